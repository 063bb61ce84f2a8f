// Declarations every source of the built-in library shares.
//
// Each source is compiled on its own as OpenCL C 2.0 with 32-bit pointers and
// the compiler's built-in declarations; the build tool links the results into
// one module. Built-ins are defined under their overloaded, mangled names.
// Vector built-ins are written once for the placeholder width 5 (the "5"
// vector types below): the linker instantiates them for every other width,
// so their bodies work element by element only (no shuffles, no fixed lanes,
// no constant vectors other than splats).

#ifndef CLCC_BIFL_BIFL_H
#define CLCC_BIFL_BIFL_H

#pragma OPENCL EXTENSION cl_khr_fp16 : enable

#include "sarvoth_intrinsics.h"

// Built-ins are inlined into their callers by the optimiser's always-inline
// pass, the only inliner of the pass sequence: a built-in left as a call
// keeps GPU intrinsics whose operands must be constants (the dimension of
// get_global_id) as variables, and the back end cannot select them.
#define BIFL_OVERLOAD __attribute__((overloadable, always_inline))
// Internal helpers the linker brings along with the built-ins that call them.
#define BIFL_HELPER static __attribute__((overloadable, always_inline))

typedef char char5 __attribute__((ext_vector_type(5)));
typedef uchar uchar5 __attribute__((ext_vector_type(5)));
typedef short short5 __attribute__((ext_vector_type(5)));
typedef ushort ushort5 __attribute__((ext_vector_type(5)));
typedef int int5 __attribute__((ext_vector_type(5)));
typedef uint uint5 __attribute__((ext_vector_type(5)));
typedef long long5 __attribute__((ext_vector_type(5)));
typedef ulong ulong5 __attribute__((ext_vector_type(5)));
typedef half half5 __attribute__((ext_vector_type(5)));
typedef float float5 __attribute__((ext_vector_type(5)));

// The implicit uniforms the runtime writes for each launch. The build tool
// moves them to the uniform address space and rewrites their loads; read
// them only by value. Three-component values carry 1 as fourth word.
extern constant uint4 __bifl_enqueued_local_size;
extern constant uint4 __bifl_global_offset_plus_hdsdv_offset;
extern constant uint4 __bifl_global_offset;
extern constant uint4 __bifl_global_size;
extern constant uint4 __bifl_group_id_hardware_subdivision_offset;
extern constant uint4 __bifl_local_size;
extern constant uint4 __bifl_num_groups;
extern constant ulong __bifl_image_properties_table_w;
extern constant ulong __bifl_image_properties_table_ro;
extern constant ulong __bifl_printf_buffer;
extern constant uint __bifl_work_dim;
extern constant ulong __bifl_default_cmd_queue;
extern constant ulong __bifl_owner_payload;
extern constant ulong __bifl_event_buffer;
extern constant uint __bifl_local_mem_size;
extern constant uint __bifl_private_mem_size;

// The kernel's view of the runtime's zcl_image_properties: the record of
// one image argument, at index x 28 bytes of its table.
typedef struct zcl_image_properties {
  uint width;
  uint height;             // 1 for images without the dimension
  uint depth;              // 1 for images without the dimension
  uint array_size;         // 0 for images that are no arrays
  uint channel_data_type;  // a CLK_ channel data type
  uint channel_order;      // a CLK_ channel order
  uint spare;
} zcl_image_properties;

#endif // CLCC_BIFL_BIFL_H

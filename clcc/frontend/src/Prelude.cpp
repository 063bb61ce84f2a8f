//===- Prelude.cpp - Text the preprocessor reads before every program -----===//

#include "clcc/frontend/Prelude.h"

using namespace llvm;

namespace clcc {

// The kernel-side form of "vesk_clcc_shared". The runtime's view of the same
// structures is include/vesk_clcc_shared.h; both must agree field for field.
// The device fields that are size_t or uintptr_t wide use the type of sizeof,
// so that the header needs no typedef from the program or the prelude.
#define CLCC_SHARED_HEADER_TEXT                                                                    \
  R"(#ifndef VESK_CLCC_SHARED_H_
#define VESK_CLCC_SHARED_H_
#ifdef __OPENCL_C_VERSION__
typedef unsigned long u64;
typedef unsigned int u32;
#define CLCC_APPLY_PREFIX(x) __##x
#define __CLCC_SHARED_WORD __typeof__(sizeof(0))
#else
#define CLCC_APPLY_PREFIX(x) zcl_##x
#define __CLCC_SHARED_WORD size_t
#endif
#if !defined(__OPENCL_C_VERSION__) || __OPENCL_C_VERSION__ >= CL_VERSION_2_0
typedef struct {
  u32 ndim;
  __CLCC_SHARED_WORD global_work_offset[3];
  __CLCC_SHARED_WORD global_work_size[3];
  __CLCC_SHARED_WORD local_work_size[3];
} ndrange_t;
typedef struct {
  u32 size;
  u32 alloc;
  u32 commit;
  __CLCC_SHARED_WORD queue;
  char buffer[1];
} CLCC_APPLY_PREFIX(device_command_queue);
typedef enum {
  ZCL_ENQUEUE_NO_ERROR = 0,
  ZCL_ENQUEUE_ERR_TOO_LARGE_CAPTURE = 1,
  ZCL_ENQUEUE_ERR_TOO_LONG_NAME = 2,
  ZCL_ENQUEUE_ERR_EMPTY_NAME = 3,
  ZCL_ENQUEUE_ERR_TOO_MANY_LOCALS = 4,
  ZCL_ENQUEUE_ERR_NO_EVENTS = 5
} CLCC_APPLY_PREFIX(enqueue_errcodes);
#define ZCL_MAX_LOCALS 3u
typedef struct {
  u32 status;
  char name[128];
  char block_context[128];
  ndrange_t ndrange;
  __CLCC_SHARED_WORD queue;
  __CLCC_SHARED_WORD owner_payload;
  u32 num_locals;
  __CLCC_SHARED_WORD locals[ZCL_MAX_LOCALS];
  u32 magic;
} CLCC_APPLY_PREFIX(device_queue_content);
typedef struct {
  void *free_list;
  void *first_event;
  void *last_event;
  void *next_unused;
} CLCC_APPLY_PREFIX(clk_event_admin);
#endif
#undef __CLCC_SHARED_WORD
#endif
)"

#define CLCC_VERSION_CONSTANTS_TEXT                                                                \
  R"(#define CL_VERSION_1_0 100
#define CL_VERSION_1_1 110
#define CL_VERSION_1_2 120
#define CL_VERSION_2_0 200
)"

// The OpenCL C definitions that follow the shared header.
#define CLCC_OPENCL_DEFINITIONS_TEXT                                                               \
  R"(#ifdef cl_khr_fp64
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#endif
#define NULL ((void*)0)
typedef unsigned char uchar;
typedef unsigned short ushort;
typedef unsigned int uint;
typedef unsigned long ulong;
typedef __typeof__(((int*)0) - ((int*)0)) ptrdiff_t;
#define __CLCC_VECTORS(T) \
  typedef T T##2 __attribute__((ext_vector_type(2))); \
  typedef T T##3 __attribute__((ext_vector_type(3))); \
  typedef T T##4 __attribute__((ext_vector_type(4))); \
  typedef T T##8 __attribute__((ext_vector_type(8))); \
  typedef T T##16 __attribute__((ext_vector_type(16)));
#ifdef cl_khr_fp16
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
__CLCC_VECTORS(half)
typedef half __clcc_half;
#pragma OPENCL EXTENSION cl_khr_fp16 : disable
#endif
__CLCC_VECTORS(float)
__CLCC_VECTORS(char)
__CLCC_VECTORS(uchar)
__CLCC_VECTORS(short)
__CLCC_VECTORS(ushort)
__CLCC_VECTORS(int)
__CLCC_VECTORS(uint)
__CLCC_VECTORS(long)
__CLCC_VECTORS(ulong)
#ifdef cl_khr_fp64
__CLCC_VECTORS(double)
typedef double __clcc_double;
#endif
#undef __CLCC_VECTORS
typedef float __clcc_float;
typedef char __clcc_char;
typedef bool __clcc_bool;
typedef short __clcc_short;
typedef int __clcc_int;
typedef long __clcc_long;
typedef void __clcc_void;
typedef void *__clcc_block_void_t;
typedef void *__clcc_block_t;
#if __OPENCL_C_VERSION__ >= CL_VERSION_2_0
#define __CLCC_IMAGE(T) \
  typedef read_only T##_t __clcc_##T##_ro_t; \
  typedef write_only T##_t __clcc_##T##_wo_t; \
  typedef read_write T##_t __clcc_##T##_rw_t;
#else
#define __CLCC_IMAGE(T) \
  typedef read_only T##_t __clcc_##T##_ro_t; \
  typedef write_only T##_t __clcc_##T##_wo_t;
#endif
__CLCC_IMAGE(image2d)
typedef read_only image3d_t __clcc_image3d_ro_t;
#ifdef cl_khr_3d_image_writes
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
typedef write_only image3d_t __clcc_image3d_wo_t;
#if __OPENCL_C_VERSION__ >= CL_VERSION_2_0
typedef read_write image3d_t __clcc_image3d_rw_t;
#endif
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : disable
#endif
#if __OPENCL_C_VERSION__ >= CL_VERSION_1_2
__CLCC_IMAGE(image1d)
__CLCC_IMAGE(image1d_array)
__CLCC_IMAGE(image2d_array)
__CLCC_IMAGE(image1d_buffer)
#endif
#if __OPENCL_C_VERSION__ >= CL_VERSION_2_0
__CLCC_IMAGE(image2d_depth)
__CLCC_IMAGE(image2d_array_depth)
#endif
#undef __CLCC_IMAGE
typedef sampler_t __clcc_sampler_t;
typedef event_t __clcc_event_t;
#if __OPENCL_C_VERSION__ >= CL_VERSION_2_0
typedef reserve_id_t __clcc_reserve_id_t;
typedef read_only pipe void __clcc_pipe_t;
#endif
#if __OPENCL_C_VERSION__ >= CL_VERSION_2_0 || defined(__CLCC_ENABLE_CL20_ATOMICS__)
#define ATOMIC_VAR_INIT(value) (value)
#ifndef __ATOMIC_RELAXED
#define __ATOMIC_RELAXED 0
#endif
#ifndef __ATOMIC_CONSUME
#define __ATOMIC_CONSUME 1
#endif
#ifndef __ATOMIC_ACQUIRE
#define __ATOMIC_ACQUIRE 2
#endif
#ifndef __ATOMIC_RELEASE
#define __ATOMIC_RELEASE 3
#endif
#ifndef __ATOMIC_ACQ_REL
#define __ATOMIC_ACQ_REL 4
#endif
#ifndef __ATOMIC_SEQ_CST
#define __ATOMIC_SEQ_CST 5
#endif
typedef enum memory_order {
  memory_order_relaxed = __ATOMIC_RELAXED,
  memory_order_consume = __ATOMIC_CONSUME,
  memory_order_acquire = __ATOMIC_ACQUIRE,
  memory_order_release = __ATOMIC_RELEASE,
  memory_order_acq_rel = __ATOMIC_ACQ_REL,
  memory_order_seq_cst = __ATOMIC_SEQ_CST
} memory_order;
typedef enum memory_scope {
  memory_scope_work_item = 0,
  memory_scope_work_group = 1,
  memory_scope_device = 2,
  memory_scope_all_svm_devices = 3
} memory_scope;
#define ATOMIC_FLAG_INIT ATOMIC_VAR_INIT(0)
#endif
#define __kernel_exec(X, typen) __kernel __attribute__((work_group_size_hint(X, 1, 1))) __attribute__((vec_type_hint(typen)))
#define kernel_exec(X, typen) __kernel_exec(X, typen)
#define NAN __builtin_nanf("")
#define INFINITY __builtin_inff()
#define HUGE_VALF INFINITY
#define MAXFLOAT FLT_MAX
#define FLT_DIG 6
#define FLT_MANT_DIG 24
#define FLT_MAX_10_EXP +38
#define FLT_MAX_EXP +128
#define FLT_MIN_10_EXP -37
#define FLT_MIN_EXP -125
#define FLT_RADIX 2
#define FLT_MAX 0x1.fffffep127f
#define FLT_MIN 0x1.0p-126f
#define FLT_EPSILON 0x1.0p-23f
#define FP_ILOGBNAN 0x7fffffff
#define FP_ILOGB0 0x80000000
#define M_E_F 2.71828174591064453125f
#define M_LOG2E_F 1.44269502162933349609f
#define M_LOG10E_F 0.434294492006301879883f
#define M_LN2_F 0.693147182464599609375f
#define M_LN10_F 2.30258512496948242188f
#define M_PI_F 3.14159274101257324219f
#define M_PI_2_F 1.57079637050628662109f
#define M_PI_4_F 0.785398185253143310547f
#define M_1_PI_F 0.318309873342514038086f
#define M_2_PI_F 0.636619746685028076172f
#define M_2_SQRTPI_F 1.12837922573089599609f
#define M_SQRT2_F 1.41421353816986083984f
#define M_SQRT1_2_F 0.707106769084930419922f
#ifdef cl_khr_fp64
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#define HUGE_VAL as_double(0x7ff0000000000000)
#define DBL_DIG 15
#define DBL_MANT_DIG 53
#define DBL_MAX_10_EXP +308
#define DBL_MAX_EXP +1024
#define DBL_MIN_10_EXP -307
#define DBL_MIN_EXP -1021
#define DBL_MAX 0x1.fffffffffffffp1023
#define DBL_MIN 0x1.0p-1022
#define DBL_EPSILON 0x1.0p-52
#define DBL_RADIX 2
#define M_E 2.71828182845904509080
#define M_LOG2E 1.44269504088896338700
#define M_LOG10E 0.434294481903251816668
#define M_LN2 0.693147180559945286227
#define M_LN10 2.30258509299404590109
#define M_PI 3.14159265358979311600
#define M_PI_2 1.57079632679489655800
#define M_PI_4 0.785398163397448278999
#define M_1_PI 0.318309886183790691216
#define M_2_PI 0.636619772367581382433
#define M_2_SQRTPI 1.12837916709551255856
#define M_SQRT2 1.41421356237309514547
#define M_SQRT1_2 0.707106781186547572737
#pragma OPENCL EXTENSION cl_khr_fp64 : disable
#endif
#ifdef cl_khr_fp16
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#define HALF_DIG 3
#define HALF_MANT_DIG 11
#define HALF_MAX_10_EXP +4
#define HALF_MAX_EXP +16
#define HALF_MIN_10_EXP -4
#define HALF_MIN_EXP -13
#define HALF_RADIX 2
#define HALF_MAX 0x1.ffcp15H
#define HALF_MIN 0x1.0p-14H
#define HALF_EPSILON 0x1.0p-10H
#define M_E_H +0x1.5c0p1H
#define M_LOG2E_H +0x1.714p0H
#define M_LOG10E_H +0x1.bccp-2H
#define M_LN2_H +0x1.630p-1H
#define M_LN10_H +0x1.26cp1H
#define M_PI_H +0x1.920p1H
#define M_PI_2_H +0x1.920p0H
#define M_PI_4_H +0x1.920p-1H
#define M_1_PI_H +0x1.460p-2H
#define M_2_PI_H +0x1.460p-1H
#define M_2_SQRTPI_H +0x1.20cp0H
#define M_SQRT2_H +0x1.6a0p0H
#define M_SQRT1_2_H +0x1.6a0p-1H
#pragma OPENCL EXTENSION cl_khr_fp16 : disable
#endif
#define CHAR_BIT 8
#define CHAR_MAX SCHAR_MAX
#define CHAR_MIN SCHAR_MIN
#define INT_MAX 2147483647
#define INT_MIN (-2147483647 - 1)
#define LONG_MAX 0x7fffffffffffffffL
#define LONG_MIN (-0x7fffffffffffffffL - 1)
#define SCHAR_MAX 127
#define SCHAR_MIN (-127 - 1)
#define SHRT_MAX 32767
#define SHRT_MIN (-32767 - 1)
#define UCHAR_MAX 255
#define USHRT_MAX 65535
#define UINT_MAX 0xffffffff
#define ULONG_MAX 0xffffffffffffffffUL
typedef uint cl_mem_fence_flags;
#define CLK_LOCAL_MEM_FENCE 0x01
#define CLK_GLOBAL_MEM_FENCE 0x02
#define CLK_IMAGE_MEM_FENCE 0x04
enum {
  CLK_NORMALIZED_COORDS_TRUE = 1,
  CLK_NORMALIZED_COORDS_FALSE = 2,
  CLK_ADDRESS_NONE = 4,
  CLK_ADDRESS_CLAMP = 8,
  CLK_ADDRESS_CLAMP_TO_EDGE = 16,
  CLK_ADDRESS_REPEAT = 32,
  CLK_ADDRESS_MIRRORED_REPEAT = 64,
  CLK_FILTER_NEAREST = 128,
  CLK_FILTER_LINEAR = 256
};
enum {
  CLK_SNORM_INT8,
  CLK_SNORM_INT16,
  CLK_UNORM_INT8,
  CLK_UNORM_INT16,
  CLK_UNORM_SHORT_565,
  CLK_UNORM_SHORT_555,
  CLK_UNORM_INT_101010,
  CLK_SIGNED_INT8,
  CLK_SIGNED_INT16,
  CLK_SIGNED_INT32,
  CLK_UNSIGNED_INT8,
  CLK_UNSIGNED_INT16,
  CLK_UNSIGNED_INT32,
  CLK_HALF_FLOAT,
  CLK_FLOAT
};
enum {
  CLK_R = 0,
  CLK_A = 1,
  CLK_RG = 2,
  CLK_RA = 3,
  CLK_RGB = 4,
  CLK_RGBA = 5,
  CLK_BGRA = 6,
  CLK_ARGB = 7,
  CLK_INTENSITY = 8,
  CLK_LUMINANCE = 9,
  CLK_Rx = 10,
  CLK_RGx = 11,
  CLK_RGBx = 12,
#if __OPENCL_C_VERSION__ >= CL_VERSION_2_0
  CLK_DEPTH = 13,
  CLK_DEPTH_STENCIL = 14,
  CLK_sRGB = 15,
  CLK_sRGBx = 16,
  CLK_sRGBA = 17,
  CLK_sBGRA = 18,
  CLK_ABGR = 19,
#endif
};
#if __OPENCL_C_VERSION__ >= CL_VERSION_2_0
typedef struct {
  bool is_committed;
  unsigned index;
  short count;
} __reserve_id_t;
#define CLK_NULL_RESERVE_ID NULL
typedef struct {
  uint max_num_packets;
  uint packet_size;
  volatile uint count;
  volatile uint reservation_count;
  volatile uint read_start;
  volatile uint read_end;
  volatile uint write_start;
  volatile uint write_end;
  volatile atomic_flag mutex;
  volatile uint read_count;
  volatile uint write_count;
} __pipe_t;
extern global int *global __pipe_log_buffer;
extern global int is_null;
#define CL_COMPLETE 0x0
#define CL_RUNNING 0x1
#define CL_SUBMITTED 0x2
#define CL_QUEUED 0x3
#define CLK_SUCCESS 0
#define CLK_ENQUEUE_FAILURE -1
#define CLK_NULL_EVENT NULL
#define CLK_NULL_QUEUE NULL
typedef int kernel_enqueue_flags_t;
#define CLK_ENQUEUE_FLAGS_NO_WAIT 0
#define CLK_ENQUEUE_FLAGS_WAIT_KERNEL 1
#define CLK_ENQUEUE_FLAGS_WAIT_WORK_GROUP 2
typedef uint clk_profiling_info;
#define CLK_PROFILING_COMMAND_EXEC_TIME 0x1
#endif
#pragma OPENCL EXTENSION all : disable
#if __OPENCL_C_VERSION__ >= CL_VERSION_2_0
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
#endif
)"

// Only the built-in function library is built with the width-5 types and
// the __uniform address space (999, shared with the back end's mapping).
#define CLCC_LIBRARY_ADDITIONS_TEXT                                                                \
  R"(#ifdef cl_khr_fp16
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
typedef half half5 __attribute__((ext_vector_type(5)));
#pragma OPENCL EXTENSION cl_khr_fp16 : disable
#endif
#ifdef cl_khr_fp64
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
typedef double double5 __attribute__((ext_vector_type(5)));
#pragma OPENCL EXTENSION cl_khr_fp64 : disable
#endif
typedef float float5 __attribute__((ext_vector_type(5)));
typedef char char5 __attribute__((ext_vector_type(5)));
typedef unsigned char uchar5 __attribute__((ext_vector_type(5)));
typedef short short5 __attribute__((ext_vector_type(5)));
typedef unsigned short ushort5 __attribute__((ext_vector_type(5)));
typedef int int5 __attribute__((ext_vector_type(5)));
typedef unsigned int uint5 __attribute__((ext_vector_type(5)));
typedef long long5 __attribute__((ext_vector_type(5)));
typedef unsigned long ulong5 __attribute__((ext_vector_type(5)));
#define __uniform __attribute__((address_space(999)))
)"

static const char EmbeddedHeaderText[] =
    CLCC_VERSION_CONSTANTS_TEXT CLCC_SHARED_HEADER_TEXT CLCC_OPENCL_DEFINITIONS_TEXT;
// The shared structures alone, without the CL_VERSION_* constants. In OpenCL C the reader must
// already have those: an undefined CL_VERSION_2_0 counts as 0 in #if, so the 2.0 structures would
// appear at every language version. Where __OPENCL_C_VERSION__ is undefined the text takes its
// other branch, which uses the zcl_ prefix and expects u32 and size_t from the includer. The
// include guard makes this text empty after the full prelude, which contains the same block.
static const char SharedHeaderText[] = CLCC_SHARED_HEADER_TEXT;
static const char BuiltinLibraryHeaderText[] = CLCC_SHARED_HEADER_TEXT CLCC_LIBRARY_ADDITIONS_TEXT;

// sizeof counts the terminating NUL, hence the - 1: for "ab" it gives 3 and the length is 2. The
// view points into a static array, so it stays valid for the whole process and is not copied.
StringRef getEmbeddedHeaderText() { return StringRef(EmbeddedHeaderText, sizeof(EmbeddedHeaderText) - 1); }

// The array type matters here: were SharedHeaderText a const char pointer, sizeof would give the
// size of the pointer instead of the length of the text.
StringRef getSharedHeaderText() { return StringRef(SharedHeaderText, sizeof(SharedHeaderText) - 1); }

StringRef getBuiltinLibraryHeaderText() {
  return StringRef(BuiltinLibraryHeaderText, sizeof(BuiltinLibraryHeaderText) - 1);
}

// Gives the name of a constant, not its number, for use as the value of __OPENCL_C_VERSION__. Each
// name returned must be defined in CLCC_VERSION_CONSTANTS_TEXT; an unknown one would count as 0 in
// the #if tests and switch off every version-dependent part. In-between values round down, so 150
// gives CL_VERSION_1_2.
static StringRef versionMacroName(int32_t ClVersion) {
  // Tested from the highest version down, since 200 would also pass the test for 120.
  if (ClVersion >= 200)
    return "CL_VERSION_2_0";
  if (ClVersion >= 120)
    return "CL_VERSION_1_2";
  // Everything below 120 lands here, including 100 and 0; CL_VERSION_1_0 is never chosen.
  return "CL_VERSION_1_1";
}

std::string buildPreludeText(StringRef ExtensionMacros, const PreludeSettings &Settings) {
  StringRef Embedded = getEmbeddedHeaderText();
  std::string Text;
  // The 256 is headroom for the lines added here, of which the two version macros take 86
  // characters. It is a hint and no limit, as the string grows when needed.
  Text.reserve(ExtensionMacros.size() + Embedded.size() + 256);
  // These come first because the embedded text asks #ifdef cl_khr_fp64, cl_khr_fp16 and
  // cl_khr_3d_image_writes. With cl_khr_fp64 undefined at that point, double2 and M_PI, for
  // example, would silently be missing.
  Text += ExtensionMacros;
  // Fixed at 2.0 whatever the language version: with ClVersion 110 a program sees 200 here and 110
  // in __OPENCL_C_VERSION__. CL_VERSION_2_0 is defined only further down, which works because a
  // macro's value is expanded where it is used.
  Text += "#define __OPENCL_VERSION__ CL_VERSION_2_0\n";
  // Has to precede the embedded text, where the shared header takes the mere presence of this
  // macro as the sign that it is being read as OpenCL C and picks the __ prefix and its own u32
  // typedef.
  Text += "#define __OPENCL_C_VERSION__ ";
  Text += versionMacroName(Settings.ClVersion);
  Text += '\n';
  // With any other width the prelude declares no size_t, intptr_t or uintptr_t. The embedded text
  // copes with that: the shared structures use the type of sizeof, and ptrdiff_t is derived from a
  // pointer difference at either width.
  if (Settings.PointerWidth == 32)
    Text += "typedef unsigned int size_t; typedef signed int intptr_t; typedef unsigned int uintptr_t;\n";
  // Read by the embedded text, so it must be defined before it. Below 2.0 it brings in
  // memory_order, memory_scope and the ATOMIC_* macros, while the pipe and enqueue definitions
  // still need 2.0. At 2.0 the block is included anyway.
  if (Settings.Cl20Atomics)
    Text += "#define __CLCC_ENABLE_CL20_ATOMICS__\n";
  Text += Embedded;
  // For 110 nothing is added, so the state left by the embedded text stands, even with
  // DoublePrecision set.
  if (Settings.ClVersion >= 120) {
    Text += "#pragma OPENCL EXTENSION cl_zov_printf : enable\n";
    // Decides only whether the extension is on when the program starts. Whether the double vectors
    // and constants exist was settled earlier by the cl_khr_fp64 macro.
    if (Settings.DoublePrecision)
      Text += "#pragma OPENCL EXTENSION cl_khr_fp64 : enable\n";
  }
  return Text;
}

} // namespace clcc

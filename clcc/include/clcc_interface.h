/* The compiler interface: the only way the OpenCL runtime reaches the OpenCL C compiler.
 *
 * Handles are opaque. The runtime keeps one compiler context per driver context and, for each program operation on
 * a device, a fresh compiler object. Every entry that returns a status returns a value of the runtime's status
 * enumeration (0 success, 2 out of host memory, 3 nothing to do or found, 14 build failed, 31 unusable program
 * binary, 32 invalid build options, 33 invalid program, 34 code generation failed, 35 no kernel of that name,
 * 57 invalid link options, 58 link failed, 59 invalid compile options, 60 compile failed). No entry lets an
 * exception out and none writes to the process's streams.
 *
 * Locking: the compile-type entries and the queries marked below serialise on the compiler context's mutex. The
 * unlocked queries read state that only a locking entry on the same compiler object changes; callers must not run
 * them concurrently with a locking entry on that object. */
#ifndef CLCC_INTERFACE_H
#define CLCC_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;

typedef struct clcc_context_rec *clcc_context;
typedef struct clcc_compiler_rec *clcc_compiler;
typedef struct clcc_kernel_rec *clcc_kernel;

/* Program kinds reported by clcc_link and clcc_load_binary. */
enum clcc_program_kind {
  CLCC_PROGRAM_NONE = 0,
  CLCC_PROGRAM_COMPILED_OBJECT = 1,
  CLCC_PROGRAM_LIBRARY = 2,
  CLCC_PROGRAM_EXECUTABLE = 3
};

/* Query numbers of clcc_compiler_query. */
enum clcc_query {
  CLCC_QUERY_UNIFORM_WORK_GROUP_SIZE = 0,
  CLCC_QUERY_NON_UNIFORM_WORK_GROUP_SIZE = 1,
  CLCC_QUERY_OPENCL_C_1_1 = 2,
  CLCC_QUERY_OPENCL_C_1_2 = 3,
  CLCC_QUERY_OPENCL_C_2_0 = 4
};

/* One compiled kernel binary. Copies take size bytes from data; release(owner), when both are set, frees them. */
typedef struct clcc_binary_desc {
  uint32_t size;
  const uint8_t *data;
  void *owner;
  void (*release)(void *owner);
} clcc_binary_desc;

/* The launch description of one NDRange, ten words. */
typedef struct clcc_launch_desc {
  uint32_t global_size[3];
  uint32_t local_size[3];
  uint32_t global_offset[3];
  uint32_t work_dim;
} clcc_launch_desc;

/* What the runtime needs to build a launch. */
typedef struct clcc_kernel_info {
  clcc_binary_desc binary;
  clcc_launch_desc launch;
} clcc_kernel_info;

/* Access qualifiers of clcc_kernel_arg_info. */
enum clcc_access_qualifier {
  CLCC_ACCESS_READ_ONLY = 0,
  CLCC_ACCESS_WRITE_ONLY = 1,
  CLCC_ACCESS_READ_WRITE = 2,
  CLCC_ACCESS_NONE = 3
};

/* Type qualifier bits of clcc_kernel_arg_info. */
#define CLCC_TYPE_QUALIFIER_CONST 1u
#define CLCC_TYPE_QUALIFIER_RESTRICT 2u
#define CLCC_TYPE_QUALIFIER_VOLATILE 4u
#define CLCC_TYPE_QUALIFIER_PIPE 8u

/* One kernel argument for clGetKernelArgInfo. The texts belong to the program and live as long as its module; the
 * fields after valid are filled only when valid is 1. */
typedef struct clcc_kernel_arg_info {
  const char *type_name;
  uint32_t valid;
  const char *arg_name;
  uint32_t access_qualifier;
  uint32_t address_space;
  uint64_t type_qualifier;
} clcc_kernel_arg_info;

/* The data types one image argument is read or written with: 1 when used, else 0. */
typedef struct clcc_image_usage {
  uint32_t float_type;
  uint32_t half_type;
  uint32_t signed_int_type;
  uint32_t unsigned_int_type;
} clcc_image_usage;

/* A program binary: valid until the next clcc_get_binary on the object or its destruction. */
typedef struct clcc_program_binary {
  uint32_t size;
  const uint8_t *data;
} clcc_program_binary;

/* The program's kernel names: valid until the kernel table changes or the object is destroyed. */
typedef struct clcc_kernel_names {
  uint32_t count;
  const char *const *names;
} clcc_kernel_names;

/* One relocation of a code buffer. */
typedef struct clcc_reloc_entry {
  uint32_t kind;   /* fix-up kind of the GPU target */
  uint32_t offset; /* byte offset of the fix-up in the code */
  uint32_t value;  /* added to the symbol's address */
  uint8_t high;    /* non-zero: the high 32 bits of the sum */
} clcc_reloc_entry;

typedef struct clcc_reloc_group {
  uint32_t tag; /* not read by the compiler */
  const clcc_reloc_entry *entries;
  uint32_t count;
} clcc_reloc_group;

typedef struct clcc_reloc_list {
  const clcc_reloc_group *groups;
  uint32_t count;
} clcc_reloc_list;

/* ---- Contexts and compiler objects ----------------------------------------------------------------------- */

int clcc_context_create(clcc_context *out, struct cctx_context *driver_context);
/* Every compiler object of the context must be destroyed first. */
int clcc_context_destroy(clcc_context context);
/* language 1 (OpenCL C); pointer width 32 or 64; core id 0 means the build's own core. Locks. */
int clcc_compiler_create(uint32_t language, uint32_t pointer_width, uint32_t core_id, clcc_context context,
                         clcc_compiler *out);
int clcc_compiler_destroy(clcc_compiler compiler);

/* ---- Programs (all lock) --------------------------------------------------------------------------------- */

int clcc_build(clcc_compiler compiler, const char *source, const char *options);
int clcc_compile(clcc_compiler compiler, const char *source, const char *options, uint32_t header_count,
                 const char *const *header_texts, const char *const *header_names);
/* kind_out is written only when the options parse. */
int clcc_link(clcc_compiler compiler, const char *options, uint32_t input_count, const clcc_compiler *inputs,
              uint32_t *kind_out);
/* kind_out may be null. */
int clcc_load_binary(clcc_compiler compiler, const uint8_t *binary, uint32_t size, uint32_t *kind_out);
/* names: kernel names separated by ";". */
int clcc_create_builtin_kernels(clcc_compiler compiler, const char *names);
int clcc_build_from_llvm_ir(clcc_compiler compiler, const char *llvm_text);
int clcc_get_binary(clcc_compiler compiler, clcc_program_binary *out);
int clcc_get_kernel(clcc_compiler compiler, const char *name, clcc_kernel *out);
int clcc_get_kernel_names(clcc_compiler compiler, clcc_kernel_names *out);
int clcc_get_program_scope_size(clcc_compiler compiler, uint32_t *out);
/* Locks; the record's valid word tells whether it was filled. */
void clcc_kernel_get_arg_info(clcc_compiler compiler, const char *kernel_name, uint32_t arg_index,
                              clcc_kernel_arg_info *out);

/* ---- Unlocked queries ------------------------------------------------------------------------------------ */

/* The NUL-terminated build log; valid until the next entry that writes to the log. */
const char *clcc_get_build_log(clcc_compiler compiler);
/* 0, or 3 with the record untouched when the argument has no image-usage entry. */
int clcc_get_image_arg_usage(clcc_compiler compiler, const char *kernel_name, uint32_t arg_index,
                             clcc_image_usage *out);
/* 1 or 0 for the query numbers of enum clcc_query; 0 for any other number. */
uint32_t clcc_compiler_query(clcc_compiler compiler, uint32_t query);

/* ---- Kernels (unlocked) ---------------------------------------------------------------------------------- */

/* 0, or 2 when the kernel has no main binary. */
int clcc_kernel_get_binary(const clcc_kernel *kernel, clcc_binary_desc *out);
int clcc_kernel_get_binary_info(const clcc_kernel *kernel, clcc_binary_desc *out);
int clcc_kernel_get_info(const clcc_kernel *kernel, uint64_t context_word, const clcc_launch_desc *launch,
                         clcc_kernel_info *out);
int clcc_kernel_select_variant(const clcc_kernel *kernel, uint64_t context_word, const clcc_launch_desc *launch,
                               clcc_kernel_info *out);
const char *clcc_kernel_get_attributes(clcc_kernel kernel);
clcc_compiler clcc_kernel_get_compiler(clcc_kernel kernel);

/* ---- Process-wide ---------------------------------------------------------------------------------------- */

/* Applies every group's relocations to the code; the status of the first failing group, else 0. */
int clcc_apply_relocations(uint8_t *code, uint32_t code_size, uint64_t symbol_address, const clcc_reloc_list *list);
/* Releases the compiler framework's process-wide state; no compiler object may be used afterwards. */
void clcc_shutdown(void);
/* Source revision, build configuration and host compiler version; returns the configuration text. */
const char *clcc_get_build_info(const char **revision, const char **configuration, const char **compiler_version);

#ifdef __cplusplus
}
#endif

#endif /* CLCC_INTERFACE_H */

/* Program and kernel objects: creation from source and from binaries, build, compile and link per device,
 * their queries, and kernels made from a built program.
 *
 * The per-device work goes through the device operations (slots 7 to 17); those call the compiler interface
 * through one table of functions (zcl_compiler_calls) that tests may replace. */
#ifndef ZCL_PROGRAM_H
#define ZCL_PROGRAM_H

#include <stddef.h>
#include <stdint.h>

#include "clcc_interface.h"
#include "osu_sync.h"
#include "zcl_object.h"
#include "zcl_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;
struct zcl_context;
struct zcl_device_context;
struct zcl_mem;

/* ---- The compiler calls ------------------------------------------------------------------------------------ */

/* The compiler interface as the device operations call it. */
typedef struct zcl_compiler_calls {
    int (*compiler_create)(uint32_t language, uint32_t pointer_width, uint32_t core_id, clcc_context context,
                           clcc_compiler *out);
    int (*compiler_destroy)(clcc_compiler compiler);
    int (*build)(clcc_compiler compiler, const char *source, const char *options);
    int (*compile)(clcc_compiler compiler, const char *source, const char *options, uint32_t header_count,
                   const char *const *header_texts, const char *const *header_names);
    int (*link)(clcc_compiler compiler, const char *options, uint32_t input_count, const clcc_compiler *inputs,
                uint32_t *kind_out);
    int (*load_binary)(clcc_compiler compiler, const uint8_t *binary, uint32_t size, uint32_t *kind_out);
    int (*create_builtin_kernels)(clcc_compiler compiler, const char *names);
    int (*get_binary)(clcc_compiler compiler, clcc_program_binary *out);
    int (*get_kernel)(clcc_compiler compiler, const char *name, clcc_kernel *out);
    int (*get_kernel_names)(clcc_compiler compiler, clcc_kernel_names *out);
    int (*get_program_scope_size)(clcc_compiler compiler, uint32_t *out);
    const char *(*get_build_log)(clcc_compiler compiler);
    void (*kernel_get_arg_info)(clcc_compiler compiler, const char *kernel_name, uint32_t arg_index,
                                clcc_kernel_arg_info *out);
    uint32_t (*compiler_query)(clcc_compiler compiler, uint32_t query);
    int (*kernel_get_binary)(const clcc_kernel *kernel, clcc_binary_desc *out);
    const char *(*kernel_get_attributes)(clcc_kernel kernel);
    int (*get_image_arg_usage)(clcc_compiler compiler, const char *kernel_name, uint32_t arg_index,
                               clcc_image_usage *out);
    /* The binary of a launch: the main one with the launch as the binary adjusts it, or the variant that accepts
     * it. NULL: the main binary with the launch unchanged. */
    int (*kernel_get_info)(const clcc_kernel *kernel, uint64_t context_word, const clcc_launch_desc *launch,
                           clcc_kernel_info *out);
    int (*kernel_select_variant)(const clcc_kernel *kernel, uint64_t context_word, const clcc_launch_desc *launch,
                                 clcc_kernel_info *out);
} zcl_compiler_calls;

/* The table in use: the compiler interface itself unless a test replaced it. */
const zcl_compiler_calls *zcl_compiler_calls_get(void);
/* Replaces the table (NULL restores the compiler interface); returns the previous one. */
const zcl_compiler_calls *zcl_compiler_calls_set(const zcl_compiler_calls *calls);
/* The compiler interface's own table. */
extern const zcl_compiler_calls zcl_compiler_interface_calls;

/* ---- Options and per-device records ------------------------------------------------------------------------ */

/* A reference-counted copy of an options string. */
typedef struct zcl_options_text {
    void (*destroy)(struct zcl_options_text *options);
    uint32_t count; /* atomic */
    size_t length;
    char *text; /* NUL-terminated, stored after the record */
} zcl_options_text;

/* A copy of `text` (NULL counts as "") with one reference; NULL when the memory cannot be had. */
zcl_options_text *zcl_options_text_create(struct cctx_context *ctx, const char *text);
void zcl_options_text_retain(zcl_options_text *options);
/* NULL is ignored. */
void zcl_options_text_release(zcl_options_text *options);

/* One program on one device: its compiler object and its program-scope buffer. */
typedef struct zcl_program_handle {
    clcc_compiler compiler;
    struct zcl_mem *scope_buffer;
} zcl_program_handle;

typedef enum zcl_build_status {
    ZCL_BUILD_SUCCESS = 0,
    ZCL_BUILD_NONE = 1,
    ZCL_BUILD_ERROR = 2,
    ZCL_BUILD_IN_PROGRESS = 3,
} zcl_build_status;

typedef enum zcl_binary_type {
    ZCL_BINARY_NONE = 0,
    ZCL_BINARY_COMPILED_OBJECT = 1,
    ZCL_BINARY_LIBRARY = 2,
    ZCL_BINARY_EXECUTABLE = 3,
} zcl_binary_type;

typedef struct zcl_program_device {
    uint32_t build_status; /* zcl_build_status */
    osup_mutex lock;
    zcl_program_handle *handle;
    zcl_options_text *options;
    const char *log; /* owned by the handle's compiler object */
    uint32_t binary_type; /* zcl_binary_type */
} zcl_program_device;

typedef struct zcl_program {
    zcl_object_header header;
    char *source; /* every source string joined and NUL-terminated, or NULL */
    size_t source_length;
    uint32_t device_mask;
    zcl_program_device devices[ZCL_MAX_DEVICES];
    osup_mutex lock;
    uint32_t building_mask;    /* guarded by lock */
    uint32_t attached_kernels; /* atomic */
    uint32_t builtin;
    uint32_t steps_done; /* creation steps the destructor undoes */
} zcl_program;

/* ---- Device operations of programs (slots 7 to 15) ---------------------------------------------------------- */

/* 7: a new handle with the program built from source; unless the status is 2 the handle and the build log are
 * returned whatever the build's status. */
zcl_status zcl_device_program_build(struct zcl_device_context *state, const char *source, size_t length,
                                    const char *options, zcl_program_handle **handle, const char **log);
/* 8: as 7, compiling with the given headers. */
zcl_status zcl_device_program_compile(struct zcl_device_context *state, const char *source, size_t length,
                                      const char *options, uint32_t header_count, const char *const *header_sources,
                                      const char *const *header_names, zcl_program_handle **handle,
                                      const char **log);
/* 9: a new handle linked from the inputs' compiler objects; binary type out on success. */
zcl_status zcl_device_program_link(struct zcl_device_context *state, const char *options, uint32_t count,
                                   zcl_program_handle *const *inputs, zcl_program_handle **handle, const char **log,
                                   uint32_t *binary_type);
/* 10: the handle's program container. */
zcl_status zcl_device_program_get_binary(struct zcl_device_context *state, zcl_program_handle *handle,
                                         const uint8_t **data, size_t *size);
/* 11: a new handle loaded from a program container; nothing is returned on failure. */
zcl_status zcl_device_program_load_binary(struct zcl_device_context *state, const uint8_t *bytes, size_t length,
                                          zcl_program_handle **handle, uint32_t *binary_type);
/* 12: a new handle holding the named built-in kernels (";"-separated). */
zcl_status zcl_device_program_create_builtin(struct zcl_device_context *state, const char *names,
                                             zcl_program_handle **handle);
/* 13: the handle with its program-scope buffer and compiler object; NULL is ignored. */
void zcl_device_program_release(struct zcl_device_context *state, zcl_program_handle *handle);
/* 14: the size of the program-scope variables, 0 when it cannot be had. */
uint32_t zcl_device_program_scope_size(struct zcl_device_context *state, zcl_program_handle *handle);
/* 15: the kernel names of the program. */
zcl_status zcl_device_program_kernel_names(struct zcl_device_context *state, zcl_program_handle *handle,
                                           uint32_t *count, const char *const **names);

/* ---- Programs ------------------------------------------------------------------------------------------------ */

zcl_status zcl_program_create_with_source(struct zcl_context *context, uint32_t count, const char **strings,
                                          const size_t *lengths, zcl_program **program_out);
/* binary_status, when given, receives one status per entry. */
zcl_status zcl_program_create_with_binary(struct zcl_context *context, uint32_t count, const uint32_t *device_indexes,
                                          const size_t *lengths, const unsigned char **binaries,
                                          zcl_status *binary_status, zcl_program **program_out);
/* The built-in fill-kernel program: every device of the context, no reference on the context. */
zcl_status zcl_program_create_builtin(struct zcl_context *context, zcl_program **program_out);

typedef void(CL_CALLBACK *zcl_program_notify_fn)(cl_program program, void *user_data);

zcl_status zcl_program_build(zcl_program *program, uint32_t device_mask, const char *options,
                             zcl_program_notify_fn notify, void *user_data);
zcl_status zcl_program_compile(zcl_program *program, uint32_t device_mask, const char *options,
                               uint32_t header_count, zcl_program *const *headers, const char *const *header_names,
                               zcl_program_notify_fn notify, void *user_data);
zcl_status zcl_program_link(struct zcl_context *context, uint32_t device_mask, const char *options, uint32_t count,
                            zcl_program *const *inputs, zcl_program_notify_fn notify, void *user_data,
                            zcl_program **program_out);

/* Queries by the parameter's offset from CL_PROGRAM_REFERENCE_COUNT and CL_PROGRAM_BUILD_STATUS. */
zcl_status zcl_program_get_info(zcl_program *program, uint32_t index, size_t size, void *value, size_t *size_ret);
zcl_status zcl_program_get_build_info(zcl_program *program, uint32_t device_index, uint32_t index, size_t size,
                                      void *value, size_t *size_ret);

/* The context's per-device state of a device index. */
struct zcl_device_context *zcl_program_device_state(const zcl_program *program, uint32_t device_index);

#ifdef __cplusplus
}
#endif

#endif /* ZCL_PROGRAM_H */

/* The device operations table: everything GPU-specific that the device-independent runtime needs, called
 * through 38 slots stored inside the static device object. Slots 0 to 25, 28 to 37 (availability, freeing a
 * host-heap block, device information, per-context state, samplers, programs, kernel loading, argument writes into
 * job templates, image formats and usage, device-side storage, the per-device mutex, SVM arguments) are typed and
 * filled; the job slots 26 and 27 are filled with the launches and stay NULL until then. */
#ifndef ZCL_DEVICE_OPS_H
#define ZCL_DEVICE_OPS_H

#include <stddef.h>
#include <stdint.h>

#include "base_context.h"
#include "zcl_status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zcl_context;
struct zcl_context_device;
struct zcl_device_context;
struct zcl_device;
struct zcl_kernel;
struct zcl_kernel_device_info;
struct zcl_command;
struct zcl_command_queue;
struct zcl_mem;
struct zcl_program_handle;
struct zcl_kernel_binary;
struct clcc_image_usage;
struct zcl_backing;

typedef void *zcl_device_ops_slot; /* a slot whose operation is not part of this build yet */

typedef struct zcl_device_ops {
    /* 0: writes 1 when the device is available. */
    zcl_status (*is_available)(uint32_t *available);
    /* 1: frees a block of the common context's host heap. */
    void (*free_block)(void *block);
    /* 2: device information by parameter index (the CL_DEVICE_* code minus 0x1000). */
    zcl_status (*get_info)(uint32_t index, size_t size, void *value, size_t *size_ret);
    /* 3, 4: the device's per-context state, made into the context's per-device record. */
    zcl_status (*context_create)(struct zcl_context *context, struct zcl_context_device *record);
    void (*context_destroy)(struct zcl_device_context *state, const struct zcl_device *device);
    /* 5, 6: the device sampler state (packed word and hardware descriptor) of a sampler's settings. */
    zcl_status (*sampler_create)(struct zcl_device_context *state, void **descriptor, uint32_t normalized_coords,
                                 uint32_t addressing_index, uint32_t filter_index);
    void (*sampler_destroy)(const struct zcl_device *device, void *descriptor);
    /* 7 to 32: programs, kernels, arguments, image formats, jobs, device queues and event buffers. */
    /* 7 to 15: one compiler object per program and device (zcl_program.h). */
    zcl_status (*program_build)(struct zcl_device_context *state, const char *source, size_t length,
                                const char *options, struct zcl_program_handle **handle, const char **log);
    zcl_status (*program_compile)(struct zcl_device_context *state, const char *source, size_t length,
                                  const char *options, uint32_t header_count, const char *const *header_sources,
                                  const char *const *header_names, struct zcl_program_handle **handle,
                                  const char **log);
    zcl_status (*program_link)(struct zcl_device_context *state, const char *options, uint32_t count,
                               struct zcl_program_handle *const *inputs, struct zcl_program_handle **handle,
                               const char **log, uint32_t *binary_type);
    zcl_status (*program_get_binary)(struct zcl_device_context *state, struct zcl_program_handle *handle,
                                     const uint8_t **data, size_t *size);
    zcl_status (*program_load_binary)(struct zcl_device_context *state, const uint8_t *bytes, size_t length,
                                      struct zcl_program_handle **handle, uint32_t *binary_type);
    zcl_status (*program_create_builtin)(struct zcl_device_context *state, const char *names,
                                         struct zcl_program_handle **handle);
    void (*program_release)(struct zcl_device_context *state, struct zcl_program_handle *handle);
    uint32_t (*program_scope_size)(struct zcl_device_context *state, struct zcl_program_handle *handle);
    zcl_status (*program_kernel_names)(struct zcl_device_context *state, struct zcl_program_handle *handle,
                                       uint32_t *count, const char *const **names);
    /* 16, 17: a kernel of a built program loaded on the device, and its unloading (zcl_kernel.h). */
    zcl_status (*kernel_load)(struct zcl_device_context *state, struct zcl_program_handle *handle, const char *name,
                              struct zcl_kernel_device_info **info);
    void (*kernel_unload)(struct zcl_device_context *state, struct zcl_kernel_device_info *info);
    /* 18 to 23: argument writes into a loaded binary's job template (zcl_kernel.h). */
    zcl_status (*kernel_set_arg_value)(struct zcl_kernel_binary *binary, uint32_t index, const void *value);
    zcl_status (*kernel_set_arg_local)(struct zcl_kernel_binary *binary, uint32_t index, uint64_t size);
    zcl_status (*kernel_set_arg_buffer)(struct zcl_kernel_binary *binary, uint32_t index, uint64_t address,
                                        uint64_t size, uint64_t offset);
    zcl_status (*kernel_set_arg_image)(struct zcl_kernel_binary *binary, uint32_t index, const struct zcl_mem *image,
                                       const struct zcl_backing *backing);
    zcl_status (*kernel_set_arg_sampler)(struct zcl_kernel_binary *binary, uint32_t index, void *descriptor);
    zcl_status (*kernel_set_printf_buffer)(struct zcl_kernel_binary *binary, uint64_t address);
    /* 24: the image formats ({order, type} index pairs) offered for an access word and a memory kind. */
    zcl_status (*get_image_formats)(uint32_t access, uint32_t kind, uint32_t (**formats)[2], uint32_t *count);
    /* 25: the data types a kernel reads or writes an image argument with; 3 when the compiler knows none. */
    zcl_status (*kernel_image_arg_usage)(const struct zcl_kernel_binary *binary, uint32_t index,
                                         struct clcc_image_usage *usage);
    zcl_device_ops_slot build_kernel_job;
    zcl_device_ops_slot kernel_release_job;
    /* 28: the event buffer's address into a binary's template. */
    zcl_status (*kernel_set_event_buffer)(struct zcl_kernel_binary *binary, uint64_t address);
    /* 29 to 32: the storage of an on-device queue and the context's event buffer of device-side enqueue,
     * internal buffers that hold no reference on their context. */
    zcl_status (*queue_storage_create)(struct zcl_context *context, struct zcl_command_queue *queue, uint32_t size);
    void (*queue_storage_destroy)(struct zcl_command_queue *queue);
    zcl_status (*event_buffer_create)(struct zcl_context *context, struct zcl_context_device *record);
    void (*event_buffer_destroy)(struct zcl_context_device *record);
    /* 33, 34: the per-device mutex of a context and its counter; 33 returns 0, or 1 when the mutex cannot be
     * made. */
    int (*mutex_init)(struct zcl_context_device *record);
    void (*mutex_destroy)(struct zcl_context_device *record);
    /* 35 to 37: kernel arguments. */
    zcl_status (*kernel_set_psv_pointer)(struct zcl_kernel_binary *binary);
    zcl_status (*kernel_set_default_queue)(struct zcl_kernel_binary *binary, uint64_t address);
    /* 37: 1 when an SVM pointer suits a pointer argument's pointee alignment (zcl_kernel.h). */
    uint32_t (*kernel_check_svm_arg)(const struct zcl_kernel_binary *binary, uint32_t index, const void *pointer);
} zcl_device_ops;

enum { ZCL_DEVICE_OPS_SLOTS = 38 };

/* Slot 0 and slot 2 of this device. */
zcl_status zcl_device_ops_is_available(uint32_t *available);
void zcl_device_ops_free_block(void *block);
zcl_status zcl_device_ops_get_info(uint32_t index, size_t size, void *value, size_t *size_ret);

/* Device information rows: 92 parameter indexes, 0x40B6 counting as index 91. */
enum { ZCL_DEVICE_INFO_ROWS = 92, ZCL_DEVICE_INFO_SVM_CAPABILITIES_ZOV_INDEX = 91 };

typedef enum zcl_device_info_kind {
    ZCL_DEVICE_INFO_CONSTANT = 0,  /* the stored value with the stored length */
    ZCL_DEVICE_INFO_BY_CALLER = 1, /* answered by the device query itself; length 0 here */
    ZCL_DEVICE_INFO_COMPUTED = 2,  /* computed from the GPU properties */
    ZCL_DEVICE_INFO_STRING = 3,    /* a fixed string */
} zcl_device_info_kind;

/* An answer: `size` bytes at `data` (which may point into `storage`). */
typedef struct zcl_info_answer {
    const void *data;
    size_t size;
    union {
        uint64_t u64;
        uint32_t u32;
        size_t sizes[3];
        const void *pointer;
        intptr_t property;
    } storage;
} zcl_info_answer;

/* Copies an answer into (size, value) and stores its size into size_ret: status 18 and nothing copied
 * when value is given and size is smaller than the answer. */
zcl_status zcl_info_answer_copy(const zcl_info_answer *answer, size_t size, void *value, size_t *size_ret);
void zcl_info_answer_u32(zcl_info_answer *answer, uint32_t value);
void zcl_info_answer_u64(zcl_info_answer *answer, uint64_t value);
void zcl_info_answer_size(zcl_info_answer *answer, size_t value);
/* A handle answer: pointer-sized, as the host's OpenCL types are. */
void zcl_info_answer_pointer(zcl_info_answer *answer, const void *handle);
void zcl_info_answer_string(zcl_info_answer *answer, const char *text);

/* The device's largest allocation (CL_DEVICE_MAX_MEM_ALLOC_SIZE) from its GPU properties. */
uint64_t zcl_device_max_alloc_size(const base_gpu_props *props);

/* The answer of a computed row from GPU properties and the GPU's name (for CL_DEVICE_NAME); the core group
 * is the one the compute-unit count describes. Status 18 for an index that is not a computed row. */
zcl_status zcl_device_info_compute(uint32_t index, const base_gpu_props *props, const char *gpu_name,
                                   uint32_t core_group, zcl_info_answer *answer);

/* The answer of row `index` without GPU properties: constant and string rows, and length 0 for the rows
 * the caller answers. Status 18 for a computed row or an index outside the table. */
zcl_status zcl_device_info_fixed(uint32_t index, zcl_info_answer *answer);

/* Coherency class of the GPU for memory backing: 2 for full coherency (property 60 is 1), 1 for IO
 * coherency (0), else 0. */
uint32_t zcl_device_svm_coherency(const base_gpu_props *props);

/* The build identification that follows "OpenCL 2.0 " in the version strings. */
extern const char zcl_build_identification[];

#ifdef __cplusplus
}
#endif

#endif /* ZCL_DEVICE_OPS_H */

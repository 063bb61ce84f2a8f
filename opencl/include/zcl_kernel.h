/* Kernel objects and the kernels loaded per device: the argument slots of a loaded kernel binary, the per-device
 * kernel information the queries and launches read, and the kernel record behind a cl_kernel. */
#ifndef ZCL_KERNEL_H
#define ZCL_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#include "clcc_interface.h"
#include "clpom_program.h"
#include "zcl_program.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zcl_device_context;
struct zcl_mem;
struct zcl_sampler;
struct zcl_alloc_record;

/* Argument classes of a slot's kind byte (bits 3 to 7). */
typedef enum zcl_arg_class {
    ZCL_ARG_VALUE = 0,
    ZCL_ARG_LOCAL = 1,
    ZCL_ARG_GLOBAL = 2,
    ZCL_ARG_IMAGE_1D = 3,
    ZCL_ARG_IMAGE_1D_ARRAY = 4,
    ZCL_ARG_IMAGE_1D_BUFFER = 5,
    ZCL_ARG_IMAGE_2D = 6,
    ZCL_ARG_IMAGE_2D_ARRAY = 7,
    ZCL_ARG_IMAGE_3D = 8,
    ZCL_ARG_SAMPLER = 9,
    ZCL_ARG_CONSTANT = 10,
    ZCL_ARG_OPAQUE = 11,
    ZCL_ARG_UNUSABLE = 12, /* a type no argument can carry: setting it is refused */
} zcl_arg_class;

static inline uint32_t zcl_arg_kind_class(uint8_t kind)
{
    return kind >> 3;
}
static inline uint32_t zcl_arg_kind_sub_kind(uint8_t kind)
{
    return (kind >> 1) & 3u;
}

/* One argument location of a loaded binary: its value record and kind byte (bit 0: a kernel argument, bits 1-2
 * sub-kind, bits 3-7 class). */
typedef struct zcl_arg_slot {
    void *record;
    uint8_t kind;
} zcl_arg_slot;

/* Value records. Class 0: the host copy of a by-value argument. */
typedef struct zcl_value_record {
    void *copy;
    uint32_t size;
} zcl_value_record;

/* Classes 1, 2, 10 and 11: two 64-bit words (local: size and offset; buffers: GPU address and remaining size). */
typedef struct zcl_pair_record {
    uint64_t first;
    uint64_t second;
} zcl_pair_record;

enum { ZCL_IMAGE_RECORD_SIZE = 112, ZCL_LOCAL_MEMORY_ALIGNMENT = 128 };

/* Classes 3 to 8: what the image writes put into a job template, kept so that a variant's template can be given
 * the same values. */
typedef struct zcl_image_record {
    uint8_t texture_descriptor[32];   /* read access: the instance's image descriptor */
    uint8_t attribute_descriptor[32]; /* write access: zcl_image_attribute_descriptor */
    uint8_t properties[28];           /* the zcl_image_properties of the image */
    uint32_t format;                  /* the surface format in bits 10 to 31 */
    uint16_t descriptor_fields[2];    /* 9-bit fields: register x 2 + 2 and register x 2 */
    uint32_t bytes_per_pixel;
    uint32_t row_stride;
    uint32_t slice_stride;
} zcl_image_record;

/* The attribute descriptor of an image surface's plane 0, as the GPU reads it (32 bytes, little-endian). */
typedef struct zcl_image_attribute_descriptor {
    uint32_t type_and_address; /* bits 0-5: 5; bits 6-31: bits 6-31 of the plane's GPU address */
    uint32_t address_high;
    uint32_t element_bytes;
    uint32_t plane_size;
    uint16_t type_3d;          /* 0x20 */
    uint16_t width_minus_1;
    uint16_t height_minus_1;
    uint16_t depth_minus_1;    /* in blocks; 0xffff for a format without a block depth */
    uint32_t row_stride;
    uint32_t slice_stride;
} zcl_image_attribute_descriptor;

struct cobj_surface_instance;
struct zcl_image_properties;
struct zcl_backing;

void zcl_image_attribute_descriptor_init(const struct cobj_surface_instance *surface,
                                         zcl_image_attribute_descriptor *descriptor);
/* The property record kernels read of an image: sizes, array size, CL channel data type and order. */
void zcl_image_properties_init(const struct zcl_mem *image, struct zcl_image_properties *properties);

/* One loaded kernel binary of a kernel on a device; variants of the same kernel follow through next. */
typedef struct zcl_kernel_binary {
    struct zcl_kernel_binary *next; /* atomic */
    const char *name;               /* not copied */
    clcc_kernel compiler_kernel;
    clcc_binary_desc binary;
    clpom_program *program;
    zcl_arg_slot *slots;
    uint32_t slot_count;
    uint32_t local_base;
    uint32_t local_total;
    uint32_t max_work_group_size;
    uint32_t max_threads;
    uint32_t fsha_flag; /* bit 16 of the binary's FSHA flags */
    uint32_t register_count;
    struct zcl_job_template *job_template;
    zcl_program_handle *handle;
    uint64_t printf_buffer; /* the GPU address slot 23 wrote last */
} zcl_kernel_binary;

/* One argument as the kernel information describes it. */
typedef struct zcl_kernel_arg_desc {
    uint32_t arg_class;
    uint32_t sub_kind;
    uint64_t size;     /* by-value byte size; for constant pointers the bound buffer's size */
    uint32_t constant; /* 1 for class 10; later whether the bound buffer fits the constant buffer */
    clcc_kernel_arg_info info;
} zcl_kernel_arg_desc;

/* A kernel on one device (slot 16). */
typedef struct zcl_kernel_device_info {
    uint32_t arg_count;
    zcl_kernel_arg_desc *args;
    const char *attributes;
    uint32_t max_work_group_size;
    uint32_t uniform_work_group;
    uint32_t required_size_set;
    uint32_t required_size[3];
    uint32_t local_memory_size;
    uint32_t preferred_multiple;
    uint64_t private_memory_size; /* bytes */
    uint32_t initialised_samplers;
    uint32_t constant_args;
    uint32_t flags; /* bit 0: the kernel uses printf */
    zcl_kernel_binary *main;
} zcl_kernel_device_info;

/* Slot 16: loads the named kernel of a built program on the device. Statuses: 2 out of memory, the compiler's
 * 33, 34 and 35, 34 for a binary the loader refuses, 36 for an argument without a uniform location. */
zcl_status zcl_device_kernel_load(struct zcl_device_context *state, zcl_program_handle *handle, const char *name,
                                  zcl_kernel_device_info **info);
/* Slot 17: the binaries, descriptions and the information itself. NULL is ignored. */
void zcl_device_kernel_unload(struct zcl_device_context *state, zcl_kernel_device_info *info);
/* The loaded binary of a kernel for a binary description the compiler picked: the chain's record of that binary,
 * or a new one loaded and appended lock-free (a thread that loses the race frees its record and takes the
 * winner's). */
zcl_status zcl_kernel_binary_get_variant(struct zcl_device_context *state, zcl_kernel_binary *main,
                                         const clcc_binary_desc *desc, zcl_kernel_binary **out);
/* Slots 18 to 23, 28, 35 and 36: argument and implicit-uniform writes into the binary's job template. Values
 * are copied into the slot's host copy; a __local size lays out local memory again (status 1 past 32 bits) and
 * writes every __local offset; a buffer writes backing address + offset (0 without a backing, address 0); a
 * sampler writes its device descriptor's hardware words. */
zcl_status zcl_device_kernel_set_arg_value(zcl_kernel_binary *binary, uint32_t index, const void *value);
zcl_status zcl_device_kernel_set_arg_local(zcl_kernel_binary *binary, uint32_t index, uint64_t size);
zcl_status zcl_device_kernel_set_arg_buffer(zcl_kernel_binary *binary, uint32_t index, uint64_t address,
                                            uint64_t size, uint64_t offset);
/* Slot 21: an image argument (classes 3 to 8; others are left) from the image's GPU backing: read access writes
 * the texture descriptor, write access the attribute descriptor, both with the property record; read-write
 * access both through the image-pair writer. Status 9 without a surface. */
zcl_status zcl_device_kernel_set_arg_image(zcl_kernel_binary *binary, uint32_t index, const struct zcl_mem *image,
                                           const struct zcl_backing *backing);
zcl_status zcl_device_kernel_set_arg_sampler(zcl_kernel_binary *binary, uint32_t index, void *descriptor);
zcl_status zcl_device_kernel_set_printf_buffer(zcl_kernel_binary *binary, uint64_t address);
zcl_status zcl_device_kernel_set_event_buffer(zcl_kernel_binary *binary, uint64_t address);
zcl_status zcl_device_kernel_set_psv_pointer(zcl_kernel_binary *binary);
zcl_status zcl_device_kernel_set_default_queue(zcl_kernel_binary *binary, uint64_t address);
/* The main binary's argument values into a variant's template: values, buffer addresses, samplers and the
 * image descriptors of read and write images (the attribute descriptor keeps the variant's own low 10 bits). */
void zcl_kernel_binary_copy_args(const zcl_kernel_binary *main, zcl_kernel_binary *variant);

/* Slot 25: the compiler's usage of image argument `index` of the binary's kernel. */
zcl_status zcl_device_kernel_image_arg_usage(const zcl_kernel_binary *binary, uint32_t index, clcc_image_usage *usage);
/* Slot 19's layout of local memory after a __local argument's size changed: offsets from the binary's base,
 * each size rounded up to 128. Status 1, with nothing changed, when the offsets pass 32 bits. */
zcl_status zcl_kernel_binary_set_local_size(zcl_kernel_binary *binary, uint32_t slot, uint64_t size);

/* The alignment a pointer argument's pointee needs: vector sizes rounded up to a power of two times the element
 * size, a pointer's size, an array's element, a struct's largest member, else 1. */
uint32_t zcl_type_alignment(const clpom_symbol *type);

/* ---- Kernel objects ------------------------------------------------------------------------------------------ */

typedef struct zcl_kernel_arg {
    uint32_t arg_class;
    uint32_t sub_kind;
    uint64_t size;
    void *object; /* memory object, image or pointer value */
    struct zcl_sampler *sampler;
    void *backing;
    uint64_t offset;
    uint32_t set;
} zcl_kernel_arg;

typedef struct zcl_kernel {
    zcl_object_header header;
    zcl_program *program;
    uint32_t device_mask;
    char *name;
    uint32_t arg_count;
    zcl_kernel_arg *args;
    uint32_t *object_args; /* indices of the arguments whose class is above 1 */
    uint32_t object_arg_count;
    /* Bound objects -> the number of arguments they are bound to: samplers, read, write and read-write images. */
    cutils_ptr_map uses[4];
    struct zcl_alloc_record **svm_records; /* the allocations of clSetKernelExecInfo's pointers */
    uint32_t svm_record_count;
    uint32_t svm_record_capacity;
    zcl_kernel_device_info *device_info[ZCL_MAX_DEVICES]; /* atomic */
    uint32_t traced; /* the timeline recorded the kernel's creation */
    /* A kernel of the child kernel cache holds no reference on its program: the program's destructor releases
     * the cached kernels first. */
    uint32_t holds_no_program;
} zcl_kernel;

enum { ZCL_KERNEL_USES_SAMPLERS = 0, ZCL_KERNEL_USES_READ = 1, ZCL_KERNEL_USES_WRITE = 2, ZCL_KERNEL_USES_READ_WRITE = 3 };

/* How many arguments of the kernel `object` is bound to in a use-count map. */
uint32_t zcl_kernel_use_count(const zcl_kernel *kernel, uint32_t map, const void *object);

zcl_status zcl_kernel_create(zcl_program *program, const char *name, zcl_kernel **kernel_out);
zcl_status zcl_kernels_create_all(zcl_program *program, uint32_t capacity, zcl_kernel **kernels, uint32_t *count);
/* The argument checks of clSetKernelArg, then the argument set on every device of the kernel. */
zcl_status zcl_kernel_set_arg_validated(zcl_kernel *kernel, uint32_t index, size_t size, const void *value);
/* The argument set of the driver's own launches (fills, device-side enqueue): as the validated form, without the
 * image access check, so that a fill writes a CL_MEM_READ_ONLY image. */
zcl_status zcl_kernel_set_arg(zcl_kernel *kernel, uint32_t index, size_t size, const void *value);
/* An SVM pointer as a pointer argument: NULL binds nothing, any other pointer must lie in an SVM allocation of the
 * kernel's context and suit the pointee's alignment (status 39 otherwise). */
zcl_status zcl_kernel_set_arg_svm_pointer(zcl_kernel *kernel, uint32_t index, const void *pointer);
/* clSetKernelExecInfo: the fine-grain system flag (4 bytes; true is refused with 48) or the SVM pointers a
 * kernel uses beside its arguments (a multiple of the pointer size), each allocation kept once. */
zcl_status zcl_kernel_set_svm_pointers(zcl_kernel *kernel, int system_flag, const void *value, size_t size);
/* Slot 37: 1 when an SVM pointer value suits argument `index` of the binary (any value for arguments that are
 * no pointers), else 0. */
uint32_t zcl_device_kernel_check_svm_arg(const zcl_kernel_binary *binary, uint32_t index, const void *pointer);

/* The launch's argument pass into the job template of the kernel's main binary on the device: bound buffers
 * and SVM pointers (backing address + offset), images, pipes, the printf buffer of a printf kernel (given by the
 * caller), the context's event buffer, the program-scope pointer and the default device queue (the owner
 * payload goes into the command's own job later, zcl_device_enqueue_set_owner). The first failing write ends the
 * pass with its status (9 for missing storage). */
zcl_status zcl_kernel_bind_arguments(zcl_kernel *kernel, const struct zcl_device *device, struct zcl_command *command,
                                     struct zcl_mem *printf_buffer);

zcl_status zcl_kernel_get_info(zcl_kernel *kernel, uint32_t index, size_t size, void *value, size_t *size_ret);
zcl_status zcl_kernel_get_arg_info(zcl_kernel *kernel, uint32_t arg, uint32_t index, size_t size, void *value,
                                   size_t *size_ret);
zcl_status zcl_kernel_get_work_group_info(zcl_kernel *kernel, uint32_t device_index, uint32_t index, size_t size,
                                          void *value, size_t *size_ret);

#ifdef __cplusplus
}
#endif

#endif /* ZCL_KERNEL_H */

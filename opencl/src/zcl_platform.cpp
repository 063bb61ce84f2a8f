// The static platform and device, the extension strings and device selection.
#include "zcl_platform.h"

#include <string.h>

#include "zcl_build_id.h"
#include "zcl_device_context.h"
#include "zcl_job_template.h"
#include "zcl_kernel.h"
#include "zcl_mem.h"

// A name with its stored size, the NUL included.
#define ZCL_EXTENSION(name)                                                                                            \
    {                                                                                                                  \
        name, sizeof name                                                                                              \
    }

extern "C" {

const zcl_extension_name zcl_extension_names[ZCL_EXTENSION_COUNT] = {
    ZCL_EXTENSION("cl_khr_global_int32_base_atomics"),
    ZCL_EXTENSION("cl_khr_global_int32_extended_atomics"),
    ZCL_EXTENSION("cl_khr_local_int32_base_atomics"),
    ZCL_EXTENSION("cl_khr_local_int32_extended_atomics"),
    ZCL_EXTENSION("cl_khr_byte_addressable_store"),
    ZCL_EXTENSION("cl_khr_3d_image_writes"),
    ZCL_EXTENSION("cl_khr_fp64"),
    ZCL_EXTENSION("cl_khr_int64_base_atomics"),
    ZCL_EXTENSION("cl_khr_int64_extended_atomics"),
    ZCL_EXTENSION("cl_khr_fp16"),
    ZCL_EXTENSION("cl_khr_icd"),
    ZCL_EXTENSION("cl_khr_egl_image"),
    ZCL_EXTENSION("cl_khr_image2d_from_buffer"),
    ZCL_EXTENSION("cl_khr_depth_images"),
    ZCL_EXTENSION("cl_zov_core_id"),
    ZCL_EXTENSION("cl_zov_printf"),
    ZCL_EXTENSION("cl_zov_thread_limit_hint"),
    ZCL_EXTENSION("cl_zov_non_uniform_work_group_size"),
    ZCL_EXTENSION("cl_zov_import_memory"),
    ZCL_EXTENSION("cl_zov_import_memory_dma_buf"),
    ZCL_EXTENSION("cl_zov_import_memory_host"),
    ZCL_EXTENSION("cl_zov_import_memory_protected"),
    ZCL_EXTENSION("cl_zov_shared_virtual_memory"),
};

// The device operations of slots 7 to 32 and 35 to 37 are filled by the parts of the runtime they belong to;
// until then they are NULL.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
// clang-format off
const zcl_device zcl_the_device = {
    &zcl_icd_dispatch,
    ZCL_OBJECT_DEVICE,
    0,                  /* index */
    0x46F7BF,           /* extensions: no fp64, EGL image, thread-limit hint or import kinds */
    CL_DEVICE_TYPE_GPU, /* type */
    32,                 /* address bits */
    ZCL_DEVICE_CAP_IMAGE_SUPPORT | ZCL_DEVICE_CAP_EGL_IMAGE_SHARING,
    CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_PROFILING_ENABLE, /* host queue properties */
    0x2,                /* backing kinds: kind 1 only */
    1,                  /* preferred backing kind */
    1024,               /* base address alignment, bits */
    2048,               /* image array size */
    65536,              /* image buffer size */
    65536,              /* 2D width */
    65536,              /* 2D height */
    65536,              /* 3D width */
    65536,              /* 3D height */
    65536,              /* 3D depth */
    3,                  /* work-item dimensions */
    {256, 256, 256},    /* work-item sizes */
    16,                 /* samplers */
    128,                /* read image arguments */
    64,                 /* write image arguments */
    64,                 /* read-write image arguments */
    {65536, 0, 8},      /* for the device back end */
    64,                 /* image pitch alignment, pixels */
    32,                 /* image base address alignment */
    16,                 /* pipe arguments */
    1,                  /* pipe reservations */
    1024,               /* pipe packet size */
    CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_PROFILING_ENABLE, /* device queue properties */
    1,                  /* device queues */
    0x200000,           /* device queue preferred size */
    0x1000000,          /* device queue maximum size */
    0,                  /* last word */
    {
        zcl_device_ops_is_available,
        zcl_device_ops_free_block,
        zcl_device_ops_get_info,
        zcl_device_context_create,
        zcl_device_context_destroy,
        zcl_device_sampler_create,
        zcl_device_sampler_destroy,
        zcl_device_program_build,
        zcl_device_program_compile,
        zcl_device_program_link,
        zcl_device_program_get_binary,
        zcl_device_program_load_binary,
        zcl_device_program_create_builtin,
        zcl_device_program_release,
        zcl_device_program_scope_size,
        zcl_device_program_kernel_names,
        zcl_device_kernel_load,
        zcl_device_kernel_unload,
        zcl_device_kernel_set_arg_value,
        zcl_device_kernel_set_arg_local,
        zcl_device_kernel_set_arg_buffer,
        zcl_device_kernel_set_arg_image,
        zcl_device_kernel_set_arg_sampler,
        zcl_device_kernel_set_printf_buffer,
        zcl_device_get_image_formats,
        zcl_device_kernel_image_arg_usage,
        zcl_build_kernel_job,
        zcl_device_kernel_release_job,
        zcl_device_kernel_set_event_buffer,
        zcl_device_queue_storage_create,
        zcl_device_queue_storage_destroy,
        zcl_device_event_buffer_create,
        zcl_device_event_buffer_destroy,
        zcl_device_mutex_init,
        zcl_device_mutex_destroy,
        zcl_device_kernel_set_psv_pointer,
        zcl_device_kernel_set_default_queue,
        zcl_device_kernel_check_svm_arg,
    },
};
// clang-format on
#pragma clang diagnostic pop

const zcl_platform zcl_the_platform = {
    &zcl_icd_dispatch,
    ZCL_OBJECT_PLATFORM,
    0,
    "FULL_PROFILE",
    "OpenCL 2.0 " ZCL_BUILD_IDENTIFICATION,
    "ZOV Platform",
    "ZOV",
    {&zcl_the_device},
};

} // extern "C"

namespace
{

// 0 until computed; afterwards the mask of the devices that reported themselves available.
uint32_t available_device_mask;

} // namespace

extern "C" {

const zcl_device *zcl_device_at(uint32_t index)
{
    return index < ZCL_MAX_DEVICES ? zcl_the_platform.devices[index] : nullptr;
}

zcl_status zcl_available_device_mask(uint32_t *mask)
{
    uint32_t known = __atomic_load_n(&available_device_mask, __ATOMIC_ACQUIRE);
    if (known == 0) {
        for (uint32_t index = 0; index < ZCL_MAX_DEVICES; ++index) {
            const zcl_device *device = zcl_device_at(index);
            uint32_t available = 0;
            zcl_status status = device->ops.is_available(&available);
            if (status != ZCL_STATUS_OK)
                return status;
            if (available)
                known |= 1u << device->index;
        }
        __atomic_store_n(&available_device_mask, known, __ATOMIC_RELEASE);
    }
    *mask = known;
    return ZCL_STATUS_OK;
}

void zclp_reset_available_device_mask(void)
{
    __atomic_store_n(&available_device_mask, 0u, __ATOMIC_RELEASE);
}

uint32_t zcl_select_devices(uint32_t available_mask, cl_device_type type)
{
    uint32_t selected = 0;
    bool first = true;
    for (uint32_t index = 0; index < ZCL_MAX_DEVICES; ++index) {
        if (!(available_mask & (1u << index)))
            continue;
        const zcl_device *device = zcl_device_at(index);
        if ((first && (type & CL_DEVICE_TYPE_DEFAULT)) || (type & device->type))
            selected |= 1u << index;
        first = false;
    }
    return selected;
}

zcl_status zcl_platform_extension_mask(uint32_t *mask)
{
    uint32_t available = 0;
    zcl_status status = zcl_available_device_mask(&available);
    if (status != ZCL_STATUS_OK)
        return status;
    uint32_t extensions = ZCL_EXTENSION_MASK_ALL;
    for (uint32_t index = 0; index < ZCL_MAX_DEVICES; ++index)
        if (available & (1u << index))
            extensions &= zcl_device_at(index)->extension_mask;
    *mask = extensions;
    return ZCL_STATUS_OK;
}

uint32_t zcl_extension_string_length(uint32_t mask)
{
    uint32_t length = 0;
    for (uint32_t bit = 0; bit < ZCL_EXTENSION_COUNT; ++bit)
        if (mask & (1u << bit))
            length += zcl_extension_names[bit].size;
    return length ? length : 1;
}

void zcl_extension_string_write(uint32_t mask, char *out)
{
    char *end = out;
    for (uint32_t bit = 0; bit < ZCL_EXTENSION_COUNT; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        const zcl_extension_name &name = zcl_extension_names[bit];
        memcpy(end, name.name, name.size - 1);
        end += name.size - 1;
        *end++ = ' ';
    }
    // The last separator becomes the terminating NUL.
    if (end != out)
        --end;
    *end = '\0';
}

} // extern "C"

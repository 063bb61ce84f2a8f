// Samplers: the three OpenCL settings and one device sampler state per device, made by the device operations so
// that binding a sampler argument costs nothing at launch.
#include <string.h>

#include "cctx_context.h"
#include "zcl_opencl_context.h"
#include "zcl_runtime.h"

namespace
{

// Runs when the last reference to a sampler goes, which includes samplers that zcl_sampler_create
// could not complete.
void sampler_destroy(zcl_refcount *record)
{
    zcl_sampler *sampler = reinterpret_cast<zcl_sampler *>(zcl_object_of_refcount(record));
    zcl_context *context = sampler->header.owner;
    // Entries are null for devices outside the context, without image support or not reached by a
    // failed creation, so only states that were made are destroyed.
    for (uint32_t index = 0; index < ZCL_MAX_DEVICES; ++index)
        if (sampler->device_states[index])
            zcl_device_at(index)->ops.sampler_destroy(zcl_device_at(index), sampler->device_states[index]);
    // The sampler comes from a slab that belongs to the context's state, so it is freed before the
    // context reference is dropped. That is also why the context pointer was read from the sampler
    // beforehand.
    cmem_hmem_slab_free(sampler);
    zcl_object_drop(&context->header);
}

} // namespace

extern "C" {

zcl_status zcl_sampler_create(zcl_context *context, uint32_t normalized_coords, uint32_t addressing_index,
                              uint32_t filter_index, zcl_sampler **sampler_out)
{
    *sampler_out = nullptr;
    opencl_context *state = zcl_opencl_state(context->cctx);
    zcl_sampler *sampler =
        zcl_simulated_failure() ? nullptr : static_cast<zcl_sampler *>(cmem_hmem_slab_alloc(&state->sampler_slab));
    if (!sampler)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // The zeroed device_states let sampler_destroy tell which devices have a state.
    memset(sampler, 0, sizeof *sampler);
    zcl_object_init(sampler, ZCL_OBJECT_SAMPLER);
    zcl_object_init_owner(&sampler->header, sampler_destroy, context);
    sampler->normalized_coords = normalized_coords;
    sampler->addressing_index = addressing_index;
    sampler->filter_index = filter_index;
    // Without a device that has image support there is no sampler to make.
    zcl_status status = ZCL_STATUS_INVALID_OPERATION;
    // Goes from the highest device index down and stops at the first failure. If no device
    // qualifies, the status is still ZCL_STATUS_INVALID_OPERATION after the loop.
    for (uint32_t index = ZCL_MAX_DEVICES; index-- > 0;) {
        if (!(context->device_mask & (1u << index)))
            continue;
        const zcl_device *device = zcl_device_at(index);
        if (!(device->capability_flags & ZCL_DEVICE_CAP_IMAGE_SUPPORT))
            continue;
        status = device->ops.sampler_create(zcl_context_device_at(context, index)->state, &sampler->device_states[index],
                                            normalized_coords ? 1 : 0, addressing_index, filter_index);
        if (status != ZCL_STATUS_OK)
            break;
    }
    if (status != ZCL_STATUS_OK) {
        // The drop runs sampler_destroy, which also removes the states made before the failure: if
        // device 3 succeeded and device 1 failed, the state of device 3 is destroyed here.
        zcl_object_drop(&sampler->header);
        return status;
    }
    *sampler_out = sampler;
    return ZCL_STATUS_OK;
}

zcl_status zcl_sampler_get_info(zcl_sampler *sampler, cl_sampler_info name, size_t size, void *value,
                                size_t *size_ret)
{
    zcl_info_answer answer = {};
    switch (name) {
    case CL_SAMPLER_REFERENCE_COUNT:
        zcl_info_answer_u32(&answer, cutils_refcount_get(&sampler->header.refcount));
        break;
    case CL_SAMPLER_CONTEXT:
        zcl_info_answer_pointer(&answer, sampler->header.owner);
        break;
    case CL_SAMPLER_NORMALIZED_COORDS:
        zcl_info_answer_u32(&answer, sampler->normalized_coords);
        break;
    case CL_SAMPLER_ADDRESSING_MODE:
        // The setting is stored as an offset from the first constant: index 2 gives 0x1130 + 2 =
        // 0x1132, CL_ADDRESS_CLAMP. The filter mode below works the same way, with index 1 giving
        // CL_FILTER_LINEAR.
        zcl_info_answer_u32(&answer, CL_ADDRESS_NONE + sampler->addressing_index);
        break;
    case CL_SAMPLER_FILTER_MODE:
        zcl_info_answer_u32(&answer, CL_FILTER_NEAREST + sampler->filter_index);
        break;
    default:
        return ZCL_STATUS_INVALID_VALUE;
    }
    return zcl_info_answer_copy(&answer, size, value, size_ret);
}

} // extern "C"

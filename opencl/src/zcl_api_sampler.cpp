// Entry points of samplers: the settings checks of both creation entry points, retain, release and information.
#include "zclp_api.h"
#include "zcl_runtime.h"

namespace
{

// Relies on the addressing constants being consecutive, from CL_ADDRESS_NONE (0x1130) to
// CL_ADDRESS_MIRRORED_REPEAT (0x1134). The parameter is a cl_ulong so that a 64-bit property value
// is tested whole, before any narrowing.
bool valid_addressing(cl_ulong mode)
{
    return mode >= CL_ADDRESS_NONE && mode <= CL_ADDRESS_MIRRORED_REPEAT;
}

bool valid_filter(cl_ulong mode)
{
    return mode == CL_FILTER_NEAREST || mode == CL_FILTER_LINEAR;
}

// Repeating addressing modes need coordinates from 0 to 1.
bool repeats_pixels(cl_bool normalized, cl_ulong addressing)
{
    return !normalized && (addressing == CL_ADDRESS_REPEAT || addressing == CL_ADDRESS_MIRRORED_REPEAT);
}

// Both callers have checked the modes before this point, and the subtractions depend on it: a mode
// below its base would wrap to a huge number. Modes are passed on counted from zero, so
// CL_ADDRESS_CLAMP (0x1132) becomes 2 and CL_FILTER_LINEAR (0x1141) becomes 1.
cl_sampler create(cl_context context, cl_bool normalized, cl_ulong addressing, cl_ulong filter, cl_int *errcode_ret)
{
    zcl_sampler *sampler = nullptr;
    zcl_status status = zcl_sampler_create(reinterpret_cast<zcl_context *>(context), normalized,
                                           uint32_t(addressing - CL_ADDRESS_NONE), uint32_t(filter - CL_FILTER_NEAREST),
                                           &sampler);
    zclp_set_error(errcode_ret, zcl_status_to_cl_error(status));
    return reinterpret_cast<cl_sampler>(sampler);
}

} // namespace

extern "C" {

CL_API_ENTRY cl_sampler CL_API_CALL clCreateSampler(cl_context context, cl_bool normalized_coords,
                                                    cl_addressing_mode addressing_mode, cl_filter_mode filter_mode,
                                                    cl_int *errcode_ret)
{
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return zclp_fail<cl_sampler>(errcode_ret, CL_INVALID_CONTEXT);
    if (!valid_addressing(addressing_mode) || !valid_filter(filter_mode) ||
        repeats_pixels(normalized_coords, addressing_mode))
        return zclp_fail<cl_sampler>(errcode_ret, CL_INVALID_VALUE);
    return create(context, normalized_coords, addressing_mode, filter_mode, errcode_ret);
}

CL_API_ENTRY cl_sampler CL_API_CALL clCreateSamplerWithProperties(cl_context context,
                                                                  const cl_sampler_properties *sampler_properties,
                                                                  cl_int *errcode_ret)
{
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return zclp_fail<cl_sampler>(errcode_ret, CL_INVALID_CONTEXT);
    // These defaults stand for each key the list leaves out, and for all three when the list is
    // null or empty.
    cl_bool normalized = CL_TRUE;
    cl_ulong addressing = CL_ADDRESS_CLAMP, filter = CL_FILTER_NEAREST;
    // A key given twice is refused, even when both values agree.
    bool seen_normalized = false, seen_addressing = false, seen_filter = false;
    // Only a zero key ends the list; a zero value is ordinary data, as in
    // {CL_SAMPLER_NORMALIZED_COORDS, CL_FALSE, 0}.
    for (const cl_sampler_properties *pair = sampler_properties; pair && pair[0] != 0; pair += 2) {
        cl_sampler_properties value = pair[1];
        bool valid;
        switch (pair[0]) {
        case CL_SAMPLER_NORMALIZED_COORDS:
            // The comparison uses the full 64-bit value. The cast below would cut 0x100000001 down
            // to CL_TRUE, but such a value has already failed here and the call returns right
            // after the switch.
            valid = !seen_normalized && (value == CL_FALSE || value == CL_TRUE);
            seen_normalized = true;
            normalized = cl_bool(value);
            break;
        case CL_SAMPLER_ADDRESSING_MODE:
            valid = !seen_addressing && valid_addressing(value);
            seen_addressing = true;
            addressing = value;
            break;
        case CL_SAMPLER_FILTER_MODE:
            valid = !seen_filter && valid_filter(value);
            seen_filter = true;
            filter = value;
            break;
        default:
            valid = false; // also every key with a non-zero upper word
            break;
        }
        if (!valid)
            return zclp_fail<cl_sampler>(errcode_ret, CL_INVALID_VALUE);
    }
    // Checked after the loop because the keys may come in any order, and because a repeating mode
    // can meet unnormalized coordinates only once both settings are final.
    if (repeats_pixels(normalized, addressing))
        return zclp_fail<cl_sampler>(errcode_ret, CL_INVALID_VALUE);
    return create(context, normalized, addressing, filter, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainSampler(cl_sampler sampler)
{
    if (!zclp_live(sampler, ZCL_OBJECT_SAMPLER))
        return CL_INVALID_SAMPLER;
    return zcl_status_to_cl_error(zcl_sampler_retain(reinterpret_cast<zcl_sampler *>(sampler)));
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseSampler(cl_sampler sampler)
{
    if (!zclp_live(sampler, ZCL_OBJECT_SAMPLER))
        return CL_INVALID_SAMPLER;
    return zcl_status_to_cl_error(zcl_sampler_release(reinterpret_cast<zcl_sampler *>(sampler)));
}

CL_API_ENTRY cl_int CL_API_CALL clGetSamplerInfo(cl_sampler sampler, cl_sampler_info param_name,
                                                 size_t param_value_size, void *param_value,
                                                 size_t *param_value_size_ret)
{
    if (!zclp_live(sampler, ZCL_OBJECT_SAMPLER))
        return CL_INVALID_SAMPLER;
    // The accepted names are one consecutive range, 0x1150 to 0x1154, so two comparisons cover
    // them; a name outside it fails before the runtime sees the caller's buffer.
    if (param_name < CL_SAMPLER_REFERENCE_COUNT || param_name > CL_SAMPLER_FILTER_MODE)
        return CL_INVALID_VALUE;
    return zcl_status_to_cl_error(zcl_sampler_get_info(reinterpret_cast<zcl_sampler *>(sampler), param_name,
                                                       param_value_size, param_value, param_value_size_ret));
}

} // extern "C"

// Checks shared by the entry points.
#include "zcl_api_checks.h"

namespace
{

// Bits 0 to 9 and bit 12. zcl_check_mem_flags refuses a word with a bit outside them.
constexpr cl_mem_flags kValidMemFlags = 0x13FF;
constexpr cl_mem_flags kAccessBits = CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY;
constexpr cl_mem_flags kHostPointerBits = CL_MEM_USE_HOST_PTR | CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR;
constexpr cl_mem_flags kHostAccessBits = CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_NO_ACCESS;

// True when at least one of the bits is set; has_all below needs them all.
bool has(cl_bitfield flags, cl_bitfield bits)
{
    return (flags & bits) != 0;
}

bool has_all(cl_bitfield flags, cl_bitfield bits)
{
    return (flags & bits) == bits;
}

} // namespace

extern "C" {

cl_int zcl_validate_event_wait_list(cl_uint num_events, const cl_event *event_list, zcl_context *context)
{
    // The count and the list go together: 0 with a null list passes, either one alone is refused.
    if ((num_events == 0) != (event_list == nullptr))
        return CL_INVALID_EVENT_WAIT_LIST;
    for (cl_uint i = 0; i < num_events; ++i) {
        if (!zcl_object_is_live(event_list[i], ZCL_OBJECT_EVENT))
            return CL_INVALID_EVENT_WAIT_LIST;
        zcl_context *owner = zcl_object_context(event_list[i]);
        // Without a context from the caller, the first event's context becomes the one the others
        // must match.
        if (!context)
            context = owner;
        else if (owner != context)
            return CL_INVALID_CONTEXT;
    }
    return CL_SUCCESS;
}

int zcl_check_parent_mem_flags(cl_mem_flags requested, cl_mem_flags parent)
{
    if (has(parent, CL_MEM_WRITE_ONLY) && has(requested, CL_MEM_READ_WRITE | CL_MEM_READ_ONLY))
        return 1;
    if (has(parent, CL_MEM_READ_ONLY) && has(requested, CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY))
        return 1;
    // A child may not ask for host pointer bits at all; zcl_check_mem_flags adds the parent's
    // afterwards.
    if (has(requested, kHostPointerBits))
        return 1;
    if (has(parent, CL_MEM_HOST_WRITE_ONLY) && has(requested, CL_MEM_HOST_READ_ONLY))
        return 1;
    if (has(parent, CL_MEM_HOST_READ_ONLY) && has(requested, CL_MEM_HOST_WRITE_ONLY))
        return 1;
    if (has(parent, CL_MEM_HOST_NO_ACCESS) && has(requested, CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_READ_ONLY))
        return 1;
    return 0;
}

int zcl_check_mem_flags(const cl_mem_flags *parent_flags, cl_mem_flags flags, cl_mem_flags *effective)
{
    if (flags & ~kValidMemFlags)
        return 1;
    if (has_all(flags, CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_READ_ONLY) ||
        (has(flags, CL_MEM_HOST_NO_ACCESS) && has(flags, CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_READ_ONLY)))
        return 1;
    if ((has(flags, CL_MEM_READ_WRITE) && has(flags, CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY)) ||
        has_all(flags, CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY) ||
        (has(flags, CL_MEM_KERNEL_READ_AND_WRITE) && has(flags, kAccessBits)))
        return 1;
    if (has(flags, CL_MEM_USE_HOST_PTR) && has(flags, CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR))
        return 1;

    // Each group is inherited separately. Flags of 0 on a parent with CL_MEM_READ_ONLY and
    // CL_MEM_HOST_NO_ACCESS give both bits; a child naming its own access bit still inherits the
    // host access.
    cl_mem_flags result = flags;
    if (parent_flags) {
        cl_mem_flags parent = *parent_flags;
        if (zcl_check_parent_mem_flags(flags, parent))
            return 1;
        result |= parent & kHostPointerBits;
        if (!has(flags, kAccessBits))
            result |= parent & kAccessBits;
        if (!has(flags, kHostAccessBits))
            result |= parent & kHostAccessBits;
    } else if (!has(flags, kAccessBits)) {
        result |= CL_MEM_READ_WRITE;
    }
    *effective = result;
    return 0;
}

// Flags of 0 mean a mapping for reading and writing.
int zcl_check_map_flags(cl_map_flags flags, cl_map_flags *effective)
{
    // The three map flags are the lowest three bits, 1, 2 and 4, so a value above 7 has some other
    // bit set.
    if (flags > (CL_MAP_READ | CL_MAP_WRITE | CL_MAP_WRITE_INVALIDATE_REGION))
        return 1; // also every flag of the upper word
    if (has(flags, CL_MAP_WRITE_INVALIDATE_REGION) && has(flags, CL_MAP_READ | CL_MAP_WRITE))
        return 1;
    *effective = flags ? flags : CL_MAP_READ | CL_MAP_WRITE;
    return 0;
}

zcl_status zcl_mul_checked(uint32_t *out, uint32_t a, uint32_t b)
{
    // The low 32 bits are stored even on failure: 0x10000 times 0x10000 stores 0 and returns
    // ZCL_STATUS_FAILED.
    uint64_t product = uint64_t(a) * b;
    *out = uint32_t(product);
    return product > UINT32_MAX ? ZCL_STATUS_FAILED : ZCL_STATUS_OK;
}

zcl_status zcl_runtime_not_built(void)
{
    return ZCL_STATUS_INVALID_OPERATION;
}

} // extern "C"

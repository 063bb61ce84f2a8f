// The device's per-context state, the per-device mutex and the device sampler state.
#include "zcl_device_context.h"

#include <string.h>

#include "cctx_context.h"
#include "zcl_opencl_context.h"

static_assert(sizeof(zcl_sampler_descriptor) == 32, "the GPU reads 32 bytes");
static_assert(sizeof(zcl_device_sampler) == 36 && offsetof(zcl_device_sampler, descriptor) == 4,
              "the settings word, then the descriptor");

namespace
{

// The pointer to member lets one loop create the heaps and another end them from the same table,
// so a new heap needs only its field and a row.
struct HeapSetting {
    cmem_heap zcl_device_context::*heap;
    uint32_t min_chunk_exp;
    cmem_mem_flags flags;
};

// Heaps A, B and C of job building, in order of creation.
const HeapSetting heap_settings[] = {
    {&zcl_device_context::heap_a, 10, 0x200F},
    {&zcl_device_context::heap_b, 16, 0x200F},
    {&zcl_device_context::heap_c, 16, 0x1000C},
};
constexpr uint32_t kHeapCount = sizeof heap_settings / sizeof heap_settings[0];

// Ends the first count heaps of the table. When creation fails at heap i, passing i ends just
// those already made, and 0 ends none.
void heaps_term(zcl_device_context *state, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        cmem_heap_term(&(state->*heap_settings[i].heap));
}

// Sampler word codes by addressing mode (none, clamp to edge, clamp, repeat, mirrored repeat) and by filter.
constexpr uint32_t kAddressingCodes[] = {4, 16, 8, 32, 64};
// Each code is a bit of its own, apart from bits 0 and 1 for the coordinates, so
// zcl_sampler_state_word can join them with OR.
constexpr uint32_t kFilterCodes[] = {128, 256};
// Wrap codes by addressing mode; any other mode wraps as none.
constexpr uint32_t kWrapCodes[] = {11, 9, 11, 8, 12};
// Must stay equal to the clamp-to-edge entry of kWrapCodes, since zcl_sampler_descriptor_init
// compares against it.
constexpr uint32_t kWrapClampToEdge = 9;
constexpr uint32_t kFilterLinearCode = 3;

} // namespace

extern "C" {

// Returns 0 on success and 1 on failure, not a zcl_status; the caller chooses the status.
int zcl_device_mutex_init(zcl_context_device *record)
{
    record->counter = 0;
    return zcl_simulated_failure() || osup_d_mutex_init(&record->lock) != 0 ? 1 : 0;
}

void zcl_device_mutex_destroy(zcl_context_device *record)
{
    osup_d_mutex_term(&record->lock);
}

// Makes the heaps, then the mutex, then the event buffer, and on failure undoes what exists in
// reverse order. The record gets its state only at the end.
zcl_status zcl_device_context_create(zcl_context *context, zcl_context_device *record)
{
    cctx_context *ctx = context->cctx;
    opencl_context *opencl = zcl_opencl_state(ctx);
    zcl_device_context *state =
        zcl_simulated_failure() ? nullptr
                                : static_cast<zcl_device_context *>(cmem_hmem_heap_alloc(&opencl->heap, sizeof *state));
    if (!state)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    state->cctx = ctx;
    state->context = context;
    state->record = record;
    state->job_word = ZCL_DEVICE_JOB_WORD;
    state->job_byte = 0;
    state->default_device_queue = nullptr;
    for (uint32_t i = 0; i < kHeapCount; ++i) {
        const HeapSetting &setting = heap_settings[i];
        // The heap's own status is cast to zcl_status on return, and a simulated failure takes the
        // same path with 2.
        int status = zcl_simulated_failure() ? 2 : cmem_heap_init(&(state->*setting.heap), ctx, setting.min_chunk_exp,
                                                                  setting.flags);
        if (status != 0) {
            heaps_term(state, i);
            cmem_hmem_heap_free(state);
            return zcl_status(status);
        }
    }
    if (zcl_the_device.ops.mutex_init(record) != 0) {
        heaps_term(state, kHeapCount);
        cmem_hmem_heap_free(state);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    // The event buffer of device-side enqueue (slot 31).
    zcl_status status = zcl_the_device.ops.event_buffer_create(context, record);
    if (status != ZCL_STATUS_OK) {
        zcl_the_device.ops.mutex_destroy(record);
        heaps_term(state, kHeapCount);
        cmem_hmem_heap_free(state);
        return status;
    }
    // context_destroy destroys a device's state only if this pointer is set, so it must not be set
    // before everything above has succeeded.
    record->state = state;
    return ZCL_STATUS_OK;
}

// Undoes zcl_device_context_create in reverse order and accepts null. The record keeps its pointer
// to the freed state until the caller clears it, as context_destroy does.
void zcl_device_context_destroy(zcl_device_context *state, const zcl_device *device)
{
    if (!state)
        return;
    device->ops.event_buffer_destroy(state->record);
    device->ops.mutex_destroy(state->record);
    heaps_term(state, kHeapCount);
    cmem_hmem_heap_free(state);
}

// Packs the settings into single bytes. With normalized coordinates, wrap 9 and filter 3, byte 1
// is 0x99, byte 2 is 0x09 and byte 3 is 0xC3: 0x02 for the coordinates, 0xC0 for the filter and
// 0x01 for clamp to edge.
void zcl_sampler_descriptor_init(zcl_sampler_descriptor *descriptor, uint32_t coordinate_mode, uint32_t wrap,
                                 uint32_t filter)
{
    memset(descriptor, 0, sizeof *descriptor);
    uint8_t *bytes = descriptor->bytes;
    bytes[0] = 1; // descriptor type
    bytes[1] = uint8_t((wrap & 0xF) | (wrap & 0xF) << 4);
    bytes[2] = uint8_t(wrap & 0xF);
    uint8_t mode = uint8_t((coordinate_mode & 1) << 1 | (filter & 3) << 6);
    // Only filter 0 sets these two bits: normalized coordinates with wrap 8 give 0x1A in byte 3.
    if (filter == 0)
        mode |= 0x18;
    if (wrap == kWrapClampToEdge)
        mode |= 1;
    bytes[3] = mode;
    bytes[10] &= 0x1F; // bits 5 to 7 cleared
}

// Joins one code per setting: normalized, index 3 and filter 1 give 1 + 32 + 256 = 289. An index
// outside its table adds no bits.
uint32_t zcl_sampler_state_word(uint32_t normalized_coords, uint32_t addressing_index, uint32_t filter_index)
{
    uint32_t word = normalized_coords ? 1 : 2;
    if (addressing_index < sizeof kAddressingCodes / sizeof kAddressingCodes[0])
        word |= kAddressingCodes[addressing_index];
    if (filter_index < sizeof kFilterCodes / sizeof kFilterCodes[0])
        word |= kFilterCodes[filter_index];
    return word;
}

uint32_t zcl_sampler_wrap_code(uint32_t addressing_index)
{
    return addressing_index < sizeof kWrapCodes / sizeof kWrapCodes[0] ? kWrapCodes[addressing_index] : kWrapCodes[0];
}

// Derives the state word and the descriptor from the same indices, so the two agree. The caller
// receives a pointer to the whole zcl_device_sampler, which starts with the word; on failure its
// pointer is left untouched.
zcl_status zcl_device_sampler_create(zcl_device_context *state, void **descriptor, uint32_t normalized_coords,
                                     uint32_t addressing_index, uint32_t filter_index)
{
    opencl_context *opencl = zcl_opencl_state(state->cctx);
    zcl_device_sampler *sampler =
        zcl_simulated_failure() ? nullptr
                                : static_cast<zcl_device_sampler *>(cmem_hmem_heap_alloc(&opencl->heap, sizeof *sampler));
    if (!sampler)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    sampler->state = zcl_sampler_state_word(normalized_coords, addressing_index, filter_index);
    zcl_sampler_descriptor_init(&sampler->descriptor, normalized_coords ? 1 : 0, zcl_sampler_wrap_code(addressing_index),
                                filter_index == 1 ? kFilterLinearCode : 0);
    *descriptor = sampler;
    return ZCL_STATUS_OK;
}

// Frees the block from zcl_device_sampler_create, so it must get the same pointer, not the address
// of the inner descriptor.
void zcl_device_sampler_destroy(const zcl_device *, void *descriptor)
{
    cmem_hmem_heap_free(descriptor);
}

} // extern "C"

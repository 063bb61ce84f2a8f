// Allocation records and shared virtual memory: the allocation that SVM and memory objects share, the
// process-wide registry of SVM allocations, lookups by address and the synchronisation of mapped ranges.
#include <string.h>

#include "cctx_context.h"
#include "zcl_mem.h"
#include "zcl_opencl_context.h"

namespace
{

// Device information names are passed as offsets from 0x1000, so 0x1010 becomes 0x10 and 0x1053
// becomes 0x53.
constexpr uint32_t kDeviceMaxMemAllocSize = CL_DEVICE_MAX_MEM_ALLOC_SIZE - 0x1000;
constexpr uint32_t kDeviceSvmCapabilities = CL_DEVICE_SVM_CAPABILITIES - 0x1000;

// Lets a pointer map allocate from the context heap. The heap takes 32-bit sizes, so a larger
// request fails instead of being cut short.
void *alloc_from_heap(void *heap, size_t size)
{
    return size > UINT32_MAX ? nullptr : cmem_hmem_heap_alloc(static_cast<cmem_hmem_heap *>(heap), uint32_t(size));
}

// The argument must be a non-zero power of two: 4096 gives 12, while __builtin_ctz has no defined
// result for 0.
uint32_t log2_of(uint32_t power_of_two)
{
    return uint32_t(__builtin_ctz(power_of_two));
}

// The devices of the context, highest index first, must allow the size and offer the SVM kind asked for.
zcl_status check_devices(zcl_context *context, cl_mem_flags flags, uint64_t size)
{
    // The size must suit every device of the context; one that cannot report its limit counts as a
    // refusal.
    for (uint32_t index = ZCL_MAX_DEVICES; index-- > 0;) {
        if (!(context->device_mask & (1u << index)))
            continue;
        cl_ulong max_size = 0;
        if (zcl_device_at(index)->ops.get_info(kDeviceMaxMemAllocSize, sizeof max_size, &max_size, nullptr) !=
                ZCL_STATUS_OK ||
            size > max_size)
            return ZCL_STATUS_INVALID_BUFFER_SIZE;
    }
    // For the SVM kind a single suitable device is enough. Without the fine-grain flag, the first
    // device that reports its capabilities settles it.
    for (uint32_t index = ZCL_MAX_DEVICES; index-- > 0;) {
        if (!(context->device_mask & (1u << index)))
            continue;
        cl_device_svm_capabilities capabilities = 0;
        zcl_status status =
            zcl_device_at(index)->ops.get_info(kDeviceSvmCapabilities, sizeof capabilities, &capabilities, nullptr);
        // A device that does not know the query is passed over, not treated as an error.
        if (status == ZCL_STATUS_INVALID_VALUE)
            continue;
        if (status != ZCL_STATUS_OK)
            return status;
        if (!(flags & CL_MEM_SVM_FINE_GRAIN_BUFFER) || (capabilities & CL_DEVICE_SVM_FINE_GRAIN_BUFFER))
            return ZCL_STATUS_OK;
    }
    return ZCL_STATUS_INVALID_VALUE;
}

// The registered allocation holding `address`, with the registry mutex held by the caller.
zcl_alloc_record *find_locked(opencl_context *state, const void *address, uint64_t *offset)
{
    void *value = nullptr;
    // Most direct case: the address is the start of an allocation and is itself the key. Addresses
    // inside an allocation need the walk over all entries below.
    if (cutils_ptr_map_get(&state->svm_allocations, address, &value) == 0 && value) {
        *offset = 0;
        return static_cast<zcl_alloc_record *>(value);
    }
    cutils_ptr_map_iter iter;
    cutils_ptr_map_iter_init(&iter, &state->svm_allocations);
    const void *start;
    while (cutils_ptr_map_iter_next(&iter, &start, &value) == 0) {
        auto *record = static_cast<zcl_alloc_record *>(value);
        uintptr_t begin = reinterpret_cast<uintptr_t>(start);
        uintptr_t at = reinterpret_cast<uintptr_t>(address);
        // Subtracting after the first comparison avoids an overflow of begin + size. For begin
        // 0x1000 and size 0x100, the address 0x10FF gives offset 0xFF and 0x1100 is outside.
        if (at >= begin && at - begin < record->size) {
            *offset = at - begin;
            return record;
        }
    }
    return nullptr;
}

} // namespace

extern "C" {

// Coarse-grain memory gets 15, fine-grain one bit more, 31. Host allocation adds 32, so fine-grain
// with host allocation gives 63.
uint32_t zcl_svm_access_bits(cl_svm_mem_flags flags)
{
    uint32_t word = (flags & CL_MEM_ALLOC_HOST_PTR) ? 0x20 : 0;
    return word | ((flags & CL_MEM_SVM_FINE_GRAIN_BUFFER) ? 31 : 15);
}

// The first matching flag decides, so the kernel read-and-write flag wins over the others. All
// results share 12; read adds 1, write adds 2, and host allocation adds 32, so a read-only buffer
// with it gives 45.
uint32_t zcl_mem_access_bits(cl_mem_flags flags)
{
    uint32_t host = (flags & CL_MEM_ALLOC_HOST_PTR) ? 32 : 0;
    if (flags & CL_MEM_KERNEL_READ_AND_WRITE)
        return 76 + host;
    if (flags & CL_MEM_READ_WRITE)
        return 15 + host;
    if (flags & CL_MEM_READ_ONLY)
        return 13 + host;
    if (flags & CL_MEM_WRITE_ONLY)
        return 14 + host;
    return 12 + host;
}

// Returns the handle of the lowest kind that the device can use, or of the lowest kind present if
// no device is given. Null means that the record has no fitting handle.
zcl_backing *zcl_alloc_record_handle(zcl_alloc_record *record, const zcl_device *device)
{
    for (uint32_t kind = 0; kind < ZCL_BACKING_KINDS; ++kind)
        if (record->handles[kind] && (!device || (device->backing_kinds & (1u << kind))))
            return record->handles[kind];
    return nullptr;
}

// An SVM record must be out of the registry before it comes here, or a lookup could still find it.
// Null is accepted, which zcl_svm_free relies on for unknown pointers.
void zcl_alloc_record_free(zcl_alloc_record *record)
{
    if (!record)
        return;
    cutils_ptr_map_term(&record->ranges);
    osup_d_mutex_term(&record->lock);
    for (zcl_backing *handle : record->handles)
        zcl_backing_release(handle);
    cmem_hmem_slab_free(record);
}

// Serves two kinds of caller. With a null record_out it makes an SVM allocation, checked against
// the devices and entered in the registry. Otherwise it makes the memory of a memory object: the
// device check is skipped, the record goes to the caller and the registry is not touched.
void *zcl_svm_alloc(zcl_context *context, cl_mem_flags flags, uint64_t size, uint32_t alignment, zcl_status *status,
                    zcl_alloc_record **record_out)
{
    opencl_context *state = zcl_opencl_state(context->cctx);
    *status = record_out ? ZCL_STATUS_OK : check_devices(context, flags, size);
    if (*status != ZCL_STATUS_OK)
        return nullptr;
    auto *record = zcl_simulated_failure() ? nullptr
                                           : static_cast<zcl_alloc_record *>(cmem_hmem_slab_alloc(&state->allocation_slab));
    if (!record) {
        *status = ZCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    memset(record, 0, sizeof *record);
    if (zcl_simulated_failure() || osup_d_mutex_init(&record->lock) != 0) {
        // Neither the lock nor the range map exists yet, so the slab entry is freed directly;
        // zcl_alloc_record_free would tear both down.
        cmem_hmem_slab_free(record);
        *status = ZCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    cutils_ptr_map_init(&record->ranges, &state->heap, alloc_from_heap, cmem_hmem_heap_free);
    record->context = context;
    record->flags = flags;
    record->size = size;
    uint32_t kind = zcl_backing_kind_for_device(context, zcl_device_at(0));
    const zcl_backing_ops *ops = zcl_backing_table(kind);
    zcl_backing *handle = nullptr;
    uint32_t access = record_out ? zcl_mem_access_bits(flags) : zcl_svm_access_bits(flags);
    *status = ops->create_buffer ? ops->create_buffer(context->backing_state[kind], access, size, log2_of(alignment),
                                                      &handle)
                                 : ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    if (*status != ZCL_STATUS_OK) {
        zcl_alloc_record_free(record);
        return nullptr;
    }
    record->handles[kind] = handle;
    record->cpu = ops->cpu_address(handle);
    if (record_out) {
        *record_out = record;
        return record->cpu;
    }
    osup_mutex_lock(&state->svm_lock);
    // The CPU address is the key, so zcl_svm_free and the direct lookup find the record by the
    // pointer the application holds.
    bool registered = !zcl_simulated_failure() && cutils_ptr_map_insert(&state->svm_allocations, record->cpu, record) == 0;
    osup_mutex_unlock(&state->svm_lock);
    if (!registered) {
        zcl_alloc_record_free(record);
        *status = ZCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    return record->cpu;
}

void zcl_svm_free(zcl_context *context, void *pointer)
{
    opencl_context *state = zcl_opencl_state(context->cctx);
    void *value = nullptr;
    osup_mutex_lock(&state->svm_lock);
    // Only the removal needs the mutex; once it is done no lookup can find the record, and it is
    // freed outside. A pointer that is not the start of a registered allocation leaves value null,
    // and nothing is freed.
    cutils_ptr_map_remove(&state->svm_allocations, pointer, &value);
    osup_mutex_unlock(&state->svm_lock);
    zcl_alloc_record_free(static_cast<zcl_alloc_record *>(value));
}

// Returns non-zero if the address lies in a registered allocation. The offset is written only in
// that case, so callers test the result before they use it.
int zcl_svm_lookup(zcl_context *context, const void *address, zcl_alloc_record **record, uint64_t *offset)
{
    // Other threads allocate and free while commands look up: the registry is read under its mutex.
    opencl_context *state = zcl_opencl_state(context->cctx);
    osup_mutex_lock(&state->svm_lock);
    zcl_alloc_record *found = find_locked(state, address, offset);
    osup_mutex_unlock(&state->svm_lock);
    *record = found;
    return found != nullptr;
}

void zcl_svm_range_sync(const zcl_svm_range *range)
{
    zcl_backing *handle = zcl_alloc_record_handle(range->record, nullptr);
    if (!handle)
        return;
    const zcl_backing_ops *ops = zcl_backing_table(handle->kind);
    // Kinds 2 and 4 make the range visible to the GPU; the remaining kinds bring it back to the
    // CPU.
    if (range->kind == 2 || range->kind == 4)
        ops->sync_to_gpu(handle, range->offset, range->size);
    else
        ops->sync_to_cpu(handle, range->offset, range->size);
}

} // extern "C"

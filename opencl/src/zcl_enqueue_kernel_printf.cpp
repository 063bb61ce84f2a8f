// The printf buffer kernels write their output into, one per context and device, and the delivery of what they
// wrote to the context's printf callback when a kernel command completes.
#include <string.h>

#include "zcl_enqueue_kernel.h"
#include "zcl_mem.h"

namespace
{

// The buffer starts with {size, write position}; the text ring follows.
constexpr uint32_t kHeaderBytes = 8;

typedef void(CL_CALLBACK *PrintfCallback)(const char *text, size_t length, cl_uint final, void *user_data);

void *buffer_cpu(zcl_mem *buffer)
{
    return zcl_mem_cpu_address(buffer);
}

zcl_backing *buffer_backing(zcl_mem *buffer)
{
    return zcl_mem_get_backing(buffer, nullptr, nullptr);
}

} // namespace

extern "C" {

zcl_status zcl_printf_buffer_get(zcl_context *context, const zcl_device *device, zcl_mem **buffer_out)
{
    zcl_context_device *record = zcl_context_device_at(context, device->index);
    zcl_mem *buffer = __atomic_load_n(&record->printf_buffer, __ATOMIC_ACQUIRE);
    if (buffer) {
        *buffer_out = buffer;
        return ZCL_STATUS_OK;
    }
    const uint64_t size = context->printf_buffer_size;
    zcl_status status = zcl_mem_create_internal(context, size + kHeaderBytes, &buffer);
    if (status != ZCL_STATUS_OK)
        return status;
    auto *header = static_cast<uint32_t *>(buffer_cpu(buffer));
    zcl_backing *backing = buffer_backing(buffer);
    if (!header || !backing) {
        zcl_object_drop(&buffer->header);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    header[0] = uint32_t(size);
    header[1] = 0;
    zcl_backing_table(backing->kind)->sync_to_gpu(backing, 0, kHeaderBytes);
    zcl_mem *expected = nullptr;
    if (!__atomic_compare_exchange_n(&record->printf_buffer, &expected, buffer, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE)) {
        // Another launch installed its buffer first.
        zcl_object_drop(&buffer->header);
        *buffer_out = expected;
        return ZCL_STATUS_OK;
    }
    osup_mutex_lock(&record->lock);
    record->printf_read_position = 0;
    osup_mutex_unlock(&record->lock);
    *buffer_out = buffer;
    return ZCL_STATUS_OK;
}

void zcl_printf_buffer_release(zcl_context *context)
{
    for (uint32_t i = 0; i < ZCL_MAX_DEVICES; ++i) {
        zcl_context_device *record = zcl_context_device_at(context, i);
        zcl_mem *buffer = __atomic_exchange_n(&record->printf_buffer, nullptr, __ATOMIC_ACQ_REL);
        if (buffer)
            zcl_object_drop(&buffer->header);
    }
}

void zcl_printf_deliver(zcl_context *context, const zcl_device *device)
{
    auto callback = reinterpret_cast<PrintfCallback>(context->printf_callback);
    zcl_context_device *record = zcl_context_device_at(context, device->index);
    zcl_mem *buffer = __atomic_load_n(&record->printf_buffer, __ATOMIC_ACQUIRE);
    if (!callback || !buffer)
        return;
    auto *bytes = static_cast<const char *>(buffer_cpu(buffer));
    zcl_backing *backing = buffer_backing(buffer);
    if (!bytes || !backing)
        return;
    // The ring's size is the context's, whatever the kernel side wrote into the header; positions count on across
    // laps and are read modulo the size, so no read leaves the text.
    const uint32_t size = uint32_t(context->printf_buffer_size);
    const zcl_backing_ops *ops = zcl_backing_table(backing->kind);
    ops->sync_to_cpu(backing, 0, kHeaderBytes + uint64_t(size));
    uint32_t written = 0;
    memcpy(&written, bytes + 4, sizeof written);
    const char *text = bytes + kHeaderBytes;
    osup_mutex_lock(&record->lock);
    uint32_t read = record->printf_read_position;
    record->printf_read_position = written;
    osup_mutex_unlock(&record->lock);
    // Positions count on across laps (modulo 2^32, a multiple of the size); a writer more than a lap ahead
    // overwrote its oldest text, so at most one ring's worth is handed on.
    uint32_t distance = written - read;
    if (distance == 0)
        return;
    if (distance > size) {
        distance = size;
        read = written - size;
    }
    const uint32_t start = read % size;
    if (distance <= size - start) {
        callback(text + start, distance, 1, context->notify_user_data);
        return;
    }
    // The writer went round the end of the ring: the tail first, then the part from the start.
    callback(text + start, size - start, 0, context->notify_user_data);
    callback(text, distance - (size - start), 1, context->notify_user_data);
}

void zcl_printf_deliver_command(const zcl_command *command)
{
    const zcl_mem_use_list *list = command->uses;
    if (!command->device || !list)
        return;
    zcl_context_device *record = zcl_context_device_at(command->context, command->device->index);
    zcl_mem *buffer = __atomic_load_n(&record->printf_buffer, __ATOMIC_ACQUIRE);
    for (uint32_t i = 0; buffer && i < list->front_count; ++i)
        if (list->entries[i].object == buffer) {
            zcl_printf_deliver(command->context, command->device);
            return;
        }
}

} // extern "C"

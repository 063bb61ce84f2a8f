// Memory of device-side enqueue: the storage of on-device queues and each context's event buffer, internal buffers
// whose headers kernels read, and the table of 32-bit handles through which those headers name host objects.
#include <string.h>

#include "zcl_mem.h"
#include "zcl_opencl_context.h"

namespace
{

// The event buffer's header as kernels read it: the free list, the first event, the end of the area and the next
// unused event, as 32-bit GPU addresses.
struct EventBufferHeader {
    uint32_t free_list;
    uint32_t first_event;
    uint32_t last_event;
    uint32_t next_unused;
};
static_assert(sizeof(EventBufferHeader) == 16 && offsetof(EventBufferHeader, last_event) == 8,
              "kernels allocate events after a 16-byte header");

// The header of an on-device queue's storage: the room kernels may write, two words kept zero and the queue's
// handle.
struct QueueStorageHeader {
    uint32_t room;
    uint32_t reserved[2];
    uint32_t queue;
};
static_assert(sizeof(QueueStorageHeader) == 16 && offsetof(QueueStorageHeader, queue) == 12,
              "the queue's handle is the fourth word");

constexpr uint32_t kEventBufferSize = 0x200000;
constexpr uint32_t kHeaderBytes = 16;

// Handles: index in the low 16 bits, a generation that is never 0 in the high 16 bits, so a handle of an object
// that went no longer names anything.
constexpr uint32_t kHandleCount = 1024;
struct HandleTable {
    osup_mutex lock_storage = PTHREAD_MUTEX_INITIALIZER;
    osup_mutex *lock = &lock_storage;
    void *objects[kHandleCount] = {};
    uint16_t generations[kHandleCount] = {};
};
HandleTable handles;

uint32_t gpu_address_of(const void *cpu)
{
    // Internal buffers live in GPU memory whose CPU address is its GPU address, below 4 GiB.
    return uint32_t(reinterpret_cast<uintptr_t>(cpu));
}

} // namespace

extern "C" {

uint32_t zcl_live_handle_register(void *object)
{
    uint32_t handle = 0;
    osup_mutex_lock(handles.lock);
    for (uint32_t index = 1; index < kHandleCount && !handle; ++index) {
        if (handles.objects[index])
            continue;
        uint16_t generation = uint16_t(handles.generations[index] + 1);
        handles.generations[index] = generation ? generation : 1;
        handles.objects[index] = object;
        handle = uint32_t(handles.generations[index]) << 16 | index;
    }
    osup_mutex_unlock(handles.lock);
    return handle;
}

void *zcl_live_handle_lookup(uint32_t handle)
{
    uint32_t index = handle & 0xFFFF;
    void *object = nullptr;
    if (index == 0 || index >= kHandleCount)
        return nullptr;
    osup_mutex_lock(handles.lock);
    if (handles.generations[index] == handle >> 16)
        object = handles.objects[index];
    osup_mutex_unlock(handles.lock);
    return object;
}

void zcl_live_handle_release(uint32_t handle)
{
    uint32_t index = handle & 0xFFFF;
    if (index == 0 || index >= kHandleCount)
        return;
    osup_mutex_lock(handles.lock);
    if (handles.generations[index] == handle >> 16)
        handles.objects[index] = nullptr;
    osup_mutex_unlock(handles.lock);
}

int zcl_live_handle_visit(uint32_t handle, int (*visit)(void *object, void *data), void *data)
{
    uint32_t index = handle & 0xFFFF;
    if (index == 0 || index >= kHandleCount)
        return 0;
    int result = 0;
    osup_mutex_lock(handles.lock);
    if (handles.generations[index] == handle >> 16 && handles.objects[index])
        result = visit(handles.objects[index], data);
    osup_mutex_unlock(handles.lock);
    return result;
}

zcl_status zcl_device_event_buffer_create(zcl_context *context, zcl_context_device *record)
{
    zcl_mem *buffer = nullptr;
    zcl_status status = zcl_mem_create_internal(context, kEventBufferSize, &buffer);
    if (status != ZCL_STATUS_OK)
        return status;
    uint32_t address = gpu_address_of(zcl_mem_cpu_address(buffer));
    // The area ends with the buffer: events are never placed in the 16 bytes after it.
    EventBufferHeader header = {0, address + kHeaderBytes, address + kEventBufferSize, address + kHeaderBytes};
    status = zcl_mem_upload(buffer, &header, sizeof header);
    if (status != ZCL_STATUS_OK) {
        zcl_object_drop(&buffer->header);
        return status;
    }
    record->event_buffer = buffer;
    return ZCL_STATUS_OK;
}

void zcl_device_event_buffer_destroy(zcl_context_device *record)
{
    if (record->event_buffer)
        zcl_object_drop(&record->event_buffer->header);
    record->event_buffer = nullptr;
}

zcl_status zcl_device_queue_storage_create(zcl_context *context, zcl_command_queue *queue, uint32_t size)
{
    if (size < kHeaderBytes)
        return ZCL_STATUS_INVALID_VALUE;
    uint32_t handle = zcl_live_handle_register(queue);
    if (!handle)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    zcl_mem *storage = nullptr;
    zcl_status status = zcl_mem_create_internal(context, size, &storage);
    QueueStorageHeader header = {size - kHeaderBytes, {0, 0}, handle};
    if (status == ZCL_STATUS_OK)
        status = zcl_mem_upload(storage, &header, sizeof header);
    if (status != ZCL_STATUS_OK) {
        if (storage)
            zcl_object_drop(&storage->header);
        zcl_live_handle_release(handle);
        return status;
    }
    queue->device_storage = storage;
    queue->device_storage_word = handle;
    return ZCL_STATUS_OK;
}

void zcl_device_queue_storage_destroy(zcl_command_queue *queue)
{
    if (!queue->device_storage)
        return;
    zcl_live_handle_release(queue->device_storage_word);
    zcl_object_drop(&queue->device_storage->header);
    queue->device_storage = nullptr;
}

} // extern "C"

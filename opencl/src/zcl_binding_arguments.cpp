// The argument pass of a launch: the addresses of bound memory objects and SVM pointers, image descriptors, the
// printf buffer, the event buffer, the program-scope pointer and the default device queue, written through the
// device operations into the job template of the kernel's main binary on the device.
#include "zcl_device_context.h"
#include "zcl_device_ops.h"
#include "zcl_kernel.h"
#include "zcl_mem.h"
#include "zcl_runtime.h"

namespace
{

// Where the GPU reaches a backing: its allocation's GPU address, or its CPU address for memory mapped at the same
// address.
uint64_t backing_address(const zcl_backing *backing)
{
    return backing->allocation.block ? backing->allocation.gpu_va : reinterpret_cast<uintptr_t>(backing->cpu);
}

zcl_status write_mem_address(zcl_kernel_binary *binary, const zcl_device_ops &ops, const zcl_device *device,
                             zcl_mem *mem, uint32_t index, uint64_t offset)
{
    zcl_backing *backing = zcl_mem_get_backing(mem, device, nullptr);
    if (!backing)
        return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    return ops.kernel_set_arg_buffer(binary, index, backing_address(backing), backing->size, offset);
}

} // namespace

extern "C" {

zcl_status zcl_kernel_bind_arguments(zcl_kernel *kernel, const zcl_device *device, zcl_command * /*command*/,
                                     zcl_mem *printf_buffer)
{
    zcl_kernel_device_info *info = __atomic_load_n(&kernel->device_info[device->index], __ATOMIC_ACQUIRE);
    if (!info)
        return ZCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    zcl_kernel_binary *binary = info->main;
    const zcl_device_ops &ops = device->ops;
    zcl_context *context = kernel->header.owner;
    // 1: the arguments by class.
    for (uint32_t i = 0; i < kernel->arg_count; ++i) {
        zcl_kernel_arg &arg = kernel->args[i];
        zcl_status status = ZCL_STATUS_OK;
        switch (arg.arg_class) {
        case ZCL_ARG_GLOBAL:
        case ZCL_ARG_CONSTANT:
            if (arg.backing) {
                // An SVM pointer: the allocation's address on the device plus the pointer's offset in it.
                auto *record = static_cast<zcl_alloc_record *>(arg.backing);
                zcl_backing *backing = zcl_alloc_record_handle(record, device);
                if (!backing)
                    return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
                uint64_t offset = uint64_t(static_cast<uint8_t *>(arg.object) - static_cast<uint8_t *>(record->cpu));
                status = ops.kernel_set_arg_buffer(binary, i, backing_address(backing), backing->size, offset);
            } else if (arg.object) {
                status = write_mem_address(binary, ops, device, static_cast<zcl_mem *>(arg.object), i, arg.offset);
            }
            break;
        case ZCL_ARG_IMAGE_1D:
        case ZCL_ARG_IMAGE_1D_ARRAY:
        case ZCL_ARG_IMAGE_1D_BUFFER:
        case ZCL_ARG_IMAGE_2D:
        case ZCL_ARG_IMAGE_2D_ARRAY:
        case ZCL_ARG_IMAGE_3D: {
            auto *image = static_cast<zcl_mem *>(arg.object);
            zcl_backing *backing = image ? zcl_mem_get_backing(image, device, nullptr) : nullptr;
            if (!backing)
                return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
            status = ops.kernel_set_arg_image(binary, i, image, backing);
            break;
        }
        case ZCL_ARG_OPAQUE:
            if (arg.object)
                status = write_mem_address(binary, ops, device, static_cast<zcl_mem *>(arg.object), i, 0);
            break;
        default:
            break;
        }
        if (status != ZCL_STATUS_OK)
            return status;
    }
    // 2: the printf buffer of a printf kernel.
    if (info->flags & 1u) {
        zcl_backing *backing = printf_buffer ? zcl_mem_get_backing(printf_buffer, device, nullptr) : nullptr;
        if (!backing)
            return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
        zcl_status status = ops.kernel_set_printf_buffer(binary, backing_address(backing));
        if (status != ZCL_STATUS_OK)
            return status;
    }
    // 3: the event buffer, the program-scope pointer and the default device queue.
    zcl_context_device &record = context->devices[device->index];
    zcl_backing *events = record.event_buffer ? zcl_mem_get_backing(record.event_buffer, device, nullptr) : nullptr;
    if (!events)
        return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    zcl_status status = ops.kernel_set_event_buffer(binary, backing_address(events));
    if (status == ZCL_STATUS_OK)
        status = ops.kernel_set_psv_pointer(binary);
    if (status == ZCL_STATUS_OK && record.default_device_queue) {
        zcl_mem *storage = record.default_device_queue->device_storage;
        zcl_backing *queue = storage ? zcl_mem_get_backing(storage, device, nullptr) : nullptr;
        if (!queue)
            return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
        status = ops.kernel_set_default_queue(binary, backing_address(queue));
    }
    // 4: the owner payload, which records the kernel writes name as their parent, is no value of the template: it
    // goes into the command's own job once that is built (zcl_device_enqueue_set_owner), as launches of one
    // kernel from several threads share the template's head descriptor.
    return status;
}

} // extern "C"

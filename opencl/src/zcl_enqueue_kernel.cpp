// Kernel launches: the work-size checks, the launch geometry and the local-size choice, the objects a launch uses,
// and the launch road from a checked call to a command submitted on the queue.
#include <string.h>

#include "zcl_cmar_adapter.h"
#include "zcl_device_enqueue.h"
#include "zcl_enqueue_kernel.h"
#include "zcl_kernel.h"
#include "zcl_mem.h"

namespace
{

// Launch sizes the 32-bit device counts in: sizes, offsets and their sums stay below 2^32.
constexpr uint64_t kMaxDeviceSize = 0xFFFFFFFFu;
constexpr uint64_t kMaxConstantBufferSize = 65536;
constexpr uint32_t kMaxReadImageArgs = 128;
constexpr uint32_t kMaxWriteImageArgs = 64;
constexpr uint32_t kMaxReadWriteImageArgs = 64;
// The bit lengths of the global sizes above which a launch earns the large-range warning.
constexpr uint32_t kLargeRangeBits = 37;
// An SVM allocation whose record carries this flag (fine-grained buffers) is coherent without a use entry.
constexpr cl_mem_flags kFineGrainRecordFlag = 0x400;

// Image access sub-kinds of image arguments.
constexpr uint32_t kImageReadOnly = 1;
constexpr uint32_t kImageWriteOnly = 2;

const char kLargeRangeMessage[] = "A very large global_work_size was requested, this will a very long time to execute "
                                  "or result in an error due to lack of resources";

zcl_build_kernel_job_fn g_job_builder; // atomic
zcl_kernel_release_job_fn g_job_release; // atomic

bool is_power_of_two(uint64_t v)
{
    return v && !(v & (v - 1));
}

// The largest power of two not above v (v >= 1).
uint32_t floor_power_of_two(uint32_t v)
{
    return 1u << (31 - __builtin_clz(v));
}

bool is_buffer_class(uint32_t arg_class)
{
    return arg_class == ZCL_ARG_GLOBAL || arg_class == ZCL_ARG_CONSTANT || arg_class == ZCL_ARG_UNUSABLE;
}

bool is_image_class(uint32_t arg_class)
{
    return arg_class >= ZCL_ARG_IMAGE_1D && arg_class <= ZCL_ARG_IMAGE_3D;
}

// What a launch checks of an image argument: which of its dimensions against which device limit, and the image
// type its format is checked for, by argument class from 1D up.
struct ImageLimits {
    size_t zcl_device::*width;
    size_t zcl_device::*height; // NULL: not checked
    size_t zcl_device::*depth;
    bool array;
    uint32_t image_type;
};

const ImageLimits kImageLimits[6] = {
    {&zcl_device::image2d_max_width, nullptr, nullptr, false, ZCL_MEM_IMAGE1D},
    {&zcl_device::image2d_max_width, nullptr, nullptr, true, ZCL_MEM_IMAGE1D_ARRAY},
    {&zcl_device::image_max_buffer_size, nullptr, nullptr, false, ZCL_MEM_IMAGE1D_BUFFER},
    {&zcl_device::image2d_max_width, &zcl_device::image2d_max_height, nullptr, false, ZCL_MEM_IMAGE2D},
    {&zcl_device::image2d_max_width, &zcl_device::image2d_max_height, nullptr, true, ZCL_MEM_IMAGE2D_ARRAY},
    {&zcl_device::image3d_max_width, &zcl_device::image3d_max_height, &zcl_device::image3d_max_depth, false,
     ZCL_MEM_IMAGE3D},
};

zcl_status check_image_argument(zcl_context *context, const zcl_device *device, uint32_t arg_class,
                                const zcl_mem *image)
{
    const ImageLimits &limits = kImageLimits[arg_class - ZCL_ARG_IMAGE_1D];
    const zcl_image_desc &desc = image->desc;
    if (desc.width > device->*limits.width || (limits.height && desc.height > device->*limits.height) ||
        (limits.depth && desc.depth > device->*limits.depth) ||
        (limits.array && desc.array_size > device->image_max_array_size))
        return ZCL_STATUS_INVALID_IMAGE_SIZE;
    return zcl_check_image_format_for_device(context, device, image->order, image->data_type, limits.image_type,
                                             image->flags);
}

template <typename T>
zcl_status device_value(const zcl_device *device, cl_device_info name, T *value)
{
    return device->ops.get_info(uint32_t(name - CL_DEVICE_TYPE), sizeof *value, value, nullptr);
}

// Checks 1 and 2: the constant arguments against the device's count and constant-buffer size.
zcl_status check_constant_arguments(const zcl_kernel_device_info *info, const zcl_device *device)
{
    cl_uint max_constant_args = 0;
    zcl_status status = device_value(device, CL_DEVICE_MAX_CONSTANT_ARGS, &max_constant_args);
    if (status != ZCL_STATUS_OK)
        return status;
    if (info->constant_args > max_constant_args)
        return ZCL_STATUS_OUT_OF_GPU_MEMORY;
    uint64_t total = 0;
    for (uint32_t i = 0; i < info->arg_count; ++i) {
        const zcl_kernel_arg_desc &arg = info->args[i];
        if (arg.arg_class != ZCL_ARG_CONSTANT)
            continue;
        // The word says whether the bound buffer fits the constant buffer.
        if (arg.constant == 0)
            return ZCL_STATUS_OUT_OF_GPU_MEMORY;
        total += arg.size;
    }
    return total > kMaxConstantBufferSize ? ZCL_STATUS_OUT_OF_GPU_MEMORY : ZCL_STATUS_OK;
}

// Checks 4 to 7: the given local sizes against the kernel's requirements and limits.
zcl_status check_local_sizes(const zcl_kernel_device_info *info, const zcl_device *device, uint32_t work_dim,
                             const size_t *global_size, const size_t *local_size)
{
    if (info->required_size_set) {
        for (uint32_t d = 0; d < 3; ++d) {
            if (d >= work_dim) {
                if (info->required_size[d] != 1)
                    return ZCL_STATUS_INVALID_WORK_GROUP_SIZE;
                continue;
            }
            if (info->uniform_work_group && global_size[d] % local_size[d] != 0)
                return ZCL_STATUS_INVALID_WORK_GROUP_SIZE;
            if (local_size[d] != info->required_size[d])
                return ZCL_STATUS_INVALID_WORK_GROUP_SIZE;
        }
    } else if (info->uniform_work_group) {
        for (uint32_t d = 0; d < work_dim; ++d)
            if (global_size[d] % local_size[d] != 0)
                return ZCL_STATUS_INVALID_WORK_GROUP_SIZE;
    }
    // The volume in 64 bits: one that does not fit is above every limit.
    uint64_t volume = 1;
    for (uint32_t d = 0; d < work_dim; ++d)
        if (__builtin_mul_overflow(volume, uint64_t(local_size[d]), &volume))
            return ZCL_STATUS_INVALID_WORK_GROUP_SIZE;
    if (volume > info->max_work_group_size) {
        size_t device_max = 0;
        zcl_status status = device_value(device, CL_DEVICE_MAX_WORK_GROUP_SIZE, &device_max);
        if (status != ZCL_STATUS_OK)
            return status;
        return volume > device_max ? ZCL_STATUS_INVALID_WORK_GROUP_SIZE : ZCL_STATUS_OUT_OF_GPU_MEMORY;
    }
    return ZCL_STATUS_OK;
}

// Check 8: advice for ranges whose global sizes have more than 37 bits together.
void warn_on_large_range(zcl_context *context, uint32_t work_dim, const size_t *global_size)
{
    if (!context->notify || work_dim == 0)
        return;
    uint32_t leading_zeros = 0;
    for (uint32_t d = 0; d < work_dim; ++d)
        leading_zeros += global_size[d] ? uint32_t(__builtin_clzll(uint64_t(global_size[d]))) : 64;
    if (leading_zeros < 64 * work_dim - kLargeRangeBits)
        zcl_context_notify(context, ZCL_MESSAGE_WARNING, kLargeRangeMessage);
}

// Check 9: samplers and image arguments against the device's counts.
zcl_status check_sampler_and_image_counts(const zcl_kernel *kernel, const zcl_kernel_device_info *info,
                                          const zcl_device *device)
{
    uint32_t samplers = info->initialised_samplers, read_only = 0, write_only = 0, read_write = 0;
    for (uint32_t i = 0; i < kernel->arg_count; ++i) {
        const zcl_kernel_arg &arg = kernel->args[i];
        if (arg.arg_class == ZCL_ARG_SAMPLER)
            ++samplers;
        else if (is_image_class(arg.arg_class))
            ++(arg.sub_kind == kImageReadOnly ? read_only : arg.sub_kind == kImageWriteOnly ? write_only : read_write);
    }
    if (samplers > device->max_samplers || read_only > kMaxReadImageArgs || write_only > kMaxWriteImageArgs ||
        read_write > kMaxReadWriteImageArgs)
        return ZCL_STATUS_OUT_OF_GPU_MEMORY;
    return ZCL_STATUS_OK;
}

// Step 3 of a launch: one entry per memory-object argument, the printf buffer, the SVM pointers and the kernel.
uint32_t use_entry_count(const zcl_kernel *kernel, const zcl_kernel_device_info *info)
{
    return kernel->object_arg_count + (info->flags & 1u) + kernel->svm_record_count + 1;
}

zcl_status add_argument_uses(zcl_context *context, zcl_kernel *kernel, const zcl_device *device,
                             zcl_command *command)
{
    const uint64_t alignment = device->mem_base_addr_align / 8;
    // Every argument set, and every memory object still live before anything of it is read.
    for (uint32_t i = 0; i < kernel->arg_count; ++i) {
        const zcl_kernel_arg &arg = kernel->args[i];
        if (!arg.set)
            return ZCL_STATUS_INVALID_KERNEL_ARGS;
        bool holds_mem = (is_buffer_class(arg.arg_class) && !arg.backing) || is_image_class(arg.arg_class) ||
                         arg.arg_class == ZCL_ARG_OPAQUE;
        if (holds_mem && arg.object && !zcl_object_is_live(arg.object, ZCL_OBJECT_MEM))
            return ZCL_STATUS_INVALID_KERNEL_ARGS;
        if (arg.arg_class == ZCL_ARG_SAMPLER && arg.sampler && !zcl_object_is_live(arg.sampler, ZCL_OBJECT_SAMPLER))
            return ZCL_STATUS_INVALID_KERNEL_ARGS;
        if (is_buffer_class(arg.arg_class) && !arg.backing && arg.object) {
            const zcl_mem *mem = static_cast<const zcl_mem *>(arg.object);
            if (mem->parent && !mem->svm && alignment && mem->origin % alignment != 0)
                return ZCL_STATUS_MISALIGNED_SUB_BUFFER_OFFSET;
        }
    }
    for (uint32_t i = 0; i < kernel->arg_count; ++i) {
        const zcl_kernel_arg &arg = kernel->args[i];
        if (!is_image_class(arg.arg_class) || !arg.object)
            continue;
        zcl_status status = check_image_argument(context, device, arg.arg_class, static_cast<zcl_mem *>(arg.object));
        if (status != ZCL_STATUS_OK)
            return status;
    }
    for (uint32_t n = 0; n < kernel->object_arg_count; ++n) {
        uint32_t index = kernel->object_args[n];
        const zcl_kernel_arg &arg = kernel->args[index];
        zcl_mem_use use = {nullptr, nullptr, 3, 1, index, 0, 0, 5};
        if (is_buffer_class(arg.arg_class)) {
            if (arg.backing) {
                // An SVM pointer: its allocation, unless fine-grained memory needs no tracking.
                const auto *record = static_cast<const zcl_alloc_record *>(arg.backing);
                if (record->flags & kFineGrainRecordFlag)
                    continue;
                use.backing = arg.backing;
                use.offset = uint32_t(arg.offset);
                use.size = uint32_t(arg.size);
            } else if (arg.object) {
                auto *mem = static_cast<zcl_mem *>(arg.object);
                use.object = mem;
                use.backing = mem->record;
                use.offset = uint32_t(arg.offset);
                use.size = uint32_t(mem->size);
            } else {
                continue; // a NULL buffer uses nothing
            }
        } else if (is_image_class(arg.arg_class) || arg.arg_class == ZCL_ARG_OPAQUE) {
            auto *mem = static_cast<zcl_mem *>(arg.object);
            if (!mem)
                continue;
            use.object = mem;
            use.backing = mem->record;
            use.size = uint32_t(mem->size);
        } else if (arg.arg_class == ZCL_ARG_SAMPLER) {
            if (!arg.sampler)
                continue;
            use.object = arg.sampler;
        } else {
            continue;
        }
        zcl_status status = zcl_command_add_use(command, &use);
        if (status != ZCL_STATUS_OK)
            return status;
    }
    for (uint32_t i = 0; i < kernel->svm_record_count; ++i) {
        zcl_alloc_record *record = kernel->svm_records[i];
        zcl_mem_use use = {nullptr, record, 3, 0, 0, 0, uint32_t(record->size), 0};
        zcl_status status = zcl_command_add_use(command, &use);
        if (status != ZCL_STATUS_OK)
            return status;
    }
    return ZCL_STATUS_OK;
}

zcl_build_kernel_job_fn job_builder(const zcl_device *device)
{
    zcl_build_kernel_job_fn replaced = __atomic_load_n(&g_job_builder, __ATOMIC_ACQUIRE);
    return replaced ? replaced : device->ops.build_kernel_job;
}

} // namespace

extern "C" {

void zcl_ndrange_init(zcl_ndrange *ndrange, const size_t *global_size, const size_t *local_size,
                      const size_t *global_offset, uint32_t work_dim)
{
    for (uint32_t d = 0; d < 3; ++d) {
        bool used = d < work_dim;
        ndrange->global_size[d] = used ? uint32_t(global_size[d]) : 1;
        ndrange->local_size[d] = !used ? 1 : local_size ? uint32_t(local_size[d]) : 0;
        ndrange->global_offset[d] = used && global_offset ? uint32_t(global_offset[d]) : 0;
    }
    ndrange->work_dim = work_dim;
}

void zcl_choose_local_size(uint32_t local_out[3], const uint32_t global_size[3], uint32_t work_dim, uint32_t limit)
{
    local_out[0] = local_out[1] = local_out[2] = 1;
    // Powers of two first: they divide power-of-two ranges and suit the GPU's groups best.
    uint32_t remaining = limit, product = 1;
    for (uint32_t d = 0; d < work_dim; ++d) {
        uint32_t g = global_size[d];
        uint32_t m = g < remaining ? g : remaining;
        uint32_t taken = 1;
        if (m != 0) {
            taken = floor_power_of_two(m);
            if (!is_power_of_two(g)) {
                uint32_t lowest = g & (0u - g);
                taken = lowest < taken ? lowest : taken;
            }
        }
        local_out[d] = taken;
        product *= taken;
        if (product > 3)
            return;
        remaining /= taken;
    }
    local_out[0] = local_out[1] = local_out[2] = 1;
    for (uint32_t d = 0; d < work_dim; ++d) {
        uint32_t g = global_size[d];
        if (g != 0 && g % 4 == 0 && (g < limit ? g : limit) > 3) {
            local_out[d] = 4;
            return;
        }
    }
    // Other divisors, largest first.
    remaining = limit;
    product = 1;
    for (uint32_t d = 0; d < work_dim; ++d) {
        uint32_t g = global_size[d];
        uint32_t m = g < remaining ? g : remaining;
        for (uint32_t divisor = m; divisor >= 2; --divisor) {
            if (g % divisor != 0)
                continue;
            local_out[d] = divisor;
            remaining /= divisor;
            product *= divisor;
            break;
        }
        if (product > 13)
            return;
    }
}

void zcl_choose_local_size_entry(size_t local_out[3], const size_t global_size[3], uint32_t work_dim, uint32_t limit)
{
    uint32_t global[3] = {1, 1, 1}, local[3];
    for (uint32_t d = 0; d < work_dim && d < 3; ++d)
        global[d] = global_size[d] > kMaxDeviceSize ? uint32_t(kMaxDeviceSize) : uint32_t(global_size[d]);
    zcl_choose_local_size(local, global, work_dim < 3 ? work_dim : 3, limit);
    for (uint32_t d = 0; d < 3; ++d)
        local_out[d] = local[d];
}

zcl_status zcl_check_work_sizes(zcl_context *context, const zcl_kernel *kernel, const zcl_kernel_device_info *info,
                                const zcl_device *device, uint32_t work_dim, const size_t *global_offset,
                                const size_t *global_size, const size_t *local_size)
{
    zcl_status status = check_constant_arguments(info, device);
    if (status != ZCL_STATUS_OK)
        return status;
    // The device counts work-items in 32 bits: every size and every offset plus its size stay below 2^32.
    if (work_dim && device->address_bits == 32) {
        for (uint32_t d = 0; d < work_dim; ++d)
            if (global_size[d] > kMaxDeviceSize)
                return ZCL_STATUS_INVALID_GLOBAL_WORK_SIZE;
        if (global_offset)
            for (uint32_t d = 0; d < work_dim; ++d)
                if (global_offset[d] > kMaxDeviceSize - global_size[d])
                    return ZCL_STATUS_INVALID_GLOBAL_OFFSET;
    }
    if (!local_size) {
        if (info->required_size_set)
            return ZCL_STATUS_INVALID_WORK_GROUP_SIZE;
    } else if ((status = check_local_sizes(info, device, work_dim, global_size, local_size)) != ZCL_STATUS_OK) {
        return status;
    }
    warn_on_large_range(context, work_dim, global_size);
    return check_sampler_and_image_counts(kernel, info, device);
}

zcl_status zcl_command_collect_uses(zcl_context *context, zcl_kernel *kernel, const zcl_device *device,
                                    const zcl_kernel_device_info *info, zcl_command *command)
{
    zcl_mem_use self = {kernel, nullptr, 3, 0, 0, 0, 0, 0};
    zcl_status status = zcl_command_add_use(command, &self);
    if (status != ZCL_STATUS_OK)
        return status;
    if (info->flags & 1u) {
        zcl_mem *buffer = nullptr;
        if (zcl_printf_buffer_get(context, device, &buffer) != ZCL_STATUS_OK)
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
        zcl_mem_use use = {buffer, buffer->record, 3, 0, 0, 0, uint32_t(buffer->size), 0};
        if ((status = zcl_command_add_use(command, &use)) != ZCL_STATUS_OK)
            return status;
    }
    return add_argument_uses(context, kernel, device, command);
}

zcl_status zcl_enqueue_ndrange_kernel(zcl_command_queue *queue, zcl_kernel *kernel, uint32_t work_dim,
                                      const size_t *global_offset, const size_t *global_size,
                                      const size_t *local_size, uint32_t num_events, const cl_event *event_wait_list,
                                      cl_event *event_out, zcl_command *parent)
{
    return zcl_enqueue_ndrange_kernel_as(queue, kernel, work_dim, global_offset, global_size, local_size, num_events,
                                         event_wait_list, event_out, parent, ZCL_COMMAND_NDRANGE_KERNEL);
}

zcl_status zcl_enqueue_task(zcl_command_queue *queue, zcl_kernel *kernel, uint32_t num_events,
                            const cl_event *event_wait_list, cl_event *event_out)
{
    const size_t one = 1;
    return zcl_enqueue_ndrange_kernel_as(queue, kernel, 1, nullptr, &one, &one, num_events, event_wait_list,
                                         event_out, nullptr, ZCL_COMMAND_TASK);
}

zcl_status zcl_enqueue_ndrange_kernel_as(zcl_command_queue *queue, zcl_kernel *kernel, uint32_t work_dim,
                                         const size_t *global_offset, const size_t *global_size,
                                         const size_t *local_size, uint32_t num_events,
                                         const cl_event *event_wait_list, cl_event *event_out, zcl_command *parent,
                                         uint32_t command_kind)
{
    if (event_out)
        *event_out = nullptr;
    // 1: the kernel as built for the queue's device.
    zcl_context *context = queue->header.owner;
    const zcl_device *device = queue->device;
    zcl_kernel_device_info *info = __atomic_load_n(&kernel->device_info[device->index], __ATOMIC_ACQUIRE);
    if (!info)
        return ZCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    // 2: sizes and resources.
    zcl_status status =
        zcl_check_work_sizes(context, kernel, info, device, work_dim, global_offset, global_size, local_size);
    if (status != ZCL_STATUS_OK)
        return status;
    // 3, 4: the command and the objects it uses; a failure drops the pin mark with everything under it.
    zcl_command *command = nullptr;
    status = zcl_command_alloc(context, device, use_entry_count(kernel, info), &command);
    if (status != ZCL_STATUS_OK)
        return status;
    status = zcl_command_collect_uses(context, kernel, device, info, command);
    if (status != ZCL_STATUS_OK) {
        cmem_hmem_linear_pin_delete(command->pin);
        return status;
    }
    // 5: references on every used object; one already released fails the launch.
    if (!zcl_command_acquire_uses(command)) {
        cmem_hmem_linear_pin_delete(command->pin);
        return ZCL_STATUS_INVALID_KERNEL_ARGS;
    }
    // 6: the arguments into the kernel's job template, the printf buffer for a kernel that prints.
    zcl_mem *printf_buffer = nullptr;
    if ((info->flags & 1u) && zcl_printf_buffer_get(context, device, &printf_buffer) != ZCL_STATUS_OK) {
        zcl_command_discard(command);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    status = zcl_kernel_bind_arguments(kernel, device, command, printf_buffer);
    if (status != ZCL_STATUS_OK) {
        zcl_command_discard(command);
        return status;
    }
    // 7: no memory object is imported as protected memory here, so launches are never protected.
    const uint32_t protected_launch = 0;
    // 8, 9: the geometry, and the job the device builds from it.
    zcl_ndrange ndrange;
    zcl_ndrange_init(&ndrange, global_size, local_size, global_offset, work_dim);
    zcl_build_kernel_job_fn build = job_builder(device);
    status = build ? build(context->devices[device->index].state, command, info, &ndrange, &context->linear,
                           protected_launch)
                   : ZCL_STATUS_OUT_OF_GPU_MEMORY;
    // The owner payload into the command's own job: the device's jobs only, a replaced builder's are its own.
    if (status == ZCL_STATUS_OK && command->job && build == device->ops.build_kernel_job)
        status = zcl_device_enqueue_set_owner(command);
    if (status != ZCL_STATUS_OK) {
        zcl_command_discard(command);
        return status;
    }
    // 10, 11: submission; the queue counts every attempted one, children of device-side enqueue as the work of a
    // completion callback, which a running clFinish waits for.
    command->unfinished = 1;
    command->parent = parent;
    command->queue = queue;
    command->program = kernel->program;
    cl_event event = nullptr;
    status = zcl_queue_submit_command(queue, device, command, num_events, event_wait_list, &event, kernel,
                                      command_kind);
    zcl_command_queue_count_enqueue(queue, parent != nullptr);
    if (status != ZCL_STATUS_OK) {
        zcl_command_discard(command);
        return status;
    }
    // 12: the event for the caller, or its reference dropped.
    auto *zevent = reinterpret_cast<zcl_event *>(event);
    zevent->command_type = command_kind;
    if (event_out)
        *event_out = event;
    else
        zcl_object_drop(&zevent->header);
    return ZCL_STATUS_OK;
}

void zcl_launch_set_job_builder(zcl_build_kernel_job_fn build, zcl_kernel_release_job_fn release)
{
    __atomic_store_n(&g_job_release, release, __ATOMIC_RELEASE);
    __atomic_store_n(&g_job_builder, build, __ATOMIC_RELEASE);
}

void zcl_launch_release_job(zcl_command *command)
{
    // Records naming the command name nothing from here on.
    zcl_device_enqueue_release_owner(command);
    if (!command->job || !command->device)
        return;
    zcl_kernel_release_job_fn release = __atomic_load_n(&g_job_release, __ATOMIC_ACQUIRE);
    if (!release && !__atomic_load_n(&g_job_builder, __ATOMIC_ACQUIRE))
        release = command->device->ops.kernel_release_job;
    if (release)
        release(command->job);
    command->job = nullptr;
}

} // extern "C"

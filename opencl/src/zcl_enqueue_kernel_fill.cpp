// Fills: clEnqueueFillBuffer and clEnqueueFillImage launch a kernel of the context's built-in fill program over
// the range they fill. Empty fills complete as commands without a job.
#include <math.h>
#include <string.h>

#include "zcl_cmar_adapter.h"
#include "zcl_enqueue_kernel.h"
#include "zcl_kernel.h"
#include "zcl_mem.h"
#include "zcl_program.h"

namespace
{

const char *const kBufferKernels[8] = {
    "fill_buffer_1",  "fill_buffer_2",  "fill_buffer_4",  "fill_buffer_8",
    "fill_buffer_16", "fill_buffer_32", "fill_buffer_64", "fill_buffer_128",
};

// By memory kind: the launch's work dimension and the kernels by channel class (int, uint, float).
struct ImageFill {
    uint32_t work_dim;
    const char *kernels[3];
};
const ImageFill kImageFills[7] = {
    {0, {nullptr, nullptr, nullptr}}, // buffers
    {2, {"fill_image2d_int4", "fill_image2d_uint4", "fill_image2d_float4"}},
    {3, {"fill_image3d_int4", "fill_image3d_uint4", "fill_image3d_float4"}},
    {3, {"fill_image2d_array_int4", "fill_image2d_array_uint4", "fill_image2d_array_float4"}},
    {1, {"fill_image1d_int4", "fill_image1d_uint4", "fill_image1d_float4"}},
    {2, {"fill_image1d_array_int4", "fill_image1d_array_uint4", "fill_image1d_array_float4"}},
    {1, {"fill_image1d_buffer_int4", "fill_image1d_buffer_uint4", "fill_image1d_buffer_float4"}},
};

// Channel data type indexes (the CL value minus 0x10D0) of the integer classes, and channel order indexes.
constexpr uint32_t kSignedInt8 = 7, kSignedInt32 = 9, kUnsignedInt8 = 10, kUnsignedInt32 = 12;
constexpr uint32_t kOrderRgb = 4, kOrderRgba = 5, kOrderBgra = 6, kOrderRgbx = 12;
constexpr uint32_t kOrderSrgb = 15, kOrderSrgbx = 16, kOrderSrgba = 17, kOrderSbgra = 18;

constexpr uint32_t kFillBufferKind = 23, kFillImageKind = 24;

uint32_t channel_class(uint32_t data_type)
{
    if (data_type >= kSignedInt8 && data_type <= kSignedInt32)
        return 0;
    if (data_type >= kUnsignedInt8 && data_type <= kUnsignedInt32)
        return 1;
    return 2;
}

// The linear order an sRGB order is filled through, or the order itself.
uint32_t linear_order(uint32_t order)
{
    switch (order) {
    case kOrderSrgb: return kOrderRgb;
    case kOrderSrgbx: return kOrderRgbx;
    case kOrderSrgba: return kOrderRgba;
    case kOrderSbgra: return kOrderBgra;
    default: return order;
    }
}

// The sRGB encoding of a linear colour component.
float srgb_encode(float value)
{
    if (isnan(value))
        return 0.0f;
    if (value > 1.0f)
        return 1.0f;
    if (value < 0.0f)
        return 0.0f;
    if (value < 0.0031308f)
        return value * 12.92f;
    return float(pow(double(value), 0.41666666) * 1.0549999997 - 0.0549999997);
}

// The context's built-in program, made on first use. Status 1 (CL_OUT_OF_RESOURCES) while the driver carries no
// fill program.
zcl_status builtin_program(zcl_context *context, zcl_program **program_out)
{
    osup_mutex_lock(&context->lock);
    zcl_status status = ZCL_STATUS_OK;
    if (!context->builtin_program)
        status = zcl_program_create_builtin(context, &context->builtin_program);
    *program_out = context->builtin_program;
    osup_mutex_unlock(&context->lock);
    return status == ZCL_STATUS_INVALID_BINARY ? ZCL_STATUS_OUT_OF_GPU_MEMORY : status;
}

// A fill of nothing: a command without work or job that completes after its wait list, reporting its kind.
zcl_status submit_empty(const zcl_enqueue_args *args, uint32_t kind)
{
    zcl_command_queue *queue = args->queue;
    zcl_command *command = nullptr;
    zcl_status status = zcl_command_alloc(queue->header.owner, nullptr, 0, &command);
    if (status != ZCL_STATUS_OK)
        return status;
    command->queue = queue;
    command->run_inline = ZCL_RUN_INLINE;
    cl_event event = nullptr;
    status = zcl_queue_submit_command(queue, nullptr, command, args->num_events, args->wait_list,
                                      args->event ? &event : nullptr, nullptr, kind);
    if (status != ZCL_STATUS_OK) {
        zcl_command_discard(command);
        return status;
    }
    zcl_command_queue_count_enqueue(queue, 0);
    if (event) {
        reinterpret_cast<zcl_event *>(event)->command_type = kind;
        *args->event = event;
    }
    return ZCL_STATUS_OK;
}

// Creates the named kernel of the built-in program, sets its two arguments and launches it.
zcl_status launch_fill(const zcl_enqueue_args *args, const char *name, zcl_mem *target, const void *value,
                       size_t value_size, uint32_t work_dim, const size_t *offset, const size_t *global, uint32_t kind)
{
    zcl_context *context = args->queue->header.owner;
    zcl_program *program = nullptr;
    zcl_status status = builtin_program(context, &program);
    if (status != ZCL_STATUS_OK)
        return status;
    // A program without the kernel cannot fill: the application hears of resources, not of kernel names.
    zcl_kernel *kernel = nullptr;
    status = zcl_kernel_create(program, name, &kernel);
    if (status != ZCL_STATUS_OK)
        return status == ZCL_STATUS_OUT_OF_HOST_MEMORY ? status : ZCL_STATUS_OUT_OF_GPU_MEMORY;
    cl_mem handle = reinterpret_cast<cl_mem>(target);
    status = zcl_kernel_set_arg(kernel, 0, sizeof handle, &handle);
    if (status == ZCL_STATUS_OK)
        status = zcl_kernel_set_arg(kernel, 1, value_size, value);
    if (status == ZCL_STATUS_OK)
        status = zcl_enqueue_ndrange_kernel_as(args->queue, kernel, work_dim, offset, global, nullptr,
                                               args->num_events, args->wait_list, args->event, nullptr, kind);
    // The command holds the kernel while it runs.
    zcl_object_drop(&kernel->header);
    return status;
}

} // namespace

extern "C" {

zcl_status zcl_enqueue_fill_buffer(const zcl_enqueue_args *args, zcl_mem *buffer, const void *pattern,
                                   size_t pattern_size, size_t offset, size_t size)
{
    if (args->event)
        *args->event = nullptr;
    if (size == 0)
        return submit_empty(args, kFillBufferKind);
    const uint32_t index = uint32_t(__builtin_ctzll(pattern_size));
    const size_t global = size / pattern_size, first = offset / pattern_size;
    return launch_fill(args, kBufferKernels[index], buffer, pattern, pattern_size, 1, &first, &global,
                       kFillBufferKind);
}

zcl_status zcl_enqueue_fill_image(const zcl_enqueue_args *args, zcl_mem *image, const void *fill_color,
                                  const size_t origin[3], const size_t region[3])
{
    if (args->event)
        *args->event = nullptr;
    if (image->kind == ZCL_MEM_BUFFER || image->kind > ZCL_MEM_IMAGE1D_BUFFER)
        return ZCL_STATUS_INVALID_MEM_OBJECT;
    const ImageFill &fill = kImageFills[image->kind];
    for (uint32_t d = 0; d < fill.work_dim; ++d)
        if (region[d] == 0)
            return submit_empty(args, kFillImageKind);
    uint8_t colour[16];
    memcpy(colour, fill_color, sizeof colour);
    zcl_mem *target = image;
    zcl_mem *view = nullptr;
    if (linear_order(image->order) != image->order) {
        if (zcl_image_create_view(args->queue->header.owner, image, linear_order(image->order), &view) !=
            ZCL_STATUS_OK)
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
        target = view;
        for (int c = 0; c < 3; ++c) {
            float value;
            memcpy(&value, colour + 4 * c, sizeof value);
            value = srgb_encode(value);
            memcpy(colour + 4 * c, &value, sizeof value);
        }
    }
    zcl_status status = launch_fill(args, fill.kernels[channel_class(image->data_type)], target, colour,
                                    sizeof colour, fill.work_dim, origin, region, kFillImageKind);
    if (view)
        zcl_object_drop(&view->header);
    return status;
}

} // extern "C"

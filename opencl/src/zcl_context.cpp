// Contexts: creation on the default common context, information, destruction, and the messages the runtime sends
// to the application's callback.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "cctx_context.h"
#include "cinstr_timeline.h"
#include "clcc_interface.h"
#include "zcl_device_context.h"
#include "zcl_enqueue_kernel.h"
#include "zcl_mem.h"
#include "zcl_opencl_context.h"
#include "zcl_program.h"
#include "zcl_runtime.h"

namespace
{

// 0x100000 is 1 MiB. It is a power of two above the minimum, so a context without its own size
// setting passes set_printf_buffer_size unchanged and without a warning.
constexpr size_t kDefaultPrintfBufferSize = 0x100000;
constexpr size_t kMinimumPrintfBufferSize = 256;
constexpr uint32_t kContextLinearChunkExp = 8;
// The device's get_info takes a zero-based index, so the base 0x1000 of the OpenCL device queries
// comes off: CL_DEVICE_AVAILABLE, 0x1027, becomes 0x27.
constexpr uint32_t kDeviceAvailableIndex = CL_DEVICE_AVAILABLE - 0x1000;

// Category names of the message levels.
const char *const message_category_names[] = {"Error", "Warning", "Performance", "Info"};

// Creation steps whose undoing the release callback checks.
enum Step : uint32_t {
    // The values follow the numbered steps of zcl_context_create. context_destroy compares them
    // with >=, so a later step must keep a larger value than an earlier one.
    kStepLinear = 8,
    kStepHeader = 9,
    kStepCompiler = 11,
    kStepBackings = 12,
    kStepDevices = 13,
    kStepSecondLock = 14,
};

// Doubles from 1 until the value is reached: 300 gives 512, while 256 stays 256 and 0 gives 1.
size_t next_power_of_two(size_t value)
{
    size_t power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

// Visits the devices of a mask from the highest index down.
template <typename Visit>
zcl_status for_each_device(uint32_t mask, Visit visit)
{
    // The test reads the index before the decrement, so the unsigned counter still visits index 0
    // and then stops.
    for (uint32_t index = ZCL_MAX_DEVICES; index-- > 0;) {
        if (!(mask & (1u << index)))
            continue;
        // The first status other than OK ends the walk and becomes the result, so devices with a
        // lower index are then not visited.
        zcl_status status = visit(index, zcl_device_at(index));
        if (status != ZCL_STATUS_OK)
            return status;
    }
    return ZCL_STATUS_OK;
}

// Counts the context in as a user of the compiler context, creating that on first use.
zcl_status compiler_acquire(cctx_context *ctx)
{
    opencl_context *state = zcl_opencl_state(ctx);
    zcl_status status = ZCL_STATUS_OK;
    osup_mutex_lock(&state->compiler_lock);
    // The lock covers both the count and the creation, so two contexts created at once cannot both
    // see 0 and make two compiler contexts.
    if (state->compiler_users == 0) {
        clcc_context compiler = nullptr;
        if (zcl_simulated_failure() || clcc_context_create(&compiler, ctx) != 0)
            status = ZCL_STATUS_OUT_OF_HOST_MEMORY;
        state->compiler = compiler;
    }
    // A failed creation leaves the count at 0, so the next context tries again and the failed one
    // owes no compiler_release.
    if (status == ZCL_STATUS_OK)
        ++state->compiler_users;
    osup_mutex_unlock(&state->compiler_lock);
    return status;
}

// Undoes one successful compiler_acquire; the last user destroys the compiler context. Calling it
// without a matching acquire would upset the count of the other contexts, which is why
// context_destroy checks for kStepCompiler first.
void compiler_release(cctx_context *ctx)
{
    opencl_context *state = zcl_opencl_state(ctx);
    osup_mutex_lock(&state->compiler_lock);
    if (--state->compiler_users == 0) {
        clcc_context_destroy(state->compiler);
        state->compiler = nullptr;
    }
    osup_mutex_unlock(&state->compiler_lock);
}

zcl_status backings_create(zcl_context *context)
{
    return zcl_backing_context_init(context);
}

void backings_destroy(zcl_context *context)
{
    zcl_backing_context_term(context);
}

// Values 0 and 1 have their own texts; any other value is reported as no coherency. The message
// goes out at the info level, so a context set to a lower level drops it.
void report_coherency(zcl_context *context)
{
    const char *text;
    switch (context->cctx->base.gpu_props.coherency) {
    case 0:
        text = "Device reports support for: IO-COHERENCY";
        break;
    case 1:
        text = "Device reports support for: FULL-COHERENCY";
        break;
    default:
        text = "Device reports support for: NO-COHERENCY";
        break;
    }
    zcl_context_notify(context, ZCL_MESSAGE_INFO, text);
}

// The application's printf buffer size, rounded to what the buffer takes.
void set_printf_buffer_size(zcl_context *context, size_t requested)
{
    // A request of 100 becomes 256 and one of 300 becomes 512, each with a warning, while 1024 is
    // taken as it is.
    size_t size = requested;
    // The minimum is tested first because 0 would pass the power-of-two test below.
    if (size < kMinimumPrintfBufferSize) {
        size = kMinimumPrintfBufferSize;
        zcl_context_notify_keyed(context, ZCL_MESSAGE_WARNING, "printf-buffer-small-size",
                                 "Requested printf buffer of %zu is too small, using %zu", requested, size);
    } else if (size & (size - 1)) {
        // Subtracting 1 flips the lowest set bit and those under it, so the AND is 0 only for a
        // single set bit: 512 & 511 is 0, but 300 & 299 is 296.
        size = next_power_of_two(size);
        zcl_context_notify_keyed(context, ZCL_MESSAGE_WARNING, "printf-buffer-size-not-power-2",
                                 "Requested printf buffer of %zu is not a power of 2, using %zu", requested, size);
    }
    context->printf_buffer_size = size;
}

// Runs when the last reference goes, and also when zcl_context_create fails after step 9. It
// therefore has to cope with a half-built context: steps_done and null pointers tell it what
// exists.
void context_destroy(zcl_refcount *record)
{
    zcl_context *context = reinterpret_cast<zcl_context *>(zcl_object_of_refcount(record));
    // Copied out now because the context's own memory is freed before the last two releases need
    // the common context.
    cctx_context *ctx = context->cctx;
    uint32_t steps = context->steps_done;
    if (steps >= kStepSecondLock)
        osup_d_mutex_term(&context->second_lock);
    // 2: the built-in fill program and the printf buffers, while the device states they use live.
    if (context->builtin_program)
        zcl_object_drop(&context->builtin_program->header);
    context->builtin_program = nullptr;
    zcl_printf_buffer_release(context);
    // A slot gets its state only when the device's creation has fully succeeded, so the null test
    // skips devices that a failed creation never reached.
    for_each_device(context->device_mask, [&](uint32_t index, const zcl_device *device) {
        zcl_context_device *slot = zcl_context_device_at(context, index);
        if (slot->state)
            zcl_device_context_destroy(slot->state, device);
        slot->state = nullptr;
        return ZCL_STATUS_OK;
    });
    opencl_context *state = zcl_opencl_state(ctx);
    // The count is read under the lock but the message is sent after unlocking, so the
    // application's callback does not run with svm_lock held.
    osup_mutex_lock(&state->svm_lock);
    bool svm_left = state->svm_allocations.count != 0;
    osup_mutex_unlock(&state->svm_lock);
    if (svm_left)
        zcl_context_notify(context, ZCL_MESSAGE_INFO, "SVM allocations not freed on termination of CL context.");
    if (steps >= kStepBackings)
        backings_destroy(context);
    // The creation trace is written only after the last step, so a context that failed earlier
    // must not trace a deletion.
    if (steps >= kStepSecondLock && cinstrp_timeline_enabled())
        cinstrp_timeline_trace_cl_context_delete(context);
    // These need no step check: the callback is installed only once the lock and the linear
    // allocator exist. The allocator is a member of the context, so it has to end before the slab
    // takes the memory back.
    osup_d_mutex_term(&context->lock);
    cmem_hmem_linear_term(&context->linear);
    cmem_hmem_slab_free(context);
    if (steps >= kStepCompiler)
        compiler_release(ctx);
    // Gives back the reference taken by cctx_get_default. It comes last because compiler_release
    // still uses state that belongs to the common context.
    cctx_release(ctx);
}

} // namespace

extern "C" {

// Builds the context in numbered steps. Up to step 8 each failure undoes the earlier steps by
// hand; from step 9 on, dropping the header does it through context_destroy. The caller's pointer
// stays null unless every step succeeds.
zcl_status zcl_context_create(const cl_context_properties *properties, uint32_t device_mask, zcl_notify_fn notify,
                              void *user_data, zcl_context **context_out)
{
    *context_out = nullptr;
    // 1: every device must be available.
    zcl_status status = for_each_device(device_mask, [](uint32_t, const zcl_device *device) {
        // A query that fails is reported as lack of host memory, while a device that answers
        // CL_FALSE gives its own status.
        cl_bool available = CL_FALSE;
        if (zcl_simulated_failure() ||
            device->ops.get_info(kDeviceAvailableIndex, sizeof available, &available, nullptr) != ZCL_STATUS_OK)
            return zcl_status(ZCL_STATUS_OUT_OF_HOST_MEMORY);
        return available ? zcl_status(ZCL_STATUS_OK) : zcl_status(ZCL_STATUS_DEVICE_NOT_AVAILABLE);
    });
    // Nothing has been acquired yet, so a plain return is enough here.
    if (status != ZCL_STATUS_OK)
        return status;
    // 2 and 3: the record on the default common context.
    cctx_context *ctx = cctx_get_default();
    if (!ctx)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    opencl_context *state = zcl_opencl_state(ctx);
    zcl_context *context =
        zcl_simulated_failure() ? nullptr : static_cast<zcl_context *>(cmem_hmem_slab_alloc(&state->context_slab));
    if (!context) {
        cctx_release(ctx);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    // Later code relies on these zeros: without a property list property_count stays 0, and
    // context_destroy reads a null builtin_program as nothing to drop.
    memset(context, 0, sizeof *context);
    context->backing_kind = 0;
    context->platform = &zcl_the_platform;
    // 4: the property list, whose checks allow at most four pairs.
    if (properties) {
        // Counts array elements rather than pairs, and stops at the zero key. Two pairs give a
        // count of 4, and 5 elements are copied so that the terminator is kept.
        uint32_t count = 0;
        while (properties[count] != 0)
            count += 2;
        memcpy(context->properties, properties, (count + 1) * sizeof *properties);
        context->property_count = count + 1;
        // A platform in the list replaces the default set above; if the key occurs twice, the
        // later pair wins.
        for (uint32_t i = 0; i < count; i += 2)
            if (properties[i] == CL_CONTEXT_PLATFORM)
                context->platform = reinterpret_cast<const zcl_platform *>(properties[i + 1]);
    }
    // 5: the first mutex.
    if (zcl_simulated_failure() || osup_d_mutex_init(&context->lock) != 0) {
        cmem_hmem_slab_free(context);
        cctx_release(ctx);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    // 6 and 7: owner, devices, callback, message level, printf settings.
    context->cctx = ctx;
    context->device_mask = device_mask;
    context->notify = notify;
    context->notify_user_data = user_data;
    context->message_level = ZCL_MESSAGE_WARNING;
    size_t printf_size = kDefaultPrintfBufferSize;
    // property_count includes the terminator, so with 5 elements the loop reads pairs at 0 and 2
    // and stops at 4. Without a list the null test skips it.
    for (uint32_t i = 0; properties && i + 1 < context->property_count; i += 2) {
        if (properties[i] == CL_PRINTF_CALLBACK_ZOV)
            context->printf_callback = reinterpret_cast<void *>(properties[i + 1]);
        else if (properties[i] == CL_PRINTF_BUFFERSIZE_ZOV)
            printf_size = size_t(properties[i + 1]);
    }
    // Has to follow the callback, its user data and the message level, since it may send a warning
    // through all three.
    set_printf_buffer_size(context, printf_size);
    // 8: the context's linear allocator.
    if (zcl_simulated_failure() || cmem_hmem_linear_init(&context->linear, ctx, kContextLinearChunkExp, 0) != 0) {
        osup_d_mutex_term(&context->lock);
        cmem_hmem_slab_free(context);
        cctx_release(ctx);
        return ZCL_STATUS_FAILED;
    }
    // 9: the header; from here a failure releases the context through its callback.
    zcl_object_init(context, ZCL_OBJECT_CONTEXT);
    zcl_object_init_owner(&context->header, context_destroy, nullptr);
    context->steps_done = kStepHeader;
    // 10: the default backing kind from the kinds the devices can use.
    uint32_t kind0 = 0, kind1 = 0;
    // Counts how many devices offer each kind: bit 0 of backing_kinds stands for kind 0 and bit 1
    // for kind 1.
    for_each_device(device_mask, [&](uint32_t, const zcl_device *device) {
        kind0 += device->backing_kinds & 1;
        kind1 += (device->backing_kinds >> 1) & 1;
        return ZCL_STATUS_OK;
    });
    // Kind 1 needs a strict majority. One device with both bits gives 1 against 1 and so kind 0;
    // one with only bit 1 gives kind 1; with neither bit set the result is 2.
    context->backing_kind = kind1 > kind0 ? 1 : kind0 ? 0 : 2;
    // 11: the compiler context.
    status = compiler_acquire(ctx);
    // From here each step runs only if the one before succeeded, and steps_done rises only
    // afterwards. A step that fails is thus not undone by context_destroy and must clean up after
    // itself.
    if (status == ZCL_STATUS_OK) {
        context->steps_done = kStepCompiler;
        // 12: per-context state of the memory backing kinds.
        status = backings_create(context);
    }
    if (status == ZCL_STATUS_OK) {
        context->steps_done = kStepBackings;
        // 13: each device's per-context state.
        status = for_each_device(device_mask, [&](uint32_t index, const zcl_device *device) {
            zcl_context_device *slot = zcl_context_device_at(context, index);
            return device->ops.context_create(context, slot);
        });
    }
    if (status == ZCL_STATUS_OK) {
        context->steps_done = kStepDevices;
        // 14: the second mutex.
        if (zcl_simulated_failure() || osup_d_mutex_init(&context->second_lock) != 0)
            status = ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    // The one failure exit for steps 11 to 14. The status is kept in a local, so it survives the
    // context.
    if (status != ZCL_STATUS_OK) {
        zcl_object_drop(&context->header);
        return status;
    }
    // Set only once the second mutex exists, because context_destroy takes this value as leave to
    // terminate that mutex and to trace the deletion.
    context->steps_done = kStepSecondLock;
    // 15: the coherency of the GPU, for whoever listens at the info level.
    report_coherency(context);
    if (cinstrp_timeline_enabled())
        cinstrp_timeline_trace_cl_context_new(context, CINSTR_TL_CONTEXT_TYPE_OPENCL, CINSTR_TL_API_VERSION_OPENCL,
                                              ctx);
    *context_out = context;
    return ZCL_STATUS_OK;
}

// Turns a device type into a mask of available devices and hands over to zcl_context_create, which
// asks each selected device for its availability again.
zcl_status zcl_context_create_from_type(const cl_context_properties *properties, cl_device_type type,
                                        zcl_notify_fn notify, void *user_data, zcl_context **context_out)
{
    *context_out = nullptr;
    uint32_t available = 0;
    zcl_status status = zcl_available_device_mask(&available);
    if (status != ZCL_STATUS_OK)
        return status;
    uint32_t selected = zcl_select_devices(available, type);
    if (selected == 0)
        return ZCL_STATUS_DEVICE_NOT_FOUND;
    return zcl_context_create(properties, selected, notify, user_data, context_out);
}

zcl_status zcl_context_get_info(zcl_context *context, cl_context_info name, size_t size, void *value,
                                size_t *size_ret)
{
    zcl_info_answer answer = {};
    // Declared outside the switch because the answer only points at it until zcl_info_answer_copy
    // runs at the end.
    cl_device_id devices[ZCL_MAX_DEVICES];
    switch (name) {
    case CL_CONTEXT_REFERENCE_COUNT:
        zcl_info_answer_u32(&answer, cutils_refcount_get(&context->header.refcount));
        break;
    case CL_CONTEXT_DEVICES: {
        uint32_t count = 0;
        // Handles are packed in ascending index order: a mask of 0b101 gives two entries, device 0
        // and then device 2.
        for (uint32_t index = 0; index < ZCL_MAX_DEVICES; ++index)
            if (context->device_mask & (1u << index))
                devices[count++] = zcl_device_handle(zcl_device_at(index));
        answer.data = devices;
        answer.size = count * sizeof *devices;
        break;
    }
    // The size includes the terminating zero, and is 0 for a context created without a property
    // list.
    case CL_CONTEXT_PROPERTIES:
        answer.data = context->properties;
        answer.size = context->property_count * sizeof *context->properties;
        break;
    case CL_CONTEXT_NUM_DEVICES:
        zcl_info_answer_u32(&answer, uint32_t(__builtin_popcount(context->device_mask)));
        break;
    default:
        return ZCL_STATUS_INVALID_VALUE;
    }
    return zcl_info_answer_copy(&answer, size, value, size_ret);
}

// Sends a finished text. Without a callback, or with a level above the context's message level, it
// does nothing. Text beyond the 1024-byte buffer is cut off.
void zcl_context_notify(zcl_context *context, zcl_message_level level, const char *text)
{
    if (!context->notify || int32_t(level) > __atomic_load_n(&context->message_level, __ATOMIC_ACQUIRE))
        return;
    char message[1024];
    snprintf(message, sizeof message, "%s:%s::%s", message_category_names[level], "", text);
    // The callback runs on the calling thread and gets a stack buffer, so the message is valid
    // only during the call.
    context->notify(message, nullptr, 0, context->notify_user_data);
}

// Formats in two passes: the first puts the prefix before the caller's format and leaves its
// conversions intact, the second fills in the arguments. The key becomes part of a format string,
// so it must not contain a percent sign.
void zcl_context_notify_keyed(zcl_context *context, zcl_message_level level, const char *key, const char *format,
                              ...)
{
    if (!context->notify || int32_t(level) > __atomic_load_n(&context->message_level, __ATOMIC_ACQUIRE))
        return;
    // The category, the empty API-name field and the key make the prefix of the caller's format.
    char keyed_format[768];
    int length = snprintf(keyed_format, sizeof keyed_format, "%s:%s:%s:%s", message_category_names[level], "", key,
                          format);
    if (length < 0)
        return;
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
    length = vsnprintf(message, sizeof message, keyed_format, arguments);
#pragma clang diagnostic pop
    va_end(arguments);
    if (length < 0)
        return;
    context->notify(message, nullptr, 0, context->notify_user_data);
}

// Only ever raises the level; a request at or below the current one changes nothing.
void zcl_context_set_message_level(zcl_context *context, int32_t level)
{
    int32_t current = __atomic_load_n(&context->message_level, __ATOMIC_ACQUIRE);
    // A failed exchange reloads current, so the loop tests again against the newest value and ends
    // if another thread has already raised it far enough. The weak form may fail without cause,
    // which the loop also absorbs.
    while (current < level && !__atomic_compare_exchange_n(&context->message_level, &current, level, true,
                                                           __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    }
}

} // extern "C"

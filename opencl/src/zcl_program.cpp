// Program objects: creation from source, binaries or the built-in fill kernels; build, compile and link per
// device through the device operations; the program and build queries.
#include <string.h>

#include "cctx_context.h"
#include "zcl_device_context.h"
#include "zcl_device_enqueue.h"
#include "zcl_device_ops.h"
#include "zcl_opencl_context.h"
#include "zcl_program.h"
#include "zcl_runtime.h"
#include "zclp_program.h"

namespace
{

// The built-in fill kernels, one per buffer element size and image shape and channel class.
const char kBuiltinKernelNames[] =
    "fill_buffer_1;fill_buffer_2;fill_buffer_4;fill_buffer_8;fill_buffer_16;fill_buffer_32;fill_buffer_64;"
    "fill_buffer_128;fill_image1d_int4;fill_image1d_uint4;fill_image1d_float4;fill_image1d_buffer_int4;"
    "fill_image1d_buffer_uint4;fill_image1d_buffer_float4;fill_image1d_array_int4;fill_image1d_array_uint4;"
    "fill_image1d_array_float4;fill_image2d_int4;fill_image2d_uint4;fill_image2d_float4;fill_image2d_array_int4;"
    "fill_image2d_array_uint4;fill_image2d_array_float4;fill_image3d_int4;fill_image3d_uint4;fill_image3d_float4";

// Creation steps the destructor undoes: the program mutex, then one device mutex per device index.
enum : uint32_t { kStepProgramLock = 1, kStepDeviceLocks = 2 };

// Operations differ per device, so a program's handle for a device must go back to the operations
// of that same index; callers pass the index along with the handle.
const zcl_device_ops &ops_of(uint32_t index)
{
    return zcl_device_at(index)->ops;
}

// The owner is set for the built-in program too, so this works for it although that program holds
// no reference on the context.
zcl_context *context_of(const zcl_program *program)
{
    return program->header.owner;
}

// Visits the devices of a mask from the highest index down.
template <typename Visit>
void each_device(uint32_t mask, Visit visit)
{
    // The index is tested before it is decremented, so the unsigned counter stops cleanly after
    // device 0. A mask of 0b101 visits device 2, then device 0. Wherever the first failure decides
    // a result, it is therefore the one of the highest failing device.
    for (uint32_t index = ZCL_MAX_DEVICES; index-- > 0;)
        if (mask & (1u << index))
            visit(index);
}

uint32_t device_count(uint32_t mask)
{
    return uint32_t(__builtin_popcount(mask));
}

// The structure and its text share one heap block, so a single free returns both.
// zcl_options_text_release gets here through the destroy pointer once the count reaches zero.
void options_destroy(zcl_options_text *options)
{
    cmem_hmem_heap_free(options);
}

// Runs when the last reference is dropped, and also for a program whose creation stopped halfway.
// It relies on program_create having zeroed the structure, so that members never reached read as
// null and steps_done tells which mutexes exist.
void program_destroy(zcl_refcount *record)
{
    auto *program = reinterpret_cast<zcl_program *>(zcl_object_of_refcount(record));
    zcl_context *context = context_of(program);
    // The block kernels device-side enqueue cached for the program go first: they are loaded from its handles and
    // hold no reference on it.
    zcl_child_kernel_cache_forget(program);
    // Visits each slot rather than the bits of device_mask, because creation from binaries fills
    // handles while that mask is still 0.
    for (uint32_t index = 0; index < ZCL_MAX_DEVICES; ++index) {
        zcl_program_device *device = &program->devices[index];
        if (device->handle)
            ops_of(index).program_release(zcl_program_device_state(program, index), device->handle);
        zcl_options_text_release(device->options);
        // steps_done is kStepDeviceLocks plus the last index whose mutex was set up. If setup
        // failed at device 3 the value is 4, which satisfies the test for indexes 0, 1 and 2 and
        // no others.
        if (program->steps_done >= kStepDeviceLocks + index)
            osup_d_mutex_term(&device->lock);
    }
    if (program->steps_done >= kStepProgramLock)
        osup_d_mutex_term(&program->lock);
    cmem_hmem_heap_free(program->source);
    // Read before the program is freed, as is the context pointer above, because the decision to
    // drop the context reference comes after the memory has gone back to the slab.
    uint32_t builtin = program->builtin;
    cmem_hmem_slab_free(program);
    if (!builtin)
        zcl_object_drop(&context->header);
}

// A program of `context` on `device_mask` with no source and every device unbuilt.
zcl_status program_create(zcl_context *context, uint32_t device_mask, bool builtin, zcl_program **program_out)
{
    opencl_context *state = zcl_opencl_state(context->cctx);
    auto *program =
        zcl_simulated_failure() ? nullptr : static_cast<zcl_program *>(cmem_hmem_slab_alloc(&state->program_slab));
    // Nothing has been set up yet, so this is the one failure here that returns without dropping
    // the object.
    if (!program)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // Must come before the first failure path: program_destroy reads the handles, options, source
    // and steps_done of a half-made program and takes zero as "nothing to undo".
    memset(program, 0, sizeof *program);
    zcl_object_init(program, ZCL_OBJECT_PROGRAM);
    // The built-in program belongs to its context and holds no reference on it.
    zcl_object_init_owner(&program->header, program_destroy, builtin ? nullptr : context);
    // Set explicitly because the built-in program passed a null owner just above, while context_of
    // and zcl_program_device_state need the context for both kinds.
    program->header.owner = context;
    program->builtin = builtin ? 1 : 0;
    program->device_mask = device_mask;
    for (zcl_program_device &device : program->devices) {
        device.build_status = ZCL_BUILD_NONE;
        device.binary_type = ZCL_BINARY_NONE;
    }
    // From here on a failure drops the object, so that program_destroy undoes exactly the steps
    // recorded in steps_done.
    if (zcl_simulated_failure() || osup_d_mutex_init(&program->lock) != 0) {
        zcl_object_drop(&program->header);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    program->steps_done = kStepProgramLock;
    for (uint32_t index = 0; index < ZCL_MAX_DEVICES; ++index) {
        if (zcl_simulated_failure() || osup_d_mutex_init(&program->devices[index].lock) != 0) {
            zcl_object_drop(&program->header);
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
        }
        // Recorded only after the mutex of this index exists; advancing it earlier would make the
        // destructor terminate a mutex that was never initialised.
        program->steps_done = kStepDeviceLocks + index;
    }
    *program_out = program;
    return ZCL_STATUS_OK;
}

// Marks the devices of `mask` as building: 48 when kernels are attached or a device already builds.
zcl_status begin_build(zcl_program *program, uint32_t mask)
{
    // Block kernels device-side enqueue cached for the program are the driver's own and give way to a build;
    // kernels of the application, and block kernels still running, keep it from building.
    zcl_child_kernel_cache_forget(program);
    // The checks and the marking below happen under one hold of the lock, so two threads asking
    // for the same device cannot both pass.
    zclp_scoped_lock lock(&program->lock);
    if (__atomic_load_n(&program->attached_kernels, __ATOMIC_ACQUIRE) != 0) {
        zcl_context_notify(context_of(program), ZCL_MESSAGE_ERROR,
                           "Trying to build a program which has kernels attached");
        return ZCL_STATUS_INVALID_OPERATION;
    }
    // One shared device refuses the whole request, while disjoint masks may build at the same
    // time. With building_mask 0b0011, a request for 0b0110 fails on device 1, and a request for
    // 0b0100 succeeds and leaves 0b0111.
    if (program->building_mask & mask)
        return ZCL_STATUS_INVALID_OPERATION;
    program->building_mask |= mask;
    return ZCL_STATUS_OK;
}

// Pairs with a successful begin_build of the same mask. Calling it after a refused begin_build
// would clear marks that belong to another build still running.
void end_build(zcl_program *program, uint32_t mask)
{
    zclp_scoped_lock lock(&program->lock);
    program->building_mask &= ~mask;
}

// Stores a build's outcome on one device: a new handle replaces the old one, which is destroyed either way.
void store_result(zcl_program *program, uint32_t index, zcl_status status, uint32_t binary_type,
                  zcl_program_handle *handle, const char *log, zcl_options_text *options)
{
    // The device lock covers the whole exchange, so a query sees either the old handle, options
    // and log or the new ones, never a mixture.
    zcl_program_device *device = &program->devices[index];
    zclp_scoped_lock lock(&device->lock);
    device->build_status = status == ZCL_STATUS_OK ? ZCL_BUILD_SUCCESS : ZCL_BUILD_ERROR;
    device->binary_type = status == ZCL_STATUS_OK ? binary_type : ZCL_BINARY_NONE;
    // Goes through the device's own operations and happens before the new handle is stored, since
    // the slot keeps no other record of the old one.
    if (device->handle)
        ops_of(index).program_release(zcl_program_device_state(program, index), device->handle);
    zcl_options_text_release(device->options);
    // Cleared before the status is looked at, so a device that ran out of memory ends with build
    // status error and no handle, options or log left pointing at released data.
    device->handle = nullptr;
    device->options = nullptr;
    device->log = nullptr;
    // Other failures still store what the device operation returned, which keeps the log readable.
    // A handle alone therefore does not mean success; readers such as built_device check
    // build_status as well.
    if (status != ZCL_STATUS_OUT_OF_HOST_MEMORY) {
        // The device takes its own reference, because the caller releases its own at the end of
        // the call and one options text is shared by all devices of the build.
        zcl_options_text_retain(options);
        device->options = options;
        device->handle = handle;
        // Only the pointer is kept, the text is not copied, so it must stay valid until the next
        // store_result on this device clears it.
        device->log = log;
    }
}

// Takes the lock just for this one write. The lock is free while the compiler runs, so a build
// query made meanwhile answers "in progress" instead of waiting.
void set_in_progress(zcl_program *program, uint32_t index)
{
    zcl_program_device *device = &program->devices[index];
    zclp_scoped_lock lock(&device->lock);
    device->build_status = ZCL_BUILD_IN_PROGRESS;
}

// The status of a call over several devices: the first failure that is not out-of-memory, else
// out-of-memory when any device ran out.
void merge_status(zcl_status &call, bool &out_of_memory, zcl_status device)
{
    // Memory failures are only noted here and the caller applies them after the last device. If
    // device 2 runs out of memory, device 1 fails to compile and device 0 succeeds, the call
    // returns the compile failure; without device 1 it would return out of memory.
    if (device == ZCL_STATUS_OUT_OF_HOST_MEMORY)
        out_of_memory = true;
    else if (device != ZCL_STATUS_OK && call == ZCL_STATUS_OK)
        call = device;
}

// Build or compile, which differ in the slot they call and the binary type of success.
struct build_step {
    // Number of entries in both arrays below, where entry i of one belongs to entry i of the
    // other. A plain build passes 0 and null arrays, and its device operation is not given them.
    uint32_t header_count;
    const char *const *header_sources;
    const char *const *header_names;
    bool compile;
};

// Shared body of zcl_program_build and zcl_program_compile: create the options, mark the devices,
// run each device in turn, unmark, notify. One device failing does not stop the others, so each
// ends with its own status and log.
zcl_status build_or_compile(zcl_program *program, uint32_t mask, const char *options_text, const build_step &step,
                            zcl_program_notify_fn notify, void *user_data)
{
    // Created before the devices are marked, so a failed allocation can return with nothing to
    // undo.
    zcl_options_text *options = zcl_options_text_create(context_of(program)->cctx, options_text);
    if (!options)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    zcl_status status = begin_build(program, mask);
    // The program was not marked, so end_build must not run here, and the callback is not called
    // for a build that never began.
    if (status != ZCL_STATUS_OK) {
        zcl_options_text_release(options);
        return status;
    }
    // Only zcl_program_create_with_source sets a source. Programs from binaries, linked programs
    // and the built-in one take the other branch.
    if (program->source) {
        bool out_of_memory = false;
        each_device(mask, [&](uint32_t index) {
            set_in_progress(program, index);
            zcl_program_handle *handle = nullptr;
            const char *log = nullptr;
            zcl_device_context *state = zcl_program_device_state(program, index);
            // Runs without the program lock or the device lock held; the building mark is what
            // keeps a second build off this device.
            zcl_status device_status =
                step.compile ? ops_of(index).program_compile(state, program->source, program->source_length,
                                                             options->text, step.header_count, step.header_sources,
                                                             step.header_names, &handle, &log)
                             : ops_of(index).program_build(state, program->source, program->source_length,
                                                           options->text, &handle, &log);
            store_result(program, index, device_status,
                         step.compile ? ZCL_BINARY_COMPILED_OBJECT : ZCL_BINARY_EXECUTABLE, handle, log, options);
            merge_status(status, out_of_memory, device_status);
        });
        // Applied last so that a real build failure on any device takes precedence over running
        // out of memory on another.
        if (status == ZCL_STATUS_OK && out_of_memory)
            status = ZCL_STATUS_OUT_OF_HOST_MEMORY;
    } else {
        if (options->length != 0)
            zcl_context_notify(context_of(program), ZCL_MESSAGE_WARNING,
                               "Passing options to a program created with binary will have no effect");
        // There is nothing to compile: the handle already present stays in place and the device is
        // declared built. This step matters for programs from binaries, whose loaded devices stay
        // at "none" and are passed over by built_device until a build is asked for.
        each_device(mask, [&](uint32_t index) {
            zcl_program_device *device = &program->devices[index];
            zclp_scoped_lock lock(&device->lock);
            device->build_status = ZCL_BUILD_SUCCESS;
        });
    }
    // Comes before the callback, so the callback finds the devices unmarked and may itself start
    // another build of the program.
    end_build(program, mask);
    // Called on the calling thread before the function returns, and for failed builds as well as
    // successful ones.
    if (notify)
        notify(reinterpret_cast<cl_program>(program), user_data);
    zcl_options_text_release(options);
    return status;
}

// Takes the device lock because store_result may change the type from another thread.
uint32_t binary_type_of(zcl_program *program, uint32_t index)
{
    zcl_program_device *device = &program->devices[index];
    zclp_scoped_lock lock(&device->lock);
    return device->binary_type;
}

// The devices of `mask` on which every input holds a compiled object or a library; 48 when an input of
// another kind shares a device with a linkable one, or when no device can link.
zcl_status linkable_devices(uint32_t mask, uint32_t count, zcl_program *const *inputs, uint32_t *linkable)
{
    *linkable = 0;
    zcl_status status = ZCL_STATUS_OK;
    each_device(mask, [&](uint32_t index) {
        uint32_t usable = 0;
        // Counts the usable inputs instead of stopping at the first unusable one, because none
        // usable and some usable lead to different results below.
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t type = binary_type_of(inputs[i], index);
            if (type == ZCL_BINARY_COMPILED_OBJECT || type == ZCL_BINARY_LIBRARY)
                ++usable;
        }
        // With two inputs on devices 0 and 1, both compiled for device 0 and neither for device 1,
        // the result is 0b01 and device 1 is left out. If just one of them were compiled for
        // device 1, usable would be 1 and the whole link would be refused.
        if (usable == count)
            *linkable |= 1u << index;
        else if (usable != 0)
            status = ZCL_STATUS_INVALID_OPERATION;
    });
    if (status == ZCL_STATUS_OK && *linkable == 0)
        status = ZCL_STATUS_INVALID_OPERATION;
    return status;
}

// The first device of the program whose build succeeded with a handle, or -1.
int built_device(zcl_program *program)
{
    // Goes upward, unlike each_device, so the lowest built device answers the kernel queries for
    // the whole program.
    for (uint32_t index = 0; index < ZCL_MAX_DEVICES; ++index) {
        if (!(program->device_mask & (1u << index)))
            continue;
        zcl_program_device *device = &program->devices[index];
        zclp_scoped_lock lock(&device->lock);
        // Both conditions are needed: a failed build can leave a handle behind, and a loaded
        // binary has a handle before it has been built.
        if (device->build_status == ZCL_BUILD_SUCCESS && device->handle)
            return int(index);
    }
    return -1;
}

// The kernel names of the program as one text: each followed by ';', the last by the terminating NUL.
zcl_status kernel_names_answer(zcl_program *program, uint32_t index, size_t size, void *value, size_t *size_ret,
                               bool count_only)
{
    // The caller must pass a device found by built_device, since the handle is used without a null
    // check. The lock is held until the names are copied, so store_result cannot release the
    // handle while they are being read.
    zcl_program_device *device = &program->devices[index];
    zclp_scoped_lock lock(&device->lock);
    uint32_t count = 0;
    const char *const *names = nullptr;
    zcl_status status = ops_of(index).program_kernel_names(zcl_program_device_state(program, index), device->handle,
                                                           &count, &names);
    if (status != ZCL_STATUS_OK)
        return status;
    zcl_info_answer answer = {};
    if (count_only) {
        zcl_info_answer_size(&answer, count);
        return zcl_info_answer_copy(&answer, size, value, size_ret);
    }
    // Starts at 1 for the terminating NUL, and each name after the first adds one for its
    // separator. "foo" and "ab" need 1 + 3 + (2 + 1) = 7 bytes, the size of "foo;ab" with its NUL.
    // With no kernels the answer is a lone NUL of size 1.
    size_t length = 1;
    for (uint32_t i = 0; i < count; ++i)
        length += strlen(names[i]) + (i ? 1 : 0);
    // Written before the size check, so a caller whose buffer is too small still learns how much
    // is needed.
    if (size_ret)
        *size_ret = length;
    if (!value)
        return ZCL_STATUS_OK;
    if (size < length)
        return ZCL_STATUS_INVALID_VALUE;
    char *out = static_cast<char *>(value);
    for (uint32_t i = 0; i < count; ++i) {
        if (i)
            *out++ = ';';
        size_t n = strlen(names[i]);
        memcpy(out, names[i], n);
        out += n;
    }
    *out = '\0';
    return ZCL_STATUS_OK;
}

// Binary sizes and binaries: one entry per device of the program, in index order.
zcl_status binaries_answer(zcl_program *program, bool sizes, size_t size, void *value, size_t *size_ret)
{
    uint32_t count = device_count(program->device_mask);
    // Both forms need one array element per device. In the binaries form this is the size of the
    // caller's array of pointers, not of the binaries themselves.
    size_t needed = count * (sizes ? sizeof(size_t) : sizeof(unsigned char *));
    if (size_ret)
        *size_ret = needed;
    if (!value)
        return ZCL_STATUS_OK;
    if (size < needed) {
        if (!sizes)
            zcl_context_notify(context_of(program), ZCL_MESSAGE_ERROR,
                               "Too few pointers to return all CL_PROGRAM_BINARIES");
        return ZCL_STATUS_INVALID_VALUE;
    }
    // Counts devices of the program, not device indexes. With device_mask 0b101, device 0 fills
    // entry 0 and device 2 fills entry 1.
    uint32_t entry = 0;
    for (uint32_t index = 0; index < ZCL_MAX_DEVICES; ++index) {
        if (!(program->device_mask & (1u << index)))
            continue;
        zcl_program_device *device = &program->devices[index];
        zclp_scoped_lock lock(&device->lock);
        const uint8_t *data = nullptr;
        size_t length = 0;
        // A device that is not successfully built keeps length 0: the size query reports 0 for it
        // and the binaries query leaves its buffer untouched. Its entry is still consumed, so
        // later devices stay in step.
        if (device->build_status == ZCL_BUILD_SUCCESS && device->handle) {
            zcl_status status = ops_of(index).program_get_binary(zcl_program_device_state(program, index),
                                                                 device->handle, &data, &length);
            // Entries of lower devices have already been written when a later device fails, so the
            // output is only complete when the call returns OK.
            if (status != ZCL_STATUS_OK)
                return status;
        }
        if (sizes) {
            static_cast<size_t *>(value)[entry] = length;
        } else {
            // The caller supplies each buffer, and it must hold the length the size query reports
            // for that entry. A null pointer skips that device.
            unsigned char *out = static_cast<unsigned char **>(value)[entry];
            if (out && length)
                memcpy(out, data, length);
        }
        ++entry;
    }
    return ZCL_STATUS_OK;
}

} // namespace

extern "C" {

// Returns a text with one reference, owned by the caller, or null when it cannot be allocated.
// Null text counts as empty, so readers of options->text need no null check.
zcl_options_text *zcl_options_text_create(cctx_context *ctx, const char *text)
{
    if (!text)
        text = "";
    size_t length = strlen(text);
    zcl_options_text *options = nullptr;
    // The heap takes a 32-bit size, so the length is limited first; otherwise the cast could wrap
    // and give a block smaller than the text copied into it.
    if (length < UINT32_MAX - sizeof(zcl_options_text) - 1 && !zcl_simulated_failure())
        options = static_cast<zcl_options_text *>(cmem_hmem_heap_alloc(
            &zcl_opencl_state(ctx)->heap, uint32_t(sizeof(zcl_options_text) + length + 1)));
    if (!options)
        return nullptr;
    options->destroy = options_destroy;
    options->count = 1;
    options->length = length;
    // The characters start directly behind the structure in the same block.
    options->text = reinterpret_cast<char *>(options + 1);
    memcpy(options->text, text, length + 1);
    return options;
}

// Relaxed order is enough because the caller already holds a reference, so the object cannot
// disappear during the increment.
void zcl_options_text_retain(zcl_options_text *options)
{
    if (options)
        __atomic_add_fetch(&options->count, 1, __ATOMIC_RELAXED);
}

// The acquire-release decrement makes everything other holders did with the text visible to the
// thread that frees it. Null is accepted, which lets store_result and program_destroy release
// empty slots.
void zcl_options_text_release(zcl_options_text *options)
{
    if (options && __atomic_sub_fetch(&options->count, 1, __ATOMIC_ACQ_REL) == 0)
        options->destroy(options);
}

// Gives the state of the device within the program's context, the first argument of the program
// operations. It needs header.owner, so it works only after program_create has set it.
zcl_device_context *zcl_program_device_state(const zcl_program *program, uint32_t device_index)
{
    return zcl_context_device_at(program->header.owner, device_index)->state;
}

// Joins the strings into one NUL-terminated source for all devices of the context. Nothing is
// compiled here; the devices stay unbuilt until a build or compile. Each entry of strings must be
// non-null.
zcl_status zcl_program_create_with_source(zcl_context *context, uint32_t count, const char **strings,
                                          const size_t *lengths, zcl_program **program_out)
{
    *program_out = nullptr;
    // Lengths are summed in 64 bits; a source the host heap cannot hold in one block is out of memory.
    uint64_t total = 0;
    // A null lengths array or a zero length means that the string ends at its NUL.
    for (uint32_t i = 0; i < count; ++i)
        total += lengths && lengths[i] ? uint64_t(lengths[i]) : strlen(strings[i]);
    // Keeps total + 1 within the 32-bit size passed to the heap below.
    if (total >= UINT32_MAX - 64)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    zcl_program *program = nullptr;
    zcl_status status = program_create(context, context->device_mask, false, &program);
    if (status != ZCL_STATUS_OK)
        return status;
    char *source = zcl_simulated_failure() ? nullptr
                                           : static_cast<char *>(cmem_hmem_heap_alloc(
                                                 &zcl_opencl_state(context->cctx)->heap, uint32_t(total + 1)));
    if (!source) {
        zcl_object_drop(&program->header);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Must choose each length by the same rule as the summing loop, because the block was
        // sized from that sum. "ab" with length 0 and "cdef" with length 2 give a total of 4, a
        // block of 5 bytes and the source "abcd".
        size_t n = lengths && lengths[i] ? lengths[i] : strlen(strings[i]);
        memcpy(source + at, strings[i], n);
        at += n;
    }
    source[at] = '\0';
    // From here the program owns the block and program_destroy frees it.
    program->source = source;
    program->source_length = at;
    *program_out = program;
    return ZCL_STATUS_OK;
}

zcl_status zcl_program_create_with_binary(zcl_context *context, uint32_t count, const uint32_t *device_indexes,
                                          const size_t *lengths, const unsigned char **binaries,
                                          zcl_status *binary_status, zcl_program **program_out)
{
    *program_out = nullptr;
    zcl_program *program = nullptr;
    // Starts with an empty device mask; only devices whose binary loads are added, when the loop
    // is done.
    zcl_status status = program_create(context, 0, false, &program);
    if (status != ZCL_STATUS_OK) {
        for (uint32_t i = 0; binary_status && i < count; ++i)
            binary_status[i] = status;
        return status;
    }
    // Devices loaded so far. A bit is set only after a successful load, so an entry that failed
    // does not turn a later entry for the same device into a duplicate.
    uint32_t seen = 0;
    for (uint32_t i = 0; i < count; ++i) {
        zcl_status entry = ZCL_STATUS_OK;
        uint32_t index = device_indexes[i];
        // Records the failure but goes on, so binary_status gets an answer for the remaining
        // entries too.
        if (!binaries[i] || !lengths[i]) {
            entry = ZCL_STATUS_INVALID_VALUE;
            status = ZCL_STATUS_INVALID_VALUE;
        } else if (seen & (1u << index)) {
            // A duplicate marks its own entry invalid without failing the call. Device indexes 1,
            // 1, 0 with loadable binaries give OK, INVALID_VALUE, OK, and a program on mask 0b11.
            zcl_context_notify(context, ZCL_MESSAGE_WARNING, "Duplicate entries in device list");
            entry = ZCL_STATUS_INVALID_VALUE;
        } else {
            zcl_program_device *device = &program->devices[index];
            uint32_t kind = ZCL_BINARY_NONE;
            // Writes straight into the slot without the device lock, since no other thread can
            // reach the program before it is handed out.
            entry = ops_of(index).program_load_binary(zcl_program_device_state(program, index), binaries[i],
                                                      lengths[i], &device->handle, &kind);
            if (entry == ZCL_STATUS_OK) {
                seen |= 1u << index;
                // The build status stays "none" on purpose of the later build call, but the type
                // is already known, so a loaded object or library can be used as a link input at
                // once.
                device->binary_type = kind;
            } else if (entry == ZCL_STATUS_INVALID_BINARY) {
                status = ZCL_STATUS_INVALID_BINARY;
            } else {
                // Any other failure stops the creation: this entry and every later one are invalid.
                status = entry;
                for (uint32_t j = i; binary_status && j < count; ++j)
                    binary_status[j] = j == i ? entry : ZCL_STATUS_INVALID_VALUE;
                break;
            }
        }
        if (binary_status)
            binary_status[i] = entry;
    }
    program->device_mask = seen;
    if (status != ZCL_STATUS_OK) {
        // Dropping the program also releases the handles of the entries that did load.
        zcl_object_drop(&program->header);
        return status;
    }
    *program_out = program;
    return ZCL_STATUS_OK;
}

zcl_status zcl_program_create_builtin(zcl_context *context, zcl_program **program_out)
{
    *program_out = nullptr;
    zcl_program *program = nullptr;
    zcl_status status = program_create(context, context->device_mask, true, &program);
    if (status != ZCL_STATUS_OK)
        return status;
    // each_device cannot be stopped early, so after the first failure the remaining visits return
    // at once and that status is kept.
    each_device(program->device_mask, [&](uint32_t index) {
        if (status != ZCL_STATUS_OK)
            return;
        zcl_program_device *device = &program->devices[index];
        status = ops_of(index).program_create_builtin(zcl_program_device_state(program, index), kBuiltinKernelNames,
                                                      &device->handle);
        if (status == ZCL_STATUS_OK) {
            // The built-in kernels are usable straight away; no build call follows for this
            // program.
            device->build_status = ZCL_BUILD_SUCCESS;
            device->binary_type = ZCL_BINARY_EXECUTABLE;
        }
    });
    if (status != ZCL_STATUS_OK) {
        zcl_object_drop(&program->header);
        return status;
    }
    *program_out = program;
    return ZCL_STATUS_OK;
}

zcl_status zcl_program_build(zcl_program *program, uint32_t device_mask, const char *options,
                             zcl_program_notify_fn notify, void *user_data)
{
    return build_or_compile(program, device_mask, options, build_step{0, nullptr, nullptr, false}, notify,
                            user_data);
}

zcl_status zcl_program_compile(zcl_program *program, uint32_t device_mask, const char *options,
                               uint32_t header_count, zcl_program *const *headers, const char *const *header_names,
                               zcl_program_notify_fn notify, void *user_data)
{
    const char **sources = nullptr;
    cmem_hmem_heap *heap = &zcl_opencl_state(context_of(program)->cctx)->heap;
    if (header_count) {
        sources = zcl_simulated_failure() ? nullptr
                                          : static_cast<const char **>(cmem_hmem_heap_alloc(
                                                heap, uint32_t(sizeof(const char *) * header_count)));
        if (!sources)
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
        // The array borrows the source pointers of the header programs, so those programs must
        // stay alive until the call returns. Only the array itself is freed afterwards.
        for (uint32_t i = 0; i < header_count; ++i)
            sources[i] = headers[i]->source;
    }
    zcl_status status = build_or_compile(program, device_mask, options,
                                         build_step{header_count, sources, header_names, true}, notify, user_data);
    cmem_hmem_heap_free(sources);
    return status;
}

// Links the inputs into a new program. The inputs are marked as building for the duration, which
// keeps their handles in place while the linker reads them, and the marks are removed on each path
// after marking.
zcl_status zcl_program_link(zcl_context *context, uint32_t device_mask, const char *options_text, uint32_t count,
                            zcl_program *const *given_inputs, zcl_program_notify_fn notify, void *user_data,
                            zcl_program **program_out)
{
    *program_out = nullptr;
    cmem_hmem_heap *heap = &zcl_opencl_state(context->cctx)->heap;
    zcl_options_text *options = zcl_options_text_create(context->cctx, options_text);
    auto *inputs = zcl_simulated_failure()
                       ? nullptr
                       : static_cast<zcl_program **>(cmem_hmem_heap_alloc(heap, uint32_t(sizeof(zcl_program *) * count)));
    auto *handles = zcl_simulated_failure() ? nullptr
                                            : static_cast<zcl_program_handle **>(cmem_hmem_heap_alloc(
                                                  heap, uint32_t(sizeof(zcl_program_handle *) * count)));
    // Common exit for the temporaries. The linked program keeps its own references on the options,
    // taken in store_result, so releasing this one does not take the text from it.
    auto done = [&](zcl_status status) {
        zcl_options_text_release(options);
        cmem_hmem_heap_free(inputs);
        cmem_hmem_heap_free(handles);
        return status;
    };
    if (!options || !inputs || !handles)
        return done(ZCL_STATUS_OUT_OF_HOST_MEMORY);
    // Each input once, in the order of its first occurrence.
    uint32_t unique = 0;
    // Repeats must go because begin_build refuses a program that is already marked: with A, B, A
    // the second A would collide with the first. Here the linker gets A, B and unique is 2.
    for (uint32_t i = 0; i < count; ++i) {
        bool repeated = false;
        for (uint32_t j = 0; j < unique && !repeated; ++j)
            repeated = inputs[j] == given_inputs[i];
        if (!repeated)
            inputs[unique++] = given_inputs[i];
    }
    uint32_t marked = 0;
    zcl_status status = ZCL_STATUS_OK;
    // The break leaves before the increment, so marked counts only inputs that were really marked.
    // If the second of three is refused, marked is 1 and unmark touches the first alone.
    for (; marked < unique && status == ZCL_STATUS_OK; ++marked) {
        status = begin_build(inputs[marked], device_mask);
        if (status != ZCL_STATUS_OK)
            break;
    }
    auto unmark = [&] {
        for (uint32_t i = 0; i < marked; ++i)
            end_build(inputs[i], device_mask);
    };
    uint32_t linkable = 0;
    if (status == ZCL_STATUS_OK)
        status = linkable_devices(device_mask, unique, inputs, &linkable);
    zcl_program *program = nullptr;
    if (status == ZCL_STATUS_OK)
        status = program_create(context, linkable, false, &program);
    // Covers a refused input, no linkable device and a failed creation alike; no program exists in
    // any of these cases, so only the marks and temporaries are undone.
    if (status != ZCL_STATUS_OK) {
        unmark();
        return done(status);
    }
    bool out_of_memory = false;
    zcl_status link_status = ZCL_STATUS_OK;
    each_device(linkable, [&](uint32_t index) {
        set_in_progress(program, index);
        // The array is refilled for each device, as every device has its own handle for an input.
        // The handles are borrowed and stay valid after the lock is released because the building
        // mark keeps other builds from replacing them.
        for (uint32_t i = 0; i < unique; ++i) {
            zcl_program_device *device = &inputs[i]->devices[index];
            zclp_scoped_lock lock(&device->lock);
            handles[i] = device->handle;
        }
        zcl_program_handle *handle = nullptr;
        const char *log = nullptr;
        // Filled in by the linker, unlike build and compile, where the type of a success is fixed
        // by the call. store_result ignores it when the link failed.
        uint32_t binary_type = ZCL_BINARY_NONE;
        zcl_status device_status = ops_of(index).program_link(zcl_program_device_state(program, index),
                                                              options->text, unique, handles, &handle, &log,
                                                              &binary_type);
        store_result(program, index, device_status, binary_type, handle, log, options);
        merge_status(link_status, out_of_memory, device_status);
    });
    if (link_status == ZCL_STATUS_OK && out_of_memory)
        link_status = ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // Comes before the callback, so the inputs can be built again from within it.
    unmark();
    if (notify)
        notify(reinterpret_cast<cl_program>(program), user_data);
    // A link that failed in the linker hands out the program, so its log can be read; every other failure
    // (options, memory) hands out nothing.
    if (link_status != ZCL_STATUS_OK && link_status != ZCL_STATUS_LINK_PROGRAM_FAILURE) {
        zcl_object_drop(&program->header);
        program = nullptr;
    }
    *program_out = program;
    return done(link_status);
}

zcl_status zcl_program_get_info(zcl_program *program, uint32_t index, size_t size, void *value, size_t *size_ret)
{
    zcl_info_answer answer = {};
    switch (index) {
    case 0:
        zcl_info_answer_u32(&answer, cutils_refcount_get(&program->header.refcount));
        break;
    case 1:
        zcl_info_answer_pointer(&answer, context_of(program));
        break;
    case 2:
        zcl_info_answer_u32(&answer, device_count(program->device_mask));
        break;
    case 3:
        if (program->device_mask)
            zcl_info_answer_pointer(&answer, zcl_device_at(uint32_t(__builtin_ctz(program->device_mask))));
        break;
    case 4:
        zcl_info_answer_string(&answer, program->source ? program->source : "");
        break;
    case 5:
    case 6:
        // The binary and kernel queries write to the caller's buffer themselves and return here,
        // bypassing the common copy at the end.
        return binaries_answer(program, index == 5, size, value, size_ret);
    case 7:
    case 8: {
        int device = built_device(program);
        // Kernel names come from a built handle, so the query fails until at least one device has
        // been built successfully.
        if (device < 0)
            return ZCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
        return kernel_names_answer(program, uint32_t(device), size, value, size_ret, index == 7);
    }
    default:
        break;
    }
    return zcl_info_answer_copy(&answer, size, value, size_ret);
}

zcl_status zcl_program_get_build_info(zcl_program *program, uint32_t device_index, uint32_t index, size_t size,
                                      void *value, size_t *size_ret)
{
    zcl_program_device *device = &program->devices[device_index];
    // Held until the answer has been copied: the options and log answers point at text that a
    // concurrent store_result could release.
    zclp_scoped_lock lock(&device->lock);
    zcl_info_answer answer = {};
    switch (index) {
    case 0:
        // The stored status is the positive counterpart of OpenCL's zero or negative values. A
        // stored 2 is answered as 0xFFFFFFFE, which the caller reads as the signed value -2.
        zcl_info_answer_u32(&answer, uint32_t(-int32_t(device->build_status)));
        break;
    case 1:
        zcl_info_answer_string(&answer, device->options ? device->options->text : "");
        break;
    case 2:
        zcl_info_answer_string(&answer, device->log ? device->log : "");
        break;
    case 3: {
        static const cl_program_binary_type kTypes[] = {CL_PROGRAM_BINARY_TYPE_NONE,
                                                        CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT,
                                                        CL_PROGRAM_BINARY_TYPE_LIBRARY,
                                                        CL_PROGRAM_BINARY_TYPE_EXECUTABLE};
        // The table is indexed by the stored type, so its order must follow the ZCL_BINARY values;
        // a value outside the table is answered as "none".
        zcl_info_answer_u32(&answer, device->binary_type < 4 ? kTypes[device->binary_type] : kTypes[0]);
        break;
    }
    case 4:
        zcl_info_answer_size(&answer, device->handle ? ops_of(device_index).program_scope_size(
                                                           zcl_program_device_state(program, device_index),
                                                           device->handle)
                                                     : 0);
        break;
    default:
        break;
    }
    return zcl_info_answer_copy(&answer, size, value, size_ret);
}

} // extern "C"

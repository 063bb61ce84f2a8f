// The device operations of programs: one compiler object per program and device, made and driven through the
// compiler interface. Every compiler call goes through the table of zcl_compiler_calls, which tests replace to
// run out of memory, fail on demand or hold a build.
#include <atomic>
#include <cstring>

#include "cctx_context.h"
#include "zcl_device_context.h"
#include "zcl_mem.h"
#include "zcl_opencl_context.h"
#include "zcl_program.h"
#include "zcl_runtime.h"

// Turns source text, binaries, linked inputs or built-in kernel names into program handles, and
// answers queries on them. An operation that makes a program first gets an empty handle with its
// own compiler object, then passes that object to one entry of the current call table. Build,
// compile and link share one ending that can hand out a handle even on failure; loading a binary
// and creating built-in kernels hand one out only on success. Release undoes all of it. The table
// below is filled by position, so its entries must keep the field order of zcl_compiler_calls.
extern "C" const zcl_compiler_calls zcl_compiler_interface_calls = {
    clcc_compiler_create,
    clcc_compiler_destroy,
    clcc_build,
    clcc_compile,
    clcc_link,
    clcc_load_binary,
    clcc_create_builtin_kernels,
    clcc_get_binary,
    clcc_get_kernel,
    clcc_get_kernel_names,
    clcc_get_program_scope_size,
    clcc_get_build_log,
    clcc_kernel_get_arg_info,
    clcc_compiler_query,
    clcc_kernel_get_binary,
    clcc_kernel_get_attributes,
    clcc_get_image_arg_usage,
    clcc_kernel_get_info,
    clcc_kernel_select_variant,
};

namespace
{

// Shared by all threads. Handles do not record which table made them, so a handle that outlives a
// swap is driven and destroyed through the new table.
std::atomic<const zcl_compiler_calls *> current_calls{&zcl_compiler_interface_calls};

// OpenCL C, 32-bit pointers, the build's own core.
constexpr uint32_t kLanguageOpenCLC = 1;
constexpr uint32_t kPointerWidth = 32;
constexpr uint32_t kBuildCore = 0;

// The heap belongs to the OpenCL state of the common context, not to the device context passed in.
// Handles and the link's scratch array both come from it.
cmem_hmem_heap *host_heap(zcl_device_context *state)
{
    return &zcl_opencl_state(state->cctx)->heap;
}

// A new handle with a fresh compiler object; 2 when either cannot be had.
zcl_status handle_create(zcl_device_context *state, zcl_program_handle **handle_out)
{
    // A simulated failure skips the allocator and takes the same path as a real lack of memory.
    auto *handle = zcl_simulated_failure()
                       ? nullptr
                       : static_cast<zcl_program_handle *>(cmem_hmem_heap_alloc(host_heap(state), sizeof(zcl_program_handle)));
    if (!handle)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // Both pointers are cleared because release tests each of them before letting go of what it
    // points to.
    handle->compiler = nullptr;
    handle->scope_buffer = nullptr;
    clcc_context compiler_context = zcl_opencl_state(state->cctx)->compiler;
    if (zcl_compiler_calls_get()->compiler_create(kLanguageOpenCLC, kPointerWidth, kBuildCore, compiler_context,
                                                  &handle->compiler) != 0) {
        // Only the block is freed here, without a call to compiler_destroy. Any nonzero result of
        // compiler_create becomes out of memory, whatever its value.
        cmem_hmem_heap_free(handle);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    *handle_out = handle;
    return ZCL_STATUS_OK;
}

// The end of a build, compile or link: out of memory destroys the handle and returns nothing; any other
// status hands out the handle with the compiler's log, so a failed build keeps its log readable.
zcl_status build_result(zcl_device_context *state, int status, zcl_program_handle *handle,
                        zcl_program_handle **handle_out, const char **log)
{
    // In this case neither log nor handle_out is written. After any other status, failures
    // included, the caller holds a handle it has to release.
    if (status == ZCL_STATUS_OUT_OF_HOST_MEMORY) {
        zcl_device_program_release(state, handle);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    *log = zcl_compiler_calls_get()->get_build_log(handle->compiler);
    *handle_out = handle;
    // The compiler's number is passed on unchanged, so its codes have to agree with the zcl_status
    // values.
    return static_cast<zcl_status>(status);
}

} // namespace

extern "C" {

const zcl_compiler_calls *zcl_compiler_calls_get(void)
{
    // The acquire pairs with the release half of the exchange below: a thread that sees a new
    // table also sees what was written into it before it was set.
    return current_calls.load(std::memory_order_acquire);
}

// Returns the table it replaces, so a caller can put it back later; null selects the built-in
// table.
const zcl_compiler_calls *zcl_compiler_calls_set(const zcl_compiler_calls *calls)
{
    return current_calls.exchange(calls ? calls : &zcl_compiler_interface_calls, std::memory_order_acq_rel);
}

// The length is not passed on: the compiler gets only the pointer and must find the end of the
// text itself.
zcl_status zcl_device_program_build(zcl_device_context *state, const char *source, size_t /*length*/,
                                    const char *options, zcl_program_handle **handle_out, const char **log)
{
    zcl_program_handle *handle = nullptr;
    if (zcl_status status = handle_create(state, &handle))
        return status;
    int status = zcl_compiler_calls_get()->build(handle->compiler, source, options);
    return build_result(state, status, handle, handle_out, log);
}

zcl_status zcl_device_program_compile(zcl_device_context *state, const char *source, size_t /*length*/,
                                      const char *options, uint32_t header_count, const char *const *header_sources,
                                      const char *const *header_names, zcl_program_handle **handle_out,
                                      const char **log)
{
    zcl_program_handle *handle = nullptr;
    if (zcl_status status = handle_create(state, &handle))
        return status;
    int status = zcl_compiler_calls_get()->compile(handle->compiler, source, options, header_count, header_sources,
                                                   header_names);
    return build_result(state, status, handle, handle_out, log);
}

zcl_status zcl_device_program_link(zcl_device_context *state, const char *options, uint32_t count,
                                   zcl_program_handle *const *inputs, zcl_program_handle **handle_out,
                                   const char **log, uint32_t *binary_type)
{
    // With no inputs, room for one entry is still requested, so the size is never zero and null
    // can only mean failure.
    auto *compilers = zcl_simulated_failure() ? nullptr
                                              : static_cast<clcc_compiler *>(cmem_hmem_heap_alloc(
                                                    host_heap(state), uint32_t(sizeof(clcc_compiler) * (count ? count : 1))));
    if (!compilers)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    zcl_program_handle *handle = nullptr;
    if (zcl_status status = handle_create(state, &handle)) {
        cmem_hmem_heap_free(compilers);
        return status;
    }
    // The inputs' compiler objects are only borrowed for the link; the input handles stay with
    // their owners.
    for (uint32_t i = 0; i < count; ++i)
        compilers[i] = inputs[i]->compiler;
    uint32_t kind = CLCC_PROGRAM_NONE;
    int status = zcl_compiler_calls_get()->link(handle->compiler, options, count, compilers, &kind);
    // Freed before the result is looked at, so success and failure need no separate cleanup.
    cmem_hmem_heap_free(compilers);
    zcl_status result = build_result(state, status, handle, handle_out, log);
    // A failed link may still return a handle and a log, but it leaves binary_type untouched.
    if (result == ZCL_STATUS_OK)
        *binary_type = kind;
    return result;
}

// Passes on the compiler's own pointer without copying the bytes. Both outputs are written only on
// success.
zcl_status zcl_device_program_get_binary(zcl_device_context *, zcl_program_handle *handle, const uint8_t **data,
                                         size_t *size)
{
    clcc_program_binary binary = {};
    int status = zcl_compiler_calls_get()->get_binary(handle->compiler, &binary);
    if (status != 0)
        return static_cast<zcl_status>(status);
    *data = binary.data;
    *size = binary.size;
    return ZCL_STATUS_OK;
}

// The length is checked before a handle exists, so that refusal has nothing to undo, and the later
// cast to 32 bits loses nothing: 4294967295 still passes, 4294967296 does not.
zcl_status zcl_device_program_load_binary(zcl_device_context *state, const uint8_t *bytes, size_t length,
                                          zcl_program_handle **handle_out, uint32_t *binary_type)
{
    // The compiler reads containers of at most 4 GiB; a longer one is no container of ours.
    if (length > UINT32_MAX)
        return ZCL_STATUS_INVALID_BINARY;
    zcl_program_handle *handle = nullptr;
    if (zcl_status status = handle_create(state, &handle))
        return status;
    uint32_t kind = CLCC_PROGRAM_NONE;
    int status = zcl_compiler_calls_get()->load_binary(handle->compiler, bytes, uint32_t(length), &kind);
    if (status != 0) {
        // No log is returned here, so a failed handle has no use and is released whatever the
        // status, unlike after a build.
        zcl_device_program_release(state, handle);
        return static_cast<zcl_status>(status);
    }
    *handle_out = handle;
    *binary_type = kind;
    return ZCL_STATUS_OK;
}

zcl_status zcl_device_program_create_builtin(zcl_device_context *state, const char *names,
                                             zcl_program_handle **handle_out)
{
    zcl_program_handle *handle = nullptr;
    if (zcl_status status = handle_create(state, &handle))
        return status;
    int status = zcl_compiler_calls_get()->create_builtin_kernels(handle->compiler, names);
    if (status != 0) {
        zcl_device_program_release(state, handle);
        return static_cast<zcl_status>(status);
    }
    *handle_out = handle;
    return ZCL_STATUS_OK;
}

// Accepts null, and also a handle with no scope buffer or no compiler. The block goes last because
// both pointers are read from it. The scope buffer loses only this handle's reference.
void zcl_device_program_release(zcl_device_context *, zcl_program_handle *handle)
{
    if (!handle)
        return;
    if (handle->scope_buffer)
        zcl_object_drop(&handle->scope_buffer->header);
    if (handle->compiler)
        zcl_compiler_calls_get()->compiler_destroy(handle->compiler);
    cmem_hmem_heap_free(handle);
}

// A failed query also gives 0, so callers cannot tell it from a size of zero.
uint32_t zcl_device_program_scope_size(zcl_device_context *, zcl_program_handle *handle)
{
    uint32_t size = 0;
    if (zcl_compiler_calls_get()->get_program_scope_size(handle->compiler, &size) != 0)
        return 0;
    return size;
}

// The name array is the compiler's, handed on without a copy; on failure count and names keep
// their old values.
zcl_status zcl_device_program_kernel_names(zcl_device_context *, zcl_program_handle *handle, uint32_t *count,
                                           const char *const **names)
{
    clcc_kernel_names list = {};
    int status = zcl_compiler_calls_get()->get_kernel_names(handle->compiler, &list);
    if (status != 0)
        return static_cast<zcl_status>(status);
    *count = list.count;
    *names = list.names;
    return ZCL_STATUS_OK;
}

} // extern "C"

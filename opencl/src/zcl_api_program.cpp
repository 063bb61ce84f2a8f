// Entry points of programs, kernels and launches: handle and argument checks in their order, then the program
// and kernel runtime, and the launch runtime.
#include <stdlib.h>

#include "zcl_enqueue_kernel.h"
#include "zcl_mem.h"
#include "zcl_kernel.h"
#include "zcl_program.h"
#include "zclp_api.h"

namespace
{

// Takes an untyped pointer, so a handle can be tested before anything treats it as a zcl_program.
// The entry points below call this first, because their next checks already read fields such as
// device_mask or source through the handle.
bool live_program(const void *handle)
{
    return zclp_live(handle, ZCL_OBJECT_PROGRAM);
}

// The same test for kernels; it has to pass before arg_count or program is read through the
// handle.
bool live_kernel(const void *handle)
{
    return zclp_live(handle, ZCL_OBJECT_KERNEL);
}

// A plain cast that checks nothing. Call it once live_program has accepted the handle, since the
// callers dereference the result at once.
zcl_program *as_program(cl_program program)
{
    return reinterpret_cast<zcl_program *>(program);
}

zcl_kernel *as_kernel(cl_kernel kernel)
{
    return reinterpret_cast<zcl_kernel *>(kernel);
}

zcl_command_queue *as_queue(cl_command_queue queue)
{
    return reinterpret_cast<zcl_command_queue *>(queue);
}

// A device list: the count and the list come together, and every entry is a device handle inside `allowed`.
// A NULL list means every device of `allowed`; the mask of the devices named goes to mask_out.
cl_int check_device_list(cl_uint num_devices, const cl_device_id *device_list, uint32_t allowed, uint32_t *mask_out)
{
    // The two sides must agree: a count of 2 with a NULL list fails, and so does a count of 0 with
    // a list. A count of 0 with NULL passes and selects the default below.
    if ((num_devices == 0) != (device_list == nullptr))
        return CL_INVALID_VALUE;
    // With a list the mask starts empty and gathers bits in the loop; without one it starts as all
    // of `allowed` and the loop runs zero times.
    uint32_t mask = device_list ? 0 : allowed;
    for (cl_uint i = 0; i < num_devices; ++i) {
        // The handle is checked before the cast on the next step reads its index, so a bad entry
        // is never dereferenced as a device.
        if (!zclp_is_device(device_list[i]))
            return CL_INVALID_DEVICE;
        // Each device owns the bit at its index: index 0 gives 0x1, index 2 gives 0x4. The index
        // has to stay below 32, the width of the mask.
        uint32_t bit = 1u << reinterpret_cast<const zcl_device *>(device_list[i])->index;
        if (!(allowed & bit))
            return CL_INVALID_DEVICE;
        // Naming a device twice is accepted and sets the same bit again, so the mask counts it
        // once. With `allowed` 0x3 and a list naming index 1 twice, the result is 0x2.
        mask |= bit;
    }
    // mask_out is optional, for callers that want the check alone, and it is written only on
    // success. An error return leaves the caller's value as it was.
    if (mask_out)
        *mask_out = mask;
    return CL_SUCCESS;
}

// Programs that a compile or link takes in: each a live program of `context`.
cl_int check_programs(cl_uint count, const cl_program *programs, zcl_context *context)
{
    // Stops at the first bad entry, and tests liveness before the context is fetched through the
    // handle. A count of 0 succeeds without touching the array, so a caller that needs at least
    // one program must check that itself.
    for (cl_uint i = 0; i < count; ++i) {
        if (!live_program(programs[i]))
            return CL_INVALID_PROGRAM;
        if (zcl_object_context(programs[i]) != context)
            return CL_INVALID_CONTEXT;
    }
    return CL_SUCCESS;
}

// user_data is only meaningful with a notification function.
bool callback_ok(const void *pfn_notify, const void *user_data)
{
    // Refuses just one of the four combinations: user_data without a function. A function with
    // NULL user_data is fine.
    return pfn_notify || !user_data;
}

// Runs the checks of clLinkProgram in one place, so that the entry point has a single failure
// exit. The order decides which error a call with several faults reports, and on success `mask`
// holds the devices to link for.
cl_int link_checks(cl_context context, cl_uint num_devices, const cl_device_id *device_list,
                   cl_uint num_input_programs, const cl_program *input_programs, const void *pfn_notify,
                   const void *user_data, uint32_t *mask)
{
    // Has to come first: the device mask and the programs' contexts below are compared against
    // fields of this context.
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return CL_INVALID_CONTEXT;
    auto *ctx = reinterpret_cast<zcl_context *>(context);
    // A list is judged against the devices of the context, as there is no program yet whose mask
    // could narrow it. NULL with a count of 0 links for all of them.
    if (cl_int error = check_device_list(num_devices, device_list, ctx->device_mask, mask))
        return error;
    // check_programs would pass an empty list, so the need for at least one input is enforced
    // here, along with a non-NULL array.
    if (num_input_programs == 0 || !input_programs)
        return CL_INVALID_VALUE;
    if (cl_int error = check_programs(num_input_programs, input_programs, ctx))
        return error;
    if (!callback_ok(pfn_notify, user_data))
        return CL_INVALID_VALUE;
    return CL_SUCCESS;
}

// The answer of a query whose name lies in [first, last]; other names are CL_INVALID_VALUE.
bool in_range(cl_uint name, cl_uint first, cl_uint last)
{
    // Both ends count as inside. Callers pass the first and last name of a consecutive block, then
    // subtract the first to get a zero-based index; having passed here, that unsigned subtraction
    // cannot wrap.
    return name >= first && name <= last;
}

} // namespace

extern "C" {

// ---- Programs -------------------------------------------------------------------------------------------

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithSource(cl_context context, cl_uint count, const char **strings,
                                                              const size_t *lengths, cl_int *errcode_ret)
{
    // The liveness test precedes the cast to zcl_context below. zclp_fail takes the error pointer
    // and the code, and its result is returned as the handle.
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return zclp_fail<cl_program>(errcode_ret, CL_INVALID_CONTEXT);
    if (count == 0 || !strings)
        return zclp_fail<cl_program>(errcode_ret, CL_INVALID_VALUE);
    // One NULL string refuses the whole call before the runtime sees any of them. `lengths` is not
    // looked at here and goes on as given, NULL included.
    for (cl_uint i = 0; i < count; ++i)
        if (!strings[i])
            return zclp_fail<cl_program>(errcode_ret, CL_INVALID_VALUE);
    // Starts as NULL, so when the runtime fails without storing a program the caller gets a NULL
    // handle next to the error code.
    zcl_program *program = nullptr;
    zcl_status status = zcl_program_create_with_source(reinterpret_cast<zcl_context *>(context), count, strings,
                                                       lengths, &program);
    zclp_set_error(errcode_ret, zcl_status_to_cl_error(status));
    return reinterpret_cast<cl_program>(program);
}

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithBinary(cl_context context, cl_uint num_devices,
                                                              const cl_device_id *device_list, const size_t *lengths,
                                                              const unsigned char **binaries, cl_int *binary_status,
                                                              cl_int *errcode_ret)
{
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT))
        return zclp_fail<cl_program>(errcode_ret, CL_INVALID_CONTEXT);
    // check_device_list reads a count of 0 with a NULL list as "all devices", which makes no sense
    // here because each binary belongs to a named device. That case is therefore refused first.
    if (num_devices == 0 || !device_list)
        return zclp_fail<cl_program>(errcode_ret, CL_INVALID_VALUE);
    auto *ctx = reinterpret_cast<zcl_context *>(context);
    // No mask is wanted: the runtime receives the device indexes in list order, so that entry i
    // matches lengths[i] and binaries[i].
    if (cl_int error = check_device_list(num_devices, device_list, ctx->device_mask, nullptr))
        return zclp_fail<cl_program>(errcode_ret, error);
    if (!lengths || !binaries)
        return zclp_fail<cl_program>(errcode_ret, CL_INVALID_VALUE);
    // Lists of up to 8 devices use the two stack arrays and need no allocation; a list of 9 goes
    // to the heap.
    constexpr cl_uint kOnStack = 8;
    uint32_t indexes_on_stack[kOnStack];
    zcl_status statuses_on_stack[kOnStack];
    uint32_t *indexes = indexes_on_stack;
    zcl_status *statuses = statuses_on_stack;
    // Both pointers are replaced before either is tested. On failure the frees therefore see a
    // heap block or NULL, never a stack array, and free(NULL) does nothing.
    if (num_devices > kOnStack) {
        indexes = static_cast<uint32_t *>(calloc(num_devices, sizeof *indexes));
        statuses = static_cast<zcl_status *>(calloc(num_devices, sizeof *statuses));
        if (!indexes || !statuses) {
            free(indexes);
            free(statuses);
            return zclp_fail<cl_program>(errcode_ret, CL_OUT_OF_HOST_MEMORY);
        }
    }
    // The handles were accepted by check_device_list, so reading the index is valid. Statuses are
    // preset to OK so that each entry has a defined value when it is copied out, even if the
    // runtime stops before reaching it.
    for (cl_uint i = 0; i < num_devices; ++i) {
        indexes[i] = reinterpret_cast<const zcl_device *>(device_list[i])->index;
        statuses[i] = ZCL_STATUS_OK;
    }
    zcl_program *program = nullptr;
    zcl_status status =
        zcl_program_create_with_binary(ctx, num_devices, indexes, lengths, binaries, statuses, &program);
    // Runs whether or not creation succeeded, so the caller can see which device's binary was
    // refused. With a NULL binary_status the loop ends at once. The earlier returns leave the
    // caller's array untouched.
    for (cl_uint i = 0; binary_status && i < num_devices; ++i)
        binary_status[i] = zcl_status_to_cl_error(statuses[i]);
    // The pointer comparison tells heap from stack. Testing one array is enough because both are
    // switched together. This must follow the copy above, which still reads the statuses.
    if (indexes != indexes_on_stack) {
        free(indexes);
        free(statuses);
    }
    zclp_set_error(errcode_ret, zcl_status_to_cl_error(status));
    return reinterpret_cast<cl_program>(program);
}

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithBuiltInKernels(cl_context context, cl_uint num_devices,
                                                                      const cl_device_id *device_list,
                                                                      const char *kernel_names, cl_int *errcode_ret)
{
    // No built-in kernels are offered: every call that passes the checks asks for a kernel that does not
    // exist. Every context holds the one device, so a device handle is always one of the context's.
    cl_int error = CL_INVALID_VALUE;
    // The starting value is what a call with nothing wrong in its handles ends up with; a dead
    // context or a bad device replaces it with a more exact code. No path leaves with CL_SUCCESS.
    if (!zclp_live(context, ZCL_OBJECT_CONTEXT)) {
        error = CL_INVALID_CONTEXT;
    } else if (device_list && num_devices) {
        for (cl_uint i = 0; i < num_devices; ++i)
            if (!zclp_is_device(device_list[i]))
                error = CL_INVALID_DEVICE;
    }
    return zclp_fail<cl_program>(errcode_ret, error);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainProgram(cl_program program)
{
    // The handle is tested before the count is touched, so a dead one is answered with
    // CL_INVALID_PROGRAM and zcl_program_retain is not reached.
    if (!live_program(program))
        return CL_INVALID_PROGRAM;
    return zcl_status_to_cl_error(zcl_program_retain(reinterpret_cast<zcl_program *>(program)));
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseProgram(cl_program program)
{
    // Tested before the release for the same reason as in clRetainProgram: the runtime call works
    // on the object behind the handle.
    if (!live_program(program))
        return CL_INVALID_PROGRAM;
    return zcl_status_to_cl_error(zcl_program_release(reinterpret_cast<zcl_program *>(program)));
}

CL_API_ENTRY cl_int CL_API_CALL clBuildProgram(cl_program program, cl_uint num_devices, const cl_device_id *device_list,
                                               const char *options, void(CL_CALLBACK *pfn_notify)(cl_program, void *),
                                               void *user_data)
{
    if (!live_program(program))
        return CL_INVALID_PROGRAM;
    uint32_t mask = 0;
    // The allowed set is the program's own device mask, not the context's, so a device of the
    // context that the program was not created for is refused. With no list the build covers each
    // device of the program.
    if (cl_int error = check_device_list(num_devices, device_list, as_program(program)->device_mask, &mask))
        return error;
    // The function pointer is cast to const void * just to be compared with NULL; the typed
    // pointer is what goes on to the runtime.
    if (!callback_ok(reinterpret_cast<const void *>(pfn_notify), user_data))
        return CL_INVALID_VALUE;
    // `options` passes through unchecked, NULL included. The result returned here is that of
    // zcl_program_build, converted to an OpenCL error.
    return zcl_status_to_cl_error(zcl_program_build(as_program(program), mask, options, pfn_notify, user_data));
}

CL_API_ENTRY cl_int CL_API_CALL clCompileProgram(cl_program program, cl_uint num_devices,
                                                 const cl_device_id *device_list, const char *options,
                                                 cl_uint num_input_headers, const cl_program *input_headers,
                                                 const char **header_include_names,
                                                 void(CL_CALLBACK *pfn_notify)(cl_program, void *), void *user_data)
{
    if (!live_program(program))
        return CL_INVALID_PROGRAM;
    uint32_t mask = 0;
    // As in clBuildProgram, the program's mask is the limit. `mask` is filled here for the compile
    // call at the end.
    if (cl_int error = check_device_list(num_devices, device_list, as_program(program)->device_mask, &mask))
        return error;
    // Headers come as a count and two parallel arrays. A count above 0 needs both arrays, and a
    // count of 0 allows neither: one stray pointer is CL_INVALID_VALUE.
    if (num_input_headers != 0) {
        if (!input_headers || !header_include_names)
            return CL_INVALID_VALUE;
        // Header programs must be live before their source is read in the loop below, and must
        // belong to the context of the program being compiled.
        if (cl_int error = check_programs(num_input_headers, input_headers, zcl_object_context(program)))
            return error;
        // Each header needs source text and an include name. A missing name wins: an entry lacking
        // both gives CL_INVALID_VALUE, while a named header without source, such as one made from
        // a binary, gives CL_INVALID_OPERATION.
        for (cl_uint i = 0; i < num_input_headers; ++i)
            if (!as_program(input_headers[i])->source || !header_include_names[i])
                return header_include_names[i] ? CL_INVALID_OPERATION : CL_INVALID_VALUE;
    } else if (input_headers || header_include_names) {
        return CL_INVALID_VALUE;
    }
    if (!callback_ok(reinterpret_cast<const void *>(pfn_notify), user_data))
        return CL_INVALID_VALUE;
    // Checked last, so a call with bad arguments on a program without source reports the argument
    // error first.
    if (!as_program(program)->source)
        return CL_INVALID_OPERATION;
    return zcl_status_to_cl_error(zcl_program_compile(as_program(program), mask, options, num_input_headers,
                                                      reinterpret_cast<zcl_program *const *>(input_headers),
                                                      header_include_names, pfn_notify, user_data));
}

CL_API_ENTRY cl_program CL_API_CALL clLinkProgram(cl_context context, cl_uint num_devices,
                                                  const cl_device_id *device_list, const char *options,
                                                  cl_uint num_input_programs, const cl_program *input_programs,
                                                  void(CL_CALLBACK *pfn_notify)(cl_program, void *), void *user_data,
                                                  cl_int *errcode_ret)
{
    uint32_t mask = 0;
    // A non-zero error ends the call before the runtime is entered, and `mask` is valid only past
    // this point.
    if (cl_int error = link_checks(context, num_devices, device_list, num_input_programs, input_programs,
                                   reinterpret_cast<const void *>(pfn_notify), user_data, &mask))
        return zclp_fail<cl_program>(errcode_ret, error);
    // Handed back even when `status` is an error, so whatever program the runtime stored reaches
    // the caller; if it stored none, the handle is NULL.
    zcl_program *program = nullptr;
    zcl_status status = zcl_program_link(reinterpret_cast<zcl_context *>(context), mask, options,
                                         num_input_programs, reinterpret_cast<zcl_program *const *>(input_programs),
                                         pfn_notify, user_data, &program);
    zclp_set_error(errcode_ret, zcl_status_to_cl_error(status));
    return reinterpret_cast<cl_program>(program);
}

CL_API_ENTRY cl_int CL_API_CALL clGetProgramInfo(cl_program program, cl_program_info param_name,
                                                 size_t param_value_size, void *param_value,
                                                 size_t *param_value_size_ret)
{
    if (!live_program(program))
        return CL_INVALID_PROGRAM;
    // The query names are consecutive, and the runtime takes their distance from the first:
    // CL_PROGRAM_REFERENCE_COUNT (0x1160) becomes 0 and CL_PROGRAM_CONTEXT (0x1161) becomes 1.
    if (!in_range(param_name, CL_PROGRAM_REFERENCE_COUNT, CL_PROGRAM_KERNEL_NAMES))
        return CL_INVALID_VALUE;
    return zcl_status_to_cl_error(zcl_program_get_info(as_program(program), param_name - CL_PROGRAM_REFERENCE_COUNT,
                                                       param_value_size, param_value, param_value_size_ret));
}

CL_API_ENTRY cl_int CL_API_CALL clGetProgramBuildInfo(cl_program program, cl_device_id device,
                                                      cl_program_build_info param_name, size_t param_value_size,
                                                      void *param_value, size_t *param_value_size_ret)
{
    if (!live_program(program))
        return CL_INVALID_PROGRAM;
    if (!zclp_is_device(device))
        return CL_INVALID_DEVICE;
    uint32_t index = reinterpret_cast<const zcl_device *>(device)->index;
    // A real device is not enough; the program must have been made for it. With a device mask of
    // 0x1, index 0 passes and index 1 gives CL_INVALID_DEVICE.
    if (!(as_program(program)->device_mask & (1u << index)))
        return CL_INVALID_DEVICE;
    // The device is judged before the name, so a call wrong in both reports the device. The names
    // then become 0 for CL_PROGRAM_BUILD_STATUS up to 4 for the last one.
    if (!in_range(param_name, CL_PROGRAM_BUILD_STATUS, CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE))
        return CL_INVALID_VALUE;
    return zcl_status_to_cl_error(zcl_program_get_build_info(as_program(program), index,
                                                             param_name - CL_PROGRAM_BUILD_STATUS, param_value_size,
                                                             param_value, param_value_size_ret));
}

// ---- Kernels --------------------------------------------------------------------------------------------

CL_API_ENTRY cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char *kernel_name, cl_int *errcode_ret)
{
    if (!live_program(program))
        return zclp_fail<cl_kernel>(errcode_ret, CL_INVALID_PROGRAM);
    // A NULL name is refused here; whether the program holds a kernel of that name is answered by
    // zcl_kernel_create.
    if (!kernel_name)
        return zclp_fail<cl_kernel>(errcode_ret, CL_INVALID_VALUE);
    zcl_kernel *kernel = nullptr;
    zcl_status status = zcl_kernel_create(as_program(program), kernel_name, &kernel);
    zclp_set_error(errcode_ret, zcl_status_to_cl_error(status));
    return reinterpret_cast<cl_kernel>(kernel);
}

CL_API_ENTRY cl_int CL_API_CALL clCreateKernelsInProgram(cl_program program, cl_uint num_kernels, cl_kernel *kernels,
                                                         cl_uint *num_kernels_ret)
{
    if (!live_program(program))
        return CL_INVALID_PROGRAM;
    // Starts at 0 so that the value copied out below is defined even if the runtime returns before
    // setting it.
    uint32_t count = 0;
    zcl_status status =
        zcl_kernels_create_all(as_program(program), num_kernels, reinterpret_cast<zcl_kernel **>(kernels), &count);
    // A NULL `kernels` is the query for how many there are, so the count is written whatever the
    // status. With an array, a failed call leaves the caller's count alone, as it would describe
    // kernels that were not delivered.
    if (num_kernels_ret && (status == ZCL_STATUS_OK || !kernels))
        *num_kernels_ret = count;
    return zcl_status_to_cl_error(status);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainKernel(cl_kernel kernel)
{
    // As with programs, the handle is tested before its reference count is changed.
    if (!live_kernel(kernel))
        return CL_INVALID_KERNEL;
    return zcl_status_to_cl_error(zcl_kernel_retain(reinterpret_cast<zcl_kernel *>(kernel)));
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseKernel(cl_kernel kernel)
{
    if (!live_kernel(kernel))
        return CL_INVALID_KERNEL;
    return zcl_status_to_cl_error(zcl_kernel_release(reinterpret_cast<zcl_kernel *>(kernel)));
}

CL_API_ENTRY cl_int CL_API_CALL clSetKernelArg(cl_kernel kernel, cl_uint arg_index, size_t arg_size,
                                               const void *arg_value)
{
    if (!live_kernel(kernel))
        return CL_INVALID_KERNEL;
    // Indexes start at 0: a kernel with an arg_count of 3 takes 0, 1 and 2, and 3 is
    // CL_INVALID_ARG_INDEX. Size and value are judged after this, by the runtime.
    if (arg_index >= as_kernel(kernel)->arg_count)
        return CL_INVALID_ARG_INDEX;
    return zcl_status_to_cl_error(zcl_kernel_set_arg_validated(as_kernel(kernel), arg_index, arg_size, arg_value));
}

CL_API_ENTRY cl_int CL_API_CALL clGetKernelInfo(cl_kernel kernel, cl_kernel_info param_name, size_t param_value_size,
                                                void *param_value, size_t *param_value_size_ret)
{
    if (!live_kernel(kernel))
        return CL_INVALID_KERNEL;
    // Names run from CL_KERNEL_FUNCTION_NAME, passed on as 0, to CL_KERNEL_ATTRIBUTES, passed on
    // as 5.
    if (!in_range(param_name, CL_KERNEL_FUNCTION_NAME, CL_KERNEL_ATTRIBUTES))
        return CL_INVALID_VALUE;
    return zcl_status_to_cl_error(zcl_kernel_get_info(as_kernel(kernel), param_name - CL_KERNEL_FUNCTION_NAME,
                                                      param_value_size, param_value, param_value_size_ret));
}

CL_API_ENTRY cl_int CL_API_CALL clGetKernelArgInfo(cl_kernel kernel, cl_uint arg_indx, cl_kernel_arg_info param_name,
                                                   size_t param_value_size, void *param_value,
                                                   size_t *param_value_size_ret)
{
    if (!live_kernel(kernel))
        return CL_INVALID_KERNEL;
    // Only the name is checked at this level; arg_indx goes on as given, unlike in clSetKernelArg.
    if (!in_range(param_name, CL_KERNEL_ARG_ADDRESS_QUALIFIER, CL_KERNEL_ARG_NAME))
        return CL_INVALID_VALUE;
    return zcl_status_to_cl_error(zcl_kernel_get_arg_info(as_kernel(kernel), arg_indx,
                                                          param_name - CL_KERNEL_ARG_ADDRESS_QUALIFIER,
                                                          param_value_size, param_value, param_value_size_ret));
}

CL_API_ENTRY cl_int CL_API_CALL clGetKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device,
                                                         cl_kernel_work_group_info param_name, size_t param_value_size,
                                                         void *param_value, size_t *param_value_size_ret)
{
    if (!live_kernel(kernel))
        return CL_INVALID_KERNEL;
    // A kernel has no device list of its own here; the devices that count are those of the program
    // it came from.
    uint32_t devices = as_kernel(kernel)->program->device_mask;
    uint32_t index = 0;
    // A named device must be a real handle first, since its index is read next, and then one of
    // the program's devices.
    if (device) {
        if (!zclp_is_device(device))
            return CL_INVALID_DEVICE;
        index = reinterpret_cast<const zcl_device *>(device)->index;
        if (!(devices & (1u << index)))
            return CL_INVALID_DEVICE;
    } else {
        // Without a device the program must have exactly one.
        if (__builtin_popcount(devices) != 1)
            return CL_INVALID_DEVICE;
        // Counting trailing zeros turns the single set bit into its index: a mask of 0x4 gives 2.
        // The builtin is undefined for 0, a case the count of exactly one above has excluded.
        index = uint32_t(__builtin_ctz(devices));
    }
    if (!in_range(param_name, CL_KERNEL_WORK_GROUP_SIZE, CL_KERNEL_PRIVATE_MEM_SIZE))
        return CL_INVALID_VALUE;
    return zcl_status_to_cl_error(zcl_kernel_get_work_group_info(as_kernel(kernel), index,
                                                                 param_name - CL_KERNEL_WORK_GROUP_SIZE,
                                                                 param_value_size, param_value, param_value_size_ret));
}

CL_API_ENTRY cl_int CL_API_CALL clSetKernelArgSVMPointer(cl_kernel kernel, cl_uint arg_index, const void *arg_value)
{
    if (!live_kernel(kernel))
        return CL_INVALID_KERNEL;
    // Same index rule as clSetKernelArg. The pointer itself is not examined here and goes to the
    // runtime, NULL included.
    if (arg_index >= as_kernel(kernel)->arg_count)
        return CL_INVALID_ARG_INDEX;
    return zcl_status_to_cl_error(zcl_kernel_set_arg_svm_pointer(as_kernel(kernel), arg_index, arg_value));
}

// Second name for the same call, with the checks and error codes of clSetKernelArgSVMPointer.
cl_int CL_API_CALL clSetKernelArgSVMPointerZOV(cl_kernel kernel, cl_uint arg_index, const void *arg_value)
{
    return clSetKernelArgSVMPointer(kernel, arg_index, arg_value);
}

CL_API_ENTRY cl_int CL_API_CALL clSetKernelExecInfo(cl_kernel kernel, cl_kernel_exec_info param_name,
                                                    size_t param_value_size, const void *param_value)
{
    if (!live_kernel(kernel))
        return CL_INVALID_KERNEL;
    // Comes before the switch, so no case has to deal with a missing or empty value.
    if (!param_value || param_value_size == 0)
        return CL_INVALID_VALUE;
    // Two names lead to each action, the plain one and its ZOV twin. Both actions share one
    // runtime function, whose second argument tells them apart: 0 for the pointer list, 1 for the
    // fine-grain system setting.
    switch (param_name) {
    case CL_KERNEL_EXEC_INFO_SVM_PTRS:
    case CL_KERNEL_EXEC_INFO_SVM_PTRS_ZOV:
        return zcl_status_to_cl_error(zcl_kernel_set_svm_pointers(as_kernel(kernel), 0, param_value, param_value_size));
    case CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM:
    case CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM_ZOV:
        return zcl_status_to_cl_error(zcl_kernel_set_svm_pointers(as_kernel(kernel), 1, param_value, param_value_size));
    default:
        return CL_INVALID_VALUE;
    }
}

// Forwards to clSetKernelExecInfo, which accepts both sets of names, so either entry point may be
// used with either set.
cl_int CL_API_CALL clSetKernelExecInfoZOV(cl_kernel kernel, cl_kernel_exec_info param_name, size_t param_value_size,
                                          const void *param_value)
{
    return clSetKernelExecInfo(kernel, param_name, param_value_size, param_value);
}

// ---- Launches -------------------------------------------------------------------------------------------

CL_API_ENTRY cl_int CL_API_CALL clEnqueueNDRangeKernel(cl_command_queue command_queue, cl_kernel kernel,
                                                       cl_uint work_dim, const size_t *global_work_offset,
                                                       const size_t *global_work_size, const size_t *local_work_size,
                                                       cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                       cl_event *event)
{
    // Queue and kernel must both be live before their contexts are fetched and compared below.
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    if (!live_kernel(kernel))
        return CL_INVALID_KERNEL;
    // Also bounds the loop over the sizes further down, which reads work_dim entries from each
    // array.
    if (work_dim < 1 || work_dim > 3)
        return CL_INVALID_WORK_DIMENSION;
    if (!global_work_size)
        return CL_INVALID_GLOBAL_WORK_SIZE;
    // The queue's context is the reference: the kernel must belong to it, and the wait list is
    // validated against it.
    zcl_context *context = zcl_object_context(command_queue);
    if (zcl_object_context(kernel) != context)
        return CL_INVALID_CONTEXT;
    cl_int error = zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list, context);
    if (error != CL_SUCCESS)
        return error;
    // Sizes are checked one dimension at a time, and a NULL local size skips the second test. With
    // global {64, 64} and local {8, 128}, dimension 0 passes and dimension 1 fails because 128 is
    // above 64. Whether local divides global is not tested here: 10 by 4 goes on to the runtime.
    for (cl_uint dim = 0; dim < work_dim; ++dim) {
        if (global_work_size[dim] == 0)
            return CL_INVALID_GLOBAL_WORK_SIZE;
        if (local_work_size && (local_work_size[dim] == 0 || local_work_size[dim] > global_work_size[dim]))
            return CL_INVALID_WORK_GROUP_SIZE;
    }
    return zcl_status_to_cl_error(zcl_enqueue_ndrange_kernel(as_queue(command_queue), as_kernel(kernel), work_dim,
                                                             global_work_offset, global_work_size, local_work_size,
                                                             num_events_in_wait_list, event_wait_list, event,
                                                             nullptr));
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueTask(cl_command_queue command_queue, cl_kernel kernel,
                                              cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                              cl_event *event)
{
    // The same sequence as clEnqueueNDRangeKernel without the size checks, as a task brings no
    // dimensions or sizes: queue, kernel, shared context, wait list.
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    if (!live_kernel(kernel))
        return CL_INVALID_KERNEL;
    zcl_context *context = zcl_object_context(command_queue);
    if (zcl_object_context(kernel) != context)
        return CL_INVALID_CONTEXT;
    cl_int error = zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list, context);
    if (error != CL_SUCCESS)
        return error;
    return zcl_status_to_cl_error(zcl_enqueue_task(as_queue(command_queue), as_kernel(kernel),
                                                   num_events_in_wait_list, event_wait_list, event));
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueNativeKernel(cl_command_queue command_queue,
                                                      void(CL_CALLBACK *user_func)(void *), void *args, size_t cb_args,
                                                      cl_uint num_mem_objects, const cl_mem *mem_list,
                                                      const void **args_mem_loc, cl_uint num_events_in_wait_list,
                                                      const cl_event *event_wait_list, cl_event *event)
{
    if (!zclp_live(command_queue, ZCL_OBJECT_COMMAND_QUEUE))
        return CL_INVALID_COMMAND_QUEUE;
    // The arguments must fit together: args and cb_args are both given or both empty, a memory
    // list needs args, and the object count is non-zero exactly when mem_list and args_mem_loc are
    // given. A count of 1 with mem_list but no args_mem_loc fails.
    if (!user_func || (args && !cb_args) || (!args && cb_args) || (mem_list && !args) ||
        (num_mem_objects && (!mem_list || !args_mem_loc)) || ((mem_list || args_mem_loc) && !num_mem_objects))
        return CL_INVALID_VALUE;
    cl_int error =
        zcl_validate_event_wait_list(num_events_in_wait_list, event_wait_list, zcl_object_context(command_queue));
    if (error != CL_SUCCESS)
        return error;
    // Each entry must be a buffer; another kind of memory object is refused just like an invalid
    // handle.
    for (cl_uint i = 0; i < num_mem_objects; ++i)
        if (!zcl_mem_is_kind(mem_list[i], ZCL_MEM_BUFFER))
            return CL_INVALID_MEM_OBJECT;
    // The device runs no native kernels: its execution capabilities hold CL_EXEC_KERNEL alone.
    cl_device_exec_capabilities capabilities = 0;
    // The device query takes a name relative to CL_DEVICE_TYPE, the same zero-based scheme as the
    // info calls above. Asking the device keeps this answer in step with what it reports to
    // applications.
    zcl_status status = zcl_the_device.ops.get_info(CL_DEVICE_EXECUTION_CAPABILITIES - CL_DEVICE_TYPE,
                                                    sizeof capabilities, &capabilities, nullptr);
    if (status != ZCL_STATUS_OK)
        return zcl_status_to_cl_error(status);
    if (!(capabilities & CL_EXEC_NATIVE_KERNEL))
        return CL_INVALID_OPERATION;
    // Reached only if the device reports CL_EXEC_NATIVE_KERNEL, after all argument checks have
    // passed.
    return zclp_not_built();
}

} // extern "C"

// Kernel objects: creation from a built program on every device that loads it, the argument records and their
// checks, and the kernel, argument and work-group queries.
#include <stdio.h>
#include <string.h>

#include "cctx_context.h"
#include "cinstr_timeline.h"
#include "zcl_device_context.h"
#include "zcl_device_ops.h"
#include "zcl_kernel.h"
#include "zcl_mem.h"
#include "zcl_opencl_context.h"
#include "zcl_runtime.h"
#include "zclp_program.h"

namespace
{

// The device's limits on constant memory: the largest constant buffer and the number of constant arguments.
constexpr uint64_t kMaxConstantBufferSize = 65536;
constexpr uint32_t kMaxConstantArgs = 8;

// Memory from here, which fills the kernel's name, argument records, object list and SVM record
// list, is given back through cmem_hmem_heap_free, either in kernel_destroy or when the SVM list
// grows.
void *heap_alloc(zcl_context *context, uint64_t size)
{
    return zclp_heap_alloc(context->cctx, size);
}

// The acquire load pairs with the release store in load_on_devices, so a reader that sees a
// non-null record also sees its contents. Null means the kernel is not loaded on that device, and
// callers use it to skip the device.
zcl_kernel_device_info *info_at(const zcl_kernel *kernel, uint32_t index)
{
    return __atomic_load_n(&kernel->device_info[index], __ATOMIC_ACQUIRE);
}

// The kernel's first device that loaded it.
int first_device(const zcl_kernel *kernel)
{
    // The lowest set bit is the lowest device index: a mask of 6 (binary 110) gives 1.
    // __builtin_ctz is undefined for zero, hence the separate case that returns -1.
    return kernel->device_mask ? __builtin_ctz(kernel->device_mask) : -1;
}

// Runs when the last reference goes, and also when zcl_kernel_create fails after the header is set
// up, so it has to cope with a partly built kernel: absent device records are skipped, and names
// or arrays may still be null. The order matters: device records are unloaded while the program is
// still held, the kernel's memory goes next, then the program, and the context last.
void kernel_destroy(zcl_refcount *record)
{
    auto *kernel = reinterpret_cast<zcl_kernel *>(zcl_object_of_refcount(record));
    // The context, the program and the ownership flag are copied out here because they are needed
    // after the kernel's memory has been freed.
    zcl_context *context = kernel->header.owner;
    zcl_program *program = kernel->program;
    const bool holds_program = !kernel->holds_no_program;
    for (uint32_t index = 0; index < ZCL_MAX_DEVICES; ++index)
        if (zcl_kernel_device_info *info = info_at(kernel, index))
            zcl_device_at(index)->ops.kernel_unload(zcl_program_device_state(program, index), info);
    cmem_hmem_heap_free(kernel->name);
    cmem_hmem_heap_free(kernel->args);
    cmem_hmem_heap_free(kernel->object_args);
    cmem_hmem_heap_free(kernel->svm_records);
    for (cutils_ptr_map &map : kernel->uses)
        cutils_ptr_map_term(&map);
    // Deletion is traced only for kernels whose creation was traced, and before the slab entry
    // behind the pointer is freed.
    if (kernel->traced)
        cinstrp_timeline_trace_kernel_delete(kernel);
    cmem_hmem_slab_free(kernel);
    if (program) {
        // The attachment count lives in the program, so it is lowered before the reference is
        // dropped, which may be the last one.
        __atomic_sub_fetch(&program->attached_kernels, 1u, __ATOMIC_ACQ_REL);
        if (holds_program)
            zcl_object_drop(&program->header);
    }
    zcl_object_drop(&context->header);
}

// Two devices describe an argument the same way: class, sub-kind and size, and, where both have argument
// information, the same names and qualifiers.
bool same_argument(const zcl_kernel_arg_desc &a, const zcl_kernel_arg_desc &b)
{
    if (a.arg_class != b.arg_class || a.sub_kind != b.sub_kind || a.size != b.size)
        return false;
    // With argument information missing on either side there is nothing more to compare, and
    // matching class, sub-kind and size are enough.
    if (!a.info.valid || !b.info.valid)
        return true;
    // Two null names are equal, while a null and a non-null name differ; strcmp is reached only
    // with two real strings.
    auto same_text = [](const char *x, const char *y) { return (!x && !y) || (x && y && strcmp(x, y) == 0); };
    return same_text(a.info.arg_name, b.info.arg_name) && same_text(a.info.type_name, b.info.type_name) &&
           a.info.access_qualifier == b.info.access_qualifier && a.info.address_space == b.info.address_space &&
           a.info.type_qualifier == b.info.type_qualifier;
}

// The device loads of step 3 and the checks of step 4.
zcl_status load_on_devices(zcl_kernel *kernel)
{
    zcl_program *program = kernel->program;
    const zcl_kernel_device_info *first = nullptr;
    // Counts down from the highest device, so the highest loaded device is the one the others are
    // compared with.
    for (uint32_t index = ZCL_MAX_DEVICES; index-- > 0;) {
        if (!(kernel->device_mask & (1u << index)))
            continue;
        zcl_program_device *device = &program->devices[index];
        zcl_kernel_device_info *info = nullptr;
        zcl_status status;
        {
            // The device lock covers the load because it uses the device's build handle; the
            // comparisons below work on the returned record and run without it.
            zclp_scoped_lock lock(&device->lock);
            status = zcl_device_at(index)->ops.kernel_load(zcl_program_device_state(program, index), device->handle,
                                                          kernel->name, &info);
        }
        if (status != ZCL_STATUS_OK)
            return status;
        // The record is published before the checks, so that a kernel refused below still has it
        // unloaded by kernel_destroy.
        __atomic_store_n(&kernel->device_info[index], info, __ATOMIC_RELEASE);
        // Eight constant arguments are accepted, nine are refused.
        if (info->constant_args > kMaxConstantArgs)
            return ZCL_STATUS_OUT_OF_GPU_MEMORY;
        // The first record loaded becomes the reference and has nothing to be compared with yet.
        if (!first) {
            first = info;
            continue;
        }
        // Equal counts are established first, so that the loop below stays inside both argument
        // arrays.
        if (info->arg_count != first->arg_count)
            return ZCL_STATUS_INVALID_KERNEL_DEFINITION;
        for (uint32_t i = 0; i < info->arg_count; ++i)
            if (!same_argument(info->args[i], first->args[i]))
                return ZCL_STATUS_INVALID_KERNEL_DEFINITION;
    }
    return ZCL_STATUS_OK;
}

// Step 5: the argument records from the first device's descriptions.
zcl_status make_arguments(zcl_kernel *kernel)
{
    // The device mask is never zero here, since zcl_kernel_create refuses a kernel without a built
    // device, so first_device does not return -1. Any loaded device would serve, as
    // load_on_devices has already found that their classes, sub-kinds and sizes agree.
    const zcl_kernel_device_info *info = info_at(kernel, uint32_t(first_device(kernel)));
    zcl_context *context = kernel->header.owner;
    kernel->arg_count = info->arg_count;
    // A kernel without arguments keeps null arrays and a count of zero.
    if (!info->arg_count)
        return ZCL_STATUS_OK;
    kernel->args = static_cast<zcl_kernel_arg *>(heap_alloc(context, uint64_t(sizeof(zcl_kernel_arg)) * info->arg_count));
    kernel->object_args = static_cast<uint32_t *>(heap_alloc(context, uint64_t(sizeof(uint32_t)) * info->arg_count));
    // If only one of the two allocations succeeded, it stays in the kernel, and kernel_destroy
    // frees it when the caller drops the kernel.
    if (!kernel->args || !kernel->object_args)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // Zeroing leaves each argument unset and unbound; the loop fills in only what the device
    // describes.
    memset(kernel->args, 0, sizeof(zcl_kernel_arg) * info->arg_count);
    for (uint32_t i = 0; i < info->arg_count; ++i) {
        kernel->args[i].arg_class = info->args[i].arg_class;
        kernel->args[i].sub_kind = info->args[i].sub_kind;
        kernel->args[i].size = info->args[i].size;
        // This depends on the numbering of the argument classes: those above ZCL_ARG_LOCAL go into
        // the list by argument index. If arguments 1 and 3 qualify, object_args starts with 1, 3
        // and object_arg_count is 2. Entries past that count are not initialised. The array cannot
        // overflow, because an argument is listed at most once.
        if (info->args[i].arg_class > ZCL_ARG_LOCAL)
            kernel->object_args[kernel->object_arg_count++] = i;
    }
    return ZCL_STATUS_OK;
}

// The allocator handed to the use maps in zcl_kernel_create; heap is the pointer given at their
// initialisation. A null result stands for exhausted memory, and a simulated failure takes that
// same path.
void *map_alloc(void *heap, size_t size)
{
    return zcl_simulated_failure() ? nullptr : cmem_hmem_heap_alloc(static_cast<cmem_hmem_heap *>(heap), uint32_t(size));
}

// Moves one use from the old object to the new one; the new count is taken first, so that a failure changes
// nothing.
zcl_status move_use(cutils_ptr_map *map, const void *old_object, const void *new_object)
{
    // Rebinding the same object, or going from null to null, leaves the counts as they are.
    if (old_object == new_object)
        return ZCL_STATUS_OK;
    // The count is kept in the map's value pointer itself, with no allocation of its own. An
    // object not yet in the map leaves count null, so its first use is stored as 1.
    if (new_object) {
        void *count = nullptr;
        cutils_ptr_map_get(map, new_object, &count);
        if (cutils_ptr_map_insert(map, new_object, reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(count) + 1)) !=
            0)
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    if (old_object) {
        void *count = nullptr;
        cutils_ptr_map_get(map, old_object, &count);
        // The last use removes the entry, so that only objects in use stay in the map. Replacing
        // A, used by two arguments, with B in one of them stores 1 for B and lowers A from 2 to 1;
        // replacing it in the other as well raises B to 2 and removes A.
        uintptr_t left = reinterpret_cast<uintptr_t>(count);
        if (left <= 1)
            cutils_ptr_map_remove(map, old_object, nullptr);
        else
            cutils_ptr_map_insert(map, old_object, reinterpret_cast<void *>(left - 1));
    }
    return ZCL_STATUS_OK;
}

// The memory kind an image or pipe argument of a class must be bound to.
uint32_t mem_kind_of_class(uint32_t arg_class)
{
    switch (arg_class) {
    case ZCL_ARG_IMAGE_1D:
        return ZCL_MEM_IMAGE1D;
    case ZCL_ARG_IMAGE_1D_ARRAY:
        return ZCL_MEM_IMAGE1D_ARRAY;
    case ZCL_ARG_IMAGE_1D_BUFFER:
        return ZCL_MEM_IMAGE1D_BUFFER;
    case ZCL_ARG_IMAGE_2D:
        return ZCL_MEM_IMAGE2D;
    case ZCL_ARG_IMAGE_2D_ARRAY:
        return ZCL_MEM_IMAGE2D_ARRAY;
    case ZCL_ARG_IMAGE_3D:
        return ZCL_MEM_IMAGE3D;
    // check_argument calls this for the image classes and ZCL_ARG_OPAQUE, so the default case is
    // the opaque class, which takes a pipe.
    default:
        return ZCL_MEM_PIPE;
    }
}

// A handle passed by address as an argument value: read without assuming the caller aligned it.
template <typename T>
T handle_at(const void *value)
{
    T handle;
    memcpy(&handle, value, sizeof handle);
    return handle;
}

// The checks of clSetKernelArg's kind table; the handle the argument binds, when it binds one.
zcl_status check_argument(zcl_kernel *kernel, const zcl_kernel_arg &arg, size_t size, const void *value,
                          void **object)
{
    zcl_context *context = kernel->header.owner;
    *object = nullptr;
    switch (arg.arg_class) {
    case ZCL_ARG_VALUE:
        // A value argument needs data, and its size must equal the declared one exactly.
        if (!value)
            return ZCL_STATUS_INVALID_ARG_VALUE;
        return size == arg.size ? ZCL_STATUS_OK : ZCL_STATUS_INVALID_ARG_SIZE;
    case ZCL_ARG_LOCAL:
        // A local argument has no data, only a size: the value must be null and the size, in
        // bytes, above zero.
        if (value)
            return ZCL_STATUS_INVALID_ARG_VALUE;
        return size ? ZCL_STATUS_OK : ZCL_STATUS_INVALID_ARG_SIZE;
    case ZCL_ARG_SAMPLER: {
        if (!value)
            return ZCL_STATUS_INVALID_ARG_VALUE;
        if (size != sizeof(cl_sampler))
            return ZCL_STATUS_INVALID_ARG_SIZE;
        void *sampler = handle_at<void *>(value);
        // The handle comes from the caller, so it is confirmed as a live sampler before its
        // context is asked for. The memory object cases keep the same order.
        if (!zcl_object_is_live(sampler, ZCL_OBJECT_SAMPLER))
            return ZCL_STATUS_INVALID_SAMPLER;
        if (zcl_object_context(sampler) != context)
            return ZCL_STATUS_INVALID_CONTEXT;
        *object = sampler;
        return ZCL_STATUS_OK;
    }
    case ZCL_ARG_GLOBAL:
    case ZCL_ARG_CONSTANT: {
        if (size != sizeof(cl_mem))
            return ZCL_STATUS_INVALID_ARG_SIZE;
        // A null value and a pointer to a null handle mean the same thing, a null buffer. That is
        // a valid binding, reported as success with no object.
        void *mem = value ? handle_at<void *>(value) : nullptr;
        if (!mem)
            return ZCL_STATUS_OK;
        if (!zcl_object_is_live(mem, ZCL_OBJECT_MEM))
            return ZCL_STATUS_INVALID_MEM_OBJECT;
        if (zcl_object_context(mem) != context)
            return ZCL_STATUS_INVALID_CONTEXT;
        if (arg.arg_class == ZCL_ARG_GLOBAL && static_cast<zcl_mem *>(mem)->kind != ZCL_MEM_BUFFER)
            return ZCL_STATUS_INVALID_ARG_VALUE;
        *object = mem;
        return ZCL_STATUS_OK;
    }
    case ZCL_ARG_IMAGE_1D:
    case ZCL_ARG_IMAGE_1D_ARRAY:
    case ZCL_ARG_IMAGE_1D_BUFFER:
    case ZCL_ARG_IMAGE_2D:
    case ZCL_ARG_IMAGE_2D_ARRAY:
    case ZCL_ARG_IMAGE_3D:
    case ZCL_ARG_OPAQUE: {
        if (size != sizeof(cl_mem))
            return ZCL_STATUS_INVALID_ARG_SIZE;
        // Unlike a buffer, an image or a pipe cannot be left null: a null value and a null handle
        // are both refused, with different errors.
        if (!value)
            return ZCL_STATUS_INVALID_ARG_VALUE;
        void *mem = handle_at<void *>(value);
        if (!mem || !zcl_object_is_live(mem, ZCL_OBJECT_MEM))
            return ZCL_STATUS_INVALID_MEM_OBJECT;
        if (zcl_object_context(mem) != context)
            return ZCL_STATUS_INVALID_CONTEXT;
        // The match is exact, so a 2D image array, for example, is not accepted for a plain 2D
        // image argument.
        if (static_cast<zcl_mem *>(mem)->kind != mem_kind_of_class(arg.arg_class))
            return ZCL_STATUS_INVALID_ARG_VALUE;
        *object = mem;
        return ZCL_STATUS_OK;
    }
    default:
        return ZCL_STATUS_INVALID_ARG_VALUE;
    }
}

// An image bound for reading must be readable, for writing writable, for both both.
zcl_status check_image_access(const zcl_kernel_arg &arg, const zcl_mem *image)
{
    bool read_only = (image->flags & CL_MEM_READ_ONLY) != 0;
    bool write_only = (image->flags & CL_MEM_WRITE_ONLY) != 0;
    // Sub-kind 1 reads, 2 writes and 3 does both. An image made with neither the read-only nor the
    // write-only flag passes for every sub-kind.
    if ((arg.sub_kind == 1 && write_only) || (arg.sub_kind == 2 && read_only) ||
        (arg.sub_kind == 3 && (read_only || write_only)))
        return ZCL_STATUS_INVALID_ARG_VALUE;
    return ZCL_STATUS_OK;
}

// Channel data types by class: the index of a memory object's data type (the CL code minus CL_SNORM_INT8).
enum : uint32_t { kSignedInt8 = 7, kSignedInt32 = 9, kUnsignedInt8 = 10, kUnsignedInt32 = 12 };

// Warns when the data types the kernel uses for an image argument do not include the image's own.
void warn_on_image_usage(zcl_kernel *kernel, uint32_t index, const zcl_mem *image)
{
    // This only informs and never fails the argument set. It stops at the first device whose usage
    // disagrees, so one call gives at most one warning even when several devices disagree.
    for (uint32_t device = 0; device < ZCL_MAX_DEVICES; ++device) {
        zcl_kernel_device_info *info = info_at(kernel, device);
        clcc_image_usage usage = {};
        if (!info || zcl_device_at(device)->ops.kernel_image_arg_usage(info->main, index, &usage) != ZCL_STATUS_OK)
            continue;
        // A data type of 8 lies in 7 to 9 and needs the kernel to read signed integers; 11 lies in
        // 10 to 12 and needs unsigned ones. Everything outside both ranges, such as the normalised
        // type 2, is read as float or half.
        bool is_signed = image->data_type >= kSignedInt8 && image->data_type <= kSignedInt32;
        bool is_unsigned = image->data_type >= kUnsignedInt8 && image->data_type <= kUnsignedInt32;
        bool matches = is_signed     ? usage.signed_int_type != 0
                       : is_unsigned ? usage.unsigned_int_type != 0
                                     : usage.float_type != 0 || usage.half_type != 0;
        // When no usage at all is recorded for the argument there is nothing to contradict, and no
        // warning is given.
        bool used = usage.float_type || usage.half_type || usage.signed_int_type || usage.unsigned_int_type;
        if (used && !matches) {
            char text[512];
            snprintf(text, sizeof text,
                     "The image used as argument number %u for the kernel '%s' has a format that does not match "
                     "its usage",
                     index, kernel->name);
            zcl_context_notify(kernel->header.owner, ZCL_MESSAGE_WARNING, text);
            return;
        }
    }
}

// The argument on every device of the kernel, by class.
zcl_status set_on_devices(zcl_kernel *kernel, uint32_t index, size_t size, const void *value)
{
    // The sampler and the memory object are taken from this record and not from value, so
    // set_argument has to store them before it calls this function.
    zcl_kernel_arg &arg = kernel->args[index];
    for (uint32_t device = ZCL_MAX_DEVICES; device-- > 0;) {
        zcl_kernel_device_info *info = info_at(kernel, device);
        if (!info)
            continue;
        zcl_kernel_binary *binary = info->main;
        // The binary has its own number of argument slots, which is checked separately from the
        // kernel's argument count.
        if (index >= binary->slot_count)
            return ZCL_STATUS_INVALID_ARG_INDEX;
        const zcl_device_ops &ops = zcl_device_at(device)->ops;
        zcl_status status = ZCL_STATUS_OK;
        switch (arg.arg_class) {
        case ZCL_ARG_VALUE:
            status = ops.kernel_set_arg_value(binary, index, value);
            break;
        case ZCL_ARG_LOCAL:
            status = ops.kernel_set_arg_local(binary, index, size);
            // The binary's total changes with the size of a local argument, so it is copied to the
            // record that zcl_kernel_get_work_group_info answers from.
            if (status == ZCL_STATUS_OK)
                info->local_memory_size = binary->local_total;
            break;
        case ZCL_ARG_SAMPLER:
            // A sampler has a separate state for each device, picked by the same index as the
            // device record.
            status = ops.kernel_set_arg_sampler(binary, index, arg.sampler->device_states[device]);
            break;
        case ZCL_ARG_GLOBAL:
        case ZCL_ARG_CONSTANT: {
            auto *mem = static_cast<zcl_mem *>(arg.object);
            // The device's description of a constant argument follows the buffer bound now. A null
            // buffer has size 0 and still counts as constant.
            if (arg.arg_class == ZCL_ARG_CONSTANT) {
                info->args[index].size = mem ? mem->size : 0;
                info->args[index].constant = !mem || mem->size <= kMaxConstantBufferSize;
            }
            // A null buffer is a zero address at once; the launch writes the address of a bound one.
            if (!mem)
                status = ops.kernel_set_arg_buffer(binary, index, 0, 0, 0);
            break;
        }
        // Images and opaque arguments need no device call here; their object stays in the argument
        // record.
        default:
            break;
        }
        if (status != ZCL_STATUS_OK)
            return status;
    }
    return ZCL_STATUS_OK;
}

} // namespace

extern "C" {

// Tells how many arguments bind the object in one of the four use maps. The map's value is the
// count itself, as move_use stores it. A map number of 4 or more, or an object that is not in the
// map, gives 0.
uint32_t zcl_kernel_use_count(const zcl_kernel *kernel, uint32_t map, const void *object)
{
    void *count = nullptr;
    if (map >= 4 || cutils_ptr_map_get(&kernel->uses[map], object, &count) != 0)
        return 0;
    return uint32_t(reinterpret_cast<uintptr_t>(count));
}

// Builds the kernel in numbered steps: pick the devices, set up the header, load on the devices,
// compare them, make the argument records. Until the header exists a failure is undone by hand;
// after that, dropping the one reference does it. The caller receives a kernel only on success,
// and null otherwise.
zcl_status zcl_kernel_create(zcl_program *program, const char *name, zcl_kernel **kernel_out)
{
    *kernel_out = nullptr;
    zcl_context *context = program->header.owner;
    opencl_context *state = zcl_opencl_state(context->cctx);
    // 1: the kernel, counted in on its program; its devices are the built ones not building now.
    auto *kernel = zcl_simulated_failure() ? nullptr : static_cast<zcl_kernel *>(cmem_hmem_slab_alloc(&state->kernel_slab));
    if (!kernel)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    // kernel_destroy relies on this: device records, names and arrays that were never reached must
    // read as null.
    memset(kernel, 0, sizeof *kernel);
    for (cutils_ptr_map &map : kernel->uses)
        cutils_ptr_map_init(&map, &state->heap, map_alloc, cmem_hmem_heap_free);
    uint32_t mask = 0;
    {
        // The attachment count and the building mask are handled under the program lock. Device
        // locks are taken inside it, in the order program and then device, which other code
        // holding both has to follow.
        zclp_scoped_lock lock(&program->lock);
        __atomic_add_fetch(&program->attached_kernels, 1u, __ATOMIC_ACQ_REL);
        if (program->building_mask)
            zcl_context_notify(context, ZCL_MESSAGE_WARNING, "Kernel being created while some devices are still building");
        for (uint32_t index = 0; index < ZCL_MAX_DEVICES; ++index) {
            // With a device mask of 7 and a building mask of 2, only devices 0 and 2 are looked
            // at. Even then a device counts only if its build succeeded and left a handle.
            if (!(program->device_mask & (1u << index)) || (program->building_mask & (1u << index)))
                continue;
            zcl_program_device *device = &program->devices[index];
            zclp_scoped_lock device_lock(&device->lock);
            if (device->build_status == ZCL_BUILD_SUCCESS && device->handle)
                mask |= 1u << index;
        }
        // Takes back the count raised above, since kernel_destroy does not run for this kernel.
        if (!mask)
            __atomic_sub_fetch(&program->attached_kernels, 1u, __ATOMIC_ACQ_REL);
    }
    // The header is not set up yet, so the maps and the slab entry are released directly instead
    // of through a drop.
    if (!mask) {
        for (cutils_ptr_map &map : kernel->uses)
            cutils_ptr_map_term(&map);
        cmem_hmem_slab_free(kernel);
        return ZCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    }
    // 2: the header; from here the destructor undoes everything.
    zcl_object_init(kernel, ZCL_OBJECT_KERNEL);
    zcl_object_init_owner(&kernel->header, kernel_destroy, context);
    // This reference and the attachment count from step 1 are both given back in kernel_destroy.
    zcl_program_retain(program);
    kernel->program = program;
    kernel->device_mask = mask;
    // The kernel keeps its own copy of the name, terminator included, so the caller's string need
    // not outlive the call.
    size_t length = strlen(name);
    kernel->name = static_cast<char *>(heap_alloc(context, uint64_t(length) + 1));
    zcl_status status = kernel->name ? ZCL_STATUS_OK : ZCL_STATUS_OUT_OF_HOST_MEMORY;
    if (kernel->name)
        memcpy(kernel->name, name, length + 1);
    // 3 to 5.
    if (status == ZCL_STATUS_OK)
        status = load_on_devices(kernel);
    if (status == ZCL_STATUS_OK)
        status = make_arguments(kernel);
    if (status != ZCL_STATUS_OK) {
        // Runs kernel_destroy, which unloads whichever devices had loaded and releases the program
        // and the context.
        zcl_object_drop(&kernel->header);
        return status;
    }
    // The flag remembers that creation was traced, so a timeline enabled later does not get the
    // deletion of a kernel it never saw created.
    if (cinstrp_timeline_enabled()) {
        cinstrp_timeline_trace_kernel_new(kernel, kernel->name);
        kernel->traced = 1;
    }
    *kernel_out = kernel;
    return ZCL_STATUS_OK;
}

// Takes the kernel names from one built device and creates a kernel for each through
// zcl_kernel_create. With no output array it only reports how many names there are. On a failure
// the kernels already made are dropped, so the call yields either all usable kernels or none.
zcl_status zcl_kernels_create_all(zcl_program *program, uint32_t capacity, zcl_kernel **kernels, uint32_t *count)
{
    *count = 0;
    // The lowest device with a finished build supplies the names.
    int device = -1;
    for (uint32_t index = 0; index < ZCL_MAX_DEVICES && device < 0; ++index) {
        if (!(program->device_mask & (1u << index)))
            continue;
        zclp_scoped_lock lock(&program->devices[index].lock);
        if (program->devices[index].build_status == ZCL_BUILD_SUCCESS && program->devices[index].handle)
            device = int(index);
    }
    if (device < 0)
        return ZCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    uint32_t name_count = 0;
    const char *const *names = nullptr;
    {
        // The lock is held just for the name query and is released before the loop below, because
        // zcl_kernel_create takes the same device lock itself.
        zcl_program_device *record = &program->devices[device];
        zclp_scoped_lock lock(&record->lock);
        zcl_status status = zcl_device_at(uint32_t(device))
                                ->ops.program_kernel_names(zcl_program_device_state(program, uint32_t(device)),
                                                           record->handle, &name_count, &names);
        if (status != ZCL_STATUS_OK)
            return status;
    }
    if (!kernels) {
        *count = name_count;
        return ZCL_STATUS_OK;
    }
    if (capacity == 0)
        return ZCL_STATUS_INVALID_VALUE;
    uint32_t made = 0;
    zcl_status status = ZCL_STATUS_OK;
    for (uint32_t i = 0; i < name_count && status == ZCL_STATUS_OK; ++i) {
        // Tested before the next kernel is created: with a capacity of 2 and three names, the
        // third round ends with an invalid value error and the first two kernels are dropped.
        if (made == capacity) {
            status = ZCL_STATUS_INVALID_VALUE;
            break;
        }
        zcl_kernel *kernel = nullptr;
        zcl_status created = zcl_kernel_create(program, names[i], &kernel);
        // A kernel whose arguments differ between devices is left out without failing the call and
        // takes no slot in the array. The final count can therefore be lower than the one reported
        // when no array is given.
        if (created == ZCL_STATUS_INVALID_KERNEL_DEFINITION)
            continue;
        if (created != ZCL_STATUS_OK)
            status = created;
        else
            kernels[made++] = kernel;
    }
    if (status != ZCL_STATUS_OK) {
        for (uint32_t i = 0; i < made; ++i)
            zcl_object_drop(&kernels[i]->header);
        *count = made;
        return status;
    }
    *count = made;
    return ZCL_STATUS_OK;
}

// The argument set of both forms; the application's form also checks an image's access against the argument's and
// warns about its usage.
static zcl_status set_argument(zcl_kernel *kernel, uint32_t index, size_t size, const void *value, bool application)
{
    // The index must be below the kernel's argument count when this is called.
    zcl_kernel_arg &arg = kernel->args[index];
    void *object = nullptr;
    zcl_status status = check_argument(kernel, arg, size, value, &object);
    if (status != ZCL_STATUS_OK)
        return status;
    // Relies on the image classes being numbered without gaps from ZCL_ARG_IMAGE_1D to
    // ZCL_ARG_IMAGE_3D.
    bool image = arg.arg_class >= ZCL_ARG_IMAGE_1D && arg.arg_class <= ZCL_ARG_IMAGE_3D;
    if (application && image && (status = check_image_access(arg, static_cast<zcl_mem *>(object))) != ZCL_STATUS_OK)
        return status;
    if (application && image)
        warn_on_image_usage(kernel, index, static_cast<zcl_mem *>(object));
    // A buffer of exactly 65536 bytes passes and one of 65537 is refused, before any use count or
    // argument record has changed.
    if (arg.arg_class == ZCL_ARG_CONSTANT && object && static_cast<zcl_mem *>(object)->size > kMaxConstantBufferSize)
        return ZCL_STATUS_OUT_OF_GPU_MEMORY;
    // The counts are moved while the record still holds the old object, which move_use needs.
    // Samplers have a map of their own, and images are counted in the map of their sub-kind, so
    // one image bound for reading and for writing is counted in two maps. Buffers and pipes are
    // not counted.
    if (arg.arg_class == ZCL_ARG_SAMPLER)
        status = move_use(&kernel->uses[ZCL_KERNEL_USES_SAMPLERS], arg.sampler, object);
    else if (image)
        status = move_use(&kernel->uses[arg.sub_kind & 3u], arg.object, object);
    if (status != ZCL_STATUS_OK)
        return status;
    const zcl_kernel_arg previous = arg;
    auto *mem = static_cast<zcl_mem *>(object);
    if (arg.arg_class == ZCL_ARG_SAMPLER) {
        arg.sampler = static_cast<zcl_sampler *>(object);
    } else {
        // A memory object replaces an SVM pointer set before, and its backing is the object's own.
        arg.object = object;
        arg.backing = nullptr;
    }
    // A bound buffer starts at the memory object's origin; a null buffer has offset 0.
    if (arg.arg_class == ZCL_ARG_GLOBAL || arg.arg_class == ZCL_ARG_CONSTANT)
        arg.offset = mem && mem->kind != ZCL_MEM_PIPE ? mem->origin : 0;
    // The size of a local argument is the caller's choice, so it replaces the one in the record.
    // Value arguments keep the declared size that check_argument compares with.
    if (arg.arg_class == ZCL_ARG_LOCAL)
        arg.size = size;
    status = set_on_devices(kernel, index, size, value);
    if (status != ZCL_STATUS_OK) {
        arg = previous;
        return status;
    }
    // Reached only when every device has accepted the argument.
    arg.set = 1;
    return ZCL_STATUS_OK;
}

zcl_status zcl_kernel_set_arg_validated(zcl_kernel *kernel, uint32_t index, size_t size, const void *value)
{
    return set_argument(kernel, index, size, value, true);
}

// Leaves out only the image access check and the usage warning; every other check and the use
// counts work as in the validated form.
zcl_status zcl_kernel_set_arg(zcl_kernel *kernel, uint32_t index, size_t size, const void *value)
{
    return set_argument(kernel, index, size, value, false);
}

// Binds a raw pointer in place of a memory object, for global and constant arguments only. The
// pointer, its allocation record and the bytes left behind it go into the argument record, and the
// devices are asked only whether they accept the pointer. No use count moves, since buffers are
// not counted.
zcl_status zcl_kernel_set_arg_svm_pointer(zcl_kernel *kernel, uint32_t index, const void *pointer)
{
    zcl_kernel_arg &arg = kernel->args[index];
    if (arg.arg_class != ZCL_ARG_GLOBAL && arg.arg_class != ZCL_ARG_CONSTANT)
        return ZCL_STATUS_INVALID_ARG_VALUE;
    zcl_context *context = kernel->header.owner;
    uint64_t remaining = 0;
    zcl_alloc_record *record = nullptr;
    // A null pointer is accepted with a message; it is bound with no allocation record and a size
    // of 0, and the argument still counts as set.
    if (!pointer) {
        zcl_context_notify(context, ZCL_MESSAGE_INFO,
                           "The arg_value used in a call to clSetKernelArgSVMPointer() is NULL. This may not be "
                           "portable to other implementations.");
    } else {
        uint64_t offset = 0;
        if (!zcl_svm_lookup(context, pointer, &record, &offset))
            return ZCL_STATUS_INVALID_ARG_VALUE;
        // What is left from the pointer to the end of its allocation: 1024 bytes into an
        // allocation of 4096 leaves 3072.
        remaining = record->size - offset;
        // All devices are asked before the record is touched, so a refused pointer leaves the
        // earlier binding in place.
        for (uint32_t device = 0; device < ZCL_MAX_DEVICES; ++device)
            if (zcl_kernel_device_info *info = info_at(kernel, device))
                if (!zcl_device_at(device)->ops.kernel_check_svm_arg(info->main, index, pointer))
                    return ZCL_STATUS_INVALID_ARG_VALUE;
    }
    arg.object = const_cast<void *>(pointer);
    arg.backing = record;
    // The pointer already includes its distance from the start of the allocation, so nothing may
    // be added to it.
    arg.offset = 0;
    arg.size = remaining;
    arg.set = 1;
    return ZCL_STATUS_OK;
}

// Handles two settings. With system_flag set, value is one cl_bool; otherwise it is an array of
// pointers, from which the kernel's list of SVM allocations is rebuilt.
zcl_status zcl_kernel_set_svm_pointers(zcl_kernel *kernel, int system_flag, const void *value, size_t size)
{
    if (system_flag) {
        if (size != sizeof(cl_bool))
            return ZCL_STATUS_INVALID_VALUE;
        cl_bool flag = CL_FALSE;
        memcpy(&flag, value, sizeof flag);
        // Turning system-wide SVM on is refused as an invalid operation, while turning it off
        // changes nothing and succeeds.
        return flag ? ZCL_STATUS_INVALID_OPERATION : ZCL_STATUS_OK;
    }
    // The size must be a whole number of pointers: with 8-byte pointers, 24 bytes are three and 20
    // bytes are refused.
    if (size % sizeof(void *) != 0)
        return ZCL_STATUS_INVALID_VALUE;
    uint64_t count = size / sizeof(void *);
    zcl_context *context = kernel->header.owner;
    // The new array is allocated before the old one is freed, so running out of memory keeps the
    // earlier list. The old entries need no copying because the list is refilled from the start.
    // One slot per pointer is enough, as a pointer adds at most one record.
    if (count > kernel->svm_record_capacity) {
        auto *records = static_cast<zcl_alloc_record **>(heap_alloc(context, count * sizeof(zcl_alloc_record *)));
        if (!records)
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
        cmem_hmem_heap_free(kernel->svm_records);
        kernel->svm_records = records;
        kernel->svm_record_capacity = uint32_t(count);
    }
    // Each call replaces the list instead of adding to it, and a size of zero empties it.
    kernel->svm_record_count = 0;
    for (uint64_t i = 0; i < count; ++i) {
        void *pointer = nullptr;
        // Copied bytewise, so the caller's array need not be aligned.
        memcpy(&pointer, static_cast<const char *>(value) + i * sizeof(void *), sizeof pointer);
        zcl_alloc_record *record = nullptr;
        uint64_t offset = 0;
        // Fine-grained allocations need no transfer; pointers outside every allocation are the application's.
        if (!pointer || !zcl_svm_lookup(context, pointer, &record, &offset) ||
            (record->flags & CL_MEM_SVM_FINE_GRAIN_BUFFER))
            continue;
        // Two pointers into the same allocation find the same record, which is listed once.
        bool listed = false;
        for (uint32_t j = 0; j < kernel->svm_record_count && !listed; ++j)
            listed = kernel->svm_records[j] == record;
        if (!listed)
            kernel->svm_records[kernel->svm_record_count++] = record;
    }
    return ZCL_STATUS_OK;
}

// index is this library's own number for the query, not an OpenCL constant. The switch fills an
// answer, and zcl_info_answer_copy hands it to the caller; an unknown index leaves the answer
// zeroed.
zcl_status zcl_kernel_get_info(zcl_kernel *kernel, uint32_t index, size_t size, void *value, size_t *size_ret)
{
    zcl_info_answer answer = {};
    switch (index) {
    case 0:
        zcl_info_answer_string(&answer, kernel->name);
        break;
    case 1:
        zcl_info_answer_u32(&answer, kernel->arg_count);
        break;
    case 2:
        // The count is only a snapshot, as other threads may retain or release the kernel at the
        // same time.
        zcl_info_answer_u32(&answer, cutils_refcount_get(&kernel->header.refcount));
        break;
    case 3:
        zcl_info_answer_pointer(&answer, kernel->header.owner);
        break;
    case 4:
        zcl_info_answer_pointer(&answer, kernel->program);
        break;
    case 5: {
        // The attributes come from the lowest device that loaded the kernel; a record without
        // attributes gives an empty string.
        const char *attributes = "";
        for (uint32_t device = 0; device < ZCL_MAX_DEVICES; ++device)
            if (zcl_kernel_device_info *info = info_at(kernel, device)) {
                attributes = info->attributes ? info->attributes : "";
                break;
            }
        zcl_info_answer_string(&answer, attributes);
        break;
    }
    default:
        break;
    }
    return zcl_info_answer_copy(&answer, size, value, size_ret);
}

zcl_status zcl_kernel_get_arg_info(zcl_kernel *kernel, uint32_t arg, uint32_t index, size_t size, void *value,
                                   size_t *size_ret)
{
    if (arg >= kernel->arg_count)
        return ZCL_STATUS_INVALID_ARG_INDEX;
    // The lowest device with valid information for this argument answers, since some devices may
    // have been built without it.
    const clcc_kernel_arg_info *found = nullptr;
    for (uint32_t device = 0; device < ZCL_MAX_DEVICES && !found; ++device) {
        zcl_kernel_device_info *info = info_at(kernel, device);
        if (info && arg < info->arg_count && info->args[arg].info.valid)
            found = &info->args[arg].info;
    }
    // Information without an argument name is treated as not available, whichever query was asked.
    if (!found || !found->arg_name)
        return ZCL_STATUS_KERNEL_ARG_INFO_NOT_AVAILABLE;
    zcl_info_answer answer = {};
    switch (index) {
    case 0: {
        static const cl_kernel_arg_address_qualifier kSpaces[4] = {
            CL_KERNEL_ARG_ADDRESS_PRIVATE, CL_KERNEL_ARG_ADDRESS_GLOBAL, CL_KERNEL_ARG_ADDRESS_CONSTANT,
            CL_KERNEL_ARG_ADDRESS_LOCAL};
        // The compiler's address space number picks the OpenCL constant, so 1 becomes
        // CL_KERNEL_ARG_ADDRESS_GLOBAL. Numbers outside the table are reported as private.
        zcl_info_answer_u32(&answer, kSpaces[found->address_space < 4 ? found->address_space : 0]);
        break;
    }
    case 1:
        // The OpenCL access constants are consecutive, read-only, write-only, read-write and none,
        // so a qualifier of 2 gives CL_KERNEL_ARG_ACCESS_READ_WRITE. The mask keeps the result
        // within those four.
        zcl_info_answer_u32(&answer, CL_KERNEL_ARG_ACCESS_READ_ONLY + (found->access_qualifier & 3u));
        break;
    case 2:
        zcl_info_answer_string(&answer, found->type_name ? found->type_name : "");
        break;
    case 3:
        zcl_info_answer_u64(&answer, found->type_qualifier);
        break;
    case 4:
        zcl_info_answer_string(&answer, found->arg_name);
        break;
    default:
        break;
    }
    return zcl_info_answer_copy(&answer, size, value, size_ret);
}

// Answers from the record of one device, and a device that did not load the kernel is reported as
// invalid. device_index must be below ZCL_MAX_DEVICES, because it indexes the record array
// directly.
zcl_status zcl_kernel_get_work_group_info(zcl_kernel *kernel, uint32_t device_index, uint32_t index, size_t size,
                                          void *value, size_t *size_ret)
{
    zcl_kernel_device_info *info = info_at(kernel, device_index);
    if (!info)
        return ZCL_STATUS_INVALID_DEVICE;
    zcl_info_answer answer = {};
    switch (index) {
    case 0:
        zcl_info_answer_size(&answer, info->max_work_group_size);
        break;
    case 1:
        // The three sizes are returned as one array held inside the answer itself, so data stays
        // valid only as long as answer does.
        answer.storage.sizes[0] = info->required_size[0];
        answer.storage.sizes[1] = info->required_size[1];
        answer.storage.sizes[2] = info->required_size[2];
        answer.data = answer.storage.sizes;
        answer.size = sizeof answer.storage.sizes;
        break;
    case 2:
        // This value is refreshed whenever a local argument is set, so the result can change
        // between two queries.
        zcl_info_answer_u64(&answer, info->local_memory_size);
        break;
    case 3:
        zcl_info_answer_size(&answer, info->preferred_multiple);
        break;
    case 4:
        zcl_info_answer_u64(&answer, info->private_memory_size);
        break;
    default:
        break;
    }
    return zcl_info_answer_copy(&answer, size, value, size_ret);
}

} // extern "C"

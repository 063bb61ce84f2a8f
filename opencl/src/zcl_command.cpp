// Command records: a command and the list of objects it uses, allocated together under a pin mark of the
// context's linear allocator and released together when the mark goes.
#include <string.h>

#include "zcl_enqueue_kernel.h"
#include "zcl_runtime.h"

namespace
{

constexpr uint32_t kCommandAlignExp = 3;

// Entries of the front (memory objects, object-less entries) and of the back (other objects, such as the
// kernel), in the order they were added.
zcl_mem_use *back_begin(zcl_mem_use_list *list)
{
    return list->back_cursor + 1;
}

// Takes a reference on the objects of [first, first + count); on a released one, drops what it took.
bool acquire_range(zcl_mem_use *first, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        zcl_object_header *object = static_cast<zcl_object_header *>(first[i].object);
        if (object && !cutils_refcount_try_retain(&object->refcount)) {
            while (i-- > 0)
                if (first[i].object)
                    zcl_object_drop(static_cast<zcl_object_header *>(first[i].object));
            return false;
        }
    }
    return true;
}

void release_range(zcl_mem_use *first, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (first[i].object)
            zcl_object_drop(static_cast<zcl_object_header *>(first[i].object));
}

} // namespace

extern "C" {

zcl_status zcl_command_alloc(zcl_context *context, const zcl_device *device, uint32_t entry_count,
                             zcl_command **command_out)
{
    *command_out = nullptr;
    cmem_hmem_linear_pin *pin = zcl_simulated_failure() ? nullptr : cmem_hmem_linear_pin_new(&context->linear);
    if (!pin)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    zcl_command *command = zcl_simulated_failure() ? nullptr
                                                   : static_cast<zcl_command *>(cmem_hmem_linear_alloc(
                                                         &context->linear, sizeof *command, kCommandAlignExp));
    zcl_mem_use_list *list = nullptr;
    if (command && entry_count) {
        uint64_t bytes = uint64_t(entry_count) * sizeof(zcl_mem_use);
        list = static_cast<zcl_mem_use_list *>(
            cmem_hmem_linear_alloc(&context->linear, sizeof *list, kCommandAlignExp));
        zcl_mem_use *entries =
            list && bytes <= UINT32_MAX && !zcl_simulated_failure()
                ? static_cast<zcl_mem_use *>(cmem_hmem_linear_alloc(&context->linear, uint32_t(bytes), kCommandAlignExp))
                : nullptr;
        if (!entries)
            command = nullptr;
        else
            *list = {entries, entry_count, 0, entries + entry_count - 1, 0};
    }
    if (!command) {
        cmem_hmem_linear_pin_delete(pin);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    memset(command, 0, sizeof *command);
    command->context = context;
    command->device = device;
    command->pin = pin;
    command->uses = list;
    *command_out = command;
    return ZCL_STATUS_OK;
}

zcl_status zcl_command_add_use(zcl_command *command, const zcl_mem_use *use)
{
    zcl_mem_use_list *list = command->uses;
    if (!list || list->front_count + list->back_count >= list->capacity)
        return ZCL_STATUS_INVALID_VALUE;
    const zcl_object_header *object = static_cast<const zcl_object_header *>(use->object);
    if (!object || object->tag == ZCL_OBJECT_MEM) {
        list->entries[list->front_count++] = *use;
    } else {
        *list->back_cursor-- = *use;
        ++list->back_count;
    }
    return ZCL_STATUS_OK;
}

int zcl_command_acquire_uses(zcl_command *command)
{
    zcl_mem_use_list *list = command->uses;
    if (!list)
        return 1;
    if (!acquire_range(list->entries, list->front_count))
        return 0;
    if (!acquire_range(back_begin(list), list->back_count)) {
        release_range(list->entries, list->front_count);
        return 0;
    }
    return 1;
}

void zcl_command_release_uses(zcl_command *command)
{
    zcl_mem_use_list *list = command->uses;
    if (!list)
        return;
    release_range(list->entries, list->front_count);
    release_range(back_begin(list), list->back_count);
}

int zcl_command_discard(zcl_command *command)
{
    // A command in flight belongs to its completion.
    if (command->submitted)
        return 1;
    zcl_launch_release_job(command);
    zcl_command_release_uses(command);
    zcl_event *event = command->event;
    int result = cmem_hmem_linear_pin_delete(command->pin);
    if (event)
        zcl_object_drop(&event->header);
    return result;
}

} // extern "C"

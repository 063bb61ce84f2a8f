/*
 * Dependency lists, command metadata, executors and memory range lists.
 */
#include <string.h>

#include "cmarp_internal.h"

namespace {

// Initial capacity requested for a dependency list; cmar_dependency_list_add grows the array once
// count reaches capacity.
constexpr uint32_t kDependencyListInitial = 6;

// The array stores untyped bytes, so T must be the type whose size was given at init and reserve.
// The pointer goes stale when a reserve moves the elements to a new buffer.
template <typename T> T *entries_of(const cutils_growable_array &array)
{
    return (T *)array.buffer;
}

// The refcount calls this with the address of the embedded ref, so the list is found by
// subtracting that field's offset. Clearing comes first because it reads the events out of the
// buffer that the term call then gives up.
void cmarp_dependency_list_destroy(cutils_refcount *record)
{
    cmar_dependency_list *list = (cmar_dependency_list *)((char *)record - offsetof(cmar_dependency_list, ref));
    cmar_dependency_list_clear(list);
    cutils_growable_array_term(&list->entries);
    cmarp_heap_free(list);
}

// Frees the record alone; whatever the slots point to is left untouched and stays with its owner.
void metadata_destroy(cutils_refcount *record)
{
    cmarp_heap_free((char *)record - offsetof(cmar_metadata, ref));
}

// Ranges are plain values, so unlike dependencies they need no release per entry before the buffer
// goes.
void range_list_destroy(cutils_refcount *record)
{
    cmar_memory_range_list *list = (cmar_memory_range_list *)((char *)record - offsetof(cmar_memory_range_list, ref));
    cutils_growable_array_term(&list->entries);
    cmarp_heap_free(list);
}

} // namespace

extern "C" {

// The caller gets the list with one reference, or NULL when either the record or its array cannot
// be allocated.
cmar_dependency_list *cmar_dependency_list_new(cctx_context *ctx)
{
    cmar_dependency_list *list = (cmar_dependency_list *)cmarp_heap_alloc(ctx, sizeof *list);
    if (!list)
        return NULL;
    if (cutils_growable_array_init(&list->entries, &ctx->cmar.heap, sizeof(cmar_dependency), kDependencyListInitial) !=
        DRV_STATUS_OK) {
        cmarp_heap_free(list);
        return NULL;
    }
    cutils_refcount_init(&list->ref, cmarp_dependency_list_destroy, 1);
    list->ctx = ctx;
    return list;
}

// Repeats are merged only with the last entry, and a data dependency is never weakened to an order
// one. Adding A, then A with data, then B, then A leaves three entries: A with data, B, A. Each
// entry holds one reference to its event, so a merged add takes none.
int cmar_dependency_list_add(cmar_dependency_list *list, cmar_event *event, uint8_t data)
{
    cmar_dependency *entries = entries_of<cmar_dependency>(list->entries);
    uint32_t count = list->entries.count;
    if (count > 0 && entries[count - 1].event == event) {
        if (data)
            entries[count - 1].data = 1;
        return CMAR_OK;
    }
    // Growth comes before the retain, so running out of memory leaves both the list and the
    // event's reference count as they were.
    if (count == list->entries.capacity &&
        cutils_growable_array_reserve(&list->entries, sizeof(cmar_dependency), count + 1,
                                      CUTILS_GROWABLE_ARRAY_STEP) != DRV_STATUS_OK)
        return CMAR_OUT_OF_MEMORY;
    cmar_event_retain(event);
    // The buffer is looked up again because the reserve may have moved it, leaving `entries`
    // stale.
    entries_of<cmar_dependency>(list->entries)[list->entries.count++] = {event, (uint8_t)(data ? 1 : 0)};
    return CMAR_OK;
}

// Goes through cmar_dependency_list_add, so the first appended entry can merge with this list's
// last one. On failure the entries added so far stay in the list.
int cmar_dependency_list_append_list(cmar_dependency_list *list, const cmar_dependency_list *other)
{
    const cmar_dependency *entries = entries_of<cmar_dependency>(other->entries);
    for (uint32_t i = 0; i < other->entries.count; ++i)
        if (int result = cmar_dependency_list_add(list, entries[i].event, entries[i].data))
            return result;
    return CMAR_OK;
}

// Drops the reference held by each entry but keeps the buffer, so the list can be refilled without
// allocating.
void cmar_dependency_list_clear(cmar_dependency_list *list)
{
    cmar_dependency *entries = entries_of<cmar_dependency>(list->entries);
    for (uint32_t i = 0; i < list->entries.count; ++i)
        cmar_event_release(entries[i].event);
    list->entries.count = 0;
}

uint32_t cmar_dependency_list_count(const cmar_dependency_list *list)
{
    return list->entries.count;
}

void cmar_dependency_list_release(cmar_dependency_list *list)
{
    if (list)
        cutils_refcount_release(&list->ref);
}

cmar_metadata *cmar_metadata_new(cctx_context *ctx)
{
    cmar_metadata *metadata = (cmar_metadata *)cmarp_heap_alloc(ctx, sizeof *metadata);
    if (!metadata)
        return NULL;
    // Must precede the refcount setup, which it would otherwise wipe; it also makes unset slots
    // read as NULL.
    memset(metadata, 0, sizeof *metadata);
    cutils_refcount_init(&metadata->ref, metadata_destroy, 1);
    metadata->ctx = ctx;
    return metadata;
}

// An out-of-range slot is ignored without an error. A pointer already in the slot is overwritten,
// not released.
void cmar_metadata_set(cmar_metadata *metadata, uint32_t slot, void *pointer)
{
    if (slot < CMAR_METADATA_SLOTS)
        metadata->slots[slot] = pointer;
}

void cmar_metadata_release(cmar_metadata *metadata)
{
    if (metadata)
        cutils_refcount_release(&metadata->ref);
}

// Only execute is mandatory here; attach and detach are tested for NULL before they are called.
// NULL is returned for a missing execute, a failed allocation or an attach that reports nonzero.
cmar_executor *cmar_executor_new(cctx_context *ctx, cmar_executor_attach_fn attach, cmar_executor_detach_fn detach,
                                 cmar_executor_execute_fn execute, cmar_executor_complete_fn complete,
                                 cmar_executor_batch_hook_fn batch_hook, cmar_executor_enqueue_hook_fn enqueue_hook,
                                 cmar_executor_job_fn job_accessor, void *user_data)
{
    if (!execute)
        return NULL;
    cmar_executor *executor = (cmar_executor *)cmarp_heap_alloc(ctx, sizeof *executor);
    if (!executor)
        return NULL;
    memset(executor, 0, sizeof *executor);
    executor->ctx = ctx;
    executor->execute = execute;
    executor->complete = complete;
    executor->detach = detach;
    executor->batch_hook = batch_hook;
    executor->enqueue_hook = enqueue_hook;
    executor->job_accessor = job_accessor;
    executor->user_data = user_data;
    // Attach runs once the callbacks and user data are in place, so it can read them through the
    // executor. The executor is not yet on the context's list, so a failure only has to free the
    // record, and detach is not called.
    if (attach && attach(ctx, &executor->state, executor, user_data) != 0) {
        cmarp_heap_free(executor);
        return NULL;
    }
    cmar_context *cmar = cmarp_ctx(ctx);
    // The lock covers just the list insertion, so attach runs without this function holding it.
    osup_mutex_lock(&cmar->executor_lock);
    cutilsp_dlist_push_front(&cmar->executors, &executor->link);
    osup_mutex_unlock(&cmar->executor_lock);
    return executor;
}

// Does not unlink the executor from the context's list, so the caller must see that nobody reaches
// it there afterwards. Detach goes first because it still receives the executor.
void cmarp_executor_destroy(cmar_executor *executor)
{
    if (executor->detach)
        executor->detach(executor->state, executor);
    cmarp_heap_free(executor);
}

void *cmar_executor_get_user_data(cmar_executor *executor)
{
    return executor->user_data;
}

// Gives what attach stored through its state pointer, or NULL if it stored nothing.
void *cmar_executor_get_state(cmar_executor *executor)
{
    return executor->state;
}

cctx_context *cmar_executor_get_context(cmar_executor *executor)
{
    return executor->ctx;
}

cmar_memory_range_list *cmar_memory_range_list_new(cctx_context *ctx)
{
    cmar_memory_range_list *list = (cmar_memory_range_list *)cmarp_heap_alloc(ctx, sizeof *list);
    if (!list)
        return NULL;
    if (cutils_growable_array_init(&list->entries, &ctx->cmar.heap, sizeof(cmar_memory_range), 1) != DRV_STATUS_OK) {
        cmarp_heap_free(list);
        return NULL;
    }
    cutils_refcount_init(&list->ref, range_list_destroy, 1);
    list->ctx = ctx;
    return list;
}

// Equal or adjacent ranges are not merged: appending the same triple twice gives two entries. On
// failure the list is unchanged.
int cmar_memory_range_list_append(cmar_memory_range_list *list, uint32_t value, uint32_t first, uint32_t second)
{
    if (list->entries.count == list->entries.capacity &&
        cutils_growable_array_reserve(&list->entries, sizeof(cmar_memory_range), list->entries.count + 1,
                                      CUTILS_GROWABLE_ARRAY_STEP) != DRV_STATUS_OK)
        return CMAR_OUT_OF_MEMORY;
    entries_of<cmar_memory_range>(list->entries)[list->entries.count++] = {value, first, second};
    return CMAR_OK;
}

uint32_t cmar_memory_range_list_count(const cmar_memory_range_list *list)
{
    return list->entries.count;
}

// Points straight into the list's buffer, so it must not be used after an append that grows the
// list or after the last release.
const cmar_memory_range *cmar_memory_range_list_entries(const cmar_memory_range_list *list)
{
    return entries_of<cmar_memory_range>(list->entries);
}

// Resets the count alone; the buffer is kept for later appends.
void cmar_memory_range_list_clear(cmar_memory_range_list *list)
{
    list->entries.count = 0;
}

void cmar_memory_range_list_release(cmar_memory_range_list *list)
{
    if (list)
        cutils_refcount_release(&list->ref);
}

} // extern "C"

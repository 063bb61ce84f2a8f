/*
 * Templates and instances: reference counts, copy-on-write instance replacement and timestamps.
 */
#include "cobj_template.h"

#include "cobjp_object.h"

extern "C" {

// Keeps a reference-counted template pointing at its current instance and swaps in a fresh
// instance on request, while holders of the old one keep it through their own references. Creation
// and lookup go through the template's optional mutex, and the replaced instance is marked as no
// longer current. Each instance also carries an id and an atomic counter that together form
// timestamps for detecting content changes. Kind-specific work is reached through the creator
// callback and the instance's operations table.
void cobjp_template_init(cobj_template *tmpl, cobj_instance *instance, cctx_context *ctx,
                         cobj_instance_creator creator, void (*release)(cutils_refcount *record))
{
    cutils_refcount_init(&tmpl->refcount, release, 1);
    tmpl->instance = instance;
    tmpl->ctx = ctx;
    tmpl->locking_enabled = false;
    tmpl->serial = 1;
    tmpl->creator = creator;
}

void cobjp_template_term(cobj_template *tmpl)
{
    cobj_instance_release(tmpl->instance);
    tmpl->instance = NULL;
    // The mutex exists only once locking has been enabled, so the flag decides whether there is
    // one to destroy.
    if (tmpl->locking_enabled) {
        osup_d_mutex_term(&tmpl->mutex);
        tmpl->locking_enabled = false;
    }
}

drv_status cobj_template_enable_locking(cobj_template *tmpl)
{
    if (__atomic_load_n(&tmpl->locking_enabled, __ATOMIC_ACQUIRE))
        return DRV_STATUS_OK;
    if (osup_d_mutex_init(&tmpl->mutex) != 0)
        return DRV_STATUS_FAILED;
    // Published only after the mutex is initialised: the release store pairs with the acquire
    // loads elsewhere, so a thread that sees true also sees a usable mutex. If initialisation
    // fails, the flag stays false.
    __atomic_store_n(&tmpl->locking_enabled, true, __ATOMIC_RELEASE);
    return DRV_STATUS_OK;
}

void cobj_template_retain(cobj_template *tmpl)
{
    cutils_refcount_retain(&tmpl->refcount);
}

void cobj_template_release(cobj_template *tmpl)
{
    if (tmpl)
        cutils_refcount_release(&tmpl->refcount);
}

void cobjp_template_lock(cobj_template *tmpl)
{
    osup_mutex_lock(&tmpl->mutex);
}

void cobjp_template_unlock(cobj_template *tmpl)
{
    osup_mutex_unlock(&tmpl->mutex);
}

bool cobj_template_can_create_instance(const cobj_template *tmpl)
{
    return tmpl->creator != NULL;
}

drv_status cobj_template_create_instance(cobj_template *tmpl, cobj_instance **instance)
{
    // Cleared first so that every failure path leaves the caller with NULL.
    if (instance)
        *instance = NULL;
    if (!tmpl->creator)
        return DRV_STATUS_FAILED;
    // Read once and kept, so the unlock below matches the lock even if locking is enabled in
    // between.
    bool locking = __atomic_load_n(&tmpl->locking_enabled, __ATOMIC_ACQUIRE);
    if (locking)
        cobjp_template_lock(tmpl);
    // Wraps past 0: after UINT32_MAX comes 1. The serial advances even when the creator then
    // fails, so successive instances may have gaps between their serials.
    tmpl->serial = tmpl->serial == UINT32_MAX ? 1 : tmpl->serial + 1;
    cobj_instance *created = NULL;
    drv_status status = tmpl->creator(tmpl, tmpl->serial, &created);
    if (status == DRV_STATUS_OK) {
        cobj_instance *old = tmpl->instance;
        if (old) {
            // Must come before the release, which may drop the last reference and end the
            // instance's life.
            __atomic_store_n(&old->current, false, __ATOMIC_RELEASE);
            cobj_instance_release(old);
        }
        // The template keeps the reference the creator handed over; a caller that asked for the
        // instance gets a second one and must release it.
        tmpl->instance = created;
        if (instance) {
            cobj_instance_retain(created);
            *instance = created;
        }
    }
    if (locking)
        cobjp_template_unlock(tmpl);
    return status;
}

cobj_instance *cobj_template_get_current_instance(cobj_template *tmpl)
{
    bool locking = __atomic_load_n(&tmpl->locking_enabled, __ATOMIC_ACQUIRE);
    if (locking)
        cobjp_template_lock(tmpl);
    cobj_instance *instance = tmpl->instance;
    // Retained while still under the lock; otherwise a concurrent replacement could release the
    // instance between the read and the retain.
    if (instance)
        cobj_instance_retain(instance);
    if (locking)
        cobjp_template_unlock(tmpl);
    return instance;
}

void cobjp_instance_init(cobj_instance *instance, cctx_context *ctx, uint32_t timestamp_id, uint32_t import_count,
                         cmem_heap *heap, const cobj_instance_ops *ops, void (*release)(cutils_refcount *record))
{
    cutils_refcount_init(&instance->refcount, release, 1);
    instance->ctx = ctx;
    // The table is copied by value, so the caller's copy need not outlive this call.
    instance->ops = *ops;
    instance->heap = heap;
    instance->timestamp_id = timestamp_id;
    __atomic_store_n(&instance->timestamp_counter, 0u, __ATOMIC_RELAXED);
    instance->import_count = import_count;
    __atomic_store_n(&instance->current, true, __ATOMIC_RELEASE);
}

void cobj_instance_retain(cobj_instance *instance)
{
    cutils_refcount_retain(&instance->refcount);
}

void cobj_instance_release(cobj_instance *instance)
{
    if (instance)
        cutils_refcount_release(&instance->refcount);
}

bool cobj_instance_is_current(const cobj_instance *instance)
{
    return __atomic_load_n(&instance->current, __ATOMIC_ACQUIRE);
}

uint32_t cobj_instance_get_import_handles(cobj_instance *instance, uint64_t *handles, uint32_t capacity)
{
    if (instance->import_count == 0)
        return 0;
    // The operation gets the capacity, but the return value is the full import count, even when
    // that is larger than the capacity.
    instance->ops.import_handles(instance, handles, capacity);
    return instance->import_count;
}

drv_status cobj_instance_copy_contents(cobj_instance *source, cobj_instance *destination, void *argument)
{
    // Sharing the same copy function serves as the test that both instances are of a compatible
    // kind.
    if (!source->ops.copy_contents || source->ops.copy_contents != destination->ops.copy_contents)
        return DRV_STATUS_FAILED;
    return source->ops.copy_contents(source, destination, argument);
}

void cobj_instance_get_timestamp(cobj_instance *instance, cobj_timestamp *timestamp)
{
    // An id of 0 means the instance is not tracked, so the result is the zero timestamp, which
    // compares equal to nothing.
    if (instance->timestamp_id == 0) {
        cobj_timestamp_init(timestamp);
        return;
    }
    timestamp->id = instance->timestamp_id;
    timestamp->counter = __atomic_load_n(&instance->timestamp_counter, __ATOMIC_ACQUIRE);
}

void cobjp_instance_update_timestamp(cobj_instance *instance, cobj_timestamp *before, cobj_timestamp *after)
{
    if (instance->timestamp_id == 0) {
        if (before)
            cobj_timestamp_init(before);
        if (after)
            cobj_timestamp_init(after);
        return;
    }
    // The atomic add gives concurrent callers distinct steps: with a counter of 7, before gets 7
    // and after gets 8.
    uint32_t old = __atomic_fetch_add(&instance->timestamp_counter, 1u, __ATOMIC_ACQ_REL);
    if (before)
        *before = {instance->timestamp_id, old};
    if (after)
        *after = {instance->timestamp_id, old + 1};
}

void cobj_instance_changed(cobj_instance *instance, cobj_timestamp *before, cobj_timestamp *after)
{
    // A kind's own operation replaces the default entirely, so it is responsible for filling the
    // outputs.
    if (instance->ops.changed)
        instance->ops.changed(instance, before, after);
    else
        cobjp_instance_update_timestamp(instance, before, after);
}

drv_status cobjp_instance_editor_new(cobj_instance *instance, const cmem_allocation *allocation, uint64_t offset,
                                     uint64_t size, cobj_editor **editor)
{
    return cobjp_editor_new(editor, instance, allocation, 0, offset, size);
}

void cobj_timestamp_init(cobj_timestamp *timestamp)
{
    timestamp->id = 0;
    timestamp->counter = 0;
}

bool cobj_timestamp_equal(const cobj_timestamp *a, const cobj_timestamp *b)
{
    // An id of 0 is unequal even to itself, so untracked contents are never taken as unchanged.
    return a->id != 0 && a->id == b->id && a->counter == b->counter;
}

} // extern "C"

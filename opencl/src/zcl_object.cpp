// Object headers, handle validation, retain and release.
#include "zcl_object.h"

// Platform and device records carry only the short handle header, while counted objects carry the
// longer object header. Matching offsets let tag checks and dispatch read either kind through
// zcl_handle_header.
static_assert(offsetof(zcl_object_header, dispatch) == offsetof(zcl_handle_header, dispatch) &&
                  offsetof(zcl_object_header, tag) == offsetof(zcl_handle_header, tag),
              "every handle keeps the dispatch pointer and the tag at the same place");
static_assert(offsetof(zcl_object_header, dispatch) == 0, "the ICD loader reads the dispatch pointer first");

namespace
{

} // namespace

extern "C" {

// Fills only the prefix shared by all handles. A counted object also needs zcl_object_init_owner
// before its count or owner is read.
void *zcl_object_init(void *object, zcl_object_type tag)
{
    zcl_handle_header *header = static_cast<zcl_handle_header *>(object);
    header->dispatch = &zcl_icd_dispatch;
    header->tag = tag;
    return object;
}

void zcl_object_init_owner(zcl_object_header *header, void (*release)(zcl_refcount *record), zcl_context *owner)
{
    // The new object takes a reference on its context, so the context cannot go away while that
    // reference is held. A null owner is allowed and takes none. The cast relies on the object
    // header being the first member of zcl_context.
    if (owner)
        cutils_refcount_retain(&reinterpret_cast<zcl_object_header *>(owner)->refcount);
    header->owner = owner;
    // The count starts at 1, which is the creator's own reference; release is the callback given
    // to the counter.
    cutils_refcount_init(&header->refcount, release, 1);
}

// Null yields 0, but any other pointer must be readable, since the tag is loaded through it.
int zcl_handle_has_tag(const void *handle, zcl_object_type tag)
{
    return handle && static_cast<const zcl_handle_header *>(handle)->tag == static_cast<uint32_t>(tag);
}

int zcl_object_is_live(const void *handle, zcl_object_type tag)
{
    // The tag is tested before the count: only a counted object has a count to read, and either failure
    // gives the same answer.
    if (!zcl_handle_has_tag(handle, tag))
        return 0;
    // These two are static constants without a count, so reading one would hit their other fields.
    if (tag == ZCL_OBJECT_PLATFORM || tag == ZCL_OBJECT_DEVICE)
        return 1;
    // This is a snapshot that takes no reference, so the count may change right after it.
    return cutils_refcount_get(&static_cast<const zcl_object_header *>(handle)->refcount) != 0;
}

// The caller supplies the error for its type: a refused retain through zcl_mem_retain returns
// ZCL_STATUS_INVALID_MEM_OBJECT.
zcl_status zcl_object_retain(zcl_object_header *header, zcl_status failure)
{
    return cutils_refcount_try_retain(&header->refcount) ? ZCL_STATUS_OK : failure;
}

zcl_status zcl_object_release(zcl_object_header *header, zcl_status failure)
{
    return cutils_refcount_try_release(&header->refcount) ? ZCL_STATUS_OK : failure;
}

// Reports no status, so it suits references the runtime itself holds, as when
// zcl_device_event_buffer_create abandons its buffer after a failed upload.
void zcl_object_drop(zcl_object_header *header)
{
    cutils_refcount_release(&header->refcount);
}

zcl_context *zcl_object_context(const void *handle)
{
    const zcl_object_header *header = static_cast<const zcl_object_header *>(handle);
    // A context answers with itself, not with its owner field. The handle must be a counted
    // object, because platform and device have no owner to read.
    if (header->tag == ZCL_OBJECT_CONTEXT)
        return reinterpret_cast<zcl_context *>(const_cast<zcl_object_header *>(header));
    return header->owner;
}

#define ZCL_COUNTED_TYPE_RETAIN(type, failure)                                                                         \
    zcl_status type##_retain(struct type *object)                                                                      \
    {                                                                                                                  \
        return zcl_object_retain(reinterpret_cast<zcl_object_header *>(object), failure);                              \
    }
#define ZCL_COUNTED_TYPE_RELEASE(type, failure)                                                                        \
    zcl_status type##_release(struct type *object)                                                                     \
    {                                                                                                                  \
        return zcl_object_release(reinterpret_cast<zcl_object_header *>(object), failure);                             \
    }

// Each line defines one typed entry point, here zcl_context_retain. Queues get only the retain
// half from these macros.
ZCL_COUNTED_TYPE_RETAIN(zcl_context, ZCL_STATUS_INVALID_CONTEXT)
ZCL_COUNTED_TYPE_RELEASE(zcl_context, ZCL_STATUS_INVALID_CONTEXT)
ZCL_COUNTED_TYPE_RETAIN(zcl_command_queue, ZCL_STATUS_INVALID_COMMAND_QUEUE)
ZCL_COUNTED_TYPE_RETAIN(zcl_mem, ZCL_STATUS_INVALID_MEM_OBJECT)
ZCL_COUNTED_TYPE_RELEASE(zcl_mem, ZCL_STATUS_INVALID_MEM_OBJECT)
ZCL_COUNTED_TYPE_RETAIN(zcl_sampler, ZCL_STATUS_INVALID_SAMPLER)
ZCL_COUNTED_TYPE_RELEASE(zcl_sampler, ZCL_STATUS_INVALID_SAMPLER)
ZCL_COUNTED_TYPE_RETAIN(zcl_event, ZCL_STATUS_INVALID_EVENT)
ZCL_COUNTED_TYPE_RELEASE(zcl_event, ZCL_STATUS_INVALID_EVENT)
ZCL_COUNTED_TYPE_RETAIN(zcl_program, ZCL_STATUS_INVALID_PROGRAM)
ZCL_COUNTED_TYPE_RELEASE(zcl_program, ZCL_STATUS_INVALID_PROGRAM)
ZCL_COUNTED_TYPE_RETAIN(zcl_kernel, ZCL_STATUS_INVALID_KERNEL)
ZCL_COUNTED_TYPE_RELEASE(zcl_kernel, ZCL_STATUS_INVALID_KERNEL)

} // extern "C"

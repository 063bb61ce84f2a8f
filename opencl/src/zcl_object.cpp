// Object headers, handle validation, retain and release.
#include "zcl_object.h"

static_assert(offsetof(zcl_object_header, dispatch) == offsetof(zcl_handle_header, dispatch) &&
                  offsetof(zcl_object_header, tag) == offsetof(zcl_handle_header, tag),
              "every handle keeps the dispatch pointer and the tag at the same place");
static_assert(offsetof(zcl_object_header, dispatch) == 0, "the ICD loader reads the dispatch pointer first");

namespace
{

int32_t load_count(const zcl_object_header *header)
{
    return __atomic_load_n(&header->refcount.count, __ATOMIC_SEQ_CST);
}

void run_release(zcl_object_header *header)
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    header->refcount.release(&header->refcount);
}

} // namespace

extern "C" {

void *zcl_object_init(void *object, zcl_object_type tag)
{
    zcl_handle_header *header = static_cast<zcl_handle_header *>(object);
    header->dispatch = &zcl_icd_dispatch;
    header->tag = tag;
    return object;
}

void zcl_object_init_owner(zcl_object_header *header, void (*release)(zcl_refcount *record), zcl_context *owner)
{
    if (owner)
        __atomic_add_fetch(&reinterpret_cast<zcl_object_header *>(owner)->refcount.count, 1, __ATOMIC_SEQ_CST);
    header->owner = owner;
    header->refcount.release = release;
    __atomic_store_n(&header->refcount.count, 1, __ATOMIC_SEQ_CST);
}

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
    if (tag == ZCL_OBJECT_PLATFORM || tag == ZCL_OBJECT_DEVICE)
        return 1;
    return load_count(static_cast<const zcl_object_header *>(handle)) != 0;
}

zcl_status zcl_object_retain(zcl_object_header *header, zcl_status failure)
{
    int32_t count = load_count(header);
    do {
        if (count == 0)
            return failure;
    } while (!__atomic_compare_exchange_n(&header->refcount.count, &count, count + 1, false, __ATOMIC_SEQ_CST,
                                          __ATOMIC_SEQ_CST));
    return ZCL_STATUS_OK;
}

zcl_status zcl_object_release(zcl_object_header *header, zcl_status failure)
{
    int32_t count = load_count(header);
    do {
        if (count == 0)
            return failure;
    } while (!__atomic_compare_exchange_n(&header->refcount.count, &count, count - 1, false, __ATOMIC_SEQ_CST,
                                          __ATOMIC_SEQ_CST));
    if (count == 1)
        run_release(header);
    return ZCL_STATUS_OK;
}

void zcl_object_drop(zcl_object_header *header)
{
    if (__atomic_fetch_sub(&header->refcount.count, 1, __ATOMIC_SEQ_CST) == 1)
        run_release(header);
}

zcl_context *zcl_object_context(const void *handle)
{
    const zcl_object_header *header = static_cast<const zcl_object_header *>(handle);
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

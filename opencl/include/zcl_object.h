/* The common header of every OpenCL object the library hands out, its type tags, handle validation and the
 * retain and release discipline.
 *
 * The first word of every object is the address of the one ICD dispatch table, so the ICD loader can call
 * through any handle. The platform and the device are static objects that carry only the dispatch pointer
 * and the tag; every other object carries the full header and is reference counted. */
#ifndef ZCL_OBJECT_H
#define ZCL_OBJECT_H

#include "cutils_refcount.h"
#include <stddef.h>
#include <stdint.h>

#include "zcl_cl.h"
#include "zcl_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum zcl_object_type {
    ZCL_OBJECT_PLATFORM = 11,
    ZCL_OBJECT_DEVICE = 22,
    ZCL_OBJECT_CONTEXT = 33,
    ZCL_OBJECT_COMMAND_QUEUE = 44,
    ZCL_OBJECT_MEM = 55, /* buffers, sub-buffers, images, pipes and imported memory */
    ZCL_OBJECT_PROGRAM = 66,
    ZCL_OBJECT_KERNEL = 77,
    ZCL_OBJECT_EVENT = 88, /* command events and user events */
    ZCL_OBJECT_SAMPLER = 99,
} zcl_object_type;

struct zcl_context;
struct zcl_command_queue;
struct zcl_mem;
struct zcl_sampler;
struct zcl_event;
struct zcl_program;
struct zcl_kernel;

/* Counted objects carry the driver's reference record (0 means released). */
typedef cutils_refcount zcl_refcount;

/* What every handle starts with, the static objects included. */
typedef struct zcl_handle_header {
    const cl_icd_dispatch *dispatch;
    uint32_t tag;
} zcl_handle_header;

/* The header of every counted object. */
typedef struct zcl_object_header {
    const cl_icd_dispatch *dispatch;
    uint32_t tag;
    /* Owning context, on which the object holds one reference; NULL for contexts. */
    struct zcl_context *owner;
    zcl_refcount refcount;
} zcl_object_header;

/* The one dispatch table (zcl_dispatch.cpp). */
extern const cl_icd_dispatch zcl_icd_dispatch;

/* Stores the dispatch pointer and the tag; returns the object. */
void *zcl_object_init(void *object, zcl_object_type tag);

/* Takes a reference on the owner (when there is one), stores owner and callback and sets the count to 1.
 * The caller holds a reference on the owner, so a plain increment is enough. */
void zcl_object_init_owner(zcl_object_header *header, void (*release)(zcl_refcount *record), struct zcl_context *owner);

/* The header of the object whose reference record is `record`; for release callbacks. */
static inline zcl_object_header *zcl_object_of_refcount(zcl_refcount *record)
{
    return (zcl_object_header *)((char *)record - offsetof(zcl_object_header, refcount));
}

/* Handle validation. A counted handle is valid when it is not NULL, carries the expected tag and its count
 * is not 0 (a released object is rejected while its memory still exists). The platform and the device are
 * checked for NULL and tag only. */
int zcl_handle_has_tag(const void *handle, zcl_object_type tag);
int zcl_object_is_live(const void *handle, zcl_object_type tag);

/* Retain and release of a counted object. Both return 0, or `failure` (the invalid-object status of the
 * object's type) when the count is already 0; the release that drops the last reference issues a full
 * barrier and runs the release callback on the calling thread. */
zcl_status zcl_object_retain(zcl_object_header *header, zcl_status failure);
zcl_status zcl_object_release(zcl_object_header *header, zcl_status failure);
/* Drops a reference that internal code owns (failure paths of creation, commands): fetch-and-subtract,
 * and the release callback when the count reaches 0. */
void zcl_object_drop(zcl_object_header *header);

/* The owning context of a counted object; a context is its own. */
struct zcl_context *zcl_object_context(const void *handle);

/* Retain and release of the counted types (failure statuses 22, 24, 26, 30, 47, 33, 37). Releasing a
 * command queue flushes it first and belongs with the queues. */
zcl_status zcl_context_retain(struct zcl_context *context);
zcl_status zcl_context_release(struct zcl_context *context);
zcl_status zcl_command_queue_retain(struct zcl_command_queue *queue);
zcl_status zcl_mem_retain(struct zcl_mem *mem);
zcl_status zcl_mem_release(struct zcl_mem *mem);
zcl_status zcl_sampler_retain(struct zcl_sampler *sampler);
zcl_status zcl_sampler_release(struct zcl_sampler *sampler);
zcl_status zcl_event_retain(struct zcl_event *event);
zcl_status zcl_event_release(struct zcl_event *event);
zcl_status zcl_program_retain(struct zcl_program *program);
zcl_status zcl_program_release(struct zcl_program *program);
zcl_status zcl_kernel_retain(struct zcl_kernel *kernel);
zcl_status zcl_kernel_release(struct zcl_kernel *kernel);

#ifdef __cplusplus
}
#endif

#endif /* ZCL_OBJECT_H */

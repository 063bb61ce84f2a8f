/*
 * Templates and instances: the common base of the object model's surfaces, images and buffers.
 *
 * A template describes an object and always points at one current instance, which owns the memory. When the
 * object must change while the GPU may still read the old contents, the template creates a fresh instance
 * (copy-on-write) and makes it current; holders of the old one keep it alive through its reference count.
 * An instance's timestamp {id, counter} names one state of its contents.
 */
#ifndef COBJ_TEMPLATE_H
#define COBJ_TEMPLATE_H

#include <stdbool.h>
#include <stdint.h>

#include "cutils_refcount.h"
#include "drv_status.h"
#include "osu_sync.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;
struct cmem_heap;
struct cmem_allocation;
struct cobj_editor;

typedef struct cobj_instance cobj_instance;
typedef struct cobj_template cobj_template;

/* A timestamp: a zero id means none. */
typedef struct cobj_timestamp {
    uint32_t id;
    uint32_t counter;
} cobj_timestamp;

/* Operations of an instance kind, copied into every instance at creation. */
typedef struct cobj_instance_ops {
    /* Writes up to capacity kernel handles of the imported memory the instance uses. */
    void (*import_handles)(cobj_instance *instance, uint64_t *handles, uint32_t capacity);
    drv_status (*copy_contents)(cobj_instance *source, cobj_instance *destination, void *argument);
    /* NULL for kinds that only advance their timestamp. */
    void (*changed)(cobj_instance *instance, cobj_timestamp *before, cobj_timestamp *after);
} cobj_instance_ops;

/* Makes the instance of a new serial for a template: 0, or the failure with *instance untouched. */
typedef drv_status (*cobj_instance_creator)(cobj_template *tmpl, uint32_t serial, cobj_instance **instance);

struct cobj_instance {
    cutils_refcount refcount; /* the kind's callback frees the instance and its memory */
    struct cctx_context *ctx;
    cobj_instance_ops ops;
    struct cmem_heap *heap;   /* NULL for external memory */
    uint32_t timestamp_id;    /* 0: no timestamps */
    uint32_t timestamp_counter; /* atomic */
    uint32_t import_count;    /* allocations of imported memory */
    bool current;             /* atomic; cleared when the template replaces it */
};

struct cobj_template {
    cutils_refcount refcount;  /* the kind's callback calls cobjp_template_term and frees the template */
    cobj_instance *instance;   /* owned; NULL for an image template without an instance */
    struct cctx_context *ctx;
    osup_mutex mutex;          /* valid while locking is enabled */
    bool locking_enabled;
    uint32_t serial;           /* serial of the newest instance: 1 at creation, never 0 */
    cobj_instance_creator creator; /* NULL: the template cannot create instances */
};

/* The first call creates the mutex (3 when that fails); later calls return 0 at once. Call it before the
 * template is shared between threads. */
drv_status cobj_template_enable_locking(cobj_template *tmpl);
void cobj_template_retain(cobj_template *tmpl);
/* NULL does nothing. */
void cobj_template_release(cobj_template *tmpl);
bool cobj_template_can_create_instance(const cobj_template *tmpl);
/* Replaces the current instance by a new one of the next serial. 3 without a creator, else the creator's
 * status; the output, when given, receives the new instance with an added reference, or NULL on failure. */
drv_status cobj_template_create_instance(cobj_template *tmpl, cobj_instance **instance);
/* The current instance with an added reference (NULL when there is none). */
cobj_instance *cobj_template_get_current_instance(cobj_template *tmpl);

void cobj_instance_retain(cobj_instance *instance);
/* NULL does nothing. */
void cobj_instance_release(cobj_instance *instance);
bool cobj_instance_is_current(const cobj_instance *instance);
/* 0 when the instance uses no imported memory; else fills the array through its kind and returns the count. */
uint32_t cobj_instance_get_import_handles(cobj_instance *instance, uint64_t *handles, uint32_t capacity);
/* The source kind's copy when both instances are of one kind; 3 otherwise. */
drv_status cobj_instance_copy_contents(cobj_instance *source, cobj_instance *destination, void *argument);
void cobj_instance_get_timestamp(cobj_instance *instance, cobj_timestamp *timestamp);
/* Marks the contents changed through the kind's changed operation, or by advancing the timestamp. */
void cobj_instance_changed(cobj_instance *instance, cobj_timestamp *before, cobj_timestamp *after);

void cobj_timestamp_init(cobj_timestamp *timestamp);
/* True when a names a state (nonzero id) and b names the same one. */
bool cobj_timestamp_equal(const cobj_timestamp *a, const cobj_timestamp *b);

#ifdef __cplusplus
}
#endif

#endif

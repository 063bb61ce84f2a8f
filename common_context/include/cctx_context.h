/*
 * The common context: one zeroed block that holds the state of every driver sub-component inline, and the
 * start-up table that brings the sub-components up and down in order.
 */
#ifndef CCTX_CONTEXT_H
#define CCTX_CONTEXT_H

#include "cutils_refcount.h"
#include <stdint.h>

#include "base_context.h"
#include "cmar_context.h"
#include "cmem_context.h"
#include "cobj_context.h"
#include "cutils_histogram.h"
#include "zcl_opencl_context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Client APIs a context serves: bit 0 the object model, bit 1 OpenCL; bit 2 asks "BASE" for a just-in-time
 * GPU memory region. */
typedef uint32_t cctx_client_api_mask;

enum {
    CCTX_CLIENT_API_OBJECTS = 0x1u,
    CCTX_CLIENT_API_OPENCL = 0x2u,
    CCTX_CLIENT_API_JIT_MEMORY = 0x4u,
    CCTX_CLIENT_API_ALL = 0x7fffffffu
};

/* Memory channels: each has a histogram of live allocations by log2 size. */
typedef enum cctx_memory_channel {
    CCTX_MEMORY_CHANNEL_UNNAMED = 0,
    CCTX_MEMORY_CHANNEL_DEFAULT_HEAP = 1,
    CCTX_MEMORY_CHANNEL_FRAMEPOOL = 2,
    CCTX_MEMORY_CHANNEL_FRAME_INTERNAL = 3,
    CCTX_MEMORY_CHANNEL_GPU_PROGRAM = 4,
    CCTX_MEMORY_CHANNEL_EGL_COLOR_PLANE = 5,
    CCTX_MEMORY_CHANNEL_GLES_VAO = 6,
    CCTX_MEMORY_CHANNEL_IMAGE_DESCRIPTOR = 7,
    CCTX_MEMORY_CHANNEL_TEXTURE = 8,
    CCTX_MEMORY_CHANNEL_BUFFER = 9,
    CCTX_MEMORY_CHANNEL_CRC_BUFFER = 10,
    CCTX_MEMORY_CHANNEL_COUNT = 15
} cctx_memory_channel;

enum { CCTX_MEMORY_HISTOGRAM_BINS = 64 };

/* A channel histogram: the header followed by its bins. */
typedef struct cctx_channel_histogram {
    cutils_histogram header;
    cutils_histogram_bin bins[CCTX_MEMORY_HISTOGRAM_BINS];
} cctx_channel_histogram;

typedef struct cctx_context cctx_context;
struct cmar_executor;


struct cctx_context {
    base_context base;
    cmem_context cmem;
    cmar_context cmar;
    cobj_context cobj;
    opencl_context opencl;
    cutils_refcount refcount;
    uintptr_t cinstr_state[2];
    struct cmar_executor *gpu_executor;
    cutils_histogram *memory_channels[CCTX_MEMORY_CHANNEL_COUNT];
    cctx_channel_histogram channel_histograms[CCTX_MEMORY_CHANNEL_COUNT];
    cctx_client_api_mask client_api_mask;
    /* The start-up table the context was created with; it terminates with the same rows. */
    const struct cctxp_startup *startup;
};

/* One row of the start-up table. init returns nonzero on success. */
typedef struct cctx_subcomponent {
    int (*init)(cctx_context *ctx);
    void (*term)(cctx_context *ctx);
    const char *name;
    cctx_client_api_mask mask;
} cctx_subcomponent;

cctx_context *cctx_new_client_apis(cctx_client_api_mask mask);
cctx_context *cctx_new(void);
/* The process-wide default context with a new reference, or NULL when it cannot be created. */
cctx_context *cctx_get_default(void);
void cctx_retain(cctx_context *ctx);
void cctx_release(cctx_context *ctx);
struct cmar_executor *common_context_get_gpu_device(cctx_context *ctx);

int cctx_context_init(cctx_context *ctx);
int cctx_subcomponent_init_list(cctx_context *ctx, const cctx_subcomponent *rows, uint32_t count);
void cctx_subcomponent_term_list(cctx_context *ctx, const cctx_subcomponent *rows, uint32_t count);

/* Name of a memory channel ("Channel: Default Heap", ...). */
const char *cctx_memory_channel_name(uint32_t channel);
/* Histogram of a memory channel, NULL for the channel value 15 (none). */
static inline cutils_histogram *cctx_memory_channel_histogram(cctx_context *ctx, uint32_t channel)
{
    return channel < CCTX_MEMORY_CHANNEL_COUNT ? ctx->memory_channels[channel] : NULL;
}

/* Asks the memory-report thread to report this context's memory channels. */
void cctx_memory_state_changed(cctx_context *ctx);
/* How many contexts the memory-report thread holds a reference on now, and in *asked how many reports it has taken
 * a reference for since it started. Reference counts read between two calls that both answer 0 with the same
 * *asked were not raised by the report thread, nor was a context it held last destroyed meanwhile. */
uint32_t cctx_memory_report_references(uint32_t *asked);
/* Library-unload callback of the default context. */
void cctx_default_unload_callback(void *unused);

#ifdef __cplusplus
}
#endif

#endif

/* Internals of the common context shared by its start-up and its memory report. */
#ifndef CCTXP_INTERNAL_H
#define CCTXP_INTERNAL_H

#include "cctx_context.h"
#include "cutils_dlist.h"
#include "cutils_map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A start-up table and the last step of creation, the GPU executor (returns nonzero on success). */
typedef struct cctxp_startup {
    const cctx_subcomponent *rows;
    uint32_t count;
    int (*create_gpu_executor)(cctx_context *ctx);
    /* Set on the heap record of a context whose start-up stopped part way; freed with the context. */
    bool partial;
} cctxp_startup;

/* The table every context of this library starts with. */
extern const cctxp_startup cctxp_default_startup;

/* Creates a context with the given table; the context terminates with the same table. */
cctx_context *cctxp_new_with_startup(cctx_client_api_mask mask, const cctxp_startup *startup);

/* Contexts waiting for a memory report. Guarded by static mutex 12 except where noted. */
typedef struct cctxp_report_queue {
    cutils_ptr_map queued_contexts; /* the contexts in the list, to refuse a second request */
    cutils_dlist items;
    uint32_t queued;                /* since the thread started */
    uint32_t processed;
    uint32_t given_back;            /* processed, and the queue's reference released */
} cctxp_report_queue;

void cctxp_report_queue_init(cctxp_report_queue *queue);
void cctxp_report_queue_term(cctxp_report_queue *queue);
/* Queues a context with a reference of its own; 0 (nothing queued) when 11 or more wait already, when the
 * context waits already, when its count has reached 0 or when memory runs out. */
int cctxp_report_queue_add(cctxp_report_queue *queue, cctx_context *ctx);
/* Hands over every waiting item; the returned list belongs to the caller. */
cutils_dlist cctxp_report_queue_take(cctxp_report_queue *queue);
/* Without static mutex 12 held: reports every taken context that someone besides the queue still holds
 * into `buffer` and to the kernel driver, marks them processed (taking mutex 12) and drops the queue's
 * references, which may destroy a context. */
void cctxp_report_queue_process(cctxp_report_queue *queue, cutils_dlist *taken, char *buffer, size_t size);

/* Starts the memory-report thread ("vesk-hist-dump"); 0 when it runs (or ran already), nonzero on failure. */
int cctx_histogram_dump_start(void);
/* Stops it and drops every queued request. */
void cctx_histogram_dump_stop(void);
/* Builds the memory report of a context into buffer; the number of characters written, or -1 when the report
 * does not fit. */
int32_t cctxp_build_memory_report(cctx_context *ctx, char *buffer, size_t size);
/* Report buffer bytes: 3664 per named channel plus 120. */
size_t cctxp_memory_report_buffer_size(void);
/* 1 for the channels that are reported (0 to 10). */
int cctxp_memory_channel_is_named(uint32_t channel);

#ifdef __cplusplus
}
#endif

#endif

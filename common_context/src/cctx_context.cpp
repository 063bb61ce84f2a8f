/*
 * The common context: creation through the start-up table, reference counting, destruction through the
 * same table backwards, and the process-wide default context.
 */
#include "cctx_context.h"

#include <stdlib.h>

#include "base_context.h"
#include "cctxp_internal.h"
#include "cdbg_init.h"
#include "cinstr_context.h"
#include "cinstr_timeline.h"
#include "cmar_context.h"
#include "cmar_gpu_executor.h"
#include "cobj_context.h"
#include "osu_library.h"
#include "osu_sync.h"

namespace {

/* "BASE" start-up: the kernel-driver connection, and with client-API bit 2 the just-in-time region. */
constexpr uint64_t kJitRegionSize = 0x40000;

int cctx_base_context_init_wrapper(cctx_context *ctx)
{
    if (!base_context_init(&ctx->base, 1))
        return 0;
    if ((ctx->client_api_mask & CCTX_CLIENT_API_JIT_MEMORY) && base_mem_jit_init(&ctx->base, kJitRegionSize) != 0) {
        base_context_term(&ctx->base);
        return 0;
    }
    return 1;
}

void cctx_base_context_term(cctx_context *ctx)
{
    base_context_term(&ctx->base);
}

/* "TL" start-up: the timeline records of a new context and its kernel context number. */
int cctx_timeline_init(cctx_context *ctx)
{
    uint32_t context_id = 0;
    (void)base_get_context_id(&ctx->base, &context_id);
    if (!cinstrp_timeline_enabled())
        return 1;
    cinstrp_timeline_trace_context_new(ctx);
    cinstrp_timeline_trace_context_kernel_id(ctx, context_id);
    return 1;
}

void cctx_timeline_term(cctx_context *ctx)
{
    if (cinstrp_timeline_enabled())
        cinstrp_timeline_trace_context_delete(ctx);
}

/* The start-up table, in start-up order. */
const cctx_subcomponent startup_rows[] = {
    {cdbg_context_init, cdbg_context_term, "CDBG", CCTX_CLIENT_API_ALL},
    {cctx_base_context_init_wrapper, cctx_base_context_term, "BASE", CCTX_CLIENT_API_ALL},
    {cinstr_context_init, cinstr_context_term, "CINSTR", CCTX_CLIENT_API_ALL},
    {cctx_timeline_init, cctx_timeline_term, "TL", CCTX_CLIENT_API_ALL},
    {cmem_context_init, cmem_context_term, "CMEM", CCTX_CLIENT_API_ALL},
    {cmar_context_init, cmar_context_term, "CMAR", CCTX_CLIENT_API_ALL},
    {cobj_context_init, cobj_context_term, "COBJ", CCTX_CLIENT_API_OBJECTS | CCTX_CLIENT_API_OPENCL},
    {opencl_context_init, opencl_context_term, "OPENCL", CCTX_CLIENT_API_OBJECTS | CCTX_CLIENT_API_OPENCL},
};

/* What a context whose start-up failed still has to terminate on its last release: nothing. */
const cctxp_startup no_rows_left = {NULL, 0, NULL, false};

bool row_serves(const cctx_subcomponent *row, const cctx_context *ctx)
{
    return (row->mask & ctx->client_api_mask) != 0;
}

/* The GPU executor is created after the last row, and only when the command runtime started: a context whose
 * mask starts no "CMAR" row has no executor. */
int create_gpu_executor(cctx_context *ctx)
{
    ctx->gpu_executor = NULL;
    const cctxp_startup *startup = ctx->startup;
    for (uint32_t i = 0; i < startup->count; ++i)
        if (startup->rows[i].init == cmar_context_init && row_serves(&startup->rows[i], ctx)) {
            ctx->gpu_executor = cmar_gpu_executor_new(ctx, cmar_gl_executor, CMAR_GPU_EXECUTOR_NO_BATCH_HOOK, NULL);
            return ctx->gpu_executor != NULL;
        }
    return 1;
}

/* Terminates rows count-1 down to 0, each under its mask test. */
void term_rows(cctx_context *ctx, const cctx_subcomponent *rows, uint32_t count)
{
    while (count-- > 0)
        if (row_serves(&rows[count], ctx))
            rows[count].term(ctx);
}

/* The default context and its lock (static mutex 0). */
cctx_context *default_context;

osup_mutex *default_lock()
{
    return osup_mutex_static_get(OSUP_STATIC_MUTEX_CCTX_DEFAULT);
}

cctx_context *load_default()
{
    return __atomic_load_n(&default_context, __ATOMIC_ACQUIRE);
}

void cctx_release_callback(cutils_refcount *record)
{
    cctx_context *ctx = (cctx_context *)((char *)record - offsetof(cctx_context, refcount));
    /* A default context dies with static mutex 0 held (cctx_release), so this store is serialised with
     * cctx_get_default. */
    if (ctx == load_default())
        __atomic_store_n(&default_context, (cctx_context *)NULL, __ATOMIC_RELEASE);
    const cctxp_startup *startup = ctx->startup;
    term_rows(ctx, startup->rows, startup->count);
    if (startup->partial)
        free((void *)startup);
    free(ctx);
}

void release_reference(cctx_context *ctx)
{
    cutils_refcount_release(&ctx->refcount);
}

} // namespace

extern "C" {

const cctxp_startup cctxp_default_startup = {
    startup_rows, sizeof startup_rows / sizeof startup_rows[0], create_gpu_executor, false,
};

int cctx_subcomponent_init_list(cctx_context *ctx, const cctx_subcomponent *rows, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        int result = rows[i].init(ctx);
        if (result == 0) {
            cctx_subcomponent_term_list(ctx, rows, i);
            return result;
        }
    }
    return 1;
}

void cctx_subcomponent_term_list(cctx_context *ctx, const cctx_subcomponent *rows, uint32_t count)
{
    while (count-- > 0)
        rows[count].term(ctx);
}

cctx_context *cctxp_new_with_startup(cctx_client_api_mask mask, const cctxp_startup *startup)
{
    cctx_context *ctx = (cctx_context *)calloc(1, sizeof *ctx);
    if (!ctx)
        return NULL;
    ctx->client_api_mask = mask;
    cutils_refcount_init(&ctx->refcount, cctx_release_callback, 1);
    ctx->startup = startup;
    cctx_context_init(ctx);

    uint32_t started = 0;
    bool ok = true;
    for (; started < startup->count; ++started) {
        const cctx_subcomponent *row = &startup->rows[started];
        if (row_serves(row, ctx) && !row->init(ctx)) {
            ok = false;
            break;
        }
    }
    if (ok && !startup->create_gpu_executor(ctx))
        ok = false;
    if (!ok) {
        /* The failing row has undone its own partial work; the rows before it are terminated. A started row may
         * have lent the context out meanwhile (the purge thread queues it for a memory report with a reference
         * of its own, and the report thread then uses its kernel connection), so those rows end with the last
         * reference, like any context's, rather than at once. */
        cctxp_startup *partial = (cctxp_startup *)malloc(sizeof *partial);
        if (partial) {
            *partial = {startup->rows, started, NULL, true};
            ctx->startup = partial;
        } else {
            /* Without the record the rows end now, as before. */
            term_rows(ctx, startup->rows, started);
            ctx->startup = &no_rows_left;
        }
        release_reference(ctx);
        return NULL;
    }
    return ctx;
}

cctx_context *cctx_new_client_apis(cctx_client_api_mask mask)
{
    return cctxp_new_with_startup(mask, &cctxp_default_startup);
}

cctx_context *cctx_new(void)
{
    return cctx_new_client_apis(CCTX_CLIENT_API_OBJECTS | CCTX_CLIENT_API_OPENCL);
}

void cctx_retain(cctx_context *ctx)
{
    cutils_refcount_retain(&ctx->refcount);
}

void cctx_release(cctx_context *ctx)
{
    if (!ctx)
        return;
    if (ctx == load_default()) {
        osup_mutex_lock(default_lock());
        release_reference(ctx);
        osup_mutex_unlock(default_lock());
        return;
    }
    release_reference(ctx);
}

cctx_context *cctx_get_default(void)
{
    osup_mutex_lock(default_lock());
    cctx_context *ctx = load_default();
    if (ctx) {
        cctx_retain(ctx);
    } else if ((ctx = cctx_new())) {
        if (osup_register_unload_callback(cctx_default_unload_callback, NULL) != 0) {
            release_reference(ctx);
            ctx = NULL;
        } else {
            /* One reference for the unload callback, one for the caller. */
            cctx_retain(ctx);
            __atomic_store_n(&default_context, ctx, __ATOMIC_RELEASE);
        }
    }
    osup_mutex_unlock(default_lock());
    if (ctx)
        cctx_histogram_dump_start();
    return ctx;
}

struct cmar_executor *common_context_get_gpu_device(cctx_context *ctx)
{
    return ctx->gpu_executor;
}

void cctx_default_unload_callback(void *unused)
{
    osup_mutex_lock(default_lock());
    cctx_context *ctx = load_default();
    osup_mutex_unlock(default_lock());
    /* The command runtime's threads stop first. The callback's own reference keeps the context alive meanwhile,
     * and the default lock is not held while they are joined: a notification they run may release the last
     * reference an event or object had on the default context, which takes that lock. */
    if (ctx && (ctx->client_api_mask & CCTX_CLIENT_API_ALL))
        cmar_unload(ctx);
    cctx_histogram_dump_stop();
    osup_mutex_lock(default_lock());
    ctx = load_default();
    /* A callback that ran before unload (a test, or an embedder tearing down early) must not run again. */
    osup_deregister_unload_callback(cctx_default_unload_callback, NULL);
    osup_mutex_unlock(default_lock());
    cctx_release(ctx);
}

} // extern "C"

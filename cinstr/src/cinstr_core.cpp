/*
 * The instrumentation core: started by the first common context when the timeline or the counter stream is
 * enabled, stopped by the last one, and the "CINSTR" step of the common context's start-up.
 */
#include <pthread.h>
#include <string.h>

#include "base_context.h"
#include "cctx_context.h"
#include "cdbg_print.h"
#include "cinstr_context.h"
#include "cinstr_rpc.h"
#include "cinstr_timeline.h"
#include "cinstr_transport.h"
#include "cinstrp_config.h"
#include "cinstrp_hwc.h"

namespace {

struct core_state {
    pthread_mutex_t mutex;
    uint32_t users;
    bool running;        /* something was enabled and the core started */
    int kernel_stream;   /* -1 without the kernel's timeline stream */
};

core_state g_core = {PTHREAD_MUTEX_INITIALIZER, 0, false, -1};

/* The core's steps, started in order and undone in reverse. */
enum core_step { STEP_TIMERS, STEP_QUEUE, STEP_KERNEL_STREAM, STEP_TIMELINE, STEP_COUNTERS, STEP_DONE };

/* `ctx` is the context stopping the core: its kernel connection flushes the kernel stream. The context that
 * started the core may be gone by then, so it is not remembered. */
void undo(core_step reached, cctx_context *ctx)
{
    switch (reached) {
    case STEP_DONE:
        cinstr_qipe_rpc_term();
        [[fallthrough]];
    case STEP_COUNTERS:
        cinstrp_hwc_stream_term();
        [[fallthrough]];
    case STEP_TIMELINE:
        cinstrp_timeline_term();
        [[fallthrough]];
    case STEP_KERNEL_STREAM:
        if (g_core.kernel_stream >= 0) {
            base_tlstream_flush(&ctx->base);
            cinstr_bsr_term();
            base_tlstream_release(g_core.kernel_stream);
            g_core.kernel_stream = -1;
        }
        [[fallthrough]];
    case STEP_QUEUE:
        cinstr_qmanager_term();
        [[fallthrough]];
    case STEP_TIMERS:
        cinstr_timer_core_term();
        break;
    }
}

/* Acquires the kernel's timeline stream and forwards it; the core goes on without it when that fails. */
void start_kernel_stream(cctx_context *ctx, const cinstr_config *config)
{
    int descriptor = -1;
    int status = base_tlstream_acquire(&ctx->base, &descriptor, 0);
    if (status != 0) {
        cdbg_print_to_error_channel("Failed to acquire kernel timeline stream descriptor (%d).\n", status);
        cdbg_print_to_error_channel("Check if kernel has timeline stream enabled in its configuration.\n");
        return;
    }
    if (descriptor < 0) {
        cdbg_print_to_error_channel(
            "The kernel timeline stream descriptor is busy (attached to different application).\n");
        return;
    }
    if (cinstr_bsr_init(descriptor, config->timeline_buffer_size) != 0) {
        base_tlstream_release(descriptor);
        return;
    }
    g_core.kernel_stream = descriptor;
}

int core_start(cctx_context *ctx)
{
    const cinstr_config *config = cinstr_config_get();
    if (int status = cinstr_timer_core_init())
        return status;
    if (int status = cinstr_qmanager_init(config->timeline_buffer_count, config->timeline_buffer_size,
                                          cinstr_qipe_rpc_msg_receive)) {
        undo(STEP_TIMERS, ctx);
        return status;
    }
    if (config->lossless_mode) {
        cdbg_print_to_error_channel("Waiting for endpoint connection...\n");
        bool connected = false;
        while (!connected && cinstr_qmanager_wait_for_connection(0))
            connected = cinstr_qmanager_check_connection();
        cdbg_print_to_error_channel(connected ? "Endpoint connected.\n" : "Endpoint connection failed.\n");
    }
    /* The control packet's status is the kernel version query's: the core goes on without that text. */
    (void)cinstr_qipe_control_stream_send(ctx);
    g_core.kernel_stream = -1;
    if (config->timeline_enabled)
        start_kernel_stream(ctx, config);
    if (int status = cinstrp_timeline_init()) {
        undo(STEP_KERNEL_STREAM, ctx);
        return status;
    }
    if (int status = cinstrp_hwc_stream_init()) {
        undo(STEP_TIMELINE, ctx);
        return status;
    }
    uint32_t id;
    int status = cinstr_qipe_rpc_register_command("VESK_GLES_WINDUMP", "iII", "skipframes, min_width, min_height",
                                                  NULL, &id);
    if (status == 0)
        status = cinstr_qipe_rpc_register_command("VESK_FRAMESAVE", "III", "frequency, range_start, range_stop",
                                                  NULL, &id);
    if (status == 0)
        status = cinstr_qipe_rpc_init();
    if (status != 0) {
        undo(STEP_DONE, ctx);
        return status;
    }
    return 0;
}

} // namespace

extern "C" {

int cinstr_core_qipe_init(cctx_context *ctx)
{
    pthread_mutex_lock(&g_core.mutex);
    int status = 0;
    if (g_core.users++ == 0) {
        const cinstr_config *config = cinstr_config_get();
        if (config->timeline_enabled || config->hwc_stream_enabled) {
            status = core_start(ctx);
            g_core.running = status == 0;
        }
    }
    pthread_mutex_unlock(&g_core.mutex);
    return status;
}

void cinstr_core_qipe_term(cctx_context *ctx)
{
    pthread_mutex_lock(&g_core.mutex);
    if (g_core.users > 0 && --g_core.users == 0 && g_core.running) {
        undo(STEP_DONE, ctx);
        g_core.running = false;
    }
    pthread_mutex_unlock(&g_core.mutex);
}

int cinstr_context_init(cctx_context *ctx)
{
    memset(ctx->cinstr_state, 0, sizeof ctx->cinstr_state);
    cinstrp_config_init();
    if (int status = cinstr_core_qipe_init(ctx))
        cdbg_print_to_error_channel("Instrumentation could not start (status %d); it stays off.\n", status);
    ctx->cinstr_state[0] = 1; /* started */
    return 1;
}

void cinstr_context_term(cctx_context *ctx)
{
    if (!ctx->cinstr_state[0])
        return;
    cinstr_core_qipe_term(ctx);
    cinstrp_config_term();
    ctx->cinstr_state[0] = 0;
}

} // extern "C"

/*
 * Instrumentation: an outside tool watches the driver through one local socket endpoint. It is off unless
 * configured (per-process ".instr_config" files or "VESK_TIMELINE_*" / "VESK_HWC_*" settings); then the first
 * common context starts the instrumentation core and the last one stops it.
 */
#ifndef CINSTR_CONTEXT_H
#define CINSTR_CONTEXT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cctx_context cctx_context;

/* Start-up step "CINSTR" of the common context: clears the context's instrumentation state, reads the
 * configuration (first call in the process) and starts the core when something is enabled. Always 1: a failed
 * core start-up is reported on the error channel and never fails the context. */
int cinstr_context_init(cctx_context *ctx);
/* Stops what cinstr_context_init started; the last context stops the core. */
void cinstr_context_term(cctx_context *ctx);

/* The instrumentation configuration of the process, as read and clamped by the first start-up. */
typedef struct cinstr_config {
    char test_name[256];
    char output_dir[512];
    char outfile_prefix[1024];
    uint32_t timeline_buffer_size;  /* transport buffer size in bytes */
    uint32_t timeline_buffer_count; /* number of transport buffers */
    uint32_t autoflush_time_ms;
    int lossless_mode;
    int timeline_enabled;
    int hwc_stream_enabled;
} cinstr_config;

/* The configuration in effect; meaningful once a context has started. */
const cinstr_config *cinstr_config_get(void);

/* Counted core start-up and shutdown (once per process; later calls only count). 0 or the failing step's
 * status (2 out of memory, 3 otherwise). The context that stops the core flushes the kernel's timeline stream
 * through its own connection. */
int cinstr_core_qipe_init(cctx_context *ctx);
void cinstr_core_qipe_term(cctx_context *ctx);

#ifdef __cplusplus
}
#endif

#endif /* CINSTR_CONTEXT_H */

/* The process-wide debug start-up and the "CDBG" step of the common context. */
#ifndef CDBG_INIT_H
#define CDBG_INIT_H

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;

/* Runs the start-up once per process: configuration store, permissions, channels, failure
 * simulation. 0 when complete; 3 when called from inside the start-up on its own thread; else the
 * failing part's status. */
int cdbgp_ensure_init(void);
/* Ends the four parts in reverse and marks the start-up as not done. */
void cdbgp_term_all(void);

/* "CDBG" start-up step: 1 on success, 0 on failure. A start-up that is already complete re-reads
 * the configuration store. */
int cdbg_context_init(struct cctx_context *ctx);
void cdbg_context_term(struct cctx_context *ctx);

#ifdef __cplusplus
}
#endif

#endif /* CDBG_INIT_H */

// State of the debug start-up for the module's own parts.
#ifndef CDBG_INIT_INTERNAL_H
#define CDBG_INIT_INTERNAL_H

#ifdef __cplusplus
extern "C" {
#endif

// 1 once the start-up has completed (and until cdbgp_term_all), else 0; never runs the start-up.
int cdbgp_startup_complete(void);

#ifdef __cplusplus
}
#endif

#endif // CDBG_INIT_INTERNAL_H

/* Failure simulation for testing error paths.
 *
 * Every call of cdbgp_simulate_failure counts as one potential failure; the calls whose count lies
 * in [first, end) fail. At start-up the range is empty (both ends all ones). The simulation is in use from the
 * first setting of the range, reading of the counter or restriction to a thread after the start-up; until then
 * a call costs one load and neither fails nor counts. */
#ifndef CDBG_FAILURE_H
#define CDBG_FAILURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int cdbgp_failure_init(void);
void cdbgp_failure_term(void);

/* Sets the range and clears the counter and the simulated flag. */
void cdbg_set_failure_range(uint64_t first, uint64_t end);
/* 1 when this call is to fail. Always 0, without counting, while the simulation is not in use, while the
 * debug start-up has not completed (it does not run the start-up) and on threads the simulation is not
 * restricted to. Inline: on the allocation paths, while nothing uses the simulation, it is one relaxed load. */
static inline int cdbgp_simulate_failure(void);
uint64_t cdbg_get_potential_failures(void);
/* 1 once a failure has been simulated since the range was set. */
int cdbg_failure_simulated(void);
void cdbg_restrict_failure_simulation_to_this_thread(void);
void cdbg_enable_failure_simulation_for_all_threads(void);

/* Nonzero once the simulation is in use; read and written only with relaxed atomic accesses. */
extern int cdbgp_failure_in_use;
/* The counting part of cdbgp_simulate_failure, called once the simulation is in use. */
int cdbgp_simulate_failure_counted(void);

static inline int cdbgp_simulate_failure(void)
{
    if (__atomic_load_n(&cdbgp_failure_in_use, __ATOMIC_RELAXED) == 0)
        return 0;
    return cdbgp_simulate_failure_counted();
}

#ifdef __cplusplus
}
#endif

#endif /* CDBG_FAILURE_H */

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
 * restricted to. */
int cdbgp_simulate_failure(void);
uint64_t cdbg_get_potential_failures(void);
/* 1 once a failure has been simulated since the range was set. */
int cdbg_failure_simulated(void);
void cdbg_restrict_failure_simulation_to_this_thread(void);
void cdbg_enable_failure_simulation_for_all_threads(void);

#ifdef __cplusplus
}
#endif

#endif /* CDBG_FAILURE_H */

// Failure simulation: the calls of cdbgp_simulate_failure whose count lies in [first, end) fail.
#include "cdbg_failure.h"
#include "cdbg_init.h"
#include "cdbg_init_internal.h"
#include "cdbg_print.h"

#include <pthread.h>

namespace {

constexpr uint64_t allOnes = ~uint64_t(0);

struct FailureState {
    pthread_mutex_t mutex;
    uint64_t potentialFailures;
    uint64_t first;
    uint64_t end;
    bool simulated;
    bool restricted;
    pthread_t thread;
};

FailureState failure;

void putInUse()
{
    __atomic_store_n(&cdbgp_failure_in_use, 1, __ATOMIC_RELAXED);
}

} // namespace

// Set once a test sets the range, reads the counter or restricts the simulation: until then the calls on the
// allocation paths cost one load (inline in cdbgp_simulate_failure), and neither fail nor count.
extern "C" int cdbgp_failure_in_use = 0;

extern "C" int cdbgp_failure_init(void)
{
    if (pthread_mutex_init(&failure.mutex, nullptr) != 0) {
        cdbgp_print_to_emergency_channel("INIT", cdbgp_module_to_str(CDBG_MODULE_CDBG), CDBG_LOCATION, __func__,
                                         "Initialization of spin lock failed (%d)", 1);
        return 3;
    }
    failure.potentialFailures = 0;
    failure.first = allOnes;
    failure.end = allOnes;
    failure.simulated = false;
    failure.restricted = false;
    __atomic_store_n(&cdbgp_failure_in_use, 0, __ATOMIC_RELAXED);
    return 0;
}

extern "C" void cdbgp_failure_term(void)
{
    pthread_mutex_destroy(&failure.mutex);
}

extern "C" void cdbg_set_failure_range(uint64_t first, uint64_t end)
{
    if (cdbgp_ensure_init() != 0)
        return;
    putInUse();
    pthread_mutex_lock(&failure.mutex);
    failure.first = first;
    failure.end = end;
    failure.potentialFailures = 0;
    failure.simulated = false;
    pthread_mutex_unlock(&failure.mutex);
}

extern "C" int cdbgp_simulate_failure_counted(void)
{
    // Called on allocation paths of every module: it never runs the start-up itself, and before
    // the start-up has completed nothing fails and nothing is counted.
    if (!cdbgp_startup_complete())
        return 0;
    pthread_mutex_lock(&failure.mutex);
    int fail = 0;
    if (!failure.restricted || pthread_equal(failure.thread, pthread_self())) {
        uint64_t count = failure.potentialFailures;
        if (failure.first <= count && count < failure.end) {
            fail = 1;
            failure.simulated = true;
        }
        if (count != allOnes)
            failure.potentialFailures = count + 1;
    }
    pthread_mutex_unlock(&failure.mutex);
    return fail;
}

extern "C" uint64_t cdbg_get_potential_failures(void)
{
    if (cdbgp_ensure_init() != 0)
        return 0;
    putInUse();
    pthread_mutex_lock(&failure.mutex);
    uint64_t count = failure.potentialFailures;
    pthread_mutex_unlock(&failure.mutex);
    return count;
}

extern "C" int cdbg_failure_simulated(void)
{
    if (cdbgp_ensure_init() != 0)
        return 0;
    pthread_mutex_lock(&failure.mutex);
    int simulated = failure.simulated ? 1 : 0;
    pthread_mutex_unlock(&failure.mutex);
    return simulated;
}

extern "C" void cdbg_restrict_failure_simulation_to_this_thread(void)
{
    if (cdbgp_ensure_init() != 0)
        return;
    putInUse();
    pthread_mutex_lock(&failure.mutex);
    failure.restricted = true;
    failure.thread = pthread_self();
    pthread_mutex_unlock(&failure.mutex);
}

extern "C" void cdbg_enable_failure_simulation_for_all_threads(void)
{
    if (cdbgp_ensure_init() != 0)
        return;
    pthread_mutex_lock(&failure.mutex);
    failure.restricted = false;
    pthread_mutex_unlock(&failure.mutex);
}

// The process-wide debug start-up: configuration store, permissions, channels, failure simulation.
#include "cdbg_init.h"
#include "cdbg_init_internal.h"
#include "cdbg_channel.h"
#include "cdbg_control.h"
#include "cdbg_env.h"
#include "cdbg_failure.h"

#include "osu_sync.h"

#include <atomic>

namespace {

// Starts the debug parts once per process, on first use, and undoes them in reverse order.
// cdbgp_ensure_init checks an atomic flag without locking, turns away calls made by the start-up
// itself, and otherwise runs the table under the start-up mutex. The flag is published only after
// the last part has started, and cdbgp_term_all clears it before stopping them.
struct StartupPart {
    int (*init)(void);
    void (*term)(void);
};

// In start-up order; shutdown runs it backwards.
const StartupPart startupParts[] = {
    {cdbgp_env_init, cdbgp_env_term},
    {cdbgp_control_init, cdbgp_control_term},
    {cdbgp_print_init, cdbgp_print_term},
    {cdbgp_failure_init, cdbgp_failure_term},
};
constexpr size_t startupPartCount = sizeof(startupParts) / sizeof(startupParts[0]);

std::atomic<bool> startupDone{false};
// The thread running the start-up, guarded by static mutex 2, so that a print from inside the
// start-up returns at once instead of waiting for itself.
bool startupRunning;
pthread_t startupThread;

// Uses its own mutex because the start-up mutex stays locked throughout the start-up; waiting for
// that one from the starting thread would never end.
bool calledFromStartup()
{
    osup_mutex *mutex = osup_mutex_static_get(OSUP_STATIC_MUTEX_CDBG_INIT_THREAD);
    osup_mutex_lock(mutex);
    bool inside = startupRunning && pthread_equal(startupThread, pthread_self());
    osup_mutex_unlock(mutex);
    return inside;
}

void setStartupThread(bool running)
{
    osup_mutex *mutex = osup_mutex_static_get(OSUP_STATIC_MUTEX_CDBG_INIT_THREAD);
    osup_mutex_lock(mutex);
    startupRunning = running;
    startupThread = pthread_self();
    osup_mutex_unlock(mutex);
}

} // namespace

extern "C" int cdbgp_ensure_init(void)
{
    if (startupDone.load(std::memory_order_acquire))
        return 0;
    if (calledFromStartup())
        return 3;

    osup_mutex *startupMutex = osup_mutex_static_get(OSUP_STATIC_MUTEX_CDBG_INIT);
    osup_mutex_lock(startupMutex);
    // Another thread may have finished the start-up while this one waited for the mutex.
    if (startupDone.load(std::memory_order_relaxed)) {
        osup_mutex_unlock(startupMutex);
        return 0;
    }
    setStartupThread(true);
    int status = 0;
    size_t started = 0;
    for (; started < startupPartCount; ++started) {
        status = startupParts[started].init();
        if (status != 0)
            break;
    }
    if (status != 0) {
        // Stops only the parts that had started: if the third init fails, started is 2 and parts 1
        // and 0 are terminated.
        while (started-- > 0)
            startupParts[started].term();
    } else {
        startupDone.store(true, std::memory_order_release);
    }
    // Also needed after a failure, or this thread's next attempt would be refused with 3 instead
    // of retrying.
    setStartupThread(false);
    osup_mutex_unlock(startupMutex);
    return status;
}

extern "C" int cdbgp_startup_complete(void)
{
    return startupDone.load(std::memory_order_acquire) ? 1 : 0;
}

extern "C" void cdbgp_term_all(void)
{
    osup_mutex *startupMutex = osup_mutex_static_get(OSUP_STATIC_MUTEX_CDBG_INIT);
    osup_mutex_lock(startupMutex);
    if (startupDone.load(std::memory_order_relaxed)) {
        startupDone.store(false, std::memory_order_release);
        // Testing before decrementing makes the unsigned index run 3, 2, 1, 0 and stop.
        for (size_t part = startupPartCount; part-- > 0;)
            startupParts[part].term();
    }
    osup_mutex_unlock(startupMutex);
}

// Returns 1 for success and 0 for failure, the reverse of the status codes used elsewhere here.
extern "C" int cdbg_context_init(struct cctx_context *ctx)
{
    (void)ctx;
    // A further common context sees configuration changes made since the first one.
    if (startupDone.load(std::memory_order_acquire)) {
        cdbgp_env_reread();
        return 1;
    }
    return cdbgp_ensure_init() == 0 ? 1 : 0;
}

extern "C" void cdbg_context_term(struct cctx_context *ctx)
{
    (void)ctx;
}

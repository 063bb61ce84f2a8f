// Library load and unload: the thread-local key, the static mutexes and the unload hooks.
//
// The constructor and destructor live in this object file, which every user of the static mutexes,
// the thread-local value or the hooks pulls in, and which libvesk.so links whole. Each accessor runs
// the same pthread_once as the constructor, so a static initialiser of another module that runs
// before this constructor still finds everything created.
#include "osu_library.h"
#include "osu_sync.h"
#include "osu_thread.h"

#include "cdbg_print.h"

#include <atomic>
#include <stdlib.h>

namespace {

// Hooks are kept newest first, which is the order they run in at unload.
struct UnloadHook {
    osup_unload_callback callback;
    void *argument;
    UnloadHook *older;
};

pthread_once_t loadOnce = PTHREAD_ONCE_INIT;
pthread_once_t unloadOnce = PTHREAD_ONCE_INIT;

pthread_key_t threadKey;
std::atomic<osup_thread_callback> threadCallback{nullptr};

osup_mutex staticMutexes[osup_static_mutex_count];

pthread_mutex_t hooksMutex;
UnloadHook *newestHook;

[[noreturn]] void loadFailure(const char *message)
{
    cdbgp_print_to_emergency_channel("ERROR", cdbgp_module_to_str(CDBG_MODULE_OSU), CDBG_LOCATION, "osup_load",
                                     "%s", message);
    cdbgp_quit();
}

void threadKeyDestructor(void *value)
{
    osup_thread_callback callback = threadCallback.load(std::memory_order_acquire);
    if (callback != nullptr)
        callback(value);
}

void osupLoad()
{
    if (pthread_key_create(&threadKey, threadKeyDestructor) != 0)
        loadFailure("Failed to setup TLS generic key");
    for (osup_mutex &mutex : staticMutexes) {
        if (pthread_mutex_init(&mutex, nullptr) != 0)
            loadFailure("Failed to init static mutexes");
    }
    newestHook = nullptr;
    if (pthread_mutex_init(&hooksMutex, nullptr) != 0)
        loadFailure("Failed to init unload hook mutexes");
}

void ensureLoaded()
{
    pthread_once(&loadOnce, osupLoad);
}

void osupUnload()
{
    ensureLoaded();

    pthread_mutex_lock(&hooksMutex);
    UnloadHook *hook = newestHook;
    newestHook = nullptr;
    pthread_mutex_unlock(&hooksMutex);

    while (hook != nullptr) {
        UnloadHook *older = hook->older;
        hook->callback(hook->argument);
        free(hook);
        hook = older;
    }

    pthread_mutex_destroy(&hooksMutex);
    pthread_key_delete(threadKey);
}

__attribute__((constructor)) void osupLibraryConstructor()
{
    ensureLoaded();
}

__attribute__((destructor)) void osupLibraryDestructor()
{
    pthread_once(&unloadOnce, osupUnload);
}

} // namespace

extern "C" int osup_register_unload_callback(osup_unload_callback callback, void *argument)
{
    ensureLoaded();
    UnloadHook *hook = static_cast<UnloadHook *>(malloc(sizeof(UnloadHook)));
    if (hook == nullptr)
        return 1;
    hook->callback = callback;
    hook->argument = argument;
    pthread_mutex_lock(&hooksMutex);
    hook->older = newestHook;
    newestHook = hook;
    pthread_mutex_unlock(&hooksMutex);
    return 0;
}

extern "C" void osup_deregister_unload_callback(osup_unload_callback callback, void *argument)
{
    ensureLoaded();
    pthread_mutex_lock(&hooksMutex);
    UnloadHook **link = &newestHook;
    while (*link != nullptr) {
        UnloadHook *hook = *link;
        if (hook->callback == callback && hook->argument == argument) {
            *link = hook->older;
            free(hook);
        } else {
            link = &hook->older;
        }
    }
    pthread_mutex_unlock(&hooksMutex);
}

extern "C" osup_mutex *osup_mutex_static_get(int index)
{
    ensureLoaded();
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(osup_static_mutex_count))
        return nullptr;
    return &staticMutexes[index];
}

extern "C" void *osup_thread_data_get(void)
{
    ensureLoaded();
    return pthread_getspecific(threadKey);
}

extern "C" int osup_thread_data_set(void *value)
{
    ensureLoaded();
    return pthread_setspecific(threadKey, value) == 0 ? 1 : 0;
}

extern "C" void osup_thread_callback_set(osup_thread_callback callback)
{
    threadCallback.store(callback, std::memory_order_release);
}

extern "C" void osup_thread_callback_unset(void)
{
    threadCallback.store(nullptr, std::memory_order_release);
}

// Threads, their names and the CPU count.
#include "osu_thread.h"

#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
// PR_GET_NAME and PR_SET_NAME work on 16 bytes: 15 characters and a NUL.
constexpr size_t threadNameSize = 16;
} // namespace

// Default attributes make the thread joinable, so it has to be joined or detached. Failure is
// returned as the pthread error number.
extern "C" int osup_thread_create(osup_thread *thread, osup_thread_start start, void *argument)
{
    return pthread_create(thread, nullptr, start, argument);
}

// Names the calling thread only; the kernel silently cuts longer names.
extern "C" int osup_thread_setname(const char *name)
{
    return prctl(PR_SET_NAME, name, 0, 0, 0) == 0 ? 0 : 1;
}

extern "C" void osup_thread_getname(char *buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    // The kernel may write 16 bytes whatever the caller's size, so a smaller buffer is filled from
    // a local copy. Size 8 receives 7 characters and a NUL.
    if (size < threadNameSize) {
        char name[threadNameSize];
        if (prctl(PR_GET_NAME, name, 0, 0, 0) != 0) {
            buffer[0] = '\0';
            return;
        }
        name[threadNameSize - 1] = '\0';
        size_t length = strnlen(name, size - 1);
        memcpy(buffer, name, length);
        buffer[length] = '\0';
        return;
    }
    if (prctl(PR_GET_NAME, buffer, 0, 0, 0) != 0) {
        buffer[0] = '\0';
        return;
    }
    buffer[threadNameSize - 1] = '\0';
}

extern "C" int osup_thread_setdeferrability(int mode)
{
    (void)mode;
    return 0;
}

extern "C" int osup_get_number_of_cpu_cores(void)
{
    // Counts configured processors, including those offline.
    return static_cast<int>(sysconf(_SC_NPROCESSORS_CONF));
}

// Messages of the driver modules: emergency, important and plain messages, spew and the fatal exit.
#include "cdbg_print.h"
#include "cdbg_buffer.h"
#include "cdbg_channel.h"
#include "cdbg_init.h"

#include "osu_thread.h"
#include "stdlib_abort.h"

#include <stdio.h>

namespace {

// Indexed by cdbg_module; id 22 belongs to a module outside this system and has no name.
const char moduleNames[CDBG_MODULE_COUNT][CDBG_MODULE_NAME_SIZE] = {
    "UNKNOWN", "BASE", "CCTX",   "CDBG", "CDEPS", "CDSB",   "CFRAME",        "CINSTR", "CMAR",       "CMATH", "CMEM",
    "COBJ",    "CPOM", "CSTATE", "CUTILS", "EGL", "GLES",   "CL",            "COMP",   "GPU",        "OSU",   "STDLIB",
    "",        "VG",   "CMEMBASEALLOC", "VK", "VKPPLCACHE", "GFX", "GFXPROG", "HAL",    "CLPOM",
};

constexpr size_t emergencyBufferSize = 1024;
// Linux limits a thread name to 16 bytes including its NUL.
constexpr size_t threadNameSize = 16;

// Writes a header line, the message and a linefeed. Tag "INIT" and module "CDBG" on a thread named
// "app" begin the header with "==>[INIT] (app) CDBG: ". The argument list is used up by this call,
// so a caller must not format from it again.
void formatImportant(cdbgp_buffer *buffer, const char *tag, const char *moduleName, const char *location,
                     const char *function, const char *format, va_list args)
{
    char threadName[threadNameSize];
    osup_thread_getname(threadName, sizeof(threadName));
    cdbgp_buffer_printf(buffer, "==>[%s] (%s) %s: %s %s\n", tag, threadName, moduleName, location, function);
    cdbgp_buffer_vprintf(buffer, format, args);
    cdbgp_buffer_printf(buffer, "\n");
}

// The spew message being built between cdbgp_spew_lock and cdbgp_spew_unlock; the channel's single
// slot serialises its users.
cdbgp_buffer spewBuffer;
// Null means that no spew message is open; print and unlock rely on this.
char *spewSlot;

} // namespace

extern "C" const char *cdbgp_module_to_str(cdbg_module module)
{
    // The unsigned cast turns a negative id into a large one, so a single comparison covers both
    // ends of the range.
    if (static_cast<unsigned>(module) >= static_cast<unsigned>(CDBG_MODULE_COUNT))
        return "";
    return moduleNames[module];
}

// Formats on the stack and writes to stderr, needing neither the start-up nor a channel. That is
// why the init functions can report their own failures through it.
extern "C" int cdbgp_vprint_to_emergency_channel(const char *tag, const char *module_name, const char *location,
                                                 const char *function, const char *format, va_list args)
{
    char text[emergencyBufferSize];
    cdbgp_buffer buffer;
    cdbgp_buffer_init(&buffer, text, sizeof(text));
    formatImportant(&buffer, tag, module_name, location, function, format, args);
    // The text goes to fputs as a C string, so the buffer is finished first. The channel paths
    // hand over buffer.total instead.
    cdbgp_buffer_finish(&buffer);
    // Flushed at once so that the message is not left in the stream's buffer if the process ends
    // soon after.
    if (fputs(text, stderr) < 0 || fflush(stderr) != 0)
        return 3;
    return 0;
}

extern "C" int cdbgp_print_to_emergency_channel(const char *tag, const char *module_name, const char *location,
                                                const char *function, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int status = cdbgp_vprint_to_emergency_channel(tag, module_name, location, function, format, args);
    va_end(args);
    return status;
}

// Formats straight into the slot obtained from the channel, which stays locked from
// cdbgp_channel_lock to cdbgp_channel_unlock. Nothing between the two may return early, or the
// channel would stay locked.
extern "C" int cdbgp_vprint_to_important_channel(cdbg_channel channel, const char *tag, const char *module_name,
                                                 const char *location, const char *function, const char *format,
                                                 va_list args)
{
    // On the thread running the start-up this fails at once, so such messages are lost with status
    // 3 instead of blocking.
    if (cdbgp_ensure_init() != 0)
        return 3;
    size_t size;
    char *slot = cdbgp_channel_lock(channel, &size);
    if (slot == nullptr)
        return 3;
    cdbgp_buffer buffer;
    cdbgp_buffer_init(&buffer, slot, size);
    formatImportant(&buffer, tag, module_name, location, function, format, args);
    return cdbgp_channel_unlock(channel, slot, buffer.total);
}

extern "C" int cdbgp_print_to_important_channel(cdbg_channel channel, const char *tag, const char *module_name,
                                                const char *location, const char *function, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int status = cdbgp_vprint_to_important_channel(channel, tag, module_name, location, function, format, args);
    va_end(args);
    return status;
}

namespace {

// A module name selects the decorated form: thread "app" and module "CMEM" turn "x" into "(app)
// CMEM:x" plus a linefeed. With a null name the text goes out exactly as formatted, and the caller
// supplies any linefeed.
int printThroughChannel(cdbg_channel channel, const char *moduleName, const char *format, va_list args)
{
    if (cdbgp_ensure_init() != 0)
        return 3;
    size_t size;
    char *slot = cdbgp_channel_lock(channel, &size);
    if (slot == nullptr)
        return 3;
    cdbgp_buffer buffer;
    cdbgp_buffer_init(&buffer, slot, size);
    if (moduleName != nullptr) {
        char threadName[threadNameSize];
        osup_thread_getname(threadName, sizeof(threadName));
        cdbgp_buffer_printf(&buffer, "(%s) %s:", threadName, moduleName);
    }
    cdbgp_buffer_vprintf(&buffer, format, args);
    if (moduleName != nullptr)
        cdbgp_buffer_printf(&buffer, "\n");
    return cdbgp_channel_unlock(channel, slot, buffer.total);
}

} // namespace

extern "C" int cdbgp_print_to_info_channel(const char *module_name, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int status = printThroughChannel(CDBG_CHANNEL_INFO, module_name, format, args);
    va_end(args);
    return status;
}

// Passes no module name, so neither a prefix nor a linefeed is added.
extern "C" int cdbg_print_to_error_channel(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int status = printThroughChannel(CDBG_CHANNEL_ERROR, nullptr, format, args);
    va_end(args);
    return status;
}

extern "C" int cdbg_print_to_info_channel(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int status = printThroughChannel(CDBG_CHANNEL_INFO, nullptr, format, args);
    va_end(args);
    return status;
}

// On success the channel stays locked after the return, so each successful call needs a
// cdbgp_spew_unlock. After a failure there is nothing to unlock.
extern "C" int cdbgp_spew_lock(void)
{
    if (cdbgp_ensure_init() != 0)
        return 3;
    size_t size;
    char *slot = cdbgp_channel_lock(CDBG_CHANNEL_SPEW, &size);
    if (slot == nullptr)
        return 3;
    // Written only once the channel is held, since the slot pointer and the buffer are shared by
    // all threads.
    spewSlot = slot;
    cdbgp_buffer_init(&spewBuffer, slot, size);
    return 0;
}

// Appends to the open message without locking, so it belongs between a successful cdbgp_spew_lock
// and its unlock on the same thread. Several calls build up one message.
extern "C" int cdbgp_spew_print(const char *format, ...)
{
    if (spewSlot == nullptr)
        return 3;
    va_list args;
    va_start(args, format);
    cdbgp_buffer_vprintf(&spewBuffer, format, args);
    va_end(args);
    return 0;
}

extern "C" int cdbgp_spew_unlock(void)
{
    if (spewSlot == nullptr)
        return 3;
    char *slot = spewSlot;
    // Cleared before the channel is released: afterwards another thread may lock it and store its
    // own slot, which a late reset would wipe out. The total is likewise read while the channel is
    // still held, as an argument of the call.
    spewSlot = nullptr;
    return cdbgp_channel_unlock(CDBG_CHANNEL_SPEW, slot, spewBuffer.total);
}

extern "C" void cdbgp_quit(void)
{
    // Ends in abort, so the process dies with SIGABRT and atexit handlers do not run.
    stdlib_abort();
}

extern "C" void cdbgp_assert_eq_s(long long, long long) {}
extern "C" void cdbgp_assert_leq_s(long long, long long) {}
extern "C" void cdbgp_assert_range_s(long long, long long, long long) {}
extern "C" void cdbgp_assert_eq_u(unsigned long long, unsigned long long) {}
extern "C" void cdbgp_assert_leq_u(unsigned long long, unsigned long long) {}
extern "C" void cdbgp_assert_range_u(unsigned long long, unsigned long long, unsigned long long) {}
extern "C" void cdbgp_assert_leq_f(double, double) {}
extern "C" void cdbgp_assert_range_f(double, double, double) {}

/* Debug output: module ids, channels, messages and the fatal exit.
 *
 * Important and emergency messages read
 *     "==>[tag] (thread name) module: location function\n" message "\n"
 * where the location has the form "In file: " path "  line: " number (see CDBG_LOCATION). A message
 * that does not fit its buffer ends in "\n***MESSAGE TRUNCATED***\n"; one whose format the driver's
 * formatter refuses ends in "\n***FORMATTING ERROR***\n". Messages are formatted with the bounded
 * formatter of cutils (no "%e", "%g" or "%a"). */
#ifndef CDBG_PRINT_H
#define CDBG_PRINT_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Module ids; their names are the module part of permission entries and of messages. */
typedef enum cdbg_module {
    CDBG_MODULE_UNKNOWN = 0,
    CDBG_MODULE_BASE = 1,
    CDBG_MODULE_CCTX = 2,
    CDBG_MODULE_CDBG = 3,
    CDBG_MODULE_CDEPS = 4,
    CDBG_MODULE_CDSB = 5,
    CDBG_MODULE_CFRAME = 6,
    CDBG_MODULE_CINSTR = 7,
    CDBG_MODULE_CMAR = 8,
    CDBG_MODULE_CMATH = 9,
    CDBG_MODULE_CMEM = 10,
    CDBG_MODULE_COBJ = 11,
    CDBG_MODULE_CPOM = 12,
    CDBG_MODULE_CSTATE = 13,
    CDBG_MODULE_CUTILS = 14,
    CDBG_MODULE_EGL = 15,
    CDBG_MODULE_GLES = 16,
    CDBG_MODULE_CL = 17,
    CDBG_MODULE_COMP = 18,
    CDBG_MODULE_GPU = 19,
    CDBG_MODULE_OSU = 20,
    CDBG_MODULE_STDLIB = 21,
    CDBG_MODULE_EXTERNAL = 22, /* a module outside this system; it has no name */
    CDBG_MODULE_VG = 23,
    CDBG_MODULE_CMEMBASEALLOC = 24,
    CDBG_MODULE_VK = 25,
    CDBG_MODULE_VKPPLCACHE = 26,
    CDBG_MODULE_GFX = 27,
    CDBG_MODULE_GFXPROG = 28,
    CDBG_MODULE_HAL = 29,
    CDBG_MODULE_CLPOM = 30,
    CDBG_MODULE_COUNT = 31,
    CDBG_MODULE_ALL = 31, /* in the enable and disable calls: every module */
} cdbg_module;

enum { CDBG_MODULE_NAME_SIZE = 32 };

typedef enum cdbg_channel {
    CDBG_CHANNEL_INFO = 0,
    CDBG_CHANNEL_WARNING = 1,
    CDBG_CHANNEL_ERROR = 2,
    CDBG_CHANNEL_SPEW = 3,
    CDBG_CHANNEL_COUNT = 4,
} cdbg_channel;

/* The module's name ("" for the unnamed module and for ids out of range). */
const char *cdbgp_module_to_str(cdbg_module module);

#define CDBGP_STRINGIFY2(x) #x
#define CDBGP_STRINGIFY(x) CDBGP_STRINGIFY2(x)
/* The location argument of important and emergency messages for the current source line. */
#define CDBG_LOCATION "In file: " __FILE__ "  line: " CDBGP_STRINGIFY(__LINE__)

#define CDBGP_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))

/* Writes an important message straight to stderr; needs no start-up. 0, or 3 when the write fails. */
int cdbgp_print_to_emergency_channel(const char *tag, const char *module_name, const char *location,
                                     const char *function, const char *format, ...) CDBGP_PRINTF_LIKE(5, 6);
int cdbgp_vprint_to_emergency_channel(const char *tag, const char *module_name, const char *location,
                                      const char *function, const char *format, va_list args);

/* Writes an important message through `channel` (callers use the error channel). 0, or 3 when the
 * debug start-up cannot complete (for one, when called from inside it) or a write fails. */
int cdbgp_print_to_important_channel(cdbg_channel channel, const char *tag, const char *module_name,
                                     const char *location, const char *function, const char *format, ...)
    CDBGP_PRINTF_LIKE(6, 7);
int cdbgp_vprint_to_important_channel(cdbg_channel channel, const char *tag, const char *module_name,
                                      const char *location, const char *function, const char *format,
                                      va_list args);

/* "(thread name) module:" and the message, through the info channel. */
int cdbgp_print_to_info_channel(const char *module_name, const char *format, ...) CDBGP_PRINTF_LIKE(2, 3);

/* The message alone, through the error or the info channel. */
int cdbg_print_to_error_channel(const char *format, ...) CDBGP_PRINTF_LIKE(1, 2);
int cdbg_print_to_info_channel(const char *format, ...) CDBGP_PRINTF_LIKE(1, 2);

/* One spew message built piece by piece: lock, any number of prints, unlock writes it. */
int cdbgp_spew_lock(void);
int cdbgp_spew_print(const char *format, ...) CDBGP_PRINTF_LIKE(1, 2);
int cdbgp_spew_unlock(void);

/* Ends the process through stdlib_abort. */
__attribute__((noreturn)) void cdbgp_quit(void);

/* An "ERROR" message of `module` (a cdbg_module) at the current source line, through the error channel. */
#define CDBGP_PRINT_ERROR(module, ...)                                                                    \
    cdbgp_print_to_important_channel(CDBG_CHANNEL_ERROR, "ERROR", cdbgp_module_to_str(module), CDBG_LOCATION, \
                                     __func__, __VA_ARGS__)

/* Asserts kept for their callers; they check nothing in this build. */
void cdbgp_assert_eq_s(long long a, long long b);
void cdbgp_assert_leq_s(long long a, long long b);
void cdbgp_assert_range_s(long long value, long long low, long long high);
void cdbgp_assert_eq_u(unsigned long long a, unsigned long long b);
void cdbgp_assert_leq_u(unsigned long long a, unsigned long long b);
void cdbgp_assert_range_u(unsigned long long value, unsigned long long low, unsigned long long high);
void cdbgp_assert_leq_f(double a, double b);
void cdbgp_assert_range_f(double value, double low, double high);

#ifdef __cplusplus
}
#endif

#endif /* CDBG_PRINT_H */

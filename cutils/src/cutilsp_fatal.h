/* The fatal-error path of the utility module. */
#ifndef CUTILSP_FATAL_H
#define CUTILSP_FATAL_H

#include "cutils_cstr.h"
#include "cutils_visibility.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reports a fatal error on the error channel, tagged "ERROR" for the module CUTILS with the given
 * location and function, and ends the process. */
[[noreturn]] CUTILS_INTERNAL void cutilsp_fatal(const char *file, int line, const char *function, const char *format,
                                ...) CUTILS_FORMAT_ATTR(4, 5);

#ifdef __cplusplus
}
#endif

#endif /* CUTILSP_FATAL_H */

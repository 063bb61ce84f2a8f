/*
 * The fatal-error path of the utility module: one message on the error channel, then the process
 * ends.
 */
#include "cutilsp_fatal.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>

/* Message in the error channel's format "==>[tag] (thread) module: location function\nmessage\n",
 * written straight to stderr. */
extern "C" void cutilsp_fatal(const char *file, int line, const char *function, const char *format,
                              ...) {
  char thread_name[17] = {0};
  if (prctl(PR_GET_NAME, thread_name, 0, 0, 0) != 0)
    thread_name[0] = 0;
  char location[256];
  cutils_cstr_snprintf(location, sizeof(location), "In file: %s  line: %d", file, line);

  char message[1024];
  int32_t used = cutils_cstr_snprintf(message, sizeof(message), "==>[%s] (%s) %s: %s %s\n", "ERROR",
                                      thread_name, "CUTILS", location, function);
  if (used >= 0 && (size_t)used < sizeof(message)) {
    va_list args;
    va_start(args, format);
    cutils_cstr_vsnprintf(message + used, sizeof(message) - (size_t)used, format, args);
    va_end(args);
  }
  size_t len = cutils_cstr_len(message, sizeof(message) - 2);
  message[len] = '\n';
  message[len + 1] = 0;
  fputs(message, stderr);
  fflush(stderr);
  abort();
}

/*
 * The fatal-error path of the utility module: one message on the error channel, then the process
 * ends through the debug module's exit.
 */
#include "cutilsp_fatal.h"

#include "cdbg_print.h"

extern "C" void cutilsp_fatal(const char *file, int line, const char *function, const char *format,
                              ...) {
  char location[256];
  cutils_cstr_snprintf(location, sizeof(location), "In file: %s  line: %d", file, line);
  va_list args;
  va_start(args, format);
  cdbgp_vprint_to_important_channel(CDBG_CHANNEL_ERROR, "ERROR",
                                    cdbgp_module_to_str(CDBG_MODULE_CUTILS), location, function,
                                    format, args);
  va_end(args);
  cdbgp_quit();
}

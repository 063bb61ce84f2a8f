// Steps of the configuration store exposed for the tests and the fuzz target.
#ifndef CDBG_ENV_INTERNAL_H
#define CDBG_ENV_INTERNAL_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// The last path component of the first argument in /proc/<pid>/cmdline; empty when unreadable.
void cdbgp_env_process_name(char *buffer, size_t size);
// Reads the configuration file and the environment into the store.
void cdbgp_env_read_in(void);
// Reads configuration lines from `file` into the store as the process `process_name`.
void cdbgp_env_read_file(FILE *file, const char *process_name);
// Empties the store.
void cdbgp_env_clear(void);

#ifdef __cplusplus
}
#endif

#endif // CDBG_ENV_INTERNAL_H

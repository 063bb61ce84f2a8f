/* The process-wide configuration store.
 *
 * At debug start-up it is filled from the configuration file (named by the environment variable
 * "VESK_CONFIG", else "./.vesk_config"; lines KEY=VALUE, "#" comments, a key written
 * "process:KEY" applies only to that process and wins over the plain key) and then from every
 * environment variable whose name begins with "VESK", which overrides the file. Keys and values
 * are at most 1023 characters. */
#ifndef CDBG_ENV_H
#define CDBG_ENV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CDBG_ENV_MAX_LEN = 1023 };

/* Copies min(length, size - 1) characters of the value and a NUL into `buffer` (nothing when size
 * is 0) and returns the value's full length; -1 when the key is absent or the debug start-up
 * cannot complete. */
int cdbg_env_get(const char *key, char *buffer, size_t size);
/* Stores or replaces a value (NULL removes the key). 0; 2 out of memory; 3 for a value of 1024
 * characters or more, a key to remove that is absent, or a failed start-up. */
int cdbg_env_set(const char *key, const char *value);
/* 1 when the key is present, else 0. */
int cdbg_env_check(const char *key);

/* cdbg_env_get without the start-up check (for the start-up itself). */
int cdbgp_env_get(const char *key, char *buffer, size_t size);

/* Store lifecycle, run by the debug start-up: create and fill, empty and fill again, remove. */
int cdbgp_env_init(void);
void cdbgp_env_reread(void);
void cdbgp_env_term(void);

#ifdef __cplusplus
}
#endif

#endif /* CDBG_ENV_H */

/* Reading the instrumentation configuration files (private to the module and its tests). */
#ifndef CINSTRP_CONFIG_H
#define CINSTRP_CONFIG_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "cinstr_context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The limits of the transport buffer pool, which the configuration is clamped to. */
enum {
    CINSTR_BUFFER_SIZE_MIN = 5141, /* the largest fixed message, the timeline catalogue, with its header */
    CINSTR_POOL_LIMIT = 0x7fff,    /* largest count and size the pool accepts */
    CINSTR_BUFFER_COUNT_MIN = 4,
};

/* The part of the own process's first argument after its last "/", at most size - 1 characters; empty on failure. */
void cinstrp_get_process_name(char *buffer, size_t size);

/* The first of "./override.instr_config", "./<process name>.instr_config" and "./default.instr_config" that opens
 * for reading; NULL when none does. */
FILE *cinstrp_config_open_file(void);

/* Looks the key up in the first section of that name (see the file format in the source). 1 with the value (at
 * most size - 1 characters, at most 512) in `value`, 0 when absent. */
int cinstrp_config_find_value(FILE *file, const char *section, const char *key, char *value, size_t size);

int cinstrp_config_get_bool(FILE *file, const char *section, const char *key, int default_value);
uint64_t cinstrp_config_get_decimal(FILE *file, const char *section, const char *key, uint64_t default_value);
uint64_t cinstrp_config_get_hex(FILE *file, const char *section, const char *key, uint64_t default_value);
/* Copies the value (or the default; empty for a NULL default) into the buffer and returns its length plus 1. */
size_t cinstrp_config_get_string(FILE *file, const char *section, const char *key, const char *default_value,
                                 char *buffer, size_t size);

/* Reads the whole configuration from `file` (NULL: defaults) and the overrides, then clamps. */
void cinstrp_config_read(FILE *file, cinstr_config *config);

/* The process's configuration record, for the module's tests to set up. */
cinstr_config *cinstrp_config_mutable(void);

/* Counted: the first call in the process reads the configuration; always 0. */
int cinstrp_config_init(void);
void cinstrp_config_term(void);

/* Switching single features is not supported; always 3. */
int cinstrp_feature_enable(uint32_t feature);
int cinstrp_feature_disable(uint32_t feature);

#ifdef __cplusplus
}
#endif

#endif /* CINSTRP_CONFIG_H */

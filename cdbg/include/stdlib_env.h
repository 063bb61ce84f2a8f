/* Walking the process environment. */
#ifndef STDLIB_ENV_H
#define STDLIB_ENV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct stdlib_env_iter {
    char **position;
} stdlib_env_iter;

/* 0, or 3 when the environment cannot be walked. */
int stdlib_env_iter_init(stdlib_env_iter *iter);
/* The next entry, split at its first "=". On entry the sizes are the buffer sizes; on return they
 * are the full lengths of name and value, and both buffers hold as much as fits, NUL-terminated.
 * 1 when an entry was returned, 0 at the end. */
int stdlib_env_iter_next(stdlib_env_iter *iter, char *name, size_t *name_size, char *value, size_t *value_size);

#ifdef __cplusplus
}
#endif

#endif /* STDLIB_ENV_H */

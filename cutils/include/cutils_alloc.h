/* Allocation callbacks through which the utility containers take their memory from their owner. */
#ifndef CUTILS_ALLOC_H
#define CUTILS_ALLOC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Returns a block of at least size bytes, or NULL. The containers zero what they need themselves. */
typedef void *(*cutils_alloc_fn)(void *user_data, size_t size);

/* Gives a block back. It receives no user data; a container whose release callback is NULL never
 * releases anything (pool-backed owners). */
typedef void (*cutils_release_fn)(void *block);

#ifdef __cplusplus
}
#endif

#endif /* CUTILS_ALLOC_H */

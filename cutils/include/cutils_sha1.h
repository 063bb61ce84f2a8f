/* SHA-1 digests (FIPS 180-4). The message length is counted in 64 bits. */
#ifndef CUTILS_SHA1_H
#define CUTILS_SHA1_H

#include <stddef.h>
#include <stdint.h>

#include "cutils_visibility.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CUTILS_SHA1_DIGEST_SIZE 20u
#define CUTILS_SHA1_BLOCK_SIZE 64u

typedef struct cutils_sha1_context {
  uint32_t state[5];
  uint8_t block[CUTILS_SHA1_BLOCK_SIZE];
  uint64_t length; /* bytes hashed so far */
  uint32_t schedule[80];
} cutils_sha1_context;

CUTILS_INTERNAL void cutils_sha1_init(cutils_sha1_context *context);
CUTILS_INTERNAL void cutils_sha1_update(cutils_sha1_context *context, const void *data,
                                        size_t length);
CUTILS_INTERNAL void cutils_sha1_final(cutils_sha1_context *context,
                                       uint8_t digest[CUTILS_SHA1_DIGEST_SIZE]);
/* Runs the compression function over one 64-byte block. */
CUTILS_INTERNAL void cutils_sha1_transform(cutils_sha1_context *context,
                                           const uint8_t block[CUTILS_SHA1_BLOCK_SIZE]);

#ifdef __cplusplus
}
#endif

#endif /* CUTILS_SHA1_H */

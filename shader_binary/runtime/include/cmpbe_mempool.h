/* Block memory pool of the compiler library.
 *
 * Everything the compiler library builds (container records, dictionaries, lists, IR metadata) is allocated from a
 * pool and released with the pool as a whole; nothing is freed individually. A pool is a chain of blocks obtained
 * from an allocator. Small requests are served by bumping a pointer in the head block; a request that does not fit
 * either starts a new head block or, when it is large, gets a dedicated block linked behind the head so that the
 * head keeps serving small requests.
 *
 * Failures are sticky: the first request that the allocator cannot satisfy sets the allocator's `failed` flag, and
 * from then on every request of every pool on that allocator returns null. Callers may therefore check for null
 * at each call or check the flag once after a batch of work.
 *
 * None of these objects is locked; a pool, its allocator and everything allocated from them belong to one thread
 * at a time. */
#ifndef CMPBE_MEMPOOL_H
#define CMPBE_MEMPOOL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where pools obtain and return memory. One allocator may serve several pools. */
typedef struct cmpbe_mempool_allocator {
  void *(*alloc)(size_t size); /* a block of at least size bytes, or null */
  void (*free)(void *block);   /* releases a block obtained from alloc */
  uint32_t failed;             /* sticky: set by the first failed request of any pool on this allocator */
} cmpbe_mempool_allocator;

/* One allocation from the allocator: this header, immediately followed by `capacity` payload bytes. */
typedef struct cmpbe_mempool_block {
  struct cmpbe_mempool_block *next;
  uint32_t capacity; /* payload bytes */
  uint32_t used;     /* payload bytes handed out, a multiple of 8; may pass capacity by up to 7 (block full) */
  uint8_t *data;     /* first payload byte */
} cmpbe_mempool_block;

typedef struct cmpbe_mempool {
  cmpbe_mempool_block *head;          /* serves small requests; null once terminated */
  uint32_t block_size;                /* payload bytes of a standard block */
  cmpbe_mempool_allocator *allocator; /* where blocks come from */
} cmpbe_mempool;

/* Block size used when cmpbe_mempool_init is given 0. */
#define CMPBE_MEMPOOL_DEFAULT_BLOCK_SIZE 4096u

/* Clears the allocator, stores both callbacks and returns the allocator. */
cmpbe_mempool_allocator *cmpbe_mempool_allocator_init(cmpbe_mempool_allocator *allocator,
                                                      void *(*alloc)(size_t size), void (*free)(void *block));

/* Obtains the first block (block_size payload bytes, 0 meaning 4096). 1 on success; 0 when the block cannot be
 * obtained, which also sets the allocator's failed flag. Do not allocate from a pool whose init failed. */
int cmpbe_mempool_init(cmpbe_mempool *pool, uint32_t block_size, cmpbe_mempool_allocator *allocator);

/* size zeroed bytes, 8-byte aligned; null when the allocator has failed, the pool is terminated or memory is out. */
void *cmpbe_mempool_alloc(cmpbe_mempool *pool, size_t size);

/* Returns every block of the chain to the allocator, head first; the pool's head becomes null. Null is allowed. */
void cmpbe_mempool_term(cmpbe_mempool *pool);

/* Terminates the pool and initialises it again with the same block size and allocator; result as for init. */
int cmpbe_mempool_reset(cmpbe_mempool *pool);

cmpbe_mempool_allocator *cmpbe_mempool_get_allocator(const cmpbe_mempool *pool);

/* cmpbe_mempool_alloc in the shape of an allocation callback taking a context: the context is the pool. */
void *cmpbe_mempool_alloc_cb(void *pool, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* CMPBE_MEMPOOL_H */

/* Block memory pool: bump allocation in the head block, dedicated blocks for large requests, sticky failure. */
#include "cmpbe_mempool.h"

#include <string.h>

namespace {

/* The payload follows the header directly; with 8-byte aligned blocks from the allocator it starts 8-aligned. */
static_assert(sizeof(cmpbe_mempool_block) % 8 == 0, "block payload must start 8-byte aligned");

/* Largest request the 32-bit block bookkeeping can describe, leaving room for rounding up to 8. */
constexpr size_t cmpbep_max_request = UINT32_MAX - 7u;

uint32_t cmpbep_round8(size_t n) { return (uint32_t)((n + 7u) & ~(size_t)7u); }

/* Obtains a block with `capacity` payload bytes; null (and the allocator marked failed) when that is impossible. */
cmpbe_mempool_block *cmpbep_block_new(cmpbe_mempool_allocator *allocator, size_t capacity) {
  if (capacity > cmpbep_max_request || capacity > SIZE_MAX - sizeof(cmpbe_mempool_block)) {
    allocator->failed = 1;
    return nullptr;
  }
  void *memory = allocator->alloc(sizeof(cmpbe_mempool_block) + capacity);
  if (memory == nullptr) {
    allocator->failed = 1;
    return nullptr;
  }
  cmpbe_mempool_block *block = (cmpbe_mempool_block *)memory;
  block->next = nullptr;
  block->capacity = (uint32_t)capacity;
  block->used = 0;
  block->data = (uint8_t *)(block + 1);
  return block;
}

} // namespace

extern "C" {

cmpbe_mempool_allocator *cmpbe_mempool_allocator_init(cmpbe_mempool_allocator *allocator,
                                                      void *(*alloc)(size_t size), void (*free)(void *block)) {
  memset(allocator, 0, sizeof *allocator);
  allocator->alloc = alloc;
  allocator->free = free;
  allocator->failed = 0;
  return allocator;
}

int cmpbe_mempool_init(cmpbe_mempool *pool, uint32_t block_size, cmpbe_mempool_allocator *allocator) {
  if (block_size == 0)
    block_size = CMPBE_MEMPOOL_DEFAULT_BLOCK_SIZE;
  pool->head = nullptr;
  pool->block_size = block_size;
  pool->allocator = allocator;
  pool->head = cmpbep_block_new(allocator, block_size);
  return pool->head != nullptr;
}

void *cmpbe_mempool_alloc(cmpbe_mempool *pool, size_t size) {
  cmpbe_mempool_allocator *allocator = pool->allocator;
  cmpbe_mempool_block *head = pool->head;
  if (allocator->failed || head == nullptr)
    return nullptr;
  if (size > cmpbep_max_request) {
    allocator->failed = 1;
    return nullptr;
  }

  /* The fit test uses the request itself, not its rounded size: the last allocation of a block may leave `used`
   * up to 7 bytes beyond the capacity, which then marks the block as full. */
  uint32_t rounded = cmpbep_round8(size);
  if ((uint64_t)head->used + size <= head->capacity) {
    uint8_t *result = head->data + head->used;
    head->used += rounded;
    memset(result, 0, size);
    return result;
  }

  cmpbe_mempool_block *block;
  if (size > pool->block_size || size > head->used) {
    /* A dedicated block behind the head, so that the head's remaining space still serves small requests. */
    block = cmpbep_block_new(allocator, size);
    if (block == nullptr)
      return nullptr;
    block->next = head->next;
    head->next = block;
  } else {
    /* A fresh standard block becomes the head; what is left of the old head is abandoned. */
    block = cmpbep_block_new(allocator, pool->block_size);
    if (block == nullptr)
      return nullptr;
    block->next = head;
    pool->head = block;
  }
  block->used = rounded;
  memset(block->data, 0, size);
  return block->data;
}

void cmpbe_mempool_term(cmpbe_mempool *pool) {
  if (pool == nullptr)
    return;
  cmpbe_mempool_block *block = pool->head;
  while (block != nullptr) {
    cmpbe_mempool_block *next = block->next;
    pool->allocator->free(block);
    block = next;
  }
  pool->head = nullptr;
}

int cmpbe_mempool_reset(cmpbe_mempool *pool) {
  cmpbe_mempool_term(pool);
  return cmpbe_mempool_init(pool, pool->block_size, pool->allocator);
}

cmpbe_mempool_allocator *cmpbe_mempool_get_allocator(const cmpbe_mempool *pool) { return pool->allocator; }

void *cmpbe_mempool_alloc_cb(void *pool, size_t size) { return cmpbe_mempool_alloc((cmpbe_mempool *)pool, size); }

} // extern "C"

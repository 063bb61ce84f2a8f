// An allocator for pool tests: counts live blocks, remembers their sizes and release order, fills new blocks with
// a non-zero pattern (so that zeroing is visible) and fails on request.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "cmpbe_mempool.h"

namespace cmpbe_test {

struct TestAllocator {
  // Requests after this many successful ones fail (negative: never).
  static int failAfter;
  static std::map<void *, size_t> live;
  static size_t requests;
  static std::vector<void *> freed; // in the order of release

  static void *alloc(size_t size);
  static void free(void *block);
  static void reset();
};

// A pool on a fresh TestAllocator; the fixture checks that every block went back.
struct PoolFixture {
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool pool;
  explicit PoolFixture(uint32_t blockSize = 0);
  ~PoolFixture();
};

} // namespace cmpbe_test

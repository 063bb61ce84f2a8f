// A pool for LIR tests on an allocator that can be told to fail from its k-th block on.
#ifndef LIR_TEST_POOL_H
#define LIR_TEST_POOL_H

#include <stddef.h>
#include <stdint.h>

#include "cmpbe_mempool.h"

namespace lir_test {

class TestPool {
public:
  // blockSize 0 is the pool's default; small blocks make every few records a fresh allocation.
  explicit TestPool(uint32_t blockSize = 0);
  ~TestPool();
  TestPool(const TestPool &) = delete;
  TestPool &operator=(const TestPool &) = delete;

  cmpbe_mempool *pool() { return &pool_; }
  // The allocator hands out `blocks` more blocks, then fails every request; negative never fails.
  void failAfter(long blocks);
  // Blocks obtained so far from the allocator (failed requests not counted).
  size_t blocksTaken() const;
  bool failed() const { return allocator_.failed != 0; }

private:
  cmpbe_mempool_allocator allocator_;
  cmpbe_mempool pool_;
};

} // namespace lir_test

#endif

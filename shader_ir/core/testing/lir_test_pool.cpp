#include "lir_test_pool.h"

#include <stdlib.h>

namespace lir_test {

namespace {
// One test at a time runs on these: the tests are single-threaded.
long budget = -1;
size_t taken = 0;

void *testAlloc(size_t size) {
  if (budget == 0)
    return nullptr;
  if (budget > 0)
    --budget;
  ++taken;
  return malloc(size);
}
} // namespace

TestPool::TestPool(uint32_t blockSize) {
  budget = -1;
  taken = 0;
  cmpbe_mempool_allocator_init(&allocator_, testAlloc, free);
  cmpbe_mempool_init(&pool_, blockSize, &allocator_);
}

TestPool::~TestPool() { cmpbe_mempool_term(&pool_); }

void TestPool::failAfter(long blocks) { budget = blocks; }

size_t TestPool::blocksTaken() const { return taken; }

} // namespace lir_test

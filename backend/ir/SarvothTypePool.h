//===- SarvothTypePool.h - A memory pool for reading type nodes -*- C++ -*-===//
//
// The container type descriptions of symbols are read into a compiler memory
// pool; a pass that reads a few of them owns one for the length of its run.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_IR_SARVOTHTYPEPOOL_H
#define SARVOTH_IR_SARVOTHTYPEPOOL_H

#include "cmpbe_mempool.h"

#include <cstdlib>

namespace llvm {

/// A pool on malloc, released when it goes out of scope. get() is null when
/// the first block could not be obtained.
class SarvothTypePool {
public:
  SarvothTypePool() {
    cmpbe_mempool_allocator_init(&Allocator, [](size_t Size) { return std::malloc(Size); }, std::free);
    Ready = cmpbe_mempool_init(&Pool, 0, &Allocator) == 1;
  }
  ~SarvothTypePool() {
    if (Ready)
      cmpbe_mempool_term(&Pool);
  }
  SarvothTypePool(const SarvothTypePool &) = delete;
  SarvothTypePool &operator=(const SarvothTypePool &) = delete;

  cmpbe_mempool *get() { return Ready ? &Pool : nullptr; }

private:
  cmpbe_mempool_allocator Allocator;
  cmpbe_mempool Pool;
  bool Ready = false;
};

} // namespace llvm

#endif

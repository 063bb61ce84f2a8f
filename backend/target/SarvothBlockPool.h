//===- SarvothBlockPool.h - Recycled blocks for objects of one size -*- C++ -*-===//
//
// A pass that makes and drops many objects of one class (trial copies of a
// clause's constants, the clauses of a region) takes their blocks from a
// pool it owns: blocks are carved from slabs that double in size and are kept
// for reuse when dropped, so that the pass allocates a handful of slabs per
// function instead of a block per object. Each block begins with a word
// naming its pool, so that the class's operator delete returns a block
// without being told where it came from; a block taken from the heap names
// no pool and goes back to the heap. The pool must outlive its objects, and
// serves one thread at a time.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHBLOCKPOOL_H
#define SARVOTH_SARVOTHBLOCKPOOL_H

#include "llvm/ADT/SmallVector.h"

#include <cstddef>

namespace llvm {

class SarvothBlockPool {
public:
  /// Blocks for objects of at most ObjectSize bytes.
  explicit SarvothBlockPool(size_t ObjectSize);
  SarvothBlockPool(const SarvothBlockPool &) = delete;
  SarvothBlockPool &operator=(const SarvothBlockPool &) = delete;
  ~SarvothBlockPool();

  /// Room for an object of Size bytes (at most the pool's object size).
  void *allocate(size_t Size);
  /// Room for an object of Size bytes on the heap, for release alike.
  static void *allocateUnpooled(size_t Size);
  /// Gives back the room of an object from either allocate.
  static void release(void *Object);

  /// Slabs taken from the heap so far.
  unsigned getNumSlabs() const { return Slabs.size(); }

private:
  struct alignas(alignof(std::max_align_t)) Header {
    SarvothBlockPool *Pool;
    Header *NextFree;
  };

  size_t BlockSize;
  Header *FreeList = nullptr;
  char *Cursor = nullptr;
  char *SlabEnd = nullptr;
  size_t NextSlabBlocks = 8;
  SmallVector<void *, 8> Slabs;
};

} // namespace llvm

#endif

//===- SarvothBlockPool.cpp - Recycled blocks for objects of one size -----===//

#include "SarvothBlockPool.h"

#include <cassert>
#include <new>

using namespace llvm;

SarvothBlockPool::SarvothBlockPool(size_t ObjectSize)
    : BlockSize(sizeof(Header) + (ObjectSize + alignof(Header) - 1) / alignof(Header) * alignof(Header)) {}

SarvothBlockPool::~SarvothBlockPool() {
  for (void *Slab : Slabs)
    ::operator delete(Slab);
}

void *SarvothBlockPool::allocate(size_t Size) {
  assert(sizeof(Header) + Size <= BlockSize && "the object does not fit the pool's blocks");
  (void)Size;
  Header *H = FreeList;
  if (H) {
    FreeList = H->NextFree;
  } else {
    if (Cursor == SlabEnd) {
      // Slabs double up to a thousand blocks, so that a long function takes
      // few of them and a short one wastes little.
      size_t Bytes = NextSlabBlocks * BlockSize;
      Cursor = static_cast<char *>(::operator new(Bytes));
      SlabEnd = Cursor + Bytes;
      Slabs.push_back(Cursor);
      if (NextSlabBlocks < 1024)
        NextSlabBlocks *= 2;
    }
    H = reinterpret_cast<Header *>(Cursor);
    Cursor += BlockSize;
  }
  H->Pool = this;
  H->NextFree = nullptr;
  return H + 1;
}

void *SarvothBlockPool::allocateUnpooled(size_t Size) {
  Header *H = static_cast<Header *>(::operator new(sizeof(Header) + Size));
  H->Pool = nullptr;
  H->NextFree = nullptr;
  return H + 1;
}

void SarvothBlockPool::release(void *Object) {
  if (!Object)
    return;
  Header *H = static_cast<Header *>(Object) - 1;
  SarvothBlockPool *Pool = H->Pool;
  if (!Pool) {
    ::operator delete(H);
    return;
  }
  H->NextFree = Pool->FreeList;
  Pool->FreeList = H;
}

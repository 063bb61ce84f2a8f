// Counts the blocks a link takes from one host heap. Executables that link this file are linked with
// --wrap=cmem_hmem_heap_alloc,--wrap=cmem_hmem_heap_free, so every call the driver's modules make goes through the
// counter first.
#pragma once

#include <cstdint>

#include "cmem_hmem.h"

namespace clpomtest {

// Counts the blocks of this heap from now on (NULL: of no heap).
void watchHeap(cmem_hmem_heap *heap);
// Blocks the watched heap handed out since watchHeap.
uint64_t heapAllocations();
// Blocks handed out since watchHeap and not freed yet.
uint64_t heapLiveBlocks();

} // namespace clpomtest

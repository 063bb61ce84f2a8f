//===- HeapAllocations.cpp - Counting the heap allocations of a benchmark --===//

#include "HeapAllocations.h"

#include <cstdlib>
#include <new>

// Counts calls of the replaced operator new, including failing ones; a zero size becomes one byte,
// since malloc(0) may return null without having failed.
std::atomic<uint64_t> vesk_bench::HeapAllocations{0};

void *operator new(std::size_t Size) {
  vesk_bench::HeapAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void *P = std::malloc(Size ? Size : 1))
    return P;
  throw std::bad_alloc();
}
void operator delete(void *P) noexcept { std::free(P); }
void operator delete(void *P, std::size_t) noexcept { std::free(P); }

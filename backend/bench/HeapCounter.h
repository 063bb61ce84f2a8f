//===- HeapCounter.h - Counting every heap allocation -------------*- C++ -*-===//
//
// Benchmarks that report their heap allocations replace the global
// allocation operators by counting ones. Include this header in exactly one
// file of a benchmark program.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_BENCH_HEAPCOUNTER_H
#define SARVOTH_BENCH_HEAPCOUNTER_H

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

/// Every heap allocation of the process so far.
static std::atomic<uint64_t> HeapAllocations{0};

void *operator new(std::size_t Size) {
  HeapAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void *P = std::malloc(Size ? Size : 1))
    return P;
  throw std::bad_alloc();
}
void operator delete(void *P) noexcept { std::free(P); }
void operator delete(void *P, std::size_t) noexcept { std::free(P); }

#endif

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

static void *countedAllocation(std::size_t Size) noexcept {
  HeapAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(Size ? Size : 1);
}

// Every unaligned form is replaced, so that memory from one form is never
// handed back through another: a temporary buffer of std::stable_sort comes
// from the nothrow form and goes back through the plain delete.
void *operator new(std::size_t Size) {
  if (void *P = countedAllocation(Size))
    return P;
  throw std::bad_alloc();
}
void *operator new[](std::size_t Size) { return operator new(Size); }
void *operator new(std::size_t Size, const std::nothrow_t &) noexcept { return countedAllocation(Size); }
void *operator new[](std::size_t Size, const std::nothrow_t &) noexcept { return countedAllocation(Size); }
void operator delete(void *P) noexcept { std::free(P); }
void operator delete[](void *P) noexcept { std::free(P); }
void operator delete(void *P, std::size_t) noexcept { std::free(P); }
void operator delete[](void *P, std::size_t) noexcept { std::free(P); }
void operator delete(void *P, const std::nothrow_t &) noexcept { std::free(P); }
void operator delete[](void *P, const std::nothrow_t &) noexcept { std::free(P); }

#endif

//===- HeapAllocations.h - Counting the heap allocations of a benchmark ----===//
//
// A benchmark program that links bench/HeapAllocations.cpp counts every
// allocation made through the global operator new, so that it can report how
// many allocations a step of the measured work costs.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_BENCH_HEAPALLOCATIONS_H
#define SARVOTH_BENCH_HEAPALLOCATIONS_H

#include <atomic>
#include <cstdint>

namespace vesk_bench {

/// Every heap allocation of the process so far.
extern std::atomic<uint64_t> HeapAllocations;

inline uint64_t heapAllocations() { return HeapAllocations.load(std::memory_order_relaxed); }

} // namespace vesk_bench

#endif

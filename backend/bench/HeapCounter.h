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

// A benchmark that defines SARVOTH_BENCH_COUNT_MALLOC before the include
// counts the C allocation calls too (LLVM's small vectors and hash tables
// grow through them), in builds without the address sanitizer, whose own
// allocator must stay the only one.
#if defined(__SANITIZE_ADDRESS__)
#define SARVOTH_BENCH_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SARVOTH_BENCH_SANITIZED_HEAP 1
#endif
#endif

#if defined(SARVOTH_BENCH_COUNT_MALLOC) && !defined(SARVOTH_BENCH_SANITIZED_HEAP)
#define SARVOTH_BENCH_COUNTS_MALLOC 1
extern "C" void *__libc_malloc(std::size_t Size);
extern "C" void *__libc_calloc(std::size_t Count, std::size_t Size);
extern "C" void *__libc_realloc(void *P, std::size_t Size);

extern "C" void *malloc(std::size_t Size) noexcept {
  HeapAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(Size);
}
extern "C" void *calloc(std::size_t Count, std::size_t Size) noexcept {
  HeapAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(Count, Size);
}
extern "C" void *realloc(void *P, std::size_t Size) noexcept {
  HeapAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(P, Size);
}

static void *countedAllocation(std::size_t Size) noexcept { return malloc(Size ? Size : 1); }
#else
static void *countedAllocation(std::size_t Size) noexcept {
  HeapAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(Size ? Size : 1);
}
#endif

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

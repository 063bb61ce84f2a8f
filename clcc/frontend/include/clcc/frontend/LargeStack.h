//===- LargeStack.h - Running on a stack of the compiler's own -*- C++ -*-===//
//
// Clang and LLVM's readers recurse as deep as their input nests. The
// compiler runs them on a large stack of its own, switched to on the calling
// thread, so that an application thread with a small stack can compile.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FRONTEND_LARGESTACK_H
#define CLCC_FRONTEND_LARGESTACK_H

#include "llvm/ADT/STLFunctionalExtras.h"

#include <cstddef>
#include <cstdint>

namespace clcc {

/// The stack the front end runs on. Half of it is kept in reserve for the work
/// that follows the last token of a declaration.
constexpr size_t FrontendStackSize = size_t(512) << 20;
/// The smallest stack the front end falls back to when the system refuses a
/// thread with the full size.
constexpr size_t SmallestFrontendStackSize = size_t(64) << 20;

/// The memory of a stack: its lowest address and its size in bytes.
struct StackExtent {
  uintptr_t Lowest = 0;
  size_t Size = 0;
};

/// Runs Body on the calling thread, switched onto a stack of StackSize bytes
/// (or of half as many, down to SmallestFrontendStackSize, when the system
/// refuses that size), and switches back when it returns. Body is told the
/// stack it runs on. Such stacks are kept for the next compilations (a few at
/// most; all are unmapped when the library is unloaded), so a compilation
/// neither maps, faults in and unmaps a stack nor waits for another thread.
/// An exception Body throws is thrown again on the calling stack. False, with
/// Body not run, when no stack can be had.
bool runOnLargeStack(size_t StackSize, llvm::function_ref<void(const StackExtent &)> Body);

} // namespace clcc

#endif // CLCC_FRONTEND_LARGESTACK_H

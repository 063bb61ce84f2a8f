//===- ClccContext.h - State shared by one driver context's builds -*- C++ -*-===//
//
// A compiler context belongs to one driver context. All modules of its
// compilations live in its LLVM context; its non-recursive mutex serialises
// them; its cache holds the built-in function library once parsed.
//
// The built-in library is stored in the driver as LLVM bitcode. A process-wide
// registry maps a compilation configuration to the bitcode that serves it; a
// context parses a registered bitcode lazily, on first need, and keeps the
// module for all later compilations of that context.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_CLCCCONTEXT_H
#define CLCC_CLCCCONTEXT_H

#include "llvm/IR/LLVMContext.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

struct cctx_context;

namespace llvm {
class Module;
} // namespace llvm

namespace clcc {

class ClccContext;
class PassManagerCache;

/// One registered bitcode: the cache slot it is parsed into and its bytes.
struct BuiltinLibraryEntry {
  uint32_t Slot;
  const uint8_t *Data;
  uint32_t Size;
};

/// The process-wide registry, keyed by ClccContext::builtinLibraryKey. Filled
/// once, before its first reader, and only read afterwards.
const std::map<int32_t, BuiltinLibraryEntry> &builtinLibraryRegistry();

/// The parsed built-in libraries of one context, one slot per registry slot.
class BuiltinLibraryCache {
public:
  static constexpr unsigned NumSlots = 2;

  explicit BuiltinLibraryCache(ClccContext &Owner) : Owner(Owner) {}
  ~BuiltinLibraryCache();

  /// The module of the registry entry under Key, parsed on first use. Null
  /// when the bitcode cannot be read (a later call tries again). A key
  /// without an entry throws std::out_of_range ("map::at").
  llvm::Module *get(int32_t Key);
  /// The same parse-and-cache step for an entry the caller already has.
  llvm::Module *getEntry(const BuiltinLibraryEntry &Entry);

  /// How many bitcodes this cache has parsed successfully.
  unsigned parseCount() const { return Parses; }

private:
  ClccContext &Owner;
  std::unique_ptr<llvm::Module> Slots[NumSlots];
  unsigned Parses = 0;
};

class ClccContext {
public:
  explicit ClccContext(cctx_context *DriverContext);
  ~ClccContext();

  ClccContext(const ClccContext &) = delete;
  ClccContext &operator=(const ClccContext &) = delete;

  llvm::LLVMContext &getLLVMContext() { return LLVMCtx; }
  cctx_context *getDriverContext() const { return DriverContext; }
  /// The shared owner of the mutex: every compiler object and every running
  /// locking entry holds a reference, so the mutex outlives the context.
  const std::shared_ptr<std::mutex> &getMutexOwner() const { return MutexOwner; }
  BuiltinLibraryCache &getBuiltinLibraries() { return *BuiltinLibraries; }
  /// The pass managers of the context's optimisation runs.
  PassManagerCache &getPassManagers() { return *PassManagers; }

  /// The built-in library for a compiler object's configuration.
  llvm::Module *getBuiltinLibrary(uint32_t Language, uint32_t PointerWidth);
  /// 0 for OpenCL C with 32-bit pointers, 2 for every other configuration.
  static int32_t builtinLibraryKey(uint32_t Language, uint32_t PointerWidth);

private:
  llvm::LLVMContext LLVMCtx;
  cctx_context *DriverContext;
  std::shared_ptr<std::mutex> MutexOwner;
  std::unique_ptr<BuiltinLibraryCache> BuiltinLibraries;
  std::unique_ptr<PassManagerCache> PassManagers;
};

/// Holds a reference to a context's mutex and the lock on it. On every exit it
/// unlocks first and then drops the reference, so a body may destroy the
/// object that owned the other references.
class ClccContextLock {
public:
  explicit ClccContextLock(std::shared_ptr<std::mutex> Owner) : Owner(std::move(Owner)) { this->Owner->lock(); }
  ~ClccContextLock() {
    Owner->unlock();
    Owner.reset();
  }
  ClccContextLock(const ClccContextLock &) = delete;
  ClccContextLock &operator=(const ClccContextLock &) = delete;

private:
  std::shared_ptr<std::mutex> Owner;
};

} // namespace clcc

#endif // CLCC_CLCCCONTEXT_H

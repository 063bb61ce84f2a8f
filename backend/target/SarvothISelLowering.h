//===- SarvothISelLowering.h - Lowering of IR to the GPU --------*- C++ -*-===//
//
// The register classes of the value types and the stack pointer. Operation
// lowering and the argument ABI come with instruction selection.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHISELLOWERING_H
#define SARVOTH_SARVOTHISELLOWERING_H

#include "llvm/CodeGen/TargetLowering.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace llvm {
class SarvothSubtarget;

class SarvothTargetLowering : public TargetLowering {
public:
  /// Where the type tables derived from the register classes (register
  /// counts and types, type actions, representative classes) come from.
  enum class TypeTables {
    /// Derived once per process and copied into every later lowering: they
    /// depend only on the register classes, which are the same for every
    /// core and pointer width.
    Shared,
    /// Derived afresh for this lowering.
    Fresh,
  };

  SarvothTargetLowering(const TargetMachine &TM, const SarvothSubtarget &ST,
                        TypeTables Tables = TypeTables::Shared);
};

/// A target lowering built in place on its first request. A lowering is some
/// 180 KiB of action tables that most target machines, made to answer about
/// their core or to run IR passes, never read; the machine and its subtarget
/// each own one of these. The first request may come from any thread that
/// shares the machine.
class SarvothLazyTargetLowering {
public:
  SarvothLazyTargetLowering(const TargetMachine &TM, const SarvothSubtarget &ST) : TM(TM), ST(ST) {}
  SarvothLazyTargetLowering(const SarvothLazyTargetLowering &) = delete;
  SarvothLazyTargetLowering &operator=(const SarvothLazyTargetLowering &) = delete;

  const SarvothTargetLowering &get() const {
    if (Built.load(std::memory_order_acquire))
      return *Lowering;
    return build();
  }

  /// True once the lowering exists.
  bool isBuilt() const { return Built.load(std::memory_order_acquire); }

private:
  const SarvothTargetLowering &build() const;

  const TargetMachine &TM;
  const SarvothSubtarget &ST;
  mutable std::mutex BuildMutex;
  mutable std::atomic<bool> Built{false};
  mutable std::optional<SarvothTargetLowering> Lowering;
};
} // namespace llvm

#endif

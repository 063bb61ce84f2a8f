//===- SarvothSelectionDAGInfo.h - Selection-DAG hooks ----------*- C++ -*-===//

#ifndef SARVOTH_SARVOTHSELECTIONDAGINFO_H
#define SARVOTH_SARVOTHSELECTIONDAGINFO_H

#include "llvm/ADT/StringRef.h"
#include "llvm/CodeGen/SelectionDAGTargetInfo.h"

namespace llvm {
/// The target lowers no memory or string library operation itself: every
/// hook keeps the framework's answer, its generic expansion or library call.
class SarvothSelectionDAGInfo : public SelectionDAGTargetInfo {};

namespace Sarvoth {
/// The timer group of the selector's own timers.
constexpr StringLiteral ISelTimerGroupName = "Instruction Selection and Scheduling";
} // namespace Sarvoth
} // namespace llvm

#endif

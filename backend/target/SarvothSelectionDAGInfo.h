//===- SarvothSelectionDAGInfo.h - Selection-DAG hooks ----------*- C++ -*-===//

#ifndef SARVOTH_SARVOTHSELECTIONDAGINFO_H
#define SARVOTH_SARVOTHSELECTIONDAGINFO_H

#include "llvm/CodeGen/SelectionDAGTargetInfo.h"

namespace llvm {
/// The GPU lowers memory intrinsics before selection, so every hook keeps
/// the framework's answer.
class SarvothSelectionDAGInfo : public SelectionDAGTargetInfo {};
} // namespace llvm

#endif

//===- SarvothInstrInfo.h - The GPU's instructions --------------*- C++ -*-===//

#ifndef SARVOTH_SARVOTHINSTRINFO_H
#define SARVOTH_SARVOTHINSTRINFO_H

#include "SarvothRegisterInfo.h"

#include "llvm/CodeGen/TargetInstrInfo.h"

#define GET_INSTRINFO_HEADER
#include "SarvothGenInstrInfo.inc"

namespace llvm {
class SarvothSubtarget;

class SarvothInstrInfo : public SarvothGenInstrInfo {
public:
  explicit SarvothInstrInfo(const SarvothSubtarget &ST);

  const SarvothSubtarget &getSubtarget() const { return ST; }

private:
  const SarvothSubtarget &ST;
};
} // namespace llvm

#endif

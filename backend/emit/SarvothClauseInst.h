//===- SarvothClauseInst.h - A clause as one MC instruction -----*- C++ -*-===//
//
// A clause reaches the MC streamer as one MC instruction of opcode CLAUSE
// with a single immediate operand: the address of its SarvothMCClause
// record. The producer owns the record until the streamer has consumed the
// instruction. An instruction without that operand is a plain instruction;
// nothing reinterprets an MC instruction of unknown origin.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_SARVOTHCLAUSEINST_H
#define SARVOTH_EMIT_SARVOTHCLAUSEINST_H

#include "SarvothMCClause.h"
#include "SarvothMCTargetDesc.h"

#include "llvm/MC/MCInst.h"

#include <cstdint>

namespace llvm {
namespace Sarvoth {

/// The CLAUSE instruction that carries Clause.
inline MCInst makeClauseInst(const SarvothMCClause &Clause) {
  MCInst Inst;
  Inst.setOpcode(Sarvoth::CLAUSE);
  Inst.setLoc(Clause.getLoc());
  Inst.addOperand(MCOperand::createImm(int64_t(reinterpret_cast<uintptr_t>(&Clause))));
  return Inst;
}

/// The clause a CLAUSE instruction carries; null for any other instruction.
inline const SarvothMCClause *getClauseOfInst(const MCInst &Inst) {
  if (Inst.getOpcode() != Sarvoth::CLAUSE || Inst.getNumOperands() != 1 || !Inst.getOperand(0).isImm())
    return nullptr;
  return reinterpret_cast<const SarvothMCClause *>(uintptr_t(Inst.getOperand(0).getImm()));
}

} // namespace Sarvoth
} // namespace llvm

#endif

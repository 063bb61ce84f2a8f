//===- SarvothMCInst.h - Machine-code instruction records -------*- C++ -*-===//
//
// The clause encoder and the assembly printer work on clauses, tuples and
// instruction slots. The three records share this head: an MC instruction
// (opcode, flags, operands), the record's level and two flag bytes that every
// rewrite carries along unchanged.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_MCTARGETDESC_SARVOTHMCINST_H
#define SARVOTH_MCTARGETDESC_SARVOTHMCINST_H

#include "llvm/MC/MCInst.h"

#include <cstdint>

namespace llvm {

class SarvothMCInst : public MCInst {
public:
  enum Level : uint32_t { InstructionLevel = 0, TupleLevel = 1, ClauseLevel = 2 };

  explicit SarvothMCInst(uint32_t Level = InstructionLevel) : Level(Level) {}
  SarvothMCInst(const SarvothMCInst &) = default;
  /// Copies opcode, flags, the operand list, the level and both flag bytes.
  SarvothMCInst &operator=(const SarvothMCInst &) = default;
  virtual ~SarvothMCInst();

  uint32_t Level;
  uint8_t Flag0 = 1;
  uint8_t Flag1 = 1;
};

} // namespace llvm

#endif

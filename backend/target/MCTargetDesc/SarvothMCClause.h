//===- SarvothMCClause.h - Clause, tuple and slot records -------*- C++ -*-===//
//
// The records the assembly printer and the clause encoder fill: a clause
// (its header word and up to eight tuples), a tuple (an FMA slot and an ADD
// slot) and an instruction slot. Elsewhere they are known as the clause
// header and the clause tuple; their constructors start every record in the
// state both users expect.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_MCTARGETDESC_SARVOTHMCCLAUSE_H
#define SARVOTH_MCTARGETDESC_SARVOTHMCCLAUSE_H

#include "SarvothMCInst.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"

#include <cstdint>

namespace llvm {

/// One instruction of a tuple.
class SarvothMCInstRecord : public SarvothMCInst {
public:
  SarvothMCInstRecord() : SarvothMCInst(InstructionLevel) {}
};

/// One tuple: the FMA slot, then the ADD slot; each starts as the NOP of the
/// tuple's width.
class SarvothMCTuple : public SarvothMCInst {
public:
  explicit SarvothMCTuple(bool Wide = false);

  SarvothMCInstRecord FMA;
  SarvothMCInstRecord ADD;
  /// One word per slot, owned by the clause encoder.
  uint32_t SlotWords[2] = {0, 0};
};

/// One clause: the header word and its tuples in order.
class SarvothMCClause : public SarvothMCInst {
public:
  /// An empty clause with the default header.
  SarvothMCClause();

  /// True when the header's message indicator is "c64" (bits 35-38 set).
  bool isClause64() const;

  /// Sets a header flag or field (see ShaderFlow::setField). An invalid
  /// execution-flow combination is an internal error: it prints "Error: "
  /// and the reason, and ends the compilation.
  void setFlag(int32_t Id, ArrayRef<int64_t> Values = {});

  SmallVector<SarvothMCTuple, 8> Tuples;
  unsigned NumTuples = 0;
  uint64_t Header;
};

using ClauseHeader = SarvothMCClause;
using ClauseTuple = SarvothMCTuple;

} // namespace llvm

#endif

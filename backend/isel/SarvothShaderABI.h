//===- SarvothShaderABI.h - The process-wide shader ABI object ---*- C++ -*-===//
//
// The shader ABI object carries the variable-argument conventions of the
// target lowering. It has no state besides its virtual table, so one object
// serves every compilation in the process; it is made on first use and never
// destroyed. The frame lowering makes sure it exists for functions that ask.
//
// A va_list is two fields in memory: at offset 0 a pointer (of the
// function's pointer size) to the base of the caller's argument area as the
// callee sees it, and at offset pointer size an unsigned 16-bit byte offset,
// from that base, of the next variable argument.
//
//===----------------------------------------------------------------------===//

#ifndef VESK_BACKEND_SARVOTHSHADERABI_H
#define VESK_BACKEND_SARVOTHSHADERABI_H

#include "llvm/CodeGen/SelectionDAGNodes.h"

#include <cstdint>

namespace llvm {
class CCState;
class MachineFunction;
class SelectionDAG;

class SarvothShaderABI {
public:
  virtual ~SarvothShaderABI();

  /// Writes the assignment's next stack offset, where a function's variable
  /// arguments begin, to Out.
  virtual void storeVarArgsOffset(const CCState &State, uint32_t &Out) const;
  /// (chain, va_list address): the base of the argument area and the
  /// function's variable-argument offset, stored into the list.
  virtual SDValue lowerVASTART(SDValue Op, SelectionDAG &DAG) const;
  /// (chain, destination, source): both fields copied.
  virtual SDValue lowerVACOPY(SDValue Op, SelectionDAG &DAG) const;
  /// (chain, va_list address, source value, alignment): the next argument,
  /// read at its aligned offset, and the list advanced past it.
  virtual SDValue lowerVAARG(SDValue Op, SelectionDAG &DAG) const;
  /// The chain: a list needs no cleaning up.
  virtual SDValue lowerVAEND(SDValue Op, SelectionDAG &DAG) const;
  /// Run by the prologue of a function that uses variable arguments; the
  /// conventions need nothing there.
  virtual void emitPrologue(MachineFunction &MF) const;
};

/// Returns the process-wide shader ABI object, creating it on the first call
/// from any thread.
SarvothShaderABI &getSarvothShaderABI();

} // namespace llvm

#endif

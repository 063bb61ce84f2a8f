//===- SarvothAsmPrinter.h - Lowers clauses to the MC streamer --*- C++ -*-===//
//
// The last machine pass of every code-generation run. Each clause bundle
// becomes one CLAUSE MC instruction carrying its tuples; each function and
// global tells the target streamer where it starts. At the end of the module
// it records which entry points need the full register file
// ("sarvoth.needs64regs") and how much per-thread stack they use
// ("sarvoth.tls_size"), then asks the target streamer for the program
// information.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_SARVOTHASMPRINTER_H
#define SARVOTH_EMIT_SARVOTHASMPRINTER_H

#include "llvm/ADT/DenseMap.h"
#include "llvm/CodeGen/AsmPrinter.h"

#include <cstdint>

namespace llvm {
class SarvothMCTuple;
class SarvothTargetStreamer;

class SarvothAsmPrinter : public AsmPrinter {
public:
  struct FunctionStackRecord {
    const Function *F = nullptr;
    /// The own frame, then (after doFinalization) with the deepest callee.
    uint32_t Stack = 0;
    bool Needs64 = false;
    bool IsEntry = false;
  };

  SarvothAsmPrinter(TargetMachine &TM, std::unique_ptr<MCStreamer> Streamer);
  ~SarvothAsmPrinter() override;

  StringRef getPassName() const override { return "Sarvoth Assembly Printer"; }
  bool doInitialization(Module &M) override;
  bool doFinalization(Module &M) override;
  bool runOnMachineFunction(MachineFunction &MF) override;
  void emitGlobalVariable(const GlobalVariable *GV) override;
  void emitFunctionBodyEnd() override;
  void emitInstruction(const MachineInstr *MI) override;
  void emitFunctionEntryLabel() override;
  void emitConstantPool() override;
  bool isBlockOnlyReachableByFallthrough(const MachineBasicBlock *MBB) const override;

  const DenseMap<const Function *, FunctionStackRecord> &getStackRecords() const { return Records; }

private:
  /// Lowers MI into a tuple slot; Bundled is set inside a clause.
  void lowerInto(const MachineInstr &MI, SarvothMCTuple &Tuple, bool FMASlot, bool Bundled);
  MCOperand lowerSymbolOperand(const MachineOperand &MO, const MCExpr *Expr, bool Declaration);
  bool usesUpperRegisters(const MachineFunction &MF) const;

  DenseMap<const Function *, FunctionStackRecord> Records;
  SarvothTargetStreamer *TS = nullptr;
};

} // namespace llvm

extern "C" void LLVMInitializeSarvothAsmPrinter();

#endif

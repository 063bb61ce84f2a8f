//===- SarvothInitializeRegisterValues.cpp - Zeroed registers at entry ----===//
//
// With the subtarget feature "initialize-register-values", an entry point
// starts by giving every general register it uses the value 0, except the
// special registers whose incoming values it reads. The pass runs after
// clause formation, so it builds ready clauses: up to fifteen moves, FMA and
// ADD slots in turn, closed by an ADD_NOP_i32, each bundled behind its
// CLAUSE_BEGIN in front of the block's first instruction.
//
//===----------------------------------------------------------------------===//

#include "Sarvoth.h"
#include "SarvothClauseLimits.h"
#include "SarvothInstrInfo.h"
#include "SarvothMIBuilder.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothRegisterInfo.h"
#include "SarvothSubtarget.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineInstrBundle.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/InitializePasses.h"

using namespace llvm;

#define DEBUG_TYPE "SarvothInitializeRegisterValues"

namespace {
class SarvothInitializeRegisterValues : public MachineFunctionPass {
public:
  static char ID;

  SarvothInitializeRegisterValues() : MachineFunctionPass(ID) {
    initializeSarvothInitializeRegisterValuesPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "SarvothInitializeRegisterValues"; }
  bool runOnMachineFunction(MachineFunction &MF) override;
};
} // namespace

char SarvothInitializeRegisterValues::ID = 0;

INITIALIZE_PASS(SarvothInitializeRegisterValues, DEBUG_TYPE, "Sarvoth Initialize Register Values", false, false)

FunctionPass *llvm::createSarvothInitializeRegisterValuesPass() { return new SarvothInitializeRegisterValues(); }

bool SarvothInitializeRegisterValues::runOnMachineFunction(MachineFunction &MF) {
  const SarvothMachineFunctionInfo &FuncInfo = SarvothMachineFunctionInfo::getOrCreate(MF);
  if (!FuncInfo.getShaderKindInfo().IsEntryPoint)
    return false;
  const auto &ST = MF.getSubtarget<SarvothSubtarget>();
  const SarvothInstrInfo &TII = *ST.getInstrInfo();
  const SarvothRegisterInfo &TRI = *ST.getRegisterInfo();
  MachineRegisterInfo &MRI = MF.getRegInfo();
  MachineBasicBlock &Entry = MF.front();
  MachineInstr *First = Entry.empty() ? nullptr : &*Entry.instr_begin();

  SarvothMIBuilder &B = TII.getMIBuilder();
  B.MBB = &Entry;
  B.InsertPt = First;
  B.TII = &TII;
  B.MRI = &MRI;
  B.Context = &MF.getFunction().getContext();
  B.Finished = true;

  const unsigned MaxMoves = 2 * Sarvoth::getMaxTuplesPerClause() - 1;

  // The special registers the code reads keep their values, with every
  // register that overlaps them.
  BitVector Excluded(TRI.getNumRegs());
  for (int32_t Kind : FuncInfo.getReservedKinds())
    for (MCRegAliasIterator A(TRI.getSpecialReg(Kind), &TRI, true); A.isValid(); ++A)
      Excluded.set(*A);

  MachineInstr *ClauseBegin = nullptr;
  unsigned Moves = 0;
  bool Changed = false;
  auto closeClause = [&] {
    finalizeBundle(Entry, ClauseBegin->getIterator(), First ? First->getIterator() : Entry.instr_end());
    ClauseBegin = nullptr;
  };
  for (unsigned Reg = Sarvoth::R0; Reg <= Sarvoth::R63; ++Reg) {
    if (Excluded.test(Reg) || !MRI.isPhysRegUsed(Reg))
      continue;
    if (!ClauseBegin) {
      ClauseBegin = buildClauseInstr(B, Sarvoth::CLAUSE_BEGIN);
      Moves = 0;
    }
    buildMIBefore(B, Moves % 2 == 0 ? Sarvoth::FMA_MOV_i32_I : Sarvoth::ADD_MOV_i32_I);
    ++Moves;
    B.MI->addOperand(MF, MachineOperand::CreateReg(Reg, /*isDef=*/true));
    addISAOperand(B, MachineOperand::CreateImm(0), 0);
    B.finish(0);
    Changed = true;
    if (Moves == MaxMoves) {
      buildClauseInstr(B, Sarvoth::ADD_NOP_i32);
      closeClause();
    }
  }
  if (ClauseBegin) {
    if (Moves % 2 == 0)
      buildClauseInstr(B, Sarvoth::FMA_NOP_i32);
    buildClauseInstr(B, Sarvoth::ADD_NOP_i32);
    closeClause();
  }
  return Changed;
}

//===- SarvothFPBranchFixup.cpp - Ordered float branches to fall-throughs -===//
//
// After block placement a two-way float branch often reads: branch to the
// next block when A cond B, else jump to F. For the ordered conditions ge,
// gt, le and lt the pass computes A cond B as 0 or all ones instead and
// branches to F when that value is 0; the block falls through to the next
// block on the true outcome. The compare keeps the branch's condition and
// operands, so every comparison keeps its outcome, unordered ones included.
//
//===----------------------------------------------------------------------===//

#include "Sarvoth.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothMIBuilder.h"
#include "SarvothMIRPasses.h"
#include "SarvothModifiers.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/InitializePasses.h"

using namespace llvm;

#define DEBUG_TYPE "sarvoth-fp-branch-fixup"

namespace {

constexpr unsigned ConditionFamily = 109;
constexpr unsigned HalfSelectFamily = 51;

class SarvothFPBranchFixup : public MachineFunctionPass {
public:
  static char ID;
  SarvothFPBranchFixup() : MachineFunctionPass(ID) {
    initializeSarvothFPBranchFixupPass(*PassRegistry::getPassRegistry());
  }
  StringRef getPassName() const override { return "Sarvoth FP Branch Fixup"; }
  bool runOnMachineFunction(MachineFunction &MF) override;
};

} // namespace

char SarvothFPBranchFixup::ID = 0;
INITIALIZE_PASS(SarvothFPBranchFixup, DEBUG_TYPE, "Sarvoth floating point branch comparison fixup", true, true)

FunctionPass *llvm::createSarvothFPBranchFixupPass() { return new SarvothFPBranchFixup(); }

/// The member of a family in an instruction's modifier operand of Role,
/// read for the available form of Opcode.
static unsigned modifierMember(const MachineInstr &MI, unsigned Opcode, OperandRole Role, unsigned Family) {
  int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), Role);
  if (Index < 0 || !MI.getOperand(Index).isImm())
    return 0;
  uint64_t Word = MI.getOperand(Index).getImm();
  if (Role == OperandRole::DstMod)
    Word >>= 4;
  const MCSubtargetInfo &STI = MI.getMF()->getSubtarget();
  return Sarvoth::getModifierMember(
      Sarvoth::ModifierRoleCursor(Sarvoth::getAvailableOpcode(Opcode, STI), Role), Word, Family);
}

uint16_t Sarvoth::mapHalfSelect(const MachineInstr &MI, OperandRole Role) {
  bool Half = getSarvothISAInfo().getBaseOpcode(MI.getOpcode()) == Sarvoth::ADD_BRANCH_f16_RRR;
  switch (modifierMember(MI, MI.getOpcode(), Role, HalfSelectFamily)) {
  case SarvothMod::h0:
    return Half ? SarvothMod::h00 : SarvothMod::h0;
  case SarvothMod::h1:
    return Half ? SarvothMod::h11 : SarvothMod::h1;
  default:
    return 0;
  }
}

bool SarvothFPBranchFixup::runOnMachineFunction(MachineFunction &MF) {
  const auto &TII = *MF.getSubtarget<SarvothSubtarget>().getInstrInfo();
  MachineRegisterInfo &MRI = MF.getRegInfo();
  bool Changed = false;
  for (auto BI = MF.begin(), BE = MF.end(); BI != BE; ++BI) {
    MachineBasicBlock &B = *BI;
    MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
    SmallVector<MachineOperand, 8> Cond;
    if (TII.analyzeBranch(B, TBB, FBB, Cond, false) || !FBB || std::next(BI) == BE || TBB != &*std::next(BI))
      continue;
    MachineBasicBlock::iterator L = B.getLastNonDebugInstr();
    MachineBasicBlock::iterator C = std::prev(L);
    while (C->isDebugInstr())
      --C;
    if (C->isBundledWithPred())
      C = getBundleStart(C->getIterator());
    unsigned Base = getSarvothISAInfo().getBaseOpcode(C->getOpcode());
    if (Base != Sarvoth::ADD_BRANCH_f32_RRR && Base != Sarvoth::ADD_BRANCH_f16_RRR)
      continue;
    unsigned Condition = modifierMember(*C, Base, OperandRole::DstMod, ConditionFamily);
    if (Condition != SarvothMod::ge && Condition != SarvothMod::gt && Condition != SarvothMod::le &&
        Condition != SarvothMod::lt)
      continue;
    bool Wide = Base == Sarvoth::ADD_BRANCH_f32_RRR;
    int TargetIndex = OperandRoleIterator::indexOfRole(L->getDesc(), OperandRole::Src0);
    int Src0 = OperandRoleIterator::indexOfRole(C->getDesc(), OperandRole::Src0);
    int Src1 = OperandRoleIterator::indexOfRole(C->getDesc(), sourceRole(1));
    int Src2 = OperandRoleIterator::indexOfRole(C->getDesc(), sourceRole(2));
    if (TargetIndex < 0 || Src0 < 0 || Src1 < 0 || Src2 < 0)
      continue;

    SarvothMIBuilder &MB = TII.getMIBuilder();
    MB.MBB = &B;
    MB.InsertPt = nullptr;
    MB.TII = &TII;
    MB.MRI = &MRI;
    MB.Context = &MF.getFunction().getContext();
    MB.Finished = true;

    // The compare: its variant follows the kinds of the two sources, and
    // its result is a pair for a wide form.
    Register Result;
    MB.buildNewDef(Wide ? Sarvoth::FMA_FCMP_f32_RR : Sarvoth::FMA_FCMP_v2f16_RR, Result);
    addISAOperand(MB, C->getOperand(Src0), Sarvoth::mapHalfSelect(*C, OperandRole::Src0Mod));
    addISAOperand(MB, C->getOperand(Src1), Sarvoth::mapHalfSelect(*C, sourceModifierRole(1)));
    MB.finish2(uint16_t(Condition), SarvothMod::m1);

    // The branch on zero to F.
    static const unsigned BranchZ[] = {Sarvoth::ADD_BRANCHZ_i16_RR, Sarvoth::ADD_BRANCHZ_i16_RI,
                                       Sarvoth::ADD_BRANCHZ_i32_RR, Sarvoth::ADD_BRANCHZ_i32_RI};
    unsigned Opcode = BranchZ[(Wide ? 2 : 0) + (C->getOperand(Src2).isReg() ? 0 : 1)];
    buildMIBefore(MB, Opcode);
    addISARegOperand(MB, Result, Wide ? 0 : SarvothMod::h0);
    addISAOperand(MB, L->getOperand(TargetIndex), 0);
    MB.finish(SarvothMod::eq);

    L->eraseFromParent();
    C->eraseFromParent();
    Changed = true;
  }
  return Changed;
}

//===- SarvothUpdateMode.cpp - Shared interpolation state of varying loads ===//
//
// A varying load either sets up the interpolation state that following
// loads of the same sampling reuse, or reuses the state set up before it.
// Per block the loads whose sources the pass understands are sorted into
// five lists by sampling; within a list each load that can reuse its
// predecessor's state is marked to, and the state becomes a dependency
// through the hidden register: a load that sets it up defines the register,
// one that reuses it reads it, the last reuse kills it, and a load the pass
// cannot reason about destroys it (a dead definition). The collected loads
// move to the top of their block, after the copies that make their
// sources. On cores with message preload descriptors, up to two loads of
// the function become descriptors: their results are read from fixed
// registers live into the function.
//
//===----------------------------------------------------------------------===//

#include "Sarvoth.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"
#include "SarvothRegisterInfo.h"
#include "SarvothSchedPasses.h"
#include "SarvothSubtarget.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"

#include <algorithm>

using namespace llvm;

#define DEBUG_TYPE "SarvothUpdateMode"

namespace {

// Modifier families and the value ids read and written here.
constexpr unsigned FamSampling = 12, FamSampling2 = 36, FamUpdate = 108,
                   FamLoadExclude = 29, FamSkip = 14, FamLod = 100, FamDescFormat = 30, FamVecSize = 35;
constexpr uint16_t IdCenter = 66, IdCentroid = 67, IdSample = 151, IdStore = 163, IdRetrieve = 140,
                   IdConditional = 73, IdClobber = 71, IdF32 = 82, IdF16 = 81;
constexpr unsigned MessageVaryingTexture = 13, MessageVaryingLoad = 14;
constexpr unsigned UnitFMAAndADD = 3;
constexpr unsigned MaxPreloads = 2;

/// Source kinds: an immediate, r61 itself, a copy of r61, a copy of an
/// immediate, no such source.
enum SourceKind : unsigned { SrcImm = 0, SrcR61 = 1, SrcCopyOfR61 = 2, SrcCopyOfImm = 3, SrcNone = 4 };

struct VaryingLoadEntry {
  MachineInstr *Instr = nullptr;
  unsigned SrcKind[2] = {SrcNone, SrcNone};
  /// The copies behind sources of kinds 2 and 3.
  MachineInstr *SrcCopy[2] = {nullptr, nullptr};
  uint64_t Modifiers = 0;
  bool DefinesState = true;
  bool LastUse = false;
  /// Immediate keys sort as their 32-bit value; keys of registers copied
  /// from an immediate sort after every immediate, by register.
  uint64_t Key = 0;
  bool HasKey = false;
};

using VaryingLoadList = SmallVector<VaryingLoadEntry, 8>;
/// The lists of the sampling categories 0 to 4.
using VaryingLoadLists = VaryingLoadList[5];

class SarvothUpdateMode : public MachineFunctionPass {
public:
  static char ID;
  SarvothUpdateMode() : MachineFunctionPass(ID) {
    initializeSarvothUpdateModePass(*PassRegistry::getPassRegistry());
  }
  StringRef getPassName() const override { return "SarvothUpdateMode"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesCFG();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override;

private:
  bool processBlock(MachineBasicBlock &MBB, SmallVectorImpl<uint16_t> &Descriptors);
  bool classifySources(MachineInstr &MI, VaryingLoadEntry &E) const;
  unsigned getSamplingCategory(const MachineInstr &MI, uint64_t Word) const;
  bool buildPreloadDescriptors(SmallVectorImpl<uint16_t> &Descriptors, VaryingLoadLists &Lists);
  bool canBindPreloadRegister(const MachineInstr &Load) const;
  void bindPreloadRegister(MachineInstr &Load, unsigned Slot);
  void assignUpdateModes(VaryingLoadLists &Lists, bool Preloaded);
  void placeVaryingLoads(MachineBasicBlock &MBB, VaryingLoadLists &Lists);
  void rewriteVaryingLoad(MachineBasicBlock &MBB, VaryingLoadEntry &E);
  void setUpdateValue(VaryingLoadEntry &E, uint16_t Id) const;

  Sarvoth::ModifierRoleCursor cursor(const MachineInstr &MI, OperandRole Role) const {
    return Sarvoth::ModifierRoleCursor(Sarvoth::getAvailableOpcode(MI.getOpcode(), *ST), Role);
  }
  bool hasFamily(const MachineInstr &MI, OperandRole Role, unsigned Family) const {
    Sarvoth::ModifierRoleCursor C = cursor(MI, Role);
    return Sarvoth::findFamilySlot(C.slotBegin(), C.slotEnd(), Family) != C.slotEnd();
  }
  /// The raw value of a family's field in the destination word; 0 when the
  /// field names no member.
  unsigned rawValue(const MachineInstr &MI, uint64_t Word, unsigned Family) const {
    unsigned Member = Sarvoth::getModifierMember(cursor(MI, OperandRole::DstMod), Word, Family);
    int Value = Member ? Sarvoth::getMemberValue(Family, Member) : 0;
    return Value < 0 ? 0 : unsigned(Value);
  }

  MachineRegisterInfo *MRI = nullptr;
  const SarvothInstrInfo *TII = nullptr;
  const SarvothSubtarget *ST = nullptr;
};

/// The destination word of an instruction (its dst_mod immediate without
/// the low 4 bits); the role's defaults when never set.
uint64_t destinationWord(const MachineInstr &MI, const Sarvoth::ModifierRoleCursor &C) {
  int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), OperandRole::DstMod);
  if (Index < 0 || !MI.getOperand(Index).isImm())
    return Sarvoth::getRoleDefaultWord(C);
  uint64_t Raw = MI.getOperand(Index).getImm();
  if ((Raw & ~uint64_t(0xF)) == Sarvoth::UnsetModifierWord)
    return Sarvoth::getRoleDefaultWord(C);
  return Raw >> 4;
}

/// The immediate of a source role, when it is one.
bool sourceImmediate(const MachineInstr &MI, unsigned Source, int64_t &Value) {
  int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), sourceRole(Source));
  if (Index < 0 || !MI.getOperand(Index).isImm())
    return false;
  Value = MI.getOperand(Index).getImm();
  return true;
}

} // namespace

char SarvothUpdateMode::ID = 0;
INITIALIZE_PASS(SarvothUpdateMode, DEBUG_TYPE, "Sarvoth Update mode", false, false)

FunctionPass *llvm::createSarvothUpdateModePass() { return new SarvothUpdateMode(); }

bool SarvothUpdateMode::classifySources(MachineInstr &MI, VaryingLoadEntry &E) const {
  for (unsigned K = 0; K < 6; ++K)
    if (hasFamily(MI, sourceModifierRole(K), FamLoadExclude))
      return false;
  if (hasFamily(MI, OperandRole::DstMod, FamLoadExclude))
    return false;
  Sarvoth::ModifierRoleCursor Dst = cursor(MI, OperandRole::DstMod);
  uint64_t Word = destinationWord(MI, Dst);
  if (hasFamily(MI, OperandRole::DstMod, FamUpdate) &&
      Sarvoth::getModifierMember(Dst, Word, FamUpdate) == IdClobber)
    return false;

  Register R61 = ST->getRegisterInfo()->getSpecialReg(2);
  for (unsigned S = 0; S < 2; ++S) {
    int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), sourceRole(S));
    if (Index < 0) {
      E.SrcKind[S] = SrcNone;
      continue;
    }
    const MachineOperand &MO = MI.getOperand(Index);
    if (MO.isImm()) {
      E.SrcKind[S] = SrcImm;
      continue;
    }
    if (!MO.isReg() || !MO.getReg())
      return false;
    Register Reg = MO.getReg();
    if (Reg == R61) {
      E.SrcKind[S] = SrcR61;
      continue;
    }
    MachineInstr *Def = Reg.isVirtual() ? MRI->getVRegDef(Reg)
                                        : MRI->hasOneDef(Reg) ? &*MRI->def_instr_begin(Reg) : nullptr;
    if (!Def || !Def->isCopy())
      return false;
    const MachineOperand &From = Def->getOperand(1);
    if (From.isReg() && From.getReg() == R61)
      E.SrcKind[S] = SrcCopyOfR61;
    else if (From.isImm())
      E.SrcKind[S] = SrcCopyOfImm;
    else
      return false;
    E.SrcCopy[S] = Def;
  }
  E.Modifiers = Word;
  int64_t Imm;
  if (E.SrcKind[0] == SrcImm && sourceImmediate(MI, 0, Imm)) {
    E.HasKey = true;
    E.Key = uint32_t(Imm);
  } else if (E.SrcKind[0] == SrcCopyOfImm) {
    int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), sourceRole(0));
    E.HasKey = true;
    E.Key = (uint64_t(1) << 32) | MI.getOperand(Index).getReg().id();
  }
  return true;
}

unsigned SarvothUpdateMode::getSamplingCategory(const MachineInstr &MI, uint64_t Word) const {
  Sarvoth::ModifierRoleCursor Dst = cursor(MI, OperandRole::DstMod);
  if (hasFamily(MI, OperandRole::DstMod, FamSampling)) {
    switch (Sarvoth::getModifierMember(Dst, Word, FamSampling)) {
    case IdCentroid:
      return 0;
    case IdSample:
      return 1;
    case IdCenter:
      return 3;
    default:
      return 2;
    }
  }
  return Sarvoth::getModifierMember(Dst, Word, FamSampling2) == IdCenter ? 4 : 2;
}

void SarvothUpdateMode::setUpdateValue(VaryingLoadEntry &E, uint16_t Id) const {
  // A load without an update field keeps what it has.
  uint64_t Word = E.Modifiers;
  Sarvoth::ModifierRoleCursor Dst = cursor(*E.Instr, OperandRole::DstMod);
  if (Sarvoth::findModifierChoice(Dst, Id) < 0 || !Sarvoth::applyModifiers(Dst, &Id, 1, Word))
    return;
  E.Modifiers = Word;
  E.DefinesState = Id == IdConditional || Id == IdStore;
}

bool SarvothUpdateMode::canBindPreloadRegister(const MachineInstr &Load) const {
  if (!Load.getNumOperands() || !Load.getOperand(0).isReg() || !Load.getOperand(0).isDef() ||
      !Load.getOperand(0).getReg().isVirtual())
    return false;
  unsigned Bits = ST->getRegisterInfo()->getRegSizeInBits(*MRI->getRegClass(Load.getOperand(0).getReg()));
  return Bits % 32 == 0 && Bits >= 32 && Bits <= 128;
}

void SarvothUpdateMode::bindPreloadRegister(MachineInstr &Load, unsigned Slot) {
  static const MCPhysReg PreloadRegs[MaxPreloads][4] = {{Sarvoth::R0, Sarvoth::D0, Sarvoth::P0, Sarvoth::Q0},
                                                         {Sarvoth::R4, Sarvoth::D2, Sarvoth::P2, Sarvoth::Q1}};
  Register Dst = Load.getOperand(0).getReg();
  const TargetRegisterClass *RC = MRI->getRegClass(Dst);
  unsigned Words = ST->getRegisterInfo()->getRegSizeInBits(*RC) / 32;
  MachineBasicBlock &Entry = Load.getMF()->front();
  Register Copy = Entry.addLiveIn(PreloadRegs[Slot][Words - 1], RC);
  for (MachineOperand &MO : make_early_inc_range(MRI->use_operands(Dst)))
    MO.setReg(Copy);
}

bool SarvothUpdateMode::buildPreloadDescriptors(SmallVectorImpl<uint16_t> &Descriptors, VaryingLoadLists &Lists) {
  SmallVector<MachineInstr *, MaxPreloads> Noted;
  auto note = [&](VaryingLoadEntry &E, uint16_t Descriptor) {
    bindPreloadRegister(*E.Instr, Descriptors.size());
    Descriptors.push_back(Descriptor);
    Noted.push_back(E.Instr);
  };
  // Form A, from the category-4 loads. Its fields hold src0 below 8 and
  // src1 below 4: other sources would load another varying.
  for (VaryingLoadEntry &E : Lists[4]) {
    if (Descriptors.size() >= MaxPreloads)
      break;
    MachineInstr &MI = *E.Instr;
    int64_t Src0, Src1;
    if (getSarvothISAInfo().getUnit(MI.getOpcode()) == UnitFMAAndADD || !sourceImmediate(MI, 0, Src0) ||
        !sourceImmediate(MI, 1, Src1) || uint64_t(Src0) >= 8 || uint64_t(Src1) >= 4 || !canBindPreloadRegister(MI))
      continue;
    uint32_t Word = (uint32_t(Src0) << 4) & 0xFFFF;
    Word = ((Word & ~(3u << 7)) | 2 | (uint32_t(Src1) << 7)) & 0xFFFF;
    bool Wide = ST->getRegisterInfo()->getRegSizeInBits(*MRI->getRegClass(MI.getOperand(0).getReg())) == 128;
    Word = (Word & ~(3u << 9)) | (Wide ? 0 : 1u << 9);
    Word = (Word & ~(1u << 14)) | (rawValue(MI, E.Modifiers, FamSkip) & 1) << 14;
    Word = (Word & ~(1u << 15)) | (rawValue(MI, E.Modifiers, FamLod) & 1) << 15;
    note(E, uint16_t(Word));
  }
  // Form B, from the category-3 loads.
  for (VaryingLoadEntry &E : Lists[3]) {
    if (Descriptors.size() >= MaxPreloads)
      break;
    MachineInstr &MI = *E.Instr;
    unsigned Format = Sarvoth::getModifierMember(cursor(MI, OperandRole::DstMod), E.Modifiers, FamDescFormat);
    if (Format != IdF16 && Format != IdF32)
      continue;
    const SarvothSourceAccess *Access = Sarvoth::getOperandAccess(MI.getDesc(), sourceRole(1));
    int64_t Imm;
    if (!sourceImmediate(MI, Access && Access->Flag ? 1 : 0, Imm) || uint64_t(Imm) >= 32 ||
        !canBindPreloadRegister(MI))
      continue;
    uint32_t Word = 1 | (Format == IdF16 ? 1u << 9 : 0) | uint32_t(Imm) << 4 |
                    (rawValue(MI, E.Modifiers, FamVecSize) & 3) << 11;
    note(E, uint16_t(Word));
  }
  for (MachineInstr *MI : Noted) {
    for (VaryingLoadList &L : Lists)
      L.erase(std::remove_if(L.begin(), L.end(), [&](const VaryingLoadEntry &E) { return E.Instr == MI; }),
              L.end());
    MI->eraseFromParent();
  }
  return !Noted.empty();
}

void SarvothUpdateMode::assignUpdateModes(VaryingLoadLists &Lists, bool Preloaded) {
  for (unsigned C = 0; C < 3; ++C) {
    VaryingLoadList &L = Lists[C];
    std::stable_sort(L.begin(), L.end(), [](const VaryingLoadEntry &A, const VaryingLoadEntry &B) {
      if (A.HasKey != B.HasKey)
        return !A.HasKey;
      return A.HasKey && A.Key < B.Key;
    });
    for (size_t I = 1; I < L.size(); ++I) {
      VaryingLoadEntry &Prev = L[I - 1], &Cur = L[I];
      bool Compatible = Prev.HasKey ? Cur.HasKey && Cur.Key == Prev.Key : !Cur.HasKey;
      if (Compatible)
        setUpdateValue(Cur, IdRetrieve);
      else if (!Prev.DefinesState)
        Prev.LastUse = true;
    }
  }

  VaryingLoadList &B = Lists[3], &A = Lists[4];
  auto retrieveFrom = [&](VaryingLoadList &L, size_t First) {
    for (size_t I = First; I < L.size(); ++I)
      setUpdateValue(L[I], IdRetrieve);
  };
  if (B.empty()) {
    if (!A.empty() && (Preloaded || A.size() >= 2)) {
      retrieveFrom(A, Preloaded ? 0 : 1);
      A.back().LastUse = true;
    }
  } else if (Preloaded || B.size() >= 2) {
    retrieveFrom(B, Preloaded ? 0 : 1);
    retrieveFrom(A, 0);
    (A.empty() ? B : A).back().LastUse = true;
  } else if (!A.empty()) {
    retrieveFrom(A, 0);
    A.back().LastUse = true;
  }

  for (unsigned C = 0; C < 3; ++C)
    if (Lists[C].size() >= 2 && !Lists[C].back().DefinesState)
      Lists[C].back().LastUse = true;

  if (!ST->hasHwIssueTqax8248() && !Lists[0].empty() &&
      (Lists[0].front().SrcKind[0] == SrcR61 || Lists[0].front().SrcKind[0] == SrcCopyOfR61))
    setUpdateValue(Lists[0].front(), IdConditional);
}

void SarvothUpdateMode::rewriteVaryingLoad(MachineBasicBlock &MBB, VaryingLoadEntry &E) {
  MachineInstr &Old = *E.Instr;
  MachineInstrBuilder B = BuildMI(MBB, MBB.getFirstNonPHI(), Old.getDebugLoc(), Old.getDesc());
  unsigned Explicit = Old.getNumExplicitOperands();
  for (unsigned I = 0; I + 1 < Explicit; ++I)
    B.add(Old.getOperand(I));
  B.addImm(int64_t(E.Modifiers << 4));
  B.addReg(Sarvoth::HiddenReg, E.DefinesState ? RegState::ImplicitDefine
                                              : RegState::Implicit | getKillRegState(E.LastUse));
  B.setMemRefs(Old.memoperands());
  B->setFlags(Old.getFlags());
  Old.eraseFromParent();
  E.Instr = B;
}

void SarvothUpdateMode::placeVaryingLoads(MachineBasicBlock &MBB, VaryingLoadLists &Lists) {
  for (unsigned C : {2u, 1u, 0u, 4u, 3u})
    for (VaryingLoadEntry &E : llvm::reverse(Lists[C]))
      rewriteVaryingLoad(MBB, E);
  // Every hoisted load's source copies go above all the loads. Copies in
  // other blocks already come before the block.
  SmallVector<MachineInstr *, 8> Copies;
  for (unsigned C : {0u, 1u, 2u, 3u, 4u})
    for (VaryingLoadEntry &E : Lists[C])
      for (MachineInstr *Copy : E.SrcCopy)
        if (Copy && Copy->getParent() == &MBB && !llvm::is_contained(Copies, Copy))
          Copies.push_back(Copy);
  for (MachineInstr *Copy : Copies)
    MBB.splice(MBB.getFirstNonPHI(), &MBB, Copy->getIterator());
}

bool SarvothUpdateMode::processBlock(MachineBasicBlock &MBB, SmallVectorImpl<uint16_t> &Descriptors) {
  VaryingLoadLists Lists;
  bool Collected = false;
  for (MachineInstr &MI : MBB) {
    unsigned Kind = Sarvoth::getInstrProperties(MI) & 0x1F;
    if (Kind != MessageVaryingLoad && Kind != MessageVaryingTexture)
      continue;
    VaryingLoadEntry E;
    E.Instr = &MI;
    if (!classifySources(MI, E)) {
      MI.addOperand(MachineOperand::CreateReg(Sarvoth::HiddenReg, /*isDef=*/true, /*isImp=*/true,
                                              /*isKill=*/false, /*isDead=*/true));
      continue;
    }
    Lists[getSamplingCategory(MI, E.Modifiers)].push_back(E);
    Collected = true;
  }
  if (!Collected)
    return false;
  bool Preloaded = false;
  if (ST->hasMessagepreloaddescriptor() && Descriptors.size() < MaxPreloads)
    Preloaded = buildPreloadDescriptors(Descriptors, Lists);
  assignUpdateModes(Lists, Preloaded);
  placeVaryingLoads(MBB, Lists);
  return true;
}

bool SarvothUpdateMode::runOnMachineFunction(MachineFunction &MF) {
  MRI = &MF.getRegInfo();
  ST = &MF.getSubtarget<SarvothSubtarget>();
  TII = ST->getInstrInfo();
  SmallVector<uint16_t, MaxPreloads> Descriptors;
  bool Changed = false;
  for (MachineBasicBlock &MBB : MF)
    Changed |= processBlock(MBB, Descriptors);
  if (!Descriptors.empty()) {
    Function &F = MF.getFunction();
    LLVMContext &Ctx = F.getContext();
    SmallVector<Metadata *, 3> Tuple = {ValueAsMetadata::get(&F)};
    for (uint16_t D : Descriptors)
      Tuple.push_back(ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), D)));
    F.getParent()->getOrInsertNamedMetadata("sarvoth.varying.preload")->addOperand(MDNode::get(Ctx, Tuple));
  }
  return Changed;
}

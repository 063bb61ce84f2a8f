//===- SarvothVariants.cpp - Variant tags of a vertex shader's work -------===//
//
// A vertex shader may be compiled into variants that keep only part of its
// work (position, attributes, pass-through attributes). Every instruction
// gets a 3-bit tag saying which output work it serves: the stores and the
// instructions with effects are seeded, and the tags flow backwards along
// register data flow, joined in a small lattice. The variant passes drop
// from each variant's clone the instructions whose tags it does not need.
//
//===----------------------------------------------------------------------===//

#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothOperandRoles.h"
#include "SarvothSchedPasses.h"
#include "SarvothShaderVariants.h"
#include "SarvothSubtarget.h"
#include "SarvothTypePool.h"
#include "ShaderMetadata.h"

#include "cmpbe_chunk.h"

#include "llvm/ADT/SmallSet.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/InlineAsm.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"

#include <deque>

using namespace llvm;

#define DEBUG_TYPE "SarvothVariants"

const uint8_t Sarvoth::VariantTagJoin[8][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 7, 4, 4, 1, 4, 7}, {2, 7, 2, 7, 7, 2, 2, 7}, {3, 4, 7, 3, 4, 4, 3, 7},
    {4, 4, 7, 4, 4, 4, 4, 7}, {5, 1, 2, 4, 4, 5, 2, 7}, {6, 4, 2, 3, 4, 2, 6, 7}, {7, 7, 7, 7, 7, 7, 7, 7},
};

namespace {

/// The attribute address space and the output semantics the tags tell apart.
constexpr uint64_t AttributeAddressSpace = 105;
constexpr uint64_t SemanticsPosition = 64, SemanticsPointSize = 65, SemanticsOther70 = 70, SemanticsOther71 = 71;
/// Variant flags: attribute shader, pass-through attribute, position shader.
constexpr uint64_t VariantAttribute = 0x1, VariantPassThrough = 0x2, VariantPosition = 0x100;

class SarvothVariants : public MachineFunctionPass {
public:
  static char ID;
  SarvothVariants() : MachineFunctionPass(ID) { initializeSarvothVariantsPass(*PassRegistry::getPassRegistry()); }
  StringRef getPassName() const override { return "SarvothVariants"; }
  bool runOnMachineFunction(MachineFunction &MF) override;
};

/// The attribute indices of the outputs the tags tell apart, and the
/// indices of the pass-through outputs.
struct AttributeIndices {
  int64_t Idx64 = -1, Idx65 = -1, Idx70 = -1, Idx71 = -1;
  bool Found64 = false;
  SmallSet<int64_t, 5> AttrSet;
};

const MDNode *operandNode(const MDNode *N, unsigned I) {
  return N && I < N->getNumOperands() ? dyn_cast_or_null<MDNode>(N->getOperand(I).get()) : nullptr;
}

bool operandInt(const MDNode *N, unsigned I, int64_t &Value) {
  if (!N || I >= N->getNumOperands())
    return false;
  auto *C = mdconst::dyn_extract_or_null<ConstantInt>(N->getOperand(I));
  if (!C || C->getBitWidth() > 64)
    return false;
  Value = C->getSExtValue();
  return true;
}

/// Reads "sarvoth.set.attribute.index" ({{symbol entry}, index} each) for
/// the attribute outputs; entries of another shape are left out.
void readAttributeIndices(const Function &F, const NamedMDNode &List, AttributeIndices &Out) {
  SmallPtrSet<const Metadata *, 8> PassThrough;
  if (const MDNode *Epta = F.getMetadata("eptaMD"))
    for (const MDOperand &Op : Epta->operands())
      PassThrough.insert(Op.get());
  if (const MDNode *Xpta = F.getMetadata("gles.xpta"))
    for (unsigned I = 0; I < Xpta->getNumOperands(); ++I)
      if (const MDNode *Entry = operandNode(Xpta, I); Entry && Entry->getNumOperands())
        PassThrough.insert(Entry->getOperand(0).get());

  SarvothTypePool Pool;
  for (const MDNode *Q : List.operands()) {
    const MDNode *Symbol = operandNode(operandNode(Q, 0), 0);
    int64_t Index;
    if (!Symbol || !operandInt(Q, 1, Index))
      continue;
    SymbolMD MD(Symbol);
    if (MD.getAddressSpace() != AttributeAddressSpace)
      continue;
    uint64_t Semantics = MD.getSemantics();
    const cmpbe_chunk_TYPE *Type = nullptr;
    if (Semantics == SemanticsPointSize) {
      Out.Idx65 = Index;
    } else if (Semantics == SemanticsPosition) {
      Out.Idx64 = Index;
      Out.Found64 = true;
    } else if (Pool.get() && (Type = MD.getType(*Pool.get())) && Type->tpst) {
      const cmpbe_chunk_TPST &Struct = *Type->tpst;
      for (uint32_t J = 0; Struct.tpse && J < Struct.nof_members; ++J) {
        if (Struct.tpse[J].semantics == SemanticsPosition) {
          Out.Idx64 = Index + J;
          Out.Found64 = true;
        } else if (Struct.tpse[J].semantics == SemanticsPointSize) {
          Out.Idx65 = Index + J;
        }
      }
    } else if (Semantics == SemanticsOther70) {
      Out.Idx70 = Index;
    } else if (Semantics == SemanticsOther71) {
      Out.Idx71 = Index;
    }
    if (PassThrough.count(Symbol))
      Out.AttrSet.insert(Index);
  }
}

/// The immediate of the attribute-address instruction's src2.
bool attributeImmediate(const MachineInstr &A, int64_t &Value) {
  int Index = OperandRoleIterator::indexOfRole(A.getDesc(), sourceRole(2));
  if (Index < 0 || !A.getOperand(Index).isImm())
    return false;
  Value = A.getOperand(Index).getImm();
  return true;
}

/// The definition of a register that a use reads, as the tags flow: for a
/// physical register the first or second entry of its use-definition list
/// when that entry is a definition.
MachineInstr *definitionOf(const MachineRegisterInfo &MRI, Register Reg) {
  if (Reg.isVirtual())
    return MRI.getVRegDef(Reg);
  auto It = MRI.reg_begin(Reg);
  for (unsigned Entry = 0; Entry < 2 && It != MRI.reg_end(); ++Entry, ++It)
    if (It->isDef())
      return It->getParent();
  return nullptr;
}

} // namespace

char SarvothVariants::ID = 0;
INITIALIZE_PASS(SarvothVariants, DEBUG_TYPE, "Sarvoth Variants", false, false)

FunctionPass *llvm::createSarvothVariantsPass() { return new SarvothVariants(); }

MachineInstr *Sarvoth::findAttributeAddress(const MachineInstr &MI) {
  const MachineRegisterInfo &MRI = MI.getMF()->getRegInfo();
  int Src1 = OperandRoleIterator::indexOfRole(MI.getDesc(), sourceRole(1));
  if (Src1 < 0 || !MI.getOperand(Src1).isReg() || !MI.getOperand(Src1).getReg().isVirtual())
    return nullptr;
  MachineInstr *Copy = MRI.getVRegDef(MI.getOperand(Src1).getReg());
  if (!Copy || !Copy->isCopy() || !Copy->getOperand(1).isReg() || !Copy->getOperand(1).getReg().isVirtual())
    return nullptr;
  MachineInstr *A = MRI.getVRegDef(Copy->getOperand(1).getReg());
  if (!A)
    return nullptr;
  switch (getSarvothISAInfo().getBaseOpcode(A->getOpcode())) {
  case Sarvoth::ADD_LEA_ATTR_IMM_RRI:
  case Sarvoth::ADD_LEA_ATTR_RRR:
  case Sarvoth::FMA_and_ADD_LEA_ATTR_IMM_DTSEL_RRII:
  case Sarvoth::FMA_and_ADD_LEA_ATTR_DTSEL_RRRI:
    return A;
  default:
    return nullptr;
  }
}

bool SarvothVariants::runOnMachineFunction(MachineFunction &MF) {
  Function &F = MF.getFunction();
  uint64_t Mask = getTargetVariantsMask(GlobalShaderMD(F));
  const NamedMDNode *List = F.getParent()->getNamedMetadata("sarvoth.set.attribute.index");
  if (!(Mask & (VariantAttribute | VariantPassThrough | VariantPosition)) || !List)
    return false;
  AttributeIndices Idx;
  readAttributeIndices(F, *List, Idx);

  // Whether the position is stored apart from the point size: not when a
  // store with conversion writes the point size or an attribute nothing
  // tells.
  auto storesPointSizeOrUnknown = [&] {
    for (MachineBasicBlock &MBB : MF)
      for (MachineInstr &I : MBB) {
        if (!isStoreConvertInstr(I))
          continue;
        MachineInstr *A = Sarvoth::findAttributeAddress(I);
        int64_t Attr;
        if (!A || !attributeImmediate(*A, Attr) || Attr == Idx.Idx65)
          return true;
      }
    return false;
  };
  bool Pos = Idx.Found64 && (Mask & (VariantAttribute | VariantPosition));
  if (!MF.getSubtarget<SarvothSubtarget>().hasMallocedidvs() && Idx.Idx65 != -1 && storesPointSizeOrUnknown())
    Pos = false;
  if (!(Mask & VariantPassThrough))
    Idx.AttrSet.clear();

  auto seedOf = [&](const MachineInstr &I) -> int {
    if (isStoreConvertInstr(I)) {
      MachineInstr *A = Sarvoth::findAttributeAddress(I);
      int64_t Attr;
      if (!A || !attributeImmediate(*A, Attr))
        return 7;
      bool PassThrough = Idx.AttrSet.count(Attr);
      if (!Pos || Attr == Idx.Idx64)
        return PassThrough ? 1 : !Pos ? 7 : 3;
      if (PassThrough)
        return 5;
      if (Attr == Idx.Idx65)
        return 3;
      if (Attr == Idx.Idx70 || Attr == Idx.Idx71)
        return 6;
      return 2;
    }
    if (Sarvoth::isViewportTransformStore(I.getOpcode()) && Pos)
      return 3;
    if (getSarvothISAInfo().getBaseOpcode(I.getOpcode()) == Sarvoth::ADD_INSTANCE_INDEX_PRE_INC_III)
      return 6;
    if (I.isPHI())
      return -1;
    bool AsmStores = I.isInlineAsm() && I.getNumOperands() > InlineAsm::MIOp_ExtraInfo &&
                     I.getOperand(InlineAsm::MIOp_ExtraInfo).isImm() &&
                     (I.getOperand(InlineAsm::MIOp_ExtraInfo).getImm() & InlineAsm::Extra_MayStore);
    if (AsmStores || I.mayStore() || I.hasUnmodeledSideEffects() || I.isBranch() || I.isCall())
      return 7;
    return -1;
  };

  std::deque<MachineInstr *> Work;
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &I : MBB) {
      int Column = seedOf(I);
      if (Column < 0)
        continue;
      Sarvoth::setVariantTag(I, Sarvoth::VariantTagJoin[Sarvoth::getVariantTag(I) & 7][Column]);
      Work.push_back(&I);
    }
  bool Seeded = !Work.empty();

  const MachineRegisterInfo &MRI = MF.getRegInfo();
  while (!Work.empty()) {
    MachineInstr *B = Work.back();
    Work.pop_back();
    unsigned Tag = Sarvoth::getVariantTag(*B) & 7;
    for (const MachineOperand &MO : B->operands()) {
      if (!MO.isReg() || !MO.isUse() || !MO.getReg())
        continue;
      MachineInstr *D = definitionOf(MRI, MO.getReg());
      if (!D)
        continue;
      unsigned Old = Sarvoth::getVariantTag(*D) & 7;
      unsigned New = Sarvoth::VariantTagJoin[Old][Tag];
      Sarvoth::setVariantTag(*D, New);
      if (New != Old)
        Work.push_front(D);
    }
  }
  return Seeded;
}

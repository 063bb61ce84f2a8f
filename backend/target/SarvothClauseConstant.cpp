//===- SarvothClauseConstant.cpp - Constants of clause operands -----------===//

#include "SarvothClauseConstant.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrProperties.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalValue.h"
#include "llvm/Support/Compiler.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"

#include <atomic>
#include <memory>

using namespace llvm;

static uint64_t selectWord(uint64_t Bits, unsigned Flags) {
  if (Flags == SarvothOperandFlags::LowWord)
    return Bits & 0xFFFFFFFFu;
  if (Flags == SarvothOperandFlags::HighWord)
    return Bits >> 32;
  return Bits;
}

/// Decodes the kind and value of C from its operand. Inline: collecting
/// decodes every constant source.
static LLVM_ATTRIBUTE_ALWAYS_INLINE void decodeOperand(ClauseConstant &C) {
  const MachineOperand &MO = C.Operand;
  switch (MO.getType()) {
  case MachineOperand::MO_Immediate:
    C.Kind = ClauseConstant::Immediate;
    C.Value = selectWord(uint64_t(MO.getImm()), MO.getTargetFlags());
    break;
  case MachineOperand::MO_FPImmediate: {
    C.Kind = ClauseConstant::Immediate;
    const ConstantFP *FP = MO.getFPImm();
    uint64_t Bits = FP->getValueAPF().bitcastToAPInt().getZExtValue();
    unsigned Flags = MO.getTargetFlags();
    if (Flags == SarvothOperandFlags::LowWord || Flags == SarvothOperandFlags::HighWord)
      C.Value = selectWord(Bits, Flags);
    else
      C.Value = Bits; // a single-precision pattern is 32 bits wide already
    break;
  }
  case MachineOperand::MO_ExternalSymbol: {
    uint32_t Selector;
    if (Sarvoth::lookupFAUName(MO.getSymbolName(), Selector)) {
      C.Kind = ClauseConstant::FAUValue;
      C.Value = Selector;
    }
    break;
  }
  case MachineOperand::MO_GlobalAddress: {
    const GlobalValue *GV = MO.getGlobal();
    if (GV->hasExternalLinkage() && GV->isDeclaration()) {
      C.Kind = ClauseConstant::ExternalReference;
      uint32_t Selector;
      if (Sarvoth::lookupFAUName(GV->getName(), Selector)) {
        C.Kind = ClauseConstant::FAUValue;
        C.Value = Selector;
      }
    }
    break;
  }
  default:
    break;
  }
}

ClauseConstant ClauseConstant::fromMachineOperand(const MachineOperand &MO) {
  ClauseConstant C(MO);
  decodeOperand(C);
  return C;
}

bool ClauseConstant::hasWideFlag() const {
  return Kind == OtherOperand && !Operand.isReg() &&
         Operand.getTargetFlags() == SarvothOperandFlags::HighWord;
}

void ClauseConstant::print(raw_ostream &OS, const TargetRegisterInfo *TRI) const {
  switch (Kind) {
  case Immediate:
    OS << "Imm:" << int64_t(Value);
    return;
  case FAUValue:
    OS << "FAU:" << format("0x%x", unsigned(Value & 0xFFFFFFFFu));
    return;
  default:
    Operand.print(OS, TRI);
    return;
  }
}

bool ClauseOperand::isSameValue(const MachineOperand &A, const MachineOperand &B) {
  if (A.getType() != B.getType())
    return false;
  switch (A.getType()) {
  case MachineOperand::MO_MachineBasicBlock:
    return A.getMBB() == B.getMBB();
  case MachineOperand::MO_JumpTableIndex:
    return A.getIndex() == B.getIndex();
  case MachineOperand::MO_MCSymbol:
    return A.getMCSymbol() == B.getMCSymbol();
  case MachineOperand::MO_ConstantPoolIndex:
  case MachineOperand::MO_TargetIndex:
    return A.getIndex() == B.getIndex() && A.getOffset() == B.getOffset();
  case MachineOperand::MO_GlobalAddress:
    return A.getGlobal() == B.getGlobal() && A.getOffset() == B.getOffset();
  case MachineOperand::MO_BlockAddress:
    return A.getBlockAddress() == B.getBlockAddress() && A.getOffset() == B.getOffset();
  case MachineOperand::MO_ExternalSymbol:
    return StringRef(A.getSymbolName()) == B.getSymbolName() && A.getOffset() == B.getOffset();
  default:
    return false;
  }
}

/// Whether MO is an integer 0 or a +0.0.
static bool isZeroOperand(const MachineOperand &MO) {
  if (MO.isImm())
    return MO.getImm() == 0;
  return MO.isFPImm() && MO.getFPImm()->isZero() && !MO.getFPImm()->isNegative();
}

bool Sarvoth::isFreeZeroOperand(unsigned Opcode, unsigned OperandIndex, const MachineOperand &MO,
                                unsigned Unit) {
  if (!isZeroOperand(MO))
    return false;
  if (Unit == 0)
    Unit = getSarvothISAInfo().getUnit(Opcode);
  // A pair reads the operand on the FMA unit unless its ADD half takes it.
  return Unit == UnitFMA || (Unit == UnitPair && getOperandUnit(Opcode, OperandIndex).first == UnitFMA);
}

/// Equality of the operands of two other operands or references, by type.
static bool sameOperandConstant(const MachineOperand &A, const MachineOperand &B) {
  if (A.getType() != B.getType())
    return false;
  switch (A.getType()) {
  case MachineOperand::MO_Immediate:
    return A.getImm() == B.getImm();
  case MachineOperand::MO_FPImmediate:
    return A.getFPImm() == B.getFPImm();
  case MachineOperand::MO_MachineBasicBlock:
    return A.getMBB()->getNumber() == B.getMBB()->getNumber();
  case MachineOperand::MO_FrameIndex:
  case MachineOperand::MO_JumpTableIndex:
    return A.getIndex() == B.getIndex();
  case MachineOperand::MO_ConstantPoolIndex:
  case MachineOperand::MO_TargetIndex:
    return A.getIndex() + A.getOffset() == B.getIndex() + B.getOffset();
  case MachineOperand::MO_ExternalSymbol:
    return StringRef(A.getSymbolName()) == B.getSymbolName();
  case MachineOperand::MO_GlobalAddress:
    return A.getGlobal()->getName() == B.getGlobal()->getName() && A.getOffset() == B.getOffset();
  case MachineOperand::MO_BlockAddress:
    return A.getBlockAddress()->getName() == B.getBlockAddress()->getName();
  default:
    return false;
  }
}

bool Sarvoth::matchConstantOperand(const ClauseConstant &A, const ClauseConstant &B, bool Loose) {
  if (A.Kind != B.Kind)
    return false;
  // A register's flags field is its sub-register index: getTargetFlags reads 0.
  unsigned Mask = A.Kind == ClauseConstant::FAUValue && !Loose ? ~3u : ~1u;
  if ((A.Operand.getTargetFlags() & Mask) != (B.Operand.getTargetFlags() & Mask))
    return false;
  switch (A.Kind) {
  case ClauseConstant::Immediate:
    return A.Value == B.Value;
  case ClauseConstant::FAUValue:
    return uint32_t(A.Value) == uint32_t(B.Value);
  default:
    return sameOperandConstant(A.Operand, B.Operand);
  }
}

/// Whether C matches a constant of List before Index. Immediates, the most
/// common constants, compare here as matchConstantOperand compares them.
static bool matchesBefore(const ClauseConstant &C, ArrayRef<ClauseConstant> List, unsigned Index) {
  for (const ClauseConstant &X : List.take_front(Index)) {
    if (X.Kind != C.Kind)
      continue;
    if (C.Kind == ClauseConstant::Immediate) {
      if (Sarvoth::matchImmediates(C, X))
        return true;
      continue;
    }
    if (Sarvoth::matchConstantOperand(C, X, true))
      return true;
  }
  return false;
}

namespace {
/// What collecting needs of an opcode's first sources, one bit per source:
/// which are register runs, and which a pair reads on its FMA unit. Found
/// once per opcode from the access records and operand units.
struct SourceTraits {
  static constexpr unsigned Sources = 8;
  uint8_t Vector;
  uint8_t PairOnFMA;
  uint8_t Unit;
};

SourceTraits computeSourceTraits(const MCInstrDesc &Desc) {
  SourceTraits T{0, 0, uint8_t(getSarvothISAInfo().getUnit(Desc.getOpcode()))};
  unsigned Defs = Desc.getNumDefs();
  for (unsigned K = 0; K != SourceTraits::Sources; ++K) {
    const SarvothSourceAccess *Access = Sarvoth::getOperandAccess(Desc, sourceRole(K));
    if (Access && Access->RegisterCount)
      T.Vector |= 1u << K;
    if (T.Unit == Sarvoth::UnitPair &&
        Sarvoth::getOperandUnit(Desc.getOpcode(), Defs + 2 * K).first == Sarvoth::UnitFMA)
      T.PairOnFMA |= 1u << K;
  }
  return T;
}

/// The traits of Desc's opcode, found on first use. Threads that find them
/// at once store the same word.
SourceTraits sourceTraits(const MCInstrDesc &Desc) {
  static const std::unique_ptr<std::atomic<uint32_t>[]> Table(
      new std::atomic<uint32_t>[Sarvoth::INSTRUCTION_LIST_END]());
  constexpr uint32_t Known = 1u << 24;
  unsigned Opcode = Desc.getOpcode();
  if (Opcode >= Sarvoth::INSTRUCTION_LIST_END)
    return computeSourceTraits(Desc);
  uint32_t Word = Table[Opcode].load(std::memory_order_relaxed);
  if (!(Word & Known)) {
    SourceTraits T = computeSourceTraits(Desc);
    Word = Known | uint32_t(T.Unit) << 16 | uint32_t(T.PairOnFMA) << 8 | T.Vector;
    Table[Opcode].store(Word, std::memory_order_relaxed);
  }
  return {uint8_t(Word), uint8_t(Word >> 8), uint8_t(Word >> 16)};
}
} // namespace

void Sarvoth::collectInstrConstants(const MachineInstr &MI, unsigned Unit, bool SkipFAU,
                                    SmallVectorImpl<ClauseConstant> &List) {
  // Definitions, then (value, modifier word) per source, then the
  // destination modifier word. (A fixed form's explicit operands are its
  // description's.)
  const MCInstrDesc &Desc = MI.getDesc();
  unsigned Defs = Desc.getNumDefs();
  unsigned Count = Desc.isVariadic() ? MI.getNumExplicitOperands() : Desc.getNumOperands();
  if (Count < Defs + 3)
    return;
  SourceTraits Traits{};
  bool HaveTraits = false;
  for (unsigned I = Defs, K = 0; I + 3 <= Count; I += 2, ++K) {
    const MachineOperand &MO = MI.getOperand(I);
    if (MO.isReg() || MO.isFI())
      continue;
    if (!HaveTraits) {
      Traits = sourceTraits(Desc);
      HaveTraits = true;
    }
    if (K < SourceTraits::Sources) {
      // As isFreeZeroOperand and getOperandAccess decide, from the traits.
      if (isZeroOperand(MO)) {
        unsigned U = Unit ? Unit : Traits.Unit;
        if (U == UnitFMA ||
            (U == UnitPair && (Unit ? getOperandUnit(MI.getOpcode(), I).first == UnitFMA
                                    : (Traits.PairOnFMA >> K & 1))))
          continue;
      }
      // A vector source is a register run, never a constant.
      if (Traits.Vector >> K & 1)
        continue;
    } else {
      if (isFreeZeroOperand(MI.getOpcode(), I, MO, Unit))
        continue;
      const SarvothSourceAccess *Access = getOperandAccess(Desc, sourceRole(K));
      if (Access && Access->RegisterCount)
        continue;
    }
    // Decoded in its place at the end of the list, and taken out again when
    // it is left out.
    unsigned At = List.size();
    ClauseConstant &C = List.emplace_back(MO);
    decodeOperand(C);
    bool Drop = (SkipFAU && C.Kind == ClauseConstant::FAUValue) || matchesBefore(C, List, At);
    // The other word of a 64-bit value read by halves.
    unsigned Flags = MO.getTargetFlags(), TwinFlags = 0;
    if (C.hasWideFlag() || (C.Kind == ClauseConstant::ExternalReference && Flags == SarvothOperandFlags::HighWord))
      TwinFlags = SarvothOperandFlags::LowWord;
    else if (C.Kind == ClauseConstant::ExternalReference && Flags == SarvothOperandFlags::LowWord)
      TwinFlags = SarvothOperandFlags::HighWord;
    if (!TwinFlags) {
      if (Drop)
        List.pop_back();
      continue;
    }
    ClauseConstant Twin = C;
    Twin.Operand.setTargetFlags(TwinFlags);
    if (Drop)
      List.pop_back();
    if (!matchesBefore(Twin, List, List.size()))
      List.push_back(Twin);
  }
}

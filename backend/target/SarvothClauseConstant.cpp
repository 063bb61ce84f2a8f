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

using namespace llvm;

static uint64_t selectWord(uint64_t Bits, unsigned Flags) {
  if (Flags == SarvothOperandFlags::LowWord)
    return Bits & 0xFFFFFFFFu;
  if (Flags == SarvothOperandFlags::HighWord)
    return Bits >> 32;
  return Bits;
}

namespace {
/// An operand's constant as collecting needs it, read once: kind, value,
/// and whether the operand is an integer 0 or a +0.0.
struct DecodedOperand {
  uint32_t Kind;
  uint64_t Value;
  bool IsZero;
};
} // namespace

/// The bit pattern of a floating-point immediate (its low 64 bits where the
/// type is wider), and whether it is +0.0. Up to 64 bits, +0.0 is the one
/// pattern that is all zeros.
static LLVM_ATTRIBUTE_ALWAYS_INLINE uint64_t floatingPointBits(const ConstantFP &FP, bool &IsPositiveZero) {
  const APFloat &Value = FP.getValueAPF();
  APInt Bits = Value.bitcastToAPInt();
  if (Bits.getBitWidth() <= 64) {
    IsPositiveZero = Bits.isZero();
    return Bits.getZExtValue();
  }
  IsPositiveZero = Value.isPosZero();
  return Bits.extractBitsAsZExtValue(64, 0);
}

/// Decodes MO's kind and value; Flags are its target flags. Inline:
/// collecting decodes every constant source.
static LLVM_ATTRIBUTE_ALWAYS_INLINE DecodedOperand decodeOperand(const MachineOperand &MO, unsigned Flags) {
  // Immediates first: most constants are.
  if (LLVM_LIKELY(MO.isImm()))
    return {ClauseConstant::Immediate, selectWord(uint64_t(MO.getImm()), Flags), MO.getImm() == 0};
  uint32_t Selector;
  switch (MO.getType()) {
  case MachineOperand::MO_FPImmediate: {
    bool IsZero;
    uint64_t Bits = floatingPointBits(*MO.getFPImm(), IsZero);
    return {ClauseConstant::Immediate, selectWord(Bits, Flags), IsZero};
  }
  case MachineOperand::MO_ExternalSymbol:
    if (Sarvoth::lookupFAUName(MO.getSymbolName(), Selector))
      return {ClauseConstant::FAUValue, Selector, false};
    break;
  case MachineOperand::MO_GlobalAddress: {
    const GlobalValue *GV = MO.getGlobal();
    if (!GV->hasExternalLinkage() || !GV->isDeclaration())
      break;
    if (Sarvoth::lookupFAUName(GV->getName(), Selector))
      return {ClauseConstant::FAUValue, Selector, false};
    return {ClauseConstant::ExternalReference, 0, false};
  }
  default:
    break;
  }
  return {ClauseConstant::OtherOperand, 0, false};
}

ClauseConstant ClauseConstant::fromMachineOperand(const MachineOperand &MO) {
  DecodedOperand D = decodeOperand(MO, MO.getTargetFlags());
  return ClauseConstant(MO, D.Kind, D.Value);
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

/// Whether List holds a constant of Kind whose value equals Value in the
/// bits of ValueMask and whose target flags differ from Flags in bit 0 at
/// most: matchConstantOperand's loose match of immediates (all 64 bits) and
/// FAU values (the low word).
static bool holdsValue(ArrayRef<ClauseConstant> List, uint32_t Kind, uint64_t Value, uint64_t ValueMask,
                       unsigned Flags) {
  for (const ClauseConstant &X : List)
    if (X.Kind == Kind && Sarvoth::matchImmediateBits(Value, Flags, X, ValueMask))
      return true;
  return false;
}

/// Whether C loosely matches a constant of List.
static bool holdsConstant(ArrayRef<ClauseConstant> List, const ClauseConstant &C) {
  return any_of(List, [&](const ClauseConstant &X) { return Sarvoth::matchConstantOperand(C, X, true); });
}

/// Adds an other operand or reference C to List unless List holds it, and
/// the other word of a 64-bit value read by halves. The two words never
/// match each other.
static LLVM_ATTRIBUTE_NOINLINE void addOperandConstant(ClauseConstant C, SmallVectorImpl<ClauseConstant> &List) {
  unsigned Flags = C.Operand.getTargetFlags(), TwinFlags = 0;
  if (C.hasWideFlag() || (C.Kind == ClauseConstant::ExternalReference && Flags == SarvothOperandFlags::HighWord))
    TwinFlags = SarvothOperandFlags::LowWord;
  else if (C.Kind == ClauseConstant::ExternalReference && Flags == SarvothOperandFlags::LowWord)
    TwinFlags = SarvothOperandFlags::HighWord;
  if (!holdsConstant(List, C))
    List.push_back(C);
  if (!TwinFlags)
    return;
  C.Operand.setTargetFlags(TwinFlags);
  if (!holdsConstant(List, C))
    List.push_back(C);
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
/// at once store the same word. (The table is zero-initialised static
/// storage: no guard to pass on each use.)
SourceTraits sourceTraits(const MCInstrDesc &Desc) {
  static std::atomic<uint32_t> Table[Sarvoth::INSTRUCTION_LIST_END];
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
  SourceTraits Traits = sourceTraits(Desc);
  for (unsigned I = Defs, K = 0; I + 3 <= Count; I += 2, ++K) {
    const MachineOperand &MO = MI.getOperand(I);
    if (MO.isReg() || MO.isFI())
      continue;
    // A vector source is a register run, never a constant.
    if (K < SourceTraits::Sources) {
      if (Traits.Vector >> K & 1)
        continue;
    } else {
      const SarvothSourceAccess *Access = getOperandAccess(Desc, sourceRole(K));
      if (Access && Access->RegisterCount)
        continue;
    }
    // As isFreeZeroOperand decides, from the traits.
    auto ZeroIsFree = [&] {
      if (K >= SourceTraits::Sources)
        return isFreeZeroOperand(MI.getOpcode(), I, MO, Unit);
      unsigned U = Unit ? Unit : Traits.Unit;
      return U == UnitFMA || (U == UnitPair && (Unit ? getOperandUnit(MI.getOpcode(), I).first == UnitFMA
                                                     : (Traits.PairOnFMA >> K & 1)));
    };
    unsigned Flags = MO.getTargetFlags();
    // Immediates, most constants, on their own path.
    if (MO.isImm()) {
      if (MO.getImm() == 0 && ZeroIsFree())
        continue;
      uint64_t Value = selectWord(uint64_t(MO.getImm()), Flags);
      if (!holdsValue(List, ClauseConstant::Immediate, Value, ~uint64_t(0), Flags))
        List.emplace_back(MO, ClauseConstant::Immediate, Value);
      continue;
    }
    DecodedOperand D = decodeOperand(MO, Flags);
    if (D.IsZero && ZeroIsFree())
      continue;
    switch (D.Kind) {
    case ClauseConstant::Immediate:
      if (!holdsValue(List, D.Kind, D.Value, ~uint64_t(0), Flags))
        List.emplace_back(MO, D.Kind, D.Value);
      continue;
    case ClauseConstant::FAUValue:
      if (!SkipFAU && !holdsValue(List, D.Kind, D.Value, 0xFFFFFFFFu, Flags))
        List.emplace_back(MO, D.Kind, D.Value);
      continue;
    default:
      addOperandConstant(ClauseConstant(MO, D.Kind, D.Value), List);
      continue;
    }
  }
}

//===- SarvothISelPatternHooks.cpp - What the generated matcher calls -----===//
//
// The operand matchers with several results, the transforms and the
// modifier operands that the patterns of td/SarvothISel.td name. Every
// modifier word is encoded for the form of the instruction that the core
// being compiled for runs.
//
//===----------------------------------------------------------------------===//

#include "SarvothDAGToDAGISel.h"

#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothMIBuilder.h"
#include "SarvothISelDiagnostics.h"

#include "llvm/CodeGen/SelectionDAGNodes.h"

using namespace llvm;

//===----------------------------------------------------------------------===//
// Modifier operands.
//===----------------------------------------------------------------------===//

SDValue SarvothDAGToDAGISel::getModifierOperand(unsigned Opcode, OperandRole Role, ArrayRef<uint16_t> Codes,
                                                const SDLoc &DL) {
  // Encoding depends on the subtarget, so one combination of opcode, role and codes may give a
  // word on one core and nothing on another. The empty SDValue is the failure signal, and the
  // callers differ in how they take it: selectCondition and selectBaseIndex fail the match,
  // encodeModifierKey reports an error.
  Optional<uint64_t> Word = Sarvoth::encodeModifierOperand(Opcode, Role, Codes, *Subtarget);
  if (!Word)
    return SDValue();
  return CurDAG->getTargetConstant(*Word, DL, MVT::i64);
}

// Unpacks the key into opcode, role and codes and encodes them for this core. A key that does not
// unpack and codes that do not encode both end in refuseModifiers, so the caller gets an operand
// back either way.
SDValue SarvothDAGToDAGISel::encodeModifierKey(uint64_t Key) {
  Optional<Sarvoth::ModifierKey> K = Sarvoth::unpackModifierKey(Key);
  SDValue Operand = K ? getModifierOperand(K->Opcode, K->Role, K->Codes, SDLoc()) : SDValue();
  if (Operand)
    return Operand;
  // Without an unpacked key there is no opcode to look a name up by, hence the generic wording for
  // the message.
  return refuseModifiers(K ? InstrInfo.getName(K->Opcode) : StringRef("an instruction"));
}

SDValue SarvothDAGToDAGISel::refuseModifiers(StringRef Instruction) {
  // Codes the instruction cannot hold on this core would change what it
  // computes: an error, and the defaults keep the instruction well formed.
  Sarvoth::reportLoweringError(MF->getFunction(),
                               "the modifiers selected for " + Instruction + " do not encode on this core");
  return getDefaultsPlaceholder();
}

// Adds codes to a modifier word that is already encoded, for the same opcode and role. Word has to
// be a constant node; any other node, or codes that do not fit together with the word, gives an
// empty SDValue and leaves the decision to the caller.
SDValue SarvothDAGToDAGISel::mergeModifierOperand(SDValue Word, unsigned Opcode, OperandRole Role,
                                                  ArrayRef<uint16_t> Codes) {
  auto *C = dyn_cast<ConstantSDNode>(Word);
  if (!C)
    return SDValue();
  Optional<uint64_t> Merged = Sarvoth::mergeModifierOperand(Opcode, Role, C->getZExtValue(), Codes, *Subtarget);
  if (!Merged)
    return SDValue();
  return CurDAG->getTargetConstant(*Merged, SDLoc(Word), MVT::i64);
}

// Groups is a small index, not a bit mask: 0 and 1 name a lane width alone, 2 and 3 a pass over
// the third width, 4 to 7 a pass over the fourth. The opcode picks the row of widths, because the
// byte permutation starts at groups twice as wide as the other.
SDValue SarvothDAGToDAGISel::encodePermuteGroups(uint64_t Groups, unsigned Opcode) {
  using namespace Sarvoth;
  bool Bytes = Opcode == FMA_PERMUTE_v4i8_RRR;
  // The lane groups double from the narrowest; from 2 on, a pass of the
  // widest groups.
  static const uint16_t Widths[2][4] = {{ModV2, ModV4, ModV8, ModV16}, {ModV4, ModV8, ModV16, ModV32}};
  const uint16_t *W = Widths[Bytes];
  ModifierCodeList Codes;
  // Values above 7 count as 7, which keeps the pass computed in the default case within four
  // codes.
  switch (std::min<uint64_t>(Groups, 7)) {
  case 0:
    Codes = {W[0]};
    break;
  case 1:
    Codes = {W[1]};
    break;
  case 2:
    Codes = {ModPass1, W[2]};
    break;
  case 3:
    Codes = {ModPass2, W[2]};
    break;
  default:
    // Relies on the four pass codes being consecutive from ModPass1. For the byte permutation,
    // Groups = 5 gives ModPass1 + 1 with ModV32.
    Codes = {uint16_t(ModPass1 + (std::min<uint64_t>(Groups, 7) - 4)), W[3]};
    break;
  }
  SDValue Operand = getModifierOperand(Opcode, OperandRole::DstMod, Codes, SDLoc());
  return Operand ? Operand : getDefaultsPlaceholder();
}

//===----------------------------------------------------------------------===//
// Operand matchers.
//===----------------------------------------------------------------------===//

bool SarvothDAGToDAGISel::selectImmediate(SDValue N, SDValue &Out) {
  // Rewrites a constant or symbol as its target form, which selection leaves alone as an operand
  // instead of moving it into a register first. Out is written only when the match succeeds.
  SDLoc DL(N);
  EVT VT = N.getValueType();
  switch (N.getOpcode()) {
  case ISD::Constant:
    Out = CurDAG->getTargetConstant(cast<ConstantSDNode>(N)->getAPIntValue(), DL, VT);
    return true;
  case ISD::ConstantFP: {
    const ConstantFPSDNode *C = cast<ConstantFPSDNode>(N);
    if (VT == MVT::f32)
      Out = CurDAG->getTargetConstantFP(C->getValueAPF(), DL, MVT::f32);
    else
      Out = CurDAG->getTargetConstantFP(C->getValueAPF(), DL, MVT::f64);
    return true;
  }
  case ISD::GlobalAddress: {
    const GlobalAddressSDNode *G = cast<GlobalAddressSDNode>(N);
    Out = CurDAG->getTargetGlobalAddress(G->getGlobal(), DL, VT, G->getOffset());
    return true;
  }
  // The symbol name comes from operand 0, and the low 8 bits of the part number travel as the
  // symbol's target flags: part 0x102 would arrive as 0x02. Both operands must have the expected
  // node kinds, or nothing matches.
  case SarvothISD::FAU_RAM_ARG: {
    auto *Symbol = dyn_cast<ExternalSymbolSDNode>(N.getOperand(0));
    auto *Part = dyn_cast<ConstantSDNode>(N.getOperand(1));
    if (!Symbol || !Part)
      return false;
    Out = CurDAG->getTargetExternalSymbol(Symbol->getSymbol(), VT, Part->getZExtValue() & 0xFF);
    return true;
  }
  case ISD::TargetConstant:
  case ISD::TargetConstantFP:
  case ISD::TargetGlobalAddress:
    Out = N;
    return true;
  default:
    return false;
  }
}

// Splits an addition into a base and an extended, optionally shifted index, so that the memory
// instruction can do the address arithmetic itself. Signed chooses which extension is accepted,
// Exchange which instruction the index modifier is encoded for. On failure the outputs may already
// be partly written, so callers must not read them.
template <bool Signed, bool Exchange>
bool SarvothDAGToDAGISel::selectBaseIndex(SDValue N, SDValue &Base, SDValue &Index, SDValue &Shift,
                                          SDValue &IndexMods) {
  if (N.getOpcode() != ISD::ADD)
    return false;
  unsigned Extension = Signed ? ISD::SIGN_EXTEND : ISD::ZERO_EXTEND;
  // An extension of an i16 or i32 value, perhaps shifted left by 0 to 7.
  auto matchIndex = [&](SDValue V, SDValue &Value, unsigned &Amount) {
    Amount = 0;
    // Only a constant shift outside the extension is peeled off: shl(zext i, 3) gives index i and
    // amount 3. In zext(shl i, 3) the shift wraps in the narrow type, so the shifted value itself
    // becomes the index, with amount 0.
    if (V.getOpcode() == ISD::SHL) {
      auto *C = dyn_cast<ConstantSDNode>(V.getOperand(1));
      if (!C || C->getZExtValue() >= 8)
        return false;
      Amount = C->getZExtValue();
      V = V.getOperand(0);
    }
    if (V.getOpcode() != Extension)
      return false;
    EVT From = V.getOperand(0).getValueType();
    if (From != MVT::i16 && From != MVT::i32)
      return false;
    Value = V.getOperand(0);
    return true;
  };
  // K is the operand tried as the base and 1 - K the one tried as the index. Operand 1 is tried as
  // the index first, so it wins when both operands would match.
  for (unsigned K = 0; K < 2; ++K) {
    SDValue Value;
    unsigned Amount;
    if (!matchIndex(N.getOperand(1 - K), Value, Amount))
      continue;
    SDLoc DL(N);
    Base = N.getOperand(K);
    Index = Value;
    Shift = CurDAG->getTargetConstant(Amount, DL, MVT::i32);
    // A 16-bit index fills only part of a register, so the instruction has to be told which half
    // to read; a 32-bit index keeps the default modifiers.
    if (Value.getValueType() == MVT::i16) {
      unsigned Opcode = Exchange ? Sarvoth::FMA_and_ADD_AXCHG_CO_sBI_i32_RRRRI : Sarvoth::FMA_and_ADD_LOAD_sBI_i16_RRRI;
      // The role is counted from Src0Mod, one place further for the exchange than for the load.
      // Reordering the OperandRole enumerators would silently move the modifier to another source.
      OperandRole Role = Exchange ? OperandRole(unsigned(OperandRole::Src0Mod) + 4)
                                  : OperandRole(unsigned(OperandRole::Src0Mod) + 3);
      const uint16_t H0 = Sarvoth::ModH0;
      IndexMods = getModifierOperand(Opcode, Role, H0, DL);
      if (!IndexMods)
        return false;
    } else {
      IndexMods = getDefaultsPlaceholder();
    }
    return true;
  }
  return false;
}

// The template body is visible only in this source file, so each combination used elsewhere needs
// an explicit instantiation here, or linking fails.
template bool SarvothDAGToDAGISel::selectBaseIndex<true, false>(SDValue, SDValue &, SDValue &, SDValue &, SDValue &);
template bool SarvothDAGToDAGISel::selectBaseIndex<false, false>(SDValue, SDValue &, SDValue &, SDValue &, SDValue &);
template bool SarvothDAGToDAGISel::selectBaseIndex<true, true>(SDValue, SDValue &, SDValue &, SDValue &, SDValue &);
template bool SarvothDAGToDAGISel::selectBaseIndex<false, true>(SDValue, SDValue &, SDValue &, SDValue &, SDValue &);

namespace {
/// The modifier code and comparison class of a condition; code 0 for one
/// the class cannot express.
struct ConditionCode {
  uint16_t Code = 0;
  SarvothDAGToDAGISel::ConditionClass Class = SarvothDAGToDAGISel::CondEquality;
};

// Signed and unsigned comparisons share the same codes and differ only in the class, so a caller
// must check both. SETONE, SETUEQ, SETO and SETUO have no entry and come back with code 0.
ConditionCode classifyCondition(ISD::CondCode CC) {
  using namespace Sarvoth;
  using S = SarvothDAGToDAGISel;
  switch (CC) {
  case ISD::SETEQ:
    return {ModEq, S::CondEquality};
  case ISD::SETNE:
    return {ModNe, S::CondEquality};
  case ISD::SETGT:
    return {ModGt, S::CondSigned};
  case ISD::SETGE:
    return {ModGe, S::CondSigned};
  case ISD::SETLT:
    return {ModLt, S::CondSigned};
  case ISD::SETLE:
    return {ModLe, S::CondSigned};
  case ISD::SETUGT:
    return {ModGt, S::CondUnsigned};
  case ISD::SETUGE:
    return {ModGe, S::CondUnsigned};
  case ISD::SETULT:
    return {ModLt, S::CondUnsigned};
  case ISD::SETULE:
    return {ModLe, S::CondUnsigned};
  case ISD::SETOEQ:
    return {ModEq, S::CondOrdered};
  case ISD::SETOGT:
    return {ModGt, S::CondOrdered};
  case ISD::SETOGE:
    return {ModGe, S::CondOrdered};
  case ISD::SETOLT:
    return {ModLt, S::CondOrdered};
  case ISD::SETOLE:
    return {ModLe, S::CondOrdered};
  // Not-equal is the one unordered condition in this class: it holds when an operand is NaN, as
  // the IEEE inequality does.
  case ISD::SETUNE:
    return {ModNe, S::CondOrdered};
  default:
    return {};
  }
}
} // namespace

// Matches a condition code only if it belongs to the wanted class, then encodes it for Opcode. A
// refusal lets the matcher try a pattern of another class.
template <SarvothDAGToDAGISel::ConditionClass Class, unsigned Opcode>
bool SarvothDAGToDAGISel::selectCondition(SDValue N, SDValue &Out) {
  auto *CC = dyn_cast<CondCodeSDNode>(N);
  if (!CC)
    return false;
  uint16_t Code = 0;
  ISD::CondCode Cond = CC->get();
  // With a NaN operand, SETULT must hold. Its inverse ModGe is then false, so the select with
  // swapped choices still delivers the value meant for a true condition.
  if (Class == CondUnordered) {
    // The unsigned-integer conditions read as unordered float ones; the
    // select takes its choices the other way round under the inverse.
    static const struct {
      ISD::CondCode CC;
      uint16_t Code;
    } Inverse[] = {{ISD::SETUGT, Sarvoth::ModLe},
                   {ISD::SETUGE, Sarvoth::ModLt},
                   {ISD::SETULT, Sarvoth::ModGe},
                   {ISD::SETULE, Sarvoth::ModGt}};
    for (const auto &I : Inverse)
      if (I.CC == Cond)
        Code = I.Code;
  } else {
    ConditionCode C = classifyCondition(Cond);
    // SETEQ and SETGT are classified as integer conditions, so the ordered float class refuses
    // them and takes SETOEQ and SETOGT instead.
    bool Integer = Class == CondEquality || Class == CondSigned || Class == CondUnsigned;
    if (C.Code && (Integer ? C.Class == Class : C.Class == CondOrdered))
      Code = C.Code;
  }
  // Zero doubles as "no match", which requires that no real condition has modifier code 0.
  if (!Code)
    return false;
  Out = getModifierOperand(Opcode, OperandRole::DstMod, Code, SDLoc(N));
  return bool(Out);
}

// The opcode is part of the template because the condition is encoded per instruction. A pattern
// with a new pairing of class and opcode needs its own line below.
#define INSTANTIATE_CONDITION(Class, Opcode)                                                                      \
  template bool SarvothDAGToDAGISel::selectCondition<SarvothDAGToDAGISel::Class, Sarvoth::Opcode>(SDValue,        \
                                                                                                   SDValue &);
INSTANTIATE_CONDITION(CondOrdered, FMA_CSEL_v2f16_RRRR)
INSTANTIATE_CONDITION(CondUnordered, FMA_CSEL_v2f16_RRRR)
INSTANTIATE_CONDITION(CondEquality, FMA_CSEL_v2i16_RRRR)
INSTANTIATE_CONDITION(CondSigned, FMA_CSEL_v2s16_RRRR)
INSTANTIATE_CONDITION(CondUnsigned, FMA_CSEL_v2u16_RRRR)
INSTANTIATE_CONDITION(CondEquality, FMA_CSEL_i32_RRRR)
INSTANTIATE_CONDITION(CondSigned, FMA_CSEL_s32_RRRR)
INSTANTIATE_CONDITION(CondUnsigned, FMA_CSEL_u32_RRRR)
INSTANTIATE_CONDITION(CondOrdered, FMA_CSEL_f32_RRRR)
INSTANTIATE_CONDITION(CondUnordered, FMA_CSEL_f32_RRRR)
#undef INSTANTIATE_CONDITION

//===----------------------------------------------------------------------===//
// Transforms and node conditions.
//===----------------------------------------------------------------------===//

SDValue SarvothDAGToDAGISel::getF32Immediate(SDValue N) {
  // Floating-point constants are converted by value, so a double that single precision cannot hold
  // is rounded, ties to even. A node that is no constant is returned unchanged.
  SDLoc DL(N);
  if (auto *F = dyn_cast<ConstantFPSDNode>(N)) {
    APFloat Value = F->getValueAPF();
    bool LosesInfo;
    Value.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &LosesInfo);
    return CurDAG->getTargetConstantFP(Value, DL, MVT::f32);
  }
  // Integers are reinterpreted, not converted: the low 32 bits become the float's bit pattern, so
  // 0x3F800000 yields 1.0.
  if (auto *C = dyn_cast<ConstantSDNode>(N))
    return CurDAG->getTargetConstantFP(APFloat(APFloat::IEEEsingle(), APInt(32, C->getZExtValue() & 0xFFFFFFFF)),
                                       DL, MVT::f32);
  return N;
}

// The constant holds a value type's enumerator, not a number to compute with. Both i16 and v2i16
// give 15, as the lane width counts rather than the vector's.
SDValue SarvothDAGToDAGISel::getScalarTopBit(const ConstantSDNode *N) {
  MVT VT = MVT::SimpleValueType(N->getZExtValue());
  // A type without a scalar size counts as one bit wide, which gives 0 instead of letting the
  // subtraction wrap.
  unsigned Bits = VT.isValid() && VT.getScalarSizeInBits() ? VT.getScalarSizeInBits() : 1;
  return CurDAG->getTargetConstant(Bits - 1, SDLoc(N), MVT::i32);
}

// Checks only operand count and uses; the calling pattern must have established that N is an
// addition and one operand a multiplication. A multiplication with further users would have to be
// computed anyway, so fusing it would save nothing. If both operands are multiplications, the
// first one decides.
bool SarvothDAGToDAGISel::isAddOfSingleUseMul(const SDNode *N) const {
  if (N->getNumOperands() < 2)
    return false;
  SDValue A = N->getOperand(0);
  if (A.getOpcode() == ISD::MUL)
    return A.hasOneUse();
  return N->getOperand(1).hasOneUse();
}

SDValue SarvothDAGToDAGISel::encodeTextureSampleModifiers(uint64_t ControlWord, unsigned Opcode,
                                                          uint16_t LevelOfDetail) {
  // The control word's bit 28 asks the sample to skip; the level of detail
  // is the form's own.
  constexpr uint16_t Skip = 157;
  Sarvoth::ModifierCodeList Codes;
  // The two codes are independent, and a LevelOfDetail of 0 adds none. With neither present the
  // empty list is still encoded, giving the word without extra modifiers.
  if (ControlWord & (1u << 28))
    Codes.push_back(Skip);
  if (LevelOfDetail)
    Codes.push_back(LevelOfDetail);
  if (SDValue Operand = getModifierOperand(Opcode, OperandRole::DstMod, Codes, SDLoc()))
    return Operand;
  return refuseModifiers(InstrInfo.getName(Opcode));
}

// Only the low 32 bits of the descriptor take part. The shader kind of the current function is
// passed along, so an answer must not be reused for a function of another kind.
bool SarvothDAGToDAGISel::isConvergentTextureDescriptor(uint64_t Descriptor) const {
  return texDescriptorAllowsImmConversion(uint32_t(Descriptor), Sarvoth::isFragmentShader(*MF));
}

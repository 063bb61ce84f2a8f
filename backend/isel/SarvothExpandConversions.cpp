//===- SarvothExpandConversions.cpp - fp32 to and from 64-bit integers ----===//
//
// The GPU converts between fp32 and 32-bit integers only. An fp32 value
// goes to 64 bits scaled below 2^24 by its exponent, converted to 32 bits
// with the wanted rounding and shifted back as a register pair. A 64-bit
// value goes to fp32 with its leading one shifted to the top of the pair,
// the fraction and exponent assembled by hand and the rounding added as an
// increment; a high word of zero takes the short path through the 32-bit
// conversion.
//
//===----------------------------------------------------------------------===//

#include "SarvothCustomInserter.h"

#include "SarvothInstrInfo.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/MachineBasicBlock.h"

using namespace llvm;
using namespace llvm::SarvothSeq;
namespace M = llvm::SarvothMod;

namespace {

constexpr Source X = in(0);
constexpr uint8_t P(uint8_t I) { return FirstPairTemp + I; }
constexpr Source p(uint8_t I) { return t(P(I)); }

/// The pseudo's rounding mode.
enum class Rounding { NearestEven, Down, Up, Zero };

uint16_t roundingCode(Rounding R) {
  switch (R) {
  case Rounding::NearestEven:
    return 0;
  case Rounding::Down:
    return M::round_down;
  case Rounding::Up:
    return M::round_up;
  case Rounding::Zero:
    return M::round_zero;
  }
  llvm_unreachable("a rounding mode");
}

//===- fp32 to 64 bits. ---------------------------------------------------===//

// t4 = the shift that brings x below 2^24 (its exponent less 24, when that
// is from 1 to Bound, else 0); t6 = x scaled down by it.
template <int64_t Bound>
constexpr Step ScaleBelow24[] = {
    {1, Sarvoth::FMA_FREXPE_f32_R, {X}},
    {2, Sarvoth::ADD_ISUB_i32_RI, {t(1), imm(0x18)}},
    {3, Sarvoth::FMA_CSEL_s32_RIRI, {t(2), imm(0), t(2), imm(0)}, {M::gt}},
    {4, Sarvoth::FMA_CSEL_s32_RIRI, {t(2), imm(Bound), t(3), imm(0)}, {M::le}},
    {5, Sarvoth::ADD_ISUB_i32_IR, {imm(0), t(4)}},
    {6, Sarvoth::FMA_FMUL_RSCALE_f32_RIR, {X, imm(0x3F800000), t(5)}},
};

// t7 = the 32-bit conversion, signed: its sign extension shifted back by t4;
// where it saturated, i in the high word and i ^ 0x80000000 in the low.
constexpr Step SignedShiftBack[] = {
    {8, Sarvoth::ADD_ICMP_s32_RI, {t(7), imm(0)}, {M::lt, M::m1}},
    {P(1), Sarvoth::FMA_and_ADD_LSHIFT_DOUBLE_CO_v2i32_RRR, {t(7), t(8), t(4)}, {M::w1}},
    {9, Sarvoth::ADD_ICMP_i32_RI, {t(7), imm(0x7FFFFFFF)}, {M::eq}},
    {10, Sarvoth::FMA_XOR_i32_RI, {t(7), imm(0x80000000)}},
    {11, Sarvoth::ADD_ICMP_i32_RI, {t(7), imm(0x80000000)}, {M::eq}},
    {12, Sarvoth::FMA_OR_i32_RR, {t(9), t(11)}},
    {13, Sarvoth::ADD_MUX_i32_RRR, {hi(p(1)), t(7), t(12)}},
    {14, Sarvoth::ADD_MUX_i32_RRR, {lo(p(1)), t(10), t(12)}},
};

// Unsigned: zeros shifted in above; a saturated conversion gives all ones.
constexpr Step UnsignedShiftBack[] = {
    {P(1), Sarvoth::FMA_and_ADD_LSHIFT_DOUBLE_CO_v2i32_RRR, {t(7), imm(0), t(4)}, {M::w1}},
    {13, Sarvoth::FMA_CSEL_i32_RIRR, {t(7), imm(0xFFFFFFFF), t(7), hi(p(1))}, {M::eq}},
    {14, Sarvoth::FMA_CSEL_i32_RIRR, {t(7), imm(0xFFFFFFFF), t(7), lo(p(1))}, {M::eq}},
};

template <bool Signed, Rounding R> void expandF32To64(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  Register T[NumTemps];
  if (Signed)
    B.emitSteps(ScaleBelow24<0x27>, Register(), {E.srcReg(0)}, T);
  else
    B.emitSteps(ScaleBelow24<0x28>, Register(), {E.srcReg(0)}, T);
  B.buildNewDef(Signed ? Sarvoth::FMA_F32_TO_S32_R : Sarvoth::FMA_F32_TO_U32_R, T[7])
      .addUse(T[6])
      .finish(roundingCode(R));
  B.emitSteps(Signed ? makeArrayRef(SignedShiftBack) : makeArrayRef(UnsignedShiftBack), Register(), {}, T);
  B.emitPack64(E.dst(), T[14], T[13]);
}

//===- 64 bits to fp32. ---------------------------------------------------===//

// The magnitude a (input 0) with its leading one shifted out of the top:
// p1 = its leading zeros, p2 = those plus one, p3 = a << p2, whose high word
// holds the fraction in bits 31-9 and the guard bit in bit 8.
constexpr Step Normalize[] = {
    {P(2), Sarvoth::FMA_and_ADD_SHADDX_iBI64_RRIII, {lo(in(1)), hi(in(1)), imm(1), imm(0), imm(0)}},
    {P(3), Sarvoth::FMA_and_ADD_LSHIFT_DOUBLE_CO_v2i32_RRR, {lo(X), hi(X), lo(p(2))}, {M::w1}},
};

// Round to nearest even: t5 = the guard bit where a lower bit or the lowest
// fraction bit is set.
constexpr Step IncrementNearestEven[] = {
    {1, Sarvoth::FMA_RSHIFT_AND_i32_RII, {hi(p(3)), imm(1), imm(8)}},
    {2, Sarvoth::FMA_AND_i32_RI, {hi(p(3)), imm(0x2FF)}},
    {3, Sarvoth::FMA_OR_i32_RR, {lo(p(3)), t(2)}},
    {4, Sarvoth::ADD_ICMP_i32_RI, {t(3), imm(0)}, {M::ne}},
    {5, Sarvoth::FMA_AND_i32_RR, {t(4), t(1)}},
};

// Directed rounding: t3 = whether any discarded bit is set (the low word is
// even, so "above 1" is "not zero").
constexpr Step Inexact[] = {
    {1, Sarvoth::ADD_ICMP_u32_RR, {lo(p(3)), imm(1)}, {M::gt}},
    {2, Sarvoth::FMA_LSHIFT_OR_i32_RRI, {hi(p(3)), t(1), imm(0x17)}},
    {3, Sarvoth::FMA_ICMP_i32_RI, {t(2), imm(0)}, {M::ne}},
};

// t7 = the biased exponent 191 - p2.lo (0 for a zero magnitude), t9 = the
// fraction under it. The signed form puts the sign t10 (input 2) above.
constexpr Step AssembleSigned[] = {
    {6, Sarvoth::ADD_ISUB_i32_IR, {imm(0xBF), lo(p(2))}},
    {7, Sarvoth::FMA_CSEL_i32_RIIR, {lo(p(2)), imm(0), imm(0), t(6)}, {M::eq}},
    {8, Sarvoth::FMA_LSHIFT_OR_i32_RRI, {t(7), in(2), imm(0x17)}},
    // The shift is the immediate middle source: (p3.hi >> 9) | t8.
    {9, Sarvoth::FMA_RSHIFT_OR_i32_RIR, {hi(p(3)), imm(9), t(8)}},
};
constexpr Step AssembleUnsigned[] = {
    {6, Sarvoth::ADD_ISUB_i32_IR, {imm(0xBF), lo(p(2))}},
    {7, Sarvoth::FMA_CSEL_i32_RIIR, {lo(p(2)), imm(0), imm(0), t(6)}, {M::eq}},
    {8, Sarvoth::FMA_LSHIFT_i32_RI, {t(7), imm(0x17)}},
    {9, Sarvoth::FMA_RSHIFT_OR_i32_RIR, {hi(p(3)), imm(9), t(8)}},
};

template <bool Signed, Rounding R> void expand64ToF32(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  Register X = E.srcReg(0);
  SmallVector<MachineBasicBlock *, 3> Blocks = E.split(3);
  MachineBasicBlock *Long = Blocks[0], *Short = Blocks[1];
  E.branch(Sarvoth::ADD_BRANCHZ_i32_RI, X, Sarvoth::subreg_1, None, M::eq, Short, Long);

  // Long: a high word that is not zero.
  E.emitInto(Long);
  Register Sign, Magnitude = X;
  if (Signed) {
    B.buildNewDef(Sarvoth::FMA_AND_i32_RI, Sign).addHiUse(X).addImm(0x80000000).finish(0);
    Magnitude = E.newReg64();
    B.emitAbs64(Magnitude, X);
  }
  Register Zeros = E.newReg64(), T[NumTemps];
  B.emitClz64(Zeros, Magnitude);
  B.emitSteps(Normalize, Register(), {Magnitude, Zeros}, T);
  // An unsigned value rounds down as it rounds toward zero.
  bool Down = R == Rounding::Down, Up = R == Rounding::Up;
  Register Increment;
  if (R == Rounding::NearestEven) {
    B.emitSteps(IncrementNearestEven, Register(), {}, T);
    Increment = T[5];
  } else if ((Down && Signed) || Up) {
    B.emitSteps(Inexact, Register(), {}, T);
    Increment = T[3];
    if (Signed && Down)
      B.buildNewDef(Sarvoth::FMA_MUX_i32_IRR, Increment).addImm(0).addUse(T[3]).addUse(Sign).finish(0);
    else if (Signed)
      B.buildNewDef(Sarvoth::FMA_MUX_i32_RIR, Increment).addUse(T[3]).addImm(0).addUse(Sign).finish(0);
  }
  if (Signed)
    B.emitSteps(AssembleSigned, Register(), {Magnitude, Zeros, Sign}, T);
  else
    B.emitSteps(AssembleUnsigned, Register(), {Magnitude, Zeros}, T);
  Register V = T[9];
  if (Increment)
    B.buildNewDef(Sarvoth::ADD_IADD_i32_RR, V).addUse(T[9]).addUse(Increment).finish(0);
  E.jumpTo(E.Continuation);

  // Short: the low word alone, converted as unsigned; it falls through.
  E.emitInto(Short);
  Register S;
  uint16_t Mode = R == Rounding::Down && !Signed ? uint16_t(M::round_zero) : roundingCode(R);
  B.buildNewDef(Sarvoth::ADD_U32_TO_F32_R, S).addLoUse(X).finish(Mode);
  Short->addSuccessor(E.Continuation);

  E.enterContinuation();
  B.buildPHI(E.dst(), V, Long, S, Short);
}

const CustomInserterEntry Expansions[] = {
    {Sarvoth::PSEUDO_F32_TO_S64_RTE_R, expandF32To64<true, Rounding::NearestEven>},
    {Sarvoth::PSEUDO_F32_TO_S64_RTN_R, expandF32To64<true, Rounding::Down>},
    {Sarvoth::PSEUDO_F32_TO_S64_RTP_R, expandF32To64<true, Rounding::Up>},
    {Sarvoth::PSEUDO_F32_TO_S64_RTZ_R, expandF32To64<true, Rounding::Zero>},
    {Sarvoth::PSEUDO_F32_TO_U64_RTE_R, expandF32To64<false, Rounding::NearestEven>},
    {Sarvoth::PSEUDO_F32_TO_U64_RTN_R, expandF32To64<false, Rounding::Down>},
    {Sarvoth::PSEUDO_F32_TO_U64_RTP_R, expandF32To64<false, Rounding::Up>},
    {Sarvoth::PSEUDO_F32_TO_U64_RTZ_R, expandF32To64<false, Rounding::Zero>},
    {Sarvoth::PSEUDO_S64_TO_F32_RTE_R, expand64ToF32<true, Rounding::NearestEven>},
    {Sarvoth::PSEUDO_S64_TO_F32_RTN_R, expand64ToF32<true, Rounding::Down>},
    {Sarvoth::PSEUDO_S64_TO_F32_RTP_R, expand64ToF32<true, Rounding::Up>},
    {Sarvoth::PSEUDO_S64_TO_F32_RTZ_R, expand64ToF32<true, Rounding::Zero>},
    {Sarvoth::PSEUDO_U64_TO_F32_RTE_R, expand64ToF32<false, Rounding::NearestEven>},
    {Sarvoth::PSEUDO_U64_TO_F32_RTN_R, expand64ToF32<false, Rounding::Down>},
    {Sarvoth::PSEUDO_U64_TO_F32_RTP_R, expand64ToF32<false, Rounding::Up>},
    {Sarvoth::PSEUDO_U64_TO_F32_RTZ_R, expand64ToF32<false, Rounding::Zero>},
};

#define SEQUENCE(Name) {#Name, std::begin(Name), std::end(Name)}
constexpr Sequence Sequences[] = {
    {"ScaleBelow24<39>", std::begin(ScaleBelow24<0x27>), std::end(ScaleBelow24<0x27>)},
    {"ScaleBelow24<40>", std::begin(ScaleBelow24<0x28>), std::end(ScaleBelow24<0x28>)},
    SEQUENCE(SignedShiftBack),
    SEQUENCE(UnsignedShiftBack),
    SEQUENCE(Normalize),
    SEQUENCE(IncrementNearestEven),
    SEQUENCE(Inexact),
    SEQUENCE(AssembleSigned),
    SEQUENCE(AssembleUnsigned),
};
#undef SEQUENCE

} // namespace

ArrayRef<CustomInserterEntry> llvm::getConversionExpansions() { return Expansions; }
ArrayRef<Sequence> llvm::getConversionSequences() { return Sequences; }

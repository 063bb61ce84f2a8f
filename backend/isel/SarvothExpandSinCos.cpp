//===- SarvothExpandSinCos.cpp - Sine and cosine --------------------------===//
//
// The argument is reduced by multiples of pi/2, rounded to an integer by
// adding and subtracting 786432 (1.5 * 2^19); the table instructions give
// sine and cosine at the table point and a short polynomial in the
// remainder corrects them. The FAST and GLES forms reduce once. The RR
// forms branch on the argument's size: above 39086 they multiply |x| by the
// four 32-bit parts of the reduction constant y, split each product into
// integral and fractional parts with large rounding constants and sum the
// fractions; both paths meet in three PHIs. The PI forms take their
// argument in half turns.
//
//===----------------------------------------------------------------------===//

#include "SarvothCustomInserter.h"

#include "SarvothInstrInfo.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/MachineBasicBlock.h"

#include <tuple>

using namespace llvm;
using namespace llvm::SarvothSeq;
namespace M = llvm::SarvothMod;

namespace {

constexpr Source X = in(0), Y = in(1);
constexpr uint8_t D = 0;
constexpr Source c2(Source S) { return S.SubReg = Sarvoth::subreg_2, S; }
constexpr Source c3(Source S) { return S.SubReg = Sarvoth::subreg_3, S; }
constexpr int64_t TwoOverPi = 0x3F22F983, RoundBias = 0x49400000, MinusHalfPi = 0xBFC90FDB;
constexpr int64_t InvSix = 0x3DAAA720, PiOver2To64 = 0x20490FDB, SignBit = 0x80000000;

//===- Half turns. --------------------------------------------------------===//

// |x| less its nearest even integer, reduced onto the table (t5), its
// remainder in radians (t10); t13 and t16 the cosine and sine corrections.
constexpr Step PiHead[] = {
    {1, Sarvoth::FMA_FABS_f32_R, {X}},
    {2, Sarvoth::FMA_LDEXP_f32_RI, {t(1), imm(-1)}},
    {3, Sarvoth::FMA_FROUND_f32_R, {t(2)}, {M::round_zero}},
    {4, Sarvoth::FMA_FMA_f32_RIR, {t(3), fp(-2.0f), abs(X)}},
    {5, Sarvoth::FMA_FADD_f32_RI, {t(4), fp(393216.0f)}},
    {6, Sarvoth::ADD_FSINCOS_OFFSET_u6_R, {t(5)}, {M::scale}},
    {7, Sarvoth::FMA_FADD_f32_RI, {t(5), fp(-393216.0f)}},
    {8, Sarvoth::FMA_FADD_f32_RR, {t(4), neg(t(7))}},
    {9, Sarvoth::ADD_FADD_RSCALE_f32_RRI, {t(6), neg(t(8)), imm(-24)}},
    {10, Sarvoth::FMA_FMA_f32_RIR, {t(8), imm(0x40490FDB), t(9)}},
    {11, Sarvoth::FMA_FMUL_f32_RR, {t(10), t(10)}},
    {12, Sarvoth::FMA_FMUL_f32_RI, {t(11), imm(InvSix)}},
    {13, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(11), t(12), neg(t(11)), imm(-1)}},
    {14, Sarvoth::ADD_FSIN_TABLE_u6_R, {t(5)}, {M::offset}},
    {15, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(10), t(12), imm(0), imm(1)}},
    {16, Sarvoth::FMA_FADD_f32_RR, {t(10), neg(t(15))}},
    {17, Sarvoth::ADD_FCOS_TABLE_u6_R, {t(5)}, {M::offset}},
};
constexpr Step CosPiTail[] = {
    {18, Sarvoth::FMA_FMUL_f32_RR, {t(17), t(13)}},
    {19, Sarvoth::FMA_FMA_f32_RRR, {t(14), neg(t(16)), t(18)}},
    {D, Sarvoth::FMA_FADD_f32_RR, {t(19), t(17)}},
};
// The sine of |x|, given x's sign.
constexpr Step SinPiTail[] = {
    {18, Sarvoth::FMA_FMUL_f32_RR, {t(14), t(13)}},
    {19, Sarvoth::FMA_FMA_f32_RRR, {t(17), t(16), t(18)}},
    {20, Sarvoth::FMA_FADD_f32_RR, {t(19), t(14)}},
    {21, Sarvoth::FMA_AND_i32_RI, {X, imm(SignBit)}},
    {D, Sarvoth::FMA_XOR_i32_RI, {t(20), t(21)}},
};

//===- One reduction. -----------------------------------------------------===//

// t1 = x * 2/pi on the rounding bias (the table point), t3 the remainder.
constexpr Step OneReduction[] = {
    {1, Sarvoth::FMA_FMA_f32_RII, {X, imm(TwoOverPi), imm(RoundBias)}},
    {2, Sarvoth::FMA_FADD_f32_RI, {t(1), neg(imm(RoundBias))}},
    {3, Sarvoth::FMA_FMA_f32_RIR, {t(2), imm(MinusHalfPi), X}},
};
constexpr Step CosFast[] = {
    {4, Sarvoth::ADD_FCOS_TABLE_u6_R, {t(1)}},
    {5, Sarvoth::ADD_FSIN_TABLE_u6_R, {t(1)}},
    {6, Sarvoth::FMA_FMUL_RSCALE_f32_RRI, {abs(t(3)), neg(t(4)), imm(-6)}},
    {7, Sarvoth::FMA_FMA_f32_RRR, {t(3), neg(t(5)), t(6)}, {M::clamp_m1_1}},
    {D, Sarvoth::FMA_FADD_f32_RR, {t(7), t(4)}},
};
constexpr Step CosGles[] = {
    {4, Sarvoth::ADD_FCOS_TABLE_u6_R, {t(1)}},
    {5, Sarvoth::ADD_FSIN_TABLE_u6_R, {t(1)}},
    {6, Sarvoth::FMA_FMUL_RSCALE_f32_RRI, {t(3), t(3), imm(-1)}},
    {7, Sarvoth::FMA_FMUL_f32_RR, {t(6), neg(t(4))}},
    {8, Sarvoth::FMA_FMA_f32_RRR, {t(3), neg(t(5)), t(7)}, {M::clamp_m1_1}},
    {D, Sarvoth::FMA_FADD_f32_RR, {t(8), t(4)}},
};
constexpr Step SinFast[] = {
    {4, Sarvoth::ADD_FSIN_TABLE_u6_R, {t(1)}},
    {5, Sarvoth::ADD_FCOS_TABLE_u6_R, {t(1)}},
    {6, Sarvoth::FMA_FMUL_RSCALE_f32_RRI, {abs(t(3)), neg(t(4)), imm(-6)}},
    {7, Sarvoth::FMA_FMA_f32_RRR, {t(3), neg(t(5)), neg(t(6))}, {M::clamp_m1_1}},
    {D, Sarvoth::FMA_FADD_f32_RR, {neg(t(7)), t(4)}},
};
constexpr Step SinGles[] = {
    {4, Sarvoth::ADD_FSIN_TABLE_u6_R, {t(1)}},
    {5, Sarvoth::ADD_FCOS_TABLE_u6_R, {t(1)}},
    {6, Sarvoth::FMA_FMUL_RSCALE_f32_RRI, {t(3), t(3), imm(-1)}},
    {7, Sarvoth::FMA_FMUL_f32_RR, {t(6), neg(t(4))}},
    {8, Sarvoth::FMA_FMA_f32_RRR, {t(3), neg(t(5)), neg(t(7))}, {M::clamp_m1_1}},
    {D, Sarvoth::FMA_FADD_f32_RR, {neg(t(8)), t(4)}},
};

//===- Reduction by the argument's size. ----------------------------------===//

// Small |x|: the table point t2, the remainder in two parts (t5, t6).
constexpr Step ShortReduction[] = {
    {2, Sarvoth::FMA_FMA_f32_RII, {abs(X), imm(TwoOverPi), imm(RoundBias)}},
    {3, Sarvoth::ADD_FADD_f32_RI, {t(2), imm(0xC9400000)}},
    {4, Sarvoth::FMA_FMA_f32_RIR, {t(3), imm(0xBFC80000), abs(X)}},
    {5, Sarvoth::FMA_FMA_f32_RIR, {t(3), imm(0xBC07ED51), t(4)}},
    {6, Sarvoth::FMA_FMUL_f32_RI, {t(3), imm(0xAE85A309)}},
};
// Large |x|: |x| times each part of y, the integral parts cut off, the
// fractions summed into the table point t19 and the remainder (t23, t28).
constexpr Step LongReduction[] = {
    {7, Sarvoth::FMA_FMA_f32_RRI, {abs(X), lo(Y), imm(0x6C000000)}, {M::round_zero}},
    {8, Sarvoth::ADD_FADD_f32_RI, {t(7), imm(0xEC000000)}},
    {9, Sarvoth::FMA_FMA_f32_RRR, {abs(X), lo(Y), neg(t(8))}},
    {10, Sarvoth::FMA_FMA_f32_RRI, {abs(X), hi(Y), imm(0xE0800000)}, {M::round_zero}},
    {11, Sarvoth::ADD_FADD_f32_RI, {t(10), imm(0x60800000)}},
    {12, Sarvoth::FMA_FMA_f32_RRR, {abs(X), hi(Y), neg(t(11))}},
    {13, Sarvoth::FMA_FMA_f32_RRI, {abs(X), c2(Y), imm(0x55000000)}, {M::round_zero}},
    {14, Sarvoth::ADD_FADD_f32_RI, {t(13), imm(0xD5000000)}},
    {15, Sarvoth::FMA_FMA_f32_RRR, {abs(X), c2(Y), neg(t(14))}},
    {16, Sarvoth::FMA_FMA_f32_RRR, {abs(X), c3(Y), t(15)}},
    {17, Sarvoth::ADD_FADD_f32_RR, {t(9), t(11)}},
    {18, Sarvoth::ADD_FADD_f32_RR, {t(12), t(14)}},
    {19, Sarvoth::ADD_FADD_f32_RI, {t(17), imm(0x68C00000)}},
    {20, Sarvoth::ADD_FADD_f32_RI, {t(19), imm(0xE8C00000)}},
    {21, Sarvoth::ADD_FADD_f32_RR, {t(17), neg(t(20))}},
    {22, Sarvoth::ADD_FADD_f32_RR, {t(21), t(18)}},
    {23, Sarvoth::FMA_FMUL_f32_RI, {t(22), imm(PiOver2To64)}},
    {24, Sarvoth::FMA_FADD_f32_RR, {neg(t(22)), t(21)}},
    {25, Sarvoth::FMA_FMA_f32_RIR, {t(22), imm(PiOver2To64), neg(t(23))}},
    {26, Sarvoth::ADD_FADD_f32_RR, {t(24), t(18)}},
    {27, Sarvoth::ADD_FADD_f32_RR, {t(26), t(16)}},
    {28, Sarvoth::FMA_FMA_f32_RIR, {t(27), imm(PiOver2To64), t(25)}},
};
// The merged table point t29 and remainder (t30, t31): t34 the remainder
// in one, t40 the sine and t41 the cosine corrections.
constexpr Step ReducedHead[] = {
    {32, Sarvoth::ADD_FSINCOS_OFFSET_u6_R, {t(29)}},
    {33, Sarvoth::ADD_FADD_f32_RR, {t(32), t(31)}},
    {34, Sarvoth::ADD_FADD_f32_RR, {t(30), t(33)}},
    {35, Sarvoth::FMA_FMUL_f32_RR, {t(34), t(34)}},
    {36, Sarvoth::FMA_FADD_f32_RR, {t(34), neg(t(30))}},
    {37, Sarvoth::FMA_FMUL_f32_RI, {t(35), imm(InvSix)}},
    {38, Sarvoth::ADD_FADD_RSCALE_f32_RRI, {t(36), neg(t(33)), imm(-1)}},
    {39, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(34), t(37), t(38), imm(1)}},
    {40, Sarvoth::ADD_FADD_f32_RR, {neg(t(39)), t(34)}},
    {41, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(35), t(37), neg(t(35)), imm(-1)}},
    {42, Sarvoth::ADD_FSIN_TABLE_u6_R, {t(29)}, {M::offset}},
    {43, Sarvoth::ADD_FCOS_TABLE_u6_R, {t(29)}, {M::offset}},
};
constexpr Step ReducedCos[] = {
    {44, Sarvoth::FMA_FMUL_f32_RR, {t(41), t(43)}},
    {45, Sarvoth::FMA_FMA_f32_RRR, {t(40), neg(t(42)), t(44)}},
    {D, Sarvoth::ADD_FADD_f32_RR, {t(45), t(43)}},
};
// The sine of |x|, given x's sign.
constexpr Step ReducedSin[] = {
    {44, Sarvoth::FMA_FMUL_f32_RR, {t(41), t(42)}},
    {45, Sarvoth::FMA_FMA_f32_RRR, {t(40), t(43), t(44)}},
    {46, Sarvoth::ADD_FADD_f32_RR, {t(45), t(42)}},
    {47, Sarvoth::FMA_AND_i32_RI, {X, imm(SignBit)}},
    {D, Sarvoth::FMA_XOR_i32_RR, {t(46), t(47)}},
};

/// Block 1 reduces a large |x| through y, block 2 a small one; the
/// continuation merges the table point and the remainder and finishes with
/// Tail.
template <const auto &Tail> void bySize(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  Register T[NumTemps];
  B.buildNewDef(Sarvoth::FMA_FABS_f32_R, T[1]).addUse(E.srcReg(0)).finish(0);
  auto [Long, Short] = emitTwoPaths(E, Sarvoth::ADD_BRANCH_f32_RII, T[1], 0, 39086.0f, M::gt, LongReduction,
                                    ShortReduction, T, /*TakenLaidOutFirst=*/true);
  for (auto [Merged, FromShort, FromLong] : {std::make_tuple(29, 2, 19), std::make_tuple(30, 5, 23),
                                             std::make_tuple(31, 6, 28)}) {
    T[Merged] = E.newReg32();
    B.buildPHI(T[Merged], T[FromShort], Short, T[FromLong], Long);
  }
  emitPseudoRows(E, ReducedHead, T);
  emitPseudoRows(E, Tail, T);
}

const CustomInserterEntry Expansions[] = {
    {Sarvoth::PSEUDO_FCOSPI_R, expandRows<PiHead, CosPiTail>},
    {Sarvoth::PSEUDO_FSINPI_R, expandRows<PiHead, SinPiTail>},
    {Sarvoth::PSEUDO_FCOS_FAST_R, expandRows<OneReduction, CosFast>},
    {Sarvoth::PSEUDO_FCOS_GLES_R, expandRows<OneReduction, CosGles>},
    {Sarvoth::PSEUDO_FSIN_FAST_R, expandRows<OneReduction, SinFast>},
    {Sarvoth::PSEUDO_FSIN_GLES_R, expandRows<OneReduction, SinGles>},
    {Sarvoth::PSEUDO_FCOS_RR, bySize<ReducedCos>},
    {Sarvoth::PSEUDO_FSIN_RR, bySize<ReducedSin>},
};

#define SEQUENCE(Name) {#Name, std::begin(Name), std::end(Name)}
constexpr Sequence Sequences[] = {
    SEQUENCE(PiHead),         SEQUENCE(CosPiTail),     SEQUENCE(SinPiTail),   SEQUENCE(OneReduction),
    SEQUENCE(CosFast),        SEQUENCE(CosGles),       SEQUENCE(SinFast),     SEQUENCE(SinGles),
    SEQUENCE(ShortReduction), SEQUENCE(LongReduction), SEQUENCE(ReducedHead), SEQUENCE(ReducedCos),
    SEQUENCE(ReducedSin),
};
#undef SEQUENCE

} // namespace

ArrayRef<CustomInserterEntry> llvm::getSinCosExpansions() { return Expansions; }
ArrayRef<Sequence> llvm::getSinCosSequences() { return Sequences; }

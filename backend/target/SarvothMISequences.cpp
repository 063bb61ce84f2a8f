//===- SarvothMISequences.cpp - Shared fp32 and 64-bit sequences ----------===//
//
// The instruction sequences several expansions share: fp32 exponentials,
// logarithms, reciprocals and inverse square roots, and 64-bit integer
// arithmetic on register pairs. The straight-line ones are tables, one row
// per instruction, read by SarvothMIBuilder::emitSteps; the instructions,
// their order, constants and modifiers are the numerical method.
//
//===----------------------------------------------------------------------===//

#include "SarvothMIBuilder.h"

#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothSubtarget.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

#include <algorithm>
#include <iterator>

using namespace llvm;
using namespace llvm::SarvothSeq;
namespace M = llvm::SarvothMod;

namespace {
// Input 0 is x (or a), input 1 b, and so on; result 0 is the caller's d.
constexpr Source X = in(0), A = in(0), B = in(1);
// Rows that write D define the register passed to emitSteps as the destination. Tables without
// such a row (Sub64, Mul64, Abs64, Clz64, DivFast, RemFast) are run with an empty Register there,
// and their caller picks the results out of T by temporary number.
constexpr uint8_t D = 0;
// Pair temporaries, numbered apart from the 32-bit ones.
constexpr uint8_t P(uint8_t I) { return FirstPairTemp + I; }
// P(I) is the number a row writes, p(I) the same temporary as a source; the caller finds the pair
// at T[P(I)].
constexpr Source p(uint8_t I) { return t(P(I)); }

// Bit patterns of fp32 constants, written as 64-bit integer immediates.
constexpr Step Log1p[] = {
    {1, Sarvoth::FMA_FADD_f32_RI, {X, fp(1.0f)}},
    {2, Sarvoth::FMA_FREXPE_f32_R, {t(1)}, {M::log}},
    {3, Sarvoth::FMA_LDEXP_f32_IR, {fp(-1.0f), t(2)}, {M::round_zero}},
    {4, Sarvoth::ADD_FLOG_TABLE_f32_R, {t(1)}, {M::red}},
    {5, Sarvoth::FMA_FADD_f32_RR, {neg(t(3)), neg(t(4))}},
    {6, Sarvoth::FMA_ISUB_i32_IR, {imm(0), t(2)}},
    {7, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {X, t(4), neg(t(5)), t(6)}, {M::clamp_m1_1}},
    {8, Sarvoth::FMA_FMA_f32_RII, {t(7), imm(0xBE800000), imm(0x3EAAAAAB)}},
    {9, Sarvoth::FMA_S32_TO_F32_R, {t(6)}},
    {10, Sarvoth::FMA_FMA_f32_RRI, {t(7), t(8), imm(0xBF000000)}},
    {11, Sarvoth::ADD_FLOG_TABLE_f32_R, {t(1)}, {M::natural, M::high}},
    {12, Sarvoth::FMA_FMUL_f32_RR, {t(7), t(10)}},
    {13, Sarvoth::ADD_FLOG_TABLE_f32_R, {t(1)}, {M::natural, M::low}},
    {14, Sarvoth::FMA_FMA_f32_RIR, {t(9), imm(0x3F317218), neg(t(11))}},
    {15, Sarvoth::FMA_FADD_f32_RR, {t(13), t(7)}},
    {16, Sarvoth::FMA_FMA_f32_RRR, {t(7), t(12), t(15)}},
    {D, Sarvoth::FMA_FADD_f32_RR, {neg(t(14)), t(16)}},
};

// e^x - 1 from k = x * log2(e) rounded to sixteenths. Rows 1 and 2 replace x by 0 for the table
// part when |x| is at most 0.06640625, so there k is 0 and the reduced argument t11 is x itself,
// with no cancellation. Row 3 adds 0.75 so that k lands in the low bits of t3; row 5 takes
// 0x3F400010 rather than 0x3F400000 off those bits, which makes the exponent t7 one too small, and
// the last row scales by 2^1 to make up for it.
constexpr Step Expm1[] = {
    {1, Sarvoth::FMA_FCMP_f32_RI, {abs(X), imm(0x3D880000)}, {M::gt, M::m1}},
    {2, Sarvoth::FMA_AND_i32_RR, {X, t(1)}},
    {3, Sarvoth::FMA_FMA_f32_RII, {t(2), imm(0x35B8AA3B), imm(0x3F400000)}, {M::clamp_0_1}},
    {4, Sarvoth::FMA_FADD_f32_RI, {t(3), imm(0xBF400000)}, {M::round_down}},
    {5, Sarvoth::FMA_ISUB_i32_RI, {t(3), imm(0x3F400010)}},
    {6, Sarvoth::ADD_FEXP_TABLE_u4_R, {t(3)}, {M::low}},
    {7, Sarvoth::FMA_ARSHIFT_i32_RI, {t(5), imm(4)}},
    {8, Sarvoth::ADD_FEXP_TABLE_u4_R, {t(3)}},
    {9, Sarvoth::FMA_FMA_f32_RIR, {t(4), imm(0x49318000), neg(X)}},
    {10, Sarvoth::FMA_AND_i32_RI, {t(8), imm(0xFFFFFC00)}},
    {11, Sarvoth::FMA_FMA_f32_RIR, {t(4), imm(0x435E8083), neg(t(9))}},
    {12, Sarvoth::FMA_LDEXP_f32_RR, {t(10), t(7)}},
    {13, Sarvoth::FMA_FMAX_f32_RI, {t(11), imm(0xC3800000)}, {M::nan_propagate}},
    {14, Sarvoth::FMA_ISUB_i32_IR, {imm(0), t(7)}},
    {15, Sarvoth::FMA_MOV_i32_I, {imm(0x3D2AA896)}},
    {16, Sarvoth::FMA_MOV_i32_I, {imm(0x3E2AB233)}},
    {17, Sarvoth::FMA_MOV_i32_I, {imm(0x3F000000)}},
    {18, Sarvoth::FMA_FMA_f32_RRR, {t(13), t(15), t(16)}},
    {19, Sarvoth::FMA_FADD_f32_RR, {neg(t(12)), t(17)}},
    {20, Sarvoth::FMA_FMA_f32_RRI, {t(13), t(18), imm(0x3F000000)}},
    {21, Sarvoth::ADD_FADD_RSCALE_f32_RRI, {neg(t(19)), neg(t(12)), imm(1)}},
    {22, Sarvoth::FMA_FMUL_f32_RR, {t(13), t(20)}},
    {23, Sarvoth::ADD_FADD_RSCALE_f32_IRR, {imm(0x3F800000), t(21), t(14)}, {M::n}},
    {24, Sarvoth::FMA_FMA_f32_RRR, {t(13), neg(t(22)), neg(t(13))}},
    {25, Sarvoth::FMA_FADD_f32_RR, {neg(t(6)), t(23)}},
    {26, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(24), neg(t(8)), neg(t(25)), t(7)}, {M::n, M::round_zero}},
    {D, Sarvoth::ADD_FADD_RSCALE_f32_RRI, {neg(t(19)), t(26), imm(1)}},
};

// Row 1 adds 786432, whose last fp32 bit is worth 1/16, so the sum holds x rounded to sixteenths
// in its low bits; the 2^-64 scale lets clamp_0_1 bound it. For x = 2.5, t7 is 40: 40 >> 4 gives
// the exponent 2 and the low four bits, 8, index the table. Rows 4, 6 and 8 handle what the
// rounding left over. The closing maximum with x changes no finite result, as 2^x is greater than
// x, but brings a NaN in x through to the result.
constexpr Step Exp2[] = {
    {1, Sarvoth::ADD_FADD_RSCALE_f32_RRR, {X, imm(0x49400000), imm(-64)}, {M::clamp_0_1}},
    {2, Sarvoth::ADD_FADD_RSCALE_f32_RRR, {t(1), imm(0xA9400000), imm(64)}},
    {3, Sarvoth::FMA_FADD_f32_RR, {X, neg(t(2))}, {M::clamp_m1_1}},
    {4, Sarvoth::FMA_FMA_f32_RRR, {t(3), imm(0x3D635635), imm(0x3E75FFFA)}},
    {5, Sarvoth::ADD_FEXP_TABLE_u4_R, {t(1)}},
    {6, Sarvoth::FMA_FMA_f32_RRR, {t(4), t(3), imm(0x3F317218)}},
    {7, Sarvoth::FMA_ISUB_i32_RR, {t(1), imm(0x29400000)}},
    {8, Sarvoth::FMA_FMUL_f32_RR, {t(3), t(6)}},
    {9, Sarvoth::FMA_ARSHIFT_i32_RR, {t(7), imm(4)}},
    {10, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(8), t(5), t(5), t(9)}, {M::clamp_0_inf}},
    {D, Sarvoth::FMA_FMAX_f32_RR, {t(10), X}, {M::nan_propagate}},
};

// The exponential instruction takes x as an integer with 24 fraction bits: 1.5 becomes 1.5 * 2^24
// = 25165824. It also takes the unconverted x as its second source.
constexpr Step Exp2Fast[] = {
    {1, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {X, fp(1.0f), fp(0.0f), imm(24)}},
    {2, Sarvoth::ADD_F32_TO_S32_R, {t(1)}},
    {D, Sarvoth::ADD_FEXP_f32_RR, {t(2), X}},
};

// As Exp2Fast with x = a * b, multiplied and scaled in one step with one rounding. No unscaled
// product exists here, so the second source of the last row is the scaled one.
constexpr Step Exp2MulFast[] = {
    {1, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {A, B, fp(0.0f), imm(24)}},
    {2, Sarvoth::ADD_F32_TO_S32_R, {t(1)}},
    {D, Sarvoth::ADD_FEXP_f32_RR, {t(2), t(1)}},
};

// The exponent of x, as a float, plus a product standing for the logarithm of the mantissa. Fusing
// the product with the addition leaves a single rounding in the last row.
constexpr Step Log2Fast[] = {
    {1, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::log}},
    {2, Sarvoth::ADD_FLOGD_f32_R, {X}},
    {3, Sarvoth::FMA_FADD_LSCALE_f32_RR, {fp(-1.0f), X}},
    {4, Sarvoth::FMA_S32_TO_F32_R, {t(1)}},
    {D, Sarvoth::FMA_FMA_f32_RRR, {t(2), t(3), t(4)}},
};

// The mantissa times the table's approximate reciprocal, minus 1, gives a small t3; the logarithm
// is then exponent + table entry + log2(1 + t3). Rows 5, 7, 9 and 11 evaluate the last term as a
// polynomial in t3. The two large terms are summed first and the small one is added at the end, so
// that it loses as few bits as possible.
constexpr Step Log2Slow[] = {
    {1, Sarvoth::FMA_FREXPM_f32_R, {X}, {M::log}},
    {2, Sarvoth::ADD_FLOG_TABLE_f32_R, {X}, {M::red}},
    {3, Sarvoth::FMA_FMA_f32_RRR, {t(1), t(2), imm(0xBF800000)}},
    {4, Sarvoth::ADD_FLOG_TABLE_f32_R, {X}, {M::base2}},
    {5, Sarvoth::FMA_FMUL_f32_RR, {t(3), imm(0x3FB8AA3B)}},
    {6, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::log}},
    {7, Sarvoth::FMA_FMA_f32_RRR, {t(3), imm(0x3EAB3200), imm(0xBF0003F0)}},
    {8, Sarvoth::FMA_S32_TO_F32_R, {t(6)}},
    {9, Sarvoth::FMA_FMA_f32_RRR, {t(5), t(7), imm(0x32A57060)}},
    {10, Sarvoth::FMA_FADD_f32_RR, {t(8), t(4)}},
    {11, Sarvoth::FMA_FMA_f32_RRR, {t(3), t(9), t(5)}},
    {D, Sarvoth::FMA_FADD_f32_RR, {t(11), t(10)}},
};

// One Newton step on the mantissa m: with r the approximation, t3 = 1 - m * r is its error and r +
// r * t3 the better value. For m = 0.75 and r = 1.25, t3 is 0.0625 and the result 1.328125,
// against 1.3333. The negated exponent of x is applied in the last row, together with its
// rounding.
constexpr Step Recip[] = {
    {1, Sarvoth::ADD_FRCP_APPROX_f32_R, {X}},
    {2, Sarvoth::FMA_FREXPM_f32_R, {X}},
    {3, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(2), neg(t(1)), fp(1.0f), imm(0)}, {M::n}},
    {4, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::neg}},
    {D, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(3), t(1), t(1), t(4)}},
};

// Also emitRsqrtLo's, reading the low word of its source.
constexpr Step Rsqrt[] = {
    {1, Sarvoth::ADD_FRSQ_APPROX_f32_R, {X}},
    {2, Sarvoth::FMA_FREXPM_f32_R, {X}, {M::sqrt}},
    {3, Sarvoth::FMA_FMUL_f32_RR, {t(1), t(1)}},
    {4, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(2), neg(t(3)), fp(1.0f), imm(-1)}, {M::n}},
    {5, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::sqrt, M::neg}},
    {D, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(4), t(1), t(1), t(5)}, {M::n}},
};

// 64-bit sequences: a.lo is lo(A), a.hi is hi(A). Each ends with a pack of
// two 32-bit results into d, done by the caller.
constexpr Step Sub64[] = {
    {1, Sarvoth::FMA_ISUB_i32_RR, {lo(A), lo(B)}},
    {2, Sarvoth::FMA_ICMP_u32_RR, {t(1), lo(A)}, {M::gt}},
    {3, Sarvoth::FMA_ISUBB_i32_RRR, {hi(A), hi(B), t(2)}},
};

// Inputs: copies of a.lo, a.hi, b.lo, b.hi.
constexpr Step Mul64[] = {
    {1, Sarvoth::FMA_IMUL_i32_RR, {in(0), in(3)}},
    {2, Sarvoth::FMA_IMUL_i32_RR, {in(1), in(2)}},
    {3, Sarvoth::ADD_IADD_i32_RR, {t(1), t(2)}},
    {P(1), Sarvoth::FMA_PSEUDO_IMULD_RR, {in(0), in(2)}},
    {4, Sarvoth::ADD_IADD_i32_RR, {t(3), hi(p(1))}},
};

// t1 is -1 for a negative a and 0 otherwise; adding it and then inverting by it negates a or
// leaves it alone. For -5 the sum is -6, whose inverse is 5. The most negative value has no
// positive counterpart and comes back unchanged.
constexpr Step Abs64[] = {
    {1, Sarvoth::FMA_MUX_i32_IIR, {imm(-1), imm(0), hi(A)}, {M::neg}},
    {P(1), Sarvoth::FMA_and_ADD_SHADDX_iBI64_RRRRI, {lo(A), hi(A), t(1), t(1), imm(0)}},
    {2, Sarvoth::FMA_XOR_i32_RR, {lo(p(1)), t(1)}},
    {3, Sarvoth::FMA_XOR_i32_RR, {hi(p(1)), t(1)}},
};

// With the mask modifier the count of a zero high word is negative, which makes row 10 choose the
// low word's count plus 32. A total of 64, a zero input, turns t4 and t5 into all ones; for other
// inputs t4 is 0 and t5 the count.
constexpr Step Clz64[] = {
    {1, Sarvoth::FMA_CLZ_u32_R, {lo(A)}},
    {2, Sarvoth::FMA_IADD_i32_RI, {t(1), imm(32)}},
    {3, Sarvoth::FMA_CLZ_u32_R, {hi(A)}, {M::mask}},
    {10, Sarvoth::FMA_MUX_i32_RRR, {t(2), t(3), t(3)}, {M::neg}},
    {4, Sarvoth::FMA_FCMP_f32_RI, {t(10), imm(64)}, {M::eq, M::m1}},
    {5, Sarvoth::FMA_MUX_i32_RRR, {t(4), t(10), t(4)}, {M::neg}},
};

// Input 1 is p1, the count of leading zeros of a.
constexpr Step U64ToF32[] = {
    {P(2), Sarvoth::FMA_and_ADD_SHADDX_iBI64_RRIII, {lo(B), hi(B), imm(1), imm(0), imm(0)}},
    {P(3), Sarvoth::FMA_and_ADD_LSHIFT_DOUBLE_CO_v2i32_RRR, {lo(A), hi(A), lo(p(2))}, {M::w1}},
    {1, Sarvoth::FMA_RSHIFT_AND_i32_RII, {hi(p(3)), imm(1), imm(8)}},
    {2, Sarvoth::FMA_AND_i32_RI, {hi(p(3)), imm(0x2FF)}},
    {3, Sarvoth::FMA_OR_i32_RR, {lo(p(3)), t(2)}},
    {4, Sarvoth::ADD_ICMP_i32_RI, {t(3), imm(0)}, {M::ne}},
    {5, Sarvoth::FMA_AND_i32_RR, {t(4), t(1)}},
    {6, Sarvoth::ADD_ISUB_i32_IR, {imm(191), lo(p(2))}},
    {7, Sarvoth::FMA_CSEL_i32_RIIR, {lo(p(2)), imm(0), imm(0), t(6)}, {M::eq}},
    {8, Sarvoth::FMA_LSHIFT_i32_RI, {t(7), imm(23)}},
    // The shift is the immediate middle source of the only form that takes
    // one: (p3.hi >> 9) | t8.
    {9, Sarvoth::FMA_RSHIFT_OR_i32_RIR, {hi(p(3)), imm(9), t(8)}},
    {D, Sarvoth::ADD_IADD_i32_RR, {t(9), t(5)}},
};

// The division's fast path: a.lo / b.lo through the fp32 reciprocal whose
// bits, plus one, make the truncated product exact below 5657852. Input 2
// is the reciprocal.
constexpr Step DivFast[] = {
    {6, Sarvoth::ADD_IADD_i32_RI, {in(2), imm(1)}},
    {7, Sarvoth::FMA_FMUL_f32_RR, {t(4), t(6)}, {M::round_zero}},
    {8, Sarvoth::ADD_F32_TO_U32_R, {t(7)}, {M::round_zero}},
};
// Continues DivFast: t8 is the quotient that table left in T, so both must be emitted with the
// same T, DivFast first. For 17 and 5, t8 is 3, t9 is 15 and t10 is 2.
constexpr Step RemFast[] = {
    {9, Sarvoth::FMA_IMUL_i32_RR, {t(8), lo(B)}},
    {10, Sarvoth::ADD_ISUB_i32_RR, {lo(A), t(9)}},
};

// One of the first two refinements of the slow path: the estimate e
// (input 0) scaled into a 64-bit quotient part w (result 0).
constexpr Step QuotientPartWide[] = {
    {1, Sarvoth::FMA_FREXPE_f32_R, {in(0)}},
    {2, Sarvoth::ADD_ISUB_i32_RI, {t(1), imm(24)}},
    {3, Sarvoth::FMA_CSEL_s32_RIRI, {t(2), imm(0), t(2), imm(0)}, {M::gt}},
    {10, Sarvoth::FMA_CSEL_s32_RIRI, {t(2), imm(40), t(3), imm(0)}, {M::le}},
    {4, Sarvoth::ADD_ISUB_i32_IR, {imm(0), t(10)}},
    {5, Sarvoth::FMA_FMUL_RSCALE_f32_RIR, {in(0), imm(0x3F800000), t(4)}},
    {6, Sarvoth::FMA_F32_TO_U32_R, {t(5)}, {M::round_zero}},
    {D, Sarvoth::FMA_and_ADD_LSHIFT_DOUBLE_CO_v2i32_RRR, {t(6), imm(0), t(10)}, {M::w1}},
};

// Pairs a table with its own name as a string, so the name in the list follows a renamed table.
#define SEQUENCE(Name) {#Name, std::begin(Name), std::end(Name)}
// A table missing from this list still works in the emitters, which name their tables directly,
// but getSequences does not report it.
constexpr Sequence Sequences[] = {
    SEQUENCE(Log1p),    SEQUENCE(Expm1),  SEQUENCE(Exp2),   SEQUENCE(Exp2Fast),         SEQUENCE(Exp2MulFast),
    SEQUENCE(Log2Fast), SEQUENCE(Log2Slow),SEQUENCE(Recip),  SEQUENCE(Rsqrt),            SEQUENCE(Sub64),
    SEQUENCE(Mul64),    SEQUENCE(Abs64),  SEQUENCE(Clz64),  SEQUENCE(U64ToF32),         SEQUENCE(DivFast),
    SEQUENCE(RemFast),  SEQUENCE(QuotientPartWide),
};
#undef SEQUENCE
} // namespace

// The view refers to a constant array of static lifetime, so callers may keep it.
ArrayRef<Sequence> SarvothSeq::getSequences() { return Sequences; }

// Goes through the block rather than B.MF, so B.MBB must be set and already belong to a function.
static const SarvothSubtarget &subtarget(const SarvothMIBuilder &B) {
  return B.MBB->getParent()->getSubtarget<SarvothSubtarget>();
}

/// D = INSERT_SUBREG(Whole, Part, SubReg), Part read through PartSub.
static void insertSubReg(SarvothMIBuilder &B, Register D, Register Whole, Register Part, unsigned SubReg,
                         unsigned PartSub = 0) {
  B.buildDef(TargetOpcode::INSERT_SUBREG, D);
  // buildDef leaves the new instruction in B.MI with its result operand in place; the rest follow
  // in INSERT_SUBREG's fixed order: whole, part, index. A PartSub of 0 reads the whole of Part.
  MachineInstrBuilder(*B.MF, B.MI).addReg(Whole).addReg(Part, 0, PartSub).addImm(SubReg);
}

/// Whether S is an FMA-unit scale by 2^n that the scaled multiply-add can
/// take over on a core without the unit's ldexp. The inf and inf0 modes (the
/// results for exponents beyond +-16384) have no counterpart there.
static bool isReplaceableLdexp(const Step &S) {
  if (S.Opcode != Sarvoth::FMA_LDEXP_f32_RR && S.Opcode != Sarvoth::FMA_LDEXP_f32_RI &&
      S.Opcode != Sarvoth::FMA_LDEXP_f32_IR && S.Opcode != Sarvoth::FMA_LDEXP_f32_II)
    return false;
  // A single such modifier is enough to keep the step as an ldexp.
  return std::none_of(std::begin(S.DstMods), std::end(S.DstMods),
                      [](uint16_t Mod) { return Mod == M::inf || Mod == M::inf0; });
}

/// Appends S, an FMA-unit scale by 2^n, as the scaled multiply-add
/// a * 1.0 + -0.0, which is a exactly (a zero keeps its sign) before the one
/// rounding the step's modifiers ask for; that form reads its first source
/// from a register, so an immediate a is moved into a temporary of its own
/// first (numbered from the top of the 32-bit temporaries down, which no
/// sequence reaches).
static void appendScale(const Step &S, uint8_t &FreeTemp, SmallVectorImpl<Step> &Storage) {
  Source Value = S.Sources[0];
  // Neither an input nor a temporary means a constant, as the -1.0 in row 3 of Log1p. That row
  // becomes a move of -1.0 into a free temporary, followed by the scaled multiply-add on it.
  if (Value.K != Source::Input && Value.K != Source::Temp) {
    Storage.push_back(Step(FreeTemp, Sarvoth::FMA_MOV_i32_I, {Value}));
    // FreeTemp belongs to the caller and steps down after use, so a second constant in the same
    // sequence gets a different temporary.
    Value = t(FreeTemp--);
  }
  // The addend has to be -0.0: with +0.0, an a of -0.0 would come out as +0.0 under rounding to
  // nearest.
  Step Scale(S.Result, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {Value, fp(1.0f), fp(-0.0f), S.Sources[1]});
  std::copy(std::begin(S.DstMods), std::end(S.DstMods), std::begin(Scale.DstMods));
  Storage.push_back(Scale);
}

// The result is either Steps itself, with Storage untouched, or a view of Storage. The caller must
// therefore keep both alive and leave Storage alone while it uses the result. Steps are appended,
// so Storage has to start out empty and must not be what Steps points into.
ArrayRef<Step> SarvothMIBuilder::scalesForCore(ArrayRef<Step> Steps, SmallVectorImpl<Step> &Storage) const {
  if (Sarvoth::isOpcodeAvailable(Sarvoth::FMA_LDEXP_f32_RR, subtarget(*this)))
    return Steps;
  // The highest 32-bit temporary, just below the pair temporaries. The sequences number theirs
  // from 1 up, so the two ranges do not meet.
  uint8_t FreeTemp = FirstPairTemp - 1;
  for (const Step &S : Steps) {
    if (isReplaceableLdexp(S))
      appendScale(S, FreeTemp, Storage);
    else
      Storage.push_back(S);
  }
  return Storage;
}

/// The fp32 sequences' steps as the core of B runs them: the scales as
/// scalesForCore gives them, and, without the FMA unit's conversions, the
/// integer these sequences convert, an exponent, converted from its low 16
/// bits, which hold it, on the ADD unit.
static ArrayRef<Step> fp32StepsForCore(const SarvothMIBuilder &B, ArrayRef<Step> Steps,
                                       SmallVectorImpl<Step> &Storage) {
  // Where the conversion exists the table can be used in place, and only the scales may still need
  // replacing.
  if (Sarvoth::isOpcodeAvailable(Sarvoth::FMA_S32_TO_F32_R, subtarget(B)))
    return B.scalesForCore(Steps, Storage);
  SmallVector<Step, 32> Converted;
  for (const Step &S : Steps) {
    Converted.push_back(S);
    // Compared by base opcode, so that a variant of the conversion that maps to the same base is
    // replaced too.
    if (getSarvothISAInfo().getBaseOpcode(S.Opcode) == Sarvoth::FMA_S32_TO_F32_R)
      Converted.back().Opcode = Sarvoth::ADD_S16_TO_F32_R;
  }
  ArrayRef<Step> Scaled = B.scalesForCore(Converted, Storage);
  // scalesForCore hands back its input when it has nothing to replace. Here that input is the
  // local Converted, which is gone after the return, so its steps are copied into the caller's
  // Storage first.
  if (Scaled.data() == Converted.data())
    Storage.assign(Converted.begin(), Converted.end());
  return Storage;
}

//===----------------------------------------------------------------------===//
// fp32 sequences.
//===----------------------------------------------------------------------===//

SarvothMIBuilder &SarvothMIBuilder::emitLog1p(Register Dst, Register Src) {
  Register T[NumTemps];
  SmallVector<Step, 32> Storage;
  // Log1p rounds 1 + x in t1 only to find the exponent e and the table's reciprocal r. Row 7 then
  // computes (x * r + (r - 2^e)) * 2^-e from x itself, which equals (1 + x) * r * 2^-e - 1. A tiny
  // x such as 2^-30 vanishes in t1 but still counts in t7.
  return emitSteps(fp32StepsForCore(*this, Log1p, Storage), Dst, {Src}, T);
}

SarvothMIBuilder &SarvothMIBuilder::emitExpm1(Register Dst, Register Src) {
  Register T[NumTemps];
  SmallVector<Step, 32> Storage;
  return emitSteps(fp32StepsForCore(*this, Expm1, Storage), Dst, {Src}, T);
}

// The source comes first here, while emitLog1p, emitExpm1 and emitRsqrtLo take the destination
// first. Both are plain Registers, so swapped arguments compile without complaint.
SarvothMIBuilder &SarvothMIBuilder::emitExp2(Register Src, Register Dst) {
  Register T[NumTemps];
  return emitSteps(Exp2, Dst, {Src}, T);
}

// Without Fast this emits the same steps as emitExp2. The explicit ArrayRef conversions give both
// arms of the conditional one type, as the tables are arrays of different lengths.
SarvothMIBuilder &SarvothMIBuilder::emitExp2Fast(Register Src, Register Dst, bool Fast) {
  Register T[NumTemps];
  return emitSteps(Fast ? ArrayRef<Step>(Exp2Fast) : ArrayRef<Step>(Exp2), Dst, {Src}, T);
}

// Emits 2^(SrcA * SrcB); the two sources are interchangeable in the table's one multiplication.
SarvothMIBuilder &SarvothMIBuilder::emitExp2MulFast(Register SrcA, Register SrcB, Register Dst) {
  Register T[NumTemps];
  return emitSteps(Exp2MulFast, Dst, {SrcA, SrcB}, T);
}

// Both tables leave their result in Dst; Fast chooses the five-row one over the twelve-row one,
// which uses lookups and a polynomial instead.
SarvothMIBuilder &SarvothMIBuilder::emitLog2Fast(Register Src, Register Dst, bool Fast) {
  Register T[NumTemps];
  return emitSteps(Fast ? ArrayRef<Step>(Log2Fast) : ArrayRef<Step>(Log2Slow), Dst, {Src}, T);
}

SarvothMIBuilder &SarvothMIBuilder::emitRecip(Register Src, Register Dst) {
  Register T[NumTemps];
  return emitSteps(Recip, Dst, {Src}, T);
}

// Rsqrt is a Newton step like Recip's: with m the mantissa and r the approximation, t4 = (1 - m *
// r * r) / 2 and the result is r + r * t4, scaled by the negated half exponent. For m = 1 and r =
// 0.9, t4 is 0.095 and the result 0.9855.
SarvothMIBuilder &SarvothMIBuilder::emitRsqrt(Register Src, Register Dst) {
  Register T[NumTemps];
  return emitSteps(Rsqrt, Dst, {Src}, T);
}

SarvothMIBuilder &SarvothMIBuilder::emitRsqrtLo(Register Dst, Register Src) {
  Register T[NumTemps];
  return emitSteps(Rsqrt, Dst, {Src}, T, Sarvoth::subreg_0);
}

//===----------------------------------------------------------------------===//
// 64-bit integer sequences.
//===----------------------------------------------------------------------===//

SarvothMIBuilder &SarvothMIBuilder::emitPack64(Register R, Register Lo, Register Hi, unsigned LoSub, unsigned HiSub) {
  // Virtual registers are defined once while the function is in SSA form, so the pair is built
  // through three of them: an undefined one, one with the low word set, and R with both. LoSub and
  // HiSub choose a word when Lo or Hi is itself a pair.
  Register P1 = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  Register P2 = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  buildDef(TargetOpcode::IMPLICIT_DEF, P1);
  insertSubReg(*this, P2, P1, Lo, Sarvoth::subreg_0, LoSub);
  insertSubReg(*this, R, P2, Hi, Sarvoth::subreg_1, HiSub);
  return *this;
}

// A shift-and-add with a shift of 0, the last operand, which makes it a plain 64-bit addition that
// wraps around.
SarvothMIBuilder &SarvothMIBuilder::emitAdd64(Register Dst, Register SrcA, Register SrcB) {
  return buildDef(Sarvoth::FMA_and_ADD_SHADDX_iBI64_RRRRI, Dst)
      .addLoUse(SrcA)
      .addHiUse(SrcA)
      .addLoUse(SrcB)
      .addHiUse(SrcB)
      .addImm(0)
      .finish(0);
}

SarvothMIBuilder &SarvothMIBuilder::emitSub64(Register Dst, Register SrcA, Register SrcB) {
  Register T[NumTemps];
  // The borrow is found by comparison: a low difference greater than a.lo has wrapped. For 3 - 5,
  // t1 is 0xFFFFFFFE, which exceeds 3, so the high subtraction takes one more off.
  emitSteps(Sub64, Register(), {SrcA, SrcB}, T);
  return emitPack64(Dst, T[1], T[3]);
}

// The product modulo 2^64: the full 64-bit a.lo * b.lo, with the low halves of a.lo * b.hi and
// a.hi * b.lo added to its high word. a.hi * b.hi is left out, since it would start at bit 64.
SarvothMIBuilder &SarvothMIBuilder::emitMul64(Register Dst, Register SrcA, Register SrcB) {
  Register C[4];
  unsigned K = 0;
  for (Register R : {SrcA, SrcB})
    for (unsigned Sub : {Sarvoth::subreg_0, Sarvoth::subreg_1}) {
      // The loops fill C in the order a.lo, a.hi, b.lo, b.hi, which is how Mul64 numbers its
      // inputs 0 to 3.
      C[K] = MRI->createVirtualRegister(&Sarvoth::GPRegsRegClass);
      buildDef(TargetOpcode::COPY, C[K++]);
      MachineInstrBuilder(*MF, MI).addReg(R, 0, Sub);
    }
  Register T[NumTemps];
  emitSteps(Mul64, Register(), C, T);
  // T[P(1)] is the 64-bit product, of which the low word is final; its high word has already gone
  // into T[4].
  return emitPack64(Dst, T[P(1)], T[4], Sarvoth::subreg_0);
}

SarvothMIBuilder &SarvothMIBuilder::emitMulRSub(unsigned Opc, Register Dst, Register SrcA, Register SrcB,
                                                Register SrcC) {
  // Dst = SrcC - SrcA * SrcB, as one instruction where the core has it and otherwise as a
  // multiplication and a subtraction of the same lane width. For 3, 4 and 20 both give 8.
  if (subtarget(*this).hasIsaImplementsInstructionsFmaPipeIntegerAdditions())
    return buildDef(Opc, Dst).addUse(SrcA).addUse(SrcB).addUse(SrcC).finish(0);
  unsigned Mul, Sub;
  switch (Opc) {
  case Sarvoth::FMA_IMRSUB_i32_RRR:
    Mul = Sarvoth::FMA_IMUL_i32_RR, Sub = Sarvoth::FMA_ISUB_i32_RR;
    break;
  case Sarvoth::FMA_IMRSUB_v2i16_RRR:
    Mul = Sarvoth::FMA_IMUL_v2i16_RR, Sub = Sarvoth::FMA_ISUB_v2i16_RR;
    break;
  case Sarvoth::FMA_IMRSUB_v4i8_RRR:
    Mul = Sarvoth::FMA_IMUL_v4i8_RR, Sub = Sarvoth::FMA_ISUB_v4i8_RR;
    break;
  default:
    // In a build without assertions, an opcode not listed above would be lowered as the 64-bit
    // form.
    assert(Opc == Sarvoth::FMA_IMRSUB_i64_RRR && "not a multiply-reverse-subtract");
    Mul = Sarvoth::FMA_IMUL_i64_RR, Sub = Sarvoth::FMA_ISUB_i64_RR;
    break;
  }
  Register Product;
  buildNewDef(Mul, Product).addUse(SrcA).addUse(SrcB).finish(0);
  // The subtraction's operands are reversed with respect to the arguments: SrcC is the value
  // subtracted from.
  return buildDef(Sub, Dst).addUse(SrcC).addUse(Product).finish(0);
}

SarvothMIBuilder &SarvothMIBuilder::emitAbs64(Register Dst, Register Src) {
  Register T[NumTemps];
  emitSteps(Abs64, Register(), {Src}, T);
  return emitPack64(Dst, T[2], T[3]);
}

// Both halves test the same word of Sel, the one SelSub names, under the same Modifier. That keeps
// the two words of the result from coming from different sources.
SarvothMIBuilder &SarvothMIBuilder::emitMux64(Register Dst, Register Sel, Register SrcA, Register SrcB,
                                              uint16_t Modifier, unsigned SelSub) {
  Register Lo, Hi;
  buildNewDef(Sarvoth::FMA_MUX_i32_RRR, Lo).addLoUse(SrcA).addLoUse(SrcB).addSubRegUse(Sel, SelSub).finish(Modifier);
  buildNewDef(Sarvoth::FMA_MUX_i32_RRR, Hi).addHiUse(SrcA).addHiUse(SrcB).addSubRegUse(Sel, SelSub).finish(Modifier);
  return emitPack64(Dst, Lo, Hi);
}

SarvothMIBuilder &SarvothMIBuilder::emitClz64(Register Dst, Register Src) {
  Register T[NumTemps];
  emitSteps(Clz64, Register(), {Src}, T);
  // T[4] is the zero-input mask and serves as the high word. The result is thus the count as a
  // 64-bit number, or -1 for a zero source, which emitU64ToF32 relies on.
  return emitPack64(Dst, T[5], T[4]);
}

SarvothMIBuilder &SarvothMIBuilder::emitU64ToF32(Register Src, Register &Result) {
  Register Zeros = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  emitClz64(Zeros, Src);
  Result = MRI->createVirtualRegister(&Sarvoth::GPRegsRegClass);
  Register T[NumTemps];
  // The sequence shifts the source left by count + 1, dropping the leading one, and forms the
  // exponent as 191 - (count + 1). For 1 the count is 63 and the exponent field 127, which is 1.0.
  // A zero source has count -1, so the shift is 0 and the exponent is chosen as 0, giving 0.0. The
  // bits below the mantissa round to nearest, ties to even.
  return emitSteps(U64ToF32, Result, {Src, Zeros}, T);
}

SarvothMIBuilder &SarvothMIBuilder::emitCompare64(unsigned Opc, Register Dst, Register SrcX, Register SrcY,
                                                  uint16_t M1, uint16_t M2) {
  Register Low;
  // The low words' result is fed into the compare of the high words, which settles the 64-bit
  // condition.
  if (Sarvoth::isOpcodeAvailable(Sarvoth::FMA_ICMPF_i32_RRR, subtarget(*this))) {
    buildNewDef(Opc, Low).addLoUse(SrcX).addLoUse(SrcY).finish2(M1, M2);
    return buildDef(Sarvoth::FMA_ICMPF_i32_RRR, Dst).addHiUse(SrcX).addHiUse(SrcY).addUse(Low).finish(0);
  }
  // Without the compare that finishes on the high words, the halves are
  // compared apart and their results, all of one form (flag or mask), are
  // combined: equality of both halves, inequality of either, or an ordered
  // condition strictly on the high words (with Opc's signedness) or, where
  // they are equal, on the low words unsigned.
  Register High;
  if (M1 == SarvothMod::eq || M1 == SarvothMod::ne) {
    buildNewDef(Opc, Low).addLoUse(SrcX).addLoUse(SrcY).finish2(M1, M2);
    buildNewDef(Opc, High).addHiUse(SrcX).addHiUse(SrcY).finish2(M1, M2);
    return buildDef(M1 == SarvothMod::eq ? Sarvoth::FMA_AND_i32_RR : Sarvoth::FMA_OR_i32_RR, Dst)
        .addUse(High)
        .addUse(Low)
        .finish(0);
  }
  // An ordered test on the high words must be strict, or equal high words would decide the result
  // without the low ones. For high words 1 and 1 and low words 5 and 7, ge on the high words would
  // already hold, though the first value is smaller. A condition other than gt or ge is taken as
  // lt or le here.
  uint16_t Strict = M1 == SarvothMod::gt || M1 == SarvothMod::ge ? SarvothMod::gt : SarvothMod::lt;
  Register HighEqual, LowDecides;
  // Low words carry no sign, so they are compared unsigned even when Opc is signed.
  buildNewDef(Sarvoth::FMA_ICMPI_u32_RR, Low).addLoUse(SrcX).addLoUse(SrcY).finish2(M1, M2);
  buildNewDef(Sarvoth::FMA_ICMPI_i32_RR, HighEqual).addHiUse(SrcX).addHiUse(SrcY).finish2(SarvothMod::eq, M2);
  buildNewDef(Opc, High).addHiUse(SrcX).addHiUse(SrcY).finish2(Strict, M2);
  buildNewDef(Sarvoth::FMA_AND_i32_RR, LowDecides).addUse(HighEqual).addUse(Low).finish(0);
  // High and HighEqual cannot both hold, so the OR joins two exclusive cases.
  return buildDef(Sarvoth::FMA_OR_i32_RR, Dst).addUse(High).addUse(LowDecides).finish(0);
}

SarvothMIBuilder &SarvothMIBuilder::emitCompare64Mask(unsigned Opc, Register Dst, Register SrcX, Register SrcY,
                                                      uint16_t M1, uint16_t M2) {
  Register Mask = MRI->createVirtualRegister(&Sarvoth::GPRegsRegClass);
  emitCompare64(Opc, Mask, SrcX, SrcY, M1, M2);
  // With m1 a true result is all ones, so repeating the word gives a 64-bit -1 or 0. The other
  // form needs a zero high word to be the 64-bit value 1 or 0, which emitDivRem64Core adds to a
  // quotient.
  if (M2 == SarvothMod::m1)
    return emitPack64(Dst, Mask, Mask);
  Register Zero;
  // The high word is made after the low one is inserted.
  Register P1 = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  Register P2 = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  buildDef(TargetOpcode::IMPLICIT_DEF, P1);
  insertSubReg(*this, P2, P1, Mask, Sarvoth::subreg_0);
  buildNewDef(Sarvoth::FMA_MOV_i32_I, Zero).addImm(0).finish(0);
  insertSubReg(*this, Dst, P2, Zero, Sarvoth::subreg_1);
  return *this;
}

SarvothMIBuilder &SarvothMIBuilder::emitAtomicPost64(Register Dst, Register S, uint16_t Operation, bool Flag) {
  // Flag is tested first and overrides the choice by Operation. S is a tuple of words: this form
  // and the aadds and aaddu one read subregisters 0 to 2 and pass 0 in place of the fourth, while
  // the remaining two forms also read subreg_3.
  if (Flag)
    return buildDef(Sarvoth::FMA_and_ADD_ATOM_POST_HL_RIRR, Dst)
        .addHiUse(S)
        .addImm(0)
        .addLoUse(S)
        .addSubRegUse(S, Sarvoth::subreg_2)
        .finish(Operation);
  // The aadd family takes the low words before the high ones; the forms above and at the end take
  // the high words first. The operand order has to match the opcode's.
  if (Operation == SarvothMod::aadds || Operation == SarvothMod::aaddu)
    return buildDef(Sarvoth::FMA_and_ADD_ATOM_POST_LH_RRRI, Dst)
        .addLoUse(S)
        .addSubRegUse(S, Sarvoth::subreg_2)
        .addHiUse(S)
        .addImm(0)
        .finish(Operation);
  if (Operation == SarvothMod::aadd)
    return buildDef(Sarvoth::FMA_and_ADD_ATOM_POST_LH_RRRR, Dst)
        .addLoUse(S)
        .addSubRegUse(S, Sarvoth::subreg_2)
        .addHiUse(S)
        .addSubRegUse(S, Sarvoth::subreg_3)
        .finish(Operation);
  return buildDef(Sarvoth::FMA_and_ADD_ATOM_POST_HL_RRRR, Dst)
      .addHiUse(S)
      .addSubRegUse(S, Sarvoth::subreg_3)
      .addLoUse(S)
      .addSubRegUse(S, Sarvoth::subreg_2)
      .finish(Operation);
}

/// Ends the builder's block with a jump to Target, finished twice (the block
/// operand takes the first word's place), and makes Target a successor.
static void emitJump(SarvothMIBuilder &B, MachineBasicBlock *Target) {
  buildMIBefore(B, Sarvoth::ADD_JUMP_I);
  B.MI->addOperand(*B.MF, MachineOperand::CreateMBB(Target));
  B.finish(0).finish(0);
  // The PHI that emitDivRem64 puts into the join names this block as a predecessor, so the edge
  // must exist.
  B.MBB->addSuccessor(Target);
}

/// The fp32 reciprocal of X into a new register: one instruction with the
/// second table generation, the refined approximation without.
static Register emitReciprocal(SarvothMIBuilder &B, Register X) {
  Register R = B.MRI->createVirtualRegister(&Sarvoth::GPRegsRegClass);
  if (subtarget(B).hasIsaImplementsInstructionsTable2())
    B.buildDef(Sarvoth::ADD_FRCP_f32_R, R).addUse(X).finish(0);
  else
    B.emitRecip(X, R);
  return R;
}

// Unsigned division or remainder that splits the current block: Head tests the operands, Fast or
// Slow computes, and Join merges the results into Dst. The builder is left in Join, which is also
// returned, because the code after the insertion point now lives there.
MachineBasicBlock *SarvothMIBuilder::emitDivRem64(Register SrcA, Register SrcB, Register Dst, bool Remainder) {
  MachineBasicBlock *Head = MBB;
  MF = Head->getParent();
  // Taken before the new blocks exist; inserting before it puts Slow, Fast and Join right after
  // Head, in that order.
  MachineFunction::iterator Next = std::next(Head->getIterator());
  MachineBasicBlock *Slow = MF->CreateMachineBasicBlock(Head->getBasicBlock());
  MachineBasicBlock *Fast = MF->CreateMachineBasicBlock(Head->getBasicBlock());
  MachineBasicBlock *Join = MF->CreateMachineBasicBlock(Head->getBasicBlock());
  for (MachineBasicBlock *New : {Slow, Fast, Join})
    MF->insert(Next, New);
  // Everything from the insertion point on moves to the join.
  MachineBasicBlock::iterator From = InsertPt ? MachineBasicBlock::iterator(InsertPt) : Head->end();
  Join->splice(Join->end(), Head, From, Head->end());
  // Must come before Head gets its edges to Fast and Slow, since it moves Head's successors to
  // Join and makes their PHIs name Join instead of Head.
  Join->transferSuccessorsAndUpdatePHIs(Head);
  // The old insertion point has moved to Join. With none set, the following instructions go to the
  // end of the current block.
  InsertPt = nullptr;

  Register T1, T2, T3;
  // T3 is nonzero, which selects Slow, when either high word has a bit set or the low dividend is
  // at least 0x5654FC, which is 5657852.
  buildNewDef(Sarvoth::FMA_OR_i32_RR, T1).addHiUse(SrcA).addHiUse(SrcB).finish(0);
  buildNewDef(Sarvoth::ADD_ICMP_u32_RI, T2).addLoUse(SrcA).addImm(0x5654FC).finish(SarvothMod::ge);
  buildNewDef(Sarvoth::FMA_OR_i32_RR, T3).addUse(T1).addUse(T2).finish(0);
  buildMIBefore(*this, Sarvoth::ADD_BRANCHC_i32_RI).addUse(T3);
  MI->addOperand(*MF, MachineOperand::CreateMBB(Slow));
  finish(0).finish(SarvothMod::any);
  // Slow follows Head in the layout, so reaching Fast takes a jump of its own.
  buildMIBefore(*this, Sarvoth::ADD_JUMP_I);
  MI->addOperand(*MF, MachineOperand::CreateMBB(Fast));
  finish(0).finish(0);
  Head->addSuccessor(Fast);
  Head->addSuccessor(Slow);

  // The fast path: both high words 0, the dividend below 5657852.
  MBB = Fast;
  Register T[NumTemps];
  // T is filled by hand at the numbers the tables use: DivFast reads the converted dividend as t4.
  buildNewDef(Sarvoth::ADD_U32_TO_F32_R, T[4]).addLoUse(SrcA).finish(0);
  buildNewDef(Sarvoth::ADD_U32_TO_F32_R, T[5]).addLoUse(SrcB).finish(0);
  Register Recip = emitReciprocal(*this, T[5]);
  // The truncation is why the reciprocal is raised by one bit: a reciprocal rounded down could
  // make 6 / 3 come out just under 2 and be cut to 1.
  emitSteps(DivFast, Register(), {SrcA, SrcB, Recip}, T);
  Register Low = T[8];
  if (Remainder) {
    emitSteps(RemFast, Register(), {SrcA, SrcB}, T);
    Low = T[10];
  }
  // The high word goes in first.
  Register Zero, FastResult = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  Register P2 = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  Register P3 = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  buildNewDef(Sarvoth::FMA_MOV_i32_I, Zero).addImm(0).finish(0);
  buildDef(TargetOpcode::IMPLICIT_DEF, P2);
  insertSubReg(*this, P3, P2, Zero, Sarvoth::subreg_1);
  insertSubReg(*this, FastResult, P3, Low, Sarvoth::subreg_0);
  emitJump(*this, Join);

  MBB = Slow;
  Register SlowResult = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  // Emits straight-line code without creating blocks, so Slow is still the current block for the
  // jump and the right predecessor for the PHI.
  emitDivRem64Core(SrcA, SrcB, SlowResult, Remainder);
  emitJump(*this, Join);

  MBB = Join;
  // PHIs must precede the other instructions of a block, so Dst is defined ahead of the code moved
  // from Head.
  InsertPt = Join->empty() ? nullptr : &Join->front();
  buildPHI(Dst, SlowResult, Slow, FastResult, Fast);
  return Join;
}

// Builds the quotient in four rounds, each estimating remainder / b in fp32 and adding the
// truncated estimate. For 100 / 7 the first two estimates clamp to 0, the third is 14.28 - 6, cut
// to 8, and the fourth, for the remainder 44, is 6.28 - 0.5, cut to 5. That leaves quotient 13 and
// remainder 9; as 9 >= 7, the final correction gives 14 and 2.
SarvothMIBuilder &SarvothMIBuilder::emitDivRem64Core(Register SrcA, Register SrcB, Register Dst, bool Remainder) {
  static constexpr int64_t K[4] = {0xD4C00000, 0xCAC00000, 0xC0C00000, 0xBF000000};
  bool Imuld = subtarget(*this).hasIsaImplementsInstructionImuld();
  Register F;
  emitU64ToF32(SrcB, F);
  Register R = emitReciprocal(*this, F);

  Register Rem = SrcA, Quotient;
  for (unsigned I = 0; I < 4; ++I) {
    Register G, E;
    emitU64ToF32(Rem, G);
    // K is negative and pulls the estimate down, since too large a quotient part would make the
    // unsigned remainder wrap around. clamp_0_inf turns an estimate below zero into a part of 0.
    buildNewDef(Sarvoth::FMA_FMA_f32_RRR, E).addUse(G).addUse(R).addImm(K[I]).finish(SarvothMod::clamp_0_inf);
    Register W = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
    // The early parts may exceed 32 bits, so QuotientPartWide scales the estimate down by a power
    // of two, converts it and shifts the integer back up. The later parts are converted directly
    // into a low word under a zero high word.
    if (I < 2) {
      Register T[NumTemps];
      emitSteps(QuotientPartWide, W, {E}, T);
    } else {
      Register T6, T7;
      Register P5 = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
      Register P6 = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
      buildNewDef(Sarvoth::FMA_F32_TO_U32_R, T6).addUse(E).finish(SarvothMod::round_zero);
      buildDef(TargetOpcode::IMPLICIT_DEF, P5);
      insertSubReg(*this, P6, P5, T6, Sarvoth::subreg_0);
      buildNewDef(Sarvoth::FMA_MOV_i32_I, T7).addImm(0).finish(0);
      insertSubReg(*this, W, P6, T7, Sarvoth::subreg_1);
    }
    if (I == 0) {
      Quotient = W;
    } else {
      Register O = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
      emitAdd64(O, Quotient, W);
      Quotient = O;
    }
    Register Product = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
    if (Imuld)
      emitMul64(Product, Quotient, SrcB);
    else
      buildDef(Sarvoth::FMA_IMUL_i64_RR, Product).addUse(Quotient).addUse(SrcB).finish(0);
    Register Next = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
    // The remainder is recomputed from the original SrcA and the whole quotient so far, so errors
    // of earlier rounds do not add up.
    emitSub64(Next, SrcA, Product);
    Rem = Next;
  }

  Register C = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  // C is 1 if one more b fits into the remainder and 0 otherwise, as a full 64-bit value.
  emitCompare64Mask(Sarvoth::FMA_ICMPI_u32_RR, C, Rem, SrcB, SarvothMod::ge, 0);
  if (!Remainder)
    return buildDef(Sarvoth::FMA_and_ADD_SHADDX_iBI64_RRRRI, Dst)
        .addLoUse(Quotient)
        .addHiUse(Quotient)
        .addLoUse(C)
        .addHiUse(C)
        .addImm(0)
        .finish(0);
  Register P7 = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  Register P8 = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  Register P9 = MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  Register T8, T9;
  buildDef(TargetOpcode::IMPLICIT_DEF, P7);
  // The amount still to subtract is b or 0. Both words are selected by the low word of C, since
  // its high word is 0 in either case.
  buildNewDef(Sarvoth::ADD_MUX_i32_IRR, T8).addImm(0).addLoUse(SrcB).addLoUse(C).finish(0);
  insertSubReg(*this, P8, P7, T8, Sarvoth::subreg_0);
  buildNewDef(Sarvoth::ADD_MUX_i32_IRR, T9).addImm(0).addHiUse(SrcB).addLoUse(C).finish(0);
  insertSubReg(*this, P9, P8, T9, Sarvoth::subreg_1);
  return emitSub64(Dst, Rem, P9);
}

// Bit 11 of Word leaves the decision to the format in bits 12 to 14. Without it, bits 2 and 3
// together also defer to the format, bit 2 alone defers to Flag, and a clear bit 2 refuses. 0x5800
// has bit 11 set and format 5, so it is allowed.
bool llvm::texDescriptorAllowsImmConversion(uint32_t Word, bool Flag) {
  unsigned Format = (Word >> 12) & 7;
  auto formatAllows = [&] {
    // Formats 3 and 7 need both bit 20 and bit 22, as in 0x503800, which has format 3. Format 5 is
    // allowed outright and the remaining formats are refused.
    if (Format == 3 || Format == 7)
      return (Word >> 20 & 1) && (Word >> 22 & 1);
    if (Format == 4 || Format == 5)
      return Format == 5;
    return false;
  };
  if (Word >> 11 & 1)
    return formatAllows();
  bool Bit2 = Word >> 2 & 1, Bit3 = Word >> 3 & 1;
  if (Bit2 && Bit3)
    return formatAllows();
  if (Bit2)
    return Flag;
  return false;
}

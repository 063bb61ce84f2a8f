//===- SarvothExpandDivisions.cpp - Division, roots, length and norm ------===//
//
// Floating-point division, reciprocal, square root and inverse square root
// in fp32, fp64 and half precision, and the length of a vector of two to
// four components and the vector scaled to unit length. Everything starts
// from the ADD unit's approximate reciprocal or inverse square root of a
// mantissa, refined by fused multiply-adds that rescale by the exponent; the
// fp64 forms refine an fp32 approximation of the fp64 mantissa. The
// correctly rounded divisions test the low bits of the first quotient and
// correct it with a round-to-odd sum only when needed, in a block of its
// own. The vector forms scale the components with the vector assistant
// instructions, whose pairs hold a scaled value low and a scale exponent
// high.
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

// Describes the expansions as data. A row names the temporary it writes, an opcode, its sources
// and its modifiers, and rows are emitted in order, so a row may read only temporaries that
// earlier rows wrote. The Expansions table ties a pseudo instruction to a function that emits one
// table or two, picks between tables by subtarget feature, or builds the branching form of the
// rounded divisions. Tables emitted together share one set of temporaries, so a tail depends on
// the numbers its head used.
constexpr Source X = in(0), Y = in(1);
// As a row's destination, 0 stands for the pseudo's result, so temporaries count from 1. Heads and
// refinements have no such row because another table follows them.
constexpr uint8_t D = 0;
// Pairs are numbered apart from single temporaries but index the same T array, so FirstPairTemp
// plus 22, the highest pair number used here, must stay below NumTemps.
constexpr uint8_t P(uint8_t I) { return FirstPairTemp + I; }
constexpr Source p(uint8_t I) { return t(P(I)); }
/// S with the source modifier Code.
constexpr Source m(Source S, uint16_t Code) { return S.Modifier = Code, S; }
/// Component 2 or 3 of a register tuple.
constexpr Source c2(Source S) { return S.SubReg = Sarvoth::subreg_2, S; }
constexpr Source c3(Source S) { return S.SubReg = Sarvoth::subreg_3, S; }
// Bit patterns of 1.0, with biased exponent 127 or 1023 over an empty mantissa. imm() takes raw
// bits, while fp(1.0f) in other rows takes the number.
constexpr int64_t One32 = 0x3F800000, One64 = 0x3FF0000000000000;
/// The vector assistants' first scale, and the sign bit that makes a
/// rescaling add a plain product.
constexpr int64_t FirstScale = 0x800000, SignBit = 0x80000000;

//===- Division. ----------------------------------------------------------===//

// The correctly rounded quotient: t7 = the first quotient of the mantissas,
// t9 its remainder, t11 the correction; block 1 refines t11 to odd when its
// low bits do not decide the rounding.
constexpr Step DivRoundHead[] = {
    {1, Sarvoth::ADD_FRCP_APPROX_f32_R, {Y}},
    {2, Sarvoth::FMA_FREXPM_f32_R, {Y}},
    {3, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(2), neg(t(1)), imm(One32), imm(0)}, {M::n}},
    {4, Sarvoth::FMA_FREXPE_f32_R, {Y}},
    {5, Sarvoth::FMA_FMA_f32_RRR, {t(3), t(1), t(1)}},
    {6, Sarvoth::FMA_FREXPM_f32_R, {X}},
    {7, Sarvoth::FMA_FMUL_SLICE_f32_RR, {t(6), t(5)}},
    {8, Sarvoth::FMA_FREXPE_f32_R, {X}},
    {9, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(2), neg(t(7)), t(6), imm(0)}, {M::n}},
    {10, Sarvoth::FMA_ISUB_i32_RR, {t(8), t(4)}},
    {11, Sarvoth::FMA_FMUL_SLICE_f32_RR, {t(9), t(5)}},
};
// t12 = t9 - m(y)*t11 is what the first correction leaves over, and t13 turns it into a quotient.
// Rounding to odd sets the last bit of an inexact sum, so the tail's add can still tell a tie from
// a value just beside it. Ordinary rounding here could land on the tie and send the final result
// the wrong way.
constexpr Step DivRoundOdd[] = {
    {12, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(2), neg(t(11)), t(9), imm(0)}, {M::n}},
    {13, Sarvoth::FMA_FMUL_SLICE_f32_RR, {t(12), t(5)}},
    {14, Sarvoth::ADD_FADD_f32_RR, {t(11), t(13)}, {M::round_odd}},
};
// Input 2 is the merged correction.
constexpr Step DivRoundTail[] = {
    {D, Sarvoth::ADD_FADD_RSCALE_f32_RRR, {t(7), in(2), t(10)}, {M::n}},
};

// One refinement and no remainder, so the quotient gets no correction. For a mantissa of 1.5 and
// an approximation of 0.66, t3 = 1 - 0.99 = 0.01 and t5 = 0.66 + 0.0066 = 0.6666, against 2/3. x
// enters whole, so only y's exponent, negated by row 4, scales the product.
constexpr Step DivF32[] = {
    {1, Sarvoth::ADD_FRCP_APPROX_f32_R, {Y}},
    {2, Sarvoth::FMA_FREXPM_f32_R, {Y}},
    {3, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(2), neg(t(1)), fp(1.0f), imm(0)}, {M::n}},
    {4, Sarvoth::FMA_FREXPE_f32_R, {Y}, {M::neg}},
    {5, Sarvoth::FMA_FMA_f32_RRR, {t(3), t(1), t(1)}},
    {D, Sarvoth::FMA_FMUL_RSCALE_f32_RRR, {X, t(5), t(4)}},
};

// The fp64 quotient as the fp32 one, from the fp32 reciprocal p10 of y's
// mantissa p1.
constexpr Step DivF64Head[] = {
    {P(1), Sarvoth::FMA_FREXPM_f64_R, {Y}},
    {2, Sarvoth::FMA_F64_TO_F32_RR, {lo(p(1)), hi(p(1))}},
    {3, Sarvoth::ADD_FRCP_APPROX_f32_R, {t(2)}},
    {4, Sarvoth::FMA_FREXPM_f32_R, {t(2)}},
    {5, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(4), neg(t(3)), imm(One32), imm(0)}, {M::n}},
    {6, Sarvoth::FMA_FREXPE_f32_R, {t(2)}, {M::neg}},
    {7, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(5), t(3), t(3), t(6)}},
    {P(10), CallWiden, {t(7)}},
    {P(11), Sarvoth::FMA_FMA_RSCALE_f64_RRII, {p(1), neg(p(10)), imm(One64), imm(0)}, {M::n}},
    {P(12), Sarvoth::FMA_FREXPE_f64_R, {Y}},
    {P(13), Sarvoth::FMA_FMA_f64_RRR, {p(11), p(10), p(10)}},
    {P(14), Sarvoth::FMA_FREXPM_f64_R, {X}},
    {P(15), Sarvoth::FMA_FMUL_SLICE_f64_RR, {p(14), p(13)}},
    {P(16), Sarvoth::FMA_FREXPE_f64_R, {X}},
    {P(17), Sarvoth::FMA_FMA_RSCALE_f64_RRRI, {p(1), neg(p(15)), p(14), imm(0)}, {M::n}},
    {P(18), Sarvoth::FMA_ISUB_i64_RR, {p(16), p(12)}},
    {P(19), Sarvoth::FMA_FMUL_SLICE_f64_RR, {p(17), p(13)}},
};
// DivRoundOdd on pairs: p20 is what p19 leaves of the remainder p17, and p22 replaces p19 as the
// tail's input 2.
constexpr Step DivF64RoundOdd[] = {
    {P(20), Sarvoth::FMA_FMA_RSCALE_f64_RRRI, {p(1), neg(p(19)), p(17), imm(0)}, {M::n}},
    {P(21), Sarvoth::FMA_FMUL_SLICE_f64_RR, {p(20), p(13)}},
    {P(22), Sarvoth::ADD_FADD_f64_RR, {p(19), p(21)}, {M::round_odd}},
};
// p18, the exponent of x less that of y, is applied only here. Earlier values are built from
// mantissas, so they stay in range however far apart x and y are.
constexpr Step DivF64Tail[] = {
    {D, Sarvoth::ADD_FADD_RSCALE_f64_RRR, {p(15), in(2), p(18)}, {M::n}},
};

// Half division: one fp32 quotient by the low half of y, in both halves.
constexpr Step DivV2F16[] = {
    {1, Sarvoth::ADD_FRCP_APPROX_f32_R, {m(Y, M::h0)}},
    {2, Sarvoth::FMA_FREXPM_f32_R, {m(Y, M::h0)}},
    {3, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(2), neg(t(1)), imm(One32), imm(0)}, {M::n}},
    {4, Sarvoth::FMA_FREXPE_f32_R, {m(Y, M::h0)}, {M::neg}},
    {5, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(3), t(1), t(1), t(4)}},
    {6, Sarvoth::FMA_FMUL_CSLICE_RR, {X, t(5)}},
    {D, Sarvoth::FMA_V2F32_TO_V2F16_RR, {t(6), t(6)}},
};

// The approximation goes in unrefined, so its error passes straight into the quotient. t1 covers
// only y's mantissa, and t2 supplies the negated exponent.
constexpr Step HalfDivide[] = {
    {1, Sarvoth::ADD_FRCP_APPROX_f32_R, {Y}},
    {2, Sarvoth::FMA_FREXPE_f32_R, {Y}, {M::neg}},
    {D, Sarvoth::FMA_FMUL_RSCALE_f32_RRR, {X, t(1), t(2)}},
};

//===- Reciprocals. -------------------------------------------------------===//

constexpr Step RecipTable2[] = {{D, Sarvoth::ADD_FRCP_f32_R, {X}}};
// CallRecip stands for a shared reciprocal sequence rather than one machine opcode. The fast
// pseudo also falls back to this table when Table2 is absent.
constexpr Step RecipF32[] = {{D, CallRecip, {X}}};

// A Newton step squares the relative error: about 2^-23 from fp32 becomes about 2^-46 in p12,
// still short of fp64's 53 bits, so p13 and the last row repeat it. DivF64Head stops after one
// step because its remainder makes up the rest. Rows 4 and 6 split t2 again, as the fp32
// approximation is for t2's own mantissa.
constexpr Step RecipF64[] = {
    {P(1), Sarvoth::FMA_FREXPM_f64_R, {X}},
    {2, Sarvoth::FMA_F64_TO_F32_RR, {lo(p(1)), hi(p(1))}},
    {3, Sarvoth::ADD_FRCP_APPROX_f32_R, {t(2)}},
    {4, Sarvoth::FMA_FREXPM_f32_R, {t(2)}},
    {5, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(4), neg(t(3)), imm(One32), imm(0)}, {M::n}},
    {6, Sarvoth::FMA_FREXPE_f32_R, {t(2)}, {M::neg}},
    {7, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(5), t(3), t(3), t(6)}, {M::n}},
    {P(10), CallWiden, {t(7)}},
    {P(11), Sarvoth::FMA_FMA_RSCALE_f64_RRII, {p(1), neg(p(10)), imm(One64), imm(0)}, {M::n}},
    {P(12), Sarvoth::FMA_FMA_f64_RRR, {p(11), p(10), p(10)}},
    {P(13), Sarvoth::FMA_FMA_RSCALE_f64_RRII, {p(1), neg(p(12)), imm(One64), imm(0)}, {M::n}},
    {P(14), Sarvoth::FMA_FREXPE_f64_R, {X}, {M::neg}},
    {D, Sarvoth::FMA_FMA_RSCALE_f64_RRRR, {p(13), p(12), p(12), p(14)}},
};

// There is no product to form, so LDEXP applies the negated exponent. x = 8, taken as 1*2^3, gives
// about 1*2^-3 = 0.125.
constexpr Step HalfRecip[] = {
    {1, Sarvoth::ADD_FRCP_APPROX_f32_R, {X}},
    {2, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::neg}},
    {D, Sarvoth::FMA_LDEXP_f32_RR, {t(1), t(2)}},
};

//===- Square roots and their inverses. -----------------------------------===//

constexpr Step RsqrtTable2[] = {{D, Sarvoth::ADD_FRSQ_f32_R, {X}}};
constexpr Step RsqrtF32[] = {{D, CallRsqrt, {X}}};

// Each refinement is r + r*(1 - m*r*r)/2, halved by the rescale of -1 in the residual row. With m
// = 1 and r = 0.9, the residual is 0.095 and the next r is 0.9855. One step runs in fp32 and two
// in fp64. Mantissa and exponent must both carry M::sqrt: the exponent then comes already halved
// and p18 can scale the result directly.
constexpr Step RsqrtF64[] = {
    {P(1), Sarvoth::FMA_FREXPM_f64_R, {X}, {M::sqrt}},
    {2, Sarvoth::FMA_F64_TO_F32_RR, {lo(p(1)), hi(p(1))}},
    {3, Sarvoth::ADD_FRSQ_APPROX_f32_R, {t(2)}},
    {4, Sarvoth::FMA_FREXPM_f32_R, {t(2)}, {M::sqrt}},
    {5, Sarvoth::FMA_FMUL_f32_RR, {t(3), t(3)}},
    {6, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(4), neg(t(5)), fp(1.0f), imm(-1)}, {M::n}},
    {7, Sarvoth::FMA_FREXPE_f32_R, {t(2)}, {M::sqrt, M::neg}},
    {8, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(6), t(3), t(3), t(7)}, {M::n}},
    {P(11), CallWiden, {t(8)}},
    {P(12), Sarvoth::FMA_FMUL_f64_RR, {p(11), p(11)}},
    {P(13), Sarvoth::FMA_MOV_i64_I, {imm(-1)}},
    {P(14), Sarvoth::FMA_FMA_RSCALE_f64_RRII, {p(1), neg(p(12)), imm(One64), p(13)}, {M::n}},
    {P(15), Sarvoth::FMA_FMA_RSCALE_f64_RRRI, {p(14), p(11), p(11), imm(0)}, {M::n}},
    {P(16), Sarvoth::FMA_FMUL_f64_RR, {p(15), p(15)}},
    {P(17), Sarvoth::FMA_FMA_RSCALE_f64_RRII, {p(1), neg(p(16)), imm(One64), p(13)}, {M::n}},
    {P(18), Sarvoth::FMA_FREXPE_f64_R, {X}, {M::sqrt, M::neg}},
    {D, Sarvoth::FMA_FMA_RSCALE_f64_RRRI, {p(17), p(15), p(15), p(18)}, {M::n}},
};

// Unrefined like HalfRecip, but t2 is minus half the exponent: x = 16 as 1*2^4 gives about 2^-2.
constexpr Step HalfRsqrt[] = {
    {1, Sarvoth::ADD_FRSQ_APPROX_f32_R, {X}},
    {2, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::sqrt, M::neg}},
    {D, Sarvoth::FMA_LDEXP_f32_RR, {t(1), t(2)}},
};

// The root is m times its inverse root, scaled by half the exponent: x = 16 with m = 1 gives
// 1*1*2^2 = 4. Keep M::left, which every product here that makes a root from an inverse root
// carries.
constexpr Step SqrtFast[] = {
    {1, Sarvoth::FMA_FREXPM_f32_R, {X}, {M::sqrt}},
    {2, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::sqrt}},
    {3, Sarvoth::ADD_FRSQ_f32_R, {t(1)}},
    {D, Sarvoth::FMA_FMUL_RSCALE_f32_RRR, {t(1), t(3), t(2)}, {M::left}},
};

// t3 = the root of the mantissa from its inverse, t4 its residual.
constexpr Step SqrtHead[] = {
    {1, Sarvoth::ADD_FRSQ_APPROX_f32_R, {X}},
    {2, Sarvoth::FMA_FREXPM_f32_R, {X}, {M::sqrt}},
    {3, Sarvoth::FMA_FMUL_RSCALE_f32_RRI, {t(2), t(1), imm(0)}, {M::left}},
    {4, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(3), t(3), neg(t(2)), imm(-1)}},
    {5, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::sqrt}},
};
// One Newton step on the root, t3 - r*(t3*t3 - m)/2, whose residual the head has already halved in
// t4. With m = 2, r = 0.7 and t3 = 1.4, t4 = -0.02 and the result is 1.4 + 0.014 = 1.414. abs(t1)
// keeps a sign on the inverse root from reversing the correction.
constexpr Step SqrtF32Tail[] = {
    {D, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {abs(t(1)), neg(t(4)), t(3), t(5)}, {M::n}},
};
// Rounded to nearest even: the truncated root t6 or its successor t7,
// whichever squares closer to x.
constexpr Step SqrtRneTail[] = {
    {6, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {abs(t(1)), neg(t(4)), t(3), t(5)}, {M::round_zero, M::n}},
    {7, Sarvoth::FMA_FADD_f32_RI, {t(6), imm(1)}, {M::round_up}},
    {8, Sarvoth::FMA_FMA_f32_RRR, {t(7), t(6), neg(X)}},
    {D, Sarvoth::FMA_CSEL_u32_RIRR, {t(8), imm(SignBit), t(7), t(6)}, {M::ge}},
};

constexpr Step SqrtF16[] = {
    {1, Sarvoth::ADD_FRSQ_f16_R, {X}},
    {D, Sarvoth::FMA_FMUL_RSCALE_v2f16_RRI, {X, t(1), imm(0)}, {M::left}},
};

// t12 is an fp32 root, p17 refines it in fp64, and p20 applies the last correction and the
// exponent, rounded toward zero. p21 is the next value up, because adding the smallest subnormal
// with M::round_up moves one step. p22 = p20*p21 - x is negative when x's root lies nearer p21.
// With values 0.25 apart, x = 3 gives 1.5*1.75 = 2.625, below 3, so 1.75 wins; x = 2.5 keeps 1.5.
constexpr Step SqrtF64[] = {
    {P(1), Sarvoth::FMA_FREXPM_f64_R, {X}, {M::sqrt}},
    {2, Sarvoth::FMA_F64_TO_F32_RR, {lo(p(1)), hi(p(1))}},
    {3, Sarvoth::ADD_FRSQ_APPROX_f32_R, {t(2)}},
    {4, Sarvoth::FMA_FREXPM_f32_R, {t(2)}, {M::sqrt}},
    {5, Sarvoth::FMA_FMUL_f32_RR, {t(3), t(3)}},
    {6, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(4), neg(t(5)), imm(One32), imm(-1)}, {M::n}},
    {7, Sarvoth::FMA_FREXPE_f32_R, {t(2)}, {M::sqrt, M::neg}},
    {8, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(6), t(3), t(3), t(7)}, {M::n}},
    {P(11), CallWiden, {t(8)}},
    {12, Sarvoth::FMA_FMUL_RSCALE_f32_RRI, {t(2), t(8), imm(0)}, {M::left}},
    {P(15), CallWiden, {t(12)}},
    {P(16), Sarvoth::FMA_FMA_RSCALE_f64_RRRI, {p(15), neg(p(15)), p(1), imm(-1)}, {M::n}},
    {P(17), Sarvoth::FMA_FMA_RSCALE_f64_RRRI, {abs(p(11)), p(16), p(15), imm(0)}, {M::n}},
    {P(18), Sarvoth::FMA_FMA_RSCALE_f64_RRRI, {p(17), p(17), neg(p(1)), imm(-1)}, {M::n}},
    {P(19), Sarvoth::FMA_FREXPE_f64_R, {X}, {M::sqrt}},
    {P(20), Sarvoth::FMA_FMA_RSCALE_f64_RRRR, {abs(p(11)), neg(p(18)), p(17), p(19)}, {M::n, M::round_zero}},
    {P(21), Sarvoth::FMA_FADD_f64_RI, {p(20), imm(1)}, {M::round_up}},
    {P(22), Sarvoth::FMA_FMA_f64_RRR, {p(20), p(21), neg(X)}},
    {D, Sarvoth::FMA_MUX_i64_RRR, {p(21), p(20), p(22)}, {M::neg}},
};

// x enters whole here, not as its mantissa as in SqrtFast, so the exponent must be negated: x = 16
// gives 16*1*2^-2 = 4.
constexpr Step HalfSqrt[] = {
    {1, Sarvoth::ADD_FRSQ_APPROX_f32_R, {X}},
    {2, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::sqrt, M::neg}},
    {D, Sarvoth::FMA_FMUL_RSCALE_f32_RRR, {X, t(1), t(2)}, {M::left}},
};

//===- Length and unit vectors of fp32 components. -------------------------===//

// The last pair p2/p3/p6 holds the scaled sum of squares low and its scale
// high: the length is its root scaled back.
constexpr Step Length2F[] = {
    {P(1), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRII, {lo(X), hi(X), imm(FirstScale), imm(0)}},
    {P(2), Sarvoth::FMA_and_ADD_VN_ASST_SCAL_f32_RRRI, {hi(X), lo(X), lo(p(1)), imm(0)}},
    {3, CallRsqrtLo, {p(2)}},
    {4, Sarvoth::FMA_ISUB_i32_IR, {imm(0), hi(p(2))}},
    {D, Sarvoth::FMA_FMA_RSCALE_f32_RRIR, {lo(p(2)), t(3), imm(SignBit), t(4)}, {M::n}},
};

// Every assistant row sees all three components in rotated order, so the rows work from the same
// values, while the running sum passes through the low words. With components 2, 3, 6 and a scale
// of -2, the sum is 49/16, its product with the inverse root is 7/4, and t5 = 2 restores 7. The
// addend SignBit is -0.0, which leaves even a zero product unchanged.
constexpr Step Length3F[] = {
    {P(1), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRIR, {lo(X), hi(X), imm(FirstScale), c2(X)}},
    {P(2), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRRR, {hi(X), c2(X), lo(p(1)), lo(X)}},
    {P(3), Sarvoth::FMA_and_ADD_VN_ASST_SCAL_f32_RRRR, {c2(X), lo(X), lo(p(2)), hi(X)}},
    {4, CallRsqrtLo, {p(3)}},
    {5, Sarvoth::FMA_ISUB_i32_IR, {imm(0), hi(p(3))}},
    {D, Sarvoth::FMA_FMA_RSCALE_f32_RRIR, {lo(p(3)), t(4), imm(SignBit), t(5)}, {M::n}},
};

// Four components: t2 = the largest magnitude of the first three, with two
// maxima or one three-way maximum.
constexpr Step Largest3Pairwise[] = {
    {1, Sarvoth::FMA_FMAX_f32_RR, {abs(lo(X)), abs(hi(X))}},
    {2, Sarvoth::FMA_FMAX_f32_RR, {t(1), abs(c2(X))}},
};
// Leaves its result in t2 like the pairwise form, so the rows that follow need not know which was
// emitted.
constexpr Step Largest3Once[] = {
    {2, Sarvoth::FMA_FMAX3_f32_RRR, {abs(lo(X)), abs(hi(X)), abs(c2(X))}},
};
// Needs t2 from a Largest3 table emitted earlier into the same temporaries. An assistant row takes
// three values besides the running sum, too few for four components, so t2 stands for the first
// three and the fourth sits beside it.
constexpr Step Length4F[] = {
    {P(3), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRIR, {lo(X), c3(X), imm(FirstScale), t(2)}},
    {P(4), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRRR, {hi(X), c3(X), lo(p(3)), t(2)}},
    {P(5), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRRR, {c2(X), c3(X), lo(p(4)), t(2)}},
    {P(6), Sarvoth::FMA_and_ADD_VN_ASST_SCAL_f32_RRRR, {c3(X), t(2), lo(p(5)), t(2)}},
    {7, CallRsqrtLo, {p(6)}},
    {8, Sarvoth::FMA_ISUB_i32_IR, {imm(0), hi(p(6))}},
    {D, Sarvoth::FMA_FMA_RSCALE_f32_RRIR, {lo(p(6)), t(7), imm(SignBit), t(8)}, {M::n}},
};

// The unit vector: each scaled component (high words) times the inverse
// root of the scaled sum.
constexpr Step Norm2F[] = {
    {P(1), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRII, {lo(X), hi(X), imm(FirstScale), imm(0)}},
    {P(2), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRRI, {hi(X), lo(X), lo(p(1)), imm(0)}},
    {3, CallRsqrtLo, {p(2)}},
    {4, Sarvoth::FMA_FMUL_f32_RR, {hi(p(1)), t(3)}},
    {5, Sarvoth::FMA_FMUL_f32_RR, {hi(p(2)), t(3)}},
    {D, CallPack, {t(4), t(5)}},
};

// The last assistant is the plain form, not SCAL, because its high word must hold the scaled third
// component. The scale is never undone, as it cancels: 2, 3, 6 scaled by 1/4 gives 0.5/1.75, the
// same as 2/7.
constexpr Step Norm3F[] = {
    {P(1), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRIR, {lo(X), hi(X), imm(FirstScale), c2(X)}},
    {P(2), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRRR, {hi(X), c2(X), lo(p(1)), lo(X)}},
    {P(3), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRRR, {c2(X), lo(X), lo(p(2)), hi(X)}},
    {4, CallRsqrtLo, {p(3)}},
    {5, Sarvoth::FMA_FMUL_f32_RR, {hi(p(1)), t(4)}},
    {6, Sarvoth::FMA_FMUL_f32_RR, {hi(p(2)), t(4)}},
    {7, Sarvoth::FMA_FMUL_f32_RR, {hi(p(3)), t(4)}},
    {D, CallPack, {t(5), t(6), t(7)}},
};

// Starts from t2 as Length4F does, but its last assistant leaves the scaled fourth component in
// hi(p6). CallPack takes the products in component order.
constexpr Step Norm4F[] = {
    {P(3), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRIR, {lo(X), c3(X), imm(FirstScale), t(2)}},
    {P(4), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRRR, {hi(X), c3(X), lo(p(3)), t(2)}},
    {P(5), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRRR, {c2(X), c3(X), lo(p(4)), t(2)}},
    {P(6), Sarvoth::FMA_and_ADD_VN_ASST_v2f32_RRRR, {c3(X), t(2), lo(p(5)), t(2)}},
    {7, CallRsqrtLo, {p(6)}},
    {8, Sarvoth::FMA_FMUL_f32_RR, {hi(p(3)), t(7)}},
    {9, Sarvoth::FMA_FMUL_f32_RR, {hi(p(4)), t(7)}},
    {10, Sarvoth::FMA_FMUL_f32_RR, {hi(p(5)), t(7)}},
    {11, Sarvoth::FMA_FMUL_f32_RR, {hi(p(6)), t(7)}},
    {D, CallPack, {t(8), t(9), t(10), t(11)}},
};

//===- Length and unit vectors of fp16 components. -------------------------===//

constexpr Step Length2H[] = {
    {P(1), Sarvoth::FMA_and_ADD_VN_ASST_SCAL_f16_RIIR, {X, imm(0), imm(1), X}},
    {2, Sarvoth::FMA_FADD_v2f16_RR, {m(lo(p(1)), M::h00), m(lo(p(1)), M::h11)}},
    {3, Sarvoth::FMA_S16_TO_S32_R, {m(hi(p(1)), M::h0)}},
    {4, Sarvoth::FMA_ISUB_s32_IR, {imm(0), t(3)}},
    {5, Sarvoth::ADD_FRSQ_f16_R, {t(2)}},
    {D, Sarvoth::FMA_FMA_RSCALE_v2f16_RRIR, {t(2), t(5), imm(SignBit), t(4)}},
};

// With the three- and four-component assistants.
constexpr Step Length3HAsst3[] = {
    {P(1), Sarvoth::FMA_and_ADD_VN_ASST_v4f16_RRI, {lo(X), m(hi(X), M::l3), imm(1)}},
    {2, Sarvoth::FMA_MKVEC_v2i16_RI, {hi(X), imm(0)}},
    {P(3), Sarvoth::FMA_and_ADD_VN_ASST_V4_RRR, {t(2), lo(X), lo(p(1))}},
    {4, Sarvoth::ADD_FRSQ_f16_R, {m(hi(p(3)), M::h1)}},
    {5, Sarvoth::FMA_S16_TO_S32_R, {m(hi(p(3)), M::h0)}},
    {6, Sarvoth::FMA_ISUB_i32_IR, {imm(0), t(5)}},
    {7, Sarvoth::FMA_SWZ_v2i16_R, {m(hi(p(3)), M::h11)}},
    {D, Sarvoth::FMA_FMA_RSCALE_v2f16_RRIR, {t(7), t(4), imm(SignBit), t(6)}, {M::n}},
};
// The sum arrives split over the halves of t2, and h00 plus h11 puts the total in both halves of
// t3. The scale is the low half of hi(p1), sign-extended before it is negated for the rescale.
constexpr Step Length3H[] = {
    {P(1), Sarvoth::FMA_and_ADD_VN_ASST_SCAL_f16_RRIR, {lo(X), m(hi(X), M::l3), imm(1), lo(X)}},
    {2, Sarvoth::FMA_VN_ASST1_f16_RRR, {m(hi(X), M::h3), lo(X), lo(p(1))}},
    {3, Sarvoth::FMA_FADD_v2f16_RR, {m(t(2), M::h00), m(t(2), M::h11)}},
    {4, Sarvoth::ADD_FRSQ_f16_R, {t(3)}},
    {5, Sarvoth::FMA_S16_TO_S32_R, {m(hi(p(1)), M::h0)}},
    {6, Sarvoth::FMA_ISUB_i32_IR, {imm(0), t(5)}},
    {D, Sarvoth::FMA_FMA_RSCALE_v2f16_RRIR, {t(3), t(4), imm(SignBit), t(6)}, {M::n}},
};

// The V4 assistant returns the finished sum in the high half of hi(p2) and the scale in the low
// half, so no halves need adding.
constexpr Step Length4HAsst3[] = {
    {P(1), Sarvoth::FMA_and_ADD_VN_ASST_v4f16_RRI, {lo(X), hi(X), imm(1)}},
    {P(2), Sarvoth::FMA_and_ADD_VN_ASST_V4_RRR, {hi(X), lo(X), lo(p(1))}},
    {3, Sarvoth::ADD_FRSQ_f16_R, {m(hi(p(2)), M::h1)}},
    {4, Sarvoth::FMA_S16_TO_S32_R, {m(hi(p(2)), M::h0)}},
    {5, Sarvoth::FMA_ISUB_i32_IR, {imm(0), t(4)}},
    {6, Sarvoth::FMA_SWZ_v2i16_R, {m(hi(p(2)), M::h11)}},
    {D, Sarvoth::FMA_FMA_RSCALE_v2f16_RRIR, {t(6), t(3), imm(SignBit), t(5)}, {M::n}},
};
constexpr Step Length4H[] = {
    {P(1), Sarvoth::FMA_and_ADD_VN_ASST_SCAL_f16_RRIR, {lo(X), hi(X), imm(1), lo(X)}},
    {2, Sarvoth::FMA_VN_ASST1_f16_RRR, {hi(X), lo(X), lo(p(1))}},
    {3, Sarvoth::FMA_FADD_v2f16_RR, {m(t(2), M::h00), m(t(2), M::h11)}},
    {4, Sarvoth::ADD_FRSQ_f16_R, {t(3)}},
    {5, Sarvoth::FMA_S16_TO_S32_R, {m(hi(p(1)), M::h0)}},
    {6, Sarvoth::FMA_ISUB_i32_IR, {imm(0), t(5)}},
    {D, Sarvoth::FMA_FMA_RSCALE_v2f16_RRIR, {t(3), t(4), imm(SignBit), t(6)}, {M::n}},
};

// Both components fit in one register, so a single assistant scales them into hi(p1) and the
// result needs no packing.
constexpr Step Norm2H[] = {
    {P(1), Sarvoth::FMA_and_ADD_VN_ASST_v4f16_RII, {X, imm(0), imm(1)}},
    {2, Sarvoth::FMA_FADD_v2f16_RR, {m(lo(p(1)), M::h00), m(lo(p(1)), M::h11)}},
    {3, Sarvoth::ADD_FRSQ_f16_R, {t(2)}},
    {D, Sarvoth::FMA_FMUL_v2f16_RR, {m(hi(p(1)), M::h01), m(t(3), M::h00)}},
};

// The V3 assistant leaves the scaled third component in the low half of hi(p2), where V4 leaves
// the scale. The high half is the finished sum in both.
constexpr Step Norm3HAsst3[] = {
    {P(1), Sarvoth::FMA_and_ADD_VN_ASST_v4f16_RRI, {lo(X), m(hi(X), M::l3), imm(1)}},
    {P(2), Sarvoth::FMA_and_ADD_VN_ASST_V3_RRR, {hi(X), lo(X), lo(p(1))}},
    {3, Sarvoth::ADD_FRSQ_f16_R, {m(hi(p(2)), M::h1)}},
    {4, Sarvoth::FMA_FMUL_v2f16_RR, {m(hi(p(1)), M::h01), m(t(3), M::h00)}},
    {5, Sarvoth::FMA_FMUL_v2f16_RR, {m(hi(p(2)), M::h00), m(t(3), M::h00)}},
    {D, CallPack, {t(4), t(5)}},
};
// The second assistant continues the sum from lo(p1) and scales the third component into hi(p2);
// row 3 then adds the two partial sums.
constexpr Step Norm3H[] = {
    {P(1), Sarvoth::FMA_and_ADD_VN_ASST_v4f16_RRI, {lo(X), m(hi(X), M::l3), imm(1)}},
    {P(2), Sarvoth::FMA_and_ADD_VN_ASST_v4f16_RRR, {m(hi(X), M::h3), lo(X), lo(p(1))}},
    {3, Sarvoth::FMA_FADD_v2f16_RR, {m(lo(p(2)), M::h00), m(lo(p(2)), M::h11)}},
    {4, Sarvoth::ADD_FRSQ_f16_R, {t(3)}},
    {5, Sarvoth::FMA_FMUL_v2f16_RR, {m(hi(p(1)), M::h01), m(t(4), M::h00)}},
    {6, Sarvoth::FMA_FMUL_v2f16_RR, {m(hi(p(2)), M::h01), m(t(4), M::h00)}},
    {D, CallPack, {t(5), t(6)}},
};

// The V4 assistant returns only the sum and the scale, so rows 4 and 5 scale hi(X) themselves.
// That scale must match the one inside hi(p1), or the two parts of the vector would differ by a
// power of two.
constexpr Step Norm4HAsst3[] = {
    {P(1), Sarvoth::FMA_and_ADD_VN_ASST_v4f16_RRI, {lo(X), hi(X), imm(1)}},
    {P(2), Sarvoth::FMA_and_ADD_VN_ASST_V4_RRR, {hi(X), lo(X), lo(p(1))}},
    {3, Sarvoth::ADD_FRSQ_f16_R, {m(hi(p(2)), M::h1)}},
    {4, Sarvoth::FMA_SWZ_v2i16_R, {m(hi(p(2)), M::h00)}},
    {5, Sarvoth::FMA_LDEXP_v2f16_RR, {hi(X), t(4)}, {M::inf}},
    {6, Sarvoth::FMA_FMUL_v2f16_RR, {m(hi(p(1)), M::h01), m(t(3), M::h00)}},
    {7, Sarvoth::FMA_FMUL_v2f16_RR, {t(5), m(t(3), M::h00)}},
    {D, CallPack, {t(6), t(7)}},
};
constexpr Step Norm4H[] = {
    {P(1), Sarvoth::FMA_and_ADD_VN_ASST_v4f16_RRI, {lo(X), hi(X), imm(1)}},
    {P(2), Sarvoth::FMA_and_ADD_VN_ASST_v4f16_RRR, {hi(X), lo(X), lo(p(1))}},
    {3, Sarvoth::FMA_FADD_v2f16_RR, {m(lo(p(2)), M::h00), m(lo(p(2)), M::h11)}},
    {4, Sarvoth::ADD_FRSQ_f16_R, {t(3)}},
    {5, Sarvoth::FMA_FMUL_v2f16_RR, {m(hi(p(1)), M::h01), m(t(4), M::h00)}},
    {6, Sarvoth::FMA_FMUL_v2f16_RR, {m(hi(p(2)), M::h01), m(t(4), M::h00)}},
    {D, CallPack, {t(5), t(6)}},
};

//===- Expansions. --------------------------------------------------------===//

constexpr auto Table2 = &SarvothSubtarget::hasIsaImplementsInstructionsTable2;
// A pointer to the query, asked at expansion time. expandByFeature takes the table that needs the
// feature first and the fallback second.
constexpr auto VnAsst3 = &SarvothSubtarget::hasIsaImplementsInstructionVnAsst3;

/// The four-component fp32 forms: the largest of three magnitudes, then
/// Rows.
template <const auto &Rows> void fourComponents(PseudoExpansion &E) {
  Register T[NumTemps];
  emitPseudoRows(E,
       E.ST.hasIsaImplementsInstructionsFmaPipeAllComparisons() ? makeArrayRef(Largest3Once)
                                                                : makeArrayRef(Largest3Pairwise),
       T);
  emitPseudoRows(E, Rows, T);
}

/// The correctly rounded divisions: Head leaves the first correction in
/// temporary Correction, whose low bits decide whether block 1 makes it
/// odd; the continuation merges it and finishes with Tail. The fp64 test
/// reads the whole pair, as its source is 64 bits wide.
template <const auto &Head, const auto &RoundOdd, const auto &Tail, unsigned Branch, uint8_t Correction,
          uint8_t Refined, unsigned SubReg>
void roundedDivision(PseudoExpansion &E) {
  // Shared by all three tables although they land in different blocks. Head's values reach both
  // later blocks, but RoundOdd's result reaches the tail only through the PHI.
  Register T[NumTemps];
  emitPseudoRows(E, Head, T);
  SmallVector<MachineBasicBlock *, 3> Blocks = E.split(2);
  // The block that ends in the branch, which the PHI needs as the predecessor that skips the
  // refinement.
  MachineBasicBlock *Head0 = E.MI.getParent(), *Odd = Blocks[0];
  // Goes straight to the continuation when the low bits settle the rounding, otherwise to Odd.
  // Correction must be the temporary that Head's last row writes.
  E.branch(Branch, T[Correction], SubReg, None, 0, E.Continuation, Odd);
  E.emitInto(Odd);
  emitPseudoRows(E, RoundOdd, T);
  E.jumpTo(E.Continuation);
  E.enterContinuation();
  // Taking the class from the correction lets the same code merge a single register for fp32 and a
  // pair for fp64.
  Register Merged = E.B.MRI->createVirtualRegister(E.B.MRI->getRegClass(T[Correction]));
  // Two definitions of the correction reach this block, so SSA form needs the PHI, placed ahead of
  // the tail that reads it.
  E.B.buildPHI(Merged, T[Correction], Head0, T[Refined], Odd);
  // Merged follows the pseudo's own two operands, which makes it in(2) for the tail.
  emitPseudoRows(E, Tail, T, Merged);
}

// The numbers given to roundedDivision repeat destinations in its tables, 11 and 14 or P(19) and
// P(22), so renumbering those rows means changing them here. expandRows with two tables emits them
// as one sequence, which lets both refined fp32 roots share SqrtHead.
const CustomInserterEntry Expansions[] = {
    {Sarvoth::PSEUDO_FDIV_ROUND_NE_RR,
     roundedDivision<DivRoundHead, DivRoundOdd, DivRoundTail, Sarvoth::ADD_BRANCH_LOWBITS_f32_RI, 11, 14, 0>},
    {Sarvoth::PSEUDO_FDIV_f32_RR, expandRows<DivF32>},
    {Sarvoth::PSEUDO_FDIV_f64_RR, roundedDivision<DivF64Head, DivF64RoundOdd, DivF64Tail,
                                                  Sarvoth::ADD_BRANCH_LOWBITS_f64_RI, P(19), P(22), 0>},
    {Sarvoth::PSEUDO_FDIV_v2f16_RR, expandRows<DivV2F16>},
    {Sarvoth::PSEUDO_HALF_DIVIDE_RR, expandRows<HalfDivide>},
    {Sarvoth::PSEUDO_FRECIP_FAST_f32_R,
     expandByFeature<Table2, RecipTable2, RecipF32>},
    {Sarvoth::PSEUDO_FRECIP_f32_R, expandRows<RecipF32>},
    {Sarvoth::PSEUDO_FRECIP_f64_R, expandRows<RecipF64>},
    {Sarvoth::PSEUDO_HALF_RECIP_R, expandRows<HalfRecip>},
    {Sarvoth::PSEUDO_FRSQRT_FAST_f32_R,
     expandByFeature<Table2, RsqrtTable2, RsqrtF32>},
    {Sarvoth::PSEUDO_FRSQRT_f32_R, expandRows<RsqrtF32>},
    {Sarvoth::PSEUDO_FRSQRT_f64_R, expandRows<RsqrtF64>},
    {Sarvoth::PSEUDO_HALF_RSQRT_R, expandRows<HalfRsqrt>},
    {Sarvoth::PSEUDO_FSQRT_FAST_f32_R, expandRows<SqrtFast>},
    {Sarvoth::PSEUDO_FSQRT_RNE_R, expandRows<SqrtHead, SqrtRneTail>},
    {Sarvoth::PSEUDO_FSQRT_f16_R, expandRows<SqrtF16>},
    {Sarvoth::PSEUDO_FSQRT_f32_R, expandRows<SqrtHead, SqrtF32Tail>},
    {Sarvoth::PSEUDO_FSQRT_f64_R, expandRows<SqrtF64>},
    {Sarvoth::PSEUDO_HALF_SQRT_R, expandRows<HalfSqrt>},
    {Sarvoth::PSEUDO_LENGTH_2F_R, expandRows<Length2F>},
    {Sarvoth::PSEUDO_LENGTH_3F_R, expandRows<Length3F>},
    {Sarvoth::PSEUDO_LENGTH_4F_R, fourComponents<Length4F>},
    {Sarvoth::PSEUDO_LENGTH_2H_R, expandRows<Length2H>},
    {Sarvoth::PSEUDO_LENGTH_3H_R,
     expandByFeature<VnAsst3, Length3HAsst3, Length3H>},
    {Sarvoth::PSEUDO_LENGTH_4H_R,
     expandByFeature<VnAsst3, Length4HAsst3, Length4H>},
    {Sarvoth::PSEUDO_NORM_2F_R, expandRows<Norm2F>},
    {Sarvoth::PSEUDO_NORM_3F_R, expandRows<Norm3F>},
    {Sarvoth::PSEUDO_NORM_4F_R, fourComponents<Norm4F>},
    {Sarvoth::PSEUDO_NORM_2H_R, expandRows<Norm2H>},
    {Sarvoth::PSEUDO_NORM_3H_R, expandByFeature<VnAsst3, Norm3HAsst3, Norm3H>},
    {Sarvoth::PSEUDO_NORM_4H_R, expandByFeature<VnAsst3, Norm4HAsst3, Norm4H>},
};

#define SEQUENCE(Name) {#Name, std::begin(Name), std::end(Name)}
// Heads and tails are separate entries, so an entry may read temporaries it does not set, as
// DivRoundTail reads t7 and t10.
constexpr Sequence Sequences[] = {
    SEQUENCE(DivRoundHead),  SEQUENCE(DivRoundOdd),      SEQUENCE(DivRoundTail), SEQUENCE(DivF32),
    SEQUENCE(DivF64Head),    SEQUENCE(DivF64RoundOdd),   SEQUENCE(DivF64Tail),   SEQUENCE(DivV2F16),
    SEQUENCE(HalfDivide),    SEQUENCE(RecipTable2),      SEQUENCE(RecipF64),     SEQUENCE(HalfRecip),
    SEQUENCE(RsqrtTable2),   SEQUENCE(RsqrtF64),         SEQUENCE(HalfRsqrt),    SEQUENCE(SqrtFast),
    SEQUENCE(SqrtHead),      SEQUENCE(SqrtF32Tail),      SEQUENCE(SqrtRneTail),  SEQUENCE(SqrtF16),
    SEQUENCE(SqrtF64),       SEQUENCE(HalfSqrt),         SEQUENCE(Length2F),     SEQUENCE(Length3F),
    SEQUENCE(Largest3Pairwise), SEQUENCE(Largest3Once),  SEQUENCE(Length4F),     SEQUENCE(Norm2F),
    SEQUENCE(Norm3F),        SEQUENCE(Norm4F),           SEQUENCE(Length2H),     SEQUENCE(Length3HAsst3),
    SEQUENCE(Length3H),      SEQUENCE(Length4HAsst3),    SEQUENCE(Length4H),     SEQUENCE(Norm2H),
    SEQUENCE(Norm3HAsst3),   SEQUENCE(Norm3H),           SEQUENCE(Norm4HAsst3),  SEQUENCE(Norm4H),
};
#undef SEQUENCE

} // namespace

// The ArrayRef only points at the table, and stays valid because the table has static storage.
ArrayRef<CustomInserterEntry> llvm::getDivisionExpansions() { return Expansions; }
ArrayRef<Sequence> llvm::getDivisionSequences() { return Sequences; }

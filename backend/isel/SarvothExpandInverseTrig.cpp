//===- SarvothExpandInverseTrig.cpp - Inverse trig, hyperbolic, cube root -===//
//
// The inverse trigonometric functions go through one arctangent core: the
// assist instruction reduces the argument, two exponent loads scale the
// ordinate and abscissa, their quotient comes from the refined reciprocal,
// the table gives the angle at the table point and an odd polynomial adds
// the rest; the ordinate's sign is copied onto the result. The hyperbolic
// functions and their inverses build on the shared exp(x)-1 and log(1+x)
// sequences; acosh, asinh, sinh and tanh take a short path for large
// arguments in blocks of their own. The cube root refines the ADD unit's
// three-part approximation.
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

// X and Y are the pseudo's own operands; in Atan2 X is the ordinate and Y the abscissa, and the
// one-operand tables leave Y unused. A step names the temporary it defines, then the opcode, the
// sources and the modifiers, and t(n) reads what step n defined. A step must therefore follow the
// ones it reads, also across the separate tables of one expansion, which carry on one numbering.
// Inputs 2 and 3 stand for values merged after a branch.
constexpr Source X = in(0), Y = in(1);
// Slot 0 marks the step that writes the pseudo's destination. The numbered temporaries start at 1,
// so the two cannot collide.
constexpr uint8_t D = 0;
// Puts a modifier on a copy of the source, as S is passed by value. The arctangents use it to read
// the h1 part of the assist result as the table point, while the same register is also read whole
// as an exponent.
constexpr Source m(Source S, uint16_t Code) { return S.Modifier = Code, S; }
// The literals are unsigned, so widening to int64_t keeps the 32-bit patterns positive. Cubic and
// Quintic belong to z * (1 + z^2 * (Cubic + z^2 * Quintic)), the odd polynomial for the small
// angle left after reduction.
constexpr int64_t SignBit = 0x80000000, Cubic = 0xBEAAAAAB, Quintic = 0x3E4B2A00, MinusPi = 0xC0490FDB;

//===- Arctangents. -------------------------------------------------------===//

// The arctangent core of p (input 0) over q (input 2), the assist's reduction
// in t1 of its own numbering: t11 = the reduced quotient, t12 the table
// angle, t13 its square.
constexpr Step Acos[] = {
    {1, Sarvoth::FMA_FMA_f32_RRI, {X, neg(X), fp(1.0f)}},
    {2, Sarvoth::FMA_FADD_f32_RI, {t(1), imm(0x20000000)}},
    {3, Sarvoth::ADD_FRSQ_APPROX_f32_R, {t(2)}},
    {4, Sarvoth::FMA_FREXPM_f32_R, {t(2)}, {M::sqrt}},
    {5, Sarvoth::FMA_FMUL_f32_RR, {t(3), t(3)}},
    {6, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(4), neg(t(5)), fp(1.0f), imm(-1)}, {M::n}},
    {7, Sarvoth::FMA_FREXPE_f32_R, {t(2)}, {M::sqrt, M::neg}},
    {8, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(6), t(3), t(3), t(7)}, {M::n}},
    {9, Sarvoth::FMA_FMA_f32_RRR, {X, neg(t(8)), t(8)}},
    {10, Sarvoth::ADD_FATAN_ASSIST_f32_RI, {t(9), fp(1.0f)}},
    {11, Sarvoth::FMA_LDEXP_f32_RR, {t(9), t(10)}, {M::inf}},
    {12, Sarvoth::FMA_LDEXP_f32_IR, {fp(1.0f), t(10)}, {M::inf0}},
    {13, Sarvoth::FMA_FMA_f32_RRI, {abs(t(11)), m(t(10), M::h1), abs(t(12))}},
    {14, Sarvoth::FMA_FREXPM_f32_R, {t(13)}},
    {15, Sarvoth::FMA_FMA_f32_RIR, {m(t(10), M::h1), negAbs((t(12))), abs(t(11))}},
    {16, Sarvoth::ADD_FRCP_APPROX_f32_R, {t(13)}},
    {17, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(14), neg(t(16)), fp(1.0f), imm(0)}, {M::n}},
    {18, Sarvoth::FMA_FMA_f32_RRR, {t(17), t(16), t(16)}},
    {19, Sarvoth::FMA_FREXPE_f32_R, {t(13)}, {M::neg}},
    {20, Sarvoth::FMA_FMUL_RSCALE_f32_RRR, {t(15), t(18), t(19)}},
    {21, Sarvoth::ADD_FATAN_TABLE_f32_RI, {t(9), fp(1.0f)}},
    {22, Sarvoth::FMA_FMUL_f32_RR, {t(20), t(20)}},
    {23, Sarvoth::FMA_FMA_f32_RII, {t(22), imm(Quintic), imm(Cubic)}},
    {24, Sarvoth::FMA_FMA_f32_RRI, {t(22), t(23), fp(1.0f)}},
    {25, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(24), t(20), t(21), imm(1)}},
    {D, Sarvoth::FMA_MUX_i32_RRI, {t(9), t(25), imm(SignBit)}, {M::bit}},
};

// Uses asin(x) = 2 * atan(x / (1 + sqrt(1 - x^2))). Steps 1 to 7 form the root with one
// correction, and t8 is the abscissa. For x = 0.6 the root is 0.8, the quotient 0.6 / 1.8 = 1/3,
// and twice its arctangent is 0.6435. The doubling is the scale of 1 in step 26. Within the domain
// t8 is at least 1, so step 22 selects 0. Acos doubles in the same way, with (1 - x) / sqrt(1 -
// x^2) as its quotient.
constexpr Step Asin[] = {
    {1, Sarvoth::FMA_FMA_f32_RRI, {X, neg(X), fp(1.0f)}},
    {2, Sarvoth::ADD_FRSQ_APPROX_f32_R, {t(1)}},
    {3, Sarvoth::FMA_FREXPM_f32_R, {t(1)}, {M::sqrt}},
    {4, Sarvoth::FMA_FMUL_RSCALE_f32_RRI, {t(3), t(2), imm(0)}, {M::left}},
    {5, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(4), t(4), neg(t(3)), imm(-1)}},
    {6, Sarvoth::FMA_FREXPE_f32_R, {t(1)}, {M::sqrt}},
    {7, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {abs(t(2)), neg(t(5)), t(4), t(6)}, {M::n}},
    {8, Sarvoth::FMA_FADD_f32_RI, {t(7), fp(1.0f)}},
    {9, Sarvoth::ADD_FATAN_ASSIST_f32_RR, {X, t(8)}},
    {10, Sarvoth::FMA_LDEXP_f32_RR, {X, t(9)}, {M::inf}},
    {11, Sarvoth::FMA_LDEXP_f32_RR, {t(8), t(9)}, {M::inf0}},
    {12, Sarvoth::FMA_FMA_f32_RRR, {abs(t(10)), m(t(9), M::h1), abs(t(11))}},
    {13, Sarvoth::FMA_FREXPM_f32_R, {t(12)}},
    {14, Sarvoth::FMA_FMA_f32_RRR, {m(t(9), M::h1), negAbs((t(11))), abs(t(10))}},
    {15, Sarvoth::ADD_FRCP_APPROX_f32_R, {t(12)}},
    {16, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(13), neg(t(15)), fp(1.0f), imm(0)}, {M::n}},
    {17, Sarvoth::FMA_FMA_f32_RRR, {t(16), t(15), t(15)}},
    {18, Sarvoth::FMA_FREXPE_f32_R, {t(12)}, {M::neg}},
    {19, Sarvoth::FMA_FMUL_RSCALE_f32_RRR, {t(14), t(17), t(18)}},
    {20, Sarvoth::ADD_FATAN_TABLE_f32_RR, {X, t(8)}},
    {21, Sarvoth::FMA_FMUL_f32_RR, {t(19), t(19)}},
    {22, Sarvoth::FMA_CSEL_u32_RIII, {t(8), imm(SignBit), imm(MinusPi), fp(0.0f)}, {M::ge}},
    {23, Sarvoth::FMA_FMA_f32_RII, {t(21), imm(Quintic), imm(Cubic)}},
    {24, Sarvoth::FMA_FADD_f32_RR, {t(20), t(22)}},
    {25, Sarvoth::FMA_FMA_f32_RRI, {t(21), t(23), fp(1.0f)}},
    {26, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(25), t(19), t(24), imm(1)}},
    {D, Sarvoth::FMA_MUX_i32_RRI, {X, t(26), imm(SignBit)}, {M::bit}},
};

// With h the table point, atan(p/q) = atan(h) + atan((p - h*q) / (q + h*p)); t6 and t4 are that
// numerator and denominator. Scaling p and q by the same exponent leaves the quotient unchanged.
// Assist and table must see the same operands, or angle and remainder no longer match. A set sign
// bit in Y, including that of -0, adds -pi; only the magnitude survives the last step. For X = 1,
// Y = -1 this gives pi/4 - pi = -3pi/4, and X's sign makes it 3pi/4.
constexpr Step Atan2[] = {
    {1, Sarvoth::ADD_FATAN_ASSIST_f32_RR, {X, Y}},
    {2, Sarvoth::FMA_LDEXP_f32_RR, {X, t(1)}, {M::inf}},
    {3, Sarvoth::FMA_LDEXP_f32_RR, {Y, t(1)}, {M::inf0}},
    {4, Sarvoth::FMA_FMA_f32_RRR, {abs(t(2)), m(t(1), M::h1), abs(t(3))}},
    {5, Sarvoth::FMA_FREXPM_f32_R, {t(4)}},
    {6, Sarvoth::FMA_FMA_f32_RRR, {m(t(1), M::h1), negAbs((t(3))), abs(t(2))}},
    {7, Sarvoth::ADD_FRCP_APPROX_f32_R, {t(4)}},
    {8, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(5), neg(t(7)), fp(1.0f), imm(0)}, {M::n}},
    {9, Sarvoth::FMA_FMA_f32_RRR, {t(8), t(7), t(7)}},
    {10, Sarvoth::FMA_FREXPE_f32_R, {t(4)}, {M::neg}},
    {11, Sarvoth::FMA_FMUL_RSCALE_f32_RRR, {t(6), t(9), t(10)}},
    {12, Sarvoth::ADD_FATAN_TABLE_f32_RR, {X, Y}},
    {13, Sarvoth::FMA_FMUL_f32_RR, {t(11), t(11)}},
    {14, Sarvoth::FMA_CSEL_u32_RIII, {Y, imm(SignBit), imm(MinusPi), fp(0.0f)}, {M::ge}},
    {15, Sarvoth::FMA_FMA_f32_RII, {t(13), imm(Quintic), imm(Cubic)}},
    {16, Sarvoth::FMA_FADD_f32_RR, {t(12), t(14)}},
    {17, Sarvoth::FMA_FMA_f32_RRI, {t(13), t(15), fp(1.0f)}},
    {18, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(17), t(11), t(16), fp(0.0f)}},
    {D, Sarvoth::FMA_MUX_i32_RRI, {X, t(18), imm(SignBit)}, {M::bit}},
};

// The Atan2 sequence with the abscissa fixed at 1.0. A positive abscissa never needs the -pi
// correction, so the table angle t12 goes straight into the last sum. The constant has to be the
// same in steps 1, 3 and 12.
constexpr Step Atan[] = {
    {1, Sarvoth::ADD_FATAN_ASSIST_f32_RI, {X, fp(1.0f)}},
    {2, Sarvoth::FMA_LDEXP_f32_RR, {X, t(1)}, {M::inf}},
    {3, Sarvoth::FMA_LDEXP_f32_IR, {fp(1.0f), t(1)}, {M::inf0}},
    {4, Sarvoth::FMA_FMA_f32_RRI, {abs(t(2)), m(t(1), M::h1), abs(t(3))}},
    {5, Sarvoth::FMA_FREXPM_f32_R, {t(4)}},
    {6, Sarvoth::FMA_FMA_f32_RIR, {m(t(1), M::h1), negAbs((t(3))), abs(t(2))}},
    {7, Sarvoth::ADD_FRCP_APPROX_f32_R, {t(4)}},
    {8, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(5), neg(t(7)), fp(1.0f), imm(0)}, {M::n}},
    {9, Sarvoth::FMA_FMA_f32_RRR, {t(8), t(7), t(7)}},
    {10, Sarvoth::FMA_FREXPE_f32_R, {t(4)}, {M::neg}},
    {11, Sarvoth::FMA_FMUL_RSCALE_f32_RRR, {t(6), t(9), t(10)}},
    {12, Sarvoth::ADD_FATAN_TABLE_f32_RI, {X, fp(1.0f)}},
    {13, Sarvoth::FMA_FMUL_f32_RR, {t(11), t(11)}},
    {14, Sarvoth::FMA_FMA_f32_RII, {t(13), imm(Quintic), imm(Cubic)}},
    {15, Sarvoth::FMA_FMA_f32_RRI, {t(13), t(14), fp(1.0f)}},
    {16, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(15), t(11), t(12), imm(0)}},
    {D, Sarvoth::FMA_MUX_i32_RRI, {X, t(16), imm(SignBit)}, {M::bit}},
};

//===- Hyperbolic functions and their inverses. ---------------------------===//

// acosh: ln 2 (t2) where |x| >= 1024 and the root is left out.
constexpr Step AcoshHead[] = {
    {1, Sarvoth::FMA_FCMP_f32_RI, {abs(X), imm(0x44800000)}, {M::ge, M::m1}},
    {2, Sarvoth::FMA_AND_i32_RI, {t(1), imm(0x3F317218)}},
    {3, Sarvoth::FMA_FADD_f32_RI, {X, fp(-1.0f)}},
};
// Forms (x - 1) + sqrt(x^2 - 1), so that log1p of it is log(x + sqrt(x^2 - 1)). The root starts as
// s = m * r from the mantissa m and the reciprocal root r, then loses r * (s^2 - m) / 2, and only
// the last step puts the exponent back. On the path that skips this table, log1p(x - 1) + ln 2 is
// log(2x), which the root no longer changes noticeably.
constexpr Step AcoshRoot[] = {
    {4, Sarvoth::FMA_FMA_f32_RRI, {X, X, fp(-1.0f)}},
    {5, Sarvoth::FMA_FREXPM_f32_R, {t(4)}, {M::sqrt}},
    {6, Sarvoth::ADD_FRSQ_APPROX_f32_R, {t(4)}},
    {7, Sarvoth::FMA_FMUL_RSCALE_f32_RRI, {t(5), t(6), imm(0)}, {M::left}},
    {8, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(7), t(7), neg(t(5)), imm(-1)}},
    {9, Sarvoth::FMA_FREXPE_f32_R, {t(4)}, {M::sqrt}},
    {10, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {abs(t(6)), neg(t(8)), t(7), t(9)}, {M::n}},
    {11, Sarvoth::FMA_FADD_f32_RR, {t(3), t(10)}},
};
// Input 2 is the merged argument of log1p.
constexpr Step AcoshTail[] = {
    {13, CallLog1p, {in(2)}},
    {D, Sarvoth::FMA_FADD_f32_RR, {t(13), t(2)}},
};

// t1 is all ones for a large |x| and zero otherwise. It serves as the branch condition, as the
// mask that keeps or clears the constant in t2, and, when zero, as the scale of the root path. The
// constant is half of ln 2, because the tail doubles its sum on the large path.
constexpr Step AsinhHead[] = {
    {1, Sarvoth::FMA_FCMP_f32_RI, {abs(X), imm(0x4B000000)}, {M::ge, M::m1}},
    {2, Sarvoth::FMA_AND_i32_RI, {t(1), imm(0x3EB17218)}},
    {3, Sarvoth::FMA_FABS_f32_R, {X}},
};
// The root of x^2 + 1 rounded to nearest, t15 the argument of log1p.
constexpr Step AsinhRoot[] = {
    {4, Sarvoth::FMA_FMA_f32_RRI, {X, X, fp(1.0f)}},
    {5, Sarvoth::ADD_FRSQ_APPROX_f32_R, {t(4)}},
    {6, Sarvoth::FMA_FREXPM_f32_R, {t(4)}, {M::sqrt}},
    {7, Sarvoth::FMA_FMUL_RSCALE_f32_RRI, {t(6), t(5), imm(0)}, {M::left}},
    {8, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(7), t(7), neg(t(6)), imm(-1)}},
    {9, Sarvoth::FMA_FREXPE_f32_R, {t(4)}, {M::sqrt}},
    {10, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {abs(t(5)), neg(t(8)), t(7), t(9)}, {M::n}},
    {11, Sarvoth::FMA_FADD_f32_RI, {t(10), imm(1)}, {M::round_up}},
    {12, Sarvoth::FMA_FMA_f32_RRR, {t(10), t(11), neg(t(4))}},
    {13, Sarvoth::FMA_CSEL_u32_RIRR, {t(12), imm(SignBit), t(11), t(10)}, {M::ge}},
    {14, Sarvoth::FMA_FADD_f32_RR, {t(13), abs(X)}},
    {15, Sarvoth::FMA_FMUL_RSCALE_f32_RRI, {t(14), t(3), imm(1)}},
};
// The scale must be in a register to be merged with the root path's. A scale of 1 doubles the
// tail's sum: 2 * (log1p(|x|) / 2 + ln 2 / 2) = log1p(|x|) + ln 2, close to log(2|x|). On the root
// path the argument is 2|x| * (|x| + sqrt(x^2 + 1)), whose log1p is twice the result, so halving
// suffices. For x = 0.75 the root is 1.25, the argument 3, and log1p(3) / 2 = 0.6931.
constexpr Step AsinhLarge[] = {
    {16, Sarvoth::FMA_MOV_i32_I, {imm(1)}},
};
// Inputs 2 and 3 are the merged scale and argument.
constexpr Step AsinhTail[] = {
    {19, CallLog1p, {in(3)}},
    {20, Sarvoth::FMA_FMA_RSCALE_f32_RIRR, {t(19), fp(0.5f), t(2), in(2)}},
    {D, Sarvoth::FMA_MUX_i32_RRI, {X, t(20), imm(SignBit)}, {M::bit}},
};

// atanh(|x|) is log1p(2|x| / (1 - |x|)) / 2. The quotient is formed on mantissas: t8 is the
// refined reciprocal, t10 the first quotient, t12 its remainder and t14 the correction. The
// exponent difference t13 is applied in the final addition only, so the remainder is computed free
// of scaling. For x = 0.5 the quotient is 2 and log1p(2) / 2 = 0.5493. The work is done on |x| and
// the last step restores the sign.
constexpr Step Atanh[] = {
    {1, Sarvoth::FMA_FADD_f32_RR, {negAbs((X)), fp(1.0f)}},
    {2, Sarvoth::FMA_FABS_f32_R, {X}},
    {3, Sarvoth::FMA_LDEXP_f32_RI, {t(2), imm(1)}},
    {4, Sarvoth::ADD_FRCP_APPROX_f32_R, {t(1)}},
    {5, Sarvoth::FMA_FREXPM_f32_R, {t(1)}},
    {6, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(5), neg(t(4)), fp(1.0f), imm(0)}, {M::n}},
    {7, Sarvoth::FMA_FREXPE_f32_R, {t(1)}},
    {8, Sarvoth::FMA_FMA_f32_RRR, {t(6), t(4), t(4)}},
    {9, Sarvoth::FMA_FREXPM_f32_R, {t(3)}},
    {10, Sarvoth::FMA_FMUL_SLICE_f32_RR, {t(9), t(8)}},
    {11, Sarvoth::FMA_FREXPE_f32_R, {t(3)}},
    {12, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(5), neg(t(10)), t(9), imm(0)}, {M::n}},
    {13, Sarvoth::FMA_ISUB_i32_RR, {t(11), t(7)}},
    {14, Sarvoth::FMA_FMUL_f32_RR, {t(12), t(8)}},
    {15, Sarvoth::ADD_FADD_RSCALE_f32_RRR, {t(10), t(14), t(13)}},
    {16, CallLog1p, {t(15)}},
    {17, Sarvoth::FMA_LDEXP_f32_RI, {t(16), imm(-1)}},
    {D, Sarvoth::FMA_MUX_i32_RRI, {X, t(17), imm(SignBit)}, {M::bit}},
};

// t3 * 2^t4 approximates the reciprocal cube root, so y = x * t3^2 * 2^(2*t4) in t7 is already
// close to the root. One Newton step follows: y + (x - y^3) / (3 * y^2), with the squared
// reciprocal standing in for 1 / y^2. The factor 2^(2*t4) is moved from t11 into the residual t14,
// which keeps y^2 and the residual at moderate exponents; the two scales must stay opposite to
// cancel. For x = 8 the reciprocal is 1/2, y = 8 / 4 = 2 and the residual is 0.
constexpr Step Cbrt[] = {
    {1, Sarvoth::ADD_FRCBRT_APPROX_A_f32_R, {X}},
    {2, Sarvoth::ADD_FRCBRT_APPROX_B_f32_R, {X}},
    {3, Sarvoth::FMA_FMUL_f32_RR, {t(1), t(2)}},
    {4, Sarvoth::ADD_FRCBRT_APPROX_C_f32_R, {X}},
    {5, Sarvoth::FMA_FMUL_f32_RR, {t(3), t(3)}},
    {6, Sarvoth::ADD_IADD_i32_RR, {t(4), t(4)}},
    {7, Sarvoth::FMA_FMUL_RSCALE_f32_RRI, {X, t(5), t(6)}, {M::left}},
    {8, Sarvoth::FMA_LDEXP_f32_RR, {t(3), t(4)}},
    {9, Sarvoth::FMA_FMUL_f32_RR, {t(8), t(8)}},
    {10, Sarvoth::ADD_ISUB_i32_RR, {imm(0), t(6)}},
    {11, Sarvoth::FMA_FMUL_RSCALE_f32_RIR, {t(9), imm(0x3EAAAAAB), t(10)}},
    {12, Sarvoth::FMA_FMA_RSCALE_f32_RRIR, {t(7), neg(t(7)), imm(0), t(6)}},
    {13, Sarvoth::FMA_LDEXP_f32_RR, {X, t(6)}},
    {14, Sarvoth::FMA_FMA_f32_RRR, {t(7), t(12), t(13)}},
    {D, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(11), t(14), t(7), imm(0)}, {M::n}},
};

// Adds e^|x| / 2 and e^-|x| / 2, both from one reduction. The biased sum t1 is also read as an
// integer: its low four bits index the table and the rest is the power of two. Subtracting
// 0x3B400010 removes the bias and 16 more, which the shift by 4 turns into one power less, hence
// the halving; t4 does the same for the negated count. t11 and t17 are the polynomials for the
// remainder and its negative. The maximum with X brings back a NaN lost in clamping and changes
// nothing else, since e^|x| / 2 exceeds x.
constexpr Step Cosh[] = {
    {1, Sarvoth::FMA_FMA_f32_RII, {abs(X), imm(0x31B8AA3B), imm(0x3B400000)}, {M::clamp_0_1}},
    {2, Sarvoth::FMA_FADD_f32_RI, {t(1), neg(imm(0x3B400000))}},
    {3, Sarvoth::FMA_FMA_f32_RIR, {t(2), imm(0xCD318000), abs(X)}},
    {4, Sarvoth::FMA_ISUB_i32_IR, {imm(0x3B3FFFF0), t(1)}},
    {5, Sarvoth::FMA_FMA_f32_RIR, {t(2), imm(0x475E8083), t(3)}, {M::clamp_m1_1}},
    {6, Sarvoth::ADD_FEXP_TABLE_u4_R, {t(4)}},
    {7, Sarvoth::FMA_FMA_f32_RII, {t(5), imm(0x3E2AAACD), imm(0x3F00010E)}},
    {8, Sarvoth::ADD_FEXP_TABLE_u4_R, {t(1)}},
    {9, Sarvoth::FMA_FMUL_f32_RR, {t(5), t(7)}},
    {10, Sarvoth::FMA_ISUB_i32_RI, {t(1), imm(0x3B400010)}},
    {11, Sarvoth::FMA_FMA_f32_RRR, {t(5), t(9), t(5)}},
    {12, Sarvoth::FMA_ARSHIFT_i32_RI, {t(10), imm(4)}},
    {13, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(11), t(8), t(8), t(12)}, {M::clamp_0_inf}},
    {14, Sarvoth::FMA_FADD_f32_RI, {neg(t(7)), imm(0x3F80010E)}},
    {15, Sarvoth::FMA_FMUL_f32_RR, {t(5), neg(t(14))}},
    {16, Sarvoth::FMA_FMAX_f32_RR, {t(13), X}, {M::nan_propagate}},
    {17, Sarvoth::FMA_FMA_f32_RRR, {t(5), neg(t(15)), neg(t(5))}},
    {18, Sarvoth::FMA_ARSHIFT_i32_RI, {t(4), imm(4)}},
    {19, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(17), t(6), t(6), t(18)}, {M::clamp_0_inf}},
    {D, Sarvoth::FMA_FADD_f32_RR, {t(16), t(19)}},
};

// sinh: below 8, t5 = exp(2|x|) - 1 and the argument -|x| (t4); at 8 or
// above, |x| and 1. Then e^t6 / 2 times the merged factor, with x's sign.
constexpr Step SinhHead[] = {
    {1, Sarvoth::FMA_FABS_f32_R, {X}},
    {2, Sarvoth::FMA_MOV_i32_I, {fp(1.0f)}},
};
// sinh(|x|) = e^-|x| * (e^(2|x|) - 1) / 2. Taking the difference through expm1 avoids subtracting
// two nearly equal exponentials near zero, where the leading digits would cancel.
constexpr Step SinhSmall[] = {
    {3, Sarvoth::FMA_LDEXP_f32_RI, {t(1), imm(1)}},
    {4, Sarvoth::FMA_FNEG_f32_R, {t(1)}},
    {5, CallExpm1, {t(3)}},
};
// t6 and t7 are the merged argument and factor.
constexpr Step SinhTail[] = {
    {8, Sarvoth::FMA_FMA_f32_RII, {t(6), imm(0x31B8AA3B), imm(0x3B400000)}, {M::clamp_0_1}},
    {9, Sarvoth::FMA_FADD_f32_RI, {t(8), neg(imm(0x3B400000))}},
    {10, Sarvoth::FMA_FMA_f32_RIR, {t(9), imm(0xCD318000), t(6)}},
    {11, Sarvoth::FMA_LDEXP_f32_RI, {t(6), imm(-1)}},
    {12, Sarvoth::FMA_FMA_f32_RIR, {t(9), imm(0x475E8083), t(10)}, {M::clamp_m1_1}},
    {13, Sarvoth::FMA_FMA_f32_RII, {t(12), imm(0x3E2AAACD), imm(0x3F00010E)}},
    {14, Sarvoth::ADD_FEXP_TABLE_u4_R, {t(8)}},
    {15, Sarvoth::FMA_FMUL_f32_RR, {t(12), t(13)}},
    {16, Sarvoth::FMA_ISUB_i32_RI, {t(8), imm(0x3B400010)}},
    {17, Sarvoth::FMA_FMA_f32_RRR, {t(12), t(15), t(12)}},
    {18, Sarvoth::FMA_ARSHIFT_i32_RI, {t(16), imm(4)}},
    {19, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(17), t(14), t(14), t(18)}, {M::clamp_0_inf}},
    {20, Sarvoth::FMA_FMAX_f32_RR, {t(11), t(19)}, {M::nan_propagate}},
    {21, Sarvoth::FMA_FMUL_f32_RR, {t(20), t(7)}},
    {D, Sarvoth::FMA_MUX_i32_RRI, {X, t(21), imm(SignBit)}, {M::bit}},
};

// tanh: at 8.375 or above, +-1 with x's sign (NaN stays NaN); below,
// expm1(2|x|) / (expm1(2|x|) + 2) corrected once.
constexpr Step TanhLarge[] = {
    {2, Sarvoth::FMA_CSEL_f32_RRIR, {X, X, fp(1.0f), X}, {M::eq}},
    {3, Sarvoth::FMA_MUX_i32_RRR, {X, t(2), imm(SignBit)}, {M::bit}},
};
// With e = expm1(2|x|), tanh is e / (e + 2); e = 2 gives 0.5. Steps 13 and 14 take 1 - q and then
// 1 - (1 - q), dropping the low bits of q so that both parts sum to exactly 1. The residual e * (1
// - q) - 2q then equals e - q * (e + 2), and step 17 adds it times the reciprocal. Reusing t12 in
// place of t14 would break that exact pairing.
constexpr Step TanhSmall[] = {
    {4, Sarvoth::FMA_LDEXP_f32_RI, {t(1), imm(1)}},
    {5, CallExpm1, {t(4)}},
    {6, Sarvoth::FMA_FADD_f32_RI, {t(5), fp(2.0f)}},
    {7, Sarvoth::ADD_FRCP_APPROX_f32_R, {t(6)}},
    {8, Sarvoth::FMA_FREXPM_f32_R, {t(6)}},
    {9, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(8), neg(t(7)), fp(1.0f), imm(0)}, {M::n}},
    {10, Sarvoth::FMA_FREXPE_f32_R, {t(6)}, {M::neg}},
    {11, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(9), t(7), t(7), t(10)}},
    {12, Sarvoth::FMA_FMUL_f32_RR, {t(11), t(5)}, {M::clamp_0_1}},
    {13, Sarvoth::FMA_FADD_f32_RI, {neg(t(12)), fp(1.0f)}},
    {14, Sarvoth::FMA_FADD_f32_RI, {neg(t(13)), fp(1.0f)}},
    {15, Sarvoth::FMA_LDEXP_f32_RI, {t(14), imm(1)}},
    {16, Sarvoth::FMA_FMA_f32_RRR, {t(5), t(13), neg(t(15))}},
    {17, Sarvoth::FMA_FMA_f32_RRR, {t(16), t(11), t(14)}},
    {18, Sarvoth::FMA_MUX_i32_RRR, {X, t(17), imm(SignBit)}, {M::bit}},
};

//===- Expansions. --------------------------------------------------------===//

Register phi(PseudoExpansion &E, Register A, MachineBasicBlock *BA, Register B, MachineBasicBlock *BB) {
  // The merged value needs a register of its own, as neither path's register is defined on the
  // other path.
  Register R = E.newReg32();
  // Each value is paired with the block control arrives from, so it must be available at the end
  // of that block. The callers enter the continuation first and make their merges before emitting
  // any rows there, because PHIs have to stand at the start of a block.
  E.B.buildPHI(R, A, BA, B, BB);
  return R;
}

// Shape: head, an optional root block, then the continuation. The large path has no block of its
// own and goes straight from head to continuation.
void expandAcosh(PseudoExpansion &E) {
  // One array serves all tables of the expansion, so steps in a later block can read temporaries
  // set in an earlier one, such as t2 in the tail.
  Register T[NumTemps];
  emitPseudoRows(E, AcoshHead, T);
  // Head is read before the split, as declarators are initialized from left to right; the merge
  // below needs it as the block the direct edge comes from.
  MachineBasicBlock *Head = E.MI.getParent(), *Root = E.split(2)[0];
  // A nonzero mask means a large |x| and skips the root.
  E.branch(Sarvoth::ADD_BRANCHZ_i32_RI, T[1], 0, None, M::ne, E.Continuation, Root);
  E.emitInto(Root);
  emitPseudoRows(E, AcoshRoot, T);
  E.jumpTo(E.Continuation);
  E.enterContinuation();
  // The merge is an argument, so it is built before the tail's rows. It picks x - 1 from the head
  // or x - 1 plus the root, and the tail reads it as input 2.
  emitPseudoRows(E, AcoshTail, T, phi(E, T[3], Head, T[11], Root));
}

void expandAsinh(PseudoExpansion &E) {
  Register T[NumTemps];
  emitPseudoRows(E, AsinhHead, T);
  // The table for the taken branch comes first and its block is returned first, so Large belongs
  // to the nonzero mask. Swapping one pair without the other would attach the merged values to the
  // wrong blocks.
  auto [Large, Root] =
      emitTwoPaths(E, Sarvoth::ADD_BRANCHZ_i32_RI, T[1], 0, None, M::ne, AsinhLarge, AsinhRoot, T);
  // The root block is reached only with t1 equal to zero, so t1 itself supplies scale 0 without
  // another move.
  Register Scale = phi(E, T[1], Root, T[16], Large), Arg = phi(E, T[15], Root, T[3], Large);
  // The order matters: Scale becomes input 2 and Arg input 3 of the tail.
  emitPseudoRows(E, AsinhTail, T, {Scale, Arg});
}

// Both paths end in e^a / 2 * f. At 8 or above a = |x| and f = 1, as e^-|x| is negligible there;
// below, a = -|x| and f = expm1(2|x|). The tail can thus be shared.
void expandSinh(PseudoExpansion &E) {
  Register T[NumTemps];
  emitPseudoRows(E, SinhHead, T);
  MachineBasicBlock *Head = E.MI.getParent(), *Small = E.split(2)[0];
  // At 8 or above control goes directly to the continuation with the values of the head.
  E.branch(Sarvoth::ADD_BRANCH_f32_RII, T[1], 0, 8.0f, M::ge, E.Continuation, Small);
  E.emitInto(Small);
  emitPseudoRows(E, SinhSmall, T);
  E.jumpTo(E.Continuation);
  E.enterContinuation();
  // The tables leave slots 6 and 7 free for these merges. Argument and factor must come from the
  // same path, so both list the same blocks.
  T[6] = phi(E, T[1], Head, T[4], Small);
  T[7] = phi(E, T[2], Head, T[5], Small);
  emitPseudoRows(E, SinhTail, T);
}

void expandTanh(PseudoExpansion &E) {
  Register T[NumTemps];
  // The absolute value is emitted by hand into t1, as the branch and the small path need it; the
  // two tables number their steps from 2 and 4 accordingly.
  E.B.buildNewDef(Sarvoth::FMA_FABS_f32_R, T[1]).addUse(E.srcReg(0)).finish(0);
  // A NaN does not satisfy the less-than test and so takes the large path, whose self-comparison
  // passes it on.
  auto [Small, Large] =
      emitTwoPaths(E, Sarvoth::ADD_BRANCH_f32_RII, T[1], 0, 8.375f, M::lt, TanhSmall, TanhLarge, T);
  // Both paths have already applied the sign, so the merge defines the destination directly and no
  // tail follows. That is why these two tables end in t3 and t18 instead of D.
  E.B.buildPHI(E.dst(), T[18], Small, T[3], Large);
}

// Pairs each pseudo with the function that replaces it. A straight-line table is emitted by
// expandRows; those that branch have their own functions above.
const CustomInserterEntry Expansions[] = {
    {Sarvoth::PSEUDO_ACOS_R, expandRows<Acos>},     {Sarvoth::PSEUDO_ASIN_R, expandRows<Asin>},
    {Sarvoth::PSEUDO_ATAN2_RR, expandRows<Atan2>},  {Sarvoth::PSEUDO_FATAN_R, expandRows<Atan>},
    {Sarvoth::PSEUDO_FACOSH_R, expandAcosh},      {Sarvoth::PSEUDO_FASINH_R, expandAsinh},
    {Sarvoth::PSEUDO_FATANH_R, expandRows<Atanh>},  {Sarvoth::PSEUDO_FCBRT_R, expandRows<Cbrt>},
    {Sarvoth::PSEUDO_FCOSH_R, expandRows<Cosh>},    {Sarvoth::PSEUDO_FSINH_R, expandSinh},
    {Sarvoth::PSEUDO_FTANH_R, expandTanh},
};

// Takes the name of the array itself, as it is both turned into a string and used to find the
// bounds.
#define SEQUENCE(Name) {#Name, std::begin(Name), std::end(Name)}
// Lists the step tables by name for use outside this namespace, with each part of a branching
// expansion as a separate entry. The expansions do not read this list, so a new table has to be
// added here as well as to its expansion.
constexpr Sequence Sequences[] = {
    SEQUENCE(Acos),      SEQUENCE(Asin),      SEQUENCE(Atan2),     SEQUENCE(Atan),     SEQUENCE(AcoshHead),
    SEQUENCE(AcoshRoot), SEQUENCE(AcoshTail), SEQUENCE(AsinhHead), SEQUENCE(AsinhRoot), SEQUENCE(AsinhLarge),
    SEQUENCE(AsinhTail), SEQUENCE(Atanh),     SEQUENCE(Cbrt),      SEQUENCE(Cosh),     SEQUENCE(SinhHead),
    SEQUENCE(SinhSmall), SEQUENCE(SinhTail),  SEQUENCE(TanhLarge), SEQUENCE(TanhSmall),
};
#undef SEQUENCE

} // namespace

// The returned view owns nothing; it stays valid because the array has static storage.
ArrayRef<CustomInserterEntry> llvm::getInverseTrigExpansions() { return Expansions; }
ArrayRef<Sequence> llvm::getInverseTrigSequences() { return Sequences; }

//===- SarvothExpandExpLog.cpp - Exponentials, logarithms and powers ------===//
//
// The fp32 exponentials split x into a table index and a remainder with a
// multiply-add onto 3*2^-10 clamped to [0, 1], read the exponential table,
// correct with a short polynomial and scale by the integer part; a last
// NaN-propagating maximum with x lets a NaN through whatever the table path
// computed. The logarithms split x into mantissa and exponent, read the
// logarithm table for the reduction factor and the value, and add a
// polynomial. The powers are an extended-precision log2 of |x| times y,
// exponentiated, with the special cases decided apart and applied last.
//
//===----------------------------------------------------------------------===//

#include "SarvothCustomInserter.h"

#include "SarvothInstrInfo.h"
#include "SarvothSubtarget.h"

using namespace llvm;
using namespace llvm::SarvothSeq;
namespace M = llvm::SarvothMod;

namespace {

// Supplies the step tables for exponentials, logarithms and powers, and the map from each pseudo
// instruction to the code that emits it. A row writes one numbered temporary for later rows to
// read, or D for the pseudo's result. Where a pseudo uses two tables, such as a common logarithm
// head with a tail per base, both run over the same temporaries, so their numbers must agree. Some
// pseudos go to builder functions instead of a table here.
constexpr Source X = in(0), Y = in(1);
constexpr uint8_t D = 0;

//===- Exponentials. ------------------------------------------------------===//

// The one-instruction exponential of x * Log2Base.
template <int64_t Log2Base>
constexpr Step ExpTable2[] = {
    {1, Sarvoth::FMA_FMUL_f32_RI, {X, imm(Log2Base)}},
    {2, Sarvoth::FMA_FMA_RSCALE_f32_RIII, {t(1), fp(1.0f), fp(0.0f), imm(0x18)}},
    {3, Sarvoth::FMA_F32_TO_S32_R, {t(2)}},
    {D, Sarvoth::ADD_FEXP_f32_RR, {t(3), X}},
};

// Near 3*2^-10 the last bit of a float is worth 2^-32, and row 1 adds x*log2(10)*2^-28, so t1's
// bits less 0x3B400000 count sixteenths of the binary exponent. For x = 1 that is 53 = 3*16 + 5:
// table index 5, integer part 3, remainder 0.00284. Rows 3 and 5 subtract the sixteenths with a
// constant in two parts, for accuracy. The remainder is held four times too large, so the clamp to
// [-1, 1] limits it to a quarter, until row 6 divides by four.
constexpr Step Exp10[] = {
    {1, Sarvoth::FMA_FMA_f32_RII, {X, imm(0x32549A78), imm(0x3B400000)}, {M::clamp_0_1}},
    {2, Sarvoth::FMA_FADD_f32_RI, {t(1), imm(0xBB400000)}},
    {3, Sarvoth::FMA_FMA_RSCALE_f32_RIRI, {t(2), imm(0xCC9A4000), X, imm(2)}},
    {4, Sarvoth::FMA_ISUB_i32_RI, {t(1), imm(0x3B400000)}},
    {5, Sarvoth::FMA_FMA_RSCALE_f32_RIRI, {t(2), imm(0x487B2BD8), t(3), imm(0)}, {M::clamp_m1_1}},
    {6, Sarvoth::ADD_LDEXP_f32_RI, {t(5), imm(-2)}},
    {7, Sarvoth::FMA_FMA_f32_RII, {t(6), imm(0x400237F1), imm(0x4029AA93)}},
    {8, Sarvoth::ADD_FEXP_TABLE_u4_R, {t(1)}},
    {9, Sarvoth::FMA_FMA_f32_RRI, {t(6), t(7), imm(0x40135D8E)}},
    {10, Sarvoth::FMA_FMUL_f32_RR, {t(6), t(9)}},
    {11, Sarvoth::FMA_ARSHIFT_i32_RI, {t(4), imm(4)}},
    {12, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(10), t(8), t(8), t(11)}, {M::clamp_0_inf}},
    {D, Sarvoth::FMA_FMAX_f32_RR, {t(12), X}, {M::nan_propagate}},
};

// Reduces as Exp10 does, but with a single constant for ln(2)/16, so the remainder is less exact
// than in Exp. The polynomial forms e^r - 1 as r + r*r*(1/2 + r/6), and row 10 multiplies by the
// table value and adds it back. For x = 1 the count is 23 = 16 + 7 and r = 0.0036, giving
// 2*2^(7/16)*1.0036 = 2.718.
constexpr Step ExpFast[] = {
    {1, Sarvoth::FMA_FMA_f32_RII, {X, imm(0x31B8AA3B), imm(0x3B400000)}, {M::clamp_0_1}},
    {2, Sarvoth::FMA_FADD_f32_RI, {t(1), imm(0xBB400000)}},
    {3, Sarvoth::FMA_FMA_RSCALE_f32_RIRI, {t(2), imm(0xCD317218), X, imm(0)}, {M::clamp_m1_1}},
    {4, Sarvoth::FMA_FMA_f32_RII, {t(3), imm(0x3E2AAACD), imm(0x3F00010E)}},
    {5, Sarvoth::ADD_FEXP_TABLE_u4_R, {t(1)}},
    {6, Sarvoth::FMA_FMUL_f32_RR, {t(3), t(4)}},
    {7, Sarvoth::FMA_ISUB_i32_RI, {t(1), imm(0x3B400000)}},
    {8, Sarvoth::FMA_FMA_f32_RRR, {t(3), t(6), t(3)}},
    {9, Sarvoth::FMA_ARSHIFT_i32_RI, {t(7), imm(4)}},
    {10, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(8), t(5), t(5), t(9)}, {M::clamp_0_inf}},
    {D, Sarvoth::FMA_FMAX_f32_RR, {X, t(10)}, {M::nan_propagate}},
};

// Differs from ExpFast in the reduction: row 3 uses ln(2)/16 rounded up to a few bits, and row 4
// adds back the excess. Only row 4 clamps, since t3 is not yet the final remainder.
constexpr Step Exp[] = {
    {1, Sarvoth::FMA_FMA_f32_RII, {X, imm(0x31B8AA3B), imm(0x3B400000)}, {M::clamp_0_1}},
    {2, Sarvoth::FMA_FADD_f32_RI, {t(1), neg(imm(0x3B400000))}},
    {3, Sarvoth::FMA_FMA_f32_RIR, {t(2), imm(0xCD318000), X}},
    {4, Sarvoth::FMA_FMA_f32_RIR, {t(2), imm(0x475E8083), t(3)}, {M::clamp_m1_1}},
    {5, Sarvoth::FMA_FMA_f32_RII, {t(4), imm(0x3E2AAACD), imm(0x3F00010E)}},
    {6, Sarvoth::ADD_FEXP_TABLE_u4_R, {t(1)}},
    {7, Sarvoth::FMA_FMUL_f32_RR, {t(4), t(5)}},
    {8, Sarvoth::FMA_ISUB_i32_RI, {t(1), imm(0x3B400000)}},
    {9, Sarvoth::FMA_FMA_f32_RRR, {t(4), t(7), t(4)}},
    {10, Sarvoth::FMA_ARSHIFT_i32_RI, {t(8), imm(4)}},
    {11, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(9), t(6), t(6), t(10)}, {M::clamp_0_inf}},
    {D, Sarvoth::FMA_FMAX_f32_RR, {t(11), X}, {M::nan_propagate}},
};

// Reduced precision: x scaled into the table's range by a rescaling
// multiply-add (base 10) or add (base 2), its fraction through the small
// table.
constexpr Step HalfExp10Scale[] = {
    {1, Sarvoth::FMA_MOV_i32_I, {imm(0x43200000)}},
    {2, Sarvoth::FMA_MOV_i32_I, {imm(-96)}},
    {3, Sarvoth::FMA_MOV_i32_I, {imm(0x40549A78)}},
    {4, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {X, t(3), t(1), t(2)}, {M::clamp_0_1}},
};
// t4 = (x + 160)*2^-96. The tail's further 2^-49 makes t6 subnormal, where one bit is worth
// 2^-149, so its bits count sixteenths of x + 160. x = 1.5 gives 161.5*16 = 2584 = 161*16 + 8, so
// index 8 and integer part 161. Number 3 is skipped so that the scaled value is t4, as in the base
// 10 table.
constexpr Step HalfExp2Scale[] = {
    {1, Sarvoth::FMA_MOV_i32_I, {imm(0x43200000)}},
    {2, Sarvoth::FMA_MOV_i32_I, {imm(-96)}},
    {4, Sarvoth::ADD_FADD_RSCALE_f32_RRR, {X, t(1), t(2)}, {M::clamp_0_1}},
};
// Both continue from the scaled value t4.
constexpr Step HalfExpTail[] = {
    {5, Sarvoth::FMA_MOV_i32_I, {imm(-49)}},
    {6, Sarvoth::FMA_LDEXP_f32_RR, {t(4), t(5)}},
    {7, Sarvoth::FMA_MOV_i32_I, {imm(0x58000000)}},
    {8, Sarvoth::FMA_FMA_f32_RRR, {t(7), neg(t(6)), t(4)}},
    {9, Sarvoth::ADD_FEXP_TABLE_u4_R, {t(6)}, {M::small}},
    {10, Sarvoth::FMA_MOV_i32_I, {imm(0x0F800000)}},
    {11, Sarvoth::FMA_MOV_i32_I, {imm(0x3F316AFE)}},
    {12, Sarvoth::FMA_FMA_f32_RRR, {t(8), t(11), t(10)}},
    {13, Sarvoth::FMA_ARSHIFT_i32_RI, {t(6), imm(4)}},
    {14, Sarvoth::FMA_FMUL_RSCALE_f32_RRR, {t(9), t(12), t(13)}, {M::clamp_0_inf}},
    {D, Sarvoth::FMA_FMAX_f32_RR, {t(14), X}, {M::nan_propagate}},
};

// Uses e^r = 1 + r in place of a polynomial. The remainder is at most ln(2)/32, about 0.022, so
// the dropped r*r/2 stays near 0.0002.
constexpr Step HalfExp[] = {
    {1, Sarvoth::FMA_FMA_f32_RII, {X, imm(0x31B8AA3B), imm(0x3B400000)}, {M::clamp_0_1}},
    {2, Sarvoth::FMA_FADD_f32_RI, {t(1), imm(0xBB400000)}},
    {3, Sarvoth::FMA_FMA_f32_RIR, {t(2), imm(0xCD317210), X}, {M::clamp_m1_1}},
    {4, Sarvoth::ADD_FEXP_TABLE_u4_R, {t(1)}},
    {5, Sarvoth::FMA_ISUB_i32_RI, {t(1), imm(0x3B400000)}},
    {6, Sarvoth::FMA_ARSHIFT_i32_RI, {t(5), imm(4)}},
    {7, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(3), t(4), t(4), t(6)}, {M::clamp_0_inf}},
    {D, Sarvoth::FMA_FMAX_f32_RR, {X, t(7)}, {M::nan_propagate}},
};

//===- Logarithms. --------------------------------------------------------===//

// The one-instruction logarithm's log2 times ToBase.
template <int64_t ToBase>
constexpr Step LogTable2[] = {
    {1, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::log}},
    {2, Sarvoth::ADD_FLOGD_f32_R, {X}},
    {3, Sarvoth::FMA_FADD_LSCALE_f32_IR, {fp(-1.0f), X}},
    {4, Sarvoth::FMA_S32_TO_F32_R, {t(1)}},
    {5, Sarvoth::FMA_FMA_f32_RRR, {t(2), t(3), t(4)}},
    {D, Sarvoth::FMA_FMUL_f32_RI, {t(5), imm(ToBase)}},
};

// ln x = the reduced mantissa's polynomial (t10, times t3) plus the table
// value and the exponent times ln 2 (t9). Log10 scales the sum.
constexpr Step LogHead[] = {
    {1, Sarvoth::FMA_FREXPM_f32_R, {X}, {M::log}},
    {2, Sarvoth::ADD_FLOG_TABLE_f32_R, {X}, {M::red}},
    {3, Sarvoth::FMA_FMA_f32_RRI, {t(1), t(2), imm(0xBF800000)}},
    {4, Sarvoth::ADD_FLOG_TABLE_f32_R, {X}, {M::natural}},
    {5, Sarvoth::FMA_FMA_f32_RII, {t(3), imm(0xBE800000), imm(0x3EAAAAAB)}},
    {6, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::log}},
    {7, Sarvoth::FMA_FMA_f32_RRI, {t(3), t(5), imm(0xBF000000)}},
    {8, Sarvoth::FMA_S32_TO_F32_R, {t(6)}},
    {9, Sarvoth::FMA_FMA_f32_RIR, {t(8), imm(0x3F317218), t(4)}},
    {10, Sarvoth::FMA_FMA_f32_RRI, {t(3), t(7), imm(0x3F800000)}},
};
// t3 = z is the reduced mantissa less one, and z*t10 is the series z - z^2/2 + z^3/3 - z^4/4. For
// z = 0.1, t10 = 0.95308 and the product is 0.095308, against ln 1.1 = 0.095310. The larger t9
// joins only in this last fused step.
constexpr Step LogTail[] = {
    {D, Sarvoth::FMA_FMA_f32_RRR, {t(3), t(10), t(9)}},
};
// Needs the whole natural logarithm in t11 before multiplying by 0x3EDE5BD9, which is 1/ln(10), so
// it rounds once more than LogTail.
constexpr Step Log10Tail[] = {
    {11, Sarvoth::FMA_FMA_f32_RRR, {t(3), t(10), t(9)}},
    {D, Sarvoth::FMA_FMUL_f32_RI, {t(11), imm(0x3EDE5BD9)}},
};

// One polynomial term shorter than LogHead with LogTail; its coefficients are near 1/3 and -1/2
// but not equal to them.
constexpr Step LogFast[] = {
    {1, Sarvoth::FMA_FREXPM_f32_R, {X}, {M::log}},
    {2, Sarvoth::ADD_FLOG_TABLE_f32_R, {X}, {M::red}},
    {3, Sarvoth::FMA_FMA_f32_RRI, {t(1), t(2), imm(0xBF800000)}},
    {4, Sarvoth::ADD_FLOG_TABLE_f32_R, {X}, {M::natural}},
    {5, Sarvoth::FMA_FMA_f32_RII, {t(3), imm(0x3EAB3200), imm(0xBF0003F0)}},
    {6, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::log}},
    {7, Sarvoth::FMA_FMA_f32_RRI, {t(3), t(5), fp(1.0f)}},
    {8, Sarvoth::FMA_S32_TO_F32_R, {t(6)}},
    {9, Sarvoth::FMA_FMA_f32_RIR, {t(8), imm(0x3F317218), t(4)}},
    {D, Sarvoth::FMA_FMA_f32_RRR, {t(3), t(7), t(9)}},
};

// log2(e) is held in two parts: 0x3FB8AA3B is the rounded value and 0x32A57060, about 1.9e-8, is
// what the rounding lost. Row 10 adds the small part to the higher-order terms, and row 12 brings
// in the main product t5 last. Exponent and table value are summed apart in t11, so the small
// terms are gathered before they meet the large ones.
constexpr Step Log2[] = {
    {1, Sarvoth::FMA_FREXPM_f32_R, {X}, {M::log}},
    {2, Sarvoth::ADD_FLOG_TABLE_f32_R, {X}, {M::red}},
    {3, Sarvoth::FMA_FMA_f32_RRI, {t(1), t(2), imm(0xBF800000)}},
    {4, Sarvoth::ADD_FLOG_TABLE_f32_R, {X}, {M::base2}},
    {5, Sarvoth::FMA_FMUL_f32_RI, {t(3), imm(0x3FB8AA3B)}},
    {6, Sarvoth::FMA_FMA_f32_RII, {t(3), imm(0xBE800000), imm(0x3EAAAAAB)}},
    {7, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::log}},
    {8, Sarvoth::FMA_FMA_f32_RRI, {t(3), t(6), imm(0xBF000000)}},
    {9, Sarvoth::FMA_S32_TO_F32_R, {t(7)}},
    {10, Sarvoth::FMA_FMA_f32_RRI, {t(5), t(8), imm(0x32A57060)}},
    {11, Sarvoth::FMA_FADD_f32_RR, {t(9), t(4)}},
    {12, Sarvoth::FMA_FMA_f32_RRR, {t(3), t(10), t(5)}},
    {D, Sarvoth::FMA_FADD_f32_RR, {t(12), t(11)}},
};

// Reduced precision: log2 x as t10 + t8; log10 scales it.
constexpr Step HalfLog2Head[] = {
    {1, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::log}},
    {2, Sarvoth::FMA_FREXPM_f32_R, {X}, {M::log}},
    {3, Sarvoth::ADD_FLOG_TABLE_f32_R, {X}, {M::red}},
    {4, Sarvoth::FMA_MOV_i32_I, {imm(0xBF800000)}},
    {5, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(2), t(3), t(4), imm(-1)}},
    {6, Sarvoth::ADD_FLOG_TABLE_f32_R, {X}, {M::base2}},
    {7, Sarvoth::FMA_FMA_f32_RRR, {t(5), neg(t(5)), t(5)}},
    {8, Sarvoth::FMA_S32_TO_F32_R, {t(1)}},
    {9, Sarvoth::FMA_MOV_i32_I, {imm(0x4038AA3B)}},
    {10, Sarvoth::FMA_FMA_f32_RRR, {t(7), t(9), t(6)}},
};
// In the head, t5 is z/2, so t5 - t5*t5 is half of z - z^2/2, and t9 = 2*log2(e) makes up for the
// half. t8 is the exponent as a float.
constexpr Step HalfLog2Tail[] = {
    {D, Sarvoth::FMA_FADD_f32_RR, {t(10), t(8)}},
};
// 0x3E9A209B is log10(2): x = 1000 gives 9.9658*0.30103 = 3.
constexpr Step HalfLog10Tail[] = {
    {11, Sarvoth::FMA_FADD_f32_RR, {t(10), t(8)}},
    {12, Sarvoth::FMA_MOV_i32_I, {imm(0x3E9A209B)}},
    {D, Sarvoth::FMA_FMUL_f32_RR, {t(11), t(12)}},
};

// Row 9 halves -z*z and the exponent term together, which is why row 7 multiplies by 2*ln(2) and
// not ln(2). The sum is z + table value + exponent*ln(2) - z*z/2.
constexpr Step HalfLog[] = {
    {1, Sarvoth::FMA_FREXPM_f32_R, {X}, {M::log}},
    {2, Sarvoth::ADD_FLOG_TABLE_f32_R, {X}, {M::red}},
    {3, Sarvoth::FMA_FMA_f32_RRI, {t(1), t(2), imm(0xBF800000)}},
    {4, Sarvoth::ADD_FLOG_TABLE_f32_R, {X}, {M::natural}},
    {5, Sarvoth::FMA_FREXPE_f32_R, {X}, {M::log}},
    {6, Sarvoth::FMA_S32_TO_F32_R, {t(5)}},
    {7, Sarvoth::FMA_FMUL_f32_RI, {t(6), imm(0x3FB17218)}},
    {8, Sarvoth::FMA_FADD_f32_RR, {t(3), t(4)}},
    {9, Sarvoth::FMA_FMA_RSCALE_f32_RRRI, {t(3), neg(t(3)), t(7), imm(-1)}},
    {D, Sarvoth::FMA_FADD_f32_RR, {t(8), t(9)}},
};

//===- Powers. ------------------------------------------------------------===//

// y * log2|x| in two parts (t12 high, t18 low), its integer part t22 and
// fraction t23; the exponential of the fraction scaled by the integer part,
// and the special cases Mode (pow or powr) decides from x and y.
template <uint16_t Mode>
constexpr Step Pow[] = {
    {1, Sarvoth::FMA_FABS_f32_R, {X}},
    {2, Sarvoth::ADD_FREXPM_f32_R, {abs(X)}, {M::log}},
    {3, Sarvoth::ADD_FLOG_TABLE_f32_R, {abs(X)}, {M::red}},
    {4, Sarvoth::FMA_FMA_f32_RRI, {t(2), t(3), imm(0xBF800000)}},
    {5, Sarvoth::ADD_FLOG_TABLE_f32_R, {t(1)}, {M::base2, M::high}},
    {6, Sarvoth::FMA_FMA_f32_RII, {t(4), imm(0x3E4CCCCD), imm(0xBE800000)}},
    {7, Sarvoth::ADD_FREXPE_f32_R, {t(1)}, {M::log}},
    {8, Sarvoth::FMA_FMA_f32_RRI, {t(4), t(6), imm(0x3EAAAAAB)}},
    {9, Sarvoth::FMA_S32_TO_F32_R, {t(7)}},
    {10, Sarvoth::FMA_FMA_f32_RRI, {t(4), t(8), imm(0xBF000000)}},
    {11, Sarvoth::FMA_FADD_f32_RR, {t(9), t(5)}},
    {12, Sarvoth::FMA_FMA_f32_RIR, {t(4), imm(0x3FB8AA3B), t(11)}},
    {13, Sarvoth::FMA_FADD_f32_RR, {t(12), neg(t(11))}},
    {14, Sarvoth::FMA_FMA_f32_RIR, {t(13), t(10), imm(0x32A57060)}},
    {15, Sarvoth::ADD_FLOG_TABLE_f32_R, {t(1)}, {M::base2, M::low}},
    {16, Sarvoth::FMA_FMA_f32_RIR, {t(4), imm(0x3FB8AA3B), neg(t(13))}},
    {17, Sarvoth::FMA_FADD_f32_RR, {t(16), t(15)}},
    {18, Sarvoth::FMA_FMA_f32_RRR, {t(4), t(14), t(17)}},
    {19, Sarvoth::FMA_FMA_f32_RRR, {t(12), Y, imm(0x4B400000)}},
    {20, Sarvoth::FMA_FADD_f32_RR, {t(19), imm(0xCB400000)}},
    {21, Sarvoth::FMA_FMA_f32_RRR, {t(12), Y, neg(t(20))}},
    {22, Sarvoth::FMA_F32_TO_S32_R, {t(20)}, {M::round_zero}},
    {23, Sarvoth::FMA_FMA_f32_RRR, {t(18), Y, t(21)}},
    {24, Sarvoth::ADD_FPOW_SC_DET_f32_RR, {X, Y}, {Mode}},
    {25, Sarvoth::FMA_FADD_f32_RI, {t(23), imm(0x49400000)}, {M::clamp_0_inf}},
    {26, Sarvoth::ADD_ISUB_i32_RI, {t(25), imm(0x49400000)}},
    {27, Sarvoth::ADD_FADD_RSCALE_f32_RII, {t(25), imm(0xC9400000), imm(0)}},
    {28, Sarvoth::ADD_FADD_f32_RR, {t(23), neg(t(27))}, {M::clamp_m1_1}},
    {29, Sarvoth::FMA_FMA_f32_RRR, {t(28), imm(0x3D635635), imm(0x3E75FFFA)}},
    {30, Sarvoth::ADD_FEXP_TABLE_u4_R, {t(25)}},
    {31, Sarvoth::FMA_FMA_f32_RRI, {t(28), t(29), imm(0x3F317218)}},
    {32, Sarvoth::FMA_ARSHIFT_i32_RI, {t(26), imm(4)}},
    {33, Sarvoth::FMA_FMUL_f32_RR, {t(28), t(31)}},
    {34, Sarvoth::ADD_IADD_s32_RR, {t(32), t(22)}, {M::sat}},
    {35, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(33), t(30), t(30), t(34)}, {M::clamp_0_inf}},
    {D, Sarvoth::ADD_FPOW_SC_APPLY_RR, {t(35), t(24)}},
};

//===- Expansions. --------------------------------------------------------===//

constexpr auto Table2 = &SarvothSubtarget::hasIsaImplementsInstructionsTable2;
// For the builder functions that take the feature as a flag, where expandByFeature would choose
// between two tables.
bool hasTable2(const PseudoExpansion &E) { return (E.ST.*Table2)(); }

// The builder calls differ in argument order: emitExpm1 and emitLog1p take the destination first,
// the others the sources. In Pow, adding 0x4B400000, or 1.5*2^23, leaves no fraction bits, so t20
// is y*log2|x| as a whole number. Adding 0x49400000, or 1.5*2^19, leaves four, so t25 counts
// sixteenths for the table, like t1 in the exponentials.
const CustomInserterEntry Expansions[] = {
    {Sarvoth::PSEUDO_FEXP10_FAST_R, expandRows<ExpTable2<0x40549A78>>},
    {Sarvoth::PSEUDO_FEXP10_R, expandRows<Exp10>},
    {Sarvoth::PSEUDO_FEXP2_FAST_R, [](PseudoExpansion &E) { E.B.emitExp2Fast(E.srcReg(0), E.dst(), hasTable2(E)); }},
    {Sarvoth::PSEUDO_FEXP2_MUL_FAST_RR,
     [](PseudoExpansion &E) { E.B.emitExp2MulFast(E.srcReg(0), E.srcReg(1), E.dst()); }},
    {Sarvoth::PSEUDO_FEXP2_R, [](PseudoExpansion &E) { E.B.emitExp2(E.srcReg(0), E.dst()); }},
    {Sarvoth::PSEUDO_FEXPM1_R, [](PseudoExpansion &E) { E.B.emitExpm1(E.dst(), E.srcReg(0)); }},
    {Sarvoth::PSEUDO_FEXP_FAST_R, expandByFeature<Table2, ExpTable2<0x3FB8AA3B>, ExpFast>},
    {Sarvoth::PSEUDO_FEXP_R, expandRows<Exp>},
    {Sarvoth::PSEUDO_HALF_EXP10_R, expandRows<HalfExp10Scale, HalfExpTail>},
    {Sarvoth::PSEUDO_HALF_EXP2_R, expandRows<HalfExp2Scale, HalfExpTail>},
    {Sarvoth::PSEUDO_HALF_EXP_R, expandRows<HalfExp>},
    {Sarvoth::PSEUDO_FLOG10_FAST_R, expandRows<LogTable2<0x3E9A209B>>},
    {Sarvoth::PSEUDO_FLOG10_R, expandRows<LogHead, Log10Tail>},
    {Sarvoth::PSEUDO_FLOG1P_R, [](PseudoExpansion &E) { E.B.emitLog1p(E.dst(), E.srcReg(0)); }},
    {Sarvoth::PSEUDO_FLOG2_FAST_R, [](PseudoExpansion &E) { E.B.emitLog2Fast(E.srcReg(0), E.dst(), hasTable2(E)); }},
    {Sarvoth::PSEUDO_FLOG2_R, expandRows<Log2>},
    {Sarvoth::PSEUDO_FLOG_FAST_R, expandByFeature<Table2, LogTable2<0x3F317218>, LogFast>},
    {Sarvoth::PSEUDO_FLOG_R, expandRows<LogHead, LogTail>},
    {Sarvoth::PSEUDO_HALF_LOG10_R, expandRows<HalfLog2Head, HalfLog10Tail>},
    {Sarvoth::PSEUDO_HALF_LOG2_R, expandRows<HalfLog2Head, HalfLog2Tail>},
    {Sarvoth::PSEUDO_HALF_LOG_R, expandRows<HalfLog>},
    {Sarvoth::PSEUDO_POW_RR, expandRows<Pow<M::pow>>},
    {Sarvoth::PSEUDO_POWR_RR, expandRows<Pow<M::powr>>},
};

#define SEQUENCE(Name) {#Name, std::begin(Name), std::end(Name)}
// Template instances are written out by hand so that their names say log2 10 or pow instead of a
// bit pattern. Heads and tails are separate entries, so LogTail reads temporaries that only
// LogHead sets.
constexpr Sequence Sequences[] = {
    {"ExpTable2<log2 10>", std::begin(ExpTable2<0x40549A78>), std::end(ExpTable2<0x40549A78>)},
    {"ExpTable2<log2 e>", std::begin(ExpTable2<0x3FB8AA3B>), std::end(ExpTable2<0x3FB8AA3B>)},
    SEQUENCE(Exp10),
    SEQUENCE(ExpFast),
    SEQUENCE(Exp),
    SEQUENCE(HalfExp10Scale),
    SEQUENCE(HalfExp2Scale),
    SEQUENCE(HalfExpTail),
    SEQUENCE(HalfExp),
    {"LogTable2<log10 2>", std::begin(LogTable2<0x3E9A209B>), std::end(LogTable2<0x3E9A209B>)},
    {"LogTable2<ln 2>", std::begin(LogTable2<0x3F317218>), std::end(LogTable2<0x3F317218>)},
    SEQUENCE(LogHead),
    SEQUENCE(LogTail),
    SEQUENCE(Log10Tail),
    SEQUENCE(LogFast),
    SEQUENCE(Log2),
    SEQUENCE(HalfLog2Head),
    SEQUENCE(HalfLog2Tail),
    SEQUENCE(HalfLog10Tail),
    SEQUENCE(HalfLog),
    {"Pow<pow>", std::begin(Pow<M::pow>), std::end(Pow<M::pow>)},
    {"Pow<powr>", std::begin(Pow<M::powr>), std::end(Pow<M::powr>)},
};
#undef SEQUENCE

} // namespace

// A view of static data, which the caller must not outfit with its own lifetime: nothing is
// copied.
ArrayRef<CustomInserterEntry> llvm::getExpLogExpansions() { return Expansions; }
ArrayRef<Sequence> llvm::getExpLogSequences() { return Sequences; }

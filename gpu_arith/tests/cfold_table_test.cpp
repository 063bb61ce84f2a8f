// The documented values of the table-driven operations, in both instances where they differ. Cases marked
// "fitted row" read a row of the interpolation table that this project fitted itself (see
// gen/cfold_table_gen.cpp): they hold for this project's table and change if the hardware's own rows replace it.
#include "cfold.h"
#include "cfold_test_util.h"

#include <gtest/gtest.h>

namespace {

using cfoldtest::checkAll;
using cfoldtest::hex;

namespace sh = cfold_shader_ir;
namespace ll = cfold_llvm;

// Arguments and results are raw IEEE bit patterns, so signed zeros, NaN payloads and last bits are
// compared exactly. The reciprocal seed covers the fraction only: 1.0 and 2^32 (0x4f800000) both
// give 2.0, and the caller has to supply the exponent. A denormal is normalised first: 0x00600000
// shifted left by one has its leading one at bit 23 and fraction 0x400000, the fraction of 1.5.
// The square root seed also depends on exponent parity, so 4.0 matches 1.0 while 2.0 does not, and
// the shift of a denormal must keep that parity.
TEST(CfoldTable, LinearSeeds) {
  // The three cube root lookups combine as seed x 2^exponent x scale, approximating the reciprocal
  // cube root. For 2^-127 (0x00400000) that is 2.0 x 2^41 x 1.26, about 2^42.33; for 1.0 it is 2.0
  // x 2^-1 x almost 1. The scale is picked by the biased exponent modulo 3, with 255 standing in
  // for that denormal, hence r = 0. The uint32_t casts are needed because Case holds uint64_t: a
  // signed result would be a narrowing conversion inside the braces, and -1 would widen to 64 one
  // bits.
  checkAll({
      {"rcp seed of 1.0 is 2.0", cfold_frcp_approx_f32(0x3f800000), 0x40000000},
      {"rcp seed ignores the exponent", cfold_frcp_approx_f32(0x4f800000), 0x40000000},
      {"rcp seed keeps the sign", cfold_frcp_approx_f32(0xbf800000), 0xc0000000},
      {"rcp seed of -0", cfold_frcp_approx_f32(0x80000000), 0xff800000},
      {"rcp seed of +inf", cfold_frcp_approx_f32(0x7f800000), 0},
      {"rcp seed of -inf", cfold_frcp_approx_f32(0xff800000), 0x80000000},
      {"rcp seed quiets a NaN", cfold_frcp_approx_f32(0xff800001), 0xffc00001},
      {"rcp seed of a denormal reads the aligned fraction", cfold_frcp_approx_f32(0x00600000),
       cfold_frcp_approx_f32(0x3fc00000)},
      {"rcp seed of the smallest denormal", cfold_frcp_approx_f32(0x00000001), 0x40000000},
      {"rsq seed of 1.0", cfold_frsq_approx_f32(0x3f800000, false), 0x40000000},
      {"rsq seed of 2.0", cfold_frsq_approx_f32(0x40000000, false), 0x3fb50800},
      {"rsq seed of 4.0 equals that of 1.0", cfold_frsq_approx_f32(0x40800000, false), 0x40000000},
      {"rsq seed of -1, flag 0", cfold_frsq_approx_f32(0xbf800000, false), 0x7fcc0000},
      {"rsq seed of -1, flag 1", cfold_frsq_approx_f32(0xbf800000, true), 0x7fd00000},
      {"rsq seed of +0", cfold_frsq_approx_f32(0, false), 0x7f800000},
      {"rsq seed of -0", cfold_frsq_approx_f32(0x80000000, true), 0xff800000},
      {"rsq seed of +inf", cfold_frsq_approx_f32(0x7f800000, false), 0},
      {"rsq seed of -inf is negative", cfold_frsq_approx_f32(0xff800000, false), 0x7fcc0000},
      {"rsq seed of denormal 2^-127 (odd shift) as 2^-1", cfold_frsq_approx_f32(0x00400000, false),
       cfold_frsq_approx_f32(0x3f000000, false)},
      {"rsq seed of denormal 2^-128 as 2^-2", cfold_frsq_approx_f32(0x00200000, false),
       cfold_frsq_approx_f32(0x3e800000, false)},
      {"cbrt exponent of 1.0", uint32_t(cfold_cbrt_exponent_f32(0x3f800000)), uint32_t(-1)},
      {"cbrt exponent of biased 130", uint32_t(cfold_cbrt_exponent_f32(0x41000000)), uint32_t(-2)},
      {"cbrt exponent of 0x00400000", uint32_t(cfold_cbrt_exponent_f32(0x00400000)), 41},
      {"cbrt exponent of 0x00000001", uint32_t(cfold_cbrt_exponent_f32(0x00000001)), 49},
      {"cbrt exponent of NaN", uint32_t(cfold_cbrt_exponent_f32(0x7fc00000)), 0},
      {"cbrt scale, exponent 126 (r = 0)", cfold_cbrt_scale_f32(0x3f000000), 0x3fa14518},
      {"cbrt scale, exponent 127 (r = 1), bit 22 clear", cfold_cbrt_scale_f32(0x3f800000), 0x3f7fff6c},
      {"cbrt scale, exponent 127 (r = 1), bit 22 set", cfold_cbrt_scale_f32(0x3fc00000), 0x3f7ffffc},
      {"cbrt scale, exponent 128 (r = 2)", cfold_cbrt_scale_f32(0x40000000), 0x3f4b2ff5},
      {"cbrt scale of zero", cfold_cbrt_scale_f32(0x80000000), 0x3f800000},
      {"cbrt scale of denormal 0x00400000 (k = 255)", cfold_cbrt_scale_f32(0x00400000), 0x3fa14518},
      {"cbrt seed at node 0 is the base alone", cfold_cbrt_table_f32(0x3f800000), 0x40000000},
      {"cbrt seed, odd half adds one slope", cfold_cbrt_table_f32(0x3fbc0000), 0x3fe13400},
      {"cbrt seed of -0", cfold_cbrt_table_f32(0x80000000), 0xff800000},
  });
}

// Every value below reads only a published row of the interpolation table unless marked.
TEST(CfoldTable, QuadraticInterpolation) {
  // The first argument of cfold_fexp_f32_op is signed fixed point with 24 fraction bits:
  // 0x7f000000 is 127, 0x82000000 is -126 and 0x00800000 is 0.5. The second is the original float,
  // which brings in the NaN that fixed point cannot express. Rows follow the operand's fraction:
  // 0.5 is 32/64, so fexp moves from row 128 to 160, and frcp of 1.5 moves from row 63 down to 31.
  // frsq uses row 96 for even powers of two and row 64 for odd ones, denormals included: 2^-130
  // gives 2^65 from row 96.
  checkAll({
      {"frcp of +0", cfold_frcp_f32(0), 0x7f800000},
      {"frcp of -0", cfold_frcp_f32(0x80000000), 0xff800000},
      {"frcp of +inf", cfold_frcp_f32(0x7f800000), 0},
      {"frcp of -inf", cfold_frcp_f32(0xff800000), 0x80000000},
      {"frcp quiets a NaN", cfold_frcp_f32(0x7f800001), 0x7fc00001},
      {"frcp of 0x00200000 overflows", cfold_frcp_f32(0x00200000), 0x7f800000},
      {"frcp of -0x00200000 overflows", cfold_frcp_f32(0x80200000), 0xff800000},
      {"frcp of 1.0 (row 63)", cfold_frcp_f32(0x3f800000), 0x3f800000},
      {"frcp of 2^126 (row 63)", cfold_frcp_f32(0x7e800000), 0x00800000},
      {"frcp of 2^127 gives a denormal (row 63)", cfold_frcp_f32(0x7f000000), 0x00400000},
      {"frcp of 1.5 x 2^126 gives a denormal (row 31, fitted row)", cfold_frcp_f32(0x7ec00000), 0x00555555},
      {"frcp of 3.0 (row 31, fitted row)", cfold_frcp_f32(0x40400000), 0x3eaaaaab},
      {"frcp of -3.0 (fitted row)", cfold_frcp_f32(0xc0400000), 0xbeaaaaab},
      {"frsq of 1.0 (row 96)", cfold_frsq_f32(0x3f800000), 0x3f800000},
      {"frsq of 4.0 (row 96)", cfold_frsq_f32(0x40800000), 0x3f000000},
      {"frsq of 2.0 (row 64, fitted row)", cfold_frsq_f32(0x40000000), 0x3f3504f3},
      {"frsq of -0", cfold_frsq_f32(0x80000000), 0xff800000},
      {"frsq of -1", cfold_frsq_f32(0xbf800000), 0x7fd00000},
      {"frsq of +inf", cfold_frsq_f32(0x7f800000), 0},
      {"frsq of denormal 2^-130 (row 96)", cfold_frsq_f32(0x00080000), 0x60000000},
      {"frsq of denormal 2^-131 (row 64, fitted row)", cfold_frsq_f32(0x00040000), 0x603504f3},
      {"fexp of 0 (row 128)", cfold_fexp_f32_op(0, 0), 0x3f800000},
      {"fexp of 127 (row 128)", cfold_fexp_f32_op(0x7f000000, 0x42fe0000), 0x7f000000},
      {"fexp of -126 (row 128)", cfold_fexp_f32_op(0x82000000, 0xc2fc0000), 0x00800000},
      {"fexp below -126 gives +0", cfold_fexp_f32_op(0x81ffffff, 0), 0},
      {"fexp of 0.5 (row 160, fitted row)", cfold_fexp_f32_op(0x00800000, 0x3f000000), 0x3fb504f3},
      {"fexp of saturated 128 (row 191, fitted and pinned)", cfold_fexp_f32_op(0x7fffffff, 0x43000000),
       0x7f800000},
      {"fexp of a NaN operand", cfold_fexp_f32_op(0, 0xff800001), 0xffc00001},
      {"flogd of 1.0 (row 304)", ll::cfold_flogd_f32(0x3f800000), 0x3fb8aa3b},
      {"flogd of 1.5 (row 312, fitted row)", ll::cfold_flogd_f32(0x3fc00000), 0x3fd47fcc},
      {"flogd of a denormal", ll::cfold_flogd_f32(0x00000001), 0x7f800000},
      {"flogd of -0", ll::cfold_flogd_f32(0x80000000), 0x7f800000},
      {"flogd of -1", ll::cfold_flogd_f32(0xbf800000), 0x7fd80000},
      {"flogd of +inf", ll::cfold_flogd_f32(0x7f800000), 0x7f800000},
      {"quad_eval row 0 at 0", uint32_t(cfold_quad_eval(0, 0)), 0x10000021},
      {"quad_eval row 96 at 0", uint32_t(cfold_quad_eval(0, 96)), 0x10000006},
  });
}

// These operations are called through the shader IR namespace. Their range limits differ from the
// forms above: cfold_fexp_f32 takes the integer power as a separate argument and produces
// denormals down to 2^-149, where cfold_fexp_f32_op already gives +0 just below -126. The fp64
// seeds go the other way and flush: a denormal input counts as a signed zero, so rsqrt_f64 of a
// negative denormal is -inf and not the NaN that -1 gives.
TEST(CfoldTable, ShaderIrOnlyOperations) {
  // exp2 cuts off at -149 instead of rounding: -149.5 gives 0, although 2^-149.5 is nearer to the
  // smallest denormal than to zero. exp2 of -0.5 has the fraction bits of fexp of 0.5 with an
  // exponent one lower, as if split into -1 and +0.5. For roots of denormals the exponent has to
  // divide evenly: 2^-129 gives the cube root 2^-43, 0x2a000000. recip_f64 still returns the
  // smallest normal for 2^1022, and one bit above that it returns a zero with the operand's sign.
  checkAll({
      {"fexp: denormal result 2^-149 (row 128)", sh::cfold_fexp_f32(0, -149, 0), 0x00000001},
      {"fexp: denormal result 2^-127 (row 128)", sh::cfold_fexp_f32(0, -127, 0), 0x00400000},
      {"fexp: below 2^-149", sh::cfold_fexp_f32(0, -150, 0), 0},
      {"fexp: n of 128", sh::cfold_fexp_f32(0, 128, 0), 0x7f800000},
      {"fexp: +inf operand", sh::cfold_fexp_f32(0, 0, 0x7f800000), 0x7f800000},
      {"fexp: -inf operand", sh::cfold_fexp_f32(0, 0, 0xff800000), 0},
      {"exp2 of 0", sh::cfold_exp2_f32(0), 0x3f800000},
      {"exp2 of a denormal", sh::cfold_exp2_f32(0x80000001), 0x3f800000},
      {"exp2 of 3 (row 128)", sh::cfold_exp2_f32(0x40400000), 0x41000000},
      {"exp2 of -149 (row 128)", sh::cfold_exp2_f32(0xc3150000), 0x00000001},
      {"exp2 of -149.5", sh::cfold_exp2_f32(0xc3158000), 0},
      {"exp2 of 128", sh::cfold_exp2_f32(0x43000000), 0x7f800000},
      {"exp2 of -0.5 (fitted row)", sh::cfold_exp2_f32(0xbf000000), 0x3f3504f3},
      {"exp2 of a NaN", sh::cfold_exp2_f32(0x7f800001), 0x7fc00001},
      {"fsqrt of 4.0 (fitted row)", sh::cfold_fsqrt_f32(0x40800000), 0x40000000},
      {"fsqrt of 2.0 (fitted row)", sh::cfold_fsqrt_f32(0x40000000), 0x3fb504f3},
      {"fsqrt of -0", sh::cfold_fsqrt_f32(0x80000000), 0x80000000},
      {"fsqrt of -1", sh::cfold_fsqrt_f32(0xbf800000), 0x7fcc0000},
      {"fsqrt of +inf", sh::cfold_fsqrt_f32(0x7f800000), 0x7f800000},
      {"fsqrt of denormal 2^-128 (fitted row)", sh::cfold_fsqrt_f32(0x00200000), 0x1f800000},
      {"fsqrt of denormal 2^-127 (fitted row)", sh::cfold_fsqrt_f32(0x00400000), 0x1fb504f3},
      {"fcbrt of 1.0 (row 288)", sh::cfold_fcbrt_f32(0x3f800000), 0x3f800000},
      {"fcbrt of -8.0 (row 288)", sh::cfold_fcbrt_f32(0xc1000000), 0xc0000000},
      {"fcbrt of 2^-129 (row 288)", sh::cfold_fcbrt_f32(0x00100000), 0x2a000000},
      {"fcbrt of -inf", sh::cfold_fcbrt_f32(0xff800000), 0xff800000},
      {"fcbrt of -0", sh::cfold_fcbrt_f32(0x80000000), 0x80000000},
      {"recip_f64 of 1.0 (row 63)", sh::cfold_recip_f64(0x3ff0000000000000ull), 0x3ff0000000000000ull},
      {"recip_f64 of 2^1022 (row 63)", sh::cfold_recip_f64(0x7fd0000000000000ull), 0x0010000000000000ull},
      {"recip_f64 above 2^1022", sh::cfold_recip_f64(0xffd0000000000001ull), 0x8000000000000000ull},
      {"recip_f64 of a denormal", sh::cfold_recip_f64(0x0000000000000001ull), 0x7ff0000000000000ull},
      {"recip_f64 of -0", sh::cfold_recip_f64(0x8000000000000000ull), 0xfff0000000000000ull},
      {"recip_f64 of -inf", sh::cfold_recip_f64(0xfff0000000000000ull), 0x8000000000000000ull},
      {"rsqrt_f64 of 1.0 (row 96)", sh::cfold_rsqrt_f64(0x3ff0000000000000ull), 0x3ff0000000000000ull},
      {"rsqrt_f64 of 4.0 (row 96)", sh::cfold_rsqrt_f64(0x4010000000000000ull), 0x3fe0000000000000ull},
      {"rsqrt_f64 of -1", sh::cfold_rsqrt_f64(0xbff0000000000000ull), 0x7ffa000000000000ull},
      {"rsqrt_f64 of a negative denormal", sh::cfold_rsqrt_f64(0x8000000000000001ull), 0xfff0000000000000ull},
      {"rsqrt_f64 of +inf", sh::cfold_rsqrt_f64(0x7ff0000000000000ull), 0},
      {"rsqrt_f64 quiets a NaN", sh::cfold_rsqrt_f64(0x7ff0000000000001ull), 0x7ff8000000000001ull},
  });
}

TEST(CfoldTable, Fp16Seeds) {
  // The range ends are asymmetric. The largest finite value, 65504, has a reciprocal of about 256
  // units of 2^-24, which still fits as the denormal 0x0100. The smallest denormal, 2^-24, would
  // need 2^24, beyond the fp16 range, and becomes infinity.
  checkAll({
      {"recip_f16 of 1.0", cfold_recip_f16(0x3c00), 0x3c00},
      {"recip_f16 of 2.0", cfold_recip_f16(0x4000), 0x3800},
      {"recip_f16 of -4.0", cfold_recip_f16(0xc400), 0xb400},
      {"recip_f16 of +0", cfold_recip_f16(0), 0x7c00},
      {"recip_f16 of -inf", cfold_recip_f16(0xfc00), 0x8000},
      {"recip_f16 of the largest value underflows to a denormal", cfold_recip_f16(0x7bff), 0x0100},
      {"recip_f16 of the smallest denormal overflows", cfold_recip_f16(0x0001), 0x7c00},
      {"rsqrt_f16 of 1.0", cfold_rsqrt_f16(0x3c00, false), 0x3c00},
      {"rsqrt_f16 of 4.0", cfold_rsqrt_f16(0x4400, false), 0x3800},
      {"rsqrt_f16 of -1.0, flag 0", cfold_rsqrt_f16(0xbc00, false), 0x7e60},
      {"rsqrt_f16 of -1.0, flag 1", cfold_rsqrt_f16(0xbc00, true), 0x7e80},
      {"rsqrt_f16 of +inf", cfold_rsqrt_f16(0x7c00, false), 0},
  });
}

// The top six fraction bits form idx, and the table returns a factor that brings the significand
// close to 1 or 2: for idx 2, 1.03125 x 0.96875 is 0.99902, and for idx 32, 1.5 x 1.3125 is
// 1.96875. The log2 and ln lookups return the negated logarithm of that factor, to be added back:
// at 0x3f840000, -ln(0.96875) is about 0.0317487. Special operands get their answer from the
// logarithm lookups; the factor itself stays 1.0 for -1.0 and +inf.
TEST(CfoldTable, LogarithmReduction) {
  // The hi word has its low bits clear, so the XOR in the expected values just fills them in:
  // 0x3d020000 ^ 0xaec is 0x3d020aec, the whole ln value. hi plus lo is more precise than that
  // single word: 0.03173828 + 0.0000104 at position 31. For the special operands tested, lo is +0,
  // so adding it leaves the infinity or NaN of hi intact. The last row ORs two results and is zero
  // only if both are. The NaN of a negative log2 operand differs between the two namespaces, so
  // both are pinned.
  checkAll({
      {"table of 1.0", cfold_flog_table_f32(0x3f800000), 0x3f800000},
      {"table, idx 1", cfold_flog_table_f32(0x3f820000), 0x3f7c0000},
      {"table, idx 62", cfold_flog_table_f32(0x3ffc0000), 0x3f820000},
      {"table, idx 2 (p 31)", cfold_flog_table_f32(0x3f840000), 0x3f780000},
      {"table, idx 32 (p 10)", cfold_flog_table_f32(0x3fc00000), 0x3fa80000},
      {"table of a negative", cfold_flog_table_f32(0xbf800000), 0x3f800000},
      {"table of +inf", cfold_flog_table_f32(0x7f800000), 0x3f800000},
      {"table of a denormal reads the aligned fraction", cfold_flog_table_f32(0x00600000),
       cfold_flog_table_f32(0x3fc00000)},
      {"log2 of 1.0 (position 0)", ll::cfold_flog_table_log2_f32(0x3f800000), 0},
      {"log2 at position 1", ll::cfold_flog_table_log2_f32(0x3ff80000), 0xbd35c000 ^ 0x169c},
      {"log2 hi at position 1", ll::cfold_flog_table_log2_hi_f32(0x3ff80000), 0xbd35c000},
      {"log2 lo at position 1", cfold_flog_table_log2_lo_f32(0x3ff80000), 0xb7b4dd60},
      {"log2 lo at position 0", cfold_flog_table_log2_lo_f32(0x3f800000), 0x80000000},
      {"ln at position 31", cfold_flog_table_ln_f32(0x3f840000), 0x3d020000 ^ 0xaec},
      {"ln hi at position 31", cfold_flog_table_ln_hi_f32(0x3f840000), 0x3d020000},
      {"ln lo at position 31", cfold_flog_table_ln_lo_f32(0x3f840000), 0x372ec400},
      {"log2 of +0", ll::cfold_flog_table_log2_f32(0), 0xff800000},
      {"log2 of -0", sh::cfold_flog_table_log2_f32(0x80000000), 0xff800000},
      {"log2 of +inf", ll::cfold_flog_table_log2_f32(0x7f800000), 0x7f800000},
      {"log2 quiets a NaN", sh::cfold_flog_table_log2_hi_f32(0xff800001), 0xffc00001},
      {"log2 of a negative, LLVM side", ll::cfold_flog_table_log2_f32(0xbf800000), 0x7fd80000},
      {"log2 of a negative, shader IR", sh::cfold_flog_table_log2_f32(0xbf800000), 0x7fc00000},
      {"log2 hi of -inf, LLVM side", ll::cfold_flog_table_log2_hi_f32(0xff800000), 0x7fd80000},
      {"log2 hi of -inf, shader IR", sh::cfold_flog_table_log2_hi_f32(0xff800000), 0x7fc00000},
      {"ln of a negative", cfold_flog_table_ln_f32(0xbf800000), 0x7fd80000},
      {"ln hi of a negative", cfold_flog_table_ln_hi_f32(0xc0000000), 0x7fd80000},
      {"lo parts of specials", cfold_flog_table_ln_lo_f32(0xbf800000) | cfold_flog_table_log2_lo_f32(0x7f800000), 0},
  });
}

// The exponent table holds 2^(i/16): entry 8 is the square root of 2, and the second table lowers
// the exponent field by 64. The sine operands are floats near 0x49400000, which is 1.5 x 2^19,
// where one unit in the last place is 1/16; the low bits therefore hold an integer angle, in steps
// of pi/32. Sixteen steps make a quarter turn, so angle 15 mirrors 17, and 33 is the negative of
// 1.
TEST(CfoldTable, ExponentAndSineLookups) {
  // Cosine is the sine sixteen steps on, which explains the signs of its zeros: angle 48 wraps to
  // sine angle 0, which is -0, while angle 16 reaches 32, where the flipped sign gives +0. cospi
  // wraps in eight bits: 0xf8 + 0x10 is 0x108, leaving 0x08 with the upper bits unchanged. The
  // scaled low part adds 24 to the exponent field, 0x0c000000, a factor of 2^24; zero has to be
  // left out, since the same addition would turn it into a nonzero number.
  checkAll({
      {"exp table 8", cfold_fexp_table_f32(8), 0x3fb504f3},
      {"exp table reads the low four bits", cfold_fexp_table_f32(0xfffffff1), 0x3f85aac3},
      {"exp table scaled by 2^-64", cfold_fexp_table2_f32(1), 0x1f85aac3},
      {"exp table low part 15", cfold_fexp_table_lo_f32(15), 0x383e8b00},
      {"sin of angle 8", cfold_sin_lookup_f32(0x49400008), 0x3f3504f3},
      {"sin of angle 0", cfold_sin_lookup_f32(0x49400000), 0x80000000},
      {"sin of angle 16", cfold_sin_lookup_f32(0x49400010), 0x3f800000},
      {"sin of angle 1", cfold_sin_lookup_f32(0x49400001), 0x3dc8bd36},
      {"sin of angle 15 (mirrored)", cfold_sin_lookup_f32(0x4940000f), 0x3f7ec46d},
      {"sin of angle 17 (mirrored)", cfold_sin_lookup_f32(0x49400011), 0x3f7ec46d},
      {"sin of angle 33 (second half turn)", cfold_sin_lookup_f32(0x49400021), 0xbdc8bd36},
      {"sin below the range", cfold_sin_lookup_f32(0x48000000), 0x80000000},
      {"sin above the range", cfold_sin_lookup_f32(0x49800000), 0x80000000},
      {"sin of +inf", cfold_sin_lookup_f32(0x7f800000), 0x7fdc0000},
      {"sin quiets a NaN", cfold_sin_lookup_f32(0x7f800001), 0x7fc00001},
      {"cos of angle 0", cfold_cos_lookup_f32(0x49400000), 0x3f800000},
      {"cos of angle 16", cfold_cos_lookup_f32(0x49400010), 0},
      {"cos of angle 48 (wraps)", cfold_cos_lookup_f32(0x49400030), 0x80000000},
      {"cos below the range", cfold_cos_lookup_f32(0x3f800000), 0x80000000},
      {"cos of -inf", cfold_cos_lookup_f32(0xff800000), 0x7fdc0000},
      {"sinpi of angle 1, any finite word", cfold_sinpi_lookup_f32(0x00000001), 0x3dc8bd91},
      {"sinpi of angle 24", cfold_sinpi_lookup_f32(0x3f800018), 0x3f350d94},
      {"cospi of angle 0", cfold_cospi_lookup_f32(0x3f800000), 0x3f800000},
      {"cospi carries into bit 7 only", cfold_cospi_lookup_f32(0x3f8000f8), cfold_sinpi_lookup_f32(0x3f800008)},
      {"sinpi lo, bit 3 set", cfold_sinpi_lookup_lo_f32(0x00000009), 0x36a60000 ^ 0x80000000},
      {"sinpi lo, low bits 5", cfold_sinpi_lookup_lo_f32(0x00000005), 0x36470000},
      {"sinpi lo, low bits 16", cfold_sinpi_lookup_lo_f32(0x00000010), 0x80000000},
      {"sinpi lo scaled", cfold_sinpi_lookup_lo_scaled_f32(0x00000005), 0x36470000 + 0x0c000000},
      {"sinpi lo scaled leaves -0", cfold_sinpi_lookup_lo_scaled_f32(0x00000010), 0x80000000},
      {"sinpi lo of +inf", cfold_sinpi_lookup_lo_scaled_f32(0x7f800000), 0x7fdc0000},
  });
}

// Returns one part of 4/pi as a word pair: lo is the normalised fraction, left-aligned with its
// leading one removed, and hi is the same part packed as a float. Part 0 is checked against
// literals; part 1 is checked through its sign and through the link between the two words.
TEST(CfoldTable, FourOverPiParts) {
  // 1.0: b = 127 + 1, window 16 (0xa69bb81b) shifted left by one and masked below bit 9 gives c = 0x4d377000,
  // one leading zero; m = 0x4d377200 << 2.
  cfold_word_pair p0 = cfold_four_over_pi_part_f32(0x3f800000, 0);
  // One leading zero means a shift by two, which also pushes out the leading one: 0x4d377200 << 2
  // is 0x134ddc800, and 32 bits keep 0x34ddc800. The float format implies that lost bit.
  EXPECT_EQ(hex(p0.lo), hex(0x34ddc800u));
  // As a float, the fields are sign 0, biased exponent 86 and fraction 0x1a6ee4, the last being
  // 0x34ddc800 >> 9. The value is about 1.2 x 2^-41.
  EXPECT_EQ(hex(p0.hi), hex(0x2b1a6ee4u));
  // Odd parts invert the window and set the top bit of the first word.
  cfold_word_pair p1 = cfold_four_over_pi_part_f32(0x3f800000, 1);
  // Bit 31 is the float's sign, so an odd part is negative, where part 0 above has the bit clear.
  EXPECT_EQ(hex(p1.hi >> 31), hex(1u));
  // The 23 fraction bits of hi must be the top 23 bits of lo, the same relation part 0 shows with
  // its literals. Comparing the words with each other catches a normalisation that updates only
  // one of them.
  EXPECT_EQ(hex(p1.hi & 0x7fffff), hex(p1.lo >> 9));
}

} // namespace

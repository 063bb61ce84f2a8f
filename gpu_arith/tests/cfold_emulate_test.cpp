// The instruction emulator against the model operations its opcodes and modifiers name, the instruction
// sequences at their documented values, and the exported entry points.
#include "cfold.h"
#include "cfold_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

using namespace cfold_llvm;
using cfoldtest::hex;

// Operand words that reach every branch of the operations: zeros, ones, denormals, infinities, NaNs, huge and
// tiny values, integers for the integer instructions.
const uint32_t kWords[] = {0x00000000, 0x80000000, 0x3f800000, 0xbf800000, 0x40400000, 0x3fc00000, 0x00000001,
                           0x807fffff, 0x00400000, 0x7f800000, 0xff800000, 0x7fc00000, 0xff800001, 0x7f7fffff,
                           0x49400000, 0x0000001f, 0xffffffe0, 0x7fffffff, 0x42f00000, 0xc3480000, 0x29400003};

// Packs the words into one instruction and runs it. All four words go in whether or not the opcode
// reads them, so one loop can drive every case; omitted modifiers are 0.
uint32_t emulate(uint32_t opcode, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint16_t m1 = 0, uint16_t m2 = 0) {
  cfold_instruction instr{opcode, 4, nullptr, {a, b, c, d}};
  return cfold_emulate(instr, m1, m2);
}

// Builds the second addend the FADD_LSCALE case expects: sign and fraction bits stay, the exponent
// is replaced. A fraction of 1.5 or more lands in [0.75, 1), a smaller one in [1, 1.5). For 3.0,
// 0x40400000, bit 0x400000 is set, so the result is 0x3f400000, which is 0.75; 2.0 becomes 1.0.
uint32_t reducedForLog(uint32_t b) {
  uint32_t e = b & 0x7f800000;
  // Zeros, denormals, infinities and NaNs have no exponent to swap and pass through unchanged;
  // without this test an infinity, 0x7f800000, would turn into 1.0.
  if (e == 0 || e == 0x7f800000)
    return b;
  return (b & 0x807fffff) | ((b & 0x400000) ? 0x3f000000u : 0x3f800000u);
}

// Wraps a model operation so that denormals become zeros of the same sign on the way in and on the
// way out. FRSQ and FRCP are expected to act this way, while their model functions are called here
// as they are.
uint32_t flushedThrough(uint32_t (*op)(uint32_t), uint32_t a) {
  if ((a & 0x7f800000) == 0)
    a &= 0x80000000;
  // The result needs its own flush, since a normal input can have a denormal reciprocal: 1 /
  // 0x7f7fffff is about 2^-128, below the smallest normal 2^-126.
  uint32_t r = op(a);
  return (r & 0x7f800000) == 0 ? r & 0x80000000 : r;
}

// One row pairs an opcode and its two modifiers with the expected operation. The model takes four
// words even where it uses one, so rows of different arity share a type.
struct OpcodeCase {
  const char *name;
  uint32_t opcode;
  uint16_t m1, m2;
  std::function<uint32_t(uint32_t, uint32_t, uint32_t, uint32_t)> model;
};

// Runs each row on 4 fixed tuples and 63 generated ones, 21 words times 3 shifts, and requires the
// emulator and the model to agree bit for bit.
TEST(CfoldEmulate, EveryOpcodeAndModifierRunsItsModelOperation) {
  constexpr cfold_rounding_mode te = CFOLD_ROUND_TE;
  // The modifier rows pin down the selection rules as well as the operations. For FREXPE the slot
  // does not matter: 120 works as m1 or m2, and {161, 120} equals {120, 161}. Repetition does
  // matter: {120, 120} and {161, 161} both expect the operation of {110}, not that of a single 120
  // or 161. FREXPM, in contrast, is expected to disregard a 161 in m2. The last two rows fix the
  // fallback: an unlisted opcode runs the FRCP_APPROX operation, whatever its modifiers.
  const OpcodeCase cases[] = {
      {"S32_TO_F32", 227, 0, 0, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return cfold_s32_to_f32(int32_t(a), te); }},
      {"ISUB", 326, 0, 0, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return a - b; }},
      {"FLOGD", 337, 0, 0, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return cfold_flogd_f32(a); }},
      {"FLOG_TABLE", 373, 0, 0, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return cfold_flog_table_f32(a); }},
      {"FLOG_TABLE 138", 373, 138, 0, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return cfold_flog_table_f32(a); }},
      {"FLOG_TABLE 61", 373, 61, 0,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return cfold_llvm::cfold_flog_table_log2_f32(a); }},
      {"FMA", 391, 0, 0,
       [](uint32_t a, uint32_t b, uint32_t c, uint32_t) { return cfold_fma_f32(a, b, c, te, 0x440000, 0x480000); }},
      {"FMUL", 474, 0, 0,
       [](uint32_t a, uint32_t b, uint32_t, uint32_t) {
         // Two 24-bit significands multiply to at most 48 bits, which fit in the 53 of a double,
         // so the narrowing to f32 is the only step that rounds.
         return cfold_f64_to_f32(cfold_mul_f32_to_f64(a, b, 0x0008800000000000ull), te);
       }},
      {"FMAX", 523, 0, 0, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return cfold_max_f32(a, b); }},
      {"FMAX 116", 523, 116, 0, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return cfold_max_nan_f32(a, b); }},
      {"FREXPM", 531, 0, 0, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return cfold_frexpm_f32(a); }},
      {"FREXPM 110", 531, 110, 0, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return cfold_frexpm_log_f32(a); }},
      {"FREXPM 161", 531, 161, 0, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return cfold_frexpm_sqrt_f32(a); }},
      {"FREXPM ignores m2", 531, 0, 161, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return cfold_frexpm_f32(a); }},
      {"ARSHIFT", 556, 0, 0,
       [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return uint32_t(int32_t(a) >> (b & 31)); }},
      {"FMA_RSCALE", 650, 0, 0,
       [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
         // The two trailing constants stand in the reverse of their order in the FMA row. The
         // argument orders of the two model functions differ, so do not copy one call to the
         // other. The scale is the fourth word, read as signed.
         return cfold_fma_rscale_f32(a, b, c, int32_t(d), te, 0x480000, 0x440000);
       }},
      {"FMA_RSCALE 115", 650, 115, 0,
       [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
         // Same operands and constants as the row without a modifier, so 115 alone accounts for a
         // different result.
         return cfold_fma_rscale_zero_wins_f32(a, b, c, int32_t(d), te, 0x480000, 0x440000);
       }},
      {"FADD_RSCALE", 661, 0, 0,
       [](uint32_t a, uint32_t b, uint32_t c, uint32_t) { return cfold_fadd_rscale_f32(a, b, int32_t(c), te, 0x480000); }},
      {"FADD_LSCALE", 703, 0, 0,
       [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return cfold_add_f32(a, reducedForLog(b), te, 0x480000); }},
      {"FREXPE {}", 724, 0, 0, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return uint32_t(cfold_frexpe_f32(a)); }},
      {"FREXPE {120}", 724, 120, 0,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return uint32_t(cfold_frexpe_neg_f32(a)); }},
      {"FREXPE {120} as m2", 724, 0, 120,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return uint32_t(cfold_frexpe_neg_f32(a)); }},
      {"FREXPE {161}", 724, 161, 0,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return uint32_t(cfold_frexpe_sqrt_f32(a)); }},
      {"FREXPE {161, 120}", 724, 161, 120,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return uint32_t(cfold_frexpe_sqrt_neg_f32(a)); }},
      {"FREXPE {120, 161}", 724, 120, 161,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return uint32_t(cfold_frexpe_sqrt_neg_f32(a)); }},
      {"FREXPE {110}", 724, 110, 0,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return uint32_t(cfold_frexpe_log_f32(a)); }},
      {"FREXPE {120, 120}", 724, 120, 120,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return uint32_t(cfold_frexpe_log_f32(a)); }},
      {"FREXPE {161, 161}", 724, 161, 161,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return uint32_t(cfold_frexpe_log_f32(a)); }},
      {"FEXP", 749, 0, 0, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return cfold_fexp_f32_op(a, b); }},
      {"FMA_FADD", 822, 0, 0, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return cfold_add_f32(a, b, te, 0x480000); }},
      {"ADD_FADD", 951, 0, 0, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return cfold_add_f32(a, b, te, 0x480000); }},
      {"F32_TO_S32", 828, 0, 0, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return uint32_t(cfold_f32_to_s32(a, te)); }},
      {"FRSQ", 831, 0, 0, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return flushedThrough(cfold_frsq_f32, a); }},
      {"FEXP_TABLE", 837, 0, 0, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return cfold_fexp_table_f32(a); }},
      {"FRCP", 853, 0, 0, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return flushedThrough(cfold_frcp_f32, a); }},
      {"FRSQ_APPROX", 962, 0, 0,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return cfold_frsq_approx_f32(a, true); }},
      {"FRCP_APPROX", 707, 0, 0, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return cfold_frcp_approx_f32(a); }},
      {"unknown opcode 0", 0, 0, 0, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return cfold_frcp_approx_f32(a); }},
      {"unknown opcode 0xffffffff", 0xffffffff, 115, 120,
       [](uint32_t a, uint32_t, uint32_t, uint32_t) { return cfold_frcp_approx_f32(a); }},
  };
  // A few shifts of the word list give each case many operand tuples, the scale operand included; the invalid
  // operations (0 x infinity, infinity - infinity) come with their default NaNs besides.
  const size_t n = sizeof kWords / sizeof kWords[0];
  // Rows one and two multiply zero by infinity, with the signs and the operand order changed. Row
  // three is infinity - infinity for the two-operand additions, and row four is the same for the
  // fused ones: 1.0 x infinity + -infinity. The fourth word is 0, so FMA_RSCALE meets them with a
  // scale of 0.
  const uint32_t invalid[][4] = {{0x00000000, 0x7f800000, 0x3f800000, 0},
                                 {0xff800000, 0x80000000, 0x3f800000, 0},
                                 {0x7f800000, 0xff800000, 0x3f800000, 0},
                                 {0x3f800000, 0x7f800000, 0xff800000, 0}};
  for (const OpcodeCase &c : cases) {
    // Words are compared, not floats, so the sign of a zero and the payload of a NaN count, and
    // two equal NaNs match.
    for (const auto &w : invalid)
      EXPECT_EQ(hex(emulate(c.opcode, w[0], w[1], w[2], w[3], c.m1, c.m2)), hex(c.model(w[0], w[1], w[2], w[3])))
          << c.name << " (" << hex(w[0]) << ", " << hex(w[1]) << ", " << hex(w[2]) << ")";
    for (size_t i = 0; i < n; ++i) {
      for (size_t s = 1; s < 4; ++s) {
        // The indices wrap at 21: i = 20 with s = 3 takes words 20, 2 and 5. As s and 2s stay
        // below 21, the three operands of a tuple always differ.
        uint32_t a = kWords[i], b = kWords[(i + s) % n], cc = kWords[(i + 2 * s) % n];
        // Scales run from -10 to 10, and for s = 3 from -370 to 370 in steps of 37, far enough to
        // push results out of the f32 range. The product is unsigned and wraps, which leaves the
        // right two's complement word for a negative scale.
        uint32_t d = uint32_t(int32_t(i) - 10) * (s == 3 ? 37 : 1);
        EXPECT_EQ(hex(emulate(c.opcode, a, b, cc, d, c.m1, c.m2)), hex(c.model(a, b, cc, d)))
            << c.name << " (" << hex(a) << ", " << hex(b) << ", " << hex(cc) << ", " << int32_t(d) << ")";
      }
    }
  }
}

// Order and the position of zeros are ignored, but repeats count: {120, 120, 0} differs from {120,
// 0, 0}. That pair appears both ways round because a one-sided check, whether each entry of a
// occurs in b, would accept it. The FREXPE rows with a doubled modifier rely on this distinction.
TEST(CfoldEmulate, ModifierTriplesCompareAsSets) {
  struct {
    uint16_t a[3], b[3];
    bool equal;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}, true},
      {{120, 161, 0}, {161, 120, 0}, true},
      {{0, 120, 0}, {120, 0, 0}, true},
      {{120, 0, 0}, {0, 0, 0}, false},
      {{0, 0, 0}, {120, 0, 0}, false},
      {{120, 120, 0}, {120, 0, 0}, false},
      {{120, 0, 0}, {120, 120, 0}, false},
      {{120, 120, 5}, {5, 120, 120}, true},
      {{161, 0, 0}, {120, 0, 0}, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(cfold_modifier_equal(c.a, c.b), c.equal)
        << c.a[0] << "," << c.a[1] << "," << c.a[2] << " vs " << c.b[0] << "," << c.b[1] << "," << c.b[2];
}

// The sequence runs while the table is being built, so got already holds its result when the loop
// compares it.
struct SequenceCase {
  const char *what;
  uint32_t got, want;
};

// Values of the sequences that follow from the published tables alone, and those that read fitted rows of the
// interpolation table (marked).
TEST(CfoldEmulate, SequenceValues) {
  // With the flag set, denormals count as signed zeros: 0x80400000 gives -infinity, and the
  // reciprocal of 0x7f000000, 2^-127, gives 0. NaN results are exact words too: the reciprocal of
  // 0x7f800001 keeps its payload and gains the quiet bit, while rsqrt and log2 of a negative
  // number give different NaNs, 0x7fd00000 and 0x7fd80000.
  const SequenceCase cases[] = {
      {"recip 1.0", cfold_sarvoth_recip_fast_impl(0x3f800000, false), 0x3f800000},
      {"recip +0", cfold_sarvoth_recip_fast_impl(0, false), 0x7f800000},
      {"recip -0", cfold_sarvoth_recip_fast_impl(0x80000000, false), 0xff800000},
      {"recip 3.0", cfold_sarvoth_recip_fast_impl(0x40400000, false), 0x3eaaaaab},
      {"recip -inf", cfold_sarvoth_recip_fast_impl(0xff800000, false), 0x80000000},
      {"recip of a NaN", cfold_sarvoth_recip_fast_impl(0x7f800001, false), 0x7fc00001},
      {"recip flag 1 of 1.0", cfold_sarvoth_recip_fast_impl(0x3f800000, true), 0x3f800000},
      {"recip flag 1 flushes a denormal input", cfold_sarvoth_recip_fast_impl(0x80400000, true), 0xff800000},
      {"recip flag 1 flushes a denormal result", cfold_sarvoth_recip_fast_impl(0x7f000000, true), 0},
      {"recip flag 1 of 3.0 (fitted row)", cfold_sarvoth_recip_fast_impl(0x40400000, true), 0x3eaaaaab},
      {"rsqrt 1.0", cfold_sarvoth_rsqrt_fast_impl(0x3f800000, false), 0x3f800000},
      {"rsqrt 4.0", cfold_sarvoth_rsqrt_fast_impl(0x40800000, false), 0x3f000000},
      {"rsqrt -1.0", cfold_sarvoth_rsqrt_fast_impl(0xbf800000, false), 0x7fd00000},
      {"rsqrt +inf", cfold_sarvoth_rsqrt_fast_impl(0x7f800000, false), 0},
      {"rsqrt -0", cfold_sarvoth_rsqrt_fast_impl(0x80000000, false), 0xff800000},
      {"rsqrt flag 1 of 2.0 (fitted row)", cfold_sarvoth_rsqrt_fast_impl(0x40000000, true), 0x3f3504f3},
      {"rsqrt flag 1 of a denormal", cfold_sarvoth_rsqrt_fast_impl(0x00000001, true), 0x7f800000},
      {"exp2 0", cfold_sarvoth_exp2_fast_impl(0, false), 0x3f800000},
      {"exp2 3", cfold_sarvoth_exp2_fast_impl(0x40400000, false), 0x41000000},
      {"exp2 -1", cfold_sarvoth_exp2_fast_impl(0xbf800000, false), 0x3f000000},
      {"exp2 0.5", cfold_sarvoth_exp2_fast_impl(0x3f000000, false), 0x3fb504f3},
      {"exp2 of a NaN", cfold_sarvoth_exp2_fast_impl(0x7fc00000, false), 0x7fc00000},
      {"exp2 -200", cfold_sarvoth_exp2_fast_impl(0xc3480000, false), 0},
      {"exp2 1e30", cfold_sarvoth_exp2_fast_impl(0x7149f2ca, false), 0x7f800000},
      {"exp2 -inf", cfold_sarvoth_exp2_fast_impl(0xff800000, false), 0},
      // Below -786432 the rounded argument is negative; the clamp to [0, 1] keeps it from reading as a huge exponent.
      {"exp2 -866014.5", cfold_sarvoth_exp2_fast_impl(0xc953ade8, false), 0},
      {"exp2 -786433", cfold_sarvoth_exp2_fast_impl(0xc9400010, false), 0},
      {"exp2 -1e30", cfold_sarvoth_exp2_fast_impl(0xf149f2ca, false), 0},
      {"exp2 -1e30 exported", cfold_sarvoth_exp2_fast_f32(0xf149f2ca, 0), 0},
      {"exp2 flag 1 of 3 (row 128)", cfold_sarvoth_exp2_fast_impl(0x40400000, true), 0x41000000},
      {"exp2 flag 1 of 1e30", cfold_sarvoth_exp2_fast_impl(0x7149f2ca, true), 0x7f800000},
      {"exp2 flag 1 of 0.5 (fitted row)", cfold_sarvoth_exp2_fast_impl(0x3f000000, true), 0x3fb504f3},
      {"log2 1.0", cfold_sarvoth_log2_fast_impl(0x3f800000, false), 0},
      {"log2 2.0", cfold_sarvoth_log2_fast_impl(0x40000000, false), 0x3f800000},
      {"log2 0.25", cfold_sarvoth_log2_fast_impl(0x3e800000, false), 0xc0000000},
      {"log2 +0", cfold_sarvoth_log2_fast_impl(0, false), 0xff800000},
      {"log2 -2", cfold_sarvoth_log2_fast_impl(0xc0000000, false), 0x7fd80000},
      {"log2 +inf", cfold_sarvoth_log2_fast_impl(0x7f800000, false), 0x7f800000},
      {"log2 flag 1 of 1.0 (row 304)", cfold_sarvoth_log2_fast_impl(0x3f800000, true), 0},
      {"log2 flag 1 of 2.0 (row 304)", cfold_sarvoth_log2_fast_impl(0x40000000, true), 0x3f800000},
      {"log2 flag 1 of a denormal", cfold_sarvoth_log2_fast_impl(0x00000001, true), 0xff800000},
      {"log2 flag 1 of -2", cfold_sarvoth_log2_fast_impl(0xc0000000, true), 0x7fd80000},
  };
  for (const SequenceCase &c : cases)
    EXPECT_EQ(hex(c.got), hex(c.want)) << c.what;
}

// The exports: the forms without a flag are the flag-0 sequences; any nonzero flag is 1. Every
// VESK_ARITH_F32_STRIDE-th pattern (default 4099 in the test suite; 1 visits all 2^32).
TEST(CfoldEmulate, ExportsMatchTheirBodies) {
  // The default stride visits 1,047,809 patterns. It is odd, so the low fraction bits vary from
  // one pattern to the next; a power of two would hold them fixed.
  uint64_t stride = cfoldtest::f32Stride(4099);
  // The counter has 64 bits because a 32-bit one would wrap before it reached 2^32, and the loop
  // would not end.
  for (uint64_t p = 0; p < (uint64_t(1) << 32); p += stride) {
    uint32_t x = uint32_t(p);
    // ASSERT rather than EXPECT, so that a broken export stops at its first pattern instead of
    // reporting a million.
    ASSERT_EQ(hex(cfold_sarvoth_recip_f32(x)), hex(cfold_sarvoth_recip_fast_f32(x, 0))) << hex(x);
    ASSERT_EQ(hex(cfold_sarvoth_rsqrt_f32(x)), hex(cfold_sarvoth_rsqrt_fast_f32(x, 0))) << hex(x);
    // The remaining comparisons run on every 16th visited pattern only, to save time.
    if (p % (stride * 16) != 0)
      continue;
    // An export that tested for 1 or looked at bit 0 alone would fail here: p = 65584 gives 256 |
    // 2 = 258, whose low bit is clear.
    uint32_t flag = uint32_t(p >> 8) | 2; // nonzero, never 1
    ASSERT_EQ(cfold_sarvoth_recip_fast_f32(x, flag), cfold_sarvoth_recip_fast_impl(x, true)) << hex(x);
    ASSERT_EQ(cfold_sarvoth_rsqrt_fast_f32(x, flag), cfold_sarvoth_rsqrt_fast_impl(x, true)) << hex(x);
    ASSERT_EQ(cfold_sarvoth_exp2_fast_f32(x, flag), cfold_sarvoth_exp2_fast_impl(x, true)) << hex(x);
    ASSERT_EQ(cfold_sarvoth_log2_fast_f32(x, flag), cfold_sarvoth_log2_fast_impl(x, true)) << hex(x);
    ASSERT_EQ(cfold_sarvoth_exp2_fast_f32(x, 0), cfold_sarvoth_exp2_fast_impl(x, false)) << hex(x);
    ASSERT_EQ(cfold_sarvoth_log2_fast_f32(x, 0), cfold_sarvoth_log2_fast_impl(x, false)) << hex(x);
  }
}


#if defined(__x86_64__)
// The sequences run their common steps on the host's fp32 unit when its environment is the default one, and on
// the model's integer path otherwise. Both give the same bits: every pattern of the stride through all four
// sequences and both flags, once in the default environment and once with rounding toward zero and denormals
// flushed and read as zero, which the host path must not see.
TEST(CfoldEmulate, SequencesGiveTheSameBitsInAnyHostEnvironment) {
  // Kept so that the thread's own settings can be put back; MXCSR would otherwise stay changed for
  // whatever runs next.
  const unsigned defaultCsr = _mm_getcsr();
  // The other bits carry over, the exception masks among them, so the changed environment does not
  // start to trap.
  const unsigned changedCsr = (defaultCsr & ~0x6000u) | 0x6000u /* toward zero */ | 0x8040u /* FTZ, DAZ */;
  // The changed environment does change the host's own arithmetic.
  volatile float one = 1.0f, bit = 0x1.8p-24f;
  _mm_setcsr(changedCsr);
  // bit is 1.5 x 2^-24, three quarters of the spacing 2^-23 above 1.0. Toward zero the sum stays
  // 1.0; to nearest it becomes 1 + 2^-23. The operands are volatile so that the sums are not
  // folded at compile time.
  float inChanged = one + bit;
  // Restored before the assertion, which returns from the test when it fails.
  _mm_setcsr(defaultCsr);
  float inDefault = one + bit;
  // If both sums were equal, the switch would have had no effect and the comparison below would
  // prove nothing.
  ASSERT_NE(inChanged, inDefault);

  // A failure message prints the index into this array: 0 recip, 1 rsqrt, 2 exp2, 3 log2.
  uint32_t (*const sequences[])(uint32_t, bool) = {cfold_sarvoth_recip_fast_impl, cfold_sarvoth_rsqrt_fast_impl,
                                                   cfold_sarvoth_exp2_fast_impl, cfold_sarvoth_log2_fast_impl};
  // Each pattern costs 8 calls per environment, hence the wider stride.
  uint64_t stride = cfoldtest::f32Stride(4099) * 3;
  std::vector<uint32_t> host, model;
  // The default environment fills host, the changed one model. Results are stored and compared
  // later, so no assertion or formatting runs while rounding is altered.
  for (bool changed : {false, true}) {
    std::vector<uint32_t> &out = changed ? model : host;
    _mm_setcsr(changed ? changedCsr : defaultCsr);
    for (uint64_t p = 0; p < (uint64_t(1) << 32); p += stride)
      for (auto *sequence : sequences)
        for (bool flag : {false, true})
          out.push_back(sequence(uint32_t(p), flag));
    _mm_setcsr(defaultCsr);
  }
  ASSERT_EQ(host.size(), model.size());
  // i must follow the order of the pushes: pattern, then sequence, then flag. For the second
  // pattern, sequence 2 and flag 1, it is 8 + 4 + 1 = 13.
  size_t i = 0;
  for (uint64_t p = 0; p < (uint64_t(1) << 32); p += stride)
    for (int s = 0; s < 4; ++s)
      for (int flag = 0; flag < 2; ++flag, ++i)
        ASSERT_EQ(hex(host[i]), hex(model[i])) << "sequence " << s << " flag " << flag << " x " << hex(uint32_t(p));
}
#endif

} // namespace

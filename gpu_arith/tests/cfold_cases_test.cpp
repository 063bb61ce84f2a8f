// The model's documented values: one table per group of operations, and the points where the shader-IR and
// the LLVM-side instance differ.
#include "cfold.h"
#include "cfold_test_util.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using cfoldtest::checkAll;
using cfoldtest::hex;

// Operands and results are raw bit patterns throughout, because a float comparison could not tell
// -0 from +0 or one NaN from another. 0x3f800000 is sign 0, biased exponent 127 and fraction 0, so
// 1.0.
constexpr uint32_t kOneF32 = 0x3f800000;
constexpr uint64_t kOneF64 = 0x3ff0000000000000ull;

// The mode numbers used throughout can be read off these rows. Mode 0 rounds toward +infinity, 1
// toward -infinity, 2 toward zero, 3 to nearest with ties to even, 4 to nearest with ties away
// from zero, and 5 to odd. Overflow follows the direction: max + max stays at 0x7f7fffff in modes
// 1 and 2 and becomes infinity in the others. An exact cancellation gives +0 except in mode 1,
// where it gives -0.
TEST(CfoldCases, RoundingOverflowAndNanRules) {
  // NaN operands are quieted before they are compared: a positive one beats a negative one, the
  // larger payload wins among positives and the smaller among negatives. So 0x7f800004 beats
  // 0x7fc00003, because its quieted form is 0x7fc00004; comparing the raw patterns would pick the
  // other. An invalid sum ORs the payload argument into the positive default NaN: 0x7fc00000 with
  // 0x480000 gives 0x7fc80000. The make-NaN rows keep just the sign and the quiet bit of the
  // input: 0xffc12345 becomes 0xffc00000 with 0x300000 set, which is 0xfff00000.
  checkAll({
      {"1 + -1, mode 0", cfold_add_f32(kOneF32, 0xbf800000, 0, 0), 0},
      {"1 + -1, mode 1", cfold_add_f32(kOneF32, 0xbf800000, 1, 0), 0x80000000},
      {"1 + -1, mode 2", cfold_add_f32(kOneF32, 0xbf800000, 2, 0), 0},
      {"1 + -1, mode 3", cfold_add_f32(kOneF32, 0xbf800000, 3, 0), 0},
      {"1 + -1, mode 4", cfold_add_f32(kOneF32, 0xbf800000, 4, 0), 0},
      {"1 + -1, mode 5", cfold_add_f32(kOneF32, 0xbf800000, 5, 0), 0},
      {"sNaN + 1 is quieted", cfold_add_f32(0x7f800001, kOneF32, 3, 0), 0x7fc00001},
      {"+NaN beats -NaN", cfold_add_f32(0x7fc00001, 0xffc00002, 3, 0), 0x7fc00001},
      {"-NaN loses in either order", cfold_add_f32(0xffc00002, 0x7fc00001, 3, 0), 0x7fc00001},
      {"NaNs equal once quieted", cfold_add_f32(0x7f800005, 0x7fc00005, 3, 0), 0x7fc00005},
      {"larger payload wins", cfold_add_f32(0x7fc00003, 0x7f800004, 3, 0), 0x7fc00004},
      {"among -NaNs the smaller payload wins", cfold_add_f32(0xffc00003, 0xff800004, 3, 0), 0xffc00003},
      {"max + max, mode 0", cfold_add_f32(0x7f7fffff, 0x7f7fffff, 0, 0), 0x7f800000},
      {"max + max, mode 1", cfold_add_f32(0x7f7fffff, 0x7f7fffff, 1, 0), 0x7f7fffff},
      {"max + max, mode 2", cfold_add_f32(0x7f7fffff, 0x7f7fffff, 2, 0), 0x7f7fffff},
      {"max + max, mode 3", cfold_add_f32(0x7f7fffff, 0x7f7fffff, 3, 0), 0x7f800000},
      {"max + max, mode 4", cfold_add_f32(0x7f7fffff, 0x7f7fffff, 4, 0), 0x7f800000},
      {"max + max, mode 5 overflows to infinity", cfold_add_f32(0x7f7fffff, 0x7f7fffff, 5, 0), 0x7f800000},
      {"-max + -max, mode 0", cfold_add_f32(0xff7fffff, 0xff7fffff, 0, 0), 0xff7fffff},
      {"-max + -max, mode 1", cfold_add_f32(0xff7fffff, 0xff7fffff, 1, 0), 0xff800000},
      {"-max + -max, mode 2", cfold_add_f32(0xff7fffff, 0xff7fffff, 2, 0), 0xff7fffff},
      {"-max + -max, mode 5", cfold_add_f32(0xff7fffff, 0xff7fffff, 5, 0), 0xff800000},
      {"inf - inf with the sum payload", cfold_add_f32(0x7f800000, 0xff800000, 3, 0x480000), 0x7fc80000},
      {"-inf + inf is a positive NaN", cfold_add_f32(0xff800000, 0x7f800000, 3, 0), 0x7fc00000},
      {"fp16 inf - inf", cfold_add_f16(0x7c00, 0xfc00, 3, 0x240), 0x7e40},
      {"fp64 inf - inf", cfold_add_f64(0xfff0000000000000ull, 0x7ff0000000000000ull, 3, 0x0009000000000000ull),
       0x7ff9000000000000ull},
      {"half the smallest fp64 denormal, mode 3", cfold_mul_f64(1, 0x3fe0000000000000ull, 3, 0), 0},
      {"half the smallest fp64 denormal, mode 4", cfold_mul_f64(1, 0x3fe0000000000000ull, 4, 0), 1},
      {"below half the smallest denormal, mode 0", cfold_mul_f64(1, 0x3fd0000000000000ull, 0, 0), 1},
      {"below half the smallest denormal, negative, mode 1", cfold_mul_f64(1, 0xbfd0000000000000ull, 1, 0),
       0x8000000000000001ull},
      {"below half the smallest denormal, negative, mode 0", cfold_mul_f64(1, 0xbfd0000000000000ull, 0, 0),
       0x8000000000000000ull},
      {"round to odd on the denormal grid", cfold_add_f32(0x00000002, 0x80000001, 5, 0), 0x00000001},
      {"make NaN fp16", cfold_llvm::cfold_make_nan_f16(0x3c00), 0x7d80},
      {"make NaN fp16 keeps sign and quiet bit", cfold_llvm::cfold_make_nan_f16(0xfe01), 0xff80},
      {"make NaN fp32", cfold_llvm::cfold_make_nan_f32(kOneF32), 0x7fb00000},
      {"make NaN fp32 keeps sign and quiet bit", cfold_llvm::cfold_make_nan_f32(0xffc12345), 0xfff00000},
      {"make NaN fp64", cfold_llvm::cfold_make_nan_f64(0x8008000012345678ull), 0xfffe000000000000ull},
  });
}

// Three notions of order meet here. The cmp functions follow IEEE: the zeros are equal and a
// comparison with a NaN is false, even of a NaN with itself. same_or_nan accepts identical
// patterns or a pair of NaNs, so it separates +0 from -0. total_le ranks the patterns themselves,
// from -NaN below -infinity, through -0 below +0, up to +NaN above +infinity. Swapping one for
// another changes just these edge cases.
TEST(CfoldCases, Comparisons) {
  // The ratio class is 10 for equal magnitudes, 12 for a ratio of 2 and 8 for one half, with 1.5
  // at 11 and 1/1.5 at 9. The limits lie between these points: 1.75 already shares the class of 2,
  // and 1/1.75 that of one half. The codes are not in order at the far ends, since 2^10 gives 16
  // and 2^-10 gives 17. The denormal rows check that an operand without an implicit leading bit is
  // still measured by its value: 2^-149 to 2^-148 is one half.
  checkAll({
      {"-0 == +0", uint64_t(cfold_cmp_eq_f32(0x80000000, 0)), 1},
      {"-0 < +0", uint64_t(cfold_cmp_lt_f32(0x80000000, 0)), 0},
      {"+0 < -0", uint64_t(cfold_cmp_lt_f32(0, 0x80000000)), 0},
      {"-0 <= +0", uint64_t(cfold_cmp_le_f32(0x80000000, 0)), 1},
      {"NaN == NaN (same pattern)", uint64_t(cfold_cmp_eq_f32(0x7fc00000, 0x7fc00000)), 0},
      {"NaN <= NaN", uint64_t(cfold_cmp_le_f32(0x7fc00000, 0x7fc00000)), 0},
      {"1 < NaN", uint64_t(cfold_cmp_lt_f32(kOneF32, 0x7f800001)), 0},
      {"-NaN < 1", uint64_t(cfold_cmp_lt_f32(0xffc00000, kOneF32)), 0},
      {"fp16 NaN <= 1", uint64_t(cfold_cmp_le_f16(0x7e00, 0x3c00)), 0},
      {"fp64 NaN == NaN", uint64_t(cfold_cmp_eq_f64(0x7ff8000000000000ull, 0x7ff8000000000000ull)), 0},
      {"same_or_nan of two different NaNs", uint64_t(cfold_same_or_nan_f32(0x7fc00000, 0xff800001)), 1},
      {"same_or_nan of +0 and -0", uint64_t(cfold_same_or_nan_f32(0, 0x80000000)), 0},
      {"same_or_nan fp16 NaN and number", uint64_t(cfold_same_or_nan_f16(0x7e00, 0x3c00)), 0},
      {"same_or_nan fp64 identical", uint64_t(cfold_same_or_nan_f64(kOneF64, kOneF64)), 1},
      {"fp16 -inf < +inf", uint64_t(cfold_cmp_lt_f16(0xfc00, 0x7c00)), 1},
      {"fp64 +0 == smallest denormal", uint64_t(cfold_cmp_eq_f64(0, 1)), 0},
      {"fp64 +0 < smallest denormal", uint64_t(cfold_cmp_lt_f64(0, 1)), 1},
      {"fp64 -denormal < -0", uint64_t(cfold_cmp_lt_f64(0x8000000000000001ull, 0x8000000000000000ull)), 1},
      {"total order of equal NaNs", uint64_t(cfold_total_le_f32(0x7fc00001, 0x7fc00001)), 1},
      {"total order -0 <= +0", uint64_t(cfold_total_le_f32(0x80000000, 0)), 1},
      {"total order +0 <= -0", uint64_t(cfold_total_le_f32(0, 0x80000000)), 0},
      {"total order +inf <= +NaN", uint64_t(cfold_total_le_f16(0x7c00, 0x7c01)), 1},
      {"total order -NaN <= -inf", uint64_t(cfold_total_le_f64(0xfff0000000000001ull, 0xfff0000000000000ull)), 1},
      {"ratio 1/1", uint64_t(cfold_ratio_class_f32(kOneF32, kOneF32)), 10},
      {"ratio 2/1", uint64_t(cfold_ratio_class_f32(0x40000000, kOneF32)), 12},
      {"ratio 1/2", uint64_t(cfold_ratio_class_f32(kOneF32, 0x40000000)), 8},
      {"ratio 2^-10/1", uint64_t(cfold_ratio_class_f32(0x3a800000, kOneF32)), 17},
      {"ratio 2^10/1", uint64_t(cfold_ratio_class_f32(0x44800000, kOneF32)), 16},
      {"ratio ignores signs", uint64_t(cfold_ratio_class_f32(0xc0000000, kOneF32)), 12},
      {"ratio 1.5/1", uint64_t(cfold_ratio_class_f32(0x3fc00000, kOneF32)), 11},
      {"ratio 1.75/1", uint64_t(cfold_ratio_class_f32(0x3fe00000, kOneF32)), 12},
      {"ratio 1/1.75", uint64_t(cfold_ratio_class_f32(kOneF32, 0x3fe00000)), 8},
      {"ratio 1/1.5", uint64_t(cfold_ratio_class_f32(kOneF32, 0x3fc00000)), 9},
      {"ratio of the largest denormal to its double", uint64_t(cfold_ratio_class_f32(0x00400000, 0x00800000)), 8},
      {"ratio of denormal 2^-149 to 2^-148", uint64_t(cfold_ratio_class_f32(1, 2)), 8},
  });
  using cfold_shader_ir::cfold_pick_nan_f16;
  using cfold_shader_ir::cfold_pick_nan_f32;
  // Unlike the arithmetic, pick_nan returns the chosen operand unquieted; quieting serves only to
  // build the comparison key. For 0x7c03 and 0x7e01 the keys are 0x7e03 and 0x7e01, so the first
  // wins and comes back as 0x7c03. When the keys are equal the second argument is returned, which
  // can be seen because 0x7fc00005 and 0x7f800005 share a key but differ as patterns.
  checkAll({
      {"pick: a not a NaN gives b", cfold_pick_nan_f32(kOneF32, 0x7f800001), 0x7f800001},
      {"pick: b not a NaN gives a", cfold_pick_nan_f32(0x7f800001, kOneF32), 0x7f800001},
      {"pick: tie gives b unquieted", cfold_pick_nan_f32(0x7fc00005, 0x7f800005), 0x7f800005},
      {"pick: tie gives b", cfold_pick_nan_f32(0x7f800005, 0x7fc00005), 0x7fc00005},
      {"pick: greater quieted key", cfold_pick_nan_f16(0x7c03, 0x7e01), 0x7c03},
      {"pick: positive over negative", cfold_pick_nan_f16(0xfe00, 0x7c01), 0x7c01},
  });
}

// Widening is exact and moves a NaN's payload to the top of the wider fraction: fp16 payload 1
// becomes 1 << 13, and with the quiet bit 0x7c01 turns into 0x7fc02000. Narrowing keeps the top
// payload bits and drops the rest, so 0xff812345 becomes 0xfe09. Conversions to integers saturate
// at the limits of the target and turn a NaN into 0. The 16-bit signed results come back
// sign-extended to 32 bits, which is why -infinity gives 0xffff8000.
TEST(CfoldCases, Conversions) {
  using cfold_shader_ir::cfold_f16_to_f32_mul2p10;
  using cfold_shader_ir::cfold_f16_to_f32_mul2p14;
  // 65520 lies halfway between 65504, the largest finite fp16 value, and 65536, so both nearest
  // modes overflow while modes 1 and 2 stop at 0x7bff. The fp64 value 1 + 2^-11 + 2^-40 shows why
  // narrowing must round once: going through fp32 would lose 2^-40 and leave a tie that rounds
  // down to 0x3c00 instead of 0x3c01. Integers round by their signed value: -(2^24 + 1) in mode 0
  // goes up to -2^24. The inner uint32_t cast keeps negative results from being sign-extended to
  // 64 bits, so the expected value can be written with 32.
  checkAll({
      {"f16 smallest denormal to f32", cfold_f16_to_f32(0x0001), 0x33800000},
      {"f16 sNaN to f32", cfold_f16_to_f32(0x7c01), 0x7fc02000},
      {"f16 -0 to f32", cfold_f16_to_f32(0x8000), 0x80000000},
      {"f16 -inf to f32", cfold_f16_to_f32(0xfc00), 0xff800000},
      {"f32 sNaN to f64", cfold_f32_to_f64(0xff800001), 0xfff8000020000000ull},
      {"f32 smallest denormal to f64", cfold_f32_to_f64(1), 0x36a0000000000000ull},
      {"f16 x 2^14 of 1.0", cfold_f16_to_f32_mul2p14(0x3c00), 0x46800000},
      {"f16 x 2^10 of the smallest denormal", cfold_f16_to_f32_mul2p10(0x0001), 0x38800000},
      {"f16 x 2^14 of the largest finite", cfold_f16_to_f32_mul2p14(0xfbff), 0xce7fe000},
      {"f16 x 2^14 of a NaN", cfold_f16_to_f32_mul2p14(0x7c01), 0x7fc02000},
      {"f16 x 2^10 of -0", cfold_f16_to_f32_mul2p10(0x8000), 0x80000000},
      {"65520 to f16, mode 0", cfold_f32_to_f16(0x477ff000, 0), 0x7c00},
      {"65520 to f16, mode 1", cfold_f32_to_f16(0x477ff000, 1), 0x7bff},
      {"65520 to f16, mode 2", cfold_f32_to_f16(0x477ff000, 2), 0x7bff},
      {"65520 to f16, mode 3", cfold_f32_to_f16(0x477ff000, 3), 0x7c00},
      {"65520 to f16, mode 4", cfold_f32_to_f16(0x477ff000, 4), 0x7c00},
      {"2^-25 to f16, mode 3", cfold_f32_to_f16(0x33000000, 3), 0},
      {"2^-25 to f16, mode 4", cfold_f32_to_f16(0x33000000, 4), 1},
      {"2^-25 to f16, mode 0", cfold_f32_to_f16(0x33000000, 0), 1},
      {"2^-25 to f16, mode 1", cfold_f32_to_f16(0x33000000, 1), 0},
      {"f32 smallest denormal to f16, mode 0", cfold_f32_to_f16(0x00000001, 0), 1},
      {"f32 smallest denormal to f16, mode 3", cfold_f32_to_f16(0x00000001, 3), 0},
      {"f32 -smallest denormal to f16, mode 1", cfold_f32_to_f16(0x80000001, 1), 0x8001},
      {"f32 -smallest denormal to f16, mode 0", cfold_f32_to_f16(0x80000001, 0), 0x8000},
      {"f32 -smallest denormal to f16, mode 4", cfold_f32_to_f16(0x80000001, 4), 0x8000},
      {"f32 NaN to f16 keeps top bits", cfold_f32_to_f16(0xff812345, 3), 0xfe09},
      {"f64 NaN to f32 keeps top bits", cfold_f64_to_f32(0x7ff0000020000001ull, 3), 0x7fc00001},
      {"f64 1+2^-11+2^-40 to f16, mode 3 (one rounding)", cfold_f64_to_f16(0x3ff0020000001000ull, 3), 0x3c01},
      {"f64 just below 2^-24 to f16, mode 3", cfold_f64_to_f16(0x3e6fffffffffffffull, 3), 1},
      {"f64 2^-26 to f16, mode 4", cfold_f64_to_f16(0x3e50000000000000ull, 4), 0},
      {"f64 huge to f32, mode 2", cfold_f64_to_f32(0x47f0000000000000ull, 2), 0x7f7fffff},
      {"f64 -huge to f32, mode 0", cfold_f64_to_f32(0xc7f0000000000000ull, 0), 0xff7fffff},
      {"f64 denormal to f32, mode 1 negative", cfold_f64_to_f32(0x8000000000000001ull, 1), 0x80000001},
      {"round 0.5, mode 3", cfold_round_f32(0x3f000000, 3), 0},
      {"round 0.5, mode 4", cfold_round_f32(0x3f000000, 4), 0x3f800000},
      {"round -0.5, mode 0", cfold_round_f32(0xbf000000, 0), 0x80000000},
      {"round 1.5, mode 3", cfold_round_f32(0x3fc00000, 3), 0x40000000},
      {"round 2.5, mode 3", cfold_round_f32(0x40200000, 3), 0x40000000},
      {"round -0.3, mode 0", cfold_round_f32(0xbe99999a, 0), 0x80000000},
      {"round 0.3, mode 0", cfold_round_f32(0x3e99999a, 0), kOneF32},
      {"round sNaN", cfold_round_f32(0x7f800001, 3), 0x7fc00001},
      {"round fp16 1023.5, mode 3", cfold_round_f16(0x63ff, 3), 0x6400},
      {"round fp16 1024, mode 0", cfold_round_f16(0x6400, 0), 0x6400},
      {"round fp64 -2.5, mode 1", cfold_round_f64(0xc004000000000000ull, 1), 0xc008000000000000ull},
      {"f32 2^31 to s32", uint64_t(uint32_t(cfold_f32_to_s32(0x4f000000, 3))), 0x7fffffff},
      {"f32 -2^31 to s32", uint64_t(uint32_t(cfold_f32_to_s32(0xcf000000, 3))), 0x80000000},
      {"f32 NaN to s32", uint64_t(uint32_t(cfold_f32_to_s32(0x7fc00000, 3))), 0},
      {"f32 -inf to s32", uint64_t(uint32_t(cfold_f32_to_s32(0xff800000, 3))), 0x80000000},
      {"f32 -0.5 to s32, mode 1", uint64_t(uint32_t(cfold_f32_to_s32(0xbf000000, 1))), 0xffffffff},
      {"f32 2.5 to s32, mode 4", uint64_t(uint32_t(cfold_f32_to_s32(0x40200000, 4))), 3},
      {"f16 -inf to s16 sign-extended", uint64_t(uint32_t(cfold_f16_to_s16(0xfc00, 3))), 0xffff8000},
      {"f16 65504 to s16", uint64_t(uint32_t(cfold_f16_to_s16(0x7bff, 3))), 0x7fff},
      {"f16 -2.5 to s16, mode 3", uint64_t(uint32_t(cfold_f16_to_s16(0xc100, 3))), 0xfffffffe},
      {"f64 -2^63 to s64", uint64_t(cfold_f64_to_s64(0xc3e0000000000000ull, 3)), 0x8000000000000000ull},
      {"f64 2^63 to s64", uint64_t(cfold_f64_to_s64(0x43e0000000000000ull, 3)), 0x7fffffffffffffffull},
      {"f32 -1 to u32, mode 0", cfold_f32_to_u32(0xbf800000, 0), 0},
      {"f32 -1 to u32, mode 3", cfold_f32_to_u32(0xbf800000, 3), 0},
      {"f32 0.25 to u32, mode 0", cfold_f32_to_u32(0x3e800000, 0), 1},
      {"f32 0.25 to u32, mode 4", cfold_f32_to_u32(0x3e800000, 4), 0},
      {"f32 2^32 to u32", cfold_f32_to_u32(0x4f800000, 3), 0xffffffff},
      {"f32 2^31 to u32", cfold_f32_to_u32(0x4f000000, 3), 0x80000000},
      {"f16 +inf to u16", cfold_f16_to_u16(0x7c00, 3), 0xffff},
      {"f16 NaN to u16", cfold_f16_to_u16(0x7e00, 3), 0},
      {"f64 2^64 to u64", cfold_f64_to_u64(0x43f0000000000000ull, 3), ~0ull},
      {"65535 to f16, mode 3", cfold_u32_to_f16(65535, 3), 0x7c00},
      {"65535 to f16, mode 1", cfold_u32_to_f16(65535, 1), 0x7bff},
      {"100000 to f16, mode 3", cfold_u32_to_f16(100000, 3), 0x7c00},
      {"100000 to f16, mode 1", cfold_u32_to_f16(100000, 1), 0x7bff},
      {"100000 to f16, mode 2", cfold_u32_to_f16(100000, 2), 0x7bff},
      {"-100000 to f16, mode 0", cfold_s32_to_f16(-100000, 0), 0xfbff},
      {"-100000 to f16, mode 1", cfold_s32_to_f16(-100000, 1), 0xfc00},
      {"16777217 to f32, mode 3", cfold_s32_to_f32(16777217, 3), 0x4b800000},
      {"16777217 to f32, mode 0", cfold_s32_to_f32(16777217, 0), 0x4b800001},
      {"-16777217 to f32, mode 0", cfold_s32_to_f32(-16777217, 0), 0xcb800000},
      {"-16777217 to f32, mode 4", cfold_s32_to_f32(-16777217, 4), 0xcb800001},
      {"0 to f32", cfold_s32_to_f32(0, 1), 0},
      {"INT32_MIN to f32", cfold_s32_to_f32(INT32_MIN, 3), 0xcf000000},
      {"INT64_MIN to f64", cfold_s64_to_f64(INT64_MIN, 3), 0xc3e0000000000000ull},
      {"UINT64_MAX to f64, mode 2", cfold_u64_to_f64(~0ull, 2), 0x43efffffffffffffull},
      {"UINT64_MAX to f64, mode 3", cfold_u64_to_f64(~0ull, 3), 0x43f0000000000000ull},
  });
}

// Mode 5 sets the last bit of an inexact result, but not at the extremes. A result of 2^-1076, a
// quarter of the smallest fp64 denormal, still gives that denormal, while 2^-1077 gives a signed
// zero, and max x 2 gives infinity. The sticky functions in the RoundToOdd test behave differently
// in both places, so the two cannot be exchanged. An invalid fp64 product carries the exclusive OR
// of the operand signs, whereas an invalid product inside an fma gives a positive NaN.
TEST(CfoldCases, AddMultiplyFma) {
  using cfold_shader_ir::cfold_mul_f32;
  // The plain fma takes the payload for 0 x infinity first and the one for infinity - infinity
  // second; a NaN addend takes precedence over an invalid product. The product must not be rounded
  // before the addition: (1 + 2^-23)^2 is 1 + 2^-22 + 2^-46, and subtracting 1 + 2^-22 leaves
  // 2^-46, or 0x28800000, where a rounded product would leave zero. The narrowing sums have the
  // same need: 1 + 2^-11 + 2^-25 goes to 0x3c01 in fp16, but an fp32 sum in between would drop
  // 2^-25 and leave a tie.
  checkAll({
      {"smallest denormal squared, mode 0", cfold_mul_f64(1, 1, 0, 0), 1},
      {"smallest denormal squared, mode 1", cfold_mul_f64(1, 1, 1, 0), 0},
      {"smallest denormal squared, mode 2", cfold_mul_f64(1, 1, 2, 0), 0},
      {"smallest denormal squared, mode 3", cfold_mul_f64(1, 1, 3, 0), 0},
      {"smallest denormal squared, mode 4", cfold_mul_f64(1, 1, 4, 0), 0},
      {"smallest denormal squared, mode 5", cfold_mul_f64(1, 1, 5, 0), 0},
      {"-smallest denormal x 2^-3, mode 5 (below 2^-1076)",
       cfold_mul_f64(0x8000000000000001ull, 0x3fc0000000000000ull, 5, 0), 0x8000000000000000ull},
      {"smallest denormal x 0.75, mode 5 (odd)", cfold_mul_f64(1, 0x3fe8000000000000ull, 5, 0), 1},
      {"smallest denormal x 2^-2, mode 5 (at 2^-1076)", cfold_mul_f64(1, 0x3fd0000000000000ull, 5, 0), 1},
      {"fp64 mode 5 sets the last bit", cfold_mul_f64(0x3ff0000000000001ull, 0x3ff0000000000001ull, 5, 0),
       0x3ff0000000000003ull},
      {"fp64 0 x -inf carries the sign", cfold_mul_f64(0, 0xfff0000000000000ull, 3, CFOLD_PAYLOAD_MUL_F64),
       0xfff8800000000000ull},
      {"fp64 max x 2, mode 2", cfold_mul_f64(CFOLD_F64_MAX_FINITE, 0x4000000000000000ull, 2, 0), CFOLD_F64_MAX_FINITE},
      {"fp64 max x 2, mode 5", cfold_mul_f64(CFOLD_F64_MAX_FINITE, 0x4000000000000000ull, 5, 0), CFOLD_F64_INFINITY},
      {"fp16 max + max, mode 3", cfold_add_f16(0x7bff, 0x7bff, 3, 0), 0x7c00},
      {"fp16 max + max, mode 2", cfold_add_f16(0x7bff, 0x7bff, 2, 0), 0x7bff},
      {"fp16 max + max, mode 5", cfold_add_f16(0x7bff, 0x7bff, 5, 0), 0x7c00},
      {"1 + 2^-24, mode 0", cfold_add_f32(kOneF32, 0x33800000, 0, 0), 0x3f800001},
      {"1 + 2^-24, mode 1", cfold_add_f32(kOneF32, 0x33800000, 1, 0), kOneF32},
      {"1 + 2^-24, mode 2", cfold_add_f32(kOneF32, 0x33800000, 2, 0), kOneF32},
      {"1 + 2^-24, mode 3", cfold_add_f32(kOneF32, 0x33800000, 3, 0), kOneF32},
      {"1 + 2^-24, mode 4", cfold_add_f32(kOneF32, 0x33800000, 4, 0), 0x3f800001},
      {"1 + 2^-24, mode 5", cfold_add_f32(kOneF32, 0x33800000, 5, 0), 0x3f800001},
      {"+0 + -0, mode 0", cfold_add_f32(0, 0x80000000, 0, 0), 0},
      {"+0 + -0, mode 1", cfold_add_f32(0, 0x80000000, 1, 0), 0x80000000},
      {"-0 + +0, mode 1", cfold_add_f32(0x80000000, 0, 1, 0), 0x80000000},
      {"+0 + -0, mode 2", cfold_add_f32(0, 0x80000000, 2, 0), 0},
      {"+0 + -0, mode 3", cfold_add_f32(0, 0x80000000, 3, 0), 0},
      {"+0 + -0, mode 4", cfold_add_f32(0, 0x80000000, 4, 0), 0},
      {"+0 + -0, mode 5", cfold_add_f32(0, 0x80000000, 5, 0), 0},
      {"-0 + -0, mode 3", cfold_add_f32(0x80000000, 0x80000000, 3, 0), 0x80000000},
      {"fp64 -0 + -0, mode 0", cfold_add_f64(0x8000000000000000ull, 0x8000000000000000ull, 0, 0),
       0x8000000000000000ull},
      {"fma 0 x inf + 1", cfold_fma_f32(0, 0x7f800000, kOneF32, 3, 0x440000, 0x480000), 0x7fc40000},
      {"fma -0 x inf + 1 is positive", cfold_fma_f32(0x80000000, 0x7f800000, kOneF32, 3, 0x440000, 0x480000),
       0x7fc40000},
      {"fma 1 x inf - inf", cfold_fma_f32(kOneF32, 0x7f800000, 0xff800000, 3, 0x440000, 0x480000), 0x7fc80000},
      {"fma NaN addend over 0 x inf", cfold_fma_f32(0, 0x7f800000, 0xff800001, 3, 0x440000, 0x480000), 0xffc00001},
      {"fma without intermediate rounding", cfold_fma_f32(0x3f800001, 0x3f800001, 0xbf800002, 3, 0, 0), 0x28800000},
      {"fma fp16 NaNs a and c tie, c wins", cfold_fma_f16(0x7c01, 0x3c00, 0x7e01, 3, 0, 0), 0x7e01},
      {"fma fp16 0 x inf + 1", cfold_fma_f16(0, 0xfc00, 0x3c00, 3, 0x220, 0x240), 0x7e20},
      {"fma fp16 inf - inf", cfold_fma_f16(0x3c00, 0xfc00, 0x7c00, 3, 0x220, 0x240), 0x7e40},
      {"fma fp64 0 x inf + 1",
       cfold_fma_f64(0, 0xfff0000000000000ull, kOneF64, 3, CFOLD_PAYLOAD_MUL_F64, CFOLD_PAYLOAD_ADD_F64),
       0x7ff8800000000000ull},
      {"fma fp64 inf - inf",
       cfold_fma_f64(kOneF64, 0x7ff0000000000000ull, 0xfff0000000000000ull, 3, CFOLD_PAYLOAD_MUL_F64,
                     CFOLD_PAYLOAD_ADD_F64),
       0x7ff9000000000000ull},
      {"fma fp64 finite x finite + inf",
       cfold_fma_f64(CFOLD_F64_MAX_FINITE, CFOLD_F64_MAX_FINITE, 0xfff0000000000000ull, 3, 0, 0),
       0xfff0000000000000ull},
      {"fma fp64 underflowing product + -0, mode 3",
       cfold_fma_f64(1, 0xbfe0000000000000ull, 0x8000000000000000ull, 3, 0, 0), 0x8000000000000000ull},
      {"fma fp64 underflowing product + +0, mode 0 (product rounds up)",
       cfold_fma_f64(1, 0x3fe0000000000000ull, 0x0, 0, 0, 0), 1},
      {"fma fp64 exact cancellation, mode 1", cfold_fma_f64(kOneF64, kOneF64, 0xbff0000000000000ull, 1, 0, 0),
       0x8000000000000000ull},
      {"fma fp64 exact cancellation, mode 4", cfold_fma_f64(kOneF64, kOneF64, 0xbff0000000000000ull, 4, 0, 0), 0},
      {"fma fp64 (1+2^-52)^2 - 1, a tie to even",
       cfold_fma_f64(0x3ff0000000000001ull, 0x3ff0000000000001ull, 0xbff0000000000000ull, 3, 0, 0),
       0x3cc0000000000000ull},
      {"fma fp64 (1+2^-52)^2 - 1, mode 4",
       cfold_fma_f64(0x3ff0000000000001ull, 0x3ff0000000000001ull, 0xbff0000000000000ull, 4, 0, 0),
       0x3cc0000000000001ull},
      {"add f32 to f16 rounds once", cfold_add_f32_to_f16(0x3f801000, 0x33000000, 3, 0), 0x3c01},
      {"add f32 to f16 overflow, mode 2", cfold_add_f32_to_f16(0x477ff000, 0x3f800000, 2, 0), 0x7bff},
      {"add f32 to f16 inf - inf", cfold_add_f32_to_f16(0x7f800000, 0xff800000, 3, 0x240), 0x7e40},
      {"add f32 to f16 NaN narrowed", cfold_add_f32_to_f16(0x7f812345, kOneF32, 3, 0), 0x7e09},
      {"add f64 to f32 exact zero, mode 1", cfold_add_f64_to_f32(kOneF64, 0xbff0000000000000ull, 1, 0), 0x80000000},
      {"add f64 to f32 to denormal", cfold_add_f64_to_f32(0x36a0000000000000ull, 0x3690000000000000ull, 3, 0), 2},
      {"shader-IR mul f32 rounds once", cfold_mul_f32(0x3f800001, 0x3f800001, 3), 0x3f800002},
      {"shader-IR mul f32 overflow, mode 1", cfold_mul_f32(0x7f000000, 0x40000000, 1), 0x7f7fffff},
  });
}

// The plain forms return the number when just one operand is a NaN, while the _nan forms return
// that NaN, quieted. Both treat -0 as smaller than +0, whatever the argument order.
TEST(CfoldCases, MinimumAndMaximum) {
  // With two NaNs the direction of the operation does not matter: min_nan and max_nan of +NaN and
  // -NaN both give the positive one. The choice follows the quieted order of the additions, so
  // 0x7c02 and 0x7c01 give 0x7e02.
  checkAll({
      {"min(+0, -0)", cfold_min_f32(0, 0x80000000), 0x80000000},
      {"min(-0, +0)", cfold_min_f32(0x80000000, 0), 0x80000000},
      {"max(+0, -0)", cfold_max_f32(0, 0x80000000), 0},
      {"max(-0, +0)", cfold_max_f32(0x80000000, 0), 0},
      {"min_nan(1, sNaN)", cfold_min_nan_f32(kOneF32, 0x7f800001), 0x7fc00001},
      {"min(1, sNaN)", cfold_min_f32(kOneF32, 0x7f800001), kOneF32},
      {"max(sNaN, 1)", cfold_max_f32(0x7f800001, kOneF32), kOneF32},
      {"max_nan fp16 +NaN, -NaN", cfold_max_nan_f16(0x7e00, 0xfe00), 0x7e00},
      {"min_nan fp16 +NaN, -NaN", cfold_min_nan_f16(0x7e00, 0xfe00), 0x7e00},
      {"max fp16 NaNs equal once quieted", cfold_max_f16(0x7c01, 0x7e01), 0x7e01},
      {"max fp16 two NaNs quieted", cfold_max_f16(0x7c02, 0x7c01), 0x7e02},
      {"min fp64 -inf, NaN", cfold_min_f64(0xfff0000000000000ull, 0x7ff8000000000000ull), 0xfff0000000000000ull},
      {"max fp64 -inf, NaN", cfold_max_f64(0xfff0000000000000ull, 0x7ff8000000000000ull), 0xfff0000000000000ull},
      {"min_nan fp64 -inf, sNaN", cfold_min_nan_f64(0xfff0000000000000ull, 0x7ff0000000000001ull),
       0x7ff8000000000001ull},
      {"min fp64 denormals", cfold_min_f64(2, 1), 1},
      {"max fp16 -1, -2", cfold_max_f16(0xbc00, 0xc000), 0xbc00},
      {"min f32 -inf, -max", cfold_min_f32(0xff800000, 0xff7fffff), 0xff800000},
  });
}

// round_to_bits works on the pattern as an integer: it clears the low n bits after rounding the
// magnitude, and an exact half goes up even from an even quotient. For -1.25 with n 22 the kept
// part of 0x3fa00000 is 0xfe and the dropped part is exactly half, so the result is 0xff << 22
// with the sign put back, 0xbfc00000. A carry into the exponent is meant to happen: 1.5 with n 23
// becomes 2.0. A NaN passes unquieted, n 0 changes nothing, and n equal to the width gives 0.
TEST(CfoldCases, ValueTestsClampsAndFrexp) {
  // frexpm and frexpe split a value into m x 2^e with m in [0.5, 1): 10 is 0.625 x 2^4. The sqrt
  // pair uses powers of four with m in [0.25, 1), so 8 is 0.5 x 4^2 and 16 is 0.25 x 4^3; both
  // halves must use the same variant or the value is not restored. The log pair keeps 1.25 whole
  // but splits 1.75 into 0.875 x 2. Infinity stays infinite in frexpm, yet becomes 1.0 with its
  // sign in frexpm_log. The clamps send a NaN to their lower bound, -1 or +0.
  checkAll({
      {"has_fraction 0.5", uint64_t(cfold_has_fraction_f32(0x3f000000)), 1},
      {"has_fraction 2^23", uint64_t(cfold_has_fraction_f32(0x4b000000)), 0},
      {"has_fraction 1.5", uint64_t(cfold_has_fraction_f32(0x3fc00000)), 1},
      {"has_fraction -0", uint64_t(cfold_has_fraction_f32(0x80000000)), 0},
      {"has_fraction 2^23 - 0.5", uint64_t(cfold_has_fraction_f32(0x4affffff)), 1},
      {"has_fraction denormal", uint64_t(cfold_has_fraction_f32(1)), 1},
      {"has_fraction NaN", uint64_t(cfold_has_fraction_f32(0x7fc00001)), 0},
      {"has_fraction fp16 1023.5", uint64_t(cfold_has_fraction_f16(0x63ff)), 1},
      {"has_fraction fp16 1024", uint64_t(cfold_has_fraction_f16(0x6400)), 0},
      {"has_fraction fp64 3.0", uint64_t(cfold_has_fraction_f64(0x4008000000000000ull)), 0},
      {"clamp [-1,1] NaN", cfold_clamp_m1_1_f32(0x7fc00000), 0xbf800000},
      {"clamp [-1,1] -inf", cfold_clamp_m1_1_f32(0xff800000), 0xbf800000},
      {"clamp [-1,1] +inf", cfold_clamp_m1_1_f32(0x7f800000), 0x3f800000},
      {"clamp [-1,1] 0.5", cfold_clamp_m1_1_f32(0x3f000000), 0x3f000000},
      {"clamp [-1,1] -1", cfold_clamp_m1_1_f32(0xbf800000), 0xbf800000},
      {"clamp [-1,1] fp16 NaN", cfold_clamp_m1_1_f16(0x7e00), 0xbc00},
      {"clamp [-1,1] fp64 -2", cfold_clamp_m1_1_f64(0xc000000000000000ull), 0xbff0000000000000ull},
      {"clamp [-1,1] fp64 NaN", cfold_clamp_m1_1_f64(0x7ff0000000000001ull), 0xbff0000000000000ull},
      {"clamp [0,inf] fp16 -0", cfold_clamp_0_inf_f16(0x8000), 0},
      {"clamp [0,inf] fp16 +inf", cfold_clamp_0_inf_f16(0x7c00), 0x7c00},
      {"clamp [0,inf] fp16 NaN", cfold_clamp_0_inf_f16(0x7e00), 0},
      {"clamp [0,inf] f32 -inf", cfold_clamp_0_inf_f32(0xff800000), 0},
      {"clamp [0,inf] f64 -NaN", cfold_clamp_0_inf_f64(0xfff8000000000000ull), 0},
      {"clamp [0,inf] f64 2", cfold_clamp_0_inf_f64(0x4000000000000000ull), 0x4000000000000000ull},
      {"inf_to_max fp16 -inf", cfold_inf_to_max_f16(0xfc00), 0xfbff},
      {"inf_to_max f32 NaN unchanged", cfold_inf_to_max_f32(0x7f800001), 0x7f800001},
      {"inf_to_max f64 +inf", cfold_inf_to_max_f64(0x7ff0000000000000ull), 0x7fefffffffffffffull},
      {"nan_to_zero fp16 -NaN", cfold_nan_to_zero_f16(0xfe00), 0},
      {"nan_to_zero f32 -inf", cfold_nan_to_zero_f32(0xff800000), 0xff800000},
      {"nan_to_zero f64 sNaN", cfold_nan_to_zero_f64(0x7ff0000000000001ull), 0},
      {"round_to_bits 1.5, n 23", cfold_round_to_bits_f32(0x3fc00000, 23), 0x40000000},
      {"round_to_bits -1.25, n 22", cfold_round_to_bits_f32(0xbfa00000, 22), 0xbfc00000},
      {"round_to_bits n 0", cfold_round_to_bits_f32(0x3fa00001, 0), 0x3fa00001},
      {"round_to_bits n 32", cfold_round_to_bits_f32(0x3fa00001, 32), 0},
      {"round_to_bits NaN", cfold_round_to_bits_f32(0x7f800001, 5), 0x7f800001},
      {"round_to_bits f64 n 64", cfold_round_to_bits_f64(0x3ff8000000000000ull, 64), 0},
      {"round_to_bits f64 1.5, n 52", cfold_round_to_bits_f64(0x3ff8000000000000ull, 52), 0x4000000000000000ull},
      {"frexpm 10", cfold_frexpm_f32(0x41200000), 0x3f200000},
      {"frexpe 10", uint64_t(cfold_frexpe_f32(0x41200000)), 4},
      {"frexpm smallest denormal", cfold_frexpm_f32(1), 0x3f000000},
      {"frexpe smallest denormal", uint64_t(int64_t(cfold_frexpe_f32(1))), uint64_t(int64_t(-148))},
      {"frexpm -inf", cfold_frexpm_f32(0xff800000), 0xff800000},
      {"frexpm sNaN", cfold_frexpm_f32(0x7f800001), 0x7fc00001},
      {"frexpe NaN", uint64_t(cfold_frexpe_f32(0x7fc00000)), 0},
      {"frexpm_sqrt 8", cfold_frexpm_sqrt_f32(0x41000000), 0x3f000000},
      {"frexpe_sqrt 8", uint64_t(cfold_frexpe_sqrt_f32(0x41000000)), 2},
      {"frexpm_sqrt 16", cfold_frexpm_sqrt_f32(0x41800000), 0x3e800000},
      {"frexpe_sqrt 16", uint64_t(cfold_frexpe_sqrt_f32(0x41800000)), 3},
      {"frexpm_sqrt smallest denormal (2^-149)", cfold_frexpm_sqrt_f32(1), 0x3f000000},
      {"frexpm_sqrt 2^-148", cfold_frexpm_sqrt_f32(2), 0x3e800000},
      {"frexpe_sqrt 2^-148", uint64_t(int64_t(cfold_frexpe_sqrt_f32(2))), uint64_t(int64_t(-73))},
      {"frexpe_sqrt smallest denormal", uint64_t(int64_t(cfold_frexpe_sqrt_f32(1))), uint64_t(int64_t(-74))},
      {"frexpm_log 1.75", cfold_frexpm_log_f32(0x3fe00000), 0x3f600000},
      {"frexpe_log 1.75", uint64_t(cfold_frexpe_log_f32(0x3fe00000)), 1},
      {"frexpm_log 1.25", cfold_frexpm_log_f32(0x3fa00000), 0x3fa00000},
      {"frexpe_log 1.25", uint64_t(cfold_frexpe_log_f32(0x3fa00000)), 0},
      {"frexpm_log -inf", cfold_frexpm_log_f32(0xff800000), 0xbf800000},
      {"frexpm_log -0", cfold_frexpm_log_f32(0x80000000), 0x80000000},
      {"frexpm f64 10", cfold_frexpm_f64(0x4024000000000000ull), 0x3fe4000000000000ull},
      {"frexpe f64 smallest denormal", uint64_t(int64_t(cfold_frexpe_f64(1))), uint64_t(int64_t(-1073))},
      {"frexpm_log f64 +inf", cfold_frexpm_log_f64(0x7ff0000000000000ull), kOneF64},
      {"frexpe_sqrt f64 8", uint64_t(cfold_frexpe_sqrt_f64(0x4020000000000000ull)), 2},
  });
}

// The scaled operations round once, after scaling, so values that would overflow or underflow in
// between survive. Max + max with scale -1 gives max again, and 2^-600 squared with scale 1200
// gives 1.0. Names such as cfold_mul_scale_f32 and cfold_fma_rscale_f32 exist in both instances;
// the using-directive selects the LLVM side, whose fma_rscale takes the payload of the invalid sum
// first and that of the invalid product second, the reverse of the plain fma.
TEST(CfoldCases, ExponentScaling) {
  using namespace cfold_llvm;
  // Short name for the largest finite fp64 pattern; the negative rows set bit 63 on it.
  constexpr uint64_t kMaxF64 = CFOLD_F64_MAX_FINITE;
  // ldexp accepts any 32-bit n: INT32_MIN in mode 0 still gives the smallest denormal, not zero.
  // The ext and low forms give extreme scales a special meaning. ldexp_ext turns a zero into 1.0
  // with its sign from n 16384, and there 2.0 becomes infinity even in mode 2, while 16383 still
  // gives the largest finite value. ldexp_low is ordinary down to -16384; at -16385 an infinity
  // becomes a signed 1.0 and a finite value a signed zero, regardless of the mode. That same
  // -16385 is the special scale of the prescale functions tested further down.
  checkAll({
      {"ldexp 1, -149", cfold_ldexp_f32(kOneF32, -149, 3), 0x00000001},
      {"ldexp 1, -150, mode 3", cfold_ldexp_f32(kOneF32, -150, 3), 0},
      {"ldexp 1, -150, mode 0", cfold_ldexp_f32(kOneF32, -150, 0), 0x00000001},
      {"ldexp 1, -150, mode 4", cfold_ldexp_f32(kOneF32, -150, 4), 0x00000001},
      {"ldexp 1, 128, mode 3", cfold_ldexp_f32(kOneF32, 128, 3), 0x7f800000},
      {"ldexp 1, 128, mode 2", cfold_ldexp_f32(kOneF32, 128, 2), 0x7f7fffff},
      {"ldexp fp16 smallest denormal, 24", cfold_ldexp_f16(0x0001, 24, 3), 0x3c00},
      {"ldexp fp16 -smallest denormal, -1, mode 1", cfold_ldexp_f16(0x8001, -1, 1), 0x8001},
      {"ldexp fp16 -smallest denormal, -1, mode 0", cfold_ldexp_f16(0x8001, -1, 0), 0x8000},
      {"ldexp 1, INT_MAX, mode 3", cfold_ldexp_f32(kOneF32, INT32_MAX, 3), 0x7f800000},
      {"ldexp 1, INT_MAX, mode 2", cfold_ldexp_f32(kOneF32, INT32_MAX, 2), 0x7f7fffff},
      {"ldexp 1, INT_MIN, mode 3", cfold_ldexp_f32(kOneF32, INT32_MIN, 3), 0},
      {"ldexp 1, INT_MIN, mode 0", cfold_ldexp_f32(kOneF32, INT32_MIN, 0), 0x00000001},
      {"ldexp denormal, INT_MIN, mode 1", cfold_ldexp_f32(0x80000001, INT32_MIN, 1), 0x80000001},
      {"ldexp fp64 denormal, INT_MAX, mode 1", cfold_ldexp_f64(0x8000000000000001ull, INT32_MAX, 1),
       0xfff0000000000000ull},
      {"ldexp fp64 max, -2098, mode 3 (half the smallest denormal)", cfold_ldexp_f64(0x7fe0000000000000ull, -2098, 3),
       0},
      {"ldexp fp64 2^1023, -2098, mode 4", cfold_ldexp_f64(0x7fe0000000000000ull, -2098, 4), 1},
      {"ldexp sNaN is quieted", cfold_ldexp_f32(0xff800001, 5, 3), 0xffc00001},
      {"ldexp -inf unchanged", cfold_ldexp_f32(0xff800000, -5000, 3), 0xff800000},
      {"ldexp -0 unchanged", cfold_ldexp_f64(0x8000000000000000ull, 5000, 0), 0x8000000000000000ull},
      {"ldexp_ext +0, 20000", cfold_ldexp_ext_f32(0, 20000, 3), 0x3f800000},
      {"ldexp_ext -0, 16384", cfold_ldexp_ext_f16(0x8000, 16384, 3), 0xbc00},
      {"ldexp_ext 2, 16383, mode 2", cfold_ldexp_ext_f32(0x40000000, 16383, 2), 0x7f7fffff},
      {"ldexp_ext 2, 16384, mode 2", cfold_ldexp_ext_f32(0x40000000, 16384, 2), 0x7f800000},
      {"ldexp_ext -inf, -20000", cfold_ldexp_ext_f32(0xff800000, -20000, 3), 0xbf800000},
      {"ldexp_ext 2, -20000", cfold_ldexp_ext_f32(0x40000000, -20000, 3), 0},
      {"ldexp_ext NaN, 20000", cfold_ldexp_ext_f64(0x7ff0000000000001ull, 20000, 3), 0x7ff8000000000001ull},
      {"ldexp_low 1, -20000", cfold_ldexp_low_f32(kOneF32, -20000, 0), 0},
      {"ldexp_low 1, -16384, mode 0", cfold_ldexp_low_f32(kOneF32, -16384, 0), 0x00000001},
      {"ldexp_low -1, -16385, mode 1", cfold_ldexp_low_f32(0xbf800000, -16385, 1), 0x80000000},
      {"ldexp_low 1, 20000", cfold_ldexp_low_f32(kOneF32, 20000, 3), 0x7f800000},
      {"ldexp_low fp64 -inf, -16385", cfold_ldexp_low_f64(0xfff0000000000000ull, -16385, 3), 0xbff0000000000000ull},
      {"mul_scale 2^100 x 2^100, -200", cfold_mul_scale_f32(0x71800000, 0x71800000, -200, 3, 0), kOneF32},
      {"mul_scale 2^100 x 2^100, 600 (clamped)", cfold_mul_scale_f32(0x71800000, 0x71800000, 600, 3, 0), 0x7f800000},
      {"mul_scale fp16 max x max, -32, mode 2", cfold_mul_scale_f16(0x7bff, 0x7bff, -32, 2, 0), 0x3bfe},
      {"mul_scale fp16 0 x inf", cfold_mul_scale_f16(0, 0x7c00, -3, 3, 0x220), 0x7e20},
      {"mul_scale fp64 max x max, -1024, mode 2", cfold_mul_scale_f64(kMaxF64, kMaxF64, -1024, 2, 0),
       0x7feffffffffffffeull},
      {"mul_scale fp64 denormals 3 x 5, 2100", cfold_mul_scale_f64(3, 5, 2100, 3, 0), 0x3d2e000000000000ull},
      {"mul_scale fp64 1 x 1, INT_MIN, mode 0", cfold_mul_scale_f64(kOneF64, kOneF64, INT32_MIN, 0, 0), 1},
      {"mul_scale fp64 1 x 1, INT_MAX, mode 1", cfold_mul_scale_f64(kOneF64, kOneF64, INT32_MAX, 1, 0), kMaxF64},
      {"fadd_rscale 1 + 2^-24, -140, mode 3", cfold_fadd_rscale_f32(kOneF32, 0x33800000, -140, 3, 0), 0x00000200},
      {"fadd_rscale 1 + 2^-24, -140, mode 0", cfold_fadd_rscale_f32(kOneF32, 0x33800000, -140, 0, 0), 0x00000201},
      {"fadd_rscale fp16 max + max, -1", cfold_fadd_rscale_f16(0x7bff, 0x7bff, -1, 3, 0), 0x7bff},
      {"fadd_rscale inf - inf", cfold_fadd_rscale_f32(0x7f800000, 0xff800000, -1, 3, 0x480000), 0x7fc80000},
      {"fadd_rscale 1 - 1, mode 1", cfold_fadd_rscale_f32(kOneF32, 0xbf800000, 100, 1, 0), 0x80000000},
      // A sum beyond the largest finite value comes back into range: no infinity in between.
      {"fadd_rscale fp64 max + max, -1, mode 3", cfold_fadd_rscale_f64(kMaxF64, kMaxF64, -1, 3, 0), kMaxF64},
      {"fadd_rscale fp64 max + max, -1, mode 4", cfold_fadd_rscale_f64(kMaxF64, kMaxF64, -1, 4, 0), kMaxF64},
      {"fadd_rscale fp64 max + max, -1, mode 0", cfold_fadd_rscale_f64(kMaxF64, kMaxF64, -1, 0, 0), kMaxF64},
      {"fadd_rscale fp64 -max + -max, -1, mode 1",
       cfold_fadd_rscale_f64(kMaxF64 | 1ull << 63, kMaxF64 | 1ull << 63, -1, 1, 0), kMaxF64 | 1ull << 63},
      {"fadd_rscale fp64 max + max, -2, mode 3", cfold_fadd_rscale_f64(kMaxF64, kMaxF64, -2, 3, 0),
       0x7fdfffffffffffffull},
      {"fadd_rscale fp64 max + max, 0, mode 3", cfold_fadd_rscale_f64(kMaxF64, kMaxF64, 0, 3, 0), CFOLD_F64_INFINITY},
      {"fadd_rscale fp64 max + max, -2099, mode 4 (beyond 1400)", cfold_fadd_rscale_f64(kMaxF64, kMaxF64, -2099, 4, 0),
       1},
      {"fadd_rscale fp64 denormals 1 + 2, 1100", cfold_fadd_rscale_f64(1, 2, 1100, 3, 0), 0x41a8000000000000ull},
      {"fma_rscale fp16 NaN tie goes to the product's operand",
       cfold_fma_rscale_f16(0x7e01, 0x3c00, 0x7e01, 0, 3, 0x240, 0x220), 0x7e01},
      {"fma_rscale fp16 NaN c over a smaller NaN a", cfold_fma_rscale_f16(0x7c01, 0x3c00, 0x7c02, 0, 3, 0, 0), 0x7e02},
      {"fma_rscale fp16 inf - inf", cfold_fma_rscale_f16(0x3c00, 0x7c00, 0xfc00, 4, 3, 0x240, 0x220), 0x7e40},
      {"fma_rscale 0 x inf + 1 (LLVM side)",
       cfold_fma_rscale_f32(0x80000000, 0x7f800000, kOneF32, 0, 3, 0x480000, 0x440000), 0x7fc40000},
      {"fma_rscale exact 2^-46 scaled by -100, mode 3",
       cfold_fma_rscale_f32(0x3f800001, 0x3f800001, 0xbf800002, -100, 3, 0, 0), 0x00000008},
      {"fma_rscale fp64 2^-600 squared (zero as a plain fma) scaled up",
       cfold_fma_rscale_f64(0x1a70000000000000ull, 0x1a70000000000000ull, 0, 1200, 3, 0, 0), kOneF64},
      {"fma_rscale fp64 overflowing product scaled down",
       cfold_fma_rscale_f64(kMaxF64, kMaxF64, kOneF64, -1100, 2, 0, 0), 0x7b2ffffffffffffeull},
      {"fma_rscale fp64 0 x inf + 1",
       cfold_fma_rscale_f64(0, CFOLD_F64_INFINITY, kOneF64, 3, 3, CFOLD_PAYLOAD_ADD_F64, CFOLD_PAYLOAD_MUL_F64),
       0x7ff8800000000000ull},
      {"fma_rscale fp64 0 x 5 + 3, -1080, mode 0",
       cfold_fma_rscale_f64(0, 0x4014000000000000ull, 0x4008000000000000ull, -1080, 0, 0, 0), 1},
  });
}

// One row for both formats: the operands are patterns in 32-bit elements, and the fp16 rows use
// just the low 16 bits. Names the row in failure messages through its first member.
struct DotCase {
  const char *what;
  std::array<uint32_t, 4> a, b;
  uint32_t want;
};

// The NaN, invalid, infinite and all-zero rules of the dot products, the grid, and the final rounding.
TEST(CfoldCases, DotProducts) {
  // Patterns of +infinity, -infinity, -1.0 and -0.0, in this order.
  constexpr uint32_t I = 0x7f800000, NI = 0xff800000, M = 0xbf800000, Z = 0x80000000;
  // The products are summed and rounded once, but on a grid of limited depth. In the grid row the
  // products are 1, 2^-24 and 2^-60; the exact sum lies just above a tie and would round up, but
  // 2^-60 is dropped, so the tie goes to even and gives 1.0. With 2^-25 as the third product the
  // sum is above the tie and gives 0x3f800001. The denormal row shows that products are not
  // rounded alone: 4.5 - 1 is 3.5 units of 2^-149 and rounds to 4, while rounding 4.5 first would
  // end at 3.
  const DotCase f32[] = {
      {"0 x inf", {0, kOneF32, kOneF32, kOneF32}, {I, kOneF32, kOneF32, kOneF32}, 0x7fc40000},
      {"infinite products of both signs", {I, kOneF32, 0, 0}, {kOneF32, NI, 0, 0}, 0x7fc80000},
      {"infinite products of one sign", {I, kOneF32, 0, 0}, {kOneF32, I, 0, 0}, I},
      {"negative infinite products", {NI, I, 0, 0}, {kOneF32, NI, 0, 0}, NI},
      {"a NaN over 0 x inf", {0, 0x7f800001, 0, 0}, {I, kOneF32, 0, 0}, 0x7fc00001},
      {"NaNs by the total order, a before b", {kOneF32, 0x7f800001, 0, 0}, {0x7fc00002, 0, 0, 0}, 0x7fc00002},
      {"a positive NaN over a negative one", {0xffc00005, 0, 0, 0}, {0x7fc00001, 0, 0, 0}, 0x7fc00001},
      {"cancelling products give +0", {kOneF32, M, 0, 0}, {kOneF32, kOneF32, 0, 0}, 0},
      {"all products -0", {Z, Z, Z, Z}, {0, 0, 0, 0}, Z},
      {"one +0 product among -0", {Z, Z, Z, 0}, {0, 0, 0, 0}, 0},
      {"the third product lies below the grid",
       {kOneF32, 0x39800000, 0x30800000, 0},
       {kOneF32, 0x39800000, 0x30800000, 0},
       kOneF32},
      {"above the grid it counts", {kOneF32, 0x39800000, 0x33000000, 0}, {kOneF32, 0x39800000, kOneF32, 0}, 0x3f800001},
      {"overflow to infinity", {0x7f7fffff, 0x7f7fffff, 0, 0}, {0x40000000, 0x40000000, 0, 0}, I},
      {"denormal result", {0x00800000, 0, 0, 0}, {0x3e800000, 0, 0, 0}, 0x00200000},
      {"denormal operands", {0x00000003, 0x00000001, 0, 0}, {0x3fc00000, 0xbf800000, 0, 0}, 0x00000004},
  };
  // EXPECT rather than ASSERT lets the loop go on after a wrong row, so one run reports them all.
  // The streamed text is what identifies the row, since the source line is the same for each.
  for (const DotCase &c : f32)
    EXPECT_EQ(hex(cfold_dot4_f32(c.a.data(), c.b.data())), hex(c.want)) << c.what;
  // The fp16 forms have their own built-in payloads: 0x7e20 for 0 x infinity and 0x7e40 for
  // infinite products of opposite signs. The small rows sit on the edge of the denormal range:
  // 2^-12 squared is exactly 2^-24, the smallest denormal, while 2^-13 x 2^-12 is half of it and
  // goes to the even neighbour, +0.
  const DotCase f16[] = {
      {"0 x inf", {0, 0x3c00, 0, 0}, {0xfc00, 0x3c00, 0, 0}, 0x7e20},
      {"infinite products of both signs", {0x7c00, 0x7c00, 0, 0}, {0x3c00, 0xbc00, 0, 0}, 0x7e40},
      {"negative infinite products", {0xfc00, 0, 0, 0}, {0x3c00, 0, 0, 0}, 0xfc00},
      {"all products -0", {0x8000, 0x8000, 0x8000, 0x8000}, {0, 0, 0, 0}, 0x8000},
      {"2^-12 squared is the smallest denormal", {0x0c00, 0, 0, 0}, {0x0c00, 0, 0, 0}, 0x0001},
      {"2^-25 is a tie to +0", {0x0800, 0, 0, 0}, {0x0c00, 0, 0, 0}, 0},
      {"1 + 2^-11 is a tie to even", {0x3c00, 0x1000, 0, 0}, {0x3c00, 0x3c00, 0, 0}, 0x3c00},
  };
  for (const DotCase &c : f16)
    EXPECT_EQ(hex(cfold_dot4_f16(c.a.data(), c.b.data())), hex(c.want)) << "fp16 " << c.what;
  // A three-lane dot product behaves like the four-lane one with +0 as its last product. Three
  // products of -0 therefore sum to +0, whereas four of them in the tables above give -0.
  // Implementing dot3 by adding just three products would change this sign.
  const uint32_t negZeros[3] = {0x8000, 0x8000, 0x8000}, zeros[3] = {0, 0, 0};
  EXPECT_EQ(cfold_dot3_f16(negZeros, zeros), 0u) << "dot3 of -0 products: the fourth lane is +0";
  // The same check in fp32, since each format has its own entry point.
  const uint32_t negZeros32[3] = {Z, Z, Z}, zeros32[3] = {0, 0, 0};
  EXPECT_EQ(cfold_dot3_f32(negZeros32, zeros32), 0u);
  // (1, 2, -2) . (3, 1, 1) is 3 + 2 - 2 = 3, with each lane contributing a different product.
  const uint32_t v[3] = {kOneF32, 0x40000000, 0xc0000000}, w[3] = {0x40400000, kOneF32, kOneF32};
  EXPECT_EQ(hex(cfold_dot3_f32(v, w)), hex(0x40400000)) << "3 + 2 - 2";
}

// Input and expected output, lane by lane. The three-lane rows use the same type, so their fourth
// input is a filler, while the fourth expected value is a real output.
struct PrescaleCase {
  const char *what;
  std::array<uint32_t, 4> in, want;
};

TEST(CfoldCases, VectorPrescale) {
  constexpr uint32_t I = 0x7f800000, Z = 0x80000000;
  // The factor depends on e, the exponent of the largest magnitude, and changes in coarse steps: e
  // 96 gives 2^-34 and e 97 gives 2^-66. For (1, 0.5, 0, -2), e is 1 and each lane is multiplied
  // by 2^30, so 1.0 becomes 0x4e800000. Results below the normal range are flushed, but 2^-60 x
  // 2^-66 is 2^-126, the smallest normal, and stays. All-denormal input needs 2^158 in total,
  // which no single finite fp32 factor can hold, hence two steps: 2^-149 becomes 2^9. A NaN beats
  // an infinity and fills each lane.
  const PrescaleCase vec4[] = {
      {"e = 1, factor 2^30", {kOneF32, 0x3f000000, 0, 0xc0000000}, {0x4e800000, 0x4e000000, 0, 0xcf000000}},
      {"factor 2^-66 keeps 2^-126",
       {0x71800000, 0x21800000, kOneF32, kOneF32},
       {0x50800000, 0x00800000, 0x1e800000, 0x1e800000}},
      {"a denormal result becomes +0",
       {0x71800000, 0x1c800000, kOneF32, kOneF32},
       {0x50800000, 0, 0x1e800000, 0x1e800000}},
      {"infinities give signed ones, the rest signed zeros",
       {I, 0x40400000, 0xff800000, 0xc0a00000},
       {kOneF32, 0, 0xbf800000, Z}},
      {"NaN in every lane", {kOneF32, 0x7f800001, 0xffc00000, I}, {0x7fc00001, 0x7fc00001, 0x7fc00001, 0x7fc00001}},
      {"all denormal: 2^100 then 2^58", {0x00000001, 0x80000002, 0, Z}, {0x44000000, 0xc4800000, 0, Z}},
      {"e = 97, factor 2^-66", {0x70000000, 0, 0, 0}, {0x4f000000, 0, 0, 0}},
      {"e = 96, factor 2^-34", {0x6f800000, 0, 0, 0}, {0x5e800000, 0, 0, 0}},
  };
  // out is created anew for each row, so a lane cannot show a value left over from the row before.
  for (const PrescaleCase &c : vec4) {
    std::array<uint32_t, 4> out{};
    cfold_vec4_prescale_f32(c.in.data(), out.data());
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(hex(out[i]), hex(c.want[i])) << c.what << ", lane " << i;
  }
  // Lane 3 receives the squared length of the scaled vector. For (1, 2, 2) with factor 2^30 that
  // is 9 x 2^60, or 1.125 x 2^63, pattern 0x5f100000. With infinities the infinite lanes become
  // signed ones and the others zeros, so lane 3 counts the infinite lanes: two give 2.0. A zero
  // vector is the exception, as it gets 1.0 there instead of 0, with the signs of its zeros
  // untouched.
  const PrescaleCase vec3[] = {
      {"zeros unchanged, 1.0 in lane 3", {0, Z, 0, 0}, {0, Z, 0, kOneF32}},
      {"two infinite lanes", {I, 0x40000000, 0xff800000, 0}, {kOneF32, 0, 0xbf800000, 0x40000000}},
      {"one infinite lane", {0x40000000, 0xff800000, 0x7f7fffff, 0}, {0, 0xbf800000, 0, kOneF32}},
      {"NaN in every lane", {0x7fc00003, 0, 0xff800001, 0}, {0x7fc00003, 0x7fc00003, 0x7fc00003, 0x7fc00003}},
      {"(1, 2, 2): lane 3 the squared length",
       {kOneF32, 0x40000000, 0x40000000, 0},
       {0x4e800000, 0x4f000000, 0x4f000000, 0x5f100000}},
  };
  for (const PrescaleCase &c : vec3) {
    std::array<uint32_t, 4> out{};
    cfold_vec3_prescale_f32(c.in.data(), out.data());
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(hex(out[i]), hex(c.want[i])) << "vec3 " << c.what << ", lane " << i;
  }
  // fp16 uses smaller factors for its smaller range: 2^2 for e 1, 2^-10 near the top and 2^18 for
  // the smallest denormal, which becomes 2^-6. The second row shows that flushing keeps the sign:
  // 2^-14 x 2^-10 falls to 2^-24, which is denormal, so 0x0400 gives +0 and 0x8400 gives -0.
  const PrescaleCase f16[] = {
      {"e = 1, factor 2^2", {0x3c00, 0x3800, 0, 0xc000}, {0x4400, 0x4000, 0, 0xc800}},
      {"factor 2^-10 flushes a denormal result", {0x7bff, 0x0400, 0x8400, 0}, {0x53ff, 0, 0x8000, 0}},
      {"smallest denormal, factor 2^18", {0x0001, 0, 0, 0}, {0x2400, 0, 0, 0}},
      {"infinities", {0xfc00, 0x3c00, 0x7c00, 0x8001}, {0xbc00, 0, 0x3c00, 0x8000}},
  };
  for (const PrescaleCase &c : f16) {
    std::array<uint32_t, 4> out{};
    cfold_vec4_prescale_f16(c.in.data(), out.data());
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(hex(out[i]), hex(c.want[i])) << "fp16 " << c.what << ", lane " << i;
  }
  // Reused by the two calls below, which check only lane 3. The first scales (1, 2, 2) by 4 to (4,
  // 8, 8), whose squares add up to 144, or 0x5880.
  std::array<uint32_t, 4> out{};
  const uint32_t in16[3] = {0x3c00, 0x4000, 0x4000};
  cfold_vec3_prescale_f16(in16, out.data());
  EXPECT_EQ(hex(out[3]), hex(0x5880)) << "fp16 (1, 2, 2) x 2^2: 16 + 64 + 64";
  // The count of infinite lanes ignores their signs: two positive and one negative give 3.0,
  // pattern 0x4200.
  const uint32_t inf16[3] = {0x7c00, 0xfc00, 0x7c00};
  cfold_vec3_prescale_f16(inf16, out.data());
  EXPECT_EQ(hex(out[3]), hex(0x4200)) << "fp16 three infinite lanes";
}

// The neg forms return the negated exponent of the matching form, so the two must change together:
// 10 is 0.625 x 2^4 and frexpe_neg gives -4. Zeros, infinities and NaNs have exponent 0 in the
// rows here. The fp16 smallest denormal, 2^-24, separates the three splits: 0.5 x 2^-23 for the
// plain one, 0.25 x 4^-11 for sqrt and 1.0 x 2^-24 for log. Exponents from fp16 are compared as
// plain integers, even where the name ends in f32.
TEST(CfoldCases, FrexpVariants) {
  // Taking int64_t makes a negative exponent sign-extend the same way in the got and the want
  // column; a direct cast from an unsigned 32-bit value would not match.
  auto wide = [](int64_t x) { return uint64_t(x); };
  checkAll({
      {"frexpe_neg 10", wide(cfold_frexpe_neg_f32(0x41200000)), wide(-4)},
      {"frexpe_neg smallest denormal", wide(cfold_frexpe_neg_f32(1)), wide(148)},
      {"frexpe_neg -0", wide(cfold_frexpe_neg_f32(0x80000000)), 0},
      {"frexpe_neg NaN", wide(cfold_frexpe_neg_f32(0x7fc00000)), 0},
      {"frexpe_sqrt_neg 8", wide(cfold_frexpe_sqrt_neg_f32(0x41000000)), wide(-2)},
      {"frexpe_sqrt_neg 16", wide(cfold_frexpe_sqrt_neg_f32(0x41800000)), wide(-3)},
      {"frexpe_sqrt_neg 0.25", wide(cfold_frexpe_sqrt_neg_f32(0x3e800000)), wide(0)},
      {"frexpe_sqrt_neg 0.125", wide(cfold_frexpe_sqrt_neg_f32(0x3e000000)), wide(1)},
      {"frexpe_neg fp64 10", wide(cfold_frexpe_neg_f64(0x4024000000000000ull)), wide(-4)},
      {"frexpe_neg fp64 inf", wide(cfold_frexpe_neg_f64(CFOLD_F64_INFINITY)), 0},
      {"frexpe_sqrt_neg fp64 8", wide(cfold_frexpe_sqrt_neg_f64(0x4020000000000000ull)), wide(-2)},
      {"frexpe_sqrt_neg fp64 smallest denormal", wide(cfold_frexpe_sqrt_neg_f64(1)), wide(536)},
      {"frexpm fp16 10", cfold_frexpm_f16(0x4900), 0x3900},
      {"frexpm fp16 smallest denormal", cfold_frexpm_f16(0x0001), 0x3800},
      {"frexpm fp16 sNaN", cfold_frexpm_f16(0x7c01), 0x7e01},
      {"frexpm fp16 -inf", cfold_frexpm_f16(0xfc00), 0xfc00},
      {"frexpm_sqrt fp16 8", cfold_frexpm_sqrt_f16(0x4800), 0x3800},
      {"frexpm_sqrt fp16 16", cfold_frexpm_sqrt_f16(0x4c00), 0x3400},
      {"frexpm_log fp16 1.75", cfold_frexpm_log_f16(0x3f00), 0x3b00},
      {"frexpm_log fp16 -inf", cfold_frexpm_log_f16(0xfc00), 0xbc00},
      {"frexpe fp16 smallest denormal", wide(cfold_frexpe_f16_to_f32(0x0001)), wide(-23)},
      {"frexpe_neg fp16 smallest denormal", wide(cfold_frexpe_neg_f16_to_f32(0x0001)), wide(23)},
      {"frexpe_sqrt fp16 smallest denormal", wide(cfold_frexpe_sqrt_f16_to_f32(0x0001)), wide(-11)},
      {"frexpe_sqrt_neg fp16 smallest denormal", wide(cfold_frexpe_sqrt_neg_f16_to_f32(0x0001)), wide(11)},
      {"frexpe_log fp16 smallest denormal", wide(cfold_frexpe_log_f16_to_f32(0x0001)), wide(-24)},
      {"frexpe fp16 max", wide(cfold_frexpe_f16_to_f32(0x7bff)), wide(16)},
  });
}

// Zero-wins fused multiply-adds, products that keep a for 0 x infinity and the add-and-scale that skips b.
TEST(CfoldCases, ZeroWinsAndZeroTimesInfinity) {
  // Both formats get the same kinds of row, with 5.0 as a recognisable addend: a result of 5, or
  // of 5 scaled, shows that the product contributed nothing.
  constexpr uint32_t I = 0x7f800000, NI = 0xff800000, Five = 0x40a00000;
  constexpr uint64_t I64 = CFOLD_F64_INFINITY, Five64 = 0x4014000000000000ull;
  // A zero factor makes the product a signed zero even against infinity or NaN, so -0 x NaN + 0 in
  // mode 1 is -0. Two NaN factors reduce to a + c, which returns a's NaN: 0x7fc00001 here,
  // although 0x7fc00002 would win the usual choice. mul_zero_inf returns a itself for 0 x
  // infinity, unscaled even in the scaled form, but still propagates a NaN factor. The skip form
  // ignores b when it is zero, infinite or NaN: a 3 with scale 2 gives 12, while a finite b of 1
  // gives (3 + 1) x 4 = 16. A NaN in a is never ignored.
  checkAll({
      {"zero wins: 0 x inf + 5", cfold_fma_zero_wins_f32(0, I, Five, 3, 0x440000), Five},
      {"plain fma: 0 x inf + 5", cfold_fma_f32(0, I, Five, 3, 0x440000, 0x480000), 0x7fc40000},
      {"zero wins: -0 x NaN + 0, mode 3", cfold_fma_zero_wins_f32(0x80000000, 0x7fc00000, 0, 3, 0), 0},
      {"zero wins: -0 x NaN + 0, mode 1", cfold_fma_zero_wins_f32(0x80000000, 0x7fc00000, 0, 1, 0), 0x80000000},
      {"zero wins: inf x -0 + -inf", cfold_fma_zero_wins_f32(I, 0x80000000, NI, 3, 0), NI},
      {"zero wins: -0 x -inf + NaN", cfold_fma_zero_wins_f32(0x80000000, NI, 0x7f800003, 3, 0), 0x7fc00003},
      {"zero wins: two NaN factors give a + c", cfold_fma_zero_wins_f32(0x7fc00001, 0x7fc00002, kOneF32, 3, 0),
       0x7fc00001},
      {"zero wins: one NaN factor is the plain fma", cfold_fma_zero_wins_f32(0x40000000, 0x7f800002, kOneF32, 3, 0),
       0x7fc00002},
      {"zero wins: inf x inf - inf is invalid", cfold_fma_zero_wins_f32(I, I, NI, 3, 0x480000), 0x7fc80000},
      {"zero wins fp64: 0 x inf + 5", cfold_fma_zero_wins_f64(0, I64, Five64, 3, 0), Five64},
      {"zero wins fp64: -0 x 5 + +0, mode 1", cfold_fma_zero_wins_f64(1ull << 63, Five64, 0, 1, 0), 1ull << 63},
      {"zero wins fp64: two NaN factors",
       cfold_fma_zero_wins_f64(0x7ff0000000000001ull, 0x7ff8000000000002ull, 0, 3, 0), 0x7ff8000000000001ull},
      {"rscale zero wins: 0 x inf + 5, n 2", cfold_fma_rscale_zero_wins_f32(0, I, Five, 2, 3, 0x480000, 0x440000),
       0x41a00000},
      {"rscale zero wins: two NaN factors", cfold_fma_rscale_zero_wins_f32(0xffc00001, 0x7fc00002, Five, 2, 3, 0, 0),
       0xffc00001},
      {"rscale zero wins: 3 x 5 + 1, n -1", cfold_fma_rscale_zero_wins_f32(0x40400000, Five, kOneF32, -1, 3, 0, 0),
       0x41000000},
      {"rscale zero wins fp64: inf x 0 + 5, n 1", cfold_fma_rscale_zero_wins_f64(I64, 0, Five64, 1, 3, 0, 0),
       0x4024000000000000ull},
      {"0 x inf keeps a: +0 x -inf", cfold_mul_zero_inf_f32(0, NI, 3, 0), 0},
      {"0 x inf keeps a: -inf x +0", cfold_mul_zero_inf_f32(NI, 0, 3, 0), NI},
      {"0 x inf keeps a: -0 x +inf", cfold_mul_zero_inf_f32(0x80000000, I, 3, 0), 0x80000000},
      {"0 x NaN is the NaN", cfold_mul_zero_inf_f32(0, 0x7f800001, 3, 0), 0x7fc00001},
      {"3 x 5, mode 3", cfold_mul_zero_inf_f32(0x40400000, Five, 3, 0), 0x41700000},
      {"(1 + 2^-23)^2, mode 0", cfold_mul_zero_inf_f32(0x3f800001, 0x3f800001, 0, 0), 0x3f800003},
      {"scaled: +0 x -inf keeps a", cfold_mul_scale_zero_inf_f32(0, NI, 5, 3, 0), 0},
      {"scaled: 3 x 5, n 2", cfold_mul_scale_zero_inf_f32(0x40400000, Five, 2, 3, 0), 0x42700000},
      {"fp64: -0 x inf keeps a", cfold_mul_zero_inf_f64(1ull << 63, I64, 3, 0), 1ull << 63},
      {"fp64 scaled: inf x 0 keeps a", cfold_mul_scale_zero_inf_f64(I64, 0, 3, 3, 0), I64},
      {"fp64 scaled: 5 x 5, n -2", cfold_mul_scale_zero_inf_f64(Five64, Five64, -2, 3, 0), 0x4019000000000000ull},
      {"skip: b zero", cfold_fadd_rscale_skip_f32(0x40400000, 0x80000000, 2, 3, 0), 0x41400000},
      {"skip: b NaN", cfold_fadd_rscale_skip_f32(0x40400000, 0x7fc00001, 2, 3, 0), 0x41400000},
      {"skip: b -inf", cfold_fadd_rscale_skip_f32(0x40400000, NI, 2, 3, 0), 0x41400000},
      {"skip: a NaN still propagates", cfold_fadd_rscale_skip_f32(0x7f800001, kOneF32, 2, 3, 0), 0x7fc00001},
      {"skip: finite b is added", cfold_fadd_rscale_skip_f32(0x40400000, kOneF32, 2, 3, 0), 0x41800000},
      {"skip fp64: b inf", cfold_fadd_rscale_skip_f64(Five64, I64, -1, 3, 0), 0x4004000000000000ull},
      {"skip fp64: b finite", cfold_fadd_rscale_skip_f64(Five64, Five64, -1, 3, 0), Five64},
  });
}

// The sticky functions truncate toward zero and then set the last bit if anything was lost, so an
// odd last bit records that the value was inexact. This is the usual preparation for a second
// rounding to a narrower format: the result cannot look like a tie or an exact value when it is
// not one. They take no mode, since the direction is fixed by the rule itself.
TEST(CfoldCases, RoundToOdd) {
  // 1 + 2^-24 truncates to 0x3f800000 and gets its last bit set, giving 0x3f800001; 1 + 3 x 2^-24
  // truncates to 0x3f800001, which is odd already and stays. Overflow stops at the largest finite
  // value, whose last bit is 1, where mode 5 gives infinity. However tiny a non-zero value is, it
  // gives the smallest denormal with its sign and never a zero. For integers, 2^24 + 1 and 2^24 +
  // 2 share the result 0x4b800001, inexact for the first and exact for the second.
  checkAll({
      {"halfway fp64 to fp32 takes the odd neighbour", cfold_f64_to_f32_sticky(0x3ff0000010000000ull), 0x3f800001},
      {"halfway above an odd value stays odd", cfold_f64_to_f32_sticky(0x3ff0000030000000ull), 0x3f800001},
      {"exact fp64 to fp32 is unchanged", cfold_f64_to_f32_sticky(0x3ff8000000000000ull), 0x3fc00000},
      {"negative inexact to fp32", cfold_f64_to_f32_sticky(0xbff0000010000000ull), 0xbf800001},
      {"fp64 NaN to fp32", cfold_f64_to_f32_sticky(0x7ff0000020000001ull), 0x7fc00001},
      {"fp64 beyond fp32 gives the largest finite", cfold_f64_to_f32_sticky(0x4800000000000000ull), 0x7f7fffff},
      {"-fp64 beyond fp32", cfold_f64_to_f32_sticky(0xc800000000000000ull), 0xff7fffff},
      {"tiny positive to fp32", cfold_f64_to_f32_sticky(0x3000000000000000ull), 0x00000001},
      {"tiny negative to fp32", cfold_f64_to_f32_sticky(0xb000000000000000ull), 0x80000001},
      {"1 + -1 gives +0", cfold_add_f32_sticky(kOneF32, 0xbf800000, 0), 0},
      {"-0 + -0 keeps -0", cfold_add_f32_sticky(0x80000000, 0x80000000, 0), 0x80000000},
      {"1 + 2^-25", cfold_add_f32_sticky(kOneF32, 0x33000000, 0), 0x3f800001},
      {"max + max: largest finite, not infinity", cfold_add_f32_sticky(0x7f7fffff, 0x7f7fffff, 0), 0x7f7fffff},
      {"mode 5 of max + max", cfold_add_f32(0x7f7fffff, 0x7f7fffff, 5, 0), 0x7f800000},
      {"inf - inf", cfold_add_f32_sticky(0x7f800000, 0xff800000, 0x480000), 0x7fc80000},
      {"fp64 1 + 2^-60", cfold_add_f64_sticky(kOneF64, 0x3c30000000000000ull, 0), 0x3ff0000000000001ull},
      {"fma (1 + 2^-23)^2 - 1", cfold_fma_f32_sticky(0x3f800001, 0x3f800001, 0xbf800000, 0), 0x34800001},
      {"fma 0 x inf + 1", cfold_fma_f32_sticky(0, 0x7f800000, kOneF32, 0x440000), 0x7fc40000},
      {"fma fp64 (1 + 2^-52)^2 - 1",
       cfold_fma_f64_sticky(0x3ff0000000000001ull, 0x3ff0000000000001ull, 0xbff0000000000000ull, 0, 0),
       0x3cc0000000000001ull},
      {"2^24 + 1 to fp32", cfold_s32_to_f32_sticky(16777217), 0x4b800001},
      {"2^24 + 2 to fp32", cfold_s32_to_f32_sticky(16777218), 0x4b800001},
      {"-(2^24 + 2) to fp32", cfold_s32_to_f32_sticky(-16777218), 0xcb800001},
      {"0 to fp32", cfold_s32_to_f32_sticky(0), 0},
      {"INT32_MIN to fp32", cfold_s32_to_f32_sticky(INT32_MIN), 0xcf000000},
      {"UINT32_MAX to fp32", cfold_u32_to_f32_sticky(0xffffffff), 0x4f7fffff},
      {"2^53 + 2 to fp64", cfold_s64_to_f64_sticky(9007199254740994ll), 0x4340000000000001ull},
      {"UINT64_MAX to fp64", cfold_u64_to_f64_sticky(~0ull), 0x43efffffffffffffull},
      {"INT64_MIN to fp64", cfold_s64_to_f64_sticky(INT64_MIN), 0xc3e0000000000000ull},
  });
}

// A face code holds the face in bits 29 to 31, with 0 to 5 for +x, -x, +y, -y, +z and -z, and the
// complement of the frexp exponent of the largest magnitude in the low 16 bits. For 3.0, which is
// 0.75 x 2^2, the field is ~2, or 0xfffd. The select functions read the face back out of the same
// bits, so a change of layout has to reach both.
TEST(CfoldCases, CubeFacesAndSelection) {
  constexpr uint32_t Two = 0x40000000, Three = 0x40400000;
  struct Face {
    const char *what;
    uint32_t x, y, z;
    uint32_t want, wantMax;
  };
  // Ties go to z first, then to y over x. The sign is taken from the bit, not by comparing with
  // zero, so a z of -0 gives face 5. Zeros and infinities have exponent 0 and therefore the field
  // 0xffff, so the field alone does not tell them apart; the second output, the magnitude of the
  // chosen component, does. For the denormal 2^-149 the exponent is -148, and its complement, 147,
  // fits the 16 bits.
  const Face faces[] = {
      {"ties go to z", kOneF32, kOneF32, kOneF32, 0x8000fffe, kOneF32},
      {"-x largest", 0xc0400000, kOneF32, Two, 0x2000fffd, Three},
      {"-y largest", kOneF32, 0xc0400000, Two, 0x6000fffd, Three},
      {"x ties y: y over z", Two, Two, kOneF32, 0x4000fffd, Two},
      {"x ties z: z", Two, kOneF32, 0xc0000000, 0xa000fffd, Two},
      {"all zero: exponent field 0xffff", 0, 0, 0, 0x8000ffff, 0},
      {"-0 z", 0, 0, 0x80000000, 0xa000ffff, 0},
      {"infinite x", 0xff800000, kOneF32, Two, 0x2000ffff, 0x7f800000},
      {"denormal z", 0, 0, 1, 0x80000000 | (~uint32_t(-148) & 0xffff), 1},
      {"NaN z wins in both", kOneF32, Two, 0x7fc00000, 0x8000ffff, 0x7fc00000},
  };
  for (const Face &f : faces) {
    // Both instances have to pass the same rows. A NaN in x or y is left out here because they
    // answer it differently; the CubeFaceWithNan test covers that.
    for (bool shaderIr : {true, false}) {
      // The marker value is none of the expected maxima, so a call that fails to write its second
      // output is caught.
      uint32_t got, max = 0xdeadbeef;
      got = shaderIr ? cfold_shader_ir::cfold_cube_face_f32(f.x, f.y, f.z, &max)
                     : cfold_llvm::cfold_cube_face_f32(f.x, f.y, f.z, &max);
      EXPECT_EQ(hex(got), hex(f.want)) << f.what << (shaderIr ? " (shader IR)" : " (LLVM side)");
      EXPECT_EQ(hex(max), hex(f.wantMax)) << f.what << (shaderIr ? " (shader IR)" : " (LLVM side)");
    }
  }
  // 1.0 and 2.0 differ, so a result shows both which argument was selected and whether it was
  // negated. The field has three bits, hence eight entries, although the face rows above produce
  // just faces 0 to 5; codes 6 and 7 select the same as 2 and 3.
  const uint32_t A = kOneF32, B = Two, NA = 0xbf800000, NB = 0xc0000000;
  const uint32_t wantS[8] = {NA, A, B, B, B, NB, B, B}, wantT[8] = {NA, NA, B, NB, NA, NA, B, NB};
  // The low bits hold a valid exponent field rather than zeros, which checks that the selection
  // depends on the top three bits alone.
  for (uint32_t face = 0; face < 8; ++face) {
    uint32_t code = face << 29 | 0xfffd;
    EXPECT_EQ(hex(cfold_cube_select_s_f32(A, B, code)), hex(wantS[face])) << "s, face " << face;
    EXPECT_EQ(hex(cfold_cube_select_t_f32(A, B, code)), hex(wantT[face])) << "t, face " << face;
  }
  // Saturation follows the sign of the true sum: INT32_MIN - 1 stays at INT32_MIN instead of
  // wrapping to INT32_MAX. Operands of opposite signs cannot overflow, so INT32_MIN + INT32_MAX is
  // simply -1.
  checkAll({
      {"add_sat max + 1", uint64_t(uint32_t(cfold_add_sat_s32(INT32_MAX, 1))), 0x7fffffff},
      {"add_sat min - 1", uint64_t(uint32_t(cfold_add_sat_s32(INT32_MIN, -1))), 0x80000000},
      {"add_sat min + min", uint64_t(uint32_t(cfold_add_sat_s32(INT32_MIN, INT32_MIN))), 0x80000000},
      {"add_sat min + max", uint64_t(uint32_t(cfold_add_sat_s32(INT32_MIN, INT32_MAX))), 0xffffffff},
      {"add_sat 5 - 7", uint64_t(uint32_t(cfold_add_sat_s32(5, -7))), 0xfffffffe},
  });
}

// The scale keeps the squares in range: a is multiplied by 2^scale, squared, and c is added
// unscaled. The label's M is the biased exponent of the largest of the scaled operands without its
// low four bits, and the fp32 scale is 160 - 16 x M. For 1.0, 127 >> 4 is 7, so the scale is 48
// and the square is 2^96, or 0x6f800000. An infinite or NaN operand replaces this by the special
// scale -16385.
TEST(CfoldCases, PrescaledSquareAdd) {
  // The third operand is the addend and does not take part in choosing the scale, whereas the
  // fourth does: it is what raises M in several rows without appearing in the result.
  struct Square {
    const char *what;
    uint32_t a, b, c, d;
    uint32_t want;
    int32_t wantScale;
    int wantExact;
  };
  // Under the special scale an infinite a counts as 1.0 and a finite one as +0, so infinity with c
  // = 2 gives 1 + 2 = 3, and 3.0 beside a NaN d leaves just c. The exact flag follows c, not the
  // rounding of this sum: c = 2 reports 0 although 0 + 2 needs no rounding, and c = 2^-149 reports
  // 1 although it vanishes beside 2^96. In the M 14 row, 2^-64 squared is 2^-128, a denormal that
  // is kept, while an operand that itself becomes denormal through scaling is flushed before
  // squaring.
  const Square f32[] = {
      {"1.0: M 7, scale 48", kOneF32, 0, kOneF32, 0, 0x6f800000, 48, 0},
      {"c on the 2^-k grid is exact", kOneF32, 0, 0x00000001, 0, 0x6f800000, 48, 1},
      {"denormal a: M 0, scale 160", 0x00080000, 0, 0, 0, 0x5d800000, 160, 1},
      {"d counts for M: M 14, scale -64", kOneF32, 0, 0, 0x70000000, 0x00200000, -64, 1},
      {"M 15, scale -80", kOneF32, 0, 0, 0x7f000000, 0, -80, 1},
      {"a scaled below the normal range is flushed", 0x0d800000, 0, 0x40000000, 0x70000000, 0x40000000, -64, 0},
      {"infinite a: special, a' 1.0", 0x7f800000, 0, 0x40000000, 0, 0x40400000, -16385, 0},
      {"NaN d: special, finite a' +0", 0x40400000, 0, 0x40a00000, 0x7fc00000, 0x40a00000, -16385, 0},
      {"NaN d: special, zero c exact", 0x40400000, 0, 0x80000000, 0x7fc00000, 0, -16385, 1},
  };
  // The starting values 0 and -1 match no expected scale or flag, so an output that is not written
  // fails the row.
  for (const Square &q : f32) {
    int32_t scale = 0;
    int exact = -1;
    uint32_t got = cfold_llvm::cfold_prescaled_square_add_f32(q.a, q.b, q.c, q.d, &scale, &exact);
    EXPECT_EQ(hex(got), hex(q.want)) << q.what;
    EXPECT_EQ(scale, q.wantScale) << q.what;
    EXPECT_EQ(exact, q.wantExact) << q.what;
    uint32_t code = 0;
    // Reset so that the flag left by the LLVM-side call cannot satisfy the check of the shader-IR
    // one.
    exact = -1;
    // The shader-IR form returns a small code instead of the scale itself. Decoding it with
    // cfold_prescale_exponent must give the scale of the LLVM side, so one expected value serves
    // both.
    got = cfold_shader_ir::cfold_prescaled_square_add_f32(q.a, q.b, q.c, q.d, &code, &exact);
    EXPECT_EQ(hex(got), hex(q.want)) << q.what << " (shader IR)";
    EXPECT_EQ(cfold_shader_ir::cfold_prescale_exponent(code), q.wantScale) << q.what << " (shader IR)";
    EXPECT_EQ(exact, q.wantExact) << q.what << " (shader IR)";
  }
  int32_t scale = 0;
  int exact = -1;
  uint32_t code = 0;
  // In fp64 a 1.0 gets scale 384, and 2^384 squared is 2^768, pattern 0x6ff0000000000000. The
  // added 1.0 is far below the last bit and leaves it unchanged.
  EXPECT_EQ(hex(cfold_llvm::cfold_prescaled_square_add_f64(kOneF64, 0, kOneF64, 0, &scale, &exact)),
            hex(0x6ff0000000000000ull));
  EXPECT_EQ(scale, 384);
  EXPECT_EQ(exact, 0);
  EXPECT_EQ(hex(cfold_shader_ir::cfold_prescaled_square_add_f64(kOneF64, 0, 1, 0, &code, &exact)),
            hex(0x6ff0000000000000ull));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(exact, 1);
  EXPECT_EQ(hex(cfold_llvm::cfold_prescaled_square_add_f64(CFOLD_F64_INFINITY, 0, kOneF64, 0, &scale, &exact)),
            hex(0x4000000000000000ull));
  EXPECT_EQ(scale, -16385);
  uint32_t scales = 0;
  // The fp16 form handles two lanes at once and packs sums and scales into 32-bit words, lane 0 in
  // the low half. Both lanes are scaled by 2^1, the scale of 1 in each half of the scale word:
  // lane 0 is (1 x 2)^2 + 1 = 5, or 0x4500, and lane 1 is (2 x 2)^2 + 0 = 16, or 0x4c00.
  EXPECT_EQ(hex(cfold_llvm::cfold_prescaled_square_add_f16(0x3c00, 0x4000, 0, 0, 0x3c00, 0, &scales, &exact)),
            hex(0x4c004500))
      << "fp16 lanes 2^2 + 1 and 4^2 + 0";
  EXPECT_EQ(hex(scales), hex(0x00010001));
  EXPECT_EQ(exact, 0);
  // One infinite lane makes both lanes special: the infinity counts as 1.0 and the finite 2.0 as
  // +0. Each half of the scale word is then 0xbfff, which is -16385 as a signed 16-bit number.
  // Adding -0 to the +0 of lane 1 gives +0, so the high half is zero.
  EXPECT_EQ(hex(cfold_llvm::cfold_prescaled_square_add_f16(0x7c00, 0x4000, 0, 0, 0, 0x8000, &scales, &exact)),
            hex(0x00003c00))
      << "fp16 special: a' 1.0, b' +0";
  EXPECT_EQ(hex(scales), hex(0xbfffbfff));
  EXPECT_EQ(exact, 1);
  // Codes with bit 4 set are special whatever the low bits hold, as 0x10, 0x1a and 0x1f show.
  // Applying one maps an infinity to a signed 1.0, a finite value to a signed zero, and a NaN to
  // its quieted form. Ordinary codes multiply with one rounding: 1.25 x 2^-68 with code 15, scale
  // -80, is 2.5 units of 2^-149, a tie that goes to 2. The unscale functions add the given number
  // to the exponent as it stands, so the caller passes -48 to undo 48. In the last row the low
  // half is the sum 1 + 2 and the high half is 8 x 2^-3.
  checkAll({
      {"code 7", uint64_t(cfold_shader_ir::cfold_prescale_exponent(7)), 48},
      {"code 15", uint64_t(int64_t(cfold_shader_ir::cfold_prescale_exponent(15))), uint64_t(int64_t(-80))},
      {"special code", uint64_t(int64_t(cfold_shader_ir::cfold_prescale_exponent(0x1f))), uint64_t(int64_t(-16385))},
      {"fp64 code 7", uint64_t(cfold_shader_ir::cfold_prescale_exponent_f64(7)), 384},
      {"apply 1.0, code 7", cfold_shader_ir::cfold_prescale_apply_f32(kOneF32, 7), 0x57800000},
      {"apply 1.25 x 2^-68, code 15: a tie to even", cfold_shader_ir::cfold_prescale_apply_f32(0x1da00000, 15),
       0x00000002},
      {"apply special to inf", cfold_shader_ir::cfold_prescale_apply_f32(0x7f800000, 0x10), kOneF32},
      {"apply special to -inf", cfold_shader_ir::cfold_prescale_apply_f32(0xff800000, 0x1a), 0xbf800000},
      {"apply special to -5", cfold_shader_ir::cfold_prescale_apply_f32(0xc0a00000, 0x10), 0x80000000},
      {"apply special to sNaN", cfold_shader_ir::cfold_prescale_apply_f32(0x7f800001, 0x10), 0x7fc00001},
      {"apply fp64 1.0, code 7", cfold_shader_ir::cfold_prescale_apply_f64(kOneF64, 7), 0x57f0000000000000ull},
      {"unscale 2^48 by -48", cfold_llvm::cfold_prescale_unscale_f32(0x57800000, -48), kOneF32},
      {"unscale fp64 by the special scale", cfold_llvm::cfold_prescale_unscale_f64(CFOLD_F64_INFINITY, -16385),
       kOneF64},
      {"unscale two fp16 lanes by -1 each", cfold_llvm::cfold_prescale_unscale_f16x2(0x4c004500, 0xffffffff),
       0x48004100},
      {"fp16 sum beside a scaling", cfold_llvm::cfold_prescale_add_unscale_f16(0x3c00, 0x4000, 0x4800, -3), 0x3c004200},
  });
}

// Outside their rules (no factor zero or NaN, b finite and non-zero) the variants are the plain operations.
TEST(CfoldCases, VariantsAgreeWithPlainFormsOutsideTheirRules) {
  using namespace cfoldtest;
  // A fixed seed makes the operands the same in each run, so a failure can be reproduced from its
  // printed values.
  Rng rng(0x0dd);
  uint64_t n = sweepCount(100000);
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t a, b, c;
    operandTriple(rng, kSingle, a, b, c);
    uint32_t x = uint32_t(a), y = uint32_t(b), z = uint32_t(c);
    // Draws modes 0 to 4, so rounding to odd is not compared here.
    int mode = int(rng.below(5));
    // From -200 to 200, enough to push fp32 results over both ends of the range as well as to keep
    // many inside it.
    int32_t scale = int32_t(rng.below(401)) - 200;
    // Excluding zero and NaN factors removes the inputs on which the variants deliberately differ.
    // It also rules out 0 x infinity, so the only invalid case left is infinity - infinity in the
    // fused forms. The addend c is unrestricted and may be a NaN.
    if (!kSingle.isZero(a) && !kSingle.isZero(b) && !kSingle.isNan(a) && !kSingle.isNan(b)) {
      // The variant has a single payload, so the plain fma gets the same value for both of its
      // invalid cases; different values would make infinity - infinity disagree.
      ASSERT_EQ(cfold_fma_zero_wins_f32(x, y, z, mode, 0x440000), cfold_fma_f32(x, y, z, mode, 0x440000, 0x440000))
          << hex(a) << ", " << hex(b) << ", " << hex(c);
      ASSERT_EQ(cfold_fma_rscale_zero_wins_f32(x, y, z, scale, mode, 0x480000, 0x440000),
                cfold_llvm::cfold_fma_rscale_f32(x, y, z, scale, mode, 0x480000, 0x440000))
          << hex(a) << ", " << hex(b) << ", " << hex(c) << ", " << scale;
      // The reference is composed from the exact fp64 product and one narrowing: two 24-bit
      // significands need at most 48 bits, and fp64 has 53, so nothing is rounded twice. Shifting
      // the payload left by 29 puts it where the narrowing picks it up again.
      ASSERT_EQ(cfold_mul_zero_inf_f32(x, y, mode, 0x440000),
                cfold_f64_to_f32(cfold_llvm::cfold_mul_f32_to_f64(x, y, uint64_t(0x440000) << 29), mode))
          << hex(a) << " x " << hex(b);
      ASSERT_EQ(cfold_mul_scale_zero_inf_f32(x, y, scale, mode, 0x440000),
                cfold_llvm::cfold_mul_scale_f32(x, y, scale, mode, 0x440000))
          << hex(a) << " x " << hex(b) << ", " << scale;
    }
    // Only b decides whether the addition is skipped, so a stays unrestricted here, NaN and
    // infinity included. This is why the check stands outside the block above.
    if (!kSingle.isZero(b) && !kSingle.isNan(b) && !kSingle.isInf(b))
      ASSERT_EQ(cfold_fadd_rscale_skip_f32(x, y, scale, mode, 0x480000),
                cfold_llvm::cfold_fadd_rscale_f32(x, y, scale, mode, 0x480000))
          << hex(a) << " + " << hex(b) << ", " << scale;

    operandTriple(rng, kDouble, a, b, c);
    // fp64 has the wider exponent range, so the scale is drawn again, from -1500 to 1500; the mode
    // is kept from the fp32 half.
    scale = int32_t(rng.below(3001)) - 1500;
    if (!kDouble.isZero(a) && !kDouble.isZero(b) && !kDouble.isNan(a) && !kDouble.isNan(b)) {
      ASSERT_EQ(cfold_fma_zero_wins_f64(a, b, c, mode, CFOLD_PAYLOAD_MUL_F64),
                cfold_fma_f64(a, b, c, mode, CFOLD_PAYLOAD_MUL_F64, CFOLD_PAYLOAD_MUL_F64))
          << hex(a) << ", " << hex(b) << ", " << hex(c);
      // The scaled fused forms take the sum payload before the product payload. Both calls must
      // keep this order, since infinity - infinity can still occur here.
      ASSERT_EQ(cfold_fma_rscale_zero_wins_f64(a, b, c, scale, mode, CFOLD_PAYLOAD_ADD_F64, CFOLD_PAYLOAD_MUL_F64),
                cfold_llvm::cfold_fma_rscale_f64(a, b, c, scale, mode, CFOLD_PAYLOAD_ADD_F64, CFOLD_PAYLOAD_MUL_F64))
          << hex(a) << ", " << hex(b) << ", " << hex(c) << ", " << scale;
      ASSERT_EQ(cfold_mul_zero_inf_f64(a, b, mode, CFOLD_PAYLOAD_MUL_F64),
                cfold_mul_f64(a, b, mode, CFOLD_PAYLOAD_MUL_F64))
          << hex(a) << " x " << hex(b);
      ASSERT_EQ(cfold_mul_scale_zero_inf_f64(a, b, scale, mode, 0),
                cfold_llvm::cfold_mul_scale_f64(a, b, scale, mode, 0))
          << hex(a) << " x " << hex(b) << ", " << scale;
    }
    if (!kDouble.isZero(b) && !kDouble.isNan(b) && !kDouble.isInf(b))
      ASSERT_EQ(cfold_fadd_rscale_skip_f64(a, b, scale, mode, 0),
                cfold_llvm::cfold_fadd_rscale_f64(a, b, scale, mode, 0))
          << hex(a) << " + " << hex(b) << ", " << scale;
  }
}

// Pattern rounding acts on the magnitude: a carry out of the magnitude bits is dropped, the sign stays.
TEST(CfoldCases, PatternRoundingKeepsTheSign) {
  // The magnitude is rounded in 31 or 63 bits, apart from the sign. For max with n 25, 0x7f7fffff
  // plus half of 2^25 reaches past bit 30; the kept part is zero once that carry is dropped, so
  // the result is +0, and -max gives -0. Letting the carry through would flip the sign of the
  // value. With n 23 the carry stays inside: -max becomes 0xff800000, which is -infinity, because
  // the pattern is rounded as an integer and no special value is avoided.
  checkAll({
      {"2.0, n 31", cfold_round_to_bits_f32(0x40000000, 31), 0},
      {"-2.0, n 31", cfold_round_to_bits_f32(0xc0000000, 31), 0x80000000},
      {"-max, n 25", cfold_round_to_bits_f32(0xff7fffff, 25), 0x80000000},
      {"max, n 25", cfold_round_to_bits_f32(0x7f7fffff, 25), 0},
      {"-smallest denormal, n 30 gives -0", cfold_round_to_bits_f32(0x80000001, 30), 0x80000000},
      {"-1.5, n 30 rounds up to -2", cfold_round_to_bits_f32(0xbfc00000, 30), 0xc0000000},
      {"-max, n 23 carries into the exponent", cfold_round_to_bits_f32(0xff7fffff, 23), 0xff800000},
      {"fp64 2.0, n 63", cfold_round_to_bits_f64(0x4000000000000000ull, 63), 0},
      {"fp64 -2.0, n 63", cfold_round_to_bits_f64(0xc000000000000000ull, 63), 0x8000000000000000ull},
      {"fp64 -max, n 54", cfold_round_to_bits_f64(0xffefffffffffffffull, 54), 0x8000000000000000ull},
      {"fp64 max, n 60", cfold_round_to_bits_f64(0x7fefffffffffffffull, 60), 0},
      {"fp64 -1.5, n 62", cfold_round_to_bits_f64(0xbff8000000000000ull, 62), 0xc000000000000000ull},
  });
  // Every n on values whose magnitude rounds past the top bit: the sign bit never changes.
  for (unsigned n = 0; n < 32; ++n)
    for (uint32_t x : {0x7f7fffffu, 0x40000000u, 0x3f800000u, 0x00000001u}) {
      // Only the sign is checked, since the magnitude depends on n. Each value is tried with both
      // signs: a stray carry would set the bit of a positive value and clear that of a negative
      // one. n stops below the width, which is a case of its own and gives 0.
      EXPECT_EQ(cfold_round_to_bits_f32(x, n) >> 31, 0u) << "n " << n << " of " << hex(x);
      EXPECT_EQ(cfold_round_to_bits_f32(x | 0x80000000u, n) >> 31, 1u) << "n " << n << " of -" << hex(x);
    }
  // The fp64 form has 63 magnitude bits, so n runs up to 63 here.
  for (unsigned n = 0; n < 64; ++n)
    for (uint64_t x : {0x7fefffffffffffffull, 0x4000000000000000ull, 0x0000000000000001ull}) {
      EXPECT_EQ(cfold_round_to_bits_f64(x, n) >> 63, 0u) << "n " << n << " of " << hex(x);
      EXPECT_EQ(cfold_round_to_bits_f64(x | (1ull << 63), n) >> 63, 1u) << "n " << n << " of -" << hex(x);
    }
}

// The shader-IR and the LLVM-side instance differ only in the sign of the default NaN of the exact products.
TEST(CfoldInstances, DefaultNanOfExactProducts) {
  // For an invalid fp16 or fp32 product the shader-IR side gives the default NaN the exclusive OR
  // of the operand signs, and the LLVM side gives a positive one. So -0 x +infinity is 0xffc00000
  // on one side and 0x7fc00000 on the other, while -infinity x -0 is positive in both. The
  // shader-IR fp32 product takes no payload; the LLVM-side composition passes 0x440000 << 29
  // through fp64, and the narrowing brings it back as 0x440000. fp64 products and the plain fma
  // are shared and do not differ.
  checkAll({
      {"shader IR: 0 x -inf to f64", cfold_shader_ir::cfold_mul_f32_to_f64(0, 0xff800000, 0x0000800000000000ull),
       0xfff8800000000000ull},
      {"LLVM side: 0 x -inf to f64", cfold_llvm::cfold_mul_f32_to_f64(0, 0xff800000, 0x0000800000000000ull),
       0x7ff8800000000000ull},
      {"shader IR: -0 x +inf to f32", cfold_shader_ir::cfold_mul_f16_to_f32(0x8000, 0x7c00, 0), 0xffc00000},
      {"LLVM side: -0 x +inf to f32", cfold_llvm::cfold_mul_f16_to_f32(0x8000, 0x7c00, 0), 0x7fc00000},
      {"shader IR: -inf x -0 to f32", cfold_shader_ir::cfold_mul_f16_to_f32(0xfc00, 0x8000, 0), 0x7fc00000},
      {"shader IR: fp16 product", cfold_shader_ir::cfold_mul_f16(0x8000, 0x7c00, 3, 0x220), 0xfe20},
      {"LLVM side: fp16 product", cfold_llvm::cfold_mul_f16(0x8000, 0x7c00, 3, 0x220), 0x7e20},
      {"shader IR: fp32 product", cfold_shader_ir::cfold_mul_f32(0x80000000, 0x7f800000, 3), 0xffc00000},
      {"LLVM side: fp32 product by composition",
       cfold_f64_to_f32(cfold_llvm::cfold_mul_f32_to_f64(0x80000000, 0x7f800000, uint64_t(0x440000) << 29), 3),
       0x7fc40000},
      {"both: fp64 product carries the sign", cfold_mul_f64(0x8000000000000000ull, 0x7ff0000000000000ull, 3, 0),
       0xfff8000000000000ull},
      {"both: fma clears the sign of an invalid product",
       cfold_fma_f32(0x80000000, 0x7f800000, 0, 3, 0x440000, 0x480000), 0x7fc40000},
  });
}

// The scaled operations: the shader-IR instance passes one payload to both invalid cases and gives an invalid
// fp16 or fp32 product the exclusive OR of the operand signs; fp64 products carry the signs in both instances.
TEST(CfoldInstances, ScaledOperations) {
  constexpr uint32_t kInfF32 = 0x7f800000;
  // The shader-IR fma_rscale has one payload parameter where the LLVM side has two, so a caller
  // moving between them must choose the payload by the invalid case it expects. The sign rule also
  // changes with the format: -0 x infinity + 1 is negative in the shader-IR fp16 and fp32 forms
  // but positive in fp64, although the fp64 mul_scale of the same factors is negative in both
  // instances.
  checkAll({
      {"shader IR: mul_scale fp16 -0 x inf", cfold_shader_ir::cfold_mul_scale_f16(0x8000, 0x7c00, 3, 3, 0x220), 0xfe20},
      {"LLVM side: mul_scale fp16 -0 x inf", cfold_llvm::cfold_mul_scale_f16(0x8000, 0x7c00, 3, 3, 0x220), 0x7e20},
      {"shader IR: mul_scale fp32 -0 x inf", cfold_shader_ir::cfold_mul_scale_f32(0x80000000, kInfF32, 0, 3, 0x440000),
       0xffc40000},
      {"LLVM side: mul_scale fp32 -0 x inf", cfold_llvm::cfold_mul_scale_f32(0x80000000, kInfF32, 0, 3, 0x440000),
       0x7fc40000},
      {"shader IR: mul_scale fp32 -0 x -inf", cfold_shader_ir::cfold_mul_scale_f32(0x80000000, 0xff800000, 0, 3, 0),
       0x7fc00000},
      {"shader IR: mul_scale fp64 -0 x inf",
       cfold_shader_ir::cfold_mul_scale_f64(1ull << 63, CFOLD_F64_INFINITY, 9, 3, CFOLD_PAYLOAD_MUL_F64),
       0xfff8800000000000ull},
      {"LLVM side: mul_scale fp64 -0 x inf",
       cfold_llvm::cfold_mul_scale_f64(1ull << 63, CFOLD_F64_INFINITY, 9, 3, CFOLD_PAYLOAD_MUL_F64),
       0xfff8800000000000ull},
      {"shader IR: fma_rscale fp16 -0 x inf + 1, one payload",
       cfold_shader_ir::cfold_fma_rscale_f16(0x8000, 0x7c00, 0x3c00, 0, 3, 0x220), 0xfe20},
      {"LLVM side: fma_rscale fp16 -0 x inf + 1, product payload",
       cfold_llvm::cfold_fma_rscale_f16(0x8000, 0x7c00, 0x3c00, 0, 3, 0x240, 0x220), 0x7e20},
      {"shader IR: fma_rscale fp16 inf - inf, one payload",
       cfold_shader_ir::cfold_fma_rscale_f16(0x3c00, 0x7c00, 0xfc00, 0, 3, 0x240), 0x7e40},
      {"LLVM side: fma_rscale fp16 inf - inf, sum payload",
       cfold_llvm::cfold_fma_rscale_f16(0x3c00, 0x7c00, 0xfc00, 0, 3, 0x240, 0x220), 0x7e40},
      {"shader IR: fma_rscale fp32 -0 x inf + 1",
       cfold_shader_ir::cfold_fma_rscale_f32(0x80000000, kInfF32, kOneF32, 0, 3, 0x440000), 0xffc40000},
      {"LLVM side: fma_rscale fp32 -0 x inf + 1",
       cfold_llvm::cfold_fma_rscale_f32(0x80000000, kInfF32, kOneF32, 0, 3, 0x480000, 0x440000), 0x7fc40000},
      {"shader IR: fma_rscale fp64 -0 x inf + 1 is positive",
       cfold_shader_ir::cfold_fma_rscale_f64(1ull << 63, CFOLD_F64_INFINITY, kOneF64, 0, 3, CFOLD_PAYLOAD_MUL_F64),
       0x7ff8800000000000ull},
      {"LLVM side: fma_rscale fp64 inf - inf",
       cfold_llvm::cfold_fma_rscale_f64(kOneF64, CFOLD_F64_INFINITY, 0xfff0000000000000ull, 0, 3, CFOLD_PAYLOAD_ADD_F64,
                                        CFOLD_PAYLOAD_MUL_F64),
       0x7ff9000000000000ull},
  });
}

// The cube face with a NaN component: the shader-IR instance compares magnitude patterns (a NaN is the largest),
// the LLVM side compares floats (a NaN never wins).
TEST(CfoldInstances, CubeFaceWithNan) {
  // Each row holds the code and the maximum expected from either instance, because both outputs
  // can differ.
  struct Face {
    const char *what;
    uint32_t x, y, z;
    uint32_t wantShaderIr, maxShaderIr, wantLlvm, maxLlvm;
  };
  // With x a NaN and (1, 2) for y and z, the shader IR picks x: the pattern 0x7fc00000 is above
  // that of each number, and its exponent field is 0xffff. The LLVM side passes over it and picks
  // z. Two NaNs of equal magnitude tie, and y goes before x as usual. The maximum has its sign
  // cleared but is not quieted: 0xff800001 comes back as 0x7f800001. A NaN z is not listed here,
  // since both instances choose z then.
  const Face faces[] = {
      {"NaN x", 0x7fc00000, kOneF32, 0x40000000, 0x0000ffff, 0x7fc00000, 0x8000fffd, 0x40000000},
      {"-NaN y", kOneF32, 0xff800001, 0x40000000, 0x6000ffff, 0x7f800001, 0x8000fffd, 0x40000000},
      {"NaN x over an infinite y", 0x7fc00000, 0xff800000, 0, 0x0000ffff, 0x7fc00000, 0x6000ffff, 0x7f800000},
      {"NaN x ties NaN y: y", 0x7fc00000, 0xffc00000, 0x40400000, 0x6000ffff, 0x7fc00000, 0x8000fffd, 0x40400000},
  };
  for (const Face &f : faces) {
    // Shared by both calls, which is enough because the two expected maxima differ in each row: a
    // value left by the first call cannot pass the second check.
    uint32_t max = 0;
    EXPECT_EQ(hex(cfold_shader_ir::cfold_cube_face_f32(f.x, f.y, f.z, &max)), hex(f.wantShaderIr)) << f.what;
    EXPECT_EQ(hex(max), hex(f.maxShaderIr)) << f.what;
    EXPECT_EQ(hex(cfold_llvm::cfold_cube_face_f32(f.x, f.y, f.z, &max)), hex(f.wantLlvm)) << f.what;
    EXPECT_EQ(hex(max), hex(f.maxLlvm)) << f.what;
  }
}

// Everywhere else the two instances agree bit for bit.
TEST(CfoldInstances, AgreeOutsideInvalidProducts) {
  using namespace cfoldtest;
  Rng rng(0x1157);
  uint64_t n = sweepCount(200000);
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t a, b;
    operandPair(rng, kHalf, a, b);
    // Ten bits, the width of the fp16 fraction, so a random payload cannot reach the exponent or
    // sign. The fp32 result needs it 13 bits higher, the difference between the 23-bit and 10-bit
    // fractions.
    uint32_t payload = uint32_t(rng.next()) & 0x3ff;
    // Only zero times infinity makes a product invalid. A NaN operand is not part of this
    // condition: it propagates, and both instances must then return the same pattern.
    bool invalid = (kHalf.isInf(a) && kHalf.isZero(b)) || (kHalf.isZero(a) && kHalf.isInf(b));
    bool signsDiffer = kHalf.sign(a) != kHalf.sign(b);
    uint32_t sir = cfold_shader_ir::cfold_mul_f16_to_f32(uint32_t(a), uint32_t(b), payload << 13);
    uint32_t llvm = cfold_llvm::cfold_mul_f16_to_f32(uint32_t(a), uint32_t(b), payload << 13);
    // The exclusive OR of the two results states the whole contract at once: it is zero when they
    // agree, and exactly the sign bit for an invalid product of operands with different signs. A
    // difference in payload or in any other bit would show up in it too.
    ASSERT_EQ(sir ^ llvm, invalid && signsDiffer ? 0x80000000u : 0u) << hex(a) << " x " << hex(b);
    int mode = int(rng.below(5));
    uint32_t sir16 = cfold_shader_ir::cfold_mul_f16(uint32_t(a), uint32_t(b), mode, payload);
    uint32_t llvm16 = cfold_llvm::cfold_mul_f16(uint32_t(a), uint32_t(b), mode, payload);
    ASSERT_EQ(sir16 ^ llvm16, invalid && signsDiffer ? 0x8000u : 0u) << hex(a) << " x " << hex(b);

    operandPair(rng, kSingle, a, b);
    invalid = (kSingle.isInf(a) && kSingle.isZero(b)) || (kSingle.isZero(a) && kSingle.isInf(b));
    signsDiffer = kSingle.sign(a) != kSingle.sign(b);
    // Payload 0 is needed for the fp32 check below: the shader-IR cfold_mul_f32 has no payload
    // parameter and returns the bare default NaN, so the product it is compared with must not
    // carry one either.
    uint64_t sir64 = cfold_shader_ir::cfold_mul_f32_to_f64(uint32_t(a), uint32_t(b), 0);
    uint64_t llvm64 = cfold_llvm::cfold_mul_f32_to_f64(uint32_t(a), uint32_t(b), 0);
    ASSERT_EQ(sir64 ^ llvm64, invalid && signsDiffer ? 0x8000000000000000ull : 0ull) << hex(a) << " x " << hex(b);
    uint32_t sir32 = cfold_shader_ir::cfold_mul_f32(uint32_t(a), uint32_t(b), mode);
    // The LLVM side has its fp32 product by composition: the fp64 product is exact, so this
    // narrowing is the only rounding and must match the direct shader-IR form in modes 0 to 4.
    uint32_t llvm32 = cfold_f64_to_f32(llvm64, mode);
    ASSERT_EQ(sir32 ^ llvm32, invalid && signsDiffer ? 0x80000000u : 0u) << hex(a) << " x " << hex(b);
  }
}

} // namespace

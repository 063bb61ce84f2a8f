// Differential runs of the conversions: every conversion opcode over every pair of lane widths, with random
// lanes (special values included), every rounding selector and 1 to 16 lanes. A served pair is compared lane by
// lane with the chain of model calls written out here from the conversion tables; any other pair must be declined
// with the node's buffer untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "cfold.h"
#include "lir_interp_test_util.h"

namespace {

using namespace lir_interp_test;

constexpr uint32_t W8 = lir_width_8, W16 = lir_width_16, W32 = lir_width_32, W64 = lir_width_64;
constexpr uint32_t kWidths[] = {W8, W16, W32, W64};

bool isFloat(uint32_t w) { return w != W8; }

// The pairs each opcode serves, as the conversion tables list them.
bool served(lir_opcode op, uint32_t from, uint32_t to) {
  switch (op) {
  case LIR_OP_FLOAT_WIDEN: return (from == W16 && to != W8 && to != W16) || (from == W32 && to == W64);
  case LIR_OP_FLOAT_NARROW: return (from == W32 && to == W16) || (from == W64 && (to == W16 || to == W32));
  case LIR_OP_FLOAT_TO_SINT:
  case LIR_OP_FLOAT_TO_UINT:
  case LIR_OP_FLOAT_TO_BOOL: return isFloat(from);
  case LIR_OP_SINT_TO_FLOAT:
  case LIR_OP_UINT_TO_FLOAT:
  case LIR_OP_BOOL_TO_FLOAT: return isFloat(to);
  case LIR_OP_BOOL_WIDEN:
  case LIR_OP_SIGN_EXTEND:
  case LIR_OP_WIDEN_TO_HIGH:
  case LIR_OP_WIDEN_REPLICATE: return to > from;
  case LIR_OP_BOOL_NARROW:
  case LIR_OP_TRUNCATE:
  case LIR_OP_NARROW_TO_HIGH:
  case LIR_OP_NARROW_SAT_SIGNED:
  case LIR_OP_NARROW_SAT_UNSIGNED: return to < from;
  case LIR_OP_ZERO_EXTEND: return to >= from;
  default: return true; // BOOL_TO_INT, INT_TO_BOOL
  }
}

// Payload word 0 of the rounding conversions: modes 0..3 as they stand, anything else toward zero.
cfold_rounding_mode modeOf(uint32_t selector) { return selector <= 3 ? cfold_rounding_mode(selector) : 2; }

uint64_t clampTo(s128 v, bool isSigned, uint32_t bits) {
  s128 max = isSigned ? (s128(1) << (bits - 1)) - 1 : s128(maskOf(bits));
  s128 min = isSigned ? -max - 1 : 0;
  return uint64_t(v > max ? max : v < min ? min : v) & maskOf(bits);
}

uint64_t one(uint32_t w) { return w == W16 ? 0x3c00 : w == W32 ? 0x3f800000 : 0x3ff0000000000000; }

// FLOAT_TO_SINT and FLOAT_TO_UINT: the model's conversion to the widest integer of the source (the fp16 sources of 32-
// and 64-bit destinations widened first), then the destination's clamp.
uint64_t floatToInt(bool sgn, uint32_t from, uint32_t to, uint64_t x, cfold_rounding_mode m) {
  uint32_t h = uint32_t(x);
  s128 v;
  if (from == W16 && to <= W16)
    v = sgn ? s128(cfold_f16_to_s16(h, m)) : s128(cfold_f16_to_u16(h, m));
  else if (from == W16 && to == W32)
    v = sgn ? s128(cfold_f32_to_s32(cfold_f16_to_f32(h), m)) : s128(cfold_f32_to_u32(cfold_f16_to_f32(h), m));
  else if (from == W16)
    v = sgn ? s128(cfold_f64_to_s64(cfold_f32_to_f64(cfold_f16_to_f32(h)), m))
            : s128(cfold_f64_to_u64(cfold_f32_to_f64(cfold_f16_to_f32(h)), m));
  else if (from == W32 && to <= W32)
    v = sgn ? s128(cfold_f32_to_s32(h, m)) : s128(cfold_f32_to_u32(h, m));
  else if (from == W32)
    v = sgn ? s128(cfold_f64_to_s64(cfold_f32_to_f64(h), m)) : s128(cfold_f64_to_u64(cfold_f32_to_f64(h), m));
  else
    v = sgn ? s128(cfold_f64_to_s64(x, m)) : s128(cfold_f64_to_u64(x, m));
  return clampTo(v, sgn, bitsOf(to));
}

// SINT_TO_FLOAT and UINT_TO_FLOAT: 8- and 16-bit sources extended first; 32-bit sources reach fp16 through fp32, 64-bit
// sources reach fp32 and fp16 through fp64, every step in the same mode.
uint64_t intToFloat(bool sgn, uint32_t from, uint32_t to, uint64_t x, cfold_rounding_mode m) {
  s128 v = sgn ? signedOf(x, bitsOf(from)) : s128(x);
  if (to == W64)
    return sgn ? cfold_s64_to_f64(int64_t(v), m) : cfold_u64_to_f64(uint64_t(v), m);
  if (from == W64) {
    uint64_t d = sgn ? cfold_s64_to_f64(int64_t(v), m) : cfold_u64_to_f64(x, m);
    return to == W32 ? cfold_f64_to_f32(d, m) : cfold_f64_to_f16(d, m);
  }
  uint32_t f32 = sgn ? cfold_s32_to_f32(int32_t(v), m) : cfold_u32_to_f32(uint32_t(v), m);
  if (to == W32)
    return f32;
  if (from == W32)
    return cfold_f32_to_f16(f32, m);
  return sgn ? cfold_s32_to_f16(int32_t(v), m) : cfold_u32_to_f16(uint32_t(v), m);
}

uint64_t reference(lir_opcode op, uint32_t from, uint32_t to, uint64_t x, uint32_t selector) {
  uint32_t fb = bitsOf(from), tb = bitsOf(to);
  cfold_rounding_mode m = modeOf(selector);
  switch (op) {
  case LIR_OP_FLOAT_WIDEN: {
    uint32_t f = from == W16 ? cfold_f16_to_f32(uint32_t(x)) : uint32_t(x);
    return to == W32 ? f : cfold_f32_to_f64(f);
  }
  case LIR_OP_FLOAT_NARROW:
    return from == W32 ? cfold_f32_to_f16(uint32_t(x), m) : to == W16 ? cfold_f64_to_f16(x, m) : cfold_f64_to_f32(x, m);
  case LIR_OP_FLOAT_TO_SINT:
  case LIR_OP_FLOAT_TO_UINT: return floatToInt(op == LIR_OP_FLOAT_TO_SINT, from, to, x, m);
  case LIR_OP_SINT_TO_FLOAT:
  case LIR_OP_UINT_TO_FLOAT: return intToFloat(op == LIR_OP_SINT_TO_FLOAT, from, to, x, m);
  case LIR_OP_BOOL_TO_FLOAT: return x ? one(to) : 0;
  case LIR_OP_FLOAT_TO_BOOL: return (x & maskOf(fb - 1)) ? maskOf(tb) : 0;
  case LIR_OP_BOOL_WIDEN:
  case LIR_OP_INT_TO_BOOL: return x ? maskOf(tb) : 0;
  case LIR_OP_BOOL_TO_INT: return x ? 1 : 0;
  case LIR_OP_BOOL_NARROW:
  case LIR_OP_TRUNCATE: return x & maskOf(tb);
  case LIR_OP_NARROW_TO_HIGH: return x >> (fb - tb);
  case LIR_OP_NARROW_SAT_SIGNED: return clampTo(signedOf(x, fb), true, tb);
  case LIR_OP_NARROW_SAT_UNSIGNED: return clampTo(s128(x), false, tb);
  case LIR_OP_SIGN_EXTEND: return uint64_t(signedOf(x, fb)) & maskOf(tb);
  case LIR_OP_ZERO_EXTEND: return x;
  case LIR_OP_WIDEN_TO_HIGH: return (x << (tb - fb)) & maskOf(tb);
  default: { // WIDEN_REPLICATE: the source bits repeated
    uint64_t r = 0;
    for (uint32_t shift = 0; shift < tb; shift += fb)
      r |= x << shift;
    return r;
  }
  }
}

TEST(InterpDiffConvert, EveryWidthPairAndSelector) {
  const lir_opcode ops[] = {
      LIR_OP_FLOAT_WIDEN,   LIR_OP_FLOAT_NARROW,   LIR_OP_FLOAT_TO_SINT,     LIR_OP_FLOAT_TO_UINT,
      LIR_OP_SINT_TO_FLOAT, LIR_OP_UINT_TO_FLOAT,  LIR_OP_BOOL_TO_FLOAT,     LIR_OP_FLOAT_TO_BOOL,
      LIR_OP_BOOL_WIDEN,    LIR_OP_INT_TO_BOOL,    LIR_OP_BOOL_TO_INT,       LIR_OP_BOOL_NARROW,
      LIR_OP_TRUNCATE,      LIR_OP_NARROW_TO_HIGH, LIR_OP_NARROW_SAT_SIGNED, LIR_OP_NARROW_SAT_UNSIGNED,
      LIR_OP_SIGN_EXTEND,   LIR_OP_ZERO_EXTEND,    LIR_OP_WIDEN_TO_HIGH,     LIR_OP_WIDEN_REPLICATE};
  const uint32_t selectors[] = {0, 1, 2, 3, 4, 5, 6, 7, 0x80000003u, 0xffffffffu};
  std::mt19937_64 rng(0xc0417);
  InterpModule m;
  uint32_t checked = 0, declined = 0;
  for (lir_opcode op : ops)
    for (uint32_t from : kWidths)
      for (uint32_t to : kWidths) {
        bool fromFloat = op == LIR_OP_FLOAT_WIDEN || op == LIR_OP_FLOAT_NARROW || op == LIR_OP_FLOAT_TO_SINT ||
                         op == LIR_OP_FLOAT_TO_UINT || op == LIR_OP_FLOAT_TO_BOOL;
        bool toFloat = op == LIR_OP_FLOAT_WIDEN || op == LIR_OP_FLOAT_NARROW || op == LIR_OP_SINT_TO_FLOAT ||
                       op == LIR_OP_UINT_TO_FLOAT || op == LIR_OP_BOOL_TO_FLOAT;
        lir_type fromType = lir_type_make(fromFloat ? lir_kind_float : lir_kind_int, from, 1);
        lir_type toType = lir_type_make(toFloat                      ? lir_kind_float
                                        : op == LIR_OP_FLOAT_TO_BOOL ? lir_kind_bool
                                                                     : lir_kind_int,
                                        to, 1);
        bool serves = served(op, from, to);
        for (uint32_t n = 1; n <= 16; ++n) {
          // Every selector on every served pair; the opcodes without a selector must ignore it.
          uint32_t selector = selectors[(n + op) % (sizeof selectors / sizeof selectors[0])];
          std::vector<uint64_t> a = randomLanes(rng, from, n, fromFloat);
          EvalResult e = m.eval(op, lir_type_with_count(toType, n), {{lir_type_with_count(fromType, n), pack(from, a)}},
                                {selector});
          ASSERT_EQ(e.evaluated, serves) << "op " << op << " " << from << "->" << to << " lanes " << n;
          if (!serves) {
            EXPECT_TRUE(e.declinedUntouched) << "op " << op << " " << from << "->" << to;
            ++declined;
            continue;
          }
          std::vector<uint64_t> got = unpack(to, e.value);
          ASSERT_EQ(got.size(), n);
          for (uint32_t i = 0; i < n; ++i, ++checked)
            ASSERT_EQ(got[i], reference(op, from, to, a[i], selector))
                << "op " << op << " " << from << "->" << to << " selector " << selector << " lanes " << n << " lane "
                << i << std::hex << " in " << a[i];
        }
      }
  EXPECT_GT(checked, 20000u);
  EXPECT_GT(declined, 1000u);
}

// Values on the rounding boundaries of the integer conversions, which random bits rarely reach: halves and
// values next to the saturation bounds of every destination, under every rounding selector.
TEST(InterpDiffConvert, FloatToIntegerAtTheBoundsUnderEverySelector) {
  InterpModule m;
  const double values[] = {2.5,          -2.5,         0.5,      -0.5,    127.5,   -128.5,       255.5,
                           -1.0,         32767.5,      -32768.5, 65535.5, 65536.0, 2147483647.5, -2147483648.5,
                           4294967295.5, 4294967296.0, 9.3e18,   -9.3e18, 1.8e19,  -0.0};
  for (double v : values)
    for (uint32_t from : {W16, W32, W64})
      for (uint32_t to : kWidths)
        for (lir_opcode op : {LIR_OP_FLOAT_TO_SINT, LIR_OP_FLOAT_TO_UINT})
          for (uint32_t selector = 0; selector <= 7; ++selector) {
            uint64_t d;
            memcpy(&d, &v, sizeof d);
            uint64_t x = from == W64 ? d : from == W32 ? cfold_f64_to_f32(d, 2) : cfold_f64_to_f16(d, 2);
            EvalResult e = m.eval(op, lir_type_make(lir_kind_int, to, 1),
                                  {{lir_type_make(lir_kind_float, from, 1), pack(from, {x})}}, {selector});
            ASSERT_TRUE(e.evaluated);
            EXPECT_EQ(unpack(to, e.value)[0], reference(op, from, to, x, selector))
                << "op " << op << " " << v << " " << from << "->" << to << " selector " << selector;
          }
}

// COPY copies the bytes of any value of the node's byte size and declines any other size.
TEST(InterpDiffConvert, BitCastOfEveryShape) {
  std::mt19937_64 rng(0xb17c);
  InterpModule m;
  for (uint32_t from : kWidths)
    for (uint32_t to : kWidths)
      for (uint32_t n = 1; n <= 16; ++n) {
        uint32_t bytes = n * lir_width_class_bytes(from);
        uint32_t toLanes = std::max(1u, bytes / lir_width_class_bytes(to));
        if (toLanes > 16)
          continue; // no value has more lanes
        // Every third case a size that does not match.
        if (rng() % 3 == 0)
          toLanes = toLanes % 16 + 1;
        bool sameSize = toLanes * lir_width_class_bytes(to) == bytes;
        std::vector<uint64_t> a = randomLanes(rng, from, n, false);
        EvalResult e =
            m.eval(LIR_OP_COPY, lir_type_make(lir_kind_float, to, toLanes), {{intType(from, n), pack(from, a)}});
        ASSERT_EQ(e.evaluated, sameSize) << from << "x" << n << " -> " << to << "x" << toLanes;
        if (sameSize)
          EXPECT_EQ(e.value, pack(from, a));
        else
          EXPECT_TRUE(e.declinedUntouched);
      }
}

// FMUL_WIDEN: equal widths multiply as FMUL; a wider result holds the exact product of the widened
// operands; 8-bit lanes and narrowing results are declined.
TEST(InterpDiffConvert, WideningMultiplyAtEveryWidthPair) {
  using namespace cfold_shader_ir;
  std::mt19937_64 rng(0x289);
  InterpModule m;
  for (uint32_t from : kWidths)
    for (uint32_t to : kWidths) {
      bool serves = from != W8 && to >= from;
      for (uint32_t n = 1; n <= 16; ++n) {
        std::vector<uint64_t> a = randomLanes(rng, from, n, true), b = randomLanes(rng, from, n, true);
        lir_type s = lir_type_make(lir_kind_float, from, n);
        EvalResult e =
            m.eval(LIR_OP_FMUL_WIDEN, lir_type_make(lir_kind_float, to, n), {{s, pack(from, a)}, {s, pack(from, b)}});
        ASSERT_EQ(e.evaluated, serves) << from << "->" << to;
        if (!serves) {
          EXPECT_TRUE(e.declinedUntouched);
          continue;
        }
        std::vector<uint64_t> got = unpack(to, e.value);
        for (uint32_t i = 0; i < n; ++i) {
          uint32_t x = uint32_t(a[i]), y = uint32_t(b[i]);
          uint64_t want;
          if (from == to)
            want = to == W16   ? cfold_mul_f16(x, y, 3, 0)
                   : to == W32 ? cfold_f64_to_f32(cfold_mul_f32_to_f64(x, y, 0), 3)
                               : cfold_mul_f64(a[i], b[i], 3, 0);
          else if (from == W16 && to == W32)
            want = cfold_f64_to_f32(cfold_mul_f32_to_f64(cfold_f16_to_f32(x), cfold_f16_to_f32(y), 0), 3);
          else if (from == W16)
            want = cfold_mul_f32_to_f64(cfold_f16_to_f32(x), cfold_f16_to_f32(y), 0);
          else
            want = cfold_mul_f32_to_f64(x, y, 0);
          ASSERT_EQ(got[i], want) << from << "->" << to << " lane " << i << std::hex << " " << a[i] << " " << b[i];
        }
      }
    }
}

} // namespace

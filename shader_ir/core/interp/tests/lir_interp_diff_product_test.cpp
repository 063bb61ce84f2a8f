// Differential runs of the product, selection and lane-moving evaluators: fused multiply-add in its four modes,
// the per-step dot product, the zero-wins multiply, the eight min/max forms, the prescale, swizzle, combine,
// dynamic extract and the integer comparisons, with random operands (special values included) and every lane
// count the operation allows, each lane compared with a reference written here from the operation's rules and the
// model's own calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "cfold.h"
#include "lir_interp_test_util.h"

namespace {

using namespace lir_interp_test;
using namespace cfold_shader_ir;

constexpr uint32_t W8 = lir_width_8, W16 = lir_width_16, W32 = lir_width_32, W64 = lir_width_64;
constexpr uint32_t kWidths[] = {W8, W16, W32, W64};
constexpr uint32_t kFloatWidths[] = {W16, W32, W64};

lir_type fvec(uint32_t width, uint32_t n) { return lir_type_make(lir_kind_float, width, n); }

// A second operand that often ties with the first: the same value, its negation or a fresh one.
uint64_t partner(std::mt19937_64 &rng, uint32_t width, uint64_t a) {
  switch (rng() % 4) {
  case 0: return a;
  case 1: return a ^ (1ull << (bitsOf(width) - 1));
  default: return randomFloat(rng, width);
  }
}

TEST(InterpDiffProduct, FusedMultiplyAddInEveryMode) {
  std::mt19937_64 rng(0xf3a);
  InterpModule m;
  const struct {
    lir_opcode op;
    cfold_rounding_mode mode;
  } modes[] = {{LIR_OP_FMA_RTE, 3}, {LIR_OP_FMA_RTN, 1}, {LIR_OP_FMA_RTZ, 2}, {LIR_OP_FMA_RTP, 0}};
  for (auto [op, mode] : modes)
    for (uint32_t width : kFloatWidths)
      for (uint32_t k = 0; k < 64; ++k) {
        // One lane written whatever the node's count; the factors are lanes 0 and 1 of a wider operand 0.
        uint32_t n = 1 + k % 4, factorLanes = 2 + uint32_t(rng() % 3);
        std::vector<uint64_t> f = randomLanes(rng, width, factorLanes, true), z = randomLanes(rng, width, 1, true);
        if (k % 3 == 0) // an addend that cancels the product
          z[0] = width == W16 ? cfold_mul_f16(uint32_t(f[0]), uint32_t(f[1]), 3, 0) ^ 0x8000
                 : width == W32
                     ? cfold_f64_to_f32(cfold_mul_f32_to_f64(uint32_t(f[0]), uint32_t(f[1]), 0), 3) ^ 0x80000000u
                     : cfold_mul_f64(f[0], f[1], 3, 0) ^ (1ull << 63);
        EvalResult e =
            m.eval(op, fvec(width, n), {{fvec(width, factorLanes), pack(width, f)}, {fvec(width, 1), pack(width, z)}});
        ASSERT_TRUE(e.evaluated) << op;
        uint64_t want = width == W16   ? cfold_fma_f16(uint32_t(f[0]), uint32_t(f[1]), uint32_t(z[0]), mode, 0, 0)
                        : width == W32 ? cfold_fma_f32(uint32_t(f[0]), uint32_t(f[1]), uint32_t(z[0]), mode, 0, 0)
                                       : cfold_fma_f64(f[0], f[1], z[0], mode, 0, 0);
        std::vector<uint64_t> got = unpack(width, e.value);
        ASSERT_EQ(got[0], want) << "op " << op << " width " << width << std::hex << " " << f[0] << " " << f[1] << " "
                                << z[0];
        for (uint32_t i = 1; i < n; ++i)
          EXPECT_EQ(got[i], 0u) << "lane " << i << " written";
      }
}

TEST(InterpDiffProduct, DotProductRoundedAfterEveryStep) {
  std::mt19937_64 rng(0xd07);
  InterpModule m;
  for (uint32_t width : kWidths)
    for (uint32_t terms = 1; terms <= 16; ++terms) {
      bool serves = width == W16 || width == W32;
      std::vector<uint64_t> a = randomLanes(rng, width, terms, true);
      // Operand 1 may have more lanes than the terms.
      uint32_t bLanes = terms + uint32_t(rng() % (17 - terms));
      std::vector<uint64_t> b = randomLanes(rng, width, bLanes, true);
      EvalResult e = m.eval(LIR_OP_DOT, fvec(width, 1),
                            {{fvec(width, terms), pack(width, a)}, {fvec(width, bLanes), pack(width, b)}});
      ASSERT_EQ(e.evaluated, serves) << width;
      if (!serves) {
        EXPECT_TRUE(e.declinedUntouched);
        continue;
      }
      uint32_t acc = 0;
      for (uint32_t i = 0; i < terms; ++i) {
        uint32_t x = uint32_t(a[i]), y = uint32_t(b[i]);
        acc = width == W16 ? cfold_add_f16(acc, cfold_mul_f16(x, y, 3, 0), 3, 0)
                           : cfold_add_f32(acc, cfold_f64_to_f32(cfold_mul_f32_to_f64(x, y, 0), 3), 3, 0);
      }
      ASSERT_EQ(unpack(width, e.value)[0], acc) << "width " << width << " terms " << terms;
    }
}

// FMUL_ZERO_WINS: the zero rules on the bit patterns, else the product of FMUL.
uint64_t zeroWins(uint32_t width, uint64_t a, uint64_t b) {
  uint64_t sign = 1ull << (bitsOf(width) - 1), inf = width == W16   ? 0x7c00
                                                     : width == W32 ? 0x7f800000
                                                                    : 0x7ff0000000000000;
  uint64_t ma = a & ~sign, mb = b & ~sign;
  if (ma > inf && mb == 0)
    return b;
  if (ma == 0 && mb > inf)
    return a;
  if (ma == inf && mb == 0)
    return b ^ (a & sign);
  if (ma == 0 && mb == inf)
    return a ^ (b & sign);
  return width == W16   ? cfold_mul_f16(uint32_t(a), uint32_t(b), 3, 0)
         : width == W32 ? cfold_f64_to_f32(cfold_mul_f32_to_f64(uint32_t(a), uint32_t(b), 0), 3)
                        : cfold_mul_f64(a, b, 3, 0);
}

bool isNan(uint32_t width, uint64_t x) {
  uint64_t sign = 1ull << (bitsOf(width) - 1), inf = width == W16   ? 0x7c00
                                                     : width == W32 ? 0x7f800000
                                                                    : 0x7ff0000000000000;
  return (x & ~sign) > inf;
}

bool lt(uint32_t width, uint64_t a, uint64_t b) {
  return width == W16   ? cfold_cmp_lt_f16(uint32_t(a), uint32_t(b))
         : width == W32 ? cfold_cmp_lt_f32(uint32_t(a), uint32_t(b))
                        : cfold_cmp_lt_f64(a, b);
}

// The eight min/max forms: the NaN screen, then the ordering with its tie winner.
uint64_t minMax(lir_opcode op, uint32_t width, uint64_t a, uint64_t b) {
  bool propagating =
      op == LIR_OP_FMAX_MAG_NAN || op == LIR_OP_FMIN_MAG_NAN || op == LIR_OP_FMAX_NAN || op == LIR_OP_FMIN_NAN;
  if (isNan(width, a))
    return propagating ? a : b;
  if (isNan(width, b))
    return propagating ? b : a;
  uint64_t sign = 1ull << (bitsOf(width) - 1);
  switch (op) {
  case LIR_OP_FMAX_MAG:
  case LIR_OP_FMAX_MAG_NAN: return lt(width, b & ~sign, a & ~sign) ? a : b;
  case LIR_OP_FMIN_MAG:
  case LIR_OP_FMIN_MAG_NAN: return lt(width, a & ~sign, b & ~sign) ? a : b;
  case LIR_OP_FMAX:
  case LIR_OP_FMAX_NAN: return lt(width, a, b) ? b : a;
  default: return lt(width, a, b) ? a : b;
  }
}

TEST(InterpDiffProduct, ZeroWinsMultiplyAndMinMaxLaneByLane) {
  std::mt19937_64 rng(0x3131);
  InterpModule m;
  const lir_opcode ops[] = {LIR_OP_FMUL_ZERO_WINS, LIR_OP_FMAX_MAG,     LIR_OP_FMAX_MAG_NAN,
                            LIR_OP_FMIN_MAG,       LIR_OP_FMIN_MAG_NAN, LIR_OP_FMAX,
                            LIR_OP_FMAX_NAN,       LIR_OP_FMIN,         LIR_OP_FMIN_NAN};
  for (lir_opcode op : ops)
    for (uint32_t width : kWidths)
      for (uint32_t n = 1; n <= 16; ++n) {
        std::vector<uint64_t> a = randomLanes(rng, width, n, true), b(n);
        for (uint32_t i = 0; i < n; ++i)
          b[i] = width == W8 ? rng() & 0xff : partner(rng, width, a[i]);
        EvalResult e = m.eval(op, fvec(width, n), {{fvec(width, n), pack(width, a)}, {fvec(width, n), pack(width, b)}});
        // 8-bit lanes carry no float.
        ASSERT_EQ(e.evaluated, width != W8) << op;
        if (width == W8) {
          EXPECT_TRUE(e.declinedUntouched);
          continue;
        }
        std::vector<uint64_t> got = unpack(width, e.value);
        for (uint32_t i = 0; i < n; ++i)
          ASSERT_EQ(got[i], op == LIR_OP_FMUL_ZERO_WINS ? zeroWins(width, a[i], b[i]) : minMax(op, width, a[i], b[i]))
              << "op " << op << " width " << width << " lane " << i << std::hex << " " << a[i] << " " << b[i];
      }
}

// PRESCALE_VEC3 and PRESCALE_VEC4 hand three or four lanes to the model's prescale and write its four lanes, whatever
// the node's count from 4 up; fewer lanes, 8-bit and fp64 lanes are declined.
TEST(InterpDiffProduct, PrescaleWritesTheModelsFourLanes) {
  std::mt19937_64 rng(0x270);
  InterpModule m;
  for (lir_opcode op : {LIR_OP_PRESCALE_VEC3, LIR_OP_PRESCALE_VEC4})
    for (uint32_t width : kWidths)
      for (uint32_t n = 1; n <= 16; ++n) {
        uint32_t inLanes = op == LIR_OP_PRESCALE_VEC3 ? 3 : 4;
        bool serves = (width == W16 || width == W32) && n >= 4;
        std::vector<uint64_t> a = randomLanes(rng, width, std::max(n, inLanes), true);
        // Wide magnitudes, so that the scaling power varies.
        for (uint64_t &lane : a)
          if (width == W32 && rng() % 2)
            lane = (lane & 0x807fffff) | uint64_t(1 + rng() % 254) << 23;
        EvalResult e = m.eval(op, fvec(width, n), {{fvec(width, uint32_t(a.size())), pack(width, a)}});
        ASSERT_EQ(e.evaluated, serves) << op << " width " << width << " lanes " << n;
        if (!serves) {
          EXPECT_TRUE(e.declinedUntouched);
          continue;
        }
        uint32_t in[4] = {}, out[4];
        for (uint32_t i = 0; i < inLanes; ++i)
          in[i] = uint32_t(a[i]);
        if (width == W16)
          (op == LIR_OP_PRESCALE_VEC3 ? cfold_vec3_prescale_f16 : cfold_vec4_prescale_f16)(in, out);
        else
          (op == LIR_OP_PRESCALE_VEC3 ? cfold_vec3_prescale_f32 : cfold_vec4_prescale_f32)(in, out);
        std::vector<uint64_t> got = unpack(width, e.value);
        for (uint32_t i = 0; i < n; ++i)
          ASSERT_EQ(got[i], i < 4 ? out[i] : 0u) << op << " width " << width << " lanes " << n << " lane " << i;
      }
}

// Runs body(rng, module, width, n) at every lane width and every lane count from 1 to 16.
template <class Body> void everyWidthAndCount(uint64_t seed, Body body) {
  std::mt19937_64 rng(seed);
  InterpModule m;
  for (uint32_t width : kWidths)
    for (uint32_t n = 1; n <= 16; ++n)
      body(rng, m, width, n);
}

// 71: a random swizzle of a vector of m lanes into n lanes; unused lanes repeat the first used source lane, an
// identity copies the operand.
TEST(InterpDiffProduct, SwizzleOfEveryWidthAndCount) {
  everyWidthAndCount(0x71, [](std::mt19937_64 &rng, InterpModule &m, uint32_t width, uint32_t n) {
    for (uint32_t k = 0; k < 4; ++k) {
      uint32_t sourceLanes = k == 0 ? n : 1 + uint32_t(rng() % 16);
      std::vector<uint64_t> a = randomLanes(rng, width, sourceLanes, false);
      std::vector<uint32_t> payload(4, 0);
      int8_t lanes[16];
      for (uint32_t i = 0; i < 16; ++i) {
        // k 0: an identity with some lanes unused; else random indices and unused lanes.
        int pick = k == 0 ? (rng() % 3 ? int(i) : -1) : (rng() % 4 ? int(rng() % sourceLanes) : -1);
        lanes[i] = int8_t(i < n ? pick : -1);
      }
      memcpy(payload.data(), lanes, 16);
      EvalResult e =
          m.eval(LIR_OP_SWIZZLE, intType(width, n), {{intType(width, sourceLanes), pack(width, a)}}, payload);
      ASSERT_TRUE(e.evaluated);
      int first = -1;
      for (uint32_t i = 0; i < n && first < 0; ++i)
        first = lanes[i];
      bool identity = n == sourceLanes;
      for (uint32_t i = 0; i < n; ++i)
        identity = identity && (lanes[i] < 0 || uint32_t(lanes[i]) == i);
      std::vector<uint64_t> got = unpack(width, e.value);
      for (uint32_t i = 0; i < n; ++i) {
        uint64_t want = identity ? a[i] : a[lanes[i] >= 0 ? lanes[i] : std::max(first, 0)];
        ASSERT_EQ(got[i], want) << "width " << width << " n " << n << " m " << sourceLanes << " lane " << i;
      }
    }
  });
}

// 77: lane i from lane i of the operand that selector byte i names, over up to four operands.
TEST(InterpDiffProduct, CombineTakesEachLaneFromItsOperand) {
  everyWidthAndCount(0x77, [](std::mt19937_64 &rng, InterpModule &m, uint32_t width, uint32_t n) {
    uint32_t operandCount = 1 + uint32_t(rng() % 4);
    std::vector<Operand> operands;
    std::vector<std::vector<uint64_t>> values;
    for (uint32_t s = 0; s < operandCount; ++s) {
      uint32_t lanes = n + uint32_t(rng() % (17 - n));
      values.push_back(randomLanes(rng, width, lanes, false));
      operands.push_back({intType(width, lanes), pack(width, values.back())});
    }
    uint8_t selectors[16] = {};
    for (uint32_t i = 0; i < n; ++i)
      selectors[i] = uint8_t(rng() % operandCount);
    std::vector<uint32_t> payload(4);
    memcpy(payload.data(), selectors, 16);
    EvalResult e = m.eval(LIR_OP_VECTOR_COMBINE, intType(width, n), operands, payload);
    ASSERT_TRUE(e.evaluated);
    std::vector<uint64_t> got = unpack(width, e.value);
    for (uint32_t i = 0; i < n; ++i)
      ASSERT_EQ(got[i], values[selectors[i]][i]) << "width " << width << " n " << n << " lane " << i;
  });
}

// 174: the index read at the lane width and reduced (k AND 3) mod 3 for three lanes, k mod m otherwise.
TEST(InterpDiffProduct, DynamicExtractOfEveryWidthAndCount) {
  everyWidthAndCount(0x174, [](std::mt19937_64 &rng, InterpModule &m, uint32_t width, uint32_t lanes) {
    for (uint32_t k = 0; k < 8; ++k) {
      std::vector<uint64_t> v = randomLanes(rng, width, lanes, false);
      uint64_t index = k < 4 ? k + lanes - 2 : randomInt(rng, bitsOf(width));
      index &= maskOf(bitsOf(width));
      EvalResult e = m.eval(LIR_OP_EXTRACT_DYNAMIC, intType(width, 1),
                            {{intType(width, lanes), pack(width, v)}, {intType(width, 1), pack(width, {index})}});
      ASSERT_TRUE(e.evaluated);
      uint64_t lane = lanes == 3 ? (index & 3) % 3 : index % lanes;
      ASSERT_EQ(unpack(width, e.value)[0], v[lane]) << "width " << width << " lanes " << lanes << " index " << index;
    }
  });
}

// The integer comparison sets (equality 16.., ordering 28..) in all five shapes at every width, codes beyond the
// tables included, against 128-bit comparisons.
TEST(InterpDiffProduct, IntegerComparisonsInEveryShape) {
  std::mt19937_64 rng(0x1628);
  InterpModule m;
  auto predicate = [](bool equality, uint32_t code, uint32_t bits, uint64_t a, uint64_t b) {
    if (equality)
      return code == 0 ? a == b : a != b;
    s128 sa = signedOf(a, bits), sb = signedOf(b, bits);
    switch (code) {
    case 0: return a == b;
    case 1: return a != b;
    case 2: return sa >= sb;
    case 3: return sa > sb;
    case 4: return sa <= sb;
    case 5: return sa < sb;
    case 6: return a >= b;
    case 7: return a > b;
    case 8: return a <= b;
    default: return a < b;
    }
  };
  // Each set's opcodes by shape: per lane, all, all per half, any, any per half.
  const struct {
    bool equality;
    lir_opcode byShape[5];
  } sets[] = {{true, {LIR_OP_IEQ, LIR_OP_IEQ_ALL, LIR_OP_IEQ_ALL_HALVES, LIR_OP_IEQ_ANY, LIR_OP_IEQ_ANY_HALVES}},
              {false, {LIR_OP_ICMP, LIR_OP_ICMP_ALL, LIR_OP_ICMP_ALL_HALVES, LIR_OP_ICMP_ANY, LIR_OP_ICMP_ANY_HALVES}}};
  for (const auto &set : sets)
    for (uint32_t shape = 0; shape < 5; ++shape)
      for (uint32_t width : kWidths)
        for (uint32_t n = 1; n <= 16; ++n) {
          uint32_t bits = bitsOf(width);
          uint32_t code = rng() % 5 == 0 ? uint32_t(rng()) : uint32_t(rng() % 10);
          std::vector<uint64_t> a = randomLanes(rng, width, n, false), b(n);
          for (uint32_t i = 0; i < n; ++i)
            b[i] = rng() % 3 == 0 ? a[i] : randomInt(rng, bits);
          EvalResult e = m.eval(set.byShape[shape], lir_type_make(lir_kind_bool, width, n),
                                {{intType(width, n), pack(width, a)}, {intType(width, n), pack(width, b)}}, {code});
          ASSERT_TRUE(e.evaluated);
          bool isAll = shape == 1 || shape == 2;
          uint32_t h = shape == 2 || shape == 4 ? n / 2 : 0;
          bool low = isAll, high = isAll;
          for (uint32_t i = 0; i < n; ++i) {
            bool p = predicate(set.equality, code, bits, a[i], b[i]);
            bool &g = i < h ? low : high;
            g = isAll ? g && p : g || p;
          }
          std::vector<uint64_t> got = unpack(width, e.value);
          for (uint32_t i = 0; i < n; ++i) {
            bool want = shape == 0 ? predicate(set.equality, code, bits, a[i], b[i]) : i < h ? low : high;
            ASSERT_EQ(got[i], want ? maskOf(bits) : 0) << "op " << set.byShape[shape] << " code " << code << " width "
                                                       << width << " lanes " << n << " lane " << i;
          }
        }
}

} // namespace

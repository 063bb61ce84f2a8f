#include <gtest/gtest.h>

#include "cfold.h"
#include "lir_interp_test_util.h"

namespace {

using namespace lir_interp_test;

// One evaluation: opcode, lane width class, operand lanes (all operands of the node's type unless the case gives
// its own types), expected result lanes.
struct Row {
  lir_opcode op;
  uint32_t width;
  std::vector<std::vector<uint64_t>> operands;
  std::vector<uint64_t> expected;
  uint32_t kind = lir_kind_int;
};

class InterpEval : public ::testing::Test, public InterpModule {
protected:
  std::vector<uint64_t> evalLanes(const Row &r, bool *evaluated) {
    uint32_t count = static_cast<uint32_t>(r.expected.size());
    lir_type type = lir_type_make(r.kind, r.width, count);
    std::vector<Operand> ops;
    for (const auto &lanes : r.operands)
      ops.push_back({lir_type_make(r.kind, r.width, static_cast<uint32_t>(lanes.size())), pack(r.width, lanes)});
    EvalResult e = eval(r.op, type, ops);
    *evaluated = e.evaluated;
    return unpack(r.width, e.value);
  }
  void check(const std::vector<Row> &rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
      bool evaluated = false;
      std::vector<uint64_t> got = evalLanes(rows[i], &evaluated);
      EXPECT_TRUE(evaluated) << "row " << i << " opcode " << rows[i].op;
      EXPECT_EQ(got, rows[i].expected) << "row " << i << " opcode " << rows[i].op;
    }
  }
};

constexpr uint32_t W8 = lir_width_8, W16 = lir_width_16, W32 = lir_width_32, W64 = lir_width_64;
constexpr uint32_t F = lir_kind_float;

TEST_F(InterpEval, InlineDivisionClampWideningAndHalvingAdds) {
  check({
      // 11 signed division: zero divisor gives all ones, MIN / -1 gives MIN, quotients truncate.
      {11, W32, {{7, 0x80000000, 0xfffffff9, 7}, {0, 0xffffffff, 2, 0xfffffffe}}, {0xffffffff, 0x80000000, 0xfffffffd, 0xfffffffd}},
      {11, W8, {{0x80, 0x64, 5}, {0xff, 0, 0xfe}}, {0x80, 0xff, 0xfe}},
      {11, W16, {{0x8000, 0x7fff}, {0xffff, 0x0100}}, {0x8000, 0x7f}},
      {11, W64, {{0x8000000000000000, 100}, {~0ull, 0}}, {0x8000000000000000, ~0ull}},
      // 13 unsigned division.
      {13, W32, {{7, 0xffffffff, 9}, {0, 2, 3}}, {0xffffffff, 0x7fffffff, 3}},
      {13, W8, {{0xff, 0x80}, {0x10, 0}}, {0x0f, 0xff}},
      // 123 signed clamp: operand 1 when it is not below operand 0, else min(operand 0, operand 2).
      {123, W32, {{5, 0xfffffff6, 50, 0x80000000}, {0, 0xfffffffb, 0, 0xffffffff}, {10, 10, 10, 10}}, {5, 0xfffffffb, 10, 0xffffffff}},
      {123, W16, {{0x8000, 3}, {0xffff, 0}, {1, 2}}, {0xffff, 2}},
      {123, W64, {{~0ull - 5, 1ull << 40}, {~0ull, 0}, {0, 1ull << 41}}, {~0ull, 1ull << 40}},
      {123, W8, {{0x90, 0x7f}, {0x80, 0}, {0x70, 0x10}}, {0x90, 0x10}},
      // 133 / 134 unsigned halving adds without overflow.
      {133, W8, {{0xff, 0xff, 1}, {0xff, 0xfe, 2}}, {0xff, 0xfe, 1}},
      {134, W8, {{0xff, 0xff, 1}, {0xff, 0xfe, 2}}, {0xff, 0xff, 2}},
      {134, W64, {{~0ull, 0}, {~0ull - 1, 1}}, {~0ull, 1}},
      {133, W32, {{0xffffffff}, {0}}, {0x7fffffff}},
  });
}

TEST_F(InterpEval, IntegerWideningPlacesOrRepeatsTheSourceBits) {
  struct Case {
    lir_opcode op;
    uint32_t from, to;
    uint64_t in, out;
  } cases[] = {
      {51, W8, W16, 0xab, 0xab00},          {51, W8, W32, 0xab, 0xab000000},  {51, W16, W64, 0x1234, 0x1234000000000000},
      {52, W8, W16, 0xab, 0xabab},          {52, W8, W32, 0xab, 0xabababab},  {52, W16, W64, 0x1234, 0x1234123412341234},
      {51, W32, W64, 0xffffffff, 0xffffffff00000000},
  };
  for (const Case &c : cases) {
    EvalResult e = eval(c.op, intType(c.to, 2), {{intType(c.from, 2), pack(c.from, {c.in, 1})}});
    ASSERT_TRUE(e.evaluated) << c.op;
    std::vector<uint64_t> lanes = unpack(c.to, e.value);
    EXPECT_EQ(lanes[0], c.out) << c.op << " " << c.from << "->" << c.to;
  }
  // Narrowing is not a widening: declined.
  EXPECT_FALSE(eval(51, intType(W8, 1), {{intType(W16, 1), pack(W16, {0x1234})}}).evaluated);
}

TEST_F(InterpEval, AddressedAccessReadsZero) {
  EvalResult e = eval(210, intType(W32, 4), {{intType(W32, 1), pack(W32, {0x1234})}});
  ASSERT_TRUE(e.evaluated);
  EXPECT_EQ(e.value, Bytes(16, 0));
}

TEST_F(InterpEval, FloatArithmeticExactBits) {
  check({
      // add: inf + -inf is the default NaN; +0 + -0 = +0; 1 + -1 = +0; fp16 max + max overflows to inf.
      {1, W32, {{0x7f800000, 0x00000000, 0x3f800000}, {0xff800000, 0x80000000, 0xbf800000}}, {0x7fc00000, 0, 0}, F},
      {1, W16, {{0x7bff, 0x3c00}, {0x7bff, 0x3c00}}, {0x7c00, 0x4000}, F},
      {1, W64, {{0x3ff0000000000000}, {0xbff0000000000000}}, {0}, F},
      // multiply: (1 + 2^-23)^2 rounds once to 1 + 2^-22.
      {4, W32, {{0x3f800001, 0x40000000}, {0x3f800001, 0x40400000}}, {0x3f800002, 0x40c00000}, F},
      {4, W16, {{0x3c00, 0x7c00, 0x7c00}, {0xc000, 0, 0x8000}}, {0xc000, 0x7e00, 0xfe00}, F},
      {4, W64, {{0x4000000000000000}, {0x4008000000000000}}, {0x4018000000000000}, F},
      // zero-wins multiply.
      {5, W32, {{0x7fc00000, 0x80000000, 0x7f800000, 0x80000000, 0x40000000, 0x40000000}, {0x00000000, 0x7fc00001, 0x80000000, 0xff800000, 0x80000000, 0x40400000}}, {0, 0x80000000, 0x80000000, 0, 0x80000000, 0x40c00000}, F},
      {5, W16, {{0x7e00, 0xfc00}, {0x8000, 0x8000}}, {0x8000, 0}, F},
      {5, W64, {{0x7ff0000000000000}, {0x8000000000000000}}, {0x8000000000000000}, F},
      // negate and abs touch only the sign bit, NaN payloads kept.
      {6, W32, {{0x7fc00123, 0}}, {0xffc00123, 0x80000000}, F},
      {147, W32, {{0xffc00123, 0x80000000}}, {0x7fc00123, 0}, F},
      {6, W64, {{0x3ff0000000000000}}, {0xbff0000000000000}, F},
      {147, W16, {{0xfc01}}, {0x7c01}, F},
      // the five roundings of 2.5, -2.5 and a NaN.
      {163, W32, {{0x40200000, 0xc0200000, 0x7f800001}}, {0x40400000, 0xc0000000, 0x7fc00001}, F},
      {170, W32, {{0x40200000, 0xc0200000}}, {0x40000000, 0xc0400000}, F},
      {180, W32, {{0x40200000, 0xc0200000}}, {0x40000000, 0xc0000000}, F},
      {182, W32, {{0x40200000, 0xc0200000}}, {0x40400000, 0xc0400000}, F},
      {192, W32, {{0x40200000, 0xc0200000}}, {0x40000000, 0xc0000000}, F},
      {182, W16, {{0x4100, 0xc100}}, {0x4200, 0xc200}, F},
      {170, W64, {{0xc004000000000000}}, {0xc008000000000000}, F},
      // clamps.
      {275, W32, {{0x3fc00000, 0xbf000000, 0x7f800001, 0x80000000}}, {0x3f800000, 0, 0x7fc00001, 0}, F},
      {276, W32, {{0x80000000, 0xc0000000, 0x7f800000}}, {0, 0, 0x7f800000}, F},
      {277, W32, {{0xc0400000, 0x80000000, 0x40400000}}, {0xbf800000, 0x80000000, 0x3f800000}, F},
      {275, W16, {{0x3e00, 0xb800}}, {0x3c00, 0}, F},
      {277, W64, {{0xc008000000000000}}, {0xbff0000000000000}, F},
  });
}

TEST_F(InterpEval, PrescaleWritesFourLanes) {
  // A NaN in any lane makes all four lanes a quiet NaN; fp16 writes 8 bytes, fp32 16.
  EvalResult f32 = eval(294, floatType(W32, 4), {{floatType(W32, 4), pack(W32, {0x3f800000, 0x7f800001, 0, 0})}});
  ASSERT_TRUE(f32.evaluated);
  for (uint64_t lane : unpack(W32, f32.value))
    EXPECT_EQ(lane & 0x7fc00000u, 0x7fc00000u);
  EvalResult f16 = eval(294, floatType(W16, 4), {{floatType(W16, 4), pack(W16, {0x3c00, 0x7e01, 0, 0})}});
  ASSERT_TRUE(f16.evaluated);
  EXPECT_EQ(f16.value.size(), 8u);
  for (uint64_t lane : unpack(W16, f16.value))
    EXPECT_EQ(lane & 0x7e00u, 0x7e00u);
  // Each result equals the model's own prescale.
  uint32_t in[4] = {0x40400000, 0x40800000, 0, 0}, out[4];
  cfold_vec3_prescale_f32(in, out);
  EvalResult v3 = eval(270, floatType(W32, 4), {{floatType(W32, 3), pack(W32, {in[0], in[1], in[2]})}});
  ASSERT_TRUE(v3.evaluated);
  EXPECT_EQ(unpack(W32, v3.value), (std::vector<uint64_t>{out[0], out[1], out[2], out[3]}));
}

TEST_F(InterpEval, BitCounts) {
  check({
      {165, W8, {{0x00, 0xff, 0x40, 0x80, 0xc0, 0x3f}}, {8, 8, 1, 1, 2, 2}},
      {165, W32, {{1}}, {31}},
      {165, W16, {{0xffff}}, {16}},
      {165, W64, {{0}}, {64}},
      {166, W8, {{0x01, 0x00, 0x80}}, {7, 8, 0}},
      {166, W32, {{0}}, {32}},
      {166, W64, {{1, 0}}, {63, 64}},
      {178, W8, {{0xff, 0}}, {8, 0}},
      {178, W64, {{~0ull, 0}}, {64, 0}},
      {178, W16, {{0x8001}}, {2}},
  });
}

TEST_F(InterpEval, IntegerArithmetic) {
  check({
      {0, W8, {{0x7f}, {0x01}}, {0x80}},
      {0, W64, {{0x00000000ffffffff}, {1}}, {0x0000000100000000}},
      {12, W16, {{0, 5}, {1, 5}}, {0xffff, 0}},
      {9, W64, {{0x0000000100000000}, {0x0000000100000000}}, {0}},
      {9, W8, {{0x10, 0xff}, {0x10, 0xff}}, {0, 1}},
      {120, W8, {{0x7f}, {0x80}}, {0xff}},
      {132, W8, {{0x7f, 3}, {0x80, 9}}, {0x01, 6}},
      {121, W32, {{0xffffffff, 0x7fffffff}, {0, 0x7fffffff}}, {0xffffffff, 0x7fffffff}},
      {122, W32, {{0xffffffff, 0x7fffffff, 0x80000000}, {0, 0, 0x80000000}}, {0, 0x40000000, 0x80000000}},
      {121, W64, {{0x8000000000000000}, {0x8000000000000001}}, {0x8000000000000000}},
      {129, W16, {{0x7fff, 0x8000, 5}, {1, 0xffff, 0xfffe}}, {0x7fff, 0x8000, 3}},
      {130, W16, {{0x8000, 0x7fff}, {1, 0xffff}}, {0x8000, 0x7fff}},
      {129, W64, {{0x7fffffffffffffff}, {1}}, {0x7fffffffffffffff}},
      {141, W8, {{0xf0, 0x10}, {0x20, 0x20}}, {0xff, 0x30}},
      {142, W8, {{0x10, 0x30}, {0x20, 0x20}}, {0, 0x10}},
      {127, W8, {{0x80}, {0x01}}, {0x80}},
      {139, W8, {{0x80}, {0x01}}, {0x01}},
      {126, W64, {{~0ull}, {1}}, {1}},
      {138, W64, {{~0ull}, {1}}, {~0ull}},
      // The maximum of a vec4 and a one-lane operand compares every lane with it.
      {126, W32, {{0xfffffffe, 3, 0x80000000, 0}, {0}}, {0, 3, 0, 0}},
      {139, W16, {{5, 1, 0xffff}, {2}}, {2, 1, 2}},
      {295, W16, {{0x00ff}, {0x0002}}, {0xfffe}},
      {297, W16, {{0x00ff}, {0x0002}}, {0x01fe}},
      {295, W64, {{0x00000000ffffffff}, {2}}, {0xfffffffffffffffe}},
      {297, W32, {{0x1234ffff}, {0xffffffff}}, {0xfffe0001}},
  });
}

TEST_F(InterpEval, BitwiseAndShifts) {
  check({
      {185, W8, {{1, 1}, {9, 8}}, {2, 1}},
      {162, W16, {{0x8000}, {15}}, {0xffff}},
      {175, W16, {{0x8000}, {15}}, {0x0001}},
      {162, W64, {{0x8000000000000000, 0x8000000000000000}, {63, 32}}, {~0ull, 0xffffffff80000000}},
      {175, W64, {{0x8000000000000000}, {64}}, {0x8000000000000000}},
      {185, W64, {{1}, {40}}, {1ull << 40}},
      {109, W8, {{0x0f, 0x3c}, {0x3c, 0x0f}}, {0x03, 0x30}},
      {114, W8, {{0x0f}, {0x3c}}, {0xcf}},
      {108, W32, {{0xff00ff00}, {0x0ff00ff0}}, {0x0f000f00}},
      {113, W32, {{0xff00ff00}, {0x0ff00ff0}}, {0xfff0fff0}},
      {116, W32, {{0xff00ff00}, {0x0ff00ff0}}, {0xf0f0f0f0}},
      {110, W16, {{0x1234}, {0x1234}}, {0xedcb}},
      {111, W16, {{0x1234}, {0x1234}}, {0xedcb}},
      {115, W16, {{0x1234}, {0x1234}}, {0xffff}},
      {177, W16, {{0x1234, 0x1234, 0x1234}, {0xabcd, 0xabcd, 0xabcd}, {0x0f0f, 0xffff, 0}}, {0xa2c4, 0x1234, 0xabcd}},
  });
}

TEST_F(InterpEval, SwizzleAndCombine) {
  auto swizzle = [&](std::vector<int> lanes, uint32_t sourceCount, uint32_t width) {
    std::vector<uint64_t> src;
    for (uint32_t i = 0; i < sourceCount; ++i)
      src.push_back(0x10 + i);
    uint32_t words[4] = {};
    int8_t bytes[16];
    memset(bytes, -1, sizeof bytes);
    for (size_t i = 0; i < lanes.size(); ++i)
      bytes[i] = static_cast<int8_t>(lanes[i]);
    memcpy(words, bytes, sizeof words);
    EvalResult e = eval(71, intType(width, static_cast<uint32_t>(lanes.size())),
                        {{intType(width, sourceCount), pack(width, src)}}, {words[0], words[1], words[2], words[3]});
    EXPECT_TRUE(e.evaluated);
    return unpack(width, e.value);
  };
  using L = std::vector<uint64_t>;
  EXPECT_EQ(swizzle({2, -1, 0, -1}, 4, W32), (L{0x12, 0x12, 0x10, 0x12}));
  EXPECT_EQ(swizzle({-1, -1}, 4, W16), (L{0x10, 0x10}));
  EXPECT_EQ(swizzle({-1, -1, -1, -1}, 4, W8), (L{0x10, 0x11, 0x12, 0x13})); // all unused, same count: identity
  EXPECT_EQ(swizzle({0, 1, -1, 3}, 4, W64), (L{0x10, 0x11, 0x12, 0x13}));
  EXPECT_EQ(swizzle({0, 1}, 4, W32), (L{0x10, 0x11}));
  L sixteen(16, 0x13);
  sixteen[15] = 0x10;
  EXPECT_EQ(swizzle({3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0}, 4, W8), sixteen);

  // Combine: selectors (1, 0, 1, 0) interleave the lanes of operands 1 and 0.
  uint32_t selector = 0x00010001u;
  EvalResult c = eval(77, intType(W32, 4),
                      {{intType(W32, 4), pack(W32, {0xa0, 0xa1, 0xa2, 0xa3})},
                       {intType(W32, 4), pack(W32, {0xb0, 0xb1, 0xb2, 0xb3})}},
                      {selector});
  ASSERT_TRUE(c.evaluated);
  EXPECT_EQ(unpack(W32, c.value), (L{0xb0, 0xa1, 0xb2, 0xa3}));
}

TEST_F(InterpEval, DynamicExtractReducesTheIndex) {
  struct Case {
    uint32_t count;
    uint32_t width;
    uint64_t index;
    uint64_t lane;
  } cases[] = {
      {3, W32, 3, 0}, {3, W32, 4, 0}, {3, W32, 5, 1}, {3, W32, 7, 0}, {4, W32, 6, 2},
      {4, W16, 0x0102, 0x0102 % 4}, {4, W8, 0x02, 2}, {5, W64, 0x100000003ull, 0x100000003ull % 5},
  };
  for (const Case &c : cases) {
    std::vector<uint64_t> src;
    for (uint32_t i = 0; i < c.count; ++i)
      src.push_back(0x40 + i);
    EvalResult e = eval(174, intType(c.width, 1),
                        {{intType(c.width, c.count), pack(c.width, src)}, {intType(c.width, 1), pack(c.width, {c.index})}});
    ASSERT_TRUE(e.evaluated) << c.index;
    EXPECT_EQ(unpack(c.width, e.value), std::vector<uint64_t>{0x40 + c.lane}) << c.count << " " << c.index;
  }
  // An 8-bit lane reads only the first byte of a wider index.
  EvalResult narrow = eval(174, intType(W8, 1),
                           {{intType(W8, 4), pack(W8, {1, 2, 3, 4})}, {intType(W16, 1), pack(W16, {0x0102})}});
  ASSERT_TRUE(narrow.evaluated);
  EXPECT_EQ(narrow.value, Bytes{3});
}

TEST_F(InterpEval, WideningFloatMultiply) {
  // fp16 x fp16 -> fp32 exact: 65504^2 and the smallest denormal squared.
  EvalResult h = eval(289, floatType(W32, 2), {{floatType(W16, 2), pack(W16, {0x7bff, 0x0001})},
                                              {floatType(W16, 2), pack(W16, {0x7bff, 0x0001})}});
  ASSERT_TRUE(h.evaluated);
  EXPECT_EQ(unpack(W32, h.value), (std::vector<uint64_t>{0x4f7fc004, 0x27800000}));
  // fp32 x fp32 -> fp64: the exact product, here (1 + 2^-23)^2 = 1 + 2^-22 + 2^-46.
  EvalResult s = eval(289, floatType(W64, 1), {{floatType(W32, 1), pack(W32, {0x3f800001})},
                                              {floatType(W32, 1), pack(W32, {0x3f800001})}});
  ASSERT_TRUE(s.evaluated);
  EXPECT_EQ(unpack(W64, s.value), std::vector<uint64_t>{0x3ff0000040000040ull});
  // Equal widths multiply as opcode 4.
  EvalResult same = eval(289, floatType(W32, 1), {{floatType(W32, 1), pack(W32, {0x3f800001})},
                                                 {floatType(W32, 1), pack(W32, {0x3f800001})}});
  ASSERT_TRUE(same.evaluated);
  EXPECT_EQ(unpack(W32, same.value), std::vector<uint64_t>{0x3f800002});
  // fp16 -> fp64: the exact product too.
  EvalResult hd = eval(289, floatType(W64, 1), {{floatType(W16, 1), pack(W16, {0x7bff})},
                                               {floatType(W16, 1), pack(W16, {0x7bff})}});
  ASSERT_TRUE(hd.evaluated);
  EXPECT_EQ(unpack(W64, hd.value), std::vector<uint64_t>{0x41EFF80080000000ull});
}

} // namespace

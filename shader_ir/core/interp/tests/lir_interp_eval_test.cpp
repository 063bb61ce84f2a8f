#include <gtest/gtest.h>

#include "cfold.h"
#include "lir_gpu.h"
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

// Comparisons: opcode, predicate code, lane width, float lanes or not, operands, expected result lanes.
TEST_F(InterpEval, ComparisonGrid) {
  struct Case {
    lir_opcode op;
    uint32_t code;
    uint32_t width;
    uint32_t kind;
    std::vector<uint64_t> a, b, expected;
  } cases[] = {
      {17, 0, W32, lir_kind_int, {1, 2}, {1, 3}, {0, 0}},
      {17, 1, W32, lir_kind_int, {1, 2}, {1, 3}, {0, 0}},
      {19, 1, W32, lir_kind_int, {1, 2}, {1, 3}, {0xffffffff, 0xffffffff}},
      {16, 0, W8, lir_kind_int, {1, 2}, {1, 3}, {0xff, 0}},
      {16, 5, W16, lir_kind_int, {1, 2}, {1, 3}, {0, 0xffff}},
      {16, 0, W64, lir_kind_int, {1ull << 32 | 1}, {1}, {0}},
      {18, 0, W32, lir_kind_int, {1, 2, 3, 4}, {1, 2, 0, 4}, {0xffffffff, 0xffffffff, 0, 0}},
      {20, 0, W32, lir_kind_int, {1, 2, 3}, {0, 0, 3}, {0, 0xffffffff, 0xffffffff}},
      {18, 0, W8, lir_kind_int, {5}, {5}, {0xff}},
      // Float: NaN lanes, +0 against -0, codes outside the table read as less-than.
      {23, 11, W32, F, {0x7fc00000}, {0x3f800000}, {0xffffffff}},
      {23, 12, W32, F, {0x7fc00000}, {0x3f800000}, {0}},
      {23, 13, W32, F, {0x7fc00000}, {0x3f800000}, {0}},
      {23, 14, W32, F, {0x7fc00000}, {0x3f800000}, {0}},
      {23, 10, W32, F, {0x7fc00000}, {0x3f800000}, {0}},
      {23, 15, W32, F, {0x7fc00000}, {0x3f800000}, {0}},
      {23, 10, W32, F, {0}, {0x80000000}, {0xffffffff}},
      {23, 99, W16, F, {0x3c00, 0x4000}, {0x4000, 0x3c00}, {0xffff, 0}},
      {23, 13, W64, F, {0x4000000000000000}, {0x3ff0000000000000}, {~0ull}},
      {26, 12, W32, F, {0x7fc00000, 0x40000000}, {0x3f800000, 0x3f800000}, {0xffffffff, 0xffffffff}},
      {24, 12, W32, F, {0x7fc00000, 0x40000000}, {0x3f800000, 0x3f800000}, {0, 0}},
      {25, 14, W32, F, {0x3f800000, 0x7fc00000, 0, 0}, {0x3f800000, 0, 0, 0}, {0, 0, 0xffffffff, 0xffffffff}},
      {27, 10, W16, F, {0x3c00, 0}, {0, 0}, {0, 0xffff}},
      // Integer ordering.
      {28, 2, W8, lir_kind_int, {0x80}, {0x01}, {0}},
      {28, 6, W8, lir_kind_int, {0x80}, {0x01}, {0xff}},
      {28, 3, W64, lir_kind_int, {0x0000000100000000}, {0x00000000ffffffff}, {~0ull}},
      {28, 5, W64, lir_kind_int, {0xffffffff00000000}, {1}, {~0ull}},
      {28, 9, W64, lir_kind_int, {0xffffffff00000000}, {1}, {0}},
      {28, 4, W16, lir_kind_int, {0xffff, 1, 2}, {0xffff, 0, 3}, {0xffff, 0, 0xffff}},
      {28, 8, W16, lir_kind_int, {0xffff, 1, 2}, {0xfffe, 1, 3}, {0, 0xffff, 0xffff}},
      {28, 7, W32, lir_kind_int, {0xffffffff}, {1}, {0xffffffff}},
      {29, 0, W32, lir_kind_int, {1, 2}, {1, 2}, {0xffffffff, 0xffffffff}},
      {31, 3, W32, lir_kind_int, {1, 2}, {1, 1}, {0xffffffff, 0xffffffff}},
      {30, 1, W32, lir_kind_int, {1}, {2}, {0xffffffff}},
      {32, 0, W32, lir_kind_int, {1, 2, 3}, {1, 0, 0}, {0xffffffff, 0, 0}},
  };
  for (const Case &c : cases) {
    lir_type type = lir_type_make(c.kind, c.width, static_cast<uint32_t>(c.a.size()));
    EvalResult e = eval(c.op, lir_type_make(lir_kind_bool, c.width, static_cast<uint32_t>(c.a.size())),
                        {{type, pack(c.width, c.a)}, {type, pack(c.width, c.b)}}, {c.code});
    ASSERT_TRUE(e.evaluated) << c.op << " code " << c.code;
    EXPECT_EQ(unpack(c.width, e.value), c.expected) << c.op << " code " << c.code;
  }
}

TEST_F(InterpEval, FloatConversionsUnderEverySelector) {
  struct Case {
    lir_opcode op;
    uint32_t selector;
    uint32_t from, to;
    uint64_t in, out;
  } cases[] = {
      // 48 fp32 2.5 and -2.5 to s32 under every selector; 7 acts as 2.
      {48, 3, W32, W32, 0x40200000, 2}, {48, 0, W32, W32, 0x40200000, 3}, {48, 1, W32, W32, 0x40200000, 2},
      {48, 2, W32, W32, 0x40200000, 2}, {48, 7, W32, W32, 0x40200000, 2},
      {48, 1, W32, W32, 0xc0200000, 0xfffffffd}, {48, 0, W32, W32, 0xc0200000, 0xfffffffe},
      // saturation and the clamp after the model's widest conversion.
      {48, 3, W32, W32, 0x4f32d05e, 0x7fffffff}, {48, 3, W32, W16, 0x4f32d05e, 0x7fff},
      {48, 3, W32, W8, 0x447a0000, 0x7f}, {48, 3, W32, W8, 0xc47a0000, 0x80},
      {48, 3, W32, W8, 0x7fc00000, 0}, {48, 3, W32, W64, 0x7fc00000, 0}, {48, 3, W16, W16, 0x7e00, 0},
      {48, 3, W16, W64, 0xc500, 0xfffffffffffffffb}, {48, 3, W64, W32, 0x4415af1d78b58c40, 0x7fffffff},
      {49, 3, W32, W32, 0xc0a00000, 0}, {49, 3, W16, W16, 0x7c00, 0xffff}, {49, 3, W16, W8, 0x7c00, 0xff},
      {49, 3, W32, W8, 0x447a0000, 0xff}, {49, 3, W32, W8, 0xbf800000, 0}, {49, 2, W64, W64, 0x43f0000000000000, ~0ull},
      // 50 narrowing.
      {50, 3, W32, W16, 0x477ff000, 0x7c00}, {50, 2, W32, W16, 0x477ff000, 0x7bff},
      {50, 3, W64, W32, 0x3ff0000010000000, 0x3f800000}, {50, 0, W64, W32, 0x3ff0000010000000, 0x3f800001},
      {50, 3, W64, W16, 0x3ff0020000000001, 0x3c01},
      // 59 / 60 int to float, including the 32-bit to fp16 double rounding.
      {59, 3, W32, W32, 0x01000001, 0x4b800000}, {59, 0, W32, W32, 0x01000001, 0x4b800001},
      {60, 3, W8, W32, 0xff, 0x437f0000}, {59, 3, W8, W32, 0xff, 0xbf800000},
      {59, 3, W64, W64, 0xffffffffffffffff, 0xbff0000000000000}, {60, 3, W64, W32, 0xffffffffffffffff, 0x5f800000},
      {60, 3, W16, W16, 0xffff, 0x7c00}, {60, 2, W16, W16, 0xffff, 0x7bff},
      // 32-bit 2049 + 2^-? : 0x00000801 = 2049 rounds to fp16 2048 (tie to even) in one or two steps alike.
      {60, 3, W32, W16, 2049, 0x6800},
      // 42 widening is exact.
      {42, 0, W16, W32, 0x0001, 0x33800000}, {42, 0, W16, W64, 0x3c00, 0x3ff0000000000000},
      {42, 0, W32, W64, 0x7f800001, 0x7ff8000020000000},
      // 44 and 47.
      {44, 0, W64, W32, 0x0000000100000000, 0x3f800000}, {44, 0, W8, W16, 0, 0}, {44, 0, W8, W64, 2, 0x3ff0000000000000},
      {47, 0, W32, W32, 0x80000000, 0}, {47, 0, W32, W8, 0x7fc00000, 0xff},
      {47, 0, W64, W64, 0x8000000000000001, ~0ull}, {47, 0, W16, W32, 0x8000, 0},
  };
  for (const Case &c : cases) {
    uint32_t fromKind = c.op == 48 || c.op == 49 || c.op == 50 || c.op == 42 || c.op == 47 ? F : lir_kind_int;
    uint32_t toKind = c.op == 47 ? lir_kind_bool : c.op == 48 || c.op == 49 ? lir_kind_int : F;
    EvalResult e = eval(c.op, lir_type_make(toKind, c.to, 1), {{lir_type_make(fromKind, c.from, 1), pack(c.from, {c.in})}},
                        {c.selector});
    ASSERT_TRUE(e.evaluated) << c.op << " " << std::hex << c.in;
    EXPECT_EQ(unpack(c.to, e.value), std::vector<uint64_t>{c.out}) << c.op << " sel " << c.selector << " " << std::hex << c.in;
  }
}

TEST_F(InterpEval, IntegerAndBooleanConversions) {
  struct Case {
    lir_opcode op;
    uint32_t from, to;
    uint64_t in, out;
  } cases[] = {
      {46, W32, W8, 300, 44},    {54, W32, W16, 300, 300},   {46, W64, W32, (1ull << 32) + 5, 5},
      {55, W32, W8, 5u << 24, 5}, {55, W32, W16, 5u << 24, 5u << 8}, {55, W64, W32, 3ull << 32, 3},
      {55, W64, W8, ~0ull, 0xff}, {56, W32, W8, 300, 127},     {56, W32, W8, static_cast<uint32_t>(-300), 0x80},
      {56, W64, W32, 1ull << 40, 0x7fffffff}, {56, W64, W16, ~0ull, 0xffff}, {57, W32, W8, 300, 255},
      {57, W64, W32, 1ull << 32, 0xffffffff}, {57, W16, W8, 256, 255}, {57, W32, W16, 0xffffffff, 0xffff},
      {58, W8, W32, 0x80, 0xffffff80}, {61, W8, W32, 0x80, 0x80}, {61, W16, W16, 0xbeef, 0xbeef},
      {58, W32, W64, 0x80000000, 0xffffffff80000000},
      {43, W8, W32, 1, 0xffffffff}, {43, W8, W32, 0, 0}, {45, W16, W8, 256, 1},
      {53, W64, W8, 1ull << 32, 0xff}, {53, W32, W32, 7, 0xffffffff}, {45, W8, W64, 0x80, 1},
  };
  for (const Case &c : cases) {
    EvalResult e = eval(c.op, intType(c.to, 1), {{intType(c.from, 1), pack(c.from, {c.in})}});
    ASSERT_TRUE(e.evaluated) << c.op;
    EXPECT_EQ(unpack(c.to, e.value), std::vector<uint64_t>{c.out}) << c.op << " " << c.from << "->" << c.to;
  }
  // Bit cast: bytes reinterpreted by position.
  EvalResult cast = eval(41, intType(W32, 1), {{intType(W16, 2), pack(W16, {1, 2})}});
  ASSERT_TRUE(cast.evaluated);
  EXPECT_EQ(unpack(W32, cast.value), std::vector<uint64_t>{0x00020001});
  EvalResult toFloat = eval(41, floatType(W32, 1), {{intType(W32, 1), pack(W32, {0x3f800000})}});
  ASSERT_TRUE(toFloat.evaluated);
  EXPECT_EQ(unpack(W32, toFloat.value), std::vector<uint64_t>{0x3f800000});
}

TEST_F(InterpEval, FusedMultiplyAddModesAndDotProduct) {
  struct Case {
    lir_opcode op;
    uint32_t width;
    std::vector<uint64_t> factors;
    uint64_t addend, out;
  } cases[] = {
      // 1 x (1 + 2^-23) + 2^-60: only rounding up reaches 1 + 2^-22.
      {156, W32, {0x3f800000, 0x3f800001}, 0x21800000, 0x3f800002},
      {154, W32, {0x3f800000, 0x3f800001}, 0x21800000, 0x3f800001},
      {155, W32, {0x3f800000, 0x3f800001}, 0x21800000, 0x3f800001},
      {153, W32, {0x3f800000, 0x3f800001}, 0x21800000, 0x3f800001},
      // exact cancellation: +0 except toward -inf.
      {153, W32, {0x40000000, 0x40400000}, 0xc0c00000, 0}, {155, W32, {0x40000000, 0x40400000}, 0xc0c00000, 0},
      {156, W32, {0x40000000, 0x40400000}, 0xc0c00000, 0}, {154, W32, {0x40000000, 0x40400000}, 0xc0c00000, 0x80000000},
      {154, W16, {0x4000, 0x4200}, 0xc600, 0x8000}, {153, W64, {0x4000000000000000, 0x4008000000000000}, 0xc018000000000000, 0},
      // 0 x inf + 1: default NaN.
      {153, W32, {0, 0x7f800000}, 0x3f800000, 0x7fc00000}, {153, W16, {0, 0x7c00}, 0x3c00, 0x7e00},
      {153, W64, {0, 0x7ff0000000000000}, 0x3ff0000000000000, 0x7ff8000000000000},
  };
  for (const Case &c : cases) {
    lir_type t = floatType(c.width, 1);
    EvalResult e = eval(c.op, t, {{floatType(c.width, 2), pack(c.width, c.factors)}, {t, pack(c.width, {c.addend})}});
    ASSERT_TRUE(e.evaluated) << c.op;
    EXPECT_EQ(unpack(c.width, e.value), std::vector<uint64_t>{c.out}) << c.op << " " << std::hex << c.factors[1];
  }
  struct Dot {
    uint32_t width;
    std::vector<uint64_t> a, b;
    uint64_t out;
  } dots[] = {
      {W32, {0x3f800800, 0x3f800000}, {0x3f800800, 0xbf801000}, 0},       // per-step rounding loses 2^-24
      {W32, {0x7149f2ca, 0xf149f2ca}, {0x7149f2ca, 0x7149f2ca}, 0x7fc00000}, // +inf + -inf
      {W32, {0x80000000, 0x3f800000}, {0x3f800000, 0x80000000}, 0},       // products -0: the sum is +0
      {W32, {0x3f800000, 0x40000000, 0x40400000}, {0x40800000, 0x40a00000, 0x40c00000}, 0x42000000},
      {W16, {0x3c00, 0x4000, 0x4200, 0x4400}, {0x3c00, 0x3c00, 0x3c00, 0x3c00}, 0x4900},
  };
  for (const Dot &d : dots) {
    lir_type vec = floatType(d.width, static_cast<uint32_t>(d.a.size()));
    EvalResult e = eval(199, floatType(d.width, 1), {{vec, pack(d.width, d.a)}, {vec, pack(d.width, d.b)}});
    ASSERT_TRUE(e.evaluated);
    EXPECT_EQ(unpack(d.width, e.value), std::vector<uint64_t>{d.out}) << std::hex << d.a[0];
  }
}

TEST_F(InterpEval, FloatMinMaxTiesAndNans) {
  const uint64_t pz = 0, nz = 0x80000000, two = 0x40000000, m2 = 0xc0000000, three = 0x40400000, m3 = 0xc0400000;
  const uint64_t qa = 0x7fc00001, sb = 0x7f800002, ninf = 0xff800000, m1 = 0xbf800000, five = 0x40a00000, den = 1;
  struct Case {
    lir_opcode op;
    uint64_t a, b, out;
  } cases[] = {
      {157, pz, nz, pz}, {157, nz, pz, nz}, {158, pz, nz, pz},
      {159, pz, nz, nz}, {159, nz, pz, pz}, {160, pz, nz, nz}, {160, nz, pz, pz},
      {151, m2, two, two}, {150, m2, two, two}, {148, three, m3, m3}, {149, three, m3, m3},
      {148, qa, sb, sb}, {150, qa, sb, sb}, {157, qa, sb, sb}, {159, qa, sb, sb},
      {149, qa, sb, qa}, {151, qa, sb, qa}, {158, qa, sb, qa}, {160, qa, sb, qa},
      {157, sb, two, two}, {159, two, sb, two}, {158, two, sb, sb}, {160, sb, two, sb},
      {160, ninf, m1, ninf}, {148, ninf, five, ninf}, {159, pz, den, pz}, {159, den, pz, pz},
  };
  for (const Case &c : cases) {
    EvalResult e = eval(c.op, floatType(W32, 1), {{floatType(W32, 1), pack(W32, {c.a})}, {floatType(W32, 1), pack(W32, {c.b})}});
    ASSERT_TRUE(e.evaluated) << c.op;
    EXPECT_EQ(unpack(W32, e.value), std::vector<uint64_t>{c.out}) << c.op << " " << std::hex << c.a << " " << c.b;
  }
  // Each lane decided on its own, fp16 and fp64 alike.
  EvalResult h = eval(157, floatType(W16, 2), {{floatType(W16, 2), pack(W16, {0x3c00, 0x4000})},
                                              {floatType(W16, 2), pack(W16, {0x4000, 0x3c00})}});
  EXPECT_EQ(unpack(W16, h.value), (std::vector<uint64_t>{0x4000, 0x4000}));
  EvalResult d = eval(160, floatType(W64, 2), {{floatType(W64, 2), pack(W64, {0x7ff0000000000001, 1})},
                                              {floatType(W64, 2), pack(W64, {0, 0x8000000000000000})}});
  EXPECT_EQ(unpack(W64, d.value), (std::vector<uint64_t>{0x7ff0000000000001, 0x8000000000000000}));
}

// Every combination an opcode does not serve is answered "not evaluated" and its buffer is left as it was.
TEST_F(InterpEval, DeclinedCombinationsWriteNothing) {
  const lir_type f8 = lir_type_make(F, W8, 4), i8x4 = intType(W8, 4);
  auto f32 = [](uint32_t n) { return floatType(W32, n); };
  Bytes ones4(4, 0x11), ones16(16, 0x3f), ones32(32, 0x3f);
  struct Case {
    const char *what;
    lir_opcode op;
    lir_type type;
    std::vector<Operand> operands;
    std::vector<uint32_t> payload;
  } cases[] = {
      {"8-bit float add", 1, f8, {{f8, ones4}, {f8, ones4}}, {}},
      {"8-bit float multiply", 4, f8, {{f8, ones4}, {f8, ones4}}, {}},
      {"8-bit float negate", 6, f8, {{f8, ones4}}, {}},
      {"8-bit float clamp", 275, f8, {{f8, ones4}}, {}},
      {"8-bit float compare", 23, lir_type_make(lir_kind_bool, W8, 4), {{f8, ones4}, {f8, ones4}}, {}},
      {"8-bit float min", 148, f8, {{f8, ones4}, {f8, ones4}}, {}},
      {"8-bit fma", 153, lir_type_make(F, W8, 1), {{lir_type_make(F, W8, 2), Bytes(2, 1)}, {lir_type_make(F, W8, 1), Bytes(1, 1)}}, {}},
      {"fp64 dot product", 199, floatType(W64, 1), {{floatType(W64, 2), ones16}, {floatType(W64, 2), ones16}}, {}},
      {"prescale into three lanes", 294, f32(3), {{f32(4), ones16}}, {}},
      {"fp64 prescale", 270, floatType(W64, 4), {{floatType(W64, 3), Bytes(24, 0x3f)}}, {}},
      {"8-bit widening multiply", 295, i8x4, {{i8x4, ones4}, {i8x4, ones4}}, {}},
      {"8-bit unsigned widening multiply", 297, i8x4, {{i8x4, ones4}, {i8x4, ones4}}, {}},
      {"fp16 e^x", 95, floatType(W16, 2), {{floatType(W16, 2), ones4}}, {}},
      {"fp16 two-step special function", 102, floatType(W16, 2), {{floatType(W16, 2), ones4}, {floatType(W16, 2), ones4}}, {}},
      {"fp64 e^x", 95, floatType(W64, 2), {{floatType(W64, 2), ones16}}, {}},
      {"fp16 ten to the x", 96, floatType(W16, 2), {{floatType(W16, 2), ones4}}, {}},
      {"fp64 ten to the x", 96, floatType(W64, 2), {{floatType(W64, 2), ones16}}, {}},
      {"fp16 2^x", 97, floatType(W16, 2), {{floatType(W16, 2), ones4}}, {}},
      {"fp64 2^x", 97, floatType(W64, 2), {{floatType(W64, 2), ones16}}, {}},
      {"fp16 log2", 101, floatType(W16, 2), {{floatType(W16, 2), ones4}}, {}},
      {"fp64 log2", 101, floatType(W64, 2), {{floatType(W64, 2), ones16}}, {}},
      {"fp64 two-step special function", 102, floatType(W64, 2), {{floatType(W64, 2), ones16}, {floatType(W64, 2), ones16}}, {}},
      {"fp16 reciprocal square root", 105, floatType(W16, 2), {{floatType(W16, 2), ones4}}, {}},
      {"fp16 square root", 107, floatType(W16, 2), {{floatType(W16, 2), ones4}}, {}},
      {"fp64 square root", 107, floatType(W64, 2), {{floatType(W64, 2), ones16}}, {}},
      {"8-bit reciprocal", 7, f8, {{f8, ones4}}, {}},
      {"8-bit reciprocal square root", 105, f8, {{f8, ones4}}, {}},
      {"8-bit 2^x", 97, f8, {{f8, ones4}}, {}},
      {"8-bit clamped reciprocal", 284, f8, {{f8, ones4}, {f8, ones4}}, {}},
      {"clamped reciprocal bound shorter than the node", 284, f32(4), {{f32(4), ones16}, {f32(1), ones4}}, {}},
      {"bit cast between sizes", 41, intType(W32, 2), {{intType(W32, 1), ones4}}, {}},
      {"float widening to narrower", 42, floatType(W16, 1), {{f32(1), ones4}}, {}},
      {"float narrowing to wider", 50, floatType(W64, 1), {{f32(1), ones4}}, {}},
      {"float to int from 8-bit float", 48, intType(W32, 1), {{lir_type_make(F, W8, 1), Bytes(1, 0x11)}}, {3}},
      {"int to 8-bit float", 59, lir_type_make(F, W8, 1), {{intType(W32, 1), ones4}}, {3}},
      {"truncation to an equal width", 46, intType(W32, 1), {{intType(W32, 1), ones4}}, {}},
      {"sign extension to a narrower width", 58, intType(W8, 1), {{intType(W32, 1), ones4}}, {}},
      {"boolean widening to a narrower width", 43, intType(W8, 1), {{intType(W32, 1), ones4}}, {}},
      {"zero extension to a narrower width", 61, intType(W8, 1), {{intType(W32, 1), ones4}}, {}},
      {"widening into high bits at equal width", 51, intType(W32, 1), {{intType(W32, 1), ones4}}, {}},
      {"extract with a narrower index", 174, intType(W32, 1), {{intType(W32, 4), ones16}, {intType(W8, 1), Bytes{1}}}, {}},
      {"combine selector past the operands", 77, intType(W32, 2), {{intType(W32, 2), Bytes(8, 1)}}, {0x0501}},
      {"combine selector negative", 77, intType(W32, 2), {{intType(W32, 2), Bytes(8, 1)}}, {0xff00}},
      {"swizzle past the operand", 71, intType(W32, 2), {{intType(W32, 2), Bytes(8, 1)}}, {0x0200}},
      {"operand shorter than the node", 1, f32(4), {{f32(2), Bytes(8, 0x3f)}, {f32(4), ones16}}, {}},
      {"shift operand shorter than the node", 185, intType(W32, 8), {{intType(W32, 8), ones32}, {intType(W32, 1), ones4}}, {}},
      {"unevaluated opcode", 3, intType(W32, 1), {{intType(W32, 1), ones4}}, {}},
      {"opcode past the table", 300, intType(W32, 1), {{intType(W32, 1), ones4}}, {}},
  };
  for (const Case &c : cases) {
    EvalResult e = eval(c.op, c.type, c.operands, c.payload);
    EXPECT_FALSE(e.evaluated) << c.what;
    EXPECT_TRUE(e.declinedUntouched) << c.what;
  }
}

// The special functions call the model once per lane; 7 and 105 pass the target's feature 44 as the flag of the
// fast reciprocal forms, so one node folds to different bits on two GPUs.
TEST_F(InterpEval, SpecialFunctionsPerLane) {
  using namespace cfold_shader_ir;
  lir_gpu_id with = 0, without = 0;
  for (lir_gpu_id id : {LIR_GPU_TQAX_R0P0, LIR_GPU_TWOX_R0P0, LIR_GPU_TWOX_R0P1, LIR_GPU_TWOX_R1P0, LIR_GPU_TJUX_R0P0,
                        LIR_GPU_TJUX_R0P1, LIR_GPU_TLUX_R0P0, LIR_GPU_TXEX_R0P0, LIR_GPU_TZIX_R0P0})
    (lir_gpu_has_feature(id, LIR_GPU_FEATURE_FAST_RECIP_VARIANT) ? with : without) = id;
  ASSERT_TRUE(with && without) << "the products differ in feature 44";
  lir_compile_options options{};
  lir_shader_desc desc{};
  desc.options = &options;
  ctx->shader_desc = &desc;
  // 3.0 and a denormal: the sequence and the single instruction differ on the denormal (flushed by the instruction).
  const std::vector<uint64_t> x = {0x40400000, 0x00400000, 0x7f000000, 0xbf800000};
  for (lir_opcode op : {7, 105}) {
    for (lir_gpu_id id : {with, without}) {
      options.gpu_id = id;
      bool flag = id == with;
      std::vector<uint64_t> want;
      for (uint64_t v : x)
        want.push_back(op == 7 ? cfold_sarvoth_recip_fast_f32(uint32_t(v), flag)
                               : cfold_sarvoth_rsqrt_fast_f32(uint32_t(v), flag));
      EvalResult e = eval(op, floatType(W32, 4), {{floatType(W32, 4), pack(W32, x)}});
      ASSERT_TRUE(e.evaluated) << op;
      EXPECT_EQ(unpack(W32, e.value), want) << "opcode " << op << " gpu " << std::hex << id;
    }
    EXPECT_NE(cfold_sarvoth_recip_fast_f32(0x00400000, 1), cfold_sarvoth_recip_fast_f32(0x00400000, 0));
  }
  ctx->shader_desc = nullptr; // no target: feature 44 is absent
  EvalResult noTarget = eval(7, floatType(W32, 1), {{floatType(W32, 1), pack(W32, {0x00400000})}});
  EXPECT_EQ(unpack(W32, noTarget.value), (std::vector<uint64_t>{cfold_sarvoth_recip_fast_f32(0x00400000, 0)}));

  // fp64 and fp16 through the table forms.
  const std::vector<uint64_t> d = {0x4008000000000000, 0x7fe0000000000000, 0x8000000000000000, 0x3ff0000000000000};
  EvalResult r64 = eval(7, floatType(W64, 4), {{floatType(W64, 4), pack(W64, d)}});
  EvalResult s64 = eval(105, floatType(W64, 4), {{floatType(W64, 4), pack(W64, d)}});
  std::vector<uint64_t> wantR64, wantS64;
  for (uint64_t v : d)
    wantR64.push_back(cfold_recip_f64(v)), wantS64.push_back(cfold_rsqrt_f64(v));
  EXPECT_EQ(unpack(W64, r64.value), wantR64);
  EXPECT_EQ(unpack(W64, s64.value), wantS64);
  EvalResult r16 = eval(7, floatType(W16, 3), {{floatType(W16, 3), pack(W16, {0x4200, 0x0001, 0xfc00})}});
  EXPECT_EQ(unpack(W16, r16.value),
            (std::vector<uint64_t>{cfold_recip_f16(0x4200), cfold_recip_f16(0x0001), cfold_recip_f16(0xfc00)}));

  // e^x and 10^x through the exponential step: 1.0 passes log2 e and log2 10 in 32.32 fixed point; +-0 pass 0.
  EvalResult e95 = eval(95, floatType(W32, 1), {{floatType(W32, 1), pack(W32, {0x3f800000})}});
  EXPECT_EQ(unpack(W32, e95.value), (std::vector<uint64_t>{cfold_fexp_f32(0x71547653, 1, 0x3f800000)}));
  EvalResult e96 = eval(96, floatType(W32, 4), {{floatType(W32, 4), pack(W32, {0x3f800000, 0, 0x80000000, 0x501502f9})}});
  EXPECT_EQ(unpack(W32, e96.value),
            (std::vector<uint64_t>{cfold_fexp_f32(0x5269e12f, 3, 0x3f800000), cfold_fexp_f32(0, 0, 0),
                                   cfold_fexp_f32(0, 0, 0x80000000), 0x7f800000}));

  // 2^x, log2 and square root through the special-function unit, lane by lane.
  const std::vector<uint64_t> y = {0x40400000, 0x3fc00000, 0x00000001, 0xff800000};
  for (auto [op, fn] : {std::pair<lir_opcode, uint32_t (*)(uint32_t)>{97, cfold_exp2_f32}, {101, cfold_log2_f32},
                        {107, cfold_fsqrt_f32}}) {
    EvalResult e = eval(op, floatType(W32, 4), {{floatType(W32, 4), pack(W32, y)}});
    std::vector<uint64_t> want;
    for (uint64_t v : y)
      want.push_back(fn(uint32_t(v)));
    EXPECT_EQ(unpack(W32, e.value), want) << op;
  }

  // The clamped reciprocal: fp16 rounds the fp32 result back, fp64 narrows the operands and widens the result.
  EvalResult c32 = eval(284, floatType(W32, 2), {{floatType(W32, 2), pack(W32, {0x3e800000, 0xbe800000})},
                                                {floatType(W32, 2), pack(W32, {0xc0000000, 0x41000000})}});
  EXPECT_EQ(unpack(W32, c32.value), (std::vector<uint64_t>{0x40000000, 0xc0800000}));
  EvalResult c16 = eval(284, floatType(W16, 1), {{floatType(W16, 1), pack(W16, {0x3e00})},
                                                {floatType(W16, 1), pack(W16, {0x7c00})}});
  EXPECT_EQ(unpack(W16, c16.value), (std::vector<uint64_t>{cfold_f32_to_f16(cfold_frcp_f32(0x3fc00000), 3)}));
  EvalResult c64 = eval(284, floatType(W64, 1), {{floatType(W64, 1), pack(W64, {0x3ff8000000000001})},
                                                {floatType(W64, 1), pack(W64, {0x4010000000000000})}});
  EXPECT_EQ(unpack(W64, c64.value), (std::vector<uint64_t>{cfold_f32_to_f64(cfold_frcp_f32(0x3fc00000))}));

  // The two-step pow: 2^3 exactly, a negative base with a fractional exponent, (-2)^3 negated.
  EvalResult p = eval(102, floatType(W32, 3), {{floatType(W32, 3), pack(W32, {0x40000000, 0xc1000000, 0xc0000000})},
                                              {floatType(W32, 3), pack(W32, {0x40400000, 0x3eaaaaab, 0x40400000})}});
  EXPECT_EQ(unpack(W32, p.value), (std::vector<uint64_t>{0x41000000, 0x7fe80000, 0xc1000000}));
}

// A node of lane count 0 is answered as evaluated.
TEST_F(InterpEval, ZeroLanesAreEvaluatedWithoutWriting) {
  struct Case {
    lir_opcode op;
    lir_type operandType;
  } cases[] = {{0, intType(W32, 2)}, {1, floatType(W32, 2)}, {16, intType(W16, 2)}, {71, intType(W8, 4)},
               {174, intType(W32, 2)}, {153, floatType(W32, 2)}, {58, intType(W8, 2)}, {148, floatType(W16, 2)}};
  for (const Case &c : cases) {
    Bytes bytes(lir_type_byte_size(c.operandType), 0x5a);
    lir_type zero = lir_type_make(lir_type_get_kind(c.operandType), c.op == 58 ? W32 : lir_type_width_class(c.operandType), 0);
    EvalResult e = eval(c.op, zero, {{c.operandType, bytes}, {c.operandType, bytes}});
    EXPECT_TRUE(e.evaluated) << c.op;
  }
}

} // namespace

// A value has at most 16 lanes; a node whose type counts more is malformed and declined by every evaluator
// before any lane is read or written.
TEST(InterpEvalMalformed, MoreThanSixteenLanesAreDeclined) {
  InterpModule m;
  const lir_opcode ops[] = {0, 1, 11, 16, 23, 28, 41, 48, 58, 71, 77, 123, 148, 165, 174, 185, 199, 7, 284, 289};
  for (uint32_t count : {17u, 32u, 255u})
    for (lir_opcode op : ops) {
      lir_type t = lir_type_make(lir_kind_int, lir_width_64, count);
      Bytes bytes(lir_type_byte_size(t), 0x3f);
      EvalResult e = m.eval(op, t, {{t, bytes}, {t, bytes}, {t, bytes}});
      EXPECT_FALSE(e.evaluated) << op << " count " << count;
      EXPECT_TRUE(e.declinedUntouched) << op << " count " << count;
    }
}

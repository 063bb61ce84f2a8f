/*
 * Folds nodes with hand-picked constant operands and compares the answers bit for bit, so
 * wrapping, rounding and NaN rules are pinned as literal lanes. The LirFold fixture is itself a
 * FoldModule: a test calls build() to make a node in a function of its own, then fold() to get one
 * of three outcomes: the same node, null, or another node with its lanes. Tables of Exact rows go
 * through checkAll(), while a second kind of table lists shapes that must come back unchanged. The
 * remaining tests sweep the opcode range, switch the GPU id between folds, and starve the pool of
 * memory.
 */
#include "lir_fold.h"

#include <gtest/gtest.h>

#include <set>

#include "cfold.h"
#include "lir_fold_shapes.h"
#include "lir_gpu.h"

namespace {

using namespace lir_fold_test;

// Inheriting from both bases lets test bodies use ctx, build() and fold() unqualified. GoogleTest
// constructs a new fixture per test, so nodes and functions do not carry over from one test to the
// next.
class LirFold : public ::testing::Test, public FoldModule {
protected:
  static lir_type I32x1() { return intType(W32, 1); }
};

// Every opcode with constant operands of a shape its folder serves: above 297 the node stays; the failing opcodes
// fail, also without operands; the opcodes without a folder stay; every other one folds to a new constant.
TEST_F(LirFold, EveryOpcodeFoldsStaysOrFails) {
  // Ranges include both ends: six single numbers, then 3, 6 and 4 from the ranges, make the 19
  // asserted below.
  std::set<uint32_t> failing = lir_test::numberSet("86,90,94,103,104,106,272-274,278-283,285-288");
  // Opcodes that must come back as the same node. This list and the failing one have to stay
  // disjoint, because the sweep looks here first and would never reach the failing check for a
  // number in both.
  std::set<uint32_t> unchanged =
      lir_test::numberSet("2,3,8,10,14,15,21,22,33-40,62-70,72-76,78-85,87-89,91-93,98-100,112,117-119,"
                          "124,125,128,131,135-137,140,143-146,152,161,164,167-169,171-173,176,179,181,"
                          "183,184,186-191,193-198,200-209,211-269,271,290-293,296");
  // The sizes guard the two strings: a mistyped range stops the test here instead of showing up as
  // a puzzling mismatch for some opcode in the sweep.
  ASSERT_EQ(failing.size(), 19u);
  ASSERT_EQ(unchanged.size(), 164u);
  uint32_t folded = 0;
  for (lir_opcode op = 0; op < LIR_OPCODE_COUNT; ++op) {
    NodeShape s = shapeOf(op);
    // The shape table's own view of whether the opcode has a folder. It is checked against the two
    // lists in both directions below, so an opcode that gains or loses a folder has to be changed
    // in both places.
    bool folds = !s.widths.empty() || !s.pairs.empty();
    lir_node *n;
    if (folds) {
      // Takes the last format listed for the shape. A pair holds the operand width first and the
      // result width second, so the result takes the second member.
      uint32_t width = s.pairs.empty() ? s.widths.back() : s.pairs.back().second;
      // A widening shape lists result widths alone, so its operands take the width class just
      // below. Shapes with neither pairs nor widening use one width throughout.
      uint32_t from = s.kind == NodeShape::Widening ? width - 1 : s.pairs.empty() ? width : s.pairs.back().first;
      // Asks for four lanes with the value 1 in all operand lanes and payload words. The 1 is a
      // bit pattern, so a float lane holds the smallest denormal and not 1.0; this test looks at
      // the kind of outcome, not at the folded value.
      n = buildShape(
          *this, op, s, width, from, 4, [](lir_type t) { return std::vector<uint64_t>(lir_type_count(t), 1); },
          [](uint32_t) { return 1u; });
    } else {
      // Opcodes without a shape still get two constant operands. A node that stays or fails
      // therefore does so because of its opcode, not because an operand was not constant.
      n = build(op, intType(W32, 2), {{intType(W32, 2), {3, 4}}, {intType(W32, 2), {5, 6}}});
    }
    ASSERT_NE(n, nullptr) << op;
    Folded f = fold(n);
    // The set stops at 296, so opcodes past LIR_OP_UMUL_WIDEN are recognised by the comparison
    // alone.
    if (op > LIR_OP_UMUL_WIDEN || unchanged.count(op)) {
      EXPECT_TRUE(f.unchanged) << op;
      EXPECT_FALSE(folds) << op;
    } else if (failing.count(op)) {
      EXPECT_TRUE(f.failed) << op;
      // Repeating the fold with no operands shows that the failure is decided without reading one.
      EXPECT_TRUE(fold(op, intType(W32, 1), {}).failed) << op << " without operands";
    } else {
      // An opcode in neither list must have a shape. Without one, the generic integer node was
      // built above and its outcome would say nothing about the folder.
      ASSERT_TRUE(folds) << op;
      ASSERT_FALSE(f.failed || f.unchanged) << op;
      // The constant stands in for the node, so it must agree in type and sit in the same block.
      EXPECT_EQ(f.node->opcode, LIR_OP_CONSTANT) << op;
      EXPECT_EQ(f.node->type, n->type) << op;
      EXPECT_EQ(f.node->block, n->block) << op;
      ++folded;
    }
  }
  // Opcodes 0 to 297 are 298 in number; taking away 19 failing and 164 unchanged ones leaves 115.
  EXPECT_EQ(folded, 115u);
  // A phi and a constant stay; a node with an operand that is not a constant stays.
  EXPECT_TRUE(fold(LIR_OP_PHI, intType(W32, 1), {}).unchanged);
  // Assembled by hand because build() makes constant operands only, and this add needs a parameter
  // as operand 0. Operand 1 is constant, so the case shows that one constant is not enough to
  // fold.
  lir_function *fn = newFunction(I32x1());
  lir_block *block = lir_block_new(ctx, fn);
  lir_node *param = node(block, LIR_OP_PARAMETER, I32x1());
  lir_node *add = node(block, LIR_OP_IADD, I32x1(), {param, constant(block, {I32x1(), {2}})});
  EXPECT_TRUE(fold(add).unchanged);
  EXPECT_TRUE(fold(lir_node_get_operand(add, 1)).unchanged);
}

// One table row: a node to build and the lanes its fold must give. Rows are brace-initialised by
// position, so the field order is part of every table below.
struct Exact {
  const char *what;
  lir_opcode op;
  // Result type of the node; its lane count must match the number of expected lanes.
  lir_type type;
  std::vector<Operand> operands;
  // Payload words from word 0 upwards. build() copies at most eight of them.
  std::vector<uint32_t> payload;
  // Expected raw bits, zero-extended to 64 bits as lanesOf() returns them: an 8-bit -1 is written
  // 0xff, not ~0.
  std::vector<uint64_t> lanes;
};

// Runs the rows in order. A row that stays or fails ends the whole table through the ASSERT, while
// a wrong value is reported and the next row still runs.
void checkAll(FoldModule &m, const std::vector<Exact> &cases) {
  for (const Exact &c : cases) {
    Folded f = m.fold(c.op, c.type, c.operands, c.payload);
    ASSERT_FALSE(f.failed || f.unchanged) << c.what;
    EXPECT_EQ(f.lanes, c.lanes) << c.what << std::hex;
  }
}

// One-lane types for the tables. They sit at namespace scope because the pool test at the end uses
// them without the fixture.
const lir_type I8 = intType(W8, 1), I16 = intType(W16, 1), I32 = intType(W32, 1), I64 = intType(W64, 1);
const lir_type F16 = floatType(W16, 1), F32 = floatType(W32, 1), F64 = floatType(W64, 1);

// Division by zero gives all ones (16-bit 5 / 0 is 0xffff), and -128 / -1 wraps to 0x80. Shift
// counts are taken modulo the lane width: 33 shifts a 32-bit lane by 1. Widening multiplies read
// the low half of their operand lanes, so 0xff is -1 when signed (product 1) and 255 when unsigned
// (0xfe01). Halving adds need one bit more than the lane: (0 + (2^64 - 1) + 1) / 2 is 2^63. The
// clamp acts as if the low bound were tested first: with bounds 4 and 2, 3 gives 4 and 5 gives 2.
TEST_F(LirFold, IntegerArithmeticAndConversions) {
  // clang-format off
  checkAll(*this, {
      {"32-bit add wraps", LIR_OP_IADD, I32, {{I32, {0x7fffffff}}, {I32, {1}}}, {}, {0x80000000}},
      {"8-bit add wraps", LIR_OP_IADD, I8, {{I8, {0xff}}, {I8, {1}}}, {}, {0}},
      {"64-bit subtract borrows", LIR_OP_ISUB, I64, {{I64, {1ull << 32}}, {I64, {1}}}, {}, {0xffffffffull}},
      {"64-bit multiply", LIR_OP_IMUL, I64, {{I64, {0xffffffffull}}, {I64, {0xffffffffull}}}, {}, {0xfffffffe00000001ull}},
      {"-128 / -1", LIR_OP_SDIV, I8, {{I8, {0x80}}, {I8, {0xff}}}, {}, {0x80}},
      {"7 / -2", LIR_OP_SDIV, I32, {{I32, {7}}, {I32, {0xfffffffe}}}, {}, {0xfffffffd}},
      {"16-bit 5 / 0", LIR_OP_SDIV, I16, {{I16, {5}}, {I16, {0}}}, {}, {0xffff}},
      {"unsigned 200 / 0", LIR_OP_UDIV, I8, {{I8, {200}}, {I8, {0}}}, {}, {0xff}},
      {"64-bit signed division", LIR_OP_SDIV, I64, {{I64, {0x8000000000000000ull}}, {I64, {~0ull}}}, {}, {0x8000000000000000ull}},
      {"fneg of double 1.0", LIR_OP_FNEG, F64, {{F64, {0x3ff0000000000000ull}}}, {}, {0xbff0000000000000ull}},
      {"fneg of +0", LIR_OP_FNEG, F16, {{F16, {0}}}, {}, {0x8000}},
      {"bool widen 8 to 32", LIR_OP_BOOL_WIDEN, boolType(W32, 2), {{boolType(W8, 2), {1, 0}}}, {}, {0xffffffff, 0}},
      {"bool to int of a high word", LIR_OP_BOOL_TO_INT, I8, {{I64, {1ull << 32}}}, {}, {1}},
      {"int to bool 16 to 64", LIR_OP_INT_TO_BOOL, boolType(W64, 1), {{I16, {0x8000}}}, {}, {~0ull}},
      {"truncate", LIR_OP_TRUNCATE, I8, {{I32, {0x11223344}}}, {}, {0x44}},
      {"narrow to high", LIR_OP_NARROW_TO_HIGH, I8, {{I32, {0x11223344}}}, {}, {0x11}},
      {"signed saturation", LIR_OP_NARROW_SAT_SIGNED, intType(W8, 2), {{intType(W32, 2), {0xffffff38, 300}}}, {}, {0x80, 0x7f}},
      {"signed saturation 64 to 32", LIR_OP_NARROW_SAT_SIGNED, I32, {{I64, {1ull << 31}}}, {}, {0x7fffffff}},
      {"unsigned saturation", LIR_OP_NARROW_SAT_UNSIGNED, I32, {{I64, {1ull << 32}}}, {}, {0xffffffff}},
      {"sign extension", LIR_OP_SIGN_EXTEND, I32, {{I16, {0x8000}}}, {}, {0xffff8000}},
      {"zero extension", LIR_OP_ZERO_EXTEND, I32, {{I16, {0x8000}}}, {}, {0x8000}},
      {"widen to high", LIR_OP_WIDEN_TO_HIGH, I64, {{I16, {0x1234}}}, {}, {0x1234000000000000ull}},
      {"widen replicate", LIR_OP_WIDEN_REPLICATE, I32, {{I16, {0x1234}}}, {}, {0x12341234}},
      {"signed absolute difference", LIR_OP_SABS_DIFF, I8, {{I8, {0x80}}, {I8, {0x7f}}}, {}, {0xff}},
      {"signed halving add of -1 and 0", LIR_OP_SHADD, I16, {{I16, {0xffff}}, {I16, {0}}}, {}, {0xffff}},
      {"rounding halving add at the top", LIR_OP_SRHADD, I32, {{I32, {0x7fffffff}}, {I32, {0}}}, {}, {0x40000000}},
      {"unsigned rounding halving add, 64 bits", LIR_OP_URHADD, I64, {{I64, {0}}, {I64, {~0ull}}}, {}, {1ull << 63}},
      {"saturating add", LIR_OP_SADD_SAT, I16, {{I16, {0x7000}}, {I16, {0x7000}}}, {}, {0x7fff}},
      {"saturating subtract", LIR_OP_SSUB_SAT, I8, {{I8, {0x80}}, {I8, {1}}}, {}, {0x80}},
      {"unsigned saturating add", LIR_OP_UADD_SAT, I8, {{I8, {200}}, {I8, {100}}}, {}, {255}},
      {"maximum against one lane", LIR_OP_SMAX, intType(W32, 4), {{intType(W32, 4), {0xfffffffe, 3, 0x80000000, 0}}, {I32, {0}}}, {}, {0, 3, 0, 0}},
      {"unsigned maximum", LIR_OP_UMAX, I32, {{I32, {0x80000000}}, {I32, {1}}}, {}, {0x80000000}},
      {"signed widening multiply", LIR_OP_SMUL_WIDEN, I16, {{I16, {0xff}}, {I16, {0xff}}}, {}, {1}},
      {"unsigned widening multiply", LIR_OP_UMUL_WIDEN, I16, {{I16, {0xff}}, {I16, {0xff}}}, {}, {0xfe01}},
      {"signed widening multiply to 64", LIR_OP_SMUL_WIDEN, I64, {{I64, {0x80000000}}, {I64, {0x80000000}}}, {}, {0x4000000000000000ull}},
      {"arithmetic shift of 0x80 by 7", LIR_OP_ASHR, I8, {{I8, {0x80}}, {I8, {7}}}, {}, {0xff}},
      {"shift by the width is no shift", LIR_OP_LSHR, I8, {{I8, {0x80}}, {I8, {8}}}, {}, {0x80}},
      {"32-bit shift left by 33", LIR_OP_SHL, I32, {{I32, {1}}, {I32, {33}}}, {}, {2}},
      {"64-bit arithmetic shift by 63", LIR_OP_ASHR, I64, {{I64, {1ull << 63}}, {I64, {63}}}, {}, {~0ull}},
      {"leading sign bits", LIR_OP_CLS, intType(W16, 5), {{intType(W16, 5), {0, 0xffff, 1, 0x8000, 0x4000}}}, {}, {16, 16, 15, 1, 1}},
      {"leading zeros", LIR_OP_CLZ, intType(W64, 2), {{intType(W64, 2), {0, 1}}}, {}, {64, 63}},
      {"population count", LIR_OP_POPCOUNT, I64, {{I64, {~0ull}}}, {}, {64}},
      {"clamp with its bounds crossed (4, 2)", LIR_OP_SCLAMP, intType(W32, 2), {{intType(W32, 2), {3, 5}}, {intType(W32, 2), {4, 4}}, {intType(W32, 2), {2, 2}}}, {}, {4, 2}},
      {"clamp of 16-bit lanes", LIR_OP_SCLAMP, intType(W16, 3), {{intType(W16, 3), {0x8000, 7, 0x7fff}}, {intType(W16, 3), {0xfffe, 0xfffe, 0xfffe}}, {intType(W16, 3), {9, 9, 9}}}, {}, {0xfffe, 7, 9}},
      {"bit select", LIR_OP_SELECT, I32, {{I32, {0x12345678}}, {I32, {0x9abcdef0}}, {I32, {0xffff0000}}}, {}, {0x1234def0}},
  });
  // clang-format on
}

// The operands 0xf0 and 0x3c meet in all four bit pairs: 1,0 in bits 7-6, 1,1 in bits 5-4, 0,1 in
// bits 3-2 and 0,0 in bits 1-0. The result byte thus spells out the whole truth table. The NOT
// forms invert operand 1: 0xf0 & ~0x3c is 0xc0.
TEST_F(LirFold, BitwiseLogic) {
  struct {
    lir_opcode op;
    uint64_t lane;
  } cases[] = {{LIR_OP_AND, 0x30}, {LIR_OP_AND_NOT, 0xc0}, {LIR_OP_NAND, 0xcf}, {LIR_OP_NOR, 0x03},
               {LIR_OP_OR, 0xfc},  {LIR_OP_OR_NOT, 0xf3},  {LIR_OP_XNOR, 0x33}, {LIR_OP_XOR, 0xcc}};
  // A fold that stays or fails leaves the lanes empty, so the comparison catches those outcomes as
  // well.
  for (auto c : cases)
    EXPECT_EQ(fold(c.op, I8, {{I8, {0xf0}}, {I8, {0x3c}}}).lanes, std::vector<uint64_t>{c.lane}) << c.op;
  // The operands share no set bit, so both 32-bit halves must come out inverted; a fold working on
  // the low word alone would miss the upper one.
  EXPECT_EQ(fold(LIR_OP_NAND, I64, {{I64, {0xffffffff00000000ull}}, {I64, {0x00000000ffffffffull}}}).lanes,
            std::vector<uint64_t>{~0ull});
}

// True is all ones at the result's lane width and false is zero; payload word 0 picks the
// predicate. The ALL and ANY forms reduce over the lanes and write the one answer to all result
// lanes. The halves forms reduce each half by itself, the lower one having count / 2 lanes rounded
// down: with three lanes, lane 0 stands alone and lanes 1 and 2 share an answer, so (5, 6, 7)
// against (5, 0, 7) gives true, false, false. With one lane the lower half is empty and lane 0
// belongs to the upper.
TEST_F(LirFold, Comparisons) {
  lir_type B8 = boolType(W8, 1), B32x4 = boolType(W32, 4), I32x4 = intType(W32, 4);
  // clang-format off
  checkAll(*this, {
      {"SGE of 0x80 and 0x7f", LIR_OP_ICMP, B8, {{I8, {0x80}}, {I8, {0x7f}}}, {LIR_CMP_SGE}, {0}},
      {"UGE of 0x80 and 0x7f", LIR_OP_ICMP, B8, {{I8, {0x80}}, {I8, {0x7f}}}, {LIR_CMP_UGE}, {0xff}},
      {"word 12 acts as ULT", LIR_OP_ICMP, B8, {{I8, {0x80}}, {I8, {0x7f}}}, {12}, {0}},
      {"64-bit SLT", LIR_OP_ICMP, boolType(W64, 1), {{I64, {0xffffffff00000000ull}}, {I64, {0xffffffffull}}}, {LIR_CMP_SLT}, {~0ull}},
      {"equal lanes, word 3 is inequality", LIR_OP_IEQ, B8, {{I8, {5}}, {I8, {5}}}, {3}, {0}},
      {"every lane differs", LIR_OP_IEQ_ALL, boolType(W32, 2), {{intType(W32, 2), {1, 2}}, {intType(W32, 2), {3, 2}}}, {1}, {0, 0}},
      {"some lane equal", LIR_OP_IEQ_ANY, boolType(W32, 2), {{intType(W32, 2), {1, 2}}, {intType(W32, 2), {3, 2}}}, {0}, {~0u, ~0u}},
      {"halves, all equal", LIR_OP_IEQ_ALL_HALVES, B32x4, {{I32x4, {1, 2, 3, 4}}, {I32x4, {1, 2, 0, 4}}}, {0}, {~0u, ~0u, 0, 0}},
      {"halves of three lanes", LIR_OP_IEQ_ALL_HALVES, boolType(W32, 3), {{intType(W32, 3), {5, 6, 7}}, {intType(W32, 3), {5, 0, 7}}}, {0}, {~0u, 0, 0}},
      {"SLT over all 8-bit lanes", LIR_OP_ICMP_ALL, boolType(W8, 2), {{intType(W8, 2), {0xff, 5}}, {intType(W8, 2), {0, 6}}}, {LIR_CMP_SLT}, {0xff, 0xff}},
      {"ULT over all 8-bit lanes", LIR_OP_ICMP_ALL, boolType(W8, 2), {{intType(W8, 2), {0xff, 5}}, {intType(W8, 2), {0, 6}}}, {LIR_CMP_ULT}, {0, 0}},
      {"EQ in some lane", LIR_OP_ICMP_ANY, B32x4, {{I32x4, {1, 2, 3, 4}}, {I32x4, {9, 9, 3, 9}}}, {LIR_CMP_EQ}, {~0u, ~0u, ~0u, ~0u}},
      {"halves, all EQ", LIR_OP_ICMP_ALL_HALVES, B32x4, {{I32x4, {1, 2, 3, 4}}, {I32x4, {1, 2, 0, 4}}}, {LIR_CMP_EQ}, {~0u, ~0u, 0, 0}},
      {"one lane is the upper half", LIR_OP_ICMP_ANY_HALVES, boolType(W32, 1), {{I32, {1}}, {I32, {1}}}, {LIR_CMP_EQ}, {~0u}},
      {"OEQ of +0 and -0", LIR_OP_FCMP, boolType(W32, 1), {{F32, {0}}, {F32, {0x80000000}}}, {LIR_CMP_OEQ}, {~0u}},
      {"UNE of a NaN with itself", LIR_OP_FCMP, boolType(W32, 1), {{F32, {0x7fc00000}}, {F32, {0x7fc00000}}}, {LIR_CMP_UNE}, {~0u}},
      {"OGT with a NaN", LIR_OP_FCMP, boolType(W32, 1), {{F32, {0x7fc00000}}, {F32, {0}}}, {LIR_CMP_OGT}, {0}},
      {"word 99 acts as OLT", LIR_OP_FCMP, boolType(W16, 1), {{F16, {0x3c00}}, {F16, {0x3c01}}}, {99}, {0xffff}},
      {"OGE of two infinities", LIR_OP_FCMP, boolType(W64, 1), {{F64, {0x7ff0000000000000ull}}, {F64, {0x7ff0000000000000ull}}}, {LIR_CMP_OGE}, {~0ull}},
      {"OEQ with a NaN lane in all", LIR_OP_FCMP_ALL, boolType(W32, 2), {{floatType(W32, 2), {0x7fc00000, 0x3f800000}}, {floatType(W32, 2), {0x7fc00000, 0x3f800000}}}, {LIR_CMP_OEQ}, {0, 0}},
      {"OEQ in some lane", LIR_OP_FCMP_ANY, boolType(W32, 2), {{floatType(W32, 2), {0x7fc00000, 0x3f800000}}, {floatType(W32, 2), {0x7fc00000, 0x3f800000}}}, {LIR_CMP_OEQ}, {~0u, ~0u}},
      {"halves with a NaN lane", LIR_OP_FCMP_ALL_HALVES, boolType(W32, 2), {{floatType(W32, 2), {0x7fc00000, 0x3f800000}}, {floatType(W32, 2), {0x7fc00000, 0x3f800000}}}, {LIR_CMP_OEQ}, {0, ~0u}},
      {"UNE of two half NaNs", LIR_OP_FCMP_ANY_HALVES, boolType(W16, 1), {{F16, {0x7e00}}, {F16, {0x7e00}}}, {LIR_CMP_UNE}, {0xffff}},
      {"OGE of two half NaNs", LIR_OP_FCMP_ANY_HALVES, boolType(W16, 1), {{F16, {0x7e00}}, {F16, {0x7e00}}}, {LIR_CMP_OGE}, {0}},
  });
  // clang-format on
  EXPECT_EQ(lir_fold_cmp_f64(LIR_CMP_UNE, 0x7ff8000000000000ull, 0), ~0ull);
  // The helper takes raw double bits. Here -0 meets +0, which are equal as floats, so OLE holds;
  // the next check has OLT fail on the same pair. Comparing the bits as signed integers would call
  // -0 the smaller one.
  EXPECT_EQ(lir_fold_cmp_f64(LIR_CMP_OLE, 0x8000000000000000ull, 0), ~0ull);
  EXPECT_EQ(lir_fold_cmp_f64(LIR_CMP_OLT, 0x8000000000000000ull, 0), 0u);
}

// An fma takes both factors as the two lanes of operand 0 and the addend as operand 1. With one
// rounding, (1 + 2^-23)^2 - (1 + 2^-22) leaves 2^-46, which is 0x28800000; rounding the product
// first would leave 0. The 64-bit integer conversion does round twice, as if through fp64: 2^60 +
// 2^36 + 1 loses its 1, becomes a tie and goes to even, 2^60, where a single rounding would go up.
// Float to integer saturates and turns NaN into 0. Saturate turns -0 into +0, but the [-1, 1]
// clamp keeps it.
TEST_F(LirFold, FloatArithmeticSelectionsAndConversions) {
  // clang-format off
  checkAll(*this, {
      {"+inf + -inf", LIR_OP_FADD, F32, {{F32, {0x7f800000}}, {F32, {0xff800000}}}, {}, {0x7fc00000}},
      {"1 + -1", LIR_OP_FADD, F32, {{F32, {0x3f800000}}, {F32, {0xbf800000}}}, {}, {0}},
      {"largest half doubled", LIR_OP_FADD, F16, {{F16, {0x7bff}}, {F16, {0x7bff}}}, {}, {0x7c00}},
      {"fabs of a negative NaN", LIR_OP_FABS, F32, {{F32, {0xffc00001}}}, {}, {0x7fc00001}},
      {"one-ulp square", LIR_OP_FMUL, F32, {{F32, {0x3f800001}}, {F32, {0x3f800001}}}, {}, {0x3f800002}},
      {"+0 x +inf", LIR_OP_FMUL, F32, {{F32, {0}}, {F32, {0x7f800000}}}, {}, {0x7fc00000}},
      {"half overflow", LIR_OP_FMUL, F16, {{F16, {0x7bff}}, {F16, {0x4000}}}, {}, {0x7c00}},
      {"+0 x NaN, zero wins", LIR_OP_FMUL_ZERO_WINS, F32, {{F32, {0}}, {F32, {0x7fc00000}}}, {}, {0}},
      {"-inf x -0, zero wins", LIR_OP_FMUL_ZERO_WINS, F32, {{F32, {0xff800000}}, {F32, {0x80000000}}}, {}, {0}},
      {"+inf x -0, zero wins", LIR_OP_FMUL_ZERO_WINS, F64, {{F64, {0x7ff0000000000000ull}}, {F64, {1ull << 63}}}, {}, {1ull << 63}},
      {"fma rounds once", LIR_OP_FMA_RTE, F32, {{floatType(W32, 2), {0x3f800001, 0x3f800001}}, {F32, {0xbf800002}}}, {}, {0x28800000}},
      {"fma toward -inf", LIR_OP_FMA_RTN, F32, {{floatType(W32, 2), {0x3f800000, 0x3f800001}}, {F32, {0x21800000}}}, {}, {0x3f800001}},
      {"fma toward +inf", LIR_OP_FMA_RTP, F32, {{floatType(W32, 2), {0x3f800000, 0x3f800001}}, {F32, {0x21800000}}}, {}, {0x3f800002}},
      {"widening square", LIR_OP_FMUL_WIDEN, floatType(W32, 1), {{F16, {0x7bff}}, {F16, {0x7bff}}}, {}, {0x4f7fc004}},
      {"dot of opposite zeros", LIR_OP_DOT, F32, {{floatType(W32, 2), {0x80000000, 0x3f800000}}, {floatType(W32, 2), {0x3f800000, 0x80000000}}}, {}, {0}},
      {"dot (1, 2, 3) (4, 5, 6)", LIR_OP_DOT, F32, {{floatType(W32, 3), {0x3f800000, 0x40000000, 0x40400000}}, {floatType(W32, 3), {0x40800000, 0x40a00000, 0x40c00000}}}, {}, {0x42000000}},
      {"max of +0 and -0", LIR_OP_FMAX, F32, {{F32, {0}}, {F32, {0x80000000}}}, {}, {0}},
      {"min of +0 and -0", LIR_OP_FMIN, F32, {{F32, {0}}, {F32, {0x80000000}}}, {}, {0x80000000}},
      {"max, NaN propagated", LIR_OP_FMAX_NAN, F32, {{F32, {0x3f800000}}, {F32, {0x7f800001}}}, {}, {0x7f800001}},
      {"greater magnitude of -3 and 2", LIR_OP_FMAX_MAG, F32, {{F32, {0xc0400000}}, {F32, {0x40000000}}}, {}, {0xc0400000}},
      {"equal magnitudes give operand 1", LIR_OP_FMAX_MAG, F32, {{F32, {0x40000000}}, {F32, {0xc0000000}}}, {}, {0xc0000000}},
      {"smaller magnitude of -3 and 2", LIR_OP_FMIN_MAG, F32, {{F32, {0xc0400000}}, {F32, {0x40000000}}}, {}, {0x40000000}},
      {"65520 to half, to nearest", LIR_OP_FLOAT_NARROW, F16, {{F32, {0x477ff000}}}, {3}, {0x7c00}},
      {"65520 to half, toward zero", LIR_OP_FLOAT_NARROW, F16, {{F32, {0x477ff000}}}, {2}, {0x7bff}},
      {"3.5 to s32, word 3", LIR_OP_FLOAT_TO_SINT, I32, {{F32, {0x40600000}}}, {3}, {4}},
      {"3.5 to s32, word 7 toward zero", LIR_OP_FLOAT_TO_SINT, I32, {{F32, {0x40600000}}}, {7}, {3}},
      {"-3.5 to s32, word 1", LIR_OP_FLOAT_TO_SINT, I32, {{F32, {0xc0600000}}}, {1}, {0xfffffffc}},
      {"-1e10 to s16", LIR_OP_FLOAT_TO_SINT, I16, {{F32, {0xd01502f9}}}, {3}, {0x8000}},
      {"300 to s8", LIR_OP_FLOAT_TO_SINT, I8, {{F32, {0x43960000}}}, {3}, {127}},
      {"NaN to s32", LIR_OP_FLOAT_TO_SINT, I32, {{F32, {0x7fc00000}}}, {3}, {0}},
      {"-1 to u32", LIR_OP_FLOAT_TO_UINT, I32, {{F32, {0xbf800000}}}, {3}, {0}},
      {"70000 to u16", LIR_OP_FLOAT_TO_UINT, I16, {{F32, {0x47886800}}}, {3}, {65535}},
      {"5e9 to u32 from double", LIR_OP_FLOAT_TO_UINT, I32, {{F64, {0x41f2a05f20000000ull}}}, {3}, {0xffffffff}},
      {"half +inf to u8", LIR_OP_FLOAT_TO_UINT, I8, {{F16, {0x7c00}}}, {3}, {255}},
      {"2^60 + 2^36 + 1 to fp32 rounds twice", LIR_OP_SINT_TO_FLOAT, F32, {{I64, {0x1000001000000001ull}}}, {3}, {0x5d800000}},
      {"8-bit 0xff signed", LIR_OP_SINT_TO_FLOAT, F32, {{I8, {0xff}}}, {3}, {0xbf800000}},
      {"8-bit 0xff unsigned", LIR_OP_UINT_TO_FLOAT, F32, {{I8, {0xff}}}, {3}, {0x437f0000}},
      {"0xffffffff to fp32, to nearest", LIR_OP_UINT_TO_FLOAT, F32, {{I32, {0xffffffff}}}, {3}, {0x4f800000}},
      {"0xffffffff to fp32, toward zero", LIR_OP_UINT_TO_FLOAT, F32, {{I32, {0xffffffff}}}, {2}, {0x4f7fffff}},
      {"bool to float of a high word", LIR_OP_BOOL_TO_FLOAT, F32, {{I64, {1ull << 32}}}, {}, {0x3f800000}},
      {"ceil of -0.5", LIR_OP_FCEIL, F32, {{F32, {0xbf000000}}}, {}, {0x80000000}},
      {"floor of -0.3", LIR_OP_FFLOOR, F32, {{F32, {0xbe99999a}}}, {}, {0xbf800000}},
      {"round to even of 2.5", LIR_OP_FROUND_EVEN, F32, {{F32, {0x40200000}}}, {}, {0x40000000}},
      {"round away of 2.5", LIR_OP_FROUND_AWAY, F32, {{F32, {0x40200000}}}, {}, {0x40400000}},
      {"trunc of -0.7", LIR_OP_FTRUNC, F32, {{F32, {0xbf333333}}}, {}, {0x80000000}},
      {"saturate of -0", LIR_OP_FSAT, F32, {{F32, {0x80000000}}}, {}, {0}},
      {"saturate of +inf", LIR_OP_FSAT, F64, {{F64, {0x7ff0000000000000ull}}}, {}, {0x3ff0000000000000ull}},
      {"clamp to [0, +inf] of -3", LIR_OP_FMAX_ZERO, F16, {{F16, {0xc200}}}, {}, {0}},
      {"clamp to [-1, 1] of -0", LIR_OP_FCLAMP_SNORM, F32, {{F32, {0x80000000}}}, {}, {0x80000000}},
  });
  // clang-format on
}

// Swizzle and combine payloads hold a byte per result lane, lowest first: 0x00010100 takes lanes 1
// and 2 from operand 1 and the others from operand 0. A dynamic index is masked to a power of two,
// not reduced modulo the count: 5 on three lanes reads lane 5 & 3 = 1, giving 11. The vec3
// prescale of (3, 4, 0) multiplies by 2^30 and puts the squared length of the scaled vector, 25 *
// 2^60, in lane 3. With infinities in a vec4, these become 1 or -1 and finite lanes become zeros
// that keep their sign.
TEST_F(LirFold, LanesReinterpretationAndSpecialFunctions) {
  // clang-format off
  checkAll(*this, {
      {"swizzle (2, -1, 0)", LIR_OP_SWIZZLE, intType(W32, 3), {{intType(W32, 3), {10, 11, 12}}}, {0xff00ff02u}, {12, 12, 10}},
      {"bitcast of two halves", LIR_OP_COPY, I32, {{intType(W16, 2), {1, 2}}}, {}, {0x00020001}},
      {"widen a signalling half NaN", LIR_OP_FLOAT_WIDEN, F32, {{F16, {0x7d00}}}, {}, {0x7fe00000}},
      {"widen the smallest half denormal", LIR_OP_FLOAT_WIDEN, F32, {{F16, {0x0001}}}, {}, {0x33800000}},
      {"mask of -0, a NaN and a denormal", LIR_OP_FLOAT_TO_BOOL, boolType(W8, 3), {{floatType(W32, 3), {0x80000000, 0x7fc00000, 1}}}, {}, {0, 0xff, 0xff}},
      {"combine 0, 1, 1, 0", LIR_OP_VECTOR_COMBINE, intType(W32, 4), {{intType(W32, 4), {1, 2, 3, 4}}, {intType(W32, 4), {5, 6, 7, 8}}}, {0x00010100}, {1, 6, 7, 4}},
      {"extract index 5 of three lanes", LIR_OP_EXTRACT_DYNAMIC, I32, {{intType(W32, 3), {10, 11, 12}}, {I32, {5}}}, {}, {11}},
      {"extract index 6 of four lanes", LIR_OP_EXTRACT_DYNAMIC, I32, {{intType(W32, 4), {10, 11, 12, 13}}, {I32, {6}}}, {}, {12}},
      {"extract with a narrower index", LIR_OP_EXTRACT_DYNAMIC, I32, {{intType(W32, 4), {10, 11, 12, 13}}, {I8, {7}}}, {}, {13}},
      {"2^3", LIR_OP_EXP2, F32, {{F32, {0x40400000}}}, {}, {0x41000000}},
      {"x^0 of a NaN", LIR_OP_POW, F32, {{F32, {0x7fc00000}}, {F32, {0}}}, {}, {0x3f800000}},
      {"e^0", LIR_OP_FEXP, F32, {{F32, {0}}}, {}, {0x3f800000}},
      {"log2 of 1", LIR_OP_LOG2, F32, {{F32, {0x3f800000}}}, {}, {0}},
      {"square root of -0", LIR_OP_SQRT, F32, {{F32, {0x80000000}}}, {}, {0x80000000}},
      {"clamped reciprocal of -0 by 2", LIR_OP_FRECIP_CLAMPED, F32, {{F32, {0x80000000}}, {F32, {0x40000000}}}, {}, {0xc0000000}},
      {"derivative of a constant", LIR_OP_DERIVATIVE, floatType(W64, 2), {{floatType(W64, 2), {0x7ff8000000000000ull, 1}}}, {}, {0, 0}},
      {"vec3 prescale of (3, 4, 0)", LIR_OP_PRESCALE_VEC3, floatType(W32, 4), {{floatType(W32, 3), {0x40400000, 0x40800000, 0}}}, {}, {0x4f400000, 0x4f800000, 0, 0x5fc80000}},
      {"vec4 prescale with infinities", LIR_OP_PRESCALE_VEC4, floatType(W32, 4), {{floatType(W32, 4), {0x7f800000, 0xc0a00000, 0xff800000, 0}}}, {}, {0x3f800000, 0x80000000, 0xbf800000, 0}},
  });
  // clang-format on
  // An identity swizzle is its operand itself.
  lir_node *identity = build(LIR_OP_SWIZZLE, intType(W32, 3), {{intType(W32, 3), {1, 2, 3}}}, {0xff020100u});
  // Compares pointers, because a new constant with equal lanes would pass a comparison of values.
  // Bytes 0, 1 and 2 of the payload name lanes 0, 1 and 2 in place; the 0xff lies past the third
  // lane.
  EXPECT_EQ(fold(identity).node, lir_node_get_operand(identity, 0));
}

// The GPU's reciprocal and reciprocal square root of fp32 depend on the target's feature 44: the same node folds to
// the model's answer with the flag the target gives.
TEST_F(LirFold, ReciprocalsFollowTheTarget) {
  // The context points at desc, which points at options, so changing options.gpu_id in the loop
  // retargets the next fold without rebuilding anything.
  lir_compile_options options{};
  lir_shader_desc desc{};
  desc.options = &options;
  ctx->shader_desc = &desc;
  // The value is 2^-127, whose reciprocal 2^127 still fits in fp32.
  const uint32_t x = 0x00400000; // a denormal: the single instruction and the sequence differ on it
  lir_gpu_id ids[] = {0x0d0000, 0x0c0000};
  // The two ids must disagree on the feature. If they agreed, both rounds would ask the model the
  // same question and the final inequality could not hold.
  ASSERT_NE(lir_gpu_has_feature(ids[0], LIR_GPU_FEATURE_FAST_RECIP_VARIANT),
            lir_gpu_has_feature(ids[1], LIR_GPU_FEATURE_FAST_RECIP_VARIANT));
  std::vector<uint64_t> recips;
  for (lir_gpu_id id : ids) {
    options.gpu_id = id;
    // The same lookup the expected values rest on: the flag goes straight into the model
    // functions, so the folder has to find it by itself from the context.
    uint32_t flag = lir_gpu_has_feature(id, LIR_GPU_FEATURE_FAST_RECIP_VARIANT);
    Folded r = fold(LIR_OP_FRECIP, F32, {{F32, {x}}});
    EXPECT_EQ(r.lanes, std::vector<uint64_t>{cfold_sarvoth_recip_fast_f32(x, flag)});
    Folded s = fold(LIR_OP_RSQRT, F32, {{F32, {x}}});
    EXPECT_EQ(s.lanes, std::vector<uint64_t>{cfold_sarvoth_rsqrt_fast_f32(x, flag)});
    recips.push_back(r.lanes.at(0));
  }
  // Shows that the GPU id really reaches the folder; a folder that ignored it would give the same
  // lane twice.
  EXPECT_NE(recips[0], recips[1]);
  // The context outlives desc and options, which are locals of this test, so the pointer is
  // cleared before they go away.
  ctx->shader_desc = nullptr;
}

// Shapes a folder does not serve stay as they are, read nothing past an operand and build nothing short.
TEST_F(LirFold, ShapesOutsideAFoldersFormatsStay) {
  // No float folder in this table serves 8-bit lanes, so one two-lane operand of that width is
  // shared by many of the rows.
  lir_type F8 = floatType(W8, 2);
  Operand f8{F8, {1, 2}};
  // Like Exact, but without expected lanes, since all rows must return the node itself. The rows
  // sit just outside what a folder accepts: widenings and narrowings that do not change the width
  // in their direction, fp16 and fp64 where fp32 is served, and operands with too few lanes. A
  // second operand of SMAX may have one lane for all, as in the integer table, but two lanes
  // against four are refused.
  struct Case {
    const char *what;
    lir_opcode op;
    lir_type type;
    std::vector<Operand> operands;
    // clang-format off
  } cases[] = {
      {"zero-wins multiply of 8-bit lanes", LIR_OP_FMUL_ZERO_WINS, F8, {f8, f8}},
      {"signed clamp of 8-bit lanes", LIR_OP_SCLAMP, intType(W8, 2), {{intType(W8, 2), {1, 2}}, {intType(W8, 2), {1, 2}}, {intType(W8, 2), {1, 2}}}},
      {"dot product of 8-bit lanes", LIR_OP_DOT, floatType(W8, 1), {f8, f8}},
      {"dot product of fp64", LIR_OP_DOT, F64, {{floatType(W64, 2), {1, 2}}, {floatType(W64, 2), {1, 2}}}},
      {"dot product of two components", LIR_OP_DOT, floatType(W32, 2), {{floatType(W32, 2), {1, 2}}, {floatType(W32, 2), {1, 2}}}},
      {"float halves of 8-bit lanes", LIR_OP_FCMP_ALL_HALVES, boolType(W8, 2), {f8, f8}},
      {"float any halves of 8-bit lanes", LIR_OP_FCMP_ANY_HALVES, boolType(W8, 2), {f8, f8}},
      {"negation of 8-bit lanes", LIR_OP_FNEG, F8, {f8}},
      {"truncation to an equal width", LIR_OP_TRUNCATE, I32, {{I32, {1}}}},
      {"sign extension to a narrower width", LIR_OP_SIGN_EXTEND, I16, {{I32, {1}}}},
      {"zero extension to a narrower width", LIR_OP_ZERO_EXTEND, I16, {{I32, {1}}}},
      {"boolean widening to an equal width", LIR_OP_BOOL_WIDEN, boolType(W32, 1), {{boolType(W32, 1), {1}}}},
      {"widening multiply of 8-bit lanes", LIR_OP_SMUL_WIDEN, I8, {{I8, {1}}, {I8, {1}}}},
      {"unsigned widening multiply of 8-bit lanes", LIR_OP_UMUL_WIDEN, I8, {{I8, {1}}, {I8, {1}}}},
      {"maximum against two of four lanes", LIR_OP_SMAX, intType(W32, 4), {{intType(W32, 4), {1, 2, 3, 4}}, {intType(W32, 2), {1, 2}}}},
      {"add of 8-bit float lanes", LIR_OP_FADD, F8, {f8, f8}},
      {"absolute value of 8-bit lanes", LIR_OP_FABS, F8, {f8}},
      {"maximum of 8-bit lanes", LIR_OP_FMAX, F8, {f8, f8}},
      {"float compare of 8-bit lanes", LIR_OP_FCMP, boolType(W8, 2), {f8, f8}},
      {"conversion from 8-bit floats", LIR_OP_FLOAT_TO_SINT, I32, {{floatType(W8, 1), {1}}}},
      {"rounding of 8-bit lanes", LIR_OP_FCEIL, F8, {f8}},
      {"saturate of 8-bit lanes", LIR_OP_FSAT, F8, {f8}},
      {"widening multiply fp16 to fp64", LIR_OP_FMUL_WIDEN, F64, {{F16, {0x3c00}}, {F16, {0x3c00}}}},
      {"fma of two components", LIR_OP_FMA_RTE, floatType(W32, 2), {{floatType(W32, 2), {1, 2}}, {floatType(W32, 2), {1, 2}}}},
      {"e^x of fp64", LIR_OP_FEXP, F64, {{F64, {0}}}},
      {"10^x of fp64", LIR_OP_FEXP10, F64, {{F64, {0}}}},
      {"2^x of fp64", LIR_OP_EXP2, F64, {{F64, {0}}}},
      {"log2 of fp64", LIR_OP_LOG2, F64, {{F64, {0}}}},
      {"pow of fp64", LIR_OP_POW, F64, {{F64, {0}}, {F64, {0}}}},
      {"square root of fp64", LIR_OP_SQRT, F64, {{F64, {0}}}},
      {"e^x of fp16", LIR_OP_FEXP, F16, {{F16, {0}}}},
      {"10^x of fp16", LIR_OP_FEXP10, F16, {{F16, {0}}}},
      {"2^x of fp16", LIR_OP_EXP2, F16, {{F16, {0}}}},
      {"log2 of fp16", LIR_OP_LOG2, F16, {{F16, {0x3c00}}}},
      {"pow of fp16", LIR_OP_POW, F16, {{F16, {0}}, {F16, {0}}}},
      {"reciprocal square root of fp16", LIR_OP_RSQRT, F16, {{F16, {0}}}},
      {"square root of fp16", LIR_OP_SQRT, F16, {{F16, {0}}}},
      {"prescale of fp64", LIR_OP_PRESCALE_VEC4, floatType(W64, 4), {{floatType(W64, 4), {1, 2, 3, 4}}}},
      {"prescale into three lanes", LIR_OP_PRESCALE_VEC4, floatType(W32, 3), {{floatType(W32, 4), {1, 2, 3, 4}}}},
      {"bitcast to a larger type", LIR_OP_COPY, I64, {{I32, {1}}}},
      {"float widening to a narrower format", LIR_OP_FLOAT_WIDEN, F16, {{F32, {0}}}},
      {"float mask of 8-bit lanes", LIR_OP_FLOAT_TO_BOOL, boolType(W32, 1), {{floatType(W8, 1), {1}}}},
      {"swizzle past its operand", LIR_OP_SWIZZLE, intType(W32, 2), {{intType(W32, 2), {1, 2}}}},
      {"combine source shorter than the node", LIR_OP_VECTOR_COMBINE, intType(W32, 4), {{intType(W32, 2), {1, 2}}}},
      {"operand shorter than the node", LIR_OP_IADD, intType(W32, 4), {{intType(W32, 4), {1, 2, 3, 4}}, {intType(W32, 2), {1, 2}}}},
  };
  // clang-format on
  for (const Case &c : cases) {
    // The swizzle is the one row whose shape is wrong through its payload: result lane 1 asks for
    // lane 2, while the operand ends at lane 1. The other rows are ruled out by their types.
    std::vector<uint32_t> payload;
    if (c.op == LIR_OP_SWIZZLE)
      payload = {0xffff0200u}; // lanes 0 and 2 of a two-lane operand
    // Expects rather than asserts, so one row that folds does not hide the rows after it.
    Folded f = fold(c.op, c.type, c.operands, payload);
    EXPECT_TRUE(f.unchanged) << c.what;
  }
}

// When the pool cannot give the new constant, the fold answers null and the node stays as it was.
TEST(LirFoldPool, BuilderFailureFails) {
  // Built in the test body because the fixture constructs its module without arguments.
  FoldModule m(256, -1);
  lir_node *n = m.build(LIR_OP_IADD, I32, {{I32, {1}}, {I32, {2}}});
  ASSERT_NE(n, nullptr);
  // Comes after build(), which needs memory for the function, the block and the constants; set
  // earlier, it could make build() return null and the test would stop at the assertion above.
  m.testPool.failAfter(0);
  // The pool's current block may still hold some constants; once it is spent, the fold fails.
  lir_node *r = lir_fold_node(m.ctx, n);
  // A successful fold leaves n as it was, so folding it again asks for another constant and uses
  // up what the pool still holds. The bound keeps the loop finite: if memory never ran out, r
  // would stay set and the check below would fail instead of the test hanging.
  for (int i = 0; r && i < 10000; ++i)
    r = lir_fold_node(m.ctx, n);
  EXPECT_EQ(r, nullptr);
  // Neither the folds that succeeded nor the one that failed may have written to the node, so a
  // caller that gets null still holds a valid add over its two constants.
  EXPECT_EQ(n->opcode, LIR_OP_IADD);
  EXPECT_EQ(lir_node_get_operand(n, 0)->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(lir_node_get_operand(n, 1)->opcode, LIR_OP_CONSTANT);
}

} // namespace

// Rewrite rules of the integer arithmetic opcodes and the shifts, each on a small fixture simplified once.
#include <gtest/gtest.h>

#include "lir_opcode.h"
#include "lir_rule_fixture.h"

namespace {

using namespace lir_rule_test;

class LirIntRules : public RuleTest {
protected:
  lir_node *k(uint32_t v, uint32_t width = lir_width_32) {
    return lir_build_const_int(ctx, block, v, 0, 1, width);
  }
  uint64_t value(const lir_node *constant) { return lir_const_get_u64(constant, 0); }
};

TEST_F(LirIntRules, AddAndSubtract) {
  lir_node *x = leaf(intType());
  EXPECT_EQ(simplify(op(LIR_OP_IADD, intType(), {x, k(0)})), x);
  lir_type ptr = lir_type_make_pointer(lir_width_32, 1);
  lir_node *p = leaf(ptr);
  EXPECT_EQ(simplify(op(LIR_OP_IADD, ptr, {p, k(0)})), p);
  lir_node *r = simplify(op(LIR_OP_IADD, ptr, {lir_build_const_zero(ctx, block, ptr), x}));
  EXPECT_TRUE(r->opcode == LIR_OP_COPY && r->type == ptr && in(r, 0) == x);
  // (sym + 4) + 8 is sym + 12.
  lir_node *sym = node(block, LIR_OP_UNIFORM_BUFFER_OFFSET, intType());
  r = simplify(op(LIR_OP_IADD, intType(), {op(LIR_OP_IADD, intType(), {sym, k(4)}), k(8)}));
  ASSERT_EQ(r->opcode, LIR_OP_IADD);
  EXPECT_EQ(in(r, 0), sym);
  EXPECT_EQ(value(in(r, 1)), 12u);
  // (5 - x) + 3 is 8 - x; 10 - (x + 3) is 7 - x.
  r = simplify(op(LIR_OP_IADD, intType(), {op(LIR_OP_ISUB, intType(), {k(5), x}), k(3)}));
  ASSERT_EQ(r->opcode, LIR_OP_ISUB);
  EXPECT_EQ(value(in(r, 0)), 8u);
  EXPECT_EQ(in(r, 1), x);
  r = simplify(op(LIR_OP_ISUB, intType(), {k(10), op(LIR_OP_IADD, intType(), {x, k(3)})}));
  ASSERT_EQ(r->opcode, LIR_OP_ISUB);
  EXPECT_EQ(value(in(r, 0)), 7u);
  EXPECT_EQ(in(r, 1), x);
  // a + (0 - y) is a - y; a - (0 - y) is a + y.
  lir_node *y = leaf(intType());
  lir_node *negY = op(LIR_OP_ISUB, intType(), {k(0), y});
  r = simplify(op(LIR_OP_IADD, intType(), {x, negY}));
  EXPECT_TRUE(r->opcode == LIR_OP_ISUB && in(r, 0) == x && in(r, 1) == y);
  r = simplify(op(LIR_OP_ISUB, intType(), {x, negY}));
  EXPECT_TRUE(r->opcode == LIR_OP_IADD && in(r, 0) == x && in(r, 1) == y);
  // x - 5 is x + -5.
  r = simplify(op(LIR_OP_ISUB, intType(), {x, k(5)}));
  ASSERT_EQ(r->opcode, LIR_OP_IADD);
  EXPECT_EQ(value(in(r, 1)), 0xfffffffbu);
}

TEST_F(LirIntRules, MultiplyByConstants) {
  lir_node *x = leaf(intType());
  EXPECT_EQ(simplify(op(LIR_OP_IMUL, intType(), {x, k(1)})), x);
  lir_node *zero = k(0);
  EXPECT_EQ(simplify(op(LIR_OP_IMUL, intType(), {x, zero})), zero);
  lir_node *r = simplify(op(LIR_OP_IMUL, intType(), {x, k(0xffffffffu)}));
  EXPECT_TRUE(r->opcode == LIR_OP_ISUB && in(r, 1) == x);
  // x * 8 on bytes is x << 3.
  lir_node *b = leaf(intType(1, lir_width_8));
  r = simplify(op(LIR_OP_IMUL, intType(1, lir_width_8), {b, k(8, lir_width_8)}));
  ASSERT_EQ(r->opcode, LIR_OP_SHL);
  EXPECT_EQ(value(in(r, 1)), 3u);
  // x << 3 on 32-bit lanes is x * 8.
  r = simplify(op(LIR_OP_SHL, intType(), {x, k(3)}));
  ASSERT_EQ(r->opcode, LIR_OP_IMUL);
  EXPECT_EQ(value(in(r, 1)), 8u);
  // (x << 4) * 4 is x << 6 (a multiply by 64 on 32-bit lanes); (x << 30) * 8 would shift by 33 and stays.
  r = simplify(op(LIR_OP_IMUL, intType(), {op(LIR_OP_SHL, intType(), {x, k(4)}), k(4)}));
  ASSERT_EQ(r->opcode, LIR_OP_IMUL);
  EXPECT_EQ(in(r, 0), x);
  EXPECT_EQ(value(in(r, 1)), 64u);
  lir_node *n = op(LIR_OP_IMUL, intType(), {op(LIR_OP_SHL, intType(), {x, k(30)}), k(8)});
  EXPECT_EQ(simplify(n), n);
  // A zero extension times 2^16 of a 16-bit value puts it into the high half.
  lir_node *h = leaf(intType(1, lir_width_16));
  r = simplify(op(LIR_OP_IMUL, intType(), {op(LIR_OP_ZERO_EXTEND, intType(), {h}), k(65536)}));
  EXPECT_TRUE(r->opcode == LIR_OP_WIDEN_TO_HIGH && in(r, 0) == h);
}

// (t + c) * k distributes over the add itself, not through a sign extension of it: with 8-bit t = 127, c = 1 and
// k = 2 at 16 bits, sext(t + c) * k is 0xff00 while sext(t) * k + sext(c) * k is 0x0100.
TEST_F(LirIntRules, MultiplyDistributesOverTheAddOnly) {
  lir_type i16 = intType(1, lir_width_16), i8 = intType(1, lir_width_8);
  lir_node *t = leaf(i8);
  lir_node *n = op(LIR_OP_IMUL, i16, {op(LIR_OP_SIGN_EXTEND, i16, {op(LIR_OP_IADD, i8, {t, k(1, lir_width_8)})}),
                                      k(2, lir_width_16)});
  EXPECT_EQ(simplify(n), n);
  lir_node *u = leaf(i16);
  lir_node *r = simplify(op(LIR_OP_IMUL, i16, {op(LIR_OP_IADD, i16, {u, k(1, lir_width_16)}), k(6, lir_width_16)}));
  ASSERT_EQ(r->opcode, LIR_OP_IADD);
  EXPECT_EQ(in(r, 0)->opcode, LIR_OP_IMUL);
  EXPECT_EQ(in(in(r, 0), 0), u);
  EXPECT_EQ(value(in(r, 1)), 6u);
}

TEST_F(LirIntRules, MultiplyByABooleanIsAMask) {
  lir_node *x = leaf(intType(2));
  lir_node *c = leaf(boolType(2, lir_width_16));
  lir_node *r = simplify(op(LIR_OP_IMUL, intType(2), {x, op(LIR_OP_BOOL_TO_INT, intType(2), {c})}));
  ASSERT_EQ(r->opcode, LIR_OP_AND);
  lir_node *mask = in(r, 0);
  ASSERT_EQ(mask->opcode, LIR_OP_COPY);
  EXPECT_EQ(mask->type, intType(2));
  ASSERT_EQ(in(mask, 0)->opcode, LIR_OP_BOOL_WIDEN);
  EXPECT_EQ(in(in(mask, 0), 0), c);
  EXPECT_EQ(in(r, 1), x);
}

TEST_F(LirIntRules, DivideAndZeroOperands) {
  lir_node *x = leaf(intType());
  EXPECT_EQ(simplify(op(LIR_OP_UDIV, intType(), {x, k(1)})), x);
  lir_node *r = simplify(op(LIR_OP_SDIV, intType(), {x, k(0xffffffffu)}));
  EXPECT_TRUE(r->opcode == LIR_OP_ISUB && lir_const_is_zero(in(r, 0)) && in(r, 1) == x);
  lir_node *n = op(LIR_OP_UDIV, intType(), {x, k(0xffffffffu)});
  EXPECT_EQ(simplify(n), n);
  struct Case {
    lir_opcode opcode;
    const char *want; // "x" or "0"
  } cases[] = {{LIR_OP_SADD_SAT, "x"}, {LIR_OP_UMAX, "x"},     {LIR_OP_UADD_SAT, "x"},
               {LIR_OP_SSUB_SAT, "x"}, {LIR_OP_USUB_SAT, "x"}, {LIR_OP_UMIN, "0"}};
  for (const Case &c : cases) {
    lir_node *zero = k(0);
    r = simplify(op(c.opcode, intType(), {x, zero}));
    EXPECT_EQ(r, std::string(c.want) == "x" ? x : zero) << lir_opcode_name(c.opcode);
  }
}

TEST_F(LirIntRules, Shifts) {
  lir_node *x = leaf(intType());
  // A logical shift right by half is the zero extension of the high half; by 32 (0 modulo 32) it is x.
  lir_node *r = simplify(op(LIR_OP_LSHR, intType(), {x, k(16)}));
  ASSERT_EQ(r->opcode, LIR_OP_ZERO_EXTEND);
  EXPECT_EQ(in(r, 0)->opcode, LIR_OP_NARROW_TO_HIGH);
  EXPECT_EQ(in(in(r, 0), 0), x);
  EXPECT_EQ(simplify(op(LIR_OP_LSHR, intType(), {x, k(32)})), x);
  r = simplify(op(LIR_OP_ASHR, intType(), {x, k(16)}));
  EXPECT_EQ(r->opcode, LIR_OP_SIGN_EXTEND);
  // (x >> 4) << 4 clears the low four bits.
  r = simplify(op(LIR_OP_SHL, intType(), {op(LIR_OP_LSHR, intType(), {x, k(4)}), k(4)}));
  ASSERT_EQ(r->opcode, LIR_OP_AND);
  EXPECT_EQ(in(r, 0), x);
  // x shifted by (n & 31) is x shifted by n.
  lir_node *amount = leaf(intType());
  r = simplify(op(LIR_OP_LSHR, intType(), {x, op(LIR_OP_AND, intType(), {amount, k(31)})}));
  EXPECT_TRUE(r->opcode == LIR_OP_LSHR && in(r, 1) == amount);
  lir_node *n = op(LIR_OP_LSHR, intType(), {x, op(LIR_OP_AND, intType(), {amount, k(15)})});
  EXPECT_EQ(simplify(n), n);
  // Two shifts of one kind add their amounts while the sum stays below the width.
  r = simplify(op(LIR_OP_LSHR, intType(), {op(LIR_OP_LSHR, intType(), {x, k(3)}), k(5)}));
  EXPECT_TRUE(r->opcode == LIR_OP_LSHR && in(r, 0) == x && value(in(r, 1)) == 8u);
  n = op(LIR_OP_LSHR, intType(), {op(LIR_OP_LSHR, intType(), {x, k(20)}), k(12)});
  EXPECT_EQ(simplify(n), n);
  // (x * 16) >> 4 is x & 0x0fffffff.
  r = simplify(op(LIR_OP_LSHR, intType(), {op(LIR_OP_IMUL, intType(), {x, k(16)}), k(4)}));
  ASSERT_EQ(r->opcode, LIR_OP_AND);
  EXPECT_EQ(value(in(r, 1)), 0x0fffffffu);
}

} // namespace

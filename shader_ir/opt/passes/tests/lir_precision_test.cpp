// optimize_precision and varying_precision: fetches at the width their consumer wants, coordinates in 32 bits.
#include <gtest/gtest.h>

#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_passes.h"
#include "lir_opt_test_equiv.h"
#include "lir_pass_test_util.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;
using lir_opt_test::runPass;

lir_type ints(uint32_t width, uint32_t n) { return lir_type_make(lir_kind_int, width, n); }
lir_type floats(uint32_t width, uint32_t n) { return lir_type_make(lir_kind_float, width, n); }

using lir_pass_test::ofOpcode;

// The control node's operand 0 is the first returned value. The tests look it up after the pass
// has run, because the pass may have put another node in place of the one the test built.
lir_node *returned(lir_block *b) { return lir_node_get_operand(lir_block_control_node(b), 0); }

// An attribute fetch of four 32-bit lanes, narrowed by its user (through a swizzle when asked); a second user when
// asked too.
struct Fetch {
  IrModule m;
  lir_function *fn;
  lir_block *b;
  lir_node *fetch;
  Fetch(lir_opcode narrowing, lir_type narrowed, bool throughSwizzle, bool secondUser) {
    fn = lir_module_add_function(m.ctx, 1, &narrowed, "main", 1, 1, &kI32);
    b = lir_block_new(m.ctx, fn);
    lir_node *index = lir_build_parameter(m.ctx, b, kI32, 0);
    // The fetch keeps the kind of the narrowed type but has 32-bit lanes, four of them whatever
    // the narrowed type says, so callers pass four-lane types.
    lir_type wide = lir_type_make(lir_type_get_kind(narrowed), lir_width_32, 4);
    fetch = m.node(b, LIR_OP_ATTRIBUTE_LOAD, wide, {index});
    lir_node_pin_at_block_end(fetch, b);
    lir_node *v = fetch;
    if (throughSwizzle) {
      // One byte per lane: the first word names lanes 0 to 3, and the 0xff bytes read as -1, which
      // leaves the other twelve lanes unused.
      uint32_t words[4] = {0x00010203u, 0xffffffffu, 0xffffffffu, 0xffffffffu};
      v = lir_build_swizzle(m.ctx, b, wide, words, fetch);
    }
    lir_node *r = m.node(b, narrowing, narrowed, {v});
    if (narrowing == LIR_OP_FLOAT_NARROW)
      r->payload[0] = 3;
    // The extra user takes v, not the fetch. With a swizzle in between, the swizzle has two users
    // while the fetch still has one, and that alone must stop the narrowing.
    if (secondUser)
      lir_node_pin_at_block_end(m.node(b, 33, 0, {v}), b);
    lir_block_set_return(m.ctx, b, 1, &r);
  }
};

TEST(OptimizePrecision, FetchesAtTheWidthTheirUserNarrowsTo) {
  {
    // The user wants 8 bits but the fetch goes only to 16, so a truncate has to remain for the
    // last step from 16 to 8.
    Fetch f(LIR_OP_TRUNCATE, ints(lir_width_8, 4), false, false);
    ASSERT_EQ(runPass("optimize_precision")(f.m.ctx, f.fn), 1);
    EXPECT_EQ(verifyFunction(f.fn), "");
    lir_node *r = returned(f.b);
    ASSERT_EQ(r->opcode, LIR_OP_TRUNCATE);
    lir_node *fetch = lir_node_get_operand(r, 0);
    EXPECT_EQ(fetch->opcode, LIR_OP_ATTRIBUTE_LOAD);
    EXPECT_EQ(fetch->type, ints(lir_width_16, 4));
    EXPECT_TRUE(fetch->flags & LIR_NODE_ORDERED);
    // Exactly one fetch is left: the 32-bit one was replaced, not kept beside the narrow one.
    EXPECT_EQ(ofOpcode(f.b, LIR_OP_ATTRIBUTE_LOAD).size(), 1u);
  }
  {
    // A fetch can deliver 16-bit floats itself, so the narrowing node disappears. The swizzle is
    // then returned directly, retyped to 16 bits.
    Fetch f(LIR_OP_FLOAT_NARROW, floats(lir_width_16, 4), true, false);
    ASSERT_EQ(runPass("optimize_precision")(f.m.ctx, f.fn), 1);
    lir_node *r = returned(f.b);
    ASSERT_EQ(r->opcode, LIR_OP_SWIZZLE);
    EXPECT_EQ(r->type, floats(lir_width_16, 4));
    EXPECT_EQ(lir_node_get_operand(r, 0)->opcode, LIR_OP_ATTRIBUTE_LOAD);
    EXPECT_EQ(lir_node_get_operand(r, 0)->type, floats(lir_width_16, 4));
  }
  // Kept: a fetch with two users, and one whose swizzle has two users.
  for (bool swizzle : {false, true}) {
    // A single user would allow 16 bits here, so only the second user holds the fetch back. The
    // pass still answers 1, which means it succeeded, not that it changed something.
    Fetch f(LIR_OP_TRUNCATE, ints(lir_width_16, 4), swizzle, true);
    ASSERT_EQ(runPass("optimize_precision")(f.m.ctx, f.fn), 1);
    std::vector<lir_node *> fetches = ofOpcode(f.b, LIR_OP_ATTRIBUTE_LOAD);
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0], f.fetch);
    EXPECT_EQ(f.fetch->type, ints(lir_width_32, 4));
  }
}

// A texture coordinate that is a 16-bit input read scaled by a 16-bit multiply.
TEST(VaryingPrecision, CoordinateFromANarrowReadIsComputedIn32Bits) {
  // The 32-bit round is the control: the same graph without a widening node, in which the
  // coordinate must stay the very same node.
  for (bool already32 : {false, true}) {
    IrModule m;
    const lir_type v2h = floats(already32 ? lir_width_32 : lir_width_16, 2), v2f = floats(lir_width_32, 2);
    lir_type results[2] = {kV4F32, v2h};
    lir_function *fn = lir_module_add_function(m.ctx, 2, results, "main", 1, 1, &kI32);
    lir_block *b = lir_block_new(m.ctx, fn);
    lir_node *p = lir_build_parameter(m.ctx, b, kI32, 0);
    lir_node *read = m.node(b, LIR_OP_VARYING_LOAD, v2h, {p, p});
    lir_node *scale = lir_build_const_float(m.ctx, b, 2, lir_type_width_class(v2h), 2.0);
    lir_node *scaled = m.node(b, LIR_OP_FMUL, v2h, {read, scale});
    lir_node *coordinate = already32 ? scaled : m.node(b, LIR_OP_FLOAT_WIDEN, v2f, {scaled});
    uint32_t words[8] = {};
    lir_node *values[5] = {p, p, coordinate, p, p};
    lir_node *tex = lir_build_access213(m.ctx, b, kV4F32, words, values);
    // Returning the read as well gives it a second user beside the multiply, one whose result type
    // is still 16-bit.
    lir_node *r[2] = {tex, read};
    lir_block_set_return(m.ctx, b, 2, r);
    ASSERT_EQ(runPass("varying_precision")(m.ctx, fn), 1);
    EXPECT_EQ(verifyFunction(fn), "");
    // Operand 2 is the coordinate, as in values[2]. The texture node is expected to survive the
    // pass with only this operand rewired.
    lir_node *c = lir_node_get_operand(tex, 2);
    if (already32) {
      EXPECT_EQ(c, scaled);
      continue;
    }
    // The widening has moved from the multiply's result to its inputs: the access now takes a
    // 32-bit multiply directly.
    ASSERT_EQ(c->opcode, LIR_OP_FMUL);
    EXPECT_EQ(c->type, v2f);
    lir_node *wideRead = lir_node_get_operand(c, 0);
    ASSERT_EQ(wideRead->opcode, LIR_OP_VARYING_LOAD);
    EXPECT_EQ(wideRead->type, v2f);
    lir_node *wideScale = lir_node_get_operand(c, 1);
    // The constant 2.0 was built with 16-bit lanes, so it needs a 32-bit form too, or the multiply
    // would mix widths.
    EXPECT_EQ(wideScale->type, v2f);
    // The read's other user keeps a 16-bit value: the 32-bit copy narrowed back.
    lir_node *other = lir_node_get_operand(lir_block_control_node(b), 1);
    ASSERT_EQ(other->opcode, LIR_OP_FLOAT_NARROW);
    EXPECT_EQ(other->type, v2h);
    EXPECT_EQ(lir_node_get_operand(other, 0), wideRead);
  }
}

} // namespace

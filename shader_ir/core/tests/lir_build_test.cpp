// Builders and the ordered builder interface, with a test double in place of the node simplifier.
#include "lir_build.h"

#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "lir_opcode.h"
#include "lir_seams.h"
#include "lir_symbol.h"
#include "lir_test_fixture.h"

namespace {

// What the simplifier double saw at the moment of the call. The in_builder value has to be copied
// then, since the builder puts the old one back before it returns.
struct SimplifierCall {
  lir_node *node;
  uint32_t in_builder;
};
// The doubles are free functions with fixed signatures, so tests steer them through these
// file-level variables. SetUp resets the simplifier's three; the creator's two are left to the
// test that uses them.
std::vector<SimplifierCall> calls;
lir_node *replacement = nullptr; // what the double answers; null answers the node itself
bool failSimplifier = false;
std::vector<uint32_t> created; // indexes the creator double was asked for
uint32_t refuseIndex = 0;       // the creator double answers null for this index

} // namespace

// The creator double: a class-9 symbol named from the table, or null for the refused index.
lir_symbol *lir_builtin_uniform_create(lir_context *context, uint32_t index) {
  // Recorded before the refusal check, so refused requests count too and a repeated attempt can be
  // seen.
  created.push_back(index);
  if (index == refuseIndex)
    return nullptr;
  lir_symbol *symbol = lir_module_add_symbol(context, lir_builtin_names[index], 9, 16, 16);
  if (symbol)
    symbol->builtin_index = index;
  return symbol;
}

// The simplifier double: records what it is handed and answers as told.
lir_node *lir_simplify_node(lir_context *context, lir_node *node) {
  calls.push_back({node, context->module->in_builder});
  if (failSimplifier)
    return nullptr;
  return replacement ? replacement : node;
}

namespace {

using namespace lir_test;

// The variables of the doubles outlive a test. Without the reset, a replacement left by one test
// would be handed to the next, though it points to a node of an earlier module.
class LirBuild : public IrTest {
protected:
  void SetUp() override {
    calls.clear();
    replacement = nullptr;
    failSimplifier = false;
    IrTest::SetUp();
  }
};

// The simplifier is reached only when its option is set, the legal-swizzles option is clear and
// the suspension count is zero. The table turns each condition over separately and shows that the
// undef option has no influence.
TEST_F(LirBuild, SimplifyOnBuildOnlyWhenAskedAndNotHeldBack) {
  lir_node *a = lir_build_const_int(ctx, block, 1, 0, 1, lir_width_32);
  lir_node *b = lir_build_const_int(ctx, block, 2, 0, 1, lir_width_32);
  lir_node *folded = lir_build_const_int(ctx, block, 3, 0, 1, lir_width_32);
  struct Case {
    uint32_t options, suspended;
    bool reaches;
  } cases[] = {
      {0, 0, false},
      {LIR_OPT_SIMPLIFY_ON_BUILD, 0, true},
      {LIR_OPT_SIMPLIFY_ON_BUILD | LIR_OPT_SWIZZLES_LEGAL, 0, false},
      {LIR_OPT_SIMPLIFY_ON_BUILD, 1, false},
      {LIR_OPT_SIMPLIFY_ON_BUILD | LIR_OPT_UNDEF_AS_ZERO, 0, true},
      {LIR_OPT_SWIZZLES_LEGAL, 0, false},
  };
  for (const Case &c : cases) {
    calls.clear();
    ctx->option_mask = c.options;
    ctx->simplify_suspended = c.suspended;
    // A value the builder would not write itself: it must set 1 while the simplifier runs and then
    // restore 7, not just clear the field. This holds for the cases that skip the simplifier as
    // well.
    ctx->module->in_builder = 7;
    // A node other than the sum, so that the returned pointer tells whether the builder passed on
    // the simplifier's answer or its own node.
    replacement = folded;
    lir_node *sum = lir_build_binary(ctx, block, kOpAdd, kI32, a, b);
    EXPECT_EQ(calls.size(), c.reaches ? 1u : 0u) << c.options << " " << c.suspended;
    if (c.reaches) {
      EXPECT_EQ(sum, folded);
      EXPECT_EQ(calls[0].in_builder, 1u);
      EXPECT_EQ(calls[0].node->opcode, kOpAdd);
    } else {
      EXPECT_EQ(sum->opcode, kOpAdd);
    }
    EXPECT_EQ(ctx->module->in_builder, 7u);
  }
  ctx->simplify_suspended = 0;
  ctx->module->in_builder = 0;
  // A failing simplifier fails the builder.
  ctx->option_mask = LIR_OPT_SIMPLIFY_ON_BUILD;
  failSimplifier = true;
  EXPECT_EQ(lir_build_unary(ctx, block, kOpAdd, kI32, a), nullptr);
  failSimplifier = false;
  ctx->option_mask = 0;
}

// Setting both options gives 0xc and clearing the undef one leaves 0x8, so each call must touch
// only the bits of its mask. The first check also needs the mask to start at 0.
TEST_F(LirBuild, OptionSettersSetAndClearSingleBits) {
  lir_context_set_option(ctx, LIR_OPT_SIMPLIFY_ON_BUILD, 1);
  lir_context_set_option(ctx, LIR_OPT_UNDEF_AS_ZERO, 1);
  EXPECT_EQ(ctx->option_mask, 0xcu);
  lir_context_set_option(ctx, LIR_OPT_SWIZZLES_LEGAL, 0); // not set: unchanged
  EXPECT_EQ(ctx->option_mask, 0xcu);
  lir_context_set_option(ctx, LIR_OPT_UNDEF_AS_ZERO, 0);
  EXPECT_EQ(ctx->option_mask, 0x8u);
  EXPECT_EQ(lir_context_has_option(ctx, LIR_OPT_SIMPLIFY_ON_BUILD), 1);
  EXPECT_EQ(lir_context_has_option(ctx, LIR_OPT_UNDEF_AS_ZERO), 0);
  // Switching off a mask of several bits clears them all instead of toggling the clear ones on.
  lir_context_set_option(ctx, LIR_OPT_SIMPLIFY_ON_BUILD | LIR_OPT_UNDEF_AS_ZERO, 0);
  // The mask held 0x8 and the call names 0xc: clearing gives 0, while an exclusive or would have
  // left 0x4.
  EXPECT_EQ(ctx->option_mask, 0u);
}

TEST_F(LirBuild, UndefsAsZeroConstants) {
  lir_context_set_option(ctx, LIR_OPT_UNDEF_AS_ZERO, 1);
  lir_node *zero = lir_build_node(ctx, block, LIR_OP_UNDEF, kI32);
  EXPECT_EQ(zero->opcode, LIR_OP_CONSTANT);
  EXPECT_TRUE(lir_const_is_zero(zero));
  // Type word 0 gives no type for a zero constant, so such an undef stays an undef even with the
  // option on.
  EXPECT_EQ(lir_build_node(ctx, block, LIR_OP_UNDEF, 0)->opcode, LIR_OP_UNDEF);
  lir_context_set_option(ctx, LIR_OPT_UNDEF_AS_ZERO, 0);
  EXPECT_EQ(lir_build_node(ctx, block, LIR_OP_UNDEF, kI32)->opcode, LIR_OP_UNDEF);
}

TEST_F(LirBuild, SplatsCombinesAndIvec3) {
  lir_node *vec = node(block, kOpAdd, kV4F32);
  // A value that already has the wanted four lanes comes back as it is, without a new node.
  EXPECT_EQ(lir_build_splat(ctx, vec, 4), vec);
  lir_node *scalar = node(block, kOpAdd, kF32);
  lir_node *splat = lir_build_splat(ctx, scalar, 4);
  ASSERT_EQ(splat->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(splat->type, kV4F32);
  // A swizzle keeps its lanes as signed bytes in the payload, with -1 for a lane not in use.
  // Reading one lane past the width checks that the list really ends there.
  const int8_t *lanes = reinterpret_cast<const int8_t *>(splat->payload);
  EXPECT_EQ(std::vector<int>(lanes, lanes + 5), (std::vector<int>{0, 0, 0, 0, -1}));
  // Lane 3 of the four-lane source is repeated for both lanes of the two-lane result, hence 3, 3,
  // -1.
  lir_node *broadcast = lir_build_broadcast_component(ctx, vec, lir_type_make(lir_kind_float, 2, 2), 3);
  lanes = reinterpret_cast<const int8_t *>(broadcast->payload);
  EXPECT_EQ(std::vector<int>(lanes, lanes + 3), (std::vector<int>{3, 3, -1}));

  uint32_t selector[4] = {0x01ffff02u, 0x03030303u, 0x03030303u, 0x03030303u};
  lir_node *values[] = {vec, vec, scalar};
  lir_node *combine = lir_build_vector_combine(ctx, block, lir_type_make(lir_kind_float, 2, 3), selector, 3, values);
  lanes = reinterpret_cast<const int8_t *>(combine->payload);
  // All 16 lanes start as -1, so the comparison also covers the 13 lanes past the three of the
  // result type.
  std::vector<int> want(16, -1);
  want[0] = 2;
  want[1] = 2;
  want[2] = 0;
  EXPECT_EQ(std::vector<int>(lanes, lanes + 16), want);
  // The same vector is passed twice and takes a slot each time, so operands are not merged.
  EXPECT_EQ(lir_node_num_operands(combine), 3u);

  // The operation itself yields three lanes. Asking for a scalar therefore returns a swizzle on
  // top of a three-lane node, whereas asking for the three-lane type returns the operation
  // directly.
  lir_node *single = lir_build_ivec3_op(ctx, block, LIR_OP_WORKGROUP_ID, kI32);
  ASSERT_EQ(single->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(single->type, kI32);
  EXPECT_EQ(lir_node_get_operand(single, 0)->type, 0x00030202u);
  EXPECT_EQ(lir_build_ivec3_op(ctx, block, LIR_OP_WORKGROUP_ID, 0x00030202u)->opcode, LIR_OP_WORKGROUP_ID);
}

// The sum is built between two barriers to show that the chain runs from barrier to barrier past
// it: b1 to b2 to b3, whichever of the two barrier entries made them.
TEST_F(LirBuild, TheInterfaceChainsSideEffectsInProgramOrder) {
  lir_node *b1 = lir_api_build_barrier_216(ctx, block, 4, 0);
  lir_node *a = lir_build_const_int(ctx, block, 1, 0, 1, lir_width_32);
  lir_node *sum = lir_api_build_binary(ctx, block, kOpAdd, kI32, a, a);
  lir_node *b2 = lir_api_build_barrier_216(ctx, block, 4, 2);
  lir_node *b3 = lir_api_build_barrier_217(ctx, block, 1, 1);
  ASSERT_TRUE(b1 && sum && b2 && b3);
  // The stored word is the last argument plus one: 0 becomes 1, 2 becomes 3 and 1 becomes 2.
  EXPECT_EQ(b1->payload[1], 1u);
  EXPECT_EQ(b2->payload[1], 3u);
  EXPECT_EQ(b3->payload[1], 2u);
  EXPECT_EQ(b3->opcode, LIR_OP_FENCE);
  // Follows the first outgoing ordering edge, or answers null at the end of the chain. The cast
  // needs the address in the edge's end to be that of the node itself.
  auto orderSucc = [](lir_node *n) {
    lir_edge *e = n->graph.lists[LIR_EDGE_ORDER][1];
    return e ? reinterpret_cast<lir_node *>(e->ends[1]) : nullptr;
  };
  EXPECT_EQ(orderSucc(b1), b2);
  EXPECT_EQ(orderSucc(b2), b3);
  EXPECT_TRUE(b1->flags & LIR_NODE_ORDERED);
  EXPECT_FALSE(sum->flags & LIR_NODE_ORDERED);
  // Both directions must be empty: an incoming or outgoing ordering edge would pin a plain value
  // between the barriers.
  EXPECT_EQ(sum->graph.lists[LIR_EDGE_ORDER][0], nullptr);
  EXPECT_EQ(sum->graph.lists[LIR_EDGE_ORDER][1], nullptr);

  // The one-operand-and-word entry forces its word to 1 for an operand in address space 9 unless the mode is 1.
  lir_node *p9 = node(block, kOpAdd, lir_type_make_pointer(lir_width_32, 9));
  EXPECT_EQ(lir_api_build_unary_imm(ctx, block, LIR_OP_FLOAT_WIDEN, kI32, 5, p9)->payload[0], 1u);
  // The mode is read when a node is built, so the same call gives word 1 before this line and 5
  // after it.
  lir_context_set_mode(ctx, 1);
  EXPECT_EQ(lir_api_build_unary_imm(ctx, block, LIR_OP_FLOAT_WIDEN, kI32, 5, p9)->payload[0], 5u);
}

TEST_F(LirBuild, PayloadBuilders) {
  // Eight different words, so each payload slot shows which word reached it and a 0 shows one that
  // the builder left out.
  uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  lir_node *addr = node(block, kOpAdd, lir_type_make_pointer(lir_width_32, 1));
  // Holds six entries despite its name, because the last builder in the table reads six operands.
  // The first reads only one from the same array.
  lir_node *five[] = {addr, addr, addr, addr, addr, addr};
  struct Case {
    lir_node *node;
    std::vector<uint32_t> payload;
  } cases[] = {
      {lir_build_access210(ctx, block, kI32, words, five), {1, 2, 3, 4, 5, 6, 0, 0}},
      // The texture operations keep word 4, their texture kind.
      {lir_build_access211(ctx, block, kI32, words, five), {1, 2, 3, 0, 5, 6, 7, 0}},
      {lir_build_access212(ctx, block, kI32, words, five), {1, 2, 3, 0, 5, 6, 7, 0}},
      {lir_build_access213(ctx, block, kI32, words, five), {1, 2, 3, 4, 5, 6, 0, 0}},
      {lir_build_access214(ctx, block, kI32, words, five), {1, 2, 3, 4, 5, 6, 7, 8}},
      {lir_build_access215(ctx, block, kI32, words, five), {1, 2, 3, 4, 5, 6, 0, 0}},
      {lir_build_access296(ctx, block, kI32, words, five), {1, 2, 3, 0, 0, 6, 0, 0}},
  };
  for (const Case &c : cases) {
    // The nodes are built while the table is initialised, so a failed build shows up only here,
    // before its payload is read.
    ASSERT_NE(c.node, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(c.node->payload, c.node->payload + 8), c.payload) << c.node->opcode;
  }
  EXPECT_EQ(lir_node_num_operands(cases[0].node), 1u);
  EXPECT_EQ(lir_node_num_operands(cases[6].node), 6u);

  lir_node *alloca = lir_build_alloca(ctx, block, 0x05010203u, 7, 8, 9);
  // Building a local also enters it in the function's set of locals.
  EXPECT_TRUE(cmpbe_ptrset_contains(fn->locals, alloca));
  EXPECT_EQ(alloca->payload[2], 9u);
  lir_node *phi = lir_build_phi_typed(ctx, block, kI32);
  // The block already holds many nodes, yet the phi must become its first one, since phis stand
  // before everything else. It is also entered in the block's phi list.
  EXPECT_EQ(block->first, phi);
  EXPECT_EQ(block->phi_list->item, phi);
  EXPECT_EQ(lir_build_phi(block)->type, 0u);
  // A symbol on the stack that belongs to no module is enough, because the node keeps the bare
  // pointer, as the comparison of addresses shows.
  lir_symbol symbol = {};
  EXPECT_EQ(lir_build_symbol_address(ctx, block, kI32, &symbol)->payload_ptr, &symbol);
  EXPECT_EQ(lir_build_symbol_ref69(ctx, block, kI32, &symbol)->opcode, LIR_OP_UNIFORM_BUFFER_OFFSET);
  // A null operand adds no slot, so the node ends up with none; the next builder takes its count,
  // 2, from the argument.
  EXPECT_EQ(lir_node_num_operands(lir_build_op314(ctx, block, 3, nullptr)), 0u);
  EXPECT_EQ(lir_node_num_operands(lir_build_op315(ctx, block, 2, five)), 2u);
}

TEST_F(LirBuild, ClonesAndCopies) {
  // A second block, so that a clone placed beside its original can be told from one placed in the
  // entry.
  lir_block *later = lir_block_new(ctx, fn);
  lir_node *x = node(later, kOpAdd, kI32);
  lir_node *y = node(later, kOpAdd, kI32, {x, x});
  y->flags |= 0x10;
  y->payload[5] = 3;
  // Scratch is working data of one node: the clone must start with 0, while flags, payload and
  // operands carry over.
  y->scratch = 9;
  lir_node *copy = lir_node_clone(ctx, y);
  EXPECT_EQ(copy->block, later);
  EXPECT_EQ(copy->flags, 0x10u);
  EXPECT_EQ(copy->payload[5], 3u);
  EXPECT_EQ(copy->scratch, 0u);
  EXPECT_EQ(lir_node_get_operand(copy, 1), x);
  lir_node *local = lir_build_alloca(ctx, later, 0x05010203u, 0, 0, 4);
  lir_node *localCopy = lir_node_clone(ctx, local);
  // The clone of a local goes to the entry block, although the original was requested in the later
  // one, and it joins the set of locals like a newly built one.
  EXPECT_EQ(localCopy->block, fn->cfg->entry);
  EXPECT_TRUE(cmpbe_ptrset_contains(fn->locals, localCopy));

  lir_node *z = node(later, kOpAdd, kI32);
  // Rewrites the node in place: both uses of x are dropped and z becomes the only operand, so the
  // node keeps its address while its opcode changes.
  ASSERT_EQ(lir_node_make_copy(y, z), 1);
  EXPECT_EQ(y->opcode, LIR_OP_COPY);
  EXPECT_EQ(lir_node_num_operands(y), 1u);
  EXPECT_EQ(lir_node_get_operand(y, 0), z);
}

TEST_F(LirBuild, ClampAndMaxZero) {
  lir_node *v = node(block, kOpAdd, kV4F32);
  lir_node *clamp = lir_build_clamp_const(ctx, v, 0.0, 1.0);
  ASSERT_NE(clamp, nullptr);
  EXPECT_EQ(clamp->opcode, LIR_OP_FCLAMP);
  // Slot 2 holds the upper bound. The value has four lanes, so the constant is compared across all
  // of them.
  EXPECT_TRUE(lir_const_all_equal_f(lir_node_get_operand(clamp, 2), 1.0));
  lir_node *max = lir_build_max_zero(ctx, v);
  EXPECT_EQ(max->opcode, LIR_OP_FMAX);
  EXPECT_TRUE(lir_const_is_zero(lir_node_get_operand(max, 1)));
}

TEST_F(LirBuild, TheBuiltinUniformCacheMakesEachSymbolOnce) {
  // The fixture does not clear this list, so requests made by an earlier test in the same process
  // would otherwise be counted.
  created.clear();
  refuseIndex = 5;
  lir_symbol *blend = lir_module_get_builtin_uniform(ctx, 27);
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->builtin_index, 27u);
  EXPECT_STREQ(blend->name, "gl_vesk_BlendColor");
  EXPECT_EQ(lir_module_get_builtin_uniform(ctx, 27), blend);
  // Two requests but one creation: the second was answered from the cache.
  EXPECT_EQ(created, (std::vector<uint32_t>{27}));
  // A failed creation caches nothing: the next request asks again.
  EXPECT_EQ(lir_module_get_builtin_uniform(ctx, 5), nullptr);
  // No valid number is 0, so this refuses nothing and the repeated request for 5 can succeed.
  refuseIndex = 0;
  lir_symbol *counters = lir_module_get_builtin_uniform(ctx, 5);
  ASSERT_NE(counters, nullptr);
  EXPECT_EQ(created, (std::vector<uint32_t>{27, 5, 5}));
  // The cache has no slot for number 0, so number 5 sits at position 4.
  EXPECT_EQ(ctx->module->builtin_uniforms[4], counters);
  // Indexes outside 1..27 are not asked for.
  EXPECT_EQ(lir_module_get_builtin_uniform(ctx, 0), nullptr);
  EXPECT_EQ(lir_module_get_builtin_uniform(ctx, 28), nullptr);
  // Still three, so the range check comes before the creator is called.
  EXPECT_EQ(created.size(), 3u);
}

} // namespace

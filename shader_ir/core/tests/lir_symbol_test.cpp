/*
 * Exercises the symbol lists an LIR module keeps per storage class, and what feeds them: plain
 * adds, uniforms, symbols with initial words, and function locals turned into module symbols.
 * Lists keep the order of insertion, so several tests check which of two symbols is found first or
 * which one is the tail. The table of built-in names is checked on its own. Each test gets its own
 * fixture object, and the module is verified again after the body, so a test has to leave it well
 * formed.
 */
#include "lir_symbol.h"

#include <string.h>

#include <gtest/gtest.h>

#include "lir_build.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

class LirSymbol : public ::testing::Test, public IrModule {
protected:
  // A fatal failure here keeps gtest from running the test body, which is why the bodies use ctx
  // unchecked.
  void SetUp() override { ASSERT_NE(ctx, nullptr); }
  void TearDown() override { EXPECT_EQ(verifyModule(ctx->module), ""); }
};

TEST_F(LirSymbol, AddingAndFinding) {
  // In class 9 a repeated name makes a second symbol, and lookup answers the older one. An
  // alignment of 0 is stored as 1, while 8 is kept.
  lir_symbol *a = lir_module_add_symbol(ctx, "u", 9, 16, 0);
  lir_symbol *b = lir_module_add_symbol(ctx, "u", 9, 32, 8);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(lir_module_find_symbol(ctx, "u", 9), a);
  EXPECT_EQ(a->alignment, 1u);
  EXPECT_EQ(b->alignment, 8u);
  // A symbol without a location reads as all ones in 64 bits, while its metadata holds 0xffff.
  EXPECT_EQ(lir_symbol_location64(a), ~0ull);
  EXPECT_EQ(lir_metadata_get_int(a->metadata, "gles.location"), 0xffffu);
  EXPECT_EQ(lir_module_find_symbol(ctx, "u", 8), nullptr);
  EXPECT_EQ(lir_module_find_symbol(ctx, "u", 11), nullptr);
  // Exact names: no prefix matches either way.
  EXPECT_EQ(lir_module_find_symbol(ctx, "uu", 9), nullptr);
  lir_symbol *uu = lir_module_add_symbol(ctx, "uu", 9, 4, 4);
  EXPECT_EQ(lir_module_find_symbol(ctx, "uu", 9), uu);

  lir_symbol *box = lir_module_add_symbol(ctx, "gl_BoundingBox", 7, 32, 16);
  // Unlike "u" in class 9, adding this name again in class 7 answers the existing symbol; class 6
  // gets one of its own.
  EXPECT_EQ(lir_module_add_symbol(ctx, "gl_BoundingBox", 7, 32, 16), box);
  EXPECT_NE(lir_module_add_symbol(ctx, "gl_BoundingBox", 6, 32, 16), box);
  // Class 10 is on no list; its lookups search class 7.
  lir_symbol *ten = lir_module_add_symbol(ctx, "t", 10, 4, 4);
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(lir_module_find_symbol(ctx, "t", 10), nullptr);
  EXPECT_EQ(lir_module_find_symbol(ctx, "gl_BoundingBox", 10), box);

  lir_module_remove_symbol(ctx, a);
  EXPECT_EQ(lir_module_find_symbol(ctx, "u", 9), b);
  lir_module_remove_symbol(ctx, uu);
  lir_symbol *after = lir_module_add_symbol(ctx, "v", 9, 4, 4);
  EXPECT_EQ(b->class_next, after); // the tail moved back when the last symbol left
}

TEST_F(LirSymbol, UniformsAndValues) {
  lir_symbol *u = lir_module_add_uniform(ctx, "block", 64, 16, 3);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->storage_class, 9u);
  EXPECT_EQ(lir_metadata_get_int(u->metadata, "d3d.uniform_buffer_id"), 3u);
  const uint32_t words[] = {5, 6};
  // Two words are passed, yet values[2] can be read and is 0.
  lir_symbol *v = lir_module_add_symbol_with_values(ctx, "k", 2, 8, 4, 2, words);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->values[0], 5u);
  EXPECT_EQ(v->values[1], 6u);
  EXPECT_EQ(v->values[2], 0u);
}

TEST_F(LirSymbol, BuiltinNames) {
  struct Case {
    uint32_t index;
    const char *name;
  } cases[] = {{0, "??"},  {1, "gl_vesk_SSBO"}, {8, "gl_vesk_non_rmu_buffer"}, {27, "gl_vesk_BlendColor"},
               {28, ""},   {29, ""},             {30, "gl_VertexIndex"},         {36, "??"},
               {42, "gl_FragCoord"}, {63, "gl_BoundingBox"}, {73, "gl_vesk_frag_pilot_InstanceID"},
               {80, "gl_DrawID"}};
  // The position is the identifier, so an entry inserted or dropped in the table shifts later
  // names and shows up here.
  for (const Case &c : cases)
    EXPECT_STREQ(lir_builtin_names[c.index], c.name) << c.index;
}

TEST_F(LirSymbol, LocalVariablesBecomeModuleSymbols) {
  lir_function *main = function("main");
  lir_block *b = lir_block_new(ctx, main);
  lir_node *local = nullptr;
  while (!local || local->graph.id < 17) // the node of id 17
    local = lir_build_alloca(ctx, b, 0x05010203u, 40, 1, 8);
  // The symbol's name is built from this id, so the lookup below needs exactly 17.
  ASSERT_EQ(local->graph.id, 17u);
  lir_node *user = node(b, kOpLoad, kI32, {local});
  ASSERT_EQ(lir_function_locals_to_globals(ctx, main), 1);
  lir_symbol *symbol = lir_module_find_symbol(ctx, "main_alloca_17", 5);
  ASSERT_NE(symbol, nullptr);
  // The alloca's size arrives as two 32-bit halves, low 40 and high 1, giving 4294967336 bytes; a
  // 32-bit size would leave only 40.
  EXPECT_EQ(symbol->size, (uint64_t(1) << 32) + 40);
  EXPECT_EQ(symbol->alignment, 8u);
  // The user's operand now leads to a symbol address of the same pointer type, so the load itself
  // needs no change.
  lir_node *address = lir_node_get_operand(user, 0);
  EXPECT_EQ(address->opcode, LIR_OP_SYMBOL_ADDRESS);
  EXPECT_EQ(address->payload_ptr, symbol);
  EXPECT_EQ(address->type, 0x05010203u);
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, main->locals);
  EXPECT_EQ(cmpbe_ptrset_iter_next(&it), nullptr);
  EXPECT_EQ(lir_node_num_uses(local), 0u);

  // Long function names are cut at 127 characters.
  std::string longName(200, 'f');
  lir_function *big = function(longName.c_str());
  lir_block *bb = lir_block_new(ctx, big);
  lir_node *l2 = lir_build_alloca(ctx, bb, 0x05010203u, 4, 0, 4);
  ASSERT_EQ(lir_alloca_to_global(ctx, l2), 1);
  // The tail is the symbol just appended, which reaches it without spelling out the cut name.
  lir_symbol *last = ctx->module->symbol_tails[5];
  EXPECT_EQ(strlen(last->name), 127u);
}

} // namespace

/*
 * Places the symbols of small hand-made modules and compares locations, area sizes and marks with
 * literal numbers. The fixture is also an IrModule, so a test starts with its own context, one
 * function and one block. Tests create symbols, give them a use in code or a mark, run placement
 * and read the locations back. Some pass a pointer set straight to the layout or slot routine;
 * others collect the symbols into a state and then assign locations from it, in that order.
 */
#include "lir_addr.h"

#include <gtest/gtest.h>

#include "lir_build.h"
#include "lir_metadata.h"
#include "lir_symbol.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

class LirAddr : public ::testing::Test, public IrModule {
protected:
  // The description holds a pointer to these options, so a test may still change a field after
  // SetUp and placement sees it.
  lir_compile_options options{};
  lir_shader_desc desc{};
  lir_function *fn = nullptr;
  lir_block *block = nullptr;
  // Shape 2 with a block attached is what turns a class-9 uniform into a buffer-backed one in the
  // buffer test.
  lir_symbol_type bufferType{};
  lir_symbol_block bufferBlock{};

  void SetUp() override {
    desc.stage = LIR_STAGE_FRAGMENT;
    desc.options = &options;
    ctx->shader_desc = &desc;
    // The stage is copied by value: changing desc.stage later would not reach the context.
    ctx->stage = desc.stage;
    fn = function();
    block = lir_block_new(ctx, fn);
    ASSERT_NE(block, nullptr);
    bufferType.shape = 2;
    bufferType.block = &bufferBlock;
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns one.
  lir_symbol *symbol(const char *name, uint32_t cls, uint64_t size, uint32_t alignment) {
    lir_symbol *s = lir_module_add_symbol(ctx, name, cls, size, alignment);
    EXPECT_NE(s, nullptr);
    return s;
  }
  // A use of the symbol in code.
  void reference(lir_symbol *s) { ASSERT_NE(lir_build_symbol_address(ctx, block, kI32, s), nullptr); }
  uint64_t location(const lir_symbol *s) { return lir_symbol_location64(s); }
  // The flag feeds two arguments of the assignment. An ASSERT that fails here leaves only this
  // helper, so the calling test runs on and its location checks may fail as well.
  void allocate(bool plain = true) {
    lir_addr_state state;
    ASSERT_EQ(lir_addr_collect_symbols(&state, ctx), 1);
    ASSERT_EQ(lir_addr_assign_locations(&state, plain, 0, plain), 1);
  }
};

// The set is filled in an order unlike the expected one, so insertion order cannot produce the
// result. Size decides first, descending: wide has the strictest alignment but only 2 bytes, so it
// follows the 4-byte symbols. Equal sizes go by name, which puts a before b.
TEST_F(LirAddr, LayoutOrdersBySizeThenNameWithAlignmentGaps) {
  cmpbe_ptrset set;
  cmpbe_ptrset_init(&set, ctx->pool);
  lir_symbol *b = symbol("b", 2, 4, 4), *a = symbol("a", 2, 4, 4), *big = symbol("big", 2, 8, 4);
  lir_symbol *wide = symbol("wide", 2, 2, 16), *kept = symbol("kept", 2, 1, 1), *unused = symbol("unused", 2, 1, 1);
  ASSERT_TRUE(lir_metadata_set_ptr(kept->metadata, "keep_symbol", reinterpret_cast<void *>(1)));
  for (lir_symbol *s : {b, a, big, wide, kept, unused}) {
    // Bit 0 of the flags marks a symbol as used. The kept symbol goes without it to show that its
    // metadata alone earns it a place.
    if (s != kept && s != unused)
      s->flags |= 1;
    ASSERT_TRUE(cmpbe_ptrset_insert(&set, s));
  }
  uint64_t end = 0;
  ASSERT_EQ(lir_addr_layout_class(0, &set, &end), 1);
  // big 8 @0, a 4 @8, b 4 @12, wide 2 aligned to 16 @16, kept 1 @18; unused stays unplaced.
  EXPECT_EQ(location(big), 0u);
  EXPECT_EQ(location(a), 8u);
  EXPECT_EQ(location(b), 12u);
  EXPECT_EQ(location(wide), 16u);
  EXPECT_EQ(location(kept), 18u);
  EXPECT_EQ(location(unused), LIR_ADDR_UNPLACED);
  // The end is one past the last byte, 18 + 1, and is not rounded up to the largest alignment, 16.
  EXPECT_EQ(end, 19u);
  // After 4 bytes a symbol of alignment 16 lands at 16.
  cmpbe_ptrset two;
  cmpbe_ptrset_init(&two, ctx->pool);
  lir_symbol *first = symbol("first", 2, 4, 4), *second = symbol("second", 2, 4, 16);
  first->flags = second->flags = 1;
  ASSERT_TRUE(cmpbe_ptrset_insert(&two, first) && cmpbe_ptrset_insert(&two, second));
  lir_addr_layout_class(0, &two, nullptr);
  EXPECT_EQ(location(first), 0u);
  EXPECT_EQ(location(second), 16u);
}

// Buffers are numbered from 13 in steps of 0x10000 by descending size: 64 bytes gets 13, 32 gets
// 14, 16 gets 15. The creation order small, large, mid differs on purpose.
TEST_F(LirAddr, BufferBackedUniformsGetBuffersThirteenUpAndTheNonRmuBufferSeven) {
  options.uniform_layout = 1;
  lir_symbol *small = symbol("small", 9, 16, 4), *large = symbol("large", 9, 64, 4), *mid = symbol("mid", 9, 32, 4);
  for (lir_symbol *s : {small, large, mid}) {
    s->type = &bufferType;
    reference(s);
  }
  lir_symbol *nonRmu = lir_module_get_builtin_uniform(ctx, 8);
  ASSERT_NE(nonRmu, nullptr);
  reference(nonRmu);
  allocate();
  EXPECT_EQ(location(large), 13u * 0x10000);
  EXPECT_EQ(location(mid), 14u * 0x10000);
  EXPECT_EQ(location(small), 15u * 0x10000);
  EXPECT_EQ(location(nonRmu), 0x70000u);
  EXPECT_EQ(nonRmu->alignment, 0x10000u);
  // The test never sets this mark itself, so finding it shows that the code under test keeps
  // buffer-backed uniforms.
  EXPECT_NE(lir_metadata_get_ptr(small->metadata, "keep_symbol"), nullptr);
}

TEST_F(LirAddr, EveryBuiltinGetsItsFixedLocation) {
  options.uniform_layout = 1;
  // Indexed by built-in number; entry 0 is only padding, as the numbers run from 1 to 27. Equal
  // locations are expected for some pairs, such as 1 and 7.
  const uint64_t expected[28] = {0,       0x0,     0x10000, 0x20000, 0x30000, 0x40000, 0x50000, 0x0,
                                 0x800b0, 0x8005c, 0x80058, 0x800a8, 0xa0000, 0xb0000, 0x80060, 0x80064,
                                 0x80030, 0x80038, 0x800ac, 0x800ae, 0x80068, 0x800aa, 0x800b0, 0x80000,
                                 0x80040, 0x80048, 0x80050, 0x80020};
  for (uint32_t index = 1; index <= 27; ++index)
    EXPECT_EQ(lir_builtin_uniform_location(index), expected[index]) << index;
  std::vector<lir_symbol *> builtins;
  for (uint32_t index = 1; index <= 27; ++index) {
    // The table gives 0x800b0 for number 8, but placement puts that symbol at 0x70000, so it would
    // fail the comparison below.
    if (index == 8 || index == 14) // the buffer-backed one; 14 and 15 are one symbol outside a control shader
      continue;
    lir_symbol *s = lir_module_get_builtin_uniform(ctx, index);
    ASSERT_NE(s, nullptr) << index;
    reference(s);
    builtins.push_back(s);
  }
  lir_symbol *ordinary = symbol("ordinary", 9, 4, 4);
  reference(ordinary);
  allocate();
  for (lir_symbol *s : builtins)
    EXPECT_EQ(location(s), expected[s->builtin_index]) << s->name;
  // The highest fixed location is 0xb0000, so ordinary uniforms start one step of 0x10000 above
  // it.
  EXPECT_EQ(location(ordinary), 0xc0000u);
}

TEST_F(LirAddr, PlainUniformsWithoutTheLayoutFlagAndKeptOnes) {
  lir_symbol *used = symbol("used", 9, 8, 4), *declared = symbol("declared", 9, 4, 4);
  lir_symbol *kept = symbol("kept", 9, 4, 4), *dropped = symbol("dropped", 9, 4, 4);
  reference(used);
  declared->frontend_use = 1;
  ASSERT_TRUE(lir_metadata_set_ptr(kept->metadata, "keep_symbol", reinterpret_cast<void *>(1)));
  // The active fields start out wrong on purpose: placement must clear the one of the unplaced
  // symbol and set the one of the placed symbol.
  lir_resource resources[2] = {{"dropped", 1}, {"used", 0}};
  ctx->module->resources = resources;
  ctx->module->resource_count = 2;
  allocate();
  EXPECT_EQ(location(used), 0u);
  // The 8-byte symbol comes first at 0; the two 4-byte ones follow by name at 8 and 12.
  EXPECT_EQ(location(declared), 8u);
  EXPECT_EQ(location(kept), 12u);
  EXPECT_EQ(location(dropped), LIR_ADDR_UNPLACED);
  EXPECT_EQ(resources[0].active, 0u);
  EXPECT_EQ(resources[1].active, 1u);
}

TEST_F(LirAddr, AreaSizesOfClassesFiveAndSix) {
  struct Case {
    bool withClass5, withClass6;
    uint32_t mode;
    uint64_t size5, size6;
  } cases[] = {{false, false, 0, 0, 0}, {true, false, 0, 23, 0}, {false, true, 0, 0, 8}, {false, true, 1, 0, 23}};
  for (const Case &c : cases) {
    // A module of its own for each case, because symbols and area sizes stay on the module and
    // would leak into the next case.
    IrModule m;
    lir_function *f = m.function();
    lir_block *b = lir_block_new(m.ctx, f);
    m.ctx->mode = c.mode;
    if (c.withClass5)
      lir_build_symbol_address(m.ctx, b, kI32, lir_module_add_symbol(m.ctx, "v5", 5, 4, 4));
    if (c.withClass6)
      lir_build_symbol_address(m.ctx, b, kI32, lir_module_add_symbol(m.ctx, "v6", 6, 4, 4));
    lir_addr_state state;
    ASSERT_EQ(lir_addr_collect_symbols(&state, m.ctx), 1);
    ASSERT_EQ(lir_addr_assign_locations(&state, 1, 0, 1), 1);
    EXPECT_EQ(m.ctx->module->class5_size, c.size5);
    EXPECT_EQ(m.ctx->module->class6_size, c.size6);
  }
}

TEST_F(LirAddr, SlotAssignment) {
  // The size counts slots here. A negative explicit location means that no location metadata is
  // set, leaving the choice to the assignment.
  auto slotSymbol = [&](const char *name, uint64_t size, int explicitLocation, bool used) {
    lir_symbol *s = symbol(name, 1, size, 1);
    if (explicitLocation >= 0)
      EXPECT_TRUE(lir_metadata_set_int(s->metadata, "gles.location", uint64_t(explicitLocation)));
    if (used)
      EXPECT_TRUE(lir_metadata_set_int(s->metadata, "gles.is_used", 1));
    return s;
  };
  cmpbe_ptrset set;
  cmpbe_ptrset_init(&set, ctx->pool);
  lir_symbol *fixed = slotSymbol("fixed", 2, 3, true);
  lir_symbol *first = slotSymbol("first", 2, -1, true), *second = slotSymbol("second", 2, -1, true);
  lir_symbol *idle = slotSymbol("idle", 2, -1, false);
  for (lir_symbol *s : {fixed, first, second, idle})
    ASSERT_TRUE(cmpbe_ptrset_insert(&set, s));
  lir_addr_assign_slots(0, &set);
  // The fixed symbol takes slots 3 and 4 and the first free run of two is 0 and 1. Slot 2 is free
  // but too short for two, so the second symbol starts at 5.
  EXPECT_EQ(location(fixed), 3u);
  EXPECT_EQ(location(first), 0u);
  EXPECT_EQ(location(second), 5u);
  EXPECT_EQ(location(idle), LIR_ADDR_UNPLACED);

  // A run cut short at slot 32 marks only the slots below 32; a location past 31 reads 32.
  cmpbe_ptrset tail;
  cmpbe_ptrset_init(&tail, ctx->pool);
  lir_symbol *edge = slotSymbol("edge", 8, 28, true), *past = slotSymbol("past", 1, 40, true);
  lir_symbol *fill = slotSymbol("fill", 28, -1, true), *late = slotSymbol("late", 4, -1, true);
  for (lir_symbol *s : {edge, past, fill, late})
    ASSERT_TRUE(cmpbe_ptrset_insert(&tail, s));
  lir_addr_assign_slots(0, &tail);
  // Slots 28 to 31 go to edge, whose last four slots fall off the end, and fill takes exactly 0 to
  // 27. Nothing is left for late, which therefore reads 32, the same value as an out-of-range
  // location.
  EXPECT_EQ(location(edge), 28u);
  EXPECT_EQ(location(past), 32u);
  EXPECT_EQ(location(fill), 0u);
  EXPECT_EQ(location(late), 32u);
}

TEST_F(LirAddr, GrowingBuiltinArrays) {
  options.uniform_layout = 1;
  ASSERT_EQ(lir_grow_builtin_uniform_arrays(ctx, 3, 2, 1, 8), 1);
  lir_symbol *ssbo = lir_module_get_builtin_uniform(ctx, 1);
  EXPECT_EQ(ssbo->type->array_count, 3u);
  // Three elements in 24 bytes, so 8 bytes each.
  EXPECT_EQ(ssbo->size, 24u);
  EXPECT_EQ(lir_module_get_builtin_uniform(ctx, 4)->size, 32u);
  EXPECT_EQ(lir_module_get_builtin_uniform(ctx, 6)->type->array_count, 3u);
  EXPECT_EQ(lir_module_get_builtin_uniform(ctx, 3)->size, 128u);
  EXPECT_EQ(lir_module_get_builtin_uniform(ctx, 2)->size, 12u);
  // Built-in 7 grows only when it already exists.
  EXPECT_EQ(ctx->module->builtin_uniforms[6], nullptr);
}

} // namespace

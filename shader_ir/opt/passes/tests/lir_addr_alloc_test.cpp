// gles_addr_alloc: buffer-block numbering, sampler and image counts, the stage's built-in uniforms, the layout flag.
#include <gtest/gtest.h>

#include <vector>

#include "lir_addr.h"
#include "lir_build.h"
#include "lir_const.h"
#include "lir_gpu.h"
#include "lir_opt_passes.h"
#include "lir_symbol.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

// Picks the first listed GPU that lacks the shader resource table feature, or 0 when all of them
// have it.
lir_gpu_id gpuWithout52() {
  static const lir_gpu_id kIds[] = {LIR_GPU_TQAX_R0P0, LIR_GPU_TWOX_R0P0, LIR_GPU_TJUX_R0P0, LIR_GPU_TLUX_R0P0,
                                    LIR_GPU_TXEX_R0P0, LIR_GPU_TZIX_R0P0};
  for (lir_gpu_id id : kIds)
    if (!lir_gpu_has_feature(id, LIR_GPU_FEATURE_SHADER_RESOURCE_TABLES))
      return id;
  return 0;
}

// The context points at desc, and desc points at options, both members of this object. A Shader
// must therefore stay where it was built while its context is in use.
struct Shader {
  IrModule m;
  lir_compile_options options{};
  lir_shader_desc desc{};
  explicit Shader(uint32_t stage, bool layout = false) {
    options.gpu_id = gpuWithout52();
    options.uniform_layout = layout;
    desc.options = &options;
    desc.stage = stage;
    m.ctx->shader_desc = &desc;
    m.ctx->stage = stage;
  }
  // A function whose one pinned node reads the addresses of the symbols, in that order, in the given spaces.
  lir_function *reading(const char *name, std::vector<std::pair<lir_symbol *, uint32_t>> symbols,
                        std::vector<lir_node *> *addresses = nullptr) {
    lir_function *fn = m.function(name);
    lir_block *b = lir_block_new(m.ctx, fn);
    std::vector<lir_node *> ops;
    for (auto [s, space] : symbols)
      ops.push_back(lir_build_symbol_address(m.ctx, b, lir_type_make_pointer(lir_width_32, space), s));
    // Operand i of this node is the address of symbols[i], an order the tests rely on when they
    // look up results.
    lir_node *use = m.node(b, 33, 0, ops);
    lir_node_pin_at_block_end(use, b);
    lir_node *r = lir_build_const_int(m.ctx, b, 0, 0, 1, lir_width_32);
    lir_block_set_return(m.ctx, b, 1, &r);
    // Hands back the reading node rather than the addresses, because the pass may replace its
    // operands. Tests fetch them from the node after the run.
    if (addresses)
      *addresses = {use};
    return fn;
  }
  // No function is set in the state: the pass is given the context and the module. The result is
  // the pass's own, 1 for success.
  int run() {
    lir_pass_state s{};
    s.context = m.ctx;
    s.module = m.ctx->module;
    return lir_run_pass(&s, lir_pass_find("gles_addr_alloc"));
  }
};

// The descriptor comes from the context's allocator, so the test does not free it.
lir_symbol_type *arrayOf(IrModule &m, uint32_t count) {
  auto *t = static_cast<lir_symbol_type *>(lir_context_alloc(m.ctx, sizeof(lir_symbol_type)));
  *t = lir_symbol_type{};
  t->shape = 1;
  t->array_count = count;
  return t;
}

TEST(GlesAddrAlloc, BufferBlocksAreNumberedAndTheirAddressesBecomeConstants) {
  Shader sh(LIR_STAGE_FRAGMENT);
  lir_symbol *two = lir_module_add_symbol(sh.m.ctx, "two", 7, 64, 16);
  lir_symbol *one = lir_module_add_symbol(sh.m.ctx, "one", 7, 64, 16);
  lir_symbol *placed = lir_module_add_symbol(sh.m.ctx, "placed", 7, 64, 16);
  lir_symbol *last = lir_module_add_symbol(sh.m.ctx, "last", 7, 64, 16);
  // Makes this symbol take two slots, so the next unplaced one must start at 2 instead of 1.
  two->type = arrayOf(sh.m, 2);
  lir_symbol_set_location64(two, LIR_ADDR_UNPLACED);
  lir_symbol_set_location64(one, LIR_ADDR_UNPLACED);
  lir_symbol_set_location64(last, LIR_ADDR_UNPLACED);
  // This symbol already has a place, binding 1 and location 5, and must keep it. It sits between
  // unplaced symbols to show that it does not disturb their running total.
  placed->location = 5;
  placed->binding = 1;
  std::vector<lir_node *> use;
  sh.reading("main", {{two, 10}, {one, 10}, {placed, 10}, {last, 10}}, &use);
  ASSERT_EQ(sh.run(), 1);
  EXPECT_EQ(lir_symbol_location64(two), 0u);
  EXPECT_EQ(lir_symbol_location64(one), 2u);
  EXPECT_EQ(lir_symbol_location64(last), 3u) << "the running total after counts 2 and 1 is 3";
  EXPECT_EQ(lir_symbol_location64(placed), uint64_t(1) << 32 | 5);
  // The constants are 32 bits wide, so only the low halves are compared: for the placed symbol
  // that is 5, without the binding in the upper half.
  const uint64_t expected[4] = {0, 2, uint64_t(1) << 32 | 5, 3};
  for (uint32_t i = 0; i < 4; ++i) {
    lir_node *c = lir_node_get_operand(use[0], i);
    ASSERT_EQ(c->opcode, LIR_OP_CONSTANT) << i;
    EXPECT_EQ(c->type, lir_type_make(lir_kind_int, lir_width_32, 1)) << i;
    EXPECT_EQ(lir_const_get_u64(c, 0) & 0xffffffffu, expected[i] & 0xffffffffu) << i;
  }
  // The storage-buffer array has the four slots numbered.
  lir_symbol *ssbo = lir_module_get_builtin_uniform(sh.m.ctx, 1);
  ASSERT_TRUE(ssbo && ssbo->type);
  // 2 + 1 + 1 for the unplaced symbols; the one with its own location adds nothing.
  EXPECT_EQ(ssbo->type->array_count, 4u);
}

// The first symbol is read by both functions. Counted once, the sizes give 1 + 2 = 3; counted at
// each reading, they would give 4.
TEST(GlesAddrAlloc, SamplersAreCountedOncePerSymbol) {
  Shader sh(LIR_STAGE_FRAGMENT);
  lir_symbol *sampler = lir_module_add_symbol(sh.m.ctx, "sampler", 4, 1, 4);
  lir_symbol *other = lir_module_add_symbol(sh.m.ctx, "other", 4, 2, 4);
  sh.reading("a", {{sampler, 4}});
  sh.reading("b", {{sampler, 4}, {other, 4}});
  ASSERT_EQ(sh.run(), 1);
  lir_symbol *sizes = lir_module_get_builtin_uniform(sh.m.ctx, 4);
  ASSERT_TRUE(sizes && sizes->type);
  EXPECT_EQ(sizes->type->array_count, 3u);
}

TEST(GlesAddrAlloc, StageBuiltinsAndTheLayoutFlag) {
  {
    Shader vertex(LIR_STAGE_VERTEX);
    // The function reads no symbols, so whatever uniforms appear come from the stage alone.
    vertex.reading("main", {});
    ASSERT_EQ(vertex.run(), 1);
    // The table is indexed by uniform number less one. Reading it directly shows whether the pass
    // filled the entry.
    EXPECT_NE(vertex.m.ctx->module->builtin_uniforms[8 - 1], nullptr) << "gl_vesk_non_rmu_buffer";
    Shader fragment(LIR_STAGE_FRAGMENT);
    fragment.reading("main", {});
    ASSERT_EQ(fragment.run(), 1);
    EXPECT_EQ(fragment.m.ctx->module->builtin_uniforms[8 - 1], nullptr);
  }
  // The viewport transform of a vertex shader is placed at its fixed location only under the layout flag.
  for (bool layout : {false, true}) {
    Shader vertex(LIR_STAGE_VERTEX, layout);
    vertex.reading("main", {});
    ASSERT_EQ(vertex.run(), 1);
    // The entry exists with and without the flag; what changes is the referenced bit, and the
    // location is checked only when the flag is set.
    lir_symbol *viewport = vertex.m.ctx->module->builtin_uniforms[23 - 1];
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->flags & LIR_SYMBOL_REFERENCED, layout ? LIR_SYMBOL_REFERENCED : 0) << layout;
    if (layout)
      EXPECT_EQ(lir_symbol_location64(viewport), lir_builtin_uniform_location(23));
  }
}

TEST(GlesAddrAlloc, SlotRoutineKeepsWithin1024Bytes) {
  IrModule m;
  lir_symbol_range *list = nullptr;
  // Not fitting is no error: the call still returns 1 and leaves the list empty.
  ASSERT_EQ(lir_addr_append_slots(m.ctx->pool, &list, 16, 3, 4, lir_width_32, 1000), 1);
  EXPECT_EQ(list, nullptr) << "1000 + 3 x 16 passes 1024";
  // The largest start that fits, as 976 + 3 x 16 is exactly 1024.
  ASSERT_EQ(lir_addr_append_slots(m.ctx->pool, &list, 16, 3, 4, lir_width_32, 976), 1);
  std::vector<uint32_t> offsets, slots;
  for (lir_symbol_range *r = list; r; r = r->next) {
    offsets.push_back(r->offset);
    slots.push_back(r->slot);
    EXPECT_EQ(r->count, 4u);
    EXPECT_EQ(r->width_class, uint32_t(lir_width_32));
  }
  // Offsets and slots both advance by 16, and the list keeps them in rising order. The last slot,
  // 1008, ends right at the limit.
  EXPECT_EQ(offsets, (std::vector<uint32_t>{16, 32, 48}));
  EXPECT_EQ(slots, (std::vector<uint32_t>{976, 992, 1008}));
}

} // namespace

// transform_for_multiview: view dependence, the view loop, view-dependent outputs as arrays, the other writes moved
// after the loop; and under the interpreter, one run of the body per view.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_interp.h"
#include "lir_metadata.h"
#include "lir_opt_passes.h"
#include "lir_symbol.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

// Builds small vertex shaders that write two outputs, runs the view transformation on the module,
// and checks where the writes end up, how large the output symbols become and which of them are
// marked. Shader builds the whole function in its constructor, so a test only calls run() and then
// compares the new entry, exit and symbols with the ones it saved. The last test also executes the
// transformed function: client supplies symbol addresses and records the writes, observer counts
// how often the loop is entered, and both share one Observed.
const lir_type kOutPtr = lir_type_make_pointer(lir_width_32, 1);
const lir_type kI16 = 0x10102u;

// A vertex shader writing two outputs: "colour" (from the view index when asked, directly or only through a branch)
// and "other" (a constant).
struct Shader {
  IrModule m;
  lir_function *fn;
  std::vector<lir_block *> blocks;
  lir_symbol *colour, *other, *viewId;
  lir_node *colourWrite = nullptr, *otherWrite = nullptr;
  enum Dependence { None, Direct, ThroughBranch };
  Shader(Dependence dependence, int64_t views) {
    m.ctx->stage = LIR_STAGE_VERTEX;
    // A negative count leaves the key out altogether, so -1 tests a module without the metadata
    // and 0 one that states zero views.
    if (views >= 0)
      lir_metadata_set_int(m.ctx->module->metadata, "gles.vert.num_views", uint64_t(views));
    fn = m.function("main", 0);
    // In the one-block shape the entry and the last block are the same, so the view read and both
    // writes share a block; in the diamond they are separated by the branch.
    blocks = m.buildCfg(fn, dependence == ThroughBranch ? CfgShape{"diamond", {{1, 2}, {3}, {3}, {}}}
                                                       : CfgShape{"one", {{}}});
    lir_block *entry = blocks[0], *last = blocks.back();
    colour = lir_module_add_symbol(m.ctx, "colour", 1, 4, 4);
    other = lir_module_add_symbol(m.ctx, "other", 1, 4, 4);
    viewId = lir_module_get_builtin_uniform(m.ctx, 22);
    lir_node *value = lir_build_const_int(m.ctx, entry, 7, 0, 1, lir_width_32);
    if (dependence != None) {
      lir_node *ref = lir_build_symbol_ref63(m.ctx, entry, lir_type_make_pointer(lir_width_32, 9), viewId);
      lir_node *read = m.node(entry, LIR_OP_UNIFORM_LOAD, kI32, {ref, lir_build_const_int(m.ctx, entry, 0, 0, 1, lir_width_32)});
      if (dependence == Direct) {
        // The constant 7 is added to the view, so views 0, 1 and 2 give 7, 8 and 9;
        // BodyRunsOncePerView relies on these values.
        value = m.node(entry, LIR_OP_IADD, kI32, {read, value});
      } else {
        // The condition is the view; the value only a phi of two constants after the branch.
        lir_node *cmp = m.node(entry, LIR_OP_ICMP, kB32, {read, lir_build_const_int(m.ctx, entry, 0, 0, 1, lir_width_32)});
        // buildCfg has already made the branch, so only its condition, operand 0 of the control
        // node, is exchanged.
        lir_node_replace_operand(entry->control, 0, cmp);
        value = lir_build_phi_typed(m.ctx, last, kI32);
        lir_phi_add_incoming(m.ctx, last, value, lir_build_const_int(m.ctx, blocks[1], 1, 0, 1, lir_width_32), blocks[1]);
        lir_phi_add_incoming(m.ctx, last, value, lir_build_const_int(m.ctx, blocks[2], 2, 0, 1, lir_width_32), blocks[2]);
      }
    }
    colourWrite = write(last, colour, value);
    otherWrite = write(last, other, lir_build_const_int(m.ctx, last, 9, 0, 1, lir_width_32));
    // Both stores are pinned to the end of the same block; the order edge fixes which of them
    // comes first.
    lir_node_add_order_edge(fn, colourWrite, otherWrite);
    lir_block_set_return(m.ctx, last, 0, nullptr);
  }
  // A store has no result for another node to use, so the pin is what ties it to the block.
  lir_node *write(lir_block *b, lir_symbol *s, lir_node *value) {
    lir_node *at = lir_build_symbol_address(m.ctx, b, kOutPtr, s);
    lir_node *w = m.node(b, LIR_OP_ATTRIBUTE_STORE_S, 0, {at, value});
    lir_node_pin_at_block_end(w, b);
    return w;
  }
  // This is run as a module pass: the state carries the context and the module but no function,
  // and its other fields are zeroed. The result is 1 even when the pass leaves the shader as it
  // was.
  int run() {
    lir_pass_state s{};
    s.context = m.ctx;
    s.module = m.ctx->module;
    return lir_run_pass(&s, lir_pass_find("transform_for_multiview"));
  }
  // Searches by opcode instead of comparing with colourWrite and otherWrite, so a write counts
  // whether the pass moved the node or built a new one.
  std::vector<lir_node *> writesIn(lir_block *b) {
    std::vector<lir_node *> out;
    for (lir_node *n : blockNodes(b))
      if (n->opcode == LIR_OP_ATTRIBUTE_STORE_S)
        out.push_back(n);
    return out;
  }
  // Only the presence of the entry counts as the mark; what it points to is not looked at.
  bool marked(const lir_symbol *s) { return lir_metadata_get_ptr(s->metadata, "gles.is_view_dependent") != nullptr; }
};

TEST(TransformForMultiview, WithoutViewsNothingChanges) {
  for (int64_t views : {-1, 0}) {
    Shader sh(Shader::Direct, views);
    std::vector<lir_node *> before = blockNodes(sh.blocks[0]);
    lir_block *entry = sh.fn->cfg->entry;
    ASSERT_EQ(sh.run(), 1);
    EXPECT_EQ(sh.fn->cfg->entry, entry);
    EXPECT_EQ(blockNodes(sh.blocks[0]), before);
    EXPECT_EQ(sh.colour->size, 4u);
  }
}

TEST(TransformForMultiview, ShaderWithoutViewReadsGetsTheLoopAndMovesEveryWrite) {
  Shader sh(Shader::None, 3);
  ASSERT_EQ(sh.run(), 1);
  EXPECT_EQ(verifyFunction(sh.fn), "");
  // Before the pass the single block was both entry and exit. Afterwards it is neither, because
  // the loop is built around it.
  lir_block *exit = sh.fn->cfg->exit;
  EXPECT_NE(exit, sh.blocks[0]);
  EXPECT_NE(sh.fn->cfg->entry, sh.blocks[0]);
  EXPECT_EQ(sh.writesIn(exit).size(), 2u);
  EXPECT_TRUE(sh.writesIn(sh.blocks[0]).empty());
  EXPECT_EQ(sh.colour->size, 4u);
  EXPECT_FALSE(sh.marked(sh.colour));
}

TEST(TransformForMultiview, ViewDependentOutputsBecomeArrays) {
  for (bool onlyPosition : {false, true}) {
    Shader sh(Shader::Direct, 3);
    if (onlyPosition)
      lir_metadata_set_int(sh.m.ctx->module->metadata, "gles.vert.multiview.only_mark_gl_Position", 1);
    ASSERT_EQ(sh.run(), 1);
    EXPECT_EQ(verifyFunction(sh.fn), "");
    // Three views of 4 bytes each make 12. The array is made in both modes; the
    // only_mark_gl_Position setting changes just the mark and the place of the write.
    EXPECT_EQ(sh.colour->size, 12u);
    ASSERT_NE(sh.colour->type, nullptr);
    EXPECT_EQ(sh.colour->type->shape, 1u);
    EXPECT_EQ(sh.colour->type->array_count, 3u);
    EXPECT_EQ(sh.other->size, 4u);
    EXPECT_EQ(sh.marked(sh.colour), !onlyPosition);
    // A marked output is written in the loop; an unmarked one once, after it.
    size_t atExit = sh.writesIn(sh.fn->cfg->exit).size();
    EXPECT_EQ(atExit, onlyPosition ? 2u : 1u);
  }
}

TEST(TransformForMultiview, DependenceThroughABranch) {
  Shader sh(Shader::ThroughBranch, 2);
  ASSERT_EQ(sh.run(), 1);
  EXPECT_EQ(verifyFunction(sh.fn), "");
  EXPECT_TRUE(sh.marked(sh.colour));
  // Both writes sit in the join block, but the join is reached from either arm and this one stores
  // the constant 9, so the branch on the view must not make it view-dependent.
  EXPECT_FALSE(sh.marked(sh.other));
  EXPECT_EQ(sh.colour->size, 8u);
}

// Under the interpreter: the loop's header runs once per view, and the view-dependent output is written at the
// view's element with the view's value.
struct Observed {
  std::map<uint32_t, uint32_t> writes; // address -> value
  uint32_t headerEntries = 0;
  // Has to be set before the interpreter starts, since observer compares each node it is given
  // with it.
  lir_node *header = nullptr;
  std::map<const lir_symbol *, uint32_t> addresses;
};

int client(lir_node *node, void *data) {
  Observed &run = *static_cast<Observed *>(data);
  if (node->opcode == LIR_OP_SYMBOL_ADDRESS) {
    auto *s = static_cast<const lir_symbol *>(node->payload_ptr);
    // Addresses are invented when a symbol is first met and then kept. They lie 0x1000 apart, so
    // the 12 bytes of the colour array cannot run into the other output.
    if (!run.addresses.count(s))
      run.addresses[s] = uint32_t(0x1000 * (run.addresses.size() + 1));
    uint32_t a = run.addresses[s];
    memcpy(node->value, &a, 4);
    return 1;
  }
  if (node->opcode == LIR_OP_ATTRIBUTE_STORE_S) {
    lir_node *a = lir_interp_operand_as_const(node, 0), *v = lir_interp_operand_as_const(node, 1);
    if (!a || !v)
      return 0;
    // Keyed by address, so a second write to the same address replaces the first and the size of
    // the map counts distinct addresses.
    run.writes[uint32_t(lir_const_get_u64(a, 0))] = uint32_t(lir_const_get_u64(v, 0));
    return 1;
  }
  return 0;
}

int observer(lir_node *node, void *data) {
  Observed &run = *static_cast<Observed *>(data);
  run.headerEntries += node == run.header;
  return 1;
}

TEST(TransformForMultiview, BodyRunsOncePerView) {
  Shader sh(Shader::Direct, 3);
  ASSERT_EQ(sh.run(), 1);
  Observed run;
  // The former body block now heads the loop and carries the view counter as a phi, recognised
  // here by its type.
  for (lir_list_cell *c = sh.blocks[0]->phi_list; c; c = c->next)
    if (static_cast<lir_node *>(c->item)->type == kI16)
      run.header = static_cast<lir_node *>(c->item);
  ASSERT_NE(run.header, nullptr);
  cmpbe_mempool pool;
  ASSERT_EQ(cmpbe_mempool_init(&pool, 0, cmpbe_mempool_get_allocator(sh.m.ctx->pool)), 1);
  // Starts at 1 so that the later check for 0 proves the interpreter reported completion.
  int notFinished = 1;
  EXPECT_EQ(lir_interp_run(sh.m.ctx, &pool, sh.fn, 0, nullptr, 10000, &notFinished, client, &run, observer, &run), 1);
  cmpbe_mempool_term(&pool);
  EXPECT_EQ(notFinished, 0);
  EXPECT_EQ(run.headerEntries, 3u);
  uint32_t colour = run.addresses[sh.colour], other = run.addresses[sh.other];
  for (uint32_t view = 0; view < 3; ++view)
    EXPECT_EQ(run.writes[colour + 4 * view], 7 + view) << view;
  EXPECT_EQ(run.writes[other], 9u);
  // Three elements of colour and one other output; a write to a further address would raise the
  // count.
  EXPECT_EQ(run.writes.size(), 4u);
}

} // namespace

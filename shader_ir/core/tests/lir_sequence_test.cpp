// Long random sequences of graph edits with the invariants checked after every step, and every operation under an
// allocator that fails at each possible point.
#include <random>

#include <gtest/gtest.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_equal.h"
#include "lir_ir.h"
#include "lir_surgery.h"
#include "lir_symbol.h"
#include "lir_variant.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

// Nodes carry their creation index in the scratch word: operands and ordering predecessors are always older than
// their users, so no edit makes a cycle.
class Sequence {
public:
  // The seed fixes the whole sequence of edits, so a failure can be repeated from the seed and
  // step in its message. The module is held by reference and must outlive this object.
  Sequence(IrModule &m, uint32_t seed) : m(m), rng(seed) {
    fn = m.function();
    blocks = m.buildCfg(fn, cfgFixtures()[1]); // a diamond
  }

  // Must be checked before the first step, which indexes the blocks without testing them.
  bool ok() const { return fn && !blocks.empty(); }

  // No edit adds or removes a block, so the blocks from the constructor still hold all the nodes.
  // The list is collected anew for each step because edits delete nodes.
  std::vector<lir_node *> live() const {
    std::vector<lir_node *> out;
    for (lir_block *b : blocks)
      for (lir_node *n = b->first; n; n = n->next)
        out.push_back(n);
    return out;
  }

  // One random edit; returns its name.
  const char *step() {
    std::vector<lir_node *> nodes = live();
    // The vector must not be empty, since the remainder by zero is undefined; callers check
    // wherever that can happen.
    auto pick = [&](const std::vector<lir_node *> &from) { return from[rng() % from.size()]; };
    // The strict comparison leaves out the node itself as well as newer ones. The result may be
    // empty, for instance for the oldest node.
    auto older = [&](lir_node *than) {
      std::vector<lir_node *> out;
      for (lir_node *n : nodes)
        if (n->scratch < than->scratch && n->opcode != LIR_OP_CONTROL)
          out.push_back(n);
      return out;
    };
    // With fewer than four nodes the step always builds, so the other edits have something to pick
    // from even after a removal has emptied the graph. Otherwise building gets two of the twelve
    // draws, 0 and 1.
    uint32_t what = nodes.size() < 4 ? 0 : rng() % 12;
    switch (what) {
    case 0:
    case 1: {
      lir_block *b = blocks[rng() % blocks.size()];
      lir_node *n = lir_node_new(b, rng() % 2 ? kOpAdd : kOpLoad, kI32);
      n->scratch = ++created;
      // Gives the node zero to two operands. The list was collected before n was made, so n can't
      // become its own operand and whatever it picks is older.
      for (uint32_t slot = 0, count = rng() % 3; slot < count && !nodes.empty(); ++slot)
        EXPECT_EQ(lir_node_set_operand(n, slot, pick(nodes)), 1);
      return "build";
    }
    case 2: {
      lir_node *phi = lir_node_new(blocks[3], LIR_OP_PHI, kI32);
      phi->scratch = ++created;
      // The phi sits in the block where the diamond joins and gets one input for each predecessor.
      // The values come from the list taken before the phi existed.
      for (lir_block *p : predecessors(blocks[3]))
        EXPECT_NE(lir_phi_add_incoming(m.ctx, blocks[3], phi, pick(nodes), p), nullptr);
      return "phi";
    }
    case 3: {
      lir_node *user = pick(nodes);
      uint32_t count = lir_node_num_operands(user);
      std::vector<lir_node *> values = older(user);
      // A node without operands would make the remainder below divide by zero, and the oldest node
      // has no candidate to offer.
      if (count && !values.empty())
        lir_node_replace_operand(user, rng() % count, pick(values));
      return "replace operand";
    }
    case 4: {
      // Users of the old node are newer than it, and the replacement is older than it, so each
      // user still ends up newer than its new operand.
      lir_node *old = pick(nodes);
      std::vector<lir_node *> values = older(old);
      if (!values.empty())
        lir_node_replace_uses(old, pick(values));
      return "replace uses";
    }
    case 5: {
      lir_node *anchor = pick(nodes), *node = pick(nodes);
      // Anchor and node may be the same node, so moving a node next to itself has to work too.
      // Phis are never moved.
      if (anchor->block == node->block && node->opcode != LIR_OP_PHI) {
        if (rng() % 2)
          lir_node_move_after(anchor, node);
        else
          lir_node_move_before(anchor, node);
      }
      return "move";
    }
    case 6: {
      lir_node *node = pick(nodes);
      if (node->opcode != LIR_OP_PHI) {
        // Unlike the move above, this one may carry the node into a different block.
        lir_block *b = blocks[rng() % blocks.size()];
        if (rng() % 2)
          lir_node_move_to_block_end(node, b);
        else
          lir_node_pin_at_block_end(node, b);
      }
      return "move to a block end";
    }
    case 7: {
      lir_node *a = pick(nodes), *b = pick(nodes);
      // An ordering edge runs from older to newer, the same direction as operands, so the two
      // kinds together can't form a cycle. The strict comparison also rejects a node paired with
      // itself.
      if (a->scratch < b->scratch && a->opcode != LIR_OP_PHI && b->opcode != LIR_OP_PHI)
        EXPECT_NE(lir_node_add_order_edge(fn, a, b), nullptr);
      return "order";
    }
    case 8:
      // Any node may be hit here, including one that still has uses.
      lir_node_kill(pick(nodes));
      return "kill";
    case 9: {
      lir_node *n = pick(nodes);
      if (!lir_node_num_uses(n)) {
        // Each removal has to unlink the head of the operand list, or this loop wouldn't end. The
        // operands go first, then the node's memory ordering is dealt with, and only then is the
        // node deleted.
        while (lir_edge *e = n->graph.lists[LIR_EDGE_DATA][0])
          lir_edge_remove_requeue(e);
        EXPECT_EQ(lir_node_order_memory(n), 1);
        lir_node_delete(n);
      }
      return "delete";
    }
    case 10:
      EXPECT_EQ(lir_function_remove_dead(fn), 1);
      return "remove dead";
    default: {
      lir_node *from = pick(nodes), *to = pick(nodes);
      // The predecessors of the older node are older still, so copying them to the newer one keeps
      // the direction of all ordering edges.
      if (from->scratch < to->scratch && to->opcode != LIR_OP_PHI && from->opcode != LIR_OP_PHI)
        EXPECT_EQ(lir_node_copy_order_preds(from, to), 1);
      return "copy ordering";
    }
    }
  }

  IrModule &m;
  std::mt19937 rng;
  lir_function *fn = nullptr;
  std::vector<lir_block *> blocks;
  // Counts up before use, so the first node gets 1. Numbers aren't reused after a deletion, which
  // keeps ages comparable.
  uintptr_t created = 0;
};

TEST(LirSequence, InvariantsHoldAfterEveryStep) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    IrModule m;
    Sequence s(m, seed);
    ASSERT_TRUE(s.ok());
    for (int i = 0; i < 1500; ++i) {
      const char *what = s.step();
      std::string broken = verifyFunction(s.fn);
      // Stops at once, because further edits on a broken graph would only hide which step broke
      // it.
      ASSERT_EQ(broken, "") << "seed " << seed << " step " << i << " (" << what << ")";
    }
    // Everything left without a use goes.
    ASSERT_EQ(lir_function_remove_dead(s.fn), 1);
    // Removal of dead nodes must work its list down to nothing, not leave nodes queued for later.
    EXPECT_EQ(s.fn->worklist_head, nullptr);
    EXPECT_EQ(verifyFunction(s.fn), "");
  }
}

TEST(LirSequence, AForcedMarkWrapOnANodeGraphLeavesNoStaleMark) {
  IrModule m;
  lir_function *fn = m.function();
  lir_block *b = lir_block_new(m.ctx, fn);
  std::vector<lir_node *> nodes;
  for (int i = 0; i < 4; ++i)
    nodes.push_back(m.value(b));
  lir_graph *graph = fn->nodes;
  // Stale words of slot 1 that the restarted generation would meet.
  for (lir_node *n : nodes)
    n->graph.mark[1] = 1;
  // At its limit, slot 1 can't count up for the next mark and has to restart its generation.
  graph->generation[1] = LIR_MARK_MAX_GENERATION;
  lir_mark held = lir_graph_new_mark(graph); // slot 0
  lir_graph_node_set_mark(&nodes[0]->graph, held);
  lir_mark wrapped = lir_graph_new_mark(graph);
  EXPECT_EQ(lir_mark_slot(wrapped), 1u);
  // The nodes hold 1 in slot 1, the value a restarted generation would meet. Unless the restart
  // clears those words, all four nodes would look marked without having been visited.
  for (lir_node *n : nodes)
    EXPECT_FALSE(lir_graph_node_is_marked(&n->graph, wrapped));
  // The restart may touch slot 1 only: a traversal still using its mark in slot 0 must find its
  // node marked.
  EXPECT_TRUE(lir_graph_node_is_marked(&nodes[0]->graph, held));
}

// Every operation of the layer on the fixtures, stopping at the first that reports failure.
bool runEverything(IrModule &m, const CfgShape &shape) {
  if (!m.ctx)
    return false;
  lir_function *callee = m.function("callee", 0, 0);
  lir_function *fn = m.function("main", 1);
  if (!callee || !fn)
    return false;
  std::vector<lir_block *> blocks = m.buildCfg(fn, shape);
  if (blocks.empty() || !lir_block_new(m.ctx, callee))
    return false;
  for (lir_block *b : blocks) {
    // Each builder runs only if the one before it gave a node, so no null is passed on and a
    // failure at any point shows up as a null c.
    lir_node *p = lir_build_parameter(m.ctx, b, kI32, 0);
    lir_node *v = p ? m.node(b, kOpAdd, kI32, {p, p}) : nullptr;
    lir_node *s = v ? m.store(b, {v}) : nullptr;
    lir_node *c = s ? lir_build_call(m.ctx, b, callee, 1, &v) : nullptr;
    if (!c || !lir_node_add_order_edge(fn, s, c) || !lir_node_copy_order_preds(s, v))
      return false;
  }
  lir_block *last = blocks.back();
  lir_node *phi = m.node(last, LIR_OP_PHI, kI32);
  if (!phi)
    return false;
  // Each block got a parameter in the loop above, so the last block's first node exists and can
  // serve as the incoming value.
  for (lir_block *pred : predecessors(last))
    if (!lir_phi_add_incoming(m.ctx, last, phi, last->first, pred))
      return false;
  cmpbe_mempool *pool = m.testPool.pool();
  lir_node_iter it;
  lir_block_iter bit;
  int recursion;
  lir_block *entry = blocks[0];
  uint32_t words[4] = {0x00000001u, 0, 0, 0};
  lir_node *k = lir_build_const_u32(m.ctx, entry, 0x00040202u, 4, std::vector<uint32_t>{1, 2, 1, 2}.data());
  lir_node *values[] = {k, k};
  lir_node *alloca = k ? lir_build_alloca(m.ctx, entry, 0x05010203u, 16, 0, 4) : nullptr;
  // The chain stops at the first failure, so later operations don't run once an allocation has
  // been refused.
  if (!k || !lir_const_compress(m.ctx, k) || !lir_build_const_float(m.ctx, entry, 2, lir_width_16, 0.5) ||
      !lir_build_vector_combine(m.ctx, entry, 0x00040202u, words, 2, values) || !alloca ||
      !lir_build_phi_typed(m.ctx, last, kI32) || !lir_api_build_barrier_216(m.ctx, entry, 1, 2) ||
      !lir_api_build_barrier_216(m.ctx, entry, 1, 2) || !lir_node_clone(m.ctx, k) ||
      !lir_module_add_uniform(m.ctx, "u", 16, 16, 1) || !lir_function_locals_to_globals(m.ctx, fn) ||
      !lir_metadata_set_string(fn->metadata, "target_variants_flags", "$0x40$0x400") ||
      !lir_metadata_set_int(fn->metadata, "current_variant_flags", 0))
    return false;
  (void)lir_node_hash(k, 4);
  lir_variant_set set;
  if (!lir_variant_set_init(&set, m.ctx, 0x40) || !lir_variant_set_apply(&set))
    return false;
  if (!lir_function_compute_dominators(pool, fn) || !lir_block_split(blocks[0], blocks[0]->first, 1) ||
      !lir_cfg_insert_fallthrough_blocks(pool, fn))
    return false;
  // The split and the fall-through blocks have changed the graph, so the dominators are computed
  // again before the frontiers and the child sets. The iterators are only set up, since their
  // setup is the part that can fail.
  return lir_function_compute_dominators(pool, fn) && lir_function_compute_dom_frontiers(pool, fn, 1) &&
         lir_cfg_dom_children_sets(pool, fn->cfg) && lir_node_iter_init_snapshot(pool, blocks[0], &it) &&
         lir_block_iter_init_postorder(pool, fn, &bit) && lir_cfg_index_blocks(pool, fn->cfg) &&
         lir_function_clone(m.ctx, "copy", fn) && lir_module_sort_functions(m.ctx, &recursion) &&
         lir_function_remove_dead(fn) && lir_metadata_set_string(fn->metadata, "gles.lang_desc", "x") &&
         lir_metadata_clone(pool, fn->metadata);
}

TEST(LirSequence, EveryAllocationFailureIsReported) {
  for (const CfgShape &shape : cfgFixtures()) {
    SCOPED_TRACE(shape.name);
    bool completed = false;
    // Each round starts from a new module and lets the allocator fail one point later, until a run
    // gets to the end without meeting the failure.
    for (long k = 0; !completed; ++k) {
      IrModule m(512, k);
      bool ok = runEverything(m, shape);
      // Only a run that reports success and had no refused allocation ends the search. A run that
      // reports failure must have had one refused, otherwise an operation failed for some other
      // reason.
      if (ok && !m.testPool.failed())
        completed = true;
      else
        ASSERT_TRUE(m.testPool.failed()) << "failed without a failed allocation at k = " << k;
      // Keeps the test from running forever if no run ever completes.
      ASSERT_LT(k, 100000);
    }
  }
}

} // namespace

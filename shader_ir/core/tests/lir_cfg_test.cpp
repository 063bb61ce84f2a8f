/*
 * Tests the control flow graph of a function, the ordering of functions by their calls, and
 * function cloning. A block's outgoing edges hang off graph.lists[0][1] and are chained through
 * next[1], with a side value that tells the true edge from the false one; many checks read this
 * list directly or through successors(). The first tests cover blocks, terminators, edges,
 * traversal orders, calls and parameters. The cloning tests build a function, copy it, and let
 * Matcher walk source and copy in step to find the first difference.
 */
#include <string.h>

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "lir_ir.h"
#include "lir_test_fixture.h"

namespace {

using namespace lir_test;

class LirCfg : public IrFunctionTest {
protected:
  // The cast holds only for edges between blocks, which are lir_cfg_edge objects behind the
  // generic lir_edge. Edges between nodes are lir_node_edge objects and have no side to read this
  // way.
  static uint32_t side(const lir_edge *edge) { return reinterpret_cast<const lir_cfg_edge *>(edge)->side; }
};

TEST_F(LirCfg, TheFirstBlockIsTheEntryAndTheListIsNewestFirst) {
  lir_block *a = lir_block_new(ctx, fn);
  lir_block *b = lir_block_new(ctx, fn);
  lir_block *c = lir_block_new(ctx, fn);
  // The entry stays with the first block made, although each new block goes to the head of the
  // list.
  EXPECT_EQ(fn->cfg->entry, a);
  lir_block_iter iter;
  lir_block_iter_init(fn, &iter);
  EXPECT_EQ(lir_block_iter_next(&iter), c);
  EXPECT_EQ(lir_block_iter_next(&iter), b);
  EXPECT_EQ(lir_block_iter_next(&iter), a);
  EXPECT_EQ(lir_block_iter_next(&iter), nullptr);
  // Block and node ids of a module start at 2, each from its own module-wide counter.
  EXPECT_EQ(a->graph.id, 2u);
  EXPECT_EQ(b->graph.id, 3u);
  EXPECT_EQ(value(c)->graph.id, 2u);
  lir_function *other = function("other");
  lir_block *d = lir_block_new(ctx, other);
  // a, b and c took 2, 3 and 4, so the next block gets 5 although it belongs to another function.
  // Nodes count separately, which is why value(d) below is only 3.
  EXPECT_EQ(d->graph.id, 5u);
  EXPECT_EQ(value(d)->graph.id, 3u);
}

TEST_F(LirCfg, TwoWayBranchesListTheFalseEdgeFirst) {
  lir_block *a = lir_block_new(ctx, fn), *t = lir_block_new(ctx, fn), *f = lir_block_new(ctx, fn);
  lir_node *cond = node(a, kOpCompare, kB32);
  // The true target is passed before the false one, the reverse of the order in which the edges
  // are then listed.
  ASSERT_EQ(lir_block_set_terminator(ctx, a, LIR_TERM_BRANCH, cond, t, f), fn);
  EXPECT_EQ(successors(a), (std::vector<lir_block *>{f, t}));
  // Side 0 marks the false edge and side 1 the true edge.
  EXPECT_EQ(side(a->graph.lists[0][1]), 0u);
  EXPECT_EQ(side(a->graph.lists[0][1]->next[1]), 1u);
  EXPECT_EQ(lir_block_control_node(a), cond);
  EXPECT_FALSE(lir_block_is_open_branch(a));
  // The block holds the condition through a separate control node that takes the condition's type.
  // lir_block_control_node looks through it and returns the condition itself.
  EXPECT_EQ(a->control->opcode, LIR_OP_CONTROL);
  EXPECT_EQ(a->control->type, kB32);

  // A second terminator replaces the edges; the old condition loses its use.
  ASSERT_EQ(lir_block_set_terminator(ctx, a, LIR_TERM_BRANCH, nullptr, t, nullptr), fn);
  EXPECT_EQ(successors(a), (std::vector<lir_block *>{t}));
  // An only successor has side 0, even though t was on side 1 under the previous terminator.
  EXPECT_EQ(side(a->graph.lists[0][1]), 0u);
  EXPECT_EQ(predecessors(f).size(), 0u);
  EXPECT_EQ(lir_block_control_node(a), nullptr);
  EXPECT_TRUE(lir_block_is_open_branch(a));
  EXPECT_EQ(lir_node_num_uses(cond), 0u);
  // Losing its last use puts the condition on the worklist.
  EXPECT_EQ(cond->queue_state, LIR_QUEUE_ON_WORKLIST);
}

TEST_F(LirCfg, KindsOutsideOneToSixAreRejectedWithTheBlockUnchanged) {
  lir_block *a = lir_block_new(ctx, fn), *t = lir_block_new(ctx, fn), *f = lir_block_new(ctx, fn);
  lir_node *cond = node(a, kOpCompare, kB32);
  ASSERT_EQ(lir_block_set_terminator(ctx, a, 2, cond, t, f), fn);
  // Set by hand so that a rejected call which still invalidated the dominators would be noticed
  // below.
  fn->dominators_valid = 1;
  // The first three cases have a kind out of range. The last two have a valid kind but lack
  // targets: 5 is given none, and 3 is given a condition with only one block to go to.
  struct Case {
    uint32_t kind;
    lir_block *first, *second;
  } cases[] = {{0, t, f}, {7, t, f}, {0xffffffffu, t, nullptr}, {5, nullptr, nullptr}, {3, t, nullptr}};
  for (const Case &c : cases) {
    EXPECT_EQ(lir_block_set_terminator(ctx, a, c.kind, cond, c.first, c.second), nullptr) << c.kind;
    EXPECT_EQ(successors(a), (std::vector<lir_block *>{f, t})) << c.kind;
    EXPECT_EQ(a->terminator, 2u) << c.kind;
    EXPECT_EQ(lir_block_control_node(a), cond) << c.kind;
    EXPECT_EQ(fn->dominators_valid, 1u) << c.kind;
  }
}

TEST_F(LirCfg, Returns) {
  lir_block *a = lir_block_new(ctx, fn), *b = lir_block_new(ctx, fn);
  ASSERT_EQ(lir_block_set_return(ctx, a, 0, nullptr), fn);
  EXPECT_EQ(a->terminator, LIR_TERM_EXIT);
  // A return without values needs no control node. With values, as for b below, a return node
  // carries them as operands in the order given.
  EXPECT_EQ(a->control, nullptr);
  EXPECT_EQ(fn->cfg->exit, a);
  lir_node *v = value(b);
  lir_node *w = value(b);
  lir_node *values[] = {v, w};
  ASSERT_EQ(lir_block_set_return(ctx, b, 2, values), fn);
  // The exit follows the latest return, so b replaces a here.
  EXPECT_EQ(fn->cfg->exit, b);
  lir_node *ret = lir_block_control_node(b);
  ASSERT_NE(ret, nullptr);
  EXPECT_EQ(ret->opcode, LIR_OP_RETURN);
  EXPECT_EQ(ret->type, 0x40202u);
  EXPECT_EQ(lir_node_get_operand(ret, 0), v);
  EXPECT_EQ(lir_node_get_operand(ret, 1), w);
}

TEST_F(LirCfg, AddingAndRemovingEdgesKeepsTheFalseEdgeFirst) {
  lir_block *a = lir_block_new(ctx, fn), *t = lir_block_new(ctx, fn), *f = lir_block_new(ctx, fn);
  lir_cfg_edge *fe = lir_cfg_add_edge(fn->cfg, a, f, 0);
  lir_cfg_edge *te = lir_cfg_add_edge(fn->cfg, a, t, 1);
  ASSERT_TRUE(fe && te);
  EXPECT_EQ(successors(a), (std::vector<lir_block *>{f, t}));
  // Marked valid first, so that the check at the end shows that removing an edge clears it.
  fn->dominators_valid = 1;
  lir_cfg_remove_edge(fe);
  EXPECT_EQ(successors(a), (std::vector<lir_block *>{t}));
  EXPECT_EQ(te->side, 0u); // the remaining edge is an only successor
  EXPECT_EQ(fn->dominators_valid, 0u);
}

TEST_F(LirCfg, PostorderVisitsTheFalseSuccessorFirst) {
  std::vector<lir_block *> b = buildCfg(fn, cfgFixtures()[1]); // diamond: 0 -> 1 (true), 2 (false)
  ASSERT_EQ(b.size(), 4u);
  ASSERT_EQ(lir_cfg_number_postorder(fn->cfg, testPool.pool()), 1);
  // The walk goes from 0 to its false successor 2 and on to 3, so 3 finishes first with number 0
  // and 2 gets 1. Block 1 then finds 3 already visited and gets 2, and the entry comes last with
  // 3.
  EXPECT_EQ(b[3]->postorder, 0);
  EXPECT_EQ(b[2]->postorder, 1);
  EXPECT_EQ(b[1]->postorder, 2);
  EXPECT_EQ(b[0]->postorder, 3);
  EXPECT_EQ(fn->cfg->block_count, 4u);
  EXPECT_EQ(fn->cfg->postorder[0], b[3]);
}

TEST_F(LirCfg, UnreachableBlocksAreOnlyInTheListOrder) {
  std::vector<lir_block *> b = buildCfg(fn, cfgFixtures()[5]); // 0 -> 1, dead 2 -> 1
  ASSERT_EQ(b.size(), 3u);
  ASSERT_EQ(lir_cfg_number_postorder(fn->cfg, testPool.pool()), 1);
  // The numbering starts at the entry, so the dead block keeps -1 and is left out of block_count,
  // even though it has an edge into a reachable block.
  EXPECT_EQ(b[2]->postorder, -1);
  EXPECT_EQ(fn->cfg->block_count, 2u);
  for (int mode = 0; mode < 2; ++mode) {
    lir_block_iter iter;
    // Despite the names, the plain initializer yields the entry first, which is reverse postorder,
    // and the fwd one yields blocks by rising postorder number. Neither visits the dead block.
    ASSERT_EQ(mode ? lir_block_iter_init_postorder_fwd(testPool.pool(), fn, &iter)
                   : lir_block_iter_init_postorder(testPool.pool(), fn, &iter),
              1);
    std::vector<lir_block *> order;
    while (lir_block *block = lir_block_iter_next(&iter))
      order.push_back(block);
    std::vector<lir_block *> want = {b[0], b[1]};
    if (mode)
      std::swap(want[0], want[1]);
    EXPECT_EQ(order, want);
  }
  // Indexing follows the block list, not the edges, so all three blocks are counted. The newest
  // comes first: b[2] has index 0 and the entry has index 2.
  ASSERT_EQ(lir_cfg_index_blocks(testPool.pool(), fn->cfg), 1);
  EXPECT_EQ(fn->cfg->list_count, 3u);
  EXPECT_EQ(fn->cfg->list_order[0], b[2]);
  EXPECT_EQ(b[0]->list_index, 2u);
}

TEST_F(LirCfg, CallGraphOrderPutsCalleesFirstAndDropsUnreachableFunctions) {
  lir_function *leaf = function("leaf", 0, 0);
  lir_function *mid = function("mid", 0, 0);
  lir_function *orphan = function("orphan", 0, 0);
  ASSERT_TRUE(leaf && mid && orphan);
  // Calls are built into entry blocks below, so each function needs a block first.
  for (lir_function *f : {fn, leaf, mid, orphan})
    ASSERT_NE(lir_block_new(ctx, f), nullptr);
  ASSERT_NE(lir_build_call(ctx, fn->cfg->entry, mid, 0, nullptr), nullptr);
  ASSERT_NE(lir_build_call(ctx, fn->cfg->entry, leaf, 0, nullptr), nullptr);
  ASSERT_NE(lir_build_call(ctx, mid->cfg->entry, leaf, 0, nullptr), nullptr);
  ASSERT_NE(lir_build_call(ctx, mid->cfg->entry, leaf, 0, nullptr), nullptr);
  ASSERT_NE(lir_build_call(ctx, orphan->cfg->entry, leaf, 0, nullptr), nullptr);
  // Counts call sites, not callers: one in fn, two in mid and one in orphan.
  EXPECT_EQ(leaf->call_count, 4u);
  // Starts at -1 so that a result of 0 must have been written by the sort.
  int recursion = -1;
  ASSERT_EQ(lir_module_sort_functions(ctx, &recursion), 1);
  EXPECT_EQ(recursion, 0);
  std::vector<lir_function *> order;
  for (lir_list_cell *cell = ctx->module->function_list; cell; cell = cell->next)
    order.push_back(static_cast<lir_function *>(cell->item));
  // fn has no caller either, but it is the root and stays. leaf must precede mid because mid calls
  // it, whatever the order of the calls in fn.
  EXPECT_EQ(order, (std::vector<lir_function *>{leaf, mid, fn}));
  EXPECT_EQ(lir_module_find_function(ctx->module, "mid"), mid);
  EXPECT_EQ(lir_module_find_function(ctx->module, "orphan"), nullptr);

  // Leaf calls mid back: recursion.
  ASSERT_NE(lir_build_call(ctx, leaf->cfg->entry, mid, 0, nullptr), nullptr);
  // leaf and mid now call each other, so no order can put each callee first. The sort still
  // succeeds and reports the cycle through the flag.
  ASSERT_EQ(lir_module_sort_functions(ctx, &recursion), 1);
  EXPECT_EQ(recursion, 1);
}

TEST_F(LirCfg, ParametersAndOp67) {
  lir_function *f = function("f", 3);
  ASSERT_NE(f, nullptr);
  lir_block *b = lir_block_new(ctx, f);
  lir_node *p1 = lir_build_parameter(ctx, b, kI32, 1);
  lir_node *far = lir_build_parameter(ctx, b, kI32, 7); // beyond the parameters: built, not entered
  ASSERT_TRUE(p1 && far);
  EXPECT_EQ(f->param_nodes[1], p1);
  EXPECT_EQ(p1->payload[0], 1u);
  // A slot stays null until a parameter node is built for its index.
  EXPECT_EQ(f->param_nodes[0], nullptr);
  lir_node *n = lir_build_op67(ctx, b, kI32, p1, 42);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->payload[0], 42u);
  EXPECT_EQ(lir_node_get_operand(n, 0), p1);
  lir_node_kill(p1);
  // Killing a parameter node clears its slot, so the function does not keep a pointer to a dead
  // node.
  EXPECT_EQ(f->param_nodes[1], nullptr);
}

TEST_F(LirCfg, DeletingAllNodesEmptiesEveryBlock) {
  std::vector<lir_block *> b = buildCfg(fn, cfgFixtures()[5]);
  ASSERT_EQ(b.size(), 3u);
  for (lir_block *block : b) {
    lir_node *v = value(block);
    store(block, {v});
  }
  // This shape has a block that the entry can't reach, and its nodes must go as well. Each store
  // uses the value before it, so deletion also has to cope with nodes that still have uses.
  lir_function_delete_nodes(fn);
  for (lir_block *block : b) {
    EXPECT_EQ(block->first, nullptr);
    EXPECT_EQ(block->node_count, 0u);
  }
}

// ---- cloning ----

// Structural equality of two functions: blocks matched from the entry along successor order, nodes in list order.
class Matcher {
public:
  // Returns an empty string when the functions match, otherwise the first difference found. One
  // pass pairs up blocks and nodes, and a second compares the links between them through those
  // pairs.
  std::string compare(lir_function *a, lir_function *b) {
    if (a->param_count != b->param_count || a->result_count != b->result_count || a->entry_marker != b->entry_marker)
      return "signatures differ";
    if (!a->cfg->entry || !b->cfg->entry)
      return "no entry";
    std::vector<std::pair<lir_block *, lir_block *>> work = {{a->cfg->entry, b->cfg->entry}};
    // Recorded before the block is visited, so that a loop back to the entry finds the pair and
    // the walk ends.
    blocks[a->cfg->entry] = b->cfg->entry;
    while (!work.empty()) {
      auto [x, y] = work.back();
      work.pop_back();
      std::string why = compareBlocks(x, y);
      if (!why.empty())
        return why;
      // compareBlocks has already found the successor counts equal, so indexing sy with positions
      // from sx stays in range.
      std::vector<lir_block *> sx = successors(x), sy = successors(y);
      for (size_t i = 0; i < sx.size(); ++i) {
        auto found = blocks.find(sx[i]);
        if (found == blocks.end()) {
          blocks[sx[i]] = sy[i];
          work.push_back({sx[i], sy[i]});
        } else if (found->second != sy[i]) {
          // A block reached by a second path must lead to the counterpart it was given on the
          // first, otherwise the two graphs join up differently.
          return "successors differ";
        }
      }
    }
    // Operands, phi inputs, ordering edges and control nodes, now that everything is matched.
    for (auto [x, y] : nodes) {
      // An input may come from a block visited later, as with a phi fed along a loop's back edge,
      // so this can't be checked while blocks are still being paired.
      if (!sameInputs(x, y))
        return "inputs of node " + std::to_string(x->graph.id) + " differ";
    }
    for (auto [x, y] : blocks) {
      lir_node *cx = lir_block_control_node(x), *cy = lir_block_control_node(y);
      if ((cx || cy) && (!cx || !cy || nodes[cx] != cy))
        return "control nodes differ";
      // The successor walk compared only where edges lead. Comparing sides as well catches a copy
      // that swapped the true and false edges.
      std::vector<uint32_t> sidesX, sidesY;
      for (lir_edge *e = x->graph.lists[0][1]; e; e = e->next[1])
        sidesX.push_back(reinterpret_cast<lir_cfg_edge *>(e)->side);
      for (lir_edge *e = y->graph.lists[0][1]; e; e = e->next[1])
        sidesY.push_back(reinterpret_cast<lir_cfg_edge *>(e)->side);
      if (sidesX != sidesY)
        return "branch sides differ";
    }
    return "";
  }

private:
  std::string compareBlocks(lir_block *x, lir_block *y) {
    if (x->terminator != y->terminator)
      return "terminators differ: " + std::to_string(x->terminator) + " " + std::to_string(y->terminator);
    std::vector<lir_node *> nx = blockNodes(x), ny = blockNodes(y);
    if (nx.size() != ny.size())
      return "node counts differ";
    for (size_t i = 0; i < nx.size(); ++i) {
      lir_node *p = nx[i], *q = ny[i];
      // payload_ptr is compared as an address, so a copy must share the data it points to with its
      // source. Payload words are compared byte for byte.
      if (p->opcode != q->opcode || p->type != q->type || p->flags != q->flags ||
          memcmp(p->payload, q->payload, sizeof(p->payload)) != 0 || p->payload_ptr != q->payload_ptr)
        return "node " + std::to_string(p->graph.id) + " differs";
      nodes[p] = q;
    }
    if (successors(x).size() != successors(y).size())
      return "successor counts differ";
    return "";
  }

  // One incoming edge of a node in a form that can be compared across functions. pred is the block
  // a phi input arrives from, and is null for edges without a cfg_edge.
  struct Input {
    uint32_t kind, phi, slot;
    void *source;
    void *pred;
    bool operator==(const Input &o) const {
      return kind == o.kind && phi == o.phi && slot == o.slot && source == o.source && pred == o.pred;
    }
  };

  // Lists the incoming edges of both kinds in list order, so a copy with reordered operands counts
  // as different. With mapped set, sources and predecessors are replaced by their counterparts in
  // the other function.
  std::vector<Input> inputs(lir_node *n, bool mapped) {
    std::vector<Input> out;
    for (uint32_t kind = 0; kind < 2; ++kind)
      for (lir_edge *e = n->graph.lists[kind][0]; e; e = e->next[0]) {
        auto *d = reinterpret_cast<lir_node_edge *>(e);
        void *source = e->ends[0];
        void *pred = d->cfg_edge ? d->cfg_edge->ends[0] : nullptr;
        if (mapped) {
          // The lookup comes first because nodes[] would add a null pair for an unknown source,
          // and the loop in compare could then run into it. An unpaired source becomes null and so
          // can't equal a real one.
          source = nodes.count(static_cast<lir_node *>(source)) ? nodes[static_cast<lir_node *>(source)] : nullptr;
          pred = pred ? blocks[static_cast<lir_block *>(pred)] : nullptr;
        }
        out.push_back({kind, d->phi_input, d->slot, source, pred});
      }
    return out;
  }

  bool sameInputs(lir_node *x, lir_node *y) { return inputs(x, true) == inputs(y, false); }

  // Both maps lead from the first function to the second and are never emptied, so each comparison
  // needs a new Matcher.
  std::map<lir_block *, lir_block *> blocks;
  std::map<lir_node *, lir_node *> nodes;
};

TEST_F(LirCfg, ClonesOfEveryTerminatorKindEqualTheirSource) {
  lir_function *callee = function("callee", 0, 0);
  lir_function *src = function("src", 2);
  ASSERT_TRUE(callee && src);
  ASSERT_NE(lir_block_new(ctx, callee), nullptr);
  // entry -kind 1-> {k2, k3}; k2 -kind 2-> {k4, k5}; k3 -kind 3-> {k4, k5}; k4 -kind 4 without condition-> {k5,
  // k6}; k5 -kind 5-> {k6, k7}; k6 -open kind 5-> k7; k7 returns.
  std::vector<lir_block *> b;
  // b[1] gets no edges, so it is part of the function but can't be reached from the entry.
  for (int i = 0; i < 8; ++i)
    b.push_back(lir_block_new(ctx, src));
  lir_node *p0 = lir_build_parameter(ctx, b[0], kI32, 0);
  lir_node *p1 = lir_build_parameter(ctx, b[0], kI32, 1);
  lir_node *alloca = node(b[0], LIR_OP_ALLOCA, 0x05010203u);
  alloca->payload[2] = 16;
  lir_node *sum = node(b[0], kOpAdd, kI32, {p0, p1});
  // Nonzero flags make a copy that drops them visible to Matcher.
  sum->flags |= 0x6;
  lir_node *s0 = store(b[0], {alloca, sum});
  lir_node *call = lir_build_call(ctx, b[0], callee, 1, &sum);
  lir_node_pin_at_block_end(call, b[0]);
  // Gives the copy an edge that is neither an operand nor a phi input to reproduce.
  ASSERT_NE(lir_node_add_order_edge(src, s0, call), nullptr);
  struct Term {
    int block;
    uint32_t kind;
    bool condition;
    int first, second;
  } terms[] = {{0, 1, true, 2, 3}, {2, 2, true, 4, 5}, {3, 3, true, 4, 5}, {4, 4, false, 5, 6},
               {5, 5, true, 6, 7}, {6, 5, false, 7, -1}};
  for (const Term &t : terms) {
    lir_node *cond = t.condition ? node(b[t.block], kOpCompare, kB32, {sum}) : nullptr;
    ASSERT_EQ(lir_block_set_terminator(ctx, b[t.block], t.kind, cond, b[t.first], t.second < 0 ? nullptr : b[t.second]),
              src);
  }
  // Phis with inputs along every incoming edge, one of them listed in the phi list.
  lir_node *phi5 = node(b[5], LIR_OP_PHI, kI32);
  lir_node *phi5b = node(b[5], LIR_OP_PHI, kI32);
  // The terminators have to be set by now, since the phi inputs follow the edges. b[5] is entered
  // from b[2], b[3] and b[4], so phi5 takes p0 from the first and p1 from the other two.
  for (lir_block *p : predecessors(b[5])) {
    ASSERT_NE(lir_phi_add_incoming(ctx, b[5], phi5, p == b[2] ? p0 : p1, p), nullptr);
    ASSERT_NE(lir_phi_add_incoming(ctx, b[5], phi5b, sum, p), nullptr);
  }
  // The cell lives on the stack, so the list is cleared at the end of the test, before the cell
  // goes away.
  lir_list_cell cell = {nullptr, phi5};
  b[5]->phi_list = &cell;
  lir_node *phi7 = node(b[7], LIR_OP_PHI, kI32);
  for (lir_block *p : predecessors(b[7]))
    ASSERT_NE(lir_phi_add_incoming(ctx, b[7], phi7, p == b[5] ? phi5 : phi5b, p), nullptr);
  lir_node *ret[] = {phi7};
  ASSERT_EQ(lir_block_set_return(ctx, b[7], 1, ret), src);
  store(b[7], {phi7});
  lir_metadata_set_int(src->metadata, "workgroup_size.x", 64);
  src->clone_word = 77;

  uint32_t calls = callee->call_count;
  lir_function *copy = lir_function_clone(ctx, "copy", src);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->name, "copy");
  EXPECT_EQ(Matcher().compare(src, copy), "");
  // The source holds one call, and copying it adds a call site to the same callee; the callee
  // itself is not copied.
  EXPECT_EQ(callee->call_count, calls + 1);
  EXPECT_EQ(lir_metadata_get_int(copy->metadata, "workgroup_size.x"), 64u);
  EXPECT_EQ(copy->clone_word, 77u);
  EXPECT_NE(copy->param_nodes[0], nullptr);
  // The copy must register its own parameter node, not point back at the one in the source.
  EXPECT_NE(copy->param_nodes[0], p0);
  EXPECT_EQ(copy->cfg->exit->terminator, LIR_TERM_EXIT);
  int listed = 0;
  for (lir_block *block : blocksInCreationOrder(copy))
    for (lir_list_cell *c = block->phi_list; c; c = c->next, ++listed)
      EXPECT_EQ(static_cast<lir_node *>(c->item)->opcode, LIR_OP_PHI);
  // Of the three phis only phi5 was put in a phi list, so the copy must list one and not collect
  // the others.
  EXPECT_EQ(listed, 1);
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, copy->locals);
  lir_node *copiedAlloca = static_cast<lir_node *>(cmpbe_ptrset_iter_next(&it));
  // The copied allocation must be in the copy's own set of locals, not just among the nodes of its
  // block.
  ASSERT_NE(copiedAlloca, nullptr);
  EXPECT_EQ(copiedAlloca->payload[2], 16u);
  EXPECT_EQ(lir_module_find_function(ctx->module, "copy"), copy);
  b[5]->phi_list = nullptr;
}

TEST_F(LirCfg, ClonesOfTheFixturesEqualTheirSource) {
  for (const CfgShape &shape : cfgFixtures()) {
    SCOPED_TRACE(shape.name);
    lir_function *src = function(shape.name);
    std::vector<lir_block *> b = buildCfg(src, shape);
    ASSERT_FALSE(b.empty());
    // A value with a store using it gives each block both a node and an operand link to compare.
    for (lir_block *block : b)
      store(block, {value(block)});
    lir_function *copy = lir_function_clone(ctx, "copy", src);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Matcher().compare(src, copy), "");
  }
}

} // namespace

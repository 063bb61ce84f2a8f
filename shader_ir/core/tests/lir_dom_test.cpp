/*
 * Checks a dominator analysis against a slow second computation of the same facts. SetDominance
 * derives dominators, immediate dominators and frontiers straight from the edges, once from the
 * entry and once reversed from the exit. checkDominance runs the library's computation on a
 * function, asks both sides the same questions for each block and each pair of blocks, and returns
 * the differences as text, so an empty string means agreement. The tests feed it fixed shapes,
 * random graphs and graphs edited step by step; two more tests pin hand-worked results and the
 * reuse of a computation that is still valid.
 */
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "lir_ir.h"
#include "lir_surgery.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

// Dominance the textbook way, on sets: Dom(start) = {start}, Dom(b) = {b} + the intersection of Dom(p) over the
// reached neighbours p towards the start, iterated to the fixed point. `reverse` swaps the edge directions and
// starts from the exit.
struct SetDominance {
  std::vector<lir_block *> blocks;
  std::map<lir_block *, size_t> index;
  // False for a block that no path from the start leads to. Its row in `dom` stays all true, so a
  // query has to look here before it trusts that row.
  std::vector<bool> reached;
  std::vector<std::vector<bool>> dom; // dom[b][d]: d dominates b
  // Index of the immediate dominator: -1 for an unreached block, and its own index for the start.
  // immediate(start) is therefore the start itself, which is why children() leaves out the block
  // it is asked about.
  std::vector<int> idom;

  // Each block that an edge leads to must be in `all`, as index.at() throws for a stranger. With a
  // null start nothing is reached: immediate() and common() answer null, and dominates() holds
  // only between a block and itself.
  SetDominance(const std::vector<lir_block *> &all, lir_block *start, bool reverse) : blocks(all) {
    size_t n = blocks.size();
    for (size_t i = 0; i < n; ++i)
      index[blocks[i]] = i;
    auto towards = [&](size_t b) { return reverse ? successors(blocks[b]) : predecessors(blocks[b]); };
    auto away = [&](size_t b) { return reverse ? predecessors(blocks[b]) : successors(blocks[b]); };
    reached.assign(n, false);
    idom.assign(n, -1);
    // Rows start full because the iteration only clears bits, coming down to the largest solution.
    // From empty rows it would settle too early in a loop, where a block's set depends on itself
    // through the back edge.
    dom.assign(n, std::vector<bool>(n, true));
    if (!start)
      return;
    size_t s = index.at(start);
    std::vector<size_t> work = {s};
    reached[s] = true;
    while (!work.empty()) {
      size_t b = work.back();
      work.pop_back();
      for (lir_block *next : away(b))
        if (!reached[index.at(next)]) {
          reached[index.at(next)] = true;
          work.push_back(index.at(next));
        }
    }
    dom[s].assign(n, false);
    dom[s][s] = true;
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t b = 0; b < n; ++b) {
        if (!reached[b] || b == s)
          continue;
        std::vector<bool> meet(n, true);
        for (lir_block *p : towards(b))
          if (reached[index.at(p)])
            for (size_t d = 0; d < n; ++d)
              meet[d] = meet[d] && dom[index.at(p)][d];
        meet[b] = true;
        if (meet != dom[b]) {
          dom[b] = meet;
          changed = true;
        }
      }
    }
    for (size_t b = 0; b < n; ++b) {
      if (!reached[b] || b == s)
        continue;
      // The strict dominator that every other strict dominator dominates.
      for (size_t d = 0; d < n; ++d) {
        if (d == b || !dom[b][d])
          continue;
        // In a chain 0 -> 1 -> 2, Dom(2) = {0, 1, 2}. Candidate 0 fails because 1 is also a strict
        // dominator and does not dominate 0; candidate 1 passes because 0 dominates it, so idom[2]
        // = 1.
        bool deepest = true;
        for (size_t e = 0; e < n && deepest; ++e)
          if (e != b && dom[b][e] && !dom[d][e])
            deepest = false;
        if (deepest)
          idom[b] = static_cast<int>(d);
      }
    }
    idom[s] = static_cast<int>(s);
    for (size_t b = 0; b < n; ++b) {
      if (!reached[b])
        continue;
      for (lir_block *p : towards(b)) {
        size_t pi = index.at(p);
        if (!reached[pi])
          continue;
        // For an edge p -> b, b is in the frontier of each x that dominates p without strictly
        // dominating b. With 0 -> 1 -> 2 -> {1, 3}, the edge 2 -> 1 has Dom(2) = {0, 1, 2}: 0
        // strictly dominates 1 and drops out, while 1 and 2 both get 1. The `x != b` part is what
        // lets a loop header stand in its own frontier.
        for (size_t x = 0; x < n; ++x)
          if (reached[x] && dom[pi][x] && !(dom[b][x] && x != b))
            frontier[blocks[x]].insert(blocks[b]);
      }
    }
  }

  bool dominates(lir_block *a, lir_block *b) const {
    if (a == b)
      return true;
    size_t ai = index.at(a), bi = index.at(b);
    return reached[ai] && reached[bi] && dom[bi][ai];
  }
  lir_block *immediate(lir_block *b) const {
    int i = idom[index.at(b)];
    return i < 0 ? nullptr : blocks[i];
  }
  // The common dominators of two blocks lie on one chain, so the scan keeps the deepest: a
  // candidate replaces `best` when `best` dominates it. For the two arms of a diamond, {0, 1} and
  // {0, 2} share only 0.
  lir_block *common(lir_block *a, lir_block *b) const {
    size_t ai = index.at(a), bi = index.at(b);
    if (!reached[ai] || !reached[bi])
      return nullptr;
    lir_block *best = nullptr;
    for (size_t d = 0; d < blocks.size(); ++d)
      if (dom[ai][d] && dom[bi][d] && (!best || dom[d][index.at(best)]))
        best = blocks[d];
    return best;
  }
  std::set<lir_block *> children(lir_block *b) const {
    std::set<lir_block *> out;
    for (size_t c = 0; c < blocks.size(); ++c)
      if (blocks[c] != b && immediate(blocks[c]) == b)
        out.insert(blocks[c]);
    return out;
  }

  // Filled by the last loop of the constructor. Read with operator[], a block without a frontier
  // gives an empty set.
  std::map<lir_block *, std::set<lir_block *>> frontier;
};

// Copies into a std::set so that two sets compare by content, not by iteration order. A null set
// reads as empty, and a null from the iterator ends the walk.
std::set<lir_block *> members(const cmpbe_ptrset *set) {
  std::set<lir_block *> out;
  if (!set)
    return out;
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, set);
  while (void *m = cmpbe_ptrset_iter_next(&it))
    out.insert(static_cast<lir_block *>(m));
  return out;
}

// Shapes name blocks by number and 0 is the entry, so one 0 in a successor list is an edge back
// into it.
bool entryHasPredecessors(const CfgShape &shape) {
  for (const auto &succs : shape.succs)
    for (int s : succs)
      if (s == 0)
        return true;
  return false;
}

// Compares every answer of both computations with the textbook; returns the differences, one per line.
std::string checkDominance(IrModule &m, lir_function *fn) {
  std::ostringstream out;
  std::vector<lir_block *> blocks = blocksInCreationOrder(fn);
  // Blocks print as their position in creation order; "?" is a pointer that is not among the
  // function's blocks.
  auto name = [&](lir_block *b) {
    for (size_t i = 0; i < blocks.size(); ++i)
      if (blocks[i] == b)
        return std::to_string(i);
    return std::string(b ? "?" : "null");
  };
  // Both computations have to run before any query below. A failure returns text too, so the
  // caller's comparison with "" fails.
  if (!lir_function_compute_dominators(m.testPool.pool(), fn) ||
      !lir_function_compute_dom_frontiers(m.testPool.pool(), fn, 1))
    return "computation failed";
  SetDominance fwd(blocks, fn->cfg->entry, false);
  SetDominance rev(blocks, fn->cfg->exit, true);
  std::set<lir_block *> rootChildren;
  cmpbe_ptrset *sets = lir_cfg_dom_children_sets(m.testPool.pool(), fn->cfg);
  if (!sets)
    return "children sets failed";
  for (lir_block *b : blocks) {
    std::string at = "block " + name(b) + ": ";
    lir_block *want = fwd.immediate(b);
    // The field on the block and the _rec query are compared separately, so neither can go stale
    // behind the other.
    if (b->idom != want)
      out << at << "idom " << name(b->idom) << " want " << name(want) << "\n";
    if (lir_block_idom_rec(b) != want)
      out << at << "record idom " << name(lir_block_idom_rec(b)) << " want " << name(want) << "\n";
    if (lir_block_ipostdom(b) != rev.immediate(b))
      out << at << "ipostdom " << name(lir_block_ipostdom(b)) << " want " << name(rev.immediate(b)) << "\n";
    std::set<lir_block *> df = fwd.frontier[b];
    // A negative postorder stands for a block not reached from the entry. Its frontier field is
    // not read, and the textbook set for it is empty.
    if ((b->postorder >= 0 ? members(b->frontier) : std::set<lir_block *>()) != df)
      out << at << "frontier differs\n";
    if (members(lir_block_dom_frontier(b)) != df)
      out << at << "record frontier differs\n";
    if (members(lir_block_postdom_frontier(b)) != rev.frontier[b])
      out << at << "post-dominance frontier differs\n";
    std::set<lir_block *> kids = fwd.children(b);
    if (members(lir_block_dom_children(b)) != kids)
      out << at << "children differ\n";
    // The children sets are an array indexed by postorder number, so an unreached block has no
    // entry to look at.
    if (b->postorder >= 0 && members(&sets[b->postorder]) != kids)
      out << at << "children set differs\n";
    if (members(lir_block_postdom_children(b)) != rev.children(b))
      out << at << "post-dominator children differ\n";
    for (lir_block *c : blocks) {
      std::string pair = at + "with " + name(c) + ": ";
      bool d = fwd.dominates(b, c), pd = rev.dominates(b, c);
      if (lir_block_dominates(b, c) != d || lir_block_dominates_rec(b, c) != d)
        out << pair << "dominates want " << d << "\n";
      if (lir_block_postdominates(b, c) != pd)
        out << pair << "postdominates want " << pd << "\n";
      // The expected answer has a direction: b must dominate c and c must post-dominate b. In a
      // diamond (0, 3) is equivalent but (3, 0) is not, and the loops ask both orders.
      bool eq = b == c || (d && rev.dominates(c, b) && fwd.reached[fwd.index[b]] && fwd.reached[fwd.index[c]] &&
                           rev.reached[rev.index[b]] && rev.reached[rev.index[c]]);
      if (lir_block_control_equivalent(b, c) != eq)
        out << pair << "control equivalence want " << eq << "\n";
      lir_block *cd = fwd.common(b, c);
      if (lir_block_common_dominator(b, c) != cd || lir_block_common_dominator_rec(b, c) != cd)
        out << pair << "common dominator want " << name(cd) << "\n";
      if (lir_block_common_postdominator(b, c) != rev.common(b, c))
        out << pair << "common post-dominator want " << name(rev.common(b, c)) << "\n";
    }
  }
  return out.str();
}

TEST(LirDominance, FixturesEqualTheTextbook) {
  for (const CfgShape &shape : cfgFixtures()) {
    SCOPED_TRACE(shape.name);
    IrModule m;
    lir_function *fn = m.function();
    ASSERT_FALSE(m.buildCfg(fn, shape).empty());
    EXPECT_EQ(checkDominance(m, fn), "");
    // The analysis must also leave the module valid.
    EXPECT_EQ(verifyModule(m.ctx->module), "");
  }
}

// Expected answers are written out by hand here, so an error in SetDominance itself can't hide one
// in the library.
TEST(LirDominance, KnownShapes) {
  IrModule m;
  lir_function *fn = m.function();
  std::vector<lir_block *> d = m.buildCfg(fn, cfgFixtures()[1]); // diamond
  ASSERT_EQ(lir_function_compute_dominators(m.testPool.pool(), fn), 1);
  EXPECT_EQ(d[3]->idom, d[0]);
  // Each arm dominates itself but not the join, which the other arm also reaches. The frontier
  // fields are already filled by lir_function_compute_dominators alone.
  EXPECT_EQ(members(d[1]->frontier), (std::set<lir_block *>{d[3]}));
  EXPECT_EQ(members(d[2]->frontier), (std::set<lir_block *>{d[3]}));
  ASSERT_EQ(lir_function_compute_dom_frontiers(m.testPool.pool(), fn, 1), 1);
  EXPECT_EQ(members(lir_block_dom_children(d[0])), (std::set<lir_block *>{d[1], d[2], d[3]}));
  EXPECT_EQ(lir_block_ipostdom(d[0]), d[3]);
  EXPECT_TRUE(lir_block_control_equivalent(d[0], d[3]));
  EXPECT_FALSE(lir_block_control_equivalent(d[0], d[1]));

  lir_function *loop = m.function("loop");
  std::vector<lir_block *> l = m.buildCfg(loop, cfgFixtures()[2]); // 0 -> H=1 -> L=2 -> {1, 3}
  ASSERT_EQ(lir_function_compute_dominators(m.testPool.pool(), loop), 1);
  EXPECT_EQ(members(l[2]->frontier), (std::set<lir_block *>{l[1]}));
  EXPECT_EQ(members(l[1]->frontier), (std::set<lir_block *>{l[1]}));
}

TEST(LirDominance, ASecondCallWithoutAChangeDoesNoWork) {
  IrModule m;
  lir_function *fn = m.function();
  std::vector<lir_block *> b = m.buildCfg(fn, cfgFixtures()[2]);
  ASSERT_EQ(lir_function_compute_dominators(m.testPool.pool(), fn), 1);
  // Unchanged addresses are the evidence that the second call kept the earlier results instead of
  // building new ones.
  lir_block **order = fn->cfg->postorder;
  cmpbe_ptrset *frontier = b[1]->frontier;
  ASSERT_EQ(lir_function_compute_dominators(m.testPool.pool(), fn), 1);
  EXPECT_EQ(fn->cfg->postorder, order);
  EXPECT_EQ(b[1]->frontier, frontier);
  // A new block, even without edges, must clear the valid flag, and the next call then builds a
  // new postorder array.
  ASSERT_NE(lir_block_new(m.ctx, fn), nullptr);
  EXPECT_EQ(fn->dominators_valid, 0u);
  ASSERT_EQ(lir_function_compute_dominators(m.testPool.pool(), fn), 1);
  EXPECT_NE(fn->cfg->postorder, order);
}

TEST(LirDominance, RandomGraphsEqualTheTextbook) {
  uint32_t checked = 0;
  // Sizes run from 2 to 24. Only shapes that are really compared count towards 3000, so skipped
  // seeds are made up for by later ones.
  for (uint32_t seed = 1; checked < 3000; ++seed) {
    CfgShape shape = randomCfg(seed, 2 + seed % 23);
    if (entryHasPredecessors(shape))
      continue; // the entry of a function has no predecessors
    IrModule m;
    lir_function *fn = m.function();
    ASSERT_FALSE(m.buildCfg(fn, shape).empty());
    std::string diff = checkDominance(m, fn);
    ASSERT_EQ(diff, "") << "seed " << seed;
    ++checked;
  }
}

TEST(LirDominance, RecomputedAfterEveryChange) {
  // A fixed seed keeps each round's edits the same from run to run, so the round and step in a
  // failure message lead back to it.
  std::mt19937 rng(7);
  for (uint32_t round = 0; round < 200; ++round) {
    uint32_t n = 3 + round % 12;
    CfgShape shape = randomCfg(1000 + round, n);
    if (entryHasPredecessors(shape))
      continue;
    IrModule m;
    lir_function *fn = m.function();
    std::vector<lir_block *> blocks = m.buildCfg(fn, shape);
    ASSERT_FALSE(blocks.empty());
    for (int step = 0; step < 10; ++step) {
      // A new edge into a block other than the entry, a removed edge, a re-terminated block, or surgery.
      // The exit keeps no successors, as the entry keeps no predecessors.
      // (Inserted fall-through blocks stand in the middle of the block list, so the entry is looked up.)
      lir_block *from = blocks[rng() % n];
      if (from == fn->cfg->exit)
        from = fn->cfg->entry;
      lir_block *to = blocks[rng() % n];
      if (to == fn->cfg->entry)
        to = fn->cfg->exit;
      uint32_t op = rng() % 6;
      switch (op) {
      case 3: {
        // Split a block after a node of its own.
        lir_node *at = m.value(from);
        ASSERT_NE(lir_block_split(from, at, 1), nullptr);
        break;
      }
      case 4:
        ASSERT_EQ(lir_cfg_insert_fallthrough_blocks(m.testPool.pool(), fn), 1);
        break;
      case 5:
        // Breaking an infinite loop is asked for with dominators computed for the current graph,
        // which the previous edit may have made invalid.
        ASSERT_EQ(lir_function_compute_dominators(m.testPool.pool(), fn), 1);
        ASSERT_EQ(lir_block_break_infinite_loop(m.testPool.pool(), fn, from), 1);
        break;
      case 0:
        // A block takes at most two successors here, and the new edge goes into the first free
        // slot: 0 for a block without any, else 1.
        if (successors(from).size() < 2)
          ASSERT_NE(lir_cfg_add_edge(fn->cfg, from, to, successors(from).empty() ? 0 : 1), nullptr);
        break;
      case 1:
        if (from->graph.lists[0][1])
          lir_cfg_remove_edge(lir_block_first_succ_edge(from));
        break;
      default:
        ASSERT_NE(lir_block_set_terminator(m.ctx, from, LIR_TERM_BRANCH, nullptr, to, nullptr), nullptr);
      }
      // The textbook is rebuilt from the current edges each time. An edit that failed to
      // invalidate the old analysis would show up here as a difference.
      std::string diff = checkDominance(m, fn);
      ASSERT_EQ(diff, "") << "round " << round << " step " << step << " edit " << op;
      ASSERT_EQ(verifyFunction(fn), "") << "round " << round << " step " << step;
      // Splits and inserted blocks change the list, so the next step must draw from the new one
      // with its new size.
      blocks = blocksInCreationOrder(fn);
      n = static_cast<uint32_t>(blocks.size());
    }
  }
}

} // namespace

/*
 * Checks the loop forest and the queries on it. One test generates random reducible graphs and
 * compares the computed forest with natural loops found independently through dominator sets. The
 * others build small graphs for particular cases: self loops, irreducible pairs, loops at the
 * entry, unreached blocks, single exits and counted loops. Header trip counts are also checked by
 * running the function in the interpreter and counting the evaluations of the phi.
 */
#include "lir_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_interp.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

// Copies into an ordered set so that comparisons do not depend on the pointer set's iteration
// order.
std::set<lir_block *> members(const cmpbe_ptrset &set) {
  std::set<lir_block *> out;
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, &set);
  while (void *m = cmpbe_ptrset_iter_next(&it))
    out.insert(static_cast<lir_block *>(m));
  return out;
}

// The result includes the loop's header, as the natural loops it is compared with do.
std::set<lir_block *> allBlocks(lir_context *ctx, const lir_loop *loop) {
  cmpbe_ptrset set;
  cmpbe_ptrset_init(&set, ctx->pool);
  EXPECT_EQ(lir_loop_collect_all_blocks(loop, &set), 1);
  return members(set);
}

// A structured (hence reducible) random CFG: sequences, two-way branches, while loops, bottom-tested loops and
// loops with two latches.
struct Builder {
  std::mt19937 rng;
  // succs[b] lists the successors of block b, and a block's number is its position here. Each kind
  // of region creates its entry block first, so the outermost region starts at block 0.
  std::vector<std::vector<int>> succs;
  int block() {
    succs.push_back({});
    return int(succs.size() - 1);
  }
  // A region from entry to exit; returns {entry, exit} where exit has no successor yet.
  std::pair<int, int> region(int depth) {
    // At depth 0 a region is a single block, which ends the recursion. Above that, one draw in six
    // also yields a single block, so the nesting varies.
    int kind = depth <= 0 ? 0 : int(rng() % 6);
    switch (kind) {
    case 0: {
      int b = block();
      return {b, b};
    }
    // The exit of a has no successor yet, so assigning its list here overwrites nothing. The other
    // cases depend on the same promise.
    case 1: { // sequence
      auto a = region(depth - 1), b = region(depth - 1);
      succs[a.second] = {b.first};
      return {a.first, b.second};
    }
    case 2: { // if-else
      int cond = block();
      auto t = region(depth - 1), f = region(depth - 1);
      int join = block();
      succs[cond] = {t.first, f.first};
      succs[t.second] = {join};
      succs[f.second] = {join};
      return {cond, join};
    }
    case 3: { // while: header tests, body returns to it
      int header = block();
      auto body = region(depth - 1);
      int exit = block();
      succs[header] = {body.first, exit};
      succs[body.second] = {header};
      return {header, exit};
    }
    // The region's entry is the body's entry, not a new block. If the body itself starts with a
    // loop header, both loops share it, and both the forest and naturalLoops treat them as one
    // loop.
    case 4: { // bottom-tested loop
      auto body = region(depth - 1);
      int latch = block(), exit = block();
      succs[body.second] = {latch};
      succs[latch] = {body.first, exit};
      return {body.first, exit};
    }
    // Two edges lead back to the header, one from split and one from latchA, and both must end up
    // in a single loop.
    default: { // two latches
      int header = block();
      auto body = region(depth - 1);
      int split = block(), latchA = block(), exit = block();
      succs[header] = {body.first};
      succs[body.second] = {split};
      succs[split] = {latchA, header};
      succs[latchA] = {header, exit};
      return {header, exit};
    }
    }
  }
};

// Natural loops: for every back edge v -> h (h dominates v) the blocks that reach v without passing h.
std::map<int, std::set<int>> naturalLoops(const std::vector<std::vector<int>> &succs) {
  int n = int(succs.size());
  std::vector<std::vector<int>> preds(n);
  for (int v = 0; v < n; ++v)
    for (int s : succs[v])
      preds[s].push_back(v);
  // Dominator sets by iteration: block 0 starts with itself alone, the others with all blocks, and
  // the sets shrink until a round changes nothing. This is slow but shares no code with the
  // implementation under test.
  std::vector<std::set<int>> dom(n);
  std::set<int> all;
  for (int v = 0; v < n; ++v)
    all.insert(v);
  for (int v = 0; v < n; ++v)
    dom[v] = v == 0 ? std::set<int>{0} : all;
  for (bool changed = true; changed;) {
    changed = false;
    for (int v = 1; v < n; ++v) {
      std::set<int> d = all;
      // A dominator of v other than v has to dominate every predecessor, hence the intersection.
      // Adding v afterwards restores the block itself.
      for (int p : preds[v]) {
        std::set<int> x;
        for (int k : d)
          if (dom[p].count(k))
            x.insert(k);
        d = x;
      }
      d.insert(v);
      if (d != dom[v]) {
        dom[v] = d;
        changed = true;
      }
    }
  }
  std::map<int, std::set<int>> loops;
  for (int v = 0; v < n; ++v)
    for (int h : succs[v])
      if (dom[v].count(h)) {
        // Keyed by header, so several back edges into one header merge into one body.
        std::set<int> &body = loops[h];
        // With the header already present, the backward walk does not continue through its
        // predecessors and stays inside the loop.
        body.insert(h);
        std::vector<int> work{v};
        while (!work.empty()) {
          int x = work.back();
          work.pop_back();
          if (body.insert(x).second)
            for (int p : preds[x])
              work.push_back(p);
        }
      }
  return loops;
}

// The seed fixes the graph, so a failure that prints a seed can be reproduced on its own.
TEST(LirLoops, ForestEqualsNaturalLoopsOnRandomReducibleGraphs) {
  for (uint32_t seed = 1; seed <= 2000; ++seed) {
    Builder b{std::mt19937(seed), {}};
    auto whole = b.region(4);
    // The region's exit has no successor, and this extra block gives it one and ends the function.
    int exit = b.block();
    b.succs[whole.second] = {exit};
    IrModule m;
    lir_function *fn = m.function();
    std::vector<lir_block *> blocks = m.buildCfg(fn, CfgShape{"random", b.succs});
    ASSERT_FALSE(blocks.empty());
    lir_loop *root = lir_function_compute_loops(m.ctx->pool, fn);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, LIR_LOOP_ROOT);
    std::map<int, std::set<int>> expected = naturalLoops(b.succs);
    expected.erase(0); // the entry heads the root
    std::set<lir_block *> headers;
    // The header's loop field must name its own loop rather than the one around it, which depends
    // on the order in which lir_loop_assign_depths writes.
    for (auto &[h, body] : expected) {
      lir_loop *loop = blocks[h]->loop;
      ASSERT_NE(loop, nullptr) << seed;
      ASSERT_EQ(loop->header, blocks[h]) << "seed " << seed << " header " << h;
      EXPECT_EQ(loop->kind, LIR_LOOP_REDUCIBLE) << seed;
      std::set<lir_block *> want;
      for (int k : body)
        want.insert(blocks[k]);
      // Compares whole bodies with nested loops included, since a natural loop contains the blocks
      // of the loops inside it.
      EXPECT_EQ(allBlocks(m.ctx, loop), want) << "seed " << seed << " header " << h;
      headers.insert(blocks[h]);
    }
    // No other loops, and depth follows the parent chain.
    for (size_t i = 0; i < blocks.size(); ++i) {
      lir_loop *loop = blocks[i]->loop;
      ASSERT_NE(loop, nullptr);
      // The loop above proved that each expected loop exists; this is the other direction, that no
      // block belongs to a loop with an unexpected header.
      if (loop->kind != LIR_LOOP_ROOT)
        EXPECT_TRUE(headers.count(loop->header)) << seed;
      EXPECT_EQ(loop->depth, loop->parent ? loop->parent->depth + 1 : 0u) << seed;
    }
  }
}

class LirLoopShapes : public ::testing::Test, public IrModule {
protected:
  lir_function *fn = nullptr;
  void SetUp() override { fn = function(); }
  std::vector<lir_block *> build(std::vector<std::vector<int>> succs) { return buildCfg(fn, CfgShape{"", succs}); }
  lir_node *i32(lir_block *block, int64_t v) {
    // Keeps the low 32 bits, so the cases can give -1 or 0x80000000 as plain 64-bit numbers.
    uint32_t x = uint32_t(v);
    return lir_build_const_u32(ctx, block, kI32, 1, &x);
  }
};

// Covers forms the random graphs cannot produce or that get no record of their own.
TEST_F(LirLoopShapes, SelfLoopIrreduciblePairAndEntryHeader) {
  // 0 -> 1; 1 -> 1, 2.
  std::vector<lir_block *> self = build({{1}, {1, 2}, {}});
  ASSERT_NE(lir_function_compute_loops(ctx->pool, fn), nullptr);
  lir_loop *loop = self[1]->loop;
  EXPECT_EQ(loop->kind, LIR_LOOP_REDUCIBLE);
  EXPECT_EQ(loop->header, self[1]);
  // A header is not a member of its own block set, so a loop made of a single block has an empty
  // one.
  EXPECT_EQ(cmpbe_ptrset_size(&loop->blocks), 0u);
  EXPECT_TRUE(lir_block_in_loop(self[1]));
  EXPECT_FALSE(lir_block_in_loop(self[2]));

  // 0 -> 1, 2; 1 <-> 2; 2 -> 3.
  lir_function *pair = function("pair");
  std::vector<lir_block *> p = buildCfg(pair, CfgShape{"", {{1, 2}, {2}, {1, 3}, {}}});
  ASSERT_NE(lir_function_compute_loops(ctx->pool, pair), nullptr);
  // Block 0 enters the cycle at both 1 and 2. Whichever is numbered first becomes the header, so
  // the test asks only that both share one irreducible loop.
  EXPECT_EQ(p[1]->loop->kind, LIR_LOOP_IRREDUCIBLE);
  EXPECT_EQ(p[1]->loop, p[2]->loop);

  // 0 -> 1, 2; 1 -> 0: the entry heads the root, no record of its own.
  lir_function *entryLoop = function("entry");
  std::vector<lir_block *> e = buildCfg(entryLoop, CfgShape{"", {{1, 2}, {0}, {}}});
  lir_loop *root = lir_function_compute_loops(ctx->pool, entryLoop);
  ASSERT_NE(root, nullptr);
  // Block 1 closes a cycle through the entry but stays a direct member of the root.
  EXPECT_EQ(e[1]->loop, root);
  EXPECT_EQ(cmpbe_ptrset_size(&root->children), 0u);
}

// Block 4 would be a second way into the loop if it counted. Since the entry does not reach it,
// its edge is ignored and its own loop field stays null.
TEST_F(LirLoopShapes, DeadBlockIntoALoopDoesNotMakeItIrreducible) {
  // 0 -> 1; 1 -> 2; 2 -> 1, 3; 4 (unreached) -> 2.
  std::vector<lir_block *> b = build({{1}, {2}, {1, 3}, {}, {2}});
  lir_loop *root = lir_function_compute_loops(ctx->pool, fn);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(b[1]->loop->kind, LIR_LOOP_REDUCIBLE);
  EXPECT_EQ(b[1]->loop->header, b[1]);
  EXPECT_EQ(b[4]->loop, nullptr);
}

TEST_F(LirLoopShapes, SingleExitingBlock) {
  // 0 -> 1; 1 -> 2, 3; 2 -> 1: one exit edge.
  std::vector<lir_block *> b = build({{1}, {2, 3}, {1}, {}});
  ASSERT_NE(lir_function_compute_loops(ctx->pool, fn), nullptr);
  lir_block *exiting = nullptr;
  EXPECT_EQ(lir_loop_single_exiting_block(b[1]->loop, &exiting), 1);
  EXPECT_EQ(exiting, b[1]);
  // The exit guarded by a constant false: no exiting block.
  lir_function *f2 = function("guarded");
  lir_block *entry = lir_block_new(ctx, f2), *header = lir_block_new(ctx, f2), *exit = lir_block_new(ctx, f2);
  ASSERT_TRUE(lir_block_set_terminator(ctx, entry, LIR_TERM_BRANCH, nullptr, header, nullptr));
  // The exit lies on the true side of a constant 0, so that edge is never taken and no leaving
  // edge remains.
  ASSERT_TRUE(lir_block_set_terminator(ctx, header, LIR_TERM_BRANCH, i32(header, 0), exit, header));
  ASSERT_TRUE(lir_block_set_return(ctx, exit, 0, nullptr));
  ASSERT_NE(lir_function_compute_loops(ctx->pool, f2), nullptr);
  EXPECT_EQ(lir_loop_single_exiting_block(header->loop, &exiting), 0);
  // Two exits.
  lir_function *f3 = function("two");
  // Blocks 1 and 2 both leave to block 3. The shared target does not help, because leaving edges
  // are counted.
  std::vector<lir_block *> t = buildCfg(f3, CfgShape{"", {{1}, {2, 3}, {1, 3}, {}}});
  ASSERT_NE(lir_function_compute_loops(ctx->pool, f3), nullptr);
  EXPECT_EQ(lir_loop_single_exiting_block(t[1]->loop, &exiting), 0);
}

// entry -> header; header: i = phi(start, i + step); exits when i >= bound (true side; signed, or unsigned under
// predicate 6), else body -> header. The count is how many times the header's test runs, which an observer of the
// interpreter counts as the phi's evaluations while the original loop runs; 0 where the phi never reaches the
// bound.
TEST_F(LirLoopShapes, HeaderTripCount) {
  // Two of the rows traced: 0 to 10 by 3 tests the phi at 0, 3, 6, 9 and 12, which is 5 times; -20
  // to -3 by 4 tests -20, -16, -12, -8, -4 and 0, which is 6. In the unsigned row with bound
  // 0x80000000 the phi takes 0, 0x40000000 and 0x80000000, giving 3.
  struct Case {
    int64_t start, bound, step;
    uint32_t predicate;
    int64_t count;
  } cases[] = {
      {0, 10, 2, 2, 6},  {0, 10, 1, 2, 11}, {3, 10, 0, 2, 0},  {0, 10, 3, 2, 5},       {0, 9, 2, 2, 6},
      {7, 3, 1, 2, 1},   {5, 5, 4, 2, 1},   {0, 10, -1, 2, 0}, {-20, -3, 4, 2, 6},
      // the phi would wrap around the lane before it reaches the bound
      {0, 0x7ffffff0, 0x20, 2, 0},
      // 0x80000000 is below 0 signed, far above it unsigned
      {0, int64_t(0x80000000u), 0x40000000, 2, 1}, {0, int64_t(0x80000000u), 0x40000000, 6, 3},
      {0, int64_t(0xfffffff0u), 0x10000000, 6, 0},
  };
  for (const Case &c : cases) {
    lir_function *f = function(("h" + std::to_string(c.start) + "_" + std::to_string(c.bound) + "_" +
                                std::to_string(c.step) + "_" + std::to_string(c.predicate))
                                   .c_str());
    lir_block *entry = lir_block_new(ctx, f), *header = lir_block_new(ctx, f), *body = lir_block_new(ctx, f);
    lir_block *exit = lir_block_new(ctx, f);
    lir_node *start = i32(entry, c.start);
    ASSERT_TRUE(lir_block_set_terminator(ctx, entry, LIR_TERM_BRANCH, nullptr, header, nullptr));
    lir_node *phi = lir_build_phi_typed(ctx, header, kI32);
    lir_node *cmp = node(header, LIR_OP_ICMP, kB32, {phi, i32(header, c.bound)});
    cmp->payload[0] = c.predicate;
    // The exit is on the true side, as lir_loop_header_trip_count requires.
    ASSERT_TRUE(lir_block_set_terminator(ctx, header, LIR_TERM_BRANCH, cmp, exit, body));
    lir_node *next = node(body, LIR_OP_IADD, kI32, {phi, i32(body, c.step)});
    ASSERT_TRUE(lir_block_set_terminator(ctx, body, LIR_TERM_BRANCH, nullptr, header, nullptr));
    ASSERT_TRUE(lir_phi_add_incoming(ctx, header, phi, start, entry) && lir_phi_add_incoming(ctx, header, phi, next, body));
    ASSERT_TRUE(lir_block_set_return(ctx, exit, 0, nullptr));
    ASSERT_NE(lir_function_compute_loops(ctx->pool, f), nullptr);
    // Starts at -1, a value no case expects, so a call that left it unwritten would be noticed.
    int64_t count = -1;
    lir_node *found = nullptr;
    ASSERT_EQ(lir_loop_header_trip_count(header->loop, &found, &count), 1);
    EXPECT_EQ(found, phi);
    EXPECT_EQ(count, c.count) << c.start << " " << c.bound << " " << c.step;
    // A count of 0 has no finite number of tests to observe, and large counts could exceed the
    // interpreter's budget of 1000.
    if (count == 0 || count > 100)
      continue;
    // State for the observer below, which captures nothing and receives this through its data
    // pointer.
    struct Seen {
      lir_node *phi;
      int64_t entries = 0;
    } seen{phi};
    lir_node *results[1];
    int notFinished = 1;
    ASSERT_EQ(lir_interp_run(ctx, ctx->pool, f, 0, results, 1000, &notFinished, nullptr, nullptr,
                             [](lir_node *n, void *data) {
                               auto *s = static_cast<Seen *>(data);
                               // Adds 1 when the evaluated node is the phi and 0 otherwise. The
                               // phi is evaluated once each time the header runs, so the total is
                               // the number of header executions.
                               s->entries += n == s->phi;
                               return 1;
                             },
                             &seen),
              1);
    EXPECT_EQ(notFinished, 0);
    EXPECT_EQ(seen.entries, count) << c.start << " " << c.bound << " " << c.step;
  }
}

// entry -> latch-loop: i = phi(start, n); n = i + 1; back to the header while n < bound.
TEST_F(LirLoopShapes, SmallCountedLoopBound) {
  // The three cases are one that fits, one whose bound is just above the limit of 127, and one
  // that starts above its bound.
  struct Case {
    int64_t start, bound;
    int small;
  } cases[] = {{0, 100, 1}, {0, 128, 0}, {5, 3, 0}};
  for (const Case &c : cases) {
    lir_function *f = function(("c" + std::to_string(c.bound) + std::to_string(c.start)).c_str());
    // A single block is both header and latch, so the phi's back edge comes from the header
    // itself.
    lir_block *entry = lir_block_new(ctx, f), *loop = lir_block_new(ctx, f), *exit = lir_block_new(ctx, f);
    lir_node *start = i32(entry, c.start);
    ASSERT_TRUE(lir_block_set_terminator(ctx, entry, LIR_TERM_BRANCH, nullptr, loop, nullptr));
    lir_node *phi = lir_build_phi_typed(ctx, loop, kI32);
    lir_node *next = node(loop, LIR_OP_IADD, kI32, {phi, i32(loop, 1)});
    lir_node *cmp = node(loop, LIR_OP_ICMP, kB32, {next, i32(loop, c.bound)});
    // The true side returns to the header, and predicate 5 is one of the two accepted in that
    // position.
    cmp->payload[0] = 5;
    ASSERT_TRUE(lir_block_set_terminator(ctx, loop, LIR_TERM_BRANCH, cmp, loop, exit));
    ASSERT_TRUE(lir_phi_add_incoming(ctx, loop, phi, start, entry) && lir_phi_add_incoming(ctx, loop, phi, next, loop));
    ASSERT_TRUE(lir_block_set_return(ctx, exit, 0, nullptr));
    ASSERT_NE(lir_function_compute_loops(ctx->pool, f), nullptr);
    lir_node *p = nullptr;
    int64_t s = -1, b = -1, step = -1;
    // The general matcher accepts all three cases, since it places no limits on start and bound;
    // only the small variant rejects two of them.
    EXPECT_EQ(lir_loop_match_counted(loop->loop, loop, &p, &s, &b, &step), 1);
    EXPECT_EQ(p, phi);
    EXPECT_EQ(s, c.start);
    EXPECT_EQ(b, c.bound);
    EXPECT_EQ(step, 1);
    // Null outputs are allowed here, which makes the call a plain yes-or-no question.
    EXPECT_EQ(lir_loop_match_small_counted(loop->loop, loop, nullptr, nullptr, nullptr), c.small) << c.bound;
  }
}

} // namespace

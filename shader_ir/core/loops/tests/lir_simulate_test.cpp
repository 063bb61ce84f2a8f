#include <gtest/gtest.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_interp.h"
#include "lir_loop.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

// entry -> H; H: i = phi(start, n); stays (to B) while compare(i, bound) with the predicate holds, else leaves to X
// (or the reverse when exitOnTrue); B: n = i + step -> H. X returns i.
struct CountedLoop {
  lir_function *fn;
  lir_block *header, *body;
  lir_node *phi, *next;
};

class LirSimulate : public ::testing::Test, public IrModule {
protected:
  lir_node *i32(lir_block *b, uint32_t v) { return lir_build_const_u32(ctx, b, kI32, 1, &v); }
  CountedLoop build(const char *name, uint32_t start, uint32_t bound, uint32_t predicate, bool exitOnTrue,
                    uint32_t step = 1, bool constantCondition = false) {
    CountedLoop l{};
    l.fn = function(name);
    lir_block *entry = lir_block_new(ctx, l.fn);
    l.header = lir_block_new(ctx, l.fn);
    l.body = lir_block_new(ctx, l.fn);
    lir_block *exit = lir_block_new(ctx, l.fn);
    lir_node *s = i32(entry, start);
    EXPECT_TRUE(lir_block_set_terminator(ctx, entry, LIR_TERM_BRANCH, nullptr, l.header, nullptr));
    l.phi = lir_build_phi_typed(ctx, l.header, kI32);
    lir_node *cond;
    if (constantCondition) {
      cond = lir_build_const_bool_splat(ctx, l.header, 1, 1, lir_width_32);
    } else {
      cond = node(l.header, 28, kB32, {l.phi, i32(l.header, bound)});
      cond->payload[0] = predicate;
    }
    EXPECT_TRUE(lir_block_set_terminator(ctx, l.header, LIR_TERM_BRANCH, cond, exitOnTrue ? exit : l.body,
                                         exitOnTrue ? l.body : exit));
    l.next = node(l.body, 0, kI32, {l.phi, i32(l.body, step)});
    EXPECT_TRUE(lir_block_set_terminator(ctx, l.body, LIR_TERM_BRANCH, nullptr, l.header, nullptr));
    EXPECT_TRUE(lir_phi_add_incoming(ctx, l.header, l.phi, s, entry));
    EXPECT_TRUE(lir_phi_add_incoming(ctx, l.header, l.phi, l.next, l.body));
    EXPECT_TRUE(lir_block_set_return(ctx, exit, 1, &l.phi));
    return l;
  }
  void simulate(const CountedLoop &l, uint32_t *count, lir_node **phi) {
    ASSERT_NE(lir_function_compute_loops(ctx->pool, l.fn), nullptr);
    ASSERT_EQ(lir_loop_simulate_trip_count(ctx, ctx->pool, l.header->loop, count, phi), 1);
  }
};

TEST_F(LirSimulate, Cases) {
  struct Case {
    const char *name;
    uint32_t start, bound, predicate;
    bool exitOnTrue, constant;
    uint32_t count;
    bool withPhi;
  } cases[] = {
      {"less5", 0, 5, 5, false, false, 5, true},
      {"constant", 0, 5, 5, false, true, 0xffffffffu, false},
      {"bound1000", 0, 1000, 5, false, false, 0xffffffffu, false},
      {"ge10", 0, 10, 2, true, false, 10, true},
      {"from7", 7, 3, 5, false, false, 0, true},
  };
  for (const Case &c : cases) {
    CountedLoop l = build(c.name, c.start, c.bound, c.predicate, c.exitOnTrue, 1, c.constant);
    uint32_t count = 0;
    lir_node *phi = reinterpret_cast<lir_node *>(1);
    simulate(l, &count, &phi);
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_EQ(phi, c.withPhi ? l.phi : nullptr) << c.name;
  }
}

// For header-tested counted loops the simulated count is the number of times the loop stays, that is the trips
// through the body, which an observer also counts while the interpreter runs the original loop; the header's
// test runs once more, as many times as the header formula counts.
TEST_F(LirSimulate, CountedLoopsAgreeWithTheInterpreterAndTheHeaderFormula) {
  struct Case {
    uint32_t start, bound, step;
  } cases[] = {{0, 10, 1}, {0, 10, 2}, {0, 9, 2}, {0, 10, 3}, {3, 40, 3}, {0, 0, 1}, {5, 2, 1}, {1, 60, 7}};
  for (const Case &c : cases) {
    CountedLoop l = build(("c" + std::to_string(c.start) + "_" + std::to_string(c.bound) + "_" + std::to_string(c.step)).c_str(),
                          c.start, c.bound, 2, true, c.step);
    uint32_t count = 0;
    lir_node *phi = nullptr;
    simulate(l, &count, &phi);
    struct Seen {
      lir_node *phi, *next;
      uint32_t header = 0, body = 0;
    } seen{l.phi, l.next};
    lir_node *results[1];
    int notFinished = 1;
    ASSERT_EQ(lir_interp_run(ctx, ctx->pool, l.fn, 1, results, 10000, &notFinished, nullptr, nullptr,
                             [](lir_node *n, void *data) {
                               auto *s = static_cast<Seen *>(data);
                               s->header += n == s->phi;
                               s->body += n == s->next;
                               return 1;
                             },
                             &seen),
              1);
    ASSERT_EQ(notFinished, 0);
    EXPECT_EQ(count, seen.body) << c.bound;
    EXPECT_EQ(count + 1, seen.header) << c.bound;
    int64_t formula = -1;
    ASSERT_EQ(lir_loop_header_trip_count(l.header->loop, nullptr, &formula), 1);
    EXPECT_EQ(formula, int64_t{seen.header}) << c.start << " " << c.bound << " " << c.step;
  }
}

// Two exits, each control-equivalent with the header: the header leaves while i >= first (to a block that never
// reaches the function's exit, as a discarded invocation does, so the body still post-dominates the header) and
// the body leaves while i >= second. The smaller count wins, with the header's phi.
TEST_F(LirSimulate, TheSmallerOfTwoExitsWins) {
  struct Case {
    uint32_t first, second, count;
  } cases[] = {{7, 3, 3}, {3, 7, 3}, {4, 4, 4}};
  for (const Case &c : cases) {
    lir_function *fn = function(("two" + std::to_string(c.first) + "_" + std::to_string(c.second)).c_str());
    lir_block *entry = lir_block_new(ctx, fn), *header = lir_block_new(ctx, fn), *body = lir_block_new(ctx, fn);
    lir_block *latch = lir_block_new(ctx, fn), *discard = lir_block_new(ctx, fn), *exit = lir_block_new(ctx, fn);
    lir_node *start = i32(entry, 0);
    ASSERT_TRUE(lir_block_set_terminator(ctx, entry, LIR_TERM_BRANCH, nullptr, header, nullptr));
    lir_node *phi = lir_build_phi_typed(ctx, header, kI32);
    lir_node *leaveFirst = node(header, LIR_OP_ICMP, kB32, {phi, i32(header, c.first)});
    leaveFirst->payload[0] = 2;
    ASSERT_TRUE(lir_block_set_terminator(ctx, header, LIR_TERM_BRANCH, leaveFirst, discard, body));
    ASSERT_TRUE(lir_block_set_terminator(ctx, discard, LIR_TERM_BRANCH, nullptr, discard, nullptr));
    lir_node *leaveSecond = node(body, LIR_OP_ICMP, kB32, {phi, i32(body, c.second)});
    leaveSecond->payload[0] = 2;
    ASSERT_TRUE(lir_block_set_terminator(ctx, body, LIR_TERM_BRANCH, leaveSecond, exit, latch));
    lir_node *next = node(latch, LIR_OP_IADD, kI32, {phi, i32(latch, 1)});
    ASSERT_TRUE(lir_block_set_terminator(ctx, latch, LIR_TERM_BRANCH, nullptr, header, nullptr));
    ASSERT_TRUE(lir_phi_add_incoming(ctx, header, phi, start, entry));
    ASSERT_TRUE(lir_phi_add_incoming(ctx, header, phi, next, latch));
    ASSERT_TRUE(lir_block_set_return(ctx, exit, 1, &phi));
    ASSERT_NE(lir_function_compute_loops(ctx->pool, fn), nullptr);
    ASSERT_EQ(header->loop->header, header);
    uint32_t count = 0;
    lir_node *found = nullptr;
    ASSERT_EQ(lir_loop_simulate_trip_count(ctx, ctx->pool, header->loop, &count, &found), 1);
    EXPECT_EQ(count, c.count) << c.first << " " << c.second;
    EXPECT_EQ(found, phi);
  }
}

} // namespace

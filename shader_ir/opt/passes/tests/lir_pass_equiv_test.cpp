// The passes on random functions with local variables: interpreted before and after, the values must be equal
// bit for bit, and the verifier, dominance and ordering checks of the runner must hold afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "lir_opt_test_equiv.h"
#include "lir_pass.h"
#include "lir_swizzle_legal.h"

namespace {

using namespace lir_opt_test;

// The number of random functions per pass: VESK_LIR_EQUIV_SAMPLES, else a count fit for CI.
uint32_t samples() {
  const char *text = getenv("VESK_LIR_EQUIV_SAMPLES");
  return text ? uint32_t(strtoul(text, nullptr, 10)) : 200;
}

class PassEquivalence : public ::testing::TestWithParam<const char *> {};

TEST_P(PassEquivalence, KeepsRandomFunctionsWithMemoryEquivalent) {
  EquivalenceSettings settings;
  uint32_t compared = 0, runs = 0;
  for (uint32_t seed = 0; seed < samples(); ++seed) {
    lir_test::IrModule m;
    Choices in(seed);
    lir_function *fn = generateFunction(m, in, "generated", true);
    ASSERT_NE(fn, nullptr) << seed;
    ASSERT_EQ(lir_test::verifyFunction(fn), "") << seed;
    EquivalenceReport report = checkEquivalence(m, fn, runPass(GetParam()), in, settings);
    EXPECT_TRUE(report.ok(settings)) << GetParam() << ", seed " << seed << ": " << report.text();
    compared += report.compared;
    runs += report.runs;
  }
  EXPECT_GE(compared, runs * 9 / 10);
}

// With the pool failing after k more blocks, for every k until the pass succeeds: the pass answers 0 only when
// the pool failed, and the sanitizers see nothing.
TEST_P(PassEquivalence, FailsCleanlyWhenMemoryRunsOut) {
  for (uint32_t seed = 0; seed < 4; ++seed) {
    bool succeeded = false;
    for (long k = 0; k < 4000 && !succeeded; ++k) {
      lir_test::IrModule m(256);
      Choices in(seed);
      lir_function *fn = generateFunction(m, in, "generated", true);
      ASSERT_NE(fn, nullptr);
      m.testPool.failAfter(k);
      succeeded = runPass(GetParam())(m.ctx, fn) != 0;
      if (!succeeded)
        EXPECT_TRUE(m.testPool.failed()) << GetParam() << ": failed without a pool failure at k = " << k;
    }
    EXPECT_TRUE(succeeded) << GetParam() << ", seed " << seed;
  }
}

// The check sees what a wrong transformation of memory does: dropping the stores outside the entry block changes
// the values of some functions.
TEST(PassEquivalenceRunner, SeesLostStores) {
  auto dropStores = [](lir_context *, lir_function *fn) {
    for (lir_block *b : lir_test::blocksInCreationOrder(fn))
      if (b != fn->cfg->entry)
        for (lir_node *n : lir_test::blockNodes(b))
          if (n->opcode == LIR_OP_STORE) {
            lir_node_order_memory(n);
            lir_node_delete(n);
          }
    return 1;
  };
  uint32_t seen = 0;
  for (uint32_t seed = 0; seed < 100; ++seed) {
    lir_test::IrModule m;
    Choices in(seed);
    lir_function *fn = generateFunction(m, in, "generated", true);
    ASSERT_NE(fn, nullptr);
    seen += !checkEquivalence(m, fn, dropStores, in).faults.empty();
  }
  EXPECT_GT(seen, 5u);
}

// Every value-keeping pass in one pipeline through lir_run_pass_list, ending with the passes that prepare the
// translation: the values stay, and so does every swizzle's legality.
TEST(PassEquivalencePipeline, AllValueKeepingPassesThenTranslationPreparation) {
  static const char *const kNames[] = {"control_dep_calc", "tls2alloca", "workgroup2alloca", "mem2reg",
                                       "optimize_memcpy", "tls_load_store_split", "ls_merge", "simplify_nodes", "cse_nodes",
                                       "optimize_basic_block_sequences", "optimize_basic_block_joins",
                                       "find_best_block", "split_blocks", "remove_undefs", "optimize_precision",
                                       "varying_precision", "rewrite_tex_ops", "transform_vector_combine",
                                       "split_vector_combine", "legalize_swizzle", "remove_dead_code",
                                       "normalize_before_llvm"};
  std::vector<lir_pass_entry> entries;
  for (const char *name : kNames) {
    const lir_pass_descriptor *pass = lir_pass_find(name);
    ASSERT_NE(pass, nullptr) << name;
    entries.push_back({pass, nullptr, 0});
  }
  entries.push_back({nullptr, nullptr, 0});
  Transform pipeline = [&](lir_context *ctx, lir_function *) {
    lir_pass_state state{};
    state.context = ctx;
    state.module = ctx->module;
    int ok = lir_run_pass_list(&state, entries.data());
    EXPECT_EQ(state.passes_run, ok ? uint32_t(entries.size() - 1) : state.passes_run);
    return ok;
  };
  EquivalenceSettings settings;
  uint32_t illegal = 0;
  for (uint32_t seed = 0; seed < samples(); ++seed) {
    lir_test::IrModule m;
    Choices in(seed);
    in.favourLanes(seed % 2 == 1);
    lir_function *fn = generateFunction(m, in, "generated", seed % 3 != 0);
    ASSERT_NE(fn, nullptr) << seed;
    EquivalenceReport report = checkEquivalence(m, fn, pipeline, in, settings);
    EXPECT_TRUE(report.ok(settings)) << "seed " << seed << ": " << report.text();
    for (lir_block *b : lir_test::blocksInCreationOrder(fn))
      for (lir_node *n : lir_test::blockNodes(b))
        illegal += n->opcode == LIR_OP_SWIZZLE && !lir_node_swizzle_is_legal(n);
  }
  EXPECT_EQ(illegal, 0u);
}

INSTANTIATE_TEST_SUITE_P(Passes, PassEquivalence, ::testing::Values("control_dep_calc", "cse_nodes", "find_best_block", "mem2reg",
                                           "optimize_basic_block_sequences", "optimize_basic_block_joins", "split_blocks", "tls2alloca",
                                           "optimize_memcpy", "tls_load_store_split", "legalize_swizzle",
                                           "remove_dead_code", "remove_undefs", "normalize_before_llvm",
                                           "optimize_precision", "varying_precision",
                                           "transform_vector_combine", "split_vector_combine", "ls_merge"));

} // namespace

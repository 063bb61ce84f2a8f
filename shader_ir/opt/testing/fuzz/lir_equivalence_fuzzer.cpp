// The equivalence check from fuzzer input: the bytes choose a random function (now and then with local
// variables and accesses to them), the transformation (a pass or the node simplifier on every node) and the input
// vectors; any broken invariant or changed value aborts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lir_opt_test_equiv.h"

namespace {

// The passes the fuzzer drives through lir_run_pass.
const char *const kPasses[] = {
    "simplify_nodes",
    "control_dep_calc",
    "cse_nodes",
    "find_best_block",
    "mem2reg",
    "optimize_basic_block_sequences",
    "optimize_basic_block_joins",
    "split_blocks",
    "tls2alloca",
    "optimize_memcpy",
    "tls_load_store_split",
    "legalize_swizzle",
    "remove_dead_code",
    "remove_undefs",
    "normalize_before_llvm",
    "transform_vector_combine",
    "split_vector_combine",
};
constexpr uint32_t kPassCount = sizeof kPasses / sizeof kPasses[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace lir_opt_test;
  lir_test::IrModule m;
  Choices in(data, size);
  bool memory = in.flag();
  lir_function *fn = generateFunction(m, in, "fuzzed", memory);
  std::string broken = fn ? lir_test::verifyFunction(fn) : "the generator failed";
  if (!broken.empty()) {
    fprintf(stderr, "lir_equivalence_fuzzer: %s\n", broken.c_str());
    abort();
  }
  uint32_t pick = in.below(kPassCount + 1);
  Transform transform = pick < kPassCount ? runPass(kPasses[pick]) : Transform(simplifyEachNode);
  const char *what = pick < kPassCount ? kPasses[pick] : "the node simplifier";
  // The ordering computed, ls_merge may follow: it merges accesses that no ordering edge keeps apart. (Chosen here
  // rather than as a pass of its own, so that the inputs of every other choice stay as they were.)
  if (pick < kPassCount && strcmp(kPasses[pick], "control_dep_calc") == 0 && in.flag()) {
    transform = [](lir_context *ctx, lir_function *f) {
      return runPass("control_dep_calc")(ctx, f) && runPass("ls_merge")(ctx, f);
    };
    what = "control_dep_calc and ls_merge";
  }
  EquivalenceSettings settings;
  EquivalenceReport report = checkEquivalence(m, fn, transform, in, settings);
  // One function may spend its budget; what is compared must agree.
  if (!report.faults.empty()) {
    fprintf(stderr, "lir_equivalence_fuzzer: after %s: %s\n", what, report.text().c_str());
    abort();
  }
  return 0;
}

// The equivalence check from fuzzer input: the bytes choose a random function, the transformation (simplify_nodes
// or the node simplifier on every node) and the input vectors; any broken invariant or changed value aborts.
#include <stdio.h>
#include <stdlib.h>

#include "lir_opt_test_equiv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace lir_opt_test;
  lir_test::IrModule m;
  Choices in(data, size);
  lir_function *fn = generateFunction(m, in, "fuzzed");
  std::string broken = fn ? lir_test::verifyFunction(fn) : "the generator failed";
  if (!broken.empty()) {
    fprintf(stderr, "lir_equivalence_fuzzer: %s\n", broken.c_str());
    abort();
  }
  Transform transform = in.flag() ? runPass("simplify_nodes") : Transform(simplifyEachNode);
  EquivalenceSettings settings;
  EquivalenceReport report = checkEquivalence(m, fn, transform, in, settings);
  // One function may spend its budget; what is compared must agree.
  if (!report.faults.empty()) {
    fprintf(stderr, "lir_equivalence_fuzzer: %s\n", report.text().c_str());
    abort();
  }
  return 0;
}

// The constant folder against the interpreter: the same node over the same constant operands, folded and run, for
// every folded opcode, every lane format and count its folder serves, with random operands among special values.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <sstream>

#include "lir_fold_shapes.h"
#include "lir_opcode.h"
#include "lir_opt_test_choices.h"

namespace {

using namespace lir_fold_test;

std::string hexLanes(const std::vector<uint64_t> &lanes) {
  std::ostringstream out;
  out << std::hex;
  for (uint64_t l : lanes)
    out << " 0x" << l;
  return out.str();
}

std::string describe(lir_node *n) {
  std::ostringstream out;
  out << "opcode " << n->opcode << " (" << lir_opcode_name(n->opcode) << ") type 0x" << std::hex << n->type
      << " payload 0x" << n->payload[0] << ", operands:";
  for (uint32_t i = 0; i < lir_node_num_operands(n); ++i) {
    lir_node *o = lir_node_get_operand(n, i);
    if (o)
      out << " [type 0x" << o->type << hexLanes(lanesOf(o)) << "]";
  }
  return out.str();
}

// A setting from the environment, else the value fit for CI.
uint32_t setting(const char *name, uint32_t fallback) {
  const char *text = getenv(name);
  return text ? uint32_t(strtoul(text, nullptr, 0)) : fallback;
}

TEST(LirFoldInterp, FoldedConstantIsTheInterpretersValue) {
  // Operands per opcode, lane format and count (VESK_LIR_FOLD_SAMPLES) and the seed of their choice
  // (VESK_LIR_FOLD_SEED).
  Choices source(setting("VESK_LIR_FOLD_SEED", 0x5eed));
  const uint32_t samples = setting("VESK_LIR_FOLD_SAMPLES", 6);
  uint32_t compared = 0, opcodes = 0;
  for (lir_opcode op = 0; op < LIR_OPCODE_COUNT; ++op) {
    NodeShape s = shapeOf(op);
    std::vector<std::pair<uint32_t, uint32_t>> formats = formatsOf(s);
    if (formats.empty())
      continue;
    ++opcodes;
    uint32_t opCompared = 0;
    for (auto [from, width] : formats) {
      FoldModule m; // a module per format: the modules stay small
      for (uint32_t n = 1; n <= maxCountOf(s); ++n) {
        for (uint32_t k = 0; k < samples; ++k) {
          lir_node *node = buildShape(
              m, op, s, width, from, n, [&](lir_type t) { return source.lanes(t); },
              [&](uint32_t range) { return source.below(range); });
          ASSERT_NE(node, nullptr);
          std::string what = describe(node);
          std::vector<uint64_t> expected = m.interpret(node);
          Folded f = m.fold(node);
          ASSERT_FALSE(f.failed) << what;
          if (f.unchanged) {
            ADD_FAILURE() << "not folded: " << what;
            continue;
          }
          ASSERT_FALSE(expected.empty()) << "not interpreted: " << what;
          std::vector<uint64_t> got = f.node->opcode == LIR_OP_CONSTANT ? f.lanes : lanesOf(f.node);
          EXPECT_EQ(hexLanes(got), hexLanes(expected)) << what;
          ++opCompared;
        }
      }
    }
    EXPECT_GT(opCompared, 0u) << op;
    compared += opCompared;
  }
  EXPECT_EQ(opcodes, 115u);
  RecordProperty("compared", int(compared));
}

} // namespace

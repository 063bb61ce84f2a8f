// The constant folder against the interpreter: the same node over the same constant operands, folded and run, for
// every folded opcode, every lane format and count its folder serves, with random operands among special values.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "lir_fold_shapes.h"
#include "lir_opcode.h"

namespace {

using namespace lir_fold_test;

// Lanes among the values where arithmetic goes wrong: zeros, infinities, NaNs, denormals, extremes, all ones,
// shift counts at and above the width; otherwise random bits.
class LaneSource {
public:
  explicit LaneSource(uint64_t seed) : rng_(seed) {}

  uint32_t below(uint32_t n) { return uint32_t(rng_() % n); }

  std::vector<uint64_t> lanes(lir_type t) {
    uint32_t width = lir_type_width_class(t), bits = 8 * lir_width_class_bytes(width);
    uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
    std::vector<uint64_t> out(lir_type_count(t));
    for (uint64_t &lane : out) {
      if (lir_type_kind(t) == lir_kind_bool)
        lane = below(2) ? mask : 0;
      else if (lir_type_kind(t) == lir_kind_float)
        lane = floatLane(bits) & mask;
      else
        lane = intLane(bits) & mask;
    }
    return out;
  }

private:
  uint64_t intLane(uint32_t bits) {
    switch (below(10)) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return ~0ull;
    case 3:
      return 1ull << (bits - 1); // INT_MIN
    case 4:
      return (1ull << (bits - 1)) - 1; // INT_MAX
    case 5:
      return bits + below(3) - 1; // a shift count near the width
    case 6:
      return below(8);
    default:
      return rng_();
    }
  }

  uint64_t floatLane(uint32_t bits) {
    uint32_t mantissa = bits == 16 ? 10 : bits == 32 ? 23 : 52, exponent = bits - 1 - mantissa;
    uint64_t sign = below(2) ? 1ull << (bits - 1) : 0, inf = ((1ull << exponent) - 1) << mantissa;
    uint64_t one = ((1ull << (exponent - 1)) - 1) << mantissa;
    switch (below(12)) {
    case 0:
      return sign; // ±0
    case 1:
      return sign | inf; // ±inf
    case 2:
      return sign | inf | 1ull << (mantissa - 1); // quiet NaN
    case 3:
      return sign | inf | (1 + below(7)); // signalling NaN
    case 4:
      return sign | (1 + below(3)); // smallest denormals
    case 5:
      return sign | (inf - 1); // largest finite
    case 6:
      return sign | one; // ±1
    case 7:
      return sign | (one + (uint64_t(below(64)) << (mantissa - 6))); // [1, 2) on a coarse grid
    case 8:
      return sign | ((one + (uint64_t(below(8)) << mantissa)) | below(4)); // small exponents
    default:
      return rng_();
    }
  }

  std::mt19937_64 rng_;
};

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

TEST(LirFoldInterp, FoldedConstantIsTheInterpretersValue) {
  LaneSource source(0x5eed);
  const uint32_t samples = 6;
  uint32_t compared = 0, opcodes = 0;
  for (lir_opcode op = 0; op < LIR_OPCODE_COUNT; ++op) {
    FoldShape s = foldShapeOf(op);
    std::vector<std::pair<uint32_t, uint32_t>> formats = s.pairs;
    for (uint32_t w : s.widths)
      formats.push_back({s.kind == FoldShape::Widening ? w - 1 : w, w});
    if (formats.empty())
      continue;
    ++opcodes;
    uint32_t opCompared = 0;
    for (auto [from, width] : formats) {
      FoldModule m; // a module per format: the modules stay small
      uint32_t maxCount = s.kind == FoldShape::Fma || s.kind == FoldShape::Prescale ? 1 : 16;
      for (uint32_t n = 1; n <= maxCount; ++n) {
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

// A block to build rule fixtures in, simplify-on-build off, with the float flags of the compile options at hand.
#ifndef LIR_RULE_FIXTURE_H
#define LIR_RULE_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_simplify.h"
#include "lir_test_fixture.h"

namespace lir_rule_test {

// Builds small IR graphs by hand, runs the simplifier on one node and reads the result back. The
// type helpers take the lane count first, while lir_type_make takes it last. The fixture's
// builders add nodes to the block of the base fixture, and its readers unpack operands, swizzle
// lanes and constant values. Float flags reach the simplifier through the context's shader
// description, so they must be set before simplify runs.
inline lir_type floatType(uint32_t n = 1, uint32_t width = lir_width_32) {
  return lir_type_make(lir_kind_float, width, n);
}
inline lir_type intType(uint32_t n = 1, uint32_t width = lir_width_32) { return lir_type_make(lir_kind_int, width, n); }
inline lir_type boolType(uint32_t n = 1, uint32_t width = lir_width_32) {
  return lir_type_make(lir_kind_bool, width, n);
}

// The flags a fixture sets: N nan_relaxed, R fp_reassociate, Z signed_zeros.
enum : uint32_t { kNan = 1, kReassoc = 2, kZeros = 4 };

class RuleTest : public lir_test::IrTest {
protected:
  void SetUp() override {
    IrTest::SetUp();
    // The context holds pointers into this fixture, so later changes to options are seen without
    // attaching them again.
    ctx->shader_desc = &desc;
    desc.options = &options;
  }
  void TearDown() override {
    // Detach while the context still exists; desc is a member of this object.
    ctx->shader_desc = nullptr;
    IrTest::TearDown();
  }
  // Replaces all three flags: one missing from the set is turned off, so flags(0) clears what an
  // earlier loop pass set.
  void flags(uint32_t set) {
    options.nan_relaxed = (set & kNan) != 0;
    options.fp_reassociate = (set & kReassoc) != 0;
    options.signed_zeros = (set & kZeros) != 0;
  }
  // An opaque value of the type (a parameter-like leaf); each leaf is a parameter of its own.
  lir_node *leaf(lir_type type) {
    lir_node *n = node(block, LIR_OP_PARAMETER, type);
    // The running index tells apart two leaves of the same type.
    n->payload[0] = leaves++;
    return n;
  }
  lir_node *f32(std::vector<double> values, uint32_t width = lir_width_32) {
    // Each value is encoded at the requested width through a one-lane constant, then its bits are
    // gathered into one vector constant.
    std::vector<uint64_t> bits;
    for (double v : values) {
      lir_node *one = lir_build_const_float(ctx, block, 1, width, v);
      bits.push_back(lir_const_get_u64(one, 0));
    }
    uint32_t n = uint32_t(values.size());
    lir_type type = floatType(n, width);
    if (width == lir_width_64)
      return lir_build_const_u64(ctx, block, type, n, bits.data());
    if (width == lir_width_32) {
      std::vector<uint32_t> narrow(bits.begin(), bits.end());
      return lir_build_const_u32(ctx, block, type, n, narrow.data());
    }
    // Every width other than 64 and 32 bits ends here and keeps the low 16 bits.
    std::vector<uint16_t> half(bits.begin(), bits.end());
    return lir_build_const_u16(ctx, block, type, n, half.data());
  }
  // Values are raw lane words; with the bool kind a true lane is ~0u, not 1.
  lir_node *i32(std::vector<uint32_t> values, uint32_t kind = lir_kind_int) {
    return lir_build_const_u32(ctx, block, lir_type_make(kind, lir_width_32, uint32_t(values.size())),
                               uint32_t(values.size()), values.data());
  }
  // The word lands in payload[0], where compares keep their code.
  lir_node *op(lir_opcode opcode, lir_type type, std::vector<lir_node *> operands, uint32_t word = 0) {
    lir_node *n = node(block, opcode, type, operands);
    n->payload[0] = word;
    return n;
  }
  lir_node *swizzle(lir_type type, std::vector<int> lanes, lir_node *value) {
    lir_node *n = node(block, LIR_OP_SWIZZLE, type, {value});
    // Lanes past the given list stay undefined. With {3, 1}, result lane 0 reads lane 3 of the
    // value and lane 1 reads lane 1.
    lir_swizzle s = lir_swizzle_undef();
    for (size_t i = 0; i < lanes.size(); ++i)
      s.lane[i] = int8_t(lanes[i]);
    lir_swizzle_to_words(s, n->payload);
    return n;
  }
  // A rule that does not apply gives back n itself, so tests check for "kept" by comparing
  // pointers.
  lir_node *simplify(lir_node *n) { return lir_simplify_node(ctx, n); }
  std::vector<int> lanes(const lir_node *n) {
    lir_swizzle s = lir_swizzle_copy(n->payload);
    return std::vector<int>(s.lane, s.lane + lir_type_count(n->type));
  }
  // As doubles, -0.0 equals 0.0 and a NaN equals nothing, so those need signbit or isnan.
  std::vector<double> values(const lir_node *constant) {
    std::vector<double> out;
    for (uint32_t i = 0; i < lir_type_count(constant->type); ++i)
      out.push_back(lir_const_get_f64(constant, i));
    return out;
  }
  lir_node *in(const lir_node *n, uint32_t slot) { return lir_node_get_operand(n, slot); }

  lir_shader_desc desc{};
  lir_compile_options options{};
  uint32_t leaves = 0;
};

} // namespace lir_rule_test

#endif // LIR_RULE_FIXTURE_H

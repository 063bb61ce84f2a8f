// rewrite_tex_ops: texture accesses at level 0.0 with a uniform coordinate become opcode 214.
#include <gtest/gtest.h>

#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_passes.h"
#include "lir_opt_test_equiv.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

// Uniform is the only source the rewrite accepts; the other three each make it keep the access as
// it is.
enum class Coordinate { Uniform, Phi, Parameter, LoadOfSpace0 };

// The opcode a texture access ends with, given its level constant and where its coordinate comes from.
lir_opcode accessAfter(double level, Coordinate from) {
  IrModule m;
  lir_type params[2] = {kI32, lir_type_make_pointer(lir_width_64, 9)};
  lir_function *fn = lir_module_add_function(m.ctx, 1, &kV4F32, "main", 1, 2, params);
  // Two blocks, the first leading to the second, give the phi a predecessor to take its value
  // from.
  std::vector<lir_block *> blocks = m.buildCfg(fn, {"two", {{1}, {}}});
  lir_block *b = blocks[1];
  lir_node *p = lir_build_parameter(m.ctx, blocks[0], kI32, 0);
  lir_node *coordinate;
  switch (from) {
  case Coordinate::Uniform: {
    // A uniform read (space 9, unordered) at a constant address, plus a constant.
    lir_node *address = lir_build_const_int(m.ctx, b, 64, 0, 1, lir_width_64);
    address->type = params[1];
    lir_node *read = m.node(b, LIR_OP_LOAD, kF32, {address});
    coordinate = m.node(b, LIR_OP_FADD, kF32, {read, lir_build_const_float(m.ctx, b, 1, lir_width_32, 0.5)});
    break;
  }
  case Coordinate::Phi: {
    lir_node *phi = lir_build_phi_typed(m.ctx, b, kF32);
    // The phi has a single constant input, so its value cannot vary, yet the pass is expected not
    // to look through it.
    lir_phi_add_incoming(m.ctx, b, phi, lir_build_const_float(m.ctx, blocks[0], 1, lir_width_32, 1.0), blocks[0]);
    coordinate = phi;
    break;
  }
  case Coordinate::Parameter:
    coordinate = m.node(b, LIR_OP_COPY, kF32, {p});
    break;
  default: {
    // The same kind of load from a constant address as in the uniform case, but through a space 0
    // pointer, so the address space is what rules it out.
    lir_node *at = lir_build_const_int(m.ctx, b, 64, 0, 1, lir_width_64);
    at->type = lir_type_make_pointer(lir_width_64, 0);
    coordinate = m.node(b, LIR_OP_LOAD, kF32, {at});
    break;
  }
  }
  // The 9 at index 4 is checked below in the new node's payload, which shows that this word is
  // carried over. Index 6 is 0 here and 1 afterwards, so that word is set by the rewrite.
  uint32_t words[8] = {0, 7, 2, 3, 9, 5};
  lir_node *values[5] = {p, p, coordinate, lir_build_const_float(m.ctx, b, 1, lir_width_32, level), p};
  lir_node *tex = lir_build_access213(m.ctx, b, kV4F32, words, values);
  lir_block_set_return(m.ctx, b, 1, &tex);
  EXPECT_EQ(lir_opt_test::runPass("rewrite_tex_ops")(m.ctx, fn), 1);
  EXPECT_EQ(verifyFunction(fn), "");
  // Read again from the return, since the rewritten access may be a different node from tex.
  lir_node *r = lir_node_get_operand(lir_block_control_node(b), 0);
  if (r->opcode == LIR_OP_TEXTURE_214) {
    EXPECT_EQ(lir_node_get_operand(r, 2), coordinate);
    EXPECT_EQ(r->payload[4], 9u);
    EXPECT_EQ(r->payload[6], 1u);
    // This operand went in as the 32-bit parameter p, so the rewrite also has to supply a 16-bit
    // value for it.
    EXPECT_EQ(lir_type_width_class(lir_node_get_operand(r, 4)->type), lir_width_16);
    EXPECT_EQ(lir_const_get_f64(lir_node_get_operand(r, 3), 0), 0.0);
  }
  return r->opcode;
}

// Each refusal changes one condition of the accepted case: first the level, then only where the
// coordinate comes from.
TEST(RewriteTexOps, UniformCoordinatesAtLevelZero) {
  EXPECT_EQ(accessAfter(0.0, Coordinate::Uniform), LIR_OP_TEXTURE_214);
  EXPECT_EQ(accessAfter(0.5, Coordinate::Uniform), LIR_OP_TEXTURE_213);
  EXPECT_EQ(accessAfter(0.0, Coordinate::Phi), LIR_OP_TEXTURE_213);
  EXPECT_EQ(accessAfter(0.0, Coordinate::Parameter), LIR_OP_TEXTURE_213);
  EXPECT_EQ(accessAfter(0.0, Coordinate::LoadOfSpace0), LIR_OP_TEXTURE_213);
}

} // namespace

/*
 * Checks single-node evaluation of the shader IR interpreter against hand-computed bit patterns,
 * and in a few places against direct calls to the model. Most tests hold a table of cases; each
 * case packs its lanes into bytes, builds operand and result types, runs one node through eval and
 * compares the unpacked lanes. Later tests cover the other side of the contract: unsupported
 * combinations, opcodes left to the client and types with too many lanes must be reported as not
 * evaluated, while a node of zero lanes counts as evaluated. The fixture is also the module the
 * nodes run in, so a test can change the target GPU through its context and has to clear that
 * pointer again.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cfold.h"
#include "lir_gpu.h"
#include "lir_interp_test_util.h"

namespace {

using namespace lir_interp_test;

// One evaluation: opcode, lane width class, operand lanes (all operands of the node's type unless the case gives
// its own types), expected result lanes.
struct Row {
  lir_opcode op;
  uint32_t width;
  // One inner vector per operand. Its length sets that operand's lane count, so a row can give a
  // one-lane second operand to a wider node.
  std::vector<std::vector<uint64_t>> operands;
  // The length of this list is also the lane count of the node.
  std::vector<uint64_t> expected;
  // Stands last with a default, so integer rows can leave it out and float rows append F. It
  // applies to the operands and the result alike.
  uint32_t kind = lir_kind_int;
};

// Inherits the module, so test bodies call eval and reach ctx directly. GoogleTest builds a new
// fixture for every test, which keeps a changed context from reaching the next one.
class InterpEval : public ::testing::Test, public InterpModule {
protected:
  // Turns a row into types and packed bytes, runs it and returns the result lanes. Whether the
  // node was evaluated goes out separately, so that check can report a decline and a wrong value
  // as two failures.
  std::vector<uint64_t> evalLanes(const Row &r, bool *evaluated) {
    uint32_t count = static_cast<uint32_t>(r.expected.size());
    lir_type type = lir_type_make(r.kind, r.width, count);
    std::vector<Operand> ops;
    for (const auto &lanes : r.operands)
      ops.push_back({lir_type_make(r.kind, r.width, static_cast<uint32_t>(lanes.size())), pack(r.width, lanes)});
    EvalResult e = eval(r.op, type, ops);
    *evaluated = e.evaluated;
    return unpack(r.width, e.value);
  }
  // Uses non-fatal expectations, so one wrong row does not hide the rows after it. The printed
  // index is the row's position in the table, counted from 0.
  void check(const std::vector<Row> &rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
      bool evaluated = false;
      std::vector<uint64_t> got = evalLanes(rows[i], &evaluated);
      EXPECT_TRUE(evaluated) << "row " << i << " opcode " << rows[i].op;
      EXPECT_EQ(got, rows[i].expected) << "row " << i << " opcode " << rows[i].op;
    }
  }
};

// Short names keep the tables below readable. They are width class codes, not bit counts.
constexpr uint32_t W8 = lir_width_8, W16 = lir_width_16, W32 = lir_width_32, W64 = lir_width_64;
constexpr uint32_t F = lir_kind_float;

// The rows pick values where a plain host operation would trap, overflow or round differently. In
// 32 bits, -7 / 2 truncates to -3 (0xfffffffd). For the 8-bit halving adds, 0xff + 0xfe = 0x1fd
// needs a ninth bit and halves to 0xfe, or to 0xff when rounded up.
TEST_F(InterpEval, InlineDivisionClampWideningAndHalvingAdds) {
  check({
      // Signed division: zero divisor gives all ones, MIN / -1 gives MIN, quotients truncate.
      {LIR_OP_SDIV,
       W32,
       {{7, 0x80000000, 0xfffffff9, 7}, {0, 0xffffffff, 2, 0xfffffffe}},
       {0xffffffff, 0x80000000, 0xfffffffd, 0xfffffffd}},
      {LIR_OP_SDIV, W8, {{0x80, 0x64, 5}, {0xff, 0, 0xfe}}, {0x80, 0xff, 0xfe}},
      {LIR_OP_SDIV, W16, {{0x8000, 0x7fff}, {0xffff, 0x0100}}, {0x8000, 0x7f}},
      {LIR_OP_SDIV, W64, {{0x8000000000000000, 100}, {~0ull, 0}}, {0x8000000000000000, ~0ull}},
      // Unsigned division.
      {LIR_OP_UDIV, W32, {{7, 0xffffffff, 9}, {0, 2, 3}}, {0xffffffff, 0x7fffffff, 3}},
      {LIR_OP_UDIV, W8, {{0xff, 0x80}, {0x10, 0}}, {0x0f, 0xff}},
      // Signed clamp: operand 1 when it is not below operand 0, else min(operand 0, operand 2).
      {LIR_OP_SCLAMP,
       W32,
       {{5, 0xfffffff6, 50, 0x80000000}, {0, 0xfffffffb, 0, 0xffffffff}, {10, 10, 10, 10}},
       {5, 0xfffffffb, 10, 0xffffffff}},
      {LIR_OP_SCLAMP, W16, {{0x8000, 3}, {0xffff, 0}, {1, 2}}, {0xffff, 2}},
      {LIR_OP_SCLAMP, W64, {{~0ull - 5, 1ull << 40}, {~0ull, 0}, {0, 1ull << 41}}, {~0ull, 1ull << 40}},
      {LIR_OP_SCLAMP, W8, {{0x90, 0x7f}, {0x80, 0}, {0x70, 0x10}}, {0x90, 0x10}},
      // Unsigned halving adds without overflow.
      {LIR_OP_UHADD, W8, {{0xff, 0xff, 1}, {0xff, 0xfe, 2}}, {0xff, 0xfe, 1}},
      {LIR_OP_URHADD, W8, {{0xff, 0xff, 1}, {0xff, 0xfe, 2}}, {0xff, 0xff, 2}},
      {LIR_OP_URHADD, W64, {{~0ull, 0}, {~0ull - 1, 1}}, {~0ull, 1}},
      {LIR_OP_UHADD, W32, {{0xffffffff}, {0}}, {0x7fffffff}},
  });
}

// Both opcodes fill a wider lane from the raw source bits, without sign or value conversion: one
// moves them to the top and clears the rest, the other repeats them until the lane is full.
TEST_F(InterpEval, IntegerWideningPlacesOrRepeatsTheSourceBits) {
  struct Case {
    lir_opcode op;
    uint32_t from, to;
    uint64_t in, out;
  } cases[] = {
      {LIR_OP_WIDEN_TO_HIGH, W8, W16, 0xab, 0xab00},
      {LIR_OP_WIDEN_TO_HIGH, W8, W32, 0xab, 0xab000000},
      {LIR_OP_WIDEN_TO_HIGH, W16, W64, 0x1234, 0x1234000000000000},
      {LIR_OP_WIDEN_REPLICATE, W8, W16, 0xab, 0xabab},
      {LIR_OP_WIDEN_REPLICATE, W8, W32, 0xab, 0xabababab},
      {LIR_OP_WIDEN_REPLICATE, W16, W64, 0x1234, 0x1234123412341234},
      {LIR_OP_WIDEN_TO_HIGH, W32, W64, 0xffffffff, 0xffffffff00000000},
  };
  for (const Case &c : cases) {
    // The second lane makes the node a vector; the comparison below looks at lane 0.
    EvalResult e = eval(c.op, intType(c.to, 2), {{intType(c.from, 2), pack(c.from, {c.in, 1})}});
    ASSERT_TRUE(e.evaluated) << c.op;
    std::vector<uint64_t> lanes = unpack(c.to, e.value);
    EXPECT_EQ(lanes[0], c.out) << c.op << " " << c.from << "->" << c.to;
  }
  // Narrowing is not a widening: declined.
  EXPECT_FALSE(eval(LIR_OP_WIDEN_TO_HIGH, intType(W8, 1), {{intType(W16, 1), pack(W16, {0x1234})}}).evaluated);
}

// The one-lane operand does not matter to the result: the node is evaluated and all four lanes
// come out zero.
TEST_F(InterpEval, AddressedAccessReadsZero) {
  EvalResult e = eval(LIR_OP_DERIVATIVE, intType(W32, 4), {{intType(W32, 1), pack(W32, {0x1234})}});
  ASSERT_TRUE(e.evaluated);
  // Four lanes of 4 bytes each, compared as raw bytes.
  EXPECT_EQ(e.value, Bytes(16, 0));
}

// Compares bit patterns, not values, so the sign of a zero and the payload of a NaN count.
TEST_F(InterpEval, FloatArithmeticExactBits) {
  // The sign rules differ by opcode. Infinity plus minus infinity gives a positive NaN, while in a
  // multiply of infinity by zero the NaN takes the combined sign, 0x7e00 or 0xfe00 in fp16. The
  // zero-wins multiply returns a zero if either factor is a zero, even against a NaN or infinity,
  // and its sign is also the combination of both: -0 times -inf is +0. In the rounding and clamp
  // rows the signalling NaN 0x7f800001 becomes quiet but keeps its payload, giving 0x7fc00001.
  check({
      // add: inf + -inf is the default NaN; +0 + -0 = +0; 1 + -1 = +0; fp16 max + max overflows to inf.
      {LIR_OP_FADD,
       W32,
       {{0x7f800000, 0x00000000, 0x3f800000}, {0xff800000, 0x80000000, 0xbf800000}},
       {0x7fc00000, 0, 0},
       F},
      {LIR_OP_FADD, W16, {{0x7bff, 0x3c00}, {0x7bff, 0x3c00}}, {0x7c00, 0x4000}, F},
      {LIR_OP_FADD, W64, {{0x3ff0000000000000}, {0xbff0000000000000}}, {0}, F},
      // multiply: (1 + 2^-23)^2 rounds once to 1 + 2^-22.
      {LIR_OP_FMUL, W32, {{0x3f800001, 0x40000000}, {0x3f800001, 0x40400000}}, {0x3f800002, 0x40c00000}, F},
      {LIR_OP_FMUL, W16, {{0x3c00, 0x7c00, 0x7c00}, {0xc000, 0, 0x8000}}, {0xc000, 0x7e00, 0xfe00}, F},
      {LIR_OP_FMUL, W64, {{0x4000000000000000}, {0x4008000000000000}}, {0x4018000000000000}, F},
      // zero-wins multiply.
      {LIR_OP_FMUL_ZERO_WINS,
       W32,
       {{0x7fc00000, 0x80000000, 0x7f800000, 0x80000000, 0x40000000, 0x40000000},
        {0x00000000, 0x7fc00001, 0x80000000, 0xff800000, 0x80000000, 0x40400000}},
       {0, 0x80000000, 0x80000000, 0, 0x80000000, 0x40c00000},
       F},
      {LIR_OP_FMUL_ZERO_WINS, W16, {{0x7e00, 0xfc00}, {0x8000, 0x8000}}, {0x8000, 0}, F},
      {LIR_OP_FMUL_ZERO_WINS, W64, {{0x7ff0000000000000}, {0x8000000000000000}}, {0x8000000000000000}, F},
      // negate and abs touch only the sign bit, NaN payloads kept.
      {LIR_OP_FNEG, W32, {{0x7fc00123, 0}}, {0xffc00123, 0x80000000}, F},
      {LIR_OP_FABS, W32, {{0xffc00123, 0x80000000}}, {0x7fc00123, 0}, F},
      {LIR_OP_FNEG, W64, {{0x3ff0000000000000}}, {0xbff0000000000000}, F},
      {LIR_OP_FABS, W16, {{0xfc01}}, {0x7c01}, F},
      // the five roundings of 2.5, -2.5 and a NaN.
      {LIR_OP_FCEIL, W32, {{0x40200000, 0xc0200000, 0x7f800001}}, {0x40400000, 0xc0000000, 0x7fc00001}, F},
      {LIR_OP_FFLOOR, W32, {{0x40200000, 0xc0200000}}, {0x40000000, 0xc0400000}, F},
      {LIR_OP_FROUND_EVEN, W32, {{0x40200000, 0xc0200000}}, {0x40000000, 0xc0000000}, F},
      {LIR_OP_FROUND_AWAY, W32, {{0x40200000, 0xc0200000}}, {0x40400000, 0xc0400000}, F},
      {LIR_OP_FTRUNC, W32, {{0x40200000, 0xc0200000}}, {0x40000000, 0xc0000000}, F},
      {LIR_OP_FROUND_AWAY, W16, {{0x4100, 0xc100}}, {0x4200, 0xc200}, F},
      {LIR_OP_FFLOOR, W64, {{0xc004000000000000}}, {0xc008000000000000}, F},
      // clamps.
      {LIR_OP_FSAT, W32, {{0x3fc00000, 0xbf000000, 0x7f800001, 0x80000000}}, {0x3f800000, 0, 0x7fc00001, 0}, F},
      {LIR_OP_FMAX_ZERO, W32, {{0x80000000, 0xc0000000, 0x7f800000}}, {0, 0, 0x7f800000}, F},
      {LIR_OP_FCLAMP_SNORM, W32, {{0xc0400000, 0x80000000, 0x40400000}}, {0xbf800000, 0x80000000, 0x3f800000}, F},
      {LIR_OP_FSAT, W16, {{0x3e00, 0xb800}}, {0x3c00, 0}, F},
      {LIR_OP_FCLAMP_SNORM, W64, {{0xc008000000000000}}, {0xbff0000000000000}, F},
  });
}

// Covers both prescale opcodes; the node has four lanes even for the three-lane form.
TEST_F(InterpEval, PrescaleWritesFourLanes) {
  // A NaN in any lane makes all four lanes a quiet NaN; fp16 writes 8 bytes, fp32 16.
  EvalResult f32 =
      eval(LIR_OP_PRESCALE_VEC4, floatType(W32, 4), {{floatType(W32, 4), pack(W32, {0x3f800000, 0x7f800001, 0, 0})}});
  ASSERT_TRUE(f32.evaluated);
  // 0x7fc00000 covers the fp32 exponent and the quiet bit. The mask accepts any sign and payload,
  // as long as the lane is a quiet NaN.
  for (uint64_t lane : unpack(W32, f32.value))
    EXPECT_EQ(lane & 0x7fc00000u, 0x7fc00000u);
  EvalResult f16 =
      eval(LIR_OP_PRESCALE_VEC4, floatType(W16, 4), {{floatType(W16, 4), pack(W16, {0x3c00, 0x7e01, 0, 0})}});
  ASSERT_TRUE(f16.evaluated);
  // Four fp16 lanes take 2 bytes each, so the result must not be padded to the 16 bytes of the
  // fp32 form.
  EXPECT_EQ(f16.value.size(), 8u);
  // The same test for fp16, where 0x7e00 covers the exponent and the quiet bit.
  for (uint64_t lane : unpack(W16, f16.value))
    EXPECT_EQ(lane & 0x7e00u, 0x7e00u);
  // Each result equals the model's own prescale.
  uint32_t in[4] = {0x40400000, 0x40800000, 0, 0}, out[4];
  // Runs the model on 3.0, 4.0 and 0 to get the expected lanes. The node below receives the first
  // three words as a three-lane operand, and all four output words are compared.
  cfold_vec3_prescale_f32(in, out);
  EvalResult v3 =
      eval(LIR_OP_PRESCALE_VEC3, floatType(W32, 4), {{floatType(W32, 3), pack(W32, {in[0], in[1], in[2]})}});
  ASSERT_TRUE(v3.evaluated);
  EXPECT_EQ(unpack(W32, v3.value), (std::vector<uint64_t>{out[0], out[1], out[2], out[3]}));
}

// CLS counts the sign bit itself, so it ranges from 1 to the lane width: 0x40 gives 1, 0x3f
// (00111111) gives 2, and both 0x00 and 0xff give 8. CLZ starts from 0 instead and reaches the
// full width for a zero lane.
TEST_F(InterpEval, BitCounts) {
  check({
      {LIR_OP_CLS, W8, {{0x00, 0xff, 0x40, 0x80, 0xc0, 0x3f}}, {8, 8, 1, 1, 2, 2}},
      {LIR_OP_CLS, W32, {{1}}, {31}},
      {LIR_OP_CLS, W16, {{0xffff}}, {16}},
      {LIR_OP_CLS, W64, {{0}}, {64}},
      {LIR_OP_CLZ, W8, {{0x01, 0x00, 0x80}}, {7, 8, 0}},
      {LIR_OP_CLZ, W32, {{0}}, {32}},
      {LIR_OP_CLZ, W64, {{1, 0}}, {63, 64}},
      {LIR_OP_POPCOUNT, W8, {{0xff, 0}}, {8, 0}},
      {LIR_OP_POPCOUNT, W64, {{~0ull, 0}}, {64, 0}},
      {LIR_OP_POPCOUNT, W16, {{0x8001}}, {2}},
  });
}

// The rows sit on the edges of each width: wrap-around, saturation at both ends and carries across
// bit 32 of a 64-bit lane.
TEST_F(InterpEval, IntegerArithmetic) {
  // The same bytes are read in different ways by the signed and unsigned forms: 0x7f against 0x80
  // in 8 bits differ by 255 as signed values and by 1 as unsigned ones. Widening multiplies use
  // the low half of each lane: 0x1234ffff times 0xffffffff is 0xffff * 0xffff = 0xfffe0001. SHADD
  // rounds -1 + 0 down to -1, SRHADD rounds it up to 0.
  check({
      {LIR_OP_IADD, W8, {{0x7f}, {0x01}}, {0x80}},
      {LIR_OP_IADD, W64, {{0x00000000ffffffff}, {1}}, {0x0000000100000000}},
      {LIR_OP_ISUB, W16, {{0, 5}, {1, 5}}, {0xffff, 0}},
      {LIR_OP_IMUL, W64, {{0x0000000100000000}, {0x0000000100000000}}, {0}},
      {LIR_OP_IMUL, W8, {{0x10, 0xff}, {0x10, 0xff}}, {0, 1}},
      {LIR_OP_SABS_DIFF, W8, {{0x7f}, {0x80}}, {0xff}},
      {LIR_OP_UABS_DIFF, W8, {{0x7f, 3}, {0x80, 9}}, {0x01, 6}},
      {LIR_OP_SHADD, W32, {{0xffffffff, 0x7fffffff}, {0, 0x7fffffff}}, {0xffffffff, 0x7fffffff}},
      {LIR_OP_SRHADD, W32, {{0xffffffff, 0x7fffffff, 0x80000000}, {0, 0, 0x80000000}}, {0, 0x40000000, 0x80000000}},
      {LIR_OP_SHADD, W64, {{0x8000000000000000}, {0x8000000000000001}}, {0x8000000000000000}},
      {LIR_OP_SADD_SAT, W16, {{0x7fff, 0x8000, 5}, {1, 0xffff, 0xfffe}}, {0x7fff, 0x8000, 3}},
      {LIR_OP_SSUB_SAT, W16, {{0x8000, 0x7fff}, {1, 0xffff}}, {0x8000, 0x7fff}},
      {LIR_OP_SADD_SAT, W64, {{0x7fffffffffffffff}, {1}}, {0x7fffffffffffffff}},
      {LIR_OP_UADD_SAT, W8, {{0xf0, 0x10}, {0x20, 0x20}}, {0xff, 0x30}},
      {LIR_OP_USUB_SAT, W8, {{0x10, 0x30}, {0x20, 0x20}}, {0, 0x10}},
      {LIR_OP_SMIN, W8, {{0x80}, {0x01}}, {0x80}},
      {LIR_OP_UMIN, W8, {{0x80}, {0x01}}, {0x01}},
      {LIR_OP_SMAX, W64, {{~0ull}, {1}}, {1}},
      {LIR_OP_UMAX, W64, {{~0ull}, {1}}, {~0ull}},
      // The maximum of a vec4 and a one-lane operand compares every lane with it.
      {LIR_OP_SMAX, W32, {{0xfffffffe, 3, 0x80000000, 0}, {0}}, {0, 3, 0, 0}},
      {LIR_OP_UMIN, W16, {{5, 1, 0xffff}, {2}}, {2, 1, 2}},
      {LIR_OP_SMUL_WIDEN, W16, {{0x00ff}, {0x0002}}, {0xfffe}},
      {LIR_OP_UMUL_WIDEN, W16, {{0x00ff}, {0x0002}}, {0x01fe}},
      {LIR_OP_SMUL_WIDEN, W64, {{0x00000000ffffffff}, {2}}, {0xfffffffffffffffe}},
      {LIR_OP_UMUL_WIDEN, W32, {{0x1234ffff}, {0xffffffff}}, {0xfffe0001}},
  });
}

// Shift counts are reduced modulo the lane width, so a count equal to the width leaves the value
// unchanged, where the host's own shift would be undefined.
TEST_F(InterpEval, BitwiseAndShifts) {
  // In 8 bits, 1 shifted by 9 is a shift by 1 and gives 2. The "not" forms invert operand 1: 0x0f
  // & ~0x3c = 0x03 and 0x0f | ~0x3c = 0xcf. SELECT takes the set bits of its third operand from
  // the first and the clear bits from the second, hence 0xa2c4 for the mask 0x0f0f.
  check({
      {LIR_OP_SHL, W8, {{1, 1}, {9, 8}}, {2, 1}},
      {LIR_OP_ASHR, W16, {{0x8000}, {15}}, {0xffff}},
      {LIR_OP_LSHR, W16, {{0x8000}, {15}}, {0x0001}},
      {LIR_OP_ASHR, W64, {{0x8000000000000000, 0x8000000000000000}, {63, 32}}, {~0ull, 0xffffffff80000000}},
      {LIR_OP_LSHR, W64, {{0x8000000000000000}, {64}}, {0x8000000000000000}},
      {LIR_OP_SHL, W64, {{1}, {40}}, {1ull << 40}},
      {LIR_OP_AND_NOT, W8, {{0x0f, 0x3c}, {0x3c, 0x0f}}, {0x03, 0x30}},
      {LIR_OP_OR_NOT, W8, {{0x0f}, {0x3c}}, {0xcf}},
      {LIR_OP_AND, W32, {{0xff00ff00}, {0x0ff00ff0}}, {0x0f000f00}},
      {LIR_OP_OR, W32, {{0xff00ff00}, {0x0ff00ff0}}, {0xfff0fff0}},
      {LIR_OP_XOR, W32, {{0xff00ff00}, {0x0ff00ff0}}, {0xf0f0f0f0}},
      {LIR_OP_NAND, W16, {{0x1234}, {0x1234}}, {0xedcb}},
      {LIR_OP_NOR, W16, {{0x1234}, {0x1234}}, {0xedcb}},
      {LIR_OP_XNOR, W16, {{0x1234}, {0x1234}}, {0xffff}},
      {LIR_OP_SELECT,
       W16,
       {{0x1234, 0x1234, 0x1234}, {0xabcd, 0xabcd, 0xabcd}, {0x0f0f, 0xffff, 0}},
       {0xa2c4, 0x1234, 0xabcd}},
  });
}

TEST_F(InterpEval, SwizzleAndCombine) {
  // Runs a swizzle over a source whose lane i holds 0x10 + i, so each result lane tells which
  // source lane it came from. The length of the selector list is the lane count of the node, and
  // -1 marks a lane as unused.
  auto swizzle = [&](std::vector<int> lanes, uint32_t sourceCount, uint32_t width) {
    std::vector<uint64_t> src;
    for (uint32_t i = 0; i < sourceCount; ++i)
      src.push_back(0x10 + i);
    uint32_t words[4] = {};
    int8_t bytes[16];
    // Selector bytes past the given list stay -1, the same value as an unused lane.
    memset(bytes, -1, sizeof bytes);
    for (size_t i = 0; i < lanes.size(); ++i)
      bytes[i] = static_cast<int8_t>(lanes[i]);
    // The node carries its 16 one-byte selectors as four 32-bit payload words, in memory order.
    memcpy(words, bytes, sizeof words);
    EvalResult e = eval(LIR_OP_SWIZZLE, intType(width, static_cast<uint32_t>(lanes.size())),
                        {{intType(width, sourceCount), pack(width, src)}}, {words[0], words[1], words[2], words[3]});
    EXPECT_TRUE(e.evaluated);
    return unpack(width, e.value);
  };
  using L = std::vector<uint64_t>;
  // Unused lanes repeat the source lane of the first used selector, here lane 2, and not that of
  // the nearest one: the last lane yields 0x12 although the selector before it is 0.
  EXPECT_EQ(swizzle({2, -1, 0, -1}, 4, W32), (L{0x12, 0x12, 0x10, 0x12}));
  // With no used selector and a different lane count, every result lane takes source lane 0.
  EXPECT_EQ(swizzle({-1, -1}, 4, W16), (L{0x10, 0x10}));
  EXPECT_EQ(swizzle({-1, -1, -1, -1}, 4, W8), (L{0x10, 0x11, 0x12, 0x13})); // all unused, same count: identity
  // The used selectors all name their own position and the counts agree, so the unused lane 2 also
  // keeps its own value, 0x12. The repeat rule would have given 0x10 there.
  EXPECT_EQ(swizzle({0, 1, -1, 3}, 4, W64), (L{0x10, 0x11, 0x12, 0x13}));
  EXPECT_EQ(swizzle({0, 1}, 4, W32), (L{0x10, 0x11}));
  // Sixteen byte lanes use every selector byte: lanes 0 to 14 take source lane 3 and the last
  // takes lane 0, which checks the final byte of the fourth payload word.
  L sixteen(16, 0x13);
  sixteen[15] = 0x10;
  EXPECT_EQ(swizzle({3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0}, 4, W8), sixteen);

  // Combine: selectors (1, 0, 1, 0) interleave the lanes of operands 1 and 0.
  uint32_t selector = 0x00010001u;
  // Selector byte i names the operand that supplies lane i, and the lane keeps its position: byte
  // 0 is 1 and yields 0xb0, byte 1 is 0 and yields 0xa1.
  EvalResult c = eval(LIR_OP_VECTOR_COMBINE, intType(W32, 4),
                      {{intType(W32, 4), pack(W32, {0xa0, 0xa1, 0xa2, 0xa3})},
                       {intType(W32, 4), pack(W32, {0xb0, 0xb1, 0xb2, 0xb3})}},
                      {selector});
  ASSERT_TRUE(c.evaluated);
  EXPECT_EQ(unpack(W32, c.value), (L{0xb0, 0xa1, 0xb2, 0xa3}));
}

// Out-of-range indices are folded back into the vector instead of being rejected. A source of
// three lanes is treated as four first: 4 becomes 0, 5 becomes 1, and 7 becomes 3 and then 0,
// where a plain remainder by 3 would give 1, 2 and 1. Other sizes use the plain remainder.
TEST_F(InterpEval, DynamicExtractReducesTheIndex) {
  struct Case {
    uint32_t count;
    uint32_t width;
    // A 64-bit index counts in full: 0x100000003 % 5 is 4, while its low 32 bits alone would
    // select lane 3.
    uint64_t index;
    // The source lane expected to be read. Lane i holds 0x40 + i, so the result shows which one
    // was picked.
    uint64_t lane;
  } cases[] = {
      {3, W32, 3, 0}, {3, W32, 4, 0}, {3, W32, 5, 1}, {3, W32, 7, 0}, {4, W32, 6, 2},
      {4, W16, 0x0102, 0x0102 % 4}, {4, W8, 0x02, 2}, {5, W64, 0x100000003ull, 0x100000003ull % 5},
  };
  for (const Case &c : cases) {
    std::vector<uint64_t> src;
    for (uint32_t i = 0; i < c.count; ++i)
      src.push_back(0x40 + i);
    EvalResult e = eval(LIR_OP_EXTRACT_DYNAMIC, intType(c.width, 1),
                        {{intType(c.width, c.count), pack(c.width, src)}, {intType(c.width, 1), pack(c.width, {c.index})}});
    ASSERT_TRUE(e.evaluated) << c.index;
    EXPECT_EQ(unpack(c.width, e.value), std::vector<uint64_t>{0x40 + c.lane}) << c.count << " " << c.index;
  }
  // An 8-bit lane reads only the first byte of a wider index.
  EvalResult narrow = eval(LIR_OP_EXTRACT_DYNAMIC, intType(W8, 1),
                           {{intType(W8, 4), pack(W8, {1, 2, 3, 4})}, {intType(W16, 1), pack(W16, {0x0102})}});
  ASSERT_TRUE(narrow.evaluated);
  // The first byte of the index 0x0102 is 2, and lane 2 of the source holds 3.
  EXPECT_EQ(narrow.value, Bytes{3});
}

// The result has room for the exact product: fp16 significands of 11 bits multiply to at most 22
// bits, within fp32's 24, and fp32's 24 bits give at most 48, within fp64's 53. Equal widths have
// no such room and must round.
TEST_F(InterpEval, WideningFloatMultiply) {
  // fp16 x fp16 -> fp32 exact: 65504^2 and the smallest denormal squared.
  EvalResult h = eval(LIR_OP_FMUL_WIDEN, floatType(W32, 2), {{floatType(W16, 2), pack(W16, {0x7bff, 0x0001})},
                                              {floatType(W16, 2), pack(W16, {0x7bff, 0x0001})}});
  ASSERT_TRUE(h.evaluated);
  // 65504 squared is 4290774016, and the smallest fp16 denormal, 2^-24, squares to 2^-48, which is
  // a normal number in fp32.
  EXPECT_EQ(unpack(W32, h.value), (std::vector<uint64_t>{0x4f7fc004, 0x27800000}));
  // fp32 x fp32 -> fp64: the exact product, here (1 + 2^-23)^2 = 1 + 2^-22 + 2^-46.
  EvalResult s = eval(LIR_OP_FMUL_WIDEN, floatType(W64, 1), {{floatType(W32, 1), pack(W32, {0x3f800001})},
                                              {floatType(W32, 1), pack(W32, {0x3f800001})}});
  ASSERT_TRUE(s.evaluated);
  // 2^-22 lands in bit 30 of the fp64 fraction and 2^-46 in bit 6, hence the two 4s in the
  // pattern.
  EXPECT_EQ(unpack(W64, s.value), std::vector<uint64_t>{0x3ff0000040000040ull});
  // Equal widths multiply as FMUL.
  EvalResult same = eval(LIR_OP_FMUL_WIDEN, floatType(W32, 1), {{floatType(W32, 1), pack(W32, {0x3f800001})},
                                                 {floatType(W32, 1), pack(W32, {0x3f800001})}});
  ASSERT_TRUE(same.evaluated);
  // The same factors as above, but the 2^-46 term is rounded away and 1 + 2^-22 remains.
  EXPECT_EQ(unpack(W32, same.value), std::vector<uint64_t>{0x3f800002});
  // fp16 -> fp64: the exact product too.
  EvalResult hd = eval(LIR_OP_FMUL_WIDEN, floatType(W64, 1), {{floatType(W16, 1), pack(W16, {0x7bff})},
                                               {floatType(W16, 1), pack(W16, {0x7bff})}});
  ASSERT_TRUE(hd.evaluated);
  EXPECT_EQ(unpack(W64, hd.value), std::vector<uint64_t>{0x41EFF80080000000ull});
}

// Comparisons: opcode, predicate code, lane width, float lanes or not, operands, expected result lanes.
TEST_F(InterpEval, ComparisonGrid) {
  // True is all ones across the lane and false is zero. The "all" and "any" forms write their
  // single answer to every lane; the "halves" forms do so separately for each half, with the
  // middle lane of an odd count in the upper half.
  struct Case {
    lir_opcode op;
    // For the IEQ family 0 tests for equality and any other code for inequality, as the row with
    // code 5 shows. For ICMP the code also fixes the signedness: 0x80 against 0x01 is false under
    // 2, which reads -128, and true under 6, which reads 128. Likewise 0xffffffff00000000 is below
    // 1 under 5 but not under 9. Float codes start at 10.
    uint32_t code;
    uint32_t width;
    uint32_t kind;
    // Three lanes under IEQ_ANY_HALVES split into lane 0 and lanes 1 to 2: {1, 2, 3} against {0,
    // 0, 3} gives 0 for the first group, and the match in the last lane sets both lanes of the
    // second.
    std::vector<uint64_t> a, b, expected;
  } cases[] = {
      {LIR_OP_IEQ_ALL, 0, W32, lir_kind_int, {1, 2}, {1, 3}, {0, 0}},
      {LIR_OP_IEQ_ALL, 1, W32, lir_kind_int, {1, 2}, {1, 3}, {0, 0}},
      {LIR_OP_IEQ_ANY, 1, W32, lir_kind_int, {1, 2}, {1, 3}, {0xffffffff, 0xffffffff}},
      {LIR_OP_IEQ, 0, W8, lir_kind_int, {1, 2}, {1, 3}, {0xff, 0}},
      {LIR_OP_IEQ, 5, W16, lir_kind_int, {1, 2}, {1, 3}, {0, 0xffff}},
      {LIR_OP_IEQ, 0, W64, lir_kind_int, {1ull << 32 | 1}, {1}, {0}},
      {LIR_OP_IEQ_ALL_HALVES, 0, W32, lir_kind_int, {1, 2, 3, 4}, {1, 2, 0, 4}, {0xffffffff, 0xffffffff, 0, 0}},
      {LIR_OP_IEQ_ANY_HALVES, 0, W32, lir_kind_int, {1, 2, 3}, {0, 0, 3}, {0, 0xffffffff, 0xffffffff}},
      {LIR_OP_IEQ_ALL_HALVES, 0, W8, lir_kind_int, {5}, {5}, {0xff}},
      // Float: NaN lanes, +0 against -0, codes outside the table read as less-than.
      {LIR_OP_FCMP, 11, W32, F, {0x7fc00000}, {0x3f800000}, {0xffffffff}},
      {LIR_OP_FCMP, 12, W32, F, {0x7fc00000}, {0x3f800000}, {0}},
      {LIR_OP_FCMP, 13, W32, F, {0x7fc00000}, {0x3f800000}, {0}},
      {LIR_OP_FCMP, 14, W32, F, {0x7fc00000}, {0x3f800000}, {0}},
      {LIR_OP_FCMP, 10, W32, F, {0x7fc00000}, {0x3f800000}, {0}},
      {LIR_OP_FCMP, 15, W32, F, {0x7fc00000}, {0x3f800000}, {0}},
      {LIR_OP_FCMP, 10, W32, F, {0}, {0x80000000}, {0xffffffff}},
      {LIR_OP_FCMP, 99, W16, F, {0x3c00, 0x4000}, {0x4000, 0x3c00}, {0xffff, 0}},
      {LIR_OP_FCMP, 13, W64, F, {0x4000000000000000}, {0x3ff0000000000000}, {~0ull}},
      {LIR_OP_FCMP_ANY, 12, W32, F, {0x7fc00000, 0x40000000}, {0x3f800000, 0x3f800000}, {0xffffffff, 0xffffffff}},
      {LIR_OP_FCMP_ALL, 12, W32, F, {0x7fc00000, 0x40000000}, {0x3f800000, 0x3f800000}, {0, 0}},
      {LIR_OP_FCMP_ALL_HALVES,
       14,
       W32,
       F,
       {0x3f800000, 0x7fc00000, 0, 0},
       {0x3f800000, 0, 0, 0},
       {0, 0, 0xffffffff, 0xffffffff}},
      {LIR_OP_FCMP_ANY_HALVES, 10, W16, F, {0x3c00, 0}, {0, 0}, {0, 0xffff}},
      // Integer ordering.
      {LIR_OP_ICMP, 2, W8, lir_kind_int, {0x80}, {0x01}, {0}},
      {LIR_OP_ICMP, 6, W8, lir_kind_int, {0x80}, {0x01}, {0xff}},
      {LIR_OP_ICMP, 3, W64, lir_kind_int, {0x0000000100000000}, {0x00000000ffffffff}, {~0ull}},
      {LIR_OP_ICMP, 5, W64, lir_kind_int, {0xffffffff00000000}, {1}, {~0ull}},
      {LIR_OP_ICMP, 9, W64, lir_kind_int, {0xffffffff00000000}, {1}, {0}},
      {LIR_OP_ICMP, 4, W16, lir_kind_int, {0xffff, 1, 2}, {0xffff, 0, 3}, {0xffff, 0, 0xffff}},
      {LIR_OP_ICMP, 8, W16, lir_kind_int, {0xffff, 1, 2}, {0xfffe, 1, 3}, {0, 0xffff, 0xffff}},
      {LIR_OP_ICMP, 7, W32, lir_kind_int, {0xffffffff}, {1}, {0xffffffff}},
      {LIR_OP_ICMP_ALL, 0, W32, lir_kind_int, {1, 2}, {1, 2}, {0xffffffff, 0xffffffff}},
      {LIR_OP_ICMP_ANY, 3, W32, lir_kind_int, {1, 2}, {1, 1}, {0xffffffff, 0xffffffff}},
      {LIR_OP_ICMP_ALL_HALVES, 1, W32, lir_kind_int, {1}, {2}, {0xffffffff}},
      {LIR_OP_ICMP_ANY_HALVES, 0, W32, lir_kind_int, {1, 2, 3}, {1, 0, 0}, {0xffffffff, 0, 0}},
  };
  for (const Case &c : cases) {
    lir_type type = lir_type_make(c.kind, c.width, static_cast<uint32_t>(c.a.size()));
    // The result is a boolean vector with the width and lane count of the operands, so its true
    // lanes are as wide as theirs.
    EvalResult e = eval(c.op, lir_type_make(lir_kind_bool, c.width, static_cast<uint32_t>(c.a.size())),
                        {{type, pack(c.width, c.a)}, {type, pack(c.width, c.b)}}, {c.code});
    ASSERT_TRUE(e.evaluated) << c.op << " code " << c.code;
    EXPECT_EQ(unpack(c.width, e.value), c.expected) << c.op << " code " << c.code;
  }
}

// One-lane conversions between integers, floats and booleans. The expected values lie at ties,
// range limits and NaNs, where the rounding selector or the order of steps shows.
TEST_F(InterpEval, FloatConversionsUnderEverySelector) {
  struct Case {
    lir_opcode op;
    // The rounding direction: 0 is up, 1 is down, 2 is toward zero and 3 is nearest with ties to
    // even. So 2.5 becomes 3, 2, 2 and 2, and -2.5 becomes -2 under 0 and -3 under 1. The widening
    // and boolean conversions are exact or yes-or-no answers, and their rows pass 0.
    uint32_t selector;
    uint32_t from, to;
    // Integer results saturate at the limits of the destination and a NaN becomes 0: 1000.0 to a
    // signed byte is 0x7f. When narrowing to fp16, 65520 lies halfway between the largest finite
    // value and 65536, so nearest gives infinity and toward zero gives 0x7bff. The fp64 value 1 +
    // 2^-11 + 2^-52 must round once to 0x3c01; passing through fp32 would lose the last term and
    // then tie down to 0x3c00.
    uint64_t in, out;
  } cases[] = {
      // fp32 2.5 and -2.5 to s32 under every selector; 7 acts as 2.
      {LIR_OP_FLOAT_TO_SINT, 3, W32, W32, 0x40200000, 2},
      {LIR_OP_FLOAT_TO_SINT, 0, W32, W32, 0x40200000, 3},
      {LIR_OP_FLOAT_TO_SINT, 1, W32, W32, 0x40200000, 2},
      {LIR_OP_FLOAT_TO_SINT, 2, W32, W32, 0x40200000, 2},
      {LIR_OP_FLOAT_TO_SINT, 7, W32, W32, 0x40200000, 2},
      {LIR_OP_FLOAT_TO_SINT, 1, W32, W32, 0xc0200000, 0xfffffffd},
      {LIR_OP_FLOAT_TO_SINT, 0, W32, W32, 0xc0200000, 0xfffffffe},
      // saturation and the clamp after the model's widest conversion.
      {LIR_OP_FLOAT_TO_SINT, 3, W32, W32, 0x4f32d05e, 0x7fffffff},
      {LIR_OP_FLOAT_TO_SINT, 3, W32, W16, 0x4f32d05e, 0x7fff},
      {LIR_OP_FLOAT_TO_SINT, 3, W32, W8, 0x447a0000, 0x7f},
      {LIR_OP_FLOAT_TO_SINT, 3, W32, W8, 0xc47a0000, 0x80},
      {LIR_OP_FLOAT_TO_SINT, 3, W32, W8, 0x7fc00000, 0},
      {LIR_OP_FLOAT_TO_SINT, 3, W32, W64, 0x7fc00000, 0},
      {LIR_OP_FLOAT_TO_SINT, 3, W16, W16, 0x7e00, 0},
      {LIR_OP_FLOAT_TO_SINT, 3, W16, W64, 0xc500, 0xfffffffffffffffb},
      {LIR_OP_FLOAT_TO_SINT, 3, W64, W32, 0x4415af1d78b58c40, 0x7fffffff},
      {LIR_OP_FLOAT_TO_UINT, 3, W32, W32, 0xc0a00000, 0},
      {LIR_OP_FLOAT_TO_UINT, 3, W16, W16, 0x7c00, 0xffff},
      {LIR_OP_FLOAT_TO_UINT, 3, W16, W8, 0x7c00, 0xff},
      {LIR_OP_FLOAT_TO_UINT, 3, W32, W8, 0x447a0000, 0xff},
      {LIR_OP_FLOAT_TO_UINT, 3, W32, W8, 0xbf800000, 0},
      {LIR_OP_FLOAT_TO_UINT, 2, W64, W64, 0x43f0000000000000, ~0ull},
      // Float narrowing.
      {LIR_OP_FLOAT_NARROW, 3, W32, W16, 0x477ff000, 0x7c00},
      {LIR_OP_FLOAT_NARROW, 2, W32, W16, 0x477ff000, 0x7bff},
      {LIR_OP_FLOAT_NARROW, 3, W64, W32, 0x3ff0000010000000, 0x3f800000},
      {LIR_OP_FLOAT_NARROW, 0, W64, W32, 0x3ff0000010000000, 0x3f800001},
      {LIR_OP_FLOAT_NARROW, 3, W64, W16, 0x3ff0020000000001, 0x3c01},
      // Integer to float, including the 32-bit to fp16 double rounding.
      {LIR_OP_SINT_TO_FLOAT, 3, W32, W32, 0x01000001, 0x4b800000},
      {LIR_OP_SINT_TO_FLOAT, 0, W32, W32, 0x01000001, 0x4b800001},
      {LIR_OP_UINT_TO_FLOAT, 3, W8, W32, 0xff, 0x437f0000},
      {LIR_OP_SINT_TO_FLOAT, 3, W8, W32, 0xff, 0xbf800000},
      {LIR_OP_SINT_TO_FLOAT, 3, W64, W64, 0xffffffffffffffff, 0xbff0000000000000},
      {LIR_OP_UINT_TO_FLOAT, 3, W64, W32, 0xffffffffffffffff, 0x5f800000},
      {LIR_OP_UINT_TO_FLOAT, 3, W16, W16, 0xffff, 0x7c00},
      {LIR_OP_UINT_TO_FLOAT, 2, W16, W16, 0xffff, 0x7bff},
      // 32-bit 2049 + 2^-? : 0x00000801 = 2049 rounds to fp16 2048 (tie to even) in one or two steps alike.
      {LIR_OP_UINT_TO_FLOAT, 3, W32, W16, 2049, 0x6800},
      // Float widening is exact.
      {LIR_OP_FLOAT_WIDEN, 0, W16, W32, 0x0001, 0x33800000},
      {LIR_OP_FLOAT_WIDEN, 0, W16, W64, 0x3c00, 0x3ff0000000000000},
      {LIR_OP_FLOAT_WIDEN, 0, W32, W64, 0x7f800001, 0x7ff8000020000000},
      // Booleans to float and floats to booleans.
      {LIR_OP_BOOL_TO_FLOAT, 0, W64, W32, 0x0000000100000000, 0x3f800000},
      {LIR_OP_BOOL_TO_FLOAT, 0, W8, W16, 0, 0},
      {LIR_OP_BOOL_TO_FLOAT, 0, W8, W64, 2, 0x3ff0000000000000},
      {LIR_OP_FLOAT_TO_BOOL, 0, W32, W32, 0x80000000, 0},
      {LIR_OP_FLOAT_TO_BOOL, 0, W32, W8, 0x7fc00000, 0xff},
      {LIR_OP_FLOAT_TO_BOOL, 0, W64, W64, 0x8000000000000001, ~0ull},
      {LIR_OP_FLOAT_TO_BOOL, 0, W16, W32, 0x8000, 0},
  };
  for (const Case &c : cases) {
    // The table does not store kinds, so they follow from the opcode. A conversion opcode added to
    // the table has to be added here too if it reads floats; otherwise its operand is typed as an
    // integer.
    uint32_t fromKind = c.op == LIR_OP_FLOAT_TO_SINT || c.op == LIR_OP_FLOAT_TO_UINT || c.op == LIR_OP_FLOAT_NARROW ||
                                c.op == LIR_OP_FLOAT_WIDEN || c.op == LIR_OP_FLOAT_TO_BOOL
                            ? F
                            : lir_kind_int;
    // The same for the result: float unless the opcode is listed here as giving a boolean or an
    // integer.
    uint32_t toKind = c.op == LIR_OP_FLOAT_TO_BOOL                                   ? lir_kind_bool
                      : c.op == LIR_OP_FLOAT_TO_SINT || c.op == LIR_OP_FLOAT_TO_UINT ? lir_kind_int
                                                                                     : F;
    EvalResult e = eval(c.op, lir_type_make(toKind, c.to, 1), {{lir_type_make(fromKind, c.from, 1), pack(c.from, {c.in})}},
                        {c.selector});
    ASSERT_TRUE(e.evaluated) << c.op << " " << std::hex << c.in;
    EXPECT_EQ(unpack(c.to, e.value), std::vector<uint64_t>{c.out}) << c.op << " sel " << c.selector << " " << std::hex << c.in;
  }
}

// Booleans are typed as integers here. A boolean source is true if any bit of its whole lane is
// set, so 256 in 16 bits and 1 << 32 in 64 bits count as true even though their low byte is zero.
// A boolean result is all ones, while a boolean converted to an integer is 1.
TEST_F(InterpEval, IntegerAndBooleanConversions) {
  struct Case {
    lir_opcode op;
    uint32_t from, to;
    // Narrowing keeps the low bits (300 is 0x12c and becomes 0x2c = 44), keeps the high bits (5 <<
    // 24 to 16 bits gives 0x0500), or saturates: -300 gives -128, stored as 0x80, and 300 gives
    // 255 in the unsigned form.
    uint64_t in, out;
  } cases[] = {
      {LIR_OP_BOOL_NARROW, W32, W8, 300, 44},
      {LIR_OP_TRUNCATE, W32, W16, 300, 300},
      {LIR_OP_BOOL_NARROW, W64, W32, (1ull << 32) + 5, 5},
      {LIR_OP_NARROW_TO_HIGH, W32, W8, 5u << 24, 5},
      {LIR_OP_NARROW_TO_HIGH, W32, W16, 5u << 24, 5u << 8},
      {LIR_OP_NARROW_TO_HIGH, W64, W32, 3ull << 32, 3},
      {LIR_OP_NARROW_TO_HIGH, W64, W8, ~0ull, 0xff},
      {LIR_OP_NARROW_SAT_SIGNED, W32, W8, 300, 127},
      {LIR_OP_NARROW_SAT_SIGNED, W32, W8, static_cast<uint32_t>(-300), 0x80},
      {LIR_OP_NARROW_SAT_SIGNED, W64, W32, 1ull << 40, 0x7fffffff},
      {LIR_OP_NARROW_SAT_SIGNED, W64, W16, ~0ull, 0xffff},
      {LIR_OP_NARROW_SAT_UNSIGNED, W32, W8, 300, 255},
      {LIR_OP_NARROW_SAT_UNSIGNED, W64, W32, 1ull << 32, 0xffffffff},
      {LIR_OP_NARROW_SAT_UNSIGNED, W16, W8, 256, 255},
      {LIR_OP_NARROW_SAT_UNSIGNED, W32, W16, 0xffffffff, 0xffff},
      {LIR_OP_SIGN_EXTEND, W8, W32, 0x80, 0xffffff80},
      {LIR_OP_ZERO_EXTEND, W8, W32, 0x80, 0x80},
      {LIR_OP_ZERO_EXTEND, W16, W16, 0xbeef, 0xbeef},
      {LIR_OP_SIGN_EXTEND, W32, W64, 0x80000000, 0xffffffff80000000},
      {LIR_OP_BOOL_WIDEN, W8, W32, 1, 0xffffffff},
      {LIR_OP_BOOL_WIDEN, W8, W32, 0, 0},
      {LIR_OP_BOOL_TO_INT, W16, W8, 256, 1},
      {LIR_OP_INT_TO_BOOL, W64, W8, 1ull << 32, 0xff},
      {LIR_OP_INT_TO_BOOL, W32, W32, 7, 0xffffffff},
      {LIR_OP_BOOL_TO_INT, W8, W64, 0x80, 1},
  };
  for (const Case &c : cases) {
    EvalResult e = eval(c.op, intType(c.to, 1), {{intType(c.from, 1), pack(c.from, {c.in})}});
    ASSERT_TRUE(e.evaluated) << c.op;
    EXPECT_EQ(unpack(c.to, e.value), std::vector<uint64_t>{c.out}) << c.op << " " << c.from << "->" << c.to;
  }
  // Bit cast: bytes reinterpreted by position.
  EvalResult cast = eval(LIR_OP_COPY, intType(W32, 1), {{intType(W16, 2), pack(W16, {1, 2})}});
  ASSERT_TRUE(cast.evaluated);
  // The lane counts differ but the total size is 4 bytes on both sides. The first 16-bit lane
  // lands in the low half of the result.
  EXPECT_EQ(unpack(W32, cast.value), std::vector<uint64_t>{0x00020001});
  EvalResult toFloat = eval(LIR_OP_COPY, floatType(W32, 1), {{intType(W32, 1), pack(W32, {0x3f800000})}});
  ASSERT_TRUE(toFloat.evaluated);
  EXPECT_EQ(unpack(W32, toFloat.value), std::vector<uint64_t>{0x3f800000});
}

// The fused multiply-add rounds once, after the addition, in the direction its opcode names. The
// dot product rounds after each step instead.
TEST_F(InterpEval, FusedMultiplyAddModesAndDotProduct) {
  struct Case {
    lir_opcode op;
    uint32_t width;
    // Both factors travel in one operand of two lanes; the addend is a separate one-lane operand.
    std::vector<uint64_t> factors;
    // The cancellation rows compute 2 * 3 - 6. The exact zero is +0 in every direction except
    // toward minus infinity, where it is -0.
    uint64_t addend, out;
  } cases[] = {
      // 1 x (1 + 2^-23) + 2^-60: only rounding up reaches 1 + 2^-22.
      {LIR_OP_FMA_RTP, W32, {0x3f800000, 0x3f800001}, 0x21800000, 0x3f800002},
      {LIR_OP_FMA_RTN, W32, {0x3f800000, 0x3f800001}, 0x21800000, 0x3f800001},
      {LIR_OP_FMA_RTZ, W32, {0x3f800000, 0x3f800001}, 0x21800000, 0x3f800001},
      {LIR_OP_FMA_RTE, W32, {0x3f800000, 0x3f800001}, 0x21800000, 0x3f800001},
      // exact cancellation: +0 except toward -inf.
      {LIR_OP_FMA_RTE, W32, {0x40000000, 0x40400000}, 0xc0c00000, 0},
      {LIR_OP_FMA_RTZ, W32, {0x40000000, 0x40400000}, 0xc0c00000, 0},
      {LIR_OP_FMA_RTP, W32, {0x40000000, 0x40400000}, 0xc0c00000, 0},
      {LIR_OP_FMA_RTN, W32, {0x40000000, 0x40400000}, 0xc0c00000, 0x80000000},
      {LIR_OP_FMA_RTN, W16, {0x4000, 0x4200}, 0xc600, 0x8000},
      {LIR_OP_FMA_RTE, W64, {0x4000000000000000, 0x4008000000000000}, 0xc018000000000000, 0},
      // 0 x inf + 1: default NaN.
      {LIR_OP_FMA_RTE, W32, {0, 0x7f800000}, 0x3f800000, 0x7fc00000},
      {LIR_OP_FMA_RTE, W16, {0, 0x7c00}, 0x3c00, 0x7e00},
      {LIR_OP_FMA_RTE, W64, {0, 0x7ff0000000000000}, 0x3ff0000000000000, 0x7ff8000000000000},
  };
  for (const Case &c : cases) {
    lir_type t = floatType(c.width, 1);
    EvalResult e = eval(c.op, t, {{floatType(c.width, 2), pack(c.width, c.factors)}, {t, pack(c.width, {c.addend})}});
    ASSERT_TRUE(e.evaluated) << c.op;
    EXPECT_EQ(unpack(c.width, e.value), std::vector<uint64_t>{c.out}) << c.op << " " << std::hex << c.factors[1];
  }
  struct Dot {
    uint32_t width;
    std::vector<uint64_t> a, b;
    // In the first row (1 + 2^-12)^2 is 1 + 2^-11 + 2^-24. The last term is half a unit and ties
    // to even, so the product becomes 1 + 2^-11, and adding -(1 + 2^-11) leaves 0; a fused sum
    // would keep 2^-24. The fourth row is 4 + 10 + 18 = 32.
    uint64_t out;
  } dots[] = {
      {W32, {0x3f800800, 0x3f800000}, {0x3f800800, 0xbf801000}, 0},       // per-step rounding loses 2^-24
      {W32, {0x7149f2ca, 0xf149f2ca}, {0x7149f2ca, 0x7149f2ca}, 0x7fc00000}, // +inf + -inf
      {W32, {0x80000000, 0x3f800000}, {0x3f800000, 0x80000000}, 0},       // products -0: the sum is +0
      {W32, {0x3f800000, 0x40000000, 0x40400000}, {0x40800000, 0x40a00000, 0x40c00000}, 0x42000000},
      {W16, {0x3c00, 0x4000, 0x4200, 0x4400}, {0x3c00, 0x3c00, 0x3c00, 0x3c00}, 0x4900},
  };
  for (const Dot &d : dots) {
    lir_type vec = floatType(d.width, static_cast<uint32_t>(d.a.size()));
    EvalResult e = eval(LIR_OP_DOT, floatType(d.width, 1), {{vec, pack(d.width, d.a)}, {vec, pack(d.width, d.b)}});
    ASSERT_TRUE(e.evaluated);
    EXPECT_EQ(unpack(d.width, e.value), std::vector<uint64_t>{d.out}) << std::hex << d.a[0];
  }
}

// The tables pin which operand's bits come back when the comparison alone does not decide.
TEST_F(InterpEval, FloatMinMaxTiesAndNans) {
  // These are fp32 bit patterns, with pz and nz the two zeros and the others named after their
  // value.
  const uint64_t pz = 0, nz = 0x80000000, two = 0x40000000, m2 = 0xc0000000, three = 0x40400000, m3 = 0xc0400000;
  // qa is a quiet NaN and sb a signalling one with a different payload, so the result shows which
  // operand was returned and that it was not made quiet. den is the smallest positive denormal.
  const uint64_t qa = 0x7fc00001, sb = 0x7f800002, ninf = 0xff800000, m1 = 0xbf800000, five = 0x40a00000, den = 1;
  struct Case {
    lir_opcode op;
    // On equal values FMAX returns operand 0, while FMIN and the magnitude forms return operand 1;
    // the zeros compare as equal, so FMIN of +0 and -0 is -0 and the swapped pair gives +0. The
    // plain forms prefer a number over a NaN and return operand 1 when both are NaNs. The forms
    // ending in NAN return the NaN, and operand 0 when both are. A denormal is not treated as
    // zero: FMIN of +0 and den is +0, where a tie would have returned den.
    uint64_t a, b, out;
  } cases[] = {
      {LIR_OP_FMAX, pz, nz, pz},
      {LIR_OP_FMAX, nz, pz, nz},
      {LIR_OP_FMAX_NAN, pz, nz, pz},
      {LIR_OP_FMIN, pz, nz, nz},
      {LIR_OP_FMIN, nz, pz, pz},
      {LIR_OP_FMIN_NAN, pz, nz, nz},
      {LIR_OP_FMIN_NAN, nz, pz, pz},
      {LIR_OP_FMIN_MAG_NAN, m2, two, two},
      {LIR_OP_FMIN_MAG, m2, two, two},
      {LIR_OP_FMAX_MAG, three, m3, m3},
      {LIR_OP_FMAX_MAG_NAN, three, m3, m3},
      {LIR_OP_FMAX_MAG, qa, sb, sb},
      {LIR_OP_FMIN_MAG, qa, sb, sb},
      {LIR_OP_FMAX, qa, sb, sb},
      {LIR_OP_FMIN, qa, sb, sb},
      {LIR_OP_FMAX_MAG_NAN, qa, sb, qa},
      {LIR_OP_FMIN_MAG_NAN, qa, sb, qa},
      {LIR_OP_FMAX_NAN, qa, sb, qa},
      {LIR_OP_FMIN_NAN, qa, sb, qa},
      {LIR_OP_FMAX, sb, two, two},
      {LIR_OP_FMIN, two, sb, two},
      {LIR_OP_FMAX_NAN, two, sb, sb},
      {LIR_OP_FMIN_NAN, sb, two, sb},
      {LIR_OP_FMIN_NAN, ninf, m1, ninf},
      {LIR_OP_FMAX_MAG, ninf, five, ninf},
      {LIR_OP_FMIN, pz, den, pz},
      {LIR_OP_FMIN, den, pz, pz},
  };
  for (const Case &c : cases) {
    EvalResult e = eval(c.op, floatType(W32, 1), {{floatType(W32, 1), pack(W32, {c.a})}, {floatType(W32, 1), pack(W32, {c.b})}});
    ASSERT_TRUE(e.evaluated) << c.op;
    EXPECT_EQ(unpack(W32, e.value), std::vector<uint64_t>{c.out}) << c.op << " " << std::hex << c.a << " " << c.b;
  }
  // Each lane decided on its own, fp16 and fp64 alike.
  EvalResult h = eval(LIR_OP_FMAX, floatType(W16, 2), {{floatType(W16, 2), pack(W16, {0x3c00, 0x4000})},
                                              {floatType(W16, 2), pack(W16, {0x4000, 0x3c00})}});
  EXPECT_EQ(unpack(W16, h.value), (std::vector<uint64_t>{0x4000, 0x4000}));
  EvalResult d = eval(LIR_OP_FMIN_NAN, floatType(W64, 2), {{floatType(W64, 2), pack(W64, {0x7ff0000000000001, 1})},
                                              {floatType(W64, 2), pack(W64, {0, 0x8000000000000000})}});
  // In lane 0 the signalling NaN comes back with its bits unchanged. In lane 1 the value 1 is the
  // smallest fp64 denormal, and -0 is below it.
  EXPECT_EQ(unpack(W64, d.value), (std::vector<uint64_t>{0x7ff0000000000001, 0x8000000000000000}));
}

// Every combination an opcode does not serve is answered "not evaluated" and its buffer is left as it was.
TEST_F(InterpEval, DeclinedCombinationsWriteNothing) {
  // An 8-bit float type can be built, although the float evaluators have no arithmetic for it;
  // many rows below rely on that.
  const lir_type f8 = lir_type_make(F, W8, 4), i8x4 = intType(W8, 4);
  auto f32 = [](uint32_t n) { return floatType(W32, n); };
  // Plain byte fills are enough as operands, since no row should get as far as computing with
  // them. The sizes match the operand types, so a decline is not due to a short buffer.
  Bytes ones4(4, 0x11), ones16(16, 0x3f), ones32(32, 0x3f);
  struct Case {
    // Printed on failure, because the opcode number alone would not tell which rule was broken.
    const char *what;
    lir_opcode op;
    lir_type type;
    std::vector<Operand> operands;
    // Payload words for the opcodes that read them. With one operand, the combine selector 0x0501
    // names operands 1 and 5, and 0xff00 gives lane 1 the selector -1. The swizzle word 0x0200
    // asks lane 1 for source lane 2 of a two-lane vector. The float conversions pass selector 3,
    // so the 8-bit float type is the reason they are declined.
    std::vector<uint32_t> payload;
  } cases[] = {
      {"8-bit float add", LIR_OP_FADD, f8, {{f8, ones4}, {f8, ones4}}, {}},
      {"8-bit float multiply", LIR_OP_FMUL, f8, {{f8, ones4}, {f8, ones4}}, {}},
      {"8-bit float negate", LIR_OP_FNEG, f8, {{f8, ones4}}, {}},
      {"8-bit float clamp", LIR_OP_FSAT, f8, {{f8, ones4}}, {}},
      {"8-bit float compare", LIR_OP_FCMP, lir_type_make(lir_kind_bool, W8, 4), {{f8, ones4}, {f8, ones4}}, {}},
      {"8-bit float min", LIR_OP_FMAX_MAG, f8, {{f8, ones4}, {f8, ones4}}, {}},
      {"8-bit fma",
       LIR_OP_FMA_RTE,
       lir_type_make(F, W8, 1),
       {{lir_type_make(F, W8, 2), Bytes(2, 1)}, {lir_type_make(F, W8, 1), Bytes(1, 1)}},
       {}},
      {"fp64 dot product",
       LIR_OP_DOT,
       floatType(W64, 1),
       {{floatType(W64, 2), ones16}, {floatType(W64, 2), ones16}},
       {}},
      {"prescale into three lanes", LIR_OP_PRESCALE_VEC4, f32(3), {{f32(4), ones16}}, {}},
      {"fp64 prescale", LIR_OP_PRESCALE_VEC3, floatType(W64, 4), {{floatType(W64, 3), Bytes(24, 0x3f)}}, {}},
      {"8-bit widening multiply", LIR_OP_SMUL_WIDEN, i8x4, {{i8x4, ones4}, {i8x4, ones4}}, {}},
      {"8-bit unsigned widening multiply", LIR_OP_UMUL_WIDEN, i8x4, {{i8x4, ones4}, {i8x4, ones4}}, {}},
      {"fp16 e^x", LIR_OP_FEXP, floatType(W16, 2), {{floatType(W16, 2), ones4}}, {}},
      {"fp16 two-step special function",
       LIR_OP_POW,
       floatType(W16, 2),
       {{floatType(W16, 2), ones4}, {floatType(W16, 2), ones4}},
       {}},
      {"fp64 e^x", LIR_OP_FEXP, floatType(W64, 2), {{floatType(W64, 2), ones16}}, {}},
      {"fp16 ten to the x", LIR_OP_FEXP10, floatType(W16, 2), {{floatType(W16, 2), ones4}}, {}},
      {"fp64 ten to the x", LIR_OP_FEXP10, floatType(W64, 2), {{floatType(W64, 2), ones16}}, {}},
      {"fp16 2^x", LIR_OP_EXP2, floatType(W16, 2), {{floatType(W16, 2), ones4}}, {}},
      {"fp64 2^x", LIR_OP_EXP2, floatType(W64, 2), {{floatType(W64, 2), ones16}}, {}},
      {"fp16 log2", LIR_OP_LOG2, floatType(W16, 2), {{floatType(W16, 2), ones4}}, {}},
      {"fp64 log2", LIR_OP_LOG2, floatType(W64, 2), {{floatType(W64, 2), ones16}}, {}},
      {"fp64 two-step special function",
       LIR_OP_POW,
       floatType(W64, 2),
       {{floatType(W64, 2), ones16}, {floatType(W64, 2), ones16}},
       {}},
      {"fp16 reciprocal square root", LIR_OP_RSQRT, floatType(W16, 2), {{floatType(W16, 2), ones4}}, {}},
      {"fp16 square root", LIR_OP_SQRT, floatType(W16, 2), {{floatType(W16, 2), ones4}}, {}},
      {"fp64 square root", LIR_OP_SQRT, floatType(W64, 2), {{floatType(W64, 2), ones16}}, {}},
      {"8-bit reciprocal", LIR_OP_FRECIP, f8, {{f8, ones4}}, {}},
      {"8-bit reciprocal square root", LIR_OP_RSQRT, f8, {{f8, ones4}}, {}},
      {"8-bit 2^x", LIR_OP_EXP2, f8, {{f8, ones4}}, {}},
      {"8-bit clamped reciprocal", LIR_OP_FRECIP_CLAMPED, f8, {{f8, ones4}, {f8, ones4}}, {}},
      {"clamped reciprocal bound shorter than the node",
       LIR_OP_FRECIP_CLAMPED,
       f32(4),
       {{f32(4), ones16}, {f32(1), ones4}},
       {}},
      {"bit cast between sizes", LIR_OP_COPY, intType(W32, 2), {{intType(W32, 1), ones4}}, {}},
      {"float widening to narrower", LIR_OP_FLOAT_WIDEN, floatType(W16, 1), {{f32(1), ones4}}, {}},
      {"float narrowing to wider", LIR_OP_FLOAT_NARROW, floatType(W64, 1), {{f32(1), ones4}}, {}},
      {"float to int from 8-bit float",
       LIR_OP_FLOAT_TO_SINT,
       intType(W32, 1),
       {{lir_type_make(F, W8, 1), Bytes(1, 0x11)}},
       {3}},
      {"int to 8-bit float", LIR_OP_SINT_TO_FLOAT, lir_type_make(F, W8, 1), {{intType(W32, 1), ones4}}, {3}},
      {"truncation to an equal width", LIR_OP_BOOL_NARROW, intType(W32, 1), {{intType(W32, 1), ones4}}, {}},
      {"sign extension to a narrower width", LIR_OP_SIGN_EXTEND, intType(W8, 1), {{intType(W32, 1), ones4}}, {}},
      {"boolean widening to a narrower width", LIR_OP_BOOL_WIDEN, intType(W8, 1), {{intType(W32, 1), ones4}}, {}},
      {"zero extension to a narrower width", LIR_OP_ZERO_EXTEND, intType(W8, 1), {{intType(W32, 1), ones4}}, {}},
      {"widening into high bits at equal width", LIR_OP_WIDEN_TO_HIGH, intType(W32, 1), {{intType(W32, 1), ones4}}, {}},
      {"extract with a narrower index",
       LIR_OP_EXTRACT_DYNAMIC,
       intType(W32, 1),
       {{intType(W32, 4), ones16}, {intType(W8, 1), Bytes{1}}},
       {}},
      {"combine selector past the operands",
       LIR_OP_VECTOR_COMBINE,
       intType(W32, 2),
       {{intType(W32, 2), Bytes(8, 1)}},
       {0x0501}},
      {"combine selector negative", LIR_OP_VECTOR_COMBINE, intType(W32, 2), {{intType(W32, 2), Bytes(8, 1)}}, {0xff00}},
      {"swizzle past the operand", LIR_OP_SWIZZLE, intType(W32, 2), {{intType(W32, 2), Bytes(8, 1)}}, {0x0200}},
      {"operand shorter than the node", LIR_OP_FADD, f32(4), {{f32(2), Bytes(8, 0x3f)}, {f32(4), ones16}}, {}},
      {"shift operand shorter than the node",
       LIR_OP_SHL,
       intType(W32, 8),
       {{intType(W32, 8), ones32}, {intType(W32, 1), ones4}},
       {}},
      {"unevaluated opcode", LIR_OP_FDIV_COMPOSITE, intType(W32, 1), {{intType(W32, 1), ones4}}, {}},
      {"opcode past the table", LIR_OP_RESERVED_300, intType(W32, 1), {{intType(W32, 1), ones4}}, {}},
  };
  for (const Case &c : cases) {
    EvalResult e = eval(c.op, c.type, c.operands, c.payload);
    // Both results are checked: a caller that sees "not evaluated" may go on using the buffer, so
    // a partly written result would be as wrong as a false success.
    EXPECT_FALSE(e.evaluated) << c.what;
    EXPECT_TRUE(e.declinedUntouched) << c.what;
  }
}

// The special functions call the model once per lane; FRECIP and RSQRT pass the target's feature 44 as the flag of the
// fast reciprocal forms, so one node folds to different bits on two GPUs.
TEST_F(InterpEval, SpecialFunctionsPerLane) {
  using namespace cfold_shader_ir;
  // 0 stands for "not found yet", which the assertion after the loop relies on.
  lir_gpu_id with = 0, without = 0;
  // Sorts a list of products by whether they have the feature and keeps the last one of each
  // group, so the test does not depend on which product has it.
  for (lir_gpu_id id : {LIR_GPU_TQAX_R0P0, LIR_GPU_TWOX_R0P0, LIR_GPU_TWOX_R0P1, LIR_GPU_TWOX_R1P0, LIR_GPU_TJUX_R0P0,
                        LIR_GPU_TJUX_R0P1, LIR_GPU_TLUX_R0P0, LIR_GPU_TXEX_R0P0, LIR_GPU_TZIX_R0P0})
    (lir_gpu_has_feature(id, LIR_GPU_FEATURE_FAST_RECIP_VARIANT) ? with : without) = id;
  ASSERT_TRUE(with && without) << "the products differ in feature 44";
  lir_compile_options options{};
  // Just enough of a shader description to carry the GPU id. Both structs live on the stack and
  // the context stores a bare pointer to desc, so the pointer has to be cleared before the test
  // ends.
  lir_shader_desc desc{};
  desc.options = &options;
  ctx->shader_desc = &desc;
  // 3.0 and a denormal: the sequence and the single instruction differ on the denormal (flushed by the instruction).
  const std::vector<uint64_t> x = {0x40400000, 0x00400000, 0x7f000000, 0xbf800000};
  for (lir_opcode op : {LIR_OP_FRECIP, LIR_OP_RSQRT}) {
    for (lir_gpu_id id : {with, without}) {
      // The description points at options, so changing the id here takes effect for the next
      // evaluation without further setup.
      options.gpu_id = id;
      bool flag = id == with;
      // The expected lanes come from the model with the flag set by hand, which proves that the
      // evaluator derives the same flag from the GPU id.
      std::vector<uint64_t> want;
      for (uint64_t v : x)
        want.push_back(op == LIR_OP_FRECIP ? cfold_sarvoth_recip_fast_f32(uint32_t(v), flag)
                               : cfold_sarvoth_rsqrt_fast_f32(uint32_t(v), flag));
      EvalResult e = eval(op, floatType(W32, 4), {{floatType(W32, 4), pack(W32, x)}});
      ASSERT_TRUE(e.evaluated) << op;
      EXPECT_EQ(unpack(W32, e.value), want) << "opcode " << op << " gpu " << std::hex << id;
    }
    // Guards the test itself: if both forms gave the same bits for the denormal, the loop above
    // would pass with the wrong flag.
    EXPECT_NE(cfold_sarvoth_recip_fast_f32(0x00400000, 1), cfold_sarvoth_recip_fast_f32(0x00400000, 0));
  }
  // Clearing the pointer also keeps the context from holding the address of a local struct after
  // the test returns.
  ctx->shader_desc = nullptr; // no target: feature 44 is absent
  EvalResult noTarget = eval(LIR_OP_FRECIP, floatType(W32, 1), {{floatType(W32, 1), pack(W32, {0x00400000})}});
  EXPECT_EQ(unpack(W32, noTarget.value), (std::vector<uint64_t>{cfold_sarvoth_recip_fast_f32(0x00400000, 0)}));

  // fp64 and fp16 through the table forms.
  const std::vector<uint64_t> d = {0x4008000000000000, 0x7fe0000000000000, 0x8000000000000000, 0x3ff0000000000000};
  EvalResult r64 = eval(LIR_OP_FRECIP, floatType(W64, 4), {{floatType(W64, 4), pack(W64, d)}});
  EvalResult s64 = eval(LIR_OP_RSQRT, floatType(W64, 4), {{floatType(W64, 4), pack(W64, d)}});
  std::vector<uint64_t> wantR64, wantS64;
  for (uint64_t v : d)
    wantR64.push_back(cfold_recip_f64(v)), wantS64.push_back(cfold_rsqrt_f64(v));
  EXPECT_EQ(unpack(W64, r64.value), wantR64);
  EXPECT_EQ(unpack(W64, s64.value), wantS64);
  // 3.0, the smallest denormal and minus infinity in fp16.
  EvalResult r16 = eval(LIR_OP_FRECIP, floatType(W16, 3), {{floatType(W16, 3), pack(W16, {0x4200, 0x0001, 0xfc00})}});
  EXPECT_EQ(unpack(W16, r16.value),
            (std::vector<uint64_t>{cfold_recip_f16(0x4200), cfold_recip_f16(0x0001), cfold_recip_f16(0xfc00)}));

  // e^x and 10^x through the exponential step: 1.0 passes log2 e and log2 10 in 32.32 fixed point; +-0 pass 0.
  EvalResult e95 = eval(LIR_OP_FEXP, floatType(W32, 1), {{floatType(W32, 1), pack(W32, {0x3f800000})}});
  // log2 e is about 1.4427, so the integer part is 1 and the fraction word is 0x71547653. The
  // original x is passed along as the third argument.
  EXPECT_EQ(unpack(W32, e95.value), (std::vector<uint64_t>{cfold_fexp_f32(0x71547653, 1, 0x3f800000)}));
  EvalResult e96 =
      eval(LIR_OP_FEXP10, floatType(W32, 4), {{floatType(W32, 4), pack(W32, {0x3f800000, 0, 0x80000000, 0x501502f9})}});
  // log2 10 is about 3.3219, hence integer part 3. The zeros share the exponent 0 and differ in
  // the x passed along. The last input is 1e10, far beyond what fp32 can represent as a power of
  // ten, so infinity is expected.
  EXPECT_EQ(unpack(W32, e96.value),
            (std::vector<uint64_t>{cfold_fexp_f32(0x5269e12f, 3, 0x3f800000), cfold_fexp_f32(0, 0, 0),
                                   cfold_fexp_f32(0, 0, 0x80000000), 0x7f800000}));

  // 2^x, log2 and square root through the special-function unit, lane by lane.
  const std::vector<uint64_t> y = {0x40400000, 0x3fc00000, 0x00000001, 0xff800000};
  // Pairs each opcode with the model function for one lane. The first element spells out the pair
  // type so that the braces after it can convert to it.
  for (auto [op, fn] : {std::pair<lir_opcode, uint32_t (*)(uint32_t)>{LIR_OP_EXP2, cfold_exp2_f32},
                        {LIR_OP_LOG2, cfold_log2_f32}, {LIR_OP_SQRT, cfold_fsqrt_f32}}) {
    EvalResult e = eval(op, floatType(W32, 4), {{floatType(W32, 4), pack(W32, y)}});
    std::vector<uint64_t> want;
    for (uint64_t v : y)
      want.push_back(fn(uint32_t(v)));
    EXPECT_EQ(unpack(W32, e.value), want) << op;
  }

  // The clamped reciprocal: fp16 rounds the fp32 result back, fp64 narrows the operands and widens the result.
  EvalResult c32 = eval(LIR_OP_FRECIP_CLAMPED, floatType(W32, 2),
                        {{floatType(W32, 2), pack(W32, {0x3e800000, 0xbe800000})},
                         {floatType(W32, 2), pack(W32, {0xc0000000, 0x41000000})}});
  // The bound limits the magnitude, and its own sign does not matter: 1 / 0.25 = 4 with bound -2
  // gives 2, and 1 / -0.25 = -4 stays within the bound 8.
  EXPECT_EQ(unpack(W32, c32.value), (std::vector<uint64_t>{0x40000000, 0xc0800000}));
  EvalResult c16 = eval(LIR_OP_FRECIP_CLAMPED, floatType(W16, 1), {{floatType(W16, 1), pack(W16, {0x3e00})},
                                                {floatType(W16, 1), pack(W16, {0x7c00})}});
  // 0x3e00 is 1.5 and the bound is infinite, so nothing is clamped and the fp32 reciprocal of 1.5
  // is rounded to fp16.
  EXPECT_EQ(unpack(W16, c16.value), (std::vector<uint64_t>{cfold_f32_to_f16(cfold_frcp_f32(0x3fc00000), 3)}));
  EvalResult c64 = eval(LIR_OP_FRECIP_CLAMPED, floatType(W64, 1), {{floatType(W64, 1), pack(W64, {0x3ff8000000000001})},
                                                {floatType(W64, 1), pack(W64, {0x4010000000000000})}});
  // The operand is one unit above 1.5 and becomes exactly 1.5 when narrowed, so the result is the
  // widened fp32 reciprocal of 1.5. The bound of 4 does not take effect.
  EXPECT_EQ(unpack(W64, c64.value), (std::vector<uint64_t>{cfold_f32_to_f64(cfold_frcp_f32(0x3fc00000))}));

  // The two-step pow: 2^3 exactly, a negative base with a fractional exponent, (-2)^3 negated.
  EvalResult p = eval(LIR_OP_POW, floatType(W32, 3),
                      {{floatType(W32, 3), pack(W32, {0x40000000, 0xc1000000, 0xc0000000})},
                       {floatType(W32, 3), pack(W32, {0x40400000, 0x3eaaaaab, 0x40400000})}});
  // The second lane is -8 to a power near 1/3, which has no real value and gives this NaN pattern.
  // In the third the odd integer exponent carries the sign of the base through.
  EXPECT_EQ(unpack(W32, p.value), (std::vector<uint64_t>{0x41000000, 0x7fe80000, 0xc1000000}));
}

// The opcodes the dispatcher does not evaluate, with operands of every evaluator's favourite shape: none is
// evaluated, so that the runner or its client decides. (The runner's own opcodes, return, constant, phi and
// undefined value, are left out: the run handles them before any client.)
TEST_F(InterpEval, OpcodesTheDispatcherLeavesToTheClient) {
  // Opcode numbers, single or as ranges with both ends included. An opcode that gains an evaluator
  // has to leave this list, and the total at the end of the test changes with it.
  std::string list = "3,8,10,14,15,21,22,33-36,38-40,62-64,66-69,73-76,78-94,98-100,103,104,106,112,117-119,124,125,"
                     "128,131,135-137,140,143-146,152,161,164,167-169,171-173,176,179,181,183,184,186-191,193-198,"
                     "200-206,211-269,271-274,278-283,285-288,290-293,296,298-332";
  std::stringstream in(list);
  std::string item;
  Bytes lanes = pack(W32, {1, 2, 3, 4});
  uint32_t checked = 0;
  while (std::getline(in, item, ',')) {
    // An item without a dash is a range of one: hi then equals lo.
    size_t dash = item.find('-');
    lir_opcode lo = std::stoul(item.substr(0, dash));
    lir_opcode hi = dash == std::string::npos ? lo : std::stoul(item.substr(dash + 1));
    for (lir_opcode op = lo; op <= hi; ++op, ++checked)
      for (uint32_t kind : {uint32_t(lir_kind_int), F}) {
        lir_type t = lir_type_make(kind, W32, 4);
        EXPECT_FALSE(eval(op, t, {{t, lanes}, {t, lanes}, {t, lanes}}).evaluated) << op;
      }
  }
  // Pins the size of the list, so that a dropped or mistyped range does not quietly reduce what is
  // tested.
  EXPECT_EQ(checked, 210u); // with the 119 evaluated opcodes and the runner's four, all 333
}

// A node of lane count 0 is answered as evaluated.
TEST_F(InterpEval, ZeroLanesAreEvaluatedWithoutWriting) {
  struct Case {
    lir_opcode op;
    // The operands keep real lanes and bytes; the node's own type is the one with count 0.
    lir_type operandType;
  } cases[] = {{0, intType(W32, 2)},
               {LIR_OP_FADD, floatType(W32, 2)},
               {LIR_OP_IEQ, intType(W16, 2)},
               {LIR_OP_SWIZZLE, intType(W8, 4)},
               {LIR_OP_EXTRACT_DYNAMIC, intType(W32, 2)},
               {LIR_OP_FMA_RTE, floatType(W32, 2)},
               {LIR_OP_SIGN_EXTEND, intType(W8, 2)},
               {LIR_OP_FMAX_MAG, floatType(W16, 2)}};
  for (const Case &c : cases) {
    Bytes bytes(lir_type_byte_size(c.operandType), 0x5a);
    // The node copies the kind and width of its operand, except that sign extension needs a wider
    // result and gets 32 bits for its 8-bit source.
    lir_type zero = lir_type_make(lir_type_get_kind(c.operandType),
                                  c.op == LIR_OP_SIGN_EXTEND ? W32 : lir_type_width_class(c.operandType), 0);
    // Each opcode gets the same operand twice, whether or not it reads a second one.
    EvalResult e = eval(c.op, zero, {{c.operandType, bytes}, {c.operandType, bytes}});
    EXPECT_TRUE(e.evaluated) << c.op;
  }
}

} // namespace

// A value has at most 16 lanes; a node whose type counts more is malformed and declined by every evaluator
// before any lane is read or written.
TEST(InterpEvalMalformed, MoreThanSixteenLanesAreDeclined) {
  // This test stands outside the fixture and so brings its own module.
  InterpModule m;
  // A selection across arithmetic, comparison, conversion, lane movement, shift, dot product and
  // reciprocal opcodes, since the limit has to hold for each kind of evaluator.
  const lir_opcode ops[] = {LIR_OP_IADD,
                            LIR_OP_FADD,
                            LIR_OP_SDIV,
                            LIR_OP_IEQ,
                            LIR_OP_FCMP,
                            LIR_OP_ICMP,
                            LIR_OP_COPY,
                            LIR_OP_FLOAT_TO_SINT,
                            LIR_OP_SIGN_EXTEND,
                            LIR_OP_SWIZZLE,
                            LIR_OP_VECTOR_COMBINE,
                            LIR_OP_SCLAMP,
                            LIR_OP_FMAX_MAG,
                            LIR_OP_CLS,
                            LIR_OP_EXTRACT_DYNAMIC,
                            LIR_OP_SHL,
                            LIR_OP_DOT,
                            LIR_OP_FRECIP,
                            LIR_OP_FRECIP_CLAMPED,
                            LIR_OP_FMUL_WIDEN};
  // 17 is the first count past the limit; 32 and 255 go well beyond it.
  for (uint32_t count : {17u, 32u, 255u})
    for (lir_opcode op : ops) {
      // 64-bit lanes give the largest buffers, so a missing check would run furthest past a
      // 16-lane value. The float opcodes get the integer type too.
      lir_type t = lir_type_make(lir_kind_int, lir_width_64, count);
      // The operands are as long as their type says, so a decline cannot be blamed on short input.
      Bytes bytes(lir_type_byte_size(t), 0x3f);
      EvalResult e = m.eval(op, t, {{t, bytes}, {t, bytes}, {t, bytes}});
      EXPECT_FALSE(e.evaluated) << op << " count " << count;
      EXPECT_TRUE(e.declinedUntouched) << op << " count " << count;
    }
}

// Vector nodes: swizzles, lane combinations, lanes at a run-time index, squared lengths, normalisation, cube-map
// coordinates and projective division.
#include "lir2llvm_cases.h"

#include "lir_build.h"

using namespace lir2llvm_test;

namespace {

// Writes the per-lane bytes of a swizzle or combine payload; lanes not given are -1.
lir_node *withLanes(lir_node *node, std::vector<int> lanes) {
  // The payload is read as signed bytes, one per result lane. All sixteen are written, so nothing
  // set earlier remains in them, and entries past the sixteenth are ignored.
  auto *bytes = reinterpret_cast<int8_t *>(node->payload);
  for (int i = 0; i < 16; ++i)
    bytes[i] = i < static_cast<int>(lanes.size()) ? static_cast<int8_t>(lanes[i]) : -1;
  return node;
}

const lir_type kF32x3 = vec(kF32, 3), kF32x4 = vec(kF32, 4), kF32x8 = vec(kF32, 8);

// Each row gives a name, the parameter types, the result type, a function that builds the node,
// the texts that must appear and, optionally, texts that must not.
std::vector<OpCase> vectorCases() {
  std::vector<OpCase> cases;
  cases.push_back({"swizzle with an unused lane", {kF32x4}, kF32x3,
                   [](Shader &s, lir_block *b, Params &p) {
                     return withLanes(s.op(b, LIR_OP_SWIZZLE, kF32x3, {p[0]}), {2, -1, 0});
                   },
                   {"shufflevector <4 x float> %param_0, <4 x float> undef, <3 x i32> <i32 2, i32 undef, i32 0>"}});
  cases.push_back({"one lane is an extract", {kF32x4}, kF32,
                   [](Shader &s, lir_block *b, Params &p) {
                     return withLanes(s.op(b, LIR_OP_SWIZZLE, kF32, {p[0]}), {3});
                   },
                   {"extractelement <4 x float> %param_0, i32 3"},
                   {"shufflevector"}});
  // A shuffle needs vector operands, so the scalar is first inserted into a one-lane vector. Both
  // lane bytes are 0, which LLVM prints as a zeroinitializer mask.
  cases.push_back({"a scalar source is made a one-lane vector", {kI32}, vec(kI32, 2),
                   [](Shader &s, lir_block *b, Params &p) {
                     return withLanes(s.op(b, LIR_OP_SWIZZLE, vec(kI32, 2), {p[0]}), {0, 0});
                   },
                   {"insertelement <1 x i32> undef, i32 %param_0, i32 0",
                    "<1 x i32> undef, <2 x i32> zeroinitializer"}});
  // Here a byte names the operand, and the lane keeps its position. Byte 1 in lane 1 takes lane 1
  // of the second operand, which is shuffle index 4 + 1 = 5. The second shuffle adds lane 2 of the
  // third operand as 4 + 2 = 6, so lane 2 may stay undefined until then.
  cases.push_back({"combine of three keeps lane 2 undefined after the first shuffle", {kF32x4, kF32x4, kF32x4}, kF32x4,
                   [](Shader &s, lir_block *b, Params &p) {
                     return withLanes(s.op(b, LIR_OP_VECTOR_COMBINE, kF32x4, {p[0], p[1], p[2]}), {0, 1, 2, -1});
                   },
                   {"shufflevector <4 x float> %param_0, <4 x float> %param_1, <4 x i32> <i32 0, i32 5, i32 undef, "
                    "i32 undef>",
                    "<4 x float> %param_2, <4 x i32> <i32 0, i32 1, i32 6, i32 undef>"}});
  cases.push_back({"combine of one operand is the operand", {kF32x4}, kF32x4,
                   [](Shader &s, lir_block *b, Params &p) {
                     return withLanes(s.op(b, LIR_OP_VECTOR_COMBINE, kF32x4, {p[0]}), {0, 0, 0, 0});
                   },
                   {"ret <4 x float> %param_0"},
                   {"shufflevector"}});
  // Padding to a power of two lets a mask keep the index in range. With three lanes, index 3
  // passes the mask and reads the padding, which is a copy of lane 0.
  cases.push_back({"run-time index into three lanes pads and masks", {kF32x3, kI32}, kF32,
                   binary(LIR_OP_EXTRACT_DYNAMIC, kF32),
                   {"shufflevector <3 x float> %param_0, <3 x float> undef, <4 x i32> <i32 0, i32 1, i32 2, i32 0>",
                    "and i32 %param_1, 3", "extractelement <4 x float>"}});
  // The padding is not the index modulo the lane count: indices 6 and 7 read lanes 4 and 5, not 0
  // and 1.
  cases.push_back({"run-time index into six lanes", {vec(kF16, 6), kI32}, kF16,
                   binary(LIR_OP_EXTRACT_DYNAMIC, kF16),
                   {"<8 x i32> <i32 0, i32 1, i32 2, i32 3, i32 4, i32 5, i32 4, i32 5>", "and i32 %param_1, 7"}});
  // Four lanes are padded here, and they repeat lanes 0 to 3. The mask is applied in the index's
  // own type, i16.
  cases.push_back({"run-time index into twelve lanes", {vec(kI8, 12), kI16}, kI8,
                   binary(LIR_OP_EXTRACT_DYNAMIC, kI8),
                   {"i32 10, i32 11, i32 0, i32 1, i32 2, i32 3>", "and i16 %param_1, 15"}});
  // A constant index follows the same masking rule, worked out during translation: 5 & 3 = 1, so
  // no and instruction is left. The three-lane source is still padded to four lanes, hence the
  // same expected extract for both.
  for (uint32_t lanes : {3u, 4u})
    cases.push_back({"constant index 5 into " + std::to_string(lanes) + " lanes reads lane 1", {vec(kF32, lanes)},
                     kF32,
                     [](Shader &s, lir_block *b, Params &p) {
                       return s.op(b, LIR_OP_EXTRACT_DYNAMIC, kF32, {p[0], s.constI(b, kI32, {5})});
                     },
                     {"extractelement <4 x float> %", ", i32 1"},
                     {"and i32"}});
  // One lane leaves nothing to select, so the index is dropped whatever its value.
  cases.push_back({"run-time index into one lane is the value", {kF32, kI32}, kF32,
                   binary(LIR_OP_EXTRACT_DYNAMIC, kF32), {"ret float %param_0"}, {"and"}});
  cases.push_back({"normalize of a scalar constant folds to its sign", {}, kF32,
                   [](Shader &s, lir_block *b, Params &) {
                     return s.op(b, LIR_OP_NORMALIZE, kF32, {s.constF(b, kF32, {-3.5})});
                   },
                   {"ret float -1.000000e+00"}});
  cases.push_back({"normalize of a half vector is one call", {vec(kF16, 4)}, vec(kF16, 4),
                   unary(LIR_OP_NORMALIZE, vec(kF16, 4)),
                   {"call <4 x half> @llvm.sarvoth.normalize.v4f16(<4 x half> %param_0)"},
                   {"fma", "rsqrt"}});
  // Unlike the half vector above, this is expanded: the squared length, its reciprocal square
  // root, a shuffle that spreads it over the lanes, and one multiplication. For (3, 4, 0, 0) that
  // is 25, 0.2 and then (0.6, 0.8, 0, 0).
  cases.push_back({"normalize of a float vector", {kF32x4}, kF32x4, unary(LIR_OP_NORMALIZE, kF32x4),
                   {"fmul float", "call float @llvm.fma.f32(", "call float @llvm.sarvoth.rsqrt.fast.f32(",
                    "shufflevector <4 x float>", "call <4 x float> @llvm.sarvoth.fmul.n.v4f32(<4 x float> %param_0, "}});
  cases.push_back({"length of a float vector", {kF32x3}, kF32, unary(LIR_OP_LENGTH, kF32),
                   {"call float @llvm.sarvoth.sqrt.fast.f32("}});
  // In the expected text %0 is the widened vector, so the extract of lane 2 fetches the third
  // argument of the call and not a part of its result.
  cases.push_back({"cube map of half coordinates", {vec(kF16, 3)}, kF32x3, unary(LIR_OP_CUBEMAP_COORDS, kF32x3),
                   {"fpext <3 x half> %param_0 to <3 x float>",
                    "call <3 x float> @llvm.sarvoth.cubemap(float %", "extractelement <3 x float> %0, i32 2"}});
  cases.push_back({"cube map of float coordinates", {kF32x3}, kF32x3, unary(LIR_OP_CUBEMAP_COORDS, kF32x3),
                   {"extractelement <3 x float> %param_0, i32 0", "@llvm.sarvoth.cubemap("},
                   {"fpext"}});
  // The vector is multiplied by the reciprocal of lane 3, and that lane is then overwritten with
  // an exact 1.0. So (2, 4, 6, 2) becomes (1, 2, 3, 1), without depending on the precision of the
  // fast reciprocal.
  cases.push_back({"divide a float vector by lane 3", {kF32x4}, kF32x4, unary(LIR_OP_PROJECTIVE_DIVIDE_3, kF32x4),
                   {"extractelement <4 x float> %param_0, i32 3", "call float @llvm.sarvoth.recip.fast.f32(",
                    "insertelement <4 x float> %", ", float 1.000000e+00, i32 3"}});
  // 0xH3C00 is how LLVM prints 1.0 as a half; it goes into lane 1, the lane divided by.
  cases.push_back({"divide a half vector by lane 1", {vec(kF16, 4)}, vec(kF16, 4),
                   unary(LIR_OP_PROJECTIVE_DIVIDE_1, vec(kF16, 4)),
                   {"call half @llvm.sarvoth.recip.fast.f16(", "fmul <4 x half> %param_0",
                    "half 0xH3C00, i32 1"}});
  return cases;
}

} // namespace

TEST(Lir2LlvmVector, NodeTable) {
  for (const OpCase &c : vectorCases())
    runCase(c);
}

// Every lane of a squared length contributes: a four-lane vector is the instructions of a dot product, a wider one
// one fused multiply-add per further lane.
TEST(Lir2LlvmVector, SquaredLengthSumsEveryLane) {
  struct Case {
    lir_type type;
    // One lane is squared by a plain multiplication and each further lane adds a fused step, so n
    // lanes need n - 1: eight lanes give one fmul and seven calls.
    size_t fmas;
  } cases[] = {{vec(kF32, 2), 1}, {kF32x3, 2}, {kF32x4, 3}, {kF32x8, 7}};
  for (const Case &c : cases) {
    SCOPED_TRACE(lir_type_count(c.type));
    Shader s;
    lir_function *fn = s.function("main", {kF32}, {c.type});
    lir_block *b = s.entry(fn);
    ASSERT_TRUE(s.ret(b, {s.op(b, LIR_OP_LENGTH, kF32, {s.param(b, 0)})}));
    ASSERT_NE(s.translate(), nullptr) << s.failure();
    EXPECT_EQ(s.verify(), "");
    std::string text = s.functionText();
    EXPECT_EQ(countOf(text, "call float @llvm.fma.f32("), c.fmas) << text;
    // One extract per lane shows that no lane is skipped or read twice, which the fused count
    // alone would not reveal.
    EXPECT_EQ(countOf(text, "extractelement"), lir_type_count(c.type)) << text;
    EXPECT_EQ(countOf(text, "fmul float"), 1u) << text;
  }
}

TEST(Lir2LlvmVector, NormalizeOfFourLanesIsThreeFusedSteps) {
  Shader s;
  lir_function *fn = s.function("main", {kF32x4}, {kF32x4});
  lir_block *b = s.entry(fn);
  ASSERT_TRUE(s.ret(b, {s.op(b, LIR_OP_NORMALIZE, kF32x4, {s.param(b, 0)})}));
  ASSERT_NE(s.translate(), nullptr) << s.failure();
  std::string text = s.functionText();
  // Three fused steps and one multiplication make up the squared length of four lanes. The
  // reciprocal root is then taken once and applied to the whole vector, not lane by lane.
  EXPECT_EQ(countOf(text, "@llvm.fma.f32("), 3u) << text;
  EXPECT_EQ(countOf(text, "@llvm.sarvoth.rsqrt.fast.f32("), 1u) << text;
  EXPECT_EQ(countOf(text, "@llvm.sarvoth.fmul.n.v4f32("), 1u) << text;
}

TEST(Lir2LlvmVector, ShapesTheTargetCannotExpressFail) {
  expectRefused("a swizzle of a missing lane", {kF32x4}, [](Shader &s, lir_block *b, Params &p) {
    // The source has lanes 0 to 3, so index 4 is the first one out of range; the valid entries
    // around it must not hide it.
    return withLanes(s.op(b, LIR_OP_SWIZZLE, kF32x3, {p[0]}), {0, 4, 1});
  });
  expectRefused("a combine of operands of another type", {kF32x4}, [](Shader &s, lir_block *b, Params &p) {
    // The operands have four and three lanes. The lane bytes themselves name existing operands, so
    // the type mismatch is what has to be refused.
    return withLanes(s.op(b, LIR_OP_VECTOR_COMBINE, kF32x4, {p[0], s.constF(b, kF32x3, {1, 2, 3})}), {0, 1});
  });
  expectRefused("a division by a lane the vector lacks", {}, [](Shader &s, lir_block *b, Params &) {
    // A three-lane vector ends at lane 2, so there is no lane 3 to divide by.
    return s.op(b, LIR_OP_PROJECTIVE_DIVIDE_3, kF32x3, {s.constF(b, kF32x3, {1, 2, 3})});
  });
}

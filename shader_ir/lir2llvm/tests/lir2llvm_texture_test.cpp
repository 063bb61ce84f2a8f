// Texture operations: the kind table, the descriptor word's fields, the level-of-detail modes and the argument
// list of the texture call.
#include "lir2llvm_cases.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include "lir_build.h"
#include "lir_metadata.h"

using namespace lir2llvm_test;

namespace {

// Builds small shaders holding a texture node, translates them to LLVM IR and checks the resulting
// call. Most tests fill a Sampling and pass it to run, which builds the function, translates it,
// runs the verifier and returns a TextureRun with the printed function, the called intrinsic and
// its descriptor word. The tests then cut fields out of that word or search the text for expected
// instructions. Each run creates its own Shader, so cases share no state.
const lir_type kF32x4 = vec(kF32, 4);

// One texture node in "main"; parameters: texture i32, sampler i32, then the given ones.
struct TextureRun {
  // False means the node could not be built or the translator refused it, and failure then says
  // which. When true, failure holds the verifier's output instead, so an empty string there means
  // valid IR.
  bool translated = false;
  std::string text, failure;
  // Stays 0 if no texture call is found or its third argument is not a constant.
  uint32_t word = 0;
  std::string callee;
};

// The defaults describe a plain 213 sample of kind 5 with four float lanes, so a test sets just
// the fields it is about. Each callback that is set replaces the operand it is named after.
struct Sampling {
  lir_opcode op = LIR_OP_TEXTURE_213;
  lir_type type = kF32x4;
  uint32_t kind = 5;
  uint32_t words[8] = {};
  std::vector<lir_type> params = {kF32x4, kF32};                         // operand 2, then operand 3
  std::function<lir_node *(Shader &, lir_block *)> operand4 = nullptr; // a zero <3 x i32> when null
  std::function<lir_node *(Shader &, lir_block *, lir_node *)> coordinates = nullptr;
  std::function<lir_node *(Shader &, lir_block *)> operand3 = nullptr;
  bool pilot = false;
  lir_gpu_id gpu = LIR_GPU_TWOX_R0P1;
  uint32_t stage = LIR_STAGE_FRAGMENT;
};

TextureRun run(const Sampling &u) {
  TextureRun r;
  Shader s(u.stage, u.gpu);
  std::vector<lir_type> params = {kI32, kI32};
  params.insert(params.end(), u.params.begin(), u.params.end());
  // Parameters are numbered in this order, so the expected texts can rely on %param_0 being the
  // texture, %param_1 the sampler, %param_2 the coordinates and %param_3 operand 3.
  lir_function *fn = s.function("main", {u.type}, params);
  lir_block *b = s.entry(fn);
  std::vector<lir_node *> ops;
  for (uint32_t i = 0; i < params.size(); ++i)
    ops.push_back(s.param(b, i));
  if (u.coordinates)
    ops[2] = u.coordinates(s, b, ops[2]);
  // The replaced parameter stays in the signature, so parameter numbering does not shift. This is
  // how a test supplies a constant the translator can see through, such as a zero level of detail.
  if (u.operand3)
    ops[3] = u.operand3(s, b);
  // The mark must be in the metadata before translate runs. A metadata object is created only if
  // the function has none, so existing entries survive.
  if (u.pilot) {
    fn->metadata = fn->metadata ? fn->metadata : lir_metadata_new(s.ctx->pool);
    lir_metadata_set_int(fn->metadata, "gles.is_pilot", 1);
  }
  // Zero offsets leave the offset flag clear, so a flag seen with this default comes from the
  // kind.
  if (u.op != LIR_OP_TEXTURE_211)
    ops.push_back(u.operand4 ? u.operand4(s, b) : s.constI(b, vec(kI32, 3), {0, 0, 0}));
  // The builders receive a bare pointer without a count, so the array is brought to the operand
  // number of the opcode: four for 211, five for the others.
  ops.resize(u.op == LIR_OP_TEXTURE_211 ? 4 : 5);
  uint32_t words[8];
  std::copy(u.words, u.words + 8, words);
  // The kind lives in payload word 4 and overrides whatever the test put in words[4].
  words[4] = u.kind;
  lir_node *n = nullptr;
  switch (u.op) {
  case LIR_OP_TEXTURE_211: n = lir_build_access211(s.ctx, b, u.type, words, ops.data()); break;
  case LIR_OP_TEXTURE_212: n = lir_build_access212(s.ctx, b, u.type, words, ops.data()); break;
  case LIR_OP_TEXTURE_213: n = lir_build_access213(s.ctx, b, u.type, words, ops.data()); break;
  case LIR_OP_TEXTURE_214: n = lir_build_access214(s.ctx, b, u.type, words, ops.data()); break;
  default: n = lir_build_access215(s.ctx, b, u.type, words, ops.data()); break;
  }
  // The builder must have stored the kind in the node, or the later checks would be about some
  // other kind.
  if (!n || n->payload[4] != u.kind || !s.ret(b, {n})) {
    r.failure = "not built";
    return r;
  }
  r.translated = s.translate() != nullptr;
  if (!r.translated) {
    r.failure = s.failure() ? s.failure() : "";
    return r;
  }
  r.failure = s.verify();
  r.text = s.functionText();
  // The intrinsics take two coordinates first, so the descriptor word is argument 2. If the
  // function held several texture calls, the last one would be reported. Calls without a direct
  // callee are skipped, because getCalledFunction returns null for them.
  for (llvm::Instruction &i : llvm::instructions(*s.module()->getFunction("main")))
    if (auto *call = llvm::dyn_cast<llvm::CallInst>(&i))
      if (call->getCalledFunction() && call->getCalledFunction()->getName().startswith("llvm.sarvoth.texture")) {
        r.callee = call->getCalledFunction()->getName().str();
        if (auto *c = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(2)))
          r.word = static_cast<uint32_t>(c->getZExtValue());
      }
  return r;
}

// Extracts bits counted from the least significant. For 74011664, which is 0x04695410, field(word,
// 12, 3) is 5 and field(word, 20, 3) is 6. The width must stay below 32, or the shift that builds
// the mask is undefined.
uint32_t field(uint32_t word, unsigned low, unsigned bits) { return word >> low & ((1u << bits) - 1); }

} // namespace

TEST(Lir2LlvmTexture, EveryKindCodeIsCheckedByTheTable) {
  std::set<uint32_t> known = lir_test::numberSet("4-9,27-44,46-47,61-62,78-79,86-99");
  // Guards the list itself: the ranges hold 6 + 18 + 2 + 2 + 2 + 14 = 44 codes, so a mistyped
  // range fails here instead of in the loop.
  ASSERT_EQ(known.size(), 44u);
  for (uint32_t code = 0; code < 128; ++code) {
    SCOPED_TRACE(code);
    Sampling u;
    u.kind = code;
    TextureRun r = run(u);
    // Checks both directions: a listed code must translate, and a code in a gap, such as 10 or 45,
    // must be refused with a message naming the texture kind. Adding a kind to the translator
    // therefore means extending the list above.
    EXPECT_EQ(r.translated, known.count(code) == 1) << r.failure;
    if (r.translated)
      EXPECT_EQ(r.failure, "");
    else
      EXPECT_NE(r.failure.find("texture kind"), std::string::npos) << r.failure;
  }
}

// Spot checks of the records against the descriptor word of a 213 sample: comparison (bit 16), array (17),
// dimensionality (18-19), multisample as the offset flag (15), and the format of a 32-bit result (24-27).
TEST(Lir2LlvmTexture, KindRecordsReachTheWord) {
  struct Case {
    // Row 62, for example, expects an array of dimensionality 2 with the offset flag set and
    // format 14. As run passes zero offsets here, that flag can only come from the kind record.
    uint32_t kind, comparison, array, dim, offset, format;
  } cases[] = {{4, 0, 0, 1, 0, 4},  {7, 0, 0, 0, 0, 4},  {8, 1, 0, 2, 0, 4},  {29, 0, 1, 2, 0, 4},
               {31, 0, 1, 2, 1, 4}, {36, 0, 0, 2, 0, 14}, {39, 0, 0, 3, 0, 15}, {62, 0, 1, 2, 1, 14},
               {78, 0, 1, 0, 0, 15}, {87, 0, 0, 1, 0, 15}, {96, 0, 1, 2, 1, 15}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    Sampling u;
    u.kind = c.kind;
    TextureRun r = run(u);
    ASSERT_TRUE(r.translated) << r.failure;
    EXPECT_EQ(field(r.word, 16, 1), c.comparison);
    EXPECT_EQ(field(r.word, 17, 1), c.array);
    EXPECT_EQ(field(r.word, 18, 2), c.dim);
    EXPECT_EQ(field(r.word, 15, 1), c.offset);
    EXPECT_EQ(field(r.word, 24, 4), c.format);
    // Bit 28 lies just above the four format bits and must stay clear, even for format 15, which
    // fills them.
    EXPECT_EQ(field(r.word, 28, 1), 0u);
  }
}

TEST(Lir2LlvmTexture, TwoLaneSampleOfKind5) {
  // Operand 3 zero, payload words 0 and 6 zero: form 5, comparison set, mode 6, the convergent call.
  Sampling u;
  u.op = LIR_OP_TEXTURE_211;
  u.type = vec(kF32, 2);
  u.params = {kF32, kF32};
  u.coordinates = nullptr;
  TextureRun r;
  {
    Shader s;
    // With three parameters and operand 3 a constant, the translator can see that the level of
    // detail is zero.
    lir_function *fn = s.function("main", {u.type}, {kI32, kI32, kF32});
    lir_block *b = s.entry(fn);
    lir_node *ops[4] = {s.param(b, 0), s.param(b, 1), s.param(b, 2), s.constF(b, kF32, {0.0})};
    uint32_t words[8] = {0, 0, 0, 0, 5, 0, 0, 0};
    ASSERT_TRUE(s.ret(b, {lir_build_access211(s.ctx, b, u.type, words, ops)}));
    ASSERT_NE(s.translate(), nullptr) << s.failure();
    EXPECT_EQ(s.verify(), "");
    // The scalar coordinate fills both coordinate arguments. The word 74011664 is 0x04695410:
    // sampler and texture fields 16, form 5, offset flag 0, comparison 1, array 0, dimensionality
    // 2, mode 6 and format 4.
    EXPECT_NE(s.functionText().find("call <2 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.conv.v2f32(float %param_2, float "
                                    "%param_2, i32 74011664, i32 %param_1, i32 %param_0)"),
              std::string::npos)
        << s.functionText();
  }
}

TEST(Lir2LlvmTexture, ArgumentSteps) {
  struct Case {
    const char *name;
    Sampling setup;
    std::vector<std::string> expect;
  };
  Sampling threeD;
  threeD.kind = 6;
  Sampling layer;
  layer.kind = 29;
  // Lane 2 is 0.0 and lane 3 is 2.6, so the expected 3 shows that the layer comes from lane 3 and
  // is rounded to nearest; truncation would give 2. Constant coordinates let the result fold to a
  // literal.
  layer.coordinates = [](Shader &s, lir_block *b, lir_node *) {
    return s.constF(b, kF32x4, {0.25, 0.75, 0.0, 2.6});
  };
  // Like the three-dimensional kind, this one takes lane 2, but the order differs: the third
  // coordinate goes before the level of detail, the reference after it.
  Sampling shadow;
  shadow.kind = 8;
  Sampling offsets;
  // Each offset takes one byte, lowest lane first: 0xffff is -1 and gives 255, and 2 shifted left
  // by 8 gives 512, so the sum is 767.
  offsets.operand4 = [](Shader &s, lir_block *b) {
    return s.constI(b, vec(kI16, 3), {0xffff, 2, 0});
  };
  Sampling sample;
  sample.kind = 37;
  sample.params = {vec(kI32, 4), kF32};
  Sampling derivatives;
  derivatives.op = LIR_OP_TEXTURE_212;
  derivatives.type = vec(kF32, 2);
  derivatives.params = {vec(kF32, 2), vec(kF32, 2)};
  // For 212 operand 4 is a float here, not the default integer offsets, and the two-lane operand 3
  // is passed on whole.
  derivatives.operand4 = [](Shader &s, lir_block *b) { return s.constF(b, kF32, {1.0}); };
  Sampling gradients;
  gradients.op = LIR_OP_TEXTURE_214;
  // Four halves are 64 bits, so they can be recast as two floats and passed as separate 32-bit
  // arguments.
  gradients.params = {kF32x4, vec(kF16, 4)};
  Sampling lodTable;
  lodTable.words[5] = 3;
  Sampling halfResult;
  halfResult.type = vec(kF16, 4);
  halfResult.params = {vec(kF16, 2), kF32};
  Sampling oneLane;
  oneLane.type = kF32;
  Sampling cube;
  cube.kind = 7;
  cube.params = {vec(kF32, 3), kF32};
  // The face is lane 2 of the cube-map result. In the expected text %0 to %2 are the three
  // extracted coordinates and %3 is the intrinsic call.
  cube.coordinates = [](Shader &s, lir_block *b, lir_node *x) {
    return s.op(b, LIR_OP_COPY, vec(kF32, 3), {s.op(b, LIR_OP_CUBEMAP_COORDS, vec(kF32, 3), {x})});
  };
  std::vector<Case> cases = {
      {"a three-dimensional kind appends lane 2", threeD,
       {"extractelement <4 x float> %param_2, i32 2", "bitcast float %2 to i32",
        "(float %0, float %1, i32 {{word}}, i32 %param_1, i32 %param_0, i32 %3, float %param_3)"}},
      {"an array layer of 2.6 is layer 3", layer, {"i32 %param_1, i32 %param_0, float %param_3, i32 3)"}},
      {"a comparison kind appends the reference", shadow,
       {"extractelement <4 x float> %param_2, i32 2", "i32 %param_0, float %param_3, i32 %3)"}},
      {"offsets (-1, 2, 0) pack into 767", offsets, {"float %param_3, i32 767)"}},
      {"a multisample kind puts the sample index in the top byte", sample,
       {"extractelement <4 x i32> %param_2, i32 2", "shl i32 %", ", 24"}},
      {"212 tests operand 4 and appends operand 3", derivatives,
       {"@llvm.sarvoth.texture.v2f32(", "bitcast float %", "<2 x float> %param_3)"}},
      {"214 with gradients passes two words", gradients,
       {"bitcast <4 x half> %param_3 to <2 x float>", "extractelement <2 x float> %"}},
      {"the form-6 table appends operand 3", lodTable, {"float %param_3)"}},
      {"a half result widens half coordinates", halfResult,
       {"fpext <2 x half> %param_2 to <2 x float>", "call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.conv.v4f16("}},
      {"one component takes lane 0", oneLane, {"extractelement <4 x float> %", ", i32 0", "ret float %"}},
      {"a cube map appends the face", cube,
       {"call <3 x float> @llvm.sarvoth.cubemap(", "extractelement <3 x float> %3, i32 2", "bitcast float %"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TextureRun r = run(c.setup);
    ASSERT_TRUE(r.translated) << r.failure;
    EXPECT_EQ(r.failure, "");
    // Taken by value because the placeholder is replaced in the string. The word is printed as
    // signed, the way LLVM prints an i32. Each text is searched from the start, so the order of
    // the entries is not checked; a closing bracket in an entry pins an argument to the end of the
    // list.
    for (std::string e : c.expect) {
      size_t at = e.find("{{word}}");
      if (at != std::string::npos)
        e.replace(at, 8, std::to_string(static_cast<int32_t>(r.word)));
      EXPECT_NE(r.text.find(e), std::string::npos) << "missing: " << e << "\n" << r.text;
    }
  }
}

TEST(Lir2LlvmTexture, DescriptorFields) {
  struct Case {
    const char *name;
    Sampling setup;
    uint32_t form, mode, offset;
    int sampler, texture;
  };
  Sampling plain;
  Sampling tables;
  // On this GPU the two index fields read 2 and 1; the other rows expect 16 in both, and there the
  // texture and sampler travel as call arguments.
  tables.gpu = LIR_GPU_TXEX_R0P0;
  Sampling lod;
  lod.params = {kF32x4, kF32};
  Sampling table6;
  table6.words[5] = 5;
  Sampling offsets;
  offsets.operand4 = [](Shader &s, lir_block *b) { return s.constI(b, vec(kI32, 3), {1, 0, 0}); };
  Sampling fetch;
  fetch.op = LIR_OP_TEXTURE_215;
  fetch.words[5] = 9;
  Sampling gradients;
  gradients.op = LIR_OP_TEXTURE_214;
  gradients.params = {kF32x4, kI64};
  // Differs from the gradients case just in the type of operand 3: a 64-bit integer selects mode
  // 3, the default float mode 4.
  Sampling explicitLod;
  explicitLod.op = LIR_OP_TEXTURE_214;
  std::vector<Case> cases = {
      {"a 213 sample with a level of detail: form 7, mode 5", plain, 7, 5, 0, 16, 16},
      {"srt indexes with resource tables", tables, 7, 5, 0, 2, 1},
      {"form 6 by payload word 5", table6, 6, 5, 0, 16, 16},
      {"nonzero offsets set the offset flag", offsets, 7, 5, 1, 16, 16},
      {"215 is form 6; word 5 above 6 is mode 7", fetch, 6, 7, 0, 16, 16},
      {"214 with 64-bit gradients: mode 3", gradients, 7, 3, 0, 16, 16},
      {"214 with a float level of detail: mode 4", explicitLod, 7, 4, 0, 16, 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TextureRun r = run(c.setup);
    ASSERT_TRUE(r.translated) << r.failure;
    EXPECT_EQ(field(r.word, 12, 3), c.form);
    EXPECT_EQ(field(r.word, 20, 3), c.mode);
    EXPECT_EQ(field(r.word, 15, 1), c.offset);
    EXPECT_EQ(field(r.word, 0, 6), static_cast<uint32_t>(c.sampler));
    EXPECT_EQ(field(r.word, 6, 6), static_cast<uint32_t>(c.texture));
  }
}

// A zero level of detail: mode 6 for 213, mode 7 in a fragment shader when payload word 0 is 1 and the function is
// not a pilot.
TEST(Lir2LlvmTexture, ModesOfAZeroLevelOfDetail) {
  struct Case {
    uint32_t stage, word0;
    bool pilot;
    uint32_t mode;
  } cases[] = {{LIR_STAGE_FRAGMENT, 0, false, 6},
               {LIR_STAGE_FRAGMENT, 1, false, 7},
               {LIR_STAGE_FRAGMENT, 1, true, 6},
               {LIR_STAGE_VERTEX, 1, false, 6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.stage) + " " + std::to_string(c.word0) + " " + std::to_string(c.pilot));
    Sampling u;
    u.stage = c.stage;
    u.words[0] = c.word0;
    u.pilot = c.pilot;
    // The zero has to be a constant. With a parameter here the same sample gets mode 5, as the
    // first row of DescriptorFields shows.
    u.operand3 = [](Shader &s, lir_block *b) { return s.constF(b, kF32, {0.0}); };
    TextureRun r = run(u);
    ASSERT_TRUE(r.translated) << r.failure;
    EXPECT_EQ(field(r.word, 20, 3), c.mode);
    // For 213 the convergent intrinsic goes with mode 7. This does not carry over to 211, where
    // TwoLaneSampleOfKind5 expects it with mode 6.
    EXPECT_EQ(r.callee, c.mode == 7 ? "llvm.sarvoth.texture.conv.v4f32" : "llvm.sarvoth.texture.v4f32");
  }
}

TEST(Lir2LlvmTexture, OperationsWithoutTheirOperandsFail) {
  // Three operands are one short for 211 and two short for 214. The generic op helper is used
  // because the access builders take the full operand array.
  for (lir_opcode op : {LIR_OP_TEXTURE_211, LIR_OP_TEXTURE_214})
    expectRefused("opcode " + std::to_string(op), {kI32, kI32, kF32x4}, [op](Shader &s, lir_block *b, Params &p) {
      lir_node *n = s.op(b, op, kF32x4, {p[0], p[1], p[2]});
      // Kind 5 is in the table, so the refusal cannot be blamed on the kind.
      n->payload[4] = 5;
      return n;
    }, kF32x4);
}

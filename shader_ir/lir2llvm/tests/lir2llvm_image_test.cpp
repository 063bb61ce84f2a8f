// Image and tile accesses: the coordinate split, the texel-load and image-store tables by stage and GPU, the texel
// address, and the tile word with the tile intrinsics.
#include "lir2llvm_cases.h"

#include "lir_metadata.h"
#include "lir_symbol.h"

using namespace lir2llvm_test;

namespace {

const lir_type kF32x4 = vec(kF32, 4);

// Operand order is target, sample 0, then the two coordinates from parameters 0 and 1; a store
// appends its value from parameter 2, so store cases must declare three parameters. The lambda
// captures by copy because it runs after this function has returned.
Build tile(lir_opcode op, lir_type type, uint64_t target, lir_type targetType = kI32) {
  return [=](Shader &s, lir_block *b, Params &p) {
    std::vector<lir_node *> ops = {s.constI(b, targetType, {target}), s.constI(b, kI32, {0}), p[0], p[1]};
    if (op == LIR_OP_TILE_STORE)
      ops.push_back(p[2]);
    return s.op(b, op, type, ops);
  };
}

// Each entry gives a name, parameter types, result type (0 for none), node builder, text the
// output must contain, text it must not contain, an optional module setup, then stage and GPU.
// Value numbers such as %0 are part of the match, so emitting one more or one fewer instruction
// ahead of them breaks a case.
std::vector<OpCase> imageCases() {
  std::vector<OpCase> cases;
  const uint32_t V = LIR_STAGE_VERTEX, F = LIR_STAGE_FRAGMENT;
  const lir_gpu_id tables = LIR_GPU_TXEX_R0P0;
  cases.push_back({"a 32-bit coordinate is lo with hi zero", {kI32, kI32}, kF32x4, binary(LIR_OP_TEXEL_LOAD, kF32x4),
                   {"bitcast i32 %param_1 to <2 x i16>",
                    "call <4 x float> @llvm.sarvoth.ld.attr.tex.v4f32(<2 x i16> %0, <2 x i16> zeroinitializer, i32 "
                    "%param_0)"}});
  // Index 4 in the second shuffle selects lane 0 of the zero vector, so the pair is lane 2 and a
  // zero. Lane 3 of the coordinate is dropped.
  cases.push_back({"four 16-bit lanes split into (0, 1) and (2, 0)", {kI32, vec(kI16, 4)}, kF32x4,
                   binary(LIR_OP_TEXEL_LOAD, kF32x4),
                   {"shufflevector <4 x i16> %param_1, <4 x i16> undef, <2 x i32> <i32 0, i32 1>",
                    "shufflevector <4 x i16> %param_1, <4 x i16> zeroinitializer, <2 x i32> <i32 2, i32 4>"}});
  // The narrow image operand is zero-extended because the intrinsic takes an i32 there.
  cases.push_back({"a 64-bit coordinate", {kI16, kI64}, kF32x4, binary(LIR_OP_TEXEL_LOAD, kF32x4),
                   {"zext i16 %param_0 to i32", "bitcast i64 %param_1 to <4 x i16>"}});
  cases.push_back({"vertex texel load", {kI32, kI32}, kF32x4, binary(LIR_OP_TEXEL_LOAD_S, kF32x4),
                   {"@llvm.sarvoth.ld.attr.tex.sec.v4f32("}, {}, nullptr, V});
  // This and the next case use the same opcode and differ only in stage: compute must not get the
  // "sec" name, vertex must.
  cases.push_back({"compute texel load", {kI32, kI32}, vec(kI32, 4), binary(LIR_OP_TEXEL_LOAD_U, vec(kI32, 4)),
                   {"@llvm.sarvoth.ld.uattr.tex.v4i32("}, {"sec"}, nullptr, LIR_STAGE_COMPUTE});
  cases.push_back({"vertex second-form texel load", {kI32, kI32}, vec(kI32, 4), binary(LIR_OP_TEXEL_LOAD_U, vec(kI32, 4)),
                   {"@llvm.sarvoth.ld.uattr.tex.sec.v4i32("}, {}, nullptr, V});
  // The resource-table form appends a table index. The image is a plain parameter here, with no
  // symbol to take an index from, so the index is 0.
  cases.push_back({"texel load with resource tables", {kI32, kI32}, kF32x4, binary(LIR_OP_TEXEL_LOAD, kF32x4),
                   {"@llvm.sarvoth.ld.attr.tex.dtsel.v4f32(<2 x i16> %0, <2 x i16> zeroinitializer, i32 %param_0, i32 0)"},
                   {}, nullptr, F, tables});
  // A store takes two calls: the address intrinsic yields three words (%1), and the converting
  // store consumes the value together with them. The "pri" name belongs to the fragment stage; the
  // vertex cases below expect the name without it.
  cases.push_back({"image store in a fragment shader", {kI32, kI32, kF32x4}, 0, ternary(LIR_OP_IMAGE_STORE, 0),
                   {"call <3 x i32> @llvm.sarvoth.lea.attr.tex.pri.f32(<2 x i16> %0, <2 x i16> zeroinitializer, i32 "
                    "%param_0)",
                    "call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %param_2, <3 x i32> %1)"}});
  // The lane type of the stored value names the address intrinsic (f16), while the whole vector
  // type names the store (v4f16).
  cases.push_back({"half image store in a vertex shader", {kI32, kI32, vec(kF16, 4)}, 0, ternary(LIR_OP_IMAGE_STORE, 0),
                   {"@llvm.sarvoth.lea.attr.tex.f16(", "@llvm.sarvoth.st.cvt.v4f16("}, {}, nullptr, V});
  cases.push_back({"second-form image store with resource tables", {kI32, kI32, vec(kI32, 4)}, 0,
                   ternary(LIR_OP_IMAGE_STORE_S, 0),
                   {"@llvm.sarvoth.lea.sattr.tex.dtsel.i32(<2 x i16> %0, <2 x i16> zeroinitializer, i32 %param_0, i32 0)"},
                   {}, nullptr, F, tables});
  cases.push_back({"third-form image store", {kI32, kI32, vec(kI32, 4)}, 0, ternary(LIR_OP_IMAGE_STORE_U, 0),
                   {"@llvm.sarvoth.lea.uattr.tex.i32("}, {}, nullptr, V});
  // Only the first two of the three address words are used. They are inserted into a <2 x i32>,
  // which becomes the i64 result. With no stored value to name a type, the intrinsic takes the f32
  // suffix.
  cases.push_back({"texel address", {kI32, kI32}, kI64, binary(LIR_OP_IMAGE_TEXEL_ADDRESS, kI64),
                   {"call <3 x i32> @llvm.sarvoth.lea.attr.tex.pri.f32(<2 x i16> %0, <2 x i16> zeroinitializer, i32 "
                    "%param_0)",
                    "extractelement <3 x i32> %1, i32 0", "insertelement <2 x i32> undef, i32 %2, i32 0",
                    "extractelement <3 x i32> %1, i32 1", "bitcast <2 x i32> %5 to i64"}});
  // Tiles: the word of target 2 and sample 0 folds to 0xFF000200.
  cases.push_back({"tile load", {kI32, kI32}, kF32x4, tile(LIR_OP_TILE_LOAD, kF32x4, 2),
                   {"call <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32 -16776704, i32 %param_0, i32 %param_1)"}});
  // 255 shifted left by 8 and combined with 0xFF000000 gives 0xFF00FF00, printed as -16711936. The
  // target is an i8 here, so it must be zero-extended: sign extension would give 0xFFFFFF00
  // instead.
  cases.push_back({"depth load", {kI32, kI32}, kF32, tile(LIR_OP_TILE_LOAD, kF32, 255, kI8),
                   {"call float @llvm.sarvoth.ld.tile.depth.f32(i32 -16711936,"}});
  // Same target as the depth load; the integer result type is what selects stencil instead of
  // depth.
  cases.push_back({"stencil load", {kI32, kI32}, kI32, tile(LIR_OP_TILE_LOAD, kI32, 255),
                   {"call i32 @llvm.sarvoth.ld.itile.stencil.i32("}});
  cases.push_back({"target 254 is special too", {kI32, kI32}, kI32, tile(LIR_OP_TILE_LOAD, kI32, 254),
                   {"@llvm.sarvoth.ld.itile.stencil.i32("}});
  cases.push_back({"tile store passes the value first", {kI32, kI32, kF32x4}, 0, tile(LIR_OP_TILE_STORE, 0, 2),
                   {"call void @llvm.sarvoth.st.tile.v4f32(<4 x float> %param_2, i32 -16776704, i32 %param_0, i32 "
                    "%param_1)"}});
  // A store has no result type, so the type of the value decides: float goes to depth, and i32 in
  // the next case goes to stencil.
  cases.push_back({"depth store", {kI32, kI32, kF32}, 0, tile(LIR_OP_TILE_STORE, 0, 255),
                   {"call void @llvm.sarvoth.st.tile.depth.f32(float %param_2,"}});
  cases.push_back({"stencil store", {kI32, kI32, kI32}, 0, tile(LIR_OP_TILE_STORE, 0, 255),
                   {"call void @llvm.sarvoth.st.itile.stencil.i32(i32 %param_2,"}});
  // With nothing to fold, the word is built step by step: target << 8, or the sample, or
  // 0xFF000000 (-16777216). A target of 2 with sample 3 would give 0xFF000203.
  cases.push_back({"a run-time target", {kI8, kI32, kI32}, vec(kI32, 4),
                   [](Shader &s, lir_block *b, Params &p) {
                     return s.op(b, LIR_OP_TILE_LOAD, vec(kI32, 4), {p[0], s.constI(b, kI8, {3}), p[1], p[2]});
                   },
                   {"zext i8 %param_0 to i32", "shl i32 %0, 8", "or i32 %1, 3", "or i32 %2, -16777216",
                    "@llvm.sarvoth.ld.tile.v4i32(i32 %3,"}});
  return cases;
}

} // namespace

TEST(Lir2LlvmImage, NodeTable) {
  for (const OpCase &c : imageCases())
    runCase(c);
}

// With resource tables the srt index of an image is its symbol's, and -1 becomes 0.
TEST(Lir2LlvmImage, SrtIndexOfTheImageSymbol) {
  // -1 means the symbol gets no srt_index metadata at all, which must come out as index 0; 3 must
  // come through unchanged.
  for (int64_t srt : {-1, 3}) {
    SCOPED_TRACE(srt);
    Shader s(LIR_STAGE_FRAGMENT, LIR_GPU_TXEX_R0P0);
    lir_symbol *img = s.symbol("img", 3);
    lir_symbol_set_location64(img, 0);
    if (srt >= 0) {
      // Metadata already attached to the symbol is kept, and a new one is made from the context's
      // pool only when there is none.
      img->metadata = img->metadata ? img->metadata : lir_metadata_new(s.ctx->pool);
      lir_metadata_set_int(img->metadata, "srt_index", static_cast<uint64_t>(srt));
    }
    lir_function *fn = s.function("main", {kF32x4}, {kI32});
    lir_block *b = s.entry(fn);
    // The image is reached through a symbol address node here, not a parameter as in the table
    // above. The payload pointer is the link from that node to the symbol and its metadata.
    lir_node *ref = s.op(b, LIR_OP_SYMBOL_ADDRESS, kI16);
    ref->payload_ptr = img;
    ASSERT_TRUE(s.ret(b, {s.op(b, LIR_OP_TEXEL_LOAD, kF32x4, {ref, s.param(b, 0)})}));
    ASSERT_NE(s.translate(), nullptr) << s.failure();
    EXPECT_EQ(s.verify(), "");
    // The closing parenthesis and newline tie the match to the last argument of a call; a bare
    // "i32 0" could match elsewhere in the function.
    std::string expect = "i32 " + std::to_string(srt < 0 ? 0 : srt) + ")\n";
    EXPECT_NE(s.functionText().find("@llvm.sarvoth.ld.attr.tex.dtsel.v4f32(<2 x i16>"), std::string::npos);
    EXPECT_NE(s.functionText().find(expect), std::string::npos) << s.functionText();
  }
}

// All cases share one parameter list: p[0] is i32, p[1] is <4 x float>, p[2] is i16 and p[3] is <4
// x i32>.
TEST(Lir2LlvmImage, ShapesTheTranslationRefuses) {
  struct Case {
    const char *name;
    Build build;
  } cases[] = {
      {"a 48-bit coordinate",
       [](Shader &s, lir_block *b, Params &p) {
         // Three 16-bit lanes fall between the 32-bit and 64-bit coordinates that the table above
         // accepts.
         return s.op(b, LIR_OP_TEXEL_LOAD, kF32x4, {p[0], s.constI(b, vec(kI16, 3), {1, 2, 3})});
       }},
      {"a 16-bit coordinate",
       [](Shader &s, lir_block *b, Params &p) { return s.op(b, LIR_OP_TEXEL_LOAD, kF32x4, {p[0], p[2]}); }},
      {"a tile store whose operands do not fit its intrinsic",
       [](Shader &s, lir_block *b, Params &p) {
         // In the order target, sample, coordinates, value, the i16 p[2] lands on the first
         // coordinate, where the intrinsic takes an i32.
         return s.op(b, LIR_OP_TILE_STORE, 0, {p[0], p[0], p[2], p[0], p[1]});
       }},
      {"a depth store of an integer vector on a float-only intrinsic",
       [](Shader &s, lir_block *b, Params &p) {
         // Target 255 with a float node type, but the value operand is a <4 x i32>.
         return s.op(b, LIR_OP_TILE_STORE, kF32, {s.constI(b, kI32, {255}), p[0], p[0], p[0], p[3]});
       }},
  };
  for (const auto &c : cases)
    expectRefused(c.name, {kI32, kF32x4, kI16, vec(kI32, 4)}, c.build);
}

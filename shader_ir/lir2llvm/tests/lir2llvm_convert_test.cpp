// Conversion nodes: casts, reinterpretation with the regrouping of boolean lanes, conversions with a rounding mode,
// high-part moves, saturating narrowings and the quantisation to half precision.
#include "lir2llvm_cases.h"

#include "frontend_ext/GpuIntrinsics.h"

using namespace lir2llvm_test;

namespace {

const lir_type kB32x4 = vec(kB32, 4);
// No scalar constant exists for 8-bit booleans, so the type is made from its parts.
const lir_type kB8x8 = lir_type_make(lir_kind_bool, lir_width_8, 8);

// A row gives the name, parameter types, result type, builder, the pieces the printed body must
// contain and, optionally, those it must not. Pieces are plain substrings, and %0 or %1 depend on
// LLVM's numbering of unnamed values, so one more instruction in front of them breaks the match.
std::vector<OpCase> conversionCases() {
  std::vector<OpCase> cases;
  // Booleans regroup their lanes; other reinterpretations keep the bits.
  cases.push_back({"four booleans as two", {kB32x4}, vec(kB32, 2), unary(LIR_OP_COPY, vec(kB32, 2)),
                   {"shufflevector <4 x i1> %param_0, <4 x i1> undef, <2 x i32> <i32 0, i32 2>"}});
  // Going from 4 lanes to 8 repeats each lane 8 / 4 = 2 times. The row before goes the other way
  // and keeps the first lane of each pair, 0 and 2.
  cases.push_back({"four booleans as eight", {kB32x4}, kB8x8, unary(LIR_OP_COPY, kB8x8),
                   {"<8 x i32> <i32 0, i32 0, i32 1, i32 1, i32 2, i32 2, i32 3, i32 3>"}});
  // A single boolean is a scalar i1, so lane 0 is extracted rather than shuffled.
  cases.push_back({"four booleans as one", {kB32x4}, kB32, unary(LIR_OP_COPY, kB32),
                   {"extractelement <4 x i1> %param_0, i32 0"}});
  // Sign extension turns a true lane into all ones; a zero extension would give 1.
  cases.push_back({"booleans as integers sign-extend", {kB32x4}, vec(kI32, 4), unary(LIR_OP_COPY, vec(kI32, 4)),
                   {"sext <4 x i1> %param_0 to <4 x i32>"}});
  // The copy of a constant folds away, so the value is checked in the return itself.
  cases.push_back({"a true boolean as an integer is -1", {}, kI32,
                   [](Shader &s, lir_block *b, Params &) {
                     return s.op(b, LIR_OP_COPY, kI32, {s.constI(b, kB32, {1})});
                   },
                   {"ret i32 -1"}});
  // Four i1 lanes hold 4 bits and four floats 128, and a bitcast needs equal sizes, so the lanes
  // are widened first.
  cases.push_back({"booleans as floats go through integers", {kB32x4}, vec(kF32, 4), unary(LIR_OP_COPY, vec(kF32, 4)),
                   {"sext <4 x i1> %param_0 to <4 x i32>", "bitcast <4 x i32> %0 to <4 x float>"}});
  // The truncation keeps bit 0 alone, which is enough for a true stored as all ones.
  cases.push_back({"a float as a boolean", {kF32}, kB32, unary(LIR_OP_COPY, kB32),
                   {"bitcast float %param_0 to i32", "trunc i32 %0 to i1"}});
  cases.push_back({"integers as floats", {vec(kI16, 4)}, vec(kF32, 2), unary(LIR_OP_COPY, vec(kF32, 2)),
                   {"bitcast <4 x i16> %param_0 to <2 x float>"}});
  // The node has a pointer type while main returns kI32: the address is carried as a plain 32-bit
  // integer in LLVM.
  cases.push_back({"a float as an address", {kF32}, kI32,
                   [](Shader &s, lir_block *b, Params &p) {
                     return s.op(b, LIR_OP_COPY, lir_type_make_pointer(lir_width_32, 1), {p[0]});
                   },
                   {"bitcast float %param_0 to i32"}});
  // Result 0 leaves the copy unreturned. The copy asks for integer lanes, yet no bitcast may
  // appear: the value of the cube-map node is handed on as it is.
  cases.push_back({"the cube-map node passes unchanged", {vec(kF32, 3)}, 0,
                   [](Shader &s, lir_block *b, Params &p) {
                     lir_node *cube = s.op(b, LIR_OP_CUBEMAP_COORDS, vec(kF32, 3), {p[0]});
                     return s.op(b, LIR_OP_COPY, vec(kI32, 3), {cube});
                   },
                   {"@llvm.sarvoth.cubemap("},
                   {"bitcast"}});
  // Float to integer, by rounding word and widths.
  static const char *const kSuffix[] = {"up", "down", "tz", "te"};
  // Codes 0, 1 and 2 choose up, down and tz. From 3 on the choice is te, so 7 must land on the
  // same suffix as 3.
  for (uint32_t code : {0u, 1u, 2u, 3u, 7u})
    cases.push_back({std::string("fptosi rounding ") + std::to_string(code), {kF32}, kI32,
                     unary(LIR_OP_FLOAT_TO_SINT, kI32, code),
                     {std::string("call i32 @llvm.sarvoth.fptosi.") + kSuffix[code < 3 ? code : 3] + ".i32.f32(float %param_0)"}});
  // The rounding call yields 32 bits even for a 16-bit result, and the truncation follows it.
  cases.push_back({"f32 to i16 converts to 32 bits and truncates", {kF32}, kI16,
                   unary(LIR_OP_FLOAT_TO_SINT, kI16, 1),
                   {"call i32 @llvm.sarvoth.fptosi.down.i32.f32(float %param_0)", "trunc i32 %0 to i16"}});
  // Each half value is exact as a double, so the widening adds no rounding of its own.
  cases.push_back({"f16 to i64 goes through double", {kF16}, kI64, unary(LIR_OP_FLOAT_TO_UINT, kI64, 2),
                   {"fpext half %param_0 to double", "call i64 @llvm.sarvoth.fptoui.tz.i64.f64(double %0)"}});
  // The rejected pieces make sure that neither a widening before the call nor a truncation after
  // it slips in.
  cases.push_back({"f16 to i32 is direct", {vec(kF16, 2)}, vec(kI32, 2), unary(LIR_OP_FLOAT_TO_UINT, vec(kI32, 2), 0),
                   {"call <2 x i32> @llvm.sarvoth.fptoui.up.v2i32.v2f16(<2 x half> %param_0)"},
                   {"fpext", "trunc"}});
  // Integer to float.
  cases.push_back({"i32 to f32 is only the rounding call", {kI32}, kF32, unary(LIR_OP_SINT_TO_FLOAT, kF32, 2),
                   {"call float @llvm.sarvoth.sitofp.tz.f32.i32(i32 %param_0)"},
                   {"fptrunc", "sitofp i32"}});
  // A float has 24 significant bits, so each 16-bit integer fits exactly and the rounding code 2
  // has nothing to act on.
  cases.push_back({"i16 to f32 is exact", {kI16}, kF32, unary(LIR_OP_SINT_TO_FLOAT, kF32, 2),
                   {"sitofp i16 %param_0 to float"},
                   {"@llvm.sarvoth"}});
  cases.push_back({"u16 to f32 is exact", {kI16}, kF32, unary(LIR_OP_UINT_TO_FLOAT, kF32, 0),
                   {"uitofp i16 %param_0 to float"}});
  // The integer goes to float and then to half, and both steps must carry the same rounding, here
  // down.
  cases.push_back({"i32 to half rounds twice", {kI32}, kF16, unary(LIR_OP_SINT_TO_FLOAT, kF16, 1),
                   {"call float @llvm.sarvoth.sitofp.down.f32.i32(i32 %param_0)",
                    "call half @llvm.sarvoth.fptrunc.down.f16.f32(float %0)"}});
  // Code 9 lies above the named codes and gives te in both steps, through double this time.
  cases.push_back({"u64 to f32", {kI64}, kF32, unary(LIR_OP_UINT_TO_FLOAT, kF32, 9),
                   {"call double @llvm.sarvoth.uitofp.te.f64.i64(i64 %param_0)",
                    "call float @llvm.sarvoth.fptrunc.te.f32.f64(double %0)"}});
  // Saturating narrowings.
  cases.push_back({"signed saturation to 16 bits", {kI32}, kI16, unary(LIR_OP_NARROW_SAT_SIGNED, kI16),
                   {"call i32 @llvm.sarvoth.clamps.i32.i32.i32(i32 %param_0, i32 -32768, i32 32767)",
                    "trunc i32 %0 to i16"}});
  // The bounds are those of the 8-bit result, written in the 16-bit source type and repeated per
  // lane: 300 becomes 127 before the narrowing.
  cases.push_back({"signed saturation to 8 bits", {vec(kI16, 2)}, vec(kI8, 2), unary(LIR_OP_NARROW_SAT_SIGNED, vec(kI8, 2)),
                   {"<2 x i16> <i16 -128, i16 -128>, <2 x i16> <i16 127, i16 127>"}});
  // The source is compared as unsigned, so 0xffffffff becomes 255, not 0.
  cases.push_back({"unsigned saturation to 8 bits", {kI32}, kI8, unary(LIR_OP_NARROW_SAT_UNSIGNED, kI8),
                   {"call i32 @llvm.sarvoth.clampu.i32.i32.i32(i32 %param_0, i32 0, i32 255)", "trunc i32 %0 to i8"}});
  cases.push_back({"unsigned saturation to 16 bits", {kI64}, kI16, unary(LIR_OP_NARROW_SAT_UNSIGNED, kI16),
                   {"(i64 %param_0, i64 0, i64 65535)"}});
  // High parts.
  cases.push_back({"into the high part", {kI16}, kI32, unary(LIR_OP_WIDEN_TO_HIGH, kI32),
                   {"zext i16 %param_0 to i32", "shl i32 %0, 16"}});
  // Shifting by 64 - 32 = 32 brings the upper half down: 0x1234567800000000 gives 0x12345678. The
  // copies of the sign bit that the shift brings in are cut off by the truncation.
  cases.push_back({"out of the high part", {kI64}, kI32, unary(LIR_OP_NARROW_TO_HIGH, kI32),
                   {"ashr i64 %param_0, 32", "trunc i64 %0 to i32"}});
  // Plain casts.
  cases.push_back({"fpext", {kF16}, kF32, unary(LIR_OP_FLOAT_WIDEN, kF32), {"fpext half %param_0 to float"}});
  // True becomes 1.0 here and 1 in the next row, unlike the reinterpretation above, where it
  // becomes -1.
  cases.push_back({"bool to float", {kB32}, kF32, unary(LIR_OP_BOOL_TO_FLOAT, kF32), {"uitofp i1 %param_0 to float"}});
  cases.push_back({"bool to int", {kB32}, kI32, unary(LIR_OP_BOOL_TO_INT, kI32), {"zext i1 %param_0 to i32"}});
  cases.push_back({"zext", {kI8}, kI32, unary(LIR_OP_ZERO_EXTEND, kI32), {"zext i8 %param_0 to i32"}});
  cases.push_back({"sext", {kI16}, kI64, unary(LIR_OP_SIGN_EXTEND, kI64), {"sext i16 %param_0 to i64"}});
  cases.push_back({"trunc", {kI64}, kI8, unary(LIR_OP_TRUNCATE, kI8), {"trunc i64 %param_0 to i8"}});
  // Quantisation.
  cases.push_back({"quantise a scalar", {kF32}, kF32, unary(LIR_OP_QUANTIZE_F16, kF32),
                   {"call i16 @llvm.convert.to.fp16.f32(float %param_0)", "bitcast i16 %0 to half",
                    "fpext half %1 to float"}});
  // The conversion intrinsic is called on scalars, so each lane is taken out, converted and put
  // back into a <2 x half>, which one fpext then widens as a whole.
  cases.push_back({"quantise two lanes", {vec(kF32, 2)}, vec(kF32, 2), unary(LIR_OP_QUANTIZE_F16, vec(kF32, 2)),
                   {"extractelement <2 x float> %param_0, i32 1", "insertelement <2 x half>",
                    "fpext <2 x half> %"}});
  return cases;
}

} // namespace

TEST(Lir2LlvmConvert, NodeTable) {
  for (const OpCase &c : conversionCases())
    runCase(c);
}

// The table can only tell that a piece is present. This counts the calls, so a lane converted
// twice, which would leave the result the same, is noticed.
TEST(Lir2LlvmConvert, QuantisingTwoLanesConvertsEachOnce) {
  Shader s;
  lir_function *fn = s.function("main", {vec(kF32, 2)}, {vec(kF32, 2)});
  lir_block *b = s.entry(fn);
  ASSERT_TRUE(s.ret(b, {s.op(b, LIR_OP_QUANTIZE_F16, vec(kF32, 2), {s.param(b, 0)})}));
  ASSERT_NE(s.translate(), nullptr) << s.failure();
  EXPECT_EQ(countOf(s.functionText(), "call i16 @llvm.convert.to.fp16.f32("), 2u) << s.functionText();
}

// Asks the lookup function directly, without building a shader, and compares the name of the
// intrinsic it returns.
TEST(Lir2LlvmConvert, TheRoundingTableCoversEveryFamily) {
  namespace gi = fext::gpuintr;
  struct Row {
    lir2llvm_rounding_family family;
    const char *base;
  } rows[] = {{LIR2LLVM_FPTOSI, "fptosi"}, {LIR2LLVM_FPTOUI, "fptoui"}, {LIR2LLVM_SITOFP, "sitofp"},
              {LIR2LLVM_UITOFP, "uitofp"}, {LIR2LLVM_FPTRUNC, "fptrunc"}};
  // Codes 0 to 4 index this directly and 0xffffffff is clamped to entry 5. All entries from 3 on
  // are te, so an out-of-range word has to fall back to it in each family.
  static const char *const kSuffix[] = {"up", "down", "tz", "te", "te", "te"};
  for (const Row &row : rows)
    for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 0xffffffffu})
      EXPECT_EQ(gi::getBaseName(static_cast<gi::ID>(lir2llvm_rounding_intrinsic(row.family, code))).str(),
                std::string("llvm.sarvoth.") + row.base + "." + kSuffix[code < 5 ? code : 5])
          << row.base << " " << code;
}

// Each row breaks one rule on the kind or width of operand and result. The translation must return
// null and also leave a failure text.
TEST(Lir2LlvmConvert, ConversionsOfTheWrongKindsFail) {
  struct Case {
    const char *name;
    lir_type param;
    lir_opcode op;
    lir_type result;
  } cases[] = {
      {"float to integer of an integer", kI32, LIR_OP_FLOAT_TO_SINT, kI32},
      {"integer to float into an integer", kI32, LIR_OP_SINT_TO_FLOAT, kI16},
      {"a sign extension that narrows", kI32, LIR_OP_SIGN_EXTEND, kI16},
      {"a reinterpretation that changes the size", kI32, LIR_OP_COPY, kI64},
      {"a move out of the high part that widens", kI16, LIR_OP_NARROW_TO_HIGH, kI32},
      {"a quantisation of halves", kF16, LIR_OP_QUANTIZE_F16, kF16},
  };
  // The result type goes to the node only; main itself returns nothing, so the refusal does not
  // hinge on a returned value.
  for (const Case &c : cases)
    expectRefused(c.name, {c.param}, unary(c.op, c.result));
}

// Transcendental functions: the single-precision intrinsics, the half set evaluated in single precision, and the
// power function with and without the fused exponent.
#include "lir2llvm_cases.h"

using namespace lir2llvm_test;

namespace {

// Lists shader nodes with the IR text their translation must contain and, where given, text it
// must not contain; NodeTable feeds each row to runCase. The rows depend on unnamed values being
// numbered in order of creation, so %0, %1 and so on also fix the order of the generated
// instructions. A second test checks that double precision is refused.
std::vector<OpCase> transcendentalCases() {
  std::vector<OpCase> cases;
  cases.push_back({"half cosine goes through single precision", {kF16}, kF16, unary(LIR_OP_COS, kF16),
                   {"fpext half %param_0 to float", "call float @llvm.sarvoth.cos.fast.f32(float %0)",
                    "call half @llvm.sarvoth.fptrunc.te.f16.f32(float %1)"}});
  // Single precision uses the gles variant, while the half row above uses the fast one. The
  // forbidden conversions make sure that a float is neither widened nor narrowed.
  cases.push_back({"float cosine is one call", {kF32}, kF32, unary(LIR_OP_COS, kF32),
                   {"call float @llvm.sarvoth.cos.gles.f32(float %param_0)"},
                   {"fpext", "fptrunc"}});
  cases.push_back({"half sine", {vec(kF16, 2)}, vec(kF16, 2), unary(LIR_OP_SIN, vec(kF16, 2)),
                   {"call <2 x float> @llvm.sarvoth.sin.fast.v2f32(",
                    "call <2 x half> @llvm.sarvoth.fptrunc.te.v2f16.v2f32("}});
  cases.push_back({"float sine", {kF32}, kF32, unary(LIR_OP_SIN, kF32), {"@llvm.sarvoth.sin.gles.f32(float %param_0)"}});
  // The two names differ in more than type: the half intrinsics belong to their own family, yet
  // take and return floats, so their operand is widened before the call and the result narrowed
  // after it.
  struct Row {
    lir_opcode op;
    const char *single, *half;
  } rows[] = {{LIR_OP_EXP2, "exp2.fast", "half.exp2"},
              {LIR_OP_EXP, "exp.fast", "half.exp"},
              {LIR_OP_LOG, "log.fast", "half.log"},
              {LIR_OP_LOG2, "log2.fast", "half.log2"}};
  for (const Row &r : rows) {
    cases.push_back({r.single, {kF32}, kF32, unary(r.op, kF32),
                     {std::string("call float @llvm.sarvoth.") + r.single + ".f32(float %param_0)"}});
    cases.push_back({r.half, {vec(kF16, 4)}, vec(kF16, 4), unary(r.op, vec(kF16, 4)),
                     {"fpext <4 x half> %param_0 to <4 x float>",
                      std::string("call <4 x float> @llvm.sarvoth.") + r.half + ".v4f32(<4 x float> %0)",
                      "@llvm.sarvoth.fptrunc.te.v4f16.v4f32("}});
  }
  // For x = 8 and y = 2 the steps give log2 = 3, the product 6 and exp2 = 64.
  cases.push_back({"float power is exp2(log2(x) * y)", {kF32, kF32}, kF32, binary(LIR_OP_POW, kF32),
                   {"call float @llvm.sarvoth.log2.fast.f32(float %param_0)", "fmul float %0, %param_1",
                    "call float @llvm.sarvoth.exp2.fast.f32(float %1)"}});
  // The exponent is widened first, so %0 is y and %1 is x; %2 is the logarithm and %3 the product.
  // The GPU named at the end of the row selects this form.
  cases.push_back({"half power multiplies without the fused exponent",
                   {kF16, kF16},
                   kF16,
                   binary(LIR_OP_POW, kF16),
                   {"fpext half %param_1 to float", "fpext half %param_0 to float",
                    "call float @llvm.sarvoth.half.log2.f32(float %1)", "fmul float %2, %0",
                    "call float @llvm.sarvoth.half.exp2.f32(float %3)", "@llvm.sarvoth.fptrunc.te.f16.f32("},
                   {"exp2.mul"},
                   nullptr,
                   LIR_STAGE_FRAGMENT,
                   LIR_GPU_TQAX_R0P0});
  // Same node on another GPU: the intrinsic takes the logarithm and the exponent and multiplies
  // them itself, so a separate fmul must not appear.
  cases.push_back({"half power with the fused exponent",
                   {kF16, kF16},
                   kF16,
                   binary(LIR_OP_POW, kF16),
                   {"call float @llvm.sarvoth.half.log2.f32(float %1)",
                    "call float @llvm.sarvoth.half.exp2.mul.f32(float %2, float %0)"},
                   {"fmul"},
                   nullptr,
                   LIR_STAGE_FRAGMENT,
                   LIR_GPU_TWOX_R0P0});
  // Sine and cosine are evaluated in single precision, but the reciprocal and the final
  // multiplication are done in half, so both results are narrowed before the division step.
  cases.push_back({"half tangent", {kF16}, kF16, unary(LIR_OP_TAN, kF16),
                   {"call float @llvm.sarvoth.sin.fast.f32(float %0)", "call float @llvm.sarvoth.cos.fast.f32(",
                    "call half @llvm.sarvoth.recip.fast.f16(", "fmul half"},
                   {"gles"}});
  return cases;
}

} // namespace

TEST(Lir2LlvmTranscendental, NodeTable) {
  for (const OpCase &c : transcendentalCases())
    runCase(c);
}

TEST(Lir2LlvmTranscendental, OnlyHalfAndSinglePrecisionTranslate) {
  const lir_type f64 = lir_type_make(lir_kind_float, lir_width_64, 1);
  // One opcode from each group above: the sine and cosine pair, the exponential and logarithm
  // rows, and the tangent, which is built from several calls.
  for (lir_opcode op : {LIR_OP_COS, LIR_OP_EXP2, LIR_OP_TAN})
    expectRefused("opcode " + std::to_string(op), {f64}, unary(op, f64), f64);
}

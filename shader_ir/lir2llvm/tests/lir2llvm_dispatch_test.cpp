// Node translation: one table over this opcodes, checked on the printed function; the translators that
// need a hand-made translator; malformed LIR; random control flow.
#include <gtest/gtest.h>

#include "ShaderMDWriter.h"
#include "frontend_ext/GpuIntrinsics.h"
#include "lir2llvm_cases.h"
#include "lir2llvm_test_support.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include "lir_build.h"
#include "lir_metadata.h"
#include "lir_symbol.h"

#include <cmath>
#include <functional>
#include <memory>

using namespace lir2llvm_test;

namespace {

// Checks the LIR to LLVM translation mostly by matching substrings of the printed LLVM function.
// The table from opCases gives one small shader per row, and a single test runs every row. Block
// layout, returns, malformed input, pool exhaustion and control flow have tests that build a
// Shader, translate it, then look at the module or the failure text. The fixture tests instead
// plant LLVM values on LIR nodes and call single emitters, since such operands can't come from
// translated LIR. An accepted translation must also pass the verifier, so a matching text alone is
// not enough.
const lir_type kB16x3 = lir_type_make(lir_kind_bool, lir_width_16, 3);
// The LIR width of a bool does not show in the LLVM type: three 16-bit lanes become <3 x i1> and
// four 8-bit lanes <4 x i1>, so the rows using these types expect i1 vectors.
const lir_type kB8x4 = lir_type_make(lir_kind_bool, lir_width_8, 4);

// A row gives the name, parameter types, result type, a builder for the node under test, the
// strings that must appear and those that must not. Some rows add a setup step, a stage and a GPU.
// Parameters print as %param_0, %param_1 and so on in order. Result type 0 stands for a node that
// returns nothing. As matches are on substrings, a row pins only the text it lists.
std::vector<OpCase> opCases() {
  std::vector<OpCase> cases;
  // These opcodes emit no instruction: the node's value is its operand's value, so the function
  // returns the parameter directly.
  for (lir_opcode op : {LIR_OP_BOOL_WIDEN, LIR_OP_BOOL_NARROW, LIR_OP_RESERVED_131, LIR_OP_POSITION_OUTPUT,
                        LIR_OP_RESERVED_324})
    cases.push_back({"pass-through " + std::to_string(op), {kI32}, kI32, unary(op, kI32), {"ret i32 %param_0"},
                     {"add", "call"}});
  cases.push_back({"fadd", {kF32, kF32}, kF32, binary(LIR_OP_FADD, kF32), {"fadd float %param_0, %param_1"}});
  cases.push_back({"fmul", {kF32, kF32}, kF32, binary(LIR_OP_FMUL, kF32), {"fmul float %param_0, %param_1"}});
  cases.push_back({"fsub", {kF32, kF32}, kF32, binary(LIR_OP_FSUB, kF32), {"fsub float %param_0, %param_1"}});
  // The nsw flag would turn signed overflow into poison; without it the product wraps modulo 2^32.
  // The sub row and the later add rows keep the same rule.
  cases.push_back({"mul", {kI32, kI32}, kI32, binary(LIR_OP_IMUL, kI32), {"mul i32 %param_0, %param_1"}, {"nsw"}});
  cases.push_back({"sub", {kI32, kI32}, kI32, binary(LIR_OP_ISUB, kI32), {"sub i32 %param_0, %param_1"}, {"nsw"}});
  // An exact division is poison when there is a remainder, as in 7 / 2, so neither division may
  // carry the flag.
  cases.push_back({"sdiv", {kI32, kI32}, kI32, binary(LIR_OP_SDIV, kI32), {"sdiv i32 %param_0, %param_1"}, {"exact"}});
  cases.push_back({"udiv", {kI32, kI32}, kI32, binary(LIR_OP_UDIV, kI32), {"udiv i32 %param_0, %param_1"}, {"exact"}});
  cases.push_back({"ineg", {kI32}, kI32, unary(LIR_OP_INEG, kI32), {"sub i32 0, %param_0"}});
  // Unary fneg just flips the sign, so 0.0 becomes -0.0. A subtraction from 0.0 would give +0.0,
  // hence the ban on fsub.
  cases.push_back({"fneg is the unary fneg", {kF32}, kF32, unary(LIR_OP_FNEG, kF32), {"fneg float %param_0"},
                   {"fsub"}});
  cases.push_back({"not", {kI32}, kI32, unary(LIR_OP_NOT, kI32), {"xor i32 %param_0, -1"}});
  cases.push_back({"xor", {kI32, kI32}, kI32, binary(LIR_OP_XOR, kI32), {"xor i32 %param_0, %param_1"}});
  cases.push_back({"and", {kI32, kI32}, kI32, binary(LIR_OP_AND, kI32), {"and i32 %param_0, %param_1"}});
  cases.push_back({"or", {kI32, kI32}, kI32, binary(LIR_OP_OR, kI32), {"or i32 %param_0, %param_1"}});
  // The constant is inverted at translation time: ~5 is -6, so a single and remains. An xor in the
  // text would mean the inversion was left for run time.
  cases.push_back({"and-not with a constant is one and",
                   {kI32},
                   kI32,
                   [](Shader &s, lir_block *b, Params &p) {
                     return s.op(b, LIR_OP_AND_NOT, kI32, {p[0], s.constI(b, kI32, {5})});
                   },
                   {"and i32 %param_0, -6"},
                   {"xor"}});
  // The inverted opcodes take two instructions, the plain operation and an xor with -1. The name
  // of the value between them is not fixed, so the second string is only the tail of the xor.
  cases.push_back({"nand", {kI32, kI32}, kI32, binary(LIR_OP_NAND, kI32), {"and i32 %param_0, %param_1", ", -1"}});
  cases.push_back({"nor", {kI32, kI32}, kI32, binary(LIR_OP_NOR, kI32), {"or i32 %param_0, %param_1", ", -1"}});
  // Only the second operand is inverted, so this is a | ~b, and the xor has to name %param_1.
  cases.push_back({"or-not", {kI32, kI32}, kI32, binary(LIR_OP_OR_NOT, kI32), {"xor i32 %param_1, -1", "or i32"}});
  cases.push_back({"xnor", {kI32, kI32}, kI32, binary(LIR_OP_XNOR, kI32), {"xor i32 %param_0, %param_1", ", -1"}});
  // The position in this list is the predicate code stored in the node: code 0 is eq, code 3 is
  // sgt, code 9 is ult.
  static const char *const kPredicates[] = {"eq", "ne", "sge", "sgt", "sle", "slt", "uge", "ugt", "ule", "ult"};
  // Odd codes go through LIR_OP_IEQ and even ones through LIR_OP_ICMP. This shows that the code,
  // not the opcode, picks the predicate: LIR_OP_IEQ with code 3 must still print icmp sgt.
  for (uint32_t code = 0; code < 10; ++code)
    cases.push_back({std::string("icmp ") + kPredicates[code],
                     {kI32, kI32},
                     kB32,
                     binary(code % 2 ? LIR_OP_IEQ : LIR_OP_ICMP, kB32, code),
                     {std::string("icmp ") + kPredicates[code] + " i32 %param_0, %param_1"}});
  // The conversion compares each lane with zero, so 2 counts as true. A truncation to i1 would
  // keep the low bit and turn 2 into false.
  cases.push_back({"int to bool of <3 x i16>", {vec(kI16, 3)}, kB16x3, unary(LIR_OP_INT_TO_BOOL, kB16x3),
                   {"icmp ne <3 x i16> %param_0, zeroinitializer", "ret <3 x i1>"}});
  // Division is emitted as a multiply by the reciprocal. The reciprocal of the constant 2.0 stays
  // a call to the target intrinsic and is not replaced by 0.5.
  cases.push_back({"fdiv by a constant keeps the reciprocal call",
                   {kF32},
                   kF32,
                   [](Shader &s, lir_block *b, Params &p) {
                     return s.op(b, LIR_OP_FDIV, kF32, {p[0], s.constF(b, kF32, {2.0})});
                   },
                   {"call float @llvm.sarvoth.recip.f32(float 2.000000e+00)", "fmul float %param_0"}});
  // Even with two constant operands the reciprocal is a call, so its result is not a constant and
  // the multiply by 1.0 stays in the text as an instruction.
  cases.push_back({"fdiv of constants folds the multiply only",
                   {},
                   kF32,
                   [](Shader &s, lir_block *b, Params &) {
                     return s.op(b, LIR_OP_FDIV, kF32, {s.constF(b, kF32, {1.0}), s.constF(b, kF32, {4.0})});
                   },
                   {"call float @llvm.sarvoth.recip.f32(float 4.000000e+00)", "fmul float 1.000000e+00"}});
  // Fract is x - floor(x). With fast math on, the floor call carries the contract flag, while the
  // subtraction must be printed without it.
  cases.push_back({"fract subtracts without the builder's flags",
                   {kF32},
                   kF32,
                   unary(LIR_OP_FRACT, kF32),
                   {"call contract float @llvm.floor.f32(float %param_0)", "fsub float %param_0"},
                   {"fsub contract"},
                   [](Shader &s) { s.options.llvm_fast_math = 1; }});
  cases.push_back({"fadd carries contract", {kF32, kF32}, kF32, binary(LIR_OP_FADD, kF32),
                   {"fadd contract float"}, {}, [](Shader &s) { s.options.llvm_fast_math = 1; }});
  // The xor of x with x >> 1 sets a bit wherever x differs from the bit above it, so its leading
  // zeros measure the run of sign copies. For -2 the shift gives -1 and the xor gives 1, which has
  // 31 leading zeros.
  cases.push_back({"cls", {kI32}, kI32, unary(LIR_OP_CLS, kI32),
                   {"ashr i32 %param_0, 1", "xor i32 %param_0", "call i32 @llvm.sarvoth.clz.i32("}});
  cases.push_back({"clz", {kI16}, kI16, unary(LIR_OP_CLZ, kI16), {"call i16 @llvm.sarvoth.clz.i16(i16 %param_0)"}});
  cases.push_back({"abs of <4 x i16>", {vec(kI16, 4)}, vec(kI16, 4), unary(LIR_OP_IABS, vec(kI16, 4)),
                   {"call <4 x i16> @llvm.sarvoth.abs.v4i16(<4 x i16> %param_0)"}});
  // The clamp intrinsics are overloaded on the result and on each operand type, which is why the
  // i32 suffix appears three times.
  cases.push_back({"clamps", {kI32, kI32, kI32}, kI32, ternary(LIR_OP_SCLAMP, kI32),
                   {"call i32 @llvm.sarvoth.clamps.i32.i32.i32(i32 %param_0, i32 %param_1, i32 %param_2)"}});
  cases.push_back({"clampu", {kI32, kI32, kI32}, kI32, ternary(LIR_OP_UCLAMP, kI32),
                   {"@llvm.sarvoth.clampu.i32.i32.i32("}});
  cases.push_back({"fclamp", {kF32, kF32, kF32}, kF32, ternary(LIR_OP_FCLAMP, kF32),
                   {"@llvm.sarvoth.fclamp.f32.f32.f32("}});
  struct Named {
    lir_opcode op;
    const char *callee;
  };
  // LLVM integers have no sign, so signedness must be in the callee: a trailing s for the signed
  // opcodes and u for the unsigned ones. Mixing them up would order -1 against 1 wrongly.
  for (Named n : {Named{LIR_OP_SMAX, "maxs.i32"}, Named{LIR_OP_SMIN, "mins.i32"}, Named{LIR_OP_UMAX, "maxu.i32"},
                  Named{LIR_OP_UMIN, "minu.i32"}})
    cases.push_back({n.callee, {kI32, kI32}, kI32, binary(n.op, kI32),
                     {std::string("@llvm.sarvoth.") + n.callee + "(i32 %param_0, i32 %param_1)"}});
  for (Named n : {Named{LIR_OP_FMAX, "sarvoth.fmax.f32"}, Named{LIR_OP_FMIN, "sarvoth.fmin.f32"},
                  Named{LIR_OP_ATAN2, "sarvoth.atan2.f32"}})
    cases.push_back({n.callee, {kF32, kF32}, kF32, binary(n.op, kF32),
                     {std::string("@llvm.") + n.callee + "(float %param_0, float %param_1)"}});
  // The list mixes target intrinsics with generic LLVM ones such as fabs, ceil and trunc, so each
  // entry carries its own prefix after "llvm.". The two roundings differ on ties: 2.5 goes to 2
  // with fround.even and to 3 with round.
  for (Named n : {Named{LIR_OP_FRECIP, "sarvoth.recip.fast.f32"}, Named{LIR_OP_ACOS, "sarvoth.acos.f32"},
                  Named{LIR_OP_ASIN, "sarvoth.asin.f32"}, Named{LIR_OP_ATAN, "sarvoth.atan.f32"},
                  Named{LIR_OP_RSQRT, "sarvoth.rsqrt.fast.f32"}, Named{LIR_OP_SQRT, "sarvoth.sqrt.fast.f32"},
                  Named{LIR_OP_FABS, "fabs.f32"}, Named{LIR_OP_FCEIL, "ceil.f32"}, Named{LIR_OP_FFLOOR, "floor.f32"},
                  Named{LIR_OP_FROUND_EVEN, "sarvoth.fround.even.f32"}, Named{LIR_OP_FROUND_AWAY, "round.f32"},
                  Named{LIR_OP_FTRUNC, "trunc.f32"}})
    cases.push_back({n.callee, {kF32}, kF32, unary(n.op, kF32),
                     {std::string("call float @llvm.") + n.callee + "(float %param_0)"}});
  cases.push_back({"ctpop", {kI32}, kI32, unary(LIR_OP_POPCOUNT, kI32), {"call i32 @llvm.ctpop.i32(i32 %param_0)"}});
  // Indexed by the rounding code in the node. Codes 3 and 4 both select te, so the list holds it
  // twice.
  static const char *const kRoundings[] = {"up", "down", "tz", "te", "te"};
  for (uint32_t r = 0; r < 5; ++r)
    cases.push_back({std::string("fptrunc ") + std::to_string(r), {kF32}, kF16, unary(LIR_OP_FLOAT_NARROW, kF16, r),
                     {std::string("call half @llvm.sarvoth.fptrunc.") + kRoundings[r] + ".f16.f32(float %param_0)"}});
  // The index of the parameter comes from the node's payload, here 1, and not from an operand. The
  // next row's opcode has no index and yields parameter 0.
  cases.push_back({"parameter", {kI32, kI32}, kI32,
                   [](Shader &s, lir_block *b, Params &) { return s.op(b, LIR_OP_PARAMETER, kI32, {}, 1); },
                   {"ret i32 %param_1"}});
  cases.push_back({"first argument", {kI32, kI32}, kI32, nullary(LIR_OP_FIRST_ARGUMENT, kI32), {"ret i32 %param_0"}});
  cases.push_back({"undef", {}, vec(kF32, 4), nullary(LIR_OP_UNDEF, vec(kF32, 4)), {"ret <4 x float> undef"}});
  // The tangent is built as sin(x) times the fast reciprocal of cos(x), so no division is emitted.
  cases.push_back({"tangent", {kF32}, kF32, unary(LIR_OP_TAN, kF32),
                   {"@llvm.sarvoth.sin.gles.f32(float %param_0)", "@llvm.sarvoth.cos.gles.f32(float %param_0)",
                    "@llvm.sarvoth.recip.fast.f32(", "fmul float"}});
  // The length of a single value is its absolute value, so a scalar skips the length intrinsic
  // that the half vector in the next row needs.
  cases.push_back({"length of a scalar", {kF32}, kF32, unary(LIR_OP_LENGTH, kF32),
                   {"call float @llvm.fabs.f32(float %param_0)"}});
  cases.push_back({"length of a half vector", {vec(kF16, 4)}, kF16, unary(LIR_OP_LENGTH, kF16),
                   {"call half @llvm.sarvoth.length.f16.v4f16(<4 x half> %param_0)"}});
  // The LIR operand order is true value, false value, condition. LLVM takes the condition first,
  // so %param_2 has to move to the front.
  cases.push_back({"select", {kI32, kI32, kB32}, kI32, ternary(LIR_OP_SELECT, kI32),
                   {"select i1 %param_2, i32 %param_0, i32 %param_1"}});
  // A condition given as i32 lanes is truncated to i1, so the low bit of each lane decides: 1 and
  // -1 select the first value, 2 the second.
  cases.push_back({"select of lanes", {vec(kF32, 4), vec(kF32, 4), vec(kI32, 4)}, vec(kF32, 4),
                   ternary(LIR_OP_SELECT, vec(kF32, 4)),
                   {"trunc <4 x i32> %param_2 to <4 x i1>", "select <4 x i1>"}});
  struct Delta {
    uint32_t y, fine;
    const char *callee;
  };
  // The four rows cover both axes at both precisions, as each pair of payload words must select
  // its own intrinsic.
  for (Delta d : {Delta{0, 0, "x.coarse"}, Delta{0, 1, "x.fine"}, Delta{1, 0, "y.coarse"}, Delta{1, 1, "y.fine"}})
    cases.push_back({std::string("derivative ") + d.callee,
                     {kF32},
                     kF32,
                     [d](Shader &s, lir_block *b, Params &p) {
                       // The builder runs only after the loop has moved on, so the lambda holds
                       // its own copy of the row. Payload word 4 selects the axis (0 for x, 1 for
                       // y) and word 5 selects coarse or fine.
                       lir_node *n = s.op(b, LIR_OP_DERIVATIVE, kF32, {p[0]});
                       n->payload[4] = d.y;
                       n->payload[5] = d.fine;
                       return n;
                     },
                     {std::string("@llvm.sarvoth.delta.") + d.callee + ".f32(float %param_0)"}});
  cases.push_back({"barrier", {}, 0, nullary(LIR_OP_BARRIER, 0), {"call void @llvm.sarvoth.barrier()"}});
  // A fence without a syncscope has system scope and orders memory against all threads; a narrower
  // scope would be printed and is refused.
  cases.push_back({"fence", {}, 0, nullary(LIR_OP_FENCE, 0), {"fence seq_cst"}, {"syncscope"}});
  // The node has two operands but only the condition reaches the call; the i32 operand must not
  // become an argument.
  cases.push_back({"discard", {kB32, kI32}, 0, binary(LIR_OP_DISCARD, 0),
                   {"call void @llvm.sarvoth.discard(i1 %param_0)"}});
  cases.push_back({"saturate", {kF32}, kF32, unary(LIR_OP_FSAT, kF32),
                   {"@llvm.sarvoth.fclamp.f32.f32.f32(float %param_0, float 0.000000e+00, float 1.000000e+00)"}});
  // A maximum with zero is a clamp from 0 to infinity. LLVM prints this float bound as a 64-bit
  // double pattern, and 0x7FF0000000000000 is positive infinity.
  cases.push_back({"max with zero", {kF32}, kF32, unary(LIR_OP_FMAX_ZERO, kF32),
                   {"(float %param_0, float 0.000000e+00, float 0x7FF0000000000000)"}});
  cases.push_back({"snorm clamp", {kF32}, kF32, unary(LIR_OP_FCLAMP_SNORM, kF32),
                   {"(float %param_0, float -1.000000e+00, float 1.000000e+00)"}});
  // The sizes make dimension y the only one with a single invocation, which is what the next two
  // rows depend on.
  auto workgroupSizes = [](Shader &s) {
    lir_metadata *md = s.ctx->module->metadata;
    lir_metadata_set_int(md, "workgroup_size.x", 4);
    lir_metadata_set_int(md, "workgroup_size.y", 1);
    lir_metadata_set_int(md, "workgroup_size.z", 2);
  };
  const lir_type kV3I32 = vec(kI32, 3);
  // With size 1 in y the local part of the id is always 0, so the workgroup id equals the global
  // id there and this GPU uses it. Dimensions x and z, with sizes 4 and 2, still need the global
  // id.
  cases.push_back({"global id on tQAx", {}, kV3I32, nullary(LIR_OP_GLOBAL_INVOCATION_ID, kV3I32),
                   {"@llvm.sarvoth.get.global.id(i32 0)", "@llvm.sarvoth.get.workgroup.id(i32 1)",
                    "@llvm.sarvoth.get.global.id(i32 2)"},
                   {"get.global.id(i32 1)"}, workgroupSizes, LIR_STAGE_COMPUTE, LIR_GPU_TQAX_R0P0});
  // The same sizes on this GPU give no shortcut: all three dimensions ask for the global id.
  cases.push_back({"global id on tWOx", {}, kV3I32, nullary(LIR_OP_GLOBAL_INVOCATION_ID, kV3I32),
                   {"@llvm.sarvoth.get.global.id(i32 0)", "@llvm.sarvoth.get.global.id(i32 1)",
                    "@llvm.sarvoth.get.global.id(i32 2)"},
                   {"get.workgroup.id"}, workgroupSizes, LIR_STAGE_COMPUTE, LIR_GPU_TWOX_R0P0});
  cases.push_back({"workgroup id", {}, kV3I32, nullary(LIR_OP_WORKGROUP_ID, kV3I32),
                   {"@llvm.sarvoth.get.workgroup.id(i32 0)", "@llvm.sarvoth.get.workgroup.id(i32 2)",
                    "insertelement <3 x i32>"}});
  struct Emit {
    bool depth, stencil;
    const char *expect;
  };
  // The operands that are present choose between three intrinsics. The stencil-only row expects
  // %param_1 as the sole argument, so a missing depth must not leave an undef in the call.
  for (Emit e : {Emit{true, true, "call void @llvm.sarvoth.zs.emit(float %param_0, i8 %param_1)"},
                 Emit{true, false, "call void @llvm.sarvoth.z.emit(float %param_0)"},
                 Emit{false, true, "call void @llvm.sarvoth.s.emit(i8 %param_1)"}})
    cases.push_back({e.expect,
                     {kF32, kI8},
                     0,
                     [e](Shader &s, lir_block *b, Params &p) {
                       // An undef operand is how the node says that this part is not written; the
                       // node itself has two operands in every row.
                       lir_node *depth = e.depth ? p[0] : s.op(b, LIR_OP_UNDEF, kF32);
                       lir_node *stencil = e.stencil ? p[1] : s.op(b, LIR_OP_UNDEF, kI8);
                       return s.op(b, LIR_OP_RESERVED_21, 0, {depth, stencil});
                     },
                     {e.expect}});
  cases.push_back({"yuv transform", {vec(kF16, 4), kI32}, vec(kF16, 4), binary(LIR_OP_SAMPLER_TRANSFORM, vec(kF16, 4)),
                   {"call <4 x half> @llvm.sarvoth.yuv.fast.transform(<4 x half> %param_0, i32 %param_1)"}});
  cases.push_back({"alpha test without mask",
                   {kF32},
                   0,
                   [](Shader &s, lir_block *b, Params &p) {
                     // An undef mask selects the intrinsic without a mask argument. The next row
                     // passes a real mask and expects the atest.mask form.
                     return s.op(b, LIR_OP_ALPHA_TEST, 0, {s.op(b, LIR_OP_UNDEF, kI32), p[0]});
                   },
                   {"call void @llvm.sarvoth.atest.f32(float %param_0)"}});
  cases.push_back({"alpha test with mask", {kI32, kF32}, 0, binary(LIR_OP_ALPHA_TEST, 0),
                   {"call void @llvm.sarvoth.atest.mask.f32(i32 %param_0, float %param_1)"}});
  cases.push_back({"blend", {vec(kF32, 4), kI32}, 0, binary(LIR_OP_BLEND, 0),
                   {"call void @llvm.sarvoth.blend.v4f32(<4 x float> %param_0, i32 %param_1)"}});
  // Shifting a 32-bit lane right by 29 leaves its top three bits. For a lane of -1.0 the bits are
  // 0xBF800000 and the result is 5.
  cases.push_back({"lane 2 top bits", {vec(kF32, 4)}, kI32, unary(LIR_OP_LANE2_TOP_BITS, kI32),
                   {"extractelement <4 x float> %param_0, i32 2", "bitcast float", "lshr i32", ", 29"}});
  cases.push_back({"fma", {kF32, kF32, kF32}, kF32, ternary(LIR_OP_FMA, kF32),
                   {"call float @llvm.fma.f32(float %param_0, float %param_1, float %param_2)"}});
  struct System {
    lir_opcode op;
    lir_type type;
    const char *call;
  };
  // These nodes take no operands. The call text also serves as the row's name, and its return type
  // has to agree with the LIR type beside it.
  for (System n : {System{LIR_OP_PRIMITIVE_ID, kI32, "call i32 @llvm.sarvoth.get.primitive.id()"},
                   System{LIR_OP_CUMULATIVE_COVERAGE, kI32, "call i32 @llvm.sarvoth.get.cumulative.coverage()"},
                   System{LIR_OP_RASTERIZER_COVERAGE, kI32, "call i32 @llvm.sarvoth.get.rasterizer.coverage()"},
                   System{LIR_OP_SAMPLE_POSITIONS, kI64, "call i64 @llvm.sarvoth.get.sample.position.array()"},
                   System{LIR_OP_VERTEX_INDEX, kI32, "call i32 @llvm.sarvoth.get.vertex.index()"},
                   System{LIR_OP_FRAGMENT_XY, vec(kI16, 2), "call <2 x i16> @llvm.sarvoth.get.fragment.xy()"}})
    cases.push_back({n.call, {}, n.type, nullary(n.op, n.type), {n.call}});
  // The lanes are extracted and joined one by one. Checking for lanes 0 and 3 makes sure that both
  // ends of the vector take part.
  cases.push_back({"all lanes", {kB8x4}, kB32, unary(LIR_OP_BOOL_ALL, kB32),
                   {"extractelement <4 x i1> %param_0, i32 0", "extractelement <4 x i1> %param_0, i32 3", "and i1"},
                   {"or i1"}});
  cases.push_back({"any lane", {kB8x4}, kB32, unary(LIR_OP_BOOL_ANY, kB32), {"or i1"}, {"and i1"}});
  // A scalar has nothing to reduce, so the bool is returned untouched, with no extract from a
  // value that is not a vector.
  cases.push_back({"one lane reduces to itself", {kB32}, kB32, unary(LIR_OP_BOOL_ANY, kB32), {"ret i1 %param_0"},
                   {"extractelement", "or i1"}});
  // Indexed by code - 10. Only the not-equal entry is unordered: with a NaN operand une is true
  // and the five ordered comparisons are false.
  static const char *const kFloatPredicates[] = {"oeq", "une", "oge", "ogt", "ole", "olt"};
  for (uint32_t code = 10; code <= 15; ++code)
    cases.push_back({std::string("fcmp ") + std::to_string(code), {kF32, kF32}, kB32, binary(LIR_OP_FCMP, kB32, code),
                     {std::string("fcmp ") + kFloatPredicates[code - 10] + " float %param_0, %param_1"}});
  // In the integer table code 3 is sgt; on a float comparison it gives olt, the same predicate as
  // code 15.
  cases.push_back({"fcmp code 3 is olt", {kF32, kF32}, kB32, binary(LIR_OP_FCMP, kB32, 3), {"fcmp olt float"}});
  // The unordered comparison makes NaN convert to true, as NaN is not equal to zero.
  cases.push_back({"float to bool", {vec(kF32, 2)}, lir_type_make(lir_kind_bool, 2, 2),
                   unary(LIR_OP_FLOAT_TO_BOOL, lir_type_make(lir_kind_bool, 2, 2)),
                   {"fcmp une <2 x float> %param_0, zeroinitializer"}});
  // Shifts take their amount modulo the width.
  auto constShift = [](lir_opcode op, lir_type type, uint64_t value, uint64_t amount) -> Build {
    // The builder is called after constShift has returned, so it must copy the parameters;
    // references to them would dangle.
    return [=](Shader &s, lir_block *b, Params &) {
      return s.op(b, op, type, {s.constI(b, type, {value}), s.constI(b, type, {amount})});
    };
  };
  // 33 modulo 32 is 1, and 1 << 1 is 2.
  cases.push_back({"shl by 33 of i32", {}, kI32, constShift(LIR_OP_SHL, kI32, 1, 33), {"ret i32 2"}});
  // The amount 0xff is reduced by its low three bits to 7, and 1 << 7 is 128, which an i8 prints
  // as -128.
  cases.push_back({"shl by -1 of i8", {}, kI8, constShift(LIR_OP_SHL, kI8, 1, 0xff), {"ret i8 -128"}});
  // 65 modulo 64 is 1, and 8 >> 1 is 4.
  cases.push_back({"lshr by 65 of i64", {}, kI64, constShift(LIR_OP_LSHR, kI64, 8, 65), {"ret i64 4"}});
  // With an amount known only at run time the reduction shows as an and with width - 1: 31 here
  // and 15 in the i16 row.
  cases.push_back({"run-time ashr", {kI32, kI32}, kI32, binary(LIR_OP_ASHR, kI32),
                   {"and i32 %param_1, 31", "ashr i32 %param_0"}, {"exact"}});
  cases.push_back({"run-time lshr of i16", {kI16, kI16}, kI16, binary(LIR_OP_LSHR, kI16),
                   {"and i16 %param_1, 15", "lshr i16 %param_0"}});
  // All three inputs must give plus zero. The sign is found by comparing in both directions, and
  // NaN, 0.0 and -0.0 fail both comparisons.
  for (double v : {std::nan(""), 0.0, -0.0})
    cases.push_back({"sign of " + std::to_string(v), {}, kF32,
                     [v](Shader &s, lir_block *b, Params &) {
                       return s.op(b, LIR_OP_SIGN, kF32, {s.constF(b, kF32, {v})});
                     },
                     {"ret float 0.000000e+00"}});
  // Swapping the operands of ogt gives the test for negative values. Both comparisons are ordered,
  // so neither is true for NaN.
  cases.push_back({"float sign", {kF32}, kF32, unary(LIR_OP_SIGN, kF32),
                   {"fcmp ogt float %param_0, 0.000000e+00", "fcmp ogt float 0.000000e+00, %param_0",
                    "float -1.000000e+00"}});
  // For integers a clamp to -1..1 already is the sign: -7 gives -1, 0 stays 0 and 12 gives 1.
  cases.push_back({"integer sign", {kI32}, kI32, unary(LIR_OP_SIGN, kI32),
                   {"call i32 @llvm.sarvoth.clamps.i32.i32.i32(i32 %param_0, i32 -1, i32 1)"}});
  cases.push_back({"int add", {kI32, kI32}, kI32, binary(LIR_OP_IADD, kI32), {"add i32 %param_0, %param_1"},
                   {"nsw", "nuw"}});
  // An address in LIR space 1 is kept as a plain i32, so the sum is a 32-bit add, without widening
  // or a pointer cast.
  cases.push_back({"address add in space 1", {kI32, kI32}, 0, binary(LIR_OP_IADD, lir_type_make_pointer(2, 1)),
                   {"add i32 %param_0, %param_1"}, {"inttoptr", "i64"}});
  // The base is zero-extended because it is an address, and the offset is sign-extended so that it
  // can point backwards. An offset of -4 must subtract 4; zero-extended it would add 4294967292.
  cases.push_back({"address add in space 5 from i32",
                   {kI32, kI32},
                   0,
                   binary(LIR_OP_IADD, lir_type_make_pointer(2, 5)),
                   {"zext i32 %param_0 to i64", "sext i32 %param_1 to i64", "add i64", "to i8 addrspace(103)*"}});
  // The base already has 64 bits and goes into the add as it is. The LIR space also selects the
  // LLVM one: 8 becomes 2 here, where 5 became 103 above.
  cases.push_back({"address add in space 8 from i64",
                   {kI64, kI32},
                   0,
                   binary(LIR_OP_IADD, lir_type_make_pointer(3, 8)),
                   {"add i64 %param_0", "inttoptr i64", "to i8 addrspace(2)*"}});
  // Constants.
  cases.push_back({"vec4 constant", {}, vec(kF32, 4),
                   [](Shader &s, lir_block *b, Params &) { return s.constF(b, vec(kF32, 4), {1, 2, 3, 4}); },
                   {"ret <4 x float> <float 1.000000e+00, float 2.000000e+00, float 3.000000e+00, float 4.000000e+00>"}});
  // Half 1.5 has biased exponent 15 and the top mantissa bit set, which gives 0x3E00.
  cases.push_back({"half constant", {}, kF16,
                   [](Shader &s, lir_block *b, Params &) { return s.constF(b, kF16, {1.5}); }, {"ret half 0xH3E00"}});
  // The payload holds the unsigned pattern 0xff; LLVM prints an i8 as signed, hence -1.
  cases.push_back({"i8 all ones", {}, kI8, [](Shader &s, lir_block *b, Params &) { return s.constI(b, kI8, {0xff}); },
                   {"ret i8 -1"}});
  cases.push_back({"bool constant", {}, kB8x4,
                   [](Shader &s, lir_block *b, Params &) { return lir_build_const_bool_splat(s.ctx, b, ~0u, 4, 0); },
                   {"ret <4 x i1> <i1 true, i1 true, i1 true, i1 true>"}});
  // Symbols the payload names.
  cases.push_back({"uniform buffer offset",
                   {},
                   kI32,
                   [](Shader &s, lir_block *b, Params &) {
                     lir_node *n = s.op(b, LIR_OP_UNIFORM_BUFFER_OFFSET, kI32);
                     // The lookup finds the symbol that the row's setup function made, so setup
                     // has to run before this builder. The 48 given there has to return as the
                     // last argument of the call.
                     n->payload_ptr = lir_module_find_symbol(s.ctx, "u", 9);
                     return n;
                   },
                   {"call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !", ", i32 48)"},
                   {},
                   [](Shader &s) { s.symbol("u", 9, 48); }});
  // Both objects are static because the setup function stores their address in the symbol and runs
  // after opCases has returned. Locals would leave the symbol with a dangling type.
  static const lir_symbol_element kSized = {2, 1, 2, 1, 4, 0, 0};
  static const lir_symbol_type kSizedType = {0, &kSized, 0, nullptr, 0, nullptr};
  cases.push_back({"buffer reference with a sized element",
                   {},
                   0,
                   [](Shader &s, lir_block *b, Params &) {
                     lir_node *n = s.op(b, LIR_OP_BUFFER_REF, kI32);
                     n->payload_ptr = lir_module_find_symbol(s.ctx, "ssbo", 7);
                     return n;
                   },
                   {"call i32 @llvm.sarvoth.get.buffer.of(metadata !", ", i32 2)"},
                   {},
                   [](Shader &s) { s.symbol("ssbo", 7)->type = &kSizedType; }});
  // This symbol is made without setting a type, and the reference then takes the default uniform
  // buffer and not get.buffer.of.
  cases.push_back({"buffer reference of the default block",
                   {},
                   0,
                   [](Shader &s, lir_block *b, Params &) {
                     lir_node *n = s.op(b, LIR_OP_BUFFER_REF, kI32);
                     n->payload_ptr = lir_module_find_symbol(s.ctx, "dflt", 9);
                     return n;
                   },
                   {"call i32 @llvm.sarvoth.default.uniform.buffer(metadata !"},
                   {"get.buffer.of"},
                   [](Shader &s) { s.symbol("dflt", 9); }});
  for (lir_opcode op : {LIR_OP_VARYING_LOAD_AT_POSITION, LIR_OP_VARYING_LOAD_AT_SAMPLE})
    cases.push_back({"varying at " + std::to_string(op),
                     {kI32, kI32},
                     vec(kF32, 4),
                     [op](Shader &s, lir_block *b, Params &p) {
                       // The middle operand is a constant interpolation word. The value 0x10 gives
                       // the perspective mode; the third operand, the position or the sample, goes
                       // to the intrinsic the opcode selects.
                       return s.op(b, op, vec(kF32, 4), {p[0], s.constI(b, kI32, {0x10}), p[1]});
                     },
                     {"call i32 @llvm.sarvoth.ldvar.perspective()",
                      op == LIR_OP_VARYING_LOAD_AT_POSITION ? "@llvm.sarvoth.ldvar.explicit(i32"
                                                             : "@llvm.sarvoth.ldvar.sample(i32",
                      "call <4 x float> @llvm.sarvoth.ld.var.v4f32(i32"}});
  // A 32-bit LIR bool is passed and returned as i1, so widening it changes nothing.
  cases.push_back({"return of one bool", {kB32}, kB32, unary(LIR_OP_BOOL_WIDEN, kB32), {"ret i1 %param_0"}});
  return cases;
}

} // namespace

// A row added to opCases runs here without further registration.
TEST(Lir2LlvmDispatch, OpcodeTable) {
  for (const OpCase &c : opCases())
    runCase(c);
}

// The LLVM entry block holds only the allocas and a branch; the translated LIR entry block comes
// after it. LLVM treats allocas in the entry block as fixed stack slots, so they must come before
// that branch and stay out of the later blocks.
TEST(Lir2LlvmDispatch, AllocasGoToEntryBeforeItsBranch) {
  Shader s;
  lir_function *fn = s.function("main");
  lir_block *b = s.entry(fn);
  lir_node *first = lir_build_alloca(s.ctx, b, lir_type_make_pointer(2, 0), 24, 0, 8);
  // Alignment 0 asks for no particular alignment, so only the size of this one is checked.
  lir_node *second = lir_build_alloca(s.ctx, b, lir_type_make_pointer(2, 0), 4, 0, 0);
  ASSERT_TRUE(first && second && s.ret(b));
  ASSERT_TRUE(s.translate()) << s.failure();
  EXPECT_EQ(s.verify(), "");
  llvm::BasicBlock &entry = s.module()->getFunction("main")->getEntryBlock();
  std::vector<std::string> insts;
  for (llvm::Instruction &i : entry) {
    std::string text;
    llvm::raw_string_ostream os(text);
    i.print(os);
    insts.push_back(os.str());
  }
  // Two allocas and the branch, nothing else: the return belongs to the next block. The assertion
  // also guards the indexing below.
  ASSERT_EQ(insts.size(), 3u);
  EXPECT_NE(insts[0].find("alloca [24 x i8], align 8"), std::string::npos) << insts[0];
  EXPECT_NE(insts[1].find("alloca [4 x i8]"), std::string::npos) << insts[1];
  EXPECT_NE(insts[2].find("br label"), std::string::npos) << insts[2];
}

// Several results are returned as one struct, filled by insertvalue from undef in the order of the
// results. The indirect call reads three words through the two operands and turns a pair of them
// into the address of a function in address space 1.
TEST(Lir2LlvmDispatch, ReturnsAndTheDescriptorCall) {
  Shader s;
  lir_function *fn = s.function("main", {kF32, vec(kI32, 2), kB32}, {kF32, vec(kI32, 2), kB32, kI32, kI32});
  lir_block *b = s.entry(fn);
  std::vector<lir_node *> p;
  for (uint32_t i = 0; i < 5; ++i)
    p.push_back(s.param(b, i));
  s.op(b, LIR_OP_INDIRECT_CALL, 0, {p[3], p[4]});
  ASSERT_TRUE(s.ret(b, {p[0], p[1], p[2]}));
  ASSERT_TRUE(s.translate()) << s.failure();
  EXPECT_EQ(s.verify(), "");
  std::string text = s.functionText();
  for (const char *e : {"{ float, <2 x i32>, i1 } @main(", "insertvalue { float, <2 x i32>, i1 } undef, float %param_0, 0",
                        ", <2 x i32> %param_1, 1", ", i1 %param_2, 2",
                        "call <3 x i32> @llvm.sarvoth.ld.uattr.v3i32(i32 %param_3, i32 %param_4, i32 0)",
                        "bitcast <2 x i32>", "to i64", "to void (i64) addrspace(1)*"})
    EXPECT_NE(text.find(e), std::string::npos) << e << "\n" << text;
  // Stays false if no indirect call is found, so the test also fails when the call is missing.
  bool noreturn = false;
  for (llvm::Instruction &i : llvm::instructions(*s.module()->getFunction("main")))
    if (auto *call = llvm::dyn_cast<llvm::CallInst>(&i))
      if (!call->getCalledFunction())
        noreturn = call->hasFnAttr(llvm::Attribute::NoReturn) &&
                   call->getCalledOperand()->getType()->getPointerAddressSpace() == 1;
  EXPECT_TRUE(noreturn);
}

// Translators whose operands the first half of the translation cannot produce from LIR: a hand-made translator
// with values planted in the value map.
class Lir2LlvmTranslator : public ::testing::Test {
protected:
  // The order matters. Translating first creates the module and its context, which the type cache,
  // the builder and the function are then made from. The LIR function only supplies nodes and is
  // never translated; emitters write into the LLVM function of the same name.
  void SetUp() override {
    ASSERT_TRUE(s.translate()); // an empty module on the context
    t.state = nullptr;
    t.lir = s.ctx;
    t.context = &s.module()->getContext();
    t.module = s.module();
    t.desc = &s.desc;
    t.options = &s.options;
    lir2llvm_init_type_cache(&t);
    builder = std::make_unique<llvm::IRBuilder<>>(*t.context);
    t.builder = builder.get();
    fn = s.function("work", {}, {});
    block = s.entry(fn);
    t.lir_fn = fn;
    t.function = llvm::Function::Create(llvm::FunctionType::get(t.void_ty, false),
                                        llvm::GlobalValue::ExternalLinkage, "work", t.module);
    // Entry stays open, without a terminator, during the test, so that code which must run once at
    // the start can still be added to it. TearDown closes it.
    t.entry = llvm::BasicBlock::Create(*t.context, "entry", t.function);
    body = llvm::BasicBlock::Create(*t.context, "body", t.function);
    builder->SetInsertPoint(body);
    // Paired with the release in TearDown; both must use the node graph of the same LIR function.
    t.node_mark = lir_graph_new_mark(fn->nodes);
  }
  // Closes both blocks and verifies the module, since the verifier rejects a block without a
  // terminator. The branch is added only now so that it follows whatever the test put into entry.
  // A test therefore must not terminate these blocks itself.
  void TearDown() override {
    lir_graph_release_mark(fn->nodes, t.node_mark);
    llvm::IRBuilder<> end(t.entry);
    end.CreateBr(body);
    builder->SetInsertPoint(body);
    builder->CreateRetVoid();
    std::string report = s.verify();
    EXPECT_EQ(report, "");
  }
  // The undef node is only a carrier. With a value already in the map, an emitter that reads this
  // operand gets the planted value.
  lir_node *planted(lir_type type, llvm::Value *value) {
    lir_node *n = s.op(block, LIR_OP_UNDEF, type);
    lir2llvm_set_node_value(&t, n, value);
    return n;
  }
  // Declares the module's symbols into a writer as the module translation does.
  void declare(lir_symbol *list) {
    // The fixture owns the writer and the translator only borrows it, so it must live until the
    // test ends. Calling this again would replace it.
    writer = std::make_unique<llvm::ShaderMDWriter>(*t.module, 0, 1);
    t.writer = writer.get();
    ASSERT_TRUE(lir2llvm_declare_symbols(&t, list, nullptr));
  }
  // Prints the whole function, entry block included. Text from earlier calls in the same test is
  // still there, so searches need names or counts that tell them apart.
  std::string text() {
    std::string out;
    llvm::raw_string_ostream os(out);
    t.function->print(os);
    return os.str();
  }
  unsigned count(const std::string &needle) {
    std::string hay = text();
    unsigned n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
      ++n;
    return n;
  }

  // Declared first and so destroyed last: the builder and the writer refer to the context and
  // module obtained from it.
  Shader s{LIR_STAGE_VERTEX};
  lir2llvm_translator t;
  std::unique_ptr<llvm::IRBuilder<>> builder;
  std::unique_ptr<llvm::ShaderMDWriter> writer;
  lir_function *fn = nullptr;
  lir_block *block = nullptr;
  llvm::BasicBlock *body = nullptr;
};

// A real global as base shows the path for a pointer value: ptrtoint, a 64-bit add, then inttoptr
// to the LLVM space. LIR space 6 must end up in address space 3, the one the global lives in.
TEST_F(Lir2LlvmTranslator, AddressAddOnAWorkgroupGlobal) {
  auto *type = llvm::ArrayType::get(t.i8, 64);
  // The constructor inserts the global into the module, which then owns it; nothing here deletes
  // it.
  auto *global = new llvm::GlobalVariable(*t.module, type, false, llvm::GlobalValue::InternalLinkage,
                                          llvm::UndefValue::get(type), "shared", nullptr,
                                          llvm::GlobalValue::NotThreadLocal, 3);
  lir_node *base = planted(lir_type_make_pointer(2, 6), global);
  lir_node *offset = planted(kI32, llvm::ConstantInt::get(t.i32, 4));
  // The add node was just appended, so it is the last one in the block. The condition runs first,
  // and a node that could not be built gives null here rather than sending an older node to the
  // emitter.
  llvm::Value *sum = s.op(block, LIR_OP_IADD, lir_type_make_pointer(2, 6), {base, offset})
                         ? lir2llvm_emit_int_add(&t, block->last)
                         : nullptr;
  ASSERT_NE(sum, nullptr) << t.failure;
  EXPECT_EQ(sum->getType(), llvm::PointerType::get(t.i8, 3));
  // Both operands are constants, so the result folds to a constant expression. It never appears in
  // the function's body and has to be printed by itself.
  std::string printed;
  llvm::raw_string_ostream os(printed);
  sum->print(os);
  EXPECT_NE(os.str().find("inttoptr (i64 add (i64 ptrtoint ([64 x i8] addrspace(3)* @shared to i64), i64 4) to i8 "
                          "addrspace(3)*)"),
            std::string::npos)
      << os.str();
}

// The setup reads from a buffer that is found by its symbol, so the symbol is declared first. A
// second call has to succeed without emitting anything.
TEST_F(Lir2LlvmTranslator, InstanceIndexSetUpOncePerVertexFunction) {
  lir_symbol *nonRMU = s.symbol("gl_vesk_non_rmu_buffer", 9);
  ASSERT_NE(nonRMU, nullptr);
  declare(s.ctx->module->symbols[9]);
  ASSERT_TRUE(lir2llvm_setup_instance_index_base(&t));
  ASSERT_TRUE(lir2llvm_setup_instance_index_base(&t));
  EXPECT_EQ(count("@llvm.sarvoth.instance.index.pre.inc(i32 %"), 1u) << text();
  EXPECT_EQ(count("i32 84, i32 -1)"), 1u);
  // The setup must hand the builder back at the block where it was, or the code that follows would
  // land in the wrong place.
  EXPECT_EQ(builder->GetInsertBlock(), body);
  llvm::Value *word = lir2llvm_load_non_rmu_word(&t, 12, "word");
  ASSERT_NE(word, nullptr);
  EXPECT_NE(text().find("%word = call i32 @llvm.sarvoth.ld.iuniform.i32(i32 %"), std::string::npos) << text();
  // A new function sets it up again; a pilot never does.
  t.instance_index_done = false;
  s.desc.pilot = 1;
  ASSERT_TRUE(lir2llvm_setup_instance_index_base(&t));
  // The count is still 1 although the done flag was cleared: for a pilot the call reports success
  // and adds nothing.
  EXPECT_EQ(count("instance.index.pre.inc(i32"), 1u);
}

// An empty symbol list still gives a working writer, so what fails is the symbol lookup. The load
// answers null, the setup that needs it answers 0, and a reason is recorded.
TEST_F(Lir2LlvmTranslator, TheNonRMUWordNeedsItsSymbol) {
  declare(nullptr);
  EXPECT_EQ(lir2llvm_load_non_rmu_word(&t, 0, ""), nullptr);
  EXPECT_EQ(lir2llvm_setup_instance_index_base(&t), 0);
  EXPECT_NE(t.failure, nullptr);
}

// The flag word selects a mode call and a location call. Bit 0x08 wins over the others, giving
// flat with the provoking vertex. Otherwise 0x40 selects noperspective, and bits 0x30 select the
// location: both set is centroid, 0x10 is center, and none is sample. With useUndef the mode
// argument is undef, and the location is center.
TEST_F(Lir2LlvmTranslator, InterpolationDescriptors) {
  struct Case {
    uint32_t flags;
    int useUndef;
    std::vector<std::string> expect;
  } cases[] = {
      {0x30, 0, {"%d48 = call i32 @llvm.sarvoth.ldvar.centroid(i32 %", "ldvar.perspective()"}},
      {0x08 | 0x30 | 0x40, 0, {"%d120 = call i32 @llvm.sarvoth.ldvar.flat(i32 %", "ldvar.provoking()"}},
      {0x40, 0, {"%d64 = call i32 @llvm.sarvoth.ldvar.sample(i32 %", "ldvar.noperspective()"}},
      {0x10, 0, {"%d16 = call i32 @llvm.sarvoth.ldvar.center(i32 %"}},
      {0x00, 1, {"%d0 = call i32 @llvm.sarvoth.ldvar.center(i32 undef)"}},
  };
  for (const Case &c : cases) {
    // The cases share one function, so the flag word goes into the value's name: 0x08 | 0x30 |
    // 0x40 is 120 and its call is %d120. This ties a match to its own case.
    ASSERT_NE(lir2llvm_interpolation_descriptor(&t, c.flags, c.useUndef, "d" + std::to_string(c.flags)), nullptr);
    for (const std::string &e : c.expect)
      EXPECT_NE(text().find(e), std::string::npos) << e << "\n" << text();
  }
}

// Without an explicit index the stage gives the default. Only the vertex stage tells the two
// symbol classes apart, 5 for the attribute and 6 for the uniform; each other stage listed gives
// both the same number.
TEST_F(Lir2LlvmTranslator, StageDefaultsOfTheSrtIndex) {
  s.options.gpu_id = LIR_GPU_TXEX_R0P0;
  lir_symbol *attribute = s.symbol("attr", 0);
  lir_symbol *uniform = s.symbol("uni", 9);
  // The reference is wrapped in a pass-through node, so the lookup has to go through that node to
  // reach the symbol.
  auto ref = [&](lir_symbol *sym) {
    lir_node *n = s.op(block, LIR_OP_BUFFER_REF, kI32);
    n->payload_ptr = sym;
    return s.op(block, LIR_OP_RESERVED_131, kI32, {n});
  };
  lir_node *a = ref(attribute), *u = ref(uniform);
  struct Case {
    uint32_t stage;
    int64_t forAttribute, forUniform;
  } cases[] = {{LIR_STAGE_VERTEX, 5, 6}, {LIR_STAGE_FRAGMENT, 10, 10}, {LIR_STAGE_COMPUTE, 5, 5},
               {LIR_STAGE_TESS_CONTROL, 7, 7}, {LIR_STAGE_GEOMETRY, 9, 9}, {LIR_STAGE_TESS_EVALUATION, 8, 8},
               {LIR_STAGE_BLEND, 8, 8}};
  for (const Case &c : cases) {
    s.desc.stage = c.stage;
    EXPECT_EQ(lir2llvm_resource_srt_index_for_stage(&t, a, 1), c.forAttribute) << c.stage;
    EXPECT_EQ(lir2llvm_resource_srt_index_for_stage(&t, u, 1), c.forUniform) << c.stage;
    // With the last argument 0 no default is taken and the answer is -1. That is a normal result,
    // as the check for a null failure further down confirms.
    EXPECT_EQ(lir2llvm_resource_srt_index_for_stage(&t, u, 0), -1);
  }
  // A constant has no symbol behind it and gives 4, although the stage is still the last one from
  // the loop.
  EXPECT_EQ(lir2llvm_resource_srt_index_for_stage(&t, s.constI(block, kI32, {1}), 1), 4);
  EXPECT_EQ(t.failure, nullptr);
  // A pass-through node without an operand leads nowhere. This -1 is an error and records a
  // reason, unlike the one above.
  EXPECT_EQ(lir2llvm_resource_srt_index_for_stage(&t, s.op(block, LIR_OP_RESERVED_131, kI32), 1), -1);
  EXPECT_NE(t.failure, nullptr);
  t.failure = nullptr;
  // Scalars become one-lane vectors; vectors pass.
  llvm::Value *one = lir2llvm_as_vector(&t, llvm::ConstantInt::get(t.i32, 7), "v");
  EXPECT_EQ(one->getType(), llvm::FixedVectorType::get(t.i32, 1));
  llvm::Value *v = llvm::UndefValue::get(llvm::FixedVectorType::get(t.float_ty, 2));
  // A vector must come back as the same value, not as a copy or a new instruction.
  EXPECT_EQ(lir2llvm_as_vector(&t, v, "v"), v);
}

// The LLVM type of the value picks the cast: i16 is widened, i64 is cut down and a pointer becomes
// an integer. A value that already has the wanted type is returned as it is, and a float is
// refused with a reason.
TEST_F(Lir2LlvmTranslator, AddressCastsGoByTheRealType) {
  llvm::Value *i16v = llvm::UndefValue::get(t.i16);
  llvm::Value *i64v = llvm::UndefValue::get(t.i64);
  llvm::Value *ptr = llvm::UndefValue::get(llvm::PointerType::get(t.i8, 1));
  EXPECT_EQ(lir2llvm_cast_address(&t, i16v, t.i32)->getType(), t.i32);
  EXPECT_EQ(lir2llvm_cast_address(&t, i64v, t.i32)->getType(), t.i32);
  EXPECT_EQ(lir2llvm_cast_address(&t, ptr, t.i32)->getType(), t.i32);
  EXPECT_EQ(lir2llvm_cast_address(&t, i64v, t.i64), i64v);
  EXPECT_EQ(lir2llvm_cast_address(&t, llvm::UndefValue::get(t.float_ty), t.i32), nullptr);
  EXPECT_NE(t.failure, nullptr);
  t.failure = nullptr;
}

// A mismatched call must be refused before it is built, since LLVM would assert on it or reject
// the module later. The wrong cases cover an argument type, too few overloads, no overload, and an
// overload of the wrong kind.
TEST_F(Lir2LlvmTranslator, IntrinsicCallsCheckTheirArguments) {
  namespace gi = fext::gpuintr;
  EXPECT_EQ(lir2llvm_call(&t, gi::discard, {}, {llvm::ConstantInt::get(t.i32, 1)}), nullptr);
  EXPECT_NE(t.failure, nullptr);
  t.failure = nullptr;
  EXPECT_EQ(lir2llvm_call(&t, gi::clamps, {t.i32}, {}), nullptr); // three overloads needed
  EXPECT_EQ(lir2llvm_call(&t, llvm::Intrinsic::fabs, {}, {}), nullptr);
  // The argument matches the overload here, but fabs accepts only floating-point types, so the
  // overload itself has to be refused.
  EXPECT_EQ(lir2llvm_call(&t, llvm::Intrinsic::fabs, {t.i32}, {llvm::ConstantInt::get(t.i32, 1)}), nullptr);
  EXPECT_EQ(lir2llvm_call(&t, gi::recip, {t.float_ty}, {llvm::ConstantFP::get(t.double_ty, 1.0)}), nullptr);
  t.failure = nullptr;
  // What the catalogue gives must verify: every intrinsic this half of the translation calls, with its overloads.
  llvm::Type *v4f = llvm::FixedVectorType::get(t.float_ty, 4);
  llvm::Type *v4h = llvm::FixedVectorType::get(t.half_ty, 4);
  // Overloads are listed in the order of the name's suffixes, result before argument: fptrunc has
  // half, then float, for .f16.f32. An empty list means a fixed signature. The table is kept by
  // hand, so a newly used intrinsic needs a row.
  struct Row {
    unsigned id;
    std::vector<llvm::Type *> overloads;
  } rows[] = {
      {gi::recip, {t.float_ty}}, {gi::recip_fast, {v4h}}, {gi::acos, {t.float_ty}}, {gi::asin, {t.float_ty}},
      {gi::atan, {t.float_ty}}, {gi::atan2, {v4f}}, {gi::rsqrt_fast, {t.half_ty}}, {gi::sqrt_fast, {t.float_ty}},
      {gi::abs, {t.i16}}, {gi::clamps, {t.i32, t.i32, t.i32}}, {gi::clampu, {t.i8, t.i8, t.i8}},
      {gi::maxs, {t.i32}}, {gi::mins, {t.i32}}, {gi::maxu, {t.i32}}, {gi::minu, {t.i32}},
      {gi::fclamp, {v4f, v4f, v4f}}, {gi::fmax, {t.float_ty}}, {gi::fmin, {t.float_ty}},
      {gi::fround_even, {t.float_ty}}, {gi::clz, {t.i32}}, {gi::delta_x_coarse, {t.float_ty}},
      {gi::delta_x_fine, {t.float_ty}}, {gi::delta_y_coarse, {t.float_ty}}, {gi::delta_y_fine, {t.float_ty}},
      {gi::discard, {}}, {gi::get_workgroup_id, {}}, {gi::get_global_id, {}}, {gi::zs_emit, {}}, {gi::s_emit, {}},
      {gi::z_emit, {}}, {gi::barrier, {}}, {gi::get_uniform_buffer_offset, {t.i32}}, {gi::yuv_fast_transform, {}},
      {gi::atest, {t.float_ty}}, {gi::atest_mask, {t.float_ty}}, {gi::blend, {v4f}}, {gi::get_primitive_id, {}},
      {gi::get_cumulative_coverage, {}}, {gi::get_rasterizer_coverage, {}}, {gi::get_sample_position_array, {}},
      {gi::get_vertex_index, {}}, {gi::get_fragment_xy, {}}, {gi::fptrunc_up, {t.half_ty, t.float_ty}},
      {gi::fptrunc_down, {t.half_ty, t.float_ty}}, {gi::fptrunc_tz, {t.half_ty, t.float_ty}},
      {gi::fptrunc_te, {t.half_ty, t.float_ty}}, {gi::sin_gles, {t.float_ty}}, {gi::cos_gles, {t.float_ty}},
      {gi::length, {t.half_ty, v4h}}, {gi::get_buffer_of, {}}, {gi::default_uniform_buffer, {}},
      {gi::ld_iuniform, {t.i32}}, {gi::instance_index_pre_inc, {}}, {gi::ldvar_perspective, {}},
      {gi::ldvar_noperspective, {}}, {gi::ldvar_provoking, {}}, {gi::ldvar_flat, {}}, {gi::ldvar_centroid, {}},
      {gi::ldvar_sample, {}}, {gi::ldvar_center, {}}, {gi::ldvar_explicit, {}}, {gi::ld_var, {v4f}},
      {gi::ld_uattr, {llvm::FixedVectorType::get(t.i32, 3)}},
  };
  for (const Row &r : rows) {
    llvm::Function *f = fext::gpuintr::getDeclaration(*t.module, static_cast<gi::ID>(r.id), r.overloads);
    ASSERT_NE(f, nullptr) << fext::gpuintr::getBaseName(static_cast<gi::ID>(r.id)).str();
    EXPECT_TRUE(fext::gpuintr::isValidDeclaration(*f)) << f->getName().str();
  }
}

// Malformed hand-built LIR: the run answers 0 with a reason, and nothing leaks.
TEST(Lir2LlvmMalformed, FailsWithAReason) {
  struct Case {
    const char *name;
    std::function<bool(Shader &, lir_block *, lir_node *x)> build; // false: the case could not be built
    const char *reason;
  } cases[] = {
      {"an operand without a value",
       [](Shader &s, lir_block *b, lir_node *x) { return s.op(b, LIR_OP_IADD, kI32, {x}) != nullptr; },
       "without a value"},
      {"an opcode without a case",
       [](Shader &s, lir_block *b, lir_node *x) { return s.op(b, LIR_OP_RESERVED_21, kI32, {x, x}) != nullptr; },
       "does not know"},
      {"a void node with three operands",
       [](Shader &s, lir_block *b, lir_node *x) { return s.op(b, LIR_OP_RESERVED_21, 0, {x, x, x}) != nullptr; },
       "does not know"},
      {"an opcode above 332",
       [](Shader &s, lir_block *b, lir_node *x) { return s.op(b, 400, 0, {x, x}) != nullptr; }, "does not know"},
      {"an empty type slot",
       [](Shader &s, lir_block *b, lir_node *) { return s.op(b, LIR_OP_UNDEF, vec(kF32, 6)) != nullptr; },
       "without an LLVM type"},
      {"an undeclared symbol",
       [](Shader &s, lir_block *b, lir_node *) {
         lir_node *n = s.op(b, LIR_OP_UNIFORM_BUFFER_OFFSET, kI32);
         // The symbol exists in LIR but has no metadata, so the node's pointer is valid and the
         // failure comes from the missing entry.
         n->payload_ptr = s.symbol("unused_builtin", 2); // class 2 without gles.is_used is not declared
         return true;
       },
       "without a metadata entry"},
      {"a bad alloca alignment",
       [](Shader &s, lir_block *b, lir_node *) {
         // The last argument is the alignment. 12 is a multiple of 4 but not a power of two, which
         // LLVM's alignment must be.
         return lir_build_alloca(s.ctx, b, lir_type_make_pointer(2, 0), 16, 0, 12) != nullptr;
       },
       "power of two"},
      {"a bad global alignment", [](Shader &s, lir_block *, lir_node *) { return s.symbol("g", 6, 8, 6) != nullptr; },
       "power of two"},
      {"a wrongly typed intrinsic argument",
       [](Shader &s, lir_block *b, lir_node *x) { return s.op(b, LIR_OP_DISCARD, 0, {x, x}) != nullptr; },
       "wrong type"},
      {"operands of different types",
       [](Shader &s, lir_block *b, lir_node *x) {
         // Mixes i32 and i64. LLVM's add needs equal types, so this must be caught before the
         // instruction is built.
         return s.op(b, LIR_OP_IADD, kI32, {x, s.constI(b, kI64, {1})}) != nullptr;
       },
       "differ in type"},
      {"a returned value of another type",
       [](Shader &s, lir_block *b, lir_node *) { return s.constF(b, kF32, {1.0}) != nullptr; }, "another type"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Shader s;
    lir_function *fn = s.function("main", {kI32}, {kI32});
    lir_block *b = s.entry(fn);
    lir_node *x = s.param(b, 0);
    ASSERT_TRUE(c.build(s, b, x));
    // The returned value is the last node built (or the parameter).
    lir_node *last = b->last;
    // A node without a value can't be returned, so the parameter takes its place and the return
    // stays valid. The last case depends on the other branch: its float constant is returned from
    // a function declared to give an i32.
    ASSERT_TRUE(s.ret(b, {last && lir_type_get_kind(last->type) != lir_kind_none ? last : x}));
    EXPECT_EQ(s.translate(), nullptr);
    // Must stop the test here, as building a std::string from null is undefined.
    ASSERT_NE(s.failure(), nullptr);
    EXPECT_NE(std::string(s.failure()).find(c.reason), std::string::npos) << s.failure();
  }
}

TEST(Lir2LlvmDispatch, AReturnWithoutOperands) {
  // In a function without results it is a return without value; in one with results it fails.
  for (bool results : {false, true}) {
    Shader s;
    lir_function *fn = s.function("main", results ? std::vector<lir_type>{kI32} : std::vector<lir_type>{});
    lir_block *b = s.entry(fn);
    // The return node is made by hand with no operands and set as the block's exit, so both runs
    // give the translator the same shape and only the declared results differ.
    lir_node *ret = s.op(b, LIR_OP_RETURN, 0);
    ASSERT_TRUE(lir_block_set_terminator(s.ctx, b, LIR_TERM_EXIT, ret, nullptr, nullptr));
    if (results) {
      EXPECT_EQ(s.translate(), nullptr);
      EXPECT_NE(s.failure(), nullptr);
    } else {
      ASSERT_TRUE(s.translate()) << s.failure();
      EXPECT_EQ(s.verify(), "");
      EXPECT_NE(s.functionText().find("ret void"), std::string::npos);
    }
  }
}

// The dead block has no predecessor, so it gets no LLVM block. LLVM demands one phi entry for each
// actual predecessor; keeping the 9 from the dead block would name a block that does not exist.
TEST(Lir2LlvmMalformed, PhiInputsFromUnreachedBlocksAreSkipped) {
  Shader s;
  lir_function *fn = s.function("main", {kI32}, {kI32});
  lir_block *entry = s.entry(fn);
  lir_block *dead = lir_block_new(s.ctx, fn), *join = lir_block_new(s.ctx, fn);
  lir_node *x = s.param(entry, 0);
  lir_node *d = s.constI(dead, kI32, {9});
  ASSERT_TRUE(lir_block_set_terminator(s.ctx, entry, LIR_TERM_BRANCH, nullptr, join, nullptr));
  ASSERT_TRUE(lir_block_set_terminator(s.ctx, dead, LIR_TERM_BRANCH, nullptr, join, nullptr));
  lir_node *phi = lir_build_phi_typed(s.ctx, join, kI32);
  ASSERT_TRUE(lir_phi_add_incoming(s.ctx, join, phi, x, entry));
  ASSERT_TRUE(lir_phi_add_incoming(s.ctx, join, phi, d, dead));
  ASSERT_TRUE(s.ret(join, {phi}));
  ASSERT_TRUE(s.translate()) << s.failure();
  EXPECT_EQ(s.verify(), "");
  // The first entry of the phi must be the parameter coming from the entry's block.
  EXPECT_NE(s.functionText().find("phi i32 [ %param_0, %bb"), std::string::npos) << s.functionText();
}

TEST(Lir2LlvmMalformed, PoolExhaustionAnswersZero) {
  // A pool that fails from its k-th block on: every k either translates or answers 0, never crashes.
  for (long k = 0; k < 12; ++k) {
    Shader s;
    // Building the workload must not run into the limit, so the limit is set only afterwards and
    // falls on the allocations made by translate.
    s.testPool.failAfter(-1);
    lir_function *fn = buildWorkload(s, 200, 7);
    ASSERT_NE(fn, nullptr);
    s.testPool.failAfter(k);
    llvm::Module *m = s.translate();
    // Either outcome is allowed, but it has to be complete: a returned module must verify, and a
    // null one must come with a reason.
    if (m)
      EXPECT_EQ(s.verify(), "");
    else
      EXPECT_NE(s.failure(), nullptr);
  }
}

TEST(Lir2LlvmRandom, ControlFlowFixturesAndRandomShapesVerify) {
  std::vector<lir_test::CfgShape> shapes = lir_test::cfgFixtures();
  // Seeds 1 to 40 give size arguments from 3 to 19: seed 17 gives 3 and seed 16 gives 19.
  for (uint32_t seed = 1; seed <= 40; ++seed)
    shapes.push_back(lir_test::randomCfg(seed, 3 + seed % 17));
  for (const lir_test::CfgShape &shape : shapes) {
    SCOPED_TRACE(shape.name ? shape.name : "random");
    Shader s;
    lir_function *fn = s.function("main", {}, {kI32, kI32});
    // All blocks are made before any edge, because an edge can point to a later block as well as
    // back to an earlier one.
    std::vector<lir_block *> blocks;
    for (size_t i = 0; i < shape.succs.size(); ++i)
      blocks.push_back(lir_block_new(s.ctx, fn));
    // The parameters are created in blocks[0], the entry, and are used in every block below.
    lir_node *x = s.param(blocks[0], 0);
    lir_node *y = s.param(blocks[0], 1);
    for (size_t i = 0; i < shape.succs.size(); ++i) {
      lir_block *b = blocks[i];
      const std::vector<int> &succ = shape.succs[i];
      // Values of the entry dominate every reachable block.
      lir_node *v = s.op(b, LIR_OP_XOR, kI32, {x, y});
      // The number of successors decides the exit: none returns, one branches without a condition,
      // and otherwise the first two are used with a condition.
      if (succ.empty()) {
        ASSERT_TRUE(s.ret(b));
      } else if (succ.size() == 1) {
        ASSERT_TRUE(lir_block_set_terminator(s.ctx, b, LIR_TERM_BRANCH, nullptr, blocks[succ[0]], nullptr));
      } else {
        // Taking i modulo 10 keeps the predicate code within the ten integer comparisons, so large
        // shapes go through all of them.
        lir_node *cond = s.op(b, LIR_OP_ICMP, kB32, {v, x}, static_cast<uint32_t>(i % 10));
        ASSERT_TRUE(lir_block_set_terminator(s.ctx, b, LIR_TERM_BRANCH, cond, blocks[succ[0]], blocks[succ[1]]));
      }
    }
    ASSERT_TRUE(s.translate()) << s.failure();
    EXPECT_EQ(s.verify(), "");
  }
  // The shapes above carry only simple arithmetic. These workloads, twice the size used in the
  // pool test, put more varied input through the same translate and verify steps.
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    Shader s;
    ASSERT_NE(buildWorkload(s, 400, seed), nullptr);
    ASSERT_TRUE(s.translate()) << s.failure();
    EXPECT_EQ(s.verify(), "");
  }
}

// Transcendental functions: single-precision nodes call the single-precision intrinsic of their row; half-precision
// nodes are widened, evaluated by the half set (which works in single precision) and narrowed back to nearest.
#include "lir2llvm.h"

#include "frontend_ext/GpuIntrinsics.h"
#include "llvm/IR/Constants.h"

using namespace llvm;
namespace gi = fext::gpuintr;

namespace {

bool isSingle(lir_type type) { return lir_type_width_class(type) == lir_width_32; }

// The node's type and its single-precision shape; null for types the half set cannot serve.
bool shapes(lir2llvm_translator *t, lir_node *node, Type *&result, Type *&single) {
  // The result type is settled before the checks, so a type that translation refuses returns false
  // without the message below.
  result = lir2llvm_type(t, node->type);
  if (!result)
    return false;
  // Kind and width must both match: a 64-bit float and a 16-bit integer are each refused here.
  if (lir_type_get_kind(node->type) != lir_kind_float || lir_type_width_class(node->type) != lir_width_16)
    return lir2llvm_fail(t, "a transcendental function of other than 16-bit or 32-bit floats"), false;
  single = lir2llvm_type(t, lir_type_with_width(node->type, lir_width_32));
  return single != nullptr;
}

// The operand must not be null, since its type is read at once; callers test it first. A value
// already in the single shape passes unchanged, so a half node may take a single-precision
// operand.
Value *widened(lir2llvm_translator *t, Value *x, Type *single) {
  if (x->getType() == single)
    return x;
  // Testing the cast first turns a lane-count mismatch or a non-float operand into a reported
  // failure, where building the extension would produce invalid IR.
  if (!CastInst::castIsValid(Instruction::FPExt, x, single))
    return lir2llvm_fail(t, "a transcendental operand of another type than its node");
  return t->builder->CreateFPExt(x, single);
}

// Null is accepted and passed on, so a caller can hand over the result of a call that may have
// failed without testing it first.
Value *narrowed(lir2llvm_translator *t, Value *r, Type *result) {
  return r ? lir2llvm_call(t, gi::fptrunc_te, {result, r->getType()}, {r}) : nullptr;
}

} // namespace

// The intrinsic is overloaded on the single shape, not on the node's type; the node's type comes
// back with the final narrowing.
Value *lir2llvm_emit_via_f32(lir2llvm_translator *t, lir_node *node, unsigned id) {
  Type *result, *single;
  if (!shapes(t, node, result, single))
    return nullptr;
  Value *x = lir2llvm_need_operand(t, node, 0);
  Value *e = x ? widened(t, x, single) : nullptr;
  return e ? narrowed(t, lir2llvm_call(t, id, {single}, {e}), result) : nullptr;
}

// The width alone picks the path. A node that is not 32 bits wide goes through the widening path
// with the second id, and shapes() there refuses whatever is not a 16-bit float.
Value *lir2llvm_emit_exp_log(lir2llvm_translator *t, lir_node *node, unsigned single_id, unsigned other_id) {
  if (isSingle(node->type))
    return lir2llvm_emit_intrinsic1(t, node, single_id);
  return lir2llvm_emit_via_f32(t, node, other_id);
}

Value *lir2llvm_emit_cos(lir2llvm_translator *t, lir_node *node) {
  return lir2llvm_emit_exp_log(t, node, gi::cos_gles, gi::cos_fast);
}

Value *lir2llvm_emit_sin(lir2llvm_translator *t, lir_node *node) {
  return lir2llvm_emit_exp_log(t, node, gi::sin_gles, gi::sin_fast);
}

// The power is built as exp2(y * log2(x)). For x = 2 and y = 3, log2 gives 1, the product is 3 and
// exp2 gives 8.
Value *lir2llvm_emit_pow(lir2llvm_translator *t, lir_node *node) {
  Value *x = lir2llvm_need_operand(t, node, 0);
  Value *y = x ? lir2llvm_need_operand(t, node, 1) : nullptr;
  if (!y)
    return nullptr;
  IRBuilder<> &b = *t->builder;
  if (isSingle(node->type)) {
    Type *result = lir2llvm_type(t, node->type);
    Value *l = result ? lir2llvm_call(t, gi::log2_fast, {result}, {x}) : nullptr;
    // The multiplication below needs both factors in one type. A null logarithm returns null
    // without adding this message.
    if (!l || y->getType() != l->getType())
      return l ? lir2llvm_fail(t, "a power whose exponent differs in type from its base") : nullptr;
    return lir2llvm_call(t, gi::exp2_fast, {result}, {b.CreateFMul(l, y)});
  }
  Type *result, *single;
  if (!shapes(t, node, result, single))
    return nullptr;
  Value *ye = widened(t, y, single);
  Value *xe = ye ? widened(t, x, single) : nullptr;
  Value *l = xe ? lir2llvm_call(t, gi::half_log2, {single}, {xe}) : nullptr;
  if (!l)
    return nullptr;
  Value *u;
  // With the feature, one intrinsic takes the logarithm and the exponent as two arguments and does
  // the multiplication itself; without it, the product is emitted as a separate instruction.
  if (lir_gpu_has_feature(t->options->gpu_id, LIR_GPU_FEATURE_FAST_RECIP_VARIANT))
    u = lir2llvm_call(t, gi::half_exp2_mul, {single}, {l, ye});
  else
    u = lir2llvm_call(t, gi::half_exp2, {single}, {b.CreateFMul(l, ye)});
  return narrowed(t, u, result);
}

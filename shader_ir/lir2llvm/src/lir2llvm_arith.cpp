// Arithmetic, negation and integer comparison nodes as single LLVM instructions, and the nodes that become calls
// of target intrinsics: the generic one-, two- and three-operand calls and the calls with a fixed choice.
#include "lir2llvm.h"

#include "frontend_ext/GpuIntrinsics.h"
#include "llvm/IR/Constants.h"

#include "lir_metadata.h"

#include <cmath>

using namespace llvm;
namespace gi = fext::gpuintr;

namespace {

// Member-function pointers that the shared operand helpers take as their kind test. Both tests
// also accept vectors, so the same emitter serves scalars and vectors.
constexpr bool (Type::*kInt)() const = &Type::isIntOrIntVectorTy;
constexpr bool (Type::*kFloat)() const = &Type::isFPOrFPVectorTy;

} // namespace

// Shared by the two-operand nodes that map to a single LLVM opcode. The opcode alone decides which
// operand kind is demanded, since node->type is not consulted here.
Value *lir2llvm_emit_binop(lir2llvm_translator *t, lir_node *node, Instruction::BinaryOps op) {
  // An opcode missing from this list is checked as an integer operation, so a further float opcode
  // has to be added here before it can be routed to this emitter.
  bool floatOp = op == Instruction::FAdd || op == Instruction::FSub || op == Instruction::FMul;
  Value *a, *b;
  if (!lir2llvm_operand_pair(t, node, a, b, floatOp ? kFloat : kInt, "an arithmetic node on operands of the wrong kind"))
    return nullptr;
  return t->builder->CreateBinOp(op, a, b);
}

// The negation carries no overflow flags, so the lowest value wraps to itself: -(-128) in 8 bits
// is again -128.
Value *lir2llvm_emit_ineg(lir2llvm_translator *t, lir_node *node) {
  Value *x = lir2llvm_operand_of_kind(t, node, kInt, "an integer negation of a non-integer");
  return x ? t->builder->CreateNeg(x) : nullptr;
}

// A real fneg flips the sign bit, so 0.0 becomes -0.0, which the subtraction 0.0 - x would not
// give.
Value *lir2llvm_emit_fneg(lir2llvm_translator *t, lir_node *node) {
  Value *x = lir2llvm_operand_of_kind(t, node, kFloat, "a float negation of a non-float");
  return x ? t->builder->CreateFNeg(x) : nullptr;
}

Value *lir2llvm_emit_not(lir2llvm_translator *t, lir_node *node) {
  Value *x = lir2llvm_operand_of_kind(t, node, kInt, "a bitwise not of a non-integer");
  return x ? t->builder->CreateNot(x) : nullptr;
}

Value *lir2llvm_emit_xor(lir2llvm_translator *t, lir_node *node) {
  Value *a, *b;
  if (!lir2llvm_operand_pair(t, node, a, b, kInt, "a xor of non-integers"))
    return nullptr;
  return t->builder->CreateXor(a, b);
}

Value *lir2llvm_emit_icmp(lir2llvm_translator *t, lir_node *node) {
  // Indexed by payload word 0, so the order is part of the LIR encoding: code 0 is equality, code
  // 5 is signed less-than and code 8 is unsigned less-or-equal.
  static const CmpInst::Predicate kPredicates[] = {
      CmpInst::ICMP_EQ,  CmpInst::ICMP_NE,  CmpInst::ICMP_SGE, CmpInst::ICMP_SGT, CmpInst::ICMP_SLE,
      CmpInst::ICMP_SLT, CmpInst::ICMP_UGE, CmpInst::ICMP_UGT, CmpInst::ICMP_ULE,
  };
  Value *a, *b;
  if (!lir2llvm_operand_pair(t, node, a, b, kInt, "an integer comparison of non-integers"))
    return nullptr;
  uint32_t code = node->payload[0];
  // Code 9 and all larger codes fall to unsigned less-than, which also keeps the index inside the
  // table of nine.
  return t->builder->CreateICmp(code < 9 ? kPredicates[code] : CmpInst::ICMP_ULT, a, b);
}

Value *lir2llvm_emit_int_to_bool(lir2llvm_translator *t, lir_node *node) {
  Value *x = lir2llvm_operand_of_kind(t, node, kInt, "an integer-to-bool test of a non-integer");
  if (!x)
    return nullptr;
  // Comparing with zero makes a lane true when one or more of its bits are set. The value 2 gives
  // true here, while a truncation to one bit would give false.
  return t->builder->CreateICmpNE(x, Constant::getNullValue(x->getType()));
}

// Emitted as a times the reciprocal of b, so 6 / 4 becomes 6 * 0.25 = 1.5. The quotient is rounded
// in the reciprocal and again in the product.
Value *lir2llvm_emit_fdiv(lir2llvm_translator *t, lir_node *node) {
  Value *a, *b;
  if (!lir2llvm_operand_pair(t, node, a, b, kFloat, "a float divide of non-floats"))
    return nullptr;
  Type *result = lir2llvm_type(t, node->type);
  if (!result)
    return nullptr;
  // The reciprocal is overloaded on the node's type and then multiplied with a, so both types must
  // agree before the call is built.
  if (result != a->getType())
    return lir2llvm_fail(t, "a float divide whose operands are not floats of its type");
  Value *recip = lir2llvm_call(t, gi::recip, {result}, {b});
  return recip ? t->builder->CreateFMul(a, recip) : nullptr;
}

// The overload is the node's result type, not the operand's, so this fits intrinsics whose
// signature follows from the result alone.
Value *lir2llvm_emit_intrinsic1(lir2llvm_translator *t, lir_node *node, unsigned id) {
  Value *x = lir2llvm_need_operand(t, node, 0);
  Type *result = lir2llvm_type(t, node->type);
  if (!x || !result)
    return nullptr;
  return lir2llvm_call(t, id, {result}, {x});
}

Value *lir2llvm_emit_intrinsic2(lir2llvm_translator *t, lir_node *node, unsigned id) {
  Value *a = lir2llvm_need_operand(t, node, 0);
  // Operand 1 is asked for only when operand 0 was delivered, which keeps the first failure the
  // one that is reported.
  Value *b = a ? lir2llvm_need_operand(t, node, 1) : nullptr;
  Type *result = lir2llvm_type(t, node->type);
  if (!b || !result)
    return nullptr;
  return lir2llvm_call(t, id, {result}, {a, b});
}

Value *lir2llvm_emit_intrinsic3(lir2llvm_translator *t, lir_node *node, unsigned id) {
  Value *a = lir2llvm_need_operand(t, node, 0);
  Value *b = a ? lir2llvm_need_operand(t, node, 1) : nullptr;
  Value *c = b ? lir2llvm_need_operand(t, node, 2) : nullptr;
  Type *result = lir2llvm_type(t, node->type);
  if (!c || !result)
    return nullptr;
  // Three overload types are passed: the result and the types of the second and third operands.
  // The first operand's type is not among them.
  return lir2llvm_call(t, id, {result, b->getType(), c->getType()}, {a, b, c});
}

// Overloaded on the operand's type; the node's own type plays no part, unlike in
// lir2llvm_emit_intrinsic1.
Value *lir2llvm_emit_clz(lir2llvm_translator *t, lir_node *node) {
  Value *x = lir2llvm_need_operand(t, node, 0);
  return x ? lir2llvm_call(t, gi::clz, {x->getType()}, {x}) : nullptr;
}

Value *lir2llvm_emit_derivative(lir2llvm_translator *t, lir_node *node) {
  // Payload word 4 picks the axis and word 5 the precision. Words 4 = 1 and 5 = 0 give
  // delta_y_coarse, for example.
  bool y = node->payload[4] != 0;
  bool fine = node->payload[5] != 0;
  gi::ID id = y ? (fine ? gi::delta_y_fine : gi::delta_y_coarse) : (fine ? gi::delta_x_fine : gi::delta_x_coarse);
  return lir2llvm_emit_intrinsic1(t, node, id);
}

Value *lir2llvm_emit_discard(lir2llvm_translator *t, lir_node *node) {
  Value *x = lir2llvm_need_operand(t, node, 0);
  if (!x)
    return nullptr;
  // The second operand must exist for the node to be well formed, but its value is not passed to
  // the intrinsic.
  if (!lir_node_get_operand(node, 1))
    return lir2llvm_fail(t, "a discard without its second operand");
  return lir2llvm_call(t, gi::discard, {}, {x});
}

namespace {

// Common body of the clamps whose bounds are constants. It returns nullptr when the operand or the
// result type cannot be had.
Value *emitFClamp(lir2llvm_translator *t, lir_node *node, double lower, double upper) {
  Value *x = lir2llvm_need_operand(t, node, 0);
  Type *result = lir2llvm_type(t, node->type);
  if (!x || !result)
    return nullptr;
  // This has to come before the constants, because ConstantFP::get needs a floating-point type.
  if (!result->isFPOrFPVectorTy())
    return lir2llvm_fail(t, "a float clamp of a non-float");
  // For a vector type ConstantFP::get yields a splat, so the same two bounds apply to every lane.
  return lir2llvm_call(t, gi::fclamp, {result, result, result},
                       {x, ConstantFP::get(result, lower), ConstantFP::get(result, upper)});
}

} // namespace

Value *lir2llvm_emit_clamp_from_zero(lir2llvm_translator *t, lir_node *node, double upper) {
  return emitFClamp(t, node, 0.0, upper);
}

Value *lir2llvm_emit_clamp_snorm(lir2llvm_translator *t, lir_node *node) { return emitFClamp(t, node, -1.0, 1.0); }

// Builds a three-lane vector from one intrinsic call per axis, with the axis number as the
// argument.
Value *lir2llvm_emit_work_id(lir2llvm_translator *t, lir_node *node, unsigned id) {
  static const char *const kSizeKeys[3] = {"workgroup_size.x", "workgroup_size.y", "workgroup_size.z"};
  IRBuilder<> &b = *t->builder;
  Type *vec = FixedVectorType::get(t->i32, 3);
  Value *result = UndefValue::get(vec);
  const lir_metadata *md = t->lir->module->metadata;
  // Limited to the global id on GPUs with issue 7. A plain workgroup-id request already starts
  // from the intrinsic that the replacement would pick.
  bool workgroupForSmall = id == gi::get_global_id && lir_gpu_has_issue(t->options->gpu_id, 7);
  for (uint32_t i = 0; i < 3; ++i) {
    unsigned lane = id;
    // With a workgroup size of 1 along an axis the local id there is 0, so the workgroup id can
    // stand for the global id. For sizes 8, 1, 1 lane 0 still asks for the global id and lanes 1
    // and 2 use the workgroup id. Without metadata no lane is replaced.
    if (workgroupForSmall && md && lir_metadata_get_int(md, kSizeKeys[i]) <= 1)
      lane = gi::get_workgroup_id;
    Value *value = lir2llvm_call(t, lane, {}, {b.getInt32(i)});
    if (!value)
      return nullptr;
    result = b.CreateInsertElement(result, value, b.getInt32(i));
  }
  (void)node;
  return result;
}

Value *lir2llvm_emit_depth_stencil(lir2llvm_translator *t, lir_node *node) {
  lir_node *depthNode = lir_node_get_operand(node, 0);
  lir_node *stencilNode = lir_node_get_operand(node, 1);
  // An absent or undefined operand means that this part is not written, which is not an error.
  bool hasDepth = depthNode && depthNode->opcode != LIR_OP_UNDEF;
  bool hasStencil = stencilNode && stencilNode->opcode != LIR_OP_UNDEF;
  Value *depth = hasDepth ? lir2llvm_need_operand(t, node, 0) : nullptr;
  Value *stencil = hasStencil ? lir2llvm_need_operand(t, node, 1) : nullptr;
  // A part that was wanted but could not be translated is also nullptr. Without this test a failed
  // depth would pass for an absent one and a stencil-only write would be emitted.
  if (t->failure)
    return nullptr;
  if (depth && stencil)
    lir2llvm_call(t, gi::zs_emit, {}, {depth, stencil});
  else if (stencil)
    lir2llvm_call(t, gi::s_emit, {}, {stencil});
  else if (depth)
    lir2llvm_call(t, gi::z_emit, {}, {depth});
  // The node yields no value, so nullptr is returned after success too, and t->failure is what
  // tells the two apart. If both parts are undefined, nothing is emitted.
  return nullptr;
}

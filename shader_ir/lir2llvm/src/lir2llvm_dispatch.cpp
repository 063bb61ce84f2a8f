// Node dispatch: one switch on the opcode; the simplest opcodes are translated here, the others by the translator
// of their family.
#include "lir2llvm.h"

#include "frontend_ext/GpuIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Intrinsics.h"

using namespace llvm;
namespace gi = fext::gpuintr;

namespace {

// LLVM has no not instruction; the builder emits a xor with all ones, on vectors in every lane.
Value *notOf(IRBuilder<> &b, Value *value) { return b.CreateNot(value); }

// 109, 110, 111, 114, 115: logic with a negation, built from and/or/xor and xor with all ones.
Value *emitNegatedLogic(lir2llvm_translator *t, lir_node *node) {
  Value *a, *b;
  if (!lir2llvm_operand_pair(t, node, a, b, &Type::isIntOrIntVectorTy, "a logic operation on non-integers"))
    return nullptr;
  IRBuilder<> &ir = *t->builder;
  switch (node->opcode) {
  // The negation applies to the second operand alone, so the order of the operands matters here
  // and for or-not.
  case LIR_OP_AND_NOT: return ir.CreateAnd(a, notOf(ir, b));
  case LIR_OP_NAND: return notOf(ir, ir.CreateAnd(a, b));
  case LIR_OP_NOR: return notOf(ir, ir.CreateOr(a, b));
  case LIR_OP_OR_NOT: return ir.CreateOr(a, notOf(ir, b));
  // The default stands for xnor. A further opcode routed to this function would silently be
  // translated as xnor unless it gets its own case.
  default: return notOf(ir, ir.CreateXor(a, b));
  }
}

// 50: float narrowing with the rounding of payload word 0.
Value *emitFloatNarrow(lir2llvm_translator *t, lir_node *node) {
  unsigned id = lir2llvm_rounding_intrinsic(LIR2LLVM_FPTRUNC, node->payload[0]);
  Value *x = lir2llvm_need_operand(t, node, 0);
  Type *result = lir2llvm_type(t, node->type);
  if (!x || !result)
    return nullptr;
  return lir2llvm_call(t, id, {result, x->getType()}, {x});
}

// 66: the argument at payload word 0; 68: the first argument.
Value *emitArgument(lir2llvm_translator *t, uint32_t index) {
  // Function::getArg does not report a bad index, so the range is checked here. A function without
  // arguments fails even for index 0.
  if (index >= t->function->arg_size())
    return lir2llvm_fail(t, "a parameter beyond the function's arguments");
  return t->function->getArg(index);
}

// 69: the uniform-buffer offset of the symbol in the payload.
Value *emitUniformBufferOffset(lir2llvm_translator *t, lir_node *node) {
  const auto *symbol = static_cast<const lir_symbol *>(node->payload_ptr);
  Value *entry = lir2llvm_symbol_entry_value(t, symbol);
  if (!entry)
    return nullptr;
  return lir2llvm_call(t, gi::get_uniform_buffer_offset, {t->i32},
                       {entry, ConstantInt::get(t->i32, static_cast<uint32_t>(symbol->size))});
}

// 92: tangent as sine times the fast reciprocal of cosine; half-precision nodes evaluate both in single precision.
Value *emitTangent(lir2llvm_translator *t, lir_node *node) {
  Value *x = lir2llvm_need_operand(t, node, 0);
  if (!x)
    return nullptr;
  // A width class other than 32 bits takes the route through single precision.
  bool single = lir_type_width_class(node->type) == lir_width_32;
  Value *s = single ? lir2llvm_emit_intrinsic1(t, node, gi::sin_gles) : lir2llvm_emit_via_f32(t, node, gi::sin_fast);
  // The cosine is not attempted after a failed sine, so a single null test on c below covers both.
  Value *c = !s ? nullptr
             : single ? lir2llvm_emit_intrinsic1(t, node, gi::cos_gles)
                      : lir2llvm_emit_via_f32(t, node, gi::cos_fast);
  if (!c)
    return nullptr;
  // The reciprocal is overloaded on the cosine's own type, and its product with the sine is the
  // tangent.
  Value *rc = lir2llvm_call(t, gi::recip_fast, {c->getType()}, {c});
  return rc ? t->builder->CreateFMul(s, rc) : nullptr;
}

// 165: count of leading sign bits, clz(x xor (x ashr 1)).
Value *emitLeadingSignBits(lir2llvm_translator *t, lir_node *node) {
  Value *x = lir2llvm_operand_of_kind(t, node, &Type::isIntOrIntVectorTy, "a count of sign bits of a non-integer");
  if (!x)
    return nullptr;
  IRBuilder<> &b = *t->builder;
  // The xor leaves a 1 where a bit differs from its left neighbour, so the zeros above the first 1
  // count the equal leading bits. For the 8-bit value 11110000 the shift gives 11111000, the xor
  // 00001000, and the count is 4.
  Value *folded = b.CreateXor(x, b.CreateAShr(x, ConstantInt::get(x->getType(), 1)));
  return lir2llvm_call(t, gi::clz, {x->getType()}, {folded});
}

// 173: x - floor(x), the subtraction without the builder's fast-math flags.
Value *emitFraction(lir2llvm_translator *t, lir_node *node) {
  Value *x = lir2llvm_need_operand(t, node, 0);
  if (!x)
    return nullptr;
  Value *floor = lir2llvm_call(t, Intrinsic::floor, {x->getType()}, {x});
  if (!floor)
    return nullptr;
  // The guard puts the builder's flags back when the function returns, so clearing them affects
  // the subtraction and not later nodes.
  IRBuilderBase::FastMathFlagGuard guard(*t->builder);
  t->builder->clearFastMathFlags();
  return t->builder->CreateFSub(x, floor);
}

// 177: select on operand 2, brought to i1 lanes.
Value *emitSelect(lir2llvm_translator *t, lir_node *node) {
  Value *a = lir2llvm_need_operand(t, node, 0);
  Value *b = a ? lir2llvm_need_operand(t, node, 1) : nullptr;
  Value *c = b ? lir2llvm_need_operand(t, node, 2) : nullptr;
  if (!c)
    return nullptr;
  Type *ct = c->getType();
  if (!ct->isIntOrIntVectorTy() || a->getType() != b->getType())
    return lir2llvm_fail(t, "a select whose condition is not boolean or whose values differ in type");
  // Starts as a scalar i1 and becomes a vector of i1 with the condition's lane count when the
  // condition is a vector.
  Type *bits = t->i1;
  if (auto *vt = dyn_cast<FixedVectorType>(ct))
    bits = FixedVectorType::get(t->i1, vt->getNumElements());
  // Truncation looks at the lowest bit alone: a condition lane of 3 is true and one of 2 is false.
  // A condition that already has the i1 type is left as it is.
  Value *cond = t->builder->CreateTrunc(c, bits);
  auto *avt = dyn_cast<FixedVectorType>(a->getType());
  auto *cvt = dyn_cast<FixedVectorType>(bits);
  // A scalar condition may choose between whole vectors, so lanes are compared only for a vector
  // condition. Four condition lanes over two value lanes, or over scalar values, are refused.
  if (cvt && (!avt || avt->getNumElements() != cvt->getNumElements()))
    return lir2llvm_fail(t, "a select whose condition lanes do not match its values");
  return t->builder->CreateSelect(cond, a, b);
}

// 202: length. A scalar is its absolute value; a 32-bit float vector the fast square root of its squared length;
// other vectors call the length intrinsic.
Value *emitLength(lir2llvm_translator *t, lir_node *node) {
  Value *x = lir2llvm_need_operand(t, node, 0);
  Type *result = lir2llvm_type(t, node->type);
  if (!x || !result)
    return nullptr;
  if (!x->getType()->isVectorTy())
    return lir2llvm_call(t, Intrinsic::fabs, {x->getType()}, {x});
  if (x->getType()->getScalarType()->isFloatTy()) {
    // For (3, 4) the sum is 9 + 16 = 25 and the root is 5.
    Value *sum = lir2llvm_emit_dot_self(t, node);
    return sum ? lir2llvm_call(t, gi::sqrt_fast, {sum->getType()}, {sum}) : nullptr;
  }
  // Needs both overloads, since the result is a scalar type while the operand is a vector.
  return lir2llvm_call(t, gi::length, {result, x->getType()}, {x});
}

// 317: alpha test, with or without a coverage mask.
Value *emitAlphaTest(lir2llvm_translator *t, lir_node *node) {
  lir_node *mask = lir_node_get_operand(node, 0);
  Value *alpha = lir2llvm_need_operand(t, node, 1);
  if (!alpha)
    return nullptr;
  // Only an undefined node selects the form without a mask. An absent operand 0 is not treated
  // that way and goes on to lir2llvm_need_operand.
  if (mask && mask->opcode == LIR_OP_UNDEF)
    return lir2llvm_call(t, gi::atest, {alpha->getType()}, {alpha});
  Value *m = lir2llvm_need_operand(t, node, 0);
  return m ? lir2llvm_call(t, gi::atest_mask, {alpha->getType()}, {m, alpha}) : nullptr;
}

// 319: the top three bits of lane 2.
Value *emitLane2TopBits(lir2llvm_translator *t, lir_node *node) {
  Value *v = lir2llvm_need_operand(t, node, 0);
  if (!v)
    return nullptr;
  auto *vt = dyn_cast<FixedVectorType>(v->getType());
  // The lane must exist and be 32 bits wide, as the bitcast to i32 and the shift by 29 depend on
  // it.
  if (!vt || vt->getNumElements() < 3 || vt->getScalarSizeInBits() != 32)
    return lir2llvm_fail(t, "a lane-2 read of a value without a 32-bit lane 2");
  IRBuilder<> &b = *t->builder;
  // The bitcast keeps the bits when the lane is a float; an integer lane passes through unchanged.
  Value *lane = b.CreateBitCast(b.CreateExtractElement(v, b.getInt32(2)), t->i32);
  // The logical shift fills with zeros, so the result lies between 0 and 7: 0xA0000000 gives 5.
  return b.CreateLShr(lane, b.getInt32(29));
}

// Two-operand calls whose overload does not come from the node's type. With overloadOnFirst the
// first operand's type is the overload, otherwise the intrinsic has none.
Value *emitCall2(lir2llvm_translator *t, lir_node *node, unsigned id, bool overloadOnFirst) {
  Value *a = lir2llvm_need_operand(t, node, 0);
  Value *b = a ? lir2llvm_need_operand(t, node, 1) : nullptr;
  if (!b)
    return nullptr;
  if (overloadOnFirst)
    return lir2llvm_call(t, id, {a->getType()}, {a, b});
  return lir2llvm_call(t, id, {}, {a, b});
}

Value *emitFma(lir2llvm_translator *t, lir_node *node) {
  Value *a = lir2llvm_need_operand(t, node, 0);
  Value *b = a ? lir2llvm_need_operand(t, node, 1) : nullptr;
  Value *c = b ? lir2llvm_need_operand(t, node, 2) : nullptr;
  // One fused operation computes a * b + c with a single rounding, which a separate multiply and
  // add would not. The first operand's type serves as the overload.
  return c ? lir2llvm_call(t, Intrinsic::fma, {a->getType()}, {a, b, c}) : nullptr;
}

} // namespace

// Translates one node at the builder's current insertion point and returns its LLVM value. A null
// result is not by itself an error, because the depth and stencil output returns nullptr after
// success as well.
Value *lir2llvm_translate_node(lir2llvm_translator *t, lir_node *node) {
  IRBuilder<> &b = *t->builder;
  switch (node->opcode) {
  // Integer addition has its own translator, whereas subtraction and multiplication go through the
  // generic binary emitter.
  case LIR_OP_IADD: return lir2llvm_emit_int_add(t, node);
  case LIR_OP_FADD: return lir2llvm_emit_binop(t, node, Instruction::FAdd);
  // Not a plain FDiv: the divide becomes a multiplication by a reciprocal, so it does not go
  // through lir2llvm_emit_binop.
  case LIR_OP_FDIV: return lir2llvm_emit_fdiv(t, node);
  case LIR_OP_FMUL: return lir2llvm_emit_binop(t, node, Instruction::FMul);
  case LIR_OP_FNEG: return lir2llvm_emit_fneg(t, node);
  // Uses recip_fast, while the reciprocal inside the float divide is the separate intrinsic recip.
  case LIR_OP_FRECIP: return lir2llvm_emit_intrinsic1(t, node, gi::recip_fast);
  case LIR_OP_FSUB: return lir2llvm_emit_binop(t, node, Instruction::FSub);
  case LIR_OP_IMUL: return lir2llvm_emit_binop(t, node, Instruction::Mul);
  case LIR_OP_INEG: return lir2llvm_emit_ineg(t, node);
  // LLVM integers carry no sign, so the opcode does. The bits 0xFFFFFFFE divided by 2 give -1 with
  // SDiv and 0x7FFFFFFF with UDiv.
  case LIR_OP_SDIV: return lir2llvm_emit_binop(t, node, Instruction::SDiv);
  case LIR_OP_ISUB: return lir2llvm_emit_binop(t, node, Instruction::Sub);
  case LIR_OP_UDIV: return lir2llvm_emit_binop(t, node, Instruction::UDiv);
  case LIR_OP_BOOL_ALL: return lir2llvm_emit_bool_reduce(t, node, 0);
  case LIR_OP_BOOL_ANY: return lir2llvm_emit_bool_reduce(t, node, 1);
  // Both opcodes take the predicate from payload word 0, so an equality node must hold code 0
  // there.
  case LIR_OP_IEQ:
  case LIR_OP_ICMP: return lir2llvm_emit_icmp(t, node);
  case LIR_OP_FCMP: return lir2llvm_emit_fcmp(t, node);
  case LIR_OP_INDIRECT_CALL: return lir2llvm_emit_indirect_call(t, node);
  case LIR_OP_DISCARD: return lir2llvm_emit_discard(t, node);
  case LIR_OP_RETURN: return lir2llvm_emit_return(t, node);
  // These nodes emit no instruction; the operand's value stands for the node unchanged. Its LLVM
  // type may therefore differ from the one node->type maps to, and users of booleans have to allow
  // for that.
  case LIR_OP_BOOL_WIDEN:
  case LIR_OP_BOOL_NARROW:
  case LIR_OP_RESERVED_131:
  case LIR_OP_POSITION_OUTPUT:
  case LIR_OP_RESERVED_324: return lir2llvm_need_operand(t, node, 0);
  case LIR_OP_FLOAT_TO_BOOL: return lir2llvm_emit_float_to_bool(t, node);
  case LIR_OP_FLOAT_NARROW: return emitFloatNarrow(t, node);
  // Tests against zero, in contrast to LIR_OP_COPY, whose reinterpretation to booleans keeps low
  // bits.
  case LIR_OP_INT_TO_BOOL: return lir2llvm_emit_int_to_bool(t, node);
  case LIR_OP_BUFFER_REF: return lir2llvm_emit_buffer_ref(t, node);
  case LIR_OP_CONSTANT: return lir2llvm_emit_constant(t, node);
  // Payload word 0 counts arguments from 0, so the value must be less than the function's argument
  // count.
  case LIR_OP_PARAMETER: return emitArgument(t, node->payload[0]);
  case LIR_OP_FIRST_ARGUMENT: return emitArgument(t, 0);
  case LIR_OP_UNIFORM_BUFFER_OFFSET: return emitUniformBufferOffset(t, node);
  // The phi returned here has no incoming values yet; the LLVM function is not valid until the
  // pending phis have been filled.
  case LIR_OP_PHI: return lir2llvm_emit_phi(t, node);
  case LIR_OP_UNDEF: {
    Type *type = lir2llvm_type(t, node->type);
    // LLVM has no undefined value of type void, so such a node is refused instead of reaching
    // UndefValue::get.
    if (!type || type->isVoidTy())
      return lir2llvm_fail(t, "an undefined value without a value type");
    return UndefValue::get(type);
  }
  // The calls through lir2llvm_emit_intrinsic1 and its two-operand sibling share one rule: the
  // node's result type selects the overload.
  case LIR_OP_ACOS: return lir2llvm_emit_intrinsic1(t, node, gi::acos);
  case LIR_OP_ASIN: return lir2llvm_emit_intrinsic1(t, node, gi::asin);
  case LIR_OP_ATAN: return lir2llvm_emit_intrinsic1(t, node, gi::atan);
  case LIR_OP_ATAN2: return lir2llvm_emit_intrinsic2(t, node, gi::atan2);
  case LIR_OP_TAN: return emitTangent(t, node);
  case LIR_OP_RSQRT: return lir2llvm_emit_intrinsic1(t, node, gi::rsqrt_fast);
  case LIR_OP_SQRT: return lir2llvm_emit_intrinsic1(t, node, gi::sqrt_fast);
  case LIR_OP_AND: return lir2llvm_emit_and(t, node);
  case LIR_OP_AND_NOT:
  case LIR_OP_NAND:
  case LIR_OP_NOR:
  case LIR_OP_OR_NOT:
  case LIR_OP_XNOR: return emitNegatedLogic(t, node);
  case LIR_OP_NOT: return lir2llvm_emit_not(t, node);
  case LIR_OP_OR: return lir2llvm_emit_or(t, node);
  case LIR_OP_XOR: return lir2llvm_emit_xor(t, node);
  case LIR_OP_IABS: return lir2llvm_emit_intrinsic1(t, node, gi::abs);
  // The clamps take value, lower and upper bound in operand order, matching the constant clamps
  // built elsewhere.
  case LIR_OP_SCLAMP: return lir2llvm_emit_intrinsic3(t, node, gi::clamps);
  case LIR_OP_UCLAMP: return lir2llvm_emit_intrinsic3(t, node, gi::clampu);
  case LIR_OP_SMAX: return lir2llvm_emit_intrinsic2(t, node, gi::maxs);
  case LIR_OP_SMIN: return lir2llvm_emit_intrinsic2(t, node, gi::mins);
  case LIR_OP_UMAX: return lir2llvm_emit_intrinsic2(t, node, gi::maxu);
  case LIR_OP_UMIN: return lir2llvm_emit_intrinsic2(t, node, gi::minu);
  case LIR_OP_FABS: return lir2llvm_emit_intrinsic1(t, node, Intrinsic::fabs);
  case LIR_OP_FCLAMP: return lir2llvm_emit_intrinsic3(t, node, gi::fclamp);
  case LIR_OP_FMAX: return lir2llvm_emit_intrinsic2(t, node, gi::fmax);
  case LIR_OP_FMIN: return lir2llvm_emit_intrinsic2(t, node, gi::fmin);
  // The instruction chooses the fill bits: shifting 0x80000000 right by 4 gives 0xF8000000 with
  // AShr and 0x08000000 with LShr.
  case LIR_OP_ASHR: return lir2llvm_emit_shift(t, node, Instruction::AShr);
  case LIR_OP_FCEIL: return lir2llvm_emit_intrinsic1(t, node, Intrinsic::ceil);
  case LIR_OP_CLS: return emitLeadingSignBits(t, node);
  // Has an emitter of its own because its overload is the operand's type instead of the node's.
  case LIR_OP_CLZ: return lir2llvm_emit_clz(t, node);
  case LIR_OP_FFLOOR: return lir2llvm_emit_intrinsic1(t, node, Intrinsic::floor);
  case LIR_OP_FRACT: return emitFraction(t, node);
  case LIR_OP_LSHR: return lir2llvm_emit_shift(t, node, Instruction::LShr);
  case LIR_OP_SELECT: return emitSelect(t, node);
  case LIR_OP_SYMBOL_ADDRESS: return lir2llvm_emit_symbol_ref(t, node);
  case LIR_OP_UNIFORM_LOAD: return lir2llvm_emit_uniform_load(t, node);
  // The volatile and the plain form share a translator, which gets the node and so can still see
  // the opcode. Stores are handled the same way.
  case LIR_OP_LOAD:
  case LIR_OP_LOAD_VOLATILE: return lir2llvm_emit_load(t, node);
  case LIR_OP_STORE:
  case LIR_OP_STORE_VOLATILE: return lir2llvm_emit_store(t, node);
  case LIR_OP_MEMCPY: return lir2llvm_emit_memcpy(t, node);
  case LIR_OP_ATOMIC_CMPXCHG: return lir2llvm_emit_cmpxchg(t, node);
  // The read-modify-write nodes differ here in the LLVM operation alone. Max and Min compare
  // signed values, UMax and UMin unsigned ones.
  case LIR_OP_ATOMIC_ADD: return lir2llvm_emit_atomic_rmw_operand(t, AtomicRMWInst::Add, node);
  case LIR_OP_ATOMIC_AND: return lir2llvm_emit_atomic_rmw_operand(t, AtomicRMWInst::And, node);
  case LIR_OP_ATOMIC_OR: return lir2llvm_emit_atomic_rmw_operand(t, AtomicRMWInst::Or, node);
  case LIR_OP_ATOMIC_SMAX: return lir2llvm_emit_atomic_rmw_operand(t, AtomicRMWInst::Max, node);
  case LIR_OP_ATOMIC_SMIN: return lir2llvm_emit_atomic_rmw_operand(t, AtomicRMWInst::Min, node);
  case LIR_OP_ATOMIC_SUB: return lir2llvm_emit_atomic_rmw_operand(t, AtomicRMWInst::Sub, node);
  case LIR_OP_ATOMIC_UMAX: return lir2llvm_emit_atomic_rmw_operand(t, AtomicRMWInst::UMax, node);
  case LIR_OP_ATOMIC_UMIN: return lir2llvm_emit_atomic_rmw_operand(t, AtomicRMWInst::UMin, node);
  case LIR_OP_ATOMIC_XCHG: return lir2llvm_emit_atomic_rmw_operand(t, AtomicRMWInst::Xchg, node);
  case LIR_OP_ATOMIC_XOR: return lir2llvm_emit_atomic_rmw_operand(t, AtomicRMWInst::Xor, node);
  // Decrement and increment carry no value operand, so a constant i32 1 is supplied as the amount
  // to subtract or add.
  case LIR_OP_ATOMIC_DEC: return lir2llvm_emit_atomic_rmw(t, AtomicRMWInst::Sub, node, b.getInt32(1));
  case LIR_OP_ATOMIC_INC: return lir2llvm_emit_atomic_rmw(t, AtomicRMWInst::Add, node, b.getInt32(1));
  // The suffixed and unsuffixed forms of these input, output and image opcodes share translators,
  // so a new form needs a case label here beside its siblings.
  case LIR_OP_VARYING_LOAD:
  case LIR_OP_VARYING_LOAD_S:
  case LIR_OP_VARYING_LOAD_U: return lir2llvm_emit_varying_load(t, node);
  case LIR_OP_ATTRIBUTE_LOAD:
  case LIR_OP_ATTRIBUTE_LOAD_INDEXED:
  case LIR_OP_ATTRIBUTE_LOAD_S:
  case LIR_OP_ATTRIBUTE_LOAD_INDEXED_S:
  case LIR_OP_ATTRIBUTE_LOAD_U:
  case LIR_OP_ATTRIBUTE_LOAD_INDEXED_U: return lir2llvm_emit_attribute_load(t, node);
  case LIR_OP_ATTRIBUTE_STORE:
  case LIR_OP_ATTRIBUTE_STORE_INDEXED:
  case LIR_OP_ATTRIBUTE_STORE_S:
  case LIR_OP_ATTRIBUTE_STORE_INDEXED_S:
  case LIR_OP_ATTRIBUTE_STORE_U:
  case LIR_OP_ATTRIBUTE_STORE_INDEXED_U: return lir2llvm_emit_attribute_store(t, node);
  case LIR_OP_LOCAL_INVOCATION_ID: return lir2llvm_emit_local_invocation_id(t, node);
  case LIR_OP_TEXEL_LOAD:
  case LIR_OP_TEXEL_LOAD_S:
  case LIR_OP_TEXEL_LOAD_U: return lir2llvm_emit_texel_load(t, node);
  case LIR_OP_IMAGE_STORE:
  case LIR_OP_IMAGE_STORE_S:
  case LIR_OP_IMAGE_STORE_U: return lir2llvm_emit_image_store(t, node);
  case LIR_OP_IMAGE_TEXEL_ADDRESS: return lir2llvm_emit_image_address(t, node);
  // The last argument separates the two directions: 0 for the load and 1 for the store.
  case LIR_OP_TILE_LOAD: return lir2llvm_emit_tile_access(t, node, 0);
  case LIR_OP_TILE_STORE: return lir2llvm_emit_tile_access(t, node, 1);
  case LIR_OP_TEXTURE_211:
  case LIR_OP_TEXTURE_212:
  case LIR_OP_TEXTURE_213:
  case LIR_OP_TEXTURE_214:
  case LIR_OP_TEXTURE_215: return lir2llvm_emit_texture(t, node);
  case LIR_OP_COS: return lir2llvm_emit_cos(t, node);
  case LIR_OP_SIN: return lir2llvm_emit_sin(t, node);
  // Two intrinsics are handed over because this switch does not look at the width of the node.
  case LIR_OP_EXP2: return lir2llvm_emit_exp_log(t, node, gi::exp2_fast, gi::half_exp2);
  case LIR_OP_EXP: return lir2llvm_emit_exp_log(t, node, gi::exp_fast, gi::half_exp);
  case LIR_OP_LOG: return lir2llvm_emit_exp_log(t, node, gi::log_fast, gi::half_log);
  case LIR_OP_LOG2: return lir2llvm_emit_exp_log(t, node, gi::log2_fast, gi::half_log2);
  case LIR_OP_POW: return lir2llvm_emit_pow(t, node);
  // A copy may change the type, so it goes through the bit reinterpretation; with equal types that
  // returns the operand itself.
  case LIR_OP_COPY: return lir2llvm_emit_reinterpret(t, node);
  case LIR_OP_FLOAT_WIDEN: return lir2llvm_emit_fpext(t, node);
  // The unsigned conversion matters for i1 lanes: true gives 1.0, where a signed conversion would
  // give -1.0.
  case LIR_OP_BOOL_TO_FLOAT: return lir2llvm_emit_uitofp(t, node);
  // Zero extension makes a true i1 lane 1, whereas reinterpreting a boolean as an integer makes it
  // all ones.
  case LIR_OP_BOOL_TO_INT:
  case LIR_OP_ZERO_EXTEND: return lir2llvm_emit_zext(t, node);
  // The last argument is the signedness and picks the row of the rounding table; the rounding
  // itself comes from payload word 0.
  case LIR_OP_FLOAT_TO_SINT: return lir2llvm_emit_fp_to_int(t, node, 1);
  case LIR_OP_FLOAT_TO_UINT: return lir2llvm_emit_fp_to_int(t, node, 0);
  // Places the value in the upper half or upper part of the wider integer; LIR_OP_NARROW_TO_HIGH
  // further down reads it back from there.
  case LIR_OP_WIDEN_TO_HIGH: return lir2llvm_emit_to_high_part(t, node);
  case LIR_OP_TRUNCATE: return lir2llvm_emit_trunc(t, node);
  case LIR_OP_NARROW_TO_HIGH: return lir2llvm_emit_from_high_part(t, node);
  case LIR_OP_NARROW_SAT_SIGNED: return lir2llvm_emit_saturate_narrow(t, node, 1);
  case LIR_OP_NARROW_SAT_UNSIGNED: return lir2llvm_emit_saturate_narrow(t, node, 0);
  case LIR_OP_SIGN_EXTEND: return lir2llvm_emit_sext(t, node);
  case LIR_OP_SINT_TO_FLOAT: return lir2llvm_emit_int_to_fp(t, node, 1);
  case LIR_OP_UINT_TO_FLOAT: return lir2llvm_emit_int_to_fp(t, node, 0);
  case LIR_OP_QUANTIZE_F16: return lir2llvm_emit_quantize_f16(t, node);
  case LIR_OP_SWIZZLE: return lir2llvm_emit_swizzle(t, node);
  case LIR_OP_VECTOR_COMBINE: return lir2llvm_emit_vector_combine(t, node);
  case LIR_OP_EXTRACT_DYNAMIC: return lir2llvm_emit_dynamic_extract(t, node);
  case LIR_OP_NORMALIZE: return lir2llvm_emit_normalize(t, node);
  case LIR_OP_CUBEMAP_COORDS: return lir2llvm_emit_cubemap(t, node);
  case LIR_OP_PROJECTIVE_DIVIDE_1: return lir2llvm_emit_projective_divide(t, node, 1);
  case LIR_OP_PROJECTIVE_DIVIDE_2: return lir2llvm_emit_projective_divide(t, node, 2);
  case LIR_OP_PROJECTIVE_DIVIDE_3: return lir2llvm_emit_projective_divide(t, node, 3);
  case LIR_OP_POPCOUNT: return lir2llvm_emit_intrinsic1(t, node, Intrinsic::ctpop);
  // The two roundings differ at halfway cases: 2.5 becomes 2 when rounded to even and 3 when
  // rounded away from zero.
  case LIR_OP_FROUND_EVEN: return lir2llvm_emit_intrinsic1(t, node, gi::fround_even);
  case LIR_OP_FROUND_AWAY: return lir2llvm_emit_intrinsic1(t, node, Intrinsic::round);
  case LIR_OP_SHL: return lir2llvm_emit_shift(t, node, Instruction::Shl);
  case LIR_OP_SIGN: return lir2llvm_emit_sign(t, node);
  case LIR_OP_FTRUNC: return lir2llvm_emit_intrinsic1(t, node, Intrinsic::trunc);
  case LIR_OP_LENGTH: return emitLength(t, node);
  case LIR_OP_DERIVATIVE: return lir2llvm_emit_derivative(t, node);
  // The barrier takes no operands and no overloads; the node supplies nothing but its position in
  // the block.
  case LIR_OP_BARRIER: return lir2llvm_call(t, gi::barrier, {}, {});
  // Sequentially consistent at system scope is the strongest ordering LLVM offers, so memory
  // accesses are not moved across it in either direction.
  case LIR_OP_FENCE: return b.CreateFence(AtomicOrdering::SequentiallyConsistent, SyncScope::System);
  case LIR_OP_ALLOCA: return lir2llvm_emit_alloca(t, node);
  case LIR_OP_FSAT: return lir2llvm_emit_clamp_from_zero(t, node, 1.0);
  // HUGE_VAL is positive infinity, so the upper bound cuts nothing off and the clamp acts as a
  // maximum with zero.
  case LIR_OP_FMAX_ZERO: return lir2llvm_emit_clamp_from_zero(t, node, HUGE_VAL);
  case LIR_OP_FCLAMP_SNORM: return lir2llvm_emit_clamp_snorm(t, node);
  // The same emitter serves both ids; the replacement by workgroup ids for axes of size 1 applies
  // to the global id alone.
  case LIR_OP_WORKGROUP_ID: return lir2llvm_emit_work_id(t, node, gi::get_workgroup_id);
  case LIR_OP_GLOBAL_INVOCATION_ID: return lir2llvm_emit_work_id(t, node, gi::get_global_id);
  // The false argument means the intrinsic has no overload type, while LIR_OP_BLEND passes true
  // and is overloaded on its first operand.
  case LIR_OP_SAMPLER_TRANSFORM: return emitCall2(t, node, gi::yuv_fast_transform, false);
  case LIR_OP_ALPHA_TEST: return emitAlphaTest(t, node);
  case LIR_OP_BLEND: return emitCall2(t, node, gi::blend, true);
  case LIR_OP_LANE2_TOP_BITS: return emitLane2TopBits(t, node);
  case LIR_OP_VARYING_LOAD_AT_POSITION:
  case LIR_OP_VARYING_LOAD_AT_SAMPLE: return lir2llvm_emit_varying_at(t, node);
  case LIR_OP_FMA: return emitFma(t, node);
  // The input queries from here on depend on no operand of the node, so the intrinsic id is all
  // they need.
  case LIR_OP_PRIMITIVE_ID: return lir2llvm_call(t, gi::get_primitive_id, {}, {});
  case LIR_OP_CUMULATIVE_COVERAGE: return lir2llvm_call(t, gi::get_cumulative_coverage, {}, {});
  case LIR_OP_RASTERIZER_COVERAGE: return lir2llvm_call(t, gi::get_rasterizer_coverage, {}, {});
  case LIR_OP_SAMPLE_POSITIONS: return lir2llvm_call(t, gi::get_sample_position_array, {}, {});
  case LIR_OP_VERTEX_INDEX: return lir2llvm_call(t, gi::get_vertex_index, {}, {});
  case LIR_OP_FRAGMENT_XY: return lir2llvm_call(t, gi::get_fragment_xy, {}, {});

  // Because of the test below, a new void opcode with exactly two operands needs its own case, or
  // it will be taken for the depth and stencil output instead of being reported as unknown.
  default:
    // The depth and stencil output has no opcode of its own: it is the void node with exactly the two operands
    // depth and stencil. Any other node without a case is LIR this translation does not know.
    if (node->opcode < LIR_OPCODE_COUNT && lir_type_get_kind(node->type) == lir_kind_none &&
        lir_node_num_operands(node) == 2 && lir_node_get_operand(node, 0) && lir_node_get_operand(node, 1))
      return lir2llvm_emit_depth_stencil(t, node);
    return lir2llvm_fail(t, "a node whose opcode the translation does not know");
  }
}

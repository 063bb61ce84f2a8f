// Vector nodes: swizzles, lane combinations, lanes at a run-time index, and the geometric operations (squared
// length, normalisation, cube-map coordinates, projective division). Lane indices and mask elements are i32.
#include "lir2llvm.h"

#include "frontend_ext/GpuIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Intrinsics.h"

#include "lir_const.h"

using namespace llvm;
namespace gi = fext::gpuintr;

namespace {

// The payload words are read as signed bytes, so a selector can be negative to mark a lane whose
// content does not matter.
const int8_t *payloadBytes(const lir_node *node) { return reinterpret_cast<const int8_t *>(node->payload); }

Value *undefLike(Value *v) { return UndefValue::get(v->getType()); }

// A shuffle of one vector with itself undefined.
Value *shuffleOne(lir2llvm_translator *t, Value *v, ArrayRef<int> mask) {
  return t->builder->CreateShuffleVector(v, undefLike(v), mask);
}

} // namespace

Value *lir2llvm_emit_swizzle(lir2llvm_translator *t, lir_node *node) {
  Value *v = lir2llvm_need_operand(t, node, 0);
  Type *result = lir2llvm_type(t, node->type);
  if (!v || !result)
    return nullptr;
  const int8_t *s = payloadBytes(node);
  uint32_t n = lir_type_count(node->type);
  unsigned lanes = lir2llvm_lane_count(v);
  // The loop stops at sixteen selectors even if the node has more lanes; such a node is refused
  // further down. Negative selectors pass this test.
  for (uint32_t j = 0; j < n && j < 16; ++j)
    if (s[j] >= static_cast<int>(lanes))
      return lir2llvm_fail(t, "a swizzle of a lane its operand does not have");
  IRBuilder<> &b = *t->builder;
  if (n <= 1) {
    // A scalar operand has just lane 0, so selector 0 or a negative one returns the operand
    // itself.
    if (!v->getType()->isVectorTy())
      return s[0] <= 0 ? v : lir2llvm_fail(t, "a swizzle of a lane its operand does not have");
    return b.CreateExtractElement(v, b.getInt32(static_cast<uint32_t>(s[0])));
  }
  if (n > 16)
    return lir2llvm_fail(t, "a swizzle of more than sixteen lanes");
  SmallVector<int, 16> mask;
  // Negative selectors become -1, the mask value for an undefined lane. The mask may be longer or
  // shorter than the operand: {2, 1, 0, -1} on three lanes gives four.
  for (uint32_t j = 0; j < n; ++j)
    mask.push_back(s[j] < 0 ? -1 : s[j]);
  // Wrapping a scalar as one lane lets the same shuffle broadcast it: mask {0, 0, 0} copies it
  // into three lanes.
  return shuffleOne(t, lir2llvm_as_vector(t, v, ""), mask);
}

Value *lir2llvm_emit_vector_combine(lir2llvm_translator *t, lir_node *node) {
  uint32_t k = lir_node_num_operands(node);
  Type *result = lir2llvm_type(t, node->type);
  Value *acc = result ? lir2llvm_need_operand(t, node, 0) : nullptr;
  if (!acc)
    return nullptr;
  // A single operand is returned before the selectors and its type are looked at.
  if (k < 2)
    return acc;
  uint32_t n = lir_type_count(node->type);
  if (acc->getType() != result || n > 16)
    return lir2llvm_fail(t, "a lane combination whose operands are not of its vector type");
  const int8_t *sel = payloadBytes(node);
  // Lane j of the result is lane j of operand sel[j], gathered one operand at a time. With n = 3
  // and sel = {0, 2, 1}, the first mask is {0, -1, 5} and the second {0, 4, 2}.
  for (uint32_t i = 1; i < k; ++i) {
    Value *next = lir2llvm_need_operand(t, node, i);
    if (!next)
      return nullptr;
    if (next->getType() != result)
      return lir2llvm_fail(t, "a lane combination whose operands are not of its vector type");
    SmallVector<int, 16> mask;
    for (uint32_t j = 0; j < n; ++j) {
      int from = sel[j];
      int ii = static_cast<int>(i);
      // A lane that belongs to a later operand stays undefined until that operand's turn. Lanes
      // already taken are kept from the accumulator, and n + j addresses lane j of the new
      // operand.
      mask.push_back(from < 0 || from > ii ? -1 : from < ii ? static_cast<int>(j) : static_cast<int>(n + j));
    }
    acc = t->builder->CreateShuffleVector(acc, next, mask);
  }
  return acc;
}

Value *lir2llvm_emit_dynamic_extract(lir2llvm_translator *t, lir_node *node) {
  Value *v = lir2llvm_need_operand(t, node, 0);
  if (!v)
    return nullptr;
  unsigned c = lir2llvm_lane_count(v);
  // With one lane the index cannot matter, so it is neither fetched nor checked.
  if (c == 1)
    return v;
  Value *x = lir2llvm_operand_value_at(t, node, 1);
  if (!x)
    return lir2llvm_fail(t, "an operand without a value");
  if (!x->getType()->isIntegerTy())
    return lir2llvm_fail(t, "a lane index that is not an integer");
  // Lane counts that are not powers of two are padded so that the masked index stays inside the vector.
  uint64_t m;
  // The mask m is the padded lane count minus one. With three lanes, index 3 reads the copy of
  // lane 0; with six, indices 6 and 7 read lanes 4 and 5; with twelve, 12 to 15 read lanes 0 to 3.
  switch (c) {
  case 3:
    v = shuffleOne(t, v, {0, 1, 2, 0});
    m = 3;
    break;
  case 6:
    v = shuffleOne(t, v, {0, 1, 2, 3, 4, 5, 4, 5});
    m = 7;
    break;
  case 12:
    v = shuffleOne(t, v, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3});
    m = 15;
    break;
  default:
    // A power of two shares no bits with the number below it: 8 & 7 is 0 and passes, 5 & 4 is 4
    // and fails.
    if (c & (c - 1))
      return lir2llvm_fail(t, "a lane index into a vector of a lane count the target does not have");
    m = c - 1;
  }
  IRBuilder<> &b = *t->builder;
  // The mask is built in the index's own type, so indices of other widths than i32 work too. A
  // negative index also lands inside: -1 & 3 is 3.
  Value *i = b.CreateAnd(x, ConstantInt::get(x->getType(), m));
  return b.CreateExtractElement(v, i);
}

Value *lir2llvm_emit_dot_self(lir2llvm_translator *t, lir_node *node) {
  Value *v = lir2llvm_need_operand(t, node, 0);
  if (!v)
    return nullptr;
  if (!v->getType()->isFPOrFPVectorTy())
    return lir2llvm_fail(t, "a squared length of a non-float value");
  IRBuilder<> &b = *t->builder;
  unsigned c = lir2llvm_lane_count(v);
  // A scalar counts as its own single lane, so the code below needs no separate case for it.
  auto lane = [&](unsigned i) -> Value * {
    return v->getType()->isVectorTy() ? b.CreateExtractElement(v, b.getInt32(i)) : v;
  };
  Value *first = lane(0);
  // The first square starts the sum, and each further lane is added by a fused multiply-add. For
  // (1, 2, 3) the sum runs 1, 5, 14.
  Value *acc = b.CreateFMul(first, first);
  // Every lane contributes, however wide the vector.
  for (unsigned i = 1; i < c && acc; ++i) {
    Value *x = lane(i);
    acc = lir2llvm_call(t, Intrinsic::fma, {x->getType()}, {x, x, acc});
  }
  return acc;
}

Value *lir2llvm_emit_normalize(lir2llvm_translator *t, lir_node *node) {
  Value *x = lir2llvm_need_operand(t, node, 0);
  if (!x)
    return nullptr;
  if (!x->getType()->isFPOrFPVectorTy())
    return lir2llvm_fail(t, "a normalisation of a non-float value");
  unsigned c = lir2llvm_lane_count(x);
  // Dividing a scalar by its own length leaves its sign, so the sign emitter handles the node.
  if (!x->getType()->isVectorTy())
    return lir2llvm_emit_sign(t, node);
  // Vectors of other element types than 32-bit float use one normalize intrinsic; the expansion
  // below is for 32-bit floats.
  if (!x->getType()->getScalarType()->isFloatTy())
    return lir2llvm_call(t, gi::normalize, {x->getType()}, {x});
  // The squared length is taken from the same node, which works because both functions read
  // operand 0. For (3, 4) it is 25, the reciprocal root is about 0.2 and the result about (0.6,
  // 0.8).
  Value *s = lir2llvm_emit_dot_self(t, node);
  Value *r = s ? lir2llvm_call(t, gi::rsqrt_fast, {s->getType()}, {s}) : nullptr;
  if (!r)
    return nullptr;
  // The multiply intrinsic is called with one vector type for both factors, so the scalar is
  // spread over all lanes.
  Value *p = t->builder->CreateVectorSplat(c, r);
  return lir2llvm_call(t, gi::fmul_n, {x->getType()}, {x, p});
}

Value *lir2llvm_emit_cubemap(lir2llvm_translator *t, lir_node *node) {
  Value *v = lir2llvm_need_operand(t, node, 0);
  if (!v)
    return nullptr;
  auto *vt = dyn_cast<FixedVectorType>(v->getType());
  if (!vt || vt->getNumElements() != 3 || !vt->getElementType()->isFloatingPointTy() ||
      vt->getElementType()->isDoubleTy())
    return lir2llvm_fail(t, "cube-map coordinates that are not three 16-bit or 32-bit floats");
  IRBuilder<> &b = *t->builder;
  // The intrinsic is called without overload types and receives 32-bit floats, so half coordinates
  // are widened first.
  if (vt->getElementType()->isHalfTy())
    v = b.CreateFPExt(v, FixedVectorType::get(t->float_ty, 3));
  Value *x = b.CreateExtractElement(v, b.getInt32(0));
  Value *y = b.CreateExtractElement(v, b.getInt32(1));
  Value *z = b.CreateExtractElement(v, b.getInt32(2));
  return lir2llvm_call(t, gi::cubemap, {}, {x, y, z});
}

Value *lir2llvm_emit_projective_divide(lir2llvm_translator *t, lir_node *node, uint32_t lane) {
  Value *v = lir2llvm_need_operand(t, node, 0);
  Type *result = lir2llvm_type(t, node->type);
  Type *scalar = result ? lir2llvm_type(t, lir_type_with_count(node->type, 1)) : nullptr;
  if (!v || !scalar)
    return nullptr;
  uint32_t c = lir_type_count(node->type);
  // The divisor's lane must exist in the node's type, and the operand must have exactly that type
  // because its lanes are written back by position.
  if (v->getType() != result || !result->isFPOrFPVectorTy() || c <= lane)
    return lir2llvm_fail(t, "a projective division without the lane it divides by");
  IRBuilder<> &b = *t->builder;
  Value *d = b.CreateExtractElement(v, b.getInt32(lane));
  // One reciprocal serves all lanes. With lane = 3, (2, 4, 6, 2) gives a reciprocal of about 0.5
  // and a result of about (1, 2, 3, 1).
  Value *r = lir2llvm_call(t, gi::recip_fast, {scalar}, {d});
  if (!r)
    return nullptr;
  Constant *one = ConstantFP::get(scalar, 1.0);
  if (scalar->isFloatTy()) {
    Value *acc = UndefValue::get(result);
    for (uint32_t i = 0; i < c; ++i) {
      // The divisor's lane is set to exactly one, since multiplying it by a fast reciprocal could
      // miss one slightly.
      Value *x = i == lane ? static_cast<Value *>(one) : b.CreateFMul(b.CreateExtractElement(v, b.getInt32(i)), r);
      acc = b.CreateInsertElement(acc, x, b.getInt32(i));
    }
    return acc;
  }
  // Other element types multiply the whole vector at once, and the divisor's lane is then
  // overwritten with one.
  Value *m = b.CreateFMul(v, b.CreateVectorSplat(c, r));
  return b.CreateInsertElement(m, one, b.getInt32(lane));
}

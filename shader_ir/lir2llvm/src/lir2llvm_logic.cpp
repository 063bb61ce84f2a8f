// Integer add (with addresses as real pointers where the back end needs them), float comparison, the boolean
// conversions and reductions, the sign function, and/or and the three shifts.
#include "lir2llvm.h"

#include "frontend_ext/GpuIntrinsics.h"
#include "llvm/IR/Constants.h"

using namespace llvm;
namespace gi = fext::gpuintr;

// Turns LIR arithmetic, comparison, boolean and shift nodes into LLVM instructions at the
// builder's current insertion point. Each emitter first fetches its operands' LLVM values, so
// those nodes must already be translated. A missing or ill-typed operand records a failure in the
// translator and yields null, which callers pass on. The address space table serves the
// pointer-typed add here and the memory accesses; a space of 9 or more maps to 100 instead of
// reading past the table.
uint32_t lir2llvm_address_space(uint32_t lir_space) {
  static const uint8_t kSpaces[9] = {104, 105, 0, 106, 107, 103, 3, 1, 2};
  return lir_space < 9 ? kSpaces[lir_space] : 100;
}

namespace {

// Passed as the type test of the operand helpers. It accepts integer vectors and i1 too, so the
// and/or emitters also serve booleans.
constexpr bool (Type::*kInt)() const = &Type::isIntOrIntVectorTy;

} // namespace

Value *lir2llvm_emit_int_add(lir2llvm_translator *t, lir_node *node) {
  IRBuilder<> &ir = *t->builder;
  // The node's own result type picks the form, not the operand types: an address add may mix a
  // pointer with an integer offset of another width, which the pair helper would reject.
  if (lir_type_get_kind(node->type) != lir_kind_ptr) {
    Value *a, *b;
    if (!lir2llvm_operand_pair(t, node, a, b, kInt, "an integer add of non-integers"))
      return nullptr;
    return ir.CreateAdd(a, b);
  }
  Value *a = lir2llvm_need_operand(t, node, 0);
  Value *b = a ? lir2llvm_need_operand(t, node, 1) : nullptr;
  if (!b)
    return nullptr;
  if (!b->getType()->isIntegerTy())
    return lir2llvm_fail(t, "an address offset that is not a scalar integer");
  uint32_t space = lir_type_address_space(node->type);
  bool integerAddress = space == 0 || space == 1 || space == 3 || space == 4 || space == 7 || space == 9;
  if (integerAddress) {
    // Carried as an integer of the pointer's width, as the type cache carries pointers.
    Type *width = lir2llvm_type(t, node->type);
    if (!width)
      return nullptr;
    Value *base = lir2llvm_cast_address(t, a, width);
    // The offset is sign-extended while the base is zero-extended. An i32 offset of -16 must stay
    // -16 on 64 bits; zero-extended it would add 4294967280.
    Value *offset = base ? lir2llvm_cast_address(t, b, width, true) : nullptr;
    return offset ? ir.CreateAdd(base, offset) : nullptr;
  }
  // A real pointer to i8 in the space's LLVM address space: the sum is formed on 64 bits.
  Value *base = lir2llvm_cast_address(t, a, t->i64);
  Value *offset = base ? lir2llvm_cast_address(t, b, t->i64, true) : nullptr;
  if (!offset)
    return nullptr;
  return ir.CreateIntToPtr(ir.CreateAdd(base, offset), PointerType::get(t->i8, lir2llvm_address_space(space)));
}

Value *lir2llvm_emit_bool_reduce(lir2llvm_translator *t, lir_node *node, int any) {
  Value *v = lir2llvm_need_operand(t, node, 0);
  if (!v)
    return nullptr;
  if (!v->getType()->isIntOrIntVectorTy(1))
    return lir2llvm_fail(t, "a lane reduction of a non-boolean");
  auto *vt = dyn_cast<FixedVectorType>(v->getType());
  // A scalar is its own reduction. A one-lane vector is unpacked, so the result is a plain i1 in
  // every case.
  if (!vt || vt->getNumElements() == 1) {
    if (vt)
      return t->builder->CreateExtractElement(v, t->builder->getInt32(0));
    return v;
  }
  IRBuilder<> &b = *t->builder;
  Value *r = b.CreateExtractElement(v, b.getInt32(0));
  // Folds from lane 0 upwards: four lanes give ((l0 op l1) op l2) op l3, with or for a nonzero any
  // and with and for zero.
  for (uint32_t i = 1; i < vt->getNumElements(); ++i) {
    Value *lane = b.CreateExtractElement(v, b.getInt32(i));
    r = any ? b.CreateOr(r, lane) : b.CreateAnd(r, lane);
  }
  return r;
}

Value *lir2llvm_emit_fcmp(lir2llvm_translator *t, lir_node *node) {
  // Indexed by code - 10. UNE is the one unordered predicate: a NaN operand makes "not equal" true
  // and every other comparison false.
  static const CmpInst::Predicate kPredicates[] = {CmpInst::FCMP_OEQ, CmpInst::FCMP_UNE, CmpInst::FCMP_OGE,
                                                   CmpInst::FCMP_OGT, CmpInst::FCMP_OLE};
  Value *a, *b;
  if (!lir2llvm_operand_pair(t, node, a, b, &Type::isFPOrFPVectorTy, "a float comparison of non-floats"))
    return nullptr;
  uint32_t code = node->payload[0];
  // Code 12 reads entry 2, OGE. A code outside 10 to 14 falls to OLT, and the range test also
  // keeps the index inside the table.
  return t->builder->CreateFCmp(code >= 10 && code <= 14 ? kPredicates[code - 10] : CmpInst::FCMP_OLT, a, b);
}

Value *lir2llvm_emit_float_to_bool(lir2llvm_translator *t, lir_node *node) {
  Value *x = lir2llvm_operand_of_kind(t, node, &Type::isFPOrFPVectorTy, "a float-to-bool test of a non-float");
  if (!x)
    return nullptr;
  // The unordered test makes NaN true, while -0.0 compares equal to zero and gives false.
  return t->builder->CreateFCmpUNE(x, ConstantFP::get(x->getType(), 0.0));
}

Value *lir2llvm_emit_and(lir2llvm_translator *t, lir_node *node) {
  Value *a, *b;
  return lir2llvm_operand_pair(t, node, a, b, kInt, "an and of non-integers") ? t->builder->CreateAnd(a, b) : nullptr;
}

Value *lir2llvm_emit_or(lir2llvm_translator *t, lir_node *node) {
  Value *a, *b;
  return lir2llvm_operand_pair(t, node, a, b, kInt, "an or of non-integers") ? t->builder->CreateOr(a, b) : nullptr;
}

Value *lir2llvm_emit_shift(lir2llvm_translator *t, lir_node *node, Instruction::BinaryOps op) {
  Value *a, *b;
  if (!lir2llvm_operand_pair(t, node, a, b, kInt, "a shift of non-integers"))
    return nullptr;
  uint32_t width = 8 * lir_width_class_bytes(lir_type_width_class(node->type));
  // The mask below comes from the node's width, so it is right only if the operands have that same
  // width.
  if (width != a->getType()->getScalarSizeInBits())
    return lir2llvm_fail(t, "a shift whose type differs from its operands' width");
  // LLVM gives poison for a shift by the width or more, so the amount is taken modulo the width:
  // on 32 bits, 33 & 31 shifts by 1.
  Value *amount = t->builder->CreateAnd(b, ConstantInt::get(b->getType(), width - 1));
  return t->builder->CreateBinOp(op, a, amount);
}

Value *lir2llvm_emit_sign(lir2llvm_translator *t, lir_node *node) {
  Value *x = lir2llvm_need_operand(t, node, 0);
  if (!x)
    return nullptr;
  Type *type = x->getType();
  // For integers, sign is a clamp to the range -1 to 1: -7 gives -1, 0 stays 0 and 5 gives 1.
  if (type->isIntOrIntVectorTy())
    return lir2llvm_call(t, gi::clamps, {type, type, type},
                         {x, Constant::getAllOnesValue(type), ConstantInt::get(type, 1)});
  if (!type->isFPOrFPVectorTy())
    return lir2llvm_fail(t, "a sign of a value that is neither integer nor float");
  IRBuilder<> &b = *t->builder;
  Constant *zero = ConstantFP::get(type, 0.0);
  Constant *one = ConstantFP::get(type, 1.0);
  Constant *minus = ConstantFP::get(type, -1.0);
  // Both comparisons are ordered and so false for NaN, which ends as 0.0, as does -0.0.
  Value *s1 = b.CreateSelect(b.CreateFCmpOGT(x, zero), one, zero);
  return b.CreateSelect(b.CreateFCmpOGT(zero, x), minus, s1);
}

// Phis (filled after every block exists), returns of one value or a structure, and the call through a descriptor
// the attribute unit delivers.
#include "lir2llvm.h"

#include "frontend_ext/GpuIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
namespace gi = fext::gpuintr;

// Creates the phi without incoming edges. In a loop an incoming value may come from a block
// translated later, so the node is queued in pending_phis and its edges are added afterwards.
Value *lir2llvm_emit_phi(lir2llvm_translator *t, lir_node *node) {
  Type *type = lir2llvm_type(t, node->type);
  if (!type)
    return nullptr;
  if (type->isVoidTy())
    return lir2llvm_fail(t, "a phi without a value type");
  BasicBlock *bb = t->builder->GetInsertBlock();
  PHINode *phi = PHINode::Create(type, 0);
  // Phis lead their block: the LIR puts them first, and nothing the translation adds may come before them.
  if (Instruction *firstNonPhi = bb->getFirstNonPHI())
    phi->insertBefore(firstNonPhi);
  else
    bb->getInstList().push_back(phi);
  t->pending_phis.push_back(node);
  return phi;
}

Value *lir2llvm_emit_return(lir2llvm_translator *t, lir_node *node) {
  IRBuilder<> &b = *t->builder;
  Type *expected = t->function->getReturnType();
  uint32_t n = lir_node_num_operands(node);
  // Fetches one returned value and brings booleans to the type the LIR type maps to, since a
  // boolean may be held in a wider integer at this point. Truncation keeps the low bits of such a
  // value.
  auto operand = [&](uint32_t i) -> Value * {
    Value *v = lir2llvm_need_operand(t, node, i);
    if (!v)
      return nullptr;
    lir_node *source = lir_node_get_operand(node, i);
    if (lir_type_get_kind(source->type) == lir_kind_bool) {
      Type *boolType = lir2llvm_type(t, source->type);
      if (!boolType)
        return nullptr;
      if (v->getType() != boolType) {
        if (!v->getType()->isIntOrIntVectorTy())
          return lir2llvm_fail(t, "a boolean result that is not an integer");
        v = b.CreateTrunc(v, boolType);
      }
    }
    return v;
  };
  if (n == 0) {
    if (!expected->isVoidTy())
      return lir2llvm_fail(t, "a return without values from a function with results");
    return b.CreateRetVoid();
  }
  // A single value is returned bare, not wrapped in a structure of one member, and its type must
  // be exactly the function's result type.
  if (n == 1) {
    Value *v = operand(0);
    if (!v)
      return nullptr;
    if (v->getType() != expected)
      return lir2llvm_fail(t, "a returned value of another type than the function's result");
    return b.CreateRet(v);
  }
  std::vector<Value *> values;
  std::vector<Type *> members;
  for (uint32_t i = 0; i < n; ++i) {
    Value *v = operand(i);
    if (!v)
      return nullptr;
    values.push_back(v);
    members.push_back(v->getType());
  }
  auto *type = StructType::get(*t->context, members);
  // Literal structure types are uniqued by their members within a context, so comparing pointers
  // is enough to compare the member types in order.
  if (type != expected)
    return lir2llvm_fail(t, "returned values of other types than the function's results");
  Value *agg = UndefValue::get(type);
  for (uint32_t i = 0; i < n; ++i)
    agg = b.CreateInsertValue(agg, values[i], {i});
  return b.CreateRet(agg);
}

// Loads three 32-bit words through the attribute intrinsic at the given address and index, then
// calls the function they describe.
Value *lir2llvm_emit_indirect_call(lir2llvm_translator *t, lir_node *node) {
  IRBuilder<> &b = *t->builder;
  Value *address = lir2llvm_need_operand(t, node, 0);
  Value *index = address ? lir2llvm_need_operand(t, node, 1) : nullptr;
  if (!index)
    return nullptr;
  Value *a = lir2llvm_cast_address(t, address, t->i32);
  if (!a)
    return nullptr;
  Type *words = FixedVectorType::get(t->i32, 3);
  Value *d = lir2llvm_call(t, gi::ld_uattr, {words}, {a, index, b.getInt32(0)});
  if (!d)
    return nullptr;
  Value *pair = UndefValue::get(FixedVectorType::get(t->i32, 2));
  // Words 0 and 1 become the single 64-bit argument. On a little-endian target words 0x11111111
  // and 0x22222222 give 0x2222222211111111.
  pair = b.CreateInsertElement(pair, b.CreateExtractElement(d, b.getInt32(0)), b.getInt32(0));
  pair = b.CreateInsertElement(pair, b.CreateExtractElement(d, b.getInt32(1)), b.getInt32(1));
  Value *argument = b.CreateBitCast(pair, t->i64);
  auto *calleeType = FunctionType::get(t->void_ty, {t->i64}, false);
  // Word 2 is the callee's address, turned into a function pointer in address space 1.
  Value *callee = b.CreateIntToPtr(b.CreateExtractElement(d, b.getInt32(2)), PointerType::get(calleeType, 1));
  CallInst *call = b.CreateCall(calleeType, callee, {argument});
  // Tells LLVM that control does not come back, so code after the call counts as unreachable.
  call->addFnAttr(Attribute::NoReturn);
  return call;
}

// Memory accesses: loads, stores, memory copies, compare-and-swap and the read-modify-write atomics, each through
// an LLVM pointer made from the address operand. Loads from the default uniform block are uniform loads.
#include "lir2llvm.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Support/MathExtras.h"

#include "lir_const.h"

using namespace llvm;

namespace {

// The LLVM pointer of element type E for the address value a of the LIR address space s. Addresses come as LLVM
// pointers or as integers of any width (the type cache holds addresses as integers).
Value *pointerTo(lir2llvm_translator *t, Value *a, uint32_t space, Type *element) {
  // The element type has to match what the caller loads or stores, and the LIR space is translated
  // to the target's numbering.
  PointerType *p = PointerType::get(element, lir2llvm_address_space(space));
  // An address that is already a pointer may still have another element type or address space; the
  // builder call picks the cast that fits.
  if (a->getType()->isPointerTy())
    return t->builder->CreatePointerBitCastOrAddrSpaceCast(a, p);
  if (!a->getType()->isIntegerTy())
    return lir2llvm_fail(t, "an address of neither pointer nor integer type");
  // Integers narrower than 64 bits are zero-extended first, so the 32-bit address 0x80000000 does
  // not turn into a high 64-bit one.
  return lir2llvm_cast_address(t, a, p);
}

// The space is read from the LIR type because an address held as an integer has no space in its
// LLVM type. The operand is dereferenced unchecked, so callers first make sure that it has a
// value.
uint32_t addressSpaceOf(const lir_node *node, uint32_t slot) {
  return lir_type_address_space(lir_node_get_operand(node, slot)->type);
}

// The integer type of a LIR type's shape (booleans and addresses are loaded and stored as integers).
Type *integerShape(lir2llvm_translator *t, lir_type type) {
  // An address becomes one integer of its width class. Other types keep width and lane count and
  // change only their kind, so four 32-bit booleans become <4 x i32>.
  if (lir_type_get_kind(type) == lir_kind_ptr)
    return lir2llvm_type(t, lir_type_make(lir_kind_int, lir_type_width_class(type), 1));
  return lir2llvm_type(t, lir_type_with_kind(type, lir_kind_int));
}

// Component 0 of a constant operand.
bool constantOperand(lir2llvm_translator *t, const lir_node *node, uint32_t slot, uint64_t &value) {
  const lir_node *c = lir_node_get_operand(node, slot);
  // The flags are needed while translating, so a computed value cannot serve. The failure helper
  // returns null, hence the comma that turns it into false.
  if (!c || c->opcode != LIR_OP_CONSTANT || !c->payload_ptr)
    return lir2llvm_fail(t, "a memory copy whose volatility is not a constant"), false;
  value = lir_const_get_u64(c, 0);
  return true;
}

} // namespace

Value *lir2llvm_address_to_pointer(lir2llvm_translator *t, lir_node *node, Type *element) {
  Value *a = lir2llvm_need_operand(t, node, 0);
  return a ? pointerTo(t, a, addressSpaceOf(node, 0), element) : nullptr;
}

Value *lir2llvm_emit_load(lir2llvm_translator *t, lir_node *node) {
  // Must come before the address space is read, which dereferences the operand.
  if (!lir2llvm_need_operand(t, node, 0))
    return nullptr;
  // These loads leave before any pointer is formed.
  if (addressSpaceOf(node, 0) == 9)
    return lir2llvm_emit_default_uniform_load(t, node);
  lir_type D = node->type;
  uint32_t kind = lir_type_get_kind(D);
  // R is the type of the node's value and E the type in memory. They differ only for booleans: a
  // 32-bit boolean is loaded as i32 and handed on as i1.
  Type *R = kind == lir_kind_ptr ? integerShape(t, D) : lir2llvm_type(t, D);
  Type *E = kind == lir_kind_bool ? integerShape(t, D) : R;
  if (!R || !E)
    return nullptr;
  if (R->isVoidTy())
    return lir2llvm_fail(t, "a load without a value type");
  Value *p = lir2llvm_address_to_pointer(t, node, E);
  if (!p)
    return nullptr;
  Value *l = t->builder->CreateLoad(E, p, node->opcode == LIR_OP_LOAD_VOLATILE);
  // Truncation keeps only the lowest bit: 1 reads as true but 2 would read as false. The store
  // below fits this by writing 0 or 1.
  return E == R ? l : t->builder->CreateTrunc(l, R);
}

Value *lir2llvm_emit_store(lir2llvm_translator *t, lir_node *node) {
  Value *v = lir2llvm_need_operand(t, node, 1);
  if (!v)
    return nullptr;
  // The LIR type is asked because the i1 value no longer tells how wide the boolean is in memory.
  lir_type stored = lir_node_get_operand(node, 1)->type;
  if (lir_type_get_kind(stored) == lir_kind_bool) {
    Type *ints = integerShape(t, stored);
    if (!ints)
      return nullptr;
    if (v->getType() != ints) {
      // Asked beforehand because building an invalid cast would break LLVM's rules; a float or a
      // different lane count ends here as a recorded failure.
      if (!CastInst::castIsValid(Instruction::ZExt, v, ints))
        return lir2llvm_fail(t, "a boolean store of a value that is not boolean");
      // Zero extension stores true as 1, not as all ones.
      v = t->builder->CreateZExt(v, ints);
    }
  }
  if (v->getType()->isVoidTy())
    return lir2llvm_fail(t, "a store of a node without a value");
  // The pointer is made after the widening, since its element type must be that of the value
  // finally stored.
  Value *p = lir2llvm_address_to_pointer(t, node, v->getType());
  return p ? t->builder->CreateStore(v, p, node->opcode == LIR_OP_STORE_VOLATILE) : nullptr;
}

Value *lir2llvm_emit_memcpy(lir2llvm_translator *t, lir_node *node) {
  Value *dst = lir2llvm_need_operand(t, node, 0);
  Value *src = dst ? lir2llvm_need_operand(t, node, 1) : nullptr;
  Value *n = src ? lir2llvm_need_operand(t, node, 2) : nullptr;
  uint64_t dstVolatile = 0, srcVolatile = 0;
  // Operands 3 and 4 are the volatility flags of destination and source. LLVM's memcpy takes
  // volatility as an immediate, so both must be known here.
  if (!n || !constantOperand(t, node, 3, dstVolatile) || !constantOperand(t, node, 4, srcVolatile))
    return nullptr;
  if (!n->getType()->isIntegerTy())
    return lir2llvm_fail(t, "a memory copy whose length is not an integer");
  uint32_t alignment = node->payload[0];
  // Zero means that no alignment is claimed. It is let through explicitly because the power-of-two
  // test is false for it.
  if (alignment && !isPowerOf2_32(alignment))
    return lir2llvm_fail(t, "a memory copy alignment that is not a power of two");
  // Zero-extended, so a length of 0xFFFF stays 65535 bytes.
  if (n->getType() == t->i16)
    n = t->builder->CreateZExt(n, t->i32);
  // Both sides become i8 pointers in their own address spaces.
  Value *d = pointerTo(t, dst, addressSpaceOf(node, 0), t->i8);
  Value *r = d ? pointerTo(t, src, addressSpaceOf(node, 1), t->i8) : nullptr;
  if (!r)
    return nullptr;
  MaybeAlign align = alignment ? MaybeAlign(alignment) : MaybeAlign();
  // One alignment covers both sides, and one volatile side makes the whole copy volatile.
  return t->builder->CreateMemCpy(d, align, r, align, n, dstVolatile != 0 || srcVolatile != 0);
}

Value *lir2llvm_emit_cmpxchg(lir2llvm_translator *t, lir_node *node) {
  Type *E = lir2llvm_type(t, node->type);
  Value *expected = E ? lir2llvm_need_operand(t, node, 1) : nullptr;
  Value *desired = expected ? lir2llvm_need_operand(t, node, 2) : nullptr;
  if (!desired)
    return nullptr;
  // A type that is not a scalar integer counts as 0 bits, so floats and vectors fail the same test
  // as i1. An i32 gives 32 and passes.
  unsigned bits = E->isIntegerTy() ? E->getIntegerBitWidth() : 0;
  if (bits < 8 || !isPowerOf2_32(bits) || expected->getType() != E || desired->getType() != E)
    return lir2llvm_fail(t, "a compare-and-swap of a type it does not take");
  Value *p = lir2llvm_address_to_pointer(t, node, E);
  if (!p)
    return nullptr;
  IRBuilder<> &b = *t->builder;
  Value *x = b.CreateAtomicCmpXchg(p, expected, desired, MaybeAlign(), AtomicOrdering::SequentiallyConsistent,
                                   AtomicOrdering::SequentiallyConsistent, SyncScope::System);
  // LLVM returns the old value together with a success bit. Only the old value is passed on; it
  // equals the expected one when the swap took place.
  return b.CreateExtractValue(x, 0);
}

// Takes the operand value from the caller, so it need not be operand 1 of the node. The result is
// the word memory held before the operation. As the word is always i32, op must be an exchange or
// an integer operation.
Value *lir2llvm_emit_atomic_rmw(lir2llvm_translator *t, AtomicRMWInst::BinOp op, lir_node *node, Value *value) {
  Type *result = lir2llvm_type(t, node->type);
  if (!result)
    return nullptr;
  // Every atomic works on 32-bit words.
  if (!CastInst::castIsValid(Instruction::BitCast, value, t->i32) ||
      !CastInst::castIsValid(Instruction::BitCast, t->i32, result))
    return lir2llvm_fail(t, "an atomic operation on other than a 32-bit word");
  IRBuilder<> &b = *t->builder;
  // Moves bits without converting: the float 1.0 travels as 0x3F800000, and the old word returns
  // to the node's type the same way.
  Value *w = b.CreateBitCast(value, t->i32);
  Value *p = lir2llvm_address_to_pointer(t, node, t->i32);
  if (!p)
    return nullptr;
  Value *x = b.CreateAtomicRMW(op, p, w, MaybeAlign(), AtomicOrdering::SequentiallyConsistent, SyncScope::System);
  return b.CreateBitCast(x, result);
}

// For atomics whose value is operand 1 of the node; operand 0 is the address.
Value *lir2llvm_emit_atomic_rmw_operand(lir2llvm_translator *t, AtomicRMWInst::BinOp op, lir_node *node) {
  Value *value = lir2llvm_need_operand(t, node, 1);
  return value ? lir2llvm_emit_atomic_rmw(t, op, node, value) : nullptr;
}

// Translator state: the type cache, the value map, operand values, the srt_index of a resource and the one door
// through which every intrinsic call is made.
#include "lir2llvm.h"

#include "frontend_ext/GpuIntrinsics.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"

#include "lir_metadata.h"

#include <algorithm>

using namespace llvm;

namespace {

// Count code of a component count: the eight vector sizes the target knows, every other count shares code 0.
uint32_t countCode(uint32_t count) {
  switch (count) {
  case 2: return 1;
  case 3: return 2;
  case 4: return 3;
  case 6: return 4;
  case 8: return 5;
  case 12: return 6;
  case 16: return 7;
  default: return 0;
  }
}

// The element types and counts the legalised LIR holds; every other slot stays empty.
struct CacheRow {
  uint32_t kind;
  // Also the index into the scalar tables of lir2llvm_init_type_cache, so the width classes must
  // run from 0 for 8 bits to 3 for 64 bits.
  uint32_t width;
  uint8_t counts[8]; // 0 ends the list
};
// Boolean rows exist per width although their elements are all i1, because the width class is part
// of the slot number.
constexpr CacheRow kCacheRows[] = {
    {lir_kind_int, lir_width_8, {1, 2, 3, 4, 6, 8, 12, 16}},
    {lir_kind_int, lir_width_16, {1, 2, 3, 4, 6, 8, 16}},
    {lir_kind_int, lir_width_32, {1, 2, 3, 4}},
    {lir_kind_int, lir_width_64, {1, 2, 3, 4}},
    {lir_kind_float, lir_width_16, {1, 2, 3, 4, 6, 8, 16}},
    {lir_kind_float, lir_width_32, {1, 2, 3, 4, 8}},
    {lir_kind_float, lir_width_64, {1, 2, 3, 4}},
    {lir_kind_bool, lir_width_8, {1, 2, 3, 4, 6, 8, 12, 16}},
    {lir_kind_bool, lir_width_16, {1, 2, 3, 4, 6, 8}},
    {lir_kind_bool, lir_width_32, {1, 2, 3, 4}},
    {lir_kind_bool, lir_width_64, {1, 2, 3, 4}},
};

} // namespace

uint32_t lir2llvm_type_slot(lir_type type) {
  uint32_t kind = lir_type_get_kind(type);
  if (kind == lir_kind_none)
    return LIR2LLVM_VOID_SLOT;
  // Addresses share the integer group, which is why a pointer type comes back as an integer of its
  // width. The comparison relies on the order of the kind enumerators.
  uint32_t group = kind == lir_kind_bool ? 0 : kind <= lir_kind_ptr ? 1 : 2;
  // Each group has 32 slots, eight count codes of four widths. Four 32-bit integers give 32 * 1 +
  // 4 * 3 + 2 = 46; the highest slot is 64 + 28 + 3 = 95.
  return 32 * group + 4 * countCode(lir_type_count(type)) + (lir_type_width_class(type) & 3u);
}

// Needs t->context set and must run before the first type lookup, because lookups never fill a
// slot themselves.
void lir2llvm_init_type_cache(lir2llvm_translator *t) {
  LLVMContext &c = *t->context;
  t->void_ty = Type::getVoidTy(c);
  t->i1 = Type::getInt1Ty(c);
  t->i8 = Type::getInt8Ty(c);
  t->i16 = Type::getInt16Ty(c);
  t->i32 = Type::getInt32Ty(c);
  t->i64 = Type::getInt64Ty(c);
  t->half_ty = Type::getHalfTy(c);
  t->float_ty = Type::getFloatTy(c);
  t->double_ty = Type::getDoubleTy(c);
  // A slot left null is how lir2llvm_type recognises a combination that the rows do not list.
  for (Type *&slot : t->slots)
    slot = nullptr;
  t->slots[LIR2LLVM_VOID_SLOT] = t->void_ty;
  Type *ints[4] = {t->i8, t->i16, t->i32, t->i64};
  // There is no 8-bit float, and no row asks for one.
  Type *floats[4] = {nullptr, t->half_ty, t->float_ty, t->double_ty};
  for (const CacheRow &row : kCacheRows) {
    Type *scalar = row.kind == lir_kind_bool ? t->i1 : row.kind == lir_kind_int ? ints[row.width] : floats[row.width];
    for (uint8_t count : row.counts) {
      if (!count)
        break;
      // One component is the bare scalar, not a one-lane vector, so scalar emitters get i32 rather
      // than <1 x i32>.
      Type *type = count == 1 ? scalar : static_cast<Type *>(FixedVectorType::get(scalar, count));
      t->slots[lir2llvm_type_slot(lir_type_make(row.kind, row.width, count))] = type;
    }
  }
}

// Keeps the first reason, since later failures usually follow from it. Only the pointer is stored,
// and lir2llvm_run hands it on to the context, so reason must outlive the translator, as a string
// literal does. The null result lets callers record and return in one statement.
std::nullptr_t lir2llvm_fail(lir2llvm_translator *t, const char *reason) {
  if (!t->failure)
    t->failure = reason;
  return nullptr;
}

// A type of no kind yields void, not a failure, so callers that need a value test for void
// themselves.
Type *lir2llvm_type(lir2llvm_translator *t, lir_type type) {
  Type *result = t->slots[lir2llvm_type_slot(type)];
  if (!result)
    return lir2llvm_fail(t, "a value type without an LLVM type");
  return result;
}

Value *lir2llvm_node_value(const lir2llvm_translator *t, const lir_node *node) {
  // node->value counts only while the node bears the current function's mark; without this test a
  // pointer left by an earlier translation could be taken for a value.
  if (!node || t->node_mark == LIR_MARK_NONE || !lir_graph_node_is_marked(&node->graph, t->node_mark))
    return nullptr;
  return static_cast<Value *>(node->value);
}

// Also called with null for nodes that produce no value. Such a node is marked, yet reads back as
// null, just like one not translated.
void lir2llvm_set_node_value(lir2llvm_translator *t, lir_node *node, Value *value) {
  node->value = value;
  lir_graph_node_set_mark(&node->graph, t->node_mark);
}

// Records no failure when the value is missing, so it suits optional operands;
// lir2llvm_need_operand is the strict form.
Value *lir2llvm_operand_value_at(const lir2llvm_translator *t, const lir_node *node, uint32_t slot) {
  return lir2llvm_node_value(t, lir_node_get_operand(node, slot));
}
Value *lir2llvm_operand_value(const lir2llvm_translator *t, const lir_node *node) {
  return lir2llvm_operand_value_at(t, node, 0);
}
Value *lir2llvm_operand1_value(const lir2llvm_translator *t, const lir_node *node) {
  return lir2llvm_operand_value_at(t, node, 1);
}

Value *lir2llvm_need_operand(lir2llvm_translator *t, const lir_node *node, uint32_t slot) {
  Value *value = lir2llvm_operand_value_at(t, node, slot);
  if (!value)
    return lir2llvm_fail(t, "an operand without a value");
  return value;
}

// Tests operand 0 only. A missing operand returns null with its own reason already recorded.
Value *lir2llvm_operand_of_kind(lir2llvm_translator *t, const lir_node *node, bool (Type::*test)() const,
                                const char *reason) {
  Value *x = lir2llvm_need_operand(t, node, 0);
  if (x && !(x->getType()->*test)())
    return lir2llvm_fail(t, reason);
  return x;
}

bool lir2llvm_operand_pair(lir2llvm_translator *t, const lir_node *node, Value *&a, Value *&b,
                           bool (Type::*test)() const, const char *reason) {
  // a and b are usable only when the result is true; after a failure either may be null.
  a = lir2llvm_need_operand(t, node, 0);
  b = a ? lir2llvm_need_operand(t, node, 1) : nullptr;
  if (!b)
    return false;
  // LLVM's two-operand instructions want equal types, and with equality settled the kind test need
  // look only at a.
  if (a->getType() != b->getType())
    return lir2llvm_fail(t, "a two-operand node whose operands differ in type"), false;
  // A null test accepts operands of any kind as long as their types agree.
  if (test && !(a->getType()->*test)())
    return lir2llvm_fail(t, reason), false;
  return true;
}

int lir2llvm_uses_resource_tables(const lir2llvm_translator *t) {
  return lir_gpu_has_feature(t->options->gpu_id, LIR_GPU_FEATURE_SHADER_RESOURCE_TABLES) ? 1 : 0;
}

lir_symbol *lir2llvm_walk_to_symbol(const lir_node *node) {
  // Bounded by the graph: a well-formed operand chain is acyclic, but a hand-built cycle must not hang us.
  for (uint32_t steps = 0; node && steps < 1u << 20; ++steps) {
    // Follows operand 0 from node to node until one names a symbol in its payload. A chain that
    // ends without one, or exceeds 1048576 steps, gives null.
    if (node->opcode == LIR_OP_SYMBOL_ADDRESS || node->opcode == LIR_OP_BUFFER_REF)
      return static_cast<lir_symbol *>(node->payload_ptr);
    node = lir_node_get_operand(node, 0);
  }
  return nullptr;
}

int64_t lir2llvm_resource_srt_index(const lir2llvm_translator *t, const lir_node *node) {
  // -1 stands for "no index" throughout. The two opcodes below have fixed indices and are answered
  // before the walk, as they need no symbol.
  if (!lir2llvm_uses_resource_tables(t))
    return -1;
  if (node->opcode == LIR_OP_RESERVED_324)
    return 62;
  if (node->opcode == LIR_OP_CONSTANT)
    return 4;
  const lir_symbol *symbol = lir2llvm_walk_to_symbol(node);
  if (!symbol || !symbol->metadata)
    return -1;
  uint64_t value = lir_metadata_get_int(symbol->metadata, "srt_index");
  // All ones is taken as a missing entry.
  if (value == ~0ull)
    return -1;
  // Only the low 32 bits count, read as signed: 5 stays 5, and 0xFFFFFFFE becomes -2.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

CallInst *lir2llvm_call(lir2llvm_translator *t, unsigned id, ArrayRef<Type *> overloads, ArrayRef<Value *> args,
                        const Twine &name) {
  Function *callee = nullptr;
  // Lets callers pass the results of type lookups unchecked; a null one must not reach the
  // declaration code.
  bool known = std::all_of(overloads.begin(), overloads.end(), [](Type *type) { return type != nullptr; });
  if (!known) {
    // An overload type the cache does not have: the failure is already recorded.
  } else if (fext::gpuintr::isGpuIntrinsic(id)) {
    callee = fext::gpuintr::getDeclaration(*t->module, static_cast<fext::gpuintr::ID>(id), overloads);
  } else if (id > Intrinsic::not_intrinsic && id < Intrinsic::num_intrinsics) {
    auto iid = static_cast<Intrinsic::ID>(id);
    // LLVM's own declaration does not check the overload types: count them against the signature table first,
    // then match the declared type against it.
    SmallVector<Intrinsic::IITDescriptor, 8> table;
    Intrinsic::getIntrinsicInfoTableEntries(iid, table);
    // The number of overload types is the highest argument number in the table plus one: a table
    // that names only argument 0 needs one type.
    size_t needed = 0;
    for (const Intrinsic::IITDescriptor &d : table)
      if (d.Kind == Intrinsic::IITDescriptor::Argument)
        needed = std::max<size_t>(needed, d.getArgumentNumber() + 1);
    if (needed == overloads.size()) {
      callee = Intrinsic::getDeclaration(t->module, iid, overloads);
      // The signature match consumes entries from rest, and the variadic check then looks at what
      // remains, so their order matters. The second call returns true on a mismatch.
      ArrayRef<Intrinsic::IITDescriptor> rest = table;
      SmallVector<Type *, 4> collected;
      if (Intrinsic::matchIntrinsicSignature(callee->getFunctionType(), rest, collected) !=
              Intrinsic::MatchIntrinsicTypes_Match ||
          Intrinsic::matchIntrinsicVarArg(callee->isVarArg(), rest))
        callee = nullptr;
    }
  }
  // Also reached for an id that belongs to neither family. After a null overload type, the reason
  // recorded earlier is kept.
  if (!callee)
    return lir2llvm_fail(t, "an intrinsic whose overload types do not fit");
  FunctionType *type = callee->getFunctionType();
  if (type->getNumParams() != args.size())
    return lir2llvm_fail(t, "an intrinsic call with the wrong number of arguments");
  // Null arguments are caught here, so callers may pass operand values without testing them. Types
  // must match exactly; nothing is converted.
  for (size_t i = 0; i < args.size(); ++i)
    if (!args[i] || args[i]->getType() != type->getParamType(static_cast<unsigned>(i)))
      return lir2llvm_fail(t, "an intrinsic argument of the wrong type");
  return t->builder->CreateCall(callee, args, name);
}

Value *lir2llvm_cast_address(lir2llvm_translator *t, Value *value, Type *to, bool signExtend) {
  Type *from = value->getType();
  // Equal types need no instruction, and signExtend then has no effect.
  if (from == to)
    return value;
  IRBuilder<> &b = *t->builder;
  if (from->isPointerTy() && to->isIntegerTy())
    return b.CreatePtrToInt(value, to);
  // The sign choice matters only when widening: i32 -16 becomes -16 or 4294967280 on 64 bits.
  // Narrowing drops the high bits either way.
  if (from->isIntegerTy() && to->isIntegerTy())
    return signExtend ? b.CreateSExtOrTrunc(value, to) : b.CreateZExtOrTrunc(value, to);
  if (from->isIntegerTy() && to->isPointerTy()) {
    // LLVM's inttoptr zero-extends a narrow integer by itself, so the widening is done explicitly
    // to honour signExtend.
    if (from->getIntegerBitWidth() != 64)
      value = signExtend ? b.CreateSExtOrTrunc(value, t->i64) : b.CreateZExtOrTrunc(value, t->i64);
    return b.CreateIntToPtr(value, to);
  }
  if (from->isPointerTy() && to->isPointerTy())
    return b.CreatePointerBitCastOrAddrSpaceCast(value, to);
  // Reached by floats and vectors of integers, for example.
  return lir2llvm_fail(t, "an address of neither pointer nor integer type");
}

// Symbol references and uniform loads: attributes, images and built-in uniforms become index and offset
// intrinsics that carry the symbol's shader-metadata entry; uniform loads become uniform-buffer loads, with the
// loads of the default uniform block redirected to the default uniform buffer.
#include "lir2llvm.h"

#include "frontend_ext/GpuIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include "lir_metadata.h"

using namespace llvm;
namespace gi = fext::gpuintr;

namespace {

// The built-in inputs that only the loads reading them translate.
bool isLoadOnlyBuiltin(uint32_t code) {
  switch (code) {
  case 31: // gl_InstanceIndex
  case 32: // gl_VertexID
  case 34: // gl_InstanceID
  case 39: // gl_FrontFacing
  case 41: // gl_PointCoord
  case 42: // gl_FragCoord
    return true;
  default:
    return false;
  }
}

// !{entry, i32 scalar slots of the symbol's type, i32 index} as a call argument.
Value *indexTuple(lir2llvm_translator *t, const lir_symbol *symbol, int64_t index) {
  // The entry is the tuple's first element, so without it the intrinsic would have nothing that
  // ties the call to its symbol.
  if (!symbol->translation_entry)
    return lir2llvm_fail(t, "a reference to a symbol without a metadata entry");
  LLVMContext &c = *t->context;
  // The index is built as a signed value, so -1 becomes an i32 with all bits set.
  Metadata *ops[] = {static_cast<MDNode *>(symbol->translation_entry),
                     ConstantAsMetadata::get(ConstantInt::get(t->i32, lir_symbol_type_slot_count(symbol->type))),
                     ConstantAsMetadata::get(ConstantInt::get(t->i32, static_cast<uint64_t>(index), true))};
  return MetadataAsValue::get(c, MDTuple::get(c, ops));
}

// Returns -1 when the symbol has no metadata or the lookup yields all ones. Otherwise the low 32
// bits are sign-extended, so 0xFFFFFFFE becomes -2, and a stored 0xFFFFFFFF also reads as -1.
int64_t symbolSrtIndex(const lir_symbol *symbol) {
  uint64_t value = symbol->metadata ? lir_metadata_get_int(symbol->metadata, "srt_index") : ~0ull;
  return value == ~0ull ? -1 : static_cast<int32_t>(static_cast<uint32_t>(value));
}

// The uniform-buffer offset of a symbol: get.uniform.buffer.offset(entry, i32 size).
Value *uniformBufferOffset(lir2llvm_translator *t, const lir_symbol *symbol, Value *entry) {
  return lir2llvm_call(t, gi::get_uniform_buffer_offset, {t->i32},
                       {entry, ConstantInt::get(t->i32, static_cast<uint32_t>(symbol->size))});
}

// The shape test has to come before the cast, because the block pointer is read as a symbol block
// just for shape 2. A block with a count of zero is treated as having no members.
bool hasMembers(const lir_symbol_type *type) {
  return type && type->shape == 2 && type->block && static_cast<const lir_symbol_block *>(type->block)->count != 0;
}

} // namespace

Value *lir2llvm_emit_symbol_ref(lir2llvm_translator *t, lir_node *node) {
  const auto *symbol = static_cast<const lir_symbol *>(node->payload_ptr);
  if (!symbol)
    return lir2llvm_fail(t, "a symbol reference without a symbol");
  // This null comes without a failure message, unlike the other early exits, so a caller cannot
  // take a null result alone as an error.
  if (isLoadOnlyBuiltin(symbol->builtin_index))
    return nullptr;
  IRBuilder<> &b = *t->builder;
  bool tables = lir2llvm_uses_resource_tables(t);
  switch (symbol->storage_class) {
  case 0:
  case 1: {
    // With resource tables the index comes from the shader stage; without them it equals the
    // storage class, 0 or 1.
    int64_t index = tables ? lir2llvm_resource_srt_index_for_stage(t, node, 1) : symbol->storage_class == 1 ? 1 : 0;
    // The index lookup can return -1 both as a value and after a failure, so the failure state is
    // tested instead of the number.
    Value *tuple = t->failure ? nullptr : indexTuple(t, symbol, index);
    return tuple ? lir2llvm_call(t, gi::get_attribute_index, {}, {tuple}) : nullptr;
  }
  case 3:
  case 4: {
    // Without resource tables the index stays -1. With them the symbol's own srt_index wins, and
    // if that is -1, class 3 falls back to 0 and class 4 to 2.
    int64_t index = -1;
    if (tables) {
      index = symbolSrtIndex(symbol);
      if (index == -1)
        index = symbol->storage_class == 3 ? 0 : 2;
    }
    Value *tuple = indexTuple(t, symbol, index);
    Value *call = tuple ? lir2llvm_call(t, symbol->storage_class == 3 ? gi::get_image_index : gi::get_imagesampler_index,
                                        {}, {tuple})
                        : nullptr;
    // The index is handed on as i16, so users of this node must expect the narrower type.
    return call ? b.CreateTrunc(call, t->i16) : nullptr;
  }
  case 6:
  case 8: {
    // The global is looked up by name in the module, so it must have been created before a node
    // that refers to it is translated.
    GlobalValue *global = symbol->name ? t->module->getNamedValue(symbol->name) : nullptr;
    return global ? global : lir2llvm_fail(t, "a reference to a global that was not created");
  }
  case 9: {
    // A symbol of this class yields its offset in the uniform buffer; the buffer itself is chosen
    // by the load.
    Value *entry = lir2llvm_symbol_entry_value(t, symbol);
    return entry ? uniformBufferOffset(t, symbol, entry) : nullptr;
  }
  default: {
    // The remaining classes become a constant holding the symbol's location, as wide as the node's
    // type: 2 bytes give i16, 4 give i32 and other sizes give i64.
    uint32_t bytes = lir_type_byte_size(node->type);
    Type *type = bytes == 2 ? t->i16 : bytes == 4 ? t->i32 : t->i64;
    return ConstantInt::get(type, lir_symbol_location64(symbol));
  }
  }
}

// Shared by both load emitters below, which settle the buffer and offset first. The node supplies
// the result type and, with resource tables, the table index.
Value *lir2llvm_load_uniform(lir2llvm_translator *t, Value *buffer, Value *offset, lir_node *node) {
  lir_type D = node->type;
  uint32_t kind = lir_type_get_kind(D);
  // Booleans are loaded as integers of the same width class and then truncated. This branch
  // returns before the resource-table test, so boolean loads use the plain integer intrinsic in
  // both modes.
  if (kind == lir_kind_bool) {
    Type *ints = lir2llvm_type(t, lir_type_with_kind(D, lir_kind_int));
    Type *bools = ints ? lir2llvm_type(t, D) : nullptr;
    Value *word = bools ? lir2llvm_call(t, gi::ld_iuniform, {ints}, {buffer, offset}) : nullptr;
    return word ? t->builder->CreateTrunc(word, bools) : nullptr;
  }
  // A pointer is loaded as one integer of its width, and the caller receives that integer. The
  // kind variable keeps its old value, so the last line still picks the integer load.
  if (kind == lir_kind_ptr)
    D = lir_type_make(lir_kind_int, lir_type_width_class(D), 1);
  Type *type = lir2llvm_type(t, D);
  if (!type)
    return nullptr;
  if (type->isVoidTy())
    return lir2llvm_fail(t, "a uniform load without a value type");
  // The table form takes the index as a third argument and serves floats and integers alike. An
  // index of -1, meaning none was found, is replaced by 4.
  if (lir2llvm_uses_resource_tables(t)) {
    int64_t srt = lir2llvm_resource_srt_index(t, node);
    return lir2llvm_call(t, gi::ld_uniform_dtsel, {type},
                         {buffer, offset, ConstantInt::get(t->i32, static_cast<uint64_t>(srt == -1 ? 4 : srt))});
  }
  return lir2llvm_call(t, kind == lir_kind_float ? gi::ld_uniform : gi::ld_iuniform, {type}, {buffer, offset});
}

Value *lir2llvm_emit_uniform_load(lir2llvm_translator *t, lir_node *node) {
  Value *buffer = lir2llvm_need_operand(t, node, 0);
  Value *offset = buffer ? lir2llvm_need_operand(t, node, 1) : nullptr;
  if (!offset)
    return nullptr;
  // The operand's node is examined besides its value, because the symbol behind the buffer can be
  // read from the node.
  const lir_node *source = lir_node_get_operand(node, 0);
  if (t->options->default_uniform_buffer && source->opcode == LIR_OP_BUFFER_REF && source->payload_ptr) {
    const auto *symbol = static_cast<const lir_symbol *>(source->payload_ptr);
    auto location = static_cast<int64_t>(lir_symbol_location64(symbol));
    // Locations below 0xC0000 are redirected, except 0x70000: 0xBFFFF goes to the default buffer,
    // 0xC0000 keeps its own. The comparison is signed, so a location with its top bit set is
    // negative and is redirected too.
    if (location < 0xC0000 && location != 0x70000) {
      Value *entry = lir2llvm_symbol_entry_value(t, symbol);
      buffer = entry ? lir2llvm_call(t, gi::default_uniform_buffer, {}, {entry}) : nullptr;
      // For a block with members the load's offset counts from the start of the block, so the
      // block's own offset is added: a block at 64 and a member at 16 give 80. For other symbols
      // the offset stays as it was.
      if (buffer && hasMembers(symbol->type)) {
        Value *base = uniformBufferOffset(t, symbol, entry);
        // An addition needs both operands in the same type, and the base is requested as i32.
        if (base && base->getType() != offset->getType())
          return lir2llvm_fail(t, "a uniform offset that is not a 32-bit integer");
        offset = base ? t->builder->CreateAdd(base, offset) : nullptr;
      }
      // Either value may have become null in the redirection, so both are tested before the load
      // is built.
      if (!buffer || !offset)
        return nullptr;
    }
  }
  return lir2llvm_load_uniform(t, buffer, offset, node);
}

Value *lir2llvm_emit_default_uniform_load(lir2llvm_translator *t, lir_node *node) {
  Value *address = lir2llvm_need_operand(t, node, 0);
  if (!address)
    return nullptr;
  const lir_node *walk = lir_node_get_operand(node, 0);
  // The walk follows operand 0 from node to node until it meets the symbol address. The step limit
  // of 1 << 20 ends it even if the chain loops back on itself.
  for (uint32_t steps = 0; walk && walk->opcode != LIR_OP_SYMBOL_ADDRESS && steps < 1u << 20; ++steps)
    walk = lir_node_get_operand(walk, 0);
  const auto *named = walk && walk->opcode == LIR_OP_SYMBOL_ADDRESS ? static_cast<const lir_symbol *>(walk->payload_ptr)
                                                                     : nullptr;
  if (!named || !named->name)
    return lir2llvm_fail(t, "a default-block load whose address reaches no symbol reference");
  // The symbol found by the walk supplies just its name. The metadata entry comes from the symbol
  // of that name in list 9, so the name must be present there as well.
  lir_symbol *symbol = lir2llvm_find_symbol(t->lir->module->symbols[9], named->name);
  if (!symbol)
    return lir2llvm_fail(t, "a default-block load of a name that no built-in uniform has");
  Value *entry = lir2llvm_symbol_entry_value(t, symbol);
  Value *buffer = entry ? lir2llvm_call(t, gi::default_uniform_buffer, {}, {entry}) : nullptr;
  // The whole address, cast to i32, serves as the offset into the default buffer; no symbol offset
  // is added here.
  Value *offset = buffer ? lir2llvm_cast_address(t, address, t->i32) : nullptr;
  return offset ? lir2llvm_load_uniform(t, buffer, offset, node) : nullptr;
}

// Constants, function-local allocations, buffer references and varying loads at an explicit position, with the
// operations the resource and varying translators share: the non-RMU buffer word, the instance-index set-up, the
// interpolation descriptor, the srt_index with stage defaults and the scalar-to-vector wrapper.
#include "lir2llvm.h"

#include "frontend_ext/GpuIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/Support/MathExtras.h"

#include "lir_const.h"

using namespace llvm;
namespace gi = fext::gpuintr;

namespace {

// The element type of a constant's components: pointers are integers of their width.
Type *componentType(lir2llvm_translator *t, lir_type type) {
  if (lir_type_get_kind(type) == lir_kind_ptr)
    return lir2llvm_type(t, lir_type_make(lir_kind_int, lir_type_width_class(type), 1));
  return lir2llvm_type(t, lir_type_with_count(type, 1));
}

lir_symbol *nonRMUBuffer(lir2llvm_translator *t) {
  return lir2llvm_find_symbol(t->lir->module->symbols[9], "gl_vesk_non_rmu_buffer");
}

// "llvm.sarvoth.get.buffer.of"(entry of the non-RMU buffer, 1).
Value *nonRMUBufferIndex(lir2llvm_translator *t) {
  lir_symbol *symbol = nonRMUBuffer(t);
  if (!symbol)
    return lir2llvm_fail(t, "the non-RMU buffer \"gl_vesk_non_rmu_buffer\" is not declared");
  // The symbol's metadata entry names the buffer to the intrinsic, which is why the symbol must be
  // declared in the module before this is used.
  Value *entry = lir2llvm_symbol_entry_value(t, symbol);
  return entry ? lir2llvm_call(t, gi::get_buffer_of, {}, {entry, t->builder->getInt32(1)}) : nullptr;
}

} // namespace

// The node needs a payload and i must be below its component count; neither is checked here.
// Floats are read as doubles and converted to the element type, other kinds are read as signed
// 64-bit integers, so -1 fills every bit of a narrower element.
Constant *lir2llvm_constant_component(lir2llvm_translator *t, const lir_node *node, uint32_t i) {
  Type *element = componentType(t, node->type);
  if (!element)
    return nullptr;
  if (element->isFloatingPointTy())
    return ConstantFP::get(element, lir_const_get_f64(node, i));
  return ConstantInt::get(element, static_cast<uint64_t>(lir_const_get_s64(node, i)), true);
}

Value *lir2llvm_emit_constant(lir2llvm_translator *t, lir_node *node) {
  uint32_t count = lir_type_count(node->type);
  if (!node->payload_ptr || lir_type_get_kind(node->type) == lir_kind_none)
    return lir2llvm_fail(t, "a constant without components");
  // The whole type is tried before its components, so a vector type that cannot be translated
  // fails before a lane is built.
  if (!lir2llvm_type(t, node->type))
    return nullptr;
  // Counts of 0 and 1 both give a plain scalar, not a one-lane vector.
  if (count < 2)
    return lir2llvm_constant_component(t, node, 0);
  std::vector<Constant *> lanes;
  for (uint32_t i = 0; i < count; ++i) {
    Constant *lane = lir2llvm_constant_component(t, node, i);
    if (!lane)
      return nullptr;
    lanes.push_back(lane);
  }
  return ConstantVector::get(lanes);
}

Value *lir2llvm_emit_alloca(lir2llvm_translator *t, lir_node *node) {
  // The byte size is split over two payload words, low word first: payload[0] = 16 and payload[1]
  // = 1 give 4294967312 bytes.
  uint64_t size = static_cast<uint64_t>(node->payload[1]) << 32 | node->payload[0];
  uint32_t alignment = node->payload[2];
  if (alignment && !isPowerOf2_32(alignment))
    return lir2llvm_fail(t, "an alignment that is not a power of two");
  // A second builder places the slot at the function's entry, leaving the main builder where it
  // is. An allocation emitted inside a loop would take new stack space on each pass.
  IRBuilder<> entry(t->entry);
  AllocaInst *slot = entry.CreateAlloca(ArrayType::get(t->i8, size), entry.getInt32(1));
  // An alignment of zero means none was requested and keeps the default of the i8 array.
  if (alignment)
    slot->setAlignment(Align(alignment));
  return slot;
}

Value *lir2llvm_emit_buffer_ref(lir2llvm_translator *t, lir_node *node) {
  const auto *symbol = static_cast<const lir_symbol *>(node->payload_ptr);
  Value *entry = lir2llvm_symbol_entry_value(t, symbol);
  if (!entry)
    return nullptr;
  const lir_symbol_type *type = symbol->type;
  const lir_symbol_element *element = type ? type->element : nullptr;
  // The element's basic class becomes the second argument of the buffer intrinsic, or 1 when the
  // symbol has no element.
  uint32_t n = element ? element->basic_class : 1;
  const auto *block = type && type->shape == 2 ? static_cast<const lir_symbol_block *>(type->block) : nullptr;
  bool hasMembers = block && block->count != 0;
  // A block with members or an element of non-zero size has a buffer of its own. A symbol with
  // neither is served by the default uniform buffer.
  if (hasMembers || (element && element->byte_size != 0))
    return lir2llvm_call(t, gi::get_buffer_of, {}, {entry, t->builder->getInt32(n)});
  return lir2llvm_call(t, gi::default_uniform_buffer, {}, {entry});
}

// Operand 0 is the varying, operand 1 the flags and operand 2 the position or sample. The flags
// must be constant because they decide which intrinsic is emitted.
Value *lir2llvm_emit_varying_at(lir2llvm_translator *t, lir_node *node) {
  lir_node *flagsNode = lir_node_get_operand(node, 1);
  if (!flagsNode || flagsNode->opcode != LIR_OP_CONSTANT || !flagsNode->payload_ptr)
    return lir2llvm_fail(t, "a varying load whose interpolation flags are not a constant");
  uint64_t flags = lir_const_get_u64(flagsNode, 0);
  Value *varying = lir2llvm_need_operand(t, node, 0);
  Value *where = varying ? lir2llvm_need_operand(t, node, 2) : nullptr;
  Type *result = lir2llvm_type(t, node->type);
  if (!where || !result)
    return nullptr;
  Value *mode = lir2llvm_call(t, flags & 0x10 ? gi::ldvar_perspective : gi::ldvar_noperspective, {}, {});
  if (!mode)
    return nullptr;
  // Opcodes other than the explicit-position one take operand 2 as the argument of the sample
  // intrinsic.
  gi::ID at = node->opcode == LIR_OP_VARYING_LOAD_AT_POSITION ? gi::ldvar_explicit : gi::ldvar_sample;
  Value *position = lir2llvm_call(t, at, {}, {mode, where});
  return position ? lir2llvm_call(t, gi::ld_var, {result}, {position, varying}) : nullptr;
}

// Each call emits its own buffer lookup at the current insertion point, so the word can be used
// there without regard to earlier loads.
Value *lir2llvm_load_non_rmu_word(lir2llvm_translator *t, uint32_t offset, const Twine &name) {
  Value *buffer = nonRMUBufferIndex(t);
  return buffer ? lir2llvm_call(t, gi::ld_iuniform, {t->i32}, {buffer, t->builder->getInt32(offset)}, name) : nullptr;
}

// Returns 1 on success and also when there is nothing to do; 0 means that emission failed. The
// set-up applies to the vertex stage without the pilot setting, and runs once per translator.
int lir2llvm_setup_instance_index_base(lir2llvm_translator *t) {
  if (t->instance_index_done || t->desc->stage != LIR_STAGE_VERTEX || t->desc->pilot)
    return 1;
  // The guard restores the caller's insertion point on return, including the failing return, while
  // the set-up itself goes to the function's entry.
  IRBuilderBase::InsertPointGuard guard(*t->builder);
  t->builder->SetInsertPoint(t->entry);
  Value *buffer = nonRMUBufferIndex(t);
  if (!buffer || !lir2llvm_call(t, gi::instance_index_pre_inc, {},
                                {buffer, t->builder->getInt32(84), t->builder->getInt32(-1)}))
    return 0;
  // Marked as done after the call has been emitted, so a failed attempt does not count as
  // completed.
  t->instance_index_done = true;
  return 1;
}

Value *lir2llvm_interpolation_descriptor(lir2llvm_translator *t, uint32_t flags, int use_undef, const Twine &name) {
  // Bit 0x08 takes precedence over the other flags and over use_undef: flags 0x68 give the flat
  // descriptor, with no perspective mode or coverage involved.
  if (flags & 0x08) {
    Value *provoking = lir2llvm_call(t, gi::ldvar_provoking, {}, {});
    return provoking ? lir2llvm_call(t, gi::ldvar_flat, {}, {provoking}, name) : nullptr;
  }
  // With use_undef the mode intrinsic is left out and bit 0x10 has no effect.
  Value *base = use_undef ? static_cast<Value *>(UndefValue::get(t->i32))
                          : lir2llvm_call(t, flags & 0x10 ? gi::ldvar_perspective : gi::ldvar_noperspective, {}, {});
  if (!base)
    return nullptr;
  // Centroid and sample both need the rasterizer coverage, and bit 0x20 wins if both bits are set.
  // Flags 0x30 give a perspective centroid, 0x50 a perspective sample, and 0x10 alone a
  // perspective centre.
  if (flags & 0x60) {
    Value *coverage = lir2llvm_call(t, gi::get_rasterizer_coverage, {}, {});
    if (!coverage)
      return nullptr;
    return lir2llvm_call(t, flags & 0x20 ? gi::ldvar_centroid : gi::ldvar_sample, {}, {base, coverage}, name);
  }
  return lir2llvm_call(t, gi::ldvar_center, {}, {base}, name);
}

int64_t lir2llvm_resource_srt_index_for_stage(lir2llvm_translator *t, const lir_node *node, int stage_default) {
  // The stage defaults apply with a non-zero stage_default and resource tables in use. These two
  // opcodes also go to the general lookup and skip the walk to a symbol.
  if (!stage_default || !lir2llvm_uses_resource_tables(t) || node->opcode == LIR_OP_RESERVED_324 ||
      node->opcode == LIR_OP_CONSTANT)
    return lir2llvm_resource_srt_index(t, node);
  const lir_symbol *symbol = lir2llvm_walk_to_symbol(node);
  // The failure is reported first and -1 returned after it. Callers should test the translator's
  // failure state, not the number.
  if (!symbol)
    return lir2llvm_fail(t, "a resource whose operand chain ends before its symbol"), -1;
  switch (t->desc->stage) {
  // The vertex stage is the one case that looks at the symbol: storage class 0 gives 5 and other
  // classes give 6.
  case LIR_STAGE_VERTEX: return symbol->storage_class == 0 ? 5 : 6;
  case LIR_STAGE_FRAGMENT: return 10;
  case LIR_STAGE_COMPUTE: return 5;
  case LIR_STAGE_TESS_CONTROL: return 7;
  case LIR_STAGE_GEOMETRY: return 9;
  default: return 8;
  }
}

// Lets shuffles accept a scalar by wrapping it as a vector of one lane. A value that is already a
// vector is returned as it is, without the name.
Value *lir2llvm_as_vector(lir2llvm_translator *t, Value *value, const Twine &name) {
  if (value->getType()->isVectorTy())
    return value;
  IRBuilder<> &b = *t->builder;
  return b.CreateInsertElement(UndefValue::get(FixedVectorType::get(value->getType(), 1)), value, b.getInt32(0),
                               name);
}

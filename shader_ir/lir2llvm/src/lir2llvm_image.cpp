// Image and tile-buffer accesses: texel loads, image stores and texel addresses through the attribute unit with
// 16-bit texel coordinates, and tile loads and stores addressed by the tile word.
#include "lir2llvm.h"

#include "frontend_ext/GpuIntrinsics.h"
#include "llvm/IR/Constants.h"

#include "lir_const.h"

using namespace llvm;
namespace gi = fext::gpuintr;

namespace {

// Fragment and compute shaders read images with the plain forms, other stages with the second ones.
bool plainStage(const lir2llvm_translator *t) {
  return t->desc->stage == LIR_STAGE_FRAGMENT || t->desc->stage == LIR_STAGE_COMPUTE;
}

// The image index as i32 and the two coordinate halves.
bool imageOperands(lir2llvm_translator *t, lir_node *node, Value *&index, Value *&lo, Value *&hi) {
  // Stops at the first operand that fails and returns false. lo and hi may then be unset, so
  // callers must test the result before they read them.
  Value *image = lir2llvm_need_operand(t, node, 0);
  index = image ? lir2llvm_cast_address(t, image, t->i32) : nullptr;
  return index && lir2llvm_split_coordinates(t, lir_node_get_operand(node, 1), lo, hi);
}

// The resource index of the image as a constant i32, asked for only in resource-table mode. A
// result of -1 is replaced by 0, unlike srtArgument for attributes, which passes -1 on.
Value *imageSrt(lir2llvm_translator *t, lir_node *node) {
  int64_t srt = lir2llvm_resource_srt_index(t, lir_node_get_operand(node, 0));
  return ConstantInt::get(t->i32, static_cast<uint64_t>(srt == -1 ? 0 : srt));
}

// The value type that picks the width or kind of a store: the node's own, or the stored value's for a void node.
lir_type storedType(const lir_node *node, uint32_t valueSlot) {
  if (lir_type_get_kind(node->type) != lir_kind_none)
    return node->type;
  // A void store node says nothing about the data, so the operand in valueSlot decides. A missing
  // operand gives type 0.
  const lir_node *value = lir_node_get_operand(node, valueSlot);
  return value ? value->type : 0;
}

} // namespace

// Returns 1 with both halves set, or 0 after recording a failure. lo and hi are always <2 x i16>,
// whatever the type of the incoming value, because it is only reinterpreted bit for bit.
int lir2llvm_split_coordinates(lir2llvm_translator *t, const lir_node *coordinates, Value *&lo, Value *&hi) {
  Value *v = lir2llvm_node_value(t, coordinates);
  if (!v)
    return lir2llvm_fail(t, "an operand without a value"), 0;
  IRBuilder<> &b = *t->builder;
  auto *v2i16 = FixedVectorType::get(t->i16, 2), *v4i16 = FixedVectorType::get(t->i16, 4);
  TypeSize bits = v->getType()->getPrimitiveSizeInBits();
  if (v->getType()->isPointerTy() || (bits != 32 && bits != 64))
    return lir2llvm_fail(t, "texel coordinates neither 32 nor 64 bits wide"), 0;
  // A 32-bit value holds just two coordinates, so the second half is filled with zeros.
  if (bits == 32) {
    lo = b.CreateBitCast(v, v2i16);
    hi = Constant::getNullValue(v2i16);
    return 1;
  }
  v = b.CreateBitCast(v, v4i16);
  lo = b.CreateShuffleVector(v, UndefValue::get(v4i16), ArrayRef<int>{0, 1});
  // Mask index 4 is the first element of the zero vector, so the fourth halfword is dropped.
  // Halfwords (5, 7, 2, 9) give lo = (5, 7) and hi = (2, 0).
  hi = b.CreateShuffleVector(v, Constant::getNullValue(v4i16), ArrayRef<int>{2, 4});
  return 1;
}

// The intrinsic is overloaded on the result type, so the node's type must translate before any
// operand is looked at. Only LIR_OP_TEXEL_LOAD_U takes the uattr forms.
Value *lir2llvm_emit_texel_load(lir2llvm_translator *t, lir_node *node) {
  Type *result = lir2llvm_type(t, node->type);
  Value *index, *lo, *hi;
  if (!result || !imageOperands(t, node, index, lo, hi))
    return nullptr;
  bool second = node->opcode == LIR_OP_TEXEL_LOAD_U;
  // Table mode is tested first and has a single pair of intrinsics, so the shader stage matters
  // only without tables.
  if (lir2llvm_uses_resource_tables(t))
    return lir2llvm_call(t, second ? gi::ld_uattr_tex_dtsel : gi::ld_attr_tex_dtsel, {result},
                         {lo, hi, index, imageSrt(t, node)});
  unsigned id = plainStage(t) ? (second ? gi::ld_uattr_tex : gi::ld_attr_tex)
                              : (second ? gi::ld_uattr_tex_sec : gi::ld_attr_tex_sec);
  return lir2llvm_call(t, id, {result}, {lo, hi, index});
}

// Works in two steps: a lea intrinsic turns the coordinates and image index into an address, then
// st_cvt writes operand 2 through it. The lea variant carries the component kind, while st_cvt is
// overloaded on the type of the value.
Value *lir2llvm_emit_image_store(lir2llvm_translator *t, lir_node *node) {
  Value *index, *lo, *hi;
  if (!imageOperands(t, node, index, lo, hi))
    return nullptr;
  Value *value = lir2llvm_need_operand(t, node, 2);
  if (!value)
    return nullptr;
  // Only the LIR_OP_IMAGE_STORE case reads this flag. The signed and unsigned stores use an i32
  // form at every width.
  bool half = lir_type_width_class(storedType(node, 2)) == lir_width_16;
  bool tables = lir2llvm_uses_resource_tables(t), plain = plainStage(t);
  unsigned id;
  switch (node->opcode) {
  case LIR_OP_IMAGE_STORE:
    // Tables take precedence over the stage, and the stage over nothing else: fragment and compute
    // shaders get the pri form, the rest the one without it.
    id = tables  ? (half ? gi::lea_attr_tex_dtsel_f16 : gi::lea_attr_tex_dtsel_f32)
         : plain ? (half ? gi::lea_attr_tex_pri_f16 : gi::lea_attr_tex_pri_f32)
                 : (half ? gi::lea_attr_tex_f16 : gi::lea_attr_tex_f32);
    break;
  case LIR_OP_IMAGE_STORE_S:
    id = tables ? gi::lea_sattr_tex_dtsel_i32 : plain ? gi::lea_sattr_tex_pri_i32 : gi::lea_sattr_tex_i32;
    break;
  default:
    id = tables ? gi::lea_uattr_tex_dtsel_i32 : plain ? gi::lea_uattr_tex_pri_i32 : gi::lea_uattr_tex_i32;
    break;
  }
  Value *address = tables ? lir2llvm_call(t, id, {}, {lo, hi, index, imageSrt(t, node)})
                          : lir2llvm_call(t, id, {}, {lo, hi, index});
  return address ? lir2llvm_call(t, gi::st_cvt, {value->getType()}, {value, address}) : nullptr;
}

Value *lir2llvm_emit_image_address(lir2llvm_translator *t, lir_node *node) {
  Value *index, *lo, *hi;
  if (!imageOperands(t, node, index, lo, hi))
    return nullptr;
  Value *r = lir2llvm_call(t, gi::lea_attr_tex_pri_f32, {}, {lo, hi, index});
  if (!r)
    return nullptr;
  IRBuilder<> &b = *t->builder;
  // The first two i32 elements of the result are packed into one i64, element 0 first. Whatever
  // else the intrinsic returns is not passed on.
  Value *pair = UndefValue::get(FixedVectorType::get(t->i32, 2));
  pair = b.CreateInsertElement(pair, b.CreateExtractElement(r, b.getInt32(0)), b.getInt32(0));
  pair = b.CreateInsertElement(pair, b.CreateExtractElement(r, b.getInt32(1)), b.getInt32(1));
  return b.CreateBitCast(pair, t->i64);
}

// Operands are the target, the sample, two further values handed on unchanged and, for a store,
// the value to write. Each is fetched only if the one before it was found, so one null test at the
// end covers the chain.
Value *lir2llvm_emit_tile_access(lir2llvm_translator *t, lir_node *node, int store) {
  Value *target = lir2llvm_need_operand(t, node, 0);
  Value *sample = target ? lir2llvm_need_operand(t, node, 1) : nullptr;
  Value *a = sample ? lir2llvm_need_operand(t, node, 2) : nullptr;
  Value *c = a ? lir2llvm_need_operand(t, node, 3) : nullptr;
  Value *value = c && store ? lir2llvm_need_operand(t, node, 4) : nullptr;
  if (!c || (store && !value))
    return nullptr;
  if (!target->getType()->isIntegerTy() || !sample->getType()->isIntegerTy())
    return lir2llvm_fail(t, "a tile access whose target or sample is not an integer");
  // Target 3 with sample 2 gives 0x300 | 2 | 0xFF000000 = 0xFF000302. Neither part is masked, so
  // the sample has to stay below 256 or it would change the target bits.
  IRBuilder<> &b = *t->builder;
  // Bits 8 and up name the render target, the low byte holds operand 1, the top byte is all ones.
  Value *word = b.CreateOr(b.CreateOr(b.CreateShl(b.CreateZExtOrTrunc(target, t->i32), b.getInt32(8)),
                                      b.CreateZExtOrTrunc(sample, t->i32)),
                           b.getInt32(0xFF000000u));
  // Render targets 254 and 255 are the depth and stencil values.
  const lir_node *targetNode = lir_node_get_operand(node, 0);
  // Known only for a constant target. One computed at run time goes through the plain tile
  // intrinsics.
  bool special = false;
  if (targetNode->opcode == LIR_OP_CONSTANT && targetNode->payload_ptr) {
    // Only the low byte counts, so the constants -2 and -1 are recognised as 254 and 255.
    uint8_t byte = static_cast<uint8_t>(lir_const_get_u64(targetNode, 0));
    special = byte == 254 || byte == 255;
  }
  // For a special target this alone separates depth from stencil: float data means depth and
  // anything else stencil, whichever of the two numbers was given.
  bool isFloat = lir_type_get_kind(store ? storedType(node, 4) : node->type) == lir_kind_float;
  if (store) {
    unsigned id = !special ? gi::st_tile : isFloat ? gi::st_tile_depth : gi::st_itile_stencil;
    return lir2llvm_call(t, id, {value->getType()}, {value, word, a, c});
  }
  // A load needs the translated node type to select the overload. A store has returned by now and
  // takes its overload from the value.
  Type *result = lir2llvm_type(t, node->type);
  if (!result)
    return nullptr;
  unsigned id = !special ? gi::ld_tile : isFloat ? gi::ld_tile_depth : gi::ld_itile_stencil;
  return lir2llvm_call(t, id, {result}, {word, a, c});
}

// Attribute, varying and built-in input accesses: loads and stores through the attribute unit, interpolated loads
// through the varying unit, and the built-in inputs computed from the GPU's system values.
#include "lir2llvm.h"

#include "frontend_ext/GpuIntrinsics.h"
#include "llvm/IR/Constants.h"

#include "lir_const.h"

using namespace llvm;
namespace gi = fext::gpuintr;

namespace {

// Built-in indexes of the inputs these translators compute.
enum : uint32_t {
  kVertexIndex = 30,
  kInstanceIndex = 31,
  kVertexID = 32,
  kInstanceID = 34,
  kFrontFacing = 39,
  kPointCoord = 41,
  kFragCoord = 42,
  kIndexBuffer = 62,
};

// Hardware issue of the product whose index-buffer attribute reads take their own intrinsic.
constexpr uint32_t kIndexBufferIssue = 10;

// The built-in index of operand 0 when it is a symbol reference, else 0.
uint32_t builtinOf(const lir_node *node) {
  // 0 serves as "no built-in", which works because none of the codes above is 0.
  const lir_node *source = lir_node_get_operand(node, 0);
  if (!source || source->opcode != LIR_OP_SYMBOL_ADDRESS || !source->payload_ptr)
    return 0;
  return static_cast<const lir_symbol *>(source->payload_ptr)->builtin_index;
}

bool hasFeature(const lir2llvm_translator *t, uint32_t feature) {
  return lir_gpu_has_feature(t->options->gpu_id, feature);
}

// The attribute or varying operand as the i32 the units take.
Value *attributeWord(lir2llvm_translator *t, const lir_node *node) {
  Value *a = lir2llvm_need_operand(t, node, 0);
  return a ? lir2llvm_cast_address(t, a, t->i32) : nullptr;
}

// The index is sign-extended, so -1 reaches the intrinsic as an i32 with all bits set. Failure is
// read from the translator's state, not from the returned number, and gives null.
Value *srtArgument(lir2llvm_translator *t, const lir_node *node) {
  int64_t srt = lir2llvm_resource_srt_index_for_stage(t, lir_node_get_operand(node, 0), 1);
  return t->failure ? nullptr : ConstantInt::get(t->i32, static_cast<uint64_t>(srt), true);
}

// The indexed forms carry their index in operand 1, which moves the value of a store from operand
// 1 to operand 2.
bool isIndexed(lir_opcode op) {
  return op == LIR_OP_ATTRIBUTE_LOAD_INDEXED || op == LIR_OP_ATTRIBUTE_LOAD_INDEXED_S ||
         op == LIR_OP_ATTRIBUTE_LOAD_INDEXED_U || op == LIR_OP_ATTRIBUTE_STORE_INDEXED ||
         op == LIR_OP_ATTRIBUTE_STORE_INDEXED_S || op == LIR_OP_ATTRIBUTE_STORE_INDEXED_U;
}

// (zext of operand 1, 0) for the indexed forms.
bool explicitIndexes(lir2llvm_translator *t, const lir_node *node, Value *&i0, Value *&i1) {
  // i0 goes where the vertex index would and i1 where the instance index would, so the callers can
  // emit the same intrinsic for both forms.
  Value *index = lir2llvm_need_operand(t, node, 1);
  i0 = index ? lir2llvm_cast_address(t, index, t->i32) : nullptr;
  i1 = t->builder->getInt32(0);
  return i0 != nullptr;
}

Value *call0(lir2llvm_translator *t, unsigned id) { return lir2llvm_call(t, id, {}, {}); }

// gl_VertexID, gl_VertexIndex, gl_InstanceIndex and gl_InstanceID; null without failure for other codes.
Value *builtinAttribute(lir2llvm_translator *t, uint32_t code) {
  IRBuilder<> &b = *t->builder;
  // Decides which of the two instance inputs needs arithmetic: the hardware index is either
  // already based, or counts from 0 and needs the base added.
  bool preIncremented = hasFeature(t, LIR_GPU_FEATURE_ALT_RESOURCE_ACCESS);
  switch (code) {
  case kVertexIndex:
  case kVertexID: {
    Value *v = call0(t, gi::get_vertex_index);
    // Both vertex inputs include the base read from word 80, so they yield the same value.
    Value *base = v ? lir2llvm_load_non_rmu_word(t, 80, "") : nullptr;
    return base ? b.CreateAdd(v, base) : nullptr;
  }
  case kInstanceIndex:
  case kInstanceID: {
    Value *i = call0(t, gi::get_instance_index);
    if (!i)
      return nullptr;
    if (preIncremented) {
      // The hardware index already includes the base instance.
      if (!lir2llvm_setup_instance_index_base(t))
        return nullptr;
      if (code == kInstanceIndex)
        return i;
    } else if (code == kInstanceID) {
      return i;
    }
    // Reached when the hardware index is not the wanted value. With base 10 and the third
    // instance, a based index of 12 gives an instance ID of 12 - 10 = 2, while an unbased index of
    // 2 gives an instance index of 2 + 10 = 12.
    Value *base = lir2llvm_load_non_rmu_word(t, 84, "");
    if (!base)
      return nullptr;
    return code == kInstanceIndex ? b.CreateAdd(i, base) : b.CreateSub(i, base);
  }
  default:
    return nullptr;
  }
}

} // namespace

// Vertex and instance inputs are computed and never reach the attribute unit. For the rest, the
// intrinsic is chosen first, then the two indexes and the attribute word are built, and the call
// comes last.
Value *lir2llvm_emit_attribute_load(lir2llvm_translator *t, lir_node *node) {
  uint32_t code = builtinOf(node);
  if (code == kVertexIndex || code == kVertexID || code == kInstanceIndex || code == kInstanceID)
    return builtinAttribute(t, code);
  Type *result = lir2llvm_type(t, node->type);
  if (!result || !lir2llvm_need_operand(t, node, 0))
    return nullptr;
  lir_opcode op = node->opcode;
  bool second = op == LIR_OP_ATTRIBUTE_LOAD_U || op == LIR_OP_ATTRIBUTE_LOAD_INDEXED_U;
  bool tables = lir2llvm_uses_resource_tables(t);
  uint32_t space = lir_type_address_space(lir_node_get_operand(node, 0)->type);
  // The index buffer has a built-in code but is still read as an attribute, so it was not caught
  // by the test above.
  bool indexBuffer = code == kIndexBuffer && lir_gpu_has_issue(t->options->gpu_id, kIndexBufferIssue);
  unsigned id;
  // The order sets the priority: resource tables, then address space 1, then the index-buffer
  // form. That last one exists here only for unsigned loads, so other loads of the index buffer
  // use ld_attr.
  if (tables)
    id = second ? gi::ld_uattr_dtsel : gi::ld_attr_dtsel;
  else if (space == 1)
    id = second ? gi::ld_uattr_sec : gi::ld_attr_sec;
  else if (indexBuffer && second)
    id = gi::sib_ld_uattr;
  else
    id = second ? gi::ld_uattr : gi::ld_attr;
  Value *i0, *i1;
  if (isIndexed(op)) {
    if (!explicitIndexes(t, node, i0, i1))
      return nullptr;
  } else {
    // Without an explicit index the load reads the data of the current vertex and instance.
    i0 = call0(t, gi::get_vertex_index);
    i1 = i0 ? call0(t, gi::get_instance_index) : nullptr;
    if (!i1)
      return nullptr;
  }
  // On GPUs with this feature the instance base must be set up before the load, for indexed forms
  // too. Nothing is passed on from it; only its failure matters here.
  if (hasFeature(t, LIR_GPU_FEATURE_ALT_RESOURCE_ACCESS) && !lir2llvm_setup_instance_index_base(t))
    return nullptr;
  Value *a = attributeWord(t, node);
  if (!a)
    return nullptr;
  // This intrinsic has no result overload, so its vector is cut to the node's component count
  // afterwards: one component is extracted, two or three are shuffled out with mask (0, 1) or (0,
  // 1, 2), and four use the vector as it is.
  if (id == gi::sib_ld_uattr) {
    Value *r = lir2llvm_call(t, id, {}, {i0, i1, a});
    if (!r)
      return nullptr;
    uint32_t c = lir_type_count(node->type);
    Value *v = r;
    IRBuilder<> &b = *t->builder;
    if (c == 1) {
      v = b.CreateExtractElement(r, b.getInt32(0));
    } else if (c < 4) {
      SmallVector<int, 4> mask;
      for (uint32_t i = 0; i < c; ++i)
        mask.push_back(static_cast<int>(i));
      v = b.CreateShuffleVector(r, UndefValue::get(r->getType()), mask);
    }
    // No conversion is made, so a node type that differs from the cut vector, such as 16-bit
    // integers, is rejected.
    return v->getType() == result ? v : lir2llvm_fail(t, "an index-buffer read of other than 32-bit integers");
  }
  if (tables) {
    Value *srt = srtArgument(t, node);
    return srt ? lir2llvm_call(t, id, {result}, {i0, i1, a, srt}) : nullptr;
  }
  return lir2llvm_call(t, id, {result}, {i0, i1, a});
}

// Point coordinate, fragment coordinate and facing have their own paths. Other varyings are read
// with an interpolation descriptor built from the flags and the varying's address word.
Value *lir2llvm_emit_varying_load(lir2llvm_translator *t, lir_node *node) {
  const lir_node *flagsNode = lir_node_get_operand(node, 1);
  // The flags choose which instructions are emitted, so their value must be known during
  // translation.
  if (!flagsNode || flagsNode->opcode != LIR_OP_CONSTANT || !flagsNode->payload_ptr)
    return lir2llvm_fail(t, "a varying load whose interpolation flags are not a constant");
  auto flags = static_cast<uint32_t>(lir_const_get_s64(flagsNode, 0));
  Type *result = lir2llvm_type(t, node->type);
  if (!result)
    return nullptr;
  IRBuilder<> &b = *t->builder;
  switch (builtinOf(node)) {
  case kPointCoord: {
    Value *d = lir2llvm_interpolation_descriptor(t, flags, 1, "");
    return d ? lir2llvm_call(t, gi::ld_varpointcoord, {result}, {d}) : nullptr;
  }
  case kFragCoord:
    return lir2llvm_emit_frag_coord(t, node, flags);
  case kFrontFacing: {
    Value *f = call0(t, gi::get_primitive_facing);
    // Only the lowest bit survives the truncation, and it is inverted: a facing value of 0 yields
    // true and 1 yields false. The result is an i1 whatever the node's type.
    return f ? b.CreateTrunc(b.CreateNot(f), t->i1) : nullptr;
  }
  default:
    break;
  }
  // The order must match the index computed on the next line: 0 for the plain load, 1 for the
  // signed one and 2 for any other opcode.
  static const gi::ID kByOpcode[] = {gi::ld_var, gi::ld_svar, gi::ld_uvar};
  unsigned id = kByOpcode[node->opcode == LIR_OP_VARYING_LOAD ? 0 : node->opcode == LIR_OP_VARYING_LOAD_S ? 1 : 2];
  Value *d = lir2llvm_interpolation_descriptor(t, flags, 0, "");
  Value *a = d ? attributeWord(t, node) : nullptr;
  return a ? lir2llvm_call(t, id, {result}, {d, a}) : nullptr;
}

// Builds x and y as the integer pixel position plus an offset inside the pixel, plus an optional
// offset from a uniform. z and w are interpolated only if the node has three or four components.
Value *lir2llvm_emit_frag_coord(lir2llvm_translator *t, lir_node *node, uint32_t flags) {
  IRBuilder<> &b = *t->builder;
  Type *v2f32 = FixedVectorType::get(t->float_ty, 2), *v2i32 = FixedVectorType::get(t->i32, 2);
  Value *fragment = call0(t, gi::get_fragment_xy);
  Value *xy = fragment ? lir2llvm_call(t, gi::uitofp_down, {v2f32, v2i32}, {b.CreateZExt(fragment, v2i32)}) : nullptr;
  if (!xy)
    return nullptr;
  Value *offset;
  // Neither sample nor centroid bit of the mask 0x60 is set, so pixel (10, 20) becomes (10.5,
  // 20.5).
  if (!(flags & 0x60)) {
    offset = ConstantFP::get(v2f32, 0.5); // the pixel centre
  } else {
    Value *coverage = call0(t, gi::get_rasterizer_coverage);
    if (!coverage)
      return nullptr;
    // Flag 0x20 takes the index from bits 24 and up, otherwise it comes from bits 16 to 21. A
    // coverage word of 0x03050000 gives 3 in the first case and 5 in the second. With both flags
    // set, 0x20 wins.
    Value *sample = flags & 0x20 ? b.CreateLShr(coverage, b.getInt32(24))
                                 : b.CreateAnd(b.CreateLShr(coverage, b.getInt32(16)), b.getInt32(63));
    // Each entry of the position array is two i16 values, 4 bytes, so index 3 lies at byte 12.
    Value *bytes = b.CreateZExt(b.CreateMul(sample, b.getInt32(4)), t->i64);
    Value *positions = call0(t, gi::get_sample_position_array);
    if (!positions)
      return nullptr;
    Type *v2i16 = FixedVectorType::get(t->i16, 2);
    Value *address = b.CreateIntToPtr(b.CreateAdd(positions, bytes), PointerType::get(v2i16, 1));
    Value *position = b.CreateSIToFP(b.CreateLoad(v2i16, address), v2f32);
    // Positions are stored in 1/256 of a pixel: the entry (64, 192) becomes (0.25, 0.75).
    offset = b.CreateFMul(position, ConstantFP::get(v2f32, 1.0 / 256.0)); // the sample inside the pixel
  }
  xy = b.CreateFAdd(xy, offset);
  // The offset is applied only if the module has a uniform of this name. Each step below needs the
  // one before it, so the null test on the last value covers them all. The two halves are widened
  // to float before the addition.
  if (lir_symbol *uniform = lir2llvm_find_symbol(t->lir->module->symbols[9], "gl_vesk_FragCoordOffset")) {
    Value *m = lir2llvm_symbol_entry_value(t, uniform);
    Value *u = m ? lir2llvm_call(t, gi::default_uniform_buffer, {}, {m}) : nullptr;
    Value *k = u ? lir2llvm_call(t, gi::get_uniform_buffer_offset, {t->i32}, {m, b.getInt32(4)}) : nullptr;
    Value *q = k ? lir2llvm_call(t, gi::ld_uniform, {FixedVectorType::get(t->half_ty, 2)}, {u, k}) : nullptr;
    if (!q)
      return nullptr;
    xy = b.CreateFAdd(xy, b.CreateFPExt(q, v2f32));
  }
  Type *result = lir2llvm_type(t, node->type);
  if (!result)
    return nullptr;
  uint32_t c = lir_type_count(node->type);
  Value *v = xy;
  // Two components need no case, since xy already has that shape.
  if (c == 1) {
    v = b.CreateExtractElement(xy, b.getInt32(0));
  } else if (c == 3 || c == 4) {
    Value *dz = lir2llvm_interpolation_descriptor(t, flags, 1, "");
    Value *z = dz ? lir2llvm_call(t, gi::ld_varz, {t->float_ty}, {dz}) : nullptr;
    if (!z)
      return nullptr;
    Value *w = nullptr;
    if (c == 4) {
      Value *dw = lir2llvm_interpolation_descriptor(t, flags, 1, "");
      w = dw ? lir2llvm_call(t, gi::ld_varw, {t->float_ty}, {dw}) : nullptr;
      if (!w)
        return nullptr;
    }
    // Indexes 2 and 3 select from the undefined second vector. They only widen xy to the final
    // size, and the inserts below overwrite those elements with z and w.
    SmallVector<int, 4> mask = {0, 1, 2};
    if (c == 4)
      mask.push_back(3);
    v = b.CreateInsertElement(b.CreateShuffleVector(xy, UndefValue::get(v2f32), mask), z, b.getInt32(2));
    if (w)
      v = b.CreateInsertElement(v, w, b.getInt32(3));
  }
  // Everything above is computed in 32-bit floats and not narrowed, so a half-precision node type
  // fails here.
  return v->getType() == result ? v : lir2llvm_fail(t, "a fragment coordinate of other than 32-bit floats");
}

// Like an image store, this gets an address from a lea intrinsic and writes through it with
// st_cvt. The attribute word and the value are fetched first because the position path needs
// nothing more.
Value *lir2llvm_emit_attribute_store(lir2llvm_translator *t, lir_node *node) {
  lir_opcode op = node->opcode;
  bool indexed = isIndexed(op);
  Value *a = attributeWord(t, node);
  Value *v = a ? lir2llvm_need_operand(t, node, indexed ? 2 : 1) : nullptr;
  if (!v)
    return nullptr;
  const lir_node *target = lir_node_get_operand(node, 0);
  // Position goes through the viewport transform, which does the store itself, so no indexes or
  // address are needed.
  if (target->opcode == LIR_OP_POSITION_OUTPUT)
    return lir2llvm_call(t, gi::viewport_transform_stcvt, {}, {v, a});
  Value *i0, *i1;
  if (indexed) {
    if (!explicitIndexes(t, node, i0, i1))
      return nullptr;
  } else if (hasFeature(t, LIR_GPU_FEATURE_ALT_RESOURCE_ACCESS)) {
    // With this feature a store is addressed by the internal vertex ID alone, with 0 as the second
    // index. Loads keep the vertex and instance index.
    i0 = call0(t, gi::get_internal_vertex_id);
    i1 = t->builder->getInt32(0);
  } else {
    i0 = call0(t, gi::get_vertex_index);
    i1 = i0 ? call0(t, gi::get_instance_index) : nullptr;
  }
  // Covers both unindexed branches; an indexed store has already checked its own index.
  if (!i0 || !i1)
    return nullptr;
  // A store node without a type of its own takes the width of the stored value.
  lir_type typed = lir_type_get_kind(node->type) != lir_kind_none ? node->type : lir_node_get_operand(node, indexed ? 2 : 1)->type;
  // Only the plain stores distinguish 16 from 32 bits. Signed and unsigned stores have a single
  // i32 form.
  bool half = lir_type_width_class(typed) == lir_width_16;
  bool tables = lir2llvm_uses_resource_tables(t);
  // Here any address space other than 0 leaves the pri forms, whereas a load switches to its sec
  // forms for space 1 exactly. Tables override the space in both.
  uint32_t space = lir_type_address_space(target->type);
  unsigned id;
  if (op == LIR_OP_ATTRIBUTE_STORE || op == LIR_OP_ATTRIBUTE_STORE_INDEXED)
    id = tables       ? (half ? gi::lea_attr_dtsel_f16 : gi::lea_attr_dtsel_f32)
         : space != 0 ? (half ? gi::lea_attr_f16 : gi::lea_attr_f32)
                      : (half ? gi::lea_attr_pri_f16 : gi::lea_attr_pri_f32);
  else if (op == LIR_OP_ATTRIBUTE_STORE_S || op == LIR_OP_ATTRIBUTE_STORE_INDEXED_S)
    id = tables ? gi::lea_sattr_dtsel_i32 : space != 0 ? gi::lea_sattr_i32 : gi::lea_sattr_pri_i32;
  else
    id = tables ? gi::lea_uattr_dtsel_i32 : space != 0 ? gi::lea_uattr_i32 : gi::lea_uattr_pri_i32;
  Value *address;
  if (tables) {
    Value *srt = srtArgument(t, node);
    address = srt ? lir2llvm_call(t, id, {}, {i0, i1, a, srt}) : nullptr;
  } else {
    address = lir2llvm_call(t, id, {}, {i0, i1, a});
  }
  return address ? lir2llvm_call(t, gi::st_cvt, {v->getType()}, {v, address}) : nullptr;
}

Value *lir2llvm_emit_local_invocation_id(lir2llvm_translator *t, lir_node *node) {
  Value *x = call0(t, gi::get_local_id_01);
  Value *y = x ? call0(t, gi::get_local_id_2f) : nullptr;
  if (!y)
    return nullptr;
  IRBuilder<> &b = *t->builder;
  // A shuffle needs two vectors of one type. With two elements in each, mask (0, 1, 2) takes both
  // elements of x and the first of y. The result is always <3 x i32>, and the node's own type is
  // not consulted.
  return b.CreateZExt(b.CreateShuffleVector(x, y, ArrayRef<int>{0, 1, 2}), FixedVectorType::get(t->i32, 3));
}

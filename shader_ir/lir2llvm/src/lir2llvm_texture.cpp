// Texture operations: one call of the texture intrinsic per sample or fetch. The descriptor fields come from the
// opcode, the texture kind in payload word 4 and which operands are zero constants; the arguments follow in the
// order the hardware reads them. The shader-metadata helper packs the word and picks the convergent form.
#include "lir2llvm.h"

#include "SarvothIRHelpers.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Module.h"

#include "lir_const.h"
#include "lir_metadata.h"

#include <iterator>

using namespace llvm;

namespace {

// What a texture kind code says of the texture.
struct TextureKind {
  uint8_t code;
  // The first four fields feed the descriptor's shadow, array, dimension and texel-offset fields;
  // format_class, 0 to 2, picks the row of kFormats.
  uint8_t comparison, array, dimensionality, multisample, format_class;
};

// Codes 4..9, 27..44, 46..47, 61..62, 78..79 and 86..99; every other code has no record.
constexpr TextureKind kKinds[] = {
    {4, 0, 0, 1, 0, 0},  {5, 0, 0, 2, 0, 0},  {6, 0, 0, 3, 0, 0},  {7, 0, 0, 0, 0, 0},  {8, 1, 0, 2, 0, 0},
    {9, 0, 0, 2, 0, 0},  {27, 1, 0, 1, 0, 0}, {28, 0, 1, 1, 0, 0}, {29, 0, 1, 2, 0, 0}, {30, 0, 1, 0, 0, 0},
    {31, 0, 1, 2, 1, 0}, {32, 1, 1, 1, 0, 0}, {33, 1, 1, 2, 0, 0}, {34, 1, 1, 0, 0, 0}, {35, 0, 0, 2, 0, 2},
    {36, 0, 0, 2, 0, 1}, {37, 0, 0, 2, 1, 0}, {38, 1, 0, 0, 0, 0}, {39, 0, 0, 3, 0, 2}, {40, 0, 0, 0, 0, 2},
    {41, 0, 1, 2, 0, 2}, {42, 0, 0, 3, 0, 1}, {43, 0, 0, 0, 0, 1}, {44, 0, 1, 2, 0, 1}, {46, 0, 0, 2, 1, 2},
    {47, 0, 0, 2, 1, 1}, {61, 0, 1, 2, 1, 2}, {62, 0, 1, 2, 1, 1}, {78, 0, 1, 0, 0, 2}, {79, 0, 1, 0, 0, 1},
    {86, 0, 0, 1, 0, 0}, {87, 0, 0, 1, 0, 2}, {88, 0, 0, 1, 0, 1}, {89, 0, 0, 2, 0, 0}, {90, 0, 0, 1, 0, 2},
    {91, 0, 0, 1, 0, 1}, {92, 0, 1, 1, 0, 2}, {93, 0, 1, 1, 0, 1}, {94, 0, 1, 0, 0, 2}, {95, 0, 1, 0, 0, 1},
    {96, 0, 1, 2, 1, 2}, {97, 0, 1, 2, 1, 1}, {98, 0, 0, 2, 1, 2}, {99, 0, 0, 2, 1, 1},
};

// Level-of-detail mode of form 6 by payload word 5; 7 from 7 on.
constexpr uint8_t kForm6Modes[] = {1, 7, 1, 4, 4, 5, 6};

// A missing node is reported as not zero, so callers treat it like an operand that carries a
// value.
bool isZero(const lir2llvm_translator *t, const lir_node *node) {
  return node && lir_const_is_zero_value(t->lir, node);
}

// An integer key that is present but holds its default value is reported as absent.
bool hasKey(const lir_metadata *metadata, const char *key) {
  return metadata && (lir_metadata_get_ptr(metadata, key) || lir_metadata_get_string(metadata, key) ||
                      lir_metadata_get_int(metadata, key) != lir_metadata_default_int(key));
}

// Collects the call's arguments in order. The helpers report a failure and return null; as and
// push accept that null, so calls can be nested and tested once. The lane and widened helpers need
// a non-null value.
struct Emitter {
  lir2llvm_translator *t;
  lir_node *node;
  IRBuilder<> &b;
  SmallVector<Value *, 12> args;

  Value *lane(Value *v, unsigned i) {
    auto *vt = dyn_cast<FixedVectorType>(v->getType());
    if (!vt || i >= vt->getNumElements())
      return lir2llvm_fail(t, "a texture operand without the lane it needs");
    return b.CreateExtractElement(v, b.getInt32(i));
  }
  // A lane as the bits of an i32 or of a float.
  Value *as(Value *v, Type *to) {
    if (!v)
      return nullptr;
    if (v->getType() == to)
      return v;
    if (!CastInst::castIsValid(Instruction::BitCast, v, to))
      return lir2llvm_fail(t, "a texture operand lane that is not 32 bits wide");
    return b.CreateBitCast(v, to);
  }
  // Half values widened to single precision, four 16-bit integers sign-extended to 32 bits.
  Value *widened(Value *v) {
    Type *type = v->getType();
    if (type->getScalarType()->isHalfTy()) {
      auto *vt = dyn_cast<FixedVectorType>(type);
      return b.CreateFPExt(v, vt ? static_cast<Type *>(FixedVectorType::get(t->float_ty, vt->getNumElements()))
                                 : t->float_ty);
    }
    // Just the four-lane form is extended here; other 16-bit integer shapes pass through and are
    // rejected by the width test in the as helper if a lane of them is used.
    if (type == FixedVectorType::get(t->i16, 4))
      return b.CreateSExt(v, FixedVectorType::get(t->i32, 4));
    return v;
  }
  bool push(Value *v) {
    if (!v)
      return false;
    args.push_back(v);
    return true;
  }
};

} // namespace

// Fills the descriptor first and then appends the arguments. They are positional, so each optional
// one must be pushed under the same condition that set its descriptor field, and in the numbered
// order below.
Value *lir2llvm_emit_texture(lir2llvm_translator *t, lir_node *node) {
  lir_opcode op = node->opcode;
  bool twoLane = op == LIR_OP_TEXTURE_211 || op == LIR_OP_TEXTURE_212;
  uint32_t operands = lir_node_num_operands(node);
  // Opcode 211 may come with four operands, the others need five. That is why operand 4 is read
  // further down without a test of its own when the opcode is not 211.
  if (operands < (op == LIR_OP_TEXTURE_211 ? 4u : 5u))
    return lir2llvm_fail(t, "a texture operation without its operands");
  const TextureKind *kind = nullptr;
  for (const TextureKind &k : kKinds)
    if (k.code == node->payload[4])
      kind = &k;
  if (!kind)
    return lir2llvm_fail(t, "a texture kind without a record");
  Type *resultType = lir2llvm_type(t, node->type);
  if (!resultType)
    return nullptr;
  bool single = lir_type_width_class(node->type) == lir_width_32;
  uint32_t word5 = node->payload[5];

  TextureDescriptorFields f;
  // Opcodes 211, 212 and 215 have fixed codes. For the rest, payload word 5 decides: 3 to 7 select
  // operation 6, other values operation 7.
  f.Operation = op == LIR_OP_TEXTURE_211   ? 5
                : op == LIR_OP_TEXTURE_212 ? 4
                : op == LIR_OP_TEXTURE_215 ? 6
                : word5 >= 3 && word5 <= 7 ? 6
                                           : 7;
  f.Shadow = kind->comparison;
  f.ArrayEnable = twoLane ? 0 : kind->array;
  f.TexelOffset = kind->multisample;
  f.Dimension = kind->dimensionality;
  // A zero in payload word 6 turns the field on for 211 even when the kind has no comparison. No
  // reference argument follows, because step 7 is skipped for the two-lane opcodes.
  if (op == LIR_OP_TEXTURE_211 && node->payload[6] == 0)
    f.Shadow = 1;
  // The field has two sources, a multisample kind or an operand 4 that is not constant zero. Step
  // 8 checks the kind again to tell them apart, and the sample index wins.
  if (!twoLane && !isZero(t, lir_node_get_operand(node, 4)))
    f.TexelOffset = 1;

  // Level-of-detail mode, and whether operand 3 follows as an extra argument.
  bool extra = false;
  bool gradients = false;
  if (f.Operation == 6) {
    // Word 5 equal to 4 gives mode 4, and equal to 2 gives mode 1. Values from 7 up bypass the
    // table, which has seven entries.
    f.LodMode = word5 < 7 ? kForm6Modes[word5] : 7;
    extra = true;
  } else if (op == LIR_OP_TEXTURE_214) {
    const lir_node *lod = lir_node_get_operand(node, 3);
    if (!lod)
      return lir2llvm_fail(t, "a texture operation without its operands");
    // Operand 3 is a level of detail when it is a single 32-bit float. With another type it holds
    // gradients, which step 6 splits into two words.
    if (lod->type != lir_type_make(lir_kind_float, lir_width_32, 1)) {
      f.LodMode = 3;
      gradients = true;
    } else if (isZero(t, lod)) {
      // A level known to be zero has its own mode and takes no argument.
      f.LodMode = 6;
    } else {
      f.LodMode = 4;
      extra = true;
    }
  } else {
    // 212 tests operand 4 and still appends operand 3.
    const lir_node *k = lir_node_get_operand(node, op == LIR_OP_TEXTURE_212 ? 4 : 3);
    if (!isZero(t, k)) {
      f.LodMode = 5;
      extra = true;
    } else if (node->payload[0] == 1 && t->desc->stage == LIR_STAGE_FRAGMENT &&
               !hasKey(t->lir_fn->metadata, "gles.is_pilot")) {
      // This mode is chosen for a zero operand when payload word 0 is 1 in a fragment shader that
      // is not marked as a pilot.
      f.LodMode = 7;
    } else {
      f.LodMode = op == LIR_OP_TEXTURE_212 ? 7 : 6;
    }
  }
  static const uint8_t kFormats[3][2] = {{0, 4}, {12, 14}, {13, 15}};
  // The second index is 1 for 32-bit results: format class 1 gives 14 for 32-bit results and 12
  // otherwise. The two-lane opcodes always use 4 and return two floats.
  f.ResultFormat = twoLane ? 4 : kFormats[kind->format_class][single ? 1 : 0];
  f.ResultType = twoLane ? FixedVectorType::get(t->float_ty, 2)
                         : FixedVectorType::get(single ? t->float_ty : t->half_ty, 4);
  bool tables = lir2llvm_uses_resource_tables(t);
  int64_t texture = lir2llvm_resource_srt_index(t, lir_node_get_operand(node, 0));
  int64_t sampler = lir2llvm_resource_srt_index(t, lir_node_get_operand(node, 1));
  // With resource tables, an unknown index is replaced by 1 for the texture and 2 for the sampler.
  // Without them -1 stays, and the range test below accepts it.
  f.Index1 = static_cast<int32_t>(tables && texture == -1 ? 1 : texture);
  f.Index0 = static_cast<int32_t>(tables && sampler == -1 ? 2 : sampler);
  if (f.Index0 > 63 || f.Index1 > 63 || f.Index0 < -1 || f.Index1 < -1)
    return lir2llvm_fail(t, "a texture srt index that does not fit its field");

  // The operands are fetched in a chain that stops at the first missing one, so testing the last
  // pointer covers all four.
  Value *textureValue = lir2llvm_need_operand(t, node, 0);
  Value *samplerValue = textureValue ? lir2llvm_need_operand(t, node, 1) : nullptr;
  Value *coordinates = samplerValue ? lir2llvm_need_operand(t, node, 2) : nullptr;
  Value *third = coordinates ? lir2llvm_need_operand(t, node, 3) : nullptr;
  if (!third)
    return nullptr;
  Emitter e{t, node, *t->builder, {}};
  IRBuilder<> &b = *t->builder;
  // 1-3: the first two coordinates, sampler and texture.
  Value *c = e.widened(coordinates);
  if (c->getType()->isVectorTy()) {
    if (!e.push(e.as(e.lane(c, 0), t->float_ty)) || !e.push(e.as(e.lane(c, 1), t->float_ty)))
      return nullptr;
  } else {
    // A scalar coordinate fills both coordinate positions, as the call expects two.
    Value *x = e.as(c, t->float_ty);
    if (!e.push(x) || !e.push(x))
      return nullptr;
  }
  // The sampler comes before the texture here, the reverse of their order as operands.
  if (!e.push(lir2llvm_cast_address(t, samplerValue, t->i32)) ||
      !e.push(lir2llvm_cast_address(t, textureValue, t->i32)))
    return nullptr;
  // 4: the third coordinate of three-dimensional textures.
  if (f.Dimension == 3 && !e.push(e.as(e.lane(c, 2), t->i32)))
    return nullptr;
  // 5: the explicit derivatives of 212.
  if (op == LIR_OP_TEXTURE_212) {
    Value *d = e.widened(third);
    if (d->getType()->isVectorTy()) {
      // A vector operand supplies one word per dimension, and kinds with dimensionality 0 or 1
      // take a single lane.
      unsigned n = f.Dimension == 3 ? 3 : f.Dimension == 2 ? 2 : 1;
      for (unsigned i = 0; i < n; ++i)
        if (!e.push(e.as(e.lane(d, i), t->i32)))
          return nullptr;
    } else if (!e.push(e.as(d, t->i32))) {
      return nullptr;
    }
  }
  // 6: gradients as two words, or operand 3 as it is.
  if (gradients) {
    Value *g = third;
    // Four halves and an i64 are both 64 bits wide, so they can be viewed as two floats without
    // changing a bit.
    if (g->getType() == FixedVectorType::get(t->half_ty, 4) || g->getType() == t->i64)
      g = b.CreateBitCast(g, FixedVectorType::get(t->float_ty, 2));
    if (!e.push(e.as(e.lane(g, 0), t->i32)) || !e.push(e.as(e.lane(g, 1), t->i32)))
      return nullptr;
  } else if (extra) {
    e.push(third);
  }
  // 7: the reference value and the array layer (lane 3, rounded to the nearest layer when a float).
  if (!twoLane) {
    // Lane 2 is the reference value, so the coordinates must have at least three lanes when the
    // field is set.
    if (f.Shadow && !e.push(e.as(e.lane(c, 2), t->i32)))
      return nullptr;
    if (f.ArrayEnable) {
      Value *layer = e.lane(c, 3);
      if (!layer)
        return nullptr;
      // Adding one half before the truncating conversion rounds to nearest: 2.4 becomes 2.9 and
      // then layer 2, 2.5 becomes layer 3. An integer layer is used as it is.
      if (layer->getType()->isFloatingPointTy())
        layer = b.CreateFPToUI(b.CreateFAdd(layer, ConstantFP::get(layer->getType(), 0.5)), t->i32);
      if (!e.push(e.as(layer, t->i32)))
        return nullptr;
    }
  }
  // 8: the sample index of multisample kinds, or the texel offsets packed a byte each.
  if (f.TexelOffset) {
    if (kind->multisample) {
      Value *sample = e.as(e.lane(c, 2), t->i32);
      // The index goes into the top byte: sample 3 becomes 0x03000000.
      if (!e.push(sample ? b.CreateShl(sample, b.getInt32(24)) : nullptr))
        return nullptr;
    } else {
      Value *offsets = lir2llvm_need_operand(t, node, 4);
      if (!offsets)
        return nullptr;
      if (offsets->getType() == FixedVectorType::get(t->i16, 3))
        offsets = b.CreateSExt(offsets, FixedVectorType::get(t->i32, 3));
      Value *packed = nullptr;
      for (unsigned i = 0; i < 3; ++i) {
        Value *o = e.lane(offsets, i);
        if (!o || o->getType() != t->i32)
          return o ? lir2llvm_fail(t, "texel offsets that are not 32-bit or 16-bit integers") : nullptr;
        // The mask stops the sign bits of a negative offset from spilling into the neighbouring
        // bytes: offsets 1, -1 and 2 pack to 0x0002FF01.
        o = b.CreateAnd(o, b.getInt32(0xFF));
        if (i)
          o = b.CreateShl(o, b.getInt32(8 * i));
        packed = packed ? b.CreateOr(packed, o) : o;
      }
      e.push(packed);
    }
  }
  // 9: the face of a cube map, read from the cube-map coordinate node behind the coordinates.
  const lir_node *walk = lir_node_get_operand(node, 2);
  // Follows the first operand through nodes that only move lanes about. The step limit ends the
  // walk on a chain that loops.
  for (uint32_t steps = 0; walk && steps < 1u << 20 &&
                           (walk->opcode == LIR_OP_SWIZZLE || walk->opcode == LIR_OP_COPY ||
                            walk->opcode == LIR_OP_VECTOR_COMBINE);
       ++steps)
    walk = lir_node_get_operand(walk, 0);
  if (walk && walk->opcode == LIR_OP_CUBEMAP_COORDS) {
    // The face is lane 2 of the cube-map node's own value, which must already have been
    // translated.
    Value *cube = lir2llvm_node_value(t, walk);
    if (!cube || !e.push(e.as(e.lane(cube, 2), t->i32)))
      return cube ? nullptr : lir2llvm_fail(t, "an operand without a value");
  }
  // Stops before the call is created if a helper has recorded a failure along the way.
  if (t->failure)
    return nullptr;

  Value *r = createTextureIntrinsicCall(b, *t->module, e.args, "", f);
  // The four-lane call result is cut to its first lane when the node has a single component.
  if (!twoLane && lir_type_count(node->type) == 1)
    r = b.CreateExtractElement(r, b.getInt32(0));
  // A bitcast needs equal total sizes, so a node type of another size is reported here instead of
  // producing invalid IR.
  if (!CastInst::castIsValid(Instruction::BitCast, r, resultType))
    return lir2llvm_fail(t, "a texture result of another size than the texture call's");
  return b.CreateBitCast(r, resultType);
}

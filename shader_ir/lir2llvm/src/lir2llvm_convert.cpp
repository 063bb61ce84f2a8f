// Conversion nodes: plain casts, bit reinterpretation (with the lane regrouping of booleans), the conversions
// between floats and integers that carry a rounding mode, the moves into and out of the high part of a wider
// integer, the saturating narrowings and the quantisation of single-precision lanes to half precision.
#include "lir2llvm.h"

#include "frontend_ext/GpuIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"

using namespace llvm;
namespace gi = fext::gpuintr;

namespace {

// The source value and the LIR types of a conversion: S of operand 0, D of the node.
struct Conversion {
  // The translated operand; result below is the LLVM type that node->type maps to. Both are valid
  // only after conversionOf has returned true.
  Value *x = nullptr;
  lir_type from = 0, to = 0;
  Type *result = nullptr;
};

// Fills c and returns true, or returns false when the operand or the result type is not available.
// Callers then return nullptr at once.
bool conversionOf(lir2llvm_translator *t, lir_node *node, Conversion &c) {
  lir_node *source = lir_node_get_operand(node, 0);
  c.x = lir2llvm_need_operand(t, node, 0);
  c.result = c.x ? lir2llvm_type(t, node->type) : nullptr;
  if (!c.result)
    return false;
  // The source node is dereferenced only now, after lir2llvm_need_operand has delivered its value.
  c.from = source->type;
  c.to = node->type;
  return true;
}

// A bit-preserving change of type: ptrtoint for LLVM pointers, bitcast between equally wide types.
Value *bitsTo(lir2llvm_translator *t, Value *v, Type *to) {
  if (v->getType() == to)
    return v;
  // LLVM has no bitcast between a pointer and an integer, so addresses take their own route, which
  // accepts an integer or a pointer as target.
  if (v->getType()->isPointerTy() || to->isPointerTy()) {
    if (!to->isIntegerTy() && !to->isPointerTy())
      return lir2llvm_fail(t, "a reinterpretation of an address as a non-integer");
    return lir2llvm_cast_address(t, v, to);
  }
  // Checked first because the builder does not accept an invalid cast. A vector of two i32 may
  // become an i64, but a vector of four i8 may not.
  if (!CastInst::castIsValid(Instruction::BitCast, v, to))
    return lir2llvm_fail(t, "a reinterpretation between types of different sizes");
  return t->builder->CreateBitCast(v, to);
}

// One of the casts the opcode names, refused when LLVM would not take it.
Value *castTo(lir2llvm_translator *t, Instruction::CastOps op, Value *v, Type *to) {
  // Equal types have to leave before the validity check, since LLVM rejects an extension or
  // truncation that does not change the width.
  if (v->getType() == to)
    return v;
  if (!CastInst::castIsValid(op, v, to))
    return lir2llvm_fail(t, "a conversion between types it does not convert");
  return t->builder->CreateCast(op, v, to);
}

// Booleans of o lanes regrouped into t lanes: every (o/t)-th lane when narrowing, each lane repeated t/o times
// when widening.
Value *regroupLanes(lir2llvm_translator *t, Value *v, unsigned o, unsigned n) {
  if (o == n)
    return v;
  IRBuilder<> &b = *t->builder;
  // One lane is represented as a scalar, so lane 0 is extracted rather than shuffled into a vector
  // of length 1.
  if (n == 1)
    return v->getType()->isVectorTy() ? b.CreateExtractElement(v, b.getInt32(0)) : v;
  SmallVector<int, 16> mask;
  if (n < o) {
    // From 4 to 2 lanes the step is 2 and the mask is {0, 2}.
    unsigned step = o / n;
    for (unsigned i = 0; i < n; ++i)
      mask.push_back(i * step < o ? static_cast<int>(i * step) : -1);
  } else {
    // From 2 to 4 lanes the repeat is 2 and the mask is {0, 0, 1, 1}. If the counts do not divide,
    // as from 2 to 3, the surplus lane gets -1, which leaves it undefined: {0, 1, -1}.
    unsigned repeat = n / o;
    for (unsigned i = 0; i < n; ++i)
      mask.push_back(i / repeat < o ? static_cast<int>(i / repeat) : -1);
  }
  // A shuffle needs a vector operand, so a scalar about to be repeated is made a vector first.
  v = lir2llvm_as_vector(t, v, "");
  return b.CreateShuffleVector(v, UndefValue::get(v->getType()), mask);
}

// Fits casts that need nothing but the operand and the result type: no rounding mode and no check
// of the LIR kinds.
Value *emitSimpleCast(lir2llvm_translator *t, lir_node *node, Instruction::CastOps op) {
  Conversion c;
  return conversionOf(t, node, c) ? castTo(t, op, c.x, c.result) : nullptr;
}

bool isFloatKind(lir_type type) { return lir_type_get_kind(type) == lir_kind_float; }
// Pointers count as integers because LIR addresses are held as integers of their width.
bool isIntKind(lir_type type) {
  return lir_type_get_kind(type) == lir_kind_int || lir_type_get_kind(type) == lir_kind_ptr;
}

} // namespace

// Maps a rounding code to the intrinsic of a conversion family. Codes 0, 1 and 2 select up, down
// and tz; 3 and every larger code select te.
unsigned lir2llvm_rounding_intrinsic(lir2llvm_rounding_family family, uint32_t code) {
  // The family value is the row index, so the rows must stay in the order of the
  // lir2llvm_rounding_family values.
  static const gi::ID kTable[][4] = {
      {gi::fptosi_up, gi::fptosi_down, gi::fptosi_tz, gi::fptosi_te},
      {gi::fptoui_up, gi::fptoui_down, gi::fptoui_tz, gi::fptoui_te},
      {gi::sitofp_up, gi::sitofp_down, gi::sitofp_tz, gi::sitofp_te},
      {gi::uitofp_up, gi::uitofp_down, gi::uitofp_tz, gi::uitofp_te},
      {gi::fptrunc_up, gi::fptrunc_down, gi::fptrunc_tz, gi::fptrunc_te},
  };
  return kTable[family][code < 3 ? code : 3];
}

Value *lir2llvm_emit_fpext(lir2llvm_translator *t, lir_node *node) {
  return emitSimpleCast(t, node, Instruction::FPExt);
}
Value *lir2llvm_emit_uitofp(lir2llvm_translator *t, lir_node *node) {
  return emitSimpleCast(t, node, Instruction::UIToFP);
}
Value *lir2llvm_emit_zext(lir2llvm_translator *t, lir_node *node) {
  return emitSimpleCast(t, node, Instruction::ZExt);
}
Value *lir2llvm_emit_trunc(lir2llvm_translator *t, lir_node *node) {
  return emitSimpleCast(t, node, Instruction::Trunc);
}
Value *lir2llvm_emit_sext(lir2llvm_translator *t, lir_node *node) {
  return emitSimpleCast(t, node, Instruction::SExt);
}

// Treats four cases in order: to an address, from cube-map coordinates, to or from booleans, and
// plain bits. The order matters, as the first two return before any boolean handling.
Value *lir2llvm_emit_reinterpret(lir2llvm_translator *t, lir_node *node) {
  Conversion c;
  if (!conversionOf(t, node, c))
    return nullptr;
  lir_type S = c.from, D = c.to;
  Value *v = c.x;
  // Addresses are integers of their width.
  if (lir_type_get_kind(D) == lir_kind_ptr) {
    // The address type is built as one integer lane of D's width class, and the bits are moved to
    // that type instead of c.result.
    Type *held = lir2llvm_type(t, lir_type_make(lir_kind_int, lir_type_width_class(D), 1));
    return held ? bitsTo(t, v, held) : nullptr;
  }
  // The cube-map coordinate node already is what its reinterpretations stand for.
  if (lir_node_get_operand(node, 0)->opcode == LIR_OP_CUBEMAP_COORDS)
    return v;
  bool toBool = lir_type_get_kind(D) == lir_kind_bool, fromBool = lir_type_get_kind(S) == lir_kind_bool;
  if (toBool) {
    if (!fromBool) {
      // Non-boolean sources are first viewed as integers of S's lane layout, because truncation
      // does not take floats. The truncation then keeps the low bits of each lane, so a lane of
      // all ones is true and a lane of 0 is false.
      Type *ints = lir2llvm_type(t, lir_type_with_kind(S, lir_kind_int));
      Type *bools = ints ? lir2llvm_type(t, lir_type_with_kind(S, lir_kind_bool)) : nullptr;
      v = bools ? bitsTo(t, v, ints) : nullptr;
      v = v ? castTo(t, Instruction::Trunc, v, bools) : nullptr;
      if (!v)
        return nullptr;
    }
    // The present lane count is read from the LLVM value itself. Two 32-bit lanes reinterpreted as
    // four booleans give each source lane twice.
    Value *r = regroupLanes(t, v, lir2llvm_lane_count(v), lir_type_count(D));
    return r->getType() == c.result ? r : lir2llvm_fail(t, "a boolean reinterpretation of an unexpected shape");
  }
  if (fromBool) {
    lir_type ints = lir_type_with_kind(S, lir_kind_int);
    Type *intTy = lir2llvm_type(t, ints);
    // Sign extension turns a true i1 lane into all ones, the pattern that the opposite direction
    // reads back as true.
    Value *r = intTy ? castTo(t, Instruction::SExt, v, intTy) : nullptr;
    if (!r)
      return nullptr;
    // When D is that integer type already the bits are final; otherwise they are viewed as D, for
    // instance as floats.
    return ints == D ? r : bitsTo(t, r, c.result);
  }
  return bitsTo(t, v, c.result);
}

// Brings the float to a width at which an intrinsic converts it to an equally wide integer, then
// narrows that integer if need be.
Value *lir2llvm_emit_fp_to_int(lir2llvm_translator *t, lir_node *node, int is_signed) {
  Conversion c;
  if (!conversionOf(t, node, c))
    return nullptr;
  if (!isFloatKind(c.from) || !isIntKind(c.to))
    return lir2llvm_fail(t, "a float-to-integer conversion of other kinds");
  unsigned id = lir2llvm_rounding_intrinsic(is_signed ? LIR2LLVM_FPTOSI : LIR2LLVM_FPTOUI, node->payload[0]);
  uint32_t from = lir_type_width_class(c.from), to = lir_type_width_class(c.to);
  // Half to 32-bit integer is the one widening pair that the intrinsic takes directly.
  if (to == lir_width_32 && from == lir_width_16)
    return lir2llvm_call(t, id, {c.result, c.x->getType()}, {c.x});
  lir_type S = c.from;
  Value *x = c.x;
  // Other widening pairs extend the float first, which is exact: half to a 64-bit integer goes
  // through a 64-bit float.
  if (from < to) {
    S = lir_type_with_width(S, to);
    Type *wide = lir2llvm_type(t, S);
    x = wide ? castTo(t, Instruction::FPExt, x, wide) : nullptr;
    if (!x)
      return nullptr;
  }
  Type *ints = lir2llvm_type(t, lir_type_with_kind(S, lir_kind_int));
  Value *r = ints ? lir2llvm_call(t, id, {ints, x->getType()}, {x}) : nullptr;
  // For equal types this cast does nothing. For a narrower target it drops the high bits without
  // saturating: 70000.0 to a 16-bit integer is converted to 70000 and then cut to 4464.
  return r ? castTo(t, Instruction::Trunc, r, c.result) : nullptr;
}

// The rounding code matters only when the integer is at least as wide as the float; the narrower
// case below does not read it.
Value *lir2llvm_emit_int_to_fp(lir2llvm_translator *t, lir_node *node, int is_signed) {
  Conversion c;
  if (!conversionOf(t, node, c))
    return nullptr;
  if (!isIntKind(c.from) && lir_type_get_kind(c.from) != lir_kind_bool)
    return lir2llvm_fail(t, "an integer-to-float conversion of a non-integer");
  if (!isFloatKind(c.to))
    return lir2llvm_fail(t, "an integer-to-float conversion to a non-float");
  uint32_t from = lir_type_width_class(c.from), to = lir_type_width_class(c.to);
  // A narrower integer converts exactly.
  if (from < to)
    return castTo(t, is_signed ? Instruction::SIToFP : Instruction::UIToFP, c.x, c.result);
  uint32_t code = node->payload[0];
  // Otherwise the integer becomes a float of its own width first. A 32-bit integer bound for half
  // goes through a 32-bit float, with the same rounding code in both steps.
  Type *floats = lir2llvm_type(t, lir_type_with_kind(c.from, lir_kind_float));
  Value *f = floats ? lir2llvm_call(t, lir2llvm_rounding_intrinsic(is_signed ? LIR2LLVM_SITOFP : LIR2LLVM_UITOFP, code),
                                    {floats, c.x->getType()}, {c.x})
                    : nullptr;
  if (!f || to == from)
    return f;
  return lir2llvm_call(t, lir2llvm_rounding_intrinsic(LIR2LLVM_FPTRUNC, code), {c.result, f->getType()}, {f});
}

Value *lir2llvm_emit_to_high_part(lir2llvm_translator *t, lir_node *node) {
  Conversion c;
  if (!conversionOf(t, node, c))
    return nullptr;
  // Zero extension leaves the upper bits clear; after the shift the low part of the result is
  // zero.
  Value *z = castTo(t, Instruction::ZExt, c.x, c.result);
  if (!z)
    return nullptr;
  // The shift is the width difference in bits. From 16 to 32 bits it is 8 * (4 - 2) = 16, so
  // 0x1234 becomes 0x12340000.
  uint32_t k = 8 * (lir_width_class_bytes(lir_type_width_class(c.to)) -
                    lir_width_class_bytes(lir_type_width_class(c.from)));
  return t->builder->CreateShl(z, ConstantInt::get(z->getType(), k));
}

Value *lir2llvm_emit_from_high_part(lir2llvm_translator *t, lir_node *node) {
  Conversion c;
  if (!conversionOf(t, node, c))
    return nullptr;
  // Demanding a strictly narrower target keeps the width difference below from being zero or
  // wrapping around.
  if (!c.x->getType()->isIntOrIntVectorTy() || !c.result->isIntOrIntVectorTy() ||
      lir_type_width_class(c.to) >= lir_type_width_class(c.from))
    return lir2llvm_fail(t, "a move out of the high part that does not narrow an integer");
  uint32_t k = 8 * (lir_width_class_bytes(lir_type_width_class(c.from)) -
                    lir_width_class_bytes(lir_type_width_class(c.to)));
  // From 32 to 16 bits 0x12345678 is shifted by 16 and yields 0x1234. The sign bits shifted in
  // from the left are all removed by the truncation.
  Value *h = t->builder->CreateAShr(c.x, ConstantInt::get(c.x->getType(), k));
  return castTo(t, Instruction::Trunc, h, c.result);
}

// Clamps in the source type, where the bounds can be represented, and truncates afterwards, so the
// truncation loses nothing.
Value *lir2llvm_emit_saturate_narrow(lir2llvm_translator *t, lir_node *node, int is_signed) {
  Conversion c;
  if (!conversionOf(t, node, c))
    return nullptr;
  Type *type = c.x->getType();
  if (!type->isIntOrIntVectorTy())
    return lir2llvm_fail(t, "a saturating narrowing of a non-integer");
  // A target that is not of 8-bit width gets the 16-bit bounds.
  bool byte = lir_type_width_class(c.to) == lir_width_8;
  int64_t lower = is_signed ? (byte ? -128 : -32768) : 0;
  int64_t upper = is_signed ? (byte ? 127 : 32767) : (byte ? 255 : 65535);
  // The bounds are passed as signed constants so that -128 is sign-extended to the source width.
  // Signed narrowing to 8 bits turns 300 into 127 and -200 into -128.
  Value *clamped = lir2llvm_call(t, is_signed ? gi::clamps : gi::clampu, {type, type, type},
                                 {c.x, ConstantInt::get(type, static_cast<uint64_t>(lower), true),
                                  ConstantInt::get(type, static_cast<uint64_t>(upper), true)});
  return clamped ? castTo(t, Instruction::Trunc, clamped, c.result) : nullptr;
}

Value *lir2llvm_emit_quantize_f16(lir2llvm_translator *t, lir_node *node) {
  Conversion c;
  if (!conversionOf(t, node, c))
    return nullptr;
  if (!c.x->getType()->getScalarType()->isFloatTy())
    return lir2llvm_fail(t, "a quantisation to half precision of other than 32-bit floats");
  IRBuilder<> &b = *t->builder;
  // The LLVM intrinsic returns the half as i16 bits, hence the bitcast. It works on a scalar,
  // which is why vectors are taken lane by lane below.
  auto toHalf = [&](Value *lane) -> Value * {
    Value *bits = lir2llvm_call(t, Intrinsic::convert_to_fp16, {lane->getType()}, {lane});
    return bits ? b.CreateBitCast(bits, t->half_ty) : nullptr;
  };
  unsigned n = lir2llvm_lane_count(c.x);
  Value *h;
  if (!c.x->getType()->isVectorTy()) {
    h = toHalf(c.x);
  } else {
    h = UndefValue::get(FixedVectorType::get(t->half_ty, n));
    // A lane that fails sets h to nullptr, and that ends the loop and makes the function return
    // nullptr.
    for (unsigned i = 0; i < n && h; ++i) {
      Value *lane = toHalf(b.CreateExtractElement(c.x, b.getInt32(i)));
      h = lane ? b.CreateInsertElement(h, lane, b.getInt32(i)) : nullptr;
    }
  }
  return h ? castTo(t, Instruction::FPExt, h, c.result) : nullptr;
}

// The node shapes the folder tests build: for every folded opcode the lane formats its folder serves (width
// classes, and for conversions the pairs of source and result width), and one shape of its operands and result.
#ifndef LIR_FOLD_SHAPES_H
#define LIR_FOLD_SHAPES_H

#include <vector>

#include "lir_fold_test_util.h"

namespace lir_fold_test {

enum class Lanes { Int, Float, Bool };

// How a folded opcode's node looks: result and operand kinds, how many operands, the widths it serves.
struct FoldShape {
  enum Kind {
    Same,     // operands and result of one type
    Compare,  // operands of one type, a boolean result of their shape
    Convert,  // one operand of another width (pairs below)
    Fma,      // a two-lane operand of factors and a one-lane addend, one lane
    Dot,      // two vectors, one lane
    Widening, // operands of half the result's width (or of its own)
    Prescale, // a three- or four-lane operand, four lanes
    Swizzle,  // lanes of one operand
    Combine,  // lanes of two operands
    Extract,  // a lane of a four-lane vector at an index
    Copy,     // the bytes of an operand of another format
  } kind;
  Lanes operands;
  uint32_t count; // operand count
  std::vector<uint32_t> widths;
  // Convert: each served pair {source width, result width}, the kinds of source and result.
  std::vector<std::pair<uint32_t, uint32_t>> pairs = {};
  Lanes result = Lanes::Int;
};

inline std::vector<std::pair<uint32_t, uint32_t>> pairsWhere(bool (*served)(uint32_t, uint32_t), bool floatFrom,
                                                             bool floatTo) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t from = W8; from <= W64; ++from)
    for (uint32_t to = W8; to <= W64; ++to)
      if ((!floatFrom || from != W8) && (!floatTo || to != W8) && served(from, to))
        out.push_back({from, to});
  return out;
}

// The shape of a folded opcode; kind Same with no widths for an opcode that does not fold.
inline FoldShape foldShapeOf(lir_opcode op) {
  const std::vector<uint32_t> all = {W8, W16, W32, W64}, floats = {W16, W32, W64}, wide = {W16, W32, W64};
  auto wider = [](uint32_t f, uint32_t t) { return t > f; };
  auto widerOrEqual = [](uint32_t f, uint32_t t) { return t >= f; };
  auto narrower = [](uint32_t f, uint32_t t) { return t < f; };
  auto any = [](uint32_t, uint32_t) { return true; };
  auto floatWider = [](uint32_t f, uint32_t t) { return t > f; };
  auto floatNarrower = [](uint32_t f, uint32_t t) { return t < f; };
  switch (op) {
  case LIR_OP_IADD:
  case LIR_OP_ISUB:
  case LIR_OP_IMUL:
  case LIR_OP_SDIV:
  case LIR_OP_UDIV:
  case LIR_OP_AND:
  case LIR_OP_AND_NOT:
  case LIR_OP_NAND:
  case LIR_OP_NOR:
  case LIR_OP_OR:
  case LIR_OP_OR_NOT:
  case LIR_OP_XNOR:
  case LIR_OP_XOR:
  case LIR_OP_SABS_DIFF:
  case LIR_OP_SHADD:
  case LIR_OP_SRHADD:
  case LIR_OP_SMAX:
  case LIR_OP_SMIN:
  case LIR_OP_SADD_SAT:
  case LIR_OP_SSUB_SAT:
  case LIR_OP_UABS_DIFF:
  case LIR_OP_UHADD:
  case LIR_OP_URHADD:
  case LIR_OP_UMAX:
  case LIR_OP_UMIN:
  case LIR_OP_UADD_SAT:
  case LIR_OP_USUB_SAT:
  case LIR_OP_ASHR:
  case LIR_OP_LSHR:
  case LIR_OP_SHL:
    return {FoldShape::Same, Lanes::Int, 2, all};
  case LIR_OP_SMUL_WIDEN:
  case LIR_OP_UMUL_WIDEN:
    return {FoldShape::Same, Lanes::Int, 2, wide};
  case LIR_OP_CLS:
  case LIR_OP_CLZ:
  case LIR_OP_POPCOUNT:
    return {FoldShape::Same, Lanes::Int, 1, all};
  case LIR_OP_SELECT:
    return {FoldShape::Same, Lanes::Int, 3, all};
  case LIR_OP_SCLAMP:
    return {FoldShape::Same, Lanes::Int, 3, wide};
  case LIR_OP_IEQ:
  case LIR_OP_IEQ_ALL:
  case LIR_OP_IEQ_ALL_HALVES:
  case LIR_OP_IEQ_ANY:
  case LIR_OP_IEQ_ANY_HALVES:
  case LIR_OP_ICMP:
  case LIR_OP_ICMP_ALL:
  case LIR_OP_ICMP_ALL_HALVES:
  case LIR_OP_ICMP_ANY:
  case LIR_OP_ICMP_ANY_HALVES:
    return {FoldShape::Compare, Lanes::Int, 2, all};
  case LIR_OP_FCMP:
  case LIR_OP_FCMP_ALL:
  case LIR_OP_FCMP_ALL_HALVES:
  case LIR_OP_FCMP_ANY:
  case LIR_OP_FCMP_ANY_HALVES:
    return {FoldShape::Compare, Lanes::Float, 2, floats};
  case LIR_OP_FADD:
  case LIR_OP_FMUL:
  case LIR_OP_FMUL_ZERO_WINS:
  case LIR_OP_FMAX:
  case LIR_OP_FMAX_NAN:
  case LIR_OP_FMIN:
  case LIR_OP_FMIN_NAN:
  case LIR_OP_FMAX_MAG:
  case LIR_OP_FMAX_MAG_NAN:
  case LIR_OP_FMIN_MAG:
  case LIR_OP_FMIN_MAG_NAN:
  case LIR_OP_FRECIP_CLAMPED:
    return {FoldShape::Same, Lanes::Float, 2, floats};
  case LIR_OP_POW:
    return {FoldShape::Same, Lanes::Float, 2, {W32}};
  case LIR_OP_FNEG:
  case LIR_OP_FABS:
  case LIR_OP_FRECIP:
  case LIR_OP_FCEIL:
  case LIR_OP_FFLOOR:
  case LIR_OP_FROUND_EVEN:
  case LIR_OP_FROUND_AWAY:
  case LIR_OP_FTRUNC:
  case LIR_OP_FSAT:
  case LIR_OP_FMAX_ZERO:
  case LIR_OP_FCLAMP_SNORM:
    return {FoldShape::Same, Lanes::Float, 1, floats};
  case LIR_OP_FEXP:
  case LIR_OP_FEXP10:
  case LIR_OP_EXP2:
  case LIR_OP_LOG2:
  case LIR_OP_SQRT:
    return {FoldShape::Same, Lanes::Float, 1, {W32}};
  case LIR_OP_RSQRT:
    return {FoldShape::Same, Lanes::Float, 1, {W32, W64}};
  case LIR_OP_DERIVATIVE:
    return {FoldShape::Same, Lanes::Float, 1, all};
  case LIR_OP_FMA_RTE:
  case LIR_OP_FMA_RTN:
  case LIR_OP_FMA_RTZ:
  case LIR_OP_FMA_RTP:
    return {FoldShape::Fma, Lanes::Float, 2, floats};
  case LIR_OP_DOT:
    return {FoldShape::Dot, Lanes::Float, 2, {W16, W32}};
  case LIR_OP_FMUL_WIDEN:
    return {FoldShape::Widening, Lanes::Float, 2, {W32, W64}};
  case LIR_OP_PRESCALE_VEC3:
  case LIR_OP_PRESCALE_VEC4:
    return {FoldShape::Prescale, Lanes::Float, 1, {W16, W32}};
  case LIR_OP_SWIZZLE:
    return {FoldShape::Swizzle, Lanes::Int, 1, all};
  case LIR_OP_VECTOR_COMBINE:
    return {FoldShape::Combine, Lanes::Int, 2, all};
  case LIR_OP_EXTRACT_DYNAMIC:
    return {FoldShape::Extract, Lanes::Int, 2, all};
  case LIR_OP_COPY:
    return {FoldShape::Copy, Lanes::Int, 1, all};
  case LIR_OP_BOOL_WIDEN:
    return {FoldShape::Convert, Lanes::Bool, 1, {}, pairsWhere(wider, false, false), Lanes::Bool};
  case LIR_OP_BOOL_NARROW:
    return {FoldShape::Convert, Lanes::Bool, 1, {}, pairsWhere(narrower, false, false), Lanes::Bool};
  case LIR_OP_BOOL_TO_INT:
    return {FoldShape::Convert, Lanes::Bool, 1, {}, pairsWhere(any, false, false), Lanes::Int};
  case LIR_OP_INT_TO_BOOL:
    return {FoldShape::Convert, Lanes::Int, 1, {}, pairsWhere(any, false, false), Lanes::Bool};
  case LIR_OP_WIDEN_TO_HIGH:
  case LIR_OP_WIDEN_REPLICATE:
  case LIR_OP_SIGN_EXTEND:
    return {FoldShape::Convert, Lanes::Int, 1, {}, pairsWhere(wider, false, false), Lanes::Int};
  case LIR_OP_ZERO_EXTEND:
    return {FoldShape::Convert, Lanes::Int, 1, {}, pairsWhere(widerOrEqual, false, false), Lanes::Int};
  case LIR_OP_TRUNCATE:
  case LIR_OP_NARROW_TO_HIGH:
  case LIR_OP_NARROW_SAT_SIGNED:
  case LIR_OP_NARROW_SAT_UNSIGNED:
    return {FoldShape::Convert, Lanes::Int, 1, {}, pairsWhere(narrower, false, false), Lanes::Int};
  case LIR_OP_BOOL_TO_FLOAT:
    return {FoldShape::Convert, Lanes::Bool, 1, {}, pairsWhere(any, false, true), Lanes::Float};
  case LIR_OP_FLOAT_TO_BOOL:
    return {FoldShape::Convert, Lanes::Float, 1, {}, pairsWhere(any, true, false), Lanes::Bool};
  case LIR_OP_FLOAT_TO_SINT:
  case LIR_OP_FLOAT_TO_UINT:
    return {FoldShape::Convert, Lanes::Float, 1, {}, pairsWhere(any, true, false), Lanes::Int};
  case LIR_OP_SINT_TO_FLOAT:
  case LIR_OP_UINT_TO_FLOAT:
    return {FoldShape::Convert, Lanes::Int, 1, {}, pairsWhere(any, false, true), Lanes::Float};
  case LIR_OP_FLOAT_WIDEN:
    return {FoldShape::Convert, Lanes::Float, 1, {}, pairsWhere(floatWider, true, true), Lanes::Float};
  case LIR_OP_FLOAT_NARROW:
    return {FoldShape::Convert, Lanes::Float, 1, {}, pairsWhere(floatNarrower, true, true), Lanes::Float};
  default:
    return {FoldShape::Same, Lanes::Int, 0, {}};
  }
}

inline lir_type typeOf(Lanes kind, uint32_t width, uint32_t count) {
  return lir_type_make(kind == Lanes::Float  ? lir_kind_float
                       : kind == Lanes::Bool ? lir_kind_bool
                                             : lir_kind_int,
                       width, count);
}

// A node of the shape at a width (for conversions: a pair) and lane count, over the given operand lanes
// (generated by `lanes(type)`); its payload words are the condition, rounding or lane words a random draw gives.
template <typename LanesFn, typename WordFn>
lir_node *buildShape(FoldModule &m, lir_opcode op, const FoldShape &s, uint32_t width, uint32_t from, uint32_t n,
                     LanesFn lanes, WordFn word) {
  auto operand = [&](lir_type t) { return Operand{t, lanes(t)}; };
  switch (s.kind) {
  case FoldShape::Same: {
    lir_type t = typeOf(s.operands, width, n);
    std::vector<Operand> ops;
    for (uint32_t i = 0; i < s.count; ++i)
      ops.push_back(operand(t));
    return m.build(op, t, ops);
  }
  case FoldShape::Compare: {
    lir_type t = typeOf(s.operands, width, n);
    return m.build(op, boolType(width, n), {operand(t), operand(t)}, {word(16)});
  }
  case FoldShape::Convert:
    return m.build(op, typeOf(s.result, width, n), {operand(typeOf(s.operands, from, n))}, {word(8)});
  case FoldShape::Fma:
    return m.build(op, floatType(width, 1), {operand(floatType(width, 2)), operand(floatType(width, 1))});
  case FoldShape::Dot:
    return m.build(op, floatType(width, 1), {operand(floatType(width, n)), operand(floatType(width, n))});
  case FoldShape::Widening: {
    lir_type t = floatType(from, n);
    return m.build(op, floatType(width, n), {operand(t), operand(t)});
  }
  case FoldShape::Prescale:
    return m.build(op, floatType(width, 4), {operand(floatType(width, op == LIR_OP_PRESCALE_VEC3 ? 3 : 4))});
  case FoldShape::Swizzle: {
    uint32_t m4 = 4;
    std::vector<uint32_t> payload(4, 0xffffffffu);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t lane = word(m4 + 1); // a lane, or m4 for unused
      reinterpret_cast<uint8_t *>(payload.data())[i] = lane >= m4 ? 0xff : uint8_t(lane);
    }
    return m.build(op, intType(width, n), {operand(intType(width, m4))}, payload);
  }
  case FoldShape::Combine: {
    std::vector<uint32_t> payload(4, 0);
    for (uint32_t i = 0; i < n; ++i)
      reinterpret_cast<uint8_t *>(payload.data())[i] = uint8_t(word(2));
    lir_type t = intType(width, n);
    return m.build(op, t, {operand(t), operand(t)}, payload);
  }
  case FoldShape::Extract:
    return m.build(op, intType(width, 1), {operand(intType(width, n)), operand(intType(width, 1))});
  case FoldShape::Copy:
    // The bytes of a float operand of the same layout (an integer one for 8-bit lanes).
    return m.build(op, intType(width, n), {operand(width == W8 ? intType(width, n) : floatType(width, n))});
  }
  return nullptr;
}

} // namespace lir_fold_test

#endif // LIR_FOLD_SHAPES_H

// The node shapes the tests of the optimiser build: for every opcode the folder and the interpreter compute, the
// lane formats served (width classes, and for conversions the pairs of source and result width) and how its
// operands, result and payload words look.
#ifndef LIR_OPT_TEST_SHAPES_H
#define LIR_OPT_TEST_SHAPES_H

#include <stdint.h>

#include <utility>
#include <vector>

#include "lir_ir.h"
#include "lir_type.h"

namespace lir_opt_test {

constexpr uint32_t W8 = lir_width_8, W16 = lir_width_16, W32 = lir_width_32, W64 = lir_width_64;

inline lir_type intType(uint32_t width, uint32_t count) { return lir_type_make(lir_kind_int, width, count); }
inline lir_type floatType(uint32_t width, uint32_t count) { return lir_type_make(lir_kind_float, width, count); }
inline lir_type boolType(uint32_t width, uint32_t count) { return lir_type_make(lir_kind_bool, width, count); }

enum class Lanes { Int, Float, Bool };

// How a node of an evaluated opcode looks: result and operand kinds, how many operands, the widths it serves.
struct NodeShape {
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

// The shape of an opcode the folder and the interpreter both compute (every opcode the interpreter evaluates but
// 2 and 207 to 209, which it declines, and 210); kind Same with no widths for any other.
inline NodeShape shapeOf(lir_opcode op) {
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
    return {NodeShape::Same, Lanes::Int, 2, all};
  case LIR_OP_SMUL_WIDEN:
  case LIR_OP_UMUL_WIDEN:
    return {NodeShape::Same, Lanes::Int, 2, wide};
  case LIR_OP_CLS:
  case LIR_OP_CLZ:
  case LIR_OP_POPCOUNT:
    return {NodeShape::Same, Lanes::Int, 1, all};
  case LIR_OP_SELECT:
    return {NodeShape::Same, Lanes::Int, 3, all};
  case LIR_OP_SCLAMP:
    return {NodeShape::Same, Lanes::Int, 3, wide};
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
    return {NodeShape::Compare, Lanes::Int, 2, all};
  case LIR_OP_FCMP:
  case LIR_OP_FCMP_ALL:
  case LIR_OP_FCMP_ALL_HALVES:
  case LIR_OP_FCMP_ANY:
  case LIR_OP_FCMP_ANY_HALVES:
    return {NodeShape::Compare, Lanes::Float, 2, floats};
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
    return {NodeShape::Same, Lanes::Float, 2, floats};
  case LIR_OP_POW:
    return {NodeShape::Same, Lanes::Float, 2, {W32}};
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
    return {NodeShape::Same, Lanes::Float, 1, floats};
  case LIR_OP_FEXP:
  case LIR_OP_FEXP10:
  case LIR_OP_EXP2:
  case LIR_OP_LOG2:
  case LIR_OP_SQRT:
    return {NodeShape::Same, Lanes::Float, 1, {W32}};
  case LIR_OP_RSQRT:
    return {NodeShape::Same, Lanes::Float, 1, {W32, W64}};
  case LIR_OP_DERIVATIVE:
    return {NodeShape::Same, Lanes::Float, 1, all};
  case LIR_OP_FMA_RTE:
  case LIR_OP_FMA_RTN:
  case LIR_OP_FMA_RTZ:
  case LIR_OP_FMA_RTP:
    return {NodeShape::Fma, Lanes::Float, 2, floats};
  case LIR_OP_DOT:
    return {NodeShape::Dot, Lanes::Float, 2, {W16, W32}};
  case LIR_OP_FMUL_WIDEN:
    return {NodeShape::Widening, Lanes::Float, 2, {W32, W64}};
  case LIR_OP_PRESCALE_VEC3:
  case LIR_OP_PRESCALE_VEC4:
    return {NodeShape::Prescale, Lanes::Float, 1, {W16, W32}};
  case LIR_OP_SWIZZLE:
    return {NodeShape::Swizzle, Lanes::Int, 1, all};
  case LIR_OP_VECTOR_COMBINE:
    return {NodeShape::Combine, Lanes::Int, 2, all};
  case LIR_OP_EXTRACT_DYNAMIC:
    return {NodeShape::Extract, Lanes::Int, 2, all};
  case LIR_OP_COPY:
    return {NodeShape::Copy, Lanes::Int, 1, all};
  case LIR_OP_BOOL_WIDEN:
    return {NodeShape::Convert, Lanes::Bool, 1, {}, pairsWhere(wider, false, false), Lanes::Bool};
  case LIR_OP_BOOL_NARROW:
    return {NodeShape::Convert, Lanes::Bool, 1, {}, pairsWhere(narrower, false, false), Lanes::Bool};
  case LIR_OP_BOOL_TO_INT:
    return {NodeShape::Convert, Lanes::Bool, 1, {}, pairsWhere(any, false, false), Lanes::Int};
  case LIR_OP_INT_TO_BOOL:
    return {NodeShape::Convert, Lanes::Int, 1, {}, pairsWhere(any, false, false), Lanes::Bool};
  case LIR_OP_WIDEN_TO_HIGH:
  case LIR_OP_WIDEN_REPLICATE:
  case LIR_OP_SIGN_EXTEND:
    return {NodeShape::Convert, Lanes::Int, 1, {}, pairsWhere(wider, false, false), Lanes::Int};
  case LIR_OP_ZERO_EXTEND:
    return {NodeShape::Convert, Lanes::Int, 1, {}, pairsWhere(widerOrEqual, false, false), Lanes::Int};
  case LIR_OP_TRUNCATE:
  case LIR_OP_NARROW_TO_HIGH:
  case LIR_OP_NARROW_SAT_SIGNED:
  case LIR_OP_NARROW_SAT_UNSIGNED:
    return {NodeShape::Convert, Lanes::Int, 1, {}, pairsWhere(narrower, false, false), Lanes::Int};
  case LIR_OP_BOOL_TO_FLOAT:
    return {NodeShape::Convert, Lanes::Bool, 1, {}, pairsWhere(any, false, true), Lanes::Float};
  case LIR_OP_FLOAT_TO_BOOL:
    return {NodeShape::Convert, Lanes::Float, 1, {}, pairsWhere(any, true, false), Lanes::Bool};
  case LIR_OP_FLOAT_TO_SINT:
  case LIR_OP_FLOAT_TO_UINT:
    return {NodeShape::Convert, Lanes::Float, 1, {}, pairsWhere(any, true, false), Lanes::Int};
  case LIR_OP_SINT_TO_FLOAT:
  case LIR_OP_UINT_TO_FLOAT:
    return {NodeShape::Convert, Lanes::Int, 1, {}, pairsWhere(any, false, true), Lanes::Float};
  case LIR_OP_FLOAT_WIDEN:
    return {NodeShape::Convert, Lanes::Float, 1, {}, pairsWhere(floatWider, true, true), Lanes::Float};
  case LIR_OP_FLOAT_NARROW:
    return {NodeShape::Convert, Lanes::Float, 1, {}, pairsWhere(floatNarrower, true, true), Lanes::Float};
  default:
    return {NodeShape::Same, Lanes::Int, 0, {}};
  }
}

inline lir_type typeOf(Lanes kind, uint32_t width, uint32_t count) {
  return lir_type_make(kind == Lanes::Float  ? lir_kind_float
                       : kind == Lanes::Bool ? lir_kind_bool
                                             : lir_kind_int,
                       width, count);
}

// A node to build: opcode, result type, operand types and payload words.
struct NodeSpec {
  lir_opcode op;
  lir_type type;
  std::vector<lir_type> operands;
  std::vector<uint32_t> payload;
};

// The node of the shape at a width (for conversions and widening products: `from` the source width) and lane
// count n; its payload words are the condition, rounding or lane words `word(range)` draws (a number below
// range). A swizzle leaves a lane unused only when unusedLanes is set.
template <typename WordFn>
NodeSpec specOf(lir_opcode op, const NodeShape &s, uint32_t width, uint32_t from, uint32_t n, WordFn word,
                bool unusedLanes = true) {
  switch (s.kind) {
  case NodeShape::Same: {
    lir_type t = typeOf(s.operands, width, n);
    return {op, t, std::vector<lir_type>(s.count, t), {}};
  }
  case NodeShape::Compare: {
    lir_type t = typeOf(s.operands, width, n);
    return {op, boolType(width, n), {t, t}, {word(16)}};
  }
  case NodeShape::Convert:
    return {op, typeOf(s.result, width, n), {typeOf(s.operands, from, n)}, {word(8)}};
  case NodeShape::Fma:
    return {op, floatType(width, 1), {floatType(width, 2), floatType(width, 1)}, {}};
  case NodeShape::Dot:
    return {op, floatType(width, 1), {floatType(width, n), floatType(width, n)}, {}};
  case NodeShape::Widening:
    return {op, floatType(width, n), {floatType(from, n), floatType(from, n)}, {}};
  case NodeShape::Prescale:
    return {op, floatType(width, 4), {floatType(width, op == LIR_OP_PRESCALE_VEC3 ? 3 : 4)}, {}};
  case NodeShape::Swizzle: {
    const uint32_t source = 4;
    std::vector<uint32_t> payload(4, 0xffffffffu);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t lane = word(unusedLanes ? source + 1 : source); // a lane, or `source` for unused
      reinterpret_cast<uint8_t *>(payload.data())[i] = lane >= source ? 0xff : uint8_t(lane);
    }
    return {op, intType(width, n), {intType(width, source)}, payload};
  }
  case NodeShape::Combine: {
    std::vector<uint32_t> payload(4, 0);
    for (uint32_t i = 0; i < n; ++i)
      reinterpret_cast<uint8_t *>(payload.data())[i] = uint8_t(word(2));
    return {op, intType(width, n), {intType(width, n), intType(width, n)}, payload};
  }
  case NodeShape::Extract:
    return {op, intType(width, 1), {intType(width, n), intType(width, 1)}, {}};
  case NodeShape::Copy:
    // The bytes of a float operand of the same layout (an integer one for 8-bit lanes).
    return {op, intType(width, n), {width == W8 ? intType(width, n) : floatType(width, n)}, {}};
  }
  return {op, 0, {}, {}};
}

// The formats of a shape: {source width, width} pairs, the source equal to the width but for conversions and
// widening products; the largest lane count a node of the shape takes.
inline std::vector<std::pair<uint32_t, uint32_t>> formatsOf(const NodeShape &s) {
  std::vector<std::pair<uint32_t, uint32_t>> formats = s.pairs;
  for (uint32_t w : s.widths)
    formats.push_back({s.kind == NodeShape::Widening ? w - 1 : w, w});
  return formats;
}
inline uint32_t maxCountOf(const NodeShape &s) {
  return s.kind == NodeShape::Fma || s.kind == NodeShape::Prescale ? 1 : 16;
}

} // namespace lir_opt_test

#endif // LIR_OPT_TEST_SHAPES_H

// Float folders: add, absolute value, the eight minimum/maximum selections, multiply, widening multiply and fused
// multiply-add, the conversions between floats and integers, the roundings to an integral value and the clamps.
// Every float lane goes through the GPU arithmetic model on its raw bits (rounding mode 3, NaN payload 0 unless the
// opcode says otherwise); selections copy a lane's bits unchanged. Float lanes are fp16, fp32 and fp64 (width
// classes 1 to 3); a node of 8-bit lanes carries no float and stays.
#include "cfold.h"
#include "lir_fold_internal.h"

using namespace lir_fold;
using namespace cfold_shader_ir;

namespace {

constexpr cfold_rounding_mode kNearest = CFOLD_ROUND_TE;

// The rounding word of a conversion: 0 to 3 that mode, any other word toward zero.
cfold_rounding_mode roundingOf(uint32_t word) { return word <= 3 ? cfold_rounding_mode(word) : CFOLD_ROUND_TZ; }

template <typename Op> lir_node *floatUnary(lir_context *context, lir_node *node, Op op) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *a = components(node, 0, s.total());
  if (!shapeOk(s) || !isFloatWidth(s.width) || !a)
    return node;
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < s.count; ++i)
    lir_lane_store(out, s.bytes, i, op(s.width, lir_lane_load(a, s.bytes, i)));
  return buildLanes(context, node, s.width, s.count, out);
}

template <typename Op> lir_node *floatBinary(lir_context *context, lir_node *node, Op op) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *a = components(node, 0, s.total()), *b = components(node, 1, s.total());
  if (!shapeOk(s) || !isFloatWidth(s.width) || !a || !b)
    return node;
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < s.count; ++i)
    lir_lane_store(out, s.bytes, i, op(s.width, lir_lane_load(a, s.bytes, i), lir_lane_load(b, s.bytes, i)));
  return buildLanes(context, node, s.width, s.count, out);
}

bool lessThan(uint32_t width, uint64_t a, uint64_t b) {
  return width == lir_width_16   ? cfold_cmp_lt_f16(uint32_t(a), uint32_t(b))
         : width == lir_width_32 ? cfold_cmp_lt_f32(uint32_t(a), uint32_t(b))
                                 : cfold_cmp_lt_f64(a, b);
}

uint64_t magnitude(uint32_t width, uint64_t x) { return x & ~signBit(width); }

// The selections: a NaN screen, then the ordering; the winner's bits unchanged.
enum class Pick { Max, Min, MaxMagnitude, MinMagnitude };

lir_node *select(lir_context *context, lir_node *node, Pick pick, bool propagating) {
  return floatBinary(context, node, [pick, propagating](uint32_t w, uint64_t x, uint64_t y) {
    if (lir_lane_is_nan(w, x))
      return propagating ? x : y;
    if (lir_lane_is_nan(w, y))
      return propagating ? y : x;
    switch (pick) {
    case Pick::Max:
      return lessThan(w, x, y) ? y : x;
    case Pick::Min:
      return lessThan(w, x, y) ? x : y;
    case Pick::MaxMagnitude:
      return lessThan(w, magnitude(w, y), magnitude(w, x)) ? x : y;
    default:
      return lessThan(w, magnitude(w, x), magnitude(w, y)) ? x : y;
    }
  });
}

uint64_t multiply(uint32_t width, uint64_t x, uint64_t y) {
  if (width == lir_width_16)
    return cfold_mul_f16(uint32_t(x), uint32_t(y), kNearest, 0);
  if (width == lir_width_32)
    return cfold_f64_to_f32(cfold_mul_f32_to_f64(uint32_t(x), uint32_t(y), 0), kNearest);
  return cfold_mul_f64(x, y, kNearest, 0);
}

uint64_t oneOf(uint32_t width, bool negative = false) {
  uint64_t one = width == lir_width_16 ? lir_f64_to_f16(1.0) : width == lir_width_32 ? lir_f64_to_f32(1.0)
                                                                                      : lir_f64_bits(1.0);
  return negative ? one | signBit(width) : one;
}

uint64_t maxNan(uint32_t width, uint64_t a, uint64_t b) {
  return width == lir_width_16   ? cfold_max_nan_f16(uint32_t(a), uint32_t(b))
         : width == lir_width_32 ? cfold_max_nan_f32(uint32_t(a), uint32_t(b))
                                 : cfold_max_nan_f64(a, b);
}

uint64_t minNan(uint32_t width, uint64_t a, uint64_t b) {
  return width == lir_width_16   ? cfold_min_nan_f16(uint32_t(a), uint32_t(b))
         : width == lir_width_32 ? cfold_min_nan_f32(uint32_t(a), uint32_t(b))
                                 : cfold_min_nan_f64(a, b);
}

lir_node *round(lir_context *context, lir_node *node, cfold_rounding_mode mode) {
  return floatUnary(context, node, [mode](uint32_t w, uint64_t x) -> uint64_t {
    return w == lir_width_16   ? cfold_round_f16(uint32_t(x), mode)
           : w == lir_width_32 ? cfold_round_f32(uint32_t(x), mode)
                               : cfold_round_f64(x, mode);
  });
}

// A conversion from operand 0's lanes to the node's: lane i = op(source lane i) at the node's width.
template <typename Op>
lir_node *convert(lir_context *context, lir_node *node, bool fromFloat, bool toFloat, Op op) {
  lir_lanes to = lir_lanes_of(node->type);
  if (!shapeOk(to))
    return node;
  lir_lanes from = operandShape(node, 0);
  const uint8_t *a = components(node, 0, to.count * from.bytes);
  if (from.width > lir_width_64 || !a || (fromFloat && !isFloatWidth(from.width)) ||
      (toFloat && !isFloatWidth(to.width)))
    return node;
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < to.count; ++i)
    lir_lane_store(out, to.bytes, i, op(from.width, to.width, lir_lane_load(a, from.bytes, i)));
  return buildLanes(context, node, to.width, to.count, out);
}

// The float lane converted to the widest integer of its format, then clamped to the destination's range.
uint64_t floatToInt(bool isSigned, uint32_t from, uint32_t to, uint64_t x, cfold_rounding_mode m) {
  uint32_t bits = lir_width_class_bytes(to) * 8;
  uint32_t x32 = uint32_t(x);
  if (isSigned) {
    int64_t v;
    if (from == lir_width_16 && to <= lir_width_16)
      v = cfold_f16_to_s16(x32, m);
    else if (from == lir_width_16 && to == lir_width_32)
      v = cfold_f32_to_s32(cfold_f16_to_f32(x32), m);
    else if (from == lir_width_16)
      v = cfold_f64_to_s64(cfold_f32_to_f64(cfold_f16_to_f32(x32)), m);
    else if (from == lir_width_32 && to <= lir_width_32)
      v = cfold_f32_to_s32(x32, m);
    else if (from == lir_width_32)
      v = cfold_f64_to_s64(cfold_f32_to_f64(x32), m);
    else
      v = cfold_f64_to_s64(x, m);
    int64_t max = bits == 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1, min = -max - 1;
    return uint64_t(v > max ? max : v < min ? min : v);
  }
  uint64_t v;
  if (from == lir_width_16 && to <= lir_width_16)
    v = cfold_f16_to_u16(x32, m);
  else if (from == lir_width_16 && to == lir_width_32)
    v = cfold_f32_to_u32(cfold_f16_to_f32(x32), m);
  else if (from == lir_width_16)
    v = cfold_f64_to_u64(cfold_f32_to_f64(cfold_f16_to_f32(x32)), m);
  else if (from == lir_width_32 && to <= lir_width_32)
    v = cfold_f32_to_u32(x32, m);
  else if (from == lir_width_32)
    v = cfold_f64_to_u64(cfold_f32_to_f64(x32), m);
  else
    v = cfold_f64_to_u64(x, m);
  return v > lir_lane_mask(bits) ? lir_lane_mask(bits) : v;
}

// The integer lane, extended from its width, converted to the float format: 8- and 16-bit sources round once,
// 32-bit sources reach fp16 through fp32 and 64-bit sources reach fp32 and fp16 through fp64, every step in m.
uint64_t intToFloat(bool isSigned, uint32_t from, uint32_t to, uint64_t x, cfold_rounding_mode m) {
  uint32_t bits = lir_width_class_bytes(from) * 8;
  int64_t s = lir_lane_sign_extend(x, bits);
  if (from == lir_width_64) {
    uint64_t d = isSigned ? cfold_s64_to_f64(s, m) : cfold_u64_to_f64(x, m);
    return to == lir_width_16 ? cfold_f64_to_f16(d, m) : to == lir_width_32 ? cfold_f64_to_f32(d, m) : d;
  }
  if (to == lir_width_64)
    return isSigned ? cfold_s64_to_f64(s, m) : cfold_u64_to_f64(x, m);
  if (to == lir_width_32)
    return isSigned ? cfold_s32_to_f32(int32_t(s), m) : cfold_u32_to_f32(uint32_t(x), m);
  if (from == lir_width_32)
    return cfold_f32_to_f16(isSigned ? cfold_s32_to_f32(int32_t(s), m) : cfold_u32_to_f32(uint32_t(x), m), m);
  return isSigned ? cfold_s32_to_f16(int32_t(s), m) : cfold_u32_to_f16(uint32_t(x), m);
}

} // namespace

// ---- add, absolute value and selections ----

lir_node *lir_fold_fadd(lir_context *c, lir_node *n) {
  return floatBinary(c, n, [](uint32_t w, uint64_t x, uint64_t y) -> uint64_t {
    return w == lir_width_16   ? cfold_add_f16(uint32_t(x), uint32_t(y), kNearest, 0)
           : w == lir_width_32 ? cfold_add_f32(uint32_t(x), uint32_t(y), kNearest, 0)
                               : cfold_add_f64(x, y, kNearest, 0);
  });
}
lir_node *lir_fold_fabs(lir_context *c, lir_node *n) { return floatUnary(c, n, magnitude); }
lir_node *lir_fold_fmax(lir_context *c, lir_node *n) { return select(c, n, Pick::Max, false); }
lir_node *lir_fold_fmax_nan(lir_context *c, lir_node *n) { return select(c, n, Pick::Max, true); }
lir_node *lir_fold_fmin(lir_context *c, lir_node *n) { return select(c, n, Pick::Min, false); }
lir_node *lir_fold_fmin_nan(lir_context *c, lir_node *n) { return select(c, n, Pick::Min, true); }
lir_node *lir_fold_fmax_magnitude(lir_context *c, lir_node *n) { return select(c, n, Pick::MaxMagnitude, false); }
lir_node *lir_fold_fmax_magnitude_nan(lir_context *c, lir_node *n) { return select(c, n, Pick::MaxMagnitude, true); }
lir_node *lir_fold_fmin_magnitude(lir_context *c, lir_node *n) { return select(c, n, Pick::MinMagnitude, false); }
lir_node *lir_fold_fmin_magnitude_nan(lir_context *c, lir_node *n) { return select(c, n, Pick::MinMagnitude, true); }

// ---- multiplications ----

// The exact product rounded once (fp32: the exact fp64 product of the two fp32 values rounded to fp32).
lir_node *lir_fold_fmul(lir_context *c, lir_node *n) { return floatBinary(c, n, multiply); }

// Operands of the node's width multiply as FMUL; fp16 operands into fp32 and fp32 operands into fp64 widen exactly
// first. Any other pair (fp16 operands into fp64 among them) stays.
lir_node *lir_fold_fmul_widening(lir_context *context, lir_node *node) {
  lir_lanes s = lir_lanes_of(node->type), op = operandShape(node, 0);
  if (op.width == s.width)
    return lir_fold_fmul(context, node);
  if (!shapeOk(s) || op.width + 1 != s.width || !isFloatWidth(op.width) || s.width == lir_width_8)
    return node;
  const uint8_t *a = components(node, 0, s.count * op.bytes), *b = components(node, 1, s.count * op.bytes);
  if (!a || !b || operandShape(node, 1).width != op.width)
    return node;
  uint8_t out[kMaxBytes];
  for (uint32_t i = 0; i < s.count; ++i) {
    uint64_t x = lir_lane_load(a, op.bytes, i), y = lir_lane_load(b, op.bytes, i), r;
    if (s.width == lir_width_32)
      r = cfold_f64_to_f32(cfold_mul_f32_to_f64(cfold_f16_to_f32(uint32_t(x)), cfold_f16_to_f32(uint32_t(y)), 0),
                           kNearest);
    else
      r = cfold_mul_f64(cfold_f32_to_f64(uint32_t(x)), cfold_f32_to_f64(uint32_t(y)), kNearest, 0);
    lir_lane_store(out, s.bytes, i, r);
  }
  return buildLanes(context, node, s.width, s.count, out);
}

// x y + z rounded once: the factors lanes 0 and 1 of operand 0, the addend lane 0 of operand 1, one lane. A node
// of more than one component stays.
lir_node *lir_fold_fma(lir_context *context, lir_node *node, uint32_t rounding) {
  lir_lanes s = lir_lanes_of(node->type);
  const uint8_t *f = components(node, 0, 2 * s.bytes), *z = components(node, 1, s.bytes);
  if (s.count != 1 || !isFloatWidth(s.width) || !f || !z)
    return node;
  cfold_rounding_mode mode = roundingOf(rounding);
  uint64_t a = lir_lane_load(f, s.bytes, 0), b = lir_lane_load(f, s.bytes, 1), c = lir_lane_load(z, s.bytes, 0), r;
  if (s.width == lir_width_16)
    r = cfold_fma_f16(uint32_t(a), uint32_t(b), uint32_t(c), mode, 0, 0);
  else if (s.width == lir_width_32)
    r = cfold_fma_f32(uint32_t(a), uint32_t(b), uint32_t(c), mode, 0, 0);
  else
    r = cfold_fma_f64(a, b, c, mode, 0, 0);
  uint8_t out[8];
  lir_lane_store(out, s.bytes, 0, r);
  return buildLanes(context, node, s.width, 1, out);
}

// ---- conversions ----

// 1.0 when the source lane has any bit set, else +0.0.
lir_node *lir_fold_bool_to_float(lir_context *c, lir_node *n) {
  return convert(c, n, false, true, [](uint32_t, uint32_t to, uint64_t x) { return x ? oneOf(to) : uint64_t{0}; });
}
lir_node *lir_fold_float_to_sint(lir_context *c, lir_node *n) {
  cfold_rounding_mode m = roundingOf(n->payload[0]);
  return convert(c, n, true, false, [m](uint32_t from, uint32_t to, uint64_t x) { return floatToInt(true, from, to, x, m); });
}
lir_node *lir_fold_float_to_uint(lir_context *c, lir_node *n) {
  cfold_rounding_mode m = roundingOf(n->payload[0]);
  return convert(c, n, true, false,
                 [m](uint32_t from, uint32_t to, uint64_t x) { return floatToInt(false, from, to, x, m); });
}
// fp32 to fp16, fp64 to fp32 or to fp16 (one rounding); a target not narrower than the source stays.
lir_node *lir_fold_float_narrow(lir_context *context, lir_node *node) {
  if (lir_type_width_class(node->type) >= lir_type_width_class(lir_node_get_operand(node, 0)->type))
    return node;
  cfold_rounding_mode m = roundingOf(node->payload[0]);
  return convert(context, node, true, true, [m](uint32_t from, uint32_t to, uint64_t x) -> uint64_t {
    if (from == lir_width_32)
      return cfold_f32_to_f16(uint32_t(x), m);
    return to == lir_width_16 ? cfold_f64_to_f16(x, m) : cfold_f64_to_f32(x, m);
  });
}
lir_node *lir_fold_sint_to_float(lir_context *c, lir_node *n) {
  cfold_rounding_mode m = roundingOf(n->payload[0]);
  return convert(c, n, false, true, [m](uint32_t from, uint32_t to, uint64_t x) { return intToFloat(true, from, to, x, m); });
}
lir_node *lir_fold_uint_to_float(lir_context *c, lir_node *n) {
  cfold_rounding_mode m = roundingOf(n->payload[0]);
  return convert(c, n, false, true,
                 [m](uint32_t from, uint32_t to, uint64_t x) { return intToFloat(false, from, to, x, m); });
}

// ---- roundings to an integral value ----

lir_node *lir_fold_ceil(lir_context *c, lir_node *n) { return round(c, n, CFOLD_ROUND_UP); }
lir_node *lir_fold_floor(lir_context *c, lir_node *n) { return round(c, n, CFOLD_ROUND_DOWN); }
lir_node *lir_fold_round_even(lir_context *c, lir_node *n) { return round(c, n, CFOLD_ROUND_TE); }
lir_node *lir_fold_round_away(lir_context *c, lir_node *n) { return round(c, n, CFOLD_ROUND_TA); }
lir_node *lir_fold_trunc(lir_context *c, lir_node *n) { return round(c, n, CFOLD_ROUND_TZ); }

// ---- clamps, NaN propagated, the maximum taken first ----

lir_node *lir_fold_saturate(lir_context *c, lir_node *n) {
  return floatUnary(c, n, [](uint32_t w, uint64_t x) { return minNan(w, maxNan(w, x, 0), oneOf(w)); });
}
lir_node *lir_fold_max_zero(lir_context *c, lir_node *n) {
  return floatUnary(c, n, [](uint32_t w, uint64_t x) { return maxNan(w, x, 0); });
}
lir_node *lir_fold_clamp_unit(lir_context *c, lir_node *n) {
  return floatUnary(c, n, [](uint32_t w, uint64_t x) { return minNan(w, maxNan(w, x, oneOf(w, true)), oneOf(w)); });
}

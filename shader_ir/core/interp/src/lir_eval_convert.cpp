// Conversion evaluators: the float conversions through the GPU arithmetic model (FLOAT_WIDEN, FLOAT_NARROW,
// FLOAT_TO_SINT, FLOAT_TO_UINT, SINT_TO_FLOAT, UINT_TO_FLOAT, BOOL_TO_FLOAT, FLOAT_TO_BOOL) and the integer and boolean
// conversions (COPY and the others). Source lanes at operand 0's width, result lanes at the node's; a width pair an
// opcode does not serve is declined.
#include "cfold.h"
#include "lir_eval.h"

namespace lir_eval {

namespace {

// Payload word 0 of a rounding conversion: 0..3 select that mode, anything else rounds toward zero.
cfold_rounding_mode roundingOf(const lir_node *node) {
  uint32_t selector = node->payload[0];
  return selector <= 3 ? static_cast<cfold_rounding_mode>(selector) : CFOLD_ROUND_TZ;
}

bool isFloatWidth(uint32_t width) { return width >= lir_width_16 && width <= lir_width_64; }

// Float to integer (48 signed, 49 unsigned): the model converts to the widest integer of the source format with
// its own saturation, then the result is clamped to the destination range. The fp16/fp32 sources of wider
// destinations are widened exactly first.
uint64_t floatToInt(bool isSigned, uint32_t from, uint32_t to, uint64_t x, cfold_rounding_mode m) {
  uint32_t toBits = lir_width_class_bytes(to) * 8;
  uint32_t x32 = static_cast<uint32_t>(x);
  int64_t s;
  uint64_t u;
  if (from == lir_width_16 && to <= lir_width_16) {
    s = cfold_f16_to_s16(x32, m);
    u = cfold_f16_to_u16(x32, m);
  } else if ((from == lir_width_16 && to == lir_width_32) || (from == lir_width_32 && to <= lir_width_32)) {
    uint32_t f = from == lir_width_16 ? cfold_f16_to_f32(x32) : x32;
    s = cfold_f32_to_s32(f, m);
    u = cfold_f32_to_u32(f, m);
  } else {
    uint64_t d = from == lir_width_16 ? cfold_f32_to_f64(cfold_f16_to_f32(x32))
                 : from == lir_width_32 ? cfold_f32_to_f64(x32)
                                        : x;
    s = cfold_f64_to_s64(d, m);
    u = cfold_f64_to_u64(d, m);
  }
  if (isSigned) {
    int64_t max = toBits >= 64 ? INT64_MAX : (int64_t{1} << (toBits - 1)) - 1;
    int64_t min = -max - 1;
    return static_cast<uint64_t>(s > max ? max : s < min ? min : s);
  }
  uint64_t max = lir_lane_mask(toBits);
  return u > max ? max : u;
}

// Integer to float (59 signed, 60 unsigned).
uint64_t intToFloat(bool isSigned, uint32_t from, uint32_t to, uint64_t x, cfold_rounding_mode m) {
  uint32_t fromBits = lir_width_class_bytes(from) * 8;
  int64_t s = lir_lane_sign_extend(x, fromBits);
  if (to == lir_width_64)
    return isSigned ? cfold_s64_to_f64(s, m) : cfold_u64_to_f64(x, m);
  if (from == lir_width_64) {
    uint64_t d = isSigned ? cfold_s64_to_f64(s, m) : cfold_u64_to_f64(x, m);
    return to == lir_width_32 ? cfold_f64_to_f32(d, m) : cfold_f64_to_f16(d, m);
  }
  if (to == lir_width_32)
    return isSigned ? cfold_s32_to_f32(static_cast<int32_t>(s), m) : cfold_u32_to_f32(static_cast<uint32_t>(x), m);
  // fp16: 8- and 16-bit sources round once, 32-bit sources twice through fp32.
  if (from == lir_width_32)
    return cfold_f32_to_f16(isSigned ? cfold_s32_to_f32(static_cast<int32_t>(s), m)
                                     : cfold_u32_to_f32(static_cast<uint32_t>(x), m),
                            m);
  return isSigned ? cfold_s32_to_f16(static_cast<int32_t>(s), m) : cfold_u32_to_f16(static_cast<uint32_t>(x), m);
}

uint64_t oneOf(uint32_t width) {
  return width == lir_width_16 ? 0x3c00u : width == lir_width_32 ? 0x3f800000u : 0x3ff0000000000000ull;
}

// Whether the opcode serves the (source, destination) pair.
bool serves(lir_opcode op, uint32_t from, uint32_t to) {
  bool f = isFloatWidth(from), t = isFloatWidth(to);
  switch (op) {
  case LIR_OP_FLOAT_WIDEN:
    return f && t && to > from;
  case LIR_OP_FLOAT_NARROW:
    return f && t && to < from;
  case LIR_OP_FLOAT_TO_SINT:
  case LIR_OP_FLOAT_TO_UINT:
    return f;
  case LIR_OP_SINT_TO_FLOAT:
  case LIR_OP_UINT_TO_FLOAT:
  case LIR_OP_BOOL_TO_FLOAT:
    return t;
  case LIR_OP_FLOAT_TO_BOOL:
    return f;
  case LIR_OP_BOOL_WIDEN:
  case LIR_OP_SIGN_EXTEND:
    return to > from;
  case LIR_OP_BOOL_NARROW:
  case LIR_OP_TRUNCATE:
  case LIR_OP_NARROW_TO_HIGH:
  case LIR_OP_NARROW_SAT_SIGNED:
  case LIR_OP_NARROW_SAT_UNSIGNED:
    return to < from;
  case LIR_OP_ZERO_EXTEND:
    return to >= from;
  default: // BOOL_TO_INT, INT_TO_BOOL: every pair
    return true;
  }
}

uint64_t convertLane(lir_opcode op, uint32_t from, uint32_t to, uint64_t x, cfold_rounding_mode m) {
  uint32_t fromBits = lir_width_class_bytes(from) * 8, toBits = lir_width_class_bytes(to) * 8;
  uint32_t x32 = static_cast<uint32_t>(x);
  switch (op) {
  case LIR_OP_FLOAT_WIDEN:
    if (from == lir_width_16)
      return to == lir_width_32 ? cfold_f16_to_f32(x32) : cfold_f32_to_f64(cfold_f16_to_f32(x32));
    return cfold_f32_to_f64(x32);
  case LIR_OP_FLOAT_NARROW:
    if (from == lir_width_32)
      return cfold_f32_to_f16(x32, m);
    return to == lir_width_16 ? cfold_f64_to_f16(x, m) : cfold_f64_to_f32(x, m);
  case LIR_OP_FLOAT_TO_SINT:
  case LIR_OP_FLOAT_TO_UINT:
    return floatToInt(op == LIR_OP_FLOAT_TO_SINT, from, to, x, m);
  case LIR_OP_SINT_TO_FLOAT:
  case LIR_OP_UINT_TO_FLOAT:
    return intToFloat(op == LIR_OP_SINT_TO_FLOAT, from, to, x, m);
  case LIR_OP_BOOL_TO_FLOAT:
    return x ? oneOf(to) : 0;
  case LIR_OP_FLOAT_TO_BOOL: { // nonzero: any bit besides the sign
    uint64_t magnitude = x & lir_lane_mask(fromBits - 1);
    return magnitude ? lir_lane_mask(toBits) : 0;
  }
  case LIR_OP_BOOL_WIDEN:
  case LIR_OP_INT_TO_BOOL:
    return x ? lir_lane_mask(toBits) : 0;
  case LIR_OP_BOOL_TO_INT:
    return x ? 1 : 0;
  case LIR_OP_BOOL_NARROW:
  case LIR_OP_TRUNCATE:
    return x;
  case LIR_OP_NARROW_TO_HIGH:
    return x >> (fromBits - toBits);
  case LIR_OP_NARROW_SAT_SIGNED: {
    int64_t s = lir_lane_sign_extend(x, fromBits);
    int64_t max = (int64_t{1} << (toBits - 1)) - 1, min = -max - 1;
    return static_cast<uint64_t>(s > max ? max : s < min ? min : s);
  }
  case LIR_OP_NARROW_SAT_UNSIGNED:
    return x > lir_lane_mask(toBits) ? lir_lane_mask(toBits) : x;
  case LIR_OP_SIGN_EXTEND:
    return static_cast<uint64_t>(lir_lane_sign_extend(x, fromBits));
  default: // ZERO_EXTEND
    return x;
  }
}

} // namespace

// Lane-wise conversions.
lir_node *evalConvert(lir_context *, lir_node *node, uint32_t) {
  lir_opcode op = node->opcode;
  lir_lanes l = lir_lanes_of(node->type);
  if (!lir_node_get_operand(node, 0))
    return nullptr;
  lir_lanes s = operandLanes(node, 0);
  if (l.width > lir_width_64 || s.width > lir_width_64 || !serves(op, s.width, l.width))
    return nullptr;
  const uint8_t *a = operandBytes(node, 0, l.count * s.bytes);
  if (!a)
    return nullptr;
  cfold_rounding_mode m = roundingOf(node);
  uint8_t out[kMaxValueBytes];
  for (uint32_t i = 0; i < l.count; ++i)
    lir_lane_store(out, l.bytes, i,
                   convertLane(op, s.width, l.width, lir_lane_load(a, s.bytes, i), m) & lir_lane_mask(l.bits()));
  return commit(node, out, l.total());
}

// COPY: the source bytes reinterpreted; values of different sizes are declined.
lir_node *evalBitCast(lir_context *, lir_node *node, uint32_t) {
  uint32_t bytes = lir_type_byte_size(node->type);
  lir_node *source = lir_node_get_operand(node, 0);
  if (!source || lir_type_byte_size(source->type) != bytes || bytes > kMaxValueBytes)
    return nullptr;
  const uint8_t *a = operandBytes(node, 0, bytes);
  return a ? commit(node, a, bytes) : nullptr;
}

} // namespace lir_eval

// Conversion evaluators: float conversions through the GPU arithmetic model (42, 44, 47, 48, 49, 50, 59, 60) and
// the integer and boolean conversions (41, 43, 45, 46, 53..58, 61). Source lanes at operand 0's width, result
// lanes at the node's; a width pair an opcode does not serve is declined.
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
  uint64_t max = laneMask(toBits);
  return u > max ? max : u;
}

// Integer to float (59 signed, 60 unsigned).
uint64_t intToFloat(bool isSigned, uint32_t from, uint32_t to, uint64_t x, cfold_rounding_mode m) {
  uint32_t fromBits = lir_width_class_bytes(from) * 8;
  int64_t s = signExtend(x, fromBits);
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
bool serves(uint32_t op, uint32_t from, uint32_t to) {
  bool f = isFloatWidth(from), t = isFloatWidth(to);
  switch (op) {
  case 42:
    return f && t && to > from;
  case 50:
    return f && t && to < from;
  case 48:
  case 49:
    return f;
  case 59:
  case 60:
  case 44:
    return t;
  case 47:
    return f;
  case 43:
  case 58:
    return to > from;
  case 46:
  case 54:
  case 55:
  case 56:
  case 57:
    return to < from;
  case 61:
    return to >= from;
  default: // 45, 53: every pair
    return true;
  }
}

uint64_t convertLane(uint32_t op, uint32_t from, uint32_t to, uint64_t x, cfold_rounding_mode m) {
  uint32_t fromBits = lir_width_class_bytes(from) * 8, toBits = lir_width_class_bytes(to) * 8;
  uint32_t x32 = static_cast<uint32_t>(x);
  switch (op) {
  case 42:
    if (from == lir_width_16)
      return to == lir_width_32 ? cfold_f16_to_f32(x32) : cfold_f32_to_f64(cfold_f16_to_f32(x32));
    return cfold_f32_to_f64(x32);
  case 50:
    if (from == lir_width_32)
      return cfold_f32_to_f16(x32, m);
    return to == lir_width_16 ? cfold_f64_to_f16(x, m) : cfold_f64_to_f32(x, m);
  case 48:
  case 49:
    return floatToInt(op == 48, from, to, x, m);
  case 59:
  case 60:
    return intToFloat(op == 59, from, to, x, m);
  case 44:
    return x ? oneOf(to) : 0;
  case 47: { // nonzero: any bit besides the sign
    uint64_t magnitude = x & laneMask(fromBits - 1);
    return magnitude ? laneMask(toBits) : 0;
  }
  case 43:
  case 53:
    return x ? laneMask(toBits) : 0;
  case 45:
    return x ? 1 : 0;
  case 46:
  case 54:
    return x;
  case 55:
    return x >> (fromBits - toBits);
  case 56: {
    int64_t s = signExtend(x, fromBits);
    int64_t max = (int64_t{1} << (toBits - 1)) - 1, min = -max - 1;
    return static_cast<uint64_t>(s > max ? max : s < min ? min : s);
  }
  case 57:
    return x > laneMask(toBits) ? laneMask(toBits) : x;
  case 58:
    return static_cast<uint64_t>(signExtend(x, fromBits));
  default: // 61
    return x;
  }
}

} // namespace

// Lane-wise conversions; the selector is the opcode.
lir_node *evalConvert(lir_context *, lir_node *node, uint32_t op) {
  Lanes l = lanesOf(node->type);
  if (!lir_node_get_operand(node, 0))
    return nullptr;
  Lanes s = operandLanes(node, 0);
  if (l.width > lir_width_64 || s.width > lir_width_64 || !serves(op, s.width, l.width))
    return nullptr;
  const uint8_t *a = operandBytes(node, 0, l.count * s.bytes);
  if (!a)
    return nullptr;
  cfold_rounding_mode m = roundingOf(node);
  uint8_t out[kMaxValueBytes];
  for (uint32_t i = 0; i < l.count; ++i)
    storeLane(out, l.bytes, i, convertLane(op, s.width, l.width, loadLane(a, s.bytes, i), m) & laneMask(l.bits()));
  return commit(node, out, l.total());
}

// Opcode 41: the source bytes reinterpreted; values of different sizes are declined.
lir_node *evalBitCast(lir_context *, lir_node *node, uint32_t) {
  uint32_t bytes = lir_type_byte_size(node->type);
  lir_node *source = lir_node_get_operand(node, 0);
  if (!source || lir_type_byte_size(source->type) != bytes || bytes > kMaxValueBytes)
    return nullptr;
  const uint8_t *a = operandBytes(node, 0, bytes);
  return a ? commit(node, a, bytes) : nullptr;
}

} // namespace lir_eval

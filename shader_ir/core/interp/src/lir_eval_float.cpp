// Float arithmetic evaluators: add, multiply, zero-wins multiply, negate, absolute value, the five roundings, the
// three clamps and the vec3/vec4 prescale, every lane through the GPU arithmetic model (mode 3, payload 0).
#include "cfold.h"
#include "lir_eval.h"

using namespace cfold_shader_ir;

namespace lir_eval {

namespace {

// Bits of a lane format without its sign, and its infinity.
struct FloatFormat {
  // The sign bit alone, so and-ing with its complement leaves the magnitude: fp16 0xbc00 becomes
  // 0x3c00.
  uint64_t sign;
  // Positive infinity. A magnitude equal to it is an infinity and a larger one is a NaN, such as
  // fp16 0x7e00 against 0x7c00.
  uint64_t inf;
};

// Any width class other than 16 and 32 is taken as fp64, so 8-bit lanes must be declined before
// this is called; evalFloatArith does that.
FloatFormat formatOf(uint32_t width) {
  switch (width) {
  case lir_width_16:
    return {0x8000u, 0x7c00u};
  case lir_width_32:
    return {0x80000000u, 0x7f800000u};
  default:
    return {0x8000000000000000ull, 0x7ff0000000000000ull};
  }
}

// FMUL_ZERO_WINS: a zero factor wins over an infinity or a NaN.
uint64_t zeroWinsLane(uint32_t width, uint64_t a, uint64_t b) {
  FloatFormat f = formatOf(width);
  // Comparing magnitudes lets -0 count as a zero and makes the NaN and infinity tests independent
  // of sign.
  uint64_t ma = a & ~f.sign, mb = b & ~f.sign;
  bool zeroA = ma == 0, zeroB = mb == 0;
  // NaN times zero gives the zero operand with its own sign; the sign of the NaN is ignored.
  if (ma > f.inf && zeroB)
    return b;
  if (zeroA && mb > f.inf)
    return a;
  // Infinity times zero keeps the sign rule of a product: fp16 0xfc00 times 0x0000 gives 0x8000,
  // which is -0.
  if (ma == f.inf && zeroB)
    return b ^ (a & f.sign);
  if (zeroA && mb == f.inf)
    return a ^ (b & f.sign);
  // Everything else is an ordinary product, including zero times a finite value and a NaN times a
  // nonzero value.
  return multiplyLane(width, a, b);
}

uint64_t roundLane(uint32_t width, uint64_t a, cfold_rounding_mode mode) {
  switch (width) {
  case lir_width_16:
    return cfold_round_f16(static_cast<uint32_t>(a), mode);
  case lir_width_32:
    return cfold_round_f32(static_cast<uint32_t>(a), mode);
  default:
    return cfold_round_f64(a, mode);
  }
}

uint64_t maxNanLane(uint32_t width, uint64_t a, uint64_t b) {
  switch (width) {
  case lir_width_16:
    return cfold_max_nan_f16(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  case lir_width_32:
    return cfold_max_nan_f32(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  default:
    return cfold_max_nan_f64(a, b);
  }
}

uint64_t minNanLane(uint32_t width, uint64_t a, uint64_t b) {
  switch (width) {
  case lir_width_16:
    return cfold_min_nan_f16(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  case lir_width_32:
    return cfold_min_nan_f32(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  default:
    return cfold_min_nan_f64(a, b);
  }
}

// 1.0 and -1.0 of the lane format.
uint64_t oneOf(uint32_t width, bool negative) {
  FloatFormat f = formatOf(width);
  uint64_t one = width == lir_width_16 ? 0x3c00u : width == lir_width_32 ? 0x3f800000u : 0x3ff0000000000000ull;
  return negative ? one | f.sign : one;
}

uint64_t evalLane(lir_opcode op, uint32_t width, uint64_t a, uint64_t b) {
  switch (op) {
  case LIR_OP_FADD:
    if (width == lir_width_16)
      return cfold_add_f16(static_cast<uint32_t>(a), static_cast<uint32_t>(b), CFOLD_ROUND_TE, 0);
    if (width == lir_width_32)
      return cfold_add_f32(static_cast<uint32_t>(a), static_cast<uint32_t>(b), CFOLD_ROUND_TE, 0);
    return cfold_add_f64(a, b, CFOLD_ROUND_TE, 0);
  case LIR_OP_FMUL:
    return multiplyLane(width, a, b);
  case LIR_OP_FMUL_ZERO_WINS:
    return zeroWinsLane(width, a, b);
  case LIR_OP_FNEG:
    // Negation and absolute value touch only the sign bit, so a NaN keeps its payload and nothing
    // is rounded.
    return a ^ formatOf(width).sign;
  case LIR_OP_FABS:
    return a & ~formatOf(width).sign;
  case LIR_OP_FCEIL:
    return roundLane(width, a, CFOLD_ROUND_UP);
  case LIR_OP_FFLOOR:
    return roundLane(width, a, CFOLD_ROUND_DOWN);
  case LIR_OP_FROUND_EVEN:
    return roundLane(width, a, CFOLD_ROUND_TE);
  case LIR_OP_FROUND_AWAY:
    return roundLane(width, a, CFOLD_ROUND_TA);
  case LIR_OP_FTRUNC:
    return roundLane(width, a, CFOLD_ROUND_TZ);
  case LIR_OP_FSAT:
    // Raised to at least 0, then lowered to at most 1: 3.0 passes the maximum unchanged and
    // becomes 1.0, while -1.25 becomes 0 at the first step.
    return minNanLane(width, maxNanLane(width, a, 0), oneOf(width, false));
  case LIR_OP_FMAX_ZERO:
    return maxNanLane(width, a, 0);
  // Every opcode without a case above lands here and is clamped to -1..1, so a new opcode routed
  // to this family needs its own case.
  default: // FCLAMP_SNORM
    return minNanLane(width, maxNanLane(width, a, oneOf(width, true)), oneOf(width, false));
  }
}

} // namespace

// Shared by FMUL and the fallback of FMUL_ZERO_WINS, so both give the same bits for ordinary
// factors.
uint64_t multiplyLane(uint32_t width, uint64_t a, uint64_t b) {
  switch (width) {
  case lir_width_16:
    return cfold_mul_f16(static_cast<uint32_t>(a), static_cast<uint32_t>(b), CFOLD_ROUND_TE, 0);
  case lir_width_32:
    // Two 24-bit significands give a product of at most 48 bits, which fits the 53 of fp64, so the
    // narrowing is the only step that rounds.
    return cfold_f64_to_f32(cfold_mul_f32_to_f64(static_cast<uint32_t>(a), static_cast<uint32_t>(b), 0),
                            CFOLD_ROUND_TE);
  default:
    return cfold_mul_f64(a, b, CFOLD_ROUND_TE, 0);
  }
}

// Lane-wise float operations on fp16, fp32 and fp64 lanes; 8-bit lanes carry no float and are declined.
lir_node *evalFloatArith(lir_context *, lir_node *node, uint32_t) {
  lir_opcode op = node->opcode;
  lir_lanes l = lir_lanes_of(node->type);
  // This test relies on the width classes being ordered by size, and it is what allows the default
  // branches of the lane helpers to mean fp64.
  if (l.width < lir_width_16 || l.width > lir_width_64)
    return nullptr;
  const uint8_t *a = operandBytes(node, 0, l.total());
  // A one-operand opcode aliases b to a, so the null check and the loop serve both kinds; evalLane
  // ignores b for those opcodes.
  const uint8_t *b = lir_opcode_operand_count(op) == 2 ? operandBytes(node, 1, l.total()) : a;
  if (!a || !b)
    return nullptr;
  uint8_t out[kMaxValueBytes];
  for (uint32_t i = 0; i < l.count; ++i)
    lir_lane_store(out, l.bytes, i, evalLane(op, l.width, lir_lane_load(a, l.bytes, i), lir_lane_load(b, l.bytes, i)));
  return commit(node, out, l.total());
}

// PRESCALE_VEC3 and PRESCALE_VEC4: the model's prescale of fp16 or fp32 lanes, four lanes written. A node of
// fewer than four lanes, or of other lanes, is declined.
lir_node *evalFloatPrescale(lir_context *, lir_node *node, uint32_t) {
  lir_opcode op = node->opcode;
  lir_lanes l = lir_lanes_of(node->type);
  uint32_t inLanes = op == LIR_OP_PRESCALE_VEC3 ? 3 : 4;
  if ((l.width != lir_width_16 && l.width != lir_width_32) || l.count < 4)
    return nullptr;
  // Only the lanes actually read are required: an fp16 PRESCALE_VEC3 needs 6 bytes, so a
  // three-lane operand is enough for a four-lane node.
  const uint8_t *a = operandBytes(node, 0, inLanes * l.bytes);
  if (!a)
    return nullptr;
  // Zeroed so that the fourth input is defined for PRESCALE_VEC3, whose loop fills three. Each
  // lane takes a 32-bit slot, even for fp16.
  uint32_t in[4] = {}, out[4];
  for (uint32_t i = 0; i < inLanes; ++i)
    in[i] = static_cast<uint32_t>(lir_lane_load(a, l.bytes, i));
  if (l.width == lir_width_16)
    (op == LIR_OP_PRESCALE_VEC3 ? cfold_vec3_prescale_f16 : cfold_vec4_prescale_f16)(in, out);
  else
    (op == LIR_OP_PRESCALE_VEC3 ? cfold_vec3_prescale_f32 : cfold_vec4_prescale_f32)(in, out);
  // Four fp32 lanes, the widest format accepted above, fill these 16 bytes exactly; fp16 uses the
  // first 8.
  uint8_t bytes[16];
  for (uint32_t i = 0; i < 4; ++i)
    lir_lane_store(bytes, l.bytes, i, out[i]);
  return commit(node, bytes, 4 * l.bytes);
}

} // namespace lir_eval

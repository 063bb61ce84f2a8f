// Shared pieces of the interpreter's evaluators: lane access, operand buffers and the evaluator table entries.
//
// An evaluator computes the value of the current node from its operands' constant views into a local buffer and
// stores it with one copy. It answers the node when it evaluated it and null when it declines: a lane format the
// operation does not serve, an operand that has fewer bytes than the operation reads, a node that would be written
// past its own buffer. A declined node's buffer is left untouched.
#ifndef LIR_EVAL_H
#define LIR_EVAL_H

#include <stdint.h>
#include <string.h>

#include "lir_interp.h"
#include "lir_lanes.h"
#include "lir_opcode.h"

namespace lir_eval {

constexpr uint32_t kMaxLanes = LIR_MAX_LANES;
constexpr uint32_t kMaxValueBytes = LIR_MAX_VALUE_BYTES;

using Evaluator = lir_node *(*)(lir_context *context, lir_node *node, uint32_t selector);

// The bytes of operand `slot` through its constant view, when the operand holds at least `needed` bytes; else
// null.
inline const uint8_t *operandBytes(lir_node *node, uint32_t slot, uint32_t needed) {
  lir_node *view = lir_interp_operand_as_const(node, slot);
  if (!view || lir_type_byte_size(view->type) < needed)
    return nullptr;
  return static_cast<const uint8_t *>(view->payload_ptr);
}

// The operand's lane format (its own type); only valid for a slot that has an operand.
inline lir_lanes operandLanes(const lir_node *node, uint32_t slot) {
  return lir_lanes_of(lir_node_get_operand(node, slot)->type);
}

// lir_lanes of the node and operands 0 and 1 read at them; false when the width is not 8..64 bits or an operand holds
// fewer bytes than the node's lanes.
inline bool binaryOperands(lir_node *node, lir_lanes *lanes, const uint8_t **a, const uint8_t **b) {
  *lanes = lir_lanes_of(node->type);
  if (lanes->width > lir_width_64)
    return false;
  *a = operandBytes(node, 0, lanes->total());
  *b = operandBytes(node, 1, lanes->total());
  return *a && *b;
}

// Stores the computed lanes into the node's buffer with one copy and answers the node.
inline lir_node *commit(lir_node *node, const uint8_t *result, uint32_t bytes) {
  if (bytes)
    memcpy(node->value, result, bytes);
  return node;
}

// Codes of the special-function unit's functions the special-function evaluators call beyond those the rows name.
enum : uint32_t {
  kUnitPowSetup = 23,
  kUnitClampedRecip = 26,
  kUnitPowStep = 32,
};

// Evaluators by family, each in the file of its operations (the runner's file keeps the few it evaluates itself);
// an opcode's row names its family and selector. A family of several opcodes tells them apart by the node's opcode
// unless its selector does.
lir_node *evalFloatArith(lir_context *, lir_node *, uint32_t);
lir_node *evalFloatPrescale(lir_context *, lir_node *, uint32_t);
lir_node *evalBitCount(lir_context *, lir_node *, uint32_t);
lir_node *evalIntArith(lir_context *, lir_node *, uint32_t);
lir_node *evalBitwise(lir_context *, lir_node *, uint32_t);
lir_node *evalSwizzle(lir_context *, lir_node *, uint32_t);
lir_node *evalCombine(lir_context *, lir_node *, uint32_t);
lir_node *evalExtract(lir_context *, lir_node *, uint32_t);
lir_node *evalCompare(lir_context *, lir_node *, uint32_t);
lir_node *evalConvert(lir_context *, lir_node *, uint32_t);
lir_node *evalBitCast(lir_context *, lir_node *, uint32_t);
lir_node *evalFma(lir_context *, lir_node *, uint32_t);
lir_node *evalDot(lir_context *, lir_node *, uint32_t);
lir_node *evalMinMax(lir_context *, lir_node *, uint32_t);
lir_node *evalUnitFunction(lir_context *, lir_node *, uint32_t);
lir_node *evalSpecialFunction(lir_context *, lir_node *, uint32_t);

// The float multiply of one lane at width class 1, 2 or 3, as FMUL computes it (mode 3, payload 0).
uint64_t multiplyLane(uint32_t width, uint64_t a, uint64_t b);

} // namespace lir_eval

#endif // LIR_EVAL_H

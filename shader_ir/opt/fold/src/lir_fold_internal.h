// What the folders share: lane access to constant operands, the result builder of a lane width, and the folds of
// the dispatcher's own table that have no public name.
#ifndef LIR_FOLD_INTERNAL_H
#define LIR_FOLD_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "lir_const.h"
#include "lir_fold.h"
#include "lir_lanes.h"
#include "lir_opcode.h"

namespace lir_fold {

constexpr uint32_t kMaxLanes = LIR_MAX_LANES;
constexpr uint32_t kMaxBytes = LIR_MAX_VALUE_BYTES;

// The node's lane format when it is one a folder can build: a width class 0 to 3 and 1 to 16 lanes.
inline bool shapeOk(const lir_lanes &s) { return s.width <= lir_width_64 && s.count >= 1 && s.count <= kMaxLanes; }

// The component array of constant operand `slot` when it holds at least `bytes` bytes, else null: no folder reads
// past the components an operand has.
inline const uint8_t *components(const lir_node *node, uint32_t slot, uint32_t bytes) {
  const lir_node *operand = lir_node_get_operand(node, slot);
  if (!operand || operand->opcode != LIR_OP_CONSTANT || !operand->payload_ptr ||
      lir_type_byte_size(operand->type) < bytes)
    return nullptr;
  return static_cast<const uint8_t *>(operand->payload_ptr);
}

inline lir_lanes operandShape(const lir_node *node, uint32_t slot) {
  return lir_lanes_of(lir_node_get_operand(node, slot)->type);
}

inline uint64_t signBit(uint32_t width) {
  return width == lir_width_16 ? 0x8000u : width == lir_width_32 ? 0x80000000u : 0x8000000000000000ull;
}

// A float lane format: fp16, fp32 or fp64 (width classes 1 to 3).
inline bool isFloatWidth(uint32_t width) { return width >= lir_width_16 && width <= lir_width_64; }

// The new constant of the node's type in the node's block: count lanes of the width class, built by the builder of
// that width; null when the pool is exhausted.
lir_node *buildLanes(lir_context *context, const lir_node *node, uint32_t width, uint32_t count, const uint8_t *lanes);

} // namespace lir_fold

// The dispatcher's own folds, the comparison reductions it folds itself, and the two answers of the opcodes that do
// not fold: the node unchanged, or failure.
lir_node *lir_fold_fmul_zero_wins(lir_context *context, lir_node *node);
lir_node *lir_fold_recip(lir_context *context, lir_node *node);
lir_node *lir_fold_clamp_signed(lir_context *context, lir_node *node);
lir_node *lir_fold_dot(lir_context *context, lir_node *node);
lir_node *lir_fold_float_cmp_all_halves(lir_context *context, lir_node *node);
lir_node *lir_fold_float_cmp_any_halves(lir_context *context, lir_node *node);
lir_node *lir_fold_int_cmp_all(lir_context *context, lir_node *node);
lir_node *lir_fold_int_cmp_all_halves(lir_context *context, lir_node *node);
lir_node *lir_fold_int_cmp_any(lir_context *context, lir_node *node);
lir_node *lir_fold_int_cmp_any_halves(lir_context *context, lir_node *node);
lir_node *lir_fold_keep(lir_context *context, lir_node *node);
lir_node *lir_fold_fail(lir_context *context, lir_node *node);

#endif // LIR_FOLD_INTERNAL_H

// What the canonicaliser and the rules share: flags, condition-code tables and builders of simplified nodes.
#include "lir_rule_internal.h"
#include "lir_swizzle_legal.h"

// Support code with no state of its own: what it does depends on its arguments and on the options
// reachable from the context. The tables map a comparison's code to the one for exchanged operands
// or the opposite outcome, and the builders mostly pass new nodes through simplification, so a
// caller may get back a different kind of node.
const uint8_t lir_cmp_swap[16] = {0, 1, 4, 5, 2, 3, 8, 9, 6, 7, 10, 11, 14, 15, 12, 13};
// Codes 6 to 9 give 16, which is no code at all, so test for it before using the result as an
// index.
const uint8_t lir_cmp_swap_signed[16] = {0, 1, 4, 5, 2, 3, 16, 16, 16, 16, 10, 11, 14, 15, 12, 13};
// Only 12 entries: a code of 12 or more reads past the end.
const uint8_t lir_cmp_negate[12] = {1, 0, 5, 4, 3, 2, 9, 8, 7, 6, 11, 10};

// Folds codes that read alike into one: 7 becomes 15 in the FCMP range and 12 becomes 9 in the
// ICMP range.
uint32_t lir_cmp_code_read(lir_opcode opcode, uint32_t code) {
  if (opcode >= LIR_OP_IEQ && opcode <= LIR_OP_IEQ_ANY_HALVES)
    return code == 0 ? 0 : 1;
  if (opcode >= LIR_OP_FCMP && opcode <= LIR_OP_FCMP_ANY_HALVES)
    return code >= 10 && code <= 14 ? code : 15;
  if (opcode >= LIR_OP_ICMP && opcode <= LIR_OP_ICMP_ANY_HALVES)
    return code <= 8 ? code : 9;
  return code;
}

lir_rule_flags lir_rule_flags_of(const lir_context *context) {
  const lir_shader_desc *desc = context ? context->shader_desc : nullptr;
  const lir_compile_options *options = desc ? desc->options : nullptr;
  // A false signed_zeros is the permissive value, but the max and min rules test nan_relaxed first
  // and so change nothing here.
  if (!options)
    return {false, false, false};
  return {options->nan_relaxed != 0, options->fp_reassociate != 0, options->signed_zeros != 0};
}

lir_node *lir_build_not(lir_context *context, lir_node *value) {
  // x NAND x is NOT x, bit by bit: 0101 gives 1010.
  return lir_simplified(context, lir_build_binary(context, value->block, LIR_OP_NAND, value->type, value, value));
}

int lir_rule_swizzle_allowed(const lir_context *context, lir_swizzle lanes, lir_type type, uint32_t source_count) {
  return !lir_context_has_option(context, LIR_OPT_SWIZZLES_LEGAL) || lir_swizzle_is_legal(lanes, type, source_count);
}

lir_node *lir_build_swizzle_lanes(lir_context *context, lir_block *block, lir_type type, lir_swizzle lanes,
                                  lir_node *value) {
  uint32_t words[4];
  lir_swizzle_to_words(lanes, words);
  return lir_simplified(context, lir_build_swizzle(context, block, type, words, value));
}

lir_node *lir_build_const_like(lir_context *context, lir_block *block, lir_type type, double value) {
  uint32_t width = lir_type_width_class(type), n = lir_type_count(type);
  if (lir_type_get_kind(type) == lir_kind_float)
    return lir_build_const_float(context, block, n, width, value);
  // The fraction is dropped, so 2.7 gives 2; -1.0 sets all 64 bits, hence both halves.
  int64_t integer = static_cast<int64_t>(value);
  uint64_t bits = static_cast<uint64_t>(integer);
  return lir_build_const_int(context, block, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), n,
                             width);
}

lir_node *lir_build_const_raw(lir_context *context, lir_block *block, lir_type type, uint64_t bits) {
  uint32_t n = lir_type_count(type);
  if (n > 16)
    return nullptr;
  uint64_t lanes[16];
  for (uint32_t i = 0; i < n; ++i)
    lanes[i] = bits;
  return lir_build_const_from_u64(context, block, type, n, lanes);
}

int lir_const_all_negative_zero(const lir_node *node) {
  if (!lir_is_const(node) || lir_type_get_kind(node->type) != lir_kind_float)
    return 0;
  // Compares bits because -0.0 equals 0.0 as a number; a 16-bit lane must be 0x8000.
  uint32_t bits = 8 * lir_width_class_bytes(lir_type_width_class(node->type));
  return lir_const_all_equal_u(node, uint64_t{1} << (bits - 1));
}

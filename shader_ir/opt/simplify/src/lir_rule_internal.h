// What the canonicaliser, the rewrite dispatcher and the rules share: the float flags, constant tests, builders of
// simplified nodes and the rules the dispatcher calls.
#ifndef LIR_RULE_INTERNAL_H
#define LIR_RULE_INTERNAL_H

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opcode.h"
#include "lir_simplify.h"

// The float flags of the compile options; all clear without options.
struct lir_rule_flags {
  bool nan_relaxed;
  bool fp_reassociate;
  bool signed_zeros;
};

lir_rule_flags lir_rule_flags_of(const lir_context *context);

// The node put through the simplifier; null stays null. Builders simplify only while the context asks for
// simplify on build: a rule that wants its intermediate simplified says so with this.
inline lir_node *lir_simplified(lir_context *context, lir_node *node) {
  return node ? lir_simplify_node(context, node) : nullptr;
}

inline bool lir_is_const(const lir_node *node) { return node && node->opcode == LIR_OP_CONSTANT && node->payload_ptr; }
// Every component all ones (booleans: true), or all zero bits (booleans: false).
inline bool lir_const_all_ones(const lir_node *node) { return lir_const_all_equal_s(node, -1); }

// The logical not of a value (a not-and of the value with itself), simplified.
lir_node *lir_build_not(lir_context *context, lir_node *value);
// A swizzle of the value with the lanes, typed with the value's kind and the given width class and count,
// simplified.
lir_node *lir_build_swizzle_lanes(lir_context *context, lir_block *block, lir_type type, lir_swizzle lanes,
                                  lir_node *value);
// Whether a rule may build the swizzle: while swizzles must stay legal, only those the target takes.
int lir_rule_swizzle_allowed(const lir_context *context, lir_swizzle lanes, lir_type type, uint32_t source_count);
// Every component of the float constant exactly -0.0 (only the sign bit of its width).
int lir_const_all_negative_zero(const lir_node *node);
// A constant of the type with the raw bits in every component.
lir_node *lir_build_const_raw(lir_context *context, lir_block *block, lir_type type, uint64_t bits);
// A constant splat of the double in every component of the float type, or of the integer for other kinds.
lir_node *lir_build_const_like(lir_context *context, lir_block *block, lir_type type, double value);

// Condition-code tables: operands exchanged, exchanged for the signed and float codes only (16 for none), and the
// inverted result (codes 0..11).
extern const uint8_t lir_cmp_swap[16];
extern const uint8_t lir_cmp_swap_signed[16];
extern const uint8_t lir_cmp_negate[12];
// The condition a compare of the opcode evaluates for its code word: equality compares read 0 as equal and every
// other word as different, integer orderings read every word above 8 as unsigned less-than, float compares every
// word outside 10..14 as ordered less-than. The tables above hold for the codes this answers, not for a word of
// another set.
uint32_t lir_cmp_code_read(lir_opcode opcode, uint32_t code);

// Reassociation through swizzles (and float negations when allowed): the node the chain reads, and the chain's
// swizzles applied to x and c innermost first (0 when one could not be built).
lir_node *lir_reassoc_walk(lir_node *value, bool through_negations, uint32_t *negations);
int lir_reassoc_rebuild(lir_context *context, lir_node *top, lir_node *inner, lir_node **x, lir_node **c);
// The conversion rules and their follow-on checks; the node itself when none applies.
lir_node *lir_rewrite_conversion(lir_context *context, lir_node *node);
// Rules that the dispatcher holds inline.
lir_node *lir_rule_fcmp(lir_context *context, lir_node *node);
lir_node *lir_rule_nor(lir_context *context, lir_node *node);
lir_node *lir_rule_or(lir_context *context, lir_node *node);
lir_node *lir_rule_xnor(lir_context *context, lir_node *node);
lir_node *lir_rule_fma_zero(lir_context *context, lir_node *node);
lir_node *lir_rule_extract_dynamic(lir_context *context, lir_node *node);
lir_node *lir_rule_dot(lir_context *context, lir_node *node);
// The classes of float values a node may take, from constants, conversions, swizzles, selects and combines.
struct lir_value_classes {
  bool may_nan, may_pos_inf, may_neg_inf, may_zero, may_finite;
};
lir_value_classes lir_node_value_classes(const lir_node *node);
// Equal constants: floats equal component by component or both NaN (with zero_fails, no zero in a); integers
// equal sign-extended.
int lir_const_same_values(const lir_node *a, const lir_node *b, int zero_fails);
// The node's operand 0 when the node maps every special value that operand can take (it takes no finite nonzero
// one) onto itself, the other operands being constants; else the node.
lir_node *lir_rule_special_values(lir_context *context, lir_node *node);
lir_node *lir_rule_fadd(lir_context *context, lir_node *node);
lir_node *lir_rule_fmul(lir_context *context, lir_node *node);
lir_node *lir_rule_fdiv(lir_context *context, lir_node *node);
lir_node *lir_rule_recip(lir_context *context, lir_node *node);
lir_node *lir_rule_fneg(lir_context *context, lir_node *node);
lir_node *lir_rule_fabs(lir_context *context, lir_node *node);
lir_node *lir_rule_pow(lir_context *context, lir_node *node);
lir_node *lir_rule_pown(lir_context *context, lir_node *node);
// The boolean value widened or narrowed to the target's width class (its count kept), simplified.
lir_node *lir_bool_to_mask_width(lir_context *context, lir_block *block, lir_node *value, lir_type target);
// A constant of the type's width from the low bits of each value; the index of the highest set bit (0 for 0 and 1).
lir_node *lir_build_const_from_u64(lir_context *context, lir_block *block, lir_type type, uint32_t count,
                                   const uint64_t *values);
uint32_t lir_u64_highest_bit(uint32_t low, uint32_t high);
lir_node *lir_rule_iadd(lir_context *context, lir_node *node);
lir_node *lir_rule_isub(lir_context *context, lir_node *node);
lir_node *lir_rule_imul(lir_context *context, lir_node *node);
lir_node *lir_rule_idiv(lir_context *context, lir_node *node);
lir_node *lir_rule_zero_operand(lir_context *context, lir_node *node);
lir_node *lir_rule_sub_sat_zero(lir_context *context, lir_node *node);
lir_node *lir_rule_umin_zero(lir_context *context, lir_node *node);
lir_node *lir_rule_shift(lir_context *context, lir_node *node);
// The binary operation over a two-source vector combine, one source of which is an identity or absorbing value of
// the operation: the operation runs only on the lanes of the other source.
lir_node *lir_rule_combine_split(lir_context *context, lir_node *node);

#endif // LIR_RULE_INTERNAL_H

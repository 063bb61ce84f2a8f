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

inline lir_rule_flags lir_rule_flags_of(const lir_context *context) {
  const lir_shader_desc *desc = context ? context->shader_desc : nullptr;
  const lir_compile_options *options = desc ? desc->options : nullptr;
  if (!options)
    return {false, false, false};
  return {options->nan_relaxed != 0, options->fp_reassociate != 0, options->signed_zeros != 0};
}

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

// A boolean whose every lane is all ones or all zero bits, as booleans are: anything of boolean type but a
// reinterpretation of other bits or a constant with other lanes.
int lir_is_lane_mask(const lir_node *value);

// Whether the compare opcode reads the code as the tables below do: equality 0 (equal) and 1 (not equal), the
// integer orderings 0 to 9, the float orderings 10 to 15. The evaluator reads every other code as one of these, so
// a table entry for it would be wrong.
int lir_cmp_code_of_family(lir_opcode op, uint32_t code);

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
lir_node *lir_rule_fmax(lir_context *context, lir_node *node);
lir_node *lir_rule_fmin(lir_context *context, lir_node *node);
lir_node *lir_rule_clamp_nested(lir_context *context, lir_node *node);
lir_node *lir_rule_round(lir_context *context, lir_node *node);
lir_node *lir_rule_op188(lir_context *context, lir_node *node);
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
// Common-operand factoring: N's operands p and q of the factor kind share an operand (matched by mode: the same node
// or equal constants, both all false, both all true); the other two combined by `outer` take the shared one's place.
lir_node *lir_rule_factor(lir_context *context, lir_node *node, uint32_t kind, uint32_t mode, lir_opcode outer,
                          bool second_forms);
// The value wrapped in reinterpretations of the chain's types, innermost first.
lir_node *lir_rebuild_reinterpret_chain(lir_context *context, lir_block *block, lir_node *chain, lir_node *value);
lir_node *lir_rule_and(lir_context *context, lir_node *node);
lir_node *lir_rule_andnot(lir_context *context, lir_node *node);
lir_node *lir_rule_nand(lir_context *context, lir_node *node);
lir_node *lir_rule_ornot(lir_context *context, lir_node *node);
lir_node *lir_rule_xor(lir_context *context, lir_node *node);
lir_node *lir_rule_select(lir_context *context, lir_node *node);
// The compare rules, and their shared steps: a negated operand against zero, equal operands, an integer compare of
// a boolean made integer against zero.
lir_node *lir_compare_negated_operand(lir_context *context, lir_node *node);
lir_node *lir_rule_compare_same(lir_context *context, lir_node *node);
lir_node *lir_compare_of_boolean(lir_context *context, lir_node *node);
lir_node *lir_rule_compare_bool(lir_context *context, lir_node *node);
lir_node *lir_rule_compare_reduce(lir_context *context, lir_node *node);
lir_node *lir_rule_compare_negated(lir_context *context, lir_node *node);
lir_node *lir_rule_icmp(lir_context *context, lir_node *node);
lir_node *lir_rule_compare_halves(lir_context *context, lir_node *node);
lir_node *lir_rule_compare_all_any(lir_context *context, lir_node *node);
// The lane rules: swizzles, vector combines, reinterpretations, inserts at a constant index, constant loads.
lir_node *lir_rule_swizzle(lir_context *context, lir_node *node);
// The swizzle node over the vector combine as a swizzle of the one constant or undef source all its used lanes
// read, typed `type`, with `op` (a conversion or reinterpretation the swizzle read the combine through, or null)
// applied again on top; without op, the combine itself when the swizzle is its identity. Else the node.
lir_node *lir_swizzle_of_combine(lir_context *context, lir_node *node, lir_node *combine, lir_type type,
                                 const lir_node *op);
// The swizzle node over `op` (a conversion or reinterpretation) of `swizzle` as op of one swizzle of the inner
// swizzle's source, composed, so that op works on the lanes used only; else the node.
lir_node *lir_swizzle_through_op(lir_context *context, lir_node *node, lir_node *op, lir_node *swizzle);
// A one-operand node of like's opcode (and payload word, for the conversions that carry one) on the value, typed
// as like with the count; the value itself when it already has that type.
lir_node *lir_reapply_unary(lir_context *context, const lir_node *like, lir_node *value, uint32_t count);
lir_node *lir_rule_vector_combine(lir_context *context, lir_node *node);
// Whether two addresses are the same: same opcodes, equal constants or symbol references, no ordered node, compared
// through one-operand chains and both operands of additions.
int lir_same_address(const lir_node *a, const lir_node *b);
// The value of one group of a combine's lanes: the producer's components at the lanes (lanes, -1 where the group has
// none) as a swizzle, with the conversion between (or null) applied again; the producer itself where its lanes are
// in place. The combine when the swizzle cannot be built legally.
lir_node *lir_combine_group_value(lir_context *context, lir_node *combine, lir_node *producer, lir_swizzle lanes,
                                  lir_node *conversion);
lir_node *lir_rule_reinterpret(lir_context *context, lir_node *node);
lir_node *lir_rule_insert_element(lir_context *context, lir_node *node);
lir_node *lir_rule_const_load(lir_context *context, lir_node *node);
// The projective divides of a whole varying load read through an identity swizzle: the divide of the load itself.
lir_node *lir_rule_op207(lir_context *context, lir_node *node);
// A store of a reinterpretation stores the reinterpreted value itself.
lir_node *lir_rule_op260(lir_context *context, lir_node *node);
// The binary operation over a two-source vector combine, one source of which is an identity or absorbing value of
// the operation: the operation runs only on the lanes of the other source.
lir_node *lir_rule_combine_split(lir_context *context, lir_node *node);

#endif // LIR_RULE_INTERNAL_H

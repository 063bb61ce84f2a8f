/* LIR constant folding: a node whose operands are all constants is replaced by one new constant that holds its
 * value, computed lane by lane with the GPU's own arithmetic (the GPU arithmetic model, rounding mode 3 and NaN
 * payload 0 unless an opcode says otherwise), so that a folded constant has exactly the bits the GPU computes.
 *
 * Every folder takes the context and the node and answers a new constant of the node's type in the node's block,
 * the node itself when it does not fold (a lane format or shape the opcode does not serve is left alone), or null
 * when the pool is exhausted. Folders are called only on nodes whose operands are all constants. */
#ifndef LIR_FOLD_H
#define LIR_FOLD_H

#include <stdint.h>

#include "lir_ir.h"

/* The condition word of the comparisons: operand 0 compared with operand 1. Integer opcodes read 0 to 8 and take
 * any other word as ULT; float opcodes read 10 to 14 and take any other word as OLT. */
enum lir_cmp_cond : uint32_t {
  LIR_CMP_EQ = 0,
  LIR_CMP_NE = 1,
  LIR_CMP_SGE = 2,
  LIR_CMP_SGT = 3,
  LIR_CMP_SLE = 4,
  LIR_CMP_SLT = 5,
  LIR_CMP_UGE = 6,
  LIR_CMP_UGT = 7,
  LIR_CMP_ULE = 8,
  LIR_CMP_ULT = 9,
  LIR_CMP_OEQ = 10,
  LIR_CMP_UNE = 11,
  LIR_CMP_OGE = 12,
  LIR_CMP_OGT = 13,
  LIR_CMP_OLE = 14,
  LIR_CMP_OLT = 15,
};

/* The node's value as a new constant when every operand is a constant and its opcode folds; the node itself when
 * an operand is not a constant, the opcode is above 297 or does not fold; null when the pool is exhausted and for
 * the opcodes whose folding must fail. */
lir_node *lir_fold_node(lir_context *context, lir_node *node);

/* ---- comparators and reducers ---- */

/* All ones of the width when a stands in the condition's relation to b (integer conditions), else 0. */
uint32_t lir_fold_icmp8(uint32_t cond, uint32_t a, uint32_t b);
uint32_t lir_fold_icmp16(uint32_t cond, uint32_t a, uint32_t b);
uint32_t lir_fold_icmp32(uint32_t cond, uint32_t a, uint32_t b);
uint64_t lir_fold_icmp64(uint32_t cond, uint64_t a, uint64_t b);
/* The float condition on two fp64 lanes: all ones or 0. */
uint64_t lir_fold_cmp_f64(uint32_t cond, uint64_t a, uint64_t b);

typedef uint32_t (*lir_fold_cmp32_fn)(uint32_t cond, uint32_t a, uint32_t b);
typedef uint64_t (*lir_fold_cmp64_fn)(uint32_t cond, uint64_t a, uint64_t b);
/* Reductions of a comparison node's lanes with the comparator, the result in every lane (or in every lane of its
 * half). */
lir_node *lir_fold_all_lanes16(lir_context *context, lir_node *node, lir_fold_cmp32_fn cmp);
lir_node *lir_fold_any_lane16(lir_context *context, lir_node *node, lir_fold_cmp32_fn cmp);
lir_node *lir_fold_all_lanes32(lir_context *context, lir_node *node, lir_fold_cmp32_fn cmp);
lir_node *lir_fold_any_lane32(lir_context *context, lir_node *node, lir_fold_cmp32_fn cmp);
lir_node *lir_fold_all_halves64(lir_context *context, lir_node *node, lir_fold_cmp64_fn cmp);
lir_node *lir_fold_any_halves64(lir_context *context, lir_node *node, lir_fold_cmp64_fn cmp);

/* ---- folders, by operation ---- */

/* Integer arithmetic and float negation. */
lir_node *lir_fold_add(lir_context *context, lir_node *node);
lir_node *lir_fold_sub(lir_context *context, lir_node *node);
lir_node *lir_fold_mul(lir_context *context, lir_node *node);
lir_node *lir_fold_div_signed(lir_context *context, lir_node *node);
lir_node *lir_fold_div_unsigned(lir_context *context, lir_node *node);
lir_node *lir_fold_fneg(lir_context *context, lir_node *node);

/* Integer and boolean width conversions. */
lir_node *lir_fold_bool_widen(lir_context *context, lir_node *node);
lir_node *lir_fold_bool_to_int(lir_context *context, lir_node *node);
lir_node *lir_fold_bool_narrow(lir_context *context, lir_node *node);
lir_node *lir_fold_widen_to_high(lir_context *context, lir_node *node);
lir_node *lir_fold_widen_replicate(lir_context *context, lir_node *node);
lir_node *lir_fold_int_to_bool(lir_context *context, lir_node *node);
lir_node *lir_fold_truncate(lir_context *context, lir_node *node);
lir_node *lir_fold_narrow_to_high(lir_context *context, lir_node *node);
lir_node *lir_fold_narrow_sat_signed(lir_context *context, lir_node *node);
lir_node *lir_fold_narrow_sat_unsigned(lir_context *context, lir_node *node);
lir_node *lir_fold_sign_extend(lir_context *context, lir_node *node);
lir_node *lir_fold_zero_extend(lir_context *context, lir_node *node);

/* Integer lane arithmetic. */
lir_node *lir_fold_abs_diff_signed(lir_context *context, lir_node *node);
lir_node *lir_fold_halving_add_signed(lir_context *context, lir_node *node);
lir_node *lir_fold_rounding_halving_add_signed(lir_context *context, lir_node *node);
lir_node *lir_fold_max_signed(lir_context *context, lir_node *node);
lir_node *lir_fold_min_signed(lir_context *context, lir_node *node);
lir_node *lir_fold_add_sat_signed(lir_context *context, lir_node *node);
lir_node *lir_fold_sub_sat_signed(lir_context *context, lir_node *node);
lir_node *lir_fold_abs_diff_unsigned(lir_context *context, lir_node *node);
lir_node *lir_fold_halving_add_unsigned(lir_context *context, lir_node *node);
lir_node *lir_fold_rounding_halving_add_unsigned(lir_context *context, lir_node *node);
lir_node *lir_fold_max_unsigned(lir_context *context, lir_node *node);
lir_node *lir_fold_min_unsigned(lir_context *context, lir_node *node);
lir_node *lir_fold_add_sat_unsigned(lir_context *context, lir_node *node);
lir_node *lir_fold_sub_sat_unsigned(lir_context *context, lir_node *node);
lir_node *lir_fold_widening_mul_signed(lir_context *context, lir_node *node);
lir_node *lir_fold_widening_mul_unsigned(lir_context *context, lir_node *node);

/* Bit operations and bitwise logic. */
lir_node *lir_fold_shift_right_arith(lir_context *context, lir_node *node);
lir_node *lir_fold_shift_right_logical(lir_context *context, lir_node *node);
lir_node *lir_fold_shift_left(lir_context *context, lir_node *node);
lir_node *lir_fold_count_leading_sign(lir_context *context, lir_node *node);
lir_node *lir_fold_count_leading_zeros(lir_context *context, lir_node *node);
lir_node *lir_fold_popcount(lir_context *context, lir_node *node);
lir_node *lir_fold_bit_select(lir_context *context, lir_node *node);
lir_node *lir_fold_and(lir_context *context, lir_node *node);
lir_node *lir_fold_and_not(lir_context *context, lir_node *node);
lir_node *lir_fold_nand(lir_context *context, lir_node *node);
lir_node *lir_fold_nor(lir_context *context, lir_node *node);
lir_node *lir_fold_or(lir_context *context, lir_node *node);
lir_node *lir_fold_or_not(lir_context *context, lir_node *node);
lir_node *lir_fold_xnor(lir_context *context, lir_node *node);
lir_node *lir_fold_xor(lir_context *context, lir_node *node);

/* Comparisons. */
lir_node *lir_fold_int_eq(lir_context *context, lir_node *node);
lir_node *lir_fold_int_eq_all(lir_context *context, lir_node *node);
lir_node *lir_fold_int_eq_any(lir_context *context, lir_node *node);
lir_node *lir_fold_int_eq_all_halves(lir_context *context, lir_node *node);
lir_node *lir_fold_int_eq_any_halves(lir_context *context, lir_node *node);
lir_node *lir_fold_int_cmp(lir_context *context, lir_node *node);
lir_node *lir_fold_float_cmp(lir_context *context, lir_node *node);
lir_node *lir_fold_float_cmp_all(lir_context *context, lir_node *node);
lir_node *lir_fold_float_cmp_any(lir_context *context, lir_node *node);

/* Float arithmetic, selection, conversion, rounding and clamps. */
lir_node *lir_fold_fadd(lir_context *context, lir_node *node);
lir_node *lir_fold_fabs(lir_context *context, lir_node *node);
lir_node *lir_fold_fmax(lir_context *context, lir_node *node);
lir_node *lir_fold_fmax_nan(lir_context *context, lir_node *node);
lir_node *lir_fold_fmin(lir_context *context, lir_node *node);
lir_node *lir_fold_fmin_nan(lir_context *context, lir_node *node);
lir_node *lir_fold_fmax_magnitude(lir_context *context, lir_node *node);
lir_node *lir_fold_fmax_magnitude_nan(lir_context *context, lir_node *node);
lir_node *lir_fold_fmin_magnitude(lir_context *context, lir_node *node);
lir_node *lir_fold_fmin_magnitude_nan(lir_context *context, lir_node *node);
lir_node *lir_fold_fmul(lir_context *context, lir_node *node);
lir_node *lir_fold_fmul_widening(lir_context *context, lir_node *node);
/* rounding: the cfold_rounding_mode of the fused multiply-add (0 to 3; any other value rounds toward zero). */
lir_node *lir_fold_fma(lir_context *context, lir_node *node, uint32_t rounding);
lir_node *lir_fold_bool_to_float(lir_context *context, lir_node *node);
lir_node *lir_fold_float_to_sint(lir_context *context, lir_node *node);
lir_node *lir_fold_float_to_uint(lir_context *context, lir_node *node);
lir_node *lir_fold_float_narrow(lir_context *context, lir_node *node);
lir_node *lir_fold_sint_to_float(lir_context *context, lir_node *node);
lir_node *lir_fold_uint_to_float(lir_context *context, lir_node *node);
lir_node *lir_fold_ceil(lir_context *context, lir_node *node);
lir_node *lir_fold_floor(lir_context *context, lir_node *node);
lir_node *lir_fold_round_even(lir_context *context, lir_node *node);
lir_node *lir_fold_round_away(lir_context *context, lir_node *node);
lir_node *lir_fold_trunc(lir_context *context, lir_node *node);
lir_node *lir_fold_saturate(lir_context *context, lir_node *node);
lir_node *lir_fold_max_zero(lir_context *context, lir_node *node);
lir_node *lir_fold_clamp_unit(lir_context *context, lir_node *node);

/* Lane moves, reinterpretation and float tests. */
lir_node *lir_fold_swizzle(lir_context *context, lir_node *node);
lir_node *lir_fold_bitcast(lir_context *context, lir_node *node);
lir_node *lir_fold_float_extend(lir_context *context, lir_node *node);
lir_node *lir_fold_float_to_mask(lir_context *context, lir_node *node);
lir_node *lir_fold_vector_combine(lir_context *context, lir_node *node);
lir_node *lir_fold_extract_dynamic(lir_context *context, lir_node *node);

/* Special functions, derivatives and the vector prescales. */
lir_node *lir_fold_exp(lir_context *context, lir_node *node);
lir_node *lir_fold_exp10(lir_context *context, lir_node *node);
/* code: the special-function unit's function (cfold_eval_special_function). */
lir_node *lir_fold_special_function(lir_context *context, lir_node *node, uint32_t code);
lir_node *lir_fold_pow(lir_context *context, lir_node *node);
lir_node *lir_fold_rsqrt(lir_context *context, lir_node *node);
lir_node *lir_fold_recip_clamped(lir_context *context, lir_node *node);
lir_node *lir_fold_derivative(lir_context *context, lir_node *node);
lir_node *lir_fold_vec3_prescale(lir_context *context, lir_node *node);
lir_node *lir_fold_vec4_prescale(lir_context *context, lir_node *node);

#endif /* LIR_FOLD_H */

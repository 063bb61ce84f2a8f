/* LIR constants, number conversions, swizzles and component tracing.
 *
 * A constant is a LIR_OP_CONSTANT node whose payload pointer holds its components packed by width class (1, 2, 4 or
 * 8 bytes each, little-endian; a 64-bit component as its low word, then its high word). Floats hold IEEE bits;
 * booleans all ones for true. Half and single values are made from doubles by the GPU arithmetic model. */
#ifndef LIR_CONST_H
#define LIR_CONST_H

#include <stdint.h>

#include "lir_ir.h"

/* ---- swizzles: 16 signed lanes, each an operand component or -1 (unused) ---- */

typedef struct lir_swizzle {
  int8_t lane[16];
} lir_swizzle;

lir_swizzle lir_swizzle_undef(void);
void lir_swizzle_clear(lir_swizzle *swizzle);
lir_swizzle lir_swizzle_identity(uint32_t n);
lir_swizzle lir_swizzle_identity_padded(uint32_t n, uint32_t m);
lir_swizzle lir_swizzle_single(uint32_t component);
lir_swizzle lir_swizzle_sequence(uint32_t start, uint32_t n);
lir_swizzle lir_swizzle_from_mask(uint32_t mask);
/* The swizzle of four 32-bit words (lanes 0..3 in the first, lane 0 in its low byte), and back. */
lir_swizzle lir_swizzle_copy(const uint32_t words[4]);
void lir_swizzle_to_words(lir_swizzle swizzle, uint32_t words[4]);
uint32_t lir_swizzle_mask(lir_swizzle swizzle);
uint32_t lir_swizzle_component_mask(lir_swizzle swizzle);
uint32_t lir_swizzle_count_used(lir_swizzle swizzle);
int lir_swizzle_is_empty(lir_swizzle swizzle);
int lir_swizzle_all_unused(lir_swizzle swizzle);
/* The component of the first used lane in [from, end), or -1; its lane through *lane when asked. */
int lir_swizzle_next_used(lir_swizzle swizzle, uint32_t from, uint32_t end, int *lane);
int lir_swizzle_last_used(lir_swizzle swizzle);
int lir_swizzle_max_component(lir_swizzle swizzle);
lir_swizzle lir_swizzle_used_identity(lir_swizzle swizzle);
lir_swizzle lir_swizzle_lanes_reading(lir_swizzle swizzle, int component);
lir_swizzle lir_swizzle_invert(lir_swizzle swizzle);
lir_swizzle lir_swizzle_compose(lir_swizzle outer, lir_swizzle inner);
/* The lane-wise union; 0 when both use a lane. */
int lir_swizzle_merge(lir_swizzle a, lir_swizzle b, lir_swizzle *out);
int lir_swizzle_is_identity(lir_swizzle swizzle);
int lir_swizzle_is_identity_prefix(lir_swizzle swizzle, uint32_t n);
int lir_swizzle_is_exact_prefix(lir_swizzle swizzle, uint32_t n);
int lir_swizzle_is_grouped(lir_swizzle swizzle, uint32_t log2_group);
int lir_swizzle_equal(lir_swizzle a, lir_swizzle b);
/* One width step: to components half as wide (lanes 8..15 of the source are dropped), or twice as wide. */
lir_swizzle lir_swizzle_narrow(lir_swizzle swizzle);
lir_swizzle lir_swizzle_widen(lir_swizzle swizzle);
lir_swizzle lir_swizzle_resize(lir_swizzle swizzle, uint32_t from_class, uint32_t to_class);
lir_swizzle lir_swizzle_to_byte_lanes(uint32_t width_class, lir_swizzle swizzle);
lir_swizzle lir_swizzle_to_half_lanes(uint32_t width_class, lir_swizzle swizzle);
uint32_t lir_lane_mask_resize(uint32_t mask, uint32_t from_class, uint32_t to_class);
/* Bytes of the source components read, bytes of the lanes written, 8-bit lane pairs in use. */
uint32_t lir_swizzle_byte_mask(lir_swizzle swizzle, uint32_t width_class);
uint32_t lir_swizzle_dest_byte_mask(lir_swizzle swizzle, uint32_t width_class);
uint32_t lir_swizzle_pair_mask(lir_swizzle swizzle);

/* ---- numbers ---- */

int lir_rounding_mode_from_index(uint32_t index);
uint32_t lir_f64_to_f16(double value);
uint32_t lir_f64_to_f32(double value);
uint32_t lir_f64_to_f16_rounded(double value, uint32_t rounding_index);
uint32_t lir_f64_to_f32_rounded(double value, uint32_t rounding_index);
uint64_t lir_f64_bits(double value);
double lir_f64_from_bits(uint64_t bits);
double lir_f32_bits_to_f64(uint32_t bits);
double lir_f16_to_f64(uint32_t bits);

/* ---- constant builders: the node at the end of the block, or null ---- */

lir_node *lir_build_const_bytes(lir_context *context, lir_block *block, lir_type type, uint32_t count,
                                const uint8_t *values);
lir_node *lir_build_const_u16(lir_context *context, lir_block *block, lir_type type, uint32_t count,
                              const uint16_t *values);
lir_node *lir_build_const_u32(lir_context *context, lir_block *block, lir_type type, uint32_t count,
                              const uint32_t *values);
lir_node *lir_build_const_u64(lir_context *context, lir_block *block, lir_type type, uint32_t count,
                              const uint64_t *values);
/* Null for 8-bit floats. */
lir_node *lir_build_const_float(lir_context *context, lir_block *block, uint32_t count, uint32_t width_class,
                                double value);
/* Null above class 3. */
lir_node *lir_build_const_int(lir_context *context, lir_block *block, uint32_t low, uint32_t high, uint32_t count,
                              uint32_t width_class);
lir_node *lir_build_const_bool(lir_context *context, lir_block *block, const uint32_t *words, uint32_t count,
                               uint32_t width_class);
lir_node *lir_build_const_bool_splat(lir_context *context, lir_block *block, uint32_t value, uint32_t count,
                                     uint32_t width_class);
lir_node *lir_build_const_zero(lir_context *context, lir_block *block, lir_type type);
lir_node *lir_build_const_zero_like(lir_context *context, lir_block *block, const lir_node *node);
lir_node *lir_build_const_inf(lir_context *context, lir_block *block, uint32_t count, uint32_t width_class);
/* The constant itself, or a swizzle reading a constant of its distinct values. */
lir_node *lir_const_compress(lir_context *context, lir_node *constant);

/* ---- constant queries ---- */

int lir_const_is_zero(const lir_node *node);
int lir_const_is_zero_value(const lir_context *context, const lir_node *node);
uint64_t lir_const_get_u64(const lir_node *node, uint32_t i);
int64_t lir_const_get_s64(const lir_node *node, uint32_t i);
double lir_const_get_f64(const lir_node *node, uint32_t i);
int lir_const_equal(const lir_node *a, const lir_node *b);
int lir_const_all_truth(const lir_node *node, uint64_t value);
int lir_const_all_equal_s(const lir_node *node, int64_t value);
int lir_const_all_equal_u(const lir_node *node, uint64_t value);
int lir_const_all_equal_f(const lir_node *node, double value);
int lir_const_splat_value(const lir_node *node, double *value, int exact_bits);
int lir_const_first_value(const lir_node *node, int64_t *value);
int lir_type_count_is_legal(uint32_t count, uint32_t width_class);

/* ---- component tracing ---- */

/* Follows component *component of node back through vector combines, swizzles and (one) conversion to the node
 * that produces it; *component is updated, *conversion receives the conversion passed (or null). With
 * stop_after_combine set, only combines are followed. Null when the component is unused. */
lir_node *lir_trace_component(lir_node *node, int *component, lir_node **conversion, int stop_after_combine);

#endif /* LIR_CONST_H */

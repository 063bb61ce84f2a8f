/* Whether the target executes a swizzle directly, and the filling of its unused lanes.
 *
 * Swizzles of 32-bit and 64-bit components are always legal. Narrower lanes see a 128-bit vector as two 64-bit
 * halves: each half of the result reads one half of the source, and 8-bit lanes travel in aligned pairs. The
 * builders, the rewrite rules and the swizzle passes ask before they build a swizzle; legalize_swizzle rewrites
 * those that fail. */
#ifndef LIR_SWIZZLE_LEGAL_H
#define LIR_SWIZZLE_LEGAL_H

#include "lir_const.h"
#include "lir_ir.h"

/* The half rule, the pair rule of 8-bit lanes and, once the unused lanes are filled, every result lane below
 * source_count. Alone in its object file so that a test can link a double of it (see lir_seams.h). */
int lir_swizzle_is_legal(lir_swizzle swizzle, lir_type result, uint32_t source_count);
/* The same test; without check_range the lanes are not compared with source_count. With it, an 8-bit swizzle
 * reading beyond the source is legal when needed is given: *needed is then the source count it takes (0 when the
 * source is large enough already). */
int lir_swizzle_check(lir_swizzle swizzle, lir_type result, uint32_t source_count, int check_range,
                      uint32_t *needed);
/* The test for a swizzle of the node's type reading the node's operand 0. */
int lir_swizzle_is_legal_for_node(lir_swizzle swizzle, const lir_node *node, int check_range);
/* The test for a swizzle node's own lanes. */
int lir_node_swizzle_is_legal(const lir_node *node);
/* Whether the 8-bit lanes read in equal pairs (lanes 2k and 2k+1 alike); 1 for wider lanes or one lane. */
int lir_swizzle_bytes_paired(lir_swizzle swizzle, lir_type result);
int lir_node_swizzle_bytes_paired(const lir_node *node);
/* Gives lanes 0..count-1 that are unused a component such that a legal swizzle stays legal. */
void lir_swizzle_fill_unused(lir_swizzle *swizzle, uint32_t width_class, uint32_t count);

#endif /* LIR_SWIZZLE_LEGAL_H */

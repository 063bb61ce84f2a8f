/* The LIR node simplifier: the one entry through which a node is simplified, and the pass that simplifies every
 * node of a function.
 *
 * lir_simplify_node runs three steps in order, the canonicaliser (composite operations to primitive ones), the
 * constant folder and the rewrite rules; the first that answers another node ends the call, and that node takes
 * over the uses of the node. The builders call it on every node they build while the context asks for simplify on
 * build (lir_seams.h).
 *
 * What the float flags of the compile options protect. A rewrite keeps every integer and boolean bit and every
 * non-NaN float bit of every result, and whether a float lane is a NaN, but not a NaN's payload, sign or quiet bit
 * (an identity may pass on a signalling NaN the operation would have quieted), unless a flag allows more:
 * nan_relaxed allows any change to a result whose computation meets a NaN, as input or intermediate; with
 * signed_zeros clear the sign of a zero may change, and whatever is computed from it; fp_reassociate allows
 * reassociation and the other float rewrites gated on it. Constant folding stays bit-exact, NaNs included. Two
 * rewrites swap one approximation of the GPU for another by design and are exempt: pow and pown with a constant
 * exponent of 1 to 8 become products of x (at most 2 ulp from the power over positive x), the reciprocal of a square
 * root becomes one operation (at most 1 ulp). Smoothstep of 64-bit floats stays as it is. */
#ifndef LIR_SIMPLIFY_H
#define LIR_SIMPLIFY_H

#include "lir_ir.h"
#include "lir_pass.h"

/* The node itself, an equivalent node that has taken over its uses, or null when the pool is exhausted. */
lir_node *lir_simplify_node(lir_context *context, lir_node *node);
/* The steps: each answers the node itself, an equivalent node (its uses untouched) or null. */
lir_node *lir_canonicalize_node(lir_context *context, lir_node *node);
lir_node *lir_rewrite_node(lir_context *context, lir_node *node);

/* Lane rewrites the passes use (the node itself when nothing changes, null when the pool is exhausted):
 * lir_combine_regroup rebuilds a vector combine over the values that produce its lanes, grouped by producer (with
 * keep_sources clear also by equal component values and unordered loads of one address), its constant lanes merged
 * into one constant; lir_dedup_lanes computes a lane-wise division, reciprocal, exponential, logarithm, power or
 * square root once per distinct lane value and swizzles the result back out. */
lir_node *lir_combine_regroup(lir_context *context, lir_node *node, bool keep_sources);
lir_node *lir_dedup_lanes(lir_context *context, lir_node *node);

/* The pass "simplify_nodes": one sweep over the function's blocks in reverse post-order, simplifying every node the
 * block had when the sweep reached it and draining the dead nodes after each block; undefined values stay undefined
 * while it runs. 1, or 0 when the pool is exhausted. */
int simplify_nodes(lir_pass_state *state);

#endif /* LIR_SIMPLIFY_H */

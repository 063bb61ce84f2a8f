/* Operations the core calls across its seams: the node simplifier (builders run it on every node they build), the
 * swizzle legality test (constant compression asks it) and the built-in uniform creators (the module's built-in
 * cache calls them, lir_builtin.cpp). The simplifier is the library lir_simplify's, the legality test the library
 * lir_passes' (lir_swizzle_legal.h). */
#ifndef LIR_SEAMS_H
#define LIR_SEAMS_H

#include "lir_const.h"
#include "lir_ir.h"

/* The node itself, an equivalent replacement that has taken over its uses, or null when memory ran out. */
lir_node *lir_simplify_node(lir_context *context, lir_node *node);
/* Whether the target executes the swizzle directly for the result type from a source of count components. */
int lir_swizzle_is_legal(lir_swizzle swizzle, lir_type result, uint32_t source_count);
/* The class-9 symbol of built-in uniform index 1..27 with its type, size, alignment and built-in index; null when
 * the pool is exhausted or the stage has no name for the built-in. */
lir_symbol *lir_builtin_uniform_create(lir_context *context, uint32_t index);

#endif /* LIR_SEAMS_H */

/* LIR node builders and the ordered builder interface.
 *
 * General builders run the simplifier on the node they built (while the context asks for simplify-on-build and
 * does not hold it back) and return its answer: the node, an equivalent node, or null when memory ran out. The
 * lir_api_ builders also keep side-effecting nodes in program order: each is pinned at its block's end and
 * chained after the block's previous side-effecting node. */
#ifndef LIR_BUILD_H
#define LIR_BUILD_H

#include "lir_const.h"
#include "lir_ir.h"

lir_node *lir_build_node(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type);
lir_node *lir_build_unary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a);
lir_node *lir_build_binary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                           lir_node *b);
lir_node *lir_build_ternary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                            lir_node *b, lir_node *c);
lir_node *lir_build_quaternary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                               lir_node *const values[4]);
lir_node *lir_build_nary5(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                          lir_node *const values[5]);
lir_node *lir_build_nary6(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                          lir_node *const values[6]);
lir_node *lir_build_nary7(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                          lir_node *const values[7]);
lir_node *lir_build_nary9(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                          lir_node *const values[9]);
lir_node *lir_build_unary_imm(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, uint32_t word,
                              lir_node *a);
lir_node *lir_build_binary_imm(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, uint32_t word,
                               lir_node *a, lir_node *b);
lir_node *lir_build_unary_imm2(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, uint32_t word,
                               lir_node *a);
lir_node *lir_build_binary_imm2(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, uint32_t word,
                                lir_node *a, lir_node *b);
lir_node *lir_build_binary2(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                            lir_node *b);
lir_node *lir_build_ternary2(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                             lir_node *b, lir_node *c);
/* Opcode with type 3 x i32; for a requested single i32 a swizzle of its component 0 instead. */
lir_node *lir_build_ivec3_op(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type requested);
lir_node *lir_build_swizzle(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[4],
                            lir_node *value);
lir_node *lir_build_vector_combine(lir_context *ctx, lir_block *block, lir_type type, const uint32_t selector[4],
                                   uint32_t count, lir_node *const *values);
/* The value when it has count components; else a swizzle in its block whose count lanes read component 0. */
lir_node *lir_build_splat(lir_context *ctx, lir_node *value, uint32_t count);
lir_node *lir_build_broadcast_component(lir_context *ctx, lir_node *value, lir_type type, uint32_t component);
lir_node *lir_build_op250(lir_context *ctx, lir_block *block, uint32_t word, lir_node *const values[5]);
/* Addressed accesses; words holds payload words 0..7, of which the opcode's own are copied. */
lir_node *lir_build_access210(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                              lir_node *const values[1]);
lir_node *lir_build_access211(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                              lir_node *const values[4]);
lir_node *lir_build_access212(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                              lir_node *const values[5]);
lir_node *lir_build_access213(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                              lir_node *const values[5]);
lir_node *lir_build_access214(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                              lir_node *const values[5]);
lir_node *lir_build_access215(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                              lir_node *const values[5]);
/* Not simplified. */
lir_node *lir_build_access296(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                              lir_node *const values[6]);

/* Builders that do not simplify. */
lir_node *lir_build_phi(lir_block *block);
lir_node *lir_build_phi_typed(lir_context *ctx, lir_block *block, lir_type type);
lir_node *lir_build_alloca(lir_context *ctx, lir_block *block, lir_type type, uint32_t word0, uint32_t word1,
                           uint32_t word2);
lir_node *lir_build_symbol_address(lir_context *ctx, lir_block *block, lir_type type, lir_symbol *symbol);
lir_node *lir_build_symbol_ref63(lir_context *ctx, lir_block *block, lir_type type, lir_symbol *symbol);
lir_node *lir_build_symbol_ref69(lir_context *ctx, lir_block *block, lir_type type, lir_symbol *symbol);
/* LIR_OP_BARRIER or LIR_OP_FENCE: payload word 0 the scope, bits 0 and 1 of word 1 the two flags. */
lir_node *lir_build_barrier(lir_context *ctx, lir_block *block, lir_opcode opcode, uint32_t scope, int first_flag,
                            int second_flag);
lir_node *lir_build_op314(lir_context *ctx, lir_block *block, uint32_t count, lir_node *const *values);
lir_node *lir_build_op315(lir_context *ctx, lir_block *block, uint32_t count, lir_node *const *values);
/* A copy in the same block (a local variable's copy in the entry block). */
lir_node *lir_node_clone(lir_context *ctx, lir_node *node);
/* Turns the node into a LIR_OP_COPY of its own type reading value; 0 when memory ran out. */
int lir_node_make_copy(lir_node *node, lir_node *value);

/* Float clamp (LIR_OP_FCLAMP) through the ordered interface, and max with zero (LIR_OP_FMAX). */
lir_node *lir_build_clamp_const(lir_context *ctx, lir_node *value, double lo, double hi);
lir_node *lir_build_max_zero(lir_context *ctx, lir_node *value);

/* ---- the ordered builder interface ---- */

lir_node *lir_api_build_node(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type);
lir_node *lir_api_build_unary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a);
lir_node *lir_api_build_binary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                               lir_node *b);
lir_node *lir_api_build_ternary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                                lir_node *b, lir_node *c);
lir_node *lir_api_build_quaternary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                                   lir_node *const values[4]);
lir_node *lir_api_build_nary5(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                              lir_node *const values[5]);
lir_node *lir_api_build_nary6(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                              lir_node *const values[6]);
lir_node *lir_api_build_nary7(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                              lir_node *const values[7]);
lir_node *lir_api_build_nary9(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                              lir_node *const values[9]);
/* Also sets the word to 1 when the mode word is not 1 and a points into address space 9. */
lir_node *lir_api_build_unary_imm(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                                  uint32_t word, lir_node *a);
lir_node *lir_api_build_binary_imm(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                                   uint32_t word, lir_node *a, lir_node *b);
lir_node *lir_api_build_binary2(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                                lir_node *b);
lir_node *lir_api_build_ternary2(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                                 lir_node *b, lir_node *c);
lir_node *lir_api_build_ivec3_op(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type requested);
lir_node *lir_api_build_op250(lir_context *ctx, lir_block *block, uint32_t word, lir_node *const values[5]);
lir_node *lir_api_build_access210(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                                  lir_node *const values[1]);
lir_node *lir_api_build_access211(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                                  lir_node *const values[4]);
lir_node *lir_api_build_access212(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                                  lir_node *const values[5]);
lir_node *lir_api_build_access213(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                                  lir_node *const values[5]);
lir_node *lir_api_build_access214(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                                  lir_node *const values[5]);
lir_node *lir_api_build_access215(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                                  lir_node *const values[5]);
lir_node *lir_api_build_call(lir_context *ctx, lir_block *block, lir_function *callee, uint32_t count,
                             lir_node *const *args);
/* Mode m: the first flag for m = 0 or 2, the second for m = 1 or 2. */
lir_node *lir_api_build_barrier_216(lir_context *ctx, lir_block *block, uint32_t scope, uint32_t mode);
lir_node *lir_api_build_barrier_217(lir_context *ctx, lir_block *block, uint32_t scope, uint32_t mode);

/* Small accessors of the interface. */
inline lir_type lir_type_void(void) { return 0; }
inline lir_type lir_type_word5(void) { return 5; }
/* Word 0 of a record laid out as pointer-sized slots ({next, item} cells), and its slot 1. */
inline void *lir_word0(const void *record) { return static_cast<void *const *>(record)[0]; }
inline void *lir_word1_get(const void *record) { return static_cast<void *const *>(record)[1]; }
inline int lir_word1_set(void *record, void *value) {
  static_cast<void **>(record)[1] = value;
  return 1;
}

#endif /* LIR_BUILD_H */

/* Run functions of the optimisation passes on one function (the state's function), each 1 on success and 0 when
 * an allocation or a builder fails. Registered by name in the pass registry (lir_pass.h). */
#ifndef LIR_OPT_PASSES_H
#define LIR_OPT_PASSES_H

#include <stdint.h>

#include "lir_pass.h"

/* "cse_nodes": merges the loads of one symbol element into one load in the entry block and unifies their users
 * across dominating blocks; maps equal nodes of one block to one representative; merges equal phis. */
int lir_cse_nodes(lir_pass_state *state);

/* "find_best_block": moves every floating node to the block of the shallowest loop nesting between the earliest
 * block its operands allow and the latest that dominates its uses; functions of 8000 nodes or more, and those
 * whose metadata holds "disable_fbb", are only analysed. Blocks' top_anchor and bottom_anchor are null after it. */
int lir_find_best_block(lir_pass_state *state);

/* "mem2reg": promotes local variables (allocas) to values: each is cut into byte intervals of at most 16 bytes;
 * every interval of a local whose accesses are all understood becomes a variable with phis where it is live on
 * the dominance frontiers. Copies between locals are split into loads and stores first. */
int lir_mem2reg(lir_pass_state *state);

/* "optimize_basic_block_sequences": fuses chains of blocks that follow each other unconditionally, up to 1024
 * nodes, into one block. */
int lir_optimize_basic_block_sequences(lir_pass_state *state);
/* "optimize_basic_block_joins": folds a block that jumps unconditionally into a join point into that join, when
 * its nodes may run on every path into the join, the values it hands to the join's phis are cheap to copy into its
 * predecessors and the two blocks stay within 1024 nodes. */
int lir_optimize_basic_block_joins(lir_pass_state *state);
/* "split_blocks": cuts blocks of more than 1024 nodes into pieces joined by jumps and stores "disable_fbb" = 1 in
 * the function's metadata when it cut any. */
int lir_split_blocks(lir_pass_state *state);

/* "tls2alloca": thread-local symbols (address space 5) of at most 1024 bytes, addressed with one width class and
 * without initial data, become locals. */
int lir_tls2alloca(lir_pass_state *state);
/* "workgroup2alloca": in a one-dimensional workgroup ("workgroup_size.y" and ".z" 1) and a function without calls,
 * a workgroup array that every invocation only accesses at its own slot (its position times a constant stride,
 * accesses no wider than the stride) becomes a local of one slot. */
int lir_workgroup2alloca(lir_pass_state *state);
/* "optimize_memcpy": a local filled by one copy from read-only memory (space 8 or 9) and otherwise only read is
 * replaced by that memory, whose loads then need no ordering. */
int lir_optimize_memcpy(lir_pass_state *state);

/* What is known of an address's alignment: base + scale * x + offset, with the base's alignment (0 none) and the
 * scale (0 none); known when every part of the address was understood. */
typedef struct lir_addr_align {
  uint64_t base;
  uint64_t scale;
  uint64_t offset;
  int known;
} lir_addr_align;
lir_addr_align lir_addr_alignment(const lir_node *address);

/* "tls_load_store_split": loads and stores of thread-local memory (space 5) whose alignment is below their size
 * become pieces of 1-4, 6, 8, 12 or 16 bytes, each within the alignment the address guarantees: loads in windows
 * of at most 16 bytes, stores in windows of the alignment. */
int lir_tls_load_store_split(lir_pass_state *state);

/* The address of one access as "ls_merge" keys it: its base, two index nodes (null when absent) and a constant byte
 * offset. Accesses of equal base and indexes at neighbouring offsets are merged. */
typedef struct lir_ls_key {
  lir_node *base;
  lir_node *index1;
  lir_node *index2;
  uint32_t reserved;
  uint64_t offset;
} lir_ls_key;
/* The key of a load (244, 249) or a store (260); all zero for any other node. */
lir_ls_key lir_ls_address_key(lir_node *access);
/* Splits an address or offset operand into index1 and a constant offset of the key. */
void lir_ls_split_offset(lir_node *address, lir_ls_key *key);
/* Orders keys by base, index1, index2 (node ids, equal nodes alike) and offset: -1, 0 or 1. */
int lir_ls_key_compare(const lir_ls_key *a, const lir_ls_key *b);
/* "ls_merge": within each block, loads (244, 249) of neighbouring bytes of one object become one load of at most 16
 * bytes whose value each merged load's result is cut from; stores (260) likewise become one store of a value
 * assembled from theirs, when their bytes leave no gap. */
int lir_ls_merge(lir_pass_state *state);

/* "legalize_swizzle": rewrites every swizzle and vector combine into lane moves the target executes (the legality
 * test of lir_swizzle_legal.h) and sets the context option swizzles_legal for good, so that builders no longer
 * simplify and the swizzle rules build legal swizzles only. 0 when a builder or the pool fails, or a 16-bit lane
 * reads beyond its source. */
int lir_legalize_swizzle(lir_pass_state *state);

/* The state of one legalisation: the visit mark of the width conversions the pass made, the context, the node being
 * legalised (the pass's new nodes go before it) and the nesting depth. */
typedef struct lir_legalize_state {
  lir_mark mark;
  lir_context *context;
  lir_node *anchor;
  uint32_t depth;
} lir_legalize_state;
/* The legal replacement of the node (the node itself when nothing changes; its uses are redirected to another
 * answer unless it is ordered), every node built on the way folded and legalised; null on failure. */
lir_node *lir_legalize_node(lir_legalize_state *state, lir_node *node);
/* An 8-bit vector resized to count components through 16-bit lanes: widened, an identity swizzle, narrowed. */
lir_node *lir_legalize_resize_bytes(lir_legalize_state *state, lir_node *value, uint32_t count);
/* The type's lanes 0..c-1 from low (c its count) and lanes 8.. from high's components 0.., joined by a vector
 * combine. */
lir_node *lir_legalize_join_halves(lir_legalize_state *state, lir_block *block, lir_node *low, lir_node *high,
                                   lir_type type);
/* The vector combine without the operands no lane selects (selectors renumbered); the combine itself when every
 * operand is selected, null when the pool fails. */
lir_node *lir_combine_compact(lir_context *context, lir_node *combine);

/* "remove_dead_code": finds the live lanes of every node (lir_node_live_lanes), deletes the stores to a local
 * variable that does not escape when no read of it has a live lane, then rebuilds lane-wise operations, phis,
 * swizzles and vector combines over their live lanes only and deletes unneeded ordered reads; the rebuilding runs
 * again while it changes something and swizzles must stay legal. lir_remove_dead_code_rounds also gives the number
 * of narrowing rounds. */
int lir_remove_dead_code(lir_pass_state *state);
int lir_remove_dead_code_rounds(lir_pass_state *state, uint32_t *rounds);
/* "remove_undefs": deletes the attribute and varying writes of an undefined value (255, 241, 265 by operand 1;
 * 256, 242, 266 by operand 2) and the blend (318) of an undefined colour. */
int lir_remove_undefs(lir_pass_state *state);

/* Live-lane masks: lane i is bit i; kept in the node's flag bits 1..16 while remove_dead_code runs. */
uint32_t lir_node_live_lanes(const lir_node *node);
void lir_node_set_live_lanes(lir_node *node, uint32_t mask);
/* Clears the mask of every node the roots of the blocks reach (control nodes, end lists, ordered nodes) and counts
 * them in the function's reachable_nodes. */
int lir_live_lanes_reset(lir_context *context, lir_function *function, cmpbe_mempool *pool);
/* Gives the roots their full masks (an ordered node only when it writes memory or is a call, discard, blend or one
 * of the other opcodes that must stay; never a member of exclusion, which may be null) and propagates them. */
int lir_live_lanes_seed(lir_context *context, lir_function *function, cmpbe_mempool *pool,
                        const cmpbe_ptrset *exclusion);
/* Hands the node's live lanes on to its operands by the demand of its opcode, transitively. */
int lir_live_lanes_propagate(lir_context *context, cmpbe_mempool *pool, lir_node *node);
/* The reads (249) and writes (260 by address) of a local variable, through address additions: 1, 0 when the
 * address escapes (stored as a value or used otherwise), -1 when the pool fails. */
int lir_alloca_collect_accesses(lir_node *alloca, cmpbe_ptrset *reads, cmpbe_ptrset *writes, cmpbe_mempool *pool);
/* The swizzle or combine over its live lanes (the node itself when nothing changes; null on failure). */
lir_node *lir_narrow_shuffle_node(lir_context *context, cmpbe_mempool *pool, lir_node *node);
/* The vector combine with its dead lanes reading a zero constant in place of the operands no live lane reads. */
lir_node *lir_combine_zero_dead_lanes(lir_context *context, lir_node *combine);
/* Whether the rebuilding may narrow the node's operation to fewer lanes. */
int lir_is_lanewise_op(const lir_node *node);

/* "normalize_before_llvm": folds every node and puts it into the form the translation into LLVM IR takes: the
 * composite operations simplified once more, undefined values as constants (a pointer into space 7 with only bit
 * 63 set), referenced symbols marked, all/any comparisons as per-lane comparisons joined by and/or, a run-time
 * insert as a select, a dot product as a multiply and adds (starting from +0 while signed zeros are kept),
 * pass-through nodes bypassed and a blend's colour narrowed to 16 bits where that is exact. */
int lir_normalize_before_llvm(lir_pass_state *state);

/* "optimize_precision": a 32-bit fetch (213, 239) whose one user narrows it (50, 54), directly or through a
 * swizzle of one use, is fetched at the narrower width (8-bit results fetched at 16 bits and narrowed). */
int lir_optimize_precision(lir_pass_state *state);
/* "varying_precision": texture and derivative coordinates computed from narrow interpolated reads are computed in
 * 32-bit float from 32-bit copies of the reads; the reads' other users read the copies narrowed back. */
int lir_varying_precision(lir_pass_state *state);

/* "va_args" (a module pass): every call of a variadic function (last parameter of kind 5) stores its variadic
 * arguments into a private buffer, 4-byte aligned slots in order, and passes the buffer's address; the list
 * operations (73-76) become loads and stores of a pointer into that buffer; the last parameter of every variadic
 * function becomes that pointer (address space 5). A module without variadic functions is left as it is. */
int lir_va_args(lir_pass_state *state);

/* "transform_vector_combine": a vector combine of scalar operations of one kind (integer or float add, float
 * multiply, integer subtract, float negation, absolute value) becomes one vector operation on combines of their
 * operands, sweep after sweep until nothing changes; then split_vector_combine runs. */
int lir_transform_vector_combine(lir_pass_state *state);
/* "split_vector_combine": a combine whose lanes separate groups of swizzles (directly or through a conversion)
 * read becomes one combine of only its lanes per group; swizzles are merged by the swizzle rule. */
int lir_split_vector_combine(lir_pass_state *state);

/* The variant passes, each run on the variant copies of its flag; each sets the state's changed word when it
 * specialised the copy (the driver keeps it) and leaves it 0 otherwise (the copy is dropped).
 * "rewrite_sampler_transform_variant" (0x40): every sampler transform (311) is bypassed.
 * "no_index_buffer_variant" (0x400): reads through gl_vesk_IndexBuffer (264) are bypassed; the 244 read of
 * gl_vesk_non_rmu_buffer at offset 24 reads 0.
 * "per_fragment_interpolation_variant" (0x800): per-sample interpolated reads (238, mode bit 0x40) are evaluated
 * once per fragment when a texture operation reads one directly, or, on GPUs with feature 48, when the weight
 * o + 5 (a + max(j - 2, 0) + max(i - 2, 0)) of the function is at most 80; nothing under "gles.per_sample_shading".
 * "fast_external_sampler_transform_variant" (0x2000): the one sampler transform of a shader with one alpha test and
 * one blend takes its coefficients from gl_vesk_ColorSpaceCoeff and the alpha test goes. */
int lir_rewrite_sampler_transform_variant(lir_pass_state *state);
int lir_no_index_buffer_variant(lir_pass_state *state);
int lir_per_fragment_interpolation_variant(lir_pass_state *state);
int lir_fast_external_sampler_transform_variant(lir_pass_state *state);
/* The weight the per-fragment variant compares with 80, and the count j of per-sample reads in it. */
int lir_per_fragment_interpolation_weight(lir_function *function, uint64_t *weight, uint64_t *per_sample_reads);
/* Builders no pass calls: a node of the opcode (244 of two operands, any other of one operand and an immediate
 * word), and a two-operand node with an immediate word; each added to set when one is given; null on failure. */
lir_node *lir_variant_build_node(lir_context *context, lir_block *block, lir_opcode opcode, lir_type type,
                                 uint32_t word, lir_node *a, lir_node *b, cmpbe_ptrset *set);
lir_node *lir_variant_build_binary_imm(lir_context *context, lir_block *block, lir_opcode opcode, lir_type type,
                                       uint32_t word, lir_node *a, lir_node *b, cmpbe_ptrset *set);

/* "rewrite_tex_ops": a texture access 213 at level 0.0 (operand 3) whose coordinate is computed from constants and
 * uniform memory only (no ordered node, phi, parameter, or memory other than space-9 loads and 244) becomes an
 * access 214 of the same operands, its last operand narrowed to 16 bits. */
int lir_rewrite_tex_ops(lir_pass_state *state);

/* "gles_addr_alloc" (a module pass): numbers the buffer blocks the code addresses (space 10) that have no location
 * yet, by their element counts, and replaces their addresses by the location constants; counts samplers (space 4,
 * each symbol once) and notes images (space 3) to grow the built-in uniform arrays; then collects every symbol,
 * adds the stage's built-in uniform under the uniform-layout flag, lays out classes 0 and 1 and assigns every
 * location. */
int lir_gles_addr_alloc(lir_pass_state *state);
/* Appends count register ranges {width class, offset, components, slot position} to the list, offset and position
 * advancing by components x component bytes; nothing when they would pass 1024 bytes. 0 when the pool fails. */
int lir_addr_append_slots(cmpbe_mempool *pool, lir_symbol_range **list, uint32_t offset, uint32_t count,
                          uint32_t components, uint32_t width_class, uint32_t position);

/* "transform_for_multiview": with "gles.vert.num_views" of 1 or more, finds what depends on the view index
 * (reads of gl_vesk_ViewID, their users, what they store, the regions of branches they decide), wraps the function in
 * a loop over the views whose index replaces the reads, makes view-dependent outputs arrays of the views and moves
 * the writes of the other outputs after the loop. Without views (or more than a 16-bit counter holds) the function
 * is left as it is. */
int lir_transform_for_multiview(lir_pass_state *state);

#endif /* LIR_OPT_PASSES_H */

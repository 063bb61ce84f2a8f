/* Symbol address allocation: per-class symbol sets, the layout of one class, the locations of uniforms and
 * built-in uniforms, a 32-slot location assigner and the growing of the built-in uniform arrays.
 *
 * A location is 64-bit; all ones means not placed. For uniforms the low word reads buffer number x 0x10000 + byte
 * offset. Locations once assigned are never changed: every placing step skips located symbols. */
#ifndef LIR_ADDR_H
#define LIR_ADDR_H

#include "lir_ir.h"

#define LIR_ADDR_UNPLACED (~uint64_t{0})
#define LIR_ADDR_SLOT_COUNT 32u

/* Sets of one allocation run: referenced symbols of classes 0..8 and 10 (class 9 has none of its own), class-9
 * uniforms that are not buffer-backed (plain) and buffer-backed ones. */
typedef struct lir_addr_state {
  lir_context *context;
  cmpbe_mempool *pool;
  cmpbe_ptrset classes[LIR_STORAGE_CLASS_COUNT + 1]; /* index 9 unused */
  cmpbe_ptrset uniforms;
  cmpbe_ptrset buffer_uniforms;
} lir_addr_state;

/* Whether the uniform's type description has a block record. */
int lir_symbol_is_buffer_backed(const lir_symbol *symbol);

/* Marks the symbol referenced and puts it in its set (class 8: its members' symbols first, recursively). 1, or 0
 * when an insertion fails. */
int lir_addr_add_symbol(lir_addr_state *state, lir_symbol *symbol);
/* Initialises the sets on the context's pool and collects every symbol the module's code refers to, then the
 * class-9 uniforms that are buffer-backed, used by the front end or kept. 1, or 0 on allocation failure. */
int lir_addr_collect_symbols(lir_addr_state *state, lir_context *context);
/* Sort order of a layout: larger size (low 32 bits) first, equal sizes by name. */
int lir_addr_symbol_compare(const void *a, const void *b);
/* Places the set's referenced or kept, unplaced symbols from start in size-then-name order, each aligned; the end
 * offset through end when given. */
int lir_addr_layout_class(uint64_t start, const cmpbe_ptrset *set, uint64_t *end);
/* Locations of every collected class, the uniforms and built-in uniforms; resource activity; class-5/6 area
 * sizes. 1, or 0 on allocation failure. */
int lir_addr_assign_locations(lir_addr_state *state, int plain_uniforms, int classes_3_and_4, int buffer_uniforms);
/* Places the set's symbols into 32 slots from base: explicit "gles.location"s first, then the used rest in set
 * order; 32 = no slot. */
int lir_addr_assign_slots(uint32_t base, const cmpbe_ptrset *set);
/* Grows the built-in uniform arrays to the counts of storage buffers, textures, colour spaces and images the
 * shader needs. 1, or 0 when a built-in uniform cannot be created. */
int lir_grow_builtin_uniform_arrays(lir_context *context, uint32_t storage_buffers, uint32_t textures,
                                    uint32_t color_spaces, uint32_t images);
/* The fixed location of built-in uniform index 1..27 under the uniform-layout flag. */
uint64_t lir_builtin_uniform_location(uint32_t index);

#endif /* LIR_ADDR_H */

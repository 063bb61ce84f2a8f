/* Inside the program object model: the two-pass loader of symbols and types, the variable sets the link builds
 * from the binary's symbol tables, the location builder, and the steps of the link. */
#ifndef CLPOMP_PROGRAM_H
#define CLPOMP_PROGRAM_H

#include <stdint.h>

#include "clpom_program.h"
#include "cmpbe_chunk.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;

/* ---- Bounds on what a binary can ask for ------------------------------------------------------------------------- */

/* Location walks visit every array element: the type nodes of the active symbols of a link, arrays expanded, may
 * number at most this many, four times the bytes of a uniform block. Real kernels have a few hundred; an array of
 * 2^32 empty structs would walk for ever without allocating anything. */
#define CLPOM_MAX_EXPANDED_NODES (1u << 18)
/* Building register runs tests every register piece of a symbol against every element of an array and sorts
 * each run by selection: the tests and comparisons of a link may number at most this many. */
#define CLPOM_MAX_REGISTER_WORK (1u << 22)

/* ---- Host memory of a link ---------------------------------------------------------------------------------------- */

/* The common context's host heap and linear allocator, each step asking the failure simulation first. Sizes
 * beyond what the allocators take give NULL. */
void *clpomp_heap_alloc(struct cctx_context *ctx, uint64_t size);
void *clpomp_heap_alloc_zeroed(struct cctx_context *ctx, uint64_t size);
void *clpomp_linear_alloc(struct cctx_context *ctx, uint64_t size);

/* ---- Two-pass loader ------------------------------------------------------------------------------------------------ */

enum { CLPOMP_PASS_COUNT = 0, CLPOMP_PASS_ALLOCATE = 1 };

/* Pool allocations are rounded to this many bytes in both passes: the records hold pointers. */
#define CLPOMP_POOL_ALIGN 8u

typedef struct clpomp_loader {
    uint32_t pass;
    uint8_t *base;
    uint8_t *cursor;
    uint8_t *end;
    uint64_t total;          /* bytes counted */
    uint64_t expanded_nodes; /* type nodes of the active symbols, arrays expanded (counting pass) */
} clpomp_loader;

void clpomp_loader_init_pool(clpomp_loader *loader);
void clpomp_loader_count(clpomp_loader *loader, uint64_t size);
/* Allocates the counted total (nothing for 0) and switches to the allocating pass: 0, 2, or 3 when the total
 * does not fit a host allocation. */
int clpomp_loader_start_alloc_pass(struct cctx_context *ctx, clpomp_loader *loader, void **block);
/* The next size bytes of the block, or NULL when they would pass its end. */
void *clpomp_loader_allocate(clpomp_loader *loader, uint64_t size);

/* What the link takes from the container's root. */
typedef struct clpomp_qvb2_header {
    uint32_t core;
    int32_t major;
    int32_t minor;
    const cmpbe_chunk_CCOM *ccom;
} clpomp_qvb2_header;

/* Reads the container into the common context's linear allocator (the caller holds a pin): the reader's status. */
int clpomp_loader_read_qvb2(struct cctx_context *ctx, const void *bytes, uint32_t size, clpomp_qvb2_header *header);

/* Counting pass: counts the node and its descendants (symbol is not touched). Allocating pass: fills *symbol as
 * the node of the type. 0, 2, or 3 for a type the loader refuses or sizes and counts beyond 32 bits. */
int clpomp_binary_shader_load_type(clpomp_loader *loader, clpom_symbol *symbol, const cmpbe_chunk_TYPE *type,
                                   uint8_t active);

/* One symbol of a variable set: its node and what the binary says about where it lives. */
typedef struct clpom_variable {
    clpom_symbol *symbol;
    clpom_register *registers;
    uint32_t register_count;
    uint32_t relocation_count;
    const cmpbe_chunk_RELO *relocations; /* into the reader's memory */
    const cmpbe_chunk_FIXP *fixups;      /* into the reader's memory */
    uint32_t fixup_count;
} clpom_variable;

typedef struct clpom_variable_set {
    uint32_t capacity;
    uint32_t count;
    clpom_variable *entries;
} clpom_variable_set;

/* Counting pass: counts the names, initial values and types of the SYMBs and adds them to the set's capacity.
 * Allocating pass: one entry per SYMB (the entries come from the linear allocator when the set is first filled). */
int clpomp_loader_load_variable_set(struct cctx_context *ctx, clpomp_loader *loader, const cmpbe_chunk_SSYM *ssym,
                                    clpom_variable_set *set);

/* Gives every member and element the RMU flag of the symbol. */
void clpomp_symbol_propagate_rmu_flags(clpom_symbol *symbol);

/* ---- Symbol utilities --------------------------------------------------------------------------------------------- */

/* Locations that make a clpom_location: arrays count x element, structs the sum, opaque 0, others 1 (64 bits). */
uint64_t clpomp_symbol_count_total_locations(const clpom_symbol *symbol);
/* The largest address a leaf of the symbol takes (64 bits). */
uint64_t clpomp_symbol_get_maximum_address(const clpom_symbol *symbol);
/* As clpom_symbol_lookup, with index 0 when there is no match and the running sum for inactive matches. */
clpom_symbol *clpomp_find_symbol(const clpom_symbol_list *list, const char *name, int32_t *index);

/* ---- Location builder ----------------------------------------------------------------------------------------------- */

/* A list of variables (a merged symbol list). */
typedef struct clpomp_variable_list {
    uint32_t count;
    clpom_variable *entries;
} clpomp_variable_list;

typedef struct clpomp_location_builder {
    const clpom_variable *entry;  /* the variable whose symbol is being placed */
    uint32_t uniform_array_index;
    uint8_t counting;
    uint64_t total;               /* register pieces counted */
    uint64_t work;                /* overlap tests and sort comparisons counted */
    clpom_register *write;        /* filling pass: where the next piece goes */
    clpom_register *write_end;
    clpom_register *run;          /* the last register run */
    uint32_t run_length;
    uint32_t run_skipped;         /* pieces of the run that end before the last location that took from it */
    uint32_t run_address;         /* that location's uniform address */
    clpom_location *next_location;
    clpom_location *locations_end;
    int status;                   /* the first failure of the walk */
} clpomp_location_builder;

void clpomp_create_location(clpomp_location_builder *builder, const clpom_symbol *symbol, uint64_t address,
                            uint32_t remaining, uint64_t offset);
void clpomp_create_regular_location(clpomp_location_builder *builder, const clpom_symbol *symbol, uint64_t address,
                                    uint32_t remaining, uint64_t offset);
void clpomp_create_struct_location(clpomp_location_builder *builder, const clpom_symbol *symbol, uint64_t address,
                                   uint64_t offset);
void clpomp_create_array_location(clpomp_location_builder *builder, const clpom_symbol *symbol, uint64_t address,
                                  uint64_t offset);
void clpomp_create_register_list(clpomp_location_builder *builder, const clpom_symbol *type, uint64_t address,
                                 uint64_t stride, uint32_t count);
void clpomp_sort_registers(clpomp_location_builder *builder);
/* Gives the location the pieces of the sorted run that back [its uniform address, + size); returns how many
 * pieces at the start of the run end at or before that address. */
uint32_t clpomp_set_array_register(clpom_location *location, uint32_t size, const clpom_register *run,
                                   uint32_t run_length);

/* The clpom_location records of the active symbols of the uniform list and their sorted register runs: 0, 2, or
 * 3 for totals beyond 32 bits or work beyond CLPOM_MAX_REGISTER_WORK; the outputs are cleared on failure. */
int clpomp_uniform_location_create_location_entries(struct cctx_context *ctx, const clpomp_variable_list *list,
                                                    clpom_location **locations, uint32_t *location_count,
                                                    clpom_register **registers, uint32_t *register_total);
/* Points the table entries of the symbol's leaves, from entries[index], at locations[number] onwards: kinds 1 to 4
 * and 8 to 11 take the next record in creation order. 0, or 3 when an index passes its array. */
int clpomp_uniform_set_uniform_locations(const clpom_symbol *symbol, clpom_location_table *table, uint64_t index,
                                         clpom_location *locations, uint32_t location_count, uint32_t *number);

/* Gives the active symbols of each of the program's four lists their location indices and allocates the list's
 * table with the kind of its entries: 0, 2, or 3 for a list of more than 2^32 - 1 locations. */
int clpomp_create_location_tables(struct cctx_context *ctx, clpom_program *program);
/* Fills the four tables of the program from its symbol lists and the uniform records: 0, 2 or 3. */
int clpomp_fill_location_tables(struct cctx_context *ctx, clpom_program *program,
                                const clpomp_variable_list *uniforms);

/* ---- Program record and code upload ------------------------------------------------------------------------------- */

/* A binary of the stage: the executable and its code (the reader's copy, which fix-ups patch). */
typedef struct clpomp_binary {
    const cmpbe_chunk_EBIN *ebin;
    uint8_t *code;
    uint32_t code_size;
} clpomp_binary;

typedef struct clpomp_binary_list {
    uint32_t count;
    clpomp_binary *binaries;
} clpomp_binary_list;

clpom_program *clpomp_program_new(struct cctx_context *ctx);
void clpomp_program_destroy(clpom_program *program);

/* Applies one code relocation to code of code_size bytes at gpu_address: 0, or 3 for a kind without an entry or a
 * field that does not lie wholly inside the code. Kinds that take no patch (9, 10) and relocations of other
 * sections leave the code alone. */
int clpomp_apply_code_relocation(uint8_t *code, uint32_t code_size, uint64_t gpu_address,
                                 const cmpbe_chunk_RELO *relocation);

/* Uploads the first binary's code, relocates it and writes the descriptor: 0, 1, 2 or 3. */
int clpomp_program_variants_init(struct cctx_context *ctx, clpom_program *program, const clpomp_binary_list *binaries,
                                 const clpomp_qvb2_header *header);

/* ---- Link steps --------------------------------------------------------------------------------------------------- */

int clpomp_collect_binaries(struct cctx_context *ctx, const cmpbe_chunk_CMMN *cmmn, clpomp_binary_list *binaries);
/* Patches the fix-ups of every uniform named in the map, over every binary with code: 0 or the first failure. */
int clpomp_resolve_external_symbols(struct cctx_context *ctx, const clpom_variable_set *uniforms,
                                    const cutils_str_map *map, const clpomp_binary_list *binaries);
int clpomp_type_accepts_read_image(const clpom_symbol *symbol);
int clpomp_type_accepts_write_image(const clpom_symbol *symbol);
/* The argument location kind of an image's opaque type code (bit 30 cleared), or -1 outside the table. */
int32_t clpomp_image_location_kind(uint32_t opaque_code);

#ifdef __cplusplus
}
#endif

#endif /* CLPOMP_PROGRAM_H */

/* The program object model: one compiled kernel's QVB2 shader binary loaded for the GPU.
 *
 * clpom_linker_link_program reads the binary, uploads the kernel's code into the common context's executable
 * program heap, applies its code relocations and external fix-ups, and builds what argument binding and job
 * building read: the kernel's symbols with their types, a location record for every leaf of every active uniform
 * with the GPU registers that hold its bytes, the slot tables of samplers and images, the argument table, the
 * kernel's limits and the 64-byte compute shader descriptor in GPU-visible memory.
 *
 * A program knows no OpenCL object. It is reference counted: the link hands it out with count 1 and
 * clpom_program_release frees everything it holds when the count reaches 0.
 *
 * Statuses (drv_status): 0 success, 1 out of GPU memory, 2 out of host memory, 3 malformed or unsupported
 * content; the container reader's and the compiler's statuses pass through. */
#ifndef CLPOM_PROGRAM_H
#define CLPOM_PROGRAM_H

#include <stdint.h>

#include "cmem_heap.h"
#include "cmem_pmem.h"
#include "cutils_map.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cctx_context;

/* The address of a symbol that has none. */
#define CLPOM_NO_ADDRESS 0xFFFFFFFFu
/* The location index of a symbol that has no locations (an inactive symbol). */
#define CLPOM_NO_LOCATION (-1)
/* Symbol names are compared over at most this many characters. */
#define CLPOM_NAME_COMPARE_LIMIT 1024u

/* ---- Symbols ------------------------------------------------------------------------------------------------ */

typedef enum clpom_symbol_kind {
    CLPOM_KIND_FLOAT = 1,
    CLPOM_KIND_SIGNED_INT = 2,
    CLPOM_KIND_BOOL = 3,
    CLPOM_KIND_UNSIGNED_INT = 4,
    CLPOM_KIND_OPAQUE = 5,
    CLPOM_KIND_STRUCT = 6,
    CLPOM_KIND_ARRAY = 7,
    CLPOM_KIND_POINTER = 8,
    CLPOM_KIND_PIPE_READ = 9,
    CLPOM_KIND_PIPE_WRITE = 10,
    CLPOM_KIND_QUEUE = 11,
} clpom_symbol_kind;

/* One relocation of a symbol's initial value: where in the value, and the section it refers to. */
typedef struct clpom_initial_value_relocation {
    uint32_t offset;
    uint32_t section_index;
} clpom_initial_value_relocation;

/* The initial value of a struct symbol: its 32-bit words and their relocations, kept as the binary gives them. */
typedef struct clpom_initial_values {
    uint32_t value_count;
    uint32_t relocation_count;
    const uint32_t *values;
    const clpom_initial_value_relocation *relocations;
} clpom_initial_values;

typedef struct clpom_symbol clpom_symbol;

/* A symbol, or one node of a symbol's type: the top-level node of a symbol carries its name and uniform address;
 * a struct member's node carries the member's name and offset, an array element's node offset 0. Kinds 1 to 4 are
 * scalars and vectors, 5 an opaque object (sampler, image), 6 a struct, 7 an array, 8 a pointer, 9 and 10 the read
 * and write ends of a pipe, 11 a device queue. */
struct clpom_symbol {
    uint32_t address;       /* CLPOM_NO_ADDRESS when the symbol has none */
    uint32_t kind;          /* clpom_symbol_kind */
    uint32_t opaque_code;   /* the opaque type code of kind 5, else 0 */
    const char *name;       /* NUL-terminated; "" for nodes without a name */
    uint32_t location_count;
    int32_t location_index; /* CLPOM_NO_LOCATION until the link gives the active symbols theirs */
    uint32_t size;          /* bytes */
    uint8_t active;         /* the symbol has register pieces or an address */
    uint8_t rmu;            /* the symbol's value may live in the uniform registers */
    const clpom_initial_values *initial_values; /* struct symbols with initial values, else NULL */
    union {
        struct {                    /* kinds 1 to 4 */
            uint32_t size_code;     /* 0 8 bits, 1 16 bits, 2 32 bits, 3 64 bits */
            uint32_t vector_size;
            uint8_t is_unsigned;    /* the binary's scalar type is unsigned or bool */
            uint8_t aux_qualifier;
        } scalar;
        struct {                    /* kind 6 */
            clpom_symbol *members;
            uint32_t member_count;
        } structure;
        struct {                    /* kind 7 */
            clpom_symbol *element;
            uint32_t element_count;
            uint32_t element_stride;
        } array;
        struct {                    /* kind 8 */
            clpom_symbol *pointee;
            uint32_t log2_size;
            uint32_t address_space; /* 0 private, 1 global, 2 local, 3 constant */
        } pointer;
        struct {                    /* kinds 9 to 11 */
            uint32_t log2_size;
            uint32_t scalar_size;   /* the chunk's scalar size, copied unchanged */
        } object;
    } detail;
};

/* A symbol list of a program: the symbols in binary order. */
typedef struct clpom_symbol_list {
    uint32_t count;
    clpom_symbol **symbols;
} clpom_symbol_list;

/* ---- Locations ---------------------------------------------------------------------------------------------- */

/* One piece of a uniform that a GPU register holds: uniform offsets are in the space of location addresses. */
typedef struct clpom_register {
    uint32_t register_offset;
    uint32_t uniform_offset;
    uint32_t size;
    uint32_t symbol_offset; /* offset of the piece inside its top-level symbol */
} clpom_register;

/* The place of one leaf of an active uniform. */
typedef struct clpom_location {
    uint32_t format;              /* packed format code, CLPOM_FORMAT_NONE without one */
    uint32_t remaining_elements;  /* array elements from this one to the end; 0 outside arrays */
    uint32_t size;
    uint32_t uniform_array_index; /* the uniform block (upper half of the symbol address) */
    uint32_t uniform_address;     /* byte offset in the uniform block (lower 16 bits) */
    uint32_t offset;              /* offset of the leaf inside its top-level symbol */
    const clpom_symbol *type;
    uint32_t register_count;
    const clpom_register *registers; /* a run of the program's sorted register array */
    uint8_t rmu;
} clpom_location;

#define CLPOM_FORMAT_NONE 32u

/* The table kind of a location-table entry. */
typedef enum clpom_table_kind {
    CLPOM_TABLE_UNIFORM = 0, /* target: a clpom_location */
    CLPOM_TABLE_SLOT = 1,    /* target: a clpom_slot (samplers and read images) */
    CLPOM_TABLE_IMAGE = 2,   /* target: a uint32_t slot address (write images) */
} clpom_table_kind;

/* A sampler or read-image slot: the slot address and the opaque type code of the leaf that takes it. */
typedef struct clpom_slot {
    uint32_t address;
    uint32_t opaque_code;
} clpom_slot;

/* One location of a symbol list; target is NULL for locations that have no record (opaque uniform leaves). */
typedef struct clpom_location_entry {
    const void *target;
    uint32_t kind; /* clpom_table_kind */
} clpom_location_entry;

/* The locations of one symbol list, by location index. */
typedef struct clpom_location_table {
    uint32_t count;
    clpom_location_entry *entries;
} clpom_location_table;

/* Fields of the clpom_location an entry leads to; 0 (NULL) for an entry without one. */
uint32_t clpom_location_get_uniform_array_index(const clpom_location_entry *entry);
uint32_t clpom_location_get_uniform_address(const clpom_location_entry *entry);
uint32_t clpom_location_get_number_of_registers(const clpom_location_entry *entry);
const clpom_register *clpom_location_get_registers(const clpom_location_entry *entry);

/* The first symbol of the list with that name, or NULL. *index receives the symbol's location index: the sum of
 * the location counts of the active symbols before it, or CLPOM_NO_LOCATION when there is no match or the match
 * is not active. */
clpom_symbol *clpom_symbol_lookup(const clpom_symbol_list *list, const char *name, int32_t *index);

/* ---- Arguments ------------------------------------------------------------------------------------------------ */

/* Location kinds of arguments: 0 a sampler, 1 to 24 images by opaque type code, 25 a value in the uniforms. */
enum { CLPOM_ARGUMENT_SAMPLER = 0, CLPOM_ARGUMENT_VALUE = 25 };

typedef struct clpom_argument {
    uint32_t kind;
    const char *name; /* the declared name */
    uint32_t flag;    /* bit 0 of the kernel parameter's flags */
    union {
        const clpom_symbol *symbol; /* kind 25 */
        uint32_t slot;              /* samplers and images: slot address, CLPOM_NO_ADDRESS when inactive */
    } reference;
} clpom_argument;

/* ---- The program ---------------------------------------------------------------------------------------------- */

/* The compute shader descriptor the GPU reads (little-endian, zero where no field is named). */
typedef struct clpom_shader_descriptor {
    uint64_t code_address;
    uint16_t sampler_slots;
    uint16_t texture_slots;
    uint16_t unused_count;
    uint16_t image_slots;
    uint8_t uniform_buffers;
    uint8_t shader_flags;  /* bit 3 from FSHA flag bit 16; bit 5: at most 32 work registers */
    uint16_t thread_flags; /* bit 11 */
    uint8_t reserved0[28];
    uint32_t preload;      /* 0x800000 | uniform registers << 15 | preloaded registers */
    uint8_t reserved1[12];
} clpom_shader_descriptor;

enum {
    CLPOM_DESCRIPTOR_SIZE = 64,
    CLPOM_DESCRIPTOR_FSHA_FLAG = 0x08,     /* shader_flags: the binary's FSHA flags have bit 16 */
    CLPOM_DESCRIPTOR_FEW_REGISTERS = 0x20, /* shader_flags: nof_reg is at most 32 */
    CLPOM_DESCRIPTOR_THREAD_FLAG = 0x0800,
    CLPOM_DESCRIPTOR_PRELOAD_BASE = 0x800000,
};

/* A sampler whose value the binary gives: its slot address and its initial words. */
typedef struct clpom_initialised_sampler {
    uint32_t address;
    uint32_t value_count;
    const uint32_t *values;
} clpom_initialised_sampler;

typedef struct clpom_program clpom_program;

struct clpom_program {
    void (*release)(clpom_program *program);
    uint32_t refcount; /* atomic */
    /* The kernel's code in the executable program heap. */
    cmem_allocation code;
    uint64_t code_gpu_address;
    /* The first executable's FSHA values and the kernel's work-group local memory. */
    uint32_t fsha_offset_units; /* FSHA offset in 16-byte units, rounded up */
    uint32_t tls_size_units;    /* FSHA tls_size in 16-byte units, rounded up */
    uint32_t workgroup_local_size;
    uint32_t nof_rmu;
    uint32_t nof_reg;
    uint32_t fsha_flags;
    /* The compute shader descriptor: CPU pointer and slab handle. */
    clpom_shader_descriptor *descriptor;
    cmem_pmem_slab_handle descriptor_memory;
    uint32_t unused_count;
    uint32_t image_slot_count;
    uint32_t *uniform_buffer_sizes; /* each rounded up to 16 */
    uint32_t uniform_buffer_count;
    uint32_t max_nof_rmu;           /* over every executable of the stage */
    uint32_t sampler_slot_count;
    uint32_t texture_slot_count;
    clpom_symbol_list uniforms;
    clpom_symbol_list samplers;
    clpom_symbol_list read_images;
    clpom_symbol_list write_images;
    void *pool; /* every clpom_symbol, name and initial value of the program */
    /* Locations, by symbol list, and the records they lead to. */
    clpom_location_table uniform_table;
    clpom_location_table sampler_table;
    clpom_location_table read_image_table;
    clpom_location_table write_image_table;
    clpom_location *locations;
    uint32_t location_count;
    clpom_register *registers;
    uint32_t register_count;
    clpom_slot *sampler_slots;
    clpom_slot *read_image_slots;
    uint32_t *write_image_addresses;
    uint32_t argument_count;
    clpom_argument *arguments;
    char *kernel_name;
    uint32_t required_workgroup_size_set;
    uint32_t required_workgroup_size[3];
    uint32_t thread_limit_hint_set;
    uint32_t thread_limit_hint;
    uint32_t initialised_sampler_count;
    clpom_initialised_sampler *initialised_samplers;
};

/* Loads the QVB2 binary of one kernel. external_symbols maps symbol names to their 64-bit values, each stored as
 * the map entry's pointer value; NULL means none. *program is NULL after a failure before the program was made;
 * after a later failure it holds the partly built program, which the caller releases. */
int clpom_linker_link_program(struct cctx_context *ctx, clpom_program **program, const void *qvb2,
                              const cutils_str_map *external_symbols, uint32_t qvb2_size);

/* Drops a reference; the last one frees the program with its code and descriptor. NULL is ignored. */
void clpom_program_release(clpom_program *program);

#ifdef __cplusplus
}
#endif

#endif /* CLPOM_PROGRAM_H */

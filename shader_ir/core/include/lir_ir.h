/* The LIR data model: context, shader description, compile options, module, function, control-flow graph, block,
 * node and symbol records.
 *
 * Every record lives in the compilation's pool and is never freed singly; node records are recycled through the
 * module's free list. Builders and queries return the record or null, predicates 0 or 1, operations with effects 1
 * on success and 0 when the pool is exhausted, after which the caller abandons the compilation. */
#ifndef LIR_IR_H
#define LIR_IR_H

#include <stddef.h>
#include <stdint.h>

#include "cmpbe_mempool.h"
#include "cmpbe_ptrset.h"
#include "cutils_map.h"
#include "lir_gpu.h"
#include "lir_graph.h"
#include "lir_metadata.h"
#include "lir_type.h"

typedef uint32_t lir_opcode;

/* The opcodes, LIR_OP_<NAME> = number, one per row of lir_opcodes.def. */
enum : lir_opcode {
#define LIR_OPCODE(NUMBER, NAME, OPERANDS, EVALUATOR, FOLDER, SELECTOR, CLASSES) LIR_OP_##NAME = NUMBER,
#include "lir_opcodes.def"
#undef LIR_OPCODE
  LIR_OPCODE_COUNT = 333,
};

/* Context options (lir_context.option_mask). */
enum lir_option : uint32_t {
  LIR_OPT_SWIZZLES_LEGAL = 0x2,   /* no simplification on build, even with simplify_on_build */
  LIR_OPT_UNDEF_AS_ZERO = 0x4,    /* undefs of a typed value are built as zero constants */
  LIR_OPT_SIMPLIFY_ON_BUILD = 0x8,
  LIR_OPT_HONOUR_KEEP_LISTS = 0x10, /* dead-node removal keeps the nodes of the blocks' keep lists */
};

enum lir_shader_stage : uint32_t {
  LIR_STAGE_VERTEX = 1,
  LIR_STAGE_FRAGMENT = 2,
  LIR_STAGE_BLEND = 3,
  LIR_STAGE_COMPUTE = 4,
  LIR_STAGE_TESS_CONTROL = 5,
  LIR_STAGE_TESS_EVALUATION = 6,
  LIR_STAGE_GEOMETRY = 7,
};

/* Node flag bits. */
enum : uint32_t {
  LIR_NODE_ORDERED = 0x1,          /* side effects: takes part in ordering edges, stays without uses */
  LIR_NODE_ATTRIBUTE_BITS = 0x1fffe, /* bits 1..16: carried over to copies; a 16-lane scratch mask for passes */
};

/* Node queue states. */
enum : uint32_t {
  LIR_QUEUE_UNTRACKED = 0, /* control nodes */
  LIR_QUEUE_ON_WORKLIST = 2,
  LIR_QUEUE_OFF_WORKLIST = 3,
};

/* Node-graph edge kinds. */
enum : uint32_t { LIR_EDGE_DATA = 0, LIR_EDGE_ORDER = 1 };

/* Block terminator kinds. */
enum : uint32_t {
  LIR_TERM_NONE = 0,
  LIR_TERM_BRANCH = 5, /* one edge without a condition; true and false edges with one */
  LIR_TERM_EXIT = 6,
};

struct lir_block;
struct lir_function;
struct lir_module;
struct lir_context;
struct lir_symbol;
struct lir_loop;
struct lir_dom_record;

typedef struct lir_compile_options {
  lir_gpu_id gpu_id;
  uint32_t nan_relaxed;
  uint32_t fp_reassociate;
  uint32_t signed_zeros;
  uint32_t opt_level;
  uint32_t llvm_fast_math;            /* asks for fast-math flag 32 on the LLVM builder */
  uint32_t force_uniform_offset_lists; /* uniform-offset lists even without register ranges */
  uint32_t image_binding_mode;        /* 1: image indexes come from gles.binding */
  uint32_t default_uniform_buffer;    /* default-block uniforms are read through the default uniform buffer */
  uint32_t uniform_layout;            /* the target's uniform-layout flag: compact built-in uniform layouts */
  cmpbe_dict *attribute_locations;    /* vertex stage: attribute name -> location (value as an integer) */
} lir_compile_options;

typedef struct lir_shader_desc {
  uint32_t stage; /* lir_shader_stage */
  lir_compile_options *options;
  uint32_t pilot; /* nonzero for the pilot variant of a vertex or fragment shader */
  uint32_t blend_preserved_registers;
} lir_shader_desc;

/* An edge of a function's node graph. */
typedef struct lir_node_edge {
  lir_edge base;
  uint32_t phi_input;  /* 1 for a phi input; 0 for operand and ordering edges */
  uint32_t slot;       /* operand slot of an operand edge */
  lir_edge *cfg_edge;  /* the control-flow edge a phi input arrives along */
} lir_node_edge;

/* An edge of a function's control-flow graph. */
typedef struct lir_cfg_edge {
  lir_edge base;
  uint32_t side; /* 1 the edge taken when the condition is true; 0 the false edge and an only successor */
} lir_cfg_edge;

/* A singly linked pool cell {next, item}, the shape of the module's function list and the blocks' node lists. */
typedef struct lir_list_cell {
  struct lir_list_cell *next;
  void *item;
} lir_list_cell;

typedef struct lir_node {
  lir_graph_node graph; /* its node-list links put every live node of a function on its graph's list */
  uint32_t flags;
  lir_type type;
  lir_opcode opcode;
  struct lir_block *block;
  struct lir_node *prev, *next;       /* the block's node list */
  struct lir_node *wl_prev, *wl_next; /* the function's dead-node worklist */
  uint64_t order_key;
  uint32_t queue_state;
  uintptr_t scratch;                  /* pass word (memo records hang here); cleared on copies */
  void *value;                        /* the interpreter's current value */
  struct lir_node *pass_prev, *pass_next; /* a pass's own node list */
  uint32_t payload[8];
  void *payload_ptr; /* word 0 of the opcodes whose word 0 is a pointer: 62, 63, 69, 64, 65, 70 */
} lir_node;

/* Per-block dominance record of one direction: 0 forward (dominators), 1 reverse (post-dominators). */
typedef struct lir_dom_half {
  int32_t number;
  struct lir_block *immediate;
  cmpbe_ptrset frontier;
  cmpbe_ptrset children;
} lir_dom_half;

typedef struct lir_dom_record {
  lir_dom_half half[2];
} lir_dom_record;

typedef struct lir_block {
  lir_graph_node graph; /* in the CFG's block list; kind-0 edges are control transfers */
  struct lir_function *function;
  struct lir_loop *loop; /* innermost loop (with its nesting depth) */
  lir_node *first, *last;
  lir_list_cell *phi_list;
  lir_list_cell *start_list; /* the LIR_OP_START_LIST nodes of the block */
  lir_list_cell *end_list;
  lir_list_cell *keep_list;  /* nodes dead-node removal keeps while LIR_OPT_HONOUR_KEEP_LISTS is set */
  uint32_t terminator;
  lir_node *control; /* LIR_OP_CONTROL, not in the node list; operand 0 the condition or the returned value */
  struct lir_block *idom;
  cmpbe_ptrset *frontier;
  int32_t postorder; /* -1 when the entry does not reach the block */
  uint32_t node_count;
  lir_dom_record *dom;
  void *llvm_block;
  lir_node *fallthrough_node[2];
  uint32_t list_index;
  void *top_anchor, *bottom_anchor;
} lir_block;

typedef struct lir_cfg {
  lir_graph *blocks;
  lir_block *entry;
  lir_block *exit;
  uint32_t block_count; /* of the post-order array */
  lir_block **postorder;
  uint32_t list_count;
  lir_block **list_order;
} lir_cfg;

typedef struct lir_function {
  lir_graph_node graph; /* in the module's function graph; edges are calls */
  const char *name;
  struct lir_module *module;
  uint32_t param_count;
  uint32_t result_count;
  lir_type *param_types;
  lir_type *result_types;
  lir_node **param_nodes;
  cmpbe_ptrset *locals; /* local-variable nodes (LIR_OP_ALLOCA) */
  uint32_t word_one;
  struct lir_loop *loops;
  lir_cfg *cfg;
  lir_graph *nodes;
  uint32_t call_count;
  uint32_t dominators_valid;
  lir_node *worklist_head, *worklist_tail;
  uint32_t entry_marker;
  lir_metadata *metadata;
  int32_t word_minus_one;
  uint32_t clone_word;
  uint8_t forward_dom_valid;
  uint8_t reverse_dom_valid;
  uint32_t reachable_nodes;
  uint32_t vertex_piece;
} lir_function;

/* A resource of the module: its name and whether the shader uses it. */
typedef struct lir_resource {
  const char *name;
  uint32_t active;
} lir_resource;

#define LIR_BUILTIN_UNIFORM_COUNT 27u
#define LIR_STORAGE_CLASS_COUNT 10u

typedef struct lir_module {
  lir_graph *functions;  /* function graph: nodes are functions, edges calls */
  lir_list_cell *function_list;
  struct lir_context *context;
  lir_shader_desc *shader_desc;
  lir_node *free_head, *free_tail;
  uint32_t nodes_requested;
  uint32_t nodes_allocated;
  uint32_t nodes_free;
  uint32_t node_ids;  /* shared by the node graphs of all functions */
  uint32_t block_ids; /* shared by the control-flow graphs of all functions */
  lir_metadata *metadata;
  cutils_ptr_map last_side_effect; /* block -> its last side-effecting node, kept by the builder interface */
  uint32_t in_builder;
  struct lir_symbol *builtin_uniforms[LIR_BUILTIN_UNIFORM_COUNT];
  struct lir_symbol *symbols[LIR_STORAGE_CLASS_COUNT];      /* per storage class, in creation order */
  struct lir_symbol *symbol_tails[LIR_STORAGE_CLASS_COUNT]; /* the last symbol of each list */
  uint32_t resource_count;
  lir_resource *resources;
  uint64_t class5_size;
  uint64_t class6_size;
} lir_module;

typedef struct lir_context {
  cmpbe_mempool *pool;
  lir_module *module;
  uint32_t option_mask; /* lir_option bits */
  uint32_t simplify_suspended;
  uint32_t undef_as_zero_default;
  uint32_t stage;
  lir_shader_desc *shader_desc;
  uint32_t mode; /* the fragment-coordinate-offset mode, compared with 1 */
  void *llvm_context;
  void *llvm_module;
  /* Deletes the LLVM objects above; set by the translation into LLVM IR, called by lir_context_release before the
   * pool goes. Null while the context holds none. */
  void (*release_llvm)(struct lir_context *context);
  const char *llvm_failure; /* why the last translation into LLVM IR failed (a static string); null after success */
  lir_node *interp_node;
  lir_node **interp_scratch;
  lir_mark interp_mark; /* the running interpreter's visit mark: a node marked with it has a value of this run */
  void (*release)(void *owner); /* called by lir_context_release, after the pool is gone, with owner */
  void *owner;
  uint64_t simplify_calls;  /* lir_simplify_node calls made on the context (tests bound them per function) */
  uint32_t simplify_depth;  /* lir_simplify_node calls running now, one inside another */
} lir_context;

/* Symbol type descriptions (shapes element, array, block). An element record: */
typedef struct lir_symbol_element {
  uint8_t basic_class; /* 1 float, 2 or 3 integer, 4 bool */
  uint8_t count;
  uint8_t width_class;
  uint8_t mode;  /* 1 or 2 */
  uint32_t byte_size;
  uint32_t eight;
  uint8_t zero;
} lir_symbol_element;

/* A description: an element (element set), an array of array_count elements (element set), or a block (block
 * set, a lir_symbol_block). */
typedef struct lir_symbol_type {
  uint32_t shape; /* 0 element, 1 array, 2 block */
  const lir_symbol_element *element;
  uint32_t array_count;
  const struct lir_symbol_type *array_element;
  uint32_t nested;
  const void *block;
} lir_symbol_type;

/* The member record of a buffer-backed block: kind 5, its name, a 16-bit binding (0xffff none) and its array. */
typedef struct lir_symbol_member {
  uint32_t kind;
  const char *name;
  uint32_t zero[2];
  uint16_t binding;
  uint32_t zero2;
  const lir_symbol_type *array;
} lir_symbol_member;

/* The block record: kind 4, its size, its member count and members. */
typedef struct lir_symbol_block {
  uint32_t kind;
  uint32_t zero;
  uint32_t size;
  uint32_t count;
  const lir_symbol_member *members;
  uint32_t zero2;
} lir_symbol_block;

/* A range of registers a uniform is preloaded into: its width class, offset, component count and slot value. */
typedef struct lir_symbol_range {
  struct lir_symbol_range *next;
  uint32_t width_class;
  uint32_t offset;
  uint32_t count;
  uint32_t slot;
} lir_symbol_range;

/* Symbol flag bits. */
enum : uint8_t {
  LIR_SYMBOL_REFERENCED = 0x1,
  LIR_SYMBOL_FAU_RAM = 0x2,        /* preloaded into registers even without a location or binding */
  LIR_SYMBOL_STORAGE_BUFFER = 0x4, /* numbered as a storage-buffer slot */
};

typedef struct lir_symbol {
  struct lir_symbol *next; /* chains symbols for sorting */
  uint8_t flags;           /* LIR_SYMBOL_* bits */
  const char *name;
  uint64_t size;
  uint32_t alignment;
  uint32_t storage_class; /* 0..10 */
  uint32_t location;      /* low word of the 64-bit location; all ones (both words) = unset */
  uint32_t binding;       /* high word */
  uint32_t builtin_index; /* index into lir_builtin_names: 1..27 a built-in uniform, 30..80 a shader built-in */
  lir_metadata *metadata;
  uint32_t *values;       /* optional zero-terminated constant words */
  lir_node **members;     /* class 8: null-terminated member nodes */
  uint32_t frontend_use;
  const lir_symbol_type *type; /* type description; null for symbols without one */
  void *translation_entry; /* the shader-metadata entry of the translation into LLVM IR */
  struct lir_symbol *class_next; /* the module's list of the class */
  lir_symbol_range *ranges;      /* register ranges, in order; null for none */
} lir_symbol;

inline uint64_t lir_symbol_location64(const lir_symbol *symbol) {
  return static_cast<uint64_t>(symbol->binding) << 32 | symbol->location;
}
inline void lir_symbol_set_location64(lir_symbol *symbol, uint64_t value) {
  symbol->location = static_cast<uint32_t>(value);
  symbol->binding = static_cast<uint32_t>(value >> 32);
}

/* ---- context and module ---- */

/* A context with an empty module on the pool, options 0; null when the pool fails. The shader description (may be
 * null) gives the stage. */
lir_context *lir_context_new(cmpbe_mempool *pool, lir_shader_desc *desc);
/* Terminates the context's pool (the context goes with it), then calls the release callback stored in the context
 * with the stored owner. */
void lir_context_release(lir_context *context);
int lir_context_has_option(const lir_context *context, uint32_t mask);
/* on nonzero: sets the mask's bits; zero: clears them. */
void lir_context_set_option(lir_context *context, uint32_t mask, int on);
int lir_context_is_stage_one(const lir_context *context);
int lir_context_is_mode_one(const lir_context *context);
void lir_context_set_mode(lir_context *context, uint32_t mode);
void *lir_context_alloc(lir_context *context, size_t size);

/* ---- nodes (lir_node.cpp) ---- */

typedef struct lir_node_iter {
  lir_node *current;
  lir_node **items;
  uint32_t count;
  uint32_t index;
  uint32_t mode; /* 0 live list, 1 forward snapshot, 2 backward snapshot */
} lir_node_iter;

lir_node *lir_node_new(lir_block *block, lir_opcode opcode, lir_type type);
uint32_t lir_node_num_operands(const lir_node *node);
lir_node *lir_node_get_operand(const lir_node *node, uint32_t slot);
lir_node_edge *lir_node_find_operand_edge(const lir_node *node, uint32_t slot);
uint32_t lir_node_num_uses(const lir_node *node);
lir_node *lir_node_get_use(const lir_node *node, uint32_t i);
/* The outgoing kind-0 edge to target (a node, or a block to find a CFG edge); null when there is none. */
lir_edge *lir_node_find_use_edge(const lir_graph_node *node, const lir_graph_node *target);
int lir_node_set_operand(lir_node *user, uint32_t slot, lir_node *value);
lir_node *lir_node_replace_operand(lir_node *user, uint32_t slot, lir_node *value);
void lir_node_replace_uses(lir_node *old_node, lir_node *new_node);
lir_node *lir_phi_add_incoming(lir_context *context, lir_block *block, lir_node *phi, lir_node *value,
                               lir_block *pred);
lir_node_edge *lir_phi_add_incoming_edge(lir_function *function, lir_node *value, lir_node *phi, lir_edge *cfg_edge);
lir_node_edge *lir_node_add_order_edge(lir_function *function, lir_node *before, lir_node *after);
int lir_node_copy_order_preds(lir_node *from, lir_node *to);
int lir_node_copy_order_succs(lir_node *from, lir_node *to);
int lir_node_copy_ordering(lir_node *from, lir_node *to);
void lir_node_pin_at_block_end(lir_node *node, lir_block *block);
void lir_node_move_to_block_end(lir_node *node, lir_block *block);
void lir_node_move_after(lir_node *anchor, lir_node *node);
void lir_node_move_before(lir_node *anchor, lir_node *node);
void lir_edge_remove_requeue(lir_edge *edge);
lir_node *lir_node_requeue(lir_node *node);
void lir_node_iter_init(lir_node_iter *iter, lir_block *block);
int lir_node_iter_init_snapshot(cmpbe_mempool *pool, lir_block *block, lir_node_iter *iter);
int lir_node_iter_init_reverse(cmpbe_mempool *pool, lir_block *block, lir_node_iter *iter);
lir_node *lir_node_iter_next(lir_node_iter *iter);
/* Links a node between two neighbours of a pass's own node list (pass_prev, pass_next); either may be null. */
lir_node *lir_node_list_link(lir_node *node, lir_node *next, lir_node *prev);
/* Whether an ordered node of the opcode may still be removed once it has no uses. */
int lir_opcode_is_removable_ordered(lir_opcode opcode);
/* The node's function (through its block). */
inline lir_function *lir_node_function(const lir_node *node) { return node->block->function; }
inline uint32_t lir_node_id(const lir_node *node) { return node->graph.id; }

/* ---- deletion (lir_node_delete.cpp) ---- */

void lir_node_kill(lir_node *node);
void lir_node_delete(lir_node *node);
int lir_function_remove_dead(lir_function *function);
void lir_edge_retarget_source(lir_edge *edge, lir_node *new_source);
int lir_node_order_memory(lir_node *node);
int lir_node_bridge_ordering_recorded(lir_node *node, cmpbe_ptrset *set);

/* ---- functions, blocks and the control-flow graph (lir_cfg.cpp) ---- */

typedef struct lir_block_iter {
  lir_block **items;
  lir_block *current;
  uint32_t count;
  uint32_t index;
  uint32_t mode; /* 0 reverse post-order (entry first), 1 post-order, 2 the live block list */
} lir_block_iter;

lir_function *lir_function_new(lir_context *context, uint32_t result_count, const lir_type *result_types,
                               const char *name, uint32_t entry_marker, uint32_t param_count,
                               const lir_type *param_types);
lir_function *lir_module_add_function(lir_context *context, uint32_t result_count, const lir_type *result_types,
                                      const char *name, uint32_t entry_marker, uint32_t param_count,
                                      const lir_type *param_types);
lir_function *lir_module_find_function(const lir_module *module, const char *name);
lir_block *lir_block_new(lir_context *context, lir_function *function);
lir_function *lir_block_set_terminator(lir_context *context, lir_block *block, uint32_t kind, lir_node *condition,
                                       lir_block *first, lir_block *second);
lir_function *lir_block_set_return(lir_context *context, lir_block *block, uint32_t count, lir_node *const *values);
lir_node *lir_block_control_node(const lir_block *block);
int lir_block_set_control_node(lir_block *block, lir_node *value);
int lir_block_is_open_branch(const lir_block *block);
lir_cfg_edge *lir_cfg_add_edge(lir_cfg *cfg, lir_block *from, lir_block *to, uint32_t side);
lir_cfg_edge *lir_cfg_remove_edge(lir_cfg_edge *edge);
int lir_cfg_remove_block(lir_cfg *cfg, lir_block *block);
uint32_t lir_block_count_nodes(const lir_block *block);
lir_block *lir_list_link(lir_block *block, lir_block *next, lir_block *prev);
int lir_block_iter_init_postorder(cmpbe_mempool *pool, lir_function *function, lir_block_iter *iter);
int lir_block_iter_init_postorder_fwd(cmpbe_mempool *pool, lir_function *function, lir_block_iter *iter);
void lir_block_iter_init(lir_function *function, lir_block_iter *iter);
lir_block *lir_block_iter_next(lir_block_iter *iter);
int lir_cfg_number_postorder(lir_cfg *cfg, cmpbe_mempool *pool);
int lir_cfg_index_blocks(cmpbe_mempool *pool, lir_cfg *cfg);
lir_node *lir_build_call(lir_context *context, lir_block *block, lir_function *callee, uint32_t count,
                         lir_node *const *args);
lir_node *lir_build_parameter(lir_context *context, lir_block *block, lir_type type, uint32_t index);
lir_node *lir_build_op67(lir_context *context, lir_block *block, lir_type type, lir_node *value, uint32_t word);
void lir_function_delete_nodes(lir_function *function);
int lir_module_sort_functions(lir_context *context, int *recursion);
lir_function *lir_function_clone(lir_context *context, const char *name, lir_function *function);
/* The successor edges of a block: the false (or only) edge and the true edge. */
lir_cfg_edge *lir_block_first_succ_edge(const lir_block *block);

/* ---- dominance (lir_dom.cpp) ---- */

int lir_function_compute_dominators(cmpbe_mempool *pool, lir_function *function);
lir_block *lir_block_common_dominator(lir_block *a, lir_block *b);
int lir_block_dominates(const lir_block *a, const lir_block *b);
int lir_function_recompute_frontiers(lir_cfg *cfg);
cmpbe_ptrset *lir_cfg_dom_children_sets(cmpbe_mempool *pool, lir_cfg *cfg);
int lir_function_compute_dom_frontiers(cmpbe_mempool *pool, lir_function *function, int with_reverse);
int lir_cfg_compute_dom_half(cmpbe_mempool *pool, lir_function *function, uint32_t block_count, uint32_t direction);
void lir_function_invalidate_dom_frontiers(lir_function *function);
lir_block *lir_block_idom_rec(const lir_block *block);
lir_block *lir_block_ipostdom(const lir_block *block);
cmpbe_ptrset *lir_block_dom_frontier(const lir_block *block);
cmpbe_ptrset *lir_block_postdom_frontier(const lir_block *block);
cmpbe_ptrset *lir_block_dom_children(const lir_block *block);
cmpbe_ptrset *lir_block_postdom_children(const lir_block *block);
lir_block *lir_block_common_dominator_rec(lir_block *a, lir_block *b);
lir_block *lir_block_common_postdominator(lir_block *a, lir_block *b);
int lir_block_dominates_rec(const lir_block *a, const lir_block *b);
int lir_block_postdominates(const lir_block *a, const lir_block *b);
int lir_block_control_equivalent(const lir_block *a, const lir_block *b);

#endif /* LIR_IR_H */

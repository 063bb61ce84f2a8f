/* Compute job templates: the prepared GPU job memory of one loaded kernel binary (job header, draw descriptor
 * words, uniform buffers, push uniforms, thread storage and descriptor tables), the pool of job descriptors made
 * from it, and the binding list that maps every argument and implicit uniform to its places in a job node. */
#ifndef ZCL_JOB_TEMPLATE_H
#define ZCL_JOB_TEMPLATE_H

#include <stdint.h>

#include "clcc_interface.h"
#include "cmar_gpu_executor.h"
#include "cmem_heap.h"
#include "osu_sync.h"
#include "zcl_status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zcl_device_context;
struct zcl_kernel_binary;
struct zcl_kernel_device_info;
struct zcl_command;
struct zcl_ndrange;
struct cmem_hmem_linear;

/* ---- Job nodes ------------------------------------------------------------------------------------------------ */

/* Byte offsets of the words of a compute job node that the runtime writes. */
enum {
    ZCL_JOB_NODE_HEADER = 64, /* the allocation's own record in front of every node */
    ZCL_JOB_TYPE = 16,
    ZCL_JOB_FLAGS = 17,
    ZCL_JOB_INDEX = 18,
    ZCL_JOB_NEXT = 24,
    ZCL_JOB_INVOCATION = 32,
    ZCL_JOB_SIZE_SHIFTS = 36,
    ZCL_JOB_COUNT_SHIFTS = 38,
    ZCL_JOB_TASK_WORD = 40,
    ZCL_JOB_DRAW_FLAGS = 64,
    ZCL_JOB_UNIFORM_BUFFERS = 88,
    ZCL_JOB_TEXTURES = 96,
    ZCL_JOB_SAMPLERS = 104,
    ZCL_JOB_PUSH_UNIFORMS = 112,
    ZCL_JOB_SHADER = 120,
    ZCL_JOB_IMAGES = 128,
    ZCL_JOB_ATTRIBUTES = 136,
    ZCL_JOB_IMAGES_AGAIN = 144,
    ZCL_JOB_ATTRIBUTES_AGAIN = 152,
    ZCL_JOB_THREAD_STORAGE = 176,
    ZCL_JOB_LAYOUT_START = 192, /* the uniform-buffer table */
};

enum {
    ZCL_JOB_TYPE_COMPUTE = 9,   /* bit 0 and job type 4 */
    ZCL_JOB_FLAG_BARRIER = 0x01,
    ZCL_JOB_FLAG_TEXTURES = 0x12,
    ZCL_JOB_INDEX_BASE = 0x4000,
    ZCL_JOB_INDEX_MASK = 0x3fff,
    ZCL_JOB_DRAW_FLAG = 0x2,
    ZCL_JOB_DESCRIPTOR_SIZE = 32,
    ZCL_JOB_ATTRIBUTE_WORD_SIZE = 8,
    ZCL_JOB_EXTRA_RECORD_SIZE = 28,
    ZCL_JOB_THREAD_STORAGE_SIZE = 48,
    ZCL_JOB_NO_WORK_GROUP_STORAGE = 31, /* instance shift without work-group storage */
};

/* One job node: GPU memory from heap A with the 64-byte record of its allocation in front. */
typedef struct zcl_job_node_record {
    cmem_allocation allocation;
    cmem_map map;
    uint8_t *next; /* the following node of the chain, NULL for the last */
} zcl_job_node_record;

/* A zeroed node of `size` bytes (after its record), 64-byte aligned: 0, 2 for host memory, the heap's status. */
zcl_status zcl_job_node_alloc(struct zcl_device_context *state, uint32_t size, uint8_t **node);
/* Frees a node from its address; NULL is ignored. */
void zcl_job_node_free(uint8_t *node);
/* The node's record and the GPU address of its first byte. */
zcl_job_node_record *zcl_job_node_record_of(uint8_t *node);
uint64_t zcl_job_node_gpu_address(const uint8_t *node);

/* ---- Layout -------------------------------------------------------------------------------------------------- */

/* Where the parts of a node lie (byte offsets from the node start; 0 for a part with no entries). */
typedef struct zcl_job_layout {
    void (*destroy)(struct zcl_job_layout *layout);
    uint32_t refcount; /* atomic */
    uint32_t uniform_buffer_count;
    uint32_t push_words;
    uint32_t texture_count;
    uint32_t sampler_count; /* sampler arguments and the samplers the kernel declares */
    uint32_t image_count;   /* an image pair counts two */
    uint32_t uniform_buffer_table;
    uint32_t uniform_data;
    uint32_t uniform_data_size;
    uint32_t push_uniforms;
    uint32_t thread_storage;
    uint32_t textures;
    uint32_t samplers;
    uint32_t images;
    uint32_t attributes;
    uint32_t texture_extras;
    uint32_t image_extras;
    uint32_t size; /* the node's bytes */
} zcl_job_layout;

/* The layout of a binary's nodes: status 2 for host memory, 34 for a uniform buffer of size -1. */
zcl_status zcl_job_layout_create(struct zcl_device_context *state, const struct zcl_kernel_binary *binary,
                                 zcl_job_layout **layout);
void zcl_job_layout_retain(zcl_job_layout *layout);
void zcl_job_layout_release(zcl_job_layout *layout);

/* How a location kind of the binding list counts: 0 sampler, 1 texture, 2 image, 3 image pair, 4 a value. */
enum { ZCL_BINDING_SAMPLER = 0, ZCL_BINDING_TEXTURE = 1, ZCL_BINDING_IMAGE = 2, ZCL_BINDING_IMAGE_PAIR = 3,
       ZCL_BINDING_VALUE = 4 };
uint32_t zcl_binding_kind_of(uint32_t location_kind);

/* Work-group storage size encoding: the smallest (2 base + 1) x 2^(scale - 1) not below `size`; 0 with base and
 * scale 0 for size 0, 1 when no encoding reaches the size. */
zcl_status zcl_work_group_storage_encode(uint64_t size, uint32_t *base, uint32_t *scale, uint64_t *encoded);

/* ---- Binding list ------------------------------------------------------------------------------------------- */

enum { ZCL_IMPLICIT_UNIFORMS = 19, ZCL_NO_PLACE = 0xffffffffu };

/* Indexes of the implicit uniforms the runtime writes. */
enum {
    ZCL_IMPLICIT_IMAGE_PROPERTIES_RO = 10,
    ZCL_IMPLICIT_IMAGE_PROPERTIES_W = 11,
    ZCL_IMPLICIT_SAMPLER_ARRAY = 12,
    ZCL_IMPLICIT_PRINTF_BUFFER = 13,
    ZCL_IMPLICIT_EVENT_BUFFER = 14,
    ZCL_IMPLICIT_PSV_STRUCT_PTR = 15,
    ZCL_IMPLICIT_PSV_CONST_INIT = 16,
    ZCL_IMPLICIT_DEFAULT_QUEUE = 17,
    ZCL_IMPLICIT_OWNER_PAYLOAD = 18,
};

extern const char *const zcl_implicit_uniform_names[ZCL_IMPLICIT_UNIFORMS];

/* Entry types. */
enum { ZCL_ENTRY_SAMPLER = 0, ZCL_ENTRY_TEXTURE = 16, ZCL_ENTRY_IMAGE = 17, ZCL_ENTRY_VALUE = 25 };

/* One register copy of a value: `count` bytes from `source` inside the value to `destination` in the node. */
typedef struct zcl_binding_copy {
    uint32_t destination;
    uint32_t source;
    uint32_t count;
} zcl_binding_copy;

/* One binding: word 0 says whether it has places; the places are byte offsets from a node's start.
 * Values: places[0] the main place (ZCL_NO_PLACE without a uniform copy), places[1] the byte size.
 * Samplers: places[0] the descriptor. Textures: descriptor, extra record (0 without).
 * Images: descriptor, attribute word, extra record; image pairs: two descriptors, two attribute words, extra. */
typedef struct zcl_binding_entry {
    uint32_t present;
    uint32_t type;
    uint32_t pair;
    uint32_t places[5];
    uint32_t copy_count;
    zcl_binding_copy *copies;
} zcl_binding_entry;

typedef struct zcl_binding_list {
    void (*destroy)(struct zcl_binding_list *list);
    uint32_t refcount; /* atomic */
    uint32_t binding_count;
    zcl_binding_entry *entries; /* binding_count entries, then the 19 implicit uniforms */
} zcl_binding_list;

struct zcl_job_template;

/* The list of a binary whose first node is the template's: status 2 for host memory. */
zcl_status zcl_binding_list_create(struct zcl_job_template *job_template, const struct zcl_kernel_binary *binary,
                                   zcl_binding_list **list);
/* Fills value entry `index` from a symbol and its location index: 0 or 2. */
zcl_status zcl_binding_location_init(zcl_binding_list *list, struct zcl_job_template *job_template,
                                     const struct zcl_kernel_binary *binary, uint32_t index, const void *symbol,
                                     int32_t location);
void zcl_binding_list_retain(zcl_binding_list *list);
void zcl_binding_list_release(zcl_binding_list *list);

/* ---- Templates and descriptors ------------------------------------------------------------------------------- */

/* Per-thread and work-group storage of a descriptor: parameters and GPU allocations. */
typedef struct zcl_job_storage {
    uint32_t thread_shift;
    uint32_t group_instance_shift; /* 31 without work-group storage */
    uint32_t group_base;
    uint32_t group_scale;
    uint64_t group_encoded_size;
    uint64_t thread_size; /* GPU-wide bytes; 0 without an allocation */
    uint64_t group_size;
    cmem_allocation thread;
    cmem_allocation group;
} zcl_job_storage;

typedef struct zcl_job_descriptor {
    struct zcl_job_descriptor *pool_next;
    struct zcl_job_template *owner; /* NULL for a descriptor made outside a pool */
    osup_mutex *pool_lock;
    struct zcl_device_context *state;
    uint32_t max_threads;
    zcl_job_storage storage;
    zcl_job_storage protected_storage;
    uint32_t protected_in_use;
    uint8_t *first;
    uint8_t *last;
    uint32_t node_count;
    zcl_job_layout *layout;
    zcl_binding_list *bindings;
} zcl_job_descriptor;

typedef struct zcl_job_template {
    osup_mutex lock; /* guards the pool and every write into its head descriptor */
    struct zcl_device_context *state;
    uint32_t max_threads;
    uint32_t task_limit;       /* invocations of one task at most */
    uint32_t local_size;       /* the work-group local memory the storage was made for */
    uint32_t stack;            /* the binary's per-thread stack value (16-byte units) */
    uint64_t thread_storage_size;
    uint64_t group_storage_size;
    zcl_job_layout *layout;
    zcl_binding_list *bindings;
    uint8_t *first_node;       /* the prepared image: the first descriptor's first node */
    uint32_t shader_word;      /* the word at 120 */
    uint32_t has_textures;
    zcl_job_descriptor *pool;  /* head first: the descriptor the writers write and the next launch takes */
    uint32_t pool_count;
} zcl_job_template;

/* Makes the binary's template with its first descriptor and the spare: 0, 1 (storage or its encoding), 2, 34 or
 * the heaps' statuses, with nothing left made on failure. */
zcl_status zcl_job_template_create(struct zcl_device_context *state, struct zcl_kernel_binary *binary,
                                   zcl_job_template **job_template);
/* Frees every descriptor of the pool and the template; NULL is ignored. */
void zcl_job_template_destroy(zcl_job_template *job_template);
/* A copy of a descriptor for the same pool: own storage of the same sizes, a fresh chain with new job indices and
 * the pointers inside every node relocated. */
zcl_status zcl_job_descriptor_copy(const zcl_job_descriptor *source, zcl_job_descriptor **copy);
/* Frees a descriptor that is in no pool, with its nodes, references and storage. */
void zcl_job_descriptor_free(zcl_job_descriptor *descriptor);
/* Writes every node of the descriptor's chain back to GPU memory. */
void zcl_job_descriptor_sync(const zcl_job_descriptor *descriptor);
/* The table addresses (implicit uniforms 10 to 12) of every node of a chain. */
void zcl_job_write_table_addresses(const zcl_job_descriptor *descriptor);
/* One implicit uniform (by its index in zcl_implicit_uniform_names) into one node: `size` bytes of `value` to the
 * location's main place and each register copy. */
void zcl_job_write_implicit(const zcl_binding_list *list, uint8_t *node, uint32_t implicit, const void *value,
                            uint32_t size);

/* ---- Jobs of a launch -------------------------------------------------------------------------------------- */

enum { ZCL_JOB_CHAIN_LIMIT = 1024 };

/* What the GPU executor submits for a kernel command: cmar's job record first, then the descriptor it came from
 * and its template. */
typedef struct zcl_job_record {
    cmar_gpu_job job;
    zcl_job_descriptor *descriptor;
    zcl_job_template *job_template;
} zcl_job_record;

/* The binary and template of a launch: the variant the compiler picks (uniform flag; any failure falls back to
 * the main binary) or the main binary, with the launch as that binary adjusts it. A variant receives the main
 * binary's argument values and its local size again (status 1 past 32 bits). */
zcl_status zcl_job_template_lookup(struct zcl_device_context *state, struct zcl_kernel_device_info *info,
                                   const clcc_launch_desc *launch, struct zcl_kernel_binary **binary,
                                   clcc_launch_desc *adjusted);
/* The pool's head descriptor made ready for the launch: the range split into jobs (at most ZCL_JOB_CHAIN_LIMIT,
 * counted first: status 1, CL_OUT_OF_RESOURCES, beyond), invocation words, implicit uniforms 0 to 9, work-group storage, the pool's
 * spare refilled, and the chain written back to GPU memory. Local sizes must be given. */
zcl_status zcl_job_descriptor_prepare(zcl_job_template *job_template, const struct zcl_kernel_binary *binary,
                                      const clcc_launch_desc *launch, zcl_job_descriptor **descriptor);
/* Device operation 26 after the local size is chosen: the template, the descriptor and the job record from the
 * linear allocator, stored in the command. A protected launch takes storage of its own from heap C. */
zcl_status zcl_build_kernel_job_launch(struct zcl_device_context *state, struct zcl_command *command,
                                       struct zcl_kernel_device_info *info, const clcc_launch_desc *launch,
                                       struct cmem_hmem_linear *linear, uint32_t protected_launch);
/* Device operation 26: the launch's geometry copied, a local size chosen (at most 64 work-items) when the
 * launch gives none, then zcl_build_kernel_job_launch. */
zcl_status zcl_build_kernel_job(struct zcl_device_context *state, struct zcl_command *command,
                                struct zcl_kernel_device_info *info, const struct zcl_ndrange *ndrange,
                                struct cmem_hmem_linear *linear, uint32_t protected_launch);
/* Device operation 27: the job record's descriptor back to the end of its pool (or freed without one). */
void zcl_device_kernel_release_job(void *job);
/* 1 when the kernel of a job record (device operation 26's) reads __bifl_owner_payload. */
int zcl_job_reads_owner_payload(const void *job);
/* The owner payload into every job of the record's own chain, which is written back for the GPU. */
void zcl_job_write_owner_payload(void *job, uint32_t payload);

/* ---- Writers: under the template's mutex, into the pool's head descriptor; an absent entry is skipped ------- */

/* The value's bytes (at most the location's size) to the main place and every register copy of every node. */
void zcl_write_value(zcl_job_template *job_template, uint32_t entry, const void *value, uint32_t size);
/* A 64-bit value written at the location's byte size, little-endian. */
void zcl_write_u64(zcl_job_template *job_template, uint32_t entry, uint64_t value);
/* Descriptors into the first node only. `extra` may be NULL. */
void zcl_write_texture(zcl_job_template *job_template, uint32_t entry, const void *descriptor, const void *extra);
void zcl_write_image(zcl_job_template *job_template, uint32_t entry, const void *descriptor, const void *attribute,
                     const void *extra);
void zcl_write_image_pair(zcl_job_template *job_template, uint32_t entry, const void *descriptors,
                          const void *attributes, const void *extra);
void zcl_write_sampler(zcl_job_template *job_template, uint32_t entry, const void *descriptor);

/* The head descriptor of the pool (the one the writers write). */
zcl_job_descriptor *zcl_job_template_head(zcl_job_template *job_template);

#ifdef __cplusplus
}
#endif

#endif /* ZCL_JOB_TEMPLATE_H */

// Compute job templates: the layout of a kernel binary's job nodes, the first node prepared from the binary (job
// header, pointer words, uniform-buffer table, thread storage, the samplers the kernel declares), the pool with its
// spare descriptor, and the copies of a descriptor's chain with fresh job indices and relocated pointers.
#include <stddef.h>
#include <string.h>

#include "cctx_context.h"
#include "cmem_hmem.h"
#include "gpu_job.h"
#include "zcl_device_context.h"
#include "zcl_enqueue_kernel.h"
#include "zcl_job_template.h"
#include "zcl_kernel.h"
#include "zcl_opencl_context.h"
#include "zcl_runtime.h"
#include "zclp_program.h"

// A node pointer points just past its own bookkeeping: zcl_job_node_alloc puts the record into the
// ZCL_JOB_NODE_HEADER bytes in front of the node, and the record accessors step back by the same
// distance. A record larger than that gap would run into the node's first words.
static_assert(sizeof(zcl_job_node_record) <= ZCL_JOB_NODE_HEADER, "a node's record fits in front of it");

namespace
{

constexpr uint32_t kNodeAlignExp = 6;
constexpr uint32_t kStorageAlignExp = 12;
constexpr uint32_t kUniformBufferUnits = 0x1000; // the 12-bit size field of a uniform-buffer table entry
constexpr uint32_t kSamplerNormalized = 0x01;
constexpr uint32_t kSamplerNearest = 0x80;

// Address-mode bits of a declared sampler's flag word and their wrap codes; none of them is clamp.
struct address_mode {
    uint32_t bit;
    uint32_t wrap;
};
const address_mode kAddressModes[] = {{0x08, 11}, {0x10, 9}, {0x20, 8}, {0x40, 12}};
constexpr uint32_t kWrapWithoutMode = 11;
constexpr uint32_t kFilterLinear = 3;
// Work-items per group when the launch leaves the local size to the driver.
constexpr uint32_t kChosenLocalVolume = 64;

// Words of a node that hold the address of a part of the same node.
const uint32_t kPointerWords[] = {ZCL_JOB_UNIFORM_BUFFERS, ZCL_JOB_TEXTURES,     ZCL_JOB_SAMPLERS,
                                  ZCL_JOB_PUSH_UNIFORMS,   ZCL_JOB_IMAGES,       ZCL_JOB_ATTRIBUTES,
                                  ZCL_JOB_IMAGES_AGAIN,    ZCL_JOB_ATTRIBUTES_AGAIN, ZCL_JOB_THREAD_STORAGE};

// The put and get helpers work byte by byte, lowest byte first, so a field may sit at any offset
// without alignment: 0x1234 is stored as 0x34, 0x12. Bits above the low 16 are dropped here, so
// callers mask or pack the value beforehand.
void put16(uint8_t *at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

void put64(uint8_t *at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint32_t get32(const uint8_t *at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint64_t get64(const uint8_t *at)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

// The alignment must be a power of two, because the mask is built from alignment - 1: 300 with 128
// gives 427 & ~127 = 384. The sum is 32 bits wide and wraps for values close to the top, which
// make_storage detects by comparing the result with its input.
uint32_t align_up(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Position of the highest set bit plus one: 0 gives 0, 1 gives 1, 5 gives 3. Zero is handled apart
// because the result of __builtin_clzll is undefined for it.
uint32_t bit_length(uint64_t value)
{
    return value ? 64u - uint32_t(__builtin_clzll(value)) : 0u;
}

// The block comes back zeroed, and the callers depend on that: a new template or descriptor has
// null pointers, empty allocations and zero counts until they are filled in, which lets the
// failure paths release a half-built one.
void *host_alloc(zcl_device_context *state, uint64_t size)
{
    void *block = zclp_heap_alloc(state->cctx, size);
    if (block)
        memset(block, 0, size_t(size));
    return block;
}

// A size of zero is a success with an empty allocation, so a kernel without local memory or stack
// passes through the same calls as one that has them. The allocation is cleared first, so a failed
// call leaves no stale contents in it.
zcl_status storage_alloc(zcl_device_context *state, uint64_t size, cmem_allocation *allocation)
{
    *allocation = cmem_allocation{};
    if (size == 0)
        return ZCL_STATUS_OK;
    if (zcl_simulated_failure() || cmem_heap_alloc(&state->heap_b, allocation, size, kStorageAlignExp) != 0)
        return ZCL_STATUS_OUT_OF_GPU_MEMORY;
    return ZCL_STATUS_OK;
}

void storage_free(zcl_job_storage *storage)
{
    cmem_heap_free(&storage->thread);
    cmem_heap_free(&storage->group);
}

// The counter is shared by the whole context and is advanced atomically, since templates with
// different locks draw from it. Relaxed order is enough because just the number matters, not any
// memory around it. The mask makes the indices repeat once the counter has run through its range.
uint16_t next_job_index(zcl_device_context *state)
{
    uint32_t count = __atomic_fetch_add(&zcl_opencl_state(state->cctx)->job_indices, 1u, __ATOMIC_RELAXED);
    return uint16_t((count & ZCL_JOB_INDEX_MASK) | ZCL_JOB_INDEX_BASE);
}

// Offset 0 marks a part that the layout left out, so it becomes a null address and not the address
// of the node itself.
uint64_t part_address(uint64_t node, uint32_t offset)
{
    return offset ? node + offset : 0;
}

// The pointer words of a node placed at GPU address `node`.
void write_pointer_words(uint8_t *at, uint64_t node, const zcl_job_layout *layout)
{
    put64(at + ZCL_JOB_UNIFORM_BUFFERS, part_address(node, layout->uniform_buffer_table));
    put64(at + ZCL_JOB_TEXTURES, part_address(node, layout->textures));
    put64(at + ZCL_JOB_SAMPLERS, part_address(node, layout->samplers));
    put64(at + ZCL_JOB_PUSH_UNIFORMS, part_address(node, layout->push_uniforms));
    put64(at + ZCL_JOB_IMAGES, part_address(node, layout->images));
    put64(at + ZCL_JOB_IMAGES_AGAIN, part_address(node, layout->images));
    put64(at + ZCL_JOB_ATTRIBUTES, part_address(node, layout->attributes));
    put64(at + ZCL_JOB_ATTRIBUTES_AGAIN, part_address(node, layout->attributes));
    // The thread-storage descriptor is placed in every layout, so its offset needs no test for
    // absence. A pointer word added to this function also belongs in kPointerWords; otherwise a
    // copied node would keep an address inside the node it was copied from.
    put64(at + ZCL_JOB_THREAD_STORAGE, node + layout->thread_storage);
}

// The storage words of the node's thread-storage descriptor.
void write_storage(uint8_t *node, const zcl_job_layout *layout, const zcl_job_storage &storage)
{
    // The low five bits of the first word are replaced and the others kept. The second word is
    // rebuilt whole: instance shift in bits 0 to 4, base in bits 5 and 6, scale from bit 8. Shift
    // 1, base 2 and scale 7 give 1 + 64 + 1792 = 0x741. This has to run again whenever the
    // descriptor's storage changes or a node is copied from another descriptor.
    uint8_t *tsd = node + layout->thread_storage;
    put32(tsd, (get32(tsd) & ~0x1fu) | (storage.thread_shift & 0x1f));
    uint32_t word = (storage.group_instance_shift & 0x1f) | (storage.group_base & 3u) << 5 |
                    (storage.group_scale & 0x1f) << 8;
    put32(tsd + 4, word);
    put64(tsd + 8, storage.thread.gpu_va);
    put64(tsd + 16, storage.group.gpu_va);
}

// The pointers of a node copied from the node at `old_gpu`, moved to the node at `gpu`: its pointer words and the
// addresses of its uniform-buffer table.
void relocate_node(uint8_t *node, uint64_t old_gpu, uint64_t gpu, const zcl_job_layout *layout)
{
    for (uint32_t word : kPointerWords) {
        uint64_t value = get64(node + word);
        // A zero word stands for an absent part and stays zero. Any other value is taken as an
        // address inside the old node, so the difference between the two nodes is added; unsigned
        // wrap-around makes this work when the new node lies lower.
        if (value)
            put64(node + word, value - old_gpu + gpu);
    }
    for (uint32_t i = 0; i < layout->uniform_buffer_count; ++i) {
        uint8_t *entry = node + layout->uniform_buffer_table + 8 * i;
        uint64_t value = get64(entry);
        // An entry holds its size in the low 12 bits and the address divided by 16 above them.
        // Address 0x12340 is stored as 0x1234 << 12; it is widened back to bytes, moved, and
        // packed again beside the unchanged size.
        uint64_t address = (value >> 12) << 4;
        put64(entry, (value & 0xfff) | ((address - old_gpu + gpu) >> 4) << 12);
    }
}

void layout_destroy(zcl_job_layout *layout)
{
    cmem_hmem_heap_free(layout);
}

uint8_t *next_node(uint8_t *node)
{
    return zcl_job_node_record_of(node)->next;
}

void free_chain(uint8_t *node)
{
    while (node) {
        // The link lives in the record inside the memory about to be freed, so it is read first. A
        // null chain is simply an empty loop.
        uint8_t *next = next_node(node);
        zcl_job_node_free(node);
        node = next;
    }
}

// A declared sampler's descriptor from its flag word.
void declared_sampler(uint8_t *at, uint32_t flags)
{
    // The first table row whose bit is set decides the wrap code, so the order of kAddressModes
    // matters when several bits are set: flags 0x30 match 0x10 before 0x20 and give 9. Without any
    // of the bits the result is 11, as for 0x08.
    uint32_t wrap = kWrapWithoutMode;
    for (const address_mode &mode : kAddressModes)
        if (flags & mode.bit) {
            wrap = mode.wrap;
            break;
        }
    zcl_sampler_descriptor descriptor;
    zcl_sampler_descriptor_init(&descriptor, (flags & kSamplerNormalized) ? 1 : 0, wrap,
                                (flags & kSamplerNearest) ? 0 : kFilterLinear);
    memcpy(at, descriptor.bytes, sizeof descriptor.bytes);
}

// Step 4: the first node, prepared from the binary.
zcl_status make_first_node(zcl_job_template *t, const zcl_kernel_binary *binary, zcl_job_descriptor *descriptor)
{
    const zcl_job_layout *layout = t->layout;
    uint8_t *node = nullptr;
    zcl_status status = zcl_job_node_alloc(t->state, layout->size, &node);
    if (status != ZCL_STATUS_OK)
        return status;
    uint64_t gpu = zcl_job_node_gpu_address(node);
    node[ZCL_JOB_TYPE] = ZCL_JOB_TYPE_COMPUTE;
    node[ZCL_JOB_FLAGS] = uint8_t(ZCL_JOB_FLAG_BARRIER | (t->has_textures ? ZCL_JOB_FLAG_TEXTURES : 0));
    // The node arrives zeroed, so just the words with a value are written here. The descriptor is
    // touched at the very end, which leaves its chain empty if the allocation above fails.
    put16(node + ZCL_JOB_INDEX, next_job_index(t->state));
    put32(node + ZCL_JOB_DRAW_FLAGS, ZCL_JOB_DRAW_FLAG);
    write_pointer_words(node, gpu, layout);
    put64(node + ZCL_JOB_SHADER, t->shader_word);
    const clpom_program *program = binary->program;
    uint64_t buffer = gpu + layout->uniform_data;
    for (uint32_t i = 0; i < layout->uniform_buffer_count; ++i) {
        // The size field holds the number of 16-byte units minus one: 64 bytes are 4 units and are
        // stored as 3. zcl_job_layout_create has refused buffers above 4096 units, so the value
        // fits its 12 bits. The buffers follow one another in the uniform data area, and the
        // running address moves on by the size of each.
        uint32_t units = program->uniform_buffer_sizes[i] / 16;
        put64(node + layout->uniform_buffer_table + 8 * i, uint64_t(units ? units - 1 : 0) | (buffer >> 4) << 12);
        buffer += program->uniform_buffer_sizes[i];
    }
    // 5: the samplers the kernel declares, at their indexes of the sampler area.
    for (uint32_t i = 0; i < program->initialised_sampler_count; ++i) {
        const clpom_initialised_sampler &sampler = program->initialised_samplers[i];
        // The address is an index into the sampler area and comes from the binary. An index past
        // the area is skipped, as writing it would overwrite the parts that follow; a sampler
        // without values has no flag word to read.
        if (sampler.address >= layout->sampler_count || sampler.value_count == 0 || !sampler.values)
            continue;
        declared_sampler(node + layout->samplers + ZCL_JOB_DESCRIPTOR_SIZE * sampler.address, sampler.values[0]);
    }
    // 6: the storage words.
    write_storage(node, layout, descriptor->storage);
    descriptor->first = node;
    descriptor->last = node;
    descriptor->node_count = 1;
    return ZCL_STATUS_OK;
}

// Pushing in front makes this descriptor the one the next launch takes. The template's lock must
// be held, or the template must still be unknown to other threads, as it is during creation.
void pool_push(zcl_job_template *t, zcl_job_descriptor *descriptor)
{
    descriptor->pool_next = t->pool;
    t->pool = descriptor;
    ++t->pool_count;
}

// Step 3: the storage parameters of the template and its first descriptor's allocations.
zcl_status make_storage(zcl_job_template *t, const zcl_kernel_binary *binary, zcl_job_storage *storage)
{
    const base_gpu_props &props = t->state->cctx->base.gpu_props;
    // This is the number of the highest present core plus one, not a count of the cores, so gaps
    // in the mask still get storage: mask 0b1011 gives 4.
    uint64_t cores = bit_length(props.shader_present);
    uint64_t local = align_up(binary->local_total, ZCL_LOCAL_MEMORY_ALIGNMENT);
    // A smaller result means that rounding up wrapped past 32 bits.
    if (local < binary->local_total)
        return ZCL_STATUS_OUT_OF_GPU_MEMORY;
    uint64_t encoded = 0;
    zcl_status status = zcl_work_group_storage_encode(local, &storage->group_base, &storage->group_scale, &encoded);
    if (status != ZCL_STATUS_OK)
        return status;
    storage->group_encoded_size = encoded;
    if (encoded) {
        uint32_t threads = t->max_threads ? t->max_threads : 1;
        // Instances per core are a power of two, kept as a shift. With 256 threads, 255 / 128 + 1
        // = 2, whose bit length 2 gives a shift of 2, so four instances per core. With 4 cores and
        // an encoded size of 320 the area takes (4 << 2) * 320 = 5120 bytes.
        storage->group_instance_shift = bit_length((threads - 1) / 128 + 1);
        storage->group_size = (cores << storage->group_instance_shift) * encoded;
    } else {
        storage->group_instance_shift = ZCL_JOB_NO_WORK_GROUP_STORAGE;
    }
    t->local_size = uint32_t(local);
    t->stack = binary->program->tls_size_units;
    // The stack size counts 16-byte units and is rounded up to a power of two: 5 units give shift
    // 3, so 8 units per thread. For 4 cores of 256 threads the area is 4 * 256 * 16 << 3 = 131072
    // bytes. It uses the device's full thread count, even where max_threads of the template was
    // halved.
    storage->thread_shift = t->stack < 2 ? 0 : bit_length(t->stack - 1);
    if (t->stack)
        storage->thread_size = cores * props.max_threads * 16 << storage->thread_shift;
    t->group_storage_size = storage->group_size;
    t->thread_storage_size = storage->thread_size;
    status = storage_alloc(t->state, storage->group_size, &storage->group);
    // If the second allocation fails, the first stays recorded in the descriptor's storage and is
    // released when the creator frees that descriptor.
    if (status == ZCL_STATUS_OK)
        status = storage_alloc(t->state, storage->thread_size, &storage->thread);
    return status;
}

} // namespace

extern "C" {

// The position in this table is the index used to write the value. write_job_implicits addresses
// the first ten by number, seven four-word vectors and then three single words, so reordering the
// names would pair them with the wrong values.
const char *const zcl_implicit_uniform_names[ZCL_IMPLICIT_UNIFORMS] = {
    "__bifl_global_offset_plus_hdsdv_offset",
    "__bifl_group_id_hardware_subdivision_offset",
    "__bifl_global_offset",
    "__bifl_global_size",
    "__bifl_local_size",
    "__bifl_enqueued_local_size",
    "__bifl_num_groups",
    "__bifl_work_dim",
    "__bifl_local_mem_size",
    "__bifl_private_mem_size",
    "__bifl_image_properties_table_ro",
    "__bifl_image_properties_table_w",
    "__bifl_sampler_array",
    "__bifl_printf_buffer",
    "__bifl_event_buffer",
    "__bifl_psv_struct_ptr",
    "__bifl_psv_const_init",
    "__bifl_default_cmd_queue",
    "__bifl_owner_payload",
};

zcl_status zcl_job_node_alloc(zcl_device_context *state, uint32_t size, uint8_t **node)
{
    *node = nullptr;
    // The record is built on the stack because the block it will live in does not exist yet. It is
    // copied into the block after the memset, which would otherwise wipe it; its next link starts
    // out null.
    zcl_job_node_record record = {};
    if (zcl_simulated_failure() ||
        cmem_heap_alloc(&state->heap_a, &record.allocation, uint64_t(size) + ZCL_JOB_NODE_HEADER, kNodeAlignExp) != 0)
        return ZCL_STATUS_OUT_OF_GPU_MEMORY;
    if (cmem_heap_map(&record.allocation, &record.map) != 0) {
        // The allocation is still known to this stack record alone, so it has to be given back
        // here.
        cmem_heap_free(&record.allocation);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    auto *block = static_cast<uint8_t *>(record.map.cpu);
    memset(block, 0, size_t(size) + ZCL_JOB_NODE_HEADER);
    memcpy(block, &record, sizeof record);
    *node = block + ZCL_JOB_NODE_HEADER;
    return ZCL_STATUS_OK;
}

zcl_job_node_record *zcl_job_node_record_of(uint8_t *node)
{
    return reinterpret_cast<zcl_job_node_record *>(node - ZCL_JOB_NODE_HEADER);
}

// The heap address is that of the whole block, so the header is added to reach the node. The
// pointer has to be a node's start as zcl_job_node_alloc returned it, because the record is found
// by stepping back from it.
uint64_t zcl_job_node_gpu_address(const uint8_t *node)
{
    const auto *record = reinterpret_cast<const zcl_job_node_record *>(node - ZCL_JOB_NODE_HEADER);
    return record->allocation.gpu_va + ZCL_JOB_NODE_HEADER;
}

// Frees one node and does not follow its link; free_chain walks the list.
void zcl_job_node_free(uint8_t *node)
{
    if (!node)
        return;
    // The record lives in the memory it frees.
    zcl_job_node_record record;
    memcpy(&record, node - ZCL_JOB_NODE_HEADER, sizeof record);
    cmem_map_term(&record.map);
    cmem_heap_free(&record.allocation);
}

// Kind 0 is a sampler, and kinds 1 to 24 repeat in threes: 7 % 3 = 1 is a texture, 8 an image, 9
// an image pair. Kinds above 24 are plain values, which zcl_job_layout_create gives no descriptor.
uint32_t zcl_binding_kind_of(uint32_t kind)
{
    if (kind == 0)
        return ZCL_BINDING_SAMPLER;
    if (kind > 24)
        return ZCL_BINDING_VALUE;
    switch (kind % 3) {
    case 1:
        return ZCL_BINDING_TEXTURE;
    case 2:
        return ZCL_BINDING_IMAGE;
    default:
        return ZCL_BINDING_IMAGE_PAIR;
    }
}

// The hardware field can express just sizes of the form (2 * base + 1) << (scale - 1), so the
// search takes the smallest one that is large enough. A size of 300 passes over 256 and picks 320
// = 5 << 6, which is base 2 and scale 7. Size 0 leaves base, scale and encoded size at 0 and
// succeeds. A size above 7 << 30, the largest candidate, fails.
zcl_status zcl_work_group_storage_encode(uint64_t size, uint32_t *base, uint32_t *scale, uint64_t *encoded)
{
    *base = 0;
    *scale = 0;
    *encoded = 0;
    if (size == 0)
        return ZCL_STATUS_OK;
    uint64_t best = 0;
    for (uint32_t s = 1; s < 32; ++s)
        for (uint32_t b = 0; b < 4; ++b) {
            uint64_t value = uint64_t(2 * b + 1) << (s - 1);
            if (value >= size && (best == 0 || value < best)) {
                best = value;
                *base = b;
                *scale = s;
            }
        }
    if (best == 0)
        return ZCL_STATUS_OUT_OF_GPU_MEMORY;
    *encoded = best;
    return ZCL_STATUS_OK;
}

// Works out the offset of each part of a node in 64-bit arithmetic, then stores the offsets in a
// record that the template and its descriptors share by reference count. The caller receives the
// first reference. An offset of 0 means that the part is absent, which part_address relies on.
zcl_status zcl_job_layout_create(zcl_device_context *state, const zcl_kernel_binary *binary, zcl_job_layout **layout_out)
{
    *layout_out = nullptr;
    const clpom_program *program = binary->program;
    uint64_t uniform_bytes = 0;
    for (uint32_t i = 0; i < program->uniform_buffer_count; ++i) {
        uint32_t size = program->uniform_buffer_sizes[i];
        // A buffer has to fit the 12-bit size field of its table entry, which can describe at most
        // 4096 units of 16 bytes.
        if (size == 0xffffffffu || size / 16 > kUniformBufferUnits)
            return ZCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
        uniform_bytes += size;
    }
    uint32_t counts[4] = {};
    for (uint32_t i = 0; i < program->argument_count; ++i) {
        uint32_t kind = zcl_binding_kind_of(program->arguments[i].kind);
        // Plain values have no descriptor area, and the test also keeps the index inside the four
        // counters.
        if (kind < ZCL_BINDING_VALUE)
            ++counts[kind];
    }
    // The push-uniform block holds every register a location's pieces reach.
    uint64_t push_bytes = uint64_t(program->max_nof_rmu) * 8;
    for (uint32_t i = 0; i < program->register_count; ++i) {
        // Registers may reach beyond the size the binary states. With max_nof_rmu 4 the block is
        // 32 bytes, but a register at offset 40 with size 12 ends at 52, which rounds up to 7
        // words. Without this, writing such an argument would run into the next part.
        uint64_t end = uint64_t(program->registers[i].register_offset) + program->registers[i].size;
        if (end > push_bytes)
            push_bytes = end;
    }
    uint64_t push_words = (push_bytes + 7) / 8;
    uint64_t samplers = uint64_t(counts[ZCL_BINDING_SAMPLER]) + program->initialised_sampler_count;
    // An image pair takes two image descriptors, hence the factor of two here and in each area
    // that is sized by the image count.
    uint64_t images = uint64_t(counts[ZCL_BINDING_IMAGE]) + 2ull * counts[ZCL_BINDING_IMAGE_PAIR];
    uint64_t textures = counts[ZCL_BINDING_TEXTURE];
    // Every part is bounded by the binary's 32-bit counts; the sum is checked before it is stored.
    uint64_t at = ZCL_JOB_LAYOUT_START;
    auto place = [&](uint64_t count, uint64_t entry, uint64_t alignment) -> uint64_t {
        if (count == 0)
            return 0;
        // The start is aligned first and the cursor then moves past the part, so the order of the
        // calls below is the order of the parts in memory. An empty part returns before the
        // alignment and takes no padding.
        at = (at + alignment - 1) & ~(alignment - 1);
        uint64_t start = at;
        at += count * entry;
        return start;
    };
    uint64_t table = place(program->uniform_buffer_count, 8, 8);
    uint64_t data = place(uniform_bytes ? 1 : 0, uniform_bytes, 16);
    uint64_t push = place(push_words, 8, 16);
    uint64_t tsd = place(1, ZCL_JOB_THREAD_STORAGE_SIZE, 64);
    uint64_t texture_start = 0;
    if (textures) {
        // The textures start exactly 64 bytes after the thread-storage descriptor, bypassing the
        // cursor, so nothing may be placed between the two.
        texture_start = tsd + 64;
        at = texture_start + textures * ZCL_JOB_DESCRIPTOR_SIZE;
    }
    uint64_t sampler_start = place(samplers, ZCL_JOB_DESCRIPTOR_SIZE, 32);
    uint64_t image_start = place(images, ZCL_JOB_DESCRIPTOR_SIZE, 32);
    uint64_t attribute_start = place(images, ZCL_JOB_ATTRIBUTE_WORD_SIZE, 8);
    uint64_t texture_extra = place(textures, ZCL_JOB_EXTRA_RECORD_SIZE, 16);
    uint64_t image_extra = place(images, ZCL_JOB_EXTRA_RECORD_SIZE, 16);
    // Node sizes and offsets are 32 bits wide, and zcl_job_node_alloc adds the header on top, so
    // the header's room is held back here.
    if (at > UINT32_MAX - ZCL_JOB_NODE_HEADER)
        return ZCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    auto *layout = static_cast<zcl_job_layout *>(host_alloc(state, sizeof(zcl_job_layout)));
    if (!layout)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    layout->destroy = layout_destroy;
    layout->refcount = 1;
    layout->uniform_buffer_count = program->uniform_buffer_count;
    layout->push_words = uint32_t(push_words);
    layout->texture_count = uint32_t(textures);
    layout->sampler_count = uint32_t(samplers);
    layout->image_count = uint32_t(images);
    layout->uniform_buffer_table = uint32_t(table);
    layout->uniform_data = uint32_t(data);
    layout->uniform_data_size = uint32_t(uniform_bytes);
    layout->push_uniforms = uint32_t(push);
    layout->thread_storage = uint32_t(tsd);
    layout->textures = uint32_t(texture_start);
    layout->samplers = uint32_t(sampler_start);
    layout->images = uint32_t(image_start);
    layout->attributes = uint32_t(attribute_start);
    layout->texture_extras = uint32_t(texture_extra);
    layout->image_extras = uint32_t(image_extra);
    layout->size = uint32_t(at);
    *layout_out = layout;
    return ZCL_STATUS_OK;
}

// The caller must already hold a reference, so the count cannot reach zero during the call and
// relaxed order is enough.
void zcl_job_layout_retain(zcl_job_layout *layout)
{
    __atomic_add_fetch(&layout->refcount, 1u, __ATOMIC_RELAXED);
}

void zcl_job_layout_release(zcl_job_layout *layout)
{
    // Acquire-release order makes the writes of other holders visible to whichever thread drops
    // the last reference and destroys the layout. Null is accepted, so half-built owners can be
    // freed.
    if (layout && __atomic_sub_fetch(&layout->refcount, 1u, __ATOMIC_ACQ_REL) == 0)
        layout->destroy(layout);
}

void zcl_job_write_table_addresses(const zcl_job_descriptor *descriptor)
{
    // These addresses are argument values in the kernel's uniforms, not pointer words, so
    // relocate_node does not move them. They have to be written anew after a node has been copied,
    // or the kernel would read the tables of the node it was copied from. The three tables follow
    // the order of the implicit indices that start at ZCL_IMPLICIT_IMAGE_PROPERTIES_RO.
    const zcl_job_layout *layout = descriptor->layout;
    for (uint8_t *node = descriptor->first; node; node = next_node(node)) {
        uint64_t gpu = zcl_job_node_gpu_address(node);
        const uint64_t tables[3] = {part_address(gpu, layout->texture_extras), part_address(gpu, layout->image_extras),
                                    part_address(gpu, layout->samplers)};
        for (uint32_t i = 0; i < 3; ++i) {
            uint8_t bytes[8];
            put64(bytes, tables[i]);
            zcl_job_write_implicit(descriptor->bindings, node, ZCL_IMPLICIT_IMAGE_PROPERTIES_RO + i, bytes, 8);
        }
    }
}

// Makes the nodes' contents, written through the CPU mapping, available to the GPU. It has to
// follow the last write to any node; the header in front of a node is left out.
void zcl_job_descriptor_sync(const zcl_job_descriptor *descriptor)
{
    for (uint8_t *node = descriptor->first; node; node = next_node(node))
        cmem_map_sync_range_to_mem(&zcl_job_node_record_of(node)->map, node, descriptor->layout->size);
}

// Gives back the node chain, the references to the bindings and the layout, and the storage. It
// also serves descriptors that were abandoned halfway, and protected storage is freed just while
// it is marked as in use. The descriptor must no longer be in a pool.
void zcl_job_descriptor_free(zcl_job_descriptor *descriptor)
{
    if (!descriptor)
        return;
    free_chain(descriptor->first);
    zcl_binding_list_release(descriptor->bindings);
    zcl_job_layout_release(descriptor->layout);
    storage_free(&descriptor->storage);
    if (descriptor->protected_in_use)
        storage_free(&descriptor->protected_storage);
    cmem_hmem_heap_free(descriptor);
}

// The copy shares the layout and bindings by reference but gets its own nodes and storage, so the
// GPU can run one descriptor while the other is changed. On failure *copy_out stays null and the
// partial copy is freed.
zcl_status zcl_job_descriptor_copy(const zcl_job_descriptor *source, zcl_job_descriptor **copy_out)
{
    *copy_out = nullptr;
    zcl_device_context *state = source->state;
    auto *copy = static_cast<zcl_job_descriptor *>(host_alloc(state, sizeof(zcl_job_descriptor)));
    if (!copy)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    copy->owner = source->owner;
    copy->pool_lock = source->pool_lock;
    copy->state = state;
    copy->max_threads = source->max_threads;
    copy->storage = source->storage;
    // The sizes and shifts are kept, but the source's allocations are cleared from the copy.
    // Leaving them would make a failed copy free storage that the source still uses.
    copy->storage.thread = cmem_allocation{};
    copy->storage.group = cmem_allocation{};
    copy->layout = source->layout;
    zcl_job_layout_retain(copy->layout);
    copy->bindings = source->bindings;
    zcl_binding_list_retain(copy->bindings);
    zcl_status status = storage_alloc(state, copy->storage.group_size, &copy->storage.group);
    if (status == ZCL_STATUS_OK)
        status = storage_alloc(state, copy->storage.thread_size, &copy->storage.thread);
    const zcl_job_layout *layout = source->layout;
    uint8_t *previous = nullptr;
    for (uint8_t *from = source->first; from && status == ZCL_STATUS_OK; from = next_node(from)) {
        uint8_t *node = nullptr;
        status = zcl_job_node_alloc(state, layout->size, &node);
        if (status != ZCL_STATUS_OK)
            break;
        // The copy starts at the node and not at its header, so the new node keeps its own
        // allocation record.
        memcpy(node, from, layout->size);
        uint64_t gpu = zcl_job_node_gpu_address(node);
        relocate_node(node, zcl_job_node_gpu_address(from), gpu, layout);
        put16(node + ZCL_JOB_INDEX, next_job_index(state));
        // The copied word still leads to the source's next node and relocate_node does not touch
        // it. It is cleared here and filled in once the following node exists. The link is kept
        // twice: in the record for the CPU and in this word for the GPU.
        put64(node + ZCL_JOB_NEXT, 0);
        write_storage(node, layout, copy->storage);
        if (previous) {
            zcl_job_node_record_of(previous)->next = node;
            put64(previous + ZCL_JOB_NEXT, gpu);
        } else {
            copy->first = node;
        }
        copy->last = node;
        ++copy->node_count;
        previous = node;
    }
    if (status != ZCL_STATUS_OK) {
        zcl_job_descriptor_free(copy);
        return status;
    }
    zcl_job_write_table_addresses(copy);
    *copy_out = copy;
    return ZCL_STATUS_OK;
}

zcl_job_descriptor *zcl_job_template_head(zcl_job_template *job_template)
{
    return job_template->pool;
}

// Builds the template with one descriptor prepared from the binary and a spare copied from it, so
// a launch can take the head of the pool while another remains behind. Steps after the mutex run
// only while status is good, and a single block at the end undoes a failure.
zcl_status zcl_job_template_create(zcl_device_context *state, zcl_kernel_binary *binary, zcl_job_template **out)
{
    *out = nullptr;
    // 1: the record, its mutex and the first descriptor.
    auto *t = static_cast<zcl_job_template *>(host_alloc(state, sizeof(zcl_job_template)));
    if (!t)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    if (zcl_simulated_failure() || osup_d_mutex_init(&t->lock) != 0) {
        // The record is freed directly, because zcl_job_template_destroy would terminate a mutex
        // that was never set up.
        cmem_hmem_heap_free(t);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    t->state = state;
    auto *first = static_cast<zcl_job_descriptor *>(host_alloc(state, sizeof(zcl_job_descriptor)));
    zcl_status status = first ? ZCL_STATUS_OK : ZCL_STATUS_OUT_OF_HOST_MEMORY;
    if (first) {
        first->owner = t;
        first->pool_lock = &t->lock;
        first->state = state;
    }
    // 2: threads in flight.
    const clpom_program *program = binary->program;
    t->max_threads = state->cctx->base.gpu_props.max_threads;
    // A kernel that uses 64 registers runs with half the threads. make_storage reads this count,
    // so it has to be settled before step 3.
    if (program->nof_reg == 64)
        t->max_threads >>= 1;
    t->task_limit = state->cctx->base.gpu_props.max_task_queue;
    for (uint32_t i = 0; i < program->argument_count; ++i)
        if (zcl_binding_kind_of(program->arguments[i].kind) == ZCL_BINDING_TEXTURE)
            t->has_textures = 1;
    // The GPU reads the shader descriptor below 4 GiB: the node keeps the low word of its address.
    t->shader_word = uint32_t(program->descriptor_memory.address);
    // 3, 4: storage, layout and the first node.
    if (status == ZCL_STATUS_OK) {
        first->max_threads = t->max_threads;
        status = make_storage(t, binary, &first->storage);
    }
    if (status == ZCL_STATUS_OK)
        status = zcl_job_layout_create(state, binary, &t->layout);
    if (status == ZCL_STATUS_OK) {
        first->layout = t->layout;
        // The template and the descriptor each hold a reference, since a descriptor drops its own
        // when it is freed.
        zcl_job_layout_retain(first->layout);
        status = make_first_node(t, binary, first);
        t->first_node = first->first;
    }
    // 6: the binding list, the table addresses, the pool and its spare.
    if (status == ZCL_STATUS_OK)
        status = zcl_binding_list_create(t, binary, &t->bindings);
    if (status == ZCL_STATUS_OK) {
        first->bindings = t->bindings;
        zcl_binding_list_retain(first->bindings);
        zcl_job_write_table_addresses(first);
        pool_push(t, first);
        // From here the pool owns the descriptor. Clearing the pointer keeps the failure path from
        // freeing it a second time after zcl_job_template_destroy is made responsible for it.
        first = nullptr;
        zcl_job_descriptor *spare = nullptr;
        status = zcl_job_descriptor_copy(t->pool, &spare);
        if (status == ZCL_STATUS_OK)
            pool_push(t, spare);
    }
    // 7: a failure undoes what was made.
    if (status != ZCL_STATUS_OK) {
        zcl_job_descriptor_free(first);
        zcl_job_template_destroy(t);
        return status;
    }
    *out = t;
    return ZCL_STATUS_OK;
}

// Frees just the descriptors that are in the pool. Those handed out by zcl_job_descriptor_prepare
// must have come back first, because releasing them takes the lock inside this record.
void zcl_job_template_destroy(zcl_job_template *t)
{
    if (!t)
        return;
    while (zcl_job_descriptor *descriptor = t->pool) {
        t->pool = descriptor->pool_next;
        zcl_job_descriptor_free(descriptor);
    }
    zcl_binding_list_release(t->bindings);
    zcl_job_layout_release(t->layout);
    osup_d_mutex_term(&t->lock);
    cmem_hmem_heap_free(t);
}

} // extern "C"

// ---- Jobs of a launch ------------------------------------------------------------------------------------------

namespace
{

// One job of a split range: its offset from the range start and its size in work-items, and its local size.
struct job_part {
    uint64_t offset[3];
    uint64_t size[3];
    uint32_t local[3];
};

// Bits needed to store v - 1, the form in which sizes and counts are packed: 1 needs none, 5 needs
// 3 (the value 4), and 8 also needs 3 (the value 7).
uint32_t value_bits(uint64_t v)
{
    return v < 2 ? 0 : bit_length(v - 1);
}

// Also fills in the work-group counts. The local sizes must not be zero, and the size must be a
// multiple of the local size, which split_remainders takes care of; otherwise the division would
// lose work-items.
uint32_t part_bits(const job_part &part, uint64_t counts[3])
{
    uint32_t bits = 0;
    for (int d = 0; d < 3; ++d) {
        counts[d] = part.size[d] / part.local[d];
        bits += value_bits(part.local[d]) + value_bits(counts[d]);
    }
    return bits;
}

// The non-uniform split: each dimension whose size is no multiple of its local size gives the remainder a job of
// its own with the remainder as local size.
uint32_t split_remainders(const clcc_launch_desc &launch, job_part parts[8])
{
    uint32_t count = 1;
    for (int d = 0; d < 3; ++d) {
        parts[0].offset[d] = 0;
        parts[0].size[d] = launch.global_size[d];
        parts[0].local[d] = launch.local_size[d];
    }
    for (int d = 0; d < 3; ++d) {
        uint32_t remainder = launch.global_size[d] % launch.local_size[d];
        if (remainder == 0)
            continue;
        uint64_t whole = launch.global_size[d] - remainder;
        // The number of parts is fixed before the loop, so the remainders appended below are not
        // split again in the same dimension. Each dimension at most doubles the count, which is
        // why eight entries are enough. Global {100, 10, 1} with local {16, 4, 1} gives four
        // parts: 96x8, 4x8, 96x2 and 4x2.
        uint32_t made = count;
        for (uint32_t i = 0; i < made; ++i) {
            job_part rest = parts[i];
            rest.offset[d] += whole;
            rest.size[d] = remainder;
            rest.local[d] = remainder;
            // The range is smaller than one group in this dimension, so the remainder replaces the
            // part and no empty job is made.
            if (whole == 0) {
                parts[i] = rest;
                continue;
            }
            parts[i].size[d] = whole;
            parts[count++] = rest;
        }
    }
    return count;
}

// How the cut of a part that needs more than 32 bits goes: the first dimension that does not fit, the work-groups
// of its chunks, and the number of jobs.
struct cut_plan {
    int dimension;      // -1: the part fits as it is
    uint64_t chunk;     // work-groups per chunk of that dimension
    uint64_t jobs;
};

cut_plan plan_cut(const job_part &part)
{
    uint64_t counts[3];
    cut_plan plan = {-1, 0, 1};
    if (part_bits(part, counts) <= 32)
        return plan;
    uint32_t left = 32;
    // Local sizes are never cut, so their bits come off the 32-bit budget first and the group
    // counts share the rest.
    for (int d = 0; d < 3; ++d)
        left -= value_bits(part.local[d]);
    for (int d = 0; d < 3; ++d) {
        uint32_t bits = value_bits(counts[d]);
        if (bits <= left) {
            left -= bits;
            continue;
        }
        plan.dimension = d;
        // Takes as many groups as the remaining bits can hold. With local {64, 1, 1} and counts
        // {2^20, 2^10, 4}, 26 bits are left; x takes 20, and y needs 10 of the remaining 6. The
        // cut is in y with chunks of 64 groups: 1024 / 64 = 16 chunks times 4 rows of z make 64
        // jobs.
        plan.chunk = uint64_t(1) << left;
        // Chunks along d, and one work-group row per job along every following dimension.
        unsigned __int128 jobs = (counts[d] + plan.chunk - 1) / plan.chunk;
        for (int e = d + 1; e < 3; ++e)
            jobs *= counts[e];
        // The product is formed in 128 bits so that it cannot wrap, then capped just above the
        // limit. A capped plan still fails the caller's check, and the sum over eight parts stays
        // small.
        plan.jobs = jobs > ZCL_JOB_CHAIN_LIMIT ? ZCL_JOB_CHAIN_LIMIT + 1 : uint64_t(jobs);
        return plan;
    }
    return plan;
}

// Job `index` of a cut part.
job_part cut_job(const job_part &part, const cut_plan &plan, uint64_t index)
{
    job_part job = part;
    uint64_t counts[3];
    part_bits(part, counts);
    int d = plan.dimension;
    uint64_t chunks = (counts[d] + plan.chunk - 1) / plan.chunk;
    // The index runs over the chunks first, then over the rows of the following dimensions.
    uint64_t chunk = index % chunks;
    index /= chunks;
    // The last chunk may be short: 1000 groups in chunks of 64 leave 1000 - 960 = 40 for chunk 15.
    uint64_t groups = counts[d] - chunk * plan.chunk < plan.chunk ? counts[d] - chunk * plan.chunk : plan.chunk;
    job.offset[d] += chunk * plan.chunk * part.local[d];
    job.size[d] = groups * part.local[d];
    for (int e = d + 1; e < 3; ++e) {
        uint64_t row = index % counts[e];
        index /= counts[e];
        job.offset[e] += row * part.local[e];
        job.size[e] = part.local[e];
    }
    return job;
}

// The invocation words of a job and its task split.
void write_invocation(uint8_t *node, const job_part &job, const zcl_job_template *t)
{
    uint64_t counts[3];
    part_bits(job, counts);
    const uint64_t values[6] = {job.local[0], job.local[1], job.local[2], counts[0], counts[1], counts[2]};
    uint32_t shifts[6] = {0};
    // Each field starts where the one before it ends, and a value of 1 takes no bits. Local {16,
    // 1, 1} with counts {6, 4, 1} gives the shifts 0, 4, 4, 4, 7, 9 and the word 15 | 5 << 4 | 3
    // << 7 = 0x1df. The widths add up to at most 32 because the job went through plan_cut.
    for (int i = 1; i < 6; ++i)
        shifts[i] = shifts[i - 1] + value_bits(values[i - 1]);
    uint32_t word = 0;
    for (int i = 0; i < 6; ++i)
        word |= uint32_t((values[i] - 1) << shifts[i]);
    put32(node + ZCL_JOB_INVOCATION, word);
    put16(node + ZCL_JOB_SIZE_SHIFTS, (shifts[1] & 0x1f) | (shifts[2] & 0x1f) << 5 | (shifts[3] & 0x3f) << 10);
    uint32_t end = shifts[5] + value_bits(values[5]);
    uint32_t task = get32(node + ZCL_JOB_TASK_WORD);
    put32(node + ZCL_JOB_TASK_WORD, (task & 0x03ffffffu) | (end & 0x3f) << 26);
    // The task split: the first from the x-count shift down whose task holds no more invocations than the limit.
    const base_gpu_props &props = t->state->cctx->base.gpu_props;
    uint32_t start = shifts[3] < 15 ? shifts[3] : 15;
    uint32_t split = 0, task_size = 0;
    bool found = false;
    // The decoder takes its input from the node, so each candidate is written there before it is
    // tried. The search stops at the first one that fits, whose word then stays in the node. The
    // start is capped at 15 because the candidate has a 4-bit field.
    for (int candidate = int(start); candidate >= 0 && !found; --candidate) {
        put16(node + ZCL_JOB_COUNT_SHIFTS, (shifts[4] & 0x3f) | (shifts[5] & 0x3f) << 6 | uint32_t(candidate) << 12);
        gpu_job_dimensions dims;
        gpu_job_decode_invocation_counts(node, &dims);
        uint64_t volume = uint64_t(dims.width) * dims.height * dims.depth;
        if (volume <= t->task_limit) {
            split = uint32_t(candidate);
            task_size = uint32_t(volume ? volume : 1);
            found = true;
        }
    }
    if (!found) {
        put16(node + ZCL_JOB_COUNT_SHIFTS, (shifts[4] & 0x3f) | (shifts[5] & 0x3f) << 6);
        task_size = 1;
    }
    uint32_t divisor = props.max_thread_group_split ? props.max_thread_group_split : 1;
    // The number of tasks that fill the threads of one share, rounded up. task_size is at least 1
    // by now and a zero divisor was replaced, so the division is defined.
    uint64_t per_task = (uint64_t(props.max_threads) + uint64_t(divisor) * task_size - 1) / (uint64_t(divisor) * task_size);
    uint32_t leading = per_task > 1 ? uint32_t(__builtin_clz(uint32_t(per_task - 1))) : 32;
    // With a split of 4, 256 threads, a divisor of 4 and 16 invocations per task, per_task is 4
    // and the leading zeros of 3 are 30, so the shift is 4 + 31 - 30 = 5. A negative result
    // becomes 0. It replaces the end shift written earlier to the same top six bits; the lower 26
    // bits are kept.
    int32_t size_shift = int32_t(found ? split + 31 : 32) - int32_t(leading);
    task = get32(node + ZCL_JOB_TASK_WORD);
    put32(node + ZCL_JOB_TASK_WORD, (task & 0x03ffffffu) | (uint32_t(size_shift < 0 ? 0 : size_shift) & 0x3f) << 26);
}

// Implicit uniforms 0 to 9 of one job.
void write_job_implicits(uint8_t *node, const zcl_binding_list *list, const job_part &job,
                         const clcc_launch_desc &launch, const zcl_job_template *t, uint32_t local_size,
                         uint32_t stack)
{
    uint32_t words[7][4];
    for (int d = 0; d < 3; ++d) {
        words[0][d] = uint32_t(launch.global_offset[d] + job.offset[d]);
        // Job offsets fall on whole groups of the launch, so this is the number of groups before
        // the job. For a range of 100 with local size 16, the remainder job at offset 96 gets
        // group offset 6, local size 4, enqueued local size 16 and 7 groups in all.
        words[1][d] = uint32_t(job.offset[d] / launch.local_size[d]);
        words[2][d] = launch.global_offset[d];
        words[3][d] = launch.global_size[d];
        words[4][d] = job.local[d];
        words[5][d] = launch.local_size[d];
        words[6][d] = uint32_t((uint64_t(launch.global_size[d]) + launch.local_size[d] - 1) / launch.local_size[d]);
    }
    for (auto &value : words) {
        value[3] = 1;
    }
    for (uint32_t i = 0; i < 7; ++i) {
        uint8_t bytes[16];
        for (int w = 0; w < 4; ++w)
            put32(bytes + 4 * w, words[i][w]);
        zcl_job_write_implicit(list, node, i, bytes, sizeof bytes);
    }
    // The stack is counted in 16-byte units, while the kernel is given bytes.
    const uint32_t scalars[3] = {launch.work_dim, local_size, stack * 16};
    for (uint32_t i = 0; i < 3; ++i) {
        uint8_t bytes[4];
        put32(bytes, scalars[i]);
        zcl_job_write_implicit(list, node, 7 + i, bytes, sizeof bytes);
    }
    (void)t;
}

// A node's bytes from the chain's first node, keeping its own job index and with the pointers moved to it.
void copy_node_from(uint8_t *node, const uint8_t *from, const zcl_job_layout *layout)
{
    // The index is saved because the copy overwrites it. The GPU's next word is overwritten too,
    // and the table addresses still point into the source, so callers restore both afterwards; a
    // copy from another descriptor also needs write_storage.
    uint16_t index = uint16_t(node[ZCL_JOB_INDEX] | node[ZCL_JOB_INDEX + 1] << 8);
    uint64_t old_gpu = zcl_job_node_gpu_address(from), gpu = zcl_job_node_gpu_address(node);
    memcpy(node, from, layout->size);
    put16(node + ZCL_JOB_INDEX, index);
    relocate_node(node, old_gpu, gpu, layout);
}

// The descriptor's chain made `count` nodes long: nodes after the first are copies of it (the writers keep the
// descriptors in the first node only), extra nodes are freed.
zcl_status size_chain(zcl_job_descriptor *d, uint32_t count)
{
    const zcl_job_layout *layout = d->layout;
    uint8_t *node = d->first;
    for (uint32_t i = 1; i < count; ++i) {
        // A node already in the chain is reused, and a missing one is allocated and linked through
        // its record at once. If a later allocation fails, the nodes made so far still hang from
        // the chain and are freed with it. count must be at least 1.
        zcl_job_node_record *record = zcl_job_node_record_of(node);
        if (!record->next) {
            uint8_t *fresh = nullptr;
            zcl_status status = zcl_job_node_alloc(d->state, layout->size, &fresh);
            if (status != ZCL_STATUS_OK)
                return status;
            put16(fresh + ZCL_JOB_INDEX, next_job_index(d->state));
            record->next = fresh;
            ++d->node_count;
        }
        node = record->next;
        copy_node_from(node, d->first, layout);
    }
    free_chain(zcl_job_node_record_of(node)->next);
    zcl_job_node_record_of(node)->next = nullptr;
    d->node_count = count;
    d->last = node;
    // The GPU links are written for the whole chain at the end, since each copied node carries the
    // first node's next word.
    for (uint8_t *at = d->first; at; at = next_node(at)) {
        uint8_t *next = next_node(at);
        put64(at + ZCL_JOB_NEXT, next ? zcl_job_node_gpu_address(next) : 0);
    }
    return ZCL_STATUS_OK;
}

// Work-group storage for the launch: the instances that can be resident and the size of the kernel's local
// memory; a larger allocation replaces the present one only once it is made.
zcl_status prepare_storage(zcl_job_descriptor *d, const clcc_launch_desc &launch, uint32_t local_size)
{
    const base_gpu_props &props = d->state->cctx->base.gpu_props;
    uint64_t items = uint64_t(launch.global_size[0]) * launch.global_size[1] * launch.global_size[2];
    uint64_t threads = d->max_threads ? d->max_threads : 1;
    // No more work-items can be resident than the launch has, so a small launch needs fewer
    // instances than the template assumed.
    uint64_t resident = items < threads ? items : threads;
    uint64_t volume = uint64_t(launch.local_size[0]) * launch.local_size[1] * launch.local_size[2];
    volume = (volume + 3) & ~uint64_t(3);
    zcl_job_storage storage = d->storage;
    uint64_t encoded = 0;
    zcl_status status =
        zcl_work_group_storage_encode(align_up(local_size, ZCL_LOCAL_MEMORY_ALIGNMENT), &storage.group_base,
                                      &storage.group_scale, &encoded);
    if (status != ZCL_STATUS_OK)
        return status;
    storage.group_encoded_size = encoded;
    uint64_t needed = 0;
    if (encoded) {
        // With 256 resident items and 64 items per group, 255 / 64 + 1 = 4 has bit length 3, so
        // eight instances per core are provided. For 4 cores and an encoded size of 320 that takes
        // (4 << 3) * 320 = 10240 bytes.
        storage.group_instance_shift = bit_length((resident ? resident - 1 : 0) / (volume ? volume : 4) + 1);
        needed = (uint64_t(bit_length(props.shader_present)) << storage.group_instance_shift) * encoded;
    } else {
        storage.group_instance_shift = ZCL_JOB_NO_WORK_GROUP_STORAGE;
    }
    // A present allocation that is large enough is kept and merely described anew. A larger one is
    // obtained before the old one is freed, so a failure leaves the descriptor with storage that
    // matches its nodes.
    if (needed > d->storage.group_size) {
        cmem_allocation grown = {};
        status = storage_alloc(d->state, needed, &grown);
        if (status != ZCL_STATUS_OK)
            return status;
        cmem_heap_free(&d->storage.group);
        storage.group = grown;
        storage.group_size = needed;
    } else if (needed == 0 && d->storage.group_size) {
        cmem_heap_free(&d->storage.group);
        storage.group = cmem_allocation{};
        storage.group_size = 0;
    }
    d->storage = storage;
    for (uint8_t *node = d->first; node; node = next_node(node))
        write_storage(node, d->layout, d->storage);
    return ZCL_STATUS_OK;
}

// Step 4: the spare descriptor made from the one a launch takes, or brought level with it.
zcl_status refill_pool(zcl_job_template *t, const zcl_job_descriptor *d)
{
    // The descriptor being launched has already left the pool, so the head is now the spare. The
    // caller holds the template's lock.
    zcl_job_descriptor *spare = t->pool;
    if (spare && (spare->state != d->state || spare->layout != d->layout || spare->bindings != d->bindings))
        return ZCL_STATUS_FAILED;
    // With the same number of nodes the spare can be overwritten in place, which avoids new nodes.
    if (spare && spare->node_count == d->node_count) {
        // Storage of the spare's own, grown when the launch needs more.
        if (spare->storage.group_size < d->storage.group_size) {
            cmem_allocation grown = {};
            zcl_status status = storage_alloc(t->state, d->storage.group_size, &grown);
            if (status != ZCL_STATUS_OK)
                return status;
            cmem_heap_free(&spare->storage.group);
            spare->storage.group = grown;
            spare->storage.group_size = d->storage.group_size;
        }
        // The encoding comes from the launched descriptor, but the spare's own allocations and
        // their sizes are put back. Sharing them would let two launches use the same storage and
        // free it twice.
        cmem_allocation group = spare->storage.group, thread = spare->storage.thread;
        uint64_t group_size = spare->storage.group_size, thread_size = spare->storage.thread_size;
        spare->storage = d->storage;
        spare->storage.group = group;
        spare->storage.thread = thread;
        spare->storage.group_size = group_size;
        spare->storage.thread_size = thread_size;
        const uint8_t *from = d->first;
        for (uint8_t *node = spare->first; node && from; node = next_node(node), from = next_node(const_cast<uint8_t *>(from))) {
            copy_node_from(node, from, d->layout);
            uint8_t *next = next_node(node);
            // copy_node_from brought over the launched chain's next word, so each node is linked
            // to its own successor again.
            put64(node + ZCL_JOB_NEXT, next ? zcl_job_node_gpu_address(next) : 0);
            write_storage(node, d->layout, spare->storage);
        }
        zcl_job_write_table_addresses(spare);
        return ZCL_STATUS_OK;
    }
    // The chain lengths differ or there is no spare, so a full copy is made. The old spare is
    // removed only after the copy has succeeded, which keeps the pool usable on failure.
    zcl_job_descriptor *copy = nullptr;
    zcl_status status = zcl_job_descriptor_copy(d, &copy);
    if (status != ZCL_STATUS_OK)
        return status;
    if (spare) {
        t->pool = spare->pool_next;
        --t->pool_count;
        zcl_job_descriptor_free(spare);
    }
    pool_push(t, copy);
    return ZCL_STATUS_OK;
}

} // namespace

extern "C" {

zcl_status zcl_job_descriptor_prepare(zcl_job_template *t, const zcl_kernel_binary *binary,
                                      const clcc_launch_desc *launch, zcl_job_descriptor **out)
{
    *out = nullptr;
    // The sizes are divisors in the split below, so zero has to be refused first.
    for (int d = 0; d < 3; ++d)
        if (launch->local_size[d] == 0 || launch->global_size[d] == 0)
            return ZCL_STATUS_INVALID_WORK_GROUP_SIZE;
    // The jobs are counted before anything is allocated.
    job_part parts[8];
    uint32_t part_count = split_remainders(*launch, parts);
    cut_plan plans[8];
    uint64_t jobs = 0;
    for (uint32_t i = 0; i < part_count; ++i) {
        plans[i] = plan_cut(parts[i]);
        jobs += plans[i].jobs;
    }
    if (jobs > ZCL_JOB_CHAIN_LIMIT)
        return ZCL_STATUS_OUT_OF_GPU_MEMORY;
    zcl_job_descriptor *d = nullptr;
    {
        // The lock covers taking the descriptor and refilling the pool together, so another launch
        // does not find the pool without the current arguments.
        zclp_scoped_lock lock(&t->lock);
        // 1: the head descriptor.
        d = t->pool;
        if (!d)
            return ZCL_STATUS_FAILED;
        t->pool = d->pool_next;
        d->pool_next = nullptr;
        --t->pool_count;
        // 2, 3: the chain, its jobs and the storage.
        zcl_status status = size_chain(d, uint32_t(jobs));
        uint32_t local_size = binary->local_total;
        if (status == ZCL_STATUS_OK)
            status = prepare_storage(d, *launch, local_size);
        if (status == ZCL_STATUS_OK) {
            uint8_t *node = d->first;
            // Repeats the plans that gave the job count, so the chain made by size_chain has
            // exactly one node for each pass of this loop.
            for (uint32_t i = 0; i < part_count; ++i)
                for (uint64_t j = 0; j < plans[i].jobs; ++j, node = next_node(node)) {
                    job_part job = plans[i].dimension < 0 ? parts[i] : cut_job(parts[i], plans[i], j);
                    write_invocation(node, job, t);
                    write_job_implicits(node, d->bindings, job, *launch, t, local_size, binary->program->tls_size_units);
                }
            zcl_job_write_table_addresses(d);
        }
        // 4: the spare.
        if (status == ZCL_STATUS_OK)
            status = refill_pool(t, d);
        if (status != ZCL_STATUS_OK) {
            // The descriptor goes back to the head; its argument values are the current ones.
            d->pool_next = t->pool;
            t->pool = d;
            ++t->pool_count;
            return status;
        }
    }
    // 5: written back for the GPU.
    zcl_job_descriptor_sync(d);
    *out = d;
    return ZCL_STATUS_OK;
}

zcl_status zcl_job_template_lookup(zcl_device_context *state, zcl_kernel_device_info *info,
                                   const clcc_launch_desc *launch, zcl_kernel_binary **binary_out,
                                   clcc_launch_desc *adjusted)
{
    zcl_kernel_binary *main = info->main;
    const zcl_compiler_calls *calls = zcl_compiler_calls_get();
    clcc_kernel_info picked = {};
    int status = 1;
    // The variant choice is tried first, and just for uniform work-groups. A missing or refused
    // choice leaves status non-zero and falls through to the general query, which fills in the
    // same result.
    if (info->uniform_work_group && calls->kernel_select_variant)
        status = calls->kernel_select_variant(&main->compiler_kernel, reinterpret_cast<uintptr_t>(info), launch, &picked);
    if (status != 0 && calls->kernel_get_info)
        status = calls->kernel_get_info(&main->compiler_kernel, reinterpret_cast<uintptr_t>(info), launch, &picked);
    if (status != 0) {
        // Without an answer the main binary runs the launch as it is.
        picked.binary = main->binary;
        picked.launch = *launch;
    }
    zcl_kernel_binary *binary = main;
    if (picked.binary.data && picked.binary.data != main->binary.data) {
        zcl_status found = zcl_kernel_binary_get_variant(state, main, &picked.binary, &binary);
        if (found != ZCL_STATUS_OK)
            return found;
    }
    if (binary != main) {
        // The application's arguments are set on the main binary, so a variant gets them copied
        // before each launch.
        zcl_kernel_binary_copy_args(main, binary);
        // The variant's local memory: its own plus every __local argument, each rounded up to 128.
        uint64_t total = binary->local_base;
        for (uint32_t i = 0; i < main->slot_count; ++i)
            if (zcl_arg_kind_class(main->slots[i].kind) == ZCL_ARG_LOCAL)
                total += align_up(uint32_t(static_cast<zcl_pair_record *>(main->slots[i].record)->first),
                                  ZCL_LOCAL_MEMORY_ALIGNMENT);
        // The sum is formed in 64 bits and must fit the 32-bit field. A base of 128 with __local
        // arguments of 100 and 300 bytes gives 128 + 128 + 384 = 640. zcl_job_descriptor_prepare
        // sizes the work-group storage from it.
        if (total > UINT32_MAX)
            return ZCL_STATUS_OUT_OF_GPU_MEMORY;
        binary->local_total = uint32_t(total);
    }
    *binary_out = binary;
    *adjusted = picked.launch;
    return ZCL_STATUS_OK;
}

zcl_status zcl_build_kernel_job_launch(zcl_device_context *state, zcl_command *command, zcl_kernel_device_info *info,
                                       const clcc_launch_desc *launch, cmem_hmem_linear *linear,
                                       uint32_t protected_launch)
{
    zcl_kernel_binary *binary = nullptr;
    clcc_launch_desc adjusted = {};
    zcl_status status = zcl_job_template_lookup(state, info, launch, &binary, &adjusted);
    if (status != ZCL_STATUS_OK)
        return status;
    zcl_job_template *t = binary->job_template;
    if (!t)
        return ZCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    zcl_job_descriptor *d = nullptr;
    status = zcl_job_descriptor_prepare(t, binary, &adjusted, &d);
    if (status != ZCL_STATUS_OK)
        return status;
    if (protected_launch) {
        // Storage of the launch's own in protected memory.
        d->protected_storage = d->storage;
        // The sizes and shifts of the ordinary storage are kept, but its allocations are cleared,
        // so freeing the protected set cannot release them.
        d->protected_storage.group = cmem_allocation{};
        d->protected_storage.thread = cmem_allocation{};
        status = ZCL_STATUS_OK;
        if (d->storage.group_size &&
            (zcl_simulated_failure() ||
             cmem_heap_alloc(&state->heap_c, &d->protected_storage.group, d->storage.group_size, kStorageAlignExp) != 0))
            status = ZCL_STATUS_OUT_OF_GPU_MEMORY;
        if (status == ZCL_STATUS_OK && d->storage.thread_size &&
            (zcl_simulated_failure() ||
             cmem_heap_alloc(&state->heap_c, &d->protected_storage.thread, d->storage.thread_size, kStorageAlignExp) != 0))
            status = ZCL_STATUS_OUT_OF_GPU_MEMORY;
        if (status != ZCL_STATUS_OK) {
            // protected_in_use is not set yet, so releasing the job would not free a partial
            // allocation; it is done here. The temporary record exists to send the descriptor back
            // to its pool by the usual route.
            storage_free(&d->protected_storage);
            zcl_job_record failed = {};
            failed.descriptor = d;
            zcl_device_kernel_release_job(&failed);
            return status;
        }
        d->protected_in_use = 1;
        for (uint8_t *node = d->first; node; node = next_node(node))
            write_storage(node, d->layout, d->protected_storage);
        // prepare has already written the nodes back with the ordinary storage addresses, so the
        // changed words need a second write-back.
        zcl_job_descriptor_sync(d);
    }
    auto *record = zcl_simulated_failure()
                       ? nullptr
                       : static_cast<zcl_job_record *>(cmem_hmem_linear_alloc(linear, sizeof(zcl_job_record), 3));
    if (!record) {
        zcl_job_record failed = {};
        // If protected storage was made, it is marked as in use by now, and the release frees it
        // and restores the nodes.
        failed.descriptor = d;
        zcl_device_kernel_release_job(&failed);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    memset(record, 0, sizeof *record);
    record->job.first_job = uint32_t(zcl_job_node_gpu_address(d->first));
    // A chain of one node has no separate last job, which is reported as 0. The job addresses are
    // kept as 32-bit words.
    record->job.last_job = d->last != d->first ? uint32_t(zcl_job_node_gpu_address(d->last)) : 0;
    record->job.core_requirements = state->job_word;
    record->job.core_group = state->job_byte;
    record->descriptor = d;
    record->job_template = t;
    command->job = record;
    return ZCL_STATUS_OK;
}

zcl_status zcl_build_kernel_job(zcl_device_context *state, zcl_command *command, zcl_kernel_device_info *info,
                                const zcl_ndrange *ndrange, cmem_hmem_linear *linear, uint32_t protected_launch)
{
    static_assert(sizeof(zcl_ndrange) == sizeof(clcc_launch_desc), "the geometry is the launch description");
    clcc_launch_desc launch;
    memcpy(launch.global_size, ndrange->global_size, sizeof launch.global_size);
    memcpy(launch.local_size, ndrange->local_size, sizeof launch.local_size);
    memcpy(launch.global_offset, ndrange->global_offset, sizeof launch.global_offset);
    launch.work_dim = ndrange->work_dim;
    // One zero is enough for all three sizes to be passed to the chooser, not just the missing
    // one.
    if (!launch.local_size[0] || !launch.local_size[1] || !launch.local_size[2])
        zcl_choose_local_size(launch.local_size, launch.global_size, launch.work_dim, kChosenLocalVolume);
    return zcl_build_kernel_job_launch(state, command, info, &launch, linear, protected_launch);
}

int zcl_job_reads_owner_payload(const void *job)
{
    const auto *record = static_cast<const zcl_job_record *>(job);
    const zcl_binding_list *list = record && record->descriptor ? record->descriptor->bindings : nullptr;
    if (!list)
        return 0;
    // The implicit uniforms follow the kernel's own bindings in the entry list. A null job or one
    // already released gives 0 above.
    const zcl_binding_entry &entry = list->entries[list->binding_count + ZCL_IMPLICIT_OWNER_PAYLOAD];
    return entry.present && entry.type == ZCL_ENTRY_VALUE;
}

void zcl_job_write_owner_payload(void *job, uint32_t payload)
{
    // The command's own descriptor, which no other launch shares: the head descriptor of the pool is a copy made
    // before, so every launch of the kernel names its own command.
    zcl_job_descriptor *d = static_cast<zcl_job_record *>(job)->descriptor;
    uint8_t bytes[4];
    put32(bytes, payload);
    // Each node has its own copy of the uniforms, so the payload goes into every job of the chain.
    // The job must still hold its descriptor, and the sync at the end makes the change reach the
    // GPU.
    for (uint8_t *node = d->first; node; node = next_node(node))
        zcl_job_write_implicit(d->bindings, node, ZCL_IMPLICIT_OWNER_PAYLOAD, bytes, sizeof bytes);
    zcl_job_descriptor_sync(d);
}

void zcl_device_kernel_release_job(void *job)
{
    auto *record = static_cast<zcl_job_record *>(job);
    zcl_job_descriptor *d = record ? record->descriptor : nullptr;
    if (!d)
        return;
    // Clearing the pointer turns a second release of the same record into a no-op, so a descriptor
    // cannot enter the pool twice.
    record->descriptor = nullptr;
    // Ends the chain at its own last node again, whatever the next word was set to while the job
    // was out.
    put64(d->last + ZCL_JOB_NEXT, 0);
    if (d->protected_in_use) {
        storage_free(&d->protected_storage);
        d->protected_in_use = 0;
        // The nodes go back to the ordinary storage before the descriptor is pooled, so none keeps
        // an address in the protected storage just freed.
        for (uint8_t *node = d->first; node; node = next_node(node))
            write_storage(node, d->layout, d->storage);
    }
    zcl_job_template *t = d->owner;
    if (!t || !d->pool_lock) {
        zcl_job_descriptor_free(d);
        return;
    }
    // Back at the end of the pool: the head keeps the descriptor that holds the latest argument values.
    zclp_scoped_lock lock(d->pool_lock);
    zcl_job_descriptor **at = &t->pool;
    while (*at)
        at = &(*at)->pool_next;
    d->pool_next = nullptr;
    *at = d;
    ++t->pool_count;
}

} // extern "C"

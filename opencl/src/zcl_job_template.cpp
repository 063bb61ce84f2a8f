// Compute job templates: the layout of a kernel binary's job nodes, the first node prepared from the binary (job
// header, pointer words, uniform-buffer table, thread storage, the samplers the kernel declares), the pool with its
// spare descriptor, and the copies of a descriptor's chain with fresh job indices and relocated pointers.
#include <stddef.h>
#include <string.h>

#include "cctx_context.h"
#include "zcl_device_context.h"
#include "zcl_job_template.h"
#include "zcl_kernel.h"
#include "zcl_opencl_context.h"
#include "zcl_runtime.h"
#include "zclp_program.h"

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

// Words of a node that hold the address of a part of the same node.
const uint32_t kPointerWords[] = {ZCL_JOB_UNIFORM_BUFFERS, ZCL_JOB_TEXTURES,     ZCL_JOB_SAMPLERS,
                                  ZCL_JOB_PUSH_UNIFORMS,   ZCL_JOB_IMAGES,       ZCL_JOB_ATTRIBUTES,
                                  ZCL_JOB_IMAGES_AGAIN,    ZCL_JOB_ATTRIBUTES_AGAIN, ZCL_JOB_THREAD_STORAGE};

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

uint32_t align_up(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

uint32_t bit_length(uint64_t value)
{
    return value ? 64u - uint32_t(__builtin_clzll(value)) : 0u;
}

void *host_alloc(zcl_device_context *state, uint64_t size)
{
    void *block = zclp_heap_alloc(state->cctx, size);
    if (block)
        memset(block, 0, size_t(size));
    return block;
}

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

uint16_t next_job_index(zcl_device_context *state)
{
    uint32_t count = __atomic_fetch_add(&zcl_opencl_state(state->cctx)->job_indices, 1u, __ATOMIC_RELAXED);
    return uint16_t((count & ZCL_JOB_INDEX_MASK) | ZCL_JOB_INDEX_BASE);
}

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
    put64(at + ZCL_JOB_THREAD_STORAGE, node + layout->thread_storage);
}

// The storage words of the node's thread-storage descriptor.
void write_storage(uint8_t *node, const zcl_job_layout *layout, const zcl_job_storage &storage)
{
    uint8_t *tsd = node + layout->thread_storage;
    put32(tsd, (get32(tsd) & ~0x1fu) | (storage.thread_shift & 0x1f));
    uint32_t word = (storage.group_instance_shift & 0x1f) | (storage.group_base & 3u) << 5 |
                    (storage.group_scale & 0x1f) << 8;
    put32(tsd + 4, word);
    put64(tsd + 8, storage.thread.gpu_va);
    put64(tsd + 16, storage.group.gpu_va);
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
        uint8_t *next = next_node(node);
        zcl_job_node_free(node);
        node = next;
    }
}

// A declared sampler's descriptor from its flag word.
void declared_sampler(uint8_t *at, uint32_t flags)
{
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
    put16(node + ZCL_JOB_INDEX, next_job_index(t->state));
    put32(node + ZCL_JOB_DRAW_FLAGS, ZCL_JOB_DRAW_FLAG);
    write_pointer_words(node, gpu, layout);
    put64(node + ZCL_JOB_SHADER, t->shader_word);
    const clpom_program *program = binary->program;
    uint64_t buffer = gpu + layout->uniform_data;
    for (uint32_t i = 0; i < layout->uniform_buffer_count; ++i) {
        uint32_t units = program->uniform_buffer_sizes[i] / 16;
        put64(node + layout->uniform_buffer_table + 8 * i, uint64_t(units ? units - 1 : 0) | (buffer >> 4) << 12);
        buffer += program->uniform_buffer_sizes[i];
    }
    // 5: the samplers the kernel declares, at their indexes of the sampler area.
    for (uint32_t i = 0; i < program->initialised_sampler_count; ++i) {
        const clpom_initialised_sampler &sampler = program->initialised_samplers[i];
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
    uint64_t cores = bit_length(props.shader_present);
    uint64_t local = align_up(binary->local_total, ZCL_LOCAL_MEMORY_ALIGNMENT);
    if (local < binary->local_total)
        return ZCL_STATUS_OUT_OF_GPU_MEMORY;
    uint64_t encoded = 0;
    zcl_status status = zcl_work_group_storage_encode(local, &storage->group_base, &storage->group_scale, &encoded);
    if (status != ZCL_STATUS_OK)
        return status;
    storage->group_encoded_size = encoded;
    if (encoded) {
        uint32_t threads = t->max_threads ? t->max_threads : 1;
        storage->group_instance_shift = bit_length((threads - 1) / 128 + 1);
        storage->group_size = (cores << storage->group_instance_shift) * encoded;
    } else {
        storage->group_instance_shift = ZCL_JOB_NO_WORK_GROUP_STORAGE;
    }
    t->local_size = uint32_t(local);
    t->stack = binary->program->tls_size_units;
    storage->thread_shift = t->stack < 2 ? 0 : bit_length(t->stack - 1);
    if (t->stack)
        storage->thread_size = cores * props.max_threads * 16 << storage->thread_shift;
    t->group_storage_size = storage->group_size;
    t->thread_storage_size = storage->thread_size;
    status = storage_alloc(t->state, storage->group_size, &storage->group);
    if (status == ZCL_STATUS_OK)
        status = storage_alloc(t->state, storage->thread_size, &storage->thread);
    return status;
}

} // namespace

extern "C" {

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
    zcl_job_node_record record = {};
    if (zcl_simulated_failure() ||
        cmem_heap_alloc(&state->heap_a, &record.allocation, uint64_t(size) + ZCL_JOB_NODE_HEADER, kNodeAlignExp) != 0)
        return ZCL_STATUS_OUT_OF_GPU_MEMORY;
    if (cmem_heap_map(&record.allocation, &record.map) != 0) {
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

uint64_t zcl_job_node_gpu_address(const uint8_t *node)
{
    const auto *record = reinterpret_cast<const zcl_job_node_record *>(node - ZCL_JOB_NODE_HEADER);
    return record->allocation.gpu_va + ZCL_JOB_NODE_HEADER;
}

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

zcl_status zcl_job_layout_create(zcl_device_context *state, const zcl_kernel_binary *binary, zcl_job_layout **layout_out)
{
    *layout_out = nullptr;
    const clpom_program *program = binary->program;
    uint64_t uniform_bytes = 0;
    for (uint32_t i = 0; i < program->uniform_buffer_count; ++i) {
        uint32_t size = program->uniform_buffer_sizes[i];
        if (size == 0xffffffffu || size / 16 > kUniformBufferUnits)
            return ZCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
        uniform_bytes += size;
    }
    uint32_t counts[4] = {};
    for (uint32_t i = 0; i < program->argument_count; ++i) {
        uint32_t kind = zcl_binding_kind_of(program->arguments[i].kind);
        if (kind < ZCL_BINDING_VALUE)
            ++counts[kind];
    }
    // The push-uniform block holds every register a location's pieces reach.
    uint64_t push_bytes = uint64_t(program->max_nof_rmu) * 8;
    for (uint32_t i = 0; i < program->register_count; ++i) {
        uint64_t end = uint64_t(program->registers[i].register_offset) + program->registers[i].size;
        if (end > push_bytes)
            push_bytes = end;
    }
    uint64_t push_words = (push_bytes + 7) / 8;
    uint64_t samplers = uint64_t(counts[ZCL_BINDING_SAMPLER]) + program->initialised_sampler_count;
    uint64_t images = uint64_t(counts[ZCL_BINDING_IMAGE]) + 2ull * counts[ZCL_BINDING_IMAGE_PAIR];
    uint64_t textures = counts[ZCL_BINDING_TEXTURE];
    // Every part is bounded by the binary's 32-bit counts; the sum is checked before it is stored.
    uint64_t at = ZCL_JOB_LAYOUT_START;
    auto place = [&](uint64_t count, uint64_t entry, uint64_t alignment) -> uint64_t {
        if (count == 0)
            return 0;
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
        texture_start = tsd + 64;
        at = texture_start + textures * ZCL_JOB_DESCRIPTOR_SIZE;
    }
    uint64_t sampler_start = place(samplers, ZCL_JOB_DESCRIPTOR_SIZE, 32);
    uint64_t image_start = place(images, ZCL_JOB_DESCRIPTOR_SIZE, 32);
    uint64_t attribute_start = place(images, ZCL_JOB_ATTRIBUTE_WORD_SIZE, 8);
    uint64_t texture_extra = place(textures, ZCL_JOB_EXTRA_RECORD_SIZE, 16);
    uint64_t image_extra = place(images, ZCL_JOB_EXTRA_RECORD_SIZE, 16);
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

void zcl_job_layout_retain(zcl_job_layout *layout)
{
    __atomic_add_fetch(&layout->refcount, 1u, __ATOMIC_RELAXED);
}

void zcl_job_layout_release(zcl_job_layout *layout)
{
    if (layout && __atomic_sub_fetch(&layout->refcount, 1u, __ATOMIC_ACQ_REL) == 0)
        layout->destroy(layout);
}

void zcl_job_write_table_addresses(const zcl_job_descriptor *descriptor)
{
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

void zcl_job_descriptor_sync(const zcl_job_descriptor *descriptor)
{
    for (uint8_t *node = descriptor->first; node; node = next_node(node))
        cmem_map_sync_range_to_mem(&zcl_job_node_record_of(node)->map, node, descriptor->layout->size);
}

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
        memcpy(node, from, layout->size);
        uint64_t old_gpu = zcl_job_node_gpu_address(from);
        uint64_t gpu = zcl_job_node_gpu_address(node);
        put16(node + ZCL_JOB_INDEX, next_job_index(state));
        put64(node + ZCL_JOB_NEXT, 0);
        for (uint32_t word : kPointerWords) {
            uint64_t value = get64(node + word);
            if (value)
                put64(node + word, value - old_gpu + gpu);
        }
        for (uint32_t i = 0; i < layout->uniform_buffer_count; ++i) {
            uint8_t *entry = node + layout->uniform_buffer_table + 8 * i;
            uint64_t value = get64(entry);
            uint64_t address = (value >> 12) << 4;
            put64(entry, (value & 0xfff) | ((address - old_gpu + gpu) >> 4) << 12);
        }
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

zcl_status zcl_job_template_create(zcl_device_context *state, zcl_kernel_binary *binary, zcl_job_template **out)
{
    *out = nullptr;
    // 1: the record, its mutex and the first descriptor.
    auto *t = static_cast<zcl_job_template *>(host_alloc(state, sizeof(zcl_job_template)));
    if (!t)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    if (zcl_simulated_failure() || osup_d_mutex_init(&t->lock) != 0) {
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
    if (program->nof_reg == 64)
        t->max_threads >>= 1;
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

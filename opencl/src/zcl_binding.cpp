// The binding list of a job template: for every argument location of a kernel binary and for the 19 implicit
// uniforms, the places in a job node their values and descriptors go to, and the writers that put them into the
// head descriptor of the template's pool under its mutex.
#include <string.h>

#include "zcl_device_context.h"
#include "zcl_job_template.h"
#include "zcl_kernel.h"
#include "zcl_runtime.h"
#include "zclp_program.h"

namespace
{

// Assembles the value byte by byte from the highest address down, so the first byte ends up lowest
// whatever the host's byte order or the pointer's alignment: 01 02 followed by six zeros gives
// 0x0201.
uint64_t get64(const uint8_t *at)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

// Also runs on a half-built list: entries start zeroed, so those not reached yet hold null copies.
// binding_count must be set before this is called, as it bounds the walk over arguments and
// implicit uniforms.
void list_destroy(zcl_binding_list *list)
{
    for (uint32_t i = 0; i < list->binding_count + ZCL_IMPLICIT_UNIFORMS; ++i)
        cmem_hmem_heap_free(list->entries[i].copies);
    cmem_hmem_heap_free(list->entries);
    cmem_hmem_heap_free(list);
}

// A sampler, texture, image or image pair binding at slot `slot` of its area, when the area holds it.
void init_opaque(zcl_binding_entry &entry, uint32_t kind, uint32_t slot, const zcl_job_layout *layout)
{
    // Type and pair are set even when the slot turns out to be missing; present then stays 0, and
    // entry_at hides the entry from the writers.
    entry.type = kind == ZCL_BINDING_SAMPLER ? ZCL_ENTRY_SAMPLER : kind == ZCL_BINDING_TEXTURE ? ZCL_ENTRY_TEXTURE
                                                                                               : ZCL_ENTRY_IMAGE;
    entry.pair = kind == ZCL_BINDING_IMAGE_PAIR;
    if (slot == CLPOM_NO_ADDRESS)
        return;
    // Widened to 64 bits so that the index + 1 test of a pair cannot wrap.
    uint64_t index = slot;
    switch (kind) {
    case ZCL_BINDING_SAMPLER:
        if (index >= layout->sampler_count)
            return;
        entry.places[0] = uint32_t(layout->samplers + index * ZCL_JOB_DESCRIPTOR_SIZE);
        break;
    case ZCL_BINDING_TEXTURE:
        if (index >= layout->texture_count)
            return;
        entry.places[0] = uint32_t(layout->textures + index * ZCL_JOB_DESCRIPTOR_SIZE);
        // The test keeps a missing extras area at place 0, which copy_to skips. Without it, slot 2
        // would yield twice the record size, a non-zero place inside some other part of the node.
        entry.places[1] = layout->texture_extras ? uint32_t(layout->texture_extras + index * ZCL_JOB_EXTRA_RECORD_SIZE) : 0;
        break;
    case ZCL_BINDING_IMAGE:
        if (index >= layout->image_count)
            return;
        entry.places[0] = uint32_t(layout->images + index * ZCL_JOB_DESCRIPTOR_SIZE);
        entry.places[1] = uint32_t(layout->attributes + index * ZCL_JOB_ATTRIBUTE_WORD_SIZE);
        entry.places[2] = layout->image_extras ? uint32_t(layout->image_extras + index * ZCL_JOB_EXTRA_RECORD_SIZE) : 0;
        break;
    default:
        // A pair takes two neighbouring slots and both must exist: with image_count 4, index 2
        // uses slots 2 and 3, while index 3 is refused. Its places are ordered differently from a
        // single image's: both descriptors, both attributes, then the extra record.
        if (index + 1 >= layout->image_count)
            return;
        entry.places[0] = uint32_t(layout->images + index * ZCL_JOB_DESCRIPTOR_SIZE);
        entry.places[1] = uint32_t(layout->images + (index + 1) * ZCL_JOB_DESCRIPTOR_SIZE);
        entry.places[2] = uint32_t(layout->attributes + index * ZCL_JOB_ATTRIBUTE_WORD_SIZE);
        entry.places[3] = uint32_t(layout->attributes + (index + 1) * ZCL_JOB_ATTRIBUTE_WORD_SIZE);
        entry.places[4] = layout->image_extras ? uint32_t(layout->image_extras + index * ZCL_JOB_EXTRA_RECORD_SIZE) : 0;
        break;
    }
    entry.present = 1;
}

// The bytes of a value at its places in one node: at most the location's size, each copy clipped to the value.
void write_value_into(const zcl_binding_entry &entry, uint8_t *node, const uint8_t *value, uint32_t size)
{
    if (!entry.present || entry.type != ZCL_ENTRY_VALUE)
        return;
    // places[1] of a value entry is the location's size, not an offset. A shorter value writes
    // only its own bytes and leaves the rest of the location as it was.
    uint32_t bytes = size < entry.places[1] ? size : entry.places[1];
    if (entry.places[0] != ZCL_NO_PLACE)
        memcpy(node + entry.places[0], value, bytes);
    for (uint32_t i = 0; i < entry.copy_count; ++i) {
        const zcl_binding_copy &copy = entry.copies[i];
        // With 12 bytes to write, a copy from source 8 of count 8 is cut to 4 bytes, and one from
        // source 12 is skipped. Testing the source first also keeps the subtraction below from
        // wrapping.
        if (copy.source >= bytes)
            continue;
        uint32_t count = copy.count < bytes - copy.source ? copy.count : bytes - copy.source;
        memcpy(node + copy.destination, value + copy.source, count);
    }
}

// The entry of a writer, or NULL when the list has none or it has no places.
const zcl_binding_entry *entry_at(const zcl_job_template *t, uint32_t index, uint32_t type)
{
    // The writers call this with the template's lock held. Indices from binding_count upwards
    // reach the implicit uniforms, and a type mismatch gives NULL, so a writer never reads places
    // laid out for another kind.
    const zcl_binding_list *list = t->bindings;
    if (!list || index >= list->binding_count + ZCL_IMPLICIT_UNIFORMS)
        return nullptr;
    const zcl_binding_entry *entry = &list->entries[index];
    return entry->present && entry->type == type ? entry : nullptr;
}

void copy_to(uint8_t *node, uint32_t place, const void *bytes, uint32_t size)
{
    // Place 0 means the node has no such area, and null bytes leave the old contents standing.
    // Value entries mark a missing main place with ZCL_NO_PLACE instead and do not pass through
    // here.
    if (place && bytes)
        memcpy(node + place, bytes, size);
}

} // namespace

extern "C" {

// Fills one value entry, which must be zeroed beforehand because copy_count is counted up from its
// current value. A symbol or location that resolves to nothing is no error: the function returns
// OK with present still 0, and later writes to the entry do nothing. The template's first node
// must already hold its uniform buffer table, as the main place is computed from it.
zcl_status zcl_binding_location_init(zcl_binding_list *list, zcl_job_template *t, const zcl_kernel_binary *binary,
                                     uint32_t index, const void *symbol_pointer, int32_t location)
{
    zcl_binding_entry &entry = list->entries[index];
    entry.type = ZCL_ENTRY_VALUE;
    const auto *symbol = static_cast<const clpom_symbol *>(symbol_pointer);
    const clpom_program *program = binary->program;
    const clpom_location_table &table = program->uniform_table;
    if (!symbol || location < 0 || uint32_t(location) >= table.count)
        return ZCL_STATUS_OK;
    const clpom_location_entry *first = &table.entries[location];
    if (first->kind != CLPOM_TABLE_UNIFORM || !first->target)
        return ZCL_STATUS_OK;
    const auto *leaf = static_cast<const clpom_location *>(first->target);
    uint32_t leaves = symbol->location_count ? symbol->location_count : 1;
    // Keeps the walk inside the table: location 6 of a table of 8 allows at most 2 leaves. The
    // location was checked against the count above, so at least one remains.
    if (leaves > table.count - uint32_t(location))
        leaves = table.count - uint32_t(location);
    uint32_t size = symbol->size ? symbol->size : leaf->size;
    // The main place: the value's start in its uniform buffer, when the node has that buffer and it holds the
    // whole value.
    const zcl_job_layout *layout = t->layout;
    uint32_t buffer = clpom_location_get_uniform_array_index(first);
    // Steps back from the leaf to the start of the whole value, modulo 16 bits: a leaf at address
    // 0x24 with offset 4 gives 0x20.
    uint32_t address = (clpom_location_get_uniform_address(first) - leaf->offset) & 0xffffu;
    entry.places[0] = ZCL_NO_PLACE;
    if (buffer < layout->uniform_buffer_count && uint64_t(address) + size <= program->uniform_buffer_sizes[buffer]) {
        // The table entry carries the buffer address divided by 16 from bit 12 upwards; the low 12
        // bits are dropped. An entry of 0x12345006 gives 0x12345 and then the address 0x123450.
        uint64_t start = (get64(t->first_node + layout->uniform_buffer_table + 8 * buffer) >> 12) << 4;
        // Stored relative to the node's own GPU address, so the same place can be applied to the
        // other nodes of the descriptor.
        entry.places[0] = uint32_t(start - zcl_job_node_gpu_address(t->first_node) + address);
    }
    entry.places[1] = size;
    // One copy per register piece of every leaf, kept when it lies inside the push-uniform block and the value.
    uint64_t pieces = 0;
    // An upper bound for the allocation: pieces rejected further down leave unused room at the
    // end, and copy_count tells how many are valid.
    for (uint32_t i = 0; i < leaves; ++i)
        pieces += clpom_location_get_number_of_registers(&table.entries[location + i]);
    if (pieces) {
        entry.copies = static_cast<zcl_binding_copy *>(zclp_heap_alloc(t->state->cctx, pieces * sizeof(zcl_binding_copy)));
        // Entries built so far are not undone here; zcl_binding_list_create destroys the whole
        // list on any failure.
        if (!entry.copies)
            return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    // Push words are 8 bytes each: 4 words end at 32, so a piece of 8 bytes at offset 24 is kept
    // and one at 28 is dropped.
    uint64_t push_end = uint64_t(layout->push_words) * 8;
    for (uint32_t i = 0; i < leaves; ++i) {
        const clpom_location_entry *at = &table.entries[location + i];
        const clpom_register *registers = clpom_location_get_registers(at);
        uint32_t count = clpom_location_get_number_of_registers(at);
        for (uint32_t r = 0; registers && r < count; ++r) {
            const clpom_register &piece = registers[r];
            if (!layout->push_uniforms || uint64_t(piece.register_offset) + piece.size > push_end ||
                uint64_t(piece.symbol_offset) + piece.size > size)
                continue;
            entry.copies[entry.copy_count++] = {layout->push_uniforms + piece.register_offset, piece.symbol_offset,
                                                piece.size};
        }
    }
    // Set even if neither a main place nor a copy was found; writing such an entry changes
    // nothing.
    entry.present = 1;
    return ZCL_STATUS_OK;
}

// Builds the list in two passes, arguments first and implicit uniforms behind them, and hands it
// out with one reference owned by the caller. On failure *out stays null and everything allocated
// is freed.
zcl_status zcl_binding_list_create(zcl_job_template *t, const zcl_kernel_binary *binary, zcl_binding_list **out)
{
    *out = nullptr;
    const clpom_program *program = binary->program;
    auto *list = static_cast<zcl_binding_list *>(zclp_heap_alloc(t->state->cctx, sizeof(zcl_binding_list)));
    if (!list)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    uint64_t count = uint64_t(program->argument_count) + ZCL_IMPLICIT_UNIFORMS;
    list->entries = static_cast<zcl_binding_entry *>(zclp_heap_alloc(t->state->cctx, count * sizeof(zcl_binding_entry)));
    if (!list->entries) {
        // list_destroy cannot be used yet, since it walks the entries array that was not obtained.
        cmem_hmem_heap_free(list);
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    memset(list->entries, 0, size_t(count) * sizeof(zcl_binding_entry));
    list->destroy = list_destroy;
    list->refcount = 1;
    list->binding_count = program->argument_count;
    zcl_status status = ZCL_STATUS_OK;
    for (uint32_t i = 0; i < program->argument_count && status == ZCL_STATUS_OK; ++i) {
        const clpom_argument &argument = program->arguments[i];
        uint32_t kind = zcl_binding_kind_of(argument.kind);
        if (kind != ZCL_BINDING_VALUE) {
            init_opaque(list->entries[i], kind, argument.reference.slot, t->layout);
            continue;
        }
        // Other argument kinds that count as value bindings pass no symbol and location -1, which
        // leaves their entry without places.
        const clpom_symbol *symbol = argument.kind == CLPOM_ARGUMENT_VALUE ? argument.reference.symbol : nullptr;
        status = zcl_binding_location_init(list, t, binary, i, symbol, symbol ? symbol->location_index : -1);
    }
    for (uint32_t i = 0; i < ZCL_IMPLICIT_UNIFORMS && status == ZCL_STATUS_OK; ++i) {
        int32_t location = CLPOM_NO_LOCATION;
        const clpom_symbol *symbol = clpom_symbol_lookup(&program->uniforms, zcl_implicit_uniform_names[i], &location);
        // With 3 arguments, implicit uniform 2 lands in entry 5; zcl_job_write_implicit computes
        // the same index.
        status = zcl_binding_location_init(list, t, binary, program->argument_count + i, symbol, location);
    }
    if (status != ZCL_STATUS_OK) {
        list_destroy(list);
        return status;
    }
    *out = list;
    return ZCL_STATUS_OK;
}

void zcl_binding_list_retain(zcl_binding_list *list)
{
    // Relaxed order is enough because the caller must already hold a reference that keeps the list
    // alive.
    __atomic_add_fetch(&list->refcount, 1u, __ATOMIC_RELAXED);
}

void zcl_binding_list_release(zcl_binding_list *list)
{
    // Acquire-release order makes the other holders' accesses to the list complete before the last
    // one destroys it.
    if (list && __atomic_sub_fetch(&list->refcount, 1u, __ATOMIC_ACQ_REL) == 0)
        list->destroy(list);
}

// Writes to the one node it is given and takes no lock, unlike zcl_write_value, which finds its
// nodes through the template's pool.
void zcl_job_write_implicit(const zcl_binding_list *list, uint8_t *node, uint32_t implicit, const void *value,
                            uint32_t size)
{
    if (!list || implicit >= ZCL_IMPLICIT_UNIFORMS)
        return;
    write_value_into(list->entries[list->binding_count + implicit], node, static_cast<const uint8_t *>(value), size);
}

void zcl_write_value(zcl_job_template *t, uint32_t index, const void *value, uint32_t size)
{
    zclp_scoped_lock lock(&t->lock);
    const zcl_binding_entry *entry = entry_at(t, index, ZCL_ENTRY_VALUE);
    zcl_job_descriptor *head = t->pool;
    if (!entry || !head)
        return;
    // Values go into every node chained in the head descriptor, whereas the texture, image and
    // sampler writers touch only its first node.
    for (uint8_t *node = head->first; node; node = zcl_job_node_record_of(node)->next)
        write_value_into(*entry, node, static_cast<const uint8_t *>(value), size);
}

void zcl_write_u64(zcl_job_template *t, uint32_t index, uint64_t value)
{
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    // The lock is taken inside zcl_write_value, so it must not be held here. Lowest byte first
    // means a 4-byte location receives the low half of the value.
    zcl_write_value(t, index, bytes, sizeof bytes);
}

void zcl_write_texture(zcl_job_template *t, uint32_t index, const void *descriptor, const void *extra)
{
    zclp_scoped_lock lock(&t->lock);
    const zcl_binding_entry *entry = entry_at(t, index, ZCL_ENTRY_TEXTURE);
    if (!entry || !t->pool)
        return;
    uint8_t *node = t->pool->first;
    copy_to(node, entry->places[0], descriptor, ZCL_JOB_DESCRIPTOR_SIZE);
    copy_to(node, entry->places[1], extra, ZCL_JOB_EXTRA_RECORD_SIZE);
}

void zcl_write_image(zcl_job_template *t, uint32_t index, const void *descriptor, const void *attribute,
                     const void *extra)
{
    zclp_scoped_lock lock(&t->lock);
    const zcl_binding_entry *entry = entry_at(t, index, ZCL_ENTRY_IMAGE);
    // Pairs are refused because their places[1] is a second descriptor, where a single image has
    // its attribute.
    if (!entry || entry->pair || !t->pool)
        return;
    uint8_t *node = t->pool->first;
    copy_to(node, entry->places[0], descriptor, ZCL_JOB_DESCRIPTOR_SIZE);
    copy_to(node, entry->places[1], attribute, ZCL_JOB_ATTRIBUTE_WORD_SIZE);
    copy_to(node, entry->places[2], extra, ZCL_JOB_EXTRA_RECORD_SIZE);
}

void zcl_write_image_pair(zcl_job_template *t, uint32_t index, const void *descriptors, const void *attributes,
                          const void *extra)
{
    zclp_scoped_lock lock(&t->lock);
    const zcl_binding_entry *entry = entry_at(t, index, ZCL_ENTRY_IMAGE);
    if (!entry || !entry->pair || !t->pool)
        return;
    uint8_t *node = t->pool->first;
    const auto *d = static_cast<const uint8_t *>(descriptors);
    const auto *a = static_cast<const uint8_t *>(attributes);
    copy_to(node, entry->places[0], d, ZCL_JOB_DESCRIPTOR_SIZE);
    // Both halves lie back to back in the caller's array. The null test comes before the addition,
    // as an offset null pointer would get past the check in copy_to.
    copy_to(node, entry->places[1], d ? d + ZCL_JOB_DESCRIPTOR_SIZE : nullptr, ZCL_JOB_DESCRIPTOR_SIZE);
    copy_to(node, entry->places[2], a, ZCL_JOB_ATTRIBUTE_WORD_SIZE);
    copy_to(node, entry->places[3], a ? a + ZCL_JOB_ATTRIBUTE_WORD_SIZE : nullptr, ZCL_JOB_ATTRIBUTE_WORD_SIZE);
    copy_to(node, entry->places[4], extra, ZCL_JOB_EXTRA_RECORD_SIZE);
}

void zcl_write_sampler(zcl_job_template *t, uint32_t index, const void *descriptor)
{
    zclp_scoped_lock lock(&t->lock);
    const zcl_binding_entry *entry = entry_at(t, index, ZCL_ENTRY_SAMPLER);
    if (!entry || !t->pool)
        return;
    copy_to(t->pool->first, entry->places[0], descriptor, ZCL_JOB_DESCRIPTOR_SIZE);
}

} // extern "C"

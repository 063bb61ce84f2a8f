// Where a kernel's uniforms, samplers and images live: a clpom_location with its run of register pieces for every
// leaf of every active uniform, and per symbol list a location table from location index to record or slot.
#include "clpomp_program.h"

#include <string.h>

#include "cmem_hmem.h"

namespace
{

// Relies on the value kinds being consecutive, as the table in format_code also does.
bool is_value_kind(uint32_t kind)
{
    return kind >= CLPOM_KIND_FLOAT && kind <= CLPOM_KIND_UNSIGNED_INT;
}

// Pointers are included, although their width is kept in a different detail member from that of
// the other object kinds.
bool is_object_kind(uint32_t kind)
{
    return kind >= CLPOM_KIND_POINTER && kind <= CLPOM_KIND_QUEUE;
}

// The bytes a leaf takes in the uniforms: vectors by their element size, pointers and objects by their width;
// 0 for kinds that are not leaves.
uint64_t leaf_size(const clpom_symbol *type)
{
    // A vector of three 4-byte scalars gives 3 << 2 = 12 bytes, whatever stride its type declares,
    // so padding behind the last element belongs to no leaf.
    if (is_value_kind(type->kind))
        return uint64_t(type->detail.scalar.vector_size) << type->detail.scalar.size_code;
    // Tested ahead of the object kinds because that range includes pointers, while the width has
    // to come from detail.pointer.
    if (type->kind == CLPOM_KIND_POINTER)
        return uint64_t(1) << type->detail.pointer.log2_size;
    if (is_object_kind(type->kind))
        return uint64_t(1) << type->detail.object.log2_size;
    return 0;
}

// Packed formats of 16- and 32-bit scalars and vectors of 1 to 4 elements, by kind; the vector size adds 0 to 3.
uint32_t format_code(const clpom_symbol *type)
{
    // The row is the distance of the kind from float, the column that of the size code from 16
    // bits. A signed 32-bit vector of three gives 12 + 3 - 1 = 14.
    static const uint32_t kFirstCode[4][2] = {
        {0, 4},   // float: 16, 32 bits
        {8, 12},  // signed
        {24, 28}, // bool
        {16, 20}, // unsigned
    };
    if (!is_value_kind(type->kind))
        return CLPOM_FORMAT_NONE;
    const uint32_t size_code = type->detail.scalar.size_code;
    const uint32_t vector_size = type->detail.scalar.vector_size;
    // Keeps the column index inside the table and the code inside its group of four.
    if ((size_code != CMPBE_TPGE_SCALAR_SIZE_16 && size_code != CMPBE_TPGE_SCALAR_SIZE_32) || vector_size < 1 ||
        vector_size > 4)
        return CLPOM_FORMAT_NONE;
    return kFirstCode[type->kind - CLPOM_KIND_FLOAT][size_code - CMPBE_TPGE_SCALAR_SIZE_16] + vector_size - 1;
}

// The first failure is kept, so a later one that merely follows from it does not hide the cause.
void fail(clpomp_location_builder *builder, int status)
{
    if (builder->status == DRV_STATUS_OK)
        builder->status = status;
}

// Counts work in the counting pass; the filling pass repeats exactly the counted work.
bool charge(clpomp_location_builder *builder, uint64_t work)
{
    // When this returns false the status is already set, and the caller has to stop before it does
    // the work it asked for.
    if (!builder->counting)
        return true;
    builder->work = builder->work + work < builder->work ? UINT64_MAX : builder->work + work;
    if (builder->work > CLPOM_MAX_REGISTER_WORK) {
        fail(builder, DRV_STATUS_FAILED);
        return false;
    }
    return true;
}

void fill_location(clpomp_location_builder *builder, const clpom_symbol *symbol, uint64_t address,
                   uint32_t remaining, uint64_t offset, uint64_t size)
{
    // Records need no counting here; their number comes from clpomp_symbol_count_total_locations
    // before the first pass.
    if (builder->counting)
        return;
    if (builder->next_location >= builder->locations_end) {
        fail(builder, DRV_STATUS_FAILED);
        return;
    }
    clpom_location *location = builder->next_location++;
    location->format = format_code(symbol);
    // Counts down over the elements of an array, this one included; 0 marks a leaf that is not a
    // direct array element.
    location->remaining_elements = remaining;
    location->size = uint32_t(size);
    location->uniform_array_index = builder->uniform_array_index;
    // The low half of the address; the high half is already in uniform_array_index.
    location->uniform_address = uint32_t(address & 0xffffu);
    location->offset = uint32_t(offset);
    location->type = symbol;
    location->rmu = symbol->rmu;
    // The elements of an array take from one run in address order, so the pieces one element skipped are
    // skipped for the next: each element starts where the one before it stopped.
    if (location->uniform_address < builder->run_address || builder->run_skipped > builder->run_length)
        builder->run_skipped = 0;
    // With sorted 4-byte pieces at 0, 4 and 8 and elements at the same addresses, the skip count
    // goes 0, 1, 2, so each search starts at the right piece. Searching from the front every time
    // would make a long array quadratic.
    builder->run_skipped += clpomp_set_array_register(location, location->size, builder->run + builder->run_skipped,
                                                      builder->run_length - builder->run_skipped);
    builder->run_address = location->uniform_address;
}

// ---- Walks over the leaves of a symbol, for the location tables -------------------------------------------------

struct TableWalk {
    // The table has to be allocated already; the walk writes into its entries but does not grow
    // it.
    clpom_location_table *table;
    uint64_t base;      // the symbol's location index
    // Holds the first failure; the recursive walks test it on entry and return at once when it is
    // set.
    int status;
};

bool table_index(TableWalk &walk, uint64_t leaf, uint32_t kind, const void *target)
{
    // The sum is done in 64 bits, so it cannot wrap back into the table before the check.
    const uint64_t index = walk.base + leaf;
    if (index >= walk.table->count) {
        walk.status = DRV_STATUS_FAILED;
        return false;
    }
    walk.table->entries[index] = clpom_location_entry{target, kind};
    return true;
}

// Samplers and read images: every opaque leaf takes its slot at its address, members at their offsets and
// elements a stride apart.
void place_slots(TableWalk &walk, const clpom_symbol *node, uint64_t address, uint64_t leaf, clpom_slot *slots)
{
    if (walk.status != DRV_STATUS_OK)
        return;
    switch (node->kind) {
    case CLPOM_KIND_OPAQUE: {
        // Checked before the slot is written, because slots has as many records as the table has
        // entries. The check inside table_index would come too late for it.
        const uint64_t index = walk.base + leaf;
        if (index >= walk.table->count) {
            walk.status = DRV_STATUS_FAILED;
            return;
        }
        // A leaf with two locations fills the first of them. The second keeps its zeroed slot and
        // a table entry without a target.
        slots[index] = clpom_slot{uint32_t(address), node->opaque_code};
        table_index(walk, leaf, CLPOM_TABLE_SLOT, &slots[index]);
        return;
    }
    case CLPOM_KIND_STRUCT:
        for (uint32_t i = 0; i < node->detail.structure.member_count; ++i) {
            const clpom_symbol *member = &node->detail.structure.members[i];
            place_slots(walk, member, address + member->address, leaf, slots);
            // Advances by the indices a member takes, not by one. After a member with two
            // locations, the next one starts two further on.
            leaf += member->location_count;
        }
        return;
    // The single element node is walked once per element, with address and leaf moved on each
    // time. Both products are formed in 64 bits.
    case CLPOM_KIND_ARRAY: {
        const clpom_symbol *element = node->detail.array.element;
        for (uint32_t i = 0; i < node->detail.array.element_count; ++i)
            place_slots(walk, element, address + uint64_t(i) * node->detail.array.element_stride,
                        leaf + uint64_t(i) * element->location_count, slots);
        return;
    }
    default:
        return;
    }
}

// Write images: every leaf takes its address; array elements advance it by their location count.
void place_image_addresses(TableWalk &walk, const clpom_symbol *node, uint64_t address, uint64_t leaf,
                           uint32_t *addresses)
{
    if (walk.status != DRV_STATUS_OK)
        return;
    if (node->kind == CLPOM_KIND_STRUCT) {
        for (uint32_t i = 0; i < node->detail.structure.member_count; ++i) {
            const clpom_symbol *member = &node->detail.structure.members[i];
            place_image_addresses(walk, member, address + member->address, leaf, addresses);
            leaf += member->location_count;
        }
    } else if (node->kind == CLPOM_KIND_ARRAY) {
        // Unlike place_slots, this does not use the element stride. Three images of two locations
        // each at address 4 get addresses 4, 6 and 8, at leaves 0, 2 and 4.
        const clpom_symbol *element = node->detail.array.element;
        for (uint32_t i = 0; i < node->detail.array.element_count; ++i)
            place_image_addresses(walk, element, address + uint64_t(i) * element->location_count,
                                  leaf + uint64_t(i) * element->location_count, addresses);
    } else {
        // Reached for every kind other than struct and array, while place_slots gives entries to
        // opaque leaves alone.
        const uint64_t index = walk.base + leaf;
        if (index >= walk.table->count) {
            walk.status = DRV_STATUS_FAILED;
            return;
        }
        addresses[index] = uint32_t(address);
        table_index(walk, leaf, CLPOM_TABLE_IMAGE, &addresses[index]);
    }
}

// Two counters run side by side: leaf follows the location indices, number the records. For a
// struct of int, sampler and float the leaves are 0, 1 and 2, but the float is record 1, as the
// sampler has none. The walk has to meet the leaves in the order in which clpomp_create_location
// wrote them.
int set_uniform_locations(const clpom_symbol *node, TableWalk &walk, uint64_t leaf, clpom_location *locations,
                          uint32_t location_count, uint32_t *number)
{
    if (is_value_kind(node->kind) || is_object_kind(node->kind)) {
        // More leaves than records means that the two walks disagree, so this fails before
        // pointing past the array.
        if (*number >= location_count)
            return DRV_STATUS_FAILED;
        if (!table_index(walk, leaf, CLPOM_TABLE_UNIFORM, &locations[*number]))
            return walk.status;
        ++*number;
    } else if (node->kind == CLPOM_KIND_STRUCT) {
        for (uint32_t i = 0; i < node->detail.structure.member_count; ++i) {
            const clpom_symbol *member = &node->detail.structure.members[i];
            if (int status = set_uniform_locations(member, walk, leaf, locations, location_count, number))
                return status;
            leaf += member->location_count;
        }
    } else if (node->kind == CLPOM_KIND_ARRAY) {
        const clpom_symbol *element = node->detail.array.element;
        for (uint32_t i = 0; i < node->detail.array.element_count; ++i)
            if (int status = set_uniform_locations(element, walk, leaf + uint64_t(i) * element->location_count,
                                                   locations, location_count, number))
                return status;
    }
    return DRV_STATUS_OK;
}

// The slot tables: one record per location, pointed to by the table entries of the opaque leaves.
template <typename Record, typename Place>
int fill_slot_table(cctx_context *ctx, const clpom_symbol_list &list, clpom_location_table &table, Record **records,
                    Place place)
{
    *records = nullptr;
    // A list without active symbols needs no records, and the null pointer is a valid result.
    if (table.count == 0)
        return DRV_STATUS_OK;
    *records = static_cast<Record *>(clpomp_heap_alloc_zeroed(ctx, uint64_t(table.count) * sizeof(Record)));
    if (!*records)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    for (uint32_t i = 0; i < list.count; ++i) {
        const clpom_symbol *symbol = list.symbols[i];
        // Inactive symbols have no location index, so they would have no valid base to start from.
        if (!symbol->active)
            continue;
        // The index is stored as a signed value. Going through uint32_t first keeps one above
        // INT32_MAX from being sign-extended into a huge base.
        TableWalk walk{&table, uint64_t(uint32_t(symbol->location_index)), DRV_STATUS_OK};
        place(walk, symbol, uint64_t(symbol->address), 0, *records);
        // The records stay in *records after a failure, so releasing them is left to the caller.
        if (walk.status != DRV_STATUS_OK)
            return walk.status;
    }
    return DRV_STATUS_OK;
}

} // namespace

extern "C" {

// ---- Symbol utilities ------------------------------------------------------------------------------------------

uint64_t clpomp_symbol_count_total_locations(const clpom_symbol *symbol)
{
    // Counts clpom_location records and not location indices. An array of four structs of an int
    // and a one-location sampler has 4 records, while its location_count is 8. Array and struct
    // totals saturate, to be refused by the caller's 32-bit limit.
    switch (symbol->kind) {
    case CLPOM_KIND_ARRAY: {
        const uint64_t element = clpomp_symbol_count_total_locations(symbol->detail.array.element);
        uint64_t total;
        return __builtin_mul_overflow(element, uint64_t(symbol->detail.array.element_count), &total) ? UINT64_MAX
                                                                                                     : total;
    }
    case CLPOM_KIND_STRUCT: {
        uint64_t total = 0;
        for (uint32_t i = 0; i < symbol->detail.structure.member_count; ++i) {
            const uint64_t member = clpomp_symbol_count_total_locations(&symbol->detail.structure.members[i]);
            total = total + member < total ? UINT64_MAX : total + member;
        }
        return total;
    }
    // Opaque leaves live in the slot tables and take no bytes in the uniforms;
    // clpomp_create_location skips them to match.
    case CLPOM_KIND_OPAQUE:
        return 0;
    // Value and object leaves have one record each. A pointer counts once, and its pointee is not
    // followed.
    default:
        return 1;
    }
}

// Gives the highest address at which a leaf starts, not where it ends. An array at 16 with four
// elements a stride of 8 apart and an element address of 0 gives 16 + 24 + 0 = 40.
uint64_t clpomp_symbol_get_maximum_address(const clpom_symbol *symbol)
{
    const uint64_t address = symbol->address;
    if (symbol->kind == CLPOM_KIND_ARRAY) {
        const uint32_t count = symbol->detail.array.element_count;
        // The test for zero keeps count - 1 from wrapping to the largest 32-bit value.
        const uint64_t last = count ? uint64_t(symbol->detail.array.element_stride) * (count - 1) : 0;
        return address + last + clpomp_symbol_get_maximum_address(symbol->detail.array.element);
    }
    if (symbol->kind == CLPOM_KIND_STRUCT) {
        // Starts at the struct's own address, which is therefore the result when there are no
        // members.
        uint64_t maximum = address;
        for (uint32_t i = 0; i < symbol->detail.structure.member_count; ++i) {
            const uint64_t member = address + clpomp_symbol_get_maximum_address(&symbol->detail.structure.members[i]);
            if (member > maximum)
                maximum = member;
        }
        return maximum;
    }
    return address;
}

clpom_symbol *clpomp_find_symbol(const clpom_symbol_list *list, const char *name, int32_t *index)
{
    // Adding up the active symbols in front gives the same index that create_location_table
    // assigns, as long as the list keeps its order.
    uint64_t sum = 0;
    for (uint32_t i = 0; i < list->count; ++i) {
        clpom_symbol *symbol = list->symbols[i];
        // Names that agree in the first CLPOM_NAME_COMPARE_LIMIT characters count as equal, and
        // the earliest in the list wins.
        if (strncmp(symbol->name, name, CLPOM_NAME_COMPARE_LIMIT) == 0) {
            *index = int32_t(uint32_t(sum));
            return symbol;
        }
        if (symbol->active)
            sum += symbol->location_count;
    }
    *index = 0;
    // The index is 0 here, which is also a valid index, so the caller has to test the returned
    // pointer.
    return nullptr;
}

// An inactive symbol is still returned, but with CLPOM_NO_LOCATION in place of the index. Callers
// that want a location must look at the index and not just at the pointer.
clpom_symbol *clpom_symbol_lookup(const clpom_symbol_list *list, const char *name, int32_t *index)
{
    clpom_symbol *symbol = clpomp_find_symbol(list, name, index);
    if (!symbol || !symbol->active)
        *index = CLPOM_NO_LOCATION;
    return symbol;
}

// ---- Location getters --------------------------------------------------------------------------------------------

static const clpom_location *location_of(const clpom_location_entry *entry)
{
    // The cast holds for entries of the uniform table alone; the other tables point to slots or
    // image addresses, and the kind is not checked here. The target is null for an index without a
    // record, such as an opaque leaf among the uniforms.
    return static_cast<const clpom_location *>(entry->target);
}

// Returns 0 for an entry without a record, which cannot be told apart from uniform array 0.
uint32_t clpom_location_get_uniform_array_index(const clpom_location_entry *entry)
{
    return location_of(entry) ? location_of(entry)->uniform_array_index : 0;
}

uint32_t clpom_location_get_uniform_address(const clpom_location_entry *entry)
{
    return location_of(entry) ? location_of(entry)->uniform_address : 0;
}

// 0 can mean that there is no record or that no register piece overlaps the leaf.
uint32_t clpom_location_get_number_of_registers(const clpom_location_entry *entry)
{
    return location_of(entry) ? location_of(entry)->register_count : 0;
}

// Points into the register array shared by all the locations, so it is valid as long as that array
// is.
const clpom_register *clpom_location_get_registers(const clpom_location_entry *entry)
{
    return location_of(entry) ? location_of(entry)->registers : nullptr;
}

// ---- Location builder --------------------------------------------------------------------------------------------

void clpomp_create_register_list(clpomp_location_builder *builder, const clpom_symbol *type, uint64_t address,
                                 uint64_t stride, uint32_t count)
{
    const uint64_t size = leaf_size(type);
    const clpom_variable *entry = builder->entry;
    if (builder->status != DRV_STATUS_OK)
        return;
    if (size == 0) {
        // Nothing of the uniforms belongs to a leaf without bytes: its run is empty.
        builder->run = builder->write;
        builder->run_length = builder->run_skipped = builder->run_address = 0;
        return;
    }
    // One unit of work for each pair of piece and element, which is what the two loops below cost.
    if (!charge(builder, uint64_t(entry->register_count) * count))
        return;
    // Pieces store the offset inside their uniform array, while address still carries the array
    // index in its upper half. Adding the block puts both on one scale: index 2 adds 0x20000.
    const uint64_t block = uint64_t(builder->uniform_array_index) << 16;
    uint64_t run_length = 0;
    clpom_register *run = builder->write;
    for (uint32_t p = 0; p < entry->register_count; ++p) {
        const clpom_register &piece = entry->registers[p];
        const uint64_t piece_start = block + piece.uniform_offset;
        const uint64_t piece_end = piece_start + piece.size;
        for (uint32_t j = 0; j < count; ++j) {
            const uint64_t element_start = address + uint64_t(j) * stride;
            const uint64_t element_end = element_start + size;
            // Half-open ranges that merely touch do not overlap, so a piece ending at 8 is left
            // out of an element starting at 8.
            if (piece_start >= element_end || element_start >= piece_end)
                continue;
            // Counted per overlap, not per piece. A 16-byte piece over four adjacent 4-byte
            // elements becomes four records.
            ++run_length;
            if (builder->counting)
                continue;
            if (builder->write >= builder->write_end) {
                fail(builder, DRV_STATUS_FAILED);
                return;
            }
            // The piece clipped to the element: a piece that starts before it moves its start up.
            const uint64_t start = piece_start > element_start ? piece_start : element_start;
            const uint64_t end = piece_end < element_end ? piece_end : element_end;
            // All three offsets move by the same number of bytes. For a piece at uniform offset 0
            // and an element at 8, advance is 8, so the register offset also goes up by 8.
            const uint32_t advance = uint32_t(start - piece_start);
            *builder->write++ = clpom_register{piece.register_offset + advance, piece.uniform_offset + advance,
                                               uint32_t(end - start), piece.symbol_offset + advance};
        }
    }
    // Totals are gathered in the counting pass alone, so total keeps the size of the register
    // array through the filling pass.
    if (builder->counting) {
        builder->total += run_length;
        // The run is sorted by selection: about n^2 / 2 comparisons.
        charge(builder, run_length * run_length / 2);
        return;
    }
    // The run becomes visible to fill_location once it is complete, with the skip state reset so
    // that nothing carries over from the run before.
    builder->run = run;
    builder->run_length = uint32_t(run_length);
    builder->run_skipped = builder->run_address = 0;
}

// clpomp_set_array_register stops at the first piece beyond its range and so needs ascending
// offsets, while the list is built piece by piece in the order of the symbol's records.
void clpomp_sort_registers(clpomp_location_builder *builder)
{
    if (builder->counting || builder->status != DRV_STATUS_OK)
        return;
    clpom_register *run = builder->run;
    const uint32_t length = builder->run_length;
    // Written as i + 1 < length because length - 1 would wrap for an empty run.
    for (uint32_t i = 0; i + 1 < length; ++i) {
        uint32_t smallest = i;
        for (uint32_t j = i + 1; j < length; ++j)
            if (run[j].uniform_offset < run[smallest].uniform_offset)
                smallest = j;
        if (smallest != i) {
            const clpom_register swap = run[i];
            run[i] = run[smallest];
            run[smallest] = swap;
        }
    }
}

// Requires a run sorted by uniform offset. With 4-byte pieces at 0, 4, 8 and 12, a location at 4
// of size 8 takes the two at 4 and 8. The return value is the number of pieces skipped in front,
// here 1, and not the number taken.
uint32_t clpomp_set_array_register(clpom_location *location, uint32_t size, const clpom_register *run,
                                   uint32_t run_length)
{
    const uint64_t start = location->uniform_address;
    const uint64_t end = start + size;
    uint32_t first = 0;
    while (first < run_length && uint64_t(run[first].uniform_offset) + run[first].size <= start)
        ++first;
    uint32_t last = first;
    while (last < run_length && run[last].uniform_offset < end)
        ++last;
    // Without an overlap the pointer is null and the count 0. The skip count is still returned, as
    // those pieces lie below the location in any case.
    location->registers = last > first ? &run[first] : nullptr;
    location->register_count = last - first;
    return first;
}

void clpomp_create_regular_location(clpomp_location_builder *builder, const clpom_symbol *symbol, uint64_t address,
                                    uint32_t remaining, uint64_t offset)
{
    // A leaf that is not an array element builds and sorts a run of its own. For an element,
    // clpomp_create_array_location has already prepared the shared one, and building another would
    // replace it.
    if (remaining == 0) {
        clpomp_create_register_list(builder, symbol, address, 0, 1);
        clpomp_sort_registers(builder);
    }
    fill_location(builder, symbol, address, remaining, offset, leaf_size(symbol));
}

// Address is passed on unchanged because clpomp_create_location adds the member's own offset to
// it. It does not do so for offset, which is why that is added here.
void clpomp_create_struct_location(clpomp_location_builder *builder, const clpom_symbol *symbol, uint64_t address,
                                   uint64_t offset)
{
    for (uint32_t i = 0; i < symbol->detail.structure.member_count && builder->status == DRV_STATUS_OK; ++i) {
        const clpom_symbol *member = &symbol->detail.structure.members[i];
        // Remaining is 0 even when the struct itself is an array element, so that each leaf member
        // gets its own register run.
        clpomp_create_location(builder, member, address, 0, offset + member->address);
    }
}

void clpomp_create_array_location(clpomp_location_builder *builder, const clpom_symbol *symbol, uint64_t address,
                                  uint64_t offset)
{
    const clpom_symbol *element = symbol->detail.array.element;
    const uint32_t count = symbol->detail.array.element_count;
    const uint64_t stride = symbol->detail.array.element_stride;
    // Elements that are leaves share one register run, sorted once, which each element's location takes from.
    // Pointers and objects take part too: without a run of their own they would take the previous leaf's.
    if (is_value_kind(element->kind) || is_object_kind(element->kind)) {
        clpomp_create_register_list(builder, element, address, stride, count);
        clpomp_sort_registers(builder);
    }
    // Three elements get remaining values of 3, 2 and 1. The value cannot be 0 here, which is what
    // tells a leaf element to use the shared run.
    for (uint32_t i = 0; i < count && builder->status == DRV_STATUS_OK; ++i)
        clpomp_create_location(builder, element, address + i * stride, count - i, offset + i * stride);
}

// The walk behind both passes. It adds the symbol's own address exactly once per level, so callers
// pass the address of the enclosing object. Opaque kinds match no branch and get no record.
void clpomp_create_location(clpomp_location_builder *builder, const clpom_symbol *symbol, uint64_t address,
                            uint32_t remaining, uint64_t offset)
{
    if (builder->status != DRV_STATUS_OK)
        return;
    address += symbol->address;
    if (is_value_kind(symbol->kind) || is_object_kind(symbol->kind))
        clpomp_create_regular_location(builder, symbol, address, remaining, offset);
    else if (symbol->kind == CLPOM_KIND_STRUCT)
        clpomp_create_struct_location(builder, symbol, address, offset);
    else if (symbol->kind == CLPOM_KIND_ARRAY)
        clpomp_create_array_location(builder, symbol, address, offset);
}

int clpomp_uniform_location_create_location_entries(cctx_context *ctx, const clpomp_variable_list *list,
                                                    clpom_location **locations, uint32_t *location_count,
                                                    clpom_register **registers, uint32_t *register_total)
{
    *locations = nullptr;
    *registers = nullptr;
    *location_count = *register_total = 0;
    // The number of records follows from the types alone, so it is known before either pass runs.
    uint64_t count = 0;
    for (uint32_t i = 0; i < list->count; ++i) {
        const clpom_symbol *symbol = list->entries[i].symbol;
        if (symbol->active)
            count += clpomp_symbol_count_total_locations(symbol);
        if (count > UINT32_MAX)
            return DRV_STATUS_FAILED;
    }
    // Succeeds with null arrays and zero counts when no active symbol has a leaf in the uniforms.
    if (count == 0)
        return DRV_STATUS_OK;

    auto *records = static_cast<clpom_location *>(clpomp_heap_alloc_zeroed(ctx, count * sizeof(clpom_location)));
    if (!records)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    clpomp_location_builder builder{};
    builder.counting = 1;
    // The first pass measures the register pieces and the work, the second writes them. Both have
    // to make the same walk, or the array sized by the first would not fit the second.
    for (int pass = 0; pass < 2; ++pass) {
        builder.next_location = records;
        builder.locations_end = records + count;
        for (uint32_t i = 0; i < list->count && builder.status == DRV_STATUS_OK; ++i) {
            const clpom_variable &entry = list->entries[i];
            if (!entry.symbol->active)
                continue;
            builder.entry = &entry;
            builder.uniform_array_index = entry.symbol->address >> 16;
            // Starts from address 0 because the call adds the symbol's address itself.
            clpomp_create_location(&builder, entry.symbol, 0, 0, 0);
        }
        // Runs once, between the passes: it allocates the register array from the measured total
        // and switches the builder to filling. Without any pieces the write range stays empty, and
        // the locations simply have no registers.
        if (builder.status == DRV_STATUS_OK && builder.counting) {
            if (builder.total > UINT32_MAX) {
                builder.status = DRV_STATUS_FAILED;
            } else if (builder.total) {
                *registers = static_cast<clpom_register *>(
                    clpomp_heap_alloc_zeroed(ctx, builder.total * sizeof(clpom_register)));
                if (!*registers)
                    builder.status = DRV_STATUS_OUT_OF_HOST_MEMORY;
            }
            builder.counting = 0;
            builder.write = *registers;
            builder.write_end = *registers ? *registers + builder.total : nullptr;
        }
        // A failure in either pass releases both arrays and clears *registers, so the caller is
        // left with nothing to free. On success it owns both, and the locations point into the
        // register array.
        if (builder.status != DRV_STATUS_OK) {
            cmem_hmem_heap_free(*registers);
            cmem_hmem_heap_free(records);
            *registers = nullptr;
            return builder.status;
        }
    }
    *locations = records;
    *location_count = uint32_t(count);
    *register_total = uint32_t(builder.total);
    return DRV_STATUS_OK;
}

// The caller keeps number across calls, since the records of all symbols lie in one array; index
// is the symbol's own place in the table.
int clpomp_uniform_set_uniform_locations(const clpom_symbol *symbol, clpom_location_table *table, uint64_t index,
                                         clpom_location *locations, uint32_t location_count, uint32_t *number)
{
    TableWalk walk{table, index, DRV_STATUS_OK};
    return set_uniform_locations(symbol, walk, 0, locations, location_count, number);
}

static int create_location_table(cctx_context *ctx, const clpom_symbol_list *list, uint32_t kind,
                                 clpom_location_table *table)
{
    *table = clpom_location_table{};
    uint64_t count = 0;
    for (uint32_t i = 0; i < list->count; ++i) {
        clpom_symbol *symbol = list->symbols[i];
        if (!symbol->active)
            continue;
        // Checked before the index is stored, so that each index fits the 32 bits it is cast to.
        if (count + symbol->location_count > UINT32_MAX)
            return DRV_STATUS_FAILED;
        // Active symbols get consecutive ranges. With location counts of 3 (active), 2 (inactive)
        // and 1 (active), the indices are 0, none and 3, and the table has 4 entries.
        symbol->location_index = int32_t(uint32_t(count));
        count += symbol->location_count;
    }
    if (count == 0)
        return DRV_STATUS_OK;
    table->entries =
        static_cast<clpom_location_entry *>(clpomp_heap_alloc_zeroed(ctx, count * sizeof(clpom_location_entry)));
    if (!table->entries)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    table->count = uint32_t(count);
    // Each entry gets the table's kind up front, so indices that no leaf claims still report it,
    // with a null target.
    for (uint32_t i = 0; i < table->count; ++i)
        table->entries[i].kind = kind;
    return DRV_STATUS_OK;
}

// Has to run before clpomp_fill_location_tables, which depends on the location indices and table
// sizes set here. Each of the four lists numbers its locations from 0. After a failure, the tables
// already made stay in the program.
int clpomp_create_location_tables(cctx_context *ctx, clpom_program *program)
{
    struct {
        const clpom_symbol_list &list;
        uint32_t kind;
        clpom_location_table &table;
    } const tables[] = {
        {program->uniforms, CLPOM_TABLE_UNIFORM, program->uniform_table},
        {program->samplers, CLPOM_TABLE_SLOT, program->sampler_table},
        {program->read_images, CLPOM_TABLE_SLOT, program->read_image_table},
        {program->write_images, CLPOM_TABLE_IMAGE, program->write_image_table},
    };
    for (const auto &table : tables)
        if (int status = create_location_table(ctx, &table.list, table.kind, &table.table))
            return status;
    return DRV_STATUS_OK;
}

int clpomp_fill_location_tables(cctx_context *ctx, clpom_program *program, const clpomp_variable_list *uniforms)
{
    // The records have to exist first, because the uniform table stores pointers into them.
    if (int status = clpomp_uniform_location_create_location_entries(ctx, uniforms, &program->locations,
                                                                     &program->location_count, &program->registers,
                                                                     &program->register_count))
        return status;
    // Runs on over all the symbols. The active symbols in program->uniforms must therefore come in
    // the same order as in the variable list that produced the records, or entries would point to
    // another symbol's location.
    uint32_t number = 0;
    for (uint32_t i = 0; i < program->uniforms.count; ++i) {
        const clpom_symbol *symbol = program->uniforms.symbols[i];
        if (!symbol->active)
            continue;
        if (int status = clpomp_uniform_set_uniform_locations(symbol, &program->uniform_table,
                                                              uint32_t(symbol->location_index), program->locations,
                                                              program->location_count, &number))
            return status;
    }
    if (int status = fill_slot_table(ctx, program->samplers, program->sampler_table, &program->sampler_slots,
                                     place_slots))
        return status;
    if (int status = fill_slot_table(ctx, program->read_images, program->read_image_table,
                                     &program->read_image_slots, place_slots))
        return status;
    // Write images store a bare address per location instead of a slot, hence the different
    // placement function.
    return fill_slot_table(ctx, program->write_images, program->write_image_table, &program->write_image_addresses,
                           place_image_addresses);
}

} // extern "C"

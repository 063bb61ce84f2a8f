// Reading a kernel binary and loading its symbols: the container goes into the common context's linear allocator,
// the symbols and their types into one pool block sized exactly by a counting pass over the same symbols.
#include "clpomp_program.h"

#include <string.h>

#include "cctx_context.h"
#include "cdbg_failure.h"

namespace
{

constexpr uint32_t kLinearAlignExp = 3; // the reader's records hold pointers
constexpr uint32_t kNoRmuFlag = 0x10;   // SYMB flag: the value never lives in the uniform registers

// The granule has to be a power of two, since the mask clears its low bits: 13 with a granule of 8
// gives 20 & ~7 = 16, and 16 stays 16. A value less than the granule below 2^64 could wrap to 0;
// the sizes rounded here come from 32-bit counts and stay far from that.
uint64_t round_up(uint64_t value, uint64_t granule)
{
    return (value + granule - 1) & ~(granule - 1);
}

// A wrapped sum is smaller than either operand, which is what the comparison detects. A total
// pinned at UINT64_MAX stays there through later additions and so fails the limit checks made at
// the end.
uint64_t saturating_add(uint64_t a, uint64_t b)
{
    return a + b < a ? UINT64_MAX : a + b;
}

// The builtin reports overflow through its return value, so the wrapped product it stores is
// dropped for UINT64_MAX.
uint64_t saturating_mul(uint64_t a, uint64_t b)
{
    uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// What the counting pass learns of a type node, and what the allocating pass needs again.
struct NodeFacts {
    // Bytes for scalars, pointers and objects, the declared stride for structs, and 1 for opaque
    // types, whose arrays are spaced in slots.
    uint64_t size = 0;
    // Location indices the type takes up, which is not the number of clpom_location records: an
    // opaque leaf has indices but no record.
    uint64_t locations = 0;
    uint64_t expanded = 0; // nodes a location walk visits, arrays expanded
};

// These codes make an opaque leaf take two location indices instead of one. The result ends up in
// location_count, so it also moves the index of everything that follows the leaf in its list.
bool is_two_location_code(uint32_t code)
{
    return (code >= 63 && code <= 68) || code == 71 || code == 74;
}

// A type without a case of its own is loaded as a signed integer and not refused. Bool keeps its
// own kind here, although load_node also marks it as unsigned.
uint32_t scalar_kind(uint32_t scalar_type)
{
    switch (scalar_type) {
    case CMPBE_TPGE_SCALAR_TYPE_FLOAT:
        return CLPOM_KIND_FLOAT;
    case CMPBE_TPGE_SCALAR_TYPE_BOOL:
        return CLPOM_KIND_BOOL;
    case CMPBE_TPGE_SCALAR_TYPE_UINT:
        return CLPOM_KIND_UNSIGNED_INT;
    default:
        return CLPOM_KIND_SIGNED_INT;
    }
}

// The pool's copy of a string: its bytes and a NUL.
char *copy_name(clpomp_loader *loader, const cmpbe_chunk_STRI &name)
{
    // A name without data is treated as empty and still gets one byte for its NUL, so the caller
    // can take a null result in the allocating pass as a failure.
    uint64_t length = name.data ? name.size : 0;
    // The size counted here has to equal the size allocated below. Null in this pass means only
    // that nothing was copied.
    if (loader->pass == CLPOMP_PASS_COUNT) {
        clpomp_loader_count(loader, length + 1);
        return nullptr;
    }
    char *copy = static_cast<char *>(clpomp_loader_allocate(loader, length + 1));
    if (copy) {
        // memcpy must not be given a null source even for zero bytes, and name.data may be null
        // here.
        if (length)
            memcpy(copy, name.data, length);
        copy[length] = '\0';
    }
    return copy;
}

// Declared ahead because structs, arrays and pointers load their child types through it, and it
// dispatches back to them.
int load_node(clpomp_loader *loader, clpom_symbol *node, const cmpbe_chunk_TYPE *type, uint8_t active,
              NodeFacts &facts);

// A child node: counted in the counting pass, carved from the pool in the allocating pass.
int load_child(clpomp_loader *loader, clpom_symbol *child, const cmpbe_chunk_TYPE *type, uint8_t active,
               NodeFacts &facts)
{
    // The counting pass has no nodes, so null is expected there; in the allocating pass it means
    // that the pool ran out.
    if (loader->pass == CLPOMP_PASS_ALLOCATE && !child)
        return DRV_STATUS_FAILED;
    return load_node(loader, child, type, active, facts);
}

// Nothing is counted here, because load_node counts each node as it visits it. A struct of three
// members is counted as three single nodes and then carved as one block of three, which the sum of
// the rounded single sizes covers.
clpom_symbol *allocate_nodes(clpomp_loader *loader, uint32_t count)
{
    if (loader->pass == CLPOMP_PASS_COUNT || count == 0)
        return nullptr;
    return static_cast<clpom_symbol *>(clpomp_loader_allocate(loader, uint64_t(count) * sizeof(clpom_symbol)));
}

// Members are loaded in declaration order into one contiguous array. The struct's size is the
// declared stride, not the sum of its members, while its locations are the sum of theirs.
int load_struct(clpomp_loader *loader, clpom_symbol *node, const cmpbe_chunk_TPST &tpst, uint8_t active,
                NodeFacts &facts)
{
    uint32_t count = tpst.tpse ? tpst.nof_members : 0;
    // Null in the counting pass and for a struct without members. If the pool runs out it is null
    // too, and load_child then fails on the first member.
    clpom_symbol *members = allocate_nodes(loader, count);
    facts.size = tpst.stride;
    facts.expanded = 1;
    for (uint32_t i = 0; i < count; ++i) {
        const cmpbe_chunk_TPSE &member = tpst.tpse[i];
        clpom_symbol *child = members ? &members[i] : nullptr;
        NodeFacts child_facts;
        if (int status = load_child(loader, child, &member.type, active, child_facts))
            return status;
        // The name and the offset are set after the child is loaded, because load_node clears the
        // whole node first and would wipe them.
        char *name = copy_name(loader, member.name);
        if (child) {
            if (!name)
                return DRV_STATUS_FAILED;
            child->name = name;
            // Relative to the start of the struct; the walks over the tree add it to the struct's
            // own address.
            child->address = member.offset;
        }
        // A plain addition cannot wrap: load_node caps each child at 32 bits, and there are fewer
        // than 2^32 members.
        facts.locations += child_facts.locations;
        facts.expanded = saturating_add(facts.expanded, child_facts.expanded);
    }
    if (node) {
        node->kind = CLPOM_KIND_STRUCT;
        node->detail.structure.members = members;
        node->detail.structure.member_count = count;
    }
    return DRV_STATUS_OK;
}

// One element node stands for all the elements. Ten 4-byte scalars of one location each give size
// 40, 10 locations and 1 + 10 * 1 = 11 expanded nodes. The products saturate, so an excessive
// nested array reaches the check in load_node as a large number and not as a small wrapped one.
int load_array(clpomp_loader *loader, clpom_symbol *node, const cmpbe_chunk_TPAR &tpar, uint8_t active,
               NodeFacts &facts)
{
    clpom_symbol *element = allocate_nodes(loader, 1);
    NodeFacts element_facts;
    if (int status = load_child(loader, element, &tpar.element_type, active, element_facts))
        return status;
    facts.size = saturating_mul(tpar.array_size, element_facts.size);
    facts.locations = saturating_mul(tpar.array_size, element_facts.locations);
    facts.expanded = saturating_add(1, saturating_mul(tpar.array_size, element_facts.expanded));
    if (node) {
        node->kind = CLPOM_KIND_ARRAY;
        node->detail.array.element = element;
        node->detail.array.element_count = tpar.array_size;
        // The cast loses nothing, since load_node has already refused an element whose size
        // exceeds 32 bits.
        node->detail.array.element_stride = uint32_t(element_facts.size);
    }
    return DRV_STATUS_OK;
}

int load_pointer(clpomp_loader *loader, clpom_symbol *node, const cmpbe_chunk_TPPO &tppo, uint8_t active,
                 NodeFacts &facts)
{
    // Checked before the shift below, which takes this value as the log2 of the width in bytes: 3
    // gives 8 bytes.
    if (tppo.scalar_size > CMPBE_TPGE_SCALAR_SIZE_64)
        return DRV_STATUS_FAILED;
    // The pointee's whole tree is loaded and takes pool space, and an unsupported type in it fails
    // the pointer, but its sizes and counts are then discarded.
    clpom_symbol *pointee = allocate_nodes(loader, 1);
    NodeFacts pointee_facts;
    if (int status = load_child(loader, pointee, &tppo.pointed_type, active, pointee_facts))
        return status;
    // Location walks stop at a pointer: its pointee takes no location of its own.
    facts = NodeFacts{uint64_t(1) << tppo.scalar_size, 1, 1};
    if (node) {
        node->kind = CLPOM_KIND_POINTER;
        node->detail.pointer.pointee = pointee;
        node->detail.pointer.log2_size = tppo.scalar_size;
        node->detail.pointer.address_space = tppo.address_space;
    }
    return DRV_STATUS_OK;
}

// Pipes and queues are leaves without child nodes, so this needs neither the loader nor the pool.
// It bounds the width before shifting by it, as load_pointer does.
int load_object(clpom_symbol *node, uint32_t kind, uint32_t scalar_size, NodeFacts &facts)
{
    if (scalar_size > CMPBE_TPGE_SCALAR_SIZE_64)
        return DRV_STATUS_FAILED;
    facts = NodeFacts{uint64_t(1) << scalar_size, 1, 1};
    if (node) {
        node->kind = kind;
        node->detail.object.log2_size = scalar_size;
        node->detail.object.scalar_size = scalar_size;
    }
    return DRV_STATUS_OK;
}

// Both passes run through here with the same type and get the same facts; they differ in whether
// there is a node to write to. The first type pointer that is set decides the kind. A child's
// facts are complete before its parent uses them, since the recursion returns them upwards.
int load_node(clpomp_loader *loader, clpom_symbol *node, const cmpbe_chunk_TYPE *type, uint8_t active,
              NodeFacts &facts)
{
    if (loader->pass == CLPOMP_PASS_COUNT)
        clpomp_loader_count(loader, sizeof(clpom_symbol));
    // The pool block is not zeroed when it is allocated, so each node clears itself. Array
    // elements and pointees get no name of their own and keep the empty string, which lets code
    // read a name without a null check.
    if (node) {
        memset(node, 0, sizeof *node);
        node->name = "";
        node->location_index = CLPOM_NO_LOCATION;
        node->active = active;
    }
    int status = DRV_STATUS_OK;
    if (const cmpbe_chunk_TPGE *tpge = type->tpge) {
        if (tpge->scalar_size > CMPBE_TPGE_SCALAR_SIZE_64)
            return DRV_STATUS_FAILED;
        // The size is the declared stride, which becomes the spacing of array elements; the bytes
        // a leaf really covers are worked out from its vector size elsewhere.
        facts = NodeFacts{tpge->stride, 1, 1};
        if (node) {
            node->kind = scalar_kind(tpge->scalar_type);
            node->detail.scalar.size_code = tpge->scalar_size;
            node->detail.scalar.vector_size = tpge->vector_size;
            node->detail.scalar.is_unsigned = tpge->scalar_type == CMPBE_TPGE_SCALAR_TYPE_UINT ||
                                              tpge->scalar_type == CMPBE_TPGE_SCALAR_TYPE_BOOL;
            node->detail.scalar.aux_qualifier = uint8_t(tpge->aux_qualifier);
        }
    } else if (const cmpbe_chunk_TPSA *tpsa = type->tpsa) {
        // Size 1 makes the element stride of an opaque array 1, so its elements sit in consecutive
        // slots: four samplers at address 2 take slots 2, 3, 4 and 5.
        facts = NodeFacts{1, is_two_location_code(tpsa->kind) ? 2u : 1u, 1};
        if (node) {
            node->kind = CLPOM_KIND_OPAQUE;
            node->opaque_code = tpsa->kind;
        }
    } else if (type->tpst) {
        status = load_struct(loader, node, *type->tpst, active, facts);
    } else if (type->tpar) {
        status = load_array(loader, node, *type->tpar, active, facts);
    } else if (type->tppo) {
        status = load_pointer(loader, node, *type->tppo, active, facts);
    } else if (type->tppr) {
        status = load_object(node, CLPOM_KIND_PIPE_READ, type->tppr->scalar_size, facts);
    } else if (type->tppw) {
        status = load_object(node, CLPOM_KIND_PIPE_WRITE, type->tppw->scalar_size, facts);
    } else if (type->tpqu) {
        status = load_object(node, CLPOM_KIND_QUEUE, type->tpqu->scalar_size, facts);
    } else {
        // Interface blocks, matrices, offset-only types and empty TYPEs have no place in a kernel's symbols.
        return DRV_STATUS_FAILED;
    }
    if (status != DRV_STATUS_OK)
        return status;
    // Sizes and counts are believed in 64 bits and refused beyond 32, before anything is allocated for them.
    if (facts.size > UINT32_MAX || facts.locations > UINT32_MAX)
        return DRV_STATUS_FAILED;
    // The casts are exact because of the check just above.
    if (node) {
        node->size = uint32_t(facts.size);
        node->location_count = uint32_t(facts.locations);
    }
    return DRV_STATUS_OK;
}

// The initial value of a struct symbol: the header, the values and the relocation offsets, in the pool.
const clpom_initial_values *load_initial_values(clpomp_loader *loader, const cmpbe_chunk_SYMB &symb)
{
    // An array without data counts as empty whatever its count says. The caller has already made
    // sure that symb.sini is set.
    const uint32_t value_count = symb.sini->values ? symb.sini->count : 0;
    const uint32_t relocation_count = symb.relo ? symb.nof_relo : 0;
    const uint64_t values_size = uint64_t(value_count) * sizeof(uint32_t);
    const uint64_t relocations_size = uint64_t(relocation_count) * sizeof(clpom_initial_value_relocation);
    // These three requests have to match the three allocations below in size, or the pool comes
    // out too small.
    if (loader->pass == CLPOMP_PASS_COUNT) {
        clpomp_loader_count(loader, sizeof(clpom_initial_values));
        clpomp_loader_count(loader, values_size);
        clpomp_loader_count(loader, relocations_size);
        return nullptr;
    }
    auto *block = static_cast<clpom_initial_values *>(clpomp_loader_allocate(loader, sizeof(clpom_initial_values)));
    auto *values = static_cast<uint32_t *>(clpomp_loader_allocate(loader, values_size));
    auto *relocations =
        static_cast<clpom_initial_value_relocation *>(clpomp_loader_allocate(loader, relocations_size));
    // An empty array's pointer is not tested, since nothing is read or written through it. Null
    // from here in the allocating pass is a failure for load_symbol.
    if (!block || (values_size && !values) || (relocations_size && !relocations))
        return nullptr;
    if (values_size)
        memcpy(values, symb.sini->values, values_size);
    for (uint32_t i = 0; i < relocation_count; ++i)
        relocations[i] = clpom_initial_value_relocation{symb.relo[i].offset, symb.relo[i].section_idx};
    *block = clpom_initial_values{value_count, relocation_count, values, relocations};
    return block;
}

// Either one register piece or an assigned address is enough. An inactive symbol is still loaded
// with its type and name, but it gets no location index and is left out of the expanded node
// budget.
bool symbol_is_active(const cmpbe_chunk_SYMB &symb)
{
    return (symb.rloc && symb.nof_rloc > 0) || symb.address != CLPOM_NO_ADDRESS;
}

// Has to request the same pool memory as load_symbol. The null results of the first two calls are
// ignored because they carry no error in this pass.
int count_symbol(clpomp_loader *loader, const cmpbe_chunk_SYMB &symb)
{
    copy_name(loader, symb.name);
    if (symb.sini && symb.type.tpst)
        load_initial_values(loader, symb);
    return clpomp_binary_shader_load_type(loader, nullptr, &symb.type, symbol_is_active(symb));
}

// Builds the symbol in the pool and its variable entry, with the register pieces, in the linear
// allocator. The pieces therefore need no counting in count_symbol.
int load_symbol(cctx_context *ctx, clpomp_loader *loader, const cmpbe_chunk_SYMB &symb, clpom_variable &entry)
{
    const uint8_t active = symbol_is_active(symb);
    auto *symbol = static_cast<clpom_symbol *>(clpomp_loader_allocate(loader, sizeof(clpom_symbol)));
    if (!symbol)
        return DRV_STATUS_FAILED;
    // Comes before the address, flag, name and initial values are set, because loading the type
    // clears the symbol.
    if (int status = clpomp_binary_shader_load_type(loader, symbol, &symb.type, active))
        return status;
    symbol->address = symb.address;
    symbol->rmu = (symb.flags & kNoRmuFlag) == 0;
    // Needs the finished type tree and the root's flag, since it copies the flag downwards.
    clpomp_symbol_propagate_rmu_flags(symbol);
    if (!(symbol->name = copy_name(loader, symb.name)))
        return DRV_STATUS_FAILED;
    if (symb.sini && symb.type.tpst && !(symbol->initial_values = load_initial_values(loader, symb)))
        return DRV_STATUS_FAILED;

    // The entries array comes from the linear allocator without being cleared, so fields that are
    // not set below have to start from zero here.
    entry = clpom_variable{};
    entry.symbol = symbol;
    const uint32_t pieces = symb.rloc ? symb.nof_rloc : 0;
    if (pieces) {
        entry.registers = static_cast<clpom_register *>(clpomp_linear_alloc(ctx, uint64_t(pieces) * sizeof(clpom_register)));
        if (!entry.registers)
            return DRV_STATUS_OUT_OF_HOST_MEMORY;
        for (uint32_t i = 0; i < pieces; ++i) {
            const cmpbe_chunk_RLOC &rloc = symb.rloc[i];
            // The low 16 bits of the address are the offset inside a uniform array, the high bits
            // select the array. With address 0x20010 and uni_offset 4, the piece starts at 0x10 +
            // 4 = 0x14. The last field keeps the offset relative to the symbol.
            entry.registers[i] = clpom_register{rloc.reg_offset, uint32_t(rloc.uni_offset) + (symb.address & 0xffffu),
                                                rloc.size, rloc.uni_offset};
        }
        entry.register_count = pieces;
    }
    // Relocations and fixups are borrowed from the reader's records, not copied, so those records
    // must live as long as the entry.
    entry.relocations = symb.relo;
    entry.relocation_count = symb.relo ? symb.nof_relo : 0;
    entry.fixups = symb.fixp;
    entry.fixup_count = symb.fixp ? symb.nof_fixp : 0;
    return DRV_STATUS_OK;
}

// The reader's callbacks: memory from the linear allocator, released with the link's pin; messages dropped.
void *loader_read_qvb2_alloc(void *ctx, size_t size)
{
    return clpomp_linear_alloc(static_cast<cctx_context *>(ctx), size);
}

void loader_read_qvb2_free(void *, void *) {}

void loader_read_qvb2_callback(void *, int, const char *) {}

} // namespace

extern "C" {

// The heap takes a 32-bit size, so a larger request is refused before the cast: 0x100000010 would
// otherwise be cut to 0x10 and return a block far too small. A simulated failure looks the same to
// the caller as exhausted memory.
void *clpomp_heap_alloc(cctx_context *ctx, uint64_t size)
{
    if (size > UINT32_MAX || cdbgp_simulate_failure())
        return nullptr;
    return cmem_hmem_heap_alloc(&ctx->opencl.heap, uint32_t(size));
}

void *clpomp_heap_alloc_zeroed(cctx_context *ctx, uint64_t size)
{
    void *block = clpomp_heap_alloc(ctx, size);
    if (block)
        memset(block, 0, size);
    return block;
}

// Applies the same two refusals as the heap variant, before its own cast to 32 bits.
void *clpomp_linear_alloc(cctx_context *ctx, uint64_t size)
{
    if (size > UINT32_MAX || cdbgp_simulate_failure())
        return nullptr;
    return cmem_hmem_linear_alloc(&ctx->opencl.linear, uint32_t(size), kLinearAlignExp);
}

// Pool use has a fixed order: initialise, send every symbol through the counting pass, call
// clpomp_loader_start_alloc_pass, then load the same symbols again.
void clpomp_loader_init_pool(clpomp_loader *loader)
{
    *loader = clpomp_loader{};
    loader->pass = CLPOMP_PASS_COUNT;
}

// Rounds each request just as clpomp_loader_allocate does; without that the total would fall short
// of what the allocating pass consumes.
void clpomp_loader_count(clpomp_loader *loader, uint64_t size)
{
    loader->total = saturating_add(loader->total, round_up(size, CLPOMP_POOL_ALIGN));
}

// The caller gets the whole pool as one heap block in *block. With nothing counted this succeeds
// with a null block, and later allocations return null.
int clpomp_loader_start_alloc_pass(cctx_context *ctx, clpomp_loader *loader, void **block)
{
    *block = nullptr;
    // Also catches a total that saturated while counting.
    if (loader->total > UINT32_MAX)
        return DRV_STATUS_FAILED;
    if (loader->total != 0) {
        *block = clpomp_heap_alloc(ctx, loader->total);
        if (!*block)
            return DRV_STATUS_OUT_OF_HOST_MEMORY;
    }
    loader->base = loader->cursor = static_cast<uint8_t *>(*block);
    loader->end = loader->base ? loader->base + loader->total : nullptr;
    loader->pass = CLPOMP_PASS_ALLOCATE;
    return DRV_STATUS_OK;
}

// Hands out consecutive pieces of the block; they are not released one by one. Before the
// allocating pass the cursor is null, so the call fails. A request of zero bytes returns the
// cursor without moving it.
void *clpomp_loader_allocate(clpomp_loader *loader, uint64_t size)
{
    const uint64_t rounded = round_up(size, CLPOMP_POOL_ALIGN);
    if (!loader->cursor || rounded > uint64_t(loader->end - loader->cursor))
        return nullptr;
    void *at = loader->cursor;
    loader->cursor += rounded;
    return at;
}

int clpomp_loader_read_qvb2(cctx_context *ctx, const void *bytes, uint32_t size, clpomp_qvb2_header *header)
{
    *header = clpomp_qvb2_header{};
    cmpbe_chunk_reader reader;
    cmpbe_chunk_reader_init(&reader, loader_read_qvb2_alloc, loader_read_qvb2_free, loader_read_qvb2_callback, bytes,
                            size);
    // Set before the read starts, because the allocation callback casts this pointer back to the
    // context.
    reader.user_data = ctx;
    cmpbe_chunk_QVB2 *root = nullptr;
    int status = cmpbe_chunk_read_QVB2(&reader, &root);
    if (status != CMPBE_CHUNK_STATUS_OK)
        return status;
    header->core = root->vehw.core;
    header->major = root->vehw.major;
    header->minor = root->vehw.minor;
    header->ccom = root->ccom;
    return DRV_STATUS_OK;
}

int clpomp_binary_shader_load_type(clpomp_loader *loader, clpom_symbol *symbol, const cmpbe_chunk_TYPE *type,
                                   uint8_t active)
{
    // The caller provides the root node itself; only the nodes below it are carved while loading.
    if (loader->pass == CLPOMP_PASS_ALLOCATE && !symbol)
        return DRV_STATUS_FAILED;
    NodeFacts facts;
    if (int status = load_node(loader, loader->pass == CLPOMP_PASS_COUNT ? nullptr : symbol, type, active, facts))
        return status;
    // Keeps the later walks affordable. An array of 1000 structs with three scalars each costs 1 +
    // 1000 * (1 + 3) = 4001 nodes although only five are stored. The sum runs over all active
    // symbols of the loader, and the allocating pass need not repeat it for the same types.
    if (loader->pass == CLPOMP_PASS_COUNT && active) {
        loader->expanded_nodes = saturating_add(loader->expanded_nodes, facts.expanded);
        if (loader->expanded_nodes > CLPOM_MAX_EXPANDED_NODES)
            return DRV_STATUS_FAILED;
    }
    return DRV_STATUS_OK;
}

// May be called for several symbol lists on one set. The counting calls add up the capacity; the
// first allocating call makes room for all of it, and later ones append behind the entries already
// there.
int clpomp_loader_load_variable_set(cctx_context *ctx, clpomp_loader *loader, const cmpbe_chunk_SSYM *ssym,
                                    clpom_variable_set *set)
{
    const uint32_t count = ssym->symb ? ssym->count : 0;
    if (loader->pass == CLPOMP_PASS_COUNT) {
        for (uint32_t i = 0; i < count; ++i)
            if (int status = count_symbol(loader, ssym->symb[i]))
                return status;
        // Compares against the room that is left, because adding first could wrap the 32-bit
        // capacity.
        if (count > UINT32_MAX - set->capacity)
            return DRV_STATUS_FAILED;
        set->capacity += count;
        return DRV_STATUS_OK;
    }
    if (!set->entries && set->capacity) {
        set->entries = static_cast<clpom_variable *>(clpomp_linear_alloc(ctx, uint64_t(set->capacity) * sizeof(clpom_variable)));
        if (!set->entries)
            return DRV_STATUS_OUT_OF_HOST_MEMORY;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Stops the allocating pass from writing past the array if it meets more symbols than were
        // counted.
        if (set->count >= set->capacity)
            return DRV_STATUS_FAILED;
        if (int status = load_symbol(ctx, loader, ssym->symb[i], set->entries[set->count]))
            return status;
        // Raised after the entry is complete, so count covers fully loaded entries even when a
        // symbol fails.
        ++set->count;
    }
    return DRV_STATUS_OK;
}

// Gives every member and element the flag of the symbol at the root, since locations copy it from
// the leaf. It does not follow pointers: a pointee keeps the zero that load_node left.
void clpomp_symbol_propagate_rmu_flags(clpom_symbol *symbol)
{
    if (symbol->kind == CLPOM_KIND_STRUCT) {
        for (uint32_t i = 0; i < symbol->detail.structure.member_count; ++i) {
            clpom_symbol *member = &symbol->detail.structure.members[i];
            member->rmu = symbol->rmu;
            clpomp_symbol_propagate_rmu_flags(member);
        }
    } else if (symbol->kind == CLPOM_KIND_ARRAY) {
        clpom_symbol *element = symbol->detail.array.element;
        element->rmu = symbol->rmu;
        clpomp_symbol_propagate_rmu_flags(element);
    }
}

} // extern "C"

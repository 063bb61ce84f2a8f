// The link: one kernel's QVB2 binary into a complete clpom_program. Everything temporary lives in the common
// context's linear allocator under a pin of the link's own; everything the program keeps comes from the host heap
// or the pool block.
#include "clpomp_program.h"

#include <string.h>

#include "cctx_context.h"
#include "cdbg_failure.h"
#include "clcc_interface.h"

namespace
{

// Clears bit 30 before an opaque type code is compared, so a code with that bit set matches the
// same entry as the code without it: 0x4000000F & mask gives 15.
constexpr uint32_t kImageCodeMask = ~(1u << 30);
constexpr uint32_t kSamplerCode = 14;

// Argument location kinds of images, by opaque type code.
struct ImageKind {
    uint32_t code;
    uint32_t kind;
};
// The kinds run in threes, 3n+1 to 3n+3. The first of a triple belongs to a code that
// clpomp_type_accepts_read_image takes, the other two to codes that
// clpomp_type_accepts_write_image takes. Codes 15, 21 and 63, for example, give kinds 1, 2 and 3.
// A code added here needs a place in one of those two tests as well, or merge_lists drops its
// symbols before an argument can find them.
const ImageKind kImageKinds[] = {
    {15, 1},  {16, 4},  {17, 7},  {18, 10}, {19, 13}, {20, 16}, {21, 2},  {22, 5},
    {23, 8},  {24, 11}, {25, 14}, {26, 17}, {63, 3},  {64, 12}, {65, 18}, {66, 9},
    {67, 15}, {68, 6},  {69, 19}, {70, 20}, {71, 21}, {72, 22}, {73, 23}, {74, 24},
};

// Gives 0 for a symbol that is not opaque. No range in the image tests contains 0, so an array or
// a struct in the image set is refused by both without a check of its own.
uint32_t opaque_code(const clpom_symbol *symbol)
{
    return symbol->kind == CLPOM_KIND_OPAQUE ? symbol->opaque_code & kImageCodeMask : 0;
}

// The symbol lists the argument table looks names up in, in the order it looks.
enum NameList { kUniforms, kReadImages, kSamplers, kWriteImages, kNameLists };

// What the name map stores. The list is kept with the symbol because it decides the argument's
// kind and which location table holds its slot.
struct NameHit {
    const clpom_symbol *symbol;
    uint32_t list;
};

// Adapter for cutils_str_map_init: ctx is the context given to that call. The map gets no free
// function, since its memory goes back with the link's pin.
void *linear_map_alloc(void *ctx, size_t size)
{
    return clpomp_linear_alloc(static_cast<cctx_context *>(ctx), size);
}

// Everything the link has made so far; what the program does not own yet is given back on failure.
struct Link {
    cctx_context *ctx;
    clpomp_qvb2_header header;
    clpomp_binary_list binaries;
    clpom_variable_set uniforms;
    // Read and write images together, as the container lists them; merge_lists separates them by
    // type code.
    clpom_variable_set images;
    clpom_variable_set samplers;
    clpomp_variable_list lists[kNameLists]; // the merged lists
    // Set from the allocation pass until the program takes the block over, and null otherwise, so
    // whoever finds it set has to free it.
    void *pool;
    clpom_program *program;
};

// Runs twice for one link, before and after the pool block is made. Both passes have to visit the
// same sets in the same order, so a new set belongs in here and not beside one of the calls.
int load_variable_sets(Link &link, clpomp_loader &loader)
{
    const cmpbe_chunk_CMMN &cmmn = link.header.ccom->cmmn;
    if (int status = clpomp_loader_load_variable_set(link.ctx, &loader, &cmmn.ssmp, &link.samplers))
        return status;
    if (int status = clpomp_loader_load_variable_set(link.ctx, &loader, &cmmn.simg, &link.images))
        return status;
    return clpomp_loader_load_variable_set(link.ctx, &loader, &cmmn.suni, &link.uniforms);
}

template <typename Accept>
int merge_list(cctx_context *ctx, const clpom_variable_set &set, clpomp_variable_list &list, Accept accept)
{
    list = clpomp_variable_list{};
    if (set.count == 0)
        return DRV_STATUS_OK;
    // Sized for the whole set, because the number of accepted entries is not known before the
    // loop. With 5 images of which 2 are accepted, room for 5 is taken and count ends at 2.
    list.entries = static_cast<clpom_variable *>(clpomp_linear_alloc(ctx, uint64_t(set.count) * sizeof(clpom_variable)));
    if (!list.entries)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    for (uint32_t i = 0; i < set.count; ++i)
        if (accept(set.entries[i].symbol))
            list.entries[list.count++] = set.entries[i];
    return DRV_STATUS_OK;
}

// An image whose type code neither filter accepts ends up in no list. That is no error here, but a
// kernel argument that names it gets no hit from the image lists, and without a hit
// resolve_argument fails the link.
int merge_lists(Link &link)
{
    auto all = [](const clpom_symbol *) { return true; };
    if (int status = merge_list(link.ctx, link.uniforms, link.lists[kUniforms], all))
        return status;
    if (int status = merge_list(link.ctx, link.images, link.lists[kReadImages], clpomp_type_accepts_read_image))
        return status;
    if (int status = merge_list(link.ctx, link.images, link.lists[kWriteImages], clpomp_type_accepts_write_image))
        return status;
    return merge_list(link.ctx, link.samplers, link.lists[kSamplers], all);
}

void copy_kernel_values(clpom_program *program, const cmpbe_chunk_KERN &kern)
{
    if (const cmpbe_chunk_KWGS *size = kern.workgroup_size) {
        program->required_workgroup_size_set = 1;
        program->required_workgroup_size[0] = size->x;
        program->required_workgroup_size[1] = size->y;
        program->required_workgroup_size[2] = size->z;
    }
    // A hint of 0 in the binary means that there is none, so the set flag stays untouched and 0
    // cannot be passed on as a limit.
    if (kern.thread_limit_hint != 0) {
        program->thread_limit_hint_set = 1;
        program->thread_limit_hint = kern.thread_limit_hint;
    }
    program->workgroup_local_size = kern.workgroup_local_size;
}

// Moves a list from linear memory, which is gone after the link, to an array on the host heap.
// Just the pointers are copied; the symbols themselves stay in the pool block.
int copy_symbol_list(cctx_context *ctx, const clpomp_variable_list &from, clpom_symbol_list &to)
{
    to = clpom_symbol_list{};
    if (from.count == 0)
        return DRV_STATUS_OK;
    to.symbols = static_cast<clpom_symbol **>(clpomp_heap_alloc(ctx, uint64_t(from.count) * sizeof(clpom_symbol *)));
    if (!to.symbols)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    for (uint32_t i = 0; i < from.count; ++i)
        to.symbols[i] = from.entries[i].symbol;
    // Set after the array is filled, so a failed allocation leaves an empty list that the
    // program's release can handle.
    to.count = from.count;
    return DRV_STATUS_OK;
}

uint32_t clamp_count(uint64_t count)
{
    return count > UINT32_MAX ? UINT32_MAX : uint32_t(count);
}

// The largest slot address of a slot table, plus one; 0 for an empty table.
uint32_t slot_count(const clpom_location_table &table)
{
    // Counted in 64 bits: address 0xFFFFFFFF plus one would wrap to 0 in 32 bits, whereas here it
    // becomes 0x100000000 and is clamped to 0xFFFFFFFF.
    uint64_t count = 0;
    // Entries without a record are passed over, and gaps between addresses count as slots:
    // addresses 0 and 4 alone give 5.
    for (uint32_t i = 0; i < table.count; ++i)
        if (const auto *slot = static_cast<const clpom_slot *>(table.entries[i].target))
            if (uint64_t(slot->address) + 1 > count)
                count = uint64_t(slot->address) + 1;
    return clamp_count(count);
}

// Needs the location tables created and filled, because the sampler and texture counts come from
// their records. Write images are counted from the symbols instead, each taking location_count
// slots from its address on: address 3 with 2 locations gives 5.
void count_slots(clpom_program *program)
{
    uint64_t images = 0;
    for (uint32_t i = 0; i < program->write_images.count; ++i) {
        const clpom_symbol *symbol = program->write_images.symbols[i];
        if (symbol->address != CLPOM_NO_ADDRESS && uint64_t(symbol->address) + symbol->location_count > images)
            images = uint64_t(symbol->address) + symbol->location_count;
    }
    program->image_slot_count = clamp_count(images);
    program->sampler_slot_count = slot_count(program->sampler_table);
    program->texture_slot_count = slot_count(program->read_image_table);
    // A kernel that only samples through samplers of the plain sampler type addresses its textures by sampler.
    if (program->samplers.count != 0 && program->read_image_table.count == 0) {
        // One sampler with the plain code is enough. With sampler slots 0 to 2 in use, the texture
        // count then becomes 3 as well.
        for (uint32_t i = 0; i < program->samplers.count; ++i)
            if (opaque_code(program->samplers.symbols[i]) == kSamplerCode) {
                program->texture_slot_count = program->sampler_slot_count;
                break;
            }
    }
}

int copy_stage_limits(Link &link)
{
    clpom_program *program = link.program;
    // The maximum is taken over every collected executable, including those without code.
    for (uint32_t i = 0; i < link.binaries.count; ++i)
        if (link.binaries.binaries[i].ebin->fsha.nof_rmu > program->max_nof_rmu)
            program->max_nof_rmu = link.binaries.binaries[i].ebin->fsha.nof_rmu;
    const cmpbe_chunk_UBUF &ubuf = link.header.ccom->cmmn.ubuf;
    const uint32_t count = ubuf.sizes ? ubuf.count : 0;
    if (count == 0)
        return DRV_STATUS_OK;
    program->uniform_buffer_sizes = static_cast<uint32_t *>(clpomp_heap_alloc(link.ctx, uint64_t(count) * sizeof(uint32_t)));
    if (!program->uniform_buffer_sizes)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    // The array belongs to the program from here on, so the failure return in the loop below need
    // not free it.
    program->uniform_buffer_count = count;
    for (uint32_t i = 0; i < count; ++i) {
        // Rounds up to a multiple of 16: 20 gives 35 & ~15 = 32, while 16 stays 16. The sum is
        // 64-bit so that a size above 0xFFFFFFF0 is seen to overflow and is refused instead of
        // wrapping to a tiny buffer.
        const uint64_t rounded = (uint64_t(ubuf.sizes[i]) + 15) & ~uint64_t(15);
        if (rounded > UINT32_MAX)
            return DRV_STATUS_FAILED;
        program->uniform_buffer_sizes[i] = uint32_t(rounded);
    }
    return DRV_STATUS_OK;
}

// Decides for both passes of copy_initialised_samplers, the one that sizes the block and the one
// that fills it. They must agree, or the copies would run past the end of the block.
bool is_initialised_sampler(const cmpbe_chunk_SYMB &symb)
{
    return symb.address != CLPOM_NO_ADDRESS && symb.type.tpsa && symb.sini && symb.sini->values && symb.sini->count;
}

// Reads the container's own sampler symbols, not the merged list, since the initial words are
// needed.
int copy_initialised_samplers(Link &link)
{
    const cmpbe_chunk_SSYM &ssym = link.header.ccom->cmmn.ssmp;
    const uint32_t symbols = ssym.symb ? ssym.count : 0;
    uint64_t count = 0, values = 0;
    for (uint32_t i = 0; i < symbols; ++i)
        if (is_initialised_sampler(ssym.symb[i])) {
            ++count;
            values += ssym.symb[i].sini->count;
        }
    if (count == 0)
        return DRV_STATUS_OK;
    // The table and the concatenated values in one block.
    const uint64_t table_size = count * sizeof(clpom_initialised_sampler);
    auto *table = static_cast<clpom_initialised_sampler *>(clpomp_heap_alloc(link.ctx, table_size + values * sizeof(uint32_t)));
    if (!table)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    // The words start right after the table. With 16-byte entries, two samplers of 1 and 3 words
    // take 32 + 16 bytes, and their values pointers lead to offsets 32 and 36. Freeing the table
    // therefore frees the words too.
    auto *value = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(table) + table_size);
    clpom_initialised_sampler *entry = table;
    for (uint32_t i = 0; i < symbols; ++i) {
        const cmpbe_chunk_SYMB &symb = ssym.symb[i];
        if (!is_initialised_sampler(symb))
            continue;
        memcpy(value, symb.sini->values, uint64_t(symb.sini->count) * sizeof(uint32_t));
        *entry++ = clpom_initialised_sampler{symb.address, symb.sini->count, value};
        value += symb.sini->count;
    }
    link.program->initialised_samplers = table;
    link.program->initialised_sampler_count = uint32_t(count);
    return DRV_STATUS_OK;
}

int copy_kernel_name(Link &link)
{
    const cmpbe_chunk_STRI &name = link.header.ccom->kern.name;
    const uint32_t length = name.data ? name.size : 0;
    // The length is widened before the terminator is added, so the largest 32-bit size cannot wrap
    // to an allocation of 0 bytes. A binary without a name gives an empty string, not NULL.
    char *copy = static_cast<char *>(clpomp_heap_alloc(link.ctx, uint64_t(length) + 1));
    if (!copy)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    if (length)
        memcpy(copy, name.data, length);
    copy[length] = '\0';
    link.program->kernel_name = copy;
    return DRV_STATUS_OK;
}

// Every name of the four lists, first match first: what the argument table looks names up in.
int index_names(Link &link, cutils_str_map &names)
{
    uint64_t symbols = 0;
    for (const clpomp_variable_list &list : link.lists)
        symbols += list.count;
    if (symbols == 0)
        return DRV_STATUS_OK;
    // One record per symbol is the upper limit. The map keeps pointers into this array, so it must
    // not move or be released while the map is in use.
    auto *hits = static_cast<NameHit *>(clpomp_linear_alloc(link.ctx, symbols * sizeof(NameHit)));
    if (!hits)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    for (uint32_t l = 0; l < kNameLists; ++l) {
        for (uint32_t i = 0; i < link.lists[l].count; ++i) {
            const clpom_symbol *symbol = link.lists[l].entries[i].symbol;
            // A name already present keeps its first record, so the NameList order settles
            // duplicates: a name that is both a uniform and a sampler resolves to the uniform. The
            // record slot is not used up and serves the next new name.
            if (cutils_str_map_contains(&names, symbol->name))
                continue;
            *hits = NameHit{symbol, l};
            if (cutils_str_map_insert(&names, symbol->name, hits++, false) != DRV_STATUS_OK)
                return DRV_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    return DRV_STATUS_OK;
}

// The slot a sampler or image argument takes: the first word of the record at its location index.
uint32_t slot_of(const clpom_symbol *symbol, const clpom_location_table &table)
{
    // An inactive symbol has no location and yields CLPOM_NO_ADDRESS, which the caller stores as a
    // valid result: such an argument still links.
    if (symbol->location_index == CLPOM_NO_LOCATION || uint32_t(symbol->location_index) >= table.count)
        return CLPOM_NO_ADDRESS;
    const void *target = table.entries[symbol->location_index].target;
    // One read serves both record types: write-image records are plain uint32_t addresses, and
    // clpom_slot has its address as first member. That member has to stay first.
    return target ? *static_cast<const uint32_t *>(target) : CLPOM_NO_ADDRESS;
}

int resolve_argument(const clpom_program *program, const NameHit *hit, clpom_argument &argument)
{
    if (!hit)
        return DRV_STATUS_FAILED;
    const clpom_symbol *symbol = hit->symbol;
    switch (hit->list) {
    case kUniforms:
        argument.kind = CLPOM_ARGUMENT_VALUE;
        argument.reference.symbol = symbol;
        return DRV_STATUS_OK;
    case kSamplers:
        argument.kind = CLPOM_ARGUMENT_SAMPLER;
        argument.reference.slot = slot_of(symbol, program->sampler_table);
        return DRV_STATUS_OK;
    default: {
        // The raw code can be passed, as clpomp_image_location_kind masks bit 30 itself. Code 21
        // gives kind 2, for example.
        const int32_t kind = symbol->kind == CLPOM_KIND_OPAQUE ? clpomp_image_location_kind(symbol->opaque_code) : -1;
        if (kind < 0)
            return DRV_STATUS_FAILED;
        argument.kind = uint32_t(kind);
        argument.reference.slot =
            slot_of(symbol, hit->list == kReadImages ? program->read_image_table : program->write_image_table);
        return DRV_STATUS_OK;
    }
    }
}

int make_argument_table(Link &link)
{
    const cmpbe_chunk_KERN &kern = link.header.ccom->kern;
    const uint32_t count = kern.kpar ? kern.nof_kpar : 0;
    if (count == 0)
        return DRV_STATUS_OK;
    cutils_str_map names;
    cutils_str_map_init(&names, link.ctx, linear_map_alloc, nullptr);
    // The status is carried along instead of returned, so that each path from here on reaches the
    // cutils_str_map_term at the end.
    int status = index_names(link, names);
    // The table and the copies of the declared names in one block.
    uint64_t size = uint64_t(count) * sizeof(clpom_argument);
    // Every argument adds its name length plus a terminator, even when it has no name. With
    // 32-byte entries, two arguments named "in" and "out" need 64 + 3 + 4 = 71 bytes.
    for (uint32_t i = 0; i < count; ++i)
        size += uint64_t(kern.kpar[i].declared_name.data ? kern.kpar[i].declared_name.size : 0) + 1;
    clpom_argument *arguments = nullptr;
    if (status == DRV_STATUS_OK) {
        arguments = static_cast<clpom_argument *>(clpomp_heap_alloc_zeroed(link.ctx, size));
        if (!arguments)
            status = DRV_STATUS_OUT_OF_HOST_MEMORY;
    }
    if (status == DRV_STATUS_OK) {
        // Handed over before the entries are resolved, so when an argument fails the block is
        // released with the program. Entries not reached are still zero.
        link.program->arguments = arguments;
        link.program->argument_count = count;
        char *name = reinterpret_cast<char *>(arguments + count);
        for (uint32_t i = 0; i < count && status == DRV_STATUS_OK; ++i) {
            const cmpbe_chunk_KPAR &kpar = kern.kpar[i];
            const uint32_t length = kpar.declared_name.data ? kpar.declared_name.size : 0;
            if (length)
                memcpy(name, kpar.declared_name.data, length);
            name[length] = '\0';
            arguments[i].name = name;
            arguments[i].flag = kpar.flags & 1u;
            name += length + 1;
            // Starts as null because the status of the lookup is not checked: a name that is not
            // in the map shows up as a null hit, which resolve_argument refuses. The lookup goes
            // by the uniform's name, while the table keeps the declared one.
            void *hit = nullptr;
            const char *uniform_name = kpar.uniform_name.data ? reinterpret_cast<const char *>(kpar.uniform_name.data) : "";
            cutils_str_map_get(&names, uniform_name, &hit);
            status = resolve_argument(link.program, static_cast<const NameHit *>(hit), arguments[i]);
        }
    }
    cutils_str_map_term(&names);
    return status;
}

// Steps 2 to 17 of the link, under the caller's pin.
int link_program(Link &link, const void *qvb2, uint32_t size, const cutils_str_map *external_symbols)
{
    cctx_context *ctx = link.ctx;
    if (int status = clpomp_loader_read_qvb2(ctx, qvb2, size, &link.header))
        return status;
    if (!link.header.ccom)
        return DRV_STATUS_FAILED;
    if (int status = clpomp_collect_binaries(ctx, &link.header.ccom->cmmn, &link.binaries))
        return status;

    // The variable sets are loaded once before the pool block exists and again after
    // clpomp_loader_start_alloc_pass has made it. The second load replaces the sets of the first,
    // and everything below works on those.
    clpomp_loader loader;
    clpomp_loader_init_pool(&loader);
    if (int status = load_variable_sets(link, loader))
        return status;
    if (int status = clpomp_loader_start_alloc_pass(ctx, &loader, &link.pool))
        return status;
    if (int status = load_variable_sets(link, loader))
        return status;
    // Patches the code that the binary list points to, so it has to come before
    // clpomp_program_variants_init, which takes that list.
    if (int status = clpomp_resolve_external_symbols(ctx, &link.uniforms, external_symbols, &link.binaries))
        return status;
    if (int status = merge_lists(link))
        return status;

    // The dividing line for failures: up to here the caller gets no program, and from here on an
    // error return leaves the partly built one in link.program for the caller to release.
    if (!(link.program = clpomp_program_new(ctx)))
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    clpom_program *program = link.program;
    program->pool = link.pool;
    // Cleared because the program owns the block now; otherwise clpom_linker_link_program would
    // free it under the program's symbols.
    link.pool = nullptr;
    copy_kernel_values(program, link.header.ccom->kern);

    const struct {
        NameList list;
        clpom_symbol_list &symbols;
    } lists[] = {{kUniforms, program->uniforms},
                 {kSamplers, program->samplers},
                 {kReadImages, program->read_images},
                 {kWriteImages, program->write_images}};
    for (const auto &list : lists)
        if (int status = copy_symbol_list(ctx, link.lists[list.list], list.symbols))
            return status;
    // Works on the program's symbol lists, so those are copied first. Slot counting and the
    // argument table both read the resulting tables and must follow.
    if (int status = clpomp_create_location_tables(ctx, program))
        return status;
    if (int status = clpomp_fill_location_tables(ctx, program, &link.lists[kUniforms]))
        return status;
    count_slots(program);
    if (int status = copy_stage_limits(link))
        return status;
    if (int status = clpomp_program_variants_init(ctx, program, &link.binaries, &link.header))
        return status;
    if (int status = copy_initialised_samplers(link))
        return status;
    if (int status = copy_kernel_name(link))
        return status;
    return make_argument_table(link);
}

} // namespace

extern "C" {

int clpomp_type_accepts_read_image(const clpom_symbol *symbol)
{
    const uint32_t code = opaque_code(symbol);
    return (code >= 15 && code <= 20) || code == 69 || code == 72;
}

int clpomp_type_accepts_write_image(const clpom_symbol *symbol)
{
    const uint32_t code = opaque_code(symbol);
    return (code >= 21 && code <= 26) || (code >= 63 && code <= 68) || code == 70 || code == 71 || code == 73 ||
           code == 74;
}

int32_t clpomp_image_location_kind(uint32_t code)
{
    code &= kImageCodeMask;
    for (const ImageKind &entry : kImageKinds)
        if (entry.code == code)
            return int32_t(entry.kind);
    return -1;
}

// Copies no code: the entries point into the container that was read, so they are valid just as
// long as the link's pin. An executable without object code keeps its entry, with size 0.
int clpomp_collect_binaries(cctx_context *ctx, const cmpbe_chunk_CMMN *cmmn, clpomp_binary_list *binaries)
{
    *binaries = clpomp_binary_list{};
    const uint32_t count = cmmn->ebin ? cmmn->nof_ebin : 0;
    if (count == 0)
        return DRV_STATUS_OK;
    binaries->binaries = static_cast<clpomp_binary *>(clpomp_linear_alloc(ctx, uint64_t(count) * sizeof(clpomp_binary)));
    if (!binaries->binaries)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    for (uint32_t i = 0; i < count; ++i) {
        const cmpbe_chunk_EBIN &ebin = cmmn->ebin[i];
        binaries->binaries[i] = clpomp_binary{&ebin, ebin.objc.data, ebin.objc.data ? ebin.objc.size : 0};
    }
    binaries->count = count;
    return DRV_STATUS_OK;
}

// A uniform with fix-ups whose name is not in the map is skipped without an error, and its fix-ups
// stay unapplied. For a match, the map entry's pointer bits are the 64-bit value itself and are
// not dereferenced.
int clpomp_resolve_external_symbols(cctx_context *ctx, const clpom_variable_set *uniforms, const cutils_str_map *map,
                                    const clpomp_binary_list *binaries)
{
    if (!map)
        return DRV_STATUS_OK;
    for (uint32_t i = 0; i < uniforms->count; ++i) {
        const clpom_variable &entry = uniforms->entries[i];
        void *value = nullptr;
        if (entry.fixup_count == 0 || cutils_str_map_get(map, entry.symbol->name, &value) != DRV_STATUS_OK)
            continue;
        auto *fixups = static_cast<clcc_reloc_entry *>(
            clpomp_linear_alloc(ctx, uint64_t(entry.fixup_count) * sizeof(clcc_reloc_entry)));
        if (!fixups)
            return DRV_STATUS_OUT_OF_HOST_MEMORY;
        for (uint32_t f = 0; f < entry.fixup_count; ++f) {
            const cmpbe_chunk_FIXP &fixp = entry.fixups[f];
            fixups[f] = clcc_reloc_entry{fixp.kind, fixp.offset, fixp.value, fixp.needs_high};
        }
        const clcc_reloc_group group{0, fixups, entry.fixup_count};
        const clcc_reloc_list list{&group, 1};
        // The same fix-ups go to each executable that has code. The first failure ends the link
        // with the compiler's own status.
        for (uint32_t b = 0; b < binaries->count; ++b) {
            const clpomp_binary &binary = binaries->binaries[b];
            if (!binary.code || binary.code_size == 0)
                continue;
            if (int status = clcc_apply_relocations(binary.code, binary.code_size, uint64_t(uintptr_t(value)), &list))
                return status;
        }
    }
    return DRV_STATUS_OK;
}

int clpom_linker_link_program(cctx_context *ctx, clpom_program **program, const void *qvb2,
                              const cutils_str_map *external_symbols, uint32_t qvb2_size)
{
    *program = nullptr;
    // A simulated failure yields a null pin and so takes the same path as a real one.
    cmem_hmem_linear_pin *pin = cdbgp_simulate_failure() ? nullptr : cmem_hmem_linear_pin_new(&ctx->opencl.linear);
    if (!pin)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    Link link{};
    link.ctx = ctx;
    const int status = link_program(link, qvb2, qvb2_size, external_symbols);
    cmem_hmem_heap_free(link.pool); // still ours when the program was not made
    // Ends the life of the header, the binary list and the merged lists, so nothing in link but
    // the program may be used after it.
    cmem_hmem_linear_pin_delete(pin);
    *program = link.program;
    return status;
}

} // extern "C"

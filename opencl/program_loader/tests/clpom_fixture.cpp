/*
 * Builds small OpenCL kernels in memory and turns them into container bytes for the loader's
 * tests. A Kernel is described through chained calls that append symbols and parameters while
 * running counters hand out uniform offsets and image and sampler slots. write() then copies that
 * description into a zeroed record tree through Builder, lets an optional edit change the tree,
 * and serialises it. Because the counters only move forward, the order of the calls decides the
 * layout, and whatever reads a counter must come after the calls that advance it. fixtureSet()
 * collects named kernels that each stress a different part of the format.
 */
#include "clpom_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace clpomtest {

namespace {

// Rounds up by integer division, so the alignment need not be a power of two but must not be zero:
// 20 aligned to 16 gives 35 / 16 = 2, times 16 = 32.
uint32_t alignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Decides how far readImage() and writeImage() advance their slot counters, so it affects the
// address of the next image and not that of the image being added.
bool takesTwoSlots(uint32_t code) { return (code >= 63 && code <= 68) || code == 71 || code == 74; }

// Records of the container tree, zeroed, owned by the arena.
class Builder {
public:
    explicit Builder(chunktest::Arena &arena) : arena_(arena) {}

    // Constructors are not run, so T has to be valid as all zero bytes. The zeroing is what makes
    // optional child pointers read as absent until a method sets them.
    template <class T> T *array(size_t count)
    {
        // An empty list becomes a null pointer beside a zero count, and the methods that fill
        // records rely on this instead of checking for emptiness themselves.
        if (count == 0)
            return nullptr;
        T *records = static_cast<T *>(arena_.alloc(count * sizeof(T)));
        std::memset(static_cast<void *>(records), 0, count * sizeof(T));
        return records;
    }
    template <class T> T *make() { return array<T>(1); }

    // The recorded size leaves out the terminator, though it is copied too: "abc" gives size 3 and
    // four bytes of data.
    cmpbe_chunk_STRI string(const std::string &text)
    {
        auto *data = static_cast<uint8_t *>(arena_.alloc(text.size() + 1));
        std::memcpy(data, text.c_str(), text.size() + 1);
        return {uint32_t(text.size()), data};
    }

    // Sets exactly one pointer of the record, chosen by the shape; the others stay null, which is
    // how a reader tells the kinds apart. Structs, arrays and pointers recurse into their
    // children, so an array of arrays becomes a chain of records.
    cmpbe_chunk_TYPE type(const Type &t)
    {
        cmpbe_chunk_TYPE record{};
        switch (t.shape) {
        case Type::Scalar: {
            auto *tpge = record.tpge = make<cmpbe_chunk_TPGE>();
            tpge->scalar_type = cmpbe_chunk_TPGE_scalar_type(t.scalarType);
            tpge->vector_size = uint8_t(t.vectorSize);
            tpge->scalar_size = cmpbe_chunk_TPGE_scalar_size(t.sizeCode);
            tpge->stride = t.stride;
            tpge->aux_qualifier = cmpbe_chunk_TPGE_aux_qualifier(8);
            break;
        }
        case Type::Opaque:
            record.tpsa = make<cmpbe_chunk_TPSA>();
            record.tpsa->kind = t.code;
            break;
        case Type::Struct: {
            auto *tpst = record.tpst = make<cmpbe_chunk_TPST>();
            tpst->stride = t.stride;
            tpst->nof_members = uint32_t(t.children.size());
            tpst->type_name = string("");
            // Names and offsets are read with the child's index, so memberNames and memberOffsets
            // need at least as many entries as children.
            tpst->tpse = array<cmpbe_chunk_TPSE>(t.children.size());
            for (size_t i = 0; i < t.children.size(); ++i) {
                tpst->tpse[i].name = string(t.memberNames[i]);
                tpst->tpse[i].offset = t.memberOffsets[i];
                tpst->tpse[i].flags = cmpbe_chunk_symbol_flags(32);
                tpst->tpse[i].type = type(t.children[i]);
            }
            break;
        }
        case Type::Array:
            record.tpar = make<cmpbe_chunk_TPAR>();
            record.tpar->array_size = t.count;
            // Arrays and pointers read children[0] without a check, so their Type must hold an
            // element; arrayType() and pointerType() each push one.
            record.tpar->element_type = type(t.children[0]);
            break;
        case Type::Pointer:
            record.tppo = make<cmpbe_chunk_TPPO>();
            record.tppo->scalar_size = cmpbe_chunk_TPGE_scalar_size(t.sizeCode);
            record.tppo->address_space = cmpbe_chunk_TPPO_address_space(t.addressSpace);
            record.tppo->pointed_type = type(t.children[0]);
            break;
        case Type::PipeRead:
            record.tppr = make<cmpbe_chunk_TPPR>();
            record.tppr->scalar_size = cmpbe_chunk_TPGE_scalar_size(t.sizeCode);
            break;
        case Type::PipeWrite:
            record.tppw = make<cmpbe_chunk_TPPW>();
            record.tppw->scalar_size = cmpbe_chunk_TPGE_scalar_size(t.sizeCode);
            break;
        case Type::Queue:
            record.tpqu = make<cmpbe_chunk_TPQU>();
            record.tpqu->scalar_size = cmpbe_chunk_TPGE_scalar_size(t.sizeCode);
            break;
        case Type::Block:
            record.tpib = make<cmpbe_chunk_TPIB>();
            record.tpib->stride = 4;
            break;
        case Type::Matrix:
            // The matrix is fixed and takes nothing from the Type but its shape: a column of two
            // 32-bit floats is 8 bytes, which is both the column's stride and the step between
            // columns.
            record.tpma = make<cmpbe_chunk_TPMA>();
            record.tpma->nof_columns = 2;
            record.tpma->major_stride = 8;
            record.tpma->column_type.scalar_type = CMPBE_TPGE_SCALAR_TYPE_FLOAT;
            record.tpma->column_type.vector_size = 2;
            record.tpma->column_type.scalar_size = CMPBE_TPGE_SCALAR_SIZE_32;
            record.tpma->column_type.stride = 8;
            break;
        case Type::OffsetOnly:
            record.tpac = make<cmpbe_chunk_TPAC>();
            break;
        }
        return record;
    }

    // The index is the symbol's position in its own table. It is written into each location piece
    // so that the piece names the symbol it belongs to, and it must therefore match the slot
    // table() stores the result in.
    cmpbe_chunk_SYMB symbol(const Symbol &s, uint16_t index)
    {
        cmpbe_chunk_SYMB record{};
        record.name = string(s.name);
        record.flags = cmpbe_chunk_symbol_flags(s.flags);
        record.address = s.address;
        record.type = type(s.type);
        record.nof_rloc = uint32_t(s.pieces.size());
        record.rloc = array<cmpbe_chunk_RLOC>(s.pieces.size());
        for (size_t i = 0; i < s.pieces.size(); ++i)
            record.rloc[i] = {index, s.pieces[i].uniformOffset, s.pieces[i].registerOffset, s.pieces[i].size};
        record.nof_relo = uint32_t(s.relocations.size());
        record.relo = copy(s.relocations);
        record.nof_fixp = uint32_t(s.fixups.size());
        record.fixp = copy(s.fixups);
        // The flag, not the list, decides whether the record exists: a set flag with no values
        // gives a record with count 0 and null values, which differs from having no record.
        if (s.hasInitialValues) {
            record.sini = make<cmpbe_chunk_SINI>();
            record.sini->count = uint32_t(s.initialValues.size());
            record.sini->values = copy(s.initialValues);
        }
        return record;
    }

    // Count and array come from the same vector, so they cannot disagree. The index is narrowed to
    // 16 bits, which limits a table to 65536 distinct indices.
    cmpbe_chunk_SSYM table(const std::vector<Symbol> &symbols)
    {
        cmpbe_chunk_SSYM record{uint32_t(symbols.size()), array<cmpbe_chunk_SYMB>(symbols.size())};
        for (size_t i = 0; i < symbols.size(); ++i)
            record.symb[i] = symbol(symbols[i], uint16_t(i));
        return record;
    }

    // Fills a record in place because write() has already allocated the executables as one array.
    // Relocations and preload data are optional children and stay null unless their flags are set;
    // a set relocation flag with an empty list still yields a record with count 0.
    void executable(const Executable &e, cmpbe_chunk_EBIN &record)
    {
        record.fsha = e.fsha;
        if (e.hasRelocations) {
            record.grel = make<cmpbe_chunk_GREL>();
            record.grel->nof_global_relo = uint32_t(e.relocations.size());
            record.grel->relo = copy(e.relocations);
        }
        if (e.hasPreload) {
            record.svtx = make<cmpbe_chunk_SVTX>();
            record.svtx->spdc = make<cmpbe_chunk_SPDc>();
            record.svtx->spdc->preload_compute = e.preloadCompute;
        }
        record.objc.size = uint32_t(e.code.size());
        record.objc.data = copy(e.code);
    }

private:
    // Copies raw bytes, so T must be trivially copyable. The null test keeps memcpy from being
    // called with a null destination, which is undefined even for zero bytes.
    template <class T> T *copy(const std::vector<T> &values)
    {
        T *records = array<T>(values.size());
        if (records)
            std::memcpy(static_cast<void *>(records), values.data(), values.size() * sizeof(T));
        return records;
    }

    chunktest::Arena &arena_;
};

} // namespace

// The order is significant: implicitUniforms() picks each uniform's type from its index here, so
// moving, inserting or removing a name changes types and offsets as well.
const char *const kImplicitUniformNames[19] = {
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

// Gives the bytes value() reserves in the uniform buffer. Arrays multiply recursively, so two
// 16-byte structs take 32. For pointers, pipes and queues the size code is the base-two logarithm
// of the byte count, so code 2 means 4 bytes.
uint32_t Type::size() const
{
    switch (shape) {
    case Scalar:
    case Struct:
        return stride;
    case Array:
        return count * children[0].size();
    case Pointer:
    case PipeRead:
    case PipeWrite:
    case Queue:
        return 1u << sizeCode;
    case Opaque:
        return 1;
    default:
        return 4;
    }
}

Type scalar(uint32_t scalarType, uint32_t vectorSize, uint32_t sizeCode)
{
    Type t;
    t.scalarType = scalarType;
    t.vectorSize = vectorSize;
    t.sizeCode = sizeCode;
    // A three-component vector occupies the space of four: with size code 1, three components give
    // 2 * 4 = 8 bytes, while vectorSize still says 3.
    t.stride = (1u << sizeCode) * (vectorSize == 3 ? 4 : vectorSize);
    return t;
}

Type floatType(uint32_t vectorSize) { return scalar(CMPBE_TPGE_SCALAR_TYPE_FLOAT, vectorSize); }
Type intType(uint32_t vectorSize) { return scalar(CMPBE_TPGE_SCALAR_TYPE_SINT, vectorSize); }
Type uintType(uint32_t vectorSize) { return scalar(CMPBE_TPGE_SCALAR_TYPE_UINT, vectorSize); }
Type boolType(uint32_t vectorSize) { return scalar(CMPBE_TPGE_SCALAR_TYPE_BOOL, vectorSize); }

// Size and offsets are taken as given and not worked out from the members, so the caller has to
// supply a consistent layout, with one offset for each member.
Type structType(uint32_t size, std::vector<std::pair<std::string, Type>> members, std::vector<uint32_t> offsets)
{
    Type t;
    t.shape = Type::Struct;
    t.stride = size;
    for (auto &member : members) {
        t.memberNames.push_back(member.first);
        t.children.push_back(std::move(member.second));
    }
    t.memberOffsets = std::move(offsets);
    return t;
}

Type arrayType(uint32_t count, Type element)
{
    Type t;
    t.shape = Type::Array;
    t.count = count;
    t.children.push_back(std::move(element));
    return t;
}

Type pointerType(uint32_t addressSpace, Type pointee)
{
    Type t;
    t.shape = Type::Pointer;
    t.sizeCode = CMPBE_TPGE_SCALAR_SIZE_32;
    t.addressSpace = addressSpace;
    t.children.push_back(std::move(pointee));
    return t;
}

Type opaqueType(uint32_t code)
{
    Type t;
    t.shape = Type::Opaque;
    t.code = code;
    return t;
}

Type pipeType(bool write)
{
    Type t;
    t.shape = write ? Type::PipeWrite : Type::PipeRead;
    t.sizeCode = CMPBE_TPGE_SCALAR_SIZE_32;
    return t;
}

Type queueType()
{
    Type t;
    t.shape = Type::Queue;
    t.sizeCode = CMPBE_TPGE_SCALAR_SIZE_32;
    return t;
}

Type blockType()
{
    Type t;
    t.shape = Type::Block;
    return t;
}

Type matrixType()
{
    Type t;
    t.shape = Type::Matrix;
    return t;
}

Type offsetOnlyType()
{
    Type t;
    t.shape = Type::OffsetOnly;
    return t;
}

// Places the uniform at the next free offset, aligned to the smallest power of two from 4 to 16
// that holds its size, or to 16 if it is larger. From offset 4, a 16-byte vector moves to 16 and
// leaves the counter at 32. It also adds one parameter whose declared and uniform names are the
// same.
Kernel &Kernel::value(const std::string &name, const Type &type)
{
    const uint32_t size = type.size();
    uint32_t alignment = 4;
    while (alignment < size && alignment < 16)
        alignment *= 2;
    nextUniform = alignUp(nextUniform, alignment);
    Symbol symbol{name, type, nextUniform};
    // One piece covers the whole value. Offset and size are narrowed to 16 bits here, so a layout
    // that should stay exact has to remain below 65536 bytes.
    symbol.pieces.push_back(Piece{0, uint16_t(nextUniform), uint16_t(size)});
    uniforms.push_back(symbol);
    parameters.push_back(Parameter{name, name, 0});
    nextUniform += size;
    return *this;
}

Kernel &Kernel::pointer(const std::string &name, uint32_t addressSpace)
{
    return value(name, pointerType(addressSpace));
}

Kernel &Kernel::pipe(const std::string &name, bool write) { return value(name, pipeType(write)); }

// Read and write images share one symbol list but count slots separately, so a symbol's address is
// not its index in the table.
Kernel &Kernel::readImage(const std::string &name, uint32_t code)
{
    images.push_back(Symbol{name, opaqueType(code), nextReadImage});
    nextReadImage += takesTwoSlots(code) ? 2 : 1;
    parameters.push_back(Parameter{name, name, 0});
    return *this;
}

// Works like readImage() on its own counter and marks the parameter with flag 1. An image with
// code 65 takes two slots, so one added after it gets an address two higher.
Kernel &Kernel::writeImage(const std::string &name, uint32_t code)
{
    images.push_back(Symbol{name, opaqueType(code), nextWriteImage});
    nextWriteImage += takesTwoSlots(code) ? 2 : 1;
    parameters.push_back(Parameter{name, name, 1});
    return *this;
}

Kernel &Kernel::sampler(const std::string &name, uint32_t code)
{
    samplers.push_back(Symbol{name, opaqueType(code), nextSampler++});
    parameters.push_back(Parameter{name, name, 0});
    return *this;
}

// Adds the named uniforms after whatever is already laid out. By index, 0 to 6 are three-component
// uints, 7 to 9 single uints, 10 to 12 pointers into address space 3, 13 to 16 pointers into
// address space 1, 17 a queue and 18 a uint.
Kernel &Kernel::implicitUniforms()
{
    for (uint32_t i = 0; i < 19; ++i) {
        Type type = i < 7 ? uintType(3) : i < 10 ? uintType() : i < 17 ? pointerType(i < 13 ? 3 : 1) : i == 17 ? queueType() : uintType();
        value(kImplicitUniformNames[i], type);
        // value() has just pushed a parameter; dropping it keeps the uniform in the table without
        // making it a declared kernel argument.
        parameters.pop_back();
    }
    return *this;
}

// Replaces the whole executable list, so changes to executables[0] or extra copies must come after
// this call. The code bytes count up from 0x10 and wrap, so at index 240 the byte is 0 and 256
// bytes hold each value once.
Kernel &Kernel::code(uint32_t size)
{
    Executable e;
    for (uint32_t i = 0; i < size; ++i)
        e.code.push_back(uint8_t(0x10 + i));
    e.fsha.tls_size = 40;
    e.fsha.offset = 20;
    e.fsha.nof_reg = 24;
    e.fsha.nof_rmu = 8;
    e.fsha.flags = cmpbe_chunk_FSHA_flags(0x10001);
    e.preloadCompute = 0x0103;
    executables = {e};
    return *this;
}

// Argument i takes its kind from i % 10, so ten arguments cover each kind once, and samplers[0]
// exists only from seven arguments on. The tens digit varies the details: arg7, arg17 and arg27
// use image codes 18, 19 and 20, and arg9 reads a pipe while arg19 writes one.
Kernel kernelWithArguments(uint32_t n)
{
    Kernel k;
    k.name = "with_" + std::to_string(n) + "_arguments";
    for (uint32_t i = 0; i < n; ++i) {
        const std::string name = "arg" + std::to_string(i);
        switch (i % 10) {
        case 0:
            k.value(name, uintType());
            break;
        case 1:
            k.value(name, floatType(4));
            break;
        case 2:
            k.value(name, structType(32, {{"f", floatType()}, {"v", intType(4)}}, {0, 16}));
            break;
        case 3:
            k.pointer(name, 1);
            break;
        case 4:
            k.pointer(name, 3);
            break;
        case 5:
            k.pointer(name, 2);
            break;
        case 6:
            k.sampler(name);
            break;
        case 7:
            k.readImage(name, 18 + (i / 10) % 3);
            break;
        case 8:
            k.writeImage(name, 24 + (i / 10) % 3);
            break;
        case 9:
            k.pipe(name, (i / 10) % 2 != 0);
            break;
        }
    }
    k.implicitUniforms();
    // Has to follow the arguments and the implicit uniforms, since nextUniform is only then the
    // full size of the first buffer.
    k.uniformBufferSizes = {k.nextUniform, 64};
    k.workgroupLocalSize = 256;
    k.code(256);
    return k;
}

// Returns only when the container was written; a failure prints the first report and aborts, so
// callers get no error to check.
std::vector<uint8_t> write(const Kernel &kernel, const Edit &edit)
{
    // Owns every record and string of the tree, and so must live until writeContainer() has
    // produced the bytes, which are returned separately.
    chunktest::Arena arena;
    Builder b(arena);
    auto *root = b.make<cmpbe_chunk_QVB2>();
    root->version = CMPBE_CHUNK_QVB2_VERSION;
    root->vehw = {CMPBE_VEHW_CORE_TWOX, 0, 0};
    cmpbe_chunk_CMMN *common;
    // The stage picks which root child holds the common part. Kernel name, parameters and
    // workgroup settings are written only for the compute stage; symbols, buffer sizes and
    // executables are written for both.
    if (kernel.computeStage) {
        root->ccom = b.make<cmpbe_chunk_CCOM>();
        common = &root->ccom->cmmn;
        cmpbe_chunk_KERN &kern = root->ccom->kern;
        kern.name = b.string(kernel.name);
        kern.nof_kpar = uint32_t(kernel.parameters.size());
        kern.kpar = b.array<cmpbe_chunk_KPAR>(kernel.parameters.size());
        for (size_t i = 0; i < kernel.parameters.size(); ++i) {
            kern.kpar[i].declared_name = b.string(kernel.parameters[i].declaredName);
            kern.kpar[i].uniform_name = b.string(kernel.parameters[i].uniformName);
            kern.kpar[i].flags = cmpbe_chunk_KPAR_flags(kernel.parameters[i].flags);
        }
        kern.workgroup_local_size = kernel.workgroupLocalSize;
        kern.thread_limit_hint = kernel.threadLimitHint;
        if (kernel.hasWorkgroupSize) {
            kern.workgroup_size = b.make<cmpbe_chunk_KWGS>();
            *kern.workgroup_size = {kernel.workgroupSize[0], kernel.workgroupSize[1], kernel.workgroupSize[2]};
        }
    } else {
        root->cfra = b.make<cmpbe_chunk_CFRA>();
        common = &root->cfra->cmmn;
    }
    common->vela.lang = CMPBE_VELA_LANG_OPENCL2;
    common->suni = b.table(kernel.uniforms);
    common->simg = b.table(kernel.images);
    common->ssmp = b.table(kernel.samplers);
    common->ubuf.count = uint32_t(kernel.uniformBufferSizes.size());
    common->ubuf.sizes = b.array<uint32_t>(kernel.uniformBufferSizes.size());
    for (size_t i = 0; i < kernel.uniformBufferSizes.size(); ++i)
        common->ubuf.sizes[i] = kernel.uniformBufferSizes[i];
    common->nof_ebin = uint32_t(kernel.executables.size());
    common->ebin = b.array<cmpbe_chunk_EBIN>(kernel.executables.size());
    for (size_t i = 0; i < kernel.executables.size(); ++i)
        b.executable(kernel.executables[i], common->ebin[i]);
    // Runs once the tree is complete, so an edit can override any field set above, and it can
    // allocate replacement records from the same arena.
    if (edit)
        edit(*root, arena);

    chunktest::WriteResult result = chunktest::writeContainer(root);
    if (result.status != 0) {
        std::fprintf(stderr, "fixture kernel '%s' cannot be written: %s\n", kernel.name.c_str(),
                     result.reports.empty() ? "no message" : result.reports[0].message.c_str());
        std::abort();
    }
    return result.bytes;
}

std::vector<std::pair<std::string, Kernel>> fixtureSet()
{
    std::vector<std::pair<std::string, Kernel>> set;
    set.emplace_back("every-kind", kernelWithArguments(10));
    set.emplace_back("arguments-32", kernelWithArguments(32));

    Kernel nested;
    nested.name = "nested";
    nested.value("grid", arrayType(3, floatType(2)));
    nested.value("records", arrayType(2, structType(16, {{"a", floatType()}, {"b", uintType(2)}}, {0, 8})));
    nested.value("table", arrayType(2, arrayType(3, intType())));
    nested.value("bytes", scalar(CMPBE_TPGE_SCALAR_TYPE_UINT, 4, CMPBE_TPGE_SCALAR_SIZE_8));
    nested.value("halves", scalar(CMPBE_TPGE_SCALAR_TYPE_FLOAT, 3, CMPBE_TPGE_SCALAR_SIZE_16));
    nested.value("queue", queueType());
    // Pushed directly rather than through value(), so it has no location pieces, no parameter and
    // no effect on the next offset.
    nested.uniforms.push_back(Symbol{"unused", floatType()});
    nested.code(64);
    set.emplace_back("nested", nested);

    Kernel relocated;
    relocated.name = "relocated";
    relocated.value("x", uintType());
    relocated.code(64);
    relocated.executables[0].hasRelocations = true;
    // Adds one relocation for each kind in the range, 4 bytes apart: kind 2 is at offset 0, kind 3
    // at 4 and kind 4 at 8.
    for (uint32_t kind = CMPBE_RELO_KIND_ABS16; kind <= CMPBE_RELO_KIND_LS_DISPLACEMENT_LS1; ++kind)
        relocated.executables[0].relocations.push_back(cmpbe_chunk_RELO{4 * (kind - 2), cmpbe_chunk_RELO_kind(kind), 0});
    // Copied after the relocations are filled in, so both executables carry the same list and code
    // and differ only in the register field changed next.
    relocated.executables.push_back(relocated.executables[0]);
    relocated.executables[1].fsha.nof_rmu = 12;
    relocated.uniforms[0].fixups = {{1, 4, 0, 0}, {2, 8, 16, 1}};
    set.emplace_back("relocated", relocated);

    Kernel samplers;
    samplers.name = "samplers";
    samplers.sampler("s0").sampler("s1", 13).writeImage("out", 65).writeImage("out2", 70);
    samplers.samplers[0].hasInitialValues = true;
    samplers.samplers[0].initialValues = {0x12, 0x34};
    // Built by hand to give it an address, a piece, initial values and a relocation of its own.
    // The two values, 7 and 9, fill the 8-byte struct's members at offsets 0 and 4.
    Symbol initialised{"constant", structType(8, {{"a", uintType()}, {"b", uintType()}}, {0, 4}), 0x10040};
    initialised.pieces = {{0, 0x40, 8}};
    initialised.hasInitialValues = true;
    initialised.initialValues = {7, 9};
    initialised.relocations = {{4, CMPBE_RELO_KIND_ABS32, 1}};
    samplers.uniforms.push_back(initialised);
    samplers.hasWorkgroupSize = true;
    samplers.workgroupSize[0] = 8;
    samplers.workgroupSize[1] = 4;
    samplers.workgroupSize[2] = 1;
    samplers.threadLimitHint = 64;
    set.emplace_back("samplers", samplers);

    Kernel empty;
    empty.name = "empty";
    set.emplace_back("empty", empty);
    return set;
}

} // namespace clpomtest

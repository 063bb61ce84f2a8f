// The code as the GPU reads it: code relocations of every kind, the bound that keeps them inside the code, and
// external symbols patched through the compiler's fix-up applier.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "clcc/ClccKernel.h"
#include "clcc_interface.h"
#include "clpom_test_support.h"
#include "clpomp_program.h"

using namespace clpomtest;

namespace {

const ::testing::Environment *const kContext = ::testing::AddGlobalTestEnvironment(new ContextEnvironment);

std::vector<uint8_t> pattern(uint32_t size)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < size; ++i)
        bytes.push_back(uint8_t(0x10 + 7 * i));
    return bytes;
}

uint64_t bits(const std::vector<uint8_t> &bytes, uint32_t start, uint32_t width)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; ++i)
        value |= uint64_t(bytes.at((start + i) / 8) >> ((start + i) % 8) & 1) << i;
    return value;
}

void clearBits(std::vector<uint8_t> &bytes, uint32_t start, uint32_t width)
{
    for (uint32_t i = 0; i < width; ++i)
        bytes.at((start + i) / 8) &= uint8_t(~(1u << ((start + i) % 8)));
}

Kernel relocatedKernel(uint32_t codeSize, std::vector<cmpbe_chunk_RELO> relocations)
{
    Kernel k;
    k.code(codeSize);
    k.executables[0].code = pattern(codeSize);
    k.executables[0].hasRelocations = true;
    k.executables[0].relocations = std::move(relocations);
    return k;
}

} // namespace

// One relocation of each kind: the field at its bit position, counted from the word that holds the offset, gets
// the code's GPU address added to its old contents; nothing else of the code changes. Positions are written out
// in bits from the start of the code.
TEST(ClpomRelocation, OneGoldenCasePerKind)
{
    struct Case {
        const char *what;
        uint32_t kind, offset;
        uint32_t start, width;         // the field
        uint32_t highStart;            // UNIFORM_INDEX: bits 16-23 of the value, else 0
        bool low24;
    } const cases[] = {
        {"ABS16", CMPBE_RELO_KIND_ABS16, 4, 32, 16, 0, false},
        {"ABS32 spanning two words", CMPBE_RELO_KIND_ABS32, 2, 16, 32, 0, false},
        {"ABS64", CMPBE_RELO_KIND_ABS64, 8, 64, 64, 0, false},
        {"ATTR_INDEX_LS0 spanning two words", CMPBE_RELO_KIND_ATTR_INDEX_LS0, 0, 59, 9, 0, false},
        {"ATTR_INDEX_LS1", CMPBE_RELO_KIND_ATTR_INDEX_LS1, 4, 32 + 119, 9, 0, false},
        {"UNIFORM_INDEX_LS0", CMPBE_RELO_KIND_UNIFORM_INDEX_LS0, 0, 52, 16, 33, true},
        {"UNIFORM_INDEX_LS1 at an odd offset", CMPBE_RELO_KIND_UNIFORM_INDEX_LS1, 1, 8 + 112, 16, 8 + 93, true},
        {"LS_DISPLACEMENT_LS0", CMPBE_RELO_KIND_LS_DISPLACEMENT_LS0, 0, 50, 18, 0, false},
        {"LS_DISPLACEMENT_LS1", CMPBE_RELO_KIND_LS_DISPLACEMENT_LS1, 8, 64 + 110, 18, 0, false},
        {"UNIFORM_BUFFER_INDEX_LS0 is skipped", CMPBE_RELO_KIND_UNIFORM_BUFFER_INDEX_LS0, 0, 0, 0, 0, false},
        {"UNIFORM_BUFFER_INDEX_LS1 is skipped", CMPBE_RELO_KIND_UNIFORM_BUFFER_INDEX_LS1, 0, 0, 0, 0, false},
    };
    const uint32_t size = 32;
    const std::vector<uint8_t> original = pattern(size);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Linked link(write(relocatedKernel(size, {{c.offset, cmpbe_chunk_RELO_kind(c.kind), 0}})));
        ASSERT_EQ(link.status, 0);
        const uint64_t address = link.program->code_gpu_address;
        ASSERT_NE(address, 0u);
        const std::vector<uint8_t> seen = link.gpuCode(size);
        ASSERT_EQ(seen.size(), size);

        uint64_t before = bits(original, c.start, c.width), after = bits(seen, c.start, c.width);
        uint64_t added = address, mask = c.width == 64 ? ~uint64_t(0) : (uint64_t(1) << c.width) - 1;
        if (c.low24) {
            before |= bits(original, c.highStart, 8) << 16;
            after |= bits(seen, c.highStart, 8) << 16;
            added &= 0xffffff;
            mask = 0xffffff;
        }
        EXPECT_EQ(after, (before + added) & mask);
        std::vector<uint8_t> restOfSeen = seen, restOfOriginal = original;
        for (std::vector<uint8_t> *bytes : {&restOfSeen, &restOfOriginal}) {
            clearBits(*bytes, c.start, c.width);
            if (c.low24)
                clearBits(*bytes, c.highStart, 8);
        }
        EXPECT_EQ(restOfSeen, restOfOriginal) << "only the field changes";
    }
}

// Every bit of a field must lie inside the code: the last 8 bytes take ABS16, ABS32 and ABS64, but an ABS64 one
// byte further or a field at bit 119 of them would write past the end.
TEST(ClpomRelocation, FieldsStayInsideTheCode)
{
    struct Case {
        const char *what;
        uint32_t kind, offsetFromEnd;
        int status;
    } const cases[] = {
        {"ABS64 in the last 8 bytes", CMPBE_RELO_KIND_ABS64, 8, 0},
        {"ABS32 in the last 4 bytes", CMPBE_RELO_KIND_ABS32, 4, 0},
        {"ABS16 in the last 2 bytes", CMPBE_RELO_KIND_ABS16, 2, 0},
        {"ABS64 at size - 7", CMPBE_RELO_KIND_ABS64, 7, 3},
        {"ABS32 at size - 3", CMPBE_RELO_KIND_ABS32, 3, 3},
        {"ATTR_INDEX_LS1 in the last 8 bytes", CMPBE_RELO_KIND_ATTR_INDEX_LS1, 8, 3},
        {"UNIFORM_INDEX_LS0 in the last 4 bytes", CMPBE_RELO_KIND_UNIFORM_INDEX_LS0, 4, 3},
        {"a kind without an entry", CMPBE_RELO_KIND_PSV_DISPLACEMENT, 8, 3},
        {"kind 1", 1, 8, 3},
    };
    const uint32_t size = 24, guard = 16;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const cmpbe_chunk_RELO relocation{size - c.offsetFromEnd, cmpbe_chunk_RELO_kind(c.kind), 0};
        // The applier alone, with bytes after the code that must not change.
        std::vector<uint8_t> buffer = pattern(size + guard);
        const std::vector<uint8_t> original = buffer;
        EXPECT_EQ(clpomp_apply_code_relocation(buffer.data(), size, 0x12345678, &relocation), c.status);
        EXPECT_TRUE(std::equal(buffer.begin() + size, buffer.end(), original.begin() + size)) << "bytes after the code";
        if (c.status != 0)
            EXPECT_EQ(buffer, original);
        // The same through the link.
        Linked link(write(relocatedKernel(size, {relocation})));
        EXPECT_EQ(link.status, c.status);
        if (c.status != 0) {
            ASSERT_NE(link.program, nullptr) << "a late failure hands the program back";
            EXPECT_EQ(link.program->code_gpu_address, 0u);
            EXPECT_EQ(link.program->code.block, nullptr) << "the code was given back";
        }
    }
    // Relocations of other sections are not code relocations, and an executable without code has none.
    const cmpbe_chunk_RELO otherSection{size - 1, CMPBE_RELO_KIND_ABS64, 1};
    std::vector<uint8_t> buffer = pattern(size), original = buffer;
    EXPECT_EQ(clpomp_apply_code_relocation(buffer.data(), size, 1, &otherSection), 0);
    EXPECT_EQ(buffer, original);
    Linked noCode(write(relocatedKernel(0, {{0, CMPBE_RELO_KIND_ABS16, 0}})));
    EXPECT_EQ(noCode.status, 3);
}

namespace {

struct AppliedFixup {
    uint32_t codeSize;
    uint64_t value;
    std::vector<clcc_reloc_entry> entries;
};
std::vector<AppliedFixup> g_applied;
int g_failAt = -1;

// Stands in for the GPU target's applier: records the call and writes the value plus each entry's addend at the
// entry's offset.
int recordAndPatch(const char *, uint8_t *code, uint32_t size, uint64_t value, const clcc_reloc_entry *entries,
                   uint32_t count)
{
    g_applied.push_back(AppliedFixup{size, value, std::vector<clcc_reloc_entry>(entries, entries + count)});
    if (int(g_applied.size()) - 1 == g_failAt)
        return 5;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = uint32_t((entries[i].high ? value >> 32 : value) + entries[i].value);
        std::memcpy(code + entries[i].offset, &word, 4);
    }
    return 0;
}

Kernel fixupKernel()
{
    Kernel k;
    k.value("a", uintType()).value("b", uintType()).value("c", uintType()).value("d", uintType());
    k.uniforms[0].fixups = {{7, 0, 1, 0}, {7, 4, 0, 1}};
    k.uniforms[1].fixups = {{9, 8, 2, 0}};
    k.uniforms[3].fixups = {{9, 12, 0, 0}}; // not in the map
    k.code(16);
    k.executables.push_back(k.executables[0]);
    k.executables[1].code.resize(32);
    return k;
}

} // namespace

// External symbols go through the compiler's applier: every code buffer gets the symbol's value, symbols in the
// order of the uniforms, and the first failure ends the link with its status.
TEST(ClpomRelocation, ExternalSymbolsThroughTheApplier)
{
    SymbolMap map;
    map.add("b", 0x2000).add("a", 0x1'0000'1000).add("c", 5);
    const std::vector<uint8_t> bytes = write(fixupKernel());
    clcc::setFixupApplier(recordAndPatch);

    g_applied.clear();
    g_failAt = -1;
    {
        Linked link(bytes, map.get());
        ASSERT_EQ(link.status, 0);
        ASSERT_EQ(g_applied.size(), 4u) << "a and b, each on both executables; c has no fix-ups";
        const uint64_t values[] = {0x1'0000'1000, 0x1'0000'1000, 0x2000, 0x2000};
        const uint32_t sizes[] = {16, 32, 16, 32};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(g_applied[i].value, values[i]) << i;
            EXPECT_EQ(g_applied[i].codeSize, sizes[i]) << i;
        }
        ASSERT_EQ(g_applied[0].entries.size(), 2u);
        const clcc_reloc_entry &high = g_applied[0].entries[1];
        EXPECT_EQ(high.kind, 7u);
        EXPECT_EQ(high.offset, 4u);
        EXPECT_EQ(high.value, 0u);
        EXPECT_EQ(high.high, 1u);
        // The uploaded code carries the patches of the first executable.
        std::vector<uint8_t> expected = fixupKernel().executables[0].code;
        const uint32_t words[] = {0x1001, 0x1, 0x2002};
        std::memcpy(expected.data(), words, sizeof words);
        EXPECT_EQ(link.gpuCode(16), expected);
    }

    g_applied.clear();
    g_failAt = 1;
    {
        Linked link(bytes, map.get());
        EXPECT_EQ(link.status, 5);
        EXPECT_EQ(g_applied.size(), 2u) << "nothing after the failing call";
        EXPECT_EQ(link.program, nullptr) << "fix-ups come before the program is made";
    }

    clcc::setFixupApplier(nullptr);
    Linked landed(bytes, map.get());
    EXPECT_EQ(landed.status, 2) << "the compiler's applier knows no fix-up kind 7 or 9";
    Linked withoutMap(bytes);
    EXPECT_EQ(withoutMap.status, 0) << "without a map nothing is patched";
}

namespace {

// The code the GPU must read for a kernel binary linked with `map`: the first executable's OBJC with the fix-ups of
// every mapped uniform applied through the compiler's applier, then its code relocations at `codeAddress`.
std::vector<uint8_t> expectedUpload(const std::vector<uint8_t> &bytes, const std::vector<std::pair<std::string, uint64_t>> &map,
                                    uint64_t codeAddress)
{
    chunktest::Arena arena;
    const chunktest::ReadResult read = chunktest::readContainer(bytes, arena);
    if (read.status != 0 || !read.root || !read.root->ccom || read.root->ccom->cmmn.nof_ebin == 0)
        return {};
    const cmpbe_chunk_CMMN &cmmn = read.root->ccom->cmmn;
    const cmpbe_chunk_EBIN &ebin = cmmn.ebin[0];
    std::vector<uint8_t> code(ebin.objc.data, ebin.objc.data + ebin.objc.size);
    for (const auto &[name, value] : map)
        for (uint32_t i = 0; i < cmmn.suni.count; ++i) {
            const cmpbe_chunk_SYMB &symbol = cmmn.suni.symb[i];
            const char *text = reinterpret_cast<const char *>(symbol.name.data);
            if (!text || std::string(text, symbol.name.size).c_str() != name)
                continue;
            std::vector<clcc_reloc_entry> entries;
            for (uint32_t f = 0; f < symbol.nof_fixp; ++f)
                entries.push_back({symbol.fixp[f].kind, symbol.fixp[f].offset, symbol.fixp[f].value,
                                   symbol.fixp[f].needs_high});
            const clcc_reloc_group group{0, entries.data(), uint32_t(entries.size())};
            const clcc_reloc_list list{&group, 1};
            EXPECT_EQ(clcc_apply_relocations(code.data(), uint32_t(code.size()), value, &list), 0) << name;
        }
    if (ebin.grel)
        for (uint32_t i = 0; i < ebin.grel->nof_global_relo; ++i)
            EXPECT_EQ(clpomp_apply_code_relocation(code.data(), uint32_t(code.size()), codeAddress, &ebin.grel->relo[i]), 0);
    return code;
}

// The descriptor names the code's GPU address, and the GPU reads there the binary's OBJC as the link must have
// patched it.
void expectDescriptorNamesTheUploadedCode(const Linked &link, const std::vector<uint8_t> &bytes,
                                          const std::vector<std::pair<std::string, uint64_t>> &map)
{
    ASSERT_EQ(link.status, 0);
    const std::vector<uint8_t> descriptor = link.gpuDescriptor();
    ASSERT_EQ(descriptor.size(), CLPOM_DESCRIPTOR_SIZE);
    uint64_t address = 0;
    for (int i = 7; i >= 0; --i)
        address = address << 8 | descriptor[i];
    EXPECT_EQ(address, link.program->code_gpu_address);
    const std::vector<uint8_t> expected = expectedUpload(bytes, map, address);
    if (expected.empty()) {
        EXPECT_EQ(address, 0u) << "no code, no address";
        return;
    }
    EXPECT_EQ(link.gpuCode(expected.size()), expected);
}

const char kPsvName[] = "__bifl_psv_struct_ptr";

} // namespace

// The compiler's own applier patches the fix-ups of an external symbol: data fields of 1, 2, 4 and 8 bytes take
// the symbol's value plus their addend (the high word where asked), in every executable; a kind it does not know or
// a field past the code fails the link with its status before any program exists.
TEST(ClpomRelocation, ExternalSymbolsThroughTheCompilersApplier)
{
    enum : uint32_t { Data1 = 0, Data2 = 1, Data4 = 2, Data8 = 3 };
    const uint64_t psv = 0x1'2345'6780;
    SymbolMap map;
    map.add(kPsvName, psv);

    auto kernelWith = [](std::vector<cmpbe_chunk_FIXP> fixups) {
        Kernel k;
        k.value("x", uintType()).value(kPsvName, uintType());
        k.uniforms[1].fixups = std::move(fixups);
        k.code(24);
        k.executables[0].hasRelocations = true;
        k.executables[0].relocations = {{12, CMPBE_RELO_KIND_ABS16, 0}};
        k.executables.push_back(k.executables[0]);
        k.executables[1].code.resize(40);
        return k;
    };
    const std::vector<uint8_t> bytes = write(kernelWith({{Data4, 0, 0x10, 0},
                                                         {Data4, 4, 0, 1},
                                                         {Data2, 8, 2, 0},
                                                         {Data1, 10, 0, 0},
                                                         {Data8, 16, 8, 0}}));
    {
        Linked link(bytes, map.get());
        ASSERT_EQ(link.status, 0);
        std::vector<uint8_t> golden = kernelWith({}).executables[0].code;
        const uint8_t patched[] = {0x90, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00, 0x00, 0x82, 0x67, 0x80};
        std::copy(std::begin(patched), std::end(patched), golden.begin());
        const uint8_t wide[] = {0x88, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00, 0x00};
        std::copy(std::begin(wide), std::end(wide), golden.begin() + 16);
        const uint16_t abs16 = uint16_t(golden[12] | golden[13] << 8) + uint16_t(link.program->code_gpu_address);
        golden[12] = uint8_t(abs16);
        golden[13] = uint8_t(abs16 >> 8);
        EXPECT_EQ(link.gpuCode(24), golden) << "fix-ups first, then the code relocation on top";
        expectDescriptorNamesTheUploadedCode(link, bytes, {{kPsvName, psv}});
    }

    struct Refusal {
        const char *what;
        cmpbe_chunk_FIXP fixup;
    } const refusals[] = {
        {"an 8-byte field past the first executable's code", {Data8, 20, 0, 0}},
        {"a field past the second executable's code", {Data4, 40, 0, 0}},
        {"a kind the compiler does not know", {7, 0, 0, 0}},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        Linked link(write(kernelWith({r.fixup})), map.get());
        EXPECT_EQ(link.status, 2);
        EXPECT_EQ(link.program, nullptr);
    }
}

namespace {

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the developer driver builds the source and generates every kernel of it. It runs in a directory of its
// own, where it writes its assembly files.
bool developerDriverGeneratesEveryKernel(const std::filesystem::path &source)
{
    char dir[] = "/tmp/clpom-kernels-XXXXXX";
    if (!mkdtemp(dir))
        return false;
    const std::string command = std::string("cd '") + dir + "' && exec '" CLPOM_DEVELOPER_DRIVER "' -b sarvoth32 -emit=asm '" +
                                source.string() + "' -o out.clcc >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::filesystem::remove_all(dir);
    return status == 0;
}

// Builds the source for a core and links every kernel it holds; answers how many it linked. The kernels' binaries
// are appended to binaries when it is given.
uint32_t buildAndLinkEveryKernel(clcc_context context, uint32_t coreId, const std::string &source, uint64_t psv,
                                 std::vector<std::vector<uint8_t>> *binaries = nullptr)
{
    SymbolMap map;
    map.add(kPsvName, psv);
    clcc_compiler compiler = nullptr;
    EXPECT_EQ(clcc_compiler_create(1, 32, coreId, context, &compiler), 0);
    if (!compiler)
        return 0;
    uint32_t linked = 0;
    EXPECT_EQ(clcc_build(compiler, source.c_str(), ""), 0) << clcc_get_build_log(compiler);
    clcc_kernel_names names{};
    EXPECT_EQ(clcc_get_kernel_names(compiler, &names), 0);
    for (uint32_t i = 0; i < names.count; ++i) {
        SCOPED_TRACE(names.names[i]);
        clcc_kernel kernel = nullptr;
        clcc_binary_desc binary{};
        EXPECT_EQ(clcc_get_kernel(compiler, names.names[i], &kernel), 0) << clcc_get_build_log(compiler);
        if (!kernel || clcc_kernel_get_binary(&kernel, &binary) != 0) {
            ADD_FAILURE() << "no kernel binary";
            continue;
        }
        const std::vector<uint8_t> bytes(binary.data, binary.data + binary.size);
        if (binaries)
            binaries->push_back(bytes);
        Linked link(bytes, map.get());
        expectDescriptorNamesTheUploadedCode(link, bytes, {{kPsvName, psv}});
        if (link.status == 0)
            ++linked;
    }
    EXPECT_EQ(clcc_compiler_destroy(compiler), 0);
    return linked;
}

} // namespace

// The two kernels every OpenCL driver first meets go the whole road on both cores the compiler's tests use: built
// from source in-process, each kernel's binary is read, linked and uploaded, and the GPU reads its code, fix-ups
// applied, at the address its descriptor names. The cores share the process: built in either order, a core's
// binaries are the same.
TEST(ClpomCompiledKernels, FirstKernelsBuildLinkAndUpload)
{
    const char *const sources[] = {
        "kernel void k(global float *p){p[0]=p[1]*2.0f;}",
        "kernel void k(global float *a, global float *b){size_t i=get_global_id(0); b[i]=a[i]*2.0f;}",
    };
    const uint32_t cores[] = {0xc0000u, 0xd0000u};
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> byOrder[2];
    for (int order = 0; order < 2; ++order) {
        clcc_context compilerContext = nullptr;
        ASSERT_EQ(clcc_context_create(&compilerContext, nullptr), 0);
        for (int c = 0; c < 2; ++c) {
            const uint32_t core = cores[order ? 1 - c : c];
            for (const char *source : sources) {
                SCOPED_TRACE(source);
                SCOPED_TRACE(core);
                EXPECT_EQ(buildAndLinkEveryKernel(compilerContext, core, source, 0x4000'0000, &byOrder[order][core]),
                          1u);
            }
        }
        EXPECT_EQ(clcc_context_destroy(compilerContext), 0);
    }
    for (uint32_t core : cores) {
        SCOPED_TRACE(core);
        ASSERT_EQ(byOrder[0][core].size(), 2u);
        EXPECT_EQ(byOrder[0][core], byOrder[1][core]);
    }
    EXPECT_NE(byOrder[0][cores[0]], byOrder[0][cores[1]]) << "the cores' binaries name their cores";
}

// Every kernel that the developer driver generates from the OpenCL C sources of the compiler's test suites links:
// its fix-ups go through the compiler's applier and its descriptor names the uploaded copy of its code. Sources the
// driver does not build through code generation are not the link's to answer for.
TEST(ClpomCompiledKernels, EveryGeneratedKernelLinks)
{
    std::vector<std::filesystem::path> sources;
    for (const char *dir : {CLPOM_COMPILER_SOURCE_DIRS})
        for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
            if (entry.path().extension() == ".cl")
                sources.push_back(entry.path());
    ASSERT_FALSE(sources.empty());
    std::sort(sources.begin(), sources.end());

    clcc_context compilerContext = nullptr;
    ASSERT_EQ(clcc_context_create(&compilerContext, nullptr), 0);
    uint32_t generated = 0;
    for (const std::filesystem::path &source : sources) {
        if (!developerDriverGeneratesEveryKernel(source))
            continue;
        SCOPED_TRACE(source.string());
        generated += buildAndLinkEveryKernel(compilerContext, 0, readFile(source), 0x4000'0000);
    }
    EXPECT_EQ(clcc_context_destroy(compilerContext), 0);
    std::printf("%zu sources, %u kernels generated and linked\n", sources.size(), generated);
    // The driver builds several of these sources through code generation (the README kernel's shape among them).
    EXPECT_GT(generated, 0u);
}

// libFuzzer target of the program object model: mutated kernel binaries linked on a common context over the
// device model, with external symbols to resolve through a fix-up applier that writes inside the code it is given.
// Every input ends in a status; once its program is released, the host heap, the linear allocator and the model's
// regions and mappings are as they were before the first input.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "clcc/ClccKernel.h"
#include "clpom_fixture.h"
#include "clpom_holdings.h"
#include "clpom_program.h"

namespace {

cctx_context *g_context;
clpomtest::Holdings g_baseline;
cutils_str_map g_symbols;

int patchInsideTheCode(const char *, uint8_t *code, uint32_t size, uint64_t value, const clcc_reloc_entry *entries,
                       uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].offset > size || size - entries[i].offset < 4)
            return 3;
        const uint32_t word = uint32_t((entries[i].high ? value >> 32 : value) + entries[i].value);
        std::memcpy(code + entries[i].offset, &word, sizeof word);
    }
    return 0;
}

void *allocate(void *, size_t size) { return std::malloc(size); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("VESK_DEVICE_MODEL", "1", 1);
    g_context = cctx_new();
    if (!g_context)
        std::abort();
    clpomtest::watchHeap(&g_context->opencl.heap);
    clcc::setFixupApplier(patchInsideTheCode);
    cutils_str_map_init(&g_symbols, nullptr, allocate, std::free);
    for (const char *name : {"__bifl_psv_struct_ptr", "x", "a", "b", "arg0", "arg3"})
        cutils_str_map_insert(&g_symbols, name, reinterpret_cast<void *>(uintptr_t(0x1'2000'0040)), false);
    // The first link makes what every later one reuses: the program heap's range, a descriptor slab page.
    const std::vector<uint8_t> warm = clpomtest::write(clpomtest::kernelWithArguments(10));
    clpom_program *program = nullptr;
    if (clpom_linker_link_program(g_context, &program, warm.data(), &g_symbols, uint32_t(warm.size())) != 0)
        std::abort();
    clpom_program_release(program);
    g_baseline = clpomtest::Holdings::now(g_context);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    clpom_program *program = nullptr;
    const int status = clpom_linker_link_program(g_context, &program, data, &g_symbols, uint32_t(size));
    if (status < 0 || status > 3)
        std::abort(); // the fix-up applier here answers 0 or 3
    if (status == 0 && (!program || !program->descriptor))
        std::abort();
    clpom_program_release(program);
    const clpomtest::Holdings after = clpomtest::Holdings::now(g_context);
    if (!(after == g_baseline)) {
        std::cerr << "status " << status << ": the link left " << after << " where there were " << g_baseline << "\n";
        std::abort();
    }
    return 0;
}

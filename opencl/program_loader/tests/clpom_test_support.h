// What the program object model's tests share: a common context over the device model, links that release
// their program, and the state a link must leave as it found it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "cctx_context.h"
#include "cdbg_env.h"
#include "clpom_fixture.h"
#include "clpom_heap_counter.h"
#include "clpom_holdings.h"
#include "clpom_program.h"
#include "plat_model.h"

namespace clpomtest {

// One common context over the device model for the whole test program.
class ContextEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("VESK_DEVICE_MODEL", "1", 1);
        ASSERT_EQ(cdbg_env_set("VESK_DEVICE_MODEL", "1"), 0);
        plat_model_reset();
        context_ = cctx_new();
        ASSERT_NE(context_, nullptr);
        watchHeap(&context_->opencl.heap);
    }
    void TearDown() override
    {
        watchHeap(nullptr);
        cctx_release(context_);
        context_ = nullptr;
    }
    static cctx_context *context() { return context_; }

private:
    static inline cctx_context *context_ = nullptr;
};

// One link of a binary on the test context; the program goes with the object.
struct Linked {
    int status = -1;
    clpom_program *program = nullptr;

    explicit Linked(const std::vector<uint8_t> &bytes, const cutils_str_map *map = nullptr)
    {
        status = clpom_linker_link_program(ContextEnvironment::context(), &program, bytes.data(), map,
                                           uint32_t(bytes.size()));
    }
    ~Linked() { clpom_program_release(program); }
    Linked(const Linked &) = delete;
    Linked &operator=(const Linked &) = delete;

    const clpom_symbol *uniform(const char *name) const
    {
        int32_t index;
        return clpom_symbol_lookup(&program->uniforms, name, &index);
    }
    // The location record of a uniform's leaf: the symbol's location index plus the leaf's.
    const clpom_location *location(const char *name, uint32_t leaf = 0) const
    {
        const clpom_symbol *symbol = uniform(name);
        if (!symbol || symbol->location_index < 0 || uint32_t(symbol->location_index) + leaf >= program->uniform_table.count)
            return nullptr;
        return static_cast<const clpom_location *>(program->uniform_table.entries[symbol->location_index + leaf].target);
    }
    // What the GPU reads of the uploaded code and of the descriptor.
    std::vector<uint8_t> gpuCode(size_t size) const { return gpuBytes(program->code_gpu_address, size); }
    std::vector<uint8_t> gpuDescriptor() const { return gpuBytes(program->descriptor_memory.address, CLPOM_DESCRIPTOR_SIZE); }

    static std::vector<uint8_t> gpuBytes(uint64_t address, size_t size)
    {
        std::vector<uint8_t> bytes(size);
        if (plat_model_gpu_read(address, bytes.data(), size) != 0)
            bytes.clear();
        return bytes;
    }
};

// Links once, so that what every later link reuses exists (the program heap's range, a descriptor slab page, a
// mapping of the code), and gives what the driver holds after that program is gone.
inline Holdings holdingsAfterOneLink(const std::vector<uint8_t> &bytes)
{
    {
        Linked warm(bytes);
        EXPECT_EQ(warm.status, 0);
    }
    return Holdings::now(ContextEnvironment::context());
}

// A map of external symbol values, as the runtime hands it to the link.
class SymbolMap {
public:
    SymbolMap() { cutils_str_map_init(&map_, nullptr, [](void *, size_t size) { return std::malloc(size); }, std::free); }
    ~SymbolMap() { cutils_str_map_term(&map_); }
    SymbolMap(const SymbolMap &) = delete;
    SymbolMap &operator=(const SymbolMap &) = delete;
    SymbolMap &add(const char *name, uint64_t value)
    {
        EXPECT_EQ(cutils_str_map_insert(&map_, name, reinterpret_cast<void *>(uintptr_t(value)), true), 0u);
        return *this;
    }
    const cutils_str_map *get() const { return &map_; }

private:
    cutils_str_map map_;
};

} // namespace clpomtest

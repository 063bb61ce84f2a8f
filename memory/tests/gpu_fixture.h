// A common context with the kernel-driver connection to the device model, the hoard and the context's host heap,
// for tests of the GPU memory front-ends. There is no purge thread: tests run purge steps themselves.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base_mem.h"
#include "cctx_context.h"
#include "cdbg_env.h"
#include "cmemp_alloc.h"
#include "cmemp_hoard.h"
#include "plat_model.h"

inline plat_model_memory_stats ModelStats()
{
    plat_model_memory_stats stats;
    plat_model_memory_stats_get(&stats);
    return stats;
}

class GpuMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VESK_DEVICE_MODEL", "1", 1);
        ASSERT_EQ(cdbg_env_set("VESK_DEVICE_MODEL", "1"), 0);
        plat_model_reset();
        ctx_ = static_cast<cctx_context *>(calloc(1, sizeof(cctx_context)));
        ASSERT_NE(ctx_, nullptr);
        cctx_context_init(ctx_);
        ASSERT_EQ(base_context_init(&ctx_->base, 0), 1);
        ASSERT_EQ(cmemp_hoard_init(ctx_, &ctx_->cmem.hoard), 1);
        ASSERT_EQ(cmem_hmem_heap_init(&ctx_->cmem.host_heap, ctx_, 12, 0x1000000), 0);
        cmemp_hoardp_reset_idle_count();
    }

    void TearDown() override
    {
        cmem_hmem_heap_term(&ctx_->cmem.host_heap);
        cmemp_hoard_term(ctx_, &ctx_->cmem.hoard);
        plat_model_memory_stats stats = ModelStats();
        EXPECT_EQ(stats.regions, 0u) << "the hoard left GPU memory behind";
        EXPECT_EQ(stats.mappings, 0u) << "the hoard left a mapping behind";
        base_context_term(&ctx_->base);
        free(ctx_);
        plat_model_reset();
    }

    cmem_hoard *hoard() { return &ctx_->cmem.hoard; }

    // Imports a buffer of `bytes` bytes (a memfd standing in for a dma_buf) that holds `text` at `offset`, as GPU
    // memory the GPU may read and write; 0 on failure.
    base_mem_handle importBuffer(uint64_t bytes, const char *text, uint64_t offset, uint64_t *pages)
    {
        int buffer = memfd_create("imported", MFD_CLOEXEC);
        if (buffer < 0)
            return 0;
        base_mem_handle handle = 0;
        size_t length = strlen(text) + 1;
        if (ftruncate(buffer, (off_t)bytes) == 0 && pwrite(buffer, text, length, (off_t)offset) == (ssize_t)length)
            handle = base_mem_import(&ctx_->base, BASE_MEM_IMPORT_TYPE_DESCRIPTOR, &buffer, 0xf, pages);
        close(buffer);  // the region holds the memory
        return handle;
    }

    // Releases everything the hoard retains, as idle purge steps eventually do.
    void purgeEverything()
    {
        osup_mutex_lock(&hoard()->mutex);
        for (int i = 0; i < 64 && (hoard()->surplus_bytes || hoard()->cached_map_bytes); ++i) {
            __atomic_store_n(&ctx_->cmem.activity, 0u, __ATOMIC_RELAXED);
            cmemp_hoardp_purge_step(hoard());
        }
        osup_mutex_unlock(&hoard()->mutex);
    }

    cctx_context *ctx_ = nullptr;
};

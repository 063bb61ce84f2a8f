// A common context on the device model with the object model started, and a small instance kind over one GPU
// allocation for tests of the common template, instance and editor machinery.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <utility>

#include "cctx_context.h"
#include "cobjp_object.h"
#include "cutils_histogram.h"
#include "plat_model.h"

inline plat_model_memory_stats ModelStats()
{
    plat_model_memory_stats stats;
    plat_model_memory_stats_get(&stats);
    return stats;
}

// Live allocations and bytes counted in a memory channel of the context.
inline std::pair<uint64_t, uint64_t> CountedInChannel(cctx_context *ctx, uint32_t channel)
{
    cutils_histogram_bin *bins = cutils_histogram_bins(ctx->memory_channels[channel]);
    uint64_t count = 0, bytes = 0;
    for (uint32_t i = 0; i < CCTX_MEMORY_HISTOGRAM_BINS; ++i) {
        count += bins[i].count;
        bytes += bins[i].weight;
    }
    return {count, bytes};
}

// Instance of the test kind: one allocation, and a counter of frees shared by the test.
struct TestInstance {
    cobj_instance base;
    cmem_allocation allocation;
    int *frees;
};

inline void TestInstanceRelease(cutils_refcount *record)
{
    TestInstance *instance = reinterpret_cast<TestInstance *>(record);
    cmem_heap_free(&instance->allocation);
    if (instance->frees)
        __atomic_add_fetch(instance->frees, 1, __ATOMIC_RELAXED);
    free(instance);
}

inline void TestImportHandles(cobj_instance *instance, uint64_t *handles, uint32_t capacity)
{
    for (uint32_t i = 0; i < capacity && i < instance->import_count; ++i)
        handles[i] = 0x1000u * (i + 1);
}

inline drv_status TestCopyContents(cobj_instance *, cobj_instance *, void *argument)
{
    ++*static_cast<int *>(argument);
    return DRV_STATUS_OK;
}

inline drv_status OtherCopyContents(cobj_instance *, cobj_instance *, void *)
{
    return DRV_STATUS_OK;
}

const cobj_instance_ops kTestOps = {TestImportHandles, TestCopyContents, NULL};

// Makes an instance of the test kind, with `bytes` of GPU memory from `heap` when both are given.
inline TestInstance *NewTestInstance(cctx_context *ctx, uint32_t timestamp_id, int *frees, cmem_heap *heap = NULL,
                                     uint64_t bytes = 0, uint32_t align_exp = 0,
                                     const cobj_instance_ops *ops = &kTestOps)
{
    TestInstance *instance = static_cast<TestInstance *>(calloc(1, sizeof(TestInstance)));
    if (!instance)
        return NULL;
    if (heap && cmem_heap_alloc(heap, &instance->allocation, bytes, align_exp) != 0) {
        free(instance);
        return NULL;
    }
    cobjp_instance_init(&instance->base, ctx, timestamp_id, 0, heap, ops, TestInstanceRelease);
    instance->frees = frees;
    return instance;
}

class ObjectContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VESK_DEVICE_MODEL", "1", 1);
        plat_model_reset();
        ctx_ = cctx_new();
        ASSERT_NE(ctx_, nullptr);
    }

    void TearDown() override
    {
        cctx_release(ctx_);
        EXPECT_EQ(ModelStats().regions, 0u) << "GPU memory left behind";
        plat_model_reset();
    }

    cctx_context *ctx_ = nullptr;
};

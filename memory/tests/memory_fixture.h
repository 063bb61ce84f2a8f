// A bare common context for allocator tests: the channel histograms and a hoard, without the purge thread
// (tests run purge steps themselves) and without the other start-up rows.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "cctx_context.h"
#include "cmemp_alloc.h"
#include "cmemp_hoard.h"
#include "cmemp_util.h"

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx_ = static_cast<cctx_context *>(calloc(1, sizeof(cctx_context)));
        ASSERT_NE(ctx_, nullptr);
        cctx_context_init(ctx_);
        ASSERT_EQ(cmemp_hoard_init(ctx_, hoard()), 1);
        cmemp_hoardp_reset_idle_count();
    }

    void TearDown() override
    {
        endHoard();
        free(ctx_);
    }

    // Releases the test's bindings and terminates the hoard (once).
    void endHoard()
    {
        if (hoard_ended_)
            return;
        for (cmem_subhoard_binding *binding : bindings_)
            cmemp_subhoard_release(binding);
        bindings_.clear();
        cmemp_hoard_term(ctx_, hoard());
        hoard_ended_ = true;
    }

    cmem_hoard *hoard() { return &ctx_->cmem.hoard; }

    // A binding on the host subhoard, released at tear-down; `granule_exp` pretends a coarser granule, as GPU
    // memory has, to test the rules that depend on it.
    cmem_subhoard_binding *hostBinding(uint32_t channel = CCTX_MEMORY_CHANNEL_UNNAMED, uint32_t granule_exp = 0)
    {
        cmem_subhoard_binding *binding = cmemp_subhoard_retain(cmemp_subhoard_acquire_hmem(hoard()),
                                                               cctx_memory_channel_histogram(ctx_, channel), this);
        EXPECT_NE(binding, nullptr);
        binding->granule_exp = granule_exp;
        bindings_.push_back(binding);
        return binding;
    }

    // Live allocations and bytes of one channel's histogram.
    void channelTotals(uint32_t channel, uint64_t *count, uint64_t *bytes)
    {
        cutils_histogram *h = ctx_->memory_channels[channel];
        cutils_histogram_bin *bins = cutils_histogram_bins(h);
        *count = *bytes = 0;
        for (uint32_t i = 0; i < h->bin_count; ++i) {
            *count += bins[i].count;
            *bytes += bins[i].weight;
        }
    }

    static size_t listLength(const cutils_dlist &list)
    {
        size_t n = 0;
        for (cutils_dlist_item *it = list.head; it; it = it->next)
            ++n;
        return n;
    }

    cctx_context *ctx_ = nullptr;
    std::vector<cmem_subhoard_binding *> bindings_;
    bool hoard_ended_ = false;
};

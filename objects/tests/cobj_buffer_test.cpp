// Buffer templates and instances on the device model: allocation and counting, copy-on-write replacement,
// copies with excluded ranges, external buffers and refused sizes.
#include <string.h>

#include "cobj_buffer.h"
#include "cobj_fixture.h"
#include "cutils_histogram.h"

namespace {

// The shared address is what lets Bytes use a buffer's GPU address directly as a CPU pointer.
constexpr uint32_t kClass = 0xf | CMEM_FLAG_SAME_VA; // CPU and GPU read and write, one address

// Teardown in ObjectContextTest expects no GPU memory regions to remain, so a test must release
// each template and instance reference it holds.
class BufferTest : public ObjectContextTest {
protected:
    // Live allocations and bytes counted in the buffer channel.
    std::pair<uint64_t, uint64_t> Counted()
    {
        // Summing over all bins makes the result independent of the bin a size falls into: two
        // live buffers of 8192 bytes give {2, 16384}.
        cutils_histogram *histogram = ctx_->memory_channels[CCTX_MEMORY_CHANNEL_BUFFER];
        cutils_histogram_bin *bins = cutils_histogram_bins(histogram);
        uint64_t count = 0, bytes = 0;
        for (uint32_t i = 0; i < CCTX_MEMORY_HISTOGRAM_BINS; ++i) {
            count += bins[i].count;
            bytes += bins[i].weight;
        }
        return {count, bytes};
    }

    cobj_buffer_template *NewBuffer(uint64_t size, uint8_t fill)
    {
        // The 12 is an alignment exponent, 2^12 = 4096, which the creation test checks on the GPU
        // address.
        cobj_buffer_template *tmpl = cobj_buffer_template_new(ctx_, kClass, size, 12);
        EXPECT_NE(tmpl, nullptr);
        // A failed EXPECT does not leave the function, and ASSERT cannot be used where a value is
        // returned, so null is checked before the fill.
        if (tmpl)
            memset(Bytes(tmpl->base.instance), fill, size);
        return tmpl;
    }

    static uint8_t *Bytes(cobj_instance *instance)
    {
        return reinterpret_cast<uint8_t *>(cobj_buffer_instance_get_gpu_va(reinterpret_cast<cobj_buffer_instance *>(instance)));
    }

    static cobj_buffer_instance *Current(cobj_buffer_template *tmpl)
    {
        // Borrows the template's instance without taking a reference: the pointer must not be
        // released and holds only while the template keeps that instance. Tests that need it
        // longer call cobj_buffer_template_get_current_instance and release the result.
        return reinterpret_cast<cobj_buffer_instance *>(tmpl->base.instance);
    }
};

TEST_F(BufferTest, CreationCountsTheMemoryAndReleaseGivesItBack)
{
    for (uint64_t size : {4096ull, 65536ull, 1ull << 20}) {
        cobj_buffer_template *tmpl = NewBuffer(size, 0x11);
        ASSERT_NE(tmpl, nullptr);
        cobj_buffer_instance *instance = cobj_buffer_template_get_current_instance(tmpl);
        EXPECT_EQ(cobj_buffer_instance_get_size(instance), size);
        EXPECT_EQ(cobj_buffer_instance_get_gpu_va(instance) % 4096, 0u);
        EXPECT_EQ(instance->base.timestamp_id, 1u);
        EXPECT_EQ(instance->base.import_count, 0u);
        EXPECT_EQ(Counted(), std::make_pair(uint64_t{1}, size));
        // Filled with 5 so that a stray write would show: a buffer without imports returns 0 and
        // leaves the array alone.
        uint64_t pair[2] = {5, 5};
        EXPECT_EQ(cobj_buffer_instance_get_import_handles(instance, pair, true), 0u);
        EXPECT_EQ(pair[0], 5u);
        // The template and this caller each hold a reference, so the memory is given back only
        // after both releases.
        cobj_instance_release(&instance->base);
        cobj_template_release(&tmpl->base);
        EXPECT_EQ(Counted(), std::make_pair(uint64_t{0}, uint64_t{0}));
    }
}

TEST_F(BufferTest, RefusedSizesLeaveNothingAllocatedOrCounted)
{
    EXPECT_EQ(cobj_buffer_template_new(ctx_, kClass, 1ull << 40, 12), nullptr);
    // Adding 4095 to round this size up to pages would wrap to 4094, so the case shows that a huge
    // request is not taken for a tiny one.
    EXPECT_EQ(cobj_buffer_template_new(ctx_, kClass, UINT64_MAX, 0), nullptr);
    EXPECT_EQ(Counted(), std::make_pair(uint64_t{0}, uint64_t{0}));
}

// A new instance gets fresh memory of the same size; the replaced one keeps its memory and contents while held,
// and the two copy between each other.
TEST_F(BufferTest, ReplacedInstanceKeepsItsMemoryWhileHeld)
{
    cobj_buffer_template *tmpl = NewBuffer(8192, 0x5a);
    // This extra reference keeps the first instance alive once the template moves on to the next.
    cobj_buffer_instance *old = cobj_buffer_template_get_current_instance(tmpl);
    cobj_instance *made = nullptr;
    ASSERT_EQ(cobj_template_create_instance(&tmpl->base, &made), DRV_STATUS_OK);
    cobj_buffer_instance *fresh = reinterpret_cast<cobj_buffer_instance *>(made);
    EXPECT_NE(fresh->allocation.gpu_va, old->allocation.gpu_va);
    EXPECT_EQ(fresh->size, 8192u);
    EXPECT_EQ(fresh->base.timestamp_id, 2u);
    EXPECT_EQ(Counted(), std::make_pair(uint64_t{2}, uint64_t{16384}));
    EXPECT_EQ(Bytes(&old->base)[8191], 0x5a);
    // Cleared first, so that 0x5a found after the copy can only come from the old instance. The
    // null argument excludes no range.
    memset(Bytes(made), 0, 8192);
    EXPECT_EQ(cobj_instance_copy_contents(&old->base, made, nullptr), DRV_STATUS_OK);
    EXPECT_EQ(Bytes(made)[0], 0x5a);
    EXPECT_EQ(Bytes(made)[8191], 0x5a);
    // The template already refers to the new instance, so this drops the last reference to the old
    // one and the count falls from 2 to 1.
    cobj_instance_release(&old->base);
    EXPECT_EQ(Counted(), std::make_pair(uint64_t{1}, uint64_t{8192}));
    cobj_instance_release(made);
    cobj_template_release(&tmpl->base);
}

TEST_F(BufferTest, CopiesLeaveTheExcludedRangeAndRefuseRangesOutsideTheBuffer)
{
    // A refused copy must write nothing, so the failing rows keep all 4096 bytes. An empty range
    // at the very end (4096+0) is valid and excludes nothing, while 4000+200 ends at 4200, outside
    // the buffer. In the last row offset plus size wraps to 9, which a plain check of the sum
    // against 4096 would accept.
    struct Case {
        uint64_t offset, size;
        drv_status status;
        uint64_t first_kept, end_kept; // bytes of the destination that keep their old value
    } cases[] = {
        {0, 4096, DRV_STATUS_OK, 0, 4096},
        {0, 100, DRV_STATUS_OK, 0, 100},
        {100, 200, DRV_STATUS_OK, 100, 300},
        {4000, 96, DRV_STATUS_OK, 4000, 4096},
        {4096, 0, DRV_STATUS_OK, 4096, 4096},
        {4000, 200, DRV_STATUS_FAILED, 0, 4096},
        {5000, 10, DRV_STATUS_FAILED, 0, 4096},
        {UINT64_MAX - 10, 20, DRV_STATUS_FAILED, 0, 4096},
    };
    cobj_buffer_template *source = NewBuffer(4096, 0xaa);
    cobj_buffer_template *destination = NewBuffer(4096, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.offset << "+" << c.size);
        uint8_t *bytes = Bytes(&Current(destination)->base);
        // Bytes copied by the previous case would otherwise look like a result of this one.
        memset(bytes, 0, 4096);
        cobj_buffer_range range = {c.offset, c.size};
        EXPECT_EQ(cobj_buffer_instance_copy_contents(Current(source), Current(destination), &range), c.status);
        // Probes both sides of each edge: for 100+200, bytes 99 and 300 are copied while 100 and
        // 299 stay 0. With first_kept 0 the subtraction wraps to UINT64_MAX, which the bound check
        // below skips.
        for (uint64_t i : {uint64_t{0}, c.first_kept - 1, c.first_kept, c.end_kept - 1, c.end_kept, uint64_t{4095}}) {
            if (i >= 4096)
                continue;
            bool kept = i >= c.first_kept && i < c.end_kept;
            EXPECT_EQ(bytes[i], kept ? 0 : 0xaa) << "byte " << i;
        }
    }
    // Unequal sizes are refused with or without a range, even though 4096 bytes would fit into
    // 8192.
    cobj_buffer_template *other = NewBuffer(8192, 0);
    cobj_buffer_range range = {0, 10};
    EXPECT_EQ(cobj_buffer_instance_copy_contents(Current(source), Current(other), &range), DRV_STATUS_FAILED);
    EXPECT_EQ(cobj_buffer_instance_copy_contents(Current(source), Current(other), nullptr), DRV_STATUS_FAILED);
    EXPECT_EQ(Bytes(&Current(other)->base)[0], 0);
    for (cobj_buffer_template *tmpl : {source, destination, other})
        cobj_template_release(&tmpl->base);
}

TEST_F(BufferTest, ExternalBufferWrapsTheCallersMemoryAndGivesItBack)
{
    cmem_heap *heap;
    ASSERT_EQ(cobjp_allocators_get_heap(&heap, ctx_, kClass), DRV_STATUS_OK);
    cobj_buffer_memory memory;
    ASSERT_EQ(cmem_heap_alloc(heap, &memory.allocation, 4096, 12), 0);
    // Smaller than the 4096 bytes allocated, to show that the instance reports this size and not
    // that of the allocation.
    memory.size = 3000;
    struct Released {
        int calls = 0;
        uint64_t gpu_va = 0;
    } released;
    // The wrapped memory stays the caller's, so the callback has to free it. The lambda captures
    // nothing, which lets it convert to a plain function pointer; its state travels through
    // user_data.
    auto release = [](cmem_allocation *allocation, void *user_data) {
        Released *r = static_cast<Released *>(user_data);
        ++r->calls;
        r->gpu_va = allocation->gpu_va;
        cmem_heap_free(allocation);
    };
    for (bool untracked : {false, true}) {
        cobj_buffer_template *tmpl = nullptr;
        cobj_buffer_memory wrapped = memory;
        // The first round's callback has already freed the original allocation, so the second
        // round needs its own.
        if (untracked)
            ASSERT_EQ(cmem_heap_alloc(heap, &wrapped.allocation, 4096, 12), 0);
        ASSERT_EQ(cobj_buffer_template_new_external(&tmpl, ctx_, untracked, &wrapped, release, &released),
                  DRV_STATUS_OK);
        EXPECT_FALSE(cobj_template_can_create_instance(&tmpl->base));
        cobj_buffer_instance *instance = Current(tmpl);
        EXPECT_EQ(cobj_buffer_instance_get_gpu_va(instance), wrapped.allocation.gpu_va);
        EXPECT_EQ(cobj_buffer_instance_get_size(instance), 3000u);
        EXPECT_EQ(instance->base.timestamp_id, untracked ? 0u : 1u);
        EXPECT_EQ(instance->base.heap, nullptr);
        EXPECT_EQ(Counted(), std::make_pair(uint64_t{0}, uint64_t{0}));
        EXPECT_EQ(cobj_template_create_instance(&tmpl->base, nullptr), DRV_STATUS_FAILED);

        cobj_surface_plane planes[COBJ_SURFACE_MAX_PLANES] = {};
        // The strides pass through with their signs, and the size stays the full 3000 bytes, not
        // reduced by the offset of 512. Only the plane at the given index is filled.
        cobj_buffer_instance_get_surface_plane(instance, 2, -256, 8192, 512, planes);
        EXPECT_EQ(planes[2].allocation.gpu_va, wrapped.allocation.gpu_va);
        EXPECT_EQ(planes[2].size, 3000u);
        EXPECT_EQ(planes[2].row_stride, -256);
        EXPECT_EQ(planes[2].slice_stride, 8192);
        EXPECT_EQ(planes[2].offset, 512u);
        EXPECT_EQ(planes[1].size, 0u);

        int before = released.calls;
        cobj_template_release(&tmpl->base);
        EXPECT_EQ(released.calls, before + 1);
        EXPECT_EQ(released.gpu_va, wrapped.allocation.gpu_va);
    }
}

TEST_F(BufferTest, EditorsCoverTheBufferOrARange)
{
    cobj_buffer_template *tmpl = NewBuffer(4096, 0);
    cobj_buffer_instance *instance = Current(tmpl);
    cobj_editor *whole = nullptr, *range = nullptr;
    ASSERT_EQ(cobj_buffer_instance_editor_new(instance, &whole), DRV_STATUS_OK);
    // Covers bytes 1000 to 1023, so byte 1024 below is the first that must keep its 0.
    ASSERT_EQ(cobj_buffer_instance_range_editor_new(instance, 1000, 24, &range), DRV_STATUS_OK);
    uint64_t length;
    EXPECT_EQ(cobj_editor_get_address_range(whole, &length), Bytes(&instance->base));
    EXPECT_EQ(length, 4096u);
    EXPECT_EQ(cobj_editor_get_address_range(range, &length), Bytes(&instance->base) + 1000);
    EXPECT_EQ(length, 24u);
    cobj_editor_set_contents(range, 7);
    cobj_timestamp now;
    // The memset in NewBuffer bypasses the editors and is not counted, so the counter of 1 comes
    // from the single fill above.
    cobj_instance_get_timestamp(&instance->base, &now);
    EXPECT_EQ(now.counter, 1u);
    // Editors write back when deleted, so both go before the contents are read through a map.
    cobj_editor_delete(range);
    cobj_editor_delete(whole);
    cmem_map map;
    ASSERT_EQ(cobj_buffer_instance_map(instance, &map), DRV_STATUS_OK);
    EXPECT_EQ(static_cast<uint8_t *>(map.cpu)[1023], 7);
    EXPECT_EQ(static_cast<uint8_t *>(map.cpu)[1024], 0);
    cmem_map_term(&map);
    cobj_template_release(&tmpl->base);
}

} // namespace

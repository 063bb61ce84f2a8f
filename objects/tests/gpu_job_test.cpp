// Invocation-word decoders on descriptors packed the way the job builder packs them.
#include "gpu_job.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using descriptor_bytes = std::array<uint8_t, GPU_JOB_INVOCATION_BYTES>;

void put_u16(descriptor_bytes &d, size_t offset, uint32_t v)
{
    d[offset] = static_cast<uint8_t>(v);
    d[offset + 1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(descriptor_bytes &d, size_t offset, uint32_t v)
{
    put_u16(d, offset, v & 0xffff);
    put_u16(d, offset + 2, v >> 16);
}

unsigned bit_length(uint32_t v)
{
    return v == 0 ? 0 : 32 - static_cast<unsigned>(__builtin_clz(v));
}

// Packs local size and work-group counts with the shifts accumulated in field order.
descriptor_bytes pack(const uint32_t local[3], const uint32_t count[3], uint32_t task_split, uint32_t size_shift_split)
{
    const uint32_t values[6] = {local[0] - 1, local[1] - 1, local[2] - 1, count[0] - 1, count[1] - 1, count[2] - 1};
    uint32_t start[6] = {0};
    uint32_t packed = 0;
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            start[i] = start[i - 1] + bit_length(values[i - 1]);
        packed |= values[i] << start[i];
    }
    descriptor_bytes d{};
    put_u32(d, 32, packed);
    put_u16(d, 36, start[1] | start[2] << 5 | start[3] << 10);
    put_u16(d, 38, start[4] | start[5] << 6 | task_split << 12);
    put_u32(d, 40, 0x0155aa55u | size_shift_split << 26); // low bits carry unrelated content
    return d;
}

// 8x4x1 work-items per group, 3x2x1 groups: local x in bits 0-2, local y 3-4, count x 5-6, count y 7.
const uint32_t example_local[3] = {8, 4, 1};
const uint32_t example_count[3] = {3, 2, 1};

TEST(GpuJobTaskDimensions, ExtentBelowEachSplit)
{
    const descriptor_bytes d = pack(example_local, example_count, 0, 0);
    const struct {
        uint32_t split;
        gpu_job_dimensions expected;
    } cases[] = {
        {0, {1, 1, 1}},
        {1, {2, 1, 1}},   // split inside local x, whose value 7 reaches above it
        {2, {4, 1, 1}},
        {3, {8, 1, 1}},   // local y lies wholly above the split
        {4, {8, 2, 1}},
        {5, {8, 4, 1}},
        {6, {16, 4, 1}},  // count x value 2 reaches above bit 6
        {7, {24, 4, 1}},
        {8, {24, 8, 1}},
        {32, {24, 8, 1}}, // the whole space
        {63, {24, 8, 1}},
    };
    for (const auto &c : cases) {
        gpu_job_dimensions out{};
        gpu_job_get_task_dimensions(d.data(), c.split, &out);
        EXPECT_EQ(out.width, c.expected.width) << "split " << c.split;
        EXPECT_EQ(out.height, c.expected.height) << "split " << c.split;
        EXPECT_EQ(out.depth, c.expected.depth) << "split " << c.split;
    }
}

TEST(GpuJobTaskDimensions, CutFieldWhoseValueStaysBelowTheSplitKeepsItsValue)
{
    // Local x = 4 stored as 3 in a 3-bit field: the split at bit 2 cuts the field, but no bit of
    // the value lies above it, so the extent is the value + 1 rather than 2^2.
    descriptor_bytes d{};
    put_u32(d, 32, 3u | 1u << 3);     // local x - 1 = 3 (bits 0-2), local y - 1 = 1 (bit 3)
    put_u16(d, 36, 3 | 4 << 5 | 4 << 10);
    put_u16(d, 38, 4 | 4 << 6);
    gpu_job_dimensions out{};
    gpu_job_get_task_dimensions(d.data(), 2, &out);
    EXPECT_EQ(out.width, 4u);
    EXPECT_EQ(out.height, 1u);
    put_u32(d, 32, 4u | 1u << 3);     // local x - 1 = 4 has bit 2 set: 2^2
    gpu_job_get_task_dimensions(d.data(), 2, &out);
    EXPECT_EQ(out.width, 4u);
    gpu_job_get_task_dimensions(d.data(), 1, &out);
    EXPECT_EQ(out.width, 2u);
}

TEST(GpuJobTaskDimensions, SplitsReadFromTheDescriptor)
{
    const descriptor_bytes d = pack(example_local, example_count, 4, 6);
    gpu_job_dimensions out{};
    gpu_job_decode_invocation_counts(d.data(), &out);
    EXPECT_EQ((std::array<uint32_t, 3>{out.width, out.height, out.depth}), (std::array<uint32_t, 3>{8, 2, 1}));
    gpu_job_get_task_dimensions_from_size_shift(d.data(), &out);
    EXPECT_EQ((std::array<uint32_t, 3>{out.width, out.height, out.depth}), (std::array<uint32_t, 3>{16, 4, 1}));
}

TEST(GpuJobInvocationExtent, WholeSpacePerDimension)
{
    const uint32_t local[3] = {5, 3, 7};
    const uint32_t count[3] = {9, 1, 4};
    const descriptor_bytes d = pack(local, count, 0, 0);
    gpu_job_dimensions out{};
    gpu_job_get_invocation_extent(d.data(), &out);
    EXPECT_EQ(out.width, 45u);
    EXPECT_EQ(out.height, 3u);
    EXPECT_EQ(out.depth, 28u);
    gpu_job_get_task_dimensions(d.data(), 32, &out);
    EXPECT_EQ(out.width, 45u);
    EXPECT_EQ(out.height, 3u);
    EXPECT_EQ(out.depth, 28u);
}

TEST(GpuJobInvocationExtent, CountWithTopShiftBitSetCountsAsOne)
{
    // 16 x 1 x 1 work-items and 4 groups in x; the y and z count shifts carry their top bit, so
    // count x reads up to bit 31 and there are no y and z counts.
    descriptor_bytes d{};
    put_u32(d, 32, 15u | 3u << 4);
    put_u16(d, 36, 4 | 4 << 5 | 4 << 10);
    put_u16(d, 38, 0x21 | 0x3f << 6);
    gpu_job_dimensions out{};
    gpu_job_get_invocation_extent(d.data(), &out);
    EXPECT_EQ(out.width, 64u);
    EXPECT_EQ(out.height, 1u);
    EXPECT_EQ(out.depth, 1u);
    // Without an x count the bits above local x belong to no count.
    put_u16(d, 36, 4 | 6 << 5 | 0x20 << 10);
    gpu_job_get_invocation_extent(d.data(), &out);
    EXPECT_EQ(out.width, 16u);
    EXPECT_EQ(out.height, 4u); // local y is bits 4-5
}

TEST(GpuJobTasks, CountsAndTotals)
{
    const struct {
        uint32_t size_shift_split;
        gpu_job_dimensions counts;
        uint64_t tasks, per_task;
    } cases[] = {
        {5, {3, 2, 1}, 6, 32},   // one work-group per task
        {6, {2, 2, 1}, 4, 64},   // two groups in x per task: ceil(24 / 16)
        {3, {3, 8, 1}, 24, 8},
        {0, {24, 8, 1}, 192, 1},
        {32, {1, 1, 1}, 1, 192},
    };
    for (const auto &c : cases) {
        const descriptor_bytes d = pack(example_local, example_count, 0, c.size_shift_split);
        gpu_job_dimensions out{};
        gpu_job_get_task_counts(d.data(), &out);
        EXPECT_EQ(out.width, c.counts.width) << c.size_shift_split;
        EXPECT_EQ(out.height, c.counts.height) << c.size_shift_split;
        EXPECT_EQ(out.depth, c.counts.depth) << c.size_shift_split;
        uint64_t tasks = 0, per_task = 0;
        gpu_job_get_task_totals(d.data(), &tasks, &per_task);
        EXPECT_EQ(tasks, c.tasks) << c.size_shift_split;
        EXPECT_EQ(per_task, c.per_task) << c.size_shift_split;
    }
}

} // namespace

// Decoding of the packed invocation words of compute job descriptors.
#include "gpu_job.h"

#include <cstddef>

namespace {

uint32_t read_u16(const void *descriptor, size_t offset)
{
    const uint8_t *p = static_cast<const uint8_t *>(descriptor) + offset;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t read_u32(const void *descriptor, size_t offset)
{
    return read_u16(descriptor, offset) | read_u16(descriptor, offset + 2) << 16;
}

// The packed word with its six fields, each [start[i], start[i + 1]) with start[6] = 32, in the
// order local x, local y, local z, count x, count y, count z.
struct invocation_words {
    uint32_t packed;
    uint32_t start[7];
    uint32_t task_split;
    uint32_t size_shift_split;
};

enum { LOCAL_X, LOCAL_Y, LOCAL_Z, COUNT_X, COUNT_Y, COUNT_Z };

invocation_words read_invocation_words(const void *descriptor)
{
    const uint32_t shifts_a = read_u16(descriptor, 36);
    const uint32_t shifts_b = read_u16(descriptor, 38);
    invocation_words w;
    w.packed = read_u32(descriptor, 32);
    w.start[LOCAL_X] = 0;
    w.start[LOCAL_Y] = shifts_a & 0x1f;
    w.start[LOCAL_Z] = (shifts_a >> 5) & 0x1f;
    w.start[COUNT_X] = (shifts_a >> 10) & 0x3f;
    w.start[COUNT_Y] = shifts_b & 0x3f;
    w.start[COUNT_Z] = (shifts_b >> 6) & 0x3f;
    w.start[6] = 32;
    w.task_split = (shifts_b >> 12) & 0xf;
    w.size_shift_split = read_u32(descriptor, 40) >> 26;
    return w;
}

// Bits [lo, hi) of the packed word, with both ends clipped to the word.
uint64_t field_value(uint32_t packed, uint32_t lo, uint32_t hi)
{
    if (hi > 32)
        hi = 32;
    if (lo >= hi)
        return 0;
    return (static_cast<uint64_t>(packed) >> lo) & ((uint64_t{1} << (hi - lo)) - 1);
}

// Extent of field i of the invocations below bit split.
uint64_t field_extent(const invocation_words &w, int i, uint32_t split)
{
    const uint32_t lo = w.start[i];
    const uint32_t hi = w.start[i + 1];
    if (lo >= split)
        return 1; // the field lies wholly above the split
    if (split < hi && field_value(w.packed, split, hi) != 0)
        return uint64_t{1} << (split - lo); // the split cuts a field whose value reaches above it
    return field_value(w.packed, lo, hi) + 1;
}

uint32_t saturate_u32(uint64_t value)
{
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

void extents_below(const invocation_words &w, uint32_t split, uint64_t extent[3])
{
    extent[0] = field_extent(w, LOCAL_X, split) * field_extent(w, COUNT_X, split);
    extent[1] = field_extent(w, LOCAL_Y, split) * field_extent(w, COUNT_Y, split);
    extent[2] = field_extent(w, LOCAL_Z, split) * field_extent(w, COUNT_Z, split);
}

void store(const uint64_t extent[3], gpu_job_dimensions *out)
{
    out->width = saturate_u32(extent[0]);
    out->height = saturate_u32(extent[1]);
    out->depth = saturate_u32(extent[2]);
}

void task_counts(const invocation_words &w, uint64_t counts[3], uint64_t task_extent[3])
{
    uint64_t whole[3];
    extents_below(w, 32, whole);
    extents_below(w, w.size_shift_split, task_extent);
    for (int d = 0; d < 3; ++d)
        counts[d] = (whole[d] + task_extent[d] - 1) / task_extent[d];
}

} // namespace

extern "C" void gpu_job_get_task_dimensions(const void *descriptor, uint32_t split, gpu_job_dimensions *out)
{
    uint64_t extent[3];
    extents_below(read_invocation_words(descriptor), split, extent);
    store(extent, out);
}

extern "C" void gpu_job_decode_invocation_counts(const void *descriptor, gpu_job_dimensions *out)
{
    const invocation_words w = read_invocation_words(descriptor);
    uint64_t extent[3];
    extents_below(w, w.task_split, extent);
    store(extent, out);
}

extern "C" void gpu_job_get_task_dimensions_from_size_shift(const void *descriptor, gpu_job_dimensions *out)
{
    const invocation_words w = read_invocation_words(descriptor);
    uint64_t extent[3];
    extents_below(w, w.size_shift_split, extent);
    store(extent, out);
}

extern "C" void gpu_job_get_invocation_extent(const void *descriptor, gpu_job_dimensions *out)
{
    const invocation_words w = read_invocation_words(descriptor);
    uint64_t extent[3];
    for (int d = 0; d < 3; ++d) {
        const int local = LOCAL_X + d;
        const int count = COUNT_X + d;
        // A start shift with its top bit set (32 or more) means the job has no such count.
        const uint64_t count_value =
            w.start[count] >= 32 ? 0 : field_value(w.packed, w.start[count], w.start[count + 1]);
        extent[d] = (field_value(w.packed, w.start[local], w.start[local + 1]) + 1) * (count_value + 1);
    }
    store(extent, out);
}

extern "C" void gpu_job_get_task_counts(const void *descriptor, gpu_job_dimensions *out)
{
    uint64_t counts[3], task_extent[3];
    task_counts(read_invocation_words(descriptor), counts, task_extent);
    store(counts, out);
}

extern "C" void gpu_job_get_task_totals(const void *descriptor, uint64_t *num_tasks, uint64_t *invocations_per_task)
{
    uint64_t counts[3], task_extent[3];
    task_counts(read_invocation_words(descriptor), counts, task_extent);
    *num_tasks = counts[0] * counts[1] * counts[2];
    *invocations_per_task = task_extent[0] * task_extent[1] * task_extent[2];
}

/*
 * Profiling times of GPU commands: the GPU's timestamps are placed on the CPU clock by the two time areas
 * written before and after the command, which give the GPU clock's rate against the CPU clock.
 */
#include "cmarp_gpu_time.h"

namespace {

typedef unsigned __int128 u128;

constexpr uint64_t kNsPerSecond = 1000000000ull;
constexpr uint64_t kUsPerSecond = 1000000ull;

/* (ticks - base) x 10^9 / rate in 128 bits; 0 for a rate of 0 or ticks before base, saturated. */
uint64_t offset_ns(uint64_t ticks, uint64_t base, u128 rate)
{
    if (rate == 0 || ticks <= base)
        return 0;
    u128 offset = (u128)(ticks - base) * kNsPerSecond / rate;
    return offset > UINT64_MAX ? UINT64_MAX : (uint64_t)offset;
}

uint64_t add_saturated(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

} // namespace

extern "C" cmar_command_times cmarp_command_times(const cmar_time_area *before, const cmar_time_area *after,
                                                  uint64_t gpu_start, uint64_t gpu_end, uint64_t submitted)
{
    u128 base = (u128)before->seconds * kNsPerSecond + (u128)before->microseconds * 1000u;
    u128 s_us = (u128)before->seconds * kUsPerSecond + before->microseconds;
    u128 e_us = (u128)after->seconds * kUsPerSecond + after->microseconds;
    uint64_t start_offset = 0, end_offset = 0;
    if (e_us > s_us && after->gpu_time > before->gpu_time) {
        u128 rate = (u128)(after->gpu_time - before->gpu_time) * kUsPerSecond / (e_us - s_us);
        start_offset = offset_ns(gpu_start, before->gpu_time, rate);
        end_offset = offset_ns(gpu_end, before->gpu_time, rate);
    }
    uint64_t base_ns = base > UINT64_MAX ? UINT64_MAX : (uint64_t)base;
    cmar_command_times times;
    times.started = add_saturated(base_ns, start_offset);
    times.ended = add_saturated(base_ns, end_offset);
    /* The "before" time is rounded down to the microsecond and may precede the submission. */
    if (times.started < submitted)
        times.started = submitted;
    if (times.ended < times.started)
        times.ended = times.started;
    return times;
}

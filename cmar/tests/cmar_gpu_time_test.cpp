// Profiling times of GPU commands from the time areas and the GPU timestamps.
#include <gtest/gtest.h>

#include "cmarp_gpu_time.h"

namespace {

cmar_time_area area(uint64_t gpuTime, uint64_t seconds, uint32_t microseconds)
{
    cmar_time_area a{};
    a.gpu_time = gpuTime;
    a.seconds = seconds;
    a.microseconds = microseconds;
    return a;
}

TEST(CommandTimes, GpuTimestampsArePlacedOnTheCpuClock)
{
    struct Case {
        const char *what;
        cmar_time_area before, after;
        uint64_t gpuStart, gpuEnd, submitted;
        uint64_t started, ended;
    } cases[] = {
        // A GPU clock of 1 MHz over 1 s: a tick is 1 us.
        {"plain", area(1000, 10, 0), area(1001000, 11, 0), 2000, 5000, 0, 10000000000ull + 1000000,
         10000000000ull + 4000000},
        // Equal CPU times: both are the "before" time.
        {"equal cpu times", area(1000, 10, 500), area(9000, 10, 500), 2000, 5000, 0, 10000500000ull, 10000500000ull},
        // A GPU clock that did not advance has rate 0: offsets 0 instead of a division by zero.
        {"rate 0", area(1000, 10, 0), area(1000, 11, 0), 2000, 5000, 0, 10000000000ull, 10000000000ull},
        // 20 s at 1 GHz: (T - S) x 10^9 passes 64 bits.
        {"long command", area(0, 100, 0), area(20000000000ull, 120, 0), 1000, 19000000000ull, 0, 100000001000ull,
         119000000000ull},
        // The "before" time rounded down precedes the submission: started is the submission.
        {"before submission", area(1000, 10, 0), area(1000, 10, 0), 1000, 1000, 10000000700ull, 10000000700ull,
         10000000700ull},
        // A timestamp before the "before" area gives offset 0, and the end never precedes the start.
        {"timestamps out of order", area(5000, 10, 0), area(1005000, 11, 0), 4000, 3000, 0, 10000000000ull,
         10000000000ull},
    };
    for (const Case &c : cases) {
        cmar_command_times t = cmarp_command_times(&c.before, &c.after, c.gpuStart, c.gpuEnd, c.submitted);
        EXPECT_EQ(t.started, c.started) << c.what;
        EXPECT_EQ(t.ended, c.ended) << c.what;
        EXPECT_LE(c.submitted, t.started) << c.what;
        EXPECT_LE(t.started, t.ended) << c.what;
    }
}

} // namespace

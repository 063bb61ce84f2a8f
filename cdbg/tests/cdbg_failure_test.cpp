// Failure simulation: the window of failing calls, the counter and the thread restriction.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "cdbg_failure.h"
#include "cdbg_init.h"

namespace {

// Checks which calls a simulated failure hits and which calls are counted. Tests set a window of
// call numbers, make a run of calls through this helper or directly, and compare the results with
// the counter and the flag that tells whether a failure happened. Window, counter and thread
// restriction are shared by the process, so tests that open a window close it again at the end.
std::vector<int> simulate(int calls)
{
    std::vector<int> results;
    for (int i = 0; i < calls; ++i)
        results.push_back(cdbgp_simulate_failure());
    return results;
}

TEST(CdbgFailure, NothingFailsBeforeOrAfterStartup)
{
    cdbgp_term_all();
    // Before the start-up a call neither fails, nor runs the start-up, nor counts.
    EXPECT_EQ(simulate(3), (std::vector<int>{0, 0, 0}));
    ASSERT_EQ(cdbgp_ensure_init(), 0);
    EXPECT_EQ(cdbg_get_potential_failures(), 0u);
    EXPECT_EQ(simulate(5), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(cdbg_get_potential_failures(), 5u);
    EXPECT_EQ(cdbg_failure_simulated(), 0);
}

TEST(CdbgFailure, CallsInsideTheWindowFail)
{
    // Calls are numbered from 0 and fail from first up to, but not including, end: {2, 4} fails
    // the third and fourth call. Equal or reversed bounds give an empty window.
    struct Case {
        uint64_t first;
        uint64_t end;
        std::vector<int> results;
    };
    const Case cases[] = {
        {2, 4, {0, 0, 1, 1, 0, 0}},
        {0, 1, {1, 0, 0, 0, 0, 0}},
        {3, 3, {0, 0, 0, 0, 0, 0}},
        {4, 2, {0, 0, 0, 0, 0, 0}},
        {5, ~uint64_t(0), {0, 0, 0, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        cdbg_set_failure_range(c.first, c.end);
        // Setting a window also resets the counter and the flag, so each case starts its numbering
        // from 0.
        EXPECT_EQ(cdbg_get_potential_failures(), 0u);
        EXPECT_EQ(cdbg_failure_simulated(), 0);
        std::vector<int> results = simulate(6);
        EXPECT_EQ(results, c.results) << c.first << ".." << c.end;
        bool anyFailed = false;
        for (int result : results)
            anyFailed = anyFailed || result != 0;
        EXPECT_EQ(cdbg_failure_simulated(), anyFailed ? 1 : 0);
        EXPECT_EQ(cdbg_get_potential_failures(), 6u);
    }
    // Equal bounds make the window empty, so calls in later tests do not fail.
    cdbg_set_failure_range(~uint64_t(0), ~uint64_t(0));
}

TEST(CdbgFailure, RestrictedSimulationIgnoresOtherThreads)
{
    cdbg_set_failure_range(0, 100);
    cdbg_restrict_failure_simulation_to_this_thread();
    int otherResult = -1;
    std::thread other([&] { otherResult = cdbgp_simulate_failure(); });
    other.join();
    EXPECT_EQ(otherResult, 0);
    EXPECT_EQ(cdbg_get_potential_failures(), 0u) << "another thread's calls do not count";
    EXPECT_EQ(cdbgp_simulate_failure(), 1);

    cdbg_enable_failure_simulation_for_all_threads();
    std::thread again([&] { otherResult = cdbgp_simulate_failure(); });
    again.join();
    EXPECT_EQ(otherResult, 1);
    // One counted call from this thread and one from the second thread make 2; the ignored call
    // left no trace.
    EXPECT_EQ(cdbg_get_potential_failures(), 2u);
    cdbg_set_failure_range(~uint64_t(0), ~uint64_t(0));
}

} // namespace

// The debug start-up: once per process, from any thread, and a print from inside it.
#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cdbg_init.h"
#include "cdbg_print.h"
#include "cdbg_test_support.h"

using cdbg_test::ConfigFile;
using cdbg_test::restartDebug;

namespace {

int innerStatus;
std::string innerSeen;

// A stderr whose writes print again, as a module's print would if the start-up called into it.
ssize_t reenteringWrite(void *, const char *text, size_t size)
{
    if (innerStatus == -1)
        innerStatus = cdbgp_print_to_important_channel(CDBG_CHANNEL_ERROR, "ERROR", "CDBG", "In file: f  line: 1",
                                                       "fn", "printed from inside the start-up");
    innerSeen.append(text, size);
    return static_cast<ssize_t>(size);
}

TEST(CdbgStartup, PrintFromInsideTheStartupReturnsWithoutOutput)
{
    ConfigFile file;
    file.write(":bad=1\n"); // makes the start-up report while it runs
    innerStatus = -1;
    innerSeen.clear();
    cookie_io_functions_t io = {nullptr, reenteringWrite, nullptr, nullptr};
    FILE *saved = stderr;
    stderr = fopencookie(nullptr, "w", io);
    ASSERT_NE(stderr, nullptr);
    cdbgp_term_all();
    int status = cdbgp_ensure_init();
    fclose(stderr);
    stderr = saved;

    EXPECT_EQ(status, 0);
    EXPECT_EQ(innerStatus, 3);
    EXPECT_NE(innerSeen.find("Correct format for process specific variable key"), std::string::npos);
    EXPECT_EQ(innerSeen.find("printed from inside"), std::string::npos);
    restartDebug(); // the channels must write to the real stderr again
}

TEST(CdbgStartup, RunsOnceWhenThreadsRace)
{
    cdbgp_term_all();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            if (cdbgp_ensure_init() != 0)
                ++failures;
            if (cdbg_context_init(nullptr) != 1)
                ++failures;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace

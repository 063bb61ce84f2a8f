// The allocation trace recorder: 1024 records in memory, flushed as CSV lines into "<microseconds>.csv".
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "cmemp_alloc_trace.h"
#include "cutils_cstr.h"

namespace {

// Runs the test in a fresh directory, since the recorder writes into the current one.
class AllocTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
        char pattern[] = "/tmp/vesk-trace-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        // The names are relative, so the files go while the test directory is still current; rmdir
        // then needs it empty and no longer the working directory.
        for (const std::string &name : files())
            unlink(name.c_str());
        EXPECT_EQ(chdir(old_cwd_), 0);
        rmdir(dir_.c_str());
    }
    // Skipping names that start with a dot leaves out the directory's own "." and ".." entries.
    std::vector<std::string> files()
    {
        std::vector<std::string> out;
        DIR *dir = opendir(".");
        while (struct dirent *e = readdir(dir))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        closedir(dir);
        return out;
    }
    static std::vector<std::string> lines(const std::string &name)
    {
        std::vector<std::string> out;
        std::ifstream in(name);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    std::string dir_;
    char old_cwd_[4096];
};

// 1024 records fill the buffer without touching the disk. Record 1025 first writes those out and
// then stays alone in the buffer, hence a count of 1, until destroy flushes it.
TEST_F(AllocTraceTest, TheRecordAfterAFullBufferFlushesTheFirst1024)
{
    cmemp_alloc_trace trace;
    ASSERT_EQ(cmemp_alloc_trace_init(&trace), 1);
    std::vector<cmemp_alloc_trace_subject> objects(1025);
    // Each object gets its own values, with a 64-bit one that outgrows 32 bits and a negative
    // 32-bit one, so truncated, unsigned or misplaced fields would show.
    for (size_t i = 0; i < objects.size(); ++i)
        objects[i] = {(int64_t)i * 1000000007LL, -(int32_t)i};
    for (size_t i = 0; i < 1024; ++i)
        EXPECT_EQ(cmemp_alloc_trace_record(&trace, &objects[i]), 1);
    EXPECT_TRUE(files().empty()); // nothing written while the buffer holds them
    cmemp_alloc_trace_record(&trace, &objects[1024]);
    std::vector<std::string> written = files();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(trace.count, 1u);
    // "<microseconds since the epoch>.csv"
    const std::string &name = written[0];
    ASSERT_GT(name.size(), 4u);
    EXPECT_EQ(name.substr(name.size() - 4), ".csv");
    // atoll stops at the dot, leaving the number. The lower bound of 1.6e15 rejects a stamp in
    // seconds or milliseconds.
    long long stamp = atoll(name.c_str());
    EXPECT_GT(stamp, 1600000000LL * 1000000LL);

    std::vector<std::string> got = lines(name);
    ASSERT_EQ(got.size(), 1024u);
    for (size_t i : {size_t{0}, size_t{1}, size_t{1023}}) {
        char prefix[128];
        cutils_cstr_snprintf(prefix, sizeof prefix, "%p;%lld;%d;", (const void *)&objects[i],
                             (long long)objects[i].value64, (int)objects[i].value32);
        // rfind from position 0 matches only at the start of the line; the time of the record
        // follows the prefix.
        ASSERT_EQ(got[i].rfind(prefix, 0), 0u) << got[i];
        long long when = atoll(got[i].c_str() + strlen(prefix));
        EXPECT_LE(when, stamp); // recorded before the flush
        // Allows a minute between recording and flushing, which still catches a time in another
        // unit.
        EXPECT_GT(when, stamp - 60LL * 1000000LL);
    }
    cmemp_alloc_trace_destroy(&trace); // flushes the last record
    // Summed over all files, so the check does not depend on which file holds the last record.
    size_t total = 0;
    for (const std::string &file : files())
        total += lines(file).size();
    EXPECT_EQ(total, 1025u);
}

} // namespace

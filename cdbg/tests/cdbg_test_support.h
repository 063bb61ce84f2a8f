// Helpers of the debug-module tests: restarting the debug start-up with a chosen configuration file
// and environment, and running code on a thread with a known name.
#ifndef CDBG_TEST_SUPPORT_H
#define CDBG_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "cdbg_init.h"
#include "osu_thread.h"

namespace cdbg_test {

// A configuration file in a fresh temporary directory, named by VESK_CONFIG while the object lives.
class ConfigFile {
public:
    ConfigFile()
    {
        char dir[] = "/tmp/cdbg_configXXXXXX";
        EXPECT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/vesk.conf";
        setenv("VESK_CONFIG", path_.c_str(), 1);
    }
    ~ConfigFile()
    {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
        unsetenv("VESK_CONFIG");
    }
    void write(const std::string &text) const
    {
        FILE *file = fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    }
    const std::string &path() const { return path_; }
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
    std::string path_;
};

// Ends the debug start-up and runs it again, returning what it printed to stderr.
inline std::string restartDebug()
{
    cdbgp_term_all();
    testing::internal::CaptureStderr();
    int status = cdbgp_ensure_init();
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    return printed;
}

// Runs `body` on a thread named `name`.
inline void onNamedThread(const char *name, const std::function<void()> &body)
{
    std::thread thread([&] {
        osup_thread_setname(name);
        body();
    });
    thread.join();
}

} // namespace cdbg_test

#endif // CDBG_TEST_SUPPORT_H

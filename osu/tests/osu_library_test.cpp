// Dynamic loading and the unload hooks, watched through a loadable library that carries the OS layer.
#include <gtest/gtest.h>

#include <vector>

#include "osu_library.h"

namespace {

// Loads a probe library at run time and closes it again, so that its unload hooks run while the
// test can still watch. The hook functions are looked up through the library's handle, so
// registrations go to the list that closing it will run. Each hook appends its number to this
// vector, which belongs to the test program and outlives the library.
std::vector<int> ran;

void recordHook(void *argument)
{
    ran.push_back(*static_cast<int *>(argument));
}

using RegisterFn = int (*)(osup_unload_callback, void *);
using DeregisterFn = void (*)(osup_unload_callback, void *);

TEST(OsuUnloadHooks, RunNewestFirstWhenTheLibraryIsClosed)
{
    void *handle = nullptr;
    ASSERT_EQ(osup_dlopen(&handle, OSU_UNLOAD_PROBE_PATH), 0);
    void *registerAddress = nullptr;
    void *deregisterAddress = nullptr;
    ASSERT_EQ(osup_dlsym(&registerAddress, handle, "osup_register_unload_callback"), 0);
    ASSERT_EQ(osup_dlsym(&deregisterAddress, handle, "osup_deregister_unload_callback"), 0);
    auto registerHook = reinterpret_cast<RegisterFn>(registerAddress);
    auto deregisterHook = reinterpret_cast<DeregisterFn>(deregisterAddress);

    // The hooks keep these addresses and read them at close, so the variables must live until
    // then.
    static int one = 1, two = 2, three = 3, four = 4;
    ran.clear();
    ASSERT_EQ(registerHook(recordHook, &one), 0);
    ASSERT_EQ(registerHook(recordHook, &two), 0);
    ASSERT_EQ(registerHook(recordHook, &three), 0);
    ASSERT_EQ(registerHook(recordHook, &two), 0);
    ASSERT_EQ(registerHook(recordHook, &four), 0);
    // Deregistering removes every record with this function and argument.
    deregisterHook(recordHook, &two);
    // Deregistering drops the records without calling them.
    EXPECT_TRUE(ran.empty());

    ASSERT_EQ(osup_dlclose(handle), 0);
    // Registered as 1, 2, 3, 2, 4; with both 2s removed, newest first leaves 4, 3, 1.
    EXPECT_EQ(ran, (std::vector<int>{4, 3, 1}));
}

TEST(OsuDynamicLoading, ReportsMissingLibrariesAndSymbols)
{
    // Starting from a non-null value shows that a failed load overwrites the handle.
    void *handle = reinterpret_cast<void *>(1);
    EXPECT_EQ(osup_dlopen(&handle, "/nonexistent/libnothing.so"), 1);
    EXPECT_EQ(handle, nullptr);

    ASSERT_EQ(osup_dlopen(&handle, OSU_UNLOAD_PROBE_PATH), 0);
    void *address = nullptr;
    EXPECT_EQ(osup_dlsym(&address, handle, "osu_unload_probe_marker"), 0);
    ASSERT_NE(address, nullptr);
    // Calling through the address shows that it leads to the real function.
    EXPECT_EQ(reinterpret_cast<int (*)()>(address)(), 5);
    EXPECT_EQ(osup_dlsym(&address, handle, "osu_no_such_symbol"), 1);
    EXPECT_EQ(osup_dlclose(handle), 0);
}

} // namespace

// Shared helpers of the kernel-driver tests: every test runs against the device model.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cdbg_env.h"
#include "plat_model.h"

// Number of descriptors this process holds.
inline int OpenDescriptorCount() {
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr)
    return -1;
  while (struct dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.')
      ++count;
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

// Forces the device model and restores its defaults around each test.
class DeviceModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("VESK_DEVICE_MODEL", "1", 1);
    ASSERT_EQ(cdbg_env_set("VESK_DEVICE_MODEL", "1"), 0);
    plat_model_reset();
  }
  void TearDown() override {
    plat_model_reset();
    EXPECT_EQ(plat_model_open_devices(), 0u) << "a test left a device open";
  }
};

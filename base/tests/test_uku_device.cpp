// Device access: the handshake, the descriptor checks, the list of open descriptors and fork.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base_test_support.h"
#include "cdbg_control.h"
#include "cdbg_env.h"
#include "uku_device.h"

namespace {

using UkuDevice = DeviceModelTest;

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST_F(UkuDevice, HandshakeMatrix) {
  struct {
    uint16_t kernel_major, kernel_minor;
    int result;
    uint16_t major_after, minor_after;
    const char *message;
  } cases[] = {
      {10, 6, UKU_OPEN_OK, 10, 6, ""},
      {10, 9, UKU_OPEN_OK, 10, 9, ""},
      {10, 5, UKU_OPEN_INCOMPATIBLE, 10, 5,
       "file /dev/vesk0 is not of a compatible version (user 10.6, kernel 10.5)\n"},
      {11, 6, UKU_OPEN_INCOMPATIBLE, 11, 6,
       "file /dev/vesk0 is not of a compatible version (user 10.6, kernel 11.6)\n"},
      {9, 7, UKU_OPEN_INCOMPATIBLE, 9, 7, "file /dev/vesk0 is not of a compatible version (user 10.6, kernel 9.7)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "kernel " << c.kernel_major << "." << c.kernel_minor);
    plat_model_set_kernel_version(c.kernel_major, c.kernel_minor);
    int before = OpenDescriptorCount();
    base_ioctl_version version = {10, 6};
    int fd = 1234;
    testing::internal::CaptureStderr();
    int result = uku_open(nullptr, 0, &version, &fd);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(version.major, c.major_after);
    EXPECT_EQ(version.minor, c.minor_after);
    if (result == UKU_OPEN_OK) {
      EXPECT_GT(OpenDescriptorCount(), before);
      EXPECT_EQ(uku_get_fd(&fd), fd);
      EXPECT_EQ(uku_close(&fd), 0);
      EXPECT_EQ(fd, -1);
    } else {
      EXPECT_EQ(fd, -1);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
}

TEST_F(UkuDevice, FailuresLeaveNoDescriptorOpen) {
  struct {
    const char *what;
    void (*arrange)();
    void *reserved;
  } cases[] = {
      {"missing device", [] { plat_model_set_node(0, PLAT_MODEL_NODE_MISSING); }, nullptr},
      {"regular file at the path", [] { plat_model_set_node(0, PLAT_MODEL_NODE_REGULAR_FILE); }, nullptr},
      {"handshake refused", [] { plat_model_fail_command(0, EIO); }, nullptr},
      {"reserved pointer given", [] {}, reinterpret_cast<void *>(0x1)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    plat_model_reset();
    c.arrange();
    int before = OpenDescriptorCount();
    base_ioctl_version version = {10, 6};
    int fd = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(uku_open(c.reserved, 0, &version, &fd), UKU_OPEN_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_EQ(plat_model_open_devices(), 0u);
  }
}

TEST_F(UkuDevice, ClosingTwiceClosesOnce) {
  base_ioctl_version version = {10, 6};
  int fd = -1;
  ASSERT_EQ(uku_open(nullptr, 0, &version, &fd), UKU_OPEN_OK);
  int stale = fd;
  ASSERT_EQ(uku_close(&fd), 0);
  // The number is free again; whatever takes it next must survive a second close of the stale copy.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_EQ(uku_close(&stale), 0);
  EXPECT_TRUE(IsOpen(pipe_fds[0]));
  EXPECT_TRUE(IsOpen(pipe_fds[1]));
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(UkuDevice, ForkChildHoldsNoneOfTheParentsDescriptors) {
  plat_model_set_node(1, PLAT_MODEL_NODE_CHARDEV);
  base_ioctl_version version = {10, 6};
  int fds[2] = {-1, -1};
  ASSERT_EQ(uku_open(nullptr, 0, &version, &fds[0]), UKU_OPEN_OK);
  ASSERT_EQ(uku_open(nullptr, 1, &version, &fds[1]), UKU_OPEN_OK);

  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Exit code: bit 0 set when the first descriptor survived, bit 1 for the second.
    _exit((IsOpen(fds[0]) ? 1 : 0) | (IsOpen(fds[1]) ? 2 : 0));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Only the child closed them.
  EXPECT_TRUE(IsOpen(fds[0]));
  EXPECT_TRUE(IsOpen(fds[1]));
  EXPECT_EQ(uku_close(&fds[0]), 0);
  EXPECT_EQ(uku_close(&fds[1]), 0);
}

}  // namespace

namespace {

// Without the configuration key, a missing device node lets the model stand in. The stand-in is announced
// once per process on the info channel, and only when BASE's INFO permission is set: by default a driver
// writes nothing on the application's streams. Each case runs in a child, so that the process-wide
// announcement is fresh and both standard streams can be read.
std::string OpenTwiceInChild(bool base_info) {
  int out[2];
  if (pipe(out) != 0)
    return "pipe failed";
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child == -1)
    return "fork failed";
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    int failures = cdbg_env_set("VESK_DEVICE_MODEL", nullptr) != 0;
    if (base_info)
      cdbgp_feature_enable(CDBG_MODULE_BASE, CDBG_FEATURE_INFO);
    else
      cdbgp_feature_disable(CDBG_MODULE_BASE, CDBG_FEATURE_INFO);
    for (int i = 0; i < 2; ++i) {
      base_ioctl_version version = {10, 6};
      int fd = -1;
      failures += uku_open(nullptr, 0, &version, &fd) != UKU_OPEN_OK;
      failures += uku_close(&fd) != 0;
    }
    fflush(stdout);
    fflush(stderr);
    _exit(failures);
  }
  close(out[1]);
  std::string text;
  char chunk[256];
  for (ssize_t n; (n = read(out[0], chunk, sizeof(chunk))) > 0;)
    text.append(chunk, size_t(n));
  close(out[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed: " + text;
  return text;
}

TEST_F(UkuDevice, ModelStandingInIsAnnouncedOnceAndOnlyWhenAsked) {
  struct stat st;
  if (stat("/dev/vesk0", &st) == 0)
    GTEST_SKIP() << "a real device node exists";
  EXPECT_EQ(OpenTwiceInChild(false), "");
  const std::string text = OpenTwiceInChild(true);
  const std::string line = "BASE: No GPU device at /dev/vesk0: the in-process device model stands in for it\n";
  size_t at = text.find(line);
  EXPECT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(line, at + 1), std::string::npos) << text;
}

// Who stands behind a device index follows the configuration key and the device node, without opening.
TEST_F(UkuDevice, StandInFollowsTheConfigurationKey) {
  struct stat st;
  const int auto_answer = stat("/dev/vesk0", &st) == 0 ? 0 : 1;
  struct {
    const char *value;
    int expected;
  } cases[] = {{"1", 1}, {"0", 0}, {nullptr, auto_answer}, {"yes", auto_answer}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ASSERT_EQ(cdbg_env_set("VESK_DEVICE_MODEL", c.value), 0);
    int before = OpenDescriptorCount();
    EXPECT_EQ(uku_device_stand_in(0), c.expected);
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
  EXPECT_EQ(uku_device_stand_in(-1), -1);
  EXPECT_EQ(cdbg_env_set("VESK_DEVICE_MODEL", "1"), 0);
}

}  // namespace

// The DRM card stand-in seen through the kernel-driver seam: paths, the card descriptor, dumb buffers,
// PRIME descriptors onto them, GEM handles, and the test controls.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "plat_kdrv.h"
#include "plat_model.h"
#include "plat_model_drm.h"

namespace {

// Each test opens cards through the owning Card type, issues create, export and close requests
// through the small helpers, and checks the ioctl's answer and errno against the model's own
// counters. Those counters and the fault controls belong to the process, not to a card, so the
// fixture resets the model around each test and then expects no open card or live handle. Cards
// are locals of the test body, so they are closed before TearDown counts them.
constexpr int kOpenFlags = O_RDWR | O_CLOEXEC;

// Owns one descriptor. A failed open leaves fd negative with errno untouched for the test to read,
// and the destructor then does nothing. A test that closes the descriptor early must set fd to -1,
// or the destructor would close the same number again.
struct Card {
  int fd;
  explicit Card(const char *path = "/dev/dri/card0", int flags = kOpenFlags)
      : fd(plat_kdrv_open(path, flags, PLAT_KDRV_POLICY_MODEL)) {}
  ~Card() {
    if (fd >= 0)
      plat_kdrv_close(fd);
  }
};

class DrmModel : public ::testing::Test {
protected:
  void SetUp() override { plat_model_drm_reset(); }
  // The reset does not close cards or drop handles: InjectedFaultsAndRecordedRequests goes on
  // using both after one. The zero counts therefore show that the test itself released everything.
  void TearDown() override {
    plat_model_drm_reset();
    EXPECT_EQ(plat_model_drm_open_cards(), 0u);
    EXPECT_EQ(plat_model_drm_live_handles(), 0u);
  }
};

// Zero-initialised because a nonzero flags field is refused, and so that handle, pitch and size
// hold zero until the ioctl fills them in.
drm_mode_create_dumb createRequest(uint32_t width, uint32_t height, uint32_t bpp) {
  drm_mode_create_dumb req{};
  req.width = width;
  req.height = height;
  req.bpp = bpp;
  return req;
}

// Creates a dumb buffer and returns its handle (0 on failure, which the caller sees in its checks).
uint32_t createDumb(int fd, uint32_t width, uint32_t height, uint32_t bpp) {
  drm_mode_create_dumb req = createRequest(width, height, bpp);
  // ASSERT macros need a function returning void, so a failure is only recorded here and the
  // handle is still returned.
  EXPECT_EQ(plat_kdrv_ioctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &req), 0) << strerror(errno);
  return req.handle;
}

// On success the caller owns the returned descriptor and must close it. On failure the result is
// -1 and errno is still the ioctl's, which the refusal tests read.
int exportHandle(int fd, uint32_t handle, uint32_t flags) {
  drm_prime_handle req{};
  req.handle = handle;
  req.flags = flags;
  req.fd = -1;
  return plat_kdrv_ioctl(fd, DRM_IOCTL_PRIME_HANDLE_TO_FD, &req) == 0 ? req.fd : -1;
}

int closeHandle(int fd, uint32_t handle) {
  drm_gem_close req{};
  req.handle = handle;
  return plat_kdrv_ioctl(fd, DRM_IOCTL_GEM_CLOSE, &req);
}

TEST_F(DrmModel, CardPaths) {
  struct Case {
    const char *path;
    bool opens;
  };
  // Only a single digit from 0 to 7 names a card. The refused names cover a missing number, a
  // sign, a leading zero, trailing text, a space, and a number too large for 32 bits.
  const Case cases[] = {
      {"/dev/dri/card0", true},   {"/dev/dri/card7", true},   {"/dev/dri/card8", false},
      {"/dev/dri/card", false},   {"/dev/dri/card-1", false}, {"/dev/dri/card01", false},
      {"/dev/dri/card1x", false}, {"/dev/dri/card 1", false}, {"/dev/dri/renderD128", false},
      {"/dev/dri/card99999999999", false},
  };
  for (const Case &c : cases) {
    // Cleared so that ENOENT must come from this open and not from an earlier case.
    errno = 0;
    Card card(c.path);
    EXPECT_EQ(card.fd >= 0, c.opens) << c.path;
    if (!c.opens)
      EXPECT_EQ(errno, ENOENT) << c.path;
  }
  // The GPU device is still the other model's.
  Card gpu("/dev/vesk0", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(gpu.fd, 0);
  EXPECT_EQ(plat_model_drm_open_cards(), 0u);
  EXPECT_EQ(plat_model_open_devices(), 1u);
}

TEST_F(DrmModel, CardIsACharacterDeviceOfDrm) {
  // Both variants are opened to show that close-on-exec follows the flag instead of being set
  // regardless.
  for (int flags : {O_RDWR | O_CLOEXEC, O_RDWR}) {
    Card card("/dev/dri/card3", flags);
    ASSERT_GE(card.fd, 0);
    struct stat st;
    ASSERT_EQ(plat_kdrv_fstat(card.fd, &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // 226 is the Linux major number for DRM devices; the minor is the card number, so card3 gives
    // 3.
    EXPECT_EQ(major(st.st_rdev), 226u);
    EXPECT_EQ(minor(st.st_rdev), 3u);
    EXPECT_EQ((fcntl(card.fd, F_GETFD) & FD_CLOEXEC) != 0, (flags & O_CLOEXEC) != 0);
  }
}

TEST_F(DrmModel, DumbBufferPitchAndSize) {
  struct Case {
    uint32_t width, height, bpp;
    uint32_t pitch;
    uint64_t size;
  };
  // A row is width * bpp / 8 bytes rounded up, then padded to a multiple of 128; the size is pitch
  // * height padded to whole 4096-byte pages. For 100x10 at 32 bits, 400 becomes 512, and 5120
  // becomes 8192. For width 129 at 8 bits, one byte past 128 takes a pitch of 256.
  const Case cases[] = {
      {100, 10, 32, 512, 8192},     // 400 bytes a row
      {112, 3, 24, 384, 4096},      // 336 bytes a row
      {1, 1, 8, 128, 4096},         //
      {3, 1, 1, 128, 4096},         // a part of a byte takes a whole byte
      {640, 480, 16, 1280, 614400}, // rows already aligned, size already whole pages
      {129, 2, 8, 256, 4096},
  };
  Card card;
  ASSERT_GE(card.fd, 0);
  for (const Case &c : cases) {
    drm_mode_create_dumb req = createRequest(c.width, c.height, c.bpp);
    ASSERT_EQ(plat_kdrv_ioctl(card.fd, DRM_IOCTL_MODE_CREATE_DUMB, &req), 0) << c.width;
    EXPECT_NE(req.handle, 0u);
    EXPECT_EQ(req.pitch, c.pitch) << c.width << "x" << c.bpp;
    EXPECT_EQ(req.size, c.size) << c.width << "x" << c.height;
    EXPECT_EQ(closeHandle(card.fd, req.handle), 0);
  }
}

TEST_F(DrmModel, DumbBufferRefusals) {
  struct Case {
    drm_mode_create_dumb req;
    int error_number;
  };
  drm_mode_create_dumb flagged = createRequest(8, 8, 32);
  flagged.flags = 1;
  // The last two cases separate the error codes: 0xffffffff pixels of 4 bytes overflow the 32-bit
  // pitch, while 65536 pixels give a valid pitch of 262144 and only the total is too large.
  const Case cases[] = {
      {createRequest(0, 8, 32), EINVAL},
      {createRequest(8, 0, 32), EINVAL},
      {createRequest(8, 8, 0), EINVAL},
      {flagged, EINVAL},
      {createRequest(0xffffffffu, 1, 32), EINVAL},  // pitch beyond 32 bits
      {createRequest(65536, 65536, 32), ENOMEM},    // 16 GiB
  };
  Card card;
  for (const Case &c : cases) {
    drm_mode_create_dumb req = c.req;
    EXPECT_EQ(plat_kdrv_ioctl(card.fd, DRM_IOCTL_MODE_CREATE_DUMB, &req), -1);
    EXPECT_EQ(errno, c.error_number) << c.req.width << "x" << c.req.height << "x" << c.req.bpp;
  }
  EXPECT_EQ(plat_model_drm_live_handles(), 0u);

  drm_mode_create_dumb req = createRequest(8, 8, 32);
  EXPECT_EQ(plat_kdrv_ioctl(card.fd, DRM_IOCTL_MODE_CREATE_DUMB, nullptr), -1);
  EXPECT_EQ(errno, EFAULT);
  // Adding 1 changes the command number in the low bits but keeps the direction and argument size,
  // so the model has to match the whole request code.
  EXPECT_EQ(plat_kdrv_ioctl(card.fd, DRM_IOCTL_MODE_CREATE_DUMB + 1, &req), -1);
  EXPECT_EQ(errno, ENOTTY);
}

TEST_F(DrmModel, PrimeDescriptorsShareTheBufferAndOutliveTheHandle) {
  Card card;
  uint32_t handle = createDumb(card.fd, 64, 4, 32);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(plat_model_drm_live_handles(), 1u);
  int first = exportHandle(card.fd, handle, DRM_CLOEXEC | DRM_RDWR);
  int second = exportHandle(card.fd, handle, 0);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_NE(fcntl(first, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(fcntl(second, F_GETFD) & FD_CLOEXEC, 0);

  EXPECT_EQ(closeHandle(card.fd, handle), 0);
  EXPECT_EQ(plat_model_drm_live_handles(), 0u);
  // Exporting a closed handle gives ENOENT, whereas closing one gives EINVAL, as HandleRefusals
  // checks.
  EXPECT_EQ(exportHandle(card.fd, handle, DRM_CLOEXEC), -1);
  EXPECT_EQ(errno, ENOENT);

  // The buffer lives on in its descriptors: bytes written through one mapping show in the other.
  constexpr size_t kSize = 256 * 4;
  // 64 pixels of 4 bytes make a 256-byte row that needs no padding, so 1024 bytes cover the four
  // rows. Writing needs the descriptor exported with DRM_RDWR; the other is mapped for reading
  // only.
  auto *a = static_cast<uint8_t *>(mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, first, 0));
  ASSERT_NE(a, MAP_FAILED);
  // A mapping keeps its memory after the descriptor is closed, so from here the buffer has neither
  // a handle nor, soon, a descriptor.
  plat_kdrv_close(first);
  auto *b = static_cast<uint8_t *>(mmap(nullptr, kSize, PROT_READ, MAP_SHARED, second, 0));
  ASSERT_NE(b, MAP_FAILED);
  plat_kdrv_close(second);
  for (size_t i = 0; i < kSize; ++i)
    a[i] = uint8_t(i * 7);
  for (size_t i = 0; i < kSize; ++i)
    ASSERT_EQ(b[i], uint8_t(i * 7)) << i;
  munmap(a, kSize);
  munmap(b, kSize);
}

TEST_F(DrmModel, HandleRefusals) {
  Card card;
  Card other("/dev/dri/card1");
  uint32_t handle = createDumb(card.fd, 16, 16, 8);
  ASSERT_EQ(handle, 1u);
  EXPECT_EQ(createDumb(other.fd, 16, 16, 8), 1u);  // handles are numbered per card

  EXPECT_EQ(exportHandle(card.fd, handle, 0x1), -1);  // a flag the model does not know
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(closeHandle(card.fd, handle + 7), -1);
  EXPECT_EQ(errno, EINVAL);
  // The second field is the padding, which must be zero: the close is refused although the handle
  // is live, and the count below stays at 2.
  drm_gem_close padded{handle, 1};
  EXPECT_EQ(plat_kdrv_ioctl(card.fd, DRM_IOCTL_GEM_CLOSE, &padded), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(plat_model_drm_live_handles(), 2u);
  EXPECT_EQ(closeHandle(card.fd, handle), 0);
  EXPECT_EQ(closeHandle(card.fd, handle), -1);
  EXPECT_EQ(errno, EINVAL);
  // Handle 1 is free again, yet the next buffer gets 2, so a stale handle does not at once name a
  // new buffer.
  EXPECT_EQ(createDumb(card.fd, 1, 1, 8), 2u);
  // Closing a card frees what it still holds.
  plat_kdrv_close(other.fd);
  other.fd = -1;
  EXPECT_EQ(plat_model_drm_live_handles(), 1u);
  plat_kdrv_close(card.fd);
  card.fd = -1;
  EXPECT_EQ(plat_model_drm_live_handles(), 0u);
}

TEST_F(DrmModel, InjectedFaultsAndRecordedRequests) {
  Card card;
  const plat_model_drm_ioctl kinds[] = {PLAT_MODEL_DRM_CREATE_DUMB, PLAT_MODEL_DRM_PRIME_HANDLE_TO_FD,
                                        PLAT_MODEL_DRM_GEM_CLOSE};
  uint32_t handle = createDumb(card.fd, 32, 2, 16);
  for (plat_model_drm_ioctl kind : kinds) {
    // Each round fails one kind of request with its own error number, so a fault left over from
    // another round would show.
    plat_model_drm_fail_ioctl(kind, EIO + int(kind));
    drm_mode_create_dumb create = createRequest(4, 4, 8);
    // Braced initialisers run left to right, so the export still finds the handle that the last
    // call closes. The results are indexed by request kind below, so their order must match the
    // enumerators.
    int results[] = {plat_kdrv_ioctl(card.fd, DRM_IOCTL_MODE_CREATE_DUMB, &create),
                     exportHandle(card.fd, handle, DRM_CLOEXEC), closeHandle(card.fd, handle)};
    for (plat_model_drm_ioctl k : kinds)
      EXPECT_EQ(results[k] < 0, k == kind) << kind << " " << k;
    EXPECT_EQ(errno, EIO + int(kind));
    // The fault must be off before the cleanup, which itself creates and closes handles.
    plat_model_drm_fail_ioctl(kind, 0);
    if (results[PLAT_MODEL_DRM_CREATE_DUMB] == 0)
      EXPECT_EQ(closeHandle(card.fd, create.handle), 0);
    if (results[PLAT_MODEL_DRM_PRIME_HANDLE_TO_FD] >= 0)
      close(results[PLAT_MODEL_DRM_PRIME_HANDLE_TO_FD]);
    // The handle is replaced only if it was really closed; in the GEM_CLOSE round it survives and
    // is used again after the loop.
    if (results[PLAT_MODEL_DRM_GEM_CLOSE] == 0)
      handle = createDumb(card.fd, 32, 2, 16);
  }
  plat_model_drm_fail_ioctl(PLAT_MODEL_DRM_GEM_CLOSE, ENOSPC);
  EXPECT_EQ(closeHandle(card.fd, handle), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(plat_model_drm_live_handles(), 1u);  // a failed close keeps the handle

  // Clears the ENOSPC fault and the request counts, while the card and the old handle stay usable
  // until the end of the test.
  plat_model_drm_reset();
  drm_mode_create_dumb create = createRequest(10, 3, 24);
  ASSERT_EQ(plat_kdrv_ioctl(card.fd, DRM_IOCTL_MODE_CREATE_DUMB, &create), 0);
  int prime = exportHandle(card.fd, create.handle, DRM_CLOEXEC);
  ASSERT_GE(prime, 0);
  EXPECT_EQ(closeHandle(card.fd, 4242), -1);
  plat_model_drm_requests requests;
  // Taken before the cleanup, whose closes would change the count and the last recorded GEM close.
  plat_model_drm_last_requests(&requests);
  EXPECT_EQ(requests.count[PLAT_MODEL_DRM_CREATE_DUMB], 1u);
  EXPECT_EQ(requests.count[PLAT_MODEL_DRM_PRIME_HANDLE_TO_FD], 1u);
  EXPECT_EQ(requests.count[PLAT_MODEL_DRM_GEM_CLOSE], 1u);
  EXPECT_EQ(requests.create_dumb.width, 10u);
  EXPECT_EQ(requests.create_dumb.height, 3u);
  EXPECT_EQ(requests.create_dumb.bpp, 24u);
  // The record holds the answer as well as the question: handle and pitch are what the model
  // returned, with 10 pixels of 24 bits making 30 bytes, padded to 128.
  EXPECT_EQ(requests.create_dumb.handle, create.handle);
  EXPECT_EQ(requests.create_dumb.pitch, 128u);
  EXPECT_EQ(requests.prime_handle_to_fd.handle, create.handle);
  EXPECT_EQ(requests.prime_handle_to_fd.flags, uint32_t(DRM_CLOEXEC));
  EXPECT_EQ(requests.prime_handle_to_fd.fd, prime);
  EXPECT_EQ(requests.gem_close.handle, 4242u);  // recorded although refused
  close(prime);
  EXPECT_EQ(closeHandle(card.fd, create.handle), 0);
  EXPECT_EQ(closeHandle(card.fd, handle), 0);
}

TEST_F(DrmModel, ZeroAnswers) {
  Card card;
  plat_model_drm_answer_zero_handle(true);
  drm_mode_create_dumb req = createRequest(8, 8, 32);
  ASSERT_EQ(plat_kdrv_ioctl(card.fd, DRM_IOCTL_MODE_CREATE_DUMB, &req), 0);
  EXPECT_EQ(req.handle, 0u);
  // The request succeeds but no handle is counted, so there is nothing to close.
  EXPECT_EQ(plat_model_drm_live_handles(), 0u);

  plat_model_drm_answer_zero_handle(false);
  plat_model_drm_answer_zero_pitch(true);
  req = createRequest(8, 8, 32);
  ASSERT_EQ(plat_kdrv_ioctl(card.fd, DRM_IOCTL_MODE_CREATE_DUMB, &req), 0);
  EXPECT_NE(req.handle, 0u);
  EXPECT_EQ(req.pitch, 0u);
  // Only the reported pitch is zeroed. The size still comes from the real one: 32 bytes padded to
  // 128, times 8 rows is 1024, padded to 4096.
  EXPECT_EQ(req.size, 4096u);

  plat_model_drm_answer_zero_pitch(false);
  plat_model_drm_answer_unopened_prime_fd(true);
  int prime = exportHandle(card.fd, req.handle, DRM_CLOEXEC);
  // INT_MAX passes a check for a non-negative descriptor but is not open, hence the EBADF on
  // closing it.
  EXPECT_EQ(prime, INT_MAX);
  EXPECT_EQ(plat_kdrv_close(prime), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(closeHandle(card.fd, req.handle), 0);
}

// Two threads open card0 separately and a third opens card1, so both a shared path and separate
// cards are used at once. Each round releases its handle and descriptor, which lets TearDown's
// zero counts also catch updates lost between threads.
TEST_F(DrmModel, CardsOfSeveralThreads) {
  auto work = [](const char *path) {
    Card card(path);
    for (int i = 0; i < 200; ++i) {
      uint32_t handle = createDumb(card.fd, 16, 16, 32);
      int fd = exportHandle(card.fd, handle, DRM_CLOEXEC);
      EXPECT_GE(fd, 0);
      EXPECT_EQ(closeHandle(card.fd, handle), 0);
      plat_kdrv_close(fd);
    }
  };
  std::thread a(work, "/dev/dri/card0"), b(work, "/dev/dri/card0"), c(work, "/dev/dri/card1");
  a.join();
  b.join();
  c.join();
}

}  // namespace

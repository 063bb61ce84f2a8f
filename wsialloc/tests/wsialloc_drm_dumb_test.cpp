// Dumb-buffer allocation against the DRM card model: the requests, the outputs, refusals and every
// failure path, with the open descriptors of the process counted around each case.
#include "wsialloc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <drm_fourcc.h>

#include "plat_kdrv.h"
#include "plat_model_drm.h"
#include "wsiallocp_format.h"

namespace {

// Open descriptors of this process.
int openDescriptors() {
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr)
    return -1;
  int count = 0;
  // Skips "." and ".."; the other entries are named by descriptor number.
  while (const dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.')
      ++count;
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

// Gives each test a fresh model card and an allocator on it, and afterwards checks that the test
// left neither a handle nor a descriptor behind. Tests that reopen the card must store the new
// descriptor and allocator in these fields, since TearDown releases whatever they hold then.
class WsiallocDumb : public ::testing::Test {
protected:
  void SetUp() override {
    plat_model_drm_reset();
    // Counted before the card is opened, because TearDown compares again after closing it.
    descriptors_before = openDescriptors();
    card = plat_kdrv_open("/dev/dri/card0", O_RDWR | O_CLOEXEC, PLAT_KDRV_POLICY_MODEL);
    ASSERT_GE(card, 0);
    ASSERT_EQ(wsialloc_new(card, &allocator), 0);
  }
  void TearDown() override {
    // Must come before the card is closed: closing it frees the handles, which would hide a leaked
    // one.
    EXPECT_EQ(plat_model_drm_live_handles(), 0u);
    EXPECT_EQ(wsialloc_delete(allocator), 0);
    plat_kdrv_close(card);
    plat_model_drm_reset();
    EXPECT_EQ(openDescriptors(), descriptors_before);
  }

  // Copies the model's record of requests, so the result describes the latest calls only up to
  // this point; take it again after another allocation.
  plat_model_drm_requests requests() {
    plat_model_drm_requests r;
    plat_model_drm_last_requests(&r);
    return r;
  }

  int descriptors_before = 0;
  int card = -1;
  wsialloc_allocator *allocator = nullptr;
};

TEST_F(WsiallocDumb, AllocatorKeepsTheCallersDescriptor) {
  wsialloc_allocator *other = nullptr;
  EXPECT_EQ(wsialloc_new(-1, &other), -EINVAL);
  EXPECT_EQ(wsialloc_new(card, nullptr), -EINVAL);
  // The refused call above must not have written its output.
  EXPECT_EQ(other, nullptr);
  ASSERT_EQ(wsialloc_new(card, &other), 0);
  EXPECT_EQ(wsialloc_delete(other), 0);
  // fcntl answers -1 for a closed descriptor, so this shows that deleting the second allocator
  // left the shared card open.
  EXPECT_NE(fcntl(card, F_GETFD), -1);  // still open
  EXPECT_EQ(wsialloc_delete(nullptr), 0);
}

TEST_F(WsiallocDumb, RequestsAndOutputs) {
  struct Case {
    uint32_t fourcc, width, height;
    // The width the allocator is expected to request, which can exceed the caller's. The row is
    // padded to 64 bytes and turned back into pixels: 100 pixels of 16 bits are 200 bytes, padded
    // to 256, so 128 pixels. At 24 bits a 64-byte row need not hold whole pixels, so the pixel
    // count itself is rounded to 64.
    uint32_t dumb_width, bpp;
    uint32_t pitch;  // the model's: bytes of the dumb row rounded up to 128
  };
  // The pitch column follows from the padded width, not the requested one: 112 pixels of 32 bits
  // are 448 bytes, which the model rounds to 512. At 24 bits, 64 pixels are 192 bytes, giving 256.
  const Case cases[] = {
      {DRM_FORMAT_XRGB8888, 100, 10, 112, 32, 512},  // 400 bytes rounded up to 448
      {DRM_FORMAT_ABGR8888, 16, 1, 16, 32, 128},
      {DRM_FORMAT_RGB565, 100, 3, 128, 16, 256},     // 200 bytes rounded up to 256
      {DRM_FORMAT_XRGB1555, 32, 3, 32, 16, 128},     // 64 bytes already whole
      {DRM_FORMAT_RGB332, 100, 7, 128, 8, 128},
      {DRM_FORMAT_BGR233, 1, 1, 64, 8, 128},
      {DRM_FORMAT_BGR888, 100, 5, 128, 24, 384},     // 24 bits: the width rounded up to 64
      {DRM_FORMAT_RGB888, 64, 5, 64, 24, 256},
      {DRM_FORMAT_XRGB8888 | DRM_FORMAT_BIG_ENDIAN, 100, 2, 112, 32, 512},
  };
  const uint64_t zero = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fourcc << std::dec << " " << c.width << "x" << c.height);
    // The offset starts at 99 so that the check for 0 below proves it was written.
    uint32_t stride = 0, offset = 99;
    int fd = -1;
    ASSERT_EQ(wsialloc_alloc(allocator, c.fourcc, c.width, c.height, &stride, &fd, &offset, &zero), 0);
    plat_model_drm_requests r = requests();
    EXPECT_EQ(r.create_dumb.height, c.height);
    EXPECT_EQ(r.create_dumb.width, c.dumb_width);
    EXPECT_EQ(r.create_dumb.bpp, c.bpp);
    EXPECT_EQ(r.create_dumb.flags, 0u);
    EXPECT_EQ(stride, c.pitch);
    EXPECT_EQ(stride, r.create_dumb.pitch);
    EXPECT_EQ(offset, 0u);
    // Export and close must both name the handle that the create request returned, or another
    // buffer would be exported or released.
    EXPECT_EQ(r.prime_handle_to_fd.handle, r.create_dumb.handle);
    EXPECT_EQ(r.prime_handle_to_fd.flags, uint32_t(DRM_CLOEXEC));
    EXPECT_EQ(r.prime_handle_to_fd.fd, fd);
    EXPECT_EQ(r.gem_close.handle, r.create_dumb.handle);
    // The handle is already gone while the descriptor is still open, so the accesses below rely on
    // the descriptor alone to keep the memory.
    EXPECT_EQ(plat_model_drm_live_handles(), 0u);

    // The descriptor is close-on-exec and holds the whole dumb buffer.
    ASSERT_GE(fd, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), r.create_dumb.size);
    // Widened before multiplying, since stride and height are both 32-bit.
    size_t bytes = size_t(stride) * c.height;
    auto *pixels = static_cast<uint8_t *>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(pixels, MAP_FAILED);
    // Touches the first and last byte of the rows through the mapping and reads them back through
    // the descriptor. This shows that the mapping is shared and that the buffer really reaches
    // stride * height bytes.
    pixels[0] = 0x5a;
    pixels[bytes - 1] = 0xa5;
    uint8_t back[2] = {};
    EXPECT_EQ(pread(fd, &back[0], 1, 0), 1);
    EXPECT_EQ(pread(fd, &back[1], 1, off_t(bytes - 1)), 1);
    EXPECT_EQ(back[0], 0x5a);
    EXPECT_EQ(back[1], 0xa5);
    munmap(pixels, bytes);
    // The descriptor belongs to the caller; left open, it would fail the count in TearDown.
    plat_kdrv_close(fd);
  }
  // Without a modifier the same.
  uint32_t stride = 0, offset = 0;
  int fd = -1;
  ASSERT_EQ(wsialloc_alloc(allocator, DRM_FORMAT_XRGB8888, 100, 10, &stride, &fd, &offset, nullptr), 0);
  EXPECT_EQ(stride, 512u);
  plat_kdrv_close(fd);
}

TEST_F(WsiallocDumb, RefusedArgumentsReachNoDevice) {
  uint32_t stride = 0, offset = 0;
  int fd = -1;
  // The second value has only its top bit set, so a check that looked at the lower 32 bits alone
  // would let it through.
  const uint64_t one = 1, high = uint64_t(1) << 63;
  struct Case {
    const char *name;
    std::function<int()> call;
    int status;
  };
  wsialloc_allocator *a = allocator;
  // The size cases sit just past 32 bits. 0x40000000 pixels of 4 bytes are exactly 2^32 bytes;
  // 0xffffffff pixels of 1 byte pass the limit only when padded to 64; 0x55555580 pixels of 3
  // bytes are 0x100000080. In the last 24-bit case the width itself no longer fits once rounded to
  // 64.
  const Case cases[] = {
      {"unknown code", [&] { return wsialloc_alloc(a, DRM_FORMAT_NV15, 8, 8, &stride, &fd, &offset, nullptr); }, -EINVAL},
      {"two planes", [&] { return wsialloc_alloc(a, DRM_FORMAT_NV12, 8, 8, &stride, &fd, &offset, nullptr); }, -EOPNOTSUPP},
      {"known, no support", [&] { return wsialloc_alloc(a, DRM_FORMAT_C8, 8, 8, &stride, &fd, &offset, nullptr); }, -EOPNOTSUPP},
      {"modifier 1", [&] { return wsialloc_alloc(a, DRM_FORMAT_XRGB8888, 8, 8, &stride, &fd, &offset, &one); }, -EOPNOTSUPP},
      {"modifier high bit", [&] { return wsialloc_alloc(a, DRM_FORMAT_XRGB8888, 8, 8, &stride, &fd, &offset, &high); }, -EOPNOTSUPP},
      {"zero width", [&] { return wsialloc_alloc(a, DRM_FORMAT_XRGB8888, 0, 8, &stride, &fd, &offset, nullptr); }, -EINVAL},
      {"zero height", [&] { return wsialloc_alloc(a, DRM_FORMAT_XRGB8888, 8, 0, &stride, &fd, &offset, nullptr); }, -EINVAL},
      {"32-bit row of 4 GiB", [&] { return wsialloc_alloc(a, DRM_FORMAT_XRGB8888, 0x40000000, 1, &stride, &fd, &offset, nullptr); }, -EINVAL},
      {"8-bit row past 32 bits", [&] { return wsialloc_alloc(a, DRM_FORMAT_RGB332, 0xffffffffu, 1, &stride, &fd, &offset, nullptr); }, -EINVAL},
      {"24-bit row past 32 bits", [&] { return wsialloc_alloc(a, DRM_FORMAT_BGR888, 0x55555580, 1, &stride, &fd, &offset, nullptr); }, -EINVAL},
      {"24-bit width past 32 bits", [&] { return wsialloc_alloc(a, DRM_FORMAT_BGR888, 0xffffffffu, 1, &stride, &fd, &offset, nullptr); }, -EINVAL},
      {"no allocator", [&] { return wsialloc_alloc(nullptr, DRM_FORMAT_XRGB8888, 8, 8, &stride, &fd, &offset, nullptr); }, -EINVAL},
      {"no stride", [&] { return wsialloc_alloc(a, DRM_FORMAT_XRGB8888, 8, 8, nullptr, &fd, &offset, nullptr); }, -EINVAL},
      {"no descriptor", [&] { return wsialloc_alloc(a, DRM_FORMAT_XRGB8888, 8, 8, &stride, nullptr, &offset, nullptr); }, -EINVAL},
      {"no offset", [&] { return wsialloc_alloc(a, DRM_FORMAT_XRGB8888, 8, 8, &stride, &fd, nullptr, nullptr); }, -EINVAL},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.call(), c.status) << c.name;
  // One descriptor variable serves all the cases, so a single check shows that none of the
  // refusals wrote it.
  EXPECT_EQ(fd, -1);
  // Without this, a refusal that came back from the model with the same errno would look like one
  // made by the allocator.
  EXPECT_EQ(requests().count[PLAT_MODEL_DRM_CREATE_DUMB], 0u);

  // The widest 24-bit row the allocator passes on, 0x55555540 pixels of 3 bytes: the model refuses its pitch.
  ASSERT_EQ(wsialloc_alloc(a, DRM_FORMAT_BGR888, 0x55555540, 1, &stride, &fd, &offset, nullptr), -EINVAL);
  // The recorded width proves that this request did reach the model. Its row is 0xffffffc0 bytes,
  // which still fits 32 bits, but rounding it to the model's 128 gives 2^32.
  EXPECT_EQ(requests().create_dumb.width, 0x55555540u);
}

TEST_F(WsiallocDumb, FailuresCloseWhatWasMade) {
  struct Case {
    const char *name;
    std::function<void()> setup;
    int status;
    unsigned gem_closes;  // handle closes the allocator asked for
  };
  // The expected status shows which error wins. A failed export keeps its -EMFILE even if the
  // handle close then fails too, while a descriptor close that fails after a refused handle close
  // replaces -EBUSY with -EBADF. A zero handle leaves nothing to close, but a zero pitch comes
  // with a valid handle that must be closed once.
  const Case cases[] = {
      {"create fails", [] { plat_model_drm_fail_ioctl(PLAT_MODEL_DRM_CREATE_DUMB, ENOSPC); }, -ENOSPC, 0},
      {"kernel answers handle 0", [] { plat_model_drm_answer_zero_handle(true); }, -EIO, 0},
      {"kernel answers pitch 0", [] { plat_model_drm_answer_zero_pitch(true); }, -EIO, 1},
      {"export fails", [] { plat_model_drm_fail_ioctl(PLAT_MODEL_DRM_PRIME_HANDLE_TO_FD, EMFILE); }, -EMFILE, 1},
      {"export and handle close fail",
       [] {
         plat_model_drm_fail_ioctl(PLAT_MODEL_DRM_PRIME_HANDLE_TO_FD, EMFILE);
         plat_model_drm_fail_ioctl(PLAT_MODEL_DRM_GEM_CLOSE, EBUSY);
       },
       -EMFILE, 1},
      {"handle close fails", [] { plat_model_drm_fail_ioctl(PLAT_MODEL_DRM_GEM_CLOSE, EBUSY); }, -EBUSY, 1},
      {"handle close and descriptor close fail",
       [] {
         plat_model_drm_fail_ioctl(PLAT_MODEL_DRM_GEM_CLOSE, EBUSY);
         plat_model_drm_answer_unopened_prime_fd(true);
       },
       -EBADF, 1},
  };
  for (const Case &c : cases) {
    plat_model_drm_reset();
    // Taken with the card open and before the allocation; the matching count below is also taken
    // with a card open, so the two are comparable.
    int descriptors = openDescriptors();
    c.setup();
    // Nonzero markers: a failed call that cleared or filled its outputs would be noticed.
    uint32_t stride = 7, offset = 7;
    int fd = -7;
    EXPECT_EQ(wsialloc_alloc(allocator, DRM_FORMAT_XRGB8888, 64, 64, &stride, &fd, &offset, nullptr), c.status)
        << c.name;
    EXPECT_EQ(stride, 7u) << c.name;
    EXPECT_EQ(fd, -7) << c.name;
    EXPECT_EQ(offset, 7u) << c.name;
    plat_model_drm_requests r = requests();
    EXPECT_EQ(r.count[PLAT_MODEL_DRM_GEM_CLOSE], c.gem_closes) << c.name;
    // Without a close request there is no recorded handle to compare.
    if (c.gem_closes)
      EXPECT_EQ(r.gem_close.handle, r.create_dumb.handle) << c.name;
    // A handle whose close the kernel refused is the kernel's to keep (the model holds its memory as a
    // descriptor); closing the card frees it. Then every descriptor the allocation made is gone.
    plat_model_drm_reset();
    plat_kdrv_close(card);
    card = plat_kdrv_open("/dev/dri/card0", O_RDWR | O_CLOEXEC, PLAT_KDRV_POLICY_MODEL);
    ASSERT_GE(card, 0);
    EXPECT_EQ(openDescriptors(), descriptors) << c.name;
    // The allocator was made on the descriptor just closed, so it is replaced by one on the new
    // card. Deleting it this late is fine, as it does not close its descriptor.
    wsialloc_delete(allocator);
    ASSERT_EQ(wsialloc_new(card, &allocator), 0);
  }
}


// Random formats, sizes, modifiers and injected kernel failures: every call answers 0 or a negative
// errno value, a success hands out the kernel's pitch and a close-on-exec descriptor, and nothing is
// left behind.
TEST_F(WsiallocDumb, RandomRequests) {
  // A fixed seed, so a failing request comes up again when the test is rerun.
  std::mt19937 rng(109);
  size_t count = 0;
  const wsiallocp_format *table = wsiallocp_format_table(&count);
  const int errors[] = {EINVAL, ENOMEM, ENOSPC, EACCES, EBUSY};
  int successes = 0;
  for (int i = 0; i < 3000; ++i) {
    plat_model_drm_reset();
    // One code in eight is fully random and mostly unknown; the others come from the table, about
    // half of them with the big-endian bit set.
    uint32_t fourcc = rng() % 8 == 0 ? uint32_t(rng()) : table[rng() % count].fourcc | (rng() % 2 ? 0 : 1u << 31);
    // One width in four spans all 32 bits to reach the overflow checks. The others stay below
    // 5000, where allocations can succeed, and include 0.
    uint32_t width = rng() % 4 == 0 ? uint32_t(rng()) : rng() % 5000;
    uint32_t height = rng() % 4 == 0 ? uint32_t(rng()) : rng() % 300;
    // Mostly 0, as any other value is refused. The shift of 0 to 32 also puts bits into the upper
    // half.
    uint64_t modifier = rng() % 6 == 0 ? uint64_t(rng()) << (rng() % 33) : 0;
    if (rng() % 5 == 0)
      plat_model_drm_fail_ioctl(plat_model_drm_ioctl(rng() % PLAT_MODEL_DRM_IOCTL_COUNT), errors[rng() % 5]);
    uint32_t stride = 0, offset = 1;
    int fd = -1;
    // The modifier is passed only about half the time, so a nonzero one is sometimes generated but
    // not seen by the call.
    int status = wsialloc_alloc(allocator, fourcc, width, height, &stride, &fd, &offset, rng() % 2 ? &modifier : nullptr);
    plat_model_drm_requests r;
    plat_model_drm_last_requests(&r);
    if (status == 0) {
      ++successes;
      EXPECT_EQ(stride, r.create_dumb.pitch);
      // The pitch must hold at least the requested row. The product is taken in 64 bits because
      // width times bits per pixel can pass 32.
      EXPECT_GE(uint64_t(stride), uint64_t(width) * r.create_dumb.bpp / 8);
      EXPECT_EQ(offset, 0u);
      EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
      EXPECT_EQ(plat_kdrv_close(fd), 0);
    } else {
      EXPECT_LT(status, 0);
      // Linux keeps errno values up to 4095, so anything lower would not be an error number.
      EXPECT_GT(status, -4096);
      EXPECT_EQ(fd, -1);
    }
    // A nonzero handle from a create request must be followed by a close request, whether or not
    // the allocation succeeded.
    if (r.count[PLAT_MODEL_DRM_CREATE_DUMB] != 0 && r.create_dumb.handle != 0 && r.count[PLAT_MODEL_DRM_GEM_CLOSE] == 0)
      ADD_FAILURE() << "handle " << r.create_dumb.handle << " never closed";
    if (plat_model_drm_live_handles() != 0) {
      // Only a refused handle close leaves one; the card frees it.
      EXPECT_EQ(r.count[PLAT_MODEL_DRM_GEM_CLOSE], 1u);
      // The card is replaced within the loop, so that the next round starts without the leftover
      // handle and TearDown finds none.
      plat_kdrv_close(card);
      card = plat_kdrv_open("/dev/dri/card0", O_RDWR | O_CLOEXEC, PLAT_KDRV_POLICY_MODEL);
      ASSERT_GE(card, 0);
      wsialloc_delete(allocator);
      ASSERT_EQ(wsialloc_new(card, &allocator), 0);
    }
  }
  // Guards the test itself: if nearly all requests were refused, the success checks above would
  // hardly run.
  EXPECT_GT(successes, 100);
}

}  // namespace

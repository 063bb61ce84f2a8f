// The DRM card stand-in: dumb buffers on memfds, PRIME export as descriptors onto them, and GEM handles
// per open card, with the controls that tests use.
#include "plat_model_drm.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "plat_model_drm_device.h"

namespace plat_model_drm {
namespace {

// Stands in for card nodes by giving each open card an eventfd as its descriptor and keeping the
// card's state in a map under that number. A call first passes through owns, then ioctl finds the
// card and runs a handler through answer, which records the request and applies injected errors.
// One mutex guards the cards, the injected behaviour and the recorded requests; it isn't
// recursive, so code running under it must not call the public functions. System calls carry a
// leading :: because this namespace has functions of the same names.
constexpr const char kCardPrefix[] = "/dev/dri/card";
constexpr uint64_t kPageSize = 4096;

struct Buffer {
  int memfd;
};

// State of one open descriptor, not of one card index: opening the same path twice gives two
// separate handle spaces, both starting at 1.
struct Card {
  unsigned index = 0;
  uint32_t next_handle = 1;
  std::map<uint32_t, Buffer> buffers;  // by GEM handle
};

struct Model {
  std::mutex lock;
  std::atomic<unsigned> card_count{0};  // lets the seam skip the lock while no card is open
  std::map<int, Card> cards;             // by descriptor
  // Indexed by plat_model_drm_ioctl; 0 means the request runs normally, and another value is the
  // errno it fails with until it is changed or reset.
  int ioctl_error[PLAT_MODEL_DRM_IOCTL_COUNT]{};
  bool zero_handle = false;
  bool zero_pitch = false;
  bool unopened_prime_fd = false;
  plat_model_drm_requests requests{};
};

Model &model() {
  static Model *instance = new Model;  // never destroyed: cards may be closed from exit handlers
  return *instance;
}

int fail(int error_number) {
  errno = error_number;
  return -1;
}

// Works for any non-zero alignment, not just powers of two: with 4096, 4097 becomes 8192 while
// 4096 and 0 stay as they are.
uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The caller holds the model's lock.
size_t liveHandlesLocked() {
  size_t live = 0;
  for (const auto &entry : model().cards)
    live += entry.second.buffers.size();
  return live;
}

// Handle 0 is never given out, and numbers keep rising rather than being reused at once: after 1,
// 2 and 3, closing 2 still makes the next handle 4.
uint32_t newHandle(Card &card) {
  while (card.next_handle == 0 || card.buffers.count(card.next_handle) != 0)
    ++card.next_handle;
  return card.next_handle++;
}

int createDumb(Card &card, drm_mode_create_dumb &req) {
  if (req.width == 0 || req.height == 0 || req.bpp == 0 || req.flags != 0)
    return fail(EINVAL);
  // Bits per pixel round up to whole bytes, so 15 bpp at width 100 gives 200 bytes before
  // alignment. The 64-bit operands keep the product from wrapping before the range check below.
  uint64_t pitch = roundUp(uint64_t(req.width) * ((uint64_t(req.bpp) + 7) / 8), PLAT_MODEL_DRM_PITCH_ALIGNMENT);
  if (pitch > UINT32_MAX)
    return fail(EINVAL);
  uint64_t size = roundUp(pitch * req.height, kPageSize);
  if (size > PLAT_MODEL_DRM_MAX_BUFFER_SIZE)
    return fail(ENOMEM);

  uint32_t handle = 0;
  // With zero_handle set, the call succeeds with handle 0 and no buffer exists behind it, so the
  // live count doesn't change.
  if (!model().zero_handle) {
    int memfd = ::memfd_create("vesk-model-dumb", MFD_CLOEXEC);
    if (memfd < 0)
      return -1;
    if (::ftruncate(memfd, off_t(size)) != 0) {
      // Saved because close may overwrite errno.
      int saved = errno;
      ::close(memfd);
      return fail(saved);
    }
    handle = newHandle(card);
    card.buffers[handle] = Buffer{memfd};
  }
  req.handle = handle;
  req.pitch = model().zero_pitch ? 0 : uint32_t(pitch);
  req.size = size;
  return 0;
}

int primeHandleToFd(Card &card, drm_prime_handle &req) {
  if ((req.flags & ~uint32_t(DRM_CLOEXEC | DRM_RDWR)) != 0)
    return fail(EINVAL);
  auto it = card.buffers.find(req.handle);
  if (it == card.buffers.end())
    return fail(ENOENT);
  // Checked after the flags and the handle, so bad requests still fail; a good one succeeds with a
  // number that was never opened.
  if (model().unopened_prime_fd) {
    req.fd = INT_MAX;
    return 0;
  }
  // The duplicate refers to the same memfd, so the exported descriptor stays usable after the
  // handle or the card is closed.
  int fd = ::fcntl(it->second.memfd, (req.flags & DRM_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
  if (fd < 0)
    return -1;
  req.fd = fd;
  return 0;
}

// An unknown handle gives EINVAL here, unlike the ENOENT of an export; closing a handle twice
// therefore fails the second time.
int gemClose(Card &card, const drm_gem_close &req) {
  auto it = card.buffers.find(req.handle);
  if (req.pad != 0 || it == card.buffers.end())
    return fail(EINVAL);
  ::close(it->second.memfd);
  card.buffers.erase(it);
  return 0;
}

// Runs one ioctl on its record: the request is recorded as given, then with the answer on success.
template <typename Record, typename Handler>
int answer(Card &card, plat_model_drm_ioctl which, Record &recorded, void *arg, Handler handler) {
  auto &record = *static_cast<Record *>(arg);
  recorded = record;
  // Counted and recorded before the injected error is looked up, so tests also see requests that
  // were made to fail.
  ++model().requests.count[which];
  if (int error_number = model().ioctl_error[which])
    return fail(error_number);
  int result = handler(card, record);
  if (result == 0)
    recorded = record;
  return result;
}

}  // namespace

// Accepts one canonical decimal index: "card0" and "card12" pass, "card012" and "card1x" don't.
// Nine digits at most keep the later strtoul within range.
bool isCardPath(const char *path) {
  size_t prefix = sizeof(kCardPrefix) - 1;
  if (path == nullptr || strncmp(path, kCardPrefix, prefix) != 0)
    return false;
  const char *digits = path + prefix;
  size_t n = strspn(digits, "0123456789");
  return n > 0 && n <= 9 && digits[n] == '\0' && (digits[0] != '0' || n == 1);
}

int open(const char *path, int flags) {
  if (!isCardPath(path))
    return fail(ENOENT);
  unsigned long index = strtoul(path + sizeof(kCardPrefix) - 1, nullptr, 10);
  if (index >= PLAT_MODEL_DRM_MAX_CARDS)
    return fail(ENOENT);
  // A real kernel descriptor, so its number can't clash with another one open in the process.
  int fd = ::eventfd(0, ((flags & O_CLOEXEC) ? EFD_CLOEXEC : 0) | ((flags & O_NONBLOCK) ? EFD_NONBLOCK : 0));
  if (fd < 0)
    return -1;
  std::lock_guard<std::mutex> lock(model().lock);
  model().cards[fd].index = unsigned(index);
  model().card_count.fetch_add(1, std::memory_order_release);
  return fd;
}

bool owns(int fd) {
  if (fd < 0 || model().card_count.load(std::memory_order_acquire) == 0)
    return false;
  std::lock_guard<std::mutex> lock(model().lock);
  return model().cards.count(fd) != 0;
}

int fstat(int fd, struct stat *st) {
  std::lock_guard<std::mutex> lock(model().lock);
  auto it = model().cards.find(fd);
  if (it == model().cards.end())
    return fail(EBADF);
  if (::fstat(fd, st) != 0)
    return -1;
  // The kernel describes an eventfd here, so type and device number are replaced to look like a
  // character device whose minor is the card index.
  st->st_mode = S_IFCHR | 0666;
  st->st_rdev = makedev(PLAT_MODEL_DRM_MAJOR, it->second.index);
  return 0;
}

int close(int fd) {
  std::lock_guard<std::mutex> lock(model().lock);
  auto it = model().cards.find(fd);
  if (it == model().cards.end())
    return fail(EBADF);
  for (const auto &entry : it->second.buffers)
    ::close(entry.second.memfd);
  // The entry goes before the descriptor is closed, since the kernel may hand the same number out
  // again right after.
  model().cards.erase(it);
  model().card_count.fetch_sub(1, std::memory_order_release);
  return ::close(fd);
}

int ioctl(int fd, unsigned long request, void *arg) {
  if (request != DRM_IOCTL_MODE_CREATE_DUMB && request != DRM_IOCTL_PRIME_HANDLE_TO_FD &&
      request != DRM_IOCTL_GEM_CLOSE)
    return fail(ENOTTY);
  if (arg == nullptr)
    return fail(EFAULT);
  std::lock_guard<std::mutex> lock(model().lock);
  auto it = model().cards.find(fd);
  if (it == model().cards.end())
    return fail(EBADF);
  Card &card = it->second;
  plat_model_drm_requests &requests = model().requests;
  switch (request) {
  case DRM_IOCTL_MODE_CREATE_DUMB:
    return answer(card, PLAT_MODEL_DRM_CREATE_DUMB, requests.create_dumb, arg, createDumb);
  case DRM_IOCTL_PRIME_HANDLE_TO_FD:
    return answer(card, PLAT_MODEL_DRM_PRIME_HANDLE_TO_FD, requests.prime_handle_to_fd, arg, primeHandleToFd);
  // Only GEM_CLOSE is left, as other codes were refused with ENOTTY above.
  default:
    return answer(card, PLAT_MODEL_DRM_GEM_CLOSE, requests.gem_close, arg, gemClose);
  }
}

}  // namespace plat_model_drm

using plat_model_drm::model;

// Clears injected behaviour and recorded requests only; open cards and their buffers stay, and
// still count as live.
void plat_model_drm_reset(void) {
  std::lock_guard<std::mutex> lock(model().lock);
  for (int &error_number : model().ioctl_error)
    error_number = 0;
  model().zero_handle = false;
  model().zero_pitch = false;
  model().unopened_prime_fd = false;
  model().requests = plat_model_drm_requests{};
}

void plat_model_drm_fail_ioctl(plat_model_drm_ioctl which, int error_number) {
  std::lock_guard<std::mutex> lock(model().lock);
  // The unsigned cast also turns negative values into large ones, so one comparison ignores
  // everything out of range.
  if (unsigned(which) < PLAT_MODEL_DRM_IOCTL_COUNT)
    model().ioctl_error[which] = error_number;
}

void plat_model_drm_answer_zero_handle(bool enabled) {
  std::lock_guard<std::mutex> lock(model().lock);
  model().zero_handle = enabled;
}

void plat_model_drm_answer_zero_pitch(bool enabled) {
  std::lock_guard<std::mutex> lock(model().lock);
  model().zero_pitch = enabled;
}

void plat_model_drm_answer_unopened_prime_fd(bool enabled) {
  std::lock_guard<std::mutex> lock(model().lock);
  model().unopened_prime_fd = enabled;
}

void plat_model_drm_last_requests(plat_model_drm_requests *out) {
  std::lock_guard<std::mutex> lock(model().lock);
  *out = model().requests;
}

// Sums over all open cards; closing a card drops its handles from the total.
unsigned plat_model_drm_live_handles(void) {
  std::lock_guard<std::mutex> lock(model().lock);
  return unsigned(plat_model_drm::liveHandlesLocked());
}

unsigned plat_model_drm_open_cards(void) { return model().card_count.load(std::memory_order_acquire); }

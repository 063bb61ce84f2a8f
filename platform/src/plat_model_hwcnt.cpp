// The model's hardware-counter readers.
//
// A reader is an eventfd (readable while filled sample buffers wait) and a ring of sample buffers in a memfd
// that the driver maps read-only. A sample is one 64-counter block per entry of the dump layout: job manager,
// tiler, one memory-system block per L2 slice, then per bit of core group 0's core mask up to its highest set bit
// a shader-core block (set bit) or an absent block (clear bit). Counter values are deterministic and settable; a
// counter reads 0 when its group of four is not enabled in its block's mask.
#include "plat_model_hwcnt.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "plat_model.h"

namespace plat_model_hwcnt {
namespace {

// The ioctl type byte that reader requests must carry; ioctl answers ENOTTY for other types before
// it looks at the command number.
constexpr unsigned kReaderType = 0xbe;
constexpr uint32_t kHardwareVersion = 5;
constexpr uint32_t kBlockBytes = 64 * 4;
constexpr unsigned kReaderMajor = 227;

// The kind of each block in a sample. The kind selects the enable mask in maskOf, and kAbsent has
// none, so its 64 counters read 0 while the block still takes up its space.
enum Block : uint8_t { kAbsent = 1, kJobManager = 2, kTiler = 3, kMemorySystem = 4, kShaderCore = 5 };

// Command 0x20 fills in this record for the buffer it hands out; command 0x21 takes one back and
// looks at buffer_index alone.
struct Metadata {
  uint64_t timestamp;
  uint32_t event_id;
  uint32_t buffer_index;
};
static_assert(sizeof(Metadata) == 16, "reader metadata record");

// One open reader, guarded by the model-wide lock. A buffer goes from free to filled (in_use set,
// listed in filled), then to handed out (in_use set, no longer listed), and back to free when the
// driver returns it.
struct Reader {
  int fd = -1;
  int memfd = -1;
  uint8_t *ring = nullptr; // the model's own writable view
  uint32_t buffer_count = 0;
  uint32_t sample_size = 0;
  uint32_t masks[4] = {};  // job manager, shader cores, tiler, memory system
  std::vector<Block> layout;
  // Oldest first; the low 31 bits hold the buffer index and bit 31 the event id, so a requested
  // sample in buffer 3 is 0x80000003.
  std::deque<uint32_t> filled;
  std::vector<bool> in_use; // filled or handed out
  std::vector<uint64_t> timestamps; // when each buffer was filled
  // 0 means no periodic sampling.
  uint64_t interval_ns = 0;
  bool stop = false;
  std::condition_variable wake;
  // Must be joined before the Reader goes away: the thread uses the Reader, and destroying a
  // joinable std::thread ends the process.
  std::thread sampler;
};

struct State {
  std::mutex lock;
  std::map<int, std::unique_ptr<Reader>> readers;
  uint32_t api_version = 1;
  bool fail_mapping = false;
  bool hold_samples = false;
  uint64_t last_interval_ns = 0;
  // Shared by all readers; a pair with no entry falls back to defaultValue.
  std::map<std::pair<unsigned, unsigned>, uint32_t> values; // (layout position, index) -> value
};

// Allocated once and not destroyed, so sampler threads still running at process exit keep a valid
// lock and map.
State &state() {
  static State *instance = new State;
  return *instance;
}

int fail(int error_number) {
  errno = error_number;
  return -1;
}

// Reads key `wanted` from an encoded property buffer (u32 key << 2 | width code, then 1 << width bytes).
uint64_t property(const std::vector<uint8_t> &bytes, uint32_t wanted, uint64_t fallback) {
  // Walks the records from the front, as widths vary: the word 0x67 is key 25 with width code 3,
  // so 8 value bytes follow. A record cut short ends the walk and gives the fallback.
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    uint32_t word = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
    at += 4;
    size_t width = size_t(1) << (word & 3);
    if (at + width > bytes.size())
      break;
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
      value |= uint64_t(bytes[at + i]) << (8 * i);
    at += width;
    if ((word >> 2) == wanted)
      return value;
  }
  return fallback;
}

// Fixes the block order, and so the sample size, for a reader's lifetime. One L2 slice and core
// mask 0xf give 7 blocks, or 1792 bytes; core mask 0x5 gives shader core, absent, shader core.
std::vector<Block> layoutOf(const std::vector<uint8_t> &properties) {
  std::vector<Block> layout = {kJobManager, kTiler};
  uint64_t slices = property(properties, 15, 1);
  for (uint64_t i = 0; i < slices && i < 16; ++i)
    layout.push_back(kMemorySystem);
  uint64_t cores = property(properties, 64, 1);
  // The bound on bit is tested before the shift, because shifting a 64-bit value by 64 is
  // undefined; a mask with bit 63 set gets that far.
  for (unsigned bit = 0; bit < 64 && (cores >> bit) != 0; ++bit)
    layout.push_back((cores >> bit) & 1 ? kShaderCore : kAbsent);
  return layout;
}

// The masks are stored in a different order from the blocks in a sample, so they are looked up by
// kind and not by position.
uint32_t maskOf(const Reader &reader, Block block) {
  switch (block) {
  case kJobManager:
    return reader.masks[0];
  case kShaderCore:
    return reader.masks[1];
  case kTiler:
    return reader.masks[2];
  case kMemorySystem:
    return reader.masks[3];
  default:
    return 0;
  }
}

// Position 2, index 5 gives 3005. Indexes stay below 64 in a sample, so no two counters of a
// sample share a default.
uint32_t defaultValue(unsigned position, unsigned index) { return (position + 1) * 1000 + index; }

// The same clock as the GPU timestamps of the job model, so sample times can be compared with
// them.
uint64_t nowNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// Fills the next free buffer with a sample; the sample is lost when every buffer is in use. Called locked.
void sampleLocked(Reader &reader, uint32_t event_id) {
  // Held samples are dropped, not postponed, whether requested or periodic.
  if (state().hold_samples)
    return;
  auto free = std::find(reader.in_use.begin(), reader.in_use.end(), false);
  if (free == reader.in_use.end())
    return;
  uint32_t index = uint32_t(free - reader.in_use.begin());
  uint8_t *sample = reader.ring + size_t(index) * reader.sample_size;
  for (unsigned position = 0; position < reader.layout.size(); ++position) {
    uint32_t mask = maskOf(reader, reader.layout[position]);
    for (unsigned counter = 0; counter < 64; ++counter) {
      uint32_t value = 0;
      // Each mask bit covers four counters: mask 0x2 enables counters 4 to 7 only. Bits 16 and up
      // have no effect.
      if ((mask >> (counter / 4)) & 1) {
        auto set = state().values.find({position, counter});
        value = set != state().values.end() ? set->second : defaultValue(position, counter);
      }
      memcpy(sample + position * kBlockBytes + counter * 4, &value, 4);
    }
  }
  reader.in_use[index] = true;
  reader.timestamps[index] = nowNs();
  // Only the lowest bit of event_id survives the shift; indexes stay below 512, so the two never
  // overlap.
  reader.filled.push_back(index | (event_id << 31));
  // Adds one to the eventfd count, which thereby follows the length of filled.
  uint64_t one = 1;
  (void)!::write(reader.fd, &one, sizeof one);
}

// Holds the model's lock except while waiting. Only a full timeout takes a sample; any other
// wake-up checks the stop conditions and starts a new period.
void samplerLoop(Reader *reader) {
  std::unique_lock<std::mutex> lock(state().lock);
  while (!reader->stop && reader->interval_ns > 0) {
    auto period = std::chrono::nanoseconds(reader->interval_ns);
    if (reader->wake.wait_for(lock, period) == std::cv_status::timeout && !reader->stop && reader->interval_ns > 0)
      sampleLocked(*reader, 0);
  }
}

// Expects the lock held and returns with it held, but drops it for the join, since the sampler
// needs it to wake from its wait and leave.
void stopSampler(Reader &reader, std::unique_lock<std::mutex> &lock) {
  if (!reader.sampler.joinable())
    return;
  reader.stop = true;
  reader.wake.notify_all();
  std::thread sampler = std::move(reader.sampler);
  lock.unlock();
  sampler.join();
  lock.lock();
  // Cleared so that a sampler started later on this reader does not end at once.
  reader.stop = false;
}

Reader *findLocked(int fd) {
  auto it = state().readers.find(fd);
  return it == state().readers.end() ? nullptr : it->second.get();
}

}  // namespace

// Builds the reader completely before registering it. Reader has no destructor that releases
// descriptors or the mapping, so each failure path undoes the earlier steps itself.
int setup(const std::vector<uint8_t> &properties, uint32_t buffer_count, const uint32_t masks[4]) {
  if (buffer_count == 0 || buffer_count > 512)
    return fail(EINVAL);
  auto reader = std::make_unique<Reader>();
  reader->layout = layoutOf(properties);
  reader->buffer_count = buffer_count;
  reader->sample_size = uint32_t(reader->layout.size()) * kBlockBytes;
  std::copy(masks, masks + 4, reader->masks);
  reader->in_use.assign(buffer_count, false);
  reader->timestamps.assign(buffer_count, 0);
  size_t ring_size = size_t(buffer_count) * reader->sample_size;
  reader->memfd = memfd_create("vesk-model-hwcnt", MFD_CLOEXEC);
  if (reader->memfd < 0)
    return -1;
  // A new memfd is empty; without a size, touching the mapping would raise SIGBUS.
  if (ftruncate(reader->memfd, off_t(ring_size)) != 0) {
    ::close(reader->memfd);
    return -1;
  }
  void *ring = ::mmap(nullptr, ring_size, PROT_READ | PROT_WRITE, MAP_SHARED, reader->memfd, 0);
  if (ring == MAP_FAILED) {
    ::close(reader->memfd);
    return -1;
  }
  reader->ring = static_cast<uint8_t *>(ring);
  // In semaphore mode a read takes one from the count instead of clearing it, so one read matches
  // one buffer.
  reader->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
  if (reader->fd < 0) {
    ::munmap(ring, ring_size);
    ::close(reader->memfd);
    return -1;
  }
  // Copied out first, because reader is null after the move below.
  int fd = reader->fd;
  std::lock_guard<std::mutex> lock(state().lock);
  state().readers[fd] = std::move(reader);
  return fd;
}

bool owns(int fd) {
  if (fd < 0)
    return false;
  std::lock_guard<std::mutex> lock(state().lock);
  return findLocked(fd) != nullptr;
}

// Requests are told apart by type and number; the size and direction bits are not checked.
int ioctl(int fd, unsigned long request, void *arg) {
  std::unique_lock<std::mutex> lock(state().lock);
  Reader *reader = findLocked(fd);
  if (!reader)
    return fail(EBADF);
  if (_IOC_TYPE(request) != kReaderType)
    return fail(ENOTTY);
  switch (_IOC_NR(request)) {
  case 0x00:
    *static_cast<uint32_t *>(arg) = kHardwareVersion;
    return 0;
  case 0x01:
    *static_cast<uint32_t *>(arg) = reader->sample_size;
    return 0;
  case 0x10:
    // Reports success even when the sample is dropped.
    sampleLocked(*reader, 1);
    return 0;
  case 0x20: {
    if (reader->filled.empty())
      return fail(EAGAIN);
    uint32_t entry = reader->filled.front();
    reader->filled.pop_front();
    uint64_t count;
    (void)!::read(reader->fd, &count, sizeof count);
    Metadata *out = static_cast<Metadata *>(arg);
    out->buffer_index = entry & 0x7fffffff;
    out->timestamp = reader->timestamps[out->buffer_index];
    out->event_id = entry >> 31;
    return 0;
  }
  case 0x21: {
    const Metadata *given = static_cast<const Metadata *>(arg);
    // Only a buffer that was handed out can come back: free ones, and filled ones not yet fetched,
    // are refused.
    if (given->buffer_index >= reader->buffer_count || !reader->in_use[given->buffer_index] ||
        std::find_if(reader->filled.begin(), reader->filled.end(), [&](uint32_t entry) {
          return (entry & 0x7fffffff) == given->buffer_index;
        }) != reader->filled.end())
      return fail(EINVAL);
    reader->in_use[given->buffer_index] = false;
    return 0;
  }
  case 0x30: {
    // The interval travels as the argument's value.
    uint64_t interval = uint64_t(uintptr_t(arg));
    state().last_interval_ns = interval;
    // The old thread must be gone before a new one is assigned, as assigning to a joinable
    // std::thread ends the process. An interval of 0 just stops sampling.
    stopSampler(*reader, lock);
    reader->interval_ns = interval;
    if (interval > 0)
      reader->sampler = std::thread(samplerLoop, reader);
    return 0;
  }
  case 0xff:
    *static_cast<uint32_t *>(arg) = state().api_version;
    return 0;
  default:
    return fail(EINVAL);
  }
}

// Maps the memfd behind the reader, not the eventfd the caller names. Any length up to the whole
// ring is accepted, but only read-only and from offset 0.
void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
  std::lock_guard<std::mutex> lock(state().lock);
  Reader *reader = findLocked(fd);
  if (!reader) {
    errno = EBADF;
    return MAP_FAILED;
  }
  if (state().fail_mapping) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  if ((prot & PROT_WRITE) || offset != 0 || length > size_t(reader->buffer_count) * reader->sample_size) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  return ::mmap(addr, length, prot, flags, reader->memfd, 0);
}

// Presents the eventfd as a read-only character device.
int fstat(int fd, struct stat *st) {
  if (::fstat(fd, st) != 0)
    return -1;
  st->st_mode = S_IFCHR | 0444;
  st->st_rdev = makedev(kReaderMajor, 0);
  return 0;
}

int close(int fd) {
  std::unique_lock<std::mutex> lock(state().lock);
  Reader *reader = findLocked(fd);
  if (!reader)
    return fail(EBADF);
  stopSampler(*reader, lock);
  std::unique_ptr<Reader> owned = std::move(state().readers[fd]);
  // The entry goes before the descriptor is closed, because the system may reuse the number at
  // once and owns would then claim a stranger's descriptor.
  state().readers.erase(fd);
  lock.unlock();
  ::munmap(owned->ring, size_t(owned->buffer_count) * owned->sample_size);
  ::close(owned->memfd);
  return ::close(fd);
}

// Open readers keep their masks, buffers and sampling interval.
void reset() {
  std::lock_guard<std::mutex> lock(state().lock);
  state().api_version = 1;
  state().fail_mapping = false;
  state().hold_samples = false;
  state().last_interval_ns = 0;
  state().values.clear();
}

}  // namespace plat_model_hwcnt

void plat_model_hwcnt_set_api_version(uint32_t version) {
  std::lock_guard<std::mutex> lock(plat_model_hwcnt::state().lock);
  plat_model_hwcnt::state().api_version = version;
}

// While set, mapping any reader fails with ENOMEM.
void plat_model_hwcnt_fail_mapping(int fail) {
  std::lock_guard<std::mutex> lock(plat_model_hwcnt::state().lock);
  plat_model_hwcnt::state().fail_mapping = fail != 0;
}

void plat_model_hwcnt_hold_samples(int hold) {
  std::lock_guard<std::mutex> lock(plat_model_hwcnt::state().lock);
  plat_model_hwcnt::state().hold_samples = hold != 0;
}

// Applies from the next sample on; buffers already filled keep their contents.
void plat_model_hwcnt_set_counter(unsigned position, unsigned index, uint32_t value) {
  std::lock_guard<std::mutex> lock(plat_model_hwcnt::state().lock);
  plat_model_hwcnt::state().values[{position, index}] = value;
}

// Ignores the enable masks, so it can return a value where a sample shows 0.
uint32_t plat_model_hwcnt_counter(unsigned position, unsigned index) {
  std::lock_guard<std::mutex> lock(plat_model_hwcnt::state().lock);
  auto &values = plat_model_hwcnt::state().values;
  auto set = values.find({position, index});
  return set != values.end() ? set->second : plat_model_hwcnt::defaultValue(position, index);
}

unsigned plat_model_hwcnt_open_readers(void) {
  std::lock_guard<std::mutex> lock(plat_model_hwcnt::state().lock);
  return unsigned(plat_model_hwcnt::state().readers.size());
}

// The latest interval requested on any reader, including 0 for a stop.
uint64_t plat_model_hwcnt_last_interval_ns(void) {
  std::lock_guard<std::mutex> lock(plat_model_hwcnt::state().lock);
  return plat_model_hwcnt::state().last_interval_ns;
}

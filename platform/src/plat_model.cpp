// The in-process device model: the kernel driver's answers to the device interface, with the controls
// that tests use to change them.
//
// One process-wide model, guarded by one mutex. Each open device is a socket pair; the driver holds one
// end, and the model writes whole 24-byte job events into the other. Events that do not fit into the
// socket at once wait in the device's queue and go out as the driver reads, so the model never blocks
// while it holds its lock and the descriptor stays readable while events wait.
#include "plat_model.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <set>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "plat_model_abi.h"
#include "plat_model_device.h"
#include "plat_model_hwcnt.h"
#include "plat_model_gpu.h"
#include "plat_model_jobs.h"
#include "plat_model_memory.h"

namespace plat_model {
namespace {

namespace abi = plat_model_abi;

constexpr const char kDevicePrefix[] = "/dev/vesk";
constexpr size_t kMaxInjectedCodes = 64;
constexpr unsigned kDeviceMajor = 240;  // a number from the range Linux keeps for local use
constexpr int kOwnedBits = 4096;

struct Device {
  int driver_fd = -1;
  int model_fd = -1;
  plat_model_node node = PLAT_MODEL_NODE_CHARDEV;
  plat_model_device_state state{};
  std::deque<abi::Event> pending;  // events not yet written into the socket
  bool stalled = false;            // the socket refused some of them: a read must move them in
  std::string last_memory_profile; // text of the last memory profile handed over
};

struct Settings {
  abi::Version kernel_version{10, 6};
  plat_model_node nodes[PLAT_MODEL_MAX_NODES]{};
  int read_error = 0;
  int command_error[abi::kCommandCount]{};
  struct {
    int error_number;
    unsigned remaining;
  } command_fault[abi::kCommandCount]{};  // faults of the next few calls only
  std::vector<uint64_t> failing_mappings;
  bool custom_properties = false;
  std::vector<uint8_t> properties;
  std::string version_text = plat_model_gpu::kVersionText;
  std::deque<uint32_t> injected_codes;

  Settings() {
    for (unsigned i = 1; i < PLAT_MODEL_MAX_NODES; ++i)
      nodes[i] = PLAT_MODEL_NODE_MISSING;
  }
};

struct Model {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  std::atomic<unsigned> device_count{0};  // lets the seam skip the lock while no model device is open
  std::map<int, Device> devices;           // by the driver's descriptor
  Settings settings;
  uint32_t next_context_id = 1;
  std::deque<abi::Atom> atom_log;
  // The kernel's timeline stream: the driver's end while held, and the end tests write into.
  std::atomic<int> timeline_driver_fd{-1};  // also read without the lock, by reads
  int timeline_peer_fd = -1;
  // Streams handed out by command 24, by the file behind their descriptor: a fence must name one of them.
  std::set<std::pair<dev_t, ino_t>> streams;
  // What a read must hold the lock for, readable without it: devices whose socket refused queued events, and a
  // read fault a test armed. Events the GPU thread queues go into the socket when it next flushes.
  std::atomic<unsigned> stalled_devices{0};
  std::atomic<bool> read_fault{false};
  // The device descriptors below kOwnedBits, one bit each, changed under the lock with `devices`: the seam asks
  // about every call whether a descriptor is the model's, and most ask without taking the lock.
  std::atomic<uint64_t> owned[kOwnedBits / 64]{};
};

Model &model() {
  static Model *instance = new Model;  // never destroyed: descriptors may be closed from exit handlers
  return *instance;
}

class Lock {
public:
  Lock() { pthread_mutex_lock(&model().lock); }
  ~Lock() { pthread_mutex_unlock(&model().lock); }
  Lock(const Lock &) = delete;
  Lock &operator=(const Lock &) = delete;
};

int fail(int error_number) {
  errno = error_number;
  return -1;
}

void setOwnedLocked(int fd, bool owned) {
  if (fd < 0 || fd >= kOwnedBits)
    return;
  uint64_t bit = uint64_t(1) << (fd % 64);
  if (owned)
    model().owned[fd / 64].fetch_or(bit, std::memory_order_release);
  else
    model().owned[fd / 64].fetch_and(~bit, std::memory_order_release);
}

Device *findLocked(int fd) {
  auto it = model().devices.find(fd);
  return it == model().devices.end() ? nullptr : &it->second;
}

// Parses "/dev/vesk<N>" (decimal N without sign or leading blanks).
bool parseDevicePath(const char *path, unsigned *index) {
  size_t prefix = sizeof(kDevicePrefix) - 1;
  if (!path || strncmp(path, kDevicePrefix, prefix) != 0)
    return false;
  const char *digits = path + prefix;
  if (*digits < '0' || *digits > '9')
    return false;
  unsigned value = 0;
  for (const char *p = digits; *p; ++p) {
    if (*p < '0' || *p > '9' || value > 1000000)
      return false;
    value = value * 10 + unsigned(*p - '0');
  }
  *index = value;
  return true;
}

// Writes queued events into the socket as far as it takes them. A batch is far below half the socket's
// send buffer, so the kernel queues each send whole or refuses it: the stream never holds half an event.
void flushLocked(Device &device) {
  constexpr size_t kBatch = 64;
  while (!device.pending.empty()) {
    abi::Event batch[kBatch];
    size_t n = std::min(device.pending.size(), kBatch);
    std::copy_n(device.pending.begin(), n, batch);
    ssize_t sent = ::send(device.model_fd, batch, n * sizeof(abi::Event), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent <= 0)
      break;
    device.pending.erase(device.pending.begin(), device.pending.begin() + size_t(sent) / sizeof(abi::Event));
  }
  bool stalled = !device.pending.empty();
  if (stalled != device.stalled) {
    device.stalled = stalled;
    if (stalled)
      model().stalled_devices.fetch_add(1);
    else
      model().stalled_devices.fetch_sub(1);
  }
}

void postEventLocked(Device &device, const abi::Event &event) {
  device.pending.push_back(event);
}


const std::vector<uint8_t> &propertiesLocked() {
  Settings &s = model().settings;
  if (!s.custom_properties && s.properties.empty()) {
    s.properties.resize(plat_model_gpu::encodePropertyBuffer(nullptr, 0));
    plat_model_gpu::encodePropertyBuffer(s.properties.data(), s.properties.size());
  }
  return s.properties;
}

int submitLocked(Device &device, const abi::Submit &submit) {
  if (submit.stride != abi::kAtomSize || submit.count == 0 || submit.count > 256 || submit.atoms == 0)
    return fail(EINVAL);
  const auto *bytes = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(submit.atoms));
  std::vector<abi::Atom> atoms(submit.count);
  for (uint32_t i = 0; i < submit.count; ++i)
    memcpy(&atoms[i], bytes + size_t(i) * submit.stride, sizeof(abi::Atom));
  // The kernel refuses the whole batch when a number is 0, in flight or given twice.
  if (plat_model_jobs::submitLocked(device.driver_fd, atoms.data(), submit.count) != 0)
    return -1;
  auto &log = model().atom_log;
  for (const abi::Atom &atom : atoms) {
    if (log.size() == PLAT_MODEL_ATOM_LOG_SIZE)
      log.pop_front();
    log.push_back(atom);
  }
  return 0;
}

// Copies min(size, text length + 1) bytes of text to a user buffer; returns the text length.
int copyOut(uint64_t address, uint32_t size, const void *bytes, size_t length, bool with_nul) {
  size_t n = std::min<size_t>(size, length + (with_nul ? 1 : 0));
  if (n > 0) {
    if (address == 0)
      return fail(EFAULT);
    void *dst = reinterpret_cast<void *>(static_cast<uintptr_t>(address));
    size_t from_bytes = std::min(n, length);
    memcpy(dst, bytes, from_bytes);
    if (n > from_bytes)
      static_cast<uint8_t *>(dst)[from_bytes] = 0;
  }
  return int(length);
}

int commandLocked(Device &device, unsigned nr, void *arg) {
  Settings &s = model().settings;
  plat_model_device_state &st = device.state;
  switch (nr) {
  case abi::kVersion:
    *static_cast<abi::Version *>(arg) = s.kernel_version;
    return 0;
  case abi::kSetFlags:
    memcpy(&st.context_flags, arg, 4);
    st.context_flags_set = 1;
    return 0;
  case abi::kSubmit:
    return submitLocked(device, *static_cast<const abi::Submit *>(arg));
  case abi::kGpuProps: {
    const auto &req = *static_cast<const abi::BufferRequest *>(arg);
    const std::vector<uint8_t> &props = propertiesLocked();
    if (req.address == 0 && req.size == 0)
      return int(props.size());
    size_t n = std::min<size_t>(req.size, props.size());
    if (n > 0 && req.address == 0)
      return fail(EFAULT);
    if (n > 0)
      memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(req.address)), props.data(), n);
    return int(n);
  }
  case abi::kPostTerm:
    // The driver-terminated event follows every completion still outstanding.
    plat_model_jobs::postTermLocked(device.driver_fd);
    ++st.term_events_posted;
    return 0;
  case abi::kSoftEvent: {
    const auto &req = *static_cast<const abi::BufferRequest *>(arg);
    return plat_model_jobs::softEventLocked(req.address, req.size);
  }
  case abi::kHwcntEnable: {
    const auto &req = *static_cast<const abi::HwcntEnable *>(arg);
    st.hwcnt_enabled = req.dump_buffer != 0;
    return 0;
  }
  case abi::kHwcntDump:
  case abi::kHwcntClear:
  case abi::kTimelineFlush:
    return 0;
  case abi::kDisjointCounter:
    *static_cast<uint32_t *>(arg) = 0;
    return 0;
  case abi::kVersionText: {
    const auto &req = *static_cast<const abi::BufferRequest *>(arg);
    return copyOut(req.address, req.size, s.version_text.data(), s.version_text.size(), true);
  }
  case abi::kJitInit: {
    uint64_t size;
    memcpy(&size, arg, 8);
    if (size == 0 || st.jit_size != 0)
      return fail(EINVAL);
    st.jit_size = size;
    return 0;
  }
  case abi::kContextId:
    *static_cast<uint32_t *>(arg) = st.context_id;
    return 0;
  case abi::kProfilingControls: {
    const auto &req = *static_cast<const abi::BufferRequest *>(arg);
    if (req.size > 5 || req.address == 0)
      return fail(EINVAL);
    memset(reinterpret_cast<void *>(static_cast<uintptr_t>(req.address)), 0, req.size * sizeof(uint32_t));
    return 0;
  }
  case abi::kMemProfileAdd: {
    const auto &req = *static_cast<const abi::BufferRequest *>(arg);
    if (req.address == 0 && req.size != 0)
      return fail(EFAULT);
    ++st.memory_profiles;
    st.last_memory_profile_length = req.size;
    device.last_memory_profile.assign(reinterpret_cast<const char *>(static_cast<uintptr_t>(req.address)), req.size);
    return 0;
  }
  case abi::kHwcntReaderSetup: {
    const auto &req = *static_cast<const abi::HwcntReaderSetup *>(arg);
    return plat_model_hwcnt::setup(propertiesLocked(), req.buffer_count, req.masks);
  }
  case abi::kStreamCreate: {
    const auto &req = *static_cast<const abi::StreamCreate *>(arg);
    if (memchr(req.name, '\0', sizeof req.name) == nullptr)
      return fail(EINVAL);
    int fd = eventfd(0, EFD_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
      return -1;
    model().streams.insert({st.st_dev, st.st_ino});
    return fd;
  }
  case abi::kFenceValidate: {
    const auto &req = *static_cast<const abi::FenceValidate *>(arg);
    struct stat st;
    if (req.fd < 0 || ::fstat(req.fd, &st) != 0)
      return fail(EBADF);
    return model().streams.count({st.st_dev, st.st_ino}) ? 0 : fail(EINVAL);
  }
  case abi::kTimelineAcquire: {
    // One client at a time holds the stream; the driver's end is a socket the model owns until it is closed.
    if (model().timeline_driver_fd >= 0)
      return fail(EBUSY);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      return -1;
    model().timeline_driver_fd = ends[0];
    model().timeline_peer_fd = ends[1];
    return ends[0];
  }
  default:
    if (plat_model_memory::isMemoryCommand(nr))
      return plat_model_memory::commandLocked(device.driver_fd, nr, arg);
    // Counter readers, streams and fences are not modelled yet.
    return fail(ENODEV);
  }
}

void prepareFork() { pthread_mutex_lock(&model().lock); }
void afterFork() { pthread_mutex_unlock(&model().lock); }
void afterForkInChild() {
  plat_model_jobs::forgetThreadInChild();
  pthread_mutex_unlock(&model().lock);
}
pthread_once_t g_fork_handlers_once = PTHREAD_ONCE_INIT;
void registerForkHandlers() { pthread_atfork(prepareFork, afterFork, afterForkInChild); }

}  // namespace

void ensureForkHandlers() { pthread_once(&g_fork_handlers_once, registerForkHandlers); }

void lock() { pthread_mutex_lock(&model().lock); }
void unlock() { pthread_mutex_unlock(&model().lock); }
pthread_mutex_t *mutex() { return &model().lock; }

void postEventLocked(int fd, const abi::Event &event, bool flush) {
  if (Device *device = findLocked(fd)) {
    postEventLocked(*device, event);
    if (flush)
      flushLocked(*device);
  }
}

void flushEventsLocked() {
  for (auto &[fd, device] : model().devices)
    if (!device.pending.empty())
      flushLocked(device);
}

uint32_t takeInjectedCodeLocked(uint32_t code) {
  auto &codes = model().settings.injected_codes;
  if (codes.empty())
    return code;
  code = codes.front();
  codes.pop_front();
  return code;
}

int open(const char *path, int flags) {
  ensureForkHandlers();
  unsigned index;
  if (!parseDevicePath(path, &index))
    return fail(ENOENT);
  Lock lock;
  plat_model_node node = index < PLAT_MODEL_MAX_NODES ? model().settings.nodes[index] : PLAT_MODEL_NODE_MISSING;
  if (node == PLAT_MODEL_NODE_MISSING)
    return fail(ENOENT);
  if ((flags & O_ACCMODE) != O_RDWR)
    return fail(EACCES);

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return -1;
  int driver_fd = fds[0], model_fd = fds[1];
  // The driver's end keeps the driver's own open flags; the model's end never blocks.
  if ((flags & O_NONBLOCK) && ::fcntl(driver_fd, F_SETFL, O_NONBLOCK) != 0) {
    int saved = errno;
    ::close(driver_fd);
    ::close(model_fd);
    return fail(saved);
  }
  if (!(flags & O_CLOEXEC))
    ::fcntl(driver_fd, F_SETFD, 0);
  ::fcntl(model_fd, F_SETFL, O_NONBLOCK);

  Device &device = model().devices[driver_fd];
  setOwnedLocked(driver_fd, true);
  device.driver_fd = driver_fd;
  device.model_fd = model_fd;
  device.node = node;
  device.state.index = index;
  device.state.context_id = model().next_context_id++;
  model().device_count.fetch_add(1, std::memory_order_release);
  plat_model_jobs::deviceOpenedLocked();
  return driver_fd;
}

bool owns(int fd) {
  if (fd < 0 || model().device_count.load(std::memory_order_acquire) == 0)
    return false;
  if (fd < kOwnedBits)
    return ((model().owned[fd / 64].load(std::memory_order_acquire) >> (fd % 64)) & 1) ||
           fd == model().timeline_driver_fd.load();
  Lock lock;
  return findLocked(fd) != nullptr || fd == model().timeline_driver_fd;
}

int fstat(int fd, struct stat *st) {
  Lock lock;
  Device *device = findLocked(fd);
  if (!device)
    return fail(EBADF);
  if (::fstat(fd, st) != 0)
    return -1;
  if (device->node == PLAT_MODEL_NODE_REGULAR_FILE) {
    st->st_mode = S_IFREG | 0644;
    st->st_rdev = 0;
  } else {
    st->st_mode = S_IFCHR | 0666;
    st->st_rdev = makedev(kDeviceMajor, device->state.index);
  }
  return 0;
}

int close(int fd) {
  bool last;
  int result;
  {
    Lock lock;
    if (fd >= 0 && fd == model().timeline_driver_fd) {
      // Releasing the stream ends it for the writing side too.
      ::close(model().timeline_peer_fd);
      model().timeline_driver_fd = model().timeline_peer_fd = -1;
      return ::close(fd);
    }
    auto it = model().devices.find(fd);
    if (it == model().devices.end())
      return fail(EBADF);
    int model_fd = it->second.model_fd;
    plat_model_memory::forgetDeviceLocked(fd);
    if (it->second.stalled)
      model().stalled_devices.fetch_sub(1);
    model().devices.erase(it);
    setOwnedLocked(fd, false);
    unsigned left = model().device_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    last = plat_model_jobs::deviceClosedLocked(fd, left);
    ::close(model_fd);
    result = ::close(fd);
  }
  int saved = errno;
  if (last)
    plat_model_jobs::stopThread();  // the GPU thread ends with the last device
  errno = saved;
  return result;
}

namespace {

int ioctlLocked(int fd, unsigned nr, void *arg) {
  Device *device = findLocked(fd);
  if (!device)
    return fail(EBADF);
  if (device->node != PLAT_MODEL_NODE_CHARDEV)
    return fail(ENOTTY);
  plat_model_memory::countCallLocked(nr);
  if (int error_number = model().settings.command_error[nr])
    return fail(error_number);
  if (auto &fault = model().settings.command_fault[nr]; fault.remaining > 0) {
    --fault.remaining;
    return fail(fault.error_number);
  }
  return commandLocked(*device, nr, arg);
}

}  // namespace

int ioctl(int fd, unsigned long request, void *arg) {
  unsigned nr = _IOC_NR(request);
  if (_IOC_TYPE(request) != abi::kIoctlType || nr >= abi::kCommandCount ||
      _IOC_DIR(request) != abi::kCommandShapes[nr].dir || _IOC_SIZE(request) != abi::kCommandShapes[nr].size)
    return fail(ENOTTY);
  if (abi::kCommandShapes[nr].size != 0 && arg == nullptr)
    return fail(EFAULT);
  pthread_mutex_lock(&model().lock);
  int result = ioctlLocked(fd, nr, arg);
  bool wake = plat_model_jobs::takeWakeLocked();
  int saved = errno;
  pthread_mutex_unlock(&model().lock);
  if (wake)
    plat_model_jobs::wakeGpu();
  errno = saved;
  return result;
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
  Lock lock;
  Device *device = findLocked(fd);
  if (!device || device->node != PLAT_MODEL_NODE_CHARDEV) {
    errno = device ? ENODEV : EBADF;
    return MAP_FAILED;
  }
  const auto &failing = model().settings.failing_mappings;
  if (std::find(failing.begin(), failing.end(), uint64_t(offset)) != failing.end()) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  switch (uint64_t(offset)) {
  case abi::kMmuSnapshotOffset:
  case abi::kRegTraceOffset:
  case abi::kTrackingHandleOffset:
    if (!(flags & MAP_SHARED) || length == 0) {
      errno = EINVAL;
      return MAP_FAILED;
    }
    // The GPU writes nothing into these pages in the model: zeroed memory of the requested protection.
    return ::mmap(addr, length, prot, flags | MAP_ANONYMOUS, -1, 0);
  default:
    if (plat_model_memory::isRegionOffset(uint64_t(offset)))
      return plat_model_memory::mmapLocked(fd, addr, length, prot, flags, uint64_t(offset));
    errno = EINVAL;  // an offset that names no region
    return MAP_FAILED;
  }
}

int munmap(void *addr, size_t length) {
  Lock lock;
  return plat_model_memory::munmapLocked(addr, length);
}

// Reads as the system call does, then moves queued events into the socket if a socket refused them: the read may
// have emptied it while they waited, and the driver learns of events only by polling the descriptor.
ssize_t readAndRefill(int fd, void *buffer, size_t size) {
  ssize_t got = ::read(fd, buffer, size);
  int saved_errno = errno;
  if (got > 0 && model().stalled_devices.load() != 0) {
    Lock lock;
    if (Device *device = findLocked(fd))
      flushLocked(*device);
  }
  errno = saved_errno;
  return got;
}

ssize_t read(int fd, void *buffer, size_t size) {
  // The usual read takes no lock: no socket refused its events and no fault is armed. The GPU thread then cannot
  // be slowed by the reader, nor the reader put to sleep by it.
  if (fd < 0 || model().device_count.load(std::memory_order_acquire) == 0 ||
      (model().stalled_devices.load() == 0 && !model().read_fault.load() && fd != model().timeline_driver_fd))
    return readAndRefill(fd, buffer, size);
  pthread_mutex_lock(&model().lock);
  Device *device = findLocked(fd);
  if (!device) {
    bool timeline = fd == model().timeline_driver_fd;
    pthread_mutex_unlock(&model().lock);
    return timeline ? fail(EBADF) : ::read(fd, buffer, size);
  }
  if (int error_number = model().settings.read_error) {
    model().settings.read_error = 0;
    model().read_fault = false;
    pthread_mutex_unlock(&model().lock);
    return fail(error_number);
  }
  flushLocked(*device);
  pthread_mutex_unlock(&model().lock);
  return readAndRefill(fd, buffer, size);
}

}  // namespace plat_model

using plat_model::Lock;
using plat_model::model;

void plat_model_reset(void) {
  Lock lock;
  model().settings = plat_model::Settings();
  model().read_fault = false;
  model().atom_log.clear();
  plat_model_memory::resetLocked();
  plat_model_hwcnt::reset();
  plat_model_jobs::resetLocked();
}

void plat_model_set_kernel_version(uint16_t major, uint16_t minor) {
  Lock lock;
  model().settings.kernel_version = {major, minor};
}

void plat_model_set_node(unsigned index, plat_model_node node) {
  Lock lock;
  if (index < PLAT_MODEL_MAX_NODES)
    model().settings.nodes[index] = node;
}

void plat_model_fail_next_read(int error_number) {
  Lock lock;
  model().settings.read_error = error_number;
  model().read_fault = error_number != 0;
}

void plat_model_fail_command(unsigned nr, int error_number) {
  Lock lock;
  if (nr < plat_model_abi::kCommandCount)
    model().settings.command_error[nr] = error_number;
}

void plat_model_fail_command_times(unsigned nr, int error_number, unsigned count) {
  Lock lock;
  if (nr < plat_model_abi::kCommandCount)
    model().settings.command_fault[nr] = {error_number, error_number != 0 ? count : 0};
}

void plat_model_fail_mapping(uint64_t offset) {
  Lock lock;
  model().settings.failing_mappings.push_back(offset);
}

void plat_model_set_property_buffer(const void *bytes, size_t size) {
  Lock lock;
  plat_model::Settings &s = model().settings;
  s.custom_properties = bytes != nullptr;
  s.properties.clear();
  if (bytes)
    s.properties.assign(static_cast<const uint8_t *>(bytes), static_cast<const uint8_t *>(bytes) + size);
}

size_t plat_model_gpu_property_buffer(void *out, size_t capacity) {
  return plat_model_gpu::encodePropertyBuffer(static_cast<uint8_t *>(out), out ? capacity : 0);
}

size_t plat_model_gpu_property_buffer_with(uint32_t key, uint64_t value, void *out, size_t capacity) {
  size_t size = plat_model_gpu_property_buffer(out, capacity);
  uint8_t *bytes = static_cast<uint8_t *>(out);
  for (size_t at = 0; out && at + 4 <= std::min(size, capacity);) {
    uint32_t word = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
    size_t width = size_t(1) << (word & 3);
    if ((word >> 2) == key && at + 4 + width <= capacity)
      for (size_t i = 0; i < width; ++i)
        bytes[at + 4 + i] = static_cast<uint8_t>(value >> (8 * i));
    at += 4 + width;
  }
  return size;
}

void plat_model_set_version_text(const char *text) {
  Lock lock;
  model().settings.version_text = text ? text : plat_model_gpu::kVersionText;
}

void plat_model_inject_event_code(uint32_t code) {
  Lock lock;
  auto &codes = model().settings.injected_codes;
  if (codes.size() < plat_model::kMaxInjectedCodes)
    codes.push_back(code);
}

int plat_model_timeline_stream_peer(void) {
  Lock lock;
  return model().timeline_peer_fd;
}

size_t plat_model_atom_log(void *atoms, size_t capacity) {
  Lock lock;
  const auto &log = model().atom_log;
  size_t n = std::min(capacity, log.size());
  auto *out = static_cast<uint8_t *>(atoms);
  for (size_t i = 0; i < n; ++i)
    memcpy(out + i * plat_model_abi::kAtomSize, &log[log.size() - n + i], plat_model_abi::kAtomSize);
  return log.size();
}

int plat_model_device_state_get(int fd, plat_model_device_state *out) {
  Lock lock;
  plat_model::Device *device = plat_model::findLocked(fd);
  if (!device)
    return -1;
  *out = device->state;
  return 0;
}

size_t plat_model_last_memory_profile(int fd, char *out, size_t capacity) {
  Lock lock;
  plat_model::Device *device = plat_model::findLocked(fd);
  if (!device)
    return 0;
  const std::string &text = device->last_memory_profile;
  if (capacity > 0) {
    size_t n = std::min(text.size(), capacity - 1);
    memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return text.size();
}

unsigned plat_model_open_devices(void) {
  return model().device_count.load(std::memory_order_acquire);
}

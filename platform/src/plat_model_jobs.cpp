// Job execution of the device model.
//
// Submitted atoms stay in flight on their device until their completion event is posted. One GPU thread
// runs them: an atom is ready once the atoms in flight it depends on (resolved when it was submitted; a
// number not in flight counts as done) have completed, and ready atoms run in submission order or, on
// request, in a seeded random order. The thread drops the model's lock while it runs an atom, so a job
// handler may use the model's other functions.
#include "plat_model_jobs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <pthread.h>
#include <random>
#include <set>
#include <vector>

#include "plat_model.h"
#include "plat_model_device.h"
#include "plat_model_gpu.h"
#include "plat_model_memory.h"

namespace plat_model_jobs {
namespace {

namespace abi = plat_model_abi;

constexpr uint32_t kEventDone = 1;
constexpr uint32_t kReqCoalesce = 0x20;
constexpr uint32_t kReqExternalResources = 0x100;
constexpr uint32_t kReqSoftJob = 0x200;
constexpr uint32_t kSoftKindMask = 0x1f;
constexpr uint8_t kDepData = 1;
constexpr size_t kHeaderMinimum = 32;  // up to and including the next pointer
constexpr uint64_t kCyclesPerSecond = 800000000;  // the model GPU's clock
constexpr unsigned kEventsPerFlush = 16;
// Chains up to this length are checked for repeated headers without a heap allocation.
constexpr size_t kShortChain = 16;

enum SoftKind : uint32_t {
  kSoftTime = 0x01,
  kSoftFenceTrigger = 0x02,
  kSoftFenceWait = 0x03,
  kSoftEventWait = 0x05,
  kSoftEventSet = 0x06,
  kSoftEventReset = 0x07,
};

enum class AtomState { kWaiting, kRunning, kDone };

struct Dependency {
  uint64_t seq = 0;  // 0: none, or done
  uint8_t type = 0;
};

struct InFlight {
  abi::Atom atom{};
  uint64_t seq = 0;
  AtomState state = AtomState::kWaiting;
  Dependency deps[2];
  unsigned unresolved = 0;         // dependencies still running or waiting
  std::vector<uint8_t> dependents; // numbers of the atoms that wait for this one
  uint32_t failed_dependency = 0;  // code of a failed data dependency
  uint32_t code = 0;
};

// The atoms of a device in flight, by number, until their completion is posted. Slots are reused, and with them
// the room their lists of dependents grew, so that running atoms allocates nothing once warm.
class AtomTable {
 public:
  InFlight *find(uint8_t number) { return live_[number] ? &slots_[number] : nullptr; }
  bool contains(uint8_t number) const { return live_[number]; }
  size_t size() const { return count_; }
  // Puts the entry, which lists no dependents yet, in flight under the number, which is not in flight.
  void add(uint8_t number, InFlight &&entry) {
    InFlight &slot = slots_[number];
    std::vector<uint8_t> dependents = std::move(slot.dependents);
    dependents.clear();
    slot = std::move(entry);
    slot.dependents = std::move(dependents);
    live_[number] = true;
    ++count_;
  }
  void erase(uint8_t number) {
    if (live_[number]) {
      live_[number] = false;
      --count_;
    }
  }

 private:
  std::array<InFlight, 256> slots_;
  std::array<bool, 256> live_{};
  size_t count_ = 0;
};

struct DeviceJobs {
  AtomTable atoms;
  unsigned unfinished = 0;            // atoms waiting or running
  uint32_t last_code[256] = {};       // the code each number last completed with (0: none yet)
  std::vector<uint8_t> held;          // coalesced completions not posted yet, oldest first
  unsigned term_pending = 0;
};

struct ReadyAtom {
  uint64_t seq;
  int fd;
  uint8_t number;
};

// The atoms whose dependencies are done, oldest submission first; a sorted array, as new atoms mostly join at
// the end and the GPU mostly takes from the front.
class ReadyList {
 public:
  using iterator = std::vector<ReadyAtom>::iterator;
  iterator begin() { return atoms_.begin(); }
  iterator end() { return atoms_.end(); }
  void add(uint64_t seq, int fd, uint8_t number) {
    auto at = std::upper_bound(atoms_.begin(), atoms_.end(), seq,
                               [](uint64_t s, const ReadyAtom &atom) { return s < atom.seq; });
    atoms_.insert(at, ReadyAtom{seq, fd, number});
  }
  void erase(iterator it) { atoms_.erase(it); }
  void eraseDevice(int fd) {
    atoms_.erase(std::remove_if(atoms_.begin(), atoms_.end(), [fd](const ReadyAtom &atom) { return atom.fd == fd; }),
                 atoms_.end());
  }
  void clear() { atoms_.clear(); }

 private:
  std::vector<ReadyAtom> atoms_;
};

struct Jobs {
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
  std::map<int, DeviceJobs> devices;
  ReadyList ready;
  uint64_t next_seq = 1;
  // The GPU thread: it runs while its generation is the current one.
  bool thread_live = false;
  uint64_t generation = 0;
  pthread_t thread{};
  std::vector<pthread_t> to_join;
  bool running = false;  // an atom is being run with the lock dropped
  bool wake_after_unlock = false;  // a change the GPU thread learns of once the lock is dropped
  // Controls
  bool hold = false;
  unsigned release_budget = 0;
  uint64_t seed = 0;
  std::mt19937_64 random;
  plat_model_job_handler handler = nullptr;
  void *handler_data = nullptr;
};

Jobs &jobs() {
  static Jobs *instance = new Jobs;  // never destroyed, like the model
  return *instance;
}

// Tells the GPU thread, and whoever waits for idle, that something changed; the caller holds the model's lock.
void notifyLocked() {
  pthread_cond_broadcast(&jobs().changed);
}

uint64_t nowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// A ready soft-event wait runs once its event is set; an unreadable event fails it when it runs.
bool runnableLocked(const InFlight &entry) {
  uint32_t req = entry.atom.core_req;
  if ((req & kReqSoftJob) && (req & kSoftKindMask) == kSoftEventWait) {
    uint32_t value = 0;
    if (plat_model_memory::gpuAccessLocked(entry.atom.jc, &value, sizeof value, false) == 0 && value == 0)
      return false;
  }
  return true;
}

InFlight *findLocked(int fd, uint8_t number) {
  auto device = jobs().devices.find(fd);
  if (device == jobs().devices.end())
    return nullptr;
  return device->second.atoms.find(number);
}

struct Pick {
  int fd = -1;
  uint8_t number = 0;
  uint64_t seq = 0;
  abi::Atom atom{};
  uint32_t failed_dependency = 0;
};

bool pickLocked(Pick *pick) {
  Jobs &j = jobs();
  if (j.hold && j.release_budget == 0)
    return false;
  auto chosen = j.ready.end();
  InFlight *chosen_entry = nullptr;
  if (j.seed == 0) {
    // The oldest runnable atom.
    for (auto it = j.ready.begin(); it != j.ready.end(); ++it) {
      InFlight *entry = findLocked(it->fd, it->number);
      if (entry && runnableLocked(*entry)) {
        chosen = it;
        chosen_entry = entry;
        break;
      }
    }
  } else {
    std::vector<ReadyList::iterator> candidates;
    for (auto it = j.ready.begin(); it != j.ready.end(); ++it) {
      InFlight *entry = findLocked(it->fd, it->number);
      if (entry && runnableLocked(*entry))
        candidates.push_back(it);
    }
    if (!candidates.empty()) {
      chosen = candidates[size_t(j.random() % candidates.size())];
      chosen_entry = findLocked(chosen->fd, chosen->number);
    }
  }
  if (!chosen_entry)
    return false;
  InFlight &entry = *chosen_entry;
  entry.state = AtomState::kRunning;
  if (j.hold)
    --j.release_budget;
  pick->fd = chosen->fd;
  pick->number = entry.atom.atom_number;
  pick->seq = entry.seq;
  pick->atom = entry.atom;
  pick->failed_dependency = entry.failed_dependency;
  j.ready.erase(chosen);
  return true;
}

abi::Event eventOf(const InFlight &entry) {
  abi::Event event{};
  event.code = entry.code;
  event.atom_number = entry.atom.atom_number;
  event.udata[0] = entry.atom.udata[0];
  event.udata[1] = entry.atom.udata[1];
  event.udata_high = entry.atom.udata_high;
  return event;
}

void postLocked(int fd, DeviceJobs &device, uint8_t number) {
  InFlight *entry = device.atoms.find(number);
  if (!entry)
    return;
  plat_model::postEventLocked(fd, eventOf(*entry), false);
  device.last_code[number] = entry->code;
  device.atoms.erase(number);
}

void postHeldLocked(int fd, DeviceJobs &device) {
  for (uint8_t number : device.held)
    postLocked(fd, device, number);
  device.held.clear();
}

bool busyLocked(const DeviceJobs &device) {
  return device.unfinished > 0;
}

// With nothing left to run, held completions go out, and the driver-terminated events after them.
void settleLocked(int fd, DeviceJobs &device) {
  if (busyLocked(device))
    return;
  postHeldLocked(fd, device);
  for (; device.term_pending > 0; --device.term_pending) {
    abi::Event event{};
    event.code = abi::kEventDriverTerminated;
    plat_model::postEventLocked(fd, event, true);
  }
}

void completeLocked(const Pick &pick, uint32_t code) {
  Jobs &j = jobs();
  auto device_it = j.devices.find(pick.fd);
  if (device_it == j.devices.end())
    return;  // the device closed meanwhile
  DeviceJobs &device = device_it->second;
  InFlight *found = device.atoms.find(pick.number);
  if (!found || found->seq != pick.seq)
    return;
  InFlight &entry = *found;
  entry.state = AtomState::kDone;
  entry.code = plat_model::takeInjectedCodeLocked(code);
  --device.unfinished;
  // A number can be listed twice: both dependencies of one atom, or a number reused since.
  std::sort(entry.dependents.begin(), entry.dependents.end());
  entry.dependents.erase(std::unique(entry.dependents.begin(), entry.dependents.end()), entry.dependents.end());
  for (uint8_t number : entry.dependents) {
    InFlight *other = device.atoms.find(number);
    if (!other)
      continue;
    for (Dependency &dep : other->deps)
      if (dep.seq == pick.seq) {
        dep.seq = 0;
        if (dep.type == kDepData && entry.code != kEventDone && other->failed_dependency == 0)
          other->failed_dependency = entry.code;
        if (--other->unresolved == 0)
          jobs().ready.add(other->seq, pick.fd, number);
      }
  }
  if ((entry.atom.core_req & kReqCoalesce) && entry.code == kEventDone) {
    device.held.push_back(pick.number);
  } else {
    postHeldLocked(pick.fd, device);
    postLocked(pick.fd, device, pick.number);
  }
  settleLocked(pick.fd, device);
}

// ---- Running one atom, without the lock between atoms ----

// The GPU's memory accesses while it runs one atom: the model's lock is taken at the first access and kept until
// a job handler is called or the atom is done, so that an atom costs the driver's threads few lock hand-overs.
class GpuMemory {
 public:
  GpuMemory() = default;
  GpuMemory(const GpuMemory &) = delete;
  GpuMemory &operator=(const GpuMemory &) = delete;
  ~GpuMemory() { release(); }

  bool read(uint64_t address, void *out, size_t size) {
    hold();
    return plat_model_memory::gpuAccessLocked(address, out, size, false) == 0;
  }
  bool write(uint64_t address, const void *data, size_t size) {
    hold();
    return plat_model_memory::gpuAccessLocked(address, const_cast<void *>(data), size, true) == 0;
  }
  // Before anything that takes the model's lock itself, such as a job handler.
  void release() {
    if (held_)
      plat_model::unlock();
    held_ = false;
  }

 private:
  void hold() {
    if (!held_)
      plat_model::lock();
    held_ = true;
  }

  bool held_ = false;
};

uint32_t writeTimeArea(GpuMemory &memory, uint64_t address) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  uint64_t ns = uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
  uint8_t area[64] = {};
  uint64_t cycles = uint64_t((unsigned __int128)ns * kCyclesPerSecond / 1000000000ull);
  uint64_t seconds = uint64_t(ts.tv_sec);
  uint32_t microseconds = uint32_t(ts.tv_nsec / 1000);
  memcpy(area + 0, &ns, 8);
  memcpy(area + 8, &cycles, 8);
  memcpy(area + 16, &seconds, 8);
  memcpy(area + 24, &microseconds, 4);
  return memory.write(address, area, sizeof area) ? kEventDone : PLAT_MODEL_EVENT_ADDRESS_FAULT;
}

uint32_t runSoftJob(GpuMemory &memory, const abi::Atom &atom) {
  uint32_t req = atom.core_req;
  if ((req & kReqExternalResources) && atom.nr_ext_res > 0 && atom.ext_res_list == 0)
    return PLAT_MODEL_EVENT_ADDRESS_FAULT;
  switch (req & kSoftKindMask) {
  case kSoftTime:
    return writeTimeArea(memory, atom.jc);
  case kSoftEventWait: {
    uint32_t value;
    return memory.read(atom.jc, &value, sizeof value) ? kEventDone : PLAT_MODEL_EVENT_ADDRESS_FAULT;
  }
  case kSoftEventSet:
  case kSoftEventReset: {
    uint32_t value = (req & kSoftKindMask) == kSoftEventSet ? 1 : 0;
    return memory.write(atom.jc, &value, sizeof value) ? kEventDone : PLAT_MODEL_EVENT_ADDRESS_FAULT;
  }
  default:
    return kEventDone;  // fences, just-in-time memory and external resources complete
  }
}

// The headers of a chain walked so far: a short chain is checked in place, a long one through a set.
class SeenHeaders {
 public:
  // False when the address was seen before or the chain grew too long.
  bool add(uint64_t address) {
    if (count_ < kShortChain) {
      if (std::find(first_, first_ + count_, address) != first_ + count_)
        return false;
      first_[count_++] = address;
      return true;
    }
    if (rest_.empty())
      rest_.insert(first_, first_ + count_);
    return rest_.insert(address).second && rest_.size() <= PLAT_MODEL_MAX_CHAIN_JOBS;
  }

 private:
  uint64_t first_[kShortChain];
  size_t count_ = 0;
  std::set<uint64_t> rest_;
};

// Compute jobs as the runtime writes them: byte 16 is 9 (type 4 with a 64-bit next pointer).
constexpr uint8_t kComputeJobByte = 9;
constexpr size_t kComputeNodeBytes = 184;  // up to and including the thread-storage descriptor's address
constexpr uint32_t kComputeRequirements = 0xC00;
constexpr uint32_t kMaxWorkGroupSizeKey = 20;
constexpr size_t kShaderDescriptorBytes = 64;
constexpr size_t kUniformBufferCountOffset = 16;  // a byte of the shader descriptor
constexpr size_t kThreadStorageBytes = 48;
// The 64-bit address words of a compute node.
constexpr uint32_t kAddressWords[] = {88, 96, 104, 112, 128, 136, 144, 152, 176};

// Reads a little-endian field of a node.
template <typename T>
T field(const uint8_t *node, size_t offset) {
  T value;
  memcpy(&value, node + offset, sizeof value);
  return value;
}

// 0 and addresses of live memory pass.
bool liveOrZero(GpuMemory &memory, uint64_t address, size_t size = 1) {
  std::vector<uint8_t> scratch(size);
  return address == 0 || memory.read(address, scratch.data(), size);
}

// The invocation words: six values stored minus one from the shifts at 36 and 38, each field up to the next
// shift, the last up to bit 32.
uint32_t checkInvocation(const uint8_t *node) {
  const uint32_t packed = field<uint32_t>(node, 32);
  const uint16_t sizes = field<uint16_t>(node, 36), counts = field<uint16_t>(node, 38);
  const uint32_t shifts[7] = {0, sizes & 0x1fu, (sizes >> 5) & 0x1fu, (sizes >> 10) & 0x3fu, counts & 0x3fu,
                              (counts >> 6) & 0x3fu, 32};
  uint64_t values[6];
  for (int i = 0; i < 6; ++i) {
    if (shifts[i + 1] < shifts[i] || shifts[i + 1] > 32)
      return PLAT_MODEL_EVENT_CONFIG_FAULT;
    const uint32_t width = shifts[i + 1] - shifts[i];
    const uint64_t mask = width >= 32 ? 0xffffffffull : (1ull << width) - 1;
    values[i] = ((uint64_t(packed) >> shifts[i]) & mask) + 1;
    if (values[i] > 0xffffffffull)
      return PLAT_MODEL_EVENT_CONFIG_FAULT;
  }
  const uint64_t volume = values[0] * values[1] * values[2];
  if (volume > plat_model_gpu::propertyValue(kMaxWorkGroupSizeKey))
    return PLAT_MODEL_EVENT_CONFIG_FAULT;
  return kEventDone;
}

// The shape of one compute job of a chain; `indexes` collects the chain's job indexes.
uint32_t checkComputeJob(GpuMemory &memory, const abi::Atom &atom, uint64_t address, std::set<uint16_t> &indexes) {
  uint8_t node[kComputeNodeBytes];
  if (!memory.read(address, node, sizeof node))
    return PLAT_MODEL_EVENT_ADDRESS_FAULT;
  if ((atom.core_req & kComputeRequirements) != kComputeRequirements || atom.device_nr != 0)
    return PLAT_MODEL_EVENT_CONFIG_FAULT;
  const uint16_t index = field<uint16_t>(node, 18);
  if (index < 0x4000 || index > 0x7fff || !indexes.insert(index).second)
    return PLAT_MODEL_EVENT_CONFIG_FAULT;
  uint32_t code = checkInvocation(node);
  if (code != kEventDone)
    return code;
  for (uint32_t offset : kAddressWords)
    if (!liveOrZero(memory, field<uint64_t>(node, offset)))
      return PLAT_MODEL_EVENT_ADDRESS_FAULT;
  // The thread-storage descriptor's per-thread and work-group storage.
  const uint64_t storage = field<uint64_t>(node, 176);
  if (storage) {
    uint8_t descriptor[kThreadStorageBytes];
    if (!memory.read(storage, descriptor, sizeof descriptor))
      return PLAT_MODEL_EVENT_ADDRESS_FAULT;
    if (!liveOrZero(memory, field<uint64_t>(descriptor, 8)) || !liveOrZero(memory, field<uint64_t>(descriptor, 16)))
      return PLAT_MODEL_EVENT_ADDRESS_FAULT;
  }
  // Word 120 names the shader descriptor, whose first word is the code's address.
  const uint32_t shader = field<uint32_t>(node, 120);
  if (shader == 0)
    return PLAT_MODEL_EVENT_CONFIG_FAULT;
  uint8_t descriptor[kShaderDescriptorBytes];
  if (!memory.read(shader, descriptor, sizeof descriptor) || !liveOrZero(memory, field<uint64_t>(descriptor, 0)))
    return PLAT_MODEL_EVENT_ADDRESS_FAULT;
  // The uniform buffers the descriptor counts: each table entry holds its size in 16-byte units minus 1 in bits
  // 0-11 and its address shifted right by 4 above.
  const uint64_t table = field<uint64_t>(node, 88);
  const uint8_t buffers = descriptor[kUniformBufferCountOffset];
  for (uint32_t i = 0; table && i < buffers; ++i) {
    uint64_t entry;
    if (!memory.read(table + 8 * i, &entry, sizeof entry))
      return PLAT_MODEL_EVENT_ADDRESS_FAULT;
    const uint64_t address = (entry >> 12) << 4, size = ((entry & 0xfff) + 1) * 16;
    if (!liveOrZero(memory, address, size_t(size)))
      return PLAT_MODEL_EVENT_ADDRESS_FAULT;
  }
  return kEventDone;
}

uint32_t runChain(GpuMemory &memory, const abi::Atom &atom, plat_model_job_handler handler, void *handler_data) {
  SeenHeaders seen;
  std::set<uint16_t> compute_indexes;
  for (uint64_t address = atom.jc; address != 0;) {
    if (!seen.add(address))
      return PLAT_MODEL_EVENT_CHAIN_FAULT;
    plat_model_job_header header{};
    header.address = address;
    header.size = sizeof header.bytes;
    // A header near the end of its region is read as far as its next pointer.
    if (!memory.read(address, header.bytes, header.size)) {
      header.size = kHeaderMinimum;
      memset(header.bytes, 0, sizeof header.bytes);
      if (!memory.read(address, header.bytes, header.size))
        return PLAT_MODEL_EVENT_ADDRESS_FAULT;
    }
    const uint8_t *b = header.bytes;
    header.type = uint8_t(b[16] >> 1);
    memcpy(&header.index, b + 18, 2);
    memcpy(&header.dependency_index, b + 20, 2);
    if (b[16] & 1) {
      memcpy(&header.next, b + 24, 8);
    } else {
      uint32_t next;
      memcpy(&next, b + 24, 4);
      header.next = next;
    }
    if (b[16] == kComputeJobByte) {
      uint32_t code = checkComputeJob(memory, atom, address, compute_indexes);
      if (code != kEventDone)
        return code;
    }
    if (header.type == PLAT_MODEL_JOB_WRITE_VALUE && header.size > 40 &&
        b[40] == PLAT_MODEL_VALUE_GPU_TIMESTAMP) {
      uint64_t target, stamp = nowNs();
      memcpy(&target, b + 32, 8);
      if (!memory.write(target, &stamp, sizeof stamp))
        return PLAT_MODEL_EVENT_ADDRESS_FAULT;
    } else if (handler) {
      memory.release();
      uint32_t code = handler(&atom, &header, handler_data);
      if (code != kEventDone)
        return code;
    }
    address = header.next;
  }
  return kEventDone;
}

uint32_t runAtom(const abi::Atom &atom, plat_model_job_handler handler, void *handler_data) {
  GpuMemory memory;
  if (atom.core_req & kReqSoftJob)
    return runSoftJob(memory, atom);
  if ((atom.core_req & kReqExternalResources) && atom.nr_ext_res > 0 && atom.ext_res_list == 0)
    return PLAT_MODEL_EVENT_ADDRESS_FAULT;
  if (atom.jc == 0)
    return kEventDone;  // an atom that only orders
  return runChain(memory, atom, handler, handler_data);
}

void *gpuMain(void *argument) {
  uint64_t generation = uint64_t(uintptr_t(argument));
  pthread_setname_np(pthread_self(), "vesk-model-gpu");
  Jobs &j = jobs();
  pthread_mutex_t *mutex = plat_model::mutex();
  pthread_mutex_lock(mutex);
  unsigned unflushed = 0;
  while (j.generation == generation) {
    Pick pick;
    // Completions go out together while more atoms are ready, a few at a time.
    bool picked = pickLocked(&pick);
    if (!picked || unflushed >= kEventsPerFlush) {
      plat_model::flushEventsLocked();
      unflushed = 0;
    }
    if (!picked) {
      pthread_cond_wait(&j.changed, mutex);
      continue;
    }
    plat_model_job_handler handler = j.handler;
    void *handler_data = j.handler_data;
    j.running = true;
    pthread_mutex_unlock(mutex);
    uint32_t code = pick.failed_dependency ? pick.failed_dependency : runAtom(pick.atom, handler, handler_data);
    pthread_mutex_lock(mutex);
    j.running = false;
    completeLocked(pick, code);
    ++unflushed;
    notifyLocked();
  }
  pthread_mutex_unlock(mutex);
  return nullptr;
}

size_t inFlightLocked() {
  size_t count = 0;
  for (const auto &[fd, device] : jobs().devices)
    count += device.atoms.size();
  return count;
}

size_t unfinishedLocked() {
  size_t count = 0;
  for (const auto &[fd, device] : jobs().devices)
    count += device.unfinished;
  return count;
}

bool idleLocked() {
  if (jobs().running)
    return false;
  for (const auto &[fd, device] : jobs().devices)
    if (busyLocked(device))
      return false;
  return true;
}

}  // namespace

int submitLocked(int fd, const abi::Atom *atoms, uint32_t count) {
  Jobs &j = jobs();
  DeviceJobs &device = j.devices[fd];
  bool taken[256] = {};
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t number = atoms[i].atom_number;
    if (number == 0 || taken[number] || device.atoms.contains(number)) {
      errno = EINVAL;
      return -1;
    }
    taken[number] = true;
  }
  for (uint32_t i = 0; i < count; ++i) {
    InFlight entry;
    entry.atom = atoms[i];
    entry.seq = j.next_seq++;
    for (int d = 0; d < 2; ++d) {
      uint8_t number = atoms[i].pre_dep_atom[d][0];
      uint8_t type = atoms[i].pre_dep_atom[d][1];
      if (number == 0)
        continue;
      InFlight *dep = device.atoms.find(number);
      if (!dep) {
        // Done: a data dependency still sees how the number last completed, as the driver may not have read
        // that event yet.
        uint32_t last = device.last_code[number];
        if (type == kDepData && last != 0 && last != kEventDone && !entry.failed_dependency)
          entry.failed_dependency = last;
        continue;
      }
      if (dep->state == AtomState::kDone) {
        if (type == kDepData && dep->code != kEventDone && !entry.failed_dependency)
          entry.failed_dependency = dep->code;
        continue;
      }
      entry.deps[d] = {dep->seq, type};
      ++entry.unresolved;
      dep->dependents.push_back(atoms[i].atom_number);
    }
    if (entry.unresolved == 0)
      j.ready.add(entry.seq, fd, atoms[i].atom_number);
    ++device.unfinished;
    device.atoms.add(atoms[i].atom_number, std::move(entry));
  }
  j.wake_after_unlock = true;
  return 0;
}

void postTermLocked(int fd) {
  DeviceJobs &device = jobs().devices[fd];
  ++device.term_pending;
  settleLocked(fd, device);
}

int softEventLocked(uint64_t address, uint32_t state) {
  uint32_t value = state ? 1 : 0;
  if (state > 1 || plat_model_memory::gpuAccessLocked(address, &value, sizeof value, true) != 0) {
    errno = EINVAL;
    return -1;
  }
  jobs().wake_after_unlock = true;
  return 0;
}

void deviceOpenedLocked() {
  Jobs &j = jobs();
  if (j.thread_live)
    return;
  ++j.generation;
  if (pthread_create(&j.thread, nullptr, gpuMain, reinterpret_cast<void *>(uintptr_t(j.generation))) == 0)
    j.thread_live = true;
}

bool deviceClosedLocked(int fd, unsigned open_devices) {
  Jobs &j = jobs();
  j.devices.erase(fd);
  j.ready.eraseDevice(fd);
  if (open_devices > 0 || !j.thread_live)
    return false;
  ++j.generation;  // the running thread ends
  j.thread_live = false;
  j.to_join.push_back(j.thread);
  notifyLocked();
  return true;
}

void stopThread() {
  pthread_mutex_t *mutex = plat_model::mutex();
  for (;;) {
    pthread_mutex_lock(mutex);
    if (jobs().to_join.empty()) {
      pthread_mutex_unlock(mutex);
      return;
    }
    pthread_t thread = jobs().to_join.back();
    jobs().to_join.pop_back();
    pthread_mutex_unlock(mutex);
    if (!pthread_equal(thread, pthread_self()))
      pthread_join(thread, nullptr);
    else
      pthread_detach(thread);
  }
}

void resetLocked() {
  Jobs &j = jobs();
  j.hold = false;
  j.release_budget = 0;
  j.seed = 0;
  j.handler = nullptr;
  j.handler_data = nullptr;
  notifyLocked();
}

bool takeWakeLocked() {
  bool wake = jobs().wake_after_unlock;
  jobs().wake_after_unlock = false;
  return wake;
}

void wakeGpu() {
  // The condition is never destroyed, and every change it announces was made under the lock, which a waiter
  // holds from its look until it waits: broadcasting without the lock loses no wake-up.
  pthread_cond_broadcast(&jobs().changed);
}

void forgetThreadInChild() {
  // Only the forking thread lives on in a child: the GPU thread is gone with its atoms.
  Jobs &j = jobs();
  j.thread_live = false;
  j.to_join.clear();
  j.devices.clear();
  j.ready.clear();
  j.running = false;
  ++j.generation;
}

}  // namespace plat_model_jobs

using plat_model_jobs::jobs;
using plat_model_jobs::notifyLocked;

void plat_model_gpu_hold(void) {
  plat_model::lock();
  jobs().hold = true;
  jobs().release_budget = 0;
  plat_model::unlock();
}

void plat_model_gpu_release_one(void) {
  plat_model::lock();
  if (jobs().hold)
    ++jobs().release_budget;
  notifyLocked();
  plat_model::unlock();
}

void plat_model_gpu_release(void) {
  plat_model::lock();
  jobs().hold = false;
  jobs().release_budget = 0;
  notifyLocked();
  plat_model::unlock();
}

void plat_model_set_completion_order(uint64_t seed) {
  plat_model::lock();
  jobs().seed = seed;
  jobs().random.seed(seed);
  plat_model::unlock();
}

void plat_model_set_job_handler(plat_model_job_handler handler, void *user_data) {
  plat_model::lock();
  jobs().handler = handler;
  jobs().handler_data = user_data;
  plat_model::unlock();
}

size_t plat_model_atoms_in_flight(void) {
  plat_model::lock();
  size_t count = plat_model_jobs::inFlightLocked();
  plat_model::unlock();
  return count;
}

void plat_model_gpu_wait_unfinished(size_t count) {
  pthread_mutex_t *mutex = plat_model::mutex();
  pthread_mutex_lock(mutex);
  while (plat_model_jobs::unfinishedLocked() > count)
    pthread_cond_wait(&jobs().changed, mutex);
  pthread_mutex_unlock(mutex);
}

int plat_model_gpu_wait_idle(unsigned timeout_ms) {
  struct timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += timeout_ms / 1000;
  deadline.tv_nsec += long(timeout_ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    ++deadline.tv_sec;
    deadline.tv_nsec -= 1000000000L;
  }
  pthread_mutex_t *mutex = plat_model::mutex();
  pthread_mutex_lock(mutex);
  int result = 0;
  while (!plat_model_jobs::idleLocked())
    if (pthread_cond_timedwait(&jobs().changed, mutex, &deadline) == ETIMEDOUT) {
      result = plat_model_jobs::idleLocked() ? 0 : -1;
      break;
    }
  pthread_mutex_unlock(mutex);
  return result;
}

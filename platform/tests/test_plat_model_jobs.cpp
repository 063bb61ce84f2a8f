// Job execution of the device model, driven with atoms written out by hand: dependency order, data and
// order failures, coalesced completions, soft jobs, job chains and their faults, refused number reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/ioctl.h>
#include <vector>

#include "plat_kdrv.h"
#include "plat_model.h"

namespace {

unsigned long request(unsigned dir, unsigned nr, unsigned size) { return _IOC(dir, 0x80, nr, size); }
const unsigned long kSubmit = request(_IOC_WRITE, 2, 16);
const unsigned long kPostTerm = request(_IOC_NONE, 4, 0);
const unsigned long kAlloc = request(_IOC_READ | _IOC_WRITE, 5, 32);
const unsigned long kSoftEvent = request(_IOC_WRITE, 28, 16);

constexpr uint32_t kDone = 1;
constexpr uint32_t kTerminated = 0x7000;
constexpr uint32_t kCoalesce = 0x20;
constexpr uint8_t kData = 1, kOrder = 2;

struct Atom {
  uint64_t jc;
  uint32_t udata[2];
  uint64_t udata_high;
  uint64_t ext_res_list;
  uint16_t nr_ext_res;
  uint16_t reserved0;
  uint8_t pre_dep[2][2];
  uint8_t number;
  uint8_t priority;
  uint8_t device_nr;
  uint8_t reserved1;
  uint32_t core_req;
};
static_assert(sizeof(Atom) == 48);

struct Event {
  uint32_t code;
  uint8_t number;
  uint8_t padding[3];
  uint32_t udata[2];
  uint64_t udata_high;
};
static_assert(sizeof(Event) == 24);

Atom atom(uint8_t number, uint32_t core_req = 0, uint64_t jc = 0, uint8_t dep0 = 0, uint8_t type0 = 0,
          uint8_t dep1 = 0, uint8_t type1 = 0) {
  Atom a{};
  a.number = number;
  a.core_req = core_req;
  a.jc = jc;
  a.udata[1] = number;
  a.pre_dep[0][0] = dep0;
  a.pre_dep[0][1] = type0;
  a.pre_dep[1][0] = dep1;
  a.pre_dep[1][1] = type1;
  return a;
}

uint64_t nowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// One open model device with a region of GPU memory.
struct Gpu {
  int fd = plat_kdrv_open("/dev/vesk0", O_RDWR | O_CLOEXEC | O_NONBLOCK, PLAT_KDRV_POLICY_MODEL);
  uint64_t memory = 0;

  Gpu() {
    uint64_t record[4] = {16, 16, 0, 0xf};
    EXPECT_EQ(plat_kdrv_ioctl(fd, kAlloc, record), 0);
    memory = record[1];
  }
  ~Gpu() {
    plat_model_gpu_release();
    plat_kdrv_close(fd);
  }
  int submit(std::vector<Atom> atoms) {
    struct {
      uint64_t atoms;
      uint32_t count, stride;
    } record = {reinterpret_cast<uintptr_t>(atoms.data()), uint32_t(atoms.size()), 48};
    return plat_kdrv_ioctl(fd, kSubmit, &record);
  }
  // Reads events until `count` arrived, as long as that takes.
  std::vector<Event> events(size_t count) {
    std::vector<Event> out;
    while (out.size() < count) {
      struct pollfd pfd = {fd, POLLIN, 0};
      if (poll(&pfd, 1, -1) != 1)
        break;
      Event event;
      if (plat_kdrv_read(fd, &event, sizeof event) == ssize_t(sizeof event))
        out.push_back(event);
    }
    return out;
  }
  bool quiet(int ms = 50) {
    struct pollfd pfd = {fd, POLLIN, 0};
    return poll(&pfd, 1, ms) == 0;
  }
  int softEvent(uint64_t address, uint32_t state) {
    struct {
      uint64_t event;
      uint32_t state, padding;
    } record = {address, state, 0};
    return plat_kdrv_ioctl(fd, kSoftEvent, &record);
  }
};

std::vector<uint8_t> numbersOf(const std::vector<Event> &events) {
  std::vector<uint8_t> numbers;
  for (const Event &e : events)
    numbers.push_back(e.number);
  return numbers;
}

// A job header: type byte (bit 0 for a 64-bit next pointer), index, dependency index, next.
std::vector<uint8_t> header(uint8_t type, bool wide, uint16_t index, uint16_t dependency, uint64_t next) {
  std::vector<uint8_t> bytes(64, 0);
  bytes[16] = uint8_t(type << 1 | (wide ? 1 : 0));
  memcpy(&bytes[18], &index, 2);
  memcpy(&bytes[20], &dependency, 2);
  if (wide) {
    memcpy(&bytes[24], &next, 8);
  } else {
    uint32_t narrow = uint32_t(next);
    memcpy(&bytes[24], &narrow, 4);
  }
  return bytes;
}

void writeGpu(uint64_t address, const std::vector<uint8_t> &bytes) {
  ASSERT_EQ(plat_model_gpu_write(address, bytes.data(), bytes.size()), 0);
}

class DeviceModelJobs : public ::testing::Test {
protected:
  void SetUp() override { plat_model_reset(); }
  void TearDown() override {
    plat_model_reset();
    EXPECT_EQ(plat_model_atoms_in_flight(), 0u);
  }
};

// Chains of order and data dependencies across several submissions, completed in a random order: every atom
// completes after what it depends on, and an atom whose dependency is no longer in flight runs at once.
TEST_F(DeviceModelJobs, RandomOrderKeepsDependencyOrder) {
  for (uint64_t seed : {1ull, 7ull, 12345ull}) {
    SCOPED_TRACE(seed);
    plat_model_set_completion_order(seed);
    Gpu gpu;
    plat_model_gpu_hold();
    std::vector<Atom> atoms;
    std::map<uint8_t, std::vector<uint8_t>> deps;
    for (uint8_t n = 1; n <= 60; ++n) {
      uint8_t a = n > 3 ? uint8_t(n - 3) : 0, b = n > 7 ? uint8_t(n - 7) : 0;
      atoms.push_back(atom(n, 0, 0, a, a ? kOrder : 0, b, b ? kData : 0));
      if (a)
        deps[n].push_back(a);
      if (b)
        deps[n].push_back(b);
    }
    ASSERT_EQ(gpu.submit(std::vector<Atom>(atoms.begin(), atoms.begin() + 30)), 0);
    ASSERT_EQ(gpu.submit(std::vector<Atom>(atoms.begin() + 30, atoms.end())), 0);
    plat_model_gpu_release();
    std::vector<Event> events = gpu.events(60);
    ASSERT_EQ(events.size(), 60u);
    std::vector<uint8_t> order = numbersOf(events);
    std::vector<uint8_t> submitted(order);
    std::sort(submitted.begin(), submitted.end());
    EXPECT_NE(order, submitted) << "a random order that happens to be submission order shows nothing";
    for (const auto &[n, list] : deps)
      for (uint8_t d : list)
        EXPECT_LT(std::find(order.begin(), order.end(), d) - order.begin(),
                  std::find(order.begin(), order.end(), n) - order.begin())
            << int(n) << " completed before its dependency " << int(d);
    for (const Event &e : events)
      EXPECT_EQ(e.code, kDone);
  }
}

uint32_t countingHandler(const void *, const plat_model_job_header *header, void *data) {
  auto *seen = static_cast<std::vector<uint64_t> *>(data);
  seen->push_back(header->address);
  return kDone;
}

// A failed atom fails the atoms that depend on its data, unrun and with its code; an order dependency only
// orders. The failure reaches through a chain of data dependencies.
TEST_F(DeviceModelJobs, DataDependencyFailsUnrunOrderDependencyOnlyOrders) {
  Gpu gpu;
  std::vector<uint64_t> ran;
  plat_model_set_job_handler(countingHandler, &ran);
  uint64_t jobs[4];
  for (int i = 0; i < 4; ++i) {
    jobs[i] = gpu.memory + 64 * uint64_t(i);
    writeGpu(jobs[i], header(4, false, 1, 0, 0));
  }
  plat_model_gpu_hold();
  plat_model_inject_event_code(0x42);  // the first atom to complete fails
  ASSERT_EQ(gpu.submit({atom(1, 0, jobs[0]), atom(2, 0, jobs[1], 1, kData), atom(3, 0, jobs[2], 1, kOrder),
                        atom(4, 0, jobs[3], 2, kData)}),
            0);
  plat_model_gpu_release();
  std::vector<Event> events = gpu.events(4);
  ASSERT_EQ(events.size(), 4u);
  std::map<uint8_t, uint32_t> codes;
  for (const Event &e : events)
    codes[e.number] = e.code;
  EXPECT_EQ(codes[1], 0x42u);
  EXPECT_EQ(codes[2], 0x42u);
  EXPECT_EQ(codes[3], kDone);
  EXPECT_EQ(codes[4], 0x42u);
  // The atom that failed ran its job; of the others only the order-dependent one did.
  EXPECT_EQ(ran, (std::vector<uint64_t>{jobs[0], jobs[2]}));
}

// A successful atom with 0x20 reports with the next completion without it, or when the device has nothing
// left to run; a failure reports at once; the driver-terminated event comes after every completion.
TEST_F(DeviceModelJobs, CoalescedCompletionsAndTermination) {
  Gpu gpu;
  uint64_t soft = gpu.memory;
  writeGpu(soft, std::vector<uint8_t>(4, 0));
  // 1 coalesces and completes; 2 waits for the soft event, so the device is not idle and 1 stays unreported.
  ASSERT_EQ(gpu.submit({atom(1, kCoalesce), atom(2, 0x205, soft)}), 0);
  plat_model_gpu_wait_unfinished(1); // 1 has run: the code injected next cannot be its own
  EXPECT_TRUE(gpu.quiet(100));
  EXPECT_EQ(plat_model_atoms_in_flight(), 2u);
  // A failure with 0x20 is reported at once, and takes the held completion along.
  plat_model_inject_event_code(0x43);
  ASSERT_EQ(gpu.submit({atom(3, kCoalesce)}), 0);
  std::vector<Event> events = gpu.events(2);
  ASSERT_EQ(numbersOf(events), (std::vector<uint8_t>{1, 3}));
  EXPECT_EQ(events[1].code, 0x43u);
  // Termination waits for the soft-event wait to finish.
  ASSERT_EQ(plat_kdrv_ioctl(gpu.fd, kPostTerm, nullptr), 0);
  EXPECT_TRUE(gpu.quiet(50));
  ASSERT_EQ(gpu.softEvent(soft, 1), 0);
  events = gpu.events(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].number, 2);
  EXPECT_EQ(events[0].code, kDone);
  EXPECT_EQ(events[1].code, kTerminated);

  // Coalesced atoms before a plain one come out together with it, in completion order.
  plat_model_gpu_hold();
  ASSERT_EQ(gpu.submit({atom(4, kCoalesce), atom(5, kCoalesce, 0, 4, kOrder), atom(6, 0, 0, 5, kOrder)}), 0);
  plat_model_gpu_release_one();
  plat_model_gpu_release_one();
  EXPECT_TRUE(gpu.quiet(50));
  plat_model_gpu_release_one();
  EXPECT_EQ(numbersOf(gpu.events(3)), (std::vector<uint8_t>{4, 5, 6}));
}

// Soft jobs: the time area, setting and resetting a soft event, and waiting for one.
TEST_F(DeviceModelJobs, SoftJobsWriteTheTimeAreaAndDriveSoftEvents) {
  Gpu gpu;
  uint64_t area = gpu.memory + 256, event = gpu.memory + 512;
  writeGpu(event, std::vector<uint8_t>(4, 0));
  uint64_t before = nowNs();
  ASSERT_EQ(gpu.submit({atom(1, 0x221, area)}), 0);
  ASSERT_EQ(gpu.events(1).size(), 1u);
  uint64_t after = nowNs();
  uint8_t bytes[64];
  ASSERT_EQ(plat_model_gpu_read(area, bytes, sizeof bytes), 0);
  uint64_t gpu_time, cycles, seconds;
  uint32_t microseconds;
  memcpy(&gpu_time, bytes, 8);
  memcpy(&cycles, bytes + 8, 8);
  memcpy(&seconds, bytes + 16, 8);
  memcpy(&microseconds, bytes + 24, 4);
  EXPECT_GE(gpu_time, before);
  EXPECT_LE(gpu_time, after);
  EXPECT_GT(cycles, 0u);
  // The CPU time is the GPU time's clock, cut to the microsecond.
  EXPECT_EQ(seconds * 1000000000ull + microseconds * 1000ull, gpu_time / 1000 * 1000);
  EXPECT_LT(microseconds, 1000000u);

  // 2 waits for the event, 3 sets it, 4 (after 2) resets it.
  ASSERT_EQ(gpu.submit({atom(2, 0x205, event), atom(4, 0x207, event, 2, kOrder)}), 0);
  EXPECT_TRUE(gpu.quiet(50));
  ASSERT_EQ(gpu.submit({atom(3, 0x206, event)}), 0);
  EXPECT_EQ(numbersOf(gpu.events(3)), (std::vector<uint8_t>{3, 2, 4}));
  uint32_t value = 1;
  ASSERT_EQ(plat_model_gpu_read(event, &value, 4), 0);
  EXPECT_EQ(value, 0u);
  // Command 28 refuses an address outside the regions.
  EXPECT_EQ(gpu.softEvent(0x8, 1), -1);
  EXPECT_EQ(errno, EINVAL);
}

struct SeenJob {
  uint8_t number;
  plat_model_job_header header;
};

uint32_t recordingHandler(const void *atom, const plat_model_job_header *header, void *data) {
  auto *seen = static_cast<std::vector<SeenJob> *>(data);
  seen->push_back({static_cast<const Atom *>(atom)->number, *header});
  return header->index == 3 ? 0x44 : kDone;
}

// The chain is walked with 32- and 64-bit next pointers; write-value timestamp jobs are the model's own, the
// others go to the handler with their decoded header; a job's failure ends the chain and fails the atom.
TEST_F(DeviceModelJobs, ChainsStampTimesAndShowTheHandlerEachHeader) {
  Gpu gpu;
  std::vector<SeenJob> seen;
  plat_model_set_job_handler(recordingHandler, &seen);
  uint64_t h0 = gpu.memory, h1 = gpu.memory + 64, h2 = gpu.memory + 128, stamp = gpu.memory + 1024;
  std::vector<uint8_t> first = header(2, true, 0x8001, 0, h1);  // write value: the GPU timestamp
  uint64_t target = stamp;
  memcpy(&first[32], &target, 8);
  first[40] = 2;
  writeGpu(h0, first);
  writeGpu(h1, header(4, false, 1, 0x8001, h2));
  writeGpu(h2, header(7, true, 2, 1, 0));
  uint64_t before = nowNs();
  ASSERT_EQ(gpu.submit({atom(9, 0, h0)}), 0);
  std::vector<Event> events = gpu.events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, kDone);
  uint64_t stamped = 0;
  ASSERT_EQ(plat_model_gpu_read(stamp, &stamped, 8), 0);
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, nowNs());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].number, 9);
  EXPECT_EQ(seen[0].header.address, h1);
  EXPECT_EQ(seen[0].header.type, 4);
  EXPECT_EQ(seen[0].header.index, 1);
  EXPECT_EQ(seen[0].header.dependency_index, 0x8001);
  EXPECT_EQ(seen[0].header.next, h2);
  EXPECT_EQ(seen[0].header.size, 64u);
  EXPECT_EQ(memcmp(seen[0].header.bytes, header(4, false, 1, 0x8001, h2).data(), 64), 0);
  EXPECT_EQ(seen[1].header.type, 7);
  EXPECT_EQ(seen[1].header.next, 0u);

  // A job that fails ends the chain with its code.
  seen.clear();
  writeGpu(h1, header(4, false, 3, 0, h2));
  ASSERT_EQ(gpu.submit({atom(10, 0, h1)}), 0);
  events = gpu.events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, 0x44u);
  EXPECT_EQ(seen.size(), 1u);
}

// Addresses outside the live regions and chains that loop fail the atom with the model's own fault codes.
TEST_F(DeviceModelJobs, BadAddressesAndCyclicChainsFailTheAtom) {
  Gpu gpu;
  uint64_t h0 = gpu.memory, h1 = gpu.memory + 64, outside = 0x1000;
  std::vector<uint8_t> stamp = header(2, false, 1, 0, 0);
  memcpy(&stamp[32], &outside, 8);
  stamp[40] = 2;
  struct Case {
    const char *what;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> memory;
    Atom atom;
    uint32_t code;
  } cases[] = {
      {"chain outside memory", {}, atom(1, 0, outside), PLAT_MODEL_EVENT_ADDRESS_FAULT},
      {"next pointer outside memory", {{h0, header(4, false, 1, 0, outside)}}, atom(2, 0, h0),
       PLAT_MODEL_EVENT_ADDRESS_FAULT},
      {"timestamp target outside memory", {{h0, stamp}}, atom(3, 0, h0), PLAT_MODEL_EVENT_ADDRESS_FAULT},
      {"time area outside memory", {}, atom(4, 0x221, outside), PLAT_MODEL_EVENT_ADDRESS_FAULT},
      {"soft event outside memory", {}, atom(5, 0x206, outside), PLAT_MODEL_EVENT_ADDRESS_FAULT},
      // Type 7: a compute job of this shape would fail its shape checks first.
      {"header that names itself", {{h0, header(7, true, 1, 0, h0)}}, atom(6, 0, h0), PLAT_MODEL_EVENT_CHAIN_FAULT},
      {"two headers in a loop", {{h0, header(4, false, 1, 0, h1)}, {h1, header(4, false, 2, 1, h0)}}, atom(7, 0, h0),
       PLAT_MODEL_EVENT_CHAIN_FAULT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto &[address, bytes] : c.memory)
      writeGpu(address, bytes);
    ASSERT_EQ(gpu.submit({c.atom}), 0);
    std::vector<Event> events = gpu.events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, c.code);
    EXPECT_NE(c.code, kDone);
    EXPECT_EQ(c.code & 0x1800u, 0u);
  }
  // A chain longer than the model walks: headers 32 bytes apart, each naming the next.
  std::vector<uint8_t> chain((PLAT_MODEL_MAX_CHAIN_JOBS + 1) * 32, 0);
  for (size_t i = 0; i <= PLAT_MODEL_MAX_CHAIN_JOBS; ++i) {
    chain[i * 32 + 16] = 4 << 1;
    uint32_t next = i == PLAT_MODEL_MAX_CHAIN_JOBS ? 0 : uint32_t(gpu.memory + 32 * (i + 1));
    memcpy(&chain[i * 32 + 24], &next, 4);
  }
  writeGpu(gpu.memory, chain);
  ASSERT_EQ(gpu.submit({atom(8, 0, gpu.memory)}), 0);
  std::vector<Event> events = gpu.events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, PLAT_MODEL_EVENT_CHAIN_FAULT);
  // The same headers as far as the longest chain the model walks run; a loop that closes only after the first
  // 20 headers fails like a short one.
  uint32_t end = 0;
  memcpy(&chain[(PLAT_MODEL_MAX_CHAIN_JOBS - 1) * 32 + 24], &end, 4);
  writeGpu(gpu.memory, chain);
  ASSERT_EQ(gpu.submit({atom(9, 0, gpu.memory)}), 0);
  events = gpu.events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, kDone);
  // The loop is found when it closes, not by the length limit: the headers before it run once each.
  uint32_t back = uint32_t(gpu.memory + 32 * 3);
  memcpy(&chain[19 * 32 + 24], &back, 4);
  writeGpu(gpu.memory, chain);
  std::vector<uint64_t> ran;
  plat_model_set_job_handler(countingHandler, &ran);
  ASSERT_EQ(gpu.submit({atom(10, 0, gpu.memory)}), 0);
  events = gpu.events(1);
  plat_model_set_job_handler(nullptr, nullptr);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, PLAT_MODEL_EVENT_CHAIN_FAULT);
  EXPECT_EQ(ran.size(), 20u);
}

// A number in flight cannot be submitted again, nor twice in one batch; once its event is posted it can.
TEST_F(DeviceModelJobs, NumbersInFlightAreNotReused) {
  Gpu gpu;
  plat_model_gpu_hold();
  ASSERT_EQ(gpu.submit({atom(5), atom(6)}), 0);
  EXPECT_EQ(gpu.submit({atom(7), atom(5)}), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(gpu.submit({atom(8), atom(8)}), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(gpu.submit({atom(0)}), -1);
  EXPECT_EQ(plat_model_atoms_in_flight(), 2u) << "a refused batch adds nothing";
  plat_model_gpu_release();
  ASSERT_EQ(numbersOf(gpu.events(2)), (std::vector<uint8_t>{5, 6}));
  EXPECT_EQ(gpu.submit({atom(5), atom(7)}), 0);
  EXPECT_EQ(numbersOf(gpu.events(2)), (std::vector<uint8_t>{5, 7}));
}

// A compute node as the runtime writes it: byte 16 = 9, index 0x4000 up, local (8, 4, 1) and counts (3, 2, 1), the
// shader descriptor named by word 120.
std::vector<uint8_t> computeNode(uint16_t index, uint64_t next, uint32_t shader) {
  std::vector<uint8_t> node = header(4, true, index, 0, next);
  node.resize(192, 0);
  const uint32_t invocation = 0xDF;
  const uint16_t sizes = 0x14A3, counts = 0x207;
  memcpy(&node[32], &invocation, 4);
  memcpy(&node[36], &sizes, 2);
  memcpy(&node[38], &counts, 2);
  memcpy(&node[120], &shader, 4);
  return node;
}

template <typename T>
void put(std::vector<uint8_t> &bytes, size_t offset, T value) {
  memcpy(&bytes[offset], &value, sizeof value);
}

// The shape checks of compute jobs, one fault per rule: each gives the configuration fault 0x40 before the handler
// sees the job; addresses outside live memory keep the address fault 0x58.
TEST_F(DeviceModelJobs, ComputeJobsAreCheckedForShape) {
  Gpu gpu;
  std::vector<uint64_t> ran;
  plat_model_set_job_handler(countingHandler, &ran);
  const uint64_t first = gpu.memory, second = gpu.memory + 256, shader = gpu.memory + 1024,
                 storage = gpu.memory + 2048, outside = 0x7ff00000;
  // The shader descriptor counts one uniform buffer: 32 bytes at 3072, or a table entry naming outside memory.
  std::vector<uint8_t> descriptor(64, 0);
  descriptor[16] = 1;
  writeGpu(shader, descriptor);
  // Table entries: the size in 16-byte units minus 1 in bits 0-11, the address shifted right by 4 above.
  auto entry = [](uint64_t address, uint64_t units) {
    std::vector<uint8_t> bytes(8);
    uint64_t word = (address >> 4) << 12 | (units - 1);
    memcpy(bytes.data(), &word, 8);
    return bytes;
  };
  writeGpu(gpu.memory + 3072, entry(gpu.memory + 3584, 2));  // the live table (storage + 1024)
  writeGpu(gpu.memory + 3080, entry(0x7ff00000, 2));         // the dead one (storage + 1032)
  writeGpu(storage, std::vector<uint8_t>(48, 0));
  const uint32_t kShape = 0x40, kAddress = 0x58, kRequirements = 0xC00;
  struct Case {
    const char *what;
    void (*change)(std::vector<uint8_t> &node, Atom &atom, uint64_t outside, uint64_t storage);
    uint32_t code;
  } cases[] = {
      {"the runtime's shape", [](std::vector<uint8_t> &, Atom &, uint64_t, uint64_t) {}, kDone},
      {"an index below 0x4000", [](std::vector<uint8_t> &n, Atom &, uint64_t, uint64_t) { put<uint16_t>(n, 18, 0x3fff); },
       kShape},
      {"an index above 0x7fff", [](std::vector<uint8_t> &n, Atom &, uint64_t, uint64_t) { put<uint16_t>(n, 18, 0x8000); },
       kShape},
      {"the z size shift below the y size shift",
       [](std::vector<uint8_t> &n, Atom &, uint64_t, uint64_t) { put<uint16_t>(n, 36, 0x1403); }, kShape},
      {"a count shift above 32",
       [](std::vector<uint8_t> &n, Atom &, uint64_t, uint64_t) { put<uint16_t>(n, 38, uint16_t(33 | 33 << 6)); },
       kShape},
      {"a count that does not fit",
       [](std::vector<uint8_t> &n, Atom &, uint64_t, uint64_t) {
         put<uint32_t>(n, 32, 0xffffffffu);
         put<uint16_t>(n, 36, 0);
         put<uint16_t>(n, 38, 0);
       },
       kShape},
      {"a work-group volume of 512",
       [](std::vector<uint8_t> &n, Atom &, uint64_t, uint64_t) {
         put<uint32_t>(n, 32, 511);  // local x 512, everything else 1
         put<uint16_t>(n, 36, uint16_t(9 | 9 << 5 | 9 << 10));
         put<uint16_t>(n, 38, uint16_t(9 | 9 << 6));
       },
       kShape},
      {"no shader descriptor", [](std::vector<uint8_t> &n, Atom &, uint64_t, uint64_t) { put<uint32_t>(n, 120, 0); },
       kShape},
      {"core requirements without 0xC00", [](std::vector<uint8_t> &, Atom &a, uint64_t, uint64_t) { a.core_req = 0x400; },
       kShape},
      {"a device number the GPU lacks", [](std::vector<uint8_t> &, Atom &a, uint64_t, uint64_t) { a.device_nr = 1; },
       kShape},
      {"a uniform-buffer table outside memory",
       [](std::vector<uint8_t> &n, Atom &, uint64_t out, uint64_t) { put<uint64_t>(n, 88, out); }, kAddress},
      {"thread storage outside memory",
       [](std::vector<uint8_t> &n, Atom &, uint64_t out, uint64_t) { put<uint64_t>(n, 176, out); }, kAddress},
      {"live thread storage", [](std::vector<uint8_t> &n, Atom &, uint64_t, uint64_t st) { put<uint64_t>(n, 176, st); },
       kDone},
      {"a live uniform buffer",
       [](std::vector<uint8_t> &n, Atom &, uint64_t, uint64_t st) { put<uint64_t>(n, 88, st + 1024); }, kDone},
      {"a uniform buffer outside memory",
       [](std::vector<uint8_t> &n, Atom &, uint64_t, uint64_t st) { put<uint64_t>(n, 88, st + 1032); }, kAddress},
      {"a shader descriptor outside memory",
       [](std::vector<uint8_t> &n, Atom &, uint64_t out, uint64_t) { put<uint32_t>(n, 120, uint32_t(out)); }, kAddress},
  };
  uint8_t number = 1;
  for (const Case &c : cases) {
    ran.clear();
    std::vector<uint8_t> node = computeNode(0x4000, 0, uint32_t(shader));
    Atom a = atom(number, kRequirements, first);
    c.change(node, a, outside, storage);
    writeGpu(first, node);
    ASSERT_EQ(gpu.submit({a}), 0) << c.what;
    std::vector<Event> events = gpu.events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, c.code) << c.what;
    EXPECT_EQ(ran.size(), c.code == kDone ? 1u : 0u) << c.what;
    number = uint8_t(number % 200 + 1);
  }

  // Job indexes are unique within a chain; another chain may use them again.
  writeGpu(first, computeNode(0x4001, second, uint32_t(shader)));
  writeGpu(second, computeNode(0x4001, 0, uint32_t(shader)));
  ASSERT_EQ(gpu.submit({atom(number, kRequirements, first)}), 0);
  EXPECT_EQ(gpu.events(1).at(0).code, kShape) << "a repeated index";
  writeGpu(second, computeNode(0x4002, 0, uint32_t(shader)));
  ASSERT_EQ(gpu.submit({atom(uint8_t(number + 1), kRequirements, first)}), 0);
  EXPECT_EQ(gpu.events(1).at(0).code, kDone);
  ASSERT_EQ(gpu.submit({atom(uint8_t(number + 2), kRequirements, first)}), 0);
  EXPECT_EQ(gpu.events(1).at(0).code, kDone) << "the same chain again";
  plat_model_set_job_handler(nullptr, nullptr);
}

}  // namespace

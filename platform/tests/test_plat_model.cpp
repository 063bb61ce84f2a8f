// The device model seen through the kernel-driver seam, with the records written out by hand from the
// kernel interface (type 0x80 commands, 48-byte atoms, 24-byte events).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "plat_kdrv.h"
#include "plat_model.h"

namespace {

constexpr int kOpenFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC;

unsigned long request(unsigned dir, unsigned nr, unsigned size) { return _IOC(dir, 0x80, nr, size); }

struct Descriptor {
  int fd = -1;
  explicit Descriptor(const char *path = "/dev/vesk0") { fd = plat_kdrv_open(path, kOpenFlags, PLAT_KDRV_POLICY_MODEL); }
  ~Descriptor() {
    if (fd >= 0)
      plat_kdrv_close(fd);
  }
};

class DeviceModel : public ::testing::Test {
protected:
  void SetUp() override { plat_model_reset(); }
  void TearDown() override { plat_model_reset(); }
};

// Decodes a property buffer into key -> value.
std::map<uint32_t, uint64_t> decodeProperties(const std::vector<uint8_t> &buf) {
  std::map<uint32_t, uint64_t> out;
  size_t pos = 0;
  while (pos + 4 <= buf.size()) {
    uint32_t word = buf[pos] | buf[pos + 1] << 8 | buf[pos + 2] << 16 | uint32_t(buf[pos + 3]) << 24;
    unsigned width = 1u << (word & 3);
    pos += 4;
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
      value |= uint64_t(buf.at(pos + i)) << (8 * i);
    pos += width;
    out[word >> 2] = value;
  }
  EXPECT_EQ(pos, buf.size());
  return out;
}

struct Atom {
  uint64_t jc;
  uint32_t udata[2];
  uint64_t udata_high, ext_res;
  uint16_t nr_ext_res, pad0;
  uint8_t pre_dep[4];
  uint8_t number, prio, device_nr, pad1;
  uint32_t core_req;
};
static_assert(sizeof(Atom) == 48);

struct Event {
  uint32_t code;
  uint8_t atom_number, pad[3];
  uint32_t udata[2];
  uint64_t udata_high;
};
static_assert(sizeof(Event) == 24);

struct SubmitRecord {
  uint64_t atoms;
  uint32_t count, stride;
};

TEST_F(DeviceModel, NodesOpenAsTheirKindShows) {
  plat_model_set_node(2, PLAT_MODEL_NODE_REGULAR_FILE);
  struct {
    const char *path;
    int open_errno;  // 0: opens
    mode_t kind;
  } cases[] = {
      {"/dev/vesk0", 0, S_IFCHR},  {"/dev/vesk1", ENOENT, 0}, {"/dev/vesk2", 0, S_IFREG},
      {"/dev/vesk", ENOENT, 0},    {"/dev/vesk0x", ENOENT, 0}, {"/dev/null", ENOENT, 0},
      {"/dev/vesk-1", ENOENT, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    Descriptor d(c.path);
    if (c.open_errno) {
      EXPECT_EQ(d.fd, -1);
      EXPECT_EQ(errno, c.open_errno);
      continue;
    }
    ASSERT_GE(d.fd, 0);
    struct stat st;
    ASSERT_EQ(plat_kdrv_fstat(d.fd, &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
    EXPECT_TRUE(fcntl(d.fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(d.fd, F_GETFL) & O_NONBLOCK);
  }
  EXPECT_EQ(plat_model_open_devices(), 0u);
}

TEST_F(DeviceModel, RequestsMustMatchTheCommandTable) {
  Descriptor d;
  uint32_t word = 0;
  uint64_t big[4] = {};
  // Wrong type, wrong size, wrong direction and an unknown number are all refused as unknown commands.
  for (unsigned long bad : {(unsigned long)_IOC(_IOC_READ | _IOC_WRITE, 0x81, 0, 4), request(_IOC_READ | _IOC_WRITE, 0, 8),
                            request(_IOC_WRITE, 0, 4), request(_IOC_WRITE, 29, 4)}) {
    errno = 0;
    EXPECT_EQ(plat_kdrv_ioctl(d.fd, bad, big), -1);
    EXPECT_EQ(errno, ENOTTY);
  }
  // A regular file at the path answers no command at all.
  plat_model_set_node(0, PLAT_MODEL_NODE_REGULAR_FILE);
  Descriptor file;
  EXPECT_EQ(plat_kdrv_ioctl(file.fd, request(_IOC_READ, 17, 4), &word), -1);
  EXPECT_EQ(errno, ENOTTY);
}

TEST_F(DeviceModel, HandshakeAnswersTheKernelVersion) {
  Descriptor d;
  uint16_t version[2] = {10, 6};
  ASSERT_EQ(plat_kdrv_ioctl(d.fd, request(_IOC_READ | _IOC_WRITE, 0, 4), version), 0);
  EXPECT_EQ(version[0], 10);
  EXPECT_EQ(version[1], 6);
  plat_model_set_kernel_version(11, 2);
  ASSERT_EQ(plat_kdrv_ioctl(d.fd, request(_IOC_READ | _IOC_WRITE, 0, 4), version), 0);
  EXPECT_EQ(version[0], 11);
  EXPECT_EQ(version[1], 2);
}

TEST_F(DeviceModel, PropertyBufferDescribesTheGpu) {
  Descriptor d;
  uint64_t record[2] = {0, 0};
  int needed = plat_kdrv_ioctl(d.fd, request(_IOC_WRITE, 3, 16), record);
  ASSERT_GT(needed, 0);
  std::vector<uint8_t> buf(needed);
  record[0] = reinterpret_cast<uintptr_t>(buf.data());
  record[1] = uint32_t(needed);
  ASSERT_EQ(plat_kdrv_ioctl(d.fd, request(_IOC_WRITE, 3, 16), record), needed);
  EXPECT_EQ(size_t(needed), plat_model_gpu_property_buffer(nullptr, 0));

  auto props = decodeProperties(buf);
  EXPECT_EQ(props.at(1), 0x7000u);                       // product id: P11
  EXPECT_EQ(props.at(2) | props.at(3) | props.at(4), 0u); // r0p0
  EXPECT_EQ(props.at(19), props.at(20));                  // maximum work-group size, both readings
  EXPECT_EQ(props.at(60), props.at(63));                  // coherency, both readings
  EXPECT_EQ(props.at(25), props.at(64));                  // every shader core is in coherency group 0
  for (uint32_t key = 1; key < 80; ++key)
    EXPECT_EQ(props.count(key), key == 5 ? 0u : 1u) << "key " << key;

  // A short buffer gets the first bytes only.
  std::vector<uint8_t> part(10);
  record[0] = reinterpret_cast<uintptr_t>(part.data());
  record[1] = 10;
  EXPECT_EQ(plat_kdrv_ioctl(d.fd, request(_IOC_WRITE, 3, 16), record), 10);
  EXPECT_EQ(memcmp(part.data(), buf.data(), 10), 0);
}

TEST_F(DeviceModel, SubmittedAtomsCompleteWithEventsThatEchoTheirUserData) {
  Descriptor d;
  Atom atoms[3] = {};
  for (unsigned i = 0; i < 3; ++i) {
    atoms[i].jc = 0;  // atoms that only order: no job chain to walk
    atoms[i].udata[0] = 0xe0 + i;
    atoms[i].udata[1] = 0xc0 + i;
    atoms[i].udata_high = 0x1122334455667788ull + i;
    atoms[i].number = uint8_t(i + 1);
    atoms[i].core_req = 0x20 | 0x2;
  }
  SubmitRecord submit{reinterpret_cast<uintptr_t>(&atoms[0]), 1, 48};
  ASSERT_EQ(plat_kdrv_ioctl(d.fd, request(_IOC_WRITE, 2, 16), &submit), 0);
  ASSERT_EQ(plat_model_gpu_wait_idle(1000), 0);
  plat_model_inject_event_code(0x42);  // the next completed atom, the second, fails
  submit = {reinterpret_cast<uintptr_t>(&atoms[1]), 2, 48};
  ASSERT_EQ(plat_kdrv_ioctl(d.fd, request(_IOC_WRITE, 2, 16), &submit), 0);

  // The GPU thread completes them in submission order; the events may come in more than one read.
  Event events[4];
  size_t got = 0;
  while (got < 3 * sizeof(Event)) {
    struct pollfd pfd = {d.fd, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 1000), 1);
    ssize_t n = plat_kdrv_read(d.fd, reinterpret_cast<char *>(events) + got, sizeof(events) - got);
    ASSERT_GT(n, 0);
    got += size_t(n);
  }
  ASSERT_EQ(got, 3 * sizeof(Event));
  ASSERT_EQ(plat_model_gpu_wait_idle(1000), 0);
  const uint32_t codes[3] = {1, 0x42, 1};
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].code, codes[i]);
    EXPECT_EQ(events[i].atom_number, i + 1);
    EXPECT_EQ(events[i].udata[0], atoms[i].udata[0]);
    EXPECT_EQ(events[i].udata[1], atoms[i].udata[1]);
    EXPECT_EQ(events[i].udata_high, atoms[i].udata_high);
  }
  // The log holds what was submitted, byte for byte; a smaller copy gets the newest atoms.
  Atom logged[4];
  ASSERT_EQ(plat_model_atom_log(logged, 4), 3u);
  EXPECT_EQ(memcmp(logged, atoms, 3 * sizeof(Atom)), 0);
  ASSERT_EQ(plat_model_atom_log(logged, 1), 3u);
  EXPECT_EQ(memcmp(logged, &atoms[2], sizeof(Atom)), 0);

  // Nothing else is waiting; a stride other than 48 is refused.
  EXPECT_EQ(plat_kdrv_read(d.fd, events, sizeof(events)), -1);
  EXPECT_EQ(errno, EAGAIN);
  submit.stride = 40;
  EXPECT_EQ(plat_kdrv_ioctl(d.fd, request(_IOC_WRITE, 2, 16), &submit), -1);
  EXPECT_EQ(errno, EINVAL);
  // So is a batch with an atom numbered 0, as a whole.
  atoms[2].number = 0;
  submit.stride = 48;
  EXPECT_EQ(plat_kdrv_ioctl(d.fd, request(_IOC_WRITE, 2, 16), &submit), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(plat_model_atom_log(nullptr, 0), 3u);
}

// More events than the socket holds at once: the rest wait in the model and follow as the driver reads.
// The descriptor stays readable until the last one is read, whether the reader takes a few events at a
// time or empties the socket with each read.
TEST_F(DeviceModel, ManyEventsArriveWholeAndInOrder) {
  std::vector<Atom> atoms(50);
  for (unsigned i = 0; i < atoms.size(); ++i) {
    atoms[i].number = uint8_t(i + 1);
    atoms[i].udata[1] = i;
  }
  constexpr unsigned kRounds = 400;  // 20000 events, 480 KB
  for (size_t read_size : {7 * sizeof(Event), size_t(1) << 20}) {
    SCOPED_TRACE(read_size);
    Descriptor d;
    SubmitRecord submit{reinterpret_cast<uintptr_t>(atoms.data()), 50, 48};
    // A number is free again once its event is posted, read or not.
    for (unsigned r = 0; r < kRounds; ++r) {
      ASSERT_EQ(plat_kdrv_ioctl(d.fd, request(_IOC_WRITE, 2, 16), &submit), 0);
      ASSERT_EQ(plat_model_gpu_wait_idle(5000), 0);
    }
    std::vector<Event> events(read_size / sizeof(Event));
    unsigned seen = 0;
    while (seen < kRounds * 50) {
      struct pollfd pfd = {d.fd, POLLIN, 0};
      ASSERT_EQ(poll(&pfd, 1, 1000), 1) << seen << " events read";
      ssize_t n = plat_kdrv_read(d.fd, events.data(), read_size);
      ASSERT_GT(n, 0);
      ASSERT_EQ(n % 24, 0);
      for (ssize_t i = 0; i < n / 24; ++i, ++seen)
        ASSERT_EQ(events[i].udata[1], seen % 50);
    }
    EXPECT_EQ(plat_kdrv_read(d.fd, events.data(), read_size), -1);
    EXPECT_EQ(errno, EAGAIN);
  }
}

TEST_F(DeviceModel, TerminationEventAndReadFaults) {
  Descriptor d;
  ASSERT_EQ(plat_kdrv_ioctl(d.fd, request(_IOC_NONE, 4, 0), nullptr), 0);
  plat_model_fail_next_read(EPIPE);
  Event event;
  EXPECT_EQ(plat_kdrv_read(d.fd, &event, sizeof(event)), -1);
  EXPECT_EQ(errno, EPIPE);
  ASSERT_EQ(plat_kdrv_read(d.fd, &event, sizeof(event)), 24);  // the fault was for one read only
  EXPECT_EQ(event.code, 0x7000u);
  plat_model_device_state state;
  ASSERT_EQ(plat_model_device_state_get(d.fd, &state), 0);
  EXPECT_EQ(state.term_events_posted, 1u);
}

// A blocking descriptor with nothing to read waits for the next event without holding the model: the GPU
// thread can post it meanwhile. Descriptors the model does not own are read as they are.
TEST_F(DeviceModel, BlockingReadsWaitForTheNextEvent) {
  int fd = plat_kdrv_open("/dev/vesk0", O_RDWR | O_CLOEXEC, PLAT_KDRV_POLICY_MODEL);
  ASSERT_GE(fd, 0);
  Event event{};
  std::thread reader([&] { EXPECT_EQ(plat_kdrv_read(fd, &event, sizeof(event)), 24); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(plat_kdrv_ioctl(fd, request(_IOC_NONE, 4, 0), nullptr), 0);
  reader.join();
  EXPECT_EQ(event.code, 0x7000u);
  EXPECT_EQ(plat_kdrv_close(fd), 0);

  Descriptor d;  // a model device is open, so the read goes through the model
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(write(pipe_fds[1], "ok", 2), 2);
  char text[4] = {};
  EXPECT_EQ(plat_kdrv_read(pipe_fds[0], text, sizeof(text)), 2);
  EXPECT_STREQ(text, "ok");
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(DeviceModel, SmallCommandsRecordWhatTheDriverSent) {
  Descriptor a, b;
  uint32_t flags = 2, id_a = 0, id_b = 0;
  ASSERT_EQ(plat_kdrv_ioctl(a.fd, request(_IOC_WRITE, 1, 4), &flags), 0);
  ASSERT_EQ(plat_kdrv_ioctl(a.fd, request(_IOC_READ, 17, 4), &id_a), 0);
  ASSERT_EQ(plat_kdrv_ioctl(b.fd, request(_IOC_READ, 17, 4), &id_b), 0);
  EXPECT_NE(id_a, id_b);
  uint64_t jit = 0x40000;
  ASSERT_EQ(plat_kdrv_ioctl(a.fd, request(_IOC_WRITE, 14, 8), &jit), 0);
  plat_model_device_state state;
  ASSERT_EQ(plat_model_device_state_get(a.fd, &state), 0);
  EXPECT_EQ(state.index, 0u);
  EXPECT_EQ(state.context_id, id_a);
  EXPECT_TRUE(state.context_flags_set);
  EXPECT_EQ(state.context_flags, 2u);
  EXPECT_EQ(state.jit_size, 0x40000u);
  EXPECT_EQ(plat_model_device_state_get(-1, &state), -1);

  char text[64];
  uint64_t req[2] = {reinterpret_cast<uintptr_t>(text), sizeof(text)};
  int len = plat_kdrv_ioctl(a.fd, request(_IOC_WRITE, 13, 16), req);
  ASSERT_GT(len, 0);
  EXPECT_EQ(size_t(len), strlen(text));

  plat_model_fail_command_times(17, EAGAIN, 2);  // two calls fail, then the command answers again
  for (int expected_errno : {EAGAIN, EAGAIN, 0}) {
    errno = 0;
    EXPECT_EQ(plat_kdrv_ioctl(a.fd, request(_IOC_READ, 17, 4), &id_a), expected_errno ? -1 : 0);
    EXPECT_EQ(errno, expected_errno);
  }
  plat_model_fail_command(17, EIO);
  EXPECT_EQ(plat_kdrv_ioctl(a.fd, request(_IOC_READ, 17, 4), &id_a), -1);
  EXPECT_EQ(errno, EIO);
}

TEST_F(DeviceModel, SpecialMappingsOfTheDescriptor) {
  Descriptor d;
  struct {
    off_t offset;
    int prot;
    size_t length;
  } maps[] = {{0x3000, PROT_NONE, 4096}, {0x2000, PROT_READ, 3 * 4096}, {0x1000, PROT_READ, 4096}};
  for (const auto &m : maps) {
    void *p = plat_kdrv_mmap(nullptr, m.length, m.prot, MAP_SHARED, d.fd, m.offset);
    ASSERT_NE(p, MAP_FAILED) << m.offset;
    if (m.prot & PROT_READ)
      EXPECT_EQ(static_cast<volatile uint8_t *>(p)[m.length - 1], 0);
    EXPECT_EQ(plat_kdrv_munmap(p, m.length), 0);
  }
  EXPECT_EQ(plat_kdrv_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, d.fd, 0x100000), MAP_FAILED);
  plat_model_fail_mapping(0x3000);
  EXPECT_EQ(plat_kdrv_mmap(nullptr, 4096, PROT_NONE, MAP_SHARED, d.fd, 0x3000), MAP_FAILED);
  EXPECT_EQ(errno, ENOMEM);
}

TEST_F(DeviceModel, AutomaticPolicyUsesTheModelOnlyWhenTheNodeIsMissing) {
  struct stat st;
  if (stat("/dev/vesk0", &st) == 0)
    GTEST_SKIP() << "a real device node exists";
  int fd = plat_kdrv_open("/dev/vesk0", kOpenFlags, PLAT_KDRV_POLICY_DEVICE);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(errno, ENOENT);

  fd = plat_kdrv_open("/dev/vesk0", kOpenFlags, PLAT_KDRV_POLICY_AUTO);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(plat_model_open_devices(), 1u);
  EXPECT_TRUE(plat_kdrv_take_model_announcement());
  EXPECT_FALSE(plat_kdrv_take_model_announcement());
  EXPECT_EQ(plat_kdrv_close(fd), 0);
  EXPECT_EQ(plat_model_open_devices(), 0u);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // both ends are gone
}

}  // namespace

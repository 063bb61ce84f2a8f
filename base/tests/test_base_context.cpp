// The kernel-driver connection: start-up and its failures, the GPU properties and names, jobs and
// events, and the small commands.
#include <cerrno>
#include <cstring>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "base_context.h"
#include "base_test_support.h"
#include "plat_kdrv.h"

namespace {

// Expected once per failed start: of the two passes that base_context_init makes, only the
// reporting one prints it. The line about an incompatible version comes from uku_open itself and
// so appears on both.
constexpr char kOpenFailure[] =
    "Failed creating base context during opening of kernel driver.\nKernel module may not have been loaded\n";

// A test that starts ctx also terminates it, because TearDown expects that the model has no device
// left open.
class BaseContext : public DeviceModelTest {
protected:
  base_context ctx{};

  // The default of 1 leaves bit 1 clear; SmallCommandsReachTheKernel relies on it when it expects
  // ctx.flags to be back at 1.
  void StartOrFail(uint32_t flags = 1) { ASSERT_EQ(base_context_init(&ctx, flags), 1); }
};

TEST_F(BaseContext, StartsAndStopsOnTheModel) {
  // The process has descriptors of its own, so the test compares counts before and after instead
  // of expecting a fixed number.
  int before = OpenDescriptorCount();
  testing::internal::CaptureStderr();
  // Bits 0 and 1 are both set so that the stored flags can be told from those sent on: ctx.flags
  // keeps 3, while the kernel sees 3 & 2 = 2.
  StartOrFail(3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  EXPECT_GE(base_context_get_uk_fd(&ctx), 0);
  EXPECT_NE(ctx.tracking_handle, nullptr);
  EXPECT_EQ(ctx.flags, 3u);
  // The fixture zeroed ctx, so -2 in the first word and -1 in the next six can only have been
  // written by base_context_init.
  EXPECT_EQ(ctx.mem_dump_words[0], -2);
  for (int i = 1; i < 7; ++i)
    EXPECT_EQ(ctx.mem_dump_words[i], -1);

  plat_model_device_state state;
  ASSERT_EQ(plat_model_device_state_get(ctx.uk_fd, &state), 0);
  EXPECT_TRUE(state.context_flags_set);
  EXPECT_EQ(state.context_flags, 2u);  // only bit 1 of the flags goes to the kernel

  const base_gpu_props *props = _vesk_base_get_gpu_props(&ctx);
  EXPECT_EQ(props->product_id, 0x7000u);
  EXPECT_EQ(props->major_revision, 0);
  EXPECT_EQ(props->minor_revision, 0);
  EXPECT_EQ(props->max_workgroup_size, props->max_barrier_size);  // keys 19 and 20
  EXPECT_EQ(props->coherency_mode, props->coherency);             // keys 60 and 63
  // The model has a single core group, so that group's mask has to cover every shader core
  // present.
  EXPECT_EQ(props->group[0].core_mask, props->shader_present);
  EXPECT_EQ(props->group[0].num_cores, 4);
  EXPECT_EQ(props->num_core_groups, 1u);
  // The product id sits in the upper 16 bits: 0x7000 << 16 is 0x70000000, and revision 0.0 leaves
  // the lower half zero.
  EXPECT_EQ(props->gpu_id, 0x70000000u);
  EXPECT_STREQ(_vesk_base_get_gpu_version_string(&ctx), "Vesk-P11");

  base_context_term(&ctx);
  EXPECT_EQ(ctx.uk_fd, -1);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// The cases follow the order of start-up: opening, tracking handle, context flags, properties. The
// later a stage fails, the more has to be undone. The regular file does open, but uku_open then
// rejects it because fstat reports no character device, and closes it again.
TEST_F(BaseContext, StartUpFailuresNameTheStageAndLeaveNothingOpen) {
  // uku_open wants the same major version and a kernel minor no lower than the user's. Here 5 < 6
  // fails; a kernel 10.7 would be accepted.
  const std::string incompatible = "file /dev/vesk0 is not of a compatible version (user 10.6, kernel 10.5)\n";
  struct {
    const char *what;
    void (*arrange)();
    std::string messages;  // on the error channel, of both passes
  } cases[] = {
      // The open fails on both passes; only the reporting pass names it.
      {"kernel 10.5", [] { plat_model_set_kernel_version(10, 5); }, incompatible + incompatible + kOpenFailure},
      {"no device", [] { plat_model_set_node(0, PLAT_MODEL_NODE_MISSING); }, kOpenFailure},
      {"regular file", [] { plat_model_set_node(0, PLAT_MODEL_NODE_REGULAR_FILE); }, kOpenFailure},
      {"tracking handle", [] { plat_model_fail_mapping(BASE_MMAP_TRACKING_HANDLE_OFFSET); },
       "Failed creating base context during memory mapping of tracking handle.\n"},
      {"context flags", [] { plat_model_fail_command(1, EINVAL); },
       "Failed creating base context during initializing of kernel context flags.\n"},
      {"GPU properties", [] { plat_model_fail_command(3, EFAULT); },
       "Failed creating base context during allocation of GPU properties.\n"},
      // Only the quiet pass fails: the reporting pass finds nothing to name, and the start-up still fails.
      {"context flags, once", [] { plat_model_fail_command_times(1, EAGAIN, 1); }, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the fault that the previous case arranged; without this, the cases would add up and
    // an earlier stage could fail first.
    plat_model_reset();
    c.arrange();
    int before = OpenDescriptorCount();
    // A fresh, zeroed context for each case. Its uk_fd begins as 0, which is a valid descriptor
    // number, so the -1 expected below shows that the failed start wrote it.
    base_context failed{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(base_context_init(&failed, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    // Covers the failures after a successful open too, where the descriptor must be closed on both
    // passes.
    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_EQ(plat_model_open_devices(), 0u);
    EXPECT_EQ(failed.uk_fd, -1);
    EXPECT_EQ(failed.tracking_handle, nullptr);
  }
}

TEST_F(BaseContext, WithoutModelAndWithoutDeviceStartUpFails) {
  struct stat st;
  // Asks the real file system, not the model: with a real node present the open could succeed and
  // the expectations below would not hold.
  if (stat("/dev/vesk0", &st) == 0)
    GTEST_SKIP() << "a real device node exists";
  // The value "0" selects PLAT_KDRV_POLICY_DEVICE, which uku_open looks up at each open. SetUp
  // puts "1" back before the next test of this fixture.
  ASSERT_EQ(cdbg_env_set("VESK_DEVICE_MODEL", "0"), 0);
  int before = OpenDescriptorCount();
  testing::internal::CaptureStderr();
  EXPECT_EQ(base_context_init(&ctx, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kOpenFailure);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(BaseContext, LaterDevicesAreNotTriedWhenTheFirstFails) {
  // Device 1 would work, but only a failed compatibility check moves on to the next device.
  plat_model_set_node(0, PLAT_MODEL_NODE_MISSING);
  // Without a working second node the test would prove nothing, since a start that wrongly moved
  // on to device 1 would fail as well.
  plat_model_set_node(1, PLAT_MODEL_NODE_CHARDEV);
  testing::internal::CaptureStderr();
  EXPECT_EQ(base_context_init(&ctx, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kOpenFailure);
}

// ---- Kernel interface -----------------------------------------------------------------------------

// Every request code against the kernel's command table, written out independently of the header: type
// 0x80, the command's number, direction and record size. The header's own checks tie each size to its
// record only; a wrong number or direction shows up here, also for commands the device model refuses.
TEST(KernelInterface, RequestCodesFollowTheCommandTable) {
  // Directions are seen from user space: W means that the caller passes a record in, R that the
  // kernel fills one, RW both with the same record.
  enum { NONE = _IOC_NONE, W = _IOC_WRITE, R = _IOC_READ, RW = _IOC_READ | _IOC_WRITE };
  // A row's position is its command number, so a new command must go in at its own number. The
  // same numbers are used by plat_model_fail_command elsewhere in these tests: 1 is the context
  // flags, 2 the atom submission, 4 the termination notice.
  const struct {
    unsigned long request;
    unsigned dir, size;
  } commands[] = {
      {BASE_IOCTL_VERSION, RW, 4},             {BASE_IOCTL_CONTEXT_FLAGS, W, 4},
      {BASE_IOCTL_ATOM_SUBMIT, W, 16},         {BASE_IOCTL_GPU_PROPS, W, 16},
      {BASE_IOCTL_POST_TERM, NONE, 0},         {BASE_IOCTL_MEM_ALLOC, RW, 32},
      {BASE_IOCTL_MEM_QUERY, RW, 16},          {BASE_IOCTL_MEM_FREE, W, 8},
      {BASE_IOCTL_HWCNT_READER_SETUP, W, 20},  {BASE_IOCTL_HWCNT_ENABLE, W, 24},
      {BASE_IOCTL_HWCNT_DUMP, NONE, 0},        {BASE_IOCTL_HWCNT_CLEAR, NONE, 0},
      {BASE_IOCTL_DISJOINT_COUNTER, R, 4},     {BASE_IOCTL_VERSION_TEXT, W, 16},
      {BASE_IOCTL_JIT_INIT, W, 8},             {BASE_IOCTL_MEM_SYNC, W, 32},
      {BASE_IOCTL_FIND_CPU_OFFSET, RW, 24},    {BASE_IOCTL_CONTEXT_ID, R, 4},
      {BASE_IOCTL_TIMELINE_ACQUIRE, W, 4},     {BASE_IOCTL_TIMELINE_FLUSH, NONE, 0},
      {BASE_IOCTL_MEM_COMMIT, W, 16},          {BASE_IOCTL_MEM_ALIAS, RW, 32},
      {BASE_IOCTL_MEM_IMPORT, RW, 24},         {BASE_IOCTL_MEM_SET_FLAGS, W, 24},
      {BASE_IOCTL_STREAM_CREATE, W, 32},       {BASE_IOCTL_FENCE_VALIDATE, W, 4},
      {BASE_IOCTL_PROFILING_CONTROLS, W, 16},  {BASE_IOCTL_MEM_PROFILE_ADD, W, 16},
      {BASE_IOCTL_SOFT_EVENT, W, 16},
  };
  // Fatal, because a missing or extra row would shift the numbers and make the loop report
  // misleading mismatches.
  ASSERT_EQ(std::size(commands), size_t(BASE_IOCTL_COMMAND_COUNT));
  for (unsigned nr = 0; nr < std::size(commands); ++nr) {
    SCOPED_TRACE(testing::Message() << "command " << nr);
    unsigned long request = commands[nr].request;
    EXPECT_EQ(_IOC_TYPE(request), 0x80u);
    EXPECT_EQ(_IOC_NR(request), nr);
    EXPECT_EQ(_IOC_DIR(request), commands[nr].dir);
    EXPECT_EQ(_IOC_SIZE(request), commands[nr].size);
  }
}

// ---- Property parser ------------------------------------------------------------------------------

struct PropBuffer {
  std::vector<uint8_t> bytes;
  // Appends one entry as the kernel lays it out: a 32-bit little-endian word with the key above a
  // two-bit width class, then the value. For example, add(1, 2, 0x620) gives the word 1 << 2 | 2 =
  // 6 and the bytes 06 00 00 00 20 06 00 00. Returning the buffer lets calls be chained.
  PropBuffer &add(uint32_t key, unsigned width_class, uint64_t value) {
    uint32_t word = key << 2 | width_class;
    for (int i = 0; i < 4; ++i)
      bytes.push_back(uint8_t(word >> (8 * i)));
    // Width classes 0 to 3 stand for 1, 2, 4 and 8 value bytes; higher bytes of a value that does
    // not fit are dropped.
    for (unsigned i = 0; i < (1u << width_class); ++i)
      bytes.push_back(uint8_t(value >> (8 * i)));
    return *this;
  }
};

TEST(GpuPropsParser, FillsFieldsByKeyAndSkipsUnknownKeysByTheirWidth) {
  PropBuffer buf;
  buf.add(1, 2, 0x620)
      .add(5, 3, 0xdeadbeefcafef00d)   // key 5 is not taken: 12 bytes skipped
      .add(90, 3, 0x1111111111111111)  // beyond the table: skipped
      .add(4, 1, 3)
      .add(12, 3, 0x123456789)
      .add(13, 0, 6)
      .add(19, 2, 0x100)
      .add(21, 2, 0x12345)             // wider on the wire than the field: its low bytes
      .add(37, 2, 0x77)                // job slot 2
      .add(54, 2, 0x54)                // raw texture word 2
      .add(64, 3, 0x3)
      .add(79, 3, 0x8000000000000001);
  base_gpu_props props;
  // A pattern other than zero shows which fields the parser leaves alone, and gives the groups
  // without an entry a known mask.
  memset(&props, 0xa5, sizeof(props));
  props.product_id = 0;
  basep_parse_gpu_props(&props, buf.bytes.data(), buf.bytes.size());
  EXPECT_EQ(props.product_id, 0x620u);
  EXPECT_EQ(props.major_revision, 3);
  EXPECT_EQ(props.gpu_available_memory_size, 0x123456789u);
  EXPECT_EQ(props.l2_log2_line_size, 6);
  EXPECT_EQ(props.max_workgroup_size, 0x100u);
  // The field holds 16 bits, so 0x12345 loses its upper part and 0x2345 remains.
  EXPECT_EQ(props.max_registers, 0x2345);
  EXPECT_EQ(props.js_features[2], 0x77u);
  EXPECT_EQ(props.raw_texture_features[2], 0x54u);
  // Group masks start at key 64, one key per group, so key 79 fills group 15, the last one.
  EXPECT_EQ(props.group[0].core_mask, 0x3u);
  EXPECT_EQ(props.group[0].num_cores, 2);
  EXPECT_EQ(props.group[15].core_mask, 0x8000000000000001u);
  // Only the highest and lowest bits are set, so a count over just 32 bits would give 1 instead of
  // 2.
  EXPECT_EQ(props.group[15].num_cores, 2);
  // No entry set this mask, so it still has the fill pattern: 0xa5 has four bits set, and eight
  // such bytes give 32 cores.
  EXPECT_EQ(props.group[1].num_cores, __builtin_popcountll(0xa5a5a5a5a5a5a5a5ull));  // all 16 are counted
}

TEST(GpuPropsParser, StopsAtAnEntryCutOffByTheEnd) {
  PropBuffer buf;
  buf.add(1, 2, 0x7000).add(18, 2, 64).add(20, 3, 99);
  // The entries take 8, 8 and 12 bytes, 28 in all, and the third starts at byte 16. The cuts leave
  // 27 bytes (value one byte short), 20 (key word but no value) and 18 (half a key word). In each
  // case the first two entries count and the third must leave its field untouched.
  for (size_t cut : {buf.bytes.size() - 1, buf.bytes.size() - 8, buf.bytes.size() - 10}) {
    base_gpu_props props{};
    basep_parse_gpu_props(&props, buf.bytes.data(), cut);
    EXPECT_EQ(props.product_id, 0x7000u);
    EXPECT_EQ(props.max_threads, 64u);
    EXPECT_EQ(props.max_barrier_size, 0u) << cut;
  }
  base_gpu_props empty{};
  basep_parse_gpu_props(&empty, nullptr, 0);
  EXPECT_EQ(empty.product_id, 0u);
}

TEST_F(BaseContext, UnknownPropertyFromTheKernelIsSkipped) {
  // Called without a buffer, the function returns the size needed; the second call fills a vector
  // of that size.
  std::vector<uint8_t> gpu(plat_model_gpu_property_buffer(nullptr, 0));
  plat_model_gpu_property_buffer(gpu.data(), gpu.size());
  PropBuffer buf;
  buf.add(1, 2, 0x620).add(93, 3, ~0ull).add(64, 3, 0xf);
  // The model's own entries go first, so key 1 occurs twice and the later 0x620 must win. Key 93
  // lies between known keys, so skipping it by a wrong width would misread the entry for key 64.
  buf.bytes.insert(buf.bytes.begin(), gpu.begin(), gpu.end());
  plat_model_set_property_buffer(buf.bytes.data(), buf.bytes.size());
  StartOrFail();
  EXPECT_EQ(ctx.gpu_props.product_id, 0x620u);
  EXPECT_STREQ(_vesk_base_get_gpu_version_string(&ctx), "Vesk-Q124");
  base_context_term(&ctx);
}

// Product 0x620 is named by its size: up to two cores give Q122, three or four Q124, five Q128.
// More than one coherency group or core group gives Q128 even with two cores. An id that is not
// known, such as 0x999, gets Vesk-TPYX.
TEST(GpuName, ByProductIdAndCoreCount) {
  struct {
    uint32_t product;
    uint32_t coherency_groups, core_groups;
    uint64_t group0_mask;
    const char *name;
  } cases[] = {
      {0x7000, 1, 1, 0xf, "Vesk-P11"},  {0x7010, 1, 1, 0xf, "Vesk-P11"},   {0x7001, 1, 1, 0xf, "Vesk-TPYX"},
      {0x6000, 1, 1, 0xf, "Vesk-P21"},  {0x6001, 1, 1, 0xf, "Vesk-TJUX"},  {0x6f01, 1, 1, 0xf, "Vesk-TJUX"},
      {0x1000, 1, 1, 0xf, "Vesk-TPYX"}, {0x6956, 1, 1, 0xf, "Vesk-Q104"},  {0x620, 1, 1, 0x1, "Vesk-Q122"},
      {0x620, 1, 1, 0x3, "Vesk-Q122"},  {0x620, 1, 1, 0x7, "Vesk-Q124"},   {0x620, 1, 1, 0xf, "Vesk-Q124"},
      {0x620, 1, 1, 0x1f, "Vesk-Q128"}, {0x620, 2, 1, 0x3, "Vesk-Q128"},   {0x620, 1, 2, 0x3, "Vesk-Q128"},
      {0x620, 0, 0, 0x0, "Vesk-Q122"},  {0x720, 1, 1, 0xf, "Vesk-Q220"},   {0x750, 1, 1, 0xf, "Vesk-Q260"},
      {0x820, 1, 1, 0xf, "Vesk-Q320"},  {0x830, 1, 1, 0xf, "Vesk-Q330"},   {0x860, 1, 1, 0xf, "Vesk-Q360"},
      {0x880, 1, 1, 0xf, "Vesk-Q380"},  {0x999, 1, 1, 0xf, "Vesk-TPYX"},
  };
  for (const auto &c : cases) {
    base_gpu_props props{};
    props.product_id = c.product;
    props.num_coherency_groups = c.coherency_groups;
    props.num_core_groups = c.core_groups;
    props.group[0].core_mask = c.group0_mask;
    // The parser normally derives this count from the mask. It is bypassed here, so the test has
    // to keep the two consistent itself.
    props.group[0].num_cores = uint16_t(__builtin_popcountll(c.group0_mask));
    EXPECT_STREQ(basep_gpu_name(&props), c.name) << std::hex << c.product << " mask " << c.group0_mask;
  }
}

// ---- Jobs and events ------------------------------------------------------------------------------

TEST_F(BaseContext, SubmittedAtomsComeBackAsEvents) {
  StartOrFail();
  base_jd_atom atoms[3] = {};
  for (unsigned i = 0; i < 3; ++i) {
    atoms[i].jc = 0;  // atoms that only order
    atoms[i].udata[0] = 0xec;
    atoms[i].udata[1] = 100 + i;
    atoms[i].atom_number = uint8_t(10 + i);
    // Chains the atoms: number 10 depends on nothing, 11 on 10 and 12 on 11.
    atoms[i].pre_dep[0] = {uint8_t(i ? 9 + i : 0), uint8_t(i ? BASE_JD_DEP_TYPE_ORDER : 0)};
    atoms[i].priority = 1;
    atoms[i].core_req = 0x2 | BASE_JD_REQ_EVENT_COALESCE;
  }
  // Injected codes are used up in order, one per finished atom. The third atom finds none left and
  // reports 1, which also shows that 0x40 on atom 11 does not hold back atom 12, whose dependency
  // is for order only.
  plat_model_inject_event_code(1);
  plat_model_inject_event_code(0x40);
  ASSERT_EQ(base_jd_submit(&ctx, atoms, 3), BASE_OK);

  base_jd_atom logged[3];
  ASSERT_EQ(plat_model_atom_log(logged, 3), 3u);
  EXPECT_EQ(memcmp(logged, atoms, sizeof(atoms)), 0);

  base_jd_event events[8];
  uint32_t n = 0;
  // One wait may return fewer than three events, so the loop appends after those already read and
  // offers only the space left.
  while (n < 3)
    n += base_jd_event_wait_v2(&ctx, events + n, 8 - n);
  ASSERT_EQ(n, 3u);
  const uint32_t codes[] = {1, 0x40, 1};
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].event_code, codes[i]);
    EXPECT_EQ(events[i].atom_number, 10 + i);
    EXPECT_EQ(events[i].udata[0], 0xecu);
    EXPECT_EQ(events[i].udata[1], 100 + i);
  }
  EXPECT_TRUE(ctx.events_read);

  base_jd_event_term(&ctx);
  EXPECT_TRUE(ctx.terminating);
  // After termination the reader gets exactly one event even with room for eight.
  ASSERT_EQ(base_jd_event_wait_v2(&ctx, events, 8), 1u);
  EXPECT_EQ(events[0].event_code, uint32_t(BASE_JD_EVENT_DRIVER_TERMINATED));

  plat_model_fail_command(2, EINVAL);
  // The plain submit reports the failure to its caller, whereas base_jd_submit_nofail ends the
  // process.
  EXPECT_EQ(base_jd_submit(&ctx, atoms, 3), BASE_FAILED);
  base_context_term(&ctx);
}

// The event reader blocks in poll on the descriptor, as the command runtime's backend thread does, and
// wakes for completions and finally for the driver-terminated event.
TEST_F(BaseContext, WaitingReaderWakesForCompletionsAndTermination) {
  StartOrFail();
  std::vector<base_jd_event> seen;
  // Only this thread touches seen until the join, so the vector needs no lock. The
  // driver-terminated event is its sole way out.
  std::thread reader([&] {
    for (;;) {
      base_jd_event events[8];
      uint32_t n = base_jd_event_wait_v2(&ctx, events, 8);
      for (uint32_t i = 0; i < n; ++i) {
        seen.push_back(events[i]);
        if (events[i].event_code == BASE_JD_EVENT_DRIVER_TERMINATED)
          return;
      }
    }
  });
  base_jd_atom atom{};
  for (uint8_t number = 1; number <= 20; ++number) {
    atom.atom_number = number;
    atom.udata[1] = number * 3u;
    base_jd_submit_nofail(&ctx, &atom, 1);
  }
  // Sent after the last submission, so the reader must deliver all 20 completions before it sees
  // the termination: 21 events in total.
  base_jd_event_term(&ctx);
  reader.join();
  ASSERT_EQ(seen.size(), 21u);
  for (uint8_t i = 0; i < 20; ++i) {
    EXPECT_EQ(seen[i].atom_number, i + 1);
    EXPECT_EQ(seen[i].udata[1], (i + 1) * 3u);
  }
  base_context_term(&ctx);
}

TEST_F(BaseContext, FailedReadsBecomeOneDriverTerminatedEvent) {
  StartOrFail();
  struct {
    int error_number;
    const char *perror_line;
  } cases[] = {
      {EPIPE, ""},
      {EBADF, ""},
      {EAGAIN, "reading from event semaphore fd, events in queue and semaphore count probably out of sync: "},
      {EIO, "read: "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error_number);
    // Applies to one read only, so each case arranges its own failure.
    plat_model_fail_next_read(c.error_number);
    base_jd_event events[4];
    // Filled with a nonzero pattern so that the zero in udata[1] must have been written by the
    // call.
    memset(events, 0xee, sizeof(events));
    testing::internal::CaptureStderr();
    EXPECT_EQ(base_jd_event_wait_v2_nonblock(&ctx, events, 4), 1u);
    std::string out = testing::internal::GetCapturedStderr();
    if (*c.perror_line)
      EXPECT_EQ(out, std::string(c.perror_line) + strerror(c.error_number) + "\n");
    else
      EXPECT_EQ(out, "");
    EXPECT_EQ(events[0].event_code, uint32_t(BASE_JD_EVENT_DRIVER_TERMINATED));
    EXPECT_EQ(events[0].udata[1], 0u);
  }
  base_jd_event none[1];
  // With no room for an event, the call returns 0 and does not make one up.
  EXPECT_EQ(base_jd_event_wait_v2_nonblock(&ctx, none, 0), 0u);
  base_context_term(&ctx);
}

using BaseContextDeathTest = BaseContext;

TEST_F(BaseContextDeathTest, LostTerminationAndSubmissionEndTheProcess) {
  // This style runs the test binary again for each death check, so the child opens a device of its
  // own. In a plain fork, uku_fork_child_handler would already have closed the descriptor that ctx
  // uses.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StartOrFail();
  plat_model_fail_command(4, EIO);
  EXPECT_DEATH(base_jd_event_term(&ctx), "Could not notify message handler of driver termination");
  plat_model_fail_command(2, EIO);
  base_jd_atom atom{};
  atom.atom_number = 1;
  EXPECT_DEATH(base_jd_submit_nofail(&ctx, &atom, 1), "");
  plat_model_reset();
  // The death statements ran only in child processes, so the context here is still up and has to
  // be terminated.
  base_context_term(&ctx);
}

// ---- Small commands -------------------------------------------------------------------------------

TEST_F(BaseContext, DriverVersionString) {
  StartOrFail();
  const std::string prefix = "U:sarvoth-1.0 ";
  ASSERT_EQ(prefix.size(), size_t(BASE_DDK_VERSION_PREFIX_LENGTH));
  plat_model_set_version_text("K:test");

  size_t length = 0;
  // Without a buffer the call only reports the length needed: 14 for the prefix plus 6 for
  // "K:test".
  ASSERT_EQ(base_get_ddk_version_string(&ctx, nullptr, &length), BASE_OK);
  EXPECT_EQ(length, prefix.size() + 6);

  char buffer[64];
  // The full text has 20 characters and no terminator is counted, so 20 just fits and 19 is one
  // short. 14 holds only the prefix, 13 not even that.
  struct {
    size_t given;
    int result;
  } cases[] = {{64, BASE_OK}, {20, BASE_OK}, {19, BASE_FAILED}, {14, BASE_FAILED}, {13, BASE_FAILED}, {0, BASE_FAILED}};
  for (const auto &c : cases) {
    // The length goes in as the buffer's size and comes out as the text's length, so it must be
    // set again for each case.
    length = c.given;
    memset(buffer, 0x5a, sizeof(buffer));
    EXPECT_EQ(base_get_ddk_version_string(&ctx, buffer, &length), c.result) << c.given;
    // Neither the prefix nor the kernel's text goes past the length given.
    EXPECT_EQ(std::string(buffer + c.given, sizeof(buffer) - c.given), std::string(sizeof(buffer) - c.given, 0x5a))
        << c.given;
    if (c.result == BASE_OK) {
      EXPECT_EQ(length, 20u);
      EXPECT_EQ(std::string(buffer, length), prefix + "K:test");
    } else {
      EXPECT_EQ(length, c.given);
    }
  }
  // A 14-byte buffer leaves the kernel no room: it succeeds only for an empty kernel text.
  plat_model_set_version_text("");
  length = 14;
  EXPECT_EQ(base_get_ddk_version_string(&ctx, buffer, &length), BASE_OK);
  EXPECT_EQ(std::string(buffer, length), prefix);
  base_context_term(&ctx);
}

TEST_F(BaseContext, SmallCommandsReachTheKernel) {
  StartOrFail();
  plat_model_device_state state;
  ASSERT_EQ(plat_model_device_state_get(ctx.uk_fd, &state), 0);

  uint32_t id = 0;
  ASSERT_EQ(base_get_context_id(&ctx, &id), BASE_OK);
  EXPECT_EQ(id, state.context_id);
  plat_model_fail_command(17, EIO);
  // Any value but 0 will do; it makes the write on failure visible.
  id = 77;
  EXPECT_EQ(base_get_context_id(&ctx, &id), BASE_FAILED);
  EXPECT_EQ(id, 0u);  // written even on failure
  plat_model_fail_command(17, 0);

  uint32_t disjoint = 99;
  EXPECT_EQ(base_query_disjoint_timer(&ctx, &disjoint), BASE_OK);
  EXPECT_EQ(disjoint, 0u);

  ASSERT_EQ(base_mem_jit_init(&ctx, 0x40000), BASE_OK);
  const char report[] = "prog:\nTotal allocated memory: 0\n";
  ASSERT_EQ(base_mem_profile_add(&ctx, report, sizeof(report) - 1), BASE_OK);
  // The state is a copy taken at the time of the call, so it is fetched again to see the effect of
  // the two commands.
  ASSERT_EQ(plat_model_device_state_get(ctx.uk_fd, &state), 0);
  EXPECT_EQ(state.jit_size, 0x40000u);
  EXPECT_EQ(state.memory_profiles, 1u);
  EXPECT_EQ(state.last_memory_profile_length, sizeof(report) - 1);

  uint32_t controls[5] = {9, 9, 9, 9, 9};
  ASSERT_EQ(base_get_profiling_controls(&ctx, controls), BASE_OK);
  for (uint32_t v : controls)
    EXPECT_EQ(v, 0u);
  // From here on the context answers with these values itself. The fault set on command 26, the
  // profiling controls, would make the next query fail if it still reached the kernel.
  const uint32_t mine[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(base_override_profiling_controls(&ctx, mine), BASE_OK);
  plat_model_fail_command(26, EIO);  // the override answers without the kernel
  ASSERT_EQ(base_get_profiling_controls(&ctx, controls), BASE_OK);
  EXPECT_EQ(memcmp(controls, mine, sizeof(mine)), 0);

  const uint32_t masks[4] = {0xff, 0xff, 0xff, 0xff};
  ASSERT_EQ(base_context_hwcnt_enable(&ctx, 0x8000000, masks), BASE_OK);
  EXPECT_TRUE(ctx.hwcnt_enabled);
  EXPECT_EQ(base_context_hwcnt_dump(&ctx), BASE_OK);
  EXPECT_EQ(base_context_hwcnt_clear(&ctx), BASE_OK);
  ASSERT_EQ(base_context_hwcnt_disable(&ctx), BASE_OK);
  EXPECT_FALSE(ctx.hwcnt_enabled);
  int reader = -1;
  // The reader is a separate descriptor that belongs to the caller, which closes it itself;
  // base_context_term is not relied on for it.
  EXPECT_EQ(base_context_hwcnt_reader_setup(&ctx, 4, masks, &reader), BASE_OK);
  EXPECT_GE(reader, 0);
  EXPECT_EQ(plat_kdrv_close(reader), 0);

  void *trace = nullptr;
  ASSERT_EQ(base_context_reg_trace_enable(&ctx, 2, &trace), BASE_OK);
  EXPECT_EQ(ctx.reg_trace.address, trace);
  // Reads the last byte of the second page, offset 8191, to show that the whole requested size is
  // mapped.
  EXPECT_EQ(static_cast<volatile uint8_t *>(trace)[2 * 4096 - 1], 0);
  base_context_reg_trace_disable(&ctx);
  EXPECT_EQ(ctx.reg_trace.address, nullptr);
  ASSERT_EQ(base_context_reg_trace_enable(&ctx, 1, &trace), BASE_OK);  // left for term to unmap

  void *snapshot = base_context_mmu_snapshot_take(&ctx, 4096);
  ASSERT_NE(snapshot, nullptr);
  base_context_mmu_snapshot_release(&ctx, snapshot, 4096);
  // The fault is tied to the mapping offset, so only snapshots fail; the caller gets a null
  // pointer.
  plat_model_fail_mapping(BASE_MMAP_MMU_SNAPSHOT_OFFSET);
  EXPECT_EQ(base_context_mmu_snapshot_take(&ctx, 4096), nullptr);

  // The flag has the opposite sense of the argument: 0 sets the disabled bit and 1 clears it, and
  // the start-up flag 1 must survive both.
  basep_dump_job_gpu_set_enabled_state(&ctx, 0);
  EXPECT_EQ(ctx.flags, 1u | BASE_CONTEXT_FLAG_JOB_DUMP_DISABLED);
  basep_dump_job_gpu_set_enabled_state(&ctx, 1);
  EXPECT_EQ(ctx.flags, 1u);

  // Commands the model does not offer yet fail cleanly.
  EXPECT_EQ(base_jd_soft_event_set(&ctx, 0x10000), BASE_FAILED);
  EXPECT_EQ(base_jd_soft_event_reset(&ctx, 0x10000), BASE_FAILED);
  base_context_term(&ctx);
}

}  // namespace

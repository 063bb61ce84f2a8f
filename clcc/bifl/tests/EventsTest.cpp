//===- EventsTest.cpp - Device-side events and the enqueue runtime --------===//
//
// Events come from the launch's event buffer until it is exhausted, return
// to it on their last release and are handed out again; 64 work-items that
// create and release events at once never hold the same one. The enqueues
// no kernel name reaches and enqueue_marker are refused, the kernel queries
// answer the device's limits and get_default_queue the launch's queue.
//
//===----------------------------------------------------------------------===//

#include "BiflHarness.h"

#include "vesk_clcc_shared.h"

#include "gtest/gtest.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

using namespace clcc::bifl::test;

namespace {

// Drives the device-side event functions through thin wrappers that pass events as 32-bit
// addresses, and checks both their answers and the event buffer itself. Each test points a uniform
// at its own data before calling: __bifl_event_buffer for the event tests,
// __bifl_default_cmd_queue for the runtime queries. In churn, every work-item takes two events,
// marks them in claims and waits at a barrier, so the whole group holds its events together; it
// clears a claim before releasing the event, since afterwards another work-item may own it.
const char EventsSource[] = R"(
uint create(void) { return __builtin_astype(create_user_event(), uint); }
int valid(uint e) { return is_valid_event(__builtin_astype(e, clk_event_t)); }
void retain(uint e) { retain_event(__builtin_astype(e, clk_event_t)); }
void release(uint e) { release_event(__builtin_astype(e, clk_event_t)); }
void set_status(uint e, int s) { set_user_event_status(__builtin_astype(e, clk_event_t), s); }
void profile(uint e, global ulong *times) {
  capture_event_profiling_info(__builtin_astype(e, clk_event_t), CLK_PROFILING_COMMAND_EXEC_TIME, times);
}
// Each work-item claims every event it holds in claims (indexed from the
// first event); a claim found taken counts in clashes.
void churn(uint first, volatile global atomic_int *claims, volatile global atomic_int *clashes, uint rounds) {
  for (uint i = 0; i < rounds; ++i) {
    clk_event_t a = create_user_event(), b = create_user_event();
    uint ea = __builtin_astype(a, uint), eb = __builtin_astype(b, uint);
    if (ea && atomic_fetch_add(&claims[(ea - first) / 16], 1) != 0) atomic_fetch_add(clashes, 1);
    if (eb && atomic_fetch_add(&claims[(eb - first) / 16], 1) != 0) atomic_fetch_add(clashes, 1);
    // Every work-item holds its events at once: more than the buffer has.
    barrier(CLK_GLOBAL_MEM_FENCE);
    if (ea) { atomic_fetch_sub(&claims[(ea - first) / 16], 1); release_event(a); }
    if (eb) { atomic_fetch_sub(&claims[(eb - first) / 16], 1); release_event(b); }
    barrier(CLK_GLOBAL_MEM_FENCE);
  }
}
void runtime(global int *out) {
  queue_t q = get_default_queue();
  out[0] = (int)__builtin_astype(q, uint);
  ndrange_t r = ndrange_1D(64);
  clk_event_t e[2];
  out[1] = enqueue_kernel(q, 0, r, ^{});
  out[2] = enqueue_kernel(q, 0, r, ^(local void *a) {}, 4u);
  generic clk_event_t *g = e;
  out[3] = enqueue_kernel(q, 0, r, 0, 0, g, ^{});
  out[4] = enqueue_kernel(q, 0, r, 0, 0, g + 1, ^(local void *a) {}, 4u);
  out[5] = get_kernel_work_group_size(^{});
  out[6] = get_kernel_preferred_work_group_size_multiple(^{});
  out[7] = enqueue_marker(q, 1, e, e + 1);
}
)";

/// An event buffer of Count events after its administration.
struct EventBuffer {
  zcl_clk_event_admin *Admin = nullptr;
  uint32_t First = 0;
  // Sets up 16 bytes of administration and then Count events of 16 bytes. last_event is the
  // address just past the final event: for Count = 8 it is First + 128. The free list starts
  // empty, so the first events come from next_unused. Admin stays null if the allocation fails.
  explicit EventBuffer(LowMemory &Memory, uint32_t Count) {
    auto *Bytes = static_cast<uint8_t *>(Memory.allocate(16 + 16 * Count));
    if (!Bytes)
      return;
    Admin = reinterpret_cast<zcl_clk_event_admin *>(Bytes);
    First = uint32_t(reinterpret_cast<uintptr_t>(Bytes + 16));
    Admin->free_list = 0;
    Admin->first_event = First;
    Admin->last_event = First + 16 * Count;
    Admin->next_unused = First;
  }
};

class Events : public ::testing::TestWithParam<uint32_t> {
protected:
  HostProgram &program() { return sharedProgram(EventsSource, GetParam()); }
};

TEST_P(Events, UserEventsLastUntilTheBufferIsExhaustedAndReturnOnTheirLastRelease) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  auto *Create = Program.function<uint32_t()>("create");
  auto *Valid = Program.function<int32_t(uint32_t)>("valid");
  auto *Retain = Program.function<void(uint32_t)>("retain");
  auto *Release = Program.function<void(uint32_t)>("release");
  auto *SetStatus = Program.function<void(uint32_t, int32_t)>("set_status");
  auto *Profile = Program.function<void(uint32_t, uint64_t *)>("profile");
  ASSERT_TRUE(Create && Valid && Retain && Release && SetStatus && Profile);
  constexpr uint32_t Count = 8;
  LowMemory Memory;
  EventBuffer Buffer(Memory, Count);
  ASSERT_TRUE(Buffer.Admin);
  // No buffer: no events.
  ASSERT_TRUE(Program.setUniform("__bifl_event_buffer", uint64_t(0)));
  EXPECT_EQ(Create(), 0u);
  ASSERT_TRUE(Program.setUniform("__bifl_event_buffer", uint64_t(reinterpret_cast<uintptr_t>(Buffer.Admin))));

  // The first round uses up the fresh events, so the second can get its eight only from those
  // released at the end of the first.
  for (int Round = 0; Round < 2; ++Round) {
    std::set<uint32_t> Held;
    for (uint32_t I = 0; I < Count; ++I) {
      const uint32_t E = Create();
      ASSERT_NE(E, 0u) << "event " << I << " of round " << Round;
      EXPECT_TRUE(Valid(E));
      EXPECT_GE(E, Buffer.First);
      EXPECT_LT(E, Buffer.First + 16 * Count);
      EXPECT_TRUE(Held.insert(E).second) << "event handed out twice";
    }
    EXPECT_EQ(Create(), 0u) << "an event past the buffer's end";
    EXPECT_LE(Buffer.Admin->next_unused, Buffer.Admin->last_event);
    // A retained event survives one release; the last release frees it.
    const uint32_t Kept = *Held.begin();
    // A new event has one reference. Retain makes it two and Release one again, so the event is
    // still valid until the loop below drops the last one.
    Retain(Kept);
    Release(Kept);
    EXPECT_TRUE(Valid(Kept));
    for (uint32_t E : Held)
      Release(E);
    for (uint32_t E : Held)
      EXPECT_FALSE(Valid(E));
    // Releasing a free event changes nothing.
    Release(Kept);
    EXPECT_FALSE(Valid(Kept));
  }
  // Addresses outside the buffer, or between events, are no events.
  EXPECT_FALSE(Valid(0));
  EXPECT_FALSE(Valid(Buffer.First + 4));
  EXPECT_FALSE(Valid(Buffer.First + 16 * Count));

  // Status: CL_COMPLETE or an error, only for live user events.
  const uint32_t E = Create();
  ASSERT_NE(E, 0u);
  // Reads the third 32-bit word of the event, at byte 8, straight from memory. Turning the 32-bit
  // value back into a pointer works because the buffer lies in low memory.
  auto Status = [&] { return reinterpret_cast<const int32_t *>(uintptr_t(E))[2]; };
  EXPECT_EQ(Status(), 2) << "a new event is CL_SUBMITTED";
  SetStatus(E, 1);
  EXPECT_EQ(Status(), 2) << "CL_RUNNING is no status a user event takes";
  // 0 is CL_COMPLETE; together with the negative error below, these are the values a user event
  // accepts.
  SetStatus(E, 0);
  EXPECT_EQ(Status(), 0);
  SetStatus(E, -5);
  EXPECT_EQ(Status(), -5);
  // Filled with 7 so that the zeros expected below must have been written by the call.
  uint64_t Times[2] = {7, 7};
  Profile(E, Times);
  EXPECT_EQ(Times[0], 0u);
  EXPECT_EQ(Times[1], 0u);
  Release(E);
}

TEST_P(Events, CompetingWorkItemsNeverHoldTheSameEvent) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  auto *Churn = Program.function<void(uint32_t, int32_t *, int32_t *, uint32_t)>("churn");
  auto *Valid = Program.function<int32_t(uint32_t)>("valid");
  ASSERT_TRUE(Churn && Valid);
  // Fewer events than the 128 the work-items want at once.
  constexpr uint32_t Count = 48;
  LowMemory Memory;
  EventBuffer Buffer(Memory, Count);
  // Nothing here sets the claims or the clash counter, so the test counts on allocate to return
  // zeroed memory; a leftover value would look like a clash.
  auto *Claims = Memory.allocate<int32_t>(Count);
  auto *Clashes = Memory.allocate<int32_t>(1);
  ASSERT_TRUE(Buffer.Admin && Claims && Clashes);
  ASSERT_TRUE(Program.setUniform("__bifl_event_buffer", uint64_t(reinterpret_cast<uintptr_t>(Buffer.Admin))));
  // At scale 1, 20 rounds make 64 * 2 * 20 = 2560 create calls.
  const uint32_t Rounds = uint32_t(20 * sweepScale());
  ASSERT_TRUE(runWorkGroup(64, [&](const WorkItem &) { Churn(Buffer.First, Claims, Clashes, Rounds); }));
  EXPECT_EQ(*Clashes, 0);
  // Had events been left over, the work-items would not have competed for the last ones and the
  // clash count would prove little.
  EXPECT_EQ(Buffer.Admin->next_unused, Buffer.Admin->last_event) << "the buffer was not used up";
  // Every event went back: none is live, and the free list holds all.
  uint32_t Free = 0;
  // The first word of a free event holds the address of the next one, and 0 ends the list. The
  // bound on Free stops the walk at 49 if the list loops, which then fails the comparison with 48.
  for (uint32_t E = Buffer.Admin->free_list & ~15u; E != 0 && Free <= Count;
       E = *reinterpret_cast<const uint32_t *>(uintptr_t(E)))
    ++Free;
  EXPECT_EQ(Free, Count);
  for (uint32_t I = 0; I < Count; ++I)
    EXPECT_FALSE(Valid(Buffer.First + 16 * I));
}

TEST_P(Events, EnqueuesWithoutAKernelNameAreRefusedAndTheQueriesAnswerTheLimits) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  auto *Runtime = Program.function<void(int32_t *)>("runtime");
  ASSERT_TRUE(Runtime);
  // Just a number with no queue set up behind it: get_default_queue must return it unchanged, and
  // the enqueues are to be refused.
  ASSERT_TRUE(Program.setUniform("__bifl_default_cmd_queue", uint64_t(0x1230)));
  // Starts at zero, which none of the checks below expects, so an answer that was not stored
  // fails.
  int32_t Out[8] = {};
  Runtime(Out);
  EXPECT_EQ(Out[0], 0x1230);
  // 1 and 2 are enqueues without event arguments, 3 and 4 the forms that take them, each with and
  // without a local-memory size; 7 is enqueue_marker.
  for (int I : {1, 2, 3, 4, 7})
    EXPECT_EQ(Out[I], -1) << "answer " << I;
  EXPECT_EQ(Out[5], 256);
  EXPECT_EQ(Out[6], 4);
}

INSTANTIATE_TEST_SUITE_P(Cores, Events, ::testing::ValuesIn(TestCores),
                         [](const ::testing::TestParamInfo<uint32_t> &Info) { return coreName(Info.param); });

} // namespace

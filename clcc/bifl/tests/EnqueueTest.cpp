//===- EnqueueTest.cpp - Device-side enqueue's records --------------------===//
//
// __bifl_enqueue_kernel writes the record the runtime reads, field by field
// as zcl_device_queue_content lays it out; every refusal writes nothing and
// returns CLK_ENQUEUE_FAILURE; 64 competing work-items each publish one
// record, all complete below commit.
//
//===----------------------------------------------------------------------===//

#include "BiflHarness.h"

#include "vesk_clcc_shared.h"

#include "gtest/gtest.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

using namespace clcc::bifl::test;

namespace {

// Calls __bifl_enqueue_kernel through a small wrapper and inspects the queue memory it leaves
// behind. The wrapper builds the ndrange and the local sizes from one flat array, and its waits
// argument picks no wait list (0), a count of one without a list (1) or a count of one with a list
// (2). SetUp prepares the program, event buffer, block literal and sizes; each test then makes its
// own DeviceQueue, calls the wrapper and reads the header and records directly. The tests run once
// for each core in TestCores.
const char EnqueueSource[] = R"(
int __bifl_enqueue_kernel(queue_t, uint, private ndrange_t *, uint, const clk_event_t *, clk_event_t *, const void *,
                          constant char *, uint, private const size_t *);
// sizes: three offsets, three global sizes, three local sizes, then four
// local-memory sizes.
int enqueue(uint queue, uint ndim, global const uint *sizes, global const uint *literal, constant char *name,
            uint num_locals, uint waits, uint want_event, global uint *event_out) {
  size_t offset[3], global_size[3], local_size[3], locals[4];
  for (int i = 0; i < 3; ++i) {
    offset[i] = sizes[i];
    global_size[i] = sizes[3 + i];
    local_size[i] = sizes[6 + i];
  }
  for (int i = 0; i < 4; ++i)
    locals[i] = sizes[9 + i];
  ndrange_t r = ndrange_3D(offset, global_size, local_size);
  r.ndim = ndim;
  clk_event_t wait[1], made;
  generic clk_event_t *wait_list = waits == 2 ? (generic clk_event_t *)wait : 0;
  int status = __bifl_enqueue_kernel(__builtin_astype(queue, queue_t), 0, &r, waits ? 1 : 0, wait_list,
                                     want_event ? &made : 0, literal, name, num_locals, locals);
  if (want_event && status == 0)
    *event_out = __builtin_astype(made, uint);
  return status;
}
)";

using EnqueueFn = int32_t(uint32_t, uint32_t, const uint32_t *, const uint32_t *, const char *, uint32_t, uint32_t,
                          uint32_t, uint32_t *);

/// A queue of Records records, its header as the runtime writes it.
struct DeviceQueue {
  zcl_device_command_queue *Header = nullptr;
  // Lays out a 16-byte header followed by records of 328 bytes; size counts the records alone. The
  // constructor does not set alloc, commit or the records, and the tests count on them starting at
  // zero. If the allocation fails, Header stays null, which callers must check.
  DeviceQueue(LowMemory &Memory, uint32_t Records) {
    Header = static_cast<zcl_device_command_queue *>(Memory.allocate(16 + 328 * Records));
    if (!Header)
      return;
    Header->size = 328 * Records;
    Header->queue = 0x51;
  }
  // The kernel takes the queue as a 32-bit value, so the header has to lie in the low 4 GiB or
  // this cast would cut its address short.
  uint32_t address() const { return uint32_t(reinterpret_cast<uintptr_t>(Header)); }
  const zcl_device_queue_content &record(uint32_t I) const {
    return *reinterpret_cast<const zcl_device_queue_content *>(Header->buffer + 328 * I);
  }
};

class Enqueue : public ::testing::TestWithParam<uint32_t> {
protected:
  // A fatal failure in here keeps the test body from running, so the tests use Call, Events and
  // Literal without checking them again.
  void SetUp() override {
    Program = &sharedProgram(EnqueueSource, GetParam());
    ASSERT_TRUE(Program->ok()) << Program->error();
    Call = Program->function<EnqueueFn>("enqueue");
    ASSERT_TRUE(Call);
    // The uniform is written as 64 bits, while the record is expected to carry the value in
    // owner_payload as 32 bits.
    ASSERT_TRUE(Program->setUniform("__bifl_owner_payload", uint64_t(0x0a0b0c0d)));
    // An event buffer of two events.
    Events = static_cast<zcl_clk_event_admin *>(Memory.allocate(16 + 2 * 16));
    ASSERT_TRUE(Events);
    resetEvents();
    ASSERT_TRUE(Program->setUniform("__bifl_event_buffer", uint64_t(reinterpret_cast<uintptr_t>(Events))));
    // A literal of 20 bytes: its size word, then marked bytes.
    Literal = Memory.allocate<uint32_t>(64);
    ASSERT_TRUE(Literal);
    // The 20 bytes include this size word, so the literal is words 0 to 4. The marked words go on
    // well past it, so that copying too much leaves nonzero bytes in the record.
    Literal[0] = 20;
    for (uint32_t I = 1; I < 64; ++I)
      Literal[I] = 0x11111111u * I;
    for (uint32_t I = 0; I < 13; ++I)
      Sizes[I] = 10 + I;
  }
  // Empties the free list and moves next_unused back to the first event. The end lies 32 bytes on,
  // room for two events of 16 bytes. The events themselves are left as they are.
  void resetEvents() {
    const uint32_t First = uint32_t(reinterpret_cast<uintptr_t>(Events)) + 16;
    *Events = {0, First, First + 32, First};
  }

  HostProgram *Program = nullptr;
  EnqueueFn *Call = nullptr;
  LowMemory Memory;
  zcl_clk_event_admin *Events = nullptr;
  uint32_t *Literal = nullptr;
  // Offsets 10 to 12, global sizes 13 to 15, local sizes 16 to 18 and local-memory sizes 19 to 22.
  // All differ, so a swapped field cannot go unnoticed.
  uint32_t Sizes[13] = {};
};

TEST_P(Enqueue, TheRecordCarriesEveryFieldTheRuntimeReads) {
  DeviceQueue Queue(Memory, 2);
  ASSERT_TRUE(Queue.Header);
  uint32_t Event = 0;
  ASSERT_EQ(Call(Queue.address(), 2, Sizes, Literal, "child_kernel", 2, 0, 1, &Event), 0);
  EXPECT_EQ(Queue.Header->alloc, 328u);
  EXPECT_EQ(Queue.Header->commit, 328u);
  const zcl_device_queue_content &R = Queue.record(0);
  EXPECT_EQ(R.status, 0u);
  EXPECT_STREQ(R.name, "child_kernel");
  // The bytes after the name must be zero up to the end of the field, not just the first one,
  // which EXPECT_STREQ has covered.
  for (size_t I = std::strlen("child_kernel"); I < sizeof(R.name); ++I)
    EXPECT_EQ(R.name[I], 0) << "name byte " << I;
  EXPECT_EQ(std::memcmp(R.block_context, Literal, 20), 0);
  for (size_t I = 20; I < sizeof(R.block_context); ++I)
    EXPECT_EQ(uint8_t(R.block_context[I]), 0u) << "context byte " << I << " past the literal";
  EXPECT_EQ(R.ndrange.ndim, 2u);
  // All three dimensions are compared although ndim is 2: the unused third one is copied as well.
  for (int D = 0; D < 3; ++D) {
    EXPECT_EQ(R.ndrange.global_work_offset[D], Sizes[D]);
    EXPECT_EQ(R.ndrange.global_work_size[D], Sizes[3 + D]);
    EXPECT_EQ(R.ndrange.local_work_size[D], Sizes[6 + D]);
  }
  EXPECT_EQ(R.queue, 0x51u);
  EXPECT_EQ(R.owner_payload, 0x0a0b0c0du);
  EXPECT_EQ(R.num_locals, 2u);
  EXPECT_EQ(R.locals[0], Sizes[9]);
  EXPECT_EQ(R.locals[1], Sizes[10]);
  // Only two local sizes were passed as valid, so the third slot must stay 0 and not pick up
  // Sizes[11], which is 21.
  EXPECT_EQ(R.locals[2], 0u);
  EXPECT_EQ(R.magic, 0x45514e45u);
  // The event asked for is a live one of the buffer.
  EXPECT_EQ(Event, Events->first_event);
  EXPECT_EQ(Events->next_unused, Events->first_event + 16);
}

TEST_P(Enqueue, EveryRefusalWritesNothing) {
  // The table below keeps c_str() pointers into these strings, so they must outlive it.
  const std::string Long(200, 'k');
  const std::string Longest(127, 'k'), TooLong(128, 'k');
  // One call and its expected outcome. The accepted rows sit right at a limit (128 literal bytes,
  // 127 name characters, three local sizes), which shows that the refusals beside them come from
  // the limit and not from the setup.
  struct Refusal {
    const char *What;
    uint32_t LiteralSize;
    const char *Name;
    uint32_t Locals, Waits, WantEvent;
    bool NoQueue, NoEvents, Accepted;
  };
  const Refusal Cases[] = {
      {"a literal of 130 bytes", 130, "k", 0, 0, 0, false, false, false},
      {"a literal of 128 bytes", 128, "k", 0, 0, 0, false, false, true},
      {"an empty name", 20, "", 0, 0, 0, false, false, false},
      {"a name of 200 characters", 20, Long.c_str(), 0, 0, 0, false, false, false},
      {"a name of 128 characters", 20, TooLong.c_str(), 0, 0, 0, false, false, false},
      {"a name of 127 characters", 20, Longest.c_str(), 0, 0, 0, false, false, true},
      {"four local sizes", 20, "k", 4, 0, 0, false, false, false},
      {"three local sizes", 20, "k", 3, 0, 0, false, false, true},
      {"a wait count without a list", 20, "k", 0, 1, 0, false, false, false},
      {"a wait list with its count", 20, "k", 0, 2, 0, false, false, true},
      {"no queue", 20, "k", 0, 0, 0, true, false, false},
      {"an event with none free", 20, "k", 0, 0, 1, false, true, false},
  };
  for (const Refusal &C : Cases) {
    // A new queue with room for one record per case, so an accepted case cannot fill the queue for
    // the next.
    DeviceQueue Queue(Memory, 1);
    ASSERT_TRUE(Queue.Header);
    resetEvents();
    // With the free list empty and next_unused at the end, there is no event left to hand out.
    if (C.NoEvents)
      Events->next_unused = Events->last_event;
    Literal[0] = C.LiteralSize;
    uint32_t Event = 0;
    const int32_t Status =
        Call(C.NoQueue ? 0 : Queue.address(), 1, Sizes, Literal, C.Name, C.Locals, C.Waits, C.WantEvent, &Event);
    EXPECT_EQ(Status, C.Accepted ? 0 : -1) << C.What;
    EXPECT_EQ(Queue.Header->alloc, C.Accepted ? 328u : 0u) << C.What;
    EXPECT_EQ(Queue.Header->commit, C.Accepted ? 328u : 0u) << C.What;
    if (!C.Accepted)
      EXPECT_EQ(Queue.record(0).magic, 0u) << C.What;
  }
  // A full queue refuses, and gives back the event it took.
  DeviceQueue Queue(Memory, 1);
  ASSERT_TRUE(Queue.Header);
  resetEvents();
  Literal[0] = 20;
  uint32_t Event = 0;
  ASSERT_EQ(Call(Queue.address(), 1, Sizes, Literal, "first", 0, 0, 0, &Event), 0);
  // The queue holds 328 bytes and the first record took them all; a second would need 656. This
  // call asks for an event, so there is one to give back.
  EXPECT_EQ(Call(Queue.address(), 1, Sizes, Literal, "second", 0, 0, 1, &Event), -1);
  EXPECT_EQ(Queue.Header->commit, 328u);
  EXPECT_STREQ(Queue.record(0).name, "first");
  // resetEvents emptied the list, so an address here can only be a returned event. The low four
  // bits are masked off because they are not part of the address.
  EXPECT_NE(Events->free_list & ~15u, 0u) << "the refused enqueue's event is not free again";
}

TEST_P(Enqueue, CompetingWorkItemsPublishEveryRecordInOrder) {
  constexpr uint32_t Items = 64;
  // Exactly as many records as work-items, 64 * 328 = 20992 bytes, so every enqueue has to succeed
  // and leave no gap.
  DeviceQueue Queue(Memory, Items);
  ASSERT_TRUE(Queue.Header);
  char *Names = static_cast<char *>(Memory.allocate(Items * 8));
  int32_t *Statuses = Memory.allocate<int32_t>(Items);
  ASSERT_TRUE(Names && Statuses);
  for (uint32_t I = 0; I < Items; ++I)
    std::snprintf(Names + 8 * I, 8, "k%u", I);
  // The event pointer may be null because want_event is 0 and the wrapper then leaves it alone.
  // Each work-item writes its own status slot, read only after the group has finished.
  ASSERT_TRUE(runWorkGroup(Items, [&](const WorkItem &W) {
    const uint32_t I = W.LocalId[0];
    Statuses[I] = Call(Queue.address(), 1, Sizes, Literal, Names + 8 * I, 0, 0, 0, nullptr);
  }));
  EXPECT_EQ(Queue.Header->alloc, 328u * Items);
  EXPECT_EQ(Queue.Header->commit, 328u * Items);
  // Records may land in any order, so the names are gathered in a set; a lost or doubled record
  // leaves fewer than 64.
  std::set<std::string> Seen;
  for (uint32_t I = 0; I < Items; ++I) {
    EXPECT_EQ(Statuses[I], 0) << "work-item " << I;
    EXPECT_EQ(Queue.record(I).magic, 0x45514e45u) << "record " << I << " incomplete below commit";
    Seen.insert(Queue.record(I).name);
  }
  EXPECT_EQ(Seen.size(), size_t(Items));
}

// googletest needs the names from coreName to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cores, Enqueue, ::testing::ValuesIn(TestCores),
                         [](const ::testing::TestParamInfo<uint32_t> &Info) { return coreName(Info.param); });

} // namespace

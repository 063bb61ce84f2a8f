//===- PipesTest.cpp - Pipes over clCreatePipe's storage ------------------===//
//
// Packets leave a pipe in the order they entered, a full pipe refuses
// writes and an empty one reads; reserved windows become readable (or free)
// when every earlier window of their kind is committed; ids that name no
// open window are refused; competing producers and consumers hand every
// packet over exactly once through a pipe smaller than their traffic.
//
//===----------------------------------------------------------------------===//

#include "BiflHarness.h"

#include "gtest/gtest.h"

#include <cstdint>
#include <cstring>
#include <set>

using namespace clcc::bifl::test;

namespace {

// Drives pipe built-ins on the host over hand-built pipe storage and checks order, capacity,
// reservation windows and behaviour under contention. The kernel-side wrappers below are compiled
// for each core, the fixture looks them up by name, and the tests call them with the storage's
// address as the pipe argument. Reservation ids cross that boundary as plain uint, 0 standing for
// a refused reservation, so a test can offset or reuse one to forge a bad id. Single reads and
// writes return 0 on success and -1 on refusal. The group wrappers call commit even when their
// reservation failed, so that path is exercised too.
const char PipesSource[] = R"(
int put(write_only pipe int4 p, global int4 *v) { return write_pipe(p, v); }
int get(read_only pipe int4 p, global int4 *v) { return read_pipe(p, v); }
uint ready(read_only pipe int4 p) { return get_pipe_num_packets(p); }
uint capacity(write_only pipe int4 p) { return get_pipe_max_packets(p); }
uint reserve_put(write_only pipe int4 p, uint n) {
  reserve_id_t r = reserve_write_pipe(p, n);
  return is_valid_reserve_id(r) ? __builtin_astype(r, uint) : 0;
}
uint reserve_get(read_only pipe int4 p, uint n) {
  reserve_id_t r = reserve_read_pipe(p, n);
  return is_valid_reserve_id(r) ? __builtin_astype(r, uint) : 0;
}
int put_at(write_only pipe int4 p, uint r, uint i, global int4 *v) {
  return write_pipe(p, __builtin_astype(r, reserve_id_t), i, v);
}
int get_at(read_only pipe int4 p, uint r, uint i, global int4 *v) {
  return read_pipe(p, __builtin_astype(r, reserve_id_t), i, v);
}
void commit_put(write_only pipe int4 p, uint r) { commit_write_pipe(p, __builtin_astype(r, reserve_id_t)); }
void commit_get(read_only pipe int4 p, uint r) { commit_read_pipe(p, __builtin_astype(r, reserve_id_t)); }
// The work-group forms: one window for the group, a packet per work-item.
#define GROUP(NAME, ACCESS, OP) \
  void NAME(ACCESS pipe int4 p, uint n, global int4 *v, global uint *ids) { \
    reserve_id_t r = work_group_reserve_##OP##_pipe(p, n); \
    uint i = get_local_id(0); \
    ids[i] = __builtin_astype(r, uint); \
    if (is_valid_reserve_id(r)) \
      OP##_pipe(p, r, i, v + i); \
    work_group_commit_##OP##_pipe(p, r); \
  }
GROUP(group_put, write_only, write)
GROUP(group_get, read_only, read)
)";

/// The storage clCreatePipe makes for Packets packets of 16 bytes.
struct PipeStorage {
  // Stays null when the allocation fails, so a test must assert it before passing it to a pipe
  // function or calling word().
  uint8_t *Bytes = nullptr;
  uint32_t Packets;
  // The parameter hides the member of the same name, so the body reads the argument; both hold the
  // same value.
  PipeStorage(LowMemory &Memory, uint32_t Packets) : Packets(Packets) {
    // A 44-byte control block, then one 12-byte entry and one 16-byte slot per packet: 4 packets
    // take 44 + 48 + 64 = 156 bytes.
    Bytes = static_cast<uint8_t *>(Memory.allocate(44 + 12 * Packets + 16 * Packets));
    if (!Bytes)
      return;
    // The packet count and packet size are the only non-zero words of a fresh pipe. The tests
    // later read word 8 as the mutex and words 9 and 10 as the running totals.
    const uint32_t Control[11] = {Packets, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(Bytes, Control, sizeof(Control));
  }
  // Reads the control block by word index, so word(8) is the four bytes at offset 32. The copy is
  // a plain one, meant for moments when no work-item is using the pipe.
  uint32_t word(unsigned I) const {
    uint32_t W;
    std::memcpy(&W, Bytes + 4 * I, 4);
    return W;
  }
};

// Host image of an int4: 16 bytes, the packet size the control block declares.
struct Packet {
  int32_t V[4];
};

class Pipes : public ::testing::TestWithParam<uint32_t> {
protected:
  // A fatal assertion here keeps the test body from running, so the tests use the pointers and
  // Value without checking them again.
  void SetUp() override {
    Program = &sharedProgram(PipesSource, GetParam());
    ASSERT_TRUE(Program->ok()) << Program->error();
    Put = Program->function<int32_t(void *, Packet *)>("put");
    Get = Program->function<int32_t(void *, Packet *)>("get");
    Ready = Program->function<uint32_t(void *)>("ready");
    Capacity = Program->function<uint32_t(void *)>("capacity");
    ReservePut = Program->function<uint32_t(void *, uint32_t)>("reserve_put");
    ReserveGet = Program->function<uint32_t(void *, uint32_t)>("reserve_get");
    PutAt = Program->function<int32_t(void *, uint32_t, uint32_t, Packet *)>("put_at");
    GetAt = Program->function<int32_t(void *, uint32_t, uint32_t, Packet *)>("get_at");
    CommitPut = Program->function<void(void *, uint32_t)>("commit_put");
    CommitGet = Program->function<void(void *, uint32_t)>("commit_get");
    ASSERT_TRUE(Put && Get && Ready && Capacity && ReservePut && ReserveGet && PutAt && GetAt && CommitPut &&
                CommitGet);
    Value = Memory.allocate<Packet>(64);
    ASSERT_TRUE(Value);
  }
  // Fills slot 0 with four consecutive numbers, so a mixed-up lane shows. Each call overwrites the
  // same slot, so the reference is good only until the next one; reads go to Value[1] to stay
  // clear of it.
  Packet &packet(int32_t Tag) {
    Value[0] = Packet{{Tag, Tag + 1, Tag + 2, Tag + 3}};
    return Value[0];
  }

  HostProgram *Program = nullptr;
  LowMemory Memory;
  Packet *Value = nullptr;
  int32_t (*Put)(void *, Packet *) = nullptr, (*Get)(void *, Packet *) = nullptr;
  uint32_t (*Ready)(void *) = nullptr, (*Capacity)(void *) = nullptr;
  uint32_t (*ReservePut)(void *, uint32_t) = nullptr, (*ReserveGet)(void *, uint32_t) = nullptr;
  int32_t (*PutAt)(void *, uint32_t, uint32_t, Packet *) = nullptr, (*GetAt)(void *, uint32_t, uint32_t, Packet *) = nullptr;
  void (*CommitPut)(void *, uint32_t) = nullptr, (*CommitGet)(void *, uint32_t) = nullptr;
};

TEST_P(Pipes, PacketsLeaveInOrderAndFullOrEmptyPipesRefuse) {
  PipeStorage Pipe(Memory, 4);
  ASSERT_TRUE(Pipe.Bytes);
  EXPECT_EQ(Capacity(Pipe.Bytes), 4u);
  // Several laps over one pipe make the positions wrap around the ring, which a single fill and
  // drain would not show.
  for (int Lap = 0; Lap < 3; ++Lap) {
    for (int32_t I = 0; I < 4; ++I)
      EXPECT_EQ(Put(Pipe.Bytes, &packet(100 * Lap + 10 * I)), 0);
    EXPECT_EQ(Put(Pipe.Bytes, &packet(-1)), -1) << "a write into a full pipe";
    EXPECT_EQ(Ready(Pipe.Bytes), 4u);
    for (int32_t I = 0; I < 4; ++I) {
      // Clears the destination first, so a read that reports success without storing anything
      // cannot pass on the previous packet's values.
      Packet Out{};
      Value[1] = Out;
      ASSERT_EQ(Get(Pipe.Bytes, &Value[1]), 0);
      for (int K = 0; K < 4; ++K)
        EXPECT_EQ(Value[1].V[K], 100 * Lap + 10 * I + K) << "lap " << Lap << ", packet " << I;
    }
    EXPECT_EQ(Get(Pipe.Bytes, &Value[1]), -1) << "a read from an empty pipe";
    EXPECT_EQ(Ready(Pipe.Bytes), 0u);
  }
  // The totals of the control block.
  EXPECT_EQ(Pipe.word(9), 12u);
  // Three laps of four packets give 12 written and 12 read; the refused write and read of each lap
  // must not be counted.
  EXPECT_EQ(Pipe.word(10), 12u);
  EXPECT_EQ(Pipe.word(8), 0u) << "the mutex stays taken";
}

TEST_P(Pipes, WindowsTakeEffectWhenEveryEarlierWindowIsCommitted) {
  PipeStorage Pipe(Memory, 8);
  ASSERT_TRUE(Pipe.Bytes);
  const uint32_t First = ReservePut(Pipe.Bytes, 3), Second = ReservePut(Pipe.Bytes, 2);
  ASSERT_NE(First, 0u);
  ASSERT_NE(Second, 0u);
  EXPECT_EQ(First, uint32_t(reinterpret_cast<uintptr_t>(Pipe.Bytes)) + 44) << "an id is its entry's address";
  // A window's id is the entry of its first packet, so the second window starts three 12-byte
  // entries, 36 bytes, later.
  EXPECT_EQ(Second, First + 3 * 12);
  // The open windows hold 3 + 2 of the 8 packets, leaving 3, so a request for 4 fails although
  // nothing has been committed.
  EXPECT_EQ(ReservePut(Pipe.Bytes, 4), 0u) << "more than the free packets";
  EXPECT_EQ(ReservePut(Pipe.Bytes, 0), 0u);
  for (uint32_t I = 0; I < 3; ++I)
    EXPECT_EQ(PutAt(Pipe.Bytes, First, I, &packet(int32_t(10 * I))), 0);
  EXPECT_EQ(PutAt(Pipe.Bytes, First, 3, &packet(0)), -1) << "past the window";
  for (uint32_t I = 0; I < 2; ++I)
    EXPECT_EQ(PutAt(Pipe.Bytes, Second, I, &packet(int32_t(100 + 10 * I))), 0);
  // Ids that name no open window of the kind.
  EXPECT_EQ(PutAt(Pipe.Bytes, 0, 0, &packet(0)), -1);
  // An address inside an entry, not at the start of one.
  EXPECT_EQ(PutAt(Pipe.Bytes, First + 4, 0, &packet(0)), -1);
  EXPECT_EQ(PutAt(Pipe.Bytes, First + 12, 0, &packet(0)), -1) << "the middle of a window";
  EXPECT_EQ(GetAt(Pipe.Bytes, First, 0, &Value[1]), -1) << "a write window read";
  // The later window first: nothing is readable yet.
  CommitPut(Pipe.Bytes, Second);
  EXPECT_EQ(Ready(Pipe.Bytes), 0u);
  EXPECT_EQ(Get(Pipe.Bytes, &Value[1]), -1);
  CommitPut(Pipe.Bytes, First);
  EXPECT_EQ(Ready(Pipe.Bytes), 5u);
  // A committed id is closed.
  EXPECT_EQ(PutAt(Pipe.Bytes, First, 0, &packet(0)), -1);
  // Committing a closed window again must change nothing; the ready count stays at 5.
  CommitPut(Pipe.Bytes, First);
  EXPECT_EQ(Ready(Pipe.Bytes), 5u);

  const uint32_t Read = ReserveGet(Pipe.Bytes, 4);
  ASSERT_NE(Read, 0u);
  // Of the 5 ready packets 4 are now reserved, so only 1 is left to ask for.
  EXPECT_EQ(ReserveGet(Pipe.Bytes, 2), 0u) << "more than the ready packets";
  // The read window spans both write windows: three packets of the first, then the first packet of
  // the second.
  const int32_t Expected[4] = {0, 10, 20, 100};
  for (uint32_t I = 0; I < 4; ++I) {
    ASSERT_EQ(GetAt(Pipe.Bytes, Read, I, &Value[1]), 0);
    EXPECT_EQ(Value[1].V[0], Expected[I]);
  }
  // Until the read window is committed its packets take room: 8 - 1 ready
  // - 4 reserved leave 3.
  EXPECT_EQ(ReservePut(Pipe.Bytes, 4), 0u);
  CommitGet(Pipe.Bytes, Read);
  // One unread packet leaves 7 of 8 free. Five packets have been written, so the window covers
  // slots 5 to 7 and then 0 to 3.
  const uint32_t Wrapping = ReservePut(Pipe.Bytes, 7);
  EXPECT_NE(Wrapping, 0u) << "the freed packets are writable again, across the ring's end";
  EXPECT_EQ(Pipe.word(8), 0u);
}

TEST_P(Pipes, ProducersAndConsumersHandEveryPacketOverOnce) {
  PipeStorage Pipe(Memory, 8);
  constexpr uint32_t Items = 64, PerItem = 8;
  Packet *Out = Memory.allocate<Packet>(Items * PerItem), *In = Memory.allocate<Packet>(Items * PerItem);
  ASSERT_TRUE(Pipe.Bytes && Out && In);
  for (uint32_t I = 0; I < Items * PerItem; ++I)
    Out[I] = Packet{{int32_t(I), int32_t(~I), 7, 9}};
  // Even work-items write, odd ones read; each retries until it succeeds.
  ASSERT_TRUE(runWorkGroup(Items, [&](const WorkItem &W) {
    // Work-items 2k and 2k+1 share a pair number, and so a slot range: 32 pairs of 16 slots cover
    // the 512 packets. For a consumer the slot is merely a private destination; the packet landing
    // there may come from any producer.
    const uint32_t I = W.LocalId[0], Pair = I / 2;
    // Both loops below spin, so the work-items must make progress concurrently: run one after
    // another, the first producer would wait forever once 8 packets filled the pipe.
    for (uint32_t K = 0; K < 2 * PerItem; ++K) {
      const uint32_t Slot = (Pair * 2 * PerItem + K);
      if (I % 2 == 0)
        while (Put(Pipe.Bytes, &Out[Slot]) != 0) {
        }
      else
        while (Get(Pipe.Bytes, &In[Slot]) != 0) {
        }
    }
  }));
  // A multiset keeps duplicates, so a lost packet counts 0 and one delivered twice counts 2.
  std::multiset<int32_t> Received;
  for (uint32_t I = 0; I < Items * PerItem; ++I) {
    Received.insert(In[I].V[0]);
    EXPECT_EQ(In[I].V[1], ~In[I].V[0]) << "a torn packet";
  }
  for (uint32_t I = 0; I < Items * PerItem; ++I)
    EXPECT_EQ(Received.count(int32_t(I)), 1u) << "packet " << I;
  EXPECT_EQ(Ready(Pipe.Bytes), 0u);
}

TEST_P(Pipes, AWorkGroupSharesOneWindowAndCommitsItOnce) {
  auto *GroupPut = Program->function<void(void *, uint32_t, Packet *, uint32_t *)>("group_put");
  auto *GroupGet = Program->function<void(void *, uint32_t, Packet *, uint32_t *)>("group_get");
  ASSERT_TRUE(GroupPut && GroupGet);
  constexpr uint32_t Items = 16;
  // Room for 24 packets lets the group's 16 fit, while the later request for 25 exceeds even an
  // empty pipe.
  PipeStorage Pipe(Memory, 24);
  Packet *Out = Memory.allocate<Packet>(Items), *In = Memory.allocate<Packet>(Items);
  uint32_t *Ids = Memory.allocate<uint32_t>(Items);
  ASSERT_TRUE(Pipe.Bytes && Out && In && Ids);
  for (uint32_t I = 0; I < Items; ++I)
    Out[I] = Packet{{int32_t(I * 3), 1, 2, 3}};
  ASSERT_TRUE(runWorkGroup(Items, [&](const WorkItem &) { GroupPut(Pipe.Bytes, Items, Out, Ids); }));
  // Each work-item stored the id it was given in its own element, so equal elements mean the group
  // shared one reservation.
  for (uint32_t I = 0; I < Items; ++I)
    EXPECT_EQ(Ids[I], Ids[0]) << "work-item " << I << " got another window";
  EXPECT_NE(Ids[0], 0u);
  // Sixteen ready packets show that the window was committed and that its size was counted once,
  // not once per work-item.
  EXPECT_EQ(Ready(Pipe.Bytes), Items);
  ASSERT_TRUE(runWorkGroup(Items, [&](const WorkItem &) { GroupGet(Pipe.Bytes, Items, In, Ids); }));
  for (uint32_t I = 0; I < Items; ++I)
    EXPECT_EQ(In[I].V[0], int32_t(I * 3)) << "packet " << I;
  EXPECT_EQ(Ready(Pipe.Bytes), 0u);
  // A window larger than the free packets: every work-item sees no id.
  ASSERT_TRUE(runWorkGroup(Items, [&](const WorkItem &) { GroupPut(Pipe.Bytes, 25, Out, Ids); }));
  for (uint32_t I = 0; I < Items; ++I)
    EXPECT_EQ(Ids[I], 0u);
  // The group also committed the refused id, which must leave the pipe empty.
  EXPECT_EQ(Ready(Pipe.Bytes), 0u);
}

// Runs each test once per entry of TestCores and names the instance after the core.
INSTANTIATE_TEST_SUITE_P(Cores, Pipes, ::testing::ValuesIn(TestCores),
                         [](const ::testing::TestParamInfo<uint32_t> &Info) { return coreName(Info.param); });

} // namespace

//===- WorkGroupTest.cpp - Barriers, copies and regions on the runner -----===//
//
// The built-ins that need a work-group: barriers between rounds of
// neighbour exchanges, the asynchronous copies for groups of several sizes,
// the address-space conversions and get_fence per region, and the
// launch-level values (the printf buffer, the enqueue ranges).
//
//===----------------------------------------------------------------------===//

#include "BiflHarness.h"

#include "gtest/gtest.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace clcc::bifl::test;

namespace {

// Runs built-ins that depend on a work-group or on launch values, and checks the buffers they
// leave behind. Tests with a group hand runWorkGroup a lambda that calls the compiled function for
// each work-item; the others call the function directly. What a launch would supply, such as the
// group size, the memory sizes and the printf buffer's address, is set as uniforms on the program,
// and this has to happen before the call that reads them. Global and local pointers are plain host
// pointers here, and the expected values are worked out on the host.
const char WorkGroupSource[] = R"(
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
// Each round every work-item writes its slot, waits, reads its neighbour's
// and waits again before the next round overwrites it.
void exchange(local int *slots, global int *out, uint rounds, int scoped) {
  uint id = get_local_id(0), n = get_local_size(0);
  for (uint r = 0; r < rounds; ++r) {
    slots[id] = (int)(id * 1000 + r);
    if (scoped)
      work_group_barrier(CLK_LOCAL_MEM_FENCE, memory_scope_work_group);
    else
      barrier(CLK_LOCAL_MEM_FENCE);
    out[r * n + id] = slots[(id + 1) % n];
    if (scoped)
      work_group_barrier(CLK_LOCAL_MEM_FENCE);
    else
      barrier(CLK_LOCAL_MEM_FENCE | CLK_GLOBAL_MEM_FENCE);
  }
}

// Global to local and back, plain and strided.
#define ROUND_TRIP(T) \
  void round_trip_##T(global T *src, local T *tmp, global T *dst, uint n, uint stride) { \
    event_t e = async_work_group_copy(tmp, (const global T *)src, n, 0); \
    wait_group_events(1, &e); \
    e = async_work_group_strided_copy(dst, (const local T *)tmp, n, stride, 0); \
    wait_group_events(1, &e); \
    e = async_work_group_strided_copy(tmp, (const global T *)dst, n, stride, 0); \
    wait_group_events(1, &e); \
    e = async_work_group_copy(src + n, (const local T *)tmp, n, 0); \
    wait_group_events(1, &e); \
    prefetch((const global T *)src, n); }
ROUND_TRIP(int) ROUND_TRIP(char3) ROUND_TRIP(float4) ROUND_TRIP(ulong16) ROUND_TRIP(half2)

void regions(global int *g, local int *l, uint local_words, global int *out) {
  int p = 5;
  generic int *pg = g, *pl = l, *pp = &p, *past = l + local_words, *below = l - 1;
  out[0] = to_global(pg) == g;
  out[1] = to_local(pg) == 0;
  out[2] = to_private(pg) == 0;
  out[3] = to_global(pl) == 0;
  out[4] = to_local(pl) == l;
  out[5] = to_private(pl) == 0;
  out[6] = to_global(pp) == 0;
  out[7] = to_local(pp) == 0;
  out[8] = to_private(pp) == &p;
  out[9] = get_fence(pg);
  out[10] = get_fence(pl);
  out[11] = get_fence(pp);
  out[12] = get_fence(g);
  out[13] = get_fence(l);
  out[14] = get_fence(&p);
  // The bytes just past and just before the local segment are global.
  out[15] = to_local(past) == 0 && to_global(past) == (global int *)past;
  out[16] = to_local(below) == 0 && to_global(below) == (global int *)below;
  out[17] = to_local(l + local_words - 1) == l + local_words - 1;
}

void printf_buffer(global ulong *out) { out[0] = (ulong)(size_t)__get_printf_buffer(); }

void ranges(global uint *out) {
  size_t g2[2] = {7, 8}, l2[2] = {1, 2}, o3[3] = {4, 5, 6}, g3[3] = {10, 20, 30}, l3[3] = {2, 4, 5};
  ndrange_t r[6] = {ndrange_1D(100), ndrange_1D(100, 10), ndrange_1D(3, 100, 10),
                    ndrange_2D(g2), ndrange_2D(g2, l2), ndrange_3D(o3, g3, l3)};
  for (int i = 0; i < 6; ++i) {
    global uint *o = out + i * 10;
    o[0] = r[i].ndim;
    for (int d = 0; d < 3; ++d) {
      o[1 + d] = r[i].global_work_offset[d];
      o[4 + d] = r[i].global_work_size[d];
      o[7 + d] = r[i].local_work_size[d];
    }
  }
}
)";

// These are plain TEST cases that share one source and one fixed second argument, so they run once
// and not per entry of TestCores.
HostProgram &program() { return sharedProgram(WorkGroupSource, 0); }

/// The launch's sizes of a one-dimensional group of N work-items.
void setGroupSize(HostProgram &Program, uint32_t N) {
  // The struct wraps the array so that it can be passed by value as one uniform. For N = 64 the
  // words are 64, 1, 1, 1. Callers give runWorkGroup the same N.
  struct Triple {
    uint32_t Words[4];
  };
  Program.setUniform("__bifl_local_size", Triple{{N, 1, 1, 1}});
}

TEST(WorkGroup, BarriersSeparateTheRoundsOfANeighbourExchange) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  auto *Run = Program.function<void(int32_t *, int32_t *, uint32_t, int32_t)>("exchange");
  ASSERT_TRUE(Run);
  const uint32_t Rounds = 50;
  // With a group of one, the neighbour (0 + 1) % 1 is the work-item itself, which covers barriers
  // that have nobody to wait for.
  for (uint32_t N : {1u, 2u, 64u, 256u})
    for (int Scoped : {0, 1}) {
      SCOPED_TRACE(std::to_string(N) + (Scoped ? " work_group_barrier" : " barrier"));
      setGroupSize(Program, N);
      LowMemory Memory;
      // Slots is shared by the whole group, one word per work-item, and is reused in each round.
      // Out keeps all rounds, and each work-item writes its own word at r * n + id.
      int32_t *Slots = Memory.allocate<int32_t>(N), *Out = Memory.allocate<int32_t>(Rounds * N);
      ASSERT_TRUE(Slots && Out);
      ASSERT_TRUE(runWorkGroup(N, [&](const WorkItem &) { Run(Slots, Out, Rounds, Scoped); }));
      unsigned Mismatches = 0;
      // In round 3 of a group of 64, work-item 5 must see 6 * 1000 + 3 = 6003, and work-item 63
      // wraps to slot 0 and sees 3. A 6002 would mean it read before its neighbour wrote, a 6004
      // that the neighbour had already moved on. Rounds has to stay below 1000 for the values to
      // remain distinct.
      for (uint32_t R = 0; R < Rounds; ++R)
        for (uint32_t I = 0; I < N; ++I)
          if (Out[R * N + I] != int32_t((I + 1) % N * 1000 + R) && ++Mismatches <= 5)
            ADD_FAILURE() << "round " << R << " work-item " << I << " saw " << Out[R * N + I];
      EXPECT_EQ(Mismatches, 0u);
    }
}

TEST(WorkGroup, AsyncCopiesMoveEveryElementForEveryGroupSize) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  // Element types with their storage sizes and the bytes that carry their
  // value: width 3 takes the storage of four elements, and the fourth one is
  // no part of the value.
  const struct {
    // Type completes the function name round_trip_<Type>, so each entry needs a matching
    // ROUND_TRIP line in the source. Size steps from element to element, and Value is how many
    // bytes are compared.
    const char *Type;
    size_t Size;
    size_t Value;
  } Types[] = {{"int", 4, 4}, {"char3", 4, 3}, {"float4", 16, 16}, {"ulong16", 128, 128}, {"half2", 4, 4}};
  for (const auto &Type : Types)
    for (uint32_t N : {1u, 7u, 64u})
      for (uint32_t Stride : {1u, 3u}) {
        SCOPED_TRACE(std::string(Type.Type) + " group " + std::to_string(N) + " stride " + std::to_string(Stride));
        auto *Run = Program.function<void(uint8_t *, uint8_t *, uint8_t *, uint32_t, uint32_t)>(
            std::string("round_trip_") + Type.Type);
        ASSERT_TRUE(Run);
        setGroupSize(Program, N);
        // 301 is 7 * 43, so a group of 7 divides it evenly, while a group of 64 leaves 45 elements
        // after four full shares.
        const uint32_t Count = 301;
        LowMemory Memory;
        // Twice the count, because the last copy of the round trip writes behind the source
        // elements, at src + n.
        uint8_t *Source = Memory.allocate<uint8_t>(2 * Count * Type.Size);
        uint8_t *Local = Memory.allocate<uint8_t>(Count * Type.Size);
        // With stride 3 the last element starts at index 300 * 3 = 900 of 903, inside the buffer.
        uint8_t *Strided = Memory.allocate<uint8_t>(Count * Stride * Type.Size);
        ASSERT_TRUE(Source && Local && Strided);
        // Neighbouring elements differ for each Size in the table, so a copy that is off by one
        // element shows up.
        for (size_t I = 0; I < Count * Type.Size; ++I)
          Source[I] = uint8_t(I * 7 + 1);
        // Every work-item passes the same arguments, as OpenCL requires of a group's asynchronous
        // copies. The kernel waits for each event before the next copy, which reads what the
        // previous one wrote.
        ASSERT_TRUE(runWorkGroup(N, [&](const WorkItem &) { Run(Source, Local, Strided, Count, Stride); }));
        // The strided destination holds element i at i * stride, and the
        // round trip brings the elements back after the source.
        unsigned Mismatches = 0;
        // For char3 at stride 3, element 10 is expected at byte 10 * 3 * 4 = 120 of Strided and at
        // byte 311 * 4 = 1244 of Source, and both are compared with byte 40 of Source.
        for (uint32_t I = 0; I < Count; ++I)
          if ((std::memcmp(Strided + I * Stride * Type.Size, Source + I * Type.Size, Type.Value) != 0 ||
               std::memcmp(Source + (Count + I) * Type.Size, Source + I * Type.Size, Type.Value) != 0) &&
              ++Mismatches <= 5)
            ADD_FAILURE() << "element " << I;
        EXPECT_EQ(Mismatches, 0u);
      }
}

TEST(WorkGroup, ConversionsAndFencesFollowTheRegionOfTheAddress) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  auto *Run = Program.function<void(int32_t *, int32_t *, uint32_t, int32_t *)>("regions");
  ASSERT_TRUE(Run);
  const uint32_t LocalWords = 1024;
  LowMemory Memory;
  // The local segment sits between two global pages, so that the words
  // around it are global memory.
  uint8_t *Pages = Memory.allocate<uint8_t>(3 * 4096 + LocalWords * 4);
  ASSERT_TRUE(Pages);
  int32_t *Local = reinterpret_cast<int32_t *>(Pages + 4096);
  int32_t *Global = Memory.allocate<int32_t>(16);
  ASSERT_TRUE(Global);
  // The uniform takes bytes, whereas the kernel's local_words parameter counts ints. Together with
  // the base address given to runWorkGroup it bounds the local segment, and checks 15 to 17 probe
  // both of its edges.
  Program.setUniform<uint32_t>("__bifl_local_mem_size", LocalWords * 4);
  // The kernel's p lives on the work-item's stack, so the private size is the stack size; checks
  // 8, 11 and 14 depend on it.
  Program.setUniform<uint32_t>("__bifl_private_mem_size", uint32_t(WorkItemStackSize));
  for (uint32_t N : {1u, 8u}) {
    // Each work-item fills its own 18 words starting at id * 18, since the private checks concern
    // a different p in each.
    int32_t *Out = Memory.allocate<int32_t>(N * 18);
    ASSERT_TRUE(Out);
    ASSERT_TRUE(runWorkGroup(
        N, [&](const WorkItem &Item) { Run(Global, Local, LocalWords, Out + Item.LocalId[0] * 18); },
        reinterpret_cast<uintptr_t>(Local)));
    // The values of CLK_GLOBAL_MEM_FENCE and CLK_LOCAL_MEM_FENCE; a private address has no fence
    // flag and gives 0.
    const int32_t GlobalFence = 2, LocalFence = 1;
    // Entries 0 to 8 and 15 to 17 are comparisons that must hold. Entries 9 to 11 are the fences
    // of generic pointers, and 12 to 14 repeat them for pointers that name their address space.
    const int32_t Expected[18] = {1, 1, 1, 1, 1, 1, 1, 1, 1, GlobalFence, LocalFence, 0, GlobalFence, LocalFence, 0,
                                  1, 1, 1};
    for (uint32_t I = 0; I < N; ++I)
      for (unsigned K = 0; K < 18; ++K)
        EXPECT_EQ(Out[I * 18 + K], Expected[K]) << "work-item " << I << " check " << K;
  }
}

TEST(WorkGroup, PrintfBufferIsTheLaunchsBuffer) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  auto *Run = Program.function<void(uint64_t *)>("printf_buffer");
  ASSERT_TRUE(Run);
  LowMemory Memory;
  uint64_t *Out = Memory.allocate<uint64_t>(1);
  ASSERT_TRUE(Out);
  // The address is arbitrary because the kernel converts the pointer to an integer and does not
  // read through it.
  Program.setUniform<uint64_t>("__bifl_printf_buffer", 0x12345678);
  Run(Out);
  EXPECT_EQ(*Out, 0x12345678u);
}

TEST(WorkGroup, RangesFillEveryDimension) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  auto *Run = Program.function<void(uint32_t *)>("ranges");
  ASSERT_TRUE(Run);
  LowMemory Memory;
  // Six ranges of ten words each: the dimension count, then three offsets, three global sizes and
  // three local sizes.
  uint32_t *Out = Memory.allocate<uint32_t>(60);
  ASSERT_TRUE(Out);
  Run(Out);
  // ndim, offsets, global sizes, local sizes.
  const uint32_t Expected[6][10] = {
      {1, 0, 0, 0, 100, 1, 1, 0, 0, 0},  {1, 0, 0, 0, 100, 1, 1, 10, 1, 1},  {1, 3, 0, 0, 100, 1, 1, 10, 1, 1},
      {2, 0, 0, 0, 7, 8, 1, 0, 0, 0},    {2, 0, 0, 0, 7, 8, 1, 1, 2, 1},     {3, 4, 5, 6, 10, 20, 30, 2, 4, 5},
  };
  // Offsets that were not given are 0, and global sizes past ndim are 1. Local sizes are all 0
  // when none was given, and otherwise 1 past ndim: ndrange_1D(100) ends in 0, 0, 0 but
  // ndrange_1D(100, 10) in 10, 1, 1.
  for (unsigned R = 0; R < 6; ++R)
    for (unsigned K = 0; K < 10; ++K)
      EXPECT_EQ(Out[R * 10 + K], Expected[R][K]) << "range " << R << " word " << K;
}

} // namespace

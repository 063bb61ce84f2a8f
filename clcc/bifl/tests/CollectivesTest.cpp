//===- CollectivesTest.cpp - Work-group collectives for 1 to 256 items ----===//
//
// Every collective of every type for work-group sizes from 1 to 256 (all of
// them with BIFL_TEST_SCALE above 1), against the sequential results; the values are small integers, exact in
// half and float, so the order of the additions does not matter to the
// expected results. The predicates all-true, all-false and one-differs, and
// broadcasts by one, two and three indices in a three-dimensional group.
//
//===----------------------------------------------------------------------===//

#include "BiflHarness.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace clcc::bifl::test;

namespace {

// Runs work-group reductions, scans, predicates and broadcasts on the host, one group at a time,
// and compares what every work-item received with a plain loop over the same inputs. The COLLECT
// functions store ten results per work-item, starting at ten times its linear id: three
// reductions, three inclusive scans, three exclusive scans and a broadcast. expectedCollectives
// fills the same slots in the same order, so the two must change together. Both tests take the
// program from program() and set __bifl_local_size before they start a group.
const char CollectivesSource[] = R"(
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#define COLLECT(T) \
  void collect_##T(global T *out, global const T *in, uint from) { \
    uint id = (uint)get_local_linear_id(); \
    T v = in[id]; \
    global T *o = out + id * 10; \
    o[0] = work_group_reduce_add(v); o[1] = work_group_reduce_min(v); o[2] = work_group_reduce_max(v); \
    o[3] = work_group_scan_inclusive_add(v); o[4] = work_group_scan_inclusive_min(v); \
    o[5] = work_group_scan_inclusive_max(v); o[6] = work_group_scan_exclusive_add(v); \
    o[7] = work_group_scan_exclusive_min(v); o[8] = work_group_scan_exclusive_max(v); \
    o[9] = work_group_broadcast(v, (size_t)from); }
COLLECT(int) COLLECT(uint) COLLECT(long) COLLECT(ulong) COLLECT(half) COLLECT(float)

void collect_every_type(global int *oi, global const int *ii, global uint *ou, global const uint *iu,
                        global long *ol, global const long *il, global ulong *oul, global const ulong *iul,
                        global half *oh, global const half *ih, global float *of, global const float *iff,
                        global int *predicates, global const int *p, uint from) {
  collect_int(oi, ii, from); collect_uint(ou, iu, from); collect_long(ol, il, from);
  collect_ulong(oul, iul, from); collect_half(oh, ih, from); collect_float(of, iff, from);
  uint id = (uint)get_local_linear_id(), n = (uint)get_local_size(0);
  for (uint k = 0; k < 3; ++k) {
    predicates[(k * n + id) * 2] = work_group_all(p[k * n + id]);
    predicates[(k * n + id) * 2 + 1] = work_group_any(p[k * n + id]);
  }
}

void broadcast3(global float *out, float v, uint x, uint y, uint z) {
  out[get_local_linear_id() * 3] = work_group_broadcast(v + get_local_linear_id(), x);
  out[get_local_linear_id() * 3 + 1] = work_group_broadcast(v + get_local_linear_id(), x, y);
  out[get_local_linear_id() * 3 + 2] = work_group_broadcast(v + get_local_linear_id(), x, y, z);
}
)";

HostProgram &program() { return sharedProgram(CollectivesSource, 0); }

// The value written to __bifl_local_size: the three sizes of the group, then a fourth word that
// both tests set to 1.
struct Triple {
  uint32_t Words[4];
};

/// The ten results of work-item I in a group of the values V.
template <typename T> std::vector<T> expectedCollectives(const std::vector<T> &V, uint32_t I, uint32_t From) {
  // The identities seed the running minimum and maximum, and work-item 0 gets them as its
  // exclusive scans because nothing precedes it. For float they are the infinities, for int
  // 2147483647 and -2147483648, for uint 0xffffffff and 0.
  const T MinIdentity = std::numeric_limits<T>::has_infinity ? std::numeric_limits<T>::infinity()
                                                             : std::numeric_limits<T>::max();
  const T MaxIdentity = std::numeric_limits<T>::has_infinity ? -std::numeric_limits<T>::infinity()
                                                             : std::numeric_limits<T>::lowest();
  T Add = 0, Min = MinIdentity, Max = MaxIdentity, Results[10];
  for (uint32_t K = 0; K < V.size(); ++K) {
    // Exclusive scans are taken before V[I] is folded in, inclusive ones after. For V = {2, -1, 5}
    // and I = 1 the exclusive sum and minimum are 2 and 2, the inclusive ones 1 and -1.
    if (K == I) {
      Results[6] = Add;
      Results[7] = Min;
      Results[8] = Max;
    }
    // Unsigned sums wrap as they do on the device: 0x80000003 + 0x80000008 gives 0xb in uint.
    Add = T(Add + V[K]);
    Min = std::min(Min, V[K]);
    Max = std::max(Max, V[K]);
    if (K == I) {
      Results[3] = Add;
      Results[4] = Min;
      Results[5] = Max;
    }
  }
  Results[0] = Add;
  Results[1] = Min;
  Results[2] = Max;
  Results[9] = V[From];
  return std::vector<T>(Results, Results + 10);
}

// Counts every wrong slot but reports at most five per call, so each type gets its own messages.
// Exact comparison is right for float too, because the inputs and all their sums are small
// integers.
template <typename T> unsigned compare(const char *Type, const T *Out, const std::vector<T> &In, uint32_t From) {
  unsigned Mismatches = 0;
  for (uint32_t I = 0; I < In.size(); ++I) {
    const std::vector<T> Expected = expectedCollectives(In, I, From);
    for (unsigned K = 0; K < 10; ++K)
      if (Out[I * 10 + K] != Expected[K] && ++Mismatches <= 5)
        ADD_FAILURE() << Type << " work-item " << I << " result " << K << ": " << double(Out[I * 10 + K])
                      << ", expected " << double(Expected[K]);
  }
  return Mismatches;
}

TEST(Collectives, EveryCollectiveOfEveryTypeAcrossGroupSizes) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  using Fn = void(int32_t *, const int32_t *, uint32_t *, const uint32_t *, int64_t *, const int64_t *, uint64_t *,
                  const uint64_t *, uint16_t *, const uint16_t *, float *, const float *, int32_t *, const int32_t *,
                  uint32_t);
  // Fn repeats the parameter list of collect_every_type by hand and has to follow its order.
  // Halves cross as 16-bit patterns in uint16_t.
  auto *Run = Program.function<Fn>("collect_every_type");
  ASSERT_TRUE(Run);
  // Every size under BIFL_TEST_SCALE above 1; otherwise the small sizes and
  // those around the powers of two (each size runs that many threads).
  std::vector<uint32_t> Sizes;
  for (uint32_t N = 1; N <= 256; ++N)
    if (sweepScale() > 1 || N <= 9 || N == 17 || N == 31 || N == 32 || N == 33 || N == 64 || N == 65 ||
        N == 127 || N == 128 || N == 200 || N == 255 || N == 256)
      Sizes.push_back(N);
  unsigned Mismatches = 0;
  for (uint32_t N : Sizes) {
    // ADD_FAILURE does not end the test, so this check stops the sweep after the first group size
    // that shows a mismatch.
    if (Mismatches != 0)
      break;
    SCOPED_TRACE("group of " + std::to_string(N));
    // The size must be in place before the group starts: the kernel puts the predicate sets
    // get_local_size(0) apart, and the checks below look for them N apart.
    Program.setUniform("__bifl_local_size", Triple{{N, 1, 1, 1}});
    // Signed values of both signs, unsigned ones with the top bit set in
    // some, all small enough to be exact in half.
    std::vector<int32_t> Ints(N);
    std::vector<uint32_t> Uints(N);
    std::vector<int64_t> Longs(N);
    std::vector<uint64_t> Ulongs(N);
    std::vector<float> Floats(N);
    std::vector<uint16_t> Halves(N);
    std::vector<int32_t> Predicates(3 * N);
    for (uint32_t I = 0; I < N; ++I) {
      // 37 is 18 modulo 19, so the values fall by one per work-item and wrap from -9 to 9; N = 4
      // starts with -5, -6, -7. Any 19 in a row sum to 0, so no running sum goes beyond 45 in
      // magnitude, far inside the 2048 up to which half holds every integer.
      const int32_t V = int32_t((I * 37 + N) % 19) - 9;
      Ints[I] = V;
      // With the top bit set, a minimum or maximum that compared as signed would put 0x80000003
      // below 0 and fail.
      Uints[I] = I % 5 == 3 ? 0x80000000u + I : uint32_t(V + 9);
      // The low 32 bits are all zero, so a result that lost its upper half would show up as 0.
      Longs[I] = int64_t(V) * 0x100000000ll;
      // Work-item 2 passes 0xfffffffffffffffd, which needs an unsigned comparison across all 64
      // bits.
      Ulongs[I] = I % 7 == 2 ? ~uint64_t(I) : uint64_t(V + 9);
      Floats[I] = float(V);
      Halves[I] = floatToHalf(float(V));
      Predicates[I] = int32_t(I + 1);          // all true, of different values
      Predicates[N + I] = 0;                   // all false
      Predicates[2 * N + I] = I == N / 2 ? 0 : -1; // one differs
    }
    // Below N for every size, as the broadcast requires: 0 for N = 1, 1 for N = 2, 182 for N =
    // 256.
    const uint32_t From = (N * 5) / 7;
    LowMemory Memory;
    int32_t *Oi = Memory.allocate<int32_t>(10 * N), *Ii = Memory.allocate<int32_t>(N);
    uint32_t *Ou = Memory.allocate<uint32_t>(10 * N), *Iu = Memory.allocate<uint32_t>(N);
    int64_t *Ol = Memory.allocate<int64_t>(10 * N), *Il = Memory.allocate<int64_t>(N);
    uint64_t *Oul = Memory.allocate<uint64_t>(10 * N), *Iul = Memory.allocate<uint64_t>(N);
    uint16_t *Oh = Memory.allocate<uint16_t>(10 * N), *Ih = Memory.allocate<uint16_t>(N);
    float *Of = Memory.allocate<float>(10 * N), *If = Memory.allocate<float>(N);
    // Three predicate sets of N inputs each, with two answers, all and any, for every input.
    int32_t *Op = Memory.allocate<int32_t>(6 * N), *Ip = Memory.allocate<int32_t>(3 * N);
    ASSERT_TRUE(Oi && Ii && Ou && Iu && Ol && Il && Oul && Iul && Oh && Ih && Of && If && Op && Ip);
    std::copy(Ints.begin(), Ints.end(), Ii);
    std::copy(Uints.begin(), Uints.end(), Iu);
    std::copy(Longs.begin(), Longs.end(), Il);
    std::copy(Ulongs.begin(), Ulongs.end(), Iul);
    std::copy(Halves.begin(), Halves.end(), Ih);
    std::copy(Floats.begin(), Floats.end(), If);
    std::copy(Predicates.begin(), Predicates.end(), Ip);
    // Every work-item makes the same call, since a collective needs the whole group to reach it.
    // They share the arrays, but each writes only the slots of its own id.
    ASSERT_TRUE(runWorkGroup(
        N, [&](const WorkItem &) { Run(Oi, Ii, Ou, Iu, Ol, Il, Oul, Iul, Oh, Ih, Of, If, Op, Ip, From); }));
    Mismatches += compare("int", Oi, Ints, From) + compare("uint", Ou, Uints, From) +
                  compare("long", Ol, Longs, From) + compare("ulong", Oul, Ulongs, From) +
                  compare("float", Of, Floats, From);
    // Half results: the float results are exact halves.
    for (uint32_t I = 0; I < N; ++I) {
      // Halves are compared as bit patterns, so here even the sign of a zero has to match, which
      // the float comparison lets pass. Mismatches carries over from the other types, and with it
      // the limit of five messages.
      const std::vector<float> Expected = expectedCollectives(Floats, I, From);
      for (unsigned K = 0; K < 10; ++K)
        if (Oh[I * 10 + K] != floatToHalf(Expected[K]) && ++Mismatches <= 5)
          ADD_FAILURE() << "half work-item " << I << " result " << K << ": " << std::hex << Oh[I * 10 + K];
    }
    // Indexed by predicate set, then all before any. In a group of one, the single work-item is
    // also item N / 2 and holds the 0 of the third set, so any is false there as well. True
    // answers must be exactly 1, though the inputs are other nonzero values.
    const int32_t ExpectedPredicates[3][2] = {{1, 1}, {0, 0}, {0, N == 1 ? 0 : 1}};
    for (uint32_t K = 0; K < 3; ++K)
      for (uint32_t I = 0; I < N; ++I)
        for (unsigned Which = 0; Which < 2; ++Which)
          if (Op[(K * N + I) * 2 + Which] != ExpectedPredicates[K][Which] && ++Mismatches <= 5)
            ADD_FAILURE() << "predicate set " << K << (Which ? " any" : " all") << " work-item " << I;
  }
  EXPECT_EQ(Mismatches, 0u);
}

TEST(Collectives, BroadcastsByOneTwoAndThreeIndices) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  auto *Run = Program.function<void(float *, float, uint32_t, uint32_t, uint32_t)>("broadcast3");
  ASSERT_TRUE(Run);
  const uint32_t Size[3] = {4, 3, 2}, Group[3] = {0, 0, 0};
  Program.setUniform("__bifl_local_size", Triple{{Size[0], Size[1], Size[2], 1}});
  LowMemory Memory;
  float *Out = Memory.allocate<float>(3 * 24);
  ASSERT_TRUE(Out);
  const uint32_t X = 3, Y = 2, Z = 1;
  // Each work-item offers 100 plus its own linear id, so the value received names the work-item it
  // came from.
  ASSERT_TRUE(runWorkGroup(Size, Group, [&](const WorkItem &) { Run(Out, 100.0f, X, Y, Z); }));
  for (uint32_t I = 0; I < 24; ++I) {
    // A single index picks (3, 0, 0), linear id 3, and gives 103.
    EXPECT_EQ(Out[I * 3], 100.0f + X) << I;
    // Two indices pick (3, 2, 0): 2 * 4 + 3 = 11, so 111.
    EXPECT_EQ(Out[I * 3 + 1], 100.0f + (Y * 4 + X)) << I;
    // Three indices pick (3, 2, 1), the last of the 24: (1 * 3 + 2) * 4 + 3 = 23, so 123.
    EXPECT_EQ(Out[I * 3 + 2], 100.0f + ((Z * 3 + Y) * 4 + X)) << I;
  }
}

} // namespace

//===- AtomicsTest.cpp - The OpenCL C 2.0 atomics on 64 work-items --------===//
//
// The atomics run as the host's atomic instructions, so what they must show
// here is atomicity and the right operation: 64 work-items compete on one
// object, and every result is checked against what any interleaving gives.
// Every memory order goes through the explicit forms' order switches.
//
//===----------------------------------------------------------------------===//

#include "BiflHarness.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

using namespace clcc::bifl::test;

namespace {

// Compiles the OpenCL C functions below into one host program and lets 64 work-items compete on
// shared objects through them. Each test looks its function up by name, passes it objects from a
// LowMemory of its own, and afterwards compares the memory with a result that no interleaving can
// change. The macros paste address space, kind and type into the function names, as in
// fetch_add_global_int, and the tests spell these names as strings, so both sides must change
// together. The last test needs no competitors and calls its function directly.
const char AtomicsSource[] = R"(
// Each work-item adds 1 Count times and records what it saw.
#define FETCH_ADD(T, A, AS) \
  void fetch_add_##AS##_##T(volatile AS A *o, global T *seen, uint count, uint id, int order) { \
    for (uint i = 0; i < count; ++i) seen[id * count + i] = atomic_fetch_add_explicit(o, (T)1, order); }
FETCH_ADD(int, atomic_int, global) FETCH_ADD(uint, atomic_uint, global)
FETCH_ADD(long, atomic_long, global) FETCH_ADD(ulong, atomic_ulong, global)
FETCH_ADD(int, atomic_int, local) FETCH_ADD(int, atomic_int, generic)

void fetch_add_private_int(volatile atomic_int *o, global int *seen, uint count, uint id, int order) {
  volatile private atomic_int own;
  atomic_init(&own, 0);
  for (uint i = 0; i < count; ++i) seen[id * count + i] = atomic_fetch_add(&own, 1);
  atomic_fetch_add(o, atomic_load(&own));
}

// The bit operations and min/max, one operand per work-item.
#define BITS(T, A) \
  void bits_##T(volatile global A *o, T v) { \
    atomic_fetch_or(&o[0], v); atomic_fetch_xor(&o[1], v); atomic_fetch_and(&o[2], ~v); \
    atomic_fetch_min(&o[3], v); atomic_fetch_max(&o[4], v); atomic_fetch_sub(&o[5], v); \
    atomic_fetch_or_explicit(&o[6], v, memory_order_relaxed, memory_scope_work_group); }
BITS(int, atomic_int) BITS(uint, atomic_uint) BITS(long, atomic_long) BITS(ulong, atomic_ulong)

// A compare-exchange loop increments Count times.
#define CAS_LOOP(KIND, T, A) \
  void cas_##KIND##_##T(volatile global A *o, uint count, int success, int failure) { \
    for (uint i = 0; i < count; ++i) { \
      T expected = atomic_load_explicit(o, memory_order_relaxed); \
      while (!atomic_compare_exchange_##KIND##_explicit(o, &expected, expected + 1, success, failure)) {} } }
CAS_LOOP(strong, int, atomic_int) CAS_LOOP(weak, int, atomic_int)
CAS_LOOP(strong, ulong, atomic_ulong) CAS_LOOP(weak, long, atomic_long)
CAS_LOOP(strong, float, atomic_float)

// Exchange hands each work-item's value on: the values seen and the last
// one left are the initial value and every work-item's.
void exchange_int(volatile global atomic_int *o, global int *seen, uint id) { seen[id] = atomic_exchange(o, (int)id + 1); }
void exchange_float(volatile global atomic_float *o, global float *seen, uint id) {
  seen[id] = atomic_exchange_explicit(o, (float)id + 0.5f, memory_order_acq_rel);
}

// A lock of an atomic_flag guards a plain counter.
void locked_count(volatile global atomic_flag *lock, global uint *counter, uint count) {
  for (uint i = 0; i < count; ++i) {
    while (atomic_flag_test_and_set_explicit(lock, memory_order_acquire)) {}
    *counter = *counter + 1;
    atomic_flag_clear_explicit(lock, memory_order_release);
  }
}

// One work-item: every order through store, load, exchange and the fence.
void orders(volatile global atomic_long *o, global long *out, int order) {
  atomic_store_explicit(o, 0x123456789al, order, memory_scope_device);
  out[0] = atomic_load_explicit(o, order, memory_scope_device);
  out[1] = atomic_exchange_explicit(o, -5l, order);
  atomic_work_item_fence(CLK_GLOBAL_MEM_FENCE, order, memory_scope_device);
  out[2] = atomic_load(o);
  long expected = 7;
  out[3] = atomic_compare_exchange_strong_explicit(o, &expected, 9l, order, memory_order_relaxed);
  out[4] = expected;
  out[5] = atomic_flag_test_and_set((volatile global atomic_flag *)&out[6]);
  out[7] = atomic_flag_test_and_set((volatile global atomic_flag *)&out[6]);
}
)";

HostProgram &program() { return sharedProgram(AtomicsSource, 0); }

// Also sizes the result arrays: work-item ids run from 0 to 63 and index them directly.
constexpr uint32_t WorkItems = 64;
// Relaxed, acquire, release, acq_rel and seq_cst as Clang numbers them. The gap at 1 is C11's
// consume, which OpenCL C does not have.
constexpr int OrderValues[] = {0, 2, 3, 4, 5};

// An addition returns the value it found, so atomic additions starting from zero hand out 0 to
// 12799 once each, whatever their order. A lost update would show as a value seen twice and a
// total that is too small. T must be the host type of the function's element type. A failed ASSERT
// leaves only this helper, and the caller goes on with the next function.
template <typename T> void checkFetchAdd(const std::string &Function, int Order) {
  SCOPED_TRACE(Function + " order " + std::to_string(Order));
  auto *Run = program().function<void(T *, T *, uint32_t, uint32_t, int32_t)>(Function);
  ASSERT_TRUE(Run);
  const uint32_t Count = 200;
  LowMemory Memory;
  T *Object = Memory.allocate<T>(1);
  // One slot for each addition: the fifth addition of work-item 3 lands in slot 3 * 200 + 4 = 604,
  // so no two work-items write the same slot.
  T *Seen = Memory.allocate<T>(WorkItems * Count);
  ASSERT_TRUE(Object && Seen);
  ASSERT_TRUE(runWorkGroup(WorkItems, [&](const WorkItem &Item) { Run(Object, Seen, Count, Item.LocalId[0], Order); }));
  // Nothing stores to the object before the run, so the total counts on allocate returning zeroed
  // memory. The cast lets one comparison serve signed and unsigned types.
  EXPECT_EQ(uint64_t(*Object), uint64_t(WorkItems) * Count);
  // Each value from 0 on was seen by exactly one addition.
  std::vector<T> Sorted(Seen, Seen + WorkItems * Count);
  std::sort(Sorted.begin(), Sorted.end());
  for (uint32_t I = 0; I < Sorted.size(); ++I)
    if (uint64_t(Sorted[I]) != I) {
      ADD_FAILURE() << "the " << I << "th value seen is " << uint64_t(Sorted[I]);
      // One wrong value usually shifts those after it, so only the first is reported.
      break;
    }
}

TEST(Atomics, FetchAddIsAtomicInEveryAddressSpaceTypeAndOrder) {
  ASSERT_TRUE(program().ok()) << program().error();
  for (int Order : OrderValues) {
    checkFetchAdd<int32_t>("fetch_add_global_int", Order);
    checkFetchAdd<uint32_t>("fetch_add_global_uint", Order);
    checkFetchAdd<int64_t>("fetch_add_global_long", Order);
    checkFetchAdd<uint64_t>("fetch_add_global_ulong", Order);
    checkFetchAdd<int32_t>("fetch_add_local_int", Order);
    checkFetchAdd<int32_t>("fetch_add_generic_int", Order);
  }
}

// Each work-item counts on a private object and then adds its own total of 10 to the shared one,
// which ends at 640.
TEST(Atomics, PrivateObjectsCountTheirOwnWorkItem) {
  ASSERT_TRUE(program().ok()) << program().error();
  auto *Run = program().function<void(int32_t *, int32_t *, uint32_t, uint32_t, int32_t)>("fetch_add_private_int");
  ASSERT_TRUE(Run);
  const uint32_t Count = 10;
  LowMemory Memory;
  int32_t *Object = Memory.allocate<int32_t>(1), *Seen = Memory.allocate<int32_t>(WorkItems * Count);
  ASSERT_TRUE(Object && Seen);
  // The function does not use its order argument; the forms it calls without an order are seq_cst.
  ASSERT_TRUE(runWorkGroup(WorkItems, [&](const WorkItem &Item) { Run(Object, Seen, Count, Item.LocalId[0], 5); }));
  EXPECT_EQ(*Object, int32_t(WorkItems * Count));
  // Nobody competes for a private object, so the values need no sorting: slot 37 belongs to
  // work-item 3 and must hold 7.
  for (uint32_t I = 0; I < WorkItems * Count; ++I)
    ASSERT_EQ(Seen[I], int32_t(I % Count)) << I;
}

// The seven operations each combine their operands to the same end value in any order, so the
// final objects can be compared with a sequential fold. The values returned by the single
// operations are not looked at.
template <typename T> void checkBits(const char *Type) {
  SCOPED_TRACE(Type);
  auto *Run = program().function<void(T *, T)>(std::string("bits_") + Type);
  ASSERT_TRUE(Run);
  LowMemory Memory;
  T *Objects = Memory.allocate<T>(7);
  ASSERT_TRUE(Objects);
  // Each object starts at the neutral value of its operation, all ones for and, the largest value
  // for min, so that the result depends on the operands alone.
  const T Initial[7] = {T(0), T(0), T(~T(0)), std::numeric_limits<T>::max(), std::numeric_limits<T>::min(), T(0), T(0)};
  std::memcpy(Objects, Initial, sizeof(Initial));
  // Operands of both signs: signed and unsigned min and max disagree on them.
  std::vector<T> Operands(WorkItems);
  // The shift wraps at the width of T, and every third operand is negated: I = 3 gives -8 + 3 = -5
  // in a signed type and a huge value in an unsigned one, while I = 4 gives 16 + 4 = 20.
  for (uint32_t I = 0; I < WorkItems; ++I)
    Operands[I] = T((uint64_t(1) << (I % (sizeof(T) * 8))) * (I % 3 == 0 ? uint64_t(-1) : 1) + I);
  ASSERT_TRUE(runWorkGroup(WorkItems, [&](const WorkItem &Item) { Run(Objects, Operands[Item.LocalId[0]]); }));
  T Or = 0, Xor = 0, And = T(~T(0)), Min = Initial[3], Max = Initial[4], Sub = 0;
  for (T V : Operands) {
    Or |= V;
    Xor ^= V;
    // Mirrors the kernel function, which passes ~v to the and.
    And &= T(~V);
    Min = std::min(Min, V);
    Max = std::max(Max, V);
    // Subtracts in the unsigned type because the atomic wraps around, whereas signed overflow is
    // undefined on the host.
    Sub = T(std::make_unsigned_t<T>(Sub) - std::make_unsigned_t<T>(V));
  }
  // The seventh object repeats the or through the explicit form with relaxed order and work-group
  // scope.
  const T Expected[7] = {Or, Xor, And, Min, Max, Sub, Or};
  for (unsigned I = 0; I < 7; ++I)
    EXPECT_EQ(uint64_t(Objects[I]), uint64_t(Expected[I])) << "object " << I;
}

TEST(Atomics, BitOperationsMinMaxAndSubCombineEveryWorkItem) {
  ASSERT_TRUE(program().ok()) << program().error();
  checkBits<int32_t>("int");
  checkBits<uint32_t>("uint");
  checkBits<int64_t>("long");
  checkBits<uint64_t>("ulong");
}

// A failed exchange writes the value it found into expected, so the loop retries without loading
// again. A weak exchange may also fail with equal values, which the same retry absorbs. Each
// work-item leaves its loop after 100 successes, so 6400 must remain.
template <typename T> void checkCasLoop(const std::string &Function) {
  auto *Run = program().function<void(T *, uint32_t, int32_t, int32_t)>(Function);
  ASSERT_TRUE(Run) << Function;
  const uint32_t Count = 100;
  // A failed exchange stores nothing, so release and acq_rel are not valid failure orders. The
  // pairs include failure orders stronger than the success order, such as 0 with 5.
  const int Failures[] = {0, 2, 5};
  for (int Success : OrderValues)
    for (int Failure : Failures) {
      // Fresh memory for each pair of orders, so that counting starts from zero again.
      LowMemory Memory;
      T *Object = Memory.allocate<T>(1);
      ASSERT_TRUE(Object);
      ASSERT_TRUE(runWorkGroup(WorkItems, [&](const WorkItem &) { Run(Object, Count, Success, Failure); }));
      EXPECT_EQ(*Object, T(WorkItems * Count)) << Function << " orders " << Success << ", " << Failure;
    }
}

TEST(Atomics, CompareExchangeLoopsCountEveryIncrement) {
  ASSERT_TRUE(program().ok()) << program().error();
  checkCasLoop<int32_t>("cas_strong_int");
  checkCasLoop<int32_t>("cas_weak_int");
  checkCasLoop<uint64_t>("cas_strong_ulong");
  checkCasLoop<int64_t>("cas_weak_long");
  // Whole numbers up to 6400 are exact in float.
  checkCasLoop<float>("cas_strong_float");
}

// An exchange returns the previous value and leaves its own, which forms a chain: the 64 values
// seen plus the one left at the end are the initial value plus the 64 stored.
TEST(Atomics, ExchangeHandsEveryValueOnOnce) {
  ASSERT_TRUE(program().ok()) << program().error();
  auto *Int = program().function<void(int32_t *, int32_t *, uint32_t)>("exchange_int");
  auto *Float = program().function<void(float *, float *, uint32_t)>("exchange_float");
  ASSERT_TRUE(Int && Float);
  LowMemory Memory;
  int32_t *IntObject = Memory.allocate<int32_t>(1), *IntSeen = Memory.allocate<int32_t>(WorkItems);
  float *FloatObject = Memory.allocate<float>(1), *FloatSeen = Memory.allocate<float>(WorkItems);
  ASSERT_TRUE(IntObject && IntSeen && FloatObject && FloatSeen);
  *FloatObject = -1.0f;
  ASSERT_TRUE(runWorkGroup(WorkItems, [&](const WorkItem &Item) {
    Int(IntObject, IntSeen, Item.LocalId[0]);
    Float(FloatObject, FloatSeen, Item.LocalId[0]);
  }));
  std::multiset<int32_t> Ints(IntSeen, IntSeen + WorkItems);
  // The last value stored was seen by no work-item and is found only in the object.
  Ints.insert(*IntObject);
  std::multiset<float> Floats(FloatSeen, FloatSeen + WorkItems);
  Floats.insert(*FloatObject);
  std::multiset<int32_t> ExpectedInts = {0};
  std::multiset<float> ExpectedFloats = {-1.0f};
  for (uint32_t I = 0; I < WorkItems; ++I) {
    ExpectedInts.insert(int32_t(I) + 1);
    // Halves this small are exact in float, so comparing for equality is sound.
    ExpectedFloats.insert(float(I) + 0.5f);
  }
  EXPECT_EQ(Ints, ExpectedInts);
  EXPECT_EQ(Floats, ExpectedFloats);
}

// The increment is a plain load and store, so two holders at once could lose counts. Acquire on
// taking the lock and release on clearing it make each holder see the previous holder's counter.
TEST(Atomics, FlagLockGuardsAPlainCounter) {
  ASSERT_TRUE(program().ok()) << program().error();
  auto *Run = program().function<void(int32_t *, uint32_t *, uint32_t)>("locked_count");
  ASSERT_TRUE(Run);
  LowMemory Memory;
  // Clang's OpenCL headers define atomic_flag as an atomic_int, hence the 32-bit object; zero
  // means clear.
  int32_t *Lock = Memory.allocate<int32_t>(1);
  uint32_t *Counter = Memory.allocate<uint32_t>(1);
  ASSERT_TRUE(Lock && Counter);
  ASSERT_TRUE(runWorkGroup(WorkItems, [&](const WorkItem &) { Run(Lock, Counter, 100); }));
  EXPECT_EQ(*Counter, WorkItems * 100);
  // Every holder clears the flag after its increment, so the lock must end up free.
  EXPECT_EQ(*Lock, 0);
}

TEST(Atomics, EveryOrderStoresLoadsExchangesAndFences) {
  ASSERT_TRUE(program().ok()) << program().error();
  auto *Run = program().function<void(int64_t *, int64_t *, int32_t)>("orders");
  ASSERT_TRUE(Run);
  // Orders out of range are taken as seq_cst.
  for (int Order : {0, 1, 2, 3, 4, 5, 6, -1}) {
    SCOPED_TRACE(Order);
    // New memory for each order, because the flag in Out[6] has to start clear.
    LowMemory Memory;
    int64_t *Object = Memory.allocate<int64_t>(1), *Out = Memory.allocate<int64_t>(8);
    ASSERT_TRUE(Object && Out);
    Run(Object, Out, Order);
    EXPECT_EQ(Out[0], 0x123456789a);
    EXPECT_EQ(Out[1], 0x123456789a);
    EXPECT_EQ(Out[2], -5);
    // A failed compare-exchange leaves the object and reports what it found.
    EXPECT_EQ(Out[3], 0);
    EXPECT_EQ(Out[4], -5);
    EXPECT_EQ(*Object, -5);
    // The first test-and-set finds the flag clear and returns false; the second, on the same flag,
    // finds it set.
    EXPECT_EQ(Out[5], 0);
    EXPECT_EQ(Out[7], 1);
    // The flag fills only four bytes of the eight-byte slot, so only the low half is compared.
    EXPECT_EQ(int32_t(Out[6]), 1);
  }
}

} // namespace

//===- LargeStackTest.cpp - The front end's large stack ----------------===//
//
// The front end parses on a large stack of its own that the calling thread
// switches onto: the body must run on that thread, inside the extent it is
// told, deeper than a thread's default stack allows, and hand its exceptions
// back. Several threads, nested runs and forked children each get a stack of
// their own.
//
//===----------------------------------------------------------------------===//

#include "NestingGuard.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace clcc;

namespace large_stack_test {

/// What a body saw of the stack it ran on.
struct Seen {
  pthread_t Thread{};
  uintptr_t Frame = 0;
  StackExtent Extent;
  bool Ran = false;
};

__attribute__((noinline)) Seen look(const StackExtent &Extent) {
  Seen S;
  S.Thread = pthread_self();
  S.Frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  S.Extent = Extent;
  S.Ran = true;
  return S;
}

bool inside(uintptr_t Address, const StackExtent &Extent) {
  return Address >= Extent.Lowest && Address < Extent.Lowest + Extent.Size;
}

/// Recurses Depth times with a frame of at least 64 KiB, touching each frame.
__attribute__((noinline)) unsigned recurse(unsigned Depth) {
  volatile char Frame[64 << 10];
  Frame[0] = char(Depth);
  Frame[sizeof(Frame) - 1] = char(Depth);
  if (Depth == 0)
    return 0;
  return recurse(Depth - 1) + unsigned(Frame[0] == char(Depth)) + unsigned(Frame[sizeof(Frame) - 1] == char(Depth));
}

TEST(LargeStackTest, BodyRunsOnTheCallingThreadInsideItsExtent) {
  Seen S;
  ASSERT_TRUE(runOnLargeStack(FrontendStackSize, [&](const StackExtent &Extent) { S = look(Extent); }));
  ASSERT_TRUE(S.Ran);
  EXPECT_TRUE(pthread_equal(S.Thread, pthread_self()));
  EXPECT_EQ(S.Extent.Size, FrontendStackSize);
  EXPECT_TRUE(inside(S.Frame, S.Extent));
  // Not the thread's own stack: a frame of this function lies outside.
  EXPECT_FALSE(inside(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), S.Extent));
}

TEST(LargeStackTest, BodyUsesMoreStackThanAThreadHas) {
  // 64 MiB of frames, eight times a thread's default stack.
  constexpr unsigned Depth = 1024;
  unsigned Checked = 0;
  ASSERT_TRUE(runOnLargeStack(FrontendStackSize, [&](const StackExtent &) { Checked = recurse(Depth); }));
  EXPECT_EQ(Checked, 2 * Depth);
}

TEST(LargeStackTest, ExceptionsReachTheCallerAndTheStackServesAgain) {
  for (int Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE(Round);
    try {
      runOnLargeStack(FrontendStackSize, [](const StackExtent &) { throw std::runtime_error("from the body"); });
      ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error &Error) {
      EXPECT_EQ(std::string(Error.what()), "from the body");
    }
    Seen S;
    EXPECT_TRUE(runOnLargeStack(FrontendStackSize, [&](const StackExtent &Extent) { S = look(Extent); }));
    EXPECT_TRUE(S.Ran && inside(S.Frame, S.Extent));
  }
}

TEST(LargeStackTest, NestedRunsGetAStackOfTheirOwn) {
  Seen Outer, Inner, OuterAfter;
  ASSERT_TRUE(runOnLargeStack(FrontendStackSize, [&](const StackExtent &Extent) {
    Outer = look(Extent);
    EXPECT_TRUE(runOnLargeStack(FrontendStackSize, [&](const StackExtent &InnerExtent) { Inner = look(InnerExtent); }));
    OuterAfter = look(Extent);
  }));
  ASSERT_TRUE(Outer.Ran && Inner.Ran && OuterAfter.Ran);
  EXPECT_NE(Outer.Extent.Lowest, Inner.Extent.Lowest);
  EXPECT_TRUE(inside(Inner.Frame, Inner.Extent));
  EXPECT_FALSE(inside(Inner.Frame, Outer.Extent));
  // Back on the outer stack after the inner run.
  EXPECT_TRUE(inside(OuterAfter.Frame, Outer.Extent));
}

TEST(LargeStackTest, ThreadsRunAtOnceOnStacksOfTheirOwn) {
  constexpr int Threads = 4;
  std::mutex Mutex;
  std::condition_variable AllIn;
  int Inside = 0;
  std::vector<Seen> Seen(Threads);
  std::vector<pthread_t> Ids(Threads);
  std::vector<std::thread> Running;
  for (int T = 0; T < Threads; ++T)
    Running.emplace_back([&, T] {
      Ids[T] = pthread_self();
      runOnLargeStack(FrontendStackSize, [&](const StackExtent &Extent) {
        Seen[T] = look(Extent);
        // Every body waits until all are on their stacks at once.
        std::unique_lock<std::mutex> Lock(Mutex);
        ++Inside;
        AllIn.notify_all();
        AllIn.wait(Lock, [&] { return Inside == Threads; });
      });
    });
  for (std::thread &T : Running)
    T.join();
  for (int T = 0; T < Threads; ++T) {
    SCOPED_TRACE(T);
    ASSERT_TRUE(Seen[T].Ran);
    EXPECT_TRUE(pthread_equal(Seen[T].Thread, Ids[T]));
    EXPECT_TRUE(inside(Seen[T].Frame, Seen[T].Extent));
    for (int U = 0; U < T; ++U)
      EXPECT_NE(Seen[T].Extent.Lowest, Seen[U].Extent.Lowest);
  }
}

TEST(LargeStackTest, ForkedChildRunsOnALargeStack) {
  // The parent has used (and kept) a stack before the fork.
  ASSERT_TRUE(runOnLargeStack(FrontendStackSize, [](const StackExtent &) {}));
  pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    unsigned Checked = 0;
    Seen S;
    const bool Ran = runOnLargeStack(FrontendStackSize, [&](const StackExtent &Extent) {
      S = look(Extent);
      Checked = recurse(256);
    });
    _exit(Ran && inside(S.Frame, S.Extent) && Checked == 512 ? 0 : 1);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
}

} // namespace large_stack_test

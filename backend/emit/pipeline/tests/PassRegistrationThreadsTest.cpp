//===- PassRegistrationThreadsTest.cpp - The one registration entry at once -===//
//
// Two threads make the first call of initializeSarvothPasses at the same
// time: every pass reaches the registry once, and every target pass is
// found by its argument afterwards.
//
//===----------------------------------------------------------------------===//

#include "SarvothPassPipeline.h"

#include "llvm/Pass.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"

#include "gtest/gtest.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace llvm;

namespace {

/// Counts the registrations of every pass the registry announces.
struct CountingListener : PassRegistrationListener {
  void passRegistered(const PassInfo *PI) override {
    std::lock_guard<std::mutex> Lock(M);
    ++Counts[PI];
  }
  std::mutex M;
  std::map<const PassInfo *, unsigned> Counts;
};

TEST(PassRegistrationThreads, ConcurrentFirstCallsRegisterEachPassOnce) {
  PassRegistry &Registry = *PassRegistry::getPassRegistry();
  CountingListener Listener;
  Registry.addRegistrationListener(&Listener);

  std::atomic<int> Ready{0};
  auto Call = [&] {
    ++Ready;
    while (Ready.load() < 2)
      std::this_thread::yield();
    initializeSarvothPasses(Registry);
  };
  std::thread A(Call), B(Call);
  A.join();
  B.join();
  Registry.removeRegistrationListener(&Listener);

  EXPECT_GT(Listener.Counts.size(), 100u) << "LLVM's families were not registered";
  for (const auto &[Info, Count] : Listener.Counts)
    EXPECT_EQ(Count, 1u) << Info->getPassArgument().str();
  for (const char *Arg :
       {"liveregmatrix", "spill-code-placement", "edge-bundles", "mem2reg", "rewrite-symbols", "sarvoth-fuse-fma",
        "SarvothMemDeps", "SarvothOptimizeNode", "SarvothPreRegAlloc", "sarvoth-sink-epilogue", "SarvothHWIssues",
        "SarvothTexelFetchYUV", "sarvoth-epxand-lib-calls", "SarvothPreISel", "sarvoth-fp-branch-fixup",
        "SarvothSRTOpt", "SarvothFeaturePresence", "SarvothAllocaChecker", "instcombine", "machine-scheduler"})
    EXPECT_NE(Registry.getPassInfo(StringRef(Arg)), nullptr) << Arg;
}

} // namespace

//===- PassRegistrationTest.cpp - First registrations from two contexts ---===//

#include "CompilerTestSupport.h"
#include "clcc/ClccContext.h"

#include "llvm/IR/Module.h"
#include "llvm/Pass.h"
#include "llvm/Support/Error.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"

#include "gtest/gtest.h"

#include <atomic>
#include <map>
#include <string>
#include <thread>

using namespace clcc;
using namespace llvm;

namespace {

/// How many registered passes carry each argument name.
class NameCounter : public PassRegistrationListener {
public:
  void passEnumerate(const PassInfo *Info) override { ++Counts[Info->getPassArgument().str()]; }
  std::map<std::string, unsigned> Counts;
};

TEST(PassRegistrationTest, FirstBuildsOfTwoContextsRegisterOnce) {
  // LLVM's bitcode reader upgrades intrinsic names through regular expressions
  // it makes on first use, inside the uninstrumented libLLVM, where the
  // thread sanitizer cannot see their initialisation guard: the built-in
  // library is read once on this thread first. Reading registers no pass.
  {
    CompilerFixture Warm;
    Module *Library = reinterpret_cast<ClccContext *>(Warm.context())->getBuiltinLibrary(1, 32);
    ASSERT_NE(Library, nullptr);
    ASSERT_FALSE(errorToBool(Library->materializeAll()));
  }
  // The first builds of the process, at once: the sequence's registrations and the GPU target's.
  std::atomic<int> Ready{0};
  std::string Logs[2];
  int Statuses[2] = {-1, -1};
  std::thread Threads[2];
  for (int I = 0; I < 2; ++I)
    Threads[I] = std::thread([&, I] {
      CompilerFixture Fixture;
      ++Ready;
      while (Ready.load() < 2)
        std::this_thread::yield();
      Statuses[I] = clcc_build(Fixture.handle(), "kernel void k(global int *p) { p[0] = p[1] + 2; }",
                               "-pass-sequence=instcombine,sccp");
      Logs[I] = Fixture.log();
    });
  for (std::thread &T : Threads)
    T.join();
  for (int I = 0; I < 2; ++I) {
    EXPECT_EQ(Statuses[I], 0) << Logs[I];
    EXPECT_EQ(Logs[I], "");
  }

  NameCounter Counter;
  PassRegistry::getPassRegistry()->enumerateWith(&Counter);
  for (const char *Name : {"noduplicate", "kernelstats", "instcombine", "sccp", "contains-recursion"})
    EXPECT_EQ(Counter.Counts[Name], 1u) << Name;
}

} // namespace

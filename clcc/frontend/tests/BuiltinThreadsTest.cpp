//===- BuiltinThreadsTest.cpp - Built-ins of compilations on two threads -===//
//
// Every front-end set-up stores the declare hook while the declarers of
// other compilations read it; two compilations calling built-ins at once
// must neither race nor see each other's declarations.

#include "FrontendTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace clcc;

namespace builtin_threads_test {

TEST(BuiltinThreads, TwoCompilationsDeclareBuiltinsAtOnce) {
  const std::string Sources[] = {
      "kernel void k(global int *p, float4 f) { p[get_global_id(0)] = as_int(f.x) + convert_int4(f).y; }",
      "kernel void k(global float *p, int4 i) { p[get_local_id(0)] = as_float(i.x) + convert_float4(i).z; }",
  };
  const char *const Expected[][3] = {
      {"_Z13get_global_idj", "_Z6as_intf", "_Z12convert_int4Dv4_f"},
      {"_Z12get_local_idj", "_Z8as_floati", "_Z14convert_float4Dv4_i"},
  };
  constexpr int Rounds = 4;
  // One compilation on this thread first: LLVM and clang create their
  // process-wide statics on first use, inside libraries ThreadSanitizer does
  // not see, so it would report that creation as a race. The threads below
  // then race only on what the front end itself shares.
  {
    llvm::LLVMContext Context;
    ASSERT_EQ(compileProgram(Context, Sources[0]).Status, 0);
  }
  std::vector<std::string> Failures[2];
  std::vector<std::thread> Threads;
  for (int T = 0; T < 2; ++T)
    Threads.emplace_back([&, T] {
      for (int Round = 0; Round < Rounds; ++Round) {
        llvm::LLVMContext Context;
        Compilation C = compileProgram(Context, Sources[T]);
        if (C.Status != 0 || !C.Module) {
          Failures[T].push_back(C.Log);
          continue;
        }
        for (const char *Name : Expected[T])
          if (!C.Module->getFunction(Name))
            Failures[T].push_back(std::string("no ") + Name);
      }
    });
  for (std::thread &T : Threads)
    T.join();
  for (int T = 0; T < 2; ++T)
    EXPECT_TRUE(Failures[T].empty()) << Failures[T].front();
}

} // namespace builtin_threads_test

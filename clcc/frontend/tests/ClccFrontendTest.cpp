//===- ClccFrontendTest.cpp - OpenCL C programs to LLVM modules -----------===//

#include "FrontendTestUtil.h"

#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

using namespace clcc;
using namespace llvm;

namespace {

TEST(ClccFrontendTest, Smoke) {
  for (const char *Std : {"-cl-std=CL1.1", "-cl-std=CL1.2", "-cl-std=CL2.0"}) {
    LLVMContext Context;
    Compilation C = compileProgram(Context, "kernel void k(global int *p) { p[0] = 1; }", Std);
    EXPECT_EQ(C.Status, 0) << C.Log;
    if (C.Module)
      C.Module->print(outs(), nullptr);
  }
}

} // namespace

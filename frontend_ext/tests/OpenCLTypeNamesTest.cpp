//===- OpenCLTypeNamesTest.cpp - Runtime type names -----------------------===//

#include "frontend_ext/OpenCLTypeNames.h"

#include "FrontendTestUtil.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"

#include "gtest/gtest.h"

using namespace llvm;

namespace {

TEST(OpenCLTypeNamesTest, BaseNames) {
  // A suffix is removed when it is a dot followed by digits at the end. "opencl.pipe_t_ro.0" loses
  // ".0" but keeps its first dot, "x." has no digits after the dot, "7" has no dot, and ".5"
  // leaves an empty base.
  struct Case {
    const char *Name, *Base;
  } Cases[] = {
      {"opencl_event_t", "opencl_event_t"},
      {"opencl_event_t.12", "opencl_event_t"},
      {"opencl.pipe_t_ro.0", "opencl.pipe_t_ro"},
      {"opencl.pipe_t_ro", "opencl.pipe_t_ro"},
      {"struct.a.b", "struct.a.b"},
      {"x.", "x."},
      {"7", "7"},
      {".5", ""},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(fext::getStructBaseName(C.Name), C.Base) << C.Name;
}

// A context shared by several compilations keeps the first structure of each
// name; later compilations get numbered names with the same base name.
TEST(OpenCLTypeNamesTest, SharedContextGivesNumberedNames) {
  const char *Source = "void f(event_t e, queue_t q) {}\n"
                       "kernel void k(read_only pipe int a, write_only pipe int b) {}\n";
  LLVMContext Context;
  for (int Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE(Round);
    // The compilation ends with each round, but named structure types belong to the context and
    // keep their names taken.
    clcc::Compilation C = clcc::compileProgram(Context, Source, "-cl-std=CL2.0");
    ASSERT_EQ(C.Status, 0) << C.Log;
    std::vector<std::string> Bases;
    // The arguments are pointers to structures, so the name is that of the pointee.
    for (const Argument &Arg : C.Module->getFunction("f")->args())
      Bases.push_back(cast<StructType>(Arg.getType()->getPointerElementType())->getName().str());
    for (const Argument &Arg : C.Module->getFunction("k")->args())
      Bases.push_back(cast<StructType>(Arg.getType()->getPointerElementType())->getName().str());
    ASSERT_EQ(Bases.size(), 4u);
    const char *Expected[] = {"opencl_event_t", "opencl_queue_t", "opencl.pipe_t_ro", "opencl.pipe_t_wo"};
    for (unsigned I = 0; I < 4; ++I) {
      EXPECT_EQ(fext::getStructBaseName(Bases[I]), Expected[I]);
      // Round 0 gets the plain names; in rounds 1 and 2 the name must differ, or the base-name
      // check above would prove nothing.
      EXPECT_EQ(Bases[I] == Expected[I], Round == 0) << Bases[I];
    }
  }
}

} // namespace

//===- MachineFunctionInfoTest.cpp - Shader kinds and the function record -===//

#include "TestTargets.h"

#include "SarvothMachineFunctionInfo.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace sarvoth_test;

namespace {

// One function per shader kind, listed in the named metadata that marks it. Some entries are there
// for their edge cases: vs_and_kernel is in two lists, !9 is an empty node that must be passed
// over, and the __ent functions and helper are in no list, so only their names can classify them.
const char ListsIR[] = R"(
define void @vs_and_kernel() { ret void }
define void @fs() { ret void }
define void @kernel() { ret void }
define void @cs() { ret void }
define void @blend() { ret void }
define void @gs() { ret void }
define void @tcs() { ret void }
define void @tes() { ret void }
define void @piece() { ret void }
define void @__entry() { ret void }
define void @__entry_main() { ret void }
define void @__entr() { ret void }
define void @helper() { ret void }
!vertex.shaders = !{!0}
!opencl.kernels = !{!0, !2}
!fragment.shaders = !{!1}
!compute.shaders = !{!3}
!blend.shaders = !{!4}
!geometry.shaders = !{!5}
!tessellationControl.shaders = !{!6}
!tessellationEvaluation.shaders = !{!7}
!vertex.shader.pieces = !{!8, !9}
!0 = !{void ()* @vs_and_kernel}
!1 = !{void ()* @fs}
!2 = !{void ()* @kernel}
!3 = !{void ()* @cs}
!4 = !{void ()* @blend}
!5 = !{void ()* @gs}
!6 = !{void ()* @tcs}
!7 = !{void ()* @tes}
!8 = !{void ()* @piece}
!9 = !{}
)";

TEST(MachineFunctionInfoTest, ClassificationByListThenName) {
  auto TM = makeTargetMachine("sarvoth32", "tQAx");
  ModuleFixture Fixture(*TM, ListsIR);
  ASSERT_TRUE(Fixture.M);
  struct Case {
    const char *Function;
    ShaderKind Kind;
  };
  // Two cases fix precedence and matching. vs_and_kernel is Vertex although it is also a listed
  // kernel, and __entr stays an ordinary function because it lacks the last letter of __entry.
  const Case Cases[] = {
      {"vs_and_kernel", Vertex}, {"fs", Fragment},        {"kernel", OpenCLKernel},
      {"cs", Compute},           {"blend", Blend},        {"gs", Geometry},
      {"tcs", TessControl},      {"tes", TessEval},       {"piece", VertexPiece},
      {"__entry", EntryPoint},   {"__entry_main", EntryPoint}, {"__entr", OrdinaryFunction},
      {"helper", OrdinaryFunction},
  };
  for (const Case &C : Cases) {
    // The kind is asked for twice, from the IR function directly and through the record of its
    // machine function, and the two must agree.
    EXPECT_EQ(classifyShaderKind(*Fixture.M->getFunction(C.Function)), C.Kind) << C.Function;
    EXPECT_EQ(SarvothMachineFunctionInfo::getOrCreate(Fixture.mf(C.Function)).getShaderKind(),
              C.Kind)
        << C.Function;
  }
}

TEST(MachineFunctionInfoTest, KindRows) {
  struct Row {
    ShaderKind Kind;
    bool EntryPoint;
    unsigned Convention, InRegisters, Return;
    bool Function, Printer;
  };
  // Three rows break the pattern: Blend is a shader but no entry point, EntryPoint has the printer
  // flag clear, and OrdinaryFunction alone has IsFunction set.
  const Row Rows[] = {
      {OpenCLKernel, true, 1, 0, 0, false, true}, {Vertex, true, 0, 0, 0, false, true},
      {Fragment, true, 0, 0, 0, false, true},     {Geometry, true, 0, 0, 0, false, true},
      {TessControl, true, 0, 0, 0, false, true},  {TessEval, true, 0, 0, 0, false, true},
      {Compute, true, 0, 0, 0, false, true},      {EntryPoint, true, 1, 0, 0, false, false},
      {Blend, false, 2, 0, 1, false, true},       {VertexPiece, true, 2, 1, 0, false, true},
      {OrdinaryFunction, false, 2, 1, 2, true, false},
  };
  for (const Row &R : Rows) {
    const ShaderKindInfo &Info = ShaderKindInfo::get(R.Kind);
    // Catches rows and enumerators getting out of step, in which case get would return another
    // kind's properties.
    EXPECT_EQ(Info.Kind, R.Kind);
    EXPECT_EQ(Info.IsEntryPoint, R.EntryPoint) << R.Kind;
    EXPECT_EQ(Info.ArgumentConvention, R.Convention) << R.Kind;
    EXPECT_EQ(Info.ReturnsInRegisters, R.InRegisters) << R.Kind;
    EXPECT_EQ(Info.ReturnKind, R.Return) << R.Kind;
    EXPECT_EQ(Info.IsFunction, R.Function) << R.Kind;
    EXPECT_EQ(Info.PrinterFlag, R.Printer) << R.Kind;
  }
}

TEST(MachineFunctionInfoTest, CreationValues) {
  struct Case {
    const char *Triple;
    const char *CPU;
    const char *FS;
    unsigned PointerSize, RegisterLimit;
  };
  // The triple sets the pointer size, 4 or 8 bytes, and the pointers32 feature brings the 64-bit
  // triple down to 4. The register limit varies with CPU and features.
  const Case Cases[] = {
      {"sarvoth32", "tQAx", "", 4, 0},
      {"sarvoth", "tQAx", "", 8, 0},
      {"sarvoth", "tQAx", "+pointers32", 4, 0},
      {"sarvoth32", "tWOx.r0p1", "", 4, 1},
      {"sarvoth", "tLUx", "-numregsvsnumthreads", 8, 0},
  };
  for (const Case &C : Cases) {
    auto TM = makeTargetMachine(C.Triple, C.CPU, C.FS);
    ModuleFixture Fixture(*TM, ListsIR);
    // A kernel, a blend shader and a plain function must all start with the same values, so these
    // do not depend on the kind.
    for (const char *Name : {"kernel", "blend", "helper"}) {
      MachineFunction &MF = Fixture.mf(Name);
      SarvothMachineFunctionInfo &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
      // Addresses are compared: a second call has to find the first record, or whatever passes
      // stored in it would be lost.
      EXPECT_EQ(&SarvothMachineFunctionInfo::getOrCreate(MF), &FI) << "created once";
      EXPECT_EQ(&FI.getMF(), &MF);
      EXPECT_EQ(FI.getPointerSize(), C.PointerSize) << C.Triple << C.FS << Name;
      EXPECT_EQ(FI.getRegisterLimit(), C.RegisterLimit) << C.CPU << C.FS;
      EXPECT_EQ(FI.getFPSaveFrameIndex(), 0);
      EXPECT_EQ(FI.getFPDistance(), 0u);
      EXPECT_FALSE(FI.needsShaderABISetup());
      EXPECT_FALSE(FI.isVarArg());
      EXPECT_TRUE(FI.getReservedKinds().empty());
      EXPECT_EQ(FI.getWord3(), 0u);
      // The one word that does not start at zero.
      EXPECT_EQ(FI.getWord11(), 2u);
      EXPECT_TRUE(FI.getByteVector().empty());
      EXPECT_TRUE(FI.getSecondKindSet().empty());
      EXPECT_FALSE(FI.isShaderLangIs7());
    }
  }
}

TEST(MachineFunctionInfoTest, ShaderLanguageFromAttributesOfAnyShape) {
  struct Case {
    const char *Metadata;
    bool Is7;
  };
  // The attributes are read as key and value pairs. An integer 7 counts in either width, and a
  // trailing key without a value does no harm. A string "7", a missing value, an empty node or a 7
  // under another key all give false.
  const Case Cases[] = {
      {"!tu.attribs = !{!0}\n!0 = !{!\"hwver\", i32 1, !\"shader_lang\", i32 7}", true},
      {"!tu.attribs = !{!0}\n!0 = !{!\"hwver\", i32 1, !\"shader_lang\", i64 7, !\"x\"}", true},
      {"!tu.attribs = !{!0}\n!0 = !{!\"hwver\", i32 1, !\"shader_lang\", i32 3}", false},
      {"!tu.attribs = !{!0}\n!0 = !{!\"hwver\", i32 1, !\"shader_lang\"}", false},
      {"!tu.attribs = !{!0}\n!0 = !{!\"hwver\", i32 1, !\"shader_lang\", !\"7\"}", false},
      {"!tu.attribs = !{!0, !1}\n!0 = !{}\n!1 = !{!\"a\", i32 1, !\"b\", i32 7}", false},
      {"!tu.attribs = !{}", false},
      {"", false},
  };
  auto TM = makeTargetMachine("sarvoth32");
  for (const Case &C : Cases) {
    // With empty metadata the module has no tu.attribs list at all, which differs from the case
    // above where the list exists but is empty.
    std::string IR = std::string("define void @f() { ret void }\n") + C.Metadata + "\n";
    ModuleFixture Fixture(*TM, IR);
    ASSERT_TRUE(Fixture.M) << C.Metadata;
    EXPECT_EQ(SarvothMachineFunctionInfo::getOrCreate(Fixture.mf("f")).isShaderLangIs7(), C.Is7)
        << C.Metadata;
  }
}

} // namespace

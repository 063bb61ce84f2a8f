//===- PassPipelineTest.cpp - Pipelines rebuilt from recorded pass lists --===//
//
// Lists of real LLVM 14 pass arguments through buildPassPipeline: the shape
// of the managers (shown by "-debug-pass=Structure"), analyses listed twice,
// ignored arguments and the placeholders, the "late.codegen" rule, the IR
// dumps and the unknown argument.
//
//===----------------------------------------------------------------------===//

#include "SarvothAsmPrinter.h"
#include "SarvothPassPipeline.h"

#include "../../../target/tests/TestTargets.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

using namespace llvm;
using namespace sarvoth_test;

namespace {

/// Sets LLVM options for one test and puts them back afterwards.
struct Options {
  explicit Options(std::vector<std::string> Args) { parse(Args); }
  ~Options() {
    parse({"-debug-pass=Disabled", "-print-before-all=false", "-print-after-all=false"});
    for (const char *Name : {"print-before", "print-after"})
      static_cast<cl::list<std::string> *>(cl::getRegisteredOptions().lookup(Name))->clear();
  }
  static void parse(const std::vector<std::string> &Args) {
    cl::ResetAllOptionOccurrences();
    std::vector<const char *> Argv = {"test"};
    for (const std::string &A : Args)
      Argv.push_back(A.c_str());
    cl::ParseCommandLineOptions(int(Argv.size()), Argv.data(), "", &nulls());
  }
};

/// The same loop twice: @f names "Code sinking" in its "late.codegen", @g
/// carries nothing.
std::string kernels() {
  std::string Body = R"((i32* %p, i32 %n)@ {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %a = add i32 1, 2
  store i32 %a, i32* %p
  %next = add i32 %i, 1
  %done = icmp eq i32 %next, %n
  br i1 %done, label %exit, label %loop
exit:
  ret void
}
)";
  std::string F = Body, G = Body;
  F.replace(F.find('@'), 1, " !late.codegen !0");
  G.erase(G.find('@'), 1);
  return "define void @f" + F + "\ndefine void @g" + G + "\n!0 = !{!\"Code sinking\"}\n";
}

/// A module, a target machine and the text the pipeline's run writes on the
/// error stream.
struct PipelineRun {
  explicit PipelineRun(const std::string &IR = kernels()) : TM(makeTargetMachine("sarvoth32")), Fixture(*TM, IR) {
    LLVMInitializeSarvothAsmPrinter();
  }

  /// The error text of the build, empty when it succeeded.
  std::string build(const std::vector<std::string> &Args) {
    Error E = buildPassPipeline(Pipeline, *TM, CGFT_Null, Out, Args);
    return E ? toString(std::move(E)) : std::string();
  }
  std::string run() {
    testing::internal::CaptureStderr();
    Pipeline.run(*Fixture.M);
    return testing::internal::GetCapturedStderr();
  }

  std::unique_ptr<SarvothTargetMachine> TM;
  ModuleFixture Fixture;
  SmallString<64> Buffer;
  raw_svector_ostream Out{Buffer};
  SarvothPassPipeline Pipeline;
};

size_t count(const std::string &Text, StringRef Part) {
  size_t N = 0;
  for (size_t At = Text.find(Part.str()); At != std::string::npos; At = Text.find(Part.str(), At + 1))
    ++N;
  return N;
}

/// The lines of Text with the indentation they had, from the first line
/// that holds First.
std::vector<std::string> linesFrom(const std::string &Text, StringRef First) {
  std::vector<std::string> Lines;
  SmallVector<StringRef, 64> All;
  StringRef(Text).split(All, '\n');
  bool On = false;
  for (StringRef L : All) {
    On |= L.contains(First);
    if (On)
      Lines.push_back(L.str());
  }
  return Lines;
}

TEST(PassPipeline, ListStructureFollowsTheKindsOfThePasses) {
  Options O({"-debug-pass=Structure"});
  PipelineRun R;
  ASSERT_EQ(R.build({"$>FPM", "instsimplify", "$>LPM", "loop-rotate", "$<", "sink", "$<"}), "");
  std::string Structure = R.run();
  // The standard analyses first, then one module manager holding one
  // function manager: instsimplify, a loop manager with loop-rotate, then
  // sink at the function level again.
  EXPECT_LT(Structure.find("Target Library Information"), Structure.find("Machine Module Information"));
  std::vector<std::string> Lines = linesFrom(Structure, "Remove redundant instructions");
  ASSERT_FALSE(Lines.empty()) << Structure;
  auto Indent = [](const std::string &L) { return L.find_first_not_of(' '); };
  size_t FunctionLevel = Indent(Lines[0]);
  size_t Rotate = 0, Loop = 0, Sink = 0;
  for (size_t I = 0; I < Lines.size(); ++I) {
    if (Lines[I].find("Loop Pass Manager") != std::string::npos && !Loop)
      Loop = I;
    if (Lines[I].find("Rotate Loops") != std::string::npos)
      Rotate = I;
    if (Lines[I].find("Code sinking") != std::string::npos)
      Sink = I;
  }
  ASSERT_TRUE(Loop && Rotate && Sink) << Structure;
  EXPECT_LT(Loop, Rotate);
  EXPECT_LT(Rotate, Sink);
  EXPECT_EQ(Indent(Lines[Loop]), FunctionLevel);
  EXPECT_EQ(Indent(Lines[Rotate]), FunctionLevel + 2);
  EXPECT_EQ(Indent(Lines[Sink]), FunctionLevel);
  EXPECT_EQ(count(Structure, "FunctionPass Manager"), 1u) << Structure;
  EXPECT_EQ(count(Structure, "Loop Pass Manager"), 1u) << Structure;
}

TEST(PassPipeline, AnAnalysisListedTwiceRunsAgainOnlyAfterAnInvalidatingPass) {
  Options O({"-debug-pass=Structure"});
  {
    PipelineRun R;
    ASSERT_EQ(R.build({"$>FPM", "domtree", "instsimplify", "domtree", "$<"}), "");
    EXPECT_EQ(count(R.run(), "Dominator Tree Construction"), 1u);
  }
  {
    // Rotating loops keeps no dominator tree a later entry could reuse
    // after the module-level pass in between.
    PipelineRun R;
    ASSERT_EQ(R.build({"$>FPM", "domtree", "$<", "rewrite-symbols", "$>FPM", "domtree", "$<"}), "");
    EXPECT_EQ(count(R.run(), "Dominator Tree Construction"), 2u);
  }
}

TEST(PassPipeline, IgnoredArgumentsAndThePlaceholders) {
  for (const char *Arg : {"targetpassconfig", "machinemoduleinfo", "machinemoduleanalysis", "print-module",
                          "print-function", "print-bb", "machineinstr-printer"})
    EXPECT_TRUE(isIgnoredPassArgument(Arg)) << Arg;
  for (const char *Arg : {"", "instsimplify", "print", "ISelPlaceholder", "machineinstr-printer2"})
    EXPECT_FALSE(isIgnoredPassArgument(Arg)) << Arg;

  Options O({"-debug-pass=Structure"});
  PipelineRun R("define void @k() { ret void }");
  ASSERT_EQ(R.build({"print-function", "targetpassconfig", "print-module", "ISelPlaceholder"}), "");
  std::string Structure = R.run();
  EXPECT_EQ(count(Structure, "Print Function IR"), 0u) << Structure;
  EXPECT_EQ(count(Structure, "Print Module IR"), 0u) << Structure;
  EXPECT_EQ(count(Structure, "Target Pass Configuration"), 1u) << Structure;
  EXPECT_EQ(count(Structure, "ISel Placeholder"), 0u) << Structure;
  EXPECT_EQ(count(Structure, "Instruction Selection"), 1u) << Structure;
}

/// The banners of Text in order, each with the function its dump shows.
std::vector<std::pair<std::string, std::string>> dumps(const std::string &Text) {
  std::vector<std::pair<std::string, std::string>> Out;
  SmallVector<StringRef, 128> Lines;
  StringRef(Text).split(Lines, '\n');
  for (StringRef L : Lines) {
    if (L.startswith("*** IR Dump ")) {
      Out.push_back({L.str(), ""});
      continue;
    }
    if (Out.empty() || !Out.back().second.empty())
      continue;
    if (L.contains("@f("))
      Out.back().second = "f";
    else if (L.contains("@g("))
      Out.back().second = "g";
  }
  return Out;
}

TEST(PassPipeline, LateCodegenSkipsUpToTheNamedPassButNotLoopManagers) {
  Options O({"-print-before-all"});
  PipelineRun R;
  ASSERT_EQ(R.build({"$>FPM", "instsimplify", "$>LPM", "loop-rotate", "$<", "sink", "dce", "$<"}), "");
  std::string Text = R.run();
  std::vector<std::pair<std::string, std::string>> D = dumps(Text);
  std::vector<std::string> ForF, ForG;
  bool SeenG = false;
  for (const auto &[Banner, Function] : D) {
    SeenG |= Function == "g";
    (SeenG ? ForG : ForF).push_back(Banner);
  }
  // @f names "Code sinking", the third entry: instsimplify and sink are
  // skipped, the loop manager runs, dce runs.
  EXPECT_EQ(ForF, (std::vector<std::string>{"*** IR Dump Before Rotate Loops ***",
                                            "*** IR Dump Before Dead Code Elimination ***"}))
      << Text;
  EXPECT_EQ(ForG, (std::vector<std::string>{"*** IR Dump Before Remove redundant instructions ***",
                                            "*** IR Dump Before Rotate Loops ***",
                                            "*** IR Dump Before Code sinking ***",
                                            "*** IR Dump Before Dead Code Elimination ***"}))
      << Text;
  // The skipped instsimplify left @f's constant add alone; @g's is gone.
  std::string IR;
  raw_string_ostream OS(IR);
  R.Fixture.M->getFunction("f")->print(OS);
  EXPECT_NE(OS.str().find("add i32 1, 2"), std::string::npos);
  IR.clear();
  R.Fixture.M->getFunction("g")->print(OS);
  EXPECT_EQ(OS.str().find("add i32 1, 2"), std::string::npos);
}

TEST(PassPipeline, DumpsAroundEveryRegisteredNonAnalysisPass) {
  Options O({"-print-before-all", "-print-after-all"});
  PipelineRun R("define void @g(i32 %x) {\n  %y = add i32 %x, 0\n  ret void\n}\n");
  ASSERT_EQ(R.build({"$>FPM", "domtree", "instsimplify", "dce", "$<"}), "");
  std::string Text = R.run();
  EXPECT_EQ(count(Text, "*** IR Dump Before Remove redundant instructions ***\n"), 1u) << Text;
  EXPECT_EQ(count(Text, "*** IR Dump After Remove redundant instructions ***\n"), 1u) << Text;
  EXPECT_EQ(count(Text, "*** IR Dump Before Dead Code Elimination ***\n"), 1u) << Text;
  EXPECT_EQ(count(Text, "*** IR Dump After Dead Code Elimination ***\n"), 1u) << Text;
  // Analyses and the emission (which has no registration record) make none,
  // and LLVM adds no printer of its own.
  EXPECT_EQ(count(Text, "*** IR Dump"), 4u) << Text;
  EXPECT_LT(Text.find("*** IR Dump Before Remove"), Text.find("*** IR Dump Before Dead"));
}

TEST(PassPipeline, DumpsOfTheNamedPassesOnly) {
  Options O({"-print-after=dce", "-print-before=instsimplify,dce,rewrite-symbols"});
  PipelineRun R("define void @g(i32 %x) {\n  %y = add i32 %x, 0\n  ret void\n}\n");
  ASSERT_EQ(R.build({"rewrite-symbols", "$>FPM", "domtree", "instsimplify", "dce", "$<"}), "");
  std::string Text = R.run();
  EXPECT_EQ(count(Text, "*** IR Dump"), 4u) << Text;
  // A module pass dumps the module.
  EXPECT_NE(Text.find("*** IR Dump Before Rewrite Symbols ***\n; ModuleID"), std::string::npos) << Text;
  EXPECT_EQ(count(Text, "*** IR Dump Before Remove redundant instructions ***\n"), 1u) << Text;
  EXPECT_EQ(count(Text, "*** IR Dump Before Dead Code Elimination ***\n"), 1u) << Text;
  EXPECT_EQ(count(Text, "*** IR Dump After Dead Code Elimination ***\n"), 1u) << Text;
}

TEST(PassPipeline, AnUnknownArgumentIsAnErrorAndBuildsNothing) {
  Options O({"-debug-pass=Structure"});
  PipelineRun R;
  EXPECT_EQ(R.build({"instsimplify", "no-such-pass", "dce"}),
            "the pass list names 'no-such-pass', which no pass is registered under");
  std::string Structure = R.run();
  EXPECT_EQ(count(Structure, "Remove redundant instructions"), 0u) << Structure;
  EXPECT_EQ(count(Structure, "Target Library Information"), 0u) << Structure;
}

} // namespace

namespace {

/// The arguments of the pipeline the target machine itself builds for an
/// assembly file, as "-debug-pass=Arguments" lists them.
std::vector<std::string> recordedArguments(SarvothTargetMachine &TM, Module &M) {
  Options O({"-debug-pass=Arguments"});
  legacy::PassManager PM;
  SmallString<256> Ignored;
  raw_svector_ostream Out(Ignored);
  EXPECT_FALSE(TM.addPassesToEmitFile(PM, Out, nullptr, CGFT_AssemblyFile));
  testing::internal::CaptureStderr();
  PM.run(M);
  std::string Text = testing::internal::GetCapturedStderr();
  std::vector<std::string> Args;
  SmallVector<StringRef, 16> Lines;
  StringRef(Text).split(Lines, '\n');
  for (StringRef L : Lines) {
    if (!L.consume_front("Pass Arguments: "))
      continue;
    SmallVector<StringRef, 128> Words;
    L.split(Words, ' ', -1, /*KeepEmpty=*/false);
    for (StringRef W : Words)
      Args.push_back(W.drop_front().str());
  }
  return Args;
}

// A call, memory and arithmetic: registers to allocate, clauses to form.
const char *Program = R"(
define void @f(i32 addrspace(1)* %p, i32 addrspace(1)* %q) {
  %v = load i32, i32 addrspace(1)* %p
  %w = mul i32 %v, %v
  %x = add i32 %w, 7
  store i32 %x, i32 addrspace(1)* %q
  ret void
}

define void @k(i32 addrspace(1)* %p, i32 addrspace(1)* %q) {
  call void @f(i32 addrspace(1)* %p, i32 addrspace(1)* %q)
  ret void
}

!opencl.kernels = !{!0}
!0 = !{void (i32 addrspace(1)*, i32 addrspace(1)*)* @k}
)";

TEST(PassPipeline, ARecordedPipelineEmitsWhatTheTargetsOwnEmits) {
  const char *IR = Program;
  PipelineRun Reference(IR);
  std::vector<std::string> Args = recordedArguments(*Reference.TM, *Reference.Fixture.M);
  ASSERT_TRUE(is_contained(Args, "ISelPlaceholder"));
  ASSERT_TRUE(is_contained(Args, "RAPlaceholder"));
  std::string Expected;
  {
    PipelineRun Again(IR);
    legacy::PassManager PM;
    SmallString<256> Text;
    raw_svector_ostream Out(Text);
    ASSERT_FALSE(Again.TM->addPassesToEmitFile(PM, Out, nullptr, CGFT_AssemblyFile));
    PM.run(*Again.Fixture.M);
    Expected = std::string(Text);
  }
  PipelineRun Rebuilt(IR);
  ASSERT_EQ(buildPassPipeline(Rebuilt.Pipeline, *Rebuilt.TM, CGFT_AssemblyFile, Rebuilt.Out, Args) ? "error" : "",
            std::string(""));
  Rebuilt.Pipeline.run(*Rebuilt.Fixture.M);
  EXPECT_EQ(std::string(Rebuilt.Buffer), Expected);
  EXPECT_NE(Expected.find("IMAD.i32"), std::string::npos) << Expected;
  EXPECT_NE(Expected.find("RETURN"), std::string::npos) << Expected;
}

TEST(PassPipeline, MachinePassesDumpTheirMachineFunctions) {
  PipelineRun Reference(Program);
  std::vector<std::string> Args = recordedArguments(*Reference.TM, *Reference.Fixture.M);
  Options O({"-print-after=finalize-isel"});
  PipelineRun Rebuilt(Program);
  ASSERT_EQ(Rebuilt.build(Args), "");
  std::string Text = Rebuilt.run();
  EXPECT_EQ(count(Text, "*** IR Dump After Finalize ISel and expand pseudo-instructions ***"), 2u) << Text;
  // LLVM's machine-function printer writes the banner as a comment.
  EXPECT_NE(Text.find("# *** IR Dump After Finalize ISel and expand pseudo-instructions ***:\n"
                      "# Machine code for function f"),
            std::string::npos)
      << Text;
}

} // namespace

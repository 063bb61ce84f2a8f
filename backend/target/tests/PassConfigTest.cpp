//===- PassConfigTest.cpp - The passes of the code-generation pipelines ---===//

#include "TestTargets.h"

#include "SarvothPassConfig.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/CodeGen/Passes.h"
#include "llvm/Transforms/Scalar.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <memory>
#include <string>
#include <vector>

using namespace llvm;
using namespace sarvoth_test;

namespace {

/// A pass manager that keeps the passes it is given, in order, by the name
/// they are registered under (their own name when unregistered).
class RecordingPassManager : public legacy::PassManagerBase {
public:
  void add(Pass *P) override {
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(P->getPassID());
    Names.push_back(Info && !Info->getPassArgument().empty() ? Info->getPassArgument().str()
                                                               : P->getPassName().str());
    if (P->getPassID() == &TargetPassConfig::ID)
      Config = static_cast<TargetPassConfig *>(P);
    Passes.emplace_back(P);
  }

  std::vector<std::string> Names;
  TargetPassConfig *Config = nullptr;

private:
  std::vector<std::unique_ptr<Pass>> Passes;
};

/// The pipeline a target machine builds for an object file: the passes
/// before instruction selection, which addPassesToEmitFile adds, then the
/// machine passes that follow the selector.
struct Pipeline {
  explicit Pipeline(StringRef FS = "", CodeGenOpt::Level Level = CodeGenOpt::Default, unsigned Kind = 0)
      : TM(makeTargetMachine("sarvoth32", "tWOx.r0p0", FS, Level)) {
    TM->setShaderKind(Kind);
    SmallString<0> Object;
    raw_svector_ostream OS(Object);
    // The framework adds every pass, up to and with code emission.
    Failed = TM->addPassesToEmitFile(PM, OS, nullptr, CGFT_ObjectFile, false);
  }

  /// Positions of Name, in order.
  std::vector<size_t> find(StringRef Name) const {
    std::vector<size_t> At;
    for (size_t I = 0; I < PM.Names.size(); ++I)
      if (PM.Names[I] == Name)
        At.push_back(I);
    return At;
  }
  size_t count(StringRef Name) const { return find(Name).size(); }

  std::string dump() const {
    std::string Text;
    for (size_t I = 0; I < PM.Names.size(); ++I)
      Text += std::to_string(I) + " " + PM.Names[I] + "\n";
    return Text;
  }

  std::unique_ptr<SarvothTargetMachine> TM;
  RecordingPassManager PM;
  bool Failed = true;
};

/// A pass in the order the pipeline runs them.
struct Step {
  const char *Name;
};

/// Checks that the passes of Order appear in that order, each after the one
/// before it.
void expectOrder(const Pipeline &P, ArrayRef<Step> Order) {
  size_t At = 0;
  bool First = true;
  for (const Step &S : Order) {
    std::vector<size_t> Found = P.find(S.Name);
    auto Next = llvm::find_if(Found, [&](size_t I) { return First ? true : I > At; });
    if (Next == Found.end()) {
      ADD_FAILURE() << S.Name << " missing after position " << At << "\n" << P.dump();
      return;
    }
    At = *Next;
    First = false;
  }
}

/// Sets a command-line option for one scope.
template <typename T> class ScopedOption {
public:
  ScopedOption(StringRef Name, T Value) {
    auto &Options = cl::getRegisteredOptions();
    auto It = Options.find(Name);
    EXPECT_NE(It, Options.end()) << Name.str();
    Option = static_cast<cl::opt<T> *>(It->second);
    Saved = *Option;
    Option->setValue(Value);
  }
  ~ScopedOption() { Option->setValue(Saved); }

private:
  cl::opt<T> *Option;
  T Saved;
};

const char GVN[] = "Global Value Numbering";

TEST(PassConfigTest, KernelPipelineAtTheDefaultLevel) {
  Pipeline P;
  EXPECT_FALSE(P.Failed);
  ASSERT_NE(P.PM.Config, nullptr);
  EXPECT_EQ(static_cast<SarvothPassConfig *>(P.PM.Config)->getShaderKind(), 0u);
  expectOrder(P, {
      // IR passes.
      {"SarvothLDVarTranslator"}, {"SarvothMemDeps"}, {"tbaa"}, {"scoped-noalias-aa"}, {"basic-aa"},
      {"loop-reduce"}, {"unreachableblockelim"}, {"consthoist"},
      {"loop-deletion"}, {"loop-reduce"}, {"unreachableblockelim"}, {"consthoist"},
      // Code-generation preparation.
      {"codegenprepare"}, {GVN}, {"SarvothOptimizeNode"}, {"instcombine"}, {"fold-gpu-intrinsics"}, {GVN},
      {"simplifycfg"}, {"mem2reg"}, {"sink"}, {"sarvoth-sink-epilogue"}, {"postdomtree"},
      {"SarvothTextureSkip"}, {"SarvothScalarizer"}, {"SarvothVectElemConstProp"}, {"sarvoth-fuse-fma"},
      {"adce"}, {"instsimplify"}, {"fold-gpu-intrinsics"}, {"SarvothIndexAllocation"},
      {"SarvothSRTOpt"}, {"SarvothUniformAllocation"},
      // Instruction-selection preparation.
      {"SarvothHWIssues"}, {"SarvothScalarizer"}, {"adce"}, {"SarvothAddrSpaceNormalize"},
      {"sarvoth-epxand-lib-calls"}, {"SarvothPreISel"}, {"SarvothGlobalVarAlloc"},
      {"SarvothFeaturePresence"}, {"SarvothVectorTransform"}, {"SarvothLegalizeV3"}, {"SarvothAllocaChecker"},
      {"stack-protector"}, {"verify"},
      // The selector.
      {"Sarvoth DAG-to-DAG Pattern Instruction Selection"}, {"ISelPlaceholder"}, {"sarvoth-selection-order"},
      {"finalize-isel"},
      // Machine SSA optimisation.
      {"early-tailduplication"}, {"opt-phis"}, {"stack-coloring"}, {"localstackalloc"}, {"dead-mi-elimination"},
      {"early-machinelicm"}, {"machine-cse"}, {"machine-sink"}, {"peephole-opt"}, {"dead-mi-elimination"},
      // Before register allocation.
      {"SarvothModifiers"}, {"SarvothGlobalModifiers"}, {"SarvothPreRegAlloc"},
      {"SarvothGlobalConstProp"}, {"SarvothUpdateMode"}, {"dead-mi-elimination"}, {"block-placement"},
      {"sarvoth-fp-branch-fixup"}, {"SarvothSplitPhiUses"},
      // Register allocation.
      {"detect-dead-lanes"}, {"processimpdefs"}, {"livevars"}, {"machine-loops"}, {"phi-node-elimination"},
      {"twoaddressinstruction"}, {"simple-register-coalescing"}, {"machine-scheduler"},
      {"machine-scheduler-cluster"}, {"greedy"}, {"RAPlaceholder"}, {"virtregrewriter"},
      {"stack-slot-coloring"}, {"machinelicm"},
      // After it.
      {"shrink-wrap"}, {"prologepilog"}, {"branch-folder"}, {"tailduplication"}, {"machine-cp"},
      {"postrapseudos"}, {"branch-folder"}, {"SarvothConvergence"},
      {"SarvothInstrPatcher"}, {"SarvothPostRAScheduler"}, {"SarvothClauseDepAnalysis"},
      {"SarvothFinalize"}, {"SarvothLateInstrPatcher"}, {"SarvothStaticInstrCount"},
      {"funclet-layout"}, {"stackmap-liveness"}, {"livedebugvalues"},
  });

  // The IR passes run twice: the framework's, then again at every level.
  size_t Prepare = P.find("codegenprepare").at(0);
  for (const char *Name : {"loop-reduce", "unreachableblockelim", "consthoist"})
    EXPECT_EQ(llvm::count_if(P.find(Name), [&](size_t I) { return I < Prepare; }), 2) << Name;
  EXPECT_EQ(P.count(GVN), 2u);
  // The folder follows every combining and simplifying pass.
  for (const char *Name : {"instcombine", "instsimplify"})
    for (size_t I : P.find(Name))
      EXPECT_EQ(P.PM.Names.at(I + 1), "fold-gpu-intrinsics") << Name;
  // Kernels collect no garbage, and clauses are formed by the target's own
  // post-RA scheduler.
  for (const char *Name : {"gc-lowering", "shadow-stack-gc-lowering", "post-RA-sched", "postmisched",
                           "SarvothInitializeRegisterValues", "regallocfast"})
    EXPECT_EQ(P.count(Name), 0u) << Name;
  // The machine scheduler keeps LLVM's generic strategy: nothing replaces
  // it, and the cluster scheduler follows it directly.
  EXPECT_EQ(P.count("machine-scheduler"), 1u);
  ASSERT_EQ(P.count("machine-scheduler-cluster"), 1u);
  EXPECT_EQ(P.PM.Names.at(P.find("machine-scheduler")[0] + 1), "machine-scheduler-cluster");
  // Block placement runs between the two passes that keep it from
  // duplicating tails in SSA form; the float branch fix-up follows it, the
  // convergence layout the second branch folder.
  size_t Placement = P.find("block-placement").at(0);
  EXPECT_EQ(P.PM.Names.at(Placement - 1), "sarvoth-ssa-placement-begin");
  EXPECT_EQ(P.PM.Names.at(Placement + 1), "sarvoth-ssa-placement-end");
  EXPECT_EQ(P.PM.Names.at(Placement + 2), "sarvoth-fp-branch-fixup");
  EXPECT_EQ(P.PM.Names.at(P.find("SarvothUpdateMode").at(0) - 1), "SarvothGlobalConstProp");
  EXPECT_EQ(P.PM.Names.at(P.find("branch-folder")[1] + 1), "SarvothConvergence");
}

TEST(PassConfigTest, RegisterValuesInitialisedOnlyWithTheFeature) {
  for (const char *FS : {"", "+initialize-register-values", "-initialize-register-values"}) {
    Pipeline P(FS);
    std::vector<size_t> At = P.find("SarvothInitializeRegisterValues");
    if (StringRef(FS).startswith("+")) {
      ASSERT_EQ(At.size(), 1u) << FS;
      EXPECT_EQ(P.PM.Names.at(At[0] - 1), "SarvothPostRAScheduler");
    } else {
      EXPECT_TRUE(At.empty()) << FS;
    }
  }
}

TEST(PassConfigTest, UnoptimisedPipeline) {
  // Level 0 is only honoured with global expressions enabled.
  {
    Pipeline Forced("", CodeGenOpt::None);
    EXPECT_EQ(Forced.count(GVN), 2u) << "without the option the machine reports level 2";
  }
  ScopedOption<bool> GlobalExpr("sarvoth-enable-global-expr", true);
  Pipeline P("", CodeGenOpt::None);
  for (const char *Name : {GVN, "instcombine", "codegenprepare", "branch-folder", "greedy", "machine-scheduler",
                           "machine-scheduler-cluster", "block-placement", "sarvoth-fp-branch-fixup",
                           "SarvothUpdateMode", "sarvoth-ssa-placement-begin",
                           "sarvoth-ssa-placement-end",
                           "early-machinelicm", "loop-reduce", "consthoist"}) {
    size_t Expected = StringRef(Name) == "loop-reduce" || StringRef(Name) == "consthoist" ? 1 : 0;
    EXPECT_EQ(P.count(Name), Expected) << Name;
  }
  // The scalariser runs only before selection; the IR passes' second round
  // still runs.
  EXPECT_EQ(P.count("SarvothScalarizer"), 1u);
  expectOrder(P, {{"loop-deletion"}, {"loop-reduce"}, {"unreachableblockelim"}, {"consthoist"},
                  {"SarvothHWIssues"}, {"SarvothScalarizer"}, {"SarvothAllocaChecker"},
                  {"localstackalloc"}, {"SarvothPreRegAlloc"}, {"phi-node-elimination"},
                  {"twoaddressinstruction"}, {"regallocfast"}, {"prologepilog"}, {"postrapseudos"},
                  {"SarvothConvergence"}, {"SarvothInstrPatcher"}, {"SarvothPostRAScheduler"}});
}

TEST(PassConfigTest, ClausePassesAreNotVerified) {
  ScopedOption<cl::boolOrDefault> Verify("verify-machineinstrs", cl::BOU_TRUE);
  Pipeline P("+initialize-register-values");
  // The framework's passes are verified...
  for (const char *Name : {"SarvothPreRegAlloc", "postrapseudos"}) {
    std::vector<size_t> At = P.find(Name);
    ASSERT_EQ(At.size(), 1u) << Name;
    EXPECT_EQ(P.PM.Names.at(At[0] + 1), "machineverifier") << Name;
  }
  // ...the clause passes are not: they leave bundles.
  for (const char *Name :
       {"SarvothPostRAScheduler", "SarvothInitializeRegisterValues", "SarvothClauseDepAnalysis", "SarvothFinalize",
        "SarvothLateInstrPatcher", "SarvothStaticInstrCount"}) {
    std::vector<size_t> At = P.find(Name);
    ASSERT_EQ(At.size(), 1u) << Name;
    EXPECT_NE(P.PM.Names.at(At[0] + 1), "machineverifier") << Name;
  }
}

/// What the graphics hooks add for one shader kind, each list the exact
/// passes between the two framework or kernel passes around that hook.
struct ShaderCase {
  unsigned Kind;
  std::vector<std::string> Early, Optimization, Alpha, Resource, Variants;
};

const std::vector<std::string> None;
const std::vector<std::string> Ordered = {"SarvothFunctionOrder"};
const std::vector<std::string> TexelFetch = {"SarvothTexelFetchYUV"};
const std::vector<std::string> Promoted = {"SarvothPromotePrecision", "SarvothOptimizeNode"};

const ShaderCase ShaderCases[] = {
    {0, None, None, None, None, None},
    {1, {"SarvothPassthroughAttr", "SarvothFunctionOrder"}, None, None, TexelFetch,
     {"SarvothVariants", "SarvothLatePassThroughAttrAndAttribShader", "SarvothLateAttrShader",
      "SarvothLatePosShader", "SarvothLatePassThroughAttr"}},
    {2, Ordered, Promoted, {"SarvothAlphaInfo"}, TexelFetch, {"SarvothNoATestVariant"}},
    {6, Ordered, None, None, TexelFetch, {"SarvothVariants", "SarvothLateAttrShader", "SarvothLatePosShader"}},
    {10, Ordered, Promoted, None, TexelFetch, None},
    {15, Ordered, None, None, TexelFetch, None},
    {16, None, None, None, None, None},
};

/// The passes strictly between the Nth From and the first To after it.
std::vector<std::string> between(const Pipeline &P, StringRef From, unsigned Nth, StringRef To) {
  std::vector<size_t> At = P.find(From);
  if (At.size() <= Nth) {
    ADD_FAILURE() << From.str() << " #" << Nth << " missing\n" << P.dump();
    return {};
  }
  std::vector<std::string> Names;
  for (size_t I = At[Nth] + 1; I < P.PM.Names.size(); ++I) {
    if (P.PM.Names[I] == To)
      return Names;
    Names.push_back(P.PM.Names[I]);
  }
  ADD_FAILURE() << To.str() << " missing after " << From.str() << "\n" << P.dump();
  return {};
}

TEST(PassConfigTest, ShaderKinds) {
  for (const ShaderCase &C : ShaderCases) {
    SCOPED_TRACE("shader kind " + std::to_string(C.Kind));
    Pipeline P("", CodeGenOpt::Default, C.Kind);
    EXPECT_FALSE(P.Failed);
    ASSERT_NE(P.PM.Config, nullptr);
    bool Shader = C.Kind >= 1 && C.Kind <= 15;
    // The shader configuration reports its kind; the kernel one 0.
    EXPECT_EQ(static_cast<SarvothPassConfig *>(P.PM.Config)->getShaderKind(), Shader ? C.Kind : 0u);

    // First in code-generation preparation, after the IR passes' second
    // round.
    EXPECT_EQ(between(P, "consthoist", 1, "codegenprepare"), C.Early);
    // After the first combining pass and its fold, before the second GVN.
    EXPECT_EQ(between(P, "fold-gpu-intrinsics", 0, GVN), C.Optimization);
    EXPECT_EQ(P.count("SarvothOptimizeNode"), C.Optimization.empty() ? 1u : 2u);
    EXPECT_EQ(between(P, "SarvothTextureSkip", 0, "SarvothScalarizer"), C.Alpha);
    EXPECT_EQ(between(P, "SarvothIndexAllocation", 0, "SarvothSRTOpt"), C.Resource);
    // The variants end the passes before register allocation.
    EXPECT_EQ(between(P, "SarvothSplitPhiUses", 0, "detect-dead-lanes"), C.Variants);
    // The pilot offsets are moved right before machine SSA optimisation, in
    // the graphics configuration only.
    EXPECT_EQ(between(P, "finalize-isel", 0, "early-tailduplication"),
              Shader ? std::vector<std::string>{"SarvothPilotOffset"} : None);
    EXPECT_EQ(P.count("SarvothPilotOffset"), Shader ? 1u : 0u);
  }
}

TEST(PassConfigTest, UnoptimisedShaderPipeline) {
  // At level 0 the graphics hooks that sit in the optimising part of
  // code-generation preparation, and machine SSA optimisation with the
  // pilot offsets before it, are not reached; the others still are.
  ScopedOption<bool> GlobalExpr("sarvoth-enable-global-expr", true);
  Pipeline P("", CodeGenOpt::None, 2);
  EXPECT_FALSE(P.Failed);
  for (const char *Name : {"SarvothPromotePrecision", "SarvothAlphaInfo", "SarvothOptimizeNode", "SarvothPilotOffset"})
    EXPECT_EQ(P.count(Name), 0u) << Name;
  EXPECT_EQ(between(P, "consthoist", 0, "SarvothIndexAllocation"), Ordered);
  EXPECT_EQ(between(P, "SarvothIndexAllocation", 0, "SarvothSRTOpt"), TexelFetch);
  EXPECT_EQ(between(P, "SarvothSplitPhiUses", 0, "phi-node-elimination"),
            std::vector<std::string>{"SarvothNoATestVariant"});
  EXPECT_EQ(between(P, "finalize-isel", 0, "localstackalloc"), None);
}

TEST(PassConfigTest, LibraryCallInliningAndStackProtectorFindNothing) {
  // LLVM 14 adds both by object; the GPU's library information makes every C
  // library function unavailable, and no function asks for a protector.
  auto TM = makeTargetMachine("sarvoth32", "tWOx.r0p0");
  ModuleFixture Module(*TM, R"(
declare float @sqrtf(float)
define float @f(float %x) {
  %buffer = alloca [64 x i8], align 4
  %p = getelementptr [64 x i8], [64 x i8]* %buffer, i32 0, i32 0
  store i8 1, i8* %p
  %r = call float @sqrtf(float %x)
  ret float %r
}
)");
  auto print = [&] {
    std::string Text;
    raw_string_ostream(Text) << *Module.M;
    return Text;
  };
  std::string Before = print();
  TargetLibraryInfoImpl Library(Triple("sarvoth32"));
  Library.disableAllFunctions();
  legacy::PassManager PM;
  PM.add(new TargetLibraryInfoWrapperPass(Library));
  PM.add(createTargetTransformInfoWrapperPass(TM->getTargetIRAnalysis()));
  PM.add(TM->createPassConfig(PM));
  PM.add(createPartiallyInlineLibCallsPass());
  PM.add(createStackProtectorPass());
  PM.run(*Module.M);
  EXPECT_EQ(print(), Before);

  // With the C library available the same passes would rewrite the call.
  legacy::PassManager Available;
  Available.add(new TargetLibraryInfoWrapperPass(TargetLibraryInfoImpl(Triple("sarvoth32"))));
  Available.add(createTargetTransformInfoWrapperPass(TM->getTargetIRAnalysis()));
  Available.add(createPartiallyInlineLibCallsPass());
  Available.run(*Module.M);
  EXPECT_NE(print(), Before);
}

} // namespace

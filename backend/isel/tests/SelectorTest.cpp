// The selector's pieces that lit cannot reach one by one: the rewrite
// phases' walk orders, the null-preservation walk over a module, the
// pattern numbers of the intrinsics, modifier keys and words per core.

#include "LoweringFixture.h"
#include "SarvothAsmPrinter.h"
#include "SelectionPipeline.h"

#include "SarvothDAGRewritePhase.h"
#include "SarvothDAGToDAGISel.h"
#include "SarvothISelDiagnostics.h"
#include "SarvothISAInfo.h"
#include "SarvothModifierWords.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/DiagnosticPrinter.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <fstream>
#include <map>
#include <sstream>

using namespace llvm;
using sarvoth_test::LoweringFixture;
using sarvoth_test::makeTargetMachine;

namespace {

const char *const EmptyFunction = "define void @f() {\n  ret void\n}\n";

/// Records the visits of one walk by the node's name in a map.
class RecordingPhase : public SarvothDAGRewritePhase {
public:
  RecordingPhase(SelectionDAG &DAG, bool TopDown, std::map<const SDNode *, std::string> Names)
      : SarvothDAGRewritePhase(DAG, TopDown), Names(std::move(Names)) {}

  std::vector<std::string> Visits;
  bool Finished = false;

protected:
  bool visitNode(SDNode *N) override {
    EXPECT_FALSE(Finished);
    auto It = Names.find(N);
    Visits.push_back(It == Names.end() ? "?" : It->second);
    return false;
  }
  void finish() override { Finished = true; }

private:
  std::map<const SDNode *, std::string> Names;
};

/// Builds the DAG under test as token factors over distinct leaves, names
/// the nodes and sets the root.
struct WalkCase {
  const char *Shape;
  std::vector<std::string> TopDown, BottomUp;
};

/// A value no fold looks through: a copy from a virtual register.
SDValue opaqueValue(SelectionDAG &DAG, unsigned Index) {
  return DAG.getCopyFromReg(DAG.getEntryNode(), SDLoc(), Register::index2VirtReg(Index), MVT::i32);
}

TEST(RewritePhaseTest, WalkOrders) {
  // The named nodes are i32 arithmetic over opaque leaves under a copy to a
  // register (the root); the walk also meets the leaves' own operands and
  // the copy's, which are left out of the order.
  const WalkCase Cases[] = {
      {"root alone", {"root"}, {"root"}},
      {"diamond", {"root", "A", "C", "B"}, {"C", "A", "B", "root"}},
      {"A uses B", {"root", "A", "B"}, {"A", "B", "root"}},
  };
  for (const WalkCase &Case : Cases) {
    for (bool TopDown : {true, false}) {
      LoweringFixture Fx(EmptyFunction, "f");
      SelectionDAG &DAG = *Fx.DAG;
      SDLoc DL;
      std::map<const SDNode *, std::string> Names;
      SDValue Root;
      std::string Shape = Case.Shape;
      if (Shape == "root alone") {
        Root = DAG.getEntryNode();
        Names[Root.getNode()] = "root";
      } else if (Shape == "diamond") {
        SDValue C = opaqueValue(DAG, 1);
        SDValue A = DAG.getNode(ISD::ADD, DL, MVT::i32, C, C);
        SDValue B = DAG.getNode(ISD::MUL, DL, MVT::i32, C, C);
        Root = DAG.getCopyToReg(DAG.getEntryNode(), DL, Register::index2VirtReg(9),
                                DAG.getNode(ISD::SUB, DL, MVT::i32, A, B));
        Names = {{C.getNode(), "C"}, {A.getNode(), "A"}, {B.getNode(), "B"}, {Root.getNode(), "root"}};
      } else {
        SDValue B = opaqueValue(DAG, 1);
        SDValue A = DAG.getNode(ISD::ADD, DL, MVT::i32, B, B);
        Root = DAG.getCopyToReg(DAG.getEntryNode(), DL, Register::index2VirtReg(9),
                                DAG.getNode(ISD::SUB, DL, MVT::i32, A, B));
        Names = {{A.getNode(), "A"}, {B.getNode(), "B"}, {Root.getNode(), "root"}};
      }
      DAG.setRoot(Root);
      RecordingPhase Phase(DAG, TopDown, Names);
      Phase.run();
      std::vector<std::string> Seen;
      for (const std::string &V : Phase.Visits)
        if (V != "?")
          Seen.push_back(V);
      EXPECT_EQ(Seen, TopDown ? Case.TopDown : Case.BottomUp) << Case.Shape << (TopDown ? " top-down" : " bottom-up");
      EXPECT_TRUE(Phase.Finished) << Case.Shape;
    }
  }
}

/// Replaces every add but the root by its first operand, and notes each
/// node it is offered.
class CollapsingPhase : public SarvothDAGRewritePhase {
public:
  using SarvothDAGRewritePhase::SarvothDAGRewritePhase;
  std::vector<const SDNode *> Visited;

protected:
  bool visitNode(SDNode *N) override {
    Visited.push_back(N);
    if (N->getOpcode() != ISD::ADD || N == DAG.getRoot().getNode())
      return false;
    DAG.ReplaceAllUsesWith(SDValue(N, 0), N->getOperand(0));
    Changed = true;
    return true;
  }
};

TEST(RewritePhaseTest, DeadNodesGoOnlyWhenThePhaseChangedTheDAG) {
  for (bool Change : {false, true}) {
    LoweringFixture Fx(EmptyFunction, "f");
    SelectionDAG &DAG = *Fx.DAG;
    SDLoc DL;
    SDValue X = opaqueValue(DAG, 1), Y = opaqueValue(DAG, 2);
    SDValue Sum = DAG.getNode(ISD::ADD, DL, MVT::i32, X, Y);
    SDValue Root = DAG.getCopyToReg(DAG.getEntryNode(), DL, Register::index2VirtReg(9),
                                    DAG.getNode(ISD::SUB, DL, MVT::i32, Change ? Sum : X, Y));
    // A node no one uses, unreachable from the root.
    SDValue Stray = DAG.getNode(ISD::MUL, DL, MVT::i32, X, Y);
    DAG.setRoot(Root);
    CollapsingPhase Phase(DAG, /*TopDown=*/false);
    Phase.run();
    EXPECT_EQ(Phase.hasChanged(), Change);
    bool StrayLeft = llvm::any_of(DAG.allnodes(), [&](const SDNode &N) { return &N == Stray.getNode(); });
    EXPECT_EQ(StrayLeft, !Change) << "the stray node goes only after a change";
    EXPECT_FALSE(is_contained(Phase.Visited, Stray.getNode())) << "unreachable nodes are never visited";
    std::vector<const SDNode *> Unique = Phase.Visited;
    llvm::sort(Unique);
    EXPECT_EQ(std::unique(Unique.begin(), Unique.end()), Unique.end()) << "each node is visited once";
    EXPECT_EQ(Phase.Visited.back(), Root.getNode()) << "bottom-up ends at the root";
  }
}

TEST(SelectorTest, PreserveNullByModuleShape) {
  struct Case {
    const char *Shape;
    const char *IR;
    bool Expected;
  };
  const Case Cases[] = {
      {"compute shaders and intrinsic declarations only",
       "declare i32 @llvm.sarvoth.lane.id()\n"
       "define void @cs() {\n  ret void\n}\n!compute.shaders = !{!0}\n!0 = !{void ()* @cs}\n",
       false},
      {"an OpenCL kernel",
       "define void @k() {\n  ret void\n}\n!opencl.kernels = !{!0}\n!0 = !{void ()* @k}\n", true},
      {"an ordinary function beside the shaders",
       "define void @cs() {\n  ret void\n}\ndefine void @helper() {\n  ret void\n}\n"
       "!compute.shaders = !{!0}\n!0 = !{void ()* @cs}\n",
       true},
      {"vertex and fragment shaders",
       "define void @vs() {\n  ret void\n}\ndefine void @fs() {\n  ret void\n}\n"
       "!vertex.shaders = !{!0}\n!fragment.shaders = !{!1}\n!0 = !{void ()* @vs}\n!1 = !{void ()* @fs}\n",
       false},
  };
  for (const Case &C : Cases) {
    LLVMContext Context;
    SMDiagnostic Error;
    std::unique_ptr<Module> M = parseAssemblyString(C.IR, Error, Context);
    ASSERT_TRUE(M) << C.Shape << ": " << Error.getMessage().str();
    EXPECT_EQ(SarvothDAGToDAGISel::needsPreserveNull(*M), C.Expected) << C.Shape;
  }
}

TEST(SelectorTest, IntrinsicPatternNumbersPairByName) {
  // The generated enumeration names each intrinsic in a comment; every
  // catalogue intrinsic maps to the enumerator of its own name.
  std::ifstream In(SARVOTH_INTRINSIC_ENUMS_INC);
  ASSERT_TRUE(In) << SARVOTH_INTRINSIC_ENUMS_INC;
  std::map<std::string, unsigned> ByName;
  std::string Line;
  unsigned Next = 0;
  while (std::getline(In, Line)) {
    size_t Comment = Line.find("// llvm.sarvoth.");
    if (Comment == std::string::npos)
      continue;
    size_t Equals = Line.find(" = ");
    if (Equals != std::string::npos && Equals < Comment)
      Next = std::stoul(Line.substr(Equals + 3));
    std::string Name = Line.substr(Comment + 3);
    Name.erase(Name.find_last_not_of(" \r") + 1);
    ByName[Name] = Next++;
  }
  ASSERT_EQ(ByName.size(), size_t(fext::gpuintr::NumGpuIntrinsics));
  for (unsigned ID = fext::gpuintr::FirstGpuIntrinsic; ID < fext::gpuintr::EndGpuIntrinsic; ++ID) {
    std::string Name = fext::gpuintr::getBaseName(fext::gpuintr::ID(ID)).str();
    ASSERT_TRUE(ByName.count(Name)) << Name;
    EXPECT_EQ(Sarvoth::getPatternIntrinsicID(ID), ByName[Name]) << Name;
  }
  // Any other number maps to 0, which no pattern tests.
  for (unsigned Other : {0u, 1u, unsigned(fext::gpuintr::FirstGpuIntrinsic) - 1,
                         unsigned(fext::gpuintr::EndGpuIntrinsic)})
    EXPECT_EQ(Sarvoth::getPatternIntrinsicID(Other), 0u) << Other;
}

TEST(ModifierWordsTest, KeysRoundTrip) {
  struct Case {
    unsigned Opcode;
    OperandRole Role;
    std::vector<uint16_t> Codes;
  };
  const Case Cases[] = {
      {Sarvoth::FMA_ICMP_s32_RR, OperandRole::DstMod, {Sarvoth::ModGt}},
      {Sarvoth::FMA_PERMUTE_v4i8_RRR, OperandRole::DstMod, {Sarvoth::ModPass4, Sarvoth::ModV32}},
      {Sarvoth::FMA_FADD_f32_RR, sourceModifierRole(1), {}},
      {Sarvoth::ADD_LD_VAR_SPECIAL_R,
       OperandRole::DstMod,
       {Sarvoth::ModV2, Sarvoth::ModF32, Sarvoth::ModFragW, Sarvoth::ModClobber}},
  };
  for (const Case &C : Cases) {
    uint64_t Key = Sarvoth::packModifierKey(C.Opcode, C.Role, C.Codes);
    Optional<Sarvoth::ModifierKey> K = Sarvoth::unpackModifierKey(Key);
    ASSERT_TRUE(K.hasValue());
    EXPECT_EQ(K->Opcode, getSarvothISAInfo().getBaseOpcode(C.Opcode));
    EXPECT_EQ(K->Role, C.Role);
    EXPECT_EQ(std::vector<uint16_t>(K->Codes.begin(), K->Codes.end()), C.Codes);
  }
}

TEST(ModifierWordsTest, DestinationWordsAreShiftedAndMergeReplacesAFamily) {
  LoweringFixture Fx(EmptyFunction, "f");
  const MCSubtargetInfo &STI = *Fx.TM->getSubtargetImpl();
  unsigned Opcode = Sarvoth::FMA_FCMP_f32_RR;
  Optional<uint64_t> Gt = Sarvoth::encodeModifierOperand(Opcode, OperandRole::DstMod, {Sarvoth::ModGt}, STI);
  Optional<uint64_t> Lt = Sarvoth::encodeModifierOperand(Opcode, OperandRole::DstMod, {Sarvoth::ModLt}, STI);
  ASSERT_TRUE(Gt && Lt);
  EXPECT_NE(*Gt, *Lt);
  EXPECT_EQ(*Gt & 0xF, 0u) << "a destination word sits above four free bits";
  // Merging lt into the gt word replaces the condition.
  Optional<uint64_t> Merged = Sarvoth::mergeModifierOperand(Opcode, OperandRole::DstMod, *Gt, {Sarvoth::ModLt}, STI);
  ASSERT_TRUE(Merged);
  EXPECT_EQ(*Merged, *Lt);
  // Merging into the placeholder starts from the defaults.
  Optional<uint64_t> FromPlaceholder = Sarvoth::mergeModifierOperand(
      Opcode, OperandRole::DstMod, Sarvoth::UnsetModifierWord, {Sarvoth::ModLt}, STI);
  ASSERT_TRUE(FromPlaceholder);
  EXPECT_EQ(*FromPlaceholder, *Lt);
  // Two codes of one family do not encode.
  EXPECT_FALSE(
      Sarvoth::encodeModifierOperand(Opcode, OperandRole::DstMod, {Sarvoth::ModGt, Sarvoth::ModLt}, STI));
}

} // namespace

namespace {

// Selection asks for the forms of its own core, whichever other machines
// live in the process: with a tWOx machine alive, a tQAx one must not get
// the ADD form that only tWOx needs.
TEST(SelectorTest, EachMachineSelectsTheFormsOfItsOwnCore) {
  std::vector<std::string> CPUs = {"tWOx", "tQAx", "tXEx", "tJUx", "tLUx", "tWOx.r1p0"};
  // Alone, the table read for each machine's subtarget answers as the
  // computed form for every opcode.
  std::map<std::string, std::vector<unsigned>> Alone;
  for (const std::string &CPU : CPUs) {
    auto TM = makeTargetMachine("sarvoth", CPU);
    const MCSubtargetInfo &STI = *TM->getSubtargetImpl();
    for (unsigned Opcode = 0; Opcode < Sarvoth::INSTRUCTION_LIST_END; ++Opcode) {
      unsigned Available = Sarvoth::getAvailableOpcode(Opcode, STI);
      ASSERT_EQ(Available, Sarvoth::computeAvailableOpcode(Opcode, STI)) << CPU << " opcode " << Opcode;
      Alone[CPU].push_back(Available);
    }
  }
  // With a tWOx machine alive, the answers stay those of the machine's own.
  auto Bound = makeTargetMachine("sarvoth", "tWOx");
  for (const std::string &CPU : CPUs) {
    auto TM = makeTargetMachine("sarvoth", CPU);
    for (unsigned Opcode = 0; Opcode < Sarvoth::INSTRUCTION_LIST_END; ++Opcode)
      ASSERT_EQ(Sarvoth::getAvailableOpcode(Opcode, *TM->getSubtargetImpl()), Alone[CPU][Opcode])
          << CPU << " opcode " << Opcode << " beside a bound tWOx";
  }
  auto QA = makeTargetMachine("sarvoth", "tQAx");
  EXPECT_EQ(Sarvoth::getAvailableOpcode(Sarvoth::FMA_F16_TO_S32_I, *QA->getSubtargetImpl()),
            unsigned(Sarvoth::FMA_F16_TO_S32_R));
  EXPECT_EQ(Sarvoth::getAvailableOpcode(Sarvoth::FMA_F16_TO_S32_I, *Bound->getSubtargetImpl()),
            unsigned(Sarvoth::ADD_F16_TO_S32_R));
}

} // namespace

namespace {

/// IR parsed into Context for TM, whose diagnostics of error severity go
/// to Errors as printed; null (with a test failure) when IR does not parse.
std::unique_ptr<Module> parseForMachine(const char *IR, const SarvothTargetMachine &TM, LLVMContext &Context,
                                        std::vector<std::string> &Errors) {
  Context.setDiagnosticHandlerCallBack(
      [](const DiagnosticInfo &DI, void *Log) {
        if (DI.getSeverity() != DS_Error)
          return;
        std::string Text;
        raw_string_ostream OS(Text);
        DiagnosticPrinterRawOStream Printer(OS);
        DI.print(Printer);
        static_cast<std::vector<std::string> *>(Log)->push_back(OS.str());
      },
      &Errors);
  SMDiagnostic Error;
  std::unique_ptr<Module> M = parseAssemblyString(IR, Error, Context);
  if (!M) {
    ADD_FAILURE() << Error.getMessage().str();
    return nullptr;
  }
  M->setDataLayout(TM.createDataLayout());
  M->setTargetTriple(TM.getTargetTriple().str());
  return M;
}

// One selector per pipeline: compiling a module twice in one process builds
// and destroys two, each leaving the DAG's listener list as it found it
// (the sanitizers see any listener left behind), and reports an
// unselectable node each time instead of ending the process.
TEST(SelectorTest, CompilingTwiceInOneProcess) {
  const char *IR = "define float @root(float %a) {\n"
                   "  %r = call float @llvm.sqrt.f32(float %a)\n"
                   "  ret float %r\n"
                   "}\n"
                   "declare float @llvm.sqrt.f32(float)\n"
                   "define float @sum(float %a, float %b) {\n"
                   "  %r = fadd float %a, %b\n"
                   "  ret float %r\n"
                   "}\n";
  auto TM = makeTargetMachine("sarvoth", "tWOx");
  for (unsigned Round = 0; Round < 2; ++Round) {
    LLVMContext Context;
    std::vector<std::string> Errors;
    std::unique_ptr<Module> M = parseForMachine(IR, *TM, Context, Errors);
    ASSERT_TRUE(M);
    ASSERT_TRUE(sarvoth_test::compileToSelection(*TM, *M));
    ASSERT_EQ(Errors.size(), 1u) << "round " << Round;
    EXPECT_EQ(Errors[0], "root: cannot select fsqrt (f32 from f32)") << "round " << Round;
  }
}

// A function stops at its first unselectable node: that node is the one
// reported (foreign intrinsics by their own names), and the function's
// machine code is abandoned, so that the rest of the pipeline (register
// allocation, the printer) runs only on the functions that selected. The
// whole pipeline runs in the process, which must survive it.
TEST(SelectorTest, AFunctionStopsAtItsFirstSelectionError) {
  const char *IR = "define float @root(float %a, float %b) {\n"
                   "  %x = call float @llvm.amdgcn.rcp.f32(float %a)\n"
                   "  %y = call float @llvm.amdgcn.rsq.f32(float %b)\n"
                   "  %r = fadd float %x, %y\n"
                   "  ret float %r\n"
                   "}\n"
                   "declare float @llvm.amdgcn.rcp.f32(float)\n"
                   "declare float @llvm.amdgcn.rsq.f32(float)\n"
                   "define float @sum(float %a, float %b) {\n"
                   "  %r = fadd float %a, %b\n"
                   "  ret float %r\n"
                   "}\n";
  LLVMInitializeSarvothAsmPrinter();
  for (const char *CPU : {"tQAx", "tWOx"}) {
    auto TM = makeTargetMachine("sarvoth", CPU);
    LLVMContext Context;
    std::vector<std::string> Errors;
    std::unique_ptr<Module> M = parseForMachine(IR, *TM, Context, Errors);
    ASSERT_TRUE(M) << CPU;
    legacy::PassManager PM;
    TargetLibraryInfoImpl TLII(TM->getTargetTriple());
    PM.add(new TargetLibraryInfoWrapperPass(TLII));
    SmallString<0> Out;
    raw_svector_ostream OS(Out);
    ASSERT_FALSE(TM->addPassesToEmitFile(PM, OS, nullptr, CGFT_Null, /*DisableVerify=*/false)) << CPU;
    PM.run(*M);
    // Either call may be met first.
    ASSERT_EQ(Errors.size(), 1u) << CPU;
    const std::string Prefix = "root: cannot select an intrinsic of another target: llvm.amdgcn.";
    EXPECT_TRUE(Errors[0] == Prefix + "rcp (f32 from i64, f32)" || Errors[0] == Prefix + "rsq (f32 from i64, f32)")
        << CPU << ": " << Errors[0];
    EXPECT_TRUE(Sarvoth::isMachineCodeAbandoned(*M->getFunction("root"))) << CPU;
    EXPECT_FALSE(Sarvoth::isMachineCodeAbandoned(*M->getFunction("sum"))) << CPU;
  }
}

} // namespace

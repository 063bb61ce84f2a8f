//===- SelectionBench.cpp - Instruction selection per selected instruction ===//
//
// The time from IR to the end of finalize-isel for the reference kernels,
// per instruction selected, against LLVM 14's AMDGPU target (gfx900) doing
// the same through the same registry: each GPU kernel as the compiler hands
// it to the back end, the other target's from clang-14's module of the same
// source, cut to the kernels the GPU's selector handles. Each run parses its
// modules from text and counts the selected instructions as the bytes it
// processed, so the ratio of the time per byte is the ratio of the time per
// instruction.
//
// The same program counts the heap allocations of the lane-forwarding phase
// on DAGs of register shuffles of growing size.
//
//===----------------------------------------------------------------------===//

// The lane-forwarding figure counts the C allocations too.
#define SARVOTH_BENCH_COUNT_MALLOC
#include "HeapCounter.h"
#include "PeerTargets.h"
#include "ReferenceKernels.h"
#include "vesk_bench_ratio.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothISD.h"
#include "SarvothLaneForwarding.h"
#include "SarvothRegisterInfo.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/Analysis/OptimizationRemarkEmitter.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/CodeGen/FunctionLoweringInfo.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Target/TargetMachine.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

/// Counts the machine instructions of every function it sees.
struct CountInstructions : MachineFunctionPass {
  static char ID;
  unsigned &Count;
  explicit CountInstructions(unsigned &Count) : MachineFunctionPass(ID), Count(Count) {}
  bool runOnMachineFunction(MachineFunction &MF) override {
    for (const MachineBasicBlock &MBB : MF)
      Count += MBB.size();
    return false;
  }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
};
char CountInstructions::ID;

/// Parses Text and runs the target's pipeline through finalize-isel over
/// it; the number of instructions selected, Errors the errors reported.
unsigned selectText(TargetMachine &Target, StringRef Text, unsigned &Errors) {
  auto &TM = static_cast<LLVMTargetMachine &>(Target);
  LLVMContext Context;
  Errors = 0;
  Context.setDiagnosticHandler(std::make_unique<sarvoth_bench::ErrorCounter>(Errors));
  SMDiagnostic Error;
  std::unique_ptr<Module> M = parseAssemblyString(Text, Error, Context);
  if (!M)
    std::abort();
  M->setDataLayout(TM.createDataLayout());
  M->setTargetTriple(TM.getTargetTriple().str());
  legacy::PassManager PM;
  TargetLibraryInfoImpl TLII(TM.getTargetTriple());
  PM.add(new TargetLibraryInfoWrapperPass(TLII));
  TargetPassConfig *Config = TM.createPassConfig(PM);
  PM.add(Config);
  PM.add(new MachineModuleInfoWrapperPass(&TM));
  if (Config->addISelPasses())
    std::abort();
  Config->setInitialized();
  unsigned Count = 0;
  PM.add(new CountInstructions(Count));
  PM.run(*M);
  return Count;
}

/// Selects Text; aborts on a reported error.
unsigned selectCleanly(TargetMachine &TM, StringRef Text) {
  unsigned Errors = 0;
  unsigned Count = selectText(TM, Text, Errors);
  if (Errors)
    std::abort();
  return Count;
}

std::unique_ptr<TargetMachine> createSarvoth() {
  sarvoth_bench::initializeTargetsWithPeer();
  return sarvoth_bench::createTargetMachine("sarvoth32---qvb2", "tWOx.r0p0");
}

/// The reference kernels our selector handles today, each its prepared
/// module's text; the names of those it does not.
struct SelectedKernelSet {
  std::vector<std::string> Names, Texts, Failing;
  unsigned Instructions = 0;
};

const SelectedKernelSet &selectedKernels() {
  static SelectedKernelSet Set = [] {
    SelectedKernelSet S;
    auto TM = createSarvoth();
    for (const char *Name : sarvoth_bench::ReferenceKernels) {
      std::string Text = sarvoth_bench::preparedKernelText(Name);
      unsigned Errors = 0;
      if (!sarvoth_bench::succeedsInChild([&] { return selectText(*TM, Text, Errors), Errors == 0; })) {
        S.Failing.push_back(Name);
        continue;
      }
      S.Instructions += selectCleanly(*TM, Text);
      S.Names.push_back(Name);
      S.Texts.push_back(std::move(Text));
    }
    return S;
  }();
  return Set;
}

void BM_SarvothSelection(benchmark::State &State) {
  const SelectedKernelSet &Set = selectedKernels();
  if (Set.Names.empty()) {
    State.SkipWithError("no reference kernel selects");
    return;
  }
  auto TM = createSarvoth();
  for (auto _ : State)
    for (const std::string &Text : Set.Texts)
      benchmark::DoNotOptimize(selectCleanly(*TM, Text));
  State.SetLabel(sarvoth_bench::kernelSetLabel(Set.Names, Set.Failing));
  State.counters["instructions"] = Set.Instructions;
  State.SetBytesProcessed(int64_t(Set.Instructions) * State.iterations());
}
BENCHMARK(BM_SarvothSelection)->Unit(benchmark::kMicrosecond);

void BM_AMDGPUSelection(benchmark::State &State) {
  const SelectedKernelSet &Set = selectedKernels();
  sarvoth_bench::initializeTargetsWithPeer();
  auto TM = sarvoth_bench::createTargetMachine("amdgcn-amd-amdhsa", "gfx900");
  std::string Text = sarvoth_bench::peerModuleText(Set.Names);
  unsigned Instructions = selectCleanly(*TM, Text);
  for (auto _ : State)
    benchmark::DoNotOptimize(selectCleanly(*TM, Text));
  State.SetLabel(sarvoth_bench::joinNames(Set.Names));
  State.counters["instructions"] = Instructions;
  State.SetBytesProcessed(int64_t(Instructions) * State.iterations());
}
BENCHMARK(BM_AMDGPUSelection)->Unit(benchmark::kMicrosecond);

// The peer over the same kernels one module each, as ours reads them: each
// module pays its own parse and pipeline set-up.
void BM_AMDGPUSelectionPerKernel(benchmark::State &State) {
  const SelectedKernelSet &Set = selectedKernels();
  sarvoth_bench::initializeTargetsWithPeer();
  auto TM = sarvoth_bench::createTargetMachine("amdgcn-amd-amdhsa", "gfx900");
  std::vector<std::string> Texts;
  unsigned Instructions = 0;
  for (const std::string &Name : Set.Names) {
    Texts.push_back(sarvoth_bench::peerModuleText({Name}));
    Instructions += selectCleanly(*TM, Texts.back());
  }
  for (auto _ : State)
    for (const std::string &Text : Texts)
      benchmark::DoNotOptimize(selectCleanly(*TM, Text));
  State.SetLabel(sarvoth_bench::joinNames(Set.Names));
  State.counters["instructions"] = Instructions;
  State.SetBytesProcessed(int64_t(Instructions) * State.iterations());
}
BENCHMARK(BM_AMDGPUSelectionPerKernel)->Unit(benchmark::kMicrosecond);

//===----------------------------------------------------------------------===//
// Heap allocations of the lane-forwarding phase.
//===----------------------------------------------------------------------===//

/// An empty selection DAG over one function of a GPU module, built again
/// for each run.
struct ShuffleDAG {
  ShuffleDAG() : TM(createSarvoth()), MMI(static_cast<LLVMTargetMachine *>(TM.get())) {
    SMDiagnostic Error;
    M = parseAssemblyString("define void @f() { ret void }", Error, Context);
    if (!M)
      std::abort();
    M->setDataLayout(TM->createDataLayout());
    MMI.initialize();
    Function *F = M->getFunction("f");
    MF = &MMI.getOrCreateMachineFunction(*F);
    ORE = std::make_unique<OptimizationRemarkEmitter>(F);
    DAG = std::make_unique<SelectionDAG>(*TM, CodeGenOpt::Default);
    DAG->init(*MF, *ORE, nullptr, nullptr, nullptr, nullptr, nullptr);
    FLI.set(*F, *MF, DAG.get());
    FLI.MBB = FLI.MBBMap[&F->getEntryBlock()];
    DAG->setFunctionLoweringInfo(&FLI);
  }

  SDValue reg(EVT VT) {
    return DAG->getCopyFromReg(DAG->getEntryNode(), DL,
                               MF->getRegInfo().createVirtualRegister(&Sarvoth::GPRegsRegClass), VT);
  }
  SDValue node(unsigned Opcode, EVT VT, ArrayRef<SDValue> Ops) { return DAG->getNode(Opcode, DL, VT, Ops); }
  SDValue index(unsigned SubReg) { return DAG->getTargetConstant(SubReg, DL, MVT::i32); }

  /// Values of the DAG, every result of every node.
  unsigned values() const {
    unsigned Count = 0;
    for (const SDNode &N : DAG->allnodes())
      Count += N.getNumValues();
    return Count;
  }

  /// Clears the DAG and fills it with shuffle groups of the shapes lowering
  /// leaves until it holds about Values values: a v4i8 built from the four
  /// lanes of one register, a register extracted from an insert, and a
  /// register of a wide value moved through a narrower one. Each group's
  /// result is copied to a register on the root.
  void build(unsigned Values) {
    DAG->clear();
    SmallVector<SDValue, 64> Copies;
    auto use = [&](SDValue V) {
      Copies.push_back(DAG->getCopyToReg(DAG->getEntryNode(), DL,
                                         MF->getRegInfo().createVirtualRegister(&Sarvoth::GPRegsRegClass), V));
    };
    for (unsigned Group = 0; values() + 16 < Values; ++Group) {
      switch (Group % 3) {
      case 0: {
        SDValue R = reg(MVT::i32);
        SDValue Lanes[] = {node(SarvothISD::PROPAGATE_REGISTER, MVT::i8, {R}),
                           node(SarvothISD::IN_LANE1, MVT::i32, {R}), node(SarvothISD::IN_LANE2, MVT::i32, {R}),
                           node(SarvothISD::IN_LANE3, MVT::i32, {R})};
        use(node(ISD::BUILD_VECTOR, MVT::v4i8, Lanes));
        break;
      }
      case 1: {
        SDValue V = reg(MVT::v2i32), X = reg(MVT::i32);
        SDValue Insert = node(SarvothISD::INSERT_REGISTER, MVT::v2i32, {V, X, index(Sarvoth::subreg_1)});
        use(node(SarvothISD::EXTRACT_REGISTER, MVT::i32, {Insert, index(Sarvoth::subreg_1)}));
        break;
      }
      default: {
        SDValue S = reg(MVT::v4f32);
        SDValue Part = node(SarvothISD::EXTRACT_REGISTER, MVT::f32, {S, index(Sarvoth::subreg_2)});
        SDValue Into = node(SarvothISD::INSERT_REGISTER, MVT::v2f32,
                            {DAG->getUNDEF(MVT::v2f32), Part, index(Sarvoth::subreg_0)});
        SDValue Back = node(SarvothISD::EXTRACT_REGISTER, MVT::f32, {Into, index(Sarvoth::subreg_0)});
        use(node(SarvothISD::PROPAGATE_REGISTER, MVT::i32, {Back}));
        break;
      }
      }
    }
    DAG->setRoot(Copies.empty() ? DAG->getEntryNode() : DAG->getNode(ISD::TokenFactor, DL, MVT::Other, Copies));
  }

  /// The register copies on the root whose value changed.
  unsigned forwarded(ArrayRef<SDValue> Before) const {
    unsigned Count = 0;
    SDValue Root = DAG->getRoot();
    for (unsigned I = 0; I < Before.size() && I < Root->getNumOperands(); ++I)
      Count += Root->getOperand(I).getOperand(2) != Before[I];
    return Count;
  }

  std::unique_ptr<TargetMachine> TM;
  LLVMContext Context;
  std::unique_ptr<Module> M;
  MachineModuleInfo MMI;
  MachineFunction *MF = nullptr;
  std::unique_ptr<OptimizationRemarkEmitter> ORE;
  FunctionLoweringInfo FLI;
  std::unique_ptr<SelectionDAG> DAG;
  SDLoc DL;
};

/// The phase over DAGs of about range(0) values: heap allocations of the
/// phase's construction and run, per run and per DAG node.
void BM_LaneForwardingAllocations(benchmark::State &State) {
  static ShuffleDAG D;
  unsigned Target = unsigned(State.range(0));
  uint64_t Allocations = 0, Runs = 0;
  unsigned Values = 0, Nodes = 0, Forwarded = 0;
  for (auto _ : State) {
    State.PauseTiming();
    D.build(Target);
    Values = D.values();
    Nodes = unsigned(D.DAG->allnodes_size());
    SmallVector<SDValue, 64> Before;
    for (const SDValue &Copy : D.DAG->getRoot()->op_values())
      Before.push_back(Copy.getOperand(2));
    State.ResumeTiming();
    uint64_t Start = HeapAllocations.load(std::memory_order_relaxed);
    {
      SarvothLaneForwardingPhase Phase(*D.DAG);
      Phase.run();
    }
    Allocations += HeapAllocations.load(std::memory_order_relaxed) - Start;
    ++Runs;
    State.PauseTiming();
    Forwarded = D.forwarded(Before);
    State.ResumeTiming();
  }
  State.counters["values"] = Values;
  State.counters["nodes"] = Nodes;
  State.counters["forwarded"] = Forwarded;
  State.counters["heap_allocs_per_run"] = double(Allocations) / double(Runs);
  State.counters["heap_allocs_per_node"] = double(Allocations) / double(Runs) / double(Nodes ? Nodes : 1);
}
BENCHMARK(BM_LaneForwardingAllocations)->Arg(64)->Arg(128)->Arg(512)->Arg(2048);

/// The ratio reporter, also keeping the lane-forwarding phase's allocation
/// counts by DAG size.
class Reporter : public vesk_bench::RatioReporter {
public:
  struct Count {
    double Values, Allocations, PerNode;
  };
  void ReportRuns(const std::vector<Run> &Runs) override {
    for (const Run &R : Runs) {
      if (R.iterations <= 0 || R.run_name.function_name != "BM_LaneForwardingAllocations" ||
          !(R.run_type == Run::RT_Iteration || R.aggregate_name == "median"))
        continue;
      auto Get = [&](const char *Name) {
        auto It = R.counters.find(Name);
        return It == R.counters.end() ? 0.0 : double(It->second);
      };
      Counts[std::stol(R.run_name.args)] = {Get("values"), Get("heap_allocs_per_run"), Get("heap_allocs_per_node")};
    }
    RatioReporter::ReportRuns(Runs);
  }
  std::map<long, Count> Counts;
};

} // namespace

int main(int argc, char **argv) {
#ifdef SARVOTH_BENCH_COUNTS_MALLOC
  const bool CountsMalloc = true;
#else
  const bool CountsMalloc = false;
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  Reporter R;
  benchmark::RunSpecifiedBenchmarks(&R);
  R.PrintRatios("Instruction selection against LLVM 14's AMDGPU target",
                {{"reference kernels to the end of finalize-isel", "BM_SarvothSelection", "BM_AMDGPUSelection"},
                 {"the same, the peer's kernels one module each", "BM_SarvothSelection",
                  "BM_AMDGPUSelectionPerKernel"}});
  for (const auto &[Args, C] : R.Counts)
    std::printf("  lane forwarding over %.0f values: %.2f heap allocations per run, %.4f per node%s\n", C.Values,
                C.Allocations, C.PerNode, CountsMalloc ? "" : " (allocation operators only)");
  benchmark::Shutdown();
  return 0;
}

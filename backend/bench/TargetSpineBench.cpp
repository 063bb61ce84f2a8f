//===- TargetSpineBench.cpp - Target machines and reserved registers ------===//
//
// Creating a target machine for each GPU core, computing the reserved
// registers of a kernel that makes a call, and the whole code-generation
// pipeline per emitted instruction, against LLVM 14's AMDGPU target
// (amdgcn-amd-amdhsa, gfx900) doing the same through the same registry.
//
//===----------------------------------------------------------------------===//

#include "PeerTargets.h"
#include "ReferenceKernels.h"
#include "vesk_bench_ratio.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothAsmPrinter.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/ADT/SmallString.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

const char *const Cores[] = {"tJUx",      "tJUx.r0p0", "tJUx.r0p1", "tLUx",      "tLUx.r0p0",
                             "tQAx",      "tQAx.r0p0", "tWOx",      "tWOx.r0p0", "tWOx.r0p1",
                             "tWOx.r1p0", "tXEx",      "tXEx.r0p0", "tZIx",      "tZIx.r0p0"};

using sarvoth_bench::createTargetMachine;

void BM_SarvothTargetMachine(benchmark::State &State) {
  sarvoth_bench::initializeTargetsWithPeer(/*PeerAsmPrinter=*/true);
  const char *CPU = Cores[State.range(0)];
  for (auto _ : State)
    benchmark::DoNotOptimize(createTargetMachine("sarvoth32", CPU));
  State.SetLabel(CPU);
}
BENCHMARK(BM_SarvothTargetMachine)->DenseRange(0, 14);

void BM_AMDGPUTargetMachine(benchmark::State &State) {
  sarvoth_bench::initializeTargetsWithPeer(/*PeerAsmPrinter=*/true);
  for (auto _ : State)
    benchmark::DoNotOptimize(createTargetMachine("amdgcn-amd-amdhsa", "gfx900"));
}
BENCHMARK(BM_AMDGPUTargetMachine)->DenseRange(0, 14);

/// A kernel that calls a function, with its machine function.
struct CallingKernel {
  CallingKernel(TargetMachine &TM, StringRef IR) : MMI(static_cast<LLVMTargetMachine *>(&TM)) {
    SMDiagnostic Error;
    M = parseAssemblyString(IR, Error, Context);
    if (!M)
      std::abort();
    M->setDataLayout(TM.createDataLayout());
    MMI.initialize();
    MF = &MMI.getOrCreateMachineFunction(*M->getFunction("kernel"));
    MF->getFrameInfo().setHasCalls(true);
  }
  LLVMContext Context;
  std::unique_ptr<Module> M;
  MachineModuleInfo MMI;
  MachineFunction *MF;
};

void runReservedRegs(benchmark::State &State, StringRef Triple, StringRef CPU, StringRef IR) {
  sarvoth_bench::initializeTargetsWithPeer(/*PeerAsmPrinter=*/true);
  auto TM = createTargetMachine(Triple, CPU);
  CallingKernel Kernel(*TM, IR);
  const TargetRegisterInfo *TRI = Kernel.MF->getSubtarget().getRegisterInfo();
  for (auto _ : State)
    benchmark::DoNotOptimize(TRI->getReservedRegs(*Kernel.MF));
}

void BM_SarvothReservedRegs(benchmark::State &State) {
  runReservedRegs(State, "sarvoth32", "tWOx.r0p1", R"(
define void @callee() { ret void }
define void @kernel() !feature_set !1 {
  call void @callee()
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void ()* @kernel}
!1 = !{i32 34}
)");
}
BENCHMARK(BM_SarvothReservedRegs);

void BM_AMDGPUReservedRegs(benchmark::State &State) {
  runReservedRegs(State, "amdgcn-amd-amdhsa", "gfx900", R"(
define void @callee() { ret void }
define amdgpu_kernel void @kernel() {
  call void @callee()
  ret void
}
)");
}
BENCHMARK(BM_AMDGPUReservedRegs);

/// The lines of an assembly text that Counts accepts, given the line and
/// the line without its indentation.
unsigned countLines(StringRef Assembly, function_ref<bool(StringRef Line, StringRef Text)> Counts) {
  unsigned Count = 0;
  SmallVector<StringRef, 0> Lines;
  Assembly.split(Lines, '\n');
  for (StringRef Line : Lines)
    Count += Counts(Line, Line.ltrim());
  return Count;
}

/// Instruction lines of an assembly text: indented, not a directive.
unsigned countInstructions(StringRef Assembly) {
  return countLines(Assembly, [](StringRef Line, StringRef Text) {
    return Text.size() != Line.size() && !Text.empty() && isAlpha(Text.front());
  });
}


// The whole pipeline over the reference kernels both back ends compile:
// each GPU kernel as the compiler hands it to the back end, the other
// target's from clang-14's module of the same source. Each run parses its
// modules from text and emits an object file; the emitted instructions are
// counted as the bytes it processed, so the ratio of the time per byte is
// the ratio of the time per instruction.

using sarvoth_bench::ErrorCounter;
using sarvoth_bench::readFile;

/// Parses Text and generates code for it into OS as the compiler's driver
/// does: no verifier, the GPU's library calls unavailable. The number of
/// errors reported.
unsigned compileText(TargetMachine &TM, StringRef Text, CodeGenFileType Type, raw_pwrite_stream &OS) {
  LLVMContext Context;
  unsigned Errors = 0;
  Context.setDiagnosticHandler(std::make_unique<ErrorCounter>(Errors));
  SMDiagnostic Error;
  std::unique_ptr<Module> M = parseAssemblyString(Text, Error, Context);
  if (!M)
    std::abort();
  M->setDataLayout(TM.createDataLayout());
  legacy::PassManager PM;
  TargetLibraryInfoImpl Library(TM.getTargetTriple());
  Library.disableAllFunctions();
  PM.add(new TargetLibraryInfoWrapperPass(Library));
  if (TM.addPassesToEmitFile(PM, OS, nullptr, Type, /*DisableVerify=*/true))
    std::abort();
  PM.run(*M);
  return Errors;
}

/// The peer's whole pipeline over the module Text, per emitted instruction.
void runPeerCodegen(benchmark::State &State, const std::string &Text) {
  sarvoth_bench::initializeTargetsWithPeer(/*PeerAsmPrinter=*/true);
  auto TM = createTargetMachine("amdgcn-amd-amdhsa", "gfx900");
  SmallString<0> Assembly;
  {
    raw_svector_ostream OS(Assembly);
    if (compileText(*TM, Text, CGFT_AssemblyFile, OS))
      std::abort();
  }
  unsigned Instructions = countInstructions(Assembly);
  for (auto _ : State) {
    SmallString<0> Object;
    raw_svector_ostream OS(Object);
    if (compileText(*TM, Text, CGFT_ObjectFile, OS))
      std::abort();
    benchmark::DoNotOptimize(Object.data());
  }
  State.counters["instructions"] = Instructions;
  State.counters["ns_per_instruction"] = benchmark::Counter(
      double(Instructions) * State.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  State.SetBytesProcessed(int64_t(Instructions) * State.iterations());
}

// The reference for the code-generation pipeline: time per emitted
// instruction compiling all the reference kernels for gfx900, parsing
// included.
void BM_AMDGPUCodegenPerInstruction(benchmark::State &State) { runPeerCodegen(State, readFile(VESK_REFERENCE_IR)); }
BENCHMARK(BM_AMDGPUCodegenPerInstruction)->Unit(benchmark::kMicrosecond);

/// The instructions of the GPU's assembly text: the FMA ("*") and ADD ("+")
/// slots of its clauses' tuples, one per line, the NOPs that fill empty
/// slots left out.
unsigned countSarvothInstructions(StringRef Assembly) {
  return countLines(Assembly, [](StringRef, StringRef Text) {
    return (Text.startswith("*") || Text.startswith("+")) && !Text.drop_front().startswith("NOP");
  });
}

/// Whether the kernel compiles without an error, tried in a child process.
bool compilesInChild(TargetMachine &TM, StringRef Text) {
  return sarvoth_bench::succeedsInChild([&] {
    SmallString<0> Object;
    raw_svector_ostream OS(Object);
    return compileText(TM, Text, CGFT_ObjectFile, OS) == 0;
  });
}

/// The reference kernels our back end compiles today, each its prepared
/// module's text; the names of those it does not.
struct SarvothKernelSet {
  std::vector<std::string> Names, Texts, Failing;
  unsigned Instructions = 0;
};

const SarvothKernelSet &sarvothKernels(TargetMachine &TM) {
  static SarvothKernelSet Set = [&] {
    SarvothKernelSet S;
    for (const char *Name : sarvoth_bench::ReferenceKernels) {
      std::string Text = sarvoth_bench::preparedKernelText(Name);
      if (!compilesInChild(TM, Text)) {
        S.Failing.push_back(Name);
        continue;
      }
      SmallString<0> Assembly;
      raw_svector_ostream OS(Assembly);
      if (compileText(TM, Text, CGFT_AssemblyFile, OS))
        std::abort();
      S.Instructions += countSarvothInstructions(Assembly);
      S.Names.push_back(Name);
      S.Texts.push_back(std::move(Text));
    }
    return S;
  }();
  return Set;
}

std::unique_ptr<TargetMachine> createSarvoth() {
  sarvoth_bench::initializeTargetsWithPeer(/*PeerAsmPrinter=*/true);
  LLVMInitializeSarvothAsmPrinter();
  return createTargetMachine("sarvoth32---qvb2", "tWOx.r0p0");
}

void BM_SarvothCodegenPerInstruction(benchmark::State &State) {
  auto TM = createSarvoth();
  const SarvothKernelSet &Set = sarvothKernels(*TM);
  if (Set.Names.empty()) {
    State.SkipWithError("no reference kernel compiles");
    return;
  }
  for (auto _ : State) {
    for (const std::string &Text : Set.Texts) {
      SmallString<0> Object;
      raw_svector_ostream OS(Object);
      if (compileText(*TM, Text, CGFT_ObjectFile, OS))
        std::abort();
      benchmark::DoNotOptimize(Object.data());
    }
  }
  State.SetLabel(sarvoth_bench::kernelSetLabel(Set.Names, Set.Failing));
  State.counters["instructions"] = Set.Instructions;
  State.SetBytesProcessed(int64_t(Set.Instructions) * State.iterations());
}
BENCHMARK(BM_SarvothCodegenPerInstruction)->Unit(benchmark::kMicrosecond);

void BM_AMDGPUCodegenPerInstructionSameKernels(benchmark::State &State) {
  runPeerCodegen(State, sarvoth_bench::peerModuleText(sarvothKernels(*createSarvoth()).Names));
}
BENCHMARK(BM_AMDGPUCodegenPerInstructionSameKernels)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  int Status = vesk_bench::RunAndPrintRatios(
      argc, argv, "GPU target spine against LLVM 14's AMDGPU target",
      {{"target machine creation", "BM_SarvothTargetMachine", "BM_AMDGPUTargetMachine"},
       {"reserved registers of a calling kernel", "BM_SarvothReservedRegs", "BM_AMDGPUReservedRegs"},
       {"code generation per emitted instruction", "BM_SarvothCodegenPerInstruction",
        "BM_AMDGPUCodegenPerInstructionSameKernels"}});
  return Status;
}

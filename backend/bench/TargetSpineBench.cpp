//===- TargetSpineBench.cpp - Target machines and reserved registers ------===//
//
// Creating a target machine for each GPU core, and computing the reserved
// registers of a kernel that makes a call, against LLVM 14's AMDGPU target
// (amdgcn-amd-amdhsa, gfx900) doing the same through the same registry.
//
//===----------------------------------------------------------------------===//

#include "PeerTargets.h"
#include "vesk_bench_ratio.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/ADT/SmallString.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include <cstdlib>
#include <memory>

using namespace llvm;

namespace {

const char *const Cores[] = {"tJUx",      "tJUx.r0p0", "tJUx.r0p1", "tLUx",      "tLUx.r0p0",
                             "tQAx",      "tQAx.r0p0", "tWOx",      "tWOx.r0p0", "tWOx.r0p1",
                             "tWOx.r1p0", "tXEx",      "tXEx.r0p0", "tZIx",      "tZIx.r0p0"};

std::unique_ptr<TargetMachine> create(StringRef TripleText, StringRef CPU) {
  std::string Error;
  Triple TT(TripleText);
  const Target *T = TripleText.startswith("sarvoth")
                        ? TargetRegistry::lookupTarget(TripleText.str(), TT, Error)
                        : TargetRegistry::lookupTarget(TT.str(), Error);
  if (!T)
    std::abort();
  return std::unique_ptr<TargetMachine>(
      T->createTargetMachine(TT.str(), CPU, "", TargetOptions(), None, None, CodeGenOpt::Default));
}

void BM_SarvothTargetMachine(benchmark::State &State) {
  sarvoth_bench::initializeTargetsWithPeer(/*PeerAsmPrinter=*/true);
  const char *CPU = Cores[State.range(0)];
  for (auto _ : State)
    benchmark::DoNotOptimize(create("sarvoth32", CPU));
  State.SetLabel(CPU);
}
BENCHMARK(BM_SarvothTargetMachine)->DenseRange(0, 14);

void BM_AMDGPUTargetMachine(benchmark::State &State) {
  sarvoth_bench::initializeTargetsWithPeer(/*PeerAsmPrinter=*/true);
  for (auto _ : State)
    benchmark::DoNotOptimize(create("amdgcn-amd-amdhsa", "gfx900"));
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
  auto TM = create(Triple, CPU);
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

/// Instruction lines of an assembly text: indented, not a directive.
unsigned countInstructions(StringRef Assembly) {
  unsigned Count = 0;
  SmallVector<StringRef, 0> Lines;
  Assembly.split(Lines, '\n');
  for (StringRef Line : Lines) {
    StringRef Text = Line.ltrim();
    if (Text.size() != Line.size() && !Text.empty() && isAlpha(Text.front()))
      ++Count;
  }
  return Count;
}

/// Parses the reference kernels and generates code for them into OS.
void compileReference(TargetMachine &TM, CodeGenFileType Type, raw_pwrite_stream &OS) {
  LLVMContext Context;
  SMDiagnostic Error;
  std::unique_ptr<Module> M = parseIRFile(VESK_REFERENCE_IR, Error, Context);
  if (!M)
    std::abort();
  M->setDataLayout(TM.createDataLayout());
  legacy::PassManager PM;
  if (TM.addPassesToEmitFile(PM, OS, nullptr, Type))
    std::abort();
  PM.run(*M);
}

// The reference for the code-generation pipeline: time per emitted
// instruction compiling the reference kernels for gfx900, parsing included.
void BM_AMDGPUCodegenPerInstruction(benchmark::State &State) {
  sarvoth_bench::initializeTargetsWithPeer(/*PeerAsmPrinter=*/true);
  auto TM = create("amdgcn-amd-amdhsa", "gfx900");
  SmallString<0> Assembly;
  {
    raw_svector_ostream OS(Assembly);
    compileReference(*TM, CGFT_AssemblyFile, OS);
  }
  unsigned Instructions = countInstructions(Assembly);
  for (auto _ : State) {
    SmallString<0> Object;
    raw_svector_ostream OS(Object);
    compileReference(*TM, CGFT_ObjectFile, OS);
    benchmark::DoNotOptimize(Object.data());
  }
  State.counters["instructions"] = Instructions;
  State.counters["ns_per_instruction"] = benchmark::Counter(
      double(Instructions) * State.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AMDGPUCodegenPerInstruction)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "GPU target spine against LLVM 14's AMDGPU target",
      {{"target machine creation", "BM_SarvothTargetMachine", "BM_AMDGPUTargetMachine"},
       {"reserved registers of a calling kernel", "BM_SarvothReservedRegs",
        "BM_AMDGPUReservedRegs"}});
}

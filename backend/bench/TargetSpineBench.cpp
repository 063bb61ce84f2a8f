//===- TargetSpineBench.cpp - Target machines and reserved registers ------===//
//
// Creating a target machine for each GPU core, and computing the reserved
// registers of a kernel that makes a call, against LLVM 14's AMDGPU target
// (amdgcn-amd-amdhsa, gfx900) doing the same through the same registry.
//
//===----------------------------------------------------------------------===//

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
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include <cstdlib>
#include <memory>

extern "C" void LLVMInitializeAMDGPUTargetInfo();
extern "C" void LLVMInitializeAMDGPUTarget();
extern "C" void LLVMInitializeAMDGPUTargetMC();

using namespace llvm;

namespace {

const char *const Cores[] = {"tJUx",      "tJUx.r0p0", "tJUx.r0p1", "tLUx",      "tLUx.r0p0",
                             "tQAx",      "tQAx.r0p0", "tWOx",      "tWOx.r0p0", "tWOx.r0p1",
                             "tWOx.r1p0", "tXEx",      "tXEx.r0p0", "tZIx",      "tZIx.r0p0"};

void initialize() {
  LLVMInitializeSarvothTargetInfo();
  LLVMInitializeSarvothTarget();
  LLVMInitializeSarvothTargetMC();
  LLVMInitializeAMDGPUTargetInfo();
  LLVMInitializeAMDGPUTarget();
  LLVMInitializeAMDGPUTargetMC();
}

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
  initialize();
  const char *CPU = Cores[State.range(0)];
  for (auto _ : State)
    benchmark::DoNotOptimize(create("sarvoth32", CPU));
  State.SetLabel(CPU);
}
BENCHMARK(BM_SarvothTargetMachine)->DenseRange(0, 14);

void BM_AMDGPUTargetMachine(benchmark::State &State) {
  initialize();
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
  initialize();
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

} // namespace

int main(int argc, char **argv) {
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "GPU target spine against LLVM 14's AMDGPU target",
      {{"target machine creation", "BM_SarvothTargetMachine", "BM_AMDGPUTargetMachine"},
       {"reserved registers of a calling kernel", "BM_SarvothReservedRegs",
        "BM_AMDGPUReservedRegs"}});
}

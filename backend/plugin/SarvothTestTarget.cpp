//===- SarvothTestTarget.cpp - A GPU target machine for opt-14 ------------===//
//
// opt-14 never builds a target machine for our targets. The test-only pass
// "-sarvoth-test-target" builds one for the process, for the core named by
// "-sarvoth-test-cpu" (tQAx when empty) and the architecture named by
// "-sarvoth-test-arch", and hands opt that machine's own pass configuration,
// an immutable pass: the IR passes created by name then find their
// subtarget through it, as they do under llc.
//
//===----------------------------------------------------------------------===//

#include "llvm/ADT/Triple.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include <memory>
#include <string>

using namespace llvm;

namespace {

cl::opt<std::string> TestCPU("sarvoth-test-cpu", cl::Hidden, cl::init(""),
                             cl::desc("GPU core of the target machine of -sarvoth-test-target (default tQAx)"));
cl::opt<std::string> TestArch("sarvoth-test-arch", cl::Hidden, cl::init("sarvoth32"),
                              cl::desc("Architecture of -sarvoth-test-target: sarvoth32 or sarvoth"));

LLVMTargetMachine &testTargetMachine() {
  static std::unique_ptr<TargetMachine> Machine = [] {
    std::string Error;
    Triple TT(TestArch);
    const Target *T = TargetRegistry::lookupTarget(TestArch, TT, Error);
    if (!T || (TestArch != "sarvoth32" && TestArch != "sarvoth"))
      report_fatal_error(Twine("-sarvoth-test-arch names no GPU architecture: ") + TestArch.getValue());
    std::string CPU = TestCPU.empty() ? std::string("tQAx") : TestCPU.getValue();
    return std::unique_ptr<TargetMachine>(
        T->createTargetMachine(TT.str(), CPU, "", TargetOptions(), None, None, CodeGenOpt::Default));
  }();
  return static_cast<LLVMTargetMachine &>(*Machine);
}

Pass *createTestTargetPassConfig() {
  // The configuration only keeps the manager it is made for; opt adds it to
  // its own manager as an immutable pass.
  static legacy::PassManager Unused;
  return testTargetMachine().createPassConfig(Unused);
}

char TestTargetID = 0;

struct RegisterTestTarget {
  RegisterTestTarget() {
    static PassInfo Info("Sarvoth target machine for IR passes", "sarvoth-test-target", &TestTargetID,
                         createTestTargetPassConfig, /*isCFGOnly=*/false, /*is_analysis=*/false);
    PassRegistry::getPassRegistry()->registerPass(Info);
  }
} Registration;

} // namespace

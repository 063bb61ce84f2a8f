//===- MIRFixture.h - Machine functions parsed from MIR text ----*- C++ -*-===//

#ifndef SARVOTH_SCHED_TESTS_MIRFIXTURE_H
#define SARVOTH_SCHED_TESTS_MIRFIXTURE_H

#include "../../target/tests/TestTargets.h"

#include "llvm/CodeGen/MIRParser/MIRParser.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/Support/MemoryBuffer.h"

#include <memory>

namespace sarvoth_test {

/// A module and its machine functions read from MIR text, for a core.
struct MIRFixture {
  explicit MIRFixture(llvm::StringRef MIR, llvm::StringRef CPU = "tQAx", llvm::StringRef FS = "")
      : TM(makeTargetMachine("sarvoth32", CPU, FS)) {
    // The buffer is a copy, so the caller's text need not outlive this constructor.
    auto Parser = llvm::createMIRParser(llvm::MemoryBuffer::getMemBufferCopy(MIR), Context);
    M = Parser ? Parser->parseIRModule() : nullptr;
    if (!M) {
      ADD_FAILURE() << "the MIR's module does not parse";
      return;
    }
    M->setDataLayout(TM->createDataLayout());
    MMI = std::make_unique<llvm::MachineModuleInfo>(TM.get());
    // Returns true on an error, as LLVM parsers commonly do.
    if (Parser->parseMachineFunctions(*M, *MMI))
      ADD_FAILURE() << "the MIR's machine functions do not parse";
  }

  // The name must be that of a function in the module's IR, because the lookup result is
  // dereferenced before the check.
  llvm::MachineFunction &mf(llvm::StringRef Name) {
    llvm::MachineFunction *MF = MMI->getMachineFunction(*M->getFunction(Name));
    EXPECT_NE(MF, nullptr) << Name.str();
    return *MF;
  }

  // Members are destroyed in reverse order, so the order matters: MMI goes before the module and
  // the target machine it was built from, and the module before its context.
  std::unique_ptr<llvm::SarvothTargetMachine> TM;
  llvm::LLVMContext Context;
  std::unique_ptr<llvm::Module> M;
  std::unique_ptr<llvm::MachineModuleInfo> MMI;
};

} // namespace sarvoth_test

#endif

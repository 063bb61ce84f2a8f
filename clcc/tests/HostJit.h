//===- HostJit.h - Test modules compiled for the host ---------------------===//

#ifndef CLCC_TESTS_HOSTJIT_H
#define CLCC_TESTS_HOSTJIT_H

#include "llvm/ExecutionEngine/Orc/LLJIT.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Host.h"
#include "llvm/Support/TargetSelect.h"

#include "gtest/gtest.h"

#include <memory>

namespace clcc {

/// M compiled by LLVM's JIT for the baseline processor of the host's
/// architecture: the tests check the IR, not the host's vector extensions.
/// M takes the host's triple and data layout. Null, with the test failed,
/// when the JIT cannot take it.
inline std::unique_ptr<llvm::orc::LLJIT> compileForHost(std::unique_ptr<llvm::Module> M,
                                                         std::unique_ptr<llvm::LLVMContext> Context) {
  llvm::InitializeNativeTarget();
  llvm::InitializeNativeTargetAsmPrinter();
  llvm::orc::JITTargetMachineBuilder Machine{llvm::Triple(llvm::sys::getProcessTriple())};
  Machine.setCPU("");
  llvm::Expected<std::unique_ptr<llvm::orc::LLJIT>> Jit =
      llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(std::move(Machine)).create();
  if (!Jit) {
    ADD_FAILURE() << llvm::toString(Jit.takeError());
    return nullptr;
  }
  M->setTargetTriple(llvm::sys::getProcessTriple());
  M->setDataLayout((*Jit)->getDataLayout());
  if (llvm::Error E = (*Jit)->addIRModule(llvm::orc::ThreadSafeModule(std::move(M), std::move(Context)))) {
    ADD_FAILURE() << llvm::toString(std::move(E));
    return nullptr;
  }
  return std::move(*Jit);
}

/// The address of the function Name that Jit compiled, as a Fn; null, with
/// the test failed, when Jit is null or has no such function.
template <typename Fn> Fn *lookupHostFunction(llvm::orc::LLJIT *Jit, llvm::StringRef Name) {
  if (!Jit)
    return nullptr;
  llvm::Expected<llvm::JITEvaluatedSymbol> Symbol = Jit->lookup(Name);
  if (!Symbol) {
    ADD_FAILURE() << llvm::toString(Symbol.takeError());
    return nullptr;
  }
  return reinterpret_cast<Fn *>(Symbol->getAddress());
}

} // namespace clcc

#endif // CLCC_TESTS_HOSTJIT_H

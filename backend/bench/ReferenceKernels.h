//===- ReferenceKernels.h - The reference kernels on both back ends -*- C++ -*-===//
//
// Benchmarks that set our back end against LLVM 14's gfx900 back end on the
// reference kernels read each GPU kernel as the compiler hands it to the
// back end (one prepared module per kernel) and clang-14's module of the
// same source, cut to the kernels our back end compiles today. Include it in
// one file of a benchmark program that defines VESK_REFERENCE_IR and
// VESK_SARVOTH_PREPARED_DIR.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_BENCH_REFERENCEKERNELS_H
#define SARVOTH_BENCH_REFERENCEKERNELS_H

#include "PeerTargets.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/DiagnosticHandler.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace sarvoth_bench {

const char *const ReferenceKernels[] = {"vector_add", "saxpy_loop", "reduce", "mandel"};

/// A target machine of the registry at the default optimisation level; our
/// target is looked up by its architecture.
inline std::unique_ptr<llvm::TargetMachine> createTargetMachine(llvm::StringRef TripleText, llvm::StringRef CPU) {
  std::string Error;
  llvm::Triple TT(TripleText);
  const llvm::Target *T = TripleText.startswith("sarvoth")
                              ? llvm::TargetRegistry::lookupTarget(TripleText.split('-').first.str(), TT, Error)
                              : llvm::TargetRegistry::lookupTarget(TT.str(), Error);
  if (!T)
    std::abort();
  return std::unique_ptr<llvm::TargetMachine>(T->createTargetMachine(
      TT.str(), CPU, "", llvm::TargetOptions(), llvm::None, llvm::None, llvm::CodeGenOpt::Default));
}

/// Counts the errors the back end reports instead of ending the process.
struct ErrorCounter : llvm::DiagnosticHandler {
  unsigned &Errors;
  explicit ErrorCounter(unsigned &Errors) : Errors(Errors) {}
  bool handleDiagnostics(const llvm::DiagnosticInfo &Diagnostic) override {
    if (Diagnostic.getSeverity() == llvm::DS_Error)
      ++Errors;
    return true;
  }
};

inline std::string readFile(const std::string &Path) {
  llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> Buffer = llvm::MemoryBuffer::getFile(Path);
  if (!Buffer)
    std::abort();
  return (*Buffer)->getBuffer().str();
}

/// Whether Work answers true in a child process, its messages dropped: a
/// kernel the back end cannot compile yet may also stop the process.
inline bool succeedsInChild(llvm::function_ref<bool()> Work) {
  std::fflush(nullptr);
  pid_t Child = fork();
  if (Child < 0)
    std::abort();
  if (Child == 0) {
    // The child's messages would only repeat what the parent reports.
    if (!std::freopen("/dev/null", "w", stderr))
      _exit(3);
    _exit(Work() ? 0 : 1);
  }
  int Status = 0;
  if (waitpid(Child, &Status, 0) != Child)
    std::abort();
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

/// The text of the prepared module of one reference kernel.
inline std::string preparedKernelText(const char *Name) {
  return readFile(std::string(VESK_SARVOTH_PREPARED_DIR) + "/reference_prepared_" + Name + ".ll");
}

/// clang-14's module of the reference kernels with only the kernels in
/// Names kept, as text.
inline std::string peerModuleText(llvm::ArrayRef<std::string> Names) {
  llvm::LLVMContext Context;
  llvm::SMDiagnostic Error;
  std::unique_ptr<llvm::Module> M = llvm::parseIRFile(VESK_REFERENCE_IR, Error, Context);
  if (!M)
    std::abort();
  for (const char *Kernel : ReferenceKernels)
    if (!llvm::is_contained(Names, Kernel))
      if (llvm::Function *F = M->getFunction(Kernel))
        F->eraseFromParent();
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  M->print(OS, nullptr);
  return OS.str();
}

/// Names joined by commas.
inline std::string joinNames(llvm::ArrayRef<std::string> Names) {
  std::string Joined;
  for (const std::string &Name : Names)
    Joined += (Joined.empty() ? "" : ",") + Name;
  return Joined;
}

/// The label of a run over the kernels Names, naming those left out.
inline std::string kernelSetLabel(llvm::ArrayRef<std::string> Names, llvm::ArrayRef<std::string> Failing) {
  std::string Label = joinNames(Names);
  return Failing.empty() ? Label : Label + " (not compiling: " + joinNames(Failing) + ")";
}

} // namespace sarvoth_bench

#endif

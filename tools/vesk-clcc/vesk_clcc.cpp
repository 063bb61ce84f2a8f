//===- vesk_clcc.cpp - Developer driver of the OpenCL C compiler ----------===//
//
//   vesk-clcc -frontend-only [build options...] <file.cl>
//
// Runs the compiler's front end alone on one file with the build options:
// prints the generated module on standard output, as "-emit=frontend" prints
// it, and the build log on standard error, and exits with the front end's
// status. Every printed module has passed LLVM's verifier; a module that does
// not pass is a compiler fault and ends the run with status 1.
//
//===----------------------------------------------------------------------===//

#include "clcc/ClccOptions.h"
#include "clcc/frontend/ClccFrontend.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <string>
#include <vector>

using namespace llvm;

namespace {

constexpr int StatusUsage = 2;

int usage() {
  errs() << "usage: vesk-clcc -frontend-only [build options...] <file.cl>\n";
  return StatusUsage;
}

int runFrontendOnly(ArrayRef<std::string> Args) {
  clcc::ClccOptions Options(errs());
  if (int Status = Options.parse(Args, clcc::ModeCompile))
    return Status;
  if (Options.inputFiles().size() != 1)
    return usage();

  const std::string &Path = Options.inputFiles().front();
  ErrorOr<std::unique_ptr<MemoryBuffer>> Source = MemoryBuffer::getFile(Path, /*IsText=*/true);
  if (!Source) {
    errs() << "vesk-clcc: cannot read '" << Path << "': " << Source.getError().message() << "\n";
    return StatusUsage;
  }

  int Status = 0;
  std::unique_ptr<clcc::ClccFrontend> Frontend = clcc::ClccFrontend::create(Options, Status);
  if (!Frontend)
    return Status;
  Frontend->setMainSource((*Source)->getBuffer());
  Frontend->addCurrentDirectorySearch();

  LLVMContext Context;
  std::unique_ptr<Module> M;
  Status = Frontend->buildPrelude(Path, Context, M);
  if (Status != 0)
    return Status;
  if (verifyModule(*M, &errs())) {
    errs() << "vesk-clcc: the front end produced an invalid module\n";
    return 1;
  }
  M->print(outs(), nullptr);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  if (Args.empty() || Args.front() != "-frontend-only")
    return usage();
  Args.erase(Args.begin());
  return runFrontendOnly(Args);
}

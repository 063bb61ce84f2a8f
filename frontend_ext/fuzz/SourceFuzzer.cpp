//===- SourceFuzzer.cpp - OpenCL C sources from outside -------------------===//
//
// Program sources come from the application. The first byte picks the
// language version and the pointer width; the rest is the source, compiled by
// the whole front end with the compiler's attributes, pragmas, checks and
// module steps. Every outcome is success with a module LLVM's verifier
// accepts, or status 60 with an error in the build log.
//
//===----------------------------------------------------------------------===//

#include "clcc/ClccOptions.h"
#include "clcc/frontend/ClccFrontend.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"

#include <cstdint>
#include <cstdlib>

using namespace clcc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0)
    return 0;
  static const char *const Versions[] = {"-cl-std=CL1.2", "-cl-std=CL2.0", "-cl-std=CL1.1"};
  ClccTargetDesc Target;
  Target.PointerWidth = (Data[0] & 0x80) ? 64 : 32;
  ClccOptions Options(Target, /*Developer=*/false);
  if (Options.parseOptionText(Versions[(Data[0] & 0x7f) % 3], ModeBuild) != 0)
    std::abort();

  int Status = 0;
  std::unique_ptr<ClccFrontend> Frontend = ClccFrontend::create(Options, Status);
  if (!Frontend)
    std::abort();
  Frontend->setMainSource(llvm::StringRef(reinterpret_cast<const char *>(Data + 1), Size - 1));
  llvm::LLVMContext Context;
  std::unique_ptr<llvm::Module> M;
  Status = Frontend->buildPrelude("<source>", Context, M);
  if (Status == 0 && (!M || llvm::verifyModule(*M)))
    std::abort();
  if (Status != 0 && (Status != 60 || M || Options.diagnostics().errors().empty()))
    std::abort();
  return 0;
}

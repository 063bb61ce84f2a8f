//===- FrontendTestUtil.h - Compiling a program for the front-end tests ---===//

#ifndef CLCC_FRONTEND_TESTS_FRONTENDTESTUTIL_H
#define CLCC_FRONTEND_TESTS_FRONTENDTESTUTIL_H

#include "clcc/ClccOptions.h"
#include "clcc/frontend/ClccFrontend.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace clcc {

/// One compilation as the compiler object runs it.
struct Compilation {
  int Status = -1;
  std::unique_ptr<llvm::Module> Module;
  std::string Log;
  uint32_t Extensions = 0;
  std::string Predefines;
};

inline Compilation compileProgram(llvm::LLVMContext &Context, const std::string &Source,
                                  const std::string &OptionText = "",
                                  const std::vector<std::pair<std::string, std::string>> &Headers = {},
                                  uint32_t PointerWidth = 32, bool Fp64 = false) {
  Compilation Result;
  ClccTargetDesc Target;
  Target.PointerWidth = PointerWidth;
  Target.Fp64ForTesting = Fp64;
  ClccOptions Options(Target, /*Developer=*/false);
  Result.Status = Options.parseOptionText(OptionText, ModeBuild);
  if (Result.Status == 0) {
    std::unique_ptr<ClccFrontend> Frontend = ClccFrontend::create(Options, Result.Status);
    if (Frontend) {
      Result.Extensions = Frontend->getExtensionWord();
      Result.Predefines = Frontend->getPredefines();
      for (const auto &Header : Headers)
        Frontend->addSourceBuffer(Header.first, Header.second);
      Frontend->setMainSource(Source);
      Frontend->addCurrentDirectorySearch();
      Result.Status = Frontend->buildPrelude("<source>", Context, Result.Module);
    }
  }
  Result.Log = Options.getBuildLog();
  return Result;
}

} // namespace clcc

#endif // CLCC_FRONTEND_TESTS_FRONTENDTESTUTIL_H

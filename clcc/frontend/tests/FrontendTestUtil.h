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

/// How many overloads of Name the program sees: the program calls it with
/// arguments no overload takes, and clang lists each candidate (or, for a
/// lone declaration, rejects the call against it). 0 when the name stays
/// undeclared. The front end must answer the call with status 60.
inline int countDeclaredOverloads(const std::string &Name, const std::string &Options = "", uint32_t PointerWidth = 32,
                                 bool Fp64 = false, std::string *Failure = nullptr) {
  llvm::LLVMContext Context;
  std::string Source = "struct NoBuiltinTakesThis { int x; };\n"
                       "kernel void k() { struct NoBuiltinTakesThis z; " +
                       Name + "(z, z, z, z, z, z, z, z); }\n";
  Compilation C = compileProgram(Context, Source, Options, {}, PointerWidth, Fp64);
  std::string Ignored;
  std::string &Why = Failure ? *Failure : Ignored;
  if (C.Status != 60)
    Why = "status " + std::to_string(C.Status) + " for " + Name + "\n" + C.Log;
  if (C.Log.find("implicit declaration of function '" + Name + "'") != std::string::npos)
    return 0;
  // A lone declaration: clang checks the call against it directly (a
  // variadic one takes the extra arguments).
  if (C.Log.find("too many arguments to function call") != std::string::npos ||
      C.Log.find("to parameter of incompatible type") != std::string::npos)
    return 1;
  int Count = 0;
  for (size_t At = C.Log.find("note: candidate"); At != std::string::npos; At = C.Log.find("note: candidate", At + 1))
    ++Count;
  if (Count == 0)
    Why = "no candidate listed for " + Name + "\n" + C.Log;
  return Count;
}

} // namespace clcc

#endif // CLCC_FRONTEND_TESTS_FRONTENDTESTUTIL_H

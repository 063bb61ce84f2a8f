//===- Optimizer.cpp - The middle end's steps on a program module ---------===//
//
// The steps of a build after the front end: optimise the module, then link
// the used built-in function bodies. The pass sequence and the body copying
// join these steps with the optimiser and the built-in library linker; until
// then only the recursion check runs and the library is only fetched.
//
//===----------------------------------------------------------------------===//

#include "clcc/BuildLog.h"
#include "clcc/ClccCompiler.h"
#include "clcc/ClccContext.h"
#include "clcc/ClccOptions.h"
#include "clcc/ClccStatus.h"
#include "clcc/ContainsRecursionPass.h"
#include "clcc/KernelInfo.h"

using namespace llvm;

namespace clcc {

int ClccCompiler::optimize() {
  if (!getModule()) {
    BuildLog::open(getOptions().diagnostics()) << "invalid source module.";
    return StatusFailed;
  }
  // The check wrote the build log's entry.
  if (checkRecursion(*getModule(), *this))
    return StatusFailed;
  return 0;
}

int ClccCompiler::linkBuiltins() {
  ClccOptions &Opts = getOptions();
  const bool Library = (Opts.toolFlags() & ToolCreateLibrary) != 0;
  if (!Library) {
    if (int Status = extractKernelAttributes(*this))
      return Status;
    if (int Status = analyzeImageUsage(*this))
      return Status;
  }
  if (Library)
    return 0;
  // Throws "map::at" for a configuration without a registered library.
  if (!getContext().getBuiltinLibrary(getLanguage(), getPointerWidth()))
    return StatusOutOfHostMemory;
  return 0;
}

int ClccCompiler::optimizeAndGenerate() {
  if (int Status = optimize())
    return Status;
  return linkBuiltins();
}

} // namespace clcc

//===- Optimizer.cpp - The middle end's steps on a program module ---------===//
//
// The steps of a build after the front end: optimise the module with the pass
// sequence and reject recursion, then link the used built-in function bodies
// and rewrite what the linked bodies brought in.
//
//===----------------------------------------------------------------------===//

#include "clcc/BuildLog.h"
#include "clcc/ClccCompiler.h"
#include "clcc/ClccContext.h"
#include "clcc/ClccOptions.h"
#include "clcc/ClccStatus.h"
#include "clcc/BuiltinLibraryLinker.h"
#include "clcc/ContainsRecursionPass.h"
#include "clcc/HandleProgramScopeVariables.h"
#include "clcc/KernelInfo.h"
#include "clcc/PassSequence.h"
#include "clcc/RewriteTrivialBifsPass.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/LegacyPassManager.h"

using namespace llvm;

namespace clcc {

int ClccCompiler::optimize() {
  if (!getModule()) {
    BuildLog::open(getOptions().diagnostics()) << "invalid source module.";
    return StatusFailed;
  }
  if (int Status = runPassSequence(*getModule(), getOptions(), &getContext().getPassManagers())) {
    BuildLog::open(getOptions().diagnostics()) << "Optimizations failed.";
    return Status;
  }
  // The check wrote the build log's entry.
  if (checkRecursion(*getModule(), *this))
    return StatusFailed;
  return 0;
}

int ClccCompiler::linkBuiltins() {
  ClccOptions &Opts = getOptions();
  llvm::Module *M = getModule();
  if (!M) {
    BuildLog::open(Opts.diagnostics()) << "invalid source module.";
    return StatusFailed;
  }
  // The program binary keeps the module as optimised, before any built-in
  // body joins it.
  // A reader needs the module and its string table only; the symbol table
  // for linkers is left out, which took a sixth of the writing.
  if (Opts.containerFlags() & ContainerModule) {
    SmallVector<char, 0> Buffer;
    BitcodeWriter Writer(Buffer);
    Writer.writeModule(*M);
    Writer.writeStrtab();
    BitcodeText.assign(Buffer.begin(), Buffer.end());
  }
  // A library keeps its built-in calls unlinked.
  if (Opts.toolFlags() & ToolCreateLibrary)
    return 0;
  if (int Status = extractKernelAttributes(*this))
    return Status;
  if (int Status = analyzeImageUsage(*this))
    return Status;

  // Throws "map::at" for a configuration without a registered library.
  llvm::Module *Library = getContext().getBuiltinLibrary(getLanguage(), getPointerWidth());
  if (!Library)
    return StatusOutOfHostMemory;
  int Status = linkBuiltinLibrary(*M, *Library);
  if (Status != 0)
    BuildLog::open(Opts.diagnostics()) << "BIFL linker failed.";

  // The linked bodies call trivial built-ins of their own; program-scope
  // variables exist from OpenCL C 2.0 on.
  legacy::PassManager Manager;
  Manager.add(new RewriteTrivialBifsPass(Opts));
  if (Opts.clVersion() == 200)
    Manager.add(new HandleProgramScopeVariables());
  Manager.run(*M);
  return Status;
}

int ClccCompiler::optimizeAndGenerate() {
  if (int Status = optimize())
    return Status;
  return linkBuiltins();
}

} // namespace clcc

//===- BuildSteps.cpp - A program's built-in steps, as a build runs them --===//

#include "BuildSteps.h"

#include "clcc/BuiltinLibraryLinker.h"
#include "clcc/ReplaceIntrinsicBifsPass.h"
#include "clcc/RewriteTrivialBifsPass.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace clcc {
namespace bifl {

bool resolveBuiltins(Module &Program, MemoryBufferRef Bitcode, uint32_t CoreId, std::string &Error) {
  // Function bodies stay unread until something materialises them, while the metadata is read at
  // once.
  Expected<std::unique_ptr<Module>> Library =
      getLazyBitcodeModule(Bitcode, Program.getContext(), /*ShouldLazyLoadMetadata=*/false, /*IsImporting=*/false);
  if (!Library) {
    // Program is still untouched here, as the passes run only once the library has been opened.
    Error = toString(Library.takeError());
    return false;
  }
  TrivialBifsOptions Options;
  Options.CoreId = CoreId;
  legacy::PassManager Before;
  Before.add(new RewriteTrivialBifsPass(Options));
  Before.add(new ReplaceIntrinsicBifsPass());
  Before.run(Program);
  linkBuiltinLibrary(Program, **Library);
  legacy::PassManager After;
  // A new pass object is needed, since Before owns the one it was given; both get the same Options
  // and so the same core.
  After.add(new RewriteTrivialBifsPass(Options));
  After.run(Program);
  return true;
}

} // namespace bifl
} // namespace clcc

//===- OptPlugin.cpp - The middle end's passes inside opt-14 --------------===//
//
//   opt-14 -load vesk_opt_plugin.so -enable-new-pm=0 -vesk-set-triple
//          -vesk-rewrite-trivial-bifs -vesk-core-id=0xc0000 in.ll
//
// A test tool, never part of libvesk.so. It registers the compiler's
// registered passes ("noduplicate", "contains-recursion", "kernelstats",
// "replace_math_bifs", "HandleProgramScopeVariables") through their own
// registration, and "clcc_replace_bifs_sarvoth", which only its own
// registration names (the compiler appends that pass, never registers it).
// So are "analyze-thread-dependent", "uniform-variable-analysis" and
// "fold-gpu-intrinsics".
// It adds under test-only names what the compiler creates directly:
// - "vesk-rewrite-trivial-bifs": the trivial built-in rewriting, for the core
//   given by -vesk-core-id;
// - "vesk-link-builtins": links the built-in library read (lazily, when it
//   is bitcode) from -vesk-builtin-library into the module;
// - "vesk-guarded-gvn": the GVN the compiler runs for "gvn";
// - "vesk-set-triple": sets the module's triple to -vesk-triple. opt-14
//   refuses a module whose triple names an architecture it does not know,
//   so test inputs carry the GPU's data layout and no triple.
//
//===----------------------------------------------------------------------===//

#include "clcc/BuiltinLibraryLinker.h"
#include "clcc/ContainsRecursionPass.h"
#include "clcc/HandleProgramScopeVariables.h"
#include "clcc/KernelStats.h"
#include "clcc/NoDuplicatePass.h"
#include "clcc/ReplaceIntrinsicBifsPass.h"
#include "clcc/ReplaceMathBifsPass.h"
#include "clcc/RewriteTrivialBifsPass.h"
#include "clcc/ThreadDependentAnalysis.h"
#include "clcc/UniformVariableAnalysis.h"
#include "frontend_ext/GpuIntrinsicFolding.h"
#include "frontend_ext/GpuMemoryIntrinsics.h"

#include "llvm/IR/Module.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/Pass.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/SourceMgr.h"

#include <string>

using namespace llvm;

namespace {

cl::opt<std::string> CoreIdOption("vesk-core-id", cl::desc("GPU core id of the trivial built-in rewriting"),
                                  cl::value_desc("id"), cl::init("0"));
cl::opt<std::string> TripleOption("vesk-triple", cl::desc("Triple that -vesk-set-triple gives the module"),
                                  cl::value_desc("triple"), cl::init("sarvoth32"));

cl::opt<std::string> LibraryOption("vesk-builtin-library", cl::desc("Built-in library that -vesk-link-builtins links"),
                                   cl::value_desc("file"));

class LinkBuiltinsPass : public ModulePass {
public:
  static char ID;
  LinkBuiltinsPass() : ModulePass(ID) {}
  StringRef getPassName() const override { return "Link the built-in library"; }
  bool runOnModule(Module &M) override {
    SMDiagnostic Problem;
    // The library goes when the pass ends: a program that still referred
    // into it would fail the verifier that runs next.
    std::unique_ptr<Module> Library = getLazyIRFileModule(LibraryOption, Problem, M.getContext());
    if (!Library)
      report_fatal_error(Twine("-vesk-builtin-library: ") + Problem.getMessage(), /*gen_crash_diag=*/false);
    clcc::linkBuiltinLibrary(M, *Library);
    return true;
  }
};
char LinkBuiltinsPass::ID = 0;

Pass *createRewriteTrivialBifs() {
  clcc::TrivialBifsOptions Options;
  unsigned long long CoreId = 0;
  if (StringRef(CoreIdOption).getAsInteger(0, CoreId) || CoreId > UINT32_MAX)
    report_fatal_error(Twine("-vesk-core-id: not a 32-bit number: ") + CoreIdOption, /*gen_crash_diag=*/false);
  Options.CoreId = uint32_t(CoreId);
  return new clcc::RewriteTrivialBifsPass(Options);
}

class SetTriplePass : public ModulePass {
public:
  static char ID;
  SetTriplePass() : ModulePass(ID) {}
  StringRef getPassName() const override { return "Set the module's triple"; }
  bool runOnModule(Module &M) override {
    M.setTargetTriple(TripleOption);
    return true;
  }
};
char SetTriplePass::ID = 0;

const bool Registered = [] {
  PassRegistry &Registry = *PassRegistry::getPassRegistry();
  clcc::initializeNoDuplicatePass(Registry);
  clcc::initializeKernelStatsPass(Registry);
  clcc::initializeReplaceMathBifsPass(Registry);
  clcc::initializeReplaceIntrinsicBifsPass(Registry);
  clcc::initializeHandleProgramScopeVariablesPass(Registry);
  initializeThreadDependentAnalysisPass(Registry);
  initializeUniformVariableAnalysisPass(Registry);
  fext::initializeGpuIntrinsicFoldPass(Registry);
  // "contains-recursion" registers itself when its code is loaded.
  (void)&clcc::ContainsRecursionPass::ID;
  Registry.registerPass(*new PassInfo("Rewrite trivial built-in functions", "vesk-rewrite-trivial-bifs",
                                      &clcc::RewriteTrivialBifsPass::ID, PassInfo::NormalCtor_t(createRewriteTrivialBifs),
                                      /*CFGOnly=*/false, /*IsAnalysis=*/false),
                        /*ShouldFree=*/true);
  Registry.registerPass(*new PassInfo("Link the built-in library", "vesk-link-builtins", &LinkBuiltinsPass::ID,
                                      PassInfo::NormalCtor_t(callDefaultCtor<LinkBuiltinsPass>), false, false),
                        /*ShouldFree=*/true);
  Registry.registerPass(*new PassInfo("Global Value Numbering, guarded", "vesk-guarded-gvn", &fext::GuardedGVNID,
                                      PassInfo::NormalCtor_t([]() -> Pass * { return fext::createGuardedGVNPass(); }), false,
                                      false),
                        /*ShouldFree=*/true);
  Registry.registerPass(*new PassInfo("Set the module's triple", "vesk-set-triple", &SetTriplePass::ID,
                                      PassInfo::NormalCtor_t(callDefaultCtor<SetTriplePass>), false, false),
                        /*ShouldFree=*/true);
  return true;
}();

} // namespace

//===- SarvothPassPipeline.h - Pipelines from recorded pass lists -*- C++ -*-===//
//
// Rebuilds a whole code-generation pipeline from a recorded list of pass
// arguments: each pass by its registered argument, each nested manager as a
// marker ("$>MPM", "$>FPM", "$>LPM", "$>BBPM" before its passes, "$<" after
// them). The standard code-generation analyses come first, the two
// placeholders become the target's DAG instruction selector and the greedy
// register allocator, and the target's code emission ends the run.
//
// The pipeline runs on LLVM's legacy pass manager, which nests each pass by
// its kind: function passes share a function manager and loop passes sit in
// a loop manager inside it. Every non-analysis pass runs inside a wrapper of
// its own kind that makes the IR dumps around it ("*** IR Dump Before <name>
// ***", selected by the print-before and print-after options) and applies the
// "late.codegen" marker of variant clones: on a function that carries it,
// function-level passes are skipped up to and including the one it names,
// while loop managers always run. A wrapper takes the identity of its pass,
// so that the passes requiring it find it; the print options are held off
// while the pipeline is built, so that LLVM inserts no printers of its own.
// Passes that LLVM adds because a listed pass requires them and the list
// does not name run as LLVM schedules them, unwrapped.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_PIPELINE_SARVOTHPASSPIPELINE_H
#define SARVOTH_EMIT_PIPELINE_SARVOTHPASSPIPELINE_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/Support/CodeGen.h"
#include "llvm/Support/Error.h"

#include <map>
#include <string>

namespace llvm {
class Function;
class Module;
class PassRegistry;
class SarvothTargetMachine;
class TargetLibraryInfoImpl;
class raw_pwrite_stream;

/// The managers of one rebuilt pipeline and its per-function state.
class SarvothPassPipeline {
public:
  SarvothPassPipeline();
  ~SarvothPassPipeline();
  SarvothPassPipeline(const SarvothPassPipeline &) = delete;
  SarvothPassPipeline &operator=(const SarvothPassPipeline &) = delete;

  /// Runs the pipeline over M; true when a pass changed it.
  bool run(Module &M);

  legacy::PassManager &getModuleManager() { return Manager; }

  /// Whether the passes of F are still skipped by its "late.codegen"
  /// marker before a pass named PassName; a skipped pass of that name ends
  /// the marker. Loop managers never ask.
  bool skipForLateCodegen(const Function &F, StringRef PassName);

private:
  struct LateCodegen {
    bool Active = false;
    std::string Marker;
  };
  legacy::PassManager Manager;
  std::map<const Function *, LateCodegen> Late;
};

/// Fills P from the pass arguments Args for TM, emitting FileType into Out.
/// An argument that names no registered pass is an error that names it, and
/// nothing is added.
Error buildPassPipeline(SarvothPassPipeline &P, SarvothTargetMachine &TM, CodeGenFileType FileType,
                        raw_pwrite_stream &Out, ArrayRef<std::string> Args,
                        const TargetLibraryInfoImpl *TLII = nullptr);

/// The arguments the builder adds itself or that only print:
/// "targetpassconfig", "machinemoduleinfo", "machinemoduleanalysis",
/// "print-module", "print-function", "print-bb", "machineinstr-printer".
bool isIgnoredPassArgument(StringRef Arg);

/// Registers LLVM's core, code-generation, scalar and instruction-combining
/// passes, the few further LLVM passes recorded lists name, and the target's
/// IR and machine passes. Registration happens once per process, also under
/// concurrent first calls.
void initializeSarvothPasses(PassRegistry &Registry);

} // namespace llvm

#endif

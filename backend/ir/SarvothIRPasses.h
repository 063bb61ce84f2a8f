//===- SarvothIRPasses.h - The back end's IR-level passes -------*- C++ -*-===//

#ifndef SARVOTH_IR_SARVOTHIRPASSES_H
#define SARVOTH_IR_SARVOTHIRPASSES_H

#include <cstdint>

namespace llvm {
class FunctionPass;
class ModulePass;
class PassRegistry;
class SarvothTargetMachine;
class raw_ostream;

/// IR validation ("IRValidate"): checks that every GPU intrinsic call of a
/// function has operand and result types the back end can lower. It stops at
/// the first invalid call, writes why with the call and "In Function: <name>"
/// to Errors (the standard error stream when null), and stores 1 (valid) or
/// 0 in *Result when Result is given. It never changes the IR.
FunctionPass *createIRValidatePass(uint8_t *Result = nullptr, raw_ostream *Errors = nullptr);

/// Feature presence ("SarvothFeaturePresence"): computes every function's
/// "feature_set". Without a target machine it uses the one of the pass
/// configuration when there is one; without either, subtarget features read
/// as absent.
ModulePass *createSarvothFeaturePresencePass(const SarvothTargetMachine *TM = nullptr);
void initializeSarvothFeaturePresencePass(PassRegistry &Registry);

/// The alloca checker ("SarvothAllocaChecker"): a slot in the pipeline that
/// checks nothing and changes nothing.
FunctionPass *createSarvothAllocaCheckerPass();
void initializeSarvothAllocaCheckerPass(PassRegistry &Registry);

/// Varying-load translation ("SarvothLDVarTranslator"): replaces the older
/// varying loads, whose mode is an expression of llvm.sarvoth.ldvar.* calls,
/// with the varying loads that carry one packed mode word, and erases the
/// mode calls nothing reads any more.
FunctionPass *createSarvothLDVarTranslatorPass();
void initializeSarvothLDVarTranslatorPass(PassRegistry &Registry);

/// Memory dependency domains ("SarvothMemDeps"): type-based alias tags for
/// tile, attribute and blend accesses, one per location, and the scope
/// "Scope SideEffects" that keeps them apart from every other side effect.
/// The subtarget comes as for feature presence.
ModulePass *createSarvothMemDepsPass(const SarvothTargetMachine *TM = nullptr);
void initializeSarvothMemDepsPass(PassRegistry &Registry);

/// Default shader-resource-table selection ("SarvothSRTOpt"): on cores with
/// shader resource tables, records each function's most used index per
/// resource kind as its default. Without a subtarget it does nothing.
ModulePass *createSarvothSRTOptPass(const SarvothTargetMachine *TM = nullptr);
void initializeSarvothSRTOptPass(PassRegistry &Registry);

/// Epilogue sinking ("sarvoth-sink-epilogue"): every viewport-transform
/// epilogue call moves to just before its block's terminator.
ModulePass *createSarvothSinkEpiloguePass();
void initializeSarvothSinkEpiloguePass(PassRegistry &Registry);

} // namespace llvm

#endif

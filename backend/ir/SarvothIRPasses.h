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

} // namespace llvm

#endif

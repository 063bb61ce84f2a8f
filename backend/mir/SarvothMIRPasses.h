//===- SarvothMIRPasses.h - Layout and machine-SSA passes -------*- C++ -*-===//
//
// The two IR passes that lay out uniforms and work-group local storage
// before instruction selection, and the machine passes that run on machine
// SSA before register allocation.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_MIR_SARVOTHMIRPASSES_H
#define SARVOTH_MIR_SARVOTHMIRPASSES_H

#include "llvm/ADT/Twine.h"

namespace llvm {
class FunctionPass;
class LLVMContext;
class MachineInstr;
class ModulePass;
class PassRegistry;

/// Work-group local storage ("SarvothGlobalVarAlloc"): every local variable
/// becomes a constant byte offset, and "sarvoth.wls_size" records the size.
ModulePass *createSarvothGlobalVarAllocPass();
void initializeSarvothGlobalVarAllocPass(PassRegistry &Registry);

/// Uniform allocation ("SarvothUniformAllocation"): places every uniform in
/// a uniform buffer and as much as fits in FAU RAM, resolves the buffer
/// intrinsics and rewrites the loads served from FAU RAM.
ModulePass *createSarvothUniformAllocationPass();
void initializeSarvothUniformAllocationPass(PassRegistry &Registry);

/// Default modifier words ("SarvothModifiers"): every modifier operand that
/// still holds the placeholder gets its role's default word.
FunctionPass *createSarvothModifiersPass();
void initializeSarvothModifiersPass(PassRegistry &Registry);

/// PHI use splitting ("SarvothSplitPhiUses"): PHIs of one block that take
/// one general-register value over one edge get copies of it.
FunctionPass *createSarvothSplitPhiUsesPass();
void initializeSarvothSplitPhiUsesPass(PassRegistry &Registry);

namespace Sarvoth {
/// An error of the program found while laying out the module.
void reportLayoutError(LLVMContext &Ctx, const Twine &Message);

/// Replaces the placeholders of one instruction; true when one was found.
bool fillDefaultModifiers(MachineInstr &MI);
} // namespace Sarvoth

} // namespace llvm

#endif

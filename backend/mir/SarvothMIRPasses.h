//===- SarvothMIRPasses.h - Layout and machine-SSA passes -------*- C++ -*-===//
//
// The two IR passes that lay out uniforms and work-group local storage
// before instruction selection, and the machine passes that run on machine
// SSA before register allocation.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_MIR_SARVOTHMIRPASSES_H
#define SARVOTH_MIR_SARVOTHMIRPASSES_H

#include "SarvothOperandRoles.h"

#include "llvm/ADT/Twine.h"

#include <cstdint>

namespace llvm {
class FunctionPass;
class LLVMContext;
class MachineInstr;
class ModulePass;
class PassRegistry;
class Value;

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

/// Modifier folding ("SarvothGlobalModifiers"): instructions that only
/// apply an input modifier are folded into the sources of their users.
FunctionPass *createSarvothGlobalModifiersPass();
void initializeSarvothGlobalModifiersPass(PassRegistry &Registry);

/// Constant propagation ("SarvothGlobalConstProp"): register sources that
/// hold constants become embedded constants while the constant slot lasts.
FunctionPass *createSarvothGlobalConstPropPass();
void initializeSarvothGlobalConstPropPass(PassRegistry &Registry);

/// Ordered float branches to the next block ("sarvoth-fp-branch-fixup"):
/// a compare to 0 or all ones, then a branch on zero to the other target.
FunctionPass *createSarvothFPBranchFixupPass();
void initializeSarvothFPBranchFixupPass(PassRegistry &Registry);

/// Block layout after allocation ("SarvothConvergence"): every block after
/// the blocks that branch to it where the graph allows, the entry first,
/// branches repaired.
FunctionPass *createSarvothConvergencePass();
void initializeSarvothConvergencePass(PassRegistry &Registry);

/// Pilot shader stores ("SarvothPilotOffset"): every stored byte is also
/// written to the other FAU addresses that hold a copy of it.
FunctionPass *createSarvothPilotOffsetPass();
void initializeSarvothPilotOffsetPass(PassRegistry &Registry);

namespace Sarvoth {
/// The constant part of an address: constants, through sign extensions,
/// casts, additions, bitwise ors and the vector-address combine; anything
/// else adds nothing.
uint64_t getConstantAddressOffset(const Value *V);

/// The half select a float compare takes for the source modifier of Role
/// of a float compare-and-branch: "h0"/"h1" become "h00"/"h11" for the
/// 16-bit branch and stay for the 32-bit one; 0 for anything else.
uint16_t mapHalfSelect(const MachineInstr &MI, OperandRole Role);

/// An error of the program found while laying out the module.
void reportLayoutError(LLVMContext &Ctx, const Twine &Message);

/// Combines the modifier summary of a modifier instruction (M) with the one
/// of a user's source (U) into what the source reads once M is folded into
/// it. A summary holds the lane code in byte 0, the conversion in byte 1,
/// the absolute value in byte 2 and the negation in byte 3. False when the
/// two cannot be combined.
bool combineModifierSummaries(uint32_t M, uint32_t U, uint32_t &Result);

/// Replaces the placeholders of one instruction; true when one was found.
bool fillDefaultModifiers(MachineInstr &MI);
} // namespace Sarvoth

} // namespace llvm

#endif

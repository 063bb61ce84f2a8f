//===- GpuMemoryIntrinsics.h - GPU intrinsics in memory analyses -*- C++ -*-===//
//
// Many GPU intrinsics read or write memory the IR cannot point at (attribute
// and varying storage, the tile buffer, the blend and depth/stencil units);
// their declarations say so through their attributes, which LLVM's alias
// analyses read. Other intrinsics take operands the back end needs unchanged
// across the arms of a conditional: such an operand must never become a PHI
// node. The three uniform loads carry nomerge, which keeps CFG
// simplification from sinking them; the guarded GVN keeps scalar PRE away
// from functions that call any intrinsic with fixed operands.
//
// Recognition goes through getIntrinsicID(const Instruction &): a call (an
// invoke never counts) whose callee is directly a function named "llvm.*".
//
//===----------------------------------------------------------------------===//

#ifndef FRONTEND_EXT_GPUMEMORYINTRINSICS_H
#define FRONTEND_EXT_GPUMEMORYINTRINSICS_H

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/Analysis/TargetLibraryInfo.h"

namespace llvm {
class FunctionPass;
class Instruction;
class Module;
class ModulePass;
} // namespace llvm

namespace fext {
namespace gpuintr {

/// The operand number that stands for no particular operand.
constexpr unsigned NoParticularOperand = ~0u;

/// Whether I calls one of the 60 intrinsics that touch memory the IR cannot
/// point at.
bool isGPUMemoryIntrinsic(const llvm::Instruction &I);

/// Whether I calls an intrinsic with fixed operands and OperandNo (counting
/// the call's arguments from 0) is one of them. For the three uniform loads
/// every operand is fixed, NoParticularOperand included.
bool isFixedGPUOperand(const llvm::Instruction &I, unsigned OperandNo);

/// Whether I calls an intrinsic with at least one fixed operand.
bool hasFixedGPUOperands(const llvm::Instruction &I);

/// Whether the intrinsic computes each lane of a vector on its own, so that a
/// vectoriser may widen a call of its scalar form.
bool isTriviallyVectorizable(ID Id);

/// For every scalar overload of the trivially vectorisable intrinsics, its
/// vector overloads of 2, 4, 8 and 16 lanes, for LLVM's library-call facts
/// (the vectorisers map calls through them). The names live as long as the
/// process.
llvm::ArrayRef<llvm::VecDesc> getVectorizableFunctions();

/// Declares in M the vector forms of every scalar trivially vectorisable
/// intrinsic M calls, as getVectorizableFunctions names them. LLVM's
/// vectorisers declare a missing vector form themselves and keep it in
/// "llvm.compiler.used", which the verifier refuses for an intrinsic; a form
/// declared beforehand is only named by the calls' mapping attributes.
/// True when it declared any.
bool declareVectorForms(llvm::Module &M);

} // namespace gpuintr

/// LLVM's GVN with the analyses its own pass requires; scalar partial
/// redundancy elimination is off in a function that calls an intrinsic with
/// fixed operands, where it could turn such an operand into a PHI node.
llvm::FunctionPass *createGuardedGVNPass();

/// The guarded GVN's pass identifier, for tools that register it by a name.
extern char &GuardedGVNID;

/// Runs declareVectorForms; the optimiser runs it before each vectoriser.
llvm::ModulePass *createDeclareVectorFormsPass();

} // namespace fext

#endif // FRONTEND_EXT_GPUMEMORYINTRINSICS_H

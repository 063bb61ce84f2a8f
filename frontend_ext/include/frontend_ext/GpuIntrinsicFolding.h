//===- GpuIntrinsicFolding.h - GPU intrinsic calls on constants -*- C++ -*-===//
//
// A call of one of 89 GPU math, conversion and integer intrinsics whose
// operands are all constants becomes the constant the GPU itself computes:
// the value comes from the GPU arithmetic model, never from the host's
// floating point. LLVM's own call folding has no extension point, so a
// function pass does the folding; the optimiser runs it after each pass
// that folds LLVM's intrinsics.
//
//===----------------------------------------------------------------------===//

#ifndef FRONTEND_EXT_GPUINTRINSICFOLDING_H
#define FRONTEND_EXT_GPUINTRINSICFOLDING_H

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/ArrayRef.h"

namespace llvm {
class Constant;
class FunctionPass;
class Module;
class PassRegistry;
class Type;
} // namespace llvm

namespace fext {
namespace gpuintr {

/// The feature that gives the GPU single instructions for the fast
/// reciprocal, reciprocal square root, 2^x and log2 sequences.
constexpr char InstructionTable2Feature[] = "FeatureISA_implements_instructions_table2";

/// Whether the folder knows the intrinsic.
bool canConstantFold(ID Id);

/// Whether the module's named metadata "sarvoth.features" holds a node whose
/// first operand is the text InstructionTable2Feature.
bool hasInstructionTable2(const llvm::Module &M);

/// The constant a call of Id with a scalar result of type ResultTy computes
/// on the given operands, or null when the folder does not fold that form
/// (an operand that is no integer or floating-point constant, a type or
/// operand count it has no case for, an integer wider than 64 bits).
llvm::Constant *constantFoldScalarCall(ID Id, llvm::Type *ResultTy, llvm::ArrayRef<llvm::Constant *> Operands,
                                       bool InstructionTable2);

/// As constantFoldScalarCall, and a fixed-width vector result lane by lane:
/// it folds only when every lane folds.
llvm::Constant *constantFoldCall(ID Id, llvm::Type *ResultTy, llvm::ArrayRef<llvm::Constant *> Operands,
                                 bool InstructionTable2);

} // namespace gpuintr

/// "fold-gpu-intrinsics": replaces every foldable call whose arguments are
/// all constants by its value, in an order that folds chains of such calls
/// in one run.
llvm::FunctionPass *createGpuIntrinsicFoldPass();
/// Registers "fold-gpu-intrinsics" once per process.
void initializeGpuIntrinsicFoldPass(llvm::PassRegistry &Registry);

} // namespace fext

#endif // FRONTEND_EXT_GPUINTRINSICFOLDING_H

//===- SarvothIntrinsicBuilder.h - Varying-load intrinsic calls -*- C++ -*-===//
//
// An IR builder that also emits the varying-load intrinsics
// (llvm.sarvoth.ld.var.*) and the varying-fed texture lookups
// (llvm.sarvoth.var.tex*). It adds no state: insertion point, debug
// location, fpmath tag, fast-math flags and default operand bundles are the
// IRBuilder's, and each call is created through it.
//
// The first argument of every varying load is a 64-bit mode word: bits 0-15
// the low part (sampling or flat mode), bits 16-31 the high part (a flag).
// Inputs are not checked: a part wider than 16 bits is the caller's error.
//
// createVarTex is the one builder of varying-fed lookups (also called
// "createVaryingTextureCall"); of a 64-bit descriptor its low 32 bits count.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_IR_SARVOTHINTRINSICBUILDER_H
#define SARVOTH_IR_SARVOTHINTRINSICBUILDER_H

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/IRBuilder.h"

#include <cstdint>

namespace llvm {

class SarvothIntrinsicBuilder : public IRBuilder<> {
public:
  using IRBuilder<>::IRBuilder;

  /// llvm.sarvoth.ld.var.center.t: mode High << 16, one value.
  CallInst *createLdVarCenterT(Module &M, Type *ResultTy, uint32_t High, Value *V, const Twine &Name = "");
  /// llvm.sarvoth.ld.var.center.auto.t: mode High << 16, one value.
  CallInst *createLdVarCenterAutoT(Module &M, Type *ResultTy, uint32_t High, Value *V,
                                   const Twine &Name = "");
  /// llvm.sarvoth.ld.var.t: mode High << 16 | Low, two values.
  CallInst *createLdVarT(Module &M, Type *ResultTy, uint32_t Low, uint32_t High, Value *V0, Value *V1,
                         const Twine &Name = "");
  /// llvm.sarvoth.ld.var.auto.t: mode High << 16 | Low, two values.
  CallInst *createLdVarAutoT(Module &M, Type *ResultTy, uint32_t Low, uint32_t High, Value *V0, Value *V1,
                             const Twine &Name = "");
  /// llvm.sarvoth.ld.var.sys: mode High << 16 | Low, one value.
  CallInst *createLdVarSys(Module &M, Type *ResultTy, uint32_t Low, uint32_t High, Value *V,
                           const Twine &Name = "");
  /// llvm.sarvoth.ld.var.sys.center: mode High << 16, no value.
  CallInst *createLdVarSysCenter(Module &M, Type *ResultTy, uint32_t High, const Twine &Name = "");
  /// llvm.sarvoth.ld.var.flat: mode Low, one value.
  CallInst *createLdVarFlat(Module &M, Type *ResultTy, uint32_t Low, Value *V, const Twine &Name = "");
  /// llvm.sarvoth.ld.var.uflat: mode Low, one value.
  CallInst *createLdVarUFlat(Module &M, Type *ResultTy, uint32_t Low, Value *V, const Twine &Name = "");
  /// llvm.sarvoth.ld.var.flat.auto: mode Low, one value.
  CallInst *createLdVarFlatAuto(Module &M, Type *ResultTy, uint32_t Low, Value *V, const Twine &Name = "");

  /// The centre forms (ld.var.center.t, ld.var.center.auto.t).
  CallInst *createLdVarCenterCall(fext::gpuintr::ID Intrinsic, Module &M, Type *ResultTy, uint32_t High,
                                  Value *V, const Twine &Name);
  /// The sampled forms (ld.var.t, ld.var.auto.t).
  CallInst *createLdVarSampledCall(fext::gpuintr::ID Intrinsic, Module &M, Type *ResultTy, uint32_t Low,
                                   uint32_t High, Value *V0, Value *V1, const Twine &Name);
  /// The flat forms (ld.var.flat, ld.var.uflat, ld.var.flat.auto).
  CallInst *createLdVarFlatCall(fext::gpuintr::ID Intrinsic, Module &M, Type *ResultTy, uint32_t Low,
                                Value *V, const Twine &Name);

  /// llvm.sarvoth.var.tex, or var.tex.conv when the descriptor asks for the
  /// convergent form, overloaded on ResultTy, with the arguments (i32 Slot,
  /// i32 Location, Descriptor).
  CallInst *createVarTex(Module &M, Type *ResultTy, uint32_t Slot, uint32_t Location,
                         ConstantInt *Descriptor, const Twine &Name = "");

private:
  CallInst *createIntrinsicCall(fext::gpuintr::ID Intrinsic, Module &M, Type *ResultTy,
                                ArrayRef<Value *> Args, const Twine &Name);
};

} // namespace llvm

#endif

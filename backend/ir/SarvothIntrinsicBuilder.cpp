//===- SarvothIntrinsicBuilder.cpp - Varying-load intrinsic calls ---------===//

#include "SarvothIntrinsicBuilder.h"

#include "SarvothIRHelpers.h"

#include "llvm/IR/Module.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

// Builds calls to the varying-load and varying-texture intrinsics at the builder's current
// insertion point. The named creators pick an intrinsic and pass through a helper shared by
// operand shape, or go directly to createIntrinsicCall, which finds the declaration and emits the
// call. Varying loads carry a 64-bit mode as their first operand: High starts at bit 16 and Low
// fills the 16 bits below. Low is cut to 16 bits here so that it cannot spill into High: Low
// 0x10002 with High 3 gives 0x30002.
static uint64_t sampledMode(uint32_t Low, uint32_t High) { return uint64_t(High) << 16 | (Low & 0xffff); }

CallInst *SarvothIntrinsicBuilder::createIntrinsicCall(gpuintr::ID Intrinsic, Module &M, Type *ResultTy,
                                                       ArrayRef<Value *> Args, const Twine &Name) {
  // The result type is the only type passed to select the overload, so it must be one the
  // intrinsic accepts. The assertion below checks this only in builds with assertions enabled.
  Function *Callee = gpuintr::getDeclaration(M, Intrinsic, {ResultTy});
  assert(Callee && "the result type does not fit the intrinsic");
  // IRBuilder gives a floating-point call its fpmath tag and fast-math flags.
  return CreateCall(Callee->getFunctionType(), Callee, Args, Name);
}

CallInst *SarvothIntrinsicBuilder::createLdVarCenterCall(gpuintr::ID Intrinsic, Module &M, Type *ResultTy,
                                                         uint32_t High, Value *V, const Twine &Name) {
  // High is widened before the shift, which keeps its upper bits: 0x10000 becomes 0x100000000,
  // where a 32-bit shift would give 0. The low 16 bits of the mode stay zero.
  return createIntrinsicCall(Intrinsic, M, ResultTy, {getInt64(uint64_t(High) << 16), V}, Name);
}

CallInst *SarvothIntrinsicBuilder::createLdVarSampledCall(gpuintr::ID Intrinsic, Module &M, Type *ResultTy,
                                                          uint32_t Low, uint32_t High, Value *V0, Value *V1,
                                                          const Twine &Name) {
  // V0 and V1 follow the mode in this order, so a caller that swaps them changes the call's
  // operands.
  return createIntrinsicCall(Intrinsic, M, ResultTy, {getInt64(sampledMode(Low, High)), V0, V1}, Name);
}

CallInst *SarvothIntrinsicBuilder::createLdVarFlatCall(gpuintr::ID Intrinsic, Module &M, Type *ResultTy,
                                                       uint32_t Low, Value *V, const Twine &Name) {
  // Low is zero-extended whole, without the 16-bit cut of sampledMode: 0x10002 stays 0x10002 and
  // sets a bit in the half where other loads keep High.
  return createIntrinsicCall(Intrinsic, M, ResultTy, {getInt64(Low), V}, Name);
}

CallInst *SarvothIntrinsicBuilder::createLdVarCenterT(Module &M, Type *ResultTy, uint32_t High, Value *V,
                                                      const Twine &Name) {
  return createLdVarCenterCall(gpuintr::ld_var_center_t, M, ResultTy, High, V, Name);
}

CallInst *SarvothIntrinsicBuilder::createLdVarCenterAutoT(Module &M, Type *ResultTy, uint32_t High, Value *V,
                                                          const Twine &Name) {
  return createLdVarCenterCall(gpuintr::ld_var_center_auto_t, M, ResultTy, High, V, Name);
}

CallInst *SarvothIntrinsicBuilder::createLdVarT(Module &M, Type *ResultTy, uint32_t Low, uint32_t High,
                                                Value *V0, Value *V1, const Twine &Name) {
  return createLdVarSampledCall(gpuintr::ld_var_t, M, ResultTy, Low, High, V0, V1, Name);
}

CallInst *SarvothIntrinsicBuilder::createLdVarAutoT(Module &M, Type *ResultTy, uint32_t Low, uint32_t High,
                                                    Value *V0, Value *V1, const Twine &Name) {
  return createLdVarSampledCall(gpuintr::ld_var_auto_t, M, ResultTy, Low, High, V0, V1, Name);
}

CallInst *SarvothIntrinsicBuilder::createLdVarSys(Module &M, Type *ResultTy, uint32_t Low, uint32_t High,
                                                  Value *V, const Twine &Name) {
  // Packs the mode as the sampled loads do but passes a single value, hence the direct call
  // instead of createLdVarSampledCall.
  return createIntrinsicCall(gpuintr::ld_var_sys, M, ResultTy, {getInt64(sampledMode(Low, High)), V}, Name);
}

CallInst *SarvothIntrinsicBuilder::createLdVarSysCenter(Module &M, Type *ResultTy, uint32_t High,
                                                        const Twine &Name) {
  // The mode is the sole operand; this load takes no value.
  return createIntrinsicCall(gpuintr::ld_var_sys_center, M, ResultTy, {getInt64(uint64_t(High) << 16)}, Name);
}

CallInst *SarvothIntrinsicBuilder::createLdVarFlat(Module &M, Type *ResultTy, uint32_t Low, Value *V,
                                                   const Twine &Name) {
  return createLdVarFlatCall(gpuintr::ld_var_flat, M, ResultTy, Low, V, Name);
}

CallInst *SarvothIntrinsicBuilder::createLdVarUFlat(Module &M, Type *ResultTy, uint32_t Low, Value *V,
                                                    const Twine &Name) {
  return createLdVarFlatCall(gpuintr::ld_var_uflat, M, ResultTy, Low, V, Name);
}

CallInst *SarvothIntrinsicBuilder::createLdVarFlatAuto(Module &M, Type *ResultTy, uint32_t Low, Value *V,
                                                       const Twine &Name) {
  return createLdVarFlatCall(gpuintr::ld_var_flat_auto, M, ResultTy, Low, V, Name);
}

CallInst *SarvothIntrinsicBuilder::createVarTex(Module &M, Type *ResultTy, uint32_t Slot, uint32_t Location,
                                                ConstantInt *Descriptor, const Twine &Name) {
  // Only the low 32 bits of the descriptor are examined to choose between the two intrinsics. The
  // constant itself is passed on unchanged, and it must not be null.
  TextureDescriptorWord Word{uint32_t(getLow64Bits(*Descriptor))};
  return createIntrinsicCall(Word.needsConvergentForm() ? gpuintr::var_tex_conv : gpuintr::var_tex, M, ResultTy,
                             {getInt32(Slot), getInt32(Location), Descriptor}, Name);
}

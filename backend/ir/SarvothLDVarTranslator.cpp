//===- SarvothLDVarTranslator.cpp - Varying loads to the mode-word form ---===//
//
// Older shader IR writes a varying load as a load intrinsic whose operand 0
// is a small expression of mode intrinsics (llvm.sarvoth.ldvar.*) naming the
// interpolation and sampling. This pass replaces each such load with one of
// the newer varying loads (llvm.sarvoth.ld.var.*), which carry the mode as one
// packed 64-bit word, and then erases the old loads and the mode intrinsics.
//
// A load whose mode operand is not a mode call of the shape its form needs
// is left as it is, and a mode call that still has users after the loads
// are gone is kept.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"
#include "SarvothIntrinsicBuilder.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

/// The intrinsic a call of a correctly declared GPU intrinsic calls, else
/// NotGpuIntrinsic. Only such calls have the operand types the rewrites
/// rely on.
gpuintr::ID getValidIntrinsic(const Value *V) {
  const auto *Call = dyn_cast<CallInst>(V);
  if (!Call)
    return gpuintr::NotGpuIntrinsic;
  gpuintr::ID Id = gpuintr::getIntrinsicID(*Call);
  if (Id == gpuintr::NotGpuIntrinsic || !gpuintr::isValidDeclaration(*Call->getCalledFunction()))
    return gpuintr::NotGpuIntrinsic;
  return Id;
}

/// The sampling kind of a sampled mode (centroid 1, sample 2, explicit 3),
/// 0 for every other mode.
unsigned getSamplingKind(gpuintr::ID Id) {
  switch (Id) {
  case gpuintr::ldvar_centroid:
    return 1;
  case gpuintr::ldvar_sample:
    return 2;
  case gpuintr::ldvar_explicit:
    return 3;
  default:
    return 0;
  }
}

/// The intrinsic of a mode call's operand 0 (its inner mode), or
/// NotGpuIntrinsic when it has none.
gpuintr::ID getInnerMode(const CallInst &Mode) {
  return Mode.arg_size() == 0 ? gpuintr::NotGpuIntrinsic : getValidIntrinsic(Mode.getArgOperand(0));
}

class SarvothLDVarTranslator : public FunctionPass {
public:
  static char ID;

  SarvothLDVarTranslator() : FunctionPass(ID) {
    initializeSarvothLDVarTranslatorPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "Translate old ldvar to new api"; }
  bool runOnFunction(Function &F) override;

  /// The flat load replacing Old: flat.auto when Auto, uflat when Uniform,
  /// else flat; the combine mode comes from the inner mode of Mode.
  CallInst *translateFlatLoad(CallInst &Old, CallInst &Mode, bool Auto, bool Uniform);
  /// The interpolated load replacing Old (ld.var, ld.var.auto).
  CallInst *translateVaryingLoad(CallInst &Old, CallInst &Mode, bool Auto);
  /// The system-varying load replacing Old: Selector 0 for z, 1 for w, 2 for
  /// the point coordinate.
  CallInst *translateSystemVaryingLoad(CallInst &Old, CallInst &Mode, unsigned Selector);

private:
  /// The old loads and the mode calls, in the order met.
  SmallVector<Instruction *, 30> EraseList;
};

} // namespace

char SarvothLDVarTranslator::ID = 0;
INITIALIZE_PASS(SarvothLDVarTranslator, "SarvothLDVarTranslator", "Translate old ldvar to new api",
                /*cfg=*/false, /*analysis=*/false)

FunctionPass *llvm::createSarvothLDVarTranslatorPass() { return new SarvothLDVarTranslator(); }

/// Whether the module can declare Intrinsic with result type Ty, so that the
/// builder's call is well typed.
static bool canDeclare(Module &M, gpuintr::ID Intrinsic, Type *Ty) {
  return gpuintr::getDeclaration(M, Intrinsic, {Ty}) != nullptr;
}

CallInst *SarvothLDVarTranslator::translateFlatLoad(CallInst &Old, CallInst &Mode, bool Auto, bool Uniform) {
  Module &M = *Old.getModule();
  Type *Ty = Old.getType();
  gpuintr::ID Inner = getInnerMode(Mode);
  uint32_t Combine = Inner == gpuintr::ldvar_and ? 1 : Inner == gpuintr::ldvar_or ? 2 : 0;
  Value *Loc = Old.getArgOperand(1);
  SarvothIntrinsicBuilder B(&Old);
  if (Auto)
    return canDeclare(M, gpuintr::ld_var_flat_auto, Ty) ? B.createLdVarFlatAuto(M, Ty, Combine, Loc) : nullptr;
  if (Uniform)
    return canDeclare(M, gpuintr::ld_var_uflat, Ty) ? B.createLdVarUFlat(M, Ty, Combine, Loc) : nullptr;
  return canDeclare(M, gpuintr::ld_var_flat, Ty) ? B.createLdVarFlat(M, Ty, Combine, Loc) : nullptr;
}

CallInst *SarvothLDVarTranslator::translateVaryingLoad(CallInst &Old, CallInst &Mode, bool Auto) {
  gpuintr::ID ModeId = getValidIntrinsic(&Mode);
  if (ModeId == gpuintr::ldvar_flat)
    return translateFlatLoad(Old, Mode, Auto, /*Uniform=*/false);
  Module &M = *Old.getModule();
  Type *Ty = Old.getType();
  uint32_t NonPerspective = getInnerMode(Mode) == gpuintr::ldvar_perspective ? 0 : 1;
  Value *Loc = Old.getArgOperand(1);
  SarvothIntrinsicBuilder B(&Old);
  if (unsigned Sampling = getSamplingKind(ModeId)) {
    Value *Sample = Mode.getArgOperand(1);
    gpuintr::ID New = Auto ? gpuintr::ld_var_auto_t : gpuintr::ld_var_t;
    if (!canDeclare(M, New, Ty))
      return nullptr;
    return Auto ? B.createLdVarAutoT(M, Ty, Sampling, NonPerspective, Sample, Loc)
                : B.createLdVarT(M, Ty, Sampling, NonPerspective, Sample, Loc);
  }
  gpuintr::ID New = Auto ? gpuintr::ld_var_center_auto_t : gpuintr::ld_var_center_t;
  if (!canDeclare(M, New, Ty))
    return nullptr;
  return Auto ? B.createLdVarCenterAutoT(M, Ty, NonPerspective, Loc) : B.createLdVarCenterT(M, Ty, NonPerspective, Loc);
}

CallInst *SarvothLDVarTranslator::translateSystemVaryingLoad(CallInst &Old, CallInst &Mode, unsigned Selector) {
  Module &M = *Old.getModule();
  Type *Ty = Old.getType();
  SarvothIntrinsicBuilder B(&Old);
  if (unsigned Sampling = getSamplingKind(getValidIntrinsic(&Mode)))
    return canDeclare(M, gpuintr::ld_var_sys, Ty)
               ? B.createLdVarSys(M, Ty, Sampling, Selector, Mode.getArgOperand(1))
               : nullptr;
  // The centre form reads no location.
  return canDeclare(M, gpuintr::ld_var_sys_center, Ty) ? B.createLdVarSysCenter(M, Ty, Selector) : nullptr;
}

bool SarvothLDVarTranslator::runOnFunction(Function &F) {
  EraseList.clear();
  bool Changed = false;
  for (BasicBlock &BB : F) {
    for (Instruction &I : BB) {
      gpuintr::ID Id = getValidIntrinsic(&I);
      if (Id == gpuintr::NotGpuIntrinsic)
        continue;
      if (isVaryingModeIntrinsic(Id)) {
        EraseList.push_back(&I);
        continue;
      }
      auto &Old = cast<CallInst>(I);
      auto *Mode = dyn_cast_or_null<CallInst>(Old.arg_size() ? Old.getArgOperand(0) : nullptr);
      if (!Mode || !isVaryingModeIntrinsic(getValidIntrinsic(Mode)))
        continue;
      CallInst *New = nullptr;
      switch (Id) {
      case gpuintr::ld_svar:
        New = translateFlatLoad(Old, *Mode, /*Auto=*/false, /*Uniform=*/false);
        break;
      case gpuintr::ld_uvar:
        New = translateFlatLoad(Old, *Mode, /*Auto=*/false, /*Uniform=*/true);
        break;
      case gpuintr::ld_var:
        New = translateVaryingLoad(Old, *Mode, /*Auto=*/false);
        break;
      case gpuintr::ld_var_auto:
        New = translateVaryingLoad(Old, *Mode, /*Auto=*/true);
        break;
      case gpuintr::ld_varpointcoord:
        New = translateSystemVaryingLoad(Old, *Mode, 2);
        break;
      case gpuintr::ld_varw:
        New = translateSystemVaryingLoad(Old, *Mode, 1);
        break;
      case gpuintr::ld_varz:
        New = translateSystemVaryingLoad(Old, *Mode, 0);
        break;
      default:
        break;
      }
      if (!New)
        continue;
      Old.replaceAllUsesWith(New);
      EraseList.push_back(&Old);
      Changed = true;
    }
  }

  // Last to first, so that each load goes before the mode calls it reads and
  // an outer mode call before its inner one. What still has users (a mode
  // call read by something else, or by a load left alone) stays.
  // Blocks laid out against dominance can leave a mode call before its
  // reader in the list; another round takes those.
  for (bool Erased = true; Erased;) {
    Erased = false;
    for (Instruction *&I : reverse(EraseList)) {
      if (!I || !I->use_empty())
        continue;
      I->eraseFromParent();
      I = nullptr;
      Erased = Changed = true;
    }
  }
  EraseList.clear();
  return Changed;
}

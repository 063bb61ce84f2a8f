//===- SarvothFeaturePresence.cpp - Hardware features of each function ----===//
//
// Computes every function's "feature_set" from zero: the detectors mark the
// functions that use each feature; then the entry points that make calls
// (program_counter) take the features of every subroutine, and the
// subroutines are left with none.
//
//===----------------------------------------------------------------------===//

#include "SarvothFeatureDetectors.h"
#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothTargetMachine.h"
#include "ShaderFeatures.h"

#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;

namespace {

class SarvothFeaturePresence : public ModulePass {
public:
  static char ID;

  explicit SarvothFeaturePresence(const SarvothTargetMachine *TM = nullptr) : ModulePass(ID), TM(TM) {
    initializeSarvothFeaturePresencePass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "SarvothFeaturePresence"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesCFG(); }
  bool runOnModule(Module &M) override;

private:
  const SarvothTargetMachine *TM;
};

} // namespace

char SarvothFeaturePresence::ID = 0;
INITIALIZE_PASS(SarvothFeaturePresence, "SarvothFeaturePresence", "Sarvoth feature presence pass",
                /*cfg=*/true, /*analysis=*/false)

bool SarvothFeaturePresence::runOnModule(Module &M) {
  const SarvothSubtarget *ST = findSarvothSubtarget(*this, TM);
  const bool Mallocedidvs = ST && ST->hasMallocedidvs();

  FeatureSetMap Sets;
  for (const FeatureDetectorRow &Row : getFeatureDetectorTable()) {
    bool Flag = Row.Flag == DetectorFlag::Mallocedidvs      ? Mallocedidvs
                : Row.Flag == DetectorFlag::NotMallocedidvs ? !Mallocedidvs
                                                            : false;
    Row.Detector->run(M, Sets, Flag);
  }

  // Every entry point that makes calls takes the features of the
  // subroutines; any kind but an ordinary function is an entry point.
  SmallVector<Function *, 8> Subroutines, CallingEntryPoints;
  uint32_t SubroutineFeatures = 0;
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    uint32_t Features = Sets.lookup(&F);
    if (classifyShaderKind(F) == OrdinaryFunction) {
      Subroutines.push_back(&F);
      SubroutineFeatures |= Features;
    } else if (Features & 1u << FeatureProgramCounter) {
      CallingEntryPoints.push_back(&F);
    }
  }
  for (Function *F : CallingEntryPoints)
    Sets[F] |= SubroutineFeatures;
  for (Function *F : Subroutines)
    Sets[F] = 0;

  for (Function &F : M)
    if (!F.isDeclaration())
      setFunctionFeatures(F, Sets.lookup(&F));
  return true;
}

ModulePass *llvm::createSarvothFeaturePresencePass(const SarvothTargetMachine *TM) {
  return new SarvothFeaturePresence(TM);
}

//===- GuardedGVN.cpp - LLVM's GVN kept from fixed operands ---------------===//
//
// Scalar partial redundancy elimination moves a computation into the
// predecessors of a block and leaves a PHI node behind. When the value feeds
// an operand the back end needs the same on every path (a varying's index,
// a texture's sampler), that PHI breaks the code. LLVM 14 offers no hook into
// the elimination, so a function that calls any intrinsic with fixed
// operands runs GVN without scalar PRE; every other function runs it as
// LLVM's own GVN pass does.
//
//===----------------------------------------------------------------------===//

#include "frontend_ext/GpuMemoryIntrinsics.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/Analysis/AssumptionCache.h"
#include "llvm/Analysis/GlobalsModRef.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/MemoryDependenceAnalysis.h"
#include "llvm/Analysis/MemorySSA.h"
#include "llvm/Analysis/OptimizationRemarkEmitter.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/InitializePasses.h"
#include "llvm/Pass.h"
#include "llvm/Transforms/Scalar/GVN.h"

#include <mutex>

using namespace llvm;

namespace fext {

namespace {

// GVNPass::runImpl, the body of LLVM's own legacy GVN pass, is private. An
// explicit instantiation may name a private member, so the tag below gets a
// pointer to it through one.
template <typename Tag, typename Tag::Type Member> struct MemberAccess {
  friend typename Tag::Type memberPointer(Tag) { return Member; }
};

struct GVNRunImplTag {
  using Type = bool (GVNPass::*)(Function &, AssumptionCache &, DominatorTree &, const TargetLibraryInfo &,
                                 AAResults &, MemoryDependenceResults *, LoopInfo *, OptimizationRemarkEmitter *,
                                 MemorySSA *);
  friend Type memberPointer(GVNRunImplTag);
};

template struct MemberAccess<GVNRunImplTag, &GVNPass::runImpl>;

/// The analyses the pass requires, registered once for the process as LLVM's
/// own passes register theirs when first made: a pass manager finds a
/// required analysis only through its registration.
void registerRequiredAnalyses() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    initializeAssumptionCacheTrackerPass(Registry);
    initializeDominatorTreeWrapperPassPass(Registry);
    initializeTargetLibraryInfoWrapperPassPass(Registry);
    initializeLoopInfoWrapperPassPass(Registry);
    initializeMemoryDependenceWrapperPassPass(Registry);
    initializeAAResultsWrapperPassPass(Registry);
    initializeGlobalsAAWrapperPassPass(Registry);
    initializeOptimizationRemarkEmitterWrapperPassPass(Registry);
    initializeMemorySSAWrapperPassPass(Registry);
  });
}

class GuardedGVNPass : public FunctionPass {
public:
  static char ID;
  GuardedGVNPass() : FunctionPass(ID), WithoutScalarPRE(GVNOptions().setPRE(false)) { registerRequiredAnalyses(); }

  StringRef getPassName() const override { return "Global Value Numbering"; }

  bool runOnFunction(Function &F) override {
    if (skipFunction(F))
      return false;
    const bool Guarded = any_of(instructions(F), gpuintr::hasFixedGPUOperands);
    GVNPass &Impl = Guarded ? WithoutScalarPRE : Upstream;
    auto *Loops = getAnalysisIfAvailable<LoopInfoWrapperPass>();
    auto *MSSA = getAnalysisIfAvailable<MemorySSAWrapperPass>();
    return (Impl.*memberPointer(GVNRunImplTag()))(
        F, getAnalysis<AssumptionCacheTracker>().getAssumptionCache(F),
        getAnalysis<DominatorTreeWrapperPass>().getDomTree(), getAnalysis<TargetLibraryInfoWrapperPass>().getTLI(F),
        getAnalysis<AAResultsWrapperPass>().getAAResults(),
        Impl.isMemDepEnabled() ? &getAnalysis<MemoryDependenceWrapperPass>().getMemDep() : nullptr,
        Loops ? &Loops->getLoopInfo() : nullptr, &getAnalysis<OptimizationRemarkEmitterWrapperPass>().getORE(),
        MSSA ? &MSSA->getMSSA() : nullptr);
  }

  // What LLVM's legacy GVN pass requires and preserves; both configurations
  // differ only in scalar PRE, so they need the same analyses.
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.addRequired<AssumptionCacheTracker>();
    AU.addRequired<DominatorTreeWrapperPass>();
    AU.addRequired<TargetLibraryInfoWrapperPass>();
    AU.addRequired<LoopInfoWrapperPass>();
    if (Upstream.isMemDepEnabled())
      AU.addRequired<MemoryDependenceWrapperPass>();
    AU.addRequired<AAResultsWrapperPass>();
    AU.addPreserved<DominatorTreeWrapperPass>();
    AU.addPreserved<GlobalsAAWrapperPass>();
    AU.addPreserved<TargetLibraryInfoWrapperPass>();
    AU.addPreserved<LoopInfoWrapperPass>();
    AU.addRequired<OptimizationRemarkEmitterWrapperPass>();
    AU.addPreserved<MemorySSAWrapperPass>();
  }

private:
  GVNPass Upstream;
  GVNPass WithoutScalarPRE;
};

char GuardedGVNPass::ID = 0;

} // namespace

char &GuardedGVNID = GuardedGVNPass::ID;

FunctionPass *createGuardedGVNPass() { return new GuardedGVNPass(); }

} // namespace fext

//===- SarvothSSABlockPlacement.cpp - Block placement in SSA form ---------===//
//
// The kernel pipeline runs LLVM's block placement before register allocation,
// on machine code still in SSA form. LLVM 14's placement tail-duplicates
// blocks into their predecessors as it would after register allocation: the
// copies keep reading the duplicated block's PHI results, and its successors'
// PHIs get no entries for the new predecessors, so the function leaves
// placement with uses that no definition reaches, and the register coalescer
// crashes on it. Placement duplicates no tails (and merges none) on a target
// that requires structured control flow: the two passes here bracket
// placement, the first declaring that requirement and the second taking it
// back (the target requires none elsewhere), so that nothing else of the
// pipeline changes. The machine is the compilation's own, and its passes run
// one function at a time.
//
//===----------------------------------------------------------------------===//

#include "Sarvoth.h"
#include "SarvothTargetMachine.h"

#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/InitializePasses.h"

using namespace llvm;

namespace {

/// Sets whether the machine requires structured control flow, to Open.
template <bool Open> class SSAPlacementBracket : public MachineFunctionPass {
public:
  static char ID;

  SSAPlacementBracket() : MachineFunctionPass(ID) {
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    if (Open)
      initializeSarvothSSAPlacementBeginPass(Registry);
    else
      initializeSarvothSSAPlacementEndPass(Registry);
  }

  StringRef getPassName() const override {
    return Open ? "Sarvoth SSA Block Placement Begin" : "Sarvoth SSA Block Placement End";
  }

  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.addRequired<TargetPassConfig>();
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }

  bool runOnMachineFunction(MachineFunction &) override {
    auto &TM = getAnalysis<TargetPassConfig>().template getTM<SarvothTargetMachine>();
    TM.setRequiresStructuredCFG(Open);
    return false;
  }
};

template <bool Open> char SSAPlacementBracket<Open>::ID = 0;

using SarvothSSAPlacementBegin = SSAPlacementBracket<true>;
using SarvothSSAPlacementEnd = SSAPlacementBracket<false>;

} // namespace

INITIALIZE_PASS(SarvothSSAPlacementBegin, "sarvoth-ssa-placement-begin",
                "Sarvoth SSA Block Placement Begin", false, true)
INITIALIZE_PASS(SarvothSSAPlacementEnd, "sarvoth-ssa-placement-end", "Sarvoth SSA Block Placement End",
                false, true)

FunctionPass *llvm::createSarvothSSAPlacementBeginPass() { return new SarvothSSAPlacementBegin(); }
FunctionPass *llvm::createSarvothSSAPlacementEndPass() { return new SarvothSSAPlacementEnd(); }

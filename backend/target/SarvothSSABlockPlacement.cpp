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
class SSAPlacementBracket : public MachineFunctionPass {
public:
  SSAPlacementBracket(char &ID, bool Open) : MachineFunctionPass(ID), Open(Open) {}

  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.addRequired<TargetPassConfig>();
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }

  bool runOnMachineFunction(MachineFunction &) override {
    getAnalysis<TargetPassConfig>().getTM<SarvothTargetMachine>().setRequiresStructuredCFG(Open);
    return false;
  }

private:
  bool Open;
};

class SarvothSSAPlacementBegin : public SSAPlacementBracket {
public:
  static char ID;
  SarvothSSAPlacementBegin() : SSAPlacementBracket(ID, /*Open=*/true) {
    initializeSarvothSSAPlacementBeginPass(*PassRegistry::getPassRegistry());
  }
  StringRef getPassName() const override { return "Sarvoth SSA Block Placement Begin"; }
};

class SarvothSSAPlacementEnd : public SSAPlacementBracket {
public:
  static char ID;
  SarvothSSAPlacementEnd() : SSAPlacementBracket(ID, /*Open=*/false) {
    initializeSarvothSSAPlacementEndPass(*PassRegistry::getPassRegistry());
  }
  StringRef getPassName() const override { return "Sarvoth SSA Block Placement End"; }
};

} // namespace

char SarvothSSAPlacementBegin::ID = 0;
char SarvothSSAPlacementEnd::ID = 0;

INITIALIZE_PASS(SarvothSSAPlacementBegin, "sarvoth-ssa-placement-begin",
                "Sarvoth SSA Block Placement Begin", false, true)
INITIALIZE_PASS(SarvothSSAPlacementEnd, "sarvoth-ssa-placement-end", "Sarvoth SSA Block Placement End",
                false, true)

FunctionPass *llvm::createSarvothSSAPlacementBeginPass() { return new SarvothSSAPlacementBegin(); }
FunctionPass *llvm::createSarvothSSAPlacementEndPass() { return new SarvothSSAPlacementEnd(); }

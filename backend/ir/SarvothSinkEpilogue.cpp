//===- SarvothSinkEpilogue.cpp - Viewport epilogue last in its block ------===//
//
// Moves every call of the viewport-transform epilogue
// (llvm.sarvoth.viewport.transform.stcvt) to just before the terminator of
// the block that holds it, so that it is the block's last work. Calls never
// change blocks, and two calls in one block keep their order.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRPasses.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

class SarvothSinkEpilogue : public ModulePass {
public:
  static char ID;

  SarvothSinkEpilogue() : ModulePass(ID) { initializeSarvothSinkEpiloguePass(*PassRegistry::getPassRegistry()); }

  StringRef getPassName() const override { return "Sarvoth Sink Epilogue"; }
  bool runOnModule(Module &M) override;
};

} // namespace

char SarvothSinkEpilogue::ID = 0;
INITIALIZE_PASS(SarvothSinkEpilogue, "sarvoth-sink-epilogue", "Sink epilogue on the exit block of the IR",
                /*cfg=*/true, /*analysis=*/true)

ModulePass *llvm::createSarvothSinkEpiloguePass() { return new SarvothSinkEpilogue(); }

bool SarvothSinkEpilogue::runOnModule(Module &M) {
  Function *Epilogue = nullptr;
  for (Function &F : M)
    if (gpuintr::getIntrinsicID(F) == gpuintr::viewport_transform_stcvt) {
      Epilogue = &F;
      break;
    }
  if (!Epilogue || Epilogue->use_empty())
    return false;

  // The blocks that hold calls, in use-list order; within a block the calls
  // keep their program order, so that of two epilogues the later one still
  // runs last.
  SetVector<BasicBlock *> Blocks;
  for (User *U : Epilogue->users())
    if (auto *Call = dyn_cast<CallInst>(U); Call && Call->getCalledOperand() == Epilogue)
      Blocks.insert(Call->getParent());
  SmallVector<Instruction *, 4> Calls;
  for (BasicBlock *BB : Blocks) {
    Instruction *Terminator = BB->getTerminator();
    if (!Terminator)
      continue;
    Calls.clear();
    for (Instruction &I : *BB)
      if (auto *Call = dyn_cast<CallInst>(&I); Call && Call->getCalledOperand() == Epilogue)
        Calls.push_back(Call);
    for (Instruction *Call : Calls)
      Call->moveBefore(Terminator);
  }
  return true;
}

//===- SarvothAddrSpaceNormalize.cpp - Atomics through address space 1 ----===//
//
// The GPU's atomic instructions take addresses of one kind: every atomicrmw
// and cmpxchg gets its pointer cast to address space 1 before instruction
// selection. A constant pointer takes a constant cast; any other a cast
// instruction placed right before the atomic operation.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRPasses.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Pass.h"

using namespace llvm;

namespace {

class SarvothAddrSpaceNormalize : public FunctionPass {
public:
  static char ID;

  SarvothAddrSpaceNormalize() : FunctionPass(ID) {}

  bool runOnFunction(Function &F) override;
};

} // namespace

char SarvothAddrSpaceNormalize::ID = 0;
static RegisterPass<SarvothAddrSpaceNormalize> Registration("SarvothAddrSpaceNormalize",
                                                            "Sarvoth normalize address space", false, false);

bool SarvothAddrSpaceNormalize::runOnFunction(Function &F) {
  bool Changed = false;
  for (BasicBlock &BB : F) {
    for (Instruction &I : BB) {
      if (!isa<AtomicRMWInst>(I) && !isa<AtomicCmpXchgInst>(I))
        continue;
      // Operand 0 of both is the address.
      Value *Pointer = I.getOperand(0);
      auto *PointerTy = cast<PointerType>(Pointer->getType());
      if (PointerTy->getAddressSpace() == 1)
        continue;
      Type *Global = PointerType::getWithSamePointeeType(PointerTy, 1);
      Value *Cast;
      if (auto *C = dyn_cast<Constant>(Pointer)) {
        Cast = ConstantExpr::getAddrSpaceCast(C, Global);
      } else {
        auto *Inst = new AddrSpaceCastInst(Pointer, Global, "", &I);
        Inst->setDebugLoc(I.getDebugLoc());
        Cast = Inst;
      }
      I.setOperand(0, Cast);
      Changed = true;
    }
  }
  return Changed;
}

FunctionPass *llvm::createSarvothAddrSpaceNormalizePass() { return new SarvothAddrSpaceNormalize(); }

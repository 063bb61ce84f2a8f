//===- SarvothLibCallExpansion.cpp - Memory intrinsics as loops -----------===//
//
// The GPU has no memory routines to call: every llvm.memcpy, llvm.memmove
// and llvm.memset becomes a loop over its bytes in the IR, volatile when the
// call is. memmove chooses its direction at run time: from the last byte
// down when the source lies below the destination, upwards otherwise, so
// that overlapping ranges copy correctly.
//
// The lengths are byte counts whatever the pointers' element types, so the
// loops step through byte pointers: for the i8 pointers clang writes these
// are the pointers themselves. The blocks of a function are taken from a
// work list; the block holding what followed an expanded call goes back on
// it, so calls later in the same block are expanded in turn.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRPasses.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/Pass.h"
#include "llvm/Transforms/Utils/BasicBlockUtils.h"

using namespace llvm;

namespace {

enum class Direction { Forward, Backward };

class SarvothLibCallExpansion : public FunctionPass {
public:
  static char ID;

  SarvothLibCallExpansion() : FunctionPass(ID) {
    initializeSarvothLibCallExpansionPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "Sarvoth Expand Library Calls"; }
  bool runOnFunction(Function &F) override;

private:
  /// Expands Call, which it erases, and returns the block that holds the
  /// instructions that followed it.
  BasicBlock *expandCopy(MemTransferInst &Call);
  BasicBlock *expandMove(MemMoveInst &Call);
  BasicBlock *expandSet(MemSetInst &Call);

  SmallVector<BasicBlock *, 16> WorkList;
};

/// P as a byte pointer in its own address space (P itself when it is one).
Value *asBytePointer(IRBuilderBase &B, Value *P) {
  return B.CreatePointerCast(P, B.getInt8PtrTy(P->getType()->getPointerAddressSpace()));
}

/// A byte count as a non-negative offset for byte pointers of Pointer's
/// address space: zero-extended when narrower than their index.
Value *asByteOffset(IRBuilderBase &B, Value *Length, Value *Pointer) {
  const DataLayout &DL = B.GetInsertBlock()->getModule()->getDataLayout();
  unsigned IndexBits = DL.getIndexSizeInBits(Pointer->getType()->getPointerAddressSpace());
  return Length->getType()->getIntegerBitWidth() < IndexBits ? B.CreateZExt(Length, B.getIntNTy(IndexBits))
                                                             : Length;
}

} // namespace

/// Builds a loop in front of I that copies N bytes from the byte pointer S
/// to the byte pointer D, one byte an iteration, and returns the block that
/// now starts with I. A forward loop walks up from D and S until D + N; a
/// backward one walks down from D + N and S + N until D.
static BasicBlock *emitCopyLoop(Function &F, Instruction *I, Value *D, Value *S, Value *N, bool Volatile,
                                Direction Dir) {
  BasicBlock *Entry = I->getParent();
  BasicBlock *Exit = Entry->splitBasicBlock(I, "copy.done");
  LLVMContext &Context = F.getContext();
  BasicBlock *Header = BasicBlock::Create(Context, "copy.loop", &F, Exit);
  BasicBlock *Body = BasicBlock::Create(Context, "copy.body", &F, Exit);
  Entry->getTerminator()->eraseFromParent();

  IRBuilder<> B(Entry);
  B.SetCurrentDebugLocation(I->getDebugLoc());
  Type *Byte = B.getInt8Ty();
  Value *Offset = asByteOffset(B, N, D);
  Value *DEnd = B.CreateGEP(Byte, D, Offset);
  Value *DStart = D, *SStart = S, *Stop = DEnd;
  if (Dir == Direction::Backward) {
    DStart = DEnd;
    SStart = B.CreateGEP(Byte, S, Offset);
    Stop = D;
  }
  B.CreateBr(Header);

  B.SetInsertPoint(Header);
  PHINode *PD = B.CreatePHI(D->getType(), 2);
  PHINode *PS = B.CreatePHI(S->getType(), 2);
  PD->addIncoming(DStart, Entry);
  PS->addIncoming(SStart, Entry);
  B.CreateCondBr(B.CreateICmpNE(PD, Stop), Body, Exit);

  B.SetInsertPoint(Body);
  Value *Step = B.getInt32(Dir == Direction::Forward ? 1 : -1);
  Value *NextD = B.CreateGEP(Byte, PD, Step);
  Value *NextS = B.CreateGEP(Byte, PS, Step);
  // Forward: copy, then step; backward: step, then copy.
  Value *From = Dir == Direction::Forward ? PS : NextS;
  Value *To = Dir == Direction::Forward ? PD : NextD;
  B.CreateAlignedStore(B.CreateAlignedLoad(Byte, From, Align(1), Volatile), To, Align(1), Volatile);
  B.CreateBr(Header);
  PD->addIncoming(NextD, Body);
  PS->addIncoming(NextS, Body);
  return Exit;
}

char SarvothLibCallExpansion::ID = 0;
INITIALIZE_PASS(SarvothLibCallExpansion, "sarvoth-epxand-lib-calls",
                "Expand calls to library functions into inlined IR", /*cfg=*/true, /*analysis=*/true)

BasicBlock *SarvothLibCallExpansion::expandCopy(MemTransferInst &Call) {
  IRBuilder<> B(&Call);
  Value *D = asBytePointer(B, Call.getRawDest()), *S = asBytePointer(B, Call.getRawSource());
  BasicBlock *Next =
      emitCopyLoop(*Call.getFunction(), &Call, D, S, Call.getLength(), Call.isVolatile(), Direction::Forward);
  Call.eraseFromParent();
  return Next;
}

BasicBlock *SarvothLibCallExpansion::expandMove(MemMoveInst &Call) {
  IRBuilder<> B(&Call);
  Value *D = asBytePointer(B, Call.getRawDest()), *S = asBytePointer(B, Call.getRawSource());
  // Pointers of two address spaces compare in the generic space (4), where
  // both ranges have their addresses.
  Value *SourceAddress = S, *DestAddress = D;
  if (S->getType() != D->getType()) {
    Type *Generic = B.getInt8PtrTy(4);
    SourceAddress = B.CreateAddrSpaceCast(S, Generic);
    DestAddress = B.CreateAddrSpaceCast(D, Generic);
  }
  Value *SourceBelow = B.CreateICmpULT(SourceAddress, DestAddress);
  Instruction *ThenTerm, *ElseTerm;
  SplitBlockAndInsertIfThenElse(SourceBelow, &Call, &ThenTerm, &ElseTerm);
  BasicBlock *Tail = Call.getParent();
  Function &F = *Call.getFunction();
  emitCopyLoop(F, ThenTerm, D, S, Call.getLength(), Call.isVolatile(), Direction::Backward);
  emitCopyLoop(F, ElseTerm, D, S, Call.getLength(), Call.isVolatile(), Direction::Forward);
  Call.eraseFromParent();
  return Tail;
}

BasicBlock *SarvothLibCallExpansion::expandSet(MemSetInst &Call) {
  Function &F = *Call.getFunction();
  BasicBlock *Entry = Call.getParent();
  IRBuilder<> B(&Call);
  Value *D = asBytePointer(B, Call.getRawDest());
  Value *N = Call.getLength(), *W = Call.getValue();
  bool Volatile = Call.isVolatile();
  DebugLoc Location = Call.getDebugLoc();

  BasicBlock *Tail = Entry->splitBasicBlock(&Call, "set.done");
  Call.eraseFromParent();
  LLVMContext &Context = F.getContext();
  BasicBlock *Header = BasicBlock::Create(Context, "set.loop", &F);
  BasicBlock *Body = BasicBlock::Create(Context, "set.body", &F);
  Entry->getTerminator()->eraseFromParent();
  B.SetInsertPoint(Entry);
  B.SetCurrentDebugLocation(Location);
  B.CreateBr(Header);

  // Counts the bytes left down to zero.
  B.SetInsertPoint(Header);
  PHINode *P = B.CreatePHI(D->getType(), 2);
  PHINode *K = B.CreatePHI(N->getType(), 2);
  P->addIncoming(D, Entry);
  K->addIncoming(N, Entry);
  B.CreateCondBr(B.CreateICmpEQ(K, ConstantInt::get(N->getType(), 0)), Tail, Body);

  B.SetInsertPoint(Body);
  B.CreateAlignedStore(W, P, Align(1), Volatile);
  Value *NextP = B.CreateGEP(B.getInt8Ty(), P, B.getInt32(1));
  Value *NextK = B.CreateSub(K, ConstantInt::get(N->getType(), 1));
  B.CreateBr(Header);
  P->addIncoming(NextP, Body);
  K->addIncoming(NextK, Body);
  return Tail;
}

bool SarvothLibCallExpansion::runOnFunction(Function &F) {
  WorkList.clear();
  WorkList.reserve(F.size());
  for (BasicBlock &BB : F)
    WorkList.push_back(&BB);
  bool Changed = false;
  while (!WorkList.empty()) {
    BasicBlock *BB = WorkList.pop_back_val();
    for (Instruction &I : *BB) {
      auto *Call = dyn_cast<MemIntrinsic>(&I);
      if (!Call)
        continue;
      BasicBlock *Next;
      switch (Call->getIntrinsicID()) {
      case Intrinsic::memcpy:
        Next = expandCopy(cast<MemCpyInst>(*Call));
        break;
      case Intrinsic::memmove:
        Next = expandMove(cast<MemMoveInst>(*Call));
        break;
      case Intrinsic::memset:
        Next = expandSet(cast<MemSetInst>(*Call));
        break;
      default:
        continue;
      }
      WorkList.push_back(Next);
      Changed = true;
      break;
    }
  }
  return Changed;
}

FunctionPass *llvm::createSarvothLibCallExpansionPass() { return new SarvothLibCallExpansion(); }

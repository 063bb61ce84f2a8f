//===- LibCallExpansionBench.cpp - Memory intrinsics into loops -----------===//
//
// SarvothLibCallExpansion against LLVM 14's expandMemCpyAsLoop,
// expandMemMoveAsLoop and expandMemSetAsLoop on the same calls: 64 functions
// of 1, 4 or 16 groups of a memcpy, a memmove and a memset of a length known
// only when the kernel runs, in global memory (LLVM's memmove expansion
// compares the two pointers, which needs them in one address space). With
// the default target information LLVM's loops move a byte per step, as ours
// do. Before timing, one run of each checks that no call is left.
//
// The goal: BM_SarvothLibCallExpansion at most 1.0 times BM_LLVMExpandAsLoop.
//
//===----------------------------------------------------------------------===//

#include "PassBench.h"
#include "SarvothIRPasses.h"
#include "vesk_bench_ratio.h"

#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/Pass.h"
#include "llvm/Transforms/Utils/LowerMemIntrinsics.h"

#include <map>
#include <string>

using namespace llvm;

namespace {

constexpr unsigned Functions = 64;

/// Functions of Groups groups of memcpy, memmove and memset each.
struct CallModule {
  LLVMContext Context;
  std::unique_ptr<Module> M = std::make_unique<Module>("calls", Context);

  explicit CallModule(unsigned Groups) {
    M->setDataLayout("e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64");
    IRBuilder<> B(Context);
    Type *I32 = B.getInt32Ty(), *Global = B.getInt8Ty()->getPointerTo(1);
    for (unsigned Fn = 0; Fn < Functions; ++Fn) {
      Function *F = Function::Create(FunctionType::get(B.getVoidTy(), {Global, Global, I32, I32}, false),
                                     GlobalValue::ExternalLinkage, "f" + std::to_string(Fn), *M);
      Value *D = F->getArg(0), *S = F->getArg(1), *N = F->getArg(2), *Step = F->getArg(3);
      B.SetInsertPoint(BasicBlock::Create(Context, "entry", F));
      for (unsigned G = 0; G < Groups; ++G) {
        Value *Len = B.CreateAdd(N, B.getInt32(G));
        Value *Dst = B.CreateGEP(B.getInt8Ty(), D, B.CreateMul(Step, B.getInt32(G)));
        B.CreateMemCpy(Dst, MaybeAlign(1), S, MaybeAlign(1), Len, G & 1);
        B.CreateMemMove(S, MaybeAlign(1), Dst, MaybeAlign(1), Len);
        B.CreateMemSet(Dst, B.getInt8(uint8_t(G)), Len, MaybeAlign(1));
      }
      B.CreateRetVoid();
    }
    if (verifyModule(*M, &errs()))
      vesk_bench::fail("the call module is broken");
  }
};

const Module &calls(unsigned Groups) {
  static std::map<unsigned, std::unique_ptr<CallModule>> Modules;
  std::unique_ptr<CallModule> &Slot = Modules[Groups];
  if (!Slot)
    Slot = std::make_unique<CallModule>(Groups);
  return *Slot->M;
}

/// LLVM's expansion as a pass: every memcpy, memmove and memset of a
/// function becomes a loop.
struct ExpandAsLoop : public FunctionPass {
  static char ID;
  ExpandAsLoop() : FunctionPass(ID) {}

  bool runOnFunction(Function &F) override {
    SmallVector<MemIntrinsic *, 16> Calls;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *Call = dyn_cast<MemIntrinsic>(&I))
          Calls.push_back(Call);
    TargetTransformInfo TTI(F.getParent()->getDataLayout());
    for (MemIntrinsic *Call : Calls) {
      if (auto *Copy = dyn_cast<MemCpyInst>(Call))
        expandMemCpyAsLoop(Copy, TTI);
      else if (auto *Move = dyn_cast<MemMoveInst>(Call))
        expandMemMoveAsLoop(Move);
      else
        expandMemSetAsLoop(cast<MemSetInst>(Call));
      Call->eraseFromParent();
    }
    return !Calls.empty();
  }
};
char ExpandAsLoop::ID = 0;

void runExpansion(benchmark::State &State, FunctionPass *Pass) {
  unsigned Groups = unsigned(State.range(0));
  legacy::PassManager PM;
  PM.add(Pass);
  vesk_bench::runOnClones(State, &calls(Groups), PM, [](ArrayRef<std::unique_ptr<Module>> Out) {
    for (const Function &F : *Out[0])
      for (const BasicBlock &BB : F)
        for (const Instruction &I : BB)
          if (isa<MemIntrinsic>(I))
            vesk_bench::fail("a memory intrinsic call is left");
  });
  State.counters["calls"] = double(Functions * Groups * 3);
}

void BM_SarvothLibCallExpansion(benchmark::State &State) {
  runExpansion(State, createSarvothLibCallExpansionPass());
}
BENCHMARK(BM_SarvothLibCallExpansion)->RangeMultiplier(4)->Range(1, 16)->Unit(benchmark::kMicrosecond);

void BM_LLVMExpandAsLoop(benchmark::State &State) { runExpansion(State, new ExpandAsLoop()); }
BENCHMARK(BM_LLVMExpandAsLoop)->RangeMultiplier(4)->Range(1, 16)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  vesk_bench::KeepFreedPages();
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "Library-call expansion against LLVM 14's expand*AsLoop on the same calls, per group count",
      {{"SarvothLibCallExpansion against expand{MemCpy,MemMove,MemSet}AsLoop (at most 1.0)",
        "BM_SarvothLibCallExpansion", "BM_LLVMExpandAsLoop"}});
}

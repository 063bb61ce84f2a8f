//===- ScalarizerBench.cpp - The scalariser against LLVM's ----------------===//
//
// SarvothScalarizer against LLVM 14's scalarizer (createScalarizerPass) on
// vector code of 32-bit elements, where both cut every operation into one
// scalar per element: integer and floating-point arithmetic, shifts, compares,
// selects, conversions, bitcasts, inserts, extracts, shuffles and a
// loop-carried PHI node, in 32 functions of a loop each, on 2, 4, 8 and 16
// lanes. Before timing, one run of each checks that both made the same
// scalar operations.
//
// The goal: BM_SarvothScalarizer at most 1.0 times BM_LLVMScalarizer at every
// width.
//
//===----------------------------------------------------------------------===//

#include "PassBench.h"
#include "SarvothIRPasses.h"
#include "vesk_bench_ratio.h"

#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/Transforms/Scalar.h"
#include "llvm/Transforms/Scalar/Scalarizer.h"

#include <map>
#include <string>

using namespace llvm;

namespace {

constexpr unsigned Functions = 32, Rounds = 8;

/// Functions of Lanes-wide vector code in a loop.
struct VectorModule {
  LLVMContext Context;
  std::unique_ptr<Module> M = std::make_unique<Module>("vectors", Context);
  unsigned VectorOps = 0;

  explicit VectorModule(unsigned Lanes) {
    M->setDataLayout("e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64");
    IRBuilder<> B(Context);
    Type *I32 = B.getInt32Ty(), *F32 = B.getFloatTy();
    auto *VI = FixedVectorType::get(I32, Lanes), *VF = FixedVectorType::get(F32, Lanes);
    SmallVector<int, 16> Reverse;
    for (unsigned L = 0; L < Lanes; ++L)
      Reverse.push_back(int(Lanes - 1 - L));
    for (unsigned Fn = 0; Fn < Functions; ++Fn) {
      Function *F = Function::Create(FunctionType::get(VI, {VI, VI, VF, VF, I32}, false),
                                     GlobalValue::ExternalLinkage, "f" + std::to_string(Fn), *M);
      Value *A = F->getArg(0), *Bv = F->getArg(1), *X = F->getArg(2), *Y = F->getArg(3), *N = F->getArg(4);
      BasicBlock *Entry = BasicBlock::Create(Context, "entry", F), *Loop = BasicBlock::Create(Context, "loop", F),
                 *Exit = BasicBlock::Create(Context, "exit", F);
      B.SetInsertPoint(Entry);
      B.CreateBr(Loop);
      B.SetInsertPoint(Loop);
      PHINode *Acc = B.CreatePHI(VI, 2, "acc");
      PHINode *I = B.CreatePHI(I32, 2, "i");
      Value *Vec = Acc, *Sum = I;
      for (unsigned R = 0; R < Rounds; ++R) {
        Value *S = B.CreateAdd(Vec, Bv);
        Value *Mul = B.CreateMul(S, A);
        Value *Xor = B.CreateXor(Mul, ConstantInt::get(VI, 0x5a5a0000 + R));
        Value *Shl = B.CreateShl(Xor, ConstantInt::get(VI, 3));
        Value *Sel = B.CreateSelect(B.CreateICmpSLT(Shl, Bv), Shl, A);
        Value *G = B.CreateFMul(B.CreateSIToFP(Sel, VF), X);
        Value *Neg = B.CreateFNeg(B.CreateFAdd(G, Y));
        Value *FSel = B.CreateSelect(B.CreateFCmpOLT(Neg, X), Neg, Y);
        // The inserted element depends on the one it replaces: every lane stays live.
        Value *Bits = B.CreateBitCast(FSel, VI);
        uint64_t Lane = R % Lanes;
        Value *Ins = B.CreateInsertElement(Bits, B.CreateAdd(B.CreateExtractElement(Bits, Lane), Sum), Lane);
        Sum = B.CreateAdd(Sum, B.CreateExtractElement(Ins, uint64_t(Lanes - 1)));
        Vec = B.CreateAdd(B.CreateShuffleVector(Ins, Sel, Reverse), Sel);
      }
      Value *Next = B.CreateAdd(I, B.getInt32(1));
      B.CreateCondBr(B.CreateICmpSLT(Next, N), Loop, Exit);
      Acc->addIncoming(A, Entry);
      Acc->addIncoming(Vec, Loop);
      I->addIncoming(B.getInt32(0), Entry);
      I->addIncoming(Sum, Loop);
      B.SetInsertPoint(Exit);
      B.CreateRet(Vec);
    }
    if (verifyModule(*M, &errs()))
      vesk_bench::fail("the vector module is broken");
    for (const Function &F : *M)
      for (const BasicBlock &BB : F)
        for (const Instruction &I : BB)
          VectorOps += I.getType()->isVectorTy();
  }
};

VectorModule &vectors(unsigned Lanes) {
  static std::map<unsigned, std::unique_ptr<VectorModule>> Modules;
  std::unique_ptr<VectorModule> &Slot = Modules[Lanes];
  if (!Slot)
    Slot = std::make_unique<VectorModule>(Lanes);
  return *Slot;
}

/// The scalar operations by opcode, once dead code is gone (ours leaves the
/// vector code it replaced to dead-code elimination).
using Pieces = std::map<unsigned, unsigned>;

Pieces countPieces(const Module &M) {
  Pieces Count;
  for (const Function &F : M)
    for (const BasicBlock &BB : F)
      for (const Instruction &I : BB)
        if (!I.getType()->isVectorTy() && !I.getType()->isVoidTy() && !isa<ExtractElementInst>(I))
          ++Count[I.getOpcode()];
  return Count;
}

std::map<unsigned, Pieces> &piecesMade() {
  static std::map<unsigned, Pieces> Made;
  return Made;
}

/// Both scalarisers must make the same scalar operations at a width; the
/// first to run records them, the second compares.
void checkPieces(unsigned Lanes, Module &M) {
  legacy::PassManager DCE;
  DCE.add(createDeadCodeEliminationPass());
  DCE.run(M);
  Pieces Count = countPieces(M);
  auto [It, First] = piecesMade().emplace(Lanes, Count);
  if (First)
    return;
  if (It->second != Count) {
    for (auto &[Opcode, N] : Count)
      fprintf(stderr, "%s: %u vs %u\n", Instruction::getOpcodeName(Opcode), N, It->second[Opcode]);
    vesk_bench::fail("the scalarisers made different pieces");
  }
}

void runScalarizer(benchmark::State &State, FunctionPass *Pass) {
  unsigned Lanes = unsigned(State.range(0));
  legacy::PassManager PM;
  PM.add(Pass);
  VectorModule &Vectors = vectors(Lanes);
  const Module *M = Vectors.M.get();
  vesk_bench::runOnClones(State, M, PM, [&](ArrayRef<std::unique_ptr<Module>> Out) { checkPieces(Lanes, *Out[0]); });
  State.counters["vector_ops"] = Vectors.VectorOps;
}

void BM_SarvothScalarizer(benchmark::State &State) { runScalarizer(State, createSarvothScalarizerPass()); }
BENCHMARK(BM_SarvothScalarizer)->RangeMultiplier(2)->Range(2, 16)->Unit(benchmark::kMicrosecond);

void BM_LLVMScalarizer(benchmark::State &State) { runScalarizer(State, createScalarizerPass()); }
BENCHMARK(BM_LLVMScalarizer)->RangeMultiplier(2)->Range(2, 16)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  vesk_bench::KeepFreedPages();
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "SarvothScalarizer against LLVM 14's scalarizer on 32-bit elements, per lane count",
      {{"SarvothScalarizer against createScalarizerPass (at most 1.0)", "BM_SarvothScalarizer",
        "BM_LLVMScalarizer"}});
}

//===- GpuIntrinsicFoldBench.cpp - Folding GPU intrinsics against LLVM's --===//
//
//   BM_FoldGpuIntrinsics   ours: the fold pass over a function of 10^5
//                          constant calls cycling through the 89 foldable
//                          GPU intrinsics;
//   BM_InstCombineUpstream the peer: LLVM 14's instcombine over as many
//                          constant calls of upstream intrinsics it folds
//                          (llvm.maxnum, llvm.fma, llvm.sqrt, ...);
//   BM_Model/N             the scalar folder alone on the N-th foldable
//                          intrinsic (no bar), labelled with its name.
//
// The goal: BM_FoldGpuIntrinsics at most 2.0 times BM_InstCombineUpstream;
// both fold every call, so the ratio is the one per folded call.
//
//===----------------------------------------------------------------------===//

#include "frontend_ext/GpuIntrinsicFolding.h"
#include "vesk_bench_ratio.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"

#include <cstdlib>
#include <memory>
#include <vector>

using namespace llvm;
using namespace fext::gpuintr;

namespace {

// Finds operands that fold for the GPU intrinsics, builds large modules of constant calls and
// times one pass over them. callsOf asks a callback for the callee and arguments of call I, and
// runFunctionPass runs a pass over the resulting function f; the two pass benchmarks differ in
// that callback and in the pass. Types and constants belong to the LLVMContext, so it has to
// outlive the samples and modules made in it. BM_Model builds no module and calls the scalar
// folder directly.
constexpr unsigned NumCalls = 100000;

/// A foldable intrinsic with overloads and operands it folds.
struct Sample {
  ID Id;
  std::vector<Type *> Overloads;
  std::vector<Constant *> Operands;
};

// Ty has to be a scalar floating-point or integer type, since whatever is not floating point goes
// to ConstantInt::get.
Constant *operandFor(Type *Ty) {
  return Ty->isFloatingPointTy() ? ConstantFP::get(Ty, 0.75) : ConstantInt::get(Ty, 3);
}

/// One folding form per foldable intrinsic, found by trying overloads.
std::vector<Sample> samples(LLVMContext &Ctx) {
  Type *Candidates[] = {Type::getFloatTy(Ctx), Type::getInt32Ty(Ctx), Type::getDoubleTy(Ctx), Type::getInt16Ty(Ctx)};
  std::vector<Sample> Found;
  for (unsigned Id = FirstGpuIntrinsic; Id != EndGpuIntrinsic; ++Id) {
    if (!canConstantFold(ID(Id)))
      continue;
    const unsigned Count = getNumOverloads(ID(Id));
    // Choice is read as base-4 digits, lowest first, one candidate type per overload slot, so 64
    // choices cover three slots. Choice 6 has the digits 2, 1, 0: double, i32, float.
    for (unsigned Choice = 0; Choice != 64; ++Choice) {
      Sample S{ID(Id), {}, {}};
      for (unsigned Slot = 0, Rest = Choice; Slot != Count; ++Slot, Rest /= 4)
        S.Overloads.push_back(Candidates[Rest % 4]);
      FunctionType *FT = getType(Ctx, S.Id, S.Overloads);
      if (!FT)
        continue;
      for (Type *Param : FT->params())
        S.Operands.push_back(operandFor(Param));
      // A valid signature is not enough: the choice counts once the folder returns a constant, and
      // the first such choice ends the search for this intrinsic.
      if (constantFoldCall(S.Id, FT->getReturnType(), S.Operands, false)) {
        Found.push_back(std::move(S));
        break;
      }
    }
  }
  // This count goes with DenseRange(0, 88) below, whose arguments index the vector, so the two
  // numbers have to change together.
  if (Found.size() != 89)
    std::abort();
  return Found;
}

/// A function of NumCalls calls, each result handed to a store.
std::unique_ptr<Module> callsOf(LLVMContext &Ctx,
                                function_ref<std::pair<FunctionCallee, std::vector<Value *>>(Module &, unsigned)> Call) {
  auto M = std::make_unique<Module>("bench", Ctx);
  M->setDataLayout("e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64");
  Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), {Type::getInt8PtrTy(Ctx)}, false),
                                 GlobalValue::ExternalLinkage, "f", *M);
  IRBuilder<> B(BasicBlock::Create(Ctx, "entry", F));
  for (unsigned I = 0; I != NumCalls; ++I) {
    auto [Callee, Args] = Call(*M, I);
    // IRBuilder does not fold calls while creating them, so the constant calls are still there for
    // the pass.
    Value *Result = B.CreateCall(Callee, Args);
    // The last argument makes the store volatile, which keeps the result in use; otherwise a pass
    // could delete calls as dead instead of folding them.
    B.CreateStore(Result, B.CreateBitCast(F->getArg(0), Result->getType()->getPointerTo()), true);
  }
  B.CreateRetVoid();
  return M;
}

void runFunctionPass(Module &M, FunctionPass *P) {
  legacy::FunctionPassManager Passes(&M);
  // The manager takes ownership of P, so a caller has to create a new pass for each run.
  Passes.add(P);
  Passes.doInitialization();
  Passes.run(*M.getFunction("f"));
  Passes.doFinalization();
}

void BM_FoldGpuIntrinsics(benchmark::State &State) {
  LLVMContext Ctx;
  const std::vector<Sample> Samples = samples(Ctx);
  for (auto _ : State) {
    // The pass rewrites the module, so an iteration needs a fresh one, built with the clock
    // stopped.
    State.PauseTiming();
    std::unique_ptr<Module> M = callsOf(Ctx, [&](Module &M, unsigned I) {
      // 100000 calls over 89 samples make 1123 full rounds and 53 calls more.
      const Sample &S = Samples[I % Samples.size()];
      return std::make_pair(FunctionCallee(getDeclaration(M, S.Id, S.Overloads)),
                            std::vector<Value *>(S.Operands.begin(), S.Operands.end()));
    });
    State.ResumeTiming();
    runFunctionPass(*M, fext::createGpuIntrinsicFoldPass());
    State.PauseTiming();
    // Freed here while the clock is stopped; at the end of the scope the timer would be running
    // again.
    M.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * NumCalls);
}

void BM_InstCombineUpstream(benchmark::State &State) {
  LLVMContext Ctx;
  Type *F32 = Type::getFloatTy(Ctx), *F64 = Type::getDoubleTy(Ctx), *I32 = Type::getInt32Ty(Ctx);
  struct Upstream {
    Intrinsic::ID Id;
    Type *Ty;
    unsigned Arity;
  } Forms[] = {
      {Intrinsic::maxnum, F32, 2},   {Intrinsic::minnum, F64, 2},    {Intrinsic::fma, F32, 3},
      {Intrinsic::sqrt, F32, 1},     {Intrinsic::floor, F64, 1},     {Intrinsic::copysign, F32, 2},
      {Intrinsic::smax, I32, 2},     {Intrinsic::umin, I32, 2},      {Intrinsic::sadd_sat, I32, 2},
      {Intrinsic::bitreverse, I32, 1}, {Intrinsic::fshl, I32, 3},    {Intrinsic::rint, F32, 1},
  };
  for (auto _ : State) {
    State.PauseTiming();
    std::unique_ptr<Module> M = callsOf(Ctx, [&](Module &M, unsigned I) {
      const Upstream &U = Forms[I % std::size(Forms)];
      // The operands repeat one value: fshl on i32 gets 3, 3, 3 and folds to 24.
      std::vector<Value *> Args(U.Arity, operandFor(U.Ty));
      return std::make_pair(FunctionCallee(Intrinsic::getDeclaration(&M, U.Id, {U.Ty})), Args);
    });
    State.ResumeTiming();
    runFunctionPass(*M, createInstructionCombiningPass());
    State.PauseTiming();
    M.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * NumCalls);
}

void BM_Model(benchmark::State &State) {
  // The library calls this function repeatedly, so statics make the overload search run once. Ctx
  // is declared first so that it is destroyed after the samples.
  static LLVMContext Ctx;
  static const std::vector<Sample> Samples = samples(Ctx);
  const Sample &S = Samples[State.range(0)];
  Type *Result = getType(Ctx, S.Id, S.Overloads)->getReturnType();
  for (auto _ : State)
    benchmark::DoNotOptimize(constantFoldScalarCall(S.Id, Result, S.Operands, false));
  State.SetLabel(getBaseName(S.Id).str());
}

} // namespace

BENCHMARK(BM_FoldGpuIntrinsics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstCombineUpstream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Model)->DenseRange(0, 88);

int main(int argc, char **argv) {
  return vesk_bench::RunAndPrintRatios(argc, argv, "Folding GPU intrinsics against LLVM's instcombine",
                                       {{"fold per call", "BM_FoldGpuIntrinsics", "BM_InstCombineUpstream"}});
}

//===- CostModelBench.cpp - Arithmetic cost queries -----------------------===//
//
// The arithmetic cost of a shuffled table of (opcode, type) queries, asked of
// the GPU's cost model and of LLVM 14's AMDGPU cost model (gfx900) in the
// same run.
//
//===----------------------------------------------------------------------===//

#include "PeerTargets.h"
#include "vesk_bench_ratio.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instruction.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <utility>
#include <vector>

using namespace llvm;

namespace {

// Compares how fast two targets answer the same arithmetic cost queries. Each benchmark creates
// its target machine here, then runCosts sets up a module with that target's data layout, obtains
// the cost interface for an empty function and asks it the whole query table per iteration. The
// table is rebuilt for each run, because its types belong to the run's own context, but its
// contents and order are the same for both targets.
std::unique_ptr<TargetMachine> create(StringRef TripleText, StringRef CPU) {
  // The static initializer registers the targets once, however often the benchmarks ask for a
  // machine.
  static const bool Initialized = [] {
    sarvoth_bench::initializeTargetsWithPeer();
    return true;
  }();
  (void)Initialized;
  std::string Error;
  Triple TT(TripleText);
  // The GPU is looked up by its architecture name, the peer by its full triple.
  const Target *T = TripleText.startswith("sarvoth") ? TargetRegistry::lookupTarget(TripleText.str(), TT, Error)
                                                     : TargetRegistry::lookupTarget(TT.str(), Error);
  if (!T)
    std::abort();
  return std::unique_ptr<TargetMachine>(
      T->createTargetMachine(TT.str(), CPU, "", TargetOptions(), None, None, CodeGenOpt::Default));
}

/// Every arithmetic opcode on the scalar and vector types kernels use, in
/// a fixed shuffled order.
std::vector<std::pair<unsigned, Type *>> makeQueries(LLVMContext &C) {
  std::vector<Type *> Scalars = {Type::getInt8Ty(C),  Type::getInt16Ty(C), Type::getInt32Ty(C),
                                 Type::getInt64Ty(C), Type::getHalfTy(C),  Type::getFloatTy(C),
                                 Type::getDoubleTy(C)};
  std::vector<Type *> Types = Scalars;
  // Seven scalars and five vector widths of each make 7 + 35 = 42 types.
  for (Type *S : Scalars)
    for (unsigned N : {2u, 3u, 4u, 8u, 16u})
      Types.push_back(FixedVectorType::get(S, N));
  std::vector<std::pair<unsigned, Type *>> Queries;
  for (Type *T : Types)
    for (unsigned Opcode = Instruction::BinaryOpsBegin; Opcode < Instruction::BinaryOpsEnd; ++Opcode) {
      bool FloatOp = Opcode == Instruction::FAdd || Opcode == Instruction::FSub || Opcode == Instruction::FMul ||
                     Opcode == Instruction::FDiv || Opcode == Instruction::FRem;
      // Pairs floating-point opcodes with floating-point types and integer opcodes with integer
      // types; mixed pairs would not be valid IR. FAdd on <4 x float> is kept, FAdd on i32 is
      // dropped.
      if (FloatOp == T->isFPOrFPVectorTy())
        Queries.emplace_back(Opcode, T);
    }
  // The fixed seed gives both targets the same order, while shuffling keeps neighbouring queries
  // from following a regular pattern.
  std::shuffle(Queries.begin(), Queries.end(), std::mt19937(62));
  return Queries;
}

void runCosts(benchmark::State &State, StringRef Triple, StringRef CPU) {
  // The machine and the module must outlive TTI, which answers through them, so they are declared
  // first.
  auto TM = create(Triple, CPU);
  LLVMContext Context;
  Module M("costs", Context);
  M.setDataLayout(TM->createDataLayout());
  Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Context), false), Function::ExternalLinkage,
                                 "f", M);
  TargetTransformInfo TTI = TM->getTargetTransformInfo(*F);
  std::vector<std::pair<unsigned, Type *>> Queries = makeQueries(Context);
  for (auto _ : State)
    for (const auto &Q : Queries)
      benchmark::DoNotOptimize(
          TTI.getArithmeticInstrCost(Q.first, Q.second, TargetTransformInfo::TCK_RecipThroughput));
  // Counts single queries, so the reported rate is per query and not per pass over the table.
  State.SetItemsProcessed(int64_t(State.iterations() * Queries.size()));
}

void BM_SarvothArithmeticCosts(benchmark::State &State) { runCosts(State, "sarvoth32", "tWOx.r0p0"); }
BENCHMARK(BM_SarvothArithmeticCosts);

void BM_AMDGPUArithmeticCosts(benchmark::State &State) { runCosts(State, "amdgcn-amd-amdhsa", "gfx900"); }
BENCHMARK(BM_AMDGPUArithmeticCosts);

} // namespace

int main(int argc, char **argv) {
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "GPU cost model against LLVM 14's AMDGPU cost model",
      {{"arithmetic cost of a shuffled query table", "BM_SarvothArithmeticCosts", "BM_AMDGPUArithmeticCosts"}});
}

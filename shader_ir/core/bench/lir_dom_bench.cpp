// Immediate dominators and dominance frontiers of LIR functions against LLVM's DominatorTree plus
// DominanceFrontier on the same control-flow graphs, built once as LIR and once as LLVM IR:
//  - chains of diamonds, nested loops (nests four deep, one after the other) and one irreducible shape
//    (pairs of blocks entered at either one), of about 100, 1,000 and 10,000 blocks.
// After the run, the ratio of the two times is printed for each shape and size (below 1: ours is faster).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "llvm/Analysis/DominanceFrontier.h"
#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

#include "lir_ir.h"
#include "vesk_bench_ratio.h"

namespace {

// Successors of each block (the first taken when the condition is true); block 0 is the entry, the one block
// without successors returns.
using Shape = std::vector<std::vector<int>>;

Shape diamonds(int blocks) {
  Shape s;
  int n = (blocks - 1) / 3;
  for (int i = 0; i < n; ++i) {
    int top = 3 * i;
    s.push_back({top + 1, top + 2});
    s.push_back({top + 3});
    s.push_back({top + 3});
  }
  s.push_back({});
  return s;
}

Shape nestedLoops(int blocks) {
  // Each nest: headers h1..h4 entered in turn, latches l4..l1, each latch back to its header or out.
  const int depth = 4;
  Shape s;
  int nests = (blocks - 1) / (2 * depth);
  for (int n = 0; n < nests; ++n) {
    int base = static_cast<int>(s.size());
    for (int d = 0; d < depth; ++d)
      s.push_back({base + d + 1}); // h_d -> h_{d+1}, the last header into the innermost latch
    for (int d = depth - 1; d >= 0; --d) {
      int latch = static_cast<int>(s.size());
      s.push_back({base + d, latch + 1}); // back to its header, or out to the next latch (or the next nest)
    }
  }
  s.push_back({});
  return s;
}

Shape irreducible(int blocks) {
  // entry -> {a, b}; a -> b; b -> {a, next}: a loop with two entries.
  Shape s;
  int n = (blocks - 1) / 3;
  for (int i = 0; i < n; ++i) {
    int e = 3 * i;
    s.push_back({e + 1, e + 2});
    s.push_back({e + 2});
    s.push_back({e + 1, e + 3});
  }
  s.push_back({});
  return s;
}

Shape shapeOf(int kind, int blocks) {
  switch (kind) {
  case 0:
    return diamonds(blocks);
  case 1:
    return nestedLoops(blocks);
  default:
    return irreducible(blocks);
  }
}

struct LirFunction {
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool pool;
  lir_context *ctx = nullptr;
  lir_function *fn = nullptr;

  explicit LirFunction(const Shape &shape) {
    cmpbe_mempool_allocator_init(&allocator, malloc, free);
    cmpbe_mempool_init(&pool, 0, &allocator);
    ctx = lir_context_new(&pool, nullptr);
    fn = lir_module_add_function(ctx, 0, nullptr, "f", 1, 0, nullptr);
    std::vector<lir_block *> blocks;
    for (size_t i = 0; i < shape.size(); ++i)
      blocks.push_back(lir_block_new(ctx, fn));
    for (size_t i = 0; i < shape.size(); ++i) {
      const std::vector<int> &succs = shape[i];
      if (succs.empty()) {
        lir_block_set_return(ctx, blocks[i], 0, nullptr);
      } else if (succs.size() == 1) {
        lir_block_set_terminator(ctx, blocks[i], LIR_TERM_BRANCH, nullptr, blocks[succs[0]], nullptr);
      } else {
        lir_node *cond = lir_node_new(blocks[i], 16, 0x00010201u);
        lir_block_set_terminator(ctx, blocks[i], LIR_TERM_BRANCH, cond, blocks[succs[0]], blocks[succs[1]]);
      }
    }
  }
  ~LirFunction() { cmpbe_mempool_term(&pool); }
};

struct LlvmFunction {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module;
  llvm::Function *fn;

  explicit LlvmFunction(const Shape &shape) : module(std::make_unique<llvm::Module>("bench", context)) {
    auto *type = llvm::FunctionType::get(llvm::Type::getVoidTy(context), {llvm::Type::getInt1Ty(context)}, false);
    fn = llvm::Function::Create(type, llvm::Function::ExternalLinkage, "f", module.get());
    llvm::Value *cond = fn->getArg(0);
    std::vector<llvm::BasicBlock *> blocks;
    for (size_t i = 0; i < shape.size(); ++i)
      blocks.push_back(llvm::BasicBlock::Create(context, "", fn));
    for (size_t i = 0; i < shape.size(); ++i) {
      const std::vector<int> &succs = shape[i];
      if (succs.empty())
        llvm::ReturnInst::Create(context, blocks[i]);
      else if (succs.size() == 1)
        llvm::BranchInst::Create(blocks[succs[0]], blocks[i]);
      else
        llvm::BranchInst::Create(blocks[succs[0]], blocks[succs[1]], cond, blocks[i]);
    }
  }
};

constexpr uint32_t kScratchBlock = 64 * 1024;

void BM_LirDominators(benchmark::State &state) {
  LirFunction f(shapeOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  for (auto _ : state) {
    // The pass's scratch pool, with blocks of the size a compilation's pools use for node-sized records.
    cmpbe_mempool scratch;
    cmpbe_mempool_init(&scratch, kScratchBlock, &f.allocator);
    f.fn->dominators_valid = 0;
    if (!lir_function_compute_dominators(&scratch, f.fn))
      state.SkipWithError("dominators failed");
    benchmark::DoNotOptimize(f.fn->cfg->entry->idom);
    cmpbe_mempool_term(&scratch);
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

void BM_LlvmDominators(benchmark::State &state) {
  LlvmFunction f(shapeOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  for (auto _ : state) {
    llvm::DominatorTree tree(*f.fn);
    llvm::DominanceFrontier frontier;
    frontier.analyze(tree);
    benchmark::DoNotOptimize(tree.getRoot());
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

void shapes(benchmark::internal::Benchmark *b) {
  for (int kind : {0, 1})
    for (int blocks : {100, 1000, 10000})
      b->Args({kind, blocks});
  b->Args({2, 1000});
}

BENCHMARK(BM_LirDominators)->Apply(shapes);
BENCHMARK(BM_LlvmDominators)->Apply(shapes);

} // namespace

int main(int argc, char **argv) {
  vesk_bench::KeepFreedPages();
  return vesk_bench::RunAndPrintRatios(argc, argv,
                                       "LIR dominators and frontiers against LLVM (args: shape 0 diamonds, 1 nested "
                                       "loops, 2 irreducible; blocks)",
                                       {{"dominators", "BM_LirDominators", "BM_LlvmDominators"}});
}

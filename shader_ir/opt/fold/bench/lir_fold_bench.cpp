// Constant folding of four fp32 or i32 lanes: lir_fold_node on a node over two (three) constants against LLVM's
// constant folder on the same constants, in the same run:
//  - 0: fp32 add, 1: fp32 multiply, 3: i32 multiply of <4 x ...> operands; LLVM through
//    ConstantFoldBinaryOpOperands;
//  - 2: fp32 fma of four lanes; the shader IR's fma nodes have one component (two factors in a two-lane operand and
//    the addend), so one iteration folds four of them, while LLVM folds one llvm.fma.v4f32 call through
//    ConstantFoldCall.
// One iteration of ours folds, builds the constant and gives the constant's node back to the module's free list; the
// module is made afresh (outside the timing) every 2^16 iterations, so that the constants' data stays small.
// After the run, the ratio of the two times is printed for each operation (below 1: ours is faster).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "llvm/Analysis/ConstantFolding.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

#include "lir_build.h"
#include "lir_const.h"
#include "lir_fold.h"
#include "vesk_bench_ratio.h"

namespace {

enum Operation { kFAdd, kFMul, kFma, kIMul };

const uint32_t kA[4] = {0x3fc00000u, 0xbf800001u, 0x7f7fffffu, 0x00400000u}; // 1.5, -1.0000001, max, denormal
const uint32_t kB[4] = {0x40490fdbu, 0x3f800003u, 0x3f7fffffu, 0x4b000001u};
const uint32_t kC[4] = {0xc0000000u, 0x3e800000u, 0xff7fffffu, 0x80000001u};

constexpr lir_type kF32 = 0x00010204u, kV2F32 = 0x00020204u, kV4F32 = 0x00040204u, kV4I32 = 0x00040202u;

// A shader IR module holding the nodes to fold.
struct LirNodes {
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool pool;
  lir_context *ctx = nullptr;
  std::vector<lir_node *> nodes;

  explicit LirNodes(Operation op) {
    cmpbe_mempool_allocator_init(&allocator, malloc, free);
    if (!cmpbe_mempool_init(&pool, 0, &allocator))
      return;
    ctx = lir_context_new(&pool, nullptr);
    lir_type result = kF32;
    lir_function *fn = ctx ? lir_module_add_function(ctx, 1, &result, "f", 1, 0, nullptr) : nullptr;
    lir_block *b = fn ? lir_block_new(ctx, fn) : nullptr;
    if (!b)
      return;
    if (op == kFma) {
      for (int i = 0; i < 4; ++i) {
        uint32_t factors[2] = {kA[i], kB[i]};
        lir_node *f = lir_build_const_u32(ctx, b, kV2F32, 2, factors);
        lir_node *c = lir_build_const_u32(ctx, b, kF32, 1, &kC[i]);
        nodes.push_back(lir_build_binary(ctx, b, LIR_OP_FMA_RTE, kF32, f, c));
      }
    } else {
      lir_type t = op == kIMul ? kV4I32 : kV4F32;
      lir_opcode code = op == kFAdd ? LIR_OP_FADD : op == kFMul ? LIR_OP_FMUL : LIR_OP_IMUL;
      lir_node *a = lir_build_const_u32(ctx, b, t, 4, kA), *x = lir_build_const_u32(ctx, b, t, 4, kB);
      nodes.push_back(lir_build_binary(ctx, b, code, t, a, x));
    }
    for (lir_node *n : nodes)
      if (!n)
        nodes.clear();
  }
  ~LirNodes() {
    if (ctx)
      lir_context_release(ctx); // terminates the pool
    else
      cmpbe_mempool_term(&pool);
  }
};

void BM_LirFold(benchmark::State &state) {
  Operation op = Operation(state.range(0));
  std::unique_ptr<LirNodes> lir(new LirNodes(op));
  uint32_t round = 0;
  for (auto _ : state) {
    if (++round == 1u << 16) {
      state.PauseTiming();
      lir.reset(new LirNodes(op));
      round = 0;
      state.ResumeTiming();
    }
    for (lir_node *n : lir->nodes) {
      lir_node *c = lir_fold_node(lir->ctx, n);
      if (!c || c == n) {
        state.SkipWithError("not folded");
        return;
      }
      benchmark::DoNotOptimize(c->payload_ptr);
      lir_node_delete(c);
    }
  }
}

llvm::Constant *vector(llvm::Type *element, const uint32_t *lanes) {
  std::vector<llvm::Constant *> items;
  for (int i = 0; i < 4; ++i)
    items.push_back(element->isFloatTy() ? static_cast<llvm::Constant *>(llvm::ConstantFP::get(
                                               element->getContext(),
                                               llvm::APFloat(llvm::APFloat::IEEEsingle(), llvm::APInt(32, lanes[i]))))
                                         : llvm::ConstantInt::get(element, lanes[i]));
  return llvm::ConstantVector::get(items);
}

void BM_LlvmFold(benchmark::State &state) {
  Operation op = Operation(state.range(0));
  llvm::LLVMContext context;
  llvm::Module module("fold", context);
  llvm::DataLayout layout(&module);
  llvm::Type *element = op == kIMul ? llvm::Type::getInt32Ty(context) : llvm::Type::getFloatTy(context);
  llvm::Constant *a = vector(element, kA), *b = vector(element, kB), *c = vector(element, kC);
  if (op != kFma) {
    unsigned code = op == kFAdd   ? llvm::Instruction::FAdd
                    : op == kFMul ? llvm::Instruction::FMul
                                  : llvm::Instruction::Mul;
    for (auto _ : state)
      benchmark::DoNotOptimize(llvm::ConstantFoldBinaryOpOperands(code, a, b, layout));
    return;
  }
  llvm::Function *fma = llvm::Intrinsic::getDeclaration(&module, llvm::Intrinsic::fma, {a->getType()});
  std::unique_ptr<llvm::CallInst> call(llvm::CallInst::Create(fma, {a, b, c}));
  llvm::Constant *operands[] = {a, b, c};
  for (auto _ : state) {
    llvm::Constant *r = llvm::ConstantFoldCall(call.get(), fma, operands);
    if (!r) {
      state.SkipWithError("not folded");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_LirFold)->DenseRange(kFAdd, kIMul);
BENCHMARK(BM_LlvmFold)->DenseRange(kFAdd, kIMul);

} // namespace

int main(int argc, char **argv) {
  vesk_bench::KeepFreedPages();
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "Folding four lanes against LLVM (args: 0 fp32 add, 1 fp32 multiply, 2 fp32 fma, 3 i32 multiply)",
      {{"fold", "BM_LirFold", "BM_LlvmFold"}});
}

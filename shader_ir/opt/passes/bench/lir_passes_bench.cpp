// The passes against the LLVM functions that do the same work, on the same functions built once as LIR and once
// as LLVM IR:
//  - "mem2reg" through lir_run_pass against the dominator tree plus PromoteMemToReg: 16, 64 and 256 locals, half
//    32-bit integers and half four-float vectors, stored in the entry block and then read, changed and written
//    back in a chain of diamonds or in nests of two loops, all read in the exit block;
//  - "cse_nodes" through lir_run_pass against EarlyCSEPass: 10,000 integer operations over four parameters of
//    which most repeat an earlier one, in one block or spread over a chain of diamonds.
// Each iteration builds a fresh function with the timer stopped and times the pass alone. After the run, the ratio
// of the two times is printed for each case (below 1: ours is faster).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "llvm/Analysis/AssumptionCache.h"
#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PassManager.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Transforms/Scalar/EarlyCSE.h"
#include "llvm/Transforms/Utils/PromoteMemToReg.h"

#include "lir_build.h"
#include "lir_const.h"
#include "lir_ir.h"
#include "lir_pass.h"
#include "vesk_bench_ratio.h"

namespace {

// Blocks and their successors (the first taken when the condition is true); block 0 is the entry, the last block
// returns. `work` lists the blocks whose accesses change the locals.
struct Shape {
  std::vector<std::vector<int>> succs;
  std::vector<int> work;
};

// entry -> d0; each diamond t -> {l, r} -> j, where j is the next diamond's top; the last join returns.
Shape diamonds(int count) {
  Shape s;
  s.succs.push_back({1});
  for (int i = 0; i < count; ++i) {
    int top = static_cast<int>(s.succs.size());
    s.succs.push_back({top + 1, top + 2});
    s.succs.push_back({top + 3});
    s.succs.push_back({top + 3});
    s.work.push_back(top + 1);
    s.work.push_back(top + 2);
  }
  s.succs.push_back({});
  return s;
}

// entry -> nests; each nest: outer header -> inner header -> inner body -> {inner header, outer latch}; outer latch
// -> {outer header, next}. The bodies and latches change the locals.
Shape loopNests(int count) {
  Shape s;
  s.succs.push_back({1});
  for (int i = 0; i < count; ++i) {
    int outer = static_cast<int>(s.succs.size());
    s.succs.push_back({outer + 1});             // outer header
    s.succs.push_back({outer + 2});             // inner header
    s.succs.push_back({outer + 1, outer + 3});  // inner body: around again or out
    s.succs.push_back({outer, outer + 4});      // outer latch
    s.work.push_back(outer + 2);
    s.work.push_back(outer + 3);
  }
  s.succs.push_back({});
  return s;
}

Shape shapeOf(int64_t kind, int locals) { return kind == 0 ? diamonds(locals / 4) : loopNests(locals / 4); }

constexpr int kAccessesPerBlock = 4;
constexpr uint32_t kScratchBlock = 64 * 1024;
constexpr lir_type kI32 = 0x00010202u, kV4F32 = 0x00040204u, kB32 = 0x00010201u;
const lir_type kPtr = lir_type_make_pointer(lir_width_64, 5);

// A context on its own pool; the pass state of one run on its module.
struct LirModule {
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool pool;
  lir_context *ctx = nullptr;
  LirModule() {
    cmpbe_mempool_allocator_init(&allocator, malloc, free);
    cmpbe_mempool_init(&pool, kScratchBlock, &allocator);
    ctx = lir_context_new(&pool, nullptr);
  }
  ~LirModule() { cmpbe_mempool_term(&pool); }
  bool run(const char *name) {
    lir_pass_state state{};
    state.context = ctx;
    state.module = ctx->module;
    return lir_run_pass(&state, lir_pass_find(name)) != 0;
  }
  lir_node *node(lir_block *b, lir_opcode op, lir_type type, std::initializer_list<lir_node *> operands) {
    lir_node *n = lir_node_new(b, op, type);
    uint32_t slot = 0;
    for (lir_node *o : operands)
      lir_node_set_operand(n, slot++, o);
    return n;
  }
  lir_node *u32(lir_block *b, uint32_t v, lir_type type = kI32) {
    uint32_t words[4] = {v, v, v, v};
    return lir_build_const_u32(ctx, b, type, lir_type_count(type), words);
  }
  // Terminators of the shape, each two-way block branching on the parameter.
  std::vector<lir_block *> blocks(lir_function *fn, const Shape &shape, lir_node **condition) {
    std::vector<lir_block *> out;
    for (size_t i = 0; i < shape.succs.size(); ++i)
      out.push_back(lir_block_new(ctx, fn));
    *condition = lir_build_parameter(ctx, out[0], kB32, 0);
    for (size_t i = 0; i + 1 < shape.succs.size(); ++i) {
      const std::vector<int> &s = shape.succs[i];
      lir_block_set_terminator(ctx, out[i], LIR_TERM_BRANCH, s.size() == 2 ? *condition : nullptr, out[s[0]],
                               s.size() == 2 ? out[s[1]] : nullptr);
    }
    return out;
  }
};

// ---- mem2reg ----

// Ordered accesses of one block, each after the one before.
struct Accesses {
  LirModule &m;
  lir_block *block;
  lir_node *last = nullptr;
  lir_node *add(lir_node *n) {
    lir_node_pin_at_block_end(n, block);
    if (last)
      lir_node_add_order_edge(block->function, last, n);
    last = n;
    return n;
  }
};

lir_type localType(int i) { return i % 2 ? kV4F32 : kI32; }

lir_function *lirLocals(LirModule &m, const Shape &shape, int locals) {
  lir_function *fn = lir_module_add_function(m.ctx, 1, &kI32, "f", 1, 1, &kB32);
  lir_node *condition;
  std::vector<lir_block *> blocks = m.blocks(fn, shape, &condition);
  std::vector<lir_node *> address;
  Accesses entry{m, blocks[0]};
  for (int i = 0; i < locals; ++i) {
    address.push_back(lir_build_alloca(m.ctx, blocks[0], kPtr, localType(i) == kI32 ? 4 : 16, 0, 16));
    entry.add(m.node(blocks[0], LIR_OP_STORE, 0, {address[i], m.u32(blocks[0], i, localType(i))}));
  }
  int next = 0;
  for (int b : shape.work) {
    Accesses a{m, blocks[b]};
    for (int k = 0; k < kAccessesPerBlock; ++k, next = (next + 1) % locals) {
      lir_type t = localType(next);
      lir_node *v = a.add(m.node(blocks[b], LIR_OP_LOAD, t, {address[next]}));
      lir_node *changed = m.node(blocks[b], t == kI32 ? LIR_OP_IADD : LIR_OP_FADD, t, {v, m.u32(blocks[b], 1, t)});
      a.add(m.node(blocks[b], LIR_OP_STORE, 0, {address[next], changed}));
    }
  }
  lir_block *exit = blocks.back();
  Accesses out{m, exit};
  lir_node *sum = m.u32(exit, 0);
  for (int i = 0; i < locals; i += 2)
    sum = m.node(exit, LIR_OP_IADD, kI32, {sum, out.add(m.node(exit, LIR_OP_LOAD, kI32, {address[i]}))});
  lir_block_set_return(m.ctx, exit, 1, &sum);
  return fn;
}

// The LLVM function of one shape: its blocks, and their terminators once the blocks are filled.
struct LlvmModule {
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = std::make_unique<llvm::Module>("bench", context);
  llvm::Function *fn = nullptr;
  std::vector<llvm::BasicBlock *> blocks;
  llvm::IRBuilder<> builder{context};

  // The first parameter is the i1 the branches read, the others 32-bit integers.
  explicit LlvmModule(const Shape &shape, unsigned params = 1) {
    std::vector<llvm::Type *> types(params, builder.getInt32Ty());
    types[0] = builder.getInt1Ty();
    auto *type = llvm::FunctionType::get(builder.getInt32Ty(), types, false);
    fn = llvm::Function::Create(type, llvm::Function::ExternalLinkage, "f", module.get());
    for (size_t i = 0; i < shape.succs.size(); ++i)
      blocks.push_back(llvm::BasicBlock::Create(context, "", fn));
  }
  void terminate(const Shape &shape, llvm::Value *result) {
    for (size_t i = 0; i < shape.succs.size(); ++i) {
      builder.SetInsertPoint(blocks[i]);
      const std::vector<int> &s = shape.succs[i];
      if (s.empty())
        builder.CreateRet(result);
      else if (s.size() == 1)
        builder.CreateBr(blocks[s[0]]);
      else
        builder.CreateCondBr(fn->getArg(0), blocks[s[0]], blocks[s[1]]);
    }
  }
};

llvm::Type *llvmLocalType(llvm::IRBuilder<> &b, int i) {
  return i % 2 ? static_cast<llvm::Type *>(llvm::FixedVectorType::get(b.getFloatTy(), 4)) : b.getInt32Ty();
}

std::vector<llvm::AllocaInst *> llvmLocals(LlvmModule &m, const Shape &shape, int locals) {
  llvm::IRBuilder<> &b = m.builder;
  std::vector<llvm::AllocaInst *> address;
  b.SetInsertPoint(m.blocks[0]);
  for (int i = 0; i < locals; ++i) {
    llvm::Type *t = llvmLocalType(b, i);
    address.push_back(b.CreateAlloca(t));
    llvm::Constant *v = i % 2 ? llvm::ConstantVector::getSplat(llvm::ElementCount::getFixed(4),
                                                               llvm::ConstantFP::get(b.getFloatTy(), i))
                              : static_cast<llvm::Constant *>(b.getInt32(i));
    b.CreateStore(v, address[i]);
  }
  int next = 0;
  for (int block : shape.work) {
    b.SetInsertPoint(m.blocks[block]);
    for (int k = 0; k < kAccessesPerBlock; ++k, next = (next + 1) % locals) {
      llvm::Type *t = llvmLocalType(b, next);
      llvm::Value *v = b.CreateLoad(t, address[next]);
      llvm::Value *changed =
          next % 2 ? b.CreateFAdd(v, llvm::ConstantVector::getSplat(llvm::ElementCount::getFixed(4),
                                                                    llvm::ConstantFP::get(b.getFloatTy(), 1.0)))
                   : b.CreateAdd(v, b.getInt32(1));
      b.CreateStore(changed, address[next]);
    }
  }
  b.SetInsertPoint(m.blocks.back());
  llvm::Value *sum = b.getInt32(0);
  for (int i = 0; i < locals; i += 2)
    sum = b.CreateAdd(sum, b.CreateLoad(b.getInt32Ty(), address[i]));
  m.terminate(shape, sum);
  return address;
}

// Times the pass on a fresh module that `build` fills with the timer stopped; the module goes with the timer
// stopped too.
template <typename Build> void timeLirPass(benchmark::State &state, const char *pass, Build build) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto m = std::make_unique<LirModule>();
      build(*m);
      state.ResumeTiming();
      if (!m->run(pass))
        state.SkipWithError(pass);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

void BM_LirMem2Reg(benchmark::State &state) {
  Shape shape = shapeOf(state.range(0), static_cast<int>(state.range(1)));
  timeLirPass(state, "mem2reg", [&](LirModule &m) { lirLocals(m, shape, static_cast<int>(state.range(1))); });
}

void BM_LlvmPromoteMemToReg(benchmark::State &state) {
  Shape shape = shapeOf(state.range(0), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto m = std::make_unique<LlvmModule>(shape);
      std::vector<llvm::AllocaInst *> allocas = llvmLocals(*m, shape, static_cast<int>(state.range(1)));
      state.ResumeTiming();
      llvm::DominatorTree tree(*m->fn);
      llvm::AssumptionCache cache(*m->fn);
      llvm::PromoteMemToReg(allocas, tree, &cache);
      benchmark::DoNotOptimize(m->fn->getEntryBlock().size());
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

// ---- cse_nodes ----

constexpr int kCseNodes = 10000;

// One operation of a block: an opcode (of four) and two of the block's values, numbered from its five inputs (the
// four parameters and the value that enters the block) on; it reads an input or one of the 16 values before it.
// With so few choices most operations repeat an earlier one exactly.
struct Operation {
  int opcode, a, b;
};

std::vector<Operation> operations(uint32_t seed, int count) {
  std::vector<Operation> out;
  auto draw = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % n);
  };
  for (int i = 0; i < count; ++i) {
    auto pick = [&] { return i == 0 || draw(2) ? draw(5) : 5 + i - 1 - draw(i < 16 ? i : 16); };
    int opcode = draw(4), a = pick();
    out.push_back({opcode, a, pick()});
  }
  return out;
}

// One block (kind 0), or 50 diamonds whose arms hold the operations and whose joins take the arms' last values in
// a phi, the value that enters the next arms (kind 1).
Shape cseShape(int64_t kind) {
  if (kind == 1)
    return diamonds(50);
  Shape s;
  s.succs.push_back({});
  s.work.push_back(0);
  return s;
}

const lir_opcode kLirOps[4] = {LIR_OP_IADD, LIR_OP_IMUL, LIR_OP_XOR, LIR_OP_AND};

lir_function *lirDuplicates(LirModule &m, const Shape &shape) {
  const lir_type params[5] = {kB32, kI32, kI32, kI32, kI32};
  lir_function *fn = lir_module_add_function(m.ctx, 1, &kI32, "f", 1, 5, params);
  lir_node *condition;
  std::vector<lir_block *> blocks = m.blocks(fn, shape, &condition);
  std::vector<lir_node *> inputs;
  for (uint32_t p = 1; p < 5; ++p)
    inputs.push_back(lir_build_parameter(m.ctx, blocks[0], kI32, p));
  inputs.push_back(inputs[0]);
  int perBlock = kCseNodes / static_cast<int>(shape.work.size());
  lir_node *last = nullptr;
  for (size_t w = 0; w < shape.work.size(); ++w) {
    lir_block *b = blocks[shape.work[w]];
    std::vector<lir_node *> values(inputs);
    for (const Operation &o : operations(static_cast<uint32_t>(w), perBlock))
      values.push_back(m.node(b, kLirOps[o.opcode], kI32, {values[o.a], values[o.b]}));
    if (shape.work.size() == 1) {
      last = values.back();
    } else if (w % 2 == 0) {
      last = values.back();
    } else {
      // The join after the two arms.
      lir_block *join = blocks[shape.work[w] + 1];
      lir_node *phi = lir_build_phi_typed(m.ctx, join, kI32);
      lir_phi_add_incoming(m.ctx, join, phi, last, blocks[shape.work[w - 1]]);
      lir_phi_add_incoming(m.ctx, join, phi, values.back(), b);
      inputs[4] = last = phi;
    }
  }
  lir_block_set_return(m.ctx, blocks.back(), 1, &last);
  return fn;
}

llvm::Function *llvmDuplicates(LlvmModule &m, const Shape &shape) {
  llvm::IRBuilder<> &b = m.builder;
  std::vector<llvm::Value *> inputs;
  for (unsigned p = 1; p < 5; ++p)
    inputs.push_back(m.fn->getArg(p));
  inputs.push_back(inputs[0]);
  int perBlock = kCseNodes / static_cast<int>(shape.work.size());
  llvm::Value *last = nullptr;
  for (size_t w = 0; w < shape.work.size(); ++w) {
    llvm::BasicBlock *block = m.blocks[shape.work[w]];
    b.SetInsertPoint(block);
    std::vector<llvm::Value *> values(inputs);
    static const llvm::Instruction::BinaryOps kOps[4] = {llvm::Instruction::Add, llvm::Instruction::Mul,
                                                         llvm::Instruction::Xor, llvm::Instruction::And};
    for (const Operation &o : operations(static_cast<uint32_t>(w), perBlock))
      values.push_back(b.CreateBinOp(kOps[o.opcode], values[o.a], values[o.b]));
    if (shape.work.size() == 1 || w % 2 == 0) {
      last = values.back();
    } else {
      b.SetInsertPoint(m.blocks[shape.work[w] + 1]);
      llvm::PHINode *phi = b.CreatePHI(b.getInt32Ty(), 2);
      phi->addIncoming(last, m.blocks[shape.work[w - 1]]);
      phi->addIncoming(values.back(), block);
      inputs[4] = last = phi;
    }
  }
  m.terminate(shape, last);
  return m.fn;
}

void BM_LirCse(benchmark::State &state) {
  Shape shape = cseShape(state.range(0));
  timeLirPass(state, "cse_nodes", [&](LirModule &m) { lirDuplicates(m, shape); });
}

void BM_LlvmEarlyCse(benchmark::State &state) {
  Shape shape = cseShape(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    {
      llvm::FunctionAnalysisManager analyses;
      llvm::PassBuilder builder;
      builder.registerFunctionAnalyses(analyses);
      auto m = std::make_unique<LlvmModule>(shape, 5);
      llvm::Function *fn = llvmDuplicates(*m, shape);
      state.ResumeTiming();
      llvm::EarlyCSEPass().run(*fn, analyses);
      benchmark::DoNotOptimize(fn->getEntryBlock().size());
      state.PauseTiming();
      analyses.clear();
    }
    state.ResumeTiming();
  }
}

} // namespace

BENCHMARK(BM_LirMem2Reg)->ArgsProduct({{0, 1}, {16, 64, 256}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlvmPromoteMemToReg)->ArgsProduct({{0, 1}, {16, 64, 256}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LirCse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlvmEarlyCse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
  vesk_bench::KeepFreedPages();
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "passes against LLVM (mem2reg: shape 0 diamonds, 1 loop nests / locals; cse: 0 one block, 1 diamonds)",
      {{"mem2reg", "BM_LirMem2Reg", "BM_LlvmPromoteMemToReg"}, {"cse_nodes", "BM_LirCse", "BM_LlvmEarlyCse"}});
}

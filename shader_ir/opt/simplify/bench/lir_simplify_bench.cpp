// One simplify_nodes run over a straight-line function of 10,000 integer and float nodes on parameters (chains of
// additions with constants to reassociate, constant subtrees, identities, constants first, plain arithmetic),
// against LLVM's InstCombinePass on the same function written as LLVM IR, in the same run. Both functions are
// built afresh outside the timing before each run; the float flags allow reassociation and ignore the sign of
// zeros on both sides (fp_reassociate, no signed_zeros; LLVM's reassoc and nsz). After the run, the ratio of the
// two times is printed (below 1: ours is faster).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <random>
#include <vector>

#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"

#include "lir_build.h"
#include "lir_const.h"
#include "lir_pass.h"
#include "vesk_bench_ratio.h"

namespace {

// ---- the program, shared by both builders ----

enum Op { kIAdd, kISub, kIMul, kIOr, kIXor, kFAdd, kFMul };

// The bits carry no type of their own: the isFloat of the step using them decides whether they are
// read as an integer or a float.
struct Operand {
  bool constant;
  uint32_t value; // a constant's bits, else the index of an earlier value (parameters first)
};

// Each step adds exactly one value, so step i defines value 8 + i after the eight parameters. Both
// operands must be of the kind isFloat names, because the builders take the constants' type and
// the result type from it.
struct Step {
  Op op;
  bool isFloat;
  Operand a, b;
};

constexpr uint32_t kParams = 4; // of each kind: values 0..3 integers, 4..7 floats

struct Program {
  std::vector<Step> steps;
  // The newest value of each kind, starting at the first parameter of that kind (0 and 4) so that
  // the first pattern already has an operand to read.
  uint32_t lastInt = 0, lastFloat = kParams;
};

// Copies the representation instead of converting the number: 1.0f gives 0x3f800000, not 1.
uint32_t floatBits(float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  return bits;
}

// Patterns of one to two nodes until `nodes` nodes: (x + k1) + k2, float alike, x + (k1 * k2), x * 1, x | 0,
// x * 1.0, k + x, and plain operations of two recent values of the kind.
Program makeProgram(uint32_t nodes) {
  Program p;
  // The constant seed makes repeated calls give the same steps.
  std::mt19937 rng(74);
  // Index of the next value to be defined; the parameters take 0 to 7, so the first step is value
  // 8.
  uint32_t next = 2 * kParams;
  auto value = [](uint32_t index) { return Operand{false, index}; };
  auto constant = [](uint32_t bits) { return Operand{true, bits}; };
  auto push = [&](Op op, bool isFloat, Operand a, Operand b) {
    p.steps.push_back({op, isFloat, a, b});
    (isFloat ? p.lastFloat : p.lastInt) = next++;
  };
  // The size is tested between patterns, so a two-node pattern begun at nodes - 1 ends with nodes
  // + 1 steps.
  while (p.steps.size() < nodes) {
    uint32_t small = rng() % 100;
    switch (rng() % 8) {
    case 0:
      // The first push moves lastInt to its own result, which the second then reads. With small =
      // 5 this is (x + 5) + 8, which can fold to x + 13.
      push(kIAdd, false, value(p.lastInt), constant(small));
      push(kIAdd, false, value(p.lastInt), constant(small + 3));
      break;
    case 1:
      push(kFAdd, true, value(p.lastFloat), constant(floatBits(float(small))));
      push(kFAdd, true, value(p.lastFloat), constant(floatBits(0.5f)));
      break;
    case 2:
      push(kIMul, false, constant(small), constant(7));
      push(kIAdd, false, value(p.lastInt), value(next - 1));
      break;
    case 3:
      push(rng() % 2 ? kIMul : kIOr, false, value(p.lastInt), constant(p.steps.size() % 2 ? 1 : 0));
      break;
    case 4:
      push(kFMul, true, value(p.lastFloat), constant(floatBits(1.0f)));
      break;
    case 5:
      push(kIAdd, false, constant(small), value(p.lastInt));
      break;
    case 6: {
      Op ops[] = {kISub, kIMul, kIXor};
      // The right operand is one of the integer parameters 0 to 3; the default case adds kParams
      // to reach the float parameters 4 to 7.
      push(ops[rng() % 3], false, value(p.lastInt), value(rng() % kParams));
      break;
    }
    default:
      push(rng() % 2 ? kFMul : kFAdd, true, value(p.lastFloat), value(kParams + rng() % kParams));
      break;
    }
  }
  return p;
}

// ---- the shader IR function ----

const lir_type kI32 = lir_type_make(lir_kind_int, lir_width_32, 1);
const lir_type kF32 = lir_type_make(lir_kind_float, lir_width_32, 1);

// desc points at options inside the same object, so an instance must not be copied or moved; the
// benchmark keeps it behind a unique_ptr. ok becomes true only when the whole function was built,
// since a failure returns early from the constructor.
struct LirFunction {
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool pool;
  lir_shader_desc desc{};
  lir_compile_options options{};
  lir_context *ctx = nullptr;
  bool ok = false;

  explicit LirFunction(const Program &p) {
    cmpbe_mempool_allocator_init(&allocator, malloc, free);
    if (!cmpbe_mempool_init(&pool, 0, &allocator))
      return;
    options.fp_reassociate = 1;
    desc.options = &options;
    ctx = lir_context_new(&pool, &desc);
    lir_type params[2 * kParams], results[2] = {kI32, kF32};
    // Four integers, then four floats: the same order as the value indices in Program.
    for (uint32_t i = 0; i < 2 * kParams; ++i)
      params[i] = i < kParams ? kI32 : kF32;
    // Each step runs only if the one before succeeded, so the single test of b below covers the
    // context, the function and the block.
    lir_function *fn = ctx ? lir_module_add_function(ctx, 2, results, "f", 1, 2 * kParams, params) : nullptr;
    lir_block *b = fn ? lir_block_new(ctx, fn) : nullptr;
    if (!b)
      return;
    // values[i] is the node of value i. Parameters go in first and each step appends one node,
    // which is what lets an operand's index be used directly.
    std::vector<lir_node *> values;
    for (uint32_t i = 0; i < 2 * kParams; ++i)
      values.push_back(lir_build_parameter(ctx, b, params[i], i));
    // Indexed by Op, so the entries must keep the order of that enum; the table in llvmFunction
    // depends on it in the same way.
    static const lir_opcode opcodes[] = {LIR_OP_IADD, LIR_OP_ISUB, LIR_OP_IMUL, LIR_OP_OR,
                                         LIR_OP_XOR,  LIR_OP_FADD, LIR_OP_FMUL};
    for (const Step &s : p.steps) {
      lir_type type = s.isFloat ? kF32 : kI32;
      lir_node *operands[2];
      const Operand *in[2] = {&s.a, &s.b};
      for (int k = 0; k < 2; ++k)
        operands[k] = in[k]->constant ? lir_build_const_u32(ctx, b, type, 1, &in[k]->value) : values[in[k]->value];
      lir_node *n = lir_node_new(b, opcodes[s.op], type);
      // Constants may come back null as well, so both operands are tested before they are
      // attached.
      if (!n || !operands[0] || !operands[1] || !lir_node_set_operand(n, 0, operands[0]) ||
          !lir_node_set_operand(n, 1, operands[1]))
        return;
      values.push_back(n);
    }
    // Returning the newest value of each kind keeps both the integer and the float chain in use.
    lir_node *returned[2] = {values[p.lastInt], values[p.lastFloat]};
    ok = lir_block_set_return(ctx, b, 2, returned) != nullptr;
  }
  // The pool is terminated directly only if no context was made on it; otherwise releasing the
  // context is the only cleanup done here.
  ~LirFunction() {
    if (ctx)
      lir_context_release(ctx);
    else
      cmpbe_mempool_term(&pool);
  }
};

// ---- the LLVM function ----

llvm::Function *llvmFunction(llvm::Module &module, const Program &p) {
  llvm::LLVMContext &c = module.getContext();
  llvm::Type *i32 = llvm::Type::getInt32Ty(c), *f32 = llvm::Type::getFloatTy(c);
  std::vector<llvm::Type *> params;
  for (uint32_t i = 0; i < 2 * kParams; ++i)
    params.push_back(i < kParams ? i32 : f32);
  llvm::Function *fn = llvm::Function::Create(llvm::FunctionType::get(i32, params, false),
                                              llvm::GlobalValue::ExternalLinkage, "f", module);
  llvm::BasicBlock *b = llvm::BasicBlock::Create(c, "entry", fn);
  std::vector<llvm::Value *> values;
  for (llvm::Argument &a : fn->args())
    values.push_back(&a);
  static const llvm::Instruction::BinaryOps codes[] = {llvm::Instruction::Add, llvm::Instruction::Sub,
                                                       llvm::Instruction::Mul, llvm::Instruction::Or,
                                                       llvm::Instruction::Xor, llvm::Instruction::FAdd,
                                                       llvm::Instruction::FMul};
  llvm::FastMathFlags flags;
  flags.setAllowReassoc();
  flags.setNoSignedZeros();
  for (const Step &s : p.steps) {
    llvm::Value *operands[2];
    const Operand *in[2] = {&s.a, &s.b};
    for (int k = 0; k < 2; ++k) {
      if (!in[k]->constant)
        operands[k] = values[in[k]->value];
      else if (s.isFloat)
        operands[k] = llvm::ConstantFP::get(c, llvm::APFloat(llvm::APFloat::IEEEsingle(), llvm::APInt(32, in[k]->value)));
      else
        operands[k] = llvm::ConstantInt::get(i32, in[k]->value);
    }
    // Created directly and not through an IRBuilder, whose default folder would compute constant
    // operations such as 5 * 7 while building and leave InstCombine less to do.
    llvm::BinaryOperator *n = llvm::BinaryOperator::Create(codes[s.op], operands[0], operands[1], "", b);
    // Fast-math flags are valid only on floating-point operations; setting them on an integer add
    // would trip an assertion in LLVM.
    if (s.isFloat)
      n->setFastMathFlags(flags);
    values.push_back(n);
  }
  // The function returns a single i32, so the float's bits are XORed into the integer result to
  // keep both chains in use. This adds a bitcast and an XOR that the shader IR function does not
  // have.
  llvm::Value *bits = new llvm::BitCastInst(values[p.lastFloat], i32, "", b);
  llvm::Value *result = llvm::BinaryOperator::Create(llvm::Instruction::Xor, values[p.lastInt], bits, "", b);
  llvm::ReturnInst::Create(c, result, b);
  return fn;
}

// Keeps one program between calls. A later call may replace it, so a reference must not be held
// across calls.
const Program &program(uint32_t nodes) {
  static std::unique_ptr<Program> p;
  if (!p || p->steps.size() != nodes)
    p.reset(new Program(makeProgram(nodes)));
  return *p;
}

void BM_LirSimplifyNodes(benchmark::State &state) {
  const Program &p = program(uint32_t(state.range(0)));
  const lir_pass_descriptor *pass = lir_pass_find("simplify_nodes");
  for (auto _ : state) {
    state.PauseTiming();
    // The pass rewrites the function in place, so a second run on it would find the work already
    // done; each iteration needs a new one.
    std::unique_ptr<LirFunction> f(new LirFunction(p));
    if (!f->ok || !pass) {
      state.SkipWithError("the function was not built");
      return;
    }
    lir_pass_state run{};
    run.context = f->ctx;
    run.module = f->ctx->module;
    state.ResumeTiming();
    if (!lir_run_pass(&run, pass)) {
      state.SkipWithError("simplify_nodes failed");
      return;
    }
    state.PauseTiming();
    // Freed while the clock is stopped; left to the end of the loop body, the destructor would be
    // timed.
    f.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LlvmInstCombine(benchmark::State &state) {
  const Program &p = program(uint32_t(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    {
      // LLVM keeps constants unique per context, so a new context stops one iteration from reusing
      // those of the last.
      llvm::LLVMContext context;
      llvm::Module module("simplify", context);
      llvm::Function *fn = llvmFunction(module, p);
      // Locals are destroyed in reverse order, so the module manager goes first and the loop
      // manager last; the proxies registered below make the outer managers refer to the inner
      // ones.
      llvm::LoopAnalysisManager lam;
      llvm::FunctionAnalysisManager fam;
      llvm::CGSCCAnalysisManager cgam;
      llvm::ModuleAnalysisManager mam;
      llvm::PassBuilder builder;
      builder.registerModuleAnalyses(mam);
      builder.registerCGSCCAnalyses(cgam);
      builder.registerFunctionAnalyses(fam);
      builder.registerLoopAnalyses(lam);
      // InstCombine asks fam for its analyses, which have to be registered by then. They are
      // computed on first request, so their cost falls inside the timed run.
      builder.crossRegisterProxies(lam, fam, cgam, mam);
      llvm::FunctionPassManager passes;
      passes.addPass(llvm::InstCombinePass());
      state.ResumeTiming();
      passes.run(*fn, fam);
      benchmark::DoNotOptimize(fn);
      // Stopped before the closing brace, where the module, the managers and the context are
      // destroyed.
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The title in main also says 10,000 nodes, so a change of this argument has to be made there too.
BENCHMARK(BM_LirSimplifyNodes)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlvmInstCombine)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  vesk_bench::KeepFreedPages();
  // The benchmarks are named by string here, so renaming either function means changing its entry
  // as well.
  return vesk_bench::RunAndPrintRatios(argc, argv, "simplify_nodes against LLVM's InstCombinePass, 10,000 nodes",
                                       {{"simplify_nodes / InstCombine (goal 1.0)", "BM_LirSimplifyNodes",
                                         "BM_LlvmInstCombine"}});
}

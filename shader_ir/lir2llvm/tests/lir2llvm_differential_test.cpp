// Seeded random integer, bitwise, shift, compare, select, lane-reduction, width-conversion, reinterpretation and
// lane-shuffling functions run twice: by the LIR interpreter and, translated, by LLVM's JIT on the host. Both must
// agree lane by lane.
#include <gtest/gtest.h>

#include "lir2llvm_test_support.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/ExecutionEngine/Orc/LLJIT.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Host.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Support/TargetSelect.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include "lir_build.h"
#include "lir_const.h"
#include "lir_interp.h"

#include <cstdlib>
#include <cstring>
#include <random>

using namespace lir2llvm_test;

namespace {

constexpr uint32_t kLanes = 4;
const lir_type kV = vec(kI32, kLanes);
const lir_type kVB = vec(kB32, kLanes);

struct Inputs {
  uint32_t vectors[3][kLanes];
  uint32_t scalar;
};

// main(<4 x i32>, <4 x i32>, <4 x i32>, i32) -> {<4 x i32>, i32}, random for the seed.
lir_function *randomFunction(Shader &s, std::mt19937 &rng, uint32_t steps) {
  lir_function *fn = s.function("main", {kV, kI32}, {kV, kV, kV, kI32});
  lir_block *b = s.entry(fn);
  std::vector<lir_node *> vs = {s.param(b, 0), s.param(b, 1), s.param(b, 2)};
  std::vector<lir_node *> scalars = {s.param(b, 3)};
  std::vector<lir_node *> bools;
  auto pick = [&](std::vector<lir_node *> &pool) { return pool[rng() % pool.size()]; };
  auto constant = [&]() {
    static const uint32_t kInteresting[] = {0, 1, 7, 31, 32, 33, 0x7fffffff, 0x80000000, 0xffffffff, 63};
    std::vector<uint64_t> lanes;
    for (uint32_t i = 0; i < kLanes; ++i)
      lanes.push_back(rng() % 2 ? kInteresting[rng() % 10] : rng());
    return s.constI(b, kV, lanes);
  };
  vs.push_back(constant());
  static const lir_opcode kBinary[] = {LIR_OP_IADD, LIR_OP_ISUB,   LIR_OP_IMUL, LIR_OP_AND, LIR_OP_OR,
                                       LIR_OP_XOR,  LIR_OP_AND_NOT, LIR_OP_NAND, LIR_OP_NOR, LIR_OP_OR_NOT,
                                       LIR_OP_XNOR, LIR_OP_SHL,    LIR_OP_LSHR, LIR_OP_ASHR};
  // Lane selectors of used lanes only.
  auto lanes = [&](uint32_t n, uint32_t sources) {
    uint32_t words[4] = {};
    auto *bytes = reinterpret_cast<int8_t *>(words);
    for (uint32_t i = 0; i < 16; ++i)
      bytes[i] = i < n ? static_cast<int8_t>(rng() % sources) : -1;
    return std::vector<uint32_t>(words, words + 4);
  };
  const lir_type kV16 = vec(kI16, kLanes), kV8 = vec(kI8, kLanes), kV16x8 = vec(kI16, 2 * kLanes);
  for (uint32_t step = 0; step < steps; ++step) {
    switch (rng() % 13) {
    case 8: {
      // Narrow (truncation or the high half), then widen again (zero or sign extension or into the high half).
      lir_node *narrow = rng() % 2 ? s.op(b, LIR_OP_TRUNCATE, rng() % 2 ? kV16 : kV8, {pick(vs)})
                                   : s.op(b, LIR_OP_NARROW_TO_HIGH, kV16, {pick(vs)});
      static const lir_opcode kWiden[] = {LIR_OP_ZERO_EXTEND, LIR_OP_SIGN_EXTEND, LIR_OP_WIDEN_TO_HIGH};
      vs.push_back(s.op(b, kWiden[rng() % 3], kV, {narrow}));
      break;
    }
    case 9:
      if (!bools.empty()) {
        vs.push_back(s.op(b, LIR_OP_BOOL_TO_INT, kV, {pick(bools)}));
        break;
      }
      // fall through
    case 10: {
      // A swizzle, or the 16-bit halves shuffled through two reinterpretations.
      if (rng() % 2) {
        std::vector<uint32_t> w = lanes(kLanes, kLanes);
        vs.push_back(lir_build_swizzle(s.ctx, b, kV, w.data(), pick(vs)));
      } else {
        lir_node *halves = s.op(b, LIR_OP_COPY, kV16x8, {pick(vs)});
        std::vector<uint32_t> w = lanes(2 * kLanes, 2 * kLanes);
        lir_node *shuffled = lir_build_swizzle(s.ctx, b, kV16x8, w.data(), halves);
        vs.push_back(s.op(b, LIR_OP_COPY, kV, {shuffled}));
      }
      break;
    }
    case 11: {
      uint32_t k = 2 + rng() % 2;
      std::vector<lir_node *> sources;
      for (uint32_t i = 0; i < k; ++i)
        sources.push_back(pick(vs));
      std::vector<uint32_t> w = lanes(kLanes, k);
      vs.push_back(lir_build_vector_combine(s.ctx, b, kV, w.data(), k, sources.data()));
      break;
    }
    case 12:
      scalars.push_back(s.op(b, LIR_OP_EXTRACT_DYNAMIC, kI32, {pick(vs), pick(scalars)}));
      break;
    case 0:
      vs.push_back(constant());
      break;
    case 1:
      vs.push_back(s.op(b, rng() % 2 ? LIR_OP_INEG : LIR_OP_NOT, kV, {pick(vs)}));
      break;
    case 2:
      // The equality compare takes eq (0) and ne (1) in the rest of the IR stack; the ordering compare any code.
      if (rng() % 2)
        bools.push_back(s.op(b, LIR_OP_IEQ, kVB, {pick(vs), pick(vs)}, rng() % 2));
      else
        bools.push_back(s.op(b, LIR_OP_ICMP, kVB, {pick(vs), pick(vs)}, rng() % 12));
      break;
    case 3:
      if (!bools.empty()) {
        vs.push_back(s.op(b, LIR_OP_SELECT, kV, {pick(vs), pick(vs), pick(bools)}));
        break;
      }
      // fall through
    case 4:
      if (!bools.empty()) {
        lir_node *one = s.op(b, rng() % 2 ? LIR_OP_BOOL_ALL : LIR_OP_BOOL_ANY, kB32, {pick(bools)});
        lir_node *other = s.constI(b, kI32, {rng()});
        scalars.push_back(s.op(b, LIR_OP_SELECT, kI32, {pick(scalars), other, one}));
        break;
      }
      // fall through
    case 5:
      scalars.push_back(s.op(b, kBinary[rng() % 14], kI32, {pick(scalars), s.constI(b, kI32, {rng() % 70})}));
      break;
    default:
      vs.push_back(s.op(b, kBinary[rng() % 14], kV, {pick(vs), pick(vs)}));
      break;
    }
  }
  s.ret(b, {vs.back(), scalars.back()});
  return fn;
}

struct InterpInputs {
  const Inputs *inputs;
  uint32_t declined = ~0u; // the opcode of a node neither the interpreter nor the client evaluated
};

// Parameters from the inputs; bitwise not, integer negation and lane reductions, which the interpreter leaves to its client (the
// simplifier lowers not and negation before the interpreter would see them).
int evalClient(lir_node *node, void *data) {
  const Inputs &in = *static_cast<InterpInputs *>(data)->inputs;
  if (node->opcode == LIR_OP_PARAMETER) {
    uint32_t i = node->payload[0];
    if (i < 3)
      std::memcpy(node->value, in.vectors[i], sizeof in.vectors[i]);
    else
      std::memcpy(node->value, &in.scalar, 4);
    return 1;
  }
  if (node->opcode == LIR_OP_NOT || node->opcode == LIR_OP_INEG) {
    lir_node *view = lir_interp_operand0_as_const(node);
    if (!view || lir_type_width_class(view->type) != lir_width_32)
      return 0;
    for (uint32_t i = 0; i < lir_type_count(view->type); ++i) {
      auto a = static_cast<uint32_t>(lir_const_get_u64(view, i));
      uint32_t lane = node->opcode == LIR_OP_NOT ? ~a : 0u - a;
      std::memcpy(static_cast<uint8_t *>(node->value) + 4 * i, &lane, 4);
    }
    return 1;
  }
  if (node->opcode == LIR_OP_BOOL_ALL || node->opcode == LIR_OP_BOOL_ANY) {
    lir_node *view = lir_interp_operand0_as_const(node);
    if (!view)
      return 0;
    bool all = true, any = false;
    for (uint32_t i = 0; i < lir_type_count(view->type); ++i) {
      bool lane = lir_const_get_u64(view, i) != 0;
      all = all && lane;
      any = any || lane;
    }
    uint32_t result = (node->opcode == LIR_OP_BOOL_ALL ? all : any) ? ~0u : 0u;
    std::memcpy(node->value, &result, 4);
    return 1;
  }
  static_cast<InterpInputs *>(data)->declined = node->opcode;
  return 0;
}

// The translated module made runnable on the host: a copy with the host's triple and a wrapper
// run(i32 *in, i32 *out) that loads the arguments, calls main and stores its two results.
std::unique_ptr<llvm::Module> hostModule(const llvm::Module &translated, llvm::LLVMContext &context) {
  std::unique_ptr<llvm::Module> m = llvm::CloneModule(translated);
  (void)context;
  m->setTargetTriple(llvm::sys::getProcessTriple());
  for (auto it = m->named_metadata_begin(); it != m->named_metadata_end();)
    m->eraseNamedMetadata(&*it++);
  llvm::LLVMContext &c = m->getContext();
  llvm::Function *main = m->getFunction("main");
  llvm::Type *i32 = llvm::Type::getInt32Ty(c);
  llvm::Type *v4 = llvm::FixedVectorType::get(i32, kLanes);
  auto *type = llvm::FunctionType::get(llvm::Type::getVoidTy(c), {i32->getPointerTo(), i32->getPointerTo()}, false);
  auto *run = llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, "run", *m);
  llvm::IRBuilder<> b(llvm::BasicBlock::Create(c, "entry", run));
  llvm::Value *in = run->getArg(0), *out = run->getArg(1);
  std::vector<llvm::Value *> args;
  for (uint32_t i = 0; i < 3; ++i)
    args.push_back(b.CreateAlignedLoad(
        v4, b.CreateBitCast(b.CreateConstGEP1_32(i32, in, i * kLanes), v4->getPointerTo()), llvm::Align(4)));
  args.push_back(b.CreateLoad(i32, b.CreateConstGEP1_32(i32, in, 3 * kLanes)));
  llvm::Value *result = b.CreateCall(main, args);
  b.CreateAlignedStore(b.CreateExtractValue(result, {0}), b.CreateBitCast(out, v4->getPointerTo()), llvm::Align(4));
  b.CreateStore(b.CreateExtractValue(result, {1}), b.CreateConstGEP1_32(i32, out, kLanes));
  b.CreateRetVoid();
  return m;
}

} // namespace

TEST(Lir2LlvmDifferential, InterpreterAndJitAgreeLaneByLane) {
  llvm::InitializeNativeTarget();
  llvm::InitializeNativeTargetAsmPrinter();
  // VESK_LIR2LLVM_DIFF_SEEDS widens the sweep beyond the bounded run of the test suite.
  const char *setting = getenv("VESK_LIR2LLVM_DIFF_SEEDS");
  const uint32_t seeds = setting ? static_cast<uint32_t>(std::strtoul(setting, nullptr, 10)) : 40;
  const uint32_t inputsPerSeed = 6;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Shader s(LIR_STAGE_COMPUTE);
    lir_function *fn = randomFunction(s, rng, 12 + seed % 24);
    ASSERT_NE(s.translate(), nullptr) << s.failure();
    ASSERT_EQ(s.verify(), "");

    auto jit = llvm::orc::LLJITBuilder().create();
    ASSERT_TRUE(bool(jit)) << llvm::toString(jit.takeError());
    auto context = std::make_unique<llvm::LLVMContext>();
    // The copy lives on the translation's context; the JIT takes it with a context of its own.
    std::string text;
    {
      std::unique_ptr<llvm::Module> host = hostModule(*s.module(), *context);
      llvm::raw_string_ostream os(text);
      host->print(os, nullptr);
    }
    llvm::SMDiagnostic error;
    std::unique_ptr<llvm::Module> parsed = llvm::parseAssemblyString(text, error, *context);
    ASSERT_NE(parsed, nullptr) << error.getMessage().str();
    llvm::cantFail((*jit)->addIRModule(llvm::orc::ThreadSafeModule(std::move(parsed), std::move(context))));
    auto symbol = (*jit)->lookup("run");
    ASSERT_TRUE(bool(symbol)) << llvm::toString(symbol.takeError());
    auto *run = reinterpret_cast<void (*)(uint32_t *, uint32_t *)>(symbol->getAddress());

    for (uint32_t k = 0; k < inputsPerSeed; ++k) {
      Inputs in;
      for (auto &v : in.vectors)
        for (uint32_t &lane : v)
          lane = k % 2 ? rng() : rng() % 40;
      in.scalar = rng();
      uint32_t packed[3 * kLanes + 1];
      std::memcpy(packed, in.vectors, sizeof in.vectors);
      packed[3 * kLanes] = in.scalar;
      uint32_t jitOut[kLanes + 1] = {};
      run(packed, jitOut);

      InterpInputs data{&in};
      lir_node *results[2] = {};
      int notFinished = 1;
      ASSERT_TRUE(lir_interp_run(s.ctx, s.ctx->pool, fn, 2, results, 100000, &notFinished, evalClient, &data,
                                 nullptr, nullptr));
      ASSERT_EQ(notFinished, 0) << "declined opcode " << data.declined;
      ASSERT_TRUE(results[0] && results[1]);
      for (uint32_t lane = 0; lane < kLanes; ++lane)
        EXPECT_EQ(jitOut[lane], static_cast<uint32_t>(lir_const_get_u64(results[0], lane))) << "lane " << lane;
      EXPECT_EQ(jitOut[kLanes], static_cast<uint32_t>(lir_const_get_u64(results[1], 0))) << "scalar";
    }
  }
}

//===- IRBaseBench.cpp - IR validation, feature presence, symbol tables ---===//
//
// IR validation and feature presence over a module of about 50,000
// instructions, a third of them GPU intrinsic calls, against LLVM 14's
// verifyModule over the same module. And the shader symbol table's cost
// per symbol: tables of 10 symbols against one table of 10,000, each run
// reading 10,000 symbols.
//
//===----------------------------------------------------------------------===//

#include "vesk_bench_ratio.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"
#include "SarvothTargetMachine.h"
#include "ShaderMDWriter.h"
#include "ShaderMetadata.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "frontend_ext/GpuIntrinsics.h"
#include "frontend_ext/TypeMetadata.h"

#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

// Measures whole-module passes and symbol table reading on IR generated in memory. KernelModule
// builds one large module that verifyModule, IR validation and feature presence all run over, so
// their times compare directly; SymbolModules spreads 10,000 symbols over many small modules or
// one large one. Inputs are built once, outside the timed loops, and kept in function statics.
// Setup errors and failed result checks end the program through this function, so that no figures
// are printed for work that did not happen.
[[noreturn]] void fail(const char *What) {
  fprintf(stderr, "%s\n", What);
  std::abort();
}

/// A kernel module: Kernels kernels of Blocks blocks each, which call a
/// subroutine and, per block, a spread of GPU intrinsics among ordinary
/// arithmetic.
struct KernelModule {
  // The context is declared first because the module is created in it and must be destroyed before
  // it.
  LLVMContext Context;
  std::unique_ptr<Module> M = std::make_unique<Module>("kernels", Context);
  unsigned Instructions = 0, IntrinsicCalls = 0;

  KernelModule(unsigned Kernels, unsigned Blocks) {
    IRBuilder<> B(Context);
    Type *F32 = B.getFloatTy(), *I32 = B.getInt32Ty(), *V4F32 = FixedVectorType::get(F32, 4);
    // Stops at once on an intrinsic that yields no declaration, since the calls below would
    // otherwise be built on a null callee.
    auto Decl = [&](gpuintr::ID Id, ArrayRef<Type *> Overloads = {}) {
      Function *F = gpuintr::getDeclaration(*M, Id, Overloads);
      if (!F)
        fail("no declaration");
      return F;
    };
    Function *Sqrt = Decl(gpuintr::sqrt, {F32}), *Abs = Decl(gpuintr::abs, {I32});
    Function *GlobalId = Decl(gpuintr::get_global_id), *Barrier = Decl(gpuintr::barrier);
    Function *Texture = Decl(gpuintr::texture, {V4F32}), *MaxS = Decl(gpuintr::maxs, {I32});
    Function *ToFloat = Decl(gpuintr::sitofp_tz, {F32, I32}), *Extract = Decl(gpuintr::bitfield_extractu, {I32, I32});
    Function *LdVar = Decl(gpuintr::ld_var, {V4F32}), *Center = Decl(gpuintr::ldvar_center);
    Function *Perspective = Decl(gpuintr::ldvar_perspective), *Fma = Intrinsic::getDeclaration(M.get(), Intrinsic::fma, {F32});

    Function *Sub = Function::Create(FunctionType::get(F32, {F32}, false), GlobalValue::ExternalLinkage, "sub", *M);
    B.SetInsertPoint(BasicBlock::Create(Context, "entry", Sub));
    B.CreateRet(B.CreateCall(Sqrt, {Sub->getArg(0)}));

    // Operation 7, two dimensions, level-of-detail mode 6, float results.
    const uint32_t FloatSample = 0x4687410;
    NamedMDNode *List = M->getOrInsertNamedMetadata("opencl.kernels");
    for (unsigned K = 0; K < Kernels; ++K) {
      Function *F = Function::Create(FunctionType::get(B.getVoidTy(), {F32, I32, F32->getPointerTo(1)}, false),
                                     GlobalValue::ExternalLinkage, "kernel" + std::to_string(K), *M);
      // Lists the function as a kernel in the module's "opencl.kernels" metadata; the subroutine
      // is left out of that list.
      List->addOperand(MDTuple::get(Context, {ValueAsMetadata::get(F)}));
      Value *X = F->getArg(0), *N = F->getArg(1), *Out = F->getArg(2);
      BasicBlock *Block = BasicBlock::Create(Context, "entry", F);
      B.SetInsertPoint(Block);
      Value *Id = B.CreateCall(GlobalId, {B.getInt32(0)});
      Value *Acc = B.CreateCall(Sub, {X});
      // Each step feeds its result into the next through Acc and stores it, so the steps form one
      // long dependency chain. The masks keep the small operands in range: I & 3 picks one of the
      // four vector lanes and I & 7 cycles through 0 to 7.
      for (unsigned I = 0; I < Blocks; ++I) {
        Value *Modifier = B.CreateCall(Center, {B.CreateCall(Perspective)});
        Value *Varying = B.CreateCall(LdVar, {Modifier, B.getInt32(I)});
        Value *Sample = B.CreateCall(Texture, {Acc, X, B.getInt32(FloatSample), B.getInt32(I & 7), B.getInt32(1)});
        Value *Lane = B.CreateExtractElement(B.CreateFAdd(Sample, Varying), uint64_t(I & 3));
        Value *Index = B.CreateCall(MaxS, {B.CreateCall(Abs, {B.CreateAdd(Id, N)}), B.getInt32(int32_t(I))});
        Value *Bits = B.CreateCall(Extract, {Index, B.getInt32(I & 15), B.getInt32(8)});
        Value *Scaled = B.CreateCall(ToFloat, {Bits});
        Acc = B.CreateCall(Fma, {Acc, Lane, B.CreateCall(Sqrt, {Scaled})});
        B.CreateStore(Acc, B.CreateGEP(F32, Out, Index));
        // Falls on steps 7, 15 and so on, which makes seven barriers for 60 steps.
        if (I % 8 == 7)
          B.CreateCall(Barrier);
        // A new block every few steps, so the verifier has dominance to check.
        if (I % 4 == 3) {
          // Both edges lead to the same new block, so control flow stays a straight chain and
          // values from earlier blocks dominate their later uses. Sixty steps open 15 further
          // blocks; the last one receives just the return.
          BasicBlock *Next = BasicBlock::Create(Context, "b", F);
          B.CreateCondBr(B.CreateFCmpOGT(Acc, X), Next, Next);
          B.SetInsertPoint(Next);
        }
      }
      B.CreateRetVoid();
    }
    // Counts what was really built. Declarations have no blocks and add nothing, and the call of
    // the subroutine counts as an instruction but not as an intrinsic call, since its name lacks
    // the "llvm." prefix.
    for (const Function &F : *M)
      for (const BasicBlock &BB : F)
        for (const Instruction &I : BB) {
          ++Instructions;
          if (const auto *Call = dyn_cast<CallInst>(&I))
            if (Call->getCalledFunction() && Call->getCalledFunction()->getName().startswith("llvm."))
              ++IntrinsicCalls;
        }
    // verifyModule returns true for a broken module, so the benchmarks start from IR that LLVM
    // accepts.
    if (verifyModule(*M, &errs()))
      fail("the module is broken");
  }
};

KernelModule &kernels() {
  // A kernel of 60 steps has 940 instructions, so 55 of them and the two-instruction subroutine
  // make 51,702. The module is shared: metadata that the feature pass attaches stays in it for
  // later runs.
  static KernelModule Kernels(55, 60);
  return Kernels;
}

SarvothTargetMachine &targetMachine() {
  // Target registration and creation happen once, on first use, and the machine then lives until
  // the program exits.
  static std::unique_ptr<TargetMachine> TM = [] {
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTarget();
    LLVMInitializeSarvothTargetMC();
    return std::unique_ptr<TargetMachine>(getTheSarvoth32Target().createTargetMachine(
        "sarvoth32", "tQAx", "", TargetOptions(), None, None, CodeGenOpt::Default));
  }();
  return static_cast<SarvothTargetMachine &>(*TM);
}

void setCounters(benchmark::State &State) {
  State.counters["instructions"] = kernels().Instructions;
  State.counters["intrinsic_calls"] = kernels().IntrinsicCalls;
}

void BM_VerifyModule(benchmark::State &State) {
  Module &M = *kernels().M;
  for (auto _ : State)
    if (verifyModule(M, nullptr))
      fail("the module is broken");
  setCounters(State);
}
BENCHMARK(BM_VerifyModule)->Unit(benchmark::kMicrosecond);

void BM_IRValidate(benchmark::State &State) {
  Module &M = *kernels().M;
  // Starts at 0 so that the check after the loop also catches a pass that never wrote its result.
  // The pass keeps the address, so the variable is declared before the pass manager and outlives
  // it.
  uint8_t Valid = 0;
  legacy::PassManager PM;
  PM.add(createIRValidatePass(&Valid, &nulls()));
  for (auto _ : State)
    PM.run(M);
  if (Valid != 1)
    fail("the module does not validate");
  setCounters(State);
}
BENCHMARK(BM_IRValidate)->Unit(benchmark::kMicrosecond);

void BM_FeaturePresence(benchmark::State &State) {
  Module &M = *kernels().M;
  legacy::PassManager PM;
  // The pass is added once and the manager is run repeatedly, so building the pipeline is not
  // timed.
  PM.add(createSarvothFeaturePresencePass(&targetMachine()));
  for (auto _ : State)
    PM.run(M);
  // The kernels call a subroutine: they hold its features and their own.
  if (!M.getFunction("kernel0")->getMetadata("feature_set"))
    fail("no features");
  setCounters(State);
}
BENCHMARK(BM_FeaturePresence)->Unit(benchmark::kMicrosecond);

/// Modules of Symbols symbols each, as the OpenCL road writes them, enough
/// of them for 10,000 symbols in all.
struct SymbolModules {
  LLVMContext Context;
  std::vector<std::unique_ptr<Module>> Modules;

  explicit SymbolModules(unsigned Symbols) {
    // The type text is parsed once per context, and all symbols of the set share the resulting
    // string.
    Expected<MDString *> Type = fext::TypeMetadata::createFromText(
        Context, "qvb2_type(qvb2_tpge(qvb2_scalar_type = qvb2_float, qvb2_vector_size = 4, "
                 "qvb2_scalar_size = qvb2_32, qvb2_precision = qvb2_highp, qvb2_stride = 16))");
    if (!Type)
      fail("no type");
    // Symbols must not be 0, or the loop would never end, and should divide 10,000 for an exact
    // total. With 10 it makes 1,000 modules, with 10,000 a single one.
    for (unsigned Made = 0; Made < 10000; Made += Symbols) {
      auto M = std::make_unique<Module>("symbols", Context);
      ShaderMDWriter Writer(*M, 0xc0000, 3);
      // Every symbol has a name and a size of its own, in both sets.
      for (unsigned I = 0; I < Symbols; ++I) {
        ShaderMDBuilder &Symbol = Writer.addSymbol("symbol" + std::to_string(Made + I));
        Symbol.setSize(16 + Made + I);
        Symbol.setAddressSpace(I & 3);
        Symbol.setAddress(~0ull);
        Symbol.add("qvb2_type", *Type);
        Symbol.finish();
      }
      Writer.addComputeShader(*Function::Create(FunctionType::get(Type::getVoidTy(Context), false),
                                                GlobalValue::ExternalLinkage, "kernel", *M));
      Writer.finish();
      Modules.push_back(std::move(M));
    }
  }
};

void runSymbolTables(benchmark::State &State, unsigned Symbols) {
  // Both sets are built on the first call, whichever size it asks for. The choice below tests for
  // 10 alone, so another size would run on the large set.
  static SymbolModules Small(10), Large(10000);
  SymbolModules &Set = Symbols == 10 ? Small : Large;
  for (auto _ : State)
    for (const std::unique_ptr<Module> &M : Set.Modules) {
      // The table is constructed and destroyed inside the timed loop, so reading the metadata is
      // part of the cost. In the small set, "symbol3" exists in the first module alone and the
      // other 999 lookups miss; the large table finds it.
      SymbolTableMD Table(*M);
      benchmark::DoNotOptimize(Table.findSymbol("symbol3"));
    }
  // Both variants cover 10,000 symbols per iteration, whatever the number of modules.
  State.SetItemsProcessed(int64_t(State.iterations()) * 10000);
}

void BM_SymbolTablesOf10(benchmark::State &State) { runSymbolTables(State, 10); }
BENCHMARK(BM_SymbolTablesOf10)->Unit(benchmark::kMicrosecond);

void BM_SymbolTableOf10000(benchmark::State &State) { runSymbolTables(State, 10000); }
BENCHMARK(BM_SymbolTableOf10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  vesk_bench::KeepFreedPages();
  // Since both symbol benchmarks handle the same number of symbols per iteration, the ratio of
  // their times is also the ratio per symbol. A value near 1 means the cost per symbol does not
  // depend on the table size.
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "IR validation and feature presence against verifyModule; symbol tables per symbol",
      {{"IRValidate against verifyModule (at most 0.3)", "BM_IRValidate", "BM_VerifyModule"},
       {"SarvothFeaturePresence against verifyModule (at most 0.3)", "BM_FeaturePresence", "BM_VerifyModule"},
       {"10,000 symbols in tables of 10 against one table of 10,000 (0.5 to 2)", "BM_SymbolTablesOf10",
        "BM_SymbolTableOf10000"}});
}

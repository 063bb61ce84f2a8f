//===- IRResourcesBench.cpp - Resource and memory passes against instcombine ===//
//
// Each of the resource and memory IR passes (varying-load translation,
// memory dependency domains, node optimisation, epilogue sinking, texture
// skip flags, default resource tables, index allocation) runs on a fragment shader of N
// blocks, each block a varying load of its own symbol, a plain and a derivative texture
// lookup, tile loads and stores, global loads and stores, uniform loads,
// integer minima and maxima, a precision round trip and a branch around a
// blend; LLVM 14's instcombine runs on the same module in the same run.
// Every iteration works on a fresh copy of the module. Index allocation's
// cost per symbol is measured on 10,000 symbols in modules of 10 against one
// module of 10,000.
//
//===----------------------------------------------------------------------===//

#include "vesk_bench_ratio.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothIRPasses.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Pass.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

const char *const Declarations = R"(
declare i32 @llvm.sarvoth.ldvar.perspective()
declare i32 @llvm.sarvoth.ldvar.center(i32)
declare float @llvm.sarvoth.ld.var.f32(i32, i32)
declare <4 x float> @llvm.sarvoth.texture.v4f32(float, float, i32, i32, i32, ...)
declare <4 x half> @llvm.sarvoth.ld.tile.v4f16(i32, i32, i32)
declare void @llvm.sarvoth.st.tile.v4f32(<4 x float>, i32, i32, i32)
declare void @llvm.sarvoth.blend.v4f32(<4 x float>, i32)
declare <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32, i32)
declare i32 @llvm.sarvoth.maxs.i32(i32, i32)
declare i32 @llvm.sarvoth.mins.i32(i32, i32)
declare void @llvm.sarvoth.viewport.transform.stcvt(<4 x float>, i32)
declare i32 @llvm.sarvoth.get.attribute.index(metadata)
!tu.attribs = !{!0}
!fragment.shaders = !{!1}
!0 = !{!"hwver", i32 0, !"shader_lang", i32 1}
!1 = !{void (float, i32, float addrspace(1)*, i32 addrspace(1)*)* @main}
)";

/// The text of the fragment shader of Blocks blocks.
std::string shaderText(unsigned Blocks) {
  std::string IR = Declarations;
  IR += "define void @main(float %u, i32 %k, float addrspace(1)* %p, i32 addrspace(1)* %q) {\nentry:\n  br label %b0\n";
  char Line[4096];
  for (unsigned I = 0; I < Blocks; ++I) {
    snprintf(Line, sizeof(Line), R"(b%1$u:
  %%m%1$u = call i32 @llvm.sarvoth.ldvar.perspective()
  %%mc%1$u = call i32 @llvm.sarvoth.ldvar.center(i32 %%m%1$u)
  %%a%1$u = call i32 @llvm.sarvoth.get.attribute.index(metadata !%5$u)
  %%v%1$u = call float @llvm.sarvoth.ld.var.f32(i32 %%mc%1$u, i32 %%a%1$u)
  %%t%1$u = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %%v%1$u, float %%u, i32 24576, i32 0, i32 0)
  %%x%1$u = extractelement <4 x float> %%t%1$u, i32 0
  %%h%1$u = fptrunc float %%x%1$u to half
  %%w%1$u = fpext half %%h%1$u to float
  %%d%1$u = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %%w%1$u, float %%u, i32 28672, i32 %3$u, i32 %3$u)
  %%tl%1$u = call <4 x half> @llvm.sarvoth.ld.tile.v4f16(i32 -16776701, i32 0, i32 2)
  %%tle%1$u = fpext <4 x half> %%tl%1$u to <4 x float>
  %%s%1$u = fadd <4 x float> %%d%1$u, %%tle%1$u
  call void @llvm.sarvoth.st.tile.v4f32(<4 x float> %%s%1$u, i32 -16776701, i32 0, i32 0)
  %%ld%1$u = load float, float addrspace(1)* %%p
  %%mx%1$u = call i32 @llvm.sarvoth.maxs.i32(i32 %%k, i32 %1$u)
  %%mn%1$u = call i32 @llvm.sarvoth.mins.i32(i32 %1$u, i32 %%k)
  %%sum%1$u = add i32 %%mx%1$u, %%mn%1$u
  store i32 %%sum%1$u, i32 addrspace(1)* %%q
  %%un%1$u = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 0, i32 %1$u)
  %%u0%1$u = extractelement <4 x float> %%un%1$u, i32 0
  %%f%1$u = fadd float %%ld%1$u, %%u0%1$u
  store float %%f%1$u, float addrspace(1)* %%p
  %%cc%1$u = fcmp ogt float %%x%1$u, 5.000000e-01
  br i1 %%cc%1$u, label %%side%1$u, label %%b%4$u
side%1$u:
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %%s%1$u, i32 0)
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %%s%1$u, i32 0)
  br label %%b%4$u
)",
             I, I % 16, I % 4, I + 1, 100 + I);
    IR += Line;
  }
  IR += "b" + std::to_string(Blocks) + ":\n  ret void\n}\n";
  // One varying symbol per block, of one to four slots.
  for (unsigned I = 0; I < Blocks; ++I)
    IR += "!" + std::to_string(100 + I) + " = !{!\"v" + std::to_string(I) + "\", i32 " + std::to_string(1 + I % 4) +
          ", i32 0}\n";
  return IR;
}

SarvothTargetMachine *getMachine() {
  static std::unique_ptr<TargetMachine> TM = [] {
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTarget();
    LLVMInitializeSarvothTargetMC();
    return std::unique_ptr<TargetMachine>(
        getTheSarvoth32Target().createTargetMachine("sarvoth32", "tXEx.r0p0", "", TargetOptions(), None));
  }();
  return static_cast<SarvothTargetMachine *>(TM.get());
}

/// Runs the pass Make gives on a fresh copy of the shader of State.range(0)
/// blocks per iteration.
void runPass(benchmark::State &State, Pass *(*Make)()) {
  LLVMContext Context;
  SMDiagnostic Error;
  std::unique_ptr<Module> Shader = parseAssemblyString(shaderText(unsigned(State.range(0))), Error, Context);
  if (!Shader || verifyModule(*Shader, &errs())) {
    Error.print("IRResourcesBench", errs());
    std::abort();
  }
  for (auto _ : State) {
    State.PauseTiming();
    std::unique_ptr<Module> M = CloneModule(*Shader);
    legacy::PassManager Passes;
    Passes.add(Make());
    State.ResumeTiming();
    Passes.run(*M);
    State.PauseTiming();
    M.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * State.range(0));
}

void BM_LDVarTranslator(benchmark::State &S) {
  runPass(S, [] { return static_cast<Pass *>(createSarvothLDVarTranslatorPass()); });
}
void BM_MemDeps(benchmark::State &S) {
  runPass(S, [] { return static_cast<Pass *>(createSarvothMemDepsPass(getMachine())); });
}
void BM_OptimizeNode(benchmark::State &S) {
  runPass(S, [] { return static_cast<Pass *>(createSarvothOptimizeNodePass(getMachine())); });
}
void BM_SinkEpilogue(benchmark::State &S) {
  runPass(S, [] { return static_cast<Pass *>(createSarvothSinkEpiloguePass()); });
}
void BM_TextureSkip(benchmark::State &S) {
  runPass(S, [] { return static_cast<Pass *>(createSarvothTextureSkipPass()); });
}
void BM_SRTOpt(benchmark::State &S) {
  runPass(S, [] { return static_cast<Pass *>(createSarvothSRTOptPass(getMachine())); });
}
void BM_IndexAllocation(benchmark::State &S) {
  runPass(S, [] { return static_cast<Pass *>(createSarvothIndexAllocationPass()); });
}
void BM_InstCombine(benchmark::State &S) {
  runPass(S, [] { return static_cast<Pass *>(createInstructionCombiningPass()); });
}

/// A module of Symbols attribute symbols of one to four slots, each read
/// by one index call.
std::string symbolsText(unsigned Symbols) {
  std::string IR = "declare i32 @llvm.sarvoth.get.attribute.index(metadata)\ndeclare void @use(i32)\n"
                   "define void @main() {\n";
  for (unsigned I = 0; I < Symbols; ++I)
    IR += "  %a" + std::to_string(I) + " = call i32 @llvm.sarvoth.get.attribute.index(metadata !" +
          std::to_string(I) + ")\n  call void @use(i32 %a" + std::to_string(I) + ")\n";
  IR += "  ret void\n}\n";
  for (unsigned I = 0; I < Symbols; ++I)
    IR += "!" + std::to_string(I) + " = !{!\"v" + std::to_string(I) + "\", i32 " + std::to_string(1 + I % 4) +
          ", i32 0}\n";
  return IR;
}

/// What any allocation of these symbols must do to the module, and nothing
/// else: each index call replaced by its slot (the symbols taken one after
/// the other) and erased, and each symbol's slot added to the module's list.
/// Its cost per symbol at both module sizes is the floor the allocation's
/// own ratio stands on.
class SlotRewriteFloor : public ModulePass {
public:
  static char ID;
  SlotRewriteFloor() : ModulePass(ID) {}
  bool runOnModule(Module &M) override {
    Function *Decl = M.getFunction("llvm.sarvoth.get.attribute.index");
    if (!Decl)
      return false;
    NamedMDNode *List = M.getOrInsertNamedMetadata("sarvoth.set.attribute.index");
    Type *I32 = Type::getInt32Ty(M.getContext());
    uint32_t Next = 0;
    SmallVector<CallInst *, 0> Calls;
    for (User *U : Decl->users())
      Calls.push_back(cast<CallInst>(U));
    for (CallInst *Call : Calls) {
      auto *Symbol = cast<MDNode>(cast<MetadataAsValue>(Call->getArgOperand(0))->getMetadata());
      Constant *Slot = ConstantInt::get(I32, Next);
      Next += uint32_t(mdconst::extract<ConstantInt>(Symbol->getOperand(1))->getZExtValue());
      Metadata *Tuple[] = {Symbol, ConstantAsMetadata::get(Slot)};
      List->addOperand(MDNode::get(M.getContext(), Tuple));
      Call->replaceAllUsesWith(Slot);
      Call->eraseFromParent();
    }
    return true;
  }
};
char SlotRewriteFloor::ID = 0;

/// Index allocation (or the floor's rewrite) over 10,000 symbols per
/// iteration: Modules modules of 10,000 / Modules symbols each.
void allocateSymbols(benchmark::State &State, unsigned Modules, bool Floor = false) {
  constexpr unsigned TotalSymbols = 10000;
  LLVMContext Context;
  SMDiagnostic Error;
  std::unique_ptr<Module> Source = parseAssemblyString(symbolsText(TotalSymbols / Modules), Error, Context);
  if (!Source) {
    Error.print("IRResourcesBench", errs());
    std::abort();
  }
  for (auto _ : State) {
    State.PauseTiming();
    std::vector<std::unique_ptr<Module>> Copies;
    for (unsigned I = 0; I < Modules; ++I)
      Copies.push_back(CloneModule(*Source));
    legacy::PassManager Passes;
    Passes.add(Floor ? static_cast<Pass *>(new SlotRewriteFloor()) : createSarvothIndexAllocationPass());
    State.ResumeTiming();
    for (auto &M : Copies)
      Passes.run(*M);
    State.PauseTiming();
    Copies.clear();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * TotalSymbols);
}
void BM_IndexAllocationFew(benchmark::State &S) { allocateSymbols(S, 1000); }
void BM_IndexAllocationMany(benchmark::State &S) { allocateSymbols(S, 1); }
void BM_SlotRewriteFloorFew(benchmark::State &S) { allocateSymbols(S, 1000, /*Floor=*/true); }
void BM_SlotRewriteFloorMany(benchmark::State &S) { allocateSymbols(S, 1, /*Floor=*/true); }

} // namespace

// 16 blocks: about 400 instructions; 256 blocks: about 6,500.
#define SIZES ->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_LDVarTranslator) SIZES;
BENCHMARK(BM_MemDeps) SIZES;
BENCHMARK(BM_OptimizeNode) SIZES;
BENCHMARK(BM_SinkEpilogue) SIZES;
BENCHMARK(BM_TextureSkip) SIZES;
BENCHMARK(BM_SRTOpt) SIZES;
BENCHMARK(BM_IndexAllocation) SIZES;
BENCHMARK(BM_InstCombine) SIZES;
BENCHMARK(BM_IndexAllocationFew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexAllocationMany)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotRewriteFloorFew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotRewriteFloorMany)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  getMachine();
  return vesk_bench::RunAndPrintRatios(argc, argv, "Resource and memory IR passes against LLVM's instcombine",
                                       {{"varying-load translation", "BM_LDVarTranslator", "BM_InstCombine"},
                                        {"memory dependency domains", "BM_MemDeps", "BM_InstCombine"},
                                        {"node optimisation", "BM_OptimizeNode", "BM_InstCombine"},
                                        {"epilogue sinking", "BM_SinkEpilogue", "BM_InstCombine"},
                                        {"texture skip flags", "BM_TextureSkip", "BM_InstCombine"},
                                        {"default resource tables", "BM_SRTOpt", "BM_InstCombine"},
                                        {"index allocation", "BM_IndexAllocation", "BM_InstCombine"},
                                        {"index allocation per 10,000 symbols, in modules of 10 against one of 10,000",
                                         "BM_IndexAllocationFew", "BM_IndexAllocationMany"},
                                        {"the slot rewrite alone (the floor), in modules of 10 against one of 10,000",
                                         "BM_SlotRewriteFloorFew", "BM_SlotRewriteFloorMany"},
                                        {"index allocation against the floor, modules of 10", "BM_IndexAllocationFew",
                                         "BM_SlotRewriteFloorFew"},
                                        {"index allocation against the floor, one module of 10,000",
                                         "BM_IndexAllocationMany", "BM_SlotRewriteFloorMany"}});
}

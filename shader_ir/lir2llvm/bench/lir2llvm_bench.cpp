// The translation of LIR modules of 10,000 and 100,000 nodes (loops and diamonds of this half's opcodes) against
// LLVM's own reading of the printed result into a module: both make the same module from a description of it.
#include <benchmark/benchmark.h>

#include "lir2llvm_test_support.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "vesk_bench_ratio.h"

#include <map>
#include <memory>

namespace {

using lir2llvm_test::Shader;

// One shader per size, built once.
Shader &workload(uint32_t nodes) {
  static std::map<uint32_t, std::unique_ptr<Shader>> shaders;
  std::unique_ptr<Shader> &shader = shaders[nodes];
  if (!shader) {
    shader = std::make_unique<Shader>(LIR_STAGE_COMPUTE);
    if (!lir2llvm_test::buildWorkload(*shader, nodes, 1) || !shader->translate())
      abort();
  }
  return *shader;
}

void BM_Translate(benchmark::State &state) {
  Shader &shader = workload(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    if (!shader.translate())
      state.SkipWithError("the translation failed");
    benchmark::DoNotOptimize(shader.module());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ParseAssembly(benchmark::State &state) {
  Shader &shader = workload(static_cast<uint32_t>(state.range(0)));
  shader.translate();
  std::string text = shader.text();
  llvm::LLVMContext context;
  for (auto _ : state) {
    llvm::SMDiagnostic error;
    std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(text, error, context);
    if (!module)
      state.SkipWithError("the printed module does not parse");
    benchmark::DoNotOptimize(module.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Translate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAssembly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  // Both sides delete and rebuild a module of up to 100,000 instructions per iteration: freed memory stays in the
  // process, as in a long-running one, instead of being faulted in again each time.
  vesk_bench::KeepFreedPages();
  return vesk_bench::RunAndPrintRatios(argc, argv, "LIR to LLVM IR against parsing the printed module",
                                       {{"translate", "BM_Translate", "BM_ParseAssembly"}});
}

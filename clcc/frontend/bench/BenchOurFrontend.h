//===- BenchOurFrontend.h - Our front end alone for the benchmarks --------===//
//
// Parse and IR of one source through ClccFrontend, prelude included, with the
// language option Std and nothing after the front end.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FRONTEND_BENCH_BENCHOURFRONTEND_H
#define CLCC_FRONTEND_BENCH_BENCHOURFRONTEND_H

#include "clcc/ClccOptions.h"
#include "clcc/frontend/ClccFrontend.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

#include <memory>

namespace clcc_bench {

template <const char *Std>
std::unique_ptr<llvm::Module> compileOurs(llvm::LLVMContext &Context, const char *Source) {
  clcc::ClccTargetDesc Target;
  clcc::ClccOptions Options(Target, /*Developer=*/false);
  Options.parseOptionText(Std, clcc::ModeBuild);
  int Status = 0;
  std::unique_ptr<clcc::ClccFrontend> Frontend = clcc::ClccFrontend::create(Options, Status);
  if (!Frontend || Status != 0)
    return nullptr;
  Frontend->setMainSource(Source);
  Frontend->addCurrentDirectorySearch();
  std::unique_ptr<llvm::Module> M;
  if (Frontend->buildPrelude("<source>", Context, M) != 0)
    return nullptr;
  return M;
}

} // namespace clcc_bench

#endif // CLCC_FRONTEND_BENCH_BENCHOURFRONTEND_H

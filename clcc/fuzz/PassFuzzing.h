//===- PassFuzzing.h - One pass over a module built from fuzz input -*- C++ -*-===//
//
// The pass fuzz targets build a module from the input bytes, keep it only
// when it verifies, and run one pass over it: the module must still verify.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FUZZ_PASSFUZZING_H
#define CLCC_FUZZ_PASSFUZZING_H

#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdlib>

namespace clcc {
namespace fuzz {

/// The data layout of the GPU with 32-bit pointers.
constexpr const char *DataLayout32 = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64";

/// Runs P alone over M, which verified; a module that no longer verifies is
/// printed with the verifier's findings and ends the run.
inline void runAndVerify(llvm::Module &M, llvm::Pass *P) {
  llvm::legacy::PassManager Manager;
  Manager.add(P);
  Manager.run(M);
  if (llvm::verifyModule(M, &llvm::errs())) {
    M.print(llvm::errs(), nullptr);
    std::abort();
  }
}

} // namespace fuzz
} // namespace clcc

#endif // CLCC_FUZZ_PASSFUZZING_H

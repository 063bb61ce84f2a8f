//===- ReplaceMathBifsPass.h - Native math under relaxed options -*- C++ -*-===//
//
// Under "-cl-unsafe-math-optimizations" or "-cl-fast-relaxed-math" the math
// built-ins may trade accuracy for speed: the pass points the calls of twelve
// of them at their native_ forms, by renaming the called declarations. The
// intrinsic built-in replacement that runs after it turns the native_ forms
// it knows into GPU intrinsics; the others reach the built-in library.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_REPLACEMATHBIFSPASS_H
#define CLCC_REPLACEMATHBIFSPASS_H

#include "llvm/ADT/StringRef.h"
#include "llvm/Pass.h"

namespace llvm {
class PassRegistry;
} // namespace llvm

namespace clcc {

/// Registers "replace_math_bifs" once per process; safe under concurrent
/// first calls.
void initializeReplaceMathBifsPass(llvm::PassRegistry &Registry);

/// Whether Name is a plain built-in name the pass gives a native_ form.
bool isNativeMathName(llvm::StringRef Name);

class ReplaceMathBifsPass : public llvm::ModulePass {
public:
  static char ID;

  ReplaceMathBifsPass();

  llvm::StringRef getPassName() const override { return "Replace math built-in functions with native versions"; }
  void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
  /// True when at least one callee was renamed or redirected.
  bool runOnModule(llvm::Module &M) override;
};

} // namespace clcc

#endif // CLCC_REPLACEMATHBIFSPASS_H

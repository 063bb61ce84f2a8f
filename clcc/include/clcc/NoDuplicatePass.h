//===- NoDuplicatePass.h - Spreading noduplicate to callers -----*- C++ -*-===//
//
// A call of a noduplicate function must not be duplicated by unswitching,
// unrolling or jump threading; neither may the functions that make such a
// call, nor their callers. The pass marks them all before any optimisation
// runs.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_NODUPLICATEPASS_H
#define CLCC_NODUPLICATEPASS_H

#include "llvm/Analysis/CallGraphSCCPass.h"

namespace llvm {
class PassRegistry;
} // namespace llvm

namespace clcc {

/// Registers "noduplicate" once per process; safe under concurrent first calls.
void initializeNoDuplicatePass(llvm::PassRegistry &Registry);

class NoDuplicatePass : public llvm::CallGraphSCCPass {
public:
  static char ID;

  NoDuplicatePass();

  llvm::StringRef getPassName() const override { return "Add noduplicate attribute"; }
  bool doInitialization(llvm::CallGraph &) override { return false; }
  bool doFinalization(llvm::CallGraph &) override { return false; }
  /// Marks every function of the component that calls a noduplicate callee,
  /// directly or through a noduplicate call site; true when one was marked.
  bool runOnSCC(llvm::CallGraphSCC &SCC) override;
};

} // namespace clcc

#endif // CLCC_NODUPLICATEPASS_H

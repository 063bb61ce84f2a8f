//===- ContainsRecursionPass.h - Rejecting recursive programs ---*- C++ -*-===//
//
// OpenCL C forbids recursion. After the optimisation sequence the compiler
// looks for a cycle in the program's call graph among the functions the
// outside can reach, and fails the build naming the functions of the first
// cycle it meets.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_CONTAINSRECURSIONPASS_H
#define CLCC_CONTAINSRECURSIONPASS_H

#include "llvm/Pass.h"

namespace clcc {

class ClccCompiler;

/// Whether M contains recursion; the first recursive component is reported
/// as one error in the compiler's build log.
bool checkRecursion(llvm::Module &M, ClccCompiler &Compiler);

class ContainsRecursionPass : public llvm::ModulePass {
public:
  static char ID;

  /// Without a compiler, as a pass sequence names it: the report becomes a
  /// warning diagnostic of the module's LLVM context.
  ContainsRecursionPass();
  explicit ContainsRecursionPass(ClccCompiler *Compiler);

  llvm::StringRef getPassName() const override { return "Contains recursion pass"; }
  void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
  /// Never changes the module.
  bool runOnModule(llvm::Module &M) override;

  bool foundRecursion() const { return Found; }

private:
  ClccCompiler *Compiler = nullptr;
  bool Found = false;
};

} // namespace clcc

#endif // CLCC_CONTAINSRECURSIONPASS_H

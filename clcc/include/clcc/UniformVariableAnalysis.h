//===- UniformVariableAnalysis.h - Values alike across work-items -*- C++ -*-===//
//
// For each kernel and each work-item dimension d, the instructions whose
// value may differ between work-items that differ in d (non-uniform in d).
// Divergence starts at the calls the thread-dependence analysis knows, at
// allocas and at indirect calls, and follows data flow and control flow: a
// PHI node merging values along paths that a non-uniform branch separated is
// non-uniform. Control flow reconverges at post-dominators and at barriers.
// The functions analysed are those of the named lists "kernel" and
// "transform"; the pass never changes the module.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_UNIFORMVARIABLEANALYSIS_H
#define CLCC_UNIFORMVARIABLEANALYSIS_H

#include "clcc/ThreadDependentAnalysis.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Pass.h"

#include <vector>

namespace llvm {
class BasicBlock;
class Function;
class Instruction;
class PassRegistry;
class PostDominatorTree;

/// Registers "uniform-variable-analysis" once per process.
void initializeUniformVariableAnalysisPass(PassRegistry &Registry);
} // namespace llvm

namespace clcc {

class UniformVariableAnalysis : public llvm::ModulePass {
public:
  static char ID;
  UniformVariableAnalysis();

  llvm::StringRef getPassName() const override { return "Uniform variable analysis"; }
  void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
  /// Analyses every listed function for the dimensions 0, 1 and 2; the
  /// answers of an earlier run are dropped first. Never changes M.
  bool runOnModule(llvm::Module &M) override;
  /// Each analysed function with every instruction, marked per dimension
  /// 'N' (non-uniform) or 'U' (uniform).
  void print(llvm::raw_ostream &OS, const llvm::Module *M) const override;

  /// Whether I has one value for all work-items that differ only in
  /// dimension Dim, as far as the last run found; an instruction the run did
  /// not see is uniform.
  bool isUniform(const llvm::Instruction &I, unsigned Dim) const;

private:
  /// What one function's analysis for one dimension keeps.
  struct FunctionState;

  void analyseFunction(llvm::Function &F, llvm::PostDominatorTree &PDT);
  void analyseDimension(llvm::Function &F, unsigned Dim, FunctionState &State);
  bool isNonUniform(const llvm::Instruction &I, unsigned Dim, const FunctionState &State) const;

  ThreadDependentAnalysis *ThreadDependence = nullptr;
  llvm::DenseSet<const llvm::Instruction *> NonUniform[workitem::NumDimensions];
  std::vector<const llvm::Function *> Analysed;
  /// Scratch of the PHI rule, kept to spare an allocation per PHI node.
  mutable llvm::BitVector Collected;
};

} // namespace clcc

#endif // CLCC_UNIFORMVARIABLEANALYSIS_H

//===- ThreadDependentAnalysis.h - Work-item dependence ---------*- C++ -*-===//
//
// In which work-item dimensions (0, 1, 2) each function's behaviour depends
// on the work-item that runs it: a function depends on dimension d when it
// calls get_local_id or get_global_id with the constant d, calls a 32-bit
// atomic built-in, or calls a function that depends on d. The uniform
// variable analysis reads the result. The pass never changes the module.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_THREADDEPENDENTANALYSIS_H
#define CLCC_THREADDEPENDENTANALYSIS_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Pass.h"

#include <cstdint>
#include <map>
#include <string>

namespace llvm {
class CallBase;
class Function;
class PassRegistry;

/// Registers "analyze-thread-dependent" once per process.
void initializeThreadDependentAnalysisPass(PassRegistry &Registry);
} // namespace llvm

namespace clcc {

/// The work-item functions, their names and the bits of their calls.
namespace workitem {

/// The rows of the work-item function table; a row's number is its code.
enum Row : unsigned {
  WorkDim,
  CoreId,
  PrintfBuffer,
  LocalId,
  GlobalId,
  LocalSize,
  GlobalSize,
  GlobalOffset,
  GroupId,
  NumGroups,
  FirstLocalId,
  NumRows
};

/// A call's descriptor: four bits per row. A row with a dimension sets bit
/// 4 * row + d for the constant dimension d (0, 1 or 2) and 4 * row + 3 for
/// any other argument; a row without one sets bit 4 * row.
using Descriptor = uint64_t;

constexpr unsigned NumDimensions = 3;

/// "get_local_id" and "get_global_id" by their mangled, plain and internal
/// names.
bool isIdName(llvm::StringRef Name);
/// The 92 mangled names of the 32-bit atomic built-ins on volatile global or
/// local memory, in both spellings.
bool isAtomicName(llvm::StringRef Name);
/// The atomic names in the order the rule makes them.
llvm::ArrayRef<std::string> getAtomicNames();

/// The descriptor of a call of Callee: empty unless Callee's name is the
/// mangled name of a row.
Descriptor getDescriptor(const llvm::CallBase &Call, const llvm::Function &Callee);

/// Whether a call with the descriptor depends on the work-item in dimension
/// Dim: a constant Dim in one of the rows that take a dimension.
bool dependsOnDimension(Descriptor D, unsigned Dim);

} // namespace workitem

class ThreadDependentAnalysis : public llvm::ModulePass {
public:
  static char ID;
  ThreadDependentAnalysis();

  llvm::StringRef getPassName() const override { return "Analyze thread-dependent instructions"; }
  void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
  /// Visits the call graph's components callees first; never changes M.
  /// The answers stay until the next run.
  bool runOnModule(llvm::Module &M) override;
  void print(llvm::raw_ostream &OS, const llvm::Module *M) const override;

  /// The dimensions F depends on, bit d for dimension d.
  unsigned getDimensionMask(const llvm::Function *F) const;
  bool dependsOn(const llvm::Function *F, unsigned Dim) const {
    return Dim < workitem::NumDimensions && (getDimensionMask(F) >> Dim & 1);
  }

private:
  bool dependsOnDimension(const llvm::Function &F, unsigned Dim) const;

  std::map<const llvm::Function *, unsigned> Masks;
};

} // namespace clcc

#endif // CLCC_THREADDEPENDENTANALYSIS_H

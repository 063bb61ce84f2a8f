//===- KernelStats.h - Per-function statistics report -----------*- C++ -*-===//
//
// A developer report: for every function of the program module, one record
// of counts - instruction mix, loops, how each kernel argument is accessed,
// memory operations by size, calls, and counts by type and by operation - in
// a text shaped like JSON. The pass only reads the IR.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_KERNELSTATS_H
#define CLCC_KERNELSTATS_H

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Pass.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace llvm {
class Argument;
class BasicBlock;
class Instruction;
class PassRegistry;
class PostDominatorTree;
class Type;
class Value;
class raw_fd_ostream;
class raw_ostream;
} // namespace llvm

namespace clcc {

class BuildLogDiagnosticConsumer;

/// Registers "kernelstats" once per process; safe under concurrent first calls.
void initializeKernelStatsPass(llvm::PassRegistry &Registry);

class KernelStatsPass : public llvm::FunctionPass {
public:
  static char ID;

  /// Access bits of an argument.
  enum AccessFlag : unsigned {
    WrittenAlways = 1,
    WrittenMaybe = 2,
    ReadAlways = 4,
    ReadMaybe = 8,
  };

  /// Counts, reports nothing.
  KernelStatsPass();
  /// Reports to the file FileName, opened for appending ("-": the standard
  /// output); an empty name or a file that cannot be opened reports nothing.
  KernelStatsPass(BuildLogDiagnosticConsumer *Log, llvm::StringRef FileName);
  /// Reports to Report, which must outlive the pass.
  KernelStatsPass(BuildLogDiagnosticConsumer *Log, llvm::raw_ostream &Report);
  ~KernelStatsPass() override;

  llvm::StringRef getPassName() const override { return "OpenCL kernel statistics"; }
  void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
  bool runOnFunction(llvm::Function &F) override;
  void print(llvm::raw_ostream &, const llvm::Module *) const override {}

private:
  void startReport();
  void reset();
  void markAccess(const llvm::Value *Pointer, const llvm::Instruction &At, bool Write);
  void writeRecord(llvm::Function &F);
  void writeArguments(llvm::Function &F);

  BuildLogDiagnosticConsumer *Log = nullptr;
  std::unique_ptr<llvm::raw_fd_ostream> OwnedReport;
  llvm::raw_ostream *Report = nullptr;
  bool FirstRecord = true;
  bool Warned = false;

  // Per function.
  uint32_t ScalarOps = 0, VectorOps = 0, IntToFp = 0, FpToInt = 0, BasicBlocks = 0, InsertElements = 0,
           ExtractElements = 0, ShuffleVectors = 0, Loops = 0, MaxLoopDepth = 0;
  std::map<uint64_t, uint32_t> Loads, Stores;
  std::map<std::string, std::pair<const llvm::Function *, uint32_t>> Calls, Bifls;
  std::map<std::string, uint32_t> ArithTypes;
  std::map<std::pair<unsigned, std::string>, uint32_t> OperationTypes;
  llvm::DenseMap<const llvm::Argument *, unsigned> Access;
  const llvm::BasicBlock *Entry = nullptr;
  llvm::PostDominatorTree *PostDominators = nullptr;
};

} // namespace clcc

#endif // CLCC_KERNELSTATS_H

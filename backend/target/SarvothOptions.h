//===- SarvothOptions.h - Command-line options of the back end --*- C++ -*-===//

#ifndef SARVOTH_SARVOTHOPTIONS_H
#define SARVOTH_SARVOTHOPTIONS_H

#include "llvm/Support/CommandLine.h"

#include <string>

namespace llvm {
extern cl::opt<bool> OptQSCStats;
extern cl::opt<std::string> OptQSCStatsSave;
extern cl::opt<std::string> OptQSCStatsModPath;
extern cl::opt<bool> OptViewGraphMI;
extern cl::opt<unsigned> OptSarvothFAUSize;
extern cl::opt<bool> OptInstrCount;
extern cl::opt<bool> OptInstrCountGraph;
extern cl::opt<bool> OptSarvothPreRASched;
extern cl::opt<bool> OptSarvothClustSched;
extern cl::opt<unsigned> OptSarvothSolveFAUConflicts;
extern cl::opt<unsigned> OptSarvothClauseDepAnalysis;
extern cl::opt<bool> OptSarvothClauseDepLocalAnalysis;
extern cl::opt<bool> OptSarvothSrtOptEnable;
extern cl::opt<bool> OptGatherStaticData;

namespace Sarvoth {
/// "sarvoth-enable-global-expr": when set, target machines keep the
/// optimisation level they were asked for instead of reporting level 2.
bool isGlobalExprEnabled();
} // namespace Sarvoth
} // namespace llvm

#endif

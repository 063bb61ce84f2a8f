//===- Sarvoth.h - Entry points of the GPU back end -------------*- C++ -*-===//

#ifndef SARVOTH_SARVOTH_H
#define SARVOTH_SARVOTH_H

#include "llvm/Support/CodeGen.h"

#include <string>

namespace llvm {
class FunctionPass;
class PassRegistry;
class ScheduleDAGSDNodes;
class SelectionDAGISel;
class Target;
class Triple;

FunctionPass *createSarvothPreRegAlloc();
void initializeSarvothPreRegAllocPass(PassRegistry &Registry);
FunctionPass *createSarvothInstrPatcherPass();
void initializeSarvothInstrPatcherPass(PassRegistry &Registry);
FunctionPass *createSarvothPostRASchedulerPass();
void initializeSarvothPostRASchedulerPass(PassRegistry &Registry);
FunctionPass *createSarvothInitializeRegisterValuesPass();
void initializeSarvothInitializeRegisterValuesPass(PassRegistry &Registry);
FunctionPass *createSarvothClauseDepAnalysisPass();
void initializeSarvothClauseDepAnalysisPass(PassRegistry &Registry);
FunctionPass *createSarvothFinalizePass();
void initializeSarvothFinalizePass(PassRegistry &Registry);
FunctionPass *createSarvothLateInstrPatcherPass();
void initializeSarvothLateInstrPatcherPass(PassRegistry &Registry);
FunctionPass *createSarvothStaticInstrCountPass();
void initializeSarvothStaticInstrCountPass(PassRegistry &Registry);
FunctionPass *createSarvothVerifierPass();
void initializeSarvothVerifierPass(PassRegistry &Registry);
/// The passes around block placement before register allocation: no tail
/// duplication while the code is in SSA form.
FunctionPass *createSarvothSSAPlacementBeginPass();
void initializeSarvothSSAPlacementBeginPass(PassRegistry &Registry);
FunctionPass *createSarvothSSAPlacementEndPass();
void initializeSarvothSSAPlacementEndPass(PassRegistry &Registry);

/// The list scheduler instruction selection uses at levels 2 and 3.
ScheduleDAGSDNodes *createSarvothListDAGScheduler(SelectionDAGISel *IS, CodeGenOpt::Level Level);

namespace Sarvoth {
/// The GPU target of a triple, found by its architecture through the
/// compiler's triple classifier. A triple of any other architecture gets
/// LLVM's "No available targets are compatible with triple" error.
const Target *lookupTarget(const Triple &TT, std::string &Error);
} // namespace Sarvoth
} // namespace llvm

#endif

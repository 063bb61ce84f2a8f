//===- SarvothListDAGScheduler.cpp - Selection-DAG list scheduler ---------===//
//
// The GPU orders selected nodes with LLVM's hybrid list scheduler (bottom
// up, by register pressure and latency). The placement of alpha tests,
// discards and blends that the GPU wants on top of it is made by the
// selection-order pass right after selection; the clause-aware scheduling
// happens after register allocation.
//
//===----------------------------------------------------------------------===//

#include "Sarvoth.h"

#include "llvm/CodeGen/SchedulerRegistry.h"

using namespace llvm;

ScheduleDAGSDNodes *llvm::createSarvothListDAGScheduler(SelectionDAGISel *IS,
                                                        CodeGenOpt::Level Level) {
  return createHybridListDAGScheduler(IS, Level);
}

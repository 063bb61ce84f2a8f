//===- SarvothListDAGScheduler.cpp - Selection-DAG list scheduler ---------===//
//
// The GPU orders selected nodes bottom-up by register pressure; the
// clause-aware scheduling happens after register allocation.
//
//===----------------------------------------------------------------------===//

#include "Sarvoth.h"

#include "llvm/CodeGen/SchedulerRegistry.h"

using namespace llvm;

ScheduleDAGSDNodes *llvm::createSarvothListDAGScheduler(SelectionDAGISel *IS,
                                                        CodeGenOpt::Level Level) {
  return createBURRListDAGScheduler(IS, Level);
}

//===- SarvothMachineClusterScheduler.cpp - The cluster scheduler pass ----===//
//
// "machine-scheduler-cluster" runs beside LLVM's "machine-scheduler" so that
// the target's pre-RA DAG can run without replacing LLVM's default machine
// scheduler. LLVM keeps its machine scheduler private, so this pass requires
// what LLVM's requires, walks the regions itself and asks the pass
// configuration for its DAG through a hook of its own. A DAG of ours may
// decline the whole function before any region is entered.
//
//===----------------------------------------------------------------------===//

#include "SarvothPassConfig.h"
#include "SarvothPreRASchedDAG.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/CodeGen/LiveIntervals.h"
#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineLoopInfo.h"
#include "llvm/CodeGen/RegisterClassInfo.h"
#include "llvm/CodeGen/SlotIndexes.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/InitializePasses.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Support/CommandLine.h"

#include <memory>

using namespace llvm;

#define DEBUG_TYPE "machine-scheduler-cluster"

namespace {

using MachineSchedOption = cl::opt<MachineSchedRegistry::ScheduleDAGCtor, false, RegisterPassParser<MachineSchedRegistry>>;

/// LLVM's own options of the machine scheduler, found by name: they are
/// private to LLVM's scheduler.
cl::Option *findOption(StringRef Name) { return cl::getRegisteredOptions().lookup(Name); }

/// The DAG chosen with -misched when it is not the default one.
MachineSchedRegistry::ScheduleDAGCtor chosenScheduler() {
  auto *Opt = static_cast<MachineSchedOption *>(findOption("misched"));
  if (!Opt)
    return nullptr;
  MachineSchedRegistry::ScheduleDAGCtor Ctor = *Opt;
  for (MachineSchedRegistry *R = MachineSchedRegistry::getList(); R; R = R->getNext())
    if (R->getName() == "default")
      return Ctor == R->getCtor() ? nullptr : Ctor;
  return Ctor;
}

bool flagOn(StringRef Name, bool &IsSet) {
  auto *Opt = static_cast<cl::opt<bool> *>(findOption(Name));
  IsSet = Opt && Opt->getNumOccurrences();
  return Opt && *Opt;
}

bool isSchedBoundary(const MachineInstr &MI, const MachineBasicBlock &MBB, const MachineFunction &MF,
                     const TargetInstrInfo &TII) {
  return MI.isCall() || TII.isSchedulingBoundary(MI, &MBB, MF);
}

class MachineClusterScheduler : public MachineFunctionPass, public MachineSchedContext {
public:
  static char ID;

  MachineClusterScheduler() : MachineFunctionPass(ID) {
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    initializeMachineSchedulerPass(Registry);
    initializeMachineClusterSchedulerPass(Registry);
  }

  StringRef getPassName() const override { return "Machine Instruction Cluster Scheduler"; }

  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesCFG();
    AU.addRequired<MachineDominatorTree>();
    AU.addRequired<MachineLoopInfo>();
    AU.addRequired<AAResultsWrapperPass>();
    AU.addRequired<TargetPassConfig>();
    AU.addRequired<SlotIndexes>();
    AU.addPreserved<SlotIndexes>();
    AU.addRequired<LiveIntervals>();
    AU.addPreserved<LiveIntervals>();
    MachineFunctionPass::getAnalysisUsage(AU);
  }

  bool runOnMachineFunction(MachineFunction &MF) override;

private:
  /// The DAG: the -misched choice, else the pass configuration's cluster
  /// hook, else LLVM's generic live-interval scheduler. Gated is set when
  /// the DAG is one of ours.
  ScheduleDAGInstrs *createMachineScheduler(SarvothScheduleDAGMILive *&Gated);
  void scheduleRegions(ScheduleDAGInstrs &DAG);
};

} // namespace

char MachineClusterScheduler::ID = 0;
char &llvm::MachineClusterSchedulerID = MachineClusterScheduler::ID;

INITIALIZE_PASS_BEGIN(MachineClusterScheduler, DEBUG_TYPE, "Machine Instruction Cluster Scheduler", false, false)
INITIALIZE_PASS_DEPENDENCY(AAResultsWrapperPass)
INITIALIZE_PASS_DEPENDENCY(MachineDominatorTree)
INITIALIZE_PASS_DEPENDENCY(MachineLoopInfo)
INITIALIZE_PASS_DEPENDENCY(SlotIndexes)
INITIALIZE_PASS_DEPENDENCY(LiveIntervals)
INITIALIZE_PASS_END(MachineClusterScheduler, DEBUG_TYPE, "Machine Instruction Cluster Scheduler", false, false)

FunctionPass *llvm::createMachineClusterSchedulerPass() { return new MachineClusterScheduler(); }

ScheduleDAGInstrs *MachineClusterScheduler::createMachineScheduler(SarvothScheduleDAGMILive *&Gated) {
  Gated = nullptr;
  if (MachineSchedRegistry::ScheduleDAGCtor Ctor = chosenScheduler())
    return Ctor(this);
  // Only this target's pass configuration has the cluster hook.
  const Target &T = MF->getTarget().getTarget();
  if (&T == &getTheSarvothTarget() || &T == &getTheSarvoth32Target())
    if ((Gated = static_cast<const SarvothPassConfig *>(PassConfig)->createClusterMachineScheduler(this)))
      return Gated;
  return createGenericSchedLive(this);
}

void MachineClusterScheduler::scheduleRegions(ScheduleDAGInstrs &DAG) {
  const TargetInstrInfo &TII = *MF->getSubtarget().getInstrInfo();
  struct Region {
    MachineBasicBlock::iterator Begin, End;
    unsigned NumInstrs;
  };
  for (MachineBasicBlock &MBB : *MF) {
    DAG.startBlock(&MBB);
    // Regions from the bottom up, collected before any is scheduled; a
    // boundary closes the region above it and belongs to none.
    SmallVector<Region, 8> Regions;
    for (MachineBasicBlock::iterator End = MBB.end(), I; End != MBB.begin(); End = I) {
      if (End != MBB.end() || isSchedBoundary(*std::prev(End), MBB, *MF, TII))
        --End;
      unsigned NumInstrs = 0;
      for (I = End; I != MBB.begin(); --I) {
        const MachineInstr &MI = *std::prev(I);
        if (isSchedBoundary(MI, MBB, *MF, TII))
          break;
        if (!MI.isDebugOrPseudoInstr())
          ++NumInstrs;
      }
      Regions.push_back({I, End, NumInstrs});
    }
    for (Region &R : Regions) {
      DAG.enterRegion(&MBB, R.Begin, R.End, R.NumInstrs);
      if (R.Begin != R.End && R.Begin != std::prev(R.End))
        DAG.schedule();
      DAG.exitRegion();
    }
    DAG.finishBlock();
  }
  DAG.finalizeSchedule();
}

bool MachineClusterScheduler::runOnMachineFunction(MachineFunction &Fn) {
  if (skipFunction(Fn.getFunction()))
    return false;
  bool EnableSet;
  bool Enable = flagOn("enable-misched", EnableSet);
  if (EnableSet ? !Enable : !Fn.getSubtarget().enableMachineScheduler())
    return false;

  MF = &Fn;
  MLI = &getAnalysis<MachineLoopInfo>();
  MDT = &getAnalysis<MachineDominatorTree>();
  PassConfig = &getAnalysis<TargetPassConfig>();
  AA = &getAnalysis<AAResultsWrapperPass>().getAAResults();
  LIS = &getAnalysis<LiveIntervals>();
  bool VerifySet;
  bool Verify = flagOn("verify-misched", VerifySet);
  if (Verify)
    MF->verify(this, "Before machine scheduling.");
  RegClassInfo->runOnMachineFunction(*MF);

  SarvothScheduleDAGMILive *Gated;
  std::unique_ptr<ScheduleDAGInstrs> DAG(createMachineScheduler(Gated));
  if (!Gated || Gated->shouldSchedule())
    scheduleRegions(*DAG);
  else
    Gated->notifySchedulingSkipped();
  if (Verify)
    MF->verify(this, "After machine scheduling.");
  return true;
}

//===- SarvothPostRAScheduler.cpp - Forming clauses after allocation ------===//
//
// Turns the register-allocated code of a function into clauses. Blocks are
// taken innermost loops first, so that they get the FAU pair words first.
// Each block is cleaned, its paired and chained instructions are found, it is
// cut into regions at barriers, calls and scheduling boundaries (each closes
// the region it ends), and every region is packed by SarvothPostRASchedDAG.
// Then forwarded values are renamed to the temporaries and every clause
// becomes one instruction bundle behind its CLAUSE_BEGIN.
//
//===----------------------------------------------------------------------===//

#include "Sarvoth.h"
#include "SarvothClauseLimits.h"
#include "SarvothFAURAMAllocator.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothMIBuilder.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothOptions.h"
#include "SarvothPostRASchedDAG.h"
#include "SarvothPostRAUtils.h"
#include "SarvothShaderFlow.h"
#include "SarvothSubtarget.h"

#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/CodeGen/AntiDepBreaker.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/BitVector.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineInstrBundle.h"
#include "llvm/CodeGen/MachineLoopInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/RegisterClassInfo.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/Support/CommandLine.h"

#include <algorithm>

using namespace llvm;

#define DEBUG_TYPE "SarvothPostRAScheduler"

static cl::opt<std::string> BreakAntiDependencies(
    "sarvoth-break-anti-dependencies", cl::Hidden, cl::init("none"),
    cl::desc("Break post-RA scheduling anti-dependencies: \"critical\", \"all\", or \"none\""));
// Registered for the developers' command lines; the pass does not read them.
static cl::opt<int> DebugDiv("sarvoth-postra-sched-debugdiv", cl::Hidden, cl::init(0),
                             cl::desc("Debug control MBBs that are scheduled"));
static cl::opt<int> DebugMod("sarvoth-postra-sched-debugmod", cl::Hidden, cl::init(0),
                             cl::desc("Debug control MBBs that are scheduled"));

namespace {

class SarvothPostRAScheduler : public MachineFunctionPass {
public:
  static char ID;

  SarvothPostRAScheduler() : MachineFunctionPass(ID) {
    initializeSarvothPostRASchedulerPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "Sarvoth Custom Post-RA Scheduler"; }

  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesCFG();
    AU.addRequired<AAResultsWrapperPass>();
    AU.addRequired<MachineLoopInfo>();
    AU.addPreserved<MachineLoopInfo>();
    MachineFunctionPass::getAnalysisUsage(AU);
  }

  bool runOnMachineFunction(MachineFunction &MF) override;
  bool doFinalization(Module &M) override {
    Store.reset();
    return MachineFunctionPass::doFinalization(M);
  }

private:
  void groupInstructions(MachineBasicBlock &MBB, SarvothPostRASchedDAG::Grouping &Groups);
  void scheduleBlock(MachineBasicBlock &MBB, SarvothPostRASchedDAG &DAG);
  void scheduleRegion(MachineBasicBlock &MBB, SarvothPostRASchedDAG &DAG, MachineBasicBlock::iterator Begin,
                      MachineBasicBlock::iterator End, unsigned Instrs, unsigned EndIndex);
  void renameForwardedValues(ArrayRef<ForwardedRead> Reads);
  void bundleClauses(MachineBasicBlock &MBB);
  void makeBundle(MachineBasicBlock &MBB, MachineBasicBlock::instr_iterator First,
                  MachineBasicBlock::instr_iterator Last);

  const SarvothInstrInfo *TII = nullptr;
  RegisterClassInfo RegClassInfo;
  LivePhysRegs LiveAfter;
  // The bundler's registers, by register number, cleared after each bundle.
  BitVector LocalDef, DeadDef, KilledDef, ExternUse, KilledUse, UndefUse, Added;
  SmallVector<Register, 32> LocalDefs, ExternUses;
  /// The DAG's pools and vectors, kept from one function of the module to
  /// the next.
  std::unique_ptr<SarvothPostRASchedDAG::Storage> Store;
};

} // namespace

char SarvothPostRAScheduler::ID = 0;

INITIALIZE_PASS_BEGIN(SarvothPostRAScheduler, DEBUG_TYPE, "Post-RA scheduler.", false, false)
INITIALIZE_PASS_DEPENDENCY(AAResultsWrapperPass)
INITIALIZE_PASS_DEPENDENCY(MachineLoopInfo)
INITIALIZE_PASS_END(SarvothPostRAScheduler, DEBUG_TYPE, "Post-RA scheduler.", false, false)

FunctionPass *llvm::createSarvothPostRASchedulerPass() { return new SarvothPostRAScheduler(); }

/// Whether an instruction closes the region it is in.
static bool endsRegion(const MachineInstr &MI, const MachineInstr *Next, const TargetInstrInfo &TII) {
  bool Barrier = getSarvothISAInfo().getBaseOpcode(MI.getOpcode()) == Sarvoth::ADD_BARRIER;
  if (Next && Sarvoth::isEndOfShader(*Next))
    return Barrier;
  return Barrier || MI.isCall(MachineInstr::AnyInBundle) ||
         TII.isSchedulingBoundary(MI, MI.getParent(), *MI.getMF());
}

void SarvothPostRAScheduler::groupInstructions(MachineBasicBlock &MBB, SarvothPostRASchedDAG::Grouping &Groups) {
  Groups.clear();
  for (MachineBasicBlock::iterator I = MBB.begin(), E = MBB.end(); I != E;) {
    MachineInstr &MI = *I++;
    // Runs (pairs and sequences) and typed aliases; every other form stays.
    const SarvothOpcodeInfo *Row = MI.isBundle() ? nullptr : Sarvoth::getOpcodeInfo(MI.getOpcode());
    unsigned Kind = Row ? Row->Expansion & 7 : Sarvoth::ExpandPlain;
    if (!Row || (Kind != Sarvoth::ExpandSequence && Kind != Sarvoth::ExpandAlias) ||
        !Sarvoth::canUseRelatedForm(MI.getOpcode(), MI, Kind))
      continue;
    // The instructions that carry out the operation together: pairs share a
    // tuple, and a longer run keeps its pairs in order.
    auto [Next, Created] = Sarvoth::expandInstruction(MI);
    SmallVector<MachineInstr *, 8> Run;
    for (MachineBasicBlock::iterator R = Next; Run.size() < Created && R != MBB.begin();)
      Run.push_back(&*--R);
    std::reverse(Run.begin(), Run.end());
    if (Run.size() < 2)
      continue;
    SmallVector<MachineInstr *, 8> Chain;
    for (unsigned K = 0; K + 1 < Run.size(); K += 2) {
      Groups.Partners.push_back({Run[K], Run[K + 1]});
      Chain.push_back(Run[K]);
    }
    if (Run.size() >= 4)
      Groups.Chains.push_back(Chain);
  }
  MachineInstr *Previous = nullptr;
  for (MachineInstr &MI : MBB) {
    if (Previous && Sarvoth::mustBeInPenultimateTuple(Previous->getOpcode()))
      Groups.Linked.push_back({Previous, &MI});
    Previous = &MI;
  }
}

void SarvothPostRAScheduler::scheduleRegion(MachineBasicBlock &MBB, SarvothPostRASchedDAG &DAG,
                                            MachineBasicBlock::iterator Begin, MachineBasicBlock::iterator End,
                                            unsigned Instrs, unsigned EndIndex) {
  DAG.enterRegion(&MBB, Begin, End, Instrs);
  DAG.setEndIndex(EndIndex);
  DAG.schedule();
  DAG.exitRegion();
  DAG.emitSchedule();
  // What the region reads is live after the region before it, if any.
  if (DAG.begin() == MBB.begin())
    return;
  for (MachineBasicBlock::iterator I = End; I != DAG.begin();) {
    --I;
    LiveAfter.stepBackward(*I);
  }
}

void SarvothPostRAScheduler::scheduleBlock(MachineBasicBlock &MBB, SarvothPostRASchedDAG &DAG) {
  MachineFunction &MF = *MBB.getParent();
  stripKillsAndImplicitDefs(MBB);
  groupInstructions(MBB, DAG.getGrouping());

  const auto &TRI = *MF.getSubtarget<SarvothSubtarget>().getRegisterInfo();
  LiveAfter.init(TRI);
  LiveAfter.addLiveOuts(MBB);
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  for (unsigned Reg : {TRI.getStackPointerReg(), TRI.getFramePointerReg()})
    if (Reg && MRI.isReserved(Reg))
      LiveAfter.addReg(Reg);
  DAG.setLiveAfterRegion(&LiveAfter);
  DAG.startBlock(&MBB);

  // The instructions that end a region, decided on the order as it stands.
  // The two halves of a pair share a tuple, so they are never cut apart: a
  // pair whose first half would end a region (the FMA half of a return is a
  // terminator too) ends it after its second half.
  DenseMap<const MachineInstr *, const MachineInstr *> SecondHalf;
  for (const auto &Pair : DAG.getGrouping().Partners)
    SecondHalf[Pair.first] = Pair.second;
  SmallPtrSet<const MachineInstr *, 8> Ends;
  for (MachineBasicBlock::iterator I = MBB.begin(), E = MBB.end(); I != E; ++I) {
    MachineBasicBlock::iterator N = std::next(I);
    if (!endsRegion(*I, N == E ? nullptr : &*N, *TII))
      continue;
    const MachineInstr *End = &*I;
    for (auto It = SecondHalf.find(End); It != SecondHalf.end(); It = SecondHalf.find(End))
      End = It->second;
    Ends.insert(End);
  }

  MachineBasicBlock::iterator End = MBB.end();
  unsigned Count = MBB.size(), EndCount = Count;
  for (MachineBasicBlock::iterator I = End; I != MBB.begin();) {
    MachineInstr &MI = *std::prev(I);
    --Count;
    if (Ends.count(&MI)) {
      // The region after the boundary; the boundary closes the one before.
      MachineBasicBlock::iterator Begin = std::next(MI.getIterator());
      if (Begin != End)
        scheduleRegion(MBB, DAG, Begin, End, EndCount - Count - 1, EndCount);
      End = std::next(MI.getIterator());
      EndCount = Count + 1;
    }
    I = MI;
    if (MI.isBundle())
      Count -= MI.getBundleSize();
  }
  if (MBB.begin() != End)
    scheduleRegion(MBB, DAG, MBB.begin(), End, EndCount, EndCount);
  DAG.finishBlock();
  DAG.fixupKills(MBB);
  renameForwardedValues(DAG.getForwardedReads());
  bundleClauses(MBB);
}

void SarvothPostRAScheduler::renameForwardedValues(ArrayRef<ForwardedRead> Reads) {
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  for (const ForwardedRead &R : Reads) {
    MachineOperand &MO = R.Reader->getOperand(R.OperandIndex);
    if (!MO.isReg())
      continue;
    unsigned Reg = MO.getReg(), Temporary = Sarvoth::T0 + R.Temporary;
    bool LastUse = MO.isKill();
    MO.setReg(Temporary);
    MO.setIsKill(false);
    int DstMod = OperandRoleIterator::indexOfRole(R.Producer->getDesc(), OperandRole::DstMod);
    if (DstMod >= 0 && R.Producer->getOperand(DstMod).isImm()) {
      MachineOperand &Mod = R.Producer->getOperand(DstMod);
      Mod.setImm(int64_t(Sarvoth::encodeTemporary(uint64_t(Mod.getImm()), Temporary)));
    }
    // Read for the last time through the temporary: the value never needs
    // its register.
    OperandRoleIterator Dst(&R.Producer->getDesc(), OperandRoleIterator::Destinations);
    if (LastUse && !Dst.atEnd() && Dst.getIndex() < R.Producer->getNumOperands()) {
      MachineOperand &Def = R.Producer->getOperand(Dst.getIndex());
      if (Def.isReg() && Def.getReg() == Reg)
        Def.setReg(Sarvoth::getNullRegister(ISA.getClauseWidthClass(R.Producer->getOpcode())));
    }
  }
}

void SarvothPostRAScheduler::makeBundle(MachineBasicBlock &MBB, MachineBasicBlock::instr_iterator First,
                                        MachineBasicBlock::instr_iterator Last) {
  // What finalizeBundle makes, with the register sets as bit vectors reused
  // from one clause to the next: a BUNDLE in front, and on it every register
  // the clause defines (dead when killed or dead inside) and every register
  // it reads from before the clause (killed or undefined as read), each
  // read of a register defined earlier in the clause marked internal.
  MachineFunction &MF = *MBB.getParent();
  const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
  if (LocalDef.size() != TRI.getNumRegs())
    for (BitVector *Set : {&LocalDef, &DeadDef, &KilledDef, &ExternUse, &KilledUse, &UndefUse, &Added})
      Set->reset(), Set->resize(TRI.getNumRegs());
  DebugLoc DL;
  for (auto I = First; I != Last && !DL; ++I)
    DL = I->getDebugLoc();
  MachineInstrBuilder MIB = BuildMI(MF, DL, TII->get(TargetOpcode::BUNDLE));
  MIBundleBuilder Bundle(MBB, First, Last);
  Bundle.prepend(MIB);

  SmallVector<MachineOperand *, 4> Defs;
  bool FrameSetup = false, FrameDestroy = false;
  for (auto I = First; I != Last; ++I) {
    FrameSetup |= I->getFlag(MachineInstr::FrameSetup);
    FrameDestroy |= I->getFlag(MachineInstr::FrameDestroy);
    for (MachineOperand &MO : I->operands()) {
      if (!MO.isReg())
        continue;
      if (MO.isDef()) {
        Defs.push_back(&MO);
        continue;
      }
      Register Reg = MO.getReg();
      if (!Reg)
        continue;
      if (LocalDef.test(Reg)) {
        MO.setIsInternalRead();
        if (MO.isKill())
          KilledDef.set(Reg);
        continue;
      }
      if (!ExternUse.test(Reg)) {
        ExternUse.set(Reg);
        ExternUses.push_back(Reg);
        if (MO.isUndef())
          UndefUse.set(Reg);
      }
      if (MO.isKill())
        KilledUse.set(Reg);
    }
    for (MachineOperand *MO : Defs) {
      Register Reg = MO->getReg();
      if (!Reg)
        continue;
      if (!LocalDef.test(Reg)) {
        LocalDef.set(Reg);
        LocalDefs.push_back(Reg);
        if (MO->isDead())
          DeadDef.set(Reg);
      } else {
        KilledDef.reset(Reg);
        if (!MO->isDead())
          DeadDef.reset(Reg);
      }
      if (!MO->isDead() && Reg.isPhysical())
        for (MCSubRegIterator Sub(Reg, &TRI); Sub.isValid(); ++Sub)
          if (!LocalDef.test(*Sub)) {
            LocalDef.set(*Sub);
            LocalDefs.push_back(*Sub);
          }
    }
    Defs.clear();
  }
  for (Register Reg : LocalDefs)
    if (!Added.test(Reg)) {
      Added.set(Reg);
      MIB.addReg(Reg, RegState::Define | RegState::Implicit |
                          getDeadRegState(DeadDef.test(Reg) || KilledDef.test(Reg)));
    }
  for (Register Reg : ExternUses)
    MIB.addReg(Reg, RegState::Implicit | getKillRegState(KilledUse.test(Reg)) | getUndefRegState(UndefUse.test(Reg)));
  if (FrameSetup)
    MIB.setMIFlag(MachineInstr::FrameSetup);
  if (FrameDestroy)
    MIB.setMIFlag(MachineInstr::FrameDestroy);
  for (Register Reg : LocalDefs) {
    LocalDef.reset(Reg);
    DeadDef.reset(Reg);
    KilledDef.reset(Reg);
    Added.reset(Reg);
  }
  for (Register Reg : ExternUses) {
    ExternUse.reset(Reg);
    KilledUse.reset(Reg);
    UndefUse.reset(Reg);
  }
  LocalDefs.clear();
  ExternUses.clear();
}

void SarvothPostRAScheduler::bundleClauses(MachineBasicBlock &MBB) {
  SarvothMIBuilder &B = TII->getMIBuilder();
  B.MBB = &MBB;
  B.TII = TII;
  B.MRI = &MBB.getParent()->getRegInfo();
  B.Context = &MBB.getParent()->getFunction().getContext();
  auto build = [&](unsigned Opcode, MachineInstr *Before) {
    B.InsertPt = Before;
    return buildClauseInstr(B, Opcode);
  };
  if (MBB.empty()) {
    MachineInstr *Header = build(Sarvoth::CLAUSE_BEGIN, nullptr);
    build(Sarvoth::FMA_NOP_i32, nullptr);
    build(Sarvoth::ADD_NOP_i32, nullptr);
    makeBundle(MBB, Header->getIterator(), MBB.instr_end());
    return;
  }
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  MachineBasicBlock::instr_iterator I = MBB.instr_begin();
  while (I != MBB.instr_end() && I->getOpcode() != Sarvoth::CLAUSE_BEGIN)
    ++I;
  while (I != MBB.instr_end()) {
    MachineBasicBlock::instr_iterator Start = I++;
    bool HasSlot = false;
    for (; I != MBB.instr_end() && I->getOpcode() != Sarvoth::CLAUSE_BEGIN; ++I)
      HasSlot |= ISA.getUnit(I->getOpcode()) != Sarvoth::UnitNone;
    MachineInstr *Before = I == MBB.instr_end() ? nullptr : &*I;
    if (!HasSlot) {
      build(Sarvoth::FMA_NOP_i32, Before);
      build(Sarvoth::ADD_NOP_i32, Before);
    }
    makeBundle(MBB, Start, I);
    MachineInstr &Bundle = *std::prev(Start);
    for (MachineBasicBlock::instr_iterator J = Start; J != I; ++J)
      if (J->isBranch())
        for (const MachineOperand &MO : J->operands())
          if (MO.isMBB())
            Bundle.addOperand(MachineOperand::CreateMBB(MO.getMBB()));
  }
  // A temporary is written and read inside its clause: the reads are the
  // bundle's own, and the bundle neither reads nor writes one.
  for (MachineInstr &MI : MBB.instrs()) {
    if (MI.isBundle()) {
      for (unsigned K = MI.getNumOperands(); K-- > 0;) {
        const MachineOperand &MO = MI.getOperand(K);
        if (MO.isReg() && MO.isImplicit() && Sarvoth::isTemporaryRegister(MO.getReg()))
          MI.RemoveOperand(K);
      }
      continue;
    }
    if (MI.isBundledWithPred())
      for (MachineOperand &MO : MI.uses())
        if (MO.isReg() && Sarvoth::isTemporaryRegister(MO.getReg()))
          MO.setIsInternalRead(true);
  }
}

bool SarvothPostRAScheduler::runOnMachineFunction(MachineFunction &MF) {
  SarvothMachineFunctionInfo::getOrCreate(MF);
  TII = MF.getSubtarget<SarvothSubtarget>().getInstrInfo();
  const MachineLoopInfo &MLI = getAnalysis<MachineLoopInfo>();
  AAResults *AA = &getAnalysis<AAResultsWrapperPass>().getAAResults();
  Module &M = *MF.getFunction().getParent();
  MachineRegisterInfo &MRI = MF.getRegInfo();
  if (!MRI.reservedRegsFrozen())
    MRI.freezeReservedRegs(MF);

  SarvothFAURAMAllocator FAU(M, "gl_vesk_pilot_rmu_0x");
  FAU.initFromModule(M);

  RegClassInfo.runOnMachineFunction(MF);
  std::unique_ptr<AntiDepBreaker> Breaker;
  SmallVector<const TargetRegisterClass *, 1> CriticalPathRCs;
  if (BreakAntiDependencies == "all")
    Breaker.reset(createAggressiveAntiDepBreaker(MF, RegClassInfo, CriticalPathRCs));
  else if (BreakAntiDependencies == "critical")
    Breaker.reset(createCriticalAntiDepBreaker(MF, RegClassInfo));

  MF.getProperties().reset(MachineFunctionProperties::Property::TracksLiveness);

  if (!Store)
    Store = std::make_unique<SarvothPostRASchedDAG::Storage>();
  SarvothPostRASchedDAG DAG(MF, &MLI, AA, Breaker.get(), OptSarvothSolveFAUConflicts ? &FAU : nullptr, *Store);

  SmallVector<MachineBasicBlock *, 16> Blocks;
  for (MachineBasicBlock &MBB : MF)
    Blocks.push_back(&MBB);
  std::stable_sort(Blocks.begin(), Blocks.end(), [&](MachineBasicBlock *A, MachineBasicBlock *B) {
    return MLI.getLoopDepth(A) > MLI.getLoopDepth(B);
  });
  for (MachineBasicBlock *MBB : Blocks)
    scheduleBlock(*MBB, DAG);

  FAU.writeModuleOffsets(M);
  return true;
}

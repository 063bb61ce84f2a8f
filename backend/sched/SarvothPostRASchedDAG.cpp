//===- SarvothPostRASchedDAG.cpp - Preparing a region for packing ---------===//
//
// Region preparation: the dependency graph, the target's unit data, slot
// classes, slot latencies, anti-dependency breaking and the queue; and the
// emission of the packed order.
//
//===----------------------------------------------------------------------===//

#include "SarvothPostRASchedDAG.h"

#include "SarvothClauseConstant.h"
#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothRegisterInfo.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/AntiDepBreaker.h"
#include "llvm/CodeGen/MachineFunction.h"

using namespace llvm;

// Prepares one scheduling region for packing and puts the packed order back into its block. After
// startBlock and enterRegion have reset the state of a block and a region, schedule builds the
// dependency graph, derives slot classes, slot kinds and slot latencies from it, repeats that when
// anti-dependency breaking has renamed registers, then caches operand facts, seeds the queue and
// hands over to packRegion. The steps share UnitInfo, one record per unit indexed by NodeNum,
// which buildGraph resets and the later steps fill in. emitSchedule finally moves the instructions
// into the order held in Sequence. The containers come from the Storage passed in, so the
// constructor empties what an earlier function may have left there.
SarvothPostRASchedDAG::SarvothPostRASchedDAG(MachineFunction &MF, const MachineLoopInfo *MLI, AAResults *AA,
                                             AntiDepBreaker *ADB, SarvothFAURAMAllocator *FAU, Storage &Store)
    : ScheduleDAGInstrs(MF, MLI, /*RemoveKillFlags=*/true), ST(MF.getSubtarget<SarvothSubtarget>()),
      TII(*ST.getInstrInfo()), FuncInfo(SarvothMachineFunctionInfo::getOrCreate(MF)), AA(AA), AntiDepBreak(ADB),
      FAU(FAU), Store(Store), UnitInfo(Store.UnitInfo), SetPool(Store.SetPool), ClausePool(Store.ClausePool),
      Clauses(Store.Clauses), Queue(*this), Sequence(Store.Sequence), AddedChunks(Store.AddedChunks),
      Temporaries(Store.Temporaries), ForwardedReads(Store.ForwardedReads), CandidatePool(Store.CandidatePool),
      FreeCandidates(Store.FreeCandidates) {
  // Boundaries close their region as its last unit.
  CanHandleTerminators = true;
  // Whatever the last function left, every candidate is free again.
  FreeCandidates.clear();
  for (const std::unique_ptr<TupleCandidate> &C : CandidatePool)
    releaseCandidate(C.get());
  Clauses.clear();
  Sequence.clear();
  Temporaries.clear();
  ForwardedReads.clear();
}

SarvothPostRASchedDAG::~SarvothPostRASchedDAG() {
  // The clauses name this function's instructions: they go back to the
  // pools with it.
  Clauses.clear();
}

void SarvothPostRASchedDAG::startBlock(MachineBasicBlock *MBB) {
  ScheduleDAGInstrs::startBlock(MBB);
  if (AntiDepBreak)
    AntiDepBreak->StartBlock(MBB);
  InEntryBlock = MBB == &MF.front();
  // Reset here and not in enterRegion, so entries made in one region are still there for the next
  // region of the same block.
  ForwardedReads.clear();
}

void SarvothPostRASchedDAG::finishBlock() {
  if (AntiDepBreak)
    AntiDepBreak->FinishBlock();
  ScheduleDAGInstrs::finishBlock();
}

// Drops the packing state of the previous region. UnitInfo is not among it: its records stay those
// of the last graph until buildGraph assigns new ones.
void SarvothPostRASchedDAG::enterRegion(MachineBasicBlock *MBB, MachineBasicBlock::iterator Begin,
                                        MachineBasicBlock::iterator End, unsigned RegionInstrs) {
  ScheduleDAGInstrs::enterRegion(MBB, Begin, End, RegionInstrs);
  Clauses.clear();
  Clauses.Block = MBB;
  Queue.releaseState();
  Sequence.clear();
  NumAdded = 0;
  Open = nullptr;
  LastPlacedSlot = 0;
  PendingPartner = nullptr;
  ForcedFresh = false;
  WideMultiplyProducers.clear();
  Temporaries.clear();
}

void SarvothPostRASchedDAG::exitRegion() { ScheduleDAGInstrs::exitRegion(); }

// Answers from the unit's record when it has one. For a unit with a partner the recorded value
// describes the pair, while the fallback looks at the single instruction.
unsigned SarvothPostRASchedDAG::getMessageProps(const SUnit &SU) const {
  if (const UnitData *D = infoOf(SU))
    return D->MessageProps;
  return SU.getInstr() ? Sarvoth::getInstrProperties(*SU.getInstr()) : Sarvoth::NoMessageProperties;
}

// A unit that must sit in the penultimate tuple is judged by the message of the unit it is linked
// to. Without a link, or for any other opcode, its own properties count.
unsigned SarvothPostRASchedDAG::getJudgedMessageProps(const SUnit &SU) const {
  if (SUnit *L = getLinked(SU))
    if (Sarvoth::mustBeInPenultimateTuple(SU.getInstr()->getOpcode()))
      return getMessageProps(*L);
  return getMessageProps(SU);
}

// The slot means something only when the clause is non-null; a unit not yet placed answers a null
// clause and slot 0.
std::pair<SarvothSchedClause *, unsigned> SarvothPostRASchedDAG::getPlacement(const SUnit &SU) const {
  const UnitData *D = infoOf(SU);
  return D && D->Clause ? std::make_pair(D->Clause, D->Slot) : std::make_pair(nullptr, 0u);
}

//===----------------------------------------------------------------------===//
// The graph and the unit data.
//===----------------------------------------------------------------------===//

void SarvothPostRASchedDAG::buildGraph() {
  // The order matters: UnitInfo needs the number of units, and attachGroups must have recorded the
  // partners before buildChains and tiePartners ask for them. Assigning fresh records also
  // discards cached operand facts, so fillUnitCache has to follow the last call of this method.
  buildSchedGraph(AA);
  UnitInfo.assign(SUnits.size(), UnitData());
  nullTemporaryDestinations();
  dropNullRegisterEdges();
  attachGroups();
  buildChains();
  tiePartners();
}

void SarvothPostRASchedDAG::nullTemporaryDestinations() {
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  for (SUnit &SU : SUnits) {
    MachineInstr &MI = *SU.getInstr();
    OperandRoleIterator It(&MI.getDesc(), OperandRoleIterator::Destinations);
    if (It.atEnd() || It.getIndex() >= MI.getNumOperands())
      continue;
    MachineOperand &MO = MI.getOperand(It.getIndex());
    // The opcode's clause width class chooses which null register takes the place of the
    // temporary. Edges carry their own copy of the register, so those already built still name the
    // temporary.
    if (MO.isReg() && Sarvoth::isTemporaryRegister(MO.getReg()))
      MO.setReg(Sarvoth::getNullRegister(ISA.getClauseWidthClass(MI.getOpcode())));
  }
}

static bool isNullRegister(unsigned Reg) {
  return Reg == Sarvoth::RN || Reg == Sarvoth::RN1 || Reg == Sarvoth::DN;
}

void SarvothPostRASchedDAG::dropNullRegisterEdges() {
  // A null register holds no value, and a temporary lives within its tuple:
  // only a temporary read of a partner's result orders two units.
  SmallVector<SDep, 4> Dropped;
  for (SUnit &SU : SUnits) {
    Dropped.clear();
    for (const SDep &E : SU.Preds) {
      if (!E.isAssignedRegDep())
        continue;
      unsigned Reg = E.getReg();
      if (isNullRegister(Reg) || (Sarvoth::isTemporaryRegister(Reg) && E.getKind() != SDep::Data))
        Dropped.push_back(E);
    }
    // removePred erases from SU.Preds, the list the loop above walks, so the edges are copied
    // first and removed afterwards.
    for (const SDep &E : Dropped)
      SU.removePred(E);
  }
}

// Groups names instructions, and one without a unit in the current graph yields null. A pair or
// link with such an end is skipped, leaving the other end untied. Partners are recorded in both
// directions, links only from the first instruction to the next.
void SarvothPostRASchedDAG::attachGroups() {
  for (auto &[First, Second] : Groups.Partners) {
    SUnit *A = getSUnit(First), *B = getSUnit(Second);
    if (!A || !B)
      continue;
    UnitInfo[A->NodeNum].Partner = B;
    UnitInfo[B->NodeNum].Partner = A;
  }
  for (auto &[Instr, Next] : Groups.Linked) {
    SUnit *A = getSUnit(Instr), *B = getSUnit(Next);
    if (A && B)
      UnitInfo[A->NodeNum].Linked = B;
  }
}

// Looks at direct edges of any kind; a dependence that runs through a third unit does not count.
static bool hasEdgeFrom(const SUnit &SU, const SUnit *From) {
  for (const SDep &E : SU.Preds)
    if (E.getSUnit() == From)
      return true;
  return false;
}

// Turns each group of chained instructions into a serial run of units: they get a common id, each
// is ordered after the one before it, and the last also waits for what the others need from
// outside. The chain's index in Groups.Chains is the id, and instructions without a unit are left
// out.
void SarvothPostRASchedDAG::buildChains() {
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  for (unsigned Id = 0; Id < Groups.Chains.size(); ++Id) {
    SmallVector<SUnit *, 8> Units;
    for (MachineInstr *MI : Groups.Chains[Id])
      if (SUnit *SU = getSUnit(MI))
        Units.push_back(SU);
    if (Units.empty())
      continue;
    // A partner need not be listed in the chain itself, so it gets the id through its other half.
    for (SUnit *SU : Units) {
      UnitInfo[SU->NodeNum].ChainId = int32_t(Id);
      if (SUnit *P = getPartner(*SU))
        UnitInfo[P->NodeNum].ChainId = int32_t(Id);
    }
    // A chain reduced to one unit has an id but no first unit.
    if (Units.size() > 1)
      UnitInfo[Units.front()->NodeNum].ChainFirst = true;
    // An FMA-unit member is ordered after the partner of the previous member, if there is one, and
    // otherwise after the member itself. With A paired with A2 and followed by B, an FMA-unit B
    // gets its barrier from A2, an ADD-unit B gets it from A. An existing direct edge of any kind
    // suffices.
    for (unsigned I = 1; I < Units.size(); ++I) {
      SUnit *Prev = Units[I - 1];
      if (ISA.getUnit(Units[I]->getInstr()->getOpcode()) == Sarvoth::UnitFMA)
        if (SUnit *P = getPartner(*Prev))
          Prev = P;
      if (!hasEdgeFrom(*Units[I], Prev))
        Units[I]->addPred(SDep(Prev, SDep::Barrier));
    }
    // The data edge to a partner carries a temporary, or it goes.
    for (SUnit *SU : Units) {
      SUnit *P = getPartner(*SU);
      if (!P)
        continue;
      SmallVector<SDep, 2> Dropped;
      for (const SDep &E : P->Preds)
        if (E.getSUnit() == SU && E.getKind() == SDep::Data && !Sarvoth::isTemporaryRegister(E.getReg()))
          Dropped.push_back(E);
      for (const SDep &E : Dropped)
        P->removePred(E);
    }
    // The last unit takes every edge into the chain from outside it.
    SUnit *Last = Units.back();
    SmallPtrSet<const SUnit *, 16> InChain;
    for (SUnit *SU : Units) {
      InChain.insert(SU);
      if (SUnit *P = getPartner(*SU))
        InChain.insert(P);
    }
    // Edges are copied to the last unit, not moved: the other members keep theirs. They are
    // gathered before any is added because addPred grows a predecessor list that this loop walks.
    SmallVector<SDep, 8> Taken;
    for (SUnit *SU : Units)
      for (const SDep &E : SU->Preds)
        if (!InChain.count(E.getSUnit()) && !E.getSUnit()->isBoundaryNode() && !hasEdgeFrom(*Last, E.getSUnit()))
          Taken.push_back(E);
    // The test is repeated because Taken can name a predecessor twice. If A and B both depend on X
    // and the last unit C does not, Taken holds two edges from X; adding the first makes the
    // second redundant.
    for (const SDep &E : Taken)
      if (!hasEdgeFrom(*Last, E.getSUnit()))
        Last->addPred(E);
  }
}

void SarvothPostRASchedDAG::tiePartners() {
  // The FMA half of a pair takes every other predecessor of its ADD half, so
  // that the ADD half is free the moment its partner is placed.
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  for (SUnit &SU : SUnits) {
    SUnit *P = getPartner(SU);
    if (!P || ISA.getUnit(SU.getInstr()->getOpcode()) != Sarvoth::UnitFMA)
      continue;
    SmallVector<SUnit *, 4> From;
    for (const SDep &E : P->Preds) {
      SUnit *X = E.getSUnit();
      // A predecessor that itself depends directly on the FMA half is left out, since an edge back
      // from it would close a cycle.
      if (X != &SU && !X->isBoundaryNode() && !hasEdgeFrom(SU, X) && !hasEdgeFrom(*X, &SU))
        From.push_back(X);
    }
    // The ADD half may have several edges from one unit, for instance for two registers, so From
    // can repeat a unit; one artificial edge is enough.
    for (SUnit *X : From)
      if (!hasEdgeFrom(SU, X))
        SU.addPred(SDep(X, SDep::Artificial));
  }
}

/// Whether MI can become the same operation on the other unit: the same
/// operands, a form there that takes its immediates where they stand, and
/// every modifier it uses.
static bool canTakeAlternative(const MachineInstr &MI) {
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  const SarvothOpcodeInfo *Row = Sarvoth::getOpcodeInfo(MI.getOpcode());
  if (!Row || Row->Related < 0)
    return false;
  unsigned Alternative = unsigned(Row->Related);
  const MCInstrDesc &Desc = ISA.getInstrDesc(Alternative);
  // selectFormByShape may answer a form of another shape, so the shape of the selected form is
  // compared with the one MI has now. Equal operand and def counts alone would not show that an
  // immediate can stay where it is.
  uint16_t Shape = Sarvoth::getOperandShape(MI);
  return Desc.getNumOperands() == MI.getDesc().getNumOperands() && Desc.getNumDefs() == MI.getDesc().getNumDefs() &&
         ISA.getOperandShape(Sarvoth::selectFormByShape(Alternative, Shape)) == Shape &&
         Sarvoth::canUseRelatedForm(MI.getOpcode(), MI, Sarvoth::ExpandPlain);
}

// Decides for each unit which slots it may take. OwnUnit is the starting value and stays when no
// case below gives a better answer; the result is indexed by NodeNum.
void SarvothClauseBlock::computeSlotClasses(const SarvothPostRASchedDAG &DAG) {
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  const std::vector<SUnit> &Units = DAG.getUnits();
  SlotClasses.assign(Units.size(), OwnUnit);
  SmallVector<ClauseConstant, 4> Constants;
  // An opcode of neither the ADD nor the FMA unit falls back to OwnUnit.
  auto classOfUnit = [&](unsigned Opcode) {
    unsigned Unit = ISA.getUnit(Opcode);
    return Unit == Sarvoth::UnitADD ? OnlyADD : Unit == Sarvoth::UnitFMA ? OnlyFMA : OwnUnit;
  };
  for (const SUnit &SU : Units) {
    const MachineInstr &MI = *SU.getInstr();
    auto [Status, Opcode] = Sarvoth::getOpcodeAlternative(MI.getOpcode(), DAG.MF.getSubtarget());
    uint32_t Class = OwnUnit;
    switch (Status) {
    case 1: {
      Constants.clear();
      // A narrow instruction that carries more constants than one narrow tuple holds keeps its own
      // unit, even when the other form could take its operands. Wide forms are exempt from this
      // limit.
      Sarvoth::collectInstrConstants(MI, 0, false, Constants);
      bool TooManyConstants = !ISA.isWideForm(MI.getOpcode()) && Constants.size() > Sarvoth::getConstantsPerTuple(false);
      if (!TooManyConstants && canTakeAlternative(MI))
        Class = EitherUnit;
      break;
    }
    // The form that must be used decides the slot, whichever unit the
    // instruction names.
    case 2:
      Class = classOfUnit(MI.getOpcode());
      break;
    case 3:
      // An instruction whose operands or modifiers the other form cannot
      // take stays where it is, and the clause encoder refuses it, rather
      // than losing a modifier on the way.
      Class = canTakeAlternative(MI) ? classOfUnit(Opcode) : classOfUnit(MI.getOpcode());
      break;
    default:
      break;
    }
    SlotClasses[SU.NodeNum] = Class;
  }
}

// Needs the partners from attachGroups, since having one is an input to the kind. setSlotLatencies
// reads the kinds, so this runs before it.
void SarvothPostRASchedDAG::fillSlotKinds() {
  for (SUnit &SU : SUnits) {
    UnitData &D = UnitInfo[SU.NodeNum];
    D.Kind = Clauses.getSlotKind(SU, D.Partner != nullptr);
    D.KindKnown = true;
  }
}

// Caches what packing asks about each unit's operands. It stores register numbers, so it must run
// after anti-dependency breaking, which may rename them. Defs and Sources are appended to without
// being cleared, so it may run only once for each set of records buildGraph assigns.
void SarvothPostRASchedDAG::fillUnitCache() {
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  const TargetRegisterInfo &TRI = *ST.getRegisterInfo();
  for (SUnit &SU : SUnits) {
    MachineInstr *MI = SU.getInstr();
    UnitData &D = UnitInfo[SU.NodeNum];
    D.Boundary = MI->isCall() || TII.isSchedulingBoundary(*MI, BB, MF);
    unsigned Unit = ISA.getUnit(MI->getOpcode());
    unsigned Base = ISA.getBaseOpcode(MI->getOpcode());
    D.Unit = uint8_t(Unit);
    D.Wide = ISA.isWideForm(MI->getOpcode());
    D.PropertyA = Sarvoth::mustBeInPenultimateTuple(MI->getOpcode());
    D.PropertyB = Sarvoth::mustBeInLastTuple(MI->getOpcode());
    D.Fence = Base == Sarvoth::FMA_FENCE;
    D.Discard = Base == Sarvoth::ADD_DISCARD_f32_RR;
    D.EndOfShader = Sarvoth::isEndOfShader(*MI);
    // Units that belong to neither slot keep just the flags set above; their message, definitions
    // and sources stay at the defaults.
    if (Unit == Sarvoth::UnitNone)
      continue;
    unsigned OwnProps = Sarvoth::getInstrProperties(*MI);
    if (SUnit *P = getPartner(SU)) {
      // The FMA half is listed first whichever half is being filled in, so both halves of a pair
      // record the same message kind.
      bool FMAFirst = Unit == Sarvoth::UnitFMA;
      const MachineInstr *List[] = {FMAFirst ? MI : P->getInstr(), FMAFirst ? P->getInstr() : MI};
      D.MessageProps = Sarvoth::getMessageKind(List);
    } else {
      D.MessageProps = OwnProps;
    }
    // The staging register of the instruction's own message may not be
    // read through a temporary; the one of an ADD-unit message is no read.
    auto staging = [&](unsigned Props) -> int {
      // Bit 7 must be set and the low five bits must be below 16; bits 8 to 10 then give the
      // operand index. For 0x285 bit 7 is set, the low bits are 5 and the index is 2; 0x90 has low
      // bits of 16 and yields -1. An index past the operands or at a non-register also yields -1.
      if (!(Props & 0x80) || (Props & 0x1F) >= 16 || (Props >> 8 & 7) >= MI->getNumOperands() ||
          !MI->getOperand(Props >> 8 & 7).isReg())
        return -1;
      return int(Props >> 8 & 7);
    };
    int OwnStaging = staging(OwnProps);
    // The two indices have different effects below: the own staging operand stays in Sources but
    // is barred from a temporary, while the ADD-unit one is left out of both Defs and Sources. The
    // latter is taken from the pair's message, so an ADD half has it even if only the combined
    // message names it.
    int AddStaging = Unit == Sarvoth::UnitADD ? staging(D.MessageProps) : -1;
    if (AddStaging >= 0)
      D.AddStagingReg = MI->getOperand(AddStaging).getReg();
    OperandRoleIterator Dst(&MI->getDesc(), OperandRoleIterator::Destinations);
    if (!Dst.atEnd() && Dst.getIndex() < MI->getNumOperands() && MI->getOperand(Dst.getIndex()).isReg())
      D.FirstDef = MI->getOperand(Dst.getIndex()).getReg();
    // A move of a register onto itself, such as r3 to r3, changes no value, so it records no
    // definition. Its source is still recorded.
    bool SelfMove = (MI->getOpcode() == Sarvoth::ADD_MOV_i32_R || MI->getOpcode() == Sarvoth::FMA_MOV_i32_R ||
                     MI->getOpcode() == Sarvoth::ADD_MOV_i64_R || MI->getOpcode() == Sarvoth::FMA_MOV_i64_R) &&
                    MI->getNumOperands() > 1 && MI->getOperand(1).isReg() &&
                    MI->getOperand(1).getReg() == MI->getOperand(0).getReg();
    for (unsigned I = 0, E = MI->getDesc().getNumDefs(); I < E && I < MI->getNumOperands(); ++I) {
      const MachineOperand &MO = MI->getOperand(I);
      if (!MO.isReg() || !MO.isDef() || !MO.getReg() || isNullRegister(MO.getReg()) ||
          Sarvoth::isTemporaryRegister(MO.getReg()) || int(I) == AddStaging || SelfMove)
        continue;
      UnitData::Def Def{I, MO.getReg(), {}, false};
      // Overlap rather than equality is tested, so a reader of part of a wide register counts as
      // well. An edge to a boundary node means the value outlives the region and has no unit to
      // list.
      for (const SDep &E : SU.Succs) {
        if (E.getKind() != SDep::Data || !E.isAssignedRegDep() || !TRI.regsOverlap(E.getReg(), MO.getReg()))
          continue;
        if (E.getSUnit()->isBoundaryNode())
          Def.ReadAfterRegion = true;
        else
          Def.Readers.push_back(E.getSUnit());
      }
      D.Defs.push_back(std::move(Def));
    }
    D.DstModIndex = OperandRoleIterator::indexOfRole(MI->getDesc(), OperandRole::DstMod);
    // An index past the actual operands, or one at a non-immediate, becomes -1, so users need to
    // test only the sign. With 4 operands, index 4 is already out of range.
    if (D.DstModIndex >= int(MI->getNumOperands()) || (D.DstModIndex >= 0 && !MI->getOperand(D.DstModIndex).isImm()))
      D.DstModIndex = -1;
    for (OperandRoleIterator It(&MI->getDesc(), OperandRoleIterator::Sources); !It.atEnd(); ++It) {
      unsigned Index = It.getIndex();
      if (Index >= MI->getNumOperands())
        break;
      const MachineOperand &MO = MI->getOperand(Index);
      if (!MO.isReg()) {
        D.HasConstants = true;
        continue;
      }
      unsigned Reg = MO.getReg();
      if (!Reg || isNullRegister(Reg) || Sarvoth::isTemporaryRegister(Reg) || int(Index) == AddStaging)
        continue;
      const MCOperandInfo &Info = MI->getDesc().OpInfo[Index];
      const SarvothSourceAccess *Access = Sarvoth::getOperandAccess(MI->getDesc(), It.getRole());
      // The first flag says whether a temporary could stand in for the register: the operand is
      // not the own staging register and its class contains T0. The second asks whether the role
      // accepts selectors 6 and 7; a role without an access entry counts as accepting both.
      SourceRead Source{Index, Reg,
                        int(Index) != OwnStaging && Info.RegClass >= 0 &&
                            TRI.getRegClass(Info.RegClass)->contains(Sarvoth::T0),
                        !Access || (Access->acceptsSelector(6) && Access->acceptsSelector(7)),
                        {}};
      // Only units of this region are listed, so a value that enters the region from outside
      // leaves Producers empty.
      for (const SDep &E : SU.Preds)
        if (E.getKind() == SDep::Data && E.isAssignedRegDep() && !E.getSUnit()->isBoundaryNode() &&
            TRI.regsOverlap(E.getReg(), Reg))
          Source.Producers.push_back(E.getSUnit());
      D.Sources.push_back(std::move(Source));
    }
  }
}

//===----------------------------------------------------------------------===//
// Slot latencies.
//===----------------------------------------------------------------------===//

void SarvothPostRASchedDAG::setEdgeLatency(SUnit &Pred, SUnit &Succ, SDep &Edge, unsigned Latency) {
  Edge.setLatency(Latency);
  // A dependence is stored twice, in the successor's Preds and as a copy in the predecessor's
  // Succs, and both must agree. Two data edges between the same units are told apart by register,
  // so only the matching copy changes.
  for (SDep &E : Pred.Succs)
    if (E.getSUnit() == &Succ && E.getKind() == Edge.getKind() &&
        (!E.isAssignedRegDep() || E.getReg() == Edge.getReg()))
      E.setLatency(Latency);
}

bool SarvothPostRASchedDAG::isWideMultiplyUser(const MachineInstr &MI) {
  unsigned Base = getSarvothISAInfo().getBaseOpcode(MI.getOpcode());
  return Base == Sarvoth::ADD_IMOV_FMA || MI.getOpcode() == Sarvoth::FMA_IMULD_RR ||
         MI.getOpcode() == Sarvoth::FMA_IMULD_RI;
}

// Replaces the latencies of the graph by distances in slots, derived from the slot kinds and
// partners of both ends. Also collects the units whose results feed a wide multiply user.
void SarvothPostRASchedDAG::setSlotLatencies() {
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  const TargetRegisterInfo &TRI = *ST.getRegisterInfo();
  auto unitOf = [&](const SUnit &SU) {
    return SU.getInstr() && !SU.isBoundaryNode() ? ISA.getUnit(SU.getInstr()->getOpcode()) : 0u;
  };
  auto kindOf = [&](const SUnit &SU) { return SU.isBoundaryNode() ? P_None : getSlotKind(SU); };
  SmallVector<OperandRole, 6> ReadRoles;

  auto latencyOf = [&](SUnit &P, SUnit &U, const SDep &E) -> unsigned {
    SlotKind PK = kindOf(P), UK = kindOf(U);
    if (P.isBoundaryNode() || U.isBoundaryNode() || PK == P_None || UK == P_None)
      return 0;
    SUnit *UP = getPartner(U), *PP = getPartner(P);
    if (UP == &P)
      return 1;
    bool PIsFMAPair = PP && unitOf(P) == Sarvoth::UnitFMA;
    bool PIsADDPair = PP && unitOf(P) == Sarvoth::UnitADD;
    // Units of the same kind are usually 2 apart and units of different kinds 1: an unpaired P_FMA
    // unit followed by an unpaired P_ADD unit gives 1, by another P_FMA unit 2. The FMA half of a
    // pair needs 3 after a predecessor on the ADD side and 2 otherwise.
    unsigned L;
    if (unitOf(U) == Sarvoth::UnitFMA && UP)
      L = PK == P_ADD || PIsADDPair ? 3 : 2;
    else if (UK == P_FMA_or_ADD)
      L = !UP || PIsFMAPair ? 1 : UK == PK ? 2 : 1;
    else if (PIsFMAPair)
      L = UK == P_FMA ? 2 : 1;
    else
      L = UK == PK ? 2 : 1;
    // A register the FMA unit reads of the predecessor's result takes the
    // next tuple.
    if ((UK == P_FMA || (UK == P_FMA_or_ADD && !UP)) && !PP && E.getKind() == SDep::Data) {
      // For example, an unpaired P_ADD producer and an unpaired P_FMA user start with 1, and get 2
      // once an operand the user reads overlaps the register of the edge. ReadRoles is shared
      // between calls and must be emptied first.
      ReadRoles.clear();
      Sarvoth::collectOperandReads(*U.getInstr(), ReadRoles);
      for (OperandRole Role : ReadRoles) {
        int Index = OperandRoleIterator::indexOfRole(U.getInstr()->getDesc(), Role);
        const MachineOperand *MO = Index >= 0 && unsigned(Index) < U.getInstr()->getNumOperands()
                                       ? &U.getInstr()->getOperand(Index)
                                       : nullptr;
        if (MO && MO->isReg() && MO->getReg() && TRI.regsOverlap(MO->getReg(), E.getReg()))
          L = 2;
      }
    }
    return L;
  };

  auto visit = [&](SUnit &U) {
    for (SDep &E : U.Preds) {
      SUnit &P = *E.getSUnit();
      setEdgeLatency(P, U, E, latencyOf(P, U, E));
      if (E.getKind() == SDep::Data && U.getInstr() && !U.isBoundaryNode() && isWideMultiplyUser(*U.getInstr()))
        WideMultiplyProducers.insert(&P);
    }
  };
  for (SUnit &SU : SUnits)
    visit(SU);
  // ExitSU is not in SUnits and is visited separately; being a boundary node, it gets latency 0 on
  // its edges.
  visit(ExitSU);
  // Changing edge latencies in place does not touch the depths and heights a unit has cached, so
  // they are marked for recomputation.
  for (SUnit &SU : SUnits) {
    SU.setDepthDirty();
    SU.setHeightDirty();
  }
}

//===----------------------------------------------------------------------===//
// Scheduling a region.
//===----------------------------------------------------------------------===//

void SarvothPostRASchedDAG::schedule() {
  const TargetRegisterInfo &TRI = *ST.getRegisterInfo();
  // Liveness is kept per register unit, so that overlapping registers share bits. Clearing before
  // resizing makes each bit start at zero, and without LiveAfter the set stays empty.
  LiveUnitsAfter.clear();
  LiveUnitsAfter.resize(TRI.getNumRegUnits());
  if (LiveAfter)
    for (MCPhysReg Reg : *LiveAfter)
      for (MCRegUnitIterator U(Reg, &TRI); U.isValid(); ++U)
        LiveUnitsAfter.set(*U);
  buildGraph();
  Clauses.computeSlotClasses(*this);
  fillSlotKinds();
  setSlotLatencies();
  if (AntiDepBreak) {
    unsigned Broken =
        AntiDepBreak->BreakAntiDependencies(SUnits, RegionBegin, RegionEnd, EndIndex, DbgValues);
    if (Broken) {
      // Renamed registers change the graph: build it again, with the same
      // units in the same order.
      WideMultiplyProducers.clear();
      // The rebuild replaces the units and resets UnitInfo, so classes, kinds and latencies are
      // derived again. buildGraph does not empty WideMultiplyProducers, which would otherwise keep
      // pointers to the old units.
      buildGraph();
      Clauses.computeSlotClasses(*this);
      fillSlotKinds();
      setSlotLatencies();
    }
  }
  fillUnitCache();
  fillSlotKinds();
  Queue.initNodes(SUnits);
  // Packing starts from the units that wait for nothing.
  for (SUnit &SU : SUnits)
    if (!SU.NumPredsLeft && !SU.isAvailable)
      Queue.push(&SU);
  packRegion();
}

void SarvothPostRASchedDAG::emitSchedule() {
  // Each splice inserts just before RegionEnd, so what is moved first ends up first. A leading
  // debug value therefore goes before the scheduled instructions.
  if (FirstDbgValue)
    BB->splice(RegionEnd, BB, FirstDbgValue);
  for (unsigned I = 0; I < Sequence.size(); ++I) {
    BB->splice(RegionEnd, BB, Sequence[I]->getInstr());
    // The old RegionBegin may now stand anywhere in the region, so it is set to the first
    // scheduled instruction. That instruction is directly before RegionEnd only until the next
    // splice.
    if (I == 0)
      RegionBegin = std::prev(RegionEnd);
  }
  for (auto DI = DbgValues.end(), DE = DbgValues.begin(); DI != DE; --DI) {
    std::pair<MachineInstr *, MachineInstr *> P = *std::prev(DI);
    MachineBasicBlock::iterator OrigPrev = P.second;
    BB->splice(++OrigPrev, BB, P.first);
  }
  DbgValues.clear();
  FirstDbgValue = nullptr;
}

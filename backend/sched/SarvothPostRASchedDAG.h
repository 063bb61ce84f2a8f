//===- SarvothPostRASchedDAG.h - Packing a region into clauses ---*- C++ -*-===//
//
// The scheduling DAG of the post-RA scheduler. For each region of a block it
// builds LLVM's dependency graph, attaches the target's data to the units
// (partners that share a tuple, chains kept in order, slot classes, cached
// message properties), turns every edge latency into a distance in slots,
// and then schedules top-down while packing: every candidate is placed at the
// first slot of the open clause where the clause, constant, register-port
// and FAU limits hold, or opens a new clause.
//
// The register accounting and the numbering of forwarded values are
// described in docs/PostRAScheduling.md.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SCHED_SARVOTHPOSTRASCHEDDAG_H
#define SARVOTH_SCHED_SARVOTHPOSTRASCHEDDAG_H

#include "SarvothClause.h"
#include "SarvothClauseHazardQueue.h"
#include "SarvothFAURAMAllocator.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/LivePhysRegs.h"
#include "llvm/CodeGen/ScheduleDAGInstrs.h"

#include <memory>
#include <vector>

namespace llvm {
class AAResults;
class AntiDepBreaker;
class MachineLoopInfo;
class SarvothInstrInfo;
class SarvothMachineFunctionInfo;
class SarvothSubtarget;

/// A register value one tuple reads, writes or forwards.
struct TupleRegister {
  SUnit *Producer = nullptr; ///< the defining unit in the region; null outside
  SUnit *User = nullptr;     ///< the reading or writing unit
  unsigned SlotIndex = 0;    ///< the user's slot
  unsigned Reg = 0;
  unsigned OperandIndex = 0;
  int MovedBy = -1; ///< slot index of the empty slot that reads it ahead
};

/// What one tuple reads from and writes to the register file.
struct TupleAnalysis {
  SmallVector<TupleRegister, 6> Reads;
  SmallVector<TupleRegister, 4> ForwardedReads;
  SmallVector<TupleRegister, 4> Writes;
  SmallVector<TupleRegister, 4> PreviousWrites;
  SmallVector<ClauseConstant, 4> Constants;
  unsigned TupleStart = 0;

  void clear() {
    Reads.clear();
    ForwardedReads.clear();
    Writes.clear();
    PreviousWrites.clear();
    Constants.clear();
  }
};

/// One available unit evaluated at one step.
struct TupleCandidate {
  SUnit *Unit = nullptr;
  unsigned SlotIndex = 0;
  bool Fresh = false;
  /// The slot index a fresh candidate's clause was to start at.
  unsigned FreshStart = 0;
  /// The candidate's tuple at TupleFor (fresh or not), looked at by every
  /// check of one slot.
  mutable SUnit *Tuple[2] = {nullptr, nullptr};
  mutable unsigned TupleFor = ~0u;
  mutable bool TupleFresh = false;
  TupleAnalysis Analysis;
  std::unique_ptr<ClauseConstantSet> Constants;
  FAUPairPlacement Pair;
  bool HasPair = false;
  /// The two uniform reads the pair word serves: instruction, operand and
  /// the word each read before.
  MachineInstr *PairInstr[2] = {nullptr, nullptr};
  unsigned PairOperand[2] = {0, 0};
  uint32_t PairWord[2] = {0, 0};
};

/// A source that reads its value through a temporary, for the renaming after
/// the block is bundled.
struct ForwardedRead {
  MachineInstr *Reader;
  unsigned OperandIndex;
  MachineInstr *Producer;
  unsigned Temporary; ///< 0 to 3
};

class SarvothPostRASchedDAG : public ScheduleDAGInstrs {
public:
  struct Storage;
  /// The DAG of one function; Store, which the pass keeps from one function
  /// to the next, holds its pools and vectors.
  SarvothPostRASchedDAG(MachineFunction &MF, const MachineLoopInfo *MLI, AAResults *AA, AntiDepBreaker *ADB,
                        SarvothFAURAMAllocator *FAU, Storage &Store);
  ~SarvothPostRASchedDAG() override;

  /// What the pass found in a block: instructions that share a tuple, runs
  /// kept in order, and instructions with property A with the instruction
  /// after them.
  struct Grouping {
    SmallVector<std::pair<MachineInstr *, MachineInstr *>, 8> Partners;
    SmallVector<SmallVector<MachineInstr *, 8>, 2> Chains;
    SmallVector<std::pair<MachineInstr *, MachineInstr *>, 4> Linked;
    void clear() {
      Partners.clear();
      Chains.clear();
      Linked.clear();
    }
  };
  Grouping &getGrouping() { return Groups; }

  void startBlock(MachineBasicBlock *BB) override;
  void finishBlock() override;
  void enterRegion(MachineBasicBlock *BB, MachineBasicBlock::iterator Begin, MachineBasicBlock::iterator End,
                   unsigned RegionInstrs) override;
  void exitRegion() override;
  /// Prepares the region and packs it into clauses.
  void schedule() override;
  /// Moves the region's instructions into the scheduled order in front of
  /// the region's end and puts the debug values back.
  void emitSchedule();
  /// The registers live after the region being scheduled; the pass keeps it.
  void setLiveAfterRegion(const LivePhysRegs *Live) { LiveAfter = Live; }
  /// The block's instruction count at the region's end, for the
  /// anti-dependency breaker.
  void setEndIndex(unsigned Index) { EndIndex = Index; }

  /// The reads to rename after the block is bundled, in placement order.
  ArrayRef<ForwardedRead> getForwardedReads() const { return ForwardedReads; }

  // Per-unit data.
  SUnit *getPartner(const SUnit &SU) const { return infoOf(SU) ? infoOf(SU)->Partner : nullptr; }
  SUnit *getLinked(const SUnit &SU) const { return infoOf(SU) ? infoOf(SU)->Linked : nullptr; }
  int getChainId(const SUnit &SU) const { return infoOf(SU) ? infoOf(SU)->ChainId : -1; }
  bool isChainFirst(const SUnit &SU) const { return infoOf(SU) && infoOf(SU)->ChainFirst; }
  MachineInstr &getInstr(const SUnit &SU) const { return *SU.getInstr(); }
  SlotKind getSlotKind(const SUnit &SU) const {
    const UnitData *D = infoOf(SU);
    return D && D->KindKnown ? D->Kind : Clauses.getSlotKind(SU, getPartner(SU) != nullptr);
  }
  /// The message property word, cached per unit (the partner pair as one).
  unsigned getMessageProps(const SUnit &SU) const;
  /// The property word that judges a unit: its linked unit's for property A.
  unsigned getJudgedMessageProps(const SUnit &SU) const;
  /// The blocks of the trial and clause constant sets.
  SarvothBlockPool &getSetPool() { return SetPool; }
  const SarvothClauseBlock &getClauseBlock() const { return Clauses; }
  SarvothClauseBlock &getClauseBlock() { return Clauses; }
  const SarvothClauseHazardQueue &getQueue() const { return Queue; }
  const std::vector<SUnit> &getUnits() const { return SUnits; }
  /// The {clause, slot index} of a placed unit; {null, 0} otherwise.
  std::pair<SarvothSchedClause *, unsigned> getPlacement(const SUnit &SU) const;

  // Clause operations the packer uses.
  void openClause(unsigned SlotIndex, bool FirstInRegion, SUnit *FirstUnit);
  void padWithNops(SarvothSchedClause &C, unsigned SlotIndex, SUnit *Unit);
  void addUnit(SarvothSchedClause &C, TupleCandidate &Cand);
  void commitTuple(SarvothSchedClause &C, TupleCandidate &Cand);
  unsigned close(SarvothSchedClause &C);

  /// A register source of a unit, as the register accounting reads it.
  struct SourceRead {
    unsigned OperandIndex;
    unsigned Reg;
    /// The operand may name a temporary: its class holds them and it is no
    /// message's staging register.
    bool TemporaryOK;
    /// The operand can name a temporary the previous tuple wrote
    /// (selectors 6 and 7); a source that takes no immediate cannot.
    bool PreviousTemporaryOK;
    /// The units of the region whose results it reads.
    SmallVector<SUnit *, 1> Producers;
  };
  struct UnitData {
    SUnit *Partner = nullptr;
    SUnit *Linked = nullptr;
    int32_t ChainId = -1;
    bool ChainFirst = false;
    unsigned MessageProps = 0x70;
    SarvothSchedClause *Clause = nullptr;
    unsigned Slot = 0;
    // Read once per region from the instruction.
    SmallVector<SourceRead, 3> Sources; ///< register sources, an ADD-unit staging register left out
    unsigned FirstDef = 0;              ///< the first destination's register
    int DstModIndex = -1;
    unsigned AddStagingReg = 0; ///< the staging register of an ADD-unit message
    bool HasConstants = false;  ///< a source that is not a register
    bool Boundary = false;      ///< a call or a scheduling boundary
    // Facts of the opcode, asked at every evaluation.
    uint8_t Unit = 0;
    bool Wide = false, PropertyA = false, PropertyB = false, Fence = false, Discard = false, EndOfShader = false;
    /// The explicit definitions that may reach the register file, each with
    /// the units that read it.
    struct Def {
      unsigned OperandIndex;
      unsigned Reg;
      SmallVector<SUnit *, 2> Readers;
      bool ReadAfterRegion;
    };
    SmallVector<Def, 1> Defs;
    SlotKind Kind = P_None;
    bool KindKnown = false;
  };
  /// The data of a unit of the region's graph; null for the headers and
  /// NOPs the packer adds.
  const UnitData *getUnitData(const SUnit &SU) const { return infoOf(SU); }

  /// A value that travels through a temporary in the open clause.
  struct TemporaryValue {
    SUnit *Producer;
    unsigned Temporary;
    unsigned FirstTuple; ///< the first tuple that may read it
    unsigned LastTuple;
  };

  /// What the pass keeps from one function to the next: the block pools,
  /// the chunks of added units, the candidates and the vectors, each at the
  /// largest size a region has needed, so that a warm pass takes nothing
  /// further from the heap for the units it places. Every region and every
  /// function starts them afresh. The pools come first, so that what holds
  /// their blocks goes back to them before they go.
  struct Storage {
    SarvothBlockPool SetPool{sizeof(ClauseConstantSet)};
    SarvothBlockPool ClausePool{sizeof(SarvothSchedClause)};
    SarvothClauseBlock Clauses;
    std::vector<UnitData> UnitInfo;
    std::vector<SUnit *> Sequence;
    /// Units of the headers and NOPs the packer adds, kept apart so that the
    /// graph's own units never move; their chunks serve every region.
    std::vector<std::unique_ptr<SUnit[]>> AddedChunks;
    SmallVector<TemporaryValue, 8> Temporaries;
    std::vector<ForwardedRead> ForwardedReads;
    std::vector<std::unique_ptr<TupleCandidate>> CandidatePool;
    std::vector<TupleCandidate *> FreeCandidates;
  };

private:

  const UnitData *infoOf(const SUnit &SU) const {
    return SU.NodeNum < UnitInfo.size() ? &UnitInfo[SU.NodeNum] : nullptr;
  }
  UnitData *infoOf(const SUnit &SU) { return SU.NodeNum < UnitInfo.size() ? &UnitInfo[SU.NodeNum] : nullptr; }

  // Region preparation.
  void buildGraph();
  void nullTemporaryDestinations();
  void dropNullRegisterEdges();
  void attachGroups();
  void tiePartners();
  void buildChains();
  void setSlotLatencies();
  void setEdgeLatency(SUnit &Pred, SUnit &Succ, SDep &Edge, unsigned Latency);
  /// ADD_IMOV_FMA and FMA_IMULD_RR/RI, whose producers keep their distance.
  static bool isWideMultiplyUser(const MachineInstr &MI);
  void fillUnitCache();
  /// Fixes every unit's slot kind once its partner and slot class are known.
  void fillSlotKinds();

  // Packing.
  void packRegion();
  /// Finds the candidate's slot; without MayOpenClause it stays in the open
  /// clause whatever the clause rules say.
  bool evaluate(TupleCandidate &C, bool MayOpenClause);
  bool isBetter(const TupleCandidate &Best, const TupleCandidate &C, unsigned MaxHeight) const;
  /// The choice by the units alone (end of shader, chain, boundaries,
  /// clause positions): 1 to take C, -1 to keep B, 0 when they tie.
  int compareUnits(const SUnit &B, const SUnit &C) const;
  /// The first slot a unit could take: no evaluation places it lower.
  unsigned lowestSlot(const SUnit &U, bool Fresh) const;
  unsigned startIndex() const;
  bool forcesFreshClause() const;
  unsigned freshStart() const;
  bool checkClauseRules(TupleCandidate &C);
  bool constantsFit(TupleCandidate &C);
  bool checkTupleConstants(TupleCandidate &C);
  /// The constants of the tuple Units, each instruction's by the unit of its
  /// slot, with none twice; FAU values too unless SkipFAU.
  void collectTupleConstants(SUnit *const Units[2], bool SkipFAU, SmallVectorImpl<ClauseConstant> &Out) const;
  /// {64-bit constant entries, of them other operands} that Set needs in a
  /// clause of that width, as the clause encoder counts them.
  static std::pair<unsigned, unsigned> heldConstantSlots(const ClauseConstantSet &Set, bool Wide);
  bool checkSameTuple(const TupleCandidate &C) const;
  bool checkWrites(TupleCandidate &C);
  bool checkReads(TupleCandidate &C);
  unsigned producerDistance(const TupleCandidate &C) const;
  unsigned unforwardableDistance(const TupleCandidate &C) const;
  void collectTupleWrites(const TupleCandidate &C, unsigned TupleStart, SmallVectorImpl<TupleRegister> &Out) const;
  void collectTupleReads(TupleCandidate &C);
  bool moveReadsToPreviousTuple(TupleCandidate &C, unsigned Surplus, unsigned PreviousWrites);
  bool isForwardable(const SUnit &Producer, const SourceRead &Source) const;
  bool isForwardable(const SUnit &Producer, const MachineInstr &Reader, unsigned OperandIndex, unsigned Reg) const;
  bool isLiveAfterRegion(unsigned Reg) const;
  unsigned tupleOf(unsigned SlotIndex) const;
  void getTuple(const TupleCandidate &C, unsigned TupleStart, SUnit *Out[2]) const;
  SUnit *newAddedUnit(MachineInstr *MI, unsigned SlotIndex);
  MachineInstr *appendInstr(unsigned Opcode);
  void convertToSlotUnit(SUnit &SU, unsigned SlotIndex);
  void rewriteFAUPair(TupleCandidate &C);
  void issueMovedReads(SarvothSchedClause &Clause, TupleCandidate &C);
  unsigned assignTemporary(SUnit &Producer, unsigned ProducerSlot, unsigned FirstIndex);
  void recordForwardedReads(SarvothSchedClause &Clause, TupleCandidate &C, SUnit &Unit);
  TupleCandidate *newCandidate();
  void releaseCandidate(TupleCandidate *C);

  const SarvothSubtarget &ST;
  const SarvothInstrInfo &TII;
  const SarvothMachineFunctionInfo &FuncInfo;
  AAResults *AA;
  AntiDepBreaker *AntiDepBreak;
  SarvothFAURAMAllocator *FAU;
  const LivePhysRegs *LiveAfter = nullptr;
  unsigned EndIndex = 0;
  bool InEntryBlock = false;

  Grouping Groups;
  Storage &Store;
  std::vector<UnitData> &UnitInfo;
  SarvothBlockPool &SetPool;
  SarvothBlockPool &ClausePool;
  SarvothClauseBlock &Clauses;
  SarvothClauseHazardQueue Queue;
  std::vector<SUnit *> &Sequence;
  static constexpr unsigned AddedChunkSize = 64;
  std::vector<std::unique_ptr<SUnit[]>> &AddedChunks;
  unsigned NumAdded = 0;
  /// The register units live after the region.
  BitVector LiveUnitsAfter;
  SarvothSchedClause *Open = nullptr;
  unsigned LastPlacedSlot = 0;
  /// The partner the next step must place.
  SUnit *PendingPartner = nullptr;
  /// The open clause takes no further unit: every candidate of this step is
  /// fresh.
  bool ForcedFresh = false;
  /// Producers of ADD_IMOV_FMA and FMA_IMULD_RR/RI units.
  SmallPtrSet<const SUnit *, 4> WideMultiplyProducers;
  SmallVector<TemporaryValue, 8> &Temporaries;
  std::vector<ForwardedRead> &ForwardedReads;
  std::vector<std::unique_ptr<TupleCandidate>> &CandidatePool;
  std::vector<TupleCandidate *> &FreeCandidates;
};

} // namespace llvm

#endif

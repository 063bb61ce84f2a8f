//===- SarvothStaticInstrCount.cpp - Static cycle counts of an entry point ===//
//
// Measures the finished clauses of an entry point without running them: per
// block the instructions, clauses, tuples and three cycle estimates
// (arithmetic, load/store, texture); then, in reverse post-order, the
// shortest path (fewest tuples, preferring a path that has discarded its
// thread) and the longest path to every block. At the blocks that end the
// shader the overall shortest and longest paths are picked and written, with
// the function's totals, into the module's metadata for the compiler
// driver's statistics. Runs only when asked for.
//
//===----------------------------------------------------------------------===//

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "Sarvoth.h"
#include "SarvothClause.h"
#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothMIRPasses.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothOptions.h"
#include "SarvothShaderFlow.h"
#include "SarvothSubtarget.h"
#include "ShaderMetadata.h"

#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/GraphWriter.h"

#include <array>
#include <map>
#include <memory>
#include <string>

using namespace llvm;

// Counts the finished clauses of an entry point and leaves the results as module metadata.
// countBlock tallies one block; countFunction walks the blocks in reverse post-order, merges the
// records of predecessors already visited, adds the block's own tally and hands totals and chosen
// paths to writeMetadata. The optional graph calls countBlock itself and does not depend on the
// walk, but both need the clause map built first. The map, the exits and the per-block counts are
// set up afresh for each function. When a back edge can reach an exit, the longest path is
// withheld, since the number of iterations is not known.
#define DEBUG_TYPE "SarvothStaticInstrCount"

namespace {

/// The counters of a stretch of code, in the order the metadata and the
/// graph read them.
struct StaticCountRecord {
  // The values are indices into Counts. ClausesByMessage covers 2 to 17, so message kind 5 lands
  // at index 7 and ClausesNoMessage follows at 18. A counter added in between shifts the later
  // ones, and NumCounters must stay one past the last.
  enum Counter : unsigned {
    FmaInstrs = 0,
    AddInstrs = 1,
    ClausesByMessage = 2, ///< 16 counters, one per message kind
    ClausesNoMessage = 18,
    Tuples = 19,
    Clauses = 20,
    Branches = 21,
    NopTuples = 22,
    TextureCycles = 23,
    LoadStoreCycles = 24,
    ArithmeticCycles = 25,
    NumCounters = 26,
  };
  std::array<uint32_t, NumCounters> Counts = {};

  uint32_t &operator[](unsigned I) { return Counts[I]; }
  uint32_t operator[](unsigned I) const { return Counts[I]; }
  StaticCountRecord &operator+=(const StaticCountRecord &Other) {
    for (unsigned I = 0; I < NumCounters; ++I)
      Counts[I] += Other.Counts[I];
    return *this;
  }
  friend StaticCountRecord operator+(StaticCountRecord A, const StaticCountRecord &B) { return A += B; }
  uint32_t messageClauses() const {
    uint32_t Sum = 0;
    for (unsigned K = 0; K < 16; ++K)
      Sum += Counts[ClausesByMessage + K];
    return Sum;
  }
};

// State at the end of a block: Shortest and Longest are sums over a path from the entry that
// include this block, Own is the block alone. Both flags are passed on to successors.
// DiscardOnShortest decides how much of a later block the shortest path adds, and
// ReachedByBackEdge makes the longest path unusable.
struct BlockCounts {
  StaticCountRecord Shortest, Own, Longest;
  bool ReachedByBackEdge = false;
  bool DiscardOnShortest = false;
};

/// One block counted: before and after its first "td" clause, and the
/// snapshot at the end of its first discarding clause.
struct BlockTally {
  // Records[0] includes the "td" clause itself, Records[1] takes the clauses behind it, and
  // Records[2] is the sum of both so far when the first discarding clause ends. Without a "td"
  // clause Records[0] holds the whole block.
  StaticCountRecord Records[3];
  int FirstDiscard = -1;
  bool EndsShader = false;
};


// Takes base opcodes, so callers must map the machine opcode first. A branch form not listed still
// counts as an instruction but not in Branches.
bool isCountedBranch(unsigned Base) {
  switch (Base) {
  case Sarvoth::ADD_BRANCHZ_i16_RR:
  case Sarvoth::ADD_BRANCHZ_i32_RR:
  case Sarvoth::ADD_BRANCHZ_s16_RR:
  case Sarvoth::ADD_BRANCHZ_s32_RR:
  case Sarvoth::ADD_BRANCHZ_u16_RR:
  case Sarvoth::ADD_BRANCHZ_u32_RR:
  case Sarvoth::ADD_BRANCH_i16_RRR:
  case Sarvoth::ADD_BRANCH_i32_RRR:
  case Sarvoth::ADD_BRANCH_s16_RRR:
  case Sarvoth::ADD_BRANCH_s32_RRR:
  case Sarvoth::ADD_BRANCH_u16_RRR:
  case Sarvoth::ADD_BRANCH_u32_RRR:
  case Sarvoth::ADD_JUMP_R:
    return true;
  default:
    return false;
  }
}

BlockTally countBlock(SarvothClauseBlock &Block) {
  using R = StaticCountRecord;
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  BlockTally T;
  unsigned Current = 0;
  unsigned Index = 0;
  for (std::unique_ptr<SarvothClause> &Owned : Block.Clauses) {
    // The cast is unchecked, so the block map must hold bundle clauses. A clause without a bundle
    // is skipped before Index moves, which keeps Index in step with the Clauses counter;
    // countFunction compares the two.
    auto &Clause = static_cast<SarvothBundleClause &>(*Owned);
    if (!Clause.BundleInstr)
      continue;
    StaticCountRecord &Rec = T.Records[Current];
    // After the mask, kinds 16 to 31 all count as clauses without a message.
    unsigned Kind = Clause.MessageKind & 31;
    unsigned Tuples = Clause.getTupleCount();
    uint64_t Header = Clause.getHeader();
    Rec[R::Clauses] += 1;
    Rec[Kind < 16 ? R::ClausesByMessage + Kind : R::ClausesNoMessage] += 1;
    if (ShaderFlow::getField(Header, ShaderFlow::EOS))
      T.EndsShader = true;
    Rec[R::Tuples] += Tuples;
    // For the kinds listed, one tuple is taken off the arithmetic estimate and the message is
    // charged to its own unit instead. The subtraction is unsigned and relies on the clause having
    // at least one tuple.
    switch (Kind) {
    case 1:
    case 8:
    case 9:
    case 10:
    case 14:
      Rec[R::LoadStoreCycles] += 1;
      Rec[R::ArithmeticCycles] += Tuples - 1;
      break;
    case 11:
    case 13: {
      const MachineInstr *Message = Clause.MessageInstr;
      // A dual texture form costs two texture cycles; a clause with no message instruction counts
      // as single. A kind 13 clause of 4 tuples with a dual form adds 2 texture, 3 arithmetic and
      // 1 load/store cycles.
      bool Double = Message && isDualTextureForm(*Message, ISA.getBaseOpcode(Message->getOpcode()), false);
      Rec[R::TextureCycles] += Double ? 2 : 1;
      Rec[R::ArithmeticCycles] += Tuples - 1;
      if (Kind == 13)
        Rec[R::LoadStoreCycles] += 1;
      break;
    }
    default:
      Rec[R::ArithmeticCycles] += Tuples;
      break;
    }
    bool Discards = false;
    SmallVector<MachineInstr *, 2> Slots;
    for (unsigned N = 0; N < Tuples; ++N) {
      Slots.clear();
      Clause.getTuple(int(N), Slots);
      unsigned Nops = 0;
      // The position in the tuple decides the counter: slot 0 is FMA, a later one ADD. Branches
      // counts on top of that, so a branch shows up in two counters.
      for (unsigned S = 0; S < Slots.size(); ++S) {
        unsigned Base = ISA.getBaseOpcode(Slots[S]->getOpcode());
        if (Sarvoth::isNop(Base))
          ++Nops;
        else
          Rec[S == 0 ? R::FmaInstrs : R::AddInstrs] += 1;
        if (isCountedBranch(Base))
          Rec[R::Branches] += 1;
        if (Base == Sarvoth::ADD_DISCARD_f32_RR)
          Discards = true;
      }
      // Both slots must be present and idle; a tuple that yields a single instruction is not
      // counted here even if that is a nop.
      if (Slots.size() == 2 && Nops == 2)
        Rec[R::NopTuples] += 1;
    }
    if (Discards && T.FirstDiscard < 0) {
      T.FirstDiscard = int(Index);
      // Taken after the clause's last tuple, so the discarding clause is included in full.
      T.Records[2] = T.Records[0] + T.Records[1];
    }
    // Switching after the clause is counted keeps the "td" clause in Records[0]. Current does not
    // go back to 0, so a second "td" clause in the block changes nothing.
    if (ShaderFlow::getField(Header, ShaderFlow::TerminateDiscarded))
      Current = 1;
    ++Index;
  }
  return T;
}

/// The function and its clauses, as the annotated graph shows them.
struct InstrCountCFG {
  // Both pointers are borrowed; countFunction keeps the function and the map alive while the graph
  // is written.
  MachineFunction *MF;
  SarvothClauseBlockMap *Clauses;
};

class SarvothStaticInstrCount : public MachineFunctionPass {
public:
  static char ID;
  SarvothStaticInstrCount() : MachineFunctionPass(ID) {
    initializeSarvothStaticInstrCountPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "StaticInstrCount"; }
  bool runOnMachineFunction(MachineFunction &MF) override;

  bool countFunction(MachineFunction &MF);
  void writeMetadata(MachineFunction &MF, const StaticCountRecord &Totals, const StaticCountRecord &Shortest,
                     const StaticCountRecord &Longest, bool HasShortest, bool HasLongest);

private:
  std::unique_ptr<SarvothClauseBlockMap> ClauseMap;
  SmallVector<MachineBasicBlock *, 8> Exits;
  std::map<const MachineBasicBlock *, BlockCounts> Counts;
};

} // namespace

/// The counts of a block as the annotated graph shows them.
static std::string describeBlock(const MachineBasicBlock *MBB, const InstrCountCFG &G) {
  // Counts the block anew instead of reading the pass's Counts, which is still empty when the
  // graph is written.
  BlockTally T = countBlock(G.Clauses->getBlockEntry(MBB));
  StaticCountRecord Sum = T.Records[0] + T.Records[1];
  using R = StaticCountRecord;
  return "TPL: " + std::to_string(Sum[R::Tuples]) + "\nFMA: " + std::to_string(Sum[R::FmaInstrs]) +
         "\nADD: " + std::to_string(Sum[R::AddInstrs]) + "\nMP: " + std::to_string(Sum.messageClauses()) +
         "\nNOP: " + std::to_string(Sum[R::NopTuples]) + "\n";
}

namespace llvm {
// Node and edge types come from the traits of a machine function; only the functions that receive
// the graph object itself are replaced, because that object is the struct here.
template <> struct GraphTraits<InstrCountCFG> : GraphTraits<MachineFunction *> {
  static NodeRef getEntryNode(const InstrCountCFG &G) { return &G.MF->front(); }
  static nodes_iterator nodes_begin(const InstrCountCFG &G) { return nodes_iterator(G.MF->begin()); }
  static nodes_iterator nodes_end(const InstrCountCFG &G) { return nodes_iterator(G.MF->end()); }
  static unsigned size(const InstrCountCFG &G) { return G.MF->size(); }
};

template <> struct DOTGraphTraits<InstrCountCFG> : DefaultDOTGraphTraits {
  explicit DOTGraphTraits(bool Simple = false) : DefaultDOTGraphTraits(Simple) {}
  static std::string getGraphName(const InstrCountCFG &G) { return G.MF->getName().str(); }
  std::string getNodeLabel(const MachineBasicBlock *MBB, const InstrCountCFG &) {
    const BasicBlock *BB = MBB->getBasicBlock();
    // A machine block may have no IR block behind it, or an unnamed one.
    return BB && BB->hasName() ? BB->getName().str() : "(null)";
  }
  static std::string getNodeDescription(const MachineBasicBlock *MBB, const InstrCountCFG &G) {
    return describeBlock(MBB, G);
  }
};
} // namespace llvm

char SarvothStaticInstrCount::ID = 0;

INITIALIZE_PASS(SarvothStaticInstrCount, DEBUG_TYPE, "Sarvoth Static Instruction Count", false, false)

FunctionPass *llvm::createSarvothStaticInstrCountPass() { return new SarvothStaticInstrCount(); }

// Returns false on each path, because only module metadata is written and the machine function
// stays the same.
bool SarvothStaticInstrCount::runOnMachineFunction(MachineFunction &MF) {
  if (!OptInstrCount && !OptInstrCountGraph && !OptGatherStaticData)
    return false;
  if (SarvothMachineFunctionInfo::getOrCreate(MF).getShaderKindInfo().IsEntryPoint)
    countFunction(MF);
  return false;
}

bool SarvothStaticInstrCount::countFunction(MachineFunction &MF) {
  using R = StaticCountRecord;
  Counts.clear();
  Exits.clear();
  ClauseMap = std::make_unique<SarvothClauseBlockMap>(MF);
  if (OptInstrCountGraph) {
    InstrCountCFG G{&MF, ClauseMap.get()};
    std::string File = WriteGraph(G, MF.getName(), false, "");
    // An empty name means that the graph file was not written. The viewer is started without
    // waiting for it to close.
    if (!File.empty())
      DisplayGraph(File, false);
  }

  StaticCountRecord Totals;
  if (!MF.empty())
    for (MachineBasicBlock *MBB : ReversePostOrderTraversal<MachineFunction *>(&MF)) {
      // This must run before Counts[MBB] creates the block's entry, or a block that branches to
      // itself would look visited. In reverse post-order, a predecessor without an entry means a
      // back edge or a block the entry cannot reach.
      bool HasUnvisitedPredecessor = false;
      for (MachineBasicBlock *Pred : MBB->predecessors())
        HasUnvisitedPredecessor |= !Counts.count(Pred);
      BlockCounts &B = Counts[MBB];
      bool First = true;
      for (MachineBasicBlock *Pred : MBB->predecessors()) {
        auto It = Counts.find(Pred);
        // The block's own entry exists by now but is still empty, so a self edge has to be left
        // out explicitly.
        if (Pred == MBB || It == Counts.end())
          continue;
        const BlockCounts &P = It->second;
        if (First) {
          // The first counted predecessor is taken over whole, flags included; its Own is replaced
          // further down. A block without one, such as the entry, starts from zeros.
          B = P;
          First = false;
          continue;
        }
        // A path that has discarded wins over one that has not, whatever their lengths: 14 tuples
        // with a discard beat 10 without. With equal states the smaller tuple count wins, and on a
        // tie the later predecessor.
        if (B.DiscardOnShortest != P.DiscardOnShortest) {
          if (P.DiscardOnShortest)
            B.Shortest = P.Shortest;
        } else if (P.Shortest[R::Tuples] <= B.Shortest[R::Tuples]) {
          B.Shortest = P.Shortest;
        }
        if (P.Longest[R::Tuples] >= B.Longest[R::Tuples])
          B.Longest = P.Longest;
        B.DiscardOnShortest |= P.DiscardOnShortest;
        B.ReachedByBackEdge |= P.ReachedByBackEdge;
      }
      B.ReachedByBackEdge |= HasUnvisitedPredecessor;

      BlockTally T = countBlock(ClauseMap->getBlockEntry(MBB));
      B.Own = T.Records[0] + T.Records[1];
      B.Longest += B.Own;
      // A thread that has already discarded runs up to and including the "td" clause. If the
      // discard comes first in this block, its index tells where the path stops: with "td" on
      // clause 1, Records[0] counts 2 clauses, so a discard in clause 1 (1 < 2) adds Records[0],
      // while one in clause 2 adds Records[2], clauses 0 to 2. A block that does not discard adds
      // everything.
      if (B.DiscardOnShortest)
        B.Shortest += T.Records[0];
      else if (T.FirstDiscard < 0)
        B.Shortest += B.Own;
      else if (uint32_t(T.FirstDiscard) < T.Records[0][R::Clauses])
        B.Shortest += T.Records[0];
      else
        B.Shortest += T.Records[2];
      // Updated after Shortest has been extended, because the choice above depends on the state at
      // the start of the block.
      B.DiscardOnShortest |= T.FirstDiscard >= 0;
      if (T.EndsShader)
        Exits.push_back(MBB);
      Totals += B.Own;
    }

  // Without a block that ends the shader there is no complete path, so only the totals are passed
  // on.
  if (Exits.empty()) {
    writeMetadata(MF, Totals, StaticCountRecord(), StaticCountRecord(), false, false);
  } else {
    auto lookup = [&](const MachineBasicBlock *MBB) -> const BlockCounts & {
      // Exits are recorded in the same walk that fills Counts, so a failed lookup is an internal
      // error and not one of the program.
      auto It = Counts.find(MBB);
      if (It == Counts.end())
        report_fatal_error("internal compiler error: an exit block has no counts", false);
      return It->second;
    };
    const BlockCounts &First = lookup(Exits.front());
    StaticCountRecord Shortest = First.Shortest, Longest = First.Longest;
    bool Loop = First.ReachedByBackEdge;
    // Between exits only the tuple counts decide, with ties going to the later exit. One exit
    // behind a back edge is enough to withhold the longest path for the whole function.
    for (const MachineBasicBlock *Exit : makeArrayRef(Exits).drop_front()) {
      const BlockCounts &E = lookup(Exit);
      if (E.Shortest[R::Tuples] <= Shortest[R::Tuples])
        Shortest = E.Shortest;
      if (E.Longest[R::Tuples] >= Longest[R::Tuples])
        Longest = E.Longest;
      Loop |= E.ReachedByBackEdge;
    }
    writeMetadata(MF, Totals, Shortest, Longest, true, !Loop);
  }
  // The map describes this function's clauses, so it is dropped before the next function is
  // handled.
  ClauseMap.reset();
  return false;
}

void SarvothStaticInstrCount::writeMetadata(MachineFunction &MF, const StaticCountRecord &Totals,
                                            const StaticCountRecord &Shortest, const StaticCountRecord &Longest,
                                            bool HasShortest, bool HasLongest) {
  using R = StaticCountRecord;
  Function &F = MF.getFunction();
  Module &M = *F.getParent();
  LLVMContext &Ctx = F.getContext();
  auto number = [&](uint32_t V) -> Metadata * {
    return ValueAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), V));
  };
  if (OptInstrCount || OptInstrCountGraph) {
    // Operand 0 is the function and the known paths follow, the shortest first. The callers do not
    // pass a longest path without a shortest one, so the operand count tells a reader which are
    // present. Totals are not part of this node.
    SmallVector<Metadata *, 3> Ops{ValueAsMetadata::get(&F)};
    auto path = [&](const StaticCountRecord &P) {
      Metadata *Values[] = {number(P[R::Tuples]), number(P[R::FmaInstrs]), number(P[R::AddInstrs]),
                            number(P[R::Branches]), number(P.messageClauses())};
      return MDNode::get(Ctx, Values);
    };
    if (HasShortest)
      Ops.push_back(path(Shortest));
    if (HasLongest)
      Ops.push_back(path(Longest));
    M.getOrInsertNamedMetadata("sarvoth.static.cycle.count")->addOperand(MDNode::get(Ctx, Ops));
  }
  if (OptGatherStaticData) {
    const auto &ST = MF.getSubtarget<SarvothSubtarget>();
    const MachineRegisterInfo &MRI = MF.getRegInfo();
    bool WorkRegistersUsed = false;
    // Asks for physical registers, so the answer has a meaning only after register allocation. One
    // used register from R16 to R47 is enough to report 64; 32 also needs the subtarget feature.
    for (unsigned Reg = Sarvoth::R16; Reg <= Sarvoth::R47; ++Reg)
      WorkRegistersUsed |= MRI.isPhysRegUsed(Reg);
    uint32_t Registers = ST.hasNumregsvsnumthreads() && !WorkRegistersUsed ? 32 : 64;
    const MachineFrameInfo &MFI = MF.getFrameInfo();
    uint32_t Spills = 0;
    // Counts live spill slots, not spill instructions. Starting at 0 leaves out fixed frame
    // objects, which have negative indices.
    for (int FI = 0, E = MFI.getObjectIndexEnd(); FI < E; ++FI)
      Spills += MFI.isSpillSlotObjectIndex(FI) && !MFI.isDeadObjectIndex(FI);
    uint32_t Uniforms = 2 * getFAURAMOffsetExtent(M);
    auto cycles = [&](const StaticCountRecord &P) {
      Metadata *Values[] = {number(P[R::ArithmeticCycles]), number(P[R::LoadStoreCycles]),
                            number(P[R::TextureCycles]), number(Registers), number(Spills), number(Uniforms)};
      return MDNode::get(Ctx, Values);
    };
    // Unlike the node above, this one has the totals at operand 1, ahead of the paths. Registers,
    // spills and uniforms belong to the function and are repeated with the same values in each
    // record.
    SmallVector<Metadata *, 4> Ops{ValueAsMetadata::get(&F), cycles(Totals)};
    if (HasShortest)
      Ops.push_back(cycles(Shortest));
    if (HasLongest)
      Ops.push_back(cycles(Longest));
    M.getOrInsertNamedMetadata("sarvoth.static.alt.cycle.count")->addOperand(MDNode::get(Ctx, Ops));
  }
}

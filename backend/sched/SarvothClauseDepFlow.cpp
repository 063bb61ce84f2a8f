//===- SarvothClauseDepFlow.cpp - Data flow of the clause dependencies ----===//
//
// For every dependency source (row 0) and every staging reader (row 1) the
// solvers find the first later clause that conflicts with it: inside its
// block through the block's first touchers, in later blocks through a
// forward data flow of the sources still outstanding at each block's end.
// Each conflict becomes a wait (or a staging barrier) recorded on the clause
// that runs just before the conflicting one.
//
//===----------------------------------------------------------------------===//

#include "SarvothClauseDepAnalysis.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothClauseHelpers.h"
#include "SarvothFinalize.h"
#include "SarvothInstrInfo.h"

#include "llvm/ADT/DepthFirstIterator.h"
#include "llvm/ADT/SmallSet.h"
#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/MachineMemOperand.h"
#include "llvm/CodeGen/PseudoSourceValue.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"

#include <algorithm>
#include <deque>
#include <vector>

using namespace llvm;

namespace {

using RS = ClauseResourceSet;

/// The clause nearest after a scanned point that touched a resource (its
/// record), and its position (clauses counted from the end of the block).
struct Toucher {
  int Clause = -1;
  int Position = -1;
};

/// A clause of a block that a memory source's walk of the local analysis
/// may reach: a source node (Source its row-0 position) or a plain one.
struct CandidateNode {
  int Source;
  unsigned Clause;
  int Position;
  SmallVector<CandidateNode *, 4> Succs;
};

struct QueuedSource {
  unsigned N;
  CandidateNode *Node;
  CandidateNode *Start;
};

/// Row positions in ascending order. A block's sets hold the sources still
/// outstanding, which are few: sparse sets keep the flow linear in the
/// function where whole-row bit vectors per block grow with its square.
using SourceList = SmallVector<unsigned, 4>;

struct BlockState {
  MachineBasicBlock *MBB;
  /// GEN and OUT. A block kills the outstanding sources whose query holds a
  /// resource it touches; that is tested where it is needed.
  SourceList Gen, Out;
  RS Touched;
  /// The earliest toucher of each touched resource, in increasing resource
  /// order, from here in the solver's pool.
  unsigned FirstTouchers = 0;
  /// The block's queued sources of the local analysis, in the solver's
  /// queue.
  unsigned QueueBegin = 0, QueueEnd = 0;
};

/// The slot instructions of a clause: after its header, up to the next
/// bundle head or the block's end.
template <typename Fn> void forEachClauseInstr(MachineInstr &Head, Fn Visit) {
  MachineBasicBlock &MBB = *Head.getParent();
  auto It = std::next(Head.getIterator());
  if (It == MBB.instr_end())
    return;
  for (++It; It != MBB.instr_end() && It->isBundledWithPred(); ++It)
    Visit(*It);
}

/// What both flows share: the block states, the fixpoint and the resolution
/// of the sources entering a block.
class ClauseFlowSolver {
public:
  ClauseFlowSolver(SarvothClauseDepAnalysis &Analysis, MachineFunction &MF, unsigned Row)
      : Analysis(Analysis), MF(MF), TRI(*MF.getSubtarget().getRegisterInfo()), Table(Analysis.getTable()),
        Clauses(Analysis.getClauses()), Row(Row), RowSize(Table.rowSize(Row)), QuerySets(RowSize) {}
  virtual ~ClauseFlowSolver() = default;

  void run() {
    orderBlocksDepthFirst();
    for (BlockState &S : States) {
      scanBlock(S);
      llvm::sort(S.Gen);
    }
    solve();
    for (BlockState &S : States) {
      resolveIncoming(S);
      afterIncoming(S);
    }
  }

  BlockState *getState(const MachineBasicBlock *MBB) {
    unsigned Number = MBB->getNumber();
    return Number < StateOf.size() && StateOf[Number] >= 0 ? &States[StateOf[Number]] : nullptr;
  }

protected:
  /// The marks clause C leaves for the clauses before it.
  virtual void markClause(BlockState &S, unsigned C, int Position) = 0;
  /// An entry of the row at Position (clause C), the nearest clause after
  /// it that conflicts being the first toucher of the resources it queries.
  virtual void handleEntry(BlockState &S, unsigned C, unsigned N, int Position) = 0;
  virtual void record(unsigned N, unsigned V, MachineInstr *Carrier) = 0;
  virtual void afterIncoming(BlockState &) {}

  /// Visits the clauses of the block from the last to the first, each
  /// after the marks of the clause after it; the first clause's marks go
  /// last, so that at the end the first toucher of a resource is the
  /// earliest clause of the block that touched it.
  void scanBlock(BlockState &S) {
    auto [Begin, End] = Analysis.getBlockRange(*S.MBB);
    Heads.clear();
    for (unsigned C = Begin; C < End; ++C)
      if (Clauses[C].IsBundle)
        Heads.push_back(C);
    int Count = Heads.size();
    for (int I = Count - 1; I >= 0; --I) {
      int Position = Count - 1 - I;
      if (I + 1 < Count)
        markClause(S, Heads[I + 1], Position - 1);
      int N = Clauses[Heads[I]].Position[Row];
      if (N >= 0)
        handleEntry(S, Heads[I], unsigned(N), Position);
    }
    if (Count)
      markClause(S, Heads[0], Count - 1);
    S.FirstTouchers = Pool.size();
    S.Touched.forEach([&](unsigned I) { Pool.push_back(Scan[I]); });
  }

  void orderBlocksDepthFirst() {
    StateOf.assign(MF.getNumBlockIDs(), -1);
    if (MF.empty())
      return;
    for (MachineBasicBlock *MBB : depth_first(&MF.front())) {
      StateOf[MBB->getNumber()] = States.size();
      States.emplace_back();
      States.back().MBB = MBB;
    }
  }

  /// Clause C at Position touches the resources of Set.
  void touch(BlockState &S, const RS &Set, unsigned C, int Position) {
    S.Touched |= Set;
    Set.forEach([&](unsigned I) { Scan[I] = {int(C), Position}; });
  }
  void touch(BlockState &S, unsigned I, unsigned C, int Position) {
    S.Touched.set(I);
    Scan[I] = {int(C), Position};
  }

  /// During the scan of S: the nearest clause after the scanned point that
  /// touched a resource of Query.
  Toucher nearest(const BlockState &S, const RS &Query) const {
    RS Hit = Query;
    Hit &= S.Touched;
    Toucher Best;
    Hit.forEach([&](unsigned I) {
      if (Scan[I].Position > Best.Position)
        Best = Scan[I];
    });
    return Best;
  }

  /// After the scan of S: the earliest clause of S that touched a resource
  /// of Query.
  Toucher earliest(const BlockState &S, const RS &Query) const {
    RS Hit = Query;
    Hit &= S.Touched;
    Toucher Best;
    Hit.forEach([&](unsigned I) {
      const Toucher &T = Pool[S.FirstTouchers + S.Touched.rank(I)];
      if (T.Position > Best.Position)
        Best = T;
    });
    return Best;
  }

  /// N leaves its block unresolved through the resources of its query.
  void expose(BlockState &S, unsigned N) { S.Gen.push_back(N); }

  /// Whether block S touches a resource of N's query, so that N goes no
  /// further than S.
  bool kills(const BlockState &S, unsigned N) const { return QuerySets[N].intersects(S.Touched); }

  /// The instruction before clause V's head, or the entering clause when V
  /// is its block's first instruction.
  MachineInstr *carrierBefore(unsigned V) const { return Analysis.getBefore(V); }

  /// OUT(b) = GEN(b) and the sources outstanding at the end of a
  /// predecessor that b does not kill, to the fixpoint. A block is visited
  /// again only when the OUT of a predecessor changed since its last visit.
  void solve() {
    SourceList New;
    std::vector<unsigned> Work(States.size());
    std::vector<bool> Queued(States.size(), true);
    for (unsigned I = 0; I < States.size(); ++I)
      Work[I] = I;
    for (size_t Next = 0; Next < Work.size(); ++Next) {
      unsigned I = Work[Next];
      Queued[I] = false;
      BlockState &S = States[I];
      New.assign(S.Gen.begin(), S.Gen.end());
      for (MachineBasicBlock *Pred : S.MBB->predecessors())
        if (BlockState *P = getState(Pred))
          for (unsigned N : P->Out)
            if (!kills(S, N))
              New.push_back(N);
      llvm::sort(New);
      New.erase(std::unique(New.begin(), New.end()), New.end());
      if (New == S.Out)
        continue;
      S.Out.assign(New.begin(), New.end());
      for (MachineBasicBlock *Succ : S.MBB->successors()) {
        unsigned Number = Succ->getNumber();
        if (Number < StateOf.size() && StateOf[Number] >= 0 && !Queued[StateOf[Number]]) {
          Queued[StateOf[Number]] = true;
          Work.push_back(StateOf[Number]);
        }
      }
    }
  }

  void resolveIncoming(BlockState &S) {
    if (S.MBB->empty())
      return;
    for (const EnteringClause &E : Analysis.getEnteringClauses(*S.MBB)) {
      BlockState *P = getState(E.Pred);
      if (!P)
        continue;
      for (unsigned N : P->Out) {
        if (!kills(S, N))
          continue;
        Toucher V = earliest(S, QuerySets[N]);
        if (V.Clause < 0)
          continue;
        MachineInstr *Before = carrierBefore(unsigned(V.Clause));
        record(N, unsigned(V.Clause), Before ? Before : E.Clause);
      }
    }
  }

  SarvothClauseDepAnalysis &Analysis;
  MachineFunction &MF;
  const TargetRegisterInfo &TRI;
  const SarvothClauseDepMatrix &Table;
  ArrayRef<ClauseRecord> Clauses;
  unsigned Row;
  unsigned RowSize;
  std::vector<BlockState> States;
  std::vector<int> StateOf;
  /// Per row position, the resources a later clause conflicts through.
  std::vector<RS> QuerySets;
  /// The block being scanned: its clauses, and the first toucher of each
  /// resource it has touched so far.
  SmallVector<unsigned, 16> Heads;
  Toucher Scan[RS::Size];
  /// The first touchers of every scanned block.
  std::vector<Toucher> Pool;
};

/// Row 0: memory, hidden-register and staging-data dependencies.
class SourceFlowSolver : public ClauseFlowSolver {
public:
  SourceFlowSolver(SarvothClauseDepAnalysis &Analysis, MachineFunction &MF, AAResults *AA, unsigned Mode,
                   bool Local)
      : ClauseFlowSolver(Analysis, MF, 0), AA(AA), Memory(Mode == 0 || Mode >= 3),
        Hidden(Mode == 1 || Mode >= 3), Data(Mode == 2 || Mode >= 3), Local(Local && Memory),
        RegQuery(RowSize), MemQuery(RowSize) {
    for (unsigned N = 0; N < RowSize; ++N) {
      const ClauseDepEntry &E = Table.at(N, 0);
      Register R;
      if (Data && Sarvoth::getStagingRegister(R, *E.Message, E.Flags))
        Sarvoth::addRegisterResources(R, TRI, RegQuery[N]);
      if (Hidden && E.Hidden)
        RegQuery[N].set(RS::HiddenRegBit);
      if (Memory)
        MemQuery[N] = E.Query;
      QuerySets[N] = RegQuery[N];
      QuerySets[N] |= MemQuery[N];
    }
  }

  /// The message heads of the sources still outstanding when the last block
  /// (in layout order) ends that reload a callee-saved register's slot.
  void collectReturnWaits(SmallVectorImpl<MachineInstr *> &List) {
    const MachineFrameInfo &MFI = MF.getFrameInfo();
    if (MF.empty() || MFI.getCalleeSavedInfo().empty())
      return;
    SmallSet<int, 8> Slots;
    for (const CalleeSavedInfo &CSI : MFI.getCalleeSavedInfo())
      Slots.insert(CSI.getFrameIdx());
    BlockState *Last = getState(&MF.back());
    if (!Last)
      return;
    for (unsigned N : Last->Out) {
      const ClauseDepEntry &E = Table.at(N, 0);
      for (const MachineMemOperand *MMO : E.Message->memoperands()) {
        auto *FS = dyn_cast_or_null<FixedStackPseudoSourceValue>(MMO->getPseudoValue());
        if (FS && Slots.count(FS->getFrameIndex())) {
          List.push_back(E.Head);
          break;
        }
      }
    }
  }

private:
  void record(unsigned N, unsigned V, MachineInstr *Carrier) override { Analysis.addWaitEntry(N, V, Carrier); }

  void afterIncoming(BlockState &S) override {
    if (Local)
      refineLocal(S);
  }

  void markClause(BlockState &S, unsigned C, int Position) override {
    const ClauseRecord &R = Clauses[C];
    if (Hidden && R.DefinesHidden)
      touch(S, RS::HiddenRegBit, C, Position);
    if (Data)
      touch(S, R.Registers, C, Position);
    int N = R.Position[0];
    if (N >= 0 && !Table.at(N, 0).Query.empty())
      touch(S, Table.at(N, 0).Marks, C, Position);
  }

  CandidateNode *findOrAddCandidateNode(unsigned Clause, int Position, int Source = -1) {
    if (NodeOf.empty())
      NodeOf.assign(Clauses.size(), nullptr);
    CandidateNode *&Node = NodeOf[Clause];
    if (!Node) {
      Nodes.push_back(CandidateNode{Source, Clause, Position, {}});
      Node = &Nodes.back();
    }
    return Node;
  }

  void handleEntry(BlockState &S, unsigned C, unsigned N, int Position) override {
    const ClauseDepEntry &E = Table.at(N, 0);
    bool LocalApplies = Local && !E.Query.empty();
    CandidateNode *Node = LocalApplies ? findOrAddCandidateNode(C, Position, N) : nullptr;
    Toucher H = nearest(S, RegQuery[N]);
    Toucher J = nearest(S, MemQuery[N]);
    Toucher V = H.Position >= J.Position ? H : J;
    if (V.Clause < 0)
      return expose(S, N);
    if (!LocalApplies || H.Clause == V.Clause)
      return record(N, unsigned(V.Clause), carrierBefore(unsigned(V.Clause)));
    CandidateNode *Start = findOrAddCandidateNode(unsigned(J.Clause), J.Position);
    if (H.Clause >= 0)
      Node->Succs.push_back(findOrAddCandidateNode(unsigned(H.Clause), H.Position));
    RS Hit = E.Query;
    Hit &= S.Touched;
    Hit.forEach([&](unsigned I) {
      const Toucher &T = Scan[I];
      if (T.Position <= H.Position)
        return;
      CandidateNode *Succ = findOrAddCandidateNode(unsigned(T.Clause), T.Position);
      if (!is_contained(Node->Succs, Succ))
        Node->Succs.push_back(Succ);
    });
    if (S.QueueBegin == S.QueueEnd)
      S.QueueBegin = S.QueueEnd = Queue.size();
    Queue.push_back({N, Node, Start});
    ++S.QueueEnd;
  }

  /// Whether the accesses of two messages may touch the same memory.
  bool mayConflict(const ClauseDepEntry &C, const ClauseDepEntry &E) const {
    const MachineInstr &CM = *C.Message, &EM = *E.Message;
    if (!CM.hasOneMemOperand() || EM.memoperands_empty() || CM.hasUnmodeledSideEffects() ||
        EM.hasUnmodeledSideEffects() || CM.hasOrderedMemoryRef() || EM.hasOrderedMemoryRef())
      return true;
    Register R;
    if (Sarvoth::getStagingRegister(R, CM, C.Flags)) {
      bool Shares = false;
      forEachClauseInstr(*E.Head, [&](MachineInstr &MI) {
        for (const MachineOperand &MO : MI.operands())
          if (MO.isReg() && MO.getReg() && TRI.regsOverlap(MO.getReg(), R))
            Shares = true;
      });
      if (Shares)
        return true;
    }
    if (CM.mayLoad() && EM.mayLoad())
      return false;
    const MachineMemOperand &A = **CM.memoperands_begin(), &B = **EM.memoperands_begin();
    if (A.getValue() && B.getValue() && A.getOffset() == 0 && B.getOffset() == 0)
      return !AA || AA->alias(MemoryLocation(A.getValue(), LocationSize::precise(A.getSize()), A.getAAInfo()),
                              MemoryLocation(B.getValue(), LocationSize::precise(B.getSize()), B.getAAInfo())) !=
                        AliasResult::NoAlias;
    return !Sarvoth::areMemAccessesDisjoint(CM, EM, AA);
  }

  void refineLocal(BlockState &S) {
    SmallVector<unsigned, 4> ReachedEnd;
    // The candidates still to visit, one per position; the earliest in the
    // block (largest position) goes first.
    SmallVector<CandidateNode *, 8> Work;
    auto addWork = [&](CandidateNode *Node) {
      for (CandidateNode *W : Work)
        if (W->Position == Node->Position)
          return;
      Work.push_back(Node);
    };
    for (unsigned Q = S.QueueBegin; Q < S.QueueEnd; ++Q) {
      const QueuedSource &Source = Queue[Q];
      const ClauseDepEntry &C = Table.at(Source.N, 0);
      Work.clear();
      addWork(Source.Start);
      for (CandidateNode *Succ : Source.Node->Succs)
        addWork(Succ);
      while (true) {
        if (Work.empty()) {
          ReachedEnd.push_back(Source.N);
          break;
        }
        auto Best = std::max_element(Work.begin(), Work.end(), [](const CandidateNode *A, const CandidateNode *B) {
          return A->Position < B->Position;
        });
        CandidateNode *T = *Best;
        if (T->Source < 0 || mayConflict(C, Table.at(T->Source, 0))) {
          record(Source.N, T->Clause, carrierBefore(T->Clause));
          break;
        }
        Work.erase(Best);
        for (CandidateNode *Succ : T->Succs)
          addWork(Succ);
      }
    }
    if (ReachedEnd.empty())
      return;
    llvm::sort(ReachedEnd);
    MachineInstr *Last = Sarvoth::getLastClause(*S.MBB);
    for (MachineBasicBlock *Succ : S.MBB->successors()) {
      if (Succ->empty())
        continue;
      unsigned First = Analysis.getBlockRange(*Succ).first;
      for (unsigned N : ReachedEnd)
        record(N, First, Last);
    }
  }

  AAResults *AA;
  bool Memory, Hidden, Data, Local;
  std::vector<RS> RegQuery, MemQuery;
  /// The candidate nodes of the local analysis, and each clause's node.
  std::deque<CandidateNode> Nodes;
  std::vector<CandidateNode *> NodeOf;
  std::vector<QueuedSource> Queue;
};

/// Row 1: a message that reads a staging register against a later clause
/// that redefines it.
class StagingFlowSolver : public ClauseFlowSolver {
public:
  StagingFlowSolver(SarvothClauseDepAnalysis &Analysis, MachineFunction &MF) : ClauseFlowSolver(Analysis, MF, 1) {
    for (unsigned N = 0; N < RowSize; ++N) {
      const ClauseDepEntry &E = Table.at(N, 1);
      Register R;
      if (Sarvoth::getStagingOperandInfo(R, *E.Message, E.Flags))
        Sarvoth::addRegisterResources(R, TRI, QuerySets[N]);
    }
  }

private:
  void record(unsigned N, unsigned V, MachineInstr *Carrier) override {
    Analysis.addStagingBarrierEntry(N, V, Carrier);
  }

  void markClause(BlockState &S, unsigned C, int Position) override {
    touch(S, Clauses[C].Definitions, C, Position);
  }

  void handleEntry(BlockState &S, unsigned C, unsigned N, int) override {
    // A null staging register takes part in no conflict: nothing could
    // ever resolve it, so it does not enter the flow.
    if (QuerySets[N].empty())
      return;
    Toucher V = nearest(S, QuerySets[N]);
    if (V.Clause >= 0)
      record(N, unsigned(V.Clause), carrierBefore(unsigned(V.Clause)));
    else
      expose(S, N);
  }
};

} // namespace

void Sarvoth::runClauseDepFlow(SarvothClauseDepAnalysis &Analysis, MachineFunction &MF, AAResults *AA,
                               unsigned Mode, bool LocalAnalysis) {
  {
    SourceFlowSolver Sources(Analysis, MF, AA, Mode, LocalAnalysis);
    Sources.run();
    Sources.collectReturnWaits(Analysis.getReturnWaitListForUpdate());
  }
  StagingFlowSolver Staging(Analysis, MF);
  Staging.run();
}

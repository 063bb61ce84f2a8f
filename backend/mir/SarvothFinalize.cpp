//===- SarvothFinalize.cpp - Completing the clause headers ----------------===//

#include "SarvothFinalize.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothClause.h"
#include "SarvothClauseDepAnalysis.h"
#include "SarvothClauseHelpers.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothShaderFlow.h"
#include "SarvothSubtarget.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"

using namespace llvm;

// Completes the clause headers in a fixed sequence. FinalizeRun runs the clause dependency
// analysis, gives message clauses their slots, and only then visits the blocks to turn the
// analysis's waits into masks of slot bits, so the numbering has to come first. Flags mostly go
// into a clause's own header, while a wait may be written into a clause that runs before it.
// Fragment functions get one more walk that looks at the whole control flow graph. The cursor
// functions answer which clause leads into a given one, stepping through one predecessor at a
// time.
MachineInstr *Sarvoth::getClauseBefore(MachineInstr &MI) {
  MachineBasicBlock &MBB = *MI.getParent();
  MachineBasicBlock::iterator It(&MI);
  if (It == MBB.begin())
    return nullptr;
  return &*std::prev(It);
}

MachineInstr *Sarvoth::getLastClause(MachineBasicBlock &MBB) {
  if (MBB.empty())
    return nullptr;
  return &*std::prev(MBB.end());
}

//===- Incoming clauses. ---------------------------------------------------===//

IncomingClauseCursor::IncomingClauseCursor(MachineInstr &V)
    : Position(V.getParent()->pred_begin()), End(V.getParent()->pred_end()), Target(V.getParent()) {
  // Inside a block there is a single way in, so the walk has one stop. Moving Position to End
  // makes getPredecessor return null and lets the next advance finish, whatever predecessors the
  // block has.
  if (MachineInstr *Before = Sarvoth::getClauseBefore(V)) {
    Current = Before;
    Position = End;
    return;
  }
  settle();
}

void IncomingClauseCursor::settle() {
  // Position stays on the predecessor whose clause was found, because getPredecessor reads it.
  // When the predecessors run out, Current is left null, which is what atEnd tests.
  for (Current = nullptr; Position != End; ++Position) {
    SarvothFinalize::findBranchClause(*this);
    if (Current)
      return;
  }
}

void IncomingClauseCursor::advance() {
  // Reached after the one-stop walk and after a finished one; stepping the iterator past End would
  // be undefined.
  if (Position == End) {
    Current = nullptr;
    return;
  }
  ++Position;
  settle();
}

void SarvothFinalize::findBranchClause(IncomingClauseCursor &Cursor) {
  MachineBasicBlock &Pred = **Cursor.Position;
  MachineInstr *Last = Sarvoth::getLastClause(Pred);
  Cursor.Current = Last;
  if (!Last)
    return;
  const MachineInstr *Branch = Sarvoth::findClauseBranch(*Last);
  // Control falls through a clause without a branch, and comes back from a
  // call into the block after it.
  if (!Branch || Last->isCall())
    return;
  // The first block operand counts as the destination. A branch without one leaves Dest null,
  // which cannot equal the target, so the clause before it is still looked at.
  const MachineBasicBlock *Dest = nullptr;
  for (const MachineOperand &MO : Branch->operands())
    if (MO.isMBB()) {
      Dest = MO.getMBB();
      break;
    }
  if (Dest == Cursor.Target)
    return;
  // The last clause leads elsewhere: a branch clause before it is the
  // conditional branch towards the target.
  MachineInstr *Before = Sarvoth::getClauseBefore(*Last);
  // Take a block ending in a conditional branch to B1 and then a jump to B2: for target B2 the
  // jump is the answer, for B1 the clause before it. If the clause before holds no branch, the
  // target is reached by falling through the last clause, and Current stays there.
  if (Before && Sarvoth::findClauseBranch(*Before))
    Cursor.Current = Before;
}

//===- The pass. ------------------------------------------------------------===//

#define DEBUG_TYPE "SarvothFinalize"

char SarvothFinalize::ID = 0;

INITIALIZE_PASS_BEGIN(SarvothFinalize, DEBUG_TYPE, "Sarvoth Finalizer", false, false)
INITIALIZE_PASS_DEPENDENCY(AAResultsWrapperPass)
INITIALIZE_PASS_END(SarvothFinalize, DEBUG_TYPE, "Sarvoth Finalizer", false, false)

SarvothFinalize::SarvothFinalize() : MachineFunctionPass(ID) {
  initializeSarvothFinalizePass(*PassRegistry::getPassRegistry());
}

FunctionPass *llvm::createSarvothFinalizePass() { return new SarvothFinalize(); }

void SarvothFinalize::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.addRequired<AAResultsWrapperPass>();
  MachineFunctionPass::getAnalysisUsage(AU);
}

void SarvothFinalize::collectAncestorBlocks(MachineBasicBlock *MBB,
                                            SmallPtrSetImpl<MachineBasicBlock *> &Ancestors) {
  // MBB itself is not inserted at the start, so it ends up in the set only when it lies on a
  // cycle. A block already in Ancestors is not walked again, which ends loops and lets several
  // calls share one set: whoever inserted the block has also followed its predecessors.
  SmallVector<MachineBasicBlock *, 16> Work{MBB};
  while (!Work.empty()) {
    MachineBasicBlock *B = Work.pop_back_val();
    for (MachineBasicBlock *Pred : B->predecessors())
      if (Ancestors.insert(Pred).second)
        Work.push_back(Pred);
  }
}

namespace {

using namespace ShaderFlow;

uint64_t headerOf(const MachineInstr &Clause) { return Sarvoth::getClauseHeaderWord(Clause); }
bool hasFlag(const MachineInstr &Clause, int32_t Id) { return ShaderFlow::getField(headerOf(Clause), Id); }
void setFlag(MachineInstr &Clause, int32_t Id) { Sarvoth::setClauseFlagIfNeeded(Clause, Id, {}); }

/// One run of Finalize over a function.
class FinalizeRun {
public:
  FinalizeRun(MachineFunction &MF, AAResults *AA)
      : MF(MF), ST(MF.getSubtarget<SarvothSubtarget>()), FuncInfo(SarvothMachineFunctionInfo::getOrCreate(MF)),
        AA(AA) {}

  void run() {
    // Later steps read what earlier ones leave behind: assignSlots needs the records, and
    // addReturnWait and finishBlock build their masks from the slots.
    Analysis.analyze(MF, AA);
    assignSlots();
    addReturnWait();
    for (MachineBasicBlock &MBB : MF)
      finishBlock(MBB);
    if (FuncInfo.getShaderKind() == Fragment)
      markTerminateDiscarded();
  }

private:
  /// Message clauses get slots 0..5 in turn, in breadth-first block order;
  /// barriers take slot 7, alpha tests and depth/stencil emits slot 0.
  void assignSlots() {
    if (MF.empty())
      return;
    // A block is marked when it is queued, so it enters Order once even if several blocks lead to
    // it. The loop runs by index because push_back may move the vector's storage. Blocks
    // unreachable from the entry are not queued, and their clauses keep -1 in SlotOf.
    BitVector Marked(MF.getNumBlockIDs());
    SmallVector<MachineBasicBlock *, 32> Order{&MF.front()};
    Marked.set(MF.front().getNumber());
    for (unsigned I = 0; I < Order.size(); ++I)
      for (MachineBasicBlock *Succ : Order[I]->successors())
        if (!Marked.test(Succ->getNumber())) {
          Marked.set(Succ->getNumber());
          Order.push_back(Succ);
        }
    unsigned Counter = 0;
    ArrayRef<ClauseRecord> Clauses = Analysis.getClauses();
    SlotOf.assign(Clauses.size(), -1);
    for (MachineBasicBlock *MBB : Order)
      for (auto [C, End] = Analysis.getBlockRange(*MBB); C < End; ++C) {
        const ClauseRecord &R = Clauses[C];
        if (!R.IsBundle)
          continue;
        MachineInstr &Clause = *R.Head;
        const MachineInstr *Message = R.Message;
        unsigned Kind = R.Properties & 31;
        if (Kind >= 16)
          continue;
        unsigned Slot;
        if (Kind == 4)
          Slot = 7;
        else if (Kind == 0 || (Message && getSarvothISAInfo().getBaseOpcode(R.MessageOpcode) ==
                                              Sarvoth::ADD_ZS_EMIT_RRR))
          Slot = 0;
        else {
          // Only this branch moves the counter, so clauses with a fixed slot do not disturb the
          // rotation. Slots repeat: the seventh clause numbered here gets slot 0 again, so one
          // mask bit can stand for several clauses.
          Slot = Counter;
          Counter = Counter == 5 ? 0 : Counter + 1;
        }
        Sarvoth::setClauseFlag(Clause, DependencySlot, Slot);
        SlotOf[C] = int8_t(Slot);
        AnySlot = true;
      }
  }

  // The slot as a bit of a wait mask: slot 5 gives 1 << 5 = 32.
  static unsigned slotBit(const MachineInstr &Clause) {
    return 1u << ShaderFlow::getField(headerOf(Clause), DependencySlot);
  }
  /// The same for record C: the slot given, or the one its header holds.
  unsigned slotBit(unsigned C) const {
    return C < SlotOf.size() && SlotOf[C] >= 0 ? 1u << SlotOf[C] : slotBit(*records()[C].Head);
  }

  void addReturnWait() {
    if (Analysis.getReturnWaitList().empty())
      return;
    // Slots are read from the headers, which assignSlots has filled by now. Listed clauses in
    // slots 1 and 3 give the mask 2 | 8 = 10, which goes on the last clause of the function's last
    // block in layout order.
    unsigned Mask = 0;
    for (const MachineInstr *Clause : Analysis.getReturnWaitList())
      Mask |= slotBit(*Clause);
    if (MachineInstr *Last = Sarvoth::getLastClause(MF.back()))
      Sarvoth::addClauseDependencyWait(*Last, Mask);
  }

  /// br_uncond on a block's last clause, and on the branch clause before it.
  void markReconvergence(const MachineBasicBlock &MBB) {
    // The range is half open, so an empty block must leave before End - 1 is used, and End - 2 is
    // read only while it still lies in this block.
    auto [Begin, End] = Analysis.getBlockRange(MBB);
    if (Begin == End || !records()[End - 1].IsBundle)
      return;
    setFlag(*records()[End - 1].Head, BrUncond);
    if (End - 1 > Begin && records()[End - 2].IsBundle && records()[End - 2].Branch)
      setFlag(*records()[End - 2].Head, BrUncond);
  }

  ArrayRef<ClauseRecord> records() const { return Analysis.getClauses(); }

  void finishBlock(MachineBasicBlock &MBB) {
    // EOS has to be in the header before finishClause sees the last clause, because the prefetch
    // and wait decisions there read it back.
    auto [Begin, End] = Analysis.getBlockRange(MBB);
    // Sarvoth::isEndOfShaderClause of the block's last clause.
    if (Begin < End && records()[End - 1].IsBundle && records()[End - 1].HoldsEndOfShader)
      setFlag(*records()[End - 1].Head, EOS);
    if (MBB.pred_size() >= 2)
      for (MachineBasicBlock *Pred : MBB.predecessors())
        markReconvergence(*Pred);
    // With the hardware issue, a lone edge between two blocks counts as well. Edges into a block
    // with several predecessors are handled from the other side, so then the end of every block
    // that has a successor is passed to markReconvergence.
    if (MBB.succ_size() >= 2 ||
        (ST.hasHwIssueTqax8395() && MBB.succ_size() == 1 && (*MBB.succ_begin())->pred_size() == 1))
      markReconvergence(MBB);
    for (unsigned C = Begin; C < End; ++C)
      if (records()[C].IsBundle)
        finishClause(MBB, C, C + 1 == End);
  }

  void finishClause(MachineBasicBlock &MBB, unsigned C, bool IsLast) {
    const ClauseRecord &R = records()[C];
    MachineInstr &V = *R.Head;
    // Waits and staging barriers the analysis found.
    if (AnySlot) {
      // Each set bit names a row of the analysis's table, whose clause supplies the slot bit;
      // sources in slots 0 and 4 give 1 | 16 = 17. The mask goes to the carrier the analysis
      // chose, which need not be V.
      for (const ClauseWaitEntry &Wait : Analysis.getWaitsAt(C)) {
        unsigned Mask = 0;
        for (unsigned N : Wait.Sources.set_bits())
          Mask |= slotBit(Analysis.getTable().at(N, 0).Clause);
        Sarvoth::addClauseDependencyWait(*Wait.Carrier, Mask);
      }
      for (const ClauseWaitEntry &Barrier : Analysis.getStagingBarriersAt(C))
        setFlag(*Barrier.Carrier, OutboundBarrier);
    }

    // Only a block's last clause can lose the prefetch hint, and only when control does not simply
    // run on into the next code.
    bool EndsBlockAway = IsLast && (hasFlag(V, EOS) || R.IsCall || R.BranchIsBarrier || R.BranchIsIndirect);
    if (!EndsBlockAway)
      setFlag(V, PrefetchHint);

    if (ST.hasSuppressInfAndNan()) {
      setFlag(V, NanSuppress);
      setFlag(V, InfSuppress);
    }
    if (ST.hasFlushToZeroDx11())
      setFlag(V, FTZDX11);

    if (IsLast) {
      // Calls, returns and the end of a vertex piece wait for 63, the bits of slots 0 to 5, so all
      // the rotating slots are covered; bits 6 and 7 are not part of it.
      bool PieceEnd = FuncInfo.getShaderKind() == VertexPiece && hasFlag(V, EOS);
      if (R.IsCall || R.IsReturn || PieceEnd)
        Sarvoth::addClauseDependencyWait(V, 63);
      else if (R.BranchIsIndirect)
        setFlag(V, OutboundBarrier);
    }

    // Sample-mask instructions and barriers of the clause.
    if (R.FixedWait)
      Sarvoth::addClauseDependencyWait(V, R.FixedWait);

    const MachineInstr *Message = R.Message;
    unsigned Properties = R.Properties;
    if ((Properties & 31) < 16 && Message) {
      uint32_t Mask = 0;
      if (Sarvoth::getRequiredWaitMask(&FuncInfo, R.MessageOpcode, Mask, &Properties)) {
        // The incoming clauses (IncomingClauseCursor): the clause before V,
        // or the entering clause of each predecessor.
        if (MachineInstr *Before = Analysis.getBefore(C))
          Sarvoth::addClauseDependencyWait(*Before, Mask);
        else
          for (const EnteringClause &E : Analysis.getEnteringClauses(MBB))
            Sarvoth::addClauseDependencyWait(*E.Clause, Mask);
        // The first clause of the entry block has no clause before it in its block, so bits 6 and
        // 7 of its mask are also recorded in module metadata. A mask of 0xC1 is recorded as 0xC0,
        // and a mask without these bits as 0.
        if (ST.hasMessagepreloaddescriptor() && !ST.hasHwIssueTwox1670() && &MBB == &MF.front() &&
            C == R.BlockFirst)
          recordPrimaryShaderWait(Mask & 0xC0);
      }
    }

    if (!R.BranchIsBarrier)
      announceNextClause(MBB, C);
  }

  void recordPrimaryShaderWait(uint32_t Mask) {
    Function &F = MF.getFunction();
    LLVMContext &Ctx = F.getContext();
    // The list belongs to the module and gains one {function, mask} tuple per call, so entries of
    // different functions lie side by side.
    NamedMDNode *List = F.getParent()->getOrInsertNamedMetadata("sarvoth.primary.shader.wait");
    Metadata *Ops[] = {ValueAsMetadata::get(&F),
                       ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), Mask))};
    List->addOperand(MDTuple::get(Ctx, Ops));
  }

  /// The next clause's message indicator into clause C's header.
  void announceNextClause(MachineBasicBlock &MBB, unsigned C) {
    MachineInstr &V = *records()[C].Head;
    // The next clause is the next one in layout order, whatever the branch targets are. At the end
    // of the function, or before an empty block, Next stays -1 and nothing is announced.
    int Next = -1;
    const MachineBasicBlock *NextBlock = &MBB;
    if (C + 1 < Analysis.getBlockRange(MBB).second) {
      Next = int(C + 1);
    } else if (std::next(MBB.getIterator()) != MF.end() && !std::next(MBB.getIterator())->empty()) {
      NextBlock = &*std::next(MBB.getIterator());
      Next = int(Analysis.getBlockRange(*NextBlock).first);
    }
    if (Next < 0 || !records()[Next].IsBundle)
      return;
    MachineInstr *N = records()[Next].Head;
    unsigned Base = 0;
    // A viewport transform clause is the last of its block.
    if (Analysis.getLastNonDebug(*NextBlock) == Next && Sarvoth::isViewportTransformClause(*N, Base)) {
      // A viewport transform clause is announced by its kind and not by the message group in its
      // header; one that is not a store gets no indicator at all.
      if (Sarvoth::isViewportTransformStore(Base))
        setFlag(V, nextClauseIndicator(FirstMessage + 1)); // "nmi_al"
      return;
    }
    if (int32_t Flag = nextClauseIndicator(ShaderFlow::getField(headerOf(*N), MessageGroup)))
      setFlag(V, Flag);
  }

  /// td on the clauses after which no convergent instruction runs any more.
  void markTerminateDiscarded() {
    // A block in Ancestors can still reach a convergent clause, so nothing in it is marked. A
    // convergent block inside a loop is its own ancestor and is skipped the same way.
    SmallPtrSet<MachineBasicBlock *, 8> Convergent;
    for (MachineBasicBlock &MBB : MF)
      for (MachineInstr &Clause : MBB)
        if (Clause.isBundle() && Clause.isConvergent())
          Convergent.insert(&MBB);
    SmallPtrSet<MachineBasicBlock *, 16> Ancestors;
    for (MachineBasicBlock *MBB : Convergent)
      SarvothFinalize::collectAncestorBlocks(MBB, Ancestors);
    for (MachineBasicBlock &MBB : MF) {
      if (Ancestors.count(&MBB))
        continue;
      // In a block that holds the last convergent clauses, the backward walk stops after marking
      // the final one. With clauses c0, c1 (convergent) and c2, c2 and c1 are marked and c0 is
      // not.
      bool Stop = Convergent.count(&MBB);
      for (auto It = MBB.rbegin(); It != MBB.rend(); ++It) {
        if (!It->isBundle())
          continue;
        setFlag(*It, TerminateDiscarded);
        if (Stop && It->isConvergent())
          break;
      }
    }
  }

  MachineFunction &MF;
  const SarvothSubtarget &ST;
  SarvothMachineFunctionInfo &FuncInfo;
  AAResults *AA;
  SarvothClauseDepAnalysis Analysis;
  /// The slot each clause was given, by record; -1 when none was.
  std::vector<int8_t> SlotOf;
  // Set once a slot has been given; while it is false, finishClause skips the waits and staging
  // barriers of the analysis.
  bool AnySlot = false;
};

} // namespace

bool SarvothFinalize::runOnMachineFunction(MachineFunction &MF) {
  FinalizeRun(MF, &getAnalysis<AAResultsWrapperPass>().getAAResults()).run();
  return true;
}

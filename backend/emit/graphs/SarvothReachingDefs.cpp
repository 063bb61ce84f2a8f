//===- SarvothReachingDefs.cpp - Reaching definitions for graph edges -----===//

#include "SarvothReachingDefs.h"

#include "SarvothInstrProperties.h"

#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/Support/raw_ostream.h"

#include <deque>

using namespace llvm;

// Solves two forward analyses of which definitions reach which instructions: one for physical
// registers, one for a single abstract memory slot. Control runs from run() through prepare(),
// which builds the block states, to solve(), which computes GEN and repeats transfer() until the
// OUT maps stop changing. After that runBlock() replays a block from the union of its
// predecessors' OUT maps; for registers this fills Uses, for memory it feeds an empty hook. States
// read each other's OUT through the solver, so getOut() and predecessorOut() give final answers
// only once solve() has returned. The maps hold bare instruction pointers and mean something only
// while those instructions exist.
SarvothDefsBlockState::~SarvothDefsBlockState() = default;
SarvothDataFlowSolver::~SarvothDataFlowSolver() = default;

// MBB.instrs() visits the instructions inside a bundle as well as its header, so a BUNDLE header,
// which sums up their operands, must not count as a reader or writer of its own. A DBG_VALUE
// mentions registers for the debugger only and must not create data edges.
static bool isSkippedByWalks(const MachineInstr &MI) {
  return MI.getOpcode() == TargetOpcode::BUNDLE || MI.getOpcode() == TargetOpcode::DBG_VALUE;
}

/// Merges every set of From into To.
template <typename Map> static void mergeInto(Map &To, const Map &From) {
  // To[Key] creates a missing set first. Merging the same map twice changes nothing, which lets
  // the solver repeat its passes.
  for (const auto &[Key, Defs] : From)
    To[Key].insert(Defs.begin(), Defs.end());
}

namespace {
/// A block state with its two definition maps.
template <typename MapT> class DefsBlockState : public SarvothDefsBlockState {
public:
  using SarvothDefsBlockState::SarvothDefsBlockState;
  // Definitions alive at the end of the block; this is what successors read.
  MapT Out;
  // What the block leaves behind when it starts from an empty map; transfer() reads it and leaves
  // it unchanged.
  MapT Gen;
};
} // namespace

/// The OUT (or GEN) map of MBB's state; empty without a state.
template <typename MapT>
static const MapT &stateMap(const SarvothDataFlowSolver &S, const MachineBasicBlock &MBB, bool Out) {
  static const MapT Empty;
  // The cast is unchecked: MapT has to be the map type of the states that S's prepare() created,
  // so each solver passes its own DefMap. The static empty map gives the returned reference
  // something to bind to when there is no state.
  auto *State = static_cast<DefsBlockState<MapT> *>(S.getState(&MBB));
  return State ? (Out ? State->Out : State->Gen) : Empty;
}

/// The union of the OUT maps of MBB's predecessors.
template <typename MapT>
static MapT predecessorUnion(const SarvothDataFlowSolver &S, const MachineBasicBlock &MBB) {
  MapT M;
  // A block that loops to itself is among its own predecessors and contributes its own OUT. A
  // block without predecessors starts from an empty map.
  for (const MachineBasicBlock *Pred : MBB.predecessors())
    mergeInto(M, stateMap<MapT>(S, *Pred, true));
  return M;
}

SarvothDefsBlockState *SarvothDataFlowSolver::getState(const MachineBasicBlock *MBB) const {
  auto Found = States.find(MBB);
  return Found == States.end() ? nullptr : Found->second.get();
}

// Blocks that no path from the entry reaches are absent from the order, so solve() never transfers
// them and their OUT stays as computeGen() left it: empty for registers, equal to GEN for memory.
// For an entry block 0 with edges 0 -> 1 and 1 -> 0 the order is 0, 1, 0.
std::vector<const MachineBasicBlock *> SarvothDataFlowSolver::getBlockOrder() const {
  if (SingleBlock)
    return {SingleBlock};
  std::vector<const MachineBasicBlock *> Order;
  if (MF.empty())
    return Order;
  std::vector<bool> Visited(MF.getNumBlockIDs(), false);
  std::deque<const MachineBasicBlock *> Queue;
  const MachineBasicBlock *Entry = &MF.front();
  Queue.push_back(Entry);
  // The entry block is not marked when it is queued: a loop back to it
  // queues it once more, which leaves the fixed point unchanged.
  while (!Queue.empty()) {
    const MachineBasicBlock *MBB = Queue.front();
    Queue.pop_front();
    Order.push_back(MBB);
    for (const MachineBasicBlock *Succ : MBB->successors()) {
      // A block number of -1 turns into a huge unsigned value, which the size test rejects before
      // Visited is indexed.
      unsigned N = unsigned(Succ->getNumber());
      if (N < Visited.size() && !Visited[N]) {
        Visited[N] = true;
        Queue.push_back(Succ);
      }
    }
  }
  return Order;
}

void SarvothDataFlowSolver::solve() {
  // GEN must exist for every state before the first transfer. The pointer order of States does not
  // matter here, since computeGen() looks at its own block only.
  for (auto &[MBB, State] : States)
    State->computeGen();
  std::vector<const MachineBasicBlock *> Order = getBlockOrder();
  bool Changed = true;
  while (Changed) {
    Changed = false;
    // The |= runs transfer() for each block even after one has changed; a short-circuiting ||
    // would skip the rest of the pass. The last pass is the one that finds no change.
    for (const MachineBasicBlock *MBB : Order)
      if (SarvothDefsBlockState *State = getState(MBB))
        Changed |= State->transfer();
  }
}

void SarvothDataFlowSolver::dump() const {
  raw_ostream &OS = errs();
  OS << "Data Flow Analysis:\n";
  // Walking MF instead of States, which is sorted by address, prints the blocks in function order.
  for (const MachineBasicBlock &MBB : MF) {
    OS << "BB#" << MBB.getNumber() << ":\n";
    if (SarvothDefsBlockState *State = getState(&MBB))
      State->dump();
  }
}

//===----------------------------------------------------------------------===//
// Registers.
//===----------------------------------------------------------------------===//

namespace {
class RegDefsBlockState : public DefsBlockState<SarvothRegReachingDefs::DefMap> {
public:
  RegDefsBlockState(const MachineBasicBlock &MBB, const SarvothRegReachingDefs &Solver)
      : DefsBlockState(MBB), Solver(Solver) {}

  void computeGen() override {
    Gen.clear();
    for (const MachineInstr &MI : MBB.instrs()) {
      if (isSkippedByWalks(MI))
        continue;
      // Definitions come first; implicit ones count here.
      for (const MachineOperand &MO : MI.operands()) {
        if (!MO.isReg())
          continue;
        if (!MO.isDef())
          break;
        // Assignment, not insertion: a later write in the block replaces an earlier one, so GEN
        // keeps the last writer of each register.
        Solver.forEachTracked(MO.getReg(), [&](unsigned C) { Gen[C] = {&MI}; });
      }
    }
  }

  // Computes OUT = GEN plus whatever the predecessors pass on for registers missing from GEN. With
  // GEN {r1: A} and a predecessor OUT of {r1: B, r2: C}, the result is {r1: A, r2: C}. OUT is
  // rebuilt from nothing, and the moved-out old map serves only for the comparison at the end.
  bool transfer() override {
    SarvothRegReachingDefs::DefMap Old = std::move(Out);
    Out.clear();
    if (!Solver.isSingleBlock())
      for (const MachineBasicBlock *Pred : MBB.predecessors())
        if (Solver.getState(Pred))
          for (const auto &[Reg, Defs] : Solver.getOut(*Pred))
            if (!Gen.count(Reg))
              Out[Reg].insert(Defs.begin(), Defs.end());
    mergeInto(Out, Gen);
    return Out != Old;
  }

  // Register states print nothing, so a dump of this analysis shows just the block headings.
  void dump() const override {}

private:
  const SarvothRegReachingDefs &Solver;
};
} // namespace

// Tracked stays null for a target without register classes; forEachTracked() then does nothing and
// the maps remain empty.
SarvothRegReachingDefs::SarvothRegReachingDefs(const MachineFunction &MF)
    : SarvothDataFlowSolver(MF, nullptr), TRI(MF.getSubtarget().getRegisterInfo()),
      Tracked(TRI && TRI->getNumRegClasses() ? TRI->getRegClass(0) : nullptr) {}

// The block must already belong to a function, because its parent is dereferenced here.
SarvothRegReachingDefs::SarvothRegReachingDefs(const MachineBasicBlock &MBB)
    : SarvothDataFlowSolver(*MBB.getParent(), &MBB), TRI(MBB.getParent()->getSubtarget().getRegisterInfo()),
      Tracked(TRI && TRI->getNumRegClasses() ? TRI->getRegClass(0) : nullptr) {}

SarvothRegReachingDefs::~SarvothRegReachingDefs() = default;

template <typename Fn> void SarvothRegReachingDefs::forEachTracked(unsigned Reg, Fn F) const {
  if (!Tracked || !Register::isPhysicalRegister(Reg))
    return;
  // Splitting a register into its tracked parts lets overlapping accesses meet under the same key.
  // If a pair P is outside class 0 but its halves H0 and H1 are members, a write of P calls F for
  // H0 and H1, and a later read of H1 alone finds that write.
  for (MCSubRegIterator Sub(Reg, TRI, /*IncludeSelf=*/true); Sub.isValid(); ++Sub)
    if (Tracked->contains(*Sub))
      F(unsigned(*Sub));
}

// The reference points into the block's state, so it dies when prepare() clears States.
const SarvothRegReachingDefs::DefMap &SarvothRegReachingDefs::getOut(const MachineBasicBlock &MBB) const {
  return stateMap<DefMap>(*this, MBB, true);
}

const SarvothRegReachingDefs::DefMap &SarvothRegReachingDefs::getGen(const MachineBasicBlock &MBB) const {
  return stateMap<DefMap>(*this, MBB, false);
}

SarvothRegReachingDefs::DefMap SarvothRegReachingDefs::predecessorOut(const MachineBasicBlock &MBB) const {
  return predecessorUnion<DefMap>(*this, MBB);
}

// Clearing first allows a second call to start from fresh states. In single-block mode only that
// block gets a state.
void SarvothRegReachingDefs::prepare() {
  States.clear();
  if (SingleBlock) {
    States.emplace(SingleBlock, std::make_unique<RegDefsBlockState>(*SingleBlock, *this));
  } else {
    for (const MachineBasicBlock &MBB : MF)
      States.emplace(&MBB, std::make_unique<RegDefsBlockState>(MBB, *this));
  }
  solve();
}

void SarvothRegReachingDefs::run() {
  prepare();
  if (SingleBlock) {
    runBlock(*SingleBlock);
    return;
  }
  // The replay needs the final OUT maps, so it starts only after prepare() has solved the whole
  // function.
  for (const MachineBasicBlock &MBB : MF)
    runBlock(MBB);
}

void SarvothRegReachingDefs::recordUses(const MachineInstr &MI, const DefMap &Reaching) {
  for (unsigned O = 0, E = MI.getNumOperands(); O < E; ++O) {
    // O counts all operands of MI, not just reads: in r2 = ADD r0, r1 the reads are recorded under
    // 1 and 2.
    const MachineOperand &MO = MI.getOperand(O);
    if (!MO.isReg() || MO.isDef() || MO.isImplicit())
      continue;
    forEachTracked(MO.getReg(), [&](unsigned C) {
      auto Found = Reaching.find(C);
      // A register with no known definition, such as one live into the function, gets no entry.
      // The set is copied, so later changes to the running map do not alter recorded uses.
      if (Found != Reaching.end())
        Uses[&MI][O][C] = Found->second;
    });
  }
}

void SarvothRegReachingDefs::runBlock(const MachineBasicBlock &MBB) {
  DefMap M = SingleBlock ? DefMap() : predecessorOut(MBB);
  for (const MachineInstr &MI : MBB.instrs()) {
    if (isSkippedByWalks(MI))
      continue;
    // Reads are recorded before MI's own writes enter M; otherwise r1 = ADD r1, r0 would appear to
    // read its own result.
    recordUses(MI, M);
    // A KILL's reads are recorded, but its definitions do not enter M, so later reads still find
    // the earlier writer.
    if (MI.getOpcode() == TargetOpcode::KILL)
      continue;
    for (const MachineOperand &MO : MI.operands()) {
      if (!MO.isReg() || MO.isImplicit())
        continue;
      if (!MO.isDef())
        break;
      forEachTracked(MO.getReg(), [&](unsigned C) { M[C] = {&MI}; });
    }
  }
}

//===----------------------------------------------------------------------===//
// Memory.
//===----------------------------------------------------------------------===//

namespace {
// The low four bits of the properties hold the kind, and 0x10 overrides it: 0x09 adds, 0x0A
// replaces, while 0x1A is ignored although its low bits are 10.
constexpr unsigned NoMessageBit = 0x10;
constexpr unsigned KindMemAdd = 9;
constexpr unsigned KindMemReplace = 10;

StringRef locationName(SarvothMemLocation L) { return L == SarvothMemLocation::Mem ? "mem" : "none"; }

class MemDefsBlockState : public DefsBlockState<SarvothMemReachingDefs::DefMap> {
public:
  MemDefsBlockState(const MachineBasicBlock &MBB, const SarvothMemReachingDefs &Solver)
      : DefsBlockState(MBB), Solver(Solver) {}

  void replay(SarvothMemReachingDefs::DefMap &M) const {
    for (const MachineInstr &MI : MBB.instrs())
      SarvothMemReachingDefs::apply(MI, M);
  }

  void computeGen() override {
    Gen.clear();
    replay(Gen);
    // transfer() never clears OUT and may return early, so OUT has to begin as GEN.
    Out = Gen;
  }

  bool transfer() override {
    auto Found = Gen.find(SarvothMemLocation::Mem);
    // If GEN is a single replacing instruction, it wipes out anything arriving from predecessors,
    // and OUT already equals GEN. A replace followed by an add gives a set of two and takes the
    // full path below.
    if (Found != Gen.end() && Found->second.size() == 1) {
      unsigned Props = Sarvoth::getInstrProperties(**Found->second.begin());
      if (!(Props & NoMessageBit) && (Props & 0xF) == KindMemReplace)
        return false;
    }
    SarvothMemReachingDefs::DefMap Old = Out;
    for (const MachineBasicBlock *Pred : MBB.predecessors())
      if (Solver.getState(Pred))
        mergeInto(Out, Solver.getOut(*Pred));
    // Replaying over the joined map drops incoming definitions at a replacing instruction. With R
    // replacing and A adding after it, {X, R, A} becomes {R} and then {R, A}.
    replay(Out);
    return Out != Old;
  }

  static void dumpMap(raw_ostream &OS, const SarvothMemReachingDefs::DefMap &M) {
    for (const auto &[Location, Defs] : M) {
      OS << "  " << locationName(Location) << ":\n";
      // The set is ordered by address, so the printing order need not follow program order.
      for (const MachineInstr *MI : Defs) {
        OS << "    ";
        MI->print(OS);
      }
    }
  }

  void dump() const override {
    raw_ostream &OS = errs();
    OS << "Gens:\n";
    dumpMap(OS, Gen);
    OS << "Outs:\n";
    dumpMap(OS, Out);
  }

private:
  const SarvothMemReachingDefs &Solver;
};
} // namespace

// Shared by GEN, transfer() and runBlock(), so they agree on what an instruction does to memory.
// Only the Mem key is ever created; other kinds leave M untouched.
void SarvothMemReachingDefs::apply(const MachineInstr &MI, DefMap &M) {
  unsigned Props = Sarvoth::getInstrProperties(MI);
  if (Props & NoMessageBit)
    return;
  switch (Props & 0xF) {
  case KindMemAdd:
    M[SarvothMemLocation::Mem].insert(&MI);
    break;
  case KindMemReplace:
    M[SarvothMemLocation::Mem] = {&MI};
    break;
  default:
    break;
  }
}

SarvothMemReachingDefs::SarvothMemReachingDefs(const MachineFunction &MF) : SarvothDataFlowSolver(MF, nullptr) {}
SarvothMemReachingDefs::~SarvothMemReachingDefs() = default;

const SarvothMemReachingDefs::DefMap &SarvothMemReachingDefs::getOut(const MachineBasicBlock &MBB) const {
  return stateMap<DefMap>(*this, MBB, true);
}

const SarvothMemReachingDefs::DefMap &SarvothMemReachingDefs::getGen(const MachineBasicBlock &MBB) const {
  return stateMap<DefMap>(*this, MBB, false);
}

SarvothMemReachingDefs::DefMap SarvothMemReachingDefs::predecessorOut(const MachineBasicBlock &MBB) const {
  return predecessorUnion<DefMap>(*this, MBB);
}

void SarvothMemReachingDefs::prepare() {
  States.clear();
  for (const MachineBasicBlock &MBB : MF)
    States.emplace(&MBB, std::make_unique<MemDefsBlockState>(MBB, *this));
  solve();
}

void SarvothMemReachingDefs::run() {
  prepare();
  for (const MachineBasicBlock &MBB : MF)
    runBlock(MBB);
}

void SarvothMemReachingDefs::runBlock(const MachineBasicBlock &MBB) {
  DefMap M = predecessorOut(MBB);
  for (const MachineInstr &MI : MBB.instrs()) {
    // Unlike the register replay, MI is applied first, so an override of recordUses() sees a map
    // that already includes MI's own effect.
    apply(MI, M);
    recordUses(MI, M);
  }
}

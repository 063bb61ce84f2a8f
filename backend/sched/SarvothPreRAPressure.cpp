//===- SarvothPreRAPressure.cpp - Register pressure before allocation -----===//

#include "SarvothPreRAPressure.h"

#include "SarvothRegisterInfo.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Pass.h"
#include "llvm/Support/Timer.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <deque>

using namespace llvm;

// Turns register operands into ranges of slots and counts how many 32-bit registers are live at
// once. SarvothSlotMap gives the ranges, SlotVector stores them as bits and LiveSlotSet adds the
// counting. SarvothLiveInsEngine runs a backward and a forward fixpoint analysis in its
// constructor and merges them into live-in sets and a set of excluded slots.
// SarvothPressureTracker copies these into In and Out sets per block and answers queries by
// walking instructions backwards from a block's Out set. The lane count below must agree with the
// literal 8 in getNumSlots() and firstLane(), or slots and registers no longer match.
static constexpr unsigned LanesPerVirtReg = 8;

//===----------------------------------------------------------------------===//
// SlotVector
//===----------------------------------------------------------------------===//

SlotVector::SlotVector(unsigned Size, bool Value) : Size(Size), Words((Size + 31) / 32, Value ? ~0u : 0u) {
  clearTail();
}

// With Size 40 there are two words and the mask is (1 << 8) - 1, which keeps slots 32 to 39. When
// Size is a multiple of 32 there is no tail to clear, and the test also keeps back() off an empty
// vector when Size is 0.
void SlotVector::clearTail() {
  if (Size % 32)
    Words.back() &= (1u << (Size % 32)) - 1;
}

void SlotVector::set(unsigned First, unsigned Last) {
  for (unsigned S = First; S < Last; ++S)
    set(S);
}

void SlotVector::reset(unsigned First, unsigned Last) {
  for (unsigned S = First; S < Last; ++S)
    reset(S);
}

bool SlotVector::any(unsigned First, unsigned Last) const {
  for (unsigned S = First; S < Last; ++S)
    if (test(S))
      return true;
  return false;
}

bool SlotVector::none() const {
  return std::all_of(Words.begin(), Words.end(), [](uint32_t W) { return W == 0; });
}

// Masks off the bits below From in its word, then scans word by word. From 37 starts in word 1
// without its low five bits, so slots 32 to 36 are not reported again. A hit needs no check
// against Size because the tail bits are clear.
unsigned SlotVector::findNext(unsigned From) const {
  // Loops pass the last hit plus one, which can equal Size; when Size is a multiple of 32 there is
  // no word to read at that point.
  if (From >= Size)
    return Size;
  unsigned W = From / 32;
  uint32_t Bits = Words[W] & (~0u << (From % 32));
  while (true) {
    if (Bits)
      return W * 32 + countTrailingZeros(Bits);
    if (++W == Words.size())
      return Size;
    Bits = Words[W];
  }
}

void SlotVector::flip() {
  for (uint32_t &W : Words)
    W = ~W;
  // Inverting also sets the bits past Size, which findNext(), none() and operator== would
  // otherwise see as slots.
  clearTail();
}

SlotVector &SlotVector::operator|=(const SlotVector &O) {
  for (size_t I = 0, E = std::min(Words.size(), O.Words.size()); I != E; ++I)
    Words[I] |= O.Words[I];
  return *this;
}

SlotVector &SlotVector::operator&=(const SlotVector &O) {
  // Words that O lacks count as zero, so the intersection clears them, whereas the union above
  // leaves them as they are.
  for (size_t I = 0; I != Words.size(); ++I)
    Words[I] &= I < O.Words.size() ? O.Words[I] : 0;
  return *this;
}

SlotVector &SlotVector::reset(const SlotVector &O) {
  for (size_t I = 0, E = std::min(Words.size(), O.Words.size()); I != E; ++I)
    Words[I] &= ~O.Words[I];
  return *this;
}

//===----------------------------------------------------------------------===//
// Slot model
//===----------------------------------------------------------------------===//

SarvothSlotMap::SarvothSlotMap(const MachineFunction &MF)
    : TRI(*MF.getSubtarget().getRegisterInfo()), MRI(MF.getRegInfo()), NumUnits(TRI.getNumRegUnits()),
      NumVirtRegs(MRI.getNumVirtRegs()) {}

// The class size in whole words, kept within 1 to 8. A 96-bit class gives 3; a class under 32 bits
// would give 0 and is raised to 1, so that a live register never counts as nothing. A register
// without a class also counts as one word.
unsigned SarvothSlotMap::virtRegWords(Register VReg) const {
  const TargetRegisterClass *RC = MRI.getRegClassOrNull(VReg);
  if (!RC)
    return 1;
  unsigned Words = TRI.getRegSizeInBits(*RC) / 32;
  assert(Words <= LanesPerVirtReg && "a register class wider than eight lanes");
  return std::max(1u, std::min(Words, LanesPerVirtReg));
}

std::pair<unsigned, unsigned> SarvothSlotMap::slotRange(Register Reg, unsigned SubIdx) const {
  if (Reg.isPhysical()) {
    // An index with no matching physical sub-register leaves Reg unchanged, so the range is then
    // that of the whole register.
    if (SubIdx)
      if (MCRegister Sub = TRI.getSubReg(Reg, SubIdx))
        Reg = Sub;
    // Spans the lowest to the highest register unit: units 12 and 13 give {12, 14}. Units numbered
    // in between are covered too. A register without units leaves First above Last and yields the
    // empty range {0, 0}.
    unsigned First = ~0u, Last = 0;
    for (MCRegUnitIterator U(Reg.asMCReg(), &TRI); U.isValid(); ++U) {
      First = std::min(First, unsigned(*U));
      Last = std::max(Last, unsigned(*U) + 1);
    }
    return First < Last ? std::make_pair(First, Last) : std::make_pair(0u, 0u);
  }
  unsigned Base = firstLane(Reg);
  if (!SubIdx)
    return {Base, Base + virtRegWords(Reg)};
  uint64_t Mask = TRI.getSubRegIndexLaneMask(SubIdx).getAsInteger();
  if (!Mask)
    return {Base, Base};
  // The lowest and highest set bits bound the range: mask 0b1100 gives Lo 2 and Hi 4, hence lanes
  // 2 and 3. A mask with a hole also covers the lanes inside the hole.
  unsigned Lo = countTrailingZeros(Mask), Hi = 64 - countLeadingZeros(Mask);
  assert(Hi <= LanesPerVirtReg && "a lane mask beyond eight lanes");
  return {Base + Lo, Base + std::min(Hi, LanesPerVirtReg)};
}

Register SarvothSlotMap::slotRegister(unsigned Slot) const {
  if (Slot < NumUnits)
    return *MCRegUnitRootIterator(Slot, &TRI);
  // The division drops the lane number: with 100 units, slot 117 lies 17 past the units and so is
  // lane 1 of virtual register 2.
  return Register::index2VirtReg((Slot - NumUnits) / LanesPerVirtReg);
}

bool SarvothSlotMap::unitHasTwoRoots(unsigned Unit) const {
  MCRegUnitRootIterator R(Unit, &TRI);
  ++R;
  return R.isValid();
}

// Debug operands are left out so that debug information cannot change the measured pressure.
bool llvm::isSlotOperand(const MachineOperand &MO) {
  return MO.isReg() && MO.getReg() && !MO.isDebug();
}

//===----------------------------------------------------------------------===//
// LiveSlotSet
//===----------------------------------------------------------------------===//

bool LiveSlotSet::anyLane(unsigned Slot) const {
  // Slot must be a virtual one, because firstLane() works on a virtual register's index; kill()
  // and define() test isVirtualSlot() before they call this.
  unsigned First = Map->firstLane(Map->slotRegister(Slot));
  return Live.any(First, First + LanesPerVirtReg);
}

// Each slot is cleared before anyLane() looks, so a virtual register is freed once, by its last
// lane. With both lanes of a two-word register live, clearing lane 0 frees nothing and clearing
// lane 1 frees 2. Slots already dead are skipped, so a repeated kill does not count twice.
unsigned LiveSlotSet::kill(std::pair<unsigned, unsigned> Range, bool Count) {
  unsigned Freed = 0;
  for (unsigned S = Range.first; S < Range.second; ++S) {
    if (!Live.test(S))
      continue;
    Live.reset(S);
    if (!Count)
      continue;
    if (!Map->isVirtualSlot(S))
      ++Freed;
    else if (!anyLane(S))
      Freed += Map->virtSlotWords(S);
  }
  return Freed;
}

// Here anyLane() is asked before the slot is set, the reverse of kill(), so the first lane to go
// live adds the full size and the others add nothing: 2, then 0, for a two-word register. Excluded
// slots stay clear.
unsigned LiveSlotSet::define(std::pair<unsigned, unsigned> Range, const SlotVector *Exclusion, bool Count) {
  unsigned Added = 0;
  for (unsigned S = Range.first; S < Range.second; ++S) {
    if (Live.test(S) || (Exclusion && Exclusion->test(S)))
      continue;
    if (Count) {
      if (!Map->isVirtualSlot(S))
        ++Added;
      else if (!anyLane(S))
        Added += Map->virtSlotWords(S);
    }
    Live.set(S);
  }
  return Added;
}

unsigned LiveSlotSet::count() const {
  unsigned N = 0;
  unsigned Units = Map->getNumUnits();
  for (unsigned S = Live.findNext(0); S < Live.size(); S = Live.findNext(S + 1)) {
    if (S < Units) {
      N += Map->unitHasTwoRoots(S) ? 2 : 1;
      continue;
    }
    N += Map->virtSlotWords(S);
    // One count per register: go on after its lanes.
    S = Map->firstLane(Map->slotRegister(S)) + LanesPerVirtReg - 1;
  }
  return N;
}

void LiveSlotSet::print(raw_ostream &OS) const {
  const TargetRegisterInfo &TRI = Map->getRegisterInfo();
  unsigned Units = Map->getNumUnits();
  for (unsigned S = Live.findNext(0); S < Live.size(); S = Live.findNext(S + 1)) {
    if (S < Units) {
      for (MCRegUnitRootIterator R(S, &TRI); R.isValid(); ++R)
        OS << ' ' << TRI.getName(*R);
      continue;
    }
    Register V = Map->slotRegister(S);
    OS << " %vreg" << V.virtRegIndex() << '(' << Map->virtRegWords(V) << ')';
    // Stops on the register's last lane, so that the loop's S + 1 begins at the next register and
    // each one is printed once.
    S = Map->firstLane(V) + LanesPerVirtReg - 1;
  }
}

//===----------------------------------------------------------------------===//
// Liveness and undefined values
//===----------------------------------------------------------------------===//

/// The blocks reached breadth-first over successors from the first block,
/// each once; only Only when it is given.
static std::vector<const MachineBasicBlock *> breadthFirstOrder(const MachineFunction &MF,
                                                                const MachineBasicBlock *Only) {
  if (Only)
    return {Only};
  std::vector<const MachineBasicBlock *> Order;
  if (MF.empty())
    return Order;
  BitVector Seen(MF.getNumBlockIDs());
  std::deque<const MachineBasicBlock *> Queue{&MF.front()};
  Seen.set(MF.front().getNumber());
  while (!Queue.empty()) {
    const MachineBasicBlock *B = Queue.front();
    Queue.pop_front();
    Order.push_back(B);
    for (const MachineBasicBlock *S : B->successors())
      if (!Seen.test(S->getNumber())) {
        // Marked on entering the queue rather than on leaving it, so a block reached from two
        // queued predecessors is still queued once.
        Seen.set(S->getNumber());
        Queue.push_back(S);
      }
  }
  return Order;
}

/// Calls F on Only when it is given, else on every block of MF in order.
template <typename Fn> static void forEachCovered(const MachineFunction &MF, const MachineBasicBlock *Only, Fn F) {
  if (Only) {
    F(*Only);
    return;
  }
  for (const MachineBasicBlock &MBB : MF)
    F(MBB);
}

SarvothLiveness::SarvothLiveness(const SarvothSlotMap &Map, const MachineFunction &MF,
                                 const MachineBasicBlock *Only)
    : Map(Map), Order(breadthFirstOrder(MF, Only)) {
  // Scans a block bottom-up, so the topmost access to a slot decides its state. Gen ends up with
  // the slots read before the block writes them, and NotKill with those that may pass from the
  // block's end to its start.
  auto Add = [&](const MachineBasicBlock &MBB) {
    LiveSlotSet G(Map), NK(Map);
    NK.bits().flip();
    for (auto I = MBB.rbegin(), E = MBB.rend(); I != E; ++I) {
      const MachineInstr &MI = *I;
      if (MI.isDebugInstr())
        continue;
      // Definitions are cleared before uses are set because an instruction reads its inputs before
      // it writes its results. A slot that it both reads and writes must end up live above it; the
      // other order would lose that read.
      for (const MachineOperand &MO : MI.operands())
        if (isSlotOperand(MO) && MO.isDef()) {
          auto R = Map.slotRange(MO.getReg(), MO.getSubReg());
          G.bits().reset(R.first, R.second);
          NK.bits().reset(R.first, R.second);
        }
      for (const MachineOperand &MO : MI.operands())
        if (isSlotOperand(MO) && MO.readsReg() && MO.isUse()) {
          auto R = Map.slotRange(MO.getReg(), MO.getSubReg());
          G.bits().set(R.first, R.second);
          NK.bits().set(R.first, R.second);
        }
    }
    Gen.emplace(MBB.getNumber(), std::move(G));
    NotKill.emplace(MBB.getNumber(), std::move(NK));
  };
  // Unreachable blocks get records too; only the order leaves them out.
  forEachCovered(MF, Only, Add);
}

// Repeats In = In | (successors' In & NotKill) until a full round changes nothing. In is stored in
// Gen itself, so it begins as the block's own reads and only gains slots, which guarantees an end.
// Taking the breadth-first order backwards tends to reach successors first, so changes travel up
// in fewer rounds.
void SarvothLiveness::solve() {
  bool Changed = true;
  while (Changed) {
    Changed = false;
    for (auto I = Order.rbegin(), E = Order.rend(); I != E; ++I) {
      const MachineBasicBlock *B = *I;
      SlotVector Out(Map.getNumSlots());
      for (const MachineBasicBlock *S : B->successors())
        if (covers(*S))
          Out |= liveIn(*S).bits();
      Out &= notKill(*B).bits();
      SlotVector &In = liveIn(*B).bits();
      SlotVector New = In;
      New |= Out;
      if (New != In) {
        In = std::move(New);
        Changed = true;
      }
    }
  }
}

void SarvothLiveness::print(raw_ostream &OS) const {
  OS << "Data Flow Analysis:\n";
  for (const auto &G : Gen) {
    OS << "BB#" << G.first << ":\n  Gens : ";
    G.second.print(OS);
    OS << "\n  Kills: ";
    // A copy, because flipping the stored set in place would change the analysis result.
    LiveSlotSet Kills = NotKill.find(G.first)->second;
    Kills.bits().flip();
    Kills.print(OS);
    OS << '\n';
  }
}

SarvothUndefinedValues::SarvothUndefinedValues(const SarvothLiveness &Liveness, const MachineFunction &MF,
                                               const MachineBasicBlock *Only)
    : Liveness(Liveness), Order(breadthFirstOrder(MF, Only)) {
  auto Add = [&](const MachineBasicBlock &MBB) {
    SlotVector Dead = Liveness.liveIn(MBB).bits();
    Dead.flip();
    F.emplace(MBB.getNumber(), std::move(Dead));
  };
  forEachCovered(MF, Only, Add);
}

// Each block's set takes in those of its predecessors until a full round adds nothing. Sets only
// grow, so the loop ends. Predecessors without a record contribute nothing.
void SarvothUndefinedValues::solve() {
  bool Changed = true;
  while (Changed) {
    Changed = false;
    for (const MachineBasicBlock *B : Order) {
      SlotVector &FB = F.find(B->getNumber())->second;
      SlotVector New = FB;
      for (const MachineBasicBlock *P : B->predecessors())
        if (const SlotVector *FP = deadOnSomePath(*P))
          New |= *FP;
      if (New != FB) {
        FB = std::move(New);
        Changed = true;
      }
    }
  }
}

const SlotVector *SarvothUndefinedValues::deadOnSomePath(const MachineBasicBlock &MBB) const {
  auto It = F.find(MBB.getNumber());
  return It == F.end() ? nullptr : &It->second;
}

void SarvothUndefinedValues::print(raw_ostream &OS) const {
  OS << "Data Flow Analysis:\n";
  for (const auto &B : F) {
    OS << "BB#" << B.first << ":\nGens: ";
    // Copied only to obtain a set tied to the slot map; its bits are replaced at once.
    LiveSlotSet S(Liveness.liveIn(*Order.front()));
    S.bits() = B.second;
    S.print(OS);
    OS << '\n';
  }
}

SarvothLiveInsEngine::SarvothLiveInsEngine(const MachineFunction &MF, const MachineBasicBlock *Only)
    : Map(MF), Liveness(Map, MF, Only), Undefined(Liveness, MF, Only), Undefs(Map.getNumSlots()) {
  Liveness.solve();
  Undefined.solve();
  // Masks Never below, so that physical register units do not enter Undefs.
  SlotVector Virtual(Map.getNumSlots());
  Virtual.set(Map.getNumUnits(), Map.getNumSlots());
  auto Combine = [&](const MachineBasicBlock &B) {
    SlotVector A(Map.getNumSlots());
    for (const MachineBasicBlock *P : B.predecessors())
      if (const SlotVector *FP = Undefined.deadOnSomePath(*P))
        A |= *FP;
    SlotVector &In = Liveness.liveIn(B).bits();
    // Taken before In is narrowed, because the slots wanted here are among those that the
    // narrowing removes.
    SlotVector Never = In;
    Never.reset(A);
    Never &= Virtual;
    Undefs |= Never;
    In &= A;
    // Added after the intersection, which could clear them. A block without predecessors has an
    // empty A and so ends up with exactly these registers.
    for (const MachineBasicBlock::RegisterMaskPair &LI : B.liveins()) {
      auto R = Map.slotRange(LI.PhysReg, 0);
      In.set(R.first, R.second);
    }
  };
  forEachCovered(MF, Only, Combine);
}

void SarvothLiveInsEngine::print(raw_ostream &OS) const {
  OS << "LiveInsEngine ";
  Liveness.print(OS);
  OS << "Undefs: ";
  LiveSlotSet S(Map);
  S.bits() = Undefs;
  S.print(OS);
  OS << '\n';
}

//===----------------------------------------------------------------------===//
// Pressure tracker
//===----------------------------------------------------------------------===//

SarvothPressureTracker::SarvothPressureTracker(const MachineFunction &MF, const MachineBasicBlock *Only)
    : Engine(MF, Only) {
  const auto &TRI = static_cast<const SarvothRegisterInfo &>(Engine.getSlotMap().getRegisterInfo());
  // Narrows the reserved registers to those treated as permanently live: restricted registers, the
  // four listed below and temporaries are taken out again.
  BitVector Reserved = TRI.computeReservedRegs(MF);
  BitVector Restricted = TRI.getRestrictedRegs(MF);
  Restricted.resize(Reserved.size());
  Reserved.reset(Restricted);
  for (unsigned R : {Sarvoth::DN, Sarvoth::HiddenReg, Sarvoth::RN, Sarvoth::RN1})
    if (R < Reserved.size())
      Reserved.reset(R);
  // Clearing R inside the loop does not disturb it, since find_next() looks only past R. A result
  // of -1 converts to unsigned(-1) and ends the loop.
  for (unsigned R = Reserved.find_first(); R != unsigned(-1) && R < Reserved.size(); R = Reserved.find_next(R))
    if (Sarvoth::isTemporaryReg(R))
      Reserved.reset(R);
  Counted = std::move(Reserved);

  const SarvothSlotMap &Map = Engine.getSlotMap();
  SlotVector CountedSlots(Map.getNumSlots());
  for (unsigned R : Counted.set_bits()) {
    auto Range = Map.slotRange(R, 0);
    CountedSlots.set(Range.first, Range.second);
  }
  auto Add = [&](const MachineBasicBlock &B) {
    BlockRecord Rec{Engine.liveIn(B), LiveSlotSet(Map)};
    // With a single block given, its successors need not have live-in sets to look up, so Out then
    // holds just the counted slots.
    for (const MachineBasicBlock *S : B.successors())
      if (!Only)
        Rec.Out.bits() |= Engine.liveIn(*S).bits();
    // Counted registers are live at both ends of a block, and the walks skip their definitions, so
    // writing one does not make it look dead above the write.
    Rec.In.bits() |= CountedSlots;
    Rec.Out.bits() |= CountedSlots;
    Records.emplace(B.getNumber(), std::move(Rec));
  };
  forEachCovered(MF, Only, Add);
}

const SarvothPressureTracker::BlockRecord &SarvothPressureTracker::blockRecord(const MachineBasicBlock &MBB) const {
  auto It = Records.find(MBB.getNumber());
  if (It == Records.end())
    report_fatal_error("pre-RA pressure asked about a block outside its analysis");
  return It->second;
}

// Turns the set live below MI into the set live above it. The first NumDefs operands are the
// explicit definitions and are killed first, so a register that MI both writes and reads stays
// live. Later operands matter only when they are uses, and slots in undefs() are never made live.
void SarvothPressureTracker::walkBack(LiveSlotSet &Live, const MachineInstr &MI) const {
  const SarvothSlotMap &Map = getSlotMap();
  unsigned NumDefs = MI.getDesc().getNumDefs();
  for (unsigned I = 0, E = MI.getNumOperands(); I != E; ++I) {
    const MachineOperand &MO = MI.getOperand(I);
    if (!isSlotOperand(MO))
      continue;
    if (I < NumDefs) {
      if (!isCounted(MO.getReg()))
        Live.kill(Map.slotRange(MO.getReg(), MO.getSubReg()), false);
    } else if (MO.isUse()) {
      Live.define(Map.slotRange(MO.getReg(), MO.getSubReg()), &Engine.undefs(), false);
    }
  }
}

// Results are cached by block number and region ends, with null standing for the block's end,
// where there is no instruction to point at. The reference stays valid across later calls because
// std::map does not move its elements. An entry reflects the instruction order at the time of its
// first query.
const std::pair<LiveSlotSet, LiveSlotSet> &SarvothPressureTracker::liveAt(const MachineBasicBlock &MBB,
                                                                           MachineBasicBlock::const_iterator Start,
                                                                           MachineBasicBlock::const_iterator End) {
  const MachineInstr *StartMI = Start == MBB.end() ? nullptr : &*Start;
  const MachineInstr *EndMI = End == MBB.end() ? nullptr : &*End;
  auto Key = std::make_tuple(MBB.getNumber(), StartMI, EndMI);
  auto It = Cache.find(Key);
  if (It != Cache.end())
    return It->second;
  const BlockRecord &Rec = blockRecord(MBB);
  LiveSlotSet AtEnd = Rec.Out;
  for (auto I = MBB.end(); I != End;) {
    --I;
    if (!I->isDebugInstr())
      walkBack(AtEnd, *I);
  }
  LiveSlotSet AtStart = Rec.In;
  // At the block's first instruction the recorded In set is the answer. Elsewhere the walk
  // continues from AtEnd, so the instructions below the region are passed only once.
  if (Start != MBB.begin()) {
    AtStart = AtEnd;
    for (auto I = End; I != Start;) {
      --I;
      if (!I->isDebugInstr())
        walkBack(AtStart, *I);
    }
  }
  return Cache.emplace(Key, std::make_pair(std::move(AtStart), std::move(AtEnd))).first->second;
}

// Keeps a running count beside the live set, so that no step needs a full recount. Samples are
// taken below the region and above each instruction: with 5 registers live below, an instruction
// that defines one live word and reads two words not yet live gives 5 - 1 + 2 = 6.
unsigned SarvothPressureTracker::peakPressure(const MachineBasicBlock &MBB, MachineBasicBlock::const_iterator Start,
                                              MachineBasicBlock::const_iterator End) {
  NamedRegionTimer T("Eval Register pressure", "Eval Register pressure", "Pre-RA Machine Scheduler",
                     "Pre-RA Machine Scheduler", TimePassesIsEnabled);
  if (Start == End)
    return 0;
  const SarvothSlotMap &Map = getSlotMap();
  // A copy, since the walk changes the set and the cached one must stay intact.
  LiveSlotSet Live = liveAt(MBB, End, End).second;
  int P = Live.count();
  int Peak = P;
  for (auto I = End; I != Start;) {
    --I;
    const MachineInstr &MI = *I;
    if (MI.isDebugInstr())
      continue;
    unsigned NumDefs = MI.getDesc().getNumDefs();
    // Definitions are released before uses are added, so a result and an operand that is live only
    // above this instruction are not counted together.
    for (unsigned Op = 0; Op < NumDefs && Op < MI.getNumOperands(); ++Op) {
      const MachineOperand &MO = MI.getOperand(Op);
      if (isSlotOperand(MO) && !isCounted(MO.getReg()))
        P -= Live.kill(Map.slotRange(MO.getReg(), MO.getSubReg()), true);
    }
    for (unsigned Op = NumDefs; Op < MI.getNumOperands(); ++Op) {
      const MachineOperand &MO = MI.getOperand(Op);
      if (isSlotOperand(MO) && MO.isUse())
        P += Live.define(Map.slotRange(MO.getReg(), MO.getSubReg()), &Engine.undefs(), true);
    }
    Peak = std::max(Peak, P);
  }
  return unsigned(std::max(Peak, 0));
}

//===- SarvothClauseConstantSet.cpp - Grouping a clause's constants -------===//

#include "SarvothClauseConstantSet.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/Support/MathExtras.h"

#include <tuple>

using namespace llvm;

ConstantValueRef::~ConstantValueRef() = default;
ConstantPlacement::~ConstantPlacement() = default;

ValueRefStorage EncoderValueRef::clone() const { return *this; }
bool EncoderValueRef::equalsExact(const ConstantValueRef &Other) const {
  return Value == static_cast<const EncoderValueRef &>(Other).Value;
}
bool EncoderValueRef::equalsLoose(const ConstantValueRef &Other) const {
  return Value.copyWithoutSelector() ==
         static_cast<const EncoderValueRef &>(Other).Value.copyWithoutSelector();
}

ValueRefStorage SchedulerValueRef::clone() const { return *this; }
bool SchedulerValueRef::equalsExact(const ConstantValueRef &Other) const {
  const ClauseConstant &O = static_cast<const SchedulerValueRef &>(Other).Constant;
  if (Constant.Kind != O.Kind)
    return false;
  if (Constant.Kind == ClauseConstant::Immediate)
    return Constant.Value == O.Value;
  return ClauseOperand::isSameValue(Constant.Operand, O.Operand);
}
bool SchedulerValueRef::equalsLoose(const ConstantValueRef &Other) const {
  const ClauseConstant &O = static_cast<const SchedulerValueRef &>(Other).Constant;
  if (Constant.Kind != O.Kind)
    return false;
  if (Constant.Kind == ClauseConstant::Immediate)
    return (Constant.Value & ~uint64_t(15)) == (O.Value & ~uint64_t(15));
  return ClauseOperand::isSameValue(Constant.Operand, O.Operand);
}

unsigned ConstantValueTable::intern(unsigned Mode, const ConstantValueRef &R) {
  for (const Entry &E : Entries)
    if (E.Mode == Mode && (Mode == LowHalf ? E.Ref->equalsLoose(R) : E.Ref->equalsExact(R)))
      return E.Id;
  unsigned Id = Entries.size();
  Entries.push_back({Id, Mode, R.clone(), 0});
  return Id;
}

void ConstantValueTable::clearUsed() {
  for (Entry &E : Entries)
    E.Used = 0;
}

//===----------------------------------------------------------------------===//
// Placements

void SingleSlotPlacement::markUsed() const { Table->Entries[Id].Used = 1; }

void SingleSlotPlacement::emit(ConstantSlot &Slot) const { Slot.push_back({Id, {}}); }

bool SingleSlotPlacement::isPlaced(const ConstantSolution &) const { return Table->Entries[Id].Used; }

PlacementStorage SingleSlotPlacement::cloneInto(ConstantValueTable &Other) const {
  return SingleSlotPlacement(Other, Id);
}

unsigned SingleSlotPlacement::probe(const ConstantSlot &Slot) const {
  return Slot.size() == 1 && Table->Entries[Slot.front().Id].Mode != Table->Entries[Id].Mode;
}

void PairSlotPlacement::markUsed() const {
  Table->Entries[First].Used = 1;
  Table->Entries[Second].Used = 1;
}

void PairSlotPlacement::emit(ConstantSlot &Slot) const {
  Slot.push_back({First, {}});
  Slot.push_back({Second, {}});
}

/// The slot whose records start with First and end with Second.
static ConstantSlot *findPairSlot(ConstantSolution &Solution, unsigned First, unsigned Second) {
  for (ConstantSlot &Slot : Solution)
    if (!Slot.empty() && Slot.front().Id == First && Slot.back().Id == Second)
      return &Slot;
  return nullptr;
}

bool PairSlotPlacement::isPlaced(const ConstantSolution &Solution) const {
  return Table->Entries[First].Used && Table->Entries[Second].Used &&
         findPairSlot(const_cast<ConstantSolution &>(Solution), First, Second);
}

PlacementStorage PairSlotPlacement::cloneInto(ConstantValueTable &Other) const {
  return PairSlotPlacement(Other, First, Second);
}

void SingleUsePlacement::emit(ConstantSlot &Slot) const { Slot.push_back({Id, *Uses}); }

void SingleUsePlacement::mergeUses(ConstantSolution &Solution) const {
  for (ConstantSlot &Slot : Solution)
    for (ConstantSlotEntry &Record : Slot)
      if (Record.Id == Id) {
        Record.Uses.append(Uses->begin(), Uses->end());
        return;
      }
}

PlacementStorage SingleUsePlacement::cloneInto(ConstantValueTable &Other) const {
  return SingleUsePlacement(Other, Id, Uses);
}

void PairUsePlacement::emit(ConstantSlot &Slot) const {
  Slot.push_back({First, *FirstUses});
  Slot.push_back({Second, *SecondUses});
}

void PairUsePlacement::mergeUses(ConstantSolution &Solution) const {
  for (ConstantSlot &Slot : Solution)
    for (unsigned I = 0; I + 1 < Slot.size(); ++I)
      if (Slot[I].Id == First && Slot[I + 1].Id == Second) {
        Slot[I].Uses.append(FirstUses->begin(), FirstUses->end());
        Slot[I + 1].Uses.append(SecondUses->begin(), SecondUses->end());
        return;
      }
}

PlacementStorage PairUsePlacement::cloneInto(ConstantValueTable &Other) const {
  return PairUsePlacement(Other, First, Second, FirstUses, SecondUses);
}

//===----------------------------------------------------------------------===//
// The solver

namespace {
using MatchKey = ConstantLayoutSolver::MatchIndex::Key;

/// Whether placing V also places U.
bool matches(const MatchKey &V, const MatchKey &U) {
  if (V.Pair)
    return U.Pair ? V.First == U.First && V.Second == U.Second
                  : U.First == V.First || U.First == V.Second;
  return !U.Pair && V.First == U.First;
}

MatchKey keyOf(const PlacementStorage &P) {
  return {P->isPair(), P->firstId(), P->isPair() ? static_cast<const PairSlotPlacement &>(*P).Second : 0u};
}

/// 64-bit words per row for a number of groups.
unsigned wordsFor(unsigned NumGroups) { return NumGroups > 64 ? (NumGroups + 63) / 64 : 1; }

uint64_t bit(unsigned G) { return uint64_t(1) << (G % 64); }

/// The number of bits set, for the few bits of a clause's groups (the
/// baseline x86-64 instruction set has no population count instruction).
unsigned bitsSet(uint64_t X) {
  unsigned N = 0;
  for (; X; X &= X - 1)
    ++N;
  return N;
}
} // namespace

void ConstantLayoutSolver::MatchIndex::recordMatch(unsigned A, unsigned H) {
  for (unsigned U = AltBegin[H]; U != AltBegin[H + 1]; ++U)
    if (matches(Keys[A], Keys[U])) {
      Absorbs[A * Words + H / 64] |= bit(H);
      if (Keys[U].Pair)
        AbsorbsPair[A * Words + H / 64] |= bit(H);
      return;
    }
}

void ConstantLayoutSolver::MatchIndex::reindex(unsigned NewWords) {
  Words = NewWords;
  Absorbs.assign(Keys.size() * Words, 0);
  AbsorbsPair.assign(Keys.size() * Words, 0);
  for (unsigned G = 0; G != numGroups(); ++G)
    for (unsigned A = AltBegin[G]; A != AltBegin[G + 1]; ++A)
      for (unsigned H = 0; H != numGroups(); ++H)
        if (H != G)
          recordMatch(A, H);
}

void ConstantLayoutSolver::MatchIndex::addGroup(const ConstantGroup &Group) {
  unsigned G = numGroups();
  for (const PlacementStorage &P : Group)
    Keys.push_back(keyOf(P));
  AltBegin.push_back(Keys.size());
  if (wordsFor(G + 1) != Words)
    return reindex(wordsFor(G + 1));
  Absorbs.resize(Keys.size() * Words);
  AbsorbsPair.resize(Keys.size() * Words);
  for (unsigned A = AltBegin[G]; A != AltBegin[G + 1]; ++A)
    for (unsigned H = 0; H != G; ++H)
      recordMatch(A, H);
  for (unsigned A = 0; A != AltBegin[G]; ++A)
    recordMatch(A, G);
}

void ConstantLayoutSolver::MatchIndex::removeLastGroup() {
  unsigned G = numGroups() - 1;
  Keys.truncate(AltBegin[G]);
  AltBegin.pop_back();
  Absorbs.truncate(Keys.size() * Words);
  AbsorbsPair.truncate(Keys.size() * Words);
  for (unsigned A = 0; A != Keys.size(); ++A) {
    Absorbs[A * Words + G / 64] &= ~bit(G);
    AbsorbsPair[A * Words + G / 64] &= ~bit(G);
  }
}

void ConstantLayoutSolver::MatchIndex::clear() {
  Keys.clear();
  AltBegin.assign(1, 0);
  Absorbs.clear();
  AbsorbsPair.clear();
  Words = 1;
}

void ConstantLayoutSolver::MatchIndex::solve(ArrayRef<ConstantGroup> Groups, ConstantSolution &Solution) const {
  assert(Groups.size() == numGroups() && "the index describes other groups");
  // The worklist, one bit per group: walking its bits upwards visits the
  // groups in their order.
  SmallVector<uint64_t, 1> Work(Words, 0);
  bool Left = false;
  for (unsigned G = 0; G != Groups.size(); ++G)
    if (!Groups[G].empty()) {
      Work[G / 64] |= bit(G);
      Left = true;
    }
  // The groups that alternative A absorbs among those left: (pairs, singles).
  auto Score = [&](unsigned A) {
    unsigned All = 0, Pairs = 0;
    for (unsigned W = 0; W != Words; ++W) {
      All += bitsSet(Absorbs[A * Words + W] & Work[W]);
      Pairs += bitsSet(AbsorbsPair[A * Words + W] & Work[W]);
    }
    return std::make_pair(Pairs, All - Pairs);
  };
  auto ForEachLeft = [&](const uint64_t *Mask, auto Fn) {
    for (unsigned W = 0; W != Words; ++W)
      for (uint64_t Bits = Mask[W] & Work[W]; Bits; Bits &= Bits - 1)
        Fn(W * 64 + countTrailingZeros(Bits));
  };

  while (Left) {
    // Pair groups first, then by the best alternative's matches (the first
    // best alternative of a group); the earlier group on a tie.
    bool HaveChosen = false;
    unsigned Chosen = 0, ChosenAlt = 0;
    std::tuple<bool, unsigned, unsigned> ChosenKey;
    ForEachLeft(Work.data(), [&](unsigned G) {
      unsigned Best = AltBegin[G];
      std::pair<unsigned, unsigned> BestScore = Score(Best);
      for (unsigned A = Best + 1; A != AltBegin[G + 1]; ++A) {
        std::pair<unsigned, unsigned> S = Score(A);
        if (S > BestScore) {
          Best = A;
          BestScore = S;
        }
      }
      std::tuple<bool, unsigned, unsigned> Key{Keys[AltBegin[G]].Pair, BestScore.first, BestScore.second};
      if (!HaveChosen || Key > ChosenKey) {
        HaveChosen = true;
        Chosen = G;
        ChosenAlt = Best - AltBegin[G];
        ChosenKey = Key;
      }
    });

    const ConstantGroup &Group = Groups[Chosen];
    unsigned Placed = ChosenAlt;
    ConstantSlot *Slot;
    if (Group[Placed]->isPair() || Solution.empty() || Solution.back().size() != 1) {
      Solution.emplace_back();
      Slot = &Solution.back();
    } else {
      Slot = &Solution.back();
      // The slot must end with one low and one high half.
      if (Group[Placed]->probe(*Slot) == 0)
        Placed = (Placed + 1) % Group.size();
    }
    Group[Placed]->markUsed();
    Group[Placed]->emit(*Slot);

    // The groups the placed alternative absorbs merge their uses, each through
    // its first alternative that matches, and leave with the chosen group.
    unsigned A = AltBegin[Chosen] + Placed;
    SmallVector<uint64_t, 1> Absorbed(Absorbs.begin() + A * Words, Absorbs.begin() + (A + 1) * Words);
    ForEachLeft(Absorbed.data(), [&](unsigned H) {
      for (unsigned U = AltBegin[H]; U != AltBegin[H + 1]; ++U)
        if (matches(Keys[A], Keys[U])) {
          Groups[H][U - AltBegin[H]]->mergeUses(Solution);
          break;
        }
    });
    Left = false;
    for (unsigned W = 0; W != Words; ++W) {
      Work[W] &= ~Absorbed[W];
      if (W == Chosen / 64)
        Work[W] &= ~bit(Chosen);
      Left |= Work[W] != 0;
    }
  }
}

void ConstantLayoutSolver::solve(ArrayRef<ConstantGroup> Groups, ConstantSolution &Solution) {
  MatchIndex Index;
  for (const ConstantGroup &Group : Groups)
    Index.addGroup(Group);
  Index.solve(Groups, Solution);
}

//===----------------------------------------------------------------------===//
// The scheduler's set

void ClauseConstantSet::addInstrConstants(const MachineInstr *MI, ArrayRef<ClauseConstant> Constants,
                                          bool Wide) {
  ConstantList Filtered;
  for (const ClauseConstant &C : Constants) {
    if (C.Kind == ClauseConstant::FAUValue)
      continue;
    ClauseConstant Copy = C;
    if (!Wide && Copy.Kind == ClauseConstant::Immediate)
      Copy.Value &= 0xFFFFFFFFu;
    if (none_of(Filtered, [&](const ClauseConstant &X) { return Sarvoth::matchConstantOperand(Copy, X, true); }))
      Filtered.push_back(Copy);
  }
  if (Filtered.empty())
    return;
  if (MI && MI == LastInstr) {
    if (!Pending.empty())
      Pending.pop_back();
    else if (!Groups.empty()) {
      Groups.pop_back();
      Index.removeLastGroup();
    }
  }
  Pending.push_back(std::move(Filtered));
  LastInstr = MI;
}

void ClauseConstantSet::rebuild() {
  for (const ConstantList &List : Pending) {
    ConstantGroup Group;
    if (List.size() == 1) {
      SchedulerValueRef V(List[0]);
      Group.push_back(SingleSlotPlacement(Table, Table.intern(ConstantValueTable::LowHalf, V)));
      Group.push_back(SingleSlotPlacement(Table, Table.intern(ConstantValueTable::HighHalf, V)));
    } else if (List.size() >= 2) {
      SchedulerValueRef A(List[0]), B(List[1]);
      unsigned LowA = Table.intern(ConstantValueTable::LowHalf, A);
      unsigned HighB = Table.intern(ConstantValueTable::HighHalf, B);
      unsigned LowB = Table.intern(ConstantValueTable::LowHalf, B);
      unsigned HighA = Table.intern(ConstantValueTable::HighHalf, A);
      Group.push_back(PairSlotPlacement(Table, LowA, HighB));
      Group.push_back(PairSlotPlacement(Table, LowB, HighA));
    }
    if (!Group.empty()) {
      Groups.push_back(std::move(Group));
      Index.addGroup(Groups.back());
    }
  }
  Pending.clear();
  Solution.clear();
  Index.solve(Groups, Solution);
  Table.clearUsed();
}

std::unique_ptr<ClauseConstantSet> ClauseConstantSet::clone() const {
  // Every member is held by value: a member-wise copy copies each reference,
  // placement, pending list and slot record; the placements then refer to the
  // copy's table. The scheduler's slot records carry no uses.
  std::unique_ptr<ClauseConstantSet> Copy(new ClauseConstantSet(*this));
  for (ConstantGroup &Group : Copy->Groups)
    for (PlacementStorage &P : Group)
      P->retarget(Copy->Table);
  return Copy;
}

void ClauseConstantSet::clear() {
  Table.Entries.clear();
  Groups.clear();
  Pending.clear();
  Solution.clear();
  Index.clear();
  LastInstr = nullptr;
}

const ClauseConstant &ClauseConstantSet::constantOf(unsigned Id) const {
  return static_cast<const SchedulerValueRef &>(*Table.Entries[Id].Ref).Constant;
}

std::pair<unsigned, unsigned> ClauseConstantSet::count() const {
  unsigned Total = 0, Other = 0;
  for (const ConstantSlot &Slot : Solution)
    for (const ConstantSlotEntry &Record : Slot) {
      ++Total;
      Other += constantOf(Record.Id).Kind == ClauseConstant::OtherOperand;
    }
  for (const ConstantList &List : Pending)
    for (const ClauseConstant &C : List) {
      ++Total;
      Other += C.Kind == ClauseConstant::OtherOperand;
    }
  return {Total, Other};
}

bool ClauseConstantSet::allSlotsHaveKind2() const {
  auto IsOther = [](const ClauseConstant &C) { return C.Kind == ClauseConstant::OtherOperand; };
  for (const ConstantSlot &Slot : Solution)
    if (none_of(Slot, [&](const ConstantSlotEntry &R) { return IsOther(constantOf(R.Id)); }))
      return false;
  for (const ConstantList &List : Pending)
    if (none_of(List, IsOther))
      return false;
  return true;
}

//===----------------------------------------------------------------------===//
// The encoder's layout

void ClauseConstantLayout::build(std::vector<std::unique_ptr<EmbeddedConstant>> &Constants) {
  ConstantValueTable Table;
  SmallVector<ConstantGroup, 8> Groups;
  Groups.reserve(Constants.size());
  for (const auto &C : Constants) {
    ConstantGroup &Group = Groups.emplace_back();
    if (C->isPair()) {
      const auto &Pair = static_cast<const EmbeddedConstantPair &>(*C);
      EncoderValueRef Low(Pair.Value), High(Pair.HighValue);
      unsigned LowLow = Table.intern(ConstantValueTable::LowHalf, Low);
      unsigned HighHigh = Table.intern(ConstantValueTable::HighHalf, High);
      unsigned HighLow = Table.intern(ConstantValueTable::LowHalf, High);
      unsigned LowHigh = Table.intern(ConstantValueTable::HighHalf, Low);
      Group.push_back(PairUsePlacement(Table, LowLow, HighHigh, &Pair.Uses, &Pair.HighUses));
      Group.push_back(PairUsePlacement(Table, HighLow, LowHigh, &Pair.HighUses, &Pair.Uses));
    } else {
      EncoderValueRef V(C->Value);
      Group.push_back(SingleUsePlacement(Table, Table.intern(ConstantValueTable::LowHalf, V), &C->Uses));
      Group.push_back(SingleUsePlacement(Table, Table.intern(ConstantValueTable::HighHalf, V), &C->Uses));
    }
  }
  ConstantSolution Solution;
  ConstantLayoutSolver::solve(Groups, Solution);
  // The placements point into the old constants' use lists: done with them.
  Groups.clear();
  Constants.clear();

  auto ValueOf = [&](const ConstantSlotEntry &R) {
    return static_cast<const EncoderValueRef &>(*Table.Entries[R.Id].Ref).Value;
  };
  for (ConstantSlot &Slot : Solution) {
    if (Slot.size() == 1) {
      auto Pair = std::make_unique<EmbeddedConstantPair>(ValueOf(Slot[0]), ClauseConstantValue::immediate(0));
      Pair->Uses = std::move(Slot[0].Uses);
      Constants.push_back(std::move(Pair));
      continue;
    }
    if (Table.Entries[Slot[0].Id].Mode == ConstantValueTable::HighHalf)
      std::swap(Slot[0], Slot[1]);
    auto Pair = std::make_unique<EmbeddedConstantPair>(ValueOf(Slot[0]), ValueOf(Slot[1]));
    Pair->Uses = std::move(Slot[0].Uses);
    Pair->HighUses = std::move(Slot[1].Uses);
    Constants.push_back(std::move(Pair));
  }
}

//===- SarvothClauseConstantSet.cpp - Grouping a clause's constants -------===//

#include "SarvothClauseConstantSet.h"

#include "llvm/ADT/STLExtras.h"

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
/// An alternative as the matching sees it, read once per solve.
struct AlternativeKey {
  bool Pair;
  uint32_t First;
  uint32_t Second;
};

/// Whether placing V also places U.
bool matches(const AlternativeKey &V, const AlternativeKey &U) {
  if (V.Pair)
    return U.Pair ? V.First == U.First && V.Second == U.Second
                  : U.First == V.First || U.First == V.Second;
  return !U.Pair && V.First == U.First;
}

/// The matches of one alternative: a run of (worklist position, alternative)
/// in a shared list, and how many of them are pairs and singles.
struct AlternativeMatches {
  unsigned Begin, End;
  unsigned Pairs, Singles;
};
} // namespace

void ConstantLayoutSolver::solve(ArrayRef<ConstantGroup> Groups, ConstantSolution &Solution) {
  SmallVector<AlternativeKey, 32> Keys;
  SmallVector<unsigned, 17> KeyBegin;
  for (const ConstantGroup &Group : Groups) {
    KeyBegin.push_back(Keys.size());
    for (const PlacementStorage &P : Group)
      Keys.push_back({P->isPair(), P->firstId(),
                      P->isPair() ? static_cast<const PairSlotPlacement &>(*P).Second : 0u});
  }
  KeyBegin.push_back(Keys.size());

  SmallVector<unsigned, 16> Worklist;
  for (unsigned I = 0; I != Groups.size(); ++I)
    if (!Groups[I].empty())
      Worklist.push_back(I);

  SmallVector<std::pair<unsigned, unsigned>, 64> Matched; // (worklist position, alternative)
  SmallVector<AlternativeMatches, 32> Stats;
  SmallVector<unsigned, 16> StatBegin;
  while (!Worklist.empty()) {
    Matched.clear();
    Stats.clear();
    StatBegin.clear();
    unsigned Chosen = 0, ChosenAlt = 0;
    for (unsigned G = 0; G != Worklist.size(); ++G) {
      unsigned GroupIndex = Worklist[G];
      unsigned NumAlts = KeyBegin[GroupIndex + 1] - KeyBegin[GroupIndex];
      StatBegin.push_back(Stats.size());
      unsigned Best = 0;
      for (unsigned A = 0; A != NumAlts; ++A) {
        const AlternativeKey &V = Keys[KeyBegin[GroupIndex] + A];
        AlternativeMatches M{unsigned(Matched.size()), 0, 0, 0};
        for (unsigned H = 0; H != Worklist.size(); ++H) {
          if (H == G)
            continue;
          for (unsigned U = KeyBegin[Worklist[H]], E = KeyBegin[Worklist[H] + 1]; U != E; ++U)
            if (matches(V, Keys[U])) {
              Matched.push_back({H, U - KeyBegin[Worklist[H]]});
              ++(Keys[U].Pair ? M.Pairs : M.Singles);
              break;
            }
        }
        M.End = Matched.size();
        Stats.push_back(M);
        const AlternativeMatches &B = Stats[StatBegin[G] + Best];
        if (std::make_pair(M.Pairs, M.Singles) > std::make_pair(B.Pairs, B.Singles))
          Best = A;
      }
      // Pair groups first, then by the best alternative's matches; the
      // earlier group on a tie.
      auto Key = [&](unsigned G2, unsigned A2) {
        const AlternativeMatches &M = Stats[StatBegin[G2] + A2];
        return std::make_tuple(Keys[KeyBegin[Worklist[G2]]].Pair, M.Pairs, M.Singles);
      };
      if (G == 0 || Key(G, Best) > Key(Chosen, ChosenAlt)) {
        Chosen = G;
        ChosenAlt = Best;
      }
    }

    const ConstantGroup &Group = Groups[Worklist[Chosen]];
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

    SmallVector<bool, 16> Remove(Worklist.size(), false);
    const AlternativeMatches &M = Stats[StatBegin[Chosen] + Placed];
    for (unsigned I = M.Begin; I != M.End; ++I) {
      auto [H, Alt] = Matched[I];
      Groups[Worklist[H]][Alt]->mergeUses(Solution);
      Remove[H] = true;
    }
    Remove[Chosen] = true;
    unsigned Out = 0;
    for (unsigned G = 0; G != Worklist.size(); ++G)
      if (!Remove[G])
        Worklist[Out++] = Worklist[G];
    Worklist.resize(Out);
  }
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
    else if (!Groups.empty())
      Groups.pop_back();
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
    if (!Group.empty())
      Groups.push_back(std::move(Group));
  }
  Pending.clear();
  Solution.clear();
  ConstantLayoutSolver::solve(Groups, Solution);
  Table.clearUsed();
}

std::unique_ptr<ClauseConstantSet> ClauseConstantSet::clone() const {
  // Default-initialised: the inline storage need not be zeroed first.
  std::unique_ptr<ClauseConstantSet> Copy(new ClauseConstantSet);
  for (const ConstantValueTable::Entry &E : Table.Entries)
    Copy->Table.Entries.push_back({E.Id, E.Mode, E.Ref->clone(), E.Used});
  for (const ConstantGroup &Group : Groups) {
    ConstantGroup &New = Copy->Groups.emplace_back();
    for (const auto &P : Group)
      New.push_back(P->cloneInto(Copy->Table));
  }
  Copy->Pending = Pending;
  for (const ConstantSlot &Slot : Solution) {
    ConstantSlot &New = Copy->Solution.emplace_back();
    for (const ConstantSlotEntry &Record : Slot)
      New.push_back({Record.Id, {}});
  }
  Copy->LastInstr = LastInstr;
  return Copy;
}

void ClauseConstantSet::clear() {
  Table.Entries.clear();
  Groups.clear();
  Pending.clear();
  Solution.clear();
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

//===- SarvothClauseConstantSet.cpp - Grouping a clause's constants -------===//

#include "SarvothClauseConstantSet.h"

#include "llvm/ADT/STLExtras.h"

using namespace llvm;

ConstantValueRef::~ConstantValueRef() = default;
ConstantPlacement::~ConstantPlacement() = default;

std::unique_ptr<ConstantValueRef> EncoderValueRef::clone() const {
  return std::make_unique<EncoderValueRef>(Value);
}
bool EncoderValueRef::equalsExact(const ConstantValueRef &Other) const {
  return Value == static_cast<const EncoderValueRef &>(Other).Value;
}
bool EncoderValueRef::equalsLoose(const ConstantValueRef &Other) const {
  return Value.copyWithoutSelector() ==
         static_cast<const EncoderValueRef &>(Other).Value.copyWithoutSelector();
}

std::unique_ptr<ConstantValueRef> SchedulerValueRef::clone() const {
  return std::make_unique<SchedulerValueRef>(Constant);
}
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

void SingleSlotPlacement::markUsed() { Table->Entries[Id].Used = 1; }

void SingleSlotPlacement::emit(ConstantSlot &Slot) const { Slot.push_back({Id, {}}); }

bool SingleSlotPlacement::isPlaced(const ConstantSolution &) const { return Table->Entries[Id].Used; }

std::unique_ptr<ConstantPlacement> SingleSlotPlacement::cloneInto(ConstantValueTable &Other) const {
  return std::make_unique<SingleSlotPlacement>(Other, Id);
}

unsigned SingleSlotPlacement::probe(const ConstantSlot &Slot) const {
  return Slot.size() == 1 && Table->Entries[Slot.front().Id].Mode != Table->Entries[Id].Mode;
}

void PairSlotPlacement::markUsed() {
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

std::unique_ptr<ConstantPlacement> PairSlotPlacement::cloneInto(ConstantValueTable &Other) const {
  return std::make_unique<PairSlotPlacement>(Other, First, Second);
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

std::unique_ptr<ConstantPlacement> SingleUsePlacement::cloneInto(ConstantValueTable &Other) const {
  return std::make_unique<SingleUsePlacement>(Other, Id, Uses);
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

std::unique_ptr<ConstantPlacement> PairUsePlacement::cloneInto(ConstantValueTable &Other) const {
  return std::make_unique<PairUsePlacement>(Other, First, Second, FirstUses, SecondUses);
}

//===----------------------------------------------------------------------===//
// The solver

/// Whether placing V also places U.
static bool matches(const ConstantPlacement &V, const ConstantPlacement &U) {
  if (V.isPair()) {
    unsigned VSecond = static_cast<const PairSlotPlacement &>(V).Second;
    if (U.isPair())
      return V.firstId() == U.firstId() && VSecond == static_cast<const PairSlotPlacement &>(U).Second;
    return U.firstId() == V.firstId() || U.firstId() == VSecond;
  }
  return !U.isPair() && V.firstId() == U.firstId();
}

namespace {
struct Match {
  const ConstantPlacement *Placement;
  unsigned Group; // index into the worklist's groups
};

struct AlternativeMatches {
  SmallVector<Match, 4> Matches;
  unsigned Pairs = 0;
  unsigned Singles = 0;
};
} // namespace

void ConstantLayoutSolver::solve(ArrayRef<ConstantGroup> Groups, ConstantSolution &Solution) {
  SmallVector<unsigned, 16> Worklist;
  for (unsigned I = 0; I != Groups.size(); ++I)
    if (!Groups[I].empty())
      Worklist.push_back(I);

  SmallVector<SmallVector<AlternativeMatches, 2>, 16> All;
  while (!Worklist.empty()) {
    All.clear();
    All.resize(Worklist.size());
    unsigned Chosen = 0, ChosenAlt = 0;
    for (unsigned G = 0; G != Worklist.size(); ++G) {
      const ConstantGroup &Group = Groups[Worklist[G]];
      All[G].resize(Group.size());
      unsigned Best = 0;
      for (unsigned A = 0; A != Group.size(); ++A) {
        AlternativeMatches &M = All[G][A];
        for (unsigned H = 0; H != Worklist.size(); ++H) {
          if (H == G)
            continue;
          for (const auto &U : Groups[Worklist[H]])
            if (matches(*Group[A], *U)) {
              M.Matches.push_back({U.get(), H});
              ++(U->isPair() ? M.Pairs : M.Singles);
              break;
            }
        }
        const AlternativeMatches &B = All[G][Best];
        if (std::make_pair(M.Pairs, M.Singles) > std::make_pair(B.Pairs, B.Singles))
          Best = A;
      }
      // Pair groups first, then by the best alternative's matches.
      auto Key = [&](unsigned G2, unsigned A2) {
        return std::make_tuple(Groups[Worklist[G2]].front()->isPair(), All[G2][A2].Pairs,
                               All[G2][A2].Singles);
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
    for (const Match &M : All[Chosen][Placed].Matches) {
      M.Placement->mergeUses(Solution);
      Remove[M.Group] = true;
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
      Group.push_back(std::make_unique<SingleSlotPlacement>(Table, Table.intern(ConstantValueTable::LowHalf, V)));
      Group.push_back(std::make_unique<SingleSlotPlacement>(Table, Table.intern(ConstantValueTable::HighHalf, V)));
    } else if (List.size() >= 2) {
      SchedulerValueRef A(List[0]), B(List[1]);
      unsigned LowA = Table.intern(ConstantValueTable::LowHalf, A);
      unsigned HighB = Table.intern(ConstantValueTable::HighHalf, B);
      unsigned LowB = Table.intern(ConstantValueTable::LowHalf, B);
      unsigned HighA = Table.intern(ConstantValueTable::HighHalf, A);
      Group.push_back(std::make_unique<PairSlotPlacement>(Table, LowA, HighB));
      Group.push_back(std::make_unique<PairSlotPlacement>(Table, LowB, HighA));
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
  auto Copy = std::make_unique<ClauseConstantSet>();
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
      Group.push_back(std::make_unique<PairUsePlacement>(Table, LowLow, HighHigh, &Pair.Uses, &Pair.HighUses));
      Group.push_back(std::make_unique<PairUsePlacement>(Table, HighLow, LowHigh, &Pair.HighUses, &Pair.Uses));
    } else {
      EncoderValueRef V(C->Value);
      Group.push_back(std::make_unique<SingleUsePlacement>(Table, Table.intern(ConstantValueTable::LowHalf, V), &C->Uses));
      Group.push_back(std::make_unique<SingleUsePlacement>(Table, Table.intern(ConstantValueTable::HighHalf, V), &C->Uses));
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

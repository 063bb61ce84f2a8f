//===- SarvothClauseConstantSet.cpp - Grouping a clause's constants -------===//

#include "SarvothClauseConstantSet.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/Support/Compiler.h"
#include "llvm/Support/MathExtras.h"

#include <tuple>
#include <type_traits>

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

/// Whether placing alternative V also places U, both packed
/// (MatchIndex::packKey).
bool matches(uint64_t V, uint64_t U) {
  // A pair places only the same pair, a single only the same single; a
  // single's word holds no second id.
  if ((U | ~V) >> 63)
    return V == U;
  // A pair places a single of either of its ids.
  uint32_t Id = uint32_t(U >> 32);
  return Id == (uint32_t(V >> 32) & 0x7FFFFFFFu) || Id == uint32_t(V);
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

LLVM_ATTRIBUTE_ALWAYS_INLINE bool ConstantLayoutSolver::MatchIndex::recordMatch(unsigned A, unsigned H) {
  uint64_t V = keyWord(A);
  for (unsigned U = 2 * H; U != 2 * H + 2; ++U)
    if (matches(V, keyWord(U))) {
      absorbs(A)[H / 64] |= bit(H);
      if (keyWord(U) >> 63)
        absorbsPair(A)[H / 64] |= bit(H);
      return true;
    }
  return false;
}

void ConstantLayoutSolver::MatchIndex::reindex(unsigned NewWords) {
  SmallVector<uint64_t, 16> Keys;
  for (unsigned A = 0; A != NumAlternatives; ++A)
    Keys.push_back(Records[A * stride()]);
  Words = NewWords;
  Records.assign(NumAlternatives * stride(), 0);
  for (unsigned A = 0; A != NumAlternatives; ++A)
    Records[A * stride()] = Keys[A];
  for (unsigned A = 0; A != NumAlternatives; ++A)
    for (unsigned H = 0; H != numGroups(); ++H)
      if (H != A / 2)
        recordMatch(A, H);
}

bool ConstantLayoutSolver::MatchIndex::addGroup(ArrayRef<Key> Alternatives, bool MayShare) {
  assert(Alternatives.size() == 2 && "a group has two alternatives");
  unsigned G = numGroups();
  NumAlternatives += 2;
  // The new records' rows start empty.
  Records.resize(NumAlternatives * stride());
  Records[2 * G * stride()] = packKey(Alternatives[0]);
  Records[(2 * G + 1) * stride()] = packKey(Alternatives[1]);
  if (wordsFor(G + 1) != Words) {
    reindex(wordsFor(G + 1));
    return isIsolated(G);
  }
  // Alternatives match only over an id they share.
  if (!MayShare)
    return true;
  uint64_t Sig = idSignature(G);
  bool Matched = false;
  for (unsigned H = 0; H != G; ++H) {
    if (!(idSignature(H) & Sig))
      continue;
    for (unsigned A = 2 * G; A != 2 * G + 2; ++A)
      Matched |= recordMatch(A, H);
    for (unsigned A = 2 * H; A != 2 * H + 2; ++A)
      Matched |= recordMatch(A, G);
  }
  return !Matched;
}

void ConstantLayoutSolver::MatchIndex::removeLastGroup() {
  unsigned G = numGroups() - 1;
  NumAlternatives -= 2;
  Records.truncate(NumAlternatives * stride());
  for (unsigned A = 0; A != NumAlternatives; ++A) {
    absorbs(A)[G / 64] &= ~bit(G);
    absorbsPair(A)[G / 64] &= ~bit(G);
  }
}

void ConstantLayoutSolver::MatchIndex::clear() {
  Records.clear();
  NumAlternatives = 0;
  Words = 1;
}

bool ConstantLayoutSolver::MatchIndex::isIsolated(unsigned G) const {
  for (unsigned A = 0; A != NumAlternatives; ++A) {
    if (absorbs(A)[G / 64] & bit(G))
      return false;
    if (A / 2 == G)
      for (unsigned W = 0; W != Words; ++W)
        if (absorbs(A)[W])
          return false;
  }
  return true;
}

namespace {
/// Per group one bit, in FixedWords words, or in as many as the caller asks
/// for when FixedWords is 0.
template <unsigned FixedWords> struct GroupBits {
  explicit GroupBits(unsigned) {}
  uint64_t &operator[](unsigned W) { return Bits[W]; }
  const uint64_t *data() const { return Bits; }
  uint64_t Bits[FixedWords] = {};
};
template <> struct GroupBits<0> {
  explicit GroupBits(unsigned Words) : Bits(Words, 0) {}
  uint64_t &operator[](unsigned W) { return Bits[W]; }
  const uint64_t *data() const { return Bits.data(); }
  SmallVector<uint64_t, 2> Bits;
};
} // namespace

template <bool MergeUses, typename PlaceT, typename MergeT>
void ConstantLayoutSolver::MatchIndex::place(PlaceT Place, MergeT Merge) const {
  if (Words == 1)
    placeOver<1, MergeUses>(Place, Merge);
  else
    placeOver<0, MergeUses>(Place, Merge);
}

template <unsigned FixedWords, bool MergeUses, typename PlaceT, typename MergeT>
void ConstantLayoutSolver::MatchIndex::placeOver(PlaceT &Place, MergeT &Merge) const {
  assert((!FixedWords || FixedWords == this->Words) && "rows of another width");
  const unsigned Words = FixedWords ? FixedWords : this->Words;
  // The worklist, one bit per group: walking its bits upwards visits the
  // groups in their order. Beside it the groups whose first alternative is a
  // pair.
  GroupBits<FixedWords> Work(Words), PairGroups(Words), Candidates(Words);
  // The records at a stride the compiler knows when the width is fixed.
  const unsigned Stride = 1 + 2 * Words;
  auto Absorbs = [&](unsigned A) { return &Records[A * Stride + 1]; };
  auto AbsorbsPair = [&](unsigned A) { return &Records[A * Stride + 1 + Words]; };
  auto KeyWord = [&](unsigned A) { return Records[A * Stride]; };
  bool Left = numGroups() != 0;
  for (unsigned G = 0; G != numGroups(); ++G) {
    Work[G / 64] |= bit(G);
    if (KeyWord(2 * G) >> 63)
      PairGroups[G / 64] |= bit(G);
  }
  // The groups that alternative A absorbs among those left: (pairs, singles).
  auto Score = [&](unsigned A) {
    unsigned All = 0, Pairs = 0;
    for (unsigned W = 0; W != Words; ++W) {
      All += bitsSet(Absorbs(A)[W] & Work[W]);
      Pairs += bitsSet(AbsorbsPair(A)[W] & Work[W]);
    }
    return std::make_pair(Pairs, All - Pairs);
  };
  auto AbsorbsAny = [&](unsigned A) {
    for (unsigned W = 0; W != Words; ++W)
      if (Absorbs(A)[W] & Work[W])
        return true;
    return false;
  };
  auto ForEachLeft = [&](const uint64_t *Mask, auto Fn) {
    for (unsigned W = 0; W != Words; ++W)
      for (uint64_t Bits = Mask[W] & Work[W]; Bits; Bits &= Bits - 1)
        Fn(W * 64 + countTrailingZeros(Bits));
  };

  while (Left) {
    // The chosen group is the best by (its first alternative is a pair, its
    // best alternative's pair matches, then single matches), the earlier
    // group on a tie; a group's best alternative is its first best. So the
    // choice falls among the pair groups left when there are any. There the
    // first group scores (0, 0) unless one of its alternatives absorbs a
    // group left, and only such groups can beat it.
    bool AnyPair = false;
    for (unsigned W = 0; W != Words; ++W)
      AnyPair |= (Work[W] & PairGroups[W]) != 0;
    unsigned Chosen = ~0u, ChosenAlt = 0;
    std::pair<unsigned, unsigned> ChosenScore{0, 0};
    for (unsigned W = 0; W != Words; ++W)
      Candidates[W] = AnyPair ? PairGroups[W] : ~uint64_t(0);
    ForEachLeft(Candidates.data(), [&](unsigned G) {
      if (Chosen == ~0u)
        Chosen = G;
      for (unsigned A = 2 * G; A != 2 * G + 2; ++A) {
        if (!AbsorbsAny(A))
          continue;
        std::pair<unsigned, unsigned> S = Score(A);
        if (S > ChosenScore) {
          Chosen = G;
          ChosenAlt = A - 2 * G;
          ChosenScore = S;
        }
      }
    });

    // The groups the placed alternative absorbs merge their uses, each through
    // its first alternative that matches, and leave with the chosen group.
    unsigned A = 2 * Chosen + Place(Chosen, ChosenAlt);
    const uint64_t *Absorbed = Absorbs(A);
    if (MergeUses)
      ForEachLeft(Absorbed, [&](unsigned H) {
        for (unsigned U = 2 * H; U != 2 * H + 2; ++U)
          if (matches(KeyWord(A), KeyWord(U))) {
            Merge(H, U - 2 * H);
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

void ConstantLayoutSolver::MatchIndex::solve(ArrayRef<ConstantGroup> Groups, ConstantSolution &Solution) const {
  assert(Groups.size() == numGroups() && "the index describes other groups");
  auto Place = [&](unsigned G, unsigned Placed) {
    const ConstantGroup &Group = Groups[G];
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
    return Placed;
  };
  place<true>(Place, [&](unsigned H, unsigned U) { Groups[H][U]->mergeUses(Solution); });
}

void ConstantLayoutSolver::solve(ArrayRef<ConstantGroup> Groups, ConstantSolution &Solution) {
  MatchIndex Index;
  SmallVector<MatchKey, 2> Alternatives;
  for (const ConstantGroup &Group : Groups) {
    Alternatives.clear();
    for (const PlacementStorage &P : Group)
      Alternatives.push_back(keyOf(P));
    (void)Index.addGroup(Alternatives);
  }
  Index.solve(Groups, Solution);
}

//===----------------------------------------------------------------------===//
// The scheduler's set

// The records a trial copy copies, kept small and plain.
static_assert(sizeof(ClauseConstantSet::Value) == 16, "a value is its bits, kind and mode");
static_assert(sizeof(ConstantLayoutSolver::MatchIndex::Key) == 12, "an alternative is three words");
static_assert(sizeof(SchedulerSlot) == 12, "a slot is two ids and a size");
static_assert(std::is_trivially_copyable<ClauseConstantSet::Value>::value &&
                  std::is_trivially_copyable<ConstantLayoutSolver::MatchIndex::Key>::value &&
                  std::is_trivially_copyable<SchedulerSlot>::value &&
                  std::is_trivially_copyable<MachineOperand>::value,
              "a set's arrays copy as bytes");

// Interning runs four times per group of a rebuild: inline, for one mode at a
// time.
template <unsigned Mode> LLVM_ATTRIBUTE_ALWAYS_INLINE unsigned ClauseConstantSet::intern(const Value &V) {
  // As SchedulerValueRef compares: immediates by their bits, low halves apart
  // from the selector; the rest by the objects their operands name.
  if (LLVM_UNLIKELY(V.Kind != ClauseConstant::Immediate))
    return internOperand(Mode, V);
  unsigned E = Values.size();
  constexpr uint64_t Compared = Mode == ConstantValueTable::LowHalf ? ~uint64_t(15) : ~uint64_t(0);
  // An immediate whose bit is clear in its mode's summary is not there yet.
  uint64_t Summary = summaryBit(V.Bits & Compared);
  if (ImmediateSummary[Mode] & Summary) {
    for (unsigned Id = 0; Id != E; ++Id)
      if (Values[Id].Mode == Mode && Values[Id].Kind == ClauseConstant::Immediate &&
          ((Values[Id].Bits ^ V.Bits) & Compared) == 0)
        return Id;
  }
  ImmediateSummary[Mode] |= Summary;
  Values.push_back({V.Bits, V.Kind, Mode});
  return E;
}

unsigned ClauseConstantSet::internOperand(unsigned Mode, const Value &V) {
  unsigned E = Values.size();
  for (unsigned Id = 0; Id != E; ++Id)
    if (Values[Id].Mode == Mode && Values[Id].Kind == V.Kind &&
        ClauseOperand::isSameValue(Operands[Values[Id].Bits], Operands[V.Bits]))
      return Id;
  Values.push_back({V.Bits, V.Kind, Mode});
  return E;
}

/// Whether two constants an instruction reads are one, as they are recorded:
/// a narrow clause compares immediates' low words.
static bool sameRecorded(const ClauseConstant &A, const ClauseConstant &B, bool Wide) {
  if (A.Kind != B.Kind)
    return false;
  if (A.Kind != ClauseConstant::Immediate)
    return Sarvoth::matchConstantOperand(A, B, true);
  return Sarvoth::matchImmediates(A, B, Wide ? ~uint64_t(0) : uint64_t(0xFFFFFFFFu));
}

void ClauseConstantSet::addInstrConstants(const MachineInstr *MI, ArrayRef<ClauseConstant> Constants,
                                          bool Wide) {
  SmallVector<const ClauseConstant *, 8> Kept;
  for (const ClauseConstant &C : Constants)
    if (C.Kind != ClauseConstant::FAUValue &&
        none_of(Kept, [&](const ClauseConstant *X) { return sameRecorded(C, *X, Wide); }))
      Kept.push_back(&C);
  if (Kept.empty())
    return;
  if (MI && MI == LastInstr) {
    if (!PendingEnds.empty()) {
      // The withdrawn list's operands are the last ones kept: no group
      // refers to them yet.
      unsigned Begin = PendingEnds.size() > 1 ? PendingEnds[PendingEnds.size() - 2] : 0;
      for (unsigned I = Begin; I != PendingValues.size(); ++I)
        PendingOthers -= PendingValues[I].Kind == ClauseConstant::OtherOperand;
      for (unsigned I = Begin; I != PendingValues.size(); ++I)
        if (PendingValues[I].Kind != ClauseConstant::Immediate) {
          Operands.truncate(PendingValues[I].Bits);
          break;
        }
      PendingValues.truncate(Begin);
      PendingEnds.pop_back();
    } else if (Index.numGroups()) {
      Index.removeLastGroup();
      SolutionCurrent = false;
    }
  }
  for (const ClauseConstant *C : Kept) {
    if (C->Kind == ClauseConstant::Immediate) {
      PendingValues.push_back({Wide ? C->Value : C->Value & 0xFFFFFFFFu, C->Kind, 0});
      continue;
    }
    PendingValues.push_back({Operands.size(), C->Kind, 0});
    PendingOthers += C->Kind == ClauseConstant::OtherOperand;
    Operands.push_back(C->Operand);
  }
  PendingEnds.push_back(PendingValues.size());
  LastInstr = MI;
}

void ClauseConstantSet::rebuild() {
  unsigned Begin = 0;
  for (unsigned End : PendingEnds) {
    const Value *List = PendingValues.begin() + Begin;
    // Only a value the table held before can be named by an earlier group.
    unsigned Known = Values.size();
    bool Isolated;
    if (End - Begin == 1) {
      unsigned Low = intern<ConstantValueTable::LowHalf>(List[0]);
      unsigned High = intern<ConstantValueTable::HighHalf>(List[0]);
      MatchKey Singles[] = {{0, Low, 0}, {0, High, 0}};
      Isolated = Index.addGroup(Singles, std::min(Low, High) < Known);
    } else {
      unsigned LowA = intern<ConstantValueTable::LowHalf>(List[0]);
      unsigned HighB = intern<ConstantValueTable::HighHalf>(List[1]);
      unsigned LowB = intern<ConstantValueTable::LowHalf>(List[1]);
      unsigned HighA = intern<ConstantValueTable::HighHalf>(List[0]);
      MatchKey Pairs[] = {{1, LowA, HighB}, {1, LowB, HighA}};
      Isolated = Index.addGroup(Pairs, std::min({LowA, HighB, LowB, HighA}) < Known);
    }
    // A new group that matches no other one takes its best alternative, the
    // first, after the others of its kind: the solve of all groups places
    // the others as before.
    if (SolutionCurrent && Isolated)
      placeGroup(Index.numGroups() - 1, 0);
    else
      SolutionCurrent = false;
    Begin = End;
  }
  PendingValues.clear();
  PendingEnds.clear();
  PendingOthers = 0;
  if (SolutionCurrent)
    return;

  Solution.clear();
  PairSlots = 0;
  SolutionOthers = 0;
  Index.place<false>([&](unsigned G, unsigned Placed) { return placeGroup(G, Placed); },
                     [](unsigned, unsigned) {});
  SolutionCurrent = true;
}

unsigned ClauseConstantSet::placeGroup(unsigned G, unsigned Placed) {
  std::array<MatchKey, 2> Alternatives = Index.alternatives(G);
  if (Alternatives[Placed].Pair) {
    // Pairs are placed before singles, each into a slot of its own.
    SchedulerSlot Slot;
    Slot.push_back({Alternatives[Placed].First});
    Slot.push_back({Alternatives[Placed].Second});
    if (PairSlots == Solution.size())
      Solution.push_back(Slot);
    else
      Solution.insert(Solution.begin() + PairSlots, Slot);
    ++PairSlots;
    SolutionOthers += isOther(Alternatives[Placed].First) + isOther(Alternatives[Placed].Second);
    return Placed;
  }
  if (Solution.empty() || Solution.back().size() != 1)
    Solution.emplace_back();
  else if (Values[Solution.back().front().Id].Mode == Values[Alternatives[Placed].First].Mode)
    Placed = (Placed + 1) % Alternatives.size();
  Solution.back().push_back({Alternatives[Placed].First});
  SolutionOthers += isOther(Alternatives[Placed].First);
  return Placed;
}

namespace {
/// The blocks of the sets a thread dropped last, for its next copies.
struct SetBlockCache {
  static constexpr unsigned Capacity = 4;
  void *Blocks[Capacity];
  unsigned Count = 0;
  /// Set when the thread ends: blocks dropped later go back to the heap.
  bool Closed = false;

  ~SetBlockCache() {
    Closed = true;
    while (Count)
      ::operator delete(Blocks[--Count]);
  }
};
thread_local SetBlockCache BlockCache;
} // namespace

void *ClauseConstantSet::operator new(size_t Size) {
  assert(Size == sizeof(ClauseConstantSet) && "a set's block is the size of a set");
  SetBlockCache &Cache = BlockCache;
  if (Cache.Count)
    return Cache.Blocks[--Cache.Count];
  return ::operator new(Size);
}

void ClauseConstantSet::operator delete(void *P) {
  SetBlockCache &Cache = BlockCache;
  if (P && !Cache.Closed && Cache.Count != SetBlockCache::Capacity) {
    Cache.Blocks[Cache.Count++] = P;
    return;
  }
  ::operator delete(P);
}

std::unique_ptr<ClauseConstantSet> ClauseConstantSet::clone() const {
  // Every member is a plain array: a member-wise copy is independent.
  return std::unique_ptr<ClauseConstantSet>(new ClauseConstantSet(*this));
}

void ClauseConstantSet::clear() {
  Values.clear();
  ImmediateSummary[0] = ImmediateSummary[1] = 0;
  Operands.clear();
  PendingValues.clear();
  PendingEnds.clear();
  Index.clear();
  Solution.clear();
  PairSlots = 0;
  SolutionOthers = 0;
  PendingOthers = 0;
  SolutionCurrent = true;
  LastInstr = nullptr;
}

bool ClauseConstantSet::allSlotsHaveKind2() const {
  auto IsOther = [](const Value &V) { return V.Kind == ClauseConstant::OtherOperand; };
  for (const SchedulerSlot &Slot : Solution)
    if (none_of(Slot, [&](ConstantSlotIndex R) { return IsOther(Values[R.Id]); }))
      return false;
  unsigned Begin = 0;
  for (unsigned End : PendingEnds) {
    if (std::none_of(PendingValues.begin() + Begin, PendingValues.begin() + End, IsOther))
      return false;
    Begin = End;
  }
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

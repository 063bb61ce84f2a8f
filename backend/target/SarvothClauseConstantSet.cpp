//===- SarvothClauseConstantSet.cpp - Grouping a clause's constants -------===//

#include "SarvothClauseConstantSet.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/Support/Compiler.h"
#include "llvm/Support/MathExtras.h"

#include <cstddef>
#include <cstring>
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
using ConstantLayoutSolver::MatchKey;

/// Whether placing alternative V also places U, both packed keys
/// (MatchRelation::packKey).
template <typename KeyWord> bool matches(KeyWord V, KeyWord U) {
  constexpr unsigned Half = 4 * sizeof(KeyWord);
  constexpr KeyWord Low = KeyWord((uint64_t(1) << Half) - 1);
  // A pair places only the same pair, a single only the same single; a
  // single's word holds no second id.
  if (KeyWord(U | ~V) >> (2 * Half - 1))
    return V == U;
  // A pair places a single of either of its ids.
  KeyWord Id = KeyWord(U >> Half);
  return Id == (KeyWord(V >> Half) & (Low >> 1)) || Id == KeyWord(V & Low);
}

MatchKey keyOf(const PlacementStorage &P) {
  return {P->isPair(), P->firstId(), P->isPair() ? static_cast<const PairSlotPlacement &>(*P).Second : 0u};
}

/// 64-bit words per row for a number of groups.
unsigned wordsFor(unsigned NumGroups) { return NumGroups > 64 ? (NumGroups + 63) / 64 : 1; }

/// Group G's bit in its word of a row, and that word.
template <typename RowWord> RowWord rowBit(unsigned G) { return RowWord(1) << (G % (8 * sizeof(RowWord))); }
template <typename RowWord> unsigned rowWord(unsigned G) { return G / (8 * sizeof(RowWord)); }

/// The number of bits set, for the few bits of a clause's groups (the
/// baseline x86-64 instruction set has no population count instruction).
template <typename RowWord> unsigned bitsSet(RowWord X) {
  unsigned N = 0;
  for (; X; X &= X - 1)
    ++N;
  return N;
}
} // namespace

template <typename Derived> uint64_t ConstantLayoutSolver::MatchRelation<Derived>::idSignature(unsigned G) const {
  using KeyWord = typename Derived::KeyWord;
  constexpr unsigned Half = 4 * sizeof(KeyWord);
  // The first id's low bits sit in the upper half, a pair's second id's in
  // the lower one.
  auto Ids = [](KeyWord W) {
    return uint64_t(1) << (W >> Half & 63) | uint64_t(W >> (2 * Half - 1)) << (W & 63);
  };
  return Ids(self().keyWord(2 * G)) | Ids(self().keyWord(2 * G + 1));
}

template <typename Derived>
LLVM_ATTRIBUTE_ALWAYS_INLINE bool ConstantLayoutSolver::MatchRelation<Derived>::recordMatch(unsigned A,
                                                                                           unsigned H) {
  using RowWord = typename Derived::RowWord;
  auto V = self().keyWord(A);
  for (unsigned U = 2 * H; U != 2 * H + 2; ++U)
    if (matches(V, self().keyWord(U))) {
      self().absorbs(A)[rowWord<RowWord>(H)] |= rowBit<RowWord>(H);
      if (unpackKey(self().keyWord(U)).Pair)
        self().absorbsPair(A)[rowWord<RowWord>(H)] |= rowBit<RowWord>(H);
      return true;
    }
  return false;
}

template <typename Derived>
bool ConstantLayoutSolver::MatchRelation<Derived>::addGroup(ArrayRef<Key> Alternatives, bool MayShare) {
  using KeyWord = typename Derived::KeyWord;
  assert(Alternatives.size() == 2 && "a group has two alternatives");
  unsigned G = self().numGroups();
  if (!self().appendGroup(packKey<KeyWord>(Alternatives[0]), packKey<KeyWord>(Alternatives[1])))
    return isIsolated(G);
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

template <typename Derived> void ConstantLayoutSolver::MatchRelation<Derived>::removeLastGroup() {
  using RowWord = typename Derived::RowWord;
  unsigned G = self().numGroups() - 1;
  self().dropLastGroup();
  for (unsigned A = 0; A != 2 * G; ++A) {
    self().absorbs(A)[rowWord<RowWord>(G)] &= ~rowBit<RowWord>(G);
    self().absorbsPair(A)[rowWord<RowWord>(G)] &= ~rowBit<RowWord>(G);
  }
}

template <typename Derived> bool ConstantLayoutSolver::MatchRelation<Derived>::isIsolated(unsigned G) const {
  using RowWord = typename Derived::RowWord;
  for (unsigned A = 0; A != 2 * self().numGroups(); ++A) {
    if (self().absorbs(A)[rowWord<RowWord>(G)] & rowBit<RowWord>(G))
      return false;
    if (A / 2 == G)
      for (unsigned W = 0; W != self().words(); ++W)
        if (self().absorbs(A)[W])
          return false;
  }
  return true;
}

bool ConstantLayoutSolver::MatchIndex::appendGroup(KeyWord K0, KeyWord K1) {
  unsigned G = numGroups();
  NumAlternatives += 2;
  // The new records' rows start empty.
  Records.resize(NumAlternatives * stride());
  Records[2 * G * stride()] = K0;
  Records[(2 * G + 1) * stride()] = K1;
  if (wordsFor(G + 1) == Words)
    return true;
  reindex(wordsFor(G + 1));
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

void ConstantLayoutSolver::MatchIndex::clear() {
  Records.clear();
  NumAlternatives = 0;
  Words = 1;
}

namespace {
/// Per group one bit, in FixedWords words, or in as many as the caller asks
/// for when FixedWords is 0.
template <typename RowWord, unsigned FixedWords> struct GroupBits {
  explicit GroupBits(unsigned) {}
  RowWord &operator[](unsigned W) { return Bits[W]; }
  const RowWord *data() const { return Bits; }
  RowWord Bits[FixedWords] = {};
};
template <typename RowWord> struct GroupBits<RowWord, 0> {
  explicit GroupBits(unsigned Words) : Bits(Words, 0) {}
  RowWord &operator[](unsigned W) { return Bits[W]; }
  const RowWord *data() const { return Bits.data(); }
  SmallVector<RowWord, 2> Bits;
};
} // namespace

template <typename Derived>
template <bool MergeUses, typename PlaceT, typename MergeT>
void ConstantLayoutSolver::MatchRelation<Derived>::place(PlaceT Place, MergeT Merge) const {
  if constexpr (Derived::FixedWords != 0)
    placeOver<Derived::FixedWords, MergeUses>(Place, Merge);
  else if (self().words() == 1)
    placeOver<1, MergeUses>(Place, Merge);
  else
    placeOver<0, MergeUses>(Place, Merge);
}

template <typename Derived>
template <unsigned FixedWords, bool MergeUses, typename PlaceT, typename MergeT>
void ConstantLayoutSolver::MatchRelation<Derived>::placeOver(PlaceT &Place, MergeT &Merge) const {
  using RowWord = typename Derived::RowWord;
  constexpr unsigned RowBits = 8 * sizeof(RowWord);
  assert((!FixedWords || FixedWords == self().words()) && "rows of another width");
  const unsigned Words = FixedWords ? FixedWords : self().words();
  const unsigned NumGroups = self().numGroups();
  // The worklist, one bit per group: walking its bits upwards visits the
  // groups in their order. Beside it the groups whose first alternative is a
  // pair.
  GroupBits<RowWord, FixedWords> Work(Words), PairGroups(Words), Candidates(Words);
  auto Absorbs = [&](unsigned A) { return self().absorbs(A); };
  auto AbsorbsPair = [&](unsigned A) { return self().absorbsPair(A); };
  auto KeyWord = [&](unsigned A) { return self().keyWord(A); };
  bool Left = NumGroups != 0;
  for (unsigned G = 0; G != NumGroups; ++G) {
    Work[rowWord<RowWord>(G)] |= rowBit<RowWord>(G);
    if (unpackKey(KeyWord(2 * G)).Pair)
      PairGroups[rowWord<RowWord>(G)] |= rowBit<RowWord>(G);
  }
  // The groups that alternative A absorbs among those left: (pairs, singles).
  auto Score = [&](unsigned A) {
    unsigned All = 0, Pairs = 0;
    for (unsigned W = 0; W != Words; ++W) {
      All += bitsSet<RowWord>(Absorbs(A)[W] & Work[W]);
      Pairs += bitsSet<RowWord>(AbsorbsPair(A)[W] & Work[W]);
    }
    return std::make_pair(Pairs, All - Pairs);
  };
  auto AbsorbsAny = [&](unsigned A) {
    for (unsigned W = 0; W != Words; ++W)
      if (Absorbs(A)[W] & Work[W])
        return true;
    return false;
  };
  auto ForEachLeft = [&](const RowWord *Mask, auto Fn) {
    for (unsigned W = 0; W != Words; ++W)
      for (RowWord Bits = Mask[W] & Work[W]; Bits; Bits &= Bits - 1)
        Fn(W * RowBits + countTrailingZeros(Bits));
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
      Candidates[W] = AnyPair ? PairGroups[W] : RowWord(~RowWord(0));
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
    const RowWord *Absorbed = Absorbs(A);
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
      if (W == rowWord<RowWord>(Chosen))
        Work[W] &= ~rowBit<RowWord>(Chosen);
      Left |= Work[W] != 0;
    }
  }
}

template class ConstantLayoutSolver::MatchRelation<ConstantLayoutSolver::MatchIndex>;
template class ConstantLayoutSolver::MatchRelation<ConstantLayoutSolver::CompactMatchIndex>;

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

using ClauseConstantStore::Compact;
using ClauseConstantStore::General;
using ClauseConstantStore::kindOf;
using ClauseConstantStore::modeOf;
using ClauseConstantStore::tagOf;

// A trial copy of a small clause's set copies one plain block of a few cache
// lines.
static_assert(std::is_trivially_copyable<Compact>::value, "a compact set copies as bytes");
static_assert(sizeof(Compact) <= 768, "a compact set stays a few cache lines");
static_assert(offsetof(Compact, ValueBits) <= 128, "a copy of a compact set starts with its small arrays");
static_assert(std::is_trivially_copyable<MachineOperand>::value, "operands copy as bytes");
static_assert(Compact::MaxValues <= 128 && Compact::MaxGroups <= 16,
              "compact keys hold 7-bit ids and rows 16 groups");

size_t ConstantLayoutSolver::CompactMatchIndex::usedBytes() const {
  return offsetof(CompactMatchIndex, Records) + 2 * NumGroups * sizeof(Record);
}

void Compact::copyUsed(const Compact &Other) {
  if (Other.NumPending || Other.NumOperands) {
    std::memcpy(static_cast<void *>(this), &Other, sizeof(Compact));
    return;
  }
  std::memcpy(static_cast<void *>(this), &Other, offsetof(Compact, ValueBits) + Other.NumValues * sizeof(uint64_t));
  std::memcpy(static_cast<void *>(&Index), &Other.Index, Other.Index.usedBytes());
}

void Compact::dropLists(unsigned N) {
  if (N == 0)
    return;
  unsigned Begin = PendingEnds[N - 1];
  for (unsigned I = Begin; I != NumPending; ++I) {
    PendingBits[I - Begin] = PendingBits[I];
    PendingKinds[I - Begin] = PendingKinds[I];
  }
  NumPending -= Begin;
  for (unsigned L = N; L != NumLists; ++L)
    PendingEnds[L - N] = PendingEnds[L] - Begin;
  NumLists -= N;
  PendingOthers = 0;
  for (unsigned I = 0; I != NumPending; ++I)
    PendingOthers += PendingKinds[I] == ClauseConstant::OtherOperand;
}

General General::from(const Compact &C) {
  General G;
  for (unsigned Id = 0; Id != C.numValues(); ++Id)
    G.pushValue(C.bits(Id), C.tag(Id));
  G.ImmediateSummary[0] = C.ImmediateSummary[0];
  G.ImmediateSummary[1] = C.ImmediateSummary[1];
  for (unsigned I = 0; I != C.numOperands(); ++I)
    G.pushOperand(C.operand(I));
  for (unsigned L = 0, I = 0; L != C.numLists(); ++L) {
    for (; I != C.listEnd(L); ++I)
      G.pushPending(C.pendingBits(I), C.pendingKind(I));
    G.endList();
  }
  // The relation follows from the keys.
  for (unsigned Group = 0; Group != C.Index.numGroups(); ++Group)
    (void)G.Index.addGroup(C.Index.alternatives(Group));
  for (unsigned S = 0; S != C.numSlots(); ++S) {
    G.openSlot(C.slotId(S, 0));
    if (C.slotSize(S) == 2)
      G.joinLastSlot(C.slotId(S, 1));
  }
  G.PairSlots = C.PairSlots;
  G.SolutionOthers = C.SolutionOthers;
  G.PendingOthers = C.PendingOthers;
  G.SolutionCurrent = C.SolutionCurrent;
  return G;
}

namespace {
/// One bit of 64 for the compared bits of an immediate.
uint64_t summaryBit(uint64_t Bits) { return uint64_t(1) << ((Bits * 0x9E3779B97F4A7C15ull) >> 58); }

template <typename StoreT> unsigned isOther(const StoreT &S, unsigned Id) {
  return kindOf(S.tag(Id)) == ClauseConstant::OtherOperand;
}

template <typename StoreT> unsigned internOperand(StoreT &S, unsigned Mode, uint64_t Bits, unsigned Kind) {
  uint8_t Tag = tagOf(Kind, Mode);
  unsigned E = S.numValues();
  for (unsigned Id = 0; Id != E; ++Id)
    if (S.tag(Id) == Tag && ClauseOperand::isSameValue(S.operand(S.bits(Id)), S.operand(Bits)))
      return Id;
  return S.pushValue(Bits, Tag);
}

/// The id of the value (Bits, Kind) in half mode Mode
/// (ConstantValueTable::Mode), a new value when the table has none equal to
/// it. Interning runs four times per group of a rebuild: inline, for one
/// mode at a time.
template <unsigned Mode, typename StoreT>
LLVM_ATTRIBUTE_ALWAYS_INLINE unsigned intern(StoreT &S, uint64_t Bits, unsigned Kind) {
  // As SchedulerValueRef compares: immediates by their bits, low halves apart
  // from the selector; the rest by the objects their operands name.
  if (LLVM_UNLIKELY(Kind != ClauseConstant::Immediate))
    return internOperand(S, Mode, Bits, Kind);
  constexpr uint64_t Compared = Mode == ConstantValueTable::LowHalf ? ~uint64_t(15) : ~uint64_t(0);
  constexpr uint8_t Tag = tagOf(ClauseConstant::Immediate, Mode);
  // An immediate whose bit is clear in its mode's summary is not there yet.
  uint64_t Summary = summaryBit(Bits & Compared);
  if (S.ImmediateSummary[Mode] & Summary) {
    for (unsigned Id = 0, E = S.numValues(); Id != E; ++Id)
      if (S.tag(Id) == Tag && ((S.bits(Id) ^ Bits) & Compared) == 0)
        return Id;
  }
  S.ImmediateSummary[Mode] |= Summary;
  return S.pushValue(Bits, Tag);
}

/// Withdraws the constants of the instruction added last: its pending list,
/// or its group when it has been grouped.
template <typename StoreT> void withdrawLast(StoreT &S) {
  if (S.numLists()) {
    // The withdrawn list's operands are the last ones kept: no group refers
    // to them yet.
    unsigned Begin = S.numLists() > 1 ? S.listEnd(S.numLists() - 2) : 0;
    for (unsigned I = Begin; I != S.numPending(); ++I)
      S.PendingOthers -= S.pendingKind(I) == ClauseConstant::OtherOperand;
    for (unsigned I = Begin; I != S.numPending(); ++I)
      if (S.pendingKind(I) != ClauseConstant::Immediate) {
        S.truncateOperands(S.pendingBits(I));
        break;
      }
    S.truncatePending(Begin);
    S.popList();
  } else if (S.Index.numGroups()) {
    S.Index.removeLastGroup();
    S.SolutionCurrent = false;
  }
}

template <typename StoreT> void appendList(StoreT &S, ArrayRef<const ClauseConstant *> Kept, bool Wide) {
  for (const ClauseConstant *C : Kept) {
    if (C->Kind == ClauseConstant::Immediate) {
      S.pushPending(Wide ? C->Value : C->Value & 0xFFFFFFFFu, C->Kind);
      continue;
    }
    S.pushPending(S.numOperands(), C->Kind);
    S.PendingOthers += C->Kind == ClauseConstant::OtherOperand;
    S.pushOperand(C->Operand);
  }
  S.endList();
}

/// Places alternative Placed of group G as the slot placements do: a pair
/// after the pairs placed so far, a single into the last slot when that
/// holds one record of the other half mode (else its sibling does), or into
/// a new slot. Returns the alternative placed.
template <typename StoreT>
LLVM_ATTRIBUTE_ALWAYS_INLINE unsigned placeGroup(StoreT &S, unsigned G, unsigned Placed) {
  MatchKey K = S.Index.alternative(G, Placed);
  if (K.Pair) {
    // Pairs are placed before singles, each into a slot of its own.
    S.insertPairSlot(S.PairSlots++, K.First, K.Second);
    S.SolutionOthers += isOther(S, K.First) + isOther(S, K.Second);
    return Placed;
  }
  unsigned N = S.numSlots();
  if (N == 0 || S.slotSize(N - 1) != 1) {
    S.openSlot(K.First);
  } else {
    // The slot must end with one low and one high half: else the sibling.
    if (modeOf(S.tag(S.slotId(N - 1, 0))) == modeOf(S.tag(K.First))) {
      Placed ^= 1;
      K = S.Index.alternative(G, Placed);
    }
    S.joinLastSlot(K.First);
  }
  S.SolutionOthers += isOther(S, K.First);
  return Placed;
}

/// Turns the pending lists into groups while the store has room for them.
/// Returns false when it stopped before a list: that list and those after it
/// stay pending, the others are dropped.
template <typename StoreT> bool groupPending(StoreT &S) {
  for (unsigned L = 0, Begin = 0, E = S.numLists(); L != E; Begin = S.listEnd(L++)) {
    if constexpr (StoreT::Bounded) {
      if (!S.roomForGroup()) {
        S.dropLists(L);
        return false;
      }
    }
    unsigned End = S.listEnd(L);
    // Only a value the table held before can be named by an earlier group.
    unsigned Known = S.numValues();
    uint64_t BitsA = S.pendingBits(Begin);
    unsigned KindA = S.pendingKind(Begin);
    bool Isolated;
    if (End - Begin == 1) {
      unsigned Low = intern<ConstantValueTable::LowHalf>(S, BitsA, KindA);
      unsigned High = intern<ConstantValueTable::HighHalf>(S, BitsA, KindA);
      MatchKey Singles[] = {{0, Low, 0}, {0, High, 0}};
      Isolated = S.Index.addGroup(Singles, std::min(Low, High) < Known);
    } else {
      uint64_t BitsB = S.pendingBits(Begin + 1);
      unsigned KindB = S.pendingKind(Begin + 1);
      unsigned LowA = intern<ConstantValueTable::LowHalf>(S, BitsA, KindA);
      unsigned HighB = intern<ConstantValueTable::HighHalf>(S, BitsB, KindB);
      unsigned LowB = intern<ConstantValueTable::LowHalf>(S, BitsB, KindB);
      unsigned HighA = intern<ConstantValueTable::HighHalf>(S, BitsA, KindA);
      MatchKey Pairs[] = {{1, LowA, HighB}, {1, LowB, HighA}};
      Isolated = S.Index.addGroup(Pairs, std::min({LowA, HighB, LowB, HighA}) < Known);
    }
    // A new group that matches no other one takes its best alternative, the
    // first, after the others of its kind: the solve of all groups places
    // the others as before.
    if (S.SolutionCurrent && Isolated)
      placeGroup(S, S.Index.numGroups() - 1, 0);
    else
      S.SolutionCurrent = false;
  }
  S.clearPending();
  S.PendingOthers = 0;
  return true;
}

/// Solves again when the groups changed otherwise than by isolated groups.
template <typename StoreT> void solveAgain(StoreT &S) {
  if (S.SolutionCurrent)
    return;
  S.clearSolution();
  S.PairSlots = 0;
  S.SolutionOthers = 0;
  S.Index.template place<false>([&](unsigned G, unsigned Placed) { return placeGroup(S, G, Placed); },
                                [](unsigned, unsigned) {});
  S.SolutionCurrent = true;
}

template <typename StoreT> bool allSlotsHaveOthers(const StoreT &S) {
  for (unsigned Slot = 0; Slot != S.numSlots(); ++Slot) {
    bool Other = false;
    for (unsigned R = 0; R != S.slotSize(Slot); ++R)
      Other |= isOther(S, S.slotId(Slot, R));
    if (!Other)
      return false;
  }
  for (unsigned L = 0, Begin = 0; L != S.numLists(); Begin = S.listEnd(L++)) {
    bool Other = false;
    for (unsigned I = Begin; I != S.listEnd(L); ++I)
      Other |= S.pendingKind(I) == ClauseConstant::OtherOperand;
    if (!Other)
      return false;
  }
  return true;
}

template <typename StoreT> std::pair<unsigned, unsigned> countDistinct(const StoreT &S) {
  // Every group names each of its values once in high-half mode, where
  // values compare whole: a single in its second alternative, a pair in the
  // second ids of both.
  SmallVector<uint64_t, 2> Seen((S.numValues() + 63) / 64, 0);
  unsigned Values = 0, Others = 0;
  auto note = [&](unsigned Id) {
    uint64_t Bit = uint64_t(1) << (Id % 64);
    if (Seen[Id / 64] & Bit)
      return;
    Seen[Id / 64] |= Bit;
    ++Values;
    Others += isOther(S, Id);
  };
  for (unsigned G = 0, E = S.Index.numGroups(); G != E; ++G) {
    MatchKey A = S.Index.alternative(G, 0), B = S.Index.alternative(G, 1);
    if (A.Pair) {
      note(A.Second);
      note(B.Second);
    } else {
      note(B.First);
    }
  }
  return {Values + S.numPending(), Others + S.PendingOthers};
}

/// Whether two constants an instruction reads are one, as they are recorded:
/// a narrow clause compares immediates' low words.
bool sameRecorded(const ClauseConstant &A, const ClauseConstant &B, bool Wide) {
  if (A.Kind != B.Kind)
    return false;
  if (A.Kind != ClauseConstant::Immediate)
    return Sarvoth::matchConstantOperand(A, B, true);
  return Sarvoth::matchImmediates(A, B, Wide ? ~uint64_t(0) : uint64_t(0xFFFFFFFFu));
}
} // namespace

General &ClauseConstantSet::makeGeneral() {
  General G = General::from(std::get<Compact>(Store));
  return Store.emplace<General>(std::move(G));
}

void ClauseConstantSet::addInstrConstants(const MachineInstr *MI, ArrayRef<ClauseConstant> Constants,
                                          bool Wide) {
  SmallVector<const ClauseConstant *, 8> Kept;
  unsigned KeptOperands = 0;
  for (const ClauseConstant &C : Constants)
    if (C.Kind != ClauseConstant::FAUValue &&
        none_of(Kept, [&](const ClauseConstant *X) { return sameRecorded(C, *X, Wide); })) {
      Kept.push_back(&C);
      KeptOperands += C.Kind != ClauseConstant::Immediate;
    }
  if (Kept.empty())
    return;
  bool Replaces = MI && MI == LastInstr;
  LastInstr = MI;
  if (Compact *C = std::get_if<Compact>(&Store)) {
    if (Replaces)
      withdrawLast(*C);
    if (C->roomForList(Kept.size(), KeptOperands))
      return appendList(*C, Kept, Wide);
    return appendList(makeGeneral(), Kept, Wide);
  }
  General &G = std::get<General>(Store);
  if (Replaces)
    withdrawLast(G);
  appendList(G, Kept, Wide);
}

void ClauseConstantSet::rebuild() {
  if (Compact *C = std::get_if<Compact>(&Store)) {
    if (groupPending(*C))
      return solveAgain(*C);
    makeGeneral();
  }
  General &G = std::get<General>(Store);
  groupPending(G);
  solveAgain(G);
}

std::pair<unsigned, unsigned> ClauseConstantSet::generalCount() const {
  return ClauseConstantStore::countOf(std::get<General>(Store));
}

std::pair<unsigned, unsigned> ClauseConstantSet::countValues() const {
  return std::visit([](const auto &S) { return countDistinct(S); }, Store);
}

bool ClauseConstantSet::allSlotsHaveKind2() const {
  return std::visit([](const auto &S) { return allSlotsHaveOthers(S); }, Store);
}

SchedulerSolution ClauseConstantSet::getSolution() const {
  return std::visit(
      [](const auto &S) {
        SchedulerSolution Solution;
        for (unsigned Slot = 0; Slot != S.numSlots(); ++Slot) {
          SchedulerSlot &Records = Solution.emplace_back();
          for (unsigned R = 0; R != S.slotSize(Slot); ++R)
            Records.push_back({S.slotId(Slot, R)});
        }
        return Solution;
      },
      Store);
}

unsigned ClauseConstantSet::getNumGroups() const {
  return std::visit([](const auto &S) { return S.Index.numGroups(); }, Store);
}

std::array<MatchKey, 2> ClauseConstantSet::getAlternatives(unsigned G) const {
  return std::visit([&](const auto &S) { return S.Index.alternatives(G); }, Store);
}

unsigned ClauseConstantSet::getMode(unsigned Id) const {
  return std::visit([&](const auto &S) { return modeOf(S.tag(Id)); }, Store);
}

ClauseConstantSet::ClauseConstantSet(const ClauseConstantSet &Other)
    : Store(std::in_place_type<Compact>), LastInstr(Other.LastInstr) {
  if (const Compact *C = std::get_if<Compact>(&Other.Store))
    std::get_if<Compact>(&Store)->copyUsed(*C);
  else
    Store = Other.Store;
}

std::unique_ptr<ClauseConstantSet> ClauseConstantSet::clone() const {
  // Both layouts are plain arrays: a copy is independent.
  return std::unique_ptr<ClauseConstantSet>(new ClauseConstantSet(*this));
}

std::unique_ptr<ClauseConstantSet> ClauseConstantSet::clone(SarvothBlockPool &Pool) const {
  return std::unique_ptr<ClauseConstantSet>(new (Pool) ClauseConstantSet(*this));
}

void ClauseConstantSet::clear() {
  if (Compact *C = std::get_if<Compact>(&Store))
    C->reset();
  else
    Store.emplace<Compact>();
  LastInstr = nullptr;
}

//===----------------------------------------------------------------------===//
// The encoder's layout

void ClauseConstantLayout::build(ArrayRef<const EmbeddedConstant *> In, SmallVectorImpl<EmbeddedConstantPair> &Out) {
  ConstantValueTable Table;
  SmallVector<ConstantGroup, 8> Groups;
  Groups.reserve(In.size());
  for (const EmbeddedConstant *C : In) {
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

  auto ValueOf = [&](const ConstantSlotEntry &R) {
    return static_cast<const EncoderValueRef &>(*Table.Entries[R.Id].Ref).Value;
  };
  Out.clear();
  for (ConstantSlot &Slot : Solution) {
    if (Slot.size() == 1) {
      EmbeddedConstantPair &Pair = Out.emplace_back(ValueOf(Slot[0]), ClauseConstantValue::immediate(0));
      Pair.Uses = std::move(Slot[0].Uses);
      continue;
    }
    if (Table.Entries[Slot[0].Id].Mode == ConstantValueTable::HighHalf)
      std::swap(Slot[0], Slot[1]);
    EmbeddedConstantPair &Pair = Out.emplace_back(ValueOf(Slot[0]), ValueOf(Slot[1]));
    Pair.Uses = std::move(Slot[0].Uses);
    Pair.HighUses = std::move(Slot[1].Uses);
  }
}

void ClauseConstantLayout::build(std::vector<std::unique_ptr<EmbeddedConstant>> &Constants) {
  SmallVector<const EmbeddedConstant *, 8> In;
  for (const auto &C : Constants)
    In.push_back(C.get());
  SmallVector<EmbeddedConstantPair, 8> Out;
  build(In, Out);
  Constants.clear();
  for (EmbeddedConstantPair &Pair : Out)
    Constants.push_back(std::make_unique<EmbeddedConstantPair>(std::move(Pair)));
}

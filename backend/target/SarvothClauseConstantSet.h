//===- SarvothClauseConstantSet.h - Grouping a clause's constants -*- C++ -*-===//
//
// Each 64-bit embedded constant of a clause has a low half, whose four lowest
// bits the reading instruction supplies itself (the selector), and a high
// half that must match exactly. Two 32-bit constants can share one 64-bit
// constant, and constants differing only in their selector bits one low half.
// One solver groups a clause's constants into as few 64-bit constants as it
// can, for the post-RA scheduler's incremental set (ClauseConstantSet) and for
// the clause encoder's final layout (ClauseConstantLayout).
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHCLAUSECONSTANTSET_H
#define SARVOTH_SARVOTHCLAUSECONSTANTSET_H

#include "MCTargetDesc/SarvothEmbeddedConstant.h"
#include "SarvothBlockPool.h"
#include "SarvothClauseConstant.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"

#include <array>
#include <memory>
#include <new>
#include <utility>
#include <variant>
#include <vector>

namespace llvm {
class MachineInstr;
class ValueRefStorage;
class PlacementStorage;

/// A constant value as the solver compares it. Tables and groups own their
/// references and placements by value (see ValueRefStorage and
/// PlacementStorage), so that a clause's bookkeeping stays off the heap.
class ConstantValueRef {
public:
  virtual ~ConstantValueRef();
  virtual ValueRefStorage clone() const = 0;
  /// The same value, as a high half sees it.
  virtual bool equalsExact(const ConstantValueRef &Other) const = 0;
  /// The same value apart from the selector, as a low half sees it.
  virtual bool equalsLoose(const ConstantValueRef &Other) const = 0;
};

/// The encoder's values. A table never mixes the two kinds of reference.
class EncoderValueRef : public ConstantValueRef {
public:
  explicit EncoderValueRef(ClauseConstantValue Value) : Value(Value) {}
  ValueRefStorage clone() const override;
  bool equalsExact(const ConstantValueRef &Other) const override;
  bool equalsLoose(const ConstantValueRef &Other) const override;

  ClauseConstantValue Value;
};

/// The scheduler's constants.
class SchedulerValueRef : public ConstantValueRef {
public:
  explicit SchedulerValueRef(const ClauseConstant &Constant) : Constant(Constant) {}
  ValueRefStorage clone() const override;
  bool equalsExact(const ConstantValueRef &Other) const override;
  bool equalsLoose(const ConstantValueRef &Other) const override;

  ClauseConstant Constant;
};

/// An owned reference of either kind.
class ValueRefStorage {
public:
  template <typename RefT> ValueRefStorage(RefT Ref) : Ref(std::move(Ref)) {}
  const ConstantValueRef &operator*() const {
    return std::visit([](const auto &R) -> const ConstantValueRef & { return R; }, Ref);
  }
  const ConstantValueRef *operator->() const { return &**this; }

private:
  std::variant<EncoderValueRef, SchedulerValueRef> Ref;
};

/// Every value placed, once per half mode: 1 a low half, 0 a high half.
class ConstantValueTable {
public:
  enum Mode : uint32_t { HighHalf = 0, LowHalf = 1 };

  struct Entry {
    uint32_t Id;
    uint32_t Mode;
    ValueRefStorage Ref;
    uint8_t Used;
  };

  /// The id of the first entry of that mode equal to R (loosely for low
  /// halves); a new entry holding a copy of R when there is none.
  unsigned intern(unsigned Mode, const ConstantValueRef &R);
  void clearUsed();

  SmallVector<Entry, 16> Entries;
};

/// One record of a slot: a value id and, in the encoder, the uses that read
/// the value there.
struct ConstantSlotEntry {
  uint32_t Id;
  EmbeddedConstantUses Uses;
};
using ConstantSlot = SmallVector<ConstantSlotEntry, 2>;
/// One slot per 64-bit embedded constant.
using ConstantSolution = SmallVector<ConstantSlot, 8>;

/// One way to place a constant (a single value) or a constant pair (the
/// first value as low half, the second as high half).
class ConstantPlacement {
public:
  ConstantPlacement(ConstantValueTable &Table, bool IsPair) : Table(&Table), IsPair(IsPair) {}
  virtual ~ConstantPlacement();

  virtual void markUsed() const = 0;
  virtual void emit(ConstantSlot &Slot) const = 0;
  virtual bool isPlaced(const ConstantSolution &Solution) const = 0;
  virtual void mergeUses(ConstantSolution &Solution) const = 0;
  virtual PlacementStorage cloneInto(ConstantValueTable &Other) const = 0;
  virtual unsigned firstId() const = 0;
  /// Single: 1 when Slot holds one record of the other half mode. Pair: the
  /// second id.
  virtual unsigned probe(const ConstantSlot &Slot) const = 0;

  bool isPair() const { return IsPair; }
  /// Refers to Other instead: the placement of a copied table.
  void retarget(ConstantValueTable &Other) { Table = &Other; }

protected:
  ConstantValueTable *Table;
  uint32_t IsPair;
};

class SingleSlotPlacement : public ConstantPlacement {
public:
  SingleSlotPlacement(ConstantValueTable &Table, unsigned Id) : ConstantPlacement(Table, false), Id(Id) {}
  void markUsed() const override;
  void emit(ConstantSlot &Slot) const override;
  bool isPlaced(const ConstantSolution &Solution) const override;
  void mergeUses(ConstantSolution &) const override {}
  PlacementStorage cloneInto(ConstantValueTable &Other) const override;
  unsigned firstId() const override { return Id; }
  unsigned probe(const ConstantSlot &Slot) const override;

  uint32_t Id;
};

class PairSlotPlacement : public ConstantPlacement {
public:
  PairSlotPlacement(ConstantValueTable &Table, unsigned First, unsigned Second)
      : ConstantPlacement(Table, true), First(First), Second(Second) {}
  void markUsed() const override;
  void emit(ConstantSlot &Slot) const override;
  bool isPlaced(const ConstantSolution &Solution) const override;
  void mergeUses(ConstantSolution &) const override {}
  PlacementStorage cloneInto(ConstantValueTable &Other) const override;
  unsigned firstId() const override { return First; }
  unsigned probe(const ConstantSlot &) const override { return Second; }

  uint32_t First;
  uint32_t Second;
};

/// The encoder's placements carry the uses of the values they place.
class SingleUsePlacement : public SingleSlotPlacement {
public:
  SingleUsePlacement(ConstantValueTable &Table, unsigned Id, const EmbeddedConstantUses *Uses)
      : SingleSlotPlacement(Table, Id), Uses(Uses) {}
  void emit(ConstantSlot &Slot) const override;
  void mergeUses(ConstantSolution &Solution) const override;
  PlacementStorage cloneInto(ConstantValueTable &Other) const override;

  const EmbeddedConstantUses *Uses;
};

class PairUsePlacement : public PairSlotPlacement {
public:
  PairUsePlacement(ConstantValueTable &Table, unsigned First, unsigned Second,
                   const EmbeddedConstantUses *FirstUses, const EmbeddedConstantUses *SecondUses)
      : PairSlotPlacement(Table, First, Second), FirstUses(FirstUses), SecondUses(SecondUses) {}
  void emit(ConstantSlot &Slot) const override;
  void mergeUses(ConstantSolution &Solution) const override;
  PlacementStorage cloneInto(ConstantValueTable &Other) const override;

  const EmbeddedConstantUses *FirstUses;
  const EmbeddedConstantUses *SecondUses;
};

/// An owned placement of any of the four kinds.
class PlacementStorage {
public:
  template <typename PlacementT> PlacementStorage(PlacementT P) : P(std::move(P)) {}
  ConstantPlacement &operator*() {
    return std::visit([](auto &X) -> ConstantPlacement & { return X; }, P);
  }
  const ConstantPlacement &operator*() const {
    return std::visit([](const auto &X) -> const ConstantPlacement & { return X; }, P);
  }
  ConstantPlacement *operator->() { return &**this; }
  const ConstantPlacement *operator->() const { return &**this; }
  const ConstantPlacement *get() const { return &**this; }

private:
  std::variant<SingleSlotPlacement, PairSlotPlacement, SingleUsePlacement, PairUsePlacement> P;
};

/// The alternatives for placing one constant or one constant pair; every
/// group has two.
using ConstantGroup = SmallVector<PlacementStorage, 2>;

namespace ConstantLayoutSolver {
/// Places every group, greedily by how many other groups an alternative
/// absorbs, pairs first; fills Solution with one slot per 64-bit constant.
void solve(ArrayRef<ConstantGroup> Groups, ConstantSolution &Solution);

/// An alternative as the matching sees it.
struct MatchKey {
  uint32_t Pair;
  uint32_t First;
  uint32_t Second;
};

/// Which groups each alternative absorbs. That relation does not change
/// while the groups stay, so the scheduler's set keeps it from one rebuild
/// to the next and updates it as groups come and go; a placement over it
/// decides exactly as solve() over the same groups.
///
/// The relation's logic, over the records Derived keeps: per alternative its
/// key packed into a KeyWord (the pair bit on top, the first id in the upper
/// half below it, a pair's second id in the lower half) and two rows of
/// RowWord words, the groups it absorbs and those whose first matching
/// alternative is a pair. Every group has two alternatives: those of group G
/// are 2 * G and 2 * G + 1. Derived provides numGroups(), words(),
/// keyWord(A), absorbs(A), absorbsPair(A), appendGroup(K0, K1) (false when
/// the rows changed width and were all recomputed) and dropLastGroup();
/// FixedWords is its row width when that is fixed, else 0.
template <typename Derived> class MatchRelation {
public:
  using Key = MatchKey;

  /// Appends a group of these two alternatives and its matches with the
  /// groups before it. Returns whether the new group is isolated (isIsolated).
  /// MayShare clear promises that no group before it names any of its ids:
  /// then it matches none, and none is looked at.
  bool addGroup(ArrayRef<Key> Alternatives, bool MayShare = true);
  /// Drops the group added last.
  void removeLastGroup();
  std::array<Key, 2> alternatives(unsigned G) const { return {alternative(G, 0), alternative(G, 1)}; }
  /// Group G's alternative A (0 or 1).
  Key alternative(unsigned G, unsigned A) const { return unpackKey(self().keyWord(2 * G + A)); }

  /// Runs the greedy placement. Place(G, A) puts group G's alternative A (an
  /// index among G's alternatives), the best of the chosen group, into the
  /// solution and returns the alternative it really placed; then Merge(H, U)
  /// runs for every group H that alternative absorbs, with U the first of H's
  /// alternatives it matches, when MergeUses is set. (Instantiated for the
  /// solver and the scheduler's set, beside its definition.)
  template <bool MergeUses, typename PlaceT, typename MergeT>
  void place(PlaceT Place, MergeT Merge) const;

  /// Whether group G matches no other group, either way: then no other
  /// group's score counts it, and it is placed after every other group of
  /// its kind (singles or pairs), absorbing nothing.
  bool isIsolated(unsigned G) const;

protected:
  /// Sets the bits of group H in the rows of alternative A when A matches
  /// one of H's alternatives; returns whether it does.
  bool recordMatch(unsigned A, unsigned H);

  template <typename KeyWord> static KeyWord packKey(const Key &K) {
    constexpr unsigned Half = 4 * sizeof(KeyWord);
    assert(K.First < (uint64_t(1) << (Half - 1)) && K.Second < (uint64_t(1) << Half) &&
           "a value id beyond the key's width");
    return KeyWord(K.Pair ? KeyWord(1) << (2 * Half - 1) | KeyWord(K.First) << Half | K.Second
                          : KeyWord(K.First) << Half);
  }
  template <typename KeyWord> static Key unpackKey(KeyWord W) {
    constexpr unsigned Half = 4 * sizeof(KeyWord);
    constexpr uint64_t Low = (uint64_t(1) << Half) - 1;
    return {uint32_t(W >> (2 * Half - 1)), uint32_t(W >> Half & (Low >> 1)), uint32_t(W & Low)};
  }

private:
  /// place() over rows of FixedWords words, or of words() words when
  /// FixedWords is 0: a clause's groups fit one word, and then the work
  /// lists stay in registers.
  template <unsigned FixedWords, bool MergeUses, typename PlaceT, typename MergeT>
  void placeOver(PlaceT &Place, MergeT &Merge) const;
  /// The ids of group G's alternatives modulo 64, one bit each.
  uint64_t idSignature(unsigned G) const;

  const Derived &self() const { return static_cast<const Derived &>(*this); }
  Derived &self() { return static_cast<Derived &>(*this); }
};

/// The relation of any number of groups, in rows of as many 64-bit words as
/// the groups need.
class MatchIndex : public MatchRelation<MatchIndex> {
public:
  using KeyWord = uint64_t;
  using RowWord = uint64_t;
  static constexpr unsigned FixedWords = 0;

  void clear();
  unsigned numGroups() const { return NumAlternatives / 2; }

  /// Places Groups, which must be the groups this index was built from.
  void solve(ArrayRef<ConstantGroup> Groups, ConstantSolution &Solution) const;

private:
  friend class MatchRelation<MatchIndex>;

  unsigned words() const { return Words; }
  bool appendGroup(KeyWord K0, KeyWord K1);
  void dropLastGroup() {
    NumAlternatives -= 2;
    Records.truncate(NumAlternatives * stride());
  }
  /// Recomputes every row, for a new row width.
  void reindex(unsigned NewWords);

  /// The words of one alternative's record: its key, then its two rows.
  unsigned stride() const { return 1 + 2 * Words; }
  KeyWord keyWord(unsigned A) const { return Records[A * stride()]; }
  RowWord *absorbs(unsigned A) { return &Records[A * stride() + 1]; }
  const RowWord *absorbs(unsigned A) const { return &Records[A * stride() + 1]; }
  RowWord *absorbsPair(unsigned A) { return &Records[A * stride() + 1 + Words]; }
  const RowWord *absorbsPair(unsigned A) const { return &Records[A * stride() + 1 + Words]; }

  /// Per alternative, its key, its absorbs() row and its absorbsPair() row.
  SmallVector<uint64_t, 48> Records;
  unsigned NumAlternatives = 0;
  unsigned Words = 1;
};

/// The relation of at most MaxGroups groups whose value ids stay below 128:
/// a fixed array of 16-bit keys and rows, which copies as bytes.
class CompactMatchIndex : public MatchRelation<CompactMatchIndex> {
public:
  using KeyWord = uint16_t;
  using RowWord = uint16_t;
  static constexpr unsigned FixedWords = 1;
  static constexpr unsigned MaxGroups = 16;

  void clear() { NumGroups = 0; }
  unsigned numGroups() const { return NumGroups; }
  /// The bytes of the index in use: its count and the records of its groups.
  size_t usedBytes() const;

private:
  friend class MatchRelation<CompactMatchIndex>;

  unsigned words() const { return 1; }
  bool appendGroup(KeyWord K0, KeyWord K1) {
    assert(NumGroups < MaxGroups && "a compact index is full");
    Records[2 * NumGroups] = {K0, 0, 0};
    Records[2 * NumGroups + 1] = {K1, 0, 0};
    ++NumGroups;
    return true;
  }
  void dropLastGroup() { --NumGroups; }
  KeyWord keyWord(unsigned A) const { return Records[A].Key; }
  RowWord *absorbs(unsigned A) { return &Records[A].Absorbs; }
  const RowWord *absorbs(unsigned A) const { return &Records[A].Absorbs; }
  RowWord *absorbsPair(unsigned A) { return &Records[A].AbsorbsPair; }
  const RowWord *absorbsPair(unsigned A) const { return &Records[A].AbsorbsPair; }

  struct Record {
    uint16_t Key;
    uint16_t Absorbs;
    uint16_t AbsorbsPair;
  };
  uint8_t NumGroups = 0;
  Record Records[2 * MaxGroups];
};
} // namespace ConstantLayoutSolver

/// The scheduler's slot record: the id of the value placed.
struct ConstantSlotIndex {
  uint32_t Id;
};

/// One slot of the scheduler's solution. A pair fills a slot, and a single
/// joins a slot only while it holds one record: two records at most.
class SchedulerSlot {
public:
  unsigned size() const { return Size; }
  bool empty() const { return Size == 0; }
  const ConstantSlotIndex *begin() const { return Records; }
  const ConstantSlotIndex *end() const { return Records + Size; }
  const ConstantSlotIndex &operator[](unsigned I) const {
    assert(I < Size && "no such record");
    return Records[I];
  }
  const ConstantSlotIndex &front() const { return (*this)[0]; }
  const ConstantSlotIndex &back() const { return (*this)[Size - 1]; }
  void push_back(ConstantSlotIndex R) {
    assert(Size < 2 && "a slot holds two records");
    Records[Size++] = R;
  }

private:
  ConstantSlotIndex Records[2];
  uint32_t Size = 0;
};
using SchedulerSolution = SmallVector<SchedulerSlot, 8>;

/// The two layouts of the scheduler's set. Both keep the same things, read
/// and written through the same small functions, so that one set of
/// algorithms serves both: the table of values (bits, and kind and half mode
/// in one tag byte), the operands of values that are not immediates, the
/// pending lists one after the other with where each ends, the match index,
/// and the solution with its counts.
namespace ClauseConstantStore {
/// A value's kind (ClauseConstant::Kind) and half mode
/// (ConstantValueTable::Mode) in one byte.
constexpr uint8_t tagOf(unsigned Kind, unsigned Mode) { return uint8_t(Kind | Mode << 2); }
constexpr unsigned kindOf(uint8_t Tag) { return Tag & 3; }
constexpr unsigned modeOf(uint8_t Tag) { return Tag >> 2; }

/// A small clause's constants in one block of fixed arrays, so that a trial
/// copy is a copy of its bytes. It holds a clause of up to MaxGroups groups
/// (the instructions of eight tuples), MaxValues values, MaxPending pending
/// constants in MaxLists lists and MaxOperands operands; a set that needs
/// more moves to the general layout.
struct Compact {
  static constexpr unsigned MaxGroups = ConstantLayoutSolver::CompactMatchIndex::MaxGroups;
  static constexpr unsigned MaxValues = 32, MaxPending = 8, MaxLists = 4, MaxOperands = 4;
  /// A slot's second record when it holds one.
  static constexpr uint16_t NoRecord = 0xFF00;
  static constexpr bool Bounded = true;

  /// The counts say the arrays are empty; what the arrays hold is not set.
  Compact() {}

  /// Empties the set; the arrays' old contents are left behind the counts.
  void reset() {
    Index.clear();
    NumValues = NumOperands = NumPending = NumLists = NumSlots = 0;
    PairSlots = SolutionOthers = PendingOthers = 0;
    SolutionCurrent = true;
    ImmediateSummary[0] = ImmediateSummary[1] = 0;
  }

  // Room for what is about to be added.
  bool roomForList(unsigned Constants, unsigned NewOperands) const {
    return NumPending + Constants <= MaxPending && NumLists < MaxLists &&
           NumOperands + NewOperands <= MaxOperands;
  }
  /// A group interns four values at most.
  bool roomForGroup() const { return Index.numGroups() < MaxGroups && NumValues + 4 <= MaxValues; }

  unsigned numValues() const { return NumValues; }
  uint64_t bits(unsigned Id) const { return ValueBits[Id]; }
  uint8_t tag(unsigned Id) const { return ValueTags[Id]; }
  unsigned pushValue(uint64_t Bits, uint8_t Tag) {
    ValueBits[NumValues] = Bits;
    ValueTags[NumValues] = Tag;
    return NumValues++;
  }

  unsigned numOperands() const { return NumOperands; }
  const MachineOperand &operand(unsigned I) const {
    return *reinterpret_cast<const MachineOperand *>(OperandBytes[I]);
  }
  void pushOperand(const MachineOperand &MO) { new (OperandBytes[NumOperands++]) MachineOperand(MO); }
  void truncateOperands(unsigned N) { NumOperands = N; }

  unsigned numPending() const { return NumPending; }
  uint64_t pendingBits(unsigned I) const { return PendingBits[I]; }
  unsigned pendingKind(unsigned I) const { return PendingKinds[I]; }
  void pushPending(uint64_t Bits, unsigned Kind) {
    PendingBits[NumPending] = Bits;
    PendingKinds[NumPending++] = uint8_t(Kind);
  }
  void truncatePending(unsigned N) { NumPending = N; }
  unsigned numLists() const { return NumLists; }
  unsigned listEnd(unsigned L) const { return PendingEnds[L]; }
  void endList() { PendingEnds[NumLists++] = NumPending; }
  void popList() { --NumLists; }
  void clearPending() { NumPending = NumLists = 0; }
  /// Drops the first N lists.
  void dropLists(unsigned N);

  unsigned numSlots() const { return NumSlots; }
  unsigned slotSize(unsigned S) const { return (Slots[S] & NoRecord) == NoRecord ? 1 : 2; }
  unsigned slotId(unsigned S, unsigned R) const { return R ? Slots[S] >> 8 : Slots[S] & 0xFF; }
  void insertPairSlot(unsigned At, unsigned First, unsigned Second) {
    for (unsigned S = NumSlots++; S != At; --S)
      Slots[S] = Slots[S - 1];
    Slots[At] = uint16_t(First | Second << 8);
  }
  void openSlot(unsigned Id) { Slots[NumSlots++] = uint16_t(Id | NoRecord); }
  void joinLastSlot(unsigned Id) { Slots[NumSlots - 1] = uint16_t((Slots[NumSlots - 1] & 0xFF) | Id << 8); }
  void clearSolution() { NumSlots = 0; }

  uint8_t NumValues = 0, NumOperands = 0, NumPending = 0, NumLists = 0, NumSlots = 0;
  uint8_t PairSlots = 0, SolutionOthers = 0, PendingOthers = 0;
  bool SolutionCurrent = true;
  /// Per slot its first record's id, and its second's above it.
  uint16_t Slots[MaxGroups];
  uint8_t ValueTags[MaxValues];
  uint8_t PendingKinds[MaxPending];
  uint8_t PendingEnds[MaxLists];
  /// Per half mode, the summary bits of the immediates in the table.
  uint64_t ImmediateSummary[2] = {0, 0};
  /// After the small arrays, so that a copy can stop after the values in
  /// use.
  uint64_t ValueBits[MaxValues];
  uint64_t PendingBits[MaxPending];
  /// Before the operands: a trial copy's second part then starts where the
  /// copies measured fastest.
  ConstantLayoutSolver::CompactMatchIndex Index;
  alignas(MachineOperand) unsigned char OperandBytes[MaxOperands][sizeof(MachineOperand)];

  /// Copies Other's bytes that hold its state: while it has pending
  /// constants or operands, the whole block; else the counts and small
  /// arrays, the values in use and the index records in use.
  void copyUsed(const Compact &Other);
};

/// Any clause's constants, in arrays that grow.
struct General {
  static constexpr bool Bounded = false;
  bool roomForList(unsigned, unsigned) const { return true; }
  bool roomForGroup() const { return true; }

  unsigned numValues() const { return ValueBits.size(); }
  uint64_t bits(unsigned Id) const { return ValueBits[Id]; }
  uint8_t tag(unsigned Id) const { return ValueTags[Id]; }
  unsigned pushValue(uint64_t Bits, uint8_t Tag) {
    ValueBits.push_back(Bits);
    ValueTags.push_back(Tag);
    return ValueBits.size() - 1;
  }

  unsigned numOperands() const { return Operands.size(); }
  const MachineOperand &operand(unsigned I) const { return Operands[I]; }
  void pushOperand(const MachineOperand &MO) { Operands.push_back(MO); }
  void truncateOperands(unsigned N) { Operands.truncate(N); }

  unsigned numPending() const { return PendingBits.size(); }
  uint64_t pendingBits(unsigned I) const { return PendingBits[I]; }
  unsigned pendingKind(unsigned I) const { return PendingKinds[I]; }
  void pushPending(uint64_t Bits, unsigned Kind) {
    PendingBits.push_back(Bits);
    PendingKinds.push_back(uint8_t(Kind));
  }
  void truncatePending(unsigned N) {
    PendingBits.truncate(N);
    PendingKinds.truncate(N);
  }
  unsigned numLists() const { return PendingEnds.size(); }
  unsigned listEnd(unsigned L) const { return PendingEnds[L]; }
  void endList() { PendingEnds.push_back(PendingBits.size()); }
  void popList() { PendingEnds.pop_back(); }
  void clearPending() {
    PendingBits.clear();
    PendingKinds.clear();
    PendingEnds.clear();
  }

  unsigned numSlots() const { return Solution.size(); }
  unsigned slotSize(unsigned S) const { return Solution[S].size(); }
  unsigned slotId(unsigned S, unsigned R) const { return Solution[S][R].Id; }
  void insertPairSlot(unsigned At, unsigned First, unsigned Second) {
    SchedulerSlot Slot;
    Slot.push_back({First});
    Slot.push_back({Second});
    Solution.insert(Solution.begin() + At, Slot);
  }
  void openSlot(unsigned Id) { Solution.emplace_back().push_back({Id}); }
  void joinLastSlot(unsigned Id) { Solution.back().push_back({Id}); }
  void clearSolution() { Solution.clear(); }

  /// A copy of a compact set's constants.
  static General from(const Compact &C);

  ConstantLayoutSolver::MatchIndex Index;
  uint32_t PairSlots = 0, SolutionOthers = 0, PendingOthers = 0;
  bool SolutionCurrent = true;
  uint64_t ImmediateSummary[2] = {0, 0};
  SmallVector<uint64_t, 16> ValueBits;
  SmallVector<uint8_t, 16> ValueTags;
  SmallVector<MachineOperand, 2> Operands;
  SmallVector<uint64_t, 16> PendingBits;
  SmallVector<uint8_t, 16> PendingKinds;
  SmallVector<uint32_t, 8> PendingEnds;
  SchedulerSolution Solution;
};

/// {constants, of them other operands} in a store's solution and pending
/// lists.
template <typename StoreT> std::pair<unsigned, unsigned> countOf(const StoreT &S) {
  // Pairs fill their slots; singles share the last one at most.
  unsigned Placed = 2 * S.PairSlots, N = S.numSlots();
  if (N != S.PairSlots)
    Placed += 2 * (N - S.PairSlots) - (S.slotSize(N - 1) == 1);
  return {Placed + S.numPending(), S.SolutionOthers + S.PendingOthers};
}
} // namespace ClauseConstantStore

/// The constants of the clause the post-RA scheduler is filling.
///
/// The scheduler copies the set for every trial placement, so the set keeps
/// its values, groups and pending lists flat: a value is its kind, half mode
/// and bits (an immediate's value, or for other operands and references the
/// index of the operand kept beside), a group the keys of its two
/// alternatives. Values compare as SchedulerValueRef compares them, and the
/// groups place as the slot placements do. A small clause's set is one block
/// of fixed arrays (ClauseConstantStore::Compact), which a trial copy copies
/// as bytes; a set that outgrows it moves to growing arrays
/// (ClauseConstantStore::General) and stays there until it is cleared.
class ClauseConstantSet {
public:
  /// Records the constants of one instruction (collectInstrConstants' list).
  /// FAU values take no embedded constant; a narrow clause keeps immediates'
  /// low words. Adding the instruction added last replaces its constants.
  void addInstrConstants(const MachineInstr *MI, ArrayRef<ClauseConstant> Constants, bool Wide);
  /// Turns the pending constants into groups and solves again.
  void rebuild();
  /// An independent copy, for a trial placement: on the heap, or in Pool's
  /// blocks.
  std::unique_ptr<ClauseConstantSet> clone() const;
  std::unique_ptr<ClauseConstantSet> clone(SarvothBlockPool &Pool) const;
  /// Trial copies are made and dropped once per candidate instruction: a
  /// pass that makes them keeps their blocks in a pool of its own
  /// (`new (Pool) ClauseConstantSet`). Either kind goes through delete.
  static void *operator new(size_t Size) { return SarvothBlockPool::allocateUnpooled(Size); }
  static void *operator new(size_t Size, SarvothBlockPool &Pool) { return Pool.allocate(Size); }
  static void operator delete(void *P) { SarvothBlockPool::release(P); }
  static void operator delete(void *P, SarvothBlockPool &) { SarvothBlockPool::release(P); }
  /// Empties the set.
  void clear();
  /// {constants, of them other operands} in the solution and pending.
  std::pair<unsigned, unsigned> count() const {
    if (const auto *C = std::get_if<ClauseConstantStore::Compact>(&Store))
      return ClauseConstantStore::countOf(*C);
    return generalCount();
  }
  /// {distinct values, of them other operands}: the entries of a clause
  /// that gives every constant a 64-bit entry of its own. Values count as
  /// equal when they are equal whole (a high half's comparison); a pending
  /// list's constants count each.
  std::pair<unsigned, unsigned> countValues() const;
  /// Whether every slot and every pending list holds an other operand.
  bool allSlotsHaveKind2() const;

  /// The solution, first the slots of the pairs placed.
  SchedulerSolution getSolution() const;
  /// The groups: each the keys of its alternatives over the value ids.
  unsigned getNumGroups() const;
  std::array<ConstantLayoutSolver::MatchKey, 2> getAlternatives(unsigned G) const;
  /// The half mode of value Id (ConstantValueTable::Mode).
  unsigned getMode(unsigned Id) const;
  const MachineInstr *getLastInstr() const { return LastInstr; }
  /// Whether the set still keeps a small clause's compact layout.
  bool isCompact() const { return Store.index() == 0; }

  ClauseConstantSet() = default;
  /// A compact set's copy copies the block's used bytes only.
  ClauseConstantSet(const ClauseConstantSet &Other);
  ClauseConstantSet &operator=(const ClauseConstantSet &Other) = default;

private:
  std::pair<unsigned, unsigned> generalCount() const;
  /// Moves the set to the general layout.
  ClauseConstantStore::General &makeGeneral();

  std::variant<ClauseConstantStore::Compact, ClauseConstantStore::General> Store;
  const MachineInstr *LastInstr = nullptr;
};

namespace ClauseConstantLayout {
/// Replaces a clause's constants by one pair per 64-bit constant, each with
/// the uses of its halves.
void build(std::vector<std::unique_ptr<EmbeddedConstant>> &Constants);
/// The same over constants the caller keeps: Out receives the pairs made
/// from In, which is only read.
void build(ArrayRef<const EmbeddedConstant *> In, SmallVectorImpl<EmbeddedConstantPair> &Out);
} // namespace ClauseConstantLayout

} // namespace llvm

#endif

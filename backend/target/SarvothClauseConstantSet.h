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
#include "SarvothClauseConstant.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"

#include <array>
#include <memory>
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

/// Which groups each alternative absorbs. That relation does not change
/// while the groups stay, so the scheduler's set keeps it from one rebuild
/// to the next and updates it as groups come and go; a placement over it
/// decides exactly as solve() over the same groups.
class MatchIndex {
public:
  /// An alternative as the matching sees it.
  struct Key {
    uint32_t Pair;
    uint32_t First;
    uint32_t Second;
  };

  /// Appends a group of these two alternatives and its matches with the
  /// groups before it. Returns whether the new group is isolated (isIsolated).
  /// MayShare clear promises that no group before it names any of its ids:
  /// then it matches none, and none is looked at.
  bool addGroup(ArrayRef<Key> Alternatives, bool MayShare = true);
  /// Drops the group added last.
  void removeLastGroup();
  void clear();
  unsigned numGroups() const { return NumAlternatives / 2; }
  std::array<Key, 2> alternatives(unsigned G) const { return {key(2 * G), key(2 * G + 1)}; }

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

  /// Places Groups, which must be the groups this index was built from.
  void solve(ArrayRef<ConstantGroup> Groups, ConstantSolution &Solution) const;

private:
  /// place() over rows of FixedWords words, or of Words words when
  /// FixedWords is 0: a clause's groups fit one word, and then the work
  /// lists stay in registers.
  template <unsigned FixedWords, bool MergeUses, typename PlaceT, typename MergeT>
  void placeOver(PlaceT &Place, MergeT &Merge) const;
  /// Recomputes every row, for a new row width.
  void reindex(unsigned NewWords);
  /// Sets the bits of group H in the rows of alternative A when A matches
  /// one of H's alternatives; returns whether it does.
  bool recordMatch(unsigned A, unsigned H);

  /// The ids of group G's alternatives modulo 64, one bit each, read from
  /// the packed keys (packKey): the first id's low bits sit at bit 32, a
  /// pair's second id's at bit 0.
  uint64_t idSignature(unsigned G) const {
    auto Ids = [](uint64_t W) { return uint64_t(1) << (W >> 32 & 63) | (W >> 63) << (W & 63); };
    return Ids(keyWord(2 * G)) | Ids(keyWord(2 * G + 1));
  }

  /// The words of one alternative's record.
  unsigned stride() const { return 1 + 2 * Words; }
  /// Alternative A's key, in the first word of its record: the pair bit on
  /// top, then the first id (ids stay below 2^31, the table's size) and, for
  /// a pair, the second.
  static uint64_t packKey(const Key &K) {
    assert(K.First < (1u << 31) && "a value id beyond the key's width");
    return K.Pair ? uint64_t(1) << 63 | uint64_t(K.First) << 32 | K.Second : uint64_t(K.First) << 32;
  }
  uint64_t keyWord(unsigned A) const { return Records[A * stride()]; }
  Key key(unsigned A) const {
    uint64_t W = keyWord(A);
    return {uint32_t(W >> 63), uint32_t(W >> 32) & 0x7FFFFFFFu, uint32_t(W)};
  }
  /// The other groups that have an alternative A matches, and those whose
  /// first such alternative is a pair: Words 64-bit words each.
  uint64_t *absorbs(unsigned A) { return &Records[A * stride() + 1]; }
  const uint64_t *absorbs(unsigned A) const { return &Records[A * stride() + 1]; }
  uint64_t *absorbsPair(unsigned A) { return &Records[A * stride() + 1 + Words]; }
  const uint64_t *absorbsPair(unsigned A) const { return &Records[A * stride() + 1 + Words]; }

  /// Per alternative, its key, its absorbs() row and its absorbsPair() row:
  /// one array, which a trial copy of the scheduler's set copies at once.
  /// Every group has two alternatives: those of group G are 2 * G and
  /// 2 * G + 1.
  SmallVector<uint64_t, 48> Records;
  unsigned NumAlternatives = 0;
  unsigned Words = 1;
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

/// The constants of the clause the post-RA scheduler is filling.
///
/// The scheduler copies the set for every trial placement, so the set keeps
/// its values, groups and pending lists flat: a value is its kind, half mode
/// and bits (an immediate's value, or for other operands and references the
/// index of the operand kept beside), a group the keys of its two
/// alternatives. Values compare as SchedulerValueRef compares them, and the
/// groups place as the slot placements do; a copy is a member-wise copy of
/// plain arrays.
class ClauseConstantSet {
public:
  /// A constant as the set keeps it.
  struct Value {
    uint64_t Bits;
    uint32_t Kind;
    uint32_t Mode;
  };

  /// Records the constants of one instruction (collectInstrConstants' list).
  /// FAU values take no embedded constant; a narrow clause keeps immediates'
  /// low words. Adding the instruction added last replaces its constants.
  void addInstrConstants(const MachineInstr *MI, ArrayRef<ClauseConstant> Constants, bool Wide);
  /// Turns the pending constants into groups and solves again.
  void rebuild();
  /// An independent copy, for a trial placement.
  std::unique_ptr<ClauseConstantSet> clone() const;
  /// Sets on the heap are trial copies, made and dropped once per candidate
  /// instruction: their blocks are kept per thread for the next copies.
  static void *operator new(size_t Size);
  static void operator delete(void *P);
  /// Empties the set.
  void clear();
  /// {constants, of them other operands} in the solution and pending.
  std::pair<unsigned, unsigned> count() const {
    // Pairs fill their slots; singles share the last one at most.
    unsigned Placed = 2 * PairSlots;
    if (Solution.size() != PairSlots)
      Placed += 2 * (Solution.size() - PairSlots) - (Solution.back().size() == 1);
    return {Placed + PendingValues.size(), SolutionOthers + PendingOthers};
  }
  /// Whether every slot and every pending list holds an other operand.
  bool allSlotsHaveKind2() const;

  const SchedulerSolution &getSolution() const { return Solution; }
  /// The groups: each the keys of its alternatives over the value ids.
  unsigned getNumGroups() const { return Index.numGroups(); }
  std::array<ConstantLayoutSolver::MatchIndex::Key, 2> getAlternatives(unsigned G) const {
    return Index.alternatives(G);
  }
  /// The half mode of value Id (ConstantValueTable::Mode).
  unsigned getMode(unsigned Id) const { return Values[Id].Mode; }
  const MachineInstr *getLastInstr() const { return LastInstr; }

private:
  /// The id of V in half mode Mode (ConstantValueTable::Mode), a new value
  /// when the table has none equal to it.
  template <unsigned Mode> unsigned intern(const Value &V);
  unsigned internOperand(unsigned Mode, const Value &V);
  /// Places alternative Placed of group G as the slot placements do: a pair
  /// after the pairs placed so far, a single into the last slot when that
  /// holds one record of the other half mode (else its sibling does), or
  /// into a new slot. Returns the alternative placed.
  unsigned placeGroup(unsigned G, unsigned Placed);
  unsigned isOther(unsigned Id) const { return Values[Id].Kind == ClauseConstant::OtherOperand; }

  /// One bit of 64 for the compared bits of an immediate.
  static uint64_t summaryBit(uint64_t Bits) {
    return uint64_t(1) << ((Bits * 0x9E3779B97F4A7C15ull) >> 58);
  }

  /// The table: every value placed, once per half mode.
  SmallVector<Value, 16> Values;
  /// Per half mode, the summary bits of the immediates in the table.
  uint64_t ImmediateSummary[2] = {0, 0};
  /// The operands of the values that are not immediates.
  SmallVector<MachineOperand, 2> Operands;
  /// The pending lists, one after the other (their modes unused), and where
  /// each list ends.
  SmallVector<Value, 32> PendingValues;
  SmallVector<uint32_t, 8> PendingEnds;
  ConstantLayoutSolver::MatchIndex Index;
  /// The solution, first the slots of the pairs placed; whether it is the
  /// one of the current groups. A rebuild that adds only isolated groups
  /// places them into it where a solve from scratch would.
  SchedulerSolution Solution;
  uint32_t PairSlots = 0;
  /// The other operands in the solution and in the pending lists.
  uint32_t SolutionOthers = 0, PendingOthers = 0;
  bool SolutionCurrent = true;
  const MachineInstr *LastInstr = nullptr;
};

namespace ClauseConstantLayout {
/// Replaces a clause's constants by one pair per 64-bit constant, each with
/// the uses of its halves.
void build(std::vector<std::unique_ptr<EmbeddedConstant>> &Constants);
} // namespace ClauseConstantLayout

} // namespace llvm

#endif

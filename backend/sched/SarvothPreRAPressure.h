//===- SarvothPreRAPressure.h - Register pressure before allocation -*- C++ -*-===//
//
// The pre-RA scheduler measures register pressure in 32-bit registers while
// the function still has virtual registers. Every register is a range of
// slots: slots 0 to U-1 are the target's register units, and virtual
// register v owns the eight slots U+8v to U+8v+7, one per 32-bit lane.
//
// Two whole-function data-flow analyses (liveness, and values read before
// any definition) give each block its live-in slots; the pressure tracker
// turns them into per-block live sets, answers which slots are live around a
// region, and finds the peak pressure of a block or region.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SCHED_SARVOTHPRERAPRESSURE_H
#define SARVOTH_SCHED_SARVOTHPRERAPRESSURE_H

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/CodeGen/MachineBasicBlock.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace llvm {
class MachineFunction;
class MachineInstr;
class MachineRegisterInfo;
class TargetRegisterInfo;
class raw_ostream;

/// A bit vector over register slots, held in 32-bit words whose bits beyond
/// the size are always clear, so whole-word operations need no masking.
class SlotVector {
public:
  SlotVector() = default;
  explicit SlotVector(unsigned Size, bool Value = false);

  unsigned size() const { return Size; }
  bool test(unsigned Slot) const { return (Words[Slot / 32] >> (Slot % 32)) & 1; }
  void set(unsigned Slot) { Words[Slot / 32] |= 1u << (Slot % 32); }
  void reset(unsigned Slot) { Words[Slot / 32] &= ~(1u << (Slot % 32)); }
  void set(unsigned First, unsigned Last);
  void reset(unsigned First, unsigned Last);
  /// Whether any slot of [First, Last) is set.
  bool any(unsigned First, unsigned Last) const;
  bool none() const;
  /// The first set slot at or after From; size() when there is none.
  unsigned findNext(unsigned From) const;
  void flip();

  SlotVector &operator|=(const SlotVector &O);
  SlotVector &operator&=(const SlotVector &O);
  /// Clears every slot set in O.
  SlotVector &reset(const SlotVector &O);
  bool operator==(const SlotVector &O) const { return Size == O.Size && Words == O.Words; }
  bool operator!=(const SlotVector &O) const { return !(*this == O); }

private:
  void clearTail();
  unsigned Size = 0;
  std::vector<uint32_t> Words;
};

/// The slot model of one machine function.
class SarvothSlotMap {
public:
  explicit SarvothSlotMap(const MachineFunction &MF);

  unsigned getNumSlots() const { return NumUnits + 8 * NumVirtRegs; }
  unsigned getNumUnits() const { return NumUnits; }
  bool isVirtualSlot(unsigned Slot) const { return Slot >= NumUnits; }
  /// [first, last) of a register read or written through a sub-register
  /// index (0 for the whole register).
  std::pair<unsigned, unsigned> slotRange(Register Reg, unsigned SubIdx) const;
  /// The register a slot belongs to: the first root register of a unit, or
  /// the virtual register of a lane.
  Register slotRegister(unsigned Slot) const;
  /// The first slot of a virtual register's lanes.
  unsigned firstLane(Register VReg) const { return NumUnits + 8 * VReg.virtRegIndex(); }
  /// The size of a virtual register's class in 32-bit words.
  unsigned virtRegWords(Register VReg) const;
  /// The size in words of the virtual register that owns a slot.
  unsigned virtSlotWords(unsigned Slot) const { return virtRegWords(slotRegister(Slot)); }
  /// Whether a register unit has a second root register.
  bool unitHasTwoRoots(unsigned Unit) const;

  const TargetRegisterInfo &getRegisterInfo() const { return TRI; }
  const MachineRegisterInfo &getMachineRegisterInfo() const { return MRI; }

private:
  const TargetRegisterInfo &TRI;
  const MachineRegisterInfo &MRI;
  unsigned NumUnits;
  unsigned NumVirtRegs;
};

/// A set of live slots with the counting updates the pressure walks use.
class LiveSlotSet {
public:
  explicit LiveSlotSet(const SarvothSlotMap &Map) : Map(&Map), Live(Map.getNumSlots()) {}

  /// Clears the set slots of [First, Last). Counting, answers the registers
  /// freed: 1 per unit, and a virtual register's size in words when its
  /// last live lane goes.
  unsigned kill(std::pair<unsigned, unsigned> Range, bool Count);
  /// Sets the slots of the range that are neither set nor excluded.
  /// Counting, answers the registers added: 1 per unit, and a virtual
  /// register's size in words when none of its lanes was live before.
  unsigned define(std::pair<unsigned, unsigned> Range, const SlotVector *Exclusion, bool Count);
  /// The live 32-bit registers: a unit counts 1 (2 with a second root
  /// register), a virtual register with a live lane its size in words.
  unsigned count() const;
  /// " name" per live unit root and " %vregN(words)" per live virtual
  /// register.
  void print(raw_ostream &OS) const;

  SlotVector &bits() { return Live; }
  const SlotVector &bits() const { return Live; }
  bool operator==(const LiveSlotSet &O) const { return Live == O.Live; }

private:
  bool anyLane(unsigned Slot) const;
  const SarvothSlotMap *Map;
  SlotVector Live;
};

/// Whether Reg names a register operand the analyses read: a register, not
/// the null register.
bool isSlotOperand(const MachineOperand &MO);

/// The backward liveness of the slots. After solve, each block's gen holds
/// its live-in slots.
class SarvothLiveness {
public:
  /// Covers every block, or only Only when it is given.
  SarvothLiveness(const SarvothSlotMap &Map, const MachineFunction &MF, const MachineBasicBlock *Only = nullptr);
  virtual ~SarvothLiveness() = default;

  virtual void solve();
  virtual void print(raw_ostream &OS) const;

  bool covers(const MachineBasicBlock &MBB) const { return Gen.count(MBB.getNumber()); }
  LiveSlotSet &liveIn(const MachineBasicBlock &MBB) { return Gen.find(MBB.getNumber())->second; }
  const LiveSlotSet &liveIn(const MachineBasicBlock &MBB) const { return Gen.find(MBB.getNumber())->second; }
  const LiveSlotSet &notKill(const MachineBasicBlock &MBB) const { return NotKill.find(MBB.getNumber())->second; }
  /// The blocks in breadth-first order from the first block.
  ArrayRef<const MachineBasicBlock *> order() const { return Order; }

private:
  const SarvothSlotMap &Map;
  std::vector<const MachineBasicBlock *> Order;
  std::map<int, LiveSlotSet> Gen;
  std::map<int, LiveSlotSet> NotKill;
};

/// The forward analysis of slots that, on some path from the entry, were
/// dead at the entry of a block.
class SarvothUndefinedValues {
public:
  SarvothUndefinedValues(const SarvothLiveness &Liveness, const MachineFunction &MF,
                         const MachineBasicBlock *Only = nullptr);
  virtual ~SarvothUndefinedValues() = default;

  virtual void solve();
  virtual void print(raw_ostream &OS) const;

  /// Null for a block the analysis does not cover.
  const SlotVector *deadOnSomePath(const MachineBasicBlock &MBB) const;

private:
  const SarvothLiveness &Liveness;
  std::vector<const MachineBasicBlock *> Order;
  std::map<int, SlotVector> F;
};

/// Both analyses, combined: each block's live-in slots keep only what is
/// defined on every path, and the virtual slots read before any definition
/// are the undefined values.
class SarvothLiveInsEngine {
public:
  explicit SarvothLiveInsEngine(const MachineFunction &MF, const MachineBasicBlock *Only = nullptr);

  void print(raw_ostream &OS) const;

  const SarvothSlotMap &getSlotMap() const { return Map; }
  const LiveSlotSet &liveIn(const MachineBasicBlock &MBB) const { return Liveness.liveIn(MBB); }
  const SlotVector &undefs() const { return Undefs; }

private:
  SarvothSlotMap Map;
  SarvothLiveness Liveness;
  SarvothUndefinedValues Undefined;
  SlotVector Undefs;
};

/// Live sets around blocks and regions, and peak pressures.
class SarvothPressureTracker {
public:
  explicit SarvothPressureTracker(const MachineFunction &MF, const MachineBasicBlock *Only = nullptr);

  struct BlockRecord {
    LiveSlotSet In;
    LiveSlotSet Out;
  };
  const BlockRecord &blockRecord(const MachineBasicBlock &MBB) const;
  /// The slots live at Start and at End of a region of MBB.
  const std::pair<LiveSlotSet, LiveSlotSet> &liveAt(const MachineBasicBlock &MBB,
                                                     MachineBasicBlock::const_iterator Start,
                                                     MachineBasicBlock::const_iterator End);
  /// The most 32-bit registers live at once in [Start, End); 0 when empty.
  unsigned peakPressure(const MachineBasicBlock &MBB, MachineBasicBlock::const_iterator Start,
                        MachineBasicBlock::const_iterator End);
  unsigned peakPressure(const MachineBasicBlock &MBB) { return peakPressure(MBB, MBB.begin(), MBB.end()); }

  const SarvothLiveInsEngine &getEngine() const { return Engine; }
  const SarvothSlotMap &getSlotMap() const { return Engine.getSlotMap(); }
  /// Reserved registers that always count as live.
  bool isCounted(Register PhysReg) const { return PhysReg.isPhysical() && Counted.test(PhysReg); }

private:
  void walkBack(LiveSlotSet &Live, const MachineInstr &MI) const;

  SarvothLiveInsEngine Engine;
  BitVector Counted;
  std::map<int, BlockRecord> Records;
  std::map<std::tuple<int, const MachineInstr *, const MachineInstr *>, std::pair<LiveSlotSet, LiveSlotSet>> Cache;
};

} // namespace llvm

#endif

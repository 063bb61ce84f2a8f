//===- SarvothReachingDefs.h - Reaching definitions for graph edges -*- C++ -*-===//
//
// Forward reaching-definition analyses over a machine function after
// scheduling, solved by a generic iterative solver. SarvothRegReachingDefs
// tracks the registers of the target's first register class and records,
// for every register read, the instructions whose writes can reach it: the
// data edges of the machine-code graphs. SarvothMemReachingDefs tracks one
// abstract memory location written by message instructions; it only dumps.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_GRAPHS_SARVOTHREACHINGDEFS_H
#define SARVOTH_EMIT_GRAPHS_SARVOTHREACHINGDEFS_H

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace llvm {
class MachineBasicBlock;
class MachineFunction;
class MachineInstr;
class TargetRegisterClass;
class TargetRegisterInfo;

using SarvothInstrSet = std::set<const MachineInstr *>;

/// Per-block state of an analysis; the solver only transfers it.
class SarvothDefsBlockState {
public:
  explicit SarvothDefsBlockState(const MachineBasicBlock &MBB) : MBB(MBB) {}
  virtual ~SarvothDefsBlockState();
  virtual void computeGen() = 0;
  /// True when OUT changed.
  virtual bool transfer() = 0;
  virtual void dump() const = 0;

  const MachineBasicBlock &getBlock() const { return MBB; }

protected:
  const MachineBasicBlock &MBB;
};

/// GEN of every state, then passes of transfers over a block order until
/// a pass changes nothing.
class SarvothDataFlowSolver {
public:
  virtual ~SarvothDataFlowSolver();
  /// "Data Flow Analysis:", then per block of the function "BB#", its
  /// number, ":" and the dump of its state.
  virtual void dump() const;
  virtual void solve();

  const MachineFunction &getFunction() const { return MF; }
  /// The state of a block, null when the analysis made none.
  SarvothDefsBlockState *getState(const MachineBasicBlock *MBB) const;

protected:
  SarvothDataFlowSolver(const MachineFunction &MF, const MachineBasicBlock *SingleBlock)
      : MF(MF), SingleBlock(SingleBlock) {}
  /// The single block alone, or breadth-first from the entry block.
  std::vector<const MachineBasicBlock *> getBlockOrder() const;

  const MachineFunction &MF;
  const MachineBasicBlock *SingleBlock;
  std::map<const MachineBasicBlock *, std::unique_ptr<SarvothDefsBlockState>> States;
};

class SarvothRegReachingDefs : public SarvothDataFlowSolver {
public:
  using DefMap = std::map<unsigned, SarvothInstrSet>;
  /// use instruction -> operand index -> register -> reaching definitions.
  using UseMap = std::map<const MachineInstr *, std::map<unsigned, std::map<unsigned, SarvothInstrSet>>>;

  /// The whole function.
  explicit SarvothRegReachingDefs(const MachineFunction &MF);
  /// One block: no definition of another block reaches it.
  explicit SarvothRegReachingDefs(const MachineBasicBlock &MBB);
  ~SarvothRegReachingDefs() override;

  /// Prepares, solves, then replays the single block or every block.
  virtual void run();
  /// Creates the states and solves.
  void prepare();
  /// Replays MBB from the definitions reaching its start into the use map.
  virtual void runBlock(const MachineBasicBlock &MBB);
  virtual void recordUses(const MachineInstr &MI, const DefMap &Reaching);

  const UseMap &getUses() const { return Uses; }
  /// The OUT map of a block's state (empty without a state).
  const DefMap &getOut(const MachineBasicBlock &MBB) const;
  const DefMap &getGen(const MachineBasicBlock &MBB) const;

  /// Calls F for every tracked register Reg covers: Reg itself and its
  /// sub-registers that are members of register class 0.
  template <typename Fn> void forEachTracked(unsigned Reg, Fn F) const;
  bool isSingleBlock() const { return SingleBlock != nullptr; }
  DefMap predecessorOut(const MachineBasicBlock &MBB) const;

private:
  const TargetRegisterInfo *TRI;
  const TargetRegisterClass *Tracked;
  UseMap Uses;
};

/// The abstract memory location: 0 none, 1 mem.
enum class SarvothMemLocation : unsigned { None = 0, Mem = 1 };

class SarvothMemReachingDefs : public SarvothDataFlowSolver {
public:
  using DefMap = std::map<SarvothMemLocation, SarvothInstrSet>;

  explicit SarvothMemReachingDefs(const MachineFunction &MF);
  ~SarvothMemReachingDefs() override;

  virtual void run();
  void prepare();
  virtual void runBlock(const MachineBasicBlock &MBB);
  virtual void recordUses(const MachineInstr &, const DefMap &) {}

  const DefMap &getOut(const MachineBasicBlock &MBB) const;
  const DefMap &getGen(const MachineBasicBlock &MBB) const;
  DefMap predecessorOut(const MachineBasicBlock &MBB) const;
  /// Applies MI's message to M: kind 9 adds MI, kind 10 replaces by MI.
  static void apply(const MachineInstr &MI, DefMap &M);
};

} // namespace llvm

#endif

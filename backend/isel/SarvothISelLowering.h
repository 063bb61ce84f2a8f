//===- SarvothISelLowering.h - Lowering of IR to the GPU --------*- C++ -*-===//
//
// The target lowering: which value types live in which register class, what
// selection does with every generic operation on every type, how arguments,
// calls and returns are passed per shader kind, and the small hooks through
// which the framework's DAG code asks the target.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHISELLOWERING_H
#define SARVOTH_SARVOTHISELLOWERING_H

#include "SarvothISD.h"

#include "llvm/CodeGen/TargetLowering.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace llvm {
class SarvothSubtarget;

class SarvothTargetLowering : public TargetLowering {
public:
  /// Where the type tables derived from the register classes (register
  /// counts and types, type actions, representative classes) come from.
  enum class TypeTables {
    /// Derived once per process and copied into every later lowering: they
    /// depend only on the register classes, which are the same for every
    /// core and pointer width.
    Shared,
    /// Derived afresh for this lowering.
    Fresh,
  };

  SarvothTargetLowering(const TargetMachine &TM, const SarvothSubtarget &ST,
                        TypeTables Tables = TypeTables::Shared);

  const SarvothSubtarget &getSubtarget() const { return ST; }

  /// i32 with 32-bit pointers, i64 otherwise.
  MVT getPointerValueType() const;

  // Small hooks.
  MVT getScalarShiftAmountTy(const DataLayout &DL, EVT VT) const override;
  EVT getSetCCResultType(const DataLayout &DL, LLVMContext &Context, EVT VT) const override;
  bool getTgtMemIntrinsic(IntrinsicInfo &Info, const CallInst &I, MachineFunction &MF,
                          unsigned Intrinsic) const override;
  bool allowsMisalignedMemoryAccesses(EVT VT, unsigned AddrSpace, Align Alignment,
                                      MachineMemOperand::Flags Flags,
                                      bool *Fast) const override;
  bool isFMAFasterThanFMulAndFAdd(const MachineFunction &MF, EVT VT) const override;
  const char *getTargetNodeName(unsigned Opcode) const override;
  /// A jump table's address is moved in as a 64-bit word: with 32-bit
  /// pointers, which no move of the table takes, a switch is a branch tree.
  bool areJTsAllowed(const Function *Fn) const override;

  // Arguments, returns and calls.
  SDValue LowerFormalArguments(SDValue Chain, CallingConv::ID CallConv, bool IsVarArg,
                               const SmallVectorImpl<ISD::InputArg> &Ins, const SDLoc &DL,
                               SelectionDAG &DAG, SmallVectorImpl<SDValue> &InVals) const override;
  bool CanLowerReturn(CallingConv::ID CallConv, MachineFunction &MF, bool IsVarArg,
                      const SmallVectorImpl<ISD::OutputArg> &Outs,
                      LLVMContext &Context) const override;
  SDValue LowerReturn(SDValue Chain, CallingConv::ID CallConv, bool IsVarArg,
                      const SmallVectorImpl<ISD::OutputArg> &Outs,
                      const SmallVectorImpl<SDValue> &OutVals, const SDLoc &DL,
                      SelectionDAG &DAG) const override;
  SDValue LowerCall(CallLoweringInfo &CLI, SmallVectorImpl<SDValue> &InVals) const override;

  // Custom lowering and combines.
  void LowerOperationWrapper(SDNode *N, SmallVectorImpl<SDValue> &Results,
                             SelectionDAG &DAG) const override;
  SDValue LowerOperation(SDValue Op, SelectionDAG &DAG) const override;
  /// Chained and void intrinsics: blends, the cumulative coverage and the
  /// viewport transform; empty for the others, which are selected as they
  /// are.
  SDValue LowerINTRINSIC_W_CHAIN(SDValue Op, SelectionDAG &DAG) const;
  void ReplaceNodeResults(SDNode *N, SmallVectorImpl<SDValue> &Results,
                          SelectionDAG &DAG) const override;
  SDValue PerformDAGCombine(SDNode *N, DAGCombinerInfo &DCI) const override;

  /// Expands a pseudo instruction into GPU instructions in front of it and
  /// erases it; returns the block where selection continues. A pseudo
  /// without expansion stays, and its block is returned.
  MachineBasicBlock *EmitInstrWithCustomInserter(MachineInstr &MI, MachineBasicBlock *MBB) const override;

protected:
  /// GP256Regs at cost 0 for untyped register tuples; the framework's
  /// answer for every other type.
  std::pair<const TargetRegisterClass *, uint8_t>
  findRepresentativeClass(const TargetRegisterInfo *TRI, MVT VT) const override;

private:
  void setOperationActions();
  void setLoadStoreActions();

  /// The value of one incoming argument location.
  SDValue lowerArgumentLocation(const CCValAssign &VA, SDValue Chain, const SDLoc &DL,
                                SelectionDAG &DAG) const;
  /// The call's results, copied from their registers after the call.
  SDValue lowerCallResult(SDValue Chain, SDValue Glue, const CallLoweringInfo &CLI,
                          SmallVectorImpl<SDValue> &InVals) const;

  const SarvothSubtarget &ST;
};

/// A target lowering built in place on its first request. A lowering is some
/// 180 KiB of action tables that most target machines, made to answer about
/// their core or to run IR passes, never read; the machine and its subtarget
/// each own one of these. The first request may come from any thread that
/// shares the machine.
class SarvothLazyTargetLowering {
public:
  SarvothLazyTargetLowering(const TargetMachine &TM, const SarvothSubtarget &ST) : TM(TM), ST(ST) {}
  SarvothLazyTargetLowering(const SarvothLazyTargetLowering &) = delete;
  SarvothLazyTargetLowering &operator=(const SarvothLazyTargetLowering &) = delete;

  const SarvothTargetLowering &get() const {
    if (Built.load(std::memory_order_acquire))
      return *Lowering;
    return build();
  }

  /// True once the lowering exists.
  bool isBuilt() const { return Built.load(std::memory_order_acquire); }

private:
  const SarvothTargetLowering &build() const;

  const TargetMachine &TM;
  const SarvothSubtarget &ST;
  mutable std::mutex BuildMutex;
  mutable std::atomic<bool> Built{false};
  mutable std::optional<SarvothTargetLowering> Lowering;
};

namespace Sarvoth {
/// The replacement of a minimum, maximum, clamp or absolute-difference
/// intrinsic that the core has no instruction for, from comparisons and
/// selects (a float clamp from the float minimum and maximum); empty when
/// the intrinsic is selected as it stands or is none of them.
SDValue lowerRangeIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID);
} // namespace Sarvoth
} // namespace llvm

#endif

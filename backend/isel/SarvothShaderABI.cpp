//===- SarvothShaderABI.cpp - The process-wide shader ABI object ----------===//

#include "SarvothShaderABI.h"

#include "SarvothMachineFunctionInfo.h"

#include "llvm/CodeGen/CallingConvLower.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/CodeGen/TargetFrameLowering.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"

using namespace llvm;

namespace {
/// What every va_list operation needs to know about the function.
struct VAListLayout {
  MVT PtrVT;
  unsigned PtrSize;

  explicit VAListLayout(SelectionDAG &DAG) {
    // The start, copy and argument operations each build this layout from the same function info,
    // so they agree on where the two fields lie. Any pointer size other than 4 is handled with i64
    // pointers.
    PtrSize = SarvothMachineFunctionInfo::getOrCreate(DAG.getMachineFunction()).getPointerSize();
    PtrVT = PtrSize == 4 ? MVT::i32 : MVT::i64;
  }

  /// The address of the offset field of the list at List.
  SDValue offsetField(SelectionDAG &DAG, const SDLoc &DL, SDValue List) const {
    return DAG.getMemBasePlusOffset(List, TypeSize::Fixed(PtrSize), DL);
  }
};

// The operand must be a SrcValue node, or the cast asserts. The IR value only describes the memory
// access to alias analysis; the address itself comes from another operand.
const Value *sourceValue(SDValue Operand) {
  return cast<SrcValueSDNode>(Operand)->getValue();
}
} // namespace

SarvothShaderABI::~SarvothShaderABI() = default;

// The fixed arguments must be assigned in State before this call, because each stack assignment
// moves the offset on.
void SarvothShaderABI::storeVarArgsOffset(const CCState &State, uint32_t &Out) const {
  Out = State.getNextStackOffset();
}

// Stores the two numbers that lowerVAARG later adds up: the base address and the function's own
// starting offset.
SDValue SarvothShaderABI::lowerVASTART(SDValue Op, SelectionDAG &DAG) const {
  MachineFunction &MF = DAG.getMachineFunction();
  SarvothMachineFunctionInfo &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
  VAListLayout Layout(DAG);
  SDLoc DL(Op);
  SDValue Chain = Op.getOperand(0);
  SDValue List = Op.getOperand(1);
  const Value *SV = sourceValue(Op.getOperand(2));

  // A one-byte object just below the start of the frame; the byte after it
  // is where the caller's argument area ends.
  bool GrowsUp = MF.getSubtarget().getFrameLowering()->getStackGrowthDirection() ==
                 TargetFrameLowering::StackGrowsUp;
  int Object = MF.getFrameInfo().CreateFixedObject(1, GrowsUp ? -1 : 0, /*IsImmutable=*/true);
  SDValue Base = DAG.getFrameIndex(Object, Layout.PtrVT);
  // The object lies at -1 when the stack grows up, so adding 1 gives frame offset 0. When it grows
  // down, the object is already at 0.
  if (GrowsUp)
    Base = DAG.getNode(ISD::ADD, DL, Layout.PtrVT, Base, DAG.getConstant(1, DL, Layout.PtrVT));

  SDValue StoreBase = DAG.getStore(Chain, DL, Base, List, MachinePointerInfo(SV), Align(8));
  // Built as i32, but the store below keeps only the low 16 bits, so the offset has to stay below
  // 65536.
  SDValue Offset = DAG.getConstant(FI.getVarArgsAreaOffset(), DL, MVT::i32);
  SDValue StoreOffset =
      DAG.getTruncStore(Chain, DL, Offset, Layout.offsetField(DAG, DL, List),
                        MachinePointerInfo(SV, Layout.PtrSize), MVT::i16, Align(2));
  // The prologue has nothing to set up for this function.
  FI.setNeedsShaderABISetup(false);
  // Both stores start from the incoming chain because they write separate fields; the token factor
  // makes later memory operations wait for both.
  return DAG.getNode(ISD::TokenFactor, DL, MVT::Other, StoreBase, StoreOffset);
}

SDValue SarvothShaderABI::lowerVACOPY(SDValue Op, SelectionDAG &DAG) const {
  VAListLayout Layout(DAG);
  SDLoc DL(Op);
  SDValue Chain = Op.getOperand(0);
  SDValue Dest = Op.getOperand(1);
  SDValue Source = Op.getOperand(2);
  const Value *DestSV = sourceValue(Op.getOperand(3));
  const Value *SourceSV = sourceValue(Op.getOperand(4));

  // The four accesses form one chain, each taking the chain result of the one before. Each field
  // is loaded before it is stored, so copying a list onto itself leaves it unchanged.
  SDValue Base = DAG.getLoad(Layout.PtrVT, DL, Chain, Source, MachinePointerInfo(SourceSV), Align(4));
  Chain = DAG.getStore(Base.getValue(1), DL, Base, Dest, MachinePointerInfo(DestSV), Align(4));
  SDValue Offset = DAG.getExtLoad(ISD::ZEXTLOAD, DL, MVT::i32, Chain,
                                  Layout.offsetField(DAG, DL, Source),
                                  MachinePointerInfo(SourceSV, Layout.PtrSize), MVT::i16, Align(2));
  return DAG.getTruncStore(Offset.getValue(1), DL, Offset, Layout.offsetField(DAG, DL, Dest),
                           MachinePointerInfo(DestSV, Layout.PtrSize), MVT::i16, Align(2));
}

SDValue SarvothShaderABI::lowerVAARG(SDValue Op, SelectionDAG &DAG) const {
  VAListLayout Layout(DAG);
  SDLoc DL(Op);
  EVT VT = Op.getValueType();
  SDValue Chain = Op.getOperand(0);
  SDValue List = Op.getOperand(1);
  const Value *SV = sourceValue(Op.getOperand(2));
  // An alignment operand of 0 becomes 1, which turns the rounding below into adding 0 and masking
  // with all ones.
  uint64_t Alignment = std::max<uint64_t>(Op.getConstantOperandVal(3), 1);

  SDValue Base = DAG.getLoad(Layout.PtrVT, DL, Chain, List, MachinePointerInfo(SV), Align(4));
  SDValue OffsetField = Layout.offsetField(DAG, DL, List);
  // Zero extension keeps offsets of 32768 and more positive.
  SDValue Offset = DAG.getExtLoad(ISD::ZEXTLOAD, DL, MVT::i32, Base.getValue(1), OffsetField,
                                  MachinePointerInfo(SV, Layout.PtrSize), MVT::i16, Align(2));
  // Rounds up to a multiple of Alignment, which must be a power of two: offset 20 with alignment
  // 16 gives 35 & -16 = 32. A 4-byte argument read there leaves 36 in the list.
  SDValue Aligned = DAG.getNode(
      ISD::AND, DL, MVT::i32,
      DAG.getNode(ISD::ADD, DL, MVT::i32, Offset, DAG.getConstant(Alignment - 1, DL, MVT::i32)),
      DAG.getConstant(-Alignment, DL, MVT::i32));
  // Three-element types take their packed size.
  SDValue Next = DAG.getNode(ISD::ADD, DL, MVT::i32, Aligned,
                             DAG.getConstant(VT.getStoreSize().getFixedSize(), DL, MVT::i32));
  Chain = DAG.getTruncStore(Offset.getValue(1), DL, Next, OffsetField,
                            MachinePointerInfo(SV, Layout.PtrSize), MVT::i16, Align(2));
  // Uses Aligned, computed from the old offset, so the list update chained before the load does
  // not change which argument is read. Only the offset was rounded, so the base must itself be
  // aligned for the argument's type.
  SDValue Address = DAG.getNode(ISD::ADD, DL, Layout.PtrVT, Base,
                                DAG.getSExtOrTrunc(Aligned, DL, Layout.PtrVT));
  SDValue Value = DAG.getLoad(VT, DL, Chain, Address, MachinePointerInfo());
  // Result 0 is the argument and result 1 the load's chain, which follows the list update.
  return DAG.getMergeValues({Value, Value.getValue(1)}, DL);
}

SDValue SarvothShaderABI::lowerVAEND(SDValue Op, SelectionDAG &) const { return Op.getOperand(0); }

void SarvothShaderABI::emitPrologue(MachineFunction &) const {}

SarvothShaderABI &llvm::getSarvothShaderABI() {
  // A function-local static is made once even when compilations on several
  // threads ask at the same time; the object is never destroyed, so a
  // compilation running while the process exits still finds it.
  static SarvothShaderABI *const Object = new SarvothShaderABI();
  return *Object;
}

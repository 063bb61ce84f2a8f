//===- VariableArgumentsTest.cpp - va_start, va_arg, va_copy, va_end ------===//

#include "LoweringFixture.h"

#include "SarvothMachineFunctionInfo.h"
#include "SarvothShaderABI.h"

#include "llvm/CodeGen/MachineFrameInfo.h"

#include "gtest/gtest.h"

#include <functional>
#include <optional>

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Builds va_start, va_arg, va_copy and va_end nodes by hand, gives them to the target's lowering
// hooks and checks the nodes that come back; no generated code is run. The list under test is an
// 8-byte stack object with a 32-bit base pointer at byte 0 and a 16-bit offset at byte 4. The
// checks walk backwards along chain operands, so they fix the order of the memory accesses too.
// Addresses are compared by folding them with assumed values for the loads and the list.
const char VariadicIR[] = "define void @f(i32 %a, ...) { ret void }";

/// The value of an i32 or pointer expression of constants, additions,
/// masks and extensions, with Known giving the values of other nodes.
std::optional<int64_t> evaluate(SDValue V, const std::function<std::optional<int64_t>(SDValue)> &Known) {
  // Known is asked first because loads and frame indices have no case below. An empty result
  // compares unequal to a number, so an unexpected node fails the caller's check.
  if (auto Value = Known(V))
    return Value;
  // Sign extension keeps a 32-bit alignment mask usable in the 64-bit AND below: -8 stays -8, so
  // (4 + 7) & -8 gives 8.
  if (auto *C = dyn_cast<ConstantSDNode>(V))
    return C->getSExtValue();
  switch (V.getOpcode()) {
  case ISD::ADD:
  case ISD::AND: {
    auto A = evaluate(V.getOperand(0), Known), B = evaluate(V.getOperand(1), Known);
    if (!A || !B)
      return std::nullopt;
    return V.getOpcode() == ISD::ADD ? *A + *B : *A & *B;
  }
  // The operand's value is passed on with no narrowing or wrapping, which is exact only while it
  // fits the smaller type, as the small values used here do.
  case ISD::SIGN_EXTEND:
  case ISD::TRUNCATE:
  case ISD::ZERO_EXTEND:
    return evaluate(V.getOperand(0), Known);
  default:
    return std::nullopt;
  }
}

/// A va_list at a stack object, and an argument read from it.
struct VAListFixture : LoweringFixture {
  VAListFixture() : LoweringFixture(VariadicIR, "f") {
    lowerArguments();
    List = DAG->getFrameIndex(MF->getFrameInfo().CreateStackObject(8, Align(8), false), MVT::i32);
  }

  // Calls LowerOperation directly on a fresh VAARG node, so the tests see what the lowering itself
  // returns, before the legalizer or combiner could reshape it.
  SDValue vaArg(SDValue Chain, SDValue From, MVT VT, unsigned Alignment) {
    SDValue Node =
        DAG->getVAArg(VT, DL, Chain, From, DAG->getSrcValue(nullptr), Alignment);
    return TL.LowerOperation(Node, *DAG);
  }

  SDValue List;
};

/// The offset-field store and the value load of a lowered va_arg.
struct VAArgParts {
  StoreSDNode *Advance = nullptr;
  LoadSDNode *OffsetLoad = nullptr;
  LoadSDNode *BaseLoad = nullptr;
  LoadSDNode *ValueLoad = nullptr;
};

// Walks from the value load back to the store that advances the offset, then the offset load, then
// the base load. It stops at the first node of another kind and leaves the remaining fields null,
// so callers must test them before use.
VAArgParts partsOf(SDValue Lowered) {
  VAArgParts Parts;
  EXPECT_EQ(Lowered.getOpcode(), ISD::MERGE_VALUES);
  Parts.ValueLoad = dyn_cast<LoadSDNode>(Lowered.getOperand(0).getNode());
  if (!Parts.ValueLoad)
    return Parts;
  Parts.Advance = dyn_cast<StoreSDNode>(Parts.ValueLoad->getChain().getNode());
  if (!Parts.Advance)
    return Parts;
  Parts.OffsetLoad = dyn_cast<LoadSDNode>(Parts.Advance->getChain().getNode());
  if (Parts.OffsetLoad)
    Parts.BaseLoad = dyn_cast<LoadSDNode>(Parts.OffsetLoad->getChain().getNode());
  return Parts;
}

// va_arg of a double after an int: the offset 4 is aligned to 8, the value
// read at base + 8 and the list advanced to 16.
TEST(VariableArgumentsTest, VAArgAlignsReadsAndAdvances) {
  VAListFixture Fixture;
  VAArgParts Parts = partsOf(Fixture.vaArg(Fixture.DAG->getEntryNode(), Fixture.List, MVT::f64, 8));
  ASSERT_TRUE(Parts.ValueLoad && Parts.Advance && Parts.OffsetLoad && Parts.BaseLoad);

  EXPECT_EQ(Parts.BaseLoad->getBasePtr(), Fixture.List);
  EXPECT_EQ(Parts.BaseLoad->getValueType(0), EVT(MVT::i32));
  // An offset of 0x8000 or more would turn negative if the 16-bit field were sign-extended.
  EXPECT_EQ(Parts.OffsetLoad->getExtensionType(), ISD::ZEXTLOAD);
  EXPECT_EQ(Parts.OffsetLoad->getMemoryVT(), EVT(MVT::i16));
  EXPECT_TRUE(Parts.Advance->isTruncatingStore());
  EXPECT_EQ(Parts.Advance->getMemoryVT(), EVT(MVT::i16));
  EXPECT_EQ(Parts.Advance->getBasePtr(), Parts.OffsetLoad->getBasePtr());
  EXPECT_EQ(Parts.ValueLoad->getValueType(0), EVT(MVT::f64));

  // The base is itself a multiple of 8, so rounding up the offset or the whole address gives the
  // same result, 0x1008.
  const int64_t Base = 0x1000;
  auto Known = [&](SDValue V) -> std::optional<int64_t> {
    if (V.getNode() == Parts.OffsetLoad)
      return 4;
    if (V.getNode() == Parts.BaseLoad)
      return Base;
    if (V == Fixture.List)
      return 0x200;
    return std::nullopt;
  };
  EXPECT_EQ(evaluate(Parts.OffsetLoad->getBasePtr(), Known), 0x204) << "offset after the pointer";
  // 4 rounds up to 8, and the 8 bytes of the double end at 16.
  EXPECT_EQ(evaluate(Parts.Advance->getValue(), Known), 16);
  EXPECT_EQ(evaluate(Parts.ValueLoad->getBasePtr(), Known), Base + 8);
}

// After va_copy, reading from the copy advances the copy alone.
TEST(VariableArgumentsTest, VACopyAdvancesAlone) {
  VAListFixture Fixture;
  SelectionDAG &DAG = *Fixture.DAG;
  SDValue Copy =
      DAG.getFrameIndex(Fixture.MF->getFrameInfo().CreateStackObject(8, Align(8), false), MVT::i32);
  SDValue CopyNode = DAG.getNode(ISD::VACOPY, Fixture.DL, MVT::Other, DAG.getEntryNode(), Copy,
                                 Fixture.List, DAG.getSrcValue(nullptr), DAG.getSrcValue(nullptr));
  SDValue Chain = Fixture.TL.LowerOperation(CopyNode, DAG);
  // Both fields copied: the base pointer and the 16-bit offset.
  auto *OffsetStore = dyn_cast<StoreSDNode>(Chain.getNode());
  ASSERT_NE(OffsetStore, nullptr);
  EXPECT_EQ(OffsetStore->getMemoryVT(), EVT(MVT::i16));
  // The copy is followed backwards: the stored offset comes from a load, whose chain is the store
  // of the base pointer, whose value is in turn loaded from the source list.
  auto *OffsetLoad = dyn_cast<LoadSDNode>(OffsetStore->getValue().getNode());
  ASSERT_NE(OffsetLoad, nullptr);
  auto *BaseStore = dyn_cast<StoreSDNode>(OffsetLoad->getChain().getNode());
  ASSERT_NE(BaseStore, nullptr);
  EXPECT_EQ(BaseStore->getBasePtr(), Copy);
  EXPECT_EQ(cast<LoadSDNode>(BaseStore->getValue())->getBasePtr(), Fixture.List);

  Fixture.vaArg(Chain, Copy, MVT::i32, 4);
  // Matches the list's own address, or one addition with the list as first operand, which covers
  // the base field at 0 and the offset field at 4.
  auto pointsInto = [&](SDValue Address, SDValue List) {
    return Address == List ||
           (Address.getOpcode() == ISD::ADD && Address.getOperand(0) == List);
  };
  unsigned IntoCopy = 0;
  for (SDNode *N : Fixture.nodes(ISD::STORE)) {
    SDValue Address = cast<StoreSDNode>(N)->getBasePtr();
    EXPECT_FALSE(pointsInto(Address, Fixture.List)) << "the source list is written";
    IntoCopy += pointsInto(Address, Copy);
  }
  EXPECT_EQ(IntoCopy, 3u) << "the copy's two fields, then its advance";
}

// va_start stores the base of the argument area and the function's variable
// offset, and tells the prologue it has nothing to set up.
TEST(VariableArgumentsTest, VAStartFillsTheList) {
  VAListFixture Fixture;
  SelectionDAG &DAG = *Fixture.DAG;
  auto &FI = SarvothMachineFunctionInfo::getOrCreate(*Fixture.MF);
  // The i32 %a takes the first 4 bytes, so the variable arguments begin at 4.
  ASSERT_EQ(FI.getVarArgsAreaOffset(), 4u);
  // Set by hand so that the check after lowering shows va_start cleared the flag, not that it was
  // clear all along.
  FI.setNeedsShaderABISetup(true);
  SDValue Start = DAG.getNode(ISD::VASTART, Fixture.DL, MVT::Other, DAG.getEntryNode(),
                              Fixture.List, DAG.getSrcValue(nullptr));
  SDValue Chain = Fixture.TL.LowerOperation(Start, DAG);
  EXPECT_FALSE(FI.needsShaderABISetup());
  ASSERT_EQ(Chain.getOpcode(), ISD::TokenFactor);
  ASSERT_EQ(Chain.getNumOperands(), 2u);
  auto *BaseStore = cast<StoreSDNode>(Chain.getOperand(0));
  auto *OffsetStore = cast<StoreSDNode>(Chain.getOperand(1));

  EXPECT_EQ(BaseStore->getBasePtr(), Fixture.List);
  EXPECT_EQ(BaseStore->getAlign(), Align(8));
  SDValue Base = BaseStore->getValue();
  ASSERT_EQ(Base.getOpcode(), ISD::ADD);
  auto *Object = dyn_cast<FrameIndexSDNode>(Base.getOperand(0));
  ASSERT_NE(Object, nullptr);
  const MachineFrameInfo &MFI = Fixture.MF->getFrameInfo();
  EXPECT_TRUE(MFI.isFixedObjectIndex(Object->getIndex()));
  // A one-byte object at -1 plus the 1 added to it gives offset 0, where the argument area starts.
  EXPECT_EQ(MFI.getObjectOffset(Object->getIndex()), -1);
  EXPECT_EQ(MFI.getObjectSize(Object->getIndex()), 1);
  EXPECT_EQ(cast<ConstantSDNode>(Base.getOperand(1))->getZExtValue(), 1u);

  EXPECT_EQ(OffsetStore->getMemoryVT(), EVT(MVT::i16));
  EXPECT_EQ(OffsetStore->getAlign(), Align(2));
  EXPECT_EQ(cast<ConstantSDNode>(OffsetStore->getValue())->getZExtValue(), 4u);
  EXPECT_EQ(OffsetStore->getBasePtr().getOperand(0), Fixture.List);
  EXPECT_EQ(cast<ConstantSDNode>(OffsetStore->getBasePtr().getOperand(1))->getZExtValue(), 4u);

  // va_end is its chain.
  SDValue End = DAG.getNode(ISD::VAEND, Fixture.DL, MVT::Other, Chain, Fixture.List,
                            DAG.getSrcValue(nullptr));
  EXPECT_EQ(Fixture.TL.LowerOperation(End, DAG), Chain);
  getSarvothShaderABI().emitPrologue(*Fixture.MF);
}

// A va_arg of a type without a register class is read register by
// register, each part chained after the one before.
TEST(VariableArgumentsTest, WideVAArgIsReadByRegisters) {
  // One type and its expected split: Parts reads of PartVT, joined by a Combine node. For v16i32
  // that is 16 / 4 = 4 reads of v4i32; v3f64 takes three f64 reads but is built as v4f64, so its
  // fourth operand is undefined.
  struct Case {
    MVT VT;
    unsigned Parts;
    MVT PartVT;
    unsigned Combine;
    MVT ResultVT;
    unsigned PartAlign;
  };
  const Case Cases[] = {
      {MVT::v8f32, 2, MVT::v4f32, ISD::CONCAT_VECTORS, MVT::v8f32, 16},
      {MVT::v16i32, 4, MVT::v4i32, ISD::CONCAT_VECTORS, MVT::v16i32, 16},
      {MVT::v3f64, 3, MVT::f64, ISD::BUILD_VECTOR, MVT::v4f64, 8},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(EVT(C.VT).getEVTString());
    VAListFixture Fixture;
    SelectionDAG &DAG = *Fixture.DAG;
    SDValue Chain = DAG.getEntryNode();
    // The node asks for alignment 4, less than any PartAlign in the table, so parts that merely
    // copied it would fail the check below.
    SDValue Node = DAG.getVAArg(C.VT, Fixture.DL, Chain, Fixture.List, DAG.getSrcValue(nullptr), 4);
    // A user of the read's chain, which must move to the last part.
    SDValue User = DAG.getStore(Node.getValue(1), Fixture.DL,
                                DAG.getConstant(0, Fixture.DL, MVT::i32), Fixture.List,
                                MachinePointerInfo());
    SmallVector<SDValue, 2> Results;
    Fixture.TL.ReplaceNodeResults(Node.getNode(), Results, DAG);
    ASSERT_EQ(Results.size(), 2u);
    EXPECT_EQ(Results[0].getValueType(), EVT(C.ResultVT));
    SDValue Combined = Results[0].getOpcode() == ISD::MERGE_VALUES ? Results[0].getOperand(0)
                                                                   : Results[0];
    ASSERT_EQ(Combined.getOpcode(), C.Combine);
    for (unsigned I = 0; I != C.Parts; ++I) {
      SDValue Part = Combined.getOperand(I);
      ASSERT_EQ(Part.getOpcode(), ISD::VAARG) << I;
      EXPECT_EQ(Part.getValueType(), EVT(C.PartVT));
      // Each read advances the same list, so a part must take its chain from the one before; out
      // of order, the parts would receive each other's elements.
      EXPECT_EQ(Part.getOperand(0), I == 0 ? Chain : Combined.getOperand(I - 1).getValue(1));
      EXPECT_EQ(Part.getConstantOperandVal(3), C.PartAlign) << "the part type's own alignment";
    }
    for (unsigned I = C.Parts; I != Combined.getNumOperands(); ++I)
      EXPECT_TRUE(Combined.getOperand(I).isUndef()) << "widening pads with undefined parts";
    SDValue LastChain = Combined.getOperand(C.Parts - 1).getValue(1);
    SDValue ResultChain = Results[1].getOpcode() == ISD::MERGE_VALUES
                              ? Results[1].getOperand(Results[1].getResNo())
                              : Results[1];
    EXPECT_EQ(ResultChain, LastChain);
    // The test itself never replaces uses from Results, so User can have reached the new chain
    // only through ReplaceNodeResults.
    EXPECT_FALSE(Node->hasAnyUseOfValue(1));
    EXPECT_EQ(User.getOperand(0), LastChain);
  }
}

} // namespace

//===- LoweringHooksTest.cpp - The framework's questions to the target ----===//

#include "LoweringFixture.h"

#include "SarvothMachineFunctionInfo.h"
#include "SarvothValueTypeFilters.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace sarvoth_test;
namespace gpuintr = fext::gpuintr;

namespace {

// Checks answers the lowering gives when it is asked directly, without running a whole
// compilation. The first two tests walk tables of value types and compare the hooks and the type
// filters with the expected answers. The discard test builds a node by hand in the fixture's DAG,
// passes it to the lowering wrapper and inspects the node that comes back. The last two need no
// DAG: one goes through the target machine's intrinsic table by ID and by name, the other creates
// bare functions and classifies them by name.
TEST(LoweringHooksTest, ComparisonAndShiftAmountTypes) {
  LoweringFixture Fixture("define void @f() { ret void }", "f");
  LLVMContext &Context = Fixture.Context;
  const DataLayout &DL = Fixture.M->getDataLayout();
  const EVT Extended = EVT::getVectorVT(Context, MVT::i32, 5);
  struct Case {
    EVT Compared, Result;
  };
  // Scalars of 16 to 64 bits compare to an integer of their own width and wider ones to i64, so
  // f80 and i128 both give i64. A vector keeps its lane count and gets integer lanes of the same
  // width, and this holds for the five-lane types too, which have no simple type.
  const Case Cases[] = {
      {MVT::Other, MVT::i32},   {MVT::i1, MVT::i1},         {MVT::f16, MVT::i16},
      {MVT::f32, MVT::i32},     {MVT::f64, MVT::i64},       {MVT::i64, MVT::i64},
      {MVT::f128, MVT::i64},    {MVT::i128, MVT::i64},      {MVT::f80, MVT::i64},
      {MVT::v4f32, MVT::v4i32}, {MVT::v3f32, MVT::v3i32},   {MVT::v3f16, MVT::v3i16},
      {MVT::v2f64, MVT::v2i64}, {MVT::v8i8, MVT::v8i8},     {Extended, Extended},
      {EVT::getVectorVT(Context, MVT::f32, 5), Extended},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(Fixture.TL.getSetCCResultType(DL, Context, C.Compared), C.Result)
        << C.Compared.getEVTString();

  EXPECT_EQ(Fixture.TL.getScalarShiftAmountTy(DL, MVT::i8), MVT::i8);
  EXPECT_EQ(Fixture.TL.getScalarShiftAmountTy(DL, MVT::i64), MVT::i64);
  // An integer of 24 bits has no simple type; it is shifted by an i64 amount, not by one of its
  // own width.
  EXPECT_EQ(Fixture.TL.getScalarShiftAmountTy(DL, EVT::getIntegerVT(Context, 24)), MVT::i64);

  // Starts as false so that the check after the call proves that the hook wrote it.
  bool Fast = false;
  EXPECT_TRUE(Fixture.TL.allowsMisalignedMemoryAccesses(MVT::v4f32, 1, Align(1),
                                                        MachineMemOperand::MONone, &Fast));
  EXPECT_TRUE(Fast);
  EXPECT_TRUE(Fixture.TL.isFMAFasterThanFMulAndFAdd(*Fixture.MF, MVT::f16));
  EXPECT_TRUE(Fixture.TL.isFMAFasterThanFMulAndFAdd(*Fixture.MF, MVT::v4f32));
}

TEST(LoweringHooksTest, ValueTypeFilters) {
  struct Case {
    const ValueTypeFilter &Filter;
    const char *Name;
    std::vector<MVT> Takes, Rejects;
  };
  namespace F = VTFilter;
  // The Bits filters go by the size of the whole value, not of a lane: v32i1 counts as 32 bits,
  // v3i16 as 48 and v3i32 as 96. SmallIntegerVector goes by the lane, so it takes the 128-bit
  // v16i8 and rejects the 64-bit v2i32. A one-lane v1i32 is still a vector.
  const Case Cases[] = {
      {F::Any, "Any", {MVT::i1, MVT::v16f64}, {}},
      {F::Scalar, "Scalar", {MVT::i8, MVT::f80}, {MVT::v1i32, MVT::v2f16}},
      {F::Vector, "Vector", {MVT::v1i32, MVT::v3f16}, {MVT::i32, MVT::f64}},
      {F::Bits8To32, "Bits8To32", {MVT::i8, MVT::v2f16, MVT::v32i1, MVT::f32}, {MVT::i1, MVT::i64}},
      {F::Bits8To64, "Bits8To64", {MVT::i8, MVT::v3i16, MVT::f64}, {MVT::i1, MVT::v3i32}},
      {F::Bits33To64, "Bits33To64", {MVT::v3i16, MVT::v3f16, MVT::i64}, {MVT::v3i32, MVT::i32}},
      {F::Bits65To127, "Bits65To127", {MVT::f80, MVT::v3i32, MVT::v3f32}, {MVT::i64, MVT::i128}},
      {F::Bits128, "Bits128", {MVT::i128, MVT::v8f16}, {MVT::v3i32, MVT::v8f32}},
      {F::Bits65To128, "Bits65To128", {MVT::v3i32, MVT::v2f64}, {MVT::f64, MVT::v3f64}},
      {F::ScalarInteger, "ScalarInteger", {MVT::i1, MVT::i128}, {MVT::f32, MVT::v2i16}},
      {F::Integer, "Integer", {MVT::i8, MVT::v4i32}, {MVT::f16, MVT::v2f16}},
      {F::IntegerVector, "IntegerVector", {MVT::v2i8, MVT::v2i64}, {MVT::i32, MVT::v4f32}},
      {F::SmallIntegerVector, "SmallIntegerVector", {MVT::v16i8, MVT::v3i16},
       {MVT::v2i32, MVT::i8, MVT::v2f16}},
      {F::Float, "Float", {MVT::f16, MVT::ppcf128, MVT::v3f64}, {MVT::i32, MVT::v4i32}},
      {F::ScalarFloat, "ScalarFloat", {MVT::f16, MVT::f128}, {MVT::v2f32, MVT::i16}},
      {F::FloatVector, "FloatVector", {MVT::v2f16, MVT::v16f64}, {MVT::f32, MVT::v4i32}},
      {F::HalfVector, "HalfVector", {MVT::v2f16, MVT::v16f16}, {MVT::f16, MVT::v2f32, MVT::v2i16}},
  };
  for (const Case &C : Cases) {
    for (MVT VT : C.Takes)
      EXPECT_TRUE(C.Filter.test(VT)) << C.Name << " " << EVT(VT).getEVTString();
    for (MVT VT : C.Rejects)
      EXPECT_FALSE(C.Filter.test(VT)) << C.Name << " " << EVT(VT).getEVTString();
  }
}

/// An INTRINSIC_VOID memory node of the discard, as the DAG builder makes it.
SDValue discardNode(LoweringFixture &Fixture, SDValue Condition) {
  SelectionDAG &DAG = *Fixture.DAG;
  // The operands are the chain, the intrinsic's ID and then the condition; the only result is the
  // chain.
  return DAG.getMemIntrinsicNode(
      ISD::INTRINSIC_VOID, Fixture.DL, DAG.getVTList(MVT::Other),
      {DAG.getEntryNode(), DAG.getTargetConstant(gpuintr::discard, Fixture.DL, MVT::i32),
       Condition},
      EVT::getIntegerVT(Fixture.Context, 4), MachinePointerInfo(), Align(1),
      MachineMemOperand::MOStore | MachineMemOperand::MOTargetFlag1);
}

// An i1 discard, met while its condition is promoted, becomes DISCARD on a
// zero-extended i32 with a chain and nothing else.
TEST(LoweringHooksTest, DiscardBecomesATargetMemoryNode) {
  LoweringFixture Fixture("define void @f() { ret void }", "f");
  SelectionDAG &DAG = *Fixture.DAG;
  // A register copy is opaque to the DAG, so the extension built over it cannot fold into a
  // constant and stays visible to the checks below.
  SDValue Condition = DAG.getCopyFromReg(
      DAG.getEntryNode(), Fixture.DL,
      Fixture.MF->getRegInfo().createVirtualRegister(&Sarvoth::GPRegsRegClass), MVT::i1);
  SDValue Discard = discardNode(Fixture, Condition);
  SmallVector<SDValue, 1> Results;
  Fixture.TL.LowerOperationWrapper(Discard.getNode(), Results, DAG);
  ASSERT_EQ(Results.size(), 1u);
  SDNode *Node = Results[0].getNode();
  EXPECT_EQ(Node->getOpcode(), SarvothISD::DISCARD);
  ASSERT_EQ(Node->getNumValues(), 1u);
  EXPECT_EQ(Node->getValueType(0), EVT(MVT::Other));
  // The intrinsic had three operands; its ID is dropped because the new opcode already says what
  // the node does.
  ASSERT_EQ(Node->getNumOperands(), 2u);
  EXPECT_EQ(Node->getOperand(0), DAG.getEntryNode());
  EXPECT_EQ(Node->getOperand(1).getOpcode(), ISD::ZERO_EXTEND);
  EXPECT_EQ(Node->getOperand(1).getValueType(), EVT(MVT::i32));
  EXPECT_EQ(Node->getOperand(1).getOperand(0), Condition);
  auto *Memory = dyn_cast<MemSDNode>(Node);
  ASSERT_NE(Memory, nullptr);
  // Compares the pointers: the new node carries the same memory operand object, and with it the
  // store and target flags.
  EXPECT_EQ(Memory->getMemOperand(), cast<MemSDNode>(Discard)->getMemOperand());
  EXPECT_EQ(Memory->getMemoryVT(), EVT::getIntegerVT(Fixture.Context, 4));

  // Another chained intrinsic, or a discard declared without its condition,
  // is left to the custom lowering.
  SDValue Malformed = DAG.getMemIntrinsicNode(
      ISD::INTRINSIC_VOID, Fixture.DL, DAG.getVTList(MVT::Other),
      {DAG.getEntryNode(), DAG.getTargetConstant(gpuintr::discard, Fixture.DL, MVT::i32)},
      EVT::getIntegerVT(Fixture.Context, 4), MachinePointerInfo(), Align(1),
      MachineMemOperand::MOStore);
  // The first result is still in the list, and the check for an empty list would fail on it.
  Results.clear();
  Fixture.TL.LowerOperationWrapper(Malformed.getNode(), Results, DAG);
  EXPECT_TRUE(Results.empty());
}

// Every name of the GPU's intrinsic catalogue looks up as its ID through
// the target machine; other names as none.
TEST(LoweringHooksTest, IntrinsicInfoAnswersForTheCatalogue) {
  auto TM = makeTargetMachine("sarvoth32", "tWOx.r0p1");
  const TargetIntrinsicInfo &Info = *TM->getIntrinsicInfo();
  // The end ID is exclusive.
  for (unsigned ID = gpuintr::FirstGpuIntrinsic; ID != gpuintr::EndGpuIntrinsic; ++ID) {
    std::string Name = gpuintr::getBaseName(gpuintr::ID(ID)).str();
    ASSERT_EQ(Info.lookupName(Name.data(), Name.size()), ID) << Name;
    EXPECT_EQ(Info.isOverloaded(ID), gpuintr::isOverloaded(gpuintr::ID(ID))) << Name;
  }
  // The type suffix of an overloaded name does not take part in the lookup.
  EXPECT_EQ(Info.lookupName("llvm.sarvoth.abs.i32"), unsigned(gpuintr::abs));
  // A foreign prefix and an unknown name under the right prefix both give 0, the answer for no
  // intrinsic.
  EXPECT_EQ(Info.lookupName("llvm.x86.sse2.pause"), 0u);
  EXPECT_EQ(Info.lookupName("llvm.sarvoth.no.such"), 0u);
  EXPECT_EQ(Info.getName(gpuintr::get_core_id), "llvm.sarvoth.get.core.id");
}

TEST(LoweringHooksTest, FunctionNameClass) {
  LLVMContext Context;
  Module M("m", Context);
  auto *FT = FunctionType::get(Type::getVoidTy(Context), false);
  struct Case {
    const char *Name;
    ShaderKind Kind;
  };
  // The name counts from its start: "__entry_main" begins with "__entry" and is an entry point,
  // while "__entr" is one letter short and "entry" lacks the underscores.
  for (const Case &C : {Case{"__entry", EntryPoint}, Case{"__entr", OrdinaryFunction},
                        Case{"__entry_main", EntryPoint}, Case{"entry", OrdinaryFunction},
                        Case{"", OrdinaryFunction}}) {
    // A declaration without a body is enough. Type and linkage are the same for each case, so only
    // the name can make a difference.
    Function *F = Function::Create(FT, Function::ExternalLinkage, C.Name, M);
    EXPECT_EQ(getFunctionNameClass(*F), C.Kind) << C.Name;
    EXPECT_EQ(classifyShaderKind(*F), C.Kind) << C.Name;
  }
}

} // namespace

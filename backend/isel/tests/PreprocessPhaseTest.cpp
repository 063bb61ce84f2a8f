//===- PreprocessPhaseTest.cpp - Node forms made selectable ---------------===//
//
// Three-element nodes, texture calls and returns are built by hand, the
// first walk before selection runs, and the shapes it leaves are read back.
//
//===----------------------------------------------------------------------===//

#include "LoweringFixture.h"

#include "SarvothPreprocessPhase.h"
#include "SarvothRegisterInfo.h"
#include "SarvothRegisterParts.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/SelectionDAG.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace sarvoth_test;
namespace gpuintr = fext::gpuintr;

namespace {

// Holds an empty function whose DAG each test fills by hand. The usual order is to make operands
// with value(), build the node under test, anchor it with use(), and call run(), which applies the
// phase and returns what the anchor reads afterwards. Tests with several readers, or with a store
// or return as root, set the root and run the phase themselves.
struct PreprocessFixture : LoweringFixture {
  PreprocessFixture() : LoweringFixture("define void @f() { ret void }", "f") {}

  SDValue value(EVT VT) { return registerValue(VT); }
  /// The root reads V through a register copy; returns the copy.
  SDValue use(SDValue V) {
    // The virtual register is in GPRegs whatever the type of V. That is enough here, because the
    // DAG is inspected and never selected or emitted.
    SDValue Copy = DAG->getCopyToReg(DAG->getEntryNode(), DL,
                                     MF->getRegInfo().createVirtualRegister(&Sarvoth::GPRegsRegClass), V);
    // Each call replaces the root, so a test that needs two readers must chain or join the copies
    // and set the root again.
    DAG->setRoot(Copy);
    return Copy;
  }
  // The copy is the fixed point of a test: the phase replaces the value under it, and operand 2 of
  // a CopyToReg (after the chain and the register) then holds the replacement. Read it after the
  // run, since the SDValue of the node built before may refer to a replaced node.
  SDValue run(SDValue Copy) {
    SarvothPreprocessRewritePhase Phase(*DAG);
    Phase.run();
    return Copy.getOperand(2);
  }
  // Builds either a load or a store form, hence both memory flags. Ops must begin with the chain
  // and VTs must end with MVT::Other. The memory type, size and alignment are the same for each
  // node, so the cases differ in their opcodes and operand types.
  SDValue memNode(unsigned Kind, ArrayRef<EVT> VTs, ArrayRef<SDValue> Ops) {
    return DAG->getMemIntrinsicNode(Kind, DL, DAG->getVTList(VTs), Ops, MVT::i32, MachinePointerInfo(), Align(4),
                                    MachineMemOperand::MOLoad | MachineMemOperand::MOStore, 4);
  }
};

/// The value inserted as part Part of an INSERT_REGISTER chain ending in
/// UNDEF; empty when the chain has no such part.
SDValue insertedPart(SDValue V, unsigned Part, uint64_t PartBits = 32) {
  // Parts are recognised by sub-register index, which depends on the width as well as the number,
  // so a 16-bit part is found only when PartBits is 16.
  unsigned Index = Sarvoth::getPartSubRegIndex(PartBits, Part);
  // Operand 0 is the rest of the chain, operand 1 the inserted value and operand 2 the index. The
  // walk starts at the outermost insertion, so if a part were written twice the later value would
  // be returned.
  for (; V.getOpcode() == SarvothISD::INSERT_REGISTER; V = V.getOperand(0))
    if (V.getConstantOperandVal(2) == Index)
      return V.getOperand(1);
  // An empty SDValue converts to false, which lets a test assert with EXPECT_FALSE that a part was
  // not written.
  return SDValue();
}
/// The start of an INSERT_REGISTER chain.
SDValue chainBase(SDValue V) {
  while (V.getOpcode() == SarvothISD::INSERT_REGISTER)
    V = V.getOperand(0);
  // A value that is not an INSERT_REGISTER is its own base.
  return V;
}
// True when V reads 32-bit part Part of exactly this result of From, typed VT. The opcode is
// tested first, so the operands are read just for a real EXTRACT_REGISTER. V must not be empty,
// because getOpcode looks into its node.
bool isExtractOf(SDValue V, SDValue From, unsigned Part, EVT VT) {
  return V.getOpcode() == SarvothISD::EXTRACT_REGISTER && V.getOperand(0) == From &&
         V.getConstantOperandVal(1) == Sarvoth::getPartSubRegIndex(32, Part) && V.getValueType() == VT;
}

TEST(PreprocessPhaseTest, TextureArgumentsArePackedIntoOneRegisterVector) {
  // Result is the type the hand-built call asks for; Returned is the type the packed call is
  // expected to have.
  struct Case {
    unsigned Kind;
    MVT Result, Returned;
  };
  // Returned does not follow from the size of Result: v4f16 fills two registers but its call
  // returns v3f32, and f32 fills one but its call returns v4f32. The surplus registers are simply
  // not read.
  const Case Cases[] = {{SarvothISD::TEXC2, MVT::v4f32, MVT::v4f32},
                        {SarvothISD::TEXC3, MVT::v4f16, MVT::v3f32},
                        {SarvothISD::TEXC1, MVT::v4i32, MVT::v4f32},
                        {SarvothISD::TEXC4, MVT::f32, MVT::v4f32}};
  for (const Case &C : Cases) {
    PreprocessFixture F;
    // Relies on the TEXC opcodes being consecutive, so that TEXC3 gives 3 arguments.
    unsigned Count = C.Kind - SarvothISD::TEXC1 + 1;
    // Two leading operands, then one operand per argument, then a last one. TEXC3 thus starts with
    // 2 + 3 + 1 = 6 operands and, once its arguments share a vector, ends with 4 like the other
    // kinds.
    SmallVector<SDValue, 8> Ops = {F.value(MVT::i32), F.value(MVT::i64)};
    SmallVector<SDValue, 4> Args;
    // The second argument is a float among integers, to show that mixed types enter the vector as
    // they are: the checks below expect the very same values, with no conversion between.
    for (unsigned I = 0; I < Count; ++I)
      Args.push_back(F.value(I == 1 ? MVT::f32 : MVT::i32));
    Ops.append(Args.begin(), Args.end());
    SDValue Last = F.value(MVT::i32);
    Ops.push_back(Last);
    SDValue Call = F.DAG->getNode(C.Kind, F.DL, C.Result, Ops);
    // Two readers: the second is expanded after the call's visit, and would
    // lead the walk into a call replaced at once.
    SDValue Copy = F.DAG->getCopyToReg(F.DAG->getEntryNode(), F.DL,
                                       F.MF->getRegInfo().createVirtualRegister(&Sarvoth::GPRegsRegClass), Call);
    SDValue Copy2 = F.DAG->getCopyToReg(F.DAG->getEntryNode(), F.DL,
                                        F.MF->getRegInfo().createVirtualRegister(&Sarvoth::GPRegsRegClass), Call);
    // The token factor keeps both copies reachable from the root.
    F.DAG->setRoot(F.DAG->getNode(ISD::TokenFactor, F.DL, MVT::Other, Copy, Copy2));
    SDValue R = F.run(Copy);
    // Both readers must see the same replacement.
    EXPECT_EQ(Copy2.getOperand(2), R);
    SCOPED_TRACE(EVT(C.Result).getEVTString());
    ASSERT_EQ(R.getValueType(), EVT(C.Result));
    // One call is left, and it was packed once: the walk never met the new
    // one.
    auto Calls = F.nodes(C.Kind);
    // A second call would mean that the old one survived or the new one was packed again. The
    // assertion also protects the Calls[0] that follows.
    ASSERT_EQ(Calls.size(), 1u);
    SDValue New(Calls[0], 0);
    EXPECT_EQ(New.getValueType(), EVT(C.Returned));
    ASSERT_EQ(New.getNumOperands(), 4u);
    EXPECT_EQ(New.getOperand(0), Ops[0]);
    EXPECT_EQ(New.getOperand(1), Ops[1]);
    EXPECT_EQ(New.getOperand(3), Last);
    SDValue Vec = New.getOperand(2);
    // Starting from UNDEF leaves the unused registers undefined, and the check after the loop
    // confirms that nothing is inserted just past the last argument.
    EXPECT_TRUE(chainBase(Vec).isUndef());
    for (unsigned I = 0; I < Count; ++I)
      EXPECT_EQ(insertedPart(Vec, I), Args[I]) << "argument " << I;
    EXPECT_FALSE(insertedPart(Vec, Count));
    // The four ways from the registers returned to the type asked for: use the call itself,
    // reassemble part of it, retype it, or extract one register.
    switch (C.Kind) {
    case SarvothISD::TEXC2: // four registers asked, four returned
      EXPECT_EQ(R, New);
      break;
    case SarvothISD::TEXC3: // two f16-typed registers into the v4f16
      EXPECT_TRUE(chainBase(R).isUndef());
      EXPECT_TRUE(isExtractOf(insertedPart(R, 0), New, 0, MVT::f16));
      EXPECT_TRUE(isExtractOf(insertedPart(R, 1), New, 1, MVT::f16));
      EXPECT_FALSE(insertedPart(R, 2));
      break;
    case SarvothISD::TEXC1: // the float registers seen as integers
      EXPECT_EQ(R.getOpcode(), SarvothISD::PROPAGATE_REGISTER);
      EXPECT_EQ(R.getOperand(0), New);
      break;
    case SarvothISD::TEXC4: // one register of four
      EXPECT_TRUE(isExtractOf(R, New, 0, MVT::f32));
      break;
    }
  }
}

TEST(PreprocessPhaseTest, DualTextureResultsShareOneTuple) {
  // Second is the number of the 32-bit part at which the second result starts inside the tuple.
  struct Case {
    MVT R0, R1;
    unsigned Kind, Second;
  };
  // The opcode follows from the sum of the sizes and Second from the first size: 128 + 128 = 256
  // bits with the second result at part 4, 64 + 128 = 192 at part 2, and 64 + 64 = 128 at part 2.
  const Case Cases[] = {{MVT::v4f32, MVT::v4f32, SarvothISD::DUAL_TEX_256, 4},
                        {MVT::v4f16, MVT::v4f32, SarvothISD::DUAL_TEX_192, 2},
                        {MVT::v4f16, MVT::v4f16, SarvothISD::DUAL_TEX_128, 2}};
  for (const Case &C : Cases) {
    PreprocessFixture F;
    // The intrinsic number comes first and is dropped by the rewrite, so operand 0 of the tuple
    // node is Ops[1] and operand 3 is Ops[4].
    SDValue Ops[] = {F.DAG->getTargetConstant(gpuintr::dual_tex_no_frag, F.DL, MVT::i64), F.value(MVT::f32),
                     F.value(MVT::f32), F.value(MVT::i32), F.value(MVT::i64)};
    SDValue Call = F.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, F.DL, F.DAG->getVTList(C.R0, C.R1), Ops);
    // The second result is read through another node rather than by a copy, so its replacement has
    // to show up in the middle of the graph as well.
    SDValue Sum = F.DAG->getNode(SarvothISD::PROPAGATE_REGISTER, F.DL, C.R0, Call.getValue(1));
    SDValue Copy0 = F.use(Call);
    // Chained on Copy0, so that making this copy the root keeps both readers reachable.
    SDValue Copy1 = F.DAG->getCopyToReg(Copy0, F.DL, F.MF->getRegInfo().createVirtualRegister(&Sarvoth::GPRegsRegClass),
                                        Sum);
    F.DAG->setRoot(Copy1);
    SarvothPreprocessRewritePhase Phase(*F.DAG);
    Phase.run();
    auto Tuples = F.nodes(C.Kind);
    ASSERT_EQ(Tuples.size(), 1u) << EVT(C.R0).getEVTString() << " + " << EVT(C.R1).getEVTString();
    SDValue Tuple(Tuples[0], 0);
    EXPECT_EQ(Tuple.getOperand(0), Ops[1]);
    EXPECT_EQ(Tuple.getOperand(3), Ops[4]);
    // A 32-bit part of a v4f16 holds two half lanes and is extracted as v2f16; a part of a v4f32
    // is one f32.
    MVT Part0 = C.R0 == MVT::v4f16 ? MVT::v2f16 : MVT::f32;
    MVT Part1 = C.R1 == MVT::v4f16 ? MVT::v2f16 : MVT::f32;
    // Operand 0 after operand 2 steps through the PROPAGATE_REGISTER to the rebuilt second result.
    SDValue V0 = Copy0.getOperand(2), V1 = Copy1.getOperand(2).getOperand(0);
    EXPECT_TRUE(isExtractOf(insertedPart(V0, 0), Tuple, 0, Part0));
    EXPECT_TRUE(isExtractOf(insertedPart(V1, 0), Tuple, C.Second, Part1));
    EXPECT_TRUE(isExtractOf(insertedPart(V1, 1), Tuple, C.Second + 1, Part1));
  }
  // Results the tuple cannot hold are reported and left undefined.
  for (MVT Bad : {MVT::v4i8, MVT::i16, MVT::v4i64}) {
    // The first result is a valid v4f32, so the second type alone causes the failure. The phase
    // must report it once and still finish, leaving a DAG that can be read.
    PreprocessFixture F;
    SDValue Ops[] = {F.DAG->getTargetConstant(gpuintr::dual_tex_frag, F.DL, MVT::i64), F.value(MVT::f32),
                     F.value(MVT::f32), F.value(MVT::i32), F.value(MVT::i64)};
    SDValue Call = F.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, F.DL, F.DAG->getVTList(MVT::v4f32, Bad), Ops);
    SDValue R = F.run(F.use(Call.getValue(1)));
    EXPECT_TRUE(R.isUndef());
    ASSERT_EQ(F.Reports.size(), 1u);
    EXPECT_NE(F.Reports[0].Text.find("dual texture results"), std::string::npos) << F.Reports[0].Text;
  }
}

TEST(PreprocessPhaseTest, ThreeElementMemoryNodesConvertTheirRows) {
  // LD_CVT_V3: operand 1 only; LD_CVT_V3V3: the result too; ST_CVT_V3:
  // operand 2 only.
  {
    // The rewritten node takes the plain opcode LD_CVT. Operand numbers count the chain as operand
    // 0, so the converted Source is operand 1 and the address stays at 2.
    PreprocessFixture F;
    SDValue Source = F.value(MVT::v4f32), Address = F.value(MVT::i64);
    SDValue Load = F.memNode(SarvothISD::LD_CVT_V3, {MVT::v4f32, MVT::Other},
                             {F.DAG->getEntryNode(), Source, Address});
    SDValue R = F.run(F.use(Load));
    auto New = F.nodes(SarvothISD::LD_CVT);
    ASSERT_EQ(New.size(), 1u);
    EXPECT_EQ(R, SDValue(New[0], 0));
    EXPECT_EQ(R.getValueType(), EVT(MVT::v4f32));
    SDValue Op1 = R.getOperand(1);
    EXPECT_EQ(Op1.getValueType(), EVT(MVT::v3f32));
    // Going from v4f32 to v3f32 changes the register class from 128 to 96 bits, so the value is
    // rebuilt from three extracted registers and the fourth is left out.
    for (unsigned Lane = 0; Lane < 3; ++Lane)
      EXPECT_TRUE(isExtractOf(insertedPart(Op1, Lane), Source, Lane, MVT::f32)) << Lane;
    EXPECT_EQ(R.getOperand(2), Address);
  }
  {
    PreprocessFixture F;
    // Here both ends narrow: the v4i16 source becomes v3i16 and the node itself returns v3i32,
    // while the reader must still be given the v4i32 it was built with.
    SDValue Load = F.memNode(SarvothISD::LD_CVT_V3V3, {MVT::v4i32, MVT::Other},
                             {F.DAG->getEntryNode(), F.value(MVT::v4i16), F.value(MVT::i64)});
    SDValue R = F.run(F.use(Load));
    auto New = F.nodes(SarvothISD::LD_CVT);
    ASSERT_EQ(New.size(), 1u);
    EXPECT_EQ(New[0]->getValueType(0), EVT(MVT::v3i32));
    // A v4i16 operand is only retyped.
    EXPECT_EQ(New[0]->getOperand(1).getOpcode(), SarvothISD::PROPAGATE_REGISTER);
    // v3i16 has 48 bits and lives in the same 64-bit class as v4i16, so no registers need to be
    // moved.
    EXPECT_EQ(New[0]->getOperand(1).getValueType(), EVT(MVT::v3i16));
    // The result comes back as four lanes, the last undefined.
    EXPECT_EQ(R.getValueType(), EVT(MVT::v4i32));
    EXPECT_TRUE(insertedPart(R, 3).isUndef());
    EXPECT_TRUE(isExtractOf(insertedPart(R, 2), SDValue(New[0], 0), 2, MVT::i32));
  }
  {
    // A store yields just a chain, so there is no value to anchor with use(). The store itself is
    // the root, and the test checks that the root moved to the new node.
    PreprocessFixture F;
    SDValue A = F.value(MVT::v4f32), B = F.value(MVT::v4f32);
    SDValue Store = F.memNode(SarvothISD::ST_CVT_V3, {MVT::Other}, {F.DAG->getEntryNode(), A, B});
    F.DAG->setRoot(Store);
    SarvothPreprocessRewritePhase Phase(*F.DAG);
    Phase.run();
    auto New = F.nodes(SarvothISD::ST_CVT);
    ASSERT_EQ(New.size(), 1u);
    EXPECT_EQ(F.DAG->getRoot().getNode(), New[0]);
    // Operand 1 has the same v4f32 type as B but must pass through untouched; the opcode, not the
    // type, decides which operand is narrowed.
    EXPECT_EQ(New[0]->getOperand(1), A);
    EXPECT_EQ(New[0]->getOperand(2).getValueType(), EVT(MVT::v3f32));
  }
  // Bytes have no three-element type: a store would write a fourth byte.
  {
    PreprocessFixture F;
    SDValue Store = F.memNode(SarvothISD::ST_TILE_V3, {MVT::Other},
                              {F.DAG->getEntryNode(), F.value(MVT::v4i8), F.value(MVT::i64)});
    F.DAG->setRoot(Store);
    SarvothPreprocessRewritePhase Phase(*F.DAG);
    Phase.run();
    // The failure shows up as a report and the absence of the plain store, not as a store of four
    // bytes.
    EXPECT_TRUE(F.nodes(SarvothISD::ST_TILE).empty());
    ASSERT_EQ(F.Reports.size(), 1u);
    EXPECT_NE(F.Reports[0].Text.find("three-element store of v4i8"), std::string::npos) << F.Reports[0].Text;
  }
}

TEST(PreprocessPhaseTest, PrivateThreeElementIntrinsicsBecomeThePlainOnes) {
  // lengthV3 keeps its scalar result; normalizeV3 returns three lanes that
  // come back as four.
  for (unsigned Private : {unsigned(gpuintr::private_lengthV3), unsigned(gpuintr::private_normalizeV3)}) {
    PreprocessFixture F;
    // The two intrinsics differ in the result: length gives one f32, so just its operand is
    // narrowed, whereas normalize needs its result widened again too.
    bool Scalar = Private == gpuintr::private_lengthV3;
    MVT VT = Scalar ? MVT::f32 : MVT::v4f32;
    SDValue V = F.value(MVT::v4f32);
    SDValue Call = F.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, F.DL, VT,
                                  {F.DAG->getTargetConstant(Private, F.DL, MVT::i64), V});
    SDValue R = F.run(F.use(Call));
    EXPECT_EQ(R.getValueType(), EVT(VT));
    // For normalize, R is the four-lane value rebuilt from the call; its first inserted part is an
    // extract, and operand 0 of that extract is the new call. For length, R is the call itself.
    SDValue New = Scalar ? R : insertedPart(R, 0).getOperand(0);
    ASSERT_EQ(New.getOpcode(), ISD::INTRINSIC_WO_CHAIN);
    EXPECT_EQ(New.getConstantOperandVal(0), Scalar ? unsigned(gpuintr::length) : unsigned(gpuintr::normalize));
    EXPECT_EQ(New.getValueType(), EVT(Scalar ? MVT::f32 : MVT::v3f32));
    EXPECT_EQ(New.getOperand(1).getValueType(), EVT(MVT::v3f32));
  }
  // The mapping is also queried directly. Zero means that there is no plain form, as for
  // private_addV3combine, the address sum that the split-access tests below put to use.
  EXPECT_EQ(Sarvoth::getPlainV3Intrinsic(gpuintr::private_lea_sattr_tex_pri_i64V3),
            unsigned(gpuintr::lea_sattr_tex_pri_i64));
  EXPECT_EQ(Sarvoth::getPlainV3Intrinsic(gpuintr::private_addV3combine), 0u);
}

TEST(PreprocessPhaseTest, AReturnOfThreeDefinedLanesGoesToTheTuple) {
  for (bool LastDefined : {false, true}) {
    PreprocessFixture F;
    // Lanes 0 to 2 come from a register and lane 3 is inserted over it, either defined or UNDEF.
    // That last lane is the one difference between the two rounds.
    SDValue Lanes = F.value(MVT::v4f32);
    SDValue Last = LastDefined ? F.value(MVT::f32) : F.DAG->getUNDEF(MVT::f32);
    SDValue Value = Sarvoth::insertRegisterPart(*F.DAG, F.DL, Lanes, Last, 3);
    SDValue Q0 = F.DAG->getRegister(Sarvoth::Q0, MVT::v4f32);
    // Passing a glue argument, even an empty one, selects the form of getCopyToReg that also
    // produces a glue result. The return needs it as Copy.getValue(1).
    SDValue Copy = F.DAG->getCopyToReg(F.DAG->getEntryNode(), F.DL, Q0, Value, SDValue());
    SDValue Ret = F.DAG->getNode(SarvothISD::Ret, F.DL, MVT::Other, {Copy, Q0, Copy.getValue(1)});
    F.DAG->setRoot(Ret);
    SarvothPreprocessRewritePhase Phase(*F.DAG);
    Phase.run();
    SDValue Root = F.DAG->getRoot();
    if (LastDefined) {
      // With the fourth lane defined, narrowing would lose data, so the root must still be the
      // very same node.
      EXPECT_EQ(Root, Ret);
      continue;
    }
    ASSERT_EQ(Root.getOpcode(), SarvothISD::Ret);
    ASSERT_EQ(Root.getNumOperands(), 3u);
    const auto *Reg = cast<RegisterSDNode>(Root.getOperand(1));
    // The register operand changes together with the value: Q0 as v4f32 becomes P0 as v3f32.
    // Changing one without the other would return the value in the wrong place.
    EXPECT_EQ(Reg->getReg(), Register(Sarvoth::P0));
    EXPECT_EQ(Reg->getValueType(0), EVT(MVT::v3f32));
    SDValue NewCopy = Root.getOperand(0);
    ASSERT_EQ(NewCopy.getOpcode(), ISD::CopyToReg);
    // The return must be glued to the new copy, so that nothing is scheduled between writing P0
    // and returning.
    EXPECT_EQ(Root.getOperand(2), NewCopy.getValue(1));
    // The whole four-lane value is passed on under the three-lane type, not rebuilt lane by lane
    // as the memory operands above are.
    EXPECT_EQ(NewCopy.getOperand(2).getOpcode(), SarvothISD::PROPAGATE_REGISTER);
    EXPECT_EQ(NewCopy.getOperand(2).getOperand(0), Value);
  }
}

} // namespace

namespace {

/// Two pieces of a split access: the first at Base, the second at
/// addV3combine(Base, Offset).
struct SplitAccess {
  // F must be declared before Base, because members are initialized in declaration order and Base
  // is created in F's DAG.
  PreprocessFixture F;
  SDValue Base = F.value(MVT::i64);

  // The sum is a private intrinsic rather than an ADD, with the intrinsic number as operand 0,
  // Base as operand 1 and Offset as operand 2.
  SDValue secondAddress(SDValue Offset) {
    return F.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, F.DL, MVT::i64,
                          {F.DAG->getTargetConstant(gpuintr::private_addV3combine, F.DL, MVT::i64), Base, Offset});
  }
  SDValue store(SDValue Chain, SDValue V, SDValue Address) {
    // The 1 is the address space. Both pieces get the same one and the same 4-byte alignment, so
    // the cases differ just in types, offset and chain.
    return F.DAG->getStore(Chain, F.DL, V, Address, MachinePointerInfo(1), Align(4));
  }
  // MemVT matters only for an extending load, where it is the type in memory and VT the wider type
  // in the register.
  SDValue load(SDValue Chain, EVT VT, SDValue Address, ISD::LoadExtType Ext = ISD::NON_EXTLOAD, EVT MemVT = EVT()) {
    if (Ext == ISD::NON_EXTLOAD)
      return F.DAG->getLoad(VT, F.DL, Chain, Address, MachinePointerInfo(1), Align(4));
    return F.DAG->getExtLoad(Ext, F.DL, VT, Chain, Address, MachinePointerInfo(1), MemVT, Align(4));
  }
  // The caller sets the root first and reads its own copies or accesses() afterwards.
  void run() {
    SarvothPreprocessRewritePhase Phase(*F.DAG);
    Phase.run();
  }
  /// The stores or loads left in the DAG.
  std::vector<SDNode *> accesses(unsigned Opcode) { return F.nodes(Opcode); }
};

TEST(PreprocessPhaseTest, SplitStoresJoinOnlyAtAProvenOffset) {
  struct Case {
    const char *What;
    MVT First, Second;
    bool ConstantOffset;
    uint64_t Offset;
    bool Chained; // the second piece chained on the first
    EVT Joined;   // none when the pair stays
  };
  // The joining cases have a two-lane piece first, one more lane of the same type second, and a
  // constant offset equal to the first size: 8 bytes for v2f32, 4 for v2i16. The others break one
  // condition at a time; i32 and i32 at 4 are adjacent but do not make three lanes, and f32 before
  // v2f32 has the right offset but the wrong order.
  const Case Cases[] = {
      {"two lanes and one", MVT::v2f32, MVT::f32, true, 8, true, MVT::v3f32},
      {"sharing the chain", MVT::v2i32, MVT::i32, true, 8, false, MVT::v3i32},
      {"half lanes", MVT::v2f16, MVT::f16, true, 4, true, MVT::v3f16},
      {"integer halves", MVT::v2i16, MVT::i16, true, 4, true, MVT::v3i16},
      {"offset not the first size", MVT::v2f32, MVT::f32, true, 4, true, EVT()},
      {"offset not a constant", MVT::v2f32, MVT::f32, false, 8, true, EVT()},
      {"four and four bytes", MVT::i32, MVT::i32, true, 4, true, EVT()},
      {"first piece the smaller", MVT::f32, MVT::v2f32, true, 4, true, EVT()},
  };
  for (const Case &C : Cases) {
    SplitAccess S;
    SDValue A = S.F.value(C.First), B = S.F.value(C.Second);
    // Without a constant the sum is unknown to the phase, so the 8 in that row is not used.
    SDValue Offset = C.ConstantOffset ? S.F.DAG->getConstant(C.Offset, S.F.DL, MVT::i64) : S.F.value(MVT::i64);
    SDValue First = S.store(S.F.DAG->getEntryNode(), A, S.Base);
    SDValue Second = S.store(C.Chained ? First : S.F.DAG->getEntryNode(), B, S.secondAddress(Offset));
    // When chained, the second store leads back to the first. Otherwise the token factor is needed
    // to make both reachable.
    S.F.DAG->setRoot(C.Chained ? Second : S.F.DAG->getNode(ISD::TokenFactor, S.F.DL, MVT::Other, First, Second));
    S.run();
    auto Stores = S.accesses(ISD::STORE);
    // A default EVT marks a pair that must be left alone, with both stores still present.
    if (C.Joined == EVT()) {
      EXPECT_EQ(Stores.size(), 2u) << C.What;
      continue;
    }
    ASSERT_EQ(Stores.size(), 1u) << C.What;
    auto *Joined = cast<StoreSDNode>(Stores[0]);
    EXPECT_EQ(Joined->getValue().getValueType(), C.Joined) << C.What;
    EXPECT_EQ(Joined->getBasePtr(), S.Base) << C.What;
    // The address sum had just the second store as its user, so it must disappear with it.
    EXPECT_TRUE(S.F.nodes(ISD::INTRINSIC_WO_CHAIN).empty()) << C.What;
    // The stored lanes are the pieces' own, in order.
    SDValue V = Joined->getValue();
    // With 32-bit lanes each lane is a register of its own: the first piece is split into parts 0
    // and 1, and the second goes in as part 2.
    if (C.Joined.getScalarSizeInBits() == 32) {
      EXPECT_TRUE(isExtractOf(insertedPart(V, 0), A, 0, C.Joined.getScalarType().getSimpleVT())) << C.What;
      EXPECT_TRUE(isExtractOf(insertedPart(V, 1), A, 1, C.Joined.getScalarType().getSimpleVT())) << C.What;
      EXPECT_EQ(insertedPart(V, 2), B) << C.What;
    } else {
      // With 16-bit lanes the first piece already fills a whole 32-bit register and is inserted as
      // it is, leaving the second as a 16-bit part.
      EXPECT_EQ(insertedPart(V, 0), A) << C.What;
      EXPECT_EQ(insertedPart(V, 1, 16), B) << C.What;
    }
  }
}

TEST(PreprocessPhaseTest, SplitLoadsJoinAndGiveEachPieceItsType) {
  // A v2f32 and an f32 piece: one v3f32 load, each piece taken from it.
  {
    SplitAccess S;
    SDValue First = S.load(S.F.DAG->getEntryNode(), MVT::v2f32, S.Base);
    // The second load is chained on the first, which is the very node it is joined with, so the
    // rewrite has to cope with that link. The offset 8 is the size of v2f32.
    SDValue Second = S.load(First.getValue(1), MVT::f32, S.secondAddress(S.F.DAG->getConstant(8, S.F.DL, MVT::i64)));
    SDValue Copy = S.F.use(First);
    SDValue Copy2 = S.F.DAG->getCopyToReg(Copy, S.F.DL,
                                          S.F.MF->getRegInfo().createVirtualRegister(&Sarvoth::GPRegsRegClass), Second);
    // Using the second load's chain as well as its value requires the rewrite to replace both
    // results.
    S.F.DAG->setRoot(S.F.DAG->getNode(ISD::TokenFactor, S.F.DL, MVT::Other, Copy2, Second.getValue(1)));
    S.run();
    auto Loads = S.accesses(ISD::LOAD);
    ASSERT_EQ(Loads.size(), 1u);
    SDValue L(Loads[0], 0);
    EXPECT_EQ(L.getValueType(), EVT(MVT::v3f32));
    SDValue A = Copy.getOperand(2), B = Copy2.getOperand(2);
    // The first reader asked for two lanes and must still get a v2f32, rebuilt from parts 0 and 1
    // of the joined load; the second reader takes part 2 directly.
    EXPECT_EQ(A.getValueType(), EVT(MVT::v2f32));
    EXPECT_TRUE(isExtractOf(insertedPart(A, 0), L, 0, MVT::f32));
    EXPECT_TRUE(isExtractOf(insertedPart(A, 1), L, 1, MVT::f32));
    EXPECT_TRUE(isExtractOf(B, L, 2, MVT::f32));
  }
  // A zero-extending piece gets a zero extension of its lane.
  {
    SplitAccess S;
    SDValue First = S.load(S.F.DAG->getEntryNode(), MVT::v2i16, S.Base);
    // In memory this piece is an i16 at offset 4, right behind the 4 bytes of v2i16, so it can be
    // the third lane although its register type is i32.
    SDValue Second = S.load(S.F.DAG->getEntryNode(), MVT::i32,
                            S.secondAddress(S.F.DAG->getConstant(4, S.F.DL, MVT::i64)), ISD::ZEXTLOAD, MVT::i16);
    SDValue Copy = S.F.use(First);
    SDValue Copy2 = S.F.DAG->getCopyToReg(Copy, S.F.DL,
                                          S.F.MF->getRegInfo().createVirtualRegister(&Sarvoth::GPRegsRegClass), Second);
    S.F.DAG->setRoot(Copy2);
    S.run();
    auto Loads = S.accesses(ISD::LOAD);
    ASSERT_EQ(Loads.size(), 1u);
    SDValue L(Loads[0], 0);
    EXPECT_EQ(L.getValueType(), EVT(MVT::v3i16));
    SDValue B = Copy2.getOperand(2);
    // The joined load does not extend, so the zeroing of the upper 16 bits must reappear as a node
    // of its own; without it the i32 reader would see undefined bits.
    ASSERT_EQ(B.getOpcode(), ISD::ZERO_EXTEND);
    EXPECT_EQ(B.getValueType(), EVT(MVT::i32));
    // Parts are counted in 32-bit registers: lanes 0 and 1 share part 0, so the third lane is in
    // part 1, not 2.
    EXPECT_TRUE(isExtractOf(B.getOperand(0), L, 1, MVT::i16));
  }
}

} // namespace

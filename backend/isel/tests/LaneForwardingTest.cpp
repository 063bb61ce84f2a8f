//===- LaneForwardingTest.cpp - Operands read where their bits are --------===//

#include "LoweringFixture.h"

#include "SarvothLaneForwarding.h"
#include "SarvothRegisterInfo.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/SelectionDAG.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Builds small DAGs by hand, runs the lane forwarding phase over them and checks which node each
// register copy then reads. Leaf values come from fresh virtual registers so that the DAG cannot
// fold them, and target nodes are stacked on top. `use` must come before the phase runs, since it
// ties the values to the root and returns the copies whose value operand is inspected afterwards.
// Where the phase's own records matter, they are queried by node through `getLaneInfo`.
struct LaneFixture : LoweringFixture {
  LaneFixture() : LoweringFixture("define void @f() { ret void }", "f") {}

  SDValue value(EVT VT) { return registerValue(VT); }
  SDValue node(unsigned Opcode, EVT VT, ArrayRef<SDValue> Ops) { return DAG->getNode(Opcode, DL, VT, Ops); }
  // Sub-register indices are target constants, so instruction selection leaves them as immediate
  // operands.
  SDValue index(unsigned SubReg) { return DAG->getTargetConstant(SubReg, DL, MVT::i32); }
  /// Register copies of the values, all on the root; the copies returned.
  SmallVector<SDValue, 4> use(ArrayRef<SDValue> Values) {
    SmallVector<SDValue, 4> Copies;
    for (SDValue V : Values)
      Copies.push_back(DAG->getCopyToReg(DAG->getEntryNode(), DL,
                                         MF->getRegInfo().createVirtualRegister(&Sarvoth::GPRegsRegClass), V));
    // One copy can be the root itself; several need a TokenFactor, or all but one would be
    // unreachable from the root.
    DAG->setRoot(Copies.size() == 1 ? Copies[0] : DAG->getNode(ISD::TokenFactor, DL, MVT::Other, Copies));
    return Copies;
  }
};

TEST(LaneForwardingTest, ByteMapOperations) {
  EXPECT_TRUE(Sarvoth::isIdentityByteMap({0, 1, 2, 3}));
  EXPECT_TRUE(Sarvoth::isIdentityByteMap({0, 1, -1, -1}));
  EXPECT_TRUE(Sarvoth::isIdentityByteMap({-1, -1, -1, -1}));
  EXPECT_FALSE(Sarvoth::isIdentityByteMap({-1, 1, 2, 3})) << "an undefined byte before defined ones";
  EXPECT_FALSE(Sarvoth::isIdentityByteMap({2, -1, -1, -1}));
  // The second map indexes the first: byte 0 asks for 1 and gets 2, byte 1 stays undefined, byte 2
  // asks for 0 and gets 3, byte 3 asks for 3 and gets 0.
  EXPECT_EQ(Sarvoth::composeByteMap({3, 2, 1, 0}, {1, -1, 0, 3}), (ByteMap{2, -1, 3, 0}));
  ByteMap M = {0, -1, -1, 7};
  // Defined bytes of the overlay win, so 7 becomes 3; its undefined bytes leave M alone, so byte 0
  // stays 0.
  Sarvoth::overlayByteMap(M, {-1, 1, -1, 3});
  EXPECT_EQ(M, (ByteMap{0, 1, -1, 3}));
}

TEST(LaneForwardingTest, FourLanesOfOneRegisterAreThatRegister) {
  LaneFixture F;
  SDValue R = F.value(MVT::i32);
  // PROPAGATE_REGISTER stands for lane 0 here, so the elements are bytes 0 to 3 of R in order.
  SDValue Lanes[] = {F.node(SarvothISD::PROPAGATE_REGISTER, MVT::i8, {R}), F.node(SarvothISD::IN_LANE1, MVT::i32, {R}),
                     F.node(SarvothISD::IN_LANE2, MVT::i32, {R}), F.node(SarvothISD::IN_LANE3, MVT::i32, {R})};
  SDValue Build = F.node(ISD::BUILD_VECTOR, MVT::v4i8, Lanes);
  // Alone, a lane select is not the register.
  SDValue Lane2 = F.node(SarvothISD::IN_LANE2, MVT::i32, {R});
  // The DAG shares identical nodes, so Lane2 is also the third element of Build and has two users.
  auto Copies = F.use({Build, Lane2});
  SarvothLaneForwardingPhase Phase(*F.DAG);
  Phase.run();
  // Operand 2 of a CopyToReg is the copied value, after the chain and the register.
  SDValue Read = Copies[0].getOperand(2);
  EXPECT_EQ(Read.getOpcode(), SarvothISD::PROPAGATE_REGISTER);
  EXPECT_EQ(Read.getValueType(), EVT(MVT::v4i8));
  EXPECT_EQ(Read.getOperand(0), R);
  EXPECT_EQ(Copies[1].getOperand(2), Lane2);
  const LaneInfo *Info = Phase.getLaneInfo(Lane2);
  ASSERT_TRUE(Info);
  // Byte 2 of R sits in byte 0, which is not an identity map, so the copy above keeps its lane
  // select.
  EXPECT_EQ((*Info)[0].Bytes, (ByteMap{2, -1, -1, -1}));
  EXPECT_EQ((*Info)[0].Source, R);
}

TEST(LaneForwardingTest, BuildVectorsRecordOnlyContiguousElements) {
  LaneFixture F;
  SDValue X = F.value(MVT::i16), Y = F.value(MVT::i16);
  SDValue Low = F.node(ISD::BUILD_VECTOR, MVT::v2i16, {X, F.DAG->getUNDEF(MVT::i16)});
  SDValue Gap = F.node(ISD::BUILD_VECTOR, MVT::v4i16,
                       {X, F.DAG->getUNDEF(MVT::i16), Y, F.DAG->getUNDEF(MVT::i16)});
  F.use({Low, Gap});
  SarvothLaneForwardingPhase Phase(*F.DAG);
  Phase.run();
  const LaneInfo *Info = Phase.getLaneInfo(Low);
  ASSERT_TRUE(Info);
  // A v2i16 fills one 32-bit register, hence one entry.
  ASSERT_EQ(Info->size(), 1u);
  EXPECT_EQ((*Info)[0].Source, X);
  EXPECT_EQ((*Info)[0].Bytes, (ByteMap{0, 1, -1, -1}));
  // Element 2 is defined after the undefined element 1, so the node gets no record at all, not
  // even for X.
  EXPECT_FALSE(Phase.getLaneInfo(Gap));
}

TEST(LaneForwardingTest, RegistersAreReadWhereTheyAre) {
  // Extract of insert at subreg_1 reads the inserted value.
  {
    LaneFixture F;
    SDValue V = F.value(MVT::v2i32), X = F.value(MVT::i32);
    SDValue Insert = F.node(SarvothISD::INSERT_REGISTER, MVT::v2i32, {V, X, F.index(Sarvoth::subreg_1)});
    SDValue Extract = F.node(SarvothISD::EXTRACT_REGISTER, MVT::i32, {Insert, F.index(Sarvoth::subreg_1)});
    auto Copies = F.use({Extract});
    SarvothLaneForwardingPhase Phase(*F.DAG);
    Phase.run();
    // The insert replaced register 1, the one extracted, so V plays no part in the result.
    EXPECT_EQ(Copies[0].getOperand(2), X);
  }
  // Register 2 of a v4f32 value, reached through two moves, is one extract
  // from it; every such extract shares one index constant.
  {
    LaneFixture F;
    SDValue S = F.value(MVT::v4f32);
    SDValue Part = F.node(SarvothISD::EXTRACT_REGISTER, MVT::f32, {S, F.index(Sarvoth::subreg_2)});
    SDValue Into = F.node(SarvothISD::INSERT_REGISTER, MVT::v2f32,
                          {F.DAG->getUNDEF(MVT::v2f32), Part, F.index(Sarvoth::subreg_0)});
    // The path is register 2 of S, then register 0 of Into, then back out, and finally a change of
    // type to i32.
    SDValue Back = F.node(SarvothISD::EXTRACT_REGISTER, MVT::f32, {Into, F.index(Sarvoth::subreg_0)});
    SDValue AsInt = F.node(SarvothISD::PROPAGATE_REGISTER, MVT::i32, {Back});
    SDValue Other = F.node(SarvothISD::EXTRACT_REGISTER, MVT::f32,
                           {F.node(SarvothISD::INSERT_REGISTER, MVT::v2f32,
                                   {F.DAG->getUNDEF(MVT::v2f32), Part, F.index(Sarvoth::subreg_1)}),
                            F.index(Sarvoth::subreg_1)});
    auto Copies = F.use({AsInt, Other});
    SarvothLaneForwardingPhase Phase(*F.DAG);
    Phase.run();
    SDValue A = Copies[0].getOperand(2), B = Copies[1].getOperand(2);
    ASSERT_EQ(A.getOpcode(), SarvothISD::EXTRACT_REGISTER);
    ASSERT_EQ(B.getOpcode(), SarvothISD::EXTRACT_REGISTER);
    EXPECT_EQ(A.getOperand(0), S);
    EXPECT_EQ(B.getOperand(0), S);
    EXPECT_EQ(A.getConstantOperandVal(1), unsigned(Sarvoth::subreg_2));
    // This compares node identity, not just the index value.
    EXPECT_EQ(A.getOperand(1).getNode(), B.getOperand(1).getNode());
  }
  // A 64-bit sub-register is not followed.
  {
    LaneFixture F;
    SDValue V = F.value(MVT::v4i32);
    SDValue Pair = F.node(SarvothISD::EXTRACT_REGISTER, MVT::i64, {V, F.index(Sarvoth::subreg_0_subreg_1)});
    auto Copies = F.use({Pair});
    SarvothLaneForwardingPhase Phase(*F.DAG);
    Phase.run();
    // The i64 spans two registers; it gets no record and the copy still reads the original
    // extract.
    EXPECT_FALSE(Phase.getLaneInfo(Pair));
    EXPECT_EQ(Copies[0].getOperand(2), Pair);
  }
  // An extract keeps its index: a pair whose second register holds another
  // value's first register is not read from that value at the same index.
  {
    LaneFixture F;
    SDValue W = F.value(MVT::v2i32);
    SDValue First = F.node(SarvothISD::EXTRACT_REGISTER, MVT::i32, {W, F.index(Sarvoth::subreg_0)});
    SDValue Pair = F.node(SarvothISD::INSERT_REGISTER, MVT::v2i32,
                          {F.value(MVT::v2i32), First, F.index(Sarvoth::subreg_1)});
    // The inserted i32 is read back as v2i16; the differing type does not stop the forwarding.
    SDValue Extract = F.node(SarvothISD::EXTRACT_REGISTER, MVT::v2i16, {Pair, F.index(Sarvoth::subreg_1)});
    auto Copies = F.use({Extract});
    SarvothLaneForwardingPhase Phase(*F.DAG);
    Phase.run();
    SDValue Read = Copies[0].getOperand(2);
    ASSERT_EQ(Read.getOpcode(), SarvothISD::EXTRACT_REGISTER);
    EXPECT_EQ(Read.getOperand(0), W);
    // Both source and index must change together: subreg_1 of W would be its other register, which
    // was never put into Pair.
    EXPECT_EQ(Read.getConstantOperandVal(1), unsigned(Sarvoth::subreg_0));
  }
}

} // namespace

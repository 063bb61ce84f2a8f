//===- RegisterPartsTest.cpp - Values as the GPU's registers --------------===//

#include "LoweringFixture.h"

#include "SarvothRegisterParts.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace sarvoth_test;
using namespace llvm::Sarvoth;

namespace {

// Checks how DAG values map onto 32-bit registers: taking one part out of a value, packing parts
// into a vector, splitting a vector up, halving 64-bit logic, rebuilding a node with another type
// and reading the bits of a constant. Each test makes its own fixture over an empty function, asks
// it for opaque register copies, calls the helpers directly and inspects the nodes they return.
// describePart turns a returned part into text, which lets the tables state expected parts as
// strings. The nodes are examined as built, with no selection run over them.
struct PartsFixture : LoweringFixture {
  PartsFixture() : LoweringFixture("define void @f() { ret void }", "f") {}

  /// A value of type VT the DAG cannot fold.
  SDValue value(MVT VT) {
    // Every call makes a fresh virtual register, so two values of the same type stay distinct
    // nodes instead of being merged by the DAG's node uniquing. VT needs a register class in the
    // target lowering.
    return DAG->getCopyFromReg(DAG->getEntryNode(), DL,
                               MF->getRegInfo().createVirtualRegister(TL.getRegClassFor(VT)), VT);
  }
};

/// "EXTRACT_REGISTER(<index>)", "PROPAGATE_REGISTER" or "self" for a part
/// of V.
std::string describePart(SDValue Part, SDValue V) {
  if (Part == V)
    return "self";
  if (Part.getOpcode() == SarvothISD::PROPAGATE_REGISTER && Part.getOperand(0) == V)
    return "PROPAGATE_REGISTER";
  // The number printed is the subregister index held in operand 1, not the part number: part 1 of
  // an i64 taken as i32 prints subreg_1, which is 3.
  if (Part.getOpcode() == SarvothISD::EXTRACT_REGISTER && Part.getOperand(0) == V)
    return "EXTRACT_REGISTER(" + std::to_string(Part.getConstantOperandVal(1)) + ")";
  return "other";
}

TEST(RegisterPartsTest, ExtractingAPart) {
  PartsFixture Fixture;
  struct Case {
    MVT Whole, Part;
    // Counts in units of the part type, not in registers: number 1 with a v2i32 part of a v4i32
    // means registers 2 and 3.
    unsigned Number;
    std::string Expected;
  };
  const Case Cases[] = {
      {MVT::i32, MVT::i32, 0, "self"},
      {MVT::i32, MVT::f32, 0, "PROPAGATE_REGISTER"},
      {MVT::v2i16, MVT::i32, 5, "PROPAGATE_REGISTER"}, // one register: the number plays no role
      {MVT::i64, MVT::i32, 1, "EXTRACT_REGISTER(" + std::to_string(Sarvoth::subreg_1) + ")"},
      {MVT::v4i32, MVT::v2i32, 1,
       "EXTRACT_REGISTER(" + std::to_string(Sarvoth::subreg_2_subreg_3) + ")"},
      {MVT::v8f16, MVT::v2f16, 3, "EXTRACT_REGISTER(" + std::to_string(Sarvoth::subreg_3) + ")"},
  };
  for (const Case &C : Cases) {
    SDValue V = Fixture.value(C.Whole);
    SDValue Part = extractRegisterPart(*Fixture.DAG, Fixture.DL, C.Part, V, C.Number);
    EXPECT_EQ(describePart(Part, V), C.Expected) << EVT(C.Whole).getEVTString();
    EXPECT_EQ(Part.getValueType(), EVT(C.Part));
  }
  // Later checks spell these indices as plain numbers, so their values are pinned here. They
  // follow no arithmetic pattern: the pairs starting at registers 2, 4 and 6 are 5, 23 and 26, so
  // an index can't be computed from the part number.
  EXPECT_EQ(Sarvoth::subreg_1, 3u);
  EXPECT_EQ(Sarvoth::subreg_2_subreg_3, 5u);
  EXPECT_EQ(Sarvoth::subreg_4_subreg_5, 23u);
  EXPECT_EQ(Sarvoth::subreg_6_subreg_7, 26u);
  EXPECT_EQ(getPartSubRegIndex(64, 3), unsigned(Sarvoth::subreg_6_subreg_7));
  // A 16-bit part takes a whole register, so part 7 is register 7, not half of register 3.
  EXPECT_EQ(getPartSubRegIndex(16, 7), unsigned(Sarvoth::subreg_7));
}

TEST(RegisterPartsTest, PackingAndSplitting) {
  PartsFixture Fixture;
  SelectionDAG &DAG = *Fixture.DAG;
  // Two i32 parts: INSERT(INSERT(UNDEF v2i32, first, subreg_0), second, subreg_1).
  SDValue A = Fixture.value(MVT::i32), B = Fixture.value(MVT::i32);
  // The first part goes in innermost, so the outermost node holds the last part and the checks
  // walk from B back to A.
  SDValue Packed = packRegisterParts(DAG, Fixture.DL, {A, B}, 2);
  EXPECT_EQ(Packed.getValueType(), EVT(MVT::v2i32));
  ASSERT_EQ(Packed.getOpcode(), SarvothISD::INSERT_REGISTER);
  EXPECT_EQ(Packed.getOperand(1), B);
  EXPECT_EQ(Packed.getConstantOperandVal(2), 3u);
  SDValue Inner = Packed.getOperand(0);
  ASSERT_EQ(Inner.getOpcode(), SarvothISD::INSERT_REGISTER);
  EXPECT_TRUE(Inner.getOperand(0).isUndef());
  EXPECT_EQ(Inner.getOperand(1), A);
  EXPECT_EQ(Inner.getConstantOperandVal(2), 1u);
  // A single part comes back as itself, with no INSERT_REGISTER around it.
  EXPECT_EQ(packRegisterParts(DAG, Fixture.DL, {A}, 1), A);
  // Three parts make the framework's three-element type, which LLVM 14 has.
  EXPECT_EQ(packRegisterParts(DAG, Fixture.DL, {A, B, A}, 3).getValueType(), EVT(MVT::v3i32));

  struct Case {
    MVT VT;
    std::vector<std::string> Parts;
    std::vector<MVT> PartVTs;
  };
  auto index = [](unsigned I) { return "EXTRACT_REGISTER(" + std::to_string(I) + ")"; };
  // Vectors wider than a register are cut into register-sized parts, and a lane left over becomes
  // a scalar: v3f16 gives v2f16 in subreg_0 and f16 in subreg_1. Lanes of 64 bits take a register
  // pair each, as v2f64 shows, while a scalar i64 stays whole.
  const Case Cases[] = {
      {MVT::v4i8, {"self"}, {MVT::v4i8}},
      {MVT::v2i8, {"self"}, {MVT::v2i8}},
      {MVT::i64, {"self"}, {MVT::i64}},
      {MVT::v8i16,
       {index(Sarvoth::subreg_0), index(Sarvoth::subreg_1), index(Sarvoth::subreg_2),
        index(Sarvoth::subreg_3)},
       {MVT::v2i16, MVT::v2i16, MVT::v2i16, MVT::v2i16}},
      {MVT::v16i8,
       {index(Sarvoth::subreg_0), index(Sarvoth::subreg_1), index(Sarvoth::subreg_2),
        index(Sarvoth::subreg_3)},
       {MVT::v4i8, MVT::v4i8, MVT::v4i8, MVT::v4i8}},
      {MVT::v3f16, {index(Sarvoth::subreg_0), index(Sarvoth::subreg_1)}, {MVT::v2f16, MVT::f16}},
      {MVT::v3i32,
       {index(Sarvoth::subreg_0), index(Sarvoth::subreg_1), index(Sarvoth::subreg_2)},
       {MVT::i32, MVT::i32, MVT::i32}},
      {MVT::v2f64,
       {index(Sarvoth::subreg_0_subreg_1), index(Sarvoth::subreg_2_subreg_3)},
       {MVT::f64, MVT::f64}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(EVT(C.VT).getEVTString());
    SDValue V = Fixture.value(C.VT);
    // The list starts with an unrelated value, so the size check below fails unless a call with
    // Append false discards the old contents.
    SmallVector<SDValue, 8> Parts{A};
    splitIntoRegisterParts(DAG, Parts, Fixture.DL, V, /*Append=*/false);
    ASSERT_EQ(Parts.size(), C.Parts.size());
    for (unsigned I = 0; I != Parts.size(); ++I) {
      EXPECT_EQ(describePart(Parts[I], V), C.Parts[I]) << I;
      EXPECT_EQ(Parts[I].getValueType(), EVT(C.PartVTs[I])) << I;
    }
    // Appending keeps the parts of the first call, hence twice the count.
    splitIntoRegisterParts(DAG, Parts, Fixture.DL, V, /*Append=*/true);
    EXPECT_EQ(Parts.size(), 2 * C.Parts.size());
  }

  // The count is capped by the vector's own lanes: four i8 would fit a register, but v2i8 has two.
  // A 64-bit lane still counts as one.
  EXPECT_EQ(lanesPerRegister(MVT::v2i8), 2u);
  EXPECT_EQ(lanesPerRegister(EVT::getVectorVT(Fixture.Context, MVT::i8, 3)), 3u);
  EXPECT_EQ(lanesPerRegister(MVT::v16i8), 4u);
  EXPECT_EQ(lanesPerRegister(MVT::v8f16), 2u);
  EXPECT_EQ(lanesPerRegister(MVT::v2f64), 1u);
}

TEST(RegisterPartsTest, SplittingA64BitLogicOperation) {
  PartsFixture Fixture;
  SelectionDAG &DAG = *Fixture.DAG;
  SDValue X = Fixture.value(MVT::i64), Y = Fixture.value(MVT::i64);
  SDValue Or = DAG.getNode(ISD::OR, Fixture.DL, MVT::i64, X, Y);
  SDValue Split;
  ASSERT_TRUE(splitLogic64(DAG, Or.getNode(), Split));
  // INSERT(INSERT(UNDEF, OR(lo x, lo y), subreg_0), OR(hi x, hi y), subreg_1).
  for (unsigned Half = 2; Half-- != 0;) {
    // Half is tested before it is decremented, so the body sees 1 and then 0: the outer insert
    // carries the high half at index 3, the inner one the low half at index 1.
    ASSERT_EQ(Split.getOpcode(), SarvothISD::INSERT_REGISTER);
    EXPECT_EQ(Split.getConstantOperandVal(2), Half ? 3u : 1u);
    SDValue Part = Split.getOperand(1);
    ASSERT_EQ(Part.getOpcode(), ISD::OR);
    EXPECT_EQ(Part.getValueType(), EVT(MVT::i32));
    EXPECT_EQ(describePart(Part.getOperand(0), X), "EXTRACT_REGISTER(" + std::to_string(Half ? 3 : 1) + ")");
    EXPECT_EQ(describePart(Part.getOperand(1), Y), "EXTRACT_REGISTER(" + std::to_string(Half ? 3 : 1) + ")");
    // Steps inward to the vector being inserted into; after both halves that must be the undefined
    // start value.
    Split = Split.getOperand(0);
  }
  EXPECT_TRUE(Split.isUndef());

  SDValue And32 = DAG.getNode(ISD::AND, Fixture.DL, MVT::i32, Fixture.value(MVT::i32),
                              Fixture.value(MVT::i32));
  // Counted once the AND and its operands exist, so a rise could come only from splitLogic64. A
  // refusal must leave both the DAG and the output value untouched.
  unsigned NodesBefore = DAG.allnodes_size();
  SDValue Untouched;
  EXPECT_FALSE(splitLogic64(DAG, And32.getNode(), Untouched));
  EXPECT_FALSE(Untouched);
  EXPECT_EQ(DAG.allnodes_size(), NodesBefore) << "nothing built";
}

TEST(RegisterPartsTest, RebuildingWithAnotherType) {
  PartsFixture Fixture;
  SelectionDAG &DAG = *Fixture.DAG;
  SDValue A = Fixture.value(MVT::i16), B = Fixture.value(MVT::i16);
  SDValue Compare = DAG.getSetCC(Fixture.DL, MVT::i16, A, B, ISD::SETLT);
  SDValue Scalar =
      rebuildNodeWithType(DAG, MVT::i32, Compare.getNode(), {A, B, Compare.getOperand(2)});
  // The i16 compare rebuilt as i32 comes back wrapped, with the i32 SETCC as operand 0; the vector
  // compare below comes back as a bare SETCC.
  ASSERT_EQ(Scalar.getOpcode(), SarvothISD::OUT_SPLAT_BIT0);
  EXPECT_EQ(Scalar.getValueType(), EVT(MVT::i32));
  EXPECT_EQ(Scalar.getOperand(0).getOpcode(), ISD::SETCC);
  EXPECT_EQ(Scalar.getOperand(0).getValueType(), EVT(MVT::i32));

  SDValue V = Fixture.value(MVT::v2i16), W = Fixture.value(MVT::v2i16);
  SDValue VectorCompare = DAG.getSetCC(Fixture.DL, MVT::v2i16, V, W, ISD::SETEQ);
  EXPECT_EQ(rebuildNodeWithType(DAG, MVT::v2i16, VectorCompare.getNode(),
                                {V, W, VectorCompare.getOperand(2)})
                .getOpcode(),
            ISD::SETCC);

  SDValue Wide = Fixture.value(MVT::i64);
  SDValue Shift = DAG.getNode(ISD::SHL, Fixture.DL, MVT::i64, Wide,
                              DAG.getConstant(3, Fixture.DL, MVT::i64));
  SDValue Narrow = Fixture.value(MVT::i32);
  // The amount passed in is still the i64 constant 3, so the conversion to i32 has to happen
  // inside the rebuild.
  SDValue Rebuilt = rebuildNodeWithType(DAG, MVT::i32, Shift.getNode(), {Narrow, Shift.getOperand(1)});
  EXPECT_EQ(Rebuilt.getOpcode(), ISD::SHL);
  EXPECT_EQ(Rebuilt.getOperand(1).getValueType(), EVT(MVT::i32)) << "the amount follows the value";

  SDValue Packed = Fixture.value(MVT::v4i8);
  SDValue InReg = DAG.getNode(ISD::SIGN_EXTEND_INREG, Fixture.DL, MVT::v4i8, Packed,
                              DAG.getValueType(MVT::i1));
  SDValue Widened = rebuildNodeWithType(DAG, MVT::v4i8, InReg.getNode(), {Packed, InReg.getOperand(1)});
  EXPECT_EQ(cast<VTSDNode>(Widened.getOperand(1))->getVT(), EVT(MVT::v4i1));
}

TEST(RegisterPartsTest, ConstantBits) {
  PartsFixture Fixture;
  SelectionDAG &DAG = *Fixture.DAG;
  struct Case {
    SDValue Node;
    // How many low bits are wanted; bits above it read as zero, so -1 at width 8 gives 0xFF and at
    // width 0 gives nothing.
    unsigned Width;
    bool IsConstant;
    uint32_t Low, High;
  };
  SDValue MinusOne = DAG.getConstant(-1, Fixture.DL, MVT::i64);
  // A width beyond the constant's own type sign-extends it: i32 -1 at 40 bits fills Low and puts
  // the remaining 8 bits, 0xFF, in High. 0x123456789 at 36 bits splits into 0x23456789 and 1.
  // Floating-point constants give their bit pattern, and PROPAGATE_REGISTER is looked through to
  // the 7 beneath it.
  const Case Cases[] = {
      {MinusOne, 8, true, 0xFF, 0},
      {MinusOne, 64, true, 0xFFFFFFFF, 0xFFFFFFFF},
      {MinusOne, 0, true, 0, 0},
      {DAG.getConstant(-1, Fixture.DL, MVT::i32), 40, true, 0xFFFFFFFF, 0xFF},
      {DAG.getTargetConstant(0x123456789, Fixture.DL, MVT::i64), 36, true, 0x23456789, 1},
      {DAG.getConstantFP(1.0, Fixture.DL, MVT::f32), 32, true, 0x3F800000, 0},
      {DAG.getConstantFP(-2.0, Fixture.DL, MVT::f64), 64, true, 0, 0xC0000000},
      {DAG.getNode(SarvothISD::PROPAGATE_REGISTER, Fixture.DL, MVT::f32,
                   DAG.getConstant(7, Fixture.DL, MVT::i32)),
       32, true, 7, 0},
      {DAG.getConstantFP(APFloat(APFloat::IEEEquad(), "1.0"), Fixture.DL, MVT::f128), 64, true,
       0xFFFFFFFF, 0xFFFFFFFF},
      {Fixture.value(MVT::i32), 32, false, 0xAAAA, 0xBBBB},
  };
  for (const Case &C : Cases) {
    // The filler values show which words were written: a constant must overwrite both, even at
    // width 8, while a node that isn't constant must leave both as they were.
    uint32_t Out[2] = {0xAAAA, 0xBBBB};
    EXPECT_EQ(getConstantBits(C.Node.getNode(), Out, C.Width), C.IsConstant);
    EXPECT_EQ(Out[0], C.Low) << C.Node->getOperationName();
    EXPECT_EQ(Out[1], C.High) << C.Node->getOperationName();
  }
}

} // namespace

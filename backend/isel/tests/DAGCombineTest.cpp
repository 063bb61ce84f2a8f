//===- DAGCombineTest.cpp - The target's DAG combines ---------------------===//

#include "LoweringFixture.h"

#include "SarvothDAGCombine.h"
#include "SarvothRegisterInfo.h"
#include "SarvothRegisterParts.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/IR/GlobalVariable.h"

#include "gtest/gtest.h"

#include <map>

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Builds single DAG nodes by hand, runs the target's combine on them and checks the shape or the
// value of what comes back. The fixture supplies the DAG of an empty function and short node
// builders; each test makes its own fixture, so no nodes are shared between tests. A result is
// judged by evaluating its graph as an integer, by reducing it to a name for the table of rules,
// or by looking at opcodes and operands directly. A null result means that no rule applied. The
// level given to the combine decides which rules may run.
struct CombineFixture : LoweringFixture {
  CombineFixture() : LoweringFixture("@g = global i32 0\n@u4 = global i32 0\ndefine void @f() { ret void }", "f") {}

  /// A value of type VT the DAG cannot fold.
  SDValue value(MVT VT) {
    // getRegClassFor only answers for legal types, so a type the target does not hold as legal
    // takes a GPRegs register instead.
    const TargetRegisterClass *RC = TL.isTypeLegal(VT) ? TL.getRegClassFor(VT) : &Sarvoth::GPRegsRegClass;
    // A fresh virtual register on each call keeps two values of one type apart. The DAG merges
    // equal nodes, so with a shared register a subtraction of two values would be x - x and fold
    // to 0 before the combine saw it.
    return DAG->getCopyFromReg(DAG->getEntryNode(), DL, MF->getRegInfo().createVirtualRegister(RC), VT);
  }
  // getNode may fold or merge while it builds, so the node that comes back need not have the
  // requested opcode. Tests that depend on the opcode assert it first.
  SDValue node(unsigned Opcode, EVT VT, ArrayRef<SDValue> Ops) { return DAG->getNode(Opcode, DL, VT, Ops); }
  SDValue constant(uint64_t Value, MVT VT) { return DAG->getConstant(Value, DL, VT); }
  // A target constant stays an immediate operand and is not selected into an instruction of its
  // own, which is what a register part index needs.
  SDValue index(unsigned SubReg) { return DAG->getTargetConstant(SubReg, DL, MVT::i32); }
  SDValue undef(EVT VT) { return DAG->getUNDEF(VT); }

  // Runs the rules once, on this node alone. The fixture neither combines the operands first nor
  // replaces the uses of V by the result, so a test can combine the same node again at another
  // level or after adding a user.
  SDValue combine(SDValue V, CombineLevel Level = AfterLegalizeDAG) {
    return Sarvoth::combineNode(*DAG, V.getNode(), Level);
  }
};

/// Evaluates the integer nodes the 64-bit rules build: constants, register
/// parts, 32-bit subtraction, unsigned comparison and complement. Values
/// are 64-bit words; a part of at most 32 bits is the low word.
struct Evaluator {
  // Recurses through the operands down to constants and UNDEF. A leaf such as a CopyFromReg has no
  // known value and ends in the default case, so graphs to be evaluated are built from constants.
  uint64_t operator()(SDValue V) {
    switch (V.getOpcode()) {
    case ISD::Constant:
    case ISD::TargetConstant:
      return cast<ConstantSDNode>(V)->getZExtValue();
    // Any value would do for UNDEF. Zero gives a chain of INSERT_REGISTER a definite start, and
    // the parts inserted later overwrite it.
    case ISD::UNDEF:
      return 0;
    case ISD::SUB:
      // The operands are subtracted in 64 bits and the result is cut to the node's width: 5 - 7 as
      // i32 gives 0xfffffffe.
      return mask(V, (*this)(V.getOperand(0)) - (*this)(V.getOperand(1)));
    case SarvothISD::NOT:
      return mask(V, ~(*this)(V.getOperand(0)));
    case ISD::SETCC: {
      uint64_t A = (*this)(V.getOperand(0)), B = (*this)(V.getOperand(1));
      // A borrow out of the low words is an unsigned greater-than: for 5 - 7 it is 7 > 5. Another
      // condition is recorded as a failure, but evaluation goes on as if it were SETUGT.
      EXPECT_EQ(cast<CondCodeSDNode>(V.getOperand(2))->get(), ISD::SETUGT);
      // True is a plain 1 and not all ones, so the value can be subtracted as a borrow.
      return A > B;
    }
    case SarvothISD::PROPAGATE_REGISTER:
      return mask(V, (*this)(V.getOperand(0)));
    case SarvothISD::EXTRACT_REGISTER: {
      uint64_t Whole = (*this)(V.getOperand(0));
      // An index other than subreg_1 reads the low word, so this holds for 64-bit wholes only.
      // From 0x500000007, subreg_1 gives 5 and subreg_0 gives 7.
      return V.getConstantOperandVal(1) == Sarvoth::subreg_1 ? Whole >> 32 : uint32_t(Whole);
    }
    case SarvothISD::INSERT_REGISTER: {
      // The part is cut to 32 bits before it is placed, so it cannot spill into the other half.
      // Inserting 0xffffffff as subreg_1 over 0xfffffffe gives 0xfffffffffffffffe, which is -2.
      uint64_t Whole = (*this)(V.getOperand(0)), Part = uint32_t((*this)(V.getOperand(1)));
      return V.getConstantOperandVal(2) == Sarvoth::subreg_1 ? (Whole & 0xffffffffu) | Part << 32
                                                              : (Whole & ~uint64_t(0xffffffffu)) | Part;
    }
    default:
      // The failure is recorded without stopping the test; the 0 merely lets the recursion finish.
      ADD_FAILURE() << "cannot evaluate " << V->getOperationName();
      return 0;
    }
  }
  static uint64_t mask(SDValue V, uint64_t Value) {
    unsigned Bits = V.getValueType().getSizeInBits();
    // A shift by 64 is undefined in C++, so a full-width value returns before the mask is formed.
    // For i32 the mask is 0xffffffff.
    return Bits >= 64 ? Value : Value & ((uint64_t(1) << Bits) - 1);
  }
};

/// Whether the value graph under V holds a node of the opcode.
bool contains(SDValue V, unsigned Opcode, EVT VT = EVT()) {
  // A default EVT() stands for any type. Passing a type lets a test forbid a 64-bit SUB while
  // still allowing the 32-bit ones that replace it.
  if (V.getOpcode() == Opcode && (VT == EVT() || V.getValueType() == VT))
    return true;
  // Walks the operands depth first and keeps no visited set, so a shared node is searched once per
  // path. That suits the small graphs built here.
  for (const SDValue &Op : V->op_values())
    if (contains(Op, Opcode, VT))
      return true;
  return false;
}

SDValue opaque(CombineFixture &F, uint64_t Value, MVT VT) {
  // Constant folding leaves opaque constants alone. With ordinary ones getNode would compute the
  // difference itself and leave no SUB to combine, yet the evaluator can still read their values.
  return F.DAG->getConstant(Value, F.DL, VT, /*isTarget=*/false, /*isOpaque=*/true);
}

TEST(DAGCombineTest, SixtyFourBitSubtractionAndNegationGoByHalves) {
  CombineFixture F;
  struct Case {
    uint64_t A, B;
  };
  // The pairs cover the borrow. 2^32 - 1 borrows from the high word: low 0 - 1 = 0xffffffff, high
  // 1 - 0 - 1 = 0. 0x100000000 - 0xffffffff also borrows and leaves 1. Equal operands and the last
  // pair, whose low word 0x9abcdef0 exceeds 0x87654321, need no borrow.
  const Case Cases[] = {{5, 7},
                        {uint64_t(1) << 32, 1},
                        {0, 1},
                        {~uint64_t(0), ~uint64_t(0)},
                        {0x0000000100000000u, 0x00000000ffffffffu},
                        {0x123456789abcdef0u, 0x0fedcba987654321u}};
  for (const Case &C : Cases) {
    SDValue Sub = F.node(ISD::SUB, MVT::i64, {opaque(F, C.A, MVT::i64), opaque(F, C.B, MVT::i64)});
    // Makes sure that the node was not folded on construction, since the combine would otherwise
    // be tried on something else.
    ASSERT_EQ(Sub.getOpcode(), ISD::SUB);
    SDValue R = F.combine(Sub);
    ASSERT_TRUE(R) << C.A << " - " << C.B;
    EXPECT_FALSE(contains(R, ISD::SUB, MVT::i64));
    // The expected value is C++ unsigned subtraction, which wraps modulo 2^64 just as the two
    // halves together must.
    EXPECT_EQ(Evaluator()(R), C.A - C.B) << C.A << " - " << C.B;

    SDValue Neg = F.node(SarvothISD::IN_NEG, MVT::i64, {opaque(F, C.A, MVT::i64)});
    R = F.combine(Neg);
    ASSERT_TRUE(R);
    // Negation is checked as 0 - A. For A = 2^32 the low word is 0 without a borrow and the high
    // word is 0 - 1, giving 0xffffffff00000000.
    EXPECT_EQ(Evaluator()(R), 0 - C.A) << "-" << C.A;
  }
  // The parts of 5 - 7 as the rule builds them: low 0xfffffffe, borrow 1,
  // high all ones.
  SDValue R = F.combine(F.node(ISD::SUB, MVT::i64, {opaque(F, 5, MVT::i64), opaque(F, 7, MVT::i64)}));
  ASSERT_EQ(R.getOpcode(), SarvothISD::INSERT_REGISTER);
  // The operands of INSERT_REGISTER are the whole, the part and the index. The high part is
  // inserted last, so the low part sits one level down, inside the whole. This pins the order of
  // the two insertions as well as the value.
  SDValue Hi = R.getOperand(1), Lo = R.getOperand(0).getOperand(1);
  EXPECT_EQ(Evaluator()(Lo), 0xfffffffeu);
  ASSERT_EQ(Hi.getOpcode(), ISD::SUB);
  // The high half is the difference of the high words minus the borrow, with the borrow as the
  // second operand of the outer SUB: (0 - 0) - 1 = 0xffffffff.
  EXPECT_EQ(Evaluator()(Hi.getOperand(1)), 1u);
  EXPECT_EQ(Evaluator()(Hi), 0xffffffffu);

  // A borrow between two 32-bit lanes would be wrong: vectors keep their
  // subtraction.
  EXPECT_FALSE(F.combine(F.node(ISD::SUB, MVT::v2i32, {F.value(MVT::v2i32), F.value(MVT::v2i32)})));
  // A double negation is the value, of any type.
  for (MVT VT : {MVT::f32, MVT::i64, MVT::v2f16}) {
    // For i64 the rule that splits a negation into halves matches too. The double negation has to
    // win, because V itself is expected here and not an INSERT_REGISTER.
    SDValue V = F.value(VT);
    EXPECT_EQ(F.combine(F.node(SarvothISD::IN_NEG, VT, {F.node(SarvothISD::IN_NEG, VT, {V})})), V);
  }
  EXPECT_FALSE(F.combine(F.node(SarvothISD::IN_NEG, MVT::f32, {F.value(MVT::f32)})));
}

TEST(DAGCombineTest, ConstantVectorsArePackedIntoOneInteger) {
  CombineFixture F;
  // The half-precision bits of 1.0 are 0x3c00 and those of 2.0 are 0x4000. Element 0 goes into the
  // low bits, so the word is 0x40003c00.
  SDValue Half = F.DAG->getBuildVector(
      MVT::v2f16, F.DL,
      {F.DAG->getConstantFP(APFloat(APFloat::IEEEhalf(), "1.0"), F.DL, MVT::f16),
       F.DAG->getConstantFP(APFloat(APFloat::IEEEhalf(), "2.0"), F.DL, MVT::f16)});
  // The operands are i32 although the elements are bytes, so only the low eight bits of each
  // count: 0x104 becomes 4. The undefined element packs as 0. From element 0 upwards the bytes are
  // 01, 00, 03, 04, hence 0x04030001.
  SDValue Bytes = F.DAG->getBuildVector(
      MVT::v4i8, F.DL, {F.constant(1, MVT::i32), F.undef(MVT::i32), F.constant(3, MVT::i32), F.constant(0x104, MVT::i32)});
  // Two 32-bit elements fill an i64 with element 0 low: 5 << 32 | 7 = 0x500000007.
  SDValue Pair = F.DAG->getBuildVector(MVT::v2i32, F.DL, {F.constant(7, MVT::i32), F.constant(5, MVT::i32)});
  struct Case {
    SDValue Build;
    MVT IntVT;
    uint64_t Word;
  };
  const Case Cases[] = {{Half, MVT::i32, 0x40003c00u}, {Bytes, MVT::i32, 0x04030001u}, {Pair, MVT::i64, 0x500000007u}};
  for (const Case &C : Cases) {
    ASSERT_EQ(C.Build.getOpcode(), ISD::BUILD_VECTOR);
    SDValue R = F.combine(C.Build);
    ASSERT_EQ(R.getOpcode(), SarvothISD::PROPAGATE_REGISTER);
    EXPECT_EQ(R.getValueType(), C.Build.getValueType());
    ASSERT_EQ(R.getOperand(0).getOpcode(), ISD::Constant);
    // The integer is as wide as the whole vector, so the PROPAGATE_REGISTER around it changes the
    // type and no bits.
    EXPECT_EQ(R.getOperand(0).getValueType(), EVT(C.IntVT));
    EXPECT_EQ(R.getConstantOperandVal(0), C.Word);
  }
  // A vector wider than 64 bits and one with a non-constant element are
  // not packed.
  SDValue Wide = F.DAG->getBuildVector(MVT::v4i32, F.DL, {F.constant(1, MVT::i32), F.constant(2, MVT::i32),
                                                          F.constant(3, MVT::i32), F.constant(4, MVT::i32)});
  EXPECT_FALSE(F.combine(Wide));
  SDValue Mixed = F.DAG->getBuildVector(MVT::v2i32, F.DL, {F.constant(1, MVT::i32), F.value(MVT::i32)});
  EXPECT_FALSE(F.combine(Mixed));
  // An f16 constant is the register of its 16 bits.
  SDValue R = F.combine(F.DAG->getConstantFP(APFloat(APFloat::IEEEhalf(), "1.0"), F.DL, MVT::f16));
  ASSERT_EQ(R.getOpcode(), SarvothISD::PROPAGATE_REGISTER);
  // Sign 0, biased exponent 15 and a zero fraction make 15 << 10 = 0x3c00.
  EXPECT_EQ(R.getConstantOperandVal(0), 0x3c00u);
}

/// The opcode of the combined value, "same" for no change, or "operand"
/// when the result is one of the node's own operands' values.
std::string outcome(const SelectionDAG &DAG, SDValue N, SDValue R) {
  // A null result has to be handled before R is dereferenced for its name.
  if (!R)
    return "same";
  // Operands are compared before the name is taken. The insertion of an undefined part returns its
  // own first operand and reads "operand", while the double swizzle returns a value one level
  // deeper and reads "CopyFromReg".
  for (const SDValue &Op : N->op_values())
    if (R == Op)
      return "operand";
  // Passing the DAG lets the target supply the names of its own opcodes, which the table below
  // compares against.
  return R->getOperationName(&DAG);
}

TEST(DAGCombineTest, RulesFireOnTheirShapesOnly) {
  CombineFixture F;
  SDValue I32 = F.value(MVT::i32), F32 = F.value(MVT::f32), I1 = F.value(MVT::i1);
  // Compare is shared by two rows that differ in the true value alone: -1 turns into a splat of
  // bit 0, while 1 is left as a select.
  SDValue Compare = F.DAG->getSetCC(F.DL, MVT::i32, I32, F.value(MVT::i32), ISD::SETLT);
  SDValue VCompare = F.DAG->getSetCC(F.DL, MVT::v2i16, F.value(MVT::v2i16), F.value(MVT::v2i16), ISD::SETLT);
  auto FP = [&](double V) { return F.DAG->getConstantFP(V, F.DL, MVT::f32); };
  // The two globals differ in the module only by name. The addition to "g" folds into the address,
  // while the one to "u4" must stay an ADD.
  auto *G = F.M->getGlobalVariable("g");
  auto *U = F.M->getGlobalVariable("u4");
  struct Case {
    const char *What;
    SDValue N;
    std::string Expected;
  };
  // Rows that expect "same" are the near misses of a rule: a missing top bit in the XOR constant,
  // -0.0 in place of 0.0 as a lower bound, an upper bound of 2.0, an i32 AND beside the i64 one.
  // In the v4i8 row the fourth byte is undefined, so 0xffffff already counts as all ones. A new
  // rule should bring both a row where it fires and one where it must not.
  const Case Cases[] = {
      {"select(setcc, -1, 0) i32", F.node(ISD::SELECT, MVT::i32, {Compare, F.constant(~0u, MVT::i32), F.constant(0, MVT::i32)}),
       "out:SPLAT_BIT0"},
      {"select(setcc, -1, 0) v2i16",
       F.node(ISD::SELECT, MVT::v2i16, {VCompare, F.DAG->getAllOnesConstant(F.DL, MVT::v2i16), F.DAG->getConstant(0, F.DL, MVT::v2i16)}),
       "same"},
      {"select(setcc, 1, 0) i32", F.node(ISD::SELECT, MVT::i32, {Compare, F.constant(1, MVT::i32), F.constant(0, MVT::i32)}),
       "same"},
      {"xor all ones", F.node(ISD::XOR, MVT::i32, {I32, F.constant(~0u, MVT::i32)}), "NOT"},
      {"xor all ones but the top bit", F.node(ISD::XOR, MVT::i32, {I32, F.constant(0x7fffffff, MVT::i32)}), "same"},
      {"xor v4i8 three bytes",
       F.node(ISD::XOR, MVT::v4i8,
              {F.DAG->getBuildVector(MVT::v4i8, F.DL, {F.value(MVT::i32), F.value(MVT::i32), F.value(MVT::i32), F.undef(MVT::i32)}),
               F.node(SarvothISD::PROPAGATE_REGISTER, MVT::v4i8, {F.constant(0xffffff, MVT::i32)})}),
       "NOT"},
      {"fclamp(v, 0.0, 1.0)", F.node(SarvothISD::FCLAMP, MVT::f32, {F32, FP(0.0), FP(1.0)}), "out:CLAMP[0, 1];"},
      {"fclamp(v, -1.0, 1.0)", F.node(SarvothISD::FCLAMP, MVT::f32, {F32, FP(-1.0), FP(1.0)}), "out:CLAMP[-1, 1]"},
      {"fclamp(v, 0.0, inf)", F.node(SarvothISD::FCLAMP, MVT::f32, {F32, FP(0.0), FP(INFINITY)}), "out:CLAMP[O, INF]"},
      {"fclamp(v, -0.0, 1.0)", F.node(SarvothISD::FCLAMP, MVT::f32, {F32, FP(-0.0), FP(1.0)}), "same"},
      {"fclamp(v, 0.0, 2.0)", F.node(SarvothISD::FCLAMP, MVT::f32, {F32, FP(0.0), FP(2.0)}), "same"},
      {"zero_extend i1 to i32", F.node(ISD::ZERO_EXTEND, MVT::i32, {I1}), "PROPAGATE_REGISTER"},
      {"sign_extend i1 to i32", F.node(ISD::SIGN_EXTEND, MVT::i32, {I1}), "same"},
      {"zero_extend i32 to i64", F.node(ISD::ZERO_EXTEND, MVT::i64, {I32}), "same"},
      {"truncate i64 to i32", F.node(ISD::TRUNCATE, MVT::i32, {F.value(MVT::i64)}), "PROPAGATE_REGISTER"},
      {"truncate v2i32 to v2i16", F.node(ISD::TRUNCATE, MVT::v2i16, {F.value(MVT::v2i32)}), "same"},
      {"add of a global and 8",
       F.node(ISD::ADD, MVT::i64, {F.DAG->getGlobalAddress(G, F.DL, MVT::i64, 4), F.constant(8, MVT::i64)}),
       "GlobalAddress"},
      {"add of a uniform slot and 8",
       F.node(ISD::ADD, MVT::i64, {F.DAG->getGlobalAddress(U, F.DL, MVT::i64), F.constant(8, MVT::i64)}), "same"},
      {"fp_extend f16", F.node(ISD::FP_EXTEND, MVT::f32, {F.value(MVT::f16)}), "in:WIDEN.L"},
      {"fp_extend swizzle.yy", F.node(ISD::FP_EXTEND, MVT::f32, {F.node(SarvothISD::IN_SWIZZLE_YY, MVT::f16, {F.value(MVT::f16)})}),
       "in:WIDEN.H"},
      {"splat of 3", F.node(SarvothISD::OUT_SPLAT_BIT0, MVT::i32, {F.constant(3, MVT::i32)}), "Constant"},
      {"not i64", F.node(SarvothISD::NOT, MVT::i64, {F.value(MVT::i64)}), "INSERT_REGISTER"},
      {"and i64", F.node(ISD::AND, MVT::i64, {F.value(MVT::i64), F.value(MVT::i64)}), "INSERT_REGISTER"},
      {"and i32", F.node(ISD::AND, MVT::i32, {I32, F.value(MVT::i32)}), "same"},
      {"select f64", F.node(ISD::SELECT, MVT::f64, {I32, F.value(MVT::f64), F.value(MVT::f64)}), "INSERT_REGISTER"},
      {"insert of an undefined part",
       F.node(SarvothISD::INSERT_REGISTER, MVT::i64,
              {F.value(MVT::i64), F.node(SarvothISD::EXTRACT_REGISTER, MVT::i32, {F.undef(MVT::i64), F.index(Sarvoth::subreg_1)}),
               F.index(Sarvoth::subreg_1)}),
       "operand"},
      {"sign_extend_inreg from i1", F.node(ISD::SIGN_EXTEND_INREG, MVT::i32, {I32, F.DAG->getValueType(MVT::i1)}),
       "out:SPLAT_BIT0"},
      {"sign_extend_inreg from i8", F.node(ISD::SIGN_EXTEND_INREG, MVT::i32, {I32, F.DAG->getValueType(MVT::i8)}), "same"},
      {"swizzle.yx of swizzle.yx", F.node(SarvothISD::IN_SWIZZLE_YX, MVT::v2f16,
                                          {F.node(SarvothISD::IN_SWIZZLE_YX, MVT::v2f16, {F.value(MVT::v2f16)})}),
       "CopyFromReg"},
      {"swizzle.xx of swizzle.yx", F.node(SarvothISD::IN_SWIZZLE_XX, MVT::v2f16,
                                          {F.node(SarvothISD::IN_SWIZZLE_YX, MVT::v2f16, {F.value(MVT::v2f16)})}),
       "in:SWIZZLE.YY"},
      {"swizzle.yx of a value", F.node(SarvothISD::IN_SWIZZLE_YX, MVT::v2f16, {F.value(MVT::v2f16)}), "same"},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(outcome(*F.DAG, C.N, F.combine(C.N)), C.Expected) << C.What;

  // The folded global address carries both offsets.
  SDValue Add = F.node(ISD::ADD, MVT::i64, {F.DAG->getGlobalAddress(G, F.DL, MVT::i64, 4), F.constant(8, MVT::i64)});
  // The address already carried 4 and the addition brings 8. The table row above sees only the
  // opcode, so a lost offset would show up here alone.
  EXPECT_EQ(cast<GlobalAddressSDNode>(F.combine(Add))->getOffset(), 12);
}

TEST(DAGCombineTest, SignFlipOfAScalarFloatIsItsNegation) {
  CombineFixture F;
  SDValue I32 = F.value(MVT::i32);
  // 0x80000000 is exactly the sign bit of an f32, so flipping it in the integer negates the float
  // it is cast to.
  SDValue Flip = F.node(ISD::XOR, MVT::i32, {F.constant(0x80000000u, MVT::i32), I32});
  SDValue Cast = F.node(ISD::BITCAST, MVT::f32, {Flip});
  SDValue R = F.combine(Cast, BeforeLegalizeTypes);
  ASSERT_EQ(R.getOpcode(), SarvothISD::IN_NEG);
  ASSERT_EQ(R.getOperand(0).getOpcode(), ISD::BITCAST);
  // The new bitcast reads the integer from before the flip; the XOR is gone from the result.
  EXPECT_EQ(R.getOperand(0).getOperand(0), I32);
  // After type legalisation the rule does not run, nor does any rule at the
  // two middle levels.
  EXPECT_FALSE(F.combine(Cast, AfterLegalizeDAG));
  // This is the shape that is split into halves at the default level. Here it must be left alone
  // at each of the three earlier levels.
  SDValue Sub = F.node(ISD::SUB, MVT::i64, {F.value(MVT::i64), F.value(MVT::i64)});
  for (CombineLevel Level : {BeforeLegalizeTypes, AfterLegalizeTypes, AfterLegalizeVectorOps})
    EXPECT_FALSE(F.combine(Sub, Level)) << Level;
  // Other constants, and vectors, keep their XOR.
  SDValue Other = F.node(ISD::BITCAST, MVT::f32, {F.node(ISD::XOR, MVT::i32, {I32, F.constant(0x40000000u, MVT::i32)})});
  // 0x40000000 is the top exponent bit of an f32, not its sign.
  EXPECT_FALSE(F.combine(Other, BeforeLegalizeTypes));
  SDValue V = F.value(MVT::v2i16);
  // 0x8000 in each lane does flip the sign of both halves, but the rule is meant for scalars
  // alone.
  SDValue VFlip = F.node(ISD::XOR, MVT::v2i16, {V, F.DAG->getConstant(0x8000, F.DL, MVT::v2i16)});
  EXPECT_FALSE(F.combine(F.node(ISD::BITCAST, MVT::v2f16, {VFlip}), BeforeLegalizeTypes));
}

TEST(DAGCombineTest, RegisterPacking) {
  CombineFixture F;
  // A v2i16 (x, undef) is x retyped.
  SDValue X = F.value(MVT::i32);
  // An i16 element takes the low half of its i32 operand, and the upper element is undefined, so
  // the upper half of X may stay as it is.
  SDValue R = F.combine(F.DAG->getBuildVector(MVT::v2i16, F.DL, {X, F.undef(MVT::i32)}));
  ASSERT_EQ(R.getOpcode(), SarvothISD::PROPAGATE_REGISTER);
  EXPECT_EQ(R.getOperand(0), X);
  EXPECT_EQ(R.getValueType(), EVT(MVT::v2i16));
  // (PROPAGATE_REGISTER(V), SWIZZLE.YY(V)) is V.
  SDValue V = F.value(MVT::v2f16);
  SDValue Low = F.node(SarvothISD::PROPAGATE_REGISTER, MVT::f16, {V});
  // The swizzle puts the y element in both places, so the low half that the build reads from it is
  // element 1 of V.
  SDValue High = F.node(SarvothISD::IN_SWIZZLE_YY, MVT::v2f16, {V});
  EXPECT_EQ(F.combine(F.DAG->getBuildVector(MVT::v2f16, F.DL, {Low, High})), V);
  // Two v2i8 halves read byte by byte move whole.
  SDValue A = F.value(MVT::v2i8), B = F.value(MVT::v2i8);
  auto Byte0 = [&](SDValue H) { return F.node(SarvothISD::PROPAGATE_REGISTER, MVT::i8, {H}); };
  auto Byte1 = [&](SDValue H) { return F.node(SarvothISD::IN_LANE1, MVT::v2i8, {H}); };
  // The bytes come in the order A0, A1, B0, B1, so each pair is one whole half and the build
  // shrinks from four elements to two.
  R = F.combine(F.DAG->getBuildVector(MVT::v4i8, F.DL, {Byte0(A), Byte1(A), Byte0(B), Byte1(B)}));
  ASSERT_EQ(R.getOpcode(), SarvothISD::PROPAGATE_REGISTER);
  ASSERT_EQ(R.getOperand(0).getOpcode(), ISD::BUILD_VECTOR);
  EXPECT_EQ(R.getOperand(0).getValueType(), EVT(MVT::v2i16));
  // Each half reaches the v2i16 build through one more node, so A and B are found one operand
  // further down.
  EXPECT_EQ(R.getOperand(0).getOperand(0).getOperand(0), A);
  EXPECT_EQ(R.getOperand(0).getOperand(1).getOperand(0), B);
  // Four bytes of one register back in their places are the register.
  SDValue Word = F.value(MVT::i32);
  // All four bytes come from Word and lane K is used as element K. Both are needed, since a byte
  // from elsewhere or out of place would change the word.
  R = F.combine(F.DAG->getBuildVector(
      MVT::v4i8, F.DL,
      {F.node(SarvothISD::PROPAGATE_REGISTER, MVT::i8, {Word}), F.node(SarvothISD::IN_LANE1, MVT::i32, {Word}),
       F.node(SarvothISD::IN_LANE2, MVT::i32, {Word}), F.node(SarvothISD::IN_LANE3, MVT::i32, {Word})}));
  ASSERT_EQ(R.getOpcode(), SarvothISD::PROPAGATE_REGISTER);
  EXPECT_EQ(R.getOperand(0), Word);

  // A truncated 64-bit sum with one user is narrowed before type
  // legalisation; with a second user it is not.
  SDValue Sum = F.node(ISD::ADD, MVT::i64, {F.value(MVT::i64), F.value(MVT::i64)});
  SDValue Trunc = F.node(ISD::TRUNCATE, MVT::i32, {Sum});
  R = F.combine(Trunc, BeforeLegalizeTypes);
  ASSERT_EQ(R.getOpcode(), ISD::ADD);
  EXPECT_EQ(R.getValueType(), EVT(MVT::i32));
  // Truncating the operands first is sound because carries only move upwards: the low 32 bits of a
  // sum depend on the low 32 bits of its operands.
  EXPECT_EQ(R.getOperand(0).getOpcode(), ISD::TRUNCATE);
  // Creating this node is enough to give Sum a second user. The 64-bit addition would then remain
  // anyway, and narrowing would only add another one.
  SDValue Other = F.node(ISD::SRL, MVT::i64, {Sum, F.constant(1, MVT::i64)});
  ASSERT_FALSE(Other.getOperand(0).hasOneUse());
  EXPECT_FALSE(F.combine(Trunc, BeforeLegalizeTypes));
}

TEST(DAGCombineTest, RegisterMoves) {
  CombineFixture F;
  // A retype of a retype is one retype.
  SDValue X = F.value(MVT::v2f16);
  SDValue Inner = F.node(SarvothISD::PROPAGATE_REGISTER, MVT::i32, {X});
  // The i32 step in between vanishes: the result goes from v2f16 to f32 directly.
  SDValue R = F.combine(F.node(SarvothISD::PROPAGATE_REGISTER, MVT::f32, {Inner}));
  ASSERT_EQ(R.getOpcode(), SarvothISD::PROPAGATE_REGISTER);
  EXPECT_EQ(R.getOperand(0), X);
  // Element 0 of a build.
  SDValue A = F.value(MVT::f32);
  // Element 0 is the lowest word of the vector, which is the word that a retype to f32 reads.
  SDValue Build = F.DAG->getBuildVector(MVT::v4f32, F.DL, {A, F.value(MVT::f32), F.value(MVT::f32), F.value(MVT::f32)});
  R = F.combine(F.node(SarvothISD::PROPAGATE_REGISTER, MVT::f32, {Build}));
  ASSERT_EQ(R.getOpcode(), SarvothISD::PROPAGATE_REGISTER);
  EXPECT_EQ(R.getOperand(0), A);

  // An INSERT_REGISTER chain is read where the part went in, and below it
  // in the value the chain starts from; from UNDEF nothing is read.
  SDValue W = F.value(MVT::v4i32), P = F.value(MVT::i32), Q = F.value(MVT::i32);
  // P sits in word 0 and Q in word 1 on top of W, so words 2 and 3 still belong to W.
  SDValue Chain = F.node(SarvothISD::INSERT_REGISTER, MVT::v4i32,
                         {F.node(SarvothISD::INSERT_REGISTER, MVT::v4i32, {W, P, F.index(Sarvoth::subreg_0)}), Q,
                          F.index(Sarvoth::subreg_1)});
  // The combined result may be null, so callers either compare it with a value or expect it to be
  // false.
  auto Extract = [&](SDValue From, unsigned SubReg, MVT VT) {
    return F.combine(F.node(SarvothISD::EXTRACT_REGISTER, VT, {From, F.index(SubReg)}));
  };
  EXPECT_EQ(Extract(Chain, Sarvoth::subreg_0, MVT::i32), P);
  EXPECT_EQ(Extract(Chain, Sarvoth::subreg_1, MVT::i32), Q);
  // Neither insertion touches word 2, so the read skips both of them and is made from W with the
  // same index.
  R = Extract(Chain, Sarvoth::subreg_2, MVT::i32);
  ASSERT_EQ(R.getOpcode(), SarvothISD::EXTRACT_REGISTER);
  EXPECT_EQ(R.getOperand(0), W);
  EXPECT_EQ(R.getConstantOperandVal(1), unsigned(Sarvoth::subreg_2));
  // A two-word part can skip an insertion only when the ranges do not overlap; words 2 and 3 are
  // clear of words 0 and 1.
  R = Extract(Chain, Sarvoth::subreg_2_subreg_3, MVT::v2i32);
  ASSERT_EQ(R.getOpcode(), SarvothISD::EXTRACT_REGISTER);
  EXPECT_EQ(R.getConstantOperandVal(1), unsigned(Sarvoth::subreg_2_subreg_3));
  SDValue FromUndef = F.node(SarvothISD::INSERT_REGISTER, MVT::v4i32, {F.undef(MVT::v4i32), P, F.index(Sarvoth::subreg_0)});
  EXPECT_FALSE(Extract(FromUndef, Sarvoth::subreg_2, MVT::i32));
  // The halves of a 64-bit constant; the low word of a zero extension.
  SDValue C = F.constant(0x0000000500000007u, MVT::i64);
  EXPECT_EQ(cast<ConstantSDNode>(Extract(C, Sarvoth::subreg_1, MVT::i32))->getZExtValue(), 5u);
  EXPECT_EQ(cast<ConstantSDNode>(Extract(C, Sarvoth::subreg_0, MVT::i32))->getZExtValue(), 7u);
  SDValue Narrow = F.value(MVT::i32);
  EXPECT_EQ(Extract(F.node(ISD::ZERO_EXTEND, MVT::i64, {Narrow}), Sarvoth::subreg_0, MVT::i32), Narrow);
  // The rule covers the low word of a zero extension. The high word is left to other code,
  // although it is known to be zero.
  EXPECT_FALSE(Extract(F.node(ISD::ZERO_EXTEND, MVT::i64, {Narrow}), Sarvoth::subreg_1, MVT::i32));
  // A word of a 64-bit uniform is that uniform's half.
  SDValue Name = F.DAG->getTargetExternalSymbol("u5", MVT::i32);
  // The second operand of FAU_RAM_ARG selects the part: 0 is the whole 64 bits, 1 the low word and
  // 2 the high word, as the expectations below show.
  SDValue Fau = F.node(SarvothISD::FAU_RAM_ARG, MVT::i64, {Name, F.constant(0, MVT::i32)});
  R = Extract(Fau, Sarvoth::subreg_1, MVT::f32);
  // An f32 was asked for, so the half is retyped. The i32 read further down needs no such step.
  ASSERT_EQ(R.getOpcode(), SarvothISD::PROPAGATE_REGISTER);
  ASSERT_EQ(R.getOperand(0).getOpcode(), SarvothISD::FAU_RAM_ARG);
  EXPECT_EQ(R.getOperand(0).getConstantOperandVal(1), 2u);
  R = Extract(F.node(SarvothISD::PROPAGATE_REGISTER, MVT::v2i32, {Fau}), Sarvoth::subreg_0, MVT::i32);
  ASSERT_EQ(R.getOpcode(), SarvothISD::FAU_RAM_ARG);
  EXPECT_EQ(R.getConstantOperandVal(1), 1u);
  SDValue Half = F.node(SarvothISD::FAU_RAM_ARG, MVT::i64, {Name, F.constant(1, MVT::i32)});
  // Part 1 is already a half, so the rule must not pick a half of it again.
  EXPECT_FALSE(Extract(Half, Sarvoth::subreg_0, MVT::i32));
}

} // namespace

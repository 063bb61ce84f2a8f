//===- IntrinsicLoweringTest.cpp - Lane, texture and blend intrinsics -----===//

#include "LoweringFixture.h"

#include "SarvothClauseLimits.h"
#include "SarvothInstrInfo.h"
#include "SarvothIntrinsicLowering.h"
#include "SarvothModifierWords.h"
#include "SarvothSubtarget.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/CodeGen/MachineFunction.h"

#include "gtest/gtest.h"

#include <string>

using namespace llvm;
using namespace sarvoth_test;
namespace gpuintr = fext::gpuintr;

namespace {

const char EmptyIR[] = "define void @f() { ret void }";

/// The modifier names a subgroup word holds, in the role's family order.
std::string wordNames(unsigned Opcode, uint64_t Operand, const MCSubtargetInfo &STI) {
  Sarvoth::ModifierCodeList Codes;
  Sarvoth::decodeModifierWord(Opcode, OperandRole::DstMod, Operand >> 4, STI, Codes);
  std::string Names;
  for (uint16_t Code : Codes)
    Names += (Names.empty() ? "" : " ") + std::to_string(Code);
  return Names;
}

SDValue chainless(LoweringFixture &Fx, EVT VT, unsigned ID, ArrayRef<SDValue> Operands) {
  SmallVector<SDValue, 8> Ops{Fx.DAG->getTargetConstant(ID, Fx.DL, MVT::i64)};
  Ops.append(Operands.begin(), Operands.end());
  return Fx.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, Fx.DL, VT, Ops);
}

// The codes the subgroup forms' words carry, read back through the
// instruction-set description: lane operation by flag bits 0-1, subgroup
// size by bits 2-3, inactive-lane result by bits 4-7.
TEST(IntrinsicLoweringTest, SubgroupWordsDecodeToTheirFlags) {
  LoweringFixture Fx(EmptyIR, "f", "sarvoth", "tXEx");
  const MCSubtargetInfo &STI = Fx.DAG->getSubtarget();
  SDValue X = Fx.registerValue(MVT::i32), Lane = Fx.registerValue(MVT::i32);
  struct Case {
    unsigned Flags;
    const char *Codes; // subgroup, lane operation, inactive-lane result
  } Cases[] = {
      {0x23, "165 156 98"},  // subgroup2, shift, i1
      {0x00, "165 198"},     // subgroup2, no lane operation, zero
      {0x05, "166 194 198"}, // subgroup4, xor, zero
      {0x0A, "167 143 198"}, // subgroup8, rotate, zero
      {0x0C, "167 198"},     // bits 2-3 = 3: subgroup8 too
      {0xF0, "165 180"},     // v2inf, the table's last row
      {0x80, "165 188"},     // v4smin
      {0x10, "165 174"},     // umax
  };
  for (const Case &C : Cases) {
    SDValue Call = chainless(Fx, MVT::i32, gpuintr::clper, {X, Lane, Fx.DAG->getConstant(C.Flags, Fx.DL, MVT::i32)});
    SDValue Lowered = Sarvoth::lowerLaneIntrinsic(Call, *Fx.DAG, gpuintr::clper);
    ASSERT_EQ(Lowered.getOpcode(), SarvothISD::CLPER_SUBGROUP) << C.Flags;
    EXPECT_EQ(Lowered.getOperand(0), X);
    EXPECT_EQ(Lowered.getOperand(1), Lane);
    EXPECT_EQ(wordNames(Sarvoth::ADD_CLPER_SUBGROUP_i32_RR, Lowered.getConstantOperandVal(2), STI), C.Codes)
        << "flags " << C.Flags;
  }

  // The write mask: bit 2 is the value 1 (never -1), bits 0-1 the size.
  struct MaskCase {
    unsigned Flags;
    uint64_t Value;
    const char *Codes;
  } MaskCases[] = {{6, 1, "167"}, {4, 1, "165"}, {1, 0, "166"}, {3, 0, "167"}};
  for (const MaskCase &C : MaskCases) {
    SDValue Call = chainless(Fx, MVT::i32, gpuintr::wmask, {X, Fx.DAG->getConstant(C.Flags, Fx.DL, MVT::i32)});
    SDValue Lowered = Sarvoth::lowerLaneIntrinsic(Call, *Fx.DAG, gpuintr::wmask);
    ASSERT_EQ(Lowered.getOpcode(), SarvothISD::WMASK_SUBGROUP) << C.Flags;
    EXPECT_EQ(Lowered.getConstantOperandVal(1), C.Value) << C.Flags;
    EXPECT_EQ(wordNames(Sarvoth::ADD_WMASK_SUBGROUP_RI, Lowered.getConstantOperandVal(2), STI), C.Codes)
        << "flags " << C.Flags;
  }

  // A cross-lane read of a derivative: zero for inactive lanes, quads.
  SDValue Read = Sarvoth::buildCrossLaneRead(*Fx.DAG, Fx.DL, X, Lane, Fx.DAG->getMachineFunction().getSubtarget<SarvothSubtarget>());
  ASSERT_EQ(Read.getOpcode(), SarvothISD::CLPER_SUBGROUP);
  EXPECT_EQ(wordNames(Sarvoth::ADD_CLPER_SUBGROUP_i32_RR, Read.getConstantOperandVal(2), STI), "166 198");
  EXPECT_TRUE(Fx.Reports.empty());
}

// Operands a program may hand in through an asm-label call: every one a
// constant must be, in range, or the call is refused with an error naming
// the intrinsic and nothing outside a table is read.
TEST(IntrinsicLoweringTest, BadOperandsAreErrorsNamingTheIntrinsic) {
  LoweringFixture Fx(EmptyIR, "f", "sarvoth", "tXEx");
  SelectionDAG &DAG = *Fx.DAG;
  SDValue X = Fx.registerValue(MVT::i32), V = Fx.registerValue(MVT::v4f16);
  auto K = [&](uint64_t C) { return DAG.getConstant(C, Fx.DL, MVT::i32); };
  struct Case {
    unsigned ID;
    EVT VT;
    SmallVector<SDValue, 4> Operands;
    const char *Message;
  } Cases[] = {
      {gpuintr::clper, MVT::i32, {X, X, X}, "llvm.sarvoth.clper: operand 3 must be a constant"},
      {gpuintr::clper, MVT::i32, {X, X, K(0x100)}, "llvm.sarvoth.clper: flags 256 outside 0 to 255"},
      {gpuintr::wmask, MVT::i32, {X, X}, "llvm.sarvoth.wmask: operand 2 must be a constant"},
      {gpuintr::wmask, MVT::i32, {X, K(9)}, "llvm.sarvoth.wmask: flags 9 outside 0 to 7"},
      {gpuintr::yuv_fast_transform, MVT::v4f16, {V, X},
       "llvm.sarvoth.yuv.fast.transform: operand 2 must be a constant"},
      // Slot 127 has no slot after it.
      {gpuintr::yuv_fast_transform, MVT::v4f16, {V, K(1016)},
       "llvm.sarvoth.yuv.fast.transform: byte offset 1016 reads past uniform word 127"},
      {gpuintr::yuv_fast_transform, MVT::v4f16, {V, K(0xFFFFFFFF)},
       "llvm.sarvoth.yuv.fast.transform: byte offset 4294967295 reads past uniform word 127"},
  };
  for (const Case &C : Cases) {
    Fx.Reports.clear();
    SDValue Lowered = Sarvoth::lowerLaneIntrinsic(chainless(Fx, C.VT, C.ID, C.Operands), DAG, C.ID);
    EXPECT_TRUE(Lowered.isUndef()) << C.Message;
    ASSERT_EQ(Fx.Reports.size(), 1u) << C.Message;
    EXPECT_EQ(Fx.Reports[0].Text, std::string("f: ") + C.Message);
    EXPECT_FALSE(Fx.Reports[0].Internal);
  }

  // The last two slots are still read.
  Fx.Reports.clear();
  SDValue Last = Sarvoth::lowerLaneIntrinsic(chainless(Fx, MVT::v4f16, gpuintr::yuv_fast_transform, {V, K(1015)}),
                                             DAG, gpuintr::yuv_fast_transform);
  ASSERT_EQ(Last.getOpcode(), SarvothISD::YUV_FAST_TRANSFORM);
  EXPECT_EQ(fauRead(Last.getOperand(1).getOperand(0)), std::make_pair(std::string("u126"), uint64_t(1)));
  EXPECT_EQ(fauRead(Last.getOperand(2).getOperand(0)), std::make_pair(std::string("u126"), uint64_t(2)));
  EXPECT_EQ(fauRead(Last.getOperand(3).getOperand(0)), std::make_pair(std::string("u127"), uint64_t(1)));
  EXPECT_EQ(fauRead(Last.getOperand(4).getOperand(0)), std::make_pair(std::string("u127"), uint64_t(2)));
  EXPECT_TRUE(Fx.Reports.empty());
}

// The five index encodings, in the order they are tested, with the
// indices that travel as values.
TEST(IntrinsicLoweringTest, TextureIndexEncodings) {
  struct Case {
    uint64_t A, B;
    uint32_t Bits0To11;
    bool PassA, PassB;
  } Cases[] = {
      {1, 1, 0x01C, false, false},    // equal: A << 4, 12
      {100, 100, 0x64C, false, false}, // equal wins over A < 16
      {3, 40, 0xA83, false, false},   // bit 11, B in 4-10, A in 0-3
      {15, 127, 0xFFF, false, false}, // the widest of that form
      {16, 40, 0x28E, true, false},   // B << 4, 14, A passed
      {128, 5, 0x05E, true, false},   // A a value, B a constant
      {20, 128, 0x14D, false, true},  // A << 4, 13, B passed
      {200, 128, 0x00F, true, true},  // both passed
      {128, 128, 0x00F, true, true},
  };
  for (const Case &C : Cases) {
    bool PassA, PassB;
    uint32_t D = Sarvoth::buildTextureDescriptor(0, MVT::f32, C.A, C.B, PassA, PassB);
    EXPECT_EQ(D & 0xFFF, C.Bits0To11) << C.A << "/" << C.B;
    EXPECT_EQ(PassA, C.PassA) << C.A << "/" << C.B;
    EXPECT_EQ(PassB, C.PassB) << C.A << "/" << C.B;
    EXPECT_EQ(D >> 28, 1u);
  }
  // Bit 23 and the control word's bits 0-11 never reach the descriptor;
  // the write mask follows the result.
  bool PassA, PassB;
  EXPECT_EQ(Sarvoth::buildTextureDescriptor(0xFFFFFFFF, MVT::v4f32, 1, 1, PassA, PassB), 0xFF7FF01Cu);
  EXPECT_EQ(Sarvoth::buildTextureDescriptor(0, MVT::v2f16, 1, 1, PassA, PassB) >> 28, 3u);
  EXPECT_EQ(Sarvoth::buildTextureDescriptor(0, MVT::v3f32, 1, 1, PassA, PassB) >> 28, 15u);
}

// Blend descriptors are told by the table's own name pointers.
TEST(IntrinsicLoweringTest, BlendDescriptorsByIdentity) {
  for (unsigned K = 0; K < 8; ++K) {
    const char *Name = Sarvoth::getBlendDescriptorName(K);
    ASSERT_NE(Name, nullptr);
    EXPECT_EQ(std::string(Name), "blend_descriptor_" + std::to_string(K));
    EXPECT_EQ(Sarvoth::getBlendDescriptorIndex(Name), int(K));
  }
  EXPECT_EQ(Sarvoth::getBlendDescriptorName(8), nullptr);
  std::string Copy = "blend_descriptor_2";
  EXPECT_EQ(Sarvoth::getBlendDescriptorIndex(Copy.c_str()), -1);
  EXPECT_EQ(Sarvoth::getBlendDescriptorIndex(nullptr), -1);
}

// A blend node keeps the call's memory operand and reads the named
// descriptor; the coverage and the intrinsics lowered elsewhere come back
// as they are.
TEST(IntrinsicLoweringTest, BlendNodes) {
  LoweringFixture Fx(EmptyIR, "f", "sarvoth", "tWOx.r0p1");
  SelectionDAG &DAG = *Fx.DAG;
  SDValue Colour = Fx.registerValue(MVT::v4f32);
  MachineMemOperand *MMO = DAG.getMachineFunction().getMachineMemOperand(
      MachinePointerInfo(), MachineMemOperand::MOStore | MachineMemOperand::MOTargetFlag1, 1, Align(1));
  auto blend = [&](uint64_t Index) {
    SDValue Ops[] = {DAG.getEntryNode(), DAG.getTargetConstant(gpuintr::blend, Fx.DL, MVT::i64), Colour,
                     DAG.getConstant(Index, Fx.DL, MVT::i32)};
    return DAG.getMemIntrinsicNode(ISD::INTRINSIC_VOID, Fx.DL, DAG.getVTList(MVT::Other), Ops, MVT::i8, MMO);
  };
  SDValue Lowered = Sarvoth::lowerChainedTargetNodeIntrinsic(blend(5), DAG);
  ASSERT_EQ(Lowered.getOpcode(), SarvothISD::BLEND);
  EXPECT_EQ(cast<MemSDNode>(Lowered)->getMemOperand(), MMO);
  ASSERT_EQ(Lowered.getNumOperands(), 5u);
  EXPECT_EQ(Lowered.getOperand(1), Colour);
  const auto *Low = cast<ExternalSymbolSDNode>(Lowered.getOperand(2).getOperand(0));
  EXPECT_EQ(Sarvoth::getBlendDescriptorIndex(Low->getSymbol()), 5);
  EXPECT_EQ(Lowered.getOperand(2).getConstantOperandVal(1), 1u);
  EXPECT_EQ(Lowered.getOperand(3).getConstantOperandVal(1), 2u);
  EXPECT_EQ(Lowered.getConstantOperandVal(4), 5u);
  EXPECT_TRUE(Fx.Reports.empty());

  for (uint64_t Index : {uint64_t(8), uint64_t(0xFFFFFFFF)}) {
    Fx.Reports.clear();
    SDValue Refused = Sarvoth::lowerChainedTargetNodeIntrinsic(blend(Index), DAG);
    EXPECT_EQ(Refused, DAG.getEntryNode());
    ASSERT_EQ(Fx.Reports.size(), 1u);
    EXPECT_EQ(Fx.Reports[0].Text,
              "f: llvm.sarvoth.blend: blend descriptor " + std::to_string(Index) + " outside 0 to 7");
  }

  SDValue Barrier = DAG.getNode(ISD::INTRINSIC_VOID, Fx.DL, MVT::Other, DAG.getEntryNode(),
                                DAG.getTargetConstant(gpuintr::barrier, Fx.DL, MVT::i64));
  EXPECT_FALSE(Sarvoth::lowerChainedTargetNodeIntrinsic(Barrier, DAG));
}

} // namespace

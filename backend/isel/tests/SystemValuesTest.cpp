//===- SystemValuesTest.cpp - Special registers and uniform words ---------===//

#include "LoweringFixture.h"

#include "SarvothClauseLimits.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothSystemValues.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace sarvoth_test;
namespace gpuintr = fext::gpuintr;

namespace {

/// Sets "sarvoth-decorate-fau" for one scope.
class DecorationGuard {
public:
  // The old value is read in the initializer list, before the body overwrites it, so nested guards
  // unwind to the right setting. The flag is global and outlives a test, so it has to be put back
  // on every way out of the scope, including the early return of a failed ASSERT.
  explicit DecorationGuard(bool On) : Saved(OptDecorateFAU) { OptDecorateFAU = On; }
  ~DecorationGuard() { OptDecorateFAU = Saved; }

private:
  bool Saved;
};

// Each well-formed entry holds a name, the offset within the named value, a size in bytes and the
// byte address it covers. Word N starts at byte 8 * N, so "scale" covers bytes 40 to 47, which is
// word 5. List order matters: "bias" covers the same word but comes later and loses, and "late"
// spans bytes 48 to 111 and would take words 6 and 7 if it stood first.
const char OffsetsIR[] = R"(
define void @f() { ret void }
!sarvoth.set.fau.ram.offset = !{!0, !1, !2, !3, !4, !5, !6, !7, !8, !9}
!0 = !{!"scale", i32 0, i32 8, i32 40}
!1 = !{!"bias", i32 16, i32 8, i32 40}
!2 = !{!"broken", i32 0}
!3 = !{!"text", !"7", i32 8, i32 24}
!4 = !{i32 0, i32 0, i32 8, i32 48}
!5 = !{!"huge", i64 9223372036854775807, i64 8, i64 56}
!6 = !{!"neg", i64 0, i64 16, i64 -8}
!7 = !{!"wide", i128 5, i32 8, i32 64}
!8 = !{!"empty", i32 0, i32 0, i32 72}
!9 = !{!"late", i32 0, i32 64, i32 48}
)";

// This table also has an index 5, where the metadata names "scale" for uniforms. It shows that
// decoration depends on the table passed in, not on the index alone.
const char *const BlendNames[] = {"blend0", "blend1", "blend2", "blend3", "blend4", "blend5"};

// A uniform word's name: plain unless decoration is on and the first entry
// covering the word is well formed and named.
TEST(SystemValuesTest, UniformWordNames) {
  LoweringFixture Fixture(OffsetsIR, "f");
  ArrayRef<const char *> Uniforms = Sarvoth::getUniformSlotNames();
  struct Case {
    bool Decorate;
    ArrayRef<const char *> Names;
    unsigned Index;
    bool LowWord;
    const char *Expected;
  };
  // The suffix is the entry's offset plus the distance of the half word from the entry's address.
  // Word 5 high is byte 44, so 44 - 40 + 0 gives 0x04. For "huge", byte 60 is 4 past address 56,
  // and 0x7fffffffffffffff + 4 must print as an unsigned 64-bit number. "neg" starts at byte -8,
  // so word 0 low lies 8 bytes into it, and its 16 bytes end just before word 1.
  const Case Cases[] = {
      {false, Uniforms, 3, true, "u3"},
      {false, Uniforms, 5, false, "u5"},
      {true, Uniforms, 5, false, "u5_scale_0x04"},
      {true, Uniforms, 5, true, "u5_scale_0x00"},
      {true, Uniforms, 3, true, "u3"},             // only malformed entries there
      {true, Uniforms, 6, true, "u6"},             // the covering entry has no name
      {true, Uniforms, 7, false, "u7_huge_0x8000000000000003"},
      {true, Uniforms, 0, true, "u0_neg_0x08"},
      {true, Uniforms, 0, false, "u0_neg_0x0c"},
      {true, Uniforms, 1, true, "u1"},             // past the end of "neg"
      {true, Uniforms, 8, true, "u8_late_0x10"},   // past a value of more than 64 bits
      {true, Uniforms, 9, true, "u9_late_0x18"},   // past an entry of size 0
      {true, Uniforms, 10, true, "u10_late_0x20"}, // the first entry covering it
      {true, BlendNames, 5, false, "blend5"},      // not the uniform table
  };
  for (const Case &C : Cases) {
    // The guard needs a name: an unnamed temporary would restore the flag at the end of this
    // statement, before the call below.
    DecorationGuard Guard(C.Decorate);
    StringRef Name = Sarvoth::decorateFAUName(C.Names, C.Index, *Fixture.DAG, C.LowWord);
    EXPECT_EQ(Name, C.Expected) << C.Index << (C.LowWord ? " low" : " high");
    // A StringRef does not promise a terminator, so the byte just past its end is checked
    // directly.
    EXPECT_EQ(Name.data()[Name.size()], '\0') << "usable as a symbol name";
  }
  DecorationGuard Guard(true);
  StringRef First = Sarvoth::decorateFAUName(Uniforms, 5, *Fixture.DAG, false);
  // This compares addresses, not characters: an equal string in other storage would fail.
  EXPECT_EQ(Sarvoth::decorateFAUName(Uniforms, 5, *Fixture.DAG, false).data(), First.data())
      << "one string per name for the whole compilation";
  // The builder takes no low or high flag, so it has to choose the name for byte 44 itself. The 2
  // marks the high half, as Part does in the next test.
  SDValue High = Sarvoth::buildFAURamHighWord(Uniforms, 5, MVT::i32, *Fixture.DAG, Fixture.DL);
  EXPECT_EQ(fauRead(High), std::make_pair(std::string("u5_scale_0x04"), uint64_t(2)));
}

SDValue intrinsicNode(LoweringFixture &Fixture, unsigned ID, EVT VT, ArrayRef<SDValue> Args) {
  // The intrinsic ID takes operand 0, so the first argument is operand 1, which is the number the
  // reports print.
  SmallVector<SDValue, 4> Operands{Fixture.DAG->getTargetConstant(ID, Fixture.DL, MVT::i32)};
  Operands.append(Args.begin(), Args.end());
  return Fixture.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, Fixture.DL, VT, Operands);
}

// Uniform intrinsics read named words; a word past the last or an operand
// that is not a constant is reported and read as undefined.
TEST(SystemValuesTest, UniformIntrinsics) {
  LoweringFixture Fixture("define void @f(i32 %x) { ret void }", "f");
  SelectionDAG &DAG = *Fixture.DAG;
  auto constant = [&](uint64_t V) { return DAG.getConstant(V, Fixture.DL, MVT::i32); };
  // A copy from a new virtual register has no value known at this point, so it cannot fold to a
  // constant.
  SDValue NotConstant = DAG.getCopyFromReg(
      DAG.getEntryNode(), Fixture.DL,
      Fixture.MF->getRegInfo().createVirtualRegister(&Sarvoth::GPRegsRegClass), MVT::i32);
  struct Case {
    unsigned ID;
    MVT VT;
    std::vector<SDValue> Args;
    const char *Name; // null: reported and undefined
    // 0 reads the whole 64-bit word, 1 its low half and 2 its high half. It is not looked at when
    // Name is null.
    uint64_t Part;
    const char *Report;
  };
  // Words 127 and 128 test the limit from both sides. A missing operand gives the same report as
  // one that is not constant, so the operand count has to be checked before operand 1 is read.
  const Case Cases[] = {
      {gpuintr::legacy_get_uniform, MVT::i64, {constant(5)}, "u5", 0, nullptr},
      {gpuintr::legacy_get_uniform_high, MVT::i32, {constant(5)}, "u5", 2, nullptr},
      {gpuintr::legacy_get_uniform_low, MVT::i32, {constant(127)}, "u127", 1, nullptr},
      {gpuintr::get_core_id, MVT::i32, {}, "core_id", 1, nullptr},
      {gpuintr::get_lane_id, MVT::i32, {}, "lane_id", 1, nullptr},
      {gpuintr::get_sample_position_array, MVT::i64, {}, "sample", 0, nullptr},
      {gpuintr::legacy_get_uniform, MVT::i64, {constant(200)}, nullptr, 0,
       "f: llvm.sarvoth.legacy.get.uniform: uniform word 200 is past the last, 127"},
      {gpuintr::legacy_get_uniform_low, MVT::i32, {constant(128)}, nullptr, 0,
       "f: llvm.sarvoth.legacy.get.uniform.low: uniform word 128 is past the last, 127"},
      {gpuintr::legacy_get_uniform_high, MVT::i32, {NotConstant}, nullptr, 0,
       "f: llvm.sarvoth.legacy.get.uniform.high: operand 1 must be a constant"},
      {gpuintr::legacy_get_uniform, MVT::i64, {}, nullptr, 0,
       "f: llvm.sarvoth.legacy.get.uniform: operand 1 must be a constant"},
      {gpuintr::get_global_id, MVT::i32, {NotConstant}, nullptr, 0,
       "f: llvm.sarvoth.get.global.id: operand 1 must be a constant"},
      {gpuintr::get_core_id, MVT::i64, {}, nullptr, 0,
       "f: llvm.sarvoth.get.core.id: declared with a result of 64 bits"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(gpuintr::getBaseName(gpuintr::ID(C.ID)).str());
    // The fixture is shared by all cases, so reports left from an earlier one would break the size
    // checks below.
    Fixture.Reports.clear();
    SDValue Op = intrinsicNode(Fixture, C.ID, C.VT, C.Args);
    SDValue Value = Sarvoth::lowerSystemValueIntrinsic(Op, DAG, C.ID);
    ASSERT_TRUE(Value);
    // This holds for rejected input too: the undefined value keeps the node's type, so its users
    // still fit after the error.
    EXPECT_EQ(Value.getValueType(), EVT(C.VT));
    if (C.Name) {
      EXPECT_EQ(fauRead(Value), std::make_pair(std::string(C.Name), C.Part));
      EXPECT_TRUE(Fixture.Reports.empty());
      continue;
    }
    EXPECT_TRUE(Value.isUndef());
    ASSERT_EQ(Fixture.Reports.size(), 1u);
    EXPECT_EQ(Fixture.Reports[0].Text, C.Report);
    // A bad operand or declaration is a mistake in the input program, so it is not marked as a
    // compiler fault, unlike the missing register of kind 9 below.
    EXPECT_FALSE(Fixture.Reports[0].Internal);
  }
  // An empty result means the intrinsic is not a system value. That differs from a rejected one,
  // which still yields an undefined value.
  SDValue Other = intrinsicNode(Fixture, gpuintr::abs, MVT::i32, {constant(1)});
  EXPECT_FALSE(Sarvoth::lowerSystemValueIntrinsic(Other, DAG, gpuintr::abs));
}

/// The physical register a value read by a system-value intrinsic comes
/// from, through its live-in.
Register liveInOf(LoweringFixture &Fixture, SDValue Value) {
  if (Value.getOpcode() == SarvothISD::PROPAGATE_REGISTER)
    Value = Value.getOperand(0);
  // An empty Register equals none of the expected registers, so the caller's check fails instead
  // of the cast below meeting another kind of node.
  if (Value.getOpcode() != ISD::CopyFromReg)
    return Register();
  // A live-in holds its value from function entry, so its copy hangs on the entry node and not on
  // a later chain.
  EXPECT_EQ(Value.getOperand(0), Fixture.DAG->getEntryNode());
  Register VReg = cast<RegisterSDNode>(Value.getOperand(1))->getReg();
  return Register(Fixture.MF->getRegInfo().getLiveInPhysReg(VReg));
}

// System values come from the special register of their kind, which the
// function records as read.
TEST(SystemValuesTest, SystemValueIntrinsicsReadTheirSpecialRegisters) {
  struct Case {
    unsigned ID;
    int Dimension; // -1: no operand
    MVT VT;
    int Kind;
    unsigned Register;
  };
  // Dimensions past 2 read as dimension 0: 3 gives R60 and 7 gives R57. Registers repeat between
  // kinds, for example R61 for kinds 13, 2 and 7, so the register alone does not identify the
  // value and the kind is checked as well.
  const Case Cases[] = {
      {gpuintr::get_global_id, 0, MVT::i32, 14, Sarvoth::R60},
      {gpuintr::get_global_id, 1, MVT::i32, 13, Sarvoth::R61},
      {gpuintr::get_global_id, 2, MVT::i32, 12, Sarvoth::R62},
      {gpuintr::get_global_id, 3, MVT::i32, 14, Sarvoth::R60},
      {gpuintr::get_workgroup_id, 0, MVT::i32, 17, Sarvoth::R57},
      {gpuintr::get_workgroup_id, 1, MVT::i32, 16, Sarvoth::R58},
      {gpuintr::get_workgroup_id, 2, MVT::i32, 15, Sarvoth::R59},
      {gpuintr::get_workgroup_id, 7, MVT::i32, 17, Sarvoth::R57},
      {gpuintr::get_rasterizer_coverage, -1, MVT::i32, 2, Sarvoth::R61},
      {gpuintr::get_fragment_xy, -1, MVT::v2i16, 4, Sarvoth::R59},
      {gpuintr::get_primitive_facing, -1, MVT::i32, 5, Sarvoth::R58},
      {gpuintr::get_primitive_id, -1, MVT::i32, 6, Sarvoth::R57},
      {gpuintr::get_instance_index, -1, MVT::i32, 7, Sarvoth::R61},
      {gpuintr::get_vertex_index, -1, MVT::i32, 8, Sarvoth::R60},
      {gpuintr::get_internal_vertex_id, -1, MVT::i32, 9, Sarvoth::R59},
      {gpuintr::get_local_id_01, -1, MVT::v2i16, 19, Sarvoth::R55},
      {gpuintr::get_local_id_2f, -1, MVT::v2i16, 18, Sarvoth::R56},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(gpuintr::getBaseName(gpuintr::ID(C.ID)).str() + " " +
                 std::to_string(C.Dimension));
    // Each case gets a new function, because recorded kinds add up and the comparison below
    // expects exactly one.
    LoweringFixture Fixture("define void @f() { ret void }", "f", "sarvoth32", "tWOx.r0p1",
                            "+mallocedidvs");
    std::vector<SDValue> Args;
    if (C.Dimension >= 0)
      Args.push_back(Fixture.DAG->getConstant(C.Dimension, Fixture.DL, MVT::i32));
    SDValue Value =
        Sarvoth::lowerSystemValueIntrinsic(intrinsicNode(Fixture, C.ID, C.VT, Args), *Fixture.DAG,
                                           C.ID);
    EXPECT_EQ(Value.getValueType(), EVT(C.VT));
    EXPECT_EQ(liveInOf(Fixture, Value), Register(C.Register));
    EXPECT_EQ(SarvothMachineFunctionInfo::getOrCreate(*Fixture.MF).getReservedKinds(),
              std::set<int32_t>{C.Kind});
    EXPECT_TRUE(Fixture.Reports.empty());
  }
}

// Without "mallocedidvs" the ids of kinds 7 and 8 move and kind 9 has no
// register: reading it is a fault of the compiler, reported, not thrown.
TEST(SystemValuesTest, InternalVertexIdWithoutItsRegisterIsReported) {
  LoweringFixture Fixture("define void @f() { ret void }", "f", "sarvoth32", "tWOx.r0p1",
                          "-mallocedidvs");
  SelectionDAG &DAG = *Fixture.DAG;
  // The same read gives R61 in the test above, where the feature is on.
  SDValue Instance = Sarvoth::lowerSystemValueIntrinsic(
      intrinsicNode(Fixture, gpuintr::get_instance_index, MVT::i32, {}), DAG,
      gpuintr::get_instance_index);
  EXPECT_EQ(liveInOf(Fixture, Instance), Register(Sarvoth::R62));
  SDValue Internal = Sarvoth::lowerSystemValueIntrinsic(
      intrinsicNode(Fixture, gpuintr::get_internal_vertex_id, MVT::i32, {}), DAG,
      gpuintr::get_internal_vertex_id);
  EXPECT_TRUE(Internal.getValueType() == MVT::i32 &&
              (Internal.isUndef() || (Internal.getOpcode() == ISD::MERGE_VALUES &&
                                      Internal.getOperand(0).isUndef())));
  ASSERT_EQ(Fixture.Reports.size(), 1u);
  EXPECT_TRUE(Fixture.Reports[0].Internal);
  EXPECT_EQ(Fixture.Reports[0].Text,
            "internal compiler error: f: special register kind 9 has no register on this GPU");
  // Only the read that succeeded is recorded. Kind 9 stays out, as there is no register to keep
  // for it.
  EXPECT_EQ(SarvothMachineFunctionInfo::getOrCreate(*Fixture.MF).getReservedKinds(),
            std::set<int32_t>{7});
}

/// A chained node of the cumulative coverage, after Chain.
SDValue coverageNode(LoweringFixture &Fixture, SDValue Chain) {
  // In the chained form the chain is operand 0 and the ID operand 1, one place later than in
  // intrinsicNode. The node has two results, the value and the outgoing chain.
  return Fixture.DAG->getNode(
      ISD::INTRINSIC_W_CHAIN, Fixture.DL, Fixture.DAG->getVTList(MVT::i32, MVT::Other),
      {Chain, Fixture.DAG->getTargetConstant(gpuintr::get_cumulative_coverage, Fixture.DL,
                                             MVT::i32)});
}

SDValue memoryNode(LoweringFixture &Fixture, unsigned Opcode, SDValue Chain) {
  SelectionDAG &DAG = *Fixture.DAG;
  return DAG.getMemIntrinsicNode(Opcode, Fixture.DL, DAG.getVTList(MVT::Other),
                                 {Chain, DAG.getConstant(1, Fixture.DL, MVT::i32)},
                                 EVT::getIntegerVT(Fixture.Context, 4), MachinePointerInfo(),
                                 Align(1), MachineMemOperand::MOStore);
}

// The cumulative coverage after an alpha test is the register itself, in
// order after the test (a discard between them does not count); with no
// test up the chain it is the function's live-in.
TEST(SystemValuesTest, CoverageAfterAFragmentTestReadsTheRegister) {
  struct Case {
    const char *Name;
    std::vector<unsigned> Chain; // memory nodes, first to last
    // True expects a copy of R60 itself. A live-in copy would give the value from function entry,
    // before the test had run.
    bool Physical;
  };
  // The three discards after the stencil emit make sure the search goes past the nearest node.
  const Case Cases[] = {
      {"after an alpha test and a discard", {SarvothISD::ATEST, SarvothISD::DISCARD}, true},
      {"after a depth emit", {SarvothISD::Z_EMIT}, true},
      {"after a stencil emit long ago",
       {SarvothISD::S_EMIT, SarvothISD::DISCARD, SarvothISD::DISCARD, SarvothISD::DISCARD},
       true},
      {"after a discard alone", {SarvothISD::DISCARD}, false},
      {"with nothing before", {}, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    LoweringFixture Fixture("define void @f() { ret void }", "f");
    SDValue Chain = Fixture.DAG->getEntryNode();
    for (unsigned Opcode : C.Chain)
      Chain = memoryNode(Fixture, Opcode, Chain);
    SDValue Lowered = Sarvoth::lowerSystemValueIntrinsic(coverageNode(Fixture, Chain),
                                                         *Fixture.DAG,
                                                         gpuintr::get_cumulative_coverage);
    // The intrinsic has two results, so its replacement must supply both: the value first, then
    // the chain.
    ASSERT_EQ(Lowered.getOpcode(), ISD::MERGE_VALUES);
    SDValue Copy = Lowered.getOperand(0);
    ASSERT_EQ(Copy.getOpcode(), ISD::CopyFromReg);
    EXPECT_EQ(Copy.getOperand(0), Chain) << "read in order after the intrinsic's chain";
    // Result 1 of the copy is its chain. Passing it on keeps later nodes ordered after the read
    // itself.
    EXPECT_EQ(Lowered.getOperand(1), Copy.getValue(1));
    Register Reg = cast<RegisterSDNode>(Copy.getOperand(1))->getReg();
    if (C.Physical) {
      EXPECT_EQ(Reg, Register(Sarvoth::R60));
    } else {
      ASSERT_TRUE(Reg.isVirtual());
      EXPECT_EQ(Register(Fixture.MF->getRegInfo().getLiveInPhysReg(Reg)), Register(Sarvoth::R60));
    }
    EXPECT_TRUE(
        SarvothMachineFunctionInfo::getOrCreate(*Fixture.MF).getReservedKinds().count(3));
  }
}

} // namespace

//===- SubtargetTest.cpp - GPU cores and their features -------------------===//

#include "TestTargets.h"

#include "Sarvoth.h"

#include "llvm/CodeGen/SchedulerRegistry.h"
#include "llvm/MC/MCSchedule.h"
#include "llvm/MC/MCSubtargetInfo.h"

#include "gtest/gtest.h"

#include <set>
#include <string>
#include <vector>

using namespace llvm;
using namespace sarvoth_test;

namespace llvm {
// The generated feature table, sorted by name.
extern const SubtargetFeatureKV SarvothFeatureKV[];
} // namespace llvm

namespace {

// Checks what the subtargets report about their GPU cores: feature bits, names, schedulers, the
// scheduling model and the assembly-layer subtarget infos. Two tables serve as reference, one with
// the bit of each feature and one with the features of each processor, and bitOf turns names from
// the second into bits of the first. The tests build a target machine from a triple, core and
// feature string, or ask the target for a subtarget info directly, and compare the result with the
// tables or with a second instance. Later tests repeat requests, because infos are kept and copied
// between calls.
struct FeatureRow {
  // The index in the feature bitset, not the position in SarvothFeatureKV. That table is sorted by
  // name, so suppress-inf-and-nan with bit 47 comes after initialize-register-values with bit 48.
  unsigned Bit;
  const char *Name;
  const char *Description;
};

// The features by bit, with their descriptions.
const FeatureRow Features[] = {
    {0, "64bitclauses", ""},
    {1, "flush-to-zero-dx11", "Flush-to-zero mode for DX11 "},
    {2, "isa_implements_64_bit_clauses", ""},
    {3, "isa_implements_instruction_8_16_bit_atomics", ""},
    {4, "isa_implements_instruction_bar_rel", ""},
    {5, "isa_implements_instruction_blend_nop", ""},
    {6, "isa_implements_instruction_clper", ""},
    {7, "isa_implements_instruction_cop", ""},
    {8, "isa_implements_instruction_csel_64", ""},
    {9, "isa_implements_instruction_davg", ""},
    {10, "isa_implements_instruction_delta", ""},
    {11, "isa_implements_instruction_dtsel", ""},
    {12, "isa_implements_instruction_fadd_ascale", ""},
    {13, "isa_implements_instruction_fma_mscale", ""},
    {14, "isa_implements_instruction_fma_pipe_ldexp", ""},
    {15, "isa_implements_instruction_fma_pipe_mux", ""},
    {16, "isa_implements_instruction_fma_pipe_swz", ""},
    {17, "isa_implements_instruction_frexpe_de", ""},
    {18, "isa_implements_instruction_get_except", ""},
    {19, "isa_implements_instruction_idp", ""},
    {20, "isa_implements_instruction_idx_reg", ""},
    {21, "isa_implements_instruction_imuld", ""},
    {22, "isa_implements_instruction_ldcln", ""},
    {23, "isa_implements_instruction_permute", ""},
    {24, "isa_implements_instruction_red", ""},
    {25, "isa_implements_instruction_repack", ""},
    {26, "isa_implements_instruction_rete", ""},
    {27, "isa_implements_instruction_set_except", ""},
    {28, "isa_implements_instruction_sleep", ""},
    {29, "isa_implements_instruction_trap", ""},
    {30, "isa_implements_instruction_vn_asst3", ""},
    {31, "isa_implements_instructions_add_pipe_compare_and_additions", ""},
    {32, "isa_implements_instructions_add_pipe_shift_logic", ""},
    {33, "isa_implements_instructions_double_width_shifts", ""},
    {34, "isa_implements_instructions_fma_pipe_all_comparisons", ""},
    {35, "isa_implements_instructions_fma_pipe_all_conversions", ""},
    {36, "isa_implements_instructions_fma_pipe_integer_additions", ""},
    {37, "isa_implements_instructions_fma_pipe_logb_ilogb", ""},
    {38, "isa_implements_instructions_fma_pipe_shift_logic", ""},
    {39, "isa_implements_instructions_fp64", ""},
    {40, "isa_implements_instructions_iaddc_isubb", ""},
    {41, "isa_implements_instructions_insert_extract", ""},
    {42, "isa_implements_instructions_rot_32", ""},
    {43, "isa_implements_instructions_rot_xor_64", ""},
    {44, "isa_implements_instructions_shift_add", ""},
    {45, "isa_implements_instructions_table2", ""},
    {46, "isa_implements_instructions_warp_lane_mask", ""},
    {47, "suppress-inf-and-nan", "Suppress Inf and NaN"},
    {48, "initialize-register-values", "Initialize register values to zero"},
    {49, "limitedmodifierswithfmatoaddtemporaries", ""},
    {50, "mallocedidvs", ""},
    {51, "messagepreloaddescriptor", ""},
    {52, "numregsvsnumthreads", ""},
    {53, "pixelformatdescriptor_v7", ""},
    {54, "pointers32", "32-bit bit pointers"},
    {55, "positionvariantepilogue", ""},
    {56, "shaderresourcetables", ""},
    {57, "widewarps", ""},
    {58, "hw_issue_tjux_753", ""},
    {59, "hw_issue_tqax_7788", ""},
    {60, "hw_issue_tqax_7789", ""},
    {61, "hw_issue_tqax_7958", ""},
    {62, "hw_issue_tqax_8248", ""},
    {63, "hw_issue_tqax_8296", ""},
    {64, "hw_issue_tqax_8301", ""},
    {65, "hw_issue_tqax_8316", ""},
    {66, "hw_issue_tqax_8343", ""},
    {67, "hw_issue_tqax_8395", ""},
    {68, "hw_issue_tqax_8467", ""},
    {69, "hw_issue_twox_1670", ""},
};

// A processor name and the features it switches on before a feature string is applied. A core
// named without a revision has the same list as its r0p0 row. None of the rows lists pointers32,
// which comes from the triple or the feature string.
struct ProcessorRow {
  const char *Name;
  std::vector<const char *> Enabled;
};

// What each processor enables.
const ProcessorRow Processors[] = {
    {"tJUx", {"64bitclauses", "isa_implements_64_bit_clauses", "isa_implements_instruction_clper", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_table2", "limitedmodifierswithfmatoaddtemporaries", "positionvariantepilogue", "hw_issue_tjux_753", "hw_issue_tqax_7788"}},
    {"tJUx.r0p0", {"64bitclauses", "isa_implements_64_bit_clauses", "isa_implements_instruction_clper", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_table2", "limitedmodifierswithfmatoaddtemporaries", "positionvariantepilogue", "hw_issue_tjux_753", "hw_issue_tqax_7788"}},
    {"tJUx.r0p1", {"64bitclauses", "isa_implements_64_bit_clauses", "isa_implements_instruction_clper", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_table2", "limitedmodifierswithfmatoaddtemporaries", "positionvariantepilogue", "hw_issue_tjux_753", "hw_issue_tqax_7788"}},
    {"tLUx", {"isa_implements_instruction_clper", "isa_implements_instruction_idp", "isa_implements_instruction_imuld", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_table2", "isa_implements_instructions_warp_lane_mask", "limitedmodifierswithfmatoaddtemporaries", "messagepreloaddescriptor", "numregsvsnumthreads", "pixelformatdescriptor_v7", "positionvariantepilogue", "widewarps", "hw_issue_tqax_7788"}},
    {"tLUx.r0p0", {"isa_implements_instruction_clper", "isa_implements_instruction_idp", "isa_implements_instruction_imuld", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_table2", "isa_implements_instructions_warp_lane_mask", "limitedmodifierswithfmatoaddtemporaries", "messagepreloaddescriptor", "numregsvsnumthreads", "pixelformatdescriptor_v7", "positionvariantepilogue", "widewarps", "hw_issue_tqax_7788"}},
    {"tQAx", {"64bitclauses", "isa_implements_64_bit_clauses", "isa_implements_instruction_csel_64", "isa_implements_instruction_davg", "isa_implements_instruction_delta", "isa_implements_instruction_fadd_ascale", "isa_implements_instruction_fma_mscale", "isa_implements_instruction_fma_pipe_ldexp", "isa_implements_instruction_fma_pipe_mux", "isa_implements_instruction_fma_pipe_swz", "isa_implements_instruction_frexpe_de", "isa_implements_instruction_permute", "isa_implements_instruction_vn_asst3", "isa_implements_instructions_add_pipe_compare_and_additions", "isa_implements_instructions_add_pipe_shift_logic", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_all_comparisons", "isa_implements_instructions_fma_pipe_all_conversions", "isa_implements_instructions_fma_pipe_integer_additions", "isa_implements_instructions_fma_pipe_logb_ilogb", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_fp64", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_insert_extract", "isa_implements_instructions_rot_32", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_shift_add", "positionvariantepilogue", "hw_issue_tjux_753", "hw_issue_tqax_7788", "hw_issue_tqax_7789", "hw_issue_tqax_7958", "hw_issue_tqax_8248", "hw_issue_tqax_8296", "hw_issue_tqax_8301", "hw_issue_tqax_8316", "hw_issue_tqax_8343", "hw_issue_tqax_8395", "hw_issue_tqax_8467"}},
    {"tQAx.r0p0", {"64bitclauses", "isa_implements_64_bit_clauses", "isa_implements_instruction_csel_64", "isa_implements_instruction_davg", "isa_implements_instruction_delta", "isa_implements_instruction_fadd_ascale", "isa_implements_instruction_fma_mscale", "isa_implements_instruction_fma_pipe_ldexp", "isa_implements_instruction_fma_pipe_mux", "isa_implements_instruction_fma_pipe_swz", "isa_implements_instruction_frexpe_de", "isa_implements_instruction_permute", "isa_implements_instruction_vn_asst3", "isa_implements_instructions_add_pipe_compare_and_additions", "isa_implements_instructions_add_pipe_shift_logic", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_all_comparisons", "isa_implements_instructions_fma_pipe_all_conversions", "isa_implements_instructions_fma_pipe_integer_additions", "isa_implements_instructions_fma_pipe_logb_ilogb", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_fp64", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_insert_extract", "isa_implements_instructions_rot_32", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_shift_add", "positionvariantepilogue", "hw_issue_tjux_753", "hw_issue_tqax_7788", "hw_issue_tqax_7789", "hw_issue_tqax_7958", "hw_issue_tqax_8248", "hw_issue_tqax_8296", "hw_issue_tqax_8301", "hw_issue_tqax_8316", "hw_issue_tqax_8343", "hw_issue_tqax_8395", "hw_issue_tqax_8467"}},
    {"tWOx", {"64bitclauses", "isa_implements_64_bit_clauses", "isa_implements_instruction_clper", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_table2", "limitedmodifierswithfmatoaddtemporaries", "messagepreloaddescriptor", "numregsvsnumthreads", "pixelformatdescriptor_v7", "positionvariantepilogue", "hw_issue_tqax_7788", "hw_issue_twox_1670"}},
    {"tWOx.r0p0", {"64bitclauses", "isa_implements_64_bit_clauses", "isa_implements_instruction_clper", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_table2", "limitedmodifierswithfmatoaddtemporaries", "messagepreloaddescriptor", "numregsvsnumthreads", "pixelformatdescriptor_v7", "positionvariantepilogue", "hw_issue_tqax_7788", "hw_issue_twox_1670"}},
    {"tWOx.r0p1", {"64bitclauses", "isa_implements_64_bit_clauses", "isa_implements_instruction_clper", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_table2", "limitedmodifierswithfmatoaddtemporaries", "messagepreloaddescriptor", "numregsvsnumthreads", "pixelformatdescriptor_v7", "positionvariantepilogue", "hw_issue_tqax_7788", "hw_issue_twox_1670"}},
    {"tWOx.r1p0", {"64bitclauses", "isa_implements_64_bit_clauses", "isa_implements_instruction_clper", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_table2", "limitedmodifierswithfmatoaddtemporaries", "messagepreloaddescriptor", "numregsvsnumthreads", "pixelformatdescriptor_v7", "positionvariantepilogue", "hw_issue_tqax_7788"}},
    {"tXEx", {"isa_implements_instruction_clper", "isa_implements_instruction_dtsel", "isa_implements_instruction_idp", "isa_implements_instruction_imuld", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_table2", "isa_implements_instructions_warp_lane_mask", "limitedmodifierswithfmatoaddtemporaries", "mallocedidvs", "messagepreloaddescriptor", "numregsvsnumthreads", "pixelformatdescriptor_v7", "shaderresourcetables", "widewarps", "hw_issue_tqax_7788"}},
    {"tXEx.r0p0", {"isa_implements_instruction_clper", "isa_implements_instruction_dtsel", "isa_implements_instruction_idp", "isa_implements_instruction_imuld", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_table2", "isa_implements_instructions_warp_lane_mask", "limitedmodifierswithfmatoaddtemporaries", "mallocedidvs", "messagepreloaddescriptor", "numregsvsnumthreads", "pixelformatdescriptor_v7", "shaderresourcetables", "widewarps", "hw_issue_tqax_7788"}},
    {"tZIx", {"isa_implements_instruction_clper", "isa_implements_instruction_dtsel", "isa_implements_instruction_idp", "isa_implements_instruction_imuld", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_table2", "isa_implements_instructions_warp_lane_mask", "limitedmodifierswithfmatoaddtemporaries", "mallocedidvs", "messagepreloaddescriptor", "numregsvsnumthreads", "pixelformatdescriptor_v7", "shaderresourcetables", "widewarps", "hw_issue_tqax_7788"}},
    {"tZIx.r0p0", {"isa_implements_instruction_clper", "isa_implements_instruction_dtsel", "isa_implements_instruction_idp", "isa_implements_instruction_imuld", "isa_implements_instructions_double_width_shifts", "isa_implements_instructions_fma_pipe_shift_logic", "isa_implements_instructions_iaddc_isubb", "isa_implements_instructions_rot_xor_64", "isa_implements_instructions_table2", "isa_implements_instructions_warp_lane_mask", "limitedmodifierswithfmatoaddtemporaries", "mallocedidvs", "messagepreloaddescriptor", "numregsvsnumthreads", "pixelformatdescriptor_v7", "shaderresourcetables", "widewarps", "hw_issue_tqax_7788"}},
};

// Searches Features from the start and returns the bit of the first row with that name. It serves
// the expected side of the tests, so the bits come from the table here and not from the target.
unsigned bitOf(StringRef Name) {
  for (const FeatureRow &F : Features)
    if (Name == F.Name)
      return F.Bit;
  // ADD_FAILURE records the failure and carries on, so a misspelt name in Processors is reported
  // by name. The caller still needs a number and gets ~0u, which is no row's bit.
  ADD_FAILURE() << "no feature " << Name.str();
  return ~0u;
}

TEST(SubtargetTest, FeatureTableHasEveryBitNameAndDescription) {
  // The extern declaration gives no length, so the count has to be stated here: bits 0 to 69 make
  // 70 entries. It must grow together with Features.
  ArrayRef<SubtargetFeatureKV> Table(SarvothFeatureKV, 70);
  for (size_t I = 1; I < Table.size(); ++I)
    EXPECT_LT(StringRef(Table[I - 1].Key), StringRef(Table[I].Key)) << "sorted by name";
  // The two tables are ordered differently, so each row is searched by name. The key is a C string
  // and is wrapped in StringRef to compare characters and not pointers.
  for (const FeatureRow &F : Features) {
    auto It = llvm::find_if(Table, [&](const SubtargetFeatureKV &KV) { return F.Name == StringRef(KV.Key); });
    // The lines below read through the iterator, so a missing feature has to stop the test at this
    // point.
    ASSERT_NE(It, Table.end()) << F.Name;
    EXPECT_EQ(It->Value, F.Bit) << F.Name;
    EXPECT_STREQ(It->Desc, F.Description) << F.Name;
    // No feature implies another. The one-bit comparison at the end of this test depends on that,
    // because switching a feature on also sets the bits it implies.
    EXPECT_TRUE(It->Implies.getAsBitset().none()) << F.Name;
  }
  // The subtarget finds each name's bit.
  initializeTargets();
  // createMCSubtargetInfo returns a raw pointer that the caller owns, hence the unique_ptr. The
  // core is only a starting point, since its bits are cleared before each flag is tried.
  std::unique_ptr<MCSubtargetInfo> Owned(
      getTheSarvoth32Target().createMCSubtargetInfo("sarvoth32", "tQAx", ""));
  MCSubtargetInfo &STI = *Owned;
  for (const FeatureRow &F : Features) {
    // Toggling flips the bits it is given, so passing the current set leaves none. Without this
    // step the bits of tQAx and of the previous round would remain, and the result could not equal
    // a single expected bit.
    STI.ToggleFeature(STI.getFeatureBits()); // clear every bit
    FeatureBitset Bits = STI.ApplyFeatureFlag(std::string("+") + F.Name);
    FeatureBitset Expected;
    Expected.set(F.Bit);
    EXPECT_EQ(Bits, Expected) << F.Name;
  }
}

TEST(SubtargetTest, EveryProcessorEnablesExactlyItsFeatures) {
  // Counts the rows of the table above. With a row lost the loop would still pass, only with one
  // processor fewer tested.
  ASSERT_EQ(std::size(Processors), 15u);
  for (const ProcessorRow &P : Processors) {
    // sarvoth: pointers32 comes only from the feature string there.
    auto TM = makeTargetMachine("sarvoth", P.Name);
    const SarvothSubtarget &ST = *TM->getSubtargetImpl();
    EXPECT_EQ(ST.getCPUName(), P.Name);
    // The names become a set of bit numbers, so their order within a row has no influence.
    std::set<unsigned> Expected;
    for (const char *Name : P.Enabled)
      Expected.insert(bitOf(Name));
    // Compares all 70 bits and not just the enabled ones, so a feature the processor has by
    // mistake fails just like a missing one. For tWOx.r1p0, bit 59 must be on and bit 69 off.
    for (const FeatureRow &F : Features)
      EXPECT_EQ(ST.getFeatureBits()[F.Bit], Expected.count(F.Bit) != 0) << P.Name << " " << F.Name;
  }
}

TEST(SubtargetTest, FeatureFlagsFollowTheFeatureBits) {
  struct Case {
    const char *CPU;
    const char *FS;
  };
  // Between them the three cases show each flag read below both on and off. fp64 is on only for
  // tQAx, mallocedidvs only for tXEx.r0p0 and hw_issue_twox_1670 only for tWOx.r0p1. The last
  // string also takes away numregsvsnumthreads, which its core enables.
  const Case Cases[] = {{"tQAx", ""}, {"tXEx.r0p0", "+initialize-register-values"},
                        {"tWOx.r0p1", "-numregsvsnumthreads,+suppress-inf-and-nan"}};
  for (const Case &C : Cases) {
    auto TM = makeTargetMachine("sarvoth", C.CPU, C.FS);
    const SarvothSubtarget &ST = *TM->getSubtargetImpl();
    const FeatureBitset &Bits = ST.getFeatureBits();
    // The accessors are compared with the bits and not with fixed answers, so a flag tied to the
    // wrong feature shows up in a case where the two features differ.
    EXPECT_EQ(ST.hasMallocedidvs(), Bits[bitOf("mallocedidvs")]) << C.CPU;
    EXPECT_EQ(ST.hasNumregsvsnumthreads(), Bits[bitOf("numregsvsnumthreads")]) << C.CPU;
    EXPECT_EQ(ST.hasInitializeRegisterValues(), Bits[bitOf("initialize-register-values")]) << C.CPU;
    EXPECT_EQ(ST.hasSuppressInfAndNan(), Bits[bitOf("suppress-inf-and-nan")]) << C.CPU;
    EXPECT_EQ(ST.hasHwIssueTwox1670(), Bits[bitOf("hw_issue_twox_1670")]) << C.CPU;
    EXPECT_EQ(ST.hasIsaImplementsInstructionsFp64(), Bits[bitOf("isa_implements_instructions_fp64")]);
  }
  // Here the answers themselves are fixed: tWOx.r0p1 enables the feature and the string removes
  // it, while tQAx lacks it and the string adds it. The loop above would also pass if bits and
  // flags both ignored the string.
  auto Minus = makeTargetMachine("sarvoth", "tWOx.r0p1", "-numregsvsnumthreads");
  EXPECT_FALSE(Minus->getSubtargetImpl()->hasNumregsvsnumthreads());
  auto Plus = makeTargetMachine("sarvoth", "tQAx", "+numregsvsnumthreads");
  EXPECT_TRUE(Plus->getSubtargetImpl()->hasNumregsvsnumthreads());
}

TEST(SubtargetTest, EmptyCPUIsTQAx) {
  auto Empty = makeTargetMachine("sarvoth", "");
  auto QAx = makeTargetMachine("sarvoth", "tQAx");
  // The empty name is replaced and not merely treated alike, as the subtarget reports tQAx for its
  // core.
  EXPECT_EQ(Empty->getSubtargetImpl()->getCPUName(), "tQAx");
  EXPECT_EQ(Empty->getSubtargetImpl()->getFeatureBits(), QAx->getSubtargetImpl()->getFeatureBits());
  // Among the processors only tQAx and its r0p0 revision list fp64, so this confirms the core
  // without relying on the second machine.
  EXPECT_TRUE(Empty->getSubtargetImpl()->hasIsaImplementsInstructionsFp64());
}

// Asking for the help lists compiles with the tables of "tQAx", without the
// feature string: the features are combined anew for a
// core and string other than those the framework was given.
TEST(SubtargetTest, HelpRequestsUseTheDefaultCore) {
  auto QAx = makeTargetMachine("sarvoth", "tQAx");
  struct Case {
    const char *CPU;
    const char *FS;
  };
  // Help can be asked for by the core name or by +help in the feature string. The last three rows
  // also carry a feature or a core, which must leave no trace in the result.
  const Case Cases[] = {{"help", ""}, {"help", "+mallocedidvs"}, {"tWOx", "+help"},
                        {"tXEx", "+help,+mallocedidvs"}};
  for (const Case &C : Cases) {
    // The framework writes its lists while the machine is built, so both streams are captured
    // around that call. gtest allows one capture of a stream at a time, which is why each round
    // has to end its own below, even though the text is dropped.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto TM = makeTargetMachine("sarvoth", C.CPU, C.FS);
    // The framework prints the lists once per process.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    const SarvothSubtarget &ST = *TM->getSubtargetImpl();
    EXPECT_EQ(ST.getCPUName(), "tQAx") << C.CPU << " " << C.FS;
    EXPECT_EQ(ST.getFeatureBits(), QAx->getSubtargetImpl()->getFeatureBits()) << C.CPU << " " << C.FS;
    // These look at the flags, after the bits were compared above. fp64 has to come from tQAx;
    // mallocedidvs could only come from the feature string or from tXEx, and clper only from tWOx
    // or tXEx. Bits renewed for tQAx beside flags left over from the requested core would fail
    // here.
    EXPECT_TRUE(ST.hasIsaImplementsInstructionsFp64()) << C.CPU << " " << C.FS;
    EXPECT_FALSE(ST.hasMallocedidvs()) << C.CPU << " " << C.FS;
    EXPECT_FALSE(ST.hasIsaImplementsInstructionClper()) << C.CPU << " " << C.FS;
  }
}

TEST(SubtargetTest, LaterRevisionLacksOnlyTheFixedIssue) {
  auto R0p1 = makeTargetMachine("sarvoth", "tWOx.r0p1");
  auto R1p0 = makeTargetMachine("sarvoth", "tWOx.r1p0");
  // Xor keeps the bits in which the two revisions differ, in either direction, so a single set bit
  // means that all the others agree. It does not tell which revision has the bit; the last check
  // places it on r0p1.
  FeatureBitset Difference =
      R0p1->getSubtargetImpl()->getFeatureBits() ^ R1p0->getSubtargetImpl()->getFeatureBits();
  FeatureBitset Expected;
  Expected.set(bitOf("hw_issue_twox_1670"));
  EXPECT_EQ(Difference, Expected);
  EXPECT_TRUE(R0p1->getSubtargetImpl()->hasHwIssueTwox1670());
}

TEST(SubtargetTest, Pointers32ComesFromTheTripleAndStays) {
  struct Case {
    const char *Triple;
    const char *FS;
    bool Pointers32;
  };
  // On sarvoth32 the feature is on whatever the string says, so -pointers32 changes nothing there,
  // and the longer triple behaves like the short one. On sarvoth the string decides. The core tXEx
  // does not list the feature and so has no part in the result.
  const Case Cases[] = {
      {"sarvoth32", "", true},           {"sarvoth32", "-pointers32", true},
      {"sarvoth32---qvb2", "", true},    {"sarvoth", "", false},
      {"sarvoth", "+pointers32", true},  {"sarvoth", "-pointers32", false},
  };
  for (const Case &C : Cases) {
    auto TM = makeTargetMachine(C.Triple, "tXEx", C.FS);
    const SarvothSubtarget &ST = *TM->getSubtargetImpl();
    EXPECT_EQ(ST.hasPointers32(), C.Pointers32) << C.Triple << " " << C.FS;
    // The register follows the feature and not the triple: sarvoth with +pointers32 has to answer
    // R48, just as sarvoth32 does, and D24 is left for the rows without 32-bit pointers.
    EXPECT_EQ(ST.getReturnAddressReg(), C.Pointers32 ? unsigned(Sarvoth::R48) : unsigned(Sarvoth::D24))
        << C.Triple << " " << C.FS;
  }
}

TEST(SubtargetTest, DAGSchedulerByLevel) {
  auto TM = makeTargetMachine("sarvoth32");
  const SarvothSubtarget &ST = *TM->getSubtargetImpl();
  // The factories are compared by address; none is called. The switch lies between Less and
  // Default: below it LLVM's DAG linearizer is used, above it the target's own list scheduler.
  EXPECT_EQ(ST.getDAGScheduler(CodeGenOpt::None), &createDAGLinearizer);
  EXPECT_EQ(ST.getDAGScheduler(CodeGenOpt::Less), &createDAGLinearizer);
  EXPECT_EQ(ST.getDAGScheduler(CodeGenOpt::Default), &createSarvothListDAGScheduler);
  EXPECT_EQ(ST.getDAGScheduler(CodeGenOpt::Aggressive), &createSarvothListDAGScheduler);
  EXPECT_TRUE(ST.hasWideRegisterKinds());
  EXPECT_TRUE(ST.enableMachineScheduler());
  EXPECT_TRUE(ST.useAA());
}

TEST(SubtargetTest, SharedSchedulingModel) {
  auto TM = makeTargetMachine("sarvoth32", "tLUx.r0p0");
  const MCSchedModel &Model = TM->getSubtargetImpl()->getSchedModel();
  EXPECT_EQ(Model.IssueWidth, 1u);
  // To LLVM a buffer size of 0 means an in-order processor whose micro-ops are not buffered.
  // Together with an issue width of 1, the scheduler plans for one micro-op per cycle.
  EXPECT_EQ(Model.MicroOpBufferSize, 0);
  EXPECT_EQ(Model.LoadLatency, 1u);
  EXPECT_EQ(Model.HighLatency, 10u);
  EXPECT_EQ(Model.MispredictPenalty, 10u);
  EXPECT_FALSE(Model.PostRAScheduler);
  // An incomplete model lets instructions go without scheduling information of their own.
  EXPECT_FALSE(Model.CompleteModel);
  // LLVM's built-in default model has ProcID 0, so 1 shows that the target's own model is in use.
  EXPECT_EQ(Model.ProcID, 1u);
  // The model describes no processor resources, so the itineraries are what carries the timing,
  // and they have to be present and not empty.
  EXPECT_EQ(Model.NumProcResourceKinds, 0u);
  EXPECT_NE(Model.InstrItineraries, nullptr);
  EXPECT_FALSE(TM->getSubtargetImpl()->getInstrItineraryData()->isEmpty());
  // Compares pointers: machine and subtarget have to hand out the same object, and an equal copy
  // would not do.
  EXPECT_EQ(TM->getInstrItineraryData(), TM->getSubtargetImpl()->getInstrItineraryData());
}

/// Every answer an assembly-layer subtarget info gives about its core.
void expectSameSubtargetInfo(const MCSubtargetInfo &Actual, const MCSubtargetInfo &Expected,
                             const std::string &Where) {
  EXPECT_EQ(Actual.getFeatureBits(), Expected.getFeatureBits()) << Where;
  EXPECT_EQ(Actual.getCPU(), Expected.getCPU()) << Where;
  EXPECT_EQ(Actual.getTuneCPU(), Expected.getTuneCPU()) << Where;
  // Compared in addition to the bits, because different strings can lead to the same bits, for
  // example when one switches on a feature the core already has.
  EXPECT_EQ(Actual.getFeatureString(), Expected.getFeatureString()) << Where;
  EXPECT_EQ(Actual.getTargetTriple().str(), Expected.getTargetTriple().str()) << Where;
  // Compares addresses, so a model with equal numbers at another place fails. Both infos have to
  // refer to the same model.
  EXPECT_EQ(&Actual.getSchedModel(), &Expected.getSchedModel()) << Where;
  // An info needs its processor table as well as its bits, so each name in Processors has to be
  // accepted, whichever core the info was made for.
  for (const ProcessorRow &P : Processors)
    EXPECT_TRUE(Actual.isCPUStringValid(P.Name)) << Where << " " << P.Name;
}

// The assembly layer's subtarget infos of a triple, core and feature string
// after the first are copies of a kept one; each must answer as the
// subtarget, whose base combines the features itself, whatever was asked
// before it. A feature string never gets the plain core's bits, nor one
// triple another's.
TEST(SubtargetTest, AssemblySubtargetInfoAnswersAsTheSubtarget) {
  // The empty string comes first, so each plain core has been asked for before its other strings
  // are tried. Each processor lists hw_issue_tqax_7788, so the third string changes them all, and
  // on sarvoth the fourth adds pointers32, which none of them lists.
  const char *const FeatureStrings[] = {"", "+mallocedidvs,-isa_implements_instructions_fp64",
                                        "-hw_issue_tqax_7788", "+pointers32,+widewarps"};
  // sarvoth32 runs first. An info kept for it and handed out for sarvoth would bring pointers32
  // along and fail the comparison with the subtarget.
  for (const char *Triple : {"sarvoth32", "sarvoth"}) {
    for (const ProcessorRow &P : Processors) {
      for (const char *FS : FeatureStrings) {
        std::string Where = std::string(Triple) + " " + P.Name + " \"" + FS + "\"";
        auto TM = makeTargetMachine(Triple, P.Name, FS);
        const SarvothSubtarget &ST = *TM->getSubtargetImpl();
        // Two infos are checked for each request: the one the target machine holds, and one asked
        // for afterwards with the same arguments, so that a repeated request is covered as well as
        // a first one.
        expectSameSubtargetInfo(*TM->getMCSubtargetInfo(), ST, Where + " machine");
        std::unique_ptr<MCSubtargetInfo> Again(
            TM->getTarget().createMCSubtargetInfo(Triple, P.Name, FS));
        expectSameSubtargetInfo(*Again, ST, Where + " again");
      }
    }
  }
  // The feature strings above change the bits of every core.
  auto Plain = makeTargetMachine("sarvoth", "tQAx");
  // This string adds mallocedidvs to tQAx and takes away fp64, so two bits differ. If both layers
  // ignored feature strings, the loop above would still pass, and this comparison would be the one
  // to fail.
  auto Changed = makeTargetMachine("sarvoth", "tQAx", FeatureStrings[1]);
  EXPECT_NE(Plain->getMCSubtargetInfo()->getFeatureBits(),
            Changed->getMCSubtargetInfo()->getFeatureBits());
}

// A subtarget info handed out is the caller's own: changing its features
// leaves later ones alone.
TEST(SubtargetTest, AssemblySubtargetInfosAreIndependent) {
  // This test goes to the target directly and not through makeTargetMachine, so it runs
  // initializeTargets itself before the first request.
  initializeTargets();
  const Target &T = getTheSarvothTarget();
  std::unique_ptr<MCSubtargetInfo> First(T.createMCSubtargetInfo("sarvoth", "tWOx", ""));
  // Held by value, because First changes below while this set has to keep the bits of plain tWOx
  // for the comparisons.
  FeatureBitset Original = First->getFeatureBits();
  // With no bits set the toggle below would do nothing.
  ASSERT_TRUE(Original.any());
  // Toggling its own bits clears First completely, and the next line sets mallocedidvs, which tWOx
  // does not list. If Second shared state with First, it would show that one bit and not the
  // core's list.
  First->ToggleFeature(Original);
  First->ApplyFeatureFlag("+mallocedidvs");
  std::unique_ptr<MCSubtargetInfo> Second(T.createMCSubtargetInfo("sarvoth", "tWOx", ""));
  EXPECT_EQ(Second->getFeatureBits(), Original);
  // Confirms that First did change, without which the equality above would say nothing about
  // independence.
  EXPECT_NE(First->getFeatureBits(), Original);
}

// A request that makes LLVM warn, naming a core or feature the tables lack,
// warns every time it is made, as it did before any was kept.
TEST(SubtargetTest, UnknownCoresAndFeaturesWarnEveryTime) {
  initializeTargets();
  struct Case {
    const char *CPU;
    const char *FS;
    const char *Warning;
  };
  // The second row puts a known feature before the unknown one, and the warning still has to name
  // the unknown one. The third is a known core with a digit added, so a lookup that accepted a
  // matching beginning would stay silent.
  const Case Cases[] = {
      {"tQAx", "+nosuchfeature", "'+nosuchfeature' is not a recognized feature"},
      {"tQAx", "+mallocedidvs,-nosuchfeature", "'-nosuchfeature' is not a recognized feature"},
      {"tQAx9", "", "'tQAx9' is not a recognized processor"},
  };
  const Target &T = getTheSarvoth32Target();
  for (const Case &C : Cases) {
    // The second round is the one that tells: an info copied from a kept one is made without
    // reading the core and string again, so a request of this kind served that way would lose its
    // warning.
    for (int Round = 0; Round != 2; ++Round) {
      testing::internal::CaptureStderr();
      std::unique_ptr<MCSubtargetInfo> STI(T.createMCSubtargetInfo("sarvoth32", C.CPU, C.FS));
      // Fetching the text also ends the capture, which has to happen before the next round starts
      // a new one.
      std::string Printed = testing::internal::GetCapturedStderr();
      // Searches for the warning inside the output, since LLVM prints further words around it,
      // such as the note that the feature is ignored.
      EXPECT_NE(Printed.find(C.Warning), std::string::npos)
          << C.CPU << " " << C.FS << " round " << Round << ": " << Printed;
    }
  }
}

// Building a target machine for an unknown core ends the process, whereas createMCSubtargetInfo in
// the test above only warns and goes on.
TEST(SubtargetDeathTest, UnknownCoreIsAnInvalidGPU) {
  // In this style gtest starts the test binary anew for the child process, and does not simply
  // continue in a forked copy, which could be missing threads the parent had.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(makeTargetMachine("sarvoth32", "P11"), "P11: invalid GPU");
  // tWOx is a known core, but r2p0 is not among its revisions. The name has to match as a whole,
  // with no falling back to the core without a revision.
  EXPECT_DEATH(makeTargetMachine("sarvoth", "tWOx.r2p0"), "tWOx.r2p0: invalid GPU");
}

} // namespace

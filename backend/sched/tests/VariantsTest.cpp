//===- VariantsTest.cpp - Variant tags of a vertex shader's instructions --===//

#include "MIRFixture.h"

#include "Sarvoth.h"
#include "SarvothInstrInfo.h"
#include "SarvothSchedPasses.h"

#include "gtest/gtest.h"

#include <memory>
#include <string>
#include <vector>

using namespace llvm;
using namespace sarvoth_test;

namespace {

bool runVariants(MachineFunction &MF) {
  std::unique_ptr<FunctionPass> Pass(createSarvothVariantsPass());
  return runMachineFunctionPass(*Pass, MF);
}

std::vector<unsigned> tags(const MachineBasicBlock &MBB, unsigned Count) {
  std::vector<unsigned> Tags;
  for (const MachineInstr &MI : MBB) {
    if (Tags.size() == Count)
      break;
    Tags.push_back(Sarvoth::getVariantTag(MI));
  }
  return Tags;
}

TEST(VariantsTest, JoinTable) {
  const uint8_t Expected[8][8] = {
      {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 7, 4, 4, 1, 4, 7}, {2, 7, 2, 7, 7, 2, 2, 7}, {3, 4, 7, 3, 4, 4, 3, 7},
      {4, 4, 7, 4, 4, 4, 4, 7}, {5, 1, 2, 4, 4, 5, 2, 7}, {6, 4, 2, 3, 4, 2, 6, 7}, {7, 7, 7, 7, 7, 7, 7, 7},
  };
  const auto &J = Sarvoth::VariantTagJoin;
  for (unsigned T = 0; T < 8; ++T)
    for (unsigned U = 0; U < 8; ++U) {
      EXPECT_EQ(J[T][U], Expected[T][U]) << T << " " << U;
      EXPECT_EQ(J[T][U], J[U][T]);
    }
  for (unsigned T = 0; T < 8; ++T) {
    EXPECT_EQ(J[T][T], T);
    EXPECT_EQ(J[0][T], T);
    EXPECT_EQ(J[7][T], 7);
  }
  // The table is not associative (5 and 6 have two minimal upper bounds, 2
  // and 4), so the tags depend on the work list's order: the pass keeps
  // that order fixed.
  EXPECT_EQ(J[J[1][5]][6], 4);
  EXPECT_EQ(J[1][J[5][6]], 7);
}

/// A vertex shader: a value shared by the position store (attribute index
/// 0) and a second attribute store (index 1), a value only the second one
/// reads. Attachments and list entries come from the case.
std::string vertexShader(StringRef Attachments, StringRef Lists) {
  return (R"(
--- |
  define void @vs() )" +
          Attachments + R"( { ret void }
  !1 = !{!"$0x103"}
  !2 = !{!"$0x1000"}
  !3 = !{!"$0x101"}
  !20 = !{!"pos", !"addressSpace", i32 105, !"semantics", i32 64}
  !21 = !{!"attr", !"addressSpace", i32 105, !"semantics", i32 0}
  !22 = !{!"psize", !"addressSpace", i32 105, !"semantics", i32 65}
  !30 = !{!20}
  !31 = !{!21}
  !32 = !{!22}
  !40 = !{!30, i32 0}
  !41 = !{!31, i32 1}
  !42 = !{!32, i32 1}
  !50 = !{!21}
  !51 = !{!20}
)" + Lists + R"(
...
---
name: vs
tracksRegLiveness: true
body: |
  bb.0:
    liveins: $r0, $r1
    %0:gpregs = COPY $r0
    %1:gpregs = COPY $r1
    %2:gpregs = nnan ninf nsz FMA_MOV_i32_R %0, 0, 0
    %3:gpregs = FMA_MOV_i32_R %1, 0, 0
    %4:gpregs = ADD_LEA_ATTR_IMM_RRI %0, 0, %1, 0, 0, 0, 0
    %5:gpregs = COPY %4
    ADD_ST_CVT_CO_i32_RRRR %2, 0, %5, 0, %1, 0, %1, 0, 0
    %6:gpregs = ADD_LEA_ATTR_IMM_RRI %0, 0, %1, 0, 1, 0, 0
    %7:gpregs = COPY %6
    ADD_ST_CVT_CO_i32_RRRR %2, 0, %7, 0, %3, 0, %3, 0, 0
    PSEUDO_RET 0
...
)")
      .str();
}

TEST(VariantsTest, SeedsAndBackwardPropagation) {
  // Tags of the ten instructions before the return: the two copies of the
  // live-ins, the shared value, the attribute-only value, then the
  // position's address, its copy and store, the attribute's. The address
  // instructions have side effects: they seed 7 themselves, and so does
  // what they read.
  struct Case {
    const char *What;
    const char *Attachments;
    const char *Lists;
    bool Changed;
    std::vector<unsigned> Tags;
    const char *Features = "-mallocedidvs";
  } Cases[] = {
      // Position store 3, attribute store 2; what both read joins to 7.
      {"position and attribute", "!target_variants_flags !1", "  !sarvoth.set.attribute.index = !{!40, !41}", true,
       {7, 7, 7, 2, 7, 3, 3, 7, 2, 2}},
      // Entries of the wrong shape are passed over.
      {"bad entries", "!target_variants_flags !1",
       "  !sarvoth.set.attribute.index = !{!60, !40, !61, !62, !41}\n  !60 = !{!\"x\", i32 0}\n  !61 = !{!30}\n"
       "  !62 = !{!30, !\"one\"}",
       true, {7, 7, 7, 2, 7, 3, 3, 7, 2, 2}},
      // The attribute is passed through: 5, and 4 where it meets the
      // position's 3.
      {"pass-through", "!target_variants_flags !1 !eptaMD !50", "  !sarvoth.set.attribute.index = !{!40, !41}", true,
       {7, 7, 4, 5, 7, 3, 3, 7, 5, 5}},
      {"pass-through through gles.xpta", "!target_variants_flags !1 !gles.xpta !70",
       "  !sarvoth.set.attribute.index = !{!40, !41}\n  !70 = !{!31}", true, {7, 7, 4, 5, 7, 3, 3, 7, 5, 5}},
      // Without the pass-through variant nothing is passed through.
      {"pass-through not asked", "!target_variants_flags !3 !eptaMD !50",
       "  !sarvoth.set.attribute.index = !{!40, !41}", true, {7, 7, 7, 2, 7, 3, 3, 7, 2, 2}},
      // The point size is stored: no position shader, so every store but a
      // pass-through one seeds 7; the passed-through position seeds 1.
      {"point size stored", "!target_variants_flags !1 !eptaMD !51", "  !sarvoth.set.attribute.index = !{!40, !42}",
       true, {7, 7, 7, 7, 7, 1, 1, 7, 7, 7}},
      // A structure output whose member 1 is the position: the index of the
      // list entry plus 1 (here 1) is the position's, so the stores swap
      // roles.
      {"position as a structure member", "!target_variants_flags !1",
       "  !sarvoth.set.attribute.index = !{!43}\n  !43 = !{!33, i32 0}\n  !33 = !{!23}\n"
       "  !23 = !{!\"block\", !\"addressSpace\", i32 105, !\"semantics\", i32 0, !\"qvb2_type\", !\""
       "qvb2_type(qvb2_tpst(qvb2_stride = 32, qvb2_nof_members = 2, qvb2_type_name = @S, "
       "qvb2_tpse(qvb2_name = @a, qvb2_offset = 0, qvb2_flags = 0x0, qvb2_location = 0, qvb2_semantics = 0, "
       "qvb2_type(qvb2_tpge(qvb2_scalar_type = qvb2_float, qvb2_vector_size = 4, qvb2_scalar_size = qvb2_32, "
       "qvb2_precision = qvb2_highp, qvb2_stride = 16, qvb2_aux_qualifier = 0x0, qvb2_component = 0))), "
       "qvb2_tpse(qvb2_name = @pos, qvb2_offset = 16, qvb2_flags = 0x0, qvb2_location = 0, qvb2_semantics = 64, "
       "qvb2_type(qvb2_tpge(qvb2_scalar_type = qvb2_float, qvb2_vector_size = 4, qvb2_scalar_size = qvb2_32, "
       "qvb2_precision = qvb2_highp, qvb2_stride = 16, qvb2_aux_qualifier = 0x0, qvb2_component = 0)))))\"}",
       true, {7, 7, 7, 3, 7, 2, 2, 7, 3, 3}},
      // Where the core stores the point size apart, storing it does not
      // rule the position shader out: the point size seeds 3 like the
      // position.
      {"point size on a core that keeps it apart", "!target_variants_flags !1 !eptaMD !51",
       "  !sarvoth.set.attribute.index = !{!40, !42}", true, {7, 7, 4, 3, 7, 1, 1, 7, 3, 3}, "+mallocedidvs"},
      // No variant asks for tags, or no attribute indices: nothing.
      {"no such variant", "!target_variants_flags !2", "  !sarvoth.set.attribute.index = !{!40, !41}", false,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no attribute indices", "!target_variants_flags !1", "", false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    MIRFixture Fixture(vertexShader(C.Attachments, C.Lists), "tQAx", C.Features);
    MachineFunction &MF = Fixture.mf("vs");
    MachineInstr &Shared = *std::next(MF.front().begin(), 2);
    uint16_t Flags = Shared.getFlags();
    EXPECT_EQ(runVariants(MF), C.Changed);
    EXPECT_EQ(tags(MF.front(), 10), C.Tags);
    // The tag leaves LLVM's own instruction flags alone.
    EXPECT_EQ(Shared.getFlags(), Flags);
    EXPECT_TRUE(Shared.getFlag(MachineInstr::FmNoNans) && Shared.getFlag(MachineInstr::FmNoInfs) &&
                Shared.getFlag(MachineInstr::FmNsz));
  }
}

TEST(VariantsTest, PhisTakeTheTagsOfTheirUsers) {
  const char *MIR = R"(
--- |
  define void @vs() !target_variants_flags !1 { ret void }
  !1 = !{!"$0x103"}
  !20 = !{!"attr", !"addressSpace", i32 105, !"semantics", i32 0}
  !21 = !{!"pos", !"addressSpace", i32 105, !"semantics", i32 64}
  !30 = !{!20}
  !31 = !{!21}
  !40 = !{!30, i32 1}
  !41 = !{!31, i32 0}
  !sarvoth.set.attribute.index = !{!41, !40}
...
---
name: vs
tracksRegLiveness: true
body: |
  bb.0:
    successors: %bb.1, %bb.2
    liveins: $r0, $r1
    %0:gpregs = COPY $r0
    %1:gpregs = COPY $r1
    %2:gpregs = FMA_MOV_i32_R %0, 0, 0
    ADD_BRANCH_i32_RRR %0, 0, %1, 0, %bb.2, 0, 40960

  bb.1:
    successors: %bb.2
    %3:gpregs = FMA_MOV_i32_R %1, 0, 0

  bb.2:
    %4:gpregs = PHI %2, %bb.0, %3, %bb.1
    %5:gpregs = ADD_LEA_ATTR_IMM_RRI %1, 0, %1, 0, 1, 0, 0
    %6:gpregs = COPY %5
    ADD_ST_CVT_CO_i32_RRRR %4, 0, %6, 0, %1, 0, %1, 0, 0
    PSEUDO_RET 0
...
)";
  MIRFixture Fixture(MIR, "tQAx", "-mallocedidvs");
  MachineFunction &MF = Fixture.mf("vs");
  EXPECT_TRUE(runVariants(MF));
  auto B = MF.begin();
  // The branch seeds 7 into what it reads, and so does the attribute's
  // address; the value only the attribute store reads through the PHI gets
  // 2, like the PHI.
  EXPECT_EQ(tags(*B, 4), (std::vector<unsigned>{7, 7, 2, 7}));
  EXPECT_EQ(tags(*std::next(B), 1), (std::vector<unsigned>{2}));
  EXPECT_EQ(tags(*std::next(B, 2), 4), (std::vector<unsigned>{2, 7, 2, 2}));
}

} // namespace

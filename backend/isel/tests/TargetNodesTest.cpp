//===- TargetNodesTest.cpp - The GPU's own DAG node kinds ------------------===//

#include "LoweringFixture.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/Instructions.h"

#include "gtest/gtest.h"

#include <map>

using namespace llvm;
using namespace sarvoth_test;

namespace {

// The named kinds by their distance from the framework's first target
// kind: 1 to 51 after ISD::BUILTIN_OP_END, 1 to 60 after
// ISD::FIRST_TARGET_MEMORY_OPCODE.
const std::map<unsigned, std::string> OrdinaryNames = {
    {1, "Call"},
    {2, "Ret"},
    {3, "EOS"},
    {4, "EXTRACT_REGISTER"},
    {5, "INSERT_REGISTER"},
    {6, "NOT"},
    {7, "PROPAGATE_REGISTER"},
    {8, "ADD_SEG_BASE"},
    {9, "SUB_SEG_BASE"},
    {10, "FENCE"},
    {11, "TEXC"},
    {12, "TEXC1"},
    {13, "TEXC2"},
    {14, "TEXC3"},
    {15, "TEXC4"},
    {19, "TEXS_2D"},
    {20, "TEXS_2D_NOLOD"},
    {21, "TEXS_CUBE"},
    {22, "DUAL_TEX_128"},
    {23, "DUAL_TEX_192"},
    {24, "DUAL_TEX_256"},
    {25, "WMASK"},
    {26, "WMASK_SUBGROUP"},
    {27, "CLPER"},
    {28, "CLPER_SUBGROUP"},
    {29, "VIEWPORT_TRANSFORM_NORMAL"},
    {30, "YUV_FAST_TRANSFORM"},
    {34, "FAU_RAM_ARG"},
    {36, "in:ABS"},
    {37, "in:NEG"},
    {38, "in:LANE1"},
    {39, "in:LANE2"},
    {40, "in:LANE3"},
    {41, "in:SWIZZLE.XX"},
    {42, "in:SWIZZLE.YX"},
    {43, "in:SWIZZLE.YY"},
    {44, "in:WIDEN.H"},
    {45, "in:WIDEN.L"},
    {46, "out:CLAMP[O, INF]"},
    {47, "out:CLAMP[-1, 1]"},
    {48, "out:CLAMP[0, 1];"},
    {49, "out:SPLAT_BIT0"},
    {51, "FCLAMP"},
};

/// Memory kinds: name (empty for the unnamed ones), intrinsic, reads.
struct MemoryKindRow {
  // The distance from ISD::FIRST_TARGET_MEMORY_OPCODE, so ATEST with 5 is that opcode plus 5.
  unsigned Offset;
  // An empty string, not null, marks a kind without a name, so the first character can be tested
  // without a null check.
  const char *Name;
  const char *Intrinsic;
  // True expects a load flag on the memory operand, false a store flag. Kinds that do not plainly
  // write memory, such as DISCARD, count as stores here.
  bool Reads;
};
// Two tests read this table: one takes the names, the other the intrinsics and directions. A new
// kind needs a row here and also changes the total asserted in the first test.
const MemoryKindRow MemoryKinds[] = {
    {1, "", "llvm.sarvoth.blend", false},
    {2, "", "llvm.sarvoth.blend.d3d", false},
    {3, "", "llvm.sarvoth.blend.d3d.3", false},
    {4, "", "llvm.sarvoth.blendshader.blend", false},
    {5, "ATEST", "llvm.sarvoth.atest", false},
    {6, "ATEST_MASK", "llvm.sarvoth.atest.mask", false},
    {7, "ATEST_MASK_OVERRIDE", "llvm.sarvoth.atest.mask.override", false},
    {8, "DISCARD", "llvm.sarvoth.discard", false},
    {9, "ZS_EMIT", "llvm.sarvoth.zs.emit", false},
    {10, "Z_EMIT", "llvm.sarvoth.z.emit", false},
    {11, "S_EMIT", "llvm.sarvoth.s.emit", false},
    {12, "ST_TILE", "llvm.sarvoth.st.tile", false},
    {13, "LD_TILE", "llvm.sarvoth.ld.tile", true},
    {14, "ST_TILE_V3", "llvm.sarvoth.private.st.tileV3", false},
    {15, "LD_TILE_V3", "llvm.sarvoth.private.ld.tileV3", true},
    {16, "ST_TILE_DEPTH", "llvm.sarvoth.st.tile.depth", false},
    {17, "LD_TILE_DEPTH", "llvm.sarvoth.ld.tile.depth", true},
    {18, "ST_TILE_DEPTH_V3", "llvm.sarvoth.private.st.tile.depthV3", false},
    {19, "LD_TILE_DEPTH_V3", "llvm.sarvoth.private.ld.tile.depthV3", true},
    {20, "ST_TILE_STENCIL", "llvm.sarvoth.st.itile.stencil", false},
    {21, "LD_TILE_STENCIL", "llvm.sarvoth.ld.itile.stencil", true},
    {22, "ST_TILE_STENCIL_V3", "llvm.sarvoth.private.st.itile.stencilV3", false},
    {23, "LD_TILE_STENCIL_V3", "llvm.sarvoth.private.ld.itile.stencilV3", true},
    {24, "LD_ATTR", "llvm.sarvoth.ld.attr", true},
    {25, "LD_ATTR_V3", "llvm.sarvoth.private.ld.attrV3", true},
    {26, "LD_UATTR", "llvm.sarvoth.ld.uattr", true},
    {27, "LD_UATTR_V3", "llvm.sarvoth.private.ld.uattrV3", true},
    {28, "LD_ATTR_SEC", "llvm.sarvoth.ld.attr.sec", true},
    {29, "LD_ATTR_SEC_V3", "llvm.sarvoth.private.ld.attr.secV3", true},
    {30, "LD_UATTR_SEC", "llvm.sarvoth.ld.uattr.sec", true},
    {31, "LD_UATTR_SEC_V3", "llvm.sarvoth.private.ld.uattr.secV3", true},
    {32, "LD_ATTR_TEX", "llvm.sarvoth.ld.attr.tex", true},
    {33, "LD_ATTR_TEX_V3", "llvm.sarvoth.private.ld.attr.texV3", true},
    {34, "LD_UATTR_TEX", "llvm.sarvoth.ld.uattr.tex", true},
    {35, "LD_UATTR_TEX_V3", "llvm.sarvoth.private.ld.uattr.texV3", true},
    {36, "LD_ATTR_TEX_SEC", "llvm.sarvoth.ld.attr.tex.sec", true},
    {37, "LD_ATTR_TEX_SEC_V3", "llvm.sarvoth.private.ld.attr.tex.secV3", true},
    {38, "LD_UATTR_TEX_SEC", "llvm.sarvoth.ld.uattr.tex.sec", true},
    {39, "LD_UATTR_TEX_SEC_V3", "llvm.sarvoth.private.ld.uattr.tex.secV3", true},
    {40, "LD_ATTR_AUTO", "llvm.sarvoth.ld.attr.auto", true},
    {41, "LD_ATTR_AUTO_V3", "llvm.sarvoth.private.ld.attr.autoV3", true},
    {42, "LD_ATTR_AUTO_SEC", "llvm.sarvoth.ld.attr.auto.sec", true},
    {43, "LD_ATTR_AUTO_SEC_V3", "llvm.sarvoth.private.ld.attr.auto.secV3", true},
    {44, "SIB_LD_UATTR", "llvm.sarvoth.sib.ld.uattr", true},
    {45, "LD_ATTR_DTSEL", "llvm.sarvoth.ld.attr.dtsel", true},
    {46, "LD_ATTR_DTSEL_V3", "llvm.sarvoth.private.ld.attr.dtselV3", true},
    {47, "LD_UATTR_DTSEL", "llvm.sarvoth.ld.uattr.dtsel", true},
    {48, "LD_UATTR_DTSEL_V3", "llvm.sarvoth.private.ld.uattr.dtselV3", true},
    {49, "LD_ATTR_TEX_DTSEL", "llvm.sarvoth.ld.attr.tex.dtsel", true},
    {50, "LD_ATTR_TEX_DTSEL_V3", "llvm.sarvoth.private.ld.attr.tex.dtselV3", true},
    {51, "LD_UATTR_TEX_DTSEL", "llvm.sarvoth.ld.uattr.tex.dtsel", true},
    {52, "LD_UATTR_TEX_DTSEL_V3", "llvm.sarvoth.private.ld.uattr.tex.dtselV3", true},
    {53, "", "llvm.sarvoth.ld.attr.auto.dtsel", true},
    {54, "", "llvm.sarvoth.private.ld.attr.auto.dtselV3", true},
    {55, "ST_CVT", "llvm.sarvoth.st.cvt", false},
    {56, "ST_CVT_V3", "llvm.sarvoth.private.st.cvtV3", false},
    {57, "ST_CVT_V3V3", "llvm.sarvoth.private.st.cvtV3V3", false},
    {58, "LD_CVT", "llvm.sarvoth.ld.cvt", true},
    {59, "LD_CVT_V3", "llvm.sarvoth.private.ld.cvtV3", true},
    {60, "LD_CVT_V3V3", "llvm.sarvoth.private.ld.cvtV3V3", true},
};

// Every named kind prints its name; every other number from the first
// target kind to past the last memory kind prints the unknown name.
TEST(TargetNodesTest, EveryNumberPrintsItsName) {
  auto TM = makeTargetMachine("sarvoth32", "tWOx.r0p1");
  const TargetLowering &TL = *TM->getTargetLowering();
  std::map<unsigned, std::string> Expected;
  // The keys are absolute opcodes, so both ranges can share one map without their small offsets
  // colliding.
  for (const auto &Entry : OrdinaryNames)
    Expected[ISD::BUILTIN_OP_END + Entry.first] = Entry.second;
  // Kinds with an empty name are left out, so the lookup below expects the unknown name for them,
  // just as for unused numbers.
  for (const MemoryKindRow &Row : MemoryKinds)
    if (*Row.Name)
      Expected[ISD::FIRST_TARGET_MEMORY_OPCODE + Row.Offset] = Row.Name;
  // The sum is 43 + 54 = 97. The map keeps one entry per key, so a number listed twice in a table
  // would make the size fall short here.
  ASSERT_EQ(Expected.size(), 46u - 3u + 60u - 6u) << "46 and 60 kinds, 9 of them unnamed";

  // The walk starts at BUILTIN_OP_END itself, which has no kind, and ends 40 numbers past the last
  // memory kind at 60. It also crosses the gaps between kinds, such as 16 to 18, and the whole
  // stretch between the two ranges.
  for (unsigned Opcode = ISD::BUILTIN_OP_END; Opcode <= ISD::FIRST_TARGET_MEMORY_OPCODE + 100;
       ++Opcode) {
    auto Found = Expected.find(Opcode);
    const char *Name = TL.getTargetNodeName(Opcode);
    // A null name has to stop the test here, because the next check compares the text with a
    // std::string.
    ASSERT_NE(Name, nullptr) << Opcode;
    EXPECT_EQ(Name, Found == Expected.end() ? "UNKNOWN TARGET NODE" : Found->second)
        << "kind " << Opcode - ISD::BUILTIN_OP_END << " after the first";
  }
  // The enumeration holds the same numbers.
  EXPECT_EQ(unsigned(SarvothISD::Call), ISD::BUILTIN_OP_END + 1);
  // 34 stands alone between unnamed numbers, so an enumerator added or dropped in the gap before
  // it would show here. The checks around it pin the ends of both ranges.
  EXPECT_EQ(unsigned(SarvothISD::FAU_RAM_ARG), ISD::BUILTIN_OP_END + 34);
  EXPECT_EQ(unsigned(SarvothISD::FCLAMP), ISD::BUILTIN_OP_END + 51);
  // BLEND prints no name of its own, so the walk above cannot tell whether its number is right.
  EXPECT_EQ(unsigned(SarvothISD::BLEND), ISD::FIRST_TARGET_MEMORY_OPCODE + 1);
  EXPECT_EQ(unsigned(SarvothISD::LD_CVT_V3V3), ISD::FIRST_TARGET_MEMORY_OPCODE + 60);
}

// Kinds from the first memory kind on carry a memory operand, even a blend
// built from an intrinsic without a result.
TEST(TargetNodesTest, MemoryKindsAreMemoryNodes) {
  LoweringFixture Fixture("define void @f() { ret void }", "f");
  SelectionDAG &DAG = *Fixture.DAG;
  // An undefined colour is enough, since the checks look at the kind of node and not at its
  // operands.
  SDValue Colour = DAG.getUNDEF(MVT::v4f32);
  // The only result is the chain, as for an intrinsic that returns nothing. The node still gets a
  // memory operand, built from the 4-bit type, the empty pointer info and the store flag given
  // here.
  SDValue Blend = DAG.getMemIntrinsicNode(
      SarvothISD::BLEND, Fixture.DL, DAG.getVTList(MVT::Other),
      {DAG.getEntryNode(), Colour, DAG.getConstant(0, Fixture.DL, MVT::i32)},
      EVT::getIntegerVT(Fixture.Context, 4), MachinePointerInfo(), Align(1),
      MachineMemOperand::MOStore);
  EXPECT_TRUE(Blend->isTargetMemoryOpcode());
  auto *Memory = dyn_cast<MemIntrinsicSDNode>(Blend.getNode());
  // This is fatal because the next line dereferences the cast result.
  ASSERT_NE(Memory, nullptr);
  EXPECT_TRUE(Memory->getMemOperand()->isStore());
  // FENCE is in the ordinary range, 10 after BUILTIN_OP_END. Having a chain does not make it a
  // memory node; the opcode range decides that.
  SDValue Fence = DAG.getNode(SarvothISD::FENCE, Fixture.DL, MVT::Other, DAG.getEntryNode());
  EXPECT_FALSE(Fence->isTargetMemoryOpcode());
  EXPECT_FALSE(isa<MemSDNode>(Fence.getNode()));
}

// Each memory kind's intrinsic becomes a memory node with a 4-bit memory
// type, its direction and the target's first memory-operand flag; the
// blends and the discard stay INTRINSIC_VOID. Other intrinsics do not.
TEST(TargetNodesTest, MemoryIntrinsicsDescribeTheirAccess) {
  LoweringFixture Fixture(R"(
declare void @g()
declare void @quiet() readnone
define void @f() {
  call void @g(), !tbaa !0
  call void @quiet()
  ret void
}
!0 = !{!1, !1, i64 0}
!1 = !{!"int", !2}
!2 = !{!"root"}
)",
                          "f");
  auto &Block = Fixture.F->getEntryBlock();
  // The call to g serves every row: the intrinsic is chosen by the ID passed along, not by the
  // function called. Both casts depend on the order of the calls in the IR above, g first and
  // quiet second.
  const auto &Call = cast<CallInst>(*Block.begin());
  const auto &Quiet = cast<CallInst>(*std::next(Block.begin()));
  for (const MemoryKindRow &Row : MemoryKinds) {
    SCOPED_TRACE(Row.Intrinsic);
    unsigned ID = fext::gpuintr::lookupName(Row.Intrinsic);
    // lookupName gives 0 for a name it does not know, so a misspelt row stops here instead of
    // asking about intrinsic 0.
    ASSERT_NE(ID, 0u);
    // A new Info for each row means that a field the hook leaves alone shows its default, not the
    // value from the row before.
    TargetLowering::IntrinsicInfo Info;
    ASSERT_TRUE(Fixture.TL.getTgtMemIntrinsic(Info, Call, *Fixture.MF, ID));
    // Offsets 1 to 3 are the blends and 8 is the discard. The blend at offset 4 is not among them:
    // it gets its own opcode, FIRST_TARGET_MEMORY_OPCODE + 4, although it prints no name.
    bool KeepsIntrinsic = Row.Offset <= 3 || Row.Offset == 8;
    EXPECT_EQ(Info.opc, KeepsIntrinsic ? unsigned(ISD::INTRINSIC_VOID)
                                       : ISD::FIRST_TARGET_MEMORY_OPCODE + Row.Offset);
    EXPECT_EQ(Info.memVT, EVT::getIntegerVT(Fixture.Context, 4));
    // Four bits round up to one whole byte when stored.
    EXPECT_EQ(Info.memVT.getStoreSize(), 1u);
    // No pointer, offset or explicit size is given, so the access is described by its type and
    // flags alone.
    EXPECT_TRUE(Info.ptrVal.isNull());
    EXPECT_EQ(Info.offset, 0);
    EXPECT_EQ(Info.size, 0u);
    EXPECT_FALSE(Info.align) << "the memory type's own";
    // For example, LD_TILE expects MOLoad with MOTargetFlag1, and ST_TILE expects MOStore with the
    // same target flag. The comparison is exact, so an extra flag such as volatile would fail.
    EXPECT_EQ(Info.flags, (Row.Reads ? MachineMemOperand::MOLoad : MachineMemOperand::MOStore) |
                              MachineMemOperand::MOTargetFlag1);
    // A declaration that claims to touch no memory gets no chain.
    EXPECT_FALSE(Fixture.TL.getTgtMemIntrinsic(Info, Quiet, *Fixture.MF, ID));
  }
  // None of these four names is in the table, although the first looks much like the loads that
  // are. They are tried with the call to g, which may touch memory, so the refusal has to come
  // from the ID.
  for (const char *Other : {"llvm.sarvoth.private.ld.iuniformV3", "llvm.sarvoth.abs",
                            "llvm.sarvoth.legacy.discard", "llvm.sarvoth.get.cumulative.coverage"}) {
    TargetLowering::IntrinsicInfo Info;
    EXPECT_FALSE(Fixture.TL.getTgtMemIntrinsic(Info, Call, *Fixture.MF,
                                               fext::gpuintr::lookupName(Other)))
        << Other;
  }
}

} // namespace

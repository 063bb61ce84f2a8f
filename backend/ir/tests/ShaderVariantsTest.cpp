//===- ShaderVariantsTest.cpp - Variants made from tagged machine code ----===//
//
// MIR text does not carry the variant tags of instructions, so these cases
// parse machine functions in process, tag them through the accessors and run
// one variant pass under the legacy pass manager with the machine-module
// analysis that owns the parsed functions, as llc does.
//
//===----------------------------------------------------------------------===//

#include "../../target/tests/TestTargets.h"

#include "SarvothInstrInfo.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothRegisterInfo.h"
#include "SarvothShaderVariants.h"
#include "ShaderFeatures.h"
#include "ShaderMetadata.h"

#include "llvm/CodeGen/MIRParser/MIRParser.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"

#include "gtest/gtest.h"

#include <functional>
#include <vector>

using namespace llvm;
using namespace sarvoth_test;

namespace {

/// Machine functions parsed into the machine-module analysis of a pass
/// manager that then runs the variant pass.
class VariantFixture {
public:
  // When the IR does not parse, the constructor returns early with both M and MMIWP null. The
  // other methods dereference them unchecked, so a test has to check Fixture.M before it calls
  // anything else.
  VariantFixture(StringRef MIR, StringRef CPU) : TM(makeTargetMachine("sarvoth32", CPU)) {
    auto Parser = createMIRParser(MemoryBuffer::getMemBufferCopy(MIR), Context);
    M = Parser ? Parser->parseIRModule() : nullptr;
    if (!M) {
      ADD_FAILURE() << "the MIR's module does not parse";
      return;
    }
    // The module text names no data layout. It has to be set before the machine functions are
    // parsed, because LLVM refuses to create a machine function in a module whose layout does not
    // match the target's.
    M->setDataLayout(TM->createDataLayout());
    // The pass manager takes ownership in add(), so MMIWP is a borrowed pointer that stays valid
    // as long as Passes does. That is what lets tests look up machine functions after the run.
    MMIWP = new MachineModuleInfoWrapperPass(TM.get());
    Passes.add(MMIWP);
    // parseMachineFunctions returns true on error. The failure is recorded but M stays set, so a
    // test that checks M still goes on from here.
    if (Parser->parseMachineFunctions(*M, MMIWP->getMMI()))
      ADD_FAILURE() << "the MIR's machine functions do not parse";
  }

  // P belongs to the pass manager from here on. The result is true if a pass reported a change,
  // which the tests compare with what they find in the module.
  bool run(FunctionPass *P) {
    Passes.add(P);
    return Passes.run(*M);
  }
  // Looks the function up by its current name, so once a pass has renamed "vs" the old name gives
  // null. Nothing is created here: a function without machine code also gives null.
  MachineFunction *mf(StringRef Name) {
    Function *F = M->getFunction(Name);
    return F ? MMIWP->getMMI().getMachineFunction(*F) : nullptr;
  }
  /// Tags the bundle heads of a function's first block, in order.
  void tag(StringRef Name, const std::vector<unsigned> &Tags) {
    MachineFunction *MF = mf(Name);
    ASSERT_NE(MF, nullptr);
    // This iterator steps over whole bundles, so a bundle takes one tag. A list shorter than the
    // block leaves the remaining instructions as they were; a longer one fails the check below,
    // which leaves this method but not the calling test.
    auto I = MF->front().begin();
    for (unsigned Tag : Tags) {
      ASSERT_NE(I, MF->front().end());
      Sarvoth::setVariantTag(*I++, Tag);
    }
  }
  /// The opcode names and tags of the first block of a function.
  std::vector<std::string> listing(StringRef Name) {
    std::vector<std::string> Out;
    MachineFunction *MF = mf(Name);
    // A missing function becomes a one-element list instead of a crash, so a comparison with the
    // expected listing fails and prints the name that was looked up.
    if (!MF)
      return {"<no machine function " + Name.str() + ">"};
    for (const MachineInstr &MI : MF->front())
      Out.push_back(TM->getSubtargetImpl()->getInstrInfo()->getName(MI.getOpcode()).str() + ":" +
                    std::to_string(Sarvoth::getVariantTag(MI)));
    return Out;
  }

  // Members are destroyed in reverse order, and the order here matters: Passes goes first, with
  // the machine functions that refer to the module and the target machine, then the module, and
  // the context last.
  LLVMContext Context;
  std::unique_ptr<SarvothTargetMachine> TM;
  std::unique_ptr<Module> M;
  legacy::PassManager Passes;
  MachineModuleInfoWrapperPass *MMIWP = nullptr;
};

/// A vertex shader body: four moves, a store-convert, C_EOS and the return.
std::string vertexShader(StringRef Attachments, StringRef Lists = "") {
  // Attachments land between the signature and the body of @vs, so they become function metadata.
  // Lists follow the numbered nodes at module level and can refer to them, as "!gles.xpta = !{!0}"
  // does. The pieces are joined as a Twine over temporaries, so str() has to be called within the
  // same expression.
  return (R"(
--- |
  define void @vs() )" +
          Attachments + R"( { ret void }
  !0 = !{i32 0}
  !1 = !{!"$0x2"}
  !2 = !{!"$0x1"}
  !3 = !{!"$0x3"}
  !4 = !{!"$0x100"}
  !5 = !{i32 256}
  !6 = !{i32 2}
  !7 = !{!"$0x1$0x3"}
)" + Lists + R"(
...
---
name: vs
body: |
  bb.0:
    $r1 = FMA_MOV_i32_R $r0, 0, 0
    $r2 = FMA_MOV_i32_R $r0, 0, 0
    $r3 = FMA_MOV_i32_R $r0, 0, 0
    $r4 = FMA_MOV_i32_R $r0, 0, 0
    ADD_ST_CVT_CO_i32_RRRR $r0, 0, $r1, 0, $r2, 0, $r3, 0, 0
    C_EOS
    PSEUDO_RET 0
...
)")
      .str();
}

// One run of one pass over vertexShader(). A Name that is still "vs" says that the pass must
// decline, and Expected then has to list the instructions with their original tags.
struct RuleCase {
  const char *What;
  // A factory rather than a pass, since the pass manager of each case's fixture deletes the pass
  // it is given.
  FunctionPass *(*Make)();
  const char *Attachments;
  const char *Lists;
  // Matched by position to the seven instructions of the body: four moves, the store-convert,
  // C_EOS and the return.
  std::vector<unsigned> Tags;
  const char *Name;                  ///< the function's name afterwards
  std::vector<std::string> Expected; ///< its first block afterwards
};

// MixedTags laid over the seven instructions of vertexShader(), so the two constants and the
// shader body have to change together.
const std::vector<std::string> Unchanged = {"FMA_MOV_i32_R:1", "FMA_MOV_i32_R:5", "FMA_MOV_i32_R:3",
                                            "FMA_MOV_i32_R:4", "ADD_ST_CVT_CO_i32_RRRR:6", "C_EOS:0",
                                            "PSEUDO_RET:0"};
const std::vector<unsigned> MixedTags = {1, 5, 3, 4, 6, 0, 0};

TEST(ShaderVariantsTest, ApplicabilityAndDropRulesOfTheVertexVariants) {
  // A variant needs the right flags and suitable tags. With target flags "$0x2" and MixedTags, the
  // moves tagged 1 and 5 go and five instructions remain. The attribute shader drops tags 3 and 6,
  // so a tag 6 on the single store-convert would leave no store, and the pass declines. The
  // position shader keeps tag 3: {2, 5, 6, 0, 3, 0, 0} loses its first three moves and keeps the
  // store.
  const RuleCase Cases[] = {
      {"pass-through drops tags 1 and 5", createSarvothLatePassThroughAttrPass,
       "!current_variant_flags !0 !target_variants_flags !1 !eptaMD !0", "", MixedTags, "vs__epta",
       {"FMA_MOV_i32_R:3", "FMA_MOV_i32_R:4", "ADD_ST_CVT_CO_i32_RRRR:6", "C_EOS:0", "PSEUDO_RET:0"}},
      {"pass-through from a module list", createSarvothLatePassThroughAttrPass,
       "!current_variant_flags !0 !target_variants_flags !1", "  !gles.xpta = !{!0}", MixedTags, "vs__epta",
       {"FMA_MOV_i32_R:3", "FMA_MOV_i32_R:4", "ADD_ST_CVT_CO_i32_RRRR:6", "C_EOS:0", "PSEUDO_RET:0"}},
      {"pass-through without records", createSarvothLatePassThroughAttrPass,
       "!current_variant_flags !0 !target_variants_flags !1", "", MixedTags, "vs", Unchanged},
      {"pass-through of a position shader", createSarvothLatePassThroughAttrPass,
       "!current_variant_flags !5 !target_variants_flags !1 !eptaMD !0", "", MixedTags, "vs", Unchanged},
      {"attribute shader drops tags 3 and 6", createSarvothLateAttrShaderPass,
       "!current_variant_flags !0 !target_variants_flags !2", "", {0, 3, 0, 0, 0, 0, 0}, "vs__attribute_shader",
       {"FMA_MOV_i32_R:0", "FMA_MOV_i32_R:0", "FMA_MOV_i32_R:0", "ADD_ST_CVT_CO_i32_RRRR:0", "C_EOS:0",
        "PSEUDO_RET:0"}},
      {"attribute shader whose only store is its own", createSarvothLateAttrShaderPass,
       "!current_variant_flags !0 !target_variants_flags !2", "", {0, 3, 0, 0, 6, 0, 0}, "vs",
       {"FMA_MOV_i32_R:0", "FMA_MOV_i32_R:3", "FMA_MOV_i32_R:0", "FMA_MOV_i32_R:0", "ADD_ST_CVT_CO_i32_RRRR:6",
        "C_EOS:0", "PSEUDO_RET:0"}},
      {"attribute shader without its tags", createSarvothLateAttrShaderPass,
       "!current_variant_flags !0 !target_variants_flags !2", "", {0, 0, 0, 0, 0, 0, 0}, "vs",
       {"FMA_MOV_i32_R:0", "FMA_MOV_i32_R:0", "FMA_MOV_i32_R:0", "FMA_MOV_i32_R:0", "ADD_ST_CVT_CO_i32_RRRR:0",
        "C_EOS:0", "PSEUDO_RET:0"}},
      {"both drop tags 1, 3, 4, 5 and 6", createSarvothLatePassThroughAttrAndAttribShaderPass,
       "!current_variant_flags !0 !target_variants_flags !3 !eptaMD !0", "", {1, 5, 3, 4, 0, 0, 0},
       "vs__epta__attribute_shader", {"ADD_ST_CVT_CO_i32_RRRR:0", "C_EOS:0", "PSEUDO_RET:0"}},
      {"both need a tag 4", createSarvothLatePassThroughAttrAndAttribShaderPass,
       "!current_variant_flags !0 !target_variants_flags !3 !eptaMD !0", "", {1, 5, 3, 0, 0, 0, 0}, "vs",
       {"FMA_MOV_i32_R:1", "FMA_MOV_i32_R:5", "FMA_MOV_i32_R:3", "FMA_MOV_i32_R:0", "ADD_ST_CVT_CO_i32_RRRR:0",
        "C_EOS:0", "PSEUDO_RET:0"}},
      {"flags 3 need both bits of a word", createSarvothLatePassThroughAttrAndAttribShaderPass,
       "!current_variant_flags !0 !target_variants_flags !2 !eptaMD !0", "", MixedTags, "vs", Unchanged},
      {"position shader drops tags 2, 5 and 6", createSarvothLatePosShaderPass,
       "!current_variant_flags !0 !target_variants_flags !4", "", {2, 5, 6, 0, 3, 0, 0}, "vs__position_shader",
       {"FMA_MOV_i32_R:0", "ADD_ST_CVT_CO_i32_RRRR:3", "C_EOS:0", "PSEUDO_RET:0"}},
      {"a store-convert tagged 1 keeps the position shader whole", createSarvothLatePosShaderPass,
       "!current_variant_flags !0 !target_variants_flags !4", "", {2, 5, 6, 0, 1, 0, 0}, "vs",
       {"FMA_MOV_i32_R:2", "FMA_MOV_i32_R:5", "FMA_MOV_i32_R:6", "FMA_MOV_i32_R:0", "ADD_ST_CVT_CO_i32_RRRR:1",
        "C_EOS:0", "PSEUDO_RET:0"}},
      {"no position shader of a pass-through form", createSarvothLatePosShaderPass,
       "!current_variant_flags !6 !target_variants_flags !4", "", {2, 5, 6, 0, 3, 0, 0}, "vs",
       {"FMA_MOV_i32_R:2", "FMA_MOV_i32_R:5", "FMA_MOV_i32_R:6", "FMA_MOV_i32_R:0", "ADD_ST_CVT_CO_i32_RRRR:3",
        "C_EOS:0", "PSEUDO_RET:0"}},
  };
  for (const RuleCase &Case : Cases) {
    SCOPED_TRACE(Case.What);
    // The passes edit the function in place, so every case parses its own copy of the shader.
    VariantFixture Fixture(vertexShader(Case.Attachments, Case.Lists), "tXEx");
    // An ASSERT in the test body ends the whole test, so the cases after a shader that does not
    // parse are not run.
    ASSERT_TRUE(Fixture.M);
    Fixture.tag("vs", Case.Tags);
    bool Changed = Fixture.run(Case.Make());
    // The reported change has to agree with the rename: a pass that declines must return false as
    // well as leave the name alone.
    EXPECT_EQ(Changed, StringRef(Case.Name) != "vs");
    EXPECT_EQ(Fixture.listing(Case.Name), Case.Expected);
    EXPECT_EQ(Fixture.M->size(), 1u); // in place, never a clone here
  }
}

/// The position shader with a 128-bit store-convert and a viewport epilogue.
constexpr const char *PositionShader = R"(
--- |
  define void @vs() !current_variant_flags !0 !target_variants_flags !1 !feature_set !0 { ret void }
  !0 = !{i32 0}
  !1 = !{!"$0x100"}
...
---
name: vs
body: |
  bb.0:
    ADD_ST_CVT_CO_i128_RRRR $q0, 0, $r4, 0, $r5, 0, $r6, 0, 0
    FMA_VIEWPORT_TRANSFORM_STCVT_R $r0, 0, 0
    FMA_VIEWPORT_TRANSFORM_STCVT_W1_R $r1, 0, 0
    FMA_VIEWPORT_TRANSFORM_STCVT_Z0W1_R $r2, 0, 0
    PSEUDO_RET 0
...
)";

TEST(ShaderVariantsTest, PositionShaderReplacementsByCore) {
  // The descriptor of the last core is a filler: its branch ends in continue before the descriptor
  // is compared.
  struct {
    const char *CPU;
    bool Replaced;
    int64_t Descriptor;
  } Cores[] = {{"tWOx", true, 0x0105e000}, {"tQAx", true, 0x0105e688}, {"tXEx", false, 0}};
  for (const auto &Core : Cores) {
    SCOPED_TRACE(Core.CPU);
    VariantFixture Fixture(PositionShader, Core.CPU);
    ASSERT_TRUE(Fixture.M);
    Fixture.tag("vs", {3, 3, 3, 3, 0});
    // True for the third core too. Tag 3 is not dropped there and no instruction is replaced, but
    // the function still becomes the position shader under its new name.
    EXPECT_TRUE(Fixture.run(createSarvothLatePosShaderPass()));
    MachineFunction *MF = Fixture.mf("vs__position_shader");
    ASSERT_NE(MF, nullptr);
    const auto &ST = MF->getSubtarget<SarvothSubtarget>();
    // The shader starts with a feature_set of 0, so bits found here after the run were set by the
    // pass.
    uint32_t Features = getFunctionFeatures(MF->getFunction());
    if (!Core.Replaced) {
      EXPECT_EQ(Fixture.listing("vs__position_shader"),
                (std::vector<std::string>{"ADD_ST_CVT_CO_i128_RRRR:3", "FMA_VIEWPORT_TRANSFORM_STCVT_R:3",
                                          "FMA_VIEWPORT_TRANSFORM_STCVT_W1_R:3",
                                          "FMA_VIEWPORT_TRANSFORM_STCVT_Z0W1_R:3", "PSEUDO_RET:0"}));
      EXPECT_EQ(Features & 0x180, 0u);
      continue;
    }
    std::vector<std::string> Listing = Fixture.listing("vs__position_shader");
    // Guards the indexing below; a missing function would give a list of one entry. The
    // replacements are expected with tag 0, although the instructions they stand for were tagged
    // 3.
    ASSERT_EQ(Listing.size(), 5u);
    EXPECT_EQ(Listing[0], "ADD_ST_CVT_CO_i128_RRRI:0");
    if (ST.hasPositionvariantepilogue())
      EXPECT_EQ(std::vector<std::string>(Listing.begin() + 1, Listing.end()),
                (std::vector<std::string>{"FMA_VIEWPORT_TRANSFORM_R58R59_R:0", "FMA_VIEWPORT_TRANSFORM_R58R59_W1_R:0",
                                          "FMA_VIEWPORT_TRANSFORM_R58R59_Z0W1_R:0", "PSEUDO_RET:0"}));
    const MachineInstr &Store = MF->front().front();
    // The operand layout is that of the source store, with a modifier after each of the first
    // three registers. R58 and R59 take the places of $r4 and $r5, and the immediate at operand 6
    // takes that of $r6.
    ASSERT_EQ(Store.getNumOperands(), 9u);
    EXPECT_EQ(Store.getOperand(0).getReg(), Sarvoth::Q0);
    // The listing shows only opcodes and tags, so the operands are checked here. $q0 is read
    // without a kill flag in the source, and the replacement must not add one or turn the read
    // into a definition.
    EXPECT_FALSE(Store.getOperand(0).isKill() || Store.getOperand(0).isDef());
    EXPECT_EQ(Store.getOperand(2).getReg(), Sarvoth::R58);
    EXPECT_EQ(Store.getOperand(4).getReg(), Sarvoth::R59);
    EXPECT_EQ(Store.getOperand(6).getImm(), Core.Descriptor);
    EXPECT_EQ(Features & 0x180, 0x180u); // position_result_pointer_high and _low
  }
}

/// A fragment shader asked for the variant without the alpha test and for
/// itself (0x0): it is cloned. The blocks are laid out 0, 1, 2, 3 and run
/// 0, 2, 1, 3.
constexpr const char *ClonedShader = R"(
--- |
  define void @fs() !current_variant_flags !0 !target_variants_flags !1 !late.codegen !2 { ret void }
  define void @line(i32 addrspace(1)* %p) !current_variant_flags !0 !target_variants_flags !1 { ret void }
  !0 = !{i32 0}
  !1 = !{!"$0x1000$0x0"}
  !2 = !{!"__from_before"}
...
---
name: fs
tracksRegLiveness: true
body: |
  bb.0:
    successors: %bb.2
    %5:gpregs = IMPLICIT_DEF
    ADD_JUMP_I %bb.2, 0, 0
  bb.1:
    successors: %bb.3
    %1:gpregs = FMA_IADD_i32_RR %2, 0, %2, 0, 0
    ADD_JUMP_I %bb.3, 0, 0
  bb.2:
    successors: %bb.1
    %2:gpregs = FMA_IADD_i32_RR %5, 0, %5, 0, 0
    ADD_JUMP_I %bb.1, 0, 0
  bb.3:
    PSEUDO_RET 0, implicit %1
  bb.4:
    %7:gpregs = IMPLICIT_DEF
    PSEUDO_RET 0, implicit %7
...
---
name: line
tracksRegLiveness: true
fixedStack:
  - { id: 0, offset: 16, size: 4, alignment: 4, isImmutable: true }
stack:
  - { id: 0, size: 8, alignment: 8 }
  - { id: 1, size: 4, alignment: 4, stack-id: default }
body: |
  bb.0:
    liveins: $r0, $r1
    %0:gpregs = FMA_IADD_i32_RR $r0, 0, $r1, 0, 0
    %1:gpregs = FMA_IADD_i32_RR %0, 0, %0, 0, 0
    ADD_ATEST_RRR %0, 0, %1, 0, %1, 0, 0
    %2:gpregs = ADD_LOAD_i32_RR $r0, 0, $r1, 0, 0 :: (load (s32) from %ir.p, addrspace 1)
    %3:gpregs = ADD_LOAD_i32_RR $r0, 0, $r1, 0, 0 :: (load (s32) from %fixed-stack.0)
    PSEUDO_RET 0, implicit %1, implicit %2, implicit %3
...
)";

TEST(ShaderVariantsTest, ClonesNumberRegistersInReversePostOrderAndKeepTags) {
  VariantFixture Fixture(ClonedShader, "tWOx");
  ASSERT_TRUE(Fixture.M);
  // Covers the six instructions of "line". The two additions get distinct tags, so a clone that
  // lost or swapped them would show in its listing.
  Fixture.tag("line", {2, 7, 0, 0, 0, 0});
  {
    // The record has to be filled before the run, because the clone is made during it. Frame index
    // 1 is the second stack object, so copying the number is right only if the clone numbers its
    // frame alike.
    auto &Info = SarvothMachineFunctionInfo::getOrCreate(*Fixture.mf("line"));
    Info.setFPDistance(24);
    Info.setFPSaveFrameIndex(1);
    Info.setShaderKind(ShaderKind::Vertex);
    Info.getReservedKinds().insert(11);
  }
  EXPECT_TRUE(Fixture.run(createSarvothNoATestVariantPass()));

  // Each clone follows its source.
  std::vector<std::string> Order;
  for (const Function &F : *Fixture.M)
    Order.push_back(F.getName().str());
  EXPECT_EQ(Order, (std::vector<std::string>{"fs", "fs__noatest", "line", "line__noatest"}));

  MachineFunction *Clone = Fixture.mf("fs__noatest");
  ASSERT_NE(Clone, nullptr);
  ASSERT_EQ(Clone->size(), 5u);
  // Takes the first operand of a block's first instruction, so it must not be called on an empty
  // block such as the clone's block 4.
  auto defOf = [&](unsigned Block) { return Clone->getBlockNumbered(Block)->front().getOperand(0).getReg(); };
  // Registers are numbered as the walk 0, 2, 1, 3 meets their definitions: %5 of block 0 becomes
  // 0, %2 of block 2 becomes 1 and %1 of block 1 becomes 2. Numbering in layout order would swap
  // the last two.
  EXPECT_EQ(defOf(0), Register::index2VirtReg(0));
  EXPECT_EQ(defOf(2), Register::index2VirtReg(1));
  EXPECT_EQ(defOf(1), Register::index2VirtReg(2));
  // A use has to follow its definition's new number: block 1 read %2, which is now register 1.
  EXPECT_EQ(Clone->getBlockNumbered(1)->front().getOperand(1).getReg(), Register::index2VirtReg(1));
  EXPECT_TRUE(Clone->getBlockNumbered(4)->empty()); // unreachable
  // The unreachable block keeps its place, so block numbers match the source, but its %7 gets no
  // register in the clone.
  EXPECT_EQ(Clone->getRegInfo().getNumVirtRegs(), 3u);
  EXPECT_EQ(Clone->getBlockNumbered(0)->succ_size(), 1u);
  // The successor list and the jump operand are separate records of the same edge, and both have
  // to name the clone's block rather than the source's.
  EXPECT_EQ(*Clone->getBlockNumbered(0)->succ_begin(), Clone->getBlockNumbered(2));
  EXPECT_EQ(Clone->getBlockNumbered(0)->back().getOperand(0).getMBB(), Clone->getBlockNumbered(2));
  EXPECT_TRUE(Clone->verify(nullptr, "the clone", /*AbortOnError=*/false));

  // The source's "late.codegen" is copied after the suffix was attached.
  const MDNode *Late = Clone->getFunction().getMetadata("late.codegen");
  ASSERT_NE(Late, nullptr);
  EXPECT_EQ(cast<MDString>(Late->getOperand(0))->getString(), "__from_before");
  GlobalShaderMD CloneMD(Clone->getFunction()), SourceMD(*Fixture.M->getFunction("fs"));
  EXPECT_EQ(CloneMD.getCurrentVariantFlags(), 0x1000u);
  // The request "$0x1000$0x0" is divided: the clone keeps the word it was made for, and the source
  // keeps the one that stands for itself.
  EXPECT_EQ(CloneMD.getString("target_variants_flags"), "$0x1000");
  EXPECT_EQ(SourceMD.getString("target_variants_flags"), "$0x0");

  // The straight-line clone lost its alpha test, kept its tags and passes
  // the machine verifier; its source is whole.
  EXPECT_EQ(Fixture.listing("line__noatest"),
            (std::vector<std::string>{"FMA_IADD_i32_RR:2", "FMA_IADD_i32_RR:7", "ADD_LOAD_i32_RR:0",
                                      "ADD_LOAD_i32_RR:0", "PSEUDO_RET:0"}));
  EXPECT_EQ(Fixture.listing("line"),
            (std::vector<std::string>{"FMA_IADD_i32_RR:2", "FMA_IADD_i32_RR:7", "ADD_ATEST_RRR:0",
                                      "ADD_LOAD_i32_RR:0", "ADD_LOAD_i32_RR:0", "PSEUDO_RET:0"}));
  MachineFunction *Line = Fixture.mf("line__noatest");
  ASSERT_NE(Line, nullptr);
  EXPECT_TRUE(Line->front().isLiveIn(Sarvoth::R0));
  // Memory operands name the clone's IR values and the clone's frame.
  auto Load = std::next(Line->front().begin(), 2);
  ASSERT_EQ(Load->getOpcode(), Sarvoth::ADD_LOAD_i32_RR);
  ASSERT_EQ(Load->memoperands().size(), 1u);
  // The argument must be the clone's own; a memory operand copied as it stands would still point
  // at the argument of "line".
  EXPECT_EQ(Load->memoperands()[0]->getValue(), Line->getFunction().getArg(0));
  EXPECT_EQ(Load->memoperands()[0]->getAddrSpace(), 1u);
  ++Load;
  ASSERT_EQ(Load->memoperands().size(), 1u);
  // Fixed objects have negative indices, so the single one, id 0 in the text, is -1. Its pseudo
  // value has to come from the clone's manager, as each machine function has its own.
  EXPECT_EQ(Load->memoperands()[0]->getPseudoValue(), Line->getPSVManager().getFixedStack(-1));
  EXPECT_TRUE(Line->verify(nullptr, "the clone", /*AbortOnError=*/false));
  // The source of this clone has no "late.codegen", so the node found here was attached by the
  // cloning itself.
  EXPECT_EQ(Line->getFunction().getMetadata("late.codegen") != nullptr, true);

  // The frame has the same objects under the same indices, and the
  // function record the source's kind and frame facts.
  const MachineFrameInfo &From = Fixture.mf("line")->getFrameInfo(), &To = Line->getFrameInfo();
  // The loop below uses one range for both frames, so the bounds are asserted first. With one
  // fixed and two ordinary objects it visits -1, 0 and 1.
  ASSERT_EQ(To.getObjectIndexBegin(), From.getObjectIndexBegin());
  ASSERT_EQ(To.getObjectIndexEnd(), From.getObjectIndexEnd());
  for (int I = From.getObjectIndexBegin(); I < From.getObjectIndexEnd(); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(To.getObjectSize(I), From.getObjectSize(I));
    EXPECT_EQ(To.getObjectOffset(I), From.getObjectOffset(I));
    EXPECT_EQ(To.getObjectAlign(I), From.getObjectAlign(I));
    EXPECT_EQ(To.isImmutableObjectIndex(I), From.isImmutableObjectIndex(I));
  }
  const auto &Info = SarvothMachineFunctionInfo::getOrCreate(*Line);
  EXPECT_EQ(Info.getShaderKind(), ShaderKind::Vertex);
  EXPECT_EQ(Info.getFPDistance(), 24u);
  EXPECT_EQ(Info.getFPSaveFrameIndex(), 1);
  EXPECT_EQ(Info.getReservedKinds(), std::set<int32_t>{11});
}

} // namespace

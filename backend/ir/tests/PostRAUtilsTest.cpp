//===- PostRAUtilsTest.cpp - Cleaning blocks and ordering instructions ----===//

#include "../../sched/tests/MIRFixture.h"

#include "SarvothPostRAUtils.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Checks two helpers on small hand-written machine functions: one strips KILLs and most implicit
// register operands from a block, the other ranks two instructions by a caller-supplied map. Each
// test parses this text afresh through MIRFixture, so stripping in one cannot disturb the other.
// The order of instructions in f matters, because the first test compares against a list in the
// same order and the second takes the first four by position.
const char BlockMIR[] = R"(
--- |
  define void @f() { ret void }
  define void @empty() { ret void }
...
---
name: f
body: |
  bb.0:
    $r2 = FMA_FMA_f32_RRR $r0, 0, $r1, 0, $r1, 0, 0, implicit-def $d1, implicit $r4, implicit $hiddenreg
    $r3 = ADD_CALL_NOSTACK_R $r0, 0, 0, implicit $r5
    ADD_BLEND_CO_v4f16_RRRR $d0, 0, $r60, 0, $r10, 0, $r11, 0, 0, implicit $r6
    FMA_VIEWPORT_TRANSFORM_STCVT_R $r0, 0, 0, implicit $r7
    KILL $r9, implicit $r9
    BUNDLE implicit $r8 {
      $r4 = ADD_CALL_NOSTACK_R $r0, 0, 0, implicit $r5
    }
    BUNDLE implicit $r8 {
      $r4 = FMA_MOV_i32_R $r0, 0, 0, implicit $r5
    }
    PSEUDO_RET 0
...
---
name: empty
body: |
  bb.0:
    PSEUDO_RET 0
...
)";

/// The implicit register operands of an instruction, as text.
std::string implicits(const MachineInstr &MI) {
  std::string Out;
  raw_string_ostream OS(Out);
  for (const MachineOperand &MO : MI.implicit_operands())
    if (MO.isReg())
      OS << printReg(MO.getReg(), MI.getMF()->getSubtarget().getRegisterInfo()) << " ";
  return OS.str();
}

TEST(PostRAUtilsTest, StripKillsAndImplicitDefs) {
  MIRFixture Fixture(BlockMIR);
  MachineFunction &MF = Fixture.mf("f");
  MachineBasicBlock &MBB = MF.front();
  EXPECT_TRUE(stripKillsAndImplicitDefs(MBB));
  std::vector<std::string> Seen;
  // instrs() also steps into bundles, while plain iteration over the block would stop at each
  // BUNDLE header and miss the instructions inside.
  for (const MachineInstr &MI : MBB.instrs())
    Seen.push_back(MF.getSubtarget().getInstrInfo()->getName(MI.getOpcode()).str() + ": " + implicits(MI));
  const std::vector<std::string> Expected = {
      "FMA_FMA_f32_RRR: $hiddenreg ",           // only the hidden register stays
      "ADD_CALL_NOSTACK_R: $r5 ",               // a call keeps them
      "ADD_BLEND_CO_v4f16_RRRR: $r6 ",          // message kind 2
      "FMA_VIEWPORT_TRANSFORM_STCVT_R: $r7 ",   // message kind 5
      "BUNDLE: $r8 ",                           // a bundle holding a call
      "ADD_CALL_NOSTACK_R: $r5 ",
      "BUNDLE: ",
      "FMA_MOV_i32_R: ",                        // bundled instructions are cleaned too
      "PSEUDO_RET: ",
  };
  EXPECT_EQ(Seen, Expected); // and the KILL is gone
  // The result reports whether anything changed, so a second run over the cleaned block must
  // return false.
  EXPECT_FALSE(stripKillsAndImplicitDefs(MBB));
  EXPECT_FALSE(stripKillsAndImplicitDefs(Fixture.mf("empty").front()));
}

TEST(PostRAUtilsTest, CompareInstrOrder) {
  MIRFixture Fixture(BlockMIR);
  MachineBasicBlock &MBB = Fixture.mf("f").front();
  auto I = MBB.instr_begin();
  const MachineInstr *A = &*I++, *B = &*I++, *C = &*I++, *D = &*I;
  DenseMap<const MachineInstr *, unsigned> Order;
  EXPECT_EQ(compareInstrOrder(Order, A, B), 0u);
  Order[A] = 4;
  Order[B] = 9;
  Order[C] = 4;
  struct {
    const MachineInstr *X, *Y;
    unsigned Result;
  } Cases[] = {{A, B, 1}, {B, A, 2}, {A, C, 0}, {A, A, 0}, {A, D, 1}, {D, B, 2}, {D, D, 0}};
  for (auto &Case : Cases)
    EXPECT_EQ(compareInstrOrder(Order, Case.X, Case.Y), Case.Result);
}

} // namespace

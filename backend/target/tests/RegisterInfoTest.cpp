//===- RegisterInfoTest.cpp - Reserved and preserved registers by kind ----===//

#include "TestTargets.h"

#include "SarvothMachineFunctionInfo.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"

#include "gtest/gtest.h"

#include <set>
#include <string>

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Checks which registers the back end reserves, preserves or treats as restricted for each kind of
// function. Every test builds a target machine, loads this module through a ModuleFixture and
// takes the MachineFunction of one function in it. State such as the call flag, the register limit
// or the frame-pointer save slot is set on that function before the register info is asked,
// because the answers depend on it. The metadata lists give a function its kind: helper stands in
// none of them and so is the ordinary function.
const char KindsIR[] = R"(
define void @kernel() !feature_set !20 { ret void }
define void @vs() { ret void }
define void @fs() { ret void }
define void @fs_blends() {
  call void @llvm.sarvoth.blend.v4f32()
  call void @llvm.sarvoth.blend.d3d()
  ret void
}
define void @fs_one_blend() {
  call void @llvm.sarvoth.blend.v4f32()
  ret void
}
define void @blend() { ret void }
define void @helper() { ret void }
define void @variant() !target_variants_flags !21 { ret void }
declare void @llvm.sarvoth.blend.v4f32()
declare void @llvm.sarvoth.blend.d3d()
!opencl.kernels = !{!0, !5}
!vertex.shaders = !{!1}
!fragment.shaders = !{!2, !3, !4}
!blend.shaders = !{!6}
!0 = !{void ()* @kernel}
!1 = !{void ()* @vs}
!2 = !{void ()* @fs}
!3 = !{void ()* @fs_blends}
!4 = !{void ()* @fs_one_blend}
!5 = !{void ()* @variant}
!6 = !{void ()* @blend}
; global_id_0 (1), workgroup_id_2 (25) and local_id_01 (5)
!20 = !{i32 33554466}
!21 = !{!"$0x1$0x100"}
)";

class RegisterInfoTest : public ::testing::Test {
protected:
  // Relies on R0 to R63 having consecutive numbers. The null, hidden and temporary registers lie
  // outside that range, so the expected sets need not list them. Names rather than numbers make a
  // failed comparison readable.
  std::set<std::string> reservedGPRs(const SarvothRegisterInfo &TRI, const MachineFunction &MF) {
    BitVector Reserved = TRI.getReservedRegs(MF);
    std::set<std::string> Out;
    for (unsigned R = Sarvoth::R0; R <= Sarvoth::R63; ++R)
      if (Reserved.test(R))
        Out.insert(TRI.getName(R));
    return Out;
  }
};

TEST_F(RegisterInfoTest, ReservedRegistersByKindAndCalls) {
  struct Case {
    const char *CPU;
    const char *Function;
    // Written straight into the frame info. The kernel's body is a bare return, so this flag alone
    // takes its expected set from empty to five registers.
    bool Calls;
    std::set<std::string> Reserved;
  };
  const Case Cases[] = {
      // A kernel without calls keeps the id registers allocatable.
      {"tQAx", "kernel", false, {}},
      // With a call: r63, the ids the module uses, and the stack pointer.
      {"tQAx", "kernel", true, {"R63", "R60", "R59", "R55", "R52"}},
      {"tQAx", "vs", true, {"R63", "R52"}},
      {"tQAx", "vs", false, {}},
      // Ordinary functions always: r63, the ids, the stack pointer.
      {"tQAx", "helper", false, {"R63", "R60", "R59", "R55", "R52"}},
      // A blend shader preserves its caller's registers: it needs the stack.
      {"tQAx", "blend", false, {"R52"}},
      // Variant flag 0x100 without malloced IDVs reserves r58 and r59.
      {"tQAx", "variant", false, {"R58", "R59"}},
      {"tQAx+mallocedidvs", "variant", false, {}},
      // Two blends in one fragment shader need the stack pointer; one does not.
      {"tQAx", "fs_blends", false, {"R52"}},
      {"tQAx", "fs_one_blend", false, {}},
  };
  for (const Case &C : Cases) {
    // Splits an optional feature off the core name: "tQAx+mallocedidvs" gives "tQAx" and
    // "mallocedidvs", and the plus sign is put back for the feature string. Without a plus sign FS
    // is empty and no feature is passed.
    auto [CPU, FS] = StringRef(C.CPU).split('+');
    auto TM = makeTargetMachine("sarvoth32", CPU, FS.empty() ? "" : ("+" + FS).str());
    // A new module for each case keeps the call flag set for one function from reaching the next
    // case.
    ModuleFixture Fixture(*TM, KindsIR);
    ASSERT_TRUE(Fixture.M);
    MachineFunction &MF = Fixture.mf(C.Function);
    // Must come before getReservedRegs, which gives a different answer for a kernel or vertex
    // shader once it has calls.
    MF.getFrameInfo().setHasCalls(C.Calls);
    const SarvothRegisterInfo &TRI = *TM->getSubtargetImpl()->getRegisterInfo();
    EXPECT_EQ(reservedGPRs(TRI, MF), C.Reserved) << C.CPU << " " << C.Function << " " << C.Calls;
    // Always reserved: the null registers, the hidden register, the temporaries.
    BitVector Reserved = TRI.getReservedRegs(MF);
    for (unsigned R : {Sarvoth::DN, Sarvoth::RN, Sarvoth::RN1, Sarvoth::HiddenReg, Sarvoth::T0,
                       Sarvoth::T7})
      EXPECT_TRUE(Reserved.test(R)) << TRI.getName(R);
  }
}

// Moves one function through two states: first the register limit alone reserves registers, then
// the limit is cleared and the reserved kinds alone do.
TEST_F(RegisterInfoTest, SelectedKindsAndTheRegisterLimit) {
  auto TM = makeTargetMachine("sarvoth32", "tWOx.r0p1");
  ModuleFixture Fixture(*TM, KindsIR);
  MachineFunction &MF = Fixture.mf("vs");
  const SarvothRegisterInfo &TRI = *TM->getSubtargetImpl()->getRegisterInfo();
  SarvothMachineFunctionInfo &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
  ASSERT_EQ(FI.getRegisterLimit(), 1u);

  std::set<std::string> Middle;
  // Limit 1 takes away the 32 registers r16 to r47 and leaves r0 to r15 and r48 to r63.
  for (unsigned I = 16; I <= 47; ++I)
    Middle.insert("R" + std::to_string(I));
  EXPECT_EQ(reservedGPRs(TRI, MF), Middle);

  FI.setRegisterLimit(0);
  // Kinds 1, 2 and 3 stand for r62, r61 and r60. Kinds 4 and 0 are listed too, yet their registers
  // r59 and r63 are not expected in the set.
  FI.getReservedKinds() = {1, 2, 3, 4, 0};
  EXPECT_EQ(reservedGPRs(TRI, MF), (std::set<std::string>{"R62", "R61", "R60"}));
  // A reserved 32-bit register reserves the tuples around it.
  BitVector Reserved = TRI.getReservedRegs(MF);
  // D30 is r60 and r61, and QUI58 is r58 to r62, so both hold reserved registers. D31 is r62 and
  // r63: one reserved half is enough. D29 is r58 and r59, both free.
  EXPECT_TRUE(Reserved.test(Sarvoth::D30));
  EXPECT_TRUE(Reserved.test(Sarvoth::QUI58));
  EXPECT_TRUE(Reserved.test(Sarvoth::D31));
  EXPECT_FALSE(Reserved.test(Sarvoth::D29));
}

// The query answers what would be reserved under the limit. It declines when the core has no limit
// or the function is already at limit 1; limits 0 and 2 both get an answer.
TEST_F(RegisterInfoTest, ReservedSetForTheRegisterLimitKeepsTheFunctionsLimit) {
  struct Case {
    const char *CPU;
    unsigned LimitBefore;
    bool Answers;
  };
  const Case Cases[] = {
      {"tQAx", 0, false}, // the core has no such limit
      {"tWOx.r0p1", 1, false},
      {"tWOx.r0p1", 0, true},
      {"tWOx.r0p1", 2, true},
  };
  for (const Case &C : Cases) {
    auto TM = makeTargetMachine("sarvoth32", C.CPU);
    ModuleFixture Fixture(*TM, KindsIR);
    MachineFunction &MF = Fixture.mf("kernel");
    const SarvothRegisterInfo &TRI = *TM->getSubtargetImpl()->getRegisterInfo();
    SarvothMachineFunctionInfo &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
    FI.setRegisterLimit(C.LimitBefore);
    // Three set bits are a size and content no real answer has, so the test can tell a replaced
    // vector from an untouched one.
    BitVector Out(3, true);
    EXPECT_EQ(TRI.getReservedRegsForRegisterLimit(MF, Out), C.Answers) << C.CPU << C.LimitBefore;
    // Holds for both outcomes: asking about the limit must not leave the function with a different
    // one.
    EXPECT_EQ(FI.getRegisterLimit(), C.LimitBefore) << "the function keeps its limit";
    if (C.Answers) {
      ASSERT_EQ(Out.size(), TRI.getNumRegs());
      // r16 and r47 are the ends of the middle range, and r15 and r48 lie just outside it. O10
      // covers r10 to r17 and is reserved because it reaches r16.
      EXPECT_TRUE(Out.test(Sarvoth::R16));
      EXPECT_TRUE(Out.test(Sarvoth::R47));
      EXPECT_TRUE(Out.test(Sarvoth::O10));
      EXPECT_FALSE(Out.test(Sarvoth::R15));
      EXPECT_FALSE(Out.test(Sarvoth::R48));
    } else {
      EXPECT_EQ(Out, BitVector(3, true)) << "left unchanged";
    }
  }
}

// Two separate answers are checked: whether the function preserves its caller's registers, and
// which callee-saved list it gets. A blend shader with flag 0 preserves nothing but still gets the
// ordinary list.
TEST_F(RegisterInfoTest, CallerRegistersAndCalleeSavedLists) {
  struct Case {
    // Appended to the module text, so its node number, 30, must not clash with those KindsIR
    // already uses.
    const char *Metadata;
    const char *Function;
    bool Preserves;
    // True when the list is empty, meaning its first entry is already the terminating 0.
    bool EntryList;
  };
  const Case Cases[] = {
      {"", "kernel", false, true},
      {"", "vs", false, true},
      {"", "helper", true, false},
      {"", "blend", true, false},
      {"!sarvoth.blendshader.preserve.registers = !{!30}\n!30 = !{i32 0}", "blend", false, false},
      {"!sarvoth.blendshader.preserve.registers = !{!30}\n!30 = !{i32 1}", "blend", true, false},
      // Malformed flags read as absent.
      {"!sarvoth.blendshader.preserve.registers = !{}", "blend", true, false},
      {"!sarvoth.blendshader.preserve.registers = !{!30}\n!30 = !{}", "blend", true, false},
      {"!sarvoth.blendshader.preserve.registers = !{!30}\n!30 = !{!\"0\"}", "blend", true, false},
      // The flag concerns blend shaders only.
      {"!sarvoth.blendshader.preserve.registers = !{!30}\n!30 = !{i32 0}", "helper", true, false},
  };
  auto TM = makeTargetMachine("sarvoth32", "tQAx");
  const SarvothRegisterInfo &TRI = *TM->getSubtargetImpl()->getRegisterInfo();
  for (const Case &C : Cases) {
    ModuleFixture Fixture(*TM, std::string(KindsIR) + C.Metadata + "\n");
    ASSERT_TRUE(Fixture.M) << C.Metadata;
    MachineFunction &MF = Fixture.mf(C.Function);
    EXPECT_EQ(TRI.preservesCallerRegisters(MF), C.Preserves) << C.Function << " " << C.Metadata;
    const MCPhysReg *List = TRI.getCalleeSavedRegs(&MF);
    EXPECT_EQ(*List == 0, C.EntryList) << C.Function;
    if (!C.EntryList) {
      EXPECT_EQ(List[0], Sarvoth::R16);
    }
    // The calling convention makes no difference: C and Fast must yield the same mask pointer for
    // each function.
    EXPECT_EQ(TRI.getCallPreservedMask(MF, CallingConv::C),
              TRI.getCallPreservedMask(MF, CallingConv::Fast));
  }
}

TEST_F(RegisterInfoTest, RestrictedRegisterUse) {
  auto TM = makeTargetMachine("sarvoth32", "tWOx.r0p1");
  const TargetInstrInfo &TII = *TM->getSubtargetImpl()->getInstrInfo();
  struct Case {
    unsigned Reg;
    bool Restricted;
  };
  // Tuples are chosen at the edges of r16 to r47. O8 ends at r15 and is free, while O9 covers r9
  // to r16 and is restricted through its last register. QUI12 likewise reaches r16, and Q3 stops
  // at r15.
  const Case Cases[] = {{Sarvoth::R15, false}, {Sarvoth::R16, true},  {Sarvoth::R47, true},
                        {Sarvoth::R48, false}, {Sarvoth::D7, false},  {Sarvoth::D8, true},
                        {Sarvoth::QUI12, true}, {Sarvoth::O8, false}, {Sarvoth::O9, true},
                        {Sarvoth::Q3, false}};
  for (const Case &C : Cases) {
    ModuleFixture Fixture(*TM, KindsIR);
    MachineFunction &MF = Fixture.mf("helper");
    EXPECT_FALSE(Sarvoth::usesRestrictedRegs(MF));
    MachineBasicBlock *MBB = MF.CreateMachineBasicBlock();
    // Creating a block does not insert it; until it is pushed, a walk over the function would not
    // see the instruction.
    MF.push_back(MBB);
    // IMPLICIT_DEF is target independent and takes a register of any width, so one opcode serves
    // singles and tuples alike.
    BuildMI(*MBB, MBB->end(), DebugLoc(), TII.get(TargetOpcode::IMPLICIT_DEF), C.Reg);
    EXPECT_EQ(Sarvoth::usesRestrictedRegs(MF), C.Restricted) << C.Reg;
  }
}

TEST_F(RegisterInfoTest, OnlyTheFramePointerHasAReservedSpillSlot) {
  auto TM = makeTargetMachine("sarvoth32", "tQAx");
  const SarvothRegisterInfo &TRI = *TM->getSubtargetImpl()->getRegisterInfo();
  ModuleFixture Fixture(*TM, KindsIR);
  MachineFunction &MF = Fixture.mf("helper");
  SarvothMachineFunctionInfo &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
  // A marker value that shows whether the call wrote to Index. For r52 it stays 99; for r53 Index
  // is written even when the answer is false.
  int Index = 99;
  EXPECT_FALSE(TRI.hasReservedSpillSlot(MF, Sarvoth::R52, Index));
  EXPECT_EQ(Index, 99);
  EXPECT_FALSE(TRI.hasReservedSpillSlot(MF, Sarvoth::R53, Index)) << "no save slot yet";
  EXPECT_EQ(Index, 0);
  // Frame indices below zero denote fixed objects in LLVM. Slot -1 is accepted as reserved, while
  // the ordinary slot 3 below is not.
  FI.setFPSaveFrameIndex(-1);
  EXPECT_TRUE(TRI.hasReservedSpillSlot(MF, Sarvoth::R53, Index));
  EXPECT_EQ(Index, -1);
  FI.setFPSaveFrameIndex(3);
  EXPECT_FALSE(TRI.hasReservedSpillSlot(MF, Sarvoth::R53, Index));
}

} // namespace

//===- InitializeRegisterValuesTest.cpp - Zeroed registers at entry -------===//

#include "../../sched/tests/MIRFixture.h"

#include "Sarvoth.h"
#include "SarvothMachineFunctionInfo.h"

#include "gtest/gtest.h"

#include <memory>
#include <set>

using namespace llvm;
using namespace sarvoth_test;

namespace {

/// An OpenCL kernel @k; its body follows.
#define KERNEL_MIR(Body)                                                                                               \
  "--- |\n  define void @k() { ret void }\n  !opencl.kernels = !{!0}\n  !0 = !{void ()* @k}\n...\n"                \
  "---\nname: k\nbody: |\n" Body

// The four moves touch eight registers: r5 to r8 as results, and r63, r48, r49 and r62 as sources.
// With no kind reserved, the test below expects exactly these eight to be zeroed.
const char KernelMIR[] = KERNEL_MIR(R"(
  bb.0:
    $r5 = FMA_MOV_i32_R $r63, 0, 0
    $r6 = FMA_MOV_i32_R $r48, 0, 0
    $r7 = FMA_MOV_i32_R $r49, 0, 0
    $r8 = FMA_MOV_i32_R $r62, 0, 0
    PSEUDO_RET 0
...
)");

bool runPass(MachineFunction &MF) {
  std::unique_ptr<FunctionPass> Pass(createSarvothInitializeRegisterValuesPass());
  return sarvoth_test::runMachineFunctionPass(*Pass, MF);
}

/// The registers the pass set to zero.
std::set<unsigned> zeroed(MachineFunction &MF) {
  std::set<unsigned> Regs;
  // The kernel's own moves use the register form FMA_MOV_i32_R, so matching the two immediate
  // forms with value 0 counts just what the pass added. The scan covers the first block, and
  // instrs() also looks inside bundles.
  for (const MachineInstr &MI : MF.front().instrs())
    if (MI.getOpcode() == Sarvoth::FMA_MOV_i32_I || MI.getOpcode() == Sarvoth::ADD_MOV_i32_I)
      if (MI.getOperand(1).isImm() && MI.getOperand(1).getImm() == 0)
        Regs.insert(MI.getOperand(0).getReg());
  return Regs;
}

TEST(InitializeRegisterValuesTest, SpecialRegistersThatAreReadKeepTheirValues) {
  struct {
    std::set<int32_t> Kinds;
    std::set<unsigned> Zeroed;
  } Cases[] = {
      {{}, {Sarvoth::R5, Sarvoth::R6, Sarvoth::R7, Sarvoth::R8, Sarvoth::R48, Sarvoth::R49, Sarvoth::R62,
            Sarvoth::R63}},
      // The return register (kind 0) is r63.
      {{0}, {Sarvoth::R5, Sarvoth::R6, Sarvoth::R7, Sarvoth::R8, Sarvoth::R48, Sarvoth::R49, Sarvoth::R62}},
      // A 64-bit kind keeps both of its halves: kind 25 is d24, r48 and r49.
      {{25, 12}, {Sarvoth::R5, Sarvoth::R6, Sarvoth::R7, Sarvoth::R8, Sarvoth::R63}},
  };
  for (auto &C : Cases) {
    // The pass changes the function, so every case parses its own copy.
    MIRFixture Fixture(KernelMIR);
    MachineFunction &MF = Fixture.mf("k");
    // The reserved kinds must be in place before the pass runs. In the last case kind 25 accounts
    // for r48 and r49, which leaves kind 12 for r62.
    SarvothMachineFunctionInfo::getOrCreate(MF).getReservedKinds() = C.Kinds;
    EXPECT_TRUE(runPass(MF));
    EXPECT_EQ(zeroed(MF), C.Zeroed) << C.Kinds.size();
  }
}

// The body touches r63 alone and kind 0 reserves it, so the pass must report no change and leave
// the block's size as it was.
TEST(InitializeRegisterValuesTest, NothingToSet) {
  const char MIR[] = KERNEL_MIR(R"(
  bb.0:
    $r63 = FMA_MOV_i32_R $r63, 0, 0
    PSEUDO_RET 0
...
)");
  MIRFixture Fixture(MIR);
  MachineFunction &MF = Fixture.mf("k");
  SarvothMachineFunctionInfo::getOrCreate(MF).getReservedKinds() = {0};
  unsigned Before = MF.front().size();
  EXPECT_FALSE(runPass(MF));
  EXPECT_EQ(MF.front().size(), Before);
}

} // namespace

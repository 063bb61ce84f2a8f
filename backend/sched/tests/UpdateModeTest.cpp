//===- UpdateModeTest.cpp - What the update-mode pass reports -------------===//

#include "MIRFixture.h"

#include "Sarvoth.h"
#include "SarvothSchedPasses.h"

#include "llvm/IR/Module.h"

#include "gtest/gtest.h"

#include <memory>

using namespace llvm;
using namespace sarvoth_test;

namespace {

/// A kernel whose block holds the given instructions before its return.
std::string kernel(StringRef Body) {
  return (R"(
--- |
  define void @k() { ret void }
...
---
name: k
tracksRegLiveness: true
body: |
  bb.0:
    liveins: $r0, $r61
)" + Body + R"(
    PSEUDO_RET 0
...
)")
      .str();
}

bool runUpdateMode(MachineFunction &MF) {
  std::unique_ptr<FunctionPass> Pass(createSarvothUpdateModePass());
  return runMachineFunctionPass(*Pass, MF);
}

bool hasDeadHiddenDef(const MachineInstr &MI) {
  for (const MachineOperand &MO : MI.implicit_operands())
    if (MO.isReg() && MO.getReg() == Sarvoth::HiddenReg && MO.isDef() && MO.isDead())
      return true;
  return false;
}

TEST(UpdateModeTest, ChangeIsReportedForCollectedLoadsOnly) {
  struct Case {
    const char *What;
    const char *Body;
    bool Changed;
  } Cases[] = {
      // A clobbering load (update 71) destroys the state but is not
      // collected; a load of a computed register neither.
      {"clobbering load", "    %0:gpregs = ADD_LD_VAR_II 1, 0, 2, 0, 24576\n", false},
      {"computed source",
       "    %0:gpregs = FMA_MOV_i32_R $r0, 0, 0\n    %1:gpregs = ADD_LD_VAR_RI %0, 0, 2, 0, 2048\n", false},
      {"one sample load", "    %0:gpregs = ADD_LD_VAR_II 1, 0, 2, 0, 2048\n", true},
      {"no varying load", "    %0:gpregs = FMA_MOV_i32_R $r0, 0, 0\n", false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    // With preload descriptors on the core: no varying load of the landed
    // tables has the descriptor fields, so none is preloaded and the
    // function gets no "sarvoth.varying.preload" entry.
    MIRFixture Fixture(kernel(C.Body), "tQAx", "+messagepreloaddescriptor");
    MachineFunction &MF = Fixture.mf("k");
    EXPECT_EQ(runUpdateMode(MF), C.Changed);
    EXPECT_EQ(Fixture.M->getNamedMetadata("sarvoth.varying.preload"), nullptr);
    for (const MachineInstr &MI : MF.front())
      if (MI.getOpcode() == Sarvoth::ADD_LD_VAR_II || MI.getOpcode() == Sarvoth::ADD_LD_VAR_RI)
        EXPECT_EQ(hasDeadHiddenDef(MI), !C.Changed);
  }
}

} // namespace

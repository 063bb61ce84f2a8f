//===- ModifiersPassTest.cpp - Placeholders become default words ----------===//

#include "../../target/tests/TestTargets.h"
#include "SarvothISAInfo.h"
#include "SarvothMIRPasses.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/TargetInstrInfo.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace sarvoth_test;

namespace {

const OperandRole ModifierRoles[] = {sourceModifierRole(0), sourceModifierRole(1), sourceModifierRole(2),
                                     sourceModifierRole(3), sourceModifierRole(4), sourceModifierRole(5),
                                     OperandRole::DstMod};

// Every opcode of the instruction set, every explicit operand holding the
// placeholder: exactly the modifier operands change, each to its role's
// default word (shifted by 4 for dst_mod), and a second pass changes nothing.
TEST(ModifiersPassTest, EveryPlaceholderOfEveryOpcodeTakesItsRoleDefault) {
  auto TM = makeTargetMachine("sarvoth32", "tQAx");
  MachineFunctionFixture Fixture(*TM);
  MachineFunction &MF = *Fixture.MF;
  const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
  unsigned Opcodes = 0, DstMods = 0;
  for (unsigned Opcode = 0; Opcode < TII.getNumOpcodes(); ++Opcode) {
    if (!Sarvoth::hasOpcodeRow(Opcode))
      continue;
    const MCInstrDesc &Desc = TII.get(Opcode);
    MachineInstr *MI = MF.CreateMachineInstr(Desc, DebugLoc(), /*NoImplicit=*/true);
    for (unsigned I = 0; I < Desc.getNumOperands(); ++I)
      MI->addOperand(MF, MachineOperand::CreateImm(Sarvoth::UnsetModifierWord));

    SmallVector<int64_t, 16> Expected(Desc.getNumOperands(), Sarvoth::UnsetModifierWord);
    for (OperandRole Role : ModifierRoles) {
      int Index = OperandRoleIterator::indexOfRole(Desc, Role);
      if (Index < 0)
        continue;
      uint64_t Word = Sarvoth::getRoleDefaultWord(Sarvoth::ModifierRoleCursor(Opcode, Role));
      DstMods += Role == OperandRole::DstMod;
      Expected[Index] = Role == OperandRole::DstMod ? Word << 4 : Word;
    }
    Sarvoth::fillDefaultModifiers(*MI);
    for (unsigned I = 0; I < Desc.getNumOperands(); ++I)
      ASSERT_EQ(MI->getOperand(I).getImm(), Expected[I]) << TII.getName(Opcode).str() << " operand " << I;
    EXPECT_FALSE(Sarvoth::fillDefaultModifiers(*MI)) << TII.getName(Opcode).str();
    MF.deleteMachineInstr(MI);
    ++Opcodes;
  }
  // The sweep saw the instruction set, not an empty table. (The landed
  // families all default to 0, so the words written are 0 today.)
  EXPECT_GT(Opcodes, 1000u);
  EXPECT_GT(DstMods, 1000u);
}

} // namespace

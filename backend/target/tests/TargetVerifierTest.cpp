//===- TargetVerifierTest.cpp - The target's own machine checks -----------===//

#include "TestTargets.h"

#include "SarvothClauseHelpers.h"
#include "SarvothInstrInfo.h"
#include "SarvothModifiers.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

#include "gtest/gtest.h"

#include <string>

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Checks the target's machine verifier by building single instructions by hand and comparing the
// message it returns, where null means no problem. The tests cover the convergence of
// texture-compute instructions, the form of their descriptor operand, the sizes in copies and the
// level-of-detail modifier of texture samples. The module has two functions, and only fs is listed
// as a fragment shader, so one instruction can be judged in both settings. Instructions are
// appended to a function's single block and stay there until the test ends, which the
// whole-function check in the copy test relies on.
const char ShadersIR[] = R"(
define void @fs() { ret void }
define void @kernel() { ret void }
!fragment.shaders = !{!0}
!0 = !{void ()* @fs}
)";

// The tests compare these messages as whole strings, so they must match the verifier's text
// character for character, spelling included.
const char TexcMessage[] = "TEXC opcode is/isn't convergent and shouldn't/should be!";
const char DescriptorMessage[] = "Third operand ins't a constant descriptor?";
const char CopyMessage[] = "Copy expected to have a subregister attached to the input operand";

class TargetVerifierTest : public ::testing::Test {
protected:
  TargetVerifierTest() : TM(makeTargetMachine("sarvoth32")), Module(*TM, ShadersIR) {}

  // The first request for a function gives it a block; later requests return the same one, so
  // instructions from several calls collect there in order.
  MachineBasicBlock &block(StringRef Function) {
    MachineFunction &MF = Module.mf(Function);
    if (MF.empty())
      MF.push_back(MF.CreateMachineBasicBlock());
    return MF.front();
  }

  /// A texture-compute instruction whose third source is Src2.
  MachineInstr &texc(StringRef Function, unsigned Opcode, MachineOperand Src2) {
    MachineBasicBlock &MBB = block(Function);
    // The destination is operand 0 and each of the two register sources is followed by an
    // immediate, which puts Src2 at index 5, where the verifier looks for the descriptor.
    return *BuildMI(MBB, MBB.end(), DebugLoc(), TM->getInstrInfo()->get(Opcode), Sarvoth::R4)
                .addReg(Sarvoth::R0)
                .addImm(0)
                .addReg(Sarvoth::R1)
                .addImm(0)
                .add(Src2)
                .addImm(0)
                .addImm(0);
  }

  // TM is declared before Module because Module is constructed from it, and it outlives the
  // machine functions since members are destroyed in reverse order.
  std::unique_ptr<SarvothTargetMachine> TM;
  ModuleFixture Module;
};

TEST_F(TargetVerifierTest, TextureComputeConvergence) {
  // Descriptor, whether it needs a convergent instruction in a fragment
  // shader and elsewhere.
  struct Case {
    // With bit 11 set, or bits 2 and 3 both set, the operation from bit 12 up decides: 5 needs
    // convergence, while 3 and 7 need it only with bits 20 and 22 both set. So 0x5800 needs it and
    // 0x4800 does not. Bit 2 without bit 3 needs it in fragment shaders only, for operation 5
    // (0x5004) and operation 0 (0x4) alike.
    uint32_t Descriptor;
    bool InFragment, Elsewhere;
  } Cases[] = {
      {1u << 11 | 5u << 12, true, true},                         // operation 5
      {1u << 11 | 4u << 12, false, false},                       // operation 4
      {1u << 11 | 3u << 12 | 1u << 20 | 1u << 22, true, true},   // 3, LOD bits both set
      {1u << 11 | 7u << 12 | 1u << 20 | 1u << 22, true, true},   // 7, LOD bits both set
      {1u << 11 | 7u << 12 | 1u << 20, false, false},            // 7, one LOD bit
      {1u << 11 | 3u << 12 | 1u << 22, false, false},            // 3, the other
      {1u << 11 | 6u << 12 | 1u << 20 | 1u << 22, false, false}, // any other operation
      {1u << 11, false, false},
      {3u << 2 | 5u << 12, true, true},                          // bits 2 and 3 instead of 11
      {3u << 2 | 4u << 12, false, false},
      {1u << 2 | 5u << 12, true, false},                         // bit 2 alone: fragment shaders
      {1u << 2, true, false},
      {2u << 2 | 5u << 12, false, false},                        // bit 3 alone
      {5u << 12, false, false},
      {0xFFFFFFFFu, true, true},                                 // 7 with both LOD bits
  };
  for (const Case &K : Cases)
    for (StringRef Function : {"fs", "kernel"})
      for (unsigned Opcode : {Sarvoth::ADD_TEXC_CONV_i32_RRR, Sarvoth::ADD_TEXC_NOCONV_i64_RRR,
                              Sarvoth::ADD_TEXC_ARG_CONV_i160_RRRR, Sarvoth::ADD_TEXC_ARG_NOCONV_i96_RRRR}) {
        bool Needed = Function == "fs" ? K.InFragment : K.Elsewhere;
        // Bit 40 lies above the 32-bit descriptor and must not change the verdict. Widening from
        // uint32_t adds no sign bits, so 0xFFFFFFFF stays a positive value.
        MachineInstr &MI = texc(Function, Opcode, MachineOperand::CreateImm(int64_t(K.Descriptor) | 1ll << 40));
        SCOPED_TRACE(testing::Message() << std::hex << K.Descriptor << " " << Function.str() << " "
                                        << TM->getInstrInfo()->getName(Opcode).str());
        const char *Problem = Sarvoth::verifyInstruction(MI);
        // A mismatch in either direction, a convergent opcode that need not be or a plain one that
        // should be, gives the same message.
        if (MI.isConvergent() == Needed)
          EXPECT_EQ(Problem, nullptr);
        else
          EXPECT_STREQ(Problem, TexcMessage);
      }
}

TEST_F(TargetVerifierTest, ConvergentFlagFollowsTheOpcode) {
  // The table above holds both answers only if the forms differ.
  const TargetInstrInfo &TII = *TM->getInstrInfo();
  EXPECT_TRUE(TII.get(Sarvoth::ADD_TEXC_CONV_i32_RRR).isConvergent());
  EXPECT_TRUE(TII.get(Sarvoth::ADD_TEXC_ARG_CONV_i160_RRIR).isConvergent());
  EXPECT_FALSE(TII.get(Sarvoth::ADD_TEXC_NOCONV_i64_RRR).isConvergent());
  EXPECT_FALSE(TII.get(Sarvoth::ADD_TEXC_ARG_NOCONV_i160_RRIR).isConvergent());
}

TEST_F(TargetVerifierTest, DescriptorMustBeAnImmediate) {
  // With a register in the slot there is no descriptor value to judge, so the answer is the
  // descriptor message and not the convergence one.
  MachineInstr &Register = texc("kernel", Sarvoth::ADD_TEXC_CONV_i32_RRR, MachineOperand::CreateReg(Sarvoth::R2, false));
  EXPECT_STREQ(Sarvoth::verifyInstruction(Register), DescriptorMessage);
  // Operands missing: the descriptor slot would be the destination
  // modifiers, or past the end.
  MachineBasicBlock &MBB = block("kernel");
  const MCInstrDesc &Desc = TM->getInstrInfo()->get(Sarvoth::ADD_TEXC_NOCONV_i32_RRR);
  // BuildMI accepts an instruction with fewer operands than its description lists; this one has
  // only its destination.
  MachineInstrBuilder Short = BuildMI(MBB, MBB.end(), DebugLoc(), Desc, Sarvoth::R4);
  EXPECT_STREQ(Sarvoth::verifyInstruction(*Short), DescriptorMessage);
  // Now there are six operands with the descriptor at index 5, which is still refused because no
  // operand follows it.
  Short.addReg(Sarvoth::R0).addImm(0).addReg(Sarvoth::R1).addImm(0).addImm(0);
  EXPECT_STREQ(Sarvoth::verifyInstruction(*Short), DescriptorMessage) << "descriptor in the last operand";
  // A seventh operand is enough. The descriptor is 0, which needs no convergence, and the opcode
  // is a non-convergent form, so nothing is reported.
  Short.addImm(0);
  EXPECT_EQ(Sarvoth::verifyInstruction(*Short), nullptr);
}

TEST_F(TargetVerifierTest, Copies) {
  MachineBasicBlock &MBB = block("kernel");
  MachineRegisterInfo &MRI = MBB.getParent()->getRegInfo();
  const TargetInstrInfo &TII = *TM->getInstrInfo();
  // For virtual registers the register class gives the size: Pair is 64 bits wide, Single 32.
  Register Pair = MRI.createVirtualRegister(&Sarvoth::GP64RegsRegClass);
  Register Single = MRI.createVirtualRegister(&Sarvoth::GPRegsRegClass);
  // A SubReg of 0 means that the whole source register is read.
  auto copy = [&](Register Dst, Register Src, unsigned SubReg = 0) -> MachineInstr & {
    return *BuildMI(MBB, MBB.end(), DebugLoc(), TII.get(TargetOpcode::COPY), Dst).addReg(Src, 0, SubReg);
  };
  struct Case {
    // The copies are built while this table is initialised, so they stand in the block in table
    // order. A copy is reported when its two sizes differ in either direction; reading subreg_0 of
    // Pair makes the source 32 bits and settles the difference.
    MachineInstr &MI;
    bool Reported;
  } Cases[] = {
      {copy(Sarvoth::R1, Sarvoth::R2), false},
      {copy(Sarvoth::D1, Sarvoth::D2), false},
      {copy(Sarvoth::R1, Sarvoth::D2), true}, // 64 into 32 bits
      {copy(Single, Sarvoth::R2), false},
      {copy(Single, Pair), true},
      {copy(Single, Pair, Sarvoth::subreg_0), false},
      {copy(Pair, Single), true},
  };
  for (unsigned I = 0; I < std::size(Cases); ++I) {
    SCOPED_TRACE(I);
    if (Cases[I].Reported)
      EXPECT_STREQ(Sarvoth::verifyInstruction(Cases[I].MI), CopyMessage);
    else
      EXPECT_EQ(Sarvoth::verifyInstruction(Cases[I].MI), nullptr);
  }

  // The whole function: every problem on a line of its own, and the count.
  testing::internal::CaptureStderr();
  // The block holds just the seven copies above. Three of them are faulty: R1 from D2, Single from
  // Pair, and Pair from Single.
  unsigned Problems = Sarvoth::verifyMachineFunction(*MBB.getParent());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(CopyMessage) + "\n" + CopyMessage + "\n" + CopyMessage + "\n");
  EXPECT_EQ(Problems, 3u);
}

TEST_F(TargetVerifierTest, TextureLodAgreement) {
  // A simple 2D sample of a computed level of detail takes derivatives across
  // the quad: its convergent form must hold "computed_lod", the other form
  // must not. The varying-texture forms have no level-of-detail family: they
  // read as without it, and are not convergent.
  MachineBasicBlock &MBB = block("fs");
  const TargetInstrInfo &TII = *TM->getInstrInfo();
  const char LodMessage[] = "TEXS_2D opcode doesn't agree with it's LOD modifier!";
  // Encodes one modifier name for the destination-modifier role of the opcode. The first member of
  // encodeModifiers' result is true on failure, hence the EXPECT_FALSE.
  auto word = [](unsigned Opcode, const char *Name) {
    Sarvoth::ModifierRoleCursor DstMod(Opcode, OperandRole::DstMod);
    uint64_t Word = 0;
    uint16_t Id = uint16_t(Sarvoth::lookupModifierName(Name));
    EXPECT_FALSE(Sarvoth::encodeModifiers(DstMod, &Id, 1, Word, true).first) << Name;
    // The operand holds the encoded modifiers from bit 4 up, so an encoded 0x3 would become 0x30.
    return Word << 4;
  };
  struct Case {
    unsigned Opcode;
    const char *Lod;
    // For the TEXS_2D forms, Reported is true exactly when holding computed_lod and being
    // convergent disagree: zero_lod on a convergent form is reported, and so is computed_lod on a
    // non-convergent one.
    bool Convergent, Reported;
  } Cases[] = {
      {Sarvoth::ADD_TEXS_2D_LOD_v4f32_RRII, "computed_lod", true, false},
      {Sarvoth::ADD_TEXS_2D_LOD_v4f16_RRRR, "zero_lod", true, true},
      {Sarvoth::ADD_TEXS_2D_NOLOD_v4f16_RRRR, "zero_lod", false, false},
      {Sarvoth::ADD_TEXS_2D_NOLOD_v4f32_RRII, "computed_lod", false, true},
      {Sarvoth::ADD_VAR_TEX_W_CONV_v4f32_II, nullptr, false, false},
      {Sarvoth::ADD_VAR_TEX_W_NOCONV_v4f16_RR, nullptr, false, false},
  };
  for (const Case &C : Cases) {
    const MCInstrDesc &Desc = TII.get(C.Opcode);
    SCOPED_TRACE(TII.getName(C.Opcode).str() + (C.Lod ? std::string(" ") + C.Lod : std::string()));
    MachineInstrBuilder B = BuildMI(MBB, MBB.end(), DebugLoc(), Desc, Sarvoth::Q1);
    // Every operand between the destination and the last becomes a zero immediate, even where the
    // form takes registers, as the expected results turn on the opcode and the last operand. With
    // one destination and eight operands, indices 1 to 6 are filled here and index 7 gets the
    // modifier word.
    for (unsigned I = Desc.getNumDefs(); I + 1 < Desc.getNumOperands(); ++I)
      B.addImm(0);
    B.addImm(C.Lod ? int64_t(word(C.Opcode, C.Lod)) : 0);
    EXPECT_EQ(Desc.isConvergent(), C.Convergent);
    if (C.Reported)
      EXPECT_STREQ(Sarvoth::verifyInstruction(*B), LodMessage);
    else
      EXPECT_EQ(Sarvoth::verifyInstruction(*B), nullptr);
  }
}

} // namespace

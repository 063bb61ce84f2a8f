//===- FrameLoweringTest.cpp - Stack frames of the GPU --------------------===//

#include "SarvothFrameLowering.h"
#include "SarvothInstrInfo.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothShaderABI.h"
#include "SarvothSubtarget.h"
#include "TestTargets.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"

#include <string>
#include <thread>

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Lowers the stack frames of small hand-built functions and compares the instructions left in a
// block with written-out opcode lists. FrameTest holds one function whose single block starts with
// a return pseudo: make() has to run first, then frame() sets the frame properties and emits
// prologue and epilogue into that same block, and opcodes() reads the result back. The name given
// to make() matters, since an __entry_ name brings stack set-up that a plain name does not. The
// register-covering test needs only the register tables and prints its sets through regNames,
// which joins names in register-number order.
std::string regNames(const TargetRegisterInfo &TRI, const BitVector &Regs) {
  std::string Out;
  for (unsigned Reg : Regs.set_bits())
    Out += (Out.empty() ? "" : " ") + std::string(TRI.getName(Reg));
  return Out;
}

TEST(FrameLoweringTest, CoveringRegistersWithTuples) {
  auto TM = makeTargetMachine("sarvoth32");
  const SarvothRegisterInfo &TRI = *TM->getSubtargetImpl()->getRegisterInfo();
  struct {
    // Both ends belong to the run. The expected names show that tuples start at aligned registers:
    // r5 and r6 stay two singles because a pair starts at an even number, while r60 to r63 fit
    // q15, as 4 * 15 = 60.
    unsigned First, Last;
    const char *Expected;
  } Cases[] = {
      {1, 9, "d1 q1 r1 d4"}, // r1, d1 (r2-r3), q1 (r4-r7), d4 (r8-r9), in register order
      {2, 4, "p1"},
      {5, 6, "r5 r6"},
      {0, 7, "q0 q1"},
      {3, 3, "r3"},
      {6, 6, "r6"},
      {1, 3, "r1 d1"},
      {1, 4, "r1 p1"},
      {2, 7, "d1 q1"},
      {60, 63, "q15"},
      {61, 63, "r61 d31"},
  };
  for (auto &C : Cases) {
    BitVector Regs(TRI.getNumRegs());
    // Adding N to R0 relies on the R registers having consecutive numbers.
    for (unsigned N = C.First; N <= C.Last; ++N)
      Regs.set(Sarvoth::R0 + N);
    // The set is rewritten in place: from here on Regs holds the covering tuples, not the single
    // registers put in above.
    SarvothFrameLowering::coverWithTuples(TRI, Regs);
    // Compare as sets of names.
    std::set<std::string> Got, Want;
    // The expected names are written in lower case, so the register names are lowered before they
    // are compared.
    for (unsigned Reg : Regs.set_bits())
      Got.insert(StringRef(TRI.getName(Reg)).lower());
    for (StringRef Name : split(C.Expected, ' '))
      Want.insert(Name.str());
    EXPECT_EQ(Got, Want) << "r" << C.First << "..r" << C.Last << ": " << regNames(TRI, Regs);
  }
  // Two runs are covered separately; other registers are dropped.
  BitVector Regs(TRI.getNumRegs());
  Regs.set(Sarvoth::R1);
  Regs.set(Sarvoth::R3);
  Regs.set(Sarvoth::T0);
  SarvothFrameLowering::coverWithTuples(TRI, Regs);
  // Comparing one joined string also catches a T0 left in the set, or a tuple that bridges the gap
  // at R2.
  EXPECT_EQ(regNames(TRI, Regs), regNames(TRI, [&] {
              BitVector B(TRI.getNumRegs());
              B.set(Sarvoth::R1);
              B.set(Sarvoth::R3);
              return B;
            }()));
}

struct FrameTest : ::testing::Test {
  void make(StringRef Name) {
    TM = makeTargetMachine("sarvoth32");
    Fixture = std::make_unique<MachineFunctionFixture>(*TM, Name);
    MF = Fixture->MF;
    TFL = static_cast<const SarvothFrameLowering *>(MF->getSubtarget().getFrameLowering());
    TII = MF->getSubtarget().getInstrInfo();
    MBB = MF->CreateMachineBasicBlock();
    MF->push_back(MBB);
    // By the end of frame() this pseudo has become the real return, which is why the opcode lists
    // below end in FMA_and_ADD_RETURN_i32_RR.
    BuildMI(MBB, DebugLoc(), TII->get(Sarvoth::PSEUDO_RET)).addImm(0);
  }

  // The properties are set before lowering reads them; a variable-sized object is what makes a
  // function need a frame pointer. Callee saves are determined ahead of the prologue, and the
  // resulting set is dropped because the tests look at instructions and frame objects instead.
  // Prologue and epilogue share one block, so their instructions come out as one list.
  void frame(bool VariableSized, bool Calls) {
    MachineFrameInfo &MFI = MF->getFrameInfo();
    if (VariableSized)
      MFI.CreateVariableSizedObject(Align(4), nullptr);
    MFI.setHasCalls(Calls);
    BitVector Saved;
    TFL->determineCalleeSaves(*MF, Saved, nullptr);
    TFL->emitPrologue(*MF, *MBB);
    TFL->emitEpilogue(*MF, *MBB);
  }

  // Copies the opcodes in block order, so the list stays usable after make() has replaced the
  // function.
  std::vector<unsigned> opcodes() {
    std::vector<unsigned> Out;
    for (MachineInstr &MI : *MBB)
      Out.push_back(MI.getOpcode());
    return Out;
  }

  // Declared ahead of Fixture, so at the end of a test the function is destroyed before the
  // machine it was built for.
  std::unique_ptr<SarvothTargetMachine> TM;
  std::unique_ptr<MachineFunctionFixture> Fixture;
  MachineFunction *MF = nullptr;
  const SarvothFrameLowering *TFL = nullptr;
  const TargetInstrInfo *TII = nullptr;
  MachineBasicBlock *MBB = nullptr;
};

TEST_F(FrameTest, FramePointerOfAnOrdinaryFunction) {
  make("dynamic");
  frame(/*VariableSized=*/true, /*Calls=*/true);
  EXPECT_TRUE(TFL->hasFP(*MF));
  // The size of the variable part is unknown at compile time, so call space cannot be set aside
  // once in the prologue; SP moves around each call instead, as CallFramePseudos shows.
  EXPECT_FALSE(TFL->hasReservedCallFrame(*MF));
  EXPECT_TRUE(TFL->canSimplifyCallFramePseudos(*MF));
  // Save FP, FP = SP; then SP = FP, reload FP, return. No SP initialisation.
  EXPECT_EQ(opcodes(), (std::vector<unsigned>{Sarvoth::FMA_and_ADD_STORE_sBI_i32_RIIII, Sarvoth::FMA_IADD_i32_RI,
                                              Sarvoth::FMA_ISUB_i32_RI, Sarvoth::FMA_and_ADD_LOAD_sBI_i32_RIII,
                                              Sarvoth::FMA_and_ADD_RETURN_i32_RR}));
  auto &FI = SarvothMachineFunctionInfo::getOrCreate(*MF);
  MachineFrameInfo &MFI = MF->getFrameInfo();
  int Slot = FI.getFPSaveFrameIndex();
  // A fixed object has a set offset, so the old FP lands in the 8 bytes at offset 0 whatever else
  // the function allocates.
  EXPECT_TRUE(MFI.isFixedObjectIndex(Slot));
  EXPECT_EQ(MFI.getObjectSize(Slot), 8);
  EXPECT_EQ(MFI.getObjectOffset(Slot), 0);
  auto It = MBB->begin();
  EXPECT_EQ(It->getOperand(0).getReg(), Sarvoth::R53);
  // The address is still a frame index at this point; the same index on the reload below ties the
  // two together.
  EXPECT_TRUE(It->getOperand(4).isFI());
  EXPECT_EQ(It->getOperand(4).getIndex(), Slot);
  ++It;
  EXPECT_EQ(It->getOperand(0).getReg(), Sarvoth::R53);
  EXPECT_EQ(It->getOperand(1).getReg(), Sarvoth::R52);
  // SP is computed from FP and not from its own last value, which drops the variable-sized part
  // whatever its size.
  ++It;
  EXPECT_EQ(It->getOperand(0).getReg(), Sarvoth::R52);
  EXPECT_EQ(It->getOperand(1).getReg(), Sarvoth::R53);
  // The reload has to follow that step, as it overwrites R53, from which SP was just computed.
  ++It;
  EXPECT_EQ(It->getOperand(0).getReg(), Sarvoth::R53);
  EXPECT_EQ(It->getOperand(1).getIndex(), Slot);
  // FP and SP are live into the function.
  EXPECT_TRUE(MF->getRegInfo().isLiveIn(Sarvoth::R52));
  EXPECT_TRUE(MF->getRegInfo().isLiveIn(Sarvoth::R53));
}

TEST_F(FrameTest, FramePointerOfAnEntryPoint) {
  make("__entry_dynamic");
  frame(/*VariableSized=*/true, /*Calls=*/true);
  // SP and FP start at 0; FP is not reloaded for a caller.
  EXPECT_EQ(opcodes(), (std::vector<unsigned>{Sarvoth::FMA_MOV_i32_I, Sarvoth::FMA_MOV_i32_I,
                                              Sarvoth::FMA_and_ADD_STORE_sBI_i32_RIIII, Sarvoth::FMA_IADD_i32_RI,
                                              Sarvoth::FMA_ISUB_i32_RI, Sarvoth::FMA_and_ADD_RETURN_i32_RR}));
}

// A function whose variable arguments need the shader ABI object gets the
// same prologue as one that does not; the object is made once for the
// process, whichever compilation thread asks first.
TEST_F(FrameTest, ShaderABISetupEmitsNothing) {
  make("__entry_dynamic");
  frame(/*VariableSized=*/true, /*Calls=*/true);
  std::vector<unsigned> Plain = opcodes();

  make("__entry_dynamic");
  SarvothMachineFunctionInfo::getOrCreate(*MF).setNeedsShaderABISetup(true);
  frame(/*VariableSized=*/true, /*Calls=*/true);
  EXPECT_EQ(opcodes(), Plain);

  std::vector<SarvothShaderABI *> Seen(8);
  std::vector<std::thread> Threads;
  // The lambda captures the vector element itself, so each thread writes its own entry. Seen has
  // its full size before the first thread starts and is not resized, which keeps those references
  // valid, and it is read only after the joins.
  for (SarvothShaderABI *&Slot : Seen)
    Threads.emplace_back([&Slot] { Slot = &getSarvothShaderABI(); });
  for (std::thread &T : Threads)
    T.join();
  for (SarvothShaderABI *Object : Seen)
    EXPECT_EQ(Object, &getSarvothShaderABI());
}

TEST_F(FrameTest, NoInitialisationWhenAsked) {
  make("__entry_main");
  // The option is shared by the whole process, so it is put back right after lowering; otherwise
  // the tests that run later would lose their SP set-up.
  OptNoInitSP = true;
  frame(/*VariableSized=*/false, /*Calls=*/true);
  OptNoInitSP = false;
  EXPECT_EQ(opcodes(), std::vector<unsigned>{Sarvoth::FMA_and_ADD_RETURN_i32_RR});
}

TEST_F(FrameTest, CallFramePseudos) {
  for (bool VariableSized : {false, true}) {
    make("caller");
    MachineFrameInfo &MFI = MF->getFrameInfo();
    if (VariableSized)
      MFI.CreateVariableSizedObject(Align(4), nullptr);
    // Removes the return pseudo, so the block holds nothing but what the call-frame pseudos turn
    // into.
    MBB->clear();
    BuildMI(MBB, DebugLoc(), TII->get(Sarvoth::C_CALL_SETUP_i32)).addImm(16).addImm(0);
    BuildMI(MBB, DebugLoc(), TII->get(Sarvoth::C_CALL_DESTROY_i32)).addImm(16).addImm(0);
    BuildMI(MBB, DebugLoc(), TII->get(Sarvoth::C_CALL_SETUP_i32)).addImm(0).addImm(0);
    // Elimination erases the pseudo and returns where to go on, so the loop must not advance the
    // iterator itself.
    for (auto It = MBB->begin(); It != MBB->end();)
      It = TFL->eliminateCallFramePseudoInstr(*MF, *MBB, It);
    if (!VariableSized) {
      EXPECT_TRUE(MBB->empty());
      continue;
    }
    // The stack pointer moves; a zero amount emits nothing.
    ASSERT_EQ(MBB->size(), 2u);
    // The stack grows up, so call set-up adds the 16 bytes and the matching destroy subtracts
    // them.
    EXPECT_EQ(MBB->front().getOpcode(), Sarvoth::FMA_IADD_i32_RI);
    EXPECT_EQ(MBB->front().getOperand(3).getImm(), 16);
    EXPECT_EQ(MBB->back().getOpcode(), Sarvoth::FMA_ISUB_i32_RI);
  }
}

TEST_F(FrameTest, OpcodeChoicesAndCalleeSaves) {
  make("helper");
  EXPECT_EQ(TFL->getSPAdjustOpcode(true), unsigned(Sarvoth::FMA_IADD_i32_RI));
  EXPECT_EQ(TFL->getSPAdjustOpcode(false), unsigned(Sarvoth::FMA_ISUB_i32_RI));
  EXPECT_EQ(TFL->getMovImmOpcode(), unsigned(Sarvoth::FMA_MOV_i32_I));
  EXPECT_EQ(TFL->getStackAlign(), Align(128));
  EXPECT_EQ(TFL->getStackGrowthDirection(), TargetFrameLowering::StackGrowsUp);

  // A 64-bit adjustment is one shifted add of the (negated) amount.
  TFL->emitSPAdjustment(*MF, *MBB, MBB->begin(), DebugLoc(), Sarvoth::FMA_ISUB_i64_RI, Sarvoth::D26,
                        Sarvoth::D26, 24);
  // A subtraction of 24 was asked for and placed at the front, before the return pseudo, so the
  // first instruction is the one to look at.
  EXPECT_EQ(MBB->front().getOpcode(), Sarvoth::FMA_and_ADD_SHADDX_iBI64_RRIII);
  EXPECT_EQ(MBB->front().getOperand(5).getImm(), -24);
}

} // namespace

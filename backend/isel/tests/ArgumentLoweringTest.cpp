//===- ArgumentLoweringTest.cpp - Arguments, returns and calls in the DAG -===//

#include "LoweringFixture.h"

#include "SarvothMachineFunctionInfo.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace sarvoth_test;

namespace {

const char KernelIR[] = R"(
define void @kernel(i8 signext %c, float %f, i64 %l, <4 x float> %v, double %d) {
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i8, float, i64, <4 x float>, double)* @kernel}
)";

// A kernel reads each argument from the FAU word its slot lies in, retyped
// or truncated to the argument's type.
TEST(ArgumentLoweringTest, KernelArgumentsAreReadFromTheirUniformWords) {
  LoweringFixture Fixture(KernelIR, "kernel");
  auto InVals = Fixture.lowerArguments();
  ASSERT_EQ(InVals.size(), 5u);

  // char: slot 26, the low half of word 13, sign extension asserted.
  SDValue Char = InVals[0];
  ASSERT_EQ(Char.getOpcode(), ISD::TRUNCATE);
  EXPECT_EQ(Char.getValueType(), EVT(MVT::i8));
  SDValue Assert = Char.getOperand(0);
  ASSERT_EQ(Assert.getOpcode(), ISD::AssertSext);
  EXPECT_EQ(cast<VTSDNode>(Assert.getOperand(1))->getVT(), EVT(MVT::i8));
  EXPECT_EQ(fauRead(Assert.getOperand(0)), std::make_pair(std::string("u13"), uint64_t(1)));
  EXPECT_EQ(Assert.getOperand(0).getValueType(), EVT(MVT::i32));

  // float: slot 27, the high half, seen as f32.
  ASSERT_EQ(InVals[1].getOpcode(), SarvothISD::PROPAGATE_REGISTER);
  EXPECT_EQ(InVals[1].getValueType(), EVT(MVT::f32));
  EXPECT_EQ(fauRead(InVals[1].getOperand(0)), std::make_pair(std::string("u13"), uint64_t(2)));

  // long: word 14 whole.
  EXPECT_EQ(fauRead(InVals[2]), std::make_pair(std::string("u14"), uint64_t(0)));
  EXPECT_EQ(InVals[2].getValueType(), EVT(MVT::i64));

  // float4: words 15 and 16, each split into two elements.
  SDValue Vector = InVals[3];
  ASSERT_EQ(Vector.getOpcode(), ISD::BUILD_VECTOR);
  ASSERT_EQ(Vector.getNumOperands(), 4u);
  for (unsigned I = 0; I != 4; ++I) {
    SDValue Element = Vector.getOperand(I);
    ASSERT_EQ(Element.getOpcode(), ISD::EXTRACT_VECTOR_ELT) << I;
    EXPECT_EQ(Element.getConstantOperandVal(1), I % 2);
    SDValue Word = Element.getOperand(0);
    ASSERT_EQ(Word.getOpcode(), ISD::BITCAST);
    EXPECT_EQ(Word.getValueType(), EVT(MVT::v2f32));
    EXPECT_EQ(fauRead(Word.getOperand(0)),
              std::make_pair(std::string(I < 2 ? "u15" : "u16"), uint64_t(0)));
  }

  // double: word 17, seen as f64.
  ASSERT_EQ(InVals[4].getOpcode(), SarvothISD::PROPAGATE_REGISTER);
  EXPECT_EQ(InVals[4].getValueType(), EVT(MVT::f64));
  EXPECT_EQ(fauRead(InVals[4].getOperand(0)), std::make_pair(std::string("u17"), uint64_t(0)));
  EXPECT_TRUE(Fixture.Reports.empty());
}

// Arguments of an ordinary function: registers are live-ins, stack
// arguments lie below the frame, f16 comes back from f32.
TEST(ArgumentLoweringTest, FunctionArgumentsComeFromRegistersAndTheStack) {
  std::string IR = "define void @f(half %h";
  for (unsigned I = 0; I != 16; ++I)
    IR += ", i32 %a" + std::to_string(I);
  IR += ") { ret void }";
  LoweringFixture Fixture(IR, "f");
  auto InVals = Fixture.lowerArguments();
  ASSERT_EQ(InVals.size(), 17u);
  const MachineRegisterInfo &MRI = Fixture.MF->getRegInfo();

  ASSERT_EQ(InVals[0].getOpcode(), ISD::FP_ROUND);
  EXPECT_EQ(InVals[0].getValueType(), EVT(MVT::f16));
  SDValue Copy = InVals[0].getOperand(0);
  ASSERT_EQ(Copy.getOpcode(), ISD::CopyFromReg);
  EXPECT_EQ(Copy.getValueType(), EVT(MVT::f32));
  Register VReg = cast<RegisterSDNode>(Copy.getOperand(1))->getReg();
  EXPECT_EQ(Register(MRI.getLiveInPhysReg(VReg)), Register(Sarvoth::R0));

  for (unsigned I = 1; I != 16; ++I) {
    ASSERT_EQ(InVals[I].getOpcode(), ISD::CopyFromReg) << I;
    EXPECT_EQ(Register(MRI.getLiveInPhysReg(cast<RegisterSDNode>(InVals[I].getOperand(1))->getReg())),
              Register(Sarvoth::R0 + I));
  }
  // The seventeenth at stack offset 0: a fixed object just below the frame.
  auto *Load = dyn_cast<LoadSDNode>(InVals[16].getNode());
  ASSERT_NE(Load, nullptr);
  auto *Slot = dyn_cast<FrameIndexSDNode>(Load->getBasePtr());
  ASSERT_NE(Slot, nullptr);
  const MachineFrameInfo &MFI = Fixture.MF->getFrameInfo();
  EXPECT_TRUE(MFI.isFixedObjectIndex(Slot->getIndex()));
  EXPECT_EQ(MFI.getObjectOffset(Slot->getIndex()), -4);
  EXPECT_EQ(MFI.getObjectSize(Slot->getIndex()), 4);
  EXPECT_FALSE(SarvothMachineFunctionInfo::getOrCreate(*Fixture.MF).isVarArg());
}

// A variadic function takes even its first argument from the stack and
// records where the variable arguments begin.
TEST(ArgumentLoweringTest, VariadicFunctionRecordsItsArgumentArea) {
  LoweringFixture Fixture("define void @f(i32 %a, double %b, ...) { ret void }", "f");
  auto InVals = Fixture.lowerArguments();
  const MachineFrameInfo &MFI = Fixture.MF->getFrameInfo();
  const int Offsets[] = {-4, -16};
  for (unsigned I = 0; I != 2; ++I) {
    auto *Load = dyn_cast<LoadSDNode>(InVals[I].getNode());
    ASSERT_NE(Load, nullptr) << I;
    EXPECT_EQ(MFI.getObjectOffset(cast<FrameIndexSDNode>(Load->getBasePtr())->getIndex()),
              Offsets[I]);
  }
  auto &FI = SarvothMachineFunctionInfo::getOrCreate(*Fixture.MF);
  EXPECT_TRUE(FI.isVarArg());
  EXPECT_EQ(FI.getVarArgsAreaOffset(), 16u);
  EXPECT_EQ(FI.getVarArgsState()[SarvothMachineFunctionInfo::VarArgsAreaOffsetWord], 16u);
}

// Each shader kind ends its own way.
TEST(ArgumentLoweringTest, ReturnsEndEachShaderKindItsWay) {
  const char IR[] = R"(
define <4 x float> @fragment() { ret <4 x float> zeroinitializer }
define <4 x float> @blend() { ret <4 x float> zeroinitializer }
define void @kernel() { ret void }
define i32 @piece() { ret i32 0 }
define signext i8 @function() { ret i8 0 }
define i8 @bytes() { ret i8 0 }
define half @halves() { ret half 0.0 }
!fragment.shaders = !{!0}
!blend.shaders = !{!1}
!opencl.kernels = !{!2}
!vertex.shader.pieces = !{!3}
!0 = !{<4 x float> ()* @fragment}
!1 = !{<4 x float> ()* @blend}
!2 = !{void ()* @kernel}
!3 = !{i32 ()* @piece}
)";
  struct Case {
    const char *Function;
    unsigned Opcode;
    std::vector<unsigned> Registers; // empty: the node holds the chain only
    unsigned CopiedOpcode;           // what the copy to the register holds
    MVT CopiedVT;
  };
  // The framework hands a signext or zeroext i8 over already extended to
  // i32; any other small value is extended here to fill its register.
  const Case Cases[] = {
      {"fragment", SarvothISD::EOS, {}, 0, MVT::Other},
      {"blend", SarvothISD::Ret, {}, 0, MVT::Other},
      {"kernel", SarvothISD::EOS, {}, 0, MVT::Other},
      {"piece", SarvothISD::EOS, {Sarvoth::R0}, ISD::CopyFromReg, MVT::i32},
      {"function", SarvothISD::Ret, {Sarvoth::R0}, ISD::CopyFromReg, MVT::i32},
      {"bytes", SarvothISD::Ret, {Sarvoth::R0}, ISD::ANY_EXTEND, MVT::i32},
      {"halves", SarvothISD::Ret, {Sarvoth::R0}, ISD::FP_EXTEND, MVT::f32},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Function);
    LoweringFixture Fixture(IR, C.Function);
    SmallVector<ISD::OutputArg, 4> Outs;
    GetReturnInfo(CallingConv::C, Fixture.F->getReturnType(), Fixture.F->getAttributes(), Outs,
                  Fixture.TL, Fixture.M->getDataLayout());
    // Values the DAG cannot fold.
    SmallVector<SDValue, 4> OutVals;
    for (const ISD::OutputArg &Out : Outs)
      OutVals.push_back(Fixture.DAG->getCopyFromReg(
          Fixture.DAG->getEntryNode(), Fixture.DL,
          Fixture.MF->getRegInfo().createVirtualRegister(Fixture.TL.getRegClassFor(Out.VT)),
          Out.VT));
    SDValue Return = Fixture.TL.LowerReturn(Fixture.DAG->getEntryNode(), CallingConv::C, false,
                                            Outs, OutVals, Fixture.DL, *Fixture.DAG);
    EXPECT_EQ(Return.getOpcode(), C.Opcode);
    if (C.Registers.empty()) {
      ASSERT_EQ(Return.getNumOperands(), 1u);
      EXPECT_EQ(Return.getOperand(0), Fixture.DAG->getEntryNode());
      continue;
    }
    // (chain, registers..., glue), the chain and glue of the last copy.
    ASSERT_EQ(Return.getNumOperands(), C.Registers.size() + 2);
    SDValue Copy = Return.getOperand(0);
    ASSERT_EQ(Copy.getOpcode(), ISD::CopyToReg);
    EXPECT_EQ(Return.getOperand(C.Registers.size() + 1), Copy.getValue(1));
    EXPECT_EQ(cast<RegisterSDNode>(Copy.getOperand(1))->getReg(), Register(C.Registers[0]));
    EXPECT_EQ(cast<RegisterSDNode>(Return.getOperand(1))->getReg(), Register(C.Registers[0]));
    EXPECT_EQ(Copy.getOperand(2).getValueType(), EVT(C.CopiedVT)) << "the whole register is set";
    EXPECT_EQ(Copy.getOperand(2).getOpcode(), C.CopiedOpcode);
  }
}

/// The call of Callee with i32 arguments 1, 2, ..., lowered through the
/// framework's LowerCallTo.
std::pair<SDValue, SDValue> lowerCall(LoweringFixture &Fixture, StringRef Callee,
                                      unsigned NumArgs, bool VarArg) {
  SelectionDAG &DAG = *Fixture.DAG;
  Function *Target = Fixture.M->getFunction(Callee);
  TargetLowering::ArgListTy Args;
  for (unsigned I = 0; I != NumArgs; ++I) {
    TargetLowering::ArgListEntry Entry;
    Entry.Node = DAG.getConstant(I + 1, Fixture.DL, MVT::i32);
    Entry.Ty = Type::getInt32Ty(Fixture.Context);
    Args.push_back(Entry);
  }
  TargetLowering::CallLoweringInfo CLI(DAG);
  CLI.setDebugLoc(Fixture.DL)
      .setChain(DAG.getEntryNode())
      .setCallee(CallingConv::C, Target->getReturnType(),
                 DAG.getGlobalAddress(Target, Fixture.DL, MVT::i32), std::move(Args))
      .setVarArg(VarArg);
  return Fixture.TL.LowerCallTo(CLI);
}

const char CallsIR[] = R"(
declare i32 @callee(i32, i32, i32, i32, i32)
declare void @variadic(i32, ...)
define void @caller() { ret void }
)";

// Five i32 arguments go in r0 to r4 and reserve no stack.
TEST(ArgumentLoweringTest, CallPassesArgumentsInRegisters) {
  LoweringFixture Fixture(CallsIR, "caller");
  std::pair<SDValue, SDValue> Result = lowerCall(Fixture, "callee", 5, false);

  auto Starts = Fixture.nodes(ISD::CALLSEQ_START);
  ASSERT_EQ(Starts.size(), 1u);
  EXPECT_EQ(Starts[0]->getConstantOperandVal(1), 0u);
  auto Calls = Fixture.nodes(SarvothISD::Call);
  ASSERT_EQ(Calls.size(), 1u);
  SDNode *Call = Calls[0];
  ASSERT_EQ(Call->getNumOperands(), 2u + 5u + 1u);
  auto *Callee = dyn_cast<GlobalAddressSDNode>(Call->getOperand(1));
  ASSERT_NE(Callee, nullptr);
  EXPECT_EQ(Callee->getOpcode(), ISD::TargetGlobalAddress);
  EXPECT_EQ(Callee->getGlobal(), Fixture.M->getFunction("callee"));
  // The copies into r0..r4, glued in order, hold the arguments 1..5.
  SDValue Glue = Call->getOperand(7);
  for (unsigned I = 5; I-- != 0;) {
    EXPECT_EQ(cast<RegisterSDNode>(Call->getOperand(2 + I))->getReg(), Register(Sarvoth::R0 + I));
    SDNode *Copy = Glue.getNode();
    ASSERT_EQ(Copy->getOpcode(), ISD::CopyToReg);
    EXPECT_EQ(cast<RegisterSDNode>(Copy->getOperand(1))->getReg(), Register(Sarvoth::R0 + I));
    EXPECT_EQ(cast<ConstantSDNode>(Copy->getOperand(2))->getZExtValue(), I + 1);
    Glue = Copy->getNumOperands() == 4 ? Copy->getOperand(3) : SDValue();
  }
  EXPECT_FALSE(Glue) << "the first copy has no glue";
  EXPECT_TRUE(Fixture.nodes(ISD::STORE).empty());
  // The result: a copy from r0 after the call sequence.
  ASSERT_EQ(Result.first.getOpcode(), ISD::CopyFromReg);
  EXPECT_EQ(cast<RegisterSDNode>(Result.first.getOperand(1))->getReg(), Register(Sarvoth::R0));
  EXPECT_EQ(Result.first.getOperand(0).getOpcode(), ISD::CALLSEQ_END);
}

// The callee is a target address of the pointer type, narrowed to 32 bits
// only in a module of shader stages alone.
TEST(ArgumentLoweringTest, CalleeAddressWidth) {
  const char Shaders[] = R"(
declare i32 @llvm.sarvoth.get.core.id()
define void @piece() { ret void }
define void @caller() { ret void }
!vertex.shaders = !{!0}
!vertex.shader.pieces = !{!1}
!0 = !{void ()* @caller}
!1 = !{void ()* @piece}
)";
  const char WithFunction[] = R"(
define void @piece() { ret void }
define void @caller() { ret void }
!vertex.shaders = !{!0}
!0 = !{void ()* @caller}
)";
  struct Case {
    const char *IR, *Triple;
    MVT Expected;
  };
  for (const Case &C : {Case{Shaders, "sarvoth", MVT::i32}, Case{WithFunction, "sarvoth", MVT::i64},
                        Case{WithFunction, "sarvoth32", MVT::i32}}) {
    LoweringFixture Fixture(C.IR, "caller", C.Triple);
    SelectionDAG &DAG = *Fixture.DAG;
    MVT PtrVT = Fixture.TL.getPointerValueType();
    TargetLowering::CallLoweringInfo CLI(DAG);
    CLI.setDebugLoc(Fixture.DL)
        .setChain(DAG.getEntryNode())
        .setCallee(CallingConv::C, Type::getVoidTy(Fixture.Context),
                   DAG.getGlobalAddress(Fixture.M->getFunction("piece"), Fixture.DL, PtrVT),
                   TargetLowering::ArgListTy());
    Fixture.TL.LowerCallTo(CLI);
    auto Calls = Fixture.nodes(SarvothISD::Call);
    ASSERT_EQ(Calls.size(), 1u);
    SDValue Callee = Calls[0]->getOperand(1);
    EXPECT_EQ(Callee.getOpcode(), ISD::TargetGlobalAddress);
    EXPECT_EQ(Callee.getValueType(), EVT(C.Expected)) << C.Triple << C.IR;
  }
}

// A by-value aggregate is copied into a stack object of its size and
// alignment before the call, which gets the object's address.
TEST(ArgumentLoweringTest, ByValueArgumentsAreCopied) {
  LoweringFixture Fixture(R"(
%pair = type { i64, i64 }
declare void @takes(%pair* byval(%pair) align 8)
define void @caller(%pair* %p) { ret void }
)",
                          "caller");
  SelectionDAG &DAG = *Fixture.DAG;
  Type *Pair = StructType::getTypeByName(Fixture.Context, "pair");
  TargetLowering::ArgListTy Args(1);
  Args[0].Node = DAG.getCopyFromReg(
      DAG.getEntryNode(), Fixture.DL,
      Fixture.MF->getRegInfo().createVirtualRegister(&Sarvoth::GPRegsRegClass), MVT::i32);
  Args[0].Ty = Pair->getPointerTo();
  Args[0].IsByVal = true;
  Args[0].IndirectType = Pair;
  Args[0].Alignment = Align(8);
  TargetLowering::CallLoweringInfo CLI(DAG);
  CLI.setDebugLoc(Fixture.DL)
      .setChain(DAG.getEntryNode())
      .setCallee(CallingConv::C, Type::getVoidTy(Fixture.Context),
                 DAG.getGlobalAddress(Fixture.M->getFunction("takes"), Fixture.DL, MVT::i32),
                 std::move(Args));
  Fixture.TL.LowerCallTo(CLI);

  SDNode *Call = Fixture.nodes(SarvothISD::Call).front();
  SDNode *Copy = Call->getOperand(Call->getNumOperands() - 1).getNode();
  ASSERT_EQ(Copy->getOpcode(), ISD::CopyToReg);
  EXPECT_EQ(cast<RegisterSDNode>(Copy->getOperand(1))->getReg(), Register(Sarvoth::R0));
  auto *Object = dyn_cast<FrameIndexSDNode>(Copy->getOperand(2));
  ASSERT_NE(Object, nullptr);
  const MachineFrameInfo &MFI = Fixture.MF->getFrameInfo();
  EXPECT_FALSE(MFI.isFixedObjectIndex(Object->getIndex()));
  EXPECT_EQ(MFI.getObjectSize(Object->getIndex()), 16);
  EXPECT_EQ(MFI.getObjectAlign(Object->getIndex()), Align(8));
  // The copy: stores into the object, ordered before the argument register.
  unsigned Stores = 0;
  for (SDNode *N : Fixture.nodes(ISD::STORE)) {
    SDValue Address = cast<StoreSDNode>(N)->getBasePtr();
    if (Address.getOpcode() == ISD::ADD)
      Address = Address.getOperand(0);
    Stores += Address.getNode() == Object;
  }
  EXPECT_GT(Stores, 0u);
  unsigned Before = Copy->getOperand(0).getOpcode();
  EXPECT_TRUE(Before == ISD::TokenFactor || Before == ISD::STORE) << "the copy into r0 waits";
}

// A variadic call stores even its fixed argument below the stack pointer.
TEST(ArgumentLoweringTest, VariadicCallStoresBelowTheStackPointer) {
  LoweringFixture Fixture(CallsIR, "caller");
  lowerCall(Fixture, "variadic", 1, true);
  auto Stores = Fixture.nodes(ISD::STORE);
  ASSERT_EQ(Stores.size(), 1u);
  auto *Store = cast<StoreSDNode>(Stores[0]);
  EXPECT_EQ(cast<ConstantSDNode>(Store->getValue())->getZExtValue(), 1u);
  SDValue Address = Store->getBasePtr();
  ASSERT_EQ(Address.getOpcode(), ISD::ADD);
  ASSERT_EQ(Address.getOperand(0).getOpcode(), ISD::CopyFromReg);
  EXPECT_EQ(cast<RegisterSDNode>(Address.getOperand(0).getOperand(1))->getReg(),
            Register(Sarvoth::R52));
  EXPECT_EQ(cast<ConstantSDNode>(Address.getOperand(1))->getSExtValue(), -4);
  auto Starts = Fixture.nodes(ISD::CALLSEQ_START);
  ASSERT_EQ(Starts.size(), 1u);
  EXPECT_EQ(Starts[0]->getConstantOperandVal(1), 4u);
  // The call waits for the store.
  SDNode *Call = Fixture.nodes(SarvothISD::Call).front();
  EXPECT_EQ(Call->getOperand(0), SDValue(Store, 0));
}

// 40 long4 arguments need 320 slots: the first that does not fit is
// reported, the rest read as undefined, and lowering goes on.
TEST(ArgumentLoweringTest, KernelArgumentsPastTheUniformWordsAreReported) {
  std::string Signature, Types;
  for (unsigned I = 0; I != 40; ++I) {
    Signature += (I ? ", " : "") + std::string("<4 x i64> %a") + std::to_string(I);
    Types += (I ? ", " : "") + std::string("<4 x i64>");
  }
  std::string IR = "define void @kernel(" + Signature + ") { ret void }\n" +
                   "!opencl.kernels = !{!0}\n!0 = !{void (" + Types + ")* @kernel}\n";
  LoweringFixture Fixture(IR, "kernel");
  auto InVals = Fixture.lowerArguments();
  ASSERT_EQ(InVals.size(), 80u) << "two 128-bit parts each";
  // Value 57, the second half of argument 28, would start at slot 252.
  for (unsigned I = 0; I != 80; ++I)
    EXPECT_EQ(InVals[I].isUndef(), I >= 57) << I;
  ASSERT_EQ(Fixture.Reports.size(), 1u);
  EXPECT_FALSE(Fixture.Reports[0].Internal);
  EXPECT_NE(Fixture.Reports[0].Text.find("kernel: argument 28 (a28) does not fit"),
            std::string::npos)
      << Fixture.Reports[0].Text;
}

// A type no convention passes, as a formal argument or in a call, is
// reported; the argument reads as undefined, the call is made without it.
TEST(ArgumentLoweringTest, TypesNoConventionPassesAreReported) {
  LoweringFixture Fixture(R"(
declare void @callee(i32, i128)
define void @two(i32 %x, i128 %y) { ret void }
)",
                          "two");
  SelectionDAG &DAG = *Fixture.DAG;
  SmallVector<ISD::InputArg, 2> Ins{
      ISD::InputArg(ISD::ArgFlagsTy(), MVT::i32, MVT::i32, true, 0, 0),
      ISD::InputArg(ISD::ArgFlagsTy(), MVT::i128, MVT::i128, true, 1, 0)};
  SmallVector<SDValue, 2> InVals;
  Fixture.TL.LowerFormalArguments(DAG.getEntryNode(), CallingConv::C, false, Ins, Fixture.DL, DAG,
                                  InVals);
  ASSERT_EQ(InVals.size(), 2u);
  EXPECT_EQ(InVals[0].getOpcode(), ISD::CopyFromReg);
  EXPECT_TRUE(InVals[1].isUndef());
  EXPECT_EQ(InVals[1].getValueType(), EVT(MVT::i128));

  TargetLowering::CallLoweringInfo CLI(DAG);
  CLI.setDebugLoc(Fixture.DL)
      .setChain(DAG.getEntryNode())
      .setCallee(CallingConv::C, Type::getVoidTy(Fixture.Context),
                 DAG.getGlobalAddress(Fixture.M->getFunction("callee"), Fixture.DL, MVT::i32),
                 TargetLowering::ArgListTy());
  CLI.Outs.push_back(ISD::OutputArg(ISD::ArgFlagsTy(), MVT::i32, MVT::i32, true, 0, 0));
  CLI.Outs.push_back(ISD::OutputArg(ISD::ArgFlagsTy(), MVT::i128, MVT::i128, true, 1, 0));
  CLI.OutVals = {InVals[0], InVals[1]};
  SmallVector<SDValue, 1> Results;
  Fixture.TL.LowerCall(CLI, Results);
  auto Calls = Fixture.nodes(SarvothISD::Call);
  ASSERT_EQ(Calls.size(), 1u);
  ASSERT_EQ(Calls[0]->getNumOperands(), 4u) << "chain, callee, r0, glue";
  EXPECT_EQ(cast<RegisterSDNode>(Calls[0]->getOperand(2))->getReg(), Register(Sarvoth::R0));

  ASSERT_EQ(Fixture.Reports.size(), 2u);
  EXPECT_EQ(Fixture.Reports[0].Text,
            "two: argument 1 (y) has a type of i128, which no calling convention passes");
  EXPECT_EQ(Fixture.Reports[1].Text,
            "two: a call passes argument 1 as i128, which no calling convention passes");
}

} // namespace

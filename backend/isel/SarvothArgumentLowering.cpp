//===- SarvothArgumentLowering.cpp - Incoming arguments and returns -------===//
//
// Kernels and "__entry" functions read their arguments from FAU RAM; every
// other function receives them in registers and on the stack. A function
// ends with the end-of-shader node or with a return, by its shader kind;
// only vertex shader pieces and ordinary functions hand values back in
// registers.
//
//===----------------------------------------------------------------------===//

#include "SarvothISelLowering.h"

#include "SarvothCallingConv.h"
#include "SarvothClauseLimits.h"
#include "SarvothISelDiagnostics.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothRegisterParts.h"
#include "SarvothShaderABI.h"
#include "SarvothSubtarget.h"
#include "SarvothSystemValues.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/IR/Function.h"

using namespace llvm;

namespace {

/// "argument 3 (name)" for the IR argument an incoming part comes from.
std::string describeArgument(const Function &F, const ISD::InputArg &In) {
  if (In.OrigArgIndex == ISD::InputArg::NoArgIndex || In.OrigArgIndex >= F.arg_size())
    return "the hidden return-value argument";
  std::string Text = "argument " + std::to_string(In.OrigArgIndex);
  StringRef Name = F.getArg(In.OrigArgIndex)->getName();
  if (!Name.empty())
    Text += " (" + Name.str() + ")";
  return Text;
}

/// An FAU-RAM vector of more than 64 bits: whole words split into their
/// elements, then the low half of one more word for the elements left.
SDValue readFAUVector(SelectionDAG &DAG, const SDLoc &DL, unsigned FirstWord, MVT VT) {
  ArrayRef<const char *> Names = Sarvoth::getUniformSlotNames();
  MVT Element = VT.getVectorElementType();
  unsigned PerWord = 64 / Element.getSizeInBits();
  unsigned Count = VT.getVectorNumElements();
  SmallVector<SDValue, 16> Elements;
  auto appendElements = [&](SDValue Bits, unsigned N, unsigned Take) {
    EVT PieceVT = N == 1 ? EVT(Element) : EVT(MVT::getVectorVT(Element, N));
    SDValue Piece = DAG.getNode(ISD::BITCAST, DL, PieceVT, Bits);
    if (N == 1) {
      Elements.push_back(Piece);
      return;
    }
    for (unsigned I = 0; I != Take; ++I)
      Elements.push_back(DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, Element, Piece,
                                     DAG.getVectorIdxConstant(I, DL)));
  };
  unsigned Words = Count / PerWord;
  for (unsigned W = 0; W != Words; ++W)
    appendElements(Sarvoth::buildFAURamSlot(Names, FirstWord + W, MVT::i64, DAG, DL), PerWord,
                   PerWord);
  if (unsigned Left = Count % PerWord)
    appendElements(Sarvoth::buildFAURamWord(Names, FirstWord + Words, MVT::i32, DAG, DL),
                   PerWord / 2, Left);
  return DAG.getBuildVector(VT, DL, Elements);
}

} // namespace

SDValue SarvothTargetLowering::lowerArgumentLocation(const CCValAssign &VA, SDValue Chain,
                                                     const SDLoc &DL, SelectionDAG &DAG) const {
  MachineFunction &MF = DAG.getMachineFunction();
  MVT LocVT = VA.getLocVT();

  if (VA.needsCustom()) {
    ArrayRef<const char *> Names = Sarvoth::getUniformSlotNames();
    unsigned Location = VA.getLocReg();
    unsigned Word = SarvothFAULocation::getWordIndex(Location);
    switch (SarvothFAULocation::getKind(Location)) {
    case SarvothFAULocation::Word:
      return Sarvoth::propagateToType(
          DAG, DL, LocVT, Sarvoth::buildFAURamSlot(Names, Word, MVT::i64, DAG, DL));
    case SarvothFAULocation::Half: {
      SDValue Half = SarvothFAULocation::isHighHalf(Location)
                         ? Sarvoth::buildFAURamHighWord(Names, Word, MVT::i32, DAG, DL)
                         : Sarvoth::buildFAURamWord(Names, Word, MVT::i32, DAG, DL);
      return Sarvoth::propagateToType(DAG, DL, LocVT, Half);
    }
    default:
      return readFAUVector(DAG, DL, Word, LocVT);
    }
  }

  if (VA.isRegLoc()) {
    Register VReg = MF.addLiveIn(VA.getLocReg(), getRegClassFor(LocVT));
    return DAG.getCopyFromReg(Chain, DL, VReg, LocVT);
  }

  // The caller stores the argument below its stack pointer, which is where
  // the callee's frame begins; a downward stack would keep it above.
  MachineFrameInfo &MFI = MF.getFrameInfo();
  unsigned Size = LocVT.getStoreSize();
  int64_t Offset = int64_t(VA.getLocMemOffset());
  if (ST.getFrameLowering()->getStackGrowthDirection() == TargetFrameLowering::StackGrowsUp)
    Offset = -(Offset + Size);
  int Object = MFI.CreateFixedObject(Size, Offset, /*IsImmutable=*/true);
  return DAG.getLoad(LocVT, DL, Chain, DAG.getFrameIndex(Object, getPointerValueType()),
                     MachinePointerInfo::getFixedStack(MF, Object));
}

SDValue SarvothTargetLowering::LowerFormalArguments(SDValue Chain, CallingConv::ID CallConv,
                                                    bool IsVarArg,
                                                    const SmallVectorImpl<ISD::InputArg> &Ins,
                                                    const SDLoc &DL, SelectionDAG &DAG,
                                                    SmallVectorImpl<SDValue> &InVals) const {
  MachineFunction &MF = DAG.getMachineFunction();
  const Function &F = MF.getFunction();
  SarvothMachineFunctionInfo &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
  bool FromFAURam = FI.getShaderKindInfo().ArgumentConvention == 1;
  CCAssignFn *Assign = FromFAURam ? CC_SarvothEntryPoint : CC_Sarvoth;

  // Argument by argument: the framework's analysis ends the process at the
  // first argument that finds no place. What does not fit is reported and
  // read as undefined, so that selection finishes.
  SmallVector<CCValAssign, 16> Locations;
  SarvothCCState State(CallConv, IsVarArg, MF, Locations, *DAG.getContext());
  for (unsigned I = 0; I != Ins.size(); ++I) {
    if (!Assign(I, Ins[I].VT, Ins[I].VT, CCValAssign::Full, Ins[I].Flags, State))
      continue;
    if (FromFAURam)
      Sarvoth::reportLoweringError(
          F, describeArgument(F, Ins[I]) + " does not fit in the uniform words of the kernel's "
                                           "arguments (32-bit slots " +
                 Twine(SarvothCCState::FirstArgumentSlot) + " to " +
                 Twine(SarvothCCState::ArgumentSlotLimit - 1) + ")");
    else
      Sarvoth::reportLoweringError(F, describeArgument(F, Ins[I]) + " has a type of " +
                                          EVT(Ins[I].VT).getEVTString() +
                                          ", which no calling convention passes");
    break;
  }

  if (IsVarArg) {
    FI.setVarArg(true);
    getSarvothShaderABI().storeVarArgsOffset(
        State, FI.getVarArgsState()[SarvothMachineFunctionInfo::VarArgsAreaOffsetWord]);
  }

  for (const CCValAssign &VA : Locations)
    InVals.push_back(
        Sarvoth::convertFromLocation(DAG, DL, VA, lowerArgumentLocation(VA, Chain, DL, DAG)));
  for (unsigned I = InVals.size(); I != Ins.size(); ++I)
    InVals.push_back(DAG.getUNDEF(Ins[I].VT));
  return Chain;
}

bool SarvothTargetLowering::CanLowerReturn(CallingConv::ID CallConv, MachineFunction &MF,
                                           bool IsVarArg,
                                           const SmallVectorImpl<ISD::OutputArg> &Outs,
                                           LLVMContext &Context) const {
  SmallVector<CCValAssign, 4> Locations;
  SarvothCCState State(CallConv, IsVarArg, MF, Locations, Context);
  return State.CheckReturn(Outs, RetCC_Sarvoth);
}

SDValue SarvothTargetLowering::LowerReturn(SDValue Chain, CallingConv::ID CallConv, bool IsVarArg,
                                           const SmallVectorImpl<ISD::OutputArg> &Outs,
                                           const SmallVectorImpl<SDValue> &OutVals,
                                           const SDLoc &DL, SelectionDAG &DAG) const {
  MachineFunction &MF = DAG.getMachineFunction();
  const ShaderKindInfo &Kind = SarvothMachineFunctionInfo::getOrCreate(MF).getShaderKindInfo();
  unsigned Opcode = Kind.ReturnKind == 0 ? SarvothISD::EOS : SarvothISD::Ret;
  // Kernels, graphics shaders and blend shaders hand nothing back in
  // registers, whatever the IR returns.
  if (!Kind.ReturnsInRegisters)
    return DAG.getNode(Opcode, DL, MVT::Other, Chain);

  SmallVector<CCValAssign, 4> Locations;
  SarvothCCState State(CallConv, IsVarArg, MF, Locations, *DAG.getContext());
  for (unsigned I = 0; I != Outs.size(); ++I)
    if (RetCC_Sarvoth(I, Outs[I].VT, Outs[I].VT, CCValAssign::Full, Outs[I].Flags, State)) {
      // CanLowerReturn has sent such values through memory.
      Sarvoth::reportInternalError(MF.getFunction(), "return value " + Twine(I) +
                                                         " finds no return register");
      break;
    }

  SmallVector<SDValue, 4> Operands{Chain};
  SDValue Glue;
  for (const CCValAssign &VA : Locations) {
    // The receiver reads the whole location: extend the value as promised.
    SDValue Value = Sarvoth::convertToLocation(DAG, DL, VA, OutVals[VA.getValNo()]);
    Chain = DAG.getCopyToReg(Chain, DL, VA.getLocReg(), Value, Glue);
    Glue = Chain.getValue(1);
    Operands.push_back(DAG.getRegister(VA.getLocReg(), VA.getLocVT()));
  }
  Operands[0] = Chain;
  if (Glue)
    Operands.push_back(Glue);
  return DAG.getNode(Opcode, DL, MVT::Other, Operands);
}

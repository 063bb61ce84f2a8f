//===- SarvothCallLowering.cpp - Calls between functions ------------------===//
//
// A call passes its arguments in registers and below the caller's stack
// pointer (the stack grows upwards), never as a tail call, and takes its
// results from the return registers.
//
//===----------------------------------------------------------------------===//

#include "SarvothISelLowering.h"

#include "SarvothCallingConv.h"
#include "SarvothISelDiagnostics.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"

using namespace llvm;

/// True when the module holds code a callee address must reach in full: a
/// kernel, an "__entry" function or an ordinary function. Modules of shader
/// stages only call through 32-bit addresses.
static bool hasFunctionsOfCodeKind(const Module &M) {
  for (const Function &F : M) {
    if (F.getName().startswith("llvm."))
      continue;
    ShaderKind Kind = classifyShaderKind(F);
    if (Kind == OpenCLKernel || Kind == EntryPoint || Kind >= OrdinaryFunction)
      return true;
  }
  return false;
}

/// The callee as a target operand of the pointer type.
static SDValue lowerCallee(SDValue Callee, MVT PtrVT, SelectionDAG &DAG, const SDLoc &DL) {
  bool Narrow = !hasFunctionsOfCodeKind(*DAG.getMachineFunction().getFunction().getParent());
  MVT VT = Narrow ? MVT::i32 : PtrVT;
  if (const auto *Global = dyn_cast<GlobalAddressSDNode>(Callee))
    return DAG.getTargetGlobalAddress(Global->getGlobal(), DL, VT, Global->getOffset());
  if (const auto *Symbol = dyn_cast<ExternalSymbolSDNode>(Callee))
    return DAG.getTargetExternalSymbol(Symbol->getSymbol(), VT);
  return Narrow ? DAG.getZExtOrTrunc(Callee, DL, MVT::i32) : Callee;
}

SDValue SarvothTargetLowering::LowerCall(CallLoweringInfo &CLI,
                                         SmallVectorImpl<SDValue> &InVals) const {
  SelectionDAG &DAG = CLI.DAG;
  const SDLoc &DL = CLI.DL;
  MachineFunction &MF = DAG.getMachineFunction();
  MVT PtrVT = getPointerValueType();
  CLI.IsTailCall = false;

  // The framework calls a library routine for an operation it can neither
  // select nor expand; with none named for the operation the callee is a
  // symbol without a name. Nothing can be called: the call gives undefined
  // values and the build fails with the error.
  if (const auto *Symbol = dyn_cast<ExternalSymbolSDNode>(CLI.Callee); Symbol && !Symbol->getSymbol()) {
    Sarvoth::reportInternalError(MF.getFunction(), "an operation with neither an instruction nor a library routine");
    for (const ISD::InputArg &In : CLI.Ins)
      InVals.push_back(DAG.getUNDEF(In.VT));
    return CLI.Chain;
  }

  SmallVector<CCValAssign, 16> Locations;
  SarvothCCState State(CLI.CallConv, CLI.IsVarArg, MF, Locations, *DAG.getContext());
  for (unsigned I = 0; I != CLI.Outs.size(); ++I) {
    const ISD::OutputArg &Out = CLI.Outs[I];
    if (CC_Sarvoth(I, Out.VT, Out.VT, CCValAssign::Full, Out.Flags, State)) {
      // The call is built without this argument and those after it.
      Sarvoth::reportLoweringError(MF.getFunction(),
                                   "a call passes argument " + Twine(Out.OrigArgIndex) +
                                       " as " + EVT(Out.VT).getEVTString() +
                                       ", which no calling convention passes");
      break;
    }
  }
  unsigned NumBytes = State.getNextStackOffset();

  SDValue Chain = DAG.getCALLSEQ_START(CLI.Chain, NumBytes, 0, DL);
  Register SP = ST.getRegisterInfo()->getStackPointerReg();
  MVT SPVT = Sarvoth::GP64RegsRegClass.contains(SP) ? MVT::i64 : MVT::i32;
  SDValue StackPointer = DAG.getCopyFromReg(Chain, DL, SP, SPVT);
  Chain = StackPointer.getValue(1);

  SmallVector<std::pair<Register, SDValue>, 8> RegisterArguments;
  SmallVector<SDValue, 8> Stores;
  for (const CCValAssign &VA : Locations) {
    const ISD::OutputArg &Out = CLI.Outs[VA.getValNo()];
    SDValue Value = CLI.OutVals[VA.getValNo()];
    if (Out.Flags.isByVal()) {
      // The callee gets a copy of its own.
      unsigned Size = Out.Flags.getByValSize();
      Align Alignment = Out.Flags.getNonZeroByValAlign();
      int Object = MF.getFrameInfo().CreateStackObject(Size, Alignment, /*isSpillSlot=*/false);
      SDValue Copy = DAG.getFrameIndex(Object, PtrVT);
      Stores.push_back(DAG.getMemcpy(Chain, DL, Copy, Value, DAG.getConstant(Size, DL, PtrVT),
                                     Alignment, /*isVol=*/false, /*AlwaysInline=*/false,
                                     /*isTailCall=*/false,
                                     MachinePointerInfo::getFixedStack(MF, Object),
                                     MachinePointerInfo()));
      Value = Copy;
    }
    Value = Sarvoth::convertToLocation(DAG, DL, VA, Value);
    if (VA.isRegLoc()) {
      RegisterArguments.push_back({VA.getLocReg(), Value});
      continue;
    }
    int64_t Offset = -int64_t(VA.getLocMemOffset() + VA.getLocVT().getStoreSize());
    SDValue Address = DAG.getNode(ISD::ADD, DL, SPVT, StackPointer,
                                  DAG.getConstant(Offset, DL, SPVT));
    Stores.push_back(
        DAG.getStore(Chain, DL, Value, Address, MachinePointerInfo::getStack(MF, Offset)));
  }
  if (!Stores.empty())
    Chain = DAG.getNode(ISD::TokenFactor, DL, MVT::Other, Stores);

  SDValue Callee = lowerCallee(CLI.Callee, PtrVT, DAG, DL);
  SDValue Glue;
  for (const auto &Argument : RegisterArguments) {
    Chain = DAG.getCopyToReg(Chain, DL, Argument.first, Argument.second, Glue);
    Glue = Chain.getValue(1);
  }
  SmallVector<SDValue, 12> Operands{Chain, Callee};
  for (const auto &Argument : RegisterArguments)
    Operands.push_back(DAG.getRegister(Argument.first, Argument.second.getValueType()));
  if (Glue)
    Operands.push_back(Glue);
  Chain = DAG.getNode(SarvothISD::Call, DL, DAG.getVTList(MVT::Other, MVT::Glue), Operands);
  Glue = Chain.getValue(1);

  Chain = DAG.getCALLSEQ_END(Chain, DAG.getIntPtrConstant(NumBytes, DL, /*isTarget=*/true),
                             DAG.getIntPtrConstant(0, DL, /*isTarget=*/true), Glue, DL);
  if (CLI.Ins.empty())
    return Chain;
  return lowerCallResult(Chain, Chain.getValue(1), CLI, InVals);
}

SDValue SarvothTargetLowering::lowerCallResult(SDValue Chain, SDValue Glue,
                                               const CallLoweringInfo &CLI,
                                               SmallVectorImpl<SDValue> &InVals) const {
  SelectionDAG &DAG = CLI.DAG;
  MachineFunction &MF = DAG.getMachineFunction();
  SmallVector<CCValAssign, 4> Locations;
  SarvothCCState State(CLI.CallConv, CLI.IsVarArg, MF, Locations, *DAG.getContext());
  for (unsigned I = 0; I != CLI.Ins.size(); ++I)
    if (RetCC_Sarvoth(I, CLI.Ins[I].VT, CLI.Ins[I].VT, CCValAssign::Full, CLI.Ins[I].Flags,
                      State)) {
      // CanLowerReturn has sent such results through memory.
      Sarvoth::reportInternalError(MF.getFunction(), "call result " + Twine(I) +
                                                         " finds no return register");
      break;
    }

  for (const CCValAssign &VA : Locations) {
    SDValue Value = DAG.getCopyFromReg(Chain, CLI.DL, VA.getLocReg(), VA.getLocVT(), Glue);
    Chain = Value.getValue(1);
    Glue = Value.getValue(2);
    InVals.push_back(Sarvoth::convertFromLocation(DAG, CLI.DL, VA, Value));
  }
  for (unsigned I = InVals.size(); I != CLI.Ins.size(); ++I)
    InVals.push_back(DAG.getUNDEF(CLI.Ins[I].VT));
  return Chain;
}

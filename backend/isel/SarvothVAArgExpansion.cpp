//===- SarvothVAArgExpansion.cpp - Reading a wide variable argument -------===//

#include "SarvothVAArgExpansion.h"

#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/CodeGen/TargetLowering.h"

using namespace llvm;

// Reads a wide variable argument as a run of smaller VAARG nodes and joins them into one value.
// Each read takes the chain left by the one before, because reading an argument advances the list
// that the next read starts from.
SDValue llvm::expandVAArgByRegisters(SDNode *N, SelectionDAG &DAG, const TargetLowering &TLI) {
  LLVMContext &Context = *DAG.getContext();
  SDLoc DL(N);
  EVT VT = N->getValueType(0);
  SDValue Chain = N->getOperand(0);
  SDValue List = N->getOperand(1);
  SDValue Source = N->getOperand(2);

  MVT PartVT = TLI.getRegisterType(Context, VT);
  unsigned NumParts = TLI.getNumRegisters(Context, VT);
  Align PartAlign = DAG.getDataLayout().getABITypeAlign(EVT(PartVT).getTypeForEVT(Context));

  SmallVector<SDValue, 8> Parts;
  for (unsigned I = 0; I != NumParts; ++I) {
    SDValue Part = DAG.getVAArg(PartVT, DL, Chain, List, Source, PartAlign.value());
    Chain = Part.getValue(1);
    Parts.push_back(Part);
  }

  EVT ResultVT = VT;
  // A widened result needs more elements than were read. Undefined parts fill the gap: three
  // elements widened to four, in one-element parts, add one.
  if (TLI.getTypeAction(Context, VT) == TargetLowering::TypeWidenVector) {
    ResultVT = TLI.getTypeToTransformTo(Context, VT);
    unsigned PartElements = PartVT.isVector() ? PartVT.getVectorNumElements() : 1;
    unsigned Missing = ResultVT.getVectorNumElements() - VT.getVectorNumElements();
    for (unsigned I = 0; I < Missing / PartElements; ++I)
      Parts.push_back(DAG.getUNDEF(PartVT));
  }
  // CONCAT_VECTORS accepts only vector operands, so scalar parts need BUILD_VECTOR.
  SDValue Value = DAG.getNode(PartVT.isVector() ? ISD::CONCAT_VECTORS : ISD::BUILD_VECTOR, DL,
                              ResultVT, Parts);
  // Later memory operations must follow the last read, not the replaced node.
  DAG.ReplaceAllUsesOfValueWith(SDValue(N, 1), Chain);
  return DAG.getMergeValues({Value, Chain}, DL);
}

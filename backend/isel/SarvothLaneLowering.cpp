//===- SarvothLaneLowering.cpp - Cross-lane reads and the YUV transform ---===//
//
// Derivatives treat four neighbouring lanes as a 2x2 quad (lane bit 0 is the
// x neighbour, bit 1 the y neighbour) and, on cores without derivative
// instructions, become two cross-lane reads and a subtraction. Lane permutes
// and write masks become CLPER and WMASK, or their subgroup forms, whose
// modifier word names the subgroup size, the lane operation and what an
// inactive lane gives. The YUV transform reads its coefficients from two
// uniform words.
//
//===----------------------------------------------------------------------===//

#include "SarvothIntrinsicLowering.h"

#include "SarvothISD.h"
#include "SarvothISelDiagnostics.h"
#include "SarvothInstrInfo.h"
#include "SarvothModifierWords.h"
#include "SarvothRegisterParts.h"
#include "SarvothSubtarget.h"
#include "SarvothSystemValues.h"

#include "SarvothClauseLimits.h"
#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/CodeGen/SelectionDAG.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

using namespace Sarvoth;

/// What an inactive lane gives a lane permute, by bits 4-7 of its flags.
const uint16_t InactiveLaneResults[16] = {ModZero,   ModUmax,   ModI1,     ModV2I1,  ModSmin, ModSmax,
                                          ModV2Smin, ModV2Smax, ModV4Smin, ModV4Smax, ModF1,   ModV2F1,
                                          ModInfn,   ModInf,    ModV2Infn, ModV2Inf};

/// The subgroup size of a two-bit field: 0, 1, then 2 and 3 alike.
uint16_t subgroupCode(uint64_t Field) {
  static const uint16_t Codes[4] = {ModSubgroup2, ModSubgroup4, ModSubgroup8, ModSubgroup8};
  return Codes[Field & 3];
}

const SarvothSubtarget &subtargetOf(SelectionDAG &DAG) {
  return static_cast<const SarvothSubtarget &>(DAG.getSubtarget());
}

const Function &functionOf(SelectionDAG &DAG) { return DAG.getMachineFunction().getFunction(); }

/// The destination-modifier word of Opcode's form on the core, as an i64
/// constant operand. A list the form cannot encode is a fault of the
/// instruction-set description; it is reported and the defaults are used.
SDValue subgroupWord(SelectionDAG &DAG, const SDLoc &DL, unsigned Opcode, ArrayRef<uint16_t> Codes) {
  const SarvothSubtarget &ST = subtargetOf(DAG);
  Optional<uint64_t> Word = Sarvoth::encodeModifierOperand(Opcode, OperandRole::DstMod, Codes, ST);
  if (!Word) {
    Sarvoth::reportInternalError(functionOf(DAG), "the subgroup modifiers of a lane operation do not encode");
    Word = Sarvoth::UnsetModifierWord;
  }
  return DAG.getConstant(*Word, DL, MVT::i64);
}

/// The last operand of a node of NumOperands operands as a constant; the
/// refused node's replacement when the node has another shape or the
/// operand is not a constant.
SDValue readLastConstant(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID, unsigned NumOperands,
                         const char *Shape, uint64_t &Value) {
  if (Op.getNumOperands() != NumOperands)
    return Sarvoth::refuseIntrinsic(Op, DAG, IntrinsicID, Shape);
  if (!Sarvoth::readConstantOperand(Op, NumOperands - 1, IntrinsicID, DAG, Value))
    return Sarvoth::undefinedValues(Op, DAG);
  return SDValue();
}

/// The derivative's operand seen as f32, and the reads viewed back in the
/// result type: values of more than one register cannot be read across
/// lanes as one.
SDValue lowerDerivative(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID, unsigned Axis, bool Fine) {
  const SarvothSubtarget &ST = subtargetOf(DAG);
  if (ST.hasIsaImplementsInstructionDelta())
    return Op;
  if (Op.getNumOperands() != 2 || Op.getOperand(1).getValueSizeInBits() > 32 ||
      Op.getValueSizeInBits() > 32)
    return Sarvoth::refuseIntrinsic(Op, DAG, IntrinsicID, "takes and gives a value of at most 32 bits");
  SDLoc DL(Op);
  EVT VT = Op.getValueType();
  SDValue X = Sarvoth::propagateToType(DAG, DL, MVT::f32, Op.getOperand(1));
  SDValue Low, High;
  if (Fine) {
    SDValue Lane = Sarvoth::buildFAURamArg(DAG, DL, "lane_id", MVT::i32, Sarvoth::FAULowWord);
    if (ST.hasWidewarps())
      Lane = DAG.getNode(ISD::AND, DL, MVT::i32, Lane, DAG.getConstant(3, DL, MVT::i32));
    Low = DAG.getNode(ISD::AND, DL, MVT::i32, Lane, DAG.getConstant(~uint32_t(Axis), DL, MVT::i32));
    High = DAG.getNode(ISD::OR, DL, MVT::i32, Lane, DAG.getConstant(Axis, DL, MVT::i32));
  } else {
    Low = DAG.getConstant(0, DL, MVT::i32);
    High = DAG.getConstant(Axis, DL, MVT::i32);
  }
  SDValue V1 = Sarvoth::propagateToType(DAG, DL, VT, Sarvoth::buildCrossLaneRead(DAG, DL, X, High, ST));
  SDValue V0 = Sarvoth::propagateToType(DAG, DL, VT, Sarvoth::buildCrossLaneRead(DAG, DL, X, Low, ST));
  return DAG.getNode(ISD::FSUB, DL, VT, V1, V0);
}

/// "llvm.sarvoth.wmask" (value, flags): bit 2 of the flags is the mask
/// value 0 or 1, bits 0-1 the subgroup size of the subgroup form.
SDValue lowerWMask(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID) {
  uint64_t Flags;
  if (SDValue Refused = readLastConstant(Op, DAG, IntrinsicID, 3, "takes a value and flags", Flags))
    return Refused;
  if (Flags > 7)
    return Sarvoth::refuseIntrinsic(Op, DAG, IntrinsicID, "flags " + Twine(Flags) + " outside 0 to 7");
  SDLoc DL(Op);
  EVT VT = Op.getValueType();
  SDValue Mask = DAG.getConstant((Flags >> 2) & 1, DL, MVT::i32);
  if (!subtargetOf(DAG).hasIsaImplementsInstructionsWarpLaneMask())
    return DAG.getNode(SarvothISD::WMASK, DL, VT, Op.getOperand(1), Mask);
  SDValue Word = subgroupWord(DAG, DL, Sarvoth::ADD_WMASK_SUBGROUP_RI, {subgroupCode(Flags)});
  return DAG.getNode(SarvothISD::WMASK_SUBGROUP, DL, VT, Op.getOperand(1), Mask, Word);
}

/// "llvm.sarvoth.clper" (value, lane, flags): bits 0-1 the lane operation,
/// 2-3 the subgroup size, 4-7 the inactive lanes' result; the flags matter
/// only to the subgroup form.
SDValue lowerClper(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID) {
  if (Op.getNumOperands() != 4)
    return Sarvoth::refuseIntrinsic(Op, DAG, IntrinsicID, "takes a value, a lane and flags");
  SDLoc DL(Op);
  EVT VT = Op.getValueType();
  SDValue X = Op.getOperand(1), Lane = Op.getOperand(2);
  if (!subtargetOf(DAG).hasIsaImplementsInstructionsWarpLaneMask())
    return DAG.getNode(SarvothISD::CLPER, DL, VT, X, Lane);
  uint64_t Flags;
  if (SDValue Refused = readLastConstant(Op, DAG, IntrinsicID, 4, "takes a value, a lane and flags", Flags))
    return Refused;
  if (Flags > 0xFF)
    return Sarvoth::refuseIntrinsic(Op, DAG, IntrinsicID, "flags " + Twine(Flags) + " outside 0 to 255");
  static const uint16_t LaneOperations[4] = {0, ModXor, ModRotate, ModShift};
  const uint16_t Codes[] = {subgroupCode(Flags >> 2), LaneOperations[Flags & 3],
                            InactiveLaneResults[(Flags >> 4) & 15]};
  SDValue Word = subgroupWord(DAG, DL, Sarvoth::ADD_CLPER_SUBGROUP_i32_RR, Codes);
  return DAG.getNode(SarvothISD::CLPER_SUBGROUP, DL, VT, X, Lane, Word);
}

/// "llvm.sarvoth.yuv.fast.transform" (value, byte offset): the coefficients
/// are the four halves of uniform slots offset / 8 and the one after it.
SDValue lowerYUVFastTransform(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID) {
  uint64_t Offset;
  if (SDValue Refused = readLastConstant(Op, DAG, IntrinsicID, 3, "takes a value and a byte offset", Offset))
    return Refused;
  ArrayRef<const char *> Names = Sarvoth::getUniformSlotNames();
  uint64_t Slot = Offset / 8;
  if (Slot + 1 >= Names.size())
    return Sarvoth::refuseIntrinsic(Op, DAG, IntrinsicID,
                  "byte offset " + Twine(Offset) + " reads past uniform word " + Twine(Names.size() - 1));
  if (Op.getValueType() != MVT::v4f16 || Op.getOperand(1).getValueType() != MVT::v4f16)
    return Sarvoth::refuseIntrinsic(Op, DAG, IntrinsicID, "takes and gives <4 x half>");
  SDLoc DL(Op);
  // Each word is read as a 32-bit uniform and seen as its half-float pair:
  // the uniform moves select words, not pairs.
  auto pair = [&](SDValue Word) { return Sarvoth::propagateToType(DAG, DL, MVT::v2f16, Word); };
  SDValue Ops[5] = {Op.getOperand(1)};
  for (unsigned K = 0; K < 2; ++K) {
    Ops[1 + 2 * K] = pair(Sarvoth::buildFAURamWord(Names, unsigned(Slot + K), MVT::i32, DAG, DL));
    Ops[2 + 2 * K] = pair(Sarvoth::buildFAURamHighWord(Names, unsigned(Slot + K), MVT::i32, DAG, DL));
  }
  return DAG.getNode(SarvothISD::YUV_FAST_TRANSFORM, DL, MVT::v4f16, Ops);
}

} // namespace

SDValue Sarvoth::refuseIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID, const Twine &Why) {
  Sarvoth::reportLoweringError(functionOf(DAG),
                               Twine(gpuintr::getBaseName(gpuintr::ID(IntrinsicID))) + ": " + Why);
  return undefinedValues(Op, DAG);
}

SDValue Sarvoth::undefinedValues(SDValue Op, SelectionDAG &DAG) {
  SmallVector<SDValue, 2> Values;
  for (EVT VT : Op->values())
    Values.push_back(VT == MVT::Other ? Op.getOperand(0) : DAG.getUNDEF(VT));
  return DAG.getMergeValues(Values, SDLoc(Op));
}

SDValue Sarvoth::buildCrossLaneRead(SelectionDAG &DAG, const SDLoc &DL, SDValue X, SDValue Lane,
                                    const SarvothSubtarget &ST) {
  EVT VT = X.getValueType();
  if (!ST.hasIsaImplementsInstructionsWarpLaneMask())
    return DAG.getNode(SarvothISD::CLPER, DL, VT, X, Lane);
  SDValue Word = subgroupWord(DAG, DL, Sarvoth::ADD_CLPER_SUBGROUP_i32_RR, {ModZero, ModSubgroup4});
  return DAG.getNode(SarvothISD::CLPER_SUBGROUP, DL, VT, X, Lane, Word);
}

SDValue Sarvoth::lowerLaneIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID) {
  // The derivatives by axis (1 x, 2 y) and kind.
  static const struct {
    unsigned ID, Axis;
    bool Fine;
  } Derivatives[] = {{gpuintr::delta_x_coarse, 1, false},
                     {gpuintr::delta_y_coarse, 2, false},
                     {gpuintr::delta_x_fine, 1, true},
                     {gpuintr::delta_y_fine, 2, true}};
  for (const auto &Row : Derivatives)
    if (Row.ID == IntrinsicID)
      return lowerDerivative(Op, DAG, IntrinsicID, Row.Axis, Row.Fine);
  if (IntrinsicID == gpuintr::wmask)
    return lowerWMask(Op, DAG, IntrinsicID);
  if (IntrinsicID == gpuintr::clper)
    return lowerClper(Op, DAG, IntrinsicID);
  if (IntrinsicID == gpuintr::yuv_fast_transform)
    return lowerYUVFastTransform(Op, DAG, IntrinsicID);
  return SDValue();
}

//===- SarvothTextureLowering.cpp - Texture calls as texture nodes --------===//
//
// The IR passes turn every image read, sample and fetch into a call of
// "llvm.sarvoth.texture" or "llvm.sarvoth.texture.conv": operand 1 and 2
// the first two arguments, 3 the control word, 4 and 5 the two texture-table
// indices, 6 on the per-operation values. The control word becomes the
// instruction's descriptor word, the per-operation values and the indices
// that do not fit the descriptor become the call's staged values, and the
// call becomes a texture node of as many staged values (TEXC to TEXC7), or
// one of the simple forms when a 2D or cube sample fits them.
//
//===----------------------------------------------------------------------===//

#include "SarvothIntrinsicLowering.h"

#include "SarvothISD.h"
#include "SarvothRegisterInfo.h"
#include "SarvothRegisterParts.h"
#include "SarvothSystemValues.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/CodeGen/TargetLowering.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

/// An index that is not a constant counts as this for the encodings.
constexpr uint64_t IndexPassedAsValue = 128;

/// The most staged values a texture node takes.
constexpr unsigned MaxStagedValues = 7;

uint32_t field(uint32_t W, unsigned Low, unsigned Width) { return (W >> Low) & ((1u << Width) - 1); }

/// The constant value of an index operand; 128 for one passed as a value.
uint64_t indexValue(SDValue Index) {
  const auto *C = dyn_cast<ConstantSDNode>(Index);
  if (!C || C->getAPIntValue().getActiveBits() > 64)
    return IndexPassedAsValue;
  return C->getZExtValue();
}

/// The write mask of a result: one component, two, or all four.
uint32_t writeMask(EVT ResultVT) {
  if (!ResultVT.isVector())
    return 1;
  return ResultVT.getVectorNumElements() == 2 ? 3 : 15;
}

/// The sub-register index of the first ResultBits bits of an untyped
/// texture result.
unsigned resultSubRegIndex(uint64_t ResultBits) {
  static const std::pair<uint64_t, unsigned> Leading[] = {
      {32, Sarvoth::subreg_0},
      {64, Sarvoth::subreg_0_subreg_1},
      {96, Sarvoth::subreg_0_subreg_1_subreg_2},
      {128, Sarvoth::subreg_0_subreg_1_subreg_2_subreg_3},
      {160, Sarvoth::subreg_0_subreg_1_subreg_2_subreg_3_subreg_4},
      {192, Sarvoth::subreg_0_subreg_1_subreg_2_subreg_3_subreg_4_subreg_5},
  };
  for (const auto &Part : Leading)
    if (ResultBits <= Part.first)
      return Part.second;
  return Sarvoth::subreg_0_subreg_1_subreg_2_subreg_3_subreg_4_subreg_5_subreg_6;
}

/// A texture call with at most one value after the indices that samples a
/// 2D texture or a cube map in the way the simple forms do; empty when it
/// does not qualify.
SDValue buildSimpleTexture(SDValue Op, SelectionDAG &DAG, uint32_t W, const Sarvoth::TextureFields &F,
                           uint64_t I4, uint64_t I5) {
  EVT VT = Op.getValueType();
  if (VT != MVT::v4f32 && VT != MVT::v4f16)
    return SDValue();
  if (F.Bits12To14 != 7 || F.Bit15 || F.Bit16 || F.Bit17)
    return SDValue();
  if (F.Bits20To22 != 6 && F.Bits20To22 != 7)
    return SDValue();
  if (F.Bits24To27 != 0 && F.Bits24To27 != 4)
    return SDValue();
  SDLoc DL(Op);
  SDValue Control = DAG.getConstant(W, DL, MVT::i64);
  if (F.Bits18To19 == 0) {
    // The cube map's third coordinate is the value after the indices.
    if (I4 > 3 || I5 > 3 || F.Bits20To22 != 7 || Op.getNumOperands() < 7 ||
        Op.getOperand(6).getValueSizeInBits() != 32)
      return SDValue();
    SDValue Third = Sarvoth::propagateToType(DAG, DL, MVT::f32, Op.getOperand(6));
    return DAG.getNode(SarvothISD::TEXS_CUBE, DL, VT,
                       {Op.getOperand(1), Op.getOperand(2), Third, Op.getOperand(4), Op.getOperand(5), Control});
  }
  if (F.Bits18To19 == 2) {
    if (I4 > 7 || I5 > 7)
      return SDValue();
    unsigned Kind = F.Bits20To22 == 6 ? unsigned(SarvothISD::TEXS_2D_NOLOD) : unsigned(SarvothISD::TEXS_2D);
    return DAG.getNode(Kind, DL, VT, Op.getOperand(1), Op.getOperand(2), Op.getOperand(4),
                       Op.getOperand(5), Control);
  }
  return SDValue();
}

/// Whether a value of at most one register can be seen as another type of
/// one register.
bool fitsOneRegister(SDValue V) { return V.getValueSizeInBits() <= 32; }

/// Operand 1, with the top three bits of the call's last operand in its own
/// top three bits for the layouts that carry them there; the last operand
/// is then no longer a staged value (Count drops by one).
SDValue prepareTextureLeadingOperand(SDValue Op, SelectionDAG &DAG, const Sarvoth::TextureFields &F,
                                     unsigned &Count) {
  SDValue Leading = Op.getOperand(1);
  bool Folds = F.Bits18To19 == 0 &&
               (F.Bits12To14 == 7 || (F.Bits12To14 == 6 && F.Bits20To22 != 1));
  SDValue Last = Op.getOperand(Op.getNumOperands() - 1);
  if (!Folds || Count == 0 || !fitsOneRegister(Last) || !fitsOneRegister(Leading))
    return Leading;
  --Count;
  SDLoc DL(Op);
  const TargetLowering &TLI = DAG.getTargetLoweringInfo();
  SDValue Ops[] = {DAG.getTargetConstant(gpuintr::bitselect, DL, TLI.getPointerTy(DAG.getDataLayout())),
                   Sarvoth::propagateToType(DAG, DL, MVT::i32, Last),
                   Sarvoth::propagateToType(DAG, DL, MVT::i32, Leading),
                   DAG.getConstant(0xE0000000u, DL, MVT::i32)};
  SDValue Selected = DAG.getNode(ISD::INTRINSIC_WO_CHAIN, DL, MVT::i32, Ops);
  return Sarvoth::propagateToType(DAG, DL, MVT::f32, Selected);
}

/// Operand 6, with the top three bits of the call's last operand as its
/// upper half for the layout that carries them there; the last operand is
/// then no longer a staged value (Count drops by one). The last operand
/// must be another than operand 6 for that.
SDValue prepareTextureCoordinate(SDValue Op, SelectionDAG &DAG, const Sarvoth::TextureFields &F,
                                 unsigned &Count) {
  SDValue Coordinate = Op.getOperand(6);
  bool Folds = F.Bits18To19 == 0 && F.Bits12To14 == 6 && F.Bits20To22 == 1;
  SDValue Last = Op.getOperand(Op.getNumOperands() - 1);
  if (!Folds || Count < 2 || !fitsOneRegister(Last) || !fitsOneRegister(Coordinate))
    return Coordinate;
  --Count;
  SDLoc DL(Op);
  SDValue Top = DAG.getNode(ISD::SRL, DL, MVT::i32, Sarvoth::propagateToType(DAG, DL, MVT::i32, Last),
                            DAG.getConstant(29, DL, MVT::i32));
  SDValue Pair = DAG.getBuildVector(MVT::v2i16, DL,
                                    {Sarvoth::propagateToType(DAG, DL, MVT::i16, Coordinate),
                                     Sarvoth::propagateToType(DAG, DL, MVT::i16, Top)});
  return Sarvoth::propagateToType(DAG, DL, MVT::i32, Pair);
}

} // namespace

Sarvoth::TextureFields Sarvoth::TextureFields::fromControlWord(uint32_t W) {
  return {field(W, 12, 3), field(W, 15, 1), field(W, 16, 1), field(W, 17, 1),
          field(W, 18, 2), field(W, 20, 3), field(W, 24, 4)};
}

uint32_t Sarvoth::buildTextureDescriptor(uint32_t W, EVT ResultVT, uint64_t A, uint64_t B, bool &PassA,
                                         bool &PassB) {
  // Bits 12-22 and 24-27 of the control word; its bits 0-11 travel in the
  // control-word operand, and bit 23 is always clear.
  uint32_t Descriptor = (W & 0x0F7FF000u) | writeMask(ResultVT) << 28;
  PassA = PassB = false;
  if (B < 128) {
    if (A == B) {
      Descriptor |= uint32_t(A) << 4 | 12;
    } else if (A < 16) {
      Descriptor |= 1u << 11 | uint32_t(B) << 4 | uint32_t(A);
    } else {
      Descriptor |= uint32_t(B) << 4 | 14;
      PassA = true;
    }
  } else if (A < 128) {
    Descriptor |= uint32_t(A) << 4 | 13;
    PassB = true;
  } else {
    Descriptor |= 15;
    PassA = PassB = true;
  }
  return Descriptor;
}

SDValue Sarvoth::lowerTextureIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID) {
  if (IntrinsicID != gpuintr::texture && IntrinsicID != gpuintr::texture_conv)
    return SDValue();
  if (Op.getNumOperands() < 6)
    return refuseIntrinsic(Op, DAG, IntrinsicID, "takes two values, a control word and two indices");
  uint64_t Control;
  if (!readConstantOperand(Op, 3, IntrinsicID, DAG, Control))
    return undefinedValues(Op, DAG);
  if (Control > UINT32_MAX)
    return refuseIntrinsic(Op, DAG, IntrinsicID, "the control word must fit 32 bits");

  SDLoc DL(Op);
  EVT VT = Op.getValueType();
  const uint32_t W = uint32_t(Control);
  const TextureFields F = TextureFields::fromControlWord(W);
  const uint64_t A = indexValue(Op.getOperand(4)), B = indexValue(Op.getOperand(5));
  unsigned Count = Op.getNumOperands() - 6;

  if (Count < 2)
    if (SDValue Simple = buildSimpleTexture(Op, DAG, W, F, A, B))
      return Simple;

  bool PassA, PassB;
  uint32_t Descriptor = buildTextureDescriptor(W, VT, A, B, PassA, PassB);
  SmallVector<SDValue, 12> Ops = {prepareTextureLeadingOperand(Op, DAG, F, Count), Op.getOperand(2),
                                  DAG.getConstant(Descriptor, DL, MVT::i32)};
  const size_t FirstStaged = Ops.size();
  if (Count)
    Ops.push_back(prepareTextureCoordinate(Op, DAG, F, Count));
  for (unsigned K = 1; K < Count; ++K)
    Ops.push_back(Op.getOperand(6 + K));
  if (PassA)
    Ops.push_back(Op.getOperand(4));
  if (PassB)
    Ops.push_back(Op.getOperand(5));
  const size_t Staged = Ops.size() - FirstStaged;
  // The node kinds end at seven staged values; more would be dropped.
  if (Staged > MaxStagedValues)
    return refuseIntrinsic(Op, DAG, IntrinsicID,
                           Twine(Staged) + " staged values; a texture instruction takes at most " +
                               Twine(MaxStagedValues));
  // Five or more staged values are selected one word each.
  if (Staged > 4)
    for (size_t K = FirstStaged; K < Ops.size(); ++K) {
      if (Ops[K].getValueSizeInBits() > 32)
        return refuseIntrinsic(Op, DAG, IntrinsicID,
                               "with five or more staged values, each must fit one register");
      Ops[K] = Sarvoth::propagateToType(DAG, DL, MVT::i32, Ops[K]);
    }
  Ops.push_back(DAG.getConstant(W, DL, MVT::i32));

  static const unsigned Kinds[] = {SarvothISD::TEXC,  SarvothISD::TEXC1, SarvothISD::TEXC2,
                                   SarvothISD::TEXC3, SarvothISD::TEXC4, SarvothISD::TEXC5,
                                   SarvothISD::TEXC6, SarvothISD::TEXC7};
  if (Staged <= 4)
    return DAG.getNode(Kinds[Staged], DL, VT, Ops);
  SDValue Tuple = DAG.getNode(Kinds[Staged], DL, MVT::Untyped, Ops);
  return DAG.getNode(SarvothISD::EXTRACT_REGISTER, DL, VT, Tuple,
                     DAG.getTargetConstant(resultSubRegIndex(VT.getSizeInBits()), DL, MVT::i32));
}

SDValue Sarvoth::lowerChainedTextureIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID) {
  if ((IntrinsicID != gpuintr::texture && IntrinsicID != gpuintr::texture_conv) || Op->getNumValues() != 2)
    return SDValue();
  // A texture read has no effect on memory: the chain passes it by, and the
  // call reads as its chainless form.
  SDLoc DL(Op);
  SmallVector<SDValue, 12> Ops(Op->op_begin() + 1, Op->op_end());
  SDValue Plain = DAG.getNode(ISD::INTRINSIC_WO_CHAIN, DL, Op.getValueType(), Ops);
  SDValue Texture = lowerTextureIntrinsic(Plain, DAG, IntrinsicID);
  if (!Texture)
    return SDValue();
  return DAG.getMergeValues({Texture, Op.getOperand(0)}, DL);
}

SDValue Sarvoth::lowerTargetNodeIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID) {
  if (SDValue Texture = lowerTextureIntrinsic(Op, DAG, IntrinsicID))
    return Texture;
  return lowerLaneIntrinsic(Op, DAG, IntrinsicID);
}

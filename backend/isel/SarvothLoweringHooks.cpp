//===- SarvothLoweringHooks.cpp - Small hooks of the target lowering ------===//
//
// The answers the framework's DAG code asks of the target: node names,
// comparison and shift types, which intrinsics are memory nodes, the
// replacement of the discard and of variable-argument reads, and the
// custom-lowering entry points.
//
//===----------------------------------------------------------------------===//

#include "SarvothISelLowering.h"
#include "SarvothDAGCombine.h"

#include "SarvothISelDiagnostics.h"
#include "SarvothIntrinsicLowering.h"
#include "SarvothRegisterParts.h"
#include "SarvothShaderABI.h"
#include "SarvothSubtarget.h"
#include "SarvothSystemValues.h"
#include "SarvothVAArgExpansion.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

/// Names of the ordinary kinds, from SarvothISD::Call on; null for numbers
/// without a kind and for the kinds printed without a name.
const char *const OrdinaryKindNames[] = {
    "Call", "Ret", "EOS", "EXTRACT_REGISTER", "INSERT_REGISTER", "NOT", "PROPAGATE_REGISTER",
    "ADD_SEG_BASE", "SUB_SEG_BASE", "FENCE", "TEXC", "TEXC1", "TEXC2", "TEXC3", "TEXC4",
    nullptr, nullptr, nullptr, // TEXC5 to TEXC7
    "TEXS_2D", "TEXS_2D_NOLOD", "TEXS_CUBE", "DUAL_TEX_128", "DUAL_TEX_192", "DUAL_TEX_256",
    "WMASK", "WMASK_SUBGROUP", "CLPER", "CLPER_SUBGROUP", "VIEWPORT_TRANSFORM_NORMAL",
    "YUV_FAST_TRANSFORM", nullptr, nullptr, nullptr, "FAU_RAM_ARG", nullptr, "in:ABS", "in:NEG",
    "in:LANE1", "in:LANE2", "in:LANE3", "in:SWIZZLE.XX", "in:SWIZZLE.YX", "in:SWIZZLE.YY",
    "in:WIDEN.H", "in:WIDEN.L", "out:CLAMP[O, INF]", "out:CLAMP[-1, 1]", "out:CLAMP[0, 1];",
    "out:SPLAT_BIT0", nullptr, "FCLAMP"};
static_assert(array_lengthof(OrdinaryKindNames) ==
                  SarvothISD::LAST_ORDINARY - SarvothISD::FIRST_NUMBER,
              "one name per ordinary number");

/// A memory kind, the intrinsic it is made from and whether it reads (else
/// it writes). The name is null for the kinds printed without one.
struct MemoryKind {
  SarvothISD::NodeType Kind;
  gpuintr::ID Intrinsic;
  const char *Name;
  bool Reads;
};

#define READS(Kind, Intrinsic) {SarvothISD::Kind, gpuintr::Intrinsic, #Kind, true}
#define WRITES(Kind, Intrinsic) {SarvothISD::Kind, gpuintr::Intrinsic, #Kind, false}
const MemoryKind MemoryKinds[] = {
    {SarvothISD::BLEND, gpuintr::blend, nullptr, false},
    {SarvothISD::BLEND_D3D, gpuintr::blend_d3d, nullptr, false},
    {SarvothISD::BLEND_D3D_3, gpuintr::blend_d3d_3, nullptr, false},
    {SarvothISD::BLENDSHADER_BLEND, gpuintr::blendshader_blend, nullptr, false},
    WRITES(ATEST, atest),
    WRITES(ATEST_MASK, atest_mask),
    WRITES(ATEST_MASK_OVERRIDE, atest_mask_override),
    WRITES(DISCARD, discard),
    WRITES(ZS_EMIT, zs_emit),
    WRITES(Z_EMIT, z_emit),
    WRITES(S_EMIT, s_emit),
    WRITES(ST_TILE, st_tile),
    READS(LD_TILE, ld_tile),
    WRITES(ST_TILE_V3, private_st_tileV3),
    READS(LD_TILE_V3, private_ld_tileV3),
    WRITES(ST_TILE_DEPTH, st_tile_depth),
    READS(LD_TILE_DEPTH, ld_tile_depth),
    WRITES(ST_TILE_DEPTH_V3, private_st_tile_depthV3),
    READS(LD_TILE_DEPTH_V3, private_ld_tile_depthV3),
    WRITES(ST_TILE_STENCIL, st_itile_stencil),
    READS(LD_TILE_STENCIL, ld_itile_stencil),
    WRITES(ST_TILE_STENCIL_V3, private_st_itile_stencilV3),
    READS(LD_TILE_STENCIL_V3, private_ld_itile_stencilV3),
    READS(LD_ATTR, ld_attr),
    READS(LD_ATTR_V3, private_ld_attrV3),
    READS(LD_UATTR, ld_uattr),
    READS(LD_UATTR_V3, private_ld_uattrV3),
    READS(LD_ATTR_SEC, ld_attr_sec),
    READS(LD_ATTR_SEC_V3, private_ld_attr_secV3),
    READS(LD_UATTR_SEC, ld_uattr_sec),
    READS(LD_UATTR_SEC_V3, private_ld_uattr_secV3),
    READS(LD_ATTR_TEX, ld_attr_tex),
    READS(LD_ATTR_TEX_V3, private_ld_attr_texV3),
    READS(LD_UATTR_TEX, ld_uattr_tex),
    READS(LD_UATTR_TEX_V3, private_ld_uattr_texV3),
    READS(LD_ATTR_TEX_SEC, ld_attr_tex_sec),
    READS(LD_ATTR_TEX_SEC_V3, private_ld_attr_tex_secV3),
    READS(LD_UATTR_TEX_SEC, ld_uattr_tex_sec),
    READS(LD_UATTR_TEX_SEC_V3, private_ld_uattr_tex_secV3),
    READS(LD_ATTR_AUTO, ld_attr_auto),
    READS(LD_ATTR_AUTO_V3, private_ld_attr_autoV3),
    READS(LD_ATTR_AUTO_SEC, ld_attr_auto_sec),
    READS(LD_ATTR_AUTO_SEC_V3, private_ld_attr_auto_secV3),
    READS(SIB_LD_UATTR, sib_ld_uattr),
    READS(LD_ATTR_DTSEL, ld_attr_dtsel),
    READS(LD_ATTR_DTSEL_V3, private_ld_attr_dtselV3),
    READS(LD_UATTR_DTSEL, ld_uattr_dtsel),
    READS(LD_UATTR_DTSEL_V3, private_ld_uattr_dtselV3),
    READS(LD_ATTR_TEX_DTSEL, ld_attr_tex_dtsel),
    READS(LD_ATTR_TEX_DTSEL_V3, private_ld_attr_tex_dtselV3),
    READS(LD_UATTR_TEX_DTSEL, ld_uattr_tex_dtsel),
    READS(LD_UATTR_TEX_DTSEL_V3, private_ld_uattr_tex_dtselV3),
    {SarvothISD::LD_ATTR_AUTO_DTSEL, gpuintr::ld_attr_auto_dtsel, nullptr, true},
    {SarvothISD::LD_ATTR_AUTO_DTSEL_V3, gpuintr::private_ld_attr_auto_dtselV3, nullptr, true},
    WRITES(ST_CVT, st_cvt),
    WRITES(ST_CVT_V3, private_st_cvtV3),
    WRITES(ST_CVT_V3V3, private_st_cvtV3V3),
    READS(LD_CVT, ld_cvt),
    READS(LD_CVT_V3, private_ld_cvtV3),
    READS(LD_CVT_V3V3, private_ld_cvtV3V3),
};
#undef READS
#undef WRITES
static_assert(array_lengthof(MemoryKinds) ==
                  SarvothISD::LAST_MEMORY - SarvothISD::FIRST_MEMORY_NUMBER,
              "one row per memory kind");

const MemoryKind *findMemoryKind(unsigned Intrinsic) {
  for (const MemoryKind &Row : MemoryKinds)
    if (Row.Intrinsic == Intrinsic)
      return &Row;
  return nullptr;
}

/// The intrinsic number of an INTRINSIC_VOID or INTRINSIC_W_CHAIN node (its
/// operand 1); 0 when the operand is not a constant.
unsigned chainedIntrinsicID(const SDNode *N) {
  if (N->getNumOperands() < 2)
    return 0;
  const auto *ID = dyn_cast<ConstantSDNode>(N->getOperand(1));
  return ID ? unsigned(ID->getZExtValue()) : 0;
}

/// A comparison whose result has the size of its operands is selected as it
/// stands. Otherwise the comparison is made in the result type its operands
/// compare into, then widened or retyped to the result asked for. Without
/// this answer the framework's expansion turns the comparison into
/// SELECT_CC, whose expansion makes the comparison again, without end.
/// Vectors wider than one register are left to the framework, which takes
/// them apart element by element.
SDValue lowerComparison(SDValue Op, SelectionDAG &DAG, const TargetLowering &TL) {
  EVT VT = Op.getValueType();
  EVT OperandVT = Op.getOperand(0).getValueType();
  if (VT.isVector() && VT.getSizeInBits() > 32)
    return SDValue();
  if (VT.getSizeInBits() == OperandVT.getSizeInBits())
    return Op;
  SDLoc DL(Op);
  EVT CompareVT = TL.getSetCCResultType(DAG.getDataLayout(), *DAG.getContext(), OperandVT);
  SDValue Compare = DAG.getNode(ISD::SETCC, DL, CompareVT, Op.getOperand(0), Op.getOperand(1),
                                Op.getOperand(2), Op->getFlags());
  if (VT.bitsGT(CompareVT))
    return DAG.getNode(ISD::ZERO_EXTEND, DL, VT, Compare);
  return Sarvoth::propagateToType(DAG, DL, VT, Compare);
}

/// A select whose condition has the size of its result is selected as it
/// stands; a narrower condition is zero-extended to an integer of the
/// result's size and a wider one, or one of the same size and another type,
/// is seen as that integer. The framework has no expansion of a scalar
/// select. Vectors wider than one register are left to the framework.
SDValue lowerSelect(SDValue Op, SelectionDAG &DAG) {
  EVT VT = Op.getValueType();
  SDValue Condition = Op.getOperand(0);
  EVT ConditionVT = Condition.getValueType();
  if (VT.isVector() && VT.getSizeInBits() > 32)
    return SDValue();
  if (ConditionVT.getSizeInBits() == VT.getSizeInBits())
    return Op;
  SDLoc DL(Op);
  EVT IntegerVT = EVT::getIntegerVT(*DAG.getContext(), VT.getSizeInBits());
  Condition = ConditionVT.bitsLT(IntegerVT)
                  ? DAG.getNode(ISD::ZERO_EXTEND, DL, IntegerVT, Condition)
                  : Sarvoth::propagateToType(DAG, DL, IntegerVT, Condition);
  return DAG.getNode(ISD::SELECT, DL, VT, Condition, Op.getOperand(1), Op.getOperand(2),
                     Op->getFlags());
}

} // namespace

const char *SarvothTargetLowering::getTargetNodeName(unsigned Opcode) const {
  static const char Unknown[] = "UNKNOWN TARGET NODE";
  const char *Name = nullptr;
  if (Opcode > SarvothISD::FIRST_NUMBER && Opcode <= SarvothISD::LAST_ORDINARY)
    Name = OrdinaryKindNames[Opcode - SarvothISD::FIRST_NUMBER - 1];
  else if (Opcode > SarvothISD::FIRST_MEMORY_NUMBER && Opcode <= SarvothISD::LAST_MEMORY)
    Name = MemoryKinds[Opcode - SarvothISD::FIRST_MEMORY_NUMBER - 1].Name;
  return Name ? Name : Unknown;
}

MVT SarvothTargetLowering::getScalarShiftAmountTy(const DataLayout &, EVT VT) const {
  return VT.isSimple() ? VT.getSimpleVT() : MVT::i64;
}

EVT SarvothTargetLowering::getSetCCResultType(const DataLayout &, LLVMContext &, EVT VT) const {
  if (VT == MVT::Other)
    return MVT::i32;
  if (VT.isVector())
    return VT.changeVectorElementTypeToInteger();
  if (VT.getSizeInBits() > 64)
    return MVT::i64;
  return VT.changeTypeToInteger();
}

bool SarvothTargetLowering::getTgtMemIntrinsic(IntrinsicInfo &Info, const CallInst &I,
                                               MachineFunction &, unsigned Intrinsic) const {
  const MemoryKind *Row = findMemoryKind(Intrinsic);
  // A declaration that claims to touch no memory gets no chain from the DAG
  // builder, and a memory node without one cannot be ordered.
  if (!Row || I.doesNotAccessMemory())
    return false;
  switch (Row->Kind) {
  case SarvothISD::BLEND:
  case SarvothISD::BLEND_D3D:
  case SarvothISD::BLEND_D3D_3:
  case SarvothISD::DISCARD:
    // Rewritten later from their intrinsic number, which they keep.
    Info.opc = ISD::INTRINSIC_VOID;
    break;
  default:
    Info.opc = Row->Kind;
    break;
  }
  Info.memVT = EVT::getIntegerVT(I.getContext(), 4);
  Info.ptrVal = nullptr;
  Info.offset = 0;
  Info.size = 0;
  Info.align = None; // the memory type's own
  Info.flags = (Row->Reads ? MachineMemOperand::MOLoad : MachineMemOperand::MOStore) |
               MachineMemOperand::MOTargetFlag1;
  // The DAG builder gives the memory operand the call's alias metadata.
  return true;
}

bool SarvothTargetLowering::allowsMisalignedMemoryAccesses(EVT, unsigned, Align,
                                                           MachineMemOperand::Flags,
                                                           bool *Fast) const {
  if (Fast)
    *Fast = true;
  return true;
}

bool SarvothTargetLowering::isFMAFasterThanFMulAndFAdd(const MachineFunction &, EVT) const {
  return true;
}

void SarvothTargetLowering::LowerOperationWrapper(SDNode *N, SmallVectorImpl<SDValue> &Results,
                                                  SelectionDAG &DAG) const {
  // The discard is built as INTRINSIC_VOID so that type legalisation
  // promotes its i1 condition through here.
  if (N->getOpcode() == ISD::INTRINSIC_VOID && chainedIntrinsicID(N) == gpuintr::discard &&
      N->getNumOperands() == 3 && N->getOperand(2).getValueType().isScalarInteger()) {
    if (auto *Mem = dyn_cast<MemSDNode>(N)) {
      SDLoc DL(N);
      SDValue Condition = DAG.getZExtOrTrunc(N->getOperand(2), DL, MVT::i32);
      Results.push_back(DAG.getMemIntrinsicNode(SarvothISD::DISCARD, DL,
                                                DAG.getVTList(MVT::Other),
                                                {N->getOperand(0), Condition},
                                                Mem->getMemoryVT(), Mem->getMemOperand()));
      return;
    }
  }
  TargetLowering::LowerOperationWrapper(N, Results, DAG);
}

namespace {

/// A vector of bytes in one register is its word: each byte zero-extended
/// and shifted to its lane, the constant lanes joined into one constant. No
/// instruction builds it from four bytes, and the word is taken as the vector
/// through a register view the combiner leaves alone (a bit cast of a
/// constant would be folded back into the build).
SDValue buildByteVector(SDValue Op, SelectionDAG &DAG) {
  SDLoc DL(Op);
  SDValue Word;
  uint32_t Constant = 0;
  for (unsigned K = 0, E = Op.getNumOperands(); K < E && K < 4; ++K) {
    SDValue Element = Op.getOperand(K);
    if (Element.isUndef())
      continue;
    if (auto *C = dyn_cast<ConstantSDNode>(Element)) {
      Constant |= uint32_t(C->getZExtValue() & 0xFF) << (8 * K);
      continue;
    }
    SDValue Byte = Element.getValueType() == MVT::i8
                       ? DAG.getNode(ISD::ZERO_EXTEND, DL, MVT::i32, Element)
                       : DAG.getNode(ISD::AND, DL, MVT::i32, DAG.getZExtOrTrunc(Element, DL, MVT::i32),
                                     DAG.getConstant(0xFF, DL, MVT::i32));
    if (K)
      Byte = DAG.getNode(ISD::SHL, DL, MVT::i32, Byte, DAG.getConstant(8 * K, DL, MVT::i32));
    Word = Word ? DAG.getNode(ISD::OR, DL, MVT::i32, Word, Byte) : Byte;
  }
  SDValue Constants = DAG.getConstant(Constant, DL, MVT::i32);
  if (!Word)
    Word = Constants;
  else if (Constant)
    Word = DAG.getNode(ISD::OR, DL, MVT::i32, Word, Constants);
  return DAG.getNode(SarvothISD::PROPAGATE_REGISTER, DL, Op.getValueType(), Word);
}

/// A vector of one register is built as it stands; a wider one is joined
/// from its register pieces. Left to the framework, a build of distinct
/// values became shuffles, whose expansion built the vector again, and
/// legalisation never ended.
SDValue lowerBuildVector(SDValue Op, SelectionDAG &DAG) {
  EVT VT = Op.getValueType();
  unsigned Count = VT.getVectorNumElements(), Lanes = Sarvoth::lanesPerRegister(VT);
  if ((Count + Lanes - 1) / Lanes == 1)
    return VT.getVectorElementType() == MVT::i8 ? buildByteVector(Op, DAG) : Op;
  SDLoc DL(Op);
  SmallVector<SDValue, 16> Pieces;
  if (Lanes == 1) {
    Pieces.append(Op->op_begin(), Op->op_end());
  } else {
    EVT PieceVT = EVT::getVectorVT(*DAG.getContext(), VT.getVectorElementType(), Lanes);
    for (unsigned First = 0; First < Count; First += Lanes) {
      SmallVector<SDValue, 4> Elements;
      for (unsigned K = First; K < First + Lanes; ++K)
        Elements.push_back(K < Count ? Op.getOperand(K) : DAG.getUNDEF(VT.getVectorElementType()));
      Pieces.push_back(DAG.getBuildVector(PieceVT, DL, Elements));
    }
  }
  return Sarvoth::packRegisterParts(DAG, DL, Pieces, Count);
}

/// An element at a constant index of a vector of one element per register
/// is that register; other reads are the framework's to expand.
SDValue lowerExtractVectorElement(SDValue Op, SelectionDAG &DAG) {
  SDValue Vector = Op.getOperand(0);
  const auto *Index = dyn_cast<ConstantSDNode>(Op.getOperand(1));
  EVT VT = Vector.getValueType();
  if (!Index || Sarvoth::lanesPerRegister(VT) != 1 || Index->getZExtValue() >= VT.getVectorNumElements())
    return SDValue();
  return Sarvoth::extractRegisterPart(DAG, SDLoc(Op), Op.getValueType(), Vector, unsigned(Index->getZExtValue()));
}

/// The high half of a 64-bit product from 32-bit halves, all in i64: the
/// operands' high halves are shifted arithmetically for MULHS, logically for
/// MULHU.
SDValue lowerMultiplyHigh64(SDValue Op, SelectionDAG &DAG) {
  SDLoc DL(Op);
  const unsigned Shift = Op.getOpcode() == ISD::MULHS ? ISD::SRA : ISD::SRL;
  const SDValue Low = DAG.getConstant(0xFFFFFFFFu, DL, MVT::i64), Half = DAG.getConstant(32, DL, MVT::i64);
  auto node = [&](unsigned Opcode, SDValue X, SDValue Y) { return DAG.getNode(Opcode, DL, MVT::i64, X, Y); };
  SDValue A = Op.getOperand(0), B = Op.getOperand(1);
  SDValue A0 = node(ISD::AND, A, Low), B0 = node(ISD::AND, B, Low);
  SDValue A1 = node(Shift, A, Half), B1 = node(Shift, B, Half);
  SDValue W0 = node(ISD::MUL, A0, B0);
  SDValue T = node(ISD::ADD, node(ISD::MUL, A1, B0), node(ISD::SRL, W0, Half));
  SDValue W1 = node(ISD::AND, T, Low), W2 = node(Shift, T, Half);
  W1 = node(ISD::ADD, node(ISD::MUL, A0, B1), W1);
  return node(ISD::ADD, node(ISD::ADD, node(ISD::MUL, A1, B1), W2), node(Shift, W1, Half));
}

/// Multiply-high: vectors element by element; i64 from its halves; narrower
/// integers as the high half of the product in twice their width. Left to the
/// framework, the expansion's wide product and shift were folded back into
/// the multiply-high the target claims, and legalisation never ended.
SDValue lowerMultiplyHigh(SDValue Op, SelectionDAG &DAG) {
  EVT VT = Op.getValueType();
  if (VT.isVector())
    return DAG.UnrollVectorOp(Op.getNode());
  const unsigned Bits = VT.getSizeInBits();
  if (Bits == 64)
    return lowerMultiplyHigh64(Op, DAG);
  SDLoc DL(Op);
  const unsigned Extend = Op.getOpcode() == ISD::MULHS ? ISD::SIGN_EXTEND : ISD::ZERO_EXTEND;
  EVT WideVT = EVT::getIntegerVT(*DAG.getContext(), 2 * Bits);
  SDValue Product = DAG.getNode(ISD::MUL, DL, WideVT, DAG.getNode(Extend, DL, WideVT, Op.getOperand(0)),
                                DAG.getNode(Extend, DL, WideVT, Op.getOperand(1)));
  // The high 32 bits of a 64-bit product are its second register, taken as
  // such: an element read of its v2i32 view would be folded into a shift,
  // and the shift back into the multiply-high.
  if (Bits == 32)
    return Sarvoth::extractRegisterPart(DAG, DL, VT, Product, 1);
  SDValue Pair = DAG.getNode(ISD::BITCAST, DL, EVT::getVectorVT(*DAG.getContext(), VT, 2), Product);
  return DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, VT, Pair, DAG.getVectorIdxConstant(1, DL));
}

/// An atomic subtraction is the atomic addition of the negated value. The
/// constants 1 and -1 become each other, so the increment and the decrement
/// keep their forms; an extended value is negated before its extension (the
/// atomic acts on the memory width, where both orders agree).
SDValue lowerAtomicLoadSub(SDValue Op, SelectionDAG &DAG) {
  auto *Atomic = cast<AtomicSDNode>(Op.getNode());
  SDLoc DL(Op);
  SDValue X = Atomic->getVal();
  EVT VT = X.getValueType();
  SDValue Negated;
  const auto *C = dyn_cast<ConstantSDNode>(X);
  if (C && (C->isOne() || C->isAllOnes())) {
    Negated = DAG.getConstant(C->isOne() ? -1 : 1, DL, VT, /*isTarget=*/false, /*isOpaque=*/C->isOpaque());
  } else if (X.getOpcode() == ISD::SIGN_EXTEND || X.getOpcode() == ISD::ZERO_EXTEND) {
    SDValue Y = X.getOperand(0);
    Negated = DAG.getNode(X.getOpcode(), DL, VT, DAG.getNode(SarvothISD::IN_NEG, DL, Y.getValueType(), Y));
  } else {
    Negated = DAG.getNode(SarvothISD::IN_NEG, DL, VT, X);
  }
  return DAG.getAtomic(ISD::ATOMIC_LOAD_ADD, DL, Atomic->getMemoryVT(), Atomic->getChain(), Atomic->getBasePtr(),
                       Negated, Atomic->getMemOperand());
}

/// Address spaces 0 and 103 have no segment base; a cast between others adds
/// the source's base and takes the destination's away (both nodes built
/// even when one side has no base: the selector drops those).
SDValue lowerAddrSpaceCast(SDValue Op, SelectionDAG &DAG) {
  const auto *Cast = cast<AddrSpaceCastSDNode>(Op.getNode());
  unsigned From = Cast->getSrcAddressSpace(), To = Cast->getDestAddressSpace();
  auto noBase = [](unsigned Space) { return Space == 0 || Space == 103; };
  if (noBase(From) && noBase(To))
    return Op.getOperand(0);
  SDLoc DL(Op);
  EVT VT = Op.getValueType();
  SDValue Added = DAG.getNode(SarvothISD::ADD_SEG_BASE, DL, VT, Op.getOperand(0), DAG.getConstant(From, DL, MVT::i32));
  return DAG.getNode(SarvothISD::SUB_SEG_BASE, DL, VT, Added, DAG.getConstant(To, DL, MVT::i32));
}

} // namespace

SDValue SarvothTargetLowering::LowerOperation(SDValue Op, SelectionDAG &DAG) const {
  const SarvothShaderABI &ABI = getSarvothShaderABI();
  switch (Op.getOpcode()) {
  case ISD::VASTART:
    return ABI.lowerVASTART(Op, DAG);
  case ISD::VACOPY:
    return ABI.lowerVACOPY(Op, DAG);
  case ISD::VAARG:
    return ABI.lowerVAARG(Op, DAG);
  case ISD::VAEND:
    return ABI.lowerVAEND(Op, DAG);
  case ISD::SETCC:
    return lowerComparison(Op, DAG, *this);
  case ISD::SELECT:
    return lowerSelect(Op, DAG);
  case ISD::SUB:
    // A scalar subtraction is selected as it stands. The framework would
    // rewrite it as an addition of the negated operand, which the combiner
    // folds back into the subtraction, and the two would take turns without
    // end while the DAG grows.
    return Op.getValueType().isScalarInteger() ? Op : SDValue();
  case ISD::BUILD_VECTOR:
    return lowerBuildVector(Op, DAG);
  case ISD::ADDRSPACECAST:
    return lowerAddrSpaceCast(Op, DAG);
  case ISD::MULHS:
  case ISD::MULHU:
    return lowerMultiplyHigh(Op, DAG);
  case ISD::EXTRACT_VECTOR_ELT:
    return lowerExtractVectorElement(Op, DAG);
  case ISD::ATOMIC_FENCE:
    // One fence whatever the ordering and scope: the framework's expansion
    // would call a library routine there is none of.
    return DAG.getNode(SarvothISD::FENCE, SDLoc(Op), MVT::Other, Op.getOperand(0));
  case ISD::ATOMIC_LOAD_SUB:
    return lowerAtomicLoadSub(Op, DAG);
  case ISD::INTRINSIC_VOID:
    return LowerINTRINSIC_W_CHAIN(Op, DAG);
  case ISD::INTRINSIC_WO_CHAIN:
  case ISD::INTRINSIC_W_CHAIN: {
    // System values and uniform words are read here; the other intrinsics
    // stay as they are for their patterns.
    const auto *ID = dyn_cast<ConstantSDNode>(Op.getOperand(Op.getOpcode() == ISD::INTRINSIC_WO_CHAIN ? 0 : 1));
    if (!ID || !fext::gpuintr::isGpuIntrinsic(ID->getZExtValue()))
      return SDValue();
    // Lanes, textures, blends and the viewport transform become target
    // nodes of their own.
    if (SDValue Own = Op.getOpcode() == ISD::INTRINSIC_WO_CHAIN
                          ? Sarvoth::lowerTargetNodeIntrinsic(Op, DAG, unsigned(ID->getZExtValue()))
                          : LowerINTRINSIC_W_CHAIN(Op, DAG))
      return Own;
    if (SDValue Range = Sarvoth::lowerRangeIntrinsic(Op, DAG, unsigned(ID->getZExtValue())))
      return Range;
    return Sarvoth::lowerSystemValueIntrinsic(Op, DAG, unsigned(ID->getZExtValue()));
  }
  default:
    // The remaining custom lowerings come with the rest of the lowering; until
    // then the framework expands the node itself.
    return SDValue();
  }
}

void SarvothTargetLowering::ReplaceNodeResults(SDNode *N, SmallVectorImpl<SDValue> &Results,
                                               SelectionDAG &DAG) const {
  // Only vector types without a register class are custom for VAARG.
  if (N->getOpcode() != ISD::VAARG || !N->getValueType(0).isVector())
    return;
  SDValue Expanded = expandVAArgByRegisters(N, DAG, *this);
  Results.push_back(Expanded);
  Results.push_back(Expanded.getValue(1));
}

SDValue Sarvoth::rejectResultWithoutRegister(SDNode *N, SelectionDAG &DAG, const TargetLowering &TLI) {
  bool Chained = N->getOpcode() == ISD::INTRINSIC_W_CHAIN;
  const auto *ID = N->getNumOperands() > unsigned(Chained) ? dyn_cast<ConstantSDNode>(N->getOperand(Chained))
                                                            : nullptr;
  if (!ID || ID->getAPIntValue().getActiveBits() > 32 || !fext::gpuintr::isGpuIntrinsic(ID->getZExtValue()))
    return SDValue();
  const EVT *Unheld = nullptr;
  for (const EVT &VT : N->values())
    if (VT != MVT::Other && !TLI.isTypeLegal(VT)) {
      Unheld = &VT;
      break;
    }
  if (!Unheld)
    return SDValue();
  Sarvoth::reportLoweringError(DAG.getMachineFunction().getFunction(),
                               "cannot lower " +
                                   fext::gpuintr::getBaseName(fext::gpuintr::ID(ID->getZExtValue())) +
                                   ": no register holds its result type " + Unheld->getEVTString());
  SmallVector<SDValue, 2> Values;
  for (const EVT &VT : N->values())
    Values.push_back(VT == MVT::Other ? N->getOperand(0) : DAG.getUNDEF(VT));
  return DAG.getMergeValues(Values, SDLoc(N));
}


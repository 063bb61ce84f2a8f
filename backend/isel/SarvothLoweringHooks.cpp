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
#include "SarvothLoweringRoutines.h"
#include "SarvothMachineFunctionInfo.h"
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

/// The node rebuilt on each 32-bit register piece of its result: 8- and
/// 16-bit elements two or four to a piece, wider elements one each. Vector
/// operands give their piece at the same elements, other operands go whole;
/// the pieces are inserted into the result at their registers. A vector
/// select on one-element pieces becomes a select.
SDValue splitIntoPieces(SDValue Op, SelectionDAG &DAG) {
  EVT VT = Op.getValueType();
  SDLoc DL(Op);
  LLVMContext &Context = *DAG.getContext();
  const unsigned Count = VT.getVectorNumElements();
  const unsigned PerPiece = std::min(Sarvoth::lanesPerRegister(VT), Count);
  const EVT Element = VT.getVectorElementType();
  SDValue Result = DAG.getUNDEF(VT);
  SDNode *N = Op.getNode();
  for (unsigned First = 0, Piece = 0; First < Count; First += PerPiece, ++Piece) {
    // A last piece of fewer elements holds one (three-element vectors).
    const unsigned Elements = std::min(PerPiece, Count - First);
    EVT PieceVT = Elements == 1 ? Element : EVT::getVectorVT(Context, Element, Elements);
    SmallVector<SDValue, 4> Ops;
    for (const SDUse &Use : N->ops()) {
      SDValue Operand = Use.get();
      EVT OperandVT = Operand.getValueType();
      if (!OperandVT.isVector()) {
        Ops.push_back(Operand);
        continue;
      }
      EVT OperandElement = OperandVT.getVectorElementType();
      EVT OperandPieceVT = Elements == 1 ? OperandElement : EVT::getVectorVT(Context, OperandElement, Elements);
      Ops.push_back(Sarvoth::extractRegisterPart(DAG, DL, OperandPieceVT, Operand, Piece));
    }
    SDValue Value;
    if (N->getOpcode() == ISD::VSELECT && !PieceVT.isVector())
      Value = DAG.getNode(ISD::SELECT, DL, PieceVT, Ops, N->getFlags());
    else
      Value = Sarvoth::rebuildNodeWithType(DAG, PieceVT, N, Ops);
    Result = Sarvoth::insertRegisterPart(DAG, DL, Result, Value, Piece);
  }
  return Result;
}

/// Whether V is a vector of more than one register.
bool isWideVector(EVT VT) { return VT.isVector() && VT.getSizeInBits() > 32; }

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
    return Sarvoth::lowerMULH64(Op, DAG);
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

/// Negation and absolute value: the source-modifier node, piece by piece on
/// vectors. A double on its own is its high register with the sign flipped
/// or cleared: no instruction takes the modifier node of a double by itself.
SDValue lowerSignOperation(SDValue Op, SelectionDAG &DAG) {
  const bool Negate = Op.getOpcode() == ISD::FNEG;
  SDValue X = Op.getOperand(0);
  SDLoc DL(Op);
  if (X.getValueType() != MVT::f64)
    return Sarvoth::buildUnaryPerPiece(DAG, DL, Negate ? SarvothISD::IN_NEG : SarvothISD::IN_ABS, X);
  SDValue High = Sarvoth::extractRegisterPart(DAG, DL, MVT::i32, X, 1);
  High = Negate ? DAG.getNode(ISD::XOR, DL, MVT::i32, High, DAG.getConstant(0x80000000u, DL, MVT::i32))
                : DAG.getNode(ISD::AND, DL, MVT::i32, High, DAG.getConstant(0x7FFFFFFFu, DL, MVT::i32));
  return Sarvoth::insertRegisterPart(DAG, DL, X, High, 1);
}

} // namespace

SDValue SarvothTargetLowering::lowerDynamicStackAlloc(SDValue Op, SelectionDAG &DAG) const {
  MachineFunction &MF = DAG.getMachineFunction();
  const Function &F = MF.getFunction();
  ShaderKind Kind = classifyShaderKind(F);
  // Kernels and shaders have a fixed frame. Their IR may come from a binary
  // an application handed in: the build fails, the process goes on.
  if (Kind != EntryPoint && Kind != OrdinaryFunction) {
    Sarvoth::reportLoweringError(F, "DYNAMIC_STACKALLOC not supported for this type of MachineFunction");
    return Sarvoth::undefinedValues(Op, DAG);
  }
  SDLoc DL(Op);
  EVT VT = Op.getValueType();
  SDValue Chain = DAG.getCALLSEQ_START(Op.getOperand(0), 0, 0, DL);
  Register SP = ST.getRegisterInfo()->getStackPointerReg();
  MVT SPVT = Sarvoth::GP64RegsRegClass.contains(SP) ? MVT::i64 : MVT::i32;
  SDValue StackPointer = DAG.getCopyFromReg(Chain, DL, SP, SPVT);
  Chain = StackPointer.getValue(1);
  SDValue Address = DAG.getSExtOrTrunc(StackPointer, DL, VT);
  const TargetFrameLowering &Frame = *ST.getFrameLowering();
  const uint64_t Alignment = Op.getConstantOperandVal(2);
  if (Alignment > Frame.getStackAlign().value()) {
    Address = DAG.getNode(ISD::ADD, DL, VT, Address, DAG.getConstant(Alignment - 1, DL, VT));
    Address = DAG.getNode(ISD::AND, DL, VT, Address, DAG.getConstant(-Alignment, DL, VT));
  }
  const bool GrowsUp = Frame.getStackGrowthDirection() == TargetFrameLowering::StackGrowsUp;
  SDValue NewStackPointer = DAG.getNode(GrowsUp ? ISD::ADD : ISD::SUB, DL, VT, Address, Op.getOperand(1));
  Chain = DAG.getCopyToReg(Chain, DL, SP, Sarvoth::propagateToType(DAG, DL, SPVT, NewStackPointer));
  Chain = DAG.getCALLSEQ_END(Chain, DAG.getIntPtrConstant(0, DL, true), DAG.getIntPtrConstant(0, DL, true),
                             SDValue(), DL);
  return DAG.getMergeValues({Address, Chain}, DL);
}

SDValue SarvothTargetLowering::LowerINTRINSIC_WO_CHAIN(SDValue Op, SelectionDAG &DAG) const {
  const auto *ID = dyn_cast<ConstantSDNode>(Op.getOperand(0));
  if (!ID || !fext::gpuintr::isGpuIntrinsic(ID->getZExtValue()))
    return SDValue();
  const unsigned IntrinsicID = unsigned(ID->getZExtValue());
  // A rotation is the generic one, which the cores have at 32 and 64 bits.
  if (IntrinsicID == fext::gpuintr::rotate && Op.getNumOperands() == 3 &&
      Op.getOperand(1).getValueType() == Op.getValueType())
    return DAG.getNode(ISD::ROTL, SDLoc(Op), Op.getValueType(), Op.getOperand(1),
                       DAG.getZExtOrTrunc(Op.getOperand(2), SDLoc(Op), Op.getValueType()));
  // Lanes and textures become target nodes of their own.
  if (SDValue Own = Sarvoth::lowerTargetNodeIntrinsic(Op, DAG, IntrinsicID))
    return Own;
  if (SDValue Range = Sarvoth::lowerRangeIntrinsic(Op, DAG, IntrinsicID))
    return Range;
  if (SDValue Field = Sarvoth::lowerBitfieldIntrinsic(Op, DAG, IntrinsicID))
    return Field;
  return Sarvoth::lowerSystemValueIntrinsic(Op, DAG, IntrinsicID);
}

SDValue SarvothTargetLowering::LowerINTRINSIC_W_CHAIN(SDValue Op, SelectionDAG &DAG) const {
  // System values and uniform words are read here; the other intrinsics
  // stay as they are for their patterns.
  const auto *ID = dyn_cast<ConstantSDNode>(Op.getOperand(1));
  if (!ID || !fext::gpuintr::isGpuIntrinsic(ID->getZExtValue()))
    return SDValue();
  // Blends, the cumulative coverage and the viewport transform become
  // target nodes of their own.
  if (SDValue Own = Sarvoth::lowerChainedTargetNodeIntrinsic(Op, DAG))
    return Own;
  if (SDValue Texture = Sarvoth::lowerChainedTextureIntrinsic(Op, DAG, unsigned(ID->getZExtValue())))
    return Texture;
  return Sarvoth::lowerSystemValueIntrinsic(Op, DAG, unsigned(ID->getZExtValue()));
}

SDValue SarvothTargetLowering::LowerOperation(SDValue Op, SelectionDAG &DAG) const {
  const SarvothShaderABI &ABI = getSarvothShaderABI();
  const EVT VT = Op.getValueType();
  switch (Op.getOpcode()) {
  case ISD::INTRINSIC_WO_CHAIN:
    return LowerINTRINSIC_WO_CHAIN(Op, DAG);
  case ISD::INTRINSIC_W_CHAIN:
  case ISD::INTRINSIC_VOID:
    return LowerINTRINSIC_W_CHAIN(Op, DAG);
  case ISD::ADD:
  case ISD::MUL:
  case ISD::FADD:
  case ISD::FMUL:
  case ISD::FMA:
  case ISD::OR:
  case ISD::XOR:
  case ISD::SHL:
  case ISD::SRA:
  case ISD::SRL:
  case ISD::SIGN_EXTEND_INREG:
  case ISD::FP_ROUND:
  case ISD::FCEIL:
  case ISD::FTRUNC:
  case ISD::FROUND:
  case ISD::FFLOOR:
    return isWideVector(VT) ? splitIntoPieces(Op, DAG) : SDValue();
  case ISD::SUB:
    // Integer vectors of several registers subtract piece by piece, like
    // the other integer arithmetic, unless they negate.
    if (VT.isInteger() && isWideVector(VT) && !isNullOrNullSplat(Op.getOperand(0)))
      return splitIntoPieces(Op, DAG);
    return Sarvoth::lowerSUB(Op, DAG);
  case ISD::FSUB:
    return Sarvoth::lowerSUB(Op, DAG);
  case ISD::BUILD_VECTOR:
    return Sarvoth::lowerBUILD_VECTOR(Op, DAG);
  case ISD::INSERT_VECTOR_ELT:
    return Sarvoth::lowerINSERT_VECTOR_ELT(Op, DAG);
  case ISD::EXTRACT_VECTOR_ELT:
    return Sarvoth::lowerEXTRACT_VECTOR_ELT(Op, DAG);
  case ISD::CONCAT_VECTORS:
    return Sarvoth::lowerCONCAT_VECTORS(Op, DAG);
  case ISD::EXTRACT_SUBVECTOR:
    return Sarvoth::lowerEXTRACT_SUBVECTOR(Op, DAG);
  case ISD::SCALAR_TO_VECTOR:
    return Sarvoth::lowerSCALAR_TO_VECTOR(Op, DAG);
  case ISD::VECTOR_SHUFFLE:
    return Sarvoth::lowerVECTOR_SHUFFLE(Op, DAG);
  case ISD::MULHU:
  case ISD::MULHS:
    return lowerMultiplyHigh(Op, DAG);
  case ISD::AND:
    if (SDValue Narrowed = Sarvoth::lowerAND(Op, DAG))
      return Narrowed;
    // Integer vectors of several registers like the other logic.
    return isWideVector(VT) ? splitIntoPieces(Op, DAG) : SDValue();
  case ISD::CTTZ:
    return Sarvoth::lowerCTTZ(Op, DAG);
  case ISD::CTPOP:
    return Sarvoth::lowerCTPOP(Op, DAG);
  case ISD::BITREVERSE:
    return Sarvoth::lowerBITREVERSE(Op, DAG);
  case ISD::SELECT:
    return isWideVector(VT) ? splitIntoPieces(Op, DAG) : lowerSelect(Op, DAG);
  case ISD::VSELECT:
    if (VT.isVector())
      return splitIntoPieces(Op, DAG);
    return DAG.getNode(ISD::SELECT, SDLoc(Op), VT, Op.getOperand(0), Op.getOperand(1), Op.getOperand(2),
                       Op->getFlags());
  case ISD::SETCC:
    return isWideVector(VT) ? splitIntoPieces(Op, DAG) : lowerComparison(Op, DAG, *this);
  case ISD::TRUNCATE:
    return Sarvoth::lowerTRUNCATE(Op, DAG);
  case ISD::BITCAST:
    return Sarvoth::lowerBITCAST(Op, DAG);
  case ISD::ADDRSPACECAST:
    return Sarvoth::lowerADDRSPACECAST(Op, DAG);
  case ISD::FNEG:
  case ISD::FABS:
    return lowerSignOperation(Op, DAG);
  case ISD::LOAD:
    return Sarvoth::lowerLOAD(Op, DAG);
  case ISD::DYNAMIC_STACKALLOC:
    return lowerDynamicStackAlloc(Op, DAG);
  case ISD::VASTART:
    return ABI.lowerVASTART(Op, DAG);
  case ISD::VACOPY:
    return ABI.lowerVACOPY(Op, DAG);
  case ISD::VAARG:
    return ABI.lowerVAARG(Op, DAG);
  case ISD::VAEND:
    return ABI.lowerVAEND(Op, DAG);
  case ISD::ATOMIC_FENCE:
    // One fence whatever the ordering and scope: the framework's expansion
    // would call a library routine there is none of.
    return DAG.getNode(SarvothISD::FENCE, SDLoc(Op), MVT::Other, Op.getOperand(0));
  case ISD::ATOMIC_LOAD_SUB:
    return Sarvoth::lowerATOMIC_LOAD_SUB(Op, DAG);
  default: {
    // The action table marks no other node Custom.
    std::string Printed;
    raw_string_ostream OS(Printed);
    Op->print(OS, &DAG);
    Sarvoth::reportInternalError(DAG.getMachineFunction().getFunction(),
                                 "no custom lowering of node " + OS.str());
    return Sarvoth::undefinedValues(Op, DAG);
  }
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


//===- SarvothPreprocessPhase.cpp - Node forms made selectable ------------===//

#include "SarvothPreprocessPhase.h"

#include "SarvothISD.h"
#include "SarvothISelDiagnostics.h"
#include "SarvothRegisterInfo.h"
#include "SarvothRegisterParts.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/CodeGen/TargetLowering.h"

using namespace llvm;
using namespace llvm::Sarvoth;
namespace gpuintr = fext::gpuintr;

namespace {

/// A three-element memory node, the node it becomes, and what changes type:
/// the result, operand 1, operand 2.
struct V3MemoryRow {
  unsigned From, To;
  // rewriteV3MemNode is given Result and Operand1, rewriteV3ChainNode Operand1 and Operand2. A
  // load row that sets Operand2, or a store row that sets Result, would have that flag ignored.
  bool Result, Operand1, Operand2;
};

// The first row whose From matches is taken, so an opcode may stand there once. A store row added
// here also needs an entry in isStoreKind, or visitNode treats the node as one with a value and a
// chain.
constexpr V3MemoryRow V3MemoryRows[] = {
    {SarvothISD::LD_TILE_V3, SarvothISD::LD_TILE, true, false, false},
    {SarvothISD::LD_TILE_DEPTH_V3, SarvothISD::LD_TILE_DEPTH, true, false, false},
    {SarvothISD::LD_TILE_STENCIL_V3, SarvothISD::LD_TILE_STENCIL, true, false, false},
    {SarvothISD::LD_ATTR_V3, SarvothISD::LD_ATTR, true, false, false},
    {SarvothISD::LD_UATTR_V3, SarvothISD::LD_UATTR, true, false, false},
    {SarvothISD::LD_ATTR_SEC_V3, SarvothISD::LD_ATTR_SEC, true, false, false},
    {SarvothISD::LD_UATTR_SEC_V3, SarvothISD::LD_UATTR_SEC, true, false, false},
    {SarvothISD::LD_ATTR_TEX_V3, SarvothISD::LD_ATTR_TEX, true, false, false},
    {SarvothISD::LD_UATTR_TEX_V3, SarvothISD::LD_UATTR_TEX, true, false, false},
    {SarvothISD::LD_ATTR_TEX_SEC_V3, SarvothISD::LD_ATTR_TEX_SEC, true, false, false},
    {SarvothISD::LD_UATTR_TEX_SEC_V3, SarvothISD::LD_UATTR_TEX_SEC, true, false, false},
    {SarvothISD::LD_ATTR_AUTO_V3, SarvothISD::LD_ATTR_AUTO, true, false, false},
    {SarvothISD::LD_ATTR_AUTO_SEC_V3, SarvothISD::LD_ATTR_AUTO_SEC, true, false, false},
    {SarvothISD::LD_ATTR_DTSEL_V3, SarvothISD::LD_ATTR_DTSEL, true, false, false},
    {SarvothISD::LD_UATTR_DTSEL_V3, SarvothISD::LD_UATTR_DTSEL, true, false, false},
    {SarvothISD::LD_ATTR_TEX_DTSEL_V3, SarvothISD::LD_ATTR_TEX_DTSEL, true, false, false},
    {SarvothISD::LD_UATTR_TEX_DTSEL_V3, SarvothISD::LD_UATTR_TEX_DTSEL, true, false, false},
    {SarvothISD::LD_ATTR_AUTO_DTSEL_V3, SarvothISD::LD_ATTR_AUTO_DTSEL, true, false, false},
    {SarvothISD::LD_CVT_V3, SarvothISD::LD_CVT, false, true, false},
    {SarvothISD::LD_CVT_V3V3, SarvothISD::LD_CVT, true, true, false},
    {SarvothISD::ST_TILE_V3, SarvothISD::ST_TILE, false, true, false},
    {SarvothISD::ST_TILE_DEPTH_V3, SarvothISD::ST_TILE_DEPTH, false, true, false},
    {SarvothISD::ST_TILE_STENCIL_V3, SarvothISD::ST_TILE_STENCIL, false, true, false},
    {SarvothISD::ST_CVT_V3, SarvothISD::ST_CVT, false, false, true},
    {SarvothISD::ST_CVT_V3V3, SarvothISD::ST_CVT, false, true, true},
};

// Null tells visitNode that the opcode is no three-element memory node and that its other cases
// still apply.
const V3MemoryRow *findV3MemoryRow(unsigned Opcode) {
  for (const V3MemoryRow &Row : V3MemoryRows)
    if (Row.From == Opcode)
      return &Row;
  return nullptr;
}

// These nodes have a chain as their sole result. They must go to rewriteV3ChainNode, since
// rewriteV3MemNode replaces a result 1 that they do not have.
bool isStoreKind(unsigned Opcode) {
  return Opcode == SarvothISD::ST_TILE_V3 || Opcode == SarvothISD::ST_TILE_DEPTH_V3 ||
         Opcode == SarvothISD::ST_TILE_STENCIL_V3 || Opcode == SarvothISD::ST_CVT_V3 ||
         Opcode == SarvothISD::ST_CVT_V3V3;
}

// PAIR(length) gives {gpuintr::private_lengthV3, gpuintr::length}.
#define PAIR(Name) {gpuintr::private_##Name##V3, gpuintr::Name}
#define TYPED3(Prefix, A, B, C) PAIR(Prefix##_##A), PAIR(Prefix##_##B), PAIR(Prefix##_##C)
#define TYPED2(Prefix, A, B) PAIR(Prefix##_##A), PAIR(Prefix##_##B)
// TYPED is defined just before each use as TYPED3 or TYPED2, which lets the same six prefixes
// spread over three or two element types: ATTR(lea_uattr, i16, i32) makes 6 * 2 = 12 pairs.
#define ATTR(Prefix, ...)                                                                                      \
  TYPED(Prefix##_dtsel, __VA_ARGS__), TYPED(Prefix##_pri, __VA_ARGS__), TYPED(Prefix##_tex, __VA_ARGS__),     \
      TYPED(Prefix##_tex_dtsel, __VA_ARGS__), TYPED(Prefix##_tex_pri, __VA_ARGS__), TYPED(Prefix, __VA_ARGS__)

// The private three-element intrinsics and the plain ones they become.
const std::pair<unsigned, unsigned> V3Intrinsics[] = {
    PAIR(cubemap),
    PAIR(ld_iuniform),
    PAIR(ld_uniform_dtsel),
    PAIR(ld_uniform),
    PAIR(ld_var_auto_t),
    PAIR(ld_var_center_auto_t),
    PAIR(ld_var_center_t),
    PAIR(ld_var_flat_auto),
    PAIR(ld_var_flat),
    PAIR(ld_var_t),
    PAIR(ld_var_uflat),
    PAIR(lea_attr_auto_dtsel),
    PAIR(lea_attr_auto_pri),
    PAIR(lea_attr_auto),
#define TYPED TYPED3
    ATTR(lea_attr, f16, f32, f64),
    ATTR(lea_sattr, i16, i32, i64),
#undef TYPED
#define TYPED TYPED2
    ATTR(lea_uattr, i16, i32),
#undef TYPED
    PAIR(length),
    PAIR(normalize),
};
#undef ATTR
#undef TYPED2
#undef TYPED3
#undef PAIR
// The count is 14 single pairs, 18 for lea_attr, 18 for lea_sattr, 12 for lea_uattr and the last
// 2.
static_assert(sizeof(V3Intrinsics) / sizeof(V3Intrinsics[0]) == 64, "sixty-four private three-element intrinsics");

/// The intrinsic an intrinsic node calls, in the catalogue's numbering.
unsigned intrinsicOf(const SDNode *N) {
  // Without a chain the intrinsic number is operand 0; otherwise the chain comes first and the
  // number is operand 1.
  unsigned At = N->getOpcode() == ISD::INTRINSIC_WO_CHAIN ? 0 : 1;
  const auto *C = dyn_cast<ConstantSDNode>(N->getOperand(At));
  // Zero stands for a number that is not a constant; getPlainV3Intrinsic finds no pair for it.
  return C ? unsigned(C->getZExtValue()) : 0;
}

/// Whether a value of the type can be read from 32-bit register positions:
/// 16- or 32-bit elements, at least one whole register.
bool isTupleReadable(EVT T) {
  // A lone f16 fails because 16 / 32 gives no whole register, and v4i8 fails on its element width
  // although it fills one.
  unsigned Element = T.getScalarSizeInBits();
  return T.isSimple() && (Element == 16 || Element == 32) && registerCount(T) >= 1;
}

} // namespace

//===----------------------------------------------------------------------===//
// Three-element values.
//===----------------------------------------------------------------------===//

unsigned Sarvoth::registerCount(EVT VT) { return unsigned(VT.getSizeInBits() / 32); }

// Goes by the element type alone, so a scalar i32 also gives v3i32; callers must keep scalars
// apart themselves. Getting VT back means that there is no three-element form, which
// rewriteV3ChainNode tests for.
EVT Sarvoth::getV3Type(EVT VT) {
  EVT Element = VT.getScalarType();
  if (!Element.isSimple())
    return VT;
  switch (Element.getSimpleVT().SimpleTy) {
  case MVT::i1:
  case MVT::i8:
    return VT;
  case MVT::i16:
    return MVT::v3i16;
  case MVT::i32:
    return MVT::v3i32;
  case MVT::i64:
    return MVT::v3i64;
  case MVT::f16:
    return MVT::v3f16;
  case MVT::f32:
    return MVT::v3f32;
  default:
    // f64 arrives here, as does any simple element type without a case of its own.
    return MVT::v3f64;
  }
}

SDValue Sarvoth::convertToV3(SelectionDAG &DAG, const SDLoc &DL, SDValue V, EVT T) {
  EVT VT = V.getValueType();
  // Anything but a four-lane vector passes unchanged, so callers can hand over scalar operands
  // such as offsets without a test of their own.
  if (VT == T || !VT.isVector() || VT.getVectorNumElements() != 4)
    return V;
  if (VT == MVT::v4i32 || VT == MVT::v4f32) {
    SDValue Result = makeUndef(DAG, DL, T);
    // Lanes 0 to 2 are copied one by one; the fourth is dropped.
    for (unsigned Lane = 0; Lane < 3; ++Lane)
      Result = insertRegisterPart(DAG, DL, Result,
                                  extractRegisterPart(DAG, DL, VT.getVectorElementType(), V, Lane), Lane);
    return Result;
  }
  // Other element types, such as v4f16 to v3f16, are retyped by one node, with no lane copies.
  return DAG.getNode(SarvothISD::PROPAGATE_REGISTER, DL, T, V);
}

SDValue Sarvoth::convertFromV3(SelectionDAG &DAG, const SDLoc &DL, SDValue V, EVT T) {
  EVT Element = T.getScalarType();
  // The inverse of convertToV3 for 32-bit lanes. V already being of type T must skip the
  // rebuilding, which would lose its fourth lane.
  if (T.isVector() && T.getVectorNumElements() == 4 && (Element == MVT::i32 || Element == MVT::f32) &&
      V.getValueType() != T) {
    SDValue Result = makeUndef(DAG, DL, T);
    for (unsigned Lane = 0; Lane < 3; ++Lane)
      Result = insertRegisterPart(DAG, DL, Result, extractRegisterPart(DAG, DL, Element, V, Lane), Lane);
    // The fourth lane is made undefined explicitly, as the three-element operation gave no value
    // for it.
    return insertRegisterPart(DAG, DL, Result, makeUndef(DAG, DL, Element), 3);
  }
  if (V.getValueType() == T)
    return V;
  return DAG.getNode(SarvothISD::PROPAGATE_REGISTER, DL, T, V);
}

// Zero means that the intrinsic is not one of the private ones; visitNode then leaves the node
// alone.
unsigned Sarvoth::getPlainV3Intrinsic(unsigned CatalogueID) {
  for (const auto &Pair : V3Intrinsics)
    if (Pair.first == CatalogueID)
      return Pair.second;
  return 0;
}

//===----------------------------------------------------------------------===//
// Texture calls.
//===----------------------------------------------------------------------===//

SDValue Sarvoth::packTextureArguments(SelectionDAG &DAG, SDNode *N) {
  // Needs TEXC1 to TEXC4 to be consecutive: TEXC3 gives 3 coordinates. An opcode just below TEXC1
  // gives 0 and is refused below.
  unsigned C = N->getOpcode() - SarvothISD::TEXC1 + 1;
  unsigned NumOps = N->getNumOperands();
  if (C < 1 || C > 4 || NumOps < C + 1)
    return SDValue();
  SDLoc DL(N);
  EVT R0 = N->getValueType(0);
  unsigned K = std::max(1u, registerCount(R0));
  // The argument vector and the result share one width, the larger of the two needs. A v4f32
  // result with 2 coordinates gives M = 4, with lanes 2 and 3 of the argument undefined; a v2f32
  // result with 3 gives M = 3. A result smaller than a register still counts as one.
  unsigned M = std::max(K, C);
  EVT VI = M == 1 ? EVT(MVT::i32) : EVT::getVectorVT(*DAG.getContext(), MVT::i32, M);
  EVT VF = M == 1 ? EVT(MVT::f32) : EVT::getVectorVT(*DAG.getContext(), MVT::f32, M);
  SDValue Vec = makeUndef(DAG, DL, VI);
  // The coordinates are the C operands before the last one. With 6 operands and C = 2 they are
  // operands 3 and 4.
  for (unsigned I = 0; I < C; ++I)
    Vec = insertRegisterPart(DAG, DL, Vec, N->getOperand(NumOps - 1 - C + I), I);
  // Operands before the coordinates keep their places, the vector takes the coordinates' place and
  // the last operand stays last.
  SmallVector<SDValue, 8> Ops(N->op_begin(), N->op_begin() + (NumOps - 1 - C));
  Ops.push_back(Vec);
  Ops.push_back(N->getOperand(NumOps - 1));
  SDValue New = DAG.getNode(N->getOpcode(), DL, VF, Ops);
  SDValue Value = New;
  if (K < C) {
    // The call returns more registers than R0 occupies: R0's own parts.
    EVT Element = R0.getScalarType();
    SmallVector<SDValue, 4> Parts;
    for (unsigned I = 0; I < K; ++I)
      Parts.push_back(extractRegisterPart(DAG, DL, Element, New, I));
    if (K == 1) {
      Value = Parts[0];
    } else {
      Value = makeUndef(DAG, DL, R0);
      for (unsigned I = 0; I < K; ++I)
        Value = insertRegisterPart(DAG, DL, Value, Parts[I], I);
    }
  }
  // The call was given a float type of M lanes, so a result of another type, such as v4i32, still
  // has to be retyped for the old users.
  if (Value.getValueType() == R0)
    return Value;
  return DAG.getNode(SarvothISD::PROPAGATE_REGISTER, DL, R0, Value);
}

// Start and the loop count 32-bit registers, not lanes: a v4f16 read from Start 2 takes registers
// 2 and 3.
SDValue Sarvoth::extractFromTuple(SelectionDAG &DAG, const SDLoc &DL, SDValue Tuple, EVT T, unsigned Start) {
  if (!isTupleReadable(T))
    return SDValue();
  EVT Part = T;
  // A part is what one register holds: v2f16 for v4f16, f32 for v4f32. A scalar is its own part.
  if (T.isVector())
    Part = T.getScalarSizeInBits() == 16 ? EVT::getVectorVT(*DAG.getContext(), T.getVectorElementType(), 2)
                                         : T.getVectorElementType();
  unsigned Count = registerCount(T);
  SDValue Result = makeUndef(DAG, DL, T);
  for (unsigned I = 0; I < Count; ++I) {
    SDValue Index = DAG.getTargetConstant(getPartSubRegIndex(32, Start + I), DL, MVT::i32);
    SDValue Value = DAG.getNode(SarvothISD::EXTRACT_REGISTER, DL, Part, Tuple, Index);
    // A value that fills one register by itself, such as f32 or v2f16, needs no rebuilding.
    if (Count == 1 && Part == T)
      return Value;
    Result = insertRegisterPart(DAG, DL, Result, Value, I);
  }
  return Result;
}

SDValue Sarvoth::rewriteDualTexture(SelectionDAG &DAG, SDNode *N) {
  SDLoc DL(N);
  EVT R0 = N->getValueType(0), R1 = N->getValueType(1);
  unsigned Kind;
  EVT VT;
  unsigned Capacity;
  // Two v4f16 results fill four registers, which v8f16 can describe; the wider tuples are left
  // untyped. Capacity is counted in 32-bit registers.
  if (R0 == MVT::v4f16 && R1 == MVT::v4f16) {
    Kind = SarvothISD::DUAL_TEX_128;
    VT = MVT::v8f16;
    Capacity = 4;
  } else {
    Kind = R0 == R1 ? SarvothISD::DUAL_TEX_256 : SarvothISD::DUAL_TEX_192;
    VT = MVT::Untyped;
    Capacity = R0 == R1 ? 8 : 6;
  }
  // The second result starts where the first one ends: at register 2 for two v4f16, at register 4
  // after a v4f32.
  unsigned Second = Kind == SarvothISD::DUAL_TEX_128 ? 2 : registerCount(R0);
  // v4f32 with v4f16 needs 4 + 2 = 6 registers and fits the 192-bit kind. v4f32 with v4i32 needs 8
  // but has differing types, so its capacity is 6 and it is reported.
  if (N->getNumOperands() < 5 || !isTupleReadable(R0) || !isTupleReadable(R1) ||
      Second + registerCount(R1) > Capacity) {
    std::string Text;
    raw_string_ostream OS(Text);
    OS << "dual texture results " << R0.getEVTString() << " and " << R1.getEVTString()
       << " cannot be read from one register tuple";
    reportLoweringError(DAG.getMachineFunction().getFunction(), OS.str());
    return SDValue();
  }
  // Operand 0, the intrinsic number, is left out because the new node's opcode already says which
  // operation it is.
  SDValue Ops[] = {N->getOperand(1), N->getOperand(2), N->getOperand(3), N->getOperand(4)};
  SDValue New = DAG.getNode(Kind, DL, VT, Ops);
  SDValue Value0 = extractFromTuple(DAG, DL, New, R0, 0);
  SDValue Value1 = extractFromTuple(DAG, DL, New, R1, Second);
  // The caller replaces result 0 alone, so the users of result 1 must be moved here.
  DAG.ReplaceAllUsesOfValueWith(SDValue(N, 1), Value1);
  return Value0;
}

//===----------------------------------------------------------------------===//
// Split three-element accesses.
//===----------------------------------------------------------------------===//

SDValue Sarvoth::joinValues(SelectionDAG &DAG, const SDLoc &DL, EVT T, SDValue A, SDValue B) {
  EVT Element = T.getVectorElementType();
  SDValue Result = makeUndef(DAG, DL, T);
  // A brings lanes 0 and 1 and B lane 2, the two-thirds and one-third split that findPartnerAccess
  // accepts.
  if (Element.getSizeInBits() == 32) {
    Result = insertRegisterPart(DAG, DL, Result, extractRegisterPart(DAG, DL, Element, A, 0), 0);
    Result = insertRegisterPart(DAG, DL, Result, extractRegisterPart(DAG, DL, Element, A, 1), 1);
    return insertRegisterPart(DAG, DL, Result, extractRegisterPart(DAG, DL, Element, B, 0), 2);
  }
  // Sixteen-bit lanes: A fills the first register, B the second.
  return insertRegisterPart(DAG, DL, insertRegisterPart(DAG, DL, Result, A, 0), B, 1);
}

SDValue Sarvoth::extendPiece(SelectionDAG &DAG, LoadSDNode *M, SDValue Piece) {
  SDLoc DL(M);
  EVT VT = Piece.getValueType();
  // The scalar extension below needs a scalar source, so a v2i16 piece is first read as one i32.
  if (VT.isVector()) {
    EVT Int = EVT::getIntegerVT(*DAG.getContext(), unsigned(VT.getSizeInBits()));
    if (Int != VT)
      Piece = DAG.getNode(SarvothISD::PROPAGATE_REGISTER, DL, Int, Piece);
  }
  // A plain extending load promises nothing about the upper bits, so any extension will do for it.
  unsigned Opcode = M->getExtensionType() == ISD::SEXTLOAD   ? ISD::SIGN_EXTEND
                    : M->getExtensionType() == ISD::ZEXTLOAD ? ISD::ZERO_EXTEND
                                                             : ISD::ANY_EXTEND;
  return DAG.getNode(Opcode, DL, M->getValueType(0), Piece);
}

namespace {

/// The address operand of a load or store.
SDValue addressOf(const LSBaseSDNode *N) { return isa<LoadSDNode>(N) ? N->getOperand(1) : N->getOperand(2); }

/// The value a piece brings: a load's result, a store's stored value.
EVT pieceType(const LSBaseSDNode *N) {
  return isa<LoadSDNode>(N) ? N->getValueType(0) : cast<StoreSDNode>(N)->getValue().getValueType();
}

bool isFloating(EVT K) {
  EVT E = K.getScalarType();
  return E == MVT::f16 || E == MVT::f32 || E == MVT::f64 || (!K.isVector() && K.isFloatingPoint());
}

/// A plain piece: unindexed, not atomic, a store not truncating, and a
/// value whose size is its memory size unless the load extends.
bool isJoinablePiece(const LSBaseSDNode *N) {
  if (N->isIndexed() || N->isAtomic() || !pieceType(N).isSimple())
    return false;
  if (const auto *S = dyn_cast<StoreSDNode>(N))
    return !S->isTruncatingStore() && S->getValue().getValueType().getStoreSize() == S->getMemoryVT().getStoreSize();
  // Extending loads are accepted because joinLoads widens their piece afterwards through
  // extendPiece.
  return true;
}

} // namespace

// Searches from the first piece to the second: from N's address to a private_addV3combine that
// adds N's size, then to an access of the same kind at that address. P and T are set when it
// returns true and must not be read otherwise.
bool SarvothPreprocessRewritePhase::findPartnerAccess(LSBaseSDNode *N, LSBaseSDNode *&P, EVT &T) {
  if (ProcessedAccesses.count(N) || !isJoinablePiece(N))
    return false;
  // The size is the memory operand's in bytes, not the value's, so an extending load counts what
  // it reads.
  uint64_t FirstSize = N->getMemOperand()->getSize();
  SDValue Address = addressOf(N);
  // The second piece's address: base + the first piece's size, as a
  // constant. An offset that is not a constant proves no adjacency.
  SDNode *Combine = nullptr;
  for (SDNode::use_iterator U = Address->use_begin(), E = Address->use_end(); U != E; ++U) {
    SDNode *User = *U;
    // The address has to be the base, operand 1, of the combine; operand 0 is the intrinsic number
    // and operand 2 the offset. The result number is compared because the node making the address
    // may have other results with users of their own.
    if (U.getUse().getResNo() != Address.getResNo() || U.getOperandNo() != 1 ||
        User->getOpcode() != ISD::INTRINSIC_WO_CHAIN || User->getNumOperands() != 3 ||
        intrinsicOf(User) != gpuintr::private_addV3combine)
      continue;
    const auto *Offset = dyn_cast<ConstantSDNode>(User->getOperand(2));
    // After a first piece of 8 bytes the partner's offset must be exactly 8.
    if (Offset && Offset->getZExtValue() == FirstSize) {
      Combine = User;
      break;
    }
  }
  if (!Combine)
    return false;
  for (SDNode *User : Combine->uses()) {
    auto *X = dyn_cast<LSBaseSDNode>(User);
    // A store may also use the combined address as the value it stores, so the address operand
    // itself is compared. ProcessedAccesses keeps a piece from being joined twice.
    if (!X || X == N || X->getOpcode() != N->getOpcode() || addressOf(X).getNode() != Combine ||
        ProcessedAccesses.count(X) || !isJoinablePiece(X) || X->getAddressSpace() != N->getAddressSpace())
      continue;
    // The chain is result 1 of a load and result 0 of a store.
    SDValue OwnChain = isa<LoadSDNode>(N) ? SDValue(N, 1) : SDValue(N, 0);
    // The partner must start from the same chain as N or follow N directly. With any other chain,
    // an access could be ordered between the two, and joining them would move the partner across
    // it.
    if (X->getOperand(0) != N->getOperand(0) && X->getOperand(0) != OwnChain)
      continue;
    uint64_t Sum = FirstSize + X->getMemOperand()->getSize();
    // The first piece's type alone chooses between float and integer lanes; a piece of another
    // type is converted when its value is joined or handed out.
    bool Float = isFloating(pieceType(N));
    // The first piece holds two thirds: two lanes of a register each, or
    // one register of two 16-bit lanes.
    if (Sum == 12 && FirstSize == 8)
      T = Float ? MVT::v3f32 : MVT::v3i32;
    else if (Sum == 6 && FirstSize == 4)
      T = Float ? MVT::v3f16 : MVT::v3i16;
    else
      continue; // Three bytes have no three-element type: they stay two accesses.
    // A stored value made after the first piece would make the joined store
    // its own predecessor.
    if (const auto *S = dyn_cast<StoreSDNode>(X))
      if (S->getValue()->hasPredecessor(N))
        continue;
    P = X;
    return true;
  }
  return false;
}

void SarvothPreprocessRewritePhase::joinStores(EVT T, StoreSDNode *N, StoreSDNode *P) {
  SDLoc DL(N);
  SDValue V = joinValues(DAG, DL, T, N->getValue(), P->getValue());
  MachineMemOperand *MMO = N->getMemOperand();
  // Volatile and non-temporal are carried over from the first piece; its other flags are left for
  // getStore to set for the new access.
  MachineMemOperand::Flags Flags =
      MMO->getFlags() & (MachineMemOperand::MOVolatile | MachineMemOperand::MONonTemporal);
  // The joined store starts at the first piece's address, so that piece's pointer information and
  // alignment describe it.
  SDValue S = DAG.getStore(N->getChain(), DL, V, N->getBasePtr(), MMO->getPointerInfo(), MMO->getBaseAlign(), Flags,
                           MMO->getAAInfo());
  // Both old chains become the new one, so whatever was ordered after either piece now comes after
  // the joined store.
  DAG.ReplaceAllUsesWith(SDValue(N, 0), S);
  DAG.ReplaceAllUsesWith(SDValue(P, 0), S);
}

void SarvothPreprocessRewritePhase::joinLoads(EVT T, LoadSDNode *N, LoadSDNode *P) {
  SDLoc DL(N);
  MachineMemOperand *MMO = N->getMemOperand();
  // Invariance is kept for loads in addition to the two flags that joinStores keeps.
  MachineMemOperand::Flags Flags = MMO->getFlags() & (MachineMemOperand::MOVolatile |
                                                      MachineMemOperand::MONonTemporal |
                                                      MachineMemOperand::MOInvariant);
  // The range of a piece says nothing of the whole.
  SDValue L = DAG.getLoad(T, DL, N->getChain(), N->getBasePtr(), MMO->getPointerInfo(), MMO->getBaseAlign(), Flags,
                          MMO->getAAInfo());
  EVT Element = T.getVectorElementType();
  SDValue A, B;
  // With 32-bit lanes the first piece is rebuilt from lanes 0 and 1 and the second is lane 2. With
  // 16-bit lanes register 0 holds the first piece's two lanes and register 1 the second's single
  // one.
  if (Element.getSizeInBits() == 32) {
    EVT Pair = EVT::getVectorVT(*DAG.getContext(), Element, 2);
    A = makeUndef(DAG, DL, Pair);
    A = insertRegisterPart(DAG, DL, A, extractRegisterPart(DAG, DL, Element, L, 0), 0);
    A = insertRegisterPart(DAG, DL, A, extractRegisterPart(DAG, DL, Element, L, 1), 1);
    B = extractRegisterPart(DAG, DL, Element, L, 2);
  } else {
    A = extractRegisterPart(DAG, DL, EVT::getVectorVT(*DAG.getContext(), Element, 2), L, 0);
    B = extractRegisterPart(DAG, DL, Element, L, 1);
  }
  // Gives a piece the type its old users expect. An f64 first piece is read as v2f32 from the
  // v3f32 load and retyped to f64; an extending load has its piece widened instead.
  auto bring = [&](LoadSDNode *M, SDValue Piece) {
    if (M->getExtensionType() != ISD::NON_EXTLOAD)
      return extendPiece(DAG, M, Piece);
    if (Piece.getValueType() != M->getValueType(0))
      return DAG.getNode(SarvothISD::PROPAGATE_REGISTER, DL, M->getValueType(0), Piece);
    return Piece;
  };
  A = bring(N, A);
  B = bring(P, B);
  // Values go to their own pieces, while both chains go to the one new load. All four results have
  // to be moved for the two old loads to fall out of use.
  DAG.ReplaceAllUsesOfValueWith(SDValue(N, 0), A);
  DAG.ReplaceAllUsesOfValueWith(SDValue(N, 1), L.getValue(1));
  DAG.ReplaceAllUsesOfValueWith(SDValue(P, 0), B);
  DAG.ReplaceAllUsesOfValueWith(SDValue(P, 1), L.getValue(1));
}

//===----------------------------------------------------------------------===//
// The walk.
//===----------------------------------------------------------------------===//

SDValue SarvothPreprocessRewritePhase::rewriteV3MemNode(SDNode *N, unsigned NewKind, bool Result, bool Operand1) {
  auto *Mem = cast<MemSDNode>(N);
  SDLoc DL(N);
  SmallVector<SDValue, 8> Ops(N->op_begin(), N->op_end());
  // Operand 0 is the chain, so operand 1 is the first that can hold a value to narrow.
  if (Operand1 && Ops.size() > 1)
    Ops[1] = convertToV3(DAG, DL, Ops[1], getV3Type(Ops[1].getValueType()));
  EVT VT0 = N->getValueType(0);
  EVT RT = Result ? getV3Type(VT0) : VT0;
  // The memory type and memory operand are taken from N unchanged; just the register types of the
  // node differ.
  SDValue New = DAG.getMemIntrinsicNode(NewKind, DL, DAG.getVTList(RT, MVT::Other), Ops, Mem->getMemoryVT(),
                                        Mem->getMemOperand());
  // The chain's users are moved here because visitNode replaces result 0 alone.
  DAG.ReplaceAllUsesOfValueWith(SDValue(N, 1), New.getValue(1));
  // A v4f32 result is made as v3f32 and rebuilt to four lanes with an undefined fourth. A v4i8 has
  // no three-element type, so it comes back as it is.
  return Result ? convertFromV3(DAG, DL, New, VT0) : New;
}

SDValue SarvothPreprocessRewritePhase::rewriteV3ChainNode(SDNode *N, unsigned NewKind, bool Operand1,
                                                          bool Operand2) {
  auto *Mem = cast<MemSDNode>(N);
  SDLoc DL(N);
  SmallVector<SDValue, 8> Ops(N->op_begin(), N->op_end());
  for (unsigned K : {1u, 2u}) {
    // K = 1 follows Operand1 and K = 2 follows Operand2; the size test keeps the index inside the
    // operand list.
    if ((K == 1 ? !Operand1 : !Operand2) || K >= Ops.size())
      continue;
    EVT VT = Ops[K].getValueType();
    EVT T = getV3Type(VT);
    // Byte and bit lanes have no three-element type: as four lanes the
    // store would write a fourth element.
    if (T == VT && VT.isVector() && VT.getVectorNumElements() == 4) {
      reportLoweringError(DAG.getMachineFunction().getFunction(),
                          Twine("a three-element store of ") + VT.getEVTString() + " by " +
                              N->getOperationName(&DAG) + " cannot be made");
      // The incoming chain stands in for the store's own, so the store disappears while the
      // accesses around it stay in order.
      return N->getOperand(0);
    }
    Ops[K] = convertToV3(DAG, DL, Ops[K], T);
  }
  // The sole result is the chain, which is therefore the result 0 that visitNode replaces.
  return DAG.getMemIntrinsicNode(NewKind, DL, DAG.getVTList(MVT::Other), Ops, Mem->getMemoryVT(),
                                 Mem->getMemOperand());
}

SDValue SarvothPreprocessRewritePhase::rewriteV3Intrinsic(SDNode *N, unsigned NewIntrinsic) {
  SDLoc DL(N);
  EVT VT0 = N->getValueType(0);
  EVT T = getV3Type(VT0);
  SmallVector<SDValue, 8> Ops;
  // Operand 0 carries the intrinsic number; replacing it is what turns the private call into the
  // plain one.
  Ops.push_back(DAG.getTargetConstant(NewIntrinsic, DL, MVT::i64));
  for (unsigned K = 1; K < N->getNumOperands(); ++K) {
    SDValue Op = N->getOperand(K);
    // Four-lane operands lose their fourth lane here; scalars pass unchanged through convertToV3.
    Ops.push_back(convertToV3(DAG, DL, Op, getV3Type(Op.getValueType())));
  }
  // A scalar result, as a vector length has, must keep its type: getV3Type would turn f32 into
  // v3f32.
  if (!VT0.isVector())
    return DAG.getNode(ISD::INTRINSIC_WO_CHAIN, DL, VT0, Ops);
  SDValue New = DAG.getNode(ISD::INTRINSIC_WO_CHAIN, DL, T, Ops);
  return convertFromV3(DAG, DL, New, VT0);
}

bool SarvothPreprocessRewritePhase::visitNode(SDNode *N) {
  // R is the replacement for result 0, made by the helpers, which move the users of any second
  // result themselves. Joined accesses and texture calls return early because they do their own
  // replacing or put it off.
  SDValue R;
  unsigned Opcode = N->getOpcode();
  if (const V3MemoryRow *Row = findV3MemoryRow(Opcode)) {
    R = isStoreKind(Opcode) ? rewriteV3ChainNode(N, Row->To, Row->Operand1, Row->Operand2)
                            : rewriteV3MemNode(N, Row->To, Row->Result, Row->Operand1);
  } else if (Opcode == ISD::INTRINSIC_WO_CHAIN) {
    unsigned ID = intrinsicOf(N);
    if ((ID == gpuintr::dual_tex_frag || ID == gpuintr::dual_tex_no_frag) && N->getNumValues() == 2) {
      R = rewriteDualTexture(DAG, N);
      if (!R) {
        // Reported: the results are undefined.
        DAG.ReplaceAllUsesOfValueWith(SDValue(N, 1), DAG.getUNDEF(N->getValueType(1)));
        R = DAG.getUNDEF(N->getValueType(0));
      }
    } else if (unsigned Plain = getPlainV3Intrinsic(ID)) {
      R = rewriteV3Intrinsic(N, Plain);
    }
  } else if (Opcode == ISD::LOAD || Opcode == ISD::STORE) {
    auto *Access = cast<LSBaseSDNode>(N);
    LSBaseSDNode *Partner;
    EVT T;
    if (!findPartnerAccess(Access, Partner, T))
      return false;
    // Both pieces are recorded, so neither is paired again if the walk reaches it after the join.
    ProcessedAccesses.insert(Access);
    ProcessedAccesses.insert(Partner);
    if (auto *Store = dyn_cast<StoreSDNode>(Access))
      joinStores(T, Store, cast<StoreSDNode>(Partner));
    else
      joinLoads(T, cast<LoadSDNode>(Access), cast<LoadSDNode>(Partner));
    Changed = true;
    return true;
  } else if (Opcode >= SarvothISD::TEXC1 && Opcode <= SarvothISD::TEXC4) {
    if (SDValue Packed = packTextureArguments(DAG, N)) {
      // The new call still has a TEXC opcode and would enter this case again if visited. The pair
      // is therefore kept aside and the users are moved in finish().
      DeferredReplacements.emplace_back(SDValue(N, 0), Packed);
      Changed = true;
      return true;
    }
  }
  // An empty R means that no case applied, and N stays as it was.
  if (!R)
    return false;
  DAG.ReplaceAllUsesOfValueWith(SDValue(N, 0), R);
  Changed = true;
  return true;
}

// Shrinks a four-lane return to three lanes when its last insertion is undefined. It acts on the
// DAG's root and leaves any return of another shape alone.
void SarvothPreprocessRewritePhase::narrowReturn() {
  SDValue Root = DAG.getRoot();
  if (Root.getOpcode() != SarvothISD::Ret || Root.getNumOperands() != 3)
    return;
  // Operand 1 of the return is the register, so its type is the type being returned.
  EVT VT = Root.getOperand(1).getValueType();
  if (VT != MVT::v4i32 && VT != MVT::v4f32)
    return;
  SDValue Copy = Root.getOperand(0);
  if (Copy.getOpcode() != ISD::CopyToReg)
    return;
  SDValue Insert = Copy.getOperand(2);
  // Just the outermost node is examined: an insertion deeper in the value does not make it
  // qualify.
  if (Insert.getOpcode() != SarvothISD::INSERT_REGISTER || !Insert.getOperand(1).isUndef())
    return;
  EVT T = VT == MVT::v4i32 ? MVT::v3i32 : MVT::v3f32;
  SDLoc DL(Copy);
  SDValue Reg = DAG.getRegister(Sarvoth::P0, T);
  SDValue V = Insert.getValueType() == T ? Insert : DAG.getNode(SarvothISD::PROPAGATE_REGISTER, DL, T, Insert);
  SDValue NewCopy =
      DAG.getNode(ISD::CopyToReg, DL, DAG.getVTList(MVT::Other, MVT::Glue), {Copy.getOperand(0), Reg, V});
  // The return takes the new copy's chain and its glue, which keeps the copy to P0 directly tied
  // to it.
  DAG.setRoot(DAG.getNode(SarvothISD::Ret, SDLoc(), MVT::Other, {NewCopy, Reg, NewCopy.getValue(1)}));
}

void SarvothPreprocessRewritePhase::finish() {
  // The held-back texture replacements come first, so that narrowReturn sees the value the return
  // will really read.
  for (const auto &Pair : DeferredReplacements)
    DAG.ReplaceAllUsesOfValueWith(Pair.first, Pair.second);
  narrowReturn();
  // Set whether or not anything above was replaced, so the phase reports a change after each
  // finish().
  Changed = true;
}

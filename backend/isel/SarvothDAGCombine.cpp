//===- SarvothDAGCombine.cpp - The target's DAG combines ------------------===//
//
// Before type legalisation only the narrowing of a truncated 64-bit sum or
// product and the sign flip of a float run; the two middle levels change
// nothing; after DAG legalisation every rule below runs. No rule builds what
// another folds back: each result is smaller, narrower or a register move
// that the combines themselves only ever remove.
//
//===----------------------------------------------------------------------===//

#include "SarvothDAGCombine.h"

#include "SarvothISD.h"
#include "SarvothISelLowering.h"
#include "SarvothMCExpr.h"
#include "SarvothRegisterInfo.h"
#include "SarvothRegisterParts.h"

#include "llvm/CodeGen/SelectionDAG.h"

using namespace llvm;
using namespace llvm::Sarvoth;

// Rewrites selection DAG nodes into cheaper forms for 32-bit registers. The combiner enters
// through PerformDAGCombine, which hands the node to combineNode; that chooses rules by combine
// level, and combineAfterLegalization then chooses them by opcode. A rule matches the node's
// operands, builds the replacement in R and returns true, or returns false with R unset, so
// alternatives can be chained with ||. The rules keep no state outside the DAG and feed one
// another: a 64-bit XOR with all ones first becomes a single NOT, which a later visit splits into
// two 32-bit NOTs.
static bool isConstantInt(SDValue V, uint64_t Value) {
  const auto *C = dyn_cast<ConstantSDNode>(V);
  return C && C->getZExtValue() == Value;
}

// Sign extension to 64 bits lets one test serve the narrower widths: an i32 0xffffffff extends to
// 64 ones and matches, while an i32 0x0000ffff extends with zeros and does not.
static bool isAllOnes(SDValue V) {
  const auto *C = dyn_cast<ConstantSDNode>(V);
  return C && C->getAPIntValue().sextOrTrunc(64).isAllOnes();
}

/// The part number of a single-register or pair sub-register index; -1 for
/// any other index.
static int partOfSubRegIndex(uint64_t Index, bool &Pair) {
  Pair = false;
  switch (Index) {
  case Sarvoth::subreg_0:
    return 0;
  case Sarvoth::subreg_1:
    return 1;
  case Sarvoth::subreg_2:
    return 2;
  case Sarvoth::subreg_3:
    return 3;
  // Pair indices count in steps of two registers, so subreg_2_subreg_3 is part 1, not part 2. Pair
  // tells the caller which unit the returned number is in.
  case Sarvoth::subreg_0_subreg_1:
    Pair = true;
    return 0;
  case Sarvoth::subreg_2_subreg_3:
    Pair = true;
    return 1;
  default:
    return -1;
  }
}

//===----------------------------------------------------------------------===//
// Register packing.
//===----------------------------------------------------------------------===//

bool Sarvoth::combineBuildVector(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  SDLoc DL(N);
  EVT VT = N->getValueType(0);
  // Two v2i8 values taken apart byte by byte and put together again: the two
  // halves move whole.
  if (VT == MVT::v4i8 && N->getNumOperands() == 4) {
    SDValue Ops[4] = {N->getOperand(0), N->getOperand(1), N->getOperand(2), N->getOperand(3)};
    // Matches operands First and First + 1 as bytes 0 and 1 of one v2i8 value, which comes back in
    // Half. The type check keeps out wider sources, whose remaining bytes these two lanes do not
    // cover.
    auto ReadsHalf = [&](unsigned First, SDValue &Half) {
      if (Ops[First].getOpcode() != SarvothISD::PROPAGATE_REGISTER ||
          Ops[First + 1].getOpcode() != SarvothISD::IN_LANE1)
        return false;
      Half = Ops[First].getOperand(0);
      return Half == Ops[First + 1].getOperand(0) && Half.getValueType() == MVT::v2i8;
    };
    SDValue A, B;
    if (ReadsHalf(0, A) && ReadsHalf(2, B)) {
      // Lanes {a0, a1, b0, b1} become the v2i16 {A, B}, then a retype to v4i8. The bytes keep
      // their order because lane 0 is the low end of the register.
      SDValue Pair = DAG.getBuildVector(MVT::v2i16, DL,
                                        {propagateToType(DAG, DL, MVT::i16, A), propagateToType(DAG, DL, MVT::i16, B)});
      R = propagateToType(DAG, DL, VT, Pair);
      return true;
    }
  }
  if (!VT.isVector() || VT.getVectorNumElements() != 2 || VT.getScalarSizeInBits() != 16)
    return false;
  SDValue E0 = N->getOperand(0), E1 = N->getOperand(1);
  // With an undefined upper lane, whatever the register holds there is acceptable, so a retype of
  // the low element replaces the packing.
  if (E1.isUndef()) {
    R = propagateToType(DAG, DL, VT, E0);
    return true;
  }
  // The low half and the high half of one source, in that order, are the source itself, so only
  // its type has to change.
  if (E0.getOpcode() == SarvothISD::PROPAGATE_REGISTER && E1.getOpcode() == SarvothISD::IN_SWIZZLE_YY &&
      E0.getOperand(0) == E1.getOperand(0)) {
    R = propagateToType(DAG, DL, VT, E0.getOperand(0));
    return true;
  }
  return false;
}

// Extending from one bit copies bit 0 over the whole value: 1 becomes all ones and 0 stays 0. The
// test looks at the scalar type, so vectors of i1 take the same path.
bool Sarvoth::combineSignExtendInRegI1(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  EVT From = cast<VTSDNode>(N->getOperand(1))->getVT();
  if (From.getScalarType() != MVT::i1)
    return false;
  R = DAG.getNode(SarvothISD::OUT_SPLAT_BIT0, SDLoc(N), N->getValueType(0), N->getOperand(0));
  return true;
}

// Carries in a sum or product only move upwards, so the low bits of the result depend on the low
// bits of the operands alone: 0xffffffff + 1 truncated to i32 is 0, the same as the wrapped 32-bit
// sum. The wide node must have no other user, or it would stay alive beside the narrow one. Its
// flags are not passed on, since a sum that does not wrap in 64 bits may wrap in 32.
bool Sarvoth::combineTruncateOfAddMul(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  SDValue X = N->getOperand(0);
  EVT VT = N->getValueType(0);
  if ((X.getOpcode() != ISD::ADD && X.getOpcode() != ISD::MUL) || !X.hasOneUse() || VT.getSizeInBits() > 32 ||
      X.getValueType().getSizeInBits() <= 32)
    return false;
  SDLoc DL(N);
  R = DAG.getNode(X.getOpcode(), DL, VT, DAG.getNode(ISD::TRUNCATE, DL, VT, X.getOperand(0)),
                  DAG.getNode(ISD::TRUNCATE, DL, VT, X.getOperand(1)));
  return true;
}

//===----------------------------------------------------------------------===//
// Register moves.
//===----------------------------------------------------------------------===//

bool Sarvoth::combinePropagateRegister(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  SDValue X = N->getOperand(0);
  EVT VT = N->getValueType(0);
  // A retype to the type X already has is no move at all. This also ends the chains the next two
  // rules shorten, once their new source turns out to have type VT.
  if (X.getValueType() == VT) {
    R = X;
    return true;
  }
  if (X.getOpcode() == SarvothISD::PROPAGATE_REGISTER) {
    R = DAG.getNode(SarvothISD::PROPAGATE_REGISTER, SDLoc(N), VT, X.getOperand(0));
    return true;
  }
  // Reading a built vector as its element type yields lane 0, which is the low end of the
  // register, so the other lanes need not be built for this use.
  if (X.getOpcode() == ISD::BUILD_VECTOR && X.getValueType().getVectorElementType() == VT) {
    R = DAG.getNode(SarvothISD::PROPAGATE_REGISTER, SDLoc(N), VT, X.getOperand(0));
    return true;
  }
  return false;
}

// Narrows a read of a whole 64-bit uniform to the one word that is used. The second operand of
// FAU_RAM_ARG is 0 for the whole value, 1 for the low word and 2 for the high one; a node that
// already names a word is left alone. The caller must have checked that N's index is a constant.
bool Sarvoth::combineFauRamExtract(SelectionDAG &DAG, SDNode *N, SDNode *F, SDValue &R) {
  if (!isConstantInt(F->getOperand(1), 0))
    return false;
  SDLoc DL(N);
  unsigned Half = N->getConstantOperandVal(1) == Sarvoth::subreg_0 ? 1 : 2;
  SDValue Word =
      DAG.getNode(SarvothISD::FAU_RAM_ARG, DL, MVT::i32, F->getOperand(0), DAG.getConstant(Half, DL, MVT::i32));
  R = propagateToType(DAG, DL, N->getValueType(0), Word);
  return true;
}

bool Sarvoth::combineExtractRegister(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  SDLoc DL(N);
  EVT VT = N->getValueType(0);
  SDValue V = N->getOperand(0);
  const auto *IndexNode = dyn_cast<ConstantSDNode>(N->getOperand(1));
  if (!IndexNode)
    return false;
  uint64_t Index = IndexNode->getZExtValue();

  // The outermost insert is the most recent write, so the walk goes from there towards the start
  // and the first insert at the wanted index supplies the value. Reading subreg_1 of
  // INSERT(INSERT(W, a, subreg_0), b, subreg_1) gives b at once; reading subreg_0 takes one more
  // step and gives a.
  if (V.getOpcode() == SarvothISD::INSERT_REGISTER) {
    SDValue W = V;
    for (; W.getOpcode() == SarvothISD::INSERT_REGISTER; W = W.getOperand(0))
      if (isConstantInt(W.getOperand(2), Index)) {
        R = propagateToType(DAG, DL, VT, W.getOperand(1));
        return true;
      }
    // No insert matched, so the part would come from the value the chain began with. If that is
    // undefined there is nothing to read, and the node stays.
    if (W.isUndef())
      return false;
    bool Pair;
    int Part = partOfSubRegIndex(Index, Pair);
    if (Part < 0)
      return false;
    // The index names a part of the width VT has; a pair index read as a
    // single register, or the other way round, is not a part of the start.
    if (Pair != (VT.getSizeInBits() > 32))
      return false;
    // Reading past the inserts frees this use from them: subreg_3 of a chain that only wrote
    // subreg_0 becomes part 3 of W.
    R = extractRegisterPart(DAG, DL, VT, W, unsigned(Part));
    return true;
  }

  if (V.getOpcode() == SarvothISD::FAU_RAM_ARG)
    return combineFauRamExtract(DAG, N, V.getNode(), R);
  // One retype is looked through, which is enough because combinePropagateRegister collapses
  // stacked ones.
  if (V.getOpcode() == SarvothISD::PROPAGATE_REGISTER) {
    SDValue F = V.getOperand(0);
    return F.getOpcode() == SarvothISD::FAU_RAM_ARG && combineFauRamExtract(DAG, N, F.getNode(), R);
  }

  // The low register of a zero extension is its source unchanged, provided the source already has
  // the type being read.
  if (Index == Sarvoth::subreg_0 && V.getOpcode() == ISD::ZERO_EXTEND && V.getOperand(0).getValueType() == VT) {
    R = V.getOperand(0);
    return true;
  }

  // A 64-bit constant is split at compile time: 0x0000000100000002 gives 2 for subreg_0 and 1 for
  // subreg_1. Indices of registers further up, or of pairs, do not match.
  if ((V.getOpcode() == ISD::Constant || V.getOpcode() == ISD::TargetConstant) &&
      V.getValueType().getSizeInBits() == 64 && (Index == Sarvoth::subreg_0 || Index == Sarvoth::subreg_1)) {
    uint64_t Bits = cast<ConstantSDNode>(V)->getZExtValue();
    R = DAG.getConstant(Index == Sarvoth::subreg_0 ? uint32_t(Bits) : uint32_t(Bits >> 32), DL, MVT::i32);
    return true;
  }
  return false;
}

//===----------------------------------------------------------------------===//
// The rules after DAG legalisation.
//===----------------------------------------------------------------------===//

/// A half-precision constant is the register holding its 16 bits.
static bool combineHalfConstant(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  if (N->getValueType(0) != MVT::f16)
    return false;
  SDLoc DL(N);
  // The bit pattern is taken over, not the numeric value: 1.0 becomes the i16 constant 0x3c00.
  APInt Bits = cast<ConstantFPSDNode>(N)->getValueAPF().bitcastToAPInt();
  R = DAG.getNode(SarvothISD::PROPAGATE_REGISTER, DL, MVT::f16, DAG.getConstant(Bits, DL, MVT::i16));
  return true;
}

/// A constant offset from a global goes into the global's address, unless
/// the global names a uniform word.
static bool combineGlobalOffset(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  EVT VT = N->getValueType(0);
  // The opcode test admits only ISD::GlobalAddress, because the cast also accepts the target form
  // of the node, which is already lowered.
  const auto *G = dyn_cast<GlobalAddressSDNode>(N->getOperand(0));
  const auto *C = dyn_cast<ConstantSDNode>(N->getOperand(1));
  if (VT != MVT::i64 || !G || !C || G->getOpcode() != ISD::GlobalAddress || isFAUName(G->getGlobal()->getName()))
    return false;
  // The sum is formed in unsigned arithmetic, where wrapping is defined, and only then made
  // signed. Offset 8 plus the constant -16, held as 2^64 - 16, wraps to -8.
  int64_t Offset = N->getOpcode() == ISD::ADD ? int64_t(uint64_t(G->getOffset()) + C->getZExtValue())
                                              : int64_t(uint64_t(G->getOffset()) - C->getZExtValue());
  // The result is again an ISD::GlobalAddress, so a further constant added to it can be folded in
  // turn.
  R = DAG.getGlobalAddress(G->getGlobal(), SDLoc(N), VT, Offset, false, G->getTargetFlags());
  return true;
}

/// A - B of a 64-bit integer as two 32-bit subtractions and the borrow.
static SDValue subtractByHalves(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue A, SDValue B) {
  SDValue A0 = extractRegisterPart(DAG, DL, MVT::i32, A, 0);
  SDValue A1 = extractRegisterPart(DAG, DL, MVT::i32, A, 1);
  SDValue B0 = extractRegisterPart(DAG, DL, MVT::i32, B, 0);
  SDValue B1 = extractRegisterPart(DAG, DL, MVT::i32, B, 1);
  SDValue Lo = DAG.getNode(ISD::SUB, DL, MVT::i32, A0, B0);
  // The low difference exceeds A0 exactly when B0 was larger than A0 and the subtraction wrapped.
  // For 0x100000000 - 1, Lo is 0 - 1 = 0xffffffff, which is above 0, so Borrow is 1 and Hi is 1 -
  // 0 - 1 = 0. Hi subtracts the comparison's result directly, which requires true to be the value
  // 1 and not all ones.
  SDValue Borrow = DAG.getSetCC(DL, MVT::i32, Lo, A0, ISD::SETUGT);
  SDValue Hi = DAG.getNode(ISD::SUB, DL, MVT::i32, DAG.getNode(ISD::SUB, DL, MVT::i32, A1, B1), Borrow);
  // Both halves are written over an undefined start, so no bit of the result stays undefined.
  SDValue Whole = insertRegisterPart(DAG, DL, makeUndef(DAG, DL, VT), Lo, 0);
  return insertRegisterPart(DAG, DL, Whole, Hi, 1);
}

// The borrow runs from the low word into the high one, which is only right
// for one 64-bit lane: a vector of 64 bits keeps its own subtraction.
static bool combineSubtract64(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  EVT VT = N->getValueType(0);
  if (VT != MVT::i64)
    return false;
  R = subtractByHalves(DAG, SDLoc(N), VT, N->getOperand(0), N->getOperand(1));
  return true;
}

// Two negations cancel for any type. Otherwise only i64 is expanded, as 0 - X: for X = 1 both
// words come out as 0xffffffff, which is -1. Other types keep the IN_NEG node.
static bool combineNegation(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  SDValue X = N->getOperand(0);
  if (X.getOpcode() == SarvothISD::IN_NEG) {
    R = X.getOperand(0);
    return true;
  }
  EVT VT = N->getValueType(0);
  if (VT != MVT::i64)
    return false;
  SDLoc DL(N);
  R = subtractByHalves(DAG, DL, VT, DAG.getConstant(0, DL, MVT::i64), X);
  return true;
}

/// A vector of constants of at most 64 bits is one integer constant.
static bool combineConstantPacking(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  EVT VT = N->getValueType(0);
  uint64_t Size = VT.getSizeInBits();
  if (Size > 64)
    return false;
  unsigned Width = VT.getScalarSizeInBits();
  uint64_t Word = 0;
  for (unsigned I = 0; I < N->getNumOperands(); ++I) {
    SDValue Op = N->getOperand(I);
    if (Op.isUndef())
      continue;
    uint32_t Bits[2];
    if (!getConstantBits(Op.getNode(), Bits, Width))
      return false;
    uint64_t Value = uint64_t(Bits[0]) | uint64_t(Bits[1]) << 32;
    // Value is not masked here, so getConstantBits must not return bits above Width, or they would
    // run into the next lane. The bound keeps the shift below 64, beyond which C++ leaves it
    // undefined.
    if (uint64_t(I) * Width < 64)
      Word |= Value << (I * Width);
  }
  // Sizes between the integer types round up: a v3i8 has 24 bits and is held in an i32.
  EVT IntVT = !VT.isVector() ? VT : Size <= 8 ? MVT::i8 : Size <= 16 ? MVT::i16 : Size <= 32 ? MVT::i32 : MVT::i64;
  SDLoc DL(N);
  R = DAG.getNode(SarvothISD::PROPAGATE_REGISTER, DL, VT, DAG.getConstant(Word, DL, IntVT));
  return true;
}

/// V as a lane of the vector's element type.
static SDValue asElement(SelectionDAG &DAG, const SDLoc &DL, EVT ElementVT, SDValue V) {
  return propagateToType(DAG, DL, ElementVT, V);
}

// Recognises vectors whose lanes already lie in one register, or are copies of one lane, and
// replaces the packing by a swizzle or a retype. Two 16-bit lanes and up to four 8-bit lanes are
// handled.
static bool combineLanePatterns(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  EVT VT = N->getValueType(0);
  if (!VT.isVector())
    return false;
  SDLoc DL(N);
  EVT ElementVT = VT.getVectorElementType();
  unsigned Count = VT.getVectorNumElements();
  if (VT.getScalarSizeInBits() == 16) {
    // Lanes 2 and up of a wider vector would be lost.
    if (Count != 2)
      return false;
    SDValue A = N->getOperand(0), B = N->getOperand(1);
    // An undefined lane 0 may hold anything, so repeating B in both halves satisfies lane 1
    // without a packing step.
    if (A.isUndef()) {
      R = DAG.getNode(SarvothISD::IN_SWIZZLE_XX, DL, VT, B);
      return true;
    }
    if (B.isUndef() || A == B) {
      R = DAG.getNode(SarvothISD::IN_SWIZZLE_XX, DL, VT, A);
      return true;
    }
    // Only the low half of an element counts here, and IN_SWIZZLE_XX leaves that half unchanged,
    // so the swizzle can be bypassed. The new vector refers to the swizzle's source instead; the
    // same holds for B below.
    if (A.getOpcode() == SarvothISD::IN_SWIZZLE_XX) {
      R = DAG.getBuildVector(VT, DL, {asElement(DAG, DL, ElementVT, A.getOperand(0)), B});
      return true;
    }
    if (B.getOpcode() == SarvothISD::IN_SWIZZLE_XX) {
      R = DAG.getBuildVector(VT, DL, {A, asElement(DAG, DL, ElementVT, B.getOperand(0))});
      return true;
    }
    if (A.getOpcode() == SarvothISD::PROPAGATE_REGISTER && B.getOpcode() == SarvothISD::IN_SWIZZLE_YY &&
        A.getOperand(0) == B.getOperand(0) && A.getOperand(0).getValueType() == VT) {
      R = A.getOperand(0);
      return true;
    }
    // For a source {x, y}, A is the high half y and B the low half x, so the vector {y, x} is the
    // source with its halves exchanged. The source must already have type VT, as no retype is
    // inserted.
    if (A.getOpcode() == SarvothISD::IN_SWIZZLE_YY && B.getOpcode() == SarvothISD::PROPAGATE_REGISTER &&
        A.getOperand(0) == B.getOperand(0) && A.getOperand(0).getValueType() == VT) {
      R = DAG.getNode(SarvothISD::IN_SWIZZLE_YX, DL, VT, A.getOperand(0));
      return true;
    }
    return false;
  }
  if (VT.getScalarSizeInBits() == 8) {
    // Lanes has four entries, so a longer vector would index past its end.
    if (Count > 4)
      return false;
    SDValue E0 = N->getOperand(0);
    if (E0.getOpcode() != SarvothISD::PROPAGATE_REGISTER)
      return false;
    SDValue X = E0.getOperand(0);
    static const unsigned Lanes[] = {0, SarvothISD::IN_LANE1, SarvothISD::IN_LANE2, SarvothISD::IN_LANE3};
    for (unsigned I = 1; I < Count; ++I) {
      SDValue E = N->getOperand(I);
      if (E.getOpcode() != Lanes[I])
        return false;
      SDValue Source = E.getOperand(0);
      if (Source != X && !(Source.getOpcode() == SarvothISD::PROPAGATE_REGISTER && Source.getOperand(0) == X))
        return false;
    }
    R = propagateToType(DAG, DL, VT, X);
    return true;
  }
  return false;
}

static bool combineComplement(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  SDValue X = N->getOperand(0), Y = N->getOperand(1);
  // combineConstantPacking wraps a packed vector constant in PROPAGATE_REGISTER, so the integer
  // has to be looked for underneath it.
  if (Y.getOpcode() == SarvothISD::PROPAGATE_REGISTER)
    Y = Y.getOperand(0);
  const auto *C = dyn_cast<ConstantSDNode>(Y);
  if (!C)
    return false;
  EVT VT = N->getValueType(0);
  // A mask of four bytes whose last lane is undefined packs to 0x00ffffff, because undefined lanes
  // contribute zeros. When X's last byte is undefined too, that constant still inverts the bytes
  // that matter.
  bool ThreeBytes = X.getOpcode() == ISD::BUILD_VECTOR && X.getOperand(X.getNumOperands() - 1).isUndef() &&
                    VT.isVector() && VT.getScalarSizeInBits() == 8;
  if (ThreeBytes ? C->getZExtValue() != 0xffffff : !isAllOnes(Y))
    return false;
  R = DAG.getNode(SarvothISD::NOT, SDLoc(N), VT, X);
  return true;
}

// A select of all ones or nothing on a comparison is the comparison's bit 0
// spread over the value. The comparison must be of the select's own type:
// a 64-bit select is taken apart into its halves instead.
static bool combineMaskSelect(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  EVT VT = N->getValueType(0);
  SDValue X = N->getOperand(0);
  if (VT.isVector() || X.getOpcode() != ISD::SETCC || X.getValueType() != VT || !isAllOnes(N->getOperand(1)) ||
      !isConstantInt(N->getOperand(2), 0))
    return false;
  // Bit 0 of the comparison decides the result: for i32, 1 spreads to 0xffffffff and 0 to 0, the
  // two values the select would have chosen.
  R = DAG.getNode(SarvothISD::OUT_SPLAT_BIT0, SDLoc(N), VT, X);
  return true;
}

// ISD::SELECT has one scalar condition for the whole value, so both halves can use it and the cut
// at bit 32 is right whatever the lanes are. The halves are f32 for floating-point types and i32
// otherwise.
static bool combineSelect64(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  EVT VT = N->getValueType(0);
  if (VT.getSizeInBits() != 64)
    return false;
  SDLoc DL(N);
  MVT PartVT = VT.isFloatingPoint() ? MVT::f32 : MVT::i32;
  SDValue Whole = makeUndef(DAG, DL, VT);
  for (unsigned Half = 0; Half < 2; ++Half) {
    SDValue A = extractRegisterPart(DAG, DL, PartVT, N->getOperand(1), Half);
    SDValue B = extractRegisterPart(DAG, DL, PartVT, N->getOperand(2), Half);
    Whole = insertRegisterPart(DAG, DL, Whole, DAG.getNode(ISD::SELECT, DL, PartVT, N->getOperand(0), A, B), Half);
  }
  R = Whole;
  return true;
}

static bool combineDegenerateExtension(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  SDValue X = N->getOperand(0);
  EVT VT = N->getValueType(0);
  // Zero-extending an i1 is treated as a plain retype, which relies on a boolean's register
  // already holding 0 or 1. Sign extension is left out because it would have to spread bit 0
  // upwards.
  bool FromBoolean = N->getOpcode() == ISD::ZERO_EXTEND && X.getValueType().getScalarType() == MVT::i1;
  if (X.getValueType().getSizeInBits() < VT.getSizeInBits() && !FromBoolean)
    return false;
  R = propagateToType(DAG, SDLoc(N), VT, X);
  return true;
}

// Narrowing a scalar keeps the low bits of its register. A vector's lanes
// sit at other places in the narrower type, so a vector truncate stays.
static bool combineReinterpretation(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  EVT VT = N->getValueType(0);
  if (VT.isVector())
    return false;
  // Nothing is masked: the move only changes the type under which the register is read, so an i16
  // taken from 0x12345678 is its low half, 0x5678.
  R = DAG.getNode(SarvothISD::PROPAGATE_REGISTER, SDLoc(N), VT, N->getOperand(0));
  return true;
}

static bool combineHalfWidening(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  SDValue X = N->getOperand(0);
  if (N->getValueType(0) != MVT::f32 || X.getValueType() != MVT::f16)
    return false;
  SDLoc DL(N);
  // The widening nodes choose a half-word themselves, so a swizzle that only brought that half
  // into place is absorbed: the high half of s becomes IN_WIDEN_H of s. A half value without such
  // a swizzle sits in the low half, hence IN_WIDEN_L.
  if (X.getOpcode() == SarvothISD::IN_SWIZZLE_YY)
    R = DAG.getNode(SarvothISD::IN_WIDEN_H, DL, MVT::f32, X.getOperand(0));
  else if (X.getOpcode() == SarvothISD::IN_SWIZZLE_XX)
    R = DAG.getNode(SarvothISD::IN_WIDEN_L, DL, MVT::f32, X.getOperand(0));
  else
    R = DAG.getNode(SarvothISD::IN_WIDEN_L, DL, MVT::f32, X);
  return true;
}

// Writing an undefined part may leave any bits behind, so keeping what the base value already had
// there is a valid result and the insert disappears.
static bool combineUndefinedPart(SelectionDAG &, SDNode *N, SDValue &R) {
  SDValue P = N->getOperand(1);
  if (P.getOpcode() != SarvothISD::EXTRACT_REGISTER || !P.getOperand(0).isUndef())
    return false;
  R = N->getOperand(0);
  return true;
}

// Inversion has no carry between bits, so any 64-bit type may be cut into i32 halves. The new NOT
// nodes are 32 bits wide and fail the size test, which ends the splitting.
static bool combineComplement64(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  EVT VT = N->getValueType(0);
  if (VT.getSizeInBits() != 64)
    return false;
  SDLoc DL(N);
  SDValue Whole = makeUndef(DAG, DL, VT);
  for (unsigned Half = 0; Half < 2; ++Half)
    Whole = insertRegisterPart(
        DAG, DL, Whole,
        DAG.getNode(SarvothISD::NOT, DL, MVT::i32, extractRegisterPart(DAG, DL, MVT::i32, N->getOperand(0), Half)),
        Half);
  R = Whole;
  return true;
}

static bool combineSwizzles(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  SDValue X = N->getOperand(0);
  unsigned Kind = X.getOpcode();
  EVT VT = N->getValueType(0);
  SDLoc DL(N);
  // After XX or YY both halves are equal, so exchanging or repeating them changes nothing and the
  // inner swizzle alone remains.
  if (Kind == SarvothISD::IN_SWIZZLE_XX || Kind == SarvothISD::IN_SWIZZLE_YY) {
    R = DAG.getNode(Kind, DL, VT, X.getOperand(0));
    return true;
  }
  switch (N->getOpcode()) {
  case SarvothISD::IN_SWIZZLE_YX:
    // Exchanging the halves twice restores the source.
    if (Kind != SarvothISD::IN_SWIZZLE_YX)
      return false;
    R = X.getOperand(0);
    return true;
  case SarvothISD::IN_SWIZZLE_YY:
  case SarvothISD::IN_SWIZZLE_XX: {
    bool High = N->getOpcode() == SarvothISD::IN_SWIZZLE_YY;
    // With a source {x, y}, the inner YX gives {y, x}. Its high half is x, which is XX of the
    // source, and its low half is y, which is YY, so the kinds trade places.
    if (Kind == SarvothISD::IN_SWIZZLE_YX) {
      R = DAG.getNode(High ? SarvothISD::IN_SWIZZLE_XX : SarvothISD::IN_SWIZZLE_YY, DL, VT, X.getOperand(0));
      return true;
    }
    // The wanted lane is available as an element of its own. A vector result still needs it in
    // both halves, a scalar result takes it directly.
    if (Kind == ISD::BUILD_VECTOR && X.getNumOperands() >= 2) {
      SDValue Element = X.getOperand(High ? 1 : 0);
      R = VT.isVector() ? DAG.getNode(SarvothISD::IN_SWIZZLE_XX, DL, VT, Element) : Element;
      return true;
    }
    if (!High && Kind == SarvothISD::PROPAGATE_REGISTER && X.getOperand(0).getValueType() == VT) {
      R = DAG.getNode(SarvothISD::IN_SWIZZLE_XX, DL, VT, X.getOperand(0));
      return true;
    }
    return false;
  }
  default:
    return false;
  }
}

// Bit 0 alone decides: a constant 3 folds to all ones, a constant 2 to zero.
static bool combineConstantSplat(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  const auto *C = dyn_cast<ConstantSDNode>(N->getOperand(0));
  if (!C)
    return false;
  EVT VT = N->getValueType(0);
  R = C->getAPIntValue()[0] ? DAG.getAllOnesConstant(SDLoc(N), VT) : DAG.getConstant(0, SDLoc(N), VT);
  return true;
}

unsigned Sarvoth::getOutputClampKind(EVT VT, SDValue Lo, SDValue Hi) {
  if (VT == MVT::v2f16) {
    // Replaces a two-element bound by its common element. Lo and Hi are the function's own copies,
    // so the caller's values are not affected.
    auto Splat = [](SDValue &Bound) {
      if (Bound.getOpcode() != ISD::BUILD_VECTOR || Bound.getNumOperands() != 2 ||
          Bound.getOperand(0) != Bound.getOperand(1))
        return false;
      Bound = Bound.getOperand(0);
      return true;
    };
    if (!Splat(Lo) || !Splat(Hi))
      return 0;
  }
  const auto *L = dyn_cast<ConstantFPSDNode>(Lo);
  const auto *H = dyn_cast<ConstantFPSDNode>(Hi);
  if (!L || !H)
    return 0;
  // Exact comparisons in the bounds' own format: -0.0 is not +0.0.
  auto Is = [](const ConstantFPSDNode *C, double Value) {
    APFloat Expected(Value);
    bool LosesInfo;
    Expected.convert(C->getValueAPF().getSemantics(), APFloat::rmNearestTiesToEven, &LosesInfo);
    return C->getValueAPF().bitwiseIsEqual(Expected);
  };
  if (Is(L, -1.0) && Is(H, 1.0))
    return SarvothISD::OUT_CLAMP_M1_1;
  if (Is(L, 0.0) && Is(H, 1.0))
    return SarvothISD::OUT_CLAMP_0_1;
  if (Is(L, 0.0) && H->getValueAPF().isInfinity() && !H->getValueAPF().isNegative())
    return SarvothISD::OUT_CLAMP_0_INF;
  return 0;
}

static bool combineClamp(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  EVT VT = N->getValueType(0);
  // The kind is itself the opcode of the replacement node, and 0 means that no modifier has this
  // range; such a clamp stays an FCLAMP.
  unsigned Kind = getOutputClampKind(VT, N->getOperand(1), N->getOperand(2));
  if (!Kind)
    return false;
  R = DAG.getNode(Kind, SDLoc(N), VT, N->getOperand(0));
  return true;
}

// A float whose sign bit an integer XOR flips is its negation. On a vector
// the constant would flip one lane's sign and the negation every lane's, so
// only scalars qualify.
static bool combineSignFlip(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  EVT VT = N->getValueType(0);
  SDValue X = N->getOperand(0);
  if (!VT.isFloatingPoint() || VT.isVector() || X.getOpcode() != ISD::XOR || !X.getValueType().isScalarInteger())
    return false;
  APInt SignBit = APInt::getSignMask(X.getValueType().getSizeInBits());
  // The constant may be either operand, and X.getOperand(1 - I) is then the other one. For an i32,
  // 0x3f800000 ^ 0x80000000 is 0xbf800000, which turns 1.0 into -1.0.
  for (unsigned I = 0; I < 2; ++I) {
    const auto *C = dyn_cast<ConstantSDNode>(X.getOperand(I));
    if (!C || C->getAPIntValue() != SignBit)
      continue;
    SDLoc DL(N);
    R = DAG.getNode(SarvothISD::IN_NEG, DL, VT, DAG.getNode(ISD::BITCAST, DL, VT, X.getOperand(1 - I)));
    return true;
  }
  return false;
}

//===----------------------------------------------------------------------===//
// Dispatch.
//===----------------------------------------------------------------------===//

static bool combineAfterLegalization(SelectionDAG &DAG, SDNode *N, SDValue &R) {
  switch (N->getOpcode()) {
  case ISD::ConstantFP:
    return combineHalfConstant(DAG, N, R);
  case ISD::ADD:
    return combineGlobalOffset(DAG, N, R);
  case ISD::SUB:
    return combineSubtract64(DAG, N, R);
  case SarvothISD::IN_NEG:
    return combineNegation(DAG, N, R);
  case ISD::BUILD_VECTOR:
    // The order decides the form: constants are packed before the lane patterns are tried, so a
    // v2i16 {5, 5} becomes the constant 0x00050005 rather than a swizzle that repeats 5.
    return combineBuildVector(DAG, N, R) || combineConstantPacking(DAG, N, R) || combineLanePatterns(DAG, N, R);
  case ISD::AND:
  case ISD::OR:
    return splitLogic64(DAG, N, R);
  case ISD::XOR:
    // The complement comes first, so a 64-bit XOR with all ones turns into a NOT, instead of two
    // XORs that each carry a constant.
    return combineComplement(DAG, N, R) || splitLogic64(DAG, N, R);
  case ISD::SELECT:
    return combineMaskSelect(DAG, N, R) || combineSelect64(DAG, N, R);
  case ISD::SIGN_EXTEND:
  case ISD::ZERO_EXTEND:
    return combineDegenerateExtension(DAG, N, R);
  case ISD::TRUNCATE:
    return combineReinterpretation(DAG, N, R);
  case ISD::SIGN_EXTEND_INREG:
    return combineSignExtendInRegI1(DAG, N, R);
  case ISD::FP_EXTEND:
    return combineHalfWidening(DAG, N, R);
  case SarvothISD::EXTRACT_REGISTER:
    return combineExtractRegister(DAG, N, R);
  case SarvothISD::INSERT_REGISTER:
    return combineUndefinedPart(DAG, N, R);
  case SarvothISD::NOT:
    return combineComplement64(DAG, N, R);
  case SarvothISD::PROPAGATE_REGISTER:
    return combinePropagateRegister(DAG, N, R);
  case SarvothISD::IN_SWIZZLE_XX:
  case SarvothISD::IN_SWIZZLE_YX:
  case SarvothISD::IN_SWIZZLE_YY:
    return combineSwizzles(DAG, N, R);
  case SarvothISD::OUT_SPLAT_BIT0:
    return combineConstantSplat(DAG, N, R);
  case SarvothISD::FCLAMP:
    return combineClamp(DAG, N, R);
  default:
    return false;
  }
}

SDValue Sarvoth::combineNode(SelectionDAG &DAG, SDNode *N, CombineLevel Level) {
  SDValue R;
  bool Combined = false;
  switch (Level) {
  case BeforeLegalizeTypes:
    if (N->getOpcode() == ISD::TRUNCATE)
      Combined = combineTruncateOfAddMul(DAG, N, R);
    else if (N->getOpcode() == ISD::BITCAST)
      Combined = combineSignFlip(DAG, N, R);
    break;
  case AfterLegalizeTypes:
  case AfterLegalizeVectorOps:
    break;
  case AfterLegalizeDAG:
    Combined = combineAfterLegalization(DAG, N, R);
    break;
  }
  // getNode reuses an identical existing node, so a rule can end up with N itself. The framework
  // takes a returned N to mean that it was changed in place, so an empty value is returned
  // instead.
  if (!Combined || R.getNode() == N)
    return SDValue();
  return R;
}

// The framework offers target nodes here unasked, but standard opcodes only if the lowering
// registered them with setTargetDAGCombine, so a rule for a new standard opcode needs that
// registration as well.
SDValue SarvothTargetLowering::PerformDAGCombine(SDNode *N, DAGCombinerInfo &DCI) const {
  // The result type has to be examined before type legalisation, which could not handle it. An
  // empty answer means the type is acceptable, and the node goes on to the ordinary combines.
  if (DCI.isBeforeLegalize() &&
      (N->getOpcode() == ISD::INTRINSIC_WO_CHAIN || N->getOpcode() == ISD::INTRINSIC_W_CHAIN))
    if (SDValue Rejected = Sarvoth::rejectResultWithoutRegister(N, DCI.DAG, *this))
      return Rejected;
  return Sarvoth::combineNode(DCI.DAG, N, DCI.getDAGCombineLevel());
}

//===- SarvothPreprocessPhase.h - Node forms made selectable ----*- C++ -*-===//
//
// The first walk before selection turns node forms the matcher does not
// take into forms it does:
//
//  - the three-element memory nodes and private intrinsics, which carry
//    four-element vectors, become the plain nodes and intrinsics on genuine
//    three-element types (byte and bit elements have no such type and keep
//    four lanes);
//  - a texture call's extra argument values are packed into one register
//    vector, and the call returns whole 32-bit registers; the replacement
//    waits until the walk is over, so the new call is not visited;
//  - a dual texture call becomes one node whose register tuple holds both
//    results;
//  - a three-element load or store that was split into a pair of pieces at
//    base and base + the first piece's size (a constant offset) is joined
//    back into one access;
//  - after the walk, a return of four lanes whose last lane was never set
//    returns the three-register tuple instead.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_ISEL_SARVOTHPREPROCESSPHASE_H
#define SARVOTH_ISEL_SARVOTHPREPROCESSPHASE_H

#include "SarvothDAGRewritePhase.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/SelectionDAGNodes.h"

#include <utility>

namespace llvm {

namespace Sarvoth {

/// The three-element vector type of VT's element (VT itself for a scalar);
/// byte and bit elements, which have no three-element type, keep VT.
EVT getV3Type(EVT VT);
/// V as the three-element type T: four 32-bit lanes rebuilt from their
/// first three, other four-element vectors retyped; anything else as it is.
SDValue convertToV3(SelectionDAG &DAG, const SDLoc &DL, SDValue V, EVT T);
/// A three-element V back as the four-element type T (lane 3 undefined).
SDValue convertFromV3(SelectionDAG &DAG, const SDLoc &DL, SDValue V, EVT T);
/// Whole 32-bit registers of a type: its size / 32, rounded down.
unsigned registerCount(EVT VT);

/// The plain intrinsic of a private three-element one; 0 for any other.
unsigned getPlainV3Intrinsic(unsigned CatalogueID);

/// The texture call N (TEXC1 .. TEXC4) with its extra arguments packed:
/// the value that replaces N's value 0.
SDValue packTextureArguments(SelectionDAG &DAG, SDNode *N);
/// A dual texture call as one tuple node: the replacement of value 0;
/// value 1's uses are redirected here. An empty value, with an error
/// reported, for result types the tuple cannot hold.
SDValue rewriteDualTexture(SelectionDAG &DAG, SDNode *N);
/// The stored values of two pieces as one value of the three-element T.
SDValue joinValues(SelectionDAG &DAG, const SDLoc &DL, EVT T, SDValue A, SDValue B);
/// A piece of a joined load as the result of its own extending load M.
SDValue extendPiece(SelectionDAG &DAG, LoadSDNode *M, SDValue Piece);
/// A value of type T from the 32-bit registers of Tuple from Start on; an
/// empty value for types of byte or 64-bit elements or under 32 bits.
SDValue extractFromTuple(SelectionDAG &DAG, const SDLoc &DL, SDValue Tuple, EVT T, unsigned Start);

} // namespace Sarvoth

class SarvothPreprocessRewritePhase : public SarvothDAGRewritePhase {
public:
  explicit SarvothPreprocessRewritePhase(SelectionDAG &DAG) : SarvothDAGRewritePhase(DAG, /*TopDown=*/false) {}

protected:
  bool visitNode(SDNode *N) override;
  void finish() override;

private:
  SDValue rewriteV3MemNode(SDNode *N, unsigned NewKind, bool Result, bool Operand1);
  SDValue rewriteV3ChainNode(SDNode *N, unsigned NewKind, bool Operand1, bool Operand2);
  SDValue rewriteV3Intrinsic(SDNode *N, unsigned NewIntrinsic);
  void narrowReturn();

  // Split three-element accesses joined back into one.
  bool findPartnerAccess(LSBaseSDNode *N, LSBaseSDNode *&P, EVT &T);
  void joinStores(EVT T, StoreSDNode *N, StoreSDNode *P);
  void joinLoads(EVT T, LoadSDNode *N, LoadSDNode *P);

  /// Replacements applied in order after the walk.
  SmallVector<std::pair<SDValue, SDValue>, 10> DeferredReplacements;
  /// Loads and stores already joined with their partner.
  SmallPtrSet<SDNode *, 16> ProcessedAccesses;
};

} // namespace llvm

#endif

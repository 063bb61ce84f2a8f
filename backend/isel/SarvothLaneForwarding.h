//===- SarvothLaneForwarding.h - Operands read where their bits are -*- C++ -*-===//
//
// Lowering leaves register shuffles (BUILD_VECTOR of small elements,
// INSERT_REGISTER, EXTRACT_REGISTER, PROPAGATE_REGISTER, byte-lane selects)
// that often only re-assemble bits already in one register. This walk
// follows, for each value it meets, which register of which source holds
// each of its 32-bit parts and which byte of it each byte is, and points
// operands at the register that really holds them (directly, retyped, or
// through one register extract), so that the shuffles die.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_ISEL_SARVOTHLANEFORWARDING_H
#define SARVOTH_ISEL_SARVOTHLANEFORWARDING_H

#include "SarvothDAGRewritePhase.h"
#include "SarvothDAGToDAGISel.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/SelectionDAGNodes.h"

#include <array>
#include <cstdint>

namespace llvm {
class TargetLowering;

/// Byte b of a part is byte Bytes[b] of its source register; -1 undefined.
using ByteMap = std::array<int8_t, 4>;

namespace Sarvoth {
/// Every byte up to the last defined one is itself.
bool isIdentityByteMap(const ByteMap &M);
/// Byte i of the result is M[Select[i]], undefined where Select[i] is.
ByteMap composeByteMap(const ByteMap &M, const ByteMap &Select);
/// M with each defined byte of O put in.
void overlayByteMap(ByteMap &M, const ByteMap &O);
} // namespace Sarvoth

/// Where one 32-bit register of a value comes from.
struct LanePart {
  /// The source's register holding the bits, as a sub-register index; -1
  /// for a part nothing defines.
  int SubReg = -1;
  SDValue Source;
  ByteMap Bytes = {-1, -1, -1, -1};

  bool operator==(const LanePart &O) const {
    return SubReg == O.SubReg && Source == O.Source && Bytes == O.Bytes;
  }
};
/// The parts of a value, register by register.
using LaneInfo = SmallVector<LanePart, 4>;

class SarvothLaneForwardingPhase : public SarvothDAGRewritePhase {
public:
  explicit SarvothLaneForwardingPhase(SelectionDAG &DAG);

  /// The parts recorded for a value; null when none were.
  const LaneInfo *getLaneInfo(SDValue V) const;

protected:
  bool visitNode(SDNode *N) override;

private:
  /// The parts of V as its own source, recorded; null for values of more
  /// than four registers or of no register class.
  const LaneInfo *defaultLaneInfo(SDValue V);
  /// The recorded parts of V, made by default when missing.
  const LaneInfo *laneInfoOf(SDValue V);
  bool trackBuildVector(SDNode *N);
  bool trackExtractRegister(SDNode *N);
  bool trackInsertRegister(SDNode *N);
  bool trackPropagateRegister(SDNode *N);
  bool trackLaneSelect(SDNode *N, unsigned Lane);
  void forwardOperands(SDNode *N);
  /// The i32 target constant of register Part's sub-register index, made
  /// once per DAG.
  SDValue partIndexConstant(unsigned Part);
  const TargetRegisterClass *classOf(EVT VT) const;

  SmallDenseMap<SDValue, LaneInfo, 128> LaneMap;
  const TargetLowering &TL;
  /// Holds the four sub-register constants; a deleted one is made again.
  SarvothNodeSlotsListener Listener;
};

} // namespace llvm

#endif

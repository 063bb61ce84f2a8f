//===- SarvothIntrinsicLowering.h - Lane, texture and blend intrinsics -*- C++ -*-===//
//
// The custom lowering of the GPU intrinsics that become target nodes of
// their own: cross-lane reads, derivatives, write masks, lane permutes and
// the YUV transform; texture calls and their simple forms; blends, the
// coverage read and the viewport transform. Each entry point answers an
// empty value for an intrinsic it does not lower. Operands a program hands
// in that the lowering cannot take (a flag that is not a constant, an index
// past a table) are reported as errors naming the intrinsic, and the node's
// values become undefined.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_ISEL_SARVOTHINTRINSICLOWERING_H
#define SARVOTH_ISEL_SARVOTHINTRINSICLOWERING_H

#include "llvm/CodeGen/SelectionDAGNodes.h"

#include <cstdint>

namespace llvm {
class SarvothSubtarget;
class SelectionDAG;
class Twine;

namespace Sarvoth {

/// A chainless intrinsic node of the lanes or textures as its target node;
/// empty for the other intrinsics.
SDValue lowerTargetNodeIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID);
/// A chained or void intrinsic node of the blends, the cumulative coverage
/// or the viewport transform as its target node; empty for the others.
SDValue lowerChainedTargetNodeIntrinsic(SDValue Op, SelectionDAG &DAG);

/// Reports Why as an error of the intrinsic node Op, naming the intrinsic,
/// and answers Op's values undefined (its chain passed through).
SDValue refuseIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID, const Twine &Why);
/// Op's values undefined, its chain passed through: the replacement of a
/// node whose error is already reported.
SDValue undefinedValues(SDValue Op, SelectionDAG &DAG);

//===- Lanes (SarvothLaneLowering.cpp). -----------------------------------===//

/// The value X holds in lane Lane, of X's type: CLPER, or CLPER_SUBGROUP
/// with {zero, subgroup4} on cores with the lane-mask instructions.
SDValue buildCrossLaneRead(SelectionDAG &DAG, const SDLoc &DL, SDValue X, SDValue Lane,
                           const SarvothSubtarget &ST);

/// The derivatives (axis 1 x, 2 y), the write mask, the lane permute and
/// the YUV transform of a chainless intrinsic node; empty for others. A
/// derivative the core has an instruction for is the node itself.
SDValue lowerLaneIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID);

//===- Textures (SarvothTextureLowering.cpp). -----------------------------===//

/// The fields of a texture control word the lowering reads.
struct TextureFields {
  unsigned Bits12To14, Bit15, Bit16, Bit17, Bits18To19, Bits20To22, Bits24To27;

  static TextureFields fromControlWord(uint32_t W);
};

/// The texture descriptor word of a control word W for a result of
/// ResultVT and the two table indices (constant values; 128 or more for an
/// index passed as a value): the fields of W, bit 23 clear, the write mask
/// in bits 28-31 and the index encoding in bits 0-11. PassA and PassB say
/// which indices travel as values.
uint32_t buildTextureDescriptor(uint32_t W, EVT ResultVT, uint64_t A, uint64_t B, bool &PassA,
                                bool &PassB);

/// A "llvm.sarvoth.texture" or "llvm.sarvoth.texture.conv" node as a
/// texture-call node (TEXC to TEXC7, or a simple form); empty for other
/// intrinsics.
SDValue lowerTextureIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID);
/// The same for a texture call with a chain (one whose declaration does not
/// say it reads no memory): the texture node and the chain unchanged, as the
/// call's two values; empty for other intrinsics.
SDValue lowerChainedTextureIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID);

//===- Blends, coverage, viewport (SarvothBlendLowering.cpp). -------------===//

/// 0 to 7 when Name is one of the blend-descriptor names' own pointers
/// ("blend_descriptor_0" to "blend_descriptor_7"), else -1: another copy of
/// the same text is not a blend descriptor.
int getBlendDescriptorIndex(const char *Name);

/// The name of blend descriptor Index (0 to 7); null past the table.
const char *getBlendDescriptorName(unsigned Index);

} // namespace Sarvoth
} // namespace llvm

#endif

//===- SarvothTextureFusion.h - Short texture forms and fusions -*- C++ -*-===//
//
// The GPU has short forms of its texture lookups: small sampler and texture
// slots, two lookups at one coordinate issued as one dual operation
// (llvm.sarvoth.dual.tex.frag / dual.tex.no.frag), and a lookup whose
// coordinate comes straight from a varying (llvm.sarvoth.var.tex*). Index
// allocation asks these tests which samplers and images deserve low slots,
// and once every slot is a constant rewrites the qualifying lookups.
//
// A slot argument of a texture call (operand 3 the sampler, operand 4 the
// texture) is an integer constant or an index expression: a call of one of
// the index intrinsics plus a constant offset, in one of a few fixed shapes.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_IR_SARVOTHTEXTUREFUSION_H
#define SARVOTH_IR_SARVOTHTEXTUREFUSION_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"

#include <cstdint>

namespace llvm {
class CallBase;
class CallInst;
class MDNode;
class Module;
class Value;

/// Texture call to the discard call whose condition it feeds.
using TextureDiscardMap = DenseMap<const CallInst *, const CallInst *>;

/// The varying load a varying-fed lookup reads its coordinates from, and the
/// symbol of the attribute index expression that load reads (null when its
/// location is a constant).
struct VaryingTextureSource {
  CallInst *Varying = nullptr;
  MDNode *AttributeSymbol = nullptr;
};

/// The lookups index allocation found worth fusing, in the order found.
struct TextureFusionCandidates {
  SetVector<CallInst *> VaryingTextures;
  DenseMap<const CallInst *, VaryingTextureSource> VaryingSources;
  SetVector<CallInst *> DualTextures;
  TextureDiscardMap Discards;

  void clear() {
    VaryingTextures.clear();
    VaryingSources.clear();
    DualTextures.clear();
    Discards.clear();
  }
};

/// Whether Call is a call of llvm.sarvoth.texture or texture.conv through a
/// declaration of the catalogue's type.
bool isTextureLookup(const Value *V);

/// The index call of intrinsic Intrinsic an index expression V is computed
/// from, with the expression's constant offset (low 32 bits) in Offset: the
/// call itself, add(call, C), and(call, 0xffff), zext(trunc(call)),
/// zext(add(trunc(call), C)) or and(add(call, C), 0xffff). Null for any
/// other shape; Offset is then 0.
CallInst *matchIndexExpression(Value *V, unsigned Intrinsic, uint32_t &Offset);

/// A plain 2D sample whose sampler and texture slots are each a constant at
/// most 7 or an index expression of its kind (or the combined kind) with an
/// offset at most 7.
bool hasSmallTextureIndices(const CallInst &Call);

/// A small-index lookup with sampler and texture slots at most 3 (equal when
/// both are constants) whose two coordinates are lanes 0 and 1 of a varying
/// load (ld.var.center.auto.t, ld.var.center.t or ld.var.t) used only there,
/// in mode 0, at a location that is a constant or an attribute index
/// expression at most 7.
bool isVaryingTextureCandidate(const CallInst &Call, VaryingTextureSource &Source);

/// A cube-map lookup: the descriptor asks for a plain sample of a cube
/// (level-of-detail mode 6 or 7) and the coordinates are lanes 0 and 1 of
/// one llvm.sarvoth.cubemap call.
bool isCubeMapLookup(const CallInst &Call);

/// Whether Partner may be issued with Call as one dual lookup: a texture
/// call in Call's block with small indices, compatible with Call (same
/// coordinates, level-of-detail mode and descriptor indices), feeding the
/// same discard as Call or, like Call, none.
bool isDualTexturePartner(const CallInst &Call, const CallInst &Partner, const TextureDiscardMap &Discards);

/// Appends the partners of Call among the users of its first coordinate, in
/// use-list order; returns whether there is one.
bool collectDualTexturePartners(const CallInst &Call, SmallVectorImpl<CallInst *> &Partners,
                                const TextureDiscardMap &Discards);

/// Maps every five-argument texture call that a discard's condition is
/// computed from to that discard; a later discard takes over a lookup.
void mapTexturesToDiscards(Module &M, TextureDiscardMap &Discards);

/// The 64-bit descriptor of a dual lookup of F and G: bits 0-11 of F's
/// descriptor word, and bit 28 when both words have it.
uint64_t packDualTextureDescriptor(const CallBase &F, const CallBase &G);

/// Fuses pairs of dual candidates into one dual lookup at the earlier of the
/// two; every call erased is added to Erased. Returns whether any was fused.
bool fuseDualTextures(Module &M, const TextureFusionCandidates &Candidates, SmallPtrSetImpl<CallInst *> &Erased);

/// Replaces the uses of each varying-texture candidate (not in Erased) whose
/// slots are equal constants at most 3 and whose varying location is a
/// constant at most 7 by a varying-fed lookup. Returns whether any was.
bool fuseVaryingTextures(Module &M, const TextureFusionCandidates &Candidates,
                         const SmallPtrSetImpl<CallInst *> &Erased);

} // namespace llvm

#endif

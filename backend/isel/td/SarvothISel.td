//===- SarvothISel.td - Instruction selection ---------------*- tablegen -*-===//
//
// The instruction patterns from which llvm-tblgen makes the selector's
// matcher. The target description includes this file last, so that every
// llvm-tblgen run sees the patterns and the instruction flags they imply
// agree between the instruction descriptors and the matcher.
//
//===----------------------------------------------------------------------===//

// The GPU intrinsics, generated from the catalogue, and the modifier names.
include "SarvothGenIntrinsics.td"
include "SarvothModifiers.td"

include "SarvothISelNodes.td"
include "SarvothISelOperands.td"
include "SarvothPatterns.td"
include "SarvothIntrinsicPatterns.td"
include "SarvothModifierPatterns.td"
include "SarvothTexturePatterns.td"

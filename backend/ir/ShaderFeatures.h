//===- ShaderFeatures.h - Hardware features a function uses -----*- C++ -*-===//
//
// The "feature_set" attachment of a function: an i32 bit set of the hardware
// features its code needs, indexed by ShaderFeature. The feature presence
// pass computes it; other passes set single bits or gather the bits of a
// whole module here. Also the fixed lists of overload types under which the
// passes look for an overloaded GPU intrinsic's declarations.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_IR_SHADERFEATURES_H
#define SARVOTH_IR_SHADERFEATURES_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/MachineValueType.h"

#include <cstdint>

namespace llvm {
class Function;
class Module;

enum ShaderFeature : unsigned {
  FeatureFragmentPosition = 0,
  FeatureGlobalId0 = 1,
  FeatureGlobalId1 = 2,
  FeatureGlobalId2 = 3,
  FeatureInstanceIndex = 4,
  FeatureLocalId01 = 5,
  FeatureLocalId2f = 6,
  FeaturePositionResultPointerHigh = 7,
  FeaturePositionResultPointerLow = 8,
  FeaturePrimitiveFlags = 9,
  FeaturePrimitiveId = 10,
  FeatureProgramCounter = 11,
  FeatureRasterizerCoverage = 12,
  FeatureContainsBarrier = 13,
  FeatureContainsDiscard = 14,
  FeatureHasSideEffects = 15,
  FeatureReadsColorBuffer = 16,
  FeatureReadsDepthBuffer = 17,
  FeatureReadsStencilBuffer = 18,
  FeatureWritesColorBuffer = 19,
  FeatureWritesDepthBuffer = 20,
  FeatureWritesStencilBuffer = 21,
  FeatureVertexIndex = 22,
  FeatureWorkgroupId0 = 23,
  FeatureWorkgroupId1 = 24,
  FeatureWorkgroupId2 = 25,
  FeatureHasPrintf = 26,
  FeatureInternalVertexId = 27,
  NumShaderFeatures = 28,
};

/// The compiler's name of a feature ("fragment_position" ...); "" for a
/// number that is no feature.
StringRef getFeatureName(unsigned Feature);

/// The function's "feature_set" word; 0 when absent.
uint32_t getFunctionFeatures(const Function &F);

/// Writes the function's "feature_set" word as an i32.
void setFunctionFeatures(Function &F, uint32_t Features);

/// ORs 1 << Feature into the function's "feature_set"; numbers from 32 up
/// change nothing.
void setFunctionFeature(Function &F, unsigned Feature);

/// A 29-bit set: bit f is set when f is in Features and some function with
/// a body has bit f in its "feature_set".
uint32_t collectModuleFeatures(const Module &M, ArrayRef<unsigned> Features);

/// Overload types: f16, f32, f64, v2f16, v2f32, v2f64, v3f16, v3f32, v4f16,
/// v4f32.
extern const MVT::SimpleValueType FloatOverloads[10];
/// Overload types: i16, i32, i64, v2i16, v2i32, v2i64, v3i16, v3i32, v4i16,
/// v4i32.
extern const MVT::SimpleValueType IntOverloads[10];
/// FloatOverloads followed by IntOverloads.
extern const MVT::SimpleValueType AllOverloads[20];

} // namespace llvm

#endif

//===- ShaderMetadata.h - Shader metadata read by the back end --*- C++ -*-===//
//
// The per-function metadata the register info reads: the shader features a
// function uses ("feature_set", one i32) and its target variant flags
// ("target_variants_flags", a string of "$0x<hex>" words). Program binaries
// carry this metadata, so every shape that is not the expected one reads as
// absent.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_IR_SHADERMETADATA_H
#define SARVOTH_IR_SHADERMETADATA_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>

namespace llvm {
class Function;
class Module;

/// Shader feature numbers the register info asks about.
enum ShaderFeature : unsigned {
  FeatureGlobalId0 = 1,
  FeatureGlobalId1 = 2,
  FeatureGlobalId2 = 3,
  FeatureLocalId01 = 5,
  FeatureLocalId2f = 6,
  FeatureWorkgroupId0 = 23,
  FeatureWorkgroupId1 = 24,
  FeatureWorkgroupId2 = 25,
};

/// Bit k (k < 29) is set when k is in Features and some function of M has k
/// in its "feature_set".
uint32_t collectModuleFeatures(const Module &M, ArrayRef<unsigned> Features);

/// The function's "feature_set" word; 0 when absent or malformed.
uint32_t getFunctionFeatureSet(const Function &F);

/// Appends the words of a "$0x<hex>$0x<hex>..." text to Words. A word that
/// is not "$0x" followed by 1 to 16 hexadecimal digits reads as absent and
/// is skipped.
void parseVariantFlagWords(StringRef Text, SmallVectorImpl<uint64_t> &Words);

/// Appends the words of F's "target_variants_flags"; nothing when absent.
void parseTargetVariantsFlags(const Function &F, SmallVectorImpl<uint64_t> &Words);

/// The OR of F's "target_variants_flags" words; 0 when absent.
uint64_t getTargetVariantsMask(const Function &F);
} // namespace llvm

#endif

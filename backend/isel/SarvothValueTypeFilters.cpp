//===- SarvothValueTypeFilters.cpp - Predicates over value types ----------===//

#include "SarvothValueTypeFilters.h"

using namespace llvm;

// Answers yes-or-no questions about a value type by its shape, total width or element kind, one
// virtual test per filter. The width filters share one size helper, and the constant objects at
// the end hold no state, so callers can share them through the base class.
ValueTypeFilter::~ValueTypeFilter() = default;

/// The total size in bits; 0 for a scalable vector, which no size filter takes.
static uint64_t bits(MVT VT) {
  // The scalable check comes first because a scalable vector has no fixed size to ask for.
  return VT.isScalableVector() ? 0 : VT.getFixedSizeInBits();
}

bool AnyTypeFilter::test(MVT) const { return true; }
bool ScalarTypeFilter::test(MVT VT) const { return !VT.isVector(); }
bool VectorTypeFilter::test(MVT VT) const { return VT.isVector(); }
// The width is that of the whole vector: v4i8 has 32 bits and passes, while i1 falls below the
// lower bound.
bool Bits8To32Filter::test(MVT VT) const { return bits(VT) >= 8 && bits(VT) <= 32; }
bool Bits8To64Filter::test(MVT VT) const { return bits(VT) >= 8 && bits(VT) <= 64; }
bool Bits33To64Filter::test(MVT VT) const { return bits(VT) > 32 && bits(VT) <= 64; }
// Both ends are excluded: v3i32 passes with 96 bits, v2i32 and v4i32 do not.
bool Bits65To127Filter::test(MVT VT) const { return bits(VT) > 64 && bits(VT) < 128; }
bool Bits128Filter::test(MVT VT) const { return bits(VT) == 128; }
bool Bits65To128Filter::test(MVT VT) const { return bits(VT) > 64 && bits(VT) <= 128; }
bool ScalarIntegerFilter::test(MVT VT) const { return VT.isScalarInteger(); }
bool IntegerFilter::test(MVT VT) const { return VT.isInteger(); }
bool IntegerVectorFilter::test(MVT VT) const { return VT.isInteger() && VT.isVector(); }
bool SmallIntegerVectorFilter::test(MVT VT) const {
  // Here the element width counts, not the total: v8i8 and v2i16 pass, v4i32 fails.
  return VT.isInteger() && VT.isVector() &&
         (VT.getScalarSizeInBits() == 8 || VT.getScalarSizeInBits() == 16);
}
bool FloatFilter::test(MVT VT) const { return VT.isFloatingPoint(); }
bool ScalarFloatFilter::test(MVT VT) const { return VT.isFloatingPoint() && !VT.isVector(); }
bool FloatVectorFilter::test(MVT VT) const { return VT.isFloatingPoint() && VT.isVector(); }
// The vector check must stay first, since a scalar has no element type to read.
bool HalfVectorFilter::test(MVT VT) const {
  return VT.isVector() && VT.getVectorElementType() == MVT::f16;
}

namespace llvm {
namespace VTFilter {
// Namespace-scope constants are internal by default; the header's extern declarations make these
// visible to other files.
const AnyTypeFilter Any;
const ScalarTypeFilter Scalar;
const VectorTypeFilter Vector;
const Bits8To32Filter Bits8To32;
const Bits8To64Filter Bits8To64;
const Bits33To64Filter Bits33To64;
const Bits65To127Filter Bits65To127;
const Bits128Filter Bits128;
const Bits65To128Filter Bits65To128;
const ScalarIntegerFilter ScalarInteger;
const IntegerFilter Integer;
const IntegerVectorFilter IntegerVector;
const SmallIntegerVectorFilter SmallIntegerVector;
const FloatFilter Float;
const ScalarFloatFilter ScalarFloat;
const FloatVectorFilter FloatVector;
const HalfVectorFilter HalfVector;
} // namespace VTFilter
} // namespace llvm

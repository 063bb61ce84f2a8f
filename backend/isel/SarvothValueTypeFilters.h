//===- SarvothValueTypeFilters.h - Predicates over value types --*- C++ -*-===//
//
// Stateless predicates over simple value types, through which the target
// lowering picks the types of its lists that a setting applies to. Sizes are
// total sizes in bits; the filters are asked about fixed-size data types
// only, never about chain, glue or untyped values.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHVALUETYPEFILTERS_H
#define SARVOTH_SARVOTHVALUETYPEFILTERS_H

#include "llvm/Support/MachineValueType.h"

namespace llvm {

class ValueTypeFilter {
public:
  virtual bool test(MVT VT) const = 0;
  virtual ~ValueTypeFilter();
};

#define SARVOTH_VALUE_TYPE_FILTER(Name)                                                            \
  class Name final : public ValueTypeFilter {                                                      \
  public:                                                                                          \
    bool test(MVT VT) const override;                                                              \
  };
SARVOTH_VALUE_TYPE_FILTER(AnyTypeFilter)
SARVOTH_VALUE_TYPE_FILTER(ScalarTypeFilter)
SARVOTH_VALUE_TYPE_FILTER(VectorTypeFilter)
SARVOTH_VALUE_TYPE_FILTER(Bits8To32Filter)
SARVOTH_VALUE_TYPE_FILTER(Bits8To64Filter)
SARVOTH_VALUE_TYPE_FILTER(Bits33To64Filter)
SARVOTH_VALUE_TYPE_FILTER(Bits65To127Filter)
SARVOTH_VALUE_TYPE_FILTER(Bits128Filter)
SARVOTH_VALUE_TYPE_FILTER(Bits65To128Filter)
SARVOTH_VALUE_TYPE_FILTER(ScalarIntegerFilter)
SARVOTH_VALUE_TYPE_FILTER(IntegerFilter)
SARVOTH_VALUE_TYPE_FILTER(IntegerVectorFilter)
SARVOTH_VALUE_TYPE_FILTER(SmallIntegerVectorFilter)
SARVOTH_VALUE_TYPE_FILTER(FloatFilter)
SARVOTH_VALUE_TYPE_FILTER(ScalarFloatFilter)
SARVOTH_VALUE_TYPE_FILTER(FloatVectorFilter)
SARVOTH_VALUE_TYPE_FILTER(HalfVectorFilter)
#undef SARVOTH_VALUE_TYPE_FILTER

namespace VTFilter {
/// The one instance of each filter, made when the program is loaded.
extern const AnyTypeFilter Any;
extern const ScalarTypeFilter Scalar;
extern const VectorTypeFilter Vector;
extern const Bits8To32Filter Bits8To32;
extern const Bits8To64Filter Bits8To64;
extern const Bits33To64Filter Bits33To64;
extern const Bits65To127Filter Bits65To127;
extern const Bits128Filter Bits128;
extern const Bits65To128Filter Bits65To128;
extern const ScalarIntegerFilter ScalarInteger;
extern const IntegerFilter Integer;
extern const IntegerVectorFilter IntegerVector;
extern const SmallIntegerVectorFilter SmallIntegerVector;
extern const FloatFilter Float;
extern const ScalarFloatFilter ScalarFloat;
extern const FloatVectorFilter FloatVector;
extern const HalfVectorFilter HalfVector;
} // namespace VTFilter

} // namespace llvm

#endif

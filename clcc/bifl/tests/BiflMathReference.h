//===- BiflMathReference.h - MPFR as the math functions' oracle -*- C++ -*-===//
//
// The exact values of the math functions by MPFR, their correctly rounded
// float and half results, and the error of a result in ulps as OpenCL C
// measures it: the distance to the exact value in units of
// the format's spacing at the exact value (the smallest subnormal spacing
// below the normal range, an overflowing exact value counted from 2^128 or
// 2^16).
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_BIFL_TESTS_BIFLMATHREFERENCE_H
#define CLCC_BIFL_TESTS_BIFLMATHREFERENCE_H

#include <cstdint>
#include <string>

namespace clcc {
namespace bifl {
namespace test {

/// A math function MPFR knows, by its OpenCL C name; Arity 1, 2 or 3, the
/// second operand an integer for pown, rootn and ldexp ("Integer").
struct MathFunction {
  const char *Name;
  unsigned Arity;
  bool Integer;
};

/// The function of an OpenCL C name; null when MPFR has none.
const MathFunction *findMathFunction(const std::string &Name);

enum class Format { Half, Float };

/// The error of Result (raw bits of Fmt) against the exact F(A, B) (raw
/// bits of Fmt, or B an int32 for the integer operand), in ulps of Fmt:
/// 0 for equal NaNs, equal infinities and equal zeros (of either sign
/// unless SignedZeros), infinite for a class mismatch (a NaN where a value
/// is due, or the reverse).
double ulpError(const MathFunction &F, Format Fmt, uint32_t A, uint32_t B, uint32_t Result, bool SignedZeros = true);

/// F(A, B) rounded to nearest even in Fmt, subnormals included.
uint32_t correctlyRounded(const MathFunction &F, Format Fmt, uint32_t A, uint32_t B = 0);

/// Frees MPFR's caches of the calling thread; a thread that used the
/// reference calls it before it ends.
void releaseReferenceCaches();

} // namespace test
} // namespace bifl
} // namespace clcc

#endif // CLCC_BIFL_TESTS_BIFLMATHREFERENCE_H

//===- BiflMathReference.cpp - MPFR as the math functions' oracle ---------===//

#include "BiflMathReference.h"

#include "BiflHarness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <mpfr.h>

namespace clcc {
namespace bifl {
namespace test {

namespace {

/// Enough bits that the exact values' rounding never decides a float
/// error (the hardest cases of the float functions need under 100).
constexpr mpfr_prec_t ExactPrecision = 200;

// Owns one MPFR number for the length of a scope. An mpfr_t points to heap storage that mpfr_clear
// frees, so copying is deleted: two owners of the same storage would free it twice. The precision
// is fixed at construction; roundTo passes the format's own to make MPFR round to it.
class Mp {
public:
  explicit Mp(mpfr_prec_t Precision = ExactPrecision) { mpfr_init2(V, Precision); }
  ~Mp() { mpfr_clear(V); }
  Mp(const Mp &) = delete;
  Mp &operator=(const Mp &) = delete;
  mpfr_ptr get() { return V; }

private:
  mpfr_t V;
};

using Unary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
using Binary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

// Adapters that give MPFR's integer-operand functions the one signature of Entry::WithInteger.
int rootn(mpfr_ptr R, mpfr_srcptr A, long N, mpfr_rnd_t Rnd) { return mpfr_rootn_si(R, A, N, Rnd); }
int pown(mpfr_ptr R, mpfr_srcptr A, long N, mpfr_rnd_t Rnd) { return mpfr_pow_si(R, A, N, Rnd); }
int ldexp(mpfr_ptr R, mpfr_srcptr A, long N, mpfr_rnd_t Rnd) { return mpfr_mul_2si(R, A, N, Rnd); }
// Fits mpfr_lgamma into the Unary signature. MPFR returns the logarithm of |gamma| and the sign of
// gamma apart; the sign is dropped because the OpenCL function returns just the logarithm.
int lgamma(mpfr_ptr R, mpfr_srcptr A, mpfr_rnd_t Rnd) {
  int Sign;
  return mpfr_lgamma(R, &Sign, A, Rnd);
}

// One table row. Exactly one of the three pointers is set, and evaluate relies on it: it tests
// One, then Two, and otherwise calls WithInteger unchecked.
struct Entry {
  MathFunction Function;
  Unary One;
  Binary Two;
  int (*WithInteger)(mpfr_ptr, mpfr_srcptr, long, mpfr_rnd_t);
};

const Entry Entries[] = {
    {{"sin", 1, false}, mpfr_sin, nullptr, nullptr},       {{"cos", 1, false}, mpfr_cos, nullptr, nullptr},
    {{"tan", 1, false}, mpfr_tan, nullptr, nullptr},       {{"sinpi", 1, false}, mpfr_sinpi, nullptr, nullptr},
    {{"cospi", 1, false}, mpfr_cospi, nullptr, nullptr},   {{"tanpi", 1, false}, mpfr_tanpi, nullptr, nullptr},
    {{"asin", 1, false}, mpfr_asin, nullptr, nullptr},     {{"acos", 1, false}, mpfr_acos, nullptr, nullptr},
    {{"atan", 1, false}, mpfr_atan, nullptr, nullptr},     {{"asinpi", 1, false}, mpfr_asinpi, nullptr, nullptr},
    {{"acospi", 1, false}, mpfr_acospi, nullptr, nullptr}, {{"atanpi", 1, false}, mpfr_atanpi, nullptr, nullptr},
    {{"exp", 1, false}, mpfr_exp, nullptr, nullptr},       {{"exp2", 1, false}, mpfr_exp2, nullptr, nullptr},
    {{"exp10", 1, false}, mpfr_exp10, nullptr, nullptr},   {{"expm1", 1, false}, mpfr_expm1, nullptr, nullptr},
    {{"log", 1, false}, mpfr_log, nullptr, nullptr},       {{"log2", 1, false}, mpfr_log2, nullptr, nullptr},
    {{"log10", 1, false}, mpfr_log10, nullptr, nullptr},   {{"log1p", 1, false}, mpfr_log1p, nullptr, nullptr},
    {{"sinh", 1, false}, mpfr_sinh, nullptr, nullptr},     {{"cosh", 1, false}, mpfr_cosh, nullptr, nullptr},
    {{"tanh", 1, false}, mpfr_tanh, nullptr, nullptr},     {{"asinh", 1, false}, mpfr_asinh, nullptr, nullptr},
    {{"acosh", 1, false}, mpfr_acosh, nullptr, nullptr},   {{"atanh", 1, false}, mpfr_atanh, nullptr, nullptr},
    {{"cbrt", 1, false}, mpfr_cbrt, nullptr, nullptr},     {{"sqrt", 1, false}, mpfr_sqrt, nullptr, nullptr},
    {{"rsqrt", 1, false}, mpfr_rec_sqrt, nullptr, nullptr}, {{"erf", 1, false}, mpfr_erf, nullptr, nullptr},
    {{"erfc", 1, false}, mpfr_erfc, nullptr, nullptr},     {{"tgamma", 1, false}, mpfr_gamma, nullptr, nullptr},
    {{"lgamma", 1, false}, lgamma, nullptr, nullptr},      {{"atan2", 2, false}, nullptr, mpfr_atan2, nullptr},
    {{"atan2pi", 2, false}, nullptr, mpfr_atan2pi, nullptr}, {{"pow", 2, false}, nullptr, mpfr_pow, nullptr},
    {{"powr", 2, false}, nullptr, mpfr_powr, nullptr},     {{"hypot", 2, false}, nullptr, mpfr_hypot, nullptr},
    {{"fmod", 2, false}, nullptr, mpfr_fmod, nullptr},     {{"remainder", 2, false}, nullptr, mpfr_remainder, nullptr},
    {{"fdim", 2, false}, nullptr, mpfr_dim, nullptr},      {{"pown", 2, true}, nullptr, nullptr, pown},
    {{"rootn", 2, true}, nullptr, nullptr, rootn},         {{"ldexp", 2, true}, nullptr, nullptr, ldexp},
};

// Matches by address, not by name, so F must be the object findMathFunction returned; a copy of it
// yields null, which evaluate does not expect.
const Entry *findEntry(const MathFunction &F) {
  for (const Entry &E : Entries)
    if (&E.Function == &F)
      return &E;
  return nullptr;
}

struct Traits {
  // Significand bits with the implicit leading one: 24 for float, 11 for half.
  mpfr_prec_t Precision;
  int MinExponent;  ///< of the normal numbers, as floor(log2)
  int MaxExponent;
};

Traits traitsOf(Format Fmt) { return Fmt == Format::Float ? Traits{24, -126, 127} : Traits{11, -14, 15}; }

// Widens raw bits to a float. Each half value is also a float, so nothing is rounded; for Half the
// upper 16 bits are ignored.
float floatOf(Format Fmt, uint32_t Bits) {
  if (Fmt == Format::Half)
    return halfToFloat(uint16_t(Bits));
  float F;
  std::memcpy(&F, &Bits, 4);
  return F;
}

// The reverse of floatOf. For Half, correctlyRounded passes a value roundTo has already brought to
// half precision, so the narrowing does not round a second time.
uint32_t bitsOf(Format Fmt, float F) {
  if (Fmt == Format::Half)
    return floatToHalf(F);
  uint32_t Bits;
  std::memcpy(&Bits, &F, 4);
  return Bits;
}

/// The exact F(A, B) into R.
void evaluate(const MathFunction &F, Format Fmt, uint32_t A, uint32_t B, mpfr_ptr R) {
  const Entry *E = findEntry(F);
  Mp X, Y;
  // Exact, since 24 bits fit well within ExactPrecision; the function call below is the step that
  // rounds.
  mpfr_set_flt(X.get(), floatOf(Fmt, A), MPFR_RNDN);
  if (E->One) {
    E->One(R, X.get(), MPFR_RNDN);
  } else if (E->Two) {
    mpfr_set_flt(Y.get(), floatOf(Fmt, B), MPFR_RNDN);
    E->Two(R, X.get(), Y.get(), MPFR_RNDN);
  } else {
    // The raw bits are reread as signed before widening: 0xFFFFFFFF becomes -1, so pown gives 1/x
    // and not a huge power.
    E->WithInteger(R, X.get(), long(int32_t(B)), MPFR_RNDN);
  }
}

/// Z rounded to nearest even in the format, subnormals included.
float roundTo(Format Fmt, mpfr_ptr Z) {
  if (mpfr_nan_p(Z))
    return std::numeric_limits<float>::quiet_NaN();
  const Traits T = traitsOf(Fmt);
  Mp R(T.Precision);
  // Rounds to the format's precision while the exponent is still unrestricted. The ternary value
  // keeps the direction of this rounding, which mpfr_subnormalize needs to avoid a double rounding
  // error.
  int Ternary = mpfr_set(R.get(), Z, MPFR_RNDN);
  const mpfr_exp_t SavedMin = mpfr_get_emin(), SavedMax = mpfr_get_emax();
  // MPFR's exponents count significands in [1/2, 1).
  mpfr_set_emin(T.MinExponent - T.Precision + 2);
  // For half the limits are -23 and 16. The smallest subnormal, 2^-24, is 1/2 * 2^-23. The value
  // 65520 has just rounded to 65536 = 1/2 * 2^17, whose exponent 17 exceeds 16, so
  // mpfr_check_range makes it infinity.
  mpfr_set_emax(T.MaxExponent + 1);
  Ternary = mpfr_check_range(R.get(), Ternary, MPFR_RNDN);
  mpfr_subnormalize(R.get(), Ternary, MPFR_RNDN);
  // The exponent range is MPFR state that outlives this call; left narrowed, it would clip later
  // 200-bit evaluations.
  mpfr_set_emin(SavedMin);
  mpfr_set_emax(SavedMax);
  return mpfr_get_flt(R.get(), MPFR_RNDN);
}

} // namespace

// The result points into the static table, so it stays valid and carries the identity findEntry
// looks for.
const MathFunction *findMathFunction(const std::string &Name) {
  for (const Entry &E : Entries)
    if (Name == E.Function.Name)
      return &E.Function;
  return nullptr;
}

void releaseReferenceCaches() { mpfr_free_cache(); }

uint32_t correctlyRounded(const MathFunction &F, Format Fmt, uint32_t A, uint32_t B) {
  Mp Z;
  evaluate(F, Fmt, A, B, Z.get());
  return bitsOf(Fmt, roundTo(Fmt, Z.get()));
}

// Settles NaNs, infinities and zeros first, because the distance computed at the end has a meaning
// just for finite operands.
double ulpError(const MathFunction &F, Format Fmt, uint32_t A, uint32_t B, uint32_t Result, bool SignedZeros) {
  const double Mismatch = std::numeric_limits<double>::infinity();
  Mp Z;
  evaluate(F, Fmt, A, B, Z.get());
  const float Y = floatOf(Fmt, Result);
  if (mpfr_nan_p(Z.get()) || std::isnan(Y))
    return mpfr_nan_p(Z.get()) && std::isnan(Y) ? 0 : Mismatch;
  // An exact infinity (a pole) is due exactly; an overflowing value also
  // as the infinity it rounds to, or else counted from the first power of
  // two beyond the format.
  if (mpfr_inf_p(Z.get()))
    return std::isinf(Y) && std::signbit(Y) == bool(mpfr_signbit(Z.get())) ? 0 : Mismatch;
  if (std::isinf(Y) && Y == roundTo(Fmt, Z.get()))
    return 0;
  // Both must be zero here. A zero result for a tiny nonzero exact value goes on and is measured
  // in subnormal spacings.
  if (Y == 0 && mpfr_zero_p(Z.get()))
    return SignedZeros && std::signbit(Y) != bool(mpfr_signbit(Z.get())) ? Mismatch : 0;
  const Traits T = traitsOf(Fmt);
  // Floor(log2) of the exact value, clamped to the normal range. Zero keeps the minimum, as
  // mpfr_get_exp is not defined for it; the -1 turns MPFR's [1/2, 1) convention into [1, 2).
  int Exponent = T.MinExponent;
  if (!mpfr_zero_p(Z.get()))
    Exponent = std::min<int>(std::max<int>(int(mpfr_get_exp(Z.get())) - 1, T.MinExponent), T.MaxExponent);
  // An infinite result that is not the correct rounding stands for the next power of two. In half,
  // infinity for an exact 65504 counts as 65536: the difference 32 times 2^(10 - 15) is 1 ulp.
  Mp Difference, Value;
  if (std::isinf(Y))
    mpfr_set_si_2exp(Value.get(), std::signbit(Y) ? -1 : 1, T.MaxExponent + 1, MPFR_RNDN);
  else
    mpfr_set_flt(Value.get(), Y, MPFR_RNDN);
  mpfr_sub(Difference.get(), Value.get(), Z.get(), MPFR_RNDN);
  mpfr_abs(Difference.get(), Difference.get(), MPFR_RNDN);
  // Divides by the spacing 2^(Exponent - Precision + 1). For a float result of 1 + 2^-23 against
  // an exact 1, the factor is 2^23 and the error 1.
  mpfr_mul_2si(Difference.get(), Difference.get(), long(T.Precision - 1 - Exponent), MPFR_RNDN);
  return mpfr_get_d(Difference.get(), MPFR_RNDN);
}

} // namespace test
} // namespace bifl
} // namespace clcc

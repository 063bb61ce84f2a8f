// Dot products in the fixed point of the dot-product unit, and the vector prescale.
#include "cfold_dot.h"
#include "cfold_core.h"

#include <climits>

using namespace cfold;

namespace {

// How each format's dot product forms its terms: a significand product is shifted left by PreShift, right by
// the distance of its exponent to the largest one (at most MaxShift), and cleared below GridBits, which leaves
// a grid two bits below the last bit of the product with the largest exponent.
template <class F> struct DotUnit;
template <> struct DotUnit<F16> {
  static constexpr int PreShift = 7, MaxShift = 31, GridBits = 5;
  static constexpr uint32_t InvalidNan = CFOLD_F16_DOT_INVALID_NAN, MixedInfNan = CFOLD_F16_DOT_MIXED_INF_NAN;
};
template <> struct DotUnit<F32> {
  static constexpr int PreShift = 13, MaxShift = 63, GridBits = 11;
  static constexpr uint32_t InvalidNan = CFOLD_F32_DOT_INVALID_NAN, MixedInfNan = CFOLD_F32_DOT_MIXED_INF_NAN;
};

// The NaN rule over several operands in order: the greatest quieted NaN, a later one winning a tie.
template <class F> bool chooseNanOf(const uint32_t *x, int count, uint32_t &nan, bool found) {
  for (int i = 0; i < count; ++i) {
    if (!isNan<F>(x[i]))
      continue;
    nan = found ? chooseNan<F>(nan, x[i]) : quiet<F>(x[i]);
    found = true;
  }
  return found;
}

template <class F> uint32_t dot4(const uint32_t *a, const uint32_t *b) {
  using Unit = DotUnit<F>;
  uint32_t nan = 0;
  bool anyNan = chooseNanOf<F>(a, 4, nan, false);
  if (chooseNanOf<F>(b, 4, nan, anyNan))
    return nan;

  bool positiveInf = false, negativeInf = false;
  for (int i = 0; i < 4; ++i) {
    bool infinite = isInf<F>(a[i]) || isInf<F>(b[i]);
    if (infinite && (isZero<F>(a[i]) || isZero<F>(b[i])))
      return Unit::InvalidNan;
    if (infinite)
      (signOf<F>(a[i]) != signOf<F>(b[i]) ? negativeInf : positiveInf) = true;
  }
  if (positiveInf || negativeInf)
    return positiveInf && negativeInf ? Unit::MixedInfNan : signWord<F>(negativeInf) | F::Inf;

  uint64_t product[4];
  int exponent[4];
  bool negative[4];
  bool allNegative = true;
  int largest = -1; // the largest exponent of a non-zero product
  for (int i = 0; i < 4; ++i) {
    negative[i] = signOf<F>(a[i]) != signOf<F>(b[i]);
    allNegative = allNegative && negative[i];
    product[i] = 0;
    exponent[i] = 0;
    if (isZero<F>(a[i]) || isZero<F>(b[i]))
      continue;
    // A denormal has no implicit bit and counts with exponent 1.
    int ea = expOf<F>(a[i]), eb = expOf<F>(b[i]);
    uint64_t sa = (a[i] & F::FracMask) | (ea ? F::ImplicitBit : 0),
             sb = (b[i] & F::FracMask) | (eb ? F::ImplicitBit : 0);
    product[i] = sa * sb;
    exponent[i] = (ea ? ea : 1) + (eb ? eb : 1);
    largest = exponent[i] > largest ? exponent[i] : largest;
  }
  if (largest < 0)
    return signWord<F>(allNegative);

  // The terms fit the unit's accumulator (32 bits for fp16, 64 for fp32) exactly.
  int64_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    if (product[i] == 0)
      continue;
    int distance = largest - exponent[i];
    uint64_t term = (product[i] << Unit::PreShift) >> (distance < Unit::MaxShift ? distance : Unit::MaxShift);
    term &= ~((uint64_t(1) << Unit::GridBits) - 1);
    sum += negative[i] ? -int64_t(term) : int64_t(term);
  }
  if (sum == 0)
    return 0;
  uint64_t magnitude = sum < 0 ? 0 - uint64_t(sum) : uint64_t(sum);
  int scale = largest - 2 * F::Bias - 2 * F::FracBits - Unit::PreShift;
  return roundPack<F>(sum < 0, scale, magnitude, CFOLD_ROUND_TE);
}

template <class F> uint32_t dot3(const uint32_t *a, const uint32_t *b) {
  const uint32_t a4[4] = {a[0], a[1], a[2], 0}, b4[4] = {b[0], b[1], b[2], 0};
  return dot4<F>(a4, b4);
}

// The prescale factor 2^Scale by the unbiased exponent e of the largest magnitude: the first row whose MaxE is
// at least e.
struct FactorRow {
  int maxE;
  int scale;
};
constexpr FactorRow kPrescaleF32[] = {{-96, 158}, {-64, 126}, {-32, 94}, {0, 62},
                                      {32, 30},   {64, -2},   {96, -34}, {INT_MAX, -66}};
constexpr FactorRow kPrescaleF16[] = {{-12, 18}, {-8, 14}, {-4, 10}, {0, 6}, {4, 2}, {8, -2}, {12, -6}, {INT_MAX, -10}};

template <class F> void prescaleCore(const uint32_t *in, uint32_t *out) {
  const FactorRow *rows = F::FracBits == F16::FracBits ? kPrescaleF16 : kPrescaleF32;
  uint32_t largest = 0;
  for (int i = 0; i < 4; ++i)
    largest = magOf<F>(in[i]) > largest ? magOf<F>(in[i]) : largest;
  int e = expOf<F>(largest) - F::Bias; // a zero or denormal largest magnitude counts with exponent field 0
  int scale = 0;
  for (int r = 0; r < 8; ++r) {
    if (e <= rows[r].maxE) {
      scale = rows[r].scale;
      break;
    }
  }
  for (int i = 0; i < 4; ++i) {
    uint32_t sign = in[i] & F::SignBit;
    if (isZero<F>(in[i])) {
      out[i] = sign;
      continue;
    }
    Unpacked<F> u = unpack<F>(in[i]);
    uint32_t r = roundPack<F>(sign != 0, u.scale + scale, u.sig, CFOLD_ROUND_TZ);
    out[i] = expOf<F>(r) == 0 ? sign : r;
  }
}

enum class PrescaleCase { Finite, Nan, Infinite };

// The NaN and infinity rules of the prescale, which fill lanes 0 to 3 for a NaN and lanes 0 to lanes - 1 for
// an infinity.
template <class F> PrescaleCase prescaleSpecial(const uint32_t *in, int lanes, uint32_t *out) {
  uint32_t nan = 0;
  if (chooseNanOf<F>(in, lanes, nan, false)) {
    for (int i = 0; i < 4; ++i)
      out[i] = nan;
    return PrescaleCase::Nan;
  }
  bool anyInf = false;
  for (int i = 0; i < lanes; ++i)
    anyInf = anyInf || isInf<F>(in[i]);
  if (!anyInf)
    return PrescaleCase::Finite;
  for (int i = 0; i < lanes; ++i)
    out[i] = (in[i] & F::SignBit) | (isInf<F>(in[i]) ? F::One : 0);
  return PrescaleCase::Infinite;
}

template <class F> void vec4Prescale(const uint32_t *in, uint32_t *out) {
  if (prescaleSpecial<F>(in, 4, out) == PrescaleCase::Finite)
    prescaleCore<F>(in, out);
}

template <class F> void vec3Prescale(const uint32_t *in, uint32_t *out) {
  switch (prescaleSpecial<F>(in, 3, out)) {
  case PrescaleCase::Nan: return;
  case PrescaleCase::Infinite: {
    uint64_t infinite = uint64_t(isInf<F>(in[0])) + isInf<F>(in[1]) + isInf<F>(in[2]);
    out[3] = roundPack<F>(false, 0, infinite, CFOLD_ROUND_TE);
    return;
  }
  case PrescaleCase::Finite: break;
  }
  if (isZero<F>(in[0]) && isZero<F>(in[1]) && isZero<F>(in[2])) {
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
    out[3] = F::One;
    return;
  }
  const uint32_t lanes[4] = {in[0], in[1], in[2], 0};
  uint32_t scaled[4];
  prescaleCore<F>(lanes, scaled);
  out[0] = scaled[0], out[1] = scaled[1], out[2] = scaled[2];
  out[3] = dot4<F>(scaled, scaled);
}

} // namespace

uint32_t cfold_dot4_f16(const uint32_t *a, const uint32_t *b) { return dot4<F16>(a, b); }
uint32_t cfold_dot4_f32(const uint32_t *a, const uint32_t *b) { return dot4<F32>(a, b); }
uint32_t cfold_dot3_f16(const uint32_t *a, const uint32_t *b) { return dot3<F16>(a, b); }
uint32_t cfold_dot3_f32(const uint32_t *a, const uint32_t *b) { return dot3<F32>(a, b); }

void cfold_vec4_prescale_core_f16(const uint32_t *in, uint32_t *out) { prescaleCore<F16>(in, out); }
void cfold_vec4_prescale_core_f32(const uint32_t *in, uint32_t *out) { prescaleCore<F32>(in, out); }
void cfold_vec4_prescale_f16(const uint32_t *in, uint32_t *out) { vec4Prescale<F16>(in, out); }
void cfold_vec4_prescale_f32(const uint32_t *in, uint32_t *out) { vec4Prescale<F32>(in, out); }
void cfold_vec3_prescale_f16(const uint32_t *in, uint32_t *out) { vec3Prescale<F16>(in, out); }
void cfold_vec3_prescale_f32(const uint32_t *in, uint32_t *out) { vec3Prescale<F32>(in, out); }

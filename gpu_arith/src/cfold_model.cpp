// The math-library models: one template of every sequence, instantiated once per instance of the model. The step
// names follow the sequences: FMA, ADD, MUL and the scaled forms FMAS, FMAZ, MULS, MULSZ, ADDS, all rounding to
// nearest even with the payloads of an invalid product (0x440000) and an invalid sum (0x480000).
#include "cfold_model.h"

#include "cfold_arith.h"
#include "cfold_compare.h"
#include "cfold_convert.h"
#include "cfold_core.h"
#include "cfold_instance.h"
#include "cfold_minmax.h"
#include "cfold_scale.h"
#include "cfold_table.h"
#include "cfold_value.h"
#include "cfold_variant.h"

using namespace cfold;

namespace {

constexpr cfold_rounding_mode kNearest = CFOLD_ROUND_TE;
constexpr uint32_t kMag = 0x7fffffffu;
constexpr uint32_t kMinusOne = 0xbf800000u;
constexpr cfold_nan_payload kMulPayload = CFOLD_PAYLOAD_MUL_F32;
constexpr cfold_nan_payload kAddPayload = CFOLD_PAYLOAD_ADD_F32;

// Flips the sign bit of whatever word it gets, so +0 becomes -0 and a NaN changes sign without
// being quieted.
inline uint32_t neg(uint32_t x) { return x ^ kF32Sign; }
inline uint32_t absf(uint32_t x) { return x & kMag; }

// The operations in which the instances differ.
struct ShaderIrOps {
  static uint64_t mulExact(uint32_t a, uint32_t b) {
    // The payload is an fp32 fraction pattern. Moving it up by 29, the difference between the 52
    // and 23 fraction bits, puts it at the same place in an fp64 NaN.
    return cfold_shader_ir::cfold_mul_f32_to_f64(a, b, uint64_t(kMulPayload) << 29);
  }
  static uint32_t muls(uint32_t a, uint32_t b, int32_t n, cfold_nan_payload payload) {
    return cfold_shader_ir::cfold_mul_scale_f32(a, b, n, kNearest, payload);
  }
  // The instance's scaled fused multiply-add has one payload word: an invalid product can only be 0 x infinity,
  // so that case takes the product's payload and every other the sum's.
  static uint32_t fmas(uint32_t a, uint32_t b, uint32_t c, int32_t n) {
    // With a NaN among the operands the flag stays false, so the sum's payload is passed along.
    bool productInvalid = !isNan<F32>(a) && !isNan<F32>(b) && !isNan<F32>(c) &&
                          ((isZero<F32>(a) && isInf<F32>(b)) || (isInf<F32>(a) && isZero<F32>(b)));
    return cfold_shader_ir::cfold_fma_rscale_f32(a, b, c, n, kNearest, productInvalid ? kMulPayload : kAddPayload);
  }
  static uint32_t flogTableLog2(uint32_t x) { return cfold_shader_ir::cfold_flog_table_log2_f32(x); }
  static uint32_t flogTableLog2Hi(uint32_t x) { return cfold_shader_ir::cfold_flog_table_log2_hi_f32(x); }
  static uint32_t mulF16(uint32_t a, uint32_t b) {
    return cfold_shader_ir::cfold_mul_f16(a, b, kNearest, CFOLD_PAYLOAD_MUL_F16);
  }
  static uint32_t powApply(uint32_t r, uint32_t w) { return cfold_shader_ir::cfold_pow_apply_f32(r, w); }
};

struct LlvmOps {
  static uint64_t mulExact(uint32_t a, uint32_t b) {
    return cfold_llvm::cfold_mul_f32_to_f64(a, b, uint64_t(kMulPayload) << 29);
  }
  static uint32_t muls(uint32_t a, uint32_t b, int32_t n, cfold_nan_payload payload) {
    return cfold_llvm::cfold_mul_scale_f32(a, b, n, kNearest, payload);
  }
  static uint32_t fmas(uint32_t a, uint32_t b, uint32_t c, int32_t n) {
    // This function takes the sum's payload before the product's, the reverse of cfold_fma_f32 in
    // the step FMA; swapping them would compile without a warning and mislabel the NaNs.
    return cfold_llvm::cfold_fma_rscale_f32(a, b, c, n, kNearest, kAddPayload, kMulPayload);
  }
  static uint32_t flogTableLog2(uint32_t x) { return cfold_llvm::cfold_flog_table_log2_f32(x); }
  static uint32_t flogTableLog2Hi(uint32_t x) { return cfold_llvm::cfold_flog_table_log2_hi_f32(x); }
  static uint32_t mulF16(uint32_t a, uint32_t b) {
    return cfold_llvm::cfold_mul_f16(a, b, kNearest, CFOLD_PAYLOAD_MUL_F16);
  }
  // Both switches are off, so an infinite or NaN special result is returned as it is.
  static uint32_t powApply(uint32_t r, uint32_t w) { return cfold_llvm::cfold_pow_apply_f32(r, w, false, false); }
};

template <class I> struct Models {
  // The steps.
  static uint32_t FMA(uint32_t a, uint32_t b, uint32_t c) {
    return cfold_fma_f32(a, b, c, kNearest, kMulPayload, kAddPayload);
  }
  static uint32_t ADD(uint32_t a, uint32_t b) { return cfold_add_f32(a, b, kNearest, kAddPayload); }
  // Two 24-bit significands give at most 48 bits, which fp64 holds exactly, so the conversion to
  // fp32 is the only rounding.
  static uint32_t MUL(uint32_t a, uint32_t b) { return cfold_f64_to_f32(I::mulExact(a, b), kNearest); }
  static uint32_t FMAS(uint32_t a, uint32_t b, uint32_t c, int32_t n) { return I::fmas(a, b, c, n); }
  static uint32_t FMAZ(uint32_t a, uint32_t b, uint32_t c, int32_t n) {
    return cfold_fma_rscale_zero_wins_f32(a, b, c, n, kNearest, kAddPayload, kMulPayload);
  }
  static uint32_t MULS(uint32_t a, uint32_t b, int32_t n) { return I::muls(a, b, n, kMulPayload); }
  static uint32_t MULSZ(uint32_t a, uint32_t b, int32_t n) {
    return cfold_mul_scale_zero_inf_f32(a, b, n, kNearest, kMulPayload);
  }
  // Both instances use the cfold_shader_ir function here. The payload is a parameter because
  // sinCosPi asks for the product's payload in one of its sums.
  static uint32_t ADDS(uint32_t a, uint32_t b, int32_t n, cfold_nan_payload payload = kAddPayload) {
    return cfold_shader_ir::cfold_fadd_rscale_f32(a, b, n, kNearest, payload);
  }
  static uint32_t LDEXP(uint32_t a, int32_t n) { return cfold_ldexp_f32(a, n, kNearest); }
  static uint32_t toF32(int32_t n) { return cfold_s32_to_f32(n, kNearest); }
  // The exponent a table sequence carries in the low bits of a biased float word, shifted arithmetically.
  static int32_t exponentBits(uint32_t word, uint32_t base) { return int32_t(word - base) >> 4; }

  // Splits a into a multiple of pi/32 plus a remainder d, looks up the sine s and cosine k of the
  // multiple, and applies the angle sum. For a = 1.0, 2a/pi = 0.6366 rounds to 10/16, so d = 1 -
  // 0.625 x 1.5708 = 0.0183. The table lookups take b itself, whose low bits hold the count of
  // sixteenths.
  static uint32_t sinCos(uint32_t a, bool gles, bool cosine) {
    uint32_t b = FMA(a, 0x3f22f983, 0x49400000); // quarter turns rounded to 1/16 in the low bits
    uint32_t c = ADD(b, 0xc9400000);
    uint32_t d = FMA(c, 0xbfc90fdb, a); // the remainder
    uint32_t s = cfold_sin_lookup_f32(b), k = cfold_cos_lookup_f32(b);
    uint32_t table = cosine ? k : s;
    // The second-order term, to be added to the table value. The gles form is -d^2/2 times it; the
    // other puts |d|/64 in place of d^2/2, and the two agree at |d| = 1/32.
    uint32_t g = gles ? MUL(MULS(d, d, -1), neg(table)) : MULS(neg(absf(d)), table, -6);
    if (cosine)
      return ADD(FMA(d, neg(s), g), k);
    // h is the negated correction -(d k + g), so the last step computes s + d k + g, with the
    // correction limited to [-1, 1].
    uint32_t h = FMA(d, neg(k), neg(g));
    return ADD(neg(cfold_clamp_m1_1_f32(h)), s);
  }

  // Works on |a| modulo 2 and restores the sign at the end, since the sine is odd and the cosine
  // even. For a = -2.3 the reduced c is 0.3.
  static uint32_t sinCosPi(uint32_t a, bool sine) {
    uint32_t aa = absf(a);
    uint32_t b = LDEXP(aa, -1);
    uint32_t c = FMA(cfold_round_f32(b, CFOLD_ROUND_TZ), 0xc0000000, aa); // |a| modulo 2
    // Adding 1.5 x 2^18 leaves a last bit of 1/32, so c is rounded to that grid: 0.3 becomes
    // 10/32, and r below is 0.3 - 0.3125 = -0.0125.
    uint32_t d = ADD(c, 0x48c00000);
    uint32_t e = cfold_sinpi_lookup_lo_scaled_f32(d);
    uint32_t f = ADD(d, 0xc8c00000);
    uint32_t r = ADD(c, neg(f));
    // A small correction, scaled by 2^-24, that joins the rounded product of r and pi in the next
    // step to give the angle l.
    uint32_t h = ADDS(neg(r), e, -24, kMulPayload);
    uint32_t l = FMA(r, 0x40490fdb, h);
    uint32_t m = MUL(l, l);
    uint32_t t = MUL(m, 0x3daaa720);
    // As t is about l^2/12, u is (l^4/12 - l^2)/2, the series of cos l - 1. Keeping the 1 out
    // preserves the small term's precision until the table value is added last.
    uint32_t u = FMAS(m, t, neg(m), -1);
    uint32_t v = cfold_sinpi_lookup_f32(d);
    // w is 2 l t, about l^3/6, so A = l - w approximates sin l.
    uint32_t w = FMAS(l, t, 0, 1);
    uint32_t A = ADD(l, neg(w));
    uint32_t B = FMA(v, u, 0);
    uint32_t C = cfold_cospi_lookup_f32(d);
    uint32_t D = FMA(C, A, B);
    uint32_t E = ADD(D, v);
    uint32_t F = FMA(C, u, 0);
    // E is v + v (cos l - 1) + C sin l. The sign bit of a is applied by exclusive or, so a
    // negative a flips whatever sign the reduced angle gave.
    if (sine)
      return E ^ (a & kF32Sign);
    // The cosine's angle sum, C + C (cos l - 1) - v sin l; a's sign is not needed.
    return ADD(FMA(v, neg(A), F), C);
  }

  // A short form of 2^a with one linear step after the table. The sum a + 160 is carried at a
  // scale of 2^-96, so the clamp to [0, 1] cuts off inputs below -160 at zero.
  static uint32_t halfExp2(uint32_t a) {
    uint32_t b = ADDS(a, 0x43200000, -96);
    uint32_t c = cfold_min_f32(cfold_max_f32(b, 0), kF32One);
    // The denormal's last bit is worth 1/16 of a, so the word d is an integer: a = 1.0 gives 161 x
    // 16 = 2576, and d >> 4 recovers 161 for the scaling.
    uint32_t d = LDEXP(c, -49); // the denormal 16 (a + 160), rounded
    // 0x58000000 is 2^49 and undoes the LDEXP, leaving in e what the rounding to sixteenths took
    // away, still at the scale 2^-96.
    uint32_t e = FMA(0x58000000, neg(d), c);
    uint32_t f = cfold_fexp_table2_f32(d);
    // The added 0x0f800000 is 2^-96, a 1 at the scale of e, so g stands for 1 + 0.693 times the
    // remainder.
    uint32_t g = FMA(e, 0x3f316afe, 0x0f800000);
    uint32_t h = MULS(f, g, int32_t(d) >> 4);
    // The NaN-ignoring clamp above turns a NaN into 0, and this maximum brings it back. For
    // numbers it does no harm, as 2^a is greater than a; the same holds for e^a in the other
    // exponentials.
    return cfold_max_nan_f32(a, cfold_clamp_0_inf_f32(h));
  }

  static uint32_t halfExp(uint32_t a) {
    // Forms a log2 e at a scale of 2^-28 on a bias of 1.5 x 2^-9, whose last bit is then 1/16. For
    // a = 1.0, 1.4427 rounds to 23/16: exponent 1 and table index 7.
    uint32_t b = FMA(a, 0x31b8aa3b, 0x3b400000);
    uint32_t c = cfold_min_f32(cfold_max_f32(b, 0), kF32One);
    uint32_t d = ADD(c, 0xbb400000);
    // Subtracts the rounded part times ln 2 in one fused step, so the cancellation loses nothing
    // to a rounded product. For a = 1.0, e = 1 - 23/16 x 0.6931 = 0.0036.
    uint32_t e = cfold_clamp_m1_1_f32(FMA(d, 0xcd317210, a));
    uint32_t f = cfold_fexp_table_f32(c);
    // f (1 + e) 2^n, the first-order form of e^e; expFast uses the same reduction with a cubic
    // polynomial.
    uint32_t g = FMAS(e, f, f, exponentBits(c, 0x3b400000));
    return cfold_max_nan_f32(a, cfold_clamp_0_inf_f32(g));
  }

  static uint32_t expFast(uint32_t a) {
    uint32_t b = FMA(a, 0x31b8aa3b, 0x3b400000);
    // The two clamps together confine the word to [0, 1]. Without the lower bound a negative sum
    // would put its sign bit into the exponent taken from c.
    uint32_t c = cfold_clamp_0_inf_f32(cfold_clamp_m1_1_f32(b));
    uint32_t d = ADD(c, 0xbb400000);
    uint32_t e = cfold_clamp_m1_1_f32(FMAS(d, 0xcd317218, a, 0));
    uint32_t f = FMA(e, 0x3e2aaacd, 0x3f00010e);
    uint32_t g = cfold_fexp_table_f32(c);
    uint32_t l = MUL(e, f);
    // With f near 1/2 + e/6, m is e + e^2 (1/2 + e/6), that is e^e - 1. The fused step below then
    // scales the table value by 1 + m.
    uint32_t m = FMA(e, l, e);
    uint32_t o = FMAS(m, g, g, exponentBits(c, 0x3b400000));
    return cfold_max_nan_f32(a, cfold_clamp_0_inf_f32(o));
  }

  static uint32_t exp2(uint32_t a) {
    // The bias 1.5 x 2^19 makes the last bit 1/16, and the scale 2^-64 brings the sum into the
    // clamp's range without moving the fraction bits. For a = 2.3 the sum holds 37 sixteenths:
    // exponent 2, table index 5 and a remainder e of -0.0125.
    uint32_t b = ADDS(a, 0x49400000, -64);
    uint32_t c = cfold_clamp_0_inf_f32(cfold_clamp_m1_1_f32(b));
    uint32_t d = ADDS(c, 0xa9400000, 64);
    uint32_t e = cfold_clamp_m1_1_f32(ADD(a, neg(d)));
    uint32_t f = FMA(e, 0x3d635635, 0x3e75fffa);
    uint32_t g = cfold_fexp_table_f32(c);
    uint32_t h = FMA(f, e, 0x3f317218);
    uint32_t l = MUL(e, h);
    // The shift rounds down, so negative inputs work too: a = -0.5 gives -8 sixteenths, hence
    // exponent -1 and index 8, and 2^-1 x 2^(8/16) is 2^-0.5.
    uint32_t o = FMAS(l, g, g, exponentBits(c, 0x29400000));
    return cfold_max_nan_f32(a, cfold_clamp_0_inf_f32(o));
  }

  // u = m r - 1 for the mantissa m reduced into [0.75, 1.5) and the table's reciprocal r.
  static uint32_t logReduced(uint32_t a) { return FMA(cfold_frexpm_log_f32(a), cfold_flog_table_f32(a), kMinusOne); }

  // ln a is n ln 2 + L + ln (1 + u), where u is small and a cubic serves for the last term. With m
  // in [0.75, 1.5), a = 3 splits into 0.75 x 2^2, and a near 1 gets exponent 0, which avoids
  // cancellation between the terms.
  static uint32_t logFast(uint32_t a) {
    uint32_t u = logReduced(a);
    uint32_t L = cfold_flog_table_ln_f32(a);
    uint32_t p = FMA(u, 0x3eab3200, 0xbf0003f0);
    uint32_t g = FMA(u, p, kF32One);
    uint32_t h = FMA(toF32(cfold_frexpe_log_f32(a)), 0x3f317218, L);
    return FMA(u, g, h);
  }

  static uint32_t halfLog(uint32_t a) {
    uint32_t u = logReduced(a);
    uint32_t L = cfold_flog_table_ln_f32(a);
    uint32_t e = toF32(cfold_frexpe_log_f32(a));
    // The constant is 2 ln 2, because the FMAZ below halves its whole sum: (2 n ln 2 - u^2)/2
    // gives n ln 2 - u^2/2.
    uint32_t g = MUL(e, 0x3fb17218);
    uint32_t h = ADD(u, L);
    uint32_t l = FMAZ(u, neg(u), g, -1);
    return ADD(h, l);
  }

  static uint32_t halfLog2(uint32_t a) {
    int32_t n = cfold_frexpe_log_f32(a);
    // The scale -1 makes d half of u, so d - d^2 is (u - u^2/2)/2. The factor 0x4038aa3b, 2 log2
    // e, takes the half back and changes the base at once.
    uint32_t d = FMAZ(cfold_frexpm_log_f32(a), cfold_flog_table_f32(a), kMinusOne, -1);
    uint32_t T = I::flogTableLog2(a);
    uint32_t e = FMA(d, neg(d), d);
    uint32_t f = toF32(n);
    uint32_t g = FMA(e, 0x4038aa3b, T);
    return ADD(g, f);
  }

  static uint32_t halfRsqrt(uint32_t a) { return LDEXP(cfold_frsq_approx_f32(a, false), cfold_frexpe_sqrt_neg_f32(a)); }
  static uint32_t halfSqrt(uint32_t a) {
    return MULSZ(a, cfold_frsq_approx_f32(a, false), cfold_frexpe_sqrt_neg_f32(a));
  }
  // One correction step on the mantissa m: with s near 1/sqrt m, d = m s and the result is d + s
  // (m - d^2)/2, scaled by the exponent last. For m = 0.5 and s = 1.4, d is 0.7 and the result 0.7
  // + 1.4 x 0.005 = 0.707.
  static uint32_t sqrt(uint32_t a) {
    uint32_t s = cfold_frsq_approx_f32(a, false);
    uint32_t m = cfold_frexpm_sqrt_f32(a);
    uint32_t d = MULSZ(m, s, 0);
    uint32_t e = FMAS(d, d, neg(m), -1);
    return FMAZ(absf(s), neg(e), d, cfold_frexpe_sqrt_f32(a));
  }
  static uint32_t sqrtF16(uint32_t h) {
    // A zero of either sign returns unchanged, sign included, instead of being multiplied by its
    // reciprocal square root.
    if (cfold_cmp_eq_f16(h, 0))
      return h;
    return I::mulF16(h, cfold_rsqrt_f16(h, false));
  }

  // From l, an estimate of 1/cbrt a, h = a l^2 estimates the cube root, and the last step adds
  // l^2/3 (a - h^3). For a = 8 and l = 0.49, h is 1.921 and the corrected value 1.994.
  static uint32_t cbrt(uint32_t a) {
    uint32_t b = cfold_cbrt_table_f32(a);
    uint32_t d = MUL(b, cfold_cbrt_scale_f32(a));
    int32_t e = cfold_cbrt_exponent_f32(a);
    uint32_t g = MUL(d, d);
    uint32_t h = MULSZ(a, g, 2 * e);
    uint32_t l = LDEXP(d, e);
    uint32_t o = MUL(l, l);
    // The scale -2e cancels the exponent of l^2, while t and u carry +2e. The factors cancel in r
    // v, so a change to one of these scales needs the matching change in the others.
    uint32_t r = MULS(o, 0x3eaaaaab, -2 * e);
    uint32_t t = FMAS(h, neg(h), 0, 2 * e);
    uint32_t u = LDEXP(a, 2 * e);
    uint32_t v = FMA(h, t, u);
    return cfold_fma_zero_wins_f32(r, v, h, kNearest, kMulPayload);
  }

  // atan (y/x) reduced by the reference tangent k: t = (y' - k x') / (k y' + x'), then atan t plus atan k.
  static uint32_t atan2Core(uint32_t y, uint32_t x, uint32_t offset, int32_t scale, uint32_t signSource) {
    // P holds the reference tangent as fp16 in its upper half and a common power of two in its
    // lower half, read back with its sign.
    uint32_t P = cfold_atan2_prepare_f32(y, x);
    int32_t s = int16_t(uint16_t(P & 0xffff));
    uint32_t k = cfold_f16_to_f32(P >> 16);
    // y and x take the same scale s, which leaves their ratio alone while keeping k y' + x' in
    // range. Signs are dropped here and come back at the end.
    uint32_t yp = absf(cfold_ldexp_low_f32(y, s, kNearest));
    uint32_t xp = absf(cfold_ldexp_ext_f32(x, s, kNearest));
    uint32_t g = FMA(yp, k, xp);
    uint32_t h = cfold_frexpm_f32(g);
    uint32_t l = FMA(k, neg(xp), yp);
    uint32_t m = cfold_frcp_approx_f32(g);
    // o is the error 1 - h m of the approximate reciprocal, and r = m + m o corrects it once. The
    // exponent of g is applied afterwards, with the numerator.
    uint32_t o = FMAZ(h, neg(m), kF32One, 0);
    uint32_t r = FMA(o, m, m);
    uint32_t t = MULS(l, r, cfold_frexpe_neg_f32(g));
    uint32_t u = ADD(cfold_atan2_special_f32(y, x), offset);
    uint32_t w = MUL(t, t);
    // With w = t^2, B t is t - t^3/3 + 0.198 t^5, an arctangent series for the small reduced t.
    uint32_t A = FMA(w, 0x3e4b2a00, 0xbeaaaaab);
    uint32_t B = FMA(w, A, kF32One);
    uint32_t C = FMAS(B, t, u, scale);
    // For a negative x, u is an angle minus pi, so C is negative and its magnitude is the wanted
    // one: pi/4 - pi = -2.356 gives 3 pi/4. The sign then comes from signSource alone.
    return (C & kMag) | (signSource & kF32Sign);
  }

  // The atan body is the atan2 body of (a, 1.0) without the offset: u + 0 is u, every T being +0 or positive.
  static uint32_t atanBody(uint32_t a, int32_t scale) { return atan2Core(a, kF32One, 0, scale, a); }

  // The result is multiplied by 2^scale in the final fused step; asin passes 1 to double the angle
  // without a further rounding.
  static uint32_t atan2Body(uint32_t y, uint32_t x, int32_t scale) {
    uint32_t offset = cfold_cmp_lt_f32(x, kF32Sign) ? 0xc0490fdb : 0; // -pi for a negative x
    return atan2Core(y, x, offset, scale, y);
  }

  // Uses acos a = 2 atan ((1 - a)/sqrt(1 - a^2)). For a = 0.5 the quotient is 0.5 x 1.1547 =
  // 0.5774, whose arctangent pi/6 doubles to pi/3.
  static uint32_t acos(uint32_t a) {
    uint32_t b = FMA(a, neg(a), kF32One);
    // Adds 2^-63, so for a = 1 or -1 the reciprocal square root has a non-zero argument. At a = 1
    // the factor 1 - a then gives 0, and at a = -1 the large quotient leads to pi.
    uint32_t c = ADD(b, 0x20000000);
    uint32_t d = cfold_frsq_approx_f32(c, false);
    uint32_t e = cfold_frexpm_sqrt_f32(c);
    uint32_t g = MUL(d, d);
    e = FMAZ(e, neg(g), kF32One, -1);
    e = FMAZ(e, d, d, cfold_frexpe_sqrt_neg_f32(c));
    e = FMA(neg(e), a, e); // (1 - a) / sqrt(1 - a^2)
    return atanBody(e, 1);
  }

  // Uses asin a = 2 atan (a/(1 + sqrt(1 - a^2))), with the square root refined as in sqrt. For a =
  // 0.5 the quotient is 0.5/1.866 = 0.268, whose arctangent pi/12 doubles to pi/6. The second
  // argument is at least 1 for |a| up to 1, so no offset of -pi applies.
  static uint32_t asin(uint32_t a) {
    uint32_t b = FMA(a, neg(a), kF32One);
    uint32_t c = cfold_frsq_approx_f32(b, false);
    uint32_t d = cfold_frexpm_sqrt_f32(b);
    uint32_t e = MULSZ(d, c, 0);
    d = FMAS(e, e, neg(d), -1);
    c = FMAZ(absf(c), neg(d), e, cfold_frexpe_sqrt_f32(b));
    uint32_t f = ADD(c, kF32One);
    return atan2Body(a, f, 1);
  }

  // Computes 2^(y log2 |x|) with the logarithm kept as a high part m and a low part d, because y
  // multiplies its error. The sign of x is dropped at once; signs and special results come from
  // the action code w, applied last.
  static uint32_t pow(uint32_t x, uint32_t y, bool isPow) {
    uint32_t c = absf(x);
    uint32_t u = logReduced(c);
    uint32_t e = I::flogTableLog2Hi(c);
    uint32_t p = FMA(u, 0x3e4ccccd, 0xbe800000);
    int32_t n = cfold_frexpe_log_f32(c);
    p = FMA(u, p, 0x3eaaaaab);
    uint32_t h = toF32(n);
    p = FMA(u, p, 0xbf000000);
    uint32_t l = ADD(h, e);
    uint32_t m = FMA(u, 0x3fb8aa3b, l); // high part of log2 |x|
    // o is the part of u log2 e that reached m. Subtracting it from the fused product below
    // recovers what the rounding of m lost, so these steps must keep their order and grouping.
    uint32_t o = ADD(m, neg(l));
    p = FMA(o, p, 0x32a57060);
    uint32_t q = cfold_flog_table_log2_lo_f32(c);
    o = FMA(u, 0x3fb8aa3b, neg(o));
    uint32_t t = ADD(o, q);
    uint32_t d = FMA(u, p, t); // low part
    // Adding and subtracting 1.5 x 2^23, where the last bit is 1, rounds m y to an integer; the
    // fused z then recovers the fraction. For x = 8 and y = 0.9, m y = 2.7 gives v = 3 and z =
    // -0.3.
    uint32_t v = ADD(FMA(m, y, 0x4b400000), 0xcb400000); // m y rounded to an integer
    uint32_t z = FMA(m, y, neg(v));
    int32_t k = cfold_f32_to_s32(v, kNearest);
    d = FMA(d, y, z);
    uint32_t w = cfold_pow_special_f32(isPow ? 0 : 2, x, y);
    uint32_t A = cfold_clamp_0_inf_f32(ADDS(d, 0x49400000, 0));
    uint32_t B = ADDS(A, 0xc9400000, 0);
    uint32_t f = ADD(d, neg(B));
    uint32_t D = FMA(f, 0x3d635635, 0x3e75fffa);
    uint32_t E = cfold_fexp_table_f32(A);
    D = FMA(f, D, 0x3f317218);
    uint32_t G = MUL(f, D);
    // The exponent has two parts. In the example, -0.3 rounds to -5 sixteenths, which is exponent
    // -1 and index 11, so the total is 3 - 1 = 2. The sum saturates, as k may be large and a
    // wrapped exponent would turn an overflow into an underflow.
    G = FMAS(G, E, E, cfold_add_sat_s32(exponentBits(A, 0x49400000), k));
    return I::powApply(cfold_clamp_0_inf_f32(G), w);
  }
};

} // namespace

// ---- shared by both instances ----

namespace {
// The reference tangents (fp16) and their arctangents by index 0..17.
const uint16_t kAtanReferenceK[18] = {0x2800, 0x2a00, 0x2c00, 0x2e00, 0x3000, 0x3200, 0x3400, 0x3600, 0x3800,
                                      0x3a00, 0x3c00, 0x3e00, 0x4000, 0x4200, 0x4400, 0x4600, 0x4800, 0x0000};
// Entry i is the arctangent of the tangent at the same index, so the two tables must change
// together: index 10 pairs 1.0 with pi/4.
const uint32_t kAtanReferenceT[18] = {0x3cffeaae, 0x3d3fdc0c, 0x3d7faade, 0x3dbf70c1, 0x3dfeadd5, 0x3e3dcbda,
                                      0x3e7adbb0, 0x3eb7b0ca, 0x3eed6338, 0x3f24bc7d, 0x3f490fdb, 0x3f7b985f,
                                      0x3f8db70d, 0x3f9fe0bb, 0x3fa9b465, 0x3fb3ec43, 0x3fb924fe, 0x00000000};

// One index serves both the tangent and its arctangent, and the special operands are sorted out
// first, so cfold_ratio_class_f32 gets finite non-zero values.
int atanReferenceIndex(uint32_t y, uint32_t x) {
  const bool yNan = isNan<F32>(y), xNan = isNan<F32>(x), yInf = isInf<F32>(y), xInf = isInf<F32>(x);
  // Index 17 has tangent 0 and angle 0, so the reduction leaves y'/x' as it is and adds nothing.
  if (yNan || xNan || isZero<F32>(y) || (xInf && !yInf))
    return 17;
  // Index 16 is the tangent 8. For x = 0 the reduced t is y'/(8 y') = 1/8, and atan 8 + atan 1/8
  // is pi/2, so no division by zero arises.
  if ((yInf && !xInf) || isZero<F32>(x))
    return 16;
  if (yInf && xInf)
    return 10;
  return cfold_ratio_class_f32(y, x);
}

// The pow actions by y class (rows) and x class (columns): 0 +0, 1 1.0, 2 keep, 3 +inf, 4 -0, 5 invalid, 6 x
// quieted, 7 y quieted, 8 the NaN of x and y, -1 -1.0, -2 negate, -3 -inf.
const int8_t kPowActions[14][11] = {
    {0, 0, 1, 3, 3, 3, 3, 1, 0, 0, 6},       {0, 0, 1, 3, 3, 3, 3, 1, 0, 0, 6},
    {0, 2, 1, 2, 3, 3, 2, 1, 2, 0, 6},       {4, -2, -1, -2, -3, 3, 2, 1, 2, 0, 6},
    {0, 5, 5, 5, 3, 3, 2, 1, 2, 0, 6},       {0, 5, 5, 5, 3, 3, 1, 1, 1, 0, 6},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},       {3, 5, 5, 5, 0, 0, 1, 1, 1, 3, 6},
    {3, 5, 5, 5, 0, 0, 2, 1, 2, 3, 6},       {-3, -2, -1, -2, 4, 0, 2, 1, 2, 3, 6},
    {3, 2, 1, 2, 0, 0, 2, 1, 2, 3, 6},       {3, 3, 1, 0, 0, 0, 0, 1, 3, 3, 6},
    {3, 3, 1, 0, 0, 0, 0, 1, 3, 3, 6},       {7, 7, 7, 7, 7, 7, 7, 1, 7, 7, 8},
};
// Same codes and classes as the pow table. Here a negative x is invalid unless y is a NaN, both
// zeros of x share their actions, and 0^0, inf^0 and 1^inf are invalid where pow gives 1.
const int8_t kPowrActions[14][11] = {
    {5, 5, 5, 5, 3, 3, 3, 5, 0, 0, 6}, {5, 5, 5, 5, 3, 3, 3, 1, 0, 0, 6}, {5, 5, 5, 5, 3, 3, 2, 1, 2, 0, 6},
    {5, 5, 5, 5, 3, 3, 2, 1, 2, 0, 6}, {5, 5, 5, 5, 3, 3, 2, 1, 2, 0, 6}, {5, 5, 5, 5, 3, 3, 1, 1, 1, 0, 6},
    {5, 5, 5, 5, 5, 5, 1, 1, 1, 5, 6}, {5, 5, 5, 5, 0, 0, 1, 1, 1, 3, 6}, {5, 5, 5, 5, 0, 0, 2, 1, 2, 3, 6},
    {5, 5, 5, 5, 0, 0, 2, 1, 2, 3, 6}, {5, 5, 5, 5, 0, 0, 2, 1, 2, 3, 6}, {5, 5, 5, 5, 0, 0, 0, 1, 3, 3, 6},
    {5, 5, 5, 5, 0, 0, 0, 5, 3, 3, 6}, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8},
};

// The columns follow the value of x from -inf (0) through -1 (2), -0 (4), +0 (5) and 1 (7) to +inf
// (9), with NaN last. Magnitudes are compared as integers, which orders them like the floats.
int powXClass(uint32_t x) {
  if (isNan<F32>(x))
    return 10;
  const uint32_t m = absf(x);
  if (!(x & kF32Sign))
    return m == kF32Inf ? 9 : m > kF32One ? 8 : m == kF32One ? 7 : m == 0 ? 5 : 6;
  return m == kF32Inf ? 0 : m > kF32One ? 1 : m == kF32One ? 2 : m == 0 ? 4 : 3;
}

// The rows run from -inf (0) through zero (6) to +inf (12), with NaN at 13. Between them lie huge,
// even, odd, non-integer and tiny values of each sign, and the tests must keep this order.
int powYClass(uint32_t y) {
  const uint32_t m = absf(y);
  const bool negative = (y & kF32Sign) != 0;
  if (m > kF32Inf)
    return 13;
  if (m == kF32Inf)
    return negative ? 0 : 12;
  if (m == 0)
    return 6;
  // From 2^33 up y is an even integer, and below 2^-33 it is tiny. These magnitudes leave here, so
  // the integer tests see a moderate exponent that can safely be lowered by one.
  if (m >= 0x50000000u)
    return negative ? 1 : 11;
  if (m <= 0x2effffffu)
    return negative ? 5 : 7;
  if (cfold_round_f32(y, CFOLD_ROUND_TZ) != y)
    return negative ? 4 : 8;
  // Even when half of y (its exponent field one lower) is still an integer.
  uint32_t half = y - 0x800000;
  // For y = 6 the half is 3 and survives truncation, so y is even; for y = 3 the half 1.5 becomes
  // 1, so y is odd.
  bool even = cfold_round_f32(half, CFOLD_ROUND_TZ) == half;
  return negative ? (even ? 2 : 3) : (even ? 10 : 9);
}

} // namespace

// Picks the common scale from the larger magnitude: 2^-32 from 2^97 up, 2^32 below 2^-95, and none
// between. With k at most 8, k y' + x' then stays finite, and small operands, denormals included,
// move up into the normal range.
uint32_t cfold_atan2_prepare_f32(uint32_t y, uint32_t x) {
  const uint32_t my = absf(y), mx = absf(x), m = my > mx ? my : mx;
  int32_t s;
  if (m > kF32Inf)
    s = 0;
  else if (m == kF32Inf)
    s = -32768;
  else if (m >= 0x70000000u)
    s = -32;
  else if (m == 0)
    s = 16384;
  else if (m >= 0x10000000u)
    s = 0;
  else
    s = 32;
  // The mask keeps a negative s out of the tangent's half: -32 is stored as 0xffe0, and atan2Core
  // extends its sign again.
  return (uint32_t(kAtanReferenceK[atanReferenceIndex(y, x)]) << 16) + (uint32_t(s) & 0xffff);
}

// Takes the same operands as cfold_atan2_prepare_f32, so the angle belongs to the tangent packed
// there.
uint32_t cfold_atan2_special_f32(uint32_t y, uint32_t x) { return kAtanReferenceT[atanReferenceIndex(y, x)]; }

uint32_t cfold_pow_special_f32(int mode, uint32_t x, uint32_t y) {
  // Mode 2 is powr's table; every other mode reads pow's (pown's integer table of mode 3 has no caller and is not
  // part of the model).
  int action = (mode == 2 ? kPowrActions : kPowActions)[powYClass(y)][powXClass(x)];
  switch (action) {
  case 0: return 0;
  case 1: return kF32One;
  // Not a result but the keep code, a signaling NaN pattern telling powApply to use the computed
  // power. The real NaN results are quiet, so they cannot be taken for it.
  case 2: return 0x7fa00000u;
  case 3: return kF32Inf;
  case 4: return kF32Sign;
  case 5: return 0x7fe80000u;
  case 6: return x | kF32Quiet;
  case 7: return y | kF32Quiet;
  case 8: return chooseNan<F32>(x, y);
  case -1: return kMinusOne;
  // The keep code with the sign bit set: powApply copies that sign, which is how an odd y gives a
  // negative power for a negative x.
  case -2: return 0xffa00000u;
  default: return kF32Inf | kF32Sign;
  }
}

uint32_t cfold_model_copysign_f32(uint32_t a, uint32_t b) { return (a & kMag) | (b & kF32Sign); }

namespace {
// The range is that of the signaling NaNs of either sign; from 0x7fc00000 up a word is a quiet NaN
// and counts as a final result.
inline bool isKeepCode(uint32_t w) { return absf(w) >= 0x7f800001u && absf(w) < 0x7fc00000u; }
// The low 16 bits of a keep code are a signed offset added to the result's word. The codes made by
// cfold_pow_special_f32 have zeros there, so the magnitude stays as computed.
inline uint32_t keepOffset(uint32_t w) { return uint32_t(int32_t(int16_t(uint16_t(w & 0xffff)))); }
} // namespace

namespace cfold_shader_ir {

uint32_t cfold_pow_apply_f32(uint32_t r, uint32_t w) {
  if (!isKeepCode(w))
    return w;
  // The mask drops r's own sign and the code supplies the new one, even when r is a NaN.
  return ((r + keepOffset(w)) & kMag) | (w & kF32Sign);
}

} // namespace cfold_shader_ir

namespace cfold_llvm {

uint32_t cfold_pow_apply_f32(uint32_t r, uint32_t w, bool infToMax, bool nanToZero) {
  // Keep codes are tested first because they are NaN patterns themselves; the nanToZero test below
  // would otherwise turn them into 0.
  if (isKeepCode(w)) {
    // A NaN power is quieted and keeps its own sign, with no offset applied; the cfold_shader_ir
    // version gives it the sign of w.
    if (isNan<F32>(r))
      return nanToZero ? 0 : r | kF32Quiet;
    return ((absf(r) + keepOffset(w)) & kMag) | (w & kF32Sign);
  }
  if (infToMax && isInf<F32>(w))
    return (w & kF32Sign) | CFOLD_F32_MAX_FINITE;
  if (nanToZero && isNan<F32>(w))
    return 0;
  return w;
}

} // namespace cfold_llvm

// ---- the two instantiations ----

#define CFOLD_MODEL_DEFINITIONS(Ops)                                                                                  \
  uint32_t cfold_model_sin_f32(uint32_t a, bool gles) { return Models<Ops>::sinCos(a, gles, false); }                 \
  uint32_t cfold_model_cos_f32(uint32_t a, bool gles) { return Models<Ops>::sinCos(a, gles, true); }                  \
  uint32_t cfold_model_sincospi_body(uint32_t a, bool sine) { return Models<Ops>::sinCosPi(a, sine); }                \
  uint32_t cfold_model_sinpi_f32(uint32_t a) { return Models<Ops>::sinCosPi(a, true); }                               \
  uint32_t cfold_model_cospi_f32(uint32_t a) { return Models<Ops>::sinCosPi(a, false); }                              \
  uint32_t cfold_model_half_exp2_f32(uint32_t a) { return Models<Ops>::halfExp2(a); }                                 \
  uint32_t cfold_model_half_exp_f32(uint32_t a) { return Models<Ops>::halfExp(a); }                                   \
  uint32_t cfold_model_exp_fast_f32(uint32_t a) { return Models<Ops>::expFast(a); }                                   \
  uint32_t cfold_model_exp2_f32(uint32_t a) { return Models<Ops>::exp2(a); }                                          \
  uint32_t cfold_model_log_fast_f32(uint32_t a) { return Models<Ops>::logFast(a); }                                   \
  uint32_t cfold_model_half_log_f32(uint32_t a) { return Models<Ops>::halfLog(a); }                                   \
  uint32_t cfold_model_half_log2_f32(uint32_t a) { return Models<Ops>::halfLog2(a); }                                 \
  uint32_t cfold_model_half_rsqrt_f32(uint32_t a) { return Models<Ops>::halfRsqrt(a); }                               \
  uint32_t cfold_model_half_sqrt_f32(uint32_t a) { return Models<Ops>::halfSqrt(a); }                                 \
  uint32_t cfold_model_sqrt_f32(uint32_t a) { return Models<Ops>::sqrt(a); }                                          \
  uint32_t cfold_model_rsqrt_f16(uint32_t h) { return cfold_rsqrt_f16(h, false); }                                    \
  uint32_t cfold_model_sqrt_f16(uint32_t h) { return Models<Ops>::sqrtF16(h); }                                       \
  uint32_t cfold_model_recip_f16(uint32_t h) { return cfold_recip_f16(h); }                                           \
  uint32_t cfold_model_cbrt_f32(uint32_t a) { return Models<Ops>::cbrt(a); }                                          \
  uint32_t cfold_model_atan_body(uint32_t a, int32_t scale) { return Models<Ops>::atanBody(a, scale); }               \
  uint32_t cfold_model_atan_f32(uint32_t a) { return Models<Ops>::atanBody(a, 0); }                                   \
  uint32_t cfold_model_acos_f32(uint32_t a) { return Models<Ops>::acos(a); }                                          \
  uint32_t cfold_model_atan2_body(uint32_t y, uint32_t x, int32_t scale) {                                            \
    return Models<Ops>::atan2Body(y, x, scale);                                                                       \
  }                                                                                                                   \
  uint32_t cfold_model_atan2_f32(uint32_t y, uint32_t x) { return Models<Ops>::atan2Body(y, x, 0); }                  \
  uint32_t cfold_model_asin_f32(uint32_t a) { return Models<Ops>::asin(a); }                                          \
  uint32_t cfold_model_pow_body(uint32_t x, uint32_t y, bool pow) { return Models<Ops>::pow(x, y, pow); }             \
  uint32_t cfold_model_pow_f32(uint32_t x, uint32_t y) { return Models<Ops>::pow(x, y, true); }                       \
  uint32_t cfold_model_powr_f32(uint32_t x, uint32_t y) { return Models<Ops>::pow(x, y, false); }                     \
  bool cfold_model_recip_f64(uint64_t, uint64_t *) { return false; }                                                  \
  bool cfold_model_rsqrt_f64(uint64_t, uint64_t *) { return false; }                                                  \
  bool cfold_model_sqrt_f64(uint64_t, uint64_t *) { return false; }

namespace cfold_shader_ir {
// The macro defines the same names in both namespaces, so the namespace selects the instance. The
// three f64 functions return false and leave their output untouched.
CFOLD_MODEL_DEFINITIONS(ShaderIrOps)
} // namespace cfold_shader_ir

namespace cfold_llvm {
// The fp16 reciprocal and reciprocal square root call their functions directly rather than through
// Models, so LlvmOps has no effect on them.
CFOLD_MODEL_DEFINITIONS(LlvmOps)
} // namespace cfold_llvm

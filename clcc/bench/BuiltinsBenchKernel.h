//===- BuiltinsBenchKernel.h - A kernel calling 100 built-ins --*- C++ -*-===//
//
// One OpenCL C 1.2 kernel that calls 100 distinct built-in functions (math,
// native and half math, common, geometric, relational and integer), for the
// build benchmarks that time the built-in library's share of a build.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_BENCH_BUILTINSBENCHKERNEL_H
#define CLCC_BENCH_BUILTINSBENCHKERNEL_H

namespace clcc_bench {

// Holds OpenCL C source text whose operands come from the buffers, so the calls cannot be folded
// to constants when the kernel is built. Each result is added to r, s or n by its type, and the
// three sums are stored at the end; a call left out of them could be dropped as dead code. The
// stores go to f[3], i[3] and v[2], just past the elements read, so a run needs at least 4 floats,
// 4 ints and 3 float4s. The sum in r has no numeric meaning: x = 0.5 makes acosh NaN, and x = 2
// makes asin NaN.
inline constexpr const char BuiltinsKernel[] = R"(
kernel void builtins(global float *f, global int *i, global float4 *v) {
  float x = f[0], y = f[1], z = f[2];
  int a = i[0], b = i[1], c = i[2];
  float4 p = v[0], q = v[1], s = (float4)(0.0f);
  float r = 0.0f;
  int n = 0;
  r += acos(x);
  r += acosh(x);
  r += asin(x);
  r += asinh(x);
  r += atan(x);
  r += atanh(x);
  r += cbrt(x);
  r += ceil(x);
  r += cos(x);
  r += cosh(x);
  r += erfc(x);
  r += erf(x);
  r += exp(x);
  r += exp2(x);
  r += exp10(x);
  r += expm1(x);
  r += fabs(x);
  r += floor(x);
  r += lgamma(x);
  r += log(x);
  r += log2(x);
  r += log10(x);
  r += log1p(x);
  r += logb(x);
  r += rint(x);
  r += round(x);
  r += rsqrt(x);
  r += sin(x);
  r += sinh(x);
  r += sqrt(x);
  r += tan(x);
  r += tanh(x);
  r += tgamma(x);
  r += trunc(x);
  r += native_sin(x);
  r += native_cos(x);
  r += native_exp(x);
  r += native_log(x);
  r += native_sqrt(x);
  r += native_recip(x);
  r += native_rsqrt(x);
  r += native_tan(x);
  r += half_sin(x);
  r += half_cos(x);
  r += half_exp(x);
  r += half_log(x);
  r += atan2(x, y);
  r += atan2pi(x, y);
  r += copysign(x, y);
  r += fdim(x, y);
  r += fmax(x, y);
  r += fmin(x, y);
  r += fmod(x, y);
  r += hypot(x, y);
  r += nextafter(x, y);
  r += pow(x, y);
  r += powr(x, y);
  r += maxmag(x, y);
  r += minmag(x, y);
  r += fma(x, y, z);
  r += mad(x, y, z);
  r += mix(x, y, z);
  r += clamp(x, y, z);
  r += smoothstep(x, y, z);
  r += degrees(x);
  r += radians(x);
  r += sign(x);
  r += step(x, y);
  r += dot(p, q);
  r += distance(p, q);
  r += fast_distance(p, q);
  r += length(p);
  r += fast_length(p);
  s += normalize(p);
  s += fast_normalize(p);
  s += cross(p, q);
  n += isnan(x);
  n += isinf(x);
  n += isfinite(x);
  n += isnormal(x);
  n += signbit(x);
  n += isequal(x, y);
  n += isless(x, y);
  n += isgreater(x, y);
  n += islessgreater(x, y);
  n += isordered(x, y);
  n += isunordered(x, y);
  n += add_sat(a, b);
  n += hadd(a, b);
  n += rhadd(a, b);
  n += rotate(a, b);
  n += mul_hi(a, b);
  n += sub_sat(a, b);
  n += mul24(a, b);
  n += clz(a);
  n += popcount(a);
  n += mad_sat(a, b, c);
  n += mad24(a, b, c);
  n += (int)abs(a);
  n += upsample((short)a, (ushort)b);
  f[3] = r;
  i[3] = n;
  v[2] = s;
}
)";

} // namespace clcc_bench

#endif // CLCC_BENCH_BUILTINSBENCHKERNEL_H

//===- GeometricTest.cpp - The geometric functions on the host -----------===//
//
// dot and cross against double-precision sums within the rounding of their
// products and sums; smoothstep against its double-precision value, its
// vector forms (half with scalar edges included) lane by lane against the
// scalar form; length, distance and normalize against long double over
// vectors of every magnitude (no overflow of the squares, no loss of small
// lanes, the special vectors), their fast forms within 8192 ulps, half
// through the float result rounded once.
//
//===----------------------------------------------------------------------===//

#include "BiflHarness.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>


using namespace clcc::bifl::test;

namespace {

// Every width reads the same four-float group i, so the smaller widths use vload2(0, a + i * 4)
// and not vload2(i, a), which would step by two floats. dots leaves the result of width W at r[4 *
// i + W - 1]. crosses fills the first 4 * n floats with four-lane results and starts the
// three-lane ones at 4 * n, still at a stride of four. half_dots puts its 2 * n dots before the
// crosses. The host code below repeats these offsets, so change both together.
const char GeometricSource[] = R"(
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
void dots(global float *r, global const float *a, global const float *b, uint n) {
  for (uint i = 0; i < n; ++i) {
    r[i * 4] = dot(a[i * 4], b[i * 4]);
    r[i * 4 + 1] = dot(vload2(0, a + i * 4), vload2(0, b + i * 4));
    r[i * 4 + 2] = dot(vload3(0, a + i * 4), vload3(0, b + i * 4));
    r[i * 4 + 3] = dot(vload4(i, a), vload4(i, b));
  }
}
void crosses(global float *r, global const float *a, global const float *b, uint n) {
  for (uint i = 0; i < n; ++i) {
    vstore4(cross(vload4(i, a), vload4(i, b)), i, r);
    vstore3(cross(vload3(0, a + i * 4), vload3(0, b + i * 4)), 0, r + 4 * n + i * 4);
  }
}
void half_dots(global half *r, global const half *a, global const half *b, uint n) {
  for (uint i = 0; i < n; ++i) {
    r[i * 2] = dot(vload4(i, a), vload4(i, b));
    vstore4(cross(vload4(i, a), vload4(i, b)), i, r + 2 * n);
    r[i * 2 + 1] = dot(vload3(0, a + i * 4), vload3(0, b + i * 4));
  }
}
#define SMOOTH(T, W) \
  void smooth_##T##W(global T *r, global const T *e0, global const T *e1, global const T *x, uint n) { \
    for (uint i = 0; i < n; ++i) vstore##W(smoothstep(vload##W(i, e0), vload##W(i, e1), vload##W(i, x)), i, r); }
void smooth_float(global float *r, global const float *e0, global const float *e1, global const float *x, uint n) {
  for (uint i = 0; i < n; ++i) r[i] = smoothstep(e0[i], e1[i], x[i]);
}
void smooth_half(global half *r, global const half *e0, global const half *e1, global const half *x, uint n) {
  for (uint i = 0; i < n; ++i) r[i] = smoothstep(e0[i], e1[i], x[i]);
}
SMOOTH(float, 2) SMOOTH(float, 3) SMOOTH(float, 4) SMOOTH(float, 8) SMOOTH(float, 16)
SMOOTH(half, 2) SMOOTH(half, 3) SMOOTH(half, 4) SMOOTH(half, 8) SMOOTH(half, 16)
// Scalar edges: the edges of the vector's first lane.
#define SMOOTH_EDGES(W) \
  void smooth_edges_half##W(global half *r, global const half *e0, global const half *e1, global const half *x, uint n) { \
    for (uint i = 0; i < n; ++i) vstore##W(smoothstep(e0[i * W], e1[i * W], vload##W(i, x)), i, r); }
SMOOTH_EDGES(2) SMOOTH_EDGES(3) SMOOTH_EDGES(4) SMOOTH_EDGES(8) SMOOTH_EDGES(16)
)";

// Serves the dot, cross and smoothstep tests; the length tests pass LengthSource themselves.
HostProgram &program() { return sharedProgram(GeometricSource, 0); }

TEST(Geometric, DotAndCrossAreWithinTheRoundingOfTheirTerms) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  auto *Dots = Program.function<void(float *, const float *, const float *, uint32_t)>("dots");
  auto *Crosses = Program.function<void(float *, const float *, const float *, uint32_t)>("crosses");
  ASSERT_TRUE(Dots && Crosses);
  const uint32_t N = 1 << 14;
  std::mt19937 Random(3);
  std::uniform_real_distribution<float> Mantissa(-1.0f, 1.0f);
  // The integer division by 4 turns this range into exponents from -15 to 15, so operands stay
  // below 2^15 and products below 2^30. Float cannot overflow here, and the lanes of one vector
  // still differ widely in size.
  std::uniform_int_distribution<int> Exponent(-60, 60);
  LowMemory Memory;
  float *A = Memory.allocate<float>(4 * N), *B = Memory.allocate<float>(4 * N);
  // C holds two results for each input vector: the four-lane cross in the first 4 * N floats and
  // the three-lane one in the next 4 * N.
  float *D = Memory.allocate<float>(4 * N), *C = Memory.allocate<float>(8 * N);
  ASSERT_TRUE(A && B && D && C);
  for (uint32_t I = 0; I < 4 * N; ++I) {
    A[I] = std::ldexp(Mantissa(Random), Exponent(Random) / 4);
    B[I] = std::ldexp(Mantissa(Random), Exponent(Random) / 4);
  }
  Dots(D, A, B, N);
  Crosses(C, A, B, N);
  unsigned Failures = 0;
  for (uint32_t I = 0; I < N; ++I) {
    const float *a = A + 4 * I, *b = B + 4 * I;
    for (unsigned Width = 1; Width <= 4; ++Width) {
      // A product of two floats needs at most 48 significant bits, so it is exact in double.
      // Magnitude sums the absolute terms because the allowed error follows the size of the terms:
      // when they cancel, Exact may be near zero while the rounding error is not.
      double Exact = 0, Magnitude = 0;
      for (unsigned K = 0; K < Width; ++K) {
        Exact += double(a[K]) * b[K];
        Magnitude += std::fabs(double(a[K]) * b[K]);
      }
      // Each product and each sum rounds once.
      const double Bound = Magnitude * Width * std::ldexp(1.0, -23);
      // The counter stands behind the && so that it moves only on a mismatch. Five messages are
      // printed at most, while the final expectation still sees the full count.
      if (std::fabs(D[4 * I + Width - 1] - Exact) > Bound && ++Failures <= 5)
        ADD_FAILURE() << "dot of width " << Width << " at " << I << ": " << D[4 * I + Width - 1] << ", exact " << Exact;
    }
    const double Exact[3] = {double(a[1]) * b[2] - double(a[2]) * b[1], double(a[2]) * b[0] - double(a[0]) * b[2],
                             double(a[0]) * b[1] - double(a[1]) * b[0]};
    const double Magnitude[3] = {std::fabs(double(a[1]) * b[2]) + std::fabs(double(a[2]) * b[1]),
                                 std::fabs(double(a[2]) * b[0]) + std::fabs(double(a[0]) * b[2]),
                                 std::fabs(double(a[0]) * b[1]) + std::fabs(double(a[1]) * b[0])};
    for (unsigned K = 0; K < 3; ++K) {
      // A lane takes one rounding in its products and one in the subtraction, about 2 * 2^-24 of
      // Magnitude, so 2^-22 leaves a factor of two.
      const double Bound = Magnitude[K] * std::ldexp(1.0, -22);
      // The three-lane form has no tolerance of its own: it must equal the four-lane form in
      // value, lane by lane.
      if ((std::fabs(C[4 * I + K] - Exact[K]) > Bound || C[4 * N + 4 * I + K] != C[4 * I + K]) && ++Failures <= 5)
        ADD_FAILURE() << "cross lane " << K << " at " << I << ": " << C[4 * I + K] << ", exact " << Exact[K];
    }
    // Only the four-lane form stores a fourth lane, and it must be zero; a negative zero passes
    // this comparison too.
    if (C[4 * I + 3] != 0.0f && ++Failures <= 5)
      ADD_FAILURE() << "the fourth lane of cross at " << I << " is " << C[4 * I + 3];
  }
  EXPECT_EQ(Failures, 0u);
}

TEST(Geometric, HalfDotAndCrossAreWithinTheRoundingOfTheirTerms) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  // The host handles half values as their raw 16 bits, hence uint16_t in the signature.
  auto *Run = Program.function<void(uint16_t *, const uint16_t *, const uint16_t *, uint32_t)>("half_dots");
  ASSERT_TRUE(Run);
  const uint32_t N = 4096;
  std::mt19937 Random(4);
  // Products stay within 64 and a sum of four within 256, far below 65504, the largest half, so no
  // result overflows.
  std::uniform_real_distribution<float> Value(-8.0f, 8.0f);
  LowMemory Memory;
  uint16_t *A = Memory.allocate<uint16_t>(4 * N), *B = Memory.allocate<uint16_t>(4 * N);
  // The first 2 * N entries hold the four-lane and three-lane dots in pairs, the last 4 * N the
  // crosses.
  uint16_t *R = Memory.allocate<uint16_t>(6 * N);
  ASSERT_TRUE(A && B && R);
  for (uint32_t I = 0; I < 4 * N; ++I) {
    A[I] = floatToHalf(Value(Random));
    B[I] = floatToHalf(Value(Random));
  }
  Run(R, A, B, N);
  unsigned Failures = 0;
  for (uint32_t I = 0; I < N; ++I) {
    double Exact4 = 0, Magnitude4 = 0, Exact3 = 0, Magnitude3 = 0;
    for (unsigned K = 0; K < 4; ++K) {
      // Two 11-bit significands multiply exactly in double, so the reference starts from the
      // rounded half operands without an error of its own.
      const double P = double(halfToFloat(A[4 * I + K])) * halfToFloat(B[4 * I + K]);
      Exact4 += P;
      Magnitude4 += std::fabs(P);
      // The three-lane dot reads the same vector without its last lane, so one loop builds both
      // references.
      if (K < 3) {
        Exact3 += P;
        Magnitude3 += std::fabs(P);
      }
    }
    // Half keeps 11 significant bits, so one rounding costs at most 2^-11 of its value. The factor
    // 4 * 2^-10 is the bound of the float test moved to that precision.
    if (std::fabs(halfToFloat(R[2 * I]) - Exact4) > Magnitude4 * 4 * std::ldexp(1.0, -10) && ++Failures <= 5)
      ADD_FAILURE() << "half dot at " << I << ": " << halfToFloat(R[2 * I]) << ", exact " << Exact4;
    if (std::fabs(halfToFloat(R[2 * I + 1]) - Exact3) > Magnitude3 * 3 * std::ldexp(1.0, -10) && ++Failures <= 5)
      ADD_FAILURE() << "half dot3 at " << I << ": " << halfToFloat(R[2 * I + 1]) << ", exact " << Exact3;
    const uint16_t *a = A + 4 * I, *b = B + 4 * I;
    auto H = [](uint16_t V) { return double(halfToFloat(V)); };
    const double Exact[3] = {H(a[1]) * H(b[2]) - H(a[2]) * H(b[1]), H(a[2]) * H(b[0]) - H(a[0]) * H(b[2]),
                             H(a[0]) * H(b[1]) - H(a[1]) * H(b[0])};
    const double Magnitude[3] = {std::fabs(H(a[1]) * H(b[2])) + std::fabs(H(a[2]) * H(b[1])),
                                 std::fabs(H(a[2]) * H(b[0])) + std::fabs(H(a[0]) * H(b[2])),
                                 std::fabs(H(a[0]) * H(b[1])) + std::fabs(H(a[1]) * H(b[0]))};
    for (unsigned K = 0; K < 3; ++K) {
      // Two products and their difference, each rounded to half.
      const double Bound = Magnitude[K] * std::ldexp(1.0, -9);
      if (std::fabs(halfToFloat(R[2 * N + 4 * I + K]) - Exact[K]) > Bound && ++Failures <= 5)
        ADD_FAILURE() << "half cross lane " << K << " at " << I;
    }
  }
  EXPECT_EQ(Failures, 0u);
}

// Clamps the position between the edges to 0..1, then applies T * T * (3 - 2 * T). With edges 0
// and 2 and X = 0.5, T is 0.25 and the result 0.0625 * 2.5 = 0.15625. A NaN fails both comparisons
// and so passes through to the result. The edges must differ, or the division has a zero divisor.
double smoothstepReference(double E0, double E1, double X) {
  double T = (X - E0) / (E1 - E0);
  T = T < 0 ? 0 : (T > 1 ? 1 : T);
  return T * T * (3 - 2 * T);
}

TEST(Geometric, SmoothstepFollowsItsCurveAndVectorsEqualScalars) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  using Fn = void(void *, const void *, const void *, const void *, uint32_t);
  // A multiple of every tested width but 3, where 5461 vectors cover 16383 elements and the last
  // one is left out.
  const uint32_t N = 16 * 1024;
  std::mt19937 Random(6);
  std::uniform_real_distribution<float> Value(-4.0f, 4.0f);
  LowMemory Memory;
  float *E0 = Memory.allocate<float>(N), *E1 = Memory.allocate<float>(N), *X = Memory.allocate<float>(N);
  float *Scalar = Memory.allocate<float>(N), *Vector = Memory.allocate<float>(N);
  uint16_t *H0 = Memory.allocate<uint16_t>(N), *H1 = Memory.allocate<uint16_t>(N), *HX = Memory.allocate<uint16_t>(N);
  uint16_t *HScalar = Memory.allocate<uint16_t>(N), *HVector = Memory.allocate<uint16_t>(N);
  ASSERT_TRUE(E0 && E1 && X && Scalar && Vector && H0 && H1 && HX && HScalar && HVector);
  for (uint32_t I = 0; I < N; ++I) {
    E0[I] = Value(Random);
    // The second edge lies at least 0.25 above the first. Half steps are no wider than 2^-7 in
    // this range, so the edges stay apart after the conversion below and the reference never
    // divides by zero.
    E1[I] = E0[I] + std::fabs(Value(Random)) + 0.25f;
    // The factor 1.5 spreads X over -6 to 6, so that points fall below, between and above the
    // edges. Each 97th element is a NaN.
    X[I] = I % 97 == 0 ? NAN : Value(Random) * 1.5f;
    H0[I] = floatToHalf(E0[I]);
    H1[I] = floatToHalf(E1[I]);
    HX[I] = floatToHalf(X[I]);
  }
  auto *Float = Program.function<Fn>("smooth_float");
  auto *Half = Program.function<Fn>("smooth_half");
  ASSERT_TRUE(Float && Half);
  Float(Scalar, E0, E1, X, N);
  Half(HScalar, H0, H1, HX, N);
  unsigned Failures = 0;
  for (uint32_t I = 0; I < N; ++I) {
    const double Expected = smoothstepReference(E0[I], E1[I], X[I]);
    // The reference takes the operands after their conversion to half, so the error of that
    // conversion is not charged to smoothstep.
    const double HalfExpected = smoothstepReference(halfToFloat(H0[I]), halfToFloat(H1[I]), halfToFloat(HX[I]));
    // A NaN operand must give a NaN. Otherwise an absolute bound is enough because the curve stays
    // within 0 to 1.
    if (std::isnan(X[I]) ? !std::isnan(Scalar[I]) : std::fabs(Scalar[I] - Expected) > std::ldexp(1.0, -20))
      if (++Failures <= 5)
        ADD_FAILURE() << "smoothstep(" << E0[I] << ", " << E1[I] << ", " << X[I] << ") = " << Scalar[I];
    // The half form gets the same test with 2^-10, the spacing of half values just above 1.
    if (std::isnan(X[I]) ? !std::isnan(halfToFloat(HScalar[I]))
                         : std::fabs(halfToFloat(HScalar[I]) - HalfExpected) > std::ldexp(1.0, -10))
      if (++Failures <= 5)
        ADD_FAILURE() << "half smoothstep at " << I << " = " << halfToFloat(HScalar[I]);
  }
  for (unsigned Width : {2u, 3u, 4u, 8u, 16u}) {
    const std::string W = std::to_string(Width);
    auto *FloatVector = Program.function<Fn>("smooth_float" + W);
    auto *HalfVector = Program.function<Fn>("smooth_half" + W);
    auto *HalfEdges = Program.function<Fn>("smooth_edges_half" + W);
    ASSERT_TRUE(FloatVector && HalfVector && HalfEdges) << Width;
    // The kernels count vectors, not elements, so what does not fill a whole vector is dropped
    // here and in the loops over Count * Width.
    const uint32_t Count = N / Width;
    FloatVector(Vector, E0, E1, X, Count);
    HalfVector(HVector, H0, H1, HX, Count);
    // Bits are compared, not values: equal NaN patterns match, which == would reject, and zeros of
    // different sign do not. This must run before HalfEdges reuses HVector.
    for (uint32_t I = 0; I < Count * Width; ++I)
      if ((std::memcmp(&Vector[I], &Scalar[I], 4) != 0 || HVector[I] != HScalar[I]) && ++Failures <= 5)
        ADD_FAILURE() << "width " << Width << " lane " << I << " differs from the scalar";
    // Scalar edges give what the vector edges of the same values give.
    HalfEdges(HVector, H0, H1, HX, Count);
    std::vector<uint16_t> Edge0(N), Edge1(N);
    for (uint32_t I = 0; I < Count * Width; ++I) {
      // I / Width * Width is the index of the first lane of the vector that holds I: at width 4,
      // lane 6 takes the edge of element 4. It matches e0[i * W] in the kernel.
      Edge0[I] = H0[I / Width * Width];
      Edge1[I] = H1[I / Width * Width];
    }
    uint16_t *Expected = Memory.allocate<uint16_t>(N);
    uint16_t *LowEdge0 = Memory.allocate<uint16_t>(N), *LowEdge1 = Memory.allocate<uint16_t>(N);
    ASSERT_TRUE(Expected && LowEdge0 && LowEdge1);
    // The kernels work on LowMemory buffers, so the edges built in the vectors are copied there.
    // The copy takes N halves of two bytes each.
    std::memcpy(LowEdge0, Edge0.data(), 2 * N);
    std::memcpy(LowEdge1, Edge1.data(), 2 * N);
    // The scalar kernel gives the expected values: each lane is computed alone with the edges its
    // vector shares.
    Half(Expected, LowEdge0, LowEdge1, HX, Count * Width);
    for (uint32_t I = 0; I < Count * Width; ++I)
      if (HVector[I] != Expected[I] && ++Failures <= 5)
        ADD_FAILURE() << "scalar edges, width " << Width << " lane " << I;
  }
  EXPECT_EQ(Failures, 0u);
}

// Each vector owns 20 floats of output in lengths and five halves in half_lengths, where the
// length comes first and the four normalized lanes follow. The checks below index by these
// strides.
const char LengthSource[] = R"(
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
// r[0..3] length of the first 1 to 4 lanes, r[4..7] distance to b, r[8..11]
// fast_length, then normalize of four lanes at r[12..15] and fast_normalize
// at r[16..19].
void lengths(global float *r, global const float *a, global const float *b, uint n) {
  for (uint i = 0; i < n; ++i) {
    global const float *x = a + 4 * i, *y = b + 4 * i;
    global float *o = r + 20 * i;
    o[0] = length(x[0]);
    o[1] = length(vload2(0, x));
    o[2] = length(vload3(0, x));
    o[3] = length(vload4(0, x));
    o[4] = distance(x[0], y[0]);
    o[5] = distance(vload2(0, x), vload2(0, y));
    o[6] = distance(vload3(0, x), vload3(0, y));
    o[7] = distance(vload4(0, x), vload4(0, y));
    o[8] = fast_length(x[0]);
    o[9] = fast_length(vload2(0, x));
    o[10] = fast_length(vload3(0, x));
    o[11] = fast_length(vload4(0, x));
    vstore4(normalize(vload4(0, x)), 0, o + 12);
    vstore4(fast_normalize(vload4(0, x)), 0, o + 16);
  }
}
void half_lengths(global half *r, global const half *a, uint n) {
  for (uint i = 0; i < n; ++i) {
    r[5 * i] = length(vload4(i, a));
    vstore4(normalize(vload4(i, a)), 0, r + 5 * i + 1);
  }
}
)";

// Builds a float from its bit pattern, for values that are awkward to write as literals:
// fromBits(1) is the smallest subnormal, 2^-149.
float fromBits(uint32_t B) {
  float F;
  std::memcpy(&F, &B, 4);
  return F;
}

TEST(Geometric, LengthDistanceAndNormalizeNeitherOverflowNorLoseSmallLanes) {
  HostProgram &Program = sharedProgram(LengthSource, 0);
  ASSERT_TRUE(Program.ok()) << Program.error();
  auto *Lengths = Program.function<void(float *, const float *, const float *, uint32_t)>("lengths");
  ASSERT_TRUE(Lengths);
  const float Inf = INFINITY, NaN = NAN;
  // Fixed vectors (the specials) and random ones of every magnitude.
  const float Fixed[][4] = {{0, 0, 0, 0},         {-0.0f, 0, 0, 0},   {3, 4, 0, 0},        {1e30f, 1e30f, 1e30f, 1e30f},
                            {1e-30f, 1e-40f, 0, 0}, {fromBits(1), fromBits(1), 0, 0}, {Inf, 1, 0, 0}, {1, -Inf, Inf, 0},
                            {NaN, 1, 0, 0},       {3e38f, 3e38f, 0, 0}};
  const uint32_t FixedCount = sizeof(Fixed) / sizeof(Fixed[0]);
  const uint32_t N = 4096;
  LowMemory Memory;
  float *A = Memory.allocate<float>(4 * N), *B = Memory.allocate<float>(4 * N), *R = Memory.allocate<float>(20 * N);
  ASSERT_TRUE(A && B && R);
  std::mt19937 Random(11);
  std::uniform_real_distribution<float> Mantissa(-1.0f, 1.0f);
  // The widest values come near 2^126, whose squares overflow float, and the smallest are
  // subnormal, whose squares vanish in it. A kernel that simply summed float squares would fail on
  // many of these vectors.
  std::uniform_int_distribution<int> Exponent(-140, 126);
  for (uint32_t I = 0; I < N; ++I)
    for (int K = 0; K < 4; ++K) {
      // The fixed vectors come first and get b = 0, so their expected distance equals their
      // length.
      A[4 * I + K] = I < FixedCount ? Fixed[I][K] : std::ldexp(Mantissa(Random), Exponent(Random));
      B[4 * I + K] = I < FixedCount ? 0.0f : std::ldexp(Mantissa(Random), Exponent(Random));
    }
  Lengths(R, A, B, N);
  unsigned Failures = 0;
  // Compares a result with its exact value in units of the float spacing at that value. It shares
  // Failures with the direct checks below, so the limit of eight messages covers the whole test.
  auto expectNear = [&](double Got, double Exact, double Ulps, const char *What, uint32_t I, int W) {
    // The spacing follows the exponent of Exact: for 5 the exponent is 2 and the unit 2^-21.
    // Clamping at -126 gives subnormals their fixed spacing of 2^-149. Zero is replaced first
    // because it has no exponent.
    const double Ulp = std::ldexp(1.0, std::max(std::ilogb(Exact == 0 ? 1e-45 : Exact), -126) - 23);
    // Beyond the largest float the result is infinite.
    const bool Overflows = std::fabs(Exact) >= std::ldexp(1.0, 128) * (1 - std::ldexp(1.0, -25));
    // NaN is tested first, then overflow, which includes an infinite Exact and asks for the right
    // sign. The tolerance applies only to what remains.
    const bool Ok = std::isnan(Exact) ? std::isnan(Got)
                    : Overflows       ? std::isinf(Got) && std::signbit(Got) == std::signbit(Exact)
                                      : std::fabs(Got - Exact) <= Ulps * Ulp;
    if (!Ok && ++Failures <= 8)
      ADD_FAILURE() << What << " of " << W << " lanes at " << I << ": " << Got << ", exact " << Exact;
  };
  for (uint32_t I = 0; I < N; ++I) {
    const float *a = A + 4 * I, *b = B + 4 * I, *o = R + 20 * I;
    for (int W = 1; W <= 4; ++W) {
      long double L = 0, D = 0;
      bool NaNLane = false, InfLane = false;
      for (int K = 0; K < W; ++K) {
        NaNLane |= std::isnan(a[K]);
        InfLane |= std::isinf(a[K]);
        // Squares of floats lie between 2^-298 and 2^256, inside even the exponent range of
        // double, so this plain sum neither overflows nor loses a tiny lane to zero.
        L += (long double)a[K] * a[K];
        D += ((long double)a[K] - b[K]) * ((long double)a[K] - b[K]);
      }
      // The flags cover only the first W lanes: {1, -Inf, Inf, 0} has length 1 at width 1 and
      // infinity from width 2 on. A NaN wins over an infinity.
      const double Length = NaNLane ? NAN : InfLane ? INFINITY : double(std::sqrt(L));
      // sqrt's error and one rounding of each scaled square: within 3 ulps.
      expectNear(o[W - 1], Length, 3, "length", I, W);
      if (!NaNLane && !InfLane)
        expectNear(o[4 + W - 1], double(std::sqrt(D)), 3, "distance", I, W);
      // The fast forms within 8192 ulps where the sum of squares is normal.
      if (!NaNLane && !InfLane && L > 1e-36L && L < 1e38L)
        expectNear(o[8 + W - 1], Length, 8192, "fast_length", I, W);
    }
    // normalize: v / |v|; zeros stay, infinite lanes count as units.
    long double L = 0;
    bool NaNLane = false, InfLane = false, Zero = true;
    for (int K = 0; K < 4; ++K) {
      NaNLane |= std::isnan(a[K]);
      InfLane |= std::isinf(a[K]);
      Zero &= a[K] == 0;
    }
    float Unit[4];
    for (int K = 0; K < 4; ++K) {
      // With an infinite lane present, infinities become signed ones and finite lanes signed
      // zeros, so {1, -Inf, Inf, 0} becomes {0, -1, 1, 0} with L = 2 and an expected result near
      // {0, -0.7071, 0.7071, 0}. Without one the lanes stand as they are.
      Unit[K] = InfLane ? (std::isinf(a[K]) ? std::copysign(1.0f, a[K]) : 0.0f * a[K]) : a[K];
      L += (long double)Unit[K] * Unit[K];
    }
    for (int K = 0; K < 4; ++K) {
      // One NaN lane makes all four results NaN. A zero vector is expected back unchanged, which
      // also avoids 0 / 0. For {3, 4, 0, 0}, L is 25 and the lanes are 0.6 and 0.8.
      const double Exact = NaNLane ? NAN : Zero ? a[K] : double(Unit[K] / std::sqrt(L));
      expectNear(o[12 + K], Exact, 3, "normalize", I, 4);
      // expectNear takes -0 and +0 as equal, so the sign of a returned zero needs its own check.
      if (Zero && std::signbit(o[12 + K]) != std::signbit(a[K]) && ++Failures <= 8)
        ADD_FAILURE() << "normalize of a zero vector changed a zero's sign at " << I;
      // The lower limit on L also leaves out the zero vector.
      if (!NaNLane && !InfLane && L > 1e-36L && L < 1e38L)
        expectNear(o[16 + K], Exact, 8192, "fast_normalize", I, 4);
    }
  }
  EXPECT_EQ(Failures, 0u);
}

TEST(Geometric, HalfLengthAndNormalizeRoundTheFloatResultOnce) {
  HostProgram &Program = sharedProgram(LengthSource, 0);
  ASSERT_TRUE(Program.ok()) << Program.error();
  auto *HalfLengths = Program.function<void(uint16_t *, const uint16_t *, uint32_t)>("half_lengths");
  auto *Lengths = Program.function<void(float *, const float *, const float *, uint32_t)>("lengths");
  ASSERT_TRUE(HalfLengths && Lengths);
  const uint32_t N = 4096;
  LowMemory Memory;
  uint16_t *A = Memory.allocate<uint16_t>(4 * N), *R = Memory.allocate<uint16_t>(5 * N);
  // The float kernel writes all 20 results for each vector, so FR needs the full stride though
  // only the length and the normalized lanes are read.
  float *FA = Memory.allocate<float>(4 * N), *FR = Memory.allocate<float>(20 * N);
  ASSERT_TRUE(A && R && FA && FR);
  std::mt19937 Random(5);
  for (uint32_t I = 0; I < 4 * N; ++I) {
    // The mask 0x7bff clears the lowest exponent bit, so the exponent field never reaches 31 and
    // no infinity or NaN appears, while zeros and subnormals still can. The second draw supplies
    // the sign.
    A[I] = uint16_t(Random() & 0x7bff) | uint16_t(Random() & 0x8000);
    FA[I] = halfToFloat(A[I]);
  }
  HalfLengths(R, A, N);
  // lengths needs a second operand for its distances; they are not read here, so the first one is
  // passed again.
  Lengths(FR, FA, FA, N);
  unsigned Failures = 0;
  for (uint32_t I = 0; I < N; ++I) {
    // Slot 3 is the float length over four lanes. floatToHalf does the single rounding the half
    // form must match bit for bit.
    if (R[5 * I] != floatToHalf(FR[20 * I + 3]) && ++Failures <= 5)
      ADD_FAILURE() << "half length at " << I;
    // The normalized lanes start at slot 12 of the float record and at slot 1 of the half record.
    for (int K = 0; K < 4; ++K)
      if (R[5 * I + 1 + K] != floatToHalf(FR[20 * I + 12 + K]) && ++Failures <= 5)
        ADD_FAILURE() << "half normalize lane " << K << " at " << I;
  }
  EXPECT_EQ(Failures, 0u);
}

} // namespace

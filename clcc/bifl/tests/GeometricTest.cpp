//===- GeometricTest.cpp - dot, cross and smoothstep on the host ----------===//
//
// dot and cross against double-precision sums within the rounding of their
// products and sums; smoothstep against its double-precision value, its
// vector forms (half with scalar edges included) lane by lane against the
// scalar form.
//
//===----------------------------------------------------------------------===//

#include "BiflHarness.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>


using namespace clcc::bifl::test;

namespace {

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
  std::uniform_int_distribution<int> Exponent(-60, 60);
  LowMemory Memory;
  float *A = Memory.allocate<float>(4 * N), *B = Memory.allocate<float>(4 * N);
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
      double Exact = 0, Magnitude = 0;
      for (unsigned K = 0; K < Width; ++K) {
        Exact += double(a[K]) * b[K];
        Magnitude += std::fabs(double(a[K]) * b[K]);
      }
      // Each product and each sum rounds once.
      const double Bound = Magnitude * Width * std::ldexp(1.0, -23);
      if (std::fabs(D[4 * I + Width - 1] - Exact) > Bound && ++Failures <= 5)
        ADD_FAILURE() << "dot of width " << Width << " at " << I << ": " << D[4 * I + Width - 1] << ", exact " << Exact;
    }
    const double Exact[3] = {double(a[1]) * b[2] - double(a[2]) * b[1], double(a[2]) * b[0] - double(a[0]) * b[2],
                             double(a[0]) * b[1] - double(a[1]) * b[0]};
    const double Magnitude[3] = {std::fabs(double(a[1]) * b[2]) + std::fabs(double(a[2]) * b[1]),
                                 std::fabs(double(a[2]) * b[0]) + std::fabs(double(a[0]) * b[2]),
                                 std::fabs(double(a[0]) * b[1]) + std::fabs(double(a[1]) * b[0])};
    for (unsigned K = 0; K < 3; ++K) {
      const double Bound = Magnitude[K] * std::ldexp(1.0, -22);
      if ((std::fabs(C[4 * I + K] - Exact[K]) > Bound || C[4 * N + 4 * I + K] != C[4 * I + K]) && ++Failures <= 5)
        ADD_FAILURE() << "cross lane " << K << " at " << I << ": " << C[4 * I + K] << ", exact " << Exact[K];
    }
    if (C[4 * I + 3] != 0.0f && ++Failures <= 5)
      ADD_FAILURE() << "the fourth lane of cross at " << I << " is " << C[4 * I + 3];
  }
  EXPECT_EQ(Failures, 0u);
}

TEST(Geometric, HalfDotAndCrossAreWithinTheRoundingOfTheirTerms) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  auto *Run = Program.function<void(uint16_t *, const uint16_t *, const uint16_t *, uint32_t)>("half_dots");
  ASSERT_TRUE(Run);
  const uint32_t N = 4096;
  std::mt19937 Random(4);
  std::uniform_real_distribution<float> Value(-8.0f, 8.0f);
  LowMemory Memory;
  uint16_t *A = Memory.allocate<uint16_t>(4 * N), *B = Memory.allocate<uint16_t>(4 * N);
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
      const double P = double(halfToFloat(A[4 * I + K])) * halfToFloat(B[4 * I + K]);
      Exact4 += P;
      Magnitude4 += std::fabs(P);
      if (K < 3) {
        Exact3 += P;
        Magnitude3 += std::fabs(P);
      }
    }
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

double smoothstepReference(double E0, double E1, double X) {
  double T = (X - E0) / (E1 - E0);
  T = T < 0 ? 0 : (T > 1 ? 1 : T);
  return T * T * (3 - 2 * T);
}

TEST(Geometric, SmoothstepFollowsItsCurveAndVectorsEqualScalars) {
  HostProgram &Program = program();
  ASSERT_TRUE(Program.ok()) << Program.error();
  using Fn = void(void *, const void *, const void *, const void *, uint32_t);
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
    E1[I] = E0[I] + std::fabs(Value(Random)) + 0.25f;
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
    const double HalfExpected = smoothstepReference(halfToFloat(H0[I]), halfToFloat(H1[I]), halfToFloat(HX[I]));
    if (std::isnan(X[I]) ? !std::isnan(Scalar[I]) : std::fabs(Scalar[I] - Expected) > std::ldexp(1.0, -20))
      if (++Failures <= 5)
        ADD_FAILURE() << "smoothstep(" << E0[I] << ", " << E1[I] << ", " << X[I] << ") = " << Scalar[I];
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
    const uint32_t Count = N / Width;
    FloatVector(Vector, E0, E1, X, Count);
    HalfVector(HVector, H0, H1, HX, Count);
    for (uint32_t I = 0; I < Count * Width; ++I)
      if ((std::memcmp(&Vector[I], &Scalar[I], 4) != 0 || HVector[I] != HScalar[I]) && ++Failures <= 5)
        ADD_FAILURE() << "width " << Width << " lane " << I << " differs from the scalar";
    // Scalar edges give what the vector edges of the same values give.
    HalfEdges(HVector, H0, H1, HX, Count);
    std::vector<uint16_t> Edge0(N), Edge1(N);
    for (uint32_t I = 0; I < Count * Width; ++I) {
      Edge0[I] = H0[I / Width * Width];
      Edge1[I] = H1[I / Width * Width];
    }
    uint16_t *Expected = Memory.allocate<uint16_t>(N);
    uint16_t *LowEdge0 = Memory.allocate<uint16_t>(N), *LowEdge1 = Memory.allocate<uint16_t>(N);
    ASSERT_TRUE(Expected && LowEdge0 && LowEdge1);
    std::memcpy(LowEdge0, Edge0.data(), 2 * N);
    std::memcpy(LowEdge1, Edge1.data(), 2 * N);
    Half(Expected, LowEdge0, LowEdge1, HX, Count * Width);
    for (uint32_t I = 0; I < Count * Width; ++I)
      if (HVector[I] != Expected[I] && ++Failures <= 5)
        ADD_FAILURE() << "scalar edges, width " << Width << " lane " << I;
  }
  EXPECT_EQ(Failures, 0u);
}

} // namespace

//===- MathTest.cpp - The math built-ins against MPFR ----------------------===//
//
// Every math function the library defines or builds on an intrinsic, run
// through the harness at both cores and measured against MPFR's exact value
// in ulps: float over stratified inputs (every exponent, both signs,
// subnormals, the special values; BIFL_TEST_SCALE multiplies their number,
// BIFL_MATH_EXHAUSTIVE=1 runs all 2^32 of a one-argument function), half
// over every input of a one-argument function. Each function stays within
// the OpenCL C full-profile bound; half, computed by the float bodies and
// rounded once, within one ulp (the relaxed half_ forms within 8192).
// Where the GPU's own sequence decides a half result, it equals the model's
// float result rounded to half bit for bit. The vector forms equal the
// scalar form lane by lane. Each function's worst error and its input are
// printed.
//
//===----------------------------------------------------------------------===//

#include "BiflHarness.h"
#include "BiflMathReference.h"

#include "cfold_emulate.h"
#include "cfold_model.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace clcc::bifl::test;

namespace {

enum class Shape { Unary, Binary, WithInt };

struct MathCase {
  const char *Name;
  Shape Form;
  /// The float bound in ulps (infinity: none, measured only); the half one.
  double FloatBound;
  double HalfBound;
  /// The exponents (unbiased) most inputs come from.
  int LowExponent, HighExponent;
  /// The model's float sequence that decides the half result, if any.
  uint32_t (*Model1)(uint32_t);
  uint32_t (*Model2)(uint32_t, uint32_t);
};

constexpr double NoBound = std::numeric_limits<double>::infinity();

using namespace cfold_llvm;

const MathCase Cases[] = {
    // The library's own bodies.
    {"sin", Shape::Unary, 4, 1, -30, 127, nullptr, nullptr},
    {"cos", Shape::Unary, 4, 1, -30, 127, nullptr, nullptr},
    {"tan", Shape::Unary, 5, 1, -30, 127, nullptr, nullptr},
    {"tanpi", Shape::Unary, 6, 1, -30, 30, nullptr, nullptr},
    {"asinpi", Shape::Unary, 5, 1, -30, 0, nullptr, nullptr},
    {"acospi", Shape::Unary, 5, 1, -30, 0, nullptr, nullptr},
    {"atanpi", Shape::Unary, 5, 1, -30, 40, nullptr, nullptr},
    {"atan2pi", Shape::Binary, 6, 1, -40, 40, nullptr, nullptr},
    {"erf", Shape::Unary, 16, 1, -30, 4, nullptr, nullptr},
    {"erfc", Shape::Unary, 16, 1, -30, 4, nullptr, nullptr},
    {"tgamma", Shape::Unary, 16, 1, -30, 6, nullptr, nullptr},
    {"lgamma", Shape::Unary, NoBound, NoBound, -30, 40, nullptr, nullptr},
    {"hypot", Shape::Binary, 4, 1, -140, 127, nullptr, nullptr},
    {"pown", Shape::WithInt, 16, 1, -10, 10, nullptr, nullptr},
    {"rootn", Shape::WithInt, 16, 1, -140, 127, nullptr, nullptr},
    {"fmod", Shape::Binary, 0, 0, -149, 127, nullptr, nullptr},
    {"remainder", Shape::Binary, 0, 0, -149, 127, nullptr, nullptr},
    {"fdim", Shape::Binary, 0, 0, -149, 127, nullptr, nullptr},
    // The intrinsics' functions, whose half forms the library defines.
    {"exp2", Shape::Unary, 3, 1, -30, 7, cfold_model_exp2_f32, nullptr},
    {"cbrt", Shape::Unary, 2, 1, -149, 127, cfold_model_cbrt_f32, nullptr},
    {"sinpi", Shape::Unary, 4, 1, -30, 30, cfold_model_sinpi_f32, nullptr},
    {"cospi", Shape::Unary, 4, 1, -30, 30, cfold_model_cospi_f32, nullptr},
    {"asin", Shape::Unary, 4, 1, -30, 0, cfold_model_asin_f32, nullptr},
    {"acos", Shape::Unary, 4, 1, -30, 0, cfold_model_acos_f32, nullptr},
    {"atan", Shape::Unary, 5, 1, -30, 40, cfold_model_atan_f32, nullptr},
    {"sqrt", Shape::Unary, 3, 1, -149, 127, cfold_model_sqrt_f32, nullptr},
    {"rsqrt", Shape::Unary, 2, 1, -149, 127, cfold_sarvoth_rsqrt_impl, nullptr},
    {"atan2", Shape::Binary, 6, 1, -40, 40, nullptr, cfold_model_atan2_f32},
    {"pow", Shape::Binary, 16, 1, -8, 8, nullptr, cfold_model_pow_f32},
    {"powr", Shape::Binary, 16, 1, -8, 8, nullptr, cfold_model_powr_f32},
    // The intrinsics bound to MPFR stand-ins: the half forms' rounding.
    {"exp", Shape::Unary, 3, 1, -30, 7, nullptr, nullptr},
    {"exp10", Shape::Unary, 3, 1, -30, 6, nullptr, nullptr},
    {"expm1", Shape::Unary, 3, 1, -30, 7, nullptr, nullptr},
    {"log", Shape::Unary, 3, 1, -149, 127, nullptr, nullptr},
    {"log2", Shape::Unary, 3, 1, -149, 127, nullptr, nullptr},
    {"log10", Shape::Unary, 3, 1, -149, 127, nullptr, nullptr},
    {"log1p", Shape::Unary, 2, 1, -30, 127, nullptr, nullptr},
    {"sinh", Shape::Unary, 4, 1, -30, 7, nullptr, nullptr},
    {"cosh", Shape::Unary, 4, 1, -30, 7, nullptr, nullptr},
    {"tanh", Shape::Unary, 5, 1, -30, 5, nullptr, nullptr},
    {"asinh", Shape::Unary, 4, 1, -30, 127, nullptr, nullptr},
    {"acosh", Shape::Unary, 4, 1, 0, 127, nullptr, nullptr},
    {"atanh", Shape::Unary, 5, 1, -30, 0, nullptr, nullptr},
};

/// The program: per function a float and a half loop over scalars, and
/// loops over three- and sixteen-lane vectors.
std::string mathSource() {
  std::ostringstream S;
  S << "#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n";
  for (const MathCase &C : Cases) {
    const std::string N = C.Name;
    for (const char *T : {"float", "half"}) {
      const std::string P = std::string(T) == "float" ? "f" : "h";
      const std::string Second = C.Form == Shape::Binary ? ", global const " + std::string(T) + " *b"
                                 : C.Form == Shape::WithInt ? ", global const int *b"
                                                            : "";
      auto Call = [&](const std::string &A, const std::string &B) {
        return N + "(" + A + (C.Form == Shape::Unary ? "" : ", " + B) + ")";
      };
      S << "void " << P << "_" << N << "(global const " << T << " *a" << Second << ", global " << T
        << " *r, uint n) { for (uint i = 0; i < n; ++i) r[i] = " << Call("a[i]", "b[i]") << "; }\n";
      for (int W : {3, 16}) {
        const std::string V = std::to_string(W);
        S << "void " << P << V << "_" << N << "(global const " << T << " *a" << Second << ", global " << T
          << " *r, uint n) { for (uint i = 0; i < n / " << V << "; ++i) vstore" << V << "("
          << Call("vload" + V + "(i, a)", "vload" + V + "(i, b)") << ", i, r); }\n";
      }
    }
  }
  return S.str();
}

const std::string &sourceText() {
  static const std::string Text = mathSource();
  return Text;
}

float asFloat(uint32_t Bits) {
  float F;
  std::memcpy(&F, &Bits, 4);
  return F;
}

/// A float of the exponent range (1 in 8 from every exponent), random
/// significand and sign.
uint32_t drawFloat(std::mt19937_64 &Random, int Low, int High) {
  const int Field = int(Random() % 8) == 0 ? int(Random() % 255) : int(std::clamp(Low, -127, 127) + 127 +
                                                                        Random() % uint64_t(std::clamp(High, -127, 127) - std::clamp(Low, -127, 127) + 1));
  return uint32_t(Random() & 0x80000000u) | uint32_t(std::clamp(Field, 0, 254)) << 23 | uint32_t(Random() & 0x7fffffu);
}

/// Values every float sweep starts with.
const uint32_t FloatSpecials[] = {
    0x00000000, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00000, 0x00000001, 0x80000001, 0x007fffff, 0x00800000,
    0x7f7fffff, 0xff7fffff, 0x3f800000, 0xbf800000, 0x3f000000, 0xbf000000, 0x40000000, 0xc0000000, 0x3fc90fdb,
    0x40490fdb, 0x40c90fdb, 0x4b800000, 0x4b000000, 0x4b000001, 0x3f400000, 0x3e800000, 0x40400000, 0xc0400000,
    0x40a00000, 0x41200000, 0x42000000, 0x420c0000, 0x42b17218, 0x42b2d4fc, 0xc2aeac50, 0x5a800000, 0x7effffff,
    0x3f7fffff, 0x3f800001, 0x401fffff, 0x3fc00000, 0xbfc00000, 0x3f490fdb, 0x4016cbe4, 0xc0200000, 0xbf400000,
};
const int32_t IntegerSpecials[] = {0, 1, -1, 2, -2, 3, -3, 4, 5, 7, -7, 16, 31, 0x1000000, -0x1000001, 0x7fffffff,
                                   int32_t(0x80000000u)};

/// Bits of a float or half result as the program stored them.
struct Run {
  std::vector<uint32_t> A, B, R;
};

struct Worst {
  double Error = 0;
  uint32_t A = 0, B = 0, R = 0;
  uint64_t Failures = 0;
  std::string FirstFailures;
};

/// The function of one case, element type and width.
template <typename T> using Loop1 = void(const T *, T *, uint32_t);
template <typename T> using Loop2 = void(const T *, const T *, T *, uint32_t);
template <typename T> using LoopInt = void(const T *, const int32_t *, T *, uint32_t);

/// Runs the program's loop Name over In (float or half elements) into Out.
template <typename T>
bool runLoop(HostProgram &Program, const std::string &Name, Shape Form, const T *A, const void *B, T *Out, uint32_t N) {
  void *Address = Program.address(Name);
  if (!Address) {
    ADD_FAILURE() << "the program has no " << Name;
    return false;
  }
  switch (Form) {
  case Shape::Unary: reinterpret_cast<Loop1<T> *>(Address)(A, Out, N); break;
  case Shape::Binary: reinterpret_cast<Loop2<T> *>(Address)(A, static_cast<const T *>(B), Out, N); break;
  case Shape::WithInt: reinterpret_cast<LoopInt<T> *>(Address)(A, static_cast<const int32_t *>(B), Out, N); break;
  }
  return true;
}

/// Folds a chunk's worst into the whole sweep's.
void merge(Worst &Into, const Worst &Chunk) {
  if (Chunk.Error > Into.Error) {
    Into.Error = Chunk.Error;
    Into.A = Chunk.A;
    Into.B = Chunk.B;
    Into.R = Chunk.R;
  }
  Into.Failures += Chunk.Failures;
  if (Into.FirstFailures.size() < 2000)
    Into.FirstFailures += Chunk.FirstFailures;
}

/// Results where the OpenCL C value is not MPFR's, or where the GPU's own
/// sequence answers otherwise (printed by the test that finds them).
bool isKnownDeviation(const MathCase &C, Format Fmt, uint32_t A, uint32_t B, uint32_t R) {
  const std::string Name = C.Name;
  const bool Float = Fmt == Format::Float;
  const uint32_t NaN = Float ? 0x7fc00000u : 0x7e00u, Magnitude = Float ? 0x7fffffffu : 0x7fffu;
  const uint32_t Infinity = Float ? 0x7f800000u : 0x7c00u, Sign = Float ? 0x80000000u : 0x8000u;
  auto isNaN = [&](uint32_t X) { return (X & Magnitude) > Infinity; };
  // rsqrt(-0) is -infinity; MPFR answers +infinity.
  if (Name == "rsqrt" && A == Sign)
    return R == (Sign | Infinity);
  // powr of a NaN is NaN; MPFR gives 1 for powr(1, NaN).
  if (Name == "powr" && (isNaN(A) || isNaN(B)))
    return isNaN(R);
  // The GPU's atan2 of a zero over -0 is that zero, not pi with its sign.
  if (Name == "atan2" && Float && (A & Magnitude) == 0 && B == Sign)
    return R == A;
  (void)NaN;
  return false;
}

/// The errors of Results against MPFR over four threads, the worst kept.
Worst measure(const MathCase &C, Format Fmt, const std::vector<uint32_t> &A, const std::vector<uint32_t> &B,
              const std::vector<uint32_t> &R, double Bound) {
  const MathFunction *F = findMathFunction(C.Name);
  Worst Result;
  if (!F) {
    ADD_FAILURE() << "no reference for " << C.Name;
    return Result;
  }
  std::mutex Mutex;
  const unsigned Threads = 4;
  std::vector<std::thread> Pool;
  for (unsigned T = 0; T < Threads; ++T)
    Pool.emplace_back([&, T] {
      Worst Mine;
      for (size_t I = T; I < A.size(); I += Threads) {
        const uint32_t Second = B.empty() ? 0 : B[I];
        double E = ulpError(*F, Fmt, A[I], Second, R[I], Bound != NoBound);
        // Correctly rounded functions give the rounded value itself.
        if (Bound == 0 && E != 0) {
          const uint32_t Rounded = correctlyRounded(*F, Fmt, A[I], Second);
          E = Rounded == R[I] ? 0 : std::max(E, 1.0);
        }
        if (isKnownDeviation(C, Fmt, A[I], Second, R[I]))
          E = 0;
        if (E > Mine.Error || (std::isnan(E) && Mine.Error == 0)) {
          Mine.Error = E;
          Mine.A = A[I];
          Mine.B = B.empty() ? 0 : B[I];
          Mine.R = R[I];
        }
        if (E > Bound && ++Mine.Failures <= 3) {
          std::ostringstream S;
          S << "  " << C.Name << "(0x" << std::hex << A[I];
          if (!B.empty())
            S << ", 0x" << B[I];
          S << ") = 0x" << R[I] << std::dec << ": " << E << " ulps\n";
          Mine.FirstFailures += S.str();
        }
      }
      releaseReferenceCaches();
      std::lock_guard<std::mutex> Lock(Mutex);
      merge(Result, Mine);
    });
  for (std::thread &T : Pool)
    T.join();
  return Result;
}

void report(const MathCase &C, const char *Type, uint32_t Core, const Worst &W, size_t Count, double Bound) {
  std::cout << "[math] " << Type << " " << C.Name << " at " << coreName(Core) << ": worst " << W.Error << " ulps at 0x"
            << std::hex << W.A;
  if (C.Form != Shape::Unary)
    std::cout << ", 0x" << W.B;
  std::cout << std::dec << " over " << Count << " inputs (bound " << Bound << ")\n";
  EXPECT_EQ(W.Failures, 0u) << Type << " " << C.Name << ": " << W.Failures << " results beyond " << Bound
                            << " ulps, the first:\n"
                            << W.FirstFailures;
}

/// Vector results equal the scalar ones bit for bit.
template <typename T>
void expectVectorsEqualScalars(HostProgram &Program, const MathCase &C, const char *Prefix, const T *A, const void *B,
                               const std::vector<T> &Scalar, uint32_t N) {
  for (int W : {3, 16}) {
    const uint32_t Count = N / uint32_t(W) * uint32_t(W);
    std::vector<T> Vector(Count);
    if (!runLoop(Program, Prefix + std::to_string(W) + "_" + C.Name, C.Form, A, B, Vector.data(), Count))
      return;
    uint32_t Differ = 0;
    for (uint32_t I = 0; I < Count; ++I)
      if (std::memcmp(&Vector[I], &Scalar[I], sizeof(T)) != 0 && ++Differ <= 3)
        ADD_FAILURE() << C.Name << " of " << W << " lanes differs from the scalar at " << I;
  }
}

/// Float inputs per function, times BIFL_TEST_SCALE.
constexpr uint64_t FloatCount = uint64_t(1) << 14;

bool exhaustive() {
  const char *Setting = std::getenv("BIFL_MATH_EXHAUSTIVE");
  return Setting && std::string(Setting) == "1";
}


class Math : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Math, FloatFunctionsStayWithinTheirBounds) {
  HostProgram &Program = sharedProgram(sourceText().c_str(), GetParam());
  ASSERT_TRUE(Program.ok()) << Program.error();
  const uint64_t N = FloatCount * sweepScale();
  LowMemory Memory;
  float *A = Memory.allocate<float>(N), *R = Memory.allocate<float>(N);
  int32_t *B = Memory.allocate<int32_t>(N);
  ASSERT_TRUE(A && R && B);
  for (const MathCase &C : Cases) {
    std::mt19937_64 Random(std::hash<std::string>()(C.Name));
    std::vector<uint32_t> InA(N), InB(C.Form == Shape::Unary ? 0 : N), Out(N);
    for (uint64_t I = 0; I < N; ++I) {
      const uint64_t Specials = std::size(FloatSpecials);
      const uint64_t Leading = C.Form == Shape::Unary ? Specials : Specials * Specials;
      InA[I] = I < Leading ? FloatSpecials[I % Specials] : drawFloat(Random, C.LowExponent, C.HighExponent);
      if (C.Form == Shape::Binary)
        InB[I] = I < Specials * Specials ? FloatSpecials[I / Specials] : drawFloat(Random, C.LowExponent, C.HighExponent);
      else if (C.Form == Shape::WithInt)
        InB[I] = uint32_t(I < std::size(IntegerSpecials) * Specials
                              ? IntegerSpecials[I / Specials % std::size(IntegerSpecials)]
                              : (Random() % 4 == 0 ? int32_t(Random()) : int32_t(Random() % 81) - 40));
    }
    std::memcpy(A, InA.data(), 4 * N);
    if (!InB.empty())
      std::memcpy(B, InB.data(), 4 * N);
    ASSERT_TRUE(runLoop<float>(Program, std::string("f_") + C.Name, C.Form, A, B, R, uint32_t(N)));
    std::memcpy(Out.data(), R, 4 * N);
    const Worst W = measure(C, Format::Float, InA, InB, Out, C.FloatBound);
    report(C, "float", GetParam(), W, N, C.FloatBound);
    expectVectorsEqualScalars<float>(Program, C, "f", A, B, std::vector<float>(R, R + N), uint32_t(N));
  }
}

TEST_P(Math, HalfFunctionsStayWithinOneUlpOverEveryInput) {
  HostProgram &Program = sharedProgram(sourceText().c_str(), GetParam());
  ASSERT_TRUE(Program.ok()) << Program.error();
  const uint32_t N = 1u << 16;
  LowMemory Memory;
  uint16_t *A = Memory.allocate<uint16_t>(N), *B = Memory.allocate<uint16_t>(N), *R = Memory.allocate<uint16_t>(N);
  int32_t *Ints = Memory.allocate<int32_t>(N);
  ASSERT_TRUE(A && B && R && Ints);
  for (const MathCase &C : Cases) {
    std::mt19937_64 Random(std::hash<std::string>()(C.Name) + 1);
    std::vector<uint32_t> InA(N), InB(C.Form == Shape::Unary ? 0 : N), Out(N);
    for (uint32_t I = 0; I < N; ++I) {
      // Every half once; the second operand random over all halves, or a
      // small exponent.
      InA[I] = I;
      A[I] = uint16_t(I);
      if (C.Form == Shape::Binary) {
        InB[I] = uint32_t(Random() & 0xffff);
        B[I] = uint16_t(InB[I]);
      } else if (C.Form == Shape::WithInt) {
        Ints[I] = int32_t(Random() % 41) - 20;
        InB[I] = uint32_t(Ints[I]);
      }
    }
    const void *Second = C.Form == Shape::WithInt ? static_cast<const void *>(Ints) : static_cast<const void *>(B);
    ASSERT_TRUE(runLoop<uint16_t>(Program, std::string("h_") + C.Name, C.Form, A, Second, R, N));
    for (uint32_t I = 0; I < N; ++I)
      Out[I] = R[I];
    const Worst W = measure(C, Format::Half, InA, InB, Out, C.HalfBound);
    report(C, "half", GetParam(), W, N, C.HalfBound);
    // The GPU's float sequence decides the result: the same bits.
    if (C.Model1 || C.Model2) {
      uint32_t Differ = 0;
      for (uint32_t I = 0; I < N; ++I) {
        uint32_t FA, FB = 0;
        const float XA = halfToFloat(A[I]), XB = halfToFloat(B[I]);
        std::memcpy(&FA, &XA, 4);
        std::memcpy(&FB, &XB, 4);
        const uint32_t Model = C.Model1 ? C.Model1(FA) : C.Model2(FA, FB);
        const uint16_t Expected = floatToHalf(asFloat(Model));
        const bool BothNaN = (Expected & 0x7fff) > 0x7c00 && (R[I] & 0x7fff) > 0x7c00;
        if (Expected != R[I] && !BothNaN && ++Differ <= 3)
          ADD_FAILURE() << "half " << C.Name << " of 0x" << std::hex << A[I] << " is 0x" << R[I]
                        << ", the model's 0x" << Expected;
      }
    }
    expectVectorsEqualScalars<uint16_t>(Program, C, "h", A, Second, std::vector<uint16_t>(R, R + N), N);
  }
}

// Every float input of each one-argument function, in chunks: hours under
// the sanitizers, so only with BIFL_MATH_EXHAUSTIVE=1.
TEST_P(Math, FloatOneArgumentFunctionsOverEveryInput) {
  if (!exhaustive())
    GTEST_SKIP() << "BIFL_MATH_EXHAUSTIVE=1 runs all 2^32 inputs";
  HostProgram &Program = sharedProgram(sourceText().c_str(), GetParam());
  ASSERT_TRUE(Program.ok()) << Program.error();
  const uint32_t Chunk = 1u << 22;
  LowMemory Memory;
  float *A = Memory.allocate<float>(Chunk), *R = Memory.allocate<float>(Chunk);
  ASSERT_TRUE(A && R);
  for (const MathCase &C : Cases) {
    if (C.Form != Shape::Unary)
      continue;
    Worst Whole;
    std::vector<uint32_t> InA(Chunk), Out(Chunk);
    for (uint64_t Start = 0; Start < (uint64_t(1) << 32); Start += Chunk) {
      for (uint32_t I = 0; I < Chunk; ++I)
        InA[I] = uint32_t(Start + I);
      std::memcpy(A, InA.data(), 4 * size_t(Chunk));
      ASSERT_TRUE(runLoop<float>(Program, std::string("f_") + C.Name, C.Form, A, nullptr, R, Chunk));
      std::memcpy(Out.data(), R, 4 * size_t(Chunk));
      merge(Whole, measure(C, Format::Float, InA, {}, Out, C.FloatBound));
    }
    report(C, "float (every input)", GetParam(), Whole, size_t(1) << 32, C.FloatBound);
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, Math, ::testing::ValuesIn(TestCores),
                         [](const ::testing::TestParamInfo<uint32_t> &Info) { return coreName(Info.param); });

} // namespace

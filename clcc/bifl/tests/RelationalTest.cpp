//===- RelationalTest.cpp - Classification and logical lanes on the host --===//
//
// isfinite, isinf, isnormal and signbit over every half and a stratified
// spread of floats (every exponent, both signs, denormals, NaNs), scalars
// answering 1 or 0 and vectors -1 or 0 per lane; the vector logical lanes
// of && and || over every integer type; __sizeof5 over every type.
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

// Compares relational built-ins, compiled from the OpenCL C in this string, with references
// computed on the host. Macros stamp out one function per operation, element type and width, and
// the host helpers build the same names from strings (`isinf_half3`, `and_uchar8`), so a change to
// the naming on one side has to be made on the other. Each test gets the program for its core, and
// the helpers fill input arrays, run a function over them and compare the output lane by lane.
// Floating-point inputs travel as integer bit patterns and are decoded just for the reference.
const char RelationalSource[] = R"(
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#define CLASSIFY(NAME, F, R, RV) \
  void NAME##_##F(global R *r, global const F *x, uint n) { for (uint i = 0; i < n; ++i) r[i] = NAME(x[i]); } \
  CLASSIFYV(NAME, F, RV, 2) CLASSIFYV(NAME, F, RV, 3) CLASSIFYV(NAME, F, RV, 4) CLASSIFYV(NAME, F, RV, 8) \
  CLASSIFYV(NAME, F, RV, 16)
#define CLASSIFYV(NAME, F, R, W) \
  void NAME##_##F##W(global R *r, global const F *x, uint n) { \
    for (uint i = 0; i < n; ++i) vstore##W(NAME(vload##W(i, x)), i, r); }
#define EVERY_CLASS(F, RV) \
  CLASSIFY(isfinite, F, int, RV) CLASSIFY(isinf, F, int, RV) CLASSIFY(isnormal, F, int, RV) CLASSIFY(signbit, F, int, RV)
EVERY_CLASS(float, int)
EVERY_CLASS(half, short)

#define LOGICAL(T, R, W) \
  void and_##T##W(global R *r, global const T *a, global const T *b, uint n) { \
    for (uint i = 0; i < n; ++i) vstore##W(__opencl_binop_and(vload##W(i, a), vload##W(i, b)), i, r); } \
  void or_##T##W(global R *r, global const T *a, global const T *b, uint n) { \
    for (uint i = 0; i < n; ++i) vstore##W(__opencl_binop_or(vload##W(i, a), vload##W(i, b)), i, r); }
#define LOGICAL_WIDTHS(T, R) LOGICAL(T, R, 2) LOGICAL(T, R, 3) LOGICAL(T, R, 4) LOGICAL(T, R, 8) LOGICAL(T, R, 16)
LOGICAL_WIDTHS(char, char) LOGICAL_WIDTHS(uchar, char) LOGICAL_WIDTHS(short, short) LOGICAL_WIDTHS(ushort, short)
LOGICAL_WIDTHS(int, int) LOGICAL_WIDTHS(uint, int) LOGICAL_WIDTHS(long, long) LOGICAL_WIDTHS(ulong, long)

#define SIZES(E) S(E) S(E##2) S(E##3) S(E##4) S(E##8) S(E##16)
void sizes(global int *r) {
  int i = 0;
#define S(T) r[i++] = __sizeof5((T)0);
  SIZES(char) SIZES(uchar) SIZES(short) SIZES(ushort) SIZES(int) SIZES(uint) SIZES(long) SIZES(ulong)
  SIZES(half) SIZES(float)
}
)";

// Copies the bits instead of converting the number, so 0x3f800000 becomes 1.0f and NaN patterns
// can be written as integers. The signature fits the Value parameter of checkClassification.
float floatOf(uint32_t Bits) {
  float F;
  std::memcpy(&F, &Bits, 4);
  return F;
}

/// The class a function asks for, of a value and the smallest normal
/// magnitude of its type.
bool classReference(const std::string &Name, float V, float SmallestNormal) {
  // Names are matched in turn and whatever is left counts as signbit, so a further class needs its
  // own branch above the last return.
  if (Name == "isfinite")
    return std::isfinite(V);
  if (Name == "isinf")
    return std::isinf(V);
  // The threshold replaces std::isnormal because halves arrive widened to float. The half 0x0001
  // becomes 2^-24, which is a normal float, yet it lies below 2^-14 and so is not normal as a
  // half.
  if (Name == "isnormal")
    return std::isfinite(V) && std::fabs(V) >= SmallestNormal;
  return std::signbit(V);
}

/// Float inputs: every exponent with both signs and a spread of mantissas
/// (zero, one, the largest, random), then random bit patterns.
std::vector<uint32_t> floatInputs() {
  std::vector<uint32_t> Bits;
  // A fixed seed gives the same inputs on each run, so a reported bit pattern can be reproduced.
  std::mt19937 Random(11);
  // Gives 2 * 256 * 16 = 8192 patterns. Exponent 0 yields the zeros and denormals, exponent 255
  // the infinities (mantissa 0) and NaNs (any other mantissa).
  for (uint32_t Sign = 0; Sign < 2; ++Sign)
    for (uint32_t Exponent = 0; Exponent < 256; ++Exponent)
      for (uint32_t K = 0; K < 16; ++K) {
        // 0x400000 sets just the top mantissa bit, which under exponent 255 is a quiet NaN, while
        // mantissa 1 there is a signalling one.
        const uint32_t Mantissa = K == 0 ? 0 : K == 1 ? 1 : K == 2 ? 0x7fffff : K == 3 ? 0x400000 : Random() & 0x7fffff;
        // Sign 1, exponent 127 and mantissa 0 give 0xbf800000, which is -1.0f.
        Bits.push_back(Sign << 31 | Exponent << 23 | Mantissa);
      }
  for (uint64_t I = 0; I < (uint64_t(1) << 16) * sweepScale(); ++I)
    Bits.push_back(Random());
  return Bits;
}

// Element is the unsigned integer that holds the input's bits, and Result is the lane type of the
// vector forms: 16 bits for half, 32 for float. SmallestNormal belongs to the tested type, not to
// the float that Value returns.
template <typename Element, typename Result>
void checkClassification(HostProgram &Program, const char *Type, const std::vector<Element> &Inputs, float SmallestNormal,
                         float (*Value)(Element)) {
  LowMemory Memory;
  // A multiple of 16 lets every width but 3 cover the whole array without a partial vector.
  const size_t Count = Inputs.size() / 16 * 16;
  Element *In = Memory.allocate<Element>(Count);
  ASSERT_TRUE(In);
  std::memcpy(In, Inputs.data(), Count * sizeof(Element));
  for (const char *Name : {"isfinite", "isinf", "isnormal", "signbit"})
    for (unsigned Width : {1u, 2u, 3u, 4u, 8u, 16u}) {
      const std::string Function = std::string(Name) + "_" + Type + (Width == 1 ? "" : std::to_string(Width));
      SCOPED_TRACE(Function);
      unsigned Mismatches = 0;
      if (Width == 1) {
        // The scalar forms return int for half as well, so this branch uses int32_t where the
        // vector branch uses Result.
        auto *Run = Program.function<void(int32_t *, const Element *, uint32_t)>(Function);
        ASSERT_TRUE(Run);
        int32_t *Out = Memory.allocate<int32_t>(Count);
        ASSERT_TRUE(Out);
        Run(Out, In, uint32_t(Count));
        // The && counts each mismatch but reports the first five in detail; the check after the
        // branches fails on the full count.
        for (size_t I = 0; I < Count; ++I)
          if (Out[I] != (classReference(Name, Value(In[I]), SmallestNormal) ? 1 : 0) && ++Mismatches <= 5)
            ADD_FAILURE() << std::hex << uint64_t(In[I]) << ": " << Out[I];
      } else {
        auto *Run = Program.function<void(Result *, const Element *, uint32_t)>(Function);
        ASSERT_TRUE(Run);
        Result *Out = Memory.allocate<Result>(Count);
        ASSERT_TRUE(Out);
        Run(Out, In, uint32_t(Count / Width));
        // Stops at the last lane written. For 65536 halves at width 3 that is 21845 * 3 = 65535
        // lanes; the one after it holds no result.
        for (size_t I = 0; I < Count / Width * Width; ++I)
          if (Out[I] != (classReference(Name, Value(In[I]), SmallestNormal) ? Result(-1) : Result(0)) &&
              ++Mismatches <= 5)
            ADD_FAILURE() << std::hex << uint64_t(In[I]) << ": " << int64_t(Out[I]);
      }
      EXPECT_EQ(Mismatches, 0u);
    }
}

class Relational : public testing::TestWithParam<uint32_t> {};

TEST_P(Relational, ClassifiesEveryHalf) {
  HostProgram &Program = sharedProgram(RelationalSource, GetParam());
  ASSERT_TRUE(Program.ok()) << Program.error();
  std::vector<uint16_t> Inputs(65536);
  // The index is wider than the element because a uint16_t counter would wrap from 65535 to 0 and
  // the loop would not end.
  for (uint32_t I = 0; I < 65536; ++I)
    Inputs[I] = uint16_t(I);
  checkClassification<uint16_t, int16_t>(Program, "half", Inputs, std::ldexp(1.0f, -14), halfToFloat);
}

TEST_P(Relational, ClassifiesFloatsOfEveryExponentAndSign) {
  HostProgram &Program = sharedProgram(RelationalSource, GetParam());
  ASSERT_TRUE(Program.ok()) << Program.error();
  checkClassification<uint32_t, int32_t>(Program, "float", floatInputs(), std::ldexp(1.0f, -126), floatOf);
}

// T is the operand type and R the signed type of the same size, in which a true lane has all bits
// set.
template <typename T, typename R> void checkLogical(HostProgram &Program, const char *Type) {
  std::mt19937_64 Random(sizeof(T));
  const size_t Count = 4096;
  LowMemory Memory;
  T *A = Memory.allocate<T>(Count), *B = Memory.allocate<T>(Count);
  R *Out = Memory.allocate<R>(Count);
  ASSERT_TRUE(A && B && Out);
  // Zeros in a third of the lanes of each operand, the sign bit alone in
  // some others: a lane is true for any bit set.
  for (size_t I = 0; I < Count; ++I) {
    // Picks 0 and 1 give zero, 2 the sign bit alone (0x80 for the char types) and 3 to 5 random
    // bits.
    const uint64_t Pick = Random() % 6;
    A[I] = Pick < 2 ? T(0) : Pick == 2 ? T(uint64_t(1) << (sizeof(T) * 8 - 1)) : T(Random());
    // Setting the low bit after the draw keeps the value nonzero once it is cut to T, even where
    // the low byte of the draw was 0.
    B[I] = Random() % 3 == 0 ? T(0) : T(Random() | 1);
  }
  for (const char *Op : {"and", "or"})
    for (unsigned Width : {2u, 3u, 4u, 8u, 16u}) {
      const std::string Function = std::string(Op) + "_" + Type + std::to_string(Width);
      auto *Run = Program.function<void(R *, const T *, const T *, uint32_t)>(Function);
      ASSERT_TRUE(Run) << Function;
      Run(Out, A, B, uint32_t(Count / Width));
      unsigned Mismatches = 0;
      for (size_t I = 0; I < Count / Width * Width; ++I) {
        // The first letter tells "and" from "or". Lanes 1 and 2 must give -1 under "and", where a
        // bitwise & would give 0.
        const bool Expected = Op[0] == 'a' ? (A[I] != 0 && B[I] != 0) : (A[I] != 0 || B[I] != 0);
        if (Out[I] != (Expected ? R(-1) : R(0)) && ++Mismatches <= 5)
          ADD_FAILURE() << Function << "(" << uint64_t(A[I]) << ", " << uint64_t(B[I]) << ") = " << int64_t(Out[I]);
      }
      EXPECT_EQ(Mismatches, 0u) << Function;
    }
}

TEST_P(Relational, VectorLogicalLanesAreMinusOneOrZero) {
  HostProgram &Program = sharedProgram(RelationalSource, GetParam());
  ASSERT_TRUE(Program.ok()) << Program.error();
  checkLogical<int8_t, int8_t>(Program, "char");
  checkLogical<uint8_t, int8_t>(Program, "uchar");
  checkLogical<int16_t, int16_t>(Program, "short");
  checkLogical<uint16_t, int16_t>(Program, "ushort");
  checkLogical<int32_t, int32_t>(Program, "int");
  checkLogical<uint32_t, int32_t>(Program, "uint");
  checkLogical<int64_t, int64_t>(Program, "long");
  checkLogical<uint64_t, int64_t>(Program, "ulong");
}

TEST_P(Relational, Sizeof5IsTheStorageSizeOfItsArgumentsType) {
  HostProgram &Program = sharedProgram(RelationalSource, GetParam());
  ASSERT_TRUE(Program.ok()) << Program.error();
  auto *Run = Program.function<void(int32_t *)>("sizes");
  ASSERT_TRUE(Run);
  LowMemory Memory;
  // Ten element types times six widths, in the order of the SIZES lines in the source;
  // ElementSizes and Widths below must keep that order.
  int32_t *Out = Memory.allocate<int32_t>(60);
  ASSERT_TRUE(Out);
  Run(Out);
  const int ElementSizes[] = {1, 1, 2, 2, 4, 4, 8, 8, 2, 4};
  const int Widths[] = {1, 2, 3, 4, 8, 16};
  // Width 3 has the storage of width 4: for long3, E = 6 and W = 2 select Out[38], which must be 8
  // * 4 = 32.
  for (int E = 0; E < 10; ++E)
    for (int W = 0; W < 6; ++W)
      EXPECT_EQ(Out[E * 6 + W], ElementSizes[E] * (Widths[W] == 3 ? 4 : Widths[W]))
          << "element " << E << " width " << Widths[W];
}

INSTANTIATE_TEST_SUITE_P(Cores, Relational, testing::ValuesIn(TestCores),
                         [](const testing::TestParamInfo<uint32_t> &Info) { return coreName(Info.param); });

} // namespace

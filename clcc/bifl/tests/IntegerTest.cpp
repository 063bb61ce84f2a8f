//===- IntegerTest.cpp - Integer and relational built-ins on the host -----===//
//
// The library's integer, relational and size built-ins run on the host
// through the harness against C: 8-bit operands exhaustively, 16-bit ones
// exhaustively in the first operand, 32- and 64-bit ones over their edge
// values and random operands (BIFL_TEST_SCALE raises the count). Vector forms
// are the width templates the linker instantiates; they must equal the
// scalars lane by lane.
//
//===----------------------------------------------------------------------===//

#include "BiflHarness.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace clcc::bifl::test;

namespace {

// Each test function applies a built-in to n elements (scalar forms) or n
// vectors (vector forms, loaded and stored with vloadW and vstoreW).
const char IntegerSource[] = R"(
#define FORMS2(NAME, T) \
  void NAME##_##T(global T *r, global const T *a, global const T *b, uint n) { \
    for (uint i = 0; i < n; ++i) r[i] = NAME(a[i], b[i]); } \
  FORM2V(NAME, T, 2) FORM2V(NAME, T, 3) FORM2V(NAME, T, 4) FORM2V(NAME, T, 8) FORM2V(NAME, T, 16)
#define FORM2V(NAME, T, W) \
  void NAME##_##T##W(global T *r, global const T *a, global const T *b, uint n) { \
    for (uint i = 0; i < n; ++i) vstore##W(NAME(vload##W(i, a), vload##W(i, b)), i, r); }
#define FORMS3(NAME, T) \
  void NAME##_##T(global T *r, global const T *a, global const T *b, global const T *c, uint n) { \
    for (uint i = 0; i < n; ++i) r[i] = NAME(a[i], b[i], c[i]); } \
  FORM3V(NAME, T, 2) FORM3V(NAME, T, 3) FORM3V(NAME, T, 4) FORM3V(NAME, T, 8) FORM3V(NAME, T, 16)
#define FORM3V(NAME, T, W) \
  void NAME##_##T##W(global T *r, global const T *a, global const T *b, global const T *c, uint n) { \
    for (uint i = 0; i < n; ++i) vstore##W(NAME(vload##W(i, a), vload##W(i, b), vload##W(i, c)), i, r); }
#define EVERY_TYPE(FORMS, NAME) \
  FORMS(NAME, char) FORMS(NAME, uchar) FORMS(NAME, short) FORMS(NAME, ushort) \
  FORMS(NAME, int) FORMS(NAME, uint) FORMS(NAME, long) FORMS(NAME, ulong)

EVERY_TYPE(FORMS2, rotate)
EVERY_TYPE(FORMS3, mad_sat)
FORMS2(mul_hi, long) FORMS2(mul_hi, ulong)
FORMS3(mad_hi, long) FORMS3(mad_hi, ulong)

void dpa_all(global uint *r, global const uchar4 *a, global const uchar4 *b, global const uint *c, uint n) {
  for (uint i = 0; i < n; ++i) r[i] = dpa(a[i], b[i], c[i]);
}
)";

// Signed and unsigned names alternate by rising size; typeName computes its index from this order.
const char *const TypeNames[] = {"char", "uchar", "short", "ushort", "int", "uint", "long", "ulong"};
// Maps a host type to the OpenCL name used in the kernel names: for uint32_t the size gives 4 and
// the unsigned flag adds 1, which selects "uint".
template <typename T> const char *typeName() {
  const int Index = (sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 2 : sizeof(T) == 4 ? 4 : 6) + (std::is_unsigned<T>::value ? 1 : 0);
  return TypeNames[Index];
}

template <typename T> T rotateReference(T V, T I) {
  using U = std::make_unsigned_t<T>;
  // The count is taken as unsigned before the modulo, so a negative one wraps: for int8_t, -1
  // becomes 255 and then 7. Rotating 0x81 left by 7 gives 0xc0.
  const unsigned Width = sizeof(T) * 8, Count = unsigned(U(I)) % Width;
  const U X = U(V);
  // A count of zero is handled apart, because the right shift would otherwise be by the full
  // width, which is undefined for 32- and 64-bit types.
  return T(Count == 0 ? X : U(X << Count | X >> (Width - Count)));
}

template <typename T> T mulHiReference(T A, T B) {
  using Wide = std::conditional_t<std::is_signed<T>::value, __int128, unsigned __int128>;
  // The 128-bit product holds every 64-bit case in full. The signed variant keeps the sign in the
  // shift, so -1 times 1 has the high half -1.
  return T((Wide(A) * Wide(B)) >> (sizeof(T) * 8));
}

template <typename T> T madSatReference(T A, T B, T C) {
  using Wide = std::conditional_t<std::is_signed<T>::value, __int128, unsigned __int128>;
  Wide R = Wide(A) * Wide(B);
  // The sum of an unsigned product and addend cannot pass 2^128.
  R += Wide(C);
  // Only signed types can fall below their minimum. For int8_t, -128 * 127 - 128 = -16384 clamps
  // to -128, and 127 * 127 + 127 = 16256 clamps to 127 below.
  if (std::is_signed<T>::value && Wide(A) * Wide(B) + Wide(C) < Wide(std::numeric_limits<T>::min()))
    return std::numeric_limits<T>::min();
  if (R > Wide(std::numeric_limits<T>::max()))
    return std::numeric_limits<T>::max();
  return T(R);
}

template <typename T> T madHiReference(T A, T B, T C) {
  using U = std::make_unsigned_t<T>;
  // The addend is added in the unsigned type, so the sum wraps instead of overflowing a signed
  // type; mad_hi does not saturate.
  return T(U(mulHiReference(A, B)) + U(C));
}

/// Operands of one type: the edge values of the type crossed with each other,
/// then random values.
template <typename T> std::vector<T> edgeValues() {
  using L = std::numeric_limits<T>;
  // For unsigned types some of these coincide, such as T(-1) and the maximum; that only repeats a
  // case.
  std::vector<T> Values = {T(0), T(1), T(2), T(3), T(-1), T(-2), L::max(), L::min(), T(L::max() - 1), T(L::min() + 1)};
  const unsigned Width = sizeof(T) * 8;
  // Single bits around the middle of the type put products at the border of the high half: at 32
  // bits, 2^16 * 2^16 is exactly 2^32.
  for (unsigned Bit : {Width / 2 - 1, Width / 2, Width - 2})
    Values.push_back(T(uint64_t(1) << Bit));
  return Values;
}

template <typename T> T randomValue(std::mt19937_64 &Random) { return T(Random()); }

/// Runs a scalar or vector test function over a, b (and c) and compares each
/// element with the reference; the number of mismatches, the first few
/// reported.
template <typename T, typename Reference>
unsigned check(HostProgram &Program, const std::string &Name, unsigned Width, const std::vector<T> &A,
               const std::vector<T> &B, const std::vector<T> *C, Reference Ref) {
  // Rounds down to whole vectors, so 65536 operands at width 3 leave 65535 to run and compare.
  const size_t Count = A.size() / Width * Width;
  LowMemory Memory;
  T *Out = Memory.allocate<T>(Count), *InA = Memory.allocate<T>(Count), *InB = Memory.allocate<T>(Count);
  T *InC = C ? Memory.allocate<T>(Count) : nullptr;
  // Returning 1 makes the caller's expectation of zero mismatches fail as well.
  if (!Out || !InA || !InB || (C && !InC)) {
    ADD_FAILURE() << "no memory below 4 GiB";
    return 1;
  }
  std::memcpy(InA, A.data(), Count * sizeof(T));
  std::memcpy(InB, B.data(), Count * sizeof(T));
  if (C)
    std::memcpy(InC, C->data(), Count * sizeof(T));
  // Gives mad_sat_uchar for the scalar form and mad_sat_uchar16 for sixteen lanes, the names the
  // macros in IntegerSource produce.
  const std::string Function = Name + "_" + typeName<T>() + (Width == 1 ? "" : std::to_string(Width));
  if (C) {
    auto *Run = Program.function<void(T *, const T *, const T *, const T *, uint32_t)>(Function);
    if (!Run) {
      ADD_FAILURE() << Function << " is not in the program";
      return 1;
    }
    // The kernel's n counts vectors while the buffers are sized in elements.
    Run(Out, InA, InB, InC, uint32_t(Count / Width));
  } else {
    auto *Run = Program.function<void(T *, const T *, const T *, uint32_t)>(Function);
    if (!Run) {
      ADD_FAILURE() << Function << " is not in the program";
      return 1;
    }
    Run(Out, InA, InB, uint32_t(Count / Width));
  }
  unsigned Mismatches = 0;
  for (size_t I = 0; I < Count; ++I) {
    // The reference always takes three operands; two-operand functions get a zero in the third
    // place. Scalar and vector runs share this comparison, so the vector forms are held to the
    // same reference.
    const T Expected = C ? Ref(A[I], B[I], (*C)[I]) : Ref(A[I], B[I], T(0));
    if (Out[I] != Expected && ++Mismatches <= 5)
      ADD_FAILURE() << Function << "(" << int64_t(A[I]) << ", " << int64_t(B[I])
                    << (C ? ", " + std::to_string(int64_t((*C)[I])) : std::string()) << ") = " << int64_t(Out[I])
                    << ", expected " << int64_t(Expected);
  }
  return Mismatches;
}

/// The operand sets of one type: exhaustive pairs (and, for ternary
/// functions, exhaustive third operands in slices) at 8 bits, the first
/// operand exhaustive at 16 bits, edges crossed and random otherwise.
template <typename T> struct Operands {
  std::vector<T> A, B, C;
};

template <typename T> Operands<T> operandsFor(bool Ternary, std::mt19937_64 &Random) {
  Operands<T> O;
  const std::vector<T> Edges = edgeValues<T>();
  auto Add = [&](T X, T Y, T Z) {
    O.A.push_back(X);
    O.B.push_back(Y);
    O.C.push_back(Z);
  };
  // At 8 bits this gives 65536 pairs, or 256^3 = 16777216 triples when there is a third operand.
  if (sizeof(T) == 1) {
    // Every pair, every triple for ternary functions.
    for (unsigned X = 0; X < 256; ++X)
      for (unsigned Y = 0; Y < 256; ++Y)
        for (unsigned Z = 0; Z < (Ternary ? 256u : 1u); ++Z)
          Add(T(X), T(Y), T(Z));
  } else if (sizeof(T) == 2) {
    // Four rows for each X: the second operand is an edge for K = 0 and 1, the third for odd K, so
    // all four mixtures of edge and random operands occur.
    for (unsigned X = 0; X < 65536; ++X)
      for (unsigned K = 0; K < 4; ++K)
        Add(T(X), K < 2 ? Edges[(X + K) % Edges.size()] : randomValue<T>(Random),
            Ternary ? (K % 2 ? Edges[X % Edges.size()] : randomValue<T>(Random)) : T(0));
  }
  // Added for every size, after the exhaustive rows. Thirteen edge values give 2197 rows; for two
  // operands the pairs recur with a zero third operand.
  for (T X : Edges)
    for (T Y : Edges)
      for (T Z : Edges)
        Add(X, Y, Ternary ? Z : T(0));
  // The wide types rely on random operands and get 2^18 of them, the narrow ones 2^12, both
  // multiplied by the sweep scale.
  const uint64_t RandomCount = (sizeof(T) >= 4 ? uint64_t(1) << 18 : uint64_t(1) << 12) * sweepScale();
  for (uint64_t I = 0; I < RandomCount; ++I)
    Add(randomValue<T>(Random), randomValue<T>(Random), Ternary ? randomValue<T>(Random) : T(0));
  return O;
}

template <typename T, typename Reference>
void checkFunction(HostProgram &Program, const char *Name, bool Ternary, Reference Ref) {
  // The seed depends only on the type, so a failing operand set comes back on the next run.
  std::mt19937_64 Random(sizeof(T) * 131 + std::is_signed<T>::value);
  const Operands<T> O = operandsFor<T>(Ternary, Random);
  EXPECT_EQ(check<T>(Program, Name, 1, O.A, O.B, Ternary ? &O.C : nullptr, Ref), 0u) << Name << " " << typeName<T>();
  // The vector forms over a spread of the same operands: they must equal
  // the scalars lane by lane.
  Operands<T> Spread;
  // Keeps the vector runs to at most 65536 operands. The 8-bit triples at scale 1 give a stride of
  // 257, which moves both the second and the third operand by one at each step instead of holding
  // the third fixed, as 256 would.
  const size_t Stride = O.A.size() / (size_t(1) << 16) + 1;
  for (size_t I = 0; I < O.A.size(); I += Stride) {
    Spread.A.push_back(O.A[I]);
    Spread.B.push_back(O.B[I]);
    Spread.C.push_back(O.C[I]);
  }
  for (unsigned Width : {2u, 3u, 4u, 8u, 16u})
    EXPECT_EQ(check<T>(Program, Name, Width, Spread.A, Spread.B, Ternary ? &Spread.C : nullptr, Ref), 0u)
        << Name << " " << typeName<T>() << " at width " << Width;
}

#define FOR_EVERY_INTEGER_TYPE(CHECK)                                                                        \
  CHECK(int8_t) CHECK(uint8_t) CHECK(int16_t) CHECK(uint16_t) CHECK(int32_t) CHECK(uint32_t) CHECK(int64_t)  \
  CHECK(uint64_t)

// Holds no state; the parameter is the core for which each test takes its program.
class IntegerFunctions : public testing::TestWithParam<uint32_t> {};

TEST_P(IntegerFunctions, RotateEqualsCAtEveryTypeAndWidth) {
  HostProgram &Program = sharedProgram(IntegerSource, GetParam());
  ASSERT_TRUE(Program.ok()) << Program.error();
// The lambda drops the third operand that check passes to every reference.
#define CHECK_ROTATE(T) checkFunction<T>(Program, "rotate", false, [](T A, T B, T) { return rotateReference(A, B); });
  FOR_EVERY_INTEGER_TYPE(CHECK_ROTATE)
#undef CHECK_ROTATE
}

TEST_P(IntegerFunctions, MadSatEqualsCAtEveryTypeAndWidth) {
  HostProgram &Program = sharedProgram(IntegerSource, GetParam());
  ASSERT_TRUE(Program.ok()) << Program.error();
#define CHECK_MAD_SAT(T) checkFunction<T>(Program, "mad_sat", true, madSatReference<T>);
  FOR_EVERY_INTEGER_TYPE(CHECK_MAD_SAT)
#undef CHECK_MAD_SAT
}

TEST_P(IntegerFunctions, HighHalvesOf64BitProductsEqualC) {
  HostProgram &Program = sharedProgram(IntegerSource, GetParam());
  ASSERT_TRUE(Program.ok()) << Program.error();
  // Only the 64-bit types are run, since IntegerSource defines mul_hi and mad_hi test functions
  // for long and ulong alone.
  checkFunction<int64_t>(Program, "mul_hi", false, [](int64_t A, int64_t B, int64_t) { return mulHiReference(A, B); });
  checkFunction<uint64_t>(Program, "mul_hi", false,
                          [](uint64_t A, uint64_t B, uint64_t) { return mulHiReference(A, B); });
  checkFunction<int64_t>(Program, "mad_hi", true, madHiReference<int64_t>);
  checkFunction<uint64_t>(Program, "mad_hi", true, madHiReference<uint64_t>);
}

TEST_P(IntegerFunctions, DpaSumsTheFourUnsignedByteProductsAndTheAccumulator) {
  HostProgram &Program = sharedProgram(IntegerSource, GetParam());
  ASSERT_TRUE(Program.ok()) << Program.error();
  // The uchar4 operands are passed as 32-bit words. Products pair equal byte positions and are
  // then summed, so the order of bytes in a word does not affect the result.
  auto *Run = Program.function<void(uint32_t *, const uint32_t *, const uint32_t *, const uint32_t *, uint32_t)>(
      "dpa_all");
  ASSERT_TRUE(Run);
  std::mt19937 Random(5);
  const size_t Count = 4096;
  LowMemory Memory;
  uint32_t *Out = Memory.allocate<uint32_t>(Count), *A = Memory.allocate<uint32_t>(Count),
           *B = Memory.allocate<uint32_t>(Count), *C = Memory.allocate<uint32_t>(Count);
  ASSERT_TRUE(Out && A && B && C);
  // Bytes of 255 everywhere and an accumulator near 2^32 wrap the sum.
  A[0] = B[0] = 0xffffffffu;
  // Four products of 255 * 255 make 260100; added to 2^32 - 1 they wrap to 260099.
  C[0] = 0xffffffffu;
  // Bytes of 128 against 127 separate unsigned from signed lanes: each unsigned product is 16256,
  // while a signed reading would make it negative.
  A[1] = 0x80808080u;
  B[1] = 0x7f7f7f7fu;
  for (size_t I = 2; I < Count; ++I) {
    A[I] = Random();
    B[I] = Random();
    C[I] = Random();
  }
  Run(Out, A, B, C, uint32_t(Count));
  for (size_t I = 0; I < Count; ++I) {
    // The sum is kept in uint32_t so that it wraps modulo 2^32 as the kernel's uint does.
    uint32_t Expected = C[I];
    for (unsigned Byte = 0; Byte < 4; ++Byte)
      Expected += ((A[I] >> (8 * Byte)) & 0xff) * ((B[I] >> (8 * Byte)) & 0xff);
    // Stops at the first mismatch, unlike check, which counts them all.
    ASSERT_EQ(Out[I], Expected) << std::hex << A[I] << " " << B[I] << " " << C[I];
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, IntegerFunctions, testing::ValuesIn(TestCores),
                         [](const testing::TestParamInfo<uint32_t> &Info) { return coreName(Info.param); });

} // namespace

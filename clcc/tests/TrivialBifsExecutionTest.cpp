//===- TrivialBifsExecutionTest.cpp - Rewritten built-ins against C -------===//
//
// The rewrites that yield plain IR run under LLVM's JIT on the host and are
// compared with C references. The kernels take pointers: each run loads its
// operands, calls the built-ins and stores the results. The 16-bit products
// are swept in full when VESK_EXHAUSTIVE is set, on a lattice otherwise.
//
//===----------------------------------------------------------------------===//

#include "CompilerTestSupport.h"
#include "HostJit.h"

#include "clcc/RewriteTrivialBifsPass.h"

#include "llvm/ExecutionEngine/Orc/LLJIT.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Verifier.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

using namespace clcc;
using namespace llvm;

namespace {

/// A module's kernels after the rewriting, compiled for the host.
class RewrittenKernels {
public:
  /// Rewrites IR for the triple; every call of a mangled built-in must be
  /// gone and the module must verify.
  RewrittenKernels(StringRef IR, StringRef Triple = "sarvoth32") {
    // The context comes first because the module is built inside it and must not outlive it. The
    // two are handed on together at the end of the constructor.
    auto Context = std::make_unique<LLVMContext>();
    std::unique_ptr<Module> M = parseModule(*Context, IR);
    if (!M)
      return;
    // The triple is set before the pass runs, so the pass works on a module that already carries
    // it. The IR texts of these tests name none themselves.
    M->setTargetTriple(Triple);
    // The legacy pass manager takes ownership of the pass it is given, so the bare new needs no
    // matching delete.
    legacy::PassManager Manager;
    Manager.add(new RewriteTrivialBifsPass(TrivialBifsOptions()));
    Manager.run(*M);
    std::string Problems;
    raw_string_ostream OS(Problems);
    // verifyModule returns true when the module is broken. OS.str() flushes the stream, so the
    // message holds the whole report.
    EXPECT_FALSE(verifyModule(*M, &OS)) << OS.str();
    // Only calls count as a failure: an unused declaration of a built-in may stay behind. The
    // kernels' own names must not begin with "_Z", or calls of them would be reported as well.
    for (Function &F : *M)
      for (User *U : F.users())
        if (F.getName().startswith("_Z") && isa<CallInst>(U))
          ADD_FAILURE() << F.getName().str() << " is still called";

    // Ownership of module and context moves away here, so every check on M has to come before this
    // line.
    Jit = compileForHost(std::move(M), std::move(Context));
  }

  // Kernel is a plain function type such as void(uint8_t *, const uint8_t *), and the result is a
  // pointer to it. The signature is not checked against the IR, so the caller must spell out the
  // kernel's parameters correctly.
  template <typename Kernel> Kernel *get(StringRef Name) { return lookupHostFunction<Kernel>(Jit.get(), Name); }

private:
  // Owns the compiled code. Pointers from get() are valid only while this object lives, which is
  // why each test keeps its RewrittenKernels in a local variable until the end.
  std::unique_ptr<orc::LLJIT> Jit;
};

// Little-endian with 32-bit pointers. The closing newline lets kernel texts be appended directly.
const char *const Layout = "target datalayout = \"e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64\"\n";

/// One kernel over pointers of type T: results[i] = builtin(operands...).
std::string kernel(StringRef Name, StringRef Type, StringRef Callee, unsigned Operands, StringRef ResultType = "") {
  // An empty ResultType means that the built-in returns its operand type. Widening calls name it:
  // "i16" operands with the result "i32" for upsample.
  const std::string Result = ResultType.empty() ? Type.str() : ResultType.str();
  // For the name "hs", type "i32" and two operands, the header becomes "define void @hs(i32* %out,
  // i32* %p0, i32* %p1)". The result pointer comes first, and the function types passed to get()
  // follow that order.
  std::string Text = "define void @" + Name.str() + "(" + Result + "* %out";
  for (unsigned I = 0; I < Operands; ++I)
    Text += ", " + Type.str() + "* %p" + std::to_string(I);
  Text += ") {\n";
  std::string Arguments;
  for (unsigned I = 0; I < Operands; ++I) {
    // Alignment 1 lets the tests pass ordinary local arrays. Without it a load of <16 x i8> would
    // assume the vector's natural alignment, which a uint8_t[16] on the stack need not have.
    Text += "  %v" + std::to_string(I) + " = load " + Type.str() + ", " + Type.str() + "* %p" + std::to_string(I) +
            ", align 1\n";
    Arguments += (I ? ", " : "") + Type.str() + " %v" + std::to_string(I);
  }
  Text += "  %r = call " + Result + " @" + Callee.str() + "(" + Arguments + ")\n";
  Text += "  store " + Result + " %r, " + Result + "* %out, align 1\n  ret void\n}\n";
  std::string Parameters;
  // The declaration repeats the operand type without value names. Each kernel text declares its
  // own callee, and LLVM's parser rejects a second declaration of one name, so two kernels joined
  // into one module must call different built-ins.
  for (unsigned I = 0; I < Operands; ++I)
    Parameters += (I ? ", " : "") + Type.str();
  Text += "declare " + Result + " @" + Callee.str() + "(" + Parameters + ")\n";
  return Text;
}

using Binary8 = void(uint8_t *, const uint8_t *, const uint8_t *);
using Ternary8 = void(uint8_t *, const uint8_t *, const uint8_t *, const uint8_t *);

// Covers all 65536 operand pairs: 256 values of a, 16 starting values of b, and 16 lanes that fill
// the gaps between those starts.
TEST(TrivialBifsExecutionTest, MultiplyHighOfBytesExhaustive) {
  RewrittenKernels Kernels(std::string(Layout) + kernel("hs", "<16 x i8>", "_Z6mul_hiDv16_cS_", 2) +
                           kernel("hu", "<16 x i8>", "_Z6mul_hiDv16_hS_", 2) +
                           kernel("ms", "<16 x i8>", "_Z6mad_hiDv16_cS_S_", 3));
  auto *SignedHigh = Kernels.get<Binary8>("hs");
  auto *UnsignedHigh = Kernels.get<Binary8>("hu");
  auto *SignedAdd = Kernels.get<Ternary8>("ms");
  ASSERT_TRUE(SignedHigh && UnsignedHigh && SignedAdd);
  // Mismatches are counted and checked once at the end, so a broken rewrite gives one failure
  // instead of up to 196608 messages.
  unsigned Failures = 0;
  for (unsigned A = 0; A < 256; ++A) {
    for (unsigned B0 = 0; B0 < 256; B0 += 16) {
      uint8_t As[16], Bs[16], Cs[16], Out[16];
      for (unsigned L = 0; L < 16; ++L) {
        As[L] = uint8_t(A);
        Bs[L] = uint8_t(B0 + L);
        // The addend changes with both a and the lane and wraps to a byte: for a = 37 and lane 0,
        // 259 becomes 3.
        Cs[L] = uint8_t(A * 7 + L);
      }
      // The operands -1 and 1 tell the two variants apart. Signed, the product -1 shifted right by
      // 8 stays -1, or 0xff; unsigned, 255 * 1 shifted right by 8 is 0.
      SignedHigh(Out, As, Bs);
      for (unsigned L = 0; L < 16; ++L)
        Failures += Out[L] != uint8_t((int8_t(As[L]) * int8_t(Bs[L])) >> 8);
      UnsignedHigh(Out, As, Bs);
      for (unsigned L = 0; L < 16; ++L)
        Failures += Out[L] != uint8_t((As[L] * Bs[L]) >> 8);
      // The sum is cut to a byte, so the reference expects wrapping, not saturation.
      SignedAdd(Out, As, Bs, Cs);
      for (unsigned L = 0; L < 16; ++L)
        Failures += Out[L] != uint8_t(((int8_t(As[L]) * int8_t(Bs[L])) >> 8) + Cs[L]);
    }
  }
  EXPECT_EQ(Failures, 0u);
}

TEST(TrivialBifsExecutionTest, MultiplyHighOfHalfWords) {
  RewrittenKernels Kernels(std::string(Layout) + kernel("hs", "<8 x i16>", "_Z6mul_hiDv8_sS_", 2) +
                           kernel("hu", "<8 x i16>", "_Z6mul_hiDv8_tS_", 2));
  using Binary16 = void(uint16_t *, const uint16_t *, const uint16_t *);
  auto *SignedHigh = Kernels.get<Binary16>("hs");
  auto *UnsignedHigh = Kernels.get<Binary16>("hu");
  ASSERT_TRUE(SignedHigh && UnsignedHigh);
  // Every pair when asked for; otherwise every a against a lattice of b.
  const unsigned Step = getenv("VESK_EXHAUSTIVE") ? 8 : 8 * 127;
  // With a step of 8 the eight lanes meet every b. With 8 * 127 = 1016 there are 65 starts, hence
  // 520 values of b for each a. Both steps are multiples of 8, so B0 + L stays below 65536. The
  // variable only has to exist; its value is not looked at.
  unsigned Failures = 0;
  // The counters are 32 bits wide because a uint16_t would wrap from 65535 to 0 and the loop would
  // never end.
  for (uint32_t A = 0; A < 65536; ++A) {
    for (uint32_t B0 = 0; B0 < 65536; B0 += Step) {
      uint16_t As[8], Bs[8], Out[8];
      for (unsigned L = 0; L < 8; ++L) {
        As[L] = uint16_t(A);
        Bs[L] = uint16_t(B0 + L);
      }
      SignedHigh(Out, As, Bs);
      for (unsigned L = 0; L < 8; ++L)
        Failures += Out[L] != uint16_t((int32_t(int16_t(As[L])) * int16_t(Bs[L])) >> 16);
      // The reference widens to uint32_t before multiplying. Both operands would otherwise be
      // promoted to int, and 65535 * 65535 overflows that.
      UnsignedHigh(Out, As, Bs);
      for (unsigned L = 0; L < 8; ++L)
        Failures += Out[L] != uint16_t((uint32_t(As[L]) * Bs[L]) >> 16);
    }
  }
  EXPECT_EQ(Failures, 0u);
}

TEST(TrivialBifsExecutionTest, WordArithmetic) {
  RewrittenKernels Kernels(std::string(Layout) + kernel("hs", "i32", "_Z6mul_hiii", 2) +
                           kernel("hu", "i32", "_Z6mul_hijj", 2) + kernel("ma", "i32", "_Z6mad_hijjj", 3) +
                           kernel("m24", "i32", "_Z5mul24ii", 2) + kernel("a24", "<2 x i32>", "_Z5mad24Dv2_jS_S_", 3) +
                           kernel("us", "i16", "_Z8upsamplesj", 2, "i32") +
                           kernel("ub", "i8", "_Z8upsamplech", 2, "i16") +
                           kernel("uw", "i32", "_Z8upsampleij", 2, "i64"));
  using Binary32 = void(uint32_t *, const uint32_t *, const uint32_t *);
  using Ternary32 = void(uint32_t *, const uint32_t *, const uint32_t *, const uint32_t *);
  auto *SignedHigh = Kernels.get<Binary32>("hs");
  auto *UnsignedHigh = Kernels.get<Binary32>("hu");
  auto *AddHigh = Kernels.get<Ternary32>("ma");
  auto *Multiply24 = Kernels.get<Binary32>("m24");
  auto *Add24 = Kernels.get<Ternary32>("a24");
  auto *Upsample16 = Kernels.get<void(uint32_t *, const uint16_t *, const uint16_t *)>("us");
  auto *Upsample8 = Kernels.get<void(uint16_t *, const uint8_t *, const uint8_t *)>("ub");
  auto *Upsample32 = Kernels.get<void(uint64_t *, const uint32_t *, const uint32_t *)>("uw");
  ASSERT_TRUE(SignedHigh && UnsignedHigh && AddHigh && Multiply24 && Add24 && Upsample16 && Upsample8 && Upsample32);

  // The fixed seed gives the same operands in every run, so a failure can be repeated.
  std::mt19937 Random(28);
  // The hand-picked values sit at the edges: zero, the signed and unsigned limits, and the two
  // sides of the 24-bit boundary.
  std::vector<uint32_t> Values{0, 1, 2, 0x7fffffff, 0x80000000, 0xffffffff, 0x00ffffff, 0x01000000};
  for (unsigned I = 0; I < 2000; ++I)
    Values.push_back(Random());
  unsigned Failures = 0;
  for (size_t I = 0; I < Values.size(); ++I) {
    // The list has 2008 entries, and neither 7 nor 13 shares a factor with that, so B and C each
    // run through the whole list once in a different order. For I = 0 the entries are 0, 3 and 5:
    // 0, 0x7fffffff and 0xffffffff.
    const uint32_t A = Values[I], B = Values[(I * 7 + 3) % Values.size()], C = Values[(I * 13 + 5) % Values.size()];
    // Two elements because the mad24 kernel stores a <2 x i32>. The scalar kernels write only the
    // first.
    uint32_t Out[2];
    SignedHigh(Out, &A, &B);
    Failures += Out[0] != uint32_t((int64_t(int32_t(A)) * int32_t(B)) >> 32);
    UnsignedHigh(Out, &A, &B);
    Failures += Out[0] != uint32_t((uint64_t(A) * B) >> 32);
    AddHigh(Out, &A, &B, &C);
    Failures += Out[0] != uint32_t(((uint64_t(A) * B) >> 32) + C);
    // The full 32-bit product, also of values beyond 24 bits.
    Multiply24(Out, &A, &B);
    Failures += Out[0] != A * B;
    // The second lane takes the same three values rotated by one, so swapped or repeated lanes
    // give a different result.
    const uint32_t As[2] = {A, B}, Bs[2] = {B, C}, Cs[2] = {C, A};
    Add24(Out, As, Bs, Cs);
    Failures += Out[0] != A * B + C || Out[1] != B * C + A;

    // The narrow operands are the low bits of A and B: 0x01000000 gives 0, 0x00ffffff gives
    // 0xffff.
    const uint16_t High16 = uint16_t(A), Low16 = uint16_t(B);
    uint32_t Wide;
    Upsample16(&Wide, &High16, &Low16);
    Failures += Wide != (uint32_t(High16) << 16 | Low16);
    const uint8_t High8 = uint8_t(A), Low8 = uint8_t(B);
    uint16_t Half;
    Upsample8(&Half, &High8, &Low8);
    Failures += Half != uint16_t(High8 << 8 | Low8);
    uint64_t Long;
    // The first operand supplies the upper half. The reference widens A before shifting, since
    // shifting a 32-bit value by 32 is undefined.
    Upsample32(&Long, &A, &B);
    Failures += Long != (uint64_t(A) << 32 | B);
  }
  EXPECT_EQ(Failures, 0u);

  // upsample(-1, 255) is -1 as a short.
  const uint8_t MinusOne = 0xff, All = 0xff;
  uint16_t Half = 0;
  Upsample8(&Half, &MinusOne, &All);
  EXPECT_EQ(int16_t(Half), -1);
}

// Checks each predicate in both its forms: the scalar built-in answers 1 for true, the vector
// built-in answers -1, all bits set, in each true lane.
TEST(TrivialBifsExecutionTest, RelationalTestsWithNaNs) {
  struct Test {
    const char *Name;
    bool (*Reference)(float, float);
  };
  // The references spell out the NaN cases: isnotequal is true when either side is a NaN, while
  // islessgreater is false although it also reads as "not equal".
  const Test Tests[] = {
      {"isequal", [](float A, float B) { return A == B; }},
      {"isnotequal", [](float A, float B) { return !(A == B); }},
      {"isgreater", [](float A, float B) { return A > B; }},
      {"isgreaterequal", [](float A, float B) { return A >= B; }},
      {"isless", [](float A, float B) { return A < B; }},
      {"islessequal", [](float A, float B) { return A <= B; }},
      {"islessgreater", [](float A, float B) { return A < B || A > B; }},
      {"isordered", [](float A, float B) { return A == A && B == B; }},
      {"isunordered", [](float A, float B) { return A != A || B != B; }},
      {"isnan", [](float A, float) { return A != A; }},
  };
  std::string IR = Layout;
  for (const Test &T : Tests) {
    const std::string Name = T.Name;
    const bool One = Name == "isnan";
    // The mangled name carries the length of the plain one: "isequal" becomes "_Z7isequalff" for
    // scalars and "_Z7isequalDv4_fS_" for vectors, where S_ repeats the vector type. isnan has a
    // single parameter, hence "_Z5isnanf".
    const std::string Mangled = "_Z" + std::to_string(Name.size()) + Name;
    IR += kernel(Name + "_s", "float", Mangled + (One ? "f" : "ff"), One ? 1 : 2, "i32");
    IR += kernel(Name + "_v", "<4 x float>", Mangled + (One ? "Dv4_f" : "Dv4_fS_"), One ? 1 : 2, "<4 x i32>");
  }
  RewrittenKernels Kernels(IR);
  const float NaN = std::numeric_limits<float>::quiet_NaN(), Inf = std::numeric_limits<float>::infinity();
  // Both zeros are present because they must compare equal, and both infinities because they are
  // ordered values. Loops below rely on the count of 9.
  const float Values[] = {NaN, -Inf, -1.5f, -0.0f, 0.0f, 1.0f, 1.5f, Inf, -NaN};
  for (const Test &T : Tests) {
    const std::string Name = T.Name;
    using Binary = void(int32_t *, const float *, const float *);
    using Unary = void(int32_t *, const float *);
    const bool One = Name == "isnan";
    auto *ScalarKernel = Kernels.get<Binary>(Name + "_s");
    auto *VectorKernel = Kernels.get<Binary>(Name + "_v");
    ASSERT_TRUE(ScalarKernel && VectorKernel) << Name;
    // All kernels are looked up as Binary so that one loop serves them. The isnan kernel really
    // has one operand pointer, so its pointer is cast back to that type before the call.
    auto Scalar = [&](int32_t *Out, const float *A, const float *B) {
      One ? reinterpret_cast<Unary *>(ScalarKernel)(Out, A) : ScalarKernel(Out, A, B);
    };
    auto Vector = [&](int32_t *Out, const float *A, const float *B) {
      One ? reinterpret_cast<Unary *>(VectorKernel)(Out, A) : VectorKernel(Out, A, B);
    };
    for (float A : Values) {
      float Bs[4], As[4] = {A, A, A, A};
      // Starts 0, 4 and 8 give twelve lanes over nine values. The last round takes entry 8 and
      // wraps to 0, 1 and 2, so each A meets each value.
      for (unsigned First = 0; First < 9; First += 4) {
        for (unsigned L = 0; L < 4; ++L)
          Bs[L] = Values[(First + L) % 9];
        int32_t Out[4];
        Vector(Out, As, Bs);
        for (unsigned L = 0; L < 4; ++L) {
          EXPECT_EQ(Out[L], T.Reference(A, Bs[L]) ? -1 : 0) << Name << "(" << A << ", " << Bs[L] << ") in a vector";
          // 7 is neither valid answer, so a kernel that stores nothing fails. This variable hides
          // the bool One here, but the Scalar lambda still refers to the bool.
          int32_t One = 7;
          Scalar(&One, &A, &Bs[L]);
          EXPECT_EQ(One, T.Reference(A, Bs[L]) ? 1 : 0) << Name << "(" << A << ", " << Bs[L] << ")";
        }
      }
    }
  }
}

TEST(TrivialBifsExecutionTest, SelectAllAny) {
  // The vector select is written out by hand because kernel() gives all operands one type, and
  // here the mask is <4 x i32> beside <4 x float> values.
  RewrittenKernels Kernels(std::string(Layout) +
                           "define void @sel_v(<4 x float>* %out, <4 x float>* %a, <4 x float>* %b, <4 x i32>* %c) {\n"
                           "  %va = load <4 x float>, <4 x float>* %a, align 4\n"
                           "  %vb = load <4 x float>, <4 x float>* %b, align 4\n"
                           "  %vc = load <4 x i32>, <4 x i32>* %c, align 4\n"
                           "  %r = call <4 x float> @_Z6selectDv4_fS_Dv4_i(<4 x float> %va, <4 x float> %vb, <4 x i32> %vc)\n"
                           "  store <4 x float> %r, <4 x float>* %out, align 4\n  ret void\n}\n"
                           "declare <4 x float> @_Z6selectDv4_fS_Dv4_i(<4 x float>, <4 x float>, <4 x i32>)\n" +
                           kernel("sel_s", "i32", "_Z6selectiii", 3) +
                           kernel("all", "<3 x i32>", "_Z3allDv3_i", 1, "i32") +
                           kernel("any", "<16 x i8>", "_Z3anyDv16_c", 1, "i32") +
                           kernel("all_s", "i16", "_Z3alls", 1, "i32"));
  auto *SelectVector = Kernels.get<void(float *, const float *, const float *, const int32_t *)>("sel_v");
  auto *SelectScalar = Kernels.get<void(int32_t *, const int32_t *, const int32_t *, const int32_t *)>("sel_s");
  auto *All3 = Kernels.get<void(int32_t *, const int32_t *)>("all");
  auto *Any16 = Kernels.get<void(int32_t *, const int8_t *)>("any");
  auto *AllScalar = Kernels.get<void(int32_t *, const int16_t *)>("all_s");
  ASSERT_TRUE(SelectVector && SelectScalar && All3 && Any16 && AllScalar);

  std::mt19937 Random(5);
  for (unsigned I = 0; I < 500; ++I) {
    float A[4], B[4], Out[4];
    int32_t C[4];
    for (unsigned L = 0; L < 4; ++L) {
      // A is never negative and B never positive, so taking the wrong side shows up unless both
      // are zero.
      A[L] = float(Random() % 100);
      B[L] = -float(Random() % 100);
      // The random right shift spreads the masks over all magnitudes. A shift by 31 leaves only 0
      // or -1, so the scalar select also meets a zero mask, which plain random words would hardly
      // ever provide.
      C[L] = int32_t(Random()) >> (Random() % 32);
    }
    SelectVector(Out, A, B, C);
    for (unsigned L = 0; L < 4; ++L)
      EXPECT_EQ(Out[L], C[L] < 0 ? B[L] : A[L]) << "the sign bit of each mask element selects";
    int32_t Scalar;
    // The two forms differ on a positive mask: for 5 the vector form keeps the first operand, as
    // the sign bit is clear, while the scalar form takes the second.
    SelectScalar(&Scalar, &C[0], &C[1], &C[2]);
    EXPECT_EQ(Scalar, C[2] ? C[1] : C[0]) << "a scalar mask selects when not zero";

    // Vectors of 3 and 16 elements: the padding lane of 3 is never read.
    int32_t Three[4] = {C[0], C[1], C[2], -1};
    int32_t Result;
    All3(&Result, Three);
    EXPECT_EQ(Result, C[0] < 0 && C[1] < 0 && C[2] < 0);
    int8_t Bytes[16];
    bool AnyNegative = false;
    for (unsigned L = 0; L < 16; ++L) {
      // About one byte in eight comes out negative, so some 12 percent of the vectors have none
      // and both answers are exercised. With plain random bytes that would happen about once in
      // 65536 vectors.
      Bytes[L] = int8_t(Random() % 4 == 0 ? Random() : Random() % 128);
      AnyNegative |= Bytes[L] < 0;
    }
    Any16(&Result, Bytes);
    EXPECT_EQ(Result, AnyNegative);
    // The conversion keeps the low 16 bits, so bit 15 of C[3] decides the expected answer, not its
    // own sign: 0x8000 is positive as an int and negative as a short.
    const int16_t Short = int16_t(C[3]);
    AllScalar(&Result, &Short);
    EXPECT_EQ(Result, Short < 0);
  }
}

TEST(TrivialBifsExecutionTest, GenericShufflesWithRandomMasks) {
  std::string IR = Layout;
  const unsigned Counts[] = {2, 3, 4, 8, 16};
  for (unsigned N : Counts) {
    // For N = 4 these are "<4 x i32>" and "Dv4_j", which lead to the callees "_Z7shuffleDv4_jS_"
    // and "_Z8shuffle2Dv4_jS_S_".
    const std::string V = "<" + std::to_string(N) + " x i32>", Code = "Dv" + std::to_string(N) + "_j";
    // One kernel per width runs both built-ins on the same inputs and mask, and stores the results
    // through %out and %out2.
    IR += "define void @s" + std::to_string(N) + "(" + V + "* %out, " + V + "* %x, " + V + "* %y, " + V +
          "* %m, " + V + "* %out2) {\n  %vx = load " + V + ", " + V + "* %x, align 4\n  %vy = load " + V + ", " + V +
          "* %y, align 4\n  %vm = load " + V + ", " + V + "* %m, align 4\n  %r = call " + V + " @_Z7shuffle" + Code + "S_(" + V +
          " %vx, " + V + " %vm)\n  store " + V + " %r, " + V + "* %out\n  %r2 = call " + V + " @_Z8shuffle2" +
          Code + "S_S_(" + V + " %vx, " + V + " %vy, " + V + " %vm)\n  store " + V + " %r2, " + V +
          "* %out2, align 4\n  ret void\n}\n" + "declare " + V + " @_Z7shuffle" + Code + "S_(" + V + ", " + V + ")\n" +
          "declare " + V + " @_Z8shuffle2" + Code + "S_S_(" + V + ", " + V + ", " + V + ")\n";
  }
  RewrittenKernels Kernels(IR);
  std::mt19937 Random(45);
  for (unsigned N : Counts) {
    auto *Shuffle = Kernels.get<void(uint32_t *, const uint32_t *, const uint32_t *, const uint32_t *, uint32_t *)>(
        "s" + std::to_string(N));
    ASSERT_TRUE(Shuffle);
    // OpenCL keeps the low bits of each index: enough for one input, twice as many for two.
    const unsigned Bits = N == 3 ? 2 : unsigned(std::log2(N));
    // The mask elements are full random words, so their high bits are nearly always set and the
    // rewritten code has to discard them itself.
    for (unsigned Round = 0; Round < 200; ++Round) {
      uint32_t X[16], Y[16], Mask[16], Out[16], Out2[16];
      for (unsigned L = 0; L < 16; ++L) {
        X[L] = Random();
        Y[L] = Random();
        Mask[L] = Random();
      }
      Shuffle(Out, X, Y, Mask, Out2);
      for (unsigned L = 0; L < N; ++L) {
        // For N = 4 the masks are 3 and 7. An index ending in binary 110 selects X[2] in the
        // one-input shuffle and, as 6, Y[2] in the two-input one.
        const uint32_t One = Mask[L] & ((1u << Bits) - 1), Two = Mask[L] & ((2u << Bits) - 1);
        // This bound matters only for N = 3, where two bits can give 3 and three bits can give 6
        // or 7. Those indices name no element, so such lanes are left unchecked.
        if (One < N)
          EXPECT_EQ(Out[L], X[One]) << "shuffle of " << N << ", lane " << L;
        if (Two < 2 * N)
          EXPECT_EQ(Out2[L], Two < N ? X[Two] : Y[Two - N]) << "shuffle2 of " << N << ", lane " << L;
      }
    }
  }
}

TEST(TrivialBifsExecutionTest, ThreeElementLoadsAndStores) {
  // Written by hand because these built-ins mix an index, a pointer and a vector, which kernel()
  // cannot express.
  RewrittenKernels Kernels(std::string(Layout) +
                           "define void @load3(<3 x float>* %out, float* %p, i32 %i) {\n"
                           "  %r = call <3 x float> @_Z6vload3jPKf(i32 %i, float* %p)\n"
                           "  store <3 x float> %r, <3 x float>* %out, align 4\n  ret void\n}\n"
                           "define void @store3(<3 x float>* %in, float* %p, i32 %i) {\n"
                           "  %v = load <3 x float>, <3 x float>* %in, align 4\n"
                           "  call void @_Z7vstore3Dv3_fjPf(<3 x float> %v, i32 %i, float* %p)\n  ret void\n}\n"
                           "define void @load4(<4 x i16>* %out, i16* %p, i32 %i) {\n"
                           "  %r = call <4 x i16> @_Z6vload4jPKs(i32 %i, i16* %p)\n"
                           "  store <4 x i16> %r, <4 x i16>* %out, align 2\n  ret void\n}\n"
                           "declare <3 x float> @_Z6vload3jPKf(i32, float*)\n"
                           "declare void @_Z7vstore3Dv3_fjPf(<3 x float>, i32, float*)\n"
                           "declare <4 x i16> @_Z6vload4jPKs(i32, i16*)\n",
                           "opencl64");
  auto *Load3 = Kernels.get<void(float *, const float *, uint32_t)>("load3");
  auto *Store3 = Kernels.get<void(const float *, float *, uint32_t)>("store3");
  auto *Load4 = Kernels.get<void(int16_t *, const int16_t *, uint32_t)>("load4");
  ASSERT_TRUE(Load3 && Store3 && Load4);
  float Data[32];
  for (unsigned I = 0; I < 32; ++I)
    Data[I] = float(I);
  // The last group, 9, reads elements 27 to 29, within the 32 of Data.
  for (uint32_t Group = 0; Group < 10; ++Group) {
    // Four elements, because a three-element vector takes the space of four in OpenCL.
    float Out[4] = {-1, -1, -1, -1};
    Load3(Out, Data, Group);
    EXPECT_EQ(Out[0], float(3 * Group));
    EXPECT_EQ(Out[2], float(3 * Group + 2));
  }
  // 12 bytes written at 3i elements, the neighbours untouched.
  float Memory[16] = {};
  // The 99 stands in the padding position. If the store wrote four lanes it would land in
  // Memory[9], where the loop below expects 0.
  const float Value[4] = {1.5f, 2.5f, 3.5f, 99.0f};
  Store3(Value, Memory, 2);
  for (unsigned I = 0; I < 16; ++I)
    EXPECT_EQ(Memory[I], I == 6 ? 1.5f : I == 7 ? 2.5f : I == 8 ? 3.5f : 0.0f) << I;
  int16_t Shorts[16], Four[4];
  for (int16_t I = 0; I < 16; ++I)
    Shorts[I] = int16_t(100 + I);
  // The index counts whole vectors: 3 means elements 12 to 15, which hold 112 to 115.
  Load4(Four, Shorts, 3);
  EXPECT_EQ(Four[0], 112);
  EXPECT_EQ(Four[3], 115);
}

TEST(TrivialBifsExecutionTest, PlainCastConversions) {
  // A mangled name does not carry the return type, so each conversion passes its result type to
  // kernel() explicitly.
  RewrittenKernels Kernels(std::string(Layout) + kernel("c2i", "i32", "_Z12convert_chari", 1, "i8") +
                           kernel("u2l", "i32", "_Z13convert_ulongj", 1, "i64") +
                           kernel("i2l", "i32", "_Z12convert_longi", 1, "i64") +
                           kernel("i2f", "<4 x i32>", "_Z14convert_float4Dv4_i", 1, "<4 x float>") +
                           kernel("u2f", "i32", "_Z13convert_floatj", 1, "float") +
                           kernel("f2i", "float", "_Z15convert_int_rtzf", 1, "i32") +
                           kernel("d2f", "double", "_Z13convert_floatd", 1, "float") +
                           kernel("f2d", "float", "_Z14convert_doublef", 1, "double") +
                           kernel("as", "<4 x i8>", "_Z8as_floatDv4_c", 1, "float"),
                           "opencl64");
  auto *CharOfInt = Kernels.get<void(int8_t *, const int32_t *)>("c2i");
  auto *UlongOfUint = Kernels.get<void(uint64_t *, const uint32_t *)>("u2l");
  auto *LongOfInt = Kernels.get<void(int64_t *, const int32_t *)>("i2l");
  auto *Float4OfInt4 = Kernels.get<void(float *, const int32_t *)>("i2f");
  auto *FloatOfUint = Kernels.get<void(float *, const uint32_t *)>("u2f");
  auto *IntOfFloat = Kernels.get<void(int32_t *, const float *)>("f2i");
  auto *FloatOfDouble = Kernels.get<void(float *, const double *)>("d2f");
  auto *DoubleOfFloat = Kernels.get<void(double *, const float *)>("f2d");
  auto *FloatOfBytes = Kernels.get<void(float *, const uint8_t *)>("as");
  ASSERT_TRUE(CharOfInt && UlongOfUint && LongOfInt && Float4OfInt4 && FloatOfUint && IntOfFloat && FloatOfDouble &&
              DoubleOfFloat && FloatOfBytes);
  std::mt19937 Random(9);
  for (unsigned I = 0; I < 1000; ++I) {
    // U and S are the same 32 bits read unsigned and signed, which separates zero from sign
    // extension: 0xffffffff must widen to 4294967295 through convert_ulong and to -1 through
    // convert_long.
    const uint32_t U = Random();
    const int32_t S = int32_t(U);
    int8_t Char;
    CharOfInt(&Char, &S);
    // The plain conversion truncates and does not saturate: 300 gives 44, not 127.
    EXPECT_EQ(Char, int8_t(S));
    uint64_t Ulong;
    UlongOfUint(&Ulong, &U);
    EXPECT_EQ(Ulong, uint64_t(U));
    int64_t Long;
    LongOfInt(&Long, &S);
    EXPECT_EQ(Long, int64_t(S));
    const int32_t Four[4] = {S, -S, S / 3, 7};
    float Floats[4];
    Float4OfInt4(Floats, Four);
    for (unsigned L = 0; L < 4; ++L)
      EXPECT_EQ(Floats[L], float(Four[L]));
    float Float;
    // Most random values need more than the 24 bits of a float's significand, so exact equality
    // also demands the same rounding as the host's cast.
    FloatOfUint(&Float, &U);
    EXPECT_EQ(Float, float(U));
    // The remainder keeps the value within about a million, where the fraction is still exact in a
    // float and the conversion to int is defined. Negative values check the direction: -5 + 0.75
    // is -4.25 and must give -4, where rounding down would give -5.
    const float InRange = float(S % 1000000) + 0.75f;
    int32_t Int;
    IntOfFloat(&Int, &InRange);
    EXPECT_EQ(Int, int32_t(InRange));
    // Dividing by 7 mostly leaves a fraction that no float can hold, so the narrowing has to
    // round.
    const double Double = double(S) / 7.0;
    FloatOfDouble(&Float, &Double);
    EXPECT_EQ(Float, float(Double));
    double Back;
    // Takes the Float just written by the narrowing above, so the order of the two steps matters.
    // Widening is exact.
    DoubleOfFloat(&Back, &Float);
    EXPECT_EQ(Back, double(Float));
    uint8_t Bytes[4];
    std::memcpy(Bytes, &U, 4);
    FloatOfBytes(&Float, Bytes);
    // The bytes are compared because random bits can form a NaN, which would be unequal even to
    // itself as a float.
    EXPECT_EQ(std::memcmp(&Float, &U, 4), 0);
  }
}

} // namespace

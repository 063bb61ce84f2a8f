//===- IRPassesExecutionTest.cpp - Rewritten IR against the original -------===//
//
// The scalariser, the memory-call loops and the element constant
// propagation must not change what a function computes: the original and
// the rewritten function both run under LLVM's JIT on the host, on the same
// seeded inputs, and their results must be equal (NaNs equal to any NaN).
//
//===----------------------------------------------------------------------===//

#include "HostJit.h"
#include "SarvothIRPasses.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/SourceMgr.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace llvm;

namespace {

/// IR compiled for the host, after MakePass's pass when given; the
/// rewritten module must verify.
std::unique_ptr<orc::LLJIT> compile(const std::string &IR, const std::function<Pass *()> &MakePass) {
  // On the heap because ownership passes to the JIT together with the module. Declared before the
  // module, it is also destroyed after it on the early returns.
  auto Context = std::make_unique<LLVMContext>();
  SMDiagnostic Error;
  std::unique_ptr<Module> M = parseAssemblyString(IR, Error, *Context);
  if (!M) {
    ADD_FAILURE() << Error.getMessage().str() << " at line " << Error.getLineNo() << "\n" << IR;
    return nullptr;
  }
  // An empty MakePass means the IR is compiled as written, which is how the reference side is
  // made.
  if (MakePass) {
    legacy::PassManager Manager;
    Manager.add(MakePass());
    Manager.run(*M);
    std::string Problems;
    raw_string_ostream OS(Problems);
    // A true result means the module is broken. Stopping here reports the verifier's message
    // instead of handing malformed IR to the code generator.
    if (verifyModule(*M, &OS)) {
      ADD_FAILURE() << OS.str();
      return nullptr;
    }
  }
  return clcc::compileForHost(std::move(M), std::move(Context));
}

// Fn is a function type such as VectorKernel, so the result can be called directly with that
// signature. Nothing checks it against the IR, so the two have to be kept in step by hand.
template <typename Fn> Fn *lookup(orc::LLJIT *Jit, StringRef Name) { return clcc::lookupHostFunction<Fn>(Jit, Name); }

/// A function of IR compiled for the host as written, and again after a
/// pass.
class Twins {
public:
  // The text is parsed twice into separate contexts and JITs, so the pass cannot touch the
  // reference side and both copies may export the same function name.
  Twins(const std::string &IR, const std::function<Pass *()> &MakePass)
      : Original(compile(IR, nullptr)), Rewritten(compile(IR, MakePass)) {}

  // The first pointer is the reference and the second the rewritten function. Both point into code
  // owned by the JITs below, so they must not be used after this object is gone.
  template <typename Fn> std::pair<Fn *, Fn *> get(StringRef Name) {
    return {lookup<Fn>(Original.get(), Name), lookup<Fn>(Rewritten.get(), Name)};
  }

private:
  std::unique_ptr<orc::LLJIT> Original, Rewritten;
};

// Put in front of the kernels so that the passes see 32-bit pointers and native integers of 8, 16,
// 32 and 64 bits.
const char *const Layout = "target datalayout = \"e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64\"\n";

// Spells a vector constant with equal lanes: element i8, two lanes and value 1 give "<i8 1, i8
// 1>".
std::string splat(const std::string &Element, unsigned Lanes, const std::string &Value) {
  std::string Text = "<";
  for (unsigned L = 0; L < Lanes; ++L)
    Text += (L ? ", " : "") + Element + " " + Value;
  return Text + ">";
}

/// A shuffle mask mixing both operands. (An undefined lane would make the
/// results differ legitimately.)
std::string mixMask(unsigned Lanes) {
  // Lane L takes index (3L + 1) mod 2N, so the index stays within the two operands. Four lanes
  // give 1, 4, 7, 2, where 4 and 7 pick from the second operand.
  std::string Text = "<";
  for (unsigned L = 0; L < Lanes; ++L)
    Text += std::string(L ? ", " : "") + "i32 " + std::to_string((L * 3 + 1) % (2 * Lanes));
  return Text + ">";
}

/// Generic integer operations on <Lanes x iBits>: arithmetic, logic,
/// shifts, division, compares, selects, shuffles, element inserts and
/// extracts, and casts through the neighbouring width.
std::string integerKernel(unsigned Bits, unsigned Lanes) {
  const std::string E = "i" + std::to_string(Bits), N = std::to_string(Lanes);
  const std::string T = "<" + N + " x " + E + ">";
  // Widths 8 and 16 go through the doubled width. 32 goes through 16 instead, so the kernel takes
  // a narrowing route there and the cast sequence further down has to differ.
  const std::string Wide = "<" + N + " x i" + std::to_string(Bits == 32 ? 16 : Bits * 2) + ">";
  const bool Narrowing = Bits == 32;
  std::string Text = "define void @k(" + T + "* %out, " + T + "* %pa, " + T + "* %pb) {\n";
  // Alignment 1 matches the byte vectors the test passes in, which promise no vector alignment.
  Text += "  %a = load " + T + ", " + T + "* %pa, align 1\n";
  Text += "  %b = load " + T + ", " + T + "* %pb, align 1\n";
  Text += "  %s = add " + T + " %a, %b\n";
  Text += "  %m = mul " + T + " %s, %a\n";
  Text += "  %d = sub " + T + " %m, %b\n";
  Text += "  %x = xor " + T + " %d, %a\n";
  // The shift amount is one, below each tested width. A shift by the full width or more would give
  // poison, and the two sides could then differ legitimately.
  Text += "  %sh = lshr " + T + " %x, " + splat(E, Lanes, "1") + "\n";
  // Setting the low bit makes each divisor lane nonzero. Division by zero is undefined, so without
  // this the random inputs would make the comparison meaningless.
  Text += "  %o = or " + T + " %b, " + splat(E, Lanes, "1") + "\n";
  Text += "  %q = udiv " + T + " %sh, %o\n";
  Text += "  %r = urem " + T + " %x, %o\n";
  Text += "  %c = icmp slt " + T + " %q, %r\n";
  Text += "  %sel = select <" + N + " x i1> %c, " + T + " %q, " + T + " %r\n";
  Text += "  %shuf = shufflevector " + T + " %sel, " + T + " %a, <" + N + " x i32> " + mixMask(Lanes) + "\n";
  Text += "  %e = extractelement " + T + " %shuf, i32 " + std::to_string(Lanes - 1) + "\n";
  Text += "  %ins = insertelement " + T + " %d, " + E + " %e, i32 0\n";
  // Lane N/2 is a middle lane: for three lanes it is lane 1, for sixteen lane 8. Together with the
  // insert at lane 0 it reaches different pieces once a long vector is split.
  Text += "  %ins2 = insertelement " + T + " %ins, " + E + " %e, i32 " + std::to_string(Lanes / 2) + "\n";
  Text += "  %f = and " + T + " %ins2, %shuf\n";
  if (Narrowing) {
    // Truncating and sign-extending drops the upper half of each lane and refills it from bit 15,
    // so a cast with the wrong signedness shows in the result.
    Text += "  %w = trunc " + T + " %f to " + Wide + "\n";
    Text += "  %z = sext " + Wide + " %w to " + T + "\n";
  } else {
    Text += "  %w = zext " + T + " %f to " + Wide + "\n";
    // Doubling in the wide type produces a carry beyond the narrow width, which the truncation
    // must then discard.
    Text += "  %w2 = add " + Wide + " %w, %w\n";
    Text += "  %z = trunc " + Wide + " %w2 to " + T + "\n";
  }
  // Brings the compare mask into the stored result, so the i1 vector is checked directly as well
  // as through the select.
  Text += "  %cz = zext <" + N + " x i1> %c to " + T + "\n";
  Text += "  %t = add " + T + " %z, %cz\n";
  // A scalar condition choosing between whole vectors, unlike the per-lane select above. It picks
  // %t, so the earlier results still reach the store.
  Text += "  %g = select i1 true, " + T + " %t, " + T + " %a\n";
  Text += "  store " + T + " %g, " + T + "* %out, align 1\n";
  Text += "  ret void\n}\n";
  return Text;
}

/// Generic float operations on <Lanes x float>.
std::string floatKernel(unsigned Lanes) {
  const std::string N = std::to_string(Lanes), T = "<" + N + " x float>", I = "<" + N + " x i32>";
  std::string Text = "define void @k(" + T + "* %out, " + T + "* %pa, " + T + "* %pb) {\n";
  Text += "  %a = load " + T + ", " + T + "* %pa, align 1\n";
  Text += "  %b = load " + T + ", " + T + "* %pb, align 1\n";
  Text += "  %s = fadd " + T + " %a, %b\n";
  Text += "  %m = fmul " + T + " %s, %a\n";
  Text += "  %d = fsub " + T + " %m, %b\n";
  // The divisor is an input lane and may be tiny or zero. Floating-point division then yields
  // infinity or NaN without trapping, and the comparison of results allows for NaN.
  Text += "  %q = fdiv " + T + " %d, %b\n";
  Text += "  %n = fneg " + T + " %q\n";
  Text += "  %c = fcmp olt " + T + " %n, %a\n";
  Text += "  %sel = select <" + N + " x i1> %c, " + T + " %n, " + T + " %s\n";
  Text += "  %shuf = shufflevector " + T + " %sel, " + T + " %b, <" + N + " x i32> " + mixMask(Lanes) + "\n";
  Text += "  %e = extractelement " + T + " %shuf, i32 " + std::to_string(Lanes - 1) + "\n";
  Text += "  %ins = insertelement " + T + " %d, float %e, i32 0\n";
  Text += "  %bits = bitcast " + T + " %ins to " + I + "\n";
  // The constant is the pattern 0x80000000, so this flips the sign bit of each lane through
  // integers, which exercises bitcasts in both directions.
  Text += "  %flip = xor " + I + " %bits, " + splat("i32", Lanes, "-2147483648") + "\n";
  Text += "  %back = bitcast " + I + " %flip to " + T + "\n";
  Text += "  %t = fadd " + T + " %back, %shuf\n";
  Text += "  store " + T + " %t, " + T + "* %out, align 1\n";
  Text += "  ret void\n}\n";
  return Text;
}

using VectorKernel = void(void *, const void *, const void *);

/// Bytes of results that differ; float lanes compare NaN-aware.
unsigned countDifferences(const std::vector<uint8_t> &A, const std::vector<uint8_t> &B, bool Float) {
  unsigned Differences = 0;
  // Integer results are compared byte by byte, so one wrong i32 lane can count up to four times.
  // Callers just test the total for zero.
  if (!Float) {
    for (size_t I = 0; I < A.size(); ++I)
      Differences += A[I] != B[I];
    return Differences;
  }
  for (size_t I = 0; I + 4 <= A.size(); I += 4) {
    float X, Y;
    std::memcpy(&X, &A[I], 4);
    std::memcpy(&Y, &B[I], 4);
    // Two NaNs match whatever their payload. Other values must agree bit for bit, so +0 and -0
    // count as different, which a plain == would miss.
    Differences += !(std::isnan(X) && std::isnan(Y)) && std::memcmp(&X, &Y, 4) != 0;
  }
  return Differences;
}

/// Runs both kernels on Rounds seeded inputs of Bytes bytes.
void expectSameResults(const std::string &Name, const std::string &IR, unsigned Bytes, bool Float,
                       std::function<Pass *()> MakePass) {
  SCOPED_TRACE(Name);
  Twins Kernels(std::string(Layout) + IR, MakePass);
  auto Fns = Kernels.get<VectorKernel>("k");
  // The assertion leaves just this helper, so the calling test goes on with its next kernel.
  ASSERT_TRUE(Fns.first && Fns.second);
  // The seed depends on the size and the kind, so runs repeat exactly. Kernels of equal size and
  // kind see the same inputs: i8 x 8 and i16 x 4 both seed with 8 * 7919 = 63352.
  std::mt19937 Random(Bytes * 7919u + unsigned(Float));
  std::uniform_real_distribution<float> Real(-8.0f, 8.0f);
  unsigned Differences = 0;
  for (unsigned Round = 0; Round < 64; ++Round) {
    // Both output buffers start zeroed, so bytes that neither kernel writes compare equal, while a
    // byte written by just one side is noticed if its value is nonzero.
    std::vector<uint8_t> A(Bytes), B(Bytes), Out0(Bytes), Out1(Bytes);
    for (unsigned I = 0; I < Bytes; ++I) {
      A[I] = uint8_t(Random());
      B[I] = uint8_t(Random());
    }
    // Raw random bytes would give floats of wildly varying size and some NaNs. Overwriting them
    // with values between -8 and 8 keeps most lanes in a range where rounding and order of
    // operations matter.
    if (Float)
      for (unsigned I = 0; I + 4 <= Bytes; I += 4) {
        float X = Real(Random), Y = Real(Random);
        std::memcpy(&A[I], &X, 4);
        std::memcpy(&B[I], &Y, 4);
      }
    Fns.first(Out0.data(), A.data(), B.data());
    Fns.second(Out1.data(), A.data(), B.data());
    Differences += countDifferences(Out0, Out1, Float);
  }
  EXPECT_EQ(Differences, 0u);
}

TEST(IRPassesExecutionTest, ScalariserKeepsGenericOperations) {
  // Lane counts such as 3, 5, 6 and 12 are not powers of two, so a pass that splits vectors has to
  // deal with uneven remainders.
  for (unsigned Bits : {8u, 16u, 32u})
    for (unsigned Lanes : {2u, 3u, 4u, 5u, 6u, 8u, 12u, 16u})
      expectSameResults("i" + std::to_string(Bits) + " x " + std::to_string(Lanes), integerKernel(Bits, Lanes),
                        Bits / 8 * Lanes, false, [] { return createSarvothScalarizerPass(); });
  // Seven float lanes give 28 bytes of input and output, again a length that does not divide
  // evenly.
  for (unsigned Lanes : {2u, 3u, 4u, 7u, 16u})
    expectSameResults("float x " + std::to_string(Lanes), floatKernel(Lanes), 4 * Lanes, true,
                      [] { return createSarvothScalarizerPass(); });
}

TEST(IRPassesExecutionTest, ScalariserKeepsLoopCarriedVectors) {
  // A PHI of a split vector, over a loop with a data-dependent trip count.
  const std::string IR = R"(
define void @k(<6 x i16>* %out, <6 x i16>* %pa, <6 x i16>* %pb) {
entry:
  %a = load <6 x i16>, <6 x i16>* %pa, align 1
  %b = load <6 x i16>, <6 x i16>* %pb, align 1
  %first = extractelement <6 x i16> %b, i32 0
  %n = and i16 %first, 7
  br label %loop
loop:
  %v = phi <6 x i16> [ %a, %entry ], [ %next, %loop ]
  %i = phi i16 [ 0, %entry ], [ %i1, %loop ]
  %m = mul <6 x i16> %v, %b
  %next = add <6 x i16> %m, <i16 1, i16 2, i16 3, i16 4, i16 5, i16 6>
  %i1 = add i16 %i, 1
  %c = icmp ult i16 %i1, %n
  br i1 %c, label %loop, label %exit
exit:
  store <6 x i16> %next, <6 x i16>* %out, align 1
  ret void
}
)";
  // 12 bytes is one <6 x i16>. The loop tests at its end, so a trip count of 0 or 1 runs the body
  // once and 7 runs it seven times. The count comes from the low three bits of the second input's
  // first lane, so the seeded rounds vary it.
  expectSameResults("loop", IR, 12, false, [] { return createSarvothScalarizerPass(); });
}

TEST(IRPassesExecutionTest, ElementConstantPropagationKeepsResults) {
  // Extracts of 8- and 16-bit elements through constants, inserts,
  // shuffles, arithmetic and compares, stored one by one.
  const std::string IR = R"(
define void @k(i16* %out, <4 x i16>* %pa, <4 x i16>* %pb) {
  %a = load <4 x i16>, <4 x i16>* %pa, align 1
  %b = load <4 x i16>, <4 x i16>* %pb, align 1
  %s0 = extractelement <4 x i16> %a, i32 0
  %ins = insertelement <4 x i16> <i16 1, i16 2, i16 3, i16 4>, i16 %s0, i32 2
  %ins2 = insertelement <4 x i16> %ins, i16 9, i32 3
  %add = add <4 x i16> %ins2, <i16 10, i16 20, i16 30, i16 40>
  %mul = mul <4 x i16> %add, %ins2
  %shuf = shufflevector <4 x i16> %mul, <4 x i16> %ins2, <4 x i32> <i32 7, i32 1, i32 5, i32 0>
  %neg = sub <4 x i16> zeroinitializer, %shuf
  %cmp = icmp ugt <4 x i16> %shuf, <i16 50, i16 50, i16 50, i16 50>
  %e0 = extractelement <4 x i16> %neg, i32 0
  %e1 = extractelement <4 x i16> %neg, i32 1
  %e2 = extractelement <4 x i16> %neg, i32 2
  %e3 = extractelement <4 x i16> %neg, i32 3
  %e4 = extractelement <4 x i16> %add, i32 2
  %c0 = extractelement <4 x i1> %cmp, i32 0
  %c1 = extractelement <4 x i1> %cmp, i32 3
  %z0 = zext i1 %c0 to i16
  %z1 = zext i1 %c1 to i16
  %bb = shufflevector <4 x i16> %b, <4 x i16> %a, <4 x i32> <i32 3, i32 4, i32 undef, i32 0>
  %bx = xor <4 x i16> %bb, <i16 255, i16 255, i16 255, i16 255>
  %e5 = extractelement <4 x i16> %bx, i32 1
  %p0 = getelementptr i16, i16* %out, i32 0
  store i16 %e0, i16* %p0, align 1
  %p1 = getelementptr i16, i16* %out, i32 1
  store i16 %e1, i16* %p1, align 1
  %p2 = getelementptr i16, i16* %out, i32 2
  store i16 %e2, i16* %p2, align 1
  %p3 = getelementptr i16, i16* %out, i32 3
  store i16 %e3, i16* %p3, align 1
  %p4 = getelementptr i16, i16* %out, i32 4
  store i16 %e4, i16* %p4, align 1
  %p5 = getelementptr i16, i16* %out, i32 5
  store i16 %z0, i16* %p5, align 1
  %p6 = getelementptr i16, i16* %out, i32 6
  store i16 %z1, i16* %p6, align 1
  %p7 = getelementptr i16, i16* %out, i32 7
  store i16 %e5, i16* %p7, align 1
  ret void
}
)";
  // Eight i16 stores fill the 16 bytes, while each input uses just its first 8. Outputs 0 to 3
  // fold to constants: the shuffle picks 9, 22 * 2 = 44, 2 and 11 * 1 = 11, then negates them.
  // Output 4 is the first input lane plus 30. Both compares are false, since 9 and 11 are not
  // above 50. The undefined shuffle lane is lane 2, and just lane 1 is extracted, so the result
  // stays defined.
  expectSameResults("vecp", IR, 16, false, [] { return createSarvothVectElemConstPropPass(); });
}

using MemoryKernel = void(uint8_t *, const uint8_t *, uint32_t);
using SetKernel = void(uint8_t *, uint8_t, uint32_t);

// Lengths are i32 to match the 32-bit pointers of the layout. The move is marked volatile and the
// other two are not, so the expansion meets both forms.
const char *const MemoryKernels = R"(
declare void @llvm.memcpy.p0i8.p0i8.i32(i8*, i8*, i32, i1)
declare void @llvm.memmove.p0i8.p0i8.i32(i8*, i8*, i32, i1)
declare void @llvm.memset.p0i8.i32(i8*, i8, i32, i1)
define void @copy(i8* %d, i8* %s, i32 %n) {
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* %d, i8* %s, i32 %n, i1 false)
  ret void
}
define void @move(i8* %d, i8* %s, i32 %n) {
  call void @llvm.memmove.p0i8.p0i8.i32(i8* %d, i8* %s, i32 %n, i1 true)
  ret void
}
define void @set(i8* %d, i8 %v, i32 %n) {
  call void @llvm.memset.p0i8.i32(i8* %d, i8 %v, i32 %n, i1 false)
  ret void
}
)";

TEST(IRPassesExecutionTest, MemoryLoopsMatchTheLibrary) {
  // The expanded loops against the C library's routines.
  std::unique_ptr<orc::LLJIT> Loops =
      compile(std::string(Layout) + MemoryKernels, [] { return createSarvothLibCallExpansionPass(); });
  auto *Copy = lookup<MemoryKernel>(Loops.get(), "copy");
  auto *Move = lookup<MemoryKernel>(Loops.get(), "move");
  auto *Set = lookup<SetKernel>(Loops.get(), "set");
  ASSERT_TRUE(Copy && Move && Set);

  std::mt19937 Random(11);
  unsigned Failures = 0;
  // Zero must leave the destination untouched. The other lengths include odd ones and exact powers
  // of two, which reach both the body and the tail of a loop that handles several bytes at a time.
  for (uint32_t N : {0u, 1u, 2u, 7u, 16u, 33u, 64u}) {
    std::vector<uint8_t> Source(200);
    for (uint8_t &Byte : Source)
      Byte = uint8_t(Random());
    // memcpy between separate buffers.
    std::vector<uint8_t> Got(80, 0xa5), Want(80, 0xa5);
    // Offsets 3 and 5 put the two pointers at different positions in their buffers. The longest
    // copy ends at byte 67 of 80, leaving filler on both sides.
    Copy(Got.data() + 3, Source.data() + 5, N);
    std::memcpy(Want.data() + 3, Source.data() + 5, N);
    // Comparing whole buffers also catches bytes written before or after the requested range.
    Failures += Got != Want;
    // memmove within one buffer, the source below, at and above the
    // destination, overlapping or not.
    for (int Shift : {-40, -5, -1, 0, 1, 5, 40}) {
      // Each shift starts from a fresh copy, since the move overwrites part of its own input.
      // Destinations span bytes 20 to 164 of 200, so the extremes stay inside the buffer.
      std::vector<uint8_t> Moved = Source, Expected = Source;
      Move(Moved.data() + 60 + Shift, Moved.data() + 60, N);
      std::memmove(Expected.data() + 60 + Shift, Expected.data() + 60, N);
      Failures += Moved != Expected;
    }
    std::vector<uint8_t> SetGot = Source, SetWant = Source;
    // The fill value changes with the length, so a loop that stores a fixed value or the length
    // itself would be noticed. N = 64 writes 65 into bytes 9 to 72.
    Set(SetGot.data() + 9, uint8_t(N + 1), N);
    std::memset(SetWant.data() + 9, int(N + 1), N);
    Failures += SetGot != SetWant;
  }
  // Mismatches are summed over the lengths and operations, so a failure tells how many comparisons
  // went wrong but not which.
  EXPECT_EQ(Failures, 0u);
}

} // namespace

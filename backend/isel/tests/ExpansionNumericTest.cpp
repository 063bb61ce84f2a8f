//===- ExpansionNumericTest.cpp - Expanded pseudos computed on values -----===//
//
// Each pseudo is expanded once by the custom inserter, then the expansion is
// run by the interpreter on many inputs and compared with the exact result,
// or with an MPFR reference and the OpenCL C error bound of the function.
// VESK_EXPANSION_SWEEP sets how many seeded inputs each form runs beside its
// edge cases (2000 by default; the per-binade grids take a hundredth of it
// per binade); from 65536 on the 8-bit forms run every pair.
//
//===----------------------------------------------------------------------===//

#include "ExpansionInterpreter.h"
#include "TestTargets.h"

#include "SarvothInstrInfo.h"
#include "SarvothMIBuilder.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"

#include "cfold_sarvoth.h"

#include "llvm/ADT/bit.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetLowering.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

#ifdef VESK_HAVE_MPFR
#include <mpfr.h>
#endif

using namespace llvm;
using namespace sarvoth_test;
namespace M = llvm::SarvothMod;

namespace {

unsigned sweepSize() {
  const char *Text = std::getenv("VESK_EXPANSION_SWEEP");
  return Text ? unsigned(std::strtoul(Text, nullptr, 10)) : 2000;
}

/// A function holding Result = Pseudo(X, Y) (Pseudo(X) for one source),
/// expanded. Wide sources or results are register pairs; the pseudo's
/// operands are made as its description lists them (registers, then
/// modifier words of 0, or DstWord for the last one).
struct ExpandedBinary {
  ExpandedBinary(StringRef Features, unsigned Pseudo, unsigned Sources = 2, bool WideSources = false,
                 bool WideResult = false, int64_t DstWord = 0)
      : TM(makeTargetMachine("sarvoth32", "tQAx", Features)), Fixture(*TM) {
    MachineFunction &MF = *Fixture.MF;
    MachineRegisterInfo &MRI = MF.getRegInfo();
    const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
    MachineBasicBlock *MBB = MF.CreateMachineBasicBlock();
    MF.push_back(MBB);
    const TargetRegisterClass *SourceClass = WideSources ? &Sarvoth::GP64RegsRegClass : &Sarvoth::GPRegsRegClass;
    X = MRI.createVirtualRegister(SourceClass);
    Y = MRI.createVirtualRegister(SourceClass);
    Result = MRI.createVirtualRegister(WideResult ? &Sarvoth::GP64RegsRegClass : &Sarvoth::GPRegsRegClass);
    const MCInstrDesc &Desc = TII.get(Pseudo);
    MachineInstrBuilder MIB = BuildMI(*MBB, MBB->end(), DebugLoc(), Desc, Result);
    unsigned Used = 0;
    for (unsigned K = Desc.getNumDefs(), E = Desc.getNumOperands(); K < E; ++K) {
      if (Desc.OpInfo[K].RegClass >= 0 && Used < Sources)
        MIB.addReg(Used++ ? Y : X);
      else
        MIB.addImm(K + 1 == E ? DstWord : 0);
    }
    BuildMI(*MBB, MBB->end(), DebugLoc(), TII.get(Sarvoth::PSEUDO_RET)).addImm(0);
    MF.getSubtarget().getTargetLowering()->EmitInstrWithCustomInserter(*MIB, MBB);
  }

  /// The expansion's result on X and Y, or the interpreter's complaint.
  bool run(uint64_t XValue, uint64_t YValue, uint64_t &Out, std::string &Error) {
    I.set(X, XValue);
    I.set(Y, YValue);
    if (!I.run(*Fixture.MF)) {
      Error = I.Error;
      return false;
    }
    Out = I.get64(Result);
    return true;
  }
  bool run(uint32_t XValue, uint32_t YValue, uint32_t &Out, std::string &Error) {
    uint64_t Wide = 0;
    bool Ok = run(uint64_t(XValue), uint64_t(YValue), Wide, Error);
    Out = uint32_t(Wide);
    return Ok;
  }

  /// The result on X (and Y), the interpreter's complaint a failure.
  uint32_t value(uint32_t XValue, uint32_t YValue = 0) { return uint32_t(value64(XValue, YValue)); }
  uint64_t value64(uint64_t XValue, uint64_t YValue = 0) {
    uint64_t Out = 0;
    std::string Error;
    EXPECT_TRUE(run(XValue, YValue, Out, Error)) << Error;
    return Out;
  }

  std::unique_ptr<SarvothTargetMachine> TM;
  MachineFunctionFixture Fixture;
  Register X, Y, Result;
  ExpansionInterpreter I;
};

struct SmallDivision {
  const char *Name;
  unsigned Pseudo;
  unsigned Bits;
  bool Signed, Remainder;
};

const SmallDivision SmallDivisions[] = {
    {"div_u8", Sarvoth::PSEUDO_DIV_u8_RR, 8, false, false},    {"rem_u8", Sarvoth::PSEUDO_REM_u8_RR, 8, false, true},
    {"div_s8", Sarvoth::PSEUDO_DIV_s8_RR, 8, true, false},     {"rem_s8", Sarvoth::PSEUDO_REM_s8_RR, 8, true, true},
    {"div_u16", Sarvoth::PSEUDO_DIV_u16_RR, 16, false, false}, {"rem_u16", Sarvoth::PSEUDO_REM_u16_RR, 16, false, true},
    {"div_s16", Sarvoth::PSEUDO_DIV_s16_RR, 16, true, false},  {"rem_s16", Sarvoth::PSEUDO_REM_s16_RR, 16, true, true},
};

/// The exact quotient or remainder of the Bits-bit values X and Y.
uint32_t exact(const SmallDivision &D, uint32_t X, uint32_t Y) {
  uint32_t Mask = (1u << D.Bits) - 1;
  if (D.Signed) {
    int32_t A = D.Bits == 8 ? int8_t(X) : int16_t(X), B = D.Bits == 8 ? int8_t(Y) : int16_t(Y);
    return uint32_t(D.Remainder ? A % B : A / B) & Mask;
  }
  return (D.Remainder ? (X & Mask) % (Y & Mask) : (X & Mask) / (Y & Mask)) & Mask;
}

/// The register's value of a Bits-bit operand: extended as the type says.
uint32_t extend(const SmallDivision &D, uint32_t V) {
  if (!D.Signed)
    return V & ((1u << D.Bits) - 1);
  return uint32_t(D.Bits == 8 ? int32_t(int8_t(V)) : int32_t(int16_t(V)));
}

// 8- and 16-bit division and remainder, with and without the FMA pipe's
// reverse subtraction: the edges (0, +-1, powers of two, the extremes) paired
// with each other and seeded pairs, or every 8-bit pair; the most negative
// value divided by -1 overflows and is left out.
TEST(ExpansionNumericTest, SmallDivisionIsExact) {
  const std::vector<uint32_t> Edges = {0,    1,    2,      3,      7,      0x7F,   0x80,  0x81,  0xFE,
                                       0xFF, 0x100, 1000, 0x4000, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
  for (const char *Features : {"+isa_implements_instructions_fma_pipe_integer_additions",
                               "-isa_implements_instructions_fma_pipe_integer_additions"})
    for (const SmallDivision &D : SmallDivisions) {
      SCOPED_TRACE(std::string(D.Name) + " " + Features);
      ExpandedBinary E(Features, D.Pseudo);
      uint32_t Mask = (1u << D.Bits) - 1;
      std::vector<std::pair<uint32_t, uint32_t>> Pairs;
      if (D.Bits == 8 && sweepSize() >= 65536) {
        for (uint32_t X = 0; X < 256; ++X)
          for (uint32_t Y = 0; Y < 256; ++Y)
            Pairs.push_back({X, Y});
      } else {
        for (uint32_t X : Edges)
          for (uint32_t Y : Edges)
            Pairs.push_back({X & Mask, Y & Mask});
        std::mt19937 Random(52);
        for (unsigned K = 0, N = sweepSize(); K < N; ++K)
          Pairs.push_back({Random() & Mask, Random() & Mask});
      }
      unsigned Wrong = 0;
      for (auto [X, Y] : Pairs) {
        uint32_t Min = 1u << (D.Bits - 1);
        if ((Y & Mask) == 0 || (D.Signed && (X & Mask) == Min && (Y & Mask) == Mask))
          continue;
        uint32_t Out;
        std::string Error;
        ASSERT_TRUE(E.run(extend(D, X), extend(D, Y), Out, Error)) << Error;
        uint32_t Want = exact(D, X, Y);
        if ((Out & Mask) != Want && Wrong++ < 5)
          ADD_FAILURE() << X << " by " << Y << ": " << (Out & Mask) << ", not " << Want;
      }
      EXPECT_EQ(Wrong, 0u);
    }
}

struct WordDivision {
  const char *Name;
  unsigned Pseudo;
  bool Signed, Remainder;
};

// 32-bit division and remainder, through the slow block (a divisor whose
// float is at least 5657852) or the fast one, with and without the FMA
// pipe's reverse subtraction: the edges (0, +-1, powers of two, 5657851 and
// 5657852, 2^31, the extremes) paired with each other and seeded pairs;
// INT_MIN / -1 overflows and is left out.
TEST(ExpansionNumericTest, WordDivisionIsExact) {
  const WordDivision Forms[] = {
      {"div_u32", Sarvoth::PSEUDO_DIV_u32_RR, false, false},
      {"rem_u32", Sarvoth::PSEUDO_REM_u32_RR, false, true},
      {"div_s32", Sarvoth::PSEUDO_DIV_s32_RR, true, false},
      {"rem_s32", Sarvoth::PSEUDO_REM_s32_RR, true, true},
  };
  std::vector<uint32_t> Edges = {0,          1,          2,          3,          7,          1000,
                                 5657851,    5657852,    5657853,    0x00FFFFFF, 0x01000000, 0x01000001,
                                 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0x40000000};
  for (uint32_t K : {1u, 2u, 3u, 1000u, 5657851u, 5657852u})
    Edges.push_back(0u - K);
  for (const char *Features : {"+isa_implements_instructions_fma_pipe_integer_additions",
                               "-isa_implements_instructions_fma_pipe_integer_additions"})
    for (const WordDivision &D : Forms) {
      SCOPED_TRACE(std::string(D.Name) + " " + Features);
      ExpandedBinary E(Features, D.Pseudo);
      std::vector<std::pair<uint32_t, uint32_t>> Pairs;
      for (uint32_t X : Edges)
        for (uint32_t Y : Edges)
          Pairs.push_back({X, Y});
      std::mt19937 Random(5657852);
      for (unsigned K = 0, N = sweepSize(); K < N; ++K) {
        uint32_t X = Random(), Y = Random();
        // Small divisors as often as large ones.
        Pairs.push_back({X, K % 2 ? Y >> (Y % 31) : Y});
      }
      unsigned Wrong = 0;
      for (auto [X, Y] : Pairs) {
        if (Y == 0 || (D.Signed && X == 0x80000000 && Y == 0xFFFFFFFF))
          continue;
        uint32_t Out, Want;
        if (D.Signed)
          Want = uint32_t(D.Remainder ? int32_t(X) % int32_t(Y) : int32_t(X) / int32_t(Y));
        else
          Want = D.Remainder ? X % Y : X / Y;
        std::string Error;
        ASSERT_TRUE(E.run(X, Y, Out, Error)) << Error;
        if (Out != Want && Wrong++ < 5)
          ADD_FAILURE() << X << " by " << Y << ": " << Out << ", not " << Want;
      }
      EXPECT_EQ(Wrong, 0u);
    }
}

float asFloat(uint32_t Bits) { return llvm::bit_cast<float>(Bits); }
uint32_t asBits(float F) { return llvm::bit_cast<uint32_t>(F); }

/// The error of Got in units in the last place of the exact value Exact
/// (computed in double, whose error is far below what is measured here).
double ulpError(uint32_t Got, double Exact) {
  int Exponent;
  std::frexp(Exact, &Exponent);
  double Ulp = std::ldexp(1.0, std::max(Exponent - 24, -149));
  return std::fabs(double(asFloat(Got)) - Exact) / Ulp;
}

// The fp32 reciprocal and reciprocal square root: the special values
// exactly, and a seeded grid over every binade whose result is normal,
// within the OpenCL C full-profile bounds of 1/x (2.5 ulp) and rsqrt (2 ulp);
// the FAST forms too, as the refined sequence and as table2's one
// instruction. Each form prints its largest error.
TEST(ExpansionNumericTest, ReciprocalsAreWithinTheirBounds) {
  const struct {
    const char *Name;
    unsigned Pseudo;
    const char *Features;
    bool Sqrt;
    double Bound;
  } Forms[] = {
      {"recip", Sarvoth::PSEUDO_FRECIP_f32_R, "", false, 2.5},
      {"rsqrt", Sarvoth::PSEUDO_FRSQRT_f32_R, "", true, 2.0},
      {"recip fast", Sarvoth::PSEUDO_FRECIP_FAST_f32_R, "-isa_implements_instructions_table2", false, 2.5},
      {"rsqrt fast", Sarvoth::PSEUDO_FRSQRT_FAST_f32_R, "-isa_implements_instructions_table2", true, 2.0},
      {"recip fast table2", Sarvoth::PSEUDO_FRECIP_FAST_f32_R, "+isa_implements_instructions_table2", false, 2.5},
      {"rsqrt fast table2", Sarvoth::PSEUDO_FRSQRT_FAST_f32_R, "+isa_implements_instructions_table2", true, 2.0},
  };
  unsigned PerBinade = std::max(4u, sweepSize() / 250);
  for (const auto &F : Forms) {
    SCOPED_TRACE(F.Name);
    ExpandedBinary E(F.Features, F.Pseudo, 1);
    auto Run = [&](uint32_t X) { return E.value(X); };
    // +-0 give +-inf, +inf gives +0, NaN stays NaN; rsqrt of a negative is NaN.
    EXPECT_EQ(Run(0x00000000), 0x7F800000u);
    EXPECT_EQ(Run(0x7F800000), 0x00000000u);
    EXPECT_TRUE(std::isnan(asFloat(Run(0x7FC00000))));
    if (F.Sqrt) {
      EXPECT_TRUE(std::isnan(asFloat(Run(asBits(-4.0f)))));
    } else {
      EXPECT_EQ(Run(0x80000000), 0xFF800000u);
      EXPECT_EQ(Run(0xFF800000), 0x80000000u);
    }
    double Worst = 0;
    uint32_t WorstInput = 0;
    std::mt19937 Random(52);
    for (int Exponent = -125; Exponent <= 125; ++Exponent)
      for (unsigned K = 0; K < PerBinade; ++K) {
        uint32_t Mantissa = K == 0 ? 0 : K == 1 ? 0x7FFFFF : Random() & 0x7FFFFF;
        uint32_t X = uint32_t(Exponent + 127) << 23 | Mantissa;
        if (!F.Sqrt && (K & 1))
          X |= 0x80000000;
        double Exact = F.Sqrt ? 1.0 / std::sqrt(double(asFloat(X))) : 1.0 / double(asFloat(X));
        double Error = ulpError(Run(X), Exact);
        if (Error > Worst)
          Worst = Error, WorstInput = X;
      }
    EXPECT_LE(Worst, F.Bound) << "at 0x" << std::hex << WorstInput;
    std::printf("%s: largest error %.3f ulp at 0x%08x\n", F.Name, Worst, WorstInput);
  }
}

// 2^x and log2 x: the special values exactly, a seeded grid over the
// arguments whose results are normal, within the full-profile bound of 3 ulp.
// The FAST forms are held to the relaxed-math bounds: log2 within 3 ulp
// outside [0.5, 2] and within 2^-21 absolute inside it. Each form prints its
// largest error.
TEST(ExpansionNumericTest, Exp2AndLog2AreWithinTheirBounds) {
  const struct {
    const char *Name;
    unsigned Pseudo;
    const char *Features;
    bool Log, Relaxed;
  } Forms[] = {
      {"exp2", Sarvoth::PSEUDO_FEXP2_R, "", false, false},
      {"log2", Sarvoth::PSEUDO_FLOG2_R, "", true, false},
      {"exp2 fast", Sarvoth::PSEUDO_FEXP2_FAST_R, "-isa_implements_instructions_table2", false, true},
      {"log2 fast", Sarvoth::PSEUDO_FLOG2_FAST_R, "-isa_implements_instructions_table2", true, true},
  };
  unsigned Count = std::max(1000u, sweepSize() * 10);
  for (const auto &F : Forms) {
    SCOPED_TRACE(F.Name);
    ExpandedBinary E(F.Features, F.Pseudo, 1);
    auto Run = [&](uint32_t X) { return E.value(X); };
    EXPECT_TRUE(std::isnan(asFloat(Run(0x7FC00000))));
    if (F.Log) {
      EXPECT_EQ(Run(asBits(1.0f)), 0u);
      EXPECT_EQ(Run(0x00000000), 0xFF800000u);
      EXPECT_EQ(Run(0x7F800000), 0x7F800000u);
      EXPECT_TRUE(std::isnan(asFloat(Run(asBits(-1.0f)))));
    } else {
      EXPECT_EQ(Run(0x00000000), asBits(1.0f));
      EXPECT_EQ(Run(0x7F800000), 0x7F800000u);
      EXPECT_EQ(Run(0xFF800000), 0x00000000u);
      EXPECT_EQ(Run(asBits(10.0f)), asBits(1024.0f));
    }
    double Worst = 0, WorstAbsolute = 0;
    uint32_t WorstInput = 0;
    std::mt19937 Random(52);
    std::uniform_real_distribution<float> Exponents(-125.0f, 127.0f);
    for (unsigned K = 0; K < Count; ++K) {
      uint32_t X;
      if (F.Log)
        X = (1u + Random() % 253u) << 23 | (Random() & 0x7FFFFF); // normal and positive
      else
        X = asBits(Exponents(Random));
      double Exact = F.Log ? std::log2(double(asFloat(X))) : std::exp2(double(asFloat(X)));
      uint32_t Got = Run(X);
      if (F.Relaxed && F.Log && asFloat(X) >= 0.5f && asFloat(X) <= 2.0f) {
        WorstAbsolute = std::max(WorstAbsolute, std::fabs(double(asFloat(Got)) - Exact));
        continue;
      }
      double Error = ulpError(Got, Exact);
      if (Error > Worst)
        Worst = Error, WorstInput = X;
    }
    EXPECT_LE(Worst, 3.0) << "at 0x" << std::hex << WorstInput;
    EXPECT_LE(WorstAbsolute, std::ldexp(1.0, -21));
    std::printf("%s: largest error %.3f ulp at 0x%08x", F.Name, Worst, WorstInput);
    if (F.Relaxed && F.Log)
      std::printf(", %.3g absolute in [0.5, 2]", WorstAbsolute);
    std::printf("\n");
  }
}

// The model carries its own runs of the reciprocal, reciprocal square root,
// 2^x and log2 x sequences; the expansions give the same bits wherever the
// model's sequence and the expansion's agree on the instructions. They
// differ in one place: the model clamps 2^x's rounded argument to [-1, 1],
// the expansion to [0, 1], which differs below -786432: there the
// expansion gives 0, as 2^x is, and the model's run +inf.
TEST(ExpansionNumericTest, SequencesMatchTheModelsOwnRuns) {
  const struct {
    const char *Name;
    unsigned Pseudo;
    const char *Features;
    uint32_t (*Model)(uint32_t);
    bool Exp = false;
  } Forms[] = {
      {"recip", Sarvoth::PSEUDO_FRECIP_f32_R, "", cfold_sarvoth_recip_f32},
      {"rsqrt", Sarvoth::PSEUDO_FRSQRT_f32_R, "", cfold_sarvoth_rsqrt_f32},
      {"recip table2", Sarvoth::PSEUDO_FRECIP_FAST_f32_R, "+isa_implements_instructions_table2",
       [](uint32_t X) { return cfold_sarvoth_recip_fast_f32(X, 1); }},
      {"rsqrt table2", Sarvoth::PSEUDO_FRSQRT_FAST_f32_R, "+isa_implements_instructions_table2",
       [](uint32_t X) { return cfold_sarvoth_rsqrt_fast_f32(X, 1); }},
      {"exp2", Sarvoth::PSEUDO_FEXP2_R, "", [](uint32_t X) { return cfold_sarvoth_exp2_fast_f32(X, 0); }, true},
      {"log2 fast", Sarvoth::PSEUDO_FLOG2_FAST_R, "-isa_implements_instructions_table2",
       [](uint32_t X) { return cfold_sarvoth_log2_fast_f32(X, 0); }},
  };
  std::vector<uint32_t> Inputs = {0, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0x00000001, 0x007FFFFF,
                                  0x00800000, 0x3F800000, 0xBF800000, 0x7F7FFFFF, 0x42FE0000, 0xC3160000};
  std::mt19937 Random(31);
  for (unsigned K = 0, N = std::max(1000u, sweepSize() * 5); K < N; ++K)
    Inputs.push_back(Random());
  for (const auto &F : Forms) {
    SCOPED_TRACE(F.Name);
    ExpandedBinary E(F.Features, F.Pseudo, 1);
    unsigned Different = 0;
    for (uint32_t X : Inputs) {
      uint32_t Out;
      std::string Error;
      ASSERT_TRUE(E.run(X, 0, Out, Error)) << Error;
      if (F.Exp && asFloat(X) < -786432.0f) {
        EXPECT_EQ(Out, 0u) << "0x" << std::hex << X;
        continue;
      }
      uint32_t Want = F.Model(X);
      bool BothNaN = std::isnan(asFloat(Out)) && std::isnan(asFloat(Want));
      if (Out != Want && !BothNaN && Different++ < 5)
        ADD_FAILURE() << "0x" << std::hex << X << ": 0x" << Out << ", the model 0x" << Want;
    }
    EXPECT_EQ(Different, 0u);
  }
}

/// The edges of the 64-bit tests: 0, +-1, powers of two, the fast path's
/// bound 5657852 and its neighbours, 2^31, 2^32 +- 1, the extremes.
std::vector<uint64_t> longEdges() {
  std::vector<uint64_t> Edges = {0, 1, 2, 3, 7, 1000, 5657851, 5657852, 5657853, 0xFFFFFFFF, 0x100000000,
                                 0x100000001, 0x80000000, 0x7FFFFFFF, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000,
                                 0x8000000000000001, 0xFFFFFFFFFFFFFFFE, 0xFFFFFFFFFFFFFFFF, 0x0000400000000000,
                                 0x123456789ABCDEF0, 0x00000000FFFFFFFE};
  for (unsigned Bit : {8u, 24u, 40u, 52u, 53u, 62u})
    Edges.push_back(uint64_t(1) << Bit);
  for (uint64_t K : {1ull, 2ull, 3ull, 5657852ull, 0x100000000ull})
    Edges.push_back(0 - K);
  return Edges;
}

/// Edge pairs and Count seeded pairs whose magnitudes spread over every
/// width (a random value shifted right by a random amount).
std::vector<std::pair<uint64_t, uint64_t>> longPairs(unsigned Count, unsigned Seed) {
  std::vector<std::pair<uint64_t, uint64_t>> Pairs;
  std::vector<uint64_t> Edges = longEdges();
  for (uint64_t X : Edges)
    for (uint64_t Y : Edges)
      Pairs.push_back({X, Y});
  std::mt19937_64 Random(Seed);
  for (unsigned K = 0; K < Count; ++K) {
    uint64_t X = Random(), Y = Random();
    X = K % 3 ? X >> (Random() % 64) : X;
    Y = K % 2 ? Y >> (Random() % 64) : Y;
    if (K % 5 == 0)
      X = 0 - X;
    if (K % 7 == 0)
      Y = 0 - Y;
    Pairs.push_back({X, Y});
  }
  return Pairs;
}

// 64-bit division and remainder, signed and unsigned: through fp64 where the
// core has it, through the integer sequence (fast and slow blocks, with the
// one-instruction or the four-instruction 64-bit product) where it has not;
// the edges paired with each other and seeded pairs, against __int128.
// INT64_MIN / -1 overflows and is left out.
TEST(ExpansionNumericTest, LongDivisionIsExact) {
  const struct {
    const char *Name;
    unsigned Pseudo;
    bool Signed, Remainder;
  } Forms[] = {
      {"div_u64", Sarvoth::PSEUDO_DIV_u64_RR, false, false},
      {"rem_u64", Sarvoth::PSEUDO_REM_u64_RR, false, true},
      {"div_s64", Sarvoth::PSEUDO_DIV_s64_RR, true, false},
      {"rem_s64", Sarvoth::PSEUDO_REM_s64_RR, true, true},
  };
  std::vector<std::pair<uint64_t, uint64_t>> Pairs = longPairs(sweepSize(), 44);
  for (const char *Features : {"-isa_implements_instructions_fp64,-isa_implements_instruction_imuld",
                               "-isa_implements_instructions_fp64,+isa_implements_instruction_imuld",
                               "+isa_implements_instructions_fp64"})
    for (const auto &D : Forms) {
      SCOPED_TRACE(std::string(D.Name) + " " + Features);
      ExpandedBinary E(Features, D.Pseudo, 2, true, true);
      unsigned Wrong = 0;
      for (auto [X, Y] : Pairs) {
        if (Y == 0 || (D.Signed && X == 0x8000000000000000 && Y == ~uint64_t(0)))
          continue;
        uint64_t Want;
        if (D.Signed) {
          __int128 A = int64_t(X), B = int64_t(Y);
          Want = uint64_t(D.Remainder ? A % B : A / B);
        } else {
          unsigned __int128 A = X, B = Y;
          Want = uint64_t(D.Remainder ? A % B : A / B);
        }
        uint64_t Out;
        std::string Error;
        ASSERT_TRUE(E.run(X, Y, Out, Error)) << Error;
        if (Out != Want && Wrong++ < 5)
          ADD_FAILURE() << std::hex << "0x" << X << " by 0x" << Y << ": 0x" << Out << ", not 0x" << Want;
      }
      EXPECT_EQ(Wrong, 0u);
    }
}

/// The comparison codes of the 64-bit compare pseudo's word, as the 32-bit
/// compare's destination role encodes them, shifted into the pseudo's word.
int64_t compareWord(unsigned Compare, uint16_t Condition, uint16_t Result, bool &Ok) {
  Sarvoth::ModifierRoleCursor Cursor(Compare, OperandRole::DstMod);
  SmallVector<uint16_t, 2> Codes = {Condition, Result};
  uint64_t Word = 0;
  Ok = !Sarvoth::encodeModifiers(Cursor, Codes, Word, true).first;
  return int64_t(Word << 4);
}

// The other 64-bit pseudos against host arithmetic on the edge pairs and
// seeded pairs: absolute value, leading zeros (plain and all ones for 0),
// the halving adds, the saturating adds and subtractions, the product with
// and without the 32-bit widening multiply, and the compares in every
// condition and result form their word takes.
TEST(ExpansionNumericTest, LongPseudosAreExact) {
  using Ref = uint64_t (*)(uint64_t, uint64_t);
  const struct {
    const char *Name;
    unsigned Pseudo;
    unsigned Sources;
    const char *Features;
    Ref Want;
  } Forms[] = {
      {"abs", Sarvoth::PSEUDO_ABS_s64_R, 1, "",
       [](uint64_t X, uint64_t) { return int64_t(X) < 0 ? 0 - X : X; }},
      {"clz", Sarvoth::PSEUDO_CLZ_u64_R, 1, "",
       [](uint64_t X, uint64_t) -> uint64_t { return X ? countLeadingZeros(X) : 64; }},
      {"clz_m1", Sarvoth::PSEUDO_CLZ_M_u64_R, 1, "",
       [](uint64_t X, uint64_t) -> uint64_t { return X ? countLeadingZeros(X) : ~uint64_t(0); }},
      {"hadd_s", Sarvoth::PSEUDO_HADD_s64_RR, 2, "",
       [](uint64_t X, uint64_t Y) { return uint64_t(int64_t((__int128(int64_t(X)) + int64_t(Y)) >> 1)); }},
      {"hadd_u", Sarvoth::PSEUDO_HADD_u64_RR, 2, "",
       [](uint64_t X, uint64_t Y) { return uint64_t(((unsigned __int128)X + Y) >> 1); }},
      {"rhadd_s", Sarvoth::PSEUDO_RHADD_s64_RR, 2, "",
       [](uint64_t X, uint64_t Y) { return uint64_t(int64_t((__int128(int64_t(X)) + int64_t(Y) + 1) >> 1)); }},
      {"rhadd_u", Sarvoth::PSEUDO_RHADD_u64_RR, 2, "",
       [](uint64_t X, uint64_t Y) { return uint64_t(((unsigned __int128)X + Y + 1) >> 1); }},
      {"add_sat_s", Sarvoth::PSEUDO_IADD_SAT_s64_RR, 2, "",
       [](uint64_t X, uint64_t Y) {
         __int128 S = __int128(int64_t(X)) + int64_t(Y);
         return uint64_t(S > INT64_MAX ? INT64_MAX : S < INT64_MIN ? INT64_MIN : int64_t(S));
       }},
      {"sub_sat_s", Sarvoth::PSEUDO_ISUB_SAT_s64_RR, 2, "",
       [](uint64_t X, uint64_t Y) {
         __int128 S = __int128(int64_t(X)) - int64_t(Y);
         return uint64_t(S > INT64_MAX ? INT64_MAX : S < INT64_MIN ? INT64_MIN : int64_t(S));
       }},
      {"add_sat_u", Sarvoth::PSEUDO_IADD_SAT_u64_RR, 2, "",
       [](uint64_t X, uint64_t Y) { return X + Y < X ? ~uint64_t(0) : X + Y; }},
      {"sub_sat_u", Sarvoth::PSEUDO_ISUB_SAT_u64_RR, 2, "",
       [](uint64_t X, uint64_t Y) { return Y > X ? uint64_t(0) : X - Y; }},
      {"mul", Sarvoth::PSEUDO_IMUL_i64_RR, 2, "-isa_implements_instruction_imuld",
       [](uint64_t X, uint64_t Y) { return X * Y; }},
      {"mul imuld", Sarvoth::PSEUDO_IMUL_i64_RR, 2, "+isa_implements_instruction_imuld",
       [](uint64_t X, uint64_t Y) { return X * Y; }},
  };
  std::vector<std::pair<uint64_t, uint64_t>> Pairs = longPairs(sweepSize(), 64);
  auto check = [&](ExpandedBinary &E, const std::function<uint64_t(uint64_t, uint64_t)> &Want) {
    unsigned Wrong = 0;
    for (auto [X, Y] : Pairs) {
      uint64_t Out;
      std::string Error;
      ASSERT_TRUE(E.run(X, Y, Out, Error)) << Error;
      if (Out != Want(X, Y) && Wrong++ < 5)
        ADD_FAILURE() << std::hex << "0x" << X << ", 0x" << Y << ": 0x" << Out << ", not 0x" << Want(X, Y);
    }
    EXPECT_EQ(Wrong, 0u);
  };
  for (const auto &F : Forms) {
    SCOPED_TRACE(F.Name);
    ExpandedBinary E(F.Features, F.Pseudo, F.Sources, true, true);
    check(E, F.Want);
  }

  // The compares: the condition family of the pseudo's word and the result
  // form (1 in the low word, or all ones in both).
  const struct {
    const char *Name;
    unsigned Pseudo, Compare;
    bool Signed;
  } Compares[] = {
      {"cmp_u64", Sarvoth::FMA_PSEUDO_CMP_u64_RR, Sarvoth::FMA_ICMPI_u32_RR, false},
      {"cmp_s64", Sarvoth::FMA_PSEUDO_CMP_s64_RR, Sarvoth::FMA_ICMPI_s32_RR, true},
      {"cmp_i64", Sarvoth::FMA_PSEUDO_CMP_i64_RR, Sarvoth::FMA_ICMPI_i32_RR, false},
  };
  unsigned Encoded = 0;
  for (const auto &C : Compares)
    for (uint16_t Condition : {M::eq, M::ne, M::lt, M::le, M::gt, M::ge})
      for (uint16_t Result : {M::i1, M::m1}) {
        bool Ok;
        int64_t Word = compareWord(C.Compare, Condition, Result, Ok);
        if (!Ok)
          continue;
        ++Encoded;
        SCOPED_TRACE(std::string(C.Name) + " condition " + std::to_string(Condition) + " result " +
                     std::to_string(Result));
        ExpandedBinary E("", C.Pseudo, 2, true, true, Word);
        check(E, [&](uint64_t X, uint64_t Y) -> uint64_t {
          if (C.Signed)
            X ^= uint64_t(1) << 63, Y ^= uint64_t(1) << 63;
          bool True = Condition == M::eq   ? X == Y
                      : Condition == M::ne ? X != Y
                      : Condition == M::lt ? X < Y
                      : Condition == M::le ? X <= Y
                      : Condition == M::gt ? X > Y
                                           : X >= Y;
          return True ? (Result == M::m1 ? ~uint64_t(0) : 1) : 0;
        });
      }
  // eq and ne on all three, gt and ge on the ordered two, each in two forms.
  EXPECT_GE(Encoded, 16u);
}

enum class Rounding { TE, Down, Up, Zero };
const char *roundingName(Rounding R) {
  return R == Rounding::TE ? "rte" : R == Rounding::Down ? "rtn" : R == Rounding::Up ? "rtp" : "rtz";
}

/// The fp32 nearest to the integer of sign Negative and magnitude Mag in
/// the mode, rounded by hand on the bits.
uint32_t roundToFloat(bool Negative, uint64_t Mag, Rounding R) {
  if (Mag == 0)
    return 0;
  unsigned Top = 63 - countLeadingZeros(Mag);
  uint64_t Mantissa = Mag;
  if (Top > 23) {
    unsigned Shift = Top - 23;
    uint64_t Rest = Mag & ((uint64_t(1) << Shift) - 1), Half = uint64_t(1) << (Shift - 1);
    Mantissa = Mag >> Shift;
    bool Up = R == Rounding::TE     ? Rest > Half || (Rest == Half && (Mantissa & 1))
              : R == Rounding::Up   ? !Negative && Rest
              : R == Rounding::Down ? Negative && Rest
                                    : false;
    Mantissa += Up;
    if (Mantissa >> 24) {
      Mantissa >>= 1;
      ++Top;
    }
  } else {
    Mantissa <<= 23 - Top;
  }
  return uint32_t(Negative) << 31 | (Top + 127) << 23 | uint32_t(Mantissa & 0x7FFFFF);
}

/// The integer nearest to the float F in the mode, saturated to the 64-bit
/// range of the signedness; NaN gives 0.
uint64_t roundToLong(uint32_t F, bool Signed, Rounding R) {
  float V = asFloat(F);
  if (std::isnan(V))
    return 0;
  long double X = V, I;
  switch (R) {
  case Rounding::TE: {
    I = std::floor(X);
    long double Rest = X - I;
    if (Rest > 0.5L || (Rest == 0.5L && std::fmod(I, 2.0L) != 0))
      I += 1;
    break;
  }
  case Rounding::Down: I = std::floor(X); break;
  case Rounding::Up: I = std::ceil(X); break;
  default: I = std::trunc(X); break;
  }
  if (Signed) {
    if (I >= 0x1p63L)
      return uint64_t(INT64_MAX);
    if (I < -0x1p63L)
      return uint64_t(INT64_MIN);
    return uint64_t(int64_t(I));
  }
  if (I >= 0x1p64L)
    return ~uint64_t(0);
  return I <= 0 ? 0 : uint64_t(I);
}

// The sixteen conversions between fp32 and 64-bit integers, each rounding
// mode, bit-exact against a reference rounded on the bits (64-bit to fp32)
// or in long double (fp32 to 64-bit, saturated, NaN to 0). fp32 sources:
// the specials, each binade's ends and seeded values, ties and values just
// beside them; 64-bit sources: the edges, a zero high word (the short path)
// and seeded values of every width, halfway cases included.
TEST(ExpansionNumericTest, LongConversionsAreExact) {
  const struct {
    const char *Name;
    unsigned Pseudo;
    bool ToFloat, Signed;
    Rounding Mode;
  } Forms[] = {
      {"f32_to_s64", Sarvoth::PSEUDO_F32_TO_S64_RTE_R, false, true, Rounding::TE},
      {"f32_to_s64", Sarvoth::PSEUDO_F32_TO_S64_RTN_R, false, true, Rounding::Down},
      {"f32_to_s64", Sarvoth::PSEUDO_F32_TO_S64_RTP_R, false, true, Rounding::Up},
      {"f32_to_s64", Sarvoth::PSEUDO_F32_TO_S64_RTZ_R, false, true, Rounding::Zero},
      {"f32_to_u64", Sarvoth::PSEUDO_F32_TO_U64_RTE_R, false, false, Rounding::TE},
      {"f32_to_u64", Sarvoth::PSEUDO_F32_TO_U64_RTN_R, false, false, Rounding::Down},
      {"f32_to_u64", Sarvoth::PSEUDO_F32_TO_U64_RTP_R, false, false, Rounding::Up},
      {"f32_to_u64", Sarvoth::PSEUDO_F32_TO_U64_RTZ_R, false, false, Rounding::Zero},
      {"s64_to_f32", Sarvoth::PSEUDO_S64_TO_F32_RTE_R, true, true, Rounding::TE},
      {"s64_to_f32", Sarvoth::PSEUDO_S64_TO_F32_RTN_R, true, true, Rounding::Down},
      {"s64_to_f32", Sarvoth::PSEUDO_S64_TO_F32_RTP_R, true, true, Rounding::Up},
      {"s64_to_f32", Sarvoth::PSEUDO_S64_TO_F32_RTZ_R, true, true, Rounding::Zero},
      {"u64_to_f32", Sarvoth::PSEUDO_U64_TO_F32_RTE_R, true, false, Rounding::TE},
      {"u64_to_f32", Sarvoth::PSEUDO_U64_TO_F32_RTN_R, true, false, Rounding::Down},
      {"u64_to_f32", Sarvoth::PSEUDO_U64_TO_F32_RTP_R, true, false, Rounding::Up},
      {"u64_to_f32", Sarvoth::PSEUDO_U64_TO_F32_RTZ_R, true, false, Rounding::Zero},
  };
  std::mt19937 Random(154);
  // fp32 sources.
  std::vector<uint32_t> Floats = {0,          0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0x00000001,
                                  0x3F000000, 0xBF000000, 0x3FC00000, 0xBFC00000, 0x40200000, 0xC0200000,
                                  0x4B7FFFFF, 0x4B800000, 0x5EFFFFFF, 0x5F000000, 0xDF000000, 0xDF000001,
                                  0x5F7FFFFF, 0x5F800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x3F7FFFFF, 0xBF800001};
  for (int Exponent = -3; Exponent <= 66; ++Exponent)
    for (unsigned K = 0, N = std::max(2u, sweepSize() / 100); K < N; ++K) {
      uint32_t Mantissa = K == 0 ? 0 : K == 1 ? 0x7FFFFF : Random() & 0x7FFFFF;
      uint32_t F = uint32_t(Exponent + 127) << 23 | Mantissa;
      Floats.push_back(F);
      Floats.push_back(F | 0x80000000);
    }
  // 64-bit sources, with halfway and near-halfway low bits at each width.
  std::vector<uint64_t> Longs = longEdges();
  std::mt19937_64 Random64(154);
  for (unsigned K = 0, N = sweepSize(); K < N; ++K) {
    unsigned Width = 1 + K % 64;
    uint64_t V = Random64() >> (64 - Width) | uint64_t(1) << (Width - 1);
    if (Width > 25 && K % 4 == 1) {
      // Exactly halfway between two floats, or one beside it.
      unsigned Shift = Width - 25;
      V = (V >> (Shift + 1) << (Shift + 1)) | uint64_t(1) << Shift;
      V += uint64_t(int64_t((K / 4) % 3) - 1);
    }
    Longs.push_back(V);
    Longs.push_back(0 - V);
  }
  for (const auto &F : Forms) {
    SCOPED_TRACE(std::string(F.Name) + " " + roundingName(F.Mode));
    ExpandedBinary E("", F.Pseudo, 1, F.ToFloat, !F.ToFloat);
    unsigned Wrong = 0;
    auto report = [&](uint64_t In, uint64_t Out, uint64_t Want) {
      if (Out != Want && Wrong++ < 5)
        ADD_FAILURE() << std::hex << "0x" << In << ": 0x" << Out << ", not 0x" << Want;
    };
    std::string Error;
    if (F.ToFloat) {
      for (uint64_t X : Longs) {
        uint64_t Out;
        ASSERT_TRUE(E.run(X, 0, Out, Error)) << Error;
        bool Negative = F.Signed && int64_t(X) < 0;
        report(X, uint32_t(Out), roundToFloat(Negative, Negative ? 0 - X : X, F.Mode));
      }
    } else {
      for (uint32_t X : Floats) {
        uint64_t Out;
        ASSERT_TRUE(E.run(uint64_t(X), 0, Out, Error)) << Error;
        report(X, Out, roundToLong(X, F.Signed, F.Mode));
      }
    }
    EXPECT_EQ(Wrong, 0u);
  }
}

/// The exact value of a function of one or two fp32 arguments, rounded to
/// double (MPFR at 160 bits where present, the host's double functions
/// else, whose error is far below the fp32 errors measured here).
enum class Fn { Div, Exp, Exp10, Cosh, Sin, Cos, Recip, Rsqrt, Log2, Log10 };
double exactValue(Fn F, float X, float Y) {
#ifdef VESK_HAVE_MPFR
  mpfr_t A, B, R;
  mpfr_inits2(160, A, B, R, (mpfr_ptr)nullptr);
  mpfr_set_flt(A, X, MPFR_RNDN);
  mpfr_set_flt(B, Y, MPFR_RNDN);
  switch (F) {
  case Fn::Div: mpfr_div(R, A, B, MPFR_RNDN); break;
  case Fn::Exp: mpfr_exp(R, A, MPFR_RNDN); break;
  case Fn::Exp10: mpfr_exp10(R, A, MPFR_RNDN); break;
  case Fn::Cosh: mpfr_cosh(R, A, MPFR_RNDN); break;
  case Fn::Sin: mpfr_sin(R, A, MPFR_RNDN); break;
  case Fn::Cos: mpfr_cos(R, A, MPFR_RNDN); break;
  case Fn::Recip: mpfr_ui_div(R, 1, A, MPFR_RNDN); break;
  case Fn::Rsqrt: mpfr_rec_sqrt(R, A, MPFR_RNDN); break;
  case Fn::Log2: mpfr_log2(R, A, MPFR_RNDN); break;
  case Fn::Log10: mpfr_log10(R, A, MPFR_RNDN); break;
  }
  double D = mpfr_get_d(R, MPFR_RNDN);
  mpfr_clears(A, B, R, (mpfr_ptr)nullptr);
  return D;
#else
  double A = X, B = Y;
  switch (F) {
  case Fn::Div: return A / B;
  case Fn::Exp: return std::exp(A);
  case Fn::Exp10: return std::pow(10.0, A);
  case Fn::Cosh: return std::cosh(A);
  case Fn::Sin: return std::sin(A);
  case Fn::Cos: return std::cos(A);
  case Fn::Recip: return 1.0 / A;
  case Fn::Rsqrt: return 1.0 / std::sqrt(A);
  case Fn::Log2: return std::log2(A);
  default: return std::log10(A);
  }
#endif
}

/// Seeded arguments, PerBinade of each binade from 2^Low to 2^High (both
/// signs unless Positive), the binade's ends included.
std::vector<float> binadeGrid(int Low, int High, bool Positive, unsigned PerBinade, unsigned Seed) {
  std::vector<float> Values;
  std::mt19937 Random(Seed);
  for (int Exponent = Low; Exponent < High; ++Exponent)
    for (unsigned K = 0; K < PerBinade; ++K) {
      uint32_t Mantissa = K == 0 ? 0 : K == 1 ? 0x7FFFFF : Random() & 0x7FFFFF;
      uint32_t Bits = uint32_t(Exponent + 127) << 23 | Mantissa;
      if (!Positive && (K & 2))
        Bits |= 0x80000000;
      Values.push_back(asFloat(Bits));
    }
  return Values;
}

// fp32 math sequences whose instructions the model covers, against MPFR: the
// special values exactly, then a seeded grid per binade over the arguments
// whose results are normal. The full forms are held to the OpenCL C 2.0
// full-profile bound of the built-in they implement (x / y 2.5 ulp, exp and
// exp10 3 ulp, cosh 4 ulp); the FAST exp to the relaxed-math bound
// 3 + floor(|2x|) ulp; the FAST and GLES sine and cosine to the relaxed-math
// 2^-11 absolute in [-pi, pi]; the HALF forms to the half_ bound of 8192 ulp.
// Each form prints its largest error.
TEST(ExpansionNumericTest, MathSequencesAreWithinTheirBounds) {
  enum class Bound { Ulp, RelaxedExp, Absolute };
  const struct {
    const char *Name;
    unsigned Pseudo;
    const char *Features;
    Fn Function;
    Bound Kind;
    double Limit;
    int Low, High; ///< the binades of the grid
    bool Positive;
    double Largest; ///< arguments above this magnitude are left out
  } Forms[] = {
      {"divide", Sarvoth::PSEUDO_FDIV_f32_RR, "", Fn::Div, Bound::Ulp, 2.5, -60, 60, false, 1e30},
      {"exp", Sarvoth::PSEUDO_FEXP_R, "", Fn::Exp, Bound::Ulp, 3, -24, 7, false, 87.0},
      {"exp10", Sarvoth::PSEUDO_FEXP10_R, "", Fn::Exp10, Bound::Ulp, 3, -24, 6, false, 37.0},
      {"cosh", Sarvoth::PSEUDO_FCOSH_R, "", Fn::Cosh, Bound::Ulp, 4, -24, 7, false, 88.0},
      {"exp fast", Sarvoth::PSEUDO_FEXP_FAST_R, "-isa_implements_instructions_table2", Fn::Exp, Bound::RelaxedExp,
       3, -24, 7, false, 87.0},
      {"exp fast table2", Sarvoth::PSEUDO_FEXP_FAST_R, "+isa_implements_instructions_table2", Fn::Exp,
       Bound::RelaxedExp, 3, -24, 7, false, 87.0},
      {"sin fast", Sarvoth::PSEUDO_FSIN_FAST_R, "", Fn::Sin, Bound::Absolute, 0x1p-11, -24, 2, false, M_PI},
      {"cos fast", Sarvoth::PSEUDO_FCOS_FAST_R, "", Fn::Cos, Bound::Absolute, 0x1p-11, -24, 2, false, M_PI},
      {"sin gles", Sarvoth::PSEUDO_FSIN_GLES_R, "", Fn::Sin, Bound::Absolute, 0x1p-11, -24, 2, false, M_PI},
      {"cos gles", Sarvoth::PSEUDO_FCOS_GLES_R, "", Fn::Cos, Bound::Absolute, 0x1p-11, -24, 2, false, M_PI},
      {"half_divide", Sarvoth::PSEUDO_HALF_DIVIDE_RR, "", Fn::Div, Bound::Ulp, 8192, -60, 60, false, 1e30},
      {"half_recip", Sarvoth::PSEUDO_HALF_RECIP_R, "", Fn::Recip, Bound::Ulp, 8192, -125, 125, false, 1e38},
      {"half_rsqrt", Sarvoth::PSEUDO_HALF_RSQRT_R, "", Fn::Rsqrt, Bound::Ulp, 8192, -125, 125, true, 1e38},
      {"half_exp", Sarvoth::PSEUDO_HALF_EXP_R, "", Fn::Exp, Bound::Ulp, 8192, -24, 7, false, 87.0},
      {"half_log2", Sarvoth::PSEUDO_HALF_LOG2_R, "", Fn::Log2, Bound::Ulp, 8192, -125, 127, true, 1e38},
      {"half_log10", Sarvoth::PSEUDO_HALF_LOG10_R, "", Fn::Log10, Bound::Ulp, 8192, -125, 127, true, 1e38},
  };
  unsigned PerBinade = std::max(8u, sweepSize() / 100);
  for (const auto &F : Forms) {
    SCOPED_TRACE(F.Name);
    bool Binary = F.Function == Fn::Div;
    ExpandedBinary E(F.Features, F.Pseudo, Binary ? 2 : 1);
    // NaN in, NaN out.
    EXPECT_TRUE(std::isnan(asFloat(E.value(0x7FC00000, asBits(1.0f)))));
    std::vector<float> Xs = binadeGrid(F.Low, F.High, F.Positive, PerBinade, 52);
    std::vector<float> Ys = Binary ? binadeGrid(F.Low, F.High, false, PerBinade, 53) : std::vector<float>{1.0f};
    double Worst = 0, WorstAbsolute = 0;
    uint32_t WorstX = 0, WorstY = 0;
    std::mt19937 Pick(7);
    for (size_t K = 0; K < Xs.size(); ++K) {
      float X = Xs[K], Y = Binary ? Ys[Pick() % Ys.size()] : 1.0f;
      if (std::fabs(X) > F.Largest)
        continue;
      double Exact = exactValue(F.Function, X, Y);
      if (Exact == 0 || std::fabs(Exact) < 0x1p-126 || std::fabs(Exact) > 0x1.fffffep127)
        continue;
      uint32_t Got;
      std::string Complaint;
      ASSERT_TRUE(E.run(asBits(X), asBits(Y), Got, Complaint)) << Complaint;
      double Error = ulpError(Got, Exact);
      double Allowed = F.Kind == Bound::RelaxedExp ? F.Limit + std::floor(std::fabs(2.0 * X)) : F.Limit;
      if (F.Kind == Bound::Absolute) {
        double Absolute = std::fabs(double(asFloat(Got)) - Exact);
        if (Absolute > WorstAbsolute)
          WorstAbsolute = Absolute, WorstX = asBits(X);
        Worst = std::max(Worst, Error);
        continue;
      }
      if (F.Kind == Bound::RelaxedExp) {
        EXPECT_LE(Error, Allowed) << "at 0x" << std::hex << asBits(X);
        if (Error > Worst)
          Worst = Error, WorstX = asBits(X);
        continue;
      }
      if (Error > Worst)
        Worst = Error, WorstX = asBits(X), WorstY = asBits(Y);
    }
    if (F.Kind == Bound::Absolute) {
      EXPECT_LE(WorstAbsolute, F.Limit) << "at 0x" << std::hex << WorstX;
      std::printf("%s: largest error %.3g absolute at 0x%08x in [-pi, pi] (%.1f ulp)\n", F.Name, WorstAbsolute,
                  WorstX, Worst);
    } else if (F.Kind == Bound::RelaxedExp) {
      std::printf("%s: largest error %.3f ulp at 0x%08x\n", F.Name, Worst, WorstX);
    } else {
      EXPECT_LE(Worst, F.Limit) << "at 0x" << std::hex << WorstX << " (0x" << WorstY << ")";
      std::printf("%s: largest error %.3f ulp at 0x%08x", F.Name, Worst, WorstX);
      if (Binary)
        std::printf(" by 0x%08x", WorstY);
      std::printf("\n");
    }
  }
}

// The sequences that use an instruction, or a modifier of one, whose result
// is not defined here stop at it rather than run on a guess; each keeps its
// shape tests. The table names the first such instruction of each.
TEST(ExpansionNumericTest, SequencesStopAtWhatIsNotModelled) {
  const struct {
    unsigned Pseudo, Sources;
    const char *Stop;
  } Forms[] = {
      {Sarvoth::PSEUDO_FDIV_ROUND_NE_RR, 2, "FMA_FMUL_SLICE_f32_RR"},
      {Sarvoth::PSEUDO_FDIV_f64_RR, 2, "FMA_FMUL_SLICE_f64_RR"},
      {Sarvoth::PSEUDO_FSQRT_RNE_R, 1, "FMA_FMUL_RSCALE_f32_RRI"},
      {Sarvoth::PSEUDO_FSQRT_f32_R, 1, "FMA_FMUL_RSCALE_f32_RRI"},
      {Sarvoth::PSEUDO_FSQRT_f64_R, 1, "FMA_FMUL_RSCALE_f32_RRI"},
      {Sarvoth::PSEUDO_FSQRT_FAST_f32_R, 1, "FMA_FMUL_RSCALE_f32_RRR"},
      {Sarvoth::PSEUDO_HALF_SQRT_R, 1, "FMA_FMUL_RSCALE_f32_RRR"},
      {Sarvoth::PSEUDO_FSIN_RR, 2, "ADD_FSINCOS_OFFSET_u6_R"},
      {Sarvoth::PSEUDO_FCOS_RR, 2, "ADD_FSINCOS_OFFSET_u6_R"},
      {Sarvoth::PSEUDO_FSINPI_R, 1, "ADD_FSINCOS_OFFSET_u6_R"},
      {Sarvoth::PSEUDO_FCOSPI_R, 1, "ADD_FSINCOS_OFFSET_u6_R"},
      {Sarvoth::PSEUDO_POW_RR, 2, "ADD_FLOG_TABLE_f32_R"},
      {Sarvoth::PSEUDO_POWR_RR, 2, "ADD_FLOG_TABLE_f32_R"},
      {Sarvoth::PSEUDO_FLOG_R, 1, "ADD_FLOG_TABLE_f32_R"},
      {Sarvoth::PSEUDO_FLOG10_R, 1, "ADD_FLOG_TABLE_f32_R"},
      {Sarvoth::PSEUDO_FLOG1P_R, 1, "ADD_FLOG_TABLE_f32_R"},
      {Sarvoth::PSEUDO_FEXPM1_R, 1, "ADD_FEXP_TABLE_u4_R"},
      {Sarvoth::PSEUDO_HALF_EXP2_R, 1, "ADD_FEXP_TABLE_u4_R"},
      {Sarvoth::PSEUDO_ACOS_R, 1, "ADD_FATAN_ASSIST_f32_RI"},
      {Sarvoth::PSEUDO_ATAN2_RR, 2, "ADD_FATAN_ASSIST_f32_RR"},
      {Sarvoth::PSEUDO_FCBRT_R, 1, "ADD_FRCBRT_APPROX_A_f32_R"},
      {Sarvoth::PSEUDO_FATANH_R, 1, "FMA_FMUL_SLICE_f32_RR"},
  };
  for (const auto &F : Forms) {
    bool Wide = F.Pseudo == Sarvoth::PSEUDO_FDIV_f64_RR || F.Pseudo == Sarvoth::PSEUDO_FSQRT_f64_R;
    ExpandedBinary E("", F.Pseudo, F.Sources, Wide, Wide);
    uint64_t Out;
    std::string Error;
    EXPECT_FALSE(E.run(uint64_t(asBits(0.7f)), uint64_t(asBits(1.3f)), Out, Error)) << F.Stop;
    EXPECT_TRUE(StringRef(Error).endswith(std::string(": ") + F.Stop)) << Error << ", not at " << F.Stop;
  }
}

} // namespace

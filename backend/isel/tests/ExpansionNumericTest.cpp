//===- ExpansionNumericTest.cpp - Expanded pseudos computed on values -----===//
//
// Each pseudo is expanded once by the custom inserter, then the expansion is
// run by the interpreter on many inputs and compared with the exact result.
// VESK_EXPANSION_SWEEP sets how many seeded pairs each form runs beside its
// edge cases (2000 by default); from 65536 on the 8-bit forms run every pair.
//
//===----------------------------------------------------------------------===//

#include "ExpansionInterpreter.h"
#include "TestTargets.h"

#include "SarvothInstrInfo.h"

#include "cfold_sarvoth.h"

#include "llvm/ADT/bit.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetLowering.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstdlib>
#include <random>

using namespace llvm;
using namespace sarvoth_test;

namespace {

unsigned sweepSize() {
  const char *Text = std::getenv("VESK_EXPANSION_SWEEP");
  return Text ? unsigned(std::strtoul(Text, nullptr, 10)) : 2000;
}

/// A function holding Result = Pseudo(X, Y) (Pseudo(X) for one source),
/// expanded.
struct ExpandedBinary {
  ExpandedBinary(StringRef Features, unsigned Pseudo, unsigned Sources = 2)
      : TM(makeTargetMachine("sarvoth32", "tQAx", Features)), Fixture(*TM) {
    MachineFunction &MF = *Fixture.MF;
    MachineRegisterInfo &MRI = MF.getRegInfo();
    const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
    MachineBasicBlock *MBB = MF.CreateMachineBasicBlock();
    MF.push_back(MBB);
    X = MRI.createVirtualRegister(&Sarvoth::GPRegsRegClass);
    Y = MRI.createVirtualRegister(&Sarvoth::GPRegsRegClass);
    Result = MRI.createVirtualRegister(&Sarvoth::GPRegsRegClass);
    MachineInstrBuilder MIB = BuildMI(*MBB, MBB->end(), DebugLoc(), TII.get(Pseudo), Result).addReg(X).addImm(0);
    if (Sources == 2)
      MIB.addReg(Y).addImm(0);
    MachineInstr *MI = MIB.addImm(0);
    BuildMI(*MBB, MBB->end(), DebugLoc(), TII.get(Sarvoth::PSEUDO_RET)).addImm(0);
    MF.getSubtarget().getTargetLowering()->EmitInstrWithCustomInserter(*MI, MBB);
  }

  /// The expansion's result on X and Y, or the interpreter's complaint.
  bool run(uint32_t XValue, uint32_t YValue, uint32_t &Out, std::string &Error) {
    I.set(X, XValue);
    I.set(Y, YValue);
    if (!I.run(*Fixture.MF)) {
      Error = I.Error;
      return false;
    }
    Out = I.word(Result);
    return true;
  }

  /// The result on X (and Y), the interpreter's complaint a failure.
  uint32_t value(uint32_t XValue, uint32_t YValue = 0) {
    uint32_t Out = 0;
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

} // namespace

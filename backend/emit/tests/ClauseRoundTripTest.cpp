//===- ClauseRoundTripTest.cpp - Encoded clauses read back ----------------===//
//
// Seeded random clauses of both widths and 0 to 8 tuples (registers,
// temporaries, uniforms, constants, null sources, modifiers) are encoded,
// read back by the structural decoder and laid out again from what it read.
// VESK_CLAUSE_ROUND_TRIPS sets the number of clauses per width and tuple
// count (default 1000).
//
//===----------------------------------------------------------------------===//

#include "support/ClauseDecoder.h"
#include "support/EmitTestSupport.h"

#include "SarvothAsmBackend.h"
#include "SarvothClauseFormat.h"
#include "SarvothInstrProperties.h"
#include "SarvothClauseInst.h"
#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothMCExpr.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothShaderFlow.h"

#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <cstdlib>
#include <random>

using namespace llvm;
using namespace llvm::Sarvoth;
using namespace sarvoth_test;

namespace {

unsigned clausesPerShape() {
  const char *Setting = std::getenv("VESK_CLAUSE_ROUND_TRIPS");
  return Setting ? unsigned(std::max(1l, std::strtol(Setting, nullptr, 10))) : 1000;
}

/// What one source reads, as the generator chose it.
struct SourcePlan {
  enum Kind { Register, Temporary, Uniform, Constant, Null } What = Register;
  unsigned Reg = 0;       ///< Register: the MC register; Temporary: the number
  bool High = false;      ///< Uniform: ".w1"
  uint64_t Value = 0;     ///< Constant
};

struct SlotPlan {
  unsigned Opcode = 0;
  bool Wide = false;
  SourcePlan Sources[2];
  unsigned NumSources = 0;
  uint64_t Words[2] = {UnsetModifierWord, UnsetModifierWord};
};

class ClauseGenerator {
public:
  ClauseGenerator(EmitFixture &F, bool Clause64, unsigned Seed) : F(F), Clause64(Clause64), Rng(Seed) {}

  /// A clause of T tuples, and the plan of each slot.
  SarvothMCClause make(unsigned T, std::vector<std::array<SlotPlan, 2>> &Plans);

private:
  unsigned pick(unsigned N) { return unsigned(Rng() % N); }
  bool chance(unsigned Percent) { return pick(100) < Percent; }
  MCInst makeSlot(unsigned K, unsigned S, unsigned T, SlotPlan &Plan, int Uniform, unsigned &Constants);

  EmitFixture &F;
  bool Clause64;
  std::mt19937 Rng;
  /// Per temporary, the tuple and slot that wrote it last; -1 none.
  int Written[8][2];
};

MCInst ClauseGenerator::makeSlot(unsigned K, unsigned S, unsigned T, SlotPlan &Plan, int Uniform,
                                 unsigned &Constants) {
  // Forms with every register/immediate pattern, so that any selector
  // decodes, and whose modifier fields all lie in the unit word; fp64 only
  // in 64-bit clauses.
  static const unsigned FMABases[] = {FMA_FMUL_f32_RR, FMA_NOP_i32};
  static const unsigned ADDBases[] = {ADD_FADD_f32_RR, ADD_NOP_i32};
  unsigned Base;
  if (S == 0)
    Base = Clause64 && chance(30) ? FMA_FADD_f64_RR : FMABases[pick(4) ? 0 : 1];
  else
    Base = ADDBases[pick(4) ? 0 : 1];
  if (Base == FMA_NOP_i32 || Base == ADD_NOP_i32) {
    Plan.Opcode = Clause64 ? (S ? ADD_NOP_i64 : FMA_NOP_i64) : Base;
    return makeInst(Plan.Opcode, {}, {});
  }
  Plan.Wide = getSarvothISAInfo().isWideForm(Base);
  Plan.NumSources = 2;
  SmallVector<MCOperand, 2> Sources;
  unsigned Shape = 0;
  for (unsigned I = 0; I < 2; ++I) {
    SourcePlan &P = Plan.Sources[I];
    unsigned Roll = pick(100);
    SmallVector<unsigned, 4> Temps;
    for (unsigned N = 0; N < 8; ++N)
      if ((K > 0 && Written[N][0] == int(K) - 1) || (S == 1 && Written[N][0] == int(K) && Written[N][1] == 0))
        Temps.push_back(N);
    if (Roll < 15 && !Temps.empty()) {
      P.What = SourcePlan::Temporary;
      P.Reg = Temps[pick(Temps.size())];
      Sources.push_back(reg(T0 + P.Reg));
    } else if (Roll < 30 && Uniform >= 0) {
      P.What = SourcePlan::Uniform;
      P.High = chance(50);
      std::string Name = "u" + std::to_string(Uniform) + (P.High ? ".w1" : "");
      Sources.push_back(expr(buildOperandExpr(F.sym(Name), 0, 0, *F.Ctx)));
      Shape |= 1u << (1 - I);
    } else if (Roll < 50 && Uniform < 0 && Constants < (Clause64 ? 1u : 2u)) {
      P.What = SourcePlan::Constant;
      // A few values repeat, so that tuples share constants.
      uint64_t V = chance(30) ? 0x3f800000u + pick(3) : (uint64_t(Rng()) << 32 | Rng());
      P.Value = Clause64 ? V : V & 0xFFFFFFFF;
      Sources.push_back(imm(int64_t(P.Value)));
      Shape |= 1u << (1 - I);
      ++Constants;
    } else if (Roll < 55) {
      P.What = SourcePlan::Null;
      Sources.push_back(reg(Plan.Wide ? DN : RN));
    } else {
      P.What = SourcePlan::Register;
      P.Reg = Plan.Wide ? D0 + pick(8) : R0 + pick(16);
      Sources.push_back(reg(P.Reg));
    }
  }
  // The variant whose letters match the operands.
  Plan.Opcode = selectFormByShape(Base, uint16_t(Shape | 2 << 8));
  if (Base == ADD_FADD_f32_RR || Base == FMA_FADD_f64_RR) {
    // Negations and absolute values, which the unit word holds.
    for (unsigned I = 0; I < 2; ++I) {
      SmallVector<StringRef, 2> Names;
      if (chance(40))
        Names.push_back("neg");
      if (chance(40))
        Names.push_back("abs");
      if (!Names.empty())
        Plan.Words[I] = modifierWord(Plan.Opcode, sourceModifierRole(I), Names);
    }
  }
  // The result: a register (the last tuple's ADD none), a temporary, or
  // both; registers from their own range, never read in the clause.
  unsigned Temporary = 0;
  if (chance(40)) {
    Temporary = pick(8) + 1;
    Written[Temporary - 1][0] = int(K);
    Written[Temporary - 1][1] = int(S);
  }
  bool NoRegister = (S == 1 && K + 1 == T) || (Temporary && chance(50));
  unsigned Dst = NoRegister ? (Plan.Wide ? DN : RN)
                 : Plan.Wide ? D16 + 2 * pick(8) + S
                             : R40 + 2 * pick(12) + S;
  return makeInst(Plan.Opcode, {reg(Dst)}, Sources, {Plan.Words[0], Plan.Words[1]}, dstMod(Temporary));
}

SarvothMCClause ClauseGenerator::make(unsigned T, std::vector<std::array<SlotPlan, 2>> &Plans) {
  for (auto &W : Written)
    W[0] = W[1] = -1;
  SarvothMCClause C;
  // Any flags in the header but the width and the staging register.
  uint64_t Header = (uint64_t(Rng()) << 32 | Rng()) & 0x1FFFFF03FFE0ull & ~(0x1Full << 35);
  Header = (Header & ~(7ull << 11)) | uint64_t(pick(8)) << 11;
  C.Header = Clause64 ? clause64Header(Header) : Header;
  Plans.assign(T, {});
  for (unsigned K = 0; K < T; ++K) {
    int Uniform = chance(25) ? int(pick(128)) : -1;
    unsigned Constants = 0;
    MCInst FMA = makeSlot(K, 0, T, Plans[K][0], Uniform, Constants);
    MCInst ADD = makeSlot(K, 1, T, Plans[K][1], Uniform, Constants);
    addTuple(C, &FMA, &ADD);
  }
  return C;
}

/// The port a register source reads in a tuple, from the decoded block.
int portOf(const DecodedTuple &D, unsigned Reg, bool Clause64) {
  unsigned N = Reg >= D0 && Reg <= D31 ? 2 * (Reg - D0) : Reg - R0;
  unsigned Number = Clause64 ? N / 2 : N;
  unsigned Width = !Clause64 || (Reg >= D0 && Reg <= D31) ? WidthWhole : N % 2 ? WidthHigh : WidthLow;
  for (const DecodedPort &P : D.Ports)
    if (!P.Write && P.Register == Number && P.Width == Width)
      return P.Port;
  return -1;
}

TEST(ClauseRoundTripTest, EncodeDecodeEncode) {
  unsigned PerShape = clausesPerShape();
  for (bool Clause64 : {false, true}) {
    EmitFixture F;
    // What the clauses read, so that none of it goes untested unnoticed.
    unsigned Seen[5] = {};
    for (unsigned T = 0; T <= 8; ++T) {
      ClauseGenerator Gen(F, Clause64, 1000 * T + Clause64);
      unsigned Encoded = 0, Attempts = 0;
      while (Encoded < PerShape && Attempts < 20 * PerShape) {
        ++Attempts;
        std::vector<std::array<SlotPlan, 2>> Plans;
        SarvothMCClause C = Gen.make(T, Plans);
        size_t Errors = F.Diagnostics.size();
        SmallVector<MCFixup, 8> Fixups;
        std::string Bytes = F.encode(C, &Fixups);
        if (F.Diagnostics.size() != Errors) {
          EXPECT_TRUE(Bytes.empty());
          continue;
        }
        ++Encoded;
        SCOPED_TRACE("width " + std::string(Clause64 ? "64" : "32") + ", " + std::to_string(T) + " tuples, clause " +
                     std::to_string(Encoded));
        ASSERT_TRUE(Fixups.empty()) << "no symbol, so no fixup leaves the encoder";

        DecodedClause D;
        std::string Error;
        ArrayRef<uint8_t> Data(reinterpret_cast<const uint8_t *>(Bytes.data()), Bytes.size());
        ASSERT_TRUE(decodeClause(Data, *F.STI, D, Error)) << Error << "\n" << hex(Bytes);
        ASSERT_EQ(D.getNumBytes(), Bytes.size());
        ASSERT_EQ(D.NumTuples, T);
        ASSERT_EQ(relayoutClause(D), Bytes) << "laid out again from the decoded fields";
        if (T == 0)
          continue;
        EXPECT_EQ(D.Header, C.Header & ((uint64_t(1) << HeaderBits) - 1));

        auto Image = F.emitter().encodeToImage(C, *F.STI);
        ASSERT_FALSE(Image.Error);
        for (unsigned K = 0; K < T; ++K) {
          const DecodedTuple &DT = D.Tuples[K];
          // The ports read back are the encoder's.
          const TupleState &TS = Image.State->getTupleState(K);
          unsigned Accesses = 0;
          for (const auto *List : {&TS.Reads, &TS.Writes})
            for (const RegisterAccess &A : *List) {
              DecodedPort Want;
              Want.Register = A.Port.Register;
              Want.Width = A.Port.Width;
              Want.Write = A.Port.Write;
              Want.Port = uint8_t(A.Port.Port);
              EXPECT_NE(std::find(DT.Ports.begin(), DT.Ports.end(), Want), DT.Ports.end())
                  << "tuple " << K << " register " << unsigned(Want.Register) << " port " << unsigned(Want.Port);
              ++Accesses;
            }
          EXPECT_EQ(DT.Ports.size(), Accesses) << "tuple " << K;

          for (unsigned S = 0; S < 2; ++S) {
            const SlotPlan &Plan = Plans[K][S];
            const DecodedUnit &U = S ? DT.ADD : DT.FMA;
            ASSERT_TRUE(U.Decoded) << "tuple " << K << " slot " << S;
            const SarvothISAInfo &ISA = getSarvothISAInfo();
            EXPECT_EQ(ISA.getBaseOpcode(U.Instr.Opcode), ISA.getBaseOpcode(Plan.Opcode)) << "tuple " << K;
            for (unsigned I = 0; I < Plan.NumSources; ++I) {
              const SourcePlan &P = Plan.Sources[I];
              unsigned Sel = U.Instr.Selectors[I];
              ++Seen[P.What];
              switch (P.What) {
              case SourcePlan::Register:
                EXPECT_EQ(int(Sel), portOf(DT, P.Reg, Clause64)) << "tuple " << K << " slot " << S;
                break;
              case SourcePlan::Temporary:
                EXPECT_TRUE(Sel == 3 || Sel == 6 || Sel == 7);
                break;
              case SourcePlan::Null:
                EXPECT_EQ(Sel, S == 0 ? 3u : Clause64 ? 5u : 4u);
                break;
              case SourcePlan::Uniform:
                EXPECT_EQ(Sel, P.High ? 5u : 4u);
                EXPECT_EQ(DT.Bits.FAUSelector & 0x80, 0x80u);
                break;
              case SourcePlan::Constant: {
                // The constant comes back whole, from the entry the tuple's
                // selector names, and the encoder's read-back agrees.
                static const uint8_t Selectors[6] = {0x40, 0x50, 0x60, 0x70, 0x20, 0x30};
                const uint8_t *At = std::find(std::begin(Selectors), std::end(Selectors), DT.Bits.FAUSelector & 0xF0);
                ASSERT_NE(At, std::end(Selectors));
                unsigned Position = At - Selectors;
                ASSERT_LT(Position, D.EntryFields.size());
                uint64_t Value = D.entryValue(Position, K);
                uint64_t Read = Clause64 ? Value : Sel == 5 ? Value >> 32 : Value & 0xFFFFFFFF;
                EXPECT_EQ(Read, P.Value) << "tuple " << K << " slot " << S;
                ConstantReadBack RB;
                ASSERT_TRUE(Image.readBack(K, S, 2 * I + 1, RB));
                EXPECT_EQ(RB.Position, Position);
                EXPECT_EQ(RB.Value, P.Value);
                break;
              }
              }
              // The modifiers the word holds come back.
              if (Plan.Words[I] != UnsetModifierWord)
                EXPECT_EQ(U.Instr.Words[I], Plan.Words[I]) << "tuple " << K << " slot " << S << " source " << I;
            }
          }
        }
      }
      EXPECT_GE(Encoded, PerShape) << (Clause64 ? "64" : "32") << "-bit clauses of " << T
                                   << " tuples: too few valid among " << Attempts;
    }
    for (unsigned Kind = 0; Kind < 5; ++Kind)
      EXPECT_GT(Seen[Kind], PerShape / 10) << "source kind " << Kind << " in " << (Clause64 ? 64 : 32) << "-bit clauses";
  }
}

} // namespace

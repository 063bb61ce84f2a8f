//===- ClauseConstantSetTest.cpp - Grouping a clause's constants ----------===//

#include "TestTargets.h"

#include "MCTargetDesc/SarvothMCExpr.h"
#include "SarvothClauseConstantSet.h"

#include "llvm/CodeGen/TargetSubtargetInfo.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <type_traits>

using namespace llvm;
using namespace sarvoth_test;

namespace {

/// One instruction's constants: immediates, or -1 for the FAU value u5, -2
/// for a frame index, -3 and -4 for the symbols g and h.
using Reads = std::vector<int64_t>;

struct Scenario {
  const char *What;
  std::vector<std::pair<unsigned, Reads>> Instrs; // instruction number, its reads
  unsigned Slots;
  unsigned Records;
  bool EncoderToo;
};

const std::vector<Scenario> Scenarios = {
    {"empty", {}, 0, 0, true},
    {"three singles", {{1, {0x100}}, {2, {0x200}}, {3, {0x300}}}, 2, 3, true},
    {"selectors differ only", {{1, {0x100}}, {2, {0x105}}}, 1, 1, true},
    {"pair and swapped pair up to the selector", {{1, {0x100, 0x200}}, {2, {0x205, 0x100}}}, 1, 2, true},
    {"pairs sharing one id", {{1, {0x100, 0x200}}, {2, {0x300, 0x200}}}, 2, 4, true},
    {"pair, then a single of its first", {{1, {0x100, 0x200}}, {2, {0x100}}}, 1, 2, true},
    {"pair, then a single of its second", {{1, {0x100, 0x200}}, {2, {0x200}}}, 1, 2, true},
    {"the same instruction twice", {{1, {0x100}}, {1, {0x200, 0x300}}}, 1, 2, false},
    {"three constants", {{1, {0x100, 0x200, 0x300}}}, 1, 2, false},
    {"FAU values only", {{1, {-1}}}, 0, 0, false},
    {"FAU values beside an immediate", {{1, {-1, 0x100}}}, 1, 1, false},
    {"one read twice", {{1, {0x100, 0x100}}}, 1, 1, false},
    {"one low word read twice", {{1, {0x100000100, 0x200000100}}}, 1, 1, false},
};

class ClauseConstantSetTest : public ::testing::Test, protected MCContextFixture {
protected:
  ClauseConstantSetTest() : TM(makeTargetMachine("sarvoth32")), Fixture(*TM) {
    for (auto &MI : Instrs)
      MI = Fixture.MF->CreateMachineInstr(Fixture.MF->getSubtarget().getInstrInfo()->get(Sarvoth::FMA_NOP_i32),
                                          DebugLoc(), true);
  }

  SmallVector<ClauseConstant, 4> constants(const Reads &R) {
    SmallVector<ClauseConstant, 4> List;
    for (int64_t V : R)
      List.push_back(ClauseConstant::fromMachineOperand(V == -1   ? MachineOperand::CreateES("u5")
                                                        : V == -2 ? MachineOperand::CreateFI(0)
                                                        : V == -3 ? MachineOperand::CreateES("g")
                                                        : V == -4 ? MachineOperand::CreateES("h")
                                                                  : MachineOperand::CreateImm(V)));
    return List;
  }

  std::unique_ptr<SarvothTargetMachine> TM;
  MachineFunctionFixture Fixture;
  MachineInstr *Instrs[8];
};

TEST_F(ClauseConstantSetTest, SchedulerSet) {
  for (const Scenario &S : Scenarios) {
    ClauseConstantSet Set;
    for (const auto &[Instr, R] : S.Instrs) {
      Set.addInstrConstants(Instrs[Instr], constants(R), false);
      Set.rebuild();
    }
    EXPECT_EQ(Set.getSolution().size(), S.Slots) << S.What;
    EXPECT_EQ(Set.count(), std::make_pair(S.Records, 0u)) << S.What;
    EXPECT_EQ(Set.allSlotsHaveKind2(), S.Slots == 0) << S.What;
  }

  // The same instruction replaces its constants pending or already grouped.
  ClauseConstantSet Set;
  Set.addInstrConstants(Instrs[1], constants({0x100}), false);
  Set.addInstrConstants(Instrs[1], constants({0x200, 0x300}), false);
  EXPECT_EQ(Set.count(), std::make_pair(2u, 0u)) << "pending";
  Set.rebuild();
  Set.addInstrConstants(Instrs[1], constants({0x400}), false);
  Set.rebuild();
  EXPECT_EQ(Set.getSolution().size(), 1u);
  EXPECT_EQ(Set.count(), std::make_pair(1u, 0u));
  EXPECT_EQ(Set.getLastInstr(), Instrs[1]);
  // FAU values alone leave the last instruction as it was.
  Set.addInstrConstants(Instrs[2], constants({-1}), false);
  EXPECT_EQ(Set.getLastInstr(), Instrs[1]);

  // A narrow clause keeps immediates' low words only.
  for (bool Wide : {false, true}) {
    ClauseConstantSet Words;
    Words.addInstrConstants(Instrs[1], constants({0x100000100}), Wide);
    Words.addInstrConstants(Instrs[2], constants({0x200000100}), Wide);
    Words.rebuild();
    EXPECT_EQ(Words.count().first, Wide ? 2u : 1u);
  }

  // One instruction's immediates are one apart from target flag bit 0 only.
  for (auto [Flags, Expect] : {std::pair<unsigned, unsigned>{1, 1}, {4, 2}}) {
    SmallVector<ClauseConstant, 4> List = constants({0x100, 0x100});
    List[0].Operand.setTargetFlags(Flags);
    ClauseConstantSet Flagged;
    Flagged.addInstrConstants(Instrs[1], List, false);
    EXPECT_EQ(Flagged.count().first, Expect) << "flags " << Flags;
  }

  // Other operands count apart; a slot without one spoils the answer.
  ClauseConstantSet Other;
  Other.addInstrConstants(Instrs[1], constants({-2}), false);
  EXPECT_TRUE(Other.allSlotsHaveKind2());
  EXPECT_EQ(Other.count(), std::make_pair(1u, 1u));
  Other.rebuild();
  EXPECT_TRUE(Other.allSlotsHaveKind2());
  Other.addInstrConstants(Instrs[2], constants({0x100}), false);
  EXPECT_FALSE(Other.allSlotsHaveKind2());
  Other.rebuild();
  EXPECT_EQ(Other.count(), std::make_pair(2u, 1u));
  EXPECT_TRUE(Other.allSlotsHaveKind2()) << "both share one slot";
  Other.clear();
  EXPECT_EQ(Other.count(), std::make_pair(0u, 0u));
  EXPECT_EQ(Other.getLastInstr(), nullptr);
}

// Trial copies live on blocks that each thread keeps for its next copies:
// copies alive at once, more than are kept, must each be a set of its own,
// and so must the copies made on the blocks they leave.
// A 64-bit clause gives each distinct constant an entry of its own: values
// that share a slot, or a low half up to the selector, still count apart.
TEST_F(ClauseConstantSetTest, WideClauseCountsEveryValue) {
  struct Case {
    const char *What;
    std::vector<std::pair<unsigned, Reads>> Instrs;
    bool Rebuild;
    std::pair<unsigned, unsigned> Values;
  };
  const Case Cases[] = {
      {"empty", {}, true, {0, 0}},
      {"two singles in one slot", {{1, {0x100000001}}, {2, {0x200000002}}}, true, {2, 0}},
      {"selectors differ only", {{1, {0x100}}, {2, {0x105}}}, true, {2, 0}},
      {"the same value twice", {{1, {0x100}}, {2, {0x100}}}, true, {1, 0}},
      {"a pair and its swapped twin", {{1, {0x100, 0x200}}, {2, {0x200, 0x100}}}, true, {2, 0}},
      {"a symbol among immediates", {{1, {-3}}, {2, {0x100}}, {3, {-3}}}, true, {2, 1}},
      {"pending lists count each constant", {{1, {0x100}}, {2, {0x100, -3}}}, false, {3, 1}},
      {"grouped and pending", {{1, {0x100}}, {2, {0x300}}}, false, {2, 0}},
  };
  for (const Case &C : Cases) {
    ClauseConstantSet Set;
    for (unsigned I = 0; I != C.Instrs.size(); ++I) {
      Set.addInstrConstants(Instrs[C.Instrs[I].first], constants(C.Instrs[I].second), true);
      if (C.Rebuild || I == 0)
        Set.rebuild();
    }
    EXPECT_EQ(Set.countValues(), C.Values) << C.What;
    EXPECT_EQ(Set.clone()->countValues(), C.Values) << C.What << ", copied";
  }
  // The slot count says less where values share slots.
  ClauseConstantSet Shared;
  Shared.addInstrConstants(Instrs[1], constants({0x100}), true);
  Shared.addInstrConstants(Instrs[2], constants({0x105}), true);
  Shared.rebuild();
  EXPECT_EQ(Shared.count().first, 1u);
  EXPECT_EQ(Shared.countValues().first, 2u);
}

TEST_F(ClauseConstantSetTest, TrialCopiesAreIndependent) {
  ClauseConstantSet Set;
  Set.addInstrConstants(Instrs[0], constants({0x100}), false);
  Set.rebuild();
  for (unsigned Round = 0; Round != 3; ++Round) {
    std::vector<std::unique_ptr<ClauseConstantSet>> Copies;
    std::set<const ClauseConstantSet *> Blocks;
    for (unsigned I = 0; I != 7; ++I) {
      Copies.push_back(Set.clone());
      Blocks.insert(Copies.back().get());
      // Copy I reads I + 1 more constants, each in a pair of its own.
      for (unsigned K = 0; K <= I; ++K)
        Copies.back()->addInstrConstants(Instrs[1 + K % 7], constants({0x1000 * (K + 1), 0x300}), false);
      Copies.back()->rebuild();
    }
    EXPECT_EQ(Blocks.size(), Copies.size());
    for (unsigned I = 0; I != Copies.size(); ++I) {
      // Pairs share a slot only when both their ids agree: each takes one.
      EXPECT_EQ(Copies[I]->getLastInstr(), Instrs[1 + I % 7]);
      EXPECT_EQ(Copies[I]->getSolution().size(), I + 2) << I;
      EXPECT_EQ(Copies[I]->count(), std::make_pair(2 * I + 3, 0u)) << I;
    }
    EXPECT_EQ(Set.count(), std::make_pair(1u, 0u));
    EXPECT_EQ(Set.getLastInstr(), Instrs[0]);
  }
}

// A pass keeps the blocks of its trial copies in a pool of its own: copies
// alive at once are sets of their own, wherever their blocks come from; a
// dropped copy's block serves the next copy; a thousand live copies take a
// handful of slabs; and copies from the pool and from the heap go back
// through one delete in any order.
TEST_F(ClauseConstantSetTest, TrialCopiesFromAPool) {
  ClauseConstantSet Set;
  Set.addInstrConstants(Instrs[0], constants({0x100, 0x200}), false);
  Set.rebuild();
  SarvothBlockPool Pool(sizeof(ClauseConstantSet));
  for (unsigned Round = 0; Round != 2; ++Round) {
    std::vector<std::unique_ptr<ClauseConstantSet>> Copies;
    for (unsigned I = 0; I != 6; ++I) {
      Copies.push_back(I % 2 ? Set.clone() : Set.clone(Pool));
      // Copy I reads I + 1 more constants, one per instruction.
      for (unsigned K = 0; K <= I; ++K) {
        Copies.back()->addInstrConstants(Instrs[1 + K % 7], constants({int64_t(0x1000 * (K + 1))}), false);
        Copies.back()->rebuild();
      }
    }
    std::vector<unsigned> Counts;
    for (const auto &Copy : Copies)
      Counts.push_back(Copy->count().first);
    EXPECT_EQ(Counts, (std::vector<unsigned>{3, 4, 5, 6, 7, 8})) << Round;
    // Dropped out of order, heap and pool copies alike.
    for (unsigned I : {3u, 0u, 5u, 2u, 1u, 4u})
      Copies[I].reset();
  }
  EXPECT_EQ(Set.count(), std::make_pair(2u, 0u));

  const ClauseConstantSet *Dropped = Set.clone(Pool).get();
  EXPECT_EQ(Set.clone(Pool).get(), Dropped);

  unsigned SlabsBefore = Pool.getNumSlabs();
  std::vector<std::unique_ptr<ClauseConstantSet>> Many;
  for (unsigned I = 0; I != 1000; ++I)
    Many.push_back(Set.clone(Pool));
  EXPECT_LE(Pool.getNumSlabs() - SlabsBefore, 8u);
  EXPECT_EQ(Many.back()->count(), std::make_pair(2u, 0u));
}

/// A clause's constants for the encoder: one per instruction, a pair when it
/// reads two values, each read its own use.
std::vector<std::unique_ptr<EmbeddedConstant>> encoderConstants(const std::vector<Reads> &Instrs,
                                                                std::vector<EmbeddedConstantUse> &AllUses) {
  std::vector<std::unique_ptr<EmbeddedConstant>> Constants;
  uint8_t Tuple = 0;
  for (const Reads &R : Instrs) {
    auto Use = [&](int64_t V, uint8_t Operand) {
      EmbeddedConstantUse U{Tuple, 0, Operand, ClauseConstantValue::immediate(uint64_t(V))};
      AllUses.push_back(U);
      return U;
    };
    if (R.size() == 1) {
      auto C = std::make_unique<EmbeddedConstant>(ClauseConstantValue::immediate(uint64_t(R[0])));
      C->Uses.push_back(Use(R[0], 1));
      Constants.push_back(std::move(C));
    } else {
      auto C = std::make_unique<EmbeddedConstantPair>(ClauseConstantValue::immediate(uint64_t(R[0])),
                                                      ClauseConstantValue::immediate(uint64_t(R[1])));
      C->Uses.push_back(Use(R[0], 1));
      C->HighUses.push_back(Use(R[1], 3));
      Constants.push_back(std::move(C));
    }
    ++Tuple;
  }
  return Constants;
}

/// Every use is in exactly one half of one pair, equal to the high half
/// exactly or to the low half up to the selector.
void checkLayout(const std::vector<std::unique_ptr<EmbeddedConstant>> &Layout,
                 const std::vector<EmbeddedConstantUse> &AllUses, const std::string &What) {
  std::map<std::tuple<uint8_t, uint8_t, uint8_t>, unsigned> Seen;
  for (const auto &C : Layout) {
    ASSERT_TRUE(C->isPair()) << What;
    const auto &Pair = static_cast<const EmbeddedConstantPair &>(*C);
    for (const EmbeddedConstantUse &U : Pair.Uses) {
      EXPECT_TRUE(U.Value.copyWithoutSelector() == Pair.Value.copyWithoutSelector()) << What;
      ++Seen[{U.Tuple, U.Instr, U.Operand}];
    }
    for (const EmbeddedConstantUse &U : Pair.HighUses) {
      EXPECT_TRUE(U.Value == Pair.HighValue) << What;
      ++Seen[{U.Tuple, U.Instr, U.Operand}];
    }
  }
  EXPECT_EQ(Seen.size(), AllUses.size()) << What;
  for (const auto &[Key, Count] : Seen)
    EXPECT_EQ(Count, 1u) << What;
}

TEST_F(ClauseConstantSetTest, EncoderLayout) {
  for (const Scenario &S : Scenarios) {
    if (!S.EncoderToo)
      continue;
    std::vector<Reads> Instrs;
    for (const auto &I : S.Instrs)
      Instrs.push_back(I.second);
    std::vector<EmbeddedConstantUse> AllUses;
    auto Constants = encoderConstants(Instrs, AllUses);
    ClauseConstantLayout::build(Constants);
    EXPECT_EQ(Constants.size(), S.Slots) << S.What;
    checkLayout(Constants, AllUses, S.What);
  }

  // One constant: its pair's high half is 0 without uses.
  std::vector<EmbeddedConstantUse> AllUses;
  auto One = encoderConstants({{0x123}}, AllUses);
  ClauseConstantLayout::build(One);
  ASSERT_EQ(One.size(), 1u);
  const auto &Pair = static_cast<const EmbeddedConstantPair &>(*One[0]);
  EXPECT_TRUE(Pair.HighValue == ClauseConstantValue::immediate(0));
  EXPECT_TRUE(Pair.HighUses.empty());
  EXPECT_EQ(Pair.Value.Bits, 0x123u);
  EXPECT_EQ(Pair.Uses.size(), 1u);

  // The pair and its swapped twin: b as low half, a as high half.
  AllUses.clear();
  auto Twins = encoderConstants({{0x100, 0x200}, {0x205, 0x100}}, AllUses);
  ClauseConstantLayout::build(Twins);
  ASSERT_EQ(Twins.size(), 1u);
  const auto &Shared = static_cast<const EmbeddedConstantPair &>(*Twins[0]);
  EXPECT_EQ(Shared.Value.Bits & ~15ull, 0x200u);
  EXPECT_EQ(Shared.HighValue.Bits, 0x100u);

  // Expressions take part like immediates.
  AllUses.clear();
  std::vector<std::unique_ptr<EmbeddedConstant>> Exprs;
  for (int I = 0; I != 3; ++I) {
    auto C = std::make_unique<EmbeddedConstant>(
        ClauseConstantValue::expression(Sarvoth::buildOperandExpr(sym(I == 2 ? "h" : "g"), 0, 0, *Ctx)));
    C->Uses.push_back({uint8_t(I), 1, 1, C->Value});
    AllUses.push_back(C->Uses.back());
    Exprs.push_back(std::move(C));
  }
  ClauseConstantLayout::build(Exprs);
  EXPECT_EQ(Exprs.size(), 1u);
  checkLayout(Exprs, AllUses, "expressions");
}

TEST_F(ClauseConstantSetTest, RandomClauses) {
  std::mt19937 Rng(12345);
  // Few distinct values with varied selectors, so that halves are shared.
  auto Value = [&] { return int64_t(0x1000 * (Rng() % 6) + (Rng() % 3 == 0 ? Rng() % 16 : 0)); };
  for (unsigned Round = 0; Round != 3000; ++Round) {
    std::vector<Reads> Clause(1 + Rng() % 12);
    for (Reads &R : Clause) {
      R.push_back(Value());
      if (Rng() % 2)
        R.push_back(Value());
    }
    std::vector<EmbeddedConstantUse> AllUses;
    auto Constants = encoderConstants(Clause, AllUses);
    ClauseConstantLayout::build(Constants);
    EXPECT_LE(Constants.size(), Clause.size());
    checkLayout(Constants, AllUses, "round " + std::to_string(Round));
    if (HasFailure())
      break;

    // A clone of the scheduler's set solves like its source.
    ClauseConstantSet Set;
    for (unsigned I = 0; I + 1 < Clause.size(); ++I) {
      Set.addInstrConstants(Instrs[I % 7], constants(Clause[I]), false);
      Set.rebuild();
    }
    std::unique_ptr<ClauseConstantSet> Copy = Set.clone();
    EXPECT_EQ(Copy->count(), Set.count());
    const Reads &Last = Clause.back();
    for (ClauseConstantSet *S : {&Set, Copy.get()}) {
      S->addInstrConstants(Instrs[7], constants(Last), false);
      S->rebuild();
    }
    ASSERT_EQ(Copy->getSolution().size(), Set.getSolution().size()) << Round;
    for (unsigned Slot = 0; Slot != Set.getSolution().size(); ++Slot) {
      ASSERT_EQ(Copy->getSolution()[Slot].size(), Set.getSolution()[Slot].size());
      for (unsigned R = 0; R != Set.getSolution()[Slot].size(); ++R)
        EXPECT_EQ(Copy->getSolution()[Slot][R].Id, Set.getSolution()[Slot][R].Id);
    }
  }
}

/// The greedy placement written out plainly, step by step, over alternatives
/// given as (pair, first id, second id): the solver must place exactly as it
/// does. Modes[Id] is each table entry's half mode.
struct PlainAlternative {
  bool Pair;
  unsigned First, Second;
};
std::vector<std::vector<unsigned>> placePlainly(const std::vector<std::vector<PlainAlternative>> &Groups,
                                                const std::vector<unsigned> &Modes) {
  auto Matches = [](const PlainAlternative &V, const PlainAlternative &U) {
    if (V.Pair && U.Pair)
      return V.First == U.First && V.Second == U.Second;
    if (V.Pair)
      return U.First == V.First || U.First == V.Second;
    return !U.Pair && V.First == U.First;
  };
  // The matches of V: for each other group in the worklist, its first
  // matching alternative.
  auto MatchesOf = [&](const std::vector<unsigned> &Work, unsigned Self, const PlainAlternative &V) {
    std::vector<std::pair<unsigned, unsigned>> Found; // (group, alternative)
    for (unsigned H : Work) {
      if (H == Self)
        continue;
      for (unsigned U = 0; U != Groups[H].size(); ++U)
        if (Matches(V, Groups[H][U])) {
          Found.push_back({H, U});
          break;
        }
    }
    return Found;
  };
  auto ScoreOf = [&](const std::vector<std::pair<unsigned, unsigned>> &Found) {
    unsigned Pairs = 0, Singles = 0;
    for (auto [H, U] : Found)
      ++(Groups[H][U].Pair ? Pairs : Singles);
    return std::make_pair(Pairs, Singles);
  };

  std::vector<std::vector<unsigned>> Slots;
  std::vector<unsigned> Work;
  for (unsigned G = 0; G != Groups.size(); ++G)
    Work.push_back(G);
  while (!Work.empty()) {
    int Chosen = -1;
    unsigned ChosenAlt = 0;
    std::tuple<bool, unsigned, unsigned> ChosenKey;
    for (unsigned G : Work) {
      unsigned Best = 0;
      for (unsigned A = 1; A != Groups[G].size(); ++A)
        if (ScoreOf(MatchesOf(Work, G, Groups[G][A])) > ScoreOf(MatchesOf(Work, G, Groups[G][Best])))
          Best = A;
      auto Score = ScoreOf(MatchesOf(Work, G, Groups[G][Best]));
      std::tuple<bool, unsigned, unsigned> Key{Groups[G][0].Pair, Score.first, Score.second};
      if (Chosen < 0 || Key > ChosenKey) {
        Chosen = G;
        ChosenAlt = Best;
        ChosenKey = Key;
      }
    }
    unsigned Placed = ChosenAlt;
    const PlainAlternative *V = &Groups[Chosen][Placed];
    if (V->Pair || Slots.empty() || Slots.back().size() != 1) {
      Slots.emplace_back();
    } else if (Modes[Slots.back()[0]] == Modes[V->First]) {
      Placed = (Placed + 1) % Groups[Chosen].size();
      V = &Groups[Chosen][Placed];
    }
    Slots.back().push_back(V->First);
    if (V->Pair)
      Slots.back().push_back(V->Second);
    std::vector<unsigned> Next;
    auto Found = MatchesOf(Work, Chosen, *V);
    for (unsigned H : Work)
      if (H != unsigned(Chosen) &&
          std::none_of(Found.begin(), Found.end(), [&](const auto &F) { return F.first == H; }))
        Next.push_back(H);
    Work = Next;
  }
  return Slots;
}

/// The ids of a solution, the encoder's or the scheduler's, slot by slot.
template <typename SolutionT> std::vector<std::vector<unsigned>> idsOf(const SolutionT &Solution) {
  std::vector<std::vector<unsigned>> Ids;
  for (const auto &Slot : Solution) {
    Ids.emplace_back();
    for (const auto &Record : Slot)
      Ids.back().push_back(Record.Id);
  }
  return Ids;
}

TEST_F(ClauseConstantSetTest, SolverPlacesAsTheGreedyRuleSays) {
  std::mt19937 Rng(777);
  // Mostly clause-sized lists; a few beyond 64 groups, which take more than
  // one word per row of the solver's index.
  for (unsigned Round = 0; Round != 4006; ++Round) {
    ConstantValueTable Table;
    std::vector<unsigned> Modes;
    auto Intern = [&](unsigned Mode, uint64_t Value) {
      unsigned Id = Table.intern(Mode, EncoderValueRef(ClauseConstantValue::immediate(Value)));
      Modes.resize(Table.Entries.size());
      Modes[Id] = Mode;
      return Id;
    };
    auto Value = [&] { return uint64_t(0x100 * (1 + Rng() % 5) + (Rng() % 4 == 0 ? Rng() % 16 : 0)); };
    SmallVector<ConstantGroup, 8> Groups;
    std::vector<std::vector<PlainAlternative>> Plain;
    for (unsigned G = 0, N = Round < 4000 ? Rng() % 14 : 60 + Rng() % 80; G != N; ++G) {
      ConstantGroup &Group = Groups.emplace_back();
      if (Rng() % 2) {
        uint64_t V = Value();
        unsigned Low = Intern(ConstantValueTable::LowHalf, V), High = Intern(ConstantValueTable::HighHalf, V);
        Group.push_back(SingleSlotPlacement(Table, Low));
        Group.push_back(SingleSlotPlacement(Table, High));
        Plain.push_back({{false, Low, 0}, {false, High, 0}});
      } else {
        uint64_t A = Value(), B = Value();
        unsigned LowA = Intern(ConstantValueTable::LowHalf, A), HighB = Intern(ConstantValueTable::HighHalf, B);
        unsigned LowB = Intern(ConstantValueTable::LowHalf, B), HighA = Intern(ConstantValueTable::HighHalf, A);
        Group.push_back(PairSlotPlacement(Table, LowA, HighB));
        Group.push_back(PairSlotPlacement(Table, LowB, HighA));
        Plain.push_back({{true, LowA, HighB}, {true, LowB, HighA}});
      }
    }
    ConstantSolution Solution;
    ConstantLayoutSolver::solve(Groups, Solution);
    ASSERT_EQ(idsOf(Solution), placePlainly(Plain, Modes)) << "round " << Round;
  }
}

/// The scheduler's set as written out plainly, with the polymorphic
/// references and placements: a table of SchedulerValueRef entries, groups
/// of slot placements, pending lists of whole constants, and a full solve
/// on every rebuild.
struct PlainSet {
  ConstantValueTable Table;
  std::vector<ConstantGroup> Groups;
  std::vector<SmallVector<ClauseConstant, 4>> Pending;
  const MachineInstr *Last = nullptr;
  ConstantSolution Solution;

  void add(const MachineInstr *MI, ArrayRef<ClauseConstant> Constants, bool Wide) {
    SmallVector<ClauseConstant, 4> Filtered;
    for (ClauseConstant C : Constants) {
      if (C.Kind == ClauseConstant::FAUValue)
        continue;
      if (!Wide && C.Kind == ClauseConstant::Immediate)
        C.Value &= 0xFFFFFFFFu;
      if (std::none_of(Filtered.begin(), Filtered.end(),
                       [&](const ClauseConstant &X) { return Sarvoth::matchConstantOperand(C, X, true); }))
        Filtered.push_back(C);
    }
    if (Filtered.empty())
      return;
    if (MI == Last) {
      if (!Pending.empty())
        Pending.pop_back();
      else if (!Groups.empty())
        Groups.pop_back();
    }
    Pending.push_back(Filtered);
    Last = MI;
  }

  void rebuild() {
    for (const auto &List : Pending) {
      ConstantGroup &Group = Groups.emplace_back();
      SchedulerValueRef A(List[0]);
      if (List.size() == 1) {
        Group.push_back(SingleSlotPlacement(Table, Table.intern(ConstantValueTable::LowHalf, A)));
        Group.push_back(SingleSlotPlacement(Table, Table.intern(ConstantValueTable::HighHalf, A)));
        continue;
      }
      SchedulerValueRef B(List[1]);
      unsigned LowA = Table.intern(ConstantValueTable::LowHalf, A);
      unsigned HighB = Table.intern(ConstantValueTable::HighHalf, B);
      unsigned LowB = Table.intern(ConstantValueTable::LowHalf, B);
      unsigned HighA = Table.intern(ConstantValueTable::HighHalf, A);
      Group.push_back(PairSlotPlacement(Table, LowA, HighB));
      Group.push_back(PairSlotPlacement(Table, LowB, HighA));
    }
    Pending.clear();
    Solution.clear();
    ConstantLayoutSolver::solve(Groups, Solution);
    Table.clearUsed();
  }

  std::pair<unsigned, unsigned> count() const {
    unsigned Total = 0, Other = 0;
    auto Add = [&](const ClauseConstant &C) {
      ++Total;
      Other += C.Kind == ClauseConstant::OtherOperand;
    };
    for (const ConstantSlot &Slot : Solution)
      for (const ConstantSlotEntry &R : Slot)
        Add(static_cast<const SchedulerValueRef &>(*Table.Entries[R.Id].Ref).Constant);
    for (const auto &List : Pending)
      for (const ClauseConstant &C : List)
        Add(C);
    return {Total, Other};
  }

  bool allSlotsHaveKind2() const {
    auto IsOther = [](const ClauseConstant &C) { return C.Kind == ClauseConstant::OtherOperand; };
    for (const ConstantSlot &Slot : Solution)
      if (std::none_of(Slot.begin(), Slot.end(), [&](const ConstantSlotEntry &R) {
            return IsOther(static_cast<const SchedulerValueRef &>(*Table.Entries[R.Id].Ref).Constant);
          }))
        return false;
    for (const auto &List : Pending)
      if (std::none_of(List.begin(), List.end(), IsOther))
        return false;
    return true;
  }
};

// The scheduler's set keeps its values flat and the solver's index from one
// rebuild to the next, adding and withdrawing groups as instructions come and
// are replaced. After every rebuild it must place exactly as the set written
// out plainly, and as the plain greedy rule over its own groups; a clone
// taken then must go on exactly as its source.
TEST_F(ClauseConstantSetTest, KeptIndexSolvesAsAFullSolve) {
  std::mt19937 Rng(4242);
  // Now and then a high word, which a narrow clause drops.
  auto Value = [&] {
    return int64_t(0x100 * (1 + Rng() % 6) + (Rng() % 4 == 0 ? Rng() % 16 : 0)) +
           (Rng() % 8 == 0 ? int64_t(1 + Rng() % 2) << 32 : 0);
  };
  // Now and then an other operand: a frame index (never the same value) or a
  // symbol (the same value by name).
  auto Read = [&]() -> int64_t {
    switch (Rng() % 16) {
    case 0: return -2;
    case 1: return -3;
    case 2: return -4;
    default: return Value();
    }
  };
  unsigned Replaced = 0, Wide = 0, Others = 0, Trials = 0, CrossedInTrial = 0;
  for (unsigned Round = 0; Round != 400; ++Round) {
    ClauseConstantSet Set;
    PlainSet Plain;
    std::unique_ptr<ClauseConstantSet> Trial;
    PlainSet PlainTrial;
    // The groups of the set a trial was cloned from: a trial of one-word rows
    // that grows past 64 groups changes its row width on its own.
    unsigned TrialFromGroups = 0;
    // Clause-sized sets, and a few that grow past 64 groups.
    unsigned Steps = Round % 50 == 49 ? 150 : 1 + Rng() % 20;
    for (unsigned Step = 0; Step != Steps; ++Step) {
      Reads R;
      switch (Rng() % 8) {
      case 0: R = {-1}; break;                     // FAU only: adds nothing
      case 1: R = {Read(), Read(), Read()}; break; // the pair of the first two
      case 2: R = {Read(), -1}; break;
      default:
        R.push_back(Read());
        if (Rng() % 2)
          R.push_back(Read());
      }
      // Now and then the instruction added last again, which replaces its
      // constants, pending or already grouped.
      MachineInstr *Last = const_cast<MachineInstr *>(Set.getLastInstr());
      MachineInstr *MI = Instrs[Step % 8] != Last ? Instrs[Step % 8] : Instrs[(Step + 1) % 8];
      if (Last && Rng() % 4 == 0)
        MI = Last;
      Replaced += MI == Last;
      bool WideClause = Round % 2;
      Set.addInstrConstants(MI, constants(R), WideClause);
      Plain.add(MI, constants(R), WideClause);
      if (Trial) {
        Trial->addInstrConstants(MI, constants(R), WideClause);
        PlainTrial.add(MI, constants(R), WideClause);
      }
      ASSERT_EQ(Set.count(), Plain.count()) << "round " << Round << ", step " << Step;
      if (Rng() % 3 == 0)
        continue; // several instructions between two rebuilds
      Set.rebuild();
      Plain.rebuild();
      std::string Where = "round " + std::to_string(Round) + ", step " + std::to_string(Step);
      ASSERT_EQ(idsOf(Set.getSolution()), idsOf(Plain.Solution)) << Where;
      ASSERT_EQ(Set.count(), Plain.count()) << Where;
      Others += Set.count().second;

      std::vector<std::vector<PlainAlternative>> Groups;
      std::vector<unsigned> Modes;
      auto NoteMode = [&](unsigned Id) {
        Modes.resize(std::max<size_t>(Modes.size(), Id + 1));
        Modes[Id] = Set.getMode(Id);
      };
      for (unsigned G = 0; G != Set.getNumGroups(); ++G) {
        Groups.emplace_back();
        for (const auto &Key : Set.getAlternatives(G)) {
          Groups.back().push_back({Key.Pair != 0, Key.First, Key.Second});
          NoteMode(Key.First);
          if (Key.Pair)
            NoteMode(Key.Second);
        }
      }
      ASSERT_EQ(idsOf(Set.getSolution()), placePlainly(Groups, Modes)) << Where;
      Wide += Groups.size() > 64;

      if (Trial) {
        Trial->rebuild();
        PlainTrial.rebuild();
        ASSERT_EQ(idsOf(Trial->getSolution()), idsOf(PlainTrial.Solution)) << "trial, " << Where;
        ASSERT_EQ(Trial->count(), PlainTrial.count()) << "trial, " << Where;
        ++Trials;
        CrossedInTrial += TrialFromGroups <= 64 && Trial->getNumGroups() > 64;
      }
      if (Rng() % 5 == 0) {
        // The plain set's placements refer to its own table: its copy is
        // rebuilt from the same stream instead.
        Trial = Set.clone();
        TrialFromGroups = Set.getNumGroups();
        PlainTrial = PlainSet();
        PlainTrial.Table = ConstantValueTable();
        for (const auto &E : Plain.Table.Entries)
          PlainTrial.Table.Entries.push_back(E);
        for (const ConstantGroup &Group : Plain.Groups) {
          ConstantGroup &Copy = PlainTrial.Groups.emplace_back();
          for (const PlacementStorage &P : Group)
            Copy.push_back(P->cloneInto(PlainTrial.Table));
        }
        PlainTrial.Pending = Plain.Pending;
        PlainTrial.Last = Plain.Last;
        PlainTrial.Solution = Plain.Solution;
        ASSERT_EQ(Trial->getLastInstr(), Set.getLastInstr());
      }
      if (Rng() % 40 == 0) {
        Set.clear();
        Plain = PlainSet();
        Trial.reset();
      }
    }
  }
  EXPECT_GT(Replaced, 100u) << "the stream must replace instructions";
  EXPECT_GT(Wide, 10u) << "the stream must pass 64 groups";
  EXPECT_GT(Others, 100u) << "the stream must place other operands";
  EXPECT_GT(Trials, 100u) << "the stream must continue clones";
  EXPECT_GT(CrossedInTrial, 0u) << "the stream must take clones past 64 groups";
}

// A small clause's set keeps one block of fixed arrays and moves to growing
// arrays when an instruction or a rebuild would pass one of its limits. Each
// stream here passes one limit at a known step; a clone taken after every
// step, before and after the move, must then go on exactly as the plain set
// replayed to that step, and so must the set it was taken from.
TEST_F(ClauseConstantSetTest, CompactLayoutLimits) {
  struct Step {
    unsigned Instr;
    Reads R;
    bool Rebuild;
  };
  static_assert(ClauseConstantStore::Compact::MaxGroups == 16 && ClauseConstantStore::Compact::MaxValues == 32 &&
                    ClauseConstantStore::Compact::MaxPending == 8 && ClauseConstantStore::Compact::MaxLists == 4 &&
                    ClauseConstantStore::Compact::MaxOperands == 4,
                "the streams below pass these limits");
  // Distinct immediates, far apart so that no two share a low half.
  auto Imm = [](unsigned K) { return int64_t(0x10000 * (K + 1)); };
  struct LimitCase {
    const char *What;
    std::vector<Step> Steps;
    unsigned MovesAt; // the first step after which the set is general
  };
  std::vector<LimitCase> Cases;
  {
    LimitCase &C = Cases.emplace_back(LimitCase{"groups: seventeen singles of three values", {}, 16});
    for (unsigned I = 0; I != 18; ++I)
      C.Steps.push_back({I % 8, {Imm(I % 3)}, true});
  }
  {
    LimitCase &C = Cases.emplace_back(LimitCase{"values: pairs of new values", {}, 8});
    for (unsigned I = 0; I != 10; ++I)
      C.Steps.push_back({I % 8, {Imm(2 * I), Imm(2 * I + 1)}, true});
  }
  {
    LimitCase &C = Cases.emplace_back(LimitCase{"values: singles of new values, before the groups", {}, 15});
    for (unsigned I = 0; I != 17; ++I)
      C.Steps.push_back({I % 8, {Imm(I)}, true});
  }
  {
    // Seven groups hold 28 values, and a single read again with another
    // selector adds its high half only: no room for four more.
    LimitCase &C = Cases.emplace_back(LimitCase{"values: an odd count", {}, 8});
    for (unsigned I = 0; I != 7; ++I)
      C.Steps.push_back({I % 8, {Imm(2 * I), Imm(2 * I + 1)}, true});
    C.Steps.push_back({7, {Imm(0) + 3}, true});
    C.Steps.push_back({0, {Imm(0)}, true});
  }
  {
    // Seven groups hold 28 values; a rebuild of two more pair lists has room
    // for the first only.
    LimitCase &C = Cases.emplace_back(LimitCase{"values: a rebuild that runs out midway", {}, 9});
    for (unsigned I = 0; I != 7; ++I)
      C.Steps.push_back({I % 8, {Imm(2 * I), Imm(2 * I + 1)}, true});
    C.Steps.push_back({7, {Imm(20), -3}, false});
    C.Steps.push_back({0, {Imm(22), Imm(23)}, false});
    C.Steps.push_back({1, {Imm(24)}, true});
  }
  {
    // Eight pending constants fit exactly.
    LimitCase &C = Cases.emplace_back(LimitCase{"pending constants", {}, 3});
    C.Steps.push_back({0, {Imm(0), Imm(1), Imm(2)}, false});
    C.Steps.push_back({1, {Imm(3), Imm(4), Imm(5)}, false});
    C.Steps.push_back({2, {Imm(6), Imm(7)}, false});
    C.Steps.push_back({3, {Imm(8)}, false});
    C.Steps.push_back({4, {Imm(0)}, true});
  }
  {
    // The replaced list leaves room for the next one.
    LimitCase &C = Cases.emplace_back(LimitCase{"pending constants after a replacement", {}, 3});
    C.Steps.push_back({1, {Imm(0), Imm(1), Imm(2)}, false});
    C.Steps.push_back({2, {Imm(3), Imm(4), Imm(5)}, false});
    C.Steps.push_back({2, {Imm(6), Imm(7), -4}, false});
    C.Steps.push_back({3, {Imm(8), Imm(9), Imm(10)}, false});
    C.Steps.push_back({4, {Imm(8)}, true});
  }
  {
    LimitCase &C = Cases.emplace_back(LimitCase{"pending lists", {}, 4});
    for (unsigned I = 0; I != 6; ++I)
      C.Steps.push_back({I, {Imm(I % 4)}, I == 5});
  }
  {
    // Every other operand read is kept, the same symbol again too.
    LimitCase &C = Cases.emplace_back(LimitCase{"operands", {}, 3});
    const std::vector<Reads> Others = {{-3, Imm(0)}, {-2, -3}, {-4, Imm(1)}, {-3}, {-2, Imm(2)}};
    for (unsigned I = 0; I != Others.size(); ++I)
      C.Steps.push_back({I, Others[I], I != 1});
  }
  // Every clone goes on with the same instructions: another group, a
  // replaced one, other operands and values it holds already.
  const std::vector<Step> Tail = {{5, {Imm(0), Imm(40)}, true},
                                  {6, {Imm(41)}, false},
                                  {6, {-3, Imm(0)}, true},
                                  {7, {Imm(40) + 3}, true},
                                  {0, {-4}, true}};

  auto Apply = [&](auto &Set, const Step &S) {
    if constexpr (std::is_same<std::decay_t<decltype(Set)>, PlainSet>::value)
      Set.add(Instrs[S.Instr], constants(S.R), false);
    else
      Set.addInstrConstants(Instrs[S.Instr], constants(S.R), false);
    if (S.Rebuild)
      Set.rebuild();
  };
  auto Expect = [&](const ClauseConstantSet &Set, const PlainSet &Plain, const std::string &Where) {
    EXPECT_EQ(idsOf(Set.getSolution()), idsOf(Plain.Solution)) << Where;
    EXPECT_EQ(Set.count(), Plain.count()) << Where;
    EXPECT_EQ(Set.allSlotsHaveKind2(), Plain.allSlotsHaveKind2()) << Where;
  };
  for (const LimitCase &C : Cases) {
    ClauseConstantSet Set;
    PlainSet Plain;
    std::vector<std::unique_ptr<ClauseConstantSet>> Clones;
    unsigned CompactClones = 0;
    for (unsigned I = 0; I != C.Steps.size(); ++I) {
      Apply(Set, C.Steps[I]);
      Apply(Plain, C.Steps[I]);
      std::string Where = std::string(C.What) + ", step " + std::to_string(I);
      EXPECT_EQ(Set.isCompact(), I < C.MovesAt) << Where;
      Expect(Set, Plain, Where);
      Clones.push_back(Set.clone());
      EXPECT_EQ(Clones.back()->isCompact(), Set.isCompact()) << Where;
      CompactClones += Set.isCompact();
    }
    ASSERT_GT(CompactClones, 0u) << C.What;
    ASSERT_LT(CompactClones, Clones.size()) << C.What;

    for (unsigned I = 0; I != Clones.size(); ++I) {
      PlainSet PlainClone;
      for (unsigned J = 0; J <= I; ++J)
        Apply(PlainClone, C.Steps[J]);
      for (unsigned T = 0; T != Tail.size(); ++T) {
        Apply(*Clones[I], Tail[T]);
        Apply(PlainClone, Tail[T]);
        Expect(*Clones[I], PlainClone,
               std::string(C.What) + ", clone of step " + std::to_string(I) + ", tail " + std::to_string(T));
      }
    }
    // The clones changed none of the set's own state.
    Expect(Set, Plain, std::string(C.What) + ", after the clones");
    Set.clear();
    EXPECT_TRUE(Set.isCompact()) << C.What;
    EXPECT_EQ(Set.count(), std::make_pair(0u, 0u)) << C.What;
  }
}

} // namespace

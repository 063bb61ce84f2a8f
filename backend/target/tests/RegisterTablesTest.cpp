//===- RegisterTablesTest.cpp - The generated register tables -------------===//
//
// The register numbers, classes, sub-register indices, units, pressure sets,
// allocation orders and call-preserved registers that the rest of the back
// end relies on, checked against the register file's description.
//
//===----------------------------------------------------------------------===//

#include "TestTargets.h"

#include "llvm/CodeGen/TargetSubtargetInfo.h"

#include "gtest/gtest.h"

#include <set>
#include <string>
#include <vector>

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Pins the register tables by comparing literal expectations with what the register info answers.
// The fixture's own machine is a 32-bit tWOx.r0p1, and tests whose answer depends on the core or
// pointer width build further machines beside it. Expected registers are mostly given by name and
// looked up or printed through the register info, so numbers and names are checked together.
// Several tests reason in register units, where unit 4 + n belongs to Rn; a change to the unit
// numbering therefore touches them all.
class RegisterTablesTest : public ::testing::Test {
protected:
  // Runs before each test on a new fixture object, so no test sees a machine another one has used.
  void SetUp() override {
    TM = makeTargetMachine("sarvoth32", "tWOx.r0p1");
    TRI = TM->getRegisterInfo();
  }

  // Finds a register by its exact name with a linear search that starts at 1, because number 0
  // means no register. An unknown name records a failure and returns 0, and the calling test
  // carries on.
  unsigned reg(StringRef Name) const {
    for (unsigned R = 1; R != TRI->getNumRegs(); ++R)
      if (Name == TRI->getName(R))
        return R;
    ADD_FAILURE() << "no register " << Name.str();
    return 0;
  }

  std::unique_ptr<SarvothTargetMachine> TM;
  // Obtained from TM in SetUp and not owned here.
  const SarvothRegisterInfo *TRI = nullptr;
};

// The ends of each family fix its size. Tuples of five to eight pieces may start at any register,
// so 64 registers give 60, 59, 58 and 57 of them. Pairs and triples start at even registers: 32
// pairs, but 31 triples, since one at r62 would run past r63. Quads start at multiples of four,
// which gives 16.
TEST_F(RegisterTablesTest, FamiliesHaveTheirFixedNumbers) {
  struct Family {
    const char *First;
    unsigned FirstNumber;
    const char *Last;
    unsigned LastNumber;
  };
  const Family Families[] = {
      {"DN", 1, "DN", 1},       {"HiddenReg", 2, "HiddenReg", 2}, {"ImpReg", 3, "ImpReg", 3},
      {"RN", 4, "RN", 4},       {"D0", 5, "D31", 36},             {"O0", 37, "O56", 93},
      {"P0", 94, "P30", 124},   {"Q0", 125, "Q15", 140},          {"QUI0", 141, "QUI59", 200},
      {"R0", 201, "R63", 264},  {"RN1", 265, "RN1", 265},         {"S0", 266, "S58", 324},
      {"SEP0", 325, "SEP57", 382}, {"T0", 383, "T7", 390},
  };
  // The last register, T7, has number 390; the count also includes the unused number 0.
  EXPECT_EQ(TRI->getNumRegs(), 391u);
  for (const Family &F : Families) {
    EXPECT_EQ(reg(F.First), F.FirstNumber) << F.First;
    EXPECT_EQ(reg(F.Last), F.LastNumber) << F.Last;
  }
  // Ties the compiled enum constants to the same numbers, since the loop above only compares names
  // with the run-time table.
  EXPECT_EQ(unsigned(Sarvoth::R0), 201u);
  EXPECT_EQ(unsigned(Sarvoth::T0), 383u);
  EXPECT_EQ(TRI->getRARegister(), unsigned(Sarvoth::R48));
}

// A smaller tuple counts as inside only if all its pieces are and it exists at that start. O3 is
// r3 to r10: Q1 (r4 to r7) fits, but Q2 (r8 to r11) runs over the end, and no pair starts at r3.
TEST_F(RegisterTablesTest, TuplesHoldTheirPiecesAndTheSmallerTuplesInside) {
  struct Case {
    const char *Tuple;
    std::vector<const char *> SubRegs;
  };
  const Case Cases[] = {
      {"DN", {"RN", "RN1"}},
      {"D3", {"R6", "R7"}},
      {"P1", {"R2", "R3", "R4", "D1"}},
      {"Q1", {"R4", "R5", "R6", "R7", "D2", "D3", "P2"}},
      {"QUI1", {"R1", "R2", "R3", "R4", "R5", "D1", "D2", "P1"}},
      {"S0", {"R0", "R1", "R2", "R3", "R4", "R5", "D0", "D1", "D2", "P0", "P1", "Q0", "QUI0",
              "QUI1"}},
      {"O3", {"R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10", "D2", "D3", "D4", "P2", "P3",
              "P4", "Q1", "QUI3", "QUI4", "QUI5", "QUI6", "S3", "S4", "S5", "SEP3", "SEP4"}},
  };
  for (const Case &C : Cases) {
    std::set<std::string> Actual;
    // The iterator leaves out the register itself, so a tuple does not appear in its own expected
    // list.
    for (MCSubRegIterator Sub(reg(C.Tuple), TRI); Sub.isValid(); ++Sub)
      Actual.insert(TRI->getName(*Sub));
    std::set<std::string> Expected(C.SubRegs.begin(), C.SubRegs.end());
    EXPECT_EQ(Actual, Expected) << C.Tuple;
  }
}

TEST_F(RegisterTablesTest, SubRegisterIndicesCoverRunsOfPieces) {
  // Index, name, lanes; offsets and sizes follow from the run of pieces.
  struct Index {
    unsigned Number;
    const char *Name;
    // Bit n stands for piece n of 32 bits, so each mask is one unbroken run of set bits.
    uint64_t Lanes;
  };
  // Every run of adjacent pieces shorter than eight has an index: 8 + 7 + 6 + 5 + 4 + 3 + 2 = 35.
  // A run of all eight would be the whole of the widest tuple and has none.
  const Index Indices[] = {
      {1, "subreg_0", 0x1},
      {2, "subreg_0_subreg_1", 0x3},
      {3, "subreg_1", 0x2},
      {4, "subreg_2", 0x4},
      {5, "subreg_2_subreg_3", 0xc},
      {6, "subreg_3", 0x8},
      {7, "subreg_4", 0x10},
      {8, "subreg_5", 0x20},
      {9, "subreg_6", 0x40},
      {10, "subreg_7", 0x80},
      {11, "subreg_0_subreg_1_subreg_2", 0x7},
      {12, "subreg_0_subreg_1_subreg_2_subreg_3", 0xf},
      {13, "subreg_0_subreg_1_subreg_2_subreg_3_subreg_4", 0x1f},
      {14, "subreg_0_subreg_1_subreg_2_subreg_3_subreg_4_subreg_5", 0x3f},
      {15, "subreg_0_subreg_1_subreg_2_subreg_3_subreg_4_subreg_5_subreg_6", 0x7f},
      {16, "subreg_1_subreg_2_subreg_3_subreg_4_subreg_5", 0x3e},
      {17, "subreg_1_subreg_2_subreg_3_subreg_4_subreg_5_subreg_6", 0x7e},
      {18, "subreg_1_subreg_2_subreg_3_subreg_4_subreg_5_subreg_6_subreg_7", 0xfe},
      {19, "subreg_2_subreg_3_subreg_4", 0x1c},
      {20, "subreg_2_subreg_3_subreg_4_subreg_5_subreg_6", 0x7c},
      {21, "subreg_2_subreg_3_subreg_4_subreg_5_subreg_6_subreg_7", 0xfc},
      {22, "subreg_3_subreg_4_subreg_5_subreg_6_subreg_7", 0xf8},
      {23, "subreg_4_subreg_5", 0x30},
      {24, "subreg_4_subreg_5_subreg_6", 0x70},
      {25, "subreg_4_subreg_5_subreg_6_subreg_7", 0xf0},
      {26, "subreg_6_subreg_7", 0xc0},
      {27, "subreg_1_subreg_2", 0x6},
      {28, "subreg_1_subreg_2_subreg_3", 0xe},
      {29, "subreg_3_subreg_4", 0x18},
      {30, "subreg_3_subreg_4_subreg_5", 0x38},
      {31, "subreg_3_subreg_4_subreg_5_subreg_6", 0x78},
      {32, "subreg_5_subreg_6", 0x60},
      {33, "subreg_5_subreg_6_subreg_7", 0xe0},
      {34, "subreg_2_subreg_3_subreg_4_subreg_5", 0x3c},
      {35, "subreg_1_subreg_2_subreg_3_subreg_4", 0x1e},
  };
  EXPECT_EQ(TRI->getNumSubRegIndices(), 36u); // 0 means none
  for (const Index &I : Indices) {
    EXPECT_STREQ(TRI->getSubRegIndexName(I.Number), I.Name) << I.Number;
    EXPECT_EQ(TRI->getSubRegIndexLaneMask(I.Number).getAsInteger(), I.Lanes) << I.Name;
    // The lowest set bit gives the offset and the number of set bits the size. For 0x3c the first
    // piece is 2 and there are four pieces, so the offset is 64 bits and the size 128.
    unsigned FirstPiece = countTrailingZeros(I.Lanes);
    unsigned Pieces = countPopulation(I.Lanes);
    EXPECT_EQ(TRI->getSubRegIdxOffset(I.Number), 32 * FirstPiece) << I.Name;
    EXPECT_EQ(TRI->getSubRegIdxSize(I.Number), 32 * Pieces) << I.Name;
  }
  // Composition follows the runs: piece 1 of the pair at piece 2 is piece 3;
  // a run that would end past the eighth piece composes to none.
  EXPECT_EQ(TRI->composeSubRegIndices(Sarvoth::subreg_2_subreg_3, Sarvoth::subreg_1),
            unsigned(Sarvoth::subreg_3));
  // The second index is taken inside the first, so the starting pieces add up: 1 + 1 gives piece 2
  // here, and 4 + 2 gives the pair at piece 6 in the next check.
  EXPECT_EQ(TRI->composeSubRegIndices(Sarvoth::subreg_1_subreg_2_subreg_3, Sarvoth::subreg_1),
            unsigned(Sarvoth::subreg_2));
  EXPECT_EQ(TRI->composeSubRegIndices(Sarvoth::subreg_4_subreg_5_subreg_6_subreg_7,
                                      Sarvoth::subreg_2_subreg_3),
            unsigned(Sarvoth::subreg_6_subreg_7));
  // 6 + 2 would be piece 8, one past the last, so the result is 0, the value for no index.
  EXPECT_EQ(TRI->composeSubRegIndices(Sarvoth::subreg_6_subreg_7, Sarvoth::subreg_2), 0u);
}

// The long class names select tuples by alignment: a class with subreg_0_subreg_1 holds only
// tuples whose first two pieces form a real pair, which means an even start. That is why it begins
// at QUI0 while the class with subreg_1_subreg_2 begins at QUI1.
TEST_F(RegisterTablesTest, ClassesHaveTheirIdsSizesCostsAndWeights) {
  struct Class {
    unsigned ID;
    const char *Name;
    unsigned Members;
    const char *First;
    unsigned SizeBytes;
    // Differs from the size where the size is no power of two: 12 bytes align to 8, and 20, 24 and
    // 28 bytes align to 16.
    unsigned AlignBytes;
    // The number of 32-bit pieces in one member.
    unsigned Weight;
    // The number of distinct 32-bit registers the class can reach. The quad-aligned 160-bit class
    // starts at QUI0 and ends at QUI56, which covers r0 to r60, hence 61.
    unsigned Limit;
  };
  // GPRegs has 75 members: r0 to r63, RN, RN1, the eight temporaries and HiddenReg. The pair class
  // has 33 because DN joins D0 to D31.
  const Class Classes[] = {
      {0, "GPRegs", 75, "R0", 4, 4, 1, 75},
      {1, "GP64Regs", 33, "D0", 8, 8, 2, 66},
      {2, "GP96Regs", 31, "P0", 12, 8, 3, 63},
      {3, "GP128Regs", 16, "Q0", 16, 16, 4, 64},
      {4, "GP160Regs", 60, "QUI0", 20, 16, 5, 64},
      {5, "GP160Regs_with_subreg_0_subreg_1", 30, "QUI0", 20, 16, 5, 63},
      {6, "GP160Regs_with_subreg_1_subreg_2", 30, "QUI1", 20, 16, 5, 63},
      {7, "GP160Regs_with_subreg_0_subreg_1_subreg_2_subreg_3", 15, "QUI0", 20, 16, 5, 61},
      {8, "GP160Regs_with_subreg_1_subreg_2_subreg_3_subreg_4", 15, "QUI3", 20, 16, 5, 61},
      {9, "GP192Regs", 59, "S0", 24, 16, 6, 64},
      {10, "GP192Regs_with_subreg_0_subreg_1", 30, "S0", 24, 16, 6, 64},
      {11, "GP192Regs_with_subreg_1_subreg_2", 29, "S1", 24, 16, 6, 62},
      {12, "GP192Regs_with_subreg_0_subreg_1_subreg_2_subreg_3", 15, "S0", 24, 16, 6, 62},
      {13, "GP192Regs_with_subreg_2_subreg_3_subreg_4_subreg_5", 15, "S2", 24, 16, 6, 62},
      {14, "GP192Regs_with_subreg_1_subreg_2_subreg_3_subreg_4", 14, "S3", 24, 16, 6, 58},
      {15, "GP224Regs", 58, "SEP0", 28, 16, 7, 64},
      {16, "GP224Regs_with_subreg_0_subreg_1", 29, "SEP0", 28, 16, 7, 63},
      {17, "GP224Regs_with_subreg_1_subreg_2", 29, "SEP1", 28, 16, 7, 63},
      {18, "GP224Regs_with_subreg_0_subreg_1_subreg_2_subreg_3", 15, "SEP0", 28, 16, 7, 63},
      {19, "GP224Regs_with_subreg_3_subreg_4_subreg_5_subreg_6", 15, "SEP1", 28, 16, 7, 63},
      {20, "GP224Regs_with_subreg_1_subreg_2_subreg_3_subreg_4", 14, "SEP3", 28, 16, 7, 59},
      {21, "GP224Regs_with_subreg_2_subreg_3_subreg_4_subreg_5", 14, "SEP2", 28, 16, 7, 59},
      {22, "GP256Regs", 57, "O0", 32, 32, 8, 64},
      {23, "GP256Regs_with_subreg_0_subreg_1", 29, "O0", 32, 32, 8, 64},
      {24, "GP256Regs_with_subreg_1_subreg_2", 28, "O1", 32, 32, 8, 62},
      {25, "GP256Regs_with_subreg_0_subreg_1_subreg_2_subreg_3", 15, "O0", 32, 32, 8, 64},
      {26, "GP256Regs_with_subreg_1_subreg_2_subreg_3_subreg_4", 14, "O3", 32, 32, 8, 60},
      {27, "GP256Regs_with_subreg_2_subreg_3_subreg_4_subreg_5", 14, "O2", 32, 32, 8, 60},
      {28, "GP256Regs_with_subreg_3_subreg_4_subreg_5_subreg_6", 14, "O1", 32, 32, 8, 60},
  };
  ASSERT_EQ(TRI->getNumRegClasses(), 29u);
  for (const Class &C : Classes) {
    const TargetRegisterClass *RC = TRI->getRegClass(C.ID);
    EXPECT_STREQ(TRI->getRegClassName(RC), C.Name);
    EXPECT_EQ(RC->getNumRegs(), C.Members) << C.Name;
    EXPECT_EQ(RC->getRegister(0), reg(C.First)) << C.Name;
    EXPECT_EQ(TRI->getSpillSize(*RC), C.SizeBytes) << C.Name;
    EXPECT_EQ(TRI->getSpillAlign(*RC).value(), C.AlignBytes) << C.Name;
    // Copying costs one per 32-bit piece, so a 20-byte tuple costs 5.
    EXPECT_EQ(RC->getCopyCost(), int(C.SizeBytes / 4)) << C.Name;
    EXPECT_TRUE(RC->isAllocatable()) << C.Name;
    EXPECT_EQ(TRI->getRegClassWeight(RC).RegWeight, C.Weight) << C.Name;
    EXPECT_EQ(TRI->getRegClassWeight(RC).WeightLimit, C.Limit) << C.Name;
  }
  // Every register but ImpReg is allocatable in some class.
  for (unsigned R = 1; R != TRI->getNumRegs(); ++R) {
    bool InClass = false;
    for (const TargetRegisterClass *RC : TRI->regclasses())
      InClass |= RC->contains(R);
    EXPECT_EQ(InClass, R != Sarvoth::ImpReg) << TRI->getName(R);
  }
}

// The 76 units are RN, RN1, HiddenReg and ImpReg as 0 to 3, r0 to r63 as 4 to 67, and T0 to T7 as
// 68 to 75. A tuple has the units of its pieces and none of its own: QUI2 is r2 to r6 and so has
// units 6 to 10.
TEST_F(RegisterTablesTest, UnitsArePiecesAndPressureSetsCountThem) {
  EXPECT_EQ(TRI->getNumRegUnits(), 76u);
  struct Unit {
    unsigned Reg;
    std::vector<unsigned> Units;
  };
  const Unit Units[] = {
      {Sarvoth::RN, {0}},          {Sarvoth::RN1, {1}},    {Sarvoth::HiddenReg, {2}},
      {Sarvoth::ImpReg, {3}},      {Sarvoth::R0, {4}},     {Sarvoth::R63, {67}},
      {Sarvoth::T0, {68}},         {Sarvoth::T7, {75}},    {Sarvoth::DN, {0, 1}},
      {Sarvoth::D1, {6, 7}},       {Sarvoth::QUI2, {6, 7, 8, 9, 10}},
  };
  for (const Unit &U : Units) {
    std::vector<unsigned> Actual;
    for (MCRegUnitIterator It(U.Reg, TRI); It.isValid(); ++It) {
      Actual.push_back(*It);
      // The root is the one register that owns the unit.
      MCRegUnitRootIterator Root(*It, TRI);
      // Checks the link both ways: the unit has exactly one root, and that root has exactly this
      // one unit. Tuples can therefore overlap only by sharing whole 32-bit pieces.
      unsigned RootReg = *Root;
      ++Root;
      EXPECT_FALSE(Root.isValid());
      MCRegUnitIterator RootUnits(RootReg, TRI);
      EXPECT_EQ(unsigned(*RootUnits), unsigned(*It));
      ++RootUnits;
      EXPECT_FALSE(RootUnits.isValid());
    }
    EXPECT_EQ(Actual, U.Units) << TRI->getName(U.Reg);
  }

  ASSERT_EQ(TRI->getNumRegPressureSets(), 2u);
  EXPECT_STREQ(TRI->getRegPressureSetName(0), "GP64Regs");
  EXPECT_STREQ(TRI->getRegPressureSetName(1), "GPRegs");
  MachineFunctionFixture Fixture(*TM);
  // Set 0 counts what pairs can hold, r0 to r63 plus RN and RN1, which makes 66. Set 1 adds
  // HiddenReg and the eight temporaries for 75.
  EXPECT_EQ(TRI->getRegPressureSetLimit(*Fixture.MF, 0), 66u);
  EXPECT_EQ(TRI->getRegPressureSetLimit(*Fixture.MF, 1), 75u);

  // Pressure set lists end with -1, because 0 is a valid set number.
  auto sets = [](const int *List) {
    std::vector<int> Out;
    for (; *List != -1; ++List)
      Out.push_back(*List);
    return Out;
  };
  for (const TargetRegisterClass *RC : TRI->regclasses()) {
    // GPRegs counts only towards set 1, as it also contains registers that no pair can hold. The
    // tuple classes count towards both sets.
    std::vector<int> Expected = RC->getID() == Sarvoth::GPRegsRegClassID ? std::vector<int>{1}
                                                                         : std::vector<int>{0, 1};
    EXPECT_EQ(sets(TRI->getRegClassPressureSets(RC)), Expected) << TRI->getRegClassName(RC);
  }
  for (unsigned Unit = 0; Unit != 76; ++Unit) {
    EXPECT_EQ(TRI->getRegUnitWeight(Unit), 1u);
    // Stays empty for unit 3 alone: ImpReg is in no class and so adds no pressure.
    std::vector<int> Expected;
    if (Unit == 0 || Unit == 1 || (Unit >= 4 && Unit <= 67))
      Expected = {0, 1};
    else if (Unit == 2 || Unit >= 68)
      Expected = {1};
    EXPECT_EQ(sets(TRI->getRegUnitPressureSets(Unit)), Expected) << "unit " << Unit;
  }
}

// Compares the orders exactly for four classes, then checks the general rule on every class. The
// default order is read with the tQAx function and the alternative one with the tWOx function.
TEST_F(RegisterTablesTest, AlternativeOrderTakesTheMiddleRegistersLast) {
  auto names = [&](ArrayRef<MCPhysReg> Order) {
    std::vector<std::string> Out;
    for (MCPhysReg R : Order)
      Out.push_back(TRI->getName(R));
    return Out;
  };
  // Both ends are included: run("D", 24, 31) gives eight names.
  auto run = [](const char *Prefix, unsigned From, unsigned To) {
    std::vector<std::string> Out;
    for (unsigned I = From; I <= To; ++I)
      Out.push_back(Prefix + std::to_string(I));
    return Out;
  };
  auto concat = [](std::initializer_list<std::vector<std::string>> Parts) {
    std::vector<std::string> Out;
    for (const auto &P : Parts)
      Out.insert(Out.end(), P.begin(), P.end());
    return Out;
  };

  struct Case {
    unsigned ClassID;
    std::vector<std::string> Default;
    std::vector<std::string> Alternative;
  };
  // For tuples, the middle means touching r16 to r47 at all. QUI11 ends at r15 and stays in front,
  // while QUI12 reaches r16 and QUI47 starts at r47, so QUI12 to QUI47 go last. The alternative
  // order of GPRegs also leaves out HiddenReg, which the default order lists.
  const Case Cases[] = {
      {Sarvoth::GPRegsRegClassID,
       concat({run("R", 0, 63), {"RN", "RN1"}, run("T", 0, 7), {"HiddenReg"}}),
       concat({run("R", 0, 15), run("R", 48, 63), run("R", 16, 47), {"RN", "RN1"},
               run("T", 0, 7)})},
      {Sarvoth::GP64RegsRegClassID, concat({run("D", 0, 31), {"DN"}}),
       concat({run("D", 0, 7), run("D", 24, 31), run("D", 8, 23), {"DN"}})},
      {Sarvoth::GP128RegsRegClassID, run("Q", 0, 15),
       concat({run("Q", 0, 3), run("Q", 12, 15), run("Q", 4, 11)})},
      {Sarvoth::GP160RegsRegClassID, run("QUI", 0, 59),
       concat({run("QUI", 0, 11), run("QUI", 48, 59), run("QUI", 12, 47)})},
  };

  // tWOx allocates by thread count; tQAx does not.
  auto WOx = makeTargetMachine("sarvoth32", "tWOx.r0p1");
  auto QAx = makeTargetMachine("sarvoth32", "tQAx");
  // The order is chosen from the function's own target, so each core needs its own function even
  // though the classes come from the fixture's TRI.
  MachineFunctionFixture WOxFn(*WOx), QAxFn(*QAx);
  for (const Case &C : Cases) {
    const TargetRegisterClass *RC = TRI->getRegClass(C.ClassID);
    EXPECT_EQ(names(RC->getRawAllocationOrder(*QAxFn.MF)), C.Default) << TRI->getRegClassName(RC);
    EXPECT_EQ(names(RC->getRawAllocationOrder(*WOxFn.MF)), C.Alternative)
        << TRI->getRegClassName(RC);
  }
  // Every class with the feature hands out r0..r15 and r48..r63 first.
  for (const TargetRegisterClass *RC : TRI->regclasses()) {
    ArrayRef<MCPhysReg> Order = RC->getRawAllocationOrder(*WOxFn.MF);
    // Once one register touching the middle has been seen, only more of them, the null registers
    // or the temporaries may follow.
    bool SeenMiddle = false;
    for (MCPhysReg R : Order) {
      bool Middle = false;
      // Units 20 to 51 belong to r16 to r47, and one such unit is enough to count the whole tuple
      // as middle.
      for (MCRegUnitIterator U(R, TRI); U.isValid(); ++U)
        Middle |= *U >= 4 + 16 && *U < 4 + 48;
      if (Middle)
        SeenMiddle = true;
      else if (R != Sarvoth::RN && R != Sarvoth::RN1 && R != Sarvoth::DN && !Sarvoth::isTemporaryReg(R))
        EXPECT_FALSE(SeenMiddle) << TRI->getName(R) << " after the middle in "
                                 << TRI->getRegClassName(RC);
    }
  }
}

// The saved list and the call masks are checked separately because their lower bounds differ:
// single registers in the list start at r16, while the mask starts at r12.
TEST_F(RegisterTablesTest, CallPreservedRegistersAreR12UpAndTheirTuples) {
  std::vector<std::string> List;
  // Passing no function yields the ordinary list, which ends with a 0 entry.
  for (const MCPhysReg *R = TRI->getCalleeSavedRegs(nullptr); *R; ++R)
    List.push_back(TRI->getName(*R));
  std::vector<std::string> Expected;
  for (unsigned I = 16; I <= 63; ++I)
    Expected.push_back("R" + std::to_string(I));
  for (unsigned I = 8; I <= 31; ++I)
    Expected.push_back("D" + std::to_string(I));
  for (unsigned I = 6; I <= 30; ++I)
    Expected.push_back("P" + std::to_string(I));
  for (unsigned I = 4; I <= 15; ++I)
    Expected.push_back("Q" + std::to_string(I));
  // Vectors are compared, so the order counts as well: singles, pairs, triples, then quads.
  EXPECT_EQ(List, Expected);

  ArrayRef<const char *> Names = TRI->getRegMaskNames();
  ASSERT_EQ(Names.size(), 2u);
  ASSERT_EQ(TRI->getRegMasks().size(), 2u);
  for (unsigned M = 0; M != 2; ++M) {
    const uint32_t *Mask = TRI->getRegMasks()[M];
    // The two masks are told apart by name, so the test does not depend on which one comes first
    // in the table.
    bool Ordinary = StringRef(Names[M]) == "SarvothCC_CSR";
    EXPECT_TRUE(Ordinary || StringRef(Names[M]) == "EntryPointCC_CSR");
    for (unsigned R = 1; R != TRI->getNumRegs(); ++R) {
      // Preserved by ordinary functions: registers made only of r12..r63.
      bool Inside = true;
      for (MCRegUnitIterator U(R, TRI); U.isValid(); ++U)
        Inside &= *U >= 4 + 12 && *U <= 4 + 63;
      // A set bit means the register survives the call. R12 has number 213, which is bit 21 of
      // word 6. In the entry point mask no bit may be set.
      bool Set = Mask[R / 32] & (1u << (R % 32));
      EXPECT_EQ(Set, Ordinary && Inside) << Names[M] << " " << TRI->getName(R);
    }
  }
  MachineFunctionFixture Fixture(*TM);
  // Compares pointers: the function must be given the table's own mask, not an equal copy.
  EXPECT_EQ(TRI->getCallPreservedMask(*Fixture.MF, CallingConv::C),
            TRI->getRegMasks()[StringRef(Names[0]) == "SarvothCC_CSR" ? 0 : 1]);
}

// Kinds 7 to 11 are the ones that vary between the two cores, and a core may lack some of them:
// tXEx has no 10 or 11, and tWOx.r0p1 has no 9. Several kinds may share a register, as 1 and 12
// both do with r62.
TEST_F(RegisterTablesTest, SpecialKindsDependOnMallocedIdvs) {
  std::map<int, std::string> Common = {
      {0, "R63"},  {1, "R62"},  {2, "R61"},  {3, "R60"},  {4, "R59"},  {5, "R58"},  {6, "R57"},
      {12, "R62"}, {13, "R61"}, {14, "R60"}, {15, "R59"}, {16, "R58"}, {17, "R57"}, {18, "R56"},
      {19, "R55"}, {20, "R52"}, {21, "R53"}, {22, "R48"}, {23, "D26"}, {24, "D25"}, {25, "D24"},
  };
  struct Case {
    const char *CPU;
    std::map<int, std::string> Kinds7To11;
  };
  const Case Cases[] = {
      {"tXEx", {{7, "R61"}, {8, "R60"}, {9, "R59"}}},
      {"tWOx.r0p1", {{7, "R62"}, {8, "R61"}, {10, "R59"}, {11, "R58"}}},
  };
  for (const Case &C : Cases) {
    auto Machine = makeTargetMachine("sarvoth32", C.CPU);
    const SarvothRegisterInfo *RI = Machine->getRegisterInfo();
    std::map<int, std::string> Expected = Common;
    // The keys do not overlap those in Common. That matters because insert would silently keep the
    // existing entry on a clash.
    Expected.insert(C.Kinds7To11.begin(), C.Kinds7To11.end());
    // Copied into an ordered map of names, so the comparison does not depend on the order in which
    // the register info stores its entries, and a missing or extra kind fails too.
    std::map<int, std::string> Actual;
    for (const auto &Entry : RI->getSpecialRegs())
      Actual[Entry.first] = RI->getName(Entry.second);
    EXPECT_EQ(Actual, Expected) << C.CPU;
    // 26 is the first number after the last kind. An unknown kind must throw rather than return
    // some register.
    EXPECT_THROW(RI->getSpecialReg(26), std::out_of_range);
    EXPECT_EQ(RI->getStackPointerReg(), unsigned(Sarvoth::R52));
    EXPECT_EQ(RI->getFramePointerReg(), unsigned(Sarvoth::R53));
    EXPECT_EQ(RI->getPointerWidthSpecialReg(), unsigned(Sarvoth::R48));
  }
  // With 64-bit pointers the pointer-width register and the return address become D24, the pair of
  // r48 and r49, in place of r48 alone.
  auto Wide = makeTargetMachine("sarvoth", "tQAx");
  EXPECT_EQ(Wide->getRegisterInfo()->getPointerWidthSpecialReg(), unsigned(Sarvoth::D24));
  EXPECT_EQ(Wide->getRegisterInfo()->getRARegister(), unsigned(Sarvoth::D24));
}

// No register satisfies two of the predicates. Null registers go with their width: RN and RN1
// count as single registers and DN as a pair. HiddenReg satisfies none although it belongs to
// GPRegs, and wider tuples such as P0 and S0 are not pairs.
TEST_F(RegisterTablesTest, RegisterPredicates) {
  struct Case {
    unsigned Reg;
    bool Temporary, GPROrNull, Pair;
  };
  const Case Cases[] = {
      {Sarvoth::T0, true, false, false},  {Sarvoth::T7, true, false, false},
      {Sarvoth::RN, false, true, false},  {Sarvoth::R0, false, true, false},
      {Sarvoth::R63, false, true, false}, {Sarvoth::RN1, false, true, false},
      {Sarvoth::DN, false, false, true},  {Sarvoth::D0, false, false, true},
      {Sarvoth::D31, false, false, true}, {Sarvoth::HiddenReg, false, false, false},
      {Sarvoth::P0, false, false, false}, {Sarvoth::S0, false, false, false},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Sarvoth::isTemporaryReg(C.Reg), C.Temporary) << TRI->getName(C.Reg);
    EXPECT_EQ(Sarvoth::isGPROrNull(C.Reg), C.GPROrNull) << TRI->getName(C.Reg);
    EXPECT_EQ(Sarvoth::is64BitRegOrNull(C.Reg), C.Pair) << TRI->getName(C.Reg);
  }
}

TEST_F(RegisterTablesTest, ReservingARegisterReservesEveryTupleHoldingIt) {
  // An ordinary function on tQAx reserves r63 and the stack pointer r52
  // besides what every function reserves.
  auto QAx = makeTargetMachine("sarvoth32", "tQAx");
  MachineFunctionFixture Fixture(*QAx);
  // The set comes from the tQAx machine but is read with the fixture's TRI, which works because
  // both machines number their registers alike.
  BitVector Reserved = QAx->getSubtargetImpl()->getRegisterInfo()->getReservedRegs(*Fixture.MF);
  for (unsigned R = 1; R != TRI->getNumRegs(); ++R) {
    // One reserved unit is enough. Units 0 to 2 are RN, RN1 and HiddenReg, those from 68 up are
    // the temporaries, 67 is r63 and 56 is r52. D31 is therefore reserved through r63 and D26
    // through r52, while ImpReg with unit 3 is not.
    bool Expected = false;
    for (MCRegUnitIterator U(R, TRI); U.isValid(); ++U)
      Expected |= *U <= 2 || *U >= 68 || *U == 4 + 63 || *U == 4 + 52;
    EXPECT_EQ(Reserved.test(R), Expected) << TRI->getName(R);
  }
}

} // namespace

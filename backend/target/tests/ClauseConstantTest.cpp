//===- ClauseConstantTest.cpp - Constants of clause operands --------------===//

#include "TestTargets.h"

#include "MCTargetDesc/SarvothEmbeddedConstant.h"
#include "MCTargetDesc/SarvothMCExpr.h"
#include "SarvothClauseConstant.h"
#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothOperandRoles.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/IR/Constants.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace llvm::Sarvoth;
using namespace sarvoth_test;

namespace {

namespace Flags = SarvothOperandFlags;

// Globals for the three outcomes the tests expect of a global operand. A defined one gives kind 2,
// a plain external one kind 3, and an external one named like an FAU value, such as u5, gives kind
// 1 with its selector. The function f exists so that there is a machine function to create
// instructions in.
const char *const ModuleText = R"(
@defined = global i32 0
@ext = external global i32
@ext2 = external global i32
@u5 = external global i32
@lane_id = external global i32
@internal_decl = external hidden global i32
define void @f() { ret void }
)";

// Fixture for the tests that start from machine operands. An operand made by a helper is either
// classified directly with fromMachineOperand, or placed in an instruction by build and read back
// by collect as a list of strings. The instructions are never put into a basic block, so a test
// that makes many of them deletes them itself.
class ClauseConstantTest : public ::testing::Test {
protected:
  ClauseConstantTest() : TM(makeTargetMachine("sarvoth32")), Fixture(*TM, ModuleText), MF(Fixture.mf("f")) {}

  // Looks the name up in the parsed module, so a name that ModuleText does not declare comes back
  // as null.
  const GlobalValue *global(StringRef Name) { return Fixture.M->getNamedValue(Name); }
  MachineOperand fp(float V) { return MachineOperand::CreateFPImm(ConstantFP::get(Fixture.Context, APFloat(V))); }
  MachineOperand fp64(double V) {
    return MachineOperand::CreateFPImm(ConstantFP::get(Fixture.Context, APFloat(V)));
  }
  /// A floating-point immediate of Semantics with the bit pattern Bits.
  MachineOperand fpBits(const fltSemantics &Semantics, APInt Bits) {
    // APFloat takes the bits as they are, with no conversion, so NaN payloads and signs survive.
    // The width of Bits has to equal the width of Semantics, for example 16 for half and 80 for
    // the x87 type.
    return MachineOperand::CreateFPImm(ConstantFP::get(Fixture.Context, APFloat(Semantics, Bits)));
  }
  // MO is a by-value copy, so the flags never reach the operand of the caller and one operand can
  // be reused with different flags.
  static MachineOperand withFlags(MachineOperand MO, unsigned F) {
    MO.setTargetFlags(F);
    return MO;
  }

  /// An instruction of Opcode whose sources are Sources (registers where
  /// none is given), with default modifier words.
  MachineInstr &build(unsigned Opcode, ArrayRef<MachineOperand> Sources) {
    const MCInstrDesc &Desc = MF.getSubtarget().getInstrInfo()->get(Opcode);
    // The last argument suppresses implicit operands. The instruction then holds just what is
    // added below, in this order.
    MachineInstr *MI = MF.CreateMachineInstr(Desc, DebugLoc(), true);
    MachineInstrBuilder MIB(MF, MI);
    for (unsigned I = 0; I != Desc.getNumDefs(); ++I)
      MIB.addReg(Sarvoth::R0, RegState::Define);
    // Each source is followed by its own modifier word, and one more word closes the list. Two
    // sources therefore give the definitions, then source, word, source, word, word.
    for (const MachineOperand &MO : Sources) {
      MIB.add(MO);
      MIB.addImm(0x40000000);
    }
    MIB.addImm(0x40000000);
    return *MI;
  }

  // Runs the collector on a fresh list and turns each entry into its printed form followed by its
  // kind and target flags, so -0.0f reads "Imm:2147483648 k0 f0". The list order is kept, which
  // lets the tests check the order of collection as well. A Unit of 0 stands for the unit of the
  // opcode itself.
  std::vector<std::string> collect(const MachineInstr &MI, unsigned Unit = 0, bool SkipFAU = false) {
    SmallVector<ClauseConstant, 4> List;
    collectInstrConstants(MI, Unit, SkipFAU, List);
    std::vector<std::string> Texts;
    for (const ClauseConstant &C : List) {
      std::string S;
      raw_string_ostream OS(S);
      C.print(OS);
      // print leaves out the kind and the flags. Without them the low and high word entries of one
      // global would both read "@ext".
      OS << " k" << C.Kind << " f" << C.Operand.getTargetFlags();
      Texts.push_back(OS.str());
    }
    return Texts;
  }

  // Members are initialised in declaration order, and Fixture needs *TM while MF is a reference
  // into Fixture. Moving any of the three would use one before it exists.
  std::unique_ptr<SarvothTargetMachine> TM;
  ModuleFixture Fixture;
  MachineFunction &MF;
};

// Checks the kind and the 64-bit value taken from one operand. A word flag picks half of an
// immediate: 0x1234567889ABCDEF gives 0x89ABCDEF for LowWord and 0x12345678 for HighWord. It does
// not touch an FAU selector, so u5 with HighWord is still 0x85. The name u128 lies past the last u
// name and is an ordinary symbol.
TEST_F(ClauseConstantTest, FromMachineOperands) {
  // Both words have different digits throughout, so swapped halves or a truncated value would show
  // up. The low word also has its top bit set, which would expose an unwanted sign extension.
  const int64_t HL = int64_t(0x1234567889ABCDEFull);
  struct Case {
    MachineOperand MO;
    uint32_t Kind;
    uint64_t Value;
  };
  // Kind 0 is an immediate, 1 an FAU value, 2 another operand and 3 an external reference. Kinds 2
  // and 3 carry a value of 0, because the operand itself identifies them.
  const Case Cases[] = {
      {MachineOperand::CreateImm(HL), 0, 0x1234567889ABCDEFull},
      {withFlags(MachineOperand::CreateImm(HL), Flags::LowWord), 0, 0x89ABCDEF},
      {withFlags(MachineOperand::CreateImm(HL), Flags::HighWord), 0, 0x12345678},
      {MachineOperand::CreateImm(-1), 0, ~0ull},
      {fp(1.0f), 0, 0x3f800000},
      {fp(-0.0f), 0, 0x80000000},
      {fp64(1.0), 0, 0x3ff0000000000000ull},
      {withFlags(fp64(1.0), Flags::HighWord), 0, 0x3ff00000},
      {withFlags(fp64(1.0), Flags::LowWord), 0, 0},
      // Floating-point immediates keep their exact bits: NaN payloads and
      // signs, -0.0, denormals, every width; wider types give their low 64.
      {fpBits(APFloat::IEEEsingle(), APInt(32, 0x7fa00123)), 0, 0x7fa00123},
      {fpBits(APFloat::IEEEsingle(), APInt(32, 0xffc00001)), 0, 0xffc00001},
      {fpBits(APFloat::IEEEsingle(), APInt(32, 1)), 0, 1},
      {fpBits(APFloat::IEEEdouble(), APInt(64, 0x7ff0000000000abcull)), 0, 0x7ff0000000000abcull},
      {fp64(-0.0), 0, 0x8000000000000000ull},
      {withFlags(fp64(-0.0), Flags::HighWord), 0, 0x80000000},
      {fpBits(APFloat::IEEEdouble(), APInt(64, 1)), 0, 1},
      {fpBits(APFloat::IEEEhalf(), APInt(16, 0x3c00)), 0, 0x3c00},
      {fpBits(APFloat::IEEEhalf(), APInt(16, 0x8000)), 0, 0x8000},
      {fpBits(APFloat::IEEEhalf(), APInt(16, 0x7e01)), 0, 0x7e01},
      {fpBits(APFloat::IEEEhalf(), APInt(16, 0x0001)), 0, 1},
      {fpBits(APFloat::BFloat(), APInt(16, 0x3f80)), 0, 0x3f80},
      {fpBits(APFloat::IEEEquad(), APInt(128, 0x3fff000000000000ull) << 64), 0, 0},
      {fpBits(APFloat::IEEEquad(), (APInt(128, 0x3fff000000000000ull) << 64) | 5), 0, 5},
      {fpBits(APFloat::x87DoubleExtended(), APInt(80, 0x3fff) << 64 | APInt(80, 0x8000000000000000ull)), 0,
       0x8000000000000000ull},
      {MachineOperand::CreateES("u5"), 1, 0x85},
      {MachineOperand::CreateES("lane_id.w1"), 1, 1},
      {MachineOperand::CreateES("u128"), 2, 0},
      {MachineOperand::CreateES("printf"), 2, 0},
      {MachineOperand::CreateGA(global("ext"), 0), 3, 0},
      {MachineOperand::CreateGA(global("u5"), 0, Flags::HighWord), 1, 0x85},
      {MachineOperand::CreateGA(global("lane_id"), 0), 1, 1},
      {MachineOperand::CreateGA(global("defined"), 0), 2, 0},
      {MachineOperand::CreateFI(3), 2, 0},
      {MachineOperand::CreateJTI(1), 2, 0},
  };
  for (size_t I = 0; I != std::size(Cases); ++I) {
    ClauseConstant C = ClauseConstant::fromMachineOperand(Cases[I].MO);
    EXPECT_EQ(C.Kind, Cases[I].Kind) << I;
    EXPECT_EQ(C.Value, Cases[I].Value) << I;
    // The original operand must be kept whole. isIdenticalTo also compares target flags, so a
    // conversion that dropped the word flag after using it would fail here.
    EXPECT_TRUE(C.Operand.isIdenticalTo(Cases[I].MO)) << I;
  }
  // The wide flag needs both an operand of kind 2 and the HighWord flag. The two checks that
  // follow each take away one of these conditions.
  EXPECT_TRUE(ClauseConstant::fromMachineOperand(
                  withFlags(MachineOperand::CreateGA(global("defined"), 0), Flags::HighWord))
                  .hasWideFlag());
  EXPECT_FALSE(ClauseConstant::fromMachineOperand(
                   withFlags(MachineOperand::CreateGA(global("ext"), 0), Flags::HighWord))
                   .hasWideFlag())
      << "a reference, not an other operand";
  EXPECT_FALSE(ClauseConstant::fromMachineOperand(
                   withFlags(MachineOperand::CreateGA(global("defined"), 0), Flags::LowWord))
                   .hasWideFlag());
}

// Every FAU name decodes to its selector, as a symbol (a C string) and as an
// external global (a counted name), with or without a suffix; one more
// letter makes it no name.
TEST_F(ClauseConstantTest, FAUNamesOfSymbolsAndGlobals) {
  Type *I32 = Type::getInt32Ty(Fixture.Context);
  unsigned Names = 0;
  // Tries each selector from 0 to 0xFF. Selectors without a name are skipped, and the count after
  // the loop makes sure that the named ones were really visited.
  for (uint32_t Selector = 0; Selector != 0x100; ++Selector) {
    std::string Name;
    if (!getFAUName(Selector, Name))
      continue;
    ++Names;
    struct Case {
      std::string Text;
      bool Resolves;
    };
    const Case Cases[] = {{Name, true}, {Name + ".w1", true}, {Name + ".pcrel.w0", true},
                          {Name + "x", false}, {Name + "_", false}};
    for (const Case &C : Cases) {
      // CreateES stores just a character pointer, so the text is first copied into storage owned
      // by the machine function.
      ClauseConstant Symbol =
          ClauseConstant::fromMachineOperand(MachineOperand::CreateES(MF.createExternalSymbolName(C.Text)));
      // Returns the existing global for names that the module already declares, such as u5, and
      // otherwise adds a declaration without an initialiser. Either way the global is external,
      // which is why an unresolved name is expected as an external reference and not as another
      // operand.
      auto *GV = cast<GlobalValue>(Fixture.M->getOrInsertGlobal(C.Text, I32));
      ClauseConstant Global = ClauseConstant::fromMachineOperand(MachineOperand::CreateGA(GV, 0));
      EXPECT_EQ(Symbol.Kind, C.Resolves ? ClauseConstant::FAUValue : ClauseConstant::OtherOperand) << C.Text;
      EXPECT_EQ(Global.Kind, C.Resolves ? ClauseConstant::FAUValue : ClauseConstant::ExternalReference)
          << C.Text;
      // An unresolved name has the value 0, so the value alone cannot tell it from a selector of
      // 0. The kind checks above settle that.
      EXPECT_EQ(Symbol.Value, C.Resolves ? Selector : 0) << C.Text;
      EXPECT_EQ(Global.Value, C.Resolves ? Selector : 0) << C.Text;
    }
  }
  // Pins the number of named selectors at 142: the 128 names u0 to u127 and 14 others. Adding or
  // removing a name has to change this sum.
  EXPECT_EQ(Names, 128u + 14u);
}

// Checks when two constants may share one slot. With Loose set, flag bit 1 keeps constants apart
// and flag bit 0 does not. Without it, FAU values match on their selector whatever their flags.
// Constant pool operands are expected to match on index plus offset: 1 and 4 match 2 and 3, since
// both make 5, while 1 and 3 make 4. Symbol operands and registers do not match even themselves.
TEST_F(ClauseConstantTest, Matching) {
  auto C = [](MachineOperand MO) { return ClauseConstant::fromMachineOperand(MO); };
  const GlobalValue *Ext = global("ext"), *Defined = global("defined");
  // Two separate blocks, so that block operands can be told apart by identity. Pushing them hands
  // their ownership to the function.
  MachineBasicBlock *BB1 = MF.CreateMachineBasicBlock(), *BB2 = MF.CreateMachineBasicBlock();
  MF.push_back(BB1);
  MF.push_back(BB2);
  const ConstantFP *One = ConstantFP::get(Fixture.Context, APFloat(1.0f));
  struct Case {
    ClauseConstant A, B;
    bool Loose, Match;
  };
  const Case Cases[] = {
      {C(MachineOperand::CreateImm(7)), C(MachineOperand::CreateImm(7)), true, true},
      {C(MachineOperand::CreateImm(7)), C(MachineOperand::CreateImm(8)), true, false},
      // Flag 1 is ignored, flag 2 is not.
      {C(withFlags(MachineOperand::CreateImm(7), 1)), C(MachineOperand::CreateImm(7)), true, true},
      {C(withFlags(MachineOperand::CreateImm(7), 2)), C(MachineOperand::CreateImm(7)), true, false},
      // An immediate and a float of the same bits are both immediates.
      {C(MachineOperand::CreateImm(0x3f800000)), C(MachineOperand::CreateFPImm(One)), true, true},
      // FAU values compare their selectors; flag 2 counts unless not loose.
      {C(MachineOperand::CreateES("u5")), C(MachineOperand::CreateGA(global("u5"), 0)), true, true},
      {C(MachineOperand::CreateES("u5", 2)), C(MachineOperand::CreateES("u5")), true, false},
      {C(MachineOperand::CreateES("u5", 2)), C(MachineOperand::CreateES("u5")), false, true},
      {C(MachineOperand::CreateES("u5", 1)), C(MachineOperand::CreateES("u5", 2)), false, true},
      {C(MachineOperand::CreateES("u5")), C(MachineOperand::CreateES("u6")), false, false},
      // Different kinds never match.
      {C(MachineOperand::CreateES("u5")), C(MachineOperand::CreateImm(0x85)), true, false},
      {C(MachineOperand::CreateGA(Ext, 0)), C(MachineOperand::CreateGA(Defined, 0)), true, false},
      // Other operands by type.
      {C(MachineOperand::CreateGA(Ext, 4)), C(MachineOperand::CreateGA(Ext, 4)), true, true},
      {C(MachineOperand::CreateGA(Ext, 4)), C(MachineOperand::CreateGA(Ext, 0)), true, false},
      {C(MachineOperand::CreateGA(Ext, 0)), C(MachineOperand::CreateGA(global("ext2"), 0)), true, false},
      {C(MachineOperand::CreateMBB(BB1)), C(MachineOperand::CreateMBB(BB1)), true, true},
      {C(MachineOperand::CreateMBB(BB1)), C(MachineOperand::CreateMBB(BB2)), true, false},
      {C(MachineOperand::CreateFI(2)), C(MachineOperand::CreateFI(2)), true, true},
      {C(MachineOperand::CreateJTI(2)), C(MachineOperand::CreateJTI(3)), true, false},
      {C(MachineOperand::CreateCPI(1, 4)), C(MachineOperand::CreateCPI(2, 3)), true, true},
      {C(MachineOperand::CreateCPI(1, 4)), C(MachineOperand::CreateCPI(1, 3)), true, false},
      {C(MachineOperand::CreateES("printf")), C(MachineOperand::CreateES("printf")), true, true},
      {C(MachineOperand::CreateES("printf")), C(MachineOperand::CreateES("puts")), true, false},
      {C(MachineOperand::CreateES("printf")), C(MachineOperand::CreateFI(0)), true, false},
      {C(MachineOperand::CreateMCSymbol(nullptr)), C(MachineOperand::CreateMCSymbol(nullptr)), true, false},
      {C(MachineOperand::CreateReg(Sarvoth::R1, false)), C(MachineOperand::CreateReg(Sarvoth::R1, false)),
       true, false},
  };
  for (size_t I = 0; I != std::size(Cases); ++I) {
    EXPECT_EQ(matchConstantOperand(Cases[I].A, Cases[I].B, Cases[I].Loose), Cases[I].Match) << I;
    // Matching has to be symmetric, so each pair is also tried the other way round. A rule that
    // looked at the flags or the type of just one side would fail here.
    EXPECT_EQ(matchConstantOperand(Cases[I].B, Cases[I].A, Cases[I].Loose), Cases[I].Match) << I;
  }
}

// Checks which sources of one instruction end up in the list and in which order. Registers and
// frame indexes are left out, as is a positive zero on the FMA unit. Equal constants are listed
// once, and the first one seen keeps its flags: 5 with flag 1 followed by a plain 5 gives one
// entry with f1.
TEST_F(ClauseConstantTest, CollectingAnInstruction) {
  const GlobalValue *Ext = global("ext"), *Defined = global("defined");
  const unsigned FMA2 = Sarvoth::FMA_FMUL_f32_RR, ADD2 = Sarvoth::ADD_IADD_s64_RR;
  // The table relies on these units. Two zeros collect nothing on the FMA opcode but give one
  // "Imm:0" on the ADD opcode, so a change of unit has to stop the test before it produces
  // misleading failures.
  ASSERT_EQ(getSarvothISAInfo().getUnit(FMA2), unsigned(UnitFMA));
  ASSERT_EQ(getSarvothISAInfo().getUnit(ADD2), unsigned(UnitADD));
  MachineOperand Reg = MachineOperand::CreateReg(Sarvoth::R1, false);
  struct Case {
    unsigned Opcode;
    std::vector<MachineOperand> Sources;
    std::vector<std::string> Expect;
  };
  // A word of a reference may bring in its twin, the other word of the same operand, right behind
  // it. An external reference does so from either word. For a defined global the high word adds
  // the low word, but the low word adds nothing.
  const std::vector<Case> Cases = {
      {FMA2, {Reg, Reg}, {}},
      {FMA2, {MachineOperand::CreateImm(0), fp(0.0f)}, {}},
      {FMA2, {fp(-0.0f), Reg}, {"Imm:2147483648 k0 f0"}},
      {ADD2, {MachineOperand::CreateImm(0), fp(0.0f)}, {"Imm:0 k0 f0"}},
      {FMA2, {MachineOperand::CreateImm(5), MachineOperand::CreateImm(5)}, {"Imm:5 k0 f0"}},
      {FMA2, {fp(1.0f), MachineOperand::CreateImm(0x3f800000)}, {"Imm:1065353216 k0 f0"}},
      // Immediates read as one apart from target flag bit 0 only.
      {FMA2, {withFlags(MachineOperand::CreateImm(5), 1), MachineOperand::CreateImm(5)}, {"Imm:5 k0 f1"}},
      {FMA2,
       {withFlags(MachineOperand::CreateImm(5), 4), MachineOperand::CreateImm(5)},
       {"Imm:5 k0 f4", "Imm:5 k0 f0"}},
      {FMA2, {MachineOperand::CreateFI(1), MachineOperand::CreateImm(3)}, {"Imm:3 k0 f0"}},
      // Words of a 64-bit immediate, and values apart in the high word only.
      {FMA2,
       {withFlags(MachineOperand::CreateImm(0x1234567889ABCDEF), Flags::HighWord),
        withFlags(MachineOperand::CreateImm(0x1234567889ABCDEF), Flags::LowWord)},
       {"Imm:305419896 k0 f2", "Imm:2309737967 k0 f1"}},
      {FMA2, {MachineOperand::CreateImm(0x100000005), MachineOperand::CreateImm(5)},
       {"Imm:4294967301 k0 f0", "Imm:5 k0 f0"}},
      {FMA2, {MachineOperand::CreateES("u5"), MachineOperand::CreateES("lane_id")},
       {"FAU:0x85 k1 f0", "FAU:0x1 k1 f0"}},
      // +0.0 of every width is free on the FMA unit; -0.0, denormals and a
      // wide value whose low 64 bits are zero are not.
      {FMA2, {fpBits(APFloat::IEEEhalf(), APInt(16, 0)), fp64(0.0)}, {}},
      {FMA2, {fpBits(APFloat::IEEEhalf(), APInt(16, 0x8000)), Reg}, {"Imm:32768 k0 f0"}},
      {FMA2, {fp64(-0.0), Reg}, {"Imm:-9223372036854775808 k0 f0"}},
      {FMA2, {fpBits(APFloat::IEEEsingle(), APInt(32, 1)), Reg}, {"Imm:1 k0 f0"}},
      {FMA2, {fpBits(APFloat::IEEEquad(), APInt(128, 0)), Reg}, {}},
      {FMA2, {fpBits(APFloat::IEEEquad(), APInt(128, 0x3fff000000000000ull) << 64), Reg}, {"Imm:0 k0 f0"}},
      {FMA2, {fpBits(APFloat::x87DoubleExtended(), APInt(80, 0x8000) << 64), Reg}, {"Imm:0 k0 f0"}},
      // One FAU value, whatever names it, apart from flag bit 0; flag bit 1
      // makes another.
      {FMA2, {MachineOperand::CreateES("u5", 1), MachineOperand::CreateGA(global("u5"), 0)}, {"FAU:0x85 k1 f1"}},
      {FMA2, {MachineOperand::CreateES("u5", 2), MachineOperand::CreateES("u5.w0")},
       {"FAU:0x85 k1 f2", "FAU:0x85 k1 f0"}},
      {FMA2, {MachineOperand::CreateES("u5"), MachineOperand::CreateImm(0x85)}, {"FAU:0x85 k1 f0", "Imm:133 k0 f0"}},
      // Other operands are collected once, by what they name.
      {FMA2, {MachineOperand::CreateES("printf"), MachineOperand::CreateES("printf")}, {"&printf k2 f0"}},
      {FMA2, {MachineOperand::CreateES("printf"), MachineOperand::CreateES("puts")}, {"&printf k2 f0", "&puts k2 f0"}},
      {FMA2, {MachineOperand::CreateGA(Ext, 0), MachineOperand::CreateGA(Ext, 0)}, {"@ext k3 f0"}},
      // Words of references and other operands, and their twins.
      {FMA2, {withFlags(MachineOperand::CreateGA(Ext, 0), 2), Reg}, {"@ext k3 f2", "@ext k3 f1"}},
      {FMA2, {withFlags(MachineOperand::CreateGA(Ext, 0), 1), Reg}, {"@ext k3 f1", "@ext k3 f2"}},
      {FMA2, {withFlags(MachineOperand::CreateGA(Defined, 0), 2), Reg}, {"@defined k2 f2", "@defined k2 f1"}},
      {FMA2, {withFlags(MachineOperand::CreateGA(Defined, 0), 1), Reg}, {"@defined k2 f1"}},
      {FMA2, {MachineOperand::CreateGA(Ext, 0), Reg}, {"@ext k3 f0"}},
      // The twin is already there: nothing more.
      {FMA2,
       {withFlags(MachineOperand::CreateGA(Ext, 0), 2), withFlags(MachineOperand::CreateGA(Ext, 0), 1)},
       {"@ext k3 f2", "@ext k3 f1"}},
  };
  for (size_t I = 0; I != Cases.size(); ++I) {
    MachineInstr &MI = build(Cases[I].Opcode, Cases[I].Sources);
    EXPECT_EQ(collect(MI), Cases[I].Expect) << I;
    // The instruction belongs to no block, so no block will delete it. Expect has been compared by
    // now and nothing refers to the instruction any more.
    MF.deleteMachineInstr(&MI);
  }

  // FAU values are left out on request; an FMA unit given by the caller
  // frees an ADD opcode's zero.
  MachineInstr &FAU = build(FMA2, {MachineOperand::CreateES("u5"), MachineOperand::CreateImm(2)});
  // With SkipFAU set, u5 disappears and the immediate beside it stays. The same instruction is
  // collected again below without the option and gives two entries.
  EXPECT_EQ(collect(FAU, 0, true), std::vector<std::string>{"Imm:2 k0 f0"});
  MachineInstr &Zero = build(ADD2, {MachineOperand::CreateImm(0), Reg});
  // The unit given by the caller overrides the one of the opcode. The ADD opcode on its own would
  // have to collect this zero.
  EXPECT_EQ(collect(Zero, UnitFMA), std::vector<std::string>{});
  // The list grows without repeating what it holds.
  SmallVector<ClauseConstant, 4> List;
  collectInstrConstants(FAU, 0, false, List);
  collectInstrConstants(FAU, 0, false, List);
  // The second call finds u5 and 2 already in the list and adds neither, so the count stays at
  // two. A caller can therefore gather several instructions into one list.
  EXPECT_EQ(List.size(), 2u);
  // Nothing after the definitions but one operand: nothing to collect.
  MachineInstr *Bare = MF.CreateMachineInstr(MF.getSubtarget().getInstrInfo()->get(Sarvoth::C_EOS), DebugLoc(), true);
  // No operands were added to Bare, so the collector has to check the operand count before it
  // looks for a first source.
  EXPECT_TRUE(collect(*Bare).empty());

  // Asks the free zero rule directly. It needs both a zero with no bit set and the FMA unit: -0.0f
  // fails on its sign bit, and the ADD opcode fails until the caller names the FMA unit.
  EXPECT_TRUE(isFreeZeroOperand(FMA2, 1, MachineOperand::CreateImm(0), 0));
  EXPECT_FALSE(isFreeZeroOperand(FMA2, 1, MachineOperand::CreateImm(1), 0));
  EXPECT_FALSE(isFreeZeroOperand(FMA2, 1, fp(-0.0f), 0));
  EXPECT_FALSE(isFreeZeroOperand(ADD2, 1, MachineOperand::CreateImm(0), 0));
  EXPECT_TRUE(isFreeZeroOperand(ADD2, 1, fp64(0.0), UnitFMA));
}

// Collecting decides per source from traits it finds once per opcode. Over
// every fixed-form opcode, a lone immediate on each source, zero and not,
// must be collected exactly when the operand access records and the free
// zero rule say so, for the opcode's own unit and each unit a caller gives.
TEST_F(ClauseConstantTest, CollectingFollowsTheOpcodeTables) {
  const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
  MachineOperand Reg = MachineOperand::CreateReg(Sarvoth::R1, false);
  // Counters that show at the end whether the sweep met each kind of case. Without them a change
  // in the opcode tables could leave the loops with nothing to test and still pass.
  unsigned Checked = 0, Vector = 0, Free = 0;
  // Zeros on a pair's own unit: read for nothing on its FMA half, not on its
  // ADD half.
  unsigned PairFree = 0, PairPaid = 0;
  for (unsigned Opcode = 0; Opcode != Sarvoth::INSTRUCTION_LIST_END; ++Opcode) {
    const MCInstrDesc &Desc = TII.get(Opcode);
    unsigned Defs = Desc.getNumDefs(), Count = Desc.getNumOperands();
    // One source needs three operands after the definitions: the source, its modifier word and the
    // closing word. Variadic opcodes have no fixed layout to step through.
    if (Desc.isVariadic() || Count < Defs + 3)
      continue;
    bool IsPair = getSarvothISAInfo().getUnit(Opcode) == UnitPair;
    // Steps over source and modifier pairs and stops before the closing word. With one definition
    // and six operands, Source takes 1 and 3; 5 is rejected because 5 + 3 exceeds 6.
    for (unsigned Source = Defs; Source + 3 <= Count; Source += 2) {
      // Turns the operand index into the ordinal of the source, so with one definition operand 3
      // is source 1. The result may be null when there is no access record, and the source then
      // counts as not being a vector.
      const SarvothSourceAccess *Access = getOperandAccess(Desc, sourceRole((Source - Defs) / 2));
      // A source with a non-zero register count is read as a group of registers. An immediate
      // there must not be collected, whatever its value or the unit.
      bool IsVector = Access && Access->RegisterCount;
      Vector += IsVector;
      // Zero exercises the free zero rule, and 5 is a value that always needs a constant unless
      // the source is a vector.
      for (int64_t Imm : {0, 5}) {
        MachineOperand MO = MachineOperand::CreateImm(Imm);
        MachineInstr *MI = MF.CreateMachineInstr(Desc, DebugLoc(), true);
        MachineInstrBuilder MIB(MF, MI);
        for (unsigned I = 0; I != Count; ++I) {
          // Fills the fixed layout around the one immediate. With one definition, six operands and
          // Source at 1, the operands are definition, immediate, word, register, word, word. The
          // last one sits at an even offset like a source, and the I + 3 test is what makes it a
          // word.
          if (I < Defs)
            MIB.addReg(Sarvoth::R0, RegState::Define);
          else if (I == Source)
            MIB.add(MO);
          else if ((I - Defs) % 2 == 0 && I + 3 <= Count)
            MIB.add(Reg);
          else
            MIB.addImm(0x40000000);
        }
        // The unit 0 leaves the choice to the opcode. The others override it, so each opcode is
        // also judged as if it were placed on a unit that is not its own.
        for (unsigned Unit : {0u, unsigned(UnitFMA), unsigned(UnitADD), unsigned(UnitPair)}) {
          bool IsFree = isFreeZeroOperand(Opcode, Source, MO, Unit);
          Free += IsFree;
          // Looks at zeros under the unit of the opcode itself and skips vector sources, which
          // collect nothing for a different reason and would blur the two counts.
          if (IsPair && Unit == 0 && Imm == 0 && !IsVector)
            ++(IsFree ? PairFree : PairPaid);
          std::vector<std::string> Expect;
          // The expectation is built from the access record and the free zero rule alone,
          // independently of the traits that the collector derives for the opcode.
          if (!IsVector && !IsFree)
            Expect.push_back("Imm:" + std::to_string(Imm) + " k0 f0");
          // Asserts instead of expecting, since one wrong trait could otherwise report a failure
          // for a great many combinations.
          ASSERT_EQ(collect(*MI, Unit), Expect)
              << TII.getName(Opcode).str() << ", operand " << Source << ", unit " << Unit;
          ++Checked;
        }
        MF.deleteMachineInstr(MI);
      }
    }
  }
  // The sweep must reach each kind of decision.
  EXPECT_GT(Checked, 1000u);
  EXPECT_GT(Vector, 0u);
  EXPECT_GT(Free, 0u);
  EXPECT_GT(PairFree, 0u);
  EXPECT_GT(PairPaid, 0u);
}

// Checks the comparison used for operands that name something. Target flags are ignored, so "x"
// with flags 0 and 1 is the same, while offsets count. Immediates, registers and frame indexes are
// never the same here, even when equal, and neither are operands of different types such as a
// global and a symbol both called ext.
TEST_F(ClauseConstantTest, SameValueOperands) {
  const GlobalValue *Ext = global("ext");
  MachineBasicBlock *BB = MF.CreateMachineBasicBlock();
  MF.push_back(BB);
  struct Case {
    MachineOperand A, B;
    bool Same;
  };
  const Case Cases[] = {
      {MachineOperand::CreateGA(Ext, 4), MachineOperand::CreateGA(Ext, 4), true},
      {MachineOperand::CreateGA(Ext, 4), MachineOperand::CreateGA(Ext, 8), false},
      {MachineOperand::CreateES("x", 0), MachineOperand::CreateES("x", 1), true},
      {MachineOperand::CreateMBB(BB), MachineOperand::CreateMBB(BB), true},
      {MachineOperand::CreateJTI(2), MachineOperand::CreateJTI(2), true},
      {MachineOperand::CreateCPI(2, 0), MachineOperand::CreateCPI(2, 4), false},
      {MachineOperand::CreateImm(3), MachineOperand::CreateImm(3), false},
      {MachineOperand::CreateReg(Sarvoth::R1, false), MachineOperand::CreateReg(Sarvoth::R1, false), false},
      {MachineOperand::CreateFI(1), MachineOperand::CreateFI(1), false},
      {MachineOperand::CreateGA(Ext, 0), MachineOperand::CreateES("ext"), false},
  };
  for (size_t I = 0; I != std::size(Cases); ++I)
    EXPECT_EQ(ClauseOperand::isSameValue(Cases[I].A, Cases[I].B), Cases[I].Same) << I;
}

// Immediates print as signed decimals and FAU values as their selector in hexadecimal, whichever
// symbol or global named them. Everything else prints as the machine operand does.
TEST_F(ClauseConstantTest, Printing) {
  auto Text = [&](MachineOperand MO) {
    std::string S;
    raw_string_ostream OS(S);
    ClauseConstant::fromMachineOperand(MO).print(OS, MF.getSubtarget().getRegisterInfo());
    return OS.str();
  };
  EXPECT_EQ(Text(MachineOperand::CreateImm(-5)), "Imm:-5");
  EXPECT_EQ(Text(MachineOperand::CreateES("blend_descriptor_7")), "FAU:0xf");
  EXPECT_EQ(Text(MachineOperand::CreateGA(global("u5"), 0)), "FAU:0x85");
  EXPECT_EQ(Text(MachineOperand::CreateGA(global("ext"), 0)), "@ext");
  EXPECT_EQ(Text(MachineOperand::CreateFI(2)), "%stack.2");
}

// Fixture for constants at the MC level, where a value is either raw bits or a target expression.
// An EmbeddedConstant holds one value and its uses, and an EmbeddedConstantPair adds a high half
// with uses of its own. Most tests compare the printed text, since it shows both halves and the
// order of their uses.
class EmbeddedConstantTest : public ::testing::Test, protected MCContextFixture {
protected:
  ClauseConstantValue imm(uint64_t V) { return ClauseConstantValue::immediate(V); }
  // Variant and Kind are passed on unchanged. Kinds 2 and 3 are the PC-relative ones in these
  // tests, and the variant picks the word, for example 2 prints as ".w1".
  ClauseConstantValue expr(const MCExpr *E, uint32_t Variant, uint32_t Kind) {
    return ClauseConstantValue::expression(SarvothMCExpr::create(E, Variant, Kind, *Ctx));
  }
  // Works for any type with a print method that takes a stream, which covers values, single uses,
  // constants and pairs.
  template <typename T> std::string text(const T &X) {
    std::string S;
    raw_string_ostream OS(S);
    X.print(OS);
    return OS.str();
  }
};

// The selector is the low four bits: 0x1237 has selector 7 and becomes 0x1230 without it. A
// constant expression such as 0x2B yields 0xB in the same way, while a symbol has no known bits
// and yields 0.
TEST_F(EmbeddedConstantTest, Values) {
  EXPECT_EQ(imm(0x1237).getSelector(), 7u);
  EXPECT_EQ(imm(0x1237).copyWithoutSelector().Bits, 0x1230u);
  EXPECT_EQ(expr(num(0x2B), 0, 0).getSelector(), 0xBu);
  EXPECT_EQ(expr(sym("g"), 0, 2).getSelector(), 0u);
  EXPECT_TRUE(imm(5) == imm(5));
  EXPECT_FALSE(imm(5) == imm(6));
  EXPECT_FALSE(imm(5) == expr(num(5), 0, 0));
  // Equality compares the expression trees by content. Comparing pointers would treat the same
  // constant, built twice, as two.
  EXPECT_TRUE(expr(num(5), 0, 2) == expr(num(5), 0, 2)) << "equal trees, different objects";
  EXPECT_FALSE(expr(num(5), 1, 0) == expr(num(5), 2, 0));
  // An expression keeps its selector bits when copied without selector.
  ClauseConstantValue E = expr(num(0x2B), 0, 0);
  // Raw bits can be masked but an expression is left alone, so callers must not assume that the
  // selector of the copy is 0.
  EXPECT_TRUE(E.copyWithoutSelector() == E);

  EXPECT_EQ(text(imm(uint64_t(-12))), "-12");
  EXPECT_EQ(text(expr(sym("g"), 0, 2)), "pcrel:g");
  EXPECT_EQ(text(expr(num(12), 0, 3)), "pcrel:#12.w1.pcrel");
  EXPECT_EQ(text(expr(sym("u5"), 2, 0)), "u5.w1");
  EXPECT_EQ(text(EmbeddedConstantUse{1, 0, 3, imm(42)}), "(T:1 I:0 O:3 V: 42)");
}

// Follows a single constant and then a pair through uses, lookup, printing and bit access. The
// checks build on each other, because uses are added and halves swapped along the way.
TEST_F(EmbeddedConstantTest, SinglesAndPairs) {
  EmbeddedConstant Single(imm(0x100), 4);
  EXPECT_FALSE(Single.hasUses());
  Single.Uses.push_back({0, 1, 2, imm(0x103)});
  Single.Uses.push_back({1, 0, 4, imm(0x100)});
  EXPECT_TRUE(Single.hasUses());
  EXPECT_EQ(Single.findUse(1, 0, 4), std::make_pair(4, 0u));
  // A lookup has to match all three numbers of a use. If none does, the first member of the result
  // is -1; the second is 1 for a hit in the high half and 0 otherwise.
  EXPECT_EQ(Single.findUse(1, 0, 3), std::make_pair(-1, 0u));
  // A use is foreign when it differs from the constant above the selector bits. 0x103 against
  // 0x100 is not foreign, whereas the 0x110 added below is.
  EXPECT_EQ(Single.hasForeignUse(), 0u) << "selectors differ only";
  EXPECT_EQ(text(Single), "256 [(T:0 I:1 O:2 V: 259), (T:1 I:0 O:4 V: 256)] ECN:4");
  Single.Uses.push_back({2, 0, 0, imm(0x110)});
  EXPECT_EQ(Single.hasForeignUse(), 1u);
  EXPECT_EQ(EmbeddedConstant::primaryValue(Single).Bits, 0x100u);
  // Asking for no bits must be handled apart, because shifting a 64-bit value right by 64 is
  // undefined.
  EXPECT_EQ(Single.getTopBits(0), 0u);

  // The constructor takes the low half first, but printing, lookup and primaryValue start with the
  // high half. That is why the text below begins with 7.
  EmbeddedConstantPair Pair(expr(sym("g"), 0, 2), imm(7), 1);
  Pair.Uses.push_back({0, 0, 1, expr(sym("g"), 0, 2)});
  Pair.HighUses.push_back({0, 0, 1, imm(7)});
  EXPECT_EQ(Pair.findUse(0, 0, 1), std::make_pair(1, 1u)) << "the high half first";
  EXPECT_EQ(EmbeddedConstant::primaryValue(Pair).Bits, 7u);
  // The mode is 0 although the low half is PC-relative, because here the mode depends on the high
  // half. isPCRelative accepts either half.
  EXPECT_EQ(Pair.pcRelativeMode(), 0u);
  EXPECT_TRUE(Pair.isPCRelative());
  EXPECT_EQ(text(Pair), "7 [(T:0 I:0 O:1 V: 7)] : pcrel:g [(T:0 I:0 O:1 V: pcrel:g)] ECN:1");
  // Swaps the halves so that the PC-relative one becomes the high half, and returns 1 if it did
  // so. The second call finds them in order and returns 0.
  EXPECT_EQ(Pair.orderHalves(), 1u);
  EXPECT_EQ(Pair.orderHalves(), 0u);
  EXPECT_EQ(Pair.HighValue.getExprKind(), 2u);
  EXPECT_EQ(Pair.HighUses.size(), 1u);
  // The uses have to move together with their value. Otherwise each half would hold uses of the
  // other value and hasForeignUse would report them.
  EXPECT_TRUE(Pair.HighUses[0].Value == Pair.HighValue);
  EXPECT_EQ(Pair.pcRelativeMode(), 2u);
  EXPECT_EQ(Pair.hasForeignUse(), 0u);
  EXPECT_EQ(Pair.findUse(0, 0, 1), std::make_pair(1, 1u));
  EXPECT_EQ(Pair.findUse(0, 0, 2), std::make_pair(-1, 0u));

  // The combined word of two immediate halves; an expression half reads 0.
  EmbeddedConstantPair Bits(imm(0xFFFFFFFF89ABCDEFull), imm(0x12345678));
  EXPECT_EQ(Bits.getTopBits(64), 0x1234567889ABCDEFull);
  EXPECT_EQ(Bits.getTopBits(8), 0x12u);
  // Replaces the top eight bits of the combined word and writes both halves back, so 0x12 becomes
  // 0xAB in the high half. The low half is rewritten too and loses its old upper word.
  EXPECT_EQ(Bits.setTopBits(0xAB, 8), 0xAB34567889ABCDEFull);
  EXPECT_EQ(Bits.HighValue.Bits, 0xAB345678u);
  EXPECT_EQ(Bits.Value.Bits, 0x89ABCDEFu) << "upper word cleared";
  // The high half of Pair has been the expression since the swap, so its 32 bits read as 0.
  EXPECT_EQ(Pair.getTopBits(32), 0u);
  EmbeddedConstant Wide(imm(0x8000000000000001ull));
  EXPECT_EQ(Wide.getTopBits(1), 1u);
  // A single constant uses all of its 64 bits, so clearing the top bit of 0x8000000000000001
  // leaves 1.
  EXPECT_EQ(Wide.setTopBits(0, 1), 1u);
}

// Covers the PC-relative modes and the merging of constants. If both halves are PC-relative the
// mode is 3, except that a high half of kind 3 over the same symbol gives 1. A lone PC-relative
// constant also has mode 1.
TEST_F(EmbeddedConstantTest, ModesAndAbsorbing) {
  EmbeddedConstantPair Both(expr(sym("g"), 0, 2), expr(sym("g"), 0, 3));
  EXPECT_EQ(Both.pcRelativeMode(), 1u);
  EXPECT_TRUE(Both.bothPCRelativeHighKind3());
  EmbeddedConstantPair Both2(expr(sym("g"), 0, 2), expr(sym("h"), 0, 2));
  EXPECT_EQ(Both2.pcRelativeMode(), 3u);
  EXPECT_FALSE(Both2.bothPCRelativeHighKind3());
  EmbeddedConstantPair Kind1(expr(sym("u1"), 1, 1), expr(sym("u1"), 2, 1));
  EXPECT_TRUE(Kind1.bothKind1HighVariant2());
  EXPECT_TRUE(Kind1.isTargetKind1());
  EXPECT_FALSE(Kind1.isPCRelative());
  // Changes kind 1 into a PC-relative kind in both halves. The variant has to survive, since it
  // tells the low word from the high word, and the check below looks for variant 2 in the high
  // half.
  Kind1.makePCRelative(*Ctx);
  EXPECT_EQ(Kind1.pcRelativeMode(), 3u);
  EXPECT_EQ(Kind1.HighValue.getExpr()->getVariant(), 2u);
  EmbeddedConstant PlainSingle(expr(sym("u1"), 0, 1));
  EXPECT_TRUE(PlainSingle.isTargetKind1());
  EXPECT_FALSE(PlainSingle.bothKind1HighVariant2());
  PlainSingle.makePCRelative(*Ctx);
  EXPECT_EQ(PlainSingle.pcRelativeMode(), 1u);

  // A single joins the half it equals; a pair in either order its halves.
  EmbeddedConstantPair Pair(imm(0x20), imm(0x99));
  EmbeddedConstant High(imm(0x99));
  High.Uses.push_back({1, 1, 1, imm(0x99)});
  EmbeddedConstant Low(imm(0x23));
  Low.Uses.push_back({2, 0, 1, imm(0x23)});
  // Each absorbed constant goes to the half it equals apart from the selector. 0x99 joins the high
  // half, and 0x23 joins 0x20 in the low half.
  Pair.absorb(High);
  Pair.absorb(Low);
  EmbeddedConstantPair Reversed(imm(0x99), imm(0x21));
  Reversed.Uses.push_back({3, 0, 1, imm(0x99)});
  Reversed.HighUses.push_back({3, 0, 3, imm(0x21)});
  // The halves arrive in the opposite order, so the low uses of Reversed go to the high half of
  // Pair and its high uses to the low half. Joining them by position would mix 0x99 with 0x20.
  Pair.absorb(Reversed);
  EXPECT_EQ(text(Pair), "153 [(T:1 I:1 O:1 V: 153), (T:3 I:0 O:1 V: 153)] : "
                        "32 [(T:2 I:0 O:1 V: 35), (T:3 I:0 O:3 V: 33)] ECN:-1");
  EXPECT_EQ(Pair.hasForeignUse(), 0u);
  EmbeddedConstant Sink(imm(1));
  // A single constant has one list, so it takes the uses of both halves, two from each. The values
  // are not compared with its own value of 1.
  Sink.absorb(Pair);
  EXPECT_EQ(Sink.Uses.size(), 4u);
}

} // namespace

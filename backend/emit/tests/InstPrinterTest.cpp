//===- InstPrinterTest.cpp - Assembly text of clauses ---------------------===//

#include "support/EmitTestSupport.h"

#include "SarvothClauseInst.h"
#include "SarvothInstPrinter.h"
#include "SarvothMCExpr.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothModifiers.h"
#include "SarvothTextureDescriptor.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/ADT/StringSet.h"
#include "llvm/MC/MCInstPrinter.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <random>

using namespace llvm;
using namespace llvm::Sarvoth;
using namespace sarvoth_test;

namespace {

/// A printer made through the target's factory, with the text it prints.
struct PrinterFixture : EmitFixture {
  // The factory returns a plain MCInstPrinter pointer. The cast gives the tests the target's own
  // members, such as selectTuple and printTuple, and the unique_ptr owns the object from here on.
  PrinterFixture() {
    Printer.reset(static_cast<SarvothInstPrinter *>(
        T->createMCInstPrinter(Triple("sarvoth"), 0, *MAI, *MII, *MRI)));
  }
  // no_noops and OptImmHex are globals that outlive a test. Resetting them in the destructor also
  // covers a body that a failed ASSERT leaves early, so the next test starts with NOPs kept and
  // immediates in decimal.
  ~PrinterFixture() {
    no_noops = false;
    OptImmHex = false;
  }

  // Address 0 and an empty annotation are passed for each instruction. The printer keeps its own
  // state between calls, so a tuple chosen with selectTuple still applies to the next print.
  std::string print(const MCInst &I) {
    std::string Text;
    raw_string_ostream OS(Text);
    Printer->printInst(&I, 0, "", *STI, OS);
    return OS.str();
  }
  std::string print(const SarvothMCClause &C) { return print(makeClauseInst(C)); }
  // Calls printTuple directly, not by way of a clause, so the expected text has no "clause ... {"
  // header and no closing line. The tuple's own square brackets still appear where the printer
  // writes them.
  std::string printTuple(const SarvothMCTuple &T) {
    std::string Text;
    raw_string_ostream OS(Text);
    Printer->printTuple(T, *STI, OS);
    return OS.str();
  }

  std::unique_ptr<SarvothInstPrinter> Printer;
};

TEST(InstPrinterTest, BothTargetsPrintWithIt) {
  EmitFixture F;
  for (const Target *T : {&getTheSarvothTarget(), &getTheSarvoth32Target()}) {
    // Both rounds pass the same triple string, so the Target object alone decides which printer
    // factory runs.
    std::unique_ptr<MCInstPrinter> P(T->createMCInstPrinter(Triple("sarvoth"), 0, *F.MAI, *F.MII, *F.MRI));
    ASSERT_NE(P, nullptr);
    EXPECT_NE(dynamic_cast<SarvothInstPrinter *>(P.get()), nullptr);
  }
}

TEST(InstPrinterTest, TheRegisterNamesInOrder) {
  // The position in this list is the register number minus one, so a new register has to be
  // inserted at its place in the numbering and not appended. The groups follow one another without
  // regard to case: d, O, p, q, QUI, r, S, SEP, t.
  std::vector<std::string> Expected = {"dNULL", "HiddenReg", "implicit", "rNULL"};
  auto range = [&](const char *Prefix, unsigned N) {
    for (unsigned I = 0; I < N; ++I)
      Expected.push_back(Prefix + std::to_string(I));
  };
  range("d", 32);
  range("O", 57);
  range("p", 31);
  range("q", 16);
  range("QUI", 60);
  range("r", 64);
  // rNULL1 sorts after the numbered r registers, whereas rNULL stands among the four names at the
  // front.
  Expected.push_back("rNULL1");
  range("S", 59);
  range("SEP", 58);
  range("t", 8);
  ASSERT_EQ(Expected.size(), 390u);
  EmitFixture F;
  // One more than the names, because register number 0 is LLVM's "no register" and has no entry in
  // the list. The loop therefore starts at 1: register 5 is Expected[4], "d0", and register 37 is
  // Expected[36], "O0".
  ASSERT_EQ(F.MRI->getNumRegs(), 391u);
  for (unsigned Reg = 1; Reg <= 390; ++Reg)
    EXPECT_EQ(SarvothInstPrinter::getRegisterText(Reg), Expected[Reg - 1]) << Reg;
}

TEST(InstPrinterTest, ClausesTuplesAndPadding) {
  PrinterFixture P;
  EXPECT_EQ(P.print(SarvothMCClause()), "pad");
  // "eos" with infinity and NaN suppression, one NOP tuple.
  EXPECT_EQ(P.print(nopClause(1, 0x180)),
            "clause inf_suppress:nan_suppress {\n    [\n\t*NOP.i32 \n\t+NOP.i32 \n    ]\n} eos:br_uncond");

  // The two tuples differ only in the FMA slot of the second, so the output shows which one was
  // selected. Assigning through an MCInst reference replaces the instruction part of the slot and
  // nothing else.
  SarvothMCClause Two = nopClause(2, 0x1800);
  MCInst Mul = makeInst(FMA_FMUL_f32_RR, {reg(R0)}, {reg(R1), reg(R2)});
  static_cast<MCInst &>(Two.Tuples[1].FMA) = Mul;
  // The selection is a zero-based index: 1 picks Tuples[1], the one holding the FMUL. Its text
  // comes without the clause header and closing line.
  P.Printer->selectTuple(1);
  EXPECT_EQ(P.print(Two), "    [\n\t*FMUL.f32 r0, r1, r2\n\t+NOP.i32 \n    ]\n");
  // The earlier selection would otherwise stay in force for this print. The 13 characters compared
  // are "clause", two spaces, the brace, the newline and three spaces of the first tuple's indent;
  // the two spaces show that header 0x1800 names no modifiers.
  P.Printer->selectTuple(8);
  EXPECT_EQ(P.print(Two).substr(0, 13), "clause  {\n   ") << "8 or more selects the whole clause";
}

TEST(InstPrinterTest, NoOperationsLeftOut) {
  PrinterFixture P;
  SarvothMCClause C = nopClause(2);
  static_cast<MCInst &>(C.Tuples[0].FMA) = makeInst(FMA_FMUL_f32_RR, {reg(R0)}, {reg(R1), reg(R2)});
  // With the option set, a tuple with one real operation prints as that single line, and the
  // brackets go along with the NOP. The second tuple has nothing but NOPs and keeps its full
  // bracketed form.
  no_noops = true;
  EXPECT_EQ(P.printTuple(C.Tuples[0]), "\t*FMUL.f32 r0, r1, r2\n");
  EXPECT_EQ(P.printTuple(C.Tuples[1]), "    [\n\t*NOP.i32 \n\t+NOP.i32 \n    ]\n") << "two NOPs stay";
}

TEST(InstPrinterTest, PrintingAClauseLeavesItAsItWas) {
  PrinterFixture P;
  SarvothMCClause C = nopClause(1, 0x180);
  static_cast<MCInst &>(C.Tuples[0].FMA) = makeInst(FMA_FMUL_f32_RI, {reg(R0)}, {reg(R1), imm(7)});
  // One MCInst is printed twice, so a printer that altered operands while formatting them would
  // give a different second text. The later checks look at the tuple count, the operand count and
  // the encoder's result for the same clause.
  MCInst Clause = makeClauseInst(C);
  std::string First = P.print(Clause), Second = P.print(Clause);
  EXPECT_EQ(First, Second);
  EXPECT_NE(First.find("*FMUL.f32 r0, r1, #7"), std::string::npos) << First;
  ASSERT_EQ(C.Tuples.size(), 1u);
  EXPECT_EQ(Clause.getNumOperands(), 1u);
  EXPECT_EQ(P.encode(C).size(), 32u) << "the clause still encodes";
}

// These instructions are printed on their own, outside a clause. An FMA_ opcode gets "*", an ADD_
// opcode "+", and one taking both slots "<+*>". Clause-level and pseudo instructions get no slot
// mark, and C_CALL_SETUP_i32 appears under its full opcode name.
TEST(InstPrinterTest, Mnemonics) {
  PrinterFixture P;
  struct Case {
    MCInst I;
    const char *Text;
  } Cases[] = {
      {makeInst(FMA_FMA_f32_RRR, {reg(R0)}, {reg(R1), reg(R2), reg(R3)}), "\t*FMA.f32 r0, r1, r2, r3"},
      {makeInst(ADD_FADD_f32_RR, {reg(R0)}, {reg(R1), reg(R2)}), "\t+FADD.f32 r0, r1, r2"},
      {makeInst(ADD_LOAD_i64_RR, {reg(D2)}, {reg(R1), reg(R2)}), "\t+LOAD.i64 d2, r1, r2"},
      {makeInst(C_EOS, {}, {}), "\tEOS"},
      {makeInst(FMA_and_ADD_PSEUDO_CALL_IND_i32_RR, {}, {reg(R1), reg(R2)}), "\tPSEUDO_CALL_IND\t r1, r2"},
      {makeInst(C_CALL_SETUP_i32, {}, {}), "\tC_CALL_SETUP_i32"},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(P.print(C.I), C.Text);
  // Only the first 21 characters are compared: the tab, the slot mark, the mnemonic with its type
  // suffix, and the space before the operands. The operand text of this form is not pinned down
  // here.
  EXPECT_EQ(P.print(makeInst(FMA_and_ADD_STORE_iBI64_i32_RRRII, {}, {reg(R1), reg(R2), reg(R3), imm(1), imm(2)}))
                .substr(0, 21),
            "\t<+*>STORE_iBI64.i32 ");
}

TEST(InstPrinterTest, Modifiers) {
  PrinterFixture P;
  // A modifier word depends on the opcode and the operand's role, so each is built for
  // FMA_FADD_f32_RR and the exact operand that will carry it.
  uint64_t Src0 = modifierWord(FMA_FADD_f32_RR, sourceModifierRole(0), {"neg", "abs"});
  uint64_t Dst = modifierWord(FMA_FADD_f32_RR, OperandRole::DstMod, {"clamp_0_1"});
  // Destination modifiers print after the mnemonic, source modifiers after their own register. The
  // second source carries UnsetModifierWord and prints as a bare r2.
  MCInst Add = makeInst(FMA_FADD_f32_RR, {reg(R0)}, {reg(R1), reg(R2)}, {Src0, UnsetModifierWord}, dstMod(0, Dst));
  EXPECT_EQ(P.print(Add), "\t*FADD.f32.clamp_0_1 r0, r1.neg.abs, r2");
}

TEST(InstPrinterTest, Immediates) {
  PrinterFixture P;
  auto mulBy = [&](int64_t V) { return P.print(makeInst(FMA_FMUL_f32_RI, {reg(R0)}, {reg(R1), imm(V)})); };
  EXPECT_EQ(mulBy(255), "\t*FMUL.f32 r0, r1, #255");
  EXPECT_EQ(mulBy(0), "\t*FMUL.f32 r0, r1, #0");
  // The immediate is cut to the 32 bits of the lane and printed unsigned: -1 becomes 0xffffffff,
  // which is 4294967295.
  EXPECT_EQ(mulBy(-1), "\t*FMUL.f32 r0, r1, #4294967295") << "one 32-bit lane";
  OptImmHex = true;
  EXPECT_EQ(mulBy(255), "\t*FMUL.f32 r0, r1, #0xff");
  EXPECT_EQ(mulBy(0), "\t*FMUL.f32 r0, r1, #0x0");
  // Has to be switched back here, as the remaining expectations in this test are written in
  // decimal.
  OptImmHex = false;
  // A half-word selection reads two 16-bit lanes, lowest first.
  uint64_t High = modifierWord(FMA_FMUL_f32_RI, sourceModifierRole(1), {"h1"});
  // 0x00030001 has 1 in its low half and 3 in its high half, hence {#1, #3}. The selection itself
  // follows as the suffix .h1.
  EXPECT_EQ(P.print(makeInst(FMA_FMUL_f32_RI, {reg(R0)}, {reg(R1), imm(0x00030001)}, {UnsetModifierWord, High})),
            "\t*FMUL.f32 r0, r1, {#1, #3}.h1");
  // A wide form prints 64 bits; a floating-point immediate its bits.
  MCInst Wide = makeInst(FMA_FADD_f64_RI, {reg(D0)}, {reg(D1), MCOperand::createDFPImm(bit_cast<uint64_t>(1.0))});
  // The double 1.0 has the bits 0x3ff0000000000000. Printed as two 32-bit lanes, low one first,
  // that is 0 and 0x3ff00000, or 1072693248.
  EXPECT_EQ(P.print(Wide), "\t*FADD.f64 d0, d1, {#0, #1072693248}");
  MCInst Narrow = makeInst(FMA_FMUL_f32_RI, {reg(R0)}, {reg(R1), MCOperand::createDFPImm(bit_cast<uint64_t>(1.0))});
  // The operand holds a double, but the f32 form prints single-precision bits: 1.0 is converted to
  // 0x3f800000, which is 1065353216, rather than cut to the low half of the double, which would be
  // 0.
  EXPECT_EQ(P.print(Narrow), "\t*FMUL.f32 r0, r1, #1065353216");
  // Expressions print as the operand builder wrote them.
  MCInst Uniform = makeInst(FMA_FMUL_f32_RI, {reg(R0)}, {reg(R1), expr(buildOperandExpr(P.sym("u5.w1"), 0, 0, *P.Ctx))});
  EXPECT_EQ(P.print(Uniform), "\t*FMUL.f32 r0, r1, u5.w1");
}

TEST(InstPrinterTest, TemporariesAndStaging) {
  PrinterFixture P;
  // RN as the destination leaves just the temporary, and the 2 given to dstMod selects t1. With a
  // real register, as in the next case, both are written, joined by a colon.
  EXPECT_EQ(P.print(makeInst(FMA_FMUL_f32_RR, {reg(RN)}, {reg(R1), reg(T0)}, {}, dstMod(2))),
            "\t*FMUL.f32 t1, r1, t0");
  EXPECT_EQ(P.print(makeInst(FMA_FMUL_f32_RR, {reg(R4)}, {reg(R1), reg(R2)}, {}, dstMod(2))),
            "\t*FMUL.f32 r4:t1, r1, r2");
  // The staging register of a 96-bit load spans three registers.
  SarvothMCClause C = nopClause(1);
  // The load is placed in a tuple and printed through printTuple, where the data register gets the
  // "@" mark. 96 bits at 32 per register make three, so r8 is written out as r8:r9:r10.
  static_cast<MCInst &>(C.Tuples[0].ADD) = makeInst(ADD_LOAD_i96_RR, {reg(R8)}, {reg(R1), reg(R2)});
  EXPECT_EQ(P.printTuple(C.Tuples[0]), "    [\n\t*NOP.i32 \n\t+LOAD.i96 @r8:r9:r10, r1, r2\n    ]\n");
  // A 32-bit load stages one register.
  static_cast<MCInst &>(C.Tuples[0].ADD) = makeInst(ADD_LOAD_i32_RR, {reg(R8)}, {reg(R1), reg(R2)});
  EXPECT_EQ(P.printTuple(C.Tuples[0]), "    [\n\t*NOP.i32 \n\t+LOAD.i32 @r8, r1, r2\n    ]\n");
}

TEST(InstPrinterTest, OperandWrappers) {
  PrinterFixture P;
  // The operands are added by hand instead of with makeInst, so r3 and r4 sit at indexes 0 and 1,
  // where the wrappers look for them.
  MCInst I;
  I.setOpcode(FMA_FMUL_f32_RR);
  I.addOperand(reg(R3));
  I.addOperand(reg(R4));
  // Each wrapper is called through a member pointer with operand index 0. Those that print two
  // operands take the second from the next index, so r4 appears without being passed.
  auto text = [&](void (SarvothInstPrinter::*Print)(const MCInst *, unsigned, raw_ostream &)) {
    std::string S;
    raw_string_ostream OS(S);
    (P.Printer.get()->*Print)(&I, 0, OS);
    return OS.str();
  };
  EXPECT_EQ(text(&SarvothInstPrinter::printSumOperand), "r3+r4");
  EXPECT_EQ(text(&SarvothInstPrinter::printPairOperand), "r3, r4");
  EXPECT_EQ(text(&SarvothInstPrinter::printLowOperand), "lo(r3)");
  EXPECT_EQ(text(&SarvothInstPrinter::printHighOperand), "hi(r3)");
  EXPECT_EQ(text(&SarvothInstPrinter::printHighPairOperand), "hi(r3), r4");
  EXPECT_EQ(text(&SarvothInstPrinter::printLowHighOperand), "r3, lo(hi(r4))");
  EXPECT_EQ(text(&SarvothInstPrinter::printAttributeOperand), "attr(r3)");
}

//===----------------------------------------------------------------------===//
// Texture descriptors.
//===----------------------------------------------------------------------===//

std::string descriptor(uint32_t D) {
  std::string S;
  raw_string_ostream OS(S);
  // The ";" is the comment marker that the function puts in front of the bracketed list, so a
  // descriptor reads as an assembly comment.
  printTextureDescriptor(OS, D, ";");
  return OS.str();
}

TEST(InstPrinterTest, TextureDescriptorLines) {
  // Index mode 15, operation TEX (7), texel offset.
  EXPECT_EQ(descriptor(0xF | 7u << 12 | 1u << 15), " ; [TEX|TexelOffset|CubeMap|Reserved|F16|0000]\n");
  // Bit 15 has no fixed name: with operation 5 it prints as NoBias, with operation 7 as
  // TexelOffset. The operation in bits 12 to 14 has to be known before the flag can be named.
  EXPECT_EQ(descriptor(0xF | 5u << 12 | 1u << 15), " ; [GRDESC|NoBias|CubeMap|Reserved|F16|0000]\n");
  // Index mode 12 uses the number in bits 4 to 10 for image and sampler together, whereas mode 15
  // above prints no index at all. The 15 characters compared end at the first letter of the
  // operation.
  EXPECT_EQ(descriptor(12 | 5u << 4 | 7u << 12).substr(0, 15), " ; [IX(I,S):5|T");
  // The four-digit mask is written lowest bit first: 5 has bits 0 and 2 set and prints as 1010,
  // not 0101. The dual-texture case below follows the same rule, with 3 printing as 1100.
  EXPECT_EQ(descriptor(0xF | 7u << 12 | 0x5u << 28), " ; [TEX|CubeMap|Reserved|F16|1010]\n");
  // A separate sampler index; a gather; every flag.
  EXPECT_EQ(descriptor(3 | 9u << 4 | 1u << 11 | 6u << 12 | 1u << 16 | 1u << 17 | 2u << 18 | 3u << 20 | 14u << 24),
            " ; [SX:3|IX:9|SIMode|FETCH|Shadow|ArrayEnable|2D|G:rgba|UINT32|0000]\n");
  // The dual-texture form.
  EXPECT_EQ(descriptor(2 | 1u << 2 | 3u << 4 | 1u << 6 | 2u << 8 | 33u << 12 | 4u << 18 | 0x9u << 21 | 7u << 25 |
                       0x3u << 28),
            " ; [DUALTEX|PS:2|PI:3|SS:1|SI:2|r33|F32.clamp_0_1|1100|F32|1001]\n");

  // Operand 5 of a texture-combine instruction, only when an immediate.
  PrinterFixture P;
  SarvothMCClause C = nopClause(1);
  static_cast<MCInst &>(C.Tuples[0].ADD) =
      makeInst(ADD_TEXC_RRR, {reg(R0)}, {reg(R1), reg(R2), imm(0xF | 7u << 12)});
  // The 52 characters end with the newline after the descriptor, which shows that the line falls
  // between the FMA and the ADD instruction of the tuple.
  EXPECT_EQ(P.printTuple(C.Tuples[0]).substr(0, 52), "    [\n\t*NOP.i32 \n ; [TEX|CubeMap|Reserved|F16|0000]\n");
  static_cast<MCInst &>(C.Tuples[0].ADD) = makeInst(ADD_TEXC_RRR, {reg(R0)}, {reg(R1), reg(R2), reg(R3)});
  // A register in that operand has no value known at print time, so no ";" may appear anywhere in
  // the tuple.
  EXPECT_EQ(P.printTuple(C.Tuples[0]).find(';'), std::string::npos);
}

TEST(InstPrinterTest, EveryDescriptorPrintsWithinTheNameTables) {
  StringSet<> Names;
  for (const char *N : {"Reserved", "DT", "FETCH_SP", "TEX_SP", "GRDESC_DER", "GRDESC", "FETCH", "TEX", "CubeMap", "1D",
                        "2D", "3D", "GRdesc", "LOD-explicit", "LOD-bias-low-clamp", "LOD-0", "LOD", "Single",
                        "Weights", "G:rgba", "G:red", "G:green", "G:blue", "G:alpha", "F16", "F16.clamp_0_inf",
                        "F16.clamp_m1_1", "F16.clamp_0_1", "F32", "F32.clamp_0_inf", "F32.clamp_m1_1",
                        "F32.clamp_0_1", "UINT16", "SINT16", "UINT32", "SINT32", "TexelOffset", "Shadow", "NoBias",
                        "NoClamp", "ArrayEnable", "SIMode", "DUALTEX"})
    Names.insert(N);
  // A token is accepted in three shapes: a fixed name, a four-digit mask of zeros and ones, or a
  // known prefix followed by decimal digits. At least one digit is required, so a bare "r" or
  // "SX:" is refused.
  auto known = [&](StringRef Token) {
    static const char *Prefixes[] = {"IX(I,S):", "IX(S):", "IX(I):", "SX:", "IX:", "PS:", "PI:", "SS:", "SI:", "r"};
    if (Names.count(Token))
      return true;
    if (Token.size() == 4 && Token.find_first_not_of("01") == StringRef::npos)
      return true;
    for (const char *P : Prefixes)
      if (Token.startswith(P) && Token.size() > strlen(P) &&
          Token.drop_front(strlen(P)).find_first_not_of("0123456789") == StringRef::npos)
        return true;
    return false;
  };
  // Every value of every field, the other bits random.
  const std::pair<unsigned, unsigned> Fields[] = {{0, 4},  {4, 7},  {11, 1}, {12, 3}, {15, 1}, {16, 1},
                                                  {17, 1}, {18, 2}, {20, 3}, {23, 1}, {24, 4}, {28, 4}};
  // The fixed seed makes a failing descriptor come up again on the next run. The twelve fields
  // cover all 32 bits without overlap and have 206 values in total, which at eight rounds each
  // gives 1648 descriptors.
  std::mt19937 Rng(59);
  for (auto [Low, Width] : Fields)
    for (uint32_t V = 0; V < (1u << Width); ++V)
      for (unsigned Round = 0; Round < 8; ++Round) {
        // Clears the field in the random word and then puts V in. For the field at bit 12 with
        // width 3 and V = 5, mask 0x7000 is cleared and 0x5000 is set.
        uint32_t D = (Rng() & ~(((1u << Width) - 1) << Low)) | V << Low;
        std::string Text = descriptor(D);
        // Must hold before the split below, which removes four characters from the front and two
        // from the back without looking at them.
        ASSERT_TRUE(StringRef(Text).startswith(" ; [") && StringRef(Text).endswith("]\n")) << Text;
        SmallVector<StringRef, 12> Tokens;
        // Empty pieces are kept by this split, so two separators in a row would give an empty
        // token, which known refuses.
        StringRef(Text).drop_front(4).drop_back(2).split(Tokens, '|');
        for (StringRef Token : Tokens)
          EXPECT_TRUE(known(Token)) << "'" << Token.str() << "' in " << Text;
      }
}

} // namespace

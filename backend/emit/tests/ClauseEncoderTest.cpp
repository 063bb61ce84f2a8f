//===- ClauseEncoderTest.cpp - Encoding clauses ---------------------------===//

#include "support/ClauseDecoder.h"
#include "support/EmitTestSupport.h"

#include "SarvothAsmBackend.h"
#include "SarvothClauseInst.h"
#include "SarvothFixups.h"
#include "SarvothISAInfo.h"
#include "SarvothMCExpr.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothShaderFlow.h"
#include "SarvothUnitEncoding.h"

#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCExpr.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/Endian.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <functional>

using namespace llvm;
using namespace llvm::Sarvoth;
using namespace sarvoth_test;

namespace {

// Builds small clauses of Sarvoth instructions, runs them through the target's code emitter and
// checks the bytes, diagnostics, fixups and encoder state that come out. Helpers wrap makeInst for
// the FMA and ADD slots, addTuple or clauseOf gathers the instructions into a SarvothMCClause, and
// an EmitFixture supplies the MC context, the emitter and the list of diagnostics. Golden-byte
// tests read the output of encode, while tests of selectors, temporaries and constant order call
// encodeToImage, check Error and then look into State. The rule violations sit in one table that a
// single test walks with a new fixture per case.
const uint64_t U = UnsetModifierWord;

/// The empty shader: one NOP tuple, "eos" with infinity and NaN
/// suppression.
const uint64_t EmptyShaderHeader = 0x180;

// Picks the opcode from the operand kinds: whatever is not a register takes the immediate form, so
// symbol expressions use the RI opcode just as numbers do. Dm is the destination modifier word;
// dstMod(N) selects temporary N - 1, so dstMod(1) writes t0 and dstMod(9) asks for t8.
MCInst fmul(unsigned Dst, MCOperand A, MCOperand B, uint64_t Dm = dstMod()) {
  unsigned Opcode = A.isReg() ? (B.isReg() ? FMA_FMUL_f32_RR : FMA_FMUL_f32_RI)
                              : (B.isReg() ? FMA_FMUL_f32_IR : FMA_FMUL_f32_II);
  return makeInst(Opcode, {reg(Dst)}, {A, B}, {}, Dm);
}

// Same opcode choice as fmul, plus Words, the source modifier words in source order. The abs and
// neg cases need them; left empty, the sources carry no explicit modifiers.
MCInst fadd(unsigned Dst, MCOperand A, MCOperand B, ArrayRef<uint64_t> Words = {}, uint64_t Dm = dstMod()) {
  unsigned Opcode = A.isReg() ? (B.isReg() ? FMA_FADD_f32_RR : FMA_FADD_f32_RI)
                              : (B.isReg() ? FMA_FADD_f32_IR : FMA_FADD_f32_II);
  return makeInst(Opcode, {reg(Dst)}, {A, B}, Words, Dm);
}

// The ADD-slot counterpart of fadd. Its result must go to a different place than the FMA result of
// the same tuple, so callers often pass RN as Dst to keep the tuple at one register result.
MCInst addFadd(unsigned Dst, MCOperand A, MCOperand B, uint64_t Dm = dstMod()) {
  unsigned Opcode = A.isReg() ? (B.isReg() ? ADD_FADD_f32_RR : ADD_FADD_f32_RI)
                              : (B.isReg() ? ADD_FADD_f32_IR : ADD_FADD_f32_II);
  return makeInst(Opcode, {reg(Dst)}, {A, B}, {}, Dm);
}

/// Byte B of the encoding.
unsigned byteAt(const std::string &Bytes, unsigned B) { return uint8_t(Bytes[B]); }

/// Clause bits [Low, Low + Width) of an encoding are all zero.
bool zeroBits(const std::string &Bytes, unsigned Low, unsigned Width) {
  // Bits count from the least significant bit of byte 0, the numbering that getTupleBodyPosition
  // uses. Bit 211, for example, is bit 3 of byte 26. The shift binds tighter than the &, so one
  // bit is tested per step.
  for (unsigned B = Low; B < Low + Width; ++B)
    if (Bytes[B / 8] >> (B % 8) & 1)
      return false;
  return true;
}

//===----------------------------------------------------------------------===//
// The stand-ins are gone.
//===----------------------------------------------------------------------===//

TEST(ClauseEncoderTest, TheTargetsEncoderWritesTheEmptyShader) {
  // The 32-bit and the plain triple must agree byte for byte, so one golden string serves both;
  // the triple is streamed into the messages to tell the two runs apart.
  for (const char *Triple : {"sarvoth", "sarvoth32"}) {
    EmitFixture F(Triple);
    std::string Bytes = F.encode(nopClause(1, EmptyShaderHeader));
    // The header takes the top 45 bits of word 0, from bit 83 up. Bits 7 and 8 of 0x180 therefore
    // land on clause bits 90 and 91, which are bits 2 and 3 of byte 11 and give the 0c. Byte 0
    // holds the tag and the tuple's top.
    EXPECT_EQ(hex(Bytes), "49 00 00 00 44 18 cb 80 93 65 07 0c 00 00 00 00") << Triple;
    EXPECT_TRUE(F.Diagnostics.empty()) << Triple;
    EXPECT_FALSE(F.Ctx->hadError()) << Triple;
    // The header's bits are the only ones a header of 0 clears.
    EXPECT_EQ(byteAt(F.encode(nopClause(1, 0)), 11), 0x00u);

    // The backend is created through the registered target, so this also fails if no asm backend
    // is registered for the triple.
    std::unique_ptr<MCAsmBackend> MAB(F.T->createMCAsmBackend(*F.STI, *F.MRI, F.Options));
    EXPECT_EQ(MAB->getNumFixupKinds(), 58u) << Triple;
  }
}

// A pseudo has no encoding, so the emitter must answer with one diagnostic and leave both the byte
// stream and the fixup list empty rather than emit a partial tuple.
TEST(ClauseEncoderTest, APseudoInstructionIsReportedAndWritesNothing) {
  EmitFixture F;
  MCInst I;
  I.setOpcode(C_CALL_SETUP_i32);
  SmallVector<MCFixup, 2> Fixups;
  EXPECT_EQ(F.encodeInst(I, &Fixups), "");
  EXPECT_TRUE(Fixups.empty());
  // ASSERT rather than EXPECT, because the next line indexes the list and must not run when it is
  // empty.
  ASSERT_EQ(F.Diagnostics.size(), 1u);
  EXPECT_EQ(F.Diagnostics[0], "Invalid combination of modifiers and source operands");
}

//===----------------------------------------------------------------------===//
// Golden bytes.
//===----------------------------------------------------------------------===//

TEST(ClauseEncoderTest, OneTupleWithAndWithoutAConstant) {
  EmitFixture F;
  std::string Plain = F.encode(nopClause(1));
  ASSERT_EQ(Plain.size(), 16u);
  // The ADD NOP's top three bits are 1.
  EXPECT_EQ(byteAt(Plain, 0), 0x48u | 1);

  // The same single tuple, now with a literal that needs storage. The clause grows by a constant
  // word, and byte 0 loses the 0x40 it had above, going from 0x49 to 0x09.
  SarvothMCClause C;
  MCInst Mul = fmul(R0, reg(R1), imm(0x12345678));
  addTuple(C, &Mul);
  std::string WithConstant = F.encode(C);
  ASSERT_EQ(WithConstant.size(), 32u) << F.Diagnostics.size();
  EXPECT_EQ(byteAt(WithConstant, 0), 0x08u | 1);
  EXPECT_EQ(byteAt(WithConstant, 16), 0x70u) << "word 1, position code 0, last word";
}

TEST(ClauseEncoderTest, TwoAndThreeTuples) {
  EmitFixture F;
  // Tuple 1's 75-bit body fills bits 136 to 210 of the second word. Its top sits in the last three
  // bits, 253 to 255, so the 42 bits between them, 211 to 252, belong to nothing and must stay
  // zero.
  std::string Two = F.encode(nopClause(2));
  ASSERT_EQ(Two.size(), 32u);
  EXPECT_EQ(byteAt(Two, 16), 0x43u);
  EXPECT_TRUE(zeroBits(Two, 211, 42));
  EXPECT_EQ(Two[253 / 8] >> (253 % 8) & 7, 1) << "tuple 1's top";

  // Three tuples take three words because tuple 2's body is split over words 1 and 2. That leaves
  // room in word 2 for an embedded constant, starting at bit 264, right behind the tag byte at bit
  // 256.
  std::string Three = F.encode(nopClause(3));
  ASSERT_EQ(Three.size(), 48u);
  EXPECT_EQ(byteAt(Three, 32), 0x04u) << "a zero constant fills the embedded slot";
  EXPECT_TRUE(zeroBits(Three, 264, 69)) << "the embedded constant area";
}

TEST(ClauseEncoderTest, TagsHoldingTheTopsOfFiveAndEightTuples) {
  EmitFixture F;
  // ADD instructions of different opcodes give the tuples different tops.
  const unsigned Adds[] = {ADD_NOP_i32, ADD_FADD_f32_RR, ADD_LROT_i32_RR, ADD_NOP_i32,
                           ADD_FADD_f32_RR, ADD_LROT_i32_RR, ADD_FADD_f32_RR, ADD_NOP_i32};
  for (unsigned T : {5u, 8u}) {
    SarvothMCClause C;
    for (unsigned K = 0; K < T; ++K) {
      // The NOP takes no operands. The others write distinct even registers r0, r2 and so on, and
      // read the same r40 and r41, so no tuple reads a result of the one before it.
      MCInst A = Adds[K] == ADD_NOP_i32 ? makeInst(ADD_NOP_i32, {}, {})
                                        : makeInst(Adds[K], {reg(R0 + 2 * K)}, {reg(R0 + 40), reg(R0 + 41)});
      addTuple(C, nullptr, &A);
    }
    auto Encoded = F.emitter().encodeToImage(C, *F.STI);
    ASSERT_FALSE(Encoded.Error) << (F.Diagnostics.empty() ? "" : F.Diagnostics[0]);
    // Takes the expected tops from the encoder's own state, so that the byte check below is about
    // where a top is stored and not about its value.
    auto top = [&](unsigned K) { return Encoded.State->getEncodedTuple(K).top(); };
    std::string Bytes = F.encode(C);
    // Byte 32 starts word 2 and byte 64 starts word 4. In each of these tag bytes, bits 0 to 2
    // hold the top of the earlier tuple and bits 3 to 5 that of the later one, below a base of
    // 0x80 or 0xC0.
    if (T == 5)
      EXPECT_EQ(byteAt(Bytes, 32), 0x80u | top(3) << 3 | top(2));
    else
      EXPECT_EQ(byteAt(Bytes, 64), 0xC0u | top(6) << 3 | top(5));
    EXPECT_NE(top(1), top(3)) << "the tops differ, so their places are checked";
  }
}

TEST(ClauseEncoderTest, EightTuplesWithThreeConstants) {
  EmitFixture F;
  SarvothMCClause C;
  C.Header = clause64Header();
  for (unsigned K = 0; K < 8; ++K) {
    // The literals are 0x1000, 0x2000, 0x3000 and then 0x1000 again for the last five tuples, so
    // three distinct values remain. One goes into the embedded slot and two share a constant word,
    // which gives 6 + 1 words.
    MCInst Mul = fmul(R0 + 2 * K, reg(R0 + 40), imm(K < 3 ? 0x1000 * (K + 1) : 0x1000));
    addTuple(C, &Mul);
  }
  std::string Bytes = F.encode(C);
  ASSERT_EQ(Bytes.size(), 7u * 16) << "six tuple words and one constant word";
  // The constant word is word 6 and its first entry has index 1, as entry 0 is in the embedded
  // slot. For that position the tag of a last word is 0x79.
  EXPECT_EQ(byteAt(Bytes, 6 * 16), 0x79u);
}

TEST(ClauseEncoderTest, EightTuplesHoldFiveConstants) {
  // One in the embedded slot and four in two constant words: 6 + 2 words.
  EmitFixture F;
  SarvothMCClause C;
  C.Header = clause64Header();
  for (unsigned K = 0; K < 8; ++K) {
    // K % 5 makes tuples 5 to 7 repeat 0x100 to 0x300, so eight reads need no more than five
    // entries.
    MCInst Mul = fmul(R0 + 2 * K, reg(R40), imm(0x100 * (K % 5 + 1)));
    addTuple(C, &Mul);
  }
  EXPECT_EQ(F.encode(C).size(), 8u * 16);
  EXPECT_TRUE(F.Diagnostics.empty());
}

TEST(ClauseEncoderTest, PaddingClauseAndLoneInstruction) {
  EmitFixture F;
  SarvothMCClause Padding;
  // A clause without tuples is valid input: it encodes to one word of zeros and raises no
  // diagnostic.
  EXPECT_EQ(F.encode(Padding), std::string(16, '\0'));

  MCInst Mul = fmul(R0, reg(R1), reg(R2));
  // An instruction encoded outside a clause has no header or tag around it. A tuple is 78 bits, a
  // 75-bit body and a 3-bit top, so it comes out as 10 bytes.
  std::string Lone = F.encodeInst(Mul);
  ASSERT_EQ(Lone.size(), 10u);
  // Its one tuple, as the clause of that tuple holds it.
  SarvothMCClause C;
  addTuple(C, &Mul);
  auto Encoded = F.emitter().encodeToImage(C, *F.STI);
  ASSERT_FALSE(Encoded.Error);
  const EncodedTuple &T = Encoded.State->getEncodedTuple(0);
  char Expected[10];
  // The tuple is written little-endian, its low 64 bits first and the remaining bits in the last
  // two bytes.
  support::endian::write64le(Expected, T.lowBits());
  support::endian::write16le(Expected + 8, T.highBits());
  EXPECT_EQ(hex(Lone), hex(StringRef(Expected, 10)));
  EXPECT_TRUE(F.Diagnostics.empty());
}

TEST(ClauseEncoderTest, SingleConstantOfAThirtyTwoBitClause) {
  EmitFixture F;
  SarvothMCClause C;
  MCInst Mul = fmul(R0, reg(R1), imm(0x3f800000));
  addTuple(C, &Mul);
  std::string Bytes = F.encode(C);
  ASSERT_EQ(Bytes.size(), 32u);
  EXPECT_EQ(byteAt(Bytes, 1), 0x40u) << "the FAU-RAM selector of constant 0";
  // The constant word stores the value without its low four bits, above the 8-bit tag. 0x3f800000
  // >> 4 is 0x03f80000, and placed at bit 8 it reads 00 00 f8 03 after the tag 70.
  EXPECT_EQ(hex(Bytes.substr(16)), "70 00 00 f8 03 00 00 00 00 00 00 00 00 00 00 00");
}

//===----------------------------------------------------------------------===//
// The dump.
//===----------------------------------------------------------------------===//

TEST(ClauseEncoderTest, DumpOfTheEmptyShader) {
  EmitFixture F;
  // OptMCDump is a global shared by the tests of this process, so it is set just around the
  // captured call and cleared again; left on, later tests would print dumps too.
  OptMCDump = true;
  testing::internal::CaptureStderr();
  F.encode(nopClause(1, EmptyShaderHeader));
  std::string Dump = testing::internal::GetCapturedStderr();
  OptMCDump = false;
  // The header's 45 bits; the register block of a tuple without accesses
  // (N2, control 8); the NOP words.
  std::string Expected = "ClauseEncoding {\n"
                         "Header: 000000000000000000000000000000000000110000000\n"
                         "  Plg: inf_suppress:nan_suppress\n"
                         "  Eplg: eos:br_uncond\n"
                         "Clause Constants:\n"
                         " T0\n"
                         "    FAURAM  : 00000000\n"
                         "    RegBlock: cl32 M2: 0000|1000|1|000000|000000|000000\n"
                         "    FMA Inst: 11100000001100101100011 (temporary 00000000000000000000000000000000)\n"
                         "    ADD Inst: 00111101100101100100 (temporary 00000000000000000000000000000000)\n"
                         "}\n"
                         "Clause layout:\n";
  // Word 0 from bit 127 down, a space before each field start.
  std::string Bits;
  // The golden bytes of the empty shader again, as a plain array. It contains zero bytes, so it is
  // indexed by position and not treated as a C string.
  const char *Bytes = "\x49\x00\x00\x00\x44\x18\xcb\x80\x93\x65\x07\x0c\x00\x00\x00\x00";
  // Walks word 0 from its highest bit down. A space goes in front of bits 127, 112 and so on in
  // steps of 15, which cuts the word into eight fields of 15 bits and leaves the 8-bit tag, bits 7
  // to 0, as the last group.
  for (unsigned B = 128; B-- > 0;) {
    if (B == 127 || B == 112 || B == 97 || B == 82 || B == 67 || B == 52 || B == 37 || B == 22 || B == 7)
      Bits += " ";
    Bits += char('0' + (Bytes[B / 8] >> (B % 8) & 1));
  }
  EXPECT_EQ(Dump, Expected + Bits + "\n");

  OptMCDump = true;
  testing::internal::CaptureStderr();
  F.encode(SarvothMCClause());
  std::string Padding = testing::internal::GetCapturedStderr();
  OptMCDump = false;
  // A padding clause has no header, constants or tuples to print. The text is cut at the layout
  // heading, so the bit dump that follows is not compared here.
  EXPECT_EQ(Padding.substr(0, Padding.find("Clause layout")), "ClauseEncoding {\n  Padding clause\n}\n");
}

//===----------------------------------------------------------------------===//
// Errors: the smallest clause for every message.
//===----------------------------------------------------------------------===//

struct ErrorCase {
  // Compared with EXPECT_EQ, so it must equal the emitter's diagnostic character for character,
  // not just contain it.
  const char *Message;
  // Builds the clause on demand. It takes the fixture because symbols and expressions have to be
  // created in that fixture's MCContext.
  std::function<SarvothMCClause(EmitFixture &)> Make;
  // Passed to the fixture as the CPU. A case names another one when its rule depends on the
  // target.
  const char *CPU = "tQAx";
};

// Each pair is one tuple, FMA slot first. An instruction with opcode 0, as none() returns, becomes
// a null pointer and so an empty slot. The default header gives a 32-bit clause; cases about
// 64-bit rules pass clause64Header().
SarvothMCClause clauseOf(std::initializer_list<std::pair<MCInst, MCInst>> Tuples, uint64_t Header = 0x1800) {
  SarvothMCClause C;
  C.Header = Header;
  for (const auto &[FMA, ADD] : Tuples)
    addTuple(C, FMA.getOpcode() ? &FMA : nullptr, ADD.getOpcode() ? &ADD : nullptr);
  return C;
}

MCInst none() { return MCInst(); }

// Each clause breaks one rule and keeps clear of the others, since the test below demands exactly
// one diagnostic. That is why some cases write to RN or add a tuple of empty slots. When a rule is
// added or tightened, the existing cases may trip it first and then report the wrong message.
const ErrorCase ErrorCases[] = {
    {"Invalid use of temporary t0",
     [](EmitFixture &) {
       // t0 written by tuple 0's FMA is gone two tuples later.
       return clauseOf({{fmul(RN, reg(R1), reg(R2), dstMod(1)), none()},
                        {none(), none()},
                        {none(), addFadd(R3, reg(T0), reg(R4))}});
     }},
    {"Invalid use of temporary: temporary number too high: t8",
     [](EmitFixture &) { return clauseOf({{fmul(RN, reg(R1), reg(R2), dstMod(9)), none()}}); }},
    {"Invalid staging register",
     [](EmitFixture &) {
       // The load's result is its staging register, and RN is no register that could receive it.
       return clauseOf({{none(), makeInst(ADD_LOAD_i32_RR, {reg(RN)}, {reg(R1), reg(R2)})}});
     }},
    {"Cannot use operand read mask in 32-bit Clause",
     [](EmitFixture &) {
       // The high word of r1: "w0" is the word families' default, no
       // selection at all.
       uint64_t W1 = modifierWord(FMA_FADD_f64_RR, OperandRole::Src0Mod, {"w1"});
       return clauseOf({{makeInst(FMA_FADD_f64_RR, {reg(D0)}, {reg(R1), reg(R2)}, {W1, U}), none()}});
     }},
    {"Too many source registers in Tuple",
     [](EmitFixture &) {
       // Four distinct registers, r1 to r4, are read in one tuple, while reads can use at most
       // three ports.
       return clauseOf({{fmul(R0, reg(R1), reg(R2)), addFadd(R5, reg(R3), reg(R4))}});
     }},
    {"Too many destination registers in last Tuple: max 1",
     [](EmitFixture &) { return clauseOf({{fmul(R0, reg(R1), reg(R2)), addFadd(R5, reg(R1), reg(R2))}}); }},
    {"Cannot read register from previous Tuple: use temporary",
     [](EmitFixture &) {
       // Tuple 0's result r8 is not yet readable as a register in tuple 1. The value has to be
       // passed in a temporary, as TemporariesOfTheSameAndThePreviousTuple does.
       return clauseOf({{fmul(R8, reg(R1), reg(R2)), none()}, {fmul(R9, reg(R8), reg(R2)), none()}});
     }},
    {"Multiple destinations to the same register or register component",
     [](EmitFixture &) {
       // Both slots write r8. The empty second tuple matters: without it tuple 0 would be the last
       // one and break the limit of one destination there as well.
       return clauseOf({{fmul(R8, reg(R1), reg(R2)), addFadd(R8, reg(R1), reg(R2))}, {none(), none()}});
     }},
    {"Too many register slots in Tuple",
     [](EmitFixture &) {
       // Three reads and the previous tuple's two results.
       return clauseOf({{fmul(R8, reg(R1), reg(R2)), addFadd(R9, reg(R1), reg(R2))},
                        {fmul(R10, reg(R3), reg(R4)), addFadd(RN, reg(R5), reg(R3))}});
     }},
    {"Instruction must be in last tuple of clause",
     [](EmitFixture &) {
       // The branch sits in tuple 0 and an empty tuple follows, so it is not in the last tuple.
       return clauseOf({{none(), makeInst(ADD_BRANCHZ_i32_RR, {}, {reg(R1), reg(R2)})}, {none(), none()}});
     }},
    {"Instruction must be in penultimate tuple of clause",
     [](EmitFixture &) {
       // With a single tuple there is no penultimate one, so the instruction is in the last place
       // instead.
       return clauseOf({{none(), makeInst(ADD_ATOM_PRE_v2i64_RRR, {reg(R0)}, {reg(R1), reg(R2), reg(R3)})}});
     }},
    {"Invalid combination of modifiers and source operands",
     [](EmitFixture &) {
       // Both absolute values need the sources in descending order and the
       // second one not negated; exchanged, src0's negation becomes the
       // second's.
       uint64_t AbsNeg = modifierWord(FMA_FADD_f32_RR, OperandRole::Src0Mod, {"abs", "neg"});
       uint64_t Abs = modifierWord(FMA_FADD_f32_RR, sourceModifierRole(1), {"abs"});
       return clauseOf({{fadd(R0, reg(R1), reg(R2), {AbsNeg, Abs}), none()}});
     }},
    {"Invalid combination of modifiers and null registers",
     [](EmitFixture &) {
       // A null staging source clears the header's staging field and has
       // no null flag.
       return clauseOf({{none(), makeInst(ADD_STORE_i32_RRR, {}, {reg(RN), reg(R1), reg(R2)})}});
     }},
    {"Instruction not valid on this target",
     [](EmitFixture &) {
       // The default CPU is replaced for this case by the member after the lambda.
       return clauseOf({{makeInst(FMA_FADD_f64_RR, {reg(D0)}, {reg(D1), reg(D2)}), none()}}, clause64Header());
     },
     "tWOx"},
    {"Operand must be a simple immediate constant",
     [](EmitFixture &F) {
       // The mask is encoded in the instruction itself, so a symbol without a known value cannot
       // stand there.
       return clauseOf({{none(), makeInst(ADD_WMASK_RI, {reg(R0)}, {reg(R1), expr(F.sym("mask"))})}});
     }},
    {"Constant out of range",
     [](EmitFixture &) { return clauseOf({{none(), makeInst(ADD_WMASK_RI, {reg(R0)}, {reg(R1), imm(300)})}}); }},
    {"Invalid operand type",
     [](EmitFixture &) {
       // The blend's vector source is read through a port only.
       return clauseOf({{none(), makeInst(ADD_BLEND_CO_v4f32_RRRR, {reg(R0)},
                                          {reg(RN), reg(R1), reg(R2), reg(R3)})}});
     }},
    {"Invalid oeprand type",
     [](EmitFixture &F) {
       // The same vector source as in the case above, now given as an expression instead of RN.
       // That takes another path in the encoder and yields the other message text.
       return clauseOf({{none(), makeInst(ADD_BLEND_CO_v4f32_RRRR, {reg(R0)},
                                          {expr(buildOperandExpr(F.sym("u3"), 0, 0, *F.Ctx)), reg(R1),
                                           reg(R2), reg(R3)})}});
     }},
    {"Cannot use .w0/.w1 modifiers on special symbols in clause 64",
     [](EmitFixture &F) {
       return clauseOf({{fmul(R0, reg(R1), expr(buildOperandExpr(F.sym("lane_id.w0"), 0, 0, *F.Ctx))), none()}},
                       clause64Header());
     }},
    {"Conflict in FAU-RAM encoding",
     [](EmitFixture &F) {
       // A tuple has one 8-bit FAU-RAM selector for both slots, so u1 in the FMA and u2 in the ADD
       // would need two different values in it.
       return clauseOf({{fmul(R0, reg(R1), expr(buildOperandExpr(F.sym("u1"), 0, 0, *F.Ctx))),
                         addFadd(RN, reg(R1), expr(buildOperandExpr(F.sym("u2"), 0, 0, *F.Ctx)))}});
     }},
    {"Too many constants in Tuple: max 1 in 64-bit Clause",
     [](EmitFixture &) {
       // The two literals would be within the limit of a 32-bit clause, which allows two per
       // tuple; the 64-bit header is what makes them one too many.
       return clauseOf({{fmul(R0, reg(R1), imm(5)), addFadd(RN, reg(R1), imm(6))}}, clause64Header());
     }},
    {"Too many constants in Tuple: max 2 in 32-bit Clause",
     [](EmitFixture &) { return clauseOf({{fmul(R0, imm(5), imm(6)), addFadd(RN, reg(R1), imm(7))}}); }},
    {"Too many constants in Tuple: use of pc-relative .ch constant takes two 32-bit constant slots in 32-bit "
     "Clauses",
     [](EmitFixture &F) {
       // The .w1 half of a pc-relative address counts as two of the tuple's two 32-bit slots, so
       // the literal 7 in the ADD slot is a third.
       return clauseOf({{fmul(R0, reg(R1), expr(buildOperandExpr(F.sym("g.w1"), 0, 0, *F.Ctx))),
                         addFadd(RN, reg(R1), imm(7))}});
     }},
    {"Too many constants in Clause",
     [](EmitFixture &) {
       // Eight tuples reading six constants need 6 + 3 words.
       SarvothMCClause C;
       C.Header = clause64Header();
       for (unsigned K = 0; K < 8; ++K) {
         // K % 6 gives the six values 0x100 to 0x600. One fits the embedded slot and the other
         // five need three constant words, so the clause would have nine words, one more than with
         // five constants.
         MCInst Mul = fmul(R0 + 2 * K, reg(R40), imm(0x100 * (K % 6 + 1)));
         addTuple(C, &Mul);
       }
       return C;
     }},
    {"Too many tuples in Clause: max 8", [](EmitFixture &) { return nopClause(9); }},
    {"Too many constants requiring PC-relative modification in clause",
     [](EmitFixture &F) {
       // Five tuples reading five globals: none may take the embedded slot.
       SarvothMCClause C;
       C.Header = clause64Header();
       for (unsigned K = 0; K < 5; ++K) {
         // The names g0 to g4 differ, so each tuple brings its own constant and none can share an
         // entry.
         MCInst Mul =
             fmul(R0 + 2 * K, reg(R40), expr(buildOperandExpr(F.sym("g" + std::to_string(K)), 0, 0, *F.Ctx)));
         addTuple(C, &Mul);
       }
       return C;
     }},
};

TEST(ClauseEncoderTest, EveryRuleViolationIsReportedAndWritesNothing) {
  for (const ErrorCase &Case : ErrorCases) {
    // A new fixture per case keeps the diagnostics of one case out of the next and applies the CPU
    // of the case.
    EmitFixture F("sarvoth", Case.CPU);
    SarvothMCClause C = Case.Make(F);
    // The output and the fixup list start with content of their own. After a failure both must
    // hold exactly that, which shows that the emitter appends nothing and also does not clear what
    // its caller had collected.
    SmallString<64> Bytes("kept");
    raw_svector_ostream OS(Bytes);
    SmallVector<MCFixup, 4> Fixups;
    Fixups.push_back(MCFixup::create(0, F.sym("kept"), FK_Data_4));
    // Calls the emitter's MC entry point directly, as the stream and the fixup list have to be the
    // prepared ones.
    F.emitter().encodeInstruction(makeClauseInst(C), OS, Fixups, *F.STI);
    EXPECT_EQ(Bytes, "kept") << Case.Message;
    EXPECT_EQ(Fixups.size(), 1u) << Case.Message;
    ASSERT_EQ(F.Diagnostics.size(), 1u) << Case.Message;
    EXPECT_EQ(F.Diagnostics[0], Case.Message);
    // The clause itself is left as it was given: encoding it again reports
    // the same.
    F.encode(C);
    // The second run adds a diagnostic of its own, so the last one is compared.
    EXPECT_EQ(F.Diagnostics.back(), Case.Message);
  }
}

TEST(ClauseEncoderTest, TemporariesOfTheSameAndThePreviousTuple) {
  EmitFixture F;
  // The ADD slot reads t0 written by its own FMA (selector 3) and, in the
  // next tuple, t1 written by the previous ADD (selector 7).
  SarvothMCClause C = clauseOf({{fmul(RN, reg(R1), reg(R2), dstMod(1)), addFadd(RN, reg(T0), reg(R1), dstMod(2))},
                                {fmul(R4, reg(T1), reg(R2)), none()}});
  auto Encoded = F.emitter().encodeToImage(C, *F.STI);
  ASSERT_FALSE(Encoded.Error) << F.Diagnostics[0];
  // From here on T0 and T1 name the tuple states and hide the temporaries that reg(T0) and reg(T1)
  // used above.
  const TupleState &T0 = Encoded.State->getTupleState(0), &T1 = Encoded.State->getTupleState(1);
  // SlotWords[0] is the FMA word and SlotWords[1] the ADD word, and the opcode passed along must
  // belong to the slot, since it tells where the selector lies.
  EXPECT_EQ(readSourceSelector(T0.SlotWords[1], ADD_FADD_f32_RR, 0), 3u);
  EXPECT_EQ(readSourceSelector(T1.SlotWords[0], FMA_FMUL_f32_RR, 0), 7u);
  EXPECT_EQ(T0.TemporaryInfo[0] & 15, 1u) << "t0 written";
  EXPECT_EQ(T0.TemporaryInfo[1] >> 8 & 15, 1u) << "t0 read by source 0";
}

TEST(ClauseEncoderTest, FiveReadsAndWritesAreRefusedButFourFit) {
  EmitFixture F;
  // Two reads and the previous tuple's two results fit in four ports.
  SarvothMCClause Fits = clauseOf({{fmul(R8, reg(R1), reg(R2)), addFadd(R9, reg(R1), reg(R2))},
                                   {fmul(R10, reg(R3), reg(R4)), addFadd(RN, reg(R3), reg(R4))}});
  // The second tuple uses r3 and r4 as reads and r8 and r9 as the results carried over, four ports
  // in all. Its ADD writes RN, which keeps the last tuple at one destination. One more distinct
  // read gives the error case of the table above.
  EXPECT_EQ(F.encode(Fits).size(), 32u);
  EXPECT_TRUE(F.Diagnostics.empty());
}

TEST(ClauseEncoderTest, OperandsExchangeForBothAbsoluteValues) {
  EmitFixture F;
  // r1 and r2 read on ports 0 and 1 put the sources in ascending order;
  // both absolute values need descending order, so the sources exchange
  // their selectors and modifiers.
  uint64_t Abs0 = modifierWord(FMA_FADD_f32_RR, OperandRole::Src0Mod, {"abs"});
  // The role of a later source is computed by sourceModifierRole, here for source 1; source 0 has
  // its own enumerator.
  uint64_t Abs1 = modifierWord(FMA_FADD_f32_RR, sourceModifierRole(1), {"abs"});
  SarvothMCClause C = clauseOf({{fadd(R0, reg(R1), reg(R2), {Abs0, Abs1}), none()}});
  auto Encoded = F.emitter().encodeToImage(C, *F.STI);
  ASSERT_FALSE(Encoded.Error) << F.Diagnostics[0];
  uint64_t Word = Encoded.State->getTupleState(0).SlotWords[0];
  // Without the exchange r1 would give selector 0 and r2 selector 1. Finding 1 and 0 shows the
  // descending order; addition gives the same result either way.
  EXPECT_EQ(readSourceSelector(Word, FMA_FADD_f32_RR, 0), 1u);
  EXPECT_EQ(readSourceSelector(Word, FMA_FADD_f32_RR, 1), 0u);
  // The clause given is unchanged.
  EXPECT_EQ(C.Tuples[0].FMA.getOperand(4).getImm(), int64_t(Abs1));
}

//===----------------------------------------------------------------------===//
// Constant order.
//===----------------------------------------------------------------------===//

/// The 64-bit values of the constant list of a 64-bit clause of two tuples
/// reading A and B.
std::vector<uint64_t> constantOrder(EmitFixture &F, uint64_t A, Optional<uint64_t> B) {
  // Both tuples read r10 besides their literal, so the register use stays the same and the order
  // of the constants is all that varies.
  SarvothMCClause C;
  C.Header = clause64Header();
  MCInst First = fmul(R0, reg(R10), imm(int64_t(A)));
  addTuple(C, &First);
  if (B) {
    MCInst Second = fmul(R2, reg(R10), imm(int64_t(*B)));
    addTuple(C, &Second);
  }
  auto Encoded = F.emitter().encodeToImage(C, *F.STI);
  // Stays empty when encoding fails, so a caller's comparison fails instead of reading a missing
  // state. Padding entries are listed like the others.
  std::vector<uint64_t> Values;
  if (!Encoded.Error)
    for (const EmbeddedConstant *E : Encoded.State->getConstants())
      Values.push_back(E->Value.Bits);
  return Values;
}

TEST(ClauseEncoderTest, ConstantWordsOrderTheirTopNibbles) {
  EmitFixture F;
  // The names give bits 60 to 63 of each value. The low bits 0x10, 0x20 and 0x30 differ too, so no
  // two values can be merged.
  const uint64_t Top3 = 0x3000000000000010, Top1 = 0x1000000000000020, Top5 = 0x5000000000000030;
  // Tuple 0 reads Top3 first, yet Top1 comes out first: within a word the entries may be
  // reordered, so an entry's index does not follow the order of use.
  EXPECT_EQ(constantOrder(F, Top3, Top1), (std::vector<uint64_t>{Top1, Top3})) << "3, 1 exchanged";
  EXPECT_EQ(constantOrder(F, Top1, Top3), (std::vector<uint64_t>{Top1, Top3})) << "1, 3 kept";
  EXPECT_EQ(constantOrder(F, Top5, None), (std::vector<uint64_t>{Top5, 0x5000000000000000}))
      << "the padding entry inherits the top nibble 5";
  EXPECT_TRUE(F.Diagnostics.empty());
}

TEST(ClauseEncoderTest, AConstantReadByTwoTuplesIsOneEntry) {
  for (bool Wide : {false, true}) {
    EmitFixture F;
    SarvothMCClause C;
    C.Header = Wide ? clause64Header() : 0x1800;
    MCInst A = fmul(R0, reg(R10), imm(0x42)), B = fmul(R2, reg(R10), imm(0x42));
    addTuple(C, &A);
    addTuple(C, &B);
    auto Encoded = F.emitter().encodeToImage(C, *F.STI);
    ASSERT_FALSE(Encoded.Error);
    ArrayRef<EmbeddedConstant *> List = Encoded.State->getConstants();
    ASSERT_EQ(List.size(), 2u) << "the constant and the padding entry";
    // Both tuples are recorded as uses of the same entry, so its final position can be applied to
    // each of their selectors. The padding entry just completes the word and has no use to update.
    EXPECT_EQ(List[0]->Uses.size(), 2u);
    EXPECT_FALSE(List[1]->hasUses());
  }
}

//===----------------------------------------------------------------------===//
// Entry points.
//===----------------------------------------------------------------------===//

TEST(ClauseEncoderTest, ByteVectorBitImageAndReadBack) {
  EmitFixture F;
  SarvothMCClause C;
  // The two literals differ in the last four bits, 8 against 3, and share 0x1234567 above them.
  MCInst A = fmul(R0, reg(R10), imm(0x12345678)), B = fmul(R2, reg(R10), imm(0x12345673));
  addTuple(C, &A);
  addTuple(C, &B);

  SmallString<64> Bytes;
  ASSERT_EQ(F.emitter().encodeToBytes(C, Bytes, *F.STI), SarvothMCCodeEmitter::BytesEncoded);
  // encodeToBytes and the instruction path must produce the same bytes for the same clause.
  EXPECT_EQ(std::string(Bytes), F.encode(C));

  auto Image = F.emitter().encodeToImage(C, *F.STI);
  ASSERT_FALSE(Image.Error);
  // Two tuple words and one constant word; two separate entries would not be told apart by this
  // length, hence the comparison of positions below.
  EXPECT_EQ(Image.Image.LengthBits, 3u * 128);
  // Both tuples read one low half, each with its own low four bits.
  ConstantReadBack First, Second;
  // The arguments are the tuple, the slot and the operand index. Index 3 is the immediate second
  // source of the fmul, and index 1 its register r10.
  ASSERT_TRUE(Image.readBack(0, 0, 3, First));
  ASSERT_TRUE(Image.readBack(1, 0, 3, Second));
  EXPECT_EQ(First.Position, Second.Position);
  EXPECT_EQ(First.Value, 0x12345678u);
  EXPECT_EQ(Second.Value, 0x12345673u);
  ConstantReadBack Register;
  EXPECT_FALSE(Image.readBack(0, 0, 1, Register)) << "a register source reads no constant";

  // A symbol's value is the linker's: the bytes wait for it.
  SarvothMCClause Linked;
  MCInst G = fmul(R0, reg(R10), expr(buildOperandExpr(F.sym("g"), 0, 0, *F.Ctx)));
  addTuple(Linked, &G);
  SmallString<64> None;
  // BytesNeedFixups is a result of its own and not an error: the clause is valid, but this entry
  // point has no place to return fixups, so it leaves the buffer empty.
  EXPECT_EQ(F.emitter().encodeToBytes(Linked, None, *F.STI), SarvothMCCodeEmitter::BytesNeedFixups);
  EXPECT_TRUE(None.empty());

  SarvothMCClause Bad = clauseOf({{fmul(RN, reg(R1), reg(R2), dstMod(9)), none()}});
  EXPECT_EQ(F.emitter().encodeToBytes(Bad, None, *F.STI), SarvothMCCodeEmitter::BytesError);
  auto BadImage = F.emitter().encodeToImage(Bad, *F.STI);
  EXPECT_TRUE(BadImage.Error);
  // A failed image carries no State, which is why the other tests assert on Error before they use
  // it.
  EXPECT_EQ(BadImage.State, nullptr);
}

TEST(ClauseEncoderTest, SymbolFixupsLeaveTheEncoderWithTheirOffsets) {
  EmitFixture F;
  SarvothMCClause C;
  MCInst G = fmul(R0, reg(R10), expr(buildOperandExpr(F.sym("g"), 0, 0, *F.Ctx)));
  addTuple(C, &G);
  SmallVector<MCFixup, 8> Fixups;
  std::string Bytes = F.encode(C, &Fixups);
  ASSERT_EQ(Bytes.size(), 32u);
  // A pc-relative pair at the start of word 1, and the tuple's selector
  // bits at half-word 0.
  std::vector<std::pair<unsigned, unsigned>> Seen;
  // Reduced to kind and offset, in the order in which the encoder emitted them; the check of the
  // first element depends on that order.
  for (const MCFixup &Fx : Fixups)
    Seen.push_back({unsigned(Fx.getKind()), Fx.getOffset()});
  EXPECT_EQ(Seen.front(), std::make_pair(getPCRelFixupKind(fixup_R_SARVOTH_T0_32_RRB), 0u));
  // Offset 16 is the first byte of word 1, the constant word. The search does not fix where this
  // fixup stands among the others.
  EXPECT_NE(std::find(Seen.begin(), Seen.end(), std::make_pair(getPCRelFixupKind(fixup_R_SARVOTH_LH28), 16u)),
            Seen.end());
  for (const MCFixup &Fx : Fixups)
    EXPECT_TRUE(isa<SarvothMCExpr>(Fx.getValue()));
}

} // namespace

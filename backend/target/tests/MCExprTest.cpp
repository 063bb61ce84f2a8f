//===- MCExprTest.cpp - Operand expressions of GPU instructions -----------===//

#include "TestTargets.h"

#include "MCTargetDesc/SarvothMCExpr.h"
#include "SarvothClauseLimits.h"
#include "SarvothModifiers.h"

#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCAssembler.h"
#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCObjectWriter.h"
#include "llvm/MC/MCValue.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace llvm::Sarvoth;

namespace {

// Tests the path from a symbol name or constant to an operand expression: suffixes are split off
// the name, turned into a word variant and a relocation kind, and wrapped around the inner
// expression. The tables use variant 1 for .w0 and 2 for .w1, kind 2 for a pc-relative value and 3
// for its .w1 form. Later tests cover which names select an FAU slot, how trees are compared and
// which symbols get registered. The base fixture supplies the context that owns the expressions,
// so nothing here frees them.
class MCExprTest : public ::testing::Test, protected sarvoth_test::MCContextFixture {
protected:
  // Goes through the static printOperand, which writes the target's operand syntax with its
  // suffixes. The framework's print would drop them: for g.w1 it gives g.
  std::string text(const SarvothMCExpr *E) {
    std::string S;
    raw_string_ostream OS(S);
    SarvothMCExpr::printOperand(OS, *E);
    return OS.str();
  }
  // An inner expression that is not a symbol reference gives an empty string, as the constant rows
  // of the table expect.
  std::string innerName(const SarvothMCExpr *E) {
    const auto *Ref = dyn_cast<MCSymbolRefExpr>(E->getInner());
    return Ref ? Ref->getSymbol().getName().str() : "";
  }
};

TEST_F(MCExprTest, BuildingOperands) {
  struct Case {
    const char *Name; // null: the constant 12
    uint32_t Variant, Kind;
    // When buildOperandExpr yields a pc-relative kind, the word is held in the kind and the
    // variant is 0, so a row has a nonzero value in at most one of the two.
    uint32_t ExpectVariant, ExpectKind;
    const char *Inner;
    const char *Text;
  };
  // A symbol outside the FAU names becomes pc-relative without being asked: g with 0/0 comes back
  // as 0/2. If variant 2 is requested, the word folds into the kind and gives 0/3, while the FAU
  // name u5 with the same request keeps 2/0.
  const Case Cases[] = {
      {"u5", 0, 0, 0, 0, "u5", "u5"},
      {"g", 0, 0, 0, 2, "g", "g"},
      {"g.w1", 0, 0, 0, 3, "g", "g.w1"},
      {"g.w0", 0, 0, 0, 2, "g", "g"},
      {"lane_id.w0", 0, 0, 1, 0, "lane_id", "lane_id.w0"},
      {"u5.w1", 0, 0, 2, 0, "u5", "u5.w1"},
      // A word asked by the caller moves into the kind of a pc-relative value.
      {"g", 2, 0, 0, 3, "g", "g.w1"},
      {"g", 1, 0, 0, 2, "g", "g"},
      {"u5", 2, 0, 2, 0, "u5", "u5.w1"},
      {"u5", 0, 2, 0, 2, "u5", "u5"},
      {"u5", 1, 2, 0, 2, "u5", "u5"},
      // Suffixes from the name win over the caller's.
      {"g.pcrel", 0, 0, 0, 2, "g", "g"},
      {"g.w1.pcrel", 0, 0, 0, 3, "g", "g.w1"},
      {"u5.pcrel", 0, 0, 0, 2, "u5", "u5"},
      {"g.w1", 1, 0, 0, 3, "g", "g.w1"},
      // Both words: none.
      {"g.w0.w1", 0, 0, 0, 2, "g", "g"},
      {"lane_id.w1.w0", 0, 0, 0, 0, "lane_id", "lane_id"},
      // A part that names no modifier stays in the base.
      {"a.b.w0", 0, 0, 0, 2, "a.b", "a.b"},
      {"a.w0.b", 0, 0, 0, 2, "a.w0.b", "a.w0.b"},
      {nullptr, 0, 2, 0, 2, "", "#12.pcrel"},
      {nullptr, 0, 3, 0, 3, "", "#12.w1.pcrel"},
      {nullptr, 0, 0, 0, 0, "", "#12"},
      {nullptr, 1, 0, 1, 0, "", "#12.w0"},
      {nullptr, 2, 2, 0, 3, "", "#12.w1.pcrel"},
  };
  for (const Case &C : Cases) {
    const MCExpr *E = C.Name ? sym(C.Name) : num(12);
    const SarvothMCExpr *R = buildOperandExpr(E, C.Variant, C.Kind, *Ctx);
    std::string Label = std::string(C.Name ? C.Name : "#12") + " " + std::to_string(C.Variant) +
                        "/" + std::to_string(C.Kind);
    EXPECT_EQ(R->getVariant(), C.ExpectVariant) << Label;
    EXPECT_EQ(R->getRelocationKind(), C.ExpectKind) << Label;
    EXPECT_EQ(innerName(R), C.Inner) << Label;
    EXPECT_EQ(text(R), C.Text) << Label;
  }
  // Negative constants print signed; other expressions in parentheses.
  EXPECT_EQ(text(SarvothMCExpr::create(num(-3), 0, 0, *Ctx)), "#-3");
  // The search for symbols goes into the sum, so g+4 becomes pc-relative just as g alone does.
  // With u3 in its place the kind stays 0, and the requested word is printed after the
  // parentheses.
  const MCExpr *Sum = MCBinaryExpr::createAdd(sym("g"), num(4), *Ctx);
  const SarvothMCExpr *R = buildOperandExpr(Sum, 0, 0, *Ctx);
  EXPECT_EQ(R->getRelocationKind(), 2u);
  EXPECT_EQ(text(R), "(g+4)");
  R = buildOperandExpr(MCBinaryExpr::createAdd(sym("u3"), num(4), *Ctx), 2, 0, *Ctx);
  EXPECT_EQ(R->getRelocationKind(), 0u);
  EXPECT_EQ(text(R), "(u3+4).w1");

  // makePCRelative sets the kind and keeps the variant beside it, without the folding that
  // buildOperandExpr does, so variant 1 and kind 2 coexist and both suffixes are printed.
  const SarvothMCExpr *PC = SarvothMCExpr::makePCRelative(SarvothMCExpr::create(num(7), 1, 0, *Ctx), *Ctx);
  EXPECT_EQ(PC->getVariant(), 1u);
  EXPECT_EQ(PC->getRelocationKind(), 2u);
  EXPECT_EQ(text(PC), "#7.w0.pcrel");
  // The framework's printing shows the inner expression alone.
  std::string Plain;
  raw_string_ostream OS(Plain);
  buildOperandExpr(sym("g.w1"), 0, 0, *Ctx)->print(OS, MAI.get());
  EXPECT_EQ(OS.str(), "g");
}

TEST_F(MCExprTest, WordModifiers) {
  struct Case {
    // With this set, word codes stay in the list for the caller and two different words are no
    // conflict: W0, W1 gives variant 1. The pc-relative code is removed in both modes.
    bool KeepWords;
    std::vector<uint16_t> In, Out;
    // Expected return value. True reports a conflict, not success, and the row that expects it
    // also expects variant and kind 0.
    bool Multiple;
    uint32_t Variant, Kind;
  };
  const uint16_t W0 = ModifierW0, W1 = ModifierW1, PC = ModifierPCRel, Neg = 120;
  const Case Cases[] = {
      {false, {}, {}, false, 0, 0},
      {false, {W0}, {}, false, 1, 0},
      {false, {Neg, W1}, {Neg}, false, 2, 0},
      {false, {PC}, {}, false, 0, 2},
      {false, {W1, PC, Neg}, {Neg}, false, 0, 3},
      {false, {W0, PC}, {}, false, 0, 2},
      {false, {W0, Neg, W1}, {Neg}, true, 0, 0},
      {true, {W0, Neg, PC}, {W0, Neg}, false, 0, 2},
      {true, {Neg, W0}, {Neg, W0}, false, 1, 0},
      {true, {W1, PC}, {W1}, false, 0, 3},
      {true, {W0, W1}, {W0, W1}, false, 1, 0},
  };
  for (const Case &C : Cases) {
    SmallVector<uint16_t, 4> Mods(C.In.begin(), C.In.end());
    uint32_t Variant = 0, Kind = 0;
    // Starts with leftover text to prove that a call without a conflict empties the message
    // instead of keeping the old one.
    std::string Message = "stale";
    EXPECT_EQ(parseWordModifiers(C.KeepWords, Mods, Variant, Kind, &Message), C.Multiple);
    EXPECT_EQ(std::vector<uint16_t>(Mods.begin(), Mods.end()), C.Out);
    EXPECT_EQ(Variant, C.Variant);
    EXPECT_EQ(Kind, C.Kind);
    EXPECT_EQ(Message, C.Multiple ? "Multiple .w0/.w1 modifiers" : "");
  }
  // The message pointer may be null; the conflict then shows in the return value alone.
  SmallVector<uint16_t, 4> Both = {W0, W1};
  uint32_t Variant = 0, Kind = 0;
  EXPECT_TRUE(parseWordModifiers(false, Both, Variant, Kind, nullptr));

  StringRef Base;
  SmallVector<uint16_t, 4> Mods;
  // The name holds w0 twice but the list receives it once.
  splitModifierSuffix("sym.w0.pcrel.w0", Base, Mods);
  EXPECT_EQ(Base, "sym");
  EXPECT_EQ(std::vector<uint16_t>(Mods.begin(), Mods.end()), (std::vector<uint16_t>{W0, PC}));
  // Every modifier name is a suffix, and parseWordModifiers leaves the
  // others for the caller.
  Mods.clear();
  splitModifierSuffix("g.neg.part.w1", Base, Mods);
  // The base runs through part, the last piece that names no modifier. The neg before it stays in
  // the base text and is listed as a code as well, in the order of the name.
  EXPECT_EQ(Base, "g.neg.part");
  EXPECT_EQ(std::vector<uint16_t>(Mods.begin(), Mods.end()), (std::vector<uint16_t>{Neg, W1}));
  for (const char *Name : {"", ".", "...", ".w0", "w0"}) {
    Mods.clear();
    splitModifierSuffix(Name, Base, Mods);
    EXPECT_LE(Base.size(), StringRef(Name).size()) << Name;
  }
  Mods.clear();
  splitModifierSuffix(".w0", Base, Mods);
  EXPECT_EQ(Base, "");
  EXPECT_EQ(Mods.size(), 1u);
}

TEST_F(MCExprTest, FAUNamesAndSlots) {
  // Suffixes are taken off before the lookup, so u5.pcrel counts as u5. The numbered names end at
  // u127; u128 is refused below.
  for (const char *Name : {"u0", "u127", "lane_id", "lane_id.w0", "u5.pcrel", "sample.w1.pcrel"})
    EXPECT_TRUE(isFAUName(Name)) << Name;
  for (const char *Name : {"", "u", "ux", "u128", "g", ".", "...", "g.w0", ".u5"})
    EXPECT_FALSE(isFAUName(Name)) << Name;

  EXPECT_FALSE(exprHasNonFAUSymbol(num(3)));
  EXPECT_FALSE(exprHasNonFAUSymbol(sym("u7")));
  EXPECT_TRUE(exprHasNonFAUSymbol(sym("g")));
  // One symbol outside the FAU names is enough, wherever it stands: u7+g counts although its left
  // side is an FAU name.
  EXPECT_TRUE(exprHasNonFAUSymbol(MCBinaryExpr::createAdd(sym("u7"), sym("g"), *Ctx)));
  EXPECT_TRUE(exprHasNonFAUSymbol(MCUnaryExpr::createMinus(sym("g"), *Ctx)));
  EXPECT_FALSE(exprHasNonFAUSymbol(MCUnaryExpr::createMinus(sym("u1"), *Ctx)));
  // The search does not enter a nested target expression, so the g inside this one goes unnoticed.
  EXPECT_FALSE(exprHasNonFAUSymbol(SarvothMCExpr::create(sym("g"), 0, 0, *Ctx)));

  bool High = true;
  uint32_t Selector = 0;
  EXPECT_TRUE(getOperandFAUSlot(buildOperandExpr(sym("u5.w1"), 0, 0, *Ctx), High, Selector));
  EXPECT_TRUE(High);
  EXPECT_EQ(Selector, 0x85u);
  // Here the word comes from the variant argument instead of a suffix. High still holds true from
  // the call before, so the false below shows that it was written.
  EXPECT_TRUE(getOperandFAUSlot(buildOperandExpr(sym("lane_id"), 1, 0, *Ctx), High, Selector));
  EXPECT_FALSE(High);
  EXPECT_EQ(Selector, 1u);
  EXPECT_FALSE(getOperandFAUSlot(buildOperandExpr(sym("g"), 0, 0, *Ctx), High, Selector));
  EXPECT_FALSE(getOperandFAUSlot(buildOperandExpr(num(1), 0, 0, *Ctx), High, Selector));
}

TEST_F(MCExprTest, StructuralEquality) {
  auto Wrap = [&](const MCExpr *E, uint32_t V, uint32_t K) { return SarvothMCExpr::create(E, V, K, *Ctx); };
  // Whether symbols made this way carry distinct names depends on the context, so the last row
  // derives its expected result from the names. Symbols are compared by name, not by object.
  MCSymbol *Unnamed1 = Ctx->createTempSymbol();
  MCSymbol *Unnamed2 = Ctx->createTempSymbol();
  struct Case {
    const MCExpr *A, *B;
    bool Equal;
  };
  const MCExpr *G = sym("g");
  // Trees are compared by content and in operand order: two separately built g+4 are equal, but
  // g+4 and 4+g differ. The kind of a symbol reference, such as VK_GOT, does not count, whereas a
  // wrapper's variant and relocation kind both do.
  const Case Cases[] = {
      {G, G, true},
      {sym("g"), sym("g"), true},
      {sym("g"), sym("h"), false},
      {MCSymbolRefExpr::create(Ctx->getOrCreateSymbol("g"), MCSymbolRefExpr::VK_GOT, *Ctx), sym("g"), true},
      {num(12), num(12), true},
      {num(12), num(13), false},
      {num(0), sym("g"), false},
      {MCUnaryExpr::createMinus(num(1), *Ctx), MCUnaryExpr::createMinus(num(1), *Ctx), true},
      {MCUnaryExpr::createMinus(num(1), *Ctx), MCUnaryExpr::createNot(num(1), *Ctx), false},
      {MCBinaryExpr::createAdd(G, num(4), *Ctx), MCBinaryExpr::createAdd(sym("g"), num(4), *Ctx), true},
      {MCBinaryExpr::createAdd(G, num(4), *Ctx), MCBinaryExpr::createSub(G, num(4), *Ctx), false},
      {MCBinaryExpr::createAdd(G, num(4), *Ctx), MCBinaryExpr::createAdd(num(4), G, *Ctx), false},
      {MCBinaryExpr::createAdd(G, num(4), *Ctx), MCBinaryExpr::createAdd(G, num(5), *Ctx), false},
      {Wrap(num(12), 0, 2), Wrap(num(12), 0, 2), true},
      {Wrap(num(12), 1, 0), Wrap(num(12), 2, 0), false},
      {Wrap(num(12), 0, 2), Wrap(num(12), 0, 3), false},
      {Wrap(num(12), 0, 0), Wrap(num(13), 0, 0), false},
      {Wrap(Wrap(G, 1, 0), 0, 0), Wrap(Wrap(sym("g"), 1, 0), 0, 0), true},
      {MCSymbolRefExpr::create(Unnamed1, *Ctx), MCSymbolRefExpr::create(Unnamed2, *Ctx),
       Unnamed1->getName() == Unnamed2->getName()},
  };
  for (size_t I = 0; I != std::size(Cases); ++I) {
    EXPECT_EQ(equalExprTrees(Cases[I].A, Cases[I].B), Cases[I].Equal) << I;
    EXPECT_EQ(equalExprTrees(Cases[I].B, Cases[I].A), Cases[I].Equal) << I;
  }
  EXPECT_TRUE(Wrap(num(12), 0, 2)->isEqualTo(Wrap(num(12), 0, 2)));
  EXPECT_FALSE(Wrap(num(12), 0, 2)->isEqualTo(num(12)));
}

TEST_F(MCExprTest, ReferencedSymbolsAreRegistered) {
  // Null backend, emitter and writer suffice because the assembler is used just to register
  // symbols; nothing is laid out or written.
  MCAssembler Asm(*Ctx, nullptr, nullptr, nullptr);
  // With c added below, the tree is (-a + (b - hidden)) + c, where hidden sits in a wrapper of its
  // own. Reaching a, b and c takes a walk through unary nodes and both sides of binary ones.
  const MCExpr *Tree = MCBinaryExpr::createAdd(
      MCUnaryExpr::createMinus(sym("a"), *Ctx),
      MCBinaryExpr::createSub(sym("b"), SarvothMCExpr::create(sym("hidden"), 0, 0, *Ctx), *Ctx), *Ctx);
  const SarvothMCExpr *E = SarvothMCExpr::create(MCBinaryExpr::createAdd(Tree, sym("c"), *Ctx), 0, 0, *Ctx);
  E->fixELFSymbolsInTLSFixups(Asm);
  for (const char *Name : {"a", "b", "c"})
    EXPECT_TRUE(Ctx->getOrCreateSymbol(Name)->isRegistered()) << Name;
  // A nested wrapper adds nothing.
  EXPECT_FALSE(Ctx->getOrCreateSymbol("hidden")->isRegistered());
  EXPECT_EQ(E->findAssociatedFragment(), nullptr);

  MCValue Value;
  EXPECT_TRUE(SarvothMCExpr::create(num(40), 0, 0, *Ctx)->evaluateAsRelocatable(Value, nullptr, nullptr));
  EXPECT_EQ(Value.getConstant(), 40);
  int64_t Absolute;
  EXPECT_TRUE(SarvothMCExpr::create(MCBinaryExpr::createAdd(num(40), num(2), *Ctx), 0, 0, *Ctx)
                  ->evaluateAsAbsolute(Absolute));
  EXPECT_EQ(Absolute, 42);
}

TEST_F(MCExprTest, NamesFromApplications) {
  // Any symbol name builds an expression whose FAU selector fits and names
  // the base back.
  std::vector<std::string> Names = {"", "u", ".", "....", "u" + std::string(10000, '9'),
                                    "u" + std::string(10000, '0') + "1.w1", "\xc3\xa9.w0",
                                    "lane_id.w0.w1.pcrel", "u12.pcrel.pcrel", "g..w0"};
  // The names try number parsing with 10000 digits, empty pieces between dots and bytes outside
  // ASCII. Whatever the name, variant and kind must stay in range.
  for (const std::string &Name : Names) {
    const SarvothMCExpr *E = buildOperandExpr(sym(Name), 0, 0, *Ctx);
    ASSERT_NE(E, nullptr);
    EXPECT_LE(E->getVariant(), 2u);
    EXPECT_LE(E->getRelocationKind(), 3u);
    // Left uninitialised, so both may be read only after getOperandFAUSlot has returned true.
    bool High;
    uint32_t Selector;
    if (getOperandFAUSlot(E, High, Selector)) {
      EXPECT_LE(Selector, 0xffu) << Name;
      std::string Back;
      EXPECT_TRUE(getFAUName(Selector, Back));
    }
  }
}

} // namespace

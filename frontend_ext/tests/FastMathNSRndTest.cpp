//===- FastMathNSRndTest.cpp - nsrnd as contract and assembly text --------===//

#include "frontend_ext/FastMathNSRnd.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace fext;

namespace {

// Rows with equal input and output pin what must stay untouched. In the row with a comment, the
// second keyword stays because the comment runs to the newline, while the third, on the next line,
// becomes contract.
TEST(FastMathNSRndTest, NormalizerRewritesOnlyBareKeywordsAndTypeOperands) {
  struct Case {
    const char *Input;
    const char *Expected;
  } Cases[] = {
      {"%a = fadd nsrnd float %x, %y", "%a = fadd contract float %x, %y"},
      {"%a = fmul arcp nsrnd float %x, %y", "%a = fmul arcp contract float %x, %y"},
      {"%a = fmul nsrnd arcp float %x, %y\n", "%a = fmul contract arcp float %x, %y\n"},
      {"call nsrnd float @f()", "call contract float @f()"},
      // Names, strings, comments, labels and longer words keep the word.
      {"@nsrnd %nsrnd !nsrnd #nsrnd $nsrnd", "@nsrnd %nsrnd !nsrnd #nsrnd $nsrnd"},
      {"%\"nsrnd\" = fadd nsrnd float 1.0, 2.0", "%\"nsrnd\" = fadd contract float 1.0, 2.0"},
      {"c\"nsrnd\" ; fadd nsrnd\nnsrnd", "c\"nsrnd\" ; fadd nsrnd\ncontract"},
      {"nsrnd:\n  br label %nsrnd", "nsrnd:\n  br label %nsrnd"},
      {"nsrnd.1 nsrnd_ xnsrnd nsrnd-", "nsrnd.1 nsrnd_ xnsrnd nsrnd-"},
      // Type metadata operands become strings.
      {"!0 = !{!!\"qvb2_type(qvb2_tpsa(qvb2_kind = 1))\"}", "!0 = !{!\"qvb2_type(qvb2_tpsa(qvb2_kind = 1))\"}"},
      {"call void @f(metadata !!\"\")", "call void @f(metadata !\"\")"},
      {"!{!\"!!\\22\"}", "!{!\"!!\\22\"}"}, // inside a string
      {"!!x !!", "!!x !!"},
      {"!!!\"x\" !!!!\"", "!!!\"x\" !!!!\""}, // only exactly two marks make the operand
      // Unterminated input is copied as it stands.
      {"!{!!\"open", "!{!\"open"},
      {"\"open nsrnd", "\"open nsrnd"},
      {"; nsrnd", "; nsrnd"},
      {"", ""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Input);
    EXPECT_EQ(normalizeAssembly(C.Input), C.Expected);
    // The expected text is fed back in, which also proves that no output contains something the
    // normaliser would still rewrite.
    EXPECT_EQ(normalizeAssembly(C.Expected), C.Expected) << "normalising twice changes nothing more";
  }
}

TEST(FastMathNSRndTest, TypeTextsPassThroughTheNormalizerDecodedAndComeBackEscaped) {
  std::vector<std::string> Seen;
  // The callback records the text it is handed, then appends a quote and a backslash, the two
  // characters that cannot stand bare in an assembly string.
  auto Upper = [&Seen](StringRef Text) {
    Seen.push_back(Text.str());
    return Text.upper() + "\"\\";
  };
  EXPECT_EQ(normalizeAssembly("!{!!\"a\\22b\\5Cc\", !!\"\", !\"x\"}", Upper),
            "!{!\"A\\22B\\\\C\\22\\\\\", !\"\\22\\\\\", !\"x\"}");
  // Two entries for three strings: !"x" has a single mark, so it is an ordinary metadata string
  // and skips the callback.
  std::vector<std::string> Expected = {"a\"b\\c", ""};
  EXPECT_EQ(Seen, Expected);
  Seen.clear();
  // The double mark is still reduced to one, but the callback is not run on a text without its
  // closing quote.
  EXPECT_EQ(normalizeAssembly("!!\"unterminated", Upper), "!\"unterminated") << "left for LLVM's reader to refuse";
  EXPECT_TRUE(Seen.empty());
}

// Normalising comes first because LLVM's parser does not know the nsrnd keyword. On a parse error
// the result is null and the test goes on, so callers assert the module before using it. The
// context must outlive the module.
std::unique_ptr<Module> parseNormalized(LLVMContext &Ctx, StringRef Text) {
  SMDiagnostic Error;
  std::unique_ptr<Module> M = parseAssemblyString(normalizeAssembly(Text), Error, Ctx);
  EXPECT_TRUE(M) << Error.getMessage().str();
  return M;
}

TEST(FastMathNSRndTest, FlagIsContractInAssemblyAndBitcode) {
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parseNormalized(Ctx, R"(
define float @f(float %x, float %y, i32 %i) {
  %none = fadd float %x, %y
  %only = fadd nsrnd float %x, %y
  %both = fmul nsrnd arcp float %x, %y
  %fast = fmul fast float %x, %y
  %finite = fmul nnan ninf float %x, %y
  %call = call nsrnd float @g(float %x)
  %cmp = fcmp nsrnd olt float %x, %y
  %int = add i32 %i, 1
  ret float %x
}
declare float @g(float)
)");
  ASSERT_TRUE(M);
  // "fast" is expected to be true because it includes contract, whereas nnan and ninf do not imply
  // it.
  std::map<std::string, bool> Want = {{"none", false}, {"only", true},    {"both", true}, {"fast", true},
                                          {"finite", false}, {"call", true}, {"cmp", true},  {"int", false}};
  auto Check = [&Want](Module &Mod) {
    // The unnamed ret is skipped; the other instructions are looked up in Want by name.
    for (Instruction &I : instructions(*Mod.getFunction("f")))
      if (I.hasName()) {
        SCOPED_TRACE(I.getName().str());
        EXPECT_EQ(hasNSRnd(I), Want[I.getName().str()]);
        // getFastMathFlags may be called on floating-point operations only. The integer add is
        // therefore checked just through the instruction overload, which must answer false.
        if (isa<FPMathOperator>(I))
          EXPECT_EQ(hasNSRnd(I.getFastMathFlags()), Want[I.getName().str()]);
      }
  };
  Check(*M);

  // The flag is bitcode bit 32 of the flags operand; it and fast survive.
  SmallVector<char, 0> Bitcode;
  raw_svector_ostream Stream(Bitcode);
  WriteBitcodeToFile(*M, Stream);
  // A second context proves that the flag comes from the bitcode. It is declared before Read so
  // that it is destroyed after the module.
  LLVMContext Other;
  Expected<std::unique_ptr<Module>> Read =
      parseBitcodeFile(MemoryBufferRef(StringRef(Bitcode.data(), Bitcode.size()), "f"), Other);
  ASSERT_TRUE(bool(Read)) << toString(Read.takeError());
  Check(**Read);
  // The first instruction is %none, which must come back with no flags at all.
  EXPECT_TRUE((*Read)->getFunction("f")->getEntryBlock().getInstList().front().getFastMathFlags().none());
}

TEST(FastMathNSRndTest, SettersTouchOnlyFloatingPointOperations) {
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parseNormalized(Ctx, R"(
define i32 @f(float %x, i32 %i) {
  %fp = fadd float %x, %x
  %int = add i32 %i, %i
  ret i32 %int
}
)");
  ASSERT_TRUE(M);
  Instruction &FP = M->getFunction("f")->getEntryBlock().front();
  Instruction &Int = *FP.getNextNode();
  setNSRnd(FP);
  // Must do nothing: LLVM's own flag setters require a floating-point operation.
  setNSRnd(Int);
  EXPECT_TRUE(hasNSRnd(FP));
  EXPECT_TRUE(FP.getFastMathFlags().allowContract());
  EXPECT_FALSE(hasNSRnd(Int));
  // The second argument clears the flag; left out, as above, it sets it.
  setNSRnd(FP, false);
  EXPECT_FALSE(hasNSRnd(FP));

  FastMathFlags Flags;
  setNSRnd(Flags);
  EXPECT_TRUE(Flags.allowContract());
  FastMathFlags Fast;
  Fast.setFast();
  EXPECT_TRUE(hasNSRnd(Fast)) << "fast includes it";
}

} // namespace

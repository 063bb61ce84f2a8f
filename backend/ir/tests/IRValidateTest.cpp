//===- IRValidateTest.cpp - One accepted and one rejected call per rule ---===//

#include "IRTestUtil.h"

#include "SarvothIRPasses.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"

#include <string>

using namespace llvm;
using sarvoth_test::parse;

namespace {

/// A function @f that makes one call of Callee, declared with the types of
/// Args ("type value" pairs whose values hold no blank), with Tail after the
/// call and Metadata after the function.
std::string call(StringRef Ret, StringRef Callee, StringRef Args, StringRef Tail = "", StringRef Metadata = "") {
  // The pairs are views into Args, which outlives them. Splitting at a comma and a blank works
  // because vector types such as <2 x float> hold no comma; a literal struct type would be torn
  // apart.
  SmallVector<StringRef, 6> Pairs;
  // With no arguments there are no pairs, and the declaration gets an empty parameter list.
  if (!Args.empty())
    Args.split(Pairs, ", ");
  std::string Types;
  // The cut is at the last blank, since the type itself may hold blanks: "<2 x float> undef" gives
  // "<2 x float>".
  for (StringRef Pair : Pairs)
    Types += (Types.empty() ? "" : ", ") + Pair.rsplit(' ').first.str();
  // IR does not allow a void call to be given a name, so only other return types get %r.
  std::string Result = Ret == "void" ? "" : "%r = ";
  // The declaration takes its types from the call, so the text parses whatever the arity or types,
  // and judging them is left to the pass. Tail follows the closing parenthesis directly and so
  // starts with its own comma. For "i32", "llvm.sarvoth.rotate", "i32 0" the text declares i32
  // @llvm.sarvoth.rotate(i32) and calls it as %r. The Twine refers to temporaries, so it is turned
  // into a string within the same statement.
  return ("declare " + Ret + " @" + Callee + "(" + Types + ")\ndefine void @f() {\n  " + Result + "call " + Ret +
          " @" + Callee + "(" + Args + ")" + Tail + "\n  ret void\n}\n" + Metadata)
      .str();
}

/// A varying load of type Ret whose argument is the modifier First applied
/// to Inner: a modifier without arguments, or "undef".
std::string varying(StringRef Ret, StringRef Load, StringRef First, StringRef Inner) {
  // First is declared with one i32 parameter and Inner, further down, with none. The two must
  // therefore be different modifiers, or the same function would be declared twice and the text
  // would not parse.
  std::string IR = "declare " + Ret.str() + " @llvm.sarvoth." + Load.str() + "(i32, i32)\n" +
                   "declare i32 @llvm.sarvoth.ldvar." + First.str() + "(i32)\n";
  std::string InnerValue = "undef";
  // Inner is tested twice because its declaration belongs before the function and its call inside
  // the body, ahead of the call that uses %inner.
  if (Inner != "undef") {
    IR += "declare i32 @llvm.sarvoth.ldvar." + Inner.str() + "()\n";
    InnerValue = "%inner";
  }
  IR += "define void @f() {\n";
  if (Inner != "undef")
    IR += "  %inner = call i32 @llvm.sarvoth.ldvar." + Inner.str() + "()\n";
  IR += "  %first = call i32 @llvm.sarvoth.ldvar." + First.str() + "(i32 " + InnerValue + ")\n";
  // The finished chain is load(first(inner), 0). For "half", "ld.varw", "center", "perspective"
  // the body calls ldvar.perspective, passes %inner to ldvar.center, and passes %first to ld.varw;
  // with "undef" as Inner, ldvar.center gets undef instead.
  IR += "  %r = call " + Ret.str() + " @llvm.sarvoth." + Load.str() + "(i32 %first, i32 0)\n  ret void\n}\n";
  return IR;
}

/// A five-argument texture lookup with descriptor word Word.
std::string texture(StringRef Ret, uint32_t Word) {
  // The descriptor word is the third argument and is written in decimal, so 0x687410 appears as
  // i32 6845456.
  return call(Ret, "llvm.sarvoth.texture",
              "float 0.0, float 0.0, i32 " + std::to_string(Word) + ", i32 0, i32 0");
}

// What one run of the pass left behind, copied out so that it outlives the module and the streams.
struct Verdict {
  // 1 is accepted and 0 rejected. 0xaa means the pass stored nothing, and 0xee that the text did
  // not parse.
  unsigned Byte;
  std::string Errors;
};

/// Runs IR validation over IR with a result byte (starting at 0xaa) or
/// without one.
Verdict validate(const std::string &IR, bool WithResult) {
  // The context is declared before the module and so destroyed after it, as LLVM requires.
  LLVMContext Context;
  auto M = parse(Context, IR);
  // The parse failure is already recorded. 0xee equals no value the tests expect, so the caller's
  // comparison fails as well instead of passing on a module that never ran.
  if (!M)
    return {0xee, ""};
  // The start value is neither verdict, so a byte that was not written cannot be taken for an
  // accept or a reject.
  uint8_t Byte = 0xaa;
  std::string Errors;
  raw_string_ostream OS(Errors);
  legacy::PassManager PM;
  // The pass manager takes ownership of the pass. The pass is given the addresses of Byte and OS,
  // which are declared before PM and so are still alive when it is destroyed.
  PM.add(createIRValidatePass(WithResult ? &Byte : nullptr, &OS));
  PM.run(*M);
  // Calling str() on the stream brings any buffered text into Errors before it is copied.
  return {Byte, OS.str()};
}

// Each row pairs a call that a rule accepts with one it rejects, and the rejection must come with
// its message, a dump of the call and the function name.
TEST(IRValidateTest, EachRuleAcceptsItsShapeAndRejectsAnother) {
  struct Case {
    // Used only as a label in failure output.
    const char *Rule;
    std::string Accepted, Rejected;
    const char *Message; ///< how the rejection begins; empty when silent
  };
  // Many pairs differ in little, to show where a rule draws its line. The two texture words differ
  // only in bit 24. Work-item ids accept 2 and reject 3, and the permutations accept selector 7
  // for v2i16 and reject 8 for v4i8. Both pow calls start with 32-bit floats, but the second has a
  // double as its next operand, so the message names Argument 2. The fadd.rscale rejection
  // collects three lines, two for Argument 1 and 2 and one for the result.
  const Case Cases[] = {
      {"integer operations", call("<16 x i8>", "llvm.sarvoth.maxu", "<16 x i8> undef, <16 x i8> undef"),
       call("<6 x i32>", "llvm.ctpop.v6i32", "<6 x i32> undef"), "Illegal vector size:  Argument 1\n"},
      {"floating-point operations",
       call("<16 x half>", "llvm.fma.v16f16", "<16 x half> undef, <16 x half> undef, <16 x half> undef"),
       call("x86_fp80", "llvm.fabs.f80", "x86_fp80 undef"), "Illegal bit size: Argument 1\n"},
      {"floating-point class", call("double", "llvm.sarvoth.fmin.nan", "double undef, double undef"),
       call("i32", "llvm.sarvoth.fmax", "i32 0, i32 0"), "Floating Point was expected: Argument 1\n"},
      {"32 bits only", call("<4 x float>", "llvm.sarvoth.pow", "<4 x float> undef, <4 x float> undef"),
       call("float", "llvm.sarvoth.pow", "float undef, double undef"), "Illegal bit size: Argument 2\n"},
      {"16 and 32 bits", call("half", "llvm.sarvoth.delta.x.fine", "half undef"),
       call("double", "llvm.sarvoth.sqrt.fast", "double undef"), "Illegal bit size: Argument 1\n"},
      {"bit reversal", call("i32", "llvm.sarvoth.bitfield.reverse", "i32 0"),
       call("i16", "llvm.sarvoth.bitfield.reverse", "i16 0"), "Illegal bit size: Argument 1\n"},
      {"bit selection", call("i64", "llvm.sarvoth.bitselect", "i64 0, i64 0, i64 0"),
       call("i8", "llvm.sarvoth.bitselect", "i8 0, i8 0, i8 0"), "Illegal bit size: Argument 1\n"},
      {"length", call("half", "llvm.sarvoth.length", "<3 x half> undef"),
       call("<2 x double>", "llvm.sarvoth.normalize", "<2 x double> undef"), "Illegal bit size: Result\n"},
      {"alpha test", call("void", "llvm.sarvoth.atest", "half undef"),
       call("void", "llvm.sarvoth.atest", "<2 x float> undef"), "Illegal vector size:  Argument 1\n"},
      {"alpha test mask", call("void", "llvm.sarvoth.atest.mask", "i32 0, float undef"),
       call("void", "llvm.sarvoth.atest.mask.override", "i32 0, double undef"), "Illegal bit size: Argument 2\n"},
      {"blend", call("void", "llvm.sarvoth.blend", "<4 x i16> undef, i32 0"),
       call("void", "llvm.sarvoth.blendshader.blend", "<3 x float> undef, i32 0, i32 0, i32 0"),
       "Illegal vector size:  Argument 1\n"},
      {"lane copy", call("<2 x float>", "llvm.sarvoth.clper", "<2 x float> undef, i32 0, i32 0"),
       call("i32", "llvm.sarvoth.clper", "i32 0, i32 0, i32 0"), "Floating Point was expected: Argument 1\n"},
      {"bit-field extraction",
       call("<2 x i64>", "llvm.sarvoth.bitfield.extracts", "<2 x i64> undef, <2 x i32> undef, <2 x i32> undef"),
       call("<2 x i64>", "llvm.sarvoth.bitfield.extractu", "<2 x i64> undef, i32 0, i32 0"), ""},
      {"bit-field insertion", call("i32", "llvm.sarvoth.bitfield.insert", "i32 0, i32 0, i32 0, i32 0"),
       call("i32", "llvm.sarvoth.bitfield.insert", "i32 0, i32 0, i16 0, i32 0"), ""},
      {"rotation", call("<4 x i32>", "llvm.sarvoth.rotate", "<4 x i32> undef, <4 x i8> undef"),
       call("<4 x i32>", "llvm.sarvoth.rotate", "<4 x i32> undef, i32 0"), ""},
      {"ldexp", call("<2 x float>", "llvm.sarvoth.ldexp", "<2 x float> undef, <2 x i32> undef"),
       call("float", "llvm.sarvoth.ldexp", "float undef, i16 0"), ""},
      {"ilogb", call("<3 x i32>", "llvm.sarvoth.ilogb", "<3 x float> undef"),
       call("i32", "llvm.sarvoth.ilogb", "<3 x float> undef"), ""},
      {"frexpe", call("i16", "llvm.sarvoth.frexpe", "half undef"), call("i32", "llvm.sarvoth.frexpe", "half undef"),
       ""},
      {"sticky conversions", call("double", "llvm.sarvoth.sitofp.sticky", "i64 0"),
       call("float", "llvm.sarvoth.uitofp.sticky", "i64 0"), "Illegal bit size: Result\n"},
      {"integer to floating point", call("<6 x float>", "llvm.sarvoth.sitofp.tz", "<6 x i64> undef"),
       call("half", "llvm.sarvoth.uitofp.up", "i32 0"), "Invalid argument and result type combination: "},
      {"floating point to integer", call("i64", "llvm.sarvoth.fptoui.down", "float undef"),
       call("i16", "llvm.sarvoth.fptosi.te", "float undef"), "Invalid argument and result type combination: "},
      {"truncation", call("half", "llvm.sarvoth.fptrunc.tz", "float undef"),
       call("<4 x half>", "llvm.sarvoth.fptrunc.up", "<2 x float> undef"),
       "Argument and result vector width mismatch: "},
      {"texture", texture("<4 x half>", 0x687410), texture("<4 x half>", 0x1687410),
       "Argument 7 has invalid input:\n"},
      {"work-item ids", call("i32", "llvm.sarvoth.get.global.id", "i32 2"),
       call("i32", "llvm.sarvoth.get.workgroup.id", "i32 3"), ""},
      {"permutations",
       call("<2 x i16>", "llvm.sarvoth.permute.v2i16", "i32 7, <2 x i16> undef, <2 x i16> undef, <2 x i16> undef"),
       call("<4 x i8>", "llvm.sarvoth.permute.v4i8", "i32 8, <4 x i8> undef, <4 x i8> undef, <4 x i8> undef"), ""},
      {"ld.var", varying("<2 x half>", "ld.var", "center", "perspective"),
       varying("<8 x half>", "ld.var", "center", "perspective"), "Illegal vector size:  Result\n"},
      {"ld.varw", varying("half", "ld.varw", "center", "undef"), varying("half", "ld.varw", "center", "perspective"),
       "Argument 0 of argument 0 is expected to be undef, but was: "},
      {"ld.varpointcoord", varying("<2 x float>", "ld.varpointcoord", "flat", "provoking"),
       varying("<3 x float>", "ld.varpointcoord", "flat", "provoking"), "Illegal vector size:  Result\n"},
      {"ld.varz", varying("float", "ld.varz", "sample", "undef"), varying("half", "ld.varz", "sample", "undef"),
       "Illegal bit size: Result\n"},
      {"ld.svar and ld.uvar", varying("<3 x i32>", "ld.uvar", "flat", "or"),
       varying("i32", "ld.svar", "center", "perspective"),
       "Only the 'flat' modifier is allowed with ld.svar and ld.uvar: "},
      {"attribute loads", call("<2 x i64>", "llvm.sarvoth.ld.attr", "i32 0, i32 0, i32 0"),
       call("<4 x i64>", "llvm.sarvoth.ld.cvt", "<3 x i32> undef"), "Illegal vector size:  Result\n"},
      {"automatic attribute loads", call("<3 x i32>", "llvm.sarvoth.ld.attr.auto", "i32 0, i32 0, i32 0"),
       call("float", "llvm.sarvoth.ld.attr.auto.sec", "i32 0, i32 0, i32 0"), ""},
      {"unconverted attribute loads",
       call("i16", "llvm.sarvoth.ld.uattr.tex", "<2 x i16> undef, <2 x i16> undef, i32 0"),
       call("i64", "llvm.sarvoth.ld.uattr", "i32 0, i32 0, i32 0"), ""},
      {"stencil tile loads", call("<2 x i64>", "llvm.sarvoth.ld.itile.stencil", "i32 0, i32 0, i32 0"),
       call("<2 x float>", "llvm.sarvoth.ld.itile.stencil", "i32 0, i32 0, i32 0"), ""},
      {"tile loads", call("<4 x float>", "llvm.sarvoth.ld.tile", "i32 0, i32 0, i32 0"),
       call("<4 x double>", "llvm.sarvoth.ld.tile.depth", "i32 0, i32 0, i32 0"), ""},
      {"uniform loads", call("<12 x half>", "llvm.sarvoth.ld.uniform", "i32 0, i32 0"),
       call("<6 x float>", "llvm.sarvoth.ld.uniform", "i32 0, i32 0"), ""},
      {"integer uniform loads", call("<12 x i8>", "llvm.sarvoth.ld.iuniform", "i32 0, i32 0"),
       call("<6 x float>", "llvm.sarvoth.ld.iuniform", "i32 0, i32 0"), ""},
      {"sib.ld.uattr", call("<4 x i32>", "llvm.sarvoth.sib.ld.uattr", "i32 0, i32 0, i32 0"),
       call("<3 x i32>", "llvm.sarvoth.sib.ld.uattr", "i32 0, i32 0, i32 0"), ""},
      {"conversion stores", call("void", "llvm.sarvoth.st.cvt", "<2 x i64> undef, <3 x i32> undef"),
       call("void", "llvm.sarvoth.st.cvt", "<3 x double> undef, <3 x i32> undef"), "Illegal vector size:  Argument 1\n"},
      {"stencil tile stores", call("void", "llvm.sarvoth.st.itile.stencil", "i16 0, i32 0, i32 0, i32 0"),
       call("void", "llvm.sarvoth.st.itile.stencil", "float undef, i32 0, i32 0, i32 0"), ""},
      {"tile stores", call("void", "llvm.sarvoth.st.tile", "<4 x half> undef, i32 0, i32 0, i32 0"),
       call("void", "llvm.sarvoth.st.tile.depth", "<8 x half> undef, i32 0, i32 0, i32 0"), ""},
      // Accepted by its second alternative, without a message of the first.
      {"fadd.rscale", call("double", "llvm.sarvoth.private.fadd.rscale", "float undef, double undef, i64 0"),
       call("double", "llvm.sarvoth.private.fadd.rscale", "double undef, double undef, i64 0"),
       "Illegal bit size: Result\nIllegal bit size: Argument 1\nIllegal bit size: Argument 2\n"},
      {"alias-analysis metadata",
       call("void", "llvm.sarvoth.barrier", "", ", !tbaa !0", "!0 = !{!1, !1, i64 0}\n!1 = !{!\"root\"}\n"),
       call("void", "llvm.sarvoth.eureka", "i32 0", ", !noalias !0", "!0 = !{!1}\n!1 = distinct !{!1}\n"),
       "AAMDNodes not supported for:"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Rule);
    Verdict Accepted = validate(C.Accepted, true);
    EXPECT_EQ(Accepted.Byte, 1u) << C.Accepted;
    // An accepted call must leave no text at all, not even from an alternative that was tried and
    // did not fit.
    EXPECT_EQ(Accepted.Errors, "");

    Verdict Rejected = validate(C.Rejected, true);
    EXPECT_EQ(Rejected.Byte, 0u) << C.Rejected;
    // This has to be fatal, because dropping the length of the message from a shorter text is out
    // of range. An empty Message matches any text, so for those rows the next check does the work.
    ASSERT_TRUE(StringRef(Rejected.Errors).startswith(C.Message)) << Rejected.Errors;
    StringRef Rest = StringRef(Rejected.Errors).drop_front(strlen(C.Message));
    // LLVM prints an instruction with an indent of two blanks. With an empty Message this demands
    // that the text begins with the dump, so an unexpected message in a silent row fails here.
    EXPECT_TRUE(Rest.startswith("  ")) << "the dump of the call follows: " << Rejected.Errors;
    // The function name closes the report. It is f in every row because both call and varying
    // define @f.
    EXPECT_TRUE(Rest.endswith("\nIn Function: f\n")) << Rejected.Errors;

    // Without a result byte the verdict is written alike and stored nowhere.
    Verdict Unstored = validate(C.Rejected, false);
    // The pass was given a null pointer, so the start value must have survived.
    EXPECT_EQ(Unstored.Byte, 0xaau);
    EXPECT_EQ(Unstored.Errors, Rejected.Errors);
  }
}

// The declarations match the calls, so these modules parse although the intrinsics have too few or
// unusual operands. Each must end in a rejection, which means the rules check the operand count
// before they look at an operand.
TEST(IRValidateTest, CallsOfAnyArityAreJudgedWithoutReadingMissingOperands) {
  struct Case {
    std::string IR;
    // Only the start of the text is compared, so an empty string here accepts any report, unlike
    // in the test above.
    const char *Message;
  };
  // The second row is written out in full because its descriptor word is the parameter %w, not a
  // constant, and call defines @f without parameters. The sitofp.te row has one operand too many
  // rather than too few.
  const Case Cases[] = {
      {call("<4 x half>", "llvm.sarvoth.texture", "float 0.0, float 0.0"), ""},
      {"declare <4 x half> @llvm.sarvoth.texture(float, float, i32, i32, i32)\n"
       "define void @f(i32 %w) {\n"
       "  %r = call <4 x half> @llvm.sarvoth.texture(float 0.0, float 0.0, i32 %w, i32 0, i32 0)\n"
       "  ret void\n}\n",
       ""},
      {call("float", "llvm.sarvoth.ld.varw", ""), ""},
      {call("float", "llvm.sarvoth.ld.var", "i32 0"), "Argument 0 is expected to be a modifier intrinsic, but was: "},
      {call("i32", "llvm.sarvoth.get.global.id", ""), ""},
      {call("i32", "llvm.sarvoth.rotate", "i32 0"), ""},
      {call("float", "llvm.sarvoth.ldexp", "float undef"), ""},
      {call("void", "llvm.sarvoth.atest.mask", "i32 0"), ""},
      {call("float", "llvm.sarvoth.sitofp.te", "i32 0, i32 0"), ""},
      {call("half", "llvm.sarvoth.fptrunc.down", ""), ""},
  };
  for (const Case &C : Cases) {
    Verdict V = validate(C.IR, true);
    EXPECT_EQ(V.Byte, 0u) << C.IR;
    EXPECT_TRUE(StringRef(V.Errors).startswith(C.Message)) << V.Errors;
  }
  // Calls without a type rule may have any shape.
  EXPECT_EQ(validate(call("void", "llvm.sarvoth.eureka", ""), true).Byte, 1u);
  // A name outside the catalogue is accepted even with a vector of seven i3, a type that the rules
  // for known names would have to judge.
  EXPECT_EQ(validate(call("<7 x i3>", "llvm.sarvoth.not.in.the.catalogue", "i1 0"), true).Byte, 1u);
  // With no arguments there is none to find fault with, so abs is accepted. This differs from
  // rotate and ldexp above, where the missing second operand is itself the reason for the
  // rejection.
  EXPECT_EQ(validate(call("i32", "llvm.sarvoth.abs", ""), true).Byte, 1u) << "no argument fails";
}

} // namespace

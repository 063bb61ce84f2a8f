//===- ClccOptionsTest.cpp - Option parsing, per mode ---------------------===//
//
// One table of option texts: for each, the mode, whether the developer class
// is on, the words the text splits into, the status, the recorded option text
// and the exact build log, plus any state the row is about.
//
//===----------------------------------------------------------------------===//

#include "clcc/ClccOptions.h"
#include "clcc/NameHelpers.h"

#include "llvm/Support/FileSystem.h"

#include "gtest/gtest.h"

#include <functional>
#include <string>
#include <vector>

using namespace clcc;

namespace {

using Words = std::vector<std::string>;

// One row is one parse of a fresh ClccOptions. The runner splits Text and compares the words,
// parses Text in Mode, compares status, recorded text, log and mode, and then calls Check for
// state that the other members do not cover. Rows are brace-initialised by position, so reordering
// or inserting a member changes the meaning of the whole table; Check stands last with a default
// so that a row can leave it out.
struct OptionCase {
  OptionMode Mode;
  bool Developer;
  const char *Text;
  // The words are what the splitter yields before an option has taken its value: "-I inc" is two
  // words here and becomes the one recorded option "-Iinc".
  Words ExpectedWords;
  // A refused text gives a status that depends on the mode: 32 for a build, 59 for a compile, 57
  // for a link. Warnings do not count as failure, so rows that expect one still have 0.
  int Status;
  // Recorded options joined by single spaces, with a separate value pulled up to its option. An
  // unknown option is left out, but one that is recognised and then refused for its value or
  // version stays in: "-cl-std=CL1.0" fails and is still recorded.
  const char *Recorded;
  // Compared as a whole, so the order of the messages and the line feed after each one matter.
  const char *Log;
  std::function<void(const ClccOptions &)> Check = nullptr;
};

// Short names keep a row's mode and class readable; Public and Dev are the values of the Developer
// member.
constexpr OptionMode Build = ModeBuild, Compile = ModeCompile, Link = ModeLink;
constexpr bool Public = false, Dev = true;

const char *const UnsupportedCL10 =
    "error: unsupported OpenCL C version 'CL1.0' (currently supported: 'CL1.1', 'CL1.2' and 'CL2.0')\n";

// The table is a function-local static: it is built on the first call and lives until the program
// ends, so the returned reference stays valid. Rows do not depend on one another and can be added
// in any position.
const std::vector<OptionCase> &optionCases() {
  static const std::vector<OptionCase> Cases = {
      // Empty lists keep the defaults; the container request becomes "bc" and "bin".
      {Build, Public, "", {}, 0, "", "",
       [](const ClccOptions &O) {
         EXPECT_EQ(O.containerFlags(), ContainerModule | ContainerBinary | ContainerKernelsExpected);
         // Versions are numbers made of major * 100 + minor * 10: CL1.2, the default, is 120,
         // CL1.1 is 110 and CL2.0 is 200.
         EXPECT_EQ(O.clVersion(), 120);
         // -1 means that no level is selected, which keeps it apart from an explicit "-O 0".
         EXPECT_EQ(O.optLevel(), -1);
         // A successful parse appends these target macros after the user's definitions. The image
         // macro depends on the target's ImageSupport; ConstructionDefaultsAndAccessors clears
         // that field and gets the endian macro alone.
         EXPECT_EQ(O.macros(), (Words{"__ENDIAN_LITTLE__", "__IMAGE_SUPPORT__"}));
       }},
      {Link, Public, " \t\r\n", {}, 0, "", ""},

      // White space of every kind separates words; nothing after a line feed is lost.
      {Build, Public, "  -w   -Werror ", {"-w", "-Werror"}, 0, "-w -Werror", "",
       [](const ClccOptions &O) {
         EXPECT_EQ(O.diagnosticFlags(), DiagNoWarnings | DiagWarningsAsErrors);
       }},
      {Build, Public, "-w\n-Wall\t-DA=1\r\n-Iinc", {"-w", "-Wall", "-DA=1", "-Iinc"}, 0, "-w -Wall -DA=1 -Iinc", "",
       [](const ClccOptions &O) {
         EXPECT_EQ(O.includeDirs(), Words{"inc"});
         // The "\r\n" pair before -Iinc acts as one gap and yields no empty word. The user's A=1
         // comes ahead of the target macros.
         EXPECT_EQ(O.macros(), (Words{"A=1", "__ENDIAN_LITTLE__", "__IMAGE_SUPPORT__"}));
       }},
      {Build, Public, "-w\n-bogus", {"-w", "-bogus"}, 32, "-w", "error: unknown build option '-bogus'\n"},

      // Version requirements.
      {Build, Public, "-cl-std=CL2.0 -cl-uniform-work-group-size", {"-cl-std=CL2.0", "-cl-uniform-work-group-size"},
       0, "-cl-std=CL2.0 -cl-uniform-work-group-size", "",
       [](const ClccOptions &O) {
         EXPECT_EQ(O.clVersion(), 200);
         EXPECT_EQ(O.diagnosticFlags(), DiagUniformWorkGroupSize);
       }},
      {Build, Public, "-cl-uniform-work-group-size", {"-cl-uniform-work-group-size"}, 32,
       "-cl-uniform-work-group-size",
       "error: OpenCL C option '-cl-uniform-work-group-size' requires at least OpenCL C 2.0\n"},
      {Compile, Public, "-cl-std=CL1.1 -g -cl-uniform-work-group-size", {"-cl-std=CL1.1", "-g", "-cl-uniform-work-group-size"},
       59, "-cl-std=CL1.1 -g -cl-uniform-work-group-size",
       "error: OpenCL C option '-cl-uniform-work-group-size' requires at least OpenCL C 2.0\n"
       "error: OpenCL C option '-g' requires at least OpenCL C 2.0\n",
       [](const ClccOptions &O) {
         // The version requirements are checked once the words have been read, in an order of
         // their own: -g is written before -cl-uniform-work-group-size but reported after it. That
         // is also why both options are already recorded when the parse fails.
         EXPECT_EQ(O.macros(), Words{}) << "a failed check skips the target macros";
       }},
      {Build, Public, "-cl-std=CL2.0 -g", {"-cl-std=CL2.0", "-g"}, 0, "-cl-std=CL2.0 -g", "",
       [](const ClccOptions &O) { EXPECT_TRUE(O.containerFlags() & ContainerDebugInfo); }},
      {Build, Public, "-create-library", {"-create-library"}, 0, "-create-library", "",
       [](const ClccOptions &O) { EXPECT_EQ(O.toolFlags(), ToolCreateLibrary); }},
      {Link, Public, "-create-library -enable-link-options -cl-fast-relaxed-math",
       {"-create-library", "-enable-link-options", "-cl-fast-relaxed-math"}, 0,
       "-create-library -enable-link-options -cl-fast-relaxed-math", "",
       [](const ClccOptions &O) {
         EXPECT_EQ(O.toolFlags(), ToolCreateLibrary | ToolEnableLinkOptions);
         // -cl-fast-relaxed-math switches on the whole group: its own flag, finite-only, and the
         // three flags that -cl-unsafe-math-optimizations gives in a later row. A change to that
         // group has to be made in both expectations.
         EXPECT_EQ(O.mathFlags(), MathMadEnable | MathNoSignedZeros | MathUnsafeOptimizations | MathFiniteOnly |
                                      MathFastRelaxed);
         // The macro for relaxed math is added while the words are read, so it comes before the
         // target macros, which follow at the end of a good parse.
         EXPECT_EQ(O.macros(), (Words{"__FAST_RELAXED_MATH__", "__ENDIAN_LITTLE__", "__IMAGE_SUPPORT__"}));
       }},

      // Missing values: the message, then the unknown-option message for the same argument.
      {Compile, Public, "-w -D", {"-w", "-D"}, 59, "-w",
       "error: -D parameter missing\nerror: unknown compile option '-D'\n"},
      {Build, Public, "-I", {"-I"}, 32, "", "error: -I parameter missing\nerror: unknown build option '-I'\n"},
      {Link, Public, "-O", {"-O"}, 57, "", "error: unknown link option '-O'\n"},
      {Build, Public, "-O", {"-O"}, 32, "", "error: -O parameter missing\nerror: unknown build option '-O'\n"},

      // Values: attached, in the next word, or empty after a final "=".
      {Build, Public, "-I inc -D X=2 -I=y", {"-I", "inc", "-D", "X=2", "-I=y"}, 0, "-Iinc -DX=2 -I=y", "",
       [](const ClccOptions &O) { EXPECT_EQ(O.includeDirs(), (Words{"inc", "=y"})); }},
      {Build, Public, "-D -w", {"-D", "-w"}, 0, "-D-w", "",
       [](const ClccOptions &O) { EXPECT_EQ(O.diagnosticFlags(), 0); }},
      {Build, Public, "-Dfoo -Ibar -w", {"-Dfoo", "-Ibar", "-w"}, 0, "-Dfoo -Ibar -w", ""},

      // A definition must not splice the next prelude line on or comment it out.
      {Build, Public, "-DX=\\ -DY=2", {"-DX=\\", "-DY=2"}, 32, "-DX=\\",
       "error: macro definition 'X=\\' does not end on its own line\n"},
      {Compile, Public, "-DA=C:\\dir\\ -DB=2", {"-DA=C:\\dir\\", "-DB=2"}, 59, "-DA=C:\\dir\\",
       "error: macro definition 'A=C:\\dir\\' does not end on its own line\n"},
      {Build, Public, "-DA=/* -DB=*/ -DC=3", {"-DA=/*", "-DB=*/", "-DC=3"}, 32, "-DA=/*",
       "error: macro definition 'A=/*' does not end on its own line\n"},
      {Build, Public, "-DT=x?\?/", {"-DT=x?\?/"}, 32, "-DT=x?\?/",
       "error: macro definition 'T=x?\?/' does not end on its own line\n"},
      {Build, Public, "-DA=/*x*/1 -DB=\"/*\" -DC='\\'' -DD=a//b -DE=\"\\\"/*\"*/",
       {"-DA=/*x*/1", "-DB=\"/*\"", "-DC='\\''", "-DD=a//b", "-DE=\"\\\"/*\"*/"}, 0,
       "-DA=/*x*/1 -DB=\"/*\" -DC='\\'' -DD=a//b -DE=\"\\\"/*\"*/", "",
       [](const ClccOptions &O) {
         // These definitions look like the refused ones but do end on their line. A's comment is
         // closed; B's opener is inside a string; the quote in C is escaped, so the character
         // literal ends properly; D's line comment stops at the line end anyway. In E the escaped
         // quote does not close the string, so the opener after it is still string text and the
         // closer behind the string closes nothing.
         EXPECT_EQ(O.macros(), (Words{"A=/*x*/1", "B=\"/*\"", "C='\\''", "D=a//b", "E=\"\\\"/*\"*/",
                                      "__ENDIAN_LITTLE__", "__IMAGE_SUPPORT__"}));
       }},

      // Optimisation levels.
      {Build, Public, "-O3", {"-O3"}, 0, "-O3", "", [](const ClccOptions &O) { EXPECT_EQ(O.optLevel(), 3); }},
      {Build, Public, "-O 0", {"-O", "0"}, 0, "-O0", "", [](const ClccOptions &O) { EXPECT_EQ(O.optLevel(), 0); }},
      {Build, Public, "-O2x", {"-O2x"}, 0, "-O2x", "", [](const ClccOptions &O) { EXPECT_EQ(O.optLevel(), 2); }},
      {Build, Public, "-O3 -Ofast -w", {"-O3", "-Ofast", "-w"}, 0, "-O3 -Ofast -w",
       "warning: ignoring invalid optimization level 'fast'\n",
       [](const ClccOptions &O) {
         // The invalid level does not leave the earlier -O3 in force: the level goes from 3 back
         // to -1.
         EXPECT_EQ(O.optLevel(), -1);
         EXPECT_EQ(O.diagnosticFlags(), DiagNoWarnings) << "parsing goes on after the warning";
       }},
      {Build, Public, "-O99999999999", {"-O99999999999"}, 0, "-O99999999999",
       "warning: ignoring invalid optimization level '99999999999'\n"},

      // OpenCL C options, their modes and their messages.
      {Build, Public, "-cl-std=CL1.0", {"-cl-std=CL1.0"}, 32, "-cl-std=CL1.0", UnsupportedCL10,
       [](const ClccOptions &O) { EXPECT_EQ(O.clVersion(), 120); }},
      {Build, Public, "-cl-std=", {"-cl-std="}, 32, "-cl-std=",
       "error: unsupported OpenCL C version '' (currently supported: 'CL1.1', 'CL1.2' and 'CL2.0')\n"},
      {Build, Public, "-cl-std CL1.2", {"-cl-std", "CL1.2"}, 32, "", "error: unknown OpenCL C option '-cl-std'\n"},
      {Build, Public, "-cl-foo", {"-cl-foo"}, 32, "", "error: unknown OpenCL C option '-cl-foo'\n"},
      {Link, Public, "-cl-opt-disable", {"-cl-opt-disable"}, 57, "", "error: unknown OpenCL C option '-cl-opt-disable'\n"},
      {Link, Public, "-cl-std=CL2.0", {"-cl-std=CL2.0"}, 57, "", "error: unknown OpenCL C option '-cl-std=CL2.0'\n"},
      {Compile, Public,
       "-cl-single-precision-constant -cl-denorms-are-zero -cl-opt-disable -cl-mad-enable -cl-no-signed-zeros "
       "-cl-finite-math-only -cl-zov-svm -cl-zov-non-uniform-work-group-size -cl-std=CL1.1",
       {"-cl-single-precision-constant", "-cl-denorms-are-zero", "-cl-opt-disable", "-cl-mad-enable",
        "-cl-no-signed-zeros", "-cl-finite-math-only", "-cl-zov-svm", "-cl-zov-non-uniform-work-group-size",
        "-cl-std=CL1.1"},
       0,
       "-cl-single-precision-constant -cl-denorms-are-zero -cl-opt-disable -cl-mad-enable -cl-no-signed-zeros "
       "-cl-finite-math-only -cl-zov-svm -cl-zov-non-uniform-work-group-size -cl-std=CL1.1",
       "",
       [](const ClccOptions &O) {
         // The options of this row spread over three separate flag sets, and each set is compared
         // for equality, so a flag that lands in the wrong set fails the row.
         EXPECT_EQ(O.mathFlags(), MathSinglePrecisionConstant | MathDenormsAreZero | MathOptDisable | MathMadEnable |
                                      MathNoSignedZeros | MathFiniteOnly);
         EXPECT_EQ(O.toolFlags(), ToolSvm);
         EXPECT_EQ(O.diagnosticFlags(), DiagNonUniformWorkGroupSize);
         // CL1.1 is enough for -cl-denorms-are-zero in a compile. In a link the same option
         // requires 1.2, as ParsingIsCumulativeAcrossCalls expects, so requirements depend on the
         // mode as well as on the option.
         EXPECT_EQ(O.clVersion(), 110);
       }},
      {Build, Public, "-cl-unsafe-math-optimizations", {"-cl-unsafe-math-optimizations"}, 0,
       "-cl-unsafe-math-optimizations", "",
       [](const ClccOptions &O) {
         // One option sets three flags: its own, and those for mad and for signed zeros.
         EXPECT_EQ(O.mathFlags(), MathMadEnable | MathNoSignedZeros | MathUnsafeOptimizations);
       }},
      {Build, Public, "-cl-strict-aliasing", {"-cl-strict-aliasing"}, 0, "-cl-strict-aliasing",
       "warning: ignoring deprecated OpenCL C option '-cl-strict-aliasing'\n"},
      {Build, Public, "-cl-kernel-arg-info -fno-kernel-unroller -fno-dim-interchange -fno-kernel-vectorizer",
       {"-cl-kernel-arg-info", "-fno-kernel-unroller", "-fno-dim-interchange", "-fno-kernel-vectorizer"}, 0,
       "-cl-kernel-arg-info -fno-kernel-unroller -fno-dim-interchange -fno-kernel-vectorizer", "",
       [](const ClccOptions &O) {
         // These four options are accepted and recorded without a warning, yet leave the three
         // flag sets at zero.
         EXPECT_EQ(O.mathFlags(), 0);
         EXPECT_EQ(O.diagnosticFlags(), 0);
         EXPECT_EQ(O.toolFlags(), 0);
       }},

      // Ignored optimisation options warn and are recorded.
      {Build, Public,
       "-fkernel-unroller -fkernel-unroller=4 -fkernel-unroller-stride -fkernel-unroller-stride=2 "
       "-fkernel-vectorizer -fkernel-vectorizer= -fbasic-block-vectorizer",
       {"-fkernel-unroller", "-fkernel-unroller=4", "-fkernel-unroller-stride", "-fkernel-unroller-stride=2",
        "-fkernel-vectorizer", "-fkernel-vectorizer=", "-fbasic-block-vectorizer"},
       0,
       "-fkernel-unroller -fkernel-unroller=4 -fkernel-unroller-stride -fkernel-unroller-stride=2 "
       "-fkernel-vectorizer -fkernel-vectorizer= -fbasic-block-vectorizer",
       "warning: optimisation option '-fkernel-unroller' ignored for this architecture\n"
       "warning: optimisation option '-fkernel-unroller' ignored for this architecture\n"
       "warning: optimisation option '-fkernel-unroller-stride' ignored for this architecture\n"
       "warning: optimisation option '-fkernel-unroller-stride' ignored for this architecture\n"
       "warning: optimisation option '-fkernel-vectorizer' ignored for this architecture\n"
       "warning: optimisation option '-fkernel-vectorizer' ignored for this architecture\n"
       "warning: optimisation option '-fbasic-block-vectorizer' ignored for this architecture\n"},

      // Unknown options, by mode; the first error ends the loop.
      {Compile, Public, "-create-library", {"-create-library"}, 59, "", "error: unknown compile option '-create-library'\n"},
      {Link, Public, "-w", {"-w"}, 57, "", "error: unknown link option '-w'\n"},
      {Build, Public, "-bogus -cl-std=CL1.0", {"-bogus", "-cl-std=CL1.0"}, 32, "",
       "error: unknown build option '-bogus'\n"},
      {Build, Public, "main.cl", {"main.cl"}, 32, "", "error: unknown build option 'main.cl'\n"},
      {Build, Public, "-emit=bc", {"-emit=bc"}, 32, "", "error: unknown build option '-emit=bc'\n"},
      {Build, Public, "-v", {"-v"}, 32, "", "error: unknown build option '-v'\n"},
      {Build, Public, "-W", {"-W"}, 32, "", "error: unknown build option '-W'\n"},

      // The pass-sequence class is on for every object; those options are not recorded.
      {Build, Public, "-pass-sequence=a,b -pass-sequence-from-file=seq.txt",
       {"-pass-sequence=a,b", "-pass-sequence-from-file=seq.txt"}, 0, "", "",
       [](const ClccOptions &O) {
         // The value is kept as one string, comma included, unlike the list after -emit=, which is
         // taken apart at its commas.
         EXPECT_EQ(O.passSequence(), "a,b");
         EXPECT_EQ(O.passSequenceFile(), "seq.txt");
       }},

      // Developer options.
      {Build, Dev, "-emit=bc,asm", {"-emit=bc,asm"}, 0, "", "",
       [](const ClccOptions &O) { EXPECT_EQ(O.emitFlags(), 0x410u); }},
      {Build, Dev, "-emit=bc,,bogus,asm,x -w", {"-emit=bc,,bogus,asm,x", "-w"}, 32, "",
       "error: unknown emit option \"bogus\"\nerror: unknown emit option \"x\"\n",
       [](const ClccOptions &O) {
         // A bad name does not stop the rest of the list: both "bogus" and "x" are reported and
         // asm between them still counts. The value is the 0x410 that "bc,asm" gives in the row
         // above plus 0x800. The empty item between the two commas draws no message.
         EXPECT_EQ(O.emitFlags(), 0xc10u);
         EXPECT_EQ(O.diagnosticFlags(), 0) << "the loop stopped after the -emit= argument";
       }},
      {Build, Dev, "-emit=bin", {"-emit=bin"}, 0, "", "",
       [](const ClccOptions &O) {
         EXPECT_EQ(O.emitFlags(), uint32_t(EmitBinary));
         EXPECT_TRUE(O.containerFlags() & ContainerKernelsExpected);
       }},
      {Build, Dev, "", {}, 0, "", "",
       [](const ClccOptions &O) {
         // For a developer object the default request is filled in by the parse: after
         // resetParsedState its container flags are 0, as ResetClearsSelectionsAndKeepsLists
         // checks.
         EXPECT_EQ(O.containerFlags(), ContainerModule | ContainerBinary | ContainerKernelsExpected);
         EXPECT_EQ(O.target().CoreId, 0xd0000u);
         EXPECT_EQ(O.target().PointerWidth, 64u);
       }},
      {Build, Dev, "-container=bc -container=bin", {"-container=bc", "-container=bin"}, 0, "", "",
       [](const ClccOptions &O) {
         // Repeated -container= options add up. The next row asks for bc alone and gets just
         // ContainerModule, so ContainerKernelsExpected comes in with the bin request here.
         EXPECT_EQ(O.containerFlags(), ContainerModule | ContainerBinary | ContainerKernelsExpected);
       }},
      {Build, Dev, "-container=bc", {"-container=bc"}, 0, "", "",
       [](const ClccOptions &O) { EXPECT_EQ(O.containerFlags(), ContainerModule); }},
      {Build, Dev, "-w -container=none -container=bin", {"-w", "-container=none", "-container=bin"}, 32, "",
       "error: cannot request -container=none with other container options\n",
       [](const ClccOptions &O) { EXPECT_EQ(O.recordedOptions(), Words{"-w"}) << "recorded, but not given out"; }},
      {Build, Dev, "-w -container=none", {"-w", "-container=none"}, 0, "", ""},
      {Build, Dev, "-container=cl", {"-container=cl"}, 32, "", "error: cannot request for container with source code only\n"},
      {Build, Dev, "-container=cl -container=bin", {"-container=cl", "-container=bin"}, 0, "", ""},
      {Build, Dev, "-container=obj", {"-container=obj"}, 32, "", "error: invalid chunk name '-container=obj'\n"},
      {Build, Dev, "-verify", {"-verify"}, 0, "", "",
       [](const ClccOptions &O) {
         // -verify is not a container request of its own, so the defaults bc and bin are still
         // filled in beside its flag.
         EXPECT_EQ(O.containerFlags(), ContainerVerify | ContainerModule | ContainerBinary | ContainerKernelsExpected);
       }},
      {Build, Dev, "-b sarvoth", {"-b", "sarvoth"}, 0, "", "",
       [](const ClccOptions &O) { EXPECT_EQ(O.target().PointerWidth, 64u); }},
      {Build, Dev, "-bsarvoth32", {"-bsarvoth32"}, 0, "", "",
       [](const ClccOptions &O) { EXPECT_EQ(O.target().PointerWidth, 32u); }},
      {Build, Dev, "-b amd64", {"-b", "amd64"}, 32, "", "error: invalid target name '-b amd64'\n"},
      {Build, Dev, "-b", {"-b"}, 32, "", "error: -b parameter missing\nerror: unknown build option '-b'\n"},
      {Compile, Dev, "-w -o", {"-w", "-o"}, 59, "-w", "error: -o parameter missing\nerror: unknown compile option '-o'\n"},
      {Build, Dev, "-core=p11 -revision=r0p1", {"-core=p11", "-revision=r0p1"}, 0, "", "",
       [](const ClccOptions &O) {
         // The revision fills the low 16 bits of the core id, major number in the upper byte and
         // minor in the lower: r0p1 on 0xd0000 gives 0xd0001, and r1p0 in
         // CallerStreamReceivesTheLog gives 0xd0100.
         EXPECT_EQ(O.target().CoreId, 0xd0001u);
         EXPECT_EQ(O.getCoreInfo().getRevision(), "r0p1");
       }},
      {Build, Dev, "-core=tZIx", {"-core=tZIx"}, 0, "", "",
       [](const ClccOptions &O) { EXPECT_EQ(O.target().CoreId, 0x110000u); }},
      {Build, Dev, "-core=p21 -revision=r1p0", {"-core=p21", "-revision=r1p0"}, 32, "",
       "error: unrecognised core/revision combination\n"},
      {Build, Dev, "-revision=r0p0", {"-revision=r0p0"}, 32, "", "error: unrecognised core/revision combination\n"},
      {Build, Dev, "main.cl -o out.bin -kernel=b -kernel=a -kernel=b -v other.cl",
       {"main.cl", "-o", "out.bin", "-kernel=b", "-kernel=a", "-kernel=b", "-v", "other.cl"}, 0, "", "",
       [](const ClccOptions &O) {
         // For the developer class a word without a dash is an input file, kept in the order
         // given; the public class refuses the same "main.cl" as an unknown option. "out.bin" is
         // missing from the list because -o has already taken it as its value.
         EXPECT_EQ(O.inputFiles(), (Words{"main.cl", "other.cl"}));
         EXPECT_EQ(O.outputFile(), "out.bin");
         // Kernel names form a set, so the second "b" disappears and the order of the options is
         // lost.
         EXPECT_EQ(O.kernelNames(), (std::set<std::string>{"a", "b"}));
         EXPECT_EQ(O.toolFlags(), ToolVerbose);
       }},
      {Build, Dev,
       "-verbose -XINITIALIZE_REGISTER_VALUES -print-build-info -print-default-target -allow-noinline "
       "-print-pass-sequence -print-available-passes",
       {"-verbose", "-XINITIALIZE_REGISTER_VALUES", "-print-build-info", "-print-default-target", "-allow-noinline",
        "-print-pass-sequence", "-print-available-passes"},
       0, "", "",
       [](const ClccOptions &O) {
         EXPECT_EQ(O.toolFlags(), ToolVerbose | ToolInitializeRegisterValues | ToolPrintBuildInfo | ToolPrintDefaultTarget);
         // The two pass-printing options are kept with the math flags, not with the tool flags
         // that hold the other print options.
         EXPECT_EQ(O.mathFlags(), MathPrintPassSequence | MathPrintAvailablePasses);
         // Tests the single bit, since the default container flags are set beside it.
         EXPECT_TRUE(O.containerFlags() & ContainerAllowNoinline);
       }},
      {Link, Dev, "-emit=linker", {"-emit=linker"}, 57, "", "error: unknown link option '-emit=linker'\n"},
      {Compile, Dev, "-unknown", {"-unknown"}, 59, "", "error: unknown compile option '-unknown'\n"},
  };
  return Cases;
}

TEST(ClccOptionsTest, OptionTextsPerMode) {
  // Indexed by the mode's numeric value, so the names must stay in the order of the enumerators,
  // compile, link, build, or a failure is reported under the wrong mode.
  static const char *const ModeNames[] = {"compile", "link", "build"};
  for (const OptionCase &C : optionCases()) {
    // Names the row in each failure message, as the checks below share the same source lines for
    // the whole table. They are EXPECT checks, so one bad row does not hide those after it.
    SCOPED_TRACE(std::string(ModeNames[C.Mode]) + (C.Developer ? " (developer)" : "") + ": \"" + C.Text + "\"");
    // The splitter is checked by itself first, which tells a wrong split from a wrong parse of
    // correct words.
    Words Split = splitOptionText(C.Text);
    EXPECT_EQ(Split, C.ExpectedWords);

    // Target and options are made anew for each row because parsing is cumulative: a shared object
    // would carry lists, version and log into the next row.
    ClccTargetDesc Target;
    ClccOptions Options(Target, C.Developer);
    EXPECT_EQ(Options.parseOptionText(C.Text, C.Mode), C.Status);
    // This is the text given out, not the stored list. Rows with -container=none expect it to be
    // empty even after -w, and one of them checks that recordedOptions still holds that word.
    EXPECT_EQ(Options.getRecordedOptions(), C.Recorded);
    EXPECT_EQ(Options.getBuildLog(), C.Log);
    EXPECT_EQ(Options.mode(), C.Mode);
    // Calling an empty std::function throws, so rows without a Check must be skipped here.
    if (C.Check)
      C.Check(Options);
  }
}

TEST(ClccOptionsTest, ParsingIsCumulativeAcrossCalls) {
  ClccOptions Options(ClccTargetDesc(), false);
  // A compile on the object lowers the version; a later link then fails the
  // requirements of its OpenCL C 1.2 options, one message each, in order.
  ASSERT_EQ(Options.parse(splitOptionText("-cl-std=CL1.1 -DX"), ModeCompile), 0);
  // Fails because the version 110 chosen by the compile is still in force; a fresh object would
  // start at 120.
  EXPECT_EQ(Options.parse(splitOptionText("-cl-fast-relaxed-math -create-library -cl-denorms-are-zero"), ModeLink),
            57);
  // The order belongs to the checks, not to the text: -cl-fast-relaxed-math is the first word and
  // the last message.
  EXPECT_EQ(Options.getBuildLog(), "error: OpenCL C option '-create-library' requires at least OpenCL C 1.2\n"
                                   "error: OpenCL C option '-cl-denorms-are-zero' requires at least OpenCL C 1.2\n"
                                   "error: OpenCL C option '-cl-fast-relaxed-math' requires at least OpenCL C 1.2\n");
  // The error status follows the mode of the latest parse, whether or not it failed: it is 57
  // after the link and 32 after the successful build below.
  EXPECT_EQ(Options.optionErrorStatus(), 57);

  // Lists keep growing and the target macros are added by every good parse.
  ASSERT_EQ(Options.parse(splitOptionText("-DY"), ModeBuild), 0);
  // The list shows the three parses in turn. The compile added X and the two target macros; the
  // failed link added __FAST_RELAXED_MATH__ while reading its words but no target macros; the
  // build added Y and the two target macros again. Duplicates are kept.
  EXPECT_EQ(Options.macros(),
            (Words{"X", "__ENDIAN_LITTLE__", "__IMAGE_SUPPORT__", "__FAST_RELAXED_MATH__", "Y", "__ENDIAN_LITTLE__",
                   "__IMAGE_SUPPORT__"}));
  // The options of the failed link are in the text too, since they were recorded before the
  // version check refused them.
  EXPECT_EQ(Options.getRecordedOptions(), "-cl-std=CL1.1 -DX -cl-fast-relaxed-math -create-library "
                                          "-cl-denorms-are-zero -DY");
  EXPECT_EQ(Options.clVersion(), 110);
  EXPECT_EQ(Options.optionErrorStatus(), 32);
}

TEST(ClccOptionsTest, ResetClearsSelectionsAndKeepsLists) {
  ClccOptions Options(ClccTargetDesc(), false);
  // Picks a non-default value for most of the state checked below, so that a selection the reset
  // forgets shows up.
  ASSERT_EQ(Options.parse(splitOptionText("-cl-std=CL2.0 -g -O1 -cl-fast-relaxed-math -w -Iinc -create-library"),
                          ModeBuild),
            0);
  Options.resetParsedState();
  EXPECT_EQ(Options.clVersion(), 120);
  EXPECT_EQ(Options.optLevel(), -1);
  EXPECT_EQ(Options.mathFlags(), 0);
  EXPECT_EQ(Options.diagnosticFlags(), 0);
  EXPECT_EQ(Options.toolFlags(), 0);
  EXPECT_EQ(Options.emitFlags(), 0u);
  // Back to the value a public object has after construction; the module and binary flags that the
  // parse had added are gone until the next parse.
  EXPECT_EQ(Options.containerFlags(), ContainerKernelsExpected);
  EXPECT_EQ(Options.includeDirs(), Words{"inc"});
  // The seven words of the text are seven recorded options, and the reset leaves them in place
  // along with the include directories and the mode.
  EXPECT_EQ(Options.recordedOptions().size(), 7u);
  EXPECT_EQ(Options.mode(), ModeBuild);

  ClccOptions Developer(ClccTargetDesc(), true);
  Developer.resetParsedState();
  EXPECT_EQ(Developer.containerFlags(), 0);
}

TEST(ClccOptionsTest, ConstructionDefaultsAndAccessors) {
  ClccTargetDesc Target;
  Target.PointerWidth = 64;
  Target.CoreId = 0xe0001;
  Target.ImageSupport = 0;
  // The target differs from the defaults in core id and image support, so the checks below can
  // tell a kept value from one that was filled in.
  ClccOptions Options(Target, false);
  EXPECT_EQ(Options.optionClasses(), ClassPublic | ClassPassSequence);
  EXPECT_FALSE(Options.collectStatistics());
  // Read before the first parse: the module and binary requests are not there yet.
  EXPECT_EQ(Options.containerFlags(), ContainerKernelsExpected);
  EXPECT_EQ(Options.target().PointerWidth, 64u);
  ASSERT_EQ(Options.parse({}, ModeBuild), 0);
  EXPECT_EQ(Options.macros(), Words{"__ENDIAN_LITTLE__"}) << "no image support, no macro";
  EXPECT_EQ(Options.target().CoreId, 0xe0001u) << "the public class never changes the target";
  // With a full mask this asks whether an emit flag is set at all, because one common bit is
  // enough for hasFlag.
  EXPECT_FALSE(Options.hasFlag(0xffffffff));

  ClccOptions Developer(Target, true);
  EXPECT_EQ(Developer.optionClasses(), ClassPublic | ClassDeveloper | ClassPassSequence);
  EXPECT_TRUE(Developer.collectStatistics());
  ASSERT_EQ(Developer.parse(splitOptionText("-emit=asm,opts"), ModeBuild), 0);
  EXPECT_TRUE(Developer.hasFlag(EmitAsm));
  // True although EmitFrontend was not requested, as the next line confirms: the mask matches when
  // one of its bits is set, not when all are.
  EXPECT_TRUE(Developer.hasFlag(EmitFrontend | EmitOpts));
  EXPECT_FALSE(Developer.hasFlag(EmitFrontend));

  Options.addMathFlags(MathOptDisable);
  EXPECT_EQ(Options.mathFlags(), MathOptDisable);
}

// Covers the constructor that takes a stream, which developerKernelBinaries also uses. It turns
// the developer class on without being asked, so -core, -revision and -b are accepted here.
TEST(ClccOptionsTest, CallerStreamReceivesTheLog) {
  std::string Text;
  llvm::raw_string_ostream Stream(Text);
  ClccOptions Options(Stream);
  EXPECT_EQ(Options.optionClasses(), ClassPublic | ClassDeveloper | ClassPassSequence);
  EXPECT_EQ(Options.parse(splitOptionText("-Ofast -core=p11 -revision=r1p0 -b sarvoth32"), ModeBuild), 0);
  // Text is read without a flush, so messages must have reached the string by the time parse
  // returns.
  EXPECT_EQ(Text, "warning: ignoring invalid optimization level 'fast'\n");
  EXPECT_EQ(Options.getBuildLog(), "") << "the object owns no log text";
  EXPECT_EQ(Options.target().CoreId, 0xd0100u);
  EXPECT_EQ(Options.target().PointerWidth, 32u);
  EXPECT_EQ(Options.target().Language, 1u);
  // The warning is also kept in the diagnostics object, so callers can examine it even though
  // getBuildLog is empty.
  EXPECT_EQ(Options.diagnostics().warnings().size(), 1u);
}

TEST(ClccOptionsTest, KernelStatsFileMustNotExist) {
  llvm::SmallString<128> Existing;
  // Creates the file on disk as well as choosing its name; its existence is what makes the first
  // parse fail. The call returns an error code, so false means success.
  ASSERT_FALSE(llvm::sys::fs::createTemporaryFile("clcc-stats", "txt", Existing));
  std::string Arg = "-kernel-stats=" + std::string(Existing);
  {
    ClccOptions Options(ClccTargetDesc(), true);
    EXPECT_EQ(Options.parse({Arg, "-w"}, ModeCompile), 59);
    EXPECT_EQ(Options.getBuildLog(), "error: kernel statistics file already exists " + std::string(Existing) + "\n");
    // A refused file name must not leave the request switched on.
    EXPECT_FALSE(Options.kernelStatsRequested());
  }
  // Frees the path so that the same argument succeeds in the second block; the two parses then
  // differ in whether the file exists.
  llvm::sys::fs::remove(Existing);
  {
    ClccOptions Options(ClccTargetDesc(), true);
    EXPECT_EQ(Options.parse({Arg}, ModeCompile), 0);
    EXPECT_TRUE(Options.kernelStatsRequested());
    EXPECT_EQ(Options.kernelStatsFile(), std::string(Existing));
    EXPECT_FALSE(llvm::sys::fs::exists(Existing)) << "parsing creates no file";
  }
}

} // namespace

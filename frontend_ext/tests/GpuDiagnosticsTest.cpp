//===- GpuDiagnosticsTest.cpp - Attribute, pragma and gate diagnostics ----===//
//
// Every diagnostic of the compiler's attributes, extension pragmas, call gate,
// initialiser checks and unroll hints, with its exact text, class and place,
// and the build's status. The whole list of diagnostics of each program is
// compared, so a diagnostic given twice fails as well as a missing one.
//
//===----------------------------------------------------------------------===//

#include "FrontendTestUtil.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/Support/Regex.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

using namespace clcc;
using namespace llvm;

namespace {

/// "line:column: level: text" of every error and warning in the log.
std::vector<std::string> diagnosticsOf(StringRef Log) {
  // The pattern is anchored at both ends and wants the level right after the position, so notes,
  // source excerpts and caret lines drop out. A "fatal error" line would not match either and
  // would show up through the status alone. The regex is static to be compiled once for the many
  // cases.
  static const Regex Line("^<source>:([0-9]+:[0-9]+): (error|warning): (.*)$");
  std::vector<std::string> Result;
  SmallVector<StringRef, 64> Lines;
  // The pieces point into Log and are not copies; the strings put into the result are. Empty
  // pieces, such as the one after a final newline, simply do not match.
  Log.split(Lines, '\n');
  for (StringRef L : Lines) {
    // Group 0 is the whole line, so the parts start at 1: position, level and text.
    // "<source>:1:26: error: X" thus becomes "1:26: error: X".
    SmallVector<StringRef, 4> Groups;
    if (Line.match(L, &Groups))
      Result.push_back((Groups[1] + ": " + Groups[2] + ": " + Groups[3]).str());
  }
  return Result;
}

// One program with the outcome expected of it. Rows are filled in by position, so the order of the
// fields matters to the tables below.
struct DiagnosticCase {
  const char *Name;
  const char *Options;
  const char *Source;
  // 0 for a build that succeeds and 60 for one with errors. Warnings alone leave it at 0, as in
  // the row that applies 64 and then 128.
  int Status;
  // Compared as a whole and in the order of the log; an empty list demands that there be no error
  // or warning.
  std::vector<std::string> Diagnostics;
};

// Compiles the programs one by one and goes on after a mismatch, so that a single run shows the
// failing rows together, each under its name.
void runCases(const std::vector<DiagnosticCase> &Cases) {
  for (const DiagnosticCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A new context for each program keeps LLVM state from passing between cases. It is declared
    // before the compilation result so that it is destroyed after it, as a module must not outlive
    // its context.
    LLVMContext Context;
    Compilation C = compileProgram(Context, Case.Source, Case.Options);
    EXPECT_EQ(C.Status, Case.Status) << C.Log;
    EXPECT_EQ(diagnosticsOf(C.Log), Case.Diagnostics) << C.Log;
  }
}

#define HINT_PRAGMA "#pragma OPENCL EXTENSION cl_zov_thread_limit_hint : enable\n"

// Diagnostics point at the attribute's name: after "kernel __attribute__((" that is column 23, and
// after "constant int x __attribute__((" it is 31. The value that is too wide is the exception and
// is reported at the argument, column 45, since the name takes columns 23 to 43 and the
// parenthesis 44.
TEST(GpuDiagnosticsTest, Attributes) {
  // A repeated hint warns at the second attribute, and only if the values differ: 64 then 128
  // gives a warning at column 50, 64 then 64 nothing. On a variable the hint is an error, while
  // opencl_version and opencl_extension merely warn. The width limit is tested with 0x100000000,
  // or 4294967296, the first value that does not fit in 32 bits. A wide string is refused with the
  // same message as a number.
  runCases({
      {"hint without the pragma",
       "",
       "kernel __attribute__((zov_thread_limit_hint(64))) void k(global int *p) {}",
       60,
       {"1:23: error: 'zov_thread_limit_hint' attribute is not supported for this target"}},
      {"hint after the pragma",
       "",
       HINT_PRAGMA "kernel __attribute__((zov_thread_limit_hint(64))) void k(global int *p) {}",
       0,
       {}},
      {"hint after the pragma is disabled again",
       "",
       HINT_PRAGMA "#pragma OPENCL EXTENSION cl_zov_thread_limit_hint : disable\n"
                   "kernel __attribute__((zov_thread_limit_hint(64))) void k(global int *p) {}",
       60,
       {"3:23: error: 'zov_thread_limit_hint' attribute is not supported for this target"}},
      {"64 then 128",
       "",
       HINT_PRAGMA
       "kernel __attribute__((zov_thread_limit_hint(64), zov_thread_limit_hint(128))) void k(global int *p) {}",
       0,
       {"2:50: warning: attribute 'zov_thread_limit_hint' is already applied with different parameters"}},
      {"64 then 64",
       "",
       HINT_PRAGMA
       "kernel __attribute__((zov_thread_limit_hint(64), zov_thread_limit_hint(64))) void k(global int *p) {}",
       0,
       {}},
      {"hint on a variable",
       "",
       HINT_PRAGMA "constant int x __attribute__((zov_thread_limit_hint(64))) = 1;",
       60,
       {"2:31: error: 'zov_thread_limit_hint' attribute only applies to functions"}},
      {"the subject is checked before the extension",
       "",
       "constant int x __attribute__((zov_thread_limit_hint(64))) = 1;",
       60,
       {"1:31: error: 'zov_thread_limit_hint' attribute only applies to functions"}},
      {"version on a variable",
       "",
       "constant int x __attribute__((opencl_version(2))) = 1;",
       0,
       {"1:31: warning: 'opencl_version' attribute only applies to functions"}},
      {"extension on a variable",
       "",
       "constant int x __attribute__((opencl_extension(\"a\"))) = 1;",
       0,
       {"1:31: warning: OpenCL extension attribute can only be used with function"}},
      {"extension text that is a number",
       "",
       "void f(void) __attribute__((opencl_extension(42)));",
       60,
       {"1:29: error: 'opencl_extension' attribute requires parameter 1 to be a string"}},
      {"extension text that is a wide string",
       "",
       "void f(void) __attribute__((opencl_extension(L\"a\")));",
       60,
       {"1:29: error: 'opencl_extension' attribute requires parameter 1 to be a string"}},
      {"two hint arguments",
       "",
       HINT_PRAGMA "kernel __attribute__((zov_thread_limit_hint(1, 2))) void k(global int *p) {}",
       60,
       {"2:23: error: 'zov_thread_limit_hint' attribute takes one argument"}},
      {"hint without argument",
       "",
       HINT_PRAGMA "kernel __attribute__((zov_thread_limit_hint)) void k(global int *p) {}",
       60,
       {"2:23: error: 'zov_thread_limit_hint' attribute takes one argument"}},
      {"hint wider than 32 bits",
       "",
       HINT_PRAGMA "kernel __attribute__((zov_thread_limit_hint(0x100000000))) void k(global int *p) {}",
       60,
       {"2:45: error: integer constant expression evaluates to value 4294967296 that cannot be represented in a "
        "32-bit unsigned integer type"}},
      {"hint that is not a constant",
       "",
       HINT_PRAGMA "int g(void);\nkernel __attribute__((zov_thread_limit_hint(g()))) void k(global int *p) {}",
       60,
       {"3:23: error: 'zov_thread_limit_hint' attribute requires an integer constant"}},
  });
}

// Clang hands a lone identifier argument of an attribute it does not know
// over as an identifier: enumerators are resolved, other names are errors.
TEST(GpuDiagnosticsTest, IdentifierArguments) {
  // An enumerator stands for its value, and a negative one such as -3 is accepted as a version. An
  // undeclared name, a variable and a type name share one message; even a constant variable
  // initialised with 1 is not taken as an integer constant. For opencl_extension an identifier is
  // never read as its spelling, so cl_khr_fp64 without quotes fails like any other argument that
  // is not a string.
  runCases({
      {"enumerator",
       "",
       HINT_PRAGMA "enum { N = 64 };\nkernel __attribute__((zov_thread_limit_hint(N))) void k() {}",
       0,
       {}},
      {"version enumerator", "", "enum { V = -3 };\nvoid f(void) __attribute__((opencl_version(V)));", 0, {}},
      {"undeclared name",
       "",
       HINT_PRAGMA "kernel __attribute__((zov_thread_limit_hint(N))) void k() {}",
       60,
       {"2:23: error: 'zov_thread_limit_hint' attribute requires an integer constant"}},
      {"variable name",
       "",
       "constant int v = 1;\nvoid f(void) __attribute__((opencl_version(v)));",
       60,
       {"2:29: error: 'opencl_version' attribute requires an integer constant"}},
      {"type name",
       "",
       "typedef int T;\nvoid f(void) __attribute__((opencl_version(T)));",
       60,
       {"2:29: error: 'opencl_version' attribute requires an integer constant"}},
      {"extension identifier",
       "",
       "void f(void) __attribute__((opencl_extension(cl_khr_fp64)));",
       60,
       {"1:29: error: 'opencl_extension' attribute requires parameter 1 to be a string"}},
  });
}

TEST(GpuDiagnosticsTest, ExtensionPragmas) {
  runCases({
      {"all enable",
       "",
       "#pragma OPENCL EXTENSION all : enable\nkernel void k() {}",
       60,
       {"1:26: error: OpenCL extension token 'all' is specified"}},
      {"all disable clears the state",
       "",
       "#pragma OPENCL EXTENSION cl_zov_thread_limit_hint : enable\n#pragma OPENCL EXTENSION all : disable\n"
       "kernel __attribute__((zov_thread_limit_hint(64))) void k() {}",
       60,
       {"3:23: error: 'zov_thread_limit_hint' attribute is not supported for this target"}},
      {"never supported",
       "",
       "#pragma OPENCL EXTENSION cl_khr_gl_sharing : enable\nkernel void k() {}",
       60,
       {"1:26: error: OpenCL extension 'cl_khr_gl_sharing' is not supported"}},
      {"never supported, disabled",
       "",
       "#pragma OPENCL EXTENSION cl_khr_d3d10_sharing : disable\nkernel void k() {}",
       0,
       {"1:26: warning: OpenCL extension 'cl_khr_d3d10_sharing' is not supported"}},
      {"unknown name",
       "",
       "#pragma OPENCL EXTENSION cl_vesk_unknown : enable\nkernel void k() {}",
       60,
       {"1:26: error: OpenCL extension 'cl_vesk_unknown' is not supported"}},
      {"unsupported by the core",
       "",
       "#pragma OPENCL EXTENSION cl_khr_fp64 : enable\nkernel void k() {}",
       60,
       {"1:26: error: OpenCL extension 'cl_khr_fp64' is not supported"}},
      {"supported", "", "#pragma OPENCL EXTENSION cl_zov_printf : enable\nkernel void k() {}", 0, {}},
  });
}

#define GATED_FUNCTIONS                                                                                                \
  "void f64(void) __attribute__((opencl_extension(\"cl_khr_fp64\")));\n"                                               \
  "void core(void) __attribute__((opencl_extension(\"cl_zov_core_id\")));\n"                                           \
  "void inv(void) __attribute__((opencl_extension(\"invalid\")));\n"                                                   \
  "void icl(void) __attribute__((opencl_extension(\"invalid_CL_extension\")));\n"                                      \
  "void unk(void) __attribute__((opencl_extension(\"cl_vesk_whatever\")));\n"                                          \
  "void none(void) __attribute__((opencl_extension(\"\")));\n"

// The error is placed at the opening parenthesis of the call, not at the function's name. The
// first row puts a space before it to tell the two apart: "f64" covers columns 19 to 21, the space
// is 22 and the parenthesis 23. In the block row, "core" covers columns 40 to 43 and the error is
// at 44.
TEST(GpuDiagnosticsTest, CallGate) {
  runCases({
      {"fp64 disabled",
       "",
       GATED_FUNCTIONS "kernel void k() { f64 (); }",
       60,
       {"7:23: error: Using 'f64' function requires the extension 'cl_khr_fp64' to be enabled"}},
      {"disabled, then enabled by a pragma",
       "",
       GATED_FUNCTIONS "kernel void k() { core(); }\n"
                       "#pragma OPENCL EXTENSION cl_zov_core_id : enable\n"
                       "kernel void l() { core(); }\n"
                       "#pragma OPENCL EXTENSION cl_zov_core_id : disable\n"
                       "kernel void m() { core(); }",
       60,
       {"7:23: error: Using 'core' function requires the extension 'cl_zov_core_id' to be enabled",
        "11:23: error: Using 'core' function requires the extension 'cl_zov_core_id' to be enabled"}},
      {"a pragma inside a function body",
       "",
       GATED_FUNCTIONS "kernel void k() {\n  core();\n#pragma OPENCL EXTENSION cl_zov_core_id : enable\n  core();\n}",
       60,
       {"8:7: error: Using 'core' function requires the extension 'cl_zov_core_id' to be enabled"}},
      {"invalid",
       "",
       GATED_FUNCTIONS "kernel void k() { inv(); }",
       60,
       {"7:22: error: Argument and result of function 'inv' must have the same bitwidth"}},
      {"invalid_CL_extension",
       "",
       GATED_FUNCTIONS "kernel void k() { icl(); }",
       60,
       {"7:22: error: Using 'icl' function requires the extension 'invalid_CL_extension' to be enabled"}},
      {"unknown text and empty text pass", "", GATED_FUNCTIONS "kernel void k() { unk(); none(); }", 0, {}},
      {"the call is checked inside blocks",
       "-cl-std=CL2.0",
       GATED_FUNCTIONS "kernel void k() { void (^b)(void) = ^{ core(); }; b(); }",
       60,
       {"7:44: error: Using 'core' function requires the extension 'cl_zov_core_id' to be enabled"}},
  });
}

TEST(GpuDiagnosticsTest, InitialisersAndUnrollHints) {
  runCases({
      {"__local with an initialiser",
       "-cl-std=CL2.0",
       "kernel void k(global int *p) { local int x = 1; }",
       60,
       {"1:42: error: Initialisation of a __local variable is not allowed"}},
      {"__local without an initialiser",
       "-cl-std=CL2.0",
       "kernel void k(global int *p) { local int x; x = 1; p[0] = x; }",
       0,
       {}},
      {"__constant from a literal", "", "constant int c = 3;\nkernel void k(global int *p) { p[0] = c; }", 0, {}},
      {"__constant without an initialiser",
       "",
       "constant int c;\nkernel void k(global int *p) { p[0] = c; }",
       60,
       {"1:14: error: variable in constant address space must be initialized"}},
      {"__constant from a call",
       "",
       "int g(void);\nconstant int c = g();\nkernel void k(global int *p) { p[0] = c; }",
       60,
       {"2:18: error: initializer element is not a compile-time constant"}},
      {"hint below OpenCL C 2.0",
       "-cl-std=CL1.2",
       "kernel void k(global int *p) {\n  __attribute__((opencl_unroll_hint(2))) for (int i = 0; i < 4; ++i) p[i] = "
       "0;\n}",
       60,
       {"2:18: error: 'opencl_unroll_hint' attribute requires OpenCL version 2.0 or above"}},
      {"hint 0",
       "-cl-std=CL2.0",
       "kernel void k(global int *p) {\n  __attribute__((opencl_unroll_hint(0))) for (int i = 0; i < 4; ++i) p[i] = "
       "0;\n}",
       60,
       {"2:18: error: 'opencl_unroll_hint' attribute requires a positive integral compile time constant expression"}},
      {"hint -2",
       "-cl-std=CL2.0",
       "kernel void k(global int *p) {\n  __attribute__((opencl_unroll_hint(-2))) for (int i = 0; i < 4; ++i) p[i] = "
       "0;\n}",
       60,
       {"2:18: error: 'opencl_unroll_hint' attribute requires a positive integral compile time constant expression"}},
      {"two hint arguments",
       "-cl-std=CL2.0",
       "kernel void k(global int *p) {\n  __attribute__((opencl_unroll_hint(1, 2))) for (int i = 0; i < 4; ++i) p[i] = "
       "0;\n}",
       60,
       {"2:18: error: 'opencl_unroll_hint' attribute takes no more than 1 argument"}},
      {"hint on an if",
       "-cl-std=CL2.0",
       "kernel void k(global int *p) {\n  __attribute__((opencl_unroll_hint)) if (p) p[0] = 0;\n}",
       60,
       {"2:18: error: 'opencl_unroll_hint' attribute only applies to 'for', 'while', and 'do' statements"}},
      {"hint on a while loop",
       "-cl-std=CL2.0",
       "kernel void k(global int *p) {\n  int i = 0;\n  __attribute__((opencl_unroll_hint(4))) while (i < 8) p[i++] = "
       "0;\n}",
       0,
       {}},
  });
}

} // namespace

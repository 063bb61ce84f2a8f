//===- HostileSourceTest.cpp - Programs written to harm the host ----------===//
//
// Every program an application hands in builds or fails with the compile
// status; none ends the process, blocks it or writes to its streams.
//
//===----------------------------------------------------------------------===//

#include "FrontendTestUtil.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/Support/FileSystem.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace clcc;
using namespace llvm;
using ::testing::HasSubstr;

namespace {

/// Sends the process's standard output and error into a file while it lives.
class CapturedStreams {
public:
  CapturedStreams() : File(std::tmpfile()) {
    std::fflush(nullptr);
    SavedOut = dup(STDOUT_FILENO);
    SavedErr = dup(STDERR_FILENO);
    dup2(fileno(File), STDOUT_FILENO);
    dup2(fileno(File), STDERR_FILENO);
  }
  ~CapturedStreams() { restore(); }

  /// Everything written since the capture began.
  std::string text() {
    restore();
    std::string Text;
    std::rewind(File);
    char Buffer[4096];
    for (size_t Read; (Read = std::fread(Buffer, 1, sizeof Buffer, File)) != 0;)
      Text.append(Buffer, Read);
    return Text;
  }

private:
  void restore() {
    if (SavedOut < 0)
      return;
    std::fflush(nullptr);
    dup2(SavedOut, STDOUT_FILENO);
    dup2(SavedErr, STDERR_FILENO);
    close(SavedOut);
    close(SavedErr);
    SavedOut = SavedErr = -1;
  }

  std::FILE *File;
  int SavedOut = -1;
  int SavedErr = -1;
};

struct Outcome {
  Compilation Result;
  std::string Streams;
};

Outcome compileQuietly(const std::string &Source, const std::string &Options = "") {
  Outcome Out;
  LLVMContext Context;
  {
    CapturedStreams Capture;
    Out.Result = compileProgram(Context, Source, Options);
    Out.Streams = Capture.text();
  }
  Out.Result.Module.reset();
  return Out;
}

const char *const Kernel = "kernel void k(global int *p) { p[0] = 1; }\n";

TEST(HostileSourceTest, DebugPragmasDoNothing) {
  const char *Pragmas[] = {
      "#pragma clang __debug crash",
      "#pragma clang __debug parser_crash",
      "#pragma clang __debug llvm_fatal_error",
      "#pragma clang __debug llvm_unreachable",
      "#pragma clang __debug assert",
      "#pragma clang __debug overflow_stack",
      "#pragma clang __debug handle_crash",
      "#pragma clang __debug dump k",
      "#pragma clang __debug macro M",
      "#pragma clang __debug diag_mapping \"pointer-arith\"",
      "#pragma clang __debug module_map none",
      "#pragma clang __debug modules all",
      "#pragma clang __debug captured",
      "#pragma clang __debug",
      "_Pragma(\"clang __debug crash\")",
      "_Pragma(\"clang __debug macro M\")",
  };
  for (const char *Pragma : Pragmas) {
    SCOPED_TRACE(Pragma);
    // Before and after the kernel, at file scope and inside a body.
    std::string Source = std::string("#define M 42\n") + Pragma + "\n" + Kernel + Pragma + "\n" +
                         "kernel void j(global int *p) {\n" + Pragma + "\n p[0] = M; }\n";
    Outcome Out = compileQuietly(Source);
    EXPECT_EQ(Out.Result.Status, 0) << Out.Result.Log;
    EXPECT_EQ(Out.Streams, "");
  }
}

std::string repeated(const std::string &Text, int Count) {
  std::string Result;
  Result.reserve(Text.size() * Count);
  for (int I = 0; I < Count; ++I)
    Result += Text;
  return Result;
}

/// Macros that double Text Doublings times: a short source for a long
/// expansion. The expansion is the macro X.
std::string doubling(const std::string &Text, int Doublings) {
  std::string Source = "#define X0 " + Text + "\n";
  for (int I = 1; I <= Doublings; ++I)
    Source += "#define X" + std::to_string(I) + " X" + std::to_string(I - 1) + " X" + std::to_string(I - 1) + "\n";
  return Source + "#define X X" + std::to_string(Doublings) + "\n";
}

TEST(HostileSourceTest, DeepNestingBuildsOrFailsWithoutCrashing) {
  const std::string Store = "kernel void k(global int *p) { p[0] = ";
  struct Case {
    const char *What;
    std::string Source;
    int Status;
    const char *Message; // in the log of a failed build
  } Cases[] = {
      // Nesting that real compilers meet only in generated code builds.
      {"#if with 20,000 parentheses",
       "#if " + std::string(20000, '(') + "1" + std::string(20000, ')') + "\n#endif\n" + Kernel, 0, nullptr},
      {"20,000 unary minus", Store + repeated("- ", 20000) + "1; }", 0, nullptr},
      {"30,000 casts", Store + repeated("(int)", 30000) + "1; }", 0, nullptr},
      {"30,000 chained conditionals", Store + repeated("p[1] ? 1 : ", 30000) + "1; }", 0, nullptr},
      {"50,000 terms", Store + "1" + repeated("+1", 50000) + "; }", 0, nullptr},
      // Deeper nesting, from a few lines of macros, fails the build.
      {"#if with 2^21 parentheses", doubling("((((((((", 18) + "#if X 1\n#endif\n" + Kernel, 60,
       "fatal error: program nested too deeply to compile"},
      {"2^21 unary minus", doubling("- - - - - - - -", 18) + Store + "X 1; }", 60,
       "fatal error: program nested too deeply to compile"},
      {"2^20 casts", doubling("(int)(int)(int)(int)", 18) + Store + "X 1; }", 60,
       "fatal error: program nested too deeply to compile"},
      {"2^21 terms", doubling("+1+1+1+1+1+1+1+1", 18) + Store + "1 X; }", 60,
       "fatal error: declaration longer than 524288 tokens"},
      {"2^20 comma operators", doubling(",1,1,1,1", 18) + Store + "(1 X); }", 60,
       "fatal error: declaration longer than 524288 tokens"},
  };
  for (const Case &Case : Cases) {
    SCOPED_TRACE(Case.What);
    Outcome Out = compileQuietly(Case.Source);
    EXPECT_EQ(Out.Result.Status, Case.Status) << Out.Result.Log.substr(0, 2000);
    EXPECT_EQ(Out.Streams, "");
    if (Case.Message)
      EXPECT_THAT(Out.Result.Log, HasSubstr(Case.Message));
  }
}

/// Compiles in a child process that an alarm ends, so that a build that
/// blocks fails the test instead of hanging it. The child exits with 0 when the
/// build failed with the compile status and a "file not found" error for
/// Included.
void expectIncludeNotFound(const std::string &Included, const std::string &Directive, const std::string &Options) {
  auto Run = [&] {
    alarm(60);
    LLVMContext Context;
    Compilation C = compileProgram(Context, Directive + "\n" + Kernel, Options);
    bool NotFound = C.Status == 60 && C.Log.find("fatal error: '" + Included + "' file not found") != std::string::npos;
    if (!NotFound)
      std::fprintf(stderr, "status %d\n%s", C.Status, C.Log.c_str());
    std::_Exit(NotFound ? 0 : 1);
  };
  EXPECT_EXIT(Run(), ::testing::ExitedWithCode(0), "") << Directive;
}

TEST(HostileSourceTest, IncludesOfFilesThatAreNotRegularAreNotFound) {
  SmallString<128> Dir;
  ASSERT_FALSE(sys::fs::createUniqueDirectory("clcc-hostile", Dir));
  const std::string Fifo = (Dir + "/fifo.h").str();
  const std::string Link = (Dir + "/link.h").str();
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(Fifo.c_str(), Link.c_str()), 0);

  for (const std::string &Path : {Fifo, Link, std::string("/dev/zero"), std::string("/dev/null"),
                                  std::string("/dev/stdin")}) {
    SCOPED_TRACE(Path);
    struct stat Info;
    if (Path == "/dev/stdin" && stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode))
      continue; // standard input redirected from a regular file may be read
    expectIncludeNotFound(Path, "#include \"" + Path + "\"", "");
  }
  expectIncludeNotFound("fifo.h", "#include <fifo.h>", "-I " + Dir.str().str());

  // A regular file beside them is read.
  {
    std::FILE *Header = std::fopen((Dir + "/regular.h").str().c_str(), "w");
    ASSERT_TRUE(Header);
    std::fputs("#define FROM_REGULAR 3\n", Header);
    std::fclose(Header);
    LLVMContext Context;
    Compilation C = compileProgram(Context,
                                   "#include <regular.h>\nkernel void k(global int *p) { p[0] = FROM_REGULAR; }",
                                   "-I " + Dir.str().str());
    EXPECT_EQ(C.Status, 0) << C.Log;
  }
  sys::fs::remove_directories(Dir);
}

} // namespace

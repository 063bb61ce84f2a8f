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
    Compilation C = compileProgram(Context, "#include <regular.h>\nkernel void k(global int *p) { p[0] = FROM_REGULAR; }",
                                   "-I " + Dir.str().str());
    EXPECT_EQ(C.Status, 0) << C.Log;
  }
  sys::fs::remove_directories(Dir);
}

} // namespace

//===- HostileSourceTest.cpp - Programs written to harm the host ----------===//
//
// Every program an application hands in builds or fails with the compile
// status; none ends the process, blocks it or writes to its streams.
//
//===----------------------------------------------------------------------===//

#include "FrontendTestUtil.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

#include <cstdio>
#include <string>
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

} // namespace

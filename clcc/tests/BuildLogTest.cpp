//===- BuildLogTest.cpp - Build log messages and front-end diagnostics ----===//

#include "clcc/BuildLog.h"

#include "clang/Basic/DiagnosticIDs.h"
#include "clang/Basic/FileManager.h"
#include "clang/Basic/LangOptions.h"
#include "clang/Basic/SourceManager.h"
#include "llvm/Support/MemoryBuffer.h"

#include "gtest/gtest.h"

using namespace clang;
using namespace clcc;
using namespace llvm;

namespace {

// Checks how messages reach the build log in two ways: as text streamed into handles, and as
// diagnostics reported through a Clang engine. Both end in a BuildLogDiagnosticConsumer, which
// writes to a string stream and files messages in lists by level, so the tests compare the raw
// text with the lists. A streamed message is written when its last handle closes.
// DiagnosticsFixture adds the engine and source manager; between BeginSourceFile and EndSourceFile
// a diagnostic carries location, source line and caret, and before that only the plain message.
TEST(BuildLogTest, StreamsWritePrefixedLinesAndFileThemByLevel) {
  std::string Text;
  raw_string_ostream Log(Text);
  BuildLogDiagnosticConsumer Consumer(Log);

  BuildLog::open(Consumer) << "Failed to open directory '" << "inc" << "'";
  EXPECT_EQ(Text, "error: Failed to open directory 'inc'\n") << "complete once the handle is gone";
  BuildLog::openShared(Consumer) << "count " << 3;
  BuildLog::openNote(Consumer) << "see here";
  {
    // No text is streamed, yet closing the handle still writes the prefix and a newline, and files
    // the entry.
    BuildLog::Handle Empty = BuildLog::open(Consumer);
  }

  EXPECT_EQ(Text, "error: Failed to open directory 'inc'\n"
                  "warning: count 3\n"
                  "note: see here\n"
                  "error: \n");
  // The lists hold the lines without the newline that ends them in the log.
  EXPECT_EQ(Consumer.errors(), (std::vector<std::string>{"error: Failed to open directory 'inc'", "error: "}));
  EXPECT_EQ(Consumer.warnings(), (std::vector<std::string>{"warning: count 3"}));
  EXPECT_EQ(Consumer.notes(), (std::vector<std::string>{"note: see here"}));

  Consumer.addMessage(LevelFatal, "fatal one");
  Consumer.addMessage(LevelDropped, "dropped");
  Consumer.addMessage(17, "dropped too");
  // Rendered text brings its own newline and is filed unchanged; the log adds one more, which
  // leaves a blank line after it.
  Consumer.addRenderedMessage(LevelWarning, "<source>:1:1: warning: w\n");
  Consumer.addRenderedMessage(LevelDropped, "<source>:1:1: remark: r\n");
  EXPECT_EQ(Consumer.errors().back(), "error: fatal one");
  EXPECT_EQ(Consumer.warnings().back(), "<source>:1:1: warning: w\n");
  // 43 is the length of the expected tail, 17 characters for the fatal line and 26 for the
  // rendered warning with its blank line, so the dropped messages left nothing between or after
  // them.
  EXPECT_EQ(Text.substr(Text.size() - 43), "error: fatal one\n<source>:1:1: warning: w\n\n");
}

TEST(BuildLogTest, MessageReachesLogWhenLastHandleCloses) {
  std::string Text;
  raw_string_ostream Log(Text);
  BuildLogDiagnosticConsumer Consumer(Log);

  BuildLog::Handle First = BuildLog::openShared(Consumer);
  First << "shared";
  {
    // A copy refers to the same message, so both handles add to one text.
    BuildLog::Handle Second = First;
    Second << " message";
    BuildLog::close(First);
    EXPECT_EQ(Text, "") << "another handle still holds the message";
    BuildLog::close(First); // closing a closed handle does nothing
    EXPECT_EQ(Text, "");
  }
  EXPECT_EQ(Text, "warning: shared message\n");
  EXPECT_EQ(Consumer.warnings().size(), 1u);

  // Swapping exchanges the messages the handles refer to.
  BuildLog::Handle A = BuildLog::open(Consumer);
  BuildLog::Handle B = BuildLog::openNote(Consumer);
  A << "first";
  B << "second";
  // From here A closes as the note: "second" takes the "+", and B is left with "first".
  A.swap(B);
  A << "+";
  BuildLog::close(A);
  EXPECT_EQ(Consumer.notes().back(), "note: second+");
  BuildLog::close(B);
  EXPECT_EQ(Consumer.errors().back(), "error: first");
}

/// A diagnostics engine over one source buffer named "<source>".
class DiagnosticsFixture : public ::testing::Test {
protected:
  // The engine is told not to own the consumer (the last argument), since the consumer is a member
  // and would otherwise be deleted twice.
  DiagnosticsFixture()
      : Log(Text), Consumer(Log), Diags(new DiagnosticIDs(), new DiagnosticOptions(), &Consumer, false),
        Files(FileSystemOptions()), Sources(Diags, Files) {
    Diags.setSourceManager(&Sources);
  }

  // The buffer is a copy, so Source need not outlive the call. Its name is what diagnostics print
  // as the file, and the returned location is offset 0, from which tests count.
  SourceLocation loadSource(StringRef Source) {
    FileID Main = Sources.createFileID(MemoryBuffer::getMemBufferCopy(Source, "<source>"));
    Sources.setMainFileID(Main);
    return Sources.getLocForStartOfFile(Main);
  }

  // Declaration order is construction order: Log writes into Text, Consumer into Log, and Diags
  // refers to Consumer. Moving a member could bind it to something not yet constructed.
  std::string Text;
  raw_string_ostream Log;
  BuildLogDiagnosticConsumer Consumer;
  DiagnosticsEngine Diags;
  FileManager Files;
  SourceManager Sources;
  LangOptions Lang;
};

TEST_F(DiagnosticsFixture, RenderedDiagnosticCarriesLocationSourceAndCaret) {
  SourceLocation Start = loadSource("kernel void k() {\n  int a;\n    b = 1;\n}\n");
  Consumer.BeginSourceFile(Lang, nullptr);
  // Line 3, column 5: the "b".
  SourceLocation Loc = Start.getLocWithOffset(std::string("kernel void k() {\n  int a;\n    ").size());
  unsigned Id = Diags.getCustomDiagID(DiagnosticsEngine::Error, "use of undeclared identifier '%0'");
  Diags.Report(Loc, Id) << "b";
  Consumer.EndSourceFile();

  EXPECT_EQ(Text, "<source>:3:5: error: use of undeclared identifier 'b'\n"
                  "    b = 1;\n"
                  "    ^\n"
                  "\n");
  ASSERT_EQ(Consumer.errors().size(), 1u);
  EXPECT_EQ(Consumer.errors()[0], "<source>:3:5: error: use of undeclared identifier 'b'\n    b = 1;\n    ^\n");
  EXPECT_EQ(Consumer.getNumErrors(), 1u);
}

TEST_F(DiagnosticsFixture, LevelsMapAndDroppedDiagnosticsAreStillCounted) {
  SourceLocation Start = loadSource("x\n");
  // Without a renderer the plain message is written.
  Diags.Report(Start, Diags.getCustomDiagID(DiagnosticsEngine::Warning, "plain %0")) << 1;
  EXPECT_EQ(Text, "warning: plain 1\n");
  EXPECT_EQ(Consumer.getNumWarnings(), 1u);

  Consumer.BeginSourceFile(Lang, nullptr);
  Diags.Report(Start, Diags.getCustomDiagID(DiagnosticsEngine::Remark, "a remark"));
  EXPECT_EQ(Text, "warning: plain 1\n") << "remarks write nothing";
  Diags.Report(Start, Diags.getCustomDiagID(DiagnosticsEngine::Warning, "rendered"));
  Consumer.EndSourceFile();
  EXPECT_EQ(Text, "warning: plain 1\n<source>:1:1: warning: rendered\nx\n^\n\n");
  EXPECT_EQ(Consumer.getNumWarnings(), 2u);

  EXPECT_EQ(BuildLogDiagnosticConsumer::mapLevel(DiagnosticsEngine::Ignored), LevelDropped);
  EXPECT_EQ(BuildLogDiagnosticConsumer::mapLevel(DiagnosticsEngine::Note), LevelNote);
  EXPECT_EQ(BuildLogDiagnosticConsumer::mapLevel(DiagnosticsEngine::Remark), LevelDropped);
  EXPECT_EQ(BuildLogDiagnosticConsumer::mapLevel(DiagnosticsEngine::Warning), LevelWarning);
  EXPECT_EQ(BuildLogDiagnosticConsumer::mapLevel(DiagnosticsEngine::Error), LevelError);
  EXPECT_EQ(BuildLogDiagnosticConsumer::mapLevel(DiagnosticsEngine::Fatal), LevelFatal);

  Consumer.clear();
  EXPECT_EQ(Consumer.getNumWarnings(), 0u);
  EXPECT_EQ(Consumer.getNumErrors(), 0u);
}

} // namespace

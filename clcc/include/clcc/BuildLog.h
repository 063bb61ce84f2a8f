//===- BuildLog.h - Build log messages and front-end diagnostics -*- C++ -*-===//
//
// Everything the compiler tells the application about a build ends up as
// lines of one text, the build log. Two producers write it: the front end's
// diagnostics engine, through BuildLogDiagnosticConsumer, and the compiler's
// own messages, through BuildLog message streams. Both end in addMessage,
// which prefixes the message with its level ("error: ", "warning: ",
// "note: "), files it in the level's list and appends it, with a line feed,
// to the log. Levels above 3 are dropped. A message is cut after
// MaxMessageSize bytes. Warnings and notes stop at MaxLogSize bytes of log:
// the one that reaches it is cut there and followed by one closing line.
// Errors always reach the log; they are few, as the front end stops after
// twenty.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_BUILDLOG_H
#define CLCC_BUILDLOG_H

#include "clang/Basic/Diagnostic.h"
#include "clang/Basic/DiagnosticOptions.h"
#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/IntrusiveRefCntPtr.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/raw_ostream.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace clang {
class LangOptions;
class Preprocessor;
class TextDiagnostic;
} // namespace clang

namespace clcc {

/// Message levels of the build log, shared by both producers.
enum BuildLogLevel : unsigned {
  LevelError = 0,
  LevelFatal = 1,
  LevelWarning = 2,
  LevelNote = 3,
  LevelDropped = 4, ///< and every level above
};

/// Writes front-end diagnostics and the compiler's own messages to the log.
/// Between BeginSourceFile and EndSourceFile, diagnostics that carry a source
/// manager are rendered in clang's usual text form: location, level, message,
/// source line and caret line.
class BuildLogDiagnosticConsumer : public clang::DiagnosticConsumer {
public:
  /// Log is not owned and must outlive the consumer.
  explicit BuildLogDiagnosticConsumer(llvm::raw_ostream &Log);
  ~BuildLogDiagnosticConsumer() override;

  void BeginSourceFile(const clang::LangOptions &LangOpts, const clang::Preprocessor *PP) override;
  void EndSourceFile() override;
  void finish() override {}
  void HandleDiagnostic(clang::DiagnosticsEngine::Level Level, const clang::Diagnostic &Info) override;

  /// Prefixes the message with its level, keeps it in the level's list and
  /// writes it and a line feed to the log; levels above 3 are dropped.
  void addMessage(unsigned Level, llvm::StringRef Message);
  /// The same for text the renderer has already prefixed.
  void addRenderedMessage(unsigned Level, llvm::StringRef Text);

  const std::vector<std::string> &errors() const { return Errors; }
  const std::vector<std::string> &warnings() const { return Warnings; }
  const std::vector<std::string> &notes() const { return Notes; }

  /// The level of the build log for a level of the diagnostics engine.
  static unsigned mapLevel(clang::DiagnosticsEngine::Level Level);

  /// The bytes of warnings and notes a log holds, line feeds included.
  static constexpr size_t MaxLogSize = size_t(1) << 20;
  /// The bytes of one message.
  static constexpr size_t MaxMessageSize = size_t(64) << 10;

private:
  void keepAndWrite(unsigned Level, std::string Text);

  llvm::raw_ostream *Log;
  size_t Written = 0;
  bool Full = false;
  std::vector<std::string> Errors;
  std::vector<std::string> Warnings;
  std::vector<std::string> Notes;
  llvm::IntrusiveRefCntPtr<clang::DiagnosticOptions> RendererOptions;
  std::unique_ptr<clang::TextDiagnostic> Renderer;
  std::string Rendered;
  llvm::raw_string_ostream RenderedStream;
};

/// One message of the compiler under construction. A producer opens a
/// message of the wanted level, writes the text without line feed and lets
/// the handle go out of scope (or closes it); the message reaches the log when
/// its last handle is closed, also on an error path:
///
///   BuildLog::open(Consumer) << "Failed to open directory '" << Dir << "'";
class BuildLog {
  struct Message;

public:
  /// A counted reference to an open message. Copying adds a reference; the
  /// destructor closes the handle.
  class Handle {
  public:
    Handle(const Handle &Other);
    Handle(Handle &&Other) noexcept : Msg(std::exchange(Other.Msg, nullptr)) {}
    Handle &operator=(Handle Other) noexcept {
      swap(Other);
      return *this;
    }
    ~Handle() { BuildLog::close(*this); }

    void swap(Handle &Other) noexcept { std::swap(Msg, Other.Msg); }
    /// The stream of the message; the handle must be open.
    llvm::raw_ostream &stream();

    template <typename T> Handle &operator<<(const T &Value) {
      stream() << Value;
      return *this;
    }

  private:
    friend class BuildLog;
    explicit Handle(Message *Msg) : Msg(Msg) {}
    Message *Msg;
  };

  /// An error-level message.
  static Handle open(BuildLogDiagnosticConsumer &Consumer);
  /// A warning-level message.
  static Handle openShared(BuildLogDiagnosticConsumer &Consumer);
  /// A note-level message.
  static Handle openNote(BuildLogDiagnosticConsumer &Consumer);

  /// Drops the handle's reference; the last one passes the message to the
  /// consumer and deletes it. Closing a closed handle does nothing.
  static void close(Handle &H);

private:
  static Handle openAt(BuildLogDiagnosticConsumer &Consumer, unsigned Level);
};

} // namespace clcc

#endif // CLCC_BUILDLOG_H

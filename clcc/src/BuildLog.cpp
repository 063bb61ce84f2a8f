//===- BuildLog.cpp - Build log messages and front-end diagnostics --------===//

#include "clcc/BuildLog.h"

#include "clang/Basic/DiagnosticSema.h"
#include "clang/Basic/SourceManager.h"
#include "clang/Frontend/TextDiagnostic.h"
#include "llvm/ADT/SmallString.h"

using namespace clang;
using namespace llvm;

namespace clcc {

static const char *const LevelPrefixes[] = {"error: ", "error: ", "warning: ", "note: "};

/// Clang diagnostics whose text the build log gives in the compiler's words.
struct MessageOverride {
  unsigned ID;
  const char *Format;
};

static const MessageOverride MessageOverrides[] = {
    {diag::err_local_cant_init, "Initialisation of a __local variable is not allowed"},
    {diag::warn_opencl_generic_address_space_arg,
     "passing non-generic address space pointer to %0 generates dynamic conversion where it is not needed"},
};

static void formatMessage(const Diagnostic &Info, SmallVectorImpl<char> &Message) {
  for (const MessageOverride &Override : MessageOverrides)
    if (Override.ID == Info.getID()) {
      StringRef Format(Override.Format);
      Info.FormatDiagnostic(Format.begin(), Format.end(), Message);
      return;
    }
  Info.FormatDiagnostic(Message);
}

BuildLogDiagnosticConsumer::BuildLogDiagnosticConsumer(raw_ostream &Log)
    : Log(&Log), RenderedStream(Rendered) {}

BuildLogDiagnosticConsumer::~BuildLogDiagnosticConsumer() = default;

void BuildLogDiagnosticConsumer::BeginSourceFile(const LangOptions &LangOpts, const Preprocessor *) {
  // clang's default options: file, line and column; source line, caret and
  // fix-it hints; no colours.
  RendererOptions = new DiagnosticOptions();
  Renderer = std::make_unique<TextDiagnostic>(RenderedStream, LangOpts, RendererOptions.get());
}

void BuildLogDiagnosticConsumer::EndSourceFile() { Renderer.reset(); }

unsigned BuildLogDiagnosticConsumer::mapLevel(DiagnosticsEngine::Level Level) {
  switch (Level) {
  case DiagnosticsEngine::Note:
    return LevelNote;
  case DiagnosticsEngine::Warning:
    return LevelWarning;
  case DiagnosticsEngine::Error:
    return LevelError;
  case DiagnosticsEngine::Fatal:
    return LevelFatal;
  case DiagnosticsEngine::Ignored:
  case DiagnosticsEngine::Remark:
    return LevelDropped;
  }
  return LevelDropped;
}

void BuildLogDiagnosticConsumer::HandleDiagnostic(DiagnosticsEngine::Level Level, const Diagnostic &Info) {
  DiagnosticConsumer::HandleDiagnostic(Level, Info); // counts warnings and errors

  unsigned LogLevel = mapLevel(Level);
  if (LogLevel > LevelNote || (Full && LogLevel > LevelFatal)) {
    // Dropped levels are not rendered either: the renderer remembers the last location it
    // showed and would leave out the source line of the next diagnostic at that location.
    Log->flush();
    return;
  }

  SmallString<128> Message;
  formatMessage(Info, Message);

  if (Info.hasSourceManager() && Renderer) {
    Renderer->emitDiagnostic(FullSourceLoc(Info.getLocation(), Info.getSourceManager()), Level, Message,
                             Info.getRanges(), Info.getFixItHints(), &Info);
    RenderedStream.flush();
    std::string Text = std::move(Rendered);
    Rendered.clear();
    addRenderedMessage(LogLevel, Text);
    return;
  }
  addMessage(LogLevel, Message);
}

void BuildLogDiagnosticConsumer::addMessage(unsigned Level, StringRef Message) {
  if (Level > LevelNote) {
    Log->flush();
    return;
  }
  keepAndWrite(Level, (LevelPrefixes[Level] + Message).str());
}

void BuildLogDiagnosticConsumer::addRenderedMessage(unsigned Level, StringRef Text) {
  if (Level > LevelNote) {
    Log->flush();
    return;
  }
  keepAndWrite(Level, Text.str());
}

void BuildLogDiagnosticConsumer::keepAndWrite(unsigned Level, std::string Text) {
  // A program can have a build report without end (a warning per token of a
  // macro expansion, say): warnings and notes stop at the log's limit, which
  // is said once.
  const bool Error = Level <= LevelFatal;
  if (Full && !Error)
    return;
  if (Text.size() > MaxMessageSize)
    Text.resize(MaxMessageSize);
  const size_t Room = Written < MaxLogSize ? MaxLogSize - Written : 0;
  const bool Cut = !Error && Text.size() + 1 >= Room;
  if (Cut)
    Text.resize(Room ? Room - 1 : 0);
  if (!Text.empty() || !Cut) {
    Written += Text.size() + 1;
    *Log << Text << '\n';
    std::vector<std::string> &List = Error ? Errors : Level == LevelWarning ? Warnings : Notes;
    List.push_back(std::move(Text));
  }
  if (Cut) {
    Full = true;
    *Log << "note: later warnings and notes are left out: the build log reached its limit of " << MaxLogSize
         << " bytes\n";
  }
  Log->flush(); // the log text is complete after every message
}

struct BuildLog::Message {
  Message(BuildLogDiagnosticConsumer &Consumer, unsigned Level)
      : Stream(Text), Level(Level), Consumer(&Consumer) {}

  std::string Text;
  raw_string_ostream Stream;
  unsigned Level;
  BuildLogDiagnosticConsumer *Consumer;
  unsigned References = 1;
};

BuildLog::Handle::Handle(const Handle &Other) : Msg(Other.Msg) {
  if (Msg)
    ++Msg->References;
}

raw_ostream &BuildLog::Handle::stream() {
  assert(Msg && "writing to a closed build-log message");
  return Msg->Stream;
}

BuildLog::Handle BuildLog::openAt(BuildLogDiagnosticConsumer &Consumer, unsigned Level) {
  return Handle(new Message(Consumer, Level));
}

BuildLog::Handle BuildLog::open(BuildLogDiagnosticConsumer &Consumer) { return openAt(Consumer, LevelError); }

BuildLog::Handle BuildLog::openShared(BuildLogDiagnosticConsumer &Consumer) {
  return openAt(Consumer, LevelWarning);
}

BuildLog::Handle BuildLog::openNote(BuildLogDiagnosticConsumer &Consumer) { return openAt(Consumer, LevelNote); }

void BuildLog::close(Handle &H) {
  Message *Msg = std::exchange(H.Msg, nullptr);
  if (!Msg || --Msg->References != 0)
    return;
  std::unique_ptr<Message> Owned(Msg);
  Owned->Stream.flush();
  Owned->Consumer->addMessage(Owned->Level, Owned->Text);
}

} // namespace clcc

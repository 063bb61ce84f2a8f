//===- NestingGuard.cpp - Keeping a program within the compiler's stack ---===//

#include "NestingGuard.h"

#include "clang/AST/DeclGroup.h"
#include "clang/Basic/Diagnostic.h"
#include "clang/Lex/Preprocessor.h"
#include "clang/Lex/Token.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <pthread.h>

using namespace clang;

namespace clcc {

namespace {

struct ThreadWork {
  llvm::function_ref<void()> Body;
  std::exception_ptr Failure;
};

void *runThreadWork(void *Argument) {
  auto &Work = *static_cast<ThreadWork *>(Argument);
  try {
    Work.Body();
  } catch (...) {
    Work.Failure = std::current_exception();
  }
  return nullptr;
}

/// The lowest address and the size of the calling thread's stack; false when
/// they are unknown.
bool getStack(uintptr_t &Bottom, size_t &Size) {
  pthread_attr_t Attributes;
  if (pthread_getattr_np(pthread_self(), &Attributes) != 0)
    return false;
  void *Lowest = nullptr;
  int Status = pthread_attr_getstack(&Attributes, &Lowest, &Size);
  pthread_attr_destroy(&Attributes);
  Bottom = reinterpret_cast<uintptr_t>(Lowest);
  return Status == 0 && Lowest;
}

/// Tells the guard where each top-level declaration ends.
class DeclarationWatcher final : public ASTConsumer {
public:
  explicit DeclarationWatcher(NestingGuard &Guard) : Guard(Guard) {}
  bool HandleTopLevelDecl(DeclGroupRef) override {
    Guard.startDeclaration();
    return true;
  }

private:
  NestingGuard &Guard;
};

bool startThread(size_t StackSize, ThreadWork &Work, pthread_t &Thread) {
  pthread_attr_t Attributes;
  if (pthread_attr_init(&Attributes) != 0)
    return false;
  bool Started = pthread_attr_setstacksize(&Attributes, StackSize) == 0 &&
                 pthread_create(&Thread, &Attributes, runThreadWork, &Work) == 0;
  pthread_attr_destroy(&Attributes);
  return Started;
}

} // namespace

bool runOnLargeStack(size_t StackSize, llvm::function_ref<void()> Body) {
  ThreadWork Work{Body, nullptr};
  pthread_t Thread;
  while (!startThread(StackSize, Work, Thread)) {
    if (StackSize / 2 < SmallestFrontendStackSize)
      return false;
    StackSize /= 2;
  }
  pthread_join(Thread, nullptr);
  if (Work.Failure)
    std::rethrow_exception(Work.Failure);
  return true;
}

NestingGuard::NestingGuard(Preprocessor &PP, DiagnosticsEngine &Diags) : PP(PP), Diags(Diags) {
  TooDeep = Diags.getCustomDiagID(DiagnosticsEngine::Fatal, "program nested too deeply to compile");
  TooLong = Diags.getCustomDiagID(DiagnosticsEngine::Fatal, "declaration longer than %0 tokens");
  // Half of the thread's stack is kept in reserve.
  uintptr_t Bottom;
  size_t Size;
  if (getStack(Bottom, Size)) {
    StackLimit = Bottom + Size / 2;
    MaxDeclarationTokens = uint32_t(std::min<size_t>(Size / 2 / ReservePerToken, UINT32_MAX));
  }
  // Tokens lexed inside directives are watched too: an #if expression is
  // evaluated recursively.
  PP.setPreprocessToken(true);
  PP.setTokenWatcher([this](const Token &Tok) { watch(const_cast<Token &>(Tok)); });
}

NestingGuard::~NestingGuard() {
  PP.setTokenWatcher(nullptr);
  PP.setPreprocessToken(false);
}

std::unique_ptr<ASTConsumer> NestingGuard::createDeclarationWatcher() {
  return std::make_unique<DeclarationWatcher>(*this);
}

void NestingGuard::watch(Token &Tok) {
  // The ends of files and directives stay: the preprocessor and the parser
  // wait for them to finish what they are reading.
  if (Tok.isOneOf(tok::eof, tok::eod))
    return;
  // The frame address, not a local's: instrumented builds may keep locals
  // elsewhere.
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < StackLimit)
    stop(Tok, /*TooManyTokens=*/false);
  else if (MaxDeclarationTokens && !PP.isParsingIfOrElifDirective() && ++DeclarationTokens > MaxDeclarationTokens)
    stop(Tok, /*TooManyTokens=*/true);
}

void NestingGuard::stop(Token &Tok, bool TooManyTokens) {
  if (!Reported) {
    Reported = true;
    if (TooManyTokens)
      Diags.Report(Tok.getLocation(), TooLong) << MaxDeclarationTokens;
    else
      Diags.Report(Tok.getLocation(), TooDeep);
  }
  // The token the preprocessor hands out becomes the end of the file.
  SourceLocation Location = Tok.getLocation();
  Tok.startToken();
  Tok.setKind(tok::eof);
  Tok.setLocation(Location);
}

} // namespace clcc

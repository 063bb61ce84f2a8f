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
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <vector>

using namespace clang;

namespace clcc {

namespace {

struct ThreadWork {
  llvm::function_ref<void()> Body;
  std::exception_ptr Failure;
};

void runWork(ThreadWork &Work) {
  try {
    Work.Body();
  } catch (...) {
    Work.Failure = std::current_exception();
  }
}

/// A thread with a large stack that runs one piece of work at a time.
struct StackWorker {
  pthread_t Thread;
  size_t StackSize = 0;
  std::mutex Mutex;
  std::condition_variable Changed;
  ThreadWork *Work = nullptr; // the work to run, cleared once it has run
  bool Quit = false;
};

void *workerLoop(void *Argument) {
  auto &Worker = *static_cast<StackWorker *>(Argument);
  std::unique_lock<std::mutex> Lock(Worker.Mutex);
  while (true) {
    Worker.Changed.wait(Lock, [&] { return Worker.Work || Worker.Quit; });
    if (!Worker.Work)
      return nullptr;
    ThreadWork *Work = Worker.Work;
    Lock.unlock();
    runWork(*Work);
    Lock.lock();
    Worker.Work = nullptr;
    Worker.Changed.notify_all();
  }
}

void stopWorker(StackWorker *Worker) {
  {
    std::lock_guard<std::mutex> Lock(Worker->Mutex);
    Worker->Quit = true;
  }
  Worker->Changed.notify_all();
  pthread_join(Worker->Thread, nullptr);
  delete Worker;
}

/// The idle workers. Its destructor, at library unload or process exit, ends
/// and joins them.
class WorkerPool {
public:
  ~WorkerPool() {
    std::lock_guard<std::mutex> Lock(Mutex);
    for (StackWorker *Worker : Idle)
      stopWorker(Worker);
    Idle.clear();
  }

  /// An idle worker with a stack of the size asked, or null.
  StackWorker *take(size_t StackSize) {
    std::lock_guard<std::mutex> Lock(Mutex);
    for (size_t I = Idle.size(); I-- > 0;)
      if (Idle[I]->StackSize == StackSize) {
        StackWorker *Worker = Idle[I];
        Idle.erase(Idle.begin() + I);
        return Worker;
      }
    return nullptr;
  }

  /// Keeps the worker for later, or ends it when enough are kept.
  void give(StackWorker *Worker) {
    {
      std::lock_guard<std::mutex> Lock(Mutex);
      if (Idle.size() < MaxIdle) {
        Idle.push_back(Worker);
        return;
      }
    }
    stopWorker(Worker);
  }

  /// A child process has none of its parent's threads: the pool is emptied
  /// there (its workers are forgotten, not joined). The lock is held across
  /// fork so that the child never inherits it taken.
  void lockForFork() { Mutex.lock(); }
  void unlockAfterFork() { Mutex.unlock(); }
  void forgetAfterFork() {
    Idle.clear();
    Mutex.unlock();
  }

private:
  static constexpr size_t MaxIdle = 4;
  std::mutex Mutex;
  std::vector<StackWorker *> Idle;
};

WorkerPool &workerPool() {
  static WorkerPool Pool;
  static const int ForkHandlers = pthread_atfork([] { Pool.lockForFork(); }, [] { Pool.unlockAfterFork(); },
                                                 [] { Pool.forgetAfterFork(); });
  (void)ForkHandlers;
  return Pool;
}

/// A new worker with a stack of StackSize bytes; null when the system refuses.
StackWorker *startWorker(size_t StackSize) {
  auto *Worker = new StackWorker;
  Worker->StackSize = StackSize;
  pthread_attr_t Attributes;
  if (pthread_attr_init(&Attributes) != 0) {
    delete Worker;
    return nullptr;
  }
  bool Started = pthread_attr_setstacksize(&Attributes, StackSize) == 0 &&
                 pthread_create(&Worker->Thread, &Attributes, workerLoop, Worker) == 0;
  pthread_attr_destroy(&Attributes);
  if (!Started) {
    delete Worker;
    return nullptr;
  }
  return Worker;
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

} // namespace

bool runOnLargeStack(size_t StackSize, llvm::function_ref<void()> Body) {
  ThreadWork Work{Body, nullptr};
  StackWorker *Worker = nullptr;
  // The pool keeps workers of the sizes the system gave; look for each size in
  // the order a new thread would try them.
  for (size_t Size = StackSize; !Worker && Size >= SmallestFrontendStackSize; Size /= 2)
    Worker = workerPool().take(Size);
  for (size_t Size = StackSize; !Worker && Size >= SmallestFrontendStackSize; Size /= 2)
    Worker = startWorker(Size);
  if (!Worker)
    return false;
  {
    std::unique_lock<std::mutex> Lock(Worker->Mutex);
    Worker->Work = &Work;
    Worker->Changed.notify_all();
    Worker->Changed.wait(Lock, [&] { return Worker->Work == nullptr; });
  }
  workerPool().give(Worker);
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

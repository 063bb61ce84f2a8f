//===- NestingGuard.cpp - Keeping a program within the compiler's stack ---===//

#include "NestingGuard.h"

#include "clang/AST/DeclGroup.h"
#include "clang/Basic/Diagnostic.h"
#include "clang/Lex/Preprocessor.h"
#include "clang/Lex/Token.h"
#include "clang/Sema/Scope.h"
#include "clang/Sema/Sema.h"
#include "clang/Sema/SemaConsumer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CLCC_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define CLCC_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CLCC_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define CLCC_THREAD_SANITIZER 1
#endif
#ifdef CLCC_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef CLCC_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

using namespace clang;

namespace clcc {

namespace {

/// A mapped stack with an inaccessible page below it, so that running past
/// its end faults instead of writing over other memory. The system commits
/// its pages only as they are touched.
struct LargeStack {
  void *Mapping = nullptr;
  size_t MappingSize = 0;
  StackExtent Extent;
};

bool mapStack(size_t Size, LargeStack &Stack) {
  const size_t Guard = size_t(sysconf(_SC_PAGESIZE));
  void *Mapping = mmap(nullptr, Size + Guard, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (Mapping == MAP_FAILED)
    return false;
  if (mprotect(Mapping, Guard, PROT_NONE) != 0) {
    munmap(Mapping, Size + Guard);
    return false;
  }
  Stack.Mapping = Mapping;
  Stack.MappingSize = Size + Guard;
  Stack.Extent.Lowest = reinterpret_cast<uintptr_t>(Mapping) + Guard;
  Stack.Extent.Size = Size;
  return true;
}

void unmapStack(const LargeStack &Stack) { munmap(Stack.Mapping, Stack.MappingSize); }

/// The idle stacks. Its destructor, at library unload or process exit,
/// unmaps them.
class StackPool {
public:
  ~StackPool() {
    std::lock_guard<std::mutex> Lock(Mutex);
    for (const LargeStack &Stack : Idle)
      unmapStack(Stack);
    Idle.clear();
  }

  /// An idle stack of the size asked; false when there is none.
  bool take(size_t StackSize, LargeStack &Stack) {
    std::lock_guard<std::mutex> Lock(Mutex);
    for (size_t I = Idle.size(); I-- > 0;)
      if (Idle[I].Extent.Size == StackSize) {
        Stack = Idle[I];
        Idle.erase(Idle.begin() + I);
        return true;
      }
    return false;
  }

  /// Keeps the stack for later, or unmaps it when enough are kept.
  void give(const LargeStack &Stack) {
    {
      std::lock_guard<std::mutex> Lock(Mutex);
      if (Idle.size() < MaxIdle) {
        Idle.push_back(Stack);
        return;
      }
    }
    unmapStack(Stack);
  }

  /// The lock is held across fork so that the child never inherits it taken.
  /// The child keeps the idle stacks: they are memory, copied with the rest.
  void lockForFork() { Mutex.lock(); }
  void unlockAfterFork() { Mutex.unlock(); }

private:
  static constexpr size_t MaxIdle = 4;
  std::mutex Mutex;
  std::vector<LargeStack> Idle;
};

StackPool &stackPool() {
  static StackPool Pool;
  static const int ForkHandlers = pthread_atfork([] { Pool.lockForFork(); }, [] { Pool.unlockAfterFork(); },
                                                 [] { Pool.unlockAfterFork(); });
  (void)ForkHandlers;
  return Pool;
}

/// One run of a body on a large stack: the two contexts it switches between
/// and what the sanitizers need to follow the switches.
struct StackRun {
  llvm::function_ref<void(const StackExtent &)> Body;
  StackExtent Extent;
  std::exception_ptr Failure;
  /// Set before the switch to the large stack.
  volatile bool Started = false;
  ucontext_t Caller{};
  ucontext_t Callee{};
#ifdef CLCC_ADDRESS_SANITIZER
  void *CallerFakeStack = nullptr;
  const void *CallerLowest = nullptr;
  size_t CallerSize = 0;
#endif
#ifdef CLCC_THREAD_SANITIZER
  void *CallerFiber = nullptr;
  void *CalleeFiber = nullptr;
#endif
};

/// The first function on the large stack. The run's address comes in two
/// halves: makecontext passes int arguments.
void runOnStack(unsigned High, unsigned Low) {
  auto &Run = *reinterpret_cast<StackRun *>((uintptr_t(High) << 32) | uintptr_t(Low));
#ifdef CLCC_ADDRESS_SANITIZER
  __sanitizer_finish_switch_fiber(nullptr, &Run.CallerLowest, &Run.CallerSize);
#endif
  try {
    Run.Body(Run.Extent);
  } catch (...) {
    Run.Failure = std::current_exception();
  }
  // The stack is left for good: this frame is never resumed.
#ifdef CLCC_ADDRESS_SANITIZER
  __sanitizer_start_switch_fiber(nullptr, Run.CallerLowest, Run.CallerSize);
#endif
#ifdef CLCC_THREAD_SANITIZER
  __tsan_switch_to_fiber(Run.CallerFiber, 0);
#endif
  setcontext(&Run.Caller);
}

/// Runs Body on Stack and returns when it has; false, with Body not run, when
/// the calling context cannot be saved.
bool switchAndRun(const LargeStack &Stack, llvm::function_ref<void(const StackExtent &)> Body) {
  StackRun Run;
  Run.Body = Body;
  Run.Extent = Stack.Extent;
  if (getcontext(&Run.Callee) != 0)
    return false;
  Run.Callee.uc_stack.ss_sp = reinterpret_cast<void *>(Stack.Extent.Lowest);
  Run.Callee.uc_stack.ss_size = Stack.Extent.Size;
  Run.Callee.uc_link = nullptr;
  const uintptr_t Address = reinterpret_cast<uintptr_t>(&Run);
  makecontext(&Run.Callee, reinterpret_cast<void (*)()>(runOnStack), 2, unsigned(Address >> 32),
              unsigned(Address & 0xffffffffu));
  // The body's last step resumes this context, so getcontext returns a
  // second time. Not swapcontext: the address sanitizer warns on standard
  // error the first time that is called.
  if (getcontext(&Run.Caller) != 0)
    return false;
  if (!Run.Started) {
    Run.Started = true;
#ifdef CLCC_THREAD_SANITIZER
    Run.CallerFiber = __tsan_get_current_fiber();
    Run.CalleeFiber = __tsan_create_fiber(0);
    __tsan_switch_to_fiber(Run.CalleeFiber, 0);
#endif
#ifdef CLCC_ADDRESS_SANITIZER
    __sanitizer_start_switch_fiber(&Run.CallerFakeStack, reinterpret_cast<void *>(Stack.Extent.Lowest),
                                   Stack.Extent.Size);
#endif
    setcontext(&Run.Callee);
  }
#ifdef CLCC_ADDRESS_SANITIZER
  __sanitizer_finish_switch_fiber(Run.CallerFakeStack, nullptr, nullptr);
#endif
#ifdef CLCC_THREAD_SANITIZER
  __tsan_destroy_fiber(Run.CalleeFiber);
#endif
  if (Run.Failure)
    std::rethrow_exception(Run.Failure);
  return true;
}

/// Tells the guard where each top-level declaration ends, and which
/// semantic analyser parses. The watcher outlives the guard: the analyser,
/// made while the guard watches, outlives the parse, and what it tells the
/// watcher on its way out does not reach the guard.
class DeclarationWatcher final : public SemaConsumer {
public:
  explicit DeclarationWatcher(NestingGuard &Guard) : Guard(Guard) {}
  bool HandleTopLevelDecl(DeclGroupRef) override {
    Guard.startDeclaration();
    return true;
  }
  void InitializeSema(Sema &S) override { Guard.setSema(&S); }

private:
  NestingGuard &Guard;
};

} // namespace

bool runOnLargeStack(size_t StackSize, llvm::function_ref<void(const StackExtent &)> Body) {
  LargeStack Stack;
  bool Found = false;
  // The pool keeps stacks of the sizes the system gave; look for each size in
  // the order a new stack would try them.
  for (size_t Size = StackSize; !Found && Size >= SmallestFrontendStackSize; Size /= 2)
    Found = stackPool().take(Size, Stack);
  for (size_t Size = StackSize; !Found && Size >= SmallestFrontendStackSize; Size /= 2)
    Found = mapStack(Size, Stack);
  if (!Found)
    return false;
  struct GiveBack {
    const LargeStack &Stack;
    ~GiveBack() { stackPool().give(Stack); }
  } Keep{Stack};
  return switchAndRun(Stack, Body);
}

NestingGuard::NestingGuard(Preprocessor &PP, DiagnosticsEngine &Diags, const StackExtent &Stack)
    : PP(PP), Diags(Diags) {
  TooDeep = Diags.getCustomDiagID(DiagnosticsEngine::Fatal, "program nested too deeply to compile");
  TooLong = Diags.getCustomDiagID(DiagnosticsEngine::Fatal, "declaration longer than %0 tokens");
  TooManyStatements = Diags.getCustomDiagID(DiagnosticsEngine::Fatal, "statements nested more than %0 levels deep");
  // Half of the stack is kept in reserve.
  StackLimit = Stack.Lowest + Stack.Size / 2;
  MaxDeclarationTokens = uint32_t(std::min<size_t>(Stack.Size / 2 / ReservePerToken, UINT32_MAX));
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
  if (Diags.hasFatalErrorOccurred() || reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < StackLimit)
    stop(Tok, Reason::Stack);
  else if (!PP.isParsingIfOrElifDirective() && ++DeclarationTokens > MaxDeclarationTokens)
    stop(Tok, Reason::Tokens);
  else if (statementsNestTooDeep())
    stop(Tok, Reason::Statements);
}

bool NestingGuard::statementsNestTooDeep() {
  const Scope *Current = Semantic ? Semantic->getCurScope() : nullptr;
  if (!Current)
    return false;
  // The parser reuses scope objects: a scope is known by its depth and
  // flags too.
  if (Current == LastScope && Current->getDepth() == LastScopeDepth && Current->getFlags() == LastScopeFlags)
    return LastTooDeep;
  LastScope = Current;
  LastScopeDepth = Current->getDepth();
  LastScopeFlags = Current->getFlags();
  // Each if, switch, for, while and do has one scope with either flag.
  unsigned Statements = 0;
  for (const Scope *S = Current; S && Statements <= MaxStatementNesting; S = S->getParent())
    if (S->getFlags() & (Scope::ControlScope | Scope::BreakScope))
      ++Statements;
  LastTooDeep = Statements > MaxStatementNesting;
  return LastTooDeep;
}

void NestingGuard::stop(Token &Tok, Reason Why) {
  // After a fatal error the next token ends the file; the first reason found
  // is reported, once.
  if (!Reported && !Diags.hasFatalErrorOccurred()) {
    Reported = true;
    switch (Why) {
    case Reason::Stack:
      Diags.Report(Tok.getLocation(), TooDeep);
      break;
    case Reason::Tokens:
      Diags.Report(Tok.getLocation(), TooLong) << MaxDeclarationTokens;
      break;
    case Reason::Statements:
      Diags.Report(Tok.getLocation(), TooManyStatements) << MaxStatementNesting;
      break;
    }
  }
  // The token the preprocessor hands out becomes the end of the file.
  SourceLocation Location = Tok.getLocation();
  Tok.startToken();
  Tok.setKind(tok::eof);
  Tok.setLocation(Location);
}

} // namespace clcc

//===- UntrustedInput.cpp - Reading modules an application hands in -------===//

#include "clcc/UntrustedInput.h"

#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/CrashRecoveryContext.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define CLCC_LEAK_CHECKED 1
#endif
#endif

using namespace llvm;

namespace clcc {

namespace {

/// A fatal error inside a reader of outside input fails that read, silently.
/// Elsewhere it keeps LLVM's usual form: the message, then the end of the
/// process.
void fatalErrorHandler(void *, const char *Reason, bool) {
  if (CrashRecoveryContext *Recovery = CrashRecoveryContext::GetCurrent())
    Recovery->HandleExit(1);
  errs() << "LLVM ERROR: " << Reason << "\n";
}

/// LLVM's own allocation failures (a count from the input that no memory
/// can hold) likewise fail the read; elsewhere LLVM's usual message and end.
void badAllocHandler(void *, const char *Reason, bool) {
  if (CrashRecoveryContext *Recovery = CrashRecoveryContext::GetCurrent())
    Recovery->HandleExit(1);
  errs() << "LLVM ERROR: out of memory\n" << Reason << "\n";
  std::abort();
}

std::new_handler PreviousNewHandler = nullptr;

/// A request that cannot be met inside a reader of outside input (a count
/// read from the input, say) fails that read instead of throwing through
/// LLVM, which is built without exceptions. Elsewhere: as before.
void newHandler() {
  if (CrashRecoveryContext *Recovery = CrashRecoveryContext::GetCurrent())
    Recovery->HandleExit(1);
  if (PreviousNewHandler)
    PreviousNewHandler();
  else
    throw std::bad_alloc();
}

} // namespace

bool runUntrustedRead(function_ref<void()> Read) {
  // The recovery handlers are installed once for the process and stay: a
  // fault outside a recovery scope restores the previous handlers and is
  // raised again, so the application's own handling is unchanged.
  static std::once_flag Enabled;
  std::call_once(Enabled, [] {
    CrashRecoveryContext::Enable();
    install_fatal_error_handler(fatalErrorHandler);
    install_bad_alloc_error_handler(badAllocHandler);
    PreviousNewHandler = std::set_new_handler(newHandler);
  });
  CrashRecoveryContext Recovery;
#ifdef CLCC_LEAK_CHECKED
  // A reader interrupted by a fault leaves its allocations behind by design;
  // the leak checker of sanitized builds is told so.
  __lsan_disable();
#endif
  bool Completed = Recovery.RunSafely(Read);
#ifdef CLCC_LEAK_CHECKED
  __lsan_enable();
#endif
  return Completed;
}

std::unique_ptr<Module> readUntrustedModule(function_ref<std::unique_ptr<Module>()> Parse) {
  std::unique_ptr<Module> M;
  if (!runUntrustedRead([&] {
        M = Parse();
        if (M && verifyModule(*M, nullptr))
          M.reset();
      })) {
    // Whatever the interrupted reader left is not touched again.
    (void)M.release();
    return nullptr;
  }
  return M;
}

} // namespace clcc

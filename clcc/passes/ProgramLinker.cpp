//===- ProgramLinker.cpp - Linking compiled objects, checking symbols -----===//
//
// linkModules merges a compiled object's module into the program being
// linked; resolveDeclarations checks that every symbol the program still
// only declares may stay undefined.
//
//===----------------------------------------------------------------------===//

#include "clcc/BuildLog.h"
#include "clcc/ClccCompiler.h"
#include "clcc/ClccOptions.h"
#include "clcc/ClccStatus.h"
#include "clcc/KernelInfo.h"

#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/DiagnosticPrinter.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Linker/Linker.h"
#include "llvm/Transforms/Utils/Cloning.h"

using namespace llvm;

namespace clcc {

namespace {

/// The constant address space of the GPU targets.
constexpr unsigned ConstantAddressSpace = 2;

/// Prints each diagnostic of the IR library and writes its text to the build
/// log as one error, whatever its severity.
class LinkDiagnosticHandler : public DiagnosticHandler {
public:
  explicit LinkDiagnosticHandler(BuildLogDiagnosticConsumer &Consumer) : Consumer(Consumer) {}
  bool handleDiagnostics(const DiagnosticInfo &Diagnostic) override {
    std::string Text;
    raw_string_ostream OS(Text);
    DiagnosticPrinterRawOStream Printer(OS);
    Diagnostic.print(Printer);
    BuildLog::open(Consumer) << OS.str();
    return true;
  }

private:
  BuildLogDiagnosticConsumer &Consumer;
};

/// Installs the linker's handler on a context for one link and puts the
/// previous handler back on every path: the handler refers to this
/// compiler's build log, which may go before the context does.
class ScopedLinkDiagnostics {
public:
  ScopedLinkDiagnostics(LLVMContext &Context, BuildLogDiagnosticConsumer &Consumer)
      : Context(Context), Previous(Context.getDiagnosticHandler()) {
    Context.setDiagnosticHandler(std::make_unique<LinkDiagnosticHandler>(Consumer), /*RespectFilters=*/true);
  }
  // The compiler context's own handler takes every diagnostic.
  ~ScopedLinkDiagnostics() { Context.setDiagnosticHandler(std::move(Previous)); }

private:
  LLVMContext &Context;
  std::unique_ptr<DiagnosticHandler> Previous;
};

} // namespace

int ClccCompiler::linkModules(ClccCompiler &Input) {
  // An input without a module, or one from another compiler context, has
  // nothing that could be linked here.
  if (!getModule() || !Input.getModule() || &Input.getModule()->getContext() != &getModule()->getContext()) {
    BuildLog::open(getOptions().diagnostics()) << "Linker failed.";
    return StatusLinkFailure;
  }
  ScopedLinkDiagnostics Diagnostics(getModule()->getContext(), getOptions().diagnostics());
  std::unique_ptr<llvm::Module> Clone = CloneModule(*Input.getModule());
  if (Linker::linkModules(*getModule(), std::move(Clone))) {
    BuildLog::open(getOptions().diagnostics()) << "Linker failed.";
    return StatusLinkFailure;
  }
  return 0;
}

int ClccCompiler::resolveDeclarations() {
  llvm::Module *M = getModule();
  if (!M)
    return 0;
  for (const GlobalVariable &Global : M->globals()) {
    if (Global.hasInitializer() || Global.getAddressSpace() != ConstantAddressSpace)
      continue;
    BuildLog::open(getOptions().diagnostics()) << "Symbol definition not found: " << Global.getName();
    return StatusLinkFailure;
  }
  for (const Function &F : *M) {
    if (!F.isDeclaration() || F.getName().startswith("llvm."))
      continue;
    ClccDemangledName Demangled;
    if (demangleBuiltinName(F, Demangled))
      continue;
    BuildLog::open(getOptions().diagnostics()) << "Symbol definition not found: " << F.getName();
    return StatusLinkFailure;
  }
  return 0;
}

} // namespace clcc

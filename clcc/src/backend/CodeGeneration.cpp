//===- CodeGeneration.cpp - The GPU back end on a prepared kernel ---------===//
//
// Turns one prepared kernel module into a QVB2 binary: checks the module's
// triple and data layout, makes a target machine for the configured core,
// validates the GPU intrinsic calls and runs the back end's object pipeline.
// On request the module is printed and the kernel's assembly written to a
// dump file.
//
//===----------------------------------------------------------------------===//

#include "clcc/KernelCodeGen.h"

#include "clcc/BuildLog.h"
#include "clcc/ClccOptions.h"
#include "clcc/GpuTargetLibraryInfo.h"
#include "clcc/NameHelpers.h"
#include "clcc/PassSequence.h"
#include "clcc/TargetCheck.h"

#include "Sarvoth.h"
#include "SarvothIRPasses.h"
#include "SarvothTargetMachine.h"
#include "lir_gpu.h"

#include "llvm/ADT/Triple.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/DiagnosticPrinter.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include <atomic>
#include <mutex>

extern "C" void LLVMInitializeSarvothAsmPrinter();

using namespace llvm;

namespace clcc {

namespace {

/// Names the assembly dumps of the process: the first has no number.
std::atomic<unsigned> AssemblyDumpCounter{0};

/// Takes the back end's diagnostics for one code generation: errors go to
/// the build log and fail it, warnings go to the log as warnings. The
/// context's own handler comes back on every path.
class ScopedCodeGenDiagnostics {
  class Handler : public DiagnosticHandler {
  public:
    Handler(BuildLogDiagnosticConsumer &Consumer, bool &Failed) : Consumer(Consumer), Failed(Failed) {}
    bool handleDiagnostics(const DiagnosticInfo &Diagnostic) override {
      if (Diagnostic.getSeverity() != DS_Error && Diagnostic.getSeverity() != DS_Warning)
        return true;
      std::string Text;
      raw_string_ostream OS(Text);
      DiagnosticPrinterRawOStream Printer(OS);
      Diagnostic.print(Printer);
      if (Diagnostic.getSeverity() == DS_Error) {
        Failed = true;
        BuildLog::open(Consumer) << OS.str();
      } else {
        BuildLog::openShared(Consumer) << OS.str();
      }
      return true;
    }

  private:
    BuildLogDiagnosticConsumer &Consumer;
    bool &Failed;
  };

public:
  ScopedCodeGenDiagnostics(LLVMContext &Context, BuildLogDiagnosticConsumer &Consumer)
      : Context(Context), Previous(Context.getDiagnosticHandler()) {
    Context.setDiagnosticHandler(std::make_unique<Handler>(Consumer, Failed), /*RespectFilters=*/true);
  }
  ~ScopedCodeGenDiagnostics() { Context.setDiagnosticHandler(std::move(Previous)); }
  bool failed() const { return Failed; }

private:
  LLVMContext &Context;
  std::unique_ptr<DiagnosticHandler> Previous;
  bool Failed = false;
};

/// The IR validation pass over M. The pass reports each invalid call to its
/// stream; a module with any report is invalid, whatever the result byte of
/// its last function says.
bool validateModule(Module &M, std::string &Report) {
  uint8_t Valid = 0;
  raw_string_ostream OS(Report);
  legacy::PassManager PM;
  PM.add(createIRValidatePass(&Valid, &OS));
  PM.run(M);
  OS.flush();
  return Valid != 0 && Report.empty();
}

void writeAssemblyDump(Module &M, TargetMachine &Machine, ClccOptions &Options) {
  unsigned Number = AssemblyDumpCounter.fetch_add(1, std::memory_order_relaxed);
  std::string Path = Number == 0 ? std::string("out-sarvoth.s") : "out-sarvoth_" + std::to_string(Number) + ".s";
  std::error_code EC;
  raw_fd_ostream File(Path, EC, sys::fs::OF_Text);
  if (EC) {
    BuildLog::openShared(Options.diagnostics())
        << "Could not write the assembly dump '" << Path << "': " << EC.message();
    return;
  }
  std::unique_ptr<Module> Clone = CloneModule(M);
  std::string Report;
  raw_string_ostream ReportStream(Report);
  buffer_ostream Buffer(File);
  legacy::PassManager PM;
  PM.add(createIRValidatePass(nullptr, &ReportStream));
  addTargetLibraryInfo(PM, Options.target().PointerWidth);
  if (Machine.addPassesToEmitFile(PM, Buffer, nullptr, CGFT_AssemblyFile, /*DisableVerify=*/true)) {
    BuildLog::openShared(Options.diagnostics()) << "The assembly dump '" << Path << "' could not be written";
    return;
  }
  PM.run(*Clone);
}

} // namespace

const char *getCpuName(uint32_t CoreId) {
  const char *Name = lir_gpu_revision_name(static_cast<lir_gpu_id>(CoreId));
  return Name && *Name ? Name : nullptr;
}

CodeGenOpt::Level getCodeGenOptLevel(const ClccOptions &Options) {
  if (Options.mathFlags() & MathOptDisable)
    return CodeGenOpt::None;
  switch (Options.optLevel()) {
  case 0:
    return CodeGenOpt::None;
  case 1:
    return CodeGenOpt::Less;
  case 3:
    return CodeGenOpt::Aggressive;
  default:
    return CodeGenOpt::Default;
  }
}

void initializeGpuCodeGenTargets() {
  initializeGpuTargets();
  static std::once_flag Once;
  std::call_once(Once, [] { LLVMInitializeSarvothAsmPrinter(); });
}

/// The library facts by pointer width, with and without the vector forms.
/// Made once: building the facts sorts the GPU's vector-function table, which
/// costs more than preparing a small kernel. Each pass copies its facts.
static const TargetLibraryInfoImpl &getLibraryFacts(uint32_t PointerWidth, bool VectorFunctions) {
  static const TargetLibraryInfoImpl Facts[2][2] = {
      {createGpuTargetLibraryInfo(32, false), createGpuTargetLibraryInfo(32, true)},
      {createGpuTargetLibraryInfo(64, false), createGpuTargetLibraryInfo(64, true)}};
  return Facts[PointerWidth == 64][VectorFunctions];
}

void addTargetLibraryInfo(legacy::PassManagerBase &PM, uint32_t PointerWidth) {
  PM.add(new TargetLibraryInfoWrapperPass(getLibraryFacts(PointerWidth, true)));
}

void addPreparationLibraryInfo(legacy::PassManagerBase &PM, uint32_t PointerWidth) {
  PM.add(new TargetLibraryInfoWrapperPass(getLibraryFacts(PointerWidth, false)));
}

int runCodeGeneration(Module &M, raw_pwrite_stream &Out, ClccOptions &Options) {
  initializeGpuCodeGenTargets();
  BuildLogDiagnosticConsumer &Log = Options.diagnostics();
  std::string TripleText = M.getTargetTriple();
  CoreInfo Core = Options.getCoreInfo();
  const char *Cpu = getCpuName(Core.getId());
  if (Core.getId() == 0 || !Cpu)
    return 59;
  if (!checkTargetDataLayout(TripleText, M.getDataLayout())) {
    BuildLog::open(Log) << "Incorrect triple and/or datalayout! triple: " << TripleText
                        << ", datalayout " << M.getDataLayoutStr();
    return 34;
  }

  TargetOptions Target;
  CodeGenOpt::Level Level = getCodeGenOptLevel(Options);
  std::string Error;
  Triple TT(TripleText);
  const llvm::Target *GpuTarget = Sarvoth::lookupTarget(TT, Error);
  if (!GpuTarget || !Error.empty()) {
    BuildLog::open(Log) << "No GPU target for the triple '" << TripleText << "'";
    return StatusCodeGenerationFailed;
  }
  std::string Features =
      (Options.toolFlags() & ToolInitializeRegisterValues) ? "+initialize-register-values" : "";
  if (!GpuTarget->hasTargetMachine())
    return StatusCodeGenerationFailed;
  std::unique_ptr<TargetMachine> Machine(
      GpuTarget->createTargetMachine(TripleText, Cpu, Features, Target, None, None, Level));
  if (!Machine) {
    BuildLog::open(Log) << "No target machine for the core '" << Cpu << "'";
    return StatusCodeGenerationFailed;
  }
  static_cast<SarvothTargetMachine &>(*Machine).setShaderKind(0);

  std::string Report;
  if (!validateModule(M, Report)) {
    BuildLog::open(Log) << "The kernel holds GPU intrinsic calls the back end cannot compile:\n" << Report;
    return StatusCodeGenerationFailed;
  }

  ScopedCodeGenDiagnostics Diagnostics(M.getContext(), Log);
  legacy::PassManager Emit;
  addTargetLibraryInfo(Emit, Options.target().PointerWidth);
  if (Machine->addPassesToEmitFile(Emit, Out, nullptr, CGFT_ObjectFile, /*DisableVerify=*/true)) {
    BuildLog::open(Log) << "The GPU back end cannot emit an object file for the triple '" << TripleText
                        << "': its code generation pipeline is incomplete";
    return StatusCodeGenerationFailed;
  }
  if (Options.hasFlag(EmitFinalOpts))
    printModule(M);
  if (Options.hasFlag(EmitAsm))
    writeAssemblyDump(M, *Machine, Options);
  Emit.run(M);
  return Diagnostics.failed() ? StatusCodeGenerationFailed : 0;
}

} // namespace clcc

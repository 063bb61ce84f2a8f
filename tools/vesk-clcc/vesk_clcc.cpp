//===- vesk_clcc.cpp - Developer driver of the OpenCL C compiler ----------===//
//
//   vesk-clcc [options] file.cl -o file.clcc
//   vesk-clcc -frontend-only [build options...] file.cl
//
// The first form builds the file the way clBuildProgram builds a source
// (options, front end, built-in linking, declaration check) and writes the
// program binary. The options are the build options plus the developer
// options: "-b sarvoth32" (the default: the device's 32-bit addresses)
// selects the pointer width, "-core=" and "-revision=" the GPU core, "-o" the
// output file (default: the input with the extension ".clcc"). "-b sarvoth"
// (64-bit pointers) is refused: the built-in library exists for 32-bit
// pointers only. Includes are searched for in the file's directory too.
// Messages go to the standard error stream; a failed build exits with its
// status.
//
// With "-emit=final-opts" or "-emit=asm" the first form also compiles every
// kernel of the program for the GPU, which prints each kernel module before
// the back end runs or writes its assembly to "out-sarvoth[_N].s"; a kernel
// that does not compile fails the run with its status. A test form,
// "vesk-clcc -prepared-kernel=<name> [options] file.cl", builds the program
// and prints the module of one kernel as it is handed to the back end.
//
// The second form runs the compiler's front end alone on one file: it prints
// the generated module on standard output, as "-emit=frontend" prints it, and
// the build log on standard error, and exits with the front end's status. Its
// pointer width is the option parser's default (64) unless "-b" is given.
// Every printed module has passed LLVM's verifier; a module that does not
// pass is a compiler fault and ends the run with status 1. The lit suites run
// this form.
//
//===----------------------------------------------------------------------===//

#include "clcc/BuildLog.h"
#include "clcc/ClccCompiler.h"
#include "clcc/ClccContext.h"
#include "clcc/ClccOptions.h"
#include "clcc/KernelCodeGen.h"
#include "clcc/NameHelpers.h"
#include "clcc/frontend/ClccFrontend.h"
#include "clcc_interface.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace clcc;
using namespace llvm;

namespace {

constexpr int StatusUsage = 2;

int usage() {
  errs() << "usage: vesk-clcc [options] <file.cl> [-o <file.clcc>]\n"
            "       vesk-clcc -frontend-only [build options...] <file.cl>\n";
  return StatusUsage;
}

int runFrontendOnly(ArrayRef<std::string> Args) {
  ClccOptions Options(errs());
  if (int Status = Options.parse(Args, ModeCompile))
    return Status;
  if (Options.inputFiles().size() != 1)
    return usage();

  const std::string &Path = Options.inputFiles().front();
  ErrorOr<std::unique_ptr<MemoryBuffer>> Source = MemoryBuffer::getFile(Path, /*IsText=*/true);
  if (!Source) {
    errs() << "vesk-clcc: cannot read '" << Path << "': " << Source.getError().message() << "\n";
    return StatusUsage;
  }

  int Status = 0;
  std::unique_ptr<ClccFrontend> Frontend = ClccFrontend::create(Options, Status);
  if (!Frontend)
    return Status;
  Frontend->setMainSource((*Source)->getBuffer());
  Frontend->addSourceDirectorySearch(Path);
  Frontend->addCurrentDirectorySearch();

  LLVMContext Context;
  std::unique_ptr<Module> M;
  Status = Frontend->buildPrelude(Path, Context, M);
  if (Status != 0)
    return Status;
  if (verifyModule(*M, &errs())) {
    errs() << "vesk-clcc: the front end produced an invalid module\n";
    return 1;
  }
  M->print(outs(), nullptr);
  return 0;
}

int build(ClccCompiler &Compiler, StringRef Path) {
  Compiler.setProgramKind(CLCC_PROGRAM_EXECUTABLE);
  int Status = Compiler.compileFile(Path);
  if (Status == 0)
    Status = Compiler.linkBuiltins();
  if (Status == 0)
    Status = Compiler.resolveDeclarations();
  return Status == 58 || Status == 60 || Status == 3 ? 14 : Status;
}

/// Compiles every kernel of the built program for the GPU.
int generateKernels(ClccCompiler &Compiler) {
  for (const char *Name : Compiler.getKernelList()) {
    ClccKernel *Kernel = nullptr;
    if (int Status = Compiler.getKernel(Name, Kernel))
      return Status;
  }
  return 0;
}

/// Prints the module of one kernel as the back end receives it.
int printPreparedKernel(ClccCompiler &Compiler, StringRef Name) {
  PreparedKernel Prepared;
  if (int Status = prepareKernelModule(Compiler, Name, Prepared))
    return Status;
  Prepared.Module->print(outs(), nullptr);
  return 0;
}

int buildProgramBinary(std::vector<std::string> Args) {
  std::string PreparedKernelName;
  for (auto It = Args.begin(); It != Args.end(); ++It)
    if (StringRef(*It).startswith("-prepared-kernel=")) {
      PreparedKernelName = It->substr(strlen("-prepared-kernel="));
      Args.erase(It);
      break;
    }
  // The device's own width unless the arguments choose; a later "-b" wins.
  Args.insert(Args.begin(), {"-b", "sarvoth32"});
  ClccOptions Options(errs());
  if (int Status = Options.parse(Args, ModeBuild))
    return Status;
  if (Options.inputFiles().size() != 1) {
    BuildLog::open(Options.diagnostics()) << "expected exactly one input file";
    return 32;
  }
  if (Options.target().PointerWidth != 32) {
    BuildLog::open(Options.diagnostics())
        << "'-b sarvoth' (64-bit pointers) cannot build a program: the built-in library exists for 32-bit pointers "
           "only; leave out '-b' or give '-b sarvoth32'";
    return 32;
  }
  const std::string &Input = Options.inputFiles().front();

  ClccContext Context(nullptr);
  ClccCompiler Compiler(Context, Options);
  int Status;
  try {
    Status = build(Compiler, Input);
    if (Status == 0 && !PreparedKernelName.empty())
      return printPreparedKernel(Compiler, PreparedKernelName);
    if (Status == 0 && Options.hasFlag(EmitFinalOpts | EmitAsm))
      Status = generateKernels(Compiler);
    if (Status == 0)
      Compiler.writeProgramBinary();
  } catch (const std::bad_alloc &) {
    BuildLog::open(Options.diagnostics()) << "Out of memory";
    Status = 2;
  } catch (...) {
    BuildLog::open(Options.diagnostics()) << "Internal compiler error";
    Status = 14;
  }
  if (Status != 0)
    return Status;

  std::string Output = Options.outputFile().empty() ? replaceExtension(Input, ".clcc") : Options.outputFile();
  std::unique_ptr<raw_fd_ostream> File = openOutputFile(Output);
  if (File->has_error()) {
    File->clear_error();
    return 1;
  }
  const std::vector<uint8_t> &Bytes = Compiler.getBinaryBuffer();
  File->write(reinterpret_cast<const char *>(Bytes.data()), Bytes.size());
  File->close();
  if (File->has_error()) {
    File->clear_error();
    BuildLog::open(Options.diagnostics()) << "cannot write '" << Output << "'";
    return 1;
  }
  return 0;
}

} // namespace

int main(int Argc, char **Argv) {
  std::vector<std::string> Args(Argv + 1, Argv + Argc);
  if (!Args.empty() && Args.front() == "-frontend-only") {
    Args.erase(Args.begin());
    return runFrontendOnly(Args);
  }
  return buildProgramBinary(std::move(Args));
}

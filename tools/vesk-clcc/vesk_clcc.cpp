//===- vesk_clcc.cpp - Builds one OpenCL C file into a program binary -----===//
//
// vesk-clcc [options] file.cl -o file.clcc
//
// Builds the file the way clBuildProgram builds a source (options, front end,
// built-in linking, declaration check) and writes the program binary. The
// options are the build options plus the developer options: "-b sarvoth32"
// or "-b sarvoth" (the default) selects the pointer width, "-core=" and
// "-revision=" the GPU core, "-o" the output file (default: the input with
// the extension ".clcc"). Messages go to the standard error stream; a failed
// build exits with its status.
//
//===----------------------------------------------------------------------===//

#include "clcc/BuildLog.h"
#include "clcc/ClccCompiler.h"
#include "clcc/ClccContext.h"
#include "clcc/ClccOptions.h"
#include "clcc/NameHelpers.h"
#include "clcc_interface.h"

#include "llvm/Support/raw_ostream.h"

#include <new>
#include <string>
#include <vector>

using namespace clcc;
using namespace llvm;

namespace {

int build(ClccCompiler &Compiler, StringRef Path) {
  Compiler.setProgramKind(CLCC_PROGRAM_EXECUTABLE);
  int Status = Compiler.compileFile(Path);
  if (Status == 0)
    Status = Compiler.linkBuiltins();
  if (Status == 0)
    Status = Compiler.resolveDeclarations();
  return Status == 58 || Status == 60 || Status == 3 ? 14 : Status;
}

} // namespace

int main(int Argc, char **Argv) {
  std::vector<std::string> Args(Argv + 1, Argv + Argc);
  ClccOptions Options(errs());
  if (int Status = Options.parse(Args, ModeBuild))
    return Status;
  if (Options.inputFiles().size() != 1) {
    BuildLog::open(Options.diagnostics()) << "expected exactly one input file";
    return 32;
  }
  const std::string &Input = Options.inputFiles().front();

  ClccContext Context(nullptr);
  ClccCompiler Compiler(Context, Options);
  int Status;
  try {
    Status = build(Compiler, Input);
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

//===- BiflBuild.cpp - Builds the built-in library's bitcode --------------===//
//
//   clcc-bifl-build [-I dir]... [-S] -o library.bc source.cl... [source.ll...]
//
// Compiles each OpenCL C source of the built-in library with the compiler's
// own front end (LLVM assembly sources are read as they are), links them, places the implicit uniforms, replaces the calls
// of built-ins that are intrinsics, optimises, checks
// what the built-in linker relies on and writes the library as bitcode (as
// LLVM assembly with -S). Every fault is one line on the standard error
// stream naming the function; any fault fails the build with status 1.
//
//===----------------------------------------------------------------------===//

#include "LibraryBuilder.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Linker/Linker.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace clcc::bifl;
using namespace llvm;

namespace {

bool isAssembly(StringRef Path) { return Path.endswith(".ll"); }

int fail(const Twine &Message) {
  errs() << "clcc-bifl-build: error: " << Message << "\n";
  return 1;
}

int usage() {
  errs() << "usage: clcc-bifl-build [-I dir]... [-S] -o library.bc source.cl...\n";
  return 2;
}

} // namespace

int main(int Argc, char **Argv) {
  std::vector<std::string> IncludeDirs, Sources;
  std::string Output;
  bool Assembly = false;
  for (int I = 1; I < Argc; ++I) {
    StringRef Arg = Argv[I];
    if ((Arg == "-I" || Arg == "-o") && I + 1 < Argc)
      (Arg == "-I" ? IncludeDirs.emplace_back() : Output) = Argv[++I];
    else if (Arg == "-S")
      Assembly = true;
    else if (Arg.startswith("-"))
      return usage();
    else
      Sources.push_back(Arg.str());
  }
  if (Output.empty() || Sources.empty())
    return usage();

  StringSet<> Declared;
  std::string Log;
  if (!collectDeclaredOverloads(Declared, Log))
    return fail("the front end cannot declare the built-ins:\n" + Log);

  LLVMContext Context;
  std::unique_ptr<Module> Library;
  // LLVM assembly (what OpenCL C cannot say: variadic definitions) comes
  // after the OpenCL C sources, whose target it takes.
  std::stable_partition(Sources.begin(), Sources.end(), [](const std::string &Path) { return !isAssembly(Path); });
  for (const std::string &Path : Sources) {
    ErrorOr<std::unique_ptr<MemoryBuffer>> Text = MemoryBuffer::getFile(Path, /*IsText=*/true);
    if (!Text)
      return fail("cannot read '" + Path + "': " + Text.getError().message());
    std::unique_ptr<Module> M;
    if (isAssembly(Path)) {
      SMDiagnostic Diagnostic;
      M = parseAssembly((*Text)->getMemBufferRef(), Diagnostic, Context);
      if (!M) {
        std::string Message;
        raw_string_ostream OS(Message);
        Diagnostic.print(Path.c_str(), OS);
        return fail(OS.str());
      }
      if (!Library)
        return fail("'" + Path + "' needs an OpenCL C source before it");
      M->setTargetTriple(Library->getTargetTriple());
      M->setDataLayout(Library->getDataLayout());
    } else {
      M = compileSource(Context, Path, (*Text)->getBuffer(), IncludeDirs, Log);
      if (!Log.empty())
        errs() << Path << ":\n" << Log;
      if (!M)
        return fail("'" + Path + "' does not compile");
    }
    if (!Library)
      Library = std::move(M);
    else if (Linker::linkModules(*Library, std::move(M)))
      return fail("'" + Path + "' does not link with the sources before it");
  }
  Library->setModuleIdentifier("builtins32");
  Library->setSourceFileName("builtins32");

  Problems Found;
  placeUniforms(*Library, Found);
  lowerAtomicPrimitives(*Library, Found);
  placeScratch(*Library, Found);
  normalizeIntrinsicCalls(*Library);
  replaceIntrinsicBuiltins(*Library);
  optimizeLibrary(*Library);
  orderUniforms(*Library);
  checkLibrary(*Library, Declared, Found);
  stripNamedMetadata(*Library);
  std::string Invalid;
  raw_string_ostream InvalidOS(Invalid);
  if (verifyModule(*Library, &InvalidOS))
    Found.push_back("the library does not verify: " + InvalidOS.str());
  for (const std::string &Problem : Found)
    errs() << "clcc-bifl-build: error: " << Problem << "\n";
  if (!Found.empty())
    return 1;

  std::error_code Error;
  raw_fd_ostream Out(Output, Error, Assembly ? sys::fs::OF_Text : sys::fs::OF_None);
  if (Error)
    return fail("cannot write '" + Output + "': " + Error.message());
  if (Assembly)
    Library->print(Out, nullptr);
  else
    WriteBitcodeToFile(*Library, Out);
  Out.close();
  if (Out.has_error()) {
    Out.clear_error();
    return fail("cannot write '" + Output + "'");
  }
  return 0;
}

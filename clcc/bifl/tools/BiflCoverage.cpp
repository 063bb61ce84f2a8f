//===- BiflCoverage.cpp - What the built-in library leaves unresolved -----===//
//
//   clcc-bifl-coverage [-I dir]... library.bc
//
// Compiles a call of every overload the front end declares and, for the
// default core and for the P21 core, runs what a build runs after the pass
// sequence (the trivial built-in rewriting, the intrinsic replacement, the
// library link and the rewriting again), then lists the built-ins whose
// calls stay unresolved. The list is a report, not a failure: the status is 0
// unless the tool itself cannot do its work.
//
//===----------------------------------------------------------------------===//

#include "LibraryBuilder.h"

#include "clcc/BuiltinLibraryLinker.h"
#include "clcc/ClccOptions.h"
#include "clcc/ReplaceIntrinsicBifsPass.h"
#include "clcc/RewriteTrivialBifsPass.h"
#include "clcc/frontend/ClccFrontend.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Decl.h"
#include "clang/AST/PrettyPrinter.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/Linker/Linker.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

using namespace clcc;
using namespace clcc::bifl;
using namespace llvm;

namespace {

/// Names compiled in one front-end run; a run that fails is repeated name by
/// name to find the names that cannot be called.
constexpr size_t NamesPerRun = 64;

int fail(const Twine &Message) {
  errs() << "clcc-bifl-coverage: error: " << Message << "\n";
  return 1;
}

/// One caller per overload: a function whose parameters are the overload's
/// and whose body calls it with them.
struct CallerSources {
  /// Typedefs of the vector types the callers use: clang prints a vector
  /// type as its element type with an attribute, which only a typedef takes.
  std::map<std::string, std::string> VectorTypedefs;
  std::vector<std::string> Names;
  std::map<std::string, std::string> CallersOfName;
  size_t Overloads = 0;
  size_t Refused = 0;
};

/// A printed parameter type in a form a declaration takes: vector types by
/// the name of a typedef (clang prints them as the element type with an
/// attribute, after the pointer of a pointer to one, which only a typedef
/// takes) and atomic types by their OpenCL C names.
std::string declarableType(CallerSources &Sources, const std::string &Printed) {
  static const std::regex Vector("((?:unsigned |signed )?[A-Za-z_][A-Za-z_0-9]*)((?: [A-Za-z_]+)*?)( \\*)? "
                                 "__attribute__\\(\\(ext_vector_type\\(([0-9]+)\\)\\)\\)");
  static const std::regex Atomic("_Atomic\\((unsigned )?([a-z]+)\\)");
  const std::string Text = std::regex_replace(Printed, Atomic, "atomic_$1$2");
  std::string Result;
  auto Last = Text.cbegin();
  for (std::sregex_iterator It(Text.begin(), Text.end(), Vector), End; It != End; ++It) {
    const std::smatch &Match = *It;
    std::string Name = "__coverage_" + Match[1].str() + "_" + Match[4].str();
    std::replace(Name.begin(), Name.end(), ' ', '_');
    Sources.VectorTypedefs.emplace(Name, "typedef " + Match[1].str() + " " + Name +
                                             " __attribute__((ext_vector_type(" + Match[4].str() + ")));\n");
    Result.append(Last, Match[0].first);
    Result += Name + Match[2].str() + Match[3].str();
    Last = Match[0].second;
  }
  Result.append(Last, Text.cend());
  // "atomic_unsigned int" and the like.
  for (const char *Unsigned : {"atomic_unsigned int", "atomic_unsigned long"}) {
    size_t At;
    while ((At = Result.find(Unsigned)) != std::string::npos)
      Result.replace(At, strlen(Unsigned), std::string("atomic_u") + (Unsigned + 16));
  }
  return Result;
}

/// The reinterpretations between types of different sizes are declared to
/// be refused when called.
bool isRefusedReinterpretation(StringRef Name, const clang::FunctionDecl &Decl) {
  if (!Name.startswith("as_") || Decl.getNumParams() != 1)
    return false;
  clang::ASTContext &AST = Decl.getASTContext();
  return AST.getTypeSize(Decl.getReturnType()) != AST.getTypeSize(Decl.getParamDecl(0)->getType());
}

bool collectCallers(CallerSources &Sources, std::string &Log) {
  return forEachDeclaredOverload(
      [&](StringRef Name, const clang::FunctionDecl &Decl, StringRef, const clang::PrintingPolicy &Policy) {
        if (isRefusedReinterpretation(Name, Decl)) {
          ++Sources.Refused;
          return;
        }
        auto Inserted = Sources.CallersOfName.emplace(Name.str(), std::string());
        if (Inserted.second)
          Sources.Names.push_back(Name.str());
        std::string Text;
        raw_string_ostream OS(Text);
        OS << "void __coverage_" << Sources.Overloads++ << "(";
        for (unsigned I = 0; I < Decl.getNumParams(); ++I) {
          if (I)
            OS << ", ";
          std::string Type;
          raw_string_ostream TypeOS(Type);
          Decl.getParamDecl(I)->getType().print(TypeOS, Policy);
          OS << declarableType(Sources, TypeOS.str()) << " a" << I;
        }
        if (Decl.getNumParams() == 0)
          OS << "void";
        OS << ") { (void)" << Name << "(";
        for (unsigned I = 0; I < Decl.getNumParams(); ++I)
          OS << (I ? ", a" : "a") << I;
        OS << "); }\n";
        Inserted.first->second += OS.str();
      },
      Log);
}

/// Pragmas enabling every extension the front end supports, so that the
/// overloads an extension gates can be called.
std::string extensionPragmas() {
  ClccTargetDesc Target;
  ClccOptions Options(Target, /*Developer=*/false);
  int Status = Options.parseOptionText("-cl-std=CL2.0", ModeBuild);
  std::unique_ptr<ClccFrontend> Frontend;
  if (Status == 0)
    Frontend = ClccFrontend::create(Options, Status);
  std::string Text;
  for (unsigned Ext = 0; Frontend && Ext < NumClccExtensions; ++Ext)
    if (Frontend->isExtensionEnabled(ClccExtension(Ext)))
      Text += "#pragma OPENCL EXTENSION " + std::string(getExtensionName(ClccExtension(Ext))) + " : enable\n";
  return Text;
}

std::string sourceOf(const CallerSources &Sources, ArrayRef<std::string> Names) {
  static const std::string Pragmas = extensionPragmas();
  std::string Text = Pragmas;
  for (const auto &Typedef : Sources.VectorTypedefs)
    Text += Typedef.second;
  for (const std::string &Name : Names)
    Text += Sources.CallersOfName.at(Name);
  return Text;
}

/// The first error of a build log, without its source location.
std::string firstError(StringRef Log) {
  size_t At = Log.find("error: ");
  if (At == StringRef::npos)
    return "the front end failed";
  StringRef Line = Log.substr(At + 7);
  return Line.take_until([](char C) { return C == '\n'; }).str();
}

/// The callers of all names, compiled and linked into one module; Uncallable
/// lists the names whose callers do not compile.
std::unique_ptr<Module> compileCallers(LLVMContext &Context, const CallerSources &Sources,
                                       ArrayRef<std::string> IncludeDirs, std::vector<std::string> &Uncallable) {
  std::unique_ptr<Module> Program;
  auto Add = [&](std::unique_ptr<Module> M) {
    if (!Program)
      Program = std::move(M);
    else
      Linker::linkModules(*Program, std::move(M));
  };
  std::string Log;
  ArrayRef<std::string> Names = Sources.Names;
  for (size_t Start = 0; Start < Names.size(); Start += NamesPerRun) {
    ArrayRef<std::string> Run = Names.slice(Start, std::min(NamesPerRun, Names.size() - Start));
    if (std::unique_ptr<Module> M = compileSource(Context, "coverage", sourceOf(Sources, Run), IncludeDirs, Log)) {
      Add(std::move(M));
      continue;
    }
    for (const std::string &Name : Run) {
      if (std::unique_ptr<Module> M = compileSource(Context, "coverage", sourceOf(Sources, Name), IncludeDirs, Log))
        Add(std::move(M));
      else
        Uncallable.push_back(Name + ": " + firstError(Log));
    }
  }
  return Program;
}

/// The mangled built-ins a program still calls, for the core, after the
/// steps a build runs on it: the trivial rewriting, the intrinsic
/// replacement, the library link and the trivial rewriting again. The
/// library is read afresh: a link adds instances to it.
std::vector<std::string> unresolvedFor(const Module &Program, MemoryBufferRef Bitcode, uint32_t CoreId,
                                       std::string &Error) {
  std::unique_ptr<Module> Copy = CloneModule(Program);
  Expected<std::unique_ptr<Module>> Library =
      getLazyBitcodeModule(Bitcode, Copy->getContext(), /*ShouldLazyLoadMetadata=*/false, /*IsImporting=*/false);
  if (!Library) {
    Error = toString(Library.takeError());
    return {};
  }
  TrivialBifsOptions Options;
  Options.CoreId = CoreId;
  legacy::PassManager Before;
  Before.add(new RewriteTrivialBifsPass(Options));
  Before.add(new ReplaceIntrinsicBifsPass());
  Before.run(*Copy);
  linkBuiltinLibrary(*Copy, **Library);
  legacy::PassManager After;
  After.add(new RewriteTrivialBifsPass(Options));
  After.run(*Copy);

  std::vector<std::string> Unresolved;
  for (const Function &F : *Copy) {
    StringRef Name = F.getName();
    if (F.isDeclaration() && !F.use_empty() && !Name.startswith("llvm.") && !isLoweredElsewhere(Name))
      Unresolved.push_back(Name.str());
  }
  llvm::sort(Unresolved);
  return Unresolved;
}

} // namespace

int main(int Argc, char **Argv) {
  std::vector<std::string> IncludeDirs;
  std::string LibraryPath;
  for (int I = 1; I < Argc; ++I) {
    StringRef Arg = Argv[I];
    if (Arg == "-I" && I + 1 < Argc)
      IncludeDirs.push_back(Argv[++I]);
    else if (!Arg.startswith("-") && LibraryPath.empty())
      LibraryPath = Arg.str();
    else {
      errs() << "usage: clcc-bifl-coverage [-I dir]... library.bc\n";
      return 2;
    }
  }
  if (LibraryPath.empty()) {
    errs() << "usage: clcc-bifl-coverage [-I dir]... library.bc\n";
    return 2;
  }

  LLVMContext Context;
  ErrorOr<std::unique_ptr<MemoryBuffer>> Bitcode = MemoryBuffer::getFile(LibraryPath);
  if (!Bitcode)
    return fail("cannot read '" + LibraryPath + "': " + Bitcode.getError().message());

  CallerSources Sources;
  std::string Log;
  if (!collectCallers(Sources, Log))
    return fail("the front end cannot declare the built-ins:\n" + Log);
  std::vector<std::string> Uncallable;
  std::unique_ptr<Module> Program = compileCallers(Context, Sources, IncludeDirs, Uncallable);
  if (!Program)
    return fail("no declared overload could be called");

  outs() << Sources.Overloads + Sources.Refused << " declared overloads of " << Sources.Names.size()
         << " built-in names, " << Sources.Refused << " of them reinterpretations refused by design\n";
  if (!Uncallable.empty()) {
    outs() << Uncallable.size() << " names whose overloads cannot all be called from OpenCL C:\n";
    for (const std::string &Name : Uncallable)
      outs() << "  " << Name << "\n";
  }
  const struct {
    const char *Core;
    uint32_t Id;
  } Cores[] = {{"the default core", 0}, {"the P21 core", P21CoreId}};
  for (const auto &Core : Cores) {
    std::string Error;
    std::vector<std::string> Unresolved = unresolvedFor(*Program, (*Bitcode)->getMemBufferRef(), Core.Id, Error);
    if (!Error.empty())
      return fail("'" + LibraryPath + "' is no bitcode module: " + Error);
    outs() << Unresolved.size() << " calls stay unresolved for " << Core.Core << ":\n";
    for (const std::string &Name : Unresolved)
      outs() << "  " << Name << "\n";
  }
  return 0;
}

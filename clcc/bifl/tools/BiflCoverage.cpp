//===- BiflCoverage.cpp - What the built-in library leaves unresolved -----===//
//
//   clcc-bifl-coverage [-I dir]... [--expect list | --write-expected list] library.bc
//
// For every configuration a program can be built in (OpenCL C 1.1, 1.2 and
// 2.0, each with and without "-cl-zov-svm"), compiles a call of every
// overload the front end declares and, at 2.0, the constructs whose lowering
// calls a runtime function (the address-space conversions, device-side
// enqueue and its kernel queries, the pipes). Then, for the default core and
// for the P21 core, runs what a build runs after the pass sequence (the
// trivial built-in rewriting, the intrinsic replacement, the library link
// and the rewriting again) and lists the functions whose calls stay
// unresolved.
//
// Without a list the report is informational: the status is 0 unless the
// tool itself cannot do its work. With --expect the unresolved calls must be
// exactly the ones the list names: a call the list does not name is a
// regression (a body went missing), a name the list holds that now resolves
// must leave the list; either fails with status 1. --write-expected writes
// the list from the library as it is.
//
// The list holds one function per line, then the configurations it stays
// unresolved in: "1.2-svm" for both cores, "1.2-svm/default" or
// "1.2-svm/p21" for one.
//
//===----------------------------------------------------------------------===//

#include "BuildSteps.h"
#include "LibraryBuilder.h"

#include "clcc/ClccOptions.h"
#include "clcc/RewriteTrivialBifsPass.h"
#include "clcc/frontend/ClccFrontend.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Decl.h"
#include "clang/AST/PrettyPrinter.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Linker/Linker.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <set>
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
  /// Overloads on generic pointers, declared below OpenCL C 2.0 where no
  /// program can name their parameter type; 2.0 programs call them.
  size_t Unnamable = 0;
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

/// Whether an overload takes a pointer to the generic address space, which
/// the front end declares at every version but a program can name only from
/// OpenCL C 2.0 on.
bool takesGenericPointer(const clang::FunctionDecl &Decl) {
  for (const clang::ParmVarDecl *Param : Decl.parameters())
    if (Param->getType()->isPointerType() &&
        Param->getType()->getPointeeType().getAddressSpace() == clang::LangAS::opencl_generic)
      return true;
  return false;
}

bool collectCallers(CallerSources &Sources, StringRef OptionText, bool GenericPointers, std::string &Log) {
  return forEachDeclaredOverload(
      [&](StringRef Name, const clang::FunctionDecl &Decl, StringRef, const clang::PrintingPolicy &Policy) {
        if (isRefusedReinterpretation(Name, Decl)) {
          ++Sources.Refused;
          return;
        }
        auto Inserted = Sources.CallersOfName.emplace(Name.str(), std::string());
        if (Inserted.second)
          Sources.Names.push_back(Name.str());
        if (!GenericPointers && takesGenericPointer(Decl)) {
          ++Sources.Unnamable;
          return;
        }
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
      Log, OptionText);
}

/// Pragmas enabling every extension the front end supports with the
/// options, so that the overloads an extension gates can be called.
std::string extensionPragmas(StringRef OptionText) {
  ClccTargetDesc Target;
  ClccOptions Options(Target, /*Developer=*/false);
  int Status = Options.parseOptionText(OptionText, ModeBuild);
  std::unique_ptr<ClccFrontend> Frontend;
  if (Status == 0)
    Frontend = ClccFrontend::create(Options, Status);
  std::string Text;
  for (unsigned Ext = 0; Frontend && Ext < NumClccExtensions; ++Ext)
    if (Frontend->isExtensionEnabled(ClccExtension(Ext)))
      Text += "#pragma OPENCL EXTENSION " + std::string(getExtensionName(ClccExtension(Ext))) + " : enable\n";
  return Text;
}

std::string sourceOf(const CallerSources &Sources, StringRef Pragmas, ArrayRef<std::string> Names) {
  std::string Text = Pragmas.str();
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

/// OpenCL C 2.0 whose lowering calls each runtime function the library
/// supplies: the address-space conversions, the four forms of device-side
/// enqueue and the two kernel queries, and every pipe function.
const char RuntimeCallers[] = R"(
void __coverage_to(generic int *p, global int *out) { *out = *to_global(p) + *to_local(p) + *to_private(p); }
void __coverage_enqueue(queue_t q, ndrange_t r, clk_event_t *e, global int *out) {
  out[0] = enqueue_kernel(q, 0, r, ^{});
  out[1] = enqueue_kernel(q, 0, r, ^(local void *a) {}, 4u);
  out[2] = enqueue_kernel(q, 0, r, 1, e, e + 1, ^{});
  out[3] = enqueue_kernel(q, 0, r, 1, e, e + 1, ^(local void *a) {}, 4u);
  out[4] = get_kernel_work_group_size(^{});
  out[5] = get_kernel_preferred_work_group_size_multiple(^{});
}
kernel void __coverage_pipes(read_only pipe int in, write_only pipe int out, global int *v) {
  v[0] = read_pipe(in, v) + write_pipe(out, v);
  reserve_id_t r = reserve_read_pipe(in, 1);
  v[1] = read_pipe(in, r, 0, v);
  commit_read_pipe(in, r);
  reserve_id_t w = reserve_write_pipe(out, 1);
  v[2] = write_pipe(out, w, 0, v);
  commit_write_pipe(out, w);
  r = work_group_reserve_read_pipe(in, 1);
  work_group_commit_read_pipe(in, r);
  w = work_group_reserve_write_pipe(out, 1);
  work_group_commit_write_pipe(out, w);
  v[3] = get_pipe_num_packets(in) + get_pipe_max_packets(in) + get_pipe_num_packets(out) + get_pipe_max_packets(out);
}
)";

/// A configuration a program can be built in.
struct Configuration {
  const char *Tag;
  const char *OptionText;
  /// OpenCL C 2.0: generic pointers and the runtime functions.
  bool Version20;
};

const Configuration Configurations[] = {
    {"1.1", "-cl-std=CL1.1", false},         {"1.1-svm", "-cl-std=CL1.1 -cl-zov-svm", false},
    {"1.2", "-cl-std=CL1.2", false},         {"1.2-svm", "-cl-std=CL1.2 -cl-zov-svm", false},
    {"2.0", "-cl-std=CL2.0", true},          {"2.0-svm", "-cl-std=CL2.0 -cl-zov-svm", true},
};

const struct {
  const char *Tag;
  const char *Description;
  uint32_t Id;
} Cores[] = {{"default", "the default core", 0}, {"p21", "the P21 core", P21CoreId}};

/// The callers of all names, compiled and linked into one module; Uncallable
/// lists the names whose callers do not compile.
std::unique_ptr<Module> compileCallers(LLVMContext &Context, const CallerSources &Sources,
                                       const Configuration &Config, ArrayRef<std::string> IncludeDirs,
                                       std::vector<std::string> &Uncallable) {
  std::unique_ptr<Module> Program;
  auto Add = [&](std::unique_ptr<Module> M) {
    if (!Program)
      Program = std::move(M);
    else
      Linker::linkModules(*Program, std::move(M));
  };
  const std::string Pragmas = extensionPragmas(Config.OptionText);
  std::string Log;
  ArrayRef<std::string> Names = Sources.Names;
  for (size_t Start = 0; Start < Names.size(); Start += NamesPerRun) {
    ArrayRef<std::string> Run = Names.slice(Start, std::min(NamesPerRun, Names.size() - Start));
    if (std::unique_ptr<Module> M = compileSource(Context, "coverage", sourceOf(Sources, Pragmas, Run), IncludeDirs,
                                                  Log, Config.OptionText)) {
      Add(std::move(M));
      continue;
    }
    for (const std::string &Name : Run) {
      if (std::unique_ptr<Module> M = compileSource(Context, "coverage", sourceOf(Sources, Pragmas, Name),
                                                    IncludeDirs, Log, Config.OptionText))
        Add(std::move(M));
      else
        Uncallable.push_back(Name + ": " + firstError(Log));
    }
  }
  if (Config.Version20) {
    if (std::unique_ptr<Module> M =
            compileSource(Context, "coverage-runtime", RuntimeCallers, IncludeDirs, Log, Config.OptionText))
      Add(std::move(M));
    else
      Uncallable.push_back(std::string("the runtime functions: ") + firstError(Log));
  }
  return Program;
}

/// The functions a program still calls, for the core, after the steps a
/// build runs on it.
std::vector<std::string> unresolvedFor(const Module &Program, MemoryBufferRef Bitcode, uint32_t CoreId,
                                       std::string &Error) {
  std::unique_ptr<Module> Copy = CloneModule(Program);
  if (!resolveBuiltins(*Copy, Bitcode, CoreId, Error))
    return {};
  std::vector<std::string> Unresolved;
  for (const Function &F : *Copy) {
    StringRef Name = F.getName();
    if (F.isDeclaration() && !F.use_empty() && !Name.startswith("llvm.") && !isLoweredElsewhere(Name))
      Unresolved.push_back(Name.str());
  }
  llvm::sort(Unresolved);
  return Unresolved;
}

/// Unresolved functions and the configurations ("2.0/p21") they stay
/// unresolved in.
using Findings = std::map<std::string, std::set<std::string>>;

/// The list's form of one function's configurations: a configuration tag
/// alone when both cores leave it, with its core otherwise.
std::string configurationList(const std::set<std::string> &Where) {
  std::string Text;
  for (const Configuration &Config : Configurations) {
    const std::string Default = std::string(Config.Tag) + "/" + Cores[0].Tag;
    const std::string P21 = std::string(Config.Tag) + "/" + Cores[1].Tag;
    const bool InDefault = Where.count(Default), InP21 = Where.count(P21);
    if (!InDefault && !InP21)
      continue;
    Text += " ";
    Text += InDefault && InP21 ? std::string(Config.Tag) : (InDefault ? Default : P21);
  }
  return Text;
}

/// Reads a list in the form configurationList writes; false with Error set
/// when a line names an unknown configuration.
bool readList(StringRef Text, Findings &List, std::string &Error) {
  SmallVector<StringRef, 0> Lines;
  Text.split(Lines, '\n', -1, /*KeepEmpty=*/false);
  for (StringRef Line : Lines) {
    Line = Line.trim();
    if (Line.empty() || Line.startswith("#"))
      continue;
    SmallVector<StringRef, 12> Words;
    Line.split(Words, ' ', -1, /*KeepEmpty=*/false);
    std::set<std::string> &Where = List[Words[0].str()];
    for (StringRef Word : makeArrayRef(Words).drop_front()) {
      const std::pair<StringRef, StringRef> Parts = Word.split('/');
      const StringRef Tag = Parts.first, Core = Parts.second;
      const bool Known = any_of(Configurations, [&](const Configuration &C) { return Tag == C.Tag; }) &&
                         (Core.empty() || Core == Cores[0].Tag || Core == Cores[1].Tag);
      if (!Known) {
        Error = ("'" + Word + "' in the line of " + Words[0] + " is no configuration").str();
        return false;
      }
      for (const auto &C : Cores)
        if (Core.empty() || Core == C.Tag)
          Where.insert((Tag + "/" + C.Tag).str());
    }
    if (Where.empty()) {
      Error = ("the line of " + Words[0] + " names no configuration").str();
      return false;
    }
  }
  return true;
}

std::string listText(const Findings &Found) {
  std::string Text = "# Calls the built-in library leaves unresolved, written by clcc-bifl-coverage --write-expected.\n"
                     "# A function and the configurations it stays unresolved in; the list only shrinks.\n";
  for (const auto &Entry : Found)
    Text += Entry.first + configurationList(Entry.second) + "\n";
  return Text;
}

/// Compares the findings with the list; every difference is one line on
/// the standard output. The number of differences.
size_t compareWithList(const Findings &Found, const Findings &List) {
  size_t Differences = 0;
  for (const auto &Entry : Found) {
    auto Listed = List.find(Entry.first);
    for (const std::string &Where : Entry.second)
      if (Listed == List.end() || !Listed->second.count(Where)) {
        outs() << "regression: " << Entry.first << " is unresolved in " << Where << "\n";
        ++Differences;
      }
  }
  for (const auto &Entry : List) {
    auto Now = Found.find(Entry.first);
    for (const std::string &Where : Entry.second)
      if (Now == Found.end() || !Now->second.count(Where)) {
        outs() << "resolved: " << Entry.first << " in " << Where << "; remove it from the list\n";
        ++Differences;
      }
  }
  return Differences;
}

} // namespace

int main(int Argc, char **Argv) {
  std::vector<std::string> IncludeDirs;
  std::string LibraryPath, ExpectPath, WritePath;
  auto Usage = [] {
    errs() << "usage: clcc-bifl-coverage [-I dir]... [--expect list | --write-expected list] library.bc\n";
    return 2;
  };
  for (int I = 1; I < Argc; ++I) {
    StringRef Arg = Argv[I];
    if (Arg == "-I" && I + 1 < Argc)
      IncludeDirs.push_back(Argv[++I]);
    else if (Arg == "--expect" && I + 1 < Argc && ExpectPath.empty())
      ExpectPath = Argv[++I];
    else if (Arg == "--write-expected" && I + 1 < Argc && WritePath.empty())
      WritePath = Argv[++I];
    else if (!Arg.startswith("-") && LibraryPath.empty())
      LibraryPath = Arg.str();
    else
      return Usage();
  }
  if (LibraryPath.empty() || (!ExpectPath.empty() && !WritePath.empty()))
    return Usage();

  ErrorOr<std::unique_ptr<MemoryBuffer>> Bitcode = MemoryBuffer::getFile(LibraryPath);
  if (!Bitcode)
    return fail("cannot read '" + LibraryPath + "': " + Bitcode.getError().message());
  Findings List;
  if (!ExpectPath.empty()) {
    ErrorOr<std::unique_ptr<MemoryBuffer>> Text = MemoryBuffer::getFile(ExpectPath, /*IsText=*/true);
    if (!Text)
      return fail("cannot read '" + ExpectPath + "': " + Text.getError().message());
    std::string Error;
    if (!readList((*Text)->getBuffer(), List, Error))
      return fail("'" + ExpectPath + "': " + Error);
  }

  Findings Found;
  bool Incomplete = false;
  for (const Configuration &Config : Configurations) {
    LLVMContext Context;
    CallerSources Sources;
    std::string Log;
    if (!collectCallers(Sources, Config.OptionText, Config.Version20, Log))
      return fail(Twine("the front end cannot declare the built-ins with ") + Config.OptionText + ":\n" + Log);
    std::vector<std::string> Uncallable;
    std::unique_ptr<Module> Program = compileCallers(Context, Sources, Config, IncludeDirs, Uncallable);
    if (!Program)
      return fail(Twine("no declared overload could be called with ") + Config.OptionText);

    outs() << Config.OptionText << ": " << Sources.Overloads + Sources.Refused + Sources.Unnamable
           << " declared overloads of " << Sources.Names.size() << " built-in names, " << Sources.Refused
           << " of them reinterpretations refused by design";
    if (Sources.Unnamable)
      outs() << ", " << Sources.Unnamable << " on generic pointers (called from OpenCL C 2.0 only)";
    outs() << "\n";
    if (!Uncallable.empty()) {
      // A declared overload that cannot be called is the front end's fault,
      // not the library's, but it hides what the library lacks.
      Incomplete = true;
      outs() << "  " << Uncallable.size() << " names whose overloads cannot all be called from OpenCL C:\n";
      for (const std::string &Name : Uncallable)
        outs() << "    " << Name << "\n";
    }
    for (const auto &Core : Cores) {
      std::string Error;
      std::vector<std::string> Unresolved = unresolvedFor(*Program, (*Bitcode)->getMemBufferRef(), Core.Id, Error);
      if (!Error.empty())
        return fail("'" + LibraryPath + "' is no bitcode module: " + Error);
      outs() << "  " << Unresolved.size() << " calls stay unresolved for " << Core.Description << "\n";
      for (const std::string &Name : Unresolved)
        Found[Name].insert(std::string(Config.Tag) + "/" + Core.Tag);
    }
  }

  if (!WritePath.empty()) {
    std::error_code Error;
    raw_fd_ostream Out(WritePath, Error, sys::fs::OF_Text);
    if (Error)
      return fail("cannot write '" + WritePath + "': " + Error.message());
    Out << listText(Found);
    Out.close();
    if (Out.has_error()) {
      Out.clear_error();
      return fail("cannot write '" + WritePath + "'");
    }
    outs() << Found.size() << " unresolved functions written to " << WritePath << "\n";
    return 0;
  }
  if (ExpectPath.empty()) {
    outs() << Found.size() << " functions stay unresolved somewhere:\n";
    for (const auto &Entry : Found)
      outs() << "  " << Entry.first << configurationList(Entry.second) << "\n";
    return 0;
  }
  const size_t Differences = compareWithList(Found, List);
  outs() << Found.size() << " functions stay unresolved somewhere, " << List.size() << " listed in " << ExpectPath
         << "; " << Differences << " differences\n";
  return Differences != 0 || Incomplete ? 1 : 0;
}

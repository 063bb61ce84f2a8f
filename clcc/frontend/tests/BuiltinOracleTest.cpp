//===- BuiltinOracleTest.cpp - Our built-ins against clang's header ------===//
//
// For every name that clang 14's default OpenCL C header also declares, the
// overloads our tables declare mangle exactly as the header's do, at
// OpenCL C 1.2 and 2.0 without cl_khr_fp64, but for the reviewed
// differences listed here.
//
//===----------------------------------------------------------------------===//

#include "BuiltinLookupHook.h"
#include "FrontendTestUtil.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Decl.h"
#include "clang/AST/GlobalDecl.h"
#include "clang/AST/Mangle.h"
#include "clang/Frontend/ASTUnit.h"
#include "clang/Lex/Preprocessor.h"
#include "clang/Sema/IdentifierResolver.h"
#include "clang/Tooling/Tooling.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace clang;
using namespace clcc;

namespace builtin_oracle_test {

using Signatures = std::map<std::string, std::set<std::string>>;

// The mangled name spells out the parameter types and their address spaces, so equal strings mean
// equal parameter lists. An ordinary function's return type is not encoded, and attributes are not
// either, so a difference there does not show in this comparison.
std::string mangled(MangleContext &Mangler, const FunctionDecl *F) {
  std::string Name;
  llvm::raw_string_ostream OS(Name);
  Mangler.mangleName(GlobalDecl(F), OS);
  return OS.str();
}

/// The mangled overloads of every function clang's header declares.
Signatures headerSignatures(const char *Version) {
  Signatures Result;
  // The program is empty because only the header's declarations matter. -cl-no-stdinc stops the
  // driver from setting up its own built-in declarations, and the explicit
  // -finclude-default-header then brings in the full header, whose functions all stand in the
  // translation unit where the loop below can walk them.
  std::unique_ptr<ASTUnit> AST = tooling::buildASTFromCodeWithArgs(
      "", {"-x", "cl", Version, "-target", "spir", "-cl-no-stdinc", "-Xclang", "-finclude-default-header",
           "-Xclang", "-cl-ext=-cl_khr_fp64", "-resource-dir", VESK_CLANG_RESOURCE_DIR},
      "oracle.cl");
  // ASSERT macros need a void function, so the failure is recorded and an empty map returned; the
  // size check in the test then stops the run.
  if (!AST) {
    ADD_FAILURE() << "clang's header does not compile";
    return Result;
  }
  ASTContext &Context = AST->getASTContext();
  std::unique_ptr<MangleContext> Mangler(Context.createMangleContext());
  // The walk meets redeclarations one by one, and the set folds them into one entry. Functions
  // without the overloadable attribute are left out.
  for (const Decl *D : Context.getTranslationUnitDecl()->decls())
    if (const auto *F = dyn_cast<FunctionDecl>(D))
      if (F->hasAttr<OverloadableAttr>())
        Result[F->getName().str()].insert(mangled(*Mangler, F));
  return Result;
}

/// The mangled overloads our hook declares for each of the names, in a
/// compilation of an empty program.
Signatures ourSignatures(const char *Version, const Signatures &Names) {
  Signatures Result;
  ClccTargetDesc Target;
  ClccOptions Options(Target, /*Developer=*/false);
  int Status = Options.parseOptionText(Version, ModeBuild);
  EXPECT_EQ(Status, 0);
  std::unique_ptr<ClccFrontend> Frontend = ClccFrontend::create(Options, Status);
  // A null front end leaves its reason in the build log, which becomes the failure text. The
  // caller gets an empty map and goes on to report the header's signatures as missing from ours.
  if (!Frontend) {
    ADD_FAILURE() << Options.getBuildLog();
    return Result;
  }
  // The kernel's body is empty, so nothing in it asks for a built-in; the lookups below do that by
  // name.
  Frontend->setMainSource("kernel void k(void) {}");
  llvm::LLVMContext LLVMContext;
  std::unique_ptr<llvm::Module> Module;
  EXPECT_EQ(Frontend->buildPrelude("<source>", LLVMContext, Module), 0) << Options.getBuildLog();
  ASTContext &Context = Frontend->getASTContext();
  Preprocessor &PP = Frontend->getPreprocessor();
  // The resolver the semantic analyser keeps: every declaration at
  // translation-unit level, the precompiled prelude's included.
  IdentifierResolver Resolver(PP);
  addTranslationUnitDeclarations(Resolver, Context);
  std::unique_ptr<MangleContext> Mangler(Context.createMangleContext());
  // Each lookup adds declarations to the translation unit, so all of them finish before the walk
  // over decls() starts.
  for (const auto &Name : Names)
    Frontend->getBuiltinLookupHook()->lookup(Context, PP, nullptr, Resolver, Name.first.c_str());
  // The hook marks what it declares as implicit, which separates it from functions written in
  // source text. The name filter drops overloads of names that are not being compared.
  for (const Decl *D : Context.getTranslationUnitDecl()->decls())
    if (const auto *F = dyn_cast<FunctionDecl>(D))
      if (F->isImplicit() && Names.count(F->getName().str()))
        Result[F->getName().str()].insert(mangled(*Mangler, F));
  return Result;
}

/// The mangled name with every pointer turned into a __generic one.
std::string genericForm(const std::string &Mangled) {
  // "_Z", the name's length and the name come first.
  size_t At = 2, Length = 0;
  // Reads the decimal length after "_Z". For "_Z5fractfPU3AS1f" Length becomes 5 and At stops at
  // 3, on the name's first letter.
  while (At < Mangled.size() && isdigit(static_cast<unsigned char>(Mangled[At])))
    Length = Length * 10 + (Mangled[At++] - '0');
  // Skipping the name keeps a 'P' inside it from being taken for a pointer. In the example At
  // becomes 8 and "_Z5fract" is copied unchanged; the final result is "_Z5fractfPU3AS4f".
  At += Length;
  std::string Result = Mangled.substr(0, At);
  while (At < Mangled.size()) {
    if (Mangled[At] != 'P') {
      Result += Mangled[At++];
      continue;
    }
    Result += "PU3AS4";
    ++At;
    // An existing qualifier is "U3AS" and one digit, five characters, and is replaced by the one
    // just written. A private pointer such as "Pf" has none, so nothing is skipped and it becomes
    // "PU3AS4f".
    if (Mangled.compare(At, 4, "U3AS") == 0)
      At += 5;
  }
  return Result;
}

/// A difference between our declarations and the header's that was reviewed
/// and kept: which signatures it covers, on our side (Ours) or the header's.
struct ReviewedDifference {
  // Printed when the entry no longer matches anything, so it should say what differs and not only
  // where.
  const char *Why;
  // Name is the plain function name and Signature the mangled overload found on one side only.
  // Header holds the header's overloads of that same name, whichever side Signature came from.
  std::function<bool(bool Cl20, const std::string &Name, const std::string &Signature, bool Ours,
                     const std::set<std::string> &Header)>
      Covers;
  // Counts matches over both language versions together; an entry still at zero at the end fails
  // the test.
  unsigned Used = 0;
};

bool startsWith(const std::string &S, const char *Prefix) { return S.compare(0, strlen(Prefix), Prefix) == 0; }
bool contains(const std::string &S, const char *Part) { return S.find(Part) != std::string::npos; }
bool isImageAccess(const std::string &Name) { return startsWith(Name, "read_image") || startsWith(Name, "write_image"); }

// Order matters: a difference is credited to the first entry that covers it. An entry placed
// behind a broader one that takes all its cases would stay unused and fail the final check.
std::vector<ReviewedDifference> reviewedDifferences() {
  return {
      {"at 2.0 the private, __global and __local overloads stay beside the __generic one",
       [](bool Cl20, const std::string &, const std::string &S, bool Ours, const std::set<std::string> &Header) {
         // The extra overload is accepted only if the header has its __generic twin:
         // "_Z5fractfPU3AS1f" passes when "_Z5fractfPU3AS4f" is among the header's.
         return Cl20 && Ours && Header.count(genericForm(S));
       }},
      {"__generic math outputs, half stores and event lists are offered before 2.0",
       [](bool Cl20, const std::string &, const std::string &S, bool Ours, const std::set<std::string> &) {
         return !Cl20 && Ours && contains(S, "PU3AS4");
       }},
      {"wait_group_events takes a __generic event list at every version",
       [](bool Cl20, const std::string &Name, const std::string &, bool Ours, const std::set<std::string> &) {
         // Covers the header's side of this name; our __generic signature is taken by the entry
         // above.
         return !Cl20 && !Ours && Name == "wait_group_events";
       }},
      {"multisample image types are not offered",
       [](bool, const std::string &, const std::string &S, bool Ours, const std::set<std::string> &) {
         return !Ours && contains(S, "msaa");
       }},
      {"depth images exist from 2.0 on",
       [](bool Cl20, const std::string &, const std::string &S, bool Ours, const std::set<std::string> &) {
         return !Cl20 && !Ours && contains(S, "depth");
       }},
      {"the fast_ geometric functions are float only",
       [](bool, const std::string &Name, const std::string &S, bool Ours, const std::set<std::string> &) {
         // "Dh" is the mangling's code for half.
         return !Ours && startsWith(Name, "fast_") && contains(S, "Dh");
       }},
      {"float has no scalar-edge smoothstep",
       [](bool, const std::string &, const std::string &S, bool Ours, const std::set<std::string> &) {
         // Two scalar float edges follow the name, as in "_Z10smoothstepffDv2_f".
         return !Ours && startsWith(S, "_Z10smoothstepff");
       }},
      {"integer dot products are not offered",
       [](bool, const std::string &Name, const std::string &S, bool Ours, const std::set<std::string> &) {
         // "Dv4_c" and "Dv4_h" are four-element vectors of char and uchar.
         return !Ours && Name == "dot" && (contains(S, "Dv4_c") || contains(S, "Dv4_h"));
       }},
      {"image reads and writes with a level of detail or gradients, and the read-write 3d half write, are not "
       "offered",
       [](bool, const std::string &Name, const std::string &, bool Ours, const std::set<std::string> &) {
         return !Ours && isImageAccess(Name);
       }},
      {"depth images are read with a sampler also when read-write",
       [](bool Cl20, const std::string &Name, const std::string &S, bool Ours, const std::set<std::string> &) {
         // The sampler type, with its length 11, must follow the read-write depth image directly.
         return Cl20 && Ours && Name == "read_imagef" && contains(S, "depth_rw11ocl_sampler");
       }},
      {"clk_profiling_info is the prelude's uint",
       [](bool, const std::string &Name, const std::string &, bool, const std::set<std::string> &) {
         // Ours is ignored because a differing parameter type leaves an unmatched signature on
         // both sides. The enqueue_marker entry below does the same.
         return Name == "capture_event_profiling_info";
       }},
      {"enqueue_marker takes private event pointers",
       [](bool, const std::string &Name, const std::string &, bool, const std::set<std::string> &) {
         return Name == "enqueue_marker";
       }},
      {"floating-point atomic operations beyond load, store, exchange and compare-exchange are not offered",
       [](bool, const std::string &Name, const std::string &S, bool Ours, const std::set<std::string> &) {
         // Half objects are covered for every atomic_ name, float objects only for the fetch
         // functions, so a missing float load or exchange is still reported.
         return !Ours && startsWith(Name, "atomic_") &&
                (contains(S, "_AtomicDh") || (startsWith(Name, "atomic_fetch_") && contains(S, "_Atomicf")));
       }},
      {"the fetch functions take int, uint, long and ulong objects, no pointer-sized ones",
       [](bool, const std::string &Name, const std::string &S, bool Ours, const std::set<std::string> &) {
         // "ji" is a uint object with an int operand, which is how uintptr_t with ptrdiff_t
         // mangles on a 32-bit target.
         return !Ours && startsWith(Name, "atomic_fetch_") && contains(S, "_Atomicji");
       }},
      {"get_fence takes pointers to const only",
       [](bool Cl20, const std::string &, const std::string &S, bool Ours, const std::set<std::string> &) {
         // The pointee is plain "v"; a pointer to const void would read "Kv".
         return Cl20 && !Ours && S == "_Z9get_fencePU3AS4v";
       }},
  };
}

TEST(BuiltinOracle, MangledSignaturesMatchClangsHeader) {
  // Built once, outside the version loop, so that an entry valid at only one version still counts
  // as used.
  std::vector<ReviewedDifference> Reviewed = reviewedDifferences();
  for (bool Cl20 : {false, true}) {
    const char *Version = Cl20 ? "-cl-std=CL2.0" : "-cl-std=CL1.2";
    Signatures Header = headerSignatures(Version);
    // Guards against an empty or truncated header, with which the comparison below would pass for
    // want of names.
    ASSERT_GT(Header.size(), 500u) << Version;
    Signatures Names;
    size_t Count = 0;
    const BuiltinNameEntry *Entries = getBuiltinNames(Count);
    // Only names known to both sides are compared; a built-in that just one side has is no
    // difference here.
    for (size_t I = 0; I < Count; ++I)
      if (Header.count(Entries[I].Name))
        Names[Entries[I].Name] = Header[Entries[I].Name];
    EXPECT_GT(Names.size(), 500u) << Version;
    Signatures Ours = ourSignatures(Version, Names);
    unsigned Same = 0;
    for (const auto &Name : Names) {
      const std::set<std::string> &Theirs = Name.second;
      // A name we declared nothing for gets an empty set here, so all of the header's overloads
      // count as differences.
      const std::set<std::string> &Mine = Ours[Name.first];
      Same += Mine == Theirs;
      // Runs once in each direction. FromOurs tells the entries which side the unmatched signature
      // came from.
      auto Check = [&](const std::set<std::string> &From, const std::set<std::string> &Other, bool FromOurs) {
        for (const std::string &S : From) {
          if (Other.count(S))
            continue;
          ReviewedDifference *Why = nullptr;
          for (ReviewedDifference &R : Reviewed)
            if (!Why && R.Covers(Cl20, Name.first, S, FromOurs, Theirs))
              Why = &R;
          if (Why)
            ++Why->Used;
          else
            ADD_FAILURE() << Version << ": " << (FromOurs ? "only ours declare " : "only clang's header declares ")
                          << S;
        }
      };
      Check(Mine, Theirs, true);
      Check(Theirs, Mine, false);
    }
    // A floor on exact matches, so that broad entries cannot quietly absorb a large loss of
    // overloads.
    EXPECT_GT(Same, 450u) << Version << ": names declared exactly as the header does";
  }
  // An entry that covered nothing at either version has to be removed from the table.
  for (const ReviewedDifference &R : Reviewed)
    EXPECT_GT(R.Used, 0u) << "no longer a difference: " << R.Why;
}

} // namespace builtin_oracle_test

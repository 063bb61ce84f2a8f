//===- ClccFrontend.h - The compiler's own clang instance --------*- C++ -*-===//
//
// ClccFrontend compiles one OpenCL C program into an LLVM module. It is put
// together from clang's building blocks (no driver, no compiler invocation,
// no command-line parsing): target information, language options, a
// diagnostics engine whose client is the build log, header search with the
// application's embedded headers, a preprocessor whose predefines are the
// prelude, the semantic analyser and clang's LLVM code generator.
//
// Clang starts from its stock 32-bit (or 64-bit) SPIR target description;
// after code generation the module gets the GPU's target triple and data
// layout, the C calling convention and the kernel list "opencl.kernels" with
// each kernel's attribute text.
//
// Calling order: create, addSourceBuffer per embedded header, setMainSource,
// addCurrentDirectorySearch, buildPrelude once, destroy.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FRONTEND_CLCCFRONTEND_H
#define CLCC_FRONTEND_CLCCFRONTEND_H

#include "clang/Basic/LangOptions.h"
#include "clang/Lex/DirectoryLookup.h"
#include "clang/Lex/ModuleLoader.h"
#include "llvm/ADT/IntrusiveRefCntPtr.h"
#include "llvm/ADT/StringRef.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace clang {
class ASTContext;
class DiagnosticConsumer;
class DiagnosticIDs;
class DiagnosticOptions;
class DiagnosticsEngine;
class ExternalSemaSource;
class FileManager;
class HeaderSearch;
class HeaderSearchOptions;
class Preprocessor;
class PreprocessorOptions;
class SourceManager;
class TargetInfo;
class TargetOptions;
} // namespace clang

namespace fext {
class GpuFrontendExtension;
} // namespace fext

namespace llvm {
class LLVMContext;
class Module;
} // namespace llvm

namespace clcc {

class BuiltinLookupHook;
class ClccOptions;

/// The OpenCL extensions the front end knows, in the bit order of the
/// snapshot that the built-in declarations test.
enum ClccExtension : unsigned {
  ExtKhrFp64,
  ExtKhrInt64BaseAtomics,
  ExtKhrInt64ExtendedAtomics,
  ExtKhrFp16,
  ExtKhrGlSharing,   ///< never supported, no macro
  ExtKhrGlEvent,     ///< never supported, no macro
  ExtKhrD3d10Sharing, ///< never supported, no macro
  ExtKhrGlobalInt32BaseAtomics,
  ExtKhrGlobalInt32ExtendedAtomics,
  ExtKhrLocalInt32BaseAtomics,
  ExtKhrLocalInt32ExtendedAtomics,
  ExtKhrByteAddressableStore,
  ExtKhr3dImageWrites,
  ExtKhrDepthImages,
  ExtKhrSubgroups,
  ExtKhrGlMsaaSharing,
  ExtClangStorageClassSpecifiers,
  ExtZovCoreId,
  ExtZovPrintf,
  ExtZovThreadLimitHint,
  ExtZovSubGroupShuffle,
  NumClccExtensions
};

/// The extension's name.
const char *getExtensionName(ClccExtension Ext);

/// The GPU's target triple and data layout for a pointer width.
llvm::StringRef getGpuTargetTriple(unsigned PointerWidth);
llvm::StringRef getGpuDataLayout(unsigned PointerWidth);

struct PrecompiledPrelude;

class ClccFrontend final : public clang::ModuleLoader {
public:
  /// Builds the front end for Options (which must outlive it), applies the
  /// warning options, writes the extension macros and installs the include
  /// directories. On failure the build log says why and Status is the step's
  /// status (32 for a directory that cannot be opened).
  static std::unique_ptr<ClccFrontend> create(ClccOptions &Options, int &Status);
  ~ClccFrontend() override;

  ClccFrontend(const ClccFrontend &) = delete;
  ClccFrontend &operator=(const ClccFrontend &) = delete;

  /// Writes the build's macro definitions and the extension macros as the
  /// start of the predefines. Always 0.
  int buildExtensionMacros();
  /// Turns the include directories of the options into the search list.
  /// 0, or 32 when a directory cannot be opened.
  int addIncludeDirectories();
  /// Makes an embedded header available as the file Name (relative names
  /// below "./"). The embedded text wins over a file of that name on disk.
  /// 0, or 60 when Name names no file.
  int addSourceBuffer(llvm::StringRef Name, llvm::StringRef Text);
  /// The program text, under the buffer name "<source>".
  void setMainSource(llvm::StringRef Text);
  /// Appends the current directory "./" to the search list.
  void addCurrentDirectorySearch();
  /// Appends the directory of the program's file to the search list ("./"
  /// for a file named without one), as a compiler run on that file searches
  /// it for quoted includes.
  void addSourceDirectorySearch(llvm::StringRef SourcePath);

  /// Parses the prelude and the program and generates the module into
  /// Context. 0 with the module in Module, or 60 with none when the program
  /// had errors. The developer modes ("-verify", "-emit=preprocessed") end
  /// the process instead of returning.
  int buildPrelude(llvm::StringRef ModuleName, llvm::LLVMContext &Context, std::unique_ptr<llvm::Module> &Module);

  bool isExtensionEnabled(ClccExtension Ext) const { return Extensions.test(Ext); }
  /// The extension set as a word: bit i is position i + 1 of the set.
  uint32_t getExtensionWord() const { return static_cast<uint32_t>(Extensions.to_ulong()); }
  /// The predefines written so far (the prelude replaces them in buildPrelude).
  const std::string &getPredefines() const { return Predefines; }
  clang::DiagnosticsEngine &getDiagnostics() { return *Diags; }
  /// The parse's AST context and preprocessor, which live as long as the
  /// front end, and the hook that declares built-ins into them (null before
  /// buildPrelude); tests compare the declarations it makes.
  clang::ASTContext &getASTContext() { return *Context; }
  clang::Preprocessor &getPreprocessor() { return *PP; }
  BuiltinLookupHook *getBuiltinLookupHook() { return BuiltinHook.get(); }

  // OpenCL C has no modules: every import fails.
  clang::ModuleLoadResult loadModule(clang::SourceLocation ImportLoc, clang::ModuleIdPath Path,
                                     clang::Module::NameVisibilityKind Visibility,
                                     bool IsInclusionDirective) override;
  void createModuleFromSource(clang::SourceLocation Loc, llvm::StringRef ModuleName,
                              llvm::StringRef Source) override {}
  void makeModuleVisible(clang::Module *Mod, clang::Module::NameVisibilityKind Visibility,
                         clang::SourceLocation ImportLoc) override {}
  clang::GlobalModuleIndex *loadGlobalModuleIndex(clang::SourceLocation TriggerLoc) override { return nullptr; }
  bool lookupMissingImports(llvm::StringRef Name, clang::SourceLocation TriggerLoc) override { return false; }

private:
  /// Client is the consumer of the diagnostics (null: the build log); a
  /// prefix parse is one of the prelude alone, made to be precompiled.
  ClccFrontend(ClccOptions &Options, clang::DiagnosticConsumer *Client, clang::TranslationUnitKind Kind);

  void enableExtensions();
  void setLanguageOptions();
  void registerBuiltins();
  void applyWarningOptions();
  void ignoreWarnings();
  void raisePointerArithmetic();
  void installSearchList();
  void addDirectorySearch(llvm::StringRef Directory);
  [[noreturn]] void runVerifyMode(llvm::StringRef ModuleName, llvm::LLVMContext &Context);
  [[noreturn]] void runPreprocessOnlyMode();

  /// Whether the prelude may be read in precompiled form: the build's own
  /// macros, which come before it, must not be able to change how it reads.
  bool canPrecompilePrelude(llvm::StringRef PreludeText) const;
  /// What the precompiled form of the prelude depends on: the settings and
  /// the macros its text starts with (PreludeMacros), from which the text is
  /// built; the rest of the text is the same for every compilation.
  std::string precompiledPreludeKey(llvm::StringRef PreludeMacros) const;
  /// Parses PreludeText alone into a precompiled AST, on a front end of its
  /// own with the same options; an entry without bytes when it reports any
  /// diagnostic.
  static std::shared_ptr<PrecompiledPrelude> precompilePrelude(ClccOptions &Options, llvm::StringRef PreludeText);
  /// Reads the precompiled prelude into this front end's AST context, with
  /// Source, the compiler's semantic source, beside it. 1 when it was read,
  /// 0 when the prelude is to be parsed as text, -1 when reading failed (the
  /// build log says so).
  int readPrecompiledPrelude(llvm::StringRef PreludeMacros, llvm::StringRef PreludeText,
                             llvm::IntrusiveRefCntPtr<clang::ExternalSemaSource> Source);

  ClccOptions &Options;
  /// The bytes the AST context and the source manager read the prelude from,
  /// kept until both are gone.
  std::shared_ptr<const PrecompiledPrelude> Precompiled;
  std::bitset<NumClccExtensions> Extensions;
  std::shared_ptr<clang::TargetOptions> TargetOpts;
  llvm::IntrusiveRefCntPtr<clang::DiagnosticOptions> DiagOpts;
  clang::LangOptions LangOpts;
  llvm::IntrusiveRefCntPtr<clang::DiagnosticIDs> DiagIDs;
  std::unique_ptr<clang::DiagnosticsEngine> Diags;
  llvm::IntrusiveRefCntPtr<clang::TargetInfo> Target;
  llvm::IntrusiveRefCntPtr<clang::FileManager> FileMgr;
  llvm::IntrusiveRefCntPtr<clang::SourceManager> SourceMgr;
  std::unique_ptr<clang::HeaderSearch> Headers;
  std::shared_ptr<clang::Preprocessor> PP;
  llvm::IntrusiveRefCntPtr<clang::ASTContext> Context;
  std::unique_ptr<fext::GpuFrontendExtension> GpuExtension;
  /// Declares the built-ins a program uses; made by buildPrelude.
  std::unique_ptr<BuiltinLookupHook> BuiltinHook;

  std::vector<clang::DirectoryLookup> SearchList;
  std::string Predefines;
  /// The two parts of Predefines: the build's macro definitions and the
  /// extension macros.
  std::string BuildMacros;
  std::string ExtensionMacros;
};

} // namespace clcc

#endif // CLCC_FRONTEND_CLCCFRONTEND_H

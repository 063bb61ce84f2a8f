//===- ClccFrontend.cpp - The compiler's own clang instance ---------------===//

#include "clcc/frontend/ClccFrontend.h"

#include "BuiltinLookupHook.h"
#include "ClccSemaSource.h"
#include "InlineDefinitions.h"
#include "KernelMetadata.h"
#include "NestingGuard.h"
#include "PrecompiledPrelude.h"
#include "clcc/BuildLog.h"
#include "clcc/ClccOptions.h"
#include "clcc/frontend/Prelude.h"
#include "frontend_ext/GpuFrontendExtension.h"
#include "frontend_ext/GpuTarget.h"

#include "clang/AST/ASTContext.h"
#include "clang/Basic/Builtins.h"
#include "clang/Basic/CharInfo.h"
#include "clang/Basic/CodeGenOptions.h"
#include "clang/Basic/Diagnostic.h"
#include "clang/Basic/DiagnosticIDs.h"
#include "clang/Basic/DiagnosticOptions.h"
#include "clang/Basic/DiagnosticSema.h"
#include "clang/Basic/FileManager.h"
#include "clang/Basic/LangStandard.h"
#include "clang/Basic/OpenCLOptions.h"
#include "clang/Basic/SourceManager.h"
#include "clang/Basic/TargetInfo.h"
#include "clang/Basic/TargetOptions.h"
#include "clang/CodeGen/ModuleBuilder.h"
#include "clang/Frontend/CompilerInvocation.h"
#include "clang/Frontend/MultiplexConsumer.h"
#include "clang/Frontend/PreprocessorOutputOptions.h"
#include "clang/Frontend/Utils.h"
#include "clang/Frontend/VerifyDiagnosticConsumer.h"
#include "clang/Lex/HeaderSearch.h"
#include "clang/Lex/HeaderSearchOptions.h"
#include "clang/Lex/Pragma.h"
#include "clang/Lex/Preprocessor.h"
#include "clang/Lex/PreprocessorOptions.h"
#include "clang/Parse/ParseAST.h"
#include "clang/Sema/MultiplexExternalSemaSource.h"
#include "clang/Sema/Sema.h"
#include "clang/Sema/SemaConsumer.h"
#include "clang/Serialization/ASTReader.h"
#include "clang/Serialization/ASTWriter.h"
#include "clang/Serialization/InMemoryModuleCache.h"
#include "clang/Serialization/PCHContainerOperations.h"
#include "llvm/ADT/Triple.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/VirtualFileSystem.h"

#include <cstdlib>

using namespace clang;
using namespace llvm;

namespace clcc {

namespace {

constexpr int StatusInvalidBuildOptions = 32;
constexpr int StatusCompileFailure = 60;
/// The errors a build reports before the front end stops with one closing
/// line ("too many errors emitted, stopping now"); clang's own default.
constexpr unsigned MaxReportedErrors = 20;

/// The order in which enabled extensions get their "#define <name> 1".
const ClccExtension ExtensionMacroOrder[] = {
    ExtKhrFp64,
    ExtKhrInt64BaseAtomics,
    ExtKhrInt64ExtendedAtomics,
    ExtKhrGlobalInt32BaseAtomics,
    ExtKhrGlobalInt32ExtendedAtomics,
    ExtKhrLocalInt32BaseAtomics,
    ExtKhrLocalInt32ExtendedAtomics,
    ExtKhrByteAddressableStore,
    ExtKhrDepthImages,
    ExtKhrSubgroups,
    ExtZovCoreId,
    ExtZovPrintf,
    ExtZovThreadLimitHint,
    ExtZovSubGroupShuffle,
    ExtKhrGlMsaaSharing,
    ExtKhrFp16,
    ExtKhr3dImageWrites,
    ExtClangStorageClassSpecifiers,
};

/// The only clang built-in functions a program sees; every other OpenCL C
/// built-in is declared by the compiler's own built-in declarations.
const Builtin::ID RegisteredBuiltins[] = {
    Builtin::BI__builtin_inff,
    Builtin::BI__builtin_nanf,
    Builtin::BIenqueue_kernel,
    Builtin::BIget_kernel_work_group_size,
    Builtin::BIget_kernel_preferred_work_group_size_multiple,
    Builtin::BIto_local,
    Builtin::BIto_private,
    Builtin::BIto_global,
    Builtin::BIread_pipe,
    Builtin::BIcommit_read_pipe,
    Builtin::BIreserve_read_pipe,
    Builtin::BIwork_group_commit_read_pipe,
    Builtin::BIwork_group_reserve_read_pipe,
    Builtin::BIwrite_pipe,
    Builtin::BIcommit_write_pipe,
    Builtin::BIreserve_write_pipe,
    Builtin::BIwork_group_commit_write_pipe,
    Builtin::BIwork_group_reserve_write_pipe,
    Builtin::BIget_pipe_max_packets,
    Builtin::BIget_pipe_num_packets,
};

bool isClangKnownExtension(ClccExtension Ext) {
  return Ext != ExtZovCoreId && Ext != ExtZovPrintf && Ext != ExtZovThreadLimitHint && Ext != ExtZovSubGroupShuffle;
}

LangStandard::Kind languageStandard(int32_t ClVersion) {
  if (ClVersion >= 200)
    return LangStandard::lang_opencl20;
  if (ClVersion >= 120)
    return LangStandard::lang_opencl12;
  return LangStandard::lang_opencl11;
}

/// The process's own file system, asked of LLVM once behind this function's
/// guard, so that every front end, on any thread, reaches it only after it is
/// built (LLVM's own guard is outside what the thread checker sees).
IntrusiveRefCntPtr<vfs::FileSystem> processFileSystem() {
  static const IntrusiveRefCntPtr<vfs::FileSystem> FileSystem = vfs::getRealFileSystem();
  return FileSystem;
}

/// The file system of the front end: the host's, with only regular files and
/// directories in it. Opening a FIFO, a terminal or a device such as
/// "/dev/stdin" or "/dev/zero" would block the build or never end it, so such
/// an include is not found. Under it is the process's own file system, which
/// keeps no state of its own: relative paths go to the current directory of
/// the moment, as the program's own file calls would, and making a front end
/// asks nothing of the host.
class RegularFileSystem final : public vfs::ProxyFileSystem {
public:
  RegularFileSystem() : ProxyFileSystem(processFileSystem()) {}

  ErrorOr<vfs::Status> status(const Twine &Path) override {
    ErrorOr<vfs::Status> Status = ProxyFileSystem::status(Path);
    if (Status && !Status->isRegularFile() && !Status->isDirectory())
      return std::make_error_code(std::errc::no_such_file_or_directory);
    return Status;
  }

  ErrorOr<std::unique_ptr<vfs::File>> openFileForRead(const Twine &Path) override {
    // Asked before opening: opening a FIFO waits for its writer.
    ErrorOr<vfs::Status> Status = status(Path);
    if (!Status)
      return Status.getError();
    if (!Status->isRegularFile())
      return std::make_error_code(std::errc::no_such_file_or_directory);
    return ProxyFileSystem::openFileForRead(Path);
  }
};

/// Scopes a source file on the diagnostics client: the renderer of the build
/// log needs the language options and the preprocessor while it works.
class SourceFileScope {
public:
  SourceFileScope(DiagnosticConsumer &Client, const LangOptions &LangOpts, const Preprocessor &PP)
      : Client(Client) {
    Client.BeginSourceFile(LangOpts, &PP);
  }
  ~SourceFileScope() { Client.EndSourceFile(); }

private:
  DiagnosticConsumer &Client;
};

} // namespace

static_assert(unsigned(NumClccExtensions) == unsigned(fext::NumOpenCLExtensionFlags), "one extension table");

const char *getExtensionName(ClccExtension Ext) {
  // The front end's extension positions are those of the extension state.
  return Ext < NumClccExtensions ? fext::getOpenCLExtensionFlagName(fext::OpenCLExtensionFlag(Ext)).data() : nullptr;
}

static fext::GpuArch gpuArch(unsigned PointerWidth) {
  return PointerWidth == 32 ? fext::GpuArch::Sarvoth32 : fext::GpuArch::Sarvoth;
}

StringRef getGpuTargetTriple(unsigned PointerWidth) { return fext::getGpuArchInfo(gpuArch(PointerWidth))->Name; }

StringRef getGpuDataLayout(unsigned PointerWidth) {
  return fext::getGpuArchInfo(gpuArch(PointerWidth))->DataLayout;
}

ClccFrontend::ClccFrontend(ClccOptions &Options, DiagnosticConsumer *Client, TranslationUnitKind Kind)
    : Options(Options) {
  enableExtensions();

  // Clang's own SPIR description carries the GPU's pointer width, type sizes
  // and address-space map; the module gets the GPU triple after code
  // generation. The OpenCL feature set of the target is exactly ours.
  const unsigned PointerWidth = Options.target().PointerWidth;
  TargetOpts = std::make_shared<clang::TargetOptions>();
  TargetOpts->Triple = PointerWidth == 32 ? "spir" : "spir64";
  TargetOpts->OpenCLExtensionsAsWritten.push_back("-all");
  for (unsigned Ext = 0; Ext < NumClccExtensions; ++Ext)
    if (Extensions.test(Ext) && isClangKnownExtension(ClccExtension(Ext)))
      TargetOpts->OpenCLExtensionsAsWritten.push_back(std::string("+") + getExtensionName(ClccExtension(Ext)));

  DiagOpts = new DiagnosticOptions();
  setLanguageOptions();

  DiagIDs = new DiagnosticIDs();
  Diags = std::make_unique<DiagnosticsEngine>(DiagIDs, DiagOpts, Client ? Client : &Options.diagnostics(),
                                              /*ShouldOwnClient=*/false);
  Diags->setErrorLimit(MaxReportedErrors);
  Target = TargetInfo::CreateTargetInfo(*Diags, TargetOpts);

  FileMgr = new FileManager(FileSystemOptions(), llvm::makeIntrusiveRefCnt<RegularFileSystem>());
  SourceMgr = new SourceManager(*Diags, *FileMgr);
  Headers = std::make_unique<HeaderSearch>(std::make_shared<HeaderSearchOptions>(), *SourceMgr, *Diags, LangOpts,
                                           Target.get());
  auto PPOpts = std::make_shared<PreprocessorOptions>();
  PPOpts->DisablePragmaDebugCrash = true;
  PP = std::make_shared<Preprocessor>(std::move(PPOpts), *Diags, LangOpts, *SourceMgr, *Headers, *this,
                                      /*IILookup=*/nullptr, /*OwnsHeaderSearch=*/false, Kind);
  // Clang's debugging pragmas end the process or print to the application's
  // standard error; in a program, "#pragma clang __debug ..." does nothing.
  // The handler of that name replaces (and frees) clang's own.
  PP->AddPragmaHandler("clang", new EmptyPragmaHandler("__debug"));

  Target->adjust(*Diags, LangOpts);
  fext::adjustGpuTarget(*Target);
  PP->Initialize(*Target);
  GpuExtension = std::make_unique<fext::GpuFrontendExtension>(fext::OpenCLExtensionSet(Extensions.to_ulong()));
  GpuExtension->installPreprocessorCallbacks(*PP);
  GpuExtension->setWarningsIgnored((Options.diagnosticFlags() & DiagNoWarnings) != 0);
  Context = new ASTContext(LangOpts, *SourceMgr, PP->getIdentifierTable(), PP->getSelectorTable(),
                           PP->getBuiltinInfo(), Kind);
  Context->InitBuiltinTypes(*Target);
  registerBuiltins();

  raisePointerArithmetic();
  // Clang checks integer sampler initialisers against the host API's bit
  // layout; the device-side sampler bits of the prelude are laid out
  // differently, so the check would warn about every valid sampler.
  Diags->setSeverity(diag::warn_sampler_initializer_invalid_bits, diag::Severity::Ignored, SourceLocation());
}

ClccFrontend::~ClccFrontend() {
  // The hook goes first: the declarations it made live in the AST context.
  BuiltinHook.reset();
}

void ClccFrontend::enableExtensions() {
  Extensions.reset();
  Extensions.set(ExtKhrByteAddressableStore);
  Extensions.set(ExtKhr3dImageWrites);
  Extensions.set(ExtKhrFp16);
  if (Options.getCoreInfo().hasFp64() || Options.target().Fp64ForTesting)
    Extensions.set(ExtKhrFp64);
  for (ClccExtension Ext : {ExtKhrInt64BaseAtomics, ExtKhrInt64ExtendedAtomics, ExtKhrGlobalInt32BaseAtomics,
                            ExtKhrGlobalInt32ExtendedAtomics, ExtKhrLocalInt32BaseAtomics,
                            ExtKhrLocalInt32ExtendedAtomics, ExtZovCoreId, ExtZovPrintf, ExtZovThreadLimitHint})
    Extensions.set(Ext);
  if (Options.clVersion() == 200)
    Extensions.set(ExtKhrDepthImages);
}

void ClccFrontend::setLanguageOptions() {
  const int32_t ClVersion = Options.clVersion();
  std::vector<std::string> Includes;
  CompilerInvocation::setLangDefaults(LangOpts, InputKind(Language::OpenCL), Triple(TargetOpts->Triple), Includes,
                                      languageStandard(ClVersion));
  // Each operation rounds on its own unless the program allows contraction
  // (#pragma OPENCL FP_CONTRACT ON, or fast relaxed math everywhere): clang's
  // OpenCL default would fuse a*b+c into one rounding.
  LangOpts.setDefaultFPContractMode((Options.mathFlags() & MathFastRelaxed) ? LangOptions::FPM_Fast
                                                                            : LangOptions::FPM_Off);

  LangOpts.C99 = 1;
  LangOpts.LineComment = 1;
  LangOpts.Bool = 1;
  LangOpts.Half = 1;
  LangOpts.OpenCL = 1;
  LangOpts.OpenCLVersion = ClVersion;
  LangOpts.NativeHalfType = 1;
  LangOpts.setAddressSpaceMapMangling(LangOptions::ASMM_On);
  LangOpts.setLaxVectorConversions(LangOptions::LaxVectorConversionKind::None);

  const uint16_t Math = Options.mathFlags();
  LangOpts.SinglePrecisionConstants = (Math & MathSinglePrecisionConstant) != 0;
  LangOpts.FastMath = LangOpts.FastRelaxedMath = (Math & MathFastRelaxed) != 0;
  if (Math & MathFiniteOnly) {
    // Clang 14 reads finite-only arithmetic from the two honour flags.
    LangOpts.FiniteMathOnly = 1;
    LangOpts.NoHonorNaNs = 1;
    LangOpts.NoHonorInfs = 1;
  }
  if (LangOpts.FastRelaxedMath) {
    // Clang 14 generates the relaxed arithmetic from these flags, not from
    // FastMath: the instruction flags and the functions' fp-math attributes.
    LangOpts.UnsafeFPMath = 1;
    LangOpts.AllowFPReassoc = 1;
    LangOpts.NoSignedZero = 1;
    LangOpts.AllowRecip = 1;
    LangOpts.ApproxFunc = 1;
  }
  if (ClVersion == 200)
    LangOpts.Blocks = 1;
  // No typo correction: clang 14's delayed correction of a misspelt name to a
  // function (the program's own or a built-in) faults while checking the
  // expression it lands in (an assignment, an initialiser, an argument). A
  // misspelt name is reported as undeclared.
  LangOpts.SpellChecking = 0;
}

void ClccFrontend::registerBuiltins() {
  Builtin::Context &Builtins = PP->getBuiltinInfo();
  for (Builtin::ID ID : RegisteredBuiltins)
    internIdentifier(*PP, Builtins.getName(ID)).setBuiltinID(ID);
  // The names the compiler's own declarations use: the attribute that carries
  // the compiler's attributes and the built-ins' parameter names.
  internIdentifier(*PP, "annotate");
  for (unsigned I = 0; I < 12; ++I)
    internIdentifier(*PP, "a" + std::to_string(I));
}

void ClccFrontend::applyWarningOptions() {
  const uint8_t Flags = Options.diagnosticFlags();
  if (Flags & DiagWarningsAsErrors)
    Diags->setWarningsAsErrors(true);
  if (Flags & DiagAllWarnings)
    Diags->setSeverityForGroup(diag::Flavor::WarningOrError, "all", diag::Severity::Warning);
  if (Flags & DiagNoWarnings)
    ignoreWarnings();
}

void ClccFrontend::ignoreWarnings() {
  // Clang's "ignore all warnings" would also drop the warnings raised to
  // errors, so each warning is ignored on its own; those that are errors by
  // default stay errors, and arithmetic on void pointers is raised again.
  std::vector<diag::kind> All;
  DiagnosticIDs::getAllDiagnostics(diag::Flavor::WarningOrError, All);
  for (diag::kind ID : All)
    if (DiagnosticIDs::isBuiltinWarningOrExtension(ID) && !DiagnosticIDs::isDefaultMappingAsError(ID))
      Diags->setSeverity(ID, diag::Severity::Ignored, SourceLocation());
  raisePointerArithmetic();
}

void ClccFrontend::raisePointerArithmetic() {
  // Arithmetic on void pointers is an error, not a GNU extension.
  Diags->setSeverityForGroup(diag::Flavor::WarningOrError, "pointer-arith", diag::Severity::Error);
}

std::unique_ptr<ClccFrontend> ClccFrontend::create(ClccOptions &Options, int &Status) {
  std::unique_ptr<ClccFrontend> Frontend(new ClccFrontend(Options, /*Client=*/nullptr, TU_Complete));
  Frontend->applyWarningOptions();
  Frontend->buildExtensionMacros();
  Status = Frontend->addIncludeDirectories();
  if (Status != 0) {
    BuildLog::open(Options.diagnostics()) << "Failed to handle include build options";
    return nullptr;
  }
  return Frontend;
}

int ClccFrontend::buildExtensionMacros() {
  std::string Text;
  BuildMacros.clear();
  for (const std::string &Macro : Options.macros()) {
    // As with -D everywhere, a definition ends at its first line break: the
    // rest of the text must not become lines of the prelude.
    StringRef Definition = StringRef(Macro).take_until([](char C) { return C == '\n' || C == '\r'; });
    StringRef Name, Value;
    std::tie(Name, Value) = Definition.split('=');
    Text += "#define ";
    Text += Name;
    Text += ' ';
    if (Name.size() == Definition.size())
      Text += '1';
    else
      Text += Value;
    Text += '\n';
  }
  BuildMacros = Text;
  for (ClccExtension Ext : ExtensionMacroOrder) {
    if (!Extensions.test(Ext))
      continue;
    Text += "#define ";
    Text += getExtensionName(ClccExtension(Ext));
    Text += " 1\n";
  }
  ExtensionMacros = Text.substr(BuildMacros.size());
  Predefines = std::move(Text);
  return 0;
}

int ClccFrontend::addIncludeDirectories() {
  std::vector<DirectoryLookup> Lookups;
  for (const std::string &Dir : Options.includeDirs()) {
    Expected<DirectoryEntryRef> Entry = FileMgr->getDirectoryRef(Dir, /*CacheFailure=*/true);
    if (!Entry) {
      consumeError(Entry.takeError());
      BuildLog::open(Options.diagnostics()) << "Failed to open directory '" << Dir << "'";
      return StatusInvalidBuildOptions;
    }
    Lookups.emplace_back(*Entry, SrcMgr::C_User, /*isFramework=*/false);
  }
  SearchList = std::move(Lookups);
  installSearchList();
  return 0;
}

void ClccFrontend::installSearchList() {
  // Quoted and angled includes search the same list; the directory of the
  // including file is searched first.
  Headers->SetSearchPaths(SearchList, /*angledDirIdx=*/0, /*systemDirIdx=*/0, /*noCurDirSearch=*/false,
                          llvm::DenseMap<unsigned, unsigned>());
}

void ClccFrontend::addCurrentDirectorySearch() { addDirectorySearch("./"); }

void ClccFrontend::addSourceDirectorySearch(StringRef SourcePath) {
  StringRef Directory = sys::path::parent_path(SourcePath);
  addDirectorySearch(Directory.empty() ? StringRef("./") : Directory);
}

void ClccFrontend::addDirectorySearch(StringRef Directory) {
  Expected<DirectoryEntryRef> Entry = FileMgr->getDirectoryRef(Directory, /*CacheFailure=*/true);
  if (!Entry) {
    consumeError(Entry.takeError());
    return;
  }
  SearchList.emplace_back(*Entry, SrcMgr::C_User, /*isFramework=*/false);
  installSearchList();
}

int ClccFrontend::addSourceBuffer(StringRef Name, StringRef Text) {
  if (Name.empty() || sys::path::is_separator(Name.back()))
    return StatusCompileFailure;
  std::string Path = sys::path::is_absolute(Name) ? Name.str() : "./" + Name.str();

  // The application's header wins over a file of the same name on disk: the
  // entry may be the real file's, but its contents are the embedded text.
  std::unique_ptr<MemoryBuffer> Buffer = MemoryBuffer::getMemBufferCopy(Text, Path);
  FileEntryRef Entry = FileMgr->getVirtualFileRef(Path, Buffer->getBufferSize(), /*ModificationTime=*/0);
  SourceMgr->overrideFileContents(Entry, std::move(Buffer));
  return 0;
}

void ClccFrontend::setMainSource(StringRef Text) {
  SourceMgr->setMainFileID(SourceMgr->createFileID(MemoryBuffer::getMemBufferCopy(Text, "<source>")));
}

ModuleLoadResult ClccFrontend::loadModule(SourceLocation, ModuleIdPath, clang::Module::NameVisibilityKind, bool) {
  return ModuleLoadResult(ModuleLoadResult::MissingExpected);
}

namespace {

/// What one parse needs beyond the front end: the option sets clang's code
/// generator reads, the code generator and the semantic analyser.
struct ParseRun {
  HeaderSearchOptions HeaderSearchOpts;
  PreprocessorOptions PreprocessorOpts;
  CodeGenOptions CodeGenOpts;
  CodeGenerator *CodeGen = nullptr; // owned by Consumers
  std::unique_ptr<ASTConsumer> Consumers;
  std::unique_ptr<Sema> Semantic;
};

CodeGenOptions makeCodeGenOptions(const ClccOptions &Options) {
  CodeGenOptions CGO;
  if (Options.optLevel() >= 0)
    CGO.OptimizationLevel = std::min<int32_t>(Options.optLevel(), 3);
  // The compiler's own pass sequence decides what runs at level 0; clang
  // must not pin every function with optnone.
  CGO.DisableO0ImplyOptNone = 1;
  CGO.EmitOpenCLArgMetadata = 1; // every kernel gets "kernel_arg_name"
  CGO.SimplifyLibCalls = 0;      // every call site carries "nobuiltin"
  CGO.StackRealignment = 1;      // every definition carries "stackrealign"
  return CGO;
}

/// The semantic source of the compiler, with the precompiled prelude's
/// reader in front of it; it keeps both alive as long as the AST context.
class PreludeSemaSource final : public MultiplexExternalSemaSource {
public:
  PreludeSemaSource(IntrusiveRefCntPtr<ASTReader> Reader, IntrusiveRefCntPtr<ExternalSemaSource> Compiler)
      : MultiplexExternalSemaSource(*Reader, *Compiler), Reader(std::move(Reader)), Compiler(std::move(Compiler)) {}

private:
  IntrusiveRefCntPtr<ASTReader> Reader;
  IntrusiveRefCntPtr<ExternalSemaSource> Compiler;
};

/// Keeps the typedefs the semantic analyser declares by itself for OpenCL C
/// (sampler_t, queue_t, atomic_int, ...) out of the precompiled prelude's
/// identifier table. Every compilation's analyser declares them again as it
/// starts; were the prelude's copies listed too, each compilation would read
/// them back as it declares its own, for a second, identical typedef.
class ImplicitTypedefHider final : public SemaConsumer {
public:
  void InitializeSema(Sema &S) override { Semantic = &S; }
  void ForgetSema() override { Semantic = nullptr; }
  void HandleTranslationUnit(ASTContext &Context) override {
    if (!Semantic)
      return;
    for (Decl *D : Context.getTranslationUnitDecl()->decls())
      if (auto *Typedef = dyn_cast<TypedefDecl>(D))
        // The analyser's own predefined declarations (__builtin_va_list,
        // __int128_t) keep their entries: it declares them only when the
        // name is not yet taken.
        if (Typedef->isImplicit() && !Typedef->getName().startswith("__"))
          Semantic->IdResolver.RemoveDecl(Typedef);
  }

private:
  Sema *Semantic = nullptr;
};

/// Counts what a parse reports, in place of the build log.
class CountingConsumer final : public DiagnosticConsumer {
public:
  void HandleDiagnostic(DiagnosticsEngine::Level Level, const Diagnostic &Info) override {
    DiagnosticConsumer::HandleDiagnostic(Level, Info);
    ++Reported;
  }
  unsigned Reported = 0;
};

/// The name the precompiled prelude's bytes go by in the reader.
constexpr char PrecompiledPreludeName[] = "<precompiled prelude>";

/// Makes the system's own extensions known so that their pragmas are
/// accepted; clang takes the extensions it knows from the target.
void acceptGpuExtensions(Sema &Semantic, const std::bitset<NumClccExtensions> &Extensions) {
  OpenCLOptions &Features = Semantic.getOpenCLOptions();
  for (ClccExtension Ext : {ExtZovCoreId, ExtZovPrintf, ExtZovThreadLimitHint, ExtZovSubGroupShuffle}) {
    Features.acceptsPragma(getExtensionName(ClccExtension(Ext)));
    Features.support(getExtensionName(ClccExtension(Ext)), Extensions.test(Ext));
  }
}

/// Reports what makes a generated module unfit for the passes, which take a
/// well-formed module only. A program reaches LLVM's intrinsics through
/// "__asm__" labels, with any signature, and can name intrinsics that do not
/// exist; the GPU's own are checked as the module is finished.
void reportInvalidModule(const llvm::Module &M, DiagnosticsEngine &Diags, DeclFinder FindDecl) {
  for (const llvm::Function &F : M) {
    if (!F.isIntrinsic() || F.getName().startswith("llvm.sarvoth.") || F.getIntrinsicID() != Intrinsic::not_intrinsic)
      continue;
    const FunctionDecl *Decl = FindDecl(F.getName());
    Diags.Report(Decl ? Decl->getLocation() : SourceLocation(),
                 Diags.getCustomDiagID(DiagnosticsEngine::Error, "'%0' names no LLVM intrinsic"))
        << F.getName();
    return;
  }
  std::string Problems;
  raw_string_ostream Stream(Problems);
  if (!verifyModule(M, &Stream))
    return;
  // The verifier's reason and the first value it names; the value may be a
  // whole function, so only its first line and a bounded part of it.
  SmallVector<StringRef, 4> Lines;
  StringRef(Stream.str()).split(Lines, '\n', /*MaxSplit=*/2, /*KeepEmpty=*/false);
  std::string Message = Lines.empty() ? "" : Lines[0].trim().str();
  if (Lines.size() > 1)
    Message += " " + Lines[1].trim().take_front(200).str();
  Diags.Report(Diags.getCustomDiagID(DiagnosticsEngine::Error, "the program's module is not valid: %0")) << Message;
}

} // namespace

/// Starts the parse of the program after the AST context got its external
/// source.
static void startParse(ParseRun &Run, const ClccOptions &Options, DiagnosticsEngine &Diags, Preprocessor &PP,
                       ASTContext &Context, StringRef ModuleName, LLVMContext &LLVMCtx,
                       const std::bitset<NumClccExtensions> &Extensions, fext::GpuFrontendExtension &GpuExtension,
                       std::unique_ptr<ASTConsumer> Watcher = nullptr, InlineDefinitions *Inline = nullptr) {
  Run.CodeGenOpts = makeCodeGenOptions(Options);
  std::unique_ptr<CodeGenerator> CodeGen(
      CreateLLVMCodeGen(Diags, ModuleName, Run.HeaderSearchOpts, Run.PreprocessorOpts, Run.CodeGenOpts, LLVMCtx));
  Run.CodeGen = CodeGen.get();
  // The compiler's checks and rewrites see every declaration before the code
  // generator does.
  std::vector<std::unique_ptr<ASTConsumer>> Consumers;
  Consumers.push_back(GpuExtension.createConsumer());
  if (Inline)
    Consumers.push_back(Inline->createWatcher());
  Consumers.push_back(std::move(CodeGen));
  if (Watcher)
    Consumers.push_back(std::move(Watcher));
  Run.Consumers = std::make_unique<MultiplexConsumer>(std::move(Consumers));
  Run.Semantic = std::make_unique<Sema>(PP, Context, *Run.Consumers, TU_Complete, nullptr);
  GpuExtension.attachSema(*Run.Semantic);
  acceptGpuExtensions(*Run.Semantic, Extensions);

  Context.setASTMutationListener(Run.CodeGen->GetASTMutationListener());
  Run.Consumers->Initialize(Context);
  ParseAST(*Run.Semantic, /*PrintStats=*/false, /*SkipFunctionBodies=*/false);
}

bool ClccFrontend::canPrecompilePrelude(StringRef PreludeText) const {
  // The build's macros come before the prelude when it is parsed as text and
  // after it when it is read precompiled. That is the same only for macros
  // the prelude never names, defined as plain lines: a definition ending in
  // a line continuation would take in the next line of the prelude.
  for (const std::string &Macro : Options.macros()) {
    StringRef Definition = StringRef(Macro).take_until([](char C) { return C == '\n' || C == '\r'; });
    StringRef Name = Definition.take_until([](char C) { return C == '=' || C == '('; });
    if (!isValidAsciiIdentifier(Name) || Definition.contains('\\'))
      return false;
    for (size_t At = PreludeText.find(Name); At != StringRef::npos; At = PreludeText.find(Name, At + 1)) {
      const bool StartsWord = At == 0 || !isAsciiIdentifierContinue(PreludeText[At - 1], /*AllowDollar=*/true);
      const size_t End = At + Name.size();
      const bool EndsWord =
          End == PreludeText.size() || !isAsciiIdentifierContinue(PreludeText[End], /*AllowDollar=*/true);
      if (StartsWord && EndsWord)
        return false;
    }
  }
  return true;
}

std::string ClccFrontend::precompiledPreludeKey(StringRef PreludeMacros) const {
  // The version, the pointer width, the shared virtual memory tool flag and
  // the extensions choose the text built after the macros; with the language
  // and warning options they shape how it is parsed.
  std::string Key;
  raw_string_ostream OS(Key);
  OS << Options.clVersion() << ' ' << Options.target().PointerWidth << ' ' << Options.mathFlags() << ' '
     << unsigned(Options.diagnosticFlags()) << ' ' << ((Options.toolFlags() & ToolSvm) != 0) << ' '
     << getExtensionWord() << '\n'
     << PreludeMacros;
  return std::move(OS.str());
}

std::shared_ptr<PrecompiledPrelude> ClccFrontend::precompilePrelude(ClccOptions &Options, StringRef PreludeText) {
  auto Entry = std::make_shared<PrecompiledPrelude>();
  CountingConsumer Reported;
  ClccFrontend Builder(Options, &Reported, TU_Prefix);
  Builder.applyWarningOptions();
  Builder.PP->setPredefines(PreludeText.str());
  Builder.setMainSource("");

  auto ModuleCache = makeIntrusiveRefCnt<InMemoryModuleCache>();
  auto Buffer = std::make_shared<PCHBuffer>();
  std::vector<std::unique_ptr<ASTConsumer>> Consumers;
  Consumers.push_back(Builder.GpuExtension->createConsumer());
  Consumers.push_back(std::make_unique<ImplicitTypedefHider>());
  Consumers.push_back(std::make_unique<PCHGenerator>(*Builder.PP, *ModuleCache, PrecompiledPreludeName,
                                                     /*isysroot=*/"", Buffer,
                                                     ArrayRef<std::shared_ptr<ModuleFileExtension>>(),
                                                     /*AllowASTWithErrors=*/false, /*IncludeTimestamps=*/false));
  MultiplexConsumer Consumer(std::move(Consumers));
  // No built-in is declared into the prelude: the hook stays out of it.
  Builder.Context->setExternalSource(
      new ClccSemaSource((Options.toolFlags() & ToolSvm) != 0, Builder.Extensions.test(ExtKhrFp64), nullptr));
  {
    SourceFileScope Scope(Reported, Builder.LangOpts, *Builder.PP);
    Sema Semantic(*Builder.PP, *Builder.Context, Consumer, TU_Prefix, nullptr);
    Builder.GpuExtension->attachSema(Semantic);
    acceptGpuExtensions(Semantic, Builder.Extensions);
    Consumer.Initialize(*Builder.Context);
    ParseAST(Semantic, /*PrintStats=*/false, /*SkipFunctionBodies=*/false);
    Builder.GpuExtension->detachSema();
  }
  if (Reported.Reported == 0 && Buffer->IsComplete) {
    Entry->Bytes.assign(Buffer->Data.begin(), Buffer->Data.end());
    Entry->EndState = Builder.GpuExtension->getEnabled();
    sealPrecompiledPrelude(*Entry);
  }
  return Entry;
}

int ClccFrontend::readPrecompiledPrelude(StringRef PreludeMacros, StringRef PreludeText,
                                         IntrusiveRefCntPtr<ExternalSemaSource> Source) {
  const std::string Key = precompiledPreludeKey(PreludeMacros);
  std::shared_ptr<const PrecompiledPrelude> Entry = getPrecompiledPrelude(
      Key, [&] { return precompilePrelude(Options, PreludeText); });
  if (!Entry || !Entry->isUsable())
    return 0;
  if (!Entry->isIntact()) {
    // Nothing was read yet: the text is parsed instead.
    dropPrecompiledPrelude(Key, Entry.get());
    return 0;
  }

  static const RawPCHContainerReader ContainerReader;
  auto ModuleCache = makeIntrusiveRefCnt<InMemoryModuleCache>();
  IntrusiveRefCntPtr<ASTReader> Reader(
      new ASTReader(*PP, *ModuleCache, Context.get(), ContainerReader, ArrayRef<std::shared_ptr<ModuleFileExtension>>(),
                    /*isysroot=*/"", DisableValidationForModuleKind::None, /*AllowASTWithCompilerErrors=*/false,
                    /*AllowConfigurationMismatch=*/false, /*ValidateSystemInputs=*/false,
                    /*ValidateASTInputFilesContent=*/false, /*UseGlobalIndex=*/false));
  Reader->getModuleManager().addInMemoryBuffer(
      PrecompiledPreludeName,
      MemoryBuffer::getMemBuffer(Entry->Bytes, PrecompiledPreludeName, /*RequiresNullTerminator=*/false));
  Precompiled = Entry;
  // The reader is the AST context's source while it reads, as it counts its
  // generations through the context's source; then the compiler's source
  // joins it.
  Context->setExternalSource(Reader);
  if (Reader->ReadAST(PrecompiledPreludeName, serialization::MK_PCH, SourceLocation(), ASTReader::ARR_None) !=
      ASTReader::Success) {
    dropPrecompiledPrelude(Key, Entry.get());
    BuildLog::open(Options.diagnostics()) << "Failed to read the precompiled prelude";
    return -1;
  }
  Context->setExternalSource(new PreludeSemaSource(Reader, std::move(Source)));
  // What remains of the predefines are the build's macros.
  PP->setPredefines(BuildMacros);
  GpuExtension->resumeWith(Entry->EndState);
  return 1;
}

int ClccFrontend::buildPrelude(StringRef ModuleName, LLVMContext &LLVMCtx, std::unique_ptr<llvm::Module> &Module) {
  Module.reset();
  const ClccTargetDesc &Target = Options.target();
  BuiltinHook.reset(
      installBuiltinLookupHook(Target.Language, Target.PointerWidth, Target.CoreId, getExtensionWord()));
  IntrusiveRefCntPtr<ExternalSemaSource> SemaSource(
      new ClccSemaSource((Options.toolFlags() & ToolSvm) != 0, Extensions.test(ExtKhrFp64), BuiltinHook.get()));
  // Every translation unit starts with the prelude and its typedefs.
  BuiltinHook->resolved().Prelude.emplace();

  PreludeSettings Settings;
  Settings.ClVersion = Options.clVersion();
  Settings.PointerWidth = Options.target().PointerWidth;
  Settings.Cl20Atomics = (Options.toolFlags() & ToolSvm) != 0;
  Settings.DoublePrecision = Extensions.test(ExtKhrFp64);
  const std::string PreludeMacros = ExtensionMacros + fext::getGpuTargetMacros(gpuArch(Settings.PointerWidth));
  const std::string PreludeText = buildPreludeText(PreludeMacros, Settings);

  // The developer modes belong to developer tools only; the library's
  // entry points never enable the developer option class. They show the
  // prelude as text.
  if (Options.optionClasses() & ClassDeveloper) {
    const bool Verify = (Options.containerFlags() & ContainerVerify) != 0;
    if (Verify || Options.hasFlag(EmitPreprocessed)) {
      PP->setPredefines(BuildMacros + PreludeText);
      Context->setExternalSource(SemaSource);
    }
    if (Verify)
      runVerifyMode(ModuleName, LLVMCtx);
    if (Options.hasFlag(EmitPreprocessed))
      runPreprocessOnlyMode();
  }

  // Clang recurses as deep as the program nests: the parse runs on a large
  // stack of its own, and the guard keeps it from running out.
  ParseRun Run;
  InlineDefinitions Inline;
  bool Started = runOnLargeStack(FrontendStackSize, [&](const StackExtent &Stack) {
    const int Read =
        canPrecompilePrelude(PreludeText) ? readPrecompiledPrelude(PreludeMacros, PreludeText, SemaSource) : 0;
    if (Read < 0)
      return;
    if (Read == 0) {
      PP->setPredefines(BuildMacros + PreludeText);
      Context->setExternalSource(SemaSource);
    }
    SourceFileScope Scope(Options.diagnostics(), LangOpts, *PP);
    NestingGuard Guard(*PP, *Diags, Stack);
    startParse(Run, Options, *Diags, *PP, *Context, ModuleName, LLVMCtx, Extensions, *GpuExtension,
               Guard.createDeclarationWatcher(), &Inline);
    if (llvm::Module *Generated = Run.CodeGen->GetModule()) {
      CodeGenerator &CodeGen = *Run.CodeGen;
      auto DeclOf = [&CodeGen](StringRef Name) {
        return dyn_cast_or_null<FunctionDecl>(CodeGen.GetDeclForMangledName(Name));
      };
      Inline.finishModule(*Generated, DeclOf);
      finishGpuModule(*Generated, *Context, DeclOf, Options.target().PointerWidth);
      // Clang gives the kernels it makes of enqueued blocks none of the
      // default attributes; every definition realigns its stack.
      for (llvm::Function &F : *Generated)
        if (!F.isDeclaration())
          F.addFnAttr("stackrealign");
      // The finishing steps report what the code generator could not see.
      if (!Diags->hasErrorOccurred())
        reportInvalidModule(*Generated, *Diags, DeclOf);
      if (!Diags->hasErrorOccurred())
        Module.reset(Run.CodeGen->ReleaseModule());
    }
    GpuExtension->detachSema();
  });
  if (!Started)
    BuildLog::open(Options.diagnostics()) << "Could not map the compiler's stack";
  Context->setASTMutationListener(nullptr);
  return Module ? 0 : StatusCompileFailure;
}

void ClccFrontend::runVerifyMode(StringRef ModuleName, LLVMContext &LLVMCtx) {
  // The verifying consumer takes the build-log consumer as its primary
  // client and passes on what it reports.
  DiagOpts->VerifyDiagnostics = 1;
  DiagOpts->VerifyPrefixes = {"expected"};
  auto *Verify = new VerifyDiagnosticConsumer(*Diags);
  Diags->setClient(Verify, /*ShouldOwnClient=*/true);
  {
    ParseRun Run;
    Verify->BeginSourceFile(LangOpts, PP.get());
    startParse(Run, Options, *Diags, *PP, *Context, ModuleName, LLVMCtx, Extensions, *GpuExtension);
    Verify->EndSourceFile();
  }
  Options.logStream().flush();
  std::exit(Verify->getNumErrors() != 0 ? 1 : 0);
}

void ClccFrontend::runPreprocessOnlyMode() {
  PreprocessorOutputOptions Output;
  Output.ShowCPP = 1;
  Output.ShowLineMarkers = 1;
  Output.ShowComments = 0;
  {
    SourceFileScope Scope(Options.diagnostics(), LangOpts, *PP);
    DoPrintPreprocessedInput(*PP, &Options.logStream(), Output);
  }
  Options.logStream().flush();
  std::exit(0);
}

} // namespace clcc

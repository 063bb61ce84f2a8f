//===- ClccCompiler.cpp - One program on one device -----------------------===//

#include "clcc/ClccCompiler.h"

#include "clcc/BuildLog.h"
#include "clcc/ClccContainer.h"
#include "clcc/ClccContext.h"
#include "clcc/ClccKernel.h"
#include "clcc/ClccOptions.h"
#include "clcc/ClccStatus.h"
#include "clcc/NameHelpers.h"
#include "clcc/frontend/ClccFrontend.h"

#include "llvm/ADT/Statistic.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/ManagedStatic.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/raw_ostream.h"

#include "cmpbe_chunk.h"
#include "cmpbe_mempool.h"

#include <cstdlib>
#include <mutex>

using namespace llvm;

namespace clcc {

namespace {

/// The module identifier of the kernels' argument declarations.
constexpr const char ArgumentModuleName[] = "Kernel arguments";

/// LLVM makes its statistics registry and the lock guarding it on the first
/// statistic counted, from whichever thread counts first, and publishes them
/// without a synchronisation the other threads can see. Compilers of separate
/// contexts run at once, so the registry is made once, before any of them.
void makeStatisticsRegistry() {
  static std::once_flag Once;
  std::call_once(Once, [] { (void)GetStatistics(); });
}

} // namespace

ClccCompiler::ClccCompiler(ClccContext &Context, ClccOptions &Options)
    : Context(Context), Options(Options),
      CreateArgs{Options.target().Language, Options.target().PointerWidth, Options.target().CoreId},
      ContextLock(Context.getMutexOwner()) {
  makeStatisticsRegistry();
}

// The order matters: KernelList points at the strings of KernelTable's keys, and LLVM modules have
// to be destroyed before the context they were made in, so ContextLock goes last.
ClccCompiler::~ClccCompiler() {
  KernelList.clear();
  KernelTable.clear();
  KernelCache.clear();
  Module.reset();
  ArgumentModule.reset();
  ContextLock.reset();
}

// Takes ownership and destroys the module held before. The kernel table and the cached kernels are
// not touched.
void ClccCompiler::setModule(std::unique_ptr<llvm::Module> M) { Module = std::move(M); }

//===----------------------------------------------------------------------===//
// Compilation
//===----------------------------------------------------------------------===//

int ClccCompiler::compileSource(StringRef Source, const std::vector<std::string> &HeaderNames,
                                const std::vector<std::string> &HeaderTexts) {
  int Status = 0;
  std::unique_ptr<ClccFrontend> Frontend = ClccFrontend::create(Options, Status);
  if (!Frontend || Status != 0) {
    BuildLog::open(Options.diagnostics()) << "encountered invalid build options";
    return Status != 0 ? Status : StatusInvalidBuildOptions;
  }
  // Names and texts are paired by index; surplus entries of the longer list are ignored.
  for (size_t I = 0; I < HeaderNames.size() && I < HeaderTexts.size(); ++I)
    Frontend->addSourceBuffer(HeaderNames[I], HeaderTexts[I]);
  Frontend->setMainSource(Source);

  if (!sys::fs::is_directory("./")) {
    BuildLog::open(Options.diagnostics()) << "Failed to open directory: ./";
    return StatusInvalidBuildOptions;
  }
  Frontend->addCurrentDirectorySearch();
  return compile(*Frontend, Source, "");
}

int ClccCompiler::compileFile(StringRef Path) {
  // Unlike compileSource(), this searches for includes from the source file's path and names the
  // module after the file.
  int Status = 0;
  std::unique_ptr<ClccFrontend> Frontend = ClccFrontend::create(Options, Status);
  if (!Frontend || Status != 0) {
    BuildLog::open(Options.diagnostics()) << "encountered invalid build options";
    return Status != 0 ? Status : StatusInvalidBuildOptions;
  }
  ErrorOr<std::unique_ptr<MemoryBuffer>> File = MemoryBuffer::getFile(Path, /*IsText=*/true);
  if (!File) {
    BuildLog::open(Options.diagnostics()) << "cannot open source file '" << Path << "'";
    return StatusInvalidBuildOptions;
  }
  // Text is a view into the buffer that File owns, so File has to live until compile() has
  // returned.
  StringRef Text = (*File)->getBuffer();
  Frontend->setMainSource(Text);
  Frontend->addSourceDirectorySearch(Path);
  return compile(*Frontend, Text, sys::path::filename(Path));
}

int ClccCompiler::compile(ClccFrontend &Frontend, StringRef Text, StringRef ModuleName) {
  // The text is kept only when the container is to carry the source. This happens before the front
  // end runs, so it is kept for a failed compilation too.
  if (Options.containerFlags() & ContainerSource)
    SourceText = Text.str();
  std::unique_ptr<llvm::Module> Built;
  int Status = Frontend.buildPrelude(ModuleName, Context.getLLVMContext(), Built);
  if (Status != 0) {
    BuildLog::open(Options.diagnostics()) << "Compiler frontend failed (error code " << Status << ")";
    return Status;
  }
  // Module is replaced only after the front end succeeded; a failure leaves the earlier module in
  // place.
  Module = std::move(Built);
  return build();
}

int ClccCompiler::build() {
  if (!Module) {
    BuildLog::open(Options.diagnostics()) << "Build called before compile.\n";
    return StatusFailed;
  }
  if (Options.hasFlag(EmitFrontend))
    printModule(*Module);
  // The status is held back until the end, so that a failed optimisation still gets its functions
  // marked and its module printed.
  int Status = optimize();
  markFunctionsNoInline();
  if (Options.hasFlag(EmitOpts))
    printModule(*Module);
  if (Status != 0)
    BuildLog::open(Options.diagnostics()) << "Compiler middle failed (error code " << Status << ")";
  return Status;
}

// Afterwards each function of the module, declarations included, carries noinline.
void ClccCompiler::markFunctionsNoInline() {
  if (!Module)
    return;
  const bool AllowNoinline = (Options.containerFlags() & ContainerAllowNoinline) != 0;
  for (Function &F : *Module) {
    if (AllowNoinline && F.hasFnAttribute(Attribute::NoInline))
      continue;
    // LLVM's verifier rejects a function that is both alwaysinline and noinline, so the one goes
    // before the other is added.
    F.removeFnAttr(Attribute::AlwaysInline);
    F.addFnAttr(Attribute::NoInline);
  }
}

int ClccCompiler::link(const std::vector<ClccCompiler *> &Inputs) {
  // Linking starts from an empty module and drops the one held so far, so this compiler must not
  // be among its own Inputs.
  Module = std::make_unique<llvm::Module>("Common module", Context.getLLVMContext());

  // The linked program takes the highest OpenCL C version among its own options and the inputs:
  // options at 120 with inputs at 120 and 200 give 200. The non-uniform work-group flag survives
  // only if each input has it; one input without it clears it, and this compiler's own setting
  // does not count.
  int32_t Version = Options.clVersion();
  bool NonUniform = true;
  for (const ClccCompiler *Input : Inputs) {
    Version = std::max(Version, Input->Options.clVersion());
    NonUniform &= (Input->Options.diagnosticFlags() & DiagNonUniformWorkGroupSize) != 0;
  }
  Options.setClVersion(Version);
  Options.setDiagnosticFlags(NonUniform ? Options.diagnosticFlags() | DiagNonUniformWorkGroupSize
                                        : Options.diagnosticFlags() & ~DiagNonUniformWorkGroupSize);

  // The first input that fails ends the link, with the inputs before it already merged into
  // Module.
  for (ClccCompiler *Input : Inputs) {
    if (int Status = linkModules(*Input))
      return Status;
    if (Options.containerFlags() & ContainerSource)
      SourceText += "// Program: " + (Input->Module ? Input->Module->getName().str() : std::string()) + "\n\n" +
                    Input->SourceText + "\n\n";
  }
  // The library is linked once, after the inputs, when the calls of the whole program are present
  // in Module.
  if (int Status = linkBuiltins())
    return Status;
  if (Options.hasFlag(EmitLinker))
    printModule(*Module);

  // EmitBitcode takes precedence over ToolCreateLibrary. Only an executable has its declarations
  // resolved here. The kind chosen decides what writeProgramBinary() writes; a failed resolution
  // leaves it as it was.
  if (Options.hasFlag(EmitBitcode)) {
    ProgramKind = CLCC_PROGRAM_COMPILED_OBJECT;
  } else if (Options.toolFlags() & ToolCreateLibrary) {
    ProgramKind = CLCC_PROGRAM_LIBRARY;
  } else {
    if (int Status = resolveDeclarations()) {
      BuildLog::open(Options.diagnostics()) << "Linking failed (error code " << Status << ")";
      return Status;
    }
    ProgramKind = CLCC_PROGRAM_EXECUTABLE;
  }
  return 0;
}

int ClccCompiler::loadContainer(ClccContainer &Container, const std::set<std::string> *Names) {
  // The records are read first, putting binaries into KernelCache and a program module into
  // Module. The program then comes from the first source there is: the module, the source text, or
  // the cached binaries alone. With none of them the container is invalid. A null Names asks for
  // all kernels of the view.
  ClccContainerView *View = Container.getView(getLanguage(), getPointerWidth(), "*");
  if (!View)
    return StatusInvalidBinary;
  ProgramKind = CLCC_PROGRAM_EXECUTABLE;
  SourceText = Container.getSourceText();
  const std::string OptionText = View->getOptions();

  // AllNames owns the view's names for the length of the loop; it stays empty when the caller gave
  // a set.
  const std::set<std::string> AllNames = Names ? std::set<std::string>() : View->getKernelNames();
  for (const std::string &Name : Names ? *Names : AllNames) {
    const unsigned Variants = View->countKernelVariants(Name);
    std::unique_ptr<ClccKernel> Kernel = ClccKernel::create(*this, Name, View->getKernelAttributes(Name));
    if (!Kernel)
      return StatusInvalidBinary;
    for (unsigned I = 0; I < Variants; ++I) {
      ClccKernelEntry *Entry = View->findKernel(Name, I);
      if (!Entry)
        continue;
      // A record with a binary is used as such, even if it has a program module too.
      if (Entry->hasChunk(ModuleKeyBinary)) {
        // The kernels' declarations with their argument metadata, when the
        // binary carries no program module; all records share one.
        if (!ArgumentModule)
          if (llvm::Module *Arguments = Entry->getModule(ModuleKeyKernel)) {
            ArgumentModule = Container.takeModule(Arguments);
            // Named as when it was made, so that the binary written again is the same.
            if (ArgumentModule)
              ArgumentModule->setModuleIdentifier(ArgumentModuleName);
          }
        clcc_binary_desc Binary{};
        if (int Status = Entry->getBinary(Binary))
          return Status;
        std::string Tag = Entry->getVariantTag().str();
        // A binary that the kernel did not accept is released here, if it has a release function.
        // After success this function no longer releases it.
        if (!Kernel->addBinaryVariant(Name + Tag, Binary, Tag)) {
          if (Binary.release)
            Binary.release(Binary.owner);
          return StatusInvalidBinary;
        }
      } else if (Entry->hasChunk(ModuleKeyProgram)) {
        // The first program module met is taken over when none is held yet. Each later record has
        // to give that same module, compared by address, or the container is rejected.
        llvm::Module *M = Entry->getModule(ModuleKeyProgram);
        if (!Module && M)
          Module = Container.takeModule(M);
        else if (M != Module.get())
          return StatusInvalidBinary;
      }
    }
    // A kernel without binaries is not cached, so that getKernel() does not find an empty one and
    // generates it from the program instead.
    if (Kernel->getVariants().empty())
      continue;
    if (!Kernel->getBinaryInfo())
      return StatusInvalidBinary;
    KernelCache[Name] = std::move(Kernel);
  }

  // The recorded options have to be in force before the module is optimised or the source compiled
  // below.
  if (int Status = Options.parseOptionText(OptionText, ModeBuild))
    return Status;

  // Like a build, a failed link, front end or recursion check is a failed build.
  auto BuildStatus = [](int Status) {
    return Status == StatusLinkFailure || Status == StatusCompileFailure || Status == StatusFailed
               ? int(StatusBuildFailure)
               : Status;
  };
  if (Module)
    return BuildStatus(optimizeAndGenerate());
  if (!SourceText.empty()) {
    // A copy, because compile() may assign SourceText while its arguments still refer to the text
    // passed in.
    std::string Source = SourceText;
    int Status = compileSource(Source, {}, {});
    if (Status == 0)
      Status = linkBuiltins();
    if (Status == 0)
      Status = resolveDeclarations();
    return BuildStatus(Status);
  }
  // Only binaries were loaded. The entries make the names visible to getKernelNames(); their empty
  // attributes generate nothing, since getKernel() finds these kernels in the cache before it
  // looks at the table.
  if (!KernelCache.empty()) {
    for (const auto &Cached : KernelCache)
      addKernelEntry(Cached.first, ClccKernelAttributes());
    return 0;
  }
  return StatusInvalidBinary;
}

//===----------------------------------------------------------------------===//
// Kernels
//===----------------------------------------------------------------------===//

int ClccCompiler::getKernel(StringRef Name, ClccKernel *&Kernel) {
  // The framework's process-wide state goes at exit; once is enough.
  static std::once_flag ExitHandler;
  std::call_once(ExitHandler, [] { std::atexit([] { llvm_shutdown(); }); });

  // A kernel is generated on its first request and answered from the cache afterwards. The cache
  // owns it, so the caller's pointer lasts no longer than the cached entry. Kernel stays null on
  // each failure.
  Kernel = nullptr;
  auto Cached = KernelCache.find(Name.str());
  if (Cached != KernelCache.end()) {
    Kernel = Cached->second.get();
    return 0;
  }
  auto Entry = KernelTable.find(Name.str());
  if (Entry == KernelTable.end()) {
    BuildLog::open(Options.diagnostics()) << "invalid kernel name '" << Name << "'";
    return StatusInvalidKernelName;
  }
  std::unique_ptr<ClccKernel> Created = ClccKernel::create(*this, Name, Entry->second.Text);
  if (!Created)
    return StatusInvalidProgramExecutable;
  // Three codes reach the caller as they are; any other failure becomes
  // StatusInvalidProgramExecutable. The failed kernel is not cached, so a later request tries
  // again.
  if (int Status = Created->generateCode())
    return Status == StatusOutOfHostMemory || Status == StatusInvalidProgramExecutable ||
                   Status == StatusInvalidKernelName
               ? Status
               : StatusInvalidProgramExecutable;
  Kernel = Created.get();
  KernelCache[Name.str()] = std::move(Created);
  return 0;
}

void ClccCompiler::addKernelEntry(StringRef Name, const ClccKernelAttributes &Attributes) {
  // A name added twice gets the new attributes but is not listed a second time.
  auto Inserted = KernelTable.emplace(Name.str(), Attributes);
  if (!Inserted.second) {
    Inserted.first->second = Attributes;
    return;
  }
  // A name with a dot can be requested through getKernel() but is missing from KernelList, and so
  // from getKernelNames() and allKernelsGenerated(). The list holds pointers into the table's
  // keys, so no entry may go while it is listed.
  if (!Name.contains('.'))
    KernelList.push_back(Inserted.first->first.c_str());
}

void ClccCompiler::clearKernelTable() {
  // The list goes first, as its pointers refer to the table's keys.
  KernelList.clear();
  KernelTable.clear();
}

const ClccKernelAttributes &ClccCompiler::findKernelAttributes(StringRef Name) const {
  // The name must have an entry, which hasKernelEntry() can tell beforehand. The reference ends
  // with clearKernelTable().
  return KernelTable.at(Name.str());
}

bool ClccCompiler::hasKernelEntry(StringRef Name) const { return KernelTable.count(Name.str()) != 0; }

// Answers 1 for an empty list. Names with a dot are not listed and do not count.
int ClccCompiler::allKernelsGenerated() const {
  for (const char *Name : KernelList)
    if (!KernelCache.count(Name))
      return 0;
  return 1;
}

int ClccCompiler::getKernelNames(uint32_t &Count, const char *const *&Names) const {
  // Names points into KernelList's own storage: adding a kernel or clearing the table makes it
  // invalid.
  Count = static_cast<uint32_t>(KernelList.size());
  Names = KernelList.data();
  return 0;
}

//===----------------------------------------------------------------------===//
// Program queries and binaries
//===----------------------------------------------------------------------===//

int ClccCompiler::getProgramScopeSize(uint32_t &Size) {
  // The size is measured on the block's type, padding included, and remembered. Without a module
  // or a block, the answer is the value stored last.
  if (Module)
    if (GlobalVariable *Block = Module->getGlobalVariable("__bifl_psv_const_init", /*AllowInternal=*/true))
      ProgramScopeSize =
          static_cast<uint32_t>(Module->getDataLayout().getTypeAllocSize(Block->getValueType()).getFixedSize());
  Size = ProgramScopeSize;
  return 0;
}

// Each answer is 1 or 0, and an unknown query gives 0. The version queries test for equality, so
// at version 200 the queries for 1.1 and 1.2 answer 0.
uint32_t ClccCompiler::queryOption(uint32_t N) const {
  switch (N) {
  case CLCC_QUERY_UNIFORM_WORK_GROUP_SIZE:
    return (Options.diagnosticFlags() & DiagUniformWorkGroupSize) != 0;
  case CLCC_QUERY_NON_UNIFORM_WORK_GROUP_SIZE:
    return (Options.diagnosticFlags() & DiagNonUniformWorkGroupSize) != 0;
  case CLCC_QUERY_OPENCL_C_1_1:
    return Options.clVersion() == 110;
  case CLCC_QUERY_OPENCL_C_1_2:
    return Options.clVersion() == 120;
  case CLCC_QUERY_OPENCL_C_2_0:
    return Options.clVersion() == 200;
  default:
    return 0;
  }
}

// The result belongs to ArgumentModule and lasts until that is replaced, by the next call for
// instance. It is null when no named kernel has argument metadata.
llvm::Module *ClccCompiler::makeArgumentModule(const std::vector<std::string> &Names) {
  // A program loaded from such a binary has no module to make one from: it
  // passes on the one it read.
  if (!Module)
    return ArgumentModule.get();
  static const char *const Kinds[] = {"kernel_arg_addr_space", "kernel_arg_access_qual", "kernel_arg_type",
                                      "kernel_arg_base_type",  "kernel_arg_type_qual",   "kernel_arg_name"};
  // Both modules share one LLVM context, so the metadata nodes can be attached to the new
  // declarations without being cloned.
  auto Arguments = std::make_unique<llvm::Module>(ArgumentModuleName, Module->getContext());
  Arguments->setDataLayout(Module->getDataLayout());
  Arguments->setTargetTriple(Module->getTargetTriple());
  bool Described = false;
  for (const std::string &Name : Names) {
    Function *Kernel = Module->getFunction(Name);
    // Names unknown to the program are passed over, and so are repeated ones, for which LLVM would
    // make a second declaration under a changed name.
    if (!Kernel || Arguments->getFunction(Name))
      continue;
    // Only the metadata is read back: a parameterless declaration keeps the
    // program's named types out of it, which a context that already has them
    // would rename on every load.
    Function *Declared = Function::Create(FunctionType::get(Type::getVoidTy(Module->getContext()), false),
                                          GlobalValue::ExternalLinkage, Kernel->getName(), *Arguments);
    for (const char *Kind : Kinds)
      if (MDNode *Node = Kernel->getMetadata(Kind)) {
        Declared->setMetadata(Kind, Node);
        Described = true;
      }
  }
  ArgumentModule = Described ? std::move(Arguments) : nullptr;
  return ArgumentModule.get();
}

int ClccCompiler::writeProgramRecords(ClccContainer &Container, const std::vector<std::string> &Names) {
  ClccContainerView *View = Container.getWriteView(getLanguage(), getPointerWidth(), Options.getRecordedOptions());
  const uint8_t Flags = Options.containerFlags();
  llvm::Module *Attached = nullptr;
  // The module is left out only when binaries are wanted too and each listed kernel has one. With
  // three kernels of which two are generated, it is attached, so that the third can still be
  // generated after loading.
  if ((Flags & ContainerModule) && !((Flags & ContainerBinary) && allKernelsGenerated()))
    Attached = Module.get();
  // Without the program module the generated kernels' records carry their
  // argument information in a module of declarations of their own.
  llvm::Module *Arguments = !Attached && (Flags & ContainerBinary) ? makeArgumentModule(Names) : nullptr;

  int Status = 0;
  for (auto Name = Names.begin(); Name != Names.end() && Status == 0; ++Name) {
    auto Cached = KernelCache.find(*Name);
    // A kernel that has not been generated gets a record without a binary if modules are wanted,
    // and otherwise no record at all. The first failure ends the loop.
    if ((Flags & ContainerBinary) && Cached != KernelCache.end())
      Status = View->addKernelVariants(*Name, nullptr, Attached, Arguments, *Cached->second);
    else if (Flags & ContainerModule)
      Status = View->addKernel(*Name, "", nullptr, Attached, nullptr, nullptr, "") ? 0 : StatusOutOfHostMemory;
  }
  return Status;
}

int ClccCompiler::writeProgramBinary() {
  // Without ContainerSource the container gets an empty source text, even if SourceText holds one.
  std::unique_ptr<ClccContainer> Container = ClccContainer::createForWriting(
      (Options.containerFlags() & ContainerSource) ? StringRef(SourceText) : StringRef(), Context.getLLVMContext());
  int Status = 0;
  // An executable is written as one record per listed kernel, while a compiled object or library
  // is stored as its whole module.
  if (ProgramKind == CLCC_PROGRAM_EXECUTABLE) {
    std::vector<std::string> Names(KernelList.begin(), KernelList.end());
    Status = writeProgramRecords(*Container, Names);
  } else if (ProgramKind == CLCC_PROGRAM_COMPILED_OBJECT || ProgramKind == CLCC_PROGRAM_LIBRARY) {
    Container->addLibrary(getLanguage(), getPointerWidth(), Options.getRecordedOptions(), Module.get());
  }
  SmallVector<char, 0> Bytes;
  raw_svector_ostream OS(Bytes);
  // The container is finished and BinaryBuffer replaced even after a failed record, so the caller
  // has to check the status before using the bytes.
  Container->finish(OS);
  if (BinaryBuffer.capacity() < Bytes.size())
    BinaryBuffer.reserve(Bytes.size());
  BinaryBuffer.assign(Bytes.begin(), Bytes.end());
  return Status;
}

} // namespace clcc

//===- PassSequence.cpp - Which passes optimise a program -----------------===//
//
// The pass sequence of one optimisation run: the default lists, the sources
// of a sequence and their precedence, the fixed passes around it, the
// listings, and the run itself with the GPU target's transform information.
//
//===----------------------------------------------------------------------===//

#include "clcc/PassSequence.h"

#include "clcc/BuildLog.h"
#include "clcc/ClccOptions.h"
#include "clcc/ClccStatus.h"
#include "clcc/HandleProgramScopeVariables.h"
#include "clcc/KernelStats.h"
#include "clcc/NoDuplicatePass.h"
#include "clcc/OpenCLTypes.h"
#include "clcc/ReplaceIntrinsicBifsPass.h"
#include "clcc/ReplaceMathBifsPass.h"
#include "clcc/RewriteTrivialBifsPass.h"
#include "clcc/ThreadDependentAnalysis.h"
#include "clcc/UniformVariableAnalysis.h"
#include "frontend_ext/GpuIntrinsicFolding.h"
#include "frontend_ext/GpuMemoryIntrinsics.h"

#include "Sarvoth.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"
#include "lir_gpu.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/Triple.h"
#include "llvm/Analysis/AssumptionCache.h"
#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Pass.h"
#include "llvm/PassInfo.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

using namespace llvm;

namespace clcc {

namespace {

const PassListEntry ShortPassList[] = {
    {"mem2reg", -1}, {"adce", -1}, {"simplifycfg", -1}, {"constprop", -1}, {"instcombine", -1},
};

// Loop unrolling is listed but never used.
const PassListEntry LongPassList[] = {
    {"tbaa", -1},           {"basicaa", -1},
    {"simplifycfg", -1},    {"scalarrepl", -1},
    {"early-cse", -1},      {"lower-expect", -1},
    {"targetlibinfo", -1},  {"globalopt", -1},
    {"ipsccp", -1},         {"deadargelim", -1},
    {"instcombine", -1},    {"simplifycfg", -1},
    {"basiccg", -1},        {"always-inline", -1},
    {"functionattrs", -1},  {"scalarrepl-ssa", -1},
    {"early-cse", -1},      {"lazy-value-info", -1},
    {"jump-threading", -1}, {"correlated-propagation", -1},
    {"simplifycfg", -1},    {"instcombine", -1},
    {"tailcallelim", -1},   {"simplifycfg", -1},
    {"reassociate", -1},    {"loops", -1},
    {"loop-simplify", -1},  {"lcssa", -1},
    {"loop-rotate", -1},    {"licm", -1},
    {"lcssa", -1},          {"loop-unswitch", -1},
    {"instcombine", -1},    {"scalar-evolution", -1},
    {"loop-simplify", -1},  {"lcssa", -1},
    {"indvars", -1},        {"loop-idiom", -1},
    {"loop-deletion", -1},  {"loop-unroll", 0},
    {"memdep", -1},         {"memcpyopt", -1},
    {"sccp", -1},           {"instcombine", -1},
    {"lazy-value-info", -1}, {"jump-threading", -1},
    {"correlated-propagation", -1}, {"memdep", -1},
    {"dse", -1},            {"adce", -1},
    {"simplifycfg", -1},    {"instcombine", -1},
    {"strip-dead-prototypes", -1},
};

/// Passes older LLVM registered under names that LLVM 14 no longer knows.
const std::pair<StringLiteral, StringLiteral> RenamedPasses[] = {
    {"basicaa", "basic-aa"},
    {"constprop", "instsimplify"},
    {"functionattrs", "function-attrs"},
    {"scalarrepl", "sroa"},
    {"scalarrepl-ssa", "sroa"},
};

// Passes an application may not name although LLVM registered them. Graph
// viewers start a program and graph printers write into the current
// directory; printers and checkers write to the process's standard streams;
// some passes read or write files named by LLVM's own options, or end the
// process when those are not set; Polly's passes need Polly's options and
// write files of their own.
const StringLiteral RefusedPrefixes[] = {"view-", "dot-", "print-", "polly-"};
const StringLiteral RefusedNames[] = {
    "aa-eval",       "check-debugify", "check-debugify-function", "debugify-function", "function-import",
    "insert-gcov-profiling", "pgo-instr-use", "sample-profile",   "write-bitcode",
};

/// Passes that map scalar calls to vector forms: the GPU intrinsics' forms
/// are declared before each of them.
const StringLiteral VectorisingPasses[] = {"inject-tli-mappings", "loop-vectorize", "slp-vectorizer"};

/// Passes that fold calls of LLVM's intrinsics; the GPU's are folded right
/// after each of them.
const StringLiteral CallFoldingPasses[] = {"instcombine", "instsimplify", "sccp",  "ipsccp",
                                           "early-cse",   "early-cse-memssa", "gvn", "globalopt"};

constexpr char EnvironmentVariable[] = "CLCC_PASS_SEQUENCE_FILE";
constexpr char PassFileDelimiters[] = " \t\n\v\f\r";

/// Which registered passes a sequence may name. A pass is refused when it,
/// or an analysis it requires, is refused; answers are kept for the process.
class PassClassifier {
public:
  bool isAllowed(const PassInfo &Info) {
    std::lock_guard<std::mutex> Guard(Lock);
    return classify(Info, 0);
  }

private:
  bool classify(const PassInfo &Info, unsigned Depth) {
    auto Known = Answers.find(&Info);
    if (Known != Answers.end())
      return Known->second;
    // Provisional, so that analyses requiring each other end the walk.
    Answers[&Info] = true;
    bool Allowed = classifyNew(Info, Depth);
    Answers[&Info] = Allowed;
    return Allowed;
  }

  // Some passes of the process come from libraries built without run-time
  // type information, which the sanitizers' check of virtual calls needs.
  __attribute__((no_sanitize("vptr"))) bool classifyNew(const PassInfo &Info, unsigned Depth) {
    StringRef Name = Info.getPassArgument();
    if (any_of(RefusedPrefixes, [&](StringRef Prefix) { return Name.startswith(Prefix); }) ||
        is_contained(RefusedNames, Name))
      return false;
    // Neither can be created without a target machine: one aborts, the other
    // reads through a null one.
    const void *ID = Info.getTypeInfo();
    if (ID == &TargetPassConfig::ID || ID == &MachineModuleInfoWrapperPass::ID)
      return false;
    Pass *(*Ctor)() = Info.getNormalCtor();
    if (!Ctor)
      return true;
    Pass *Instance = Ctor();
    if (!Instance)
      return true;
    AnalysisUsage Usage;
    Instance->getAnalysisUsage(Usage);
    delete Instance;
    for (ArrayRef<AnalysisID> Required : {ArrayRef<AnalysisID>(Usage.getRequiredSet()),
                                          ArrayRef<AnalysisID>(Usage.getRequiredTransitiveSet())}) {
      for (AnalysisID Dependency : Required) {
        // Machine-function passes require the machine module information.
        if (Dependency == &TargetPassConfig::ID || Dependency == &MachineModuleInfoWrapperPass::ID)
          return false;
        const PassInfo *DependencyInfo = PassRegistry::getPassRegistry()->getPassInfo(Dependency);
        if (DependencyInfo && Depth < MaxDepth && !classify(*DependencyInfo, Depth + 1))
          return false;
      }
    }
    return true;
  }

  static constexpr unsigned MaxDepth = 16;
  std::mutex Lock;
  std::unordered_map<const PassInfo *, bool> Answers;
};

PassClassifier &passClassifier() {
  static PassClassifier Classifier;
  return Classifier;
}

/// The process's registered passes by name. Enumerating the registry and
/// building the map took a share of every optimisation run; it is done once,
/// and later registrations (passes of libraries loaded afterwards, a test's
/// own passes) reach the map through the registry's listener callback.
class RegisteredPassNames : public PassRegistrationListener {
public:
  /// Enumerates the registry and starts listening; once per process.
  void fill() {
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    Registry.addRegistrationListener(this);
    Registry.enumerateWith(this);
  }

  std::shared_ptr<const RegisteredPassMap> snapshot() {
    std::lock_guard<std::mutex> Guard(Lock);
    return Current;
  }

private:
  // Called with the registry's lock held; nothing here calls the registry.
  void passRegistered(const PassInfo *Info) override { add(Info); }
  void passEnumerate(const PassInfo *Info) override { add(Info); }

  void add(const PassInfo *Info) {
    // Analysis groups have no argument name.
    StringRef Name = Info->getPassArgument();
    if (Name.empty())
      return;
    std::lock_guard<std::mutex> Guard(Lock);
    // Maps already handed out stay as they are; the filling enumeration
    // writes into the one nobody holds yet.
    if (Current.use_count() > 1)
      Current = std::make_shared<RegisteredPassMap>(*Current);
    (*Current)[Name.str()] = Info;
  }

  std::mutex Lock;
  std::shared_ptr<RegisteredPassMap> Current = std::make_shared<RegisteredPassMap>();
};

/// Lives as long as the registry, which calls it until the process ends.
RegisteredPassNames &registeredPassNames() {
  static RegisteredPassNames *Names = new RegisteredPassNames;
  return *Names;
}

} // namespace

ArrayRef<PassListEntry> getDefaultPassList(unsigned Index) {
  if (Index == 0)
    return ShortPassList;
  return LongPassList;
}

StringRef getRenamedPass(StringRef Name) {
  for (const auto &Renamed : RenamedPasses)
    if (Renamed.first == Name)
      return Renamed.second;
  return StringRef();
}

void registerSequencePasses() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    initializeCore(Registry);
    initializeScalarOpts(Registry);
    initializeIPO(Registry);
    initializeAnalysis(Registry);
    initializeTransformUtils(Registry);
    initializeInstCombine(Registry);
    initializeTarget(Registry);
    initializeNoDuplicatePass(Registry);
    initializeKernelStatsPass(Registry);
    initializeReplaceMathBifsPass(Registry);
    initializeHandleProgramScopeVariablesPass(Registry);
    initializeThreadDependentAnalysisPass(Registry);
    initializeUniformVariableAnalysisPass(Registry);
    fext::initializeGpuIntrinsicFoldPass(Registry);
    registeredPassNames().fill();
  });
}

std::shared_ptr<const RegisteredPassMap> getRegisteredPasses() {
  registerSequencePasses();
  return registeredPassNames().snapshot();
}

void initializeGpuTargets() {
  // The registrations write LLVM's target records unguarded.
  static std::once_flag Once;
  std::call_once(Once, [] {
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTarget();
    LLVMInitializeSarvothTargetMC();
  });
}

bool isSequencePassAllowed(const PassInfo &Info) { return passClassifier().isAllowed(Info); }

__attribute__((no_sanitize("vptr"))) void PassDeleter::operator()(Pass *P) const { delete P; }

//===----------------------------------------------------------------------===//
// PassSequence
//===----------------------------------------------------------------------===//

PassSequence::PassSequence(ClccOptions &Options) : Options(Options) {}

PassSequence::~PassSequence() = default;

void PassSequence::useDefaultList(unsigned Index) {
  for (const PassListEntry &Entry : getDefaultPassList(Index))
    if (Entry.Flags & 1)
      Names.emplace_back(Entry.Name);
}

bool PassSequence::readOption() {
  StringRef Value = Options.passSequence();
  if (Value.empty())
    return false;
  // As a stream read up to each comma splits it: a final comma adds no piece.
  while (!Value.empty()) {
    std::pair<StringRef, StringRef> Split = Value.split(',');
    Names.push_back(Split.first.str());
    Value = Split.second;
  }
  return true;
}

bool PassSequence::readFile(StringRef FileName) {
  if (FileName.empty())
    return false;
  // Only a regular file has an end: a device or a pipe named here would keep
  // the build waiting or reading for ever.
  sys::fs::file_status Status;
  ErrorOr<std::unique_ptr<MemoryBuffer>> Buffer = std::make_error_code(std::errc::invalid_argument);
  if (!sys::fs::status(FileName, Status) && sys::fs::is_regular_file(Status))
    Buffer = MemoryBuffer::getFile(FileName, /*IsText=*/false, /*RequiresNullTerminator=*/true,
                                   /*IsVolatile=*/false);
  if (!Buffer) {
    BuildLog::openShared(Options.diagnostics())
        << "Failed to open file '" << FileName << "' - using default pass sequence";
    return false;
  }
  Names.clear();
  SmallVector<StringRef, 64> Pieces;
  SplitString((*Buffer)->getBuffer(), Pieces, PassFileDelimiters);
  for (StringRef Piece : Pieces)
    Names.push_back(Piece.str());
  return true;
}

bool PassSequence::getFileFromEnvironment() {
  const char *FileName = std::getenv(EnvironmentVariable);
  if (!FileName)
    return false;
  return readFile(FileName);
}

const PassInfo *PassSequence::findPass(StringRef Name) const {
  auto Found = Registry->find(Name.str());
  if (Found == Registry->end()) {
    StringRef Renamed = getRenamedPass(Name);
    if (Renamed.empty())
      return nullptr;
    Found = Registry->find(Renamed.str());
    if (Found == Registry->end())
      return nullptr;
  }
  return isSequencePassAllowed(*Found->second) ? Found->second : nullptr;
}

int PassSequence::createPasses() {
  if (!Registry)
    Registry = getRegisteredPasses();
  const ClccTargetDesc &Target = Options.target();
  Passes.emplace_back(new NoDuplicatePass());
  Passes.emplace_back(new TargetLibraryInfoWrapperPass(createGpuTargetLibraryInfo(Target.PointerWidth)));
  Passes.emplace_back(new RewriteTrivialBifsPass(Options));

  int Status = 0;
  for (std::string &Name : Names) {
    const PassInfo *Info = findPass(Name);
    if (!Info) {
      BuildLog::openShared(Options.diagnostics()) << "ignoring pass '" << Name << "' (pass not registered)";
      Name.clear();
      continue;
    }
    if (Name == "kernelstats") {
      Passes.emplace_back(new KernelStatsPass(&Options.diagnostics(), Options.kernelStatsFile()));
      continue;
    }
    // LLVM's GVN could turn an operand the GPU needs the same on every path
    // into a PHI node.
    Pass *(*Ctor)() = Info->getNormalCtor();
    Pass *Created = Info->getPassArgument() == "gvn" ? fext::createGuardedGVNPass() : Ctor ? Ctor() : nullptr;
    if (!Created) {
      BuildLog::open(Options.diagnostics())
          << "Internal error: pass '" << Name << "' not initialized properly (out of memory error)";
      Status = StatusOutOfHostMemory;
      break;
    }
    if (is_contained(VectorisingPasses, Info->getPassArgument()))
      Passes.emplace_back(fext::createDeclareVectorFormsPass());
    Passes.emplace_back(Created);
    if (is_contained(CallFoldingPasses, Info->getPassArgument()))
      Passes.emplace_back(fext::createGpuIntrinsicFoldPass());
  }
  if (Target.Language == 1) {
    Passes.emplace_back(new ReplaceIntrinsicBifsPass());
    Passes.emplace_back(fext::createGpuIntrinsicFoldPass());
  }

  erase_if(Names, [](const std::string &Name) { return Name.empty(); });
  return Status;
}

void PassSequence::printListing(StringRef Title, const Module *M, const std::vector<std::string> &Lines) const {
  raw_ostream &OS = Options.logStream();
  OS << Title;
  if (M)
    OS << " for " << M->getModuleIdentifier();
  OS << ":\n";
  if (Lines.empty())
    OS << "\tNone\n";
  for (const std::string &Line : Lines)
    OS << '\t' << Line << '\n';
}

void PassSequence::chooseNames() {
  if (!Registry)
    Registry = getRegisteredPasses();
  FromFixedList = true;
  if (Options.mathFlags() & MathOptDisable)
    Names.clear();
  else if (Options.optLevel() >= 0)
    useDefaultList(std::min(Options.optLevel(), 1));
  else if (readOption() || readFile(Options.passSequenceFile()) || getFileFromEnvironment())
    FromFixedList = false;
  else
    useDefaultList(1);

  if (Options.kernelStatsRequested())
    Names.emplace_back("kernelstats");
  if (Options.mathFlags() & MathUnsafeOptimizations)
    Names.emplace_back("replace_math_bifs");
}

bool PassSequence::isReusable() const { return FromFixedList && !Options.kernelStatsRequested(); }

void PassSequence::printListings(const Module *M) const {
  if (Options.mathFlags() & MathPrintPassSequence)
    printListing("LLVM passes used", M, Names);
  if (Options.mathFlags() & MathPrintAvailablePasses) {
    std::vector<std::string> Available;
    for (const auto &Entry : *Registry)
      if (isSequencePassAllowed(*Entry.second))
        Available.push_back(Entry.first);
    printListing("Available LLVM passes", M, Available);
  }
}

int PassSequence::prepare(const Module *M) {
  chooseNames();
  if (int Status = createPasses())
    return Status;
  printListings(M);
  return 0;
}

//===----------------------------------------------------------------------===//
// The run
//===----------------------------------------------------------------------===//

/// The GPU target machine of M's triple for the configured core; null when
/// the triple names no GPU target.
static std::unique_ptr<TargetMachine> createGpuTargetMachine(const Module &M, const ClccOptions &Options) {
  initializeGpuTargets();
  std::string Error;
  Triple TT(M.getTargetTriple());
  // To LLVM our triples' architecture is "unknown": look the target up by name.
  const Target *GpuTarget = Sarvoth::lookupTarget(TT, Error);
  if (!GpuTarget)
    return nullptr;
  std::unique_ptr<TargetMachine> Machine(GpuTarget->createTargetMachine(
      TT.str(), lir_gpu_revision_name(Options.getCoreInfo().getId()), /*Features=*/"", TargetOptions(), None,
      None, CodeGenOpt::Default));
  if (Machine)
    static_cast<SarvothTargetMachine &>(*Machine).setShaderKind(0);
  return Machine;
}

struct PassManagerCache::Entry {
  std::string Key;
  /// The target machine of the run in progress, null between runs: a
  /// machine lives only while the passes it was made for run, and the
  /// manager's transform information asks whichever machine runs now.
  TargetMachine *Machine = nullptr;
  std::unique_ptr<legacy::PassManager> Manager;
  /// The manager's assumption caches, which follow the functions of the
  /// module being optimised. A fresh manager starts without any; a reused
  /// one forgets them after each run.
  AssumptionCacheTracker *Assumptions = nullptr;
};

PassManagerCache::PassManagerCache() = default;

PassManagerCache::~PassManagerCache() = default;

/// Everything a reusable sequence's pass manager depends on besides the
/// names: the target machine (triple and core), the fixed passes' options.
static std::string reuseKey(const Module &M, const ClccOptions &Options, const std::vector<std::string> &Names) {
  std::string Key;
  raw_string_ostream Stream(Key);
  const TrivialBifsOptions Words = getTrivialBifsOptions(Options);
  Stream << M.getTargetTriple() << '\0' << Options.getCoreInfo().getId() << ' ' << Words.Language << ' '
         << Words.OptionWord << ' ' << Words.PointerWidth << ' ' << Words.CoreId;
  for (const std::string &Name : Names)
    Stream << '\0' << Name;
  return Stream.str();
}

int runPassSequence(Module &M, ClccOptions &Options, PassManagerCache *Cache) {
  PassSequence Sequence(Options);
  Sequence.chooseNames();

  std::string Key;
  PassManagerCache::Entry *Reused = nullptr;
  if (Cache && Sequence.isReusable()) {
    Key = reuseKey(M, Options, Sequence.getNames());
    for (std::unique_ptr<PassManagerCache::Entry> &Entry : Cache->Entries)
      if (Entry->Key == Key)
        Reused = Entry.get();
  }
  // A cached manager was built from the same names, each of which named a
  // pass then; registrations are never taken back, so none would be
  // reported now.
  const size_t Named = Sequence.getNames().size();
  if (!Reused)
    if (int Status = Sequence.createPasses())
      return Status;
  Sequence.printListings(&M);

  for (const std::string &Name : Options.kernelNames())
    if (Function *F = M.getFunction(Name))
      addFunctionToNamedList(M, F, "kernel");

  std::unique_ptr<PassManagerCache::Entry> Fresh;
  PassManagerCache::Entry *Run = Reused;
  if (!Run) {
    Fresh = std::make_unique<PassManagerCache::Entry>();
    Run = Fresh.get();
    Run->Manager = std::make_unique<legacy::PassManager>();
    Run->Assumptions = new AssumptionCacheTracker();
    Run->Manager->add(Run->Assumptions);
    // A module of another triple gets LLVM's transform information over its
    // data layout.
    Run->Manager->add(createTargetTransformInfoWrapperPass(TargetIRAnalysis([Run](const Function &F) {
      return Run->Machine ? Run->Machine->getTargetTransformInfo(F)
                          : TargetTransformInfo(F.getParent()->getDataLayout());
    })));
    for (PassPointer &P : Sequence.getPasses())
      Run->Manager->add(P.release());
    // Only a manager whose every name had a pass can stand for the names.
    if (!Key.empty() && Sequence.getNames().size() == Named) {
      Run->Key = std::move(Key);
      if (Cache->Entries.size() == PassManagerCache::MaxEntries)
        Cache->Entries.erase(Cache->Entries.begin());
      Cache->Entries.push_back(std::move(Fresh));
      ++Cache->Built;
    }
  }
  {
    std::unique_ptr<TargetMachine> Machine = createGpuTargetMachine(M, Options);
    struct MachineOfRun {
      PassManagerCache::Entry &Run;
      ~MachineOfRun() { Run.Machine = nullptr; }
    } Scope{*Run};
    Run->Machine = Machine.get();
    Run->Manager->run(M);
  }
  Run->Assumptions->releaseMemory();

  eraseNamedList(M, "kernel");
  return 0;
}

} // namespace clcc

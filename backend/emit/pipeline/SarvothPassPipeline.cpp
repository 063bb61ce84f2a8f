//===- SarvothPassPipeline.cpp - Pipelines from recorded pass lists -------===//

#include "SarvothPassPipeline.h"

#include "Sarvoth.h"
#include "SarvothDAGToDAGISel.h"
#include "SarvothEmitPasses.h"
#include "SarvothIRPasses.h"
#include "SarvothMIRPasses.h"
#include "SarvothTargetMachine.h"

#include "llvm/Analysis/LoopPass.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/Passes.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PrintPasses.h"
#include "llvm/InitializePasses.h"
#include "llvm/Pass.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Debug.h"

#include <memory>
#include <mutex>

using namespace llvm;

//===----------------------------------------------------------------------===//
// Registration.
//===----------------------------------------------------------------------===//

void llvm::initializeSarvothPasses(PassRegistry &Registry) {
  static std::once_flag Once;
  std::call_once(Once, [&Registry] {
    initializeCore(Registry);
    initializeCodeGen(Registry);
    initializeScalarOpts(Registry);
    initializeInstCombine(Registry);
    initializeLiveRegMatrixPass(Registry);    // "liveregmatrix"
    initializeSpillPlacementPass(Registry);   // "spill-code-placement"
    initializeEdgeBundlesPass(Registry);      // "edge-bundles"
    initializePromoteLegacyPassPass(Registry); // "mem2reg"
    initializeRewriteSymbolsLegacyPassPass(Registry); // "rewrite-symbols"
    initializeSarvothFuseFMAPass(Registry);
    initializeSarvothMemDepsPass(Registry);
    initializeSarvothOptimizeNodePass(Registry);
    initializeSarvothConvergencePass(Registry);
    initializeSarvothPreRegAllocPass(Registry);
    initializeSarvothSinkEpiloguePass(Registry);
    initializeSarvothHWIssuesPass(Registry);
    initializeSarvothTexelFetchYUVPass(Registry);
    initializeSarvothLibCallExpansionPass(Registry); // "sarvoth-epxand-lib-calls"
    initializeSarvothPreISelPass(Registry);
    initializeSarvothFPBranchFixupPass(Registry);
    initializeSarvothSRTOptPass(Registry);
    initializeSarvothFeaturePresencePass(Registry);
    initializeSarvothAllocaCheckerPass(Registry);
  });
}

bool llvm::isIgnoredPassArgument(StringRef Arg) {
  static const char *const Ignored[] = {"targetpassconfig", "machinemoduleinfo", "machinemoduleanalysis",
                                        "print-module",     "print-function",    "print-bb",
                                        "machineinstr-printer"};
  return is_contained(Ignored, Arg);
}

//===----------------------------------------------------------------------===//
// The wrappers.
//===----------------------------------------------------------------------===//

namespace {

/// What every wrapper does around the pass it owns. The wrapped pass uses
/// the wrapper's resolver, so that its analyses are the ones the wrapper
/// asked for on its behalf; the resolver belongs to the wrapper.
class WrappedPass {
public:
  WrappedPass(Pass *Inner, const PassInfo *Info) : Inner(Inner), Info(Info) {}
  ~WrappedPass() {
    Inner->setResolver(nullptr);
    delete Inner;
  }

  void share(AnalysisResolver *R) {
    if (R)
      Inner->setResolver(R);
  }

  /// Runs the printer pass of the inner pass with Banner on the unit, when
  /// the options select the pass.
  template <typename RunFn> void dumpAround(bool Before, AnalysisResolver *R, RunFn Run) {
    if (!Info || Info->isAnalysis())
      return;
    StringRef Arg = Info->getPassArgument();
    if (Before ? !shouldPrintBeforePass(Arg) : !shouldPrintAfterPass(Arg))
      return;
    std::string Banner =
        (Twine("*** IR Dump ") + (Before ? "Before " : "After ") + Inner->getPassName() + " ***").str();
    std::unique_ptr<Pass> Printer(Inner->createPrinterPass(dbgs(), Banner));
    if (!Printer)
      return;
    // Machine-function printers find their function through the analyses.
    Printer->setResolver(R);
    Run(*Printer);
    Printer->setResolver(nullptr);
  }

  Pass *Inner;
  const PassInfo *Info;
};

/// A wrapper takes the identity of the pass it wraps, so that passes which
/// require that pass by identity find it, and what they get through the
/// analysis lookup is the wrapped pass itself.
char &identityOf(const Pass *Inner) { return *const_cast<char *>(static_cast<const char *>(Inner->getPassID())); }

/// The forwarding every wrapper of pass kind Base shares.
template <typename Base> class PassWrapper : public Base, protected WrappedPass {
public:
  PassWrapper(Pass *Inner, const PassInfo *Info) : Base(identityOf(Inner)), WrappedPass(Inner, Info) {}
  using Base::doFinalization;
  using Base::doInitialization;
  StringRef getPassName() const override { return Inner->getPassName(); }
  void getAnalysisUsage(AnalysisUsage &AU) const override { Inner->getAnalysisUsage(AU); }
  bool doInitialization(Module &M) override {
    share(this->getResolver());
    return Inner->doInitialization(M);
  }
  bool doFinalization(Module &M) override { return Inner->doFinalization(M); }
  void releaseMemory() override { Inner->releaseMemory(); }
  void *getAdjustedAnalysisPointer(AnalysisID ID) override { return Inner->getAdjustedAnalysisPointer(ID); }

protected:
  /// Runs the wrapped pass with Run, between the dumps that Print makes.
  template <typename PrintFn, typename RunFn> bool runWithDumps(PrintFn Print, RunFn Run) {
    AnalysisResolver *R = this->getResolver();
    share(R);
    dumpAround(true, R, Print);
    bool Changed = Run();
    dumpAround(false, R, Print);
    return Changed;
  }
};

class FunctionPassWrapper : public PassWrapper<FunctionPass> {
public:
  /// NeedsMachineCode: the pass runs only on functions that have machine
  /// code (the emission, which a list without a selector leaves nothing to
  /// emit for).
  FunctionPassWrapper(FunctionPass *Inner, const PassInfo *Info, SarvothPassPipeline &Pipeline,
                      bool NeedsMachineCode = false)
      : PassWrapper(Inner, Info), Pipeline(Pipeline), NeedsMachineCode(NeedsMachineCode) {}

  bool runOnFunction(Function &F) override {
    if (Pipeline.skipForLateCodegen(F, Inner->getPassName()))
      return false;
    if (NeedsMachineCode) {
      auto *MMIWP = getAnalysisIfAvailable<MachineModuleInfoWrapperPass>();
      const MachineFunction *MF = MMIWP ? MMIWP->getMMI().getMachineFunction(F) : nullptr;
      if (!MF || MF->empty())
        return false;
    }
    return runWithDumps([&F](Pass &P) { static_cast<FunctionPass &>(P).runOnFunction(F); },
                        [&] { return static_cast<FunctionPass *>(Inner)->runOnFunction(F); });
  }

private:
  SarvothPassPipeline &Pipeline;
  bool NeedsMachineCode;
};

class ModulePassWrapper : public PassWrapper<ModulePass> {
public:
  using PassWrapper::PassWrapper;
  bool runOnModule(Module &M) override {
    return runWithDumps([&M](Pass &P) { static_cast<ModulePass &>(P).runOnModule(M); },
                        [&] { return static_cast<ModulePass *>(Inner)->runOnModule(M); });
  }
};

/// Loop passes run inside a loop manager, which "late.codegen" never skips.
class LoopPassWrapper : public PassWrapper<LoopPass> {
public:
  using PassWrapper::PassWrapper;
  using PassWrapper::doFinalization;
  using PassWrapper::doInitialization;
  bool doInitialization(Loop *L, LPPassManager &LPM) override {
    share(getResolver());
    return static_cast<LoopPass *>(Inner)->doInitialization(L, LPM);
  }
  bool doFinalization() override { return static_cast<LoopPass *>(Inner)->doFinalization(); }
  bool runOnLoop(Loop *L, LPPassManager &LPM) override {
    return runWithDumps([L, &LPM](Pass &P) { static_cast<LoopPass &>(P).runOnLoop(L, LPM); },
                        [&] { return static_cast<LoopPass *>(Inner)->runOnLoop(L, LPM); });
  }
};

/// P in a wrapper of its kind; analyses, immutable passes and the kinds
/// without a wrapper (call-graph, region, manager) stay as they are.
Pass *wrapPass(Pass *P, const PassInfo *Info, SarvothPassPipeline &Pipeline, bool NeedsMachineCode = false) {
  if (Info && Info->isAnalysis())
    return P;
  switch (P->getPassKind()) {
  case PT_Function:
    return new FunctionPassWrapper(static_cast<FunctionPass *>(P), Info, Pipeline, NeedsMachineCode);
  case PT_Module:
    return new ModulePassWrapper(static_cast<ModulePass *>(P), Info);
  case PT_Loop:
    return new LoopPassWrapper(static_cast<LoopPass *>(P), Info);
  default:
    return P;
  }
}

/// Clears "print-before", "print-after", "print-before-all" and
/// "print-after-all" while it lives and puts them back afterwards.
class HeldPrintOptions {
public:
  HeldPrintOptions() {
    StringMap<cl::Option *> &Options = cl::getRegisteredOptions();
    for (const char *Name : {"print-before-all", "print-after-all"})
      if (auto *O = static_cast<cl::opt<bool> *>(Options.lookup(Name))) {
        Flags.push_back({O, bool(*O)});
        O->setValue(false);
      }
    for (const char *Name : {"print-before", "print-after"})
      if (auto *O = static_cast<cl::list<std::string> *>(Options.lookup(Name))) {
        Lists.push_back({O, std::vector<std::string>(O->begin(), O->end())});
        O->clear();
      }
  }
  ~HeldPrintOptions() {
    for (auto &[O, Value] : Flags)
      O->setValue(Value);
    for (auto &[O, Values] : Lists)
      for (const std::string &V : Values)
        O->push_back(V);
  }

private:
  std::vector<std::pair<cl::opt<bool> *, bool>> Flags;
  std::vector<std::pair<cl::list<std::string> *, std::vector<std::string>>> Lists;
};

const PassInfo *passInfoOf(const Pass &P) { return PassRegistry::getPassRegistry()->getPassInfo(P.getPassID()); }

} // namespace

//===----------------------------------------------------------------------===//
// The pipeline.
//===----------------------------------------------------------------------===//

SarvothPassPipeline::SarvothPassPipeline() = default;
SarvothPassPipeline::~SarvothPassPipeline() = default;

bool SarvothPassPipeline::run(Module &M) {
  Late.clear();
  return Manager.run(M);
}

bool SarvothPassPipeline::skipForLateCodegen(const Function &F, StringRef PassName) {
  auto Inserted = Late.try_emplace(&F);
  LateCodegen &State = Inserted.first->second;
  if (Inserted.second) {
    if (const MDNode *N = F.getMetadata("late.codegen"))
      if (N->getNumOperands())
        if (const auto *S = dyn_cast_or_null<MDString>(N->getOperand(0))) {
          State.Active = true;
          State.Marker = std::string(S->getString());
        }
  }
  if (!State.Active)
    return false;
  if (PassName == State.Marker)
    State.Active = false;
  return true;
}

Error llvm::buildPassPipeline(SarvothPassPipeline &P, SarvothTargetMachine &TM, CodeGenFileType FileType,
                              raw_pwrite_stream &Out, ArrayRef<std::string> Args,
                              const TargetLibraryInfoImpl *TLII) {
  PassRegistry &Registry = *PassRegistry::getPassRegistry();
  initializeSarvothPasses(Registry);

  // Every argument is resolved before anything is added: an unknown one
  // leaves the pipeline empty.
  enum class Kind { Skip, Selector, Allocator, Registered };
  SmallVector<std::pair<Kind, const PassInfo *>, 64> Plan;
  for (const std::string &Arg : Args) {
    StringRef A(Arg);
    if (A.startswith("$") || isIgnoredPassArgument(A)) {
      // LLVM's managers nest each pass by its kind: the markers open nothing.
      Plan.push_back({Kind::Skip, nullptr});
      continue;
    }
    if (A == "ISelPlaceholder") {
      Plan.push_back({Kind::Selector, nullptr});
      continue;
    }
    if (A == "RAPlaceholder") {
      Plan.push_back({Kind::Allocator, nullptr});
      continue;
    }
    const PassInfo *Info = Registry.getPassInfo(A);
    if (!Info || !Info->getNormalCtor())
      return createStringError(inconvertibleErrorCode(),
                               Twine("the pass list names '") + A + "', which no pass is registered under");
    Plan.push_back({Kind::Registered, Info});
  }

  // LLVM inserts printer passes while passes are added when the print
  // options select them; the wrappers make the dumps at run time instead.
  HeldPrintOptions Held;
  legacy::PassManager &PM = P.getModuleManager();
  if (TLII)
    PM.add(new TargetLibraryInfoWrapperPass(*TLII));
  else
    PM.add(new TargetLibraryInfoWrapperPass(TM.getTargetTriple()));
  PM.add(TM.createPassConfig(PM));
  auto *MMIWP = new MachineModuleInfoWrapperPass(&TM);
  PM.add(MMIWP);

  for (const auto &[K, Info] : Plan) {
    Pass *Created = nullptr;
    switch (K) {
    case Kind::Skip:
      continue;
    case Kind::Selector:
      Created = createSarvothISelDag(TM);
      break;
    case Kind::Allocator:
      Created = createGreedyRegisterAllocator();
      break;
    case Kind::Registered:
      // An analysis listed again is a new instance, which LLVM drops while
      // the first is still available.
      Created = Info->createPass();
      break;
    }
    const PassInfo *Record = K == Kind::Registered ? Info : passInfoOf(*Created);
    PM.add(wrapPass(Created, Record, P));
  }

  // The code emission: the assembly printer on the streamer of the file
  // type, through the machine module information's MC context.
  struct Collect : legacy::PassManagerBase {
    SmallVector<Pass *, 2> Passes;
    void add(Pass *Added) override { Passes.push_back(Added); }
  } Collected;
  if (TM.addCodeEmission(Collected, MMIWP->getMMI().getContext(), Out, FileType)) {
    for (Pass *Unused : Collected.Passes)
      delete Unused;
    return createStringError(inconvertibleErrorCode(),
                             "the target machine adds no code emission for the output file type");
  }
  for (Pass *Emit : Collected.Passes)
    PM.add(wrapPass(Emit, passInfoOf(*Emit), P, /*NeedsMachineCode=*/true));
  return Error::success();
}

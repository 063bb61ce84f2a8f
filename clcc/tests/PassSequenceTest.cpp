//===- PassSequenceTest.cpp - The optimiser's pass sequences --------------===//
//
// One table of option texts with the exact names, listings and build log
// they give, then the runs: the fixed passes around the sequence, the
// "kernel" list, refused pass names, passes that cannot be created, and the
// library-call facts of the GPU.
//
//===----------------------------------------------------------------------===//

#include "clcc/PassSequence.h"

#include "CompilerTestSupport.h"
#include "clcc/BuildLog.h"
#include "clcc/ClccOptions.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/InitializePasses.h"
#include "llvm/Pass.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/Program.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"

#include "gtest/gtest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace clcc;
using namespace llvm;

namespace {

using Names = std::vector<std::string>;

//===----------------------------------------------------------------------===//
// Test passes, registered under names a sequence can give
//===----------------------------------------------------------------------===//

/// What the observer saw when it ran.
struct Observation {
  // Each flag starts at the value that FixedPassesRunBeforeTheSequence rejects. A pass that did
  // not run, or did not find its function, therefore cannot satisfy that test by accident.
  bool Ran = false;
  bool CallerMarkedNoDuplicate = false;
  bool PrintfAvailable = true;
  bool TrivialCallLeft = true;
  bool IntrinsicCallLeft = false;
  bool TargetTypesLegal = false;
  /// The throughput cost of a float addition: 2 by the GPU's cost model.
  InstructionCost FloatAddCost;
  std::vector<std::string> KernelList;
  // Tells a missing "kernel" list from one that is there but names no function; KernelList is
  // empty in both cases.
  bool HasKernelList = false;
};
// The pass manager makes the observer through its default constructor, so a test has no object to
// ask and reads this global instead. It describes the latest run of the observer.
Observation Seen;

/// Records the state the fixed passes before it leave.
class ObserverPass : public ModulePass {
public:
  // LLVM identifies a pass by the address of this variable, not by its value; registerTestPasses()
  // registers the observer under the same address.
  static char ID;
  ObserverPass() : ModulePass(ID) {}
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    // getAnalysis() may only be called for analyses requested here, so both wrapper passes used in
    // runOnModule() have to be listed.
    AU.addRequired<TargetLibraryInfoWrapperPass>();
    AU.addRequired<TargetTransformInfoWrapperPass>();
    AU.setPreservesAll();
  }
  bool runOnModule(Module &M) override {
    // Starts from the defaults, so nothing from an earlier run survives when a function or the
    // metadata is absent from this module.
    Seen = Observation();
    Seen.Ran = true;
    Function *Kernel = M.getFunction("k");
    if (Function *Caller = M.getFunction("waits"))
      Seen.CallerMarkedNoDuplicate = Caller->hasFnAttribute(Attribute::NoDuplicate);
    // Both analyses answer for a given function, so a module without "k" leaves these fields at
    // their defaults.
    if (Kernel) {
      Seen.PrintfAvailable = getAnalysis<TargetLibraryInfoWrapperPass>().getTLI(*Kernel).has(LibFunc_printf);
      TargetTransformInfo &TTI = getAnalysis<TargetTransformInfoWrapperPass>().getTTI(*Kernel);
      Seen.TargetTypesLegal = TTI.isTypeLegal(Type::getInt32Ty(M.getContext()));
      Seen.FloatAddCost = TTI.getArithmeticInstrCost(Instruction::FAdd, Type::getFloatTy(M.getContext()),
                                                     TargetTransformInfo::TCK_RecipThroughput);
    }
    Function *IsNan = M.getFunction("_Z5isnanf");
    // Remaining uses are what counts: a rewritten call may leave its declaration behind, and a
    // declaration that is gone also means no call is left.
    Seen.TrivialCallLeft = IsNan && !IsNan->use_empty();
    Function *Max = M.getFunction("_Z3maxii");
    Seen.IntrinsicCallLeft = Max && !Max->use_empty();
    if (NamedMDNode *List = M.getNamedMetadata("kernel")) {
      Seen.HasKernelList = true;
      // Operands that are null or no function are passed over, so KernelList holds just the
      // functions the list refers to.
      for (MDNode *Node : List->operands())
        if (auto *F = mdconst::dyn_extract_or_null<Function>(Node->getOperand(0)))
          Seen.KernelList.push_back(F->getName().str());
    }
    // Returning false tells the pass manager that the module is unchanged, in line with
    // setPreservesAll() above.
    return false;
  }
};
char ObserverPass::ID = 0;

// Only the address matters. The registry tells passes apart by it, so the pass without constructor
// needs a variable of its own.
char NoConstructorID = 0;

/// How many registered passes carry each argument name.
class NameCounter : public PassRegistrationListener {
public:
  // A new name starts at 0, so a count above 1 means that two passes share an argument name.
  // Passes without an argument are counted under the empty name.
  void passEnumerate(const PassInfo *Info) override { ++Counts[Info->getPassArgument().str()]; }
  std::map<std::string, unsigned> Counts;
};

void registerTestPasses() {
  // Most tests here call this function, but LLVM asserts when one ID is registered twice. The
  // static initialiser lets the registrations happen once per process.
  static const bool Registered = [] {
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    // With ShouldFree the registry takes ownership of the PassInfo, which is why it is allocated
    // here and not deleted.
    Registry.registerPass(*new PassInfo("Test observer", "vesk-test-observer", &ObserverPass::ID,
                                        PassInfo::NormalCtor_t(callDefaultCtor<ObserverPass>), false, false),
                          /*ShouldFree=*/true);
    // The null constructor makes a pass whose name is known but which cannot be created.
    // PassWithoutConstructorStopsTheRun depends on that difference.
    Registry.registerPass(*new PassInfo("Test pass without constructor", "vesk-test-no-ctor", &NoConstructorID,
                                        nullptr, false, false),
                          /*ShouldFree=*/true);
    // Code generation's passes, as the back end registers them when it first runs.
    initializeCodeGen(Registry);
    return true;
  }();
  (void)Registered;
}

//===----------------------------------------------------------------------===//
// Fixtures
//===----------------------------------------------------------------------===//

/// A temporary directory, removed with what it holds.
class TempDir {
public:
  TempDir() {
    SmallString<128> Dir;
    // The name gets a random suffix, so tests running at once do not share a directory. EXPECT is
    // used because the ASSERT macros return from the function, which a constructor does not allow.
    EXPECT_FALSE(sys::fs::createUniqueDirectory("pass-sequence", Dir));
    Path = std::string(Dir);
  }
  ~TempDir() { sys::fs::remove_directories(Path); }
  std::string file(StringRef Name) const { return Path + "/" + Name.str(); }
  std::string write(StringRef Name, StringRef Text) const {
    // The temporary stream is destroyed at the end of this statement, so the text is on disk and
    // the file closed before its path is handed out.
    std::ofstream(file(Name)) << Text.str();
    return file(Name);
  }
  /// The names of the entries, sorted.
  Names entries() const {
    Names Found;
    std::error_code Error;
    for (sys::fs::directory_iterator It(Path, Error), End; It != End && !Error; It.increment(Error))
      Found.push_back(sys::path::filename(It->path()).str());
    // Directory order is unspecified; sorting lets two snapshots be compared with ==.
    llvm::sort(Found);
    return Found;
  }
  const std::string &path() const { return Path; }

private:
  std::string Path;
};

/// Sets or clears CLCC_PASS_SEQUENCE_FILE for one scope.
class ScopedEnvironment {
public:
  // A null Value clears the variable, so a setting inherited from the shell cannot change which
  // names a case chooses.
  explicit ScopedEnvironment(const char *Value) {
    if (Value)
      setenv("CLCC_PASS_SEQUENCE_FILE", Value, 1);
    else
      unsetenv("CLCC_PASS_SEQUENCE_FILE");
  }
  // The variable is cleared at the end of the scope; a value it had before is not put back.
  ~ScopedEnvironment() { unsetenv("CLCC_PASS_SEQUENCE_FILE"); }
};

/// Developer options parsed for a build.
std::unique_ptr<ClccOptions> parseOptions(StringRef Text) {
  auto Options = std::make_unique<ClccOptions>(ClccTargetDesc(), /*Developer=*/true);
  // A parse failure is reported together with the log, but the options are still returned and the
  // calling test goes on.
  EXPECT_EQ(Options->parseOptionText(Text, ModeBuild), 0) << Options->getBuildLog();
  return Options;
}

Names longListNames() {
  Names Result;
  // Bit 0 of the flag word puts an entry on the list. "loop-unroll" has a flag word of 0 and is
  // skipped.
  for (const PassListEntry &Entry : getDefaultPassList(1))
    if (Entry.Flags & 1)
      Result.push_back(Entry.Name);
  return Result;
}

// Written out by hand, so the "-O0" rows compare against fixed names and not against a table of
// the compiler.
Names shortListNames() { return {"mem2reg", "adce", "simplifycfg", "constprop", "instcombine"}; }

/// "LLVM passes used" listing of Lines.
std::string usedListing(const Names &Lines, StringRef Module = "") {
  // For example, {"sccp"} with module "program.cl" gives "LLVM passes used for
  // program.cl:\n\tsccp\n". An empty list still gets one line, "None".
  std::string Text = "LLVM passes used";
  if (!Module.empty())
    Text += " for " + Module.str();
  Text += ":\n";
  for (const std::string &Line : Lines)
    Text += "\t" + Line + "\n";
  return Lines.empty() ? Text + "\tNone\n" : Text;
}

/// The names of the listings in a build log, in order.
Names listedNames(StringRef Log) {
  // Names are the lines that begin with a tab; headings and warnings do not. Several listings in
  // one log run together, so with both print options the chosen names come before the available
  // ones.
  Names Listed;
  SmallVector<StringRef, 0> Lines;
  // -1 sets no limit on the number of pieces, and false drops empty ones, so the line feed at the
  // end of the log adds no empty line.
  Log.split(Lines, '\n', -1, false);
  for (StringRef Line : Lines)
    if (Line.consume_front("\t"))
      Listed.push_back(Line.str());
  return Listed;
}

std::string notRegistered(StringRef Name) { return "warning: ignoring pass '" + Name.str() + "' (pass not registered)\n"; }

// Holds work for the fixed passes: a call to a noduplicate function inside "waits", a trivial
// built-in (_Z5isnanf) and one replaced by an intrinsic (_Z3maxii). The printf call lets the
// observer ask about library functions for a real caller.
const char *const ProgramIR = R"(
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"
target triple = "sarvoth32"

declare void @barrier(i32) noduplicate
declare i32 @_Z5isnanf(float)
declare i32 @_Z3maxii(i32, i32)
declare i32 @printf(i8*, ...)
@hi = private unnamed_addr constant [4 x i8] c"hi\0A\00"

define void @waits() {
  call void @barrier(i32 1)
  ret void
}

define void @k(float %x, i32* %out) {
  call void @waits()
  %nan = call i32 @_Z5isnanf(float %x)
  %larger = call i32 @_Z3maxii(i32 %nan, i32 7)
  store i32 %larger, i32* %out
  %p = call i32 (i8*, ...) @printf(i8* getelementptr ([4 x i8], [4 x i8]* @hi, i32 0, i32 0))
  ret void
}
)";

//===----------------------------------------------------------------------===//
// Choosing the names
//===----------------------------------------------------------------------===//

struct SequenceCase {
  // %file, %missing, %stats and %dir stand for paths in the case's own temporary directory. They
  // are replaced here and in Log, because the warnings quote the path.
  const char *Options;
  /// Text of the "-pass-sequence-from-file=" file when it is %file, and of the
  /// environment's file; null for none.
  const char *FileText;
  const char *EnvironmentText;
  // Names in the order they run, repeats included, without the refused ones.
  Names Expected;
  // The whole build log, compared exactly; an empty text means that nothing may be logged.
  std::string Log;
};

TEST(PassSequenceTest, OptionsChooseNamesListingsAndWarnings) {
  registerTestPasses();
  const Names Long = longListNames();
  // Long is read from the pass table and would follow any edit to it; the fixed count makes an
  // added or dropped entry show up.
  ASSERT_EQ(Long.size(), 52u);
  EXPECT_EQ(count(Long, "loop-unroll"), 0) << "its flag word is 0";

  // The rows fix an order of sources: "-O", then "-pass-sequence=", then the file option, then the
  // environment's file, then the long list. A trailing comma names nothing, so "sccp," logs no
  // warning, while the empty piece inside "instcombine,,bogus" is reported with an empty name. A
  // readable file of white space still counts as the chosen source, so the environment's "adce" is
  // not used there.
  const std::vector<SequenceCase> Cases = {
      // The long list by default, listed in order.
      {"-print-pass-sequence", nullptr, nullptr, Long, usedListing(Long)},
      {"-O0", nullptr, nullptr, shortListNames(), ""},
      {"-O1", nullptr, nullptr, Long, ""},
      {"-O3", nullptr, nullptr, Long, ""},
      // "-O" wins over every sequence source.
      {"-O0 -pass-sequence=sccp -pass-sequence-from-file=%file", "adce", "dse", shortListNames(), ""},
      // Empty pieces and unregistered names are reported in order and dropped.
      {"-pass-sequence=instcombine,,bogus -print-pass-sequence", nullptr, nullptr, {"instcombine"},
       notRegistered("") + notRegistered("bogus") + usedListing({"instcombine"})},
      {"-pass-sequence=sccp,", nullptr, nullptr, {"sccp"}, ""},
      {"-pass-sequence=adce,adce", nullptr, nullptr, {"adce", "adce"}, ""},
      // Names older LLVM used keep their spelling and run as their successors.
      {"-pass-sequence=basicaa,scalarrepl,scalarrepl-ssa,functionattrs,constprop -print-pass-sequence", nullptr,
       nullptr, {"basicaa", "scalarrepl", "scalarrepl-ssa", "functionattrs", "constprop"},
       usedListing({"basicaa", "scalarrepl", "scalarrepl-ssa", "functionattrs", "constprop"})},
      // The option wins over the files.
      {"-pass-sequence=sccp -pass-sequence-from-file=%file", "adce", "dse", {"sccp"}, ""},
      // A file of names separated by any white space.
      {"-pass-sequence-from-file=%file", " adce\n\tsccp\r\n\v\fdse ", "instcombine", {"adce", "sccp", "dse"}, ""},
      // A missing file is reported; the environment's file is next, then the long list.
      {"-pass-sequence-from-file=%missing", nullptr, "adce sccp", {"adce", "sccp"},
       "warning: Failed to open file '%missing' - using default pass sequence\n"},
      {"-pass-sequence-from-file=%missing", nullptr, nullptr, Long,
       "warning: Failed to open file '%missing' - using default pass sequence\n"},
      {"", nullptr, "adce", {"adce"}, ""},
      // A directory is no file of names.
      {"-pass-sequence-from-file=%dir", nullptr, nullptr, Long,
       "warning: Failed to open file '%dir' - using default pass sequence\n"},
      // A file of white space gives no sequence at all.
      {"-pass-sequence-from-file=%file -print-pass-sequence", " \n\t", "adce", {}, "LLVM passes used:\n\tNone\n"},
      {"-cl-opt-disable -print-pass-sequence", nullptr, nullptr, {}, "LLVM passes used:\n\tNone\n"},
      // Statistics and native math come after the chosen sequence, also without optimisation.
      {"-cl-opt-disable -cl-fast-relaxed-math -print-pass-sequence", nullptr, nullptr, {"replace_math_bifs"},
       usedListing({"replace_math_bifs"})},
      {"-pass-sequence=adce -cl-unsafe-math-optimizations -kernel-stats=%stats", nullptr, nullptr,
       {"adce", "kernelstats", "replace_math_bifs"}, ""},
      {"-cl-opt-disable -kernel-stats=%stats", nullptr, nullptr, {"kernelstats"}, ""},
      {"-pass-sequence=kernelstats,adce -kernel-stats=%stats", nullptr, nullptr, {"kernelstats", "adce", "kernelstats"},
       ""},
  };

  for (const SequenceCase &Case : Cases) {
    TempDir Dir;
    // The search starts again from the front after each replacement, so a variable used twice is
    // replaced twice. The loop ends because the inserted path does not contain the variable
    // itself.
    auto Substitute = [&](std::string Text) {
      for (std::pair<const char *, std::string> Variable : {std::make_pair("%file", Dir.file("passes")),
                                                            std::make_pair("%missing", Dir.file("missing")),
                                                            std::make_pair("%stats", Dir.file("stats.json")),
                                                            std::make_pair("%dir", Dir.path())})
        for (size_t At = Text.find(Variable.first); At != std::string::npos; At = Text.find(Variable.first))
          Text.replace(At, strlen(Variable.first), Variable.second);
      return Text;
    };
    SCOPED_TRACE(Case.Options);
    if (Case.FileText)
      Dir.write("passes", Case.FileText);
    std::string EnvironmentFile = Case.EnvironmentText ? Dir.write("environment", Case.EnvironmentText) : "";
    ScopedEnvironment Environment(Case.EnvironmentText ? EnvironmentFile.c_str() : nullptr);

    std::unique_ptr<ClccOptions> Options = parseOptions(Substitute(Case.Options));
    PassSequence Sequence(*Options);
    // A sequence can be prepared without a module; the listings then lack the " for <module>"
    // part, which is why the expected ones are built without a module name.
    ASSERT_EQ(Sequence.prepare(nullptr), 0);
    EXPECT_EQ(Sequence.getNames(), Case.Expected);
    EXPECT_EQ(Options->getBuildLog(), Substitute(Case.Log));
  }
}

TEST(PassSequenceTest, OnePassPerNameBetweenTheFixedPasses) {
  registerTestPasses();
  // "adce" appears twice on purpose, and "bogus" between them must vanish without leaving a gap.
  auto Options = parseOptions("-pass-sequence=adce,bogus,adce,sccp");
  PassSequence Sequence(*Options);
  ASSERT_EQ(Sequence.prepare(nullptr), 0);
  Names PassNames;
  for (const PassPointer &P : Sequence.getPasses())
    PassNames.push_back(P->getPassName().str());
  // Three fixed passes come first and three last, with the intrinsic folding on both sides of the
  // built-in replacement. The three registered names stand between them in the order given.
  EXPECT_EQ(PassNames,
            (Names{"Add noduplicate attribute", "Target Library Information", "Rewrite trivial built-in functions",
                   "Aggressive Dead Code Elimination", "Aggressive Dead Code Elimination",
                   "Sparse Conditional Constant Propagation", "Fold GPU intrinsic calls",
                   "Replace built-in functions supported as LLVM intrinsics", "Fold GPU intrinsic calls"}));
  // Indexes 3 and 4 are the two "adce" entries after the three leading fixed passes. A legacy pass
  // manager deletes each pass added to it, so one object in both places would be deleted twice.
  EXPECT_NE(Sequence.getPasses()[3].get(), Sequence.getPasses()[4].get());
}

TEST(PassSequenceTest, ListingsNameTheModuleAndLeaveRefusedPassesOut) {
  registerTestPasses();
  LLVMContext Context;
  std::unique_ptr<Module> M = parseModule(Context, ProgramIR);
  // The identifier is the text that the listings print after "for".
  M->setModuleIdentifier("program.cl");
  auto Options = parseOptions("-pass-sequence=sccp -print-pass-sequence -print-available-passes");
  PassSequence Sequence(*Options);
  ASSERT_EQ(Sequence.prepare(M.get()), 0);
  const std::string &Log = Options->getBuildLog();
  // Matching from the very start shows that no warning comes first and that the chosen names are
  // listed before the available ones.
  ASSERT_TRUE(StringRef(Log).startswith(usedListing({"sccp"}, "program.cl") + "Available LLVM passes for program.cl:\n"))
      << Log;

  Names Listed = listedNames(Log);
  // The first entry is "sccp" from the listing of used passes. It goes, so that the sort check
  // covers only the available ones.
  Listed.erase(Listed.begin());
  EXPECT_TRUE(is_sorted(Listed)) << "byte order of the names";
  for (const char *Name : {"instcombine", "noduplicate", "kernelstats", "contains-recursion", "replace_math_bifs",
                           "HandleProgramScopeVariables", "vesk-test-observer", "vesk-test-no-ctor", "sroa",
                           "basic-aa"})
    EXPECT_EQ(count(Listed, Name), 1) << Name;
  // A sequence may still say "basicaa", as the options table shows, but the listing offers just
  // the registered spelling "basic-aa".
  EXPECT_EQ(count(Listed, "basicaa"), 0) << "LLVM 14's names";
  NameCounter Registered;
  PassRegistry::getPassRegistry()->enumerateWith(&Registered);
  // The registry count of 1 comes first: it proves that the pass exists, so its absence from the
  // listing is the doing of the listing and not of a missing registration.
  for (const char *Name : {"view-cfg", "dot-cfg", "dot-callgraph", "codegenprepare", "machinedomtree",
                           "machine-cse", "targetpassconfig", "machinemoduleinfo"}) {
    EXPECT_EQ(Registered.Counts[Name], 1u) << Name;
    EXPECT_EQ(count(Listed, Name), 0) << Name;
  }
}

// Has an address of its own, so the registry takes the late pass for a new one although it is made
// by ObserverPass's constructor.
char LateID = 0;

// The registered passes are enumerated once per process; a pass registered
// afterwards is found by the next sequence, and a sequence already made keeps
// the registry it started with.
TEST(PassSequenceTest, PassesRegisteredLaterAreFound) {
  auto Before = parseOptions("-pass-sequence=vesk-test-late,adce");
  PassSequence Early(*Before);
  ASSERT_EQ(Early.prepare(nullptr), 0);
  EXPECT_EQ(Early.getNames(), Names{"adce"});
  EXPECT_EQ(Before->getBuildLog(), "warning: ignoring pass 'vesk-test-late' (pass not registered)\n");
  // Keeps the map of this moment alive, to be compared after a later call has handed out a newer
  // one.
  std::shared_ptr<const RegisteredPassMap> Held = getRegisteredPasses();

  static const bool Registered = [] {
    PassRegistry::getPassRegistry()->registerPass(
        *new PassInfo("Test pass registered late", "vesk-test-late", &LateID,
                      PassInfo::NormalCtor_t(callDefaultCtor<ObserverPass>), false, false),
        /*ShouldFree=*/true);
    return true;
  }();
  (void)Registered;

  auto After = parseOptions("-pass-sequence=vesk-test-late,adce");
  PassSequence Late(*After);
  ASSERT_EQ(Late.prepare(nullptr), 0);
  EXPECT_EQ(Late.getNames(), (Names{"vesk-test-late", "adce"}));
  EXPECT_EQ(After->getBuildLog(), "");
  EXPECT_EQ(Held->count("vesk-test-late"), 0u) << "a map handed out never changes";

  // The kept map names exactly what the registry enumerates now.
  NameCounter Enumerated;
  PassRegistry::getPassRegistry()->enumerateWith(&Enumerated);
  // Passes with an empty argument cannot be named in a sequence and are not in the kept map, so
  // they leave the comparison.
  Enumerated.Counts.erase("");
  std::shared_ptr<const RegisteredPassMap> Now = getRegisteredPasses();
  Names Kept, Expected;
  // No sorting is needed: Counts iterates in byte order of the names, and the kept map has to give
  // them in the same order.
  for (const auto &Entry : *Now)
    Kept.push_back(Entry.first);
  for (const auto &Entry : Enumerated.Counts)
    Expected.push_back(Entry.first);
  EXPECT_EQ(Kept, Expected);
  // getTypeInfo() returns the address a pass was registered under, so this shows that the name
  // leads to the late entry itself.
  EXPECT_EQ(Now->at("vesk-test-late")->getTypeInfo(), &LateID);
}

//===----------------------------------------------------------------------===//
// Running a sequence
//===----------------------------------------------------------------------===//

TEST(RunPassSequenceTest, FixedPassesRunBeforeTheSequence) {
  registerTestPasses();
  LLVMContext Context;
  std::unique_ptr<Module> M = parseModule(Context, ProgramIR);
  // The module has no function "absent"; that name must show up neither in the observed list nor
  // as a message in the build log.
  auto Options = parseOptions("-pass-sequence=vesk-test-observer -kernel=k -kernel=absent");
  ASSERT_EQ(runPassSequence(*M, *Options), 0);
  ASSERT_TRUE(Seen.Ran);
  EXPECT_TRUE(Seen.CallerMarkedNoDuplicate) << "noduplicate marking first";
  EXPECT_FALSE(Seen.PrintfAvailable) << "the GPU's library-call facts";
  EXPECT_FALSE(Seen.TrivialCallLeft) << "the trivial built-in rewriting before the sequence";
  EXPECT_TRUE(Seen.TargetTypesLegal) << "the GPU target machine's transform information";
  EXPECT_EQ(Seen.FloatAddCost, 2) << "the GPU's cost model, not LLVM's basic one";
  EXPECT_TRUE(Seen.IntrinsicCallLeft) << "the intrinsic built-in replacement after the sequence";
  // The observer still saw this call in mid-run; after the run it must be gone. Whether the unused
  // declaration stays is left open.
  Function *Max = M->getFunction("_Z3maxii");
  EXPECT_TRUE(!Max || Max->use_empty());
  EXPECT_TRUE(Seen.HasKernelList);
  EXPECT_EQ(Seen.KernelList, Names{"k"});
  EXPECT_EQ(M->getNamedMetadata("kernel"), nullptr) << "the list exists only during the run";
  EXPECT_EQ(Options->getBuildLog(), "");
}

TEST(RunPassSequenceTest, ModuleOfAnotherTripleRunsWithTheLayoutsTransformInformation) {
  registerTestPasses();
  LLVMContext Context;
  std::unique_ptr<Module> M = parseModule(Context, ProgramIR);
  // Without the GPU's triple, LLVM's default transform information is used, which is made from the
  // data layout alone and calls no type legal. The i32 check below tells the two sources apart by
  // that.
  M->setTargetTriple("");
  auto Options = parseOptions("-pass-sequence=vesk-test-observer");
  ASSERT_EQ(runPassSequence(*M, *Options), 0);
  ASSERT_TRUE(Seen.Ran);
  EXPECT_FALSE(Seen.TargetTypesLegal);
  EXPECT_FALSE(Seen.HasKernelList) << "no -kernel= names";
}

TEST(RunPassSequenceTest, PrintfSurvivesInstCombine) {
  registerTestPasses();
  const char *IR = R"(
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"
target triple = "sarvoth32"
@hi = private unnamed_addr constant [4 x i8] c"hi\0A\00"
declare i32 @printf(i8*, ...)
define void @k() {
  %r = call i32 (i8*, ...) @printf(i8* getelementptr ([4 x i8], [4 x i8]* @hi, i32 0, i32 0))
  ret void
}
)";
  LLVMContext Context;
  // With LLVM's own library-call facts for an unknown triple, printf becomes puts.
  std::unique_ptr<Module> Reference = parseModule(Context, IR);
  legacy::PassManager Manager;
  Manager.add(createInstructionCombiningPass());
  Manager.run(*Reference);
  // Proves that instcombine does turn this very call into puts when nothing prevents it; without
  // this the check after the second run would show little.
  ASSERT_NE(Reference->getFunction("puts"), nullptr);

  std::unique_ptr<Module> M = parseModule(Context, IR);
  auto Options = parseOptions("-pass-sequence=instcombine");
  ASSERT_EQ(runPassSequence(*M, *Options), 0);
  EXPECT_EQ(M->getFunction("puts"), nullptr);
  ASSERT_NE(M->getFunction("printf"), nullptr);
  // The declaration alone is not enough: the call itself has to survive.
  EXPECT_FALSE(M->getFunction("printf")->use_empty());
}

TEST(RunPassSequenceTest, GpuLibraryInfoHasNoLibraryFunction) {
  for (uint32_t Width : {32u, 64u}) {
    TargetLibraryInfoImpl Impl = createGpuTargetLibraryInfo(Width);
    // TargetLibraryInfo refers to Impl and does not copy it, so Impl has to outlive it.
    TargetLibraryInfo Info(Impl);
    // Walks LLVM's whole numbering, so a library function added there later is covered without an
    // edit here.
    for (unsigned F = 0; F < NumLibFuncs; ++F)
      EXPECT_FALSE(Info.has(LibFunc(F))) << Width << " " << Info.getName(LibFunc(F)).str();
  }
}

TEST(RunPassSequenceTest, RefusedPassesWriteAndStartNothing) {
  registerTestPasses();
  TempDir Dir;
  SmallString<128> Saved;
  ASSERT_FALSE(sys::fs::current_path(Saved));
  // Passes such as "dot-cfg" write their graphs to the current directory. Moving it into Dir makes
  // any such file show up among the entries.
  ASSERT_FALSE(sys::fs::set_current_path(Dir.path()));
  // A viewer that would start a program finds a stand-in that leaves a mark.
  std::string Marker = Dir.file("started");
  // Copied into a string, because the pointer getenv() returns may no longer be valid after
  // setenv().
  std::string Path = std::getenv("PATH") ? std::getenv("PATH") : "";
  Dir.write("xdg-open", "#!/bin/sh\ntouch '" + Marker + "'\n");
  sys::fs::setPermissions(Dir.file("xdg-open"), sys::fs::all_exe | sys::fs::owner_read | sys::fs::owner_write);
  setenv("PATH", (Dir.path() + ":" + Path).c_str(), 1);
  Names Before = Dir.entries();

  LLVMContext Context;
  std::unique_ptr<Module> M = parseModule(Context, ProgramIR);
  const Names Refused = {"view-cfg", "view-dom", "dot-cfg", "dot-callgraph", "codegenprepare", "machinedomtree",
                         "targetpassconfig", "machinemoduleinfo"};
  std::string Sequence = "-pass-sequence=";
  std::string Expected;
  // One warning is expected per name, in the order of the sequence. Each name ends in a comma, so
  // "sccp" can be appended as the one pass that is accepted.
  for (const std::string &Name : Refused) {
    Sequence += Name + ",";
    Expected += notRegistered(Name);
  }
  auto Options = parseOptions(Sequence + "sccp -print-pass-sequence");
  // EXPECT and not ASSERT: leaving the test here would keep the changed PATH and current directory
  // for the tests that follow. Both are put back before the results are compared.
  EXPECT_EQ(runPassSequence(*M, *Options), 0);

  setenv("PATH", Path.c_str(), 1);
  ASSERT_FALSE(sys::fs::set_current_path(Saved));
  EXPECT_EQ(Options->getBuildLog(), Expected + usedListing({"sccp"}, M->getModuleIdentifier()));
  EXPECT_EQ(Dir.entries(), Before) << "no graph file, no viewer started";
}

TEST(RunPassSequenceTest, StatisticsFileStartsBeforeAnyPassRuns) {
  registerTestPasses();
  TempDir Dir;
  const std::string Stats = Dir.file("stats.json");
  LLVMContext Context;
  std::unique_ptr<Module> M = parseModule(Context, ProgramIR);
  auto Options = parseOptions("-cl-opt-disable -kernel-stats=" + Stats);
  // Opens the file anew on each call, so it returns what is on disk at that moment.
  auto Contents = [&] {
    std::ifstream File(Stats);
    std::stringstream Text;
    Text << File.rdbuf();
    return Text.str();
  };
  {
    PassSequence Sequence(*Options);
    ASSERT_EQ(Sequence.prepare(M.get()), 0);
    // Nothing has run yet: preparing the sequence already starts the file, and the bracket is on
    // disk at once.
    EXPECT_EQ(Contents(), "[\n");
  }
  ASSERT_EQ(runPassSequence(*M, *Options), 0);
  std::string Report = Contents();
  // The sequence that was prepared but not run leaves "[\n" and then "\n]\n", an empty list. The
  // second run adds its own "[\n" behind it instead of starting the file afresh.
  EXPECT_TRUE(StringRef(Report).startswith("[\n\n]\n[\n")) << "appended: " << Report;
  EXPECT_NE(Report.find("\"k\""), std::string::npos) << Report;
  EXPECT_TRUE(StringRef(Report).endswith("\n]\n")) << Report;
}

/// Sends the process's standard output and error to a file for one scope.
class CapturedStreams {
public:
  explicit CapturedStreams(const std::string &Path) {
    // Text buffered before the switch belongs to the old destination; without these flushes it
    // would land in the file and count as output of the pass under test.
    fflush(nullptr);
    errs().flush();
    outs().flush();
    // The duplicates keep the original destinations open while descriptors 1 and 2 point to the
    // file. Working on descriptors catches C streams and LLVM's streams alike.
    SavedOut = dup(1);
    SavedErr = dup(2);
    // O_TRUNC empties the file, so its size afterwards counts the output of this scope alone,
    // although the same path is used for one pass after another.
    int File = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Both descriptors share one open file and its position, so output and error text follow each
    // other and do not overwrite. Closing File afterwards leaves 1 and 2 open.
    dup2(File, 1);
    dup2(File, 2);
    close(File);
  }
  ~CapturedStreams() {
    // Flushes again while the file is still in place; text left in a buffer would otherwise go to
    // the restored streams and escape the size check.
    fflush(nullptr);
    errs().flush();
    outs().flush();
    dup2(SavedOut, 1);
    dup2(SavedErr, 2);
    close(SavedOut);
    close(SavedErr);
  }

private:
  // Duplicates owned by this object; the destructor restores the streams from them and then closes
  // them.
  int SavedOut, SavedErr;
};

/// Every pass an application may name runs on a program without ending the
/// process or writing to its streams, and leaves a module that verifies. A
/// pass that ends the process ends the test.
TEST(RunPassSequenceTest, EveryAllowedPassRunsQuietly) {
  registerTestPasses();
  // A program as the front end gives it, with loops, calls, local memory and
  // debug information, before any optimisation.
  CompilerFixture Fixture;
  ASSERT_EQ(clcc_compile(Fixture.handle(), R"(
int helper(int *p, int n) {
  int s = 0;
  for (int i = 0; i < n; ++i)
    s += p[i] * i;
  return s;
}
kernel void k(global int *p, local int *l, int n) {
  int t[8];
  for (int i = 0; i < 8; ++i)
    t[i] = p[i + get_global_id(0)];
  l[get_local_id(0)] = helper(t, n);
  barrier(CLK_LOCAL_MEM_FENCE);
  p[get_global_id(0)] = l[0] + (int)sqrt((float)n);
  printf("%d\\n", n);
}
)", "-g -cl-opt-disable -cl-std=CL2.0", 0, nullptr, nullptr),
            0)
      << Fixture.log();
  // The program is kept as bitcode so that each pass gets its own copy in a new context, and what
  // one pass does to the module cannot affect the next.
  std::string Program;
  raw_string_ostream Stream(Program);
  WriteBitcodeToFile(*Fixture.compiler().getModule(), Stream);
  Stream.flush();

  // The names come from the compiler's own listing, so a pass that becomes available later is
  // tested without an edit here.
  auto Listing = parseOptions("-print-available-passes");
  PassSequence Sequence(*Listing);
  ASSERT_EQ(Sequence.prepare(nullptr), 0);
  TempDir Dir;
  const std::string Output = Dir.file("output");
  unsigned Ran = 0;
  std::string Failed;
  for (StringRef Line : listedNames(Listing->getBuildLog())) {
    // Has no constructor, so its sequence is meant to fail; PassWithoutConstructorStopsTheRun
    // covers it.
    if (Line == "vesk-test-no-ctor")
      continue;
    LLVMContext Context;
    Expected<std::unique_ptr<Module>> Parsed = parseBitcodeFile(MemoryBufferRef(Program, "program"), Context);
    ASSERT_TRUE(bool(Parsed)) << toString(Parsed.takeError());
    auto Options = parseOptions("-pass-sequence=" + Line.str());
    int Status;
    {
      // The block ends the capture before the size is read, so buffered text is counted and later
      // test messages go to the real streams.
      CapturedStreams Captured(Output);
      Status = runPassSequence(**Parsed, *Options);
    }
    uint64_t Written = 0;
    sys::fs::file_size(Output, Written);
    // A pass fails by a nonzero status, any log text, any byte written or a broken module, for
    // which verifyModule() returns true. The names are collected, so one run reports all passes
    // that fail this way.
    if (Status != 0 || !Options->getBuildLog().empty() || Written != 0 || verifyModule(**Parsed))
      Failed += Line.str() + "\n";
    ++Ran;
  }
  EXPECT_EQ(Failed, "");
  // With an empty or much shortened listing the loop would report no failure; this lower bound
  // catches that.
  EXPECT_GT(Ran, 200u);
}

TEST(RunPassSequenceTest, PassWithoutConstructorStopsTheRun) {
  registerTestPasses();
  LLVMContext Context;
  std::unique_ptr<Module> M = parseModule(Context, ProgramIR);
  const std::string Before = printedModule(*M);
  // The names are taken in order: "bogus" draws a warning and is dropped, then the second name is
  // registered but cannot be created, which ends the run before the listing is written.
  auto Options = parseOptions("-pass-sequence=bogus,vesk-test-no-ctor,vesk-test-observer -print-pass-sequence");
  // Only the observer itself clears Seen, and here it must not run; a Ran left over from an
  // earlier test would make the check below fail.
  Seen = Observation();
  EXPECT_EQ(runPassSequence(*M, *Options), 2);
  EXPECT_EQ(Options->getBuildLog(),
            notRegistered("bogus") +
                "error: Internal error: pass 'vesk-test-no-ctor' not initialized properly (out of memory error)\n")
      << "no listing after the failure";
  EXPECT_FALSE(Seen.Ran);
  EXPECT_EQ(printedModule(*M), Before) << "not even the fixed passes ran";
}

//===----------------------------------------------------------------------===//
// Pass managers kept for later runs
//===----------------------------------------------------------------------===//

/// Programs a kept manager must treat as a fresh one would: calls the fixed
/// passes rewrite, loops, a byte shuffle the P21 permutes, math that fast
/// math renames.
const char *const KeptManagerPrograms[] = {
    ProgramIR,
    R"(
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"
target triple = "sarvoth32"
declare <4 x i8> @_Z7shuffleDv4_hS_(<4 x i8>, <4 x i8>)
declare float @_Z3logf(float)
define void @k(float* %p, <4 x i8>* %v, <4 x i8> %mask, i32 %n) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %at = getelementptr float, float* %p, i32 %i
  %x = load float, float* %at
  %l = call float @_Z3logf(float %x)
  store float %l, float* %at
  %next = add i32 %i, 1
  %more = icmp slt i32 %next, %n
  br i1 %more, label %loop, label %done
done:
  %w = load <4 x i8>, <4 x i8>* %v
  %s = call <4 x i8> @_Z7shuffleDv4_hS_(<4 x i8> %w, <4 x i8> %mask)
  store <4 x i8> %s, <4 x i8>* %v
  ret void
}
)",
};

/// The module and the build log after a run of Program with Options, with
/// or without a cache.
std::pair<std::string, std::string> runOnce(const char *Program, const std::string &Options, PassManagerCache *Cache) {
  // A new context for each run means that a kept manager meets a module, functions and types it
  // has not seen, while those of its previous run are gone.
  LLVMContext Context;
  std::unique_ptr<Module> M = parseModule(Context, Program);
  std::unique_ptr<ClccOptions> Parsed = parseOptions(Options);
  EXPECT_EQ(runPassSequence(*M, *Parsed, Cache), 0);
  EXPECT_FALSE(verifyModule(*M, &errs()));
  // Both results are plain text, so they stay comparable after the module and its context are
  // destroyed.
  return {printedModule(*M), Parsed->getBuildLog()};
}

TEST(PassManagerCacheTest, KeptManagersGiveWhatFreshOnesGive) {
  registerTestPasses();
  // Four configurations of their own; "-O1" and "-kernel=" share the long
  // list's manager.
  const std::string Configurations[] = {
      "", "-O0", "-cl-fast-relaxed-math -print-pass-sequence", "-core=p21", "-O1 -kernel=k -print-pass-sequence",
  };
  // Lives across both rounds, so the second one runs on managers built in the first.
  PassManagerCache Cache;
  // Twice over every program in every configuration, alternating, so that
  // each kept manager runs after the others.
  for (unsigned Round = 0; Round < 2; ++Round) {
    for (const std::string &Configuration : Configurations) {
      for (const char *Program : KeptManagerPrograms) {
        SCOPED_TRACE("\"" + Configuration + "\", round " + std::to_string(Round));
        // The pair holds the build log too, so the listings of a run with a kept manager must also
        // match those of a fresh one.
        EXPECT_EQ(runOnce(Program, Configuration, &Cache), runOnce(Program, Configuration, nullptr));
      }
    }
  }
  // Twenty cached runs, from 2 rounds, 5 configurations and 2 programs, build four managers. The
  // first and the last configuration share one, so neither "-kernel=" nor "-print-pass-sequence"
  // leads to another manager.
  EXPECT_EQ(Cache.builtCount(), 4u);

  // The configurations do differ where the key says they do.
  EXPECT_NE(runOnce(KeptManagerPrograms[1], Configurations[0], nullptr).first,
            runOnce(KeptManagerPrograms[1], Configurations[3], nullptr).first)
      << "the P21 permutes the bytes";
  // Index 0 is the default and index 2 fast math. If both gave the same module, a cache that mixed
  // up their managers would pass the comparison above unnoticed.
  EXPECT_NE(runOnce(KeptManagerPrograms[1], Configurations[0], nullptr).first,
            runOnce(KeptManagerPrograms[1], Configurations[2], nullptr).first)
      << "fast math renames log";
}

TEST(PassManagerCacheTest, SequencesFromApplicationsOrWithFilesGetFreshManagers) {
  registerTestPasses();
  TempDir Dir;
  const std::string Stats = Dir.file("stats.json");
  const std::string Sequence = Dir.write("passes", "adce sccp");
  PassManagerCache Cache;
  // "bogus" leaves no name at all, yet it still counts as a sequence given by the application and
  // not as a default one.
  for (const std::string &Options : {std::string("-pass-sequence=adce"), "-pass-sequence-from-file=" + Sequence,
                                     std::string("-pass-sequence=bogus")}) {
    for (unsigned Round = 0; Round < 2; ++Round) {
      SCOPED_TRACE(Options);
      // The listing puts the chosen names into the log, so the comparison covers them as well as
      // the module.
      const std::string Listed = Options + " -print-pass-sequence";
      EXPECT_EQ(runOnce(ProgramIR, Listed, &Cache), runOnce(ProgramIR, Listed, nullptr));
    }
  }
  {
    // The options are empty, as for the cached default, but the file named by the environment
    // chooses the names, so this run must bypass the cache too. The block clears the variable
    // before the statistics runs.
    ScopedEnvironment Environment(Sequence.c_str());
    runOnce(ProgramIR, "", &Cache);
  }
  EXPECT_EQ(Cache.builtCount(), 0u);

  // The statistics pass writes a file of its own: every run starts one.
  for (unsigned Round = 0; Round < 2; ++Round) {
    // Deleted before each round, so the file found afterwards can only come from that run. The
    // file is started when the pass is prepared, so a manager kept from round 0 would not start
    // one in round 1.
    sys::fs::remove(Stats);
    runOnce(ProgramIR, "-kernel-stats=" + Stats, &Cache);
    EXPECT_TRUE(sys::fs::exists(Stats)) << "round " << Round;
  }
  EXPECT_EQ(Cache.builtCount(), 0u);
}

/// A kept manager's assumption caches end with each run: a function it ran
/// on before and that gained an assumption since is seen with it.
TEST(PassManagerCacheTest, AssumptionsAddedBetweenRunsAreSeen) {
  registerTestPasses();
  LLVMContext Context;
  std::unique_ptr<Module> M = parseModule(Context, R"(
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"
target triple = "sarvoth32"
define i32 @f(i32 %x) {
  %y = add i32 %x, 1
  ret i32 %y
}
)");
  PassManagerCache Cache;
  auto Options = parseOptions("");
  ASSERT_EQ(runPassSequence(*M, *Options, &Cache), 0);
  Function &F = *M->getFunction("f");
  // With x unknown the first run cannot fold x + 1. This makes sure that the constant found later
  // is due to the assumption.
  ASSERT_FALSE(isa<Constant>(cast<ReturnInst>(F.getEntryBlock().getTerminator())->getReturnValue()));

  // The same function in the same context is changed in place, unlike in runOnce(), so anything a
  // kept manager still remembered about it would be out of date.
  Instruction *Return = F.getEntryBlock().getTerminator();
  auto *IsThree = new ICmpInst(Return, CmpInst::ICMP_EQ, F.getArg(0), ConstantInt::get(F.getArg(0)->getType(), 3));
  // Adds assume(x == 3) in front of the return. The second run may then replace x + 1 by 3 + 1,
  // the 4 checked below.
  CallInst::Create(Intrinsic::getDeclaration(M.get(), Intrinsic::assume), {IsThree}, "", Return);
  ASSERT_EQ(runPassSequence(*M, *Options, &Cache), 0);
  // Confirms that the second run did use the kept manager; a fresh one would find the assumption
  // in any case.
  EXPECT_EQ(Cache.builtCount(), 1u);
  // The terminator is fetched again, because the passes may have replaced the instruction that
  // Return points to.
  auto *Returned = dyn_cast<ConstantInt>(cast<ReturnInst>(F.getEntryBlock().getTerminator())->getReturnValue());
  ASSERT_NE(Returned, nullptr) << printedModule(*M);
  EXPECT_EQ(Returned->getZExtValue(), 4u);
}

//===----------------------------------------------------------------------===//
// The compiler's steps
//===----------------------------------------------------------------------===//

TEST(OptimizerTest, StepsWithoutModuleOrWithFailingSequence) {
  registerTestPasses();
  CompilerFixture Fixture;
  ClccCompiler &Compiler = Fixture.compiler();
  // Nothing has been compiled in this fixture, so each of the three steps returns 3 and adds one
  // line to the log; a failed step does not keep the next one from reporting.
  EXPECT_EQ(Compiler.optimize(), 3);
  EXPECT_EQ(Compiler.linkBuiltins(), 3);
  EXPECT_EQ(Compiler.optimizeAndGenerate(), 3);
  EXPECT_EQ(Fixture.log(), "error: invalid source module.\nerror: invalid source module.\n"
                           "error: invalid source module.\n");

  clcc_compiler Failing = Fixture.create();
  EXPECT_NE(clcc_build(Failing, "kernel void k(global int *p) { p[0] = 1; }", "-pass-sequence=vesk-test-no-ctor"),
            0);
  std::string Log = clcc_get_build_log(Failing);
  // The sequence's own error comes first and the compiler's summary directly after it. Searching
  // for the pair leaves room for other text around it.
  EXPECT_NE(Log.find("error: Internal error: pass 'vesk-test-no-ctor' not initialized properly (out of memory "
                     "error)\nerror: Optimizations failed.\n"),
            std::string::npos)
      << Log;
}

TEST(OptimizerTest, LibraryLinkKeepsBuiltinCallsAndSkipsKernelAnalyses) {
  CompilerFixture Fixture;
  clcc_compiler Object = Fixture.create();
  ASSERT_EQ(clcc_compile(Object, "kernel void k(global float *p) { p[0] = sin(p[1]); }", "", 0, nullptr, nullptr),
            0)
      << clcc_get_build_log(Object);
  uint32_t Kind = 0;
  clcc_compiler Library = Fixture.create();
  ASSERT_EQ(clcc_link(Library, "-create-library", 1, &Object, &Kind), 0) << clcc_get_build_log(Library);
  ClccCompiler &Linked = CompilerFixture::object(Library);
  EXPECT_TRUE(Linked.getKernelTable().empty()) << "no kernel analyses for a library";
  Function *Sin = Linked.getModule()->getFunction("_Z3sinf");
  ASSERT_NE(Sin, nullptr);
  // For a library the call to sin stays open: the function is known by its mangled name, with f
  // for the float parameter, but has no body.
  EXPECT_TRUE(Sin->isDeclaration());
}

TEST(OptimizerTest, ProgramScopeVariablesArePackedFromOpenCL20On) {
  CompilerFixture Fixture;
  const char *Source = "global int x = 5;\nkernel void k(global int *p) { p[0] = x++; }\n";
  ASSERT_EQ(clcc_build(Fixture.handle(), Source, "-cl-std=CL2.0"), 0) << Fixture.log();
  Module &M = *Fixture.compiler().getModule();
  // The second argument also finds variables with internal linkage; without it such a variable
  // would look as if it were missing.
  EXPECT_NE(M.getGlobalVariable("__bifl_psv_const_init", true), nullptr);
  GlobalVariable *X = M.getGlobalVariable("x", true);
  EXPECT_TRUE(!X || X->use_empty()) << "its uses reach into the block";
  uint32_t Size = 0;
  ASSERT_EQ(Fixture.compiler().getProgramScopeSize(Size), 0);
  // The one variable is a 32-bit int, so the block takes 4 bytes.
  EXPECT_EQ(Size, 4u);
  EXPECT_FALSE(verifyModule(M, &errs()));
}

TEST(OptimizerTest, ProgramBinaryModuleIsTheOptimisedModuleBeforeTheLink) {
  CompilerFixture Fixture;
  // A build's program binary carries the module by default.
  ASSERT_EQ(clcc_build(Fixture.handle(), "kernel void k(global float *p) { p[0] = sin(p[1]); }", ""), 0)
      << Fixture.log();
  const std::string &Bitcode = Fixture.compiler().getBitcodeText();
  // The bitcode is read into a context of its own, apart from the compiler's module, so the checks
  // see what was stored.
  LLVMContext Context;
  Expected<std::unique_ptr<Module>> Kept =
      parseBitcodeFile(MemoryBufferRef(Bitcode, "kept"), Context);
  ASSERT_TRUE(bool(Kept)) << toString(Kept.takeError());
  ASSERT_NE((*Kept)->getFunction("k"), nullptr);
  // The kernel has to be there with its body; a bare declaration would also be found by name.
  EXPECT_FALSE((*Kept)->getFunction("k")->isDeclaration());
  EXPECT_EQ((*Kept)->getTargetTriple(), Fixture.compiler().getModule()->getTargetTriple());
}

} // namespace

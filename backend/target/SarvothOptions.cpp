//===- SarvothOptions.cpp - Command-line options of the back end ----------===//
//
// Registered when the library loads. The descriptions are the ones tools and
// scripts already show to developers and are kept as they are.
//
//===----------------------------------------------------------------------===//

#include "SarvothOptions.h"

using namespace llvm;

// These globals register themselves with LLVM's command-line parser when they are constructed, and
// hold their defaults until the command line is parsed. This one is local to the file and is read
// through the accessor below; the others are defined in namespace llvm and can be read directly
// wherever they are declared. cl::Hidden keeps them out of -help, though -help-hidden lists them.
static cl::opt<bool> EnableGlobalExpr("sarvoth-enable-global-expr", cl::Hidden, cl::init(false),
                                      cl::desc("enable global symbolic expressions"));

// Reads the option on each call, so a call made before parsing sees the default, false.
bool Sarvoth::isGlobalExprEnabled() { return EnableGlobalExpr; }

cl::opt<bool> llvm::OptQSCStats("sarvoth-stats", cl::Hidden, cl::init(false),
                                cl::desc("Enable Sarvoth statistics"));
// With no cl::init the string stays empty until a filename is given. Giving one does not turn on
// sarvoth-stats, which is a separate flag.
cl::opt<std::string> llvm::OptQSCStatsSave("sarvoth-stats-save", cl::Hidden,
                                           cl::value_desc("filename"),
                                           cl::desc("Save Sarvoth statistics in <filename>"));
cl::opt<std::string> llvm::OptQSCStatsModPath(
    "sarvoth-stats-mod-path", cl::Hidden, cl::value_desc("path"),
    cl::desc("Use <path> as module name for the generated statistics"));
cl::opt<bool> llvm::OptViewGraphMI("sarvoth-view-graph-mi", cl::Hidden, cl::init(false),
                                   cl::desc("View machine-instruction level graph"));
cl::opt<unsigned> llvm::OptSarvothFAUSize("sarvoth-fau-size", cl::Hidden, cl::init(512),
                                          cl::desc("Size of FAU memory in bytes"));
cl::opt<bool> llvm::OptInstrCount("sarvoth-instr-count", cl::Hidden, cl::init(false),
                                  cl::desc("enable static instruction counts"));
// Independent of sarvoth-instr-count as far as the parser goes: setting either flag leaves the
// other's value alone.
cl::opt<bool> llvm::OptInstrCountGraph(
    "sarvoth-instr-count-cfg", cl::Hidden, cl::init(false),
    cl::desc("enable static instruction counts and view the annotated CFG"));
// On by default, so turning it off takes an explicit -sarvoth-presched=false.
cl::opt<bool> llvm::OptSarvothPreRASched("sarvoth-presched", cl::Hidden, cl::init(true),
                                         cl::desc("Enable Sarvoth pre-RA scheduling"));
cl::opt<bool> llvm::OptSarvothClustSched("sarvoth-clustsched", cl::Hidden, cl::init(true),
                                         cl::desc("Don't run preRA machine scheduler"));
cl::opt<unsigned> llvm::OptSarvothSolveFAUConflicts(
    "sarvoth-solve-fau-conflicts", cl::Hidden, cl::init(2),
    cl::desc("Solve FAU access conflicts while scheduling [0 = off, 1 = nopilot, 2 = pilot]"));
// The value is a choice, not a bit mask: 3 means every kind of dependency, not 1 and 2 combined.
// The parser takes any unsigned number.
cl::opt<unsigned> llvm::OptSarvothClauseDepAnalysis(
    "sarvoth-clause-dep-analysis", cl::Hidden, cl::init(3),
    cl::desc("Possiblity to only do the analysis for specific dependencies.[0 = Memory, 1 = "
             "Hidden Reg, 2 = Data , 3 = All]"));
cl::opt<bool> llvm::OptSarvothClauseDepLocalAnalysis("sarvoth-clause-dep-local-analysis",
                                                     cl::Hidden, cl::init(true),
                                                     cl::desc("Enable local dependency analysis"));
cl::opt<bool> llvm::OptSarvothSrtOptEnable("sarvoth-srt-opt-enable", cl::Hidden, cl::init(true),
                                           cl::desc("Enable selection of default SRT"));
// The name lacks the sarvoth- prefix. LLVM option names share one space per process, and
// registering a name twice is a fatal error at load.
cl::opt<bool> llvm::OptGatherStaticData("gather-static-data", cl::Hidden, cl::init(false),
                                        cl::desc("Gather static numbers of the compiled shader"));

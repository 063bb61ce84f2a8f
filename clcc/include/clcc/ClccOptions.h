//===- ClccOptions.h - Options of one compiler object -----------*- C++ -*-===//
//
// ClccOptions holds what one compiler object is compiled for and with: the
// target description it was created with, the program's build log with its
// stream and diagnostic consumer, and everything the option texts of
// clBuildProgram, clCompileProgram and clLinkProgram select. Every later step
// of a compilation reads its settings from here.
//
// Parsing is cumulative: nothing is reset between two parses on one object,
// so lists grow and flags stay set. Every message of parsing is one build-log
// message; the first error ends the option loop with the mode's error status
// (59 compile, 57 link, 32 build).
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_CLCCOPTIONS_H
#define CLCC_CLCCOPTIONS_H

#include "clcc/BuildLog.h"
#include "clcc/CoreInfo.h"
#include "clcc/NameHelpers.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/ADT/Twine.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace clcc {

/// What the compiler object is created for; copied whole into the options.
struct ClccTargetDesc {
  uint8_t LittleEndian = 1;  ///< adds the macro "__ENDIAN_LITTLE__"
  uint8_t ImageSupport = 1;  ///< adds the macro "__IMAGE_SUPPORT__"
  uint32_t Language = 1;     ///< 1: OpenCL C
  uint32_t PointerWidth = 32;
  uint32_t CoreId = DefaultCoreId;
  /// Offers cl_khr_fp64 although no core has it, so that tests can see the
  /// double overloads that are otherwise never declared.
  bool Fp64ForTesting = false;
};

/// What an option list is for.
enum OptionMode : uint32_t { ModeCompile = 0, ModeLink = 1, ModeBuild = 2 };

/// Option classes enabled for an object: which options it accepts.
enum OptionClass : uint32_t {
  ClassPublic = 1u << 0,       ///< the OpenCL build options; recorded when accepted
  ClassDeveloper = 1u << 1,    ///< a standalone developer tool's options
  ClassPassSequence = 1u << 2, ///< the optimiser's pass sequence options
};

enum MathFlag : uint16_t {
  MathPrintPassSequence = 1u << 0,
  MathPrintAvailablePasses = 1u << 1,
  MathSinglePrecisionConstant = 1u << 2,
  MathDenormsAreZero = 1u << 3,
  MathOptDisable = 1u << 4,
  MathMadEnable = 1u << 5,
  MathNoSignedZeros = 1u << 6,
  MathUnsafeOptimizations = 1u << 7, ///< adds the pass "replace_math_bifs"
  MathFiniteOnly = 1u << 8,
  MathFastRelaxed = 1u << 9,
};

enum DiagnosticFlag : uint8_t {
  DiagUniformWorkGroupSize = 1u << 0,
  DiagNonUniformWorkGroupSize = 1u << 1,
  DiagNoWarnings = 1u << 2,       ///< "-w"
  DiagWarningsAsErrors = 1u << 3, ///< "-Werror"
  DiagAllWarnings = 1u << 4,      ///< "-Wall"
};

/// The container request and neighbouring switches.
enum ContainerFlag : uint8_t {
  ContainerNone = 1u << 0,            ///< no records; the recorded option text is empty
  ContainerSource = 1u << 1,          ///< "cl": the program source
  ContainerModule = 1u << 2,          ///< "bc": kernel records carry the LLVM module
  ContainerBinary = 1u << 3,          ///< "bin": kernel records carry the binaries
  ContainerKernelsExpected = 1u << 4, ///< a program without kernels is an error
  ContainerAllowNoinline = 1u << 5,
  ContainerVerify = 1u << 6,
  ContainerDebugInfo = 1u << 7, ///< "-g"
};

enum ToolFlag : uint8_t {
  ToolVerbose = 1u << 0,
  ToolInitializeRegisterValues = 1u << 1,
  ToolPrintBuildInfo = 1u << 2,
  ToolPrintDefaultTarget = 1u << 3,
  ToolCreateLibrary = 1u << 4,
  ToolEnableLinkOptions = 1u << 5,
  ToolSvm = 1u << 6, ///< "-cl-zov-svm"
};

/// Kinds of "-emit=".
enum EmitFlag : uint32_t {
  EmitPreprocessed = 0x001,
  EmitFrontend = 0x002,
  EmitOpts = 0x004,
  EmitLinker = 0x008,
  EmitBitcode = 0x010,
  EmitBinary = 0x020,
  EmitFinalOpts = 0x080,
  EmitAsm = 0x400,
  EmitUnknown = 0x800,
};

/// Rows of the option tables; defined with the tables.
struct OptionSpec;
enum OptionId : unsigned;

class ClccOptions {
public:
  /// Options of a compiler object created for Target. With Developer set the
  /// developer options are enabled as well.
  ClccOptions(const ClccTargetDesc &Target, bool Developer);
  /// Options of a developer tool whose messages go to Stream; the target is
  /// set when parsing ends ("-core=", "-revision=", "-b").
  explicit ClccOptions(llvm::raw_ostream &Stream);
  ~ClccOptions();

  ClccOptions(const ClccOptions &) = delete;
  ClccOptions &operator=(const ClccOptions &) = delete;

  /// Parses one option list for Mode. 0, or the mode's option error status.
  int parse(llvm::ArrayRef<std::string> Args, OptionMode Mode);
  /// Parses an option text as the application gives it: the whole text,
  /// split at every blank, tab, carriage return and line feed.
  int parseOptionText(llvm::StringRef Text, OptionMode Mode) { return parse(splitOptionText(Text), Mode); }

  /// 59, 57 or 32 for the current mode.
  int optionErrorStatus() const;
  /// Whether any bit of Mask is set in the emit word.
  bool hasFlag(uint32_t Mask) const { return (EmitFlags & Mask) != 0; }
  /// Whether code generation collects kernel statistics.
  bool collectStatistics() const { return (OptionClasses & ClassDeveloper) != 0; }
  /// The core of the target; core id 0 stands for the default core.
  CoreInfo getCoreInfo() const;
  /// The option text stored with the program: the accepted public options
  /// joined by single blanks, or empty when the container request is "none".
  std::string getRecordedOptions() const;
  /// Clears what options select (flags, level, version, statistics request)
  /// and keeps the lists, strings and mode.
  void resetParsedState();

  /// The build log text, complete up to the last message.
  const std::string &getBuildLog();
  /// The stream the build log is written through.
  llvm::raw_ostream &logStream() { return *Log; }
  BuildLogDiagnosticConsumer &diagnostics() { return *Diagnostics; }

  const ClccTargetDesc &target() const { return Target; }
  const std::vector<std::string> &inputFiles() const { return InputFiles; }
  const std::string &outputFile() const { return OutputFile; }
  const std::set<std::string> &kernelNames() const { return KernelNames; }
  const std::vector<std::string> &includeDirs() const { return IncludeDirs; }
  const std::vector<std::string> &macros() const { return Macros; }
  bool kernelStatsRequested() const { return KernelStatsRequested; }
  const std::string &kernelStatsFile() const { return KernelStatsFile; }
  int32_t optLevel() const { return OptLevel; }
  const std::string &passSequence() const { return PassSequence; }
  const std::string &passSequenceFile() const { return PassSequenceFile; }
  int32_t clVersion() const { return ClVersion; }
  uint32_t optionClasses() const { return OptionClasses; }
  OptionMode mode() const { return Mode; }
  const std::vector<std::string> &recordedOptions() const { return RecordedOptions; }

  uint16_t mathFlags() const { return MathFlags; }
  uint8_t diagnosticFlags() const { return DiagnosticFlags; }
  uint32_t emitFlags() const { return EmitFlags; }
  uint8_t containerFlags() const { return ContainerFlags; }
  uint8_t toolFlags() const { return ToolFlags; }
  /// Later steps switch settings the way an option would (for example
  /// optimisation off for a program given as LLVM IR).
  void addMathFlags(uint16_t Flags) { MathFlags |= Flags; }
  /// Linking sets the version and work-group rules the inputs agree on.
  void setClVersion(int32_t Version) { ClVersion = Version; }
  void setDiagnosticFlags(uint8_t Flags) { DiagnosticFlags = Flags; }

private:
  enum class MatchResult { NoMatch, Matched };

  /// The option tables, in the order the option loop tries them.
  static llvm::ArrayRef<OptionSpec> openCLOptionTable();
  static llvm::ArrayRef<OptionSpec> compilerOptionTable();

  void setDefaults(bool Developer);
  int parseCompilerOption(llvm::ArrayRef<std::string> Args);
  void parseOpenCLOption(llvm::ArrayRef<std::string> Args, size_t &Index);
  bool tryOptions(llvm::ArrayRef<OptionSpec> Specs, llvm::ArrayRef<std::string> Args, size_t &Index);
  MatchResult matchOption(const OptionSpec &Spec, llvm::ArrayRef<std::string> Args, size_t &Index,
                          std::string &Value);
  bool isOptionAvailable(const OptionSpec &Spec) const;
  void applyOption(OptionId Id, llvm::StringRef Value);
  void applyEmitKinds(llvm::StringRef Value);
  void applyContainerRequest(llvm::StringRef Value);
  void endDeveloperOptions();
  bool checkVersionRequirements();
  void addTargetMacros();
  void checkContainerRequest();
  void gatherStaticDataOnce();

  void reportError(const llvm::Twine &Message);
  void reportWarning(const llvm::Twine &Message);

  ClccTargetDesc Target;
  std::unique_ptr<std::string> BuildLogText;
  std::unique_ptr<llvm::raw_string_ostream> OwnedLog;
  llvm::raw_ostream *Log;
  std::unique_ptr<BuildLogDiagnosticConsumer> Diagnostics;

  std::vector<std::string> InputFiles;
  std::string OutputFile;
  std::set<std::string> KernelNames;
  std::vector<std::string> IncludeDirs;
  std::vector<std::string> Macros;
  bool KernelStatsRequested = false;
  std::string KernelStatsFile;
  int32_t OptLevel = -1;
  std::string PassSequence;
  std::string PassSequenceFile;
  uint16_t MathFlags = 0;
  int32_t ClVersion = 120;
  uint8_t DiagnosticFlags = 0;
  uint32_t EmitFlags = 0;
  uint8_t ContainerFlags = 0;
  uint8_t ToolFlags = 0;
  uint32_t OptionClasses = ClassPublic | ClassPassSequence;
  OptionMode Mode = ModeCompile;
  std::vector<std::string> RecordedOptions;

  // Developer target selection, applied when an option list is complete.
  std::string CoreName;
  std::string CoreRevision;
  uint32_t SelectedPointerWidth = 64;

  // State of the parse in progress.
  int Status = 0;
  uint64_t GivenOptions = 0; ///< the options matched by this parse, by OptionId
};

} // namespace clcc

#endif // CLCC_CLCCOPTIONS_H

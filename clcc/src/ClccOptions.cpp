//===- ClccOptions.cpp - Options of one compiler object -------------------===//

#include "clcc/ClccOptions.h"

#include "OptionTable.h"
#include "clcc/ClccStatus.h"
#include "clcc/NameHelpers.h"

#include "llvm/Support/CommandLine.h"

#include <atomic>

using namespace llvm;

namespace clcc {

namespace {

/// An option that needs at least a given OpenCL C version in some modes.
struct VersionRequirement {
  // Doubles as the bit position in GivenOptions, which is how checkVersionRequirements finds out
  // that the option was given.
  OptionId Id;
  StringLiteral Name;
  bool InLinkMode; ///< checked in link mode; otherwise in compile and build mode
  // Written as three digits, so 120 is version 1.2 and 200 is 2.0.
  int32_t Version;
};

// Checked in this order, one message each.
const VersionRequirement VersionRequirements[] = {
    {OptClUniformWorkGroupSize, "-cl-uniform-work-group-size", false, 200},
    {OptDebugInfo, "-g", false, 200},
    {OptCreateLibrary, "-create-library", true, 120},
    {OptEnableLinkOptions, "-enable-link-options", true, 120},
    {OptClDenormsAreZero, "-cl-denorms-are-zero", true, 120},
    {OptClNoSignedZeros, "-cl-no-signed-zeros", true, 120},
    {OptClUnsafeMathOptimizations, "-cl-unsafe-math-optimizations", true, 120},
    {OptClFiniteMathOnly, "-cl-finite-math-only", true, 120},
    {OptClFastRelaxedMath, "-cl-fast-relaxed-math", true, 120},
};

// Covers the versions that VersionRequirements uses; any other number reads as "1.1", so a new
// requirement level needs its own case.
StringRef versionText(int32_t Version) {
  switch (Version) {
  case 120:
    return "1.2";
  case 200:
    return "2.0";
  default:
    return "1.1";
  }
}

/// Static-data gathering is switched on by the first parse of the process, and
/// only when that parse's object has the developer class.
std::atomic<bool> StaticDataGatheringPending{true};

} // namespace

// Each part is built on the one before: the stream writes into the text, and the diagnostics
// consumer writes into the stream.
ClccOptions::ClccOptions(const ClccTargetDesc &Target, bool Developer)
    : Target(Target), BuildLogText(std::make_unique<std::string>()),
      OwnedLog(std::make_unique<raw_string_ostream>(*BuildLogText)), Log(OwnedLog.get()),
      Diagnostics(std::make_unique<BuildLogDiagnosticConsumer>(*Log)) {
  setDefaults(Developer);
}

// Writes to a stream the caller owns and must keep alive. No log text is created, so getBuildLog
// returns an empty string for such an object.
ClccOptions::ClccOptions(raw_ostream &Stream)
    : Target(), Log(&Stream), Diagnostics(std::make_unique<BuildLogDiagnosticConsumer>(Stream)) {
  setDefaults(/*Developer=*/true);
}

ClccOptions::~ClccOptions() {
  // The stream before the text it writes into.
  OwnedLog.reset();
  BuildLogText.reset();
}

void ClccOptions::setDefaults(bool Developer) {
  OptionClasses = ClassPublic | ClassPassSequence | (Developer ? ClassDeveloper : 0);
  ContainerFlags = Developer ? 0 : ContainerKernelsExpected;
}

int ClccOptions::optionErrorStatus() const {
  switch (Mode) {
  case ModeCompile:
    return StatusInvalidCompilerOptions;
  case ModeLink:
    return StatusInvalidLinkerOptions;
  case ModeBuild:
    return StatusInvalidBuildOptions;
  }
  // Reached only if Mode holds a value outside the enumeration.
  return StatusInvalidBuildOptions;
}

CoreInfo ClccOptions::getCoreInfo() const {
  return findCoreById(Target.CoreId != 0 ? Target.CoreId : DefaultCoreId);
}

std::string ClccOptions::getRecordedOptions() const {
  // With ContainerNone set, nothing is reported even if options were recorded.
  if (ContainerFlags & ContainerNone)
    return std::string();
  std::string Text;
  // Options are joined by single spaces with none at the ends: "a" and "b" give "a b".
  for (const std::string &Option : RecordedOptions) {
    if (!Text.empty())
      Text += ' ';
    Text += Option;
  }
  return Text;
}

void ClccOptions::resetParsedState() {
  KernelStatsRequested = false;
  KernelStatsFile.clear();
  OptLevel = -1;
  MathFlags = 0;
  // Clears the low five bits and keeps the upper three: 0xff becomes 0xe0.
  DiagnosticFlags &= ~uint8_t(0x1f);
  EmitFlags = 0;
  // Repeats the choice made in setDefaults; keep the two in step.
  ContainerFlags = (OptionClasses & ClassDeveloper) ? 0 : ContainerKernelsExpected;
  // Only the top bit survives: 0xff becomes 0x80.
  ToolFlags &= ~uint8_t(0x7f);
  // This default meets the requirements of 120 but not those of 200, which need an explicit newer
  // version.
  ClVersion = 120;
}

const std::string &ClccOptions::getBuildLog() {
  static const std::string NoLog;
  // The stream may still hold buffered characters, so it is flushed before the string is read.
  Log->flush();
  return BuildLogText ? *BuildLogText : NoLog;
}

void ClccOptions::reportError(const Twine &Message) {
  BuildLog::open(*Diagnostics) << Message;
  // A status other than success also stops the argument loop in parseCompilerOption, so parsing
  // ends at the first bad option. reportWarning leaves the status alone.
  Status = optionErrorStatus();
}

void ClccOptions::reportWarning(const Twine &Message) { BuildLog::openShared(*Diagnostics) << Message; }

int ClccOptions::parse(ArrayRef<std::string> Args, OptionMode NewMode) {
  Mode = NewMode;
  Status = StatusSuccess;
  GivenOptions = 0;

  // Versions are checked only after all arguments are read, because an option late in the list can
  // still change ClVersion. Macros and container defaults are added only if both steps pass.
  if (parseCompilerOption(Args) == StatusSuccess && checkVersionRequirements()) {
    addTargetMacros();
    checkContainerRequest();
  }
  gatherStaticDataOnce();
  return Status;
}

int ClccOptions::parseCompilerOption(ArrayRef<std::string> Args) {
  ArrayRef<OptionSpec> Compiler = compilerOptionTable();
  // Relies on the table's order: its first two entries are the ones tried before the "-cl-" test,
  // so new options belong after them.
  ArrayRef<OptionSpec> IncludeAndDefine = Compiler.take_front(2);
  ArrayRef<OptionSpec> Others = Compiler.drop_front(2);

  // Index is passed by reference and moves forward when an option takes the next argument as its
  // value.
  for (size_t Index = 0; Index < Args.size() && Status == StatusSuccess; ++Index) {
    StringRef Arg = Args[Index];
    if (tryOptions(IncludeAndDefine, Args, Index))
      continue;
    // Arguments with this prefix are looked up only in the OpenCL table and do not fall through to
    // the remaining options.
    if (Arg.startswith("-cl-")) {
      parseOpenCLOption(Args, Index);
      continue;
    }
    if (tryOptions(Others, Args, Index))
      continue;

    if (!Arg.startswith("-") && (OptionClasses & ClassDeveloper)) {
      InputFiles.push_back(Arg.str());
      continue;
    }
    // Indexed by Mode, so the texts must stay in the order of the OptionMode values.
    static const char *const UnknownByMode[] = {"unknown compile option '", "unknown link option '",
                                                "unknown build option '"};
    reportError(UnknownByMode[Mode] + Arg + "'");
  }

  if (Status == StatusSuccess && (OptionClasses & ClassDeveloper))
    endDeveloperOptions();
  return Status;
}

void ClccOptions::parseOpenCLOption(ArrayRef<std::string> Args, size_t &Index) {
  if (!tryOptions(openCLOptionTable(), Args, Index))
    reportError("unknown OpenCL C option '" + Args[Index] + "'");
}

// The first entry that matches wins, so where one name is a prefix of another the order of the
// table decides.
bool ClccOptions::tryOptions(ArrayRef<OptionSpec> Specs, ArrayRef<std::string> Args, size_t &Index) {
  for (const OptionSpec &Spec : Specs) {
    std::string Value;
    if (matchOption(Spec, Args, Index, Value) == MatchResult::NoMatch)
      continue;
    // One bit per option in a 64-bit mask, so ids must stay below 64.
    GivenOptions |= uint64_t(1) << Spec.Id;
    if (Spec.Classes & ClassPublic)
      RecordedOptions.push_back(Spec.Name.str() + Value);
    applyOption(Spec.Id, Value);
    return true;
  }
  return false;
}

bool ClccOptions::isOptionAvailable(const OptionSpec &Spec) const {
  // An entry needs all of its classes enabled: one marked with two classes stays hidden if only
  // one is on. Build mode accepts both compile and link options.
  if ((OptionClasses & Spec.Classes) != Spec.Classes)
    return false;
  switch (Spec.Modes) {
  case ModeClass::Any:
    return true;
  case ModeClass::Compile:
    return Mode == ModeCompile || Mode == ModeBuild;
  case ModeClass::Link:
    return Mode == ModeLink || Mode == ModeBuild;
  }
  return false;
}

ClccOptions::MatchResult ClccOptions::matchOption(const OptionSpec &Spec, ArrayRef<std::string> Args,
                                                  size_t &Index, std::string &Value) {
  if (!isOptionAvailable(Spec))
    return MatchResult::NoMatch;
  StringRef Arg = Args[Index];
  if (Spec.Form == OptionForm::Flag)
    return Arg == Spec.Name ? MatchResult::Matched : MatchResult::NoMatch;

  if (!startsWith(Arg, Spec.Name))
    return MatchResult::NoMatch;
  // With the name "-D", the argument "-Dfoo" yields "foo". A name ending in "=" may be followed by
  // nothing, which gives an empty value.
  if (Arg.size() > Spec.Name.size() || Spec.Name.endswith("=")) {
    Value = Arg.substr(Spec.Name.size()).str();
    return MatchResult::Matched;
  }
  // Only names without a final "=" take the next argument as their value.
  if (Index + 1 >= Args.size()) {
    reportError(Arg + " parameter missing");
    return MatchResult::NoMatch;
  }
  // Moves Index onto the value, so the loop in parseCompilerOption continues behind it.
  Value = Args[++Index];
  return MatchResult::Matched;
}

void ClccOptions::endDeveloperOptions() {
  uint32_t CoreId = DefaultCoreId;
  // Giving either the name or the revision is enough to start the lookup; with neither, the
  // default core is used. An unknown pair returns before Target is changed.
  if (!CoreName.empty() || !CoreRevision.empty()) {
    const CoreRow *Row = findCoreRow(CoreName, CoreRevision);
    if (!Row) {
      reportError("unrecognised core/revision combination");
      return;
    }
    CoreId = Row->Id;
  }
  Target.CoreId = CoreId;
  Target.PointerWidth = SelectedPointerWidth;
  Target.Language = 1;
  Target.LittleEndian = 1;
  Target.ImageSupport = 1;
}

bool ClccOptions::checkVersionRequirements() {
  bool Met = true;
  for (const VersionRequirement &Requirement : VersionRequirements) {
    // Link mode checks only the link entries, and the other modes only the rest.
    if (Requirement.InLinkMode != (Mode == ModeLink))
      continue;
    // For example, "-g" in build mode with ClVersion 120 fails its requirement of 200 and is
    // logged as needing 2.0. The loop goes on, so each unmet requirement gets its message.
    if (!(GivenOptions & (uint64_t(1) << Requirement.Id)) || ClVersion >= Requirement.Version)
      continue;
    BuildLog::open(*Diagnostics) << "OpenCL C option '" << Requirement.Name << "' requires at least OpenCL C "
                                 << versionText(Requirement.Version);
    Met = false;
  }
  if (!Met)
    Status = optionErrorStatus();
  return Met;
}

void ClccOptions::addTargetMacros() {
  if (Target.LittleEndian)
    Macros.push_back("__ENDIAN_LITTLE__");
  if (Target.ImageSupport)
    Macros.push_back("__IMAGE_SUPPORT__");
}

void ClccOptions::checkContainerRequest() {
  const uint8_t Records = ContainerSource | ContainerModule | ContainerBinary;
  // Naming no record at all selects module and binary. Asking for source alone is an error, as is
  // combining ContainerNone with any record.
  uint8_t Requested = ContainerFlags & Records;
  if ((ContainerFlags & ContainerNone) && Requested != 0)
    reportError("cannot request -container=none with other container options");
  else if (!(ContainerFlags & ContainerNone) && Requested == ContainerSource)
    reportError("cannot request for container with source code only");
  else if (!(ContainerFlags & (ContainerNone | Records)))
    ContainerFlags |= ContainerModule | ContainerBinary;
  // Tested last so that a binary selected by the default above also counts.
  if (ContainerFlags & ContainerBinary)
    ContainerFlags |= ContainerKernelsExpected;
}

void ClccOptions::gatherStaticDataOnce() {
  // The exchange lets exactly one caller through, even with several threads parsing. A first parse
  // without the developer class uses up that one chance.
  if (!StaticDataGatheringPending.exchange(false))
    return;
  if (!(OptionClasses & ClassDeveloper))
    return;
  // The back end registers "gather-static-data". A build without it must not
  // end the process over an unknown option, so errors go to a scratch stream.
  const char *const Argv[] = {"dummy", "-gather-static-data"};
  std::string Errors;
  raw_string_ostream ErrorStream(Errors);
  cl::ParseCommandLineOptions(2, Argv, "CLCC\n", &ErrorStream);
}

} // namespace clcc

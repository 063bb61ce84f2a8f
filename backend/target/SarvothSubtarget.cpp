//===- SarvothSubtarget.cpp - One GPU core --------------------------------===//

#include "SarvothSubtarget.h"

#include "SarvothTargetMachine.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/CodeGen/SchedulerRegistry.h"
#include "llvm/MC/SubtargetFeature.h"
#include "llvm/Support/ErrorHandling.h"

using namespace llvm;

#define DEBUG_TYPE "sarvoth-subtarget"

#define GET_SUBTARGETINFO_TARGET_DESC
#define GET_SUBTARGETINFO_CTOR
#include "SarvothGenSubtargetInfo.inc"

namespace llvm {
ScheduleDAGSDNodes *createSarvothListDAGScheduler(SelectionDAGISel *IS, CodeGenOpt::Level Level);
}

/// True when the framework is asked to print its processor or feature list
/// instead of compiling.
static bool asksForHelp(StringRef CPU, StringRef FS) {
  if (CPU == "help")
    return true;
  SubtargetFeatures Features(FS);
  return is_contained(Features.getFeatures(), "+help");
}

/// The core whose tables are used: "tQAx" when no core is named or only the
/// lists are asked for.
static StringRef coreInUse(StringRef CPU, StringRef FS) {
  return CPU.empty() || asksForHelp(CPU, FS) ? StringRef("tQAx") : CPU;
}

SarvothSubtarget::SarvothSubtarget(const Triple &TT, StringRef CPU, StringRef FS,
                                   const SarvothTargetMachine &TM)
    : SarvothGenSubtargetInfo(TT, CPU.empty() ? StringRef("tQAx") : CPU,
                              CPU.empty() ? StringRef("tQAx") : CPU, FS),
      CPUName(CPU), TargetTriple(TT), TargetLowering(TM, *this) {
  HasPointers32 = TM.isPointer32();

  StringRef Core = coreInUse(CPU, FS);
  CPUName = Core.str();
  if (!isCPUStringValid(Core))
    report_fatal_error(Twine(Core) + ": invalid GPU", /*gen_crash_diag=*/false);

  // The help lists have been printed by the base already; parse the features
  // of the core in use, never the word "help" itself.
  ParseSubtargetFeatures(Core, Core, asksForHelp(CPU, FS) ? StringRef() : FS);

  RegisterInfo = std::make_unique<SarvothRegisterInfo>(*this);
  InstrInfo = std::make_unique<SarvothInstrInfo>(*this);
  FrameLowering = std::make_unique<SarvothFrameLowering>(*this);

  InstrItins = getInstrItineraryForCPU(Core);
}

SarvothSubtarget::~SarvothSubtarget() = default;

void SarvothSubtarget::InitMCProcessorInfo(StringRef CPU, StringRef TuneCPU, StringRef FS) {
  // Combining walks the feature table once per feature the core enables; the
  // base constructor has done it for its arguments, which are these unless
  // only the help lists were asked for.
  if (CPU == getCPU() && TuneCPU == getTuneCPU() && FS == getFeatureString())
    return;
  MCSubtargetInfo::InitMCProcessorInfo(CPU, TuneCPU, FS);
}

unsigned SarvothSubtarget::getReturnAddressReg() const {
  return HasPointers32 ? Sarvoth::R48 : Sarvoth::D24;
}

RegisterScheduler::FunctionPassCtor
SarvothSubtarget::getDAGScheduler(CodeGenOpt::Level Level) const {
  if (Level == CodeGenOpt::None || Level == CodeGenOpt::Less)
    return createDAGLinearizer;
  return createSarvothListDAGScheduler;
}

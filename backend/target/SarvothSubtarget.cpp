//===- SarvothSubtarget.cpp - One GPU core --------------------------------===//

#include "SarvothSubtarget.h"

#include "SarvothISAInfo.h"
#include "SarvothModifiers.h"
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

namespace {
/// Modifiers an instruction may not hold on an operand that reads the FMA
/// unit's temporary: by base opcode, operand index (-1 all) and names ("" is
/// no modifier).
struct LimitedTempRule {
  std::initializer_list<unsigned> Opcodes;
  std::initializer_list<int> Operands;
  std::initializer_list<const char *> Refused;
};

using namespace Sarvoth;
#define BYTE_PAIRS "b00", "b01", "b03", "b10", "b11", "b12", "b13", "b20", "b21", "b22", "b23", "b30", "b31", "b32", "b33"
const LimitedTempRule LimitedTempRules[] = {
    {{ADD_BRANCH_f32_RRR}, {3, 4}, {"h0", "h1"}},
    {{ADD_U8_TO_U32_R, ADD_U8_TO_F32_R, ADD_S8_TO_S32_R, ADD_S8_TO_F32_R, FMA_U8_TO_U32_R, FMA_U8_TO_F32_R,
      FMA_S8_TO_S32_R, FMA_S8_TO_F32_R},
     {-1},
     {"", "b1", "b2", "b3", BYTE_PAIRS}},
    {{FMA_V2S8_TO_V2S16_R, FMA_V2S8_TO_V2F16_R, FMA_V2U8_TO_V2U16_R, FMA_V2U8_TO_V2F16_R, ADD_V2S8_TO_V2S16_R,
      ADD_V2S8_TO_V2F16_R, ADD_V2U8_TO_V2U16_R, ADD_V2U8_TO_V2F16_R},
     {-1},
     {"", BYTE_PAIRS}},
    {{FMA_LOGB_f32_R, ADD_LOGB_f32_R, FMA_ILOGB_f32_R, ADD_ILOGB_f32_R, FMA_FREXPM_f32_R, ADD_FREXPM_f32_R,
      FMA_FREXPE_f32_R, ADD_FREXPE_f32_R, FMA_FROUND_f32_R, ADD_FROUND_f32_R, FMA_FADD_f32_RR, ADD_FADD_f32_RR,
      FMA_FCMP_f32_RR, ADD_FCMP_f32_RR},
     {-1},
     {"h0", "h1"}},
    {{FMA_IADD_i32_RR, FMA_IADD_s32_RR, FMA_IADD_u32_RR, FMA_ISUB_i32_RR, FMA_ISUB_s32_RR, FMA_ISUB_u32_RR,
      ADD_IADD_i32_RR, ADD_IADD_s32_RR, ADD_IADD_u32_RR, ADD_ISUB_i32_RR, ADD_ISUB_s32_RR, ADD_ISUB_u32_RR},
     {4},
     {"b0", "b1", "b2", "b3", "h0", "h1"}},
    {{FMA_F16_TO_S32_R, FMA_F16_TO_U32_R, FMA_F16_TO_F32_R, FMA_S16_TO_S32_R, FMA_S16_TO_F32_R, FMA_U16_TO_U32_R,
      FMA_U16_TO_F32_R, ADD_F16_TO_S32_R, ADD_F16_TO_U32_R, ADD_F16_TO_F32_R, ADD_S16_TO_S32_R, ADD_S16_TO_F32_R,
      ADD_U16_TO_U32_R, ADD_U16_TO_F32_R, FMA_MKVEC_v2i16_RR, ADD_MKVEC_v2i16_RR},
     {-1},
     {"h1"}},
    {{FMA_IADD_v2i16_RR, FMA_IADD_v2s16_RR, FMA_IADD_v2u16_RR, FMA_ISUB_v2i16_RR, FMA_ISUB_v2s16_RR,
      FMA_ISUB_v2u16_RR, ADD_IADD_v2i16_RR, ADD_IADD_v2s16_RR, ADD_IADD_v2u16_RR, ADD_ISUB_v2i16_RR,
      ADD_ISUB_v2s16_RR, ADD_ISUB_v2u16_RR},
     {4},
     {"b01", "b23"}},
    {{FMA_IADD_v4i8_RR, FMA_IADD_v4s8_RR, FMA_IADD_v4u8_RR, FMA_ISUB_v4i8_RR, FMA_ISUB_v4s8_RR, FMA_ISUB_v4u8_RR,
      ADD_IADD_v4i8_RR, ADD_IADD_v4s8_RR, ADD_IADD_v4u8_RR, ADD_ISUB_v4i8_RR, ADD_ISUB_v4s8_RR, ADD_ISUB_v4u8_RR},
     {4},
     {"b0000", "b0101", "b1111", "b2222", "b2323", "b3333"}},
    {{FMA_IADD_i64_RR, FMA_IADD_s64_RR, FMA_IADD_u64_RR, ADD_IADD_i64_RR, ADD_IADD_s64_RR, ADD_IADD_u64_RR},
     {4},
     {"h0", "h1", "w0"}},
};
#undef BYTE_PAIRS
} // namespace

bool SarvothSubtarget::isAllowedWithLimitedTempModifiers(unsigned Opcode) const {
  if (!HasLimitedmodifierswithfmatoaddtemporaries)
    return true;
  unsigned Base = getSarvothISAInfo().getBaseOpcode(Opcode);
  return !is_contained(LimitedTempRules[2].Opcodes, Base);
}

bool SarvothSubtarget::isModifierAllowedWithLimitedTemps(unsigned Opcode, unsigned OperandIndex, unsigned Id) const {
  if (!HasLimitedmodifierswithfmatoaddtemporaries)
    return true;
  unsigned Base = getSarvothISAInfo().getBaseOpcode(Opcode);
  for (const LimitedTempRule &Rule : LimitedTempRules) {
    if (!is_contained(Rule.Opcodes, Base))
      continue;
    if (*Rule.Operands.begin() >= 0 && !is_contained(Rule.Operands, int(OperandIndex)))
      continue;
    for (const char *Name : Rule.Refused) {
      unsigned Refused = *Name ? lookupModifierName(Name) : 0;
      if ((*Name && !Refused) || Refused != Id)
        continue;
      return false;
    }
  }
  return true;
}

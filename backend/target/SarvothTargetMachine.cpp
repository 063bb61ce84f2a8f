//===- SarvothTargetMachine.cpp - The GPU target machine ------------------===//

#include "SarvothTargetMachine.h"

#include "SarvothISAInfo.h"

#include "SarvothIntrinsicInfo.h"
#include "SarvothOptions.h"
#include "SarvothPassConfig.h"
#include "SarvothTargetTransformInfo.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "frontend_ext/GpuTriple.h"

#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/CodeGen/TargetLoweringObjectFileImpl.h"
#include "llvm/MC/TargetRegistry.h"

using namespace llvm;

// Builds one kind of target machine for both GPU targets and registers its factory with both
// target records. The constructor settles the pointer width from the triple, or from the record
// when the triple names neither GPU, and that width picks the layout string given to the base
// class. The machine owns the subtarget and the descriptions made from it; its getters hand out
// pointers that die with it.
static const char DataLayout32[] = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64";
// No pointer entry, so LLVM's default of 64-bit pointers applies.
static const char DataLayout64[] = "e-m:e-i64:64-i128:128-n8:16:32:64";

static bool usesPointer32(const Target &T, const Triple &TT) {
  switch (fext::parseGpuArch(TT.getArchName())) {
  case fext::GpuArch::Sarvoth32:
    return true;
  case fext::GpuArch::Sarvoth:
    return false;
  default:
    // Compares addresses, so T must be the registered record itself, not a copy.
    return &T == &getTheSarvoth32Target();
  }
}

// The constructor calls this for its base class, before Pointer32 or any other member exists.
const char *SarvothTargetMachine::getDataLayoutString(const Target &T, const Triple &TT) {
  return usesPointer32(T, TT) ? DataLayout32 : DataLayout64;
}

/// Level 2 unless "sarvoth-enable-global-expr" is set; the framework's
/// setter cannot be refused in LLVM 14, so the level is fixed here.
static CodeGenOpt::Level effectiveOptLevel(CodeGenOpt::Level Requested) {
  return Sarvoth::isGlobalExprEnabled() ? Requested : CodeGenOpt::Default;
}

// The requested relocation model and the JIT flag are ignored; an unset code model becomes Small.
// Members initialise in declaration order: Subtarget receives *this while the members declared
// after it are not yet constructed, so its constructor must not read them.
SarvothTargetMachine::SarvothTargetMachine(const Target &T, const Triple &TT, StringRef CPU,
                                           StringRef FS, const TargetOptions &Options,
                                           Optional<Reloc::Model>, Optional<CodeModel::Model> CM,
                                           CodeGenOpt::Level OL, bool)
    : LLVMTargetMachine(T, getDataLayoutString(T, TT), TT, CPU, FS, Options, Reloc::Static,
                        getEffectiveCodeModel(CM, CodeModel::Small), effectiveOptLevel(OL)),
      Pointer32(usesPointer32(T, TT)), Subtarget(TT, CPU, FS, *this),
      DataLayoutCopy(DL), TargetLowering(*this, Subtarget) {
  InstrItineraries = Subtarget.getInstrItineraryData();
  ObjFileLowering = std::make_unique<TargetLoweringObjectFileELF>();
  RegisterInfo = std::make_unique<SarvothRegisterInfo>(Subtarget);
  FrameLowering = std::make_unique<SarvothFrameLowering>(Subtarget);
  InstrInfo = std::make_unique<SarvothInstrInfo>(Subtarget);
  // Creates the MC descriptions through factories in the target record, which must be registered
  // before a machine is made.
  initAsmInfo();
  getSarvothISAInfo().initRegisterClasses(*RegisterInfo);
}

SarvothTargetMachine::~SarvothTargetMachine() {
  // An empty std::function must not be called. Members are destroyed after this body, so the
  // callback still finds them intact.
  if (ReleaseCallback)
    ReleaseCallback();
}

const TargetIntrinsicInfo *SarvothTargetMachine::getIntrinsicInfo() const {
  return &getSarvothIntrinsicInfo();
}

TargetTransformInfo SarvothTargetMachine::getTargetTransformInfo(const Function &F) {
  return TargetTransformInfo(SarvothTTIImpl(this, F));
}

TargetPassConfig *SarvothTargetMachine::createPassConfig(PassManagerBase &PM) {
  return createSarvothPassConfig(*this, PM);
}

static TargetMachine *createSarvothTargetMachine(const Target &T, const Triple &TT,
                                                 StringRef CPU, StringRef FS,
                                                 const TargetOptions &Options,
                                                 Optional<Reloc::Model> RM,
                                                 Optional<CodeModel::Model> CM,
                                                 CodeGenOpt::Level OL, bool JIT) {
  return new SarvothTargetMachine(T, TT, CPU, FS, Options, RM, CM, OL, JIT);
}

extern "C" void LLVMInitializeSarvothTarget() {
  for (Target *T : {&getTheSarvothTarget(), &getTheSarvoth32Target()})
    TargetRegistry::RegisterTargetMachine(*T, createSarvothTargetMachine);
  // Without it every GPU intrinsic would be lowered as an ordinary call.
  Sarvoth::setIntrinsicCatalogue(&Sarvoth::getGpuIntrinsicCatalogue());
}

//===- SarvothRegisterInfo.cpp - The GPU's register file ------------------===//

#include "SarvothRegisterInfo.h"

#include "SarvothFrameLowering.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothSubtarget.h"
#include "ShaderFeatures.h"
#include "ShaderMetadata.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/ErrorHandling.h"

using namespace llvm;

#define GET_REGINFO_TARGET_DESC
#include "SarvothGenRegisterInfo.inc"

namespace {
// Pairs a special kind with the physical register that holds it; buildSpecialRegs copies the
// entries into the map that getSpecialReg looks up.
struct SpecialRegEntry {
  int Kind;
  unsigned Reg;
};
} // namespace

/// Kinds 0..6 and 12..25; kinds 7..11 depend on the core.
static const SpecialRegEntry SpecialRegTable[] = {
    {0, Sarvoth::R63},  {1, Sarvoth::R62},  {2, Sarvoth::R61},  {3, Sarvoth::R60},
    {4, Sarvoth::R59},  {5, Sarvoth::R58},  {6, Sarvoth::R57},  {12, Sarvoth::R62},
    {13, Sarvoth::R61}, {14, Sarvoth::R60}, {15, Sarvoth::R59}, {16, Sarvoth::R58},
    {17, Sarvoth::R57}, {18, Sarvoth::R56}, {19, Sarvoth::R55}, {20, Sarvoth::R52},
    {21, Sarvoth::R53}, {22, Sarvoth::R48}, {23, Sarvoth::D26}, {24, Sarvoth::D25},
    {25, Sarvoth::D24},
};

// Adds the core-dependent kinds to the fixed table. Kind 9 exists only with mallocedidvs, kinds 10
// and 11 only without, so asking for one on the wrong core makes getSpecialReg throw. Registers
// repeat across kinds (R62 serves 1 and 12, and 7 without mallocedidvs), so a register does not
// identify its kind.
static std::map<int, unsigned> buildSpecialRegs(bool MallocedIdvs) {
  std::map<int, unsigned> Map;
  for (const SpecialRegEntry &E : SpecialRegTable)
    Map.insert({E.Kind, E.Reg});
  if (MallocedIdvs) {
    Map.insert({7, Sarvoth::R61});
    Map.insert({8, Sarvoth::R60});
    Map.insert({9, Sarvoth::R59});
  } else {
    Map.insert({7, Sarvoth::R62});
    Map.insert({8, Sarvoth::R61});
    Map.insert({10, Sarvoth::R59});
    Map.insert({11, Sarvoth::R58});
  }
  return Map;
}

/// Every register info of a core with the same mallocedidvs setting has the
/// same special registers: the two maps are built once per process.
static const std::map<int, unsigned> &specialRegsFor(bool MallocedIdvs) {
  // Function-local statics are initialised once even under concurrent first calls, and nothing
  // changes them afterwards, so each register info can hold a plain reference.
  static const std::map<int, unsigned> WithMallocedIdvs = buildSpecialRegs(true);
  static const std::map<int, unsigned> WithoutMallocedIdvs = buildSpecialRegs(false);
  return MallocedIdvs ? WithMallocedIdvs : WithoutMallocedIdvs;
}

SarvothRegisterInfo::SarvothRegisterInfo(const SarvothSubtarget &ST)
    : SarvothGenRegisterInfo(ST.getReturnAddressReg(), /*DwarfFlavour=*/0, /*EHFlavour=*/0,
                             /*PC=*/0),
      ST(ST), SpecialRegs(specialRegsFor(ST.hasMallocedidvs())) {}

// Kind 20 gives R52 on cores with wide register kinds; otherwise kind 23 gives D26.
unsigned SarvothRegisterInfo::getStackPointerReg() const {
  return getSpecialReg(ST.hasWideRegisterKinds() ? StackPointerKind : StackPointer64Kind);
}

unsigned SarvothRegisterInfo::getFramePointerReg() const {
  return getSpecialReg(ST.hasWideRegisterKinds() ? FramePointerKind : FramePointer64Kind);
}

// Chosen by pointer width, not by the wide-kinds test that picks the stack and frame pointers: R48
// for 32-bit pointers, D24 otherwise.
unsigned SarvothRegisterInfo::getPointerWidthSpecialReg() const {
  return getSpecialReg(ST.hasPointers32() ? ReturnAddress32Kind : ReturnAddress64Kind);
}

// A null MF is accepted and gets the ordinary functions' list.
const MCPhysReg *SarvothRegisterInfo::getCalleeSavedRegs(const MachineFunction *MF) const {
  if (MF && SarvothMachineFunctionInfo::getOrCreate(*MF).getShaderKindInfo().IsEntryPoint)
    return EntryPointCC_CSR_SaveList;
  return SarvothCC_CSR_SaveList;
}

// One mask serves every call, whatever the caller or calling convention, so it promises only what
// an ordinary function saves.
const uint32_t *SarvothRegisterInfo::getCallPreservedMask(const MachineFunction &,
                                                          CallingConv::ID) const {
  return SarvothCC_CSR_RegMask;
}

// Collects only the registers named directly; getReservedRegs adds their aliases, so allocation
// must use that method and not this one.
BitVector SarvothRegisterInfo::computeReservedRegs(const MachineFunction &MF) const {
  BitVector Reserved(getNumRegs());
  for (unsigned Reg : {Sarvoth::DN, Sarvoth::HiddenReg, Sarvoth::RN, Sarvoth::RN1})
    Reserved.set(Reg);
  // Relies on T0 to T7 being numbered consecutively.
  for (unsigned Reg = Sarvoth::T0; Reg <= Sarvoth::T7; ++Reg)
    Reserved.set(Reg);

  const SarvothMachineFunctionInfo &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
  ShaderKind Kind = FI.getShaderKind();
  bool MakesCalls = MF.getFrameInfo().hasCalls();
  // A function that neither is ordinary nor makes calls keeps the return register, R63, free for
  // allocation. Other shader kinds that make calls reserve it but skip the id registers below.
  if (Kind == OrdinaryFunction || MakesCalls) {
    Reserved.set(getSpecialReg(ReturnKind));
    if (Kind == OrdinaryFunction || (Kind == OpenCLKernel && MakesCalls)) {
      // The work-item id registers a callee may read stay live across calls.
      static const struct {
        unsigned Feature;
        int Kind;
      } IdRegisters[] = {
          {FeatureGlobalId0, GlobalId0Kind},       {FeatureGlobalId1, GlobalId1Kind},
          {FeatureGlobalId2, GlobalId2Kind},       {FeatureWorkgroupId0, WorkgroupId0Kind},
          {FeatureWorkgroupId1, WorkgroupId1Kind}, {FeatureWorkgroupId2, WorkgroupId2Kind},
          {FeatureLocalId01, LocalId01Kind},       {FeatureLocalId2f, LocalId2fKind},
      };
      SmallVector<unsigned, 8> Features;
      for (const auto &Id : IdRegisters)
        Features.push_back(Id.Feature);
      // The question is put to the whole module, not just MF. The answer is a mask indexed by
      // feature number, so each feature in the table must be below 32 for the shift.
      uint32_t Present = collectModuleFeatures(*MF.getFunction().getParent(), Features);
      for (const auto &Id : IdRegisters)
        if (Present & (1u << Id.Feature))
          Reserved.set(getSpecialReg(Id.Kind));
    }
  }

  GlobalShaderMD FunctionMD(const_cast<Function &>(MF.getFunction()));
  // The mallocedidvs test also guards the lookups: kinds 10 and 11 (R59 and R58) are only in the
  // map built without it.
  if ((getTargetVariantsMask(FunctionMD) & 0x100) && !ST.hasMallocedidvs()) {
    Reserved.set(getSpecialReg(11));
    Reserved.set(getSpecialReg(10));
  }
  if (needsStackPointer(MF))
    Reserved.set(getStackPointerReg());
  if (ST.getFrameLowering()->hasFP(MF))
    Reserved.set(getFramePointerReg());
  // Only kinds 1 to 3, that is R62, R61 and R60, are honoured here; other recorded kinds are
  // passed over.
  for (int Special : FI.getReservedKinds())
    if (Special >= 1 && Special <= 3)
      Reserved.set(getSpecialReg(Special));

  BitVector Restricted = getRestrictedRegs(MF);
  if (Restricted.size() > Reserved.size())
    Reserved.resize(Restricted.size());
  Reserved |= Restricted;
  return Reserved;
}

BitVector SarvothRegisterInfo::getReservedRegs(const MachineFunction &MF) const {
  BitVector Base = computeReservedRegs(MF);
  // Reserving a register reserves every register that shares a unit with it.
  BitVector Reserved(getNumRegs());
  // Writing to a second vector keeps this to one step of aliasing. Setting the bits in Base would
  // let the loop reach a wide register it had just added and reserve that register's other parts
  // too.
  for (unsigned Reg : Base.set_bits())
    for (MCRegAliasIterator Alias(Reg, this, /*IncludeSelf=*/true); Alias.isValid(); ++Alias)
      Reserved.set(*Alias);
  return Reserved;
}

BitVector SarvothRegisterInfo::getRestrictedRegs(const MachineFunction &MF) const {
  BitVector Restricted(getNumRegs());
  // Any non-zero limit restricts. The end of the range is exclusive, hence the + 1; 32 registers
  // are set, leaving r0..r15 and r48..r63.
  if (SarvothMachineFunctionInfo::getOrCreate(MF).getRegisterLimit() != 0)
    Restricted.set(Sarvoth::R16, Sarvoth::R47 + 1);
  return Restricted;
}

bool SarvothRegisterInfo::getReservedRegsForRegisterLimit(const MachineFunction &MF,
                                                          BitVector &Out) const {
  SarvothMachineFunctionInfo &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
  if (!ST.hasNumregsvsnumthreads() || FI.getRegisterLimit() == 1)
    return false;
  // Ask as if limited, then give the function back the limit it had: a
  // function at limit 2 keeps it.
  uint32_t Previous = FI.getRegisterLimit();
  // getReservedRegs reads the limit through getRestrictedRegs, so it must be set before the call
  // and restored after it; the function info is briefly changed even though this method is const.
  FI.setRegisterLimit(1);
  Out = getReservedRegs(MF);
  FI.setRegisterLimit(Previous);
  return true;
}

// False for entry points, true for other kinds except blend shaders, which the module's metadata
// decides. Missing or malformed metadata counts as true, so only an explicit zero turns
// preservation off.
bool SarvothRegisterInfo::preservesCallerRegisters(const MachineFunction &MF) const {
  const SarvothMachineFunctionInfo &FI = SarvothMachineFunctionInfo::getOrCreate(MF);
  if (FI.getShaderKindInfo().IsEntryPoint)
    return false;
  if (FI.getShaderKind() != Blend)
    return true;
  const NamedMDNode *Preserve =
      MF.getFunction().getParent()->getNamedMetadata("sarvoth.blendshader.preserve.registers");
  if (!Preserve)
    return true;
  // The flag is the integer constant in the first operand; any other shape
  // reads as absent.
  if (Preserve->getNumOperands() == 0)
    return true;
  const MDNode *Node = Preserve->getOperand(0);
  if (!Node || Node->getNumOperands() == 0)
    return true;
  // The operand may be null or something other than a constant, so each cast is checked before
  // use.
  const auto *CM = dyn_cast_or_null<ConstantAsMetadata>(Node->getOperand(0).get());
  const auto *CI = CM ? dyn_cast<ConstantInt>(CM->getValue()) : nullptr;
  if (!CI)
    return true;
  return !CI->isZero();
}

/// True for the blend intrinsics in any of their overloaded forms.
static bool isBlendIntrinsic(const Function &F) {
  StringRef Name = F.getName();
  // After the prefix is removed, an empty rest or one starting with a dot matches:
  // "llvm.sarvoth.blend.x" does, "llvm.sarvoth.blendx" does not.
  return Name.consume_front("llvm.sarvoth.blend") && (Name.empty() || Name.front() == '.');
}

bool SarvothRegisterInfo::needsStackPointer(const MachineFunction &MF) const {
  const Function &F = MF.getFunction();
  if (SarvothMachineFunctionInfo::getOrCreate(MF).getShaderKind() == Fragment) {
    // The count is summed over all overloads, so one call to each of two forms already needs a
    // stack pointer.
    unsigned BlendCalls = 0;
    for (const Function &Decl : *F.getParent()) {
      if (!Decl.isDeclaration() || !isBlendIntrinsic(Decl))
        continue;
      // A declaration's users span the module and may merely pass it as an argument; only direct
      // calls made from F count.
      for (const User *U : Decl.users())
        if (const auto *Call = dyn_cast<CallBase>(U))
          if (Call->getCalledFunction() == &Decl && Call->getFunction() == &F)
            ++BlendCalls;
    }
    if (BlendCalls > 1)
      return true;
  }
  // Functions that preserve their caller's registers need the stack pointer even without calls,
  // which covers every non-entry function that is not a blend shader.
  return MF.getFrameInfo().hasCalls() || preservesCallerRegisters(MF);
}

bool SarvothRegisterInfo::hasReservedSpillSlot(const MachineFunction &MF, Register Reg,
                                               int &FrameIdx) const {
  if (Reg != getFramePointerReg())
    return false;
  // FrameIdx is written even when the result is false, so callers may rely on it only after true.
  // LLVM gives fixed frame objects negative indices; zero or above means no reserved slot.
  FrameIdx = SarvothMachineFunctionInfo::getOrCreate(MF).getFPSaveFrameIndex();
  return FrameIdx < 0;
}

Register SarvothRegisterInfo::getFrameRegister(const MachineFunction &MF) const {
  // Uses the same hasFP test as computeReservedRegs, so a frame pointer returned here is also
  // reserved.
  return ST.getFrameLowering()->hasFP(MF) ? getFramePointerReg() : getStackPointerReg();
}

bool Sarvoth::isTemporaryReg(unsigned Reg) { return Reg >= Sarvoth::T0 && Reg <= Sarvoth::T7; }

bool Sarvoth::isGPROrNull(unsigned Reg) {
  // The range ends at RN1, so it depends on RN1 following R63 in the numbering; RN lies outside it
  // and is tested separately. Virtual registers are numbered far above and fail.
  return Reg == Sarvoth::RN || (Reg >= Sarvoth::R0 && Reg <= Sarvoth::RN1);
}

bool Sarvoth::is64BitRegOrNull(unsigned Reg) {
  return Reg == Sarvoth::DN || (Reg >= Sarvoth::D0 && Reg <= Sarvoth::D31);
}

// Checks aliases as well, so a wide tuple that touches r16..r47 counts. Debug uses are ignored,
// and virtual registers are not seen, so before allocation this reports only physical registers
// already named.
bool Sarvoth::usesRestrictedRegs(const MachineFunction &MF) {
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  const TargetRegisterInfo *TRI = MF.getSubtarget().getRegisterInfo();
  for (unsigned Reg = Sarvoth::R16; Reg <= Sarvoth::R47; ++Reg)
    for (MCRegAliasIterator Alias(Reg, TRI, /*IncludeSelf=*/true); Alias.isValid(); ++Alias)
      if (!MRI.reg_nodbg_empty(*Alias))
        return true;
  return false;
}

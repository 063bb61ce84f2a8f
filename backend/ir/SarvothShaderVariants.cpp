//===- SarvothShaderVariants.cpp - Shader variants from machine code ------===//
//
// A graphics shader can be compiled in several variants, each named by a
// function-name suffix and a bit of a 64-bit variant word: a fragment shader
// without its alpha test, the position and attribute parts of a vertex
// shader, and pass-through-attribute forms. "target_variants_flags" lists
// the variant words still to make, "current_variant_flags" the variants a
// function already is. Just before register allocation each pass of this
// family turns the function itself into its variant when no other variant
// is wanted, or clones the function with its machine function and turns the
// clone into the variant ("late.codegen" marks such a clone), dropping the
// instructions the variant does not need.
//
// Earlier machine passes tag the instructions of a vertex shader with the
// part they belong to (Sarvoth::getVariantTag); the clone copies the tags.
// Walks over a block visit bundle heads; a bundle is kept or dropped whole.
//
//===----------------------------------------------------------------------===//

#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothOperandRoles.h"
#include "SarvothRegisterInfo.h"
#include "SarvothShaderVariants.h"
#include "SarvothSubtarget.h"
#include "ShaderFeatures.h"
#include "ShaderMetadata.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/PseudoSourceValue.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/Transforms/Utils/ValueMapper.h"

using namespace llvm;

namespace {

/// The message type of an instruction's property word (16 and up: none).
unsigned messageType(const MachineInstr &MI) { return Sarvoth::getInstrProperties(MI) & 0x1F; }

// An instruction carries one tag, so this asks whether that tag is among Tags. In a walk over
// bundle heads it is the head's tag that decides for the whole bundle.
bool hasTag(const MachineInstr &MI, std::initializer_list<unsigned> Tags) {
  unsigned Tag = Sarvoth::getVariantTag(MI);
  for (unsigned T : Tags)
    if (T == Tag)
      return true;
  return false;
}

/// Whether some bundle head of MF other than C_EOS satisfies Pred.
template <typename Predicate> bool anyInstr(const MachineFunction &MF, Predicate Pred) {
  // Iterating a MachineBasicBlock yields bundle heads, so Pred is not called for the inner
  // instructions of a bundle. A function without a match, including an empty one, gives false;
  // LatePosShader negates the result and so accepts such a function.
  for (const MachineBasicBlock &MBB : MF)
    for (const MachineInstr &MI : MBB)
      if (MI.getOpcode() != Sarvoth::C_EOS && Pred(MI))
        return true;
  return false;
}

/// The pass-through records, on the function or as a module list.
bool hasPassThroughRecords(const Function &F) {
  // The named lists belong to the module, so one of them makes this true for each function in it,
  // whether or not an entry names F.
  const Module &M = *F.getParent();
  return F.getMetadata("eptaMD") || F.getMetadata("gles.xpta") || M.getNamedMetadata("eptaMD") ||
         M.getNamedMetadata("gles.xpta");
}

// Bit 256 is the flag of LatePosShader: a function that is already a position variant gets no
// pass-through form. LatePosShader makes the matching test on bit 2, so the two kinds exclude each
// other whichever pass runs first.
bool isPassThroughApplicable(MachineFunction &MF) {
  Function &F = MF.getFunction();
  return hasPassThroughRecords(F) && !(GlobalShaderMD(F).getCurrentVariantFlags() & 256);
}

class NoATestVariant : public SarvothVariantPass {
public:
  static char ID;
  NoATestVariant() : SarvothVariantPass(ID, 4096) {}
  StringRef getSuffix() const override { return "__noatest"; }
  // Limits the variant to small functions. Count is the number of bundle heads over the whole
  // function, so a bundle of several instructions counts once. With 32 heads and one of message
  // type 2 the variant is made; a 33rd head or a second one of type 2 rules it out.
  bool isApplicable(MachineFunction &MF) override {
    unsigned Count = 0, Blends = 0;
    for (const MachineBasicBlock &MBB : MF)
      for (const MachineInstr &MI : MBB) {
        ++Count;
        Blends += messageType(MI) == 2;
      }
    return Count <= 32 && Blends <= 1;
  }
  bool isVariantInstr(const MachineInstr &MI) override { return messageType(MI) == 0; }
};

class LatePassThroughAttr : public SarvothVariantPass {
public:
  static char ID;
  LatePassThroughAttr() : SarvothVariantPass(ID, 2) {}
  StringRef getSuffix() const override { return "__epta"; }
  bool isApplicable(MachineFunction &MF) override { return isPassThroughApplicable(MF); }
  // Tag 5 is also in the set LatePosShader drops, while tag 1 is dropped here and in the combined
  // variant but kept by the position shader.
  bool isVariantInstr(const MachineInstr &MI) override { return hasTag(MI, {1, 5}); }
};

class LateAttrShader : public SarvothVariantPass {
public:
  static char ID;
  LateAttrShader() : SarvothVariantPass(ID, 1) {}
  StringRef getSuffix() const override { return "__attribute_shader"; }
  bool isApplicable(MachineFunction &MF) override {
    // Two conditions must hold: something is there to drop, and something with an effect remains
    // afterwards. Without the first the variant would equal its source; without the second it
    // would be a shader that stores nothing, calls nothing and has no side effect.
    return anyInstr(MF, [](const MachineInstr &MI) { return hasTag(MI, {3, 6}); }) &&
           anyInstr(MF, [](const MachineInstr &MI) {
             // These queries look through a whole bundle by default, so a store inside a bundle
             // counts although the walk stops at the head. The tag tested is still the head's.
             return !hasTag(MI, {3, 6}) && (MI.mayStore() || MI.hasUnmodeledSideEffects() || MI.isCall());
           });
  }
  bool isVariantInstr(const MachineInstr &MI) override { return hasTag(MI, {3, 6}); }
};

class LatePosShader : public SarvothVariantPass {
public:
  static char ID;
  LatePosShader() : SarvothVariantPass(ID, 256) {}
  StringRef getSuffix() const override { return "__position_shader"; }
  bool isApplicable(MachineFunction &MF) override {
    // Bit 2 is the pass-through flag, which the combined variant's value 3 contains as well. This
    // is the other half of the exclusion in isPassThroughApplicable.
    if (GlobalShaderMD(MF.getFunction()).getCurrentVariantFlags() & 2)
      return false;
    // Each store-convert must carry a tag from this set. Tags 2, 5 and 6 are dropped by
    // isVariantInstr, and tag 3 stays as part of the position shader. One store-convert with
    // another tag, such as 1 or 4, makes the whole function unsuitable.
    return !anyInstr(MF, [](const MachineInstr &MI) { return isStoreConvertInstr(MI) && !hasTag(MI, {2, 3, 5, 6}); });
  }
  bool isVariantInstr(const MachineInstr &MI) override { return hasTag(MI, {2, 5, 6}); }
  void transform(MachineFunction &MF) override {
    // This must stay the same condition as the one in replaceInstr: on such a subtarget the i128
    // store keeps its registers, so the two pointer features are not requested either.
    if (MF.getSubtarget<SarvothSubtarget>().hasMallocedidvs())
      return;
    setFunctionFeature(MF.getFunction(), 7); // position_result_pointer_high
    setFunctionFeature(MF.getFunction(), 8); // position_result_pointer_low
  }
  bool replaceInstr(MachineInstr &MI, MachineBasicBlock &MBB, MachineBasicBlock::iterator InsertPt) override;

private:
  /// The source's src0 as a plain use of the mapped register, or a copy of
  /// the operand.
  MachineOperand src0AsUse(const MachineInstr &MI) {
    // Adding the operand straight from the source would put a register of the source function into
    // the clone. The mapping gives the clone's register, or the same register when the function is
    // changed in place. The new operand carries no kill flag.
    const MachineOperand &Src0 = operandOf(MI, OperandRole::Src0);
    if (!Src0.isReg())
      return Src0;
    return MachineOperand::CreateReg(mapVirtualRegister(Src0.getReg()), /*isDef=*/false);
  }
  static const MachineOperand &operandOf(const MachineInstr &MI, OperandRole Role) {
    // The caller must already have matched an opcode that has the role; a missing role shows as a
    // negative index. Looking operands up by role keeps replaceInstr free of fixed operand
    // positions.
    int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), Role);
    assert(Index >= 0 && "the opcode has the role");
    return MI.getOperand(unsigned(Index));
  }
};

// Works for both ways of making the variant. In place, MBB is MI's own block and InsertPt the
// instruction after it; for a clone, MI is still the source instruction while MBB is the clone's
// block and InsertPt its end. MI itself is not touched: the caller erases it or leaves it
// uncopied. Instructions that isVariantInstr drops do not get here.
bool LatePosShader::replaceInstr(MachineInstr &MI, MachineBasicBlock &MBB, MachineBasicBlock::iterator InsertPt) {
  const auto &ST = MBB.getParent()->getSubtarget<SarvothSubtarget>();
  const TargetInstrInfo &TII = *ST.getInstrInfo();
  unsigned Base = getSarvothISAInfo().getBaseOpcode(MI.getOpcode());
  if (Base == Sarvoth::ADD_ST_CVT_CO_i128_RRRR) {
    if (ST.hasMallocedidvs())
      return false;
    const auto &TRI = *static_cast<const SarvothRegisterInfo *>(ST.getRegisterInfo());
    // The store keeps its first source and the modifiers of all four. Its second and third source
    // registers give way to special registers 11 and 10, and the fourth to an immediate chosen by
    // subtarget, hence RRRI in place of RRRR. Modifiers are passed on unmapped, unlike src0. The
    // operands must be added in the order of the new opcode.
    BuildMI(MBB, InsertPt, DebugLoc(), TII.get(Sarvoth::ADD_ST_CVT_CO_i128_RRRI))
        .add(src0AsUse(MI))
        .add(operandOf(MI, OperandRole::Src0Mod))
        .addReg(TRI.getSpecialReg(11))
        .add(operandOf(MI, sourceModifierRole(1)))
        .addReg(TRI.getSpecialReg(10))
        .add(operandOf(MI, sourceModifierRole(2)))
        .addImm(ST.hasPixelformatdescriptorV7() ? 0x0105e000 : 0x0105e688)
        .add(operandOf(MI, sourceModifierRole(3)))
        .add(operandOf(MI, OperandRole::DstMod));
    return true;
  }
  // Without this feature the viewport transforms are kept as they are. Returning false means that
  // the caller keeps or copies MI, so no replacement may have been emitted by then.
  if (!ST.hasPositionvariantepilogue())
    return false;
  unsigned Replacement;
  // The switch is on the base opcode, so each form that shares a base gets the same replacement.
  // The part of the name after STCVT or R58R59 (W1, Z0W1 or nothing) must agree between the two
  // opcodes.
  switch (Base) {
  case Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_W1_R:
    Replacement = Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_W1_R;
    break;
  case Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_Z0W1_R:
    Replacement = Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_Z0W1_R;
    break;
  case Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_R:
    Replacement = Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_R;
    break;
  default:
    return false;
  }
  BuildMI(MBB, InsertPt, DebugLoc(), TII.get(Replacement))
      .add(src0AsUse(MI))
      .add(operandOf(MI, OperandRole::Src0Mod))
      .add(operandOf(MI, OperandRole::DstMod));
  return true;
}

class LatePassThroughAttrAndAttribShader : public SarvothVariantPass {
public:
  static char ID;
  LatePassThroughAttrAndAttribShader() : SarvothVariantPass(ID, 3) {}
  StringRef getSuffix() const override { return "__epta__attribute_shader"; }
  bool isApplicable(MachineFunction &MF) override {
    // Tag 4 marks what can go only when both forms are combined: neither LatePassThroughAttr nor
    // LateAttrShader drops it. Without such an instruction this pass makes no variant of its own.
    return isPassThroughApplicable(MF) && anyInstr(MF, [](const MachineInstr &MI) { return hasTag(MI, {4}); });
  }
  // The union of the sets of the two single variants, {1, 5} and {3, 6}, plus tag 4.
  bool isVariantInstr(const MachineInstr &MI) override { return hasTag(MI, {1, 3, 4, 5, 6}); }
};

/// The clone's register for a source pseudo source value: the frame's own
/// ones are the clone's; any other is shared.
const PseudoSourceValue *mapPseudoSourceValue(const PseudoSourceValue *PSV, MachineFunction &Clone) {
  PseudoSourceValueManager &PSVs = Clone.getPSVManager();
  switch (PSV->kind()) {
  case PseudoSourceValue::Stack:
    return PSVs.getStack();
  case PseudoSourceValue::GOT:
    return PSVs.getGOT();
  case PseudoSourceValue::JumpTable:
    return PSVs.getJumpTable();
  case PseudoSourceValue::ConstantPool:
    return PSVs.getConstantPool();
  case PseudoSourceValue::FixedStack:
    // The frame index can be reused because copyFrameInfo, which runs before the first instruction
    // is copied, gives the clone's objects the same indices as the source's.
    return PSVs.getFixedStack(cast<FixedStackPseudoSourceValue>(PSV)->getFrameIndex());
  default:
    return PSV;
  }
}

/// Recreates every stack object of Source in Clone in index order, so that
/// frame indices agree, with the frame's other facts.
void copyFrameInfo(const MachineFunction &Source, MachineFunction &Clone, ValueToValueMapTy &VMap,
                   const DenseMap<const MachineBasicBlock *, MachineBasicBlock *> &Blocks) {
  const MachineFrameInfo &From = Source.getFrameInfo();
  MachineFrameInfo &To = Clone.getFrameInfo();
  // Each new fixed object takes the next lower index. With two of them getObjectIndexBegin is -2,
  // and the loop makes -1 and then -2; walking up from -2 would swap them, and each frame index
  // operand would name the wrong object.
  for (int I = -1; I >= From.getObjectIndexBegin(); --I) {
    int New = From.isSpillSlotObjectIndex(I)
                  ? To.CreateFixedSpillStackObject(From.getObjectSize(I), From.getObjectOffset(I),
                                                   From.isImmutableObjectIndex(I))
                  : To.CreateFixedObject(From.getObjectSize(I), From.getObjectOffset(I),
                                         From.isImmutableObjectIndex(I), From.isAliasedObjectIndex(I));
    (void)New;
    assert(New == I && "fixed objects are numbered down from -1");
  }
  for (int I = 0; I < From.getObjectIndexEnd(); ++I) {
    const AllocaInst *Alloca = nullptr;
    // The alloca recorded for an object is an instruction of the source function, so its
    // counterpart in the cloned IR is used. If the map has none, the object is created without an
    // alloca.
    if (const AllocaInst *SourceAlloca = From.getObjectAllocation(I))
      Alloca = dyn_cast_or_null<AllocaInst>(VMap.lookup(SourceAlloca));
    if (From.isVariableSizedObjectIndex(I))
      To.CreateVariableSizedObject(From.getObjectAlign(I), Alloca);
    else
      To.CreateStackObject(From.isDeadObjectIndex(I) ? 0 : From.getObjectSize(I), From.getObjectAlign(I),
                           From.isSpillSlotObjectIndex(I), Alloca, From.getStackID(I));
    if (From.isDeadObjectIndex(I))
      To.RemoveStackObject(I);
  }
  for (int I = From.getObjectIndexBegin(); I < From.getObjectIndexEnd(); ++I) {
    To.setObjectOffset(I, From.getObjectOffset(I));
    To.setObjectAlignment(I, From.getObjectAlign(I));
    To.setStackID(I, From.getStackID(I));
    if (From.isObjectZExt(I))
      To.setObjectZExt(I, true);
    if (From.isObjectSExt(I))
      To.setObjectSExt(I, true);
    To.setObjectSSPLayout(I, From.getObjectSSPLayout(I));
  }
  To.setStackSize(From.getStackSize());
  To.setOffsetAdjustment(From.getOffsetAdjustment());
  To.ensureMaxAlignment(From.getMaxAlign());
  To.setAdjustsStack(From.adjustsStack());
  To.setHasCalls(From.hasCalls());
  To.setFrameAddressIsTaken(From.isFrameAddressTaken());
  To.setReturnAddressIsTaken(From.isReturnAddressTaken());
  To.setHasStackMap(From.hasStackMap());
  To.setHasPatchPoint(From.hasPatchPoint());
  To.setHasOpaqueSPAdjustment(From.hasOpaqueSPAdjustment());
  To.setHasCopyImplyingStackAdjustment(From.hasCopyImplyingStackAdjustment());
  To.setHasVAStart(From.hasVAStart());
  To.setHasMustTailInVarArgFunc(From.hasMustTailInVarArgFunc());
  To.setHasTailCall(From.hasTailCall());
  // A size that has not been computed is left so in the clone; copying it regardless would pass
  // off a placeholder as a real size.
  if (From.isMaxCallFrameSizeComputed())
    To.setMaxCallFrameSize(From.getMaxCallFrameSize());
  To.setCVBytesOfCalleeSavedRegisters(From.getCVBytesOfCalleeSavedRegisters());
  To.setLocalFrameSize(From.getLocalFrameSize());
  To.setLocalFrameMaxAlign(From.getLocalFrameMaxAlign());
  To.setUseLocalStackAllocationBlock(From.getUseLocalStackAllocationBlock());
  for (int64_t I = 0, E = From.getLocalFrameObjectCount(); I < E; ++I) {
    std::pair<int, int64_t> Object = From.getLocalFrameObjectMap(int(I));
    To.mapLocalFrameObject(Object.first, Object.second);
  }
  To.setCalleeSavedInfo(From.getCalleeSavedInfo());
  To.setCalleeSavedInfoValid(From.isCalleeSavedInfoValid());
  // Save and restore points are blocks of the source and must be translated, so the caller has to
  // fill Blocks before it copies the frame.
  if (const MachineBasicBlock *Save = From.getSavePoint())
    To.setSavePoint(Blocks.lookup(Save));
  if (const MachineBasicBlock *Restore = From.getRestorePoint())
    To.setRestorePoint(Blocks.lookup(Restore));
}

/// Gives the clone's record the source's kind and frame facts.
void copyFunctionInfo(const MachineFunction &Source, MachineFunction &Clone) {
  auto &From = SarvothMachineFunctionInfo::getOrCreate(Source);
  auto &To = SarvothMachineFunctionInfo::getOrCreate(Clone);
  To.setShaderKind(From.getShaderKind());
  To.setFPSaveFrameIndex(From.getFPSaveFrameIndex());
  To.setFPDistance(From.getFPDistance());
  To.setNeedsShaderABISetup(From.needsShaderABISetup());
  To.setVarArg(From.isVarArg());
  // The state is reached through a pointer, so its three elements are copied one by one and the
  // records do not share storage.
  std::copy_n(From.getVarArgsState(), 3, To.getVarArgsState());
  To.getByteVector().assign(From.getByteVector().begin(), From.getByteVector().end());
  To.setPointerSize(From.getPointerSize());
  To.getWord11() = From.getWord11();
  To.getReservedKinds() = From.getReservedKinds();
  To.setRegisterLimit(From.getRegisterLimit());
}

} // namespace

SarvothVariantPass::SarvothVariantPass(char &ID, uint64_t VariantFlags)
    : FunctionPass(ID), variantFlags(VariantFlags) {}

void SarvothVariantPass::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.addRequired<MachineModuleInfoWrapperPass>();
  AU.setPreservesAll();
}

// One source register maps to one clone register for the whole run, whoever asks first. A use in a
// loop header may be met before its definition, and replaceInstr may ask before the copying loop
// does; each gets the register the first request made.
Register SarvothVariantPass::mapVirtualRegister(Register Reg) {
  if (!Reg.isVirtual() || !cloneRegInfo)
    return Reg;
  auto Found = vregMap.find(Reg);
  if (Found != vregMap.end())
    return Found->second;
  Register New;
  // A generic virtual register has no class yet, so its low-level type is carried over instead.
  if (const TargetRegisterClass *RC = sourceRegInfo->getRegClassOrNull(Reg))
    New = cloneRegInfo->createVirtualRegister(RC);
  else
    New = cloneRegInfo->createGenericVirtualRegister(sourceRegInfo->getType(Reg));
  vregMap[Reg] = New;
  return New;
}

bool SarvothVariantPass::runOnFunction(Function &F) {
  // This is an IR function pass, so the machine function is fetched from MachineModuleInfo. A
  // function without one, such as a declaration, is left alone.
  MachineModuleInfo &MMI = getAnalysis<MachineModuleInfoWrapperPass>().getMMI();
  MachineFunction *MF = MMI.getMachineFunction(F);
  if (!MF)
    return false;
  // The pass object is reused for each function, so the state of the previous run is cleared
  // first. A null cloneRegInfo makes mapVirtualRegister return its argument, which the in-place
  // path relies on; a stale one would create registers in an earlier clone.
  sourceRegInfo = &MF->getRegInfo();
  cloneRegInfo = nullptr;
  vregMap.clear();

  GlobalShaderMD MD(F);
  // One shared bit is enough to stop. The combined pass, with flags 3, therefore skips a function
  // that already is either single variant, and a clone is not processed again by the pass that
  // made it.
  if (MD.getCurrentVariantFlags() & variantFlags)
    return false;
  SmallVector<uint64_t, 4> Words, Matching, Others;
  parseTargetVariantsFlags(MD, Words);
  // A word must contain every bit of variantFlags. For flags 3 the words 1, 2, 3 and 259 split
  // into Matching {3, 259} and Others {1, 2}; a plain nonzero test would wrongly take 1 and 2 as
  // well.
  for (uint64_t Word : Words)
    ((Word & variantFlags) == variantFlags ? Matching : Others).push_back(Word);
  if (Matching.empty() || !isApplicable(*MF))
    return false;

  // With no other word left, nobody needs the unchanged function, so it becomes the variant
  // itself. Its target words all contain these bits already and can stay as they are.
  if (Others.empty()) {
    applyInPlace(MMI, F);
    MD.orCurrentVariantFlags(variantFlags);
    transform(*MF);
    return true;
  }
  MachineFunction &Clone = cloneMachineFunctionForVariant(*this, *F.getParent(), MMI, F);
  // By now the clone has its own copy of the source's metadata, so the flag is added to what it
  // inherited: a source with flags 1 cloned by the 256 pass gives 257. The words are then divided,
  // the matching ones to the clone and the rest to the source, so that later passes make each
  // wanted combination from one of the two.
  GlobalShaderMD CloneMD(Clone.getFunction());
  CloneMD.orCurrentVariantFlags(variantFlags);
  setTargetVariantsFlags(CloneMD, Matching);
  setTargetVariantsFlags(MD, Others);
  transform(Clone);
  return true;
}

void SarvothVariantPass::applyInPlace(MachineModuleInfo &MMI, Function &F) {
  F.setName(F.getName() + getSuffix());
  MachineFunction &MF = *MMI.getMachineFunction(F);
  for (MachineBasicBlock &MBB : MF)
    for (MachineBasicBlock::iterator I = MBB.begin(), E = MBB.end(); I != E;) {
      // The iterator moves on before MI is erased, since erasing would invalidate it. It also
      // serves as the insertion point, so a replacement lands directly after MI and is not visited
      // itself.
      MachineInstr &MI = *I++;
      // The order matters: a dropped instruction must not reach replaceInstr, which would emit a
      // replacement for it. Erasing through the bundle iterator removes the whole bundle.
      if (isVariantInstr(MI) || replaceInstr(MI, MBB, I))
        MBB.erase(MachineBasicBlock::iterator(MI));
    }
}

MachineFunction &llvm::cloneMachineFunctionForVariant(SarvothVariantPass &P, Module &M, MachineModuleInfo &MMI,
                                                      Function &F) {
  // Maps the source's IR values to the clone's. It is needed again below for the allocas of the
  // frame and the values named by memory operands.
  ValueToValueMapTy VMap;
  Function *CloneF = CloneFunction(&F, VMap);
  CloneF->setName(F.getName() + P.getSuffix());
  LLVMContext &Ctx = M.getContext();
  CloneF->setMetadata("late.codegen", MDNode::get(Ctx, {MDString::get(Ctx, P.getSuffix())}));
  // CloneFunction appends; the clone belongs right after its source.
  M.getFunctionList().splice(std::next(F.getIterator()), M.getFunctionList(), CloneF->getIterator());

  MachineFunction &Source = *MMI.getMachineFunction(F);
  MachineFunction &Clone = MMI.getOrCreateMachineFunction(*CloneF);
  // From here on mapVirtualRegister creates registers in the clone. The pointer stays set until
  // the next runOnFunction clears it.
  P.cloneRegInfo = &Clone.getRegInfo();
  Clone.getProperties() = Source.getProperties();
  Clone.setAlignment(Source.getAlignment());

  // All blocks are created before any instruction, because branches, successor lists and the
  // frame's save point may refer to a block that comes later. They follow the source's layout
  // order, so fall-through between neighbours still holds.
  DenseMap<const MachineBasicBlock *, MachineBasicBlock *> Blocks;
  for (const MachineBasicBlock &MBB : Source) {
    MachineBasicBlock *New = Clone.CreateMachineBasicBlock();
    Clone.push_back(New);
    Blocks[&MBB] = New;
  }
  copyFrameInfo(Source, Clone, VMap, Blocks);
  copyFunctionInfo(Source, Clone);

  // Reverse post-order numbers the clone's virtual registers in the order
  // the walk first meets them; unreachable blocks stay empty.
  ReversePostOrderTraversal<MachineFunction *> RPOT(&Source);
  for (MachineBasicBlock *MBB : RPOT) {
    MachineBasicBlock &NewMBB = *Blocks[MBB];
    for (MachineBasicBlock::iterator I = MBB->begin(), E = MBB->end(); I != E; ++I) {
      MachineInstr &Head = *I;
      // The test is made on the head and skips the whole bundle. A replacement is appended at the
      // current end of the new block, which keeps it in sequence with the instructions already
      // copied.
      if (P.isVariantInstr(Head) || P.replaceInstr(Head, NewMBB, NewMBB.end()))
        continue;
      // The bundle is copied whole.
      for (MachineBasicBlock::instr_iterator J = Head.getIterator(), JE = std::next(I).getInstrIterator(); J != JE;
           ++J) {
        MachineInstr &MI = *J;
        // NoImplicit keeps the constructor from adding the descriptor's implicit operands; the
        // loop below copies them from MI, and they would otherwise appear twice.
        MachineInstr *Copy = Clone.CreateMachineInstr(MI.getDesc(), DebugLoc(), /*NoImplicit=*/true);
        // Bundle flags describe links to neighbours that the copy does not have yet. An
        // instruction must enter the block without them; bundleWithPred then sets the flags on
        // both sides, which is why the copy is appended first.
        Copy->setFlags(MI.getFlags() & ~(MachineInstr::BundledPred | MachineInstr::BundledSucc));
        NewMBB.push_back(Copy);
        if (MI.isBundledWithPred())
          Copy->bundleWithPred();
        for (const MachineOperand &MO : MI.operands()) {
          if (MO.isMBB()) {
            Copy->addOperand(Clone, MachineOperand::CreateMBB(Blocks[MO.getMBB()], MO.getTargetFlags()));
          } else if (MO.isReg()) {
            Copy->addOperand(Clone, MachineOperand::CreateReg(P.mapVirtualRegister(MO.getReg()), MO.isDef(),
                                                              MO.isImplicit(), MO.isKill(), MO.isDead(),
                                                              MO.isUndef(), MO.isEarlyClobber(), MO.getSubReg(),
                                                              MO.isDebug(), MO.isInternalRead(), MO.isRenamable()));
          } else {
            Copy->addOperand(Clone, MO);
          }
        }
        // Ties refer to operands by index, so they wait until both ends exist. addOperand has
        // already tied the pairs that the opcode's descriptor demands, and tying those again is
        // not allowed; this adds the remaining ones, such as those of inline assembly.
        for (unsigned Index = 0, N = MI.getNumOperands(); Index < N; ++Index) {
          const MachineOperand &MO = MI.getOperand(Index);
          if (MO.isReg() && MO.isTied() && MO.isUse() && !Copy->getOperand(Index).isTied())
            Copy->tieOperands(MI.findTiedOperandIdx(Index), Index);
        }
        // The tag is carried over separately from flags and operands. Later passes of the family
        // choose by it what to drop from this clone.
        Sarvoth::setVariantTag(*Copy, Sarvoth::getVariantTag(MI));

        SmallVector<MachineMemOperand *, 2> MemRefs;
        // Memory operands are allocated by their machine function and point at its values, so the
        // clone gets new ones with translated pointers and otherwise equal properties.
        for (const MachineMemOperand *MMO : MI.memoperands()) {
          MachinePointerInfo Info = MMO->getPointerInfo();
          if (const auto *V = Info.V.dyn_cast<const Value *>()) {
            // The constructor derives the address space from the value and takes 0 when there is
            // none. Saving it keeps it right when the map has no entry for V and Mapped is null.
            unsigned AddrSpace = Info.getAddrSpace();
            Value *Mapped = VMap.lookup(V);
            Info = MachinePointerInfo(Mapped, Info.Offset, Info.StackID);
            Info.AddrSpace = AddrSpace;
          } else if (const auto *PSV = Info.V.dyn_cast<const PseudoSourceValue *>())
            Info.V = mapPseudoSourceValue(PSV, Clone);
          MemRefs.push_back(Clone.getMachineMemOperand(Info, MMO->getFlags(), MMO->getSize(), MMO->getBaseAlign(),
                                                       MMO->getAAInfo(), MMO->getRanges(), MMO->getSyncScopeID(),
                                                       MMO->getSuccessOrdering(), MMO->getFailureOrdering()));
        }
        Copy->setMemRefs(Clone, MemRefs);
      }
    }
    // The edges keep their order, but their probabilities are entered as unknown instead of being
    // copied.
    for (const MachineBasicBlock *Succ : MBB->successors())
      NewMBB.addSuccessor(Blocks[Succ], BranchProbability::getUnknown());
    for (const MachineBasicBlock::RegisterMaskPair &LiveIn : MBB->liveins())
      NewMBB.addLiveIn(LiveIn);
  }

  copyFunctionMetadataForVariant(F, *CloneF, M);
  // The set of reserved registers may depend on the frame and function facts, so it is computed
  // for the clone after those are in place.
  Clone.getRegInfo().freezeReservedRegs(Clone);
  return Clone;
}

void llvm::copyFunctionMetadataForVariant(Function &Source, Function &Clone, Module &M) {
  SmallVector<std::pair<unsigned, MDNode *>, 8> Attachments;
  Source.getAllMetadata(Attachments);
  LLVMContext &Ctx = M.getContext();
  for (const auto &[Kind, Node] : Attachments) {
    // A subprogram describes one function; the cloner gave the clone its own.
    if (Kind == LLVMContext::MD_dbg)
      continue;
    SmallVector<Metadata *, 4> Operands(Node->op_begin(), Node->op_end());
    // The operands are put into a tuple attached to the clone, replacing an attachment of the same
    // kind. MDTuple::get is uniquing, so equal operand lists can still yield one shared node.
    Clone.setMetadata(Kind, MDTuple::get(Ctx, Operands));
  }
  for (NamedMDNode &List : M.named_metadata()) {
    // The count is taken before the loop, so an entry appended below does not extend the walk.
    for (unsigned I = 0, E = List.getNumOperands(); I < E; ++I) {
      MDNode *Entry = List.getOperand(I);
      if (!Entry || Entry->getNumOperands() == 0 || !Entry->getOperand(0))
        continue;
      const auto *First = dyn_cast<ValueAsMetadata>(Entry->getOperand(0).get());
      // A first operand that is not a function shows that the list is not kept per function, so
      // the rest of it is skipped. Null and empty entries above say nothing about the list and are
      // passed over.
      if (!First || !isa<Function>(First->getValue()))
        break;
      if (First->getValue() != &Source)
        continue;
      SmallVector<Metadata *, 4> Operands(Entry->op_begin(), Entry->op_end());
      // Operand 0 alone is redirected to the clone; the others are taken over unchanged. The walk
      // then ends, so a list with several entries for Source gains one for the clone, copied from
      // the first.
      Operands[0] = ValueAsMetadata::get(&Clone);
      List.addOperand(MDTuple::get(Ctx, Operands));
      break;
    }
  }
}

bool llvm::isStoreConvertInstr(const MachineInstr &MI) {
  // Comparing base opcodes covers the other forms of these stores too. Of the widths listed,
  // LatePosShader rewrites i128 alone; the rest matter for its applicability test.
  switch (getSarvothISAInfo().getBaseOpcode(MI.getOpcode())) {
  case Sarvoth::ADD_ST_CVT_CO_i16_RRRR:
  case Sarvoth::ADD_ST_CVT_CO_i32_RRRR:
  case Sarvoth::ADD_ST_CVT_CO_i48_RRRR:
  case Sarvoth::ADD_ST_CVT_CO_i64_RRRR:
  case Sarvoth::ADD_ST_CVT_CO_i96_RRRR:
  case Sarvoth::ADD_ST_CVT_CO_i128_RRRR:
    return true;
  default:
    return false;
  }
}

// LLVM identifies a pass by the address of its ID, so each class needs its own variable and the
// value is irrelevant.
char NoATestVariant::ID = 0;
char LatePassThroughAttr::ID = 0;
char LateAttrShader::ID = 0;
char LatePosShader::ID = 0;
char LatePassThroughAttrAndAttribShader::ID = 0;

// Registration makes the pass known by its argument name and needs the default constructor. It
// does not put the pass into a pipeline; the create functions below serve that purpose.
static RegisterPass<NoATestVariant> NoATestRegistration("SarvothNoATestVariant",
                                                        "Generate a variant without the ATEST instruction.");
static RegisterPass<LatePassThroughAttr> PassThroughRegistration("SarvothLatePassThroughAttr",
                                                                 "Sarvoth Variants - late pass through attr");
static RegisterPass<LateAttrShader> AttrShaderRegistration("SarvothLateAttrShader",
                                                           "Sarvoth Variants - late attr shader");
static RegisterPass<LatePosShader> PosShaderRegistration("SarvothLatePosShader",
                                                         "Sarvoth Variants - late posistion shader");
static RegisterPass<LatePassThroughAttrAndAttribShader>
    BothRegistration("SarvothLatePassThroughAttrAndAttribShader", "Sarvoth Variants - late attr and attrib shader");

// The caller owns the returned pass, normally by handing it to a pass manager, which deletes it.
FunctionPass *llvm::createSarvothNoATestVariantPass() { return new NoATestVariant(); }
FunctionPass *llvm::createSarvothLatePassThroughAttrPass() { return new LatePassThroughAttr(); }
FunctionPass *llvm::createSarvothLateAttrShaderPass() { return new LateAttrShader(); }
FunctionPass *llvm::createSarvothLatePosShaderPass() { return new LatePosShader(); }
FunctionPass *llvm::createSarvothLatePassThroughAttrAndAttribShaderPass() {
  return new LatePassThroughAttrAndAttribShader();
}

//===- SarvothGlobalModifiers.cpp - Fold modifier instructions ------------===//
//
// An instruction that only applies an input modifier to one value (absolute
// value, negation, a half-word lane select or swizzle, a 16-to-32-bit
// widening) is folded into the source modifiers of every instruction that
// reads its result, and erased. A fold happens for all users or for none.
//
// A modifier is summarised in four byte fields: lane code, conversion,
// absolute value and negation; negation 2 marks what cannot take part.
// A source with both an absolute value and a negation reads neg(abs(x)).
//
//===----------------------------------------------------------------------===//

#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothMIRPasses.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"
#include "SarvothSubtarget.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/InitializePasses.h"
#include "llvm/Support/CommandLine.h"

using namespace llvm;

#define DEBUG_TYPE "SarvothGlobalModifiers"

static cl::opt<bool> OptSarvothGlobalMods("sarvoth-global-mods", cl::Hidden, cl::init(true),
                                          cl::desc("Sarvoth propagate modifiers"));

namespace {

/// Four byte fields of one source's modifiers.
struct ModifierSummary {
  uint8_t Lane = 0;
  uint8_t Conversion = 0;
  uint8_t Abs = 0;
  uint8_t Neg = 0;

  static ModifierSummary notFoldable() {
    ModifierSummary S;
    S.Neg = 2;
    return S;
  }
  bool isFoldable() const { return Neg != 2; }
  bool isEmpty() const { return !Lane && !Conversion && !Abs && !Neg; }
  uint32_t word() const { return Lane | Conversion << 8 | Abs << 16 | uint32_t(Neg) << 24; }
};

enum class Field { Lane, Conversion, Abs, Neg };

/// The modifiers the pass reads and writes: (family, modifier id) and the
/// summary field and value they stand for.
struct SummaryPair {
  uint16_t Family;
  uint16_t Id;
  Field F;
  uint8_t Value;
};
constexpr SummaryPair SummaryPairs[] = {
    {51, 90, Field::Lane, 1},        {23, 90, Field::Lane, 1},        {77, 90, Field::Lane, 1},
    {51, 93, Field::Lane, 2},        {23, 93, Field::Lane, 2},        {77, 93, Field::Lane, 2},
    {127, 91, Field::Lane, 3},       {127, 92, Field::Lane, 4},       {127, 94, Field::Lane, 5},
    {127, 95, Field::Lane, 6},       {51, 90, Field::Conversion, 1},  {51, 93, Field::Conversion, 1},
    {73, 200, Field::Conversion, 2}, {73, 155, Field::Conversion, 3}, {84, 6, Field::Abs, 1},
    {83, 120, Field::Neg, 1},
};
constexpr uint16_t SummaryFamilies[] = {23, 51, 73, 77, 83, 84, 127};

uint8_t &fieldOf(ModifierSummary &S, Field F) {
  switch (F) {
  case Field::Lane:
    return S.Lane;
  case Field::Conversion:
    return S.Conversion;
  case Field::Abs:
    return S.Abs;
  case Field::Neg:
    return S.Neg;
  }
  llvm_unreachable("summary field");
}

/// The lane code a user's source and a modifier instruction combine to;
/// -1 refuses. Rows: the user's codes 1, 2, 3, 5, 6; columns: the modifier
/// instruction's codes 0, 3, 4, 5, 6 (7 keeps the instruction's own code).
constexpr int8_t Keep = 7;
constexpr int8_t LaneTable[5][5] = {
    {1, 1, 1, 2, 2}, {2, 1, 2, 1, 2}, {3, 3, 3, 6, 6}, {5, Keep, 5, 4, Keep}, {6, 3, 6, 3, 6},
};

class SarvothGlobalModifiers : public MachineFunctionPass {
public:
  static char ID;

  SarvothGlobalModifiers() : MachineFunctionPass(ID) {
    initializeSarvothGlobalModifiersPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "Sarvoth Propagate Input Modifiers"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesCFG();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override;

private:
  ModifierSummary classifyModifierInstr(const MachineInstr &MI) const;
  static unsigned getLaneCode(const MachineInstr &MI, unsigned Family);
  ModifierSummary getSourceSummary(const MachineInstr &MI, unsigned OpIdx) const;
  bool foldModifierInstr(MachineInstr &M);
  bool mergeCopy(MachineInstr &Copy);

  MachineRegisterInfo *MRI = nullptr;
  const SarvothSubtarget *ST = nullptr;
};

struct PendingUpdate {
  uint64_t Word;
  unsigned OpIdx;
  MachineInstr *User;
};
} // namespace

char SarvothGlobalModifiers::ID = 0;

INITIALIZE_PASS(SarvothGlobalModifiers, DEBUG_TYPE, "Sarvoth Global Modifiers", false, false)

FunctionPass *llvm::createSarvothGlobalModifiersPass() { return new SarvothGlobalModifiers(); }

/// The unshifted word of a source modifier operand; an unset word reads as
/// the role's defaults.
static uint64_t sourceWord(const MachineInstr &MI, unsigned ModIdx, const Sarvoth::ModifierRoleCursor &Cursor) {
  uint64_t Word = MI.getOperand(ModIdx).getImm();
  return Word == Sarvoth::UnsetModifierWord ? Sarvoth::getRoleDefaultWord(Cursor) : Word;
}

/// The modifier operand of the source whose value is operand OpIdx, or -1.
static int sourceModifierIndex(const MachineInstr &MI, unsigned OpIdx, OperandRole &ModRole) {
  if (!Sarvoth::hasOpcodeRow(MI.getOpcode()))
    return -1;
  for (OperandRoleIterator It(&MI.getDesc(), OperandRoleIterator::Sources); !It.atEnd(); ++It)
    if (It.getIndex() == OpIdx) {
      ModRole = sourceModifierRole(unsigned(It.getRole()) - unsigned(OperandRole::Src0));
      int ModIdx = OperandRoleIterator::indexOfRole(MI.getDesc(), ModRole);
      return ModIdx >= 0 && unsigned(ModIdx) < MI.getNumOperands() && MI.getOperand(ModIdx).isImm() ? ModIdx : -1;
    }
  return -1;
}

unsigned SarvothGlobalModifiers::getLaneCode(const MachineInstr &MI, unsigned Family) {
  int ModIdx = OperandRoleIterator::indexOfRole(MI.getDesc(), sourceModifierRole(0));
  if (ModIdx < 0 || unsigned(ModIdx) >= MI.getNumOperands() || !MI.getOperand(ModIdx).isImm())
    return 0;
  Sarvoth::ModifierRoleCursor Cursor(MI.getOpcode(), sourceModifierRole(0));
  switch (Sarvoth::getModifierMember(Cursor, sourceWord(MI, ModIdx, Cursor), Family)) {
  case 0:
    return 0;
  case 90:
    return 1;
  case 91:
    return 3;
  case 92:
    return 4;
  case 94:
    return 5;
  case 95:
    return 6;
  default:
    return 2;
  }
}

ModifierSummary SarvothGlobalModifiers::classifyModifierInstr(const MachineInstr &MI) const {
  if (!Sarvoth::hasOpcodeRow(MI.getOpcode()))
    return ModifierSummary::notFoldable();
  const int DstMod = OperandRoleIterator::indexOfRole(MI.getDesc(), OperandRole::DstMod);
  const bool HasDstMod = DstMod >= 0 && unsigned(DstMod) < MI.getNumOperands();
  ModifierSummary S;
  switch (getSarvothISAInfo().getBaseOpcode(MI.getOpcode())) {
  case Sarvoth::FMA_FABS_f32_R:
    if (!HasDstMod)
      return ModifierSummary::notFoldable();
    S.Abs = 1;
    return S;
  case Sarvoth::FMA_FNEG_f32_R:
    if (!HasDstMod)
      return ModifierSummary::notFoldable();
    S.Neg = 1;
    return S;
  case Sarvoth::FMA_FABS_v2f16_R:
    if (!HasDstMod)
      return ModifierSummary::notFoldable();
    S.Abs = 1;
    S.Lane = getLaneCode(MI, 127);
    return S;
  case Sarvoth::FMA_FNEG_v2f16_R:
    if (!HasDstMod)
      return ModifierSummary::notFoldable();
    S.Neg = 1;
    S.Lane = getLaneCode(MI, 127);
    return S;
  case Sarvoth::FMA_F16_TO_F32_R:
    S.Conversion = 1;
    S.Lane = getLaneCode(MI, 77);
    return S;
  case Sarvoth::FMA_U16_TO_U32_R:
    S.Conversion = 2;
    S.Lane = getLaneCode(MI, 77);
    return S;
  case Sarvoth::FMA_S16_TO_S32_R:
    S.Conversion = 3;
    S.Lane = getLaneCode(MI, 77);
    return S;
  case Sarvoth::FMA_SWZ_v2i16_R:
    S.Lane = getLaneCode(MI, 114);
    return S;
  default:
    return ModifierSummary::notFoldable();
  }
}

ModifierSummary SarvothGlobalModifiers::getSourceSummary(const MachineInstr &MI, unsigned OpIdx) const {
  OperandRole ModRole;
  int ModIdx = sourceModifierIndex(MI, OpIdx, ModRole);
  if (ModIdx < 0)
    return ModifierSummary::notFoldable();
  Sarvoth::ModifierRoleCursor Cursor(MI.getOpcode(), ModRole);
  const uint64_t Word = sourceWord(MI, ModIdx, Cursor);
  ModifierSummary S;
  for (const SummaryPair &P : SummaryPairs)
    if (Sarvoth::hasModifier(Cursor, Word, P.Family, P.Id))
      fieldOf(S, P.F) = P.Value;
  return S;
}

/// The summary a user's source U reads when M's modifiers fold into it;
/// false when the two cannot be combined.
static bool combineSummaries(ModifierSummary M, ModifierSummary U, ModifierSummary &R) {
  if (M.isEmpty()) {
    R = U;
    return true;
  }
  if (U.isEmpty()) {
    R = M;
    return true;
  }
  // Lane codes.
  static const int8_t Rows[7] = {-1, 0, 1, 2, -1, 3, 4};
  static const int8_t Columns[7] = {0, -1, -1, 1, 2, 3, 4};
  if (U.Lane == 0 || U.Lane == 4) {
    R.Lane = M.Lane;
  } else {
    int Column = M.Lane < 7 ? Columns[M.Lane] : -1;
    if (U.Lane >= 7 || Column < 0)
      return false;
    int8_t Lane = LaneTable[Rows[U.Lane]][Column];
    R.Lane = Lane == Keep ? M.Lane : Lane;
  }
  // Conversions do not stack.
  if (M.Conversion && U.Conversion)
    return false;
  R.Conversion = M.Conversion ? M.Conversion : U.Conversion;
  // Absolute value, then negation.
  if (M.Neg) {
    if (M.Abs || U.Abs)
      return false;
    R.Abs = 0;
    R.Neg = U.Neg ? 0 : 1;
  } else {
    R.Abs = M.Abs || U.Abs;
    R.Neg = U.Neg;
  }
  return true;
}

static ModifierSummary fromWord(uint32_t W) {
  ModifierSummary S;
  S.Lane = W & 0xFF;
  S.Conversion = W >> 8 & 0xFF;
  S.Abs = W >> 16 & 0xFF;
  S.Neg = W >> 24 & 0xFF;
  return S;
}

bool llvm::Sarvoth::combineModifierSummaries(uint32_t M, uint32_t U, uint32_t &Result) {
  ModifierSummary R;
  if (!combineSummaries(fromWord(M), fromWord(U), R))
    return false;
  Result = R.word();
  return true;
}

/// The source word of Cursor's role in Word with the summary's modifiers
/// written over the fields the pass reads; false when the role cannot hold
/// them.
static bool encodeSummary(const Sarvoth::ModifierRoleCursor &Cursor, ModifierSummary S, uint64_t &Word) {
  SmallVector<uint16_t, 4> Ids;
  SmallVector<uint16_t, 4> Taken;
  for (Field F : {Field::Lane, Field::Conversion, Field::Abs, Field::Neg}) {
    const uint8_t Value = fieldOf(S, F);
    if (!Value)
      continue;
    bool Found = false;
    for (const SummaryPair &P : SummaryPairs) {
      if (P.F != F || P.Value != Value)
        continue;
      if (is_contained(Taken, P.Family)) {
        // The family already holds the modifier: a half select is both the
        // lane and the conversion of a widening source.
        Found |= is_contained(Ids, P.Id);
        continue;
      }
      if (Sarvoth::findFamilySlot(Cursor.slotBegin(), Cursor.slotEnd(), P.Family) == Cursor.slotEnd())
        continue;
      Taken.push_back(P.Family);
      Ids.push_back(P.Id);
      Found = true;
      break;
    }
    if (!Found)
      return false;
  }
  for (uint16_t Id : Ids)
    if (Sarvoth::findModifierChoice(Cursor, Id) < 0)
      return false;
  // Clear every field the pass reads, then write the new modifiers.
  for (unsigned Slot = Cursor.slotBegin(); Slot < Cursor.slotEnd(); ++Slot) {
    const SarvothFamilySlot &Entry = Sarvoth::getModifierEntry(Slot);
    if (!is_contained(SummaryFamilies, Entry.Family))
      continue;
    const unsigned Width = Sarvoth::getModifierFamily(Entry.Family).Width;
    Word &= ~(maskTrailingOnes<uint64_t>(Width) << Entry.WordPosition);
    Word |= Sarvoth::getSlotDefault(Slot);
  }
  if (!Sarvoth::applyModifiers(Cursor, Ids.data(), Ids.size(), Word))
    return false;
  return true;
}

bool SarvothGlobalModifiers::foldModifierInstr(MachineInstr &M) {
  const ModifierSummary SM = classifyModifierInstr(M);
  if (!SM.isFoldable() || M.getNumOperands() < 2 || !M.getOperand(0).isReg())
    return false;
  // Only a plain virtual register can take M's place in its users: forms of
  // the opcode that read a constant have nothing to put there.
  const int Src0 = OperandRoleIterator::indexOfRole(M.getDesc(), OperandRole::Src0);
  if (Src0 < 0 || unsigned(Src0) >= M.getNumOperands())
    return false;
  const MachineOperand &Source = M.getOperand(Src0);
  if (!Source.isReg() || !Source.getReg().isVirtual() || Source.getSubReg())
    return false;
  const Register R = M.getOperand(0).getReg();
  if (!R.isVirtual())
    return false;
  const TargetRegisterClass *Common = MRI->getTargetRegisterInfo()->getCommonSubClass(
      MRI->getRegClass(Source.getReg()), MRI->getRegClass(R));
  if (!Common)
    return false;

  SmallVector<PendingUpdate, 4> Updates;
  SmallVector<MachineInstr *, 4> Users;
  for (MachineInstr &U : MRI->use_nodbg_instructions(R))
    if (!is_contained(Users, &U))
      Users.push_back(&U);
  for (MachineInstr *U : Users) {
    for (unsigned I = 0; I < U->getNumOperands(); ++I) {
      const MachineOperand &MO = U->getOperand(I);
      if (!MO.isReg() || MO.getReg() != R || MO.isDef() || MO.isDebug())
        continue;
      OperandRole ModRole;
      const int ModIdx = sourceModifierIndex(*U, I, ModRole);
      if (ModIdx < 0 || MO.getSubReg())
        return false;
      const ModifierSummary SU = getSourceSummary(*U, I);
      ModifierSummary Result;
      if (!SU.isFoldable() || !combineSummaries(SM, SU, Result))
        return false;
      if (ST->hasHwIssueTjux753() && Result.Lane == 2 &&
          Sarvoth::isBranchZ16(getSarvothISAInfo().getBaseOpcode(U->getOpcode())))
        return false;
      Sarvoth::ModifierRoleCursor Cursor(U->getOpcode(), ModRole);
      uint64_t Word = sourceWord(*U, ModIdx, Cursor);
      if (!encodeSummary(Cursor, Result, Word))
        return false;
      Sarvoth::SarvothModifierState State = Sarvoth::SarvothModifierState::fromInstr(*U);
      State.Words[unsigned(ModRole) - unsigned(sourceModifierRole(0))] = Word;
      if (Sarvoth::validateModifierState(State) == 2)
        return false;
      Updates.push_back({Word, I, U});
    }
  }

  const Register SourceReg = Source.getReg();
  for (const PendingUpdate &P : Updates) {
    MachineOperand &Value = P.User->getOperand(P.OpIdx);
    Value.setReg(SourceReg);
    Value.setIsKill(false);
    OperandRole ModRole;
    const int ModIdx = sourceModifierIndex(*P.User, P.OpIdx, ModRole);
    P.User->getOperand(ModIdx).setImm(P.Word);
  }
  if (!Updates.empty())
    MRI->setRegClass(SourceReg, Common);
  return MRI->use_empty(R);
}

bool SarvothGlobalModifiers::mergeCopy(MachineInstr &Copy) {
  if (!Copy.isCopy())
    return false;
  const MachineOperand &Dst = Copy.getOperand(0);
  const MachineOperand &Src = Copy.getOperand(1);
  if (Src.getSubReg() || Dst.getSubReg() || !Src.getReg().isVirtual() || !Dst.getReg().isVirtual())
    return false;
  const Register From = Src.getReg();
  unsigned Uses = 0;
  for (const MachineOperand &MO : MRI->reg_operands(From))
    Uses += !MO.isDef();
  MachineInstr *Def = MRI->getVRegDef(From);
  if (Uses != 1 || !Def || !classifyModifierInstr(*Def).isFoldable())
    return false;
  // The copy's result takes the source's register only where the classes
  // allow it.
  const Register To = Dst.getReg();
  if (!MRI->constrainRegClass(From, MRI->getRegClass(To)))
    return false;
  Copy.eraseFromParent();
  MRI->replaceRegWith(To, From);
  return true;
}

bool SarvothGlobalModifiers::runOnMachineFunction(MachineFunction &MF) {
  if (!OptSarvothGlobalMods || MF.empty())
    return false;
  MRI = &MF.getRegInfo();
  ST = &MF.getSubtarget<SarvothSubtarget>();

  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &MI : make_early_inc_range(MBB))
      mergeCopy(MI);

  bool Changed = false;
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &MI : make_early_inc_range(MBB))
      if (foldModifierInstr(MI)) {
        MI.eraseFromParent();
        Changed = true;
      }
  return Changed;
}

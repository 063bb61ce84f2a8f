//===- SarvothInstrInfo.cpp - The GPU's instructions ----------------------===//

#include "SarvothInstrInfo.h"

#include "SarvothClauseHelpers.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothMIBuilder.h"
#include "SarvothModifiers.h"
#include "SarvothSubtarget.h"

#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineMemOperand.h"
#include "llvm/CodeGen/ScheduleHazardRecognizer.h"

using namespace llvm;

#define GET_INSTRINFO_CTOR_DTOR
#include "SarvothGenInstrInfo.inc"

// The packetizer automaton over the shared itineraries: one reservation per
// execution unit and cycle.
#include "SarvothGenDFAPacketizer.inc"

namespace {

// Member ids of the modifier tables. The six comparison ids are paired up in
// reverseBranchCondition, which also tests for IdH1; IdTl goes into the destination word of stack
// accesses.
constexpr uint16_t IdEq = 77, IdGe = 87, IdGt = 88, IdH1 = 93, IdLe = 108, IdLt = 112, IdNe = 119, IdTl = 170;

/// The default word of a modifier role, as its operand holds it.
int64_t defaultOperandWord(unsigned Opcode, OperandRole Role) {
  uint64_t Word = Sarvoth::getRoleDefaultWord(Sarvoth::ModifierRoleCursor(Opcode, Role));
  // A destination operand holds its modifier word from bit 4 up, and the low four bits are a field
  // of their own, left at zero here. A default of 0x3 is therefore stored as 0x30.
  // reverseBranchCondition undoes the same shift.
  return Role == OperandRole::DstMod ? int64_t(Word << 4) : int64_t(Word);
}

/// The branch's target: its first basic-block operand.
MachineBasicBlock *branchTarget(const MachineInstr &MI) {
  for (const MachineOperand &MO : MI.explicit_operands())
    if (MO.isMBB())
      return MO.getMBB();
  // Callers must handle null: analyzeBranch then reports the block as not analyzable.
  return nullptr;
}

// Control can fall through a conditional branch, so it is a branch that is not a barrier.
bool isConditionalBranch(const MachineInstr &MI) {
  return MI.isBranch() && !MI.isBarrier() && !MI.isIndirectBranch();
}

// Lays out the condition that insertBranch and reverseBranchCondition rely on: element 0 is the
// opcode as an immediate, element k + 1 is explicit operand k. The old target block stays in the
// list and is replaced on insertion.
void buildCondition(const MachineInstr &Branch, SmallVectorImpl<MachineOperand> &Cond) {
  Cond.push_back(MachineOperand::CreateImm(Branch.getOpcode()));
  for (const MachineOperand &MO : Branch.explicit_operands()) {
    Cond.push_back(MO);
    // The copies may be inserted at another place, where the register can still be read later, so
    // a kill flag must not travel with them.
    if (Cond.back().isReg())
      Cond.back().setIsKill(false);
  }
}

// Returns the number of the lowest 32-bit register of a tuple; copyPhysReg adds piece indices to
// it. A register of one piece has no subreg_0 to ask for and stands for itself.
unsigned firstPiece(const TargetRegisterInfo &TRI, MCRegister Reg, unsigned Pieces) {
  return Pieces == 1 ? unsigned(Reg) : unsigned(TRI.getSubReg(Reg, Sarvoth::subreg_0));
}

// Indexed by 32-bit piece, lowest first. Its eight entries are the reason copyPhysReg caps the
// piece count at 8.
const unsigned PieceIndices[8] = {Sarvoth::subreg_0, Sarvoth::subreg_1, Sarvoth::subreg_2, Sarvoth::subreg_3,
                                  Sarvoth::subreg_4, Sarvoth::subreg_5, Sarvoth::subreg_6, Sarvoth::subreg_7};

} // namespace

// The generated base receives the call-frame setup and destroy pseudo-instructions, by which
// generic code recognises the bounds of a call sequence.
SarvothInstrInfo::SarvothInstrInfo(const SarvothSubtarget &ST)
    : SarvothGenInstrInfo(Sarvoth::C_CALL_SETUP_i32, Sarvoth::C_CALL_DESTROY_i32), ST(ST) {}

SarvothInstrInfo::~SarvothInstrInfo() = default;

// The builder is made on the first request and owned by this object, so the returned reference
// must not outlive it.
SarvothMIBuilder &SarvothInstrInfo::getMIBuilder() const {
  if (!MIBuilder)
    MIBuilder = std::make_unique<SarvothMIBuilder>();
  return *MIBuilder;
}

//===----------------------------------------------------------------------===//
// Operands and stack slots.
//===----------------------------------------------------------------------===//

bool Sarvoth::isZeroImmOperand(const MachineInstr &MI, OperandRole Role) {
  // The index comes from the descriptor, while an instruction may hold fewer operands than its
  // descriptor lists, so it is checked against the actual count. A missing role, a register or a
  // frame index all give false.
  int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), Role);
  if (Index < 0 || unsigned(Index) >= MI.getNumOperands())
    return false;
  const MachineOperand &MO = MI.getOperand(Index);
  return MO.isImm() && MO.getImm() == 0;
}

static const MachineOperand *operandOfRole(const MachineInstr &MI, OperandRole Role) {
  int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), Role);
  return Index < 0 || unsigned(Index) >= MI.getNumOperands() ? nullptr : &MI.getOperand(Index);
}

// Recognises the reload shape that buildStackAccess emits and returns the loaded register, or 0
// with FrameIndex untouched. A single memory operand decides whether this is a load; with none or
// several, the descriptor's flag does.
unsigned SarvothInstrInfo::isLoadFromStackSlot(const MachineInstr &MI, int &FrameIndex) const {
  bool Loads = MI.hasOneMemOperand() ? (*MI.memoperands_begin())->isLoad() : MI.mayLoad();
  if (!Loads || OperandRoleIterator(&MI.getDesc(), OperandRoleIterator::All).getRole() != OperandRole::Dst0)
    return 0;
  // The frame index must be src1 and the two sources after it zero: a non-zero one would mean that
  // the access is not simply the start of the slot.
  const MachineOperand *Address = operandOfRole(MI, sourceRole(1));
  if (!Address || !Address->isFI() || !Sarvoth::isZeroImmOperand(MI, sourceRole(2)) ||
      !Sarvoth::isZeroImmOperand(MI, sourceRole(3)))
    return 0;
  const MachineOperand *Dst = operandOfRole(MI, OperandRole::Dst0);
  if (!Dst || !Dst->isReg())
    return 0;
  FrameIndex = Address->getIndex();
  return Dst->getReg();
}

// The mirror of isLoadFromStackSlot. The stored value takes src0, so the address and the two zero
// operands sit one source later, at src2, src3 and src4.
unsigned SarvothInstrInfo::isStoreToStackSlot(const MachineInstr &MI, int &FrameIndex) const {
  bool Stores = MI.hasOneMemOperand() ? (*MI.memoperands_begin())->isStore() : MI.mayStore();
  if (!Stores)
    return 0;
  const MachineOperand *Address = operandOfRole(MI, sourceRole(2));
  if (!Address || !Address->isFI() || !Sarvoth::isZeroImmOperand(MI, sourceRole(3)) ||
      !Sarvoth::isZeroImmOperand(MI, sourceRole(4)))
    return 0;
  const MachineOperand *Value = operandOfRole(MI, sourceRole(0));
  if (!Value || !Value->isReg())
    return 0;
  FrameIndex = Address->getIndex();
  return Value->getReg();
}

// Gives {reload, spill} for an exact size in bytes: 12 yields the v3i32 pair, while 6 matches no
// row and yields {0, 0}. Callers test for 0 before building. Sizes are not rounded up, so a
// register class of a new size needs a row of its own.
std::pair<unsigned, unsigned> SarvothInstrInfo::getStackAccessOpcodes(unsigned Bytes) {
  static const struct {
    unsigned Bytes, Reload, Spill;
  } Table[] = {
      {1, Sarvoth::FMA_and_ADD_LOAD_sBI_i8_IIII, Sarvoth::FMA_and_ADD_STORE_sBI_i8_RIIII},
      {2, Sarvoth::FMA_and_ADD_LOAD_sBI_i16_IIII, Sarvoth::FMA_and_ADD_STORE_sBI_i16_RIIII},
      {4, Sarvoth::FMA_and_ADD_LOAD_sBI_i32_IIII, Sarvoth::FMA_and_ADD_STORE_sBI_i32_RIIII},
      {8, Sarvoth::FMA_and_ADD_LOAD_sBI_i64_IIII, Sarvoth::FMA_and_ADD_STORE_sBI_i64_RIIII},
      {12, Sarvoth::FMA_and_ADD_LOAD_sBI_v3i32_IIII, Sarvoth::FMA_and_ADD_STORE_sBI_v3i32_RIIII},
      {16, Sarvoth::FMA_and_ADD_LOAD_sBI_v4i32_IIII, Sarvoth::FMA_and_ADD_STORE_sBI_v4i32_RIIII},
      {20, Sarvoth::FMA_and_ADD_PSEUDO_LOAD_BI_i160_IIII, Sarvoth::FMA_and_ADD_PSEUDO_STORE_BI_i160_RIIII},
      {24, Sarvoth::FMA_and_ADD_PSEUDO_LOAD_BI_i192_IIII, Sarvoth::FMA_and_ADD_PSEUDO_STORE_BI_i192_RIIII},
      {28, Sarvoth::FMA_and_ADD_PSEUDO_LOAD_BI_i224_IIII, Sarvoth::FMA_and_ADD_PSEUDO_STORE_BI_i224_RIIII},
      {32, Sarvoth::FMA_and_ADD_PSEUDO_LOAD_BI_i256_IIII, Sarvoth::FMA_and_ADD_PSEUDO_STORE_BI_i256_RIIII},
  };
  for (auto &Row : Table)
    if (Row.Bytes == Bytes)
      return {Row.Reload, Row.Spill};
  return {0, 0};
}

// Reload: dst0, then src0 0, src1 the frame index, src2 and src3 0. Spill:
// src0 the value, src1 0, src2 the frame index, src3 and src4 0. The
// destination modifiers say "tl"; every other word holds its defaults.
void SarvothInstrInfo::buildStackAccess(MachineBasicBlock &MBB, MachineBasicBlock::iterator MI, unsigned Opcode,
                                        Register Reg, bool IsDef, bool IsKill, int FrameIndex) const {
  MachineFunction &MF = *MBB.getParent();
  MachineFrameInfo &MFI = MF.getFrameInfo();
  // The memory operand describes the whole slot with its size and alignment. Being the only one,
  // it also lets isLoadFromStackSlot and isStoreToStackSlot tell the direction of the access.
  MachineMemOperand *MMO =
      MF.getMachineMemOperand(MachinePointerInfo::getFixedStack(MF, FrameIndex),
                              IsDef ? MachineMemOperand::MOLoad : MachineMemOperand::MOStore,
                              MFI.getObjectSize(FrameIndex), MFI.getObjectAlign(FrameIndex));
  // The insertion point may be the end of the block, where there is no instruction to take a
  // location from.
  DebugLoc DL = MI != MBB.end() ? MI->getDebugLoc() : DebugLoc();
  MachineInstrBuilder B = BuildMI(MBB, MI, DL, get(Opcode));
  if (IsDef)
    B.addReg(Reg, RegState::Define);
  // A spill has one source more than a reload, the value in front, which moves the frame index
  // from src1 to src2.
  unsigned Sources = IsDef ? 4 : 5, AddressSource = IsDef ? 1 : 2;
  for (unsigned K = 0; K < Sources; ++K) {
    if (!IsDef && K == 0)
      B.addReg(Reg, getKillRegState(IsKill));
    else if (K == AddressSource)
      B.addFrameIndex(FrameIndex);
    else
      B.addImm(0);
    // Each source is followed directly by its modifier word, so a spill's operands run value,
    // word, 0, word, frame index, word, 0, word, 0, word, and then the destination word.
    B.addImm(defaultOperandWord(Opcode, sourceModifierRole(K)));
  }
  uint64_t DstWord = 0;
  const uint16_t Tl = IdTl;
  Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Opcode, OperandRole::DstMod), &Tl, 1, DstWord, true);
  // Shifted by 4 for the same reason as in defaultOperandWord.
  B.addImm(int64_t(DstWord << 4));
  B.addMemOperand(MMO);
}

void SarvothInstrInfo::storeRegToStackSlot(MachineBasicBlock &MBB, MachineBasicBlock::iterator MI,
                                           Register SrcReg, bool IsKill, int FrameIndex,
                                           const TargetRegisterClass *RC, const TargetRegisterInfo *TRI) const {
  // Only the spill size of the class selects the opcode, so classes of equal size share one
  // whatever value types they hold.
  if (unsigned Opcode = getStackAccessOpcodes(TRI->getSpillSize(*RC)).second)
    buildStackAccess(MBB, MI, Opcode, SrcReg, /*IsDef=*/false, IsKill, FrameIndex);
}

void SarvothInstrInfo::loadRegFromStackSlot(MachineBasicBlock &MBB, MachineBasicBlock::iterator MI,
                                            Register DestReg, int FrameIndex, const TargetRegisterClass *RC,
                                            const TargetRegisterInfo *TRI) const {
  if (unsigned Opcode = getStackAccessOpcodes(TRI->getSpillSize(*RC)).first)
    buildStackAccess(MBB, MI, Opcode, DestReg, /*IsDef=*/true, false, FrameIndex);
}

bool SarvothInstrInfo::isReallyTriviallyReMaterializable(const MachineInstr &MI, AAResults *AA) const {
  // Attribute loads whose memory never changes can be issued again instead of
  // keeping their result alive.
  return (Sarvoth::getInstrProperties(MI) & 0x1f) == 1 && MI.isDereferenceableInvariantLoad(AA);
}

//===----------------------------------------------------------------------===//
// Copies.
//===----------------------------------------------------------------------===//

void SarvothInstrInfo::copyPhysReg(MachineBasicBlock &MBB, MachineBasicBlock::iterator MI, const DebugLoc &DL,
                                   MCRegister DestReg, MCRegister SrcReg, bool KillSrc) const {
  // A copy onto itself needs no instruction.
  if (DestReg == SrcReg)
    return;
  const TargetRegisterInfo &TRI = *ST.getRegisterInfo();
  SarvothISAInfo &ISA = getSarvothISAInfo();
  // The class table has no entry for a register that no class holds, and none before it is filled;
  // the generic minimal class then takes over.
  const TargetRegisterClass *DstRC = ISA.getPhysRegClass(DestReg), *SrcRC = ISA.getPhysRegClass(SrcReg);
  if (!DstRC)
    DstRC = TRI.getMinimalPhysRegClass(DestReg);
  if (!SrcRC)
    SrcRC = TRI.getMinimalPhysRegClass(SrcReg);
  unsigned DstPieces = std::max(1u, TRI.getRegSizeInBits(*DstRC) / 32);
  unsigned SrcPieces = std::max(1u, TRI.getRegSizeInBits(*SrcRC) / 32);
  // The narrower side decides how much is copied: from a 128-bit tuple to a 64-bit one, min(4, 2)
  // = 2 pieces move. Registers below 32 bits count as one piece.
  unsigned Pieces = std::min(std::min(DstPieces, SrcPieces), 8u);

  int64_t SrcWord = defaultOperandWord(Sarvoth::FMA_MOV_i32_R, OperandRole::Src0Mod);
  int64_t DstWord = defaultOperandWord(Sarvoth::FMA_MOV_i32_R, OperandRole::DstMod);
  SmallVector<std::pair<unsigned, unsigned>, 8> Moves; // {destination, source}
  // With equal classes and no overlap no move can destroy a later source, so the order is free and
  // the pieces can be named by sub-register index.
  if (DstRC == SrcRC && !TRI.regsOverlap(DestReg, SrcReg)) {
    if (Pieces == 1)
      Moves.push_back({DestReg, SrcReg});
    else
      for (unsigned K = Pieces; K-- > 0;)
        Moves.push_back({TRI.getSubReg(DestReg, PieceIndices[K]), TRI.getSubReg(SrcReg, PieceIndices[K])});
  } else {
    // Overlapping tuples: read every source piece before it is overwritten.
    unsigned S = firstPiece(TRI, SrcReg, SrcPieces), D = firstPiece(TRI, DestReg, DstPieces);
    // The copy runs away from the overlap. With the source at R0 and the destination at R1, two
    // pieces go as R2 from R1, then R1 from R0; the other order would overwrite R1 before it is
    // read. When the source lies higher, ascending order is the right one. The sums S + K and D +
    // K need the 32-bit registers to be numbered consecutively.
    for (unsigned I = 0; I < Pieces; ++I) {
      unsigned K = S < D ? Pieces - 1 - I : I;
      Moves.push_back({D + K, S + K});
    }
  }
  for (unsigned I = 0; I < Moves.size(); ++I) {
    bool Last = I + 1 == Moves.size();
    // A lone move carries the kill flag on its own source. With several moves the flag goes on the
    // implicit use of the whole tuple instead.
    MachineInstrBuilder B = BuildMI(MBB, MI, DL, get(Sarvoth::FMA_MOV_i32_R), Moves[I].first)
                                .addReg(Moves[I].second, getKillRegState(KillSrc && Moves.size() == 1))
                                .addImm(SrcWord)
                                .addImm(DstWord);
    // The implicit operands tie each partial move to the full tuples for liveness: the destination
    // counts as defined as a whole, and the source stays alive up to the last move, which alone
    // may kill it.
    if (Moves.size() > 1) {
      B.addReg(DestReg, RegState::ImplicitDefine);
      B.addReg(SrcReg, RegState::Implicit | getKillRegState(KillSrc && Last));
    }
  }
}

//===----------------------------------------------------------------------===//
// Branches.
//===----------------------------------------------------------------------===//

bool SarvothInstrInfo::analyzeBranch(MachineBasicBlock &MBB, MachineBasicBlock *&TBB, MachineBasicBlock *&FBB,
                                     SmallVectorImpl<MachineOperand> &Cond, bool) const {
  // A false result means the ending was understood, true that it must be left alone. False with
  // TBB and Cond unset says that control falls through, which is also the answer for an empty
  // block.
  MachineBasicBlock::iterator I = MBB.getLastNonDebugInstr();
  if (I == MBB.end())
    return false;
  // Returns are tested before calls, so an instruction that is both is not mistaken for a
  // fall-through.
  if (I->isBundle() || I->isReturn() || I->isIndirectBranch())
    return true;
  if (I->isCall() || !I->isBranch())
    return false;

  // Debug instructions are skipped here and below, so that they cannot change the outcome.
  // HasPrevious stays false when nothing else precedes the last branch.
  MachineBasicBlock::iterator P = I;
  bool HasPrevious = false;
  while (P != MBB.begin()) {
    --P;
    if (!P->isDebugInstr()) {
      HasPrevious = true;
      break;
    }
  }
  if (HasPrevious && P->isTerminator() && !isPredicated(*P)) {
    bool ThirdTerminator = false;
    for (MachineBasicBlock::iterator Q = P; Q != MBB.begin();) {
      --Q;
      if (Q->isDebugInstr())
        continue;
      ThirdTerminator = Q->isTerminator();
      break;
    }
    // The one accepted pair is a conditional branch followed by an unconditional jump, with no
    // further terminator before it.
    if (P->isIndirectBranch() || ThirdTerminator || !I->isBarrier() || !isConditionalBranch(*P))
      return true;
    TBB = branchTarget(*P);
    FBB = branchTarget(*I);
    if (!TBB || !FBB)
      return true;
    buildCondition(*P, Cond);
    return false;
  }
  // A lone unconditional jump: Cond stays empty, and the block counts as understood only if a
  // target was found.
  if (I->isBarrier()) {
    TBB = branchTarget(*I);
    return !TBB;
  }
  if (isConditionalBranch(*I)) {
    // FBB is left unset here, which tells the caller that the false path falls through to the next
    // block.
    TBB = branchTarget(*I);
    if (!TBB)
      return true;
    buildCondition(*I, Cond);
    return false;
  }
  return true;
}

unsigned SarvothInstrInfo::removeBranch(MachineBasicBlock &MBB, int *BytesRemoved) const {
  unsigned Removed = 0;
  // Two is the most that analyzeBranch accepts at the end of a block. The last instruction is
  // looked up again each round because erasing it invalidates the iterator.
  for (; Removed < 2; ++Removed) {
    MachineBasicBlock::iterator I = MBB.getLastNonDebugInstr();
    if (I == MBB.end() || !I->isBranch())
      break;
    I->eraseFromParent();
  }
  // Four bytes per branch, the same measure as in insertBranch, so that a removal and a matching
  // insertion cancel out.
  if (BytesRemoved)
    *BytesRemoved = Removed * 4;
  return Removed;
}

unsigned SarvothInstrInfo::insertBranch(MachineBasicBlock &MBB, MachineBasicBlock *TBB, MachineBasicBlock *FBB,
                                        ArrayRef<MachineOperand> Cond, const DebugLoc &DL, int *BytesAdded) const {
  // A call ends its block whether or not it is marked as a terminator.
  MachineBasicBlock::iterator First = MBB.getFirstTerminator();
  if (First == MBB.end())
    First = MBB.getLastNonDebugInstr();
  unsigned Added = 0;
  // Appends at the end of the block, so the conditional branch must be built before the jump to
  // FBB.
  auto jumpTo = [&](MachineBasicBlock *Target) {
    BuildMI(&MBB, DL, get(Sarvoth::ADD_JUMP_I))
        .addMBB(Target)
        .addImm(defaultOperandWord(Sarvoth::ADD_JUMP_I, OperandRole::Src0Mod))
        .addImm(defaultOperandWord(Sarvoth::ADD_JUMP_I, OperandRole::DstMod));
    ++Added;
  };
  if (First != MBB.end() && First->isCall()) {
    // Nothing goes after a call that ends the block.
  } else if (Cond.empty()) {
    if (TBB)
      jumpTo(TBB);
  } else if (Cond.front().isImm() && Cond.front().getImm() >= 0 &&
             Cond.front().getImm() < int64_t(Sarvoth::INSTRUCTION_LIST_END)) {
    // Rebuilds the branch saved by buildCondition: element 0 supplies the opcode and the rest its
    // operands in order, with TBB put in place of the old target.
    MachineInstrBuilder B = BuildMI(&MBB, DL, get(unsigned(Cond.front().getImm())));
    for (const MachineOperand &MO : Cond.drop_front()) {
      if (MO.isMBB())
        B.addMBB(TBB);
      else
        B.add(MO);
    }
    ++Added;
    // Without FBB the false path falls through. With both targets two instructions are added and 8
    // bytes reported.
    if (FBB)
      jumpTo(FBB);
  }
  if (BytesAdded)
    *BytesAdded = Added * 4;
  return Added;
}

// Returns true when the condition cannot be reversed. Cond is written only by the last step, so it
// is unchanged in every such case.
bool SarvothInstrInfo::reverseBranchCondition(SmallVectorImpl<MachineOperand> &Cond) const {
  if (Cond.empty() || !Cond.front().isImm() || Cond.front().getImm() < 0 ||
      Cond.front().getImm() >= int64_t(Sarvoth::INSTRUCTION_LIST_END))
    return true;
  unsigned Opcode = Cond.front().getImm();
  // The base opcode makes the tests below hold for every operand variant of a branch.
  unsigned Base = getSarvothISAInfo().getBaseOpcode(Opcode);
  const MCInstrDesc &Desc = get(Opcode);
  // Operand k of the branch is element k + 1 of the condition.
  auto word = [&](OperandRole Role) -> MachineOperand * {
    int Index = OperandRoleIterator::indexOfRole(Desc, Role);
    if (Index < 0 || unsigned(Index) + 1 >= Cond.size() || !Cond[Index + 1].isImm())
      return nullptr;
    return &Cond[Index + 1];
  };
  MachineOperand *Dst = word(OperandRole::DstMod);
  if (!Dst)
    return true;
  uint64_t Raw = Dst->getImm();
  // The unset marker is stored without the shift, so it is compared before shifting, with the four
  // low bits masked off. An unset word is then replaced by the role's default, since the default
  // may itself name the condition to reverse.
  uint64_t DstWord = (Raw & ~uint64_t(0xF)) == Sarvoth::UnsetModifierWord ? Sarvoth::UnsetModifierWord : Raw >> 4;
  Sarvoth::ModifierRoleCursor Cursor(Opcode, OperandRole::DstMod);
  if (DstWord == Sarvoth::UnsetModifierWord)
    DstWord = Sarvoth::getRoleDefaultWord(Cursor);

  // Exactly one comparison condition among the word's members.
  static const std::pair<uint16_t, uint16_t> Opposites[] = {{IdEq, IdNe}, {IdNe, IdEq}, {IdGe, IdLt},
                                                            {IdLt, IdGe}, {IdGt, IdLe}, {IdLe, IdGt}};
  unsigned Found = 0, Condition = 0, Slot = 0;
  for (Sarvoth::ModifierWordIterator It(Cursor, DstWord); !It.atEnd(); ++It)
    for (auto &O : Opposites)
      if (It.getMember() == O.first) {
        ++Found;
        Condition = O.first;
        Slot = It.getSlot();
      }
  // With no condition there is nothing to reverse, and with several, changing one field would not
  // negate the branch.
  if (Found != 1)
    return true;
  // A NaN operand makes both "less" and "greater or equal" false, so swapping them would not
  // negate the test. Only equal and not equal are exact opposites for floats.
  bool Float = Base == Sarvoth::ADD_BRANCH_f32_RRR || Base == Sarvoth::ADD_BRANCH_f16_RRR;
  if (Float && Condition != IdEq && Condition != IdNe)
    return true;
  bool BranchZ16 = Base == Sarvoth::ADD_BRANCHZ_i16_RR || Base == Sarvoth::ADD_BRANCHZ_s16_RR ||
                   Base == Sarvoth::ADD_BRANCHZ_f16_RR;
  // With this feature set, a 16-bit BRANCHZ whose src0 word contains IdH1 keeps its condition. A
  // missing src0 word is treated as unset.
  if (BranchZ16 && ST.getFeatureBits()[Sarvoth::Feature58_HwIssueTjux753]) {
    MachineOperand *Src0 = word(OperandRole::Src0Mod);
    uint64_t Src0Word = Src0 ? uint64_t(Src0->getImm()) : Sarvoth::UnsetModifierWord;
    for (Sarvoth::ModifierWordIterator It(Sarvoth::ModifierRoleCursor(Opcode, OperandRole::Src0Mod), Src0Word);
         !It.atEnd(); ++It)
      if (It.getMember() == IdH1)
        return true;
  }
  unsigned Opposite = 0;
  for (auto &O : Opposites)
    if (O.first == Condition)
      Opposite = O.second;
  // The slot found above gives the family and the place of the field. The opposite must belong to
  // the same family, since it is written into the same bits; a negative value means that it does
  // not.
  const SarvothFamilySlot &S = Sarvoth::getModifierEntry(Slot);
  int Value = Sarvoth::getMemberValue(S.Family, Opposite);
  if (Value < 0)
    return true;
  // A family 3 bits wide at position 4 gives (8 - 1) << 4 = 0x70. The old value is cleared before
  // the new one is put in, and the other families of the word keep theirs.
  uint64_t Mask = ((uint64_t(1) << Sarvoth::getModifierFamily(S.Family).Width) - 1) << S.WordPosition;
  DstWord = (DstWord & ~Mask) | uint64_t(Value) << S.WordPosition;
  // Puts the word back in operand form with the original low four bits. A word that was unset
  // thereby becomes an explicit one.
  Dst->setImm(int64_t(DstWord << 4 | (Raw & 0xF)));
  return false;
}

//===----------------------------------------------------------------------===//
// Scheduling.
//===----------------------------------------------------------------------===//

bool SarvothInstrInfo::isSchedulingBoundary(const MachineInstr &MI, const MachineBasicBlock *,
                                            const MachineFunction &) const {
  // Debug values must not split a scheduling region, or the schedule would differ with debug
  // information.
  if (MI.isDebugValue())
    return false;
  // Instructions must not be moved across terminators or labels. A call is a boundary only if it
  // is also a terminator.
  return MI.isTerminator() || MI.isEHLabel() || MI.isGCLabel();
}

// The subtarget passed in must be a SarvothSubtarget, as the cast is unchecked. The caller owns
// the returned automaton.
DFAPacketizer *SarvothInstrInfo::CreateTargetScheduleState(const TargetSubtargetInfo &STI) const {
  const InstrItineraryData *II = STI.getInstrItineraryData();
  return static_cast<const SarvothSubtarget &>(STI).createDFAPacketizer(II);
}

ScheduleHazardRecognizer *SarvothInstrInfo::CreateTargetPostRAHazardRecognizer(const InstrItineraryData *,
                                                                               const ScheduleDAG *) const {
  // The base recognizer reports no hazards, so this pass inserts no delays. The caller takes
  // ownership.
  return new ScheduleHazardRecognizer();
}

// False means "not proven disjoint", the conservative answer. The query that uses alias analysis
// is Sarvoth::areMemAccessesDisjoint.
bool SarvothInstrInfo::areMemAccessesTriviallyDisjoint(const MachineInstr &, const MachineInstr &) const {
  return false;
}

// Returns true only on proof; without alias analysis, or unless each instruction has exactly one
// memory operand, the accesses count as possibly overlapping.
bool Sarvoth::areMemAccessesDisjoint(const MachineInstr &MIa, const MachineInstr &MIb, AAResults *AA) {
  if (!AA || !MIa.hasOneMemOperand() || !MIb.hasOneMemOperand())
    return false;
  const MachineMemOperand *A = *MIa.memoperands_begin(), *B = *MIb.memoperands_begin();
  // LLVM's alias analysis needs a pointer for every location, so an access
  // without an IR value cannot be asked about.
  if (!A->getValue() || !B->getValue())
    return false;
  // The locations have no known extent in either direction, so the offsets of the memory operands
  // need not be considered. The price is precision: two separate fields reached from one pointer
  // are not reported as disjoint.
  MemoryLocation LA(A->getValue(), LocationSize::beforeOrAfterPointer(), A->getAAInfo());
  MemoryLocation LB(B->getValue(), LocationSize::beforeOrAfterPointer(), B->getAAInfo());
  return AA->isNoAlias(LA, LB);
}

//===----------------------------------------------------------------------===//
// Operand target flags.
//===----------------------------------------------------------------------===//

bool SarvothInstrInfo::verifyInstruction(const MachineInstr &MI, StringRef &ErrInfo) const {
  // A null result means the instruction is valid. ErrInfo refers to the returned text without
  // copying it, so the text must outlive this call.
  if (const char *Problem = Sarvoth::verifyInstruction(MI)) {
    ErrInfo = Problem;
    return false;
  }
  return true;
}

std::pair<unsigned, unsigned> SarvothInstrInfo::decomposeMachineOperandsTargetFlags(unsigned TF) const {
  // All of the flag value is the direct part; there are no bitmask flags, hence the 0.
  return {TF, 0};
}

ArrayRef<std::pair<unsigned, const char *>>
SarvothInstrInfo::getSerializableDirectMachineOperandTargetFlags() const {
  // The names under which MIR text prints and parses these flags. The array is static because the
  // returned ArrayRef only points at it.
  static const std::pair<unsigned, const char *> Flags[] = {{MO_W0, ".w0"}, {MO_W1, ".w1"}};
  return Flags;
}

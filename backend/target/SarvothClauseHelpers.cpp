//===- SarvothClauseHelpers.cpp - Questions about a formed clause ---------===//

#include "SarvothClauseHelpers.h"

#include "SarvothISAInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"
#include "SarvothShaderFlow.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/raw_ostream.h"

#include <cassert>

using namespace llvm;

namespace {

/// Field 1 is clause formation's "32-bit clause" mark, no field of the word.
constexpr int32_t Mark32BitField = 1;

/// The clause header after a bundle head.
MachineInstr &headerOf(const MachineInstr &MI) {
  // Instruction-level iterators are used because the header sits inside the bundle, where a bundle
  // iterator would step over it.
  auto It = std::next(MI.getIterator());
  // The end test has to come first, since the later tests dereference the iterator. Builds without
  // asserts have no such check, so callers must pass a head that has a header behind it.
  assert(It != MI.getParent()->instr_end() && It->getNumOperands() && It->getOperand(0).isImm() &&
         "a clause starts with its header");
  // Dropping const lets the readers and the setters share this one lookup.
  return const_cast<MachineInstr &>(*It);
}

void storeHeaderWord(const MachineInstr &MI, uint64_t Word) {
  headerOf(MI).getOperand(0).setImm(int64_t(Word));
}

/// The clause's instructions after its header, in order.
template <typename Fn> void forEachClauseInstr(const MachineInstr &MI, Fn Visit) {
  // For a head followed by header, A and B, the visitor sees A then B. It returns false to stop
  // the walk early.
  const MachineBasicBlock &MBB = *MI.getParent();
  auto It = std::next(MI.getIterator());
  // Guards the increment below, which would otherwise step past the end of the block.
  if (It == MBB.instr_end())
    return;
  for (++It; It != MBB.instr_end() && It->isBundledWithPred(); ++It)
    if (!Visit(*It))
      return;
}

/// The last instruction of a block that does not continue a bundle.
const MachineInstr *lastBundleHead(const MachineBasicBlock &MBB) {
  // Walking backwards passes the members of a trailing bundle until its head turns up; an
  // unbundled trailing instruction is returned as it is.
  for (auto It = MBB.instr_rbegin(), End = MBB.instr_rend(); It != End; ++It)
    if (!It->isBundledWithPred())
      return &*It;
  return nullptr;
}

// Properties pack several values. In 0x283 the low five bits are 3, so it is a message; bit 7 is
// set, so there is a staging operand; bits 8 to 10 give operand index 2.
bool isMessageType(unsigned Properties) { return (Properties & 0x1F) <= 15; }
bool hasStagingOperand(unsigned Properties) { return Properties & 0x80; }
unsigned stagingIndex(unsigned Properties) { return Properties >> 8 & 7; }

} // namespace

uint64_t Sarvoth::getClauseHeaderWord(const MachineInstr &MI) {
  return uint64_t(headerOf(MI).getOperand(0).getImm());
}

void Sarvoth::setClauseFlag(MachineInstr &MI, int32_t FieldId, uint64_t Value) {
  if (FieldId == Mark32BitField)
    return;
  storeHeaderWord(MI, ShaderFlow::setFieldValue(getClauseHeaderWord(MI), FieldId, Value));
}

// Unlike setClauseFlag, this takes a list of values and treats a rejected one as fatal. The header
// is written only after the message is known to be empty.
void Sarvoth::setClauseFlagIfNeeded(MachineInstr &MI, int32_t FieldId, ArrayRef<int64_t> Values) {
  if (FieldId == Mark32BitField)
    return;
  std::string Message;
  uint64_t Word = ShaderFlow::setField(getClauseHeaderWord(MI), FieldId, Values, Message);
  if (!Message.empty()) {
    errs() << Message << "\n\n";
    // Does not return, so the store below never sees a rejected word. The false argument turns off
    // the crash diagnostics.
    report_fatal_error("internal compiler error: invalid clause header", false);
  }
  storeHeaderWord(MI, Word);
}

// Adds to the waits already present: 0b0001 with Bits 0b0100 becomes 0b0101. Repeating a call
// changes nothing.
void Sarvoth::addClauseDependencyWait(MachineInstr &MI, uint64_t Bits) {
  uint64_t Header = getClauseHeaderWord(MI);
  uint64_t Waits = uint64_t(ShaderFlow::getField(Header, ShaderFlow::DependencyWait));
  storeHeaderWord(MI, ShaderFlow::setFieldValue(Header, ShaderFlow::DependencyWait, Waits | Bits));
}

// Stops at the first message in the clause. MessageInstr is written only when one is found, so
// callers set it to null beforehand.
unsigned Sarvoth::getInstrClauseFlags(const MachineInstr &MI, const MachineInstr *&MessageInstr) {
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  // The instructions of the tuple being read; a message is decided once its
  // ADD-slot instruction is seen.
  SmallVector<const MachineInstr *, 2> Tuple;
  unsigned Result = NoMessageProperties;
  forEachClauseInstr(MI, [&](const MachineInstr &I) {
    switch (ISA.getUnitSlotClass(I.getOpcode())) {
    // Skipped without disturbing the tuple being gathered.
    case 3:
      return true;
    case 1: {
      Tuple.push_back(&I);
      unsigned Properties = getMessageKind(Tuple);
      if (isMessageType(Properties)) {
        MessageInstr = &I;
        Result = Properties;
        return false;
      }
      // Not a message, so the next tuple must start empty or it would be judged with these
      // instructions.
      Tuple.clear();
      return true;
    }
    case 0:
      // Joins only as the second entry. With an empty tuple it falls through to become the first,
      // and with two entries already held it is ignored.
      if (Tuple.size() == 1) {
        Tuple.push_back(&I);
        return true;
      }
      break;
    default:
      break;
    }
    if (Tuple.empty())
      Tuple.push_back(&I);
    return true;
  });
  return Result;
}

// Accepts only a staging operand that the message defines. Reg is left untouched when the result
// is false.
bool Sarvoth::getStagingRegister(Register &Reg, const MachineInstr &MI, unsigned Properties) {
  if (!hasStagingOperand(Properties) || stagingIndex(Properties) >= MI.getNumOperands())
    return false;
  const MachineOperand &MO = MI.getOperand(stagingIndex(Properties));
  if (!MO.isReg() || !MO.isDef())
    return false;
  Reg = MO.getReg();
  return true;
}

// Finds the staging register the message reads. A plain use is returned directly; a definition
// counts only when tied, and then the register comes from the tied use. An untied definition is
// purely written, so it yields false.
bool Sarvoth::getStagingOperandInfo(Register &Reg, const MachineInstr &MI, unsigned Properties) {
  unsigned Index = stagingIndex(Properties);
  if (!hasStagingOperand(Properties) || Index >= MI.getNumOperands())
    return false;
  const MachineOperand &MO = MI.getOperand(Index);
  if (!MO.isReg())
    return false;
  if (MO.isDef()) {
    if (!MO.isTied())
      return false;
    Reg = MI.getOperand(MI.findTiedOperandIdx(Index)).getReg();
    return true;
  }
  Reg = MO.getReg();
  return true;
}

bool Sarvoth::hasStagingRead(const MachineInstr &MI) {
  const MachineInstr *Message = nullptr;
  unsigned Properties = getInstrClauseFlags(MI, Message);
  Register Reg;
  // Message is tested first because it stays null when the clause has no message.
  return Message && isMessageType(Properties) && getStagingRegister(Reg, *Message, Properties);
}

bool Sarvoth::getStagingOperand(const MachineInstr &MI) {
  const MachineInstr *Message = nullptr;
  unsigned Properties = getInstrClauseFlags(MI, Message);
  Register Reg;
  return Message && isMessageType(Properties) && getStagingOperandInfo(Reg, *Message, Properties);
}

// MI must be the bundle head itself, as the comparison is by address. A C_EOS in an earlier clause
// of the block does not count.
bool Sarvoth::isEndOfShaderClause(const MachineInstr &MI) {
  if (lastBundleHead(*MI.getParent()) != &MI)
    return false;
  bool EndsShader = false;
  forEachClauseInstr(MI, [&](const MachineInstr &I) {
    EndsShader = I.getOpcode() == C_EOS;
    return !EndsShader;
  });
  return EndsShader;
}

// Gives the first branch other than C_EOS, or null when there is none.
const MachineInstr *Sarvoth::findClauseBranch(const MachineInstr &MI) {
  const MachineInstr *Branch = nullptr;
  forEachClauseInstr(MI, [&](const MachineInstr &I) {
    if (I.isBranch() && I.getOpcode() != C_EOS)
      Branch = &I;
    return !Branch;
  });
  return Branch;
}

// True only if control cannot fall through past the branch, so a conditional branch gives false,
// as does a clause without one.
bool Sarvoth::isClauseBranchBarrier(const MachineInstr &MI) {
  const MachineInstr *Branch = findClauseBranch(MI);
  if (!Branch)
    return false;
  const TargetInstrInfo &TII = *MI.getMF()->getSubtarget().getInstrInfo();
  return TII.get(Branch->getOpcode()).isBarrier();
}

// BaseOpcode is set as soon as a first instruction is found, even if the result is then false; the
// earlier returns leave it alone.
bool Sarvoth::isViewportTransformClause(const MachineInstr &MI, unsigned &BaseOpcode) {
  const MachineBasicBlock &MBB = *MI.getParent();
  // Trailing debug instructions are ignored, and for a bundle this yields its head, which is what
  // MI is compared with.
  auto Last = MBB.getLastNonDebugInstr();
  if (Last == MBB.end() || &*Last != &MI)
    return false;
  const MachineInstr *First = nullptr;
  forEachClauseInstr(MI, [&](const MachineInstr &I) {
    First = &I;
    return false;
  });
  if (!First)
    return false;
  BaseOpcode = getSarvothISAInfo().getBaseOpcode(First->getOpcode());
  return isViewportTransformStore(BaseOpcode) || isViewportTransformR58R59(BaseOpcode);
}

bool Sarvoth::hasComputedLod(const MachineInstr &MI) {
  const MCInstrDesc &Desc = MI.getDesc();
  int Index;
  // The modifier word is taken to be the last operand, unless there are only definitions. One
  // definition and five operands give index 4; one definition alone gives -1.
  if (isTargetOpcode(MI.getOpcode()))
    Index = MI.getNumOperands() > Desc.getNumDefs() ? int(MI.getNumOperands()) - 1 : -1;
  else
    Index = OperandRoleIterator::indexOfRole(Desc, OperandRole::DstMod);
  // The sign is checked before the cast, which would turn -1 into a huge index.
  if (Index < 0 || unsigned(Index) >= MI.getNumOperands() || !MI.getOperand(Index).isImm())
    return false;
  // Looked up once, on the first call that gets this far, then reused.
  static const unsigned ComputedLod = lookupModifierName("computed_lod");
  constexpr unsigned LodFamily = 100;
  uint64_t Word = uint64_t(MI.getOperand(Index).getImm()) >> 4;
  return hasModifier(ModifierRoleCursor(MI.getOpcode(), OperandRole::DstMod), Word, LodFamily, ComputedLod);
}

//===- ExpansionInterpreter.cpp - Running expanded pseudos on values ------===//

#include "ExpansionInterpreter.h"

#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothMIBuilder.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/IR/Constants.h"

#include "cfold_arith.h"
#include "cfold_compare.h"
#include "cfold_convert.h"
#include "cfold_format.h"
#include "cfold_instance.h"
#include "cfold_minmax.h"
#include "cfold_scale.h"
#include "cfold_table.h"
#include "cfold_value.h"
#include "cfold_variant.h"

#include <initializer_list>

using namespace llvm;
namespace M = llvm::SarvothMod;

namespace sarvoth_test {
namespace {

// Runs a machine function on concrete values, so that an expanded sequence can be checked by its
// result. The caller sets input registers, runs the function and reads registers back. The run
// walks the blocks from the first one and hands over one instruction at a time; each step gathers
// the sources, decodes the modifiers, computes the result with the cfold model and stores it. An
// opcode or modifier without a model ends the run with a message instead of a wrong value. The
// register description is kept in this file-wide pointer, which the run sets and the subregister
// helpers need.
const TargetRegisterInfo *TRI = nullptr;

// Subregister offsets come in bits; a part that starts at bit 64 is word 2. Index 0 means the
// whole register and does not touch TRI. Any other index needs TRI, so run() has to come first.
unsigned wordOffset(unsigned SubReg) { return SubReg ? TRI->getSubRegIdxOffset(SubReg) / 32 : 0; }
// The whole register counts as 8 words, the size of a stored value, whatever its class. Copying
// the unused words does no harm.
unsigned wordCount(unsigned SubReg) { return SubReg ? TRI->getSubRegIdxSize(SubReg) / 32 : 8; }

/// The modifier codes set in Role's word of MI among Candidates, decoded
/// through the description; false when the word holds anything else.
bool decodeRole(const MachineInstr &MI, OperandRole Role, std::initializer_list<uint16_t> Candidates,
                SmallVectorImpl<uint16_t> &Set) {
  int Index = OperandRoleIterator::indexOfRole(MI.getDesc(), Role);
  // An instruction without this operand has no such modifiers, which counts as decoded with
  // nothing set.
  if (Index < 0)
    return true;
  const MachineOperand &MO = MI.getOperand(Index);
  if (!MO.isImm())
    return false;
  uint64_t Word = uint64_t(MO.getImm());
  // The destination word carries its modifiers above the low four bits. Those four are dropped
  // here and take no part in the check at the end.
  if (Role == OperandRole::DstMod)
    Word >>= 4;
  Sarvoth::ModifierRoleCursor Cursor(MI.getOpcode(), Role);
  for (uint16_t Code : Candidates)
    for (unsigned F = 0, E = Sarvoth::getNumModifierFamilies(); F < E; ++F) {
      // A code is looked up only in families that list it as a member. The first family in which
      // it is set ends the search, so a code enters Set once at most.
      bool Member = false;
      for (const SarvothModifierMember &Mem : Sarvoth::getFamilyMembers(F))
        Member |= Mem.Id == Code;
      if (Member && Sarvoth::hasModifier(Cursor, Word, F, Code)) {
        Set.push_back(Code);
        break;
      }
    }
  // Encodes the codes just found and compares the outcome with the word. A modifier outside
  // Candidates is missing from the new encoding, so the two differ and the instruction is refused
  // instead of being run with the modifier ignored.
  uint64_t Canonical = 0;
  if (Sarvoth::encodeModifiers(Cursor, Set, Canonical, true).first)
    return false;
  return Canonical == Word;
}

bool has(ArrayRef<uint16_t> Set, uint16_t Code) { return llvm::is_contained(Set, Code); }

cfold_rounding_mode roundingOf(ArrayRef<uint16_t> Set) {
  if (has(Set, M::round_zero))
    return CFOLD_ROUND_TZ;
  if (has(Set, M::round_up))
    return CFOLD_ROUND_UP;
  if (has(Set, M::round_down))
    return CFOLD_ROUND_DOWN;
  // No rounding code means CFOLD_ROUND_TE, the mode that is also passed directly for opcodes that
  // take no rounding modifier.
  return CFOLD_ROUND_TE;
}

/// The condition of Set among the integer and float comparisons; 0 for none.
uint16_t conditionOf(ArrayRef<uint16_t> Set) {
  // The first match in this order wins. Callers use the 0 returned for no match as a test that a
  // condition is present.
  for (uint16_t C : {M::eq, M::ne, M::lt, M::le, M::gt, M::ge})
    if (has(Set, C))
      return C;
  return 0;
}

bool compareWide(uint16_t Condition, bool Signed, uint64_t A, uint64_t B) {
  if (Signed) {
    // Flipping the top bit turns signed order into unsigned order: -1 becomes 0x7fffffffffffffff
    // and 0 becomes 0x8000000000000000, so -1 is still less. Equality is not affected.
    A ^= uint64_t(1) << 63;
    B ^= uint64_t(1) << 63;
  }
  switch (Condition) {
  case M::eq: return A == B;
  case M::ne: return A != B;
  case M::lt: return A < B;
  case M::le: return A <= B;
  case M::gt: return A > B;
  // The default is ge. Callers have already refused an instruction without a condition, so no
  // other code arrives here.
  default: return A >= B;
  }
}

bool compareInts(uint16_t Condition, bool Signed, uint32_t A, uint32_t B) {
  // Extending by the signedness keeps the 32-bit order in 64 bits. 0xffffffff becomes -1 when
  // signed and 4294967295 when not, so one comparison serves both widths.
  auto extend = [&](uint32_t V) { return Signed ? uint64_t(int64_t(int32_t(V))) : uint64_t(V); };
  return compareWide(Condition, Signed, extend(A), extend(B));
}

/// A float comparison through the model's equal, less and less-or-equal.
template <typename T>
bool compareByModel(uint16_t Condition, T A, T B, int (*Eq)(T, T), int (*Lt)(T, T), int (*Le)(T, T)) {
  // Greater-than swaps the operands of Lt and does not negate Le. With a NaN operand, where
  // ordered comparisons are false, a negated Le would wrongly report greater. Only ne is a
  // negation, as it should be true for a NaN.
  switch (Condition) {
  case M::eq: return Eq(A, B);
  case M::ne: return !Eq(A, B);
  case M::lt: return Lt(A, B);
  case M::le: return Le(A, B);
  case M::gt: return Lt(B, A);
  default: return Le(B, A);
  }
}

bool compareFloats(uint16_t Condition, uint32_t A, uint32_t B) {
  return compareByModel<uint32_t>(Condition, A, B, cfold_cmp_eq_f32, cfold_cmp_lt_f32, cfold_cmp_le_f32);
}

/// The float result clamped to [0, 1], [0, inf) or [-1, 1] by the model
/// ([0, 1] as [0, inf) and then at most 1).
uint32_t clampOf(ArrayRef<uint16_t> Set, uint32_t R) {
  if (has(Set, M::clamp_0_1)) {
    // 0x3F800000 is 1.0. The lower bound is applied first, then the upper: -3.0 becomes 0 and 2.0
    // becomes 1.0.
    R = cfold_clamp_0_inf_f32(R);
    return cfold_cmp_lt_f32(0x3F800000, R) ? 0x3F800000 : R;
  }
  if (has(Set, M::clamp_0_inf))
    return cfold_clamp_0_inf_f32(R);
  if (has(Set, M::clamp_m1_1))
    return cfold_clamp_m1_1_f32(R);
  return R;
}

/// Lane-wise C - A * B, or A - B, or A * B on lanes of Bits bits.
enum class LaneOp { RSub, Sub, Mul };
uint32_t lanes(unsigned Bits, LaneOp Op, uint32_t A, uint32_t B, uint32_t C) {
  // The full-width mask is written out because a shift of a 32-bit value by 32 is undefined.
  uint32_t R = 0, Mask = Bits == 32 ? ~0u : (1u << Bits) - 1;
  for (unsigned Shift = 0; Shift < 32; Shift += Bits) {
    uint32_t X = A >> Shift & Mask, Y = B >> Shift & Mask, Z = C >> Shift & Mask;
    uint32_t L = Op == LaneOp::RSub ? Z - X * Y : Op == LaneOp::Sub ? X - Y : X * Y;
    // Each lane is cut to its width before it is put back, so no borrow or carry reaches its
    // neighbour. With 8-bit lanes 0x0100 - 0x0001 gives 0x01ff, where a plain subtraction gives
    // 0x00ff.
    R |= (L & Mask) << Shift;
  }
  return R;
}

/// The integer lane operations by base opcode.
struct LaneRow {
  unsigned Opcode;
  LaneOp Op;
  unsigned Bits;
};
// Holds the opcodes that take plain lanes and no modifiers, keyed by base opcode. step() consults
// the table after its own cases, so an opcode that has a case there would not reach its row.
constexpr LaneRow LaneRows[] = {
    {Sarvoth::FMA_IMRSUB_i32_RRR, LaneOp::RSub, 32}, {Sarvoth::FMA_IMRSUB_v2i16_RRR, LaneOp::RSub, 16},
    {Sarvoth::FMA_IMRSUB_v4i8_RRR, LaneOp::RSub, 8}, {Sarvoth::FMA_ISUB_i32_RR, LaneOp::Sub, 32},
    {Sarvoth::FMA_ISUB_v2i16_RR, LaneOp::Sub, 16},   {Sarvoth::FMA_ISUB_v4i8_RR, LaneOp::Sub, 8},
    {Sarvoth::FMA_IMUL_i32_RR, LaneOp::Mul, 32},     {Sarvoth::FMA_IMUL_v2i16_RR, LaneOp::Mul, 16},
    {Sarvoth::FMA_IMUL_v4i8_RR, LaneOp::Mul, 8},
};

const LaneRow *findLaneRow(unsigned Base) {
  for (const LaneRow &Row : LaneRows)
    if (Row.Opcode == Base)
      return &Row;
  // Null makes step() report the opcode as not modelled.
  return nullptr;
}

} // namespace

void ExpansionInterpreter::set(Register Reg, uint64_t V) {
  Value &Slot = Regs[Reg.id()];
  // Clears the whole register first, so that words 2 to 7 do not keep an earlier, wider value.
  Slot = Value();
  Slot.Words[0] = uint32_t(V);
  Slot.Words[1] = uint32_t(V >> 32);
}

uint32_t ExpansionInterpreter::word(Register Reg, unsigned SubReg) const {
  auto It = Regs.find(Reg.id());
  // A register nobody has written reads as 0. For a part wider than 32 bits this gives its first
  // word.
  return It == Regs.end() ? 0 : It->second.Words[wordOffset(SubReg)];
}

uint64_t ExpansionInterpreter::get64(Register Reg) const {
  Value V = Regs.lookup(Reg.id());
  // The counterpart of set(): word 0 is the low half and word 1 the high half, whatever the
  // register's class.
  return V.Words[0] | uint64_t(V.Words[1]) << 32;
}

bool ExpansionInterpreter::run(const MachineFunction &MF) {
  // Registers are not cleared here, because values given through set() before the run are its
  // inputs.
  TRI = MF.getSubtarget().getRegisterInfo();
  Previous = nullptr;
  const MachineBasicBlock *Block = &MF.front();
  // Steps counts the blocks entered, not the instructions. The limit turns a loop that does not
  // end into an error instead of a hanging test.
  for (unsigned Steps = 0; Block; ++Steps) {
    if (Steps > 1000000) {
      Error = "no end after a million steps";
      return false;
    }
    const MachineBasicBlock *Next = nullptr;
    bool Ended = false;
    for (const MachineInstr &MI : *Block) {
      if (MI.getOpcode() == Sarvoth::PSEUDO_RET) {
        Ended = true;
        break;
      }
      if (!step(MI, Next))
        return false;
      // A taken branch leaves the block at once. One that is not taken leaves Next null, so a jump
      // that follows it still gets its turn.
      if (Next)
        break;
    }
    if (Ended)
      return true;
    if (!Next) {
      // Falls through into the next block in the layout.
      auto It = std::next(Block->getIterator());
      // Running past the last block leaves Next null, which ends the loop, and the run counts as a
      // success just as a PSEUDO_RET does.
      Next = It == MF.end() ? nullptr : &*It;
    }
    // PHIs in the next block choose their value by this block, so it has to be recorded before
    // moving on.
    Previous = Block;
    Block = Next;
  }
  return true;
}

// Returns false on failure, with the reason in Error. On success Next is set only when a branch is
// taken; otherwise the caller goes on with the next instruction.
bool ExpansionInterpreter::step(const MachineInstr &MI, const MachineBasicBlock *&Next) {
  const TargetInstrInfo &TII = *MI.getMF()->getSubtarget().getInstrInfo();
  auto fail = [&](const char *Why) {
    // The Twine refers to temporaries, so it has to become a string within the same expression.
    // This also copies Why, which lets a caller pass text built on the spot.
    Error = (Twine(Why) + ": " + TII.getName(MI.getOpcode())).str();
    return false;
  };
  auto operandWord = [&](const MachineOperand &MO) -> uint32_t {
    if (MO.isReg())
      return word(MO.getReg(), MO.getSubReg());
    if (MO.isImm())
      return uint32_t(MO.getImm());
    // The bits of the constant are used, not its numeric value. For a double this keeps the low
    // word, and the 64-bit reader below keeps all of it.
    if (MO.isFPImm())
      return uint32_t(MO.getFPImm()->getValueAPF().bitcastToAPInt().getZExtValue());
    // Other kinds of operand, such as a branch's target block, count as 0 so that source positions
    // stay in step.
    return 0;
  };
  // A register pair's two words, a 64-bit immediate, or a double's bits.
  auto operandWide = [&](const MachineOperand &MO) -> uint64_t {
    if (MO.isReg()) {
      unsigned Offset = wordOffset(MO.getSubReg());
      auto It = Regs.find(MO.getReg().id());
      if (It == Regs.end())
        return 0;
      // The pair starts at the first word of the named part. If that is word 7 there is no word
      // after it, and the high half is 0.
      return It->second.Words[Offset] | (Offset < 7 ? uint64_t(It->second.Words[Offset + 1]) << 32 : 0);
    }
    if (MO.isImm())
      return uint64_t(MO.getImm());
    if (MO.isFPImm())
      return MO.getFPImm()->getValueAPF().bitcastToAPInt().getZExtValue();
    return 0;
  };

  switch (MI.getOpcode()) {
  case TargetOpcode::IMPLICIT_DEF:
    // Stores a default value, so a register written in an earlier pass through a loop does not
    // keep its old contents.
    Regs[MI.getOperand(0).getReg().id()] = Value();
    return true;
  case TargetOpcode::COPY: {
    const MachineOperand &Src = MI.getOperand(1);
    // The copied part lands at word 0 of the result: a copy of the second word of a pair becomes
    // the first word of the destination. The limit of 8 words keeps a copy inside the stored
    // value. V is filled before the destination is written, so the read is complete even if both
    // are the same register.
    Value V;
    auto It = Regs.find(Src.getReg().id());
    if (It != Regs.end())
      for (unsigned K = 0, N = wordCount(Src.getSubReg()); K < N && wordOffset(Src.getSubReg()) + K < 8; ++K)
        V.Words[K] = It->second.Words[wordOffset(Src.getSubReg()) + K];
    Regs[MI.getOperand(0).getReg().id()] = V;
    return true;
  }
  case TargetOpcode::INSERT_SUBREG: {
    // Starts from the whole base value and overwrites only the words that the index covers.
    // Inserting at word 1 of a pair keeps word 0 of the base.
    Value V = Regs.lookup(MI.getOperand(1).getReg().id());
    const MachineOperand &Part = MI.getOperand(2);
    unsigned Index = unsigned(MI.getOperand(3).getImm());
    for (unsigned K = 0, N = TRI->getSubRegIdxSize(Index) / 32; K < N; ++K)
      V.Words[wordOffset(Index) + K] = Regs.lookup(Part.getReg().id()).Words[wordOffset(Part.getSubReg()) + K];
    Regs[MI.getOperand(0).getReg().id()] = V;
    return true;
  }
  case TargetOpcode::PHI:
    // After the result, a PHI lists its operands as pairs of a value and the block it comes from.
    for (unsigned K = 1; K + 1 < MI.getNumOperands(); K += 2)
      if (MI.getOperand(K + 1).getMBB() == Previous) {
        Regs[MI.getOperand(0).getReg().id()] = Regs.lookup(MI.getOperand(K).getReg().id());
        return true;
      }
    // Reached when the PHI does not list the block that ran before, or when no block has run yet.
    return fail("a PHI without the block run before");
  default:
    break;
  }

  // Generic opcodes other than the four handled above have no entry in the target's descriptions,
  // so they are refused before any source role is looked up.
  if (!Sarvoth::isTargetOpcode(MI.getOpcode()))
    return fail("not an instruction of the set");
  const MCInstrDesc &Desc = MI.getDesc();
  // The three lists share one index, the position among the sources and not the operand number.
  // Each source is read in both widths, and a case uses the one that fits its opcode.
  SmallVector<uint32_t, 5> Src;
  SmallVector<uint64_t, 5> Src64; // the same sources read as 64 bits
  SmallVector<const MachineOperand *, 5> SrcOps;
  for (OperandRoleIterator It(&Desc, OperandRoleIterator::Sources); !It.atEnd(); ++It) {
    // The description may name more operands than the instruction carries; the extra ones are left
    // out.
    if (It.getIndex() >= MI.getNumOperands())
      break;
    SrcOps.push_back(&MI.getOperand(It.getIndex()));
    Src.push_back(operandWord(MI.getOperand(It.getIndex())));
    Src64.push_back(operandWide(MI.getOperand(It.getIndex())));
  }
  // The modifiers, decoded once per instruction: each opcode below accepts
  // only the codes it models.
  auto Found = Decoded.find(&MI);
  // Instructions in a loop run many times while decoding searches all modifier families, so the
  // result is kept. The key is the instruction's address, so an entry holds only while that
  // instruction lives unchanged.
  if (Found == Decoded.end()) {
    Modifiers D;
    for (unsigned K = 0; K < Src.size(); ++K) {
      SmallVector<uint16_t, 2> Set;
      // Ok is combined with &=, so one word that cannot be decoded marks the whole instruction.
      D.Ok &= decodeRole(MI, sourceModifierRole(K), {M::neg, M::abs, M::not_}, Set);
      // Bit K of these masks belongs to source K: a negated second source sets Neg to 2.
      D.Neg |= has(Set, M::neg) << K;
      D.Abs |= has(Set, M::abs) << K;
      D.Not |= has(Set, M::not_) << K;
    }
    // This list is the union of the destination codes that any case below models. A code missing
    // here fails for every opcode, and a code present here must still be accepted by the case's
    // own dstOnly. Modelling a new code therefore means changing both places.
    D.Ok &= decodeRole(MI, OperandRole::DstMod,
                       {M::neg, M::n, M::sqrt, M::log, M::red, M::base2, M::nan_propagate, M::round_zero, M::round_up,
                        M::round_down, M::clamp_0_1, M::clamp_0_inf, M::clamp_m1_1, M::eq,
                        M::ne, M::lt, M::le, M::gt, M::ge, M::m1, M::i1, M::mask, M::bit, M::int_zero, M::w1, M::any},
                       D.Dst);
    Found = Decoded.insert({&MI, D}).first;
  }
  const Modifiers &D = Found->second;
  // The failure is cached along with the rest, so an instruction refused once is refused again.
  if (!D.Ok)
    return fail("modifiers not modelled");
  // Float sources may carry a negation or an absolute value.
  auto floatSources = [&](std::initializer_list<unsigned> Which) {
    unsigned Allowed = 0;
    for (unsigned K : Which) {
      Allowed |= 1u << K;
      // The absolute value comes before the negation, so with both set the source is -|x|. Src is
      // changed in place, hence a case calls this once and before it reads Src; a second call
      // would undo the negation.
      if (D.Abs >> K & 1)
        Src[K] &= 0x7FFFFFFF;
      if (D.Neg >> K & 1)
        Src[K] ^= 0x80000000;
    }
    // Refuses modifiers on sources outside Which. For {0, 1} Allowed is 3, so a negated third
    // source leaves bit 2 set and the test fails.
    return ((D.Neg | D.Abs) & ~Allowed) == 0 && D.Not == 0;
  };
  auto plainSources = [&]() { return (D.Neg | D.Abs | D.Not) == 0; };
  // Dst holds only codes of Allowed.
  auto dstOnly = [&](std::initializer_list<uint16_t> Allowed) {
    for (uint16_t Code : D.Dst)
      if (!llvm::is_contained(Allowed, Code))
        return false;
    return true;
  };
  ArrayRef<uint16_t> Dst = D.Dst;
  // A comparison's condition and result form: 1 (i1, the default) or all
  // ones (m1), in 32 or 64 bits.
  auto compareModifiers = [&]() {
    // A condition is required, while i1 may be left out because it is the default form.
    return dstOnly({M::eq, M::ne, M::lt, M::le, M::gt, M::ge, M::i1, M::m1}) && conditionOf(Dst);
  };
  auto compareResult = [&](bool True, bool Wide) -> uint64_t {
    // With m1 a wide result fills both words and a narrow one only the low word. In the i1 form
    // the value is 1 in either width.
    return True ? (has(Dst, M::m1) ? (Wide ? ~uint64_t(0) : ~0u) : 1u) : 0u;
  };
  // The fp64 sources' negation and absolute value, of the sources in Which.
  auto wideFloatSources = [&](unsigned Which) {
    // Which is a bit mask here, unlike the list taken by the 32-bit version: 3 means the first two
    // sources and 7 the first three. Other sources may be altered too, but then the result is
    // false and the instruction fails.
    for (unsigned K = 0; K < Src64.size(); ++K) {
      if (D.Abs >> K & 1)
        Src64[K] &= ~(uint64_t(1) << 63);
      if (D.Neg >> K & 1)
        Src64[K] ^= uint64_t(1) << 63;
    }
    return ((D.Neg | D.Abs) & ~Which) == 0 && D.Not == 0;
  };
  // Results of 32-bit operations are zero-extended into R, so the second word written at the end
  // is 0 for them.
  uint64_t R;
  // Variants of an instruction share one base opcode, so the cases below need to list the base
  // forms only.
  unsigned Base = getSarvothISAInfo().getBaseOpcode(MI.getOpcode());
  switch (Base) {
  case Sarvoth::ADD_JUMP_R:
    Next = MI.getOperand(0).getMBB();
    return true;
  case Sarvoth::ADD_BRANCH_f32_RRR: {
    if (!floatSources({0, 1}) || !dstOnly({M::eq, M::ne, M::lt, M::le, M::gt, M::ge}) || !conditionOf(Dst))
      return fail("modifiers not modelled");
    // The target block is found by its operand kind, not at a fixed position. A comparison that is
    // false leaves Next untouched.
    if (compareFloats(conditionOf(Dst), Src[0], Src[1]))
      for (const MachineOperand &MO : MI.operands())
        if (MO.isMBB())
          Next = MO.getMBB();
    return true;
  }
  case Sarvoth::FMA_U8_TO_F32_R:
  case Sarvoth::FMA_U16_TO_F32_R:
  case Sarvoth::FMA_S8_TO_F32_R:
  case Sarvoth::FMA_S16_TO_F32_R: {
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    uint32_t X = Src[0];
    // Only the low 8 or 16 bits count, and the casts decide the sign: 0xFF is 255 in the U8 form
    // and -1 in the S8 form.
    if (Base == Sarvoth::FMA_U8_TO_F32_R)
      R = cfold_u32_to_f32(X & 0xFF, CFOLD_ROUND_TE);
    else if (Base == Sarvoth::FMA_U16_TO_F32_R)
      R = cfold_u32_to_f32(X & 0xFFFF, CFOLD_ROUND_TE);
    else if (Base == Sarvoth::FMA_S8_TO_F32_R)
      R = cfold_s32_to_f32(int8_t(X), CFOLD_ROUND_TE);
    else
      R = cfold_s32_to_f32(int16_t(X), CFOLD_ROUND_TE);
    break;
  }
  case Sarvoth::ADD_FRCP_APPROX_f32_R:
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    R = cfold_frcp_approx_f32(Src[0]);
    break;
  case Sarvoth::FMA_U32_TO_F32_R:
  case Sarvoth::ADD_U32_TO_F32_R:
  case Sarvoth::FMA_S32_TO_F32_R:
    if (!plainSources() || !dstOnly({M::round_zero, M::round_up, M::round_down}))
      return fail("modifiers not modelled");
    R = Base != Sarvoth::FMA_S32_TO_F32_R ? cfold_u32_to_f32(Src[0], roundingOf(Dst))
                                          : cfold_s32_to_f32(int32_t(Src[0]), roundingOf(Dst));
    break;
  case Sarvoth::FMA_FABS_f32_R:
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    R = Src[0] & 0x7FFFFFFF;
    break;
  case Sarvoth::FMA_IABS_s32_R:
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    // Negating as unsigned avoids signed overflow: 0x80000000 maps to itself.
    R = int32_t(Src[0]) < 0 ? 0u - Src[0] : Src[0];
    break;
  case Sarvoth::FMA_FMA_f32_RRR:
    if (!floatSources({0, 1, 2}) ||
        !dstOnly({M::round_zero, M::round_up, M::round_down, M::clamp_0_1, M::clamp_0_inf, M::clamp_m1_1}))
      return fail("modifiers not modelled");
    // The clamp acts on the rounded result, not on the exact one.
    R = clampOf(Dst, cfold_fma_f32(Src[0], Src[1], Src[2], roundingOf(Dst), CFOLD_PAYLOAD_MUL_F32,
                                   CFOLD_PAYLOAD_ADD_F32));
    break;
  case Sarvoth::FMA_ICMP_u32_RR:
  case Sarvoth::FMA_ICMP_s32_RR:
  case Sarvoth::FMA_ICMP_i32_RR:
  case Sarvoth::ADD_ICMP_u32_RR:
  case Sarvoth::ADD_ICMP_s32_RR:
  case Sarvoth::ADD_ICMP_i32_RR: {
    if (!plainSources() || !compareModifiers())
      return fail("modifiers not modelled");
    // The i32 forms compare as unsigned. For eq and ne the signedness makes no difference.
    bool Signed = Base == Sarvoth::FMA_ICMP_s32_RR || Base == Sarvoth::ADD_ICMP_s32_RR;
    R = compareResult(compareInts(conditionOf(Dst), Signed, Src[0], Src[1]), false);
    break;
  }
  case Sarvoth::FMA_CSEL_u32_RRRR:
  case Sarvoth::FMA_CSEL_s32_RRRR:
  case Sarvoth::FMA_CSEL_i32_RRRR:
    // The third source where the first two compare true, else the fourth.
    if (!plainSources() || !dstOnly({M::eq, M::ne, M::lt, M::le, M::gt, M::ge}) || !conditionOf(Dst))
      return fail("modifiers not modelled");
    // Src[2] and Src[3] are passed on as bits, whatever type they hold.
    R = compareInts(conditionOf(Dst), Base == Sarvoth::FMA_CSEL_s32_RRRR, Src[0], Src[1]) ? Src[2] : Src[3];
    break;
  case Sarvoth::FMA_XOR_i32_RR:
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    R = Src[0] ^ Src[1];
    break;
  case Sarvoth::ADD_FADD_RSCALE_f32_RRR:
    if (!floatSources({0, 1}) || !dstOnly({M::clamp_0_1, M::clamp_0_inf, M::clamp_m1_1}))
      return fail("modifiers not modelled");
    // The third source is a signed integer scale, so it is left out of the float sources and may
    // carry no modifier.
    R = clampOf(Dst, cfold_llvm::cfold_fadd_rscale_f32(Src[0], Src[1], int32_t(Src[2]), CFOLD_ROUND_TE,
                                                      CFOLD_PAYLOAD_ADD_F32));
    break;
  case Sarvoth::FMA_FADD_f32_RR:
  case Sarvoth::ADD_FADD_f32_RR:
    if (!floatSources({0, 1}) ||
        !dstOnly({M::round_zero, M::round_up, M::round_down, M::clamp_0_1, M::clamp_0_inf, M::clamp_m1_1}))
      return fail("modifiers not modelled");
    R = clampOf(Dst, cfold_add_f32(Src[0], Src[1], roundingOf(Dst), CFOLD_PAYLOAD_ADD_F32));
    break;
  case Sarvoth::ADD_FEXP_f32_RR:
    // 2^x from the integer and fraction the table form of 2^x reads.
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    R = cfold_fexp_f32_op(Src[0], Src[1]);
    break;
  case Sarvoth::ADD_FEXP_TABLE_u4_R:
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    R = cfold_fexp_table_f32(Src[0]);
    break;
  // Exactly one of the two codes has to be set. Comparing the two flags for equality refuses both
  // the form with neither and the form with both.
  case Sarvoth::ADD_FLOG_TABLE_f32_R:
    // "red": the table's reduction factor; "base2": -log2 of it.
    if (!plainSources() || !dstOnly({M::red, M::base2}) || has(Dst, M::red) == has(Dst, M::base2))
      return fail("modifiers not modelled");
    R = has(Dst, M::base2) ? cfold_llvm::cfold_flog_table_log2_f32(Src[0]) : cfold_flog_table_f32(Src[0]);
    break;
  case Sarvoth::FMA_ARSHIFT_i32_RR:
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    // The amount is taken modulo 32, so 33 shifts by 1. The logical shifts further down refuse
    // amounts above 31 instead.
    R = uint32_t(int32_t(Src[0]) >> (Src[1] & 31));
    break;
  case Sarvoth::FMA_FMAX_f32_RR:
    // nan_propagate is the family's first member, the word's 0.
    if (!floatSources({0, 1}) || !dstOnly({M::nan_propagate}))
      return fail("modifiers not modelled");
    R = has(Dst, M::nan_propagate) ? cfold_max_nan_f32(Src[0], Src[1]) : cfold_max_f32(Src[0], Src[1]);
    break;
  case Sarvoth::ADD_FRCP_f32_R:
  case Sarvoth::ADD_FRSQ_f32_R: {
    // One instruction; subnormal inputs and results are flushed to zero.
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    // A zero exponent field means zero or a subnormal, and only the sign is kept: 0x80000001
    // becomes -0. The result gets the same treatment below.
    uint32_t X = (Src[0] & 0x7F800000) ? Src[0] : Src[0] & 0x80000000;
    R = Base == Sarvoth::ADD_FRCP_f32_R ? cfold_frcp_f32(X) : cfold_frsq_f32(X);
    if (!(R & 0x7F800000))
      R &= 0x80000000;
    break;
  }
  case Sarvoth::ADD_FRSQ_APPROX_f32_R:
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    R = cfold_frsq_approx_f32(Src[0], true);
    break;
  case Sarvoth::ADD_FREXPM_f32_R:
  case Sarvoth::FMA_FREXPM_f32_R:
    // "sqrt": the mantissa of the square-root form.
    // "log": the mantissa in [0.75, 1.5).
    if (!floatSources({0}) || !dstOnly({M::sqrt, M::log}))
      return fail("modifiers not modelled");
    // When both codes are set, "log" takes precedence over "sqrt".
    R = has(Dst, M::log)    ? cfold_frexpm_log_f32(Src[0])
        : has(Dst, M::sqrt) ? cfold_frexpm_sqrt_f32(Src[0])
                            : cfold_frexpm_f32(Src[0]);
    break;
  case Sarvoth::ADD_FREXPE_f32_R:
  case Sarvoth::FMA_FREXPE_f32_R: {
    if (!floatSources({0}) || !dstOnly({M::neg, M::sqrt, M::log}))
      return fail("modifiers not modelled");
    bool Neg = has(Dst, M::neg), Sqrt = has(Dst, M::sqrt);
    if (has(Dst, M::log)) {
      // The log form is modelled only on its own, so a combination with "neg" or "sqrt" is refused
      // here, although the check above lets each of them through.
      if (Neg || Sqrt)
        return fail("modifiers not modelled");
      R = uint32_t(cfold_frexpe_log_f32(Src[0]));
      break;
    }
    // The cast to 32 bits keeps a negative exponent in the low word: -1 becomes 0xffffffff with a
    // high word of 0, not 64 ones.
    R = uint32_t(Sqrt ? (Neg ? cfold_frexpe_sqrt_neg_f32(Src[0]) : cfold_frexpe_sqrt_f32(Src[0]))
                      : (Neg ? cfold_frexpe_neg_f32(Src[0]) : cfold_frexpe_f32(Src[0])));
    break;
  }
  case Sarvoth::FMA_FMA_RSCALE_f32_RRRR:
    // "n": a zero factor wins over the addend.
    if (!floatSources({0, 1, 2}) || !dstOnly({M::n, M::clamp_0_1, M::clamp_0_inf, M::clamp_m1_1}))
      return fail("modifiers not modelled");
    R = has(Dst, M::n) ? cfold_fma_rscale_zero_wins_f32(Src[0], Src[1], Src[2], int32_t(Src[3]), CFOLD_ROUND_TE,
                                                         CFOLD_PAYLOAD_ADD_F32, CFOLD_PAYLOAD_MUL_F32)
                       : cfold_llvm::cfold_fma_rscale_f32(Src[0], Src[1], Src[2], int32_t(Src[3]), CFOLD_ROUND_TE,
                                                          CFOLD_PAYLOAD_ADD_F32, CFOLD_PAYLOAD_MUL_F32);
    // Applies to both forms, with or without "n".
    R = clampOf(Dst, R);
    break;
  case Sarvoth::FMA_FMUL_f32_RR:
    if (!floatSources({0, 1}) ||
        !dstOnly({M::round_zero, M::round_up, M::round_down}))
      return fail("modifiers not modelled");
    // The product is formed in double precision and rounded once, in the requested mode. Two
    // 24-bit significands give at most 48 bits, which fit in the 53 of a double, so nothing is
    // lost before that rounding. The payload moves up by 29 = 52 - 23 bits, the difference in
    // fraction width, so that narrowing brings it back to its place.
    R = cfold_f64_to_f32(cfold_llvm::cfold_mul_f32_to_f64(Src[0], Src[1], uint64_t(CFOLD_PAYLOAD_MUL_F32) << 29),
                         roundingOf(Dst));
    break;
  case Sarvoth::FMA_F32_TO_U32_R:
  case Sarvoth::ADD_F32_TO_U32_R:
  case Sarvoth::FMA_F32_TO_S32_R:
    if (!plainSources() ||
        !dstOnly({M::round_zero, M::round_up, M::round_down}))
      return fail("modifiers not modelled");
    R = Base != Sarvoth::FMA_F32_TO_S32_R ? cfold_f32_to_u32(Src[0], roundingOf(Dst))
                                          : uint32_t(cfold_f32_to_s32(Src[0], roundingOf(Dst)));
    break;
  case Sarvoth::FMA_IADD_i32_RR:
  case Sarvoth::ADD_IADD_i32_RR:
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    R = Src[0] + Src[1];
    break;
  // Integer moves, logic, shifts and selects. The shift-logic forms take
  // the value, the second operand and then the shift amount, except
  // RSHIFT_OR, whose one immediate-capable middle source is the amount.
  case Sarvoth::FMA_MOV_i32_R:
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    R = Src[0];
    break;
  case Sarvoth::FMA_OR_i32_RR:
  case Sarvoth::FMA_AND_i32_RR: {
    // "not" complements the second source.
    if ((D.Neg | D.Abs) || (D.Not & ~2u) || !dstOnly({}))
      return fail("modifiers not modelled");
    // Not can hold no bit but that of the second source here, so testing it as a whole is enough.
    uint32_t B = D.Not ? ~Src[1] : Src[1];
    R = Base == Sarvoth::FMA_OR_i32_RR ? Src[0] | B : Src[0] & B;
    break;
  }
  case Sarvoth::FMA_LSHIFT_i32_RR:
    if (!plainSources() || !dstOnly({}) || Src[1] > 31)
      return fail("modifiers not modelled");
    // Amounts above 31 were refused, since C++ leaves such a shift undefined.
    R = Src[0] << Src[1];
    break;
  case Sarvoth::FMA_LSHIFT_OR_i32_RRR:
    if (!plainSources() || !dstOnly({}) || Src[2] > 31)
      return fail("modifiers not modelled");
    // The shift binds tighter than the OR: 1 shifted by 8 and combined with 0x0f gives 0x10f.
    R = Src[0] << Src[2] | Src[1];
    break;
  case Sarvoth::FMA_RSHIFT_AND_i32_RRR:
    if (!plainSources() || !dstOnly({}) || Src[2] > 31)
      return fail("modifiers not modelled");
    // The value is shifted before it is masked: 0xabcd by 8 with the mask 0xf gives 0xb.
    R = Src[0] >> Src[2] & Src[1];
    break;
  case Sarvoth::FMA_RSHIFT_OR_i32_RRR:
    if (!plainSources() || !dstOnly({}) || !SrcOps[1]->isImm() || Src[1] > 31)
      return fail("a shift amount not in the immediate source");
    R = Src[0] >> Src[1] | Src[2];
    break;
  case Sarvoth::FMA_CLZ_u32_R:
    // "mask": all ones for a zero source, where the plain count gives 32.
    if (!plainSources() || !dstOnly({M::mask}))
      return fail("modifiers not modelled");
    R = Src[0] ? uint32_t(countLeadingZeros(Src[0])) : has(Dst, M::mask) ? ~0u : 32u;
    break;
  case Sarvoth::FMA_MUX_i32_RRR:
  case Sarvoth::ADD_MUX_i32_RRR: {
    // The first source where the selector says so, else the second: by a
    // zero selector (the default and "int_zero"), by its sign bit ("neg"),
    // bit by bit ("bit").
    if (!plainSources() || !dstOnly({M::neg, M::int_zero, M::bit}) || Dst.size() > 1)
      return fail("modifiers not modelled");
    uint32_t A = Src[0], B = Src[1], C = Src[2];
    // A set selector bit takes that bit from A, a clear one from B: A = 0xff00, B = 0x00ff and C =
    // 0x0f0f give 0x0ff0.
    if (has(Dst, M::bit))
      R = (A & C) | (B & ~C);
    else if (has(Dst, M::neg))
      R = int32_t(C) < 0 ? A : B;
    else
      R = C == 0 ? A : B;
    break;
  }
  case Sarvoth::FMA_ISUBB_i32_RRR:
    // The borrow is 0 or 1.
    if (!plainSources() || !dstOnly({}) || Src[2] > 1)
      return fail("a borrow other than 0 or 1");
    // Wraps within 32 bits: 0 - 0 with a borrow of 1 gives 0xffffffff. A high word computed this
    // way completes a 64-bit difference.
    R = Src[0] - Src[1] - Src[2];
    break;
  case Sarvoth::ADD_ISUB_i32_RR:
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    R = Src[0] - Src[1];
    break;
  case Sarvoth::FMA_FCMP_f32_RR:
    if (!floatSources({0, 1}) || !compareModifiers())
      return fail("modifiers not modelled");
    R = compareResult(compareFloats(conditionOf(Dst), Src[0], Src[1]), false);
    break;
  case Sarvoth::FMA_FMUL_RSCALE_f32_RRR:
    // "left" is not modelled.
    if (!floatSources({0, 1}) || !dstOnly({}))
      return fail("modifiers not modelled");
    R = cfold_llvm::cfold_mul_scale_f32(Src[0], Src[1], int32_t(Src[2]), CFOLD_ROUND_TE, CFOLD_PAYLOAD_MUL_F32);
    break;
  case Sarvoth::ADD_BRANCHZ_i32_RR:
  case Sarvoth::ADD_BRANCHC_i32_RR: {
    // BRANCHZ compares its source with zero; BRANCHC ("any") branches on a
    // non-zero condition.
    bool Taken;
    if (Base == Sarvoth::ADD_BRANCHZ_i32_RR) {
      uint16_t C = conditionOf(Dst);
      if (!plainSources() || !dstOnly({M::eq, M::ne}) || !C)
        return fail("modifiers not modelled");
      // Taken when the zero test agrees with the condition: a source of 5 with ne compares false
      // with false, so the branch is taken.
      Taken = (Src[0] == 0) == (C == M::eq);
    } else {
      if (!plainSources() || !dstOnly({M::any}) || !has(Dst, M::any))
        return fail("modifiers not modelled");
      Taken = Src[0] != 0;
    }
    if (Taken)
      for (const MachineOperand &MO : MI.operands())
        if (MO.isMBB())
          Next = MO.getMBB();
    return true;
  }

  // 64-bit integers in register pairs.
  case Sarvoth::FMA_and_ADD_SHADDX_iBI64_RRRRR:
    // a + b, both as (low, high) words; the shift of b (the last source) is
    // modelled only as 0.
    if (!plainSources() || !dstOnly({}) || Src[4] != 0)
      return fail("a shifted index not modelled");
    // Joining the words first lets the carry pass between them: (0xffffffff, 0) + (1, 0) gives the
    // words (0, 1).
    R = (Src[0] | uint64_t(Src[1]) << 32) + (Src[2] | uint64_t(Src[3]) << 32);
    break;
  case Sarvoth::FMA_and_ADD_LSHIFT_DOUBLE_CO_v2i32_RRR:
    // "w1": the pair (high word second source) shifted left; by 64 every
    // bit leaves it, as when a value's leading one at bit 0 is shifted out.
    if (!plainSources() || !dstOnly({M::w1}) || !has(Dst, M::w1))
      return fail("modifiers not modelled");
    if (Src[2] > 64)
      return fail(("a shift by " + Twine(Src[2]) + " not modelled").str().c_str());
    // The shift by 64 has its own branch because C++ leaves it undefined on a 64-bit value.
    R = Src[2] == 64 ? 0 : (Src[0] | uint64_t(Src[1]) << 32) << Src[2];
    break;
  case Sarvoth::FMA_and_ADD_ARSHIFT_LONG_CO_i64_RRR:
  case Sarvoth::FMA_and_ADD_RSHIFT_LONG_CO_i64_RRR: {
    if (!plainSources() || !dstOnly({}) || Src[2] > 63)
      return fail("modifiers not modelled");
    uint64_t V = Src[0] | uint64_t(Src[1]) << 32;
    // The two forms differ only for a set top bit: 0x8000000000000000 shifted by 63 gives 1 in the
    // logical form and all ones in the arithmetic one.
    R = Base == Sarvoth::FMA_and_ADD_RSHIFT_LONG_CO_i64_RRR ? V >> Src[2] : uint64_t(int64_t(V) >> Src[2]);
    break;
  }
  case Sarvoth::FMA_PSEUDO_IMULD_RR:
    // The whole 64-bit product of two unsigned words.
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    // One factor is widened before the multiplication; otherwise the product would be cut to 32
    // bits.
    R = uint64_t(Src[0]) * Src[1];
    break;
  case Sarvoth::FMA_ICMPI_u32_RR:
  case Sarvoth::FMA_ICMPI_s32_RR:
  case Sarvoth::FMA_ICMPI_i32_RR: {
    // The low words of a 64-bit comparison; its FMA_ICMPF finishes it. The
    // pair is computed as a whole when the ICMPF runs.
    if (!plainSources() || !compareModifiers())
      return fail("modifiers not modelled");
    // The entry is filed under the result register of this instruction, and the ICMPF finds it
    // through its third source. That source has to name this very register: a COPY in between
    // carries the value but not the entry. Running the ICMPI again, as in a loop, overwrites the
    // entry.
    PendingCompare &P = Pending[MI.getOperand(0).getReg().id()];
    P.Condition = conditionOf(Dst);
    P.Signed = Base == Sarvoth::FMA_ICMPI_s32_RR;
    // The result form is taken from the ICMPI, because the ICMPF is accepted only without
    // modifiers.
    P.Mask = has(Dst, M::m1);
    P.XLo = Src[0];
    P.YLo = Src[1];
    // A placeholder. The partial result has no modelled value of its own, so code that reads this
    // register other than through an ICMPF sees 0.
    R = 0;
    break;
  }
  case Sarvoth::FMA_ICMPF_i32_RRR: {
    // A third source that is not a register takes the same error path as a register without an
    // entry.
    auto P = SrcOps[2]->isReg() ? Pending.find(SrcOps[2]->getReg().id()) : Pending.end();
    if (!plainSources() || !dstOnly({}) || P == Pending.end())
      return fail("an ICMPF not fed by an ICMPI");
    // The high words arrive only now and are joined with the saved low ones. For X = (1, 2) and Y
    // = (5, 1) as low and high words, X is greater although its low word is smaller.
    bool True = compareWide(P->second.Condition, P->second.Signed, P->second.XLo | uint64_t(Src[0]) << 32,
                            P->second.YLo | uint64_t(Src[1]) << 32);
    R = True ? (P->second.Mask ? ~0u : 1u) : 0u;
    break;
  }
  case Sarvoth::FMA_IADD_i64_RR:
  case Sarvoth::FMA_ISUB_i64_RR:
  case Sarvoth::FMA_IMUL_i64_RR:
  case Sarvoth::FMA_XOR_i64_RR:
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    // Arithmetic is modulo 2^64. The low 64 bits of a product do not depend on signedness, so one
    // opcode serves both.
    R = Base == Sarvoth::FMA_IADD_i64_RR   ? Src64[0] + Src64[1]
        : Base == Sarvoth::FMA_ISUB_i64_RR ? Src64[0] - Src64[1]
        : Base == Sarvoth::FMA_IMUL_i64_RR ? Src64[0] * Src64[1]
                                           : Src64[0] ^ Src64[1];
    break;
  case Sarvoth::FMA_IMRSUB_i64_RRR:
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    R = Src64[2] - Src64[0] * Src64[1];
    break;
  case Sarvoth::FMA_IABS_s64_R:
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    // As in the 32-bit form, the most negative value maps to itself.
    R = int64_t(Src64[0]) < 0 ? 0 - Src64[0] : Src64[0];
    break;
  case Sarvoth::FMA_ICMP_u64_RR:
    if (!plainSources() || !compareModifiers())
      return fail("modifiers not modelled");
    // Asks for the wide form, so that m1 fills both words of the pair.
    R = compareResult(compareWide(conditionOf(Dst), false, Src64[0], Src64[1]), true);
    break;
  case Sarvoth::FMA_CSEL_u64_RRRR:
    if (!plainSources() || !dstOnly({M::eq, M::ne, M::lt, M::le, M::gt, M::ge}) || !conditionOf(Dst))
      return fail("modifiers not modelled");
    // The two values to choose from are whole pairs, so they are taken from Src64 like the
    // operands of the comparison.
    R = compareWide(conditionOf(Dst), false, Src64[0], Src64[1]) ? Src64[2] : Src64[3];
    break;

  case Sarvoth::FMA_LDEXP_f32_RR:
  case Sarvoth::ADD_LDEXP_f32_RR:
    // x * 2^n; "inf" and "inf0" are not modelled.
    if (!floatSources({0}) || !dstOnly({M::round_zero, M::round_up, M::round_down}))
      return fail("modifiers not modelled");
    // The exponent is a signed integer, so 0xffffffff halves x.
    R = cfold_ldexp_f32(Src[0], int32_t(Src[1]), roundingOf(Dst));
    break;
  case Sarvoth::FMA_FROUND_f32_R:
    if (!floatSources({0}) || !dstOnly({M::round_zero, M::round_up, M::round_down}))
      return fail("modifiers not modelled");
    R = cfold_round_f32(Src[0], roundingOf(Dst));
    break;
  case Sarvoth::ADD_FSIN_TABLE_u6_R:
  case Sarvoth::ADD_FCOS_TABLE_u6_R:
    // The sine or cosine at the table point held in the low six bits of
    // the source (units of pi/32 above 1.5 * 2^19); "offset" is not
    // modelled.
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    R = Base == Sarvoth::ADD_FSIN_TABLE_u6_R ? cfold_sin_lookup_f32(Src[0]) : cfold_cos_lookup_f32(Src[0]);
    break;

  // fp64.
  case Sarvoth::FMA_FREXPM_f64_R:
    if (!plainSources() || !dstOnly({M::sqrt}))
      return fail("modifiers not modelled");
    R = has(Dst, M::sqrt) ? cfold_frexpm_sqrt_f64(Src64[0]) : cfold_frexpm_f64(Src64[0]);
    break;
  case Sarvoth::FMA_FREXPE_f64_R: {
    // The exponent as a 32-bit integer in the low word.
    if (!plainSources() || !dstOnly({M::neg, M::sqrt}))
      return fail("modifiers not modelled");
    bool Neg = has(Dst, M::neg);
    // Four models cover the combinations of "sqrt" and "neg". The 32-bit cast leaves the high word
    // 0 for negative exponents, as in the fp32 case.
    R = uint32_t(has(Dst, M::sqrt) ? (Neg ? cfold_frexpe_sqrt_neg_f64(Src64[0]) : cfold_frexpe_sqrt_f64(Src64[0]))
                                   : (Neg ? cfold_frexpe_neg_f64(Src64[0]) : cfold_frexpe_f64(Src64[0])));
    break;
  }
  case Sarvoth::FMA_F64_TO_F32_RR:
    // The fp64 value given as its two words.
    if (!plainSources() || !dstOnly({M::round_zero, M::round_up, M::round_down}))
      return fail("modifiers not modelled");
    // Here each word is a source of its own, so the value is joined from Src[0] and Src[1] and not
    // taken from Src64[0].
    R = cfold_f64_to_f32(Src[0] | uint64_t(Src[1]) << 32, roundingOf(Dst));
    break;
  case Sarvoth::FMA_F32_TO_F64_R:
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    // A 32-bit source with a 64-bit result, which the end of the function splits over words 0 and
    // 1.
    R = cfold_f32_to_f64(Src[0]);
    break;
  case Sarvoth::FMA_FMA_f64_RRR: {
    if (!wideFloatSources(7) || !dstOnly({M::round_zero, M::round_up, M::round_down, M::clamp_0_inf}))
      return fail("modifiers not modelled");
    // Rounding comes first and the clamp acts on the rounded value, as for fp32.
    R = cfold_fma_f64(Src64[0], Src64[1], Src64[2], roundingOf(Dst), CFOLD_PAYLOAD_MUL_F64, CFOLD_PAYLOAD_ADD_F64);
    if (has(Dst, M::clamp_0_inf))
      R = cfold_clamp_0_inf_f64(R);
    break;
  }
  case Sarvoth::FMA_FMA_RSCALE_f64_RRRR:
    // "n": a zero factor wins over the addend.
    if (!wideFloatSources(7) || !dstOnly({M::n}))
      return fail("modifiers not modelled");
    // The factors and the addend are 64 bits wide, but the scale is a 32-bit signed integer and is
    // therefore read from Src.
    R = has(Dst, M::n) ? cfold_fma_rscale_zero_wins_f64(Src64[0], Src64[1], Src64[2], int32_t(Src[3]), CFOLD_ROUND_TE,
                                                         CFOLD_PAYLOAD_ADD_F64, CFOLD_PAYLOAD_MUL_F64)
                       : cfold_llvm::cfold_fma_rscale_f64(Src64[0], Src64[1], Src64[2], int32_t(Src[3]),
                                                          CFOLD_ROUND_TE, CFOLD_PAYLOAD_ADD_F64, CFOLD_PAYLOAD_MUL_F64);
    break;
  case Sarvoth::FMA_FMUL_f64_RR:
    if (!plainSources() || !dstOnly({M::round_zero, M::round_up, M::round_down}))
      return fail("modifiers not modelled");
    R = cfold_mul_f64(Src64[0], Src64[1], roundingOf(Dst), CFOLD_PAYLOAD_MUL_F64);
    break;
  case Sarvoth::FMA_FCMP_f64_RR: {
    if (!wideFloatSources(3) || !compareModifiers())
      return fail("modifiers not modelled");
    bool True = compareByModel<uint64_t>(conditionOf(Dst), Src64[0], Src64[1], cfold_cmp_eq_f64, cfold_cmp_lt_f64,
                                         cfold_cmp_le_f64);
    // The result is as wide as the operands, so a true comparison with m1 sets all 64 bits.
    R = compareResult(True, true);
    break;
  }
  case Sarvoth::FMA_F64_TO_U64_R:
  case Sarvoth::FMA_F64_TO_S64_R:
  case Sarvoth::FMA_U64_TO_F64_R:
  case Sarvoth::FMA_S64_TO_F64_R: {
    if (!plainSources() || !dstOnly({M::round_zero, M::round_up, M::round_down}))
      return fail("modifiers not modelled");
    cfold_rounding_mode Mode = roundingOf(Dst);
    // The floats travel as their bits in a uint64_t. The casts to and from int64_t mark only the
    // signed integers.
    R = Base == Sarvoth::FMA_F64_TO_U64_R   ? cfold_f64_to_u64(Src64[0], Mode)
        : Base == Sarvoth::FMA_F64_TO_S64_R ? uint64_t(cfold_f64_to_s64(Src64[0], Mode))
        : Base == Sarvoth::FMA_U64_TO_F64_R ? cfold_u64_to_f64(Src64[0], Mode)
                                            : cfold_s64_to_f64(int64_t(Src64[0]), Mode);
    break;
  }
  default: {
    // An opcode with neither a case nor a row ends the run here, so a new instruction in an
    // expansion shows up as an error and not as a wrong number.
    const LaneRow *Row = findLaneRow(Base);
    if (!Row)
      return fail("not modelled");
    if (!plainSources() || !dstOnly({}))
      return fail("modifiers not modelled");
    // Only the RSub rows have a third source. For the other rows Src has two entries, so Src[2]
    // must not be read.
    R = lanes(Row->Bits, Row->Op, Src[0], Src[1], Row->Op == LaneOp::RSub ? Src[2] : 0);
    break;
  }
  }
  const MachineOperand &Def = MI.getOperand(0);
  // Branches and jumps have returned already, so whatever arrives here has to define operand 0.
  if (!Def.isReg() || !Def.isDef())
    return fail("no result");
  // A new value replaces the whole register, so words 2 to 7 do not keep older contents, and word
  // 1 is 0 after a 32-bit operation.
  Value V;
  V.Words[0] = uint32_t(R);
  V.Words[1] = uint32_t(R >> 32);
  Regs[Def.getReg().id()] = V;
  return true;
}

} // namespace sarvoth_test

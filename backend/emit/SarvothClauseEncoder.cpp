//===- SarvothClauseEncoder.cpp - Encoding one clause ---------------------===//
//
// Phases 1 to 6 and 10 to 13 of a clause's encoding; the uniform and
// constant phases are in SarvothClauseConstants.cpp.
//
//===----------------------------------------------------------------------===//

#include "SarvothClauseEncoder.h"

#include "SarvothAsmBackend.h"
#include "SarvothClauseLimits.h"
#include "SarvothISAInfo.h"
#include "SarvothInstEncoding.h"
#include "SarvothInstrProperties.h"
#include "SarvothMCExpr.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothModifiers.h"
#include "SarvothShaderFlow.h"
#include "SarvothUnitEncoding.h"

#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCExpr.h"
#include "llvm/MC/MCInstrDesc.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>

using namespace llvm;
using namespace llvm::Sarvoth;

namespace {
const MCInstrDesc &descOf(unsigned Opcode) { return getSarvothISAInfo().getInstrDesc(Opcode); }

// Relies on the source roles being consecutive, so Src2 gives 2. The role has to be one of Src0 to
// Src5; a destination or None would give a meaningless number.
unsigned sourceNumber(OperandRole R) { return unsigned(R) - unsigned(OperandRole::Src0); }

/// The staging descriptor's parts.
struct Staging {
  // Taken from bits 4 to 10 of the descriptor. For example 0x2A0 has bit 7 set, 1 in bits 5 and 6
  // and 2 in bits 8 to 10: present, in the ADD slot, at operand 2, and not kept out of the header.
  bool Present;
  bool KeepOutOfHeader; ///< bit 4: a plain port access
  // Compared with the slot number used throughout this encoder: 0 for FMA, 1 for ADD.
  unsigned Slot;
  // An index into the MCInst operands, not a source number.
  unsigned Operand;

  explicit Staging(uint16_t D)
      : Present(D & 0x80), KeepOutOfHeader(D & 0x10), Slot(D >> 5 & 3), Operand(D >> 8 & 7) {}
  bool is(unsigned S, unsigned Index) const { return Present && Slot == S && Operand == Index; }
};

// Two accesses collide when they touch a common part of one register. The low and high halves of
// the same register do not collide, while a whole access collides with either half.
bool overlaps(const PortAccess &A, const PortAccess &B) {
  return A.Register == B.Register &&
         (A.Width == WidthWhole || B.Width == WidthWhole || A.Width == B.Width);
}

/// The read mask a source's word selection forces, 0 for none. A family's
/// default member is no selection: the low word is the default of the word
/// families, so only a selection other than the default narrows the read.
unsigned wordSelectionWidth(unsigned Opcode, OperandRole ModRole, uint64_t Word) {
  // An unset word has no members to walk, so the operand's own width stays in force.
  if (Word == UnsetModifierWord)
    return 0;
  ModifierRoleCursor Cursor(Opcode, ModRole);
  for (ModifierWordIterator It(Cursor, Word); !It.atEnd(); ++It) {
    unsigned Member = It.getMember();
    // The first non-default W0 or W1 found decides the mask; later members of the word are not
    // looked at.
    if ((Member == ModifierW0 || Member == ModifierW1) && isNonDefaultMember(It.getFamily(), Member))
      return Member == ModifierW0 ? WidthLow : WidthHigh;
  }
  return 0;
}

// Prints the most significant digit first and keeps leading zeros, so value 5 with 8 digits gives
// 00000101.
void printBinary(raw_ostream &OS, uint64_t Value, unsigned Digits) {
  for (unsigned I = Digits; I-- > 0;)
    OS << char('0' + (Value >> I & 1));
}
} // namespace

//===----------------------------------------------------------------------===//
// Helpers.
//===----------------------------------------------------------------------===//

bool ClauseEncoder::fail(SMLoc Loc, const Twine &Message) {
  // Returns false so that a phase can report and stop in one statement. The Error flag stays set
  // until the next encode() clears it.
  Ctx.reportError(Loc, Message);
  Error = true;
  return false;
}

// These registers take no port: collectAccesses passes over them, and setNullSources gives the
// sources among them a selector and a flag bit instead.
bool ClauseEncoder::isNullRegister(unsigned Reg) const {
  return Reg == Sarvoth::DN || Reg == Sarvoth::RN || Reg == Sarvoth::RN1;
}

// The result depends only on the opcode and the number of operands, not on operand values.
// EncoderCache::layoutOf keys its entries on just those two, so reading anything else here would
// make cached layouts wrong.
void SlotOperands::read(const MCInst &I) {
  *this = SlotOperands();
  std::fill(std::begin(Source), std::end(Source), NoOperand);
  std::fill(std::begin(SourceMod), std::end(SourceMod), NoOperand);
  std::fill(std::begin(Access), std::end(Access), nullptr);
  std::fill(std::begin(SourceOf), std::end(SourceOf), -1);
  unsigned Opcode = I.getOpcode();
  // An opcode outside the instruction list keeps the empty layout, with no sources and no
  // destinations, so the loops over sources in later phases pass it by.
  if (Opcode >= INSTRUCTION_LIST_END)
    return;
  const MCInstrDesc &Desc = descOf(Opcode);
  const SarvothOpcodeInfo *Row = getOpcodeInfo(getSarvothISAInfo().getBaseOpcode(Opcode));
  TypedAlias = Row && Row->Related >= 0 && (Row->Expansion & 7) == ExpandAlias;
  // A role can name an operand this instruction does not carry. It is then recorded as NoOperand,
  // so users of the layout must test for that before calling getOperand.
  auto index = [&](unsigned At) { return At < I.getNumOperands() ? uint8_t(At) : NoOperand; };
  for (OperandRoleIterator It(&Desc, OperandRoleIterator::All); !It.atEnd(); ++It) {
    OperandRole R = It.getRole();
    unsigned At = It.getIndex();
    if (R == OperandRole::Dst0 || R == OperandRole::Dst1) {
      Dst[unsigned(R) - unsigned(OperandRole::Dst0)] = index(At);
    } else if (R >= OperandRole::Src0 && R <= OperandRole::Src5) {
      unsigned K = sourceNumber(R);
      // The highest source number plus one, not a count. With only Src0 and Src2 present it is 3
      // and Source[1] stays NoOperand, which is why each loop over the sources checks the index.
      NumSources = std::max(NumSources, K + 1);
      Source[K] = index(At);
      Access[K] = getOperandAccess(Desc, R);
      // The reverse map, from operand index to source number. The bound keeps a large index from
      // writing past the array; such an operand has no entry.
      if (At < MaxOperands)
        SourceOf[At] = int8_t(K);
    } else if (R >= OperandRole::Src0Mod && R <= OperandRole::Src5Mod) {
      SourceMod[unsigned(R) - unsigned(OperandRole::Src0Mod)] = index(At);
    } else if (R == OperandRole::DstMod) {
      DstMod = index(At);
    }
  }
}

// Destinations are tried before sources, and an operand that is neither, such as a modifier, gives
// None.
OperandRole SlotOperands::roleOf(unsigned Operand) const {
  for (unsigned D = 0; D < 2; ++D)
    if (Dst[D] == Operand)
      return OperandRole(unsigned(OperandRole::Dst0) + D);
  int K = sourceOf(Operand);
  return K < 0 ? OperandRole::None : sourceRole(K);
}

// Returns null for a source number past the layout or one without an operand. Index is written
// only when a pointer is returned, so callers must test the result before using it.
const MCOperand *ClauseEncoder::sourceOperand(unsigned K, unsigned S, unsigned Source, unsigned &Index) const {
  const SlotOperands &Ops = TS[K].Operands[S];
  if (Source >= Ops.NumSources || Ops.Source[Source] == SlotOperands::NoOperand)
    return nullptr;
  Index = Ops.Source[Source];
  return &slot(K, S).getOperand(Index);
}

// Copy on first write: the caller's tuples stay untouched, and the whole clause is copied at once
// so that tuple numbers keep their meaning. Later calls return the same copy with the changes made
// so far.
SarvothMCTuple &ClauseEncoder::mutableTuple(unsigned K) {
  if (!Copied) {
    Tuples.assign(Given, Given + NumTuples);
    Copied = true;
  }
  return Tuples[K];
}

// A direct-mapped cache: an instruction that falls on an occupied entry with another key
// overwrites it. The returned reference is therefore good only until the next call, and prepare()
// copies the layout out at once.
const SlotOperands &EncoderCache::layoutOf(const MCInst &I) {
  LayoutEntry &E = LayoutEntries[(I.getOpcode() * 7 + I.getNumOperands()) % Layouts];
  if (E.Opcode != I.getOpcode() || E.NumOperands != I.getNumOperands()) {
    E.Opcode = I.getOpcode();
    E.NumOperands = I.getNumOperands();
    E.Operands.read(I);
  }
  return E.Operands;
}

// Fills Words[0] to Words[5] with the source modifiers and Words[6] with the destination modifier.
// A missing or non-immediate modifier becomes UnsetModifierWord, so the encoder sees one form for
// both.
void SlotOperands::readModifierWords(const MCInst &I, uint64_t Words[7]) const {
  for (unsigned R = 0; R < 6; ++R) {
    uint8_t At = R < NumSources ? SourceMod[R] : NoOperand;
    Words[R] = At != NoOperand && I.getOperand(At).isImm() ? uint64_t(I.getOperand(At).getImm())
                                                          : UnsetModifierWord;
  }
  Words[6] = UnsetModifierWord;
  if (DstMod != NoOperand && I.getOperand(DstMod).isImm()) {
    // The low four bits of this operand hold the temporary number that assignTemporaries reads;
    // the modifier word starts above them. The unset test masks those bits, so an unset modifier
    // that also names a temporary still counts as unset.
    uint64_t Value = I.getOperand(DstMod).getImm();
    if ((Value & ~uint64_t(15)) != UnsetModifierWord)
      Words[6] = Value >> 4;
  }
}

// Word is both the input and the result. The key is the opcode, the incoming word and the seven
// modifier words, so encodeInstruction must not depend on anything else in Slot for a stored
// answer to hold.
unsigned EncoderCache::encode(uint64_t &Word, const SarvothMCInst &Slot, const uint64_t *Words,
                               OperandRole Roles[2]) {
  uint64_t Hash = (Slot.getOpcode() + 1) * 0x9E3779B97F4A7C15ull ^ Word;
  for (unsigned R = 0; R < 7; ++R)
    Hash = (Hash ^ Words[R]) * 0x100000001B3ull;
  WordEntry &E = WordEntries[(Hash ^ Hash >> 29) % EncoderCache::Words];
  // The full key is compared, so two inputs with the same hash cost a new encoding but cannot
  // return each other's result.
  if (E.Opcode == Slot.getOpcode() && E.In == Word && std::equal(Words, Words + 7, E.Words)) {
    Word = E.Out;
    // The roles have to come back with the result: when it is UnitExchange, encodeWords reads from
    // them which two sources to exchange.
    Roles[0] = E.Roles[0];
    Roles[1] = E.Roles[1];
    return E.Result;
  }
  E.Opcode = Slot.getOpcode();
  // Saved before encodeInstruction runs, because that call changes Word in place and the input
  // would be lost as a key.
  E.In = Word;
  std::copy(Words, Words + 7, E.Words);
  // Results other than success are stored as well, so a repeated exchange request or failure is
  // answered from the cache.
  E.Result = uint8_t(encodeInstruction(Word, Slot, Words, nullptr, Roles));
  E.Out = Word;
  E.Roles[0] = Roles[0];
  E.Roles[1] = Roles[1];
  return E.Result;
}

// Only the slot word changes. False means the source does not take this selector; no error is
// reported here, so the caller has to do it with a message that fits its phase.
bool ClauseEncoder::setSelector(unsigned K, unsigned S, unsigned Source, unsigned Selector) {
  return writeSourceSelector(TS[K].SlotWords[S], TS[K].Operands[S].Access[Source], Source, Selector);
}

// Translates an operand index into a source number first. An operand that is not a source gives
// false, like a refused selector.
bool ClauseEncoder::setSelector(const OperandRef &Ref, unsigned Selector) {
  int Source = TS[Ref.Tuple].Operands[Ref.Slot].sourceOf(Ref.Operand);
  return Source >= 0 && setSelector(Ref.Tuple, Ref.Slot, unsigned(Source), Selector);
}

// A tuple has a single FAU-RAM selector, shared by both of its instructions. Asking for the same
// value again is fine; a different one is a conflict. A negative value means that none has been
// chosen yet.
bool ClauseEncoder::setFAUSelector(unsigned K, unsigned Value, SMLoc Loc) {
  if (TS[K].FAUSelector >= 0 && unsigned(TS[K].FAUSelector) != Value)
    return fail(Loc, "Conflict in FAU-RAM encoding");
  TS[K].FAUSelector = int(Value);
  return true;
}

namespace {
/// A register's port number in a clause of the width, its read mask, and
/// its number among the 32-bit registers. False for registers without a
/// port (temporaries and the special registers).
bool hardwareRegister(const MCRegisterInfo &MRI, unsigned Reg, bool Clause64, unsigned &Number, unsigned &Width,
                      unsigned &Number32) {
  bool Single = Reg >= Sarvoth::R0 && Reg <= Sarvoth::R63;
  unsigned First;
  if (Single)
    First = Reg;
  else if (Reg >= Sarvoth::D0 && Reg <= Sarvoth::D31)
    First = Sarvoth::R0 + 2 * (Reg - Sarvoth::D0);
  else if (isTemporaryRegister(Reg))
    return false;
  else
    First = MRI.getSubReg(Reg, Sarvoth::subreg_0);
  // A register without a subreg_0 yields 0 from getSubReg, which lies below R0 and is turned away
  // here together with special registers.
  if (First < Sarvoth::R0 || First > Sarvoth::R63)
    return false;
  Number32 = First - Sarvoth::R0;
  if (!Clause64) {
    Number = Number32;
    Width = WidthWhole;
  } else {
    // Ports of a 64-bit clause count register pairs, and the mask picks the half. R7 becomes
    // register 3 with the high half, R6 register 3 with the low half, and D3 register 3 whole.
    Number = Number32 >> 1;
    Width = !Single ? WidthWhole : Number32 & 1 ? WidthHigh : WidthLow;
  }
  return true;
}
} // namespace

//===----------------------------------------------------------------------===//
// Phases.
//===----------------------------------------------------------------------===//

bool ClauseEncoder::encode(const SarvothMCClause &Clause) {
  // The phases run in a fixed order, each using the state left by the ones before, and the first
  // failure ends the encoding.
  Error = false;
  if (!prepare(Clause) || !assignTemporaries() || !collectAccesses())
    return false;
  // Starts only after collectAccesses has gone through the whole clause, since a tuple's results
  // are filed under the next tuple and those of the last one under tuple 0.
  for (unsigned K = 0; K < NumTuples; ++K)
    if (!assignPorts(K))
      return false;
  if (!setNullSources() || !setInlineImmediates() || !collectConstants() || !buildConstantList() ||
      !setConstantSelectors() || !encodeWords())
    return false;
  // Reached only when each phase succeeded, so the image is built from complete unit words,
  // register blocks and constants.
  layout();
  return true;
}

bool ClauseEncoder::prepare(const SarvothMCClause &Clause) {
  Header = Clause.Header;
  Clause64 = isClause64Header(Header);
  NumTuples = Clause.Tuples.size();
  // Checked before any per-tuple state is touched, as the loops below index that state by tuple
  // number.
  if (NumTuples > getMaxTuplesPerClause())
    return fail(Clause.getLoc(), "Too many tuples in Clause: max 8");
  // Only a pointer is kept, so the clause must outlive the encoding unless mutableTuple() has made
  // a copy.
  Given = Clause.Tuples.data();
  Copied = false;
  // The operands of each slot; typed aliases become the forms they stand
  // for first.
  auto readLayouts = [&]() {
    // Set when at least one slot holds a typed alias; it tells the caller below that the layouts
    // just read will not be the final ones.
    bool Alias = false;
    for (unsigned K = 0; K < NumTuples; ++K) {
      TS[K].reset();
      TupleConstant[K] = -1;
      for (unsigned S = 0; S < 2; ++S) {
        SlotOperands &Ops = TS[K].Operands[S];
        if (Cache)
          Ops = Cache->layoutOf(slot(K, S));
        else
          Ops.read(slot(K, S));
        Alias |= Ops.TypedAlias;
      }
    }
    return Alias;
  };
  // Expansion can change opcodes and operands, so the layouts are read a second time. The call of
  // mutableTuple(0) is there for its effect: it fills Tuples before the expansion works on them.
  if (readLayouts()) {
    mutableTuple(0);
    expandTypedAliases(Tuples);
    readLayouts();
  }
  // A writer tuple of -1 means the temporary has not been written in this clause.
  for (auto &Writer : TemporaryWriter)
    Writer[0] = Writer[1] = -1;
  // The encoder can be reused, so results of the previous clause go. Entries points into Singles
  // and Pairs, and the three have to be emptied together.
  CollectedConstants.clear();
  Singles.clear();
  Pairs.clear();
  Entries.clear();
  EntryFormats.clear();
  Fixups.clear();
  Image = ClauseImage();
  return true;
}

// Walks the slots in order, FMA before ADD, and handles a slot's sources before its own result. An
// instruction that reads and writes the same temporary thus reads the earlier value.
bool ClauseEncoder::assignTemporaries() {
  for (unsigned K = 0; K < NumTuples; ++K)
    for (unsigned S = 0; S < 2; ++S) {
      const SarvothMCInstRecord &I = slot(K, S);
      const SlotOperands &Ops = TS[K].Operands[S];
      for (unsigned Src = 0; Src < Ops.NumSources; ++Src) {
        if (Ops.Source[Src] == SlotOperands::NoOperand)
          continue;
        const MCOperand &MO = I.getOperand(Ops.Source[Src]);
        if (!MO.isReg() || !isTemporaryRegister(MO.getReg()))
          continue;
        unsigned N = MO.getReg() - Sarvoth::T0;
        // A temporary lives for a short time. Written by the FMA of tuple 2, it is read in tuple 3
        // through selector 6, or by the ADD of tuple 2 through selector 3 if the two opcodes share
        // a resource; a read in tuple 4 fails.
        int WriterTuple = TemporaryWriter[N][0], WriterSlot = TemporaryWriter[N][1];
        int Selector = -1;
        // The test for K > 0 matters: in tuple 0, int(K) - 1 is -1, which would match a temporary
        // that was never written.
        if (K > 0 && WriterTuple == int(K) - 1)
          Selector = WriterSlot == 0 ? 6 : 7;
        else if (S == 1 && WriterTuple == int(K) && WriterSlot == 0 &&
                 shareExecResource(tuple(K).FMA.getOpcode(), I.getOpcode()))
          Selector = 3;
        if (Selector < 0 || !setSelector(K, S, Src, Selector))
          return fail(I.getLoc(), "Invalid use of temporary t" + Twine(N));
        // Kept for dump(): four bits per source from bit 8 up, holding the number plus one so that
        // 0 means none. Source 1 reading t2 puts 3 in bits 12 to 15; six sources fill the word up
        // to bit 31.
        TS[K].TemporaryInfo[S] |= (N + 1) << (8 + 4 * Src);
      }
      if (Ops.DstMod == SlotOperands::NoOperand || !I.getOperand(Ops.DstMod).isImm())
        continue;
      // Stored as the number plus one: 0 means no temporary is written, and 1 to 8 stand for t0 to
      // t7. The limit below also keeps the index into TemporaryWriter in range.
      unsigned Written = I.getOperand(Ops.DstMod).getImm() & 15;
      if (!Written)
        continue;
      if (Written > 8)
        return fail(I.getLoc(), "Invalid use of temporary: temporary number too high: t" + Twine(Written - 1));
      TemporaryWriter[Written - 1][0] = int8_t(K);
      TemporaryWriter[Written - 1][1] = int8_t(S);
      TS[K].TemporaryInfo[S] |= Written;
    }
  return true;
}

// Sorts register operands into three groups: the staging register goes to the header, null and
// portless registers are passed over, and the rest become reads of this tuple or writes of the
// next.
bool ClauseEncoder::collectAccesses() {
  const MCRegisterInfo &MRI = *Ctx.getRegisterInfo();
  for (unsigned K = 0; K < NumTuples; ++K) {
    TS[K].Staging = uint16_t(getEncoderTupleProperties(tuple(K), *STI));
    Staging St(TS[K].Staging);
    for (unsigned S = 0; S < 2; ++S) {
      const SarvothMCInstRecord &I = slot(K, S);
      const SlotOperands &Ops = TS[K].Operands[S];
      if (St.Present && St.Slot == S) {
        bool Register = St.Operand < I.getNumOperands() && I.getOperand(St.Operand).isReg();
        // A null register is accepted as a staging source, which setNullSources handles later, but
        // not as the staging destination.
        bool NullDestination =
            Register && isNullRegister(I.getOperand(St.Operand).getReg()) && Ops.Dst[0] == St.Operand;
        if (!Register || NullDestination)
          return fail(I.getLoc(), "Invalid staging register");
      }
      auto access = [&](unsigned Index, bool Write, uint8_t ModIndex) -> bool {
        if (Index == SlotOperands::NoOperand || !I.getOperand(Index).isReg())
          return true;
        unsigned Reg = I.getOperand(Index).getReg();
        unsigned Number, Width, Number32;
        if (isNullRegister(Reg) || !hardwareRegister(MRI, Reg, Clause64, Number, Width, Number32))
          return true;
        // The header takes the 32-bit register number even in a 64-bit clause, and the operand
        // uses no port. A descriptor with KeepOutOfHeader set goes on to the normal port access
        // instead.
        if (St.is(S, Index) && !St.KeepOutOfHeader) {
          std::string Message;
          Header = ShaderFlow::setField(Header, ShaderFlow::Reserved, {int64_t(Number32)}, Message);
          return Message.empty() || fail(I.getLoc(), Message);
        }
        // A word selection on a source narrows its read to one half. This happens in 32-bit
        // clauses too, where assignPorts then rejects the narrowed read.
        if (!Write && ModIndex != SlotOperands::NoOperand && I.getOperand(ModIndex).isImm())
          if (unsigned Forced = wordSelectionWidth(I.getOpcode(), sourceModifierRole(Ops.sourceOf(Index)),
                                                   I.getOperand(ModIndex).getImm()))
            Width = Forced;
        // Results are written during the following tuple, so they share that tuple's ports. The
        // modulo sends those of the last tuple to tuple 0; in a clause of one tuple they land in
        // that same tuple.
        RegisterAccess &A = (Write ? TS[(K + 1) % NumTuples].Writes : TS[K].Reads).emplace_back();
        A.Port.Register = uint8_t(Number);
        A.Port.Width = uint8_t(Width);
        A.Port.Write = Write;
        A.Port.FMAWriter = S == 0;
        // Keeps the tuple that holds the instruction, not the one whose ports are used, so errors
        // point at the right place.
        A.Refs.push_back({uint8_t(K), uint8_t(S), uint8_t(Index)});
        return true;
      };
      for (unsigned D = 0; D < 2; ++D)
        if (!access(Ops.Dst[D], true, SlotOperands::NoOperand))
          return false;
      for (unsigned Src = 0; Src < Ops.NumSources; ++Src)
        if (!access(Ops.Source[Src], false, Ops.SourceMod[Src]))
          return false;
    }
  }
  return true;
}

// Runs once per tuple in encode() and again from encodeWords after an operand exchange. It
// therefore has to accept lists that were already merged and sorted: the merges then find nothing
// new, and the order, register block and selectors are worked out afresh.
bool ClauseEncoder::assignPorts(unsigned K) {
  TupleState &T = TS[K];
  auto locOf = [&](const RegisterAccess &A) { return slot(A.Refs[0].Tuple, A.Refs[0].Slot).getLoc(); };

  // Reads: one port per register and mask, merged in place.
  unsigned Kept = 0;
  for (unsigned I = 0; I < T.Reads.size(); ++I) {
    RegisterAccess &A = T.Reads[I];
    if (!Clause64 && A.Port.Width != WidthWhole)
      return fail(locOf(A), "Cannot use operand read mask in 32-bit Clause");
    // Reads of the same register with the same mask share a port and pool their references, so one
    // port number later reaches all their operands. The low and high halves of a register remain
    // two reads.
    auto Same = std::find_if(T.Reads.begin(), T.Reads.begin() + Kept, [&](const RegisterAccess &R) {
      return R.Port.Register == A.Port.Register && R.Port.Width == A.Port.Width;
    });
    if (Same != T.Reads.begin() + Kept) {
      Same->Refs.append(A.Refs.begin(), A.Refs.end());
      continue;
    }
    if (Kept == 3)
      return fail(locOf(A), "Too many source registers in Tuple");
    // Moves the entry down over merged ones; the test avoids moving an element onto itself.
    if (I != Kept)
      T.Reads[Kept] = std::move(A);
    ++Kept;
  }
  T.Reads.resize(Kept);

  // Writes: the results of the previous tuple, at most two, and at most one
  // at the end of the clause.
  Kept = 0;
  for (unsigned I = 0; I < T.Writes.size(); ++I) {
    RegisterAccess &A = T.Writes[I];
    // The slot is part of the match, so an FMA and an ADD result in the same register stay
    // separate. The overlap check further down can then report them.
    auto Same = std::find_if(T.Writes.begin(), T.Writes.begin() + Kept, [&](const RegisterAccess &W) {
      return W.Port.Register == A.Port.Register && W.Port.Width == A.Port.Width &&
             W.Refs[0].Slot == A.Refs[0].Slot;
    });
    if (Same != T.Writes.begin() + Kept) {
      Same->Refs.append(A.Refs.begin(), A.Refs.end());
      continue;
    }
    if (Kept == 2)
      return fail(locOf(A), "Too many destination registers in Tuple");
    // The writes filed under tuple 0 are those of the last tuple, which may have one only.
    if (K == 0 && Kept == 1)
      return fail(locOf(A), "Too many destination registers in last Tuple: max 1");
    if (I != Kept)
      T.Writes[Kept] = std::move(A);
    ++Kept;
  }
  T.Writes.resize(Kept);

  // The tuple whose results this one writes: K - 1, or the last tuple for K = 0. When it has a
  // staging access, the overlap checks below are skipped.
  unsigned Writer = (K + NumTuples - 1) % NumTuples;
  if (!Staging(TS[Writer].Staging).Present) {
    for (unsigned W = 0; W < T.Writes.size(); ++W) {
      const RegisterAccess &A = T.Writes[W];
      // Tuple 0 is exempt: its writes happen at the end of the clause, long after its reads, so a
      // clause may read a register and overwrite it at the end.
      if (K != 0)
        for (const RegisterAccess &R : T.Reads)
          if (overlaps(A.Port, R.Port))
            return fail(locOf(A), "Cannot read register from previous Tuple: use temporary");
      for (unsigned E = 0; E < W; ++E)
        if (overlaps(A.Port, T.Writes[E].Port))
          return fail(locOf(A), "Multiple destinations to the same register or register component");
    }
  }
  // Reads and writes share four slots. Three reads and one write fit, as do two and two; three
  // reads and two writes do not.
  if (T.Reads.size() + T.Writes.size() > 4)
    return fail(locOf(T.Writes.empty() ? T.Reads.back() : T.Writes.back()), "Too many register slots in Tuple");

  // Order: the reads of the FMA instruction's first two sources lead, then
  // the first two reads ascend; FMA results before ADD results.
  auto readOf = [&](unsigned Source) -> int {
    // Finds the position in Reads that serves the given FMA source, or -1 when that source is
    // absent or is not a port read.
    unsigned Index;
    if (!sourceOperand(K, 0, Source, Index))
      return -1;
    for (unsigned R = 0; R < T.Reads.size(); ++R)
      for (const OperandRef &Ref : T.Reads[R].Refs)
        if (Ref.Slot == 0 && Ref.Operand == Index)
          return int(R);
    return -1;
  };
  unsigned Front = 0;
  // With reads r9 for ADD, then r4 and r2 for the FMA's first two sources, the rotations give r4,
  // r2, r9 and the swap below r2, r4, r9. When both sources use the same read, the second finds it
  // already in front and nothing moves.
  for (unsigned Source : {0u, 1u}) {
    int R = readOf(Source);
    if (R >= int(Front)) {
      std::rotate(T.Reads.begin() + Front, T.Reads.begin() + R, T.Reads.begin() + R + 1);
      ++Front;
    }
  }
  if (T.Reads.size() >= 2 && T.Reads[0].Port.Register > T.Reads[1].Port.Register)
    std::swap(T.Reads[0], T.Reads[1]);
  if (T.Writes.size() == 2 && !T.Writes[0].Port.FMAWriter && T.Writes[1].Port.FMAWriter)
    std::swap(T.Writes[0], T.Writes[1]);

  // encodeRegisterBlock gets a mutable array, reads first and then writes. The ports are copied
  // back afterwards in the same order, so the two loops must stay in step.
  PortAccess Ports[4];
  unsigned N = 0;
  for (const RegisterAccess &A : T.Reads)
    Ports[N++] = A.Port;
  for (const RegisterAccess &A : T.Writes)
    Ports[N++] = A.Port;
  T.RegisterBlock = encodeRegisterBlock(makeMutableArrayRef(Ports, N), Clause64, K == 0);
  N = 0;
  for (RegisterAccess &A : T.Reads)
    A.Port = Ports[N++];
  for (RegisterAccess &A : T.Writes)
    A.Port = Ports[N++];

  // A register source is selected by its port number, known only now. Writes need no selector.
  for (const RegisterAccess &A : T.Reads)
    for (const OperandRef &Ref : A.Refs)
      if (!setSelector(Ref, unsigned(A.Port.Port)))
        return fail(slot(Ref.Tuple, Ref.Slot).getLoc(), "Invalid operand type");
  return true;
}

// Gives a null source its selector and sets its null flag bit. encodeWords later checks that these
// flags agree with the operands.
bool ClauseEncoder::setNullSources() {
  for (unsigned K = 0; K < NumTuples; ++K) {
    Staging St(TS[K].Staging);
    for (unsigned S = 0; S < 2; ++S) {
      const SarvothMCInstRecord &I = slot(K, S);
      const SlotOperands &Ops = TS[K].Operands[S];
      for (unsigned Src = 0; Src < Ops.NumSources; ++Src) {
        unsigned Index = Ops.Source[Src];
        if (Index == SlotOperands::NoOperand || !I.getOperand(Index).isReg() ||
            !isNullRegister(I.getOperand(Index).getReg()))
          continue;
        // A null staging source is expressed by a zero header field, so neither a selector nor a
        // flag is set for it.
        if (St.is(S, Index) && !St.KeepOutOfHeader) {
          Header = ShaderFlow::setFieldValue(Header, ShaderFlow::Reserved, 0);
          continue;
        }
        unsigned Selector = S == 0 ? 3 : Clause64 ? 5 : 4;
        if (!setSelector(K, S, Src, Selector))
          return fail(I.getLoc(), "Invalid operand type");
        TS[K].SlotWords[S] |= uint64_t(1) << getNullFlagBit(unsigned(sourceRole(Src)));
      }
    }
  }
  return true;
}

// Handles the sources whose access has an inline field; collectConstants passes over those same
// sources, so they take no constant.
bool ClauseEncoder::setInlineImmediates() {
  for (unsigned K = 0; K < NumTuples; ++K)
    for (unsigned S = 0; S < 2; ++S) {
      const SarvothMCInstRecord &I = slot(K, S);
      const SlotOperands &Ops = TS[K].Operands[S];
      for (unsigned Src = 0; Src < Ops.NumSources; ++Src) {
        const SarvothSourceAccess *Access = Ops.Access[Src];
        if (!Access || !Access->InlineWidth)
          continue;
        unsigned Index = Ops.Source[Src];
        if (Index == SlotOperands::NoOperand || !I.getOperand(Index).isImm())
          return fail(I.getLoc(), "Operand must be a simple immediate constant");
        int64_t Value = I.getOperand(Index).getImm();
        // The range is tested before masking, because the mask would silently cut off the high
        // bits of a larger value.
        if (Value < Access->InlineMin || Value > Access->InlineMax)
          return fail(I.getLoc(), "Constant out of range");
        // Masking keeps a negative value in two's complement: -3 in a 4-bit field becomes 1101.
        // The result is ORed in, which relies on the field still being zero.
        uint64_t Mask = (uint64_t(1) << Access->InlineWidth) - 1;
        TS[K].SlotWords[S] |= (uint64_t(Value) & Mask) << Access->InlinePosition;
      }
    }
  return true;
}

// Swaps two source operands of one instruction, along with the references in Reads, so that each
// read still leads to the operand now holding its register. Ports and selectors are left out of
// date, and the caller must run assignPorts again. Nothing changes unless both sources exist.
void ClauseEncoder::exchangeOperands(unsigned K, unsigned S, unsigned A, unsigned B) {
  unsigned IndexA, IndexB;
  if (!sourceOperand(K, S, A, IndexA) || !sourceOperand(K, S, B, IndexB))
    return;
  for (RegisterAccess &R : TS[K].Reads)
    for (OperandRef &Ref : R.Refs)
      if (Ref.Slot == S && (Ref.Operand == IndexA || Ref.Operand == IndexB))
        Ref.Operand = uint8_t(Ref.Operand == IndexA ? IndexB : IndexA);
  SarvothMCTuple &T = mutableTuple(K);
  MCInst &I = S ? T.ADD : T.FMA;
  std::swap(I.getOperand(IndexA), I.getOperand(IndexB));
}

// Turns each slot word, which already carries selectors, null flags and inline fields, into the
// final unit word by adding modifiers and opcode bits. If the modifiers fit only with two sources
// exchanged, it exchanges them and tries once more.
bool ClauseEncoder::encodeWords() {
  for (unsigned K = 0; K < NumTuples; ++K)
    for (unsigned S = 0; S < 2; ++S) {
      const SarvothMCInstRecord &I = slot(K, S);
      unsigned Opcode = I.getOpcode();
      if (mustBeInLastTuple(Opcode) && K + 1 != NumTuples)
        return fail(I.getLoc(), "Instruction must be in last tuple of clause");
      // In a clause of five tuples the penultimate one is tuple 3, as 3 + 2 = 5. A clause of one
      // tuple has none, so such an instruction fails there.
      if (mustBeInPenultimateTuple(Opcode) && K + 2 != NumTuples)
        return fail(I.getLoc(), "Instruction must be in penultimate tuple of clause");
      OperandRole Roles[2] = {OperandRole::None, OperandRole::None};
      // A working copy, so that an exchange below starts from the selectors in SlotWords and not
      // from a word changed by the first attempt.
      uint64_t Word = TS[K].SlotWords[S];
      auto encodeSlot = [&](const SarvothMCInst &Slot) {
        uint64_t Words[7];
        TS[K].Operands[S].readModifierWords(Slot, Words);
        return Cache ? Cache->encode(Word, Slot, Words, Roles) : encodeInstruction(Word, Slot, Words, nullptr, Roles);
      };
      unsigned Result = encodeSlot(I);
      if (Result == UnitExchange) {
        unsigned A = sourceNumber(Roles[0]), B = sourceNumber(Roles[1]);
        uint64_t &SlotWord = TS[K].SlotWords[S];
        // Both selectors are read before either is written, as the first write would destroy the
        // value needed for the second.
        unsigned S1 = readSourceSelector(SlotWord, Opcode, A), S2 = readSourceSelector(SlotWord, Opcode, B);
        if (!writeSourceSelector(SlotWord, Opcode, A, S2) || !writeSourceSelector(SlotWord, Opcode, B, S1))
          return fail(I.getLoc(), "Invalid operand type");
        // On the FMA unit a port-2 read may not become one of the first two
        // sources: the operands change places and the ports are assigned
        // again instead.
        if (S == 0 && ((A <= 1 && B >= 2 && S2 == 2) || (A >= 2 && B <= 1 && S1 == 2))) {
          exchangeOperands(K, S, A, B);
          if (!assignPorts(K))
            return false;
        }
        if (!encodeTupleSlot(mutableTuple(K), S, Roles))
          return fail(I.getLoc(), "Invalid combination of modifiers and source operands");
        Word = SlotWord;
        // The second attempt starts from the word with the new selectors and reads the modifier
        // words again. A further request for an exchange counts as failure, so this cannot go
        // round in circles.
        Result = encodeSlot(slot(K, S));
        if (Result == UnitExchange)
          Result = UnitFailed;
      }
      if (Result != UnitEncoded)
        return fail(I.getLoc(), "Invalid combination of modifiers and source operands");
      const SlotOperands &Ops = TS[K].Operands[S];
      for (unsigned Src = 0; Src < Ops.NumSources; ++Src) {
        unsigned Index = Ops.Source[Src];
        // A source counts as null when it is a null register or an FMA zero that collectConstants
        // encoded as null. The flag bit must say the same in both directions, since encoding the
        // modifiers may have set or needed that bit.
        bool Null = (S == 0 && TS[K].ZeroSources >> Src & 1) ||
                    (Index != SlotOperands::NoOperand && I.getOperand(Index).isReg() &&
                     isNullRegister(I.getOperand(Index).getReg()));
        bool Flag = Word >> getNullFlagBit(unsigned(sourceRole(Src))) & 1;
        if (Null != Flag)
          return fail(I.getLoc(), "Invalid combination of modifiers and null registers");
      }
      // Looks at the opcode against the subtarget, whatever its operands are.
      if (!isOpcodeAvailable(Opcode, *STI))
        return fail(I.getLoc(), "Instruction not valid on this target");
      TS[K].SlotWords[S] = Word;
      unsigned Bits = S ? ADDWordBits : FMAWordBits;
      // The unit word is cut to the width of its unit, while SlotWords keeps the full word.
      TS[K].UnitWords[S] = uint32_t((Word | getOpcodeInfo(Opcode)->EncodingBits) & ((uint64_t(1) << Bits) - 1));
    }
  return true;
}

// Gathers the results of all phases into a Description, from which layoutClause produces the image
// and the list of fixups.
void ClauseEncoder::layout() {
  Description = ClauseDescription();
  Description.Header = Header;
  Description.NumTuples = NumTuples;
  for (unsigned K = 0; K < NumTuples; ++K) {
    EncodedTuple &E = Description.Tuples[K];
    // A tuple that reads neither a uniform nor a constant has no selector and gets 0.
    E.FAUSelector = uint8_t(TS[K].FAUSelector < 0 ? 0 : TS[K].FAUSelector);
    E.RegisterBlock = TS[K].RegisterBlock;
    E.FMAWord = TS[K].UnitWords[0];
    E.ADDWord = TS[K].UnitWords[1];
  }
  // Kept after the layout too: readBack() uses the formats to find out which adjustments were
  // mixed into the constant words.
  EntryFormats.clear();
  for (EmbeddedConstant *C : Entries) {
    ClauseEntry F;
    F.IsPair = C->isPair();
    F.PCRelative = C->isPCRelative();
    F.PairingKind = uint8_t(C->pcRelativeMode());
    F.TopNibble = uint8_t(C->getTopBits(4));
    // The top 36 bits of a 64-bit value end at bit 28, so the mask leaves bits 28 to 31:
    // 0xA0000000 gives 0xA.
    F.Nibble28 = uint8_t(C->getTopBits(36) & 15);
    F.Values[0] = valueOf(C->Value, false);
    F.Symbol = !C->Value.isImmediate();
    if (F.IsPair) {
      const auto &Pair = static_cast<const EmbeddedConstantPair &>(*C);
      F.Values[1] = valueOf(Pair.HighValue, false);
      F.Symbol |= !Pair.HighValue.isImmediate();
    }
    EntryFormats.push_back(F);
  }
  Description.Entries = EntryFormats;
  for (unsigned K = 0; K < NumTuples; ++K) {
    // Set by buildConstantList to the entry a tuple reads; a negative value means that it reads no
    // constant.
    if (TupleConstant[K] < 0)
      continue;
    // The tuple's own view of the value: its first use, low half first.
    const EmbeddedConstant &C = *Entries[TupleConstant[K]];
    // Two tuples can share an entry through different references, so the value is taken from this
    // tuple's own use and not from the entry.
    const EmbeddedConstantUse *Use = nullptr;
    for (const EmbeddedConstantUse &U : C.Uses)
      if (U.Tuple == K && !Use)
        Use = &U;
    if (!Use && C.isPair())
      for (const EmbeddedConstantUse &U : static_cast<const EmbeddedConstantPair &>(C).HighUses)
        if (U.Tuple == K && !Use)
          Use = &U;
    if (!Use)
      continue;
    ClauseDescription::TupleConstant &TC = Description.TupleConstants[K];
    TC.Present = true;
    TC.PCRelative = Use->Value.isPCRelative();
    // The canonical form strips a modifier suffix from the symbol name; the entry values above
    // keep the expression as written.
    TC.Value = valueOf(Use->Value, true);
  }
  layoutClause(Description, Image, Fixups);
}

// Reduces a constant to either plain bits or an expression, with Expr set only when a fixup has to
// supply the value.
ClauseValue ClauseEncoder::valueOf(const ClauseConstantValue &V, bool Canonical) {
  ClauseValue Out;
  if (V.isImmediate()) {
    Out.Bits = V.Bits;
    return Out;
  }
  const SarvothMCExpr *E = V.getExpr();
  // A constant wrapped in a target expression, as makeTargetExpr builds for immediates, is still
  // known, so its bits are used and no symbol is involved.
  if (const auto *C = dyn_cast<MCConstantExpr>(E->getInner())) {
    Out.Bits = uint64_t(C->getValue());
    return Out;
  }
  Out.Expr = Canonical ? canonicalizeSymbolExpr(E, Ctx) : E;
  return Out;
}

// Writes the values known at this point into the image and hands the others to the caller. The
// list is empty afterwards, so a second call changes nothing.
void ClauseEncoder::resolveKnownFixups(SmallVectorImpl<ClauseFixup> &Left) {
  for (const ClauseFixup &F : Fixups) {
    if (!F.Value.isKnown()) {
      Left.push_back(F);
      continue;
    }
    uint64_t &Half = Image.Half[F.HalfWord];
    // Each fixup rewrites its field within a halfword that may hold others, so the current
    // contents go in and the updated halfword comes back.
    Half = SarvothAsmBackend::insertFixupField(F.Kind, Half, F.Value.Bits);
  }
  Fixups.clear();
}

// Returns the expression itself when it is not a plain symbol reference or the name has no
// modifier suffix. Otherwise it refers to the bare symbol with the same variant and relocation
// kind; the modifier ids found are dropped.
const MCExpr *Sarvoth::canonicalizeSymbolExpr(const SarvothMCExpr *E, MCContext &Ctx) {
  const auto *Ref = dyn_cast<MCSymbolRefExpr>(E->getInner());
  if (!Ref)
    return E;
  StringRef Name = Ref->getSymbol().getName(), Base;
  SmallVector<uint16_t, 4> Ids;
  splitModifierSuffix(Name, Base, Ids);
  if (Base == Name)
    return E;
  const MCExpr *Bare = MCSymbolRefExpr::create(Ctx.getOrCreateSymbol(Base), Ctx);
  return buildOperandExpr(Bare, E->getVariant(), E->getRelocationKind(), Ctx);
}

//===----------------------------------------------------------------------===//
// Read-back and dump.
//===----------------------------------------------------------------------===//

bool ClauseEncoder::readBack(unsigned Tuple, unsigned Slot, unsigned Operand, ConstantReadBack &Out) const {
  // Looks for the entry that lists this operand among its uses, then decodes the value from the
  // image. Known fixups have to be resolved beforehand, because the low bits are read from where a
  // fixup writes them.
  for (unsigned P = 0; P < Entries.size(); ++P) {
    auto [Found, Half] = Entries[P]->findUse(uint8_t(Tuple), uint8_t(Slot), uint8_t(Operand));
    if (Found < 0)
      continue;
    unsigned T = NumTuples, W = getClauseWords(T);
    bool Embedded = hasSpareConstantSlot(T);
    uint64_t Field = 0;
    if (Embedded && P == 0) {
      // With three or six tuples the slot's 60 bits lie together in the last word. Otherwise they
      // are split: the low 15 at the end of the last word but one, the high 45 at the end of the
      // last.
      if (T == 3 || T == 6)
        Field = Image.getBits(128 * (W - 1) + 8, 60);
      else
        Field = Image.getBits(128 * (W - 2) + 113, 15) | Image.getBits(128 * (W - 1) + 83, 45) << 15;
    } else {
      // Constant words follow the W tuple words, two entries each. With an embedded slot, position
      // 4 gives E = 3: word W + 1, second half, bits 68 to 127.
      unsigned E = P - (Embedded ? 1 : 0);
      unsigned Word = W + E / 2;
      bool Second = E % 2;
      Field = Image.getBits(128 * Word + (Second ? 68 : 8), 60);
      // The pair adjustments of a pc-relative first entry sit in the
      // value's fields; they are not part of the value.
      PairAdjustment Adjust =
          getPairAdjustment(EntryFormats[P - Second], EntryFormats[P - Second + 1], Clause64);
      unsigned FieldStart = Second ? 68 : 8;
      // Clears an adjustment's four bits only if it is in use and starts inside the half being
      // read; those of the other entry are left alone.
      for (unsigned I = 0; I < 4; ++I) {
        unsigned Bit = PairAdjustment::Bits[I];
        if (Adjust.Field[I] >= 0 && Bit >= FieldStart && Bit < FieldStart + 60)
          Field &= ~(uint64_t(15) << (Bit - FieldStart));
      }
    }
    // The low four bits are the reading tuple's: its selector's, as its fixup
    // wrote them.
    uint64_t Value = Field << 4 | Image.getBits(getTupleBodyPosition(Tuple), 4);
    Out.Position = P;
    Out.Half = Half;
    // A pair returns the 32-bit half the operand reads, a single all 64 bits.
    Out.Value = Entries[P]->isPair() ? (Half ? Value >> 32 : Value & 0xFFFFFFFFu) : Value;
    return true;
  }
  // Not an error: the operand reads a register, a uniform, a null source or an inline field rather
  // than a clause constant.
  return false;
}

// Prints the state left by the last encode(), so it is meaningful only after one that reached
// layout().
void ClauseEncoder::dump(raw_ostream &OS) const {
  OS << "ClauseEncoding {\n";
  if (NumTuples == 0) {
    OS << "  Padding clause\n";
  } else {
    OS << "Header: ";
    printBinary(OS, Header, HeaderBits);
    OS << "\n  Plg: ";
    ShaderFlow::print(OS, Header, 0);
    OS << "\n  Eplg: ";
    ShaderFlow::print(OS, Header, 1);
    OS << "\nClause Constants:\n";
    for (const EmbeddedConstant *C : Entries) {
      C->print(OS);
      OS << "\n";
    }
    for (unsigned K = 0; K < NumTuples; ++K) {
      const TupleState &T = TS[K];
      const EncodedTuple &E = Description.Tuples[K];
      OS << " T" << K << "\n    FAURAM  : ";
      printBinary(OS, E.FAUSelector, 8);
      OS << "\n    RegBlock: ";
      // Bits above the block's width are not shown by the field print below, so the raw 32-bit
      // value is printed first when there are any.
      if (T.RegisterBlock >> RegisterBlockBits) {
        OS << "RegBlock Enc: ";
        printBinary(OS, T.RegisterBlock, 32);
        OS << "\n";
      }
      OS << (Clause64 ? "cl64 M" : "cl32 M") << getRegisterBlockLayout(T.RegisterBlock, Clause64) << ": ";
      unsigned Layout = getRegisterBlockLayout(T.RegisterBlock, Clause64);
      static const uint8_t Starts64[3][2] = {{21, 18}, {23, 18}, {20, 15}};
      static const uint8_t Starts32[3][2] = {{16, 16}, {18, 17}, {18, 17}};
      // The row is chosen by the block's layout number, which must be 0 to 2. Its two entries are
      // the bit positions where a separator changes with the layout.
      const uint8_t *Starts = Clause64 ? Starts64[Layout] : Starts32[Layout];
      for (unsigned B = RegisterBlockBits; B-- > 0;) {
        bool Field = Clause64 ? (B == 9 || B == 13 || B == 4) : (B == 22 || B == 11 || B == 5);
        // The bar goes before the bit at that position. Where both starts are equal, one bar is
        // printed, not two.
        if (Field || B == Starts[0] || B == Starts[1])
          OS << "|";
        OS << char('0' + (T.RegisterBlock >> B & 1));
      }
      OS << "\n    FMA Inst: ";
      printBinary(OS, E.FMAWord, FMAWordBits);
      // The digits are the record from assignTemporaries: the temporary written in the last four,
      // those read in groups of four above bit 8.
      OS << " (temporary ";
      printBinary(OS, T.TemporaryInfo[0], 32);
      OS << ")\n    ADD Inst: ";
      printBinary(OS, E.ADDWord, ADDWordBits);
      OS << " (temporary ";
      printBinary(OS, T.TemporaryInfo[1], 32);
      OS << ")\n";
    }
  }
  OS << "}\n";
}

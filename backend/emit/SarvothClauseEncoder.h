//===- SarvothClauseEncoder.h - Encoding one clause -------------*- C++ -*-===//
//
// The state of one clause's encoding and its phases, in order: preparation,
// temporaries, register accesses, ports, null sources, inline immediates,
// uniforms and constants (collection, list, selectors), instruction words,
// layout. The first phase that reports an error ends the encoding; the
// clause then gives neither bytes nor fixups. The state is made per clause
// and keeps its lists inline, so a clause of up to eight tuples and a few
// constants needs no allocation of its own.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_SARVOTHCLAUSEENCODER_H
#define SARVOTH_EMIT_SARVOTHCLAUSEENCODER_H

#include "SarvothClauseFormat.h"
#include "SarvothEmbeddedConstant.h"
#include "SarvothMCClause.h"
#include "SarvothOperandRoles.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/Twine.h"
#include "llvm/Support/SMLoc.h"

#include <cstdint>

namespace llvm {
class MCContext;
class MCExpr;
class MCOperand;
class MCInst;
class MCSubtargetInfo;
class SarvothMCExpr;
struct SarvothSourceAccess;
class raw_ostream;

namespace Sarvoth {

/// An operand of the clause: tuple, slot (0 FMA, 1 ADD) and operand index.
struct OperandRef {
  uint8_t Tuple;
  uint8_t Slot;
  uint8_t Operand;
};

/// One use of a register port by the tuple's instructions, and the operands
/// it serves.
struct RegisterAccess {
  PortAccess Port;
  SmallVector<OperandRef, 4> Refs;
};

/// Where an instruction keeps its operands, read once from its descriptor:
/// operand indices of its definitions, sources, their modifier words and
/// the destination modifier (NoOperand for those it lacks or its operand
/// list is too short for), each source's access record, and the source an
/// operand index belongs to.
struct SlotOperands {
  static constexpr uint8_t NoOperand = 0xFF;
  static constexpr unsigned MaxOperands = 24;

  unsigned NumSources = 0;
  uint8_t Source[6];
  uint8_t SourceMod[6];
  const SarvothSourceAccess *Access[6];
  uint8_t Dst[2] = {NoOperand, NoOperand};
  uint8_t DstMod = NoOperand;
  /// A typed alias, which stands for another form.
  bool TypedAlias = false;
  int8_t SourceOf[MaxOperands];

  void read(const MCInst &I);
  int sourceOf(unsigned Operand) const { return Operand < MaxOperands ? SourceOf[Operand] : -1; }
  /// The modifier words of I by modifier role (the destination's above its
  /// temporary bits); UnsetModifierWord where absent.
  void readModifierWords(const MCInst &I, uint64_t Words[7]) const;
  /// The role of a definition or source operand; None for others.
  OperandRole roleOf(unsigned Operand) const;
};

/// The encoder's record of one tuple.
struct TupleState {
  /// The FAU-RAM selector; -1 until a phase sets it (encodes as 0).
  int FAUSelector = -1;
  /// The tuple's staging descriptor.
  uint16_t Staging = 0x70;
  /// The operands of the FMA and the ADD instruction.
  SlotOperands Operands[2];
  /// Reads of this tuple, then the writes its block performs (the results
  /// of the previous tuple).
  SmallVector<RegisterAccess, 6> Reads, Writes;
  uint32_t RegisterBlock = 0;
  /// Per slot: its word (selectors, immediates and null flags, then the
  /// encoded value), its unit word and its temporary information: the
  /// temporary written plus one in bits 0-3, the one source K reads plus
  /// one in bits 4K + 8.
  uint64_t SlotWords[2] = {0, 0};
  uint32_t UnitWords[2] = {0, 0};
  uint32_t TemporaryInfo[2] = {0, 0};
  /// The FMA sources (bit K for source K) that read a zero immediate as the
  /// null source instead of a clause constant.
  uint8_t ZeroSources = 0;

  /// As a new record, keeping the lists' storage.
  void reset() {
    FAUSelector = -1;
    Staging = 0x70;
    Reads.clear();
    Writes.clear();
    RegisterBlock = 0;
    SlotWords[0] = SlotWords[1] = 0;
    UnitWords[0] = UnitWords[1] = 0;
    TemporaryInfo[0] = TemporaryInfo[1] = 0;
    ZeroSources = 0;
  }
};

/// The constant an operand reads, from a standalone encoding.
struct ConstantReadBack {
  /// The entry's position in the clause's constant list.
  unsigned Position = 0;
  /// 0: the entry's (first) value; 1: the second value of a pair.
  unsigned Half = 0;
  /// The value as stored in the clause: the bits of a 64-bit entry, or the
  /// 32 bits of one value of a pair.
  uint64_t Value = 0;
};

/// What an emitter keeps from one clause to the next: the operand layout of
/// each opcode it has met, and the unit words it has encoded. A unit word
/// depends on its opcode, its modifier words and the slot word it starts
/// from only, and a kernel's instructions repeat those often.
class EncoderCache {
public:
  /// The operand layout of an instruction of this opcode and operand count.
  const SlotOperands &layoutOf(const MCInst &I);
  /// Encodes like encodeInstruction, from the cache when it can.
  unsigned encode(uint64_t &Word, const SarvothMCInst &Slot, const uint64_t *Words, OperandRole Roles[2]);

private:
  static constexpr unsigned Layouts = 64, Words = 256;
  struct LayoutEntry {
    uint32_t Opcode = ~0u;
    uint32_t NumOperands = 0;
    SlotOperands Operands;
  };
  struct WordEntry {
    uint64_t Words[7];
    uint64_t In, Out;
    uint32_t Opcode = ~0u;
    uint8_t Result;
    OperandRole Roles[2];
  };
  LayoutEntry LayoutEntries[Layouts];
  WordEntry WordEntries[Words];
};

class ClauseEncoder {
public:
  ClauseEncoder(MCContext &Ctx, const MCSubtargetInfo &STI, EncoderCache *Cache = nullptr)
      : Ctx(Ctx), STI(&STI), Cache(Cache) {}

  /// Encodes a clause. False after an error, which has been reported.
  bool encode(const SarvothMCClause &Clause);

  /// The subtarget the next clauses are encoded for.
  void setSubtarget(const MCSubtargetInfo &Subtarget) { STI = &Subtarget; }

  bool hadError() const { return Error; }
  const ClauseImage &getImage() const { return Image; }
  ArrayRef<ClauseFixup> getFixups() const { return Fixups; }
  unsigned getNumTuples() const { return NumTuples; }
  const TupleState &getTupleState(unsigned K) const { return TS[K]; }
  uint64_t getHeader() const { return Header; }
  bool isClause64() const { return Clause64; }
  ArrayRef<EmbeddedConstant *> getConstants() const { return Entries; }
  const EncodedTuple &getEncodedTuple(unsigned K) const { return Description.Tuples[K]; }

  /// Applies every fixup whose value is known to the image and returns the
  /// others with their byte offsets.
  void resolveKnownFixups(SmallVectorImpl<ClauseFixup> &Left);

  /// The constant that operand (tuple, slot, operand) reads. False when it
  /// reads none.
  bool readBack(unsigned Tuple, unsigned Slot, unsigned Operand, ConstantReadBack &Out) const;

  /// The clause dump and the bit image ("sarvoth-mc-dump").
  void dump(raw_ostream &OS) const;

private:
  // Phases.
  bool prepare(const SarvothMCClause &Clause);
  bool assignTemporaries();
  bool collectAccesses();
  bool assignPorts(unsigned K);
  bool setNullSources();
  bool setInlineImmediates();
  bool collectConstants();
  bool buildConstantList();
  bool setConstantSelectors();
  bool encodeWords();
  void layout();

  // Constant list steps.
  bool pairTupleConstants32();
  bool prepareEmbeddedSlot();
  void orderConstantWords();
  void makeTargetExpr(EmbeddedConstant &E);
  /// A zero entry: a zero constant, or an empty pair in 32-bit clauses.
  EmbeddedConstant *appendEmptyEntry();

  // The tuples: the clause's own until one must change (a typed alias to
  // expand, two operands to exchange); then a copy, so that the clause given
  // is never changed.
  const SarvothMCTuple &tuple(unsigned K) const { return Copied ? Tuples[K] : Given[K]; }
  SarvothMCTuple &mutableTuple(unsigned K);
  const SarvothMCInstRecord &slot(unsigned K, unsigned S) const { return S ? tuple(K).ADD : tuple(K).FMA; }
  const MCOperand *sourceOperand(unsigned K, unsigned S, unsigned Source, unsigned &Index) const;
  bool setSelector(unsigned K, unsigned S, unsigned Source, unsigned Selector);
  bool setSelector(const OperandRef &Ref, unsigned Selector);
  bool setFAUSelector(unsigned K, unsigned Value, SMLoc Loc);
  bool fail(SMLoc Loc, const Twine &Message);
  bool isNullRegister(unsigned Reg) const;
  ClauseValue valueOf(const ClauseConstantValue &V, bool Canonical);
  void exchangeOperands(unsigned K, unsigned S, unsigned A, unsigned B);

  MCContext &Ctx;
  const MCSubtargetInfo *STI;
  EncoderCache *Cache;
  uint64_t Header = 0;
  bool Clause64 = false;
  bool Error = false;
  unsigned NumTuples = 0;
  const SarvothMCTuple *Given = nullptr;
  bool Copied = false;
  SmallVector<SarvothMCTuple, 8> Tuples;
  TupleState TS[8];
  /// Which instruction last wrote each temporary: tuple and slot, -1 none.
  int8_t TemporaryWriter[8][2];

  /// Constants as collected: value and reading operand.
  struct Collected {
    ClauseConstantValue Value;
    OperandRef Ref;
  };
  SmallVector<Collected, 16> CollectedConstants;
  /// The entries' storage and the list in order. Single 64-bit entries in
  /// 64-bit clauses, pairs in 32-bit clauses; the list points into them.
  SmallVector<EmbeddedConstant, 12> Singles;
  SmallVector<EmbeddedConstantPair, 12> Pairs;
  SmallVector<EmbeddedConstant *, 12> Entries;
  /// Per tuple, the position of the entry it reads, -1 for none.
  int8_t TupleConstant[8];

  ClauseDescription Description;
  SmallVector<ClauseEntry, 12> EntryFormats;
  ClauseImage Image;
  SmallVector<ClauseFixup, 32> Fixups;
};

/// Makes a constant value a pc-relative target expression: a plain value
/// becomes the wrapped constant, an expression that is not pc-relative its
/// pc-relative form; pc-relative expressions stay.
void makeTargetExpr(ClauseConstantValue &V, MCContext &Ctx);

/// A symbol reference with modifier suffixes in its symbol name, as the
/// operand-expression builder wraps the bare name; other expressions as
/// they are.
const MCExpr *canonicalizeSymbolExpr(const SarvothMCExpr *E, MCContext &Ctx);

} // namespace Sarvoth
} // namespace llvm

#endif

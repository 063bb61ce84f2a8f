//===- SarvothClauseFormat.h - The machine code of one clause ---*- C++ -*-===//
//
// A clause is a run of 128-bit words, each opening with an 8-bit tag. Its
// tuples (78 bits each: FAU-RAM selector, 27-bit register block, 23-bit FMA
// word, 20-bit ADD word) sit in the first W(T) words as a 75-bit body and a
// 3-bit top; the clause header's low 45 bits fill the top of word 0; the
// clause's 64-bit constants follow, one in the embedded slot of the last
// tuple words when the clause has one, then two per word. Constant values
// are written through fixups, so that values known only at link time take
// the same path as those known now.
//
// Bit b of a clause is bit b mod 128 of word b / 128; each word is written
// as 16 little-endian bytes.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_SARVOTHCLAUSEFORMAT_H
#define SARVOTH_EMIT_SARVOTHCLAUSEFORMAT_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"

#include <cstdint>

namespace llvm {
class MCExpr;
class raw_ostream;

namespace Sarvoth {

/// Field widths of a tuple.
constexpr unsigned TupleBits = 78;
constexpr unsigned TupleBodyBits = 75;
constexpr unsigned RegisterBlockBits = 27;
constexpr unsigned FMAWordBits = 23;
constexpr unsigned ADDWordBits = 20;
constexpr unsigned HeaderBits = 45;
constexpr unsigned HeaderPosition = 83;
constexpr unsigned MaxClauseWords = 8;
/// The bytes of a lone tuple: bits 0-63, then bits 64-77.
constexpr unsigned LoneTupleBytes = 10;

/// The header's width bits: a 64-bit clause when bits 35-38 are all set.
constexpr bool isClause64Header(uint64_t Header) { return ((Header >> 35) & 0xF) == 0xF; }

/// Up to eight words of 128 bits, as 64-bit half-words, with the length in
/// bits written so far.
struct ClauseImage {
  uint64_t Half[2 * MaxClauseWords] = {};
  unsigned LengthBits = 0;

  unsigned getNumWords() const { return (LengthBits + 127) / 128; }
  /// ORs the low Width (at most 64) bits of Value in at Bit.
  void orBits(unsigned Bit, unsigned Width, uint64_t Value);
  /// Writes Value into the field, clearing it first.
  void setBits(unsigned Bit, unsigned Width, uint64_t Value);
  uint64_t getBits(unsigned Bit, unsigned Width) const;
  /// Raises the length to cover at least Bits.
  void extendTo(unsigned Bits) {
    if (LengthBits < Bits)
      LengthBits = Bits;
  }
};

//===----------------------------------------------------------------------===//
// Tuples.
//===----------------------------------------------------------------------===//

struct EncodedTuple {
  uint8_t FAUSelector = 0;
  uint32_t RegisterBlock = 0;
  uint32_t FMAWord = 0;
  uint32_t ADDWord = 0;

  /// Tuple bits 0-63 and 64-77.
  uint64_t lowBits() const;
  uint16_t highBits() const;
  /// Bits 75-77.
  unsigned top() const { return (ADDWord >> 17) & 7; }
  static EncodedTuple fromBits(uint64_t Low, uint16_t High);
};

/// Clause bit where the body of tuple K (0-7) starts; its low 45 bits when
/// the body is split (tuples 2 and 5).
unsigned getTupleBodyPosition(unsigned K);
/// Where the high 30 bits of a split body go; 0 for tuples kept whole.
unsigned getTupleBodyHighPosition(unsigned K);
/// Clause bit of tuple K's 3-bit top in a clause of T tuples: inside a word
/// tag (bits 0-2 or 3-5 of the word) or at the end of a word.
unsigned getTupleTopPosition(unsigned T, unsigned K);
/// The tag of tuple word W of a clause of T tuples without the tops it
/// holds. The last tuple word's tag gains 0x40 when the clause has no
/// constant.
uint8_t getTupleWordTagBase(unsigned T, unsigned W);
/// Tag of constant word W whose first entry is list entry E, one of the
/// last two entries of the list or not.
uint8_t getConstantWordTag(unsigned W, unsigned E, bool Last);

//===----------------------------------------------------------------------===//
// Register blocks.
//===----------------------------------------------------------------------===//

/// Width codes of a register access.
enum AccessWidth : uint8_t { WidthWhole = 1, WidthLow = 2, WidthHigh = 4 };

/// One register-file access of a tuple's block, in the tuple's access order
/// (reads, then writes).
struct PortAccess {
  uint8_t Register = 0; ///< 0-63 in 32-bit clauses, 0-31 in 64-bit clauses
  uint8_t Width = WidthWhole;
  bool Write = false;
  bool FMAWriter = false; ///< for writes: the FMA instruction writes it
  int8_t Port = -1;
};

/// Assigns ports to the accesses (at most four; reads first, at most three,
/// at most two writes) and encodes the 27-bit block. A read pair the format
/// stores in the other order gets its ports exchanged. FirstTuple selects
/// the control values of tuple 0 in 32-bit clauses.
uint32_t encodeRegisterBlock(MutableArrayRef<PortAccess> Accesses, bool Clause64, bool FirstTuple);

/// The block's layout number as the encoder's dump names it.
unsigned getRegisterBlockLayout(uint32_t Block, bool Clause64);

//===----------------------------------------------------------------------===//
// Constants.
//===----------------------------------------------------------------------===//

/// A value an entry or a tuple supplies: known bits, or an expression whose
/// value only the linker knows (then Bits is unused).
struct ClauseValue {
  const MCExpr *Expr = nullptr;
  uint64_t Bits = 0;

  bool isKnown() const { return !Expr; }
};

/// One entry of the clause's constant list as the format places it.
struct ClauseEntry {
  /// A pair of 32-bit values (32-bit clauses), or one 64-bit value.
  bool IsPair = false;
  /// Pc-relative: its fixups take the pc-relative kinds.
  bool PCRelative = false;
  /// It holds a symbol reference (some value is an expression).
  bool Symbol = false;
  /// 0 to 3; the pair adjustment fields and the embedded-slot fields read it.
  uint8_t PairingKind = 0;
  /// Bits 60-63 and 28-31 of its 64-bit value (0 for expressions).
  uint8_t TopNibble = 0;
  uint8_t Nibble28 = 0;
  /// The value, or the first (low) and second (high) value of a pair.
  ClauseValue Values[2];
};

/// A fixup of an encoded clause: the field of Kind in 64-bit half-word
/// HalfWord takes Value. Tuple fixups come first within their half-word.
struct ClauseFixup {
  uint16_t Kind;
  uint16_t HalfWord;
  bool TupleFixup;
  ClauseValue Value;
};

/// A fully described clause.
struct ClauseDescription {
  uint64_t Header = 0;
  unsigned NumTuples = 0;
  EncodedTuple Tuples[8];
  /// The constant list in list order; entry 0 in the embedded slot when the
  /// clause has one. Its length obeys the clause's parity.
  ArrayRef<ClauseEntry> Entries;
  /// Per tuple that reads a constant: the value its selector takes the low
  /// four bits from, and whether that value is a pc-relative reference.
  struct TupleConstant {
    bool Present = false;
    bool PCRelative = false;
    ClauseValue Value;
  } TupleConstants[8];
};

/// The 4-bit fields written into a constant word whose first entry A is
/// pc-relative, by word bit: 64, 124, and in 32-bit clauses 32 and 92. -1
/// where nothing is written.
struct PairAdjustment {
  int8_t Field[4] = {-1, -1, -1, -1};
  static constexpr unsigned Bits[4] = {64, 124, 32, 92};
};
PairAdjustment getPairAdjustment(const ClauseEntry &A, const ClauseEntry &B, bool Clause64);

/// Words a clause of T tuples with N entries takes (1 without tuples).
unsigned getEncodedClauseWords(unsigned T, unsigned NumEntries);

/// Lays a clause out: tags, tuple bodies and tops, the header, the fields
/// the encoder writes itself for the embedded slot and the pair
/// adjustments, and every fixup the values need, in the order they are
/// resolved (by half-word; within one, the tuple fixup first).
void layoutClause(const ClauseDescription &Clause, ClauseImage &Image, SmallVectorImpl<ClauseFixup> &Fixups);

/// Writes the image as bytes: words in order, each as two little-endian
/// half-words.
void writeClauseBytes(const ClauseImage &Image, raw_ostream &OS);

/// Writes tuple 0 of an image as the 10 bytes of a lone tuple.
void writeLoneTuple(const EncodedTuple &Tuple, raw_ostream &OS);

} // namespace Sarvoth
} // namespace llvm

#endif

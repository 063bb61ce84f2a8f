//===- SarvothClauseFormat.cpp - The machine code of one clause -----------===//

#include "SarvothClauseFormat.h"

#include "SarvothAsmBackend.h"
#include "SarvothClauseLimits.h"
#include "SarvothFixups.h"

#include "llvm/Support/Endian.h"
#include "llvm/Support/raw_ostream.h"

#include <cassert>

using namespace llvm;
using namespace llvm::Sarvoth;

//===----------------------------------------------------------------------===//
// The image.
//===----------------------------------------------------------------------===//

static uint64_t lowMask(unsigned Width) { return Width >= 64 ? ~uint64_t(0) : (uint64_t(1) << Width) - 1; }

// Merges a field into the image with OR, so the target bits must still be clear unless merging is
// wanted, as with tuple tops and tag bases sharing one byte. It leaves the word count alone;
// extendTo sets that.
void ClauseImage::orBits(unsigned Bit, unsigned Width, uint64_t Value) {
  assert(Width <= 64 && Bit + Width <= 128 * MaxClauseWords && "field outside the clause");
  Value &= lowMask(Width);
  unsigned I = Bit / 64, Off = Bit % 64;
  Half[I] |= Value << Off;
  // A field that crosses a 64-bit half continues in the next one: bit 60, width 8 puts four bits
  // at 60-63 and four at 0-3 of the next half. Testing Off first also avoids a shift by 64, which
  // is undefined.
  if (Off && Off + Width > 64)
    Half[I + 1] |= Value >> (64 - Off);
}

// Unlike orBits, replaces what was there: the field is cleared in both halves it may touch before
// the new value is merged.
void ClauseImage::setBits(unsigned Bit, unsigned Width, uint64_t Value) {
  unsigned I = Bit / 64, Off = Bit % 64;
  uint64_t Mask = lowMask(Width);
  Half[I] &= ~(Mask << Off);
  if (Off && Off + Width > 64)
    Half[I + 1] &= ~(Mask >> (64 - Off));
  orBits(Bit, Width, Value);
}

uint64_t ClauseImage::getBits(unsigned Bit, unsigned Width) const {
  unsigned I = Bit / 64, Off = Bit % 64;
  uint64_t Value = Half[I] >> Off;
  if (Off && Off + Width > 64)
    Value |= Half[I + 1] << (64 - Off);
  // The mask drops neighbouring fields that the shifts brought along.
  return Value & lowMask(Width);
}

//===----------------------------------------------------------------------===//
// Tuples and tags.
//===----------------------------------------------------------------------===//

uint64_t EncodedTuple::lowBits() const {
  // Packs from bit 0: selector, register block from 8, FMA word from 35, ADD word from 58. The
  // masks keep a field from spilling into the next one. The ADD word needs none, since the shift
  // drops everything above its low six bits; highBits carries those.
  return uint64_t(FAUSelector) | uint64_t(RegisterBlock & lowMask(RegisterBlockBits)) << 8 |
         uint64_t(FMAWord & lowMask(FMAWordBits)) << 35 | uint64_t(ADDWord) << 58;
}

uint16_t EncodedTuple::highBits() const { return uint16_t((ADDWord & lowMask(ADDWordBits)) >> 6); }

// Inverse of lowBits and highBits. The ADD word is joined from six bits of Low and fourteen of
// High; the two top bits of High are ignored.
EncodedTuple EncodedTuple::fromBits(uint64_t Low, uint16_t High) {
  EncodedTuple T;
  T.FAUSelector = uint8_t(Low);
  T.RegisterBlock = uint32_t(Low >> 8) & lowMask(RegisterBlockBits);
  T.FMAWord = uint32_t(Low >> 35) & lowMask(FMAWordBits);
  T.ADDWord = uint32_t(Low >> 58) | uint32_t(High & 0x3FFF) << 6;
  return T;
}

namespace {
/// Split bodies: the low 45 bits stay at the body position, the high 30
/// bits go into a later word.
constexpr unsigned SplitLowBits = 45, SplitHighBits = 30;

/// One tuple word's tag: its base and the tuples whose tops it holds in
/// bits 0-2 and 3-5 (-1: none).
struct TagRow {
  // Base has zeros in the three-bit groups where this row places a top, so ORing base and tops in
  // any order gives the same tag.
  uint8_t Base;
  int8_t TopLow, TopHigh;
};
/// The tops a clause keeps at the end of a word.
struct TopRow {
  int8_t Tuple;
  uint16_t Bit;
};
// Rows an initializer omits are zero, not -1, and so seem to name tuple 0. Lookups stay correct
// because word 0's tag holds tuple 0 for each T and is searched first.
struct TupleFraming {
  TagRow Tags[6];
  TopRow Tops[4];
};

// By T = 1 to 8: the tags of words 0 to W(T) - 1 and the tops outside tags.
const TupleFraming Framing[8] = {
    {{{0x08, 0, -1}}, {{-1, 0}}},
    {{{0x28, 0, -1}, {0x03, -1, -1}}, {{1, 253}, {-1, 0}}},
    {{{0x28, 0, -1}, {0x20, 1, -1}, {0x04, -1, -1}}, {{2, 381}, {-1, 0}}},
    {{{0x28, 0, -1}, {0x20, 1, -1}, {0x05, -1, -1}}, {{3, 378}, {2, 381}, {-1, 0}}},
    {{{0x28, 0, -1}, {0x20, 1, -1}, {0x80, 2, 3}, {0x10, 4, -1}}, {{-1, 0}}},
    {{{0x28, 0, -1}, {0x20, 1, -1}, {0x01, -1, -1}, {0x60, 4, -1}, {0x06, -1, -1}},
     {{3, 378}, {2, 381}, {5, 637}, {-1, 0}}},
    {{{0x28, 0, -1}, {0x20, 1, -1}, {0x01, -1, -1}, {0x60, 4, -1}, {0x07, -1, -1}},
     {{3, 378}, {2, 381}, {6, 634}, {5, 637}}},
    {{{0x28, 0, -1}, {0x20, 1, -1}, {0x01, -1, -1}, {0x60, 4, -1}, {0xC0, 5, 6}, {0x18, 7, -1}},
     {{3, 378}, {2, 381}, {-1, 0}}},
};

/// The tag bit 0x40 of the last tuple word of a clause without constants.
constexpr uint8_t NoConstantTagBit = 0x40;
} // namespace

unsigned Sarvoth::getTupleBodyPosition(unsigned K) { return getTupleBitOffset(K); }

// Zero means the body is not split. That is unambiguous, as bit 0 of the clause belongs to a tag.
unsigned Sarvoth::getTupleBodyHighPosition(unsigned K) { return K == 2 ? 339 : K == 5 ? 595 : 0; }

// Searches the tags first, then the tops at word ends. For T = 5 and K = 3, word 2 names tuple 3
// as its high top, giving 2 * 128 + 3 = 259. An invalid T or K gives ~0u, which must not be passed
// on as a bit position.
unsigned Sarvoth::getTupleTopPosition(unsigned T, unsigned K) {
  if (T < 1 || T > 8 || K >= T)
    return ~0u;
  const TupleFraming &F = Framing[T - 1];
  for (unsigned W = 0; W < getClauseWords(T); ++W) {
    if (F.Tags[W].TopLow == int(K))
      return 128 * W;
    if (F.Tags[W].TopHigh == int(K))
      return 128 * W + 3;
  }
  for (const TopRow &R : F.Tops)
    if (R.Tuple == int(K))
      return R.Bit;
  return ~0u;
}

uint8_t Sarvoth::getTupleWordTagBase(unsigned T, unsigned W) {
  return T >= 1 && T <= 8 && W < getClauseWords(T) ? Framing[T - 1].Tags[W].Base : 0;
}

// E is the index of the word's first entry in the whole list, the embedded one included. The same
// word position needs different codes depending on how many entries precede it: word 5 gives 0x36
// for E = 0, 0x37 for E = 1 and 0x38 beyond, plus 0x40 when it is the last.
uint8_t Sarvoth::getConstantWordTag(unsigned W, unsigned E, bool Last) {
  unsigned Code = 0;
  switch (W) {
  case 1:
    Code = 0;
    break;
  case 2:
    Code = 1;
    break;
  case 3:
    Code = E == 0 ? 2 : 3;
    break;
  case 4:
    Code = E == 1 ? 4 : 5;
    break;
  case 5:
    Code = E == 0 ? 6 : E == 1 ? 7 : 8;
    break;
  case 6:
    Code = E == 2 ? 10 : E == 3 ? 11 : 9;
    break;
  case 7:
    Code = E == 4 ? 13 : E == 5 ? 14 : 12;
    break;
  default:
    break;
  }
  return uint8_t(0x30 | Code | (Last ? 0x40 : 0));
}

//===----------------------------------------------------------------------===//
// Register blocks.
//===----------------------------------------------------------------------===//

namespace {
/// Position of a width in the order (2, 4, 1).
unsigned widthOrder(unsigned W) { return W == WidthLow ? 0 : W == WidthHigh ? 1 : 2; }
/// A value chosen by width 2, 4 or 1.
unsigned byWidth(unsigned W, unsigned Low, unsigned High, unsigned Whole) {
  return W == WidthLow ? Low : W == WidthHigh ? High : Whole;
}

/// The code of two reads of different registers by their widths (P0, P1).
unsigned differentRegistersCode(unsigned W0, unsigned W1) {
  static const uint8_t Codes[3][3] = {{7, 6, 5}, {3, 2, 1}, {4, 0, 0}}; // (2,4,1) x (2,4,1); (1,1) is M1
  // Rows follow port 0 and columns port 1, so widths (4, 2) pick row 1, column 0: code 3.
  return Codes[widthOrder(W0)][widthOrder(W1)];
}

/// Code and port exchange of two reads of one register below 16.
std::pair<unsigned, bool> sameLowRegisterCode(unsigned W0, unsigned W1) {
  static const std::pair<uint8_t, bool> Codes[3][3] = {
      {{3, false}, {3, true}, {4, true}}, {{3, false}, {3, false}, {0, true}}, {{4, false}, {0, false}, {5, true}}};
  // With one register in both fields, (2, 4) and (4, 2) share code 3; the flag asks the caller to
  // exchange the ports for the first of them, so each operand still reads its own width.
  return Codes[widthOrder(W0)][widthOrder(W1)];
}

/// The same for one register from 16 on (widths other than (2, 2)).
std::pair<unsigned, bool> sameHighRegisterCode(unsigned W0, unsigned W1) {
  static const std::pair<uint8_t, bool> Codes[3][3] = {
      {{0, false}, {6, false}, {5, false}}, {{6, true}, {3, true}, {1, false}}, {{5, true}, {1, true}, {1, true}}};
  return Codes[widthOrder(W0)][widthOrder(W1)];
}

// The pointers refer to the caller's accesses, so a port exchanged during encoding is seen by the
// caller.
struct Ports {
  PortAccess *P[4] = {};
  unsigned Reads = 0, Writes = 0;
};

// Expects the writes at the end of the list. Reads take ports 0, 1 and 2 in order; the last write
// takes port 3 and a write before it port 2. The third read and the first of two writes compete
// for port 2, so a tuple may have only one of them. An access that gets no port keeps -1.
Ports assignPorts(MutableArrayRef<PortAccess> Accesses) {
  Ports S;
  for (PortAccess &A : Accesses) {
    A.Port = -1;
    if (!A.Write && S.Reads < 3) {
      A.Port = int8_t(S.Reads);
      S.P[S.Reads++] = &A;
    }
  }
  unsigned N = Accesses.size();
  if (N && Accesses[N - 1].Write) {
    Accesses[N - 1].Port = 3;
    S.P[3] = &Accesses[N - 1];
    S.Writes = 1;
    if (N > 1 && Accesses[N - 2].Write) {
      Accesses[N - 2].Port = 2;
      S.P[2] = &Accesses[N - 2];
      S.Writes = 2;
    }
  }
  return S;
}

// Builds the block in one of three layouts, chosen by the reads; ports 2 and 3 are then encoded
// alike for all three. It may exchange ports 0 and 1 in the accesses, so their Port values are
// final only after this call.
uint32_t encodeBlock64(Ports &S) {
  enum { M0, M1, M2 } Layout = M0;
  uint32_t Block = 0;
  unsigned Code = 0;
  bool Swap = false;
  if (S.Reads == 0) {
    Layout = M2;
    Code = 3;
  } else if (S.Reads == 1) {
    unsigned Reg = S.P[0]->Register, W = S.P[0]->Width;
    if (Reg < 16) {
      // A single read is written as if both ports read the register: the codes 7 and 2 below are
      // those of two low or two high reads in differentRegistersCode.
      Block |= Reg << 10 | Reg << 14;
      if (W == WidthWhole)
        Layout = M1;
      else
        Code = W == WidthLow ? 7 : 2;
    } else {
      Layout = M2;
      Block |= (Reg - 16) << 10;
      Code = byWidth(W, 2, 1, 0);
    }
  } else {
    unsigned R0 = S.P[0]->Register, R1 = S.P[1]->Register, W0 = S.P[0]->Width, W1 = S.P[1]->Width;
    if (R0 != R1) {
      // The first field has four bits, so a first register above 15 is stored as 31 minus its
      // number, and the second likewise. In ascending order, 20 and 25 become 11 and 6; the
      // descending result distinguishes them from a plain pair, which requires the reads to arrive
      // in ascending register order.
      if (R0 > 15) {
        R0 = 31 - R0;
        R1 = 31 - R1;
      }
      Block |= R0 << 10 | R1 << 14;
      if (W0 == WidthWhole && W1 == WidthWhole)
        Layout = M1;
      else
        Code = differentRegistersCode(W0, W1);
    } else if (R0 < 16) {
      Block |= R0 << 10 | R0 << 14;
      std::tie(Code, Swap) = sameLowRegisterCode(W0, W1);
    } else if (W0 == WidthLow && W1 == WidthLow) {
      // The full number at bit 10: its bit 4 lands where R1 starts.
      Block |= R0 << 10 | R0 << 14;
    } else {
      Block |= (R0 - 16) << 10 | (R0 - 16) << 14;
      std::tie(Code, Swap) = sameHighRegisterCode(W0, W1);
    }
  }
  // Only the accesses' port numbers change; the block already describes the exchanged order.
  if (Swap) {
    S.P[0]->Port = 1;
    S.P[1]->Port = 0;
  }

  // Ports 2 and 3.
  unsigned A = 0, B = 7, D = 27;
  PortAccess *P2 = S.P[2], *P3 = S.P[3];
  if (P3 && P2) {
    A = P2->Register;
    B = P3->Register;
    unsigned Index = 3 * widthOrder(P3->Width) + widthOrder(P2->Width);
    // With both ports in use, D separates two writes (0-8), a read with a write by ADD (9-17) and
    // a read with a write by FMA (18-26). Example: a high FMA write on port 3 and a low read on
    // port 2 give Index 3 and D = 21. D stays 27 otherwise, and B then holds a code instead of a
    // register.
    D = P2->Write ? Index : (P3->FMAWriter ? 18 : 9) + Index;
  } else if (P3) {
    A = P3->Register;
    B = P3->FMAWriter ? byWidth(P3->Width, 5, 4, 6) : byWidth(P3->Width, 1, 0, 2);
  } else if (P2) {
    A = P2->Register;
    B = byWidth(P2->Width, 9, 8, 10);
  }
  Block |= A | B << 5;
  // The layouts are told apart by their top bits. D is at most 27, so in M0 bits 24-26 cannot all
  // be set as in M1, and in M1 bits 21-23 cannot all be set as in M2.
  switch (Layout) {
  case M0:
    Block |= Code << 19 | D << 22;
    break;
  case M1:
    Block |= D << 19 | 7u << 24;
    break;
  case M2:
    Block |= Code << 14 | D << 16 | 63u << 21;
    break;
  }
  return Block;
}

// Register numbers take six bits here, and the widths of reads are not recorded; only write widths
// influence the control code. The first tuple of a clause uses its own set of codes for some
// combinations, so both values are computed and one is picked at the end.
uint32_t encodeBlock32(Ports &S, bool FirstTuple) {
  uint32_t Block = 0;
  unsigned X = 0, Y = 0, First = 8, Rest = 11;
  PortAccess *P2 = S.P[2], *P3 = S.P[3];
  auto control = [&](unsigned F, unsigned R) {
    First = F;
    Rest = R;
  };
  if (P3 && P2) {
    X = P3->Register;
    Y = P2->Register;
    unsigned W2 = P2->Width, W3 = P3->Width;
    if (!P2->Write) {
      unsigned C = (P3->FMAWriter ? 1 : 4) + byWidth(W3, 0, 1, 2);
      control(C, C);
    } else if (P2->Register == P3->Register) {
      unsigned C = W2 == WidthLow ? 8 : 10;
      control(C, C);
    } else {
      static const uint8_t Firsts[3][3] = {{7, 0, 1}, {2, 3, 4}, {5, 6, 7}};
      unsigned F = Firsts[widthOrder(W2)][widthOrder(W3)];
      // Widths (4, 2) on ports 2 and 3 give 3 * 1 + 0 + 7 = 10, or 2 in the first tuple.
      control(F, 3 * widthOrder(W2) + widthOrder(W3) + 7);
    }
  } else if (P3) {
    X = Y = P3->Register;
    if (P3->FMAWriter)
      control(byWidth(P3->Width, 10, 11, 9), byWidth(P3->Width, 2, 3, 1));
    else
      control(byWidth(P3->Width, 14, 15, 13), byWidth(P3->Width, 6, 7, 5));
  } else if (P2) {
    X = Y = P2->Register;
    control(12, 4);
  }
  unsigned Control = FirstTuple ? First : Rest;
  Block |= X | Y << 6;
  if (S.Reads >= 2) {
    unsigned R0 = S.P[0]->Register, R1 = S.P[1]->Register;
    // As in 64-bit blocks, but with five bits for the first register: 40 and 50 are stored as 23
    // and 13. This too depends on ascending order.
    if (R0 > 31) {
      R0 = 63 - R0;
      R1 = 63 - R1;
    }
    Block |= R0 << 12 | R1 << 17 | Control << 23;
  } else if (S.Reads == 1) {
    Block |= uint32_t(S.P[0]->Register) << 12 | Control << 19;
  } else {
    // Bit 18 marks a block without reads; with one read it is clear, because the register ends at
    // bit 17.
    Block |= 1u << 18 | Control << 19;
  }
  return Block;
}
} // namespace

// Also fills in the Port of each access, which callers need for source selectors. FirstTuple has
// no effect in 64-bit clauses.
uint32_t Sarvoth::encodeRegisterBlock(MutableArrayRef<PortAccess> Accesses, bool Clause64, bool FirstTuple) {
  Ports S = assignPorts(Accesses);
  return Clause64 ? encodeBlock64(S) : encodeBlock32(S, FirstTuple);
}

unsigned Sarvoth::getRegisterBlockLayout(uint32_t Block, bool Clause64) {
  if (Clause64) {
    if ((Block >> 21 & 63) == 63)
      return 2;
    return (Block >> 24 & 7) == 7 ? 1 : 0;
  }
  // A bit from 23 up can only come from the two-read form, since the others keep their four
  // control bits at 19-22.
  if (Block >= 0x800000)
    return 0;
  return Block >> 18 & 1 ? 2 : 1;
}

//===----------------------------------------------------------------------===//
// Layout.
//===----------------------------------------------------------------------===//

PairAdjustment Sarvoth::getPairAdjustment(const ClauseEntry &A, const ClauseEntry &B, bool Clause64) {
  // Computes nibbles that go into a constant word beside its fixups when the first entry is
  // pc-relative. A field left negative is not written by adjustPair.
  PairAdjustment Out;
  unsigned KA = A.PairingKind, KB = B.PairingKind;
  if (!A.PCRelative || KA == 0)
    return Out;
  int8_t &F64 = Out.Field[0], &F124 = Out.Field[1], &F32 = Out.Field[2], &F92 = Out.Field[3];
  // The offset a pc-relative first entry adds to its partner's top nibble.
  unsigned Offset = KA == 1 ? 1 : KA == 2 ? 4 : 7;
  if (KB != 0) {
    F124 = 0;
    if (KA == 1)
      F64 = KB == 1 ? 2 : 6;
    else if (KA == 2)
      F64 = 5;
    else {
      // For a second entry of kind 1 no F32 is set; placeSecond adds a fixup for that combination
      // instead.
      F64 = 7;
      if (KB == 2)
        F32 = int8_t((B.Nibble28 + 1) & 15);
      else if (KB == 3) {
        F32 = 2;
        F92 = 0;
      }
    }
  } else if (B.Symbol) {
    // A symbol's top nibble is not known yet, so the field holds the offset alone.
    F64 = int8_t(Offset);
    if (KA == 3)
      F32 = 0;
  } else {
    // The sum wraps within four bits: nibble 12 with offset 7 gives 3.
    F64 = int8_t((B.TopNibble + Offset) & 15);
    if (KA == 3)
      F32 = int8_t(B.Nibble28);
  }
  if (Clause64)
    F32 = F92 = -1;
  return Out;
}

// Must agree with the placement in ClauseLayout::run. Three entries need one extra word if the
// first is embedded, two if none is, as an odd count rounds up.
unsigned Sarvoth::getEncodedClauseWords(unsigned T, unsigned NumEntries) {
  if (T == 0)
    return 1;
  unsigned Embedded = hasSpareConstantSlot(T) ? 1 : 0;
  unsigned Outside = NumEntries > Embedded ? NumEntries - Embedded : 0;
  return getClauseWords(T) + (Outside + 1) / 2;
}

namespace {
// Lays out one clause for a single run call. It holds references only, so description, image and
// fixup list must outlive it.
class ClauseLayout {
public:
  ClauseLayout(const ClauseDescription &Clause, ClauseImage &Image, SmallVectorImpl<ClauseFixup> &Fixups)
      : C(Clause), Image(Image), Fixups(Fixups), Clause64(isClause64Header(Clause.Header)) {}

  void run();

private:
  void placeTuples();
  void placeEmbedded(const ClauseEntry &E);
  void placeFirst(const ClauseEntry &E, unsigned Byte);
  void placeSecond(const ClauseEntry &A, const ClauseEntry &B, unsigned Byte);
  void adjustPair(const ClauseEntry &A, const ClauseEntry &B, unsigned Word);
  // Byte must be a multiple of 8, because fixups are recorded by 64-bit half-word. Value selects
  // which of the entry's values is meant, 1 being the second of a pair.
  void addFixup(unsigned Kind, const ClauseEntry &E, unsigned Byte, unsigned Value) {
    unsigned K = E.PCRelative ? getPCRelFixupKind(Kind) : Kind;
    Fixups.push_back({uint16_t(K), uint16_t(Byte / 8), false, E.Values[Value]});
  }

  const ClauseDescription &C;
  ClauseImage &Image;
  SmallVectorImpl<ClauseFixup> &Fixups;
  bool Clause64;
};

void ClauseLayout::run() {
  unsigned T = C.NumTuples;
  Image = ClauseImage();
  Fixups.clear();
  // An empty clause still occupies one word, but gets no tag, header or fixup.
  if (T == 0) {
    Image.extendTo(128);
    return;
  }
  assert(T <= 8 && "a clause holds at most eight tuples");
  placeTuples();

  // Constants: the embedded slot, then two entries per word.
  unsigned W = getClauseWords(T);
  unsigned Embedded = hasSpareConstantSlot(T) ? 1 : 0;
  unsigned N = C.Entries.size();
  if (Embedded && N)
    placeEmbedded(C.Entries[0]);
  // Entries outside the embedded slot must come in twos: the loop places whole pairs only, and the
  // last-word mark depends on E + 2 reaching N exactly.
  for (unsigned E = Embedded; E + 1 < N; E += 2) {
    unsigned Word = W + (E - Embedded) / 2;
    Image.orBits(128 * Word, 8, getConstantWordTag(Word, E, E + 2 == N));
    placeFirst(C.Entries[E], 16 * Word);
    placeSecond(C.Entries[E], C.Entries[E + 1], 16 * Word);
    adjustPair(C.Entries[E], C.Entries[E + 1], Word);
  }
  Image.extendTo(128 * getEncodedClauseWords(T, N));

  // Each tuple that reads a constant supplies its low four bits.
  for (unsigned K = 0; K < T; ++K) {
    const ClauseDescription::TupleConstant &TC = C.TupleConstants[K];
    if (!TC.Present)
      continue;
    // Adding K relies on the eight tuple fixup kinds being numbered consecutively. The pc-relative
    // form is derived afterwards, from the kind of the right tuple.
    unsigned Kind = (Clause64 ? fixup_R_SARVOTH_T0_64_RRB : fixup_R_SARVOTH_T0_32_RRB) + K;
    if (TC.PCRelative)
      Kind = getPCRelFixupKind(Kind);
    Fixups.push_back({uint16_t(Kind), uint16_t(getTupleBodyPosition(K) / 64), true, TC.Value});
  }
  // Resolution order: by half-word, the tuple fixup first, the constant
  // fixups in the order they were made.
  // (A stable insertion sort: a clause has a few dozen fixups at most, and
  // the library's stable sort takes a buffer from the heap.)
  auto before = [](const ClauseFixup &X, const ClauseFixup &Y) {
    if (X.HalfWord != Y.HalfWord)
      return X.HalfWord < Y.HalfWord;
    // Two fixups of the same sort compare as equal, and the insertion below moves only past
    // strictly later ones, so their creation order survives.
    return X.TupleFixup && !Y.TupleFixup;
  };
  for (unsigned I = 1; I < Fixups.size(); ++I) {
    ClauseFixup F = Fixups[I];
    unsigned J = I;
    for (; J > 0 && before(F, Fixups[J - 1]); --J)
      Fixups[J] = Fixups[J - 1];
    Fixups[J] = F;
  }
}

void ClauseLayout::placeTuples() {
  unsigned T = C.NumTuples, W = getClauseWords(T);
  for (unsigned K = 0; K < T; ++K) {
    const EncodedTuple &Tu = C.Tuples[K];
    uint64_t Low = Tu.lowBits();
    uint64_t High11 = Tu.highBits() & 0x7FF;
    unsigned At = getTupleBodyPosition(K);
    if (unsigned HighAt = getTupleBodyHighPosition(K)) {
      Image.orBits(At, SplitLowBits, Low);
      // After 45 bits, 19 of the low part remain; the 11 high bits follow them, filling the 30-bit
      // field.
      Image.orBits(HighAt, SplitHighBits, Low >> SplitLowBits | High11 << (64 - SplitLowBits));
    } else {
      Image.orBits(At, 64, Low);
      Image.orBits(At + 64, 11, High11);
    }
    Image.orBits(getTupleTopPosition(T, K), 3, Tu.top());
  }
  for (unsigned Word = 0; Word < W; ++Word) {
    uint8_t Tag = getTupleWordTagBase(T, Word);
    // An entry in the embedded slot alone is enough to leave this bit clear, though no constant
    // word follows.
    if (Word == W - 1 && C.Entries.empty())
      Tag |= NoConstantTagBit;
    Image.orBits(128 * Word, 8, Tag);
  }
  Image.orBits(HeaderPosition, HeaderBits, C.Header);
  Image.extendTo(128 * W);
}

// The word's low byte is its tag, so the entry cannot fit into the first half-word; its remainder
// gets a further fixup eight bytes on.
void ClauseLayout::placeFirst(const ClauseEntry &E, unsigned Byte) {
  if (E.IsPair) {
    addFixup(fixup_R_SARVOTH_LL28, E, Byte, 0);
    addFixup(fixup_R_SARVOTH_LH28, E, Byte, 1);
    addFixup(fixup_R_SARVOTH_LH04, E, Byte + 8, 1);
  } else {
    addFixup(fixup_R_SARVOTH_L56, E, Byte, 0);
    addFixup(fixup_R_SARVOTH_L04, E, Byte + 8, 0);
  }
}

void ClauseLayout::placeSecond(const ClauseEntry &A, const ClauseEntry &B, unsigned Byte) {
  if (!B.IsPair) {
    addFixup(fixup_R_SARVOTH_H60, B, Byte + 8, 0);
    return;
  }
  addFixup(fixup_R_SARVOTH_HL28, B, Byte + 8, 0);
  addFixup(fixup_R_SARVOTH_HH32, B, Byte + 8, 1);
  // This combination alone also touches the lower half-word, for the second entry's first value.
  if (B.PairingKind == 1 && A.PairingKind == 3)
    addFixup(fixup_R_SARVOTH_M_7_3, B, Byte, 0);
}

// With three or six tuples the entry sits in the last tuple word, arranged like the first entry of
// a constant word. Otherwise it is spread over the upper half-words of the last two tuple words,
// at Byte + 8 and Byte + 24.
void ClauseLayout::placeEmbedded(const ClauseEntry &E) {
  unsigned T = C.NumTuples, W = getClauseWords(T);
  if (T == 3 || T == 6) {
    unsigned Byte = 16 * (W - 1);
    placeFirst(E, Byte);
    static const uint8_t Fields[4][2] = {{0, 0}, {2, 0}, {5, 0}, {7, 2}};
    const uint8_t *F = Fields[E.PairingKind & 3];
    // There is no partner entry here, so the pairing kind alone selects the adjustment; kind 0
    // adds nothing.
    Image.orBits(8 * Byte + 68, 5, F[0]);
    Image.orBits(8 * Byte + 72, 5, F[1]);
    return;
  }
  unsigned Byte = 16 * (W - 2);
  addFixup(fixup_R_SARVOTH_EC0_H15, E, Byte + 8, 0);
  if (E.IsPair) {
    addFixup(fixup_R_SARVOTH_EC0_HL13, E, Byte + 24, 0);
    addFixup(fixup_R_SARVOTH_EC0_HH32, E, Byte + 24, 1);
  } else {
    addFixup(fixup_R_SARVOTH_EC0_H45, E, Byte + 24, 0);
  }
}

void ClauseLayout::adjustPair(const ClauseEntry &A, const ClauseEntry &B, unsigned Word) {
  PairAdjustment Adjust = getPairAdjustment(A, B, Clause64);
  for (unsigned I = 0; I < 4; ++I)
    if (Adjust.Field[I] >= 0)
      Image.orBits(128 * Word + PairAdjustment::Bits[I], 4, unsigned(Adjust.Field[I]));
}
} // namespace

void Sarvoth::layoutClause(const ClauseDescription &Clause, ClauseImage &Image,
                           SmallVectorImpl<ClauseFixup> &Fixups) {
  ClauseLayout(Clause, Image, Fixups).run();
}

// Writes sixteen bytes per word, little-endian whatever the host's byte order. Fixups are not
// applied here, so resolved values must already be in the image.
void Sarvoth::writeClauseBytes(const ClauseImage &Image, raw_ostream &OS) {
  char Bytes[8];
  for (unsigned I = 0, N = 2 * Image.getNumWords(); I < N; ++I) {
    support::endian::write64le(Bytes, Image.Half[I]);
    OS.write(Bytes, 8);
  }
}

// Writes the tuple contiguously, without the tag, header or split positions it would have within a
// clause.
void Sarvoth::writeLoneTuple(const EncodedTuple &Tuple, raw_ostream &OS) {
  char Bytes[LoneTupleBytes];
  support::endian::write64le(Bytes, Tuple.lowBits());
  support::endian::write16le(Bytes + 8, Tuple.highBits());
  OS.write(Bytes, LoneTupleBytes);
}

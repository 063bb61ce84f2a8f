//===- ClauseDecoder.cpp - Reading encoded clauses back -------------------===//

#include "ClauseDecoder.h"

#include "SarvothAsmBackend.h"
#include "SarvothClauseLimits.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/Twine.h"
#include "llvm/Support/Endian.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;
using namespace llvm::Sarvoth;

namespace sarvoth_test {

namespace {
// The order in which the two-port codes of a 64-bit block number the widths. decodeBlock64 indexes
// it with base-3 digits of the code.
constexpr uint8_t WidthOrder[3] = {WidthLow, WidthHigh, WidthWhole};

DecodedPort read(unsigned Register, unsigned Width, unsigned Port) {
  DecodedPort P;
  P.Register = uint8_t(Register);
  P.Width = uint8_t(Width);
  P.Port = uint8_t(Port);
  return P;
}

// FMAWriter is 1 for FMA, 0 for ADD and -1 where the block does not say which unit writes.
DecodedPort write(unsigned Register, unsigned Width, unsigned Port, int FMAWriter) {
  DecodedPort P = read(Register, Width, Port);
  P.Write = true;
  P.FMAWriter = int8_t(FMAWriter);
  return P;
}

// The text is built in full before it is assigned, so Why may refer to Error itself. Callers use
// this to put a prefix such as the tuple number before an inner message.
bool failWith(std::string &Error, const Twine &Why) {
  Error = Why.str();
  return false;
}

// Splits a block of a 64-bit clause. The top bits choose one of three forms, which differ in how
// the reads of ports 0 and 1 are stored and in where the code D for ports 2 and 3 sits. D is then
// decoded the same way for all three.
bool decodeBlock64(uint32_t B, SmallVectorImpl<DecodedPort> &Ports, std::string &Error) {
  unsigned A = B & 31, Bf = B >> 5 & 31, R0 = B >> 10 & 15, D;
  // Must be tested before the next form, whose three set bits are among these six.
  if ((B >> 21 & 63) == 63) { // M2
    unsigned Code = B >> 14 & 3;
    D = B >> 16 & 31;
    if (Code != 3)
      Ports.push_back(read(R0 + 16, Code == 2 ? WidthLow : Code == 1 ? WidthHigh : WidthWhole, 0));
    else if (R0)
      return failWith(Error, "register field of a block without reads");
  } else if ((B >> 24 & 7) == 7) { // M1
    unsigned R1 = B >> 14 & 31;
    D = B >> 19 & 31;
    if (R0 == R1) {
      Ports.push_back(read(R0, WidthWhole, 0));
    } else {
      // R0 has only four bits, so a pair whose lower register is above 15 is stored as 31 minus
      // each number, which shows as R0 > R1. Fields 11 and 3 give registers 20 and 28. Port 0 gets
      // the lower register either way.
      bool Flip = R0 > R1;
      Ports.push_back(read(Flip ? 31 - R0 : R0, WidthWhole, 0));
      Ports.push_back(read(Flip ? 31 - R1 : R1, WidthWhole, 1));
    }
  } else { // M0
    unsigned R1 = B >> 14 & 31, Code = B >> 19 & 7;
    D = B >> 22 & 31;
    if (R0 == R1) {
      // Equal register fields mean two widths of one register, or a single read where Offset is
      // -1. Offset 16 reaches the upper registers that the four-bit field cannot hold: code 1 with
      // R0 = 3 reads register 19, the high half on port 0 and the whole on port 1.
      static const struct {
        int8_t Offset;
        uint8_t W0, W1;
      } Same[8] = {{0, WidthWhole, WidthHigh}, {16, WidthHigh, WidthWhole}, {-1, WidthHigh, 0},
                   {0, WidthHigh, WidthLow},   {0, WidthWhole, WidthLow},   {16, WidthLow, WidthWhole},
                   {16, WidthLow, WidthHigh},  {-1, WidthLow, 0}};
      if (Same[Code].Offset < 0) {
        Ports.push_back(read(R0, Same[Code].W0, 0));
      } else {
        Ports.push_back(read(R0 + Same[Code].Offset, Same[Code].W0, 0));
        Ports.push_back(read(R0 + Same[Code].Offset, Same[Code].W1, 1));
      }
    } else {
      static const uint8_t Widths[8][2] = {{WidthWhole, WidthHigh}, {WidthHigh, WidthWhole}, {WidthHigh, WidthHigh},
                                           {WidthHigh, WidthLow},   {WidthWhole, WidthLow},  {WidthLow, WidthWhole},
                                           {WidthLow, WidthHigh},   {WidthLow, WidthLow}};
      // The same 31-minus storage as in the form above. The code here adds a width for each port.
      bool Flip = R0 > R1;
      Ports.push_back(read(Flip ? 31 - R0 : R0, Widths[Code][0], 0));
      Ports.push_back(read(Flip ? 31 - R1 : R1, Widths[Code][1], 1));
    }
  }
  // Ports 2 and 3 carry at most one access. Bf is then not a register but says what is done with
  // register A.
  if (D == 27) {
    switch (Bf) {
    case 7:
      break;
    case 5: case 4: case 6:
      Ports.push_back(write(A, Bf == 5 ? WidthLow : Bf == 4 ? WidthHigh : WidthWhole, 3, 1));
      break;
    case 1: case 0: case 2:
      Ports.push_back(write(A, Bf == 1 ? WidthLow : Bf == 0 ? WidthHigh : WidthWhole, 3, 0));
      break;
    case 9: case 8: case 10:
      Ports.push_back(read(A, Bf == 9 ? WidthLow : Bf == 8 ? WidthHigh : WidthWhole, 2));
      break;
    default:
      return failWith(Error, "unknown single-port code " + Twine(Bf));
    }
    return true;
  }
  // Only the first form gets here. In the other two, a D of 28 to 31 would set the very bits that
  // select a different form.
  if (D > 26)
    return failWith(Error, "unknown port code " + Twine(D));
  // D is 9 * group + 3 * I + J. Group 0 has two writes, group 1 a read and a write by ADD, group 2
  // a read and a write by FMA. D = 14 is group 1 with J = 2 and I = 1: A is read whole and the
  // high half of Bf is written.
  unsigned Index = D % 9, J = Index % 3, I = Index / 3;
  if (D < 9)
    Ports.push_back(write(A, WidthOrder[J], 2, -1));
  else
    Ports.push_back(read(A, WidthOrder[J], 2));
  Ports.push_back(write(Bf, WidthOrder[I], 3, D < 9 ? -1 : D < 18 ? 0 : 1));
  return true;
}

bool decodeBlock32(uint32_t B, bool First, SmallVectorImpl<DecodedPort> &Ports, std::string &Error) {
  unsigned X = B & 63, Y = B >> 6 & 63, C;
  // With two reads the control sits in bits 23 to 26 and is not zero, so any value from bit 23 up
  // marks this form. The shorter forms keep their control in bits 19 to 22.
  if (B >= 0x800000) {
    unsigned R0 = B >> 12 & 31, R1 = B >> 17 & 63;
    C = B >> 23 & 15;
    // R0 has five bits here, so pairs above 31 are stored as 63 minus each number: fields 23 and
    // 13 give registers 40 and 50.
    bool Flip = R0 > R1;
    Ports.push_back(read(Flip ? 63 - R0 : R0, WidthWhole, 0));
    Ports.push_back(read(Flip ? 63 - R1 : R1, WidthWhole, 1));
  } else if (B >> 18 & 1) {
    if (B >> 12 & 63)
      return failWith(Error, "register field of a block without reads");
    C = B >> 19 & 15;
  } else {
    Ports.push_back(read(B >> 12 & 63, WidthWhole, 0));
    C = B >> 19 & 15;
  }
  // Writes of a 32-bit clause are whole registers.
  auto p3 = [&](bool FMA) { Ports.push_back(write(X, WidthWhole, 3, FMA)); };
  auto p2Read = [&](unsigned Reg) { Ports.push_back(read(Reg, WidthWhole, 2)); };
  // The first tuple has control codes of its own, so it must not fall through to the decoding for
  // the later ones.
  if (First) {
    // Tuple 0 performs the last tuple's single result.
    if (C == 8 && !X && !Y)
      return true;
    if (C >= 9 && C <= 11 && X == Y)
      return p3(true), true;
    if (C >= 13 && C <= 15 && X == Y)
      return p3(false), true;
    if (C == 12 && X == Y)
      return p2Read(X), true;
    // These codes do not need X and Y to differ, unlike in later tuples, where equal fields turn
    // the same codes into a single access.
    if (C >= 1 && C <= 6) {
      p2Read(Y);
      p3(C <= 3);
      return true;
    }
    return failWith(Error, "unknown control " + Twine(C) + " in the first tuple");
  }
  // Equal fields mark a single access and have to be tried first, since the same codes with
  // different fields mean a read of Y and a write of X.
  if (X == Y) {
    // No access at all. Left to the checks below, it would be taken for two writes of register 0.
    if (C == 11 && !X)
      return true;
    if (C >= 1 && C <= 3)
      return p3(true), true;
    if (C >= 5 && C <= 7)
      return p3(false), true;
    if (C == 4)
      return p2Read(X), true;
    if (C == 8 || C == 10) {
      Ports.push_back(write(Y, WidthWhole, 2, -1));
      Ports.push_back(write(X, WidthWhole, 3, -1));
      return true;
    }
  }
  if (C >= 1 && C <= 6) {
    p2Read(Y);
    p3(C <= 3);
    return true;
  }
  if (C >= 7) {
    Ports.push_back(write(Y, WidthWhole, 2, -1));
    Ports.push_back(write(X, WidthWhole, 3, -1));
    return true;
  }
  // Only control 0 gets this far.
  return failWith(Error, "unknown control " + Twine(C));
}

/// The tuple count a clause's word tags announce; 0 for a padding clause.
bool readFraming(ArrayRef<uint8_t> Bytes, unsigned &T, std::string &Error) {
  // Gives -1 beyond the end, while need asks whether a word is there in full. The word whose tag
  // settles the tuple count has always passed need, so decodeClause loads the tuple words without
  // length checks.
  auto tag = [&](unsigned W) -> int { return 16 * W < Bytes.size() ? Bytes[16 * W] : -1; };
  auto need = [&](unsigned W) { return 16 * (W + 1) <= Bytes.size(); };
  if (!need(0))
    return failWith(Error, "fewer than 16 bytes");
  // A padding word has no tag to match, so it is recognised before the tags are looked at.
  if (llvm::all_of(Bytes.take_front(16), [](uint8_t B) { return B == 0; })) {
    T = 0;
    return true;
  }
  int T0 = tag(0);
  // The mask drops 0x40, the mark for a clause without constants, which decodeClause reads later.
  // A first byte of 0x49 leaves 0x08: one tuple.
  if ((T0 & 0xB8) == 0x08) {
    T = 1;
    return true;
  }
  if ((T0 & 0xF8) != 0x28 || !need(1))
    return failWith(Error, "unknown tag of word 0");
  int T1 = tag(1);
  if ((T1 & ~0x40) == 0x03) {
    T = 2;
    return true;
  }
  if ((T1 & 0xF8) != 0x20 || !need(2))
    return failWith(Error, "unknown tag of word 1");
  int T2 = tag(2);
  if ((T2 & ~0x40) == 0x04 || (T2 & ~0x40) == 0x05) {
    T = (T2 & 0xF) == 4 ? 3 : 4;
    return true;
  }
  if ((T2 & 0xC0) == 0x80 && need(3) && (tag(3) & 0xB8) == 0x10) {
    T = 5;
    return true;
  }
  if (T2 != 0x01 || !need(4) || (tag(3) & 0xF8) != 0x60)
    return failWith(Error, "unknown tags of words 2 and 3");
  int T4 = tag(4);
  if ((T4 & ~0x40) == 0x06 || (T4 & ~0x40) == 0x07) {
    T = (T4 & 0xF) == 6 ? 6 : 7;
    return true;
  }
  if ((T4 & 0xC0) == 0xC0 && need(5) && (tag(5) & 0xB8) == 0x18) {
    T = 8;
    return true;
  }
  return failWith(Error, "unknown tag of word 4");
}
} // namespace

bool decodeRegisterBlock(uint32_t Block, bool Clause64, bool FirstTuple, SmallVectorImpl<DecodedPort> &Ports,
                         std::string &Error) {
  Ports.clear();
  // The block decoders rely on this width. decodeBlock32 takes its form from a plain comparison
  // with bit 23.
  if (Block >> RegisterBlockBits)
    return failWith(Error, "block wider than 27 bits");
  return Clause64 ? decodeBlock64(Block, Ports, Error) : decodeBlock32(Block, FirstTuple, Ports, Error);
}

bool decodeClause(ArrayRef<uint8_t> Bytes, const MCSubtargetInfo &STI, DecodedClause &Out, std::string &Error) {
  Out = DecodedClause();
  unsigned T;
  if (!readFraming(Bytes, T, Error))
    return false;
  Out.NumTuples = T;
  // A padding clause still takes one word, which lets decodeClauses step past it.
  if (T == 0) {
    Out.NumWords = 1;
    return true;
  }
  // The image of the tuple words, then of the constant words as found.
  ClauseImage Image;
  // Word W fills halves 2W and 2W + 1, so bit n of word W is bit 128 * W + n of the image. The
  // positions used below are counted that way.
  auto loadWord = [&](unsigned W) {
    Image.Half[2 * W] = support::endian::read64le(Bytes.data() + 16 * W);
    Image.Half[2 * W + 1] = support::endian::read64le(Bytes.data() + 16 * W + 8);
  };
  unsigned W = getClauseWords(T);
  for (unsigned I = 0; I < W; ++I)
    loadWord(I);
  bool NoConstants = Bytes[16 * (W - 1)] & 0x40;
  unsigned Words = W;
  bool Embedded = hasSpareConstantSlot(T);
  unsigned Outside = 0;
  if (!NoConstants) {
    // Constant words follow while their tags say so; the last is marked.
    bool Last = false;
    while (!Last && 16 * (Words + 1) <= Bytes.size() && Words < MaxClauseWords &&
           (Bytes[16 * Words] & 0x30) == 0x30) {
      uint8_t Tag = Bytes[16 * Words];
      Last = Tag & 0x40;
      // Index of this word's first entry in the clause's constant list, where an embedded constant
      // is entry 0. In the second constant word of such a clause it is 1 + 2 = 3.
      unsigned First = (Embedded ? 1 : 0) + Outside;
      if (Tag != getConstantWordTag(Words, First, Last))
        return failWith(Error, "constant word " + Twine(Words) + " has tag " + Twine(unsigned(Tag)));
      loadWord(Words++);
      Outside += 2;
    }
    // A clause whose only constant is the embedded one has no constant words, so a missing last
    // word is an error only if some were read or there is no embedded slot.
    if (!Last && (Outside || !Embedded))
      return failWith(Error, "constant words without a last one");
  } else if (Embedded) {
    return failWith(Error, "a clause with an embedded slot marked as without constants");
  }
  Out.NumWords = Words;
  Out.Header = Image.getBits(HeaderPosition, HeaderBits);
  Out.Clause64 = isClause64Header(Out.Header);

  for (unsigned K = 0; K < T; ++K) {
    uint64_t Low;
    uint16_t High11;
    unsigned At = getTupleBodyPosition(K);
    // Position 0 means the 75-bit body is in one piece. Otherwise it is split into 45 and 30 bits:
    // 19 of the 30 complete the low 64 and the other 11 go into High11.
    if (unsigned HighAt = getTupleBodyHighPosition(K)) {
      uint64_t Rest = Image.getBits(HighAt, 30);
      Low = Image.getBits(At, 45) | Rest << 45;
      High11 = uint16_t(Rest >> 19);
    } else {
      Low = Image.getBits(At, 64);
      High11 = uint16_t(Image.getBits(At + 64, 11));
    }
    // The top three bits of a tuple are stored apart from its body. Added above the 11 high bits,
    // they make 64 + 11 + 3 = 78 bits.
    unsigned Top = unsigned(Image.getBits(getTupleTopPosition(T, K), 3));
    DecodedTuple &D = Out.Tuples[K];
    D.Bits = EncodedTuple::fromBits(Low, uint16_t(High11 | Top << 11));
    if (!decodeRegisterBlock(D.Bits.RegisterBlock, Out.Clause64, K == 0, D.Ports, Error))
      return failWith(Error, "tuple " + Twine(K) + ": " + Error);
    // The unit words: the clause's width first; the no-operations of both
    // widths share their bits.
    for (unsigned S = 0; S < 2; ++S) {
      DecodedUnit &U = S ? D.ADD : D.FMA;
      U.Word = S ? D.Bits.ADDWord : D.Bits.FMAWord;
      // A word that neither width can decode leaves Decoded false and does not fail the clause, so
      // callers have to look at the flag.
      for (bool Wide : {Out.Clause64, !Out.Clause64})
        if (!U.Decoded)
          U.Decoded = decodeUnitInstr(U.Word, Wide, S == 1, STI, U.Instr);
    }
  }

  // Clauses of 3 or 6 tuples hold the embedded value in one 60-bit field of the last tuple word.
  // The others split it into the top 15 bits of the word before and the top 45 of the last one. It
  // goes first in the list to keep the entry numbering.
  if (Embedded) {
    if (T == 3 || T == 6) {
      Out.EntryFields.push_back(Image.getBits(128 * (W - 1) + 8, 60));
      // The pairing kind's two fields, as the layout writes them per kind.
      static const uint8_t Fields[4][2] = {{0, 0}, {2, 0}, {5, 0}, {7, 2}};
      const uint8_t F0 = uint8_t(Image.getBits(128 * (W - 1) + 68, 5));
      const uint8_t F1 = uint8_t(Image.getBits(128 * (W - 1) + 72, 5));
      const auto *Kind = llvm::find_if(Fields, [&](const uint8_t(&F)[2]) { return F[0] == F0 && F[1] == F1; });
      if (Kind == std::end(Fields))
        return failWith(Error, "unknown pairing fields " + Twine(unsigned(F0)) + " and " + Twine(unsigned(F1)) +
                                   " of the embedded constant");
      Out.EmbeddedPairingKind = uint8_t(Kind - std::begin(Fields));
    } else
      Out.EntryFields.push_back(Image.getBits(128 * (W - 2) + 113, 15) | Image.getBits(128 * (W - 1) + 83, 45) << 15);
  }
  // Each constant word is an 8-bit tag followed by two fields of 60 bits.
  for (unsigned Word = W; Word < Words; ++Word) {
    Out.EntryFields.push_back(Image.getBits(128 * Word + 8, 60));
    Out.EntryFields.push_back(Image.getBits(128 * Word + 68, 60));
  }
  return true;
}

bool decodeClauses(ArrayRef<uint8_t> Bytes, const MCSubtargetInfo &STI, std::vector<DecodedClause> &Out,
                   std::string &Error) {
  Out.clear();
  // Each decoded clause has at least one word, so the offset moves on with every round. On
  // failure, Out keeps the clauses read before the faulty one.
  for (size_t Offset = 0; Offset < Bytes.size();) {
    DecodedClause C;
    if (!decodeClause(Bytes.drop_front(Offset), STI, C, Error))
      return failWith(Error, "clause at byte " + Twine(Offset) + ": " + Error);
    Offset += C.getNumBytes();
    Out.push_back(C);
  }
  return true;
}

// Takes a decoded clause back through the encoder's own layout, so that its bytes can be compared
// with those it was read from.
std::string relayoutClause(const DecodedClause &D) {
  ClauseDescription Desc;
  Desc.Header = D.Header;
  Desc.NumTuples = D.NumTuples;
  for (unsigned K = 0; K < D.NumTuples; ++K)
    Desc.Tuples[K] = D.Tuples[K].Bits;
  SmallVector<ClauseEntry, 8> Entries;
  for (uint64_t Field : D.EntryFields) {
    ClauseEntry E;
    E.IsPair = !D.Clause64;
    // The low four bits stay zero because the field does not hold them. They belong to each
    // tuple's selector, which is carried over with the tuple bits.
    uint64_t Value = Field << 4;
    // In a 32-bit clause the entry is a pair, the low half first: 0x0000000200000010 becomes 0x10
    // and 2.
    E.Values[0].Bits = D.Clause64 ? Value : Value & 0xFFFFFFFF;
    E.Values[1].Bits = Value >> 32;
    Entries.push_back(E);
  }
  if (!Entries.empty() && hasSpareConstantSlot(D.NumTuples))
    Entries.front().PairingKind = D.EmbeddedPairingKind;
  Desc.Entries = Entries;
  ClauseImage Image;
  SmallVector<ClauseFixup, 32> Fixups;
  layoutClause(Desc, Image, Fixups);
  // The layout returns constant values as fixups, and each must be put into the half-word it names
  // before the bytes are written.
  for (const ClauseFixup &F : Fixups)
    Image.Half[F.HalfWord] = SarvothAsmBackend::insertFixupField(F.Kind, Image.Half[F.HalfWord], F.Value.Bits);
  std::string Bytes;
  raw_string_ostream OS(Bytes);
  writeClauseBytes(Image, OS);
  return OS.str();
}

} // namespace sarvoth_test

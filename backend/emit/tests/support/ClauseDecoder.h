//===- ClauseDecoder.h - Reading encoded clauses back -----------*- C++ -*-===//
//
// A structural decoder of the clause format for the tests: it finds a
// clause's extent from its word tags, takes its tuples, header, register
// blocks, selectors and constant fields apart, and decodes the unit words
// through the instruction set's own decoder. Tests compare what it reads
// with what the encoder was given, and walk whole code images with it.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_TESTS_CLAUSEDECODER_H
#define SARVOTH_EMIT_TESTS_CLAUSEDECODER_H

#include "SarvothClauseFormat.h"
#include "SarvothInstEncoding.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace llvm {
class MCSubtargetInfo;
}

namespace sarvoth_test {

/// One access a register block encodes.
struct DecodedPort {
  uint8_t Register = 0;
  uint8_t Width = 1;
  bool Write = false;
  /// For writes whose unit the block records: 1 FMA, 0 ADD; -1 otherwise.
  int8_t FMAWriter = -1;
  uint8_t Port = 0;

  bool operator==(const DecodedPort &O) const {
    return Register == O.Register && Width == O.Width && Write == O.Write && Port == O.Port;
  }
};

struct DecodedUnit {
  bool Decoded = false;
  uint32_t Word = 0;
  llvm::Sarvoth::SarvothUnitInstr Instr;
};

struct DecodedTuple {
  llvm::Sarvoth::EncodedTuple Bits;
  llvm::SmallVector<DecodedPort, 4> Ports;
  DecodedUnit FMA, ADD;
};

struct DecodedClause {
  unsigned NumTuples = 0;
  unsigned NumWords = 0;
  uint64_t Header = 0;
  bool Clause64 = false;
  DecodedTuple Tuples[8];
  /// Bits 4-63 of each constant entry, in list order (the embedded slot
  /// first when the clause has one).
  llvm::SmallVector<uint64_t, 8> EntryFields;
  /// How the embedded entry of a 3- or 6-tuple clause pairs with its
  /// pc-relative partner (0 when it is not pc-relative): the two fields
  /// after its value.
  uint8_t EmbeddedPairingKind = 0;

  unsigned getNumBytes() const { return 16 * NumWords; }
  /// The 64-bit value tuple K reads from entry E: the stored bits and the
  /// low four bits the tuple's FAU-RAM selector supplies.
  uint64_t entryValue(unsigned E, unsigned K) const { return EntryFields[E] << 4 | (Tuples[K].Bits.FAUSelector & 15); }
};

/// The accesses of a 27-bit register block, in port order.
bool decodeRegisterBlock(uint32_t Block, bool Clause64, bool FirstTuple, llvm::SmallVectorImpl<DecodedPort> &Ports,
                         std::string &Error);

/// Reads the clause at the start of Bytes.
bool decodeClause(llvm::ArrayRef<uint8_t> Bytes, const llvm::MCSubtargetInfo &STI, DecodedClause &Out,
                  std::string &Error);

/// Reads the clauses that tile Bytes exactly.
bool decodeClauses(llvm::ArrayRef<uint8_t> Bytes, const llvm::MCSubtargetInfo &STI, std::vector<DecodedClause> &Out,
                   std::string &Error);

/// The bytes of a clause laid out again from what the decoder read of it.
std::string relayoutClause(const DecodedClause &D);

} // namespace sarvoth_test

#endif

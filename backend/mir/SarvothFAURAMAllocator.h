//===- SarvothFAURAMAllocator.h - What lies in FAU RAM -----------*- C++ -*-===//
//
// FAU RAM holds the uniforms that instructions read directly: 64-bit words,
// each read by its low (bytes 0-3) or high (bytes 4-7) half. When two
// instructions the scheduler wants in one tuple read halves of two different
// words, a third word holding both halves side by side (a pair word) lets the
// tuple read one word. The allocator keeps a byte-exact picture of FAU RAM,
// finds or reserves pair words and writes the grown layout back.
//
// The picture lives in two lists of module metadata (integers are i32
// constants; readers take the low 32 bits of any integer):
//   "sarvoth.set.fau.ram.offset": one tuple per placed stretch of a uniform,
//     {symbol node, offset in the symbol, size in bytes, FAU byte address};
//   "sarvoth.fau.ram.max.prealloc.addr": one tuple {bound}; bytes below the
//     bound belong to the fixed uniform layout.
//
// The allocator models 64 words (bytes 0-511). A larger FAU (option
// "sarvoth-fau-size") may put entries beyond: their pieces stay in the byte
// map and the placements, so write-back and findCopies keep them, but their
// words are never free, preallocated or pair sources, and no pair goes there.
// Entries from program binaries are outside input: entries without a symbol
// node or integer operands, of size 0, or starting beyond the addressable FAU
// are skipped, and the others are clipped to it.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_MIR_SARVOTHFAURAMALLOCATOR_H
#define SARVOTH_MIR_SARVOTHFAURAMALLOCATOR_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseMapInfo.h"
#include "llvm/ADT/Hashing.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace llvm {
class MDNode;
class Module;

/// One stretch of one uniform: the key of a placement.
struct FAUPiece {
  const MDNode *Symbol = nullptr;
  uint32_t SymbolOffset = 0;
  uint32_t Size = 0;

  bool operator==(const FAUPiece &O) const {
    return Symbol == O.Symbol && SymbolOffset == O.SymbolOffset && Size == O.Size;
  }
  bool operator!=(const FAUPiece &O) const { return !(*this == O); }
};

/// A piece at a byte offset (0 to 7) of one word.
struct FAUWordPiece {
  FAUPiece Piece;
  uint32_t Offset;
};

template <> struct DenseMapInfo<FAUPiece> {
  static FAUPiece getEmptyKey() { return {DenseMapInfo<const MDNode *>::getEmptyKey(), 0, 0}; }
  static FAUPiece getTombstoneKey() { return {DenseMapInfo<const MDNode *>::getTombstoneKey(), 0, 0}; }
  static unsigned getHashValue(const FAUPiece &P) {
    return unsigned(hash_combine(P.Symbol, P.SymbolOffset, P.Size));
  }
  static bool isEqual(const FAUPiece &A, const FAUPiece &B) { return A == B; }
};

/// A stretch of FAU bytes that holds a copy of another: Length bytes at
/// Copy repeat the bytes at Source.
struct FAUCopy {
  uint32_t Source;
  uint32_t Copy;
  uint32_t Length;

  bool operator==(const FAUCopy &O) const {
    return Source == O.Source && Copy == O.Copy && Length == O.Length;
  }
};

/// One written entry of the layout list.
struct FAUEntry {
  uint32_t Address;
  FAUPiece Piece;
};

class FAURAMLayout {
public:
  static constexpr unsigned NumWords = 64;

  /// Loads "sarvoth.set.fau.ram.offset" and the preallocation bound. In word
  /// mode a piece is the stretch of an entry inside one word; in byte mode
  /// every byte is a piece of its own. A missing list reads as empty.
  void loadLayout(const Module &M, bool ByteMode);
  void loadByteLayout(const Module &M) { loadLayout(M, true); }

  /// The piece that starts at a byte; null when none does.
  const FAUPiece *lookupByte(uint32_t Address) const;
  /// The pieces starting in a word, by byte offset; none for a free word.
  SmallVector<FAUWordPiece, 8> getWordPieces(uint32_t Word) const;
  /// A copy of a piece's addresses, in the order they were recorded.
  SmallVector<uint32_t, 4> getPlacements(const FAUPiece &Key) const;
  /// The lowest free word; false when all 64 are used.
  bool findFreeWord(uint32_t &Word) const;
  /// Marks the word used and records each piece at its offset (a byte that
  /// already has a piece keeps it).
  void placeWord(uint32_t Word, ArrayRef<FAUWordPiece> Pieces);
  /// The byte map as ascending entries, neighbouring stretches of one symbol
  /// merged.
  std::vector<FAUEntry> collectMergedPieces() const;
  /// For the bytes [Start, Start + Count) that hold a piece: every place of
  /// that piece, merged into runs and sorted by copy address. A byte's own
  /// place is among them (Source == Copy).
  std::vector<FAUCopy> findCopies(uint32_t Start, uint32_t Count) const;

  bool isFree(uint32_t Word) const { return Word < NumWords && (FreeWords >> Word & 1); }
  /// Marks a modelled word used; words beyond the model are never free.
  void markUsed(uint32_t Word) {
    if (Word < NumWords)
      FreeWords &= ~(uint64_t(1) << Word);
  }
  uint64_t getFreeWords() const { return FreeWords; }
  const DenseMap<uint32_t, FAUPiece> &getByteMap() const { return ByteMap; }

  /// The first byte past the FAU any entry may reach: the 128 addressable
  /// uniform words, or "sarvoth-fau-size" when larger.
  static uint64_t getAddressLimit();
  /// Reads the preallocation bound; 0 when the list or its integer is
  /// missing.
  static uint32_t readPreallocationBound(const Module &M);

private:
  void record(uint32_t Address, const FAUPiece &Piece, bool Overwrite);

  DenseMap<uint32_t, FAUPiece> ByteMap;
  DenseMap<FAUPiece, SmallVector<uint32_t, 2>> Placements;
  uint64_t FreeWords = ~uint64_t(0);
};

/// The pair word chosen for two halves, from the request to its placement.
struct FAUPairPlacement {
  SmallVector<FAUWordPiece, 4> Pieces;
  uint32_t LowWord = 0;
  uint32_t HighWord = 0;
  uint32_t Word = 0;
  bool ReusesWord = false;
};

class SarvothFAURAMAllocator {
public:
  explicit SarvothFAURAMAllocator(Module &M, StringRef PilotPrefix = "gl_vesk_pilot_rmu_0x")
      : M(&M), PilotPrefix(PilotPrefix) {}

  /// Loads the layout in word mode and marks the words below the
  /// preallocation bound as preallocated.
  void initFromModule(Module &M);
  /// Whether a word may be read as a pair source.
  bool isPairSource(uint32_t Word) const;
  /// Finds a word that holds the given halves side by side (the lower word's
  /// half in bytes 0-3), or a free word for them.
  bool allocatePair(uint32_t WordA, bool LowHalfA, uint32_t WordB, bool LowHalfB, FAUPairPlacement &Placement);
  /// Places a fresh pair word; returns {word, lowWord, highWord}.
  std::tuple<uint32_t, uint32_t, uint32_t> getSlot(FAUPairPlacement &Placement);
  /// Replaces "sarvoth.set.fau.ram.offset" by the layout.
  void writeModuleOffsets(Module &M);

  const FAURAMLayout &getLayout() const { return Layout; }
  bool isPreallocated(uint32_t Word) const { return Word < FAURAMLayout::NumWords && (Preallocated >> Word & 1); }

private:
  Module *M;
  std::string PilotPrefix;
  uint64_t Preallocated = 0;
  FAURAMLayout Layout;
};

} // namespace llvm

#endif

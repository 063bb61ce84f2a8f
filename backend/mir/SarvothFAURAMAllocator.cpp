//===- SarvothFAURAMAllocator.cpp - What lies in FAU RAM ------------------===//

#include "SarvothFAURAMAllocator.h"

#include "SarvothOptions.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MathExtras.h"

#include <algorithm>

using namespace llvm;

// Tracks which bytes of which symbols lie at which FAU RAM addresses, and finds an 8-byte word
// that can hold two chosen 4-byte halves side by side. Module metadata fills two maps, from
// address to piece and from piece to its addresses, beside a mask of free words. After
// initFromModule, allocatePair proposes a word and getSlot commits it to the layout, in that
// order. writeModuleOffsets turns the result back into the metadata form that loadLayout reads.
static constexpr const char *LayoutList = "sarvoth.set.fau.ram.offset";
static constexpr const char *BoundList = "sarvoth.fau.ram.max.prealloc.addr";

/// The low 32 bits of an integer operand; false when it is not one.
static bool readLow32(const MDOperand &Op, uint32_t &Value) {
  auto *CI = mdconst::dyn_extract_or_null<ConstantInt>(Op.get());
  if (!CI)
    return false;
  const APInt &V = CI->getValue();
  Value = uint32_t(V.getBitWidth() > 32 ? V.extractBitsAsZExtValue(32, 0) : V.getZExtValue());
  return true;
}

uint64_t FAURAMLayout::getAddressLimit() {
  // Uniform selectors name 128 words.
  return std::max<uint64_t>(128 * 8, alignTo(uint64_t(OptSarvothFAUSize), 8));
}

uint32_t FAURAMLayout::readPreallocationBound(const Module &M) {
  const NamedMDNode *List = M.getNamedMetadata(BoundList);
  const MDNode *First = List && List->getNumOperands() ? List->getOperand(0) : nullptr;
  uint32_t Bound = 0;
  if (!First || First->getNumOperands() == 0 || !readLow32(First->getOperand(0), Bound))
    return 0;
  return Bound;
}

// Overwrite decides who keeps an address already taken: among metadata entries the later one wins,
// while placeWord leaves the earlier piece in the address map.
void FAURAMLayout::record(uint32_t Address, const FAUPiece &Piece, bool Overwrite) {
  if (Overwrite)
    ByteMap[Address] = Piece;
  else
    ByteMap.try_emplace(Address, Piece);
  Placements[Piece].push_back(Address);
}

// ByteMode stores one-byte pieces; otherwise an entry is cut at word boundaries, so that no piece
// spans two words, which getWordPieces and appendHalf rely on. Ten bytes of a symbol at address 6
// become 2 bytes at 6 and 8 bytes at 8, with symbol offsets 0 and 2.
void FAURAMLayout::loadLayout(const Module &M, bool ByteMode) {
  const uint64_t Limit = getAddressLimit();
  if (const NamedMDNode *List = M.getNamedMetadata(LayoutList)) {
    for (const MDNode *Entry : List->operands()) {
      uint32_t Offset, Size, Address;
      if (!Entry || Entry->getNumOperands() < 4)
        continue;
      const auto *Symbol = dyn_cast_or_null<MDNode>(Entry->getOperand(0).get());
      if (!Symbol || !readLow32(Entry->getOperand(1), Offset) || !readLow32(Entry->getOperand(2), Size) ||
          !readLow32(Entry->getOperand(3), Address) || Size == 0 || Address >= Limit)
        continue;
      // Summed in 64 bits so that a large size cannot wrap. An entry crossing the limit is cut:
      // with a limit of 1024, 8 bytes at 1020 keep their first 4.
      uint64_t End = std::min<uint64_t>(uint64_t(Address) + Size, Limit);
      if (ByteMode) {
        for (uint64_t B = Address; B < End; ++B) {
          record(uint32_t(B), {Symbol, uint32_t(Offset + (B - Address)), 1}, true);
          markUsed(uint32_t(B / 8));
        }
        continue;
      }
      for (uint64_t W = Address / 8; 8 * W < End; ++W) {
        uint64_t S = std::max<uint64_t>(Address, 8 * W), E = std::min<uint64_t>(End, 8 * W + 8);
        record(uint32_t(S), {Symbol, uint32_t(Offset + (S - Address)), uint32_t(E - S)}, true);
        markUsed(uint32_t(W));
      }
    }
  }
  // Words below the bound are taken even where no entry describes them, so findFreeWord passes
  // over them. A bound of 20 bytes covers 3 words.
  uint64_t BoundWords = divideCeil(uint64_t(readPreallocationBound(M)), 8);
  for (uint64_t W = 0; W < std::min<uint64_t>(BoundWords, NumWords); ++W)
    markUsed(uint32_t(W));
}

// Finds a piece only by its first byte: with a 4-byte piece at 8 and nothing else there, address 9
// gives null.
const FAUPiece *FAURAMLayout::lookupByte(uint32_t Address) const {
  auto It = ByteMap.find(Address);
  return It == ByteMap.end() ? nullptr : &It->second;
}

SmallVector<FAUWordPiece, 8> FAURAMLayout::getWordPieces(uint32_t Word) const {
  SmallVector<FAUWordPiece, 8> Pieces;
  if (isFree(Word) || uint64_t(Word) * 8 + 7 > UINT32_MAX)
    return Pieces;
  for (uint32_t Offset = 0; Offset < 8; ++Offset)
    if (const FAUPiece *P = lookupByte(8 * Word + Offset))
      Pieces.push_back({*P, Offset});
  return Pieces;
}

SmallVector<uint32_t, 4> FAURAMLayout::getPlacements(const FAUPiece &Key) const {
  auto It = Placements.find(Key);
  if (It == Placements.end())
    return {};
  return SmallVector<uint32_t, 4>(It->second.begin(), It->second.end());
}

bool FAURAMLayout::findFreeWord(uint32_t &Word) const {
  if (!FreeWords)
    return false;
  Word = countTrailingZeros(FreeWords);
  return true;
}

void FAURAMLayout::placeWord(uint32_t Word, ArrayRef<FAUWordPiece> Pieces) {
  markUsed(Word);
  for (const FAUWordPiece &P : Pieces)
    record(8 * Word + P.Offset, P.Piece, false);
}

// Undoes the cutting done in loadLayout: 2 bytes at 6 and 8 bytes at 8 become 10 bytes at 6 again
// if their symbol offsets also run on. The sort is needed because each entry is compared only with
// the last merged one.
std::vector<FAUEntry> FAURAMLayout::collectMergedPieces() const {
  std::vector<FAUEntry> Sorted;
  Sorted.reserve(ByteMap.size());
  for (const auto &KV : ByteMap)
    Sorted.push_back({KV.first, KV.second});
  llvm::sort(Sorted, [](const FAUEntry &A, const FAUEntry &B) { return A.Address < B.Address; });
  std::vector<FAUEntry> Merged;
  for (const FAUEntry &E : Sorted) {
    if (!Merged.empty()) {
      FAUEntry &Cur = Merged.back();
      if (Cur.Piece.Symbol == E.Piece.Symbol && uint64_t(Cur.Address) + Cur.Piece.Size == E.Address &&
          uint64_t(Cur.Piece.SymbolOffset) + Cur.Piece.Size == E.Piece.SymbolOffset) {
        Cur.Piece.Size += E.Piece.Size;
        continue;
      }
    }
    Merged.push_back(E);
  }
  return Merged;
}

// Lists where the pieces starting in the range lie, their own addresses included. With 8-byte
// pieces at 0 and 8 repeated at 64 and 72, sorting by Copy lines the records up so that they merge
// into 0 to 0 and 0 to 64, 16 bytes each.
std::vector<FAUCopy> FAURAMLayout::findCopies(uint32_t Start, uint32_t Count) const {
  // The bytes of the range that hold a piece, found through the map rather
  // than by walking the range, which may be large.
  uint64_t End = uint64_t(Start) + Count;
  SmallVector<uint32_t, 16> Bytes;
  for (const auto &KV : ByteMap)
    if (KV.first >= Start && KV.first < End)
      Bytes.push_back(KV.first);
  llvm::sort(Bytes);
  std::vector<FAUCopy> Records;
  for (uint32_t I : Bytes) {
    const FAUPiece &Piece = ByteMap.find(I)->second;
    auto It = Placements.find(Piece);
    if (It != Placements.end())
      for (uint32_t D : It->second)
        Records.push_back({I, D, Piece.Size});
  }
  if (Records.size() < 2)
    return Records;
  std::stable_sort(Records.begin(), Records.end(),
                   [](const FAUCopy &A, const FAUCopy &B) { return A.Copy < B.Copy; });
  std::vector<FAUCopy> Merged;
  for (const FAUCopy &R : Records) {
    if (!Merged.empty()) {
      FAUCopy &Cur = Merged.back();
      if (uint64_t(R.Source) == uint64_t(Cur.Source) + Cur.Length &&
          uint64_t(R.Copy) == uint64_t(Cur.Copy) + Cur.Length) {
        Cur.Length += R.Length;
        continue;
      }
    }
    Merged.push_back(R);
  }
  return Merged;
}

//===----------------------------------------------------------------------===//
// The allocator.
//===----------------------------------------------------------------------===//

void SarvothFAURAMAllocator::initFromModule(Module &Mod) {
  M = &Mod;
  Layout.loadLayout(Mod, false);
  uint64_t BoundWords = divideCeil(uint64_t(FAURAMLayout::readPreallocationBound(Mod)), 8);
  for (uint64_t W = 0; W < std::min<uint64_t>(BoundWords, FAURAMLayout::NumWords); ++W)
    Preallocated |= uint64_t(1) << W;
}

// Words below the preallocation bound are refused unless the conflict option is at least 2 and the
// name of each symbol in them starts with PilotPrefix.
bool SarvothFAURAMAllocator::isPairSource(uint32_t Word) const {
  if (Word >= FAURAMLayout::NumWords)
    return false;
  if (!isPreallocated(Word))
    return true;
  if (OptSarvothSolveFAUConflicts < 2)
    return false;
  for (const FAUWordPiece &P : Layout.getWordPieces(Word)) {
    const auto *Name =
        P.Piece.Symbol->getNumOperands() ? dyn_cast_or_null<MDString>(P.Piece.Symbol->getOperand(0).get()) : nullptr;
    if (!Name || !Name->getString().startswith(PilotPrefix))
      return false;
  }
  return true;
}

/// Appends the pieces of one half of a word, clipped to the half, at their
/// offset in the pair word (the half's own offset plus Base).
static void appendHalf(const FAURAMLayout &Layout, uint32_t Word, bool LowHalf, uint32_t Base,
                       SmallVectorImpl<FAUWordPiece> &Out) {
  uint32_t HalfStart = LowHalf ? 0 : 4, HalfEnd = HalfStart + 4;
  for (const FAUWordPiece &P : Layout.getWordPieces(Word)) {
    uint64_t O = P.Offset, E = O + P.Piece.Size;
    if (E <= HalfStart || O >= HalfEnd)
      continue;
    // A piece at bytes 2 to 5 of the word, clipped to the high half, keeps bytes 4 and 5: its
    // symbol offset grows by 2 and its size becomes 2.
    uint32_t S = uint32_t(std::max<uint64_t>(O, HalfStart)), T = uint32_t(std::min<uint64_t>(E, HalfEnd));
    Out.push_back({{P.Piece.Symbol, uint32_t(P.Piece.SymbolOffset + (S - O)), T - S}, S - HalfStart + Base});
  }
}

bool SarvothFAURAMAllocator::allocatePair(uint32_t WordA, bool LowHalfA, uint32_t WordB, bool LowHalfB,
                                          FAUPairPlacement &Placement) {
  if (!isPairSource(WordA) || !isPairSource(WordB))
    return false;
  // Ordering two different words makes a pair and its reverse give the same placement; each half
  // flag has to move with its word.
  if (WordB < WordA) {
    std::swap(WordA, WordB);
    std::swap(LowHalfA, LowHalfB);
  }
  Placement.LowWord = WordA;
  Placement.HighWord = WordB;
  // appendHalf adds to Pieces without clearing it, so Placement must arrive with that list empty.
  appendHalf(Layout, WordA, LowHalfA, 0, Placement.Pieces);
  appendHalf(Layout, WordB, LowHalfB, 4, Placement.Pieces);

  // A word that already holds every piece at its offset serves as it is.
  uint64_t Candidates = ~uint64_t(0);
  bool Known = true;
  for (const FAUWordPiece &P : Placement.Pieces) {
    SmallVector<uint32_t, 4> Places = Layout.getPlacements(P.Piece);
    if (Places.empty()) {
      Known = false;
      break;
    }
    // One bit for each word that has this piece at the wanted offset; the AND leaves the words
    // that suit all pieces. Placements 12 and 36 for offset 4 give words 1 and 4; if the piece at
    // offset 0 lies only at 32, word 4 remains.
    uint64_t Holding = 0;
    for (uint32_t A : Places)
      if (A / 8 < FAURAMLayout::NumWords && A % 8 == P.Offset)
        Holding |= uint64_t(1) << (A / 8);
    Candidates &= Holding;
  }
  if (Known && Candidates) {
    Placement.Word = countTrailingZeros(Candidates);
    Placement.ReusesWord = true;
    return true;
  }
  uint32_t Free;
  if (!Layout.findFreeWord(Free))
    return false;
  // The word is not reserved yet, so a second allocatePair before getSlot can propose the same
  // one.
  Placement.Word = Free;
  Placement.ReusesWord = false;
  return true;
}

std::tuple<uint32_t, uint32_t, uint32_t> SarvothFAURAMAllocator::getSlot(FAUPairPlacement &Placement) {
  if (!Placement.ReusesWord) {
    Layout.placeWord(Placement.Word, Placement.Pieces);
    // Marks the placement as done, so another getSlot call returns the same slot without recording
    // its addresses twice.
    Placement.ReusesWord = true;
  }
  return {Placement.Word, Placement.LowWord, Placement.HighWord};
}

void SarvothFAURAMAllocator::writeModuleOffsets(Module &Mod) {
  NamedMDNode *Old = Mod.getNamedMetadata(LayoutList);
  if (!Old && Layout.getByteMap().empty())
    return; // nothing was laid out, and there is nothing to say so
  // Entries read from the old list are already in the byte map, so appending to that list would
  // state them twice.
  if (Old)
    Mod.eraseNamedMetadata(Old);
  NamedMDNode *List = Mod.getOrInsertNamedMetadata(LayoutList);
  LLVMContext &Ctx = Mod.getContext();
  Type *I32 = Type::getInt32Ty(Ctx);
  auto Int = [&](uint32_t V) { return ConstantAsMetadata::get(ConstantInt::get(I32, V)); };
  for (const FAUEntry &E : Layout.collectMergedPieces())
    List->addOperand(MDNode::get(Ctx, {const_cast<MDNode *>(E.Piece.Symbol), Int(E.Piece.SymbolOffset),
                                       Int(E.Piece.Size), Int(E.Address)}));
}

//===- SarvothQVB2Builder.h - Collects what goes into a QVB2 file -*- C++ -*-===//
//
// One builder belongs to each assembler that writes a QVB2 container. During
// emission it keeps one entry per function and per global: its bytes, its
// relocations and its labels. At the end of the module it lays the entries
// out into one image per entry point (the entry function, the functions it
// reaches and the globals they use), resolves what stays inside an image and
// records what the loader must patch. The program information is a chunk
// tree in the builder's pool; what only assembly can know reaches the tree
// through the deferred fills the object writer runs.
//
// LLVM 14's assembler has no slot for a builder, so a process-wide map keyed
// by the assembler owns the builders; the object target streamer installs
// one and removes it again when it goes away.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_SARVOTHQVB2BUILDER_H
#define SARVOTH_EMIT_SARVOTHQVB2BUILDER_H

#include "cmpbe_mempool.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/MC/MCFixup.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct cmpbe_chunk_QVB2;

namespace llvm {
class MCAssembler;
class MCSymbol;
class Module;
class TargetMachine;

namespace Sarvoth {

/// A fixup of an entry or an image, with the offset of the instruction or
/// value that holds it.
struct QVB2Relocation {
  MCFixup Fixup;
  uint64_t Position;
};

/// A data word of an image that holds an address inside the image: the
/// loader adds the image's address to it.
struct QVB2DataRelocation {
  uint32_t Offset;
  uint32_t Reserved;
  /// 1 for a 4-byte value, 0 for an 8-byte value.
  uint32_t Is32Bit;
  uint32_t Unused;
};

/// A field of an image that holds the address of a symbol the image does
/// not contain; the loader patches it.
struct QVB2SymbolFixup {
  uint32_t Offset;
  uint32_t Kind;
  /// Low word of the addend.
  uint32_t Value;
  /// 1 when the field takes the high word of the address.
  uint32_t NeedsHigh;
};

/// Orders symbols by name: bytes over the shorter length, then the shorter
/// name first; unnamed symbols first.
struct SymbolNameLess {
  bool operator()(const MCSymbol *A, const MCSymbol *B) const;
};

struct QVB2Entry {
  enum Kind : unsigned { Code = 0, Data = 1 };

  const MCSymbol *Key = nullptr;
  unsigned EntryKind = Code;
  /// A global's alignment in bytes; 0 for code.
  uint32_t Alignment = 0;
  SmallVector<char, 0> Bytes;
  SmallVector<QVB2Relocation, 16> Relocations;
  /// Labels by first offset; most entries have one or two, kept inline.
  SmallMapVector<const MCSymbol *, uint64_t, 2> Labels;
  /// Symbols the entry's code or data refers to, as they come; the layout
  /// puts them in name order, one per name.
  SmallVector<const MCSymbol *, 4> References;
  void addReference(const MCSymbol *Symbol) {
    if (References.empty() || References.back() != Symbol)
      References.push_back(Symbol);
  }
  /// Entries this one references, in name order (made by the layout).
  SmallVector<QVB2Entry *, 4> Successors;
};

struct QVB2Image {
  const MCSymbol *Key = nullptr;
  MapVector<const MCSymbol *, uint64_t> Labels;
  SmallVector<QVB2Relocation, 16> Relocations;
  SmallVector<char, 0> Bytes;
  std::vector<QVB2DataRelocation> DataRelocations;
};

} // namespace Sarvoth

class SarvothQVB2Builder {
public:
  using CodeFill = std::function<void(ArrayRef<uint8_t>)>;
  using WordFill = std::function<void(uint32_t)>;
  using RelocationFill = std::function<void(ArrayRef<Sarvoth::QVB2DataRelocation>)>;
  using SymbolFixupFill = std::function<void(ArrayRef<Sarvoth::QVB2SymbolFixup>)>;
  using LabelKey = std::pair<const MCSymbol *, const MCSymbol *>;

  /// The image offset recorded for an image without globals.
  static constexpr uint32_t NoDataStart = 0xFFFFFFFFu;

  explicit SarvothQVB2Builder(MCAssembler &Asm);
  virtual ~SarvothQVB2Builder();

  MCAssembler &getAssembler() const { return Asm; }

  /// Opens the entry of Key (a new one of Kind and Alignment unless it
  /// exists) and makes it the entry that receives emitted bytes.
  void addSection(const MCSymbol *Key, unsigned Kind, uint32_t Alignment);
  /// The entry that receives emitted bytes; null before the first
  /// addSection.
  Sarvoth::QVB2Entry *getCurrentEntry() const { return Current; }
  /// Records Symbol at the current byte count of the current entry, unless
  /// it has a label there already. False without a current entry.
  bool recordLabel(const MCSymbol *Symbol);

  const MapVector<const MCSymbol *, std::unique_ptr<Sarvoth::QVB2Entry>> &entries() const {
    return Entries;
  }
  /// The entry of Key, or null.
  Sarvoth::QVB2Entry *findEntry(const MCSymbol *Key) const {
    auto It = Entries.find(Key);
    return It == Entries.end() ? nullptr : It->second.get();
  }

  /// Builds the program information of M into the builder's pool.
  void emitProgramInfo(const Module &M, const TargetMachine &TM);
  cmpbe_chunk_QVB2 *getRoot() const { return Root; }
  void setRoot(cmpbe_chunk_QVB2 *R) { Root = R; }
  /// The chunk pool; made on first use. Null when it cannot be made.
  cmpbe_mempool *getPool();

  /// Builds one image per root function (see the file comment).
  void layout();
  /// Resolves every relocation of Image that stays inside it, records the
  /// others as symbol fix-ups and makes the image's data relocation list.
  void resolveImage(Sarvoth::QVB2Image &Image);

  std::vector<Sarvoth::QVB2Image> &images() { return Images; }
  const Sarvoth::QVB2Image *findImage(const MCSymbol *Key) const;
  /// The data start of the image of Key; NoDataStart when it has no
  /// globals. False when Key heads no image.
  bool findDataStart(const MCSymbol *Key, uint32_t &Start) const;
  /// The fix-ups of Symbol, or null when no image references it from
  /// outside.
  const std::vector<Sarvoth::QVB2SymbolFixup> *findSymbolFixups(const MCSymbol *Symbol) const;

  /// Deferred fills; a second registration under a key is ignored.
  void addCodeFill(const MCSymbol *Key, CodeFill Fill) { CodeFills.insert({Key, std::move(Fill)}); }
  void addDataOffsetFill(const MCSymbol *Key, WordFill Fill) {
    DataOffsetFills.insert({Key, std::move(Fill)});
  }
  void addReturnAddressFill(LabelKey Key, WordFill Fill) {
    ReturnAddressFills.insert({Key, std::move(Fill)});
  }
  void addRelocationFill(const MCSymbol *Key, RelocationFill Fill) {
    RelocationFills.insert({Key, std::move(Fill)});
  }
  void addSymbolFixupFill(const MCSymbol *Key, SymbolFixupFill Fill) {
    SymbolFixupFills.insert({Key, std::move(Fill)});
  }

  /// Runs the five fill tables in order: code, data offset, return address,
  /// relocations, symbol fix-ups. A key without its image or data start and
  /// an empty fill are reported as errors through the assembler's context;
  /// false after any.
  bool runFills();

  /// Forgets everything: root, entries, images, maps, fills, pool contents.
  virtual void reset();

  /// Installs B as the builder of Asm, destroying the one installed before.
  static SarvothQVB2Builder *install(MCAssembler &Asm, std::unique_ptr<SarvothQVB2Builder> B);
  /// The builder installed for Asm, or null.
  static SarvothQVB2Builder *get(const MCAssembler &Asm);
  /// Destroys the builder of Asm when it is still B.
  static void release(const MCAssembler &Asm, const SarvothQVB2Builder *B);

private:
  void reportError(const Twine &Message) const;

  MCAssembler &Asm;
  cmpbe_chunk_QVB2 *Root = nullptr;
  cmpbe_mempool_allocator PoolAllocator;
  cmpbe_mempool Pool;
  bool PoolReady = false;

  MapVector<const MCSymbol *, std::unique_ptr<Sarvoth::QVB2Entry>> Entries;
  Sarvoth::QVB2Entry *Current = nullptr;
  std::vector<std::pair<const MCSymbol *, uint32_t>> DataStarts;
  std::vector<Sarvoth::QVB2Image> Images;
  MapVector<const MCSymbol *, std::vector<Sarvoth::QVB2SymbolFixup>> SymbolFixups;

  MapVector<const MCSymbol *, CodeFill> CodeFills;
  MapVector<const MCSymbol *, WordFill> DataOffsetFills;
  MapVector<LabelKey, WordFill> ReturnAddressFills;
  MapVector<const MCSymbol *, RelocationFill> RelocationFills;
  MapVector<const MCSymbol *, SymbolFixupFill> SymbolFixupFills;
};

} // namespace llvm

#endif

//===- ClccContainer.h - The compiler's program binary ----------*- C++ -*-===//
//
// A CLCC container is a sequence of chunks {four-letter tag, u32 body size,
// body} stored back to back, with no alignment or padding: a chunk may start
// at any byte. All numbers are u32 little-endian. Chunks are numbered from 1;
// chunk 1 is the header, the last one is TERM, and index 0 means "none".
//
//   CLCC {chunk count, version 3, index of STRT}
//   STRT the string table: NUL-terminated texts, referred to by offset
//   CLCS the program source text
//   LLVM {module key 2/3/4, next chain index, bitcode}
//   QVBX {next chain index, reserved 0, QVB2 shader binary}
//   KRNL {language, pointer width, options, variant tag, name, chain head,
//         attribute text}
//   LIBR {language, pointer width, options, LLVM chunk}
//   TERM (empty)
//
// Records are grouped by language, pointer width and options text; a view is
// the container seen for one such group. A reading container refers into the
// caller's buffer and copies nothing except on getBinary.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_CLCCCONTAINER_H
#define CLCC_CLCCCONTAINER_H

#include "clcc_interface.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Allocator.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace llvm {
class LLVMContext;
class Module;
class raw_ostream;
} // namespace llvm

namespace clcc {

class ClccContainer;
class ClccContainerView;
class ClccKernel;

/// The fixed byte layouts, field for field as stored.
namespace clcc_format {
struct ChunkHead {
  char Tag[4];
  uint32_t Size;
};
struct HeaderBody {
  uint32_t ChunkCount;
  uint32_t Version;
  uint32_t StrtIndex;
};
struct KernelBody {
  uint32_t Language;
  uint32_t PointerWidth;
  uint32_t Options;
  uint32_t VariantTag;
  uint32_t Name;
  uint32_t ChainHead;
  uint32_t Attributes;
};
struct LibraryBody {
  uint32_t Language;
  uint32_t PointerWidth;
  uint32_t Options;
  uint32_t Module;
};
struct LlvmBodyHead {
  uint32_t Key;
  uint32_t Next;
};
struct QvbxBodyHead {
  uint32_t Next;
  uint32_t Reserved;
};
static_assert(sizeof(ChunkHead) == 8, "chunk head");
static_assert(offsetof(ChunkHead, Size) == 4, "chunk size field");
static_assert(sizeof(HeaderBody) == 12, "CLCC body");
static_assert(offsetof(HeaderBody, StrtIndex) == 8, "STRT index");
static_assert(sizeof(KernelBody) == 28, "KRNL body");
static_assert(offsetof(KernelBody, ChainHead) == 20 && offsetof(KernelBody, Attributes) == 24, "KRNL fields");
static_assert(sizeof(LibraryBody) == 16, "LIBR body");
static_assert(offsetof(LibraryBody, Module) == 12, "LIBR module");
static_assert(sizeof(LlvmBodyHead) == 8 && sizeof(QvbxBodyHead) == 8, "chain heads");

constexpr uint32_t Version = 3;
} // namespace clcc_format

/// Module keys of LLVM chunks.
enum ClccModuleKey : uint32_t {
  ModuleKeyBinary = 0, ///< findChunk: the chain's binary
  ModuleKeyKernel = 2,
  ModuleKeyProgram = 3,
  ModuleKeyLibrary = 4,
};

/// One KRNL record of a view.
class ClccKernelEntry {
public:
  ClccKernelEntry(ClccContainer &Container, uint32_t Record) : Container(Container), Record(Record) {}

  /// The first chunk of the record's chain that answers Key (see findChunk
  /// in the source); 0 when there is none.
  uint32_t findChunk(uint32_t Key) const;
  bool hasChunk(uint32_t Key) const { return findChunk(Key) != 0; }
  /// The payload of the found LLVM or QVBX chunk; empty when none.
  llvm::ArrayRef<uint8_t> getChunkData(uint32_t Key) const;
  /// A private copy of the chain head's QVB2 binary, released through the
  /// descriptor. 0, or 31 for a language above 1 or a head that is no QVBX.
  int getBinary(clcc_binary_desc &Desc) const;
  llvm::StringRef getVariantTag() const;
  llvm::StringRef getName() const;
  llvm::StringRef getAttributes() const;
  /// The module of the chain's LLVM chunk of that key; null when none or unreadable.
  llvm::Module *getModule(uint32_t Key) const;
  uint32_t getRecordIndex() const { return Record; }

private:
  ClccContainer &Container;
  uint32_t Record;
};

/// One LIBR record.
class ClccLibraryEntry {
public:
  ClccLibraryEntry(ClccContainer &Container, uint32_t Language, uint32_t PointerWidth, std::string Options,
                   uint32_t Record)
      : Container(Container), Language(Language), PointerWidth(PointerWidth), Options(std::move(Options)),
        Record(Record) {}

  /// The module of the record's LLVM chunk; null when the index names none.
  llvm::Module *getModule() const;
  const std::string &getOptions() const { return Options; }
  uint32_t getLanguage() const { return Language; }
  uint32_t getPointerWidth() const { return PointerWidth; }

private:
  ClccContainer &Container;
  uint32_t Language;
  uint32_t PointerWidth;
  std::string Options;
  uint32_t Record; ///< chunk index while reading; 0 for a written library
};

/// The container seen for one language, pointer width and options text.
class ClccContainerView {
public:
  ClccContainerView(ClccContainer &Container, uint32_t Language, uint32_t PointerWidth, std::string Options)
      : Container(Container), Language(Language), PointerWidth(PointerWidth), Options(std::move(Options)) {}

  /// The kernel names of the view's KRNL records, sorted.
  std::set<std::string> getKernelNames() const;
  /// How many of the view's KRNL records carry Name.
  unsigned countKernelVariants(llvm::StringRef Name) const;
  /// The N-th (from 0, container order) of those records; null when none.
  ClccKernelEntry *findKernel(llvm::StringRef Name, unsigned N);
  /// The attribute text of the first record of the view's language and
  /// pointer width with that name, whatever its options; empty when none.
  std::string getKernelAttributes(llvm::StringRef Name) const;

  /// Writes a KRNL record and the chain chunks not written before. Null when
  /// the view already has a record of that name and variant tag.
  ClccKernelEntry *addKernel(llvm::StringRef Name, llvm::StringRef VariantTag, llvm::Module *Module4,
                             llvm::Module *Module3, llvm::Module *Module2, const clcc_binary_desc *Binary,
                             llvm::StringRef Attributes);
  /// One record per binary variant of a compiled kernel. 0, or 3 when a
  /// variant's record exists already.
  int addKernelVariants(llvm::StringRef Name, llvm::Module *Module4, llvm::Module *Module3, llvm::Module *Module2,
                        const ClccKernel &Kernel);

  const std::string &getOptions() const { return Options; }

private:
  bool matches(uint32_t Record, bool CompareOptions) const;

  ClccContainer &Container;
  uint32_t Language;
  uint32_t PointerWidth;
  std::string Options;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<ClccKernelEntry>> Entries;
};

class ClccContainer {
public:
  /// A container over a caller's buffer, after validation; null when the
  /// bytes are not a valid container. The buffer must outlive the container.
  static std::unique_ptr<ClccContainer> create(const uint8_t *Data, size_t Size, llvm::LLVMContext &Context);
  /// An empty container that writes SourceText as its CLCS chunk.
  static std::unique_ptr<ClccContainer> createForWriting(llvm::StringRef SourceText, llvm::LLVMContext &Context);
  ~ClccContainer();

  ClccContainer(const ClccContainer &) = delete;
  ClccContainer &operator=(const ClccContainer &) = delete;

  /// The validation of create on this object: 1 valid, 0 invalid.
  int parse(const uint8_t *Data, size_t Size);

  /// The text at a string-table offset (reading); validation has checked
  /// every offset a record holds. Empty for any other offset.
  llvm::StringRef getString(uint32_t Offset) const;
  /// The offset of Text in the table being written; each text is stored once.
  uint32_t addString(llvm::StringRef Text);
  /// The index of the module's LLVM chunk, written on first use.
  uint32_t addModule(uint32_t Key, llvm::Module &Module, uint32_t Next);
  /// The index of the binary's QVBX chunk, written once per data address.
  uint32_t addBinary(const clcc_binary_desc &Binary, uint32_t Next);
  /// Null when the container has a library record already.
  ClccLibraryEntry *addLibrary(uint32_t Language, uint32_t PointerWidth, llvm::StringRef Options,
                               llvm::Module *Module);
  /// Appends CLCS, STRT, TERM and the header, and writes every chunk.
  void finish(llvm::raw_ostream &OS);

  /// The module parsed from an LLVM chunk; null when the chunk is no LLVM
  /// chunk or its bitcode does not read and verify. The container owns the
  /// module until takeModule hands it over.
  llvm::Module *getModule(uint32_t LlvmChunk);
  std::unique_ptr<llvm::Module> takeModule(llvm::Module *Module);

  ClccLibraryEntry *getLibrary(uint32_t Language, uint32_t PointerWidth);
  /// The view of a group; Options "*" takes the options of the first KRNL
  /// record of the language and width. Null when there is none.
  ClccContainerView *getView(uint32_t Language, uint32_t PointerWidth, llvm::StringRef Options);
  ClccContainerView *getWriteView(uint32_t Language, uint32_t PointerWidth, llvm::StringRef Options);

  const std::string &getSourceText() const { return SourceText; }
  /// Chunks, counting header and TERM (reading) or written so far (writing).
  uint32_t getChunkCount() const { return static_cast<uint32_t>(Chunks.size()); }

  // Chunk access by 1-based index; callers check the index first.
  bool isValidIndex(uint32_t Index) const { return Index >= 1 && Index <= Chunks.size(); }
  llvm::StringRef getTag(uint32_t Index) const;
  llvm::ArrayRef<uint8_t> getBody(uint32_t Index) const;
  uint32_t getWord(uint32_t Index, uint32_t BodyOffset) const;

private:
  explicit ClccContainer(llvm::LLVMContext &Context) : Context(Context) {}

  bool validate(const uint8_t *Data, size_t Size);
  bool validString(llvm::ArrayRef<uint8_t> Strings, uint32_t Offset) const;
  uint32_t appendBytes(llvm::StringRef Tag, llvm::ArrayRef<uint8_t> Body);
  uint32_t appendChunk(llvm::StringRef Tag, llvm::ArrayRef<uint32_t> Words, llvm::ArrayRef<uint8_t> Tail = {});

  friend class ClccContainerView;
  friend class ClccKernelEntry;

  llvm::LLVMContext &Context;
  /// Chunk i + 1 starts at Chunks[i]: an 8-byte head, then its body.
  std::vector<const uint8_t *> Chunks;
  uint32_t StrtIndex = 0;
  std::string SourceText;

  // Writing.
  bool Writing = false;
  llvm::BumpPtrAllocator ChunkMemory;
  llvm::StringMap<uint32_t> StringOffsets;
  std::vector<llvm::StringRef> StringOrder;
  uint32_t NextStringOffset = 0;
  llvm::DenseMap<const llvm::Module *, uint32_t> ModuleChunks;
  llvm::DenseMap<const void *, uint32_t> BinaryChunks;

  // Reading.
  std::map<uint32_t, llvm::Module *> ParsedModules;
  std::vector<std::unique_ptr<llvm::Module>> OwnedModules;
  std::map<std::tuple<uint32_t, uint32_t, std::string>, std::unique_ptr<ClccContainerView>> Views;
  std::unique_ptr<ClccLibraryEntry> Library;
};

/// Releases a binary copy made by ClccKernelEntry::getBinary.
void releaseBinaryCopy(void *Owner);

} // namespace clcc

#endif // CLCC_CLCCCONTAINER_H

//===- ClccContainer.cpp - The compiler's program binary ------------------===//

#include "clcc/ClccContainer.h"

#include "clcc/ClccKernel.h"
#include "clcc/UntrustedInput.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Endian.h"
#include "llvm/Support/Error.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdlib>
#include <cstring>
#include <new>

using namespace llvm;
namespace fmt = clcc::clcc_format;

namespace clcc {

namespace {

// Size of the tag and body length that start a chunk. Body offsets count from the end of this
// head, so 8 bytes of head put the first body word at byte 8 of the chunk.
constexpr size_t HeadSize = sizeof(fmt::ChunkHead);
// Smallest input that validate looks into. It covers the header's tag, length and three words,
// which finish lays out in the first 20 bytes, so these can be read before any chunk has been
// walked.
constexpr size_t MinimumContainerSize = 28;

uint32_t readWord(const uint8_t *At) { return support::endian::read32le(At); }

/// The smallest body a chunk of a tag must have to hold its fixed fields.
uint32_t minimumBodySize(StringRef Tag) {
  // getWord checks no bounds, so validate uses these sizes to make sure that the fixed fields of a
  // record lie inside its own body.
  if (Tag == "KRNL")
    return sizeof(fmt::KernelBody);
  if (Tag == "LIBR")
    return sizeof(fmt::LibraryBody);
  if (Tag == "CLCC")
    return sizeof(fmt::HeaderBody);
  if (Tag == "LLVM")
    return sizeof(fmt::LlvmBodyHead);
  if (Tag == "QVBX")
    return sizeof(fmt::QvbxBodyHead);
  // Other tags, such as STRT, CLCS and TERM, have no fixed fields. Their bodies may be empty, and
  // an unknown tag is accepted at any length.
  return 0;
}

} // namespace

// Counterpart of the malloc in ClccKernelEntry::getBinary, which hands this function out as
// Desc.release. The allocation and this free must be changed together.
void releaseBinaryCopy(void *Owner) { std::free(Owner); }

//===----------------------------------------------------------------------===//
// Reading
//===----------------------------------------------------------------------===//

std::unique_ptr<ClccContainer> ClccContainer::create(const uint8_t *Data, size_t Size, LLVMContext &Context) {
  std::unique_ptr<ClccContainer> Container(new ClccContainer(Context));
  if (!Container->parse(Data, Size))
    return nullptr;
  return Container;
}

// Returns 1 on success and 0 on failure, which is the reverse of getBinary and addKernelVariants,
// where 0 means success.
int ClccContainer::parse(const uint8_t *Data, size_t Size) {
  if (validate(Data, Size))
    return 1;
  // validate may stop halfway with some chunks already recorded and the source text already set,
  // so a failed parse drops all three.
  Chunks.clear();
  StrtIndex = 0;
  SourceText.clear();
  return 0;
}

// Accepts an offset only if a zero byte follows it within the table. In a 10-byte table whose last
// zero is at byte 7, offset 7 is a valid empty string, while 8 and 10 are both refused.
bool ClccContainer::validString(ArrayRef<uint8_t> Strings, uint32_t Offset) const {
  if (Offset >= Strings.size())
    return false;
  return std::memchr(Strings.data() + Offset, 0, Strings.size() - Offset) != nullptr;
}

bool ClccContainer::validate(const uint8_t *Data, size_t Size) {
  Chunks.clear();
  if (!Data || Size < MinimumContainerSize)
    return false;
  if (std::memcmp(Data, "CLCC", 4) != 0)
    return false;
  // These words are read at fixed places before the chunk walk. The size test above keeps the
  // reads in bounds, and the walk later checks the header chunk's own length like that of any
  // other chunk.
  const uint32_t Count = readWord(Data + HeadSize + offsetof(fmt::HeaderBody, ChunkCount));
  const uint32_t Version = readWord(Data + HeadSize + offsetof(fmt::HeaderBody, Version));
  const uint32_t Strt = readWord(Data + HeadSize + offsetof(fmt::HeaderBody, StrtIndex));
  if (Version < fmt::Version)
    return false;
  // The sum is made in 64 bits so that a count of 0xFFFFFFFF does not wrap to 0. This is only a
  // coarse bound; the exact index test follows once the chunks are known.
  if (Strt == 0 || uint64_t(Strt) > uint64_t(Count) + 1)
    return false;
  // Every chunk takes at least its head, so a larger count cannot be true.
  if (Count == 0 || Count > Size / HeadSize)
    return false;

  Chunks.reserve(Count);
  uint64_t Offset = 0;
  for (uint32_t I = 0; I < Count; ++I) {
    // Only the head has to fit at this point. A body that runs past the end moves Offset beyond
    // Size, which the next round or the test after the loop refuses: with Size 100, a chunk at 80
    // with a 20-byte body gives 108.
    if (Offset + HeadSize > Size)
      return false;
    const uint8_t *Chunk = Data + Offset;
    const uint32_t BodySize = readWord(Chunk + offsetof(fmt::ChunkHead, Size));
    if (BodySize < minimumBodySize(StringRef(reinterpret_cast<const char *>(Chunk), 4)))
      return false;
    // The container keeps pointers into Data and copies no chunk, so the caller's buffer must
    // outlive the container and the array references handed out from it.
    Chunks.push_back(Chunk);
    Offset += HeadSize + uint64_t(BodySize);
  }
  // The chunks must fill the input exactly. Trailing bytes are refused just like a chunk that is
  // cut short.
  if (Offset != Size)
    return false;
  if (getTag(Count) != "TERM")
    return false;
  if (!isValidIndex(Strt) || getTag(Strt) != "STRT")
    return false;
  StrtIndex = Strt;

  // Every string a record refers to must lie inside the table and end there.
  ArrayRef<uint8_t> Strings = getBody(StrtIndex);
  // This pass has to come after the walk, because the string table is written behind the records
  // that refer to it and its place is not known until all chunks have been recorded.
  for (uint32_t Index = 1; Index <= Count; ++Index) {
    StringRef Tag = getTag(Index);
    if (Tag == "KRNL") {
      for (size_t Field : {offsetof(fmt::KernelBody, Options), offsetof(fmt::KernelBody, VariantTag),
                           offsetof(fmt::KernelBody, Name), offsetof(fmt::KernelBody, Attributes)})
        if (!validString(Strings, getWord(Index, Field)))
          return false;
    } else if (Tag == "LIBR") {
      if (!validString(Strings, getWord(Index, offsetof(fmt::LibraryBody, Options))))
        return false;
    } else if (Tag == "CLCS") {
      // The source is copied into SourceText, not referenced. If there are several CLCS chunks,
      // the last one wins.
      ArrayRef<uint8_t> Body = getBody(Index);
      SourceText.assign(reinterpret_cast<const char *>(Body.data()), Body.size());
    }
  }
  return true;
}

// Chunk indices are 1-based, so index 1 is the header and 0 is free to mean "none". The index is
// not checked here; callers either loop from 1 to getChunkCount or ask isValidIndex first.
StringRef ClccContainer::getTag(uint32_t Index) const {
  return StringRef(reinterpret_cast<const char *>(Chunks[Index - 1]), 4);
}

ArrayRef<uint8_t> ClccContainer::getBody(uint32_t Index) const {
  const uint8_t *Chunk = Chunks[Index - 1];
  return ArrayRef<uint8_t>(Chunk + HeadSize, readWord(Chunk + offsetof(fmt::ChunkHead, Size)));
}

// Reads the little-endian word at a byte offset within the body. Neither argument is checked: the
// index must be valid and the word must lie within the size that minimumBodySize demands for the
// tag.
uint32_t ClccContainer::getWord(uint32_t Index, uint32_t BodyOffset) const {
  return readWord(Chunks[Index - 1] + HeadSize + BodyOffset);
}

// A bad offset or a missing table gives an empty string, so callers cannot tell it from a stored
// empty one. While writing, strings cannot be read back until finish has set StrtIndex.
StringRef ClccContainer::getString(uint32_t Offset) const {
  if (!isValidIndex(StrtIndex))
    return StringRef();
  ArrayRef<uint8_t> Strings = getBody(StrtIndex);
  if (!validString(Strings, Offset))
    return StringRef();
  return StringRef(reinterpret_cast<const char *>(Strings.data() + Offset));
}

Module *ClccContainer::getModule(uint32_t LlvmChunk) {
  if (!isValidIndex(LlvmChunk) || getTag(LlvmChunk) != "LLVM")
    return nullptr;
  // One chunk yields one Module however many kernels link to it, so callers that ask for the same
  // chunk get the same pointer. A failed read is not remembered and is tried again on the next
  // call.
  auto Known = ParsedModules.find(LlvmChunk);
  if (Known != ParsedModules.end())
    return Known->second;

  // validate made sure that the body holds at least this head, so dropping it cannot run past the
  // end. What remains is the plain bitcode.
  ArrayRef<uint8_t> Payload = getBody(LlvmChunk).drop_front(sizeof(fmt::LlvmBodyHead));
  MemoryBufferRef Buffer(StringRef(reinterpret_cast<const char *>(Payload.data()), Payload.size()), "<binary>");
  // Bitcode from outside must read and be well formed before anything walks
  // it, its counts must not ask for more memory than such an input can, and
  // its metadata must not nest deeper than the reader may go.
  if (!bitcodeWithinLimits(Buffer))
    return nullptr;
  std::unique_ptr<Module> Read = readUntrustedModule([&]() -> std::unique_ptr<Module> {
    Expected<std::unique_ptr<Module>> Parsed = parseBitcodeFile(Buffer, Context);
    if (!Parsed) {
      // An llvm::Error must be handled before it is destroyed, or LLVM builds with checks enabled
      // abort the process.
      consumeError(Parsed.takeError());
      return nullptr;
    }
    return std::move(*Parsed);
  });
  if (!Read)
    return nullptr;
  Module *Result = Read.get();
  ParsedModules[LlvmChunk] = Result;
  OwnedModules.push_back(std::move(Read));
  return Result;
}

// Moves ownership to the caller. The emptied slot stays in OwnedModules, so asking a second time
// for the same module gives null, as does a module that this container does not own.
std::unique_ptr<Module> ClccContainer::takeModule(Module *M) {
  for (std::unique_ptr<Module> &Owned : OwnedModules)
    if (Owned.get() == M)
      return std::move(Owned);
  return nullptr;
}

ClccLibraryEntry *ClccContainer::getLibrary(uint32_t Language, uint32_t PointerWidth) {
  if (Library)
    return Library.get();
  for (uint32_t Index = 1; Index <= getChunkCount(); ++Index) {
    if (getTag(Index) != "LIBR")
      continue;
    if (getWord(Index, offsetof(fmt::LibraryBody, Language)) != Language ||
        getWord(Index, offsetof(fmt::LibraryBody, PointerWidth)) != PointerWidth)
      continue;
    Library = std::make_unique<ClccLibraryEntry>(
        *this, Language, PointerWidth, getString(getWord(Index, offsetof(fmt::LibraryBody, Options))).str(), Index);
    return Library.get();
  }
  return nullptr;
}

Module *ClccLibraryEntry::getModule() const {
  // Record is 0 for an entry made by addLibrary, which has no chunk to read a module from. Entries
  // made by getLibrary carry the index of their LIBR chunk.
  if (!Record)
    return nullptr;
  return Container.getModule(Container.getWord(Record, offsetof(fmt::LibraryBody, Module)));
}

ClccContainerView *ClccContainer::getView(uint32_t Language, uint32_t PointerWidth, StringRef Options) {
  auto Key = std::make_tuple(Language, PointerWidth, Options.str());
  auto Known = Views.find(Key);
  if (Known != Views.end())
    return Known->second.get();

  // The options "*" stand for those of the first kernel record with this language and pointer
  // width. If that record has the options "-a", the view matches just the "-a" kernels. The result
  // is stored under "*", apart from a view requested as "-a".
  std::string ViewOptions = Options.str();
  if (Options == "*") {
    uint32_t First = 0;
    for (uint32_t Index = 1; Index <= getChunkCount() && !First; ++Index)
      if (getTag(Index) == "KRNL" && getWord(Index, offsetof(fmt::KernelBody, Language)) == Language &&
          getWord(Index, offsetof(fmt::KernelBody, PointerWidth)) == PointerWidth)
        First = Index;
    // Only a "*" request can fail. For other options a view is made even if no kernel matches, and
    // it is then simply empty.
    if (!First)
      return nullptr;
    ViewOptions = getString(getWord(First, offsetof(fmt::KernelBody, Options))).str();
    if (ViewOptions == "*")
      return nullptr;
  }
  auto View = std::make_unique<ClccContainerView>(*this, Language, PointerWidth, std::move(ViewOptions));
  ClccContainerView *Result = View.get();
  Views[Key] = std::move(View);
  return Result;
}

// Takes the options literally, with no lookup for "*", since the records that would answer it are
// still being added. It shares the Views map with getView.
ClccContainerView *ClccContainer::getWriteView(uint32_t Language, uint32_t PointerWidth, StringRef Options) {
  auto Key = std::make_tuple(Language, PointerWidth, Options.str());
  std::unique_ptr<ClccContainerView> &View = Views[Key];
  if (!View)
    View = std::make_unique<ClccContainerView>(*this, Language, PointerWidth, Options.str());
  return View.get();
}

ClccContainer::~ClccContainer() = default;

//===----------------------------------------------------------------------===//
// Views and kernel entries
//===----------------------------------------------------------------------===//

bool ClccContainerView::matches(uint32_t Record, bool CompareOptions) const {
  if (Container.getTag(Record) != "KRNL")
    return false;
  if (Container.getWord(Record, offsetof(fmt::KernelBody, Language)) != Language ||
      Container.getWord(Record, offsetof(fmt::KernelBody, PointerWidth)) != PointerWidth)
    return false;
  return !CompareOptions || Container.getString(Container.getWord(Record, offsetof(fmt::KernelBody, Options))) ==
                                Options;
}

// Variants of one kernel share a name and collapse in the set: a kernel with three variants
// appears once here, while countKernelVariants returns 3 for it.
std::set<std::string> ClccContainerView::getKernelNames() const {
  std::set<std::string> Names;
  for (uint32_t Index = 1; Index <= Container.getChunkCount(); ++Index)
    if (matches(Index, /*CompareOptions=*/true))
      Names.insert(Container.getString(Container.getWord(Index, offsetof(fmt::KernelBody, Name))).str());
  return Names;
}

unsigned ClccContainerView::countKernelVariants(StringRef Name) const {
  unsigned Count = 0;
  for (uint32_t Index = 1; Index <= Container.getChunkCount(); ++Index)
    if (matches(Index, true) && Container.getString(Container.getWord(Index, offsetof(fmt::KernelBody, Name))) == Name)
      ++Count;
  return Count;
}

ClccKernelEntry *ClccContainerView::findKernel(StringRef Name, unsigned N) {
  unsigned Seen = 0;
  for (uint32_t Index = 1; Index <= Container.getChunkCount(); ++Index) {
    if (!matches(Index, true) ||
        Container.getString(Container.getWord(Index, offsetof(fmt::KernelBody, Name))) != Name)
      continue;
    // N counts matching records from 0 in container order. For N = 1 the first match is skipped
    // and the second is returned; an N beyond the last match gives null.
    if (Seen++ != N)
      continue;
    std::string Tag = Container.getString(Container.getWord(Index, offsetof(fmt::KernelBody, VariantTag))).str();
    std::unique_ptr<ClccKernelEntry> &Entry = Entries[{Name.str(), Tag}];
    if (!Entry)
      Entry = std::make_unique<ClccKernelEntry>(Container, Index);
    return Entry.get();
  }
  return nullptr;
}

std::string ClccContainerView::getKernelAttributes(StringRef Name) const {
  // Options are left out of the comparison, so the first record with this name, language and width
  // supplies the attributes, even if it belongs to a view with other options.
  for (uint32_t Index = 1; Index <= Container.getChunkCount(); ++Index)
    if (matches(Index, /*CompareOptions=*/false) &&
        Container.getString(Container.getWord(Index, offsetof(fmt::KernelBody, Name))) == Name)
      return Container.getString(Container.getWord(Index, offsetof(fmt::KernelBody, Attributes))).str();
  return std::string();
}

uint32_t ClccKernelEntry::findChunk(uint32_t Key) const {
  // A chain can name itself or run in a circle; it cannot be longer than the
  // container without doing so.
  uint32_t Index = Container.getWord(Record, offsetof(fmt::KernelBody, ChainHead));
  for (uint32_t Steps = 0; Steps < Container.getChunkCount(); ++Steps) {
    if (!Container.isValidIndex(Index))
      return 0;
    StringRef Tag = Container.getTag(Index);
    uint32_t Next;
    if (Tag == "QVBX") {
      // A QVBX chunk stores no key, so it answers to ModuleKeyBinary alone; for other keys the
      // walk goes on through its Next word.
      if (Key == ModuleKeyBinary)
        return Index;
      Next = Container.getWord(Index, offsetof(fmt::QvbxBodyHead, Next));
    } else if (Tag == "LLVM") {
      if (Container.getWord(Index, offsetof(fmt::LlvmBodyHead, Key)) == Key)
        return Index;
      Next = Container.getWord(Index, offsetof(fmt::LlvmBodyHead, Next));
    } else {
      // A link to any other kind of chunk, such as a KRNL record, ends the search, because such a
      // chunk has no Next field to follow.
      return 0;
    }
    if (Next == 0)
      return 0;
    Index = Next;
  }
  return 0;
}

ArrayRef<uint8_t> ClccKernelEntry::getChunkData(uint32_t Key) const {
  uint32_t Index = findChunk(Key);
  if (!Index)
    return {};
  // Both kinds of chunk that findChunk returns begin with two words, Key and Next for LLVM, Next
  // and 0 for QVBX, so the same 8 bytes are dropped for either.
  return Container.getBody(Index).drop_front(8);
}

// Returns 0 and a copy that the caller frees by passing owner to release, or 31 if there is no
// binary to give. On failure owner and release are null, while size and data keep their old
// values.
int ClccKernelEntry::getBinary(clcc_binary_desc &Desc) const {
  Desc.owner = nullptr;
  Desc.release = nullptr;
  if (Container.getWord(Record, offsetof(fmt::KernelBody, Language)) > 1)
    return 31;
  uint32_t Head = Container.getWord(Record, offsetof(fmt::KernelBody, ChainHead));
  // Only the head of the chain is examined, which is why addKernel must link the binary last.
  if (!Container.isValidIndex(Head) || Container.getTag(Head) != "QVBX")
    return 31;
  ArrayRef<uint8_t> Payload = Container.getBody(Head).drop_front(sizeof(fmt::QvbxBodyHead));
  // malloc(0) may return null, so an empty payload asks for one byte. Null then means nothing but
  // lack of memory.
  void *Copy = std::malloc(Payload.empty() ? 1 : Payload.size());
  if (!Copy)
    throw std::bad_alloc();
  if (!Payload.empty())
    std::memcpy(Copy, Payload.data(), Payload.size());
  Desc.size = static_cast<uint32_t>(Payload.size());
  Desc.data = static_cast<const uint8_t *>(Copy);
  Desc.owner = Copy;
  Desc.release = releaseBinaryCopy;
  return 0;
}

StringRef ClccKernelEntry::getVariantTag() const {
  return Container.getString(Container.getWord(Record, offsetof(fmt::KernelBody, VariantTag)));
}

StringRef ClccKernelEntry::getName() const {
  return Container.getString(Container.getWord(Record, offsetof(fmt::KernelBody, Name)));
}

StringRef ClccKernelEntry::getAttributes() const {
  return Container.getString(Container.getWord(Record, offsetof(fmt::KernelBody, Attributes)));
}

Module *ClccKernelEntry::getModule(uint32_t Key) const {
  uint32_t Index = findChunk(Key);
  // findChunk may also return a QVBX chunk, which holds no bitcode, so the tag is tested before
  // parsing.
  return Index && Container.getTag(Index) == "LLVM" ? Container.getModule(Index) : nullptr;
}

//===----------------------------------------------------------------------===//
// Writing
//===----------------------------------------------------------------------===//

std::unique_ptr<ClccContainer> ClccContainer::createForWriting(StringRef SourceText, LLVMContext &Context) {
  // The header takes index 1 as a null placeholder, so the first chunk added gets index 2. Until
  // finish fills it, nothing may read chunk 1, and that includes the view lookups that loop from
  // 1.
  std::unique_ptr<ClccContainer> Container(new ClccContainer(Context));
  Container->Writing = true;
  Container->SourceText = SourceText.str();
  Container->Chunks.push_back(nullptr); // the header, filled by finish
  return Container;
}

uint32_t ClccContainer::appendBytes(StringRef Tag, ArrayRef<uint8_t> Body) {
  return appendChunk(Tag, ArrayRef<uint32_t>(), Body);
}

uint32_t ClccContainer::appendChunk(StringRef Tag, ArrayRef<uint32_t> Words, ArrayRef<uint8_t> Tail) {
  // The body is the words in little-endian order followed by the raw tail. The seven words of a
  // KRNL record make a 28-byte body and, with the head, a 36-byte chunk.
  const size_t BodySize = Words.size() * 4 + Tail.size();
  uint8_t *Chunk = static_cast<uint8_t *>(ChunkMemory.Allocate(HeadSize + BodySize, Align(1)));
  std::memcpy(Chunk, Tag.data(), 4);
  support::endian::write32le(Chunk + 4, static_cast<uint32_t>(BodySize));
  uint8_t *At = Chunk + HeadSize;
  for (uint32_t Word : Words) {
    support::endian::write32le(At, Word);
    At += 4;
  }
  if (!Tail.empty())
    std::memcpy(At, Tail.data(), Tail.size());
  Chunks.push_back(Chunk);
  // The size after the push is the 1-based index of the new chunk, ready to be stored as a link in
  // a later one.
  return static_cast<uint32_t>(Chunks.size());
}

uint32_t ClccContainer::addString(StringRef Text) {
  // Equal strings share one offset. A new string of three characters placed at offset 10 moves the
  // next free offset to 14, the extra byte being its terminator.
  auto Inserted = StringOffsets.try_emplace(Text, NextStringOffset);
  if (Inserted.second) {
    StringOrder.push_back(Inserted.first->getKey());
    NextStringOffset += static_cast<uint32_t>(Text.size()) + 1;
  }
  return Inserted.first->second;
}

uint32_t ClccContainer::addModule(uint32_t Key, Module &M, uint32_t Next) {
  // Modules are recognised by address, and a known one keeps the Key and Next of its first call.
  // Modules shared between kernels must therefore be followed by the same chain each time, and
  // changes made to a module after its first call are not written.
  auto Known = ModuleChunks.find(&M);
  if (Known != ModuleChunks.end())
    return Known->second;
  SmallVector<char, 0> Bitcode;
  BitcodeWriter Writer(Bitcode);
  Writer.writeModule(M);
  // The symbol table has to precede the string table, because writing it adds names that the
  // string table must contain.
  Writer.writeSymtab();
  Writer.writeStrtab();
  uint32_t Index = appendChunk(
      "LLVM", ArrayRef<uint32_t>{Key, Next}, ArrayRef<uint8_t>(reinterpret_cast<const uint8_t *>(Bitcode.data()), Bitcode.size()));
  ModuleChunks[&M] = Index;
  return Index;
}

uint32_t ClccContainer::addBinary(const clcc_binary_desc &Binary, uint32_t Next) {
  // Known binaries are found by their data pointer, so Next is ignored for them, as in addModule.
  auto Known = BinaryChunks.find(Binary.data);
  if (Known != BinaryChunks.end())
    return Known->second;
  uint32_t Index = appendChunk("QVBX", ArrayRef<uint32_t>{Next, 0}, ArrayRef<uint8_t>(Binary.data, Binary.data ? Binary.size : 0));
  BinaryChunks[Binary.data] = Index;
  return Index;
}

ClccLibraryEntry *ClccContainer::addLibrary(uint32_t Language, uint32_t PointerWidth, StringRef Options,
                                            Module *M) {
  // A container holds at most one library; a second call returns null and writes nothing.
  if (Library)
    return nullptr;
  uint32_t Head = M ? addModule(ModuleKeyLibrary, *M, 0) : 0;
  appendChunk("LIBR", ArrayRef<uint32_t>{Language, PointerWidth, addString(Options), Head});
  Library = std::make_unique<ClccLibraryEntry>(*this, Language, PointerWidth, Options.str(), 0);
  return Library.get();
}

ClccKernelEntry *ClccContainerView::addKernel(StringRef Name, StringRef VariantTag, Module *Module4,
                                              Module *Module3, Module *Module2, const clcc_binary_desc *Binary,
                                              StringRef Attributes) {
  std::unique_ptr<ClccKernelEntry> &Entry = Entries[{Name.str(), VariantTag.str()}];
  // A name and variant tag can be added once per view. The test comes before any chunk is
  // appended, so a refused duplicate leaves the container unchanged.
  if (Entry)
    return nullptr;
  // The chain is built from its tail, as each chunk stores the index of one already written. In a
  // fresh container with all four parts given, the modules become chunks 2, 3 and 4, the binary 5
  // and the record 6, and the chain runs 5, 4, 3, 2, 0.
  uint32_t Head = 0;
  if (Module4)
    Head = Container.addModule(ModuleKeyLibrary, *Module4, Head);
  if (Module3)
    Head = Container.addModule(ModuleKeyProgram, *Module3, Head);
  if (Module2)
    Head = Container.addModule(ModuleKeyKernel, *Module2, Head);
  if (Binary)
    Head = Container.addBinary(*Binary, Head);
  // The strings in the order the table expects them.
  uint32_t OptionsOffset = Container.addString(Options);
  uint32_t TagOffset = Container.addString(VariantTag);
  uint32_t NameOffset = Container.addString(Name);
  uint32_t AttributesOffset = Container.addString(Attributes);
  uint32_t Record = Container.appendChunk(
      "KRNL", ArrayRef<uint32_t>{Language, PointerWidth, OptionsOffset, TagOffset, NameOffset, Head, AttributesOffset});
  Entry = std::make_unique<ClccKernelEntry>(Container, Record);
  return Entry.get();
}

int ClccContainerView::addKernelVariants(StringRef Name, Module *Module4, Module *Module3, Module *Module2,
                                         const ClccKernel &Kernel) {
  // All variants pass the same modules, which addModule stores once; each variant adds its own
  // record. A duplicate tag stops the loop with 3, and the variants added before it stay in the
  // container.
  for (const std::unique_ptr<ClccBinaryInfo> &Variant : Kernel.getVariants()) {
    clcc_binary_desc Desc = Variant->getDescriptor();
    if (!addKernel(Name, Variant->getVariantTag(), Module4, Module3, Module2, &Desc, Kernel.getAttributes()))
      return 3;
  }
  return 0;
}

// Call this once, after all kernels and the library have been added: it fixes the string table and
// the chunk count, and a second call would append both closing chunks again.
void ClccContainer::finish(raw_ostream &OS) {
  if (!SourceText.empty())
    appendBytes("CLCS", ArrayRef<uint8_t>(reinterpret_cast<const uint8_t *>(SourceText.data()), SourceText.size()));

  // The buffer starts out zeroed, so copying only the characters leaves a terminator behind each
  // string.
  std::string Strings(NextStringOffset, '\0');
  for (StringRef Text : StringOrder)
    std::memcpy(&Strings[StringOffsets.lookup(Text)], Text.data(), Text.size());
  appendBytes("STRT", ArrayRef<uint8_t>(reinterpret_cast<const uint8_t *>(Strings.data()), Strings.size()));
  appendBytes("TERM", ArrayRef<uint8_t>());

  // TERM was appended last and STRT just before it, so the table's index is Count - 1. With 8
  // chunks, TERM is 8 and STRT is 7. The header can be built only now that the count is final.
  const uint32_t Count = getChunkCount();
  uint8_t *Header = static_cast<uint8_t *>(ChunkMemory.Allocate(HeadSize + sizeof(fmt::HeaderBody), Align(1)));
  std::memcpy(Header, "CLCC", 4);
  support::endian::write32le(Header + 4, sizeof(fmt::HeaderBody));
  support::endian::write32le(Header + 8, Count);
  support::endian::write32le(Header + 12, fmt::Version);
  support::endian::write32le(Header + 16, Count - 1);
  Chunks[0] = Header;
  StrtIndex = Count - 1;

  for (const uint8_t *Chunk : Chunks)
    OS.write(reinterpret_cast<const char *>(Chunk), HeadSize + readWord(Chunk + 4));
  OS.flush();
}

} // namespace clcc

//===- QVB2ObjectFile.cpp - A QVB2 container seen as an object file ---------===//

#include "QVB2ObjectFile.h"

#include "cmpbe_chunk.h"
#include "cmpbe_chunk_text.h"
#include "cmpbe_mempool.h"

#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/Format.h"

#include <cstdlib>
#include <mutex>

using namespace llvm;
using namespace llvm::object;

namespace vesk {

namespace {

// The text writer's callbacks carry no user data: the view being created and its messages are reached through
// these, which one creation at a time owns under CreationLock (the library keeps no thread-local state).
std::mutex CreationLock;
// Non-owning, and null except while a creation holds CreationLock. The text callbacks dereference
// it unchecked, so the writer may run only between the assignment and the clearing in
// createQVB2ObjectFile.
QVB2ObjectFile *CurrentView;

// For overrides whose return type cannot carry an Error: the call ends the process. The false
// argument turns off LLVM's crash diagnostics, so it exits instead of aborting.
[[noreturn]] void unsupported(const char *Operation) {
  report_fatal_error(Twine("QVB2ObjectFile does not support ") + Operation, false);
}

// The recoverable counterpart of unsupported, for overrides that return Expected. The caller has
// to handle or consume the error.
Error unsupportedError(const char *Operation) {
  return createStringError(inconvertibleErrorCode(), "QVB2ObjectFile does not support %s", Operation);
}

// Keeps a copy of the first non-empty message and drops those that follow. Null and empty messages
// leave First empty, so a later one can still fill it.
struct Messages {
  std::string First;
  void take(const char *Message) {
    if (First.empty() && Message)
      First = Message;
  }
};
// Points at a local of the running creation, so it must be cleared before that function returns.
Messages *CurrentMessages;

void readerError(void *, int, const char *Message) { CurrentMessages->take(Message); }
void writerError(cmpbe_chunk_text *, int, const char *Message) { CurrentMessages->take(Message); }
void writeText(const char *Text, uint32_t Size) { CurrentView->appendText(Text, Size); }
// Text and blob callbacks must reach the view in the writer's order, because addBlob uses the
// current text length as the blob's position.
void writeBlob(const uint8_t *Data, uint32_t Size, uint32_t Ref) { CurrentView->addBlob(Data, Size, Ref); }

// One entry per blob, in the order the text writer emits them: an executable's debug blob (taken whole) before its
// code, whose entry is its data section offset (or -1 in the blend stage, whose code is never cut); the D3D blob
// (whole) last.
std::vector<int64_t> splitOffsets(const cmpbe_chunk_QVB2 &Root) {
  std::vector<int64_t> Offsets;
  auto Executable = [&](const cmpbe_chunk_EBIN &E, bool Cut) {
    // The debug entry has to come before the code entry. Swapped, the cut would be applied to the
    // debug blob and the code would stay whole.
    if (E.dbug)
      Offsets.push_back(-1);
    // UINT32_MAX marks an executable without a data section. The 64-bit type keeps every real
    // offset non-negative and so distinct from -1.
    Offsets.push_back(Cut && E.data_section_offset != UINT32_MAX ? (int64_t)E.data_section_offset : -1);
  };
  const cmpbe_chunk_CMMN *Common = Root.ccom   ? &Root.ccom->cmmn
                                   : Root.cfra ? &Root.cfra->cmmn
                                   : Root.cver ? &Root.cver->cmmn
                                   : Root.ctsc ? &Root.ctsc->cmmn
                                   : Root.ctse ? &Root.ctse->cmmn
                                   : Root.cgeo ? &Root.cgeo->cmmn
                                               : nullptr;
  // The blend stage holds a single executable and is tested before the stages that hold an array
  // of them. With none of these stages present, only the D3D entry can follow.
  if (Root.cble)
    Executable(Root.cble->ebin, false);
  else if (Common)
    for (uint32_t I = 0; I < Common->nof_ebin; ++I)
      Executable(Common->ebin[I], true);
  if (Root.d3ds)
    Offsets.push_back(-1);
  return Offsets;
}

// Symbol and section references carry their index in the first word and 0 in the second.
DataRefImpl refAt(uint32_t Index) {
  // LLVM compares these references bitwise, so both words get defined values; otherwise an
  // iterator might never equal its end.
  DataRefImpl Ref;
  Ref.d.a = Index;
  Ref.d.b = 0;
  return Ref;
}

// The trailing space is part of the name: reference 231 gives ".qvb2_code 231 ". The longest int
// still fits the 32-byte array.
std::string codeName(uint32_t Ref) {
  char Name[32];
  std::snprintf(Name, sizeof Name, ".qvb2_code %d ", (int)Ref);
  return Name;
}

} // namespace

// Leaves the view empty; createQVB2ObjectFile fills it through the writer's callbacks. The base
// class only refers to the buffer, so the buffer must outlive the view.
QVB2ObjectFile::QVB2ObjectFile(MemoryBufferRef Buffer) : ObjectFile(ID_EndObjects, Buffer) {}

QVB2ObjectFile::~QVB2ObjectFile() = default;

// Turns one blob into one or two sections. A blob of 1024 bytes with split 256 gives code of 256
// bytes at address 0 and data of 768 bytes at address 256. Sections and Symbols grow together, one
// entry each, which lets one index serve both.
void QVB2ObjectFile::addBlob(const uint8_t *Data, uint32_t Size, uint32_t Ref) {
  TextRanges.back().second = Text.size();
  // BlobCount pairs the blob with its entry by emission order; a blob without an entry is taken
  // whole.
  int64_t Split = BlobCount < SplitOffsets.size() ? SplitOffsets[BlobCount] : -1;
  // A split equal to the size is allowed and gives an empty data section; 17 in a blob of 16 bytes
  // is an error. The callback returns nothing and cannot stop the writer, so the first error is
  // kept for the creation to check, and the blob is stored whole to keep the copies below in
  // range.
  if (Split > (int64_t)Size) {
    if (BlobError.empty())
      BlobError = "Data section offset " + std::to_string(Split) + " is beyond its blob of " + std::to_string(Size) +
                  " bytes";
    Split = -1;
  }
  uint32_t CodeSize = Split < 0 ? Size : (uint32_t)Split;
  // The bytes are copied because the parsed tree's pool is released when creation ends.
  Sections.push_back({std::vector<uint8_t>(Data, Data + CodeSize), Ref, 0, false});
  Symbols.push_back({true, codeName(Ref), (int32_t)Sections.size() - 1});
  if (Split >= 0) {
    Sections.push_back({std::vector<uint8_t>(Data + CodeSize, Data + Size), Ref, CodeSize, true});
    // The nameless placeholder keeps later symbols at the same index as their sections.
    Symbols.push_back({false, std::string(), -1});
  }
  ++BlobCount;
  // Opens the next range, empty for now, where the text stands; the next blob sets its end.
  TextRanges.push_back({Text.size(), Text.size()});
}

// ---- Symbols --------------------------------------------------------------------------------------------------

void QVB2ObjectFile::moveSymbolNext(DataRefImpl &Symb) const { ++Symb.d.a; }

Expected<uint32_t> QVB2ObjectFile::getSymbolFlags(DataRefImpl) const { return unsupportedError("getSymbolFlags"); }

basic_symbol_iterator QVB2ObjectFile::symbol_begin() const { return basic_symbol_iterator(SymbolRef(refAt(0), this)); }

// The view reports exactly two symbols, whatever the container holds.
basic_symbol_iterator QVB2ObjectFile::symbol_end() const { return basic_symbol_iterator(SymbolRef(refAt(2), this)); }

Expected<StringRef> QVB2ObjectFile::getSymbolName(DataRefImpl Symb) const {
  // The bounds check is needed in normal use: the symbol range always spans two entries, even when
  // a single uncut blob has filled only one.
  if (Symb.d.a >= Symbols.size() || !Symbols[Symb.d.a].HasName)
    return StringRef();
  // The result points into the view's own string and is valid only as long as the view.
  return StringRef(Symbols[Symb.d.a].Name);
}

Expected<uint64_t> QVB2ObjectFile::getSymbolAddress(DataRefImpl) const { return 0; }

uint64_t QVB2ObjectFile::getSymbolValueImpl(DataRefImpl) const { unsupported("getSymbolValueImpl"); }

uint64_t QVB2ObjectFile::getCommonSymbolSizeImpl(DataRefImpl) const { unsupported("getCommonSymbolSizeImpl"); }

Expected<SymbolRef::Type> QVB2ObjectFile::getSymbolType(DataRefImpl) const {
  return unsupportedError("getSymbolType");
}

// A symbol's own section; the data part of a cut blob (section -1) and a symbol past the entries have none.
Expected<section_iterator> QVB2ObjectFile::getSymbolSection(DataRefImpl Symb) const {
  if (Symb.d.a >= Symbols.size() || Symbols[Symb.d.a].Section < 0)
    return section_end();
  return section_iterator(SectionRef(refAt((uint32_t)Symbols[Symb.d.a].Section), this));
}

// ---- Sections -------------------------------------------------------------------------------------------------

void QVB2ObjectFile::moveSectionNext(DataRefImpl &Sec) const { ++Sec.d.a; }

// Sections and symbols share one index.
Expected<StringRef> QVB2ObjectFile::getSectionName(DataRefImpl Sec) const {
  if (Sec.d.a >= Symbols.size() || !Symbols[Sec.d.a].HasName)
    return StringRef();
  return StringRef(Symbols[Sec.d.a].Name);
}

// Unlike the name lookup, this and the other section accessors index Sections unchecked, so the
// reference must lie before section_end.
uint64_t QVB2ObjectFile::getSectionAddress(DataRefImpl Sec) const {
  const Section &S = Sections[Sec.d.a];
  return S.IsData ? S.Address : 0;
}

uint64_t QVB2ObjectFile::getSectionIndex(DataRefImpl Sec) const { return Sec.d.a; }

uint64_t QVB2ObjectFile::getSectionSize(DataRefImpl Sec) const { return Sections[Sec.d.a].Data.size(); }

Expected<ArrayRef<uint8_t>> QVB2ObjectFile::getSectionContents(DataRefImpl Sec) const {
  // Refers to the view's copy of the bytes, not to the container buffer, and must not outlive the
  // view.
  return ArrayRef<uint8_t>(Sections[Sec.d.a].Data);
}

uint64_t QVB2ObjectFile::getSectionAlignment(DataRefImpl) const { unsupported("getSectionAlignment"); }
bool QVB2ObjectFile::isSectionCompressed(DataRefImpl) const { return false; }
// Everything that is not the data part of a cut blob counts as text, including debug and D3D
// blobs.
bool QVB2ObjectFile::isSectionText(DataRefImpl Sec) const { return !Sections[Sec.d.a].IsData; }
bool QVB2ObjectFile::isSectionData(DataRefImpl Sec) const { return Sections[Sec.d.a].IsData; }
bool QVB2ObjectFile::isSectionBSS(DataRefImpl) const { return false; }
bool QVB2ObjectFile::isSectionVirtual(DataRefImpl) const { return false; }
// Asking for a section's relocations ends the process rather than giving an empty range, so
// generic code that walks them cannot be used on a view.
relocation_iterator QVB2ObjectFile::section_rel_begin(DataRefImpl) const { unsupported("section_rel_begin"); }
relocation_iterator QVB2ObjectFile::section_rel_end(DataRefImpl) const { unsupported("section_rel_end"); }

section_iterator QVB2ObjectFile::section_begin() const { return section_iterator(SectionRef(refAt(0), this)); }

// Follows the real number of sections, unlike symbol_end.
section_iterator QVB2ObjectFile::section_end() const {
  return section_iterator(SectionRef(refAt((uint32_t)Sections.size()), this));
}

// ---- Relocations: the view has none ---------------------------------------------------------------------------

void QVB2ObjectFile::moveRelocationNext(DataRefImpl &) const { unsupported("moveRelocationNext"); }
uint64_t QVB2ObjectFile::getRelocationOffset(DataRefImpl) const { unsupported("getRelocationOffset"); }
symbol_iterator QVB2ObjectFile::getRelocationSymbol(DataRefImpl) const { unsupported("getRelocationSymbol"); }
uint64_t QVB2ObjectFile::getRelocationType(DataRefImpl) const { unsupported("getRelocationType"); }
void QVB2ObjectFile::getRelocationTypeName(DataRefImpl, SmallVectorImpl<char> &) const {
  unsupported("getRelocationTypeName");
}
bool QVB2ObjectFile::isRelocatableObject() const { unsupported("isRelocatableObject"); }

// ---- Creation -------------------------------------------------------------------------------------------------

Expected<std::unique_ptr<QVB2ObjectFile>> createQVB2ObjectFile(MemoryBufferRef Buffer, raw_ostream &Out) {
  auto View = std::make_unique<QVB2ObjectFile>(Buffer);
  // The reader takes a 32-bit size; a larger buffer would be silently truncated by the cast below.
  if (Buffer.getBufferSize() > UINT32_MAX)
    return createStringError(inconvertibleErrorCode(), "error parsing QVB2 binary");

  // The parsed tree lives in a pool that goes when creation ends.
  cmpbe_mempool_allocator Allocator;
  cmpbe_mempool_allocator_init(&Allocator, std::malloc, std::free);
  cmpbe_mempool Pool;
  if (!cmpbe_mempool_init(&Pool, 0, &Allocator))
    return createStringError(std::make_error_code(std::errc::not_enough_memory), "Out of memory");
  // Declared only after the pool was initialised, so a failed initialisation is never terminated,
  // while each later return releases the tree.
  struct PoolOwner {
    cmpbe_mempool *P;
    ~PoolOwner() { cmpbe_mempool_term(P); }
  } Owner{&Pool};

  Messages Reports;
  // Held until the function returns, printing included. Reports is declared before it and is
  // therefore destroyed only after the pointer to it is cleared.
  std::lock_guard<std::mutex> Creating(CreationLock);
  CurrentMessages = &Reports;
  CurrentView = View.get();
  // Clears the pointers on each return path. Being declared after the lock, it runs before the
  // lock is released, so it cannot wipe the pointers of the next creation.
  struct ClearCurrent {
    ~ClearCurrent() {
      CurrentView = nullptr;
      CurrentMessages = nullptr;
    }
  } Clear;

  cmpbe_chunk_reader Reader;
  cmpbe_chunk_reader_init(&Reader, cmpbe_mempool_alloc_cb, nullptr, readerError, Buffer.getBufferStart(),
                          (uint32_t)Buffer.getBufferSize());
  // Must be set before the read, which allocates the tree from this pool.
  Reader.user_data = &Pool;
  cmpbe_chunk_QVB2 *Root = nullptr;
  if (cmpbe_chunk_read_QVB2(&Reader, &Root) != 0)
    return createStringError(inconvertibleErrorCode(),
                             Reports.First.empty() ? "error parsing QVB2 binary" : Reports.First.c_str());
  // Has to precede the writer, since addBlob looks up its split while the text is being written.
  View->SplitOffsets = splitOffsets(*Root);

  cmpbe_chunk_text State{};
  State.error = writerError;
  State.write_text = writeText;
  State.write_blob = writeBlob;
  int Status = cmpbe_chunk_text_write_QVB2(&State, Root, ".qvb2");
  // Freed before the status is tested, so that a failed write releases it too.
  std::free(State.prefix);
  if (Status != 0)
    return createStringError(inconvertibleErrorCode(), Reports.First.c_str());
  if (!View->BlobError.empty())
    return createStringError(inconvertibleErrorCode(), View->BlobError.c_str());

  // Printed only after all checks have passed: a failed creation leaves Out untouched.
  Out << ".qvb2_asm\n" << View->getText() << "\n";
  return std::move(View);
}

void printQVB2Sections(const QVB2ObjectFile &View, raw_ostream &Out) {
  for (const SectionRef &Section : View.sections()) {
    Expected<StringRef> Name = Section.getName();
    Out << '"' << (Name ? *Name : StringRef()) << "\" " << Section.getSize() << ' ' << Section.getAddress() << ' '
        << (Section.isText() ? "text" : "data") << '\n';
    // An Expected holding an error must have it consumed, or LLVM's checked builds abort when it
    // is destroyed.
    if (!Name)
      consumeError(Name.takeError());
  }
}

} // namespace vesk

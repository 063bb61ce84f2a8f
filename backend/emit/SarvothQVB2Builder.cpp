//===- SarvothQVB2Builder.cpp - Collects what goes into a QVB2 file -------===//

#include "SarvothQVB2Builder.h"

#include "SarvothFixups.h"
#include "SarvothMCExpr.h"
#include "program_info/ProgramInfo.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/Twine.h"
#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCAssembler.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCExpr.h"
#include "llvm/MC/MCSymbol.h"
#include "llvm/MC/MCValue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace llvm;
using namespace llvm::Sarvoth;

// Collects code and data entries by symbol, merges each root function with all it references into
// one image, patches the values known inside that image and delivers the results through
// registered fills. addSection selects the entry that recordLabel then works on. The order is
// layout, then resolveImage for the images, then runFills, which only looks up what the earlier
// steps stored. A process-wide map under a mutex ties each assembler to its builder.
bool SymbolNameLess::operator()(const MCSymbol *A, const MCSymbol *B) const {
  bool NamedA = !A->getName().empty(), NamedB = !B->getName().empty();
  // Unnamed symbols come before named ones, and among themselves are ordered by address.
  if (!NamedA || !NamedB) {
    if (NamedA != NamedB)
      return !NamedA;
    return A < B;
  }
  StringRef NA = A->getName(), NB = B->getName();
  // Bytes decide over the common length, then the shorter name wins: "ab", "abc", "b".
  if (int C = std::memcmp(NA.data(), NB.data(), std::min(NA.size(), NB.size())))
    return C < 0;
  if (NA.size() != NB.size())
    return NA.size() < NB.size();
  // Distinct symbols with equal names still get an order, so two symbols compare as equivalent
  // only when they are the same one.
  return A < B;
}

static void *poolMalloc(size_t Size) { return std::malloc(Size); }
static void poolFree(void *Block) { std::free(Block); }

SarvothQVB2Builder::SarvothQVB2Builder(MCAssembler &Asm) : Asm(Asm) {
  cmpbe_mempool_allocator_init(&PoolAllocator, poolMalloc, poolFree);
}

SarvothQVB2Builder::~SarvothQVB2Builder() {
  // The pool is set up on first use, so there may be nothing to terminate.
  if (PoolReady)
    cmpbe_mempool_term(&Pool);
}

cmpbe_mempool *SarvothQVB2Builder::getPool() {
  if (!PoolReady) {
    // Zero means failure here. PoolReady then stays false, and a later call tries again.
    if (!cmpbe_mempool_init(&Pool, CMPBE_MEMPOOL_DEFAULT_BLOCK_SIZE, &PoolAllocator))
      return nullptr;
    PoolReady = true;
  }
  return &Pool;
}

void SarvothQVB2Builder::reportError(const Twine &Message) const {
  Asm.getContext().reportError(SMLoc(), Message);
}

void SarvothQVB2Builder::addSection(const MCSymbol *Key, unsigned Kind, uint32_t Alignment) {
  // A key seen before reopens its entry: new bytes follow the old ones, and the kind and alignment
  // of the first call stay in force.
  std::unique_ptr<QVB2Entry> &Slot = Entries[Key];
  if (!Slot) {
    Slot = std::make_unique<QVB2Entry>();
    Slot->Key = Key;
    Slot->EntryKind = Kind;
    Slot->Alignment = Kind == QVB2Entry::Data ? Alignment : 0;
    // A function body is at least one clause and its closing fill: one
    // allocation instead of several as it grows.
    if (Kind == QVB2Entry::Code)
      Slot->Bytes.reserve(256);
  }
  // Entries owns each entry through a pointer, so Current stays valid when the container grows.
  Current = Slot.get();
}

bool SarvothQVB2Builder::recordLabel(const MCSymbol *Symbol) {
  if (!Current)
    return false;
  // The label marks the position of the next byte to be added, relative to this entry; layout()
  // shifts it to an image offset.
  Current->Labels.insert({Symbol, Current->Bytes.size()});
  return true;
}

void SarvothQVB2Builder::emitProgramInfo(const Module &M, const TargetMachine &TM) {
  cmpbe_mempool *P = getPool();
  if (!P) {
    reportError("QVB2 program information: out of memory");
    return;
  }
  Root = Sarvoth::buildProgramInfo(*this, M, TM, *P);
}

void SarvothQVB2Builder::layout() {
  Images.clear();
  DataStarts.clear();
  if (Entries.empty())
    return;

  // A single entry becomes the image as it stands, whatever its kind, with no padding and no
  // shifted offsets. Its bytes and relocations are moved out, so the entry is spent afterwards.
  if (Entries.size() == 1) {
    QVB2Entry &Only = *Entries.front().second;
    QVB2Image Image;
    Image.Key = Current ? Current->Key : Only.Key;
    Image.Labels.reserve(Only.Labels.size());
    for (auto &L : Only.Labels)
      Image.Labels.insert(L);
    Image.Relocations = std::move(Only.Relocations);
    Image.Bytes = std::move(Only.Bytes);
    Images.push_back(std::move(Image));
    DataStarts.push_back({Images.back().Key, NoDataStart});
    return;
  }

  // Every entry in name order; each referenced entry stops being a root.
  std::vector<QVB2Entry *> ByName;
  ByName.reserve(Entries.size());
  SymbolNameLess Less;
  // Follows from the comparator's last tie-break: only repeats of one symbol are dropped, not
  // different symbols that share a name.
  auto SameName = [&](const MCSymbol *A, const MCSymbol *B) { return !Less(A, B) && !Less(B, A); };
  for (auto &KV : Entries) {
    QVB2Entry &E = *KV.second;
    E.Successors.clear();
    // Sorted references fix the order of Successors and so the order of entries in the image,
    // independent of the order in which references were recorded.
    std::stable_sort(E.References.begin(), E.References.end(), Less);
    E.References.erase(std::unique(E.References.begin(), E.References.end(), SameName), E.References.end());
    ByName.push_back(&E);
  }
  llvm::sort(ByName, [&](const QVB2Entry *A, const QVB2Entry *B) { return Less(A->Key, B->Key); });
  DenseMap<const MCSymbol *, bool> IsRoot;
  IsRoot.reserve(ByName.size());
  for (QVB2Entry *E : ByName)
    IsRoot[E->Key] = true;
  for (QVB2Entry *E : ByName) {
    for (const MCSymbol *Ref : E->References) {
      auto It = Entries.find(Ref);
      // A symbol without an entry has no bytes to merge; a relocation against it is left to
      // resolveImage.
      if (It == Entries.end())
        continue;
      E->Successors.push_back(It->second.get());
      IsRoot[Ref] = false;
    }
  }

  // An image cannot move without copying its label map, so the list is
  // made at its final size.
  Images.reserve(count_if(ByName, [&](const QVB2Entry *E) {
    // The same condition as the skip test in the loop below, so the reserved count is exact.
    return E->EntryKind == QVB2Entry::Code && IsRoot.lookup(E->Key);
  }));
  for (QVB2Entry *Head : ByName) {
    if (!IsRoot[Head->Key] || Head->EntryKind != QVB2Entry::Code)
      continue;
    // The closure, depth first from the head; then functions before
    // globals after the head, each group in its own order.
    SmallVector<QVB2Entry *, 8> Closure;
    // Fresh for each head: an entry that two heads reach is copied into both images, while cycles
    // inside one closure still end.
    SmallPtrSet<const QVB2Entry *, 16> Seen;
    // Each element pairs an entry with the index of its next successor to visit.
    SmallVector<std::pair<QVB2Entry *, unsigned>, 8> Stack;
    Seen.insert(Head);
    Closure.push_back(Head);
    Stack.push_back({Head, 0});
    while (!Stack.empty()) {
      auto &Top = Stack.back();
      if (Top.second == Top.first->Successors.size()) {
        Stack.pop_back();
        continue;
      }
      // The index is advanced before the push below, which may reallocate Stack and leave Top
      // dangling.
      QVB2Entry *Next = Top.first->Successors[Top.second++];
      if (!Seen.insert(Next).second)
        continue;
      Closure.push_back(Next);
      Stack.push_back({Next, 0});
    }
    // The head stays first because the partition starts behind it. If the head references A and B,
    // and A references C, the walk gives head, A, C, B; with A as the only global the result is
    // head, C, B, A.
    std::stable_partition(Closure.begin() + 1, Closure.end(),
                          [](const QVB2Entry *E) { return E->EntryKind == QVB2Entry::Code; });

    QVB2Image Image;
    Image.Key = Head->Key;
    uint64_t Total = 0;
    size_t NumLabels = 0, NumRelocations = 0;
    for (QVB2Entry *E : Closure) {
      // An upper bound: the padding in front of a global is less than its alignment, so the
      // appends below do not reallocate.
      Total += alignTo(E->Bytes.size(), 16) + (E->EntryKind == QVB2Entry::Data ? E->Alignment : 0);
      // One more than the recorded labels, for the entry's own key.
      NumLabels += E->Labels.size() + 1;
      NumRelocations += E->Relocations.size();
    }
    Image.Bytes.reserve(Total);
    Image.Labels.reserve(NumLabels);
    Image.Relocations.reserve(NumRelocations);
    bool HasData = false;
    uint32_t DataStart = NoDataStart;
    uint64_t Offset = 0;
    for (QVB2Entry *E : Closure) {
      uint64_t Padded = alignTo(E->Bytes.size(), 16);
      // The head lies at offset 0, so it needs no leading padding.
      if (E != Head) {
        if (E->EntryKind == QVB2Entry::Data) {
          // Offset is a multiple of 16 here, since each entry is padded to 16. With Offset 48 and
          // an alignment of 64 the global starts at 64 after 16 zero bytes; an alignment of 4 is
          // raised to 16 and adds none.
          uint64_t Aligned = alignTo(Offset, std::max<uint64_t>(E->Alignment, 16));
          Image.Bytes.resize(Image.Bytes.size() + (Aligned - Offset), 0);
          Offset = Aligned;
          // Functions precede globals, so the first global marks where the data part begins.
          if (!HasData) {
            HasData = true;
            DataStart = uint32_t(Offset);
          }
        }
        Image.Labels.insert({E->Key, Offset});
      }
      for (const QVB2Relocation &R : E->Relocations) {
        // Works on a copy because the entry may also belong to another head's closure. Both the
        // fixup offset and Position move: in an entry placed at 64, offset 8 becomes 72.
        QVB2Relocation Moved = R;
        Moved.Fixup.setOffset(uint32_t(R.Fixup.getOffset() + Offset));
        Moved.Position = R.Position + Offset;
        Image.Relocations.push_back(Moved);
      }
      for (auto &L : E->Labels)
        Image.Labels.insert({L.first, L.second + Offset});
      Image.Bytes.append(E->Bytes.begin(), E->Bytes.end());
      // Pads the entry with zeros to its rounded size, 20 bytes to 32 for instance. This keeps the
      // image size equal to Offset for the next entry.
      Image.Bytes.resize(Offset + Padded, 0);
      Offset += Padded;
    }
    DataStarts.push_back({Image.Key, DataStart});
    Images.push_back(std::move(Image));
  }
}

void SarvothQVB2Builder::resolveImage(QVB2Image &Image) {
  Image.DataRelocations.clear();
  MCAsmBackend &Backend = Asm.getBackend();
  for (QVB2Relocation &R : Image.Relocations) {
    const MCExpr *Expr = R.Fixup.getValue();
    bool IsCode = false;
    bool High = false;
    // The SarvothMCExpr wrapper is what marks a relocation as code. It is peeled off here, so the
    // evaluation below sees the inner expression.
    if (const auto *Target = dyn_cast<SarvothMCExpr>(Expr)) {
      IsCode = true;
      High = Target->getVariant() == SarvothMCExpr::HighWord;
      Expr = Target->getInner();
    } else {
      // Recorded before the symbol is looked up, so data relocations that resolve within the image
      // are listed as well.
      Image.DataRelocations.push_back(
          {uint32_t(R.Fixup.getOffset()), 0, R.Fixup.getKind() == FK_Data_8 ? 0u : 1u, 0});
    }
    MCValue Target;
    if (!Expr->evaluateAsRelocatable(Target, nullptr, nullptr)) {
      reportError("QVB2 relocation with an expression that is neither a symbol nor a constant");
      continue;
    }
    int64_t Addend = Target.getConstant();
    uint64_t Value = uint64_t(Addend);
    const MCSymbol *Symbol =
        Target.getSymA() ? &Target.getSymA()->getSymbol() : nullptr;
    if (Symbol) {
      auto It = Image.Labels.find(Symbol);
      if (It != Image.Labels.end()) {
        // Found at any offset, the head's own offset 0 included.
        Value = uint64_t(Addend) + It->second;
        // Code values are relative to Position: a label at 128 used from 64 gives 64, and one at
        // 32 gives -32 in two's complement. Data values remain offsets from the image start.
        if (IsCode)
          Value -= R.Position;
      } else {
        // The loader reads the container's own kind numbers.
        uint32_t FileKind = 0;
        if (!getFileFixupKind(R.Fixup.getKind(), FileKind))
          reportError("fix-up of '" + Symbol->getName() + "' of a kind the container cannot record");
        // The symbol lies outside this image, so the place is noted under the symbol for its fill.
        // Value stays the bare addend.
        SymbolFixups[Symbol].push_back(
            {uint32_t(R.Fixup.getOffset()), FileKind, uint32_t(Addend), High ? 1u : 0u});
      }
    }
    MutableArrayRef<char> Data(Image.Bytes.data(), Image.Bytes.size());
    // Runs for unplaced symbols and plain constants too, which puts the addend into the bytes.
    Backend.applyFixup(Asm, R.Fixup, Target, Data, Value, /*IsResolved=*/true, nullptr);
  }
}

const QVB2Image *SarvothQVB2Builder::findImage(const MCSymbol *Key) const {
  for (const QVB2Image &I : Images)
    if (I.Key == Key)
      return &I;
  return nullptr;
}

// An image without data is still found and yields NoDataStart; false means there is no image for
// Key, and Start is then untouched.
bool SarvothQVB2Builder::findDataStart(const MCSymbol *Key, uint32_t &Start) const {
  for (auto &P : DataStarts)
    if (P.first == Key) {
      Start = P.second;
      return true;
    }
  return false;
}

const std::vector<QVB2SymbolFixup> *SarvothQVB2Builder::findSymbolFixups(const MCSymbol *Symbol) const {
  auto It = SymbolFixups.find(Symbol);
  return It == SymbolFixups.end() ? nullptr : &It->second;
}

static StringRef nameOf(const MCSymbol *S) { return S ? S->getName() : StringRef(); }

// Each fill is attempted even after a failure, so one run reports all the problems; a single
// failure makes the result false.
bool SarvothQVB2Builder::runFills() {
  bool OK = true;
  auto Fail = [&](const Twine &Message) {
    reportError(Message);
    OK = false;
  };
  for (auto &KV : CodeFills) {
    const QVB2Image *Image = findImage(KV.first);
    if (!Image)
      Fail("QVB2 code of '" + nameOf(KV.first) + "' has no image");
    else if (!KV.second)
      Fail("QVB2 code fill of '" + nameOf(KV.first) + "' is empty");
    else
      KV.second(makeArrayRef(reinterpret_cast<const uint8_t *>(Image->Bytes.data()), Image->Bytes.size()));
  }
  for (auto &KV : DataOffsetFills) {
    uint32_t Start;
    if (!findDataStart(KV.first, Start))
      Fail("QVB2 data offset of '" + nameOf(KV.first) + "' has no image");
    else if (!KV.second)
      Fail("QVB2 data offset fill of '" + nameOf(KV.first) + "' is empty");
    else
      KV.second(Start);
  }
  for (auto &KV : ReturnAddressFills) {
    const QVB2Image *Image = findImage(KV.first.first);
    if (!Image) {
      Fail("QVB2 return address in '" + nameOf(KV.first.first) + "' has no image");
      continue;
    }
    if (!KV.second) {
      Fail("QVB2 return address fill of '" + nameOf(KV.first.first) + "' is empty");
      continue;
    }
    auto It = Image->Labels.find(KV.first.second);
    // A label missing from the image is not an error; the fill then receives 0.
    KV.second(It == Image->Labels.end() ? 0 : uint32_t(It->second));
  }
  for (auto &KV : RelocationFills) {
    const QVB2Image *Image = findImage(KV.first);
    if (!Image)
      Fail("QVB2 relocations of '" + nameOf(KV.first) + "' have no image");
    else if (!KV.second)
      Fail("QVB2 relocation fill of '" + nameOf(KV.first) + "' is empty");
    else
      KV.second(Image->DataRelocations);
  }
  for (auto &KV : SymbolFixupFills) {
    const std::vector<QVB2SymbolFixup> *List = findSymbolFixups(KV.first);
    // No recorded fixups is a normal outcome: the fill is simply not called, unlike the missing
    // images above.
    if (!List)
      continue;
    if (!KV.second)
      Fail("QVB2 symbol fix-up fill of '" + nameOf(KV.first) + "' is empty");
    else
      KV.second(*List);
  }
  return OK;
}

// Returns the builder to its empty state for reuse. Root and Current must go along with the pool
// contents and the entries they point to.
void SarvothQVB2Builder::reset() {
  Root = nullptr;
  Entries.clear();
  Current = nullptr;
  DataStarts.clear();
  Images.clear();
  SymbolFixups.clear();
  CodeFills.clear();
  DataOffsetFills.clear();
  ReturnAddressFills.clear();
  RelocationFills.clear();
  SymbolFixupFills.clear();
  // The pool is emptied but not terminated, so PoolReady stays true and getPool keeps handing out
  // the same pool.
  if (PoolReady)
    cmpbe_mempool_reset(&Pool);
}

namespace {
// Lock protects the map alone. Work on a builder after it has been looked up happens outside the
// lock.
struct BuilderMap {
  std::mutex Lock;
  DenseMap<const MCAssembler *, std::unique_ptr<SarvothQVB2Builder>> Map;
};

BuilderMap &builders() {
  // Created on first use; the language makes this initialisation thread-safe.
  static BuilderMap Builders;
  return Builders;
}
} // namespace

SarvothQVB2Builder *SarvothQVB2Builder::install(MCAssembler &Asm,
                                                std::unique_ptr<SarvothQVB2Builder> B) {
  BuilderMap &Builders = builders();
  std::unique_ptr<SarvothQVB2Builder> Previous;
  // Taken before B is moved into the map, after which B is null.
  SarvothQVB2Builder *Installed = B.get();
  {
    std::lock_guard<std::mutex> Guard(Builders.Lock);
    std::unique_ptr<SarvothQVB2Builder> &Slot = Builders.Map[&Asm];
    Previous = std::move(Slot);
    Slot = std::move(B);
  }
  return Installed; // Previous is destroyed here, outside the lock.
}

// The map keeps ownership. The pointer is good until the assembler's builder is replaced or
// released.
SarvothQVB2Builder *SarvothQVB2Builder::get(const MCAssembler &Asm) {
  BuilderMap &Builders = builders();
  std::lock_guard<std::mutex> Guard(Builders.Lock);
  auto It = Builders.Map.find(&Asm);
  return It == Builders.Map.end() ? nullptr : It->second.get();
}

// Removes the builder only if it is still B, so a late release by the owner of a replaced builder
// leaves the new one in place.
void SarvothQVB2Builder::release(const MCAssembler &Asm, const SarvothQVB2Builder *B) {
  BuilderMap &Builders = builders();
  // Declared outside the locked block, so the builder is destroyed after the lock is dropped.
  std::unique_ptr<SarvothQVB2Builder> Gone;
  {
    std::lock_guard<std::mutex> Guard(Builders.Lock);
    auto It = Builders.Map.find(&Asm);
    if (It == Builders.Map.end() || It->second.get() != B)
      return;
    Gone = std::move(It->second);
    Builders.Map.erase(It);
  }
}

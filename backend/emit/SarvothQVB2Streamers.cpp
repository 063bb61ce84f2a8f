//===- SarvothQVB2Streamers.cpp - Streamers of QVB2 output ----------------===//

#include "SarvothQVB2Streamers.h"

#include "SarvothClauseInst.h"
#include "SarvothFixups.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothQVB2Builder.h"

#include "cmpbe_chunk.h"

#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCAssembler.h"
#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCFragment.h"
#include "llvm/MC/MCSectionELF.h"
#include "llvm/MC/MCSymbol.h"
#include "llvm/MC/MCValue.h"
#include "llvm/Support/raw_ostream.h"

#include <cstring>

using namespace llvm;

//===----------------------------------------------------------------------===//
// The symbol streamer.
//===----------------------------------------------------------------------===//

SarvothQVB2Builder *SarvothQVB2SymbolStreamer::builder() { return SarvothQVB2Builder::get(getAssembler()); }

// Looks the builder up again on each call and returns a pointer into the entry that is current
// now, so a caller must not keep it across a change of entry. A non-null result also proves that a
// builder and a current entry exist, which lets callers dereference both without another check.
SmallVectorImpl<char> *SarvothQVB2SymbolStreamer::currentBytes() {
  SarvothQVB2Builder *B = builder();
  if (B && B->getCurrentEntry())
    return &B->getCurrentEntry()->Bytes;
  getContext().reportError(SMLoc(), "internal error: QVB2 output before any function or global");
  return nullptr;
}

// The label is kept only in the builder's entry, as an offset into that entry's bytes; nothing is
// passed on to the base class. A missing builder and a missing entry end in the same error.
void SarvothQVB2SymbolStreamer::emitLabel(MCSymbol *Symbol, SMLoc) {
  SarvothQVB2Builder *B = builder();
  if (!B || !B->recordLabel(Symbol))
    getContext().reportError(SMLoc(), "internal error: QVB2 label '" + Symbol->getName() +
                                          "' before any function or global");
}

void SarvothQVB2SymbolStreamer::emitBytes(StringRef Data) {
  if (SmallVectorImpl<char> *Bytes = currentBytes())
    Bytes->append(Data.begin(), Data.end());
}

// Only the low byte of FillValue is repeated: 0x1FF fills with 0xFF. The count has to be known
// here, because bytes are appended at once and nothing is left for a later layout.
void SarvothQVB2SymbolStreamer::emitFill(const MCExpr &NumBytes, uint64_t FillValue, SMLoc Loc) {
  int64_t Count;
  if (!NumBytes.evaluateAsAbsolute(Count) || Count < 0) {
    getContext().reportError(Loc, "QVB2 fill with a count that is not a known non-negative number");
    return;
  }
  if (SmallVectorImpl<char> *Bytes = currentBytes())
    Bytes->append(size_t(Count), char(FillValue));
}

// Pads with zeros whatever fill value the caller asks for, counting from the start of the entry:
// 10 bytes with an alignment of 8 grow to 16. Alignments of 0 and 1 add nothing, and the test also
// keeps 0 away from alignTo.
void SarvothQVB2SymbolStreamer::emitValueToAlignment(unsigned ByteAlignment, int64_t, unsigned, unsigned) {
  if (SmallVectorImpl<char> *Bytes = currentBytes())
    if (ByteAlignment > 1)
      Bytes->resize(alignTo(Bytes->size(), ByteAlignment), 0);
}

// Constants are written out directly. Anything else must be a symbol, or a binary expression with
// a symbol as its direct left operand, and becomes zero bytes plus a relocation. So sym+8 is
// accepted, while 8+sym is reported.
void SarvothQVB2SymbolStreamer::emitValueImpl(const MCExpr *Value, unsigned Size, SMLoc Loc) {
  SarvothQVB2Builder *B = builder();
  SmallVectorImpl<char> *Bytes = currentBytes();
  if (!Bytes)
    return;
  int64_t Constant;
  if (Value->evaluateAsAbsolute(Constant)) {
    if (Size > 8) {
      getContext().reportError(Loc, "QVB2 value of " + Twine(Size) + " bytes");
      return;
    }
    // Low byte first: 0x1234 with Size 2 gives 0x34, then 0x12. The limit of 8 above keeps the
    // shift below the 64 bits of the value.
    for (unsigned I = 0; I < Size; ++I)
      Bytes->push_back(char(uint64_t(Constant) >> (8 * I)));
    return;
  }
  const MCSymbolRefExpr *Ref = dyn_cast<MCSymbolRefExpr>(Value);
  if (!Ref)
    if (const auto *Bin = dyn_cast<MCBinaryExpr>(Value))
      Ref = dyn_cast<MCSymbolRefExpr>(Bin->getLHS());
  if (!Ref) {
    getContext().reportError(Loc, "QVB2 data value that is neither a constant nor a symbol's address");
    return;
  }
  // A data relocation patches 4 or 8 bytes; a narrower field would be
  // overwritten together with its neighbours.
  if (Size != 4 && Size != 8) {
    getContext().reportError(Loc, "address of '" + Ref->getSymbol().getName() + "' in a value of " +
                                      Twine(Size) + " bytes: only 4 and 8 bytes hold an address");
    return;
  }
  Sarvoth::QVB2Entry &Entry = *B->getCurrentEntry();
  // The layout follows references to decide what belongs in an image, so the symbol has to be
  // recorded here as well as in the relocation.
  Entry.addReference(&Ref->getSymbol());
  uint64_t Offset = Bytes->size();
  // The fixup keeps the whole expression, so an addend such as the 8 in sym+8 survives until the
  // image is resolved. Offset is taken before the zeros are appended and serves as both the
  // fixup's offset and its position, since a data value has no enclosing instruction.
  Entry.Relocations.push_back(
      {MCFixup::create(uint32_t(Offset), Value, Size == 8 ? FK_Data_8 : FK_Data_4, Loc), Offset});
  Bytes->append(Size, 0);
}

// Encodes into a local buffer first, so the fixups come back relative to the instruction and are
// then rebased to the entry. Each relocation also keeps the instruction's start.
void SarvothQVB2SymbolStreamer::emitInstToData(const MCInst &Inst, const MCSubtargetInfo &STI) {
  SmallVectorImpl<char> *Bytes = currentBytes();
  if (!Bytes)
    return;
  Sarvoth::QVB2Entry &Entry = *builder()->getCurrentEntry();
  uint64_t Position = Bytes->size();
  SmallVector<MCFixup, 4> Fixups;
  SmallString<128> Code;
  raw_svector_ostream OS(Code);
  getAssembler().getEmitter().encodeInstruction(Inst, OS, Fixups, STI);
  Bytes->append(Code.begin(), Code.end());
  for (MCFixup &F : Fixups) {
    // A fixup at byte 4 of an instruction placed at 32 gets offset 36, while its Position stays
    // 32.
    F.setOffset(uint32_t(F.getOffset() + Position));
    Entry.Relocations.push_back({F, Position});
    MCValue Target;
    // Both symbols of a difference count as references. An expression that cannot be evaluated
    // adds none, but its relocation is already stored.
    if (F.getValue()->evaluateAsRelocatable(Target, nullptr, nullptr)) {
      if (Target.getSymA())
        Entry.addReference(&Target.getSymA()->getSymbol());
      if (Target.getSymB())
        Entry.addReference(&Target.getSymB()->getSymbol());
    }
  }
}

// The order matters: layout makes the images that resolveImage works on, and both must be done
// before the base class finishes, because that is when the object writer runs.
void SarvothQVB2SymbolStreamer::finishImpl() {
  if (SarvothQVB2Builder *B = builder()) {
    B->layout();
    for (Sarvoth::QVB2Image &Image : B->images())
      B->resolveImage(Image);
  }
  MCObjectStreamer::finishImpl();
}

//===----------------------------------------------------------------------===//
// The object streamer.
//===----------------------------------------------------------------------===//

SarvothQVB2ObjectStreamer::SarvothQVB2ObjectStreamer(MCContext &Ctx, std::unique_ptr<MCAsmBackend> TAB,
                                                     std::unique_ptr<MCObjectWriter> OW,
                                                     std::unique_ptr<MCCodeEmitter> Emitter)
    : SarvothStreamerBase(Ctx, std::move(TAB), std::move(OW), std::move(Emitter)) {}

// Frees the code buffers that the client's tree points into after finishImpl, so the code fields
// of the tree must not be read once the streamer is gone.
SarvothQVB2ObjectStreamer::~SarvothQVB2ObjectStreamer() = default;

// A new section is left unselected, so the client must call selectCodeSection before emitting into
// it. For a known Key the two field pointers passed in are ignored and the first ones stay bound.
// They are written only in finishImpl, so they must remain valid until then; either may be null.
bool SarvothQVB2ObjectStreamer::addCodeSection(uint8_t **CodeField, uint32_t *SizeField, const void *Key) {
  selectCodeSection(Key);
  if (CurrentIndex >= 0)
    return false;
  CodeSection S;
  S.CodeField = CodeField;
  S.SizeField = SizeField;
  S.Key = Key;
  Sections.push_back(std::move(S));
  return true;
}

void SarvothQVB2ObjectStreamer::selectCodeSection(const void *Key) {
  CurrentIndex = -1;
  for (unsigned I = 0; I < Sections.size(); ++I)
    if (Sections[I].Key == Key) {
      CurrentIndex = int(I);
      return;
    }
}

// The selection is an index because adding a section can reallocate the vector. The pointer
// returned here is therefore good only until the next addCodeSection.
SarvothQVB2ObjectStreamer::CodeSection *SarvothQVB2ObjectStreamer::current(const char *Operation) {
  if (CurrentIndex >= 0 && unsigned(CurrentIndex) < Sections.size())
    return &Sections[CurrentIndex];
  getContext().reportError(SMLoc(), Twine("qvb2 ") + Operation + " not assigned to specific code section");
  return nullptr;
}

// emitFill sets the count of trailing empty clauses to 0, so the addition has to follow it. 48
// zero bytes leave a count of 3.
void SarvothQVB2ObjectStreamer::emitZerosCounted(uint64_t Count) {
  emitFill(*MCConstantExpr::create(int64_t(Count), getContext()), 0);
  if (CodeSection *S = current("zeros"))
    S->TrailingEmpty += uint32_t(Count / 16);
}

// Makes ".text" current so that finishImpl has a section to receive the serialised tree. Emitted
// code goes to the registered code sections instead.
void SarvothQVB2ObjectStreamer::initSections(bool, const MCSubtargetInfo &) {
  SwitchSection(getContext().getELFSection(".text", ELF::SHT_PROGBITS, ELF::SHF_ALLOC | ELF::SHF_EXECINSTR));
}

// Offsets are kept per code section, so a fixup can reach only labels of its own section. Emitting
// a symbol again in the same section replaces its offset.
void SarvothQVB2ObjectStreamer::emitLabel(MCSymbol *Symbol, SMLoc) {
  if (CodeSection *S = current("labels"))
    S->Labels[Symbol] = S->Bytes.size();
}

void SarvothQVB2ObjectStreamer::emitBytes(StringRef Data) {
  if (CodeSection *S = current("bytes"))
    S->Bytes.append(Data.begin(), Data.end());
}

void SarvothQVB2ObjectStreamer::emitFill(const MCExpr &NumBytes, uint64_t FillValue, SMLoc Loc) {
  int64_t Count;
  if (!NumBytes.evaluateAsAbsolute(Count) || Count < 0) {
    getContext().reportError(Loc, "QVB2 fill with a count that is not a known non-negative number");
    return;
  }
  if (CodeSection *S = current("fills")) {
    S->Bytes.append(size_t(Count), char(FillValue));
    S->TrailingEmpty = 0;
  }
}

void SarvothQVB2ObjectStreamer::emitValueToAlignment(unsigned ByteAlignment, int64_t, unsigned, unsigned) {
  if (CodeSection *S = current("alignment"))
    if (ByteAlignment > 1)
      S->Bytes.resize(alignTo(S->Bytes.size(), ByteAlignment), 0);
}

// Fixups stay relative to their instruction, with its start stored beside them; finishImpl adds
// the two. The method also tracks how many empty clauses end the section, which decides the
// padding there.
void SarvothQVB2ObjectStreamer::emitInstToData(const MCInst &Inst, const MCSubtargetInfo &STI) {
  CodeSection *S = current("instructions");
  if (!S)
    return;
  uint32_t Position = uint32_t(S->Bytes.size());
  SmallVector<MCFixup, 4> Fixups;
  SmallString<128> Code;
  raw_svector_ostream OS(Code);
  getAssembler().getEmitter().encodeInstruction(Inst, OS, Fixups, STI);
  S->Bytes.append(Code.begin(), Code.end());
  for (const MCFixup &F : Fixups)
    S->Fixups.push_back({F, Position});
  // A clause without tuples extends the run of empty ones; a clause with tuples, or an instruction
  // that has no clause, ends it.
  const SarvothMCClause *Clause = Sarvoth::getClauseOfInst(Inst);
  if (Clause && Clause->Tuples.empty())
    ++S->TrailingEmpty;
  else
    S->TrailingEmpty = 0;
}

// The writer's own message is dropped; finishImpl reports failures from the return codes instead.
static void ignoreChunkError(void *, int, const char *) {}
// Returns null when memory runs out instead of throwing through the writer. Blocks come from
// new[], so deleteBytes has to use delete[].
static void *newBytes(void *, size_t Size) { return new (std::nothrow) uint8_t[Size]; }
static void deleteBytes(void *, void *Block) { delete[] static_cast<uint8_t *>(Block); }

void SarvothQVB2ObjectStreamer::finishImpl() {
  MCContext &Ctx = getContext();
  // Brings each section to at least seven empty clauses of 16 bytes at its end: a count of 0 adds
  // 112 bytes, 2 adds 80 and 6 adds 16. From 7 on nothing is added, and the test also keeps the
  // unsigned subtraction from wrapping.
  for (CodeSection &S : Sections)
    if (S.TrailingEmpty <= 6)
      S.Bytes.append(112 - 16 * S.TrailingEmpty, 0);

  for (CodeSection &S : Sections) {
    size_t Size = S.Bytes.size();
    size_t Rounded = alignTo(Size, 4);
    // The buffer is zeroed, so the bytes between Size and the next multiple of 4 are defined. The
    // size field later receives the unrounded Size.
    std::unique_ptr<uint8_t[]> Buffer(new uint8_t[Rounded ? Rounded : 1]());
    std::memcpy(Buffer.get(), S.Bytes.data(), Size);
    for (const CodeSection::Fixup &F : S.Fixups) {
      MCValue Target;
      if (!F.F.getValue()->evaluateAsRelocatable(Target, nullptr, nullptr) || !Target.getSymA()) {
        Ctx.reportError(F.F.getLoc(), "Reference to undefined symbol ''");
        continue;
      }
      const MCSymbol &Symbol = Target.getSymA()->getSymbol();
      auto It = S.Labels.find(&Symbol);
      if (It == S.Labels.end()) {
        Ctx.reportError(F.F.getLoc(), "Reference to undefined symbol '" + Symbol.getName() + "'");
        continue;
      }
      MCFixup Moved = F.F;
      Moved.setOffset(F.F.getOffset() + F.InstOffset);
      // The value is relative to the start of the instruction, not to the patched field: a label
      // at 64 used by an instruction at 16 gives 48, plus any addend.
      uint64_t Value = It->second + uint64_t(Target.getConstant()) - F.InstOffset;
      getAssembler().getBackend().applyFixup(
          getAssembler(), Moved, Target,
          MutableArrayRef<char>(reinterpret_cast<char *>(Buffer.get()), Rounded), Value,
          /*IsResolved=*/true, nullptr);
    }
    if (S.CodeField)
      *S.CodeField = Buffer.get();
    if (S.SizeField)
      *S.SizeField = uint32_t(Size);
    // Moving the pointer leaves the bytes where they are, so the address just stored in the tree
    // stays valid for the writer below.
    CodeBuffers.push_back(std::move(Buffer));
  }

  cmpbe_chunk_writer Writer{};
  if (cmpbe_chunk_writer_init(&Writer, newBytes, deleteBytes, ignoreChunkError) != 0) {
    Ctx.reportError(SMLoc(), "error initialising stream");
  } else {
    if (cmpbe_chunk_write_QVB2(&Writer, TreeRoot) != 0)
      Ctx.reportError(SMLoc(), "error writing QVB2 binary");
    else if (MCSection *Text = getCurrentSectionOnly()) {
      (void)Text;
      // The bytes are copied into the fragment before the writer is terminated, and the base class
      // finishes last so that the object it writes contains them.
      MCDataFragment *DF = getOrCreateDataFragment();
      DF->getContents().append(reinterpret_cast<char *>(Writer.buffer),
                               reinterpret_cast<char *>(Writer.buffer) + Writer.size);
    }
    cmpbe_chunk_writer_term(&Writer);
  }
  MCObjectStreamer::finishImpl();
}

//===----------------------------------------------------------------------===//
// Factories.
//===----------------------------------------------------------------------===//

template <class StreamerT>
static MCStreamer *createStreamer(MCContext &Ctx, std::unique_ptr<MCAsmBackend> &&MAB,
                                  std::unique_ptr<MCObjectWriter> &&OW, std::unique_ptr<MCCodeEmitter> &&Emitter,
                                  bool RelaxAll) {
  auto *S = new StreamerT(Ctx, std::move(MAB), std::move(OW), std::move(Emitter));
  if (RelaxAll)
    S->getAssembler().setRelaxAll(true);
  return S;
}

// The client must store the root through getTreeRoot before the streamer finishes, since
// finishImpl serialises whatever is stored there.
MCStreamer *llvm::createSarvothObjectStreamer(const Triple &, MCContext &Ctx, std::unique_ptr<MCAsmBackend> &&MAB,
                                              std::unique_ptr<MCObjectWriter> &&OW,
                                              std::unique_ptr<MCCodeEmitter> &&Emitter, bool RelaxAll) {
  return createStreamer<SarvothQVB2ObjectStreamer>(Ctx, std::move(MAB), std::move(OW), std::move(Emitter),
                                                   RelaxAll);
}

// Installs no builder: one must be installed for the new streamer's assembler before the first
// label or byte, or the emit methods report an error.
MCStreamer *llvm::createSarvothSymbolStreamer(const Triple &, MCContext &Ctx, std::unique_ptr<MCAsmBackend> &&MAB,
                                              std::unique_ptr<MCObjectWriter> &&OW,
                                              std::unique_ptr<MCCodeEmitter> &&Emitter, bool RelaxAll) {
  return createStreamer<SarvothQVB2SymbolStreamer>(Ctx, std::move(MAB), std::move(OW), std::move(Emitter),
                                                   RelaxAll);
}

//===- SarvothQVB2Streamers.h - Streamers of QVB2 output --------*- C++ -*-===//
//
// The symbol streamer is the streamer of code generation: every label, byte,
// value and instruction goes into the current entry of the assembler's QVB2
// builder, and at the end it has the builder lay out and resolve the images
// before the object writer serialises the container.
//
// The object streamer assembles instructions into code sections that its
// client registers, each bound to the code fields of a chunk of a chunk tree
// whose root the client stores in it. At the end it resolves each section's
// fixups against that section's labels, hands the code to the tree and
// leaves the serialised tree as the content of ".text".
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_SARVOTHQVB2STREAMERS_H
#define SARVOTH_EMIT_SARVOTHQVB2STREAMERS_H

#include "SarvothStreamerBase.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"

#include <memory>
#include <vector>

struct cmpbe_chunk_QVB2;

namespace llvm {
class SarvothQVB2Builder;

class SarvothQVB2SymbolStreamer : public SarvothStreamerBase {
public:
  SarvothQVB2SymbolStreamer(MCContext &Ctx, std::unique_ptr<MCAsmBackend> TAB,
                            std::unique_ptr<MCObjectWriter> OW, std::unique_ptr<MCCodeEmitter> Emitter)
      : SarvothStreamerBase(Ctx, std::move(TAB), std::move(OW), std::move(Emitter)) {}

  void initSections(bool NoExecStack, const MCSubtargetInfo &STI) override {}
  void emitLabel(MCSymbol *Symbol, SMLoc Loc = SMLoc()) override;
  bool emitSymbolAttribute(MCSymbol *Symbol, MCSymbolAttr Attribute) override { return true; }
  void emitBytes(StringRef Data) override;
  void emitValueImpl(const MCExpr *Value, unsigned Size, SMLoc Loc = SMLoc()) override;
  void emitFill(const MCExpr &NumBytes, uint64_t FillValue, SMLoc Loc = SMLoc()) override;
  void emitValueToAlignment(unsigned ByteAlignment, int64_t Value = 0, unsigned ValueSize = 1,
                            unsigned MaxBytesToEmit = 0) override;
  /// Code is placed at multiples of 16 by the layout: nothing to pad here.
  void emitCodeAlignment(unsigned ByteAlignment, const MCSubtargetInfo *STI,
                         unsigned MaxBytesToEmit = 0) override {}
  void emitFileDirective(StringRef Filename) override {}
  void finishImpl() override;

private:
  void emitInstToData(const MCInst &Inst, const MCSubtargetInfo &STI) override;
  /// The builder's current entry's bytes, or null (reported) before the
  /// first function or global.
  SmallVectorImpl<char> *currentBytes();
  SarvothQVB2Builder *builder();
};

class SarvothQVB2ObjectStreamer : public SarvothStreamerBase {
public:
  SarvothQVB2ObjectStreamer(MCContext &Ctx, std::unique_ptr<MCAsmBackend> TAB,
                            std::unique_ptr<MCObjectWriter> OW, std::unique_ptr<MCCodeEmitter> Emitter);
  ~SarvothQVB2ObjectStreamer() override;

  /// Where the client stores the root of the tree to serialise.
  cmpbe_chunk_QVB2 **getTreeRoot() { return &TreeRoot; }

  /// Appends a code section bound to a chunk's code fields, unless one of
  /// Key exists. True when appended (then no section is selected); false
  /// when it existed (then it is selected).
  bool addCodeSection(uint8_t **CodeField, uint32_t *SizeField, const void *Key);
  /// Selects the first section of Key, or none.
  void selectCodeSection(const void *Key);
  int getCurrentSectionIndex() const { return CurrentIndex; }
  /// Count zero bytes, counted as Count / 16 empty clauses of the section.
  void emitZerosCounted(uint64_t Count);

  /// The bytes of section I so far (for the client and tests).
  ArrayRef<char> getSectionBytes(unsigned I) const { return Sections[I].Bytes; }

  void initSections(bool NoExecStack, const MCSubtargetInfo &STI) override;
  void emitLabel(MCSymbol *Symbol, SMLoc Loc = SMLoc()) override;
  void emitZerofill(MCSection *Section, MCSymbol *Symbol = nullptr, uint64_t Size = 0,
                    unsigned ByteAlignment = 0, SMLoc Loc = SMLoc()) override {}
  void emitBytes(StringRef Data) override;
  void emitFill(const MCExpr &NumBytes, uint64_t FillValue, SMLoc Loc = SMLoc()) override;
  void emitValueToAlignment(unsigned ByteAlignment, int64_t Value = 0, unsigned ValueSize = 1,
                            unsigned MaxBytesToEmit = 0) override;
  void emitFileDirective(StringRef Filename) override {}
  void finishImpl() override;

private:
  struct CodeSection {
    uint8_t **CodeField;
    uint32_t *SizeField;
    const void *Key;
    SmallVector<char, 256> Bytes;
    struct Fixup {
      MCFixup F;
      uint32_t InstOffset;
    };
    std::vector<Fixup> Fixups;
    DenseMap<const MCSymbol *, uint64_t> Labels;
    uint32_t TrailingEmpty = 0;
  };

  void emitInstToData(const MCInst &Inst, const MCSubtargetInfo &STI) override;
  /// The selected section, or null after reporting Operation.
  CodeSection *current(const char *Operation);

  int CurrentIndex = -1;
  std::vector<std::unique_ptr<uint8_t[]>> CodeBuffers;
  std::vector<CodeSection> Sections;
  cmpbe_chunk_QVB2 *TreeRoot = nullptr;
};

} // namespace llvm

#endif

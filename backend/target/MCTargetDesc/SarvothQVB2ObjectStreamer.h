//===- SarvothQVB2ObjectStreamer.h - Streamers of QVB2 output ---*- C++ -*-===//

#ifndef SARVOTH_MCTARGETDESC_SARVOTHQVB2OBJECTSTREAMER_H
#define SARVOTH_MCTARGETDESC_SARVOTHQVB2OBJECTSTREAMER_H

#include "SarvothStreamerBase.h"

namespace llvm {

/// What both QVB2 streamers implement alike: labels, bytes, fills,
/// alignment and instructions go into the object streamer's fragments, and
/// file directives are ignored.
class SarvothQVB2PlacingStreamer : public SarvothStreamerBase {
protected:
  using SarvothStreamerBase::SarvothStreamerBase;

public:
  void emitLabel(MCSymbol *Symbol, SMLoc Loc = SMLoc()) override;
  void emitBytes(StringRef Data) override;
  void emitFill(const MCExpr &NumBytes, uint64_t FillValue, SMLoc Loc = SMLoc()) override;
  void emitValueToAlignment(unsigned ByteAlignment, int64_t Value = 0, unsigned ValueSize = 1,
                            unsigned MaxBytesToEmit = 0) override;
  void emitFileDirective(StringRef Filename) override {}

private:
  void emitInstToData(const MCInst &Inst, const MCSubtargetInfo &STI) override;
};

/// Writes the code of a shader into the object; opens ".text" and ignores
/// zero fills. What the container does not hold stops.
class SarvothQVB2ObjectStreamer : public SarvothQVB2PlacingStreamer {
public:
  SarvothQVB2ObjectStreamer(MCContext &Ctx, std::unique_ptr<MCAsmBackend> TAB,
                            std::unique_ptr<MCObjectWriter> OW,
                            std::unique_ptr<MCCodeEmitter> Emitter)
      : SarvothQVB2PlacingStreamer(Ctx, std::move(TAB), std::move(OW), std::move(Emitter)) {}

  void initSections(bool NoExecStack, const MCSubtargetInfo &STI) override;
  void emitZerofill(MCSection *Section, MCSymbol *Symbol = nullptr, uint64_t Size = 0,
                    unsigned ByteAlignment = 0, SMLoc Loc = SMLoc()) override {}
};

/// Collects the symbols of a shader without writing its container: accepts
/// every symbol attribute and takes values too; has no sections to open.
class SarvothQVB2SymbolStreamer : public SarvothQVB2PlacingStreamer {
public:
  SarvothQVB2SymbolStreamer(MCContext &Ctx, std::unique_ptr<MCAsmBackend> TAB,
                            std::unique_ptr<MCObjectWriter> OW,
                            std::unique_ptr<MCCodeEmitter> Emitter)
      : SarvothQVB2PlacingStreamer(Ctx, std::move(TAB), std::move(OW), std::move(Emitter)) {}

  void initSections(bool NoExecStack, const MCSubtargetInfo &STI) override {}
  bool emitSymbolAttribute(MCSymbol *Symbol, MCSymbolAttr Attribute) override { return true; }
  void emitValueImpl(const MCExpr *Value, unsigned Size, SMLoc Loc = SMLoc()) override;
};

} // namespace llvm

#endif

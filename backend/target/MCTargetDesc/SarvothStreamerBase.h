//===- SarvothStreamerBase.h - Common base of the QVB2 streamers -*- C++ -*-===//
//
// The two streamers that write the QVB2 container implement only what the
// container needs; every other streamer operation named here stops with
// "<Operation> not implemented yet!" so that an unexpected use is found
// rather than silently dropped. The derived streamers replace the stops they
// implement.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_MCTARGETDESC_SARVOTHSTREAMERBASE_H
#define SARVOTH_MCTARGETDESC_SARVOTHSTREAMERBASE_H

#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCObjectStreamer.h"
#include "llvm/MC/MCObjectWriter.h"

namespace llvm {

class SarvothStreamerBase : public MCObjectStreamer {
protected:
  SarvothStreamerBase(MCContext &Ctx, std::unique_ptr<MCAsmBackend> TAB,
                      std::unique_ptr<MCObjectWriter> OW, std::unique_ptr<MCCodeEmitter> Emitter)
      : MCObjectStreamer(Ctx, std::move(TAB), std::move(OW), std::move(Emitter)) {}

  /// Reports "<Operation> not implemented yet!" as a fatal error.
  [[noreturn]] static void stop(const char *Operation);

public:
  void initSections(bool NoExecStack, const MCSubtargetInfo &STI) override;
  void emitLabel(MCSymbol *Symbol, SMLoc Loc = SMLoc()) override;
  void emitAssemblerFlag(MCAssemblerFlag Flag) override;
  void emitThumbFunc(MCSymbol *Func) override;
  void emitAssignment(MCSymbol *Symbol, const MCExpr *Value) override;
  void emitWeakReference(MCSymbol *Alias, const MCSymbol *Symbol) override;
  bool emitSymbolAttribute(MCSymbol *Symbol, MCSymbolAttr Attribute) override;
  void emitSymbolDesc(MCSymbol *Symbol, unsigned DescValue) override;
  void emitCommonSymbol(MCSymbol *Symbol, uint64_t Size, unsigned ByteAlignment) override;
  void emitLocalCommonSymbol(MCSymbol *Symbol, uint64_t Size, unsigned ByteAlignment) override;
  void emitZerofill(MCSection *Section, MCSymbol *Symbol = nullptr, uint64_t Size = 0,
                    unsigned ByteAlignment = 0, SMLoc Loc = SMLoc()) override;
  void emitTBSSSymbol(MCSection *Section, MCSymbol *Symbol, uint64_t Size,
                      unsigned ByteAlignment = 0) override;
  void emitBytes(StringRef Data) override;
  void emitValueImpl(const MCExpr *Value, unsigned Size, SMLoc Loc = SMLoc()) override;
  void emitFill(const MCExpr &NumBytes, uint64_t FillValue, SMLoc Loc = SMLoc()) override;
  void emitValueToAlignment(unsigned ByteAlignment, int64_t Value = 0, unsigned ValueSize = 1,
                            unsigned MaxBytesToEmit = 0) override;
  void emitFileDirective(StringRef Filename) override;

protected:
  void emitInstToFragment(const MCInst &Inst, const MCSubtargetInfo &STI) override;

private:
  void emitInstToData(const MCInst &Inst, const MCSubtargetInfo &STI) override;
};

} // namespace llvm

#endif

//===- SarvothQVB2ObjectStreamer.cpp - Streamers of QVB2 output -----------===//
//
// Both streamers place what they are given with the object streamer's own
// fragments; the container records around it come from the QVB2 builder.
//
//===----------------------------------------------------------------------===//

#include "SarvothQVB2ObjectStreamer.h"

#include "SarvothMCTargetDesc.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCFixup.h"
#include "llvm/MC/MCFragment.h"
#include "llvm/MC/MCObjectFileInfo.h"
#include "llvm/MC/MCObjectWriter.h"
#include "llvm/MC/MCSectionELF.h"

using namespace llvm;

// Feeds labels, data and encoded instructions into MCObjectStreamer's fragments and provides the
// two streamer factories. The qualified calls go straight to MCObjectStreamer, because the same
// methods in SarvothStreamerBase end in a fatal error. Instructions take their own path: they are
// encoded into a temporary buffer, their fixups are rebased, and then the bytes join the data
// fragment.
void SarvothQVB2PlacingStreamer::emitLabel(MCSymbol *Symbol, SMLoc Loc) {
  MCObjectStreamer::emitLabel(Symbol, Loc);
}

void SarvothQVB2PlacingStreamer::emitBytes(StringRef Data) { MCObjectStreamer::emitBytes(Data); }

void SarvothQVB2PlacingStreamer::emitFill(const MCExpr &NumBytes, uint64_t FillValue, SMLoc Loc) {
  MCObjectStreamer::emitFill(NumBytes, FillValue, Loc);
}

void SarvothQVB2PlacingStreamer::emitValueToAlignment(unsigned ByteAlignment, int64_t Value,
                                                      unsigned ValueSize,
                                                      unsigned MaxBytesToEmit) {
  MCObjectStreamer::emitValueToAlignment(ByteAlignment, Value, ValueSize, MaxBytesToEmit);
}

void SarvothQVB2PlacingStreamer::emitInstToData(const MCInst &Inst, const MCSubtargetInfo &STI) {
  // Encodes Inst into the current data fragment with its fixups.
  MCDataFragment *DF = getOrCreateDataFragment(&STI);
  SmallVector<MCFixup, 4> Fixups;
  SmallString<64> Code;
  raw_svector_ostream VecOS(Code);
  getAssembler().getEmitter().encodeInstruction(Inst, VecOS, Fixups, STI);
  for (MCFixup &Fixup : Fixups) {
    // The encoder writes into an empty buffer, so its offsets count from the start of this
    // instruction, while the fragment needs them from its own start. With 16 bytes already
    // present, a fixup at 4 becomes 20. This has to happen before the append below, or the size
    // would include the new instruction too.
    Fixup.setOffset(Fixup.getOffset() + DF->getContents().size());
    DF->getFixups().push_back(Fixup);
  }
  // Marks the fragment as holding code for STI, so that a later instruction with a different
  // subtarget gets a new fragment.
  DF->setHasInstructions(STI);
  DF->getContents().append(Code.begin(), Code.end());
}

// Replaces the stop in the base and makes ".text" current, so that what follows has a section to
// go to. Neither argument has an effect here.
void SarvothQVB2ObjectStreamer::initSections(bool, const MCSubtargetInfo &) {
  SwitchSection(getContext().getELFSection(".text", ELF::SHT_PROGBITS,
                                           ELF::SHF_ALLOC | ELF::SHF_EXECINSTR));
}

// Only the symbol streamer forwards values; in the object streamer this call still reaches the
// fatal stop of the base.
void SarvothQVB2SymbolStreamer::emitValueImpl(const MCExpr *Value, unsigned Size, SMLoc Loc) {
  MCObjectStreamer::emitValueImpl(Value, Size, Loc);
}

template <class StreamerT>
static MCStreamer *createStreamer(MCContext &Ctx, std::unique_ptr<MCAsmBackend> &&MAB,
                                  std::unique_ptr<MCObjectWriter> &&OW,
                                  std::unique_ptr<MCCodeEmitter> &&Emitter, bool RelaxAll) {
  // The constructor takes its pointers by value, so the moves empty the caller's unique_ptrs. The
  // streamer is returned as a raw pointer for the caller to own.
  auto *S = new StreamerT(Ctx, std::move(MAB), std::move(OW), std::move(Emitter));
  // With this set, MCObjectStreamer relaxes instructions at once and sends them to emitInstToData
  // instead of emitInstToFragment.
  if (RelaxAll)
    S->getAssembler().setRelaxAll(true);
  return S;
}

MCStreamer *llvm::createSarvothObjectStreamer(const Triple &, MCContext &Ctx,
                                              std::unique_ptr<MCAsmBackend> &&MAB,
                                              std::unique_ptr<MCObjectWriter> &&OW,
                                              std::unique_ptr<MCCodeEmitter> &&Emitter,
                                              bool RelaxAll) {
  return createStreamer<SarvothQVB2ObjectStreamer>(Ctx, std::move(MAB), std::move(OW),
                                                   std::move(Emitter), RelaxAll);
}

// The signature has to stay equal to SymbolStreamerCtorTy, since the address is stored in the
// per-target table that getSymbolStreamerCtor reads.
MCStreamer *llvm::createSarvothSymbolStreamer(const Triple &, MCContext &Ctx,
                                              std::unique_ptr<MCAsmBackend> &&MAB,
                                              std::unique_ptr<MCObjectWriter> &&OW,
                                              std::unique_ptr<MCCodeEmitter> &&Emitter,
                                              bool RelaxAll) {
  return createStreamer<SarvothQVB2SymbolStreamer>(Ctx, std::move(MAB), std::move(OW),
                                                   std::move(Emitter), RelaxAll);
}

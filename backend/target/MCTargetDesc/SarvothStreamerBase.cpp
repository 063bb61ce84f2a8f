//===- SarvothStreamerBase.cpp - Common base of the QVB2 streamers --------===//

#include "SarvothStreamerBase.h"

#include "llvm/ADT/Twine.h"
#include "llvm/Support/ErrorHandling.h"

using namespace llvm;

// Gives the streamer operations overridden here a body that ends the process with a message naming
// the operation. Derived streamers override what they support, so a call lands here only when the
// concrete class has no version of its own. An override must therefore call MCObjectStreamer
// directly, not this class.
void SarvothStreamerBase::stop(const char *Operation) {
  // Turning crash diagnostics off makes this an ordinary error exit without a crash report.
  report_fatal_error(Twine(Operation) + " not implemented yet!", /*gen_crash_diag=*/false);
}

void SarvothStreamerBase::initSections(bool, const MCSubtargetInfo &) { stop("InitSections"); }
void SarvothStreamerBase::emitLabel(MCSymbol *, SMLoc) { stop("EmitLabel"); }
void SarvothStreamerBase::emitAssemblerFlag(MCAssemblerFlag) { stop("EmitAssemblerFlag"); }
void SarvothStreamerBase::emitThumbFunc(MCSymbol *) { stop("EmitThumbFunc"); }
void SarvothStreamerBase::emitAssignment(MCSymbol *, const MCExpr *) { stop("EmitAssignment"); }
void SarvothStreamerBase::emitWeakReference(MCSymbol *, const MCSymbol *) {
  stop("EmitWeakReference");
}
bool SarvothStreamerBase::emitSymbolAttribute(MCSymbol *, MCSymbolAttr) {
  // No return value is needed, because stop is declared noreturn.
  stop("EmitSymbolAttribute");
}
void SarvothStreamerBase::emitSymbolDesc(MCSymbol *, unsigned) { stop("EmitSymbolDesc"); }
void SarvothStreamerBase::emitCommonSymbol(MCSymbol *, uint64_t, unsigned) {
  stop("EmitCommonSymbol");
}
void SarvothStreamerBase::emitLocalCommonSymbol(MCSymbol *, uint64_t, unsigned) {
  stop("EmitLocalCommonSymbol");
}
// The object streamer overrides this with an empty body, whereas the symbol streamer inherits the
// stop.
void SarvothStreamerBase::emitZerofill(MCSection *, MCSymbol *, uint64_t, unsigned, SMLoc) {
  stop("EmitZerofill");
}
void SarvothStreamerBase::emitTBSSSymbol(MCSection *, MCSymbol *, uint64_t, unsigned) {
  stop("EmitTBSSSymbol");
}
void SarvothStreamerBase::emitBytes(StringRef) { stop("EmitBytes"); }
void SarvothStreamerBase::emitValueImpl(const MCExpr *, unsigned, SMLoc) { stop("EmitValueImpl"); }
void SarvothStreamerBase::emitFill(const MCExpr &, uint64_t, SMLoc) { stop("EmitFill"); }
void SarvothStreamerBase::emitValueToAlignment(unsigned, int64_t, unsigned, unsigned) {
  stop("EmitValueToAlignment");
}
void SarvothStreamerBase::emitFileDirective(StringRef) { stop("EmitFileDirective"); }
// The placing streamer overrides emitInstToData but not this, so an instruction left for later
// relaxation ends here.
void SarvothStreamerBase::emitInstToFragment(const MCInst &, const MCSubtargetInfo &) {
  stop("EmitInstToFragment");
}
void SarvothStreamerBase::emitInstToData(const MCInst &, const MCSubtargetInfo &) {
  stop("EmitInstToData");
}

//===- SarvothQVB2TargetStreamer.cpp - Target streamer of object output ---===//

#include "SarvothQVB2Builder.h"
#include "SarvothTargetStreamer.h"

#include "llvm/MC/MCObjectStreamer.h"
#include "llvm/Support/ErrorHandling.h"

using namespace llvm;

/// The framework creates object target streamers for object streamers only.
static MCAssembler &assemblerOf(MCStreamer &S) {
  return static_cast<MCObjectStreamer &>(S).getAssembler();
}

SarvothQVB2TargetStreamer::SarvothQVB2TargetStreamer(MCStreamer &S)
    : SarvothTargetStreamer(S), Asm(assemblerOf(S)) {
  Builder = SarvothQVB2Builder::install(Asm, std::make_unique<SarvothQVB2Builder>(Asm));
}

SarvothQVB2TargetStreamer::~SarvothQVB2TargetStreamer() {
  // A later target streamer of the same assembler has replaced the builder
  // already; release only our own.
  SarvothQVB2Builder::release(Asm, Builder);
}

void SarvothQVB2TargetStreamer::beginFunction(const MCSymbol *Symbol) {
  Builder->addSection(Symbol, Sarvoth::QVB2Entry::Code, 0);
}

void SarvothQVB2TargetStreamer::beginGlobal(const MCSymbol *Symbol, uint32_t Alignment) {
  Builder->addSection(Symbol, Sarvoth::QVB2Entry::Data, Alignment);
}

void SarvothQVB2TargetStreamer::emitProgramInfo(const Module &M, const TargetMachine &TM) {
  Builder->emitProgramInfo(M, TM);
}

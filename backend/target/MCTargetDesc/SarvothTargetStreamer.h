//===- SarvothTargetStreamer.h - The GPU's target streamers -----*- C++ -*-===//

#ifndef SARVOTH_MCTARGETDESC_SARVOTHTARGETSTREAMER_H
#define SARVOTH_MCTARGETDESC_SARVOTHTARGETSTREAMER_H

#include "llvm/MC/MCStreamer.h"

#include <cstdint>

namespace llvm {
class MCAssembler;
class MCSymbol;
class Module;
class TargetMachine;
class SarvothQVB2Builder;

/// Target streamer of assembly output: the container operations write
/// nothing.
class SarvothTargetStreamer : public MCTargetStreamer {
public:
  explicit SarvothTargetStreamer(MCStreamer &S) : MCTargetStreamer(S) {}

  void emitLabel(MCSymbol *Symbol) override {}

  /// A function's code starts at Symbol.
  virtual void beginFunction(const MCSymbol *Symbol) {}
  /// A global's data starts at Symbol, aligned to Alignment bytes.
  virtual void beginGlobal(const MCSymbol *Symbol, uint32_t Alignment) {}
  /// The module is complete: build its program information.
  virtual void emitProgramInfo(const Module &M, const TargetMachine &TM) {}
};

/// Target streamer of object output: gives the streamer's assembler a QVB2
/// builder and forwards the container operations to it.
class SarvothQVB2TargetStreamer : public SarvothTargetStreamer {
public:
  explicit SarvothQVB2TargetStreamer(MCStreamer &S);
  ~SarvothQVB2TargetStreamer() override;

  SarvothQVB2Builder &getBuilder() const { return *Builder; }

  void beginFunction(const MCSymbol *Symbol) override;
  void beginGlobal(const MCSymbol *Symbol, uint32_t Alignment) override;
  void emitProgramInfo(const Module &M, const TargetMachine &TM) override;

private:
  MCAssembler &Asm;
  /// Not owned; dangling once a later target streamer replaced it, which
  /// the destructor tells by asking the map.
  SarvothQVB2Builder *Builder;
};

} // namespace llvm

#endif

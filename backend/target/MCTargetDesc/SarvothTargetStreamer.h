//===- SarvothTargetStreamer.h - The GPU's target streamers -----*- C++ -*-===//

#ifndef SARVOTH_MCTARGETDESC_SARVOTHTARGETSTREAMER_H
#define SARVOTH_MCTARGETDESC_SARVOTHTARGETSTREAMER_H

#include "llvm/MC/MCStreamer.h"

#include <cstdint>

namespace llvm {
class Function;
class MCAssembler;
class Module;
class SarvothQVB2Builder;

/// Target streamer of assembly output: the container operations write
/// nothing.
class SarvothTargetStreamer : public MCTargetStreamer {
public:
  explicit SarvothTargetStreamer(MCStreamer &S) : MCTargetStreamer(S) {}

  void emitLabel(MCSymbol *Symbol) override {}

  virtual void emitProgramInfo(const Module &M, const Function &F) {}
  virtual void addSection(const void *Key) {}
  virtual void addSection(const void *Key, uint32_t Value) {}
};

/// Target streamer of object output: gives the streamer's assembler a QVB2
/// builder and forwards the container operations to it.
class SarvothQVB2TargetStreamer : public SarvothTargetStreamer {
public:
  explicit SarvothQVB2TargetStreamer(MCStreamer &S);
  ~SarvothQVB2TargetStreamer() override;

  SarvothQVB2Builder &getBuilder() const { return *Builder; }

  void emitProgramInfo(const Module &M, const Function &F) override;
  void addSection(const void *Key) override;
  void addSection(const void *Key, uint32_t Value) override;

private:
  MCAssembler &Asm;
  /// Not owned; dangling once a later target streamer replaced it, which
  /// the destructor tells by asking the map.
  SarvothQVB2Builder *Builder;
};

} // namespace llvm

#endif

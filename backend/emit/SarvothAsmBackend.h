//===- SarvothAsmBackend.h - Assembler back end of the GPU ------*- C++ -*-===//
//
// The target's assembler back end: the fixup kinds of the clause code and
// the patching of their fields. It never relaxes an instruction. Its object
// writer is built by the code emission, not here: the one it reports is a
// stub that refuses to write relocations.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_SARVOTHASMBACKEND_H
#define SARVOTH_EMIT_SARVOTHASMBACKEND_H

#include "SarvothFixups.h"

#include "llvm/ADT/Triple.h"
#include "llvm/MC/MCAsmBackend.h"

#include <cstdint>

namespace llvm {

class SarvothAsmBackend : public MCAsmBackend {
public:
  explicit SarvothAsmBackend(const Triple &TT);

  /// The field rule shared by every patching path: the field of target kind
  /// Kind in the little-endian 64-bit Word takes the kind's value rule of
  /// Value, masked to its width; bits shifted past bit 63 are dropped and a
  /// width of 0 changes nothing. Word is returned unchanged for other kinds.
  static uint64_t insertFixupField(unsigned Kind, uint64_t Word, uint64_t Value);

  const Triple &getTargetTriple() const { return TT; }

  unsigned getNumFixupKinds() const override { return Sarvoth::NumFixupKinds; }
  const MCFixupKindInfo &getFixupKindInfo(MCFixupKind Kind) const override;

  /// Patches the fixup's field inside Data. A value whose expression reads
  /// the high word of its symbol (a target expression of the ".w1" variant)
  /// is shifted down by 32 first. A data kind writes its own bytes; a target
  /// kind rewrites its field of the 8-byte word at the offset. Nothing is
  /// written when the field does not lie inside Data, or for a kind without
  /// a rule (which is reported as a warning).
  void applyFixup(const MCAssembler &Asm, const MCFixup &Fixup, const MCValue &Target,
                  MutableArrayRef<char> Data, uint64_t Value, bool IsResolved,
                  const MCSubtargetInfo *STI) const override;

  bool mayNeedRelaxation(const MCInst &Inst, const MCSubtargetInfo &STI) const override {
    return false;
  }
  bool fixupNeedsRelaxation(const MCFixup &Fixup, uint64_t Value, const MCRelaxableFragment *DF,
                            const MCAsmLayout &Layout) const override {
    return false;
  }
  void relaxInstruction(MCInst &Inst, const MCSubtargetInfo &STI) const override {}

  /// Fills Count bytes with zeros, the padding of a clause stream.
  bool writeNopData(raw_ostream &OS, uint64_t Count, const MCSubtargetInfo *STI) const override;

  std::unique_ptr<MCObjectTargetWriter> createObjectTargetWriter() const override;

private:
  Triple TT;
};

} // namespace llvm

#endif

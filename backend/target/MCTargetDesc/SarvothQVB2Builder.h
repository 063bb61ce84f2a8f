//===- SarvothQVB2Builder.h - Collects what goes into a QVB2 file -*- C++ -*-===//
//
// One builder belongs to each assembler that writes a QVB2 container. LLVM
// 14's assembler has no slot for it, so a process-wide map keyed by the
// assembler owns the builders; the object target streamer installs one and
// removes it again when it goes away.
//
// This form keeps the section map; the container records themselves are
// written by the emission stage.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_MCTARGETDESC_SARVOTHQVB2BUILDER_H
#define SARVOTH_MCTARGETDESC_SARVOTHQVB2BUILDER_H

#include "llvm/ADT/MapVector.h"

#include <cstdint>
#include <memory>

namespace llvm {
class Function;
class MCAssembler;
class Module;

class SarvothQVB2Builder {
public:
  struct SectionEntry {
    unsigned Kind;   ///< 0: key alone, 1: key with a value
    uint32_t Value;
  };

  explicit SarvothQVB2Builder(MCAssembler &Asm) : Asm(Asm) {}

  MCAssembler &getAssembler() const { return Asm; }

  /// Records Key with its kind and value; a key already recorded keeps its
  /// first entry.
  void addSection(const void *Key, unsigned Kind, uint32_t Value);
  /// The entry of Key, or null.
  const SectionEntry *findSection(const void *Key) const;
  size_t getNumSections() const { return Sections.size(); }

  /// Builds the program-information records of the container. Not available
  /// before the emission stage exists: reports an error.
  void emitProgramInfo(const Module &M, const Function &F);

  /// Installs B as the builder of Asm, destroying the one installed before.
  static SarvothQVB2Builder *install(MCAssembler &Asm, std::unique_ptr<SarvothQVB2Builder> B);
  /// The builder installed for Asm, or null.
  static SarvothQVB2Builder *get(const MCAssembler &Asm);
  /// Destroys the builder of Asm when it is still B.
  static void release(const MCAssembler &Asm, const SarvothQVB2Builder *B);

private:
  MCAssembler &Asm;
  MapVector<const void *, SectionEntry> Sections;
};

} // namespace llvm

#endif

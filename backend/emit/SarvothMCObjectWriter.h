//===- SarvothMCObjectWriter.h - Writes the QVB2 container ------*- C++ -*-===//
//
// The MC object writer of the GPU targets. With a program-information tree
// in the assembler's QVB2 builder it runs the builder's deferred fills,
// serialises the tree with the chunk writer and writes the bytes; without
// one it writes the assembler's data fragments as they are, which is how the
// QVB2 object streamer's output reaches the stream.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_SARVOTHMCOBJECTWRITER_H
#define SARVOTH_EMIT_SARVOTHMCOBJECTWRITER_H

#include "llvm/MC/MCObjectWriter.h"

#include <cstddef>
#include <memory>

extern "C" {
/// Chunk-writer callbacks. my_report_error appends the message, followed by
/// a newline, to the std::string that the reporting writer's user data
/// points to, when it points to one.
void *my_malloc(void *Context, size_t Size);
void my_free(void *Context, void *Block);
void my_report_error(void *Source, int Status, const char *Message);
}

namespace llvm {
class raw_pwrite_stream;

class SarvothMCObjectWriter : public MCObjectWriter {
public:
  explicit SarvothMCObjectWriter(raw_pwrite_stream &OS) : OS(OS) {}

  void executePostLayoutBinding(MCAssembler &Asm, const MCAsmLayout &Layout) override {}
  /// The streamers resolve every fixup themselves; one that reaches the
  /// writer is an internal error.
  void recordRelocation(MCAssembler &Asm, const MCAsmLayout &Layout, const MCFragment *Fragment,
                        const MCFixup &Fixup, MCValue Target, uint64_t &FixedValue) override;
  uint64_t writeObject(MCAssembler &Asm, const MCAsmLayout &Layout) override;

private:
  raw_pwrite_stream &OS;
};

std::unique_ptr<MCObjectWriter> createSarvothMCObjectWriter(raw_pwrite_stream &OS);

} // namespace llvm

#endif

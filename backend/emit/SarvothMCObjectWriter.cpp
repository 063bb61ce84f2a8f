//===- SarvothMCObjectWriter.cpp - Writes the QVB2 container --------------===//

#include "SarvothMCObjectWriter.h"

#include "SarvothQVB2Builder.h"

#include "cmpbe_chunk.h"

#include "llvm/MC/MCAsmLayout.h"
#include "llvm/MC/MCAssembler.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCFixup.h"
#include "llvm/MC/MCFragment.h"
#include "llvm/MC/MCValue.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdlib>
#include <string>

using namespace llvm;

// Writes the assembler's result to the output stream, either as a QVB2 container or as bare data
// fragments. writeObject looks up the assembler's builder, runs its fills, and passes the finished
// tree to the chunk writer, which allocates and reports through the three C callbacks here. Layout
// and image resolution must be done before that, because the fills read the finished images.
extern "C" void *my_malloc(void *, size_t Size) { return std::malloc(Size); }

extern "C" void my_free(void *, void *Block) { std::free(Block); }

extern "C" void my_report_error(void *Source, int, const char *Message) {
  // The reader and the writer both begin with their callbacks and user data.
  auto *Writer = static_cast<cmpbe_chunk_writer *>(Source);
  if (!Writer || !Writer->user_data || !Message)
    return;
  std::string &Sink = *static_cast<std::string *>(Writer->user_data);
  Sink += Message;
  Sink += '\n';
}

void SarvothMCObjectWriter::recordRelocation(MCAssembler &Asm, const MCAsmLayout &, const MCFragment *,
                                             const MCFixup &Fixup, MCValue, uint64_t &) {
  Asm.getContext().reportError(Fixup.getLoc(), "internal error: a QVB2 fixup reached the object writer");
}

uint64_t SarvothMCObjectWriter::writeObject(MCAssembler &Asm, const MCAsmLayout &Layout) {
  MCContext &Ctx = Asm.getContext();
  // Results are measured from here, so they count only the bytes this call wrote.
  uint64_t Start = OS.tell();
  SarvothQVB2Builder *Builder = SarvothQVB2Builder::get(Asm);
  if (Ctx.hadError())
    return 0;

  if (!Builder || !Builder->getRoot()) {
    // Code without a container around it cannot be loaded.
    if (Builder && !Builder->entries().empty()) {
      // Entries without a root mean code was collected but no program information was built. An
      // empty builder, or none, falls through to the raw fragments.
      Ctx.reportError(SMLoc(), "error writing QVB2 binary: the module has no program information");
      return 0;
    }
    for (const MCSection &Section : Asm)
      for (const MCFragment &Fragment : Section)
        if (const auto *Data = dyn_cast<MCDataFragment>(&Fragment))
          OS << StringRef(Data->getContents().data(), Data->getContents().size());
    return OS.tell() - Start;
  }

  // The fills complete the tree, so they precede serialisation. runFills has already reported its
  // failures, hence no further message.
  if (!Builder->runFills())
    return 0;
  // my_report_error appends here through user_data, so the string has to outlive the writer's use.
  std::string Messages;
  cmpbe_chunk_writer Writer{};
  Writer.user_data = &Messages;
  if (cmpbe_chunk_writer_init(&Writer, my_malloc, my_free, my_report_error) != 0) {
    Ctx.reportError(SMLoc(), "error writing QVB2 binary: out of memory");
    return 0;
  }
  int Status = cmpbe_chunk_write_QVB2(&Writer, Builder->getRoot());
  if (Status != CMPBE_CHUNK_STATUS_OK) {
    StringRef Why = StringRef(Messages).rtrim();
    // The collected messages lose their trailing newline; with none collected, a status of 3 reads
    // "status 3".
    Ctx.reportError(SMLoc(), "error writing QVB2 binary: " +
                                 (Why.empty() ? Twine("status ") + Twine(Status) : Twine(Why)));
  } else {
    OS.write(reinterpret_cast<const char *>(Writer.buffer), Writer.size);
  }
  // Reached after success and failure alike, and only once the buffer has been copied to the
  // stream.
  cmpbe_chunk_writer_term(&Writer);
  return OS.tell() - Start;
}

std::unique_ptr<MCObjectWriter> llvm::createSarvothMCObjectWriter(raw_pwrite_stream &OS) {
  return std::make_unique<SarvothMCObjectWriter>(OS);
}

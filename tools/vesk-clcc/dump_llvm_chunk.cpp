//===- dump_llvm_chunk.cpp - A chunk of a program binary, for the tools ---===//
//
// dump_llvm_chunk file.clcc out.bc: writes the bitcode of the container's
// first LLVM chunk, so that the LLVM tools can show it.
// dump_llvm_chunk -binary=N file.clcc out.qvb2: writes the kernel binary of
// the container's N-th QVBX chunk (from 1, in file order), so that vesk-qvb2
// can show it.
//
//===----------------------------------------------------------------------===//

#include "clcc/ClccContainer.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

namespace {

// Both chunk kinds begin with two words (a key or the chain's next chunk,
// and one more) before their payload.
constexpr size_t ChunkHeadWords = 2;

int writeChunk(const clcc::ClccContainer &Container, StringRef Tag, unsigned Wanted, const char *Path) {
  unsigned Seen = 0;
  for (uint32_t Index = 1; Index <= Container.getChunkCount(); ++Index) {
    if (Container.getTag(Index) != Tag || ++Seen != Wanted)
      continue;
    ArrayRef<uint8_t> Payload = Container.getBody(Index).drop_front(ChunkHeadWords * 4);
    std::error_code Error;
    raw_fd_ostream OS(Path, Error);
    if (Error)
      return 1;
    OS.write(reinterpret_cast<const char *>(Payload.data()), Payload.size());
    return 0;
  }
  return 1;
}

} // namespace

int main(int Argc, char **Argv) {
  StringRef Tag = "LLVM";
  unsigned Wanted = 1;
  int First = 1;
  if (Argc == 4) {
    StringRef Option(Argv[1]);
    if (!Option.consume_front("-binary=") || Option.getAsInteger(10, Wanted) || Wanted == 0)
      return 2;
    Tag = "QVBX";
    First = 2;
  } else if (Argc != 3) {
    return 2;
  }
  auto Buffer = MemoryBuffer::getFile(Argv[First]);
  if (!Buffer)
    return 1;
  LLVMContext Context;
  auto Container = clcc::ClccContainer::create(reinterpret_cast<const uint8_t *>((*Buffer)->getBufferStart()),
                                               (*Buffer)->getBufferSize(), Context);
  if (!Container)
    return 1;
  return writeChunk(*Container, Tag, Wanted, Argv[First + 1]);
}

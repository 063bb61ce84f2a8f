//===- TypeMetadataFuzzer.cpp - Type metadata text from the application ----===//
//
// Type metadata comes with IR text and program binaries from the
// application. The reader must take any bytes without crashing, allocating
// without bound or recursing without end, and what it reads must come back
// the same through its text: read, write, read and write again gives the
// same text.
//
//===----------------------------------------------------------------------===//

#include "frontend_ext/TypeMetadata.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct Pool {
  Pool() {
    cmpbe_mempool_allocator_init(&Allocator, [](size_t Size) { return std::malloc(Size); }, std::free);
    if (!cmpbe_mempool_init(&Memory, 512, &Allocator))
      abort();
  }
  ~Pool() { cmpbe_mempool_term(&Memory); }
  cmpbe_mempool_allocator Allocator;
  cmpbe_mempool Memory;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  llvm::StringRef Text(reinterpret_cast<const char *>(Data), Size);
  Pool First;
  llvm::Expected<const cmpbe_chunk_TYPE *> Chunk = fext::TypeMetadata::readText(Text, First.Memory);
  if (!Chunk) {
    llvm::consumeError(Chunk.takeError());
    return 0;
  }
  std::string Written = fext::TypeMetadata::writeText(*Chunk);
  Pool Second;
  llvm::Expected<const cmpbe_chunk_TYPE *> Again = fext::TypeMetadata::readText(Written, Second.Memory);
  if (!Again || fext::TypeMetadata::writeText(*Again) != Written)
    abort();
  if (fext::TypeMetadata::normalizeText(Written) != Written)
    abort();
  return 0;
}

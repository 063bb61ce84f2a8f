// libFuzzer target of the QVB2 reader. Any input must end in status 0, 2 or 3 without touching memory outside
// the input; and whatever the reader accepts, the writer writes back into a stream that reads back and rewrites
// to the very same bytes.
#include "cmpbe_chunk.h"
#include "cmpbe_mempool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void checkMessage(void *, int status, const char *message) {
  if ((status != 2 && status != 3) || !message || !*message)
    std::abort();
}

void *writerAlloc(void *, size_t size) { return std::malloc(size); }
void writerFree(void *, void *block) { std::free(block); }

// Reads a container into the pool; 0, 2 or 3.
int readInto(cmpbe_mempool *pool, const uint8_t *data, size_t size, cmpbe_chunk_QVB2 **root) {
  cmpbe_chunk_reader reader;
  cmpbe_chunk_reader_init(&reader, cmpbe_mempool_alloc_cb, nullptr, checkMessage, data, (uint32_t)size);
  reader.user_data = pool;
  int status = cmpbe_chunk_read_QVB2(&reader, root);
  if (status != 0 && status != 2 && status != 3)
    std::abort();
  if (status == 0 && reader.position > size)
    std::abort();
  return status;
}

// Writes a tree; the caller owns the returned buffer. 0 when the writer refused the tree.
uint8_t *writeOut(const cmpbe_chunk_QVB2 *root, uint32_t *size) {
  cmpbe_chunk_writer writer;
  writer.user_data = nullptr;
  if (cmpbe_chunk_writer_init(&writer, writerAlloc, writerFree, checkMessage) != 0)
    return nullptr;
  if (cmpbe_chunk_write_QVB2(&writer, root) != 0) {
    cmpbe_chunk_writer_term(&writer);
    return nullptr;
  }
  *size = writer.size;
  return writer.buffer; // handed over: not terminated
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > UINT32_MAX)
    return 0;
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool_allocator_init(&allocator, std::malloc, std::free);
  cmpbe_mempool pool;
  if (!cmpbe_mempool_init(&pool, 0, &allocator))
    return 0;

  cmpbe_chunk_QVB2 *root = nullptr;
  if (readInto(&pool, data, size, &root) == 0) {
    uint32_t firstSize = 0;
    // The writer may still refuse an accepted tree: it range-checks SPDf's size and type elements, which the
    // reader does not.
    if (uint8_t *first = writeOut(root, &firstSize)) {
      cmpbe_chunk_QVB2 *again = nullptr;
      if (readInto(&pool, first, firstSize, &again) != 0)
        std::abort();
      uint32_t secondSize = 0;
      uint8_t *second = writeOut(again, &secondSize);
      if (!second || secondSize != firstSize || std::memcmp(first, second, firstSize) != 0)
        std::abort();
      std::free(second);
      std::free(first);
    }
  }
  cmpbe_mempool_term(&pool);
  return 0;
}

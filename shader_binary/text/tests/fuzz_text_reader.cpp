// libFuzzer target of the QVB2 text reader. Any bytes end in status 0, 2 or 3 with a message, without a leak or a
// read outside the input. A tree the reader accepts writes as binary (unless the binary writer refuses the SPDf
// size or type codes, which the text reads as plain numbers), that binary reads back, and the text written from
// it reads back into a tree whose text is the same.
#include "cmpbe_chunk.h"
#include "cmpbe_chunk_text.h"
#include "cmpbe_mempool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

void checkMessage(void *, int status, const char *message) {
  if ((status != 2 && status != 3) || !message || !*message)
    std::abort();
}
void checkTextMessage(cmpbe_chunk_text *state, int status, const char *message) { checkMessage(state, status, message); }

// Blob bytes by reference number: made up (zeros) for the fuzzed text, kept from the writer afterwards.
thread_local std::map<uint32_t, std::vector<uint8_t>> *blobs;
thread_local cmpbe_mempool *blobPool;
thread_local std::string *textOut;

int supplyBlob(uint8_t **data, void *blob, uint32_t reference) {
  uint32_t size = static_cast<cmpbe_chunk_OBJC *>(blob)->size;
  if (size == 0)
    return 0;
  auto it = blobs->find(reference);
  if (it == blobs->end()) {
    if (size > 65536) // a claimed size is never allocated unchecked
      return 3;
    (*blobs)[reference] = std::vector<uint8_t>(size, 0);
    it = blobs->find(reference);
  }
  if (it->second.size() != size)
    return 3;
  *data = static_cast<uint8_t *>(cmpbe_mempool_alloc_cb(blobPool, size));
  if (!*data)
    return 2;
  std::memcpy(*data, it->second.data(), size);
  return 0;
}

void keepBlob(const uint8_t *data, uint32_t size, uint32_t reference) {
  (*blobs)[reference] = std::vector<uint8_t>(data, data + size);
}
void appendText(const char *text, uint32_t size) { textOut->append(text, size); }

int readText(cmpbe_mempool *pool, const char *text, size_t size, cmpbe_chunk_QVB2 **root) {
  cmpbe_chunk_text state{};
  state.alloc = cmpbe_mempool_alloc_cb;
  state.error = checkTextMessage;
  state.user_data = pool;
  state.read_blob = supplyBlob;
  state.lexer = cmpbe_chunk_text_lexer_create(text, size);
  if (!state.lexer)
    return 2;
  int status = cmpbe_chunk_text_read_QVB2(&state, root, ".qvb2");
  if (status != 0 && status != 2 && status != 3)
    std::abort();
  if (state.prefix || state.depth != 0)
    std::abort();
  cmpbe_chunk_text_lexer_destroy(state.lexer);
  return status;
}

std::string writeText(const cmpbe_chunk_QVB2 *root) {
  std::string text;
  textOut = &text;
  cmpbe_chunk_text state{};
  state.error = checkTextMessage;
  state.write_text = appendText;
  state.write_blob = keepBlob;
  if (cmpbe_chunk_text_write_QVB2(&state, root, ".qvb2") != 0 || state.prefix)
    std::abort();
  return text;
}

// The text with every blob line's reference number dropped: numbers differ from one write to the next.
std::string withoutReferences(const std::string &text) {
  std::string result;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    size_t space = line.find(' ');
    size_t last = line.rfind(' ');
    if (space != last && line.find_first_not_of("0123456789 ", space) == std::string::npos)
      line.erase(last);
    result += line + "\n";
  }
  return result;
}

void *writerAlloc(void *, size_t size) { return std::malloc(size); }
void writerFree(void *, void *block) { std::free(block); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool_allocator_init(&allocator, std::malloc, std::free);
  cmpbe_mempool pool;
  if (!cmpbe_mempool_init(&pool, 0, &allocator))
    return 0;
  std::map<uint32_t, std::vector<uint8_t>> blobStore;
  blobs = &blobStore;
  blobPool = &pool;

  cmpbe_chunk_QVB2 *tree = nullptr;
  if (readText(&pool, reinterpret_cast<const char *>(data), size, &tree) == 0) {
    cmpbe_chunk_writer writer;
    writer.user_data = nullptr;
    if (cmpbe_chunk_writer_init(&writer, writerAlloc, writerFree, checkMessage) != 0)
      std::abort();
    if (cmpbe_chunk_write_QVB2(&writer, tree) == 0) {
      cmpbe_chunk_reader reader;
      cmpbe_chunk_reader_init(&reader, cmpbe_mempool_alloc_cb, nullptr, checkMessage, writer.buffer, writer.size);
      reader.user_data = &pool;
      cmpbe_chunk_QVB2 *fromBinary = nullptr;
      if (cmpbe_chunk_read_QVB2(&reader, &fromBinary) != 0)
        std::abort();
      std::string first = writeText(fromBinary);
      cmpbe_chunk_QVB2 *again = nullptr;
      if (readText(&pool, first.data(), first.size(), &again) != 0)
        std::abort();
      if (withoutReferences(writeText(again)) != withoutReferences(first))
        std::abort();
    }
    cmpbe_chunk_writer_term(&writer);
  }
  blobs = nullptr;
  blobPool = nullptr;
  cmpbe_mempool_term(&pool);
  return 0;
}

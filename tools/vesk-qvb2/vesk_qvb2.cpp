// Developer tool for QVB2 containers: text form both ways, C-source export, and the object-file view's sections.
//
//   vesk-qvb2 text IN OUT      binary container IN as text OUT; blobs go to OUT.<reference>.bin
//   vesk-qvb2 binary IN OUT    text IN (blobs from IN.<reference>.bin) as binary container OUT
//   vesk-qvb2 c IN OUT         binary container IN as C++ source OUT
//   vesk-qvb2 sections IN      the view of IN: its text form after ".qvb2_asm", then one line per section
#include "QVB2ObjectFile.h"
#include "cmpbe_chunk.h"
#include "cmpbe_chunk_export_c.h"
#include "cmpbe_chunk_text.h"
#include "cmpbe_mempool.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts a container between its binary and text forms, exports it as source, or prints its
// sections; main picks one of four functions by the command word. The two text conversions build a
// chunk tree in a Pool and write it out before the Pool ends. Their library callbacks reach the
// caller only through the file-scope variables below, so blobPrefix, and blobPool when reading
// text, must be set before the conversion starts. Failures come back through fail as exit status
// 1.
int fail(const std::string &message) {
  std::fprintf(stderr, "vesk-qvb2: %s\n", message.c_str());
  return 1;
}

bool readFile(const std::string &path, std::vector<uint8_t> &bytes) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file)
    return false;
  bytes.clear();
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart. On
  // false, bytes may hold part of the file.
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

bool writeFile(const std::string &path, const void *data, size_t size) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  bool ok = std::fwrite(data, 1, size, file) == size;
  // fclose flushes the last buffered bytes, so a full disk may show only here. It comes first in
  // the condition so that the file is closed even after a short write.
  return std::fclose(file) == 0 && ok;
}

// A pool that goes with the scope.
struct Pool {
  // The pool is set up with the address of this member. Pass a Pool by reference: a copy would end
  // the same pool a second time.
  cmpbe_mempool_allocator allocator;
  cmpbe_mempool pool;
  bool ok;
  Pool() {
    cmpbe_mempool_allocator_init(&allocator, std::malloc, std::free);
    // This init answers nonzero for success, unlike the chunk functions, where 0 is success. Users
    // must check ok before they allocate.
    ok = cmpbe_mempool_init(&pool, 0, &allocator) != 0;
  }
  ~Pool() {
    if (ok)
      cmpbe_mempool_term(&pool);
  }
};

// The text callbacks carry no user data: the tool runs one conversion at a time.
std::string firstMessage;
// Collects the whole text, so the output file is written only after the conversion has succeeded.
std::string textOut;
// The path of the text file: the output in toText, the input in toBinary. With "k.txt", reference
// 3 is the file "k.txt.3.bin".
std::string blobPrefix;
std::string blobFailure;
cmpbe_mempool *blobPool;

// The first message wins; later ones do not replace it.
void keepMessage(const char *message) {
  if (firstMessage.empty() && message)
    firstMessage = message;
}
void readerError(void *, int, const char *message) { keepMessage(message); }
void textError(cmpbe_chunk_text *, int, const char *message) { keepMessage(message); }
void appendText(const char *text, uint32_t size) { textOut.append(text, size); }

// The callback returns nothing, so a failed write is remembered in blobFailure for toText to check
// after the conversion.
void writeBlob(const uint8_t *data, uint32_t size, uint32_t reference) {
  std::string path = blobPrefix + "." + std::to_string(reference) + ".bin";
  if (!writeFile(path, data, size) && blobFailure.empty())
    blobFailure = "cannot write " + path;
}

// A blob's bytes come from its side file, which must exist and hold exactly the size the text states; nothing is
// allocated before that is checked.
int readBlob(uint8_t **data, void *blob, uint32_t reference) {
  uint32_t size = static_cast<cmpbe_chunk_OBJC *>(blob)->size;
  std::string path = blobPrefix + "." + std::to_string(reference) + ".bin";
  struct stat info;
  // A directory or a pipe under this name counts as missing too.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    blobFailure = "missing blob file " + path;
    return 3;
  }
  // Compared in 64 bits: cut to 32 bits, a file of 4294967300 bytes would pass for one of 4.
  if ((uint64_t)info.st_size != size) {
    blobFailure = path + " holds " + std::to_string((long long)info.st_size) + " bytes, the text states " +
                  std::to_string(size);
    return 3;
  }
  std::vector<uint8_t> bytes;
  // The file can change between stat and the read, so the size is checked again on what was read.
  if (!readFile(path, bytes) || bytes.size() != size) {
    blobFailure = "cannot read " + path;
    return 3;
  }
  *data = size ? static_cast<uint8_t *>(cmpbe_mempool_alloc(blobPool, size)) : nullptr;
  // An empty blob succeeds with a null pointer; only a failed allocation for a nonzero size ends
  // here.
  if (size && !*data)
    return 2;
  if (size)
    std::memcpy(*data, bytes.data(), size);
  return 0;
}

// The tree is allocated from the pool, so it must not be used after the pool ends.
cmpbe_chunk_QVB2 *readBinary(Pool &pool, const std::vector<uint8_t> &bytes) {
  // The reader takes a 32-bit size, and the cast below would cut a larger one. No message is set
  // here, so toText falls back to its general one.
  if (bytes.size() > UINT32_MAX)
    return nullptr;
  cmpbe_chunk_reader reader;
  cmpbe_chunk_reader_init(&reader, cmpbe_mempool_alloc_cb, nullptr, readerError, bytes.data(), (uint32_t)bytes.size());
  // The allocation callback gets its pool through user_data, so this must be set before the read
  // starts.
  reader.user_data = &pool.pool;
  cmpbe_chunk_QVB2 *root = nullptr;
  return cmpbe_chunk_read_QVB2(&reader, &root) == 0 ? root : nullptr;
}

int toText(const std::string &in, const std::string &out) {
  std::vector<uint8_t> bytes;
  if (!readFile(in, bytes))
    return fail("cannot read " + in);
  Pool pool;
  if (!pool.ok)
    return fail("out of memory");
  cmpbe_chunk_QVB2 *root = readBinary(pool, bytes);
  if (!root)
    return fail(in + ": " + (firstMessage.empty() ? "error parsing QVB2 binary" : firstMessage));
  blobPrefix = out;
  cmpbe_chunk_text state{};
  state.error = textError;
  state.write_text = appendText;
  state.write_blob = writeBlob;
  int status = cmpbe_chunk_text_write_QVB2(&state, root, ".qvb2");
  // Freed before the status is looked at, so the error returns below do not leak it.
  std::free(state.prefix);
  if (status != 0)
    return fail(in + ": " + firstMessage);
  // A blob that could not be written does not show in status, so it needs its own check. The text
  // file is then not written, though blob files written earlier stay.
  if (!blobFailure.empty())
    return fail(blobFailure);
  return writeFile(out, textOut.data(), textOut.size()) ? 0 : fail("cannot write " + out);
}

int toBinary(const std::string &in, const std::string &out) {
  std::vector<uint8_t> text;
  if (!readFile(in, text))
    return fail("cannot read " + in);
  Pool pool;
  if (!pool.ok)
    return fail("out of memory");
  blobPrefix = in;
  blobPool = &pool.pool;
  cmpbe_chunk_text state{};
  state.alloc = cmpbe_mempool_alloc_cb;
  state.user_data = &pool.pool;
  state.error = textError;
  state.read_blob = readBlob;
  state.lexer = cmpbe_chunk_text_lexer_create(reinterpret_cast<const char *>(text.data()), text.size());
  if (!state.lexer)
    return fail("out of memory");
  cmpbe_chunk_QVB2 *root = nullptr;
  int status = cmpbe_chunk_text_read_QVB2(&state, &root, ".qvb2");
  std::free(state.prefix);
  // The lexer was made over the bytes of text, so text has to outlive it. It is destroyed on
  // success and failure alike.
  cmpbe_chunk_text_lexer_destroy(state.lexer);
  // A blob problem names the side file, so it is preferred to the reader's own message.
  if (status != 0)
    return fail(in + ": " + (blobFailure.empty() ? firstMessage : blobFailure));
  cmpbe_chunk_writer writer;
  writer.user_data = &pool.pool;
  if (cmpbe_chunk_writer_init(&writer, cmpbe_mempool_alloc_cb, nullptr, readerError) != 0)
    return fail("out of memory");
  if (cmpbe_chunk_write_QVB2(&writer, root) != 0)
    return fail(in + ": " + firstMessage);
  // The file is written while pool is still in scope, since the writer allocates from it.
  return writeFile(out, writer.buffer, writer.size) ? 0 : fail("cannot write " + out);
}

int toC(const std::string &in, const std::string &out) {
  std::vector<uint8_t> bytes;
  if (!readFile(in, bytes))
    return fail("cannot read " + in);
  if (bytes.size() > UINT32_MAX)
    return fail(in + ": error parsing QVB2 binary");
  // The exporter allocates with malloc, which is why source is released with std::free below.
  const cmpbe_export_c_allocator allocator = {std::malloc, std::free};
  cmpbe_export_c_input input = {};
  input.data = bytes.data();
  input.size = (uint32_t)bytes.size();
  char *source = nullptr;
  if (cmpbe_export_c_source(&allocator, &input, &source) != 0)
    return fail(in + ": the container cannot be read or exported");
  bool ok = writeFile(out, source, std::strlen(source));
  std::free(source);
  return ok ? 0 : fail("cannot write " + out);
}

int sections(const std::string &in) {
  std::vector<uint8_t> bytes;
  if (!readFile(in, bytes))
    return fail("cannot read " + in);
  // The buffer only refers to bytes, which is declared before the view and so outlives it.
  llvm::MemoryBufferRef buffer(llvm::StringRef(reinterpret_cast<const char *>(bytes.data()), bytes.size()), in);
  auto view = vesk::createQVB2ObjectFile(buffer, llvm::outs());
  // takeError moves the error out and toString consumes it; LLVM requires an error to be handled
  // before it is destroyed.
  if (!view)
    return fail(in + ": " + llvm::toString(view.takeError()));
  vesk::printQVB2Sections(**view, llvm::outs());
  llvm::outs().flush();
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: vesk-qvb2 text IN OUT | binary IN OUT | c IN OUT | sections IN\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3)
    return usage();
  std::string command = argv[1];
  if (command == "sections" && argc == 3)
    return sections(argv[2]);
  // Catches a missing OUT. "sections" with one argument too many passes this check, matches no
  // command below and ends in the last usage call.
  if (argc != 4)
    return usage();
  if (command == "text")
    return toText(argv[2], argv[3]);
  if (command == "binary")
    return toBinary(argv[2], argv[3]);
  if (command == "c")
    return toC(argv[2], argv[3]);
  return usage();
}

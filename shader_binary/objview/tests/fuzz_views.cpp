// libFuzzer target of the object-file view and the C-source export: any bytes give a view or an error, and a
// C export or status 2, never a crash.
#include "QVB2ObjectFile.h"
#include "cmpbe_chunk_export_c.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  llvm::MemoryBufferRef buffer(llvm::StringRef(reinterpret_cast<const char *>(data), size), "fuzz");
  std::string out;
  llvm::raw_string_ostream stream(out);
  auto view = vesk::createQVB2ObjectFile(buffer, stream);
  if (view) {
    std::string sections;
    llvm::raw_string_ostream printed(sections);
    vesk::printQVB2Sections(**view, printed);
  } else {
    llvm::consumeError(view.takeError());
  }

  const cmpbe_export_c_allocator allocator = {std::malloc, std::free};
  cmpbe_export_c_input input = {};
  input.data = data;
  input.size = (uint32_t)size;
  char *text = nullptr;
  int status = cmpbe_export_c_source(&allocator, &input, &text);
  if ((status == 0) != (text != nullptr) || (status != 0 && status != 2))
    std::abort();
  std::free(text);
  return 0;
}

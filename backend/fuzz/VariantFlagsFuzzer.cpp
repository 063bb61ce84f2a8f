//===- VariantFlagsFuzzer.cpp - The target variant flag reader ------------===//
//
// Program binaries carry the "$0x<hex>" words. Whatever the text, the reader
// returns, reads at most one word per "$", and the words it read, written
// back in the same form, read back unchanged.
//
//===----------------------------------------------------------------------===//

#include "ShaderMetadata.h"

#include "llvm/ADT/StringExtras.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  llvm::StringRef Text(reinterpret_cast<const char *>(Data), Size);
  llvm::SmallVector<uint64_t, 8> Words;
  llvm::parseVariantFlagWords(Text, Words);
  if (Words.size() > Text.count('$'))
    std::abort();
  std::string Written;
  for (uint64_t Word : Words)
    Written += "$0x" + llvm::utohexstr(Word);
  llvm::SmallVector<uint64_t, 8> Again;
  llvm::parseVariantFlagWords(Written, Again);
  if (Again != Words)
    std::abort();
  return 0;
}

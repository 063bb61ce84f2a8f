//===- AssemblyNormalizerFuzzer.cpp - IR text from the application --------===//
//
// IR text comes from the application. The normaliser must take any bytes,
// and what it gives back is already normal: a second pass changes nothing.
//
//===----------------------------------------------------------------------===//

#include "frontend_ext/FastMathNSRnd.h"
#include "frontend_ext/TypeMetadata.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  llvm::StringRef Text(reinterpret_cast<const char *>(Data), Size);
  auto Copy = [](llvm::StringRef T) { return std::string(T.bytes_begin(), T.bytes_end()); };
  std::string Once = fext::normalizeAssembly(Text);
  if (fext::normalizeAssembly(Once) != Once)
    abort();
  fext::normalizeAssembly(Text, Copy);
  // Type metadata operands are read as the IR-text build reads them.
  fext::normalizeAssembly(Text, fext::TypeMetadata::normalizeText);
  return 0;
}

//===- DemangleFuzzer.cpp - The built-in name demangler -------------------===//

#include "clcc/KernelInfo.h"

#include <string>

// Demangles the raw bytes as a name, then again behind a "_Z" and length prefix that fits them,
// reusing one Result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::string Name(reinterpret_cast<const char *>(Data), Size);
  clcc::ClccDemangledName Result;
  clcc::demangleBuiltinName(Name, Result);
  clcc::demangleBuiltinName("_Z" + std::to_string(Size) + Name, Result);
  return 0;
}

//===- FAUNameFuzzer.cpp - Uniform and special value names ----------------===//
//
// Symbol names come from application IR. Whatever resolves has a selector
// of at most 0xff whose name resolves back to it.
//
//===----------------------------------------------------------------------===//

#include "SarvothClauseLimits.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0)
    return 0;
  // The first byte picks the decorated or the plain naming.
  llvm::OptDecorateFAU.setValue(Data[0] & 1);
  llvm::StringRef Name(reinterpret_cast<const char *>(Data + 1), Size - 1);
  uint32_t Selector = 0;
  if (!llvm::Sarvoth::lookupFAUName(Name, Selector))
    return 0;
  if (Selector > 0xff)
    std::abort();
  std::string Back;
  uint32_t Again = ~0u;
  if (!llvm::Sarvoth::getFAUName(Selector, Back) || !llvm::Sarvoth::lookupFAUName(Back, Again) ||
      Again != Selector)
    std::abort();
  unsigned Slot;
  if (llvm::Sarvoth::parseUniformSlot(Name, Slot) && Slot > 127)
    std::abort();
  return 0;
}

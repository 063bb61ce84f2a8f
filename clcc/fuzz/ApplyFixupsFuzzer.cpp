//===- ApplyFixupsFuzzer.cpp - Relocation lists of loaded programs --------===//
//
// The runtime's program loader hands the relocation entries of an
// application's program binary to the compiler. Any list over a code buffer
// of any size gets 0 or 2; a refused list leaves the code as it was, and an
// applied one writes only inside the fields of its entries.
//
//===----------------------------------------------------------------------===//

#include "clcc/ClccKernel.h"

#include "SarvothFixups.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
template <typename T> T take(const uint8_t *&Data, size_t &Size) {
  T Value = 0;
  size_t N = Size < sizeof(T) ? Size : sizeof(T);
  std::memcpy(&Value, Data, N);
  Data += N;
  Size -= N;
  return Value;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  uint32_t CodeSize = take<uint8_t>(Data, Size);
  uint64_t Base = take<uint64_t>(Data, Size);
  uint32_t Count = take<uint8_t>(Data, Size) % 8;
  uint8_t Mode = take<uint8_t>(Data, Size);
  std::vector<clcc_reloc_entry> Entries(Count);
  for (clcc_reloc_entry &Entry : Entries) {
    Entry.kind = take<uint32_t>(Data, Size);
    Entry.offset = take<uint32_t>(Data, Size);
    Entry.value = take<uint32_t>(Data, Size);
    Entry.high = take<uint8_t>(Data, Size);
    // Kinds and offsets near the real ones are the interesting ones.
    if (Mode & 1)
      Entry.kind %= 192;
    if (Mode & 2)
      Entry.offset %= 64;
  }
  // The code exactly as large as said, so that the sanitizer sees any byte
  // written past it.
  std::vector<uint8_t> Code(CodeSize);
  for (uint32_t I = 0; I < CodeSize; ++I)
    Code[I] = uint8_t(I * 7 + 1);
  std::vector<uint8_t> Before = Code;

  int Status = clcc::clccApplyFixups("sarvoth32", Code.data(), CodeSize, Base, Entries.data(), Count);
  if (Status != 0 && Status != 2)
    std::abort();
  if (Status == 2) {
    if (Code != Before)
      std::abort();
    return 0;
  }
  for (uint32_t I = 0; I < CodeSize; ++I) {
    if (Code[I] == Before[I])
      continue;
    bool InField = false;
    for (const clcc_reloc_entry &Entry : Entries) {
      unsigned Width = llvm::Sarvoth::getFileFixupSize(Entry.kind);
      InField |= I >= Entry.offset && uint64_t(I) < uint64_t(Entry.offset) + Width;
    }
    if (!InField)
      std::abort();
  }
  return 0;
}

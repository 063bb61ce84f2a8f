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

#include "vesk_fuzz_bytes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  vesk_fuzz::ByteReader In{Data, Size};
  uint32_t CodeSize = In.take<uint8_t>();
  uint64_t Base = In.take<uint64_t>();
  uint32_t Count = In.take<uint8_t>() % 8;
  uint8_t Mode = In.take<uint8_t>();
  std::vector<clcc_reloc_entry> Entries(Count);
  for (clcc_reloc_entry &Entry : Entries) {
    Entry.kind = In.take<uint32_t>();
    Entry.offset = In.take<uint32_t>();
    Entry.value = In.take<uint32_t>();
    Entry.high = In.take<uint8_t>();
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

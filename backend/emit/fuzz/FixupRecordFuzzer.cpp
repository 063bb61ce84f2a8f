//===- FixupRecordFuzzer.cpp - Fix-up records of program binaries ---------===//
//
// The loader applies the fix-up records of an application's program binary
// to the code it loads. Any kind, offset, value and code size gets an answer;
// a record that is applied writes only inside its field, and a refused one
// changes nothing.
//
//===----------------------------------------------------------------------===//

#include "SarvothFixups.h"

#include "vesk_fuzz_bytes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace llvm;


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  vesk_fuzz::ByteReader In{Data, Size};
  uint32_t Kind = In.take<uint32_t>();
  uint32_t Offset = In.take<uint32_t>();
  uint64_t Value = In.take<uint64_t>();
  // Kinds and offsets near the real ones are the interesting ones: the low
  // bits of a selector byte pick them, the rest keep the full range.
  uint8_t Mode = In.take<uint8_t>();
  if (Mode & 1)
    Kind = Kind % 192;
  if (Mode & 2)
    Offset = Offset % 64;
  uint32_t CodeSize = In.take<uint16_t>() % 256;

  // The code exactly as large as said, so that the sanitizer sees any byte
  // written past it; its contents from the input.
  std::vector<uint8_t> Code(CodeSize);
  for (uint32_t I = 0; I < CodeSize; ++I)
    Code[I] = I < In.Size ? In.Data[I] : uint8_t(I * 7);
  std::vector<uint8_t> Before = Code;

  bool Applied = Sarvoth::applyFixupRecord(Kind, Offset, Value, Code.data(), CodeSize);
  unsigned Width = Sarvoth::getFileFixupSize(Kind);
  if (!Applied) {
    if (Code != Before)
      std::abort();
    // A known kind whose field lies inside is never refused.
    if (Width && uint64_t(Offset) + Width <= CodeSize)
      std::abort();
    return 0;
  }
  if (!Width || uint64_t(Offset) + Width > CodeSize)
    std::abort();
  for (uint32_t I = 0; I < CodeSize; ++I)
    if (Code[I] != Before[I] && (I < Offset || I >= Offset + Width))
      std::abort();
  return 0;
}

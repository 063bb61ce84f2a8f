//===- InstDecoderFuzzer.cpp - Decoding unit words from binaries ----------===//
//
// Unit words reach the decoder from program binaries. For any encoding value,
// width, unit and core, a word either fails to decode or decodes to an
// available form that encodes back to the same bits.
//
//===----------------------------------------------------------------------===//

#include "MCTargetDesc/SarvothInstEncoding.h"
#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothISAInfo.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/TargetRegistry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace llvm;

extern "C" void LLVMInitializeSarvothTargetMC();

namespace {
const char *const Cores[] = {"tQAx", "tJUx", "tWOx", "tLUx", "tXEx", "tZIx"};

const MCSubtargetInfo &subtarget(unsigned Core) {
  static std::unique_ptr<MCSubtargetInfo> Subtargets[6];
  if (!Subtargets[Core]) {
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTargetMC();
    Subtargets[Core].reset(getTheSarvothTarget().createMCSubtargetInfo("sarvoth", Cores[Core], ""));
  }
  return *Subtargets[Core];
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1)
    return 0;
  // The first byte picks core, unit and width; up to eight more give the
  // encoding value, a unit word alone when there are three or fewer.
  unsigned Core = (Data[0] & 7) % 6;
  bool IsAdd = Data[0] >> 3 & 1, Wide = Data[0] >> 4 & 1;
  uint64_t Encoding = 0;
  std::memcpy(&Encoding, Data + 1, std::min<size_t>(Size - 1, 8));
  if (Size <= 4)
    Encoding &= (1u << (IsAdd ? 20 : 23)) - 1;
  const MCSubtargetInfo &STI = subtarget(Core);
  Sarvoth::SarvothUnitInstr I;
  if (!Sarvoth::decodeUnitInstr(Encoding, Wide, IsAdd, STI, I))
    return 0;
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  uint64_t Again;
  if (!Sarvoth::isOpcodeAvailable(I.Opcode, STI) || ISA.isWideForm(I.Opcode) != Wide ||
      (ISA.getUnit(I.Opcode) == Sarvoth::UnitADD) != IsAdd || !Sarvoth::encodeUnitInstr(I, Again) ||
      Again != Encoding)
    std::abort();
  return 0;
}

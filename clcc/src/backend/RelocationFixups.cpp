//===- RelocationFixups.cpp - The runtime link of loaded kernel code ------===//
//
// When the runtime has placed a kernel's code in GPU memory, the program
// loader hands the code's relocation entries here to patch them for the
// final address. The bit layout of every fix-up kind stays in the back end:
// each entry goes through its runtime-link routine. Entries come from
// program binaries, so every one is checked before anything is written.
//
//===----------------------------------------------------------------------===//

#include "clcc/ClccKernel.h"
#include "clcc/KernelCodeGen.h"

#include "SarvothFixups.h"

#include "Sarvoth.h"

#include "llvm/ADT/Triple.h"
#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/MCTargetOptions.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Target/TargetMachine.h"

#include <memory>

using namespace llvm;

namespace clcc {

namespace {

/// Whether the back end knows Kind and its field lies wholly inside the
/// code.
bool isApplicable(const clcc_reloc_entry &Entry, uint32_t CodeSize) {
  unsigned Size = Sarvoth::getFileFixupSize(Entry.kind);
  return Size != 0 && uint64_t(Entry.offset) + Size <= CodeSize;
}

} // namespace

int clccApplyFixups(const char *TripleText, uint8_t *Code, uint32_t CodeSize, uint64_t SymbolAddress,
                    const clcc_reloc_entry *Entries, uint32_t Count) {
  initializeGpuCodeGenTargets();
  if (!TripleText)
    return 2;
  Triple TT(TripleText);
  std::string Error;
  const Target *GpuTarget = Sarvoth::lookupTarget(TT, Error);
  if (!GpuTarget || !GpuTarget->hasTargetMachine())
    return 2;
  std::unique_ptr<TargetMachine> Machine(GpuTarget->createTargetMachine(
      TT.str(), "tWOx.r0p0", "", TargetOptions(), None, None, CodeGenOpt::Default));
  if (!Machine)
    return 2;
  MCContext Context(TT, Machine->getMCAsmInfo(), Machine->getMCRegisterInfo(), Machine->getMCSubtargetInfo());
  std::unique_ptr<MCAsmBackend> Backend(GpuTarget->createMCAsmBackend(
      *Machine->getMCSubtargetInfo(), *Machine->getMCRegisterInfo(), Machine->Options.MCOptions));
  if (!Backend)
    return 2;
  if (!Code || Count == 0)
    return 0;
  if (!Entries)
    return 2;
  for (uint32_t I = 0; I < Count; ++I)
    if (!isApplicable(Entries[I], CodeSize))
      return 2;
  for (uint32_t I = 0; I < Count; ++I) {
    const clcc_reloc_entry &Entry = Entries[I];
    uint64_t Value = SymbolAddress + Entry.value;
    if (Entry.high)
      Value >>= 32;
    Sarvoth::applyFixupRecord(Entry.kind, Entry.offset, Value, Code, CodeSize);
  }
  return 0;
}

} // namespace clcc

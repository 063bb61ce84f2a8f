//===- SarvothAsmBackend.cpp - Assembler back end of the GPU --------------===//
//
// The GPU's code has no target fixups of its own yet: only the generic data
// fixups are applied. Objects are written through LLVM's ELF writer until the
// QVB2 object writer takes over; it refuses relocations with an error.
//
//===----------------------------------------------------------------------===//

#include "SarvothMCTargetDesc.h"

#include "llvm/ADT/Triple.h"
#include "llvm/BinaryFormat/ELF.h"
#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCELFObjectWriter.h"
#include "llvm/MC/MCFixup.h"
#include "llvm/MC/MCFixupKindInfo.h"
#include "llvm/MC/MCObjectWriter.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/MCValue.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

namespace {

// Gives LLVM's MC layer what it needs to lay out and write the GPU's code: fixup values are merged
// into the fragment's bytes, padding is filled with zeros, and the object writer learns the word
// size. createSarvothAsmBackend builds the back end from the subtarget's triple. The back end then
// makes a new target writer whenever LLVM asks for one and hands it only the 64-bit flag.
class SarvothELFObjectWriter : public MCELFObjectTargetWriter {
public:
  explicit SarvothELFObjectWriter(bool Is64Bit)
      : MCELFObjectTargetWriter(Is64Bit, ELF::ELFOSABI_NONE, ELF::EM_NONE,
                                /*HasRelocationAddend=*/false) {}

protected:
  unsigned getRelocType(MCContext &Ctx, const MCValue &, const MCFixup &Fixup,
                        bool) const override {
    // reportError records the error and returns, so a relocation type still has to be given back.
    Ctx.reportError(Fixup.getLoc(), "the GPU's objects carry no relocations of this kind");
    return ELF::R_X86_64_NONE;
  }
};

class SarvothAsmBackend : public MCAsmBackend {
public:
  explicit SarvothAsmBackend(const Triple &TT)
      : MCAsmBackend(support::little), TripleName(TT.str()), Is64Bit(TT.isArch64Bit()) {}

  unsigned getNumFixupKinds() const override { return 0; }

  void applyFixup(const MCAssembler &, const MCFixup &Fixup, const MCValue &,
                  MutableArrayRef<char> Data, uint64_t Value, bool,
                  const MCSubtargetInfo *) const override {
    // TargetSize is in bits: a 32-bit data fixup covers 4 bytes.
    unsigned Size = getFixupKindInfo(Fixup.getKind()).TargetSize / 8;
    uint32_t Offset = Fixup.getOffset();
    // The low byte goes first: 0x1234 over two bytes ORs in 0x34, then 0x12. ORing gives the exact
    // value only where the bytes were zero before. The second bound stops at the end of the
    // fragment.
    for (unsigned I = 0; I != Size && Offset + I < Data.size(); ++I)
      Data[Offset + I] |= uint8_t(Value >> (8 * I));
  }

  bool fixupNeedsRelaxation(const MCFixup &, uint64_t, const MCRelaxableFragment *,
                            const MCAsmLayout &) const override {
    return false;
  }

  bool writeNopData(raw_ostream &OS, uint64_t Count, const MCSubtargetInfo *) const override {
    // Padding is made of single zero bytes, so any Count can be met.
    OS.write_zeros(Count);
    return true;
  }

  std::unique_ptr<MCObjectTargetWriter> createObjectTargetWriter() const override {
    return std::make_unique<SarvothELFObjectWriter>(Is64Bit);
  }

private:
  std::string TripleName;
  bool Is64Bit;
};

} // namespace

MCAsmBackend *llvm::createSarvothAsmBackend(const Target &, const MCSubtargetInfo &STI,
                                            const MCRegisterInfo &, const MCTargetOptions &) {
  return new SarvothAsmBackend(STI.getTargetTriple());
}

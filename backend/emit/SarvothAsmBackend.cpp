//===- SarvothAsmBackend.cpp - Assembler back end of the GPU --------------===//

#include "SarvothAsmBackend.h"

#include "SarvothFixups.h"
#include "SarvothMCExpr.h"
#include "SarvothMCTargetDesc.h"

#include "llvm/BinaryFormat/ELF.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCELFObjectWriter.h"
#include "llvm/MC/MCFixup.h"
#include "llvm/MC/MCFixupKindInfo.h"
#include "llvm/MC/MCObjectWriter.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/MCValue.h"
#include "llvm/Support/Casting.h"
#include "llvm/Support/Endian.h"
#include "llvm/Support/raw_ostream.h"

#include <cstring>

using namespace llvm;
using namespace llvm::Sarvoth;

namespace {

/// How a kind takes its field from the 64-bit value.
enum ValueRule : uint8_t {
  Shr4,      ///< v >> 4
  Plus3Nib,  ///< ((v >> 28) + 3) & 15
  Low28,     ///< v & (2^28 - 1)
  Shr28,     ///< v >> 28
  Whole,     ///< v
  Shr60,     ///< v >> 60
  Shr19,     ///< v >> 19
  LowNibble, ///< v & 15
};

struct KindRow {
  FixupField Field;
  ValueRule Rule;
};

// Kinds 128 to 185 in order. A pc-relative kind takes the rule of its
// absolute twin and its own offset and width. The names of 157 ("PCREL"
// twice) and 158 (none) are the names programs and tools know them by.
#define RRB32(N, Off) {{"fixup_R_SARVOTH_T" #N "_32_RRB", Off, 4, false}, LowNibble}
#define RRB64(N, Off) {{"fixup_R_SARVOTH_T" #N "_64_RRB", Off, 4, false}, LowNibble}
#define PRRB32(N, Off) {{"fixup_R_SARVOTH_PCREL_T" #N "_32_RRB", Off, 4, true}, LowNibble}
#define PRRB64(N, Off) {{"fixup_R_SARVOTH_PCREL_T" #N "_64_RRB", Off, 4, true}, LowNibble}
const KindRow KindRows[NumFixupKinds] = {
    {{"fixup_R_SARVOTH_LL28", 8, 28, false}, Shr4},
    {{"fixup_R_SARVOTH_M_7_3", 32, 4, false}, Plus3Nib},
    {{"fixup_R_SARVOTH_LH28", 36, 28, false}, Low28},
    {{"fixup_R_SARVOTH_LH04", 0, 4, false}, Shr28},
    {{"fixup_R_SARVOTH_HL28", 4, 28, false}, Shr4},
    {{"fixup_R_SARVOTH_HH32", 32, 32, false}, Whole},
    {{"fixup_R_SARVOTH_L56", 8, 56, false}, Shr4},
    {{"fixup_R_SARVOTH_L04", 0, 4, false}, Shr60},
    {{"fixup_R_SARVOTH_H60", 4, 60, false}, Shr4},
    {{"fixup_R_SARVOTH_EC0_H15", 49, 15, false}, Shr4},
    {{"fixup_R_SARVOTH_EC0_HL13", 19, 13, false}, Shr19},
    {{"fixup_R_SARVOTH_EC0_HH32", 32, 32, false}, Whole},
    {{"fixup_R_SARVOTH_EC0_H45", 19, 45, false}, Shr19},
    RRB32(0, 8), RRB32(1, 8), RRB32(2, 19), RRB32(3, 8), RRB32(4, 8), RRB32(5, 19), RRB32(6, 8), RRB32(7, 8),
    RRB64(0, 8), RRB64(1, 8), RRB64(2, 19), RRB64(3, 8), RRB64(4, 8), RRB64(5, 19), RRB64(6, 8), RRB64(7, 8),
    {{"fixup_R_SARVOTH_PCREL_PCREL_LL28", 8, 24, true}, Shr4},
    {{"fixup_R_SARVOTH_M_7_3", 32, 4, true}, Plus3Nib},
    {{"fixup_R_SARVOTH_PCREL_LH28", 36, 28, true}, Low28},
    {{"fixup_R_SARVOTH_PCREL_LH04", 0, 0, true}, Shr28},
    {{"fixup_R_SARVOTH_PCREL_HL28", 4, 24, true}, Shr4},
    {{"fixup_R_SARVOTH_PCREL_HH32", 32, 28, true}, Whole},
    {{"fixup_R_SARVOTH_PCREL_L56", 8, 56, true}, Shr4},
    {{"fixup_R_SARVOTH_PCREL_L04", 0, 0, true}, Shr60},
    {{"fixup_R_SARVOTH_PCREL_H60", 4, 56, true}, Shr4},
    {{"fixup_R_SARVOTH_PCREL_EC0_H15", 49, 15, true}, Shr4},
    {{"fixup_R_SARVOTH_PCREL_EC0_HL13", 19, 13, true}, Shr19},
    {{"fixup_R_SARVOTH_PCREL_EC0_HH32", 32, 32, true}, Whole},
    {{"fixup_R_SARVOTH_PCREL_EC0_H45", 19, 45, true}, Shr19},
    PRRB32(0, 8), PRRB32(1, 8), PRRB32(2, 19), PRRB32(3, 8), PRRB32(4, 8), PRRB32(5, 19), PRRB32(6, 8), PRRB32(7, 8),
    PRRB64(0, 8), PRRB64(1, 8), PRRB64(2, 19), PRRB64(3, 8), PRRB64(4, 8), PRRB64(5, 19), PRRB64(6, 8), PRRB64(7, 8),
};
#undef RRB32
#undef RRB64
#undef PRRB32
#undef PRRB64

/// The same rows in the framework's form, for getFixupKindInfo.
struct KindInfoTable {
  MCFixupKindInfo Infos[NumFixupKinds];
  KindInfoTable() {
    for (unsigned I = 0; I < NumFixupKinds; ++I) {
      const FixupField &F = KindRows[I].Field;
      Infos[I] = {F.Name, F.Offset, F.Width, F.PCRelative ? MCFixupKindInfo::FKF_IsPCRel : 0u};
    }
  }
};

const KindInfoTable &kindInfos() {
  static const KindInfoTable Table;
  return Table;
}

/// The width in bytes of a data kind of the framework; 0 for other kinds.
unsigned dataKindSize(unsigned MCKind) {
  switch (MCKind) {
  case FK_Data_1:
    return 1;
  case FK_Data_2:
    return 2;
  case FK_Data_4:
    return 4;
  case FK_Data_8:
    return 8;
  default:
    return 0;
  }
}

/// Patches the field of framework kind MCKind at Offset of the Size bytes at
/// Code: a data kind writes its own bytes little-endian, a target kind
/// rewrites its field of the 8-byte word. False, with nothing written, for a
/// kind without a rule or a field that does not lie wholly inside.
bool patchField(unsigned MCKind, uint8_t *Code, uint64_t Size, uint64_t Offset, uint64_t Value) {
  bool Target = isTargetFixupKind(MCKind);
  unsigned Width = Target ? 8 : dataKindSize(MCKind);
  if (!Width || !Code || Offset > Size || Size - Offset < Width)
    return false;
  uint8_t *At = Code + Offset;
  if (Target) {
    uint64_t Word = support::endian::read64le(At);
    support::endian::write64le(At, SarvothAsmBackend::insertFixupField(MCKind, Word, Value));
    return true;
  }
  for (unsigned I = 0; I < Width; ++I)
    At[I] = uint8_t(Value >> (8 * I));
  return true;
}

/// The object writer is made by the code emission for its stream; this one
/// only stands in the slot the framework's writer factory reads.
class UnusedObjectTargetWriter : public MCELFObjectTargetWriter {
public:
  explicit UnusedObjectTargetWriter(bool Is64Bit)
      : MCELFObjectTargetWriter(Is64Bit, ELF::ELFOSABI_NONE, ELF::EM_NONE, /*HasRelocationAddend=*/false) {}

protected:
  unsigned getRelocType(MCContext &Ctx, const MCValue &, const MCFixup &Fixup, bool) const override {
    Ctx.reportError(Fixup.getLoc(), "internal error: the GPU's code is written by its QVB2 object writer, "
                                    "not by the assembler back end's");
    return ELF::R_X86_64_NONE;
  }
};

} // namespace

//===----------------------------------------------------------------------===//
// The fields.
//===----------------------------------------------------------------------===//

const FixupField *Sarvoth::getFixupField(unsigned Kind) {
  return isTargetFixupKind(Kind) ? &KindRows[Kind - FirstFixupKind].Field : nullptr;
}

uint64_t Sarvoth::getFixupFieldValue(unsigned Kind, uint64_t V) {
  if (!isTargetFixupKind(Kind))
    return 0;
  switch (KindRows[Kind - FirstFixupKind].Rule) {
  case Shr4:
    return V >> 4;
  case Plus3Nib:
    return ((V >> 28) + 3) & 15;
  case Low28:
    return V & ((uint64_t(1) << 28) - 1);
  case Shr28:
    return V >> 28;
  case Whole:
    return V;
  case Shr60:
    return V >> 60;
  case Shr19:
    return V >> 19;
  case LowNibble:
    return V & 15;
  }
  return 0;
}

uint64_t SarvothAsmBackend::insertFixupField(unsigned Kind, uint64_t Word, uint64_t Value) {
  const FixupField *F = getFixupField(Kind);
  if (!F || F->Width == 0)
    return Word;
  uint64_t Mask = F->Width >= 64 ? ~uint64_t(0) : (uint64_t(1) << F->Width) - 1;
  uint64_t Field = getFixupFieldValue(Kind, Value) & Mask;
  return (Word & ~(Mask << F->Offset)) | (Field << F->Offset);
}

//===----------------------------------------------------------------------===//
// On-file kinds and the runtime link.
//===----------------------------------------------------------------------===//

bool Sarvoth::getMCFixupKindOfFile(uint32_t FileKind, unsigned &MCKind) {
  static const unsigned DataKinds[] = {FK_Data_1, FK_Data_2, FK_Data_4, FK_Data_8};
  if (FileKind <= FileFixupData8) {
    MCKind = DataKinds[FileKind];
    return true;
  }
  if (!isTargetFixupKind(FileKind))
    return false;
  MCKind = FileKind;
  return true;
}

bool Sarvoth::getFileFixupKind(unsigned MCKind, uint32_t &FileKind) {
  switch (MCKind) {
  case FK_Data_1:
    FileKind = FileFixupData1;
    return true;
  case FK_Data_2:
    FileKind = FileFixupData2;
    return true;
  case FK_Data_4:
    FileKind = FileFixupData4;
    return true;
  case FK_Data_8:
    FileKind = FileFixupData8;
    return true;
  default:
    if (!isTargetFixupKind(MCKind))
      return false;
    FileKind = MCKind;
    return true;
  }
}

unsigned Sarvoth::getFileFixupSize(uint32_t FileKind) {
  unsigned MCKind;
  if (!getMCFixupKindOfFile(FileKind, MCKind))
    return 0;
  return isTargetFixupKind(MCKind) ? 8 : dataKindSize(MCKind);
}

bool Sarvoth::applyFixupRecord(uint32_t Kind, uint32_t Offset, uint64_t Value, uint8_t *Code, uint32_t CodeSize) {
  unsigned MCKind;
  return getMCFixupKindOfFile(Kind, MCKind) && patchField(MCKind, Code, CodeSize, Offset, Value);
}

//===----------------------------------------------------------------------===//
// The back end.
//===----------------------------------------------------------------------===//

SarvothAsmBackend::SarvothAsmBackend(const Triple &TT) : MCAsmBackend(support::little), TT(TT) {}

const MCFixupKindInfo &SarvothAsmBackend::getFixupKindInfo(MCFixupKind Kind) const {
  // The framework's own table ends at its last generic kind: answer the
  // numbers between it and the target kinds, and those past the target
  // kinds, with an empty field rather than reading past a table.
  static const MCFixupKindInfo NoField = {"", 0, 0, 0};
  if (isTargetFixupKind(Kind))
    return kindInfos().Infos[Kind - FirstFixupKind];
  if (Kind <= FK_SecRel_8)
    return MCAsmBackend::getFixupKindInfo(Kind);
  return NoField;
}

void SarvothAsmBackend::applyFixup(const MCAssembler &, const MCFixup &Fixup, const MCValue &,
                                   MutableArrayRef<char> Data, uint64_t Value, bool,
                                   const MCSubtargetInfo *) const {
  if (const auto *E = dyn_cast_or_null<SarvothMCExpr>(Fixup.getValue()))
    if (E->getVariant() == SarvothMCExpr::HighWord)
      Value >>= 32;
  unsigned Kind = Fixup.getKind();
  if (!isTargetFixupKind(Kind) && !dataKindSize(Kind)) {
    errs() << "Warning: un-handled fiuxup kind: " << Kind << "\n";
    return;
  }
  patchField(Kind, reinterpret_cast<uint8_t *>(Data.data()), Data.size(), Fixup.getOffset(), Value);
}

bool SarvothAsmBackend::writeNopData(raw_ostream &OS, uint64_t Count, const MCSubtargetInfo *) const {
  OS.write_zeros(Count);
  return true;
}

std::unique_ptr<MCObjectTargetWriter> SarvothAsmBackend::createObjectTargetWriter() const {
  return std::make_unique<UnusedObjectTargetWriter>(TT.isArch64Bit());
}

MCAsmBackend *llvm::createSarvothAsmBackend(const Target &, const MCSubtargetInfo &STI, const MCRegisterInfo &,
                                            const MCTargetOptions &) {
  return new SarvothAsmBackend(STI.getTargetTriple());
}

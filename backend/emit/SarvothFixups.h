//===- SarvothFixups.h - Fixup kinds of the GPU's clause code ---*- C++ -*-===//
//
// The clause encoder marks every bit field of an encoded clause whose value
// depends on a symbol (a branch target, a pc-relative constant, an address of
// code or data) with a fixup. The 58 target kinds each name one field of a
// 64-bit little-endian half-word: its bit offset and width, and the bits of
// the 64-bit value it takes. Kinds 128 to 156 are absolute; 157 to 185 are
// their pc-relative twins (kind - 29), which use the twin's value rule with
// their own offset and width.
//
// Program binaries record the fixups they leave for the runtime link by
// kind. That on-file number is our own explicit enumeration, independent of
// the compiler framework's numbering: 0 to 3 the 1-, 2-, 4- and 8-byte data
// fields, 128 to 185 the target kinds. applyFixupRecord needs no compiler
// object: the loader of a program binary calls it for every record.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_SARVOTHFIXUPS_H
#define SARVOTH_EMIT_SARVOTHFIXUPS_H

#include <cstdint>

namespace llvm {
namespace Sarvoth {

/// The target fixup kinds. Their numbers are also the framework's kind
/// numbers (its first target kind is 128) and the on-file numbers.
enum FixupKind : unsigned {
  fixup_R_SARVOTH_LL28 = 128,
  fixup_R_SARVOTH_M_7_3,
  fixup_R_SARVOTH_LH28,
  fixup_R_SARVOTH_LH04,
  fixup_R_SARVOTH_HL28,
  fixup_R_SARVOTH_HH32,
  fixup_R_SARVOTH_L56,
  fixup_R_SARVOTH_L04,
  fixup_R_SARVOTH_H60,
  fixup_R_SARVOTH_EC0_H15,
  fixup_R_SARVOTH_EC0_HL13,
  fixup_R_SARVOTH_EC0_HH32,
  fixup_R_SARVOTH_EC0_H45,
  fixup_R_SARVOTH_T0_32_RRB, ///< to T7_32_RRB = 148
  fixup_R_SARVOTH_T0_64_RRB = 149, ///< to T7_64_RRB = 156
  FirstPCRelFixupKind = 157,       ///< the twin of LL28; kind + 29 in general
  LastFixupKind = 185,
  FirstFixupKind = fixup_R_SARVOTH_LL28,
  NumFixupKinds = LastFixupKind - FirstFixupKind + 1,
  PCRelFixupDistance = FirstPCRelFixupKind - FirstFixupKind,
};

/// The pc-relative twin of an absolute kind.
constexpr unsigned getPCRelFixupKind(unsigned Kind) { return Kind + PCRelFixupDistance; }
constexpr bool isTargetFixupKind(unsigned Kind) { return Kind >= FirstFixupKind && Kind <= LastFixupKind; }

/// On-file numbers of the data kinds; target kinds keep their numbers.
enum FileFixupKind : uint32_t {
  FileFixupData1 = 0,
  FileFixupData2 = 1,
  FileFixupData4 = 2,
  FileFixupData8 = 3,
};

/// The field of a target kind: name, bit offset and width in its 64-bit
/// half-word (a width of 0 writes nothing), and whether it is pc-relative.
struct FixupField {
  const char *Name;
  uint8_t Offset;
  uint8_t Width;
  bool PCRelative;
};

/// The field of a target kind; null for any other number.
const FixupField *getFixupField(unsigned Kind);

/// The bits of a 64-bit value that a target kind stores (its value rule,
/// before masking to the width). 0 for other kinds.
uint64_t getFixupFieldValue(unsigned Kind, uint64_t Value);

/// Size in bytes of the word a kind patches: 8 for target kinds, the data
/// kind's width for on-file data kinds, 0 for unknown on-file kinds.
unsigned getFileFixupSize(uint32_t FileKind);

/// The framework's kind of an on-file kind, and back. False for numbers
/// outside the enumeration.
bool getMCFixupKindOfFile(uint32_t FileKind, unsigned &MCKind);
bool getFileFixupKind(unsigned MCKind, uint32_t &FileKind);

/// Patches one fix-up record of a program binary into its loaded code: the
/// field of on-file kind Kind at byte Offset takes Value (the symbol's
/// address plus the addend, already shifted for a high word). Returns true
/// when applied; false, with Code untouched, for an unknown kind or a field
/// that does not lie wholly inside the CodeSize bytes.
bool applyFixupRecord(uint32_t Kind, uint32_t Offset, uint64_t Value, uint8_t *Code, uint32_t CodeSize);

} // namespace Sarvoth
} // namespace llvm

#endif

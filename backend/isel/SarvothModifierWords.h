//===- SarvothModifierWords.h - Modifier operands made during selection -*- C++ -*-===//
//
// Selection gives every selected instruction its modifier operands: the
// defaults placeholder, a word encoded from a list of modifier codes, or an
// existing word with codes merged in. Words are encoded for the form of the
// instruction that the core being compiled for runs, so two machines of
// different cores each get their own layout. A destination-modifier
// operand holds its word shifted left by 4 bits; source-modifier operands
// hold it as it is.
//
// Patterns name a code list by a 64-bit key: the row of the instruction's
// base opcode, the modifier role and up to four codes (see ModKey in
// td/SarvothISelOperands.td).
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_ISEL_SARVOTHMODIFIERWORDS_H
#define SARVOTH_ISEL_SARVOTHMODIFIERWORDS_H

#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/Optional.h"
#include "llvm/ADT/SmallVector.h"

#include <cstdint>

namespace llvm {
class MCSubtargetInfo;

namespace Sarvoth {

/// Modifier codes by name (their ids in the instruction-set description).
enum ModifierCode : uint16_t {
  ModAnd = 14,
  ModAuto = 24,
  ModCenter = 66,
  ModCentroid = 67,
  ModClobber = 71,
  ModEq = 77,
  ModExplicit = 79,
  ModF1 = 80,
  ModF16 = 81,
  ModF32 = 82,
  ModFragW = 85,
  ModFragZ = 86,
  ModGe = 87,
  ModGt = 88,
  ModH0 = 90,
  ModI1 = 98,
  ModInf = 100,
  ModInfn = 102,
  ModLe = 108,
  ModLt = 112,
  ModNe = 119,
  ModOr = 125,
  ModPass1 = 126,
  ModPass2 = 127,
  ModPass3 = 128,
  ModPass4 = 129,
  ModPka = 131,
  ModPoint = 132,
  ModPreserveNull = 137,
  ModRotate = 143,
  ModS32 = 150,
  ModSample = 151,
  ModShift = 156,
  ModSmax = 159,
  ModSmin = 160,
  ModStore = 163,
  ModSubgroup2 = 165,
  ModSubgroup4 = 166,
  ModSubgroup8 = 167,
  ModTl = 170,
  ModU32 = 173,
  ModUmax = 174,
  ModV16 = 176,
  ModV2 = 177,
  ModV2F1 = 178,
  ModV2I1 = 179,
  ModV2Inf = 180,
  ModV2Infn = 181,
  ModV2Smax = 182,
  ModV2Smin = 183,
  ModV3 = 184,
  ModV32 = 185,
  ModV4 = 186,
  ModV4Smax = 187,
  ModV4Smin = 188,
  ModV8 = 189,
  ModWgl = 192,
  ModXor = 194,
  ModZero = 198,
};

/// The family of the segment modifiers.
constexpr unsigned SegmentFamily = 17;

/// A short list of codes; four fit without allocation.
using ModifierCodeList = SmallVector<uint16_t, 4>;

/// The role's modifier word from the codes, with the defaults of every
/// family no code sets, for Opcode's available form on STI; shifted left by
/// 4 for dst_mod. None when the role refuses a code or two codes share a
/// family.
Optional<uint64_t> encodeModifierOperand(unsigned Opcode, OperandRole Role, ArrayRef<uint16_t> Codes,
                                         const MCSubtargetInfo &STI);

/// The role's defaults word: every family at its default, unshifted.
uint64_t getRoleDefaultsWord(unsigned Opcode, OperandRole Role, const MCSubtargetInfo &STI);

/// The codes a word holds, one per family of the role in its order; the
/// placeholder reads as the defaults.
void decodeModifierWord(unsigned Opcode, OperandRole Role, uint64_t Word, const MCSubtargetInfo &STI,
                        ModifierCodeList &Codes);

/// Merges codes into a modifier operand's value (dst_mod still shifted, the
/// placeholder standing for the defaults): a code of a family the word
/// already holds replaces it, others are added. The result is an operand
/// value again. None when the merged list cannot be encoded.
Optional<uint64_t> mergeModifierOperand(unsigned Opcode, OperandRole Role, uint64_t OperandValue,
                                        ArrayRef<uint16_t> Codes, const MCSubtargetInfo &STI);

/// A code list named by a pattern.
struct ModifierKey {
  unsigned Opcode = 0;
  OperandRole Role = OperandRole::None;
  ModifierCodeList Codes;
};
/// Packs and unpacks the keys of td/SarvothISelOperands.td. Unpacking fails
/// for a row or role outside the tables.
uint64_t packModifierKey(unsigned Opcode, OperandRole Role, ArrayRef<uint16_t> Codes);
Optional<ModifierKey> unpackModifierKey(uint64_t Key);

} // namespace Sarvoth
} // namespace llvm

#endif

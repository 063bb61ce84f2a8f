//===- SarvothTextureDescriptor.h - Texture descriptor text -----*- C++ -*-===//
//
// Texture-combine instructions carry a 32-bit descriptor word as their
// operand 5. The instruction printer writes it, decoded into named fields,
// as a comment line above the instruction: a single-texture form (index
// mode, operation, flags, dimension, level-of-detail or gather mode, result
// format, component mask) or a dual-texture form.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_SARVOTHTEXTUREDESCRIPTOR_H
#define SARVOTH_EMIT_SARVOTHTEXTUREDESCRIPTOR_H

#include "llvm/ADT/StringRef.h"

#include <cstdint>

namespace llvm {
class MCInst;
class raw_ostream;

namespace Sarvoth {

/// The operand that holds the descriptor.
constexpr unsigned TextureDescriptorOperand = 5;

/// Whether an opcode's base is one of the eleven texture-combine bases.
bool isTextureCombineOpcode(unsigned Opcode);

/// Writes " ", the comment string, " ", the bracketed fields of the
/// descriptor and "]\n".
void printTextureDescriptor(raw_ostream &OS, uint32_t Descriptor, StringRef CommentString);

/// The descriptor line of an instruction: written only for texture-combine
/// instructions whose operand 5 is an immediate.
void printTextureDescriptorComment(raw_ostream &OS, const MCInst &MI, StringRef CommentString);

} // namespace Sarvoth
} // namespace llvm

#endif

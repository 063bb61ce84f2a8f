//===- SarvothSchedPasses.h - Ordering passes around selection --*- C++ -*-===//

#ifndef SARVOTH_SCHED_SARVOTHSCHEDPASSES_H
#define SARVOTH_SCHED_SARVOTHSCHEDPASSES_H

#include <cstdint>

namespace llvm {
class FunctionPass;
class MachineInstr;
class PassRegistry;

/// "sarvoth-selection-order": after selection at levels 2 and 3, alpha tests
/// and discards move up and blends move down within their blocks.
FunctionPass *createSarvothSelectionOrderPass();
void initializeSarvothSelectionOrderPass(PassRegistry &Registry);

/// Variant tags of a vertex shader ("SarvothVariants"): which output work
/// every instruction serves, for the variant passes that split the shader.
FunctionPass *createSarvothVariantsPass();
void initializeSarvothVariantsPass(PassRegistry &Registry);

/// Varying-load update modes ("SarvothUpdateMode"): loads that share a
/// sampling reuse its interpolation state, chained through the hidden
/// register; on cores that can, up to two become message preloads.
FunctionPass *createSarvothUpdateModePass();
void initializeSarvothUpdateModePass(PassRegistry &Registry);

namespace Sarvoth {
/// The join of two variant tags: symmetric, 0 neutral, 7 absorbing.
extern const uint8_t VariantTagJoin[8][8];
/// The attribute-address instruction behind a store's src1 (a COPY of the
/// address it computes), or null.
MachineInstr *findAttributeAddress(const MachineInstr &MI);

/// An alpha test or a discard, by base opcode.
bool isAlphaTestOrDiscard(const MachineInstr &MI);
/// One of the two blend pseudo instructions.
bool isBlend(const MachineInstr &MI);
} // namespace Sarvoth

} // namespace llvm

#endif

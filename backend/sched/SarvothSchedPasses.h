//===- SarvothSchedPasses.h - Ordering passes around selection --*- C++ -*-===//

#ifndef SARVOTH_SCHED_SARVOTHSCHEDPASSES_H
#define SARVOTH_SCHED_SARVOTHSCHEDPASSES_H

namespace llvm {
class FunctionPass;
class MachineInstr;
class PassRegistry;

/// "sarvoth-selection-order": after selection at levels 2 and 3, alpha tests
/// and discards move up and blends move down within their blocks.
FunctionPass *createSarvothSelectionOrderPass();
void initializeSarvothSelectionOrderPass(PassRegistry &Registry);

namespace Sarvoth {
/// An alpha test or a discard, by base opcode.
bool isAlphaTestOrDiscard(const MachineInstr &MI);
/// One of the two blend pseudo instructions.
bool isBlend(const MachineInstr &MI);
} // namespace Sarvoth

} // namespace llvm

#endif

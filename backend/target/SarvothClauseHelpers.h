//===- SarvothClauseHelpers.h - Questions about a formed clause --*- C++ -*-===//
//
// After the post-RA scheduler every clause of a block is a bundle: the bundle
// head, the CLAUSE_BEGIN pseudo-instruction whose first operand holds the
// clause's header word, then the clause's instructions in tuple order (FMA
// slot, ADD slot), up to the next bundle head or the end of the block. The
// passes that complete clauses find a clause's message, staging registers
// and branch, and read and write its header, through these helpers. Each
// takes the bundle head of the clause unless it says otherwise.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHCLAUSEHELPERS_H
#define SARVOTH_SARVOTHCLAUSEHELPERS_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/CodeGen/Register.h"

#include <cstdint>

namespace llvm {
class MachineFunction;
class MachineInstr;

namespace Sarvoth {

/// The header word the clause's CLAUSE_BEGIN holds.
uint64_t getClauseHeaderWord(const MachineInstr &MI);
/// Writes Value raw into the header field FieldId; field 1 (the 32-bit mark
/// of clause formation) is no header field and changes nothing.
void setClauseFlag(MachineInstr &MI, int32_t FieldId, uint64_t Value);
/// Sets the header field FieldId to Values through the validating setter.
/// An execution-flow combination the hardware cannot run is a compiler fault:
/// the reason goes to the error output and the compilation stops with an
/// internal error. Field 1 changes nothing.
void setClauseFlagIfNeeded(MachineInstr &MI, int32_t FieldId, ArrayRef<int64_t> Values);
/// ORs Bits into the header's dependency wait bitmap ("dwb").
void addClauseDependencyWait(MachineInstr &MI, uint64_t Bits);

/// The property word of the clause's message and, when it has one, the
/// instruction that sends it (stored into MessageInstr). A clause without a
/// message answers 0x0070 and leaves MessageInstr alone.
unsigned getInstrClauseFlags(const MachineInstr &MI, const MachineInstr *&MessageInstr);

/// The staging register a message of property word Properties writes: false
/// unless the word has a staging operand and that operand is a definition.
bool getStagingRegister(Register &Reg, const MachineInstr &MI, unsigned Properties);
/// The register a message of property word Properties reads its staging
/// data from: a staging use itself, or the use a staging definition is tied
/// to; an untied definition gives false.
bool getStagingOperandInfo(Register &Reg, const MachineInstr &MI, unsigned Properties);
/// Whether the clause's message writes a staging register.
bool hasStagingRead(const MachineInstr &MI);
/// Whether the clause's message has staging data it reads.
bool getStagingOperand(const MachineInstr &MI);

/// Whether the clause is the last of its block and ends the shader (holds
/// C_EOS).
bool isEndOfShaderClause(const MachineInstr &MI);
/// The clause's first branch other than C_EOS; null when it has none.
const MachineInstr *findClauseBranch(const MachineInstr &MI);
/// Whether the clause's branch is a barrier (control never falls through).
bool isClauseBranchBarrier(const MachineInstr &MI);
/// Whether the block's last clause is a viewport transform; BaseOpcode gets
/// the base opcode of the clause's first instruction. A clause with nothing
/// after its header answers false and leaves BaseOpcode alone.
bool isViewportTransformClause(const MachineInstr &MI, unsigned &BaseOpcode);

/// Whether the instruction's destination modifiers hold "computed_lod" (any
/// instruction, not a bundle head).
bool hasComputedLod(const MachineInstr &MI);

/// Checks what the machine verifier cannot know about the target: that the
/// texture instructions' convergent flag agrees with their descriptors and
/// modifiers, and that copies between register classes name a
/// sub-register. Each problem goes to the error output on a line of its
/// own; returns their number.
unsigned verifyMachineFunction(const MachineFunction &MF);
/// The same checks on one instruction: the first problem's message, or
/// null when there is none.
const char *verifyInstruction(const MachineInstr &MI);

} // namespace Sarvoth
} // namespace llvm

#endif

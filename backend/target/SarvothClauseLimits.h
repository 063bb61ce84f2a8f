//===- SarvothClauseLimits.h - Clause numbers and uniform names -*- C++ -*-===//
//
// The fixed numbers of the clause format that the post-RA scheduler, the
// finalisation passes and the clause encoder share, the names of uniform
// (FAU) values, and small register and instruction utilities.
//
// Other parts of the back end know getTemporaryCount as the fourth clause
// limit and getNullFlagBit as the FAU selector base; the names here hold.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHCLAUSELIMITS_H
#define SARVOTH_SARVOTHCLAUSELIMITS_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/CommandLine.h"

#include <cstdint>
#include <string>

namespace llvm {
class MachineFunction;
class MachineInstr;
class MCInst;
class SDNode;
enum class OperandRole : uint8_t;

/// "sarvoth-decorate-fau": uniform slot names may carry characters after
/// their digits.
extern cl::opt<bool> OptDecorateFAU;

namespace Sarvoth {

// Clause tables, for T = 0..8 tuples. A larger T has no clause: it takes
// more words than the budget, no format, no spare slot and no constants.
unsigned getClauseWords(unsigned T);
unsigned getClauseFormat(unsigned T);
bool hasSpareConstantSlot(unsigned T);
unsigned getMaxClauseConstants(unsigned T);
/// Bit position of tuple I (0..7) in a packed clause; ~0u beyond.
unsigned getTupleBitOffset(unsigned I);

constexpr unsigned getClauseBudget() { return 8; }
constexpr unsigned getMaxTuplesPerClause() { return 8; }
constexpr unsigned getMaxEncodedTuples() { return 8; }
constexpr unsigned getTemporaryCount() { return 4; }
constexpr unsigned getClauseLimit1() { return 1; }
constexpr unsigned getConstantsPerTuple(bool Wide) { return Wide ? 1 : 2; }
constexpr unsigned getClauseLimitB1() { return 1; }
constexpr unsigned getClauseLimitB4() { return 4; }
constexpr unsigned getClauseLimitB3() { return 3; }
constexpr unsigned getTupleSlotsPerClauseWidth(bool Wide) { return Wide ? 1 : 2; }

/// Words a clause of T tuples with C 64-bit constants takes.
unsigned getClauseWordsWithConstants(unsigned T, unsigned C);
/// The size rule: the clause fits the budget.
bool clauseFits(unsigned T, unsigned C);

// FAU selectors: bit 7 set names uniform slot 0..127 in bits 0..6; bit 7
// clear names a special value by its id.
constexpr bool isUniformSelector(uint32_t Selector) { return Selector & 0x80; }
constexpr unsigned getSelectorSlot(uint32_t Selector) { return Selector & 0x7f; }
constexpr uint32_t makeUniformSelector(unsigned Slot) { return (Slot & 0x7f) | 0x80; }

/// "u0".."u127"; the table's address identifies it.
ArrayRef<const char *> getUniformSlotNames();
const char *getUniformSlotName(unsigned Slot);

/// "u" and a slot number 0..127 (with "sarvoth-decorate-fau", anything may
/// follow the first digit of the number).
bool isUniformSlotName(StringRef Name);
bool parseUniformSlot(StringRef Name, unsigned &Slot);
/// The selector of a uniform slot or special value name; suffixes starting
/// at the first "." are cut first.
bool lookupFAUName(StringRef Name, uint32_t &Selector);
/// The same for a NUL-terminated name, read without measuring it first.
bool lookupFAUName(const char *Name, uint32_t &Selector);
bool getFAUName(uint32_t Selector, std::string &Name);

/// t0..t7.
bool isTemporaryRegister(unsigned Reg);
/// The destination modifier value with its low four bits naming temporary
/// Reg: t0 gives 1, t7 gives 8. The value is the whole 64-bit operand: the
/// role's word sits above the four bits.
uint64_t encodeTemporary(uint64_t ModifierValue, unsigned Reg);
/// dNULL for width classes 1 and 3 (64-bit opcodes, opcodes without unit),
/// rNULL otherwise.
unsigned getNullRegister(unsigned WidthClass);
/// True for fragment shaders.
bool isFragmentShader(const MachineFunction &MF);
/// The bit of a 64-bit encoding marking operand role R as a null register.
unsigned getNullFlagBit(unsigned Role);
/// Value with bit Bit copied into the Count bits above it (0: all of them).
uint64_t replicateBit(uint64_t Value, unsigned Bit, unsigned Count);
/// One letter per source of an operand shape, first source first.
std::string shapeSuffix(uint16_t Shape);

/// The four NOPs, FMA and ADD, 32 and 64 bits.
bool isNop(unsigned Opcode);
/// The end-of-shader pseudo-instruction.
bool isEndOfShader(const MachineInstr &MI);
bool isEndOfShader(const MCInst &MI);
/// The branches on a 16-bit value being zero.
bool isBranchZ16(unsigned Opcode);

/// One bit per source in role order, the first source in the highest of the
/// used bits, set when the source is not a register; the number of sources
/// in bits 8-15.
uint16_t getOperandShape(const MachineInstr &MI);
/// The same on an MC instruction, a bit being set for an immediate source.
uint16_t getMCOperandShape(const MCInst &MI);

/// The constant at Role of a selected machine node. The destination
/// modifier's constant holds the word above four low bits: it is returned
/// shifted down unless it is the unset marker 0x40000000. The operand must
/// be a constant.
uint64_t getOperandImmediate(const SDNode *Node, OperandRole Role);

} // namespace Sarvoth
} // namespace llvm

#endif

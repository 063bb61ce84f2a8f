//===- SarvothInstPrinter.h - Assembly text of clauses ----------*- C++ -*-===//
//
// Prints clauses, tuples and single instructions as assembly text: a clause
// with its header flags around its tuples, each tuple in brackets, each
// instruction with its unit-prefixed mnemonic, its modifiers and its
// operands, texture instructions under a decoded descriptor comment. The
// printer only reads what it prints.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_SARVOTHINSTPRINTER_H
#define SARVOTH_EMIT_SARVOTHINSTPRINTER_H

#include "llvm/MC/MCInstPrinter.h"
#include "llvm/Support/CommandLine.h"

#include <cstdint>
#include <utility>

namespace llvm {
class SarvothMCClause;
class SarvothMCInst;
class SarvothMCTuple;

/// "sarvoth-no-print-noops": a tuple with one NOP prints its other
/// instruction alone.
extern cl::opt<bool> no_noops;
/// "sarvoth-print-imm-hex": immediates in hexadecimal.
extern cl::opt<bool> OptImmHex;

class SarvothInstPrinter : public MCInstPrinter {
public:
  SarvothInstPrinter(const MCAsmInfo &MAI, const MCInstrInfo &MII, const MCRegisterInfo &MRI)
      : MCInstPrinter(MAI, MII, MRI) {}

  // Generated from the instruction definitions.
  std::pair<const char *, uint64_t> getMnemonic(const MCInst *MI) override;
  void printInstruction(const MCInst *MI, uint64_t Address, raw_ostream &O);
  static const char *getRegisterName(unsigned RegNo);

  /// A CLAUSE instruction prints its clause; any other instruction alone.
  void printInst(const MCInst *MI, uint64_t Address, StringRef Annot, const MCSubtargetInfo &STI,
                 raw_ostream &O) override;
  void printRegName(raw_ostream &OS, unsigned RegNo) const override;
  StringRef getOpcodeName(unsigned Opcode) const;

  /// A record by its level: clause, tuple or instruction, as STI's core
  /// reads it.
  void printRecord(const SarvothMCInst &Record, const MCSubtargetInfo &STI, raw_ostream &O);
  void printClause(const SarvothMCClause &Clause, const MCSubtargetInfo &STI, raw_ostream &O);
  void printTuple(const SarvothMCTuple &Tuple, const MCSubtargetInfo &STI, raw_ostream &O);
  /// One instruction: its print program, or its opcode's name when it has
  /// none.
  void printSlot(const MCInst &MI, raw_ostream &O);

  /// Prints only tuple K of later clauses; K of 8 or more prints them whole.
  void selectTuple(unsigned K) { TupleSelector = K < 8 ? int(K) : -1; }

  /// A register's assembly name.
  static StringRef getRegisterText(unsigned RegNo);

  // The fragments of the print programs. The modifier "inst" prints the
  // instruction's modifiers held by the operand, "mods" the operand with
  // its own modifiers.
  void printOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O, const char *Modifier = nullptr);
  void printOperandWithMods(const MCInst *MI, unsigned OpNo, raw_ostream &O);
  void printInstructionModifiers(const MCInst *MI, unsigned OpNo, raw_ostream &O);
  // Operand wrappers.
  void printSumOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O);     ///< n+n+1
  void printPairOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O);    ///< n, n+1
  void printLowOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O);     ///< lo(n)
  void printHighOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O);    ///< hi(n)
  void printHighPairOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O); ///< hi(n), n+1
  void printLowHighOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O); ///< n, lo(hi(n+1))
  void printAttributeOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O); ///< attr(n)

private:
  /// Before, operand OpNo, After.
  void printWrapped(const MCInst *MI, unsigned OpNo, raw_ostream &O, const char *Before, const char *After);
  void printRegisterOperand(const MCInst &MI, unsigned OpNo, raw_ostream &O);
  void printImmediate(const MCInst &MI, unsigned OpNo, raw_ostream &O);

  /// -1: whole clauses.
  int TupleSelector = -1;
  /// The staging descriptor of the tuple being printed; 112 for none.
  unsigned Staging = 112;
};

} // namespace llvm

#endif

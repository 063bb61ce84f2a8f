//===- ExpansionInterpreter.h - Running expanded pseudos on values -*- C++ -*-===//
//
// The least interpreter of the machine code the custom inserter writes: it
// runs a function's blocks from the entry (straight line, jumps, float
// branches, PHIs) on concrete register values and computes each instruction
// with the GPU arithmetic model. Opcodes are the generated ones, mapped here
// to their meaning; modifier words are decoded through the instruction-set
// description, and a word holding anything this interpreter does not model
// stops the run with the instruction named, so that no result rests on a
// guess.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_TESTS_EXPANSIONINTERPRETER_H
#define SARVOTH_TESTS_EXPANSIONINTERPRETER_H

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineFunction.h"

#include <cstdint>
#include <string>

namespace sarvoth_test {

class ExpansionInterpreter {
public:
  /// Register values are up to 256 bits, as 32-bit words.
  struct Value {
    uint32_t Words[8] = {};
  };

  void set(llvm::Register Reg, uint64_t V);
  /// The 32-bit word at sub-register index SubReg (0: the low word).
  uint32_t word(llvm::Register Reg, unsigned SubReg = 0) const;
  uint64_t get64(llvm::Register Reg) const;

  /// Runs MF from its entry block until an instruction ends the function
  /// (one of the back end's returns) or the end of a block without a jump.
  /// False when an instruction could not be evaluated; Error names it.
  /// The decoded modifiers are kept across runs of the same function.
  bool run(const llvm::MachineFunction &MF);

  std::string Error;

private:
  bool step(const llvm::MachineInstr &MI, const llvm::MachineBasicBlock *&Next);
  /// What an instruction's modifier words hold, among the codes modelled.
  struct Modifiers {
    bool Ok = true;
    unsigned Neg = 0, Abs = 0, Not = 0; ///< per source, bit K
    llvm::SmallVector<uint16_t, 3> Dst;
  };
  /// A 64-bit comparison's low half, kept for the instruction that ends it.
  struct PendingCompare {
    uint16_t Condition = 0;
    bool Signed = false, Mask = false;
    uint32_t XLo = 0, YLo = 0;
  };
  llvm::DenseMap<unsigned, Value> Regs;
  llvm::DenseMap<unsigned, PendingCompare> Pending;
  llvm::DenseMap<const llvm::MachineInstr *, Modifiers> Decoded;
  const llvm::MachineBasicBlock *Previous = nullptr;
};

} // namespace sarvoth_test

#endif

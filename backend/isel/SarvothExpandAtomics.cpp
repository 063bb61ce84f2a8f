//===- SarvothExpandAtomics.cpp - Atomic read-modify-write ----------------===//
//
// An atomic is one combined instruction that delivers a pair (32 bits) or a
// quad (64 bits); when anything reads the pseudo's result, a post step
// extracts the old value from it. Whether anything does is known only now,
// after selection, so the returning and non-returning forms are chosen here.
// The operation travels as a modifier code in an immediate operand.
//
//===----------------------------------------------------------------------===//

#include "SarvothCustomInserter.h"

#include "SarvothInstrInfo.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/Support/ErrorHandling.h"

using namespace llvm;
namespace M = llvm::SarvothMod;

namespace {

/// The operation code in operand Index: an immediate, or an internal error.
uint16_t operationCode(const PseudoExpansion &E, unsigned Index) {
  const MachineOperand &MO = E.MI.getOperand(Index);
  if (!MO.isImm())
    report_fatal_error("internal compiler error: an atomic's operation is not an immediate", false);
  return uint16_t(MO.getImm());
}

bool resultUsed(const PseudoExpansion &E) { return !E.B.MRI->use_nodbg_empty(E.dst()); }

/// Starts Opcode (a form with or without result) on the two address operands.
void startAtomic(PseudoExpansion &E, unsigned Opcode, Register Result) {
  if (Result)
    E.B.buildDef(Opcode, Result);
  else
    buildMIBefore(E.B, Opcode);
  addISAOperand(E.B, E.src(0), 0);
  addISAOperand(E.B, E.src(1), 0);
}

/// D = a new register of class RC holding Data in its sub-register SubReg.
Register placeData(PseudoExpansion &E, const TargetRegisterClass *RC, Register Data, unsigned SubReg) {
  Register Undef = E.B.MRI->createVirtualRegister(RC), D = E.B.MRI->createVirtualRegister(RC);
  E.B.buildDef(TargetOpcode::IMPLICIT_DEF, Undef);
  E.B.buildDef(TargetOpcode::INSERT_SUBREG, D);
  MachineInstrBuilder(*E.B.MF, E.B.MI).addReg(Undef).addReg(Data).addImm(SubReg);
  return D;
}

template <bool Wide> void expandCmux(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  uint16_t Code = operationCode(E, 5);
  if (!resultUsed(E)) {
    startAtomic(E, Wide ? Sarvoth::FMA_and_ADD_ATOM_CMUX_NORET_v2i64_RR : Sarvoth::FMA_and_ADD_ATOM_CMUX_NORET_v2i32_RR,
                Register());
    B.finish(Code);
    return;
  }
  Register T = B.MRI->createVirtualRegister(Wide ? &Sarvoth::GP128RegsRegClass : &Sarvoth::GP64RegsRegClass);
  startAtomic(E, Wide ? Sarvoth::FMA_and_ADD_ATOM_CMUX_RET_v2i64_RR : Sarvoth::FMA_and_ADD_ATOM_CMUX_RET_v2i32_RR, T);
  B.finish(Code);
  // The post step's operation sits in the low half of operand 4.
  uint16_t Post = operationCode(E, 4) & 0xFFFF;
  if (Wide)
    B.emitAtomicPost64(E.dst(), T, Post, true);
  else
    B.buildDef(Sarvoth::FMA_ATOM_POST_i32_RR, E.dst()).addLoUse(T).addHiUse(T).finish(Post);
}

void expandCompare32(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  uint16_t Code = operationCode(E, 7);
  Register Data = placeData(E, &Sarvoth::GP64RegsRegClass, E.srcReg(2), Sarvoth::subreg_0);
  bool Used = resultUsed(E);
  Register T = Used ? B.MRI->createVirtualRegister(&Sarvoth::GP64RegsRegClass) : Register();
  startAtomic(E, Used ? Sarvoth::FMA_and_ADD_ATOM_COMP_RET_v2i32_RRR : Sarvoth::FMA_and_ADD_ATOM_COMP_NORET_v2i32_RRR,
              T);
  B.addUse(Data).finish(Code);
  if (Used)
    B.buildDef(Sarvoth::FMA_ATOM_POST_i32_RR, E.dst()).addLoUse(T).addHiUse(T).finish(Code);
}

/// The 64-bit forms: the saturating adds are one instruction on a 32-bit
/// data word; the others go through the pre-step, whatever the use.
void expandCompare64(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  uint16_t Code = operationCode(E, 7);
  bool Used = resultUsed(E);
  Register T = B.MRI->createVirtualRegister(&Sarvoth::GP128RegsRegClass);
  if (Code == M::aadds || Code == M::aaddu) {
    Register Data = placeData(E, &Sarvoth::GP128RegsRegClass, E.srcReg(2), Sarvoth::subreg_0);
    startAtomic(E, Used ? Sarvoth::FMA_and_ADD_ATOM_COMP_RET_v2i64_RRR : Sarvoth::FMA_and_ADD_ATOM_COMP_NORET_v2i64_RRR,
                Used ? T : Register());
    B.addUse(Data).finish(Code);
  } else {
    Register Data = placeData(E, &Sarvoth::GP128RegsRegClass, E.srcReg(2), Sarvoth::subreg_0_subreg_1);
    // The later passes read the operation from the register's move.
    Register Operation;
    B.buildNewDef(Sarvoth::FMA_MOV_i32_I, Operation).addImm(Code).finish(0);
    B.buildDef(Sarvoth::PSEUDO_ATOM_PRE_C_RRRR, T);
    addISAOperand(B, E.src(0), 0);
    addISAOperand(B, E.src(1), 0);
    B.addUse(Data).addUse(Operation).finish(0);
  }
  if (Used)
    B.emitAtomicPost64(E.dst(), T, Code, false);
}

const CustomInserterEntry Expansions[] = {
    {Sarvoth::PSEUDO_ATOM_CMUX_32_RR, expandCmux<false>}, {Sarvoth::PSEUDO_ATOM_CMUX_64_RR, expandCmux<true>},
    {Sarvoth::PSEUDO_ATOM_C_32_RRR, expandCompare32},     {Sarvoth::PSEUDO_ATOM_C_64_RRR, expandCompare64},
    {Sarvoth::PSEUDO_ATOM_C_64_32_RRR, expandCompare64},
};

} // namespace

ArrayRef<CustomInserterEntry> llvm::getAtomicExpansions() { return Expansions; }

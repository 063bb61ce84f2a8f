//===- SarvothSystemValues.h - Special registers and uniforms ---*- C++ -*-===//
//
// Two kinds of built-in inputs. System values (fragment position, primitive
// and instance numbers, global and work-group ids, coverage) live in special
// registers, read with a CopyFromReg. Uniform words (user uniforms, the core
// and lane ids, the sample positions, blend descriptors) live in FAU RAM and
// are read through FAU_RAM_ARG nodes that name the uniform; a later pass of
// the back end turns the name into a slot.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHSYSTEMVALUES_H
#define SARVOTH_SARVOTHSYSTEMVALUES_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/CodeGen/SelectionDAGNodes.h"
#include "llvm/MC/MCRegister.h"

namespace llvm {
class MachineFunction;
class Module;
class SelectionDAG;

namespace Sarvoth {

/// The part of a uniform word an FAU_RAM_ARG reads.
enum FAUPart : unsigned {
  FAUWholeWord = 0, ///< the whole 64-bit word
  FAULowWord = 1,   ///< its low half, or a 32-bit value of its own
  FAUHighWord = 2,  ///< its high half
};

/// The printable name of word Index of Names. With "sarvoth-decorate-fau"
/// and the uniform slot table, the first entry of the module's
/// "sarvoth.set.fau.ram.offset" that covers the word (its low half, or its
/// high half when LowWord is false) adds its name and the word's offset in
/// it: slot 5, entry "scale" at byte 40 with value 0, high half: u5_scale_0x04.
/// The string lives as long as the module's context.
StringRef decorateFAUName(ArrayRef<const char *> Names, unsigned Index, SelectionDAG &DAG,
                          bool LowWord);
/// The same for a word of M.
StringRef decorateFAUName(ArrayRef<const char *> Names, unsigned Index, const Module &M,
                          bool LowWord);

/// FAU_RAM_ARG(Name, Part) of type VT. Name is a C string that outlives
/// the compilation.
SDValue buildFAURamArg(SelectionDAG &DAG, const SDLoc &DL, const char *Name, EVT VT,
                       FAUPart Part);
/// Word Index of Names, whole, low half or high half.
SDValue buildFAURamSlot(ArrayRef<const char *> Names, unsigned Index, EVT VT, SelectionDAG &DAG,
                        const SDLoc &DL);
SDValue buildFAURamWord(ArrayRef<const char *> Names, unsigned Index, EVT VT, SelectionDAG &DAG,
                        const SDLoc &DL);
SDValue buildFAURamHighWord(ArrayRef<const char *> Names, unsigned Index, EVT VT,
                            SelectionDAG &DAG, const SDLoc &DL);

/// The physical register of a special-register kind, recorded as read by
/// MF. A kind the core has no register for (kind 9 without "mallocedidvs")
/// is reported as an internal error and gives no register.
MCRegister useSpecialRegister(MachineFunction &MF, int Kind);

/// The nearest fragment test (alpha test, depth or stencil emit) up the
/// chain from Chain, passing over discards; null when the chain has none.
SDNode *findFragmentTestInChain(SDValue Chain);

/// A CopyFromReg of the special register of Kind for the intrinsic node
/// Op: value result 0, chain result 1. The cumulative coverage (kind 3),
/// read by a chained intrinsic after a fragment test, is read from the
/// physical register so that it reflects the test; everything else from a
/// live-in. A kind without a register gives UNDEF and Op's chain.
SDValue readSpecialRegister(SDValue Op, SelectionDAG &DAG, int Kind);
/// The same, seen as v2i16.
SDValue readSpecialRegisterV2I16(SDValue Op, SelectionDAG &DAG, int Kind);

/// Reads the constant operand Index of an intrinsic node into Value; reports
/// an error naming the intrinsic and answers false when it is not a constant.
bool readConstantOperand(SDValue Op, unsigned Index, unsigned IntrinsicID, SelectionDAG &DAG,
                         uint64_t &Value);

/// The replacement of a uniform or system-value intrinsic node (chained or
/// not): its value, merged with the chain for a chained node. Empty for any
/// other intrinsic. An operand read as a constant that is not one, or a
/// uniform word past the last, is reported as an error and read as UNDEF.
SDValue lowerSystemValueIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID);

} // namespace Sarvoth
} // namespace llvm

#endif

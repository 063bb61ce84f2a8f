//===- SarvothCallingConv.h - Where arguments and results go ----*- C++ -*-===//
//
// Three assignment functions. Kernels and "__entry" functions read their
// arguments from the fast-access uniform RAM (FAU RAM), which the driver
// fills before a launch; every other function receives its arguments in the
// first general registers and on the stack, and returns values in r0, d0,
// the first 96-bit tuples or the first two 128-bit tuples.
//
// FAU RAM is addressed here in 32-bit slots: slot s is half s % 2 of 64-bit
// word s / 2. Arguments take slots 26 to 255 in order; a value of 33 to 64
// bits starts on an even slot, a wider one takes ceil(bits / 32) slots from
// an even slot. An FAU location is a custom location whose register field
// holds a location word (see SarvothFAULocation).
//
// All three first promote i8 and i16 to i32 (sign- or zero-extended as the
// argument's flags say, else any-extended) and f16 to f32.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHCALLINGCONV_H
#define SARVOTH_SARVOTHCALLINGCONV_H

#include "llvm/CodeGen/CallingConvLower.h"
#include "llvm/CodeGen/SelectionDAGNodes.h"

namespace llvm {
class SelectionDAG;

/// The assignment state, with the two counters of the FAU-RAM convention.
class SarvothCCState : public CCState {
public:
  static constexpr unsigned FirstArgumentSlot = 26;
  static constexpr unsigned ArgumentSlotLimit = 256;

  SarvothCCState(CallingConv::ID CC, bool IsVarArg, MachineFunction &MF,
                 SmallVectorImpl<CCValAssign> &Locs, LLVMContext &Context)
      : CCState(CC, IsVarArg, MF, Locs, Context) {}

  unsigned getNextFAUSlot() const { return NextFAUSlot; }
  void setNextFAUSlot(unsigned Slot) { NextFAUSlot = Slot; }
  unsigned getFAUSlotLimit() const { return FAUSlotLimit; }

private:
  unsigned NextFAUSlot = FirstArgumentSlot;
  unsigned FAUSlotLimit = ArgumentSlotLimit;
};

/// The location word of an FAU-RAM argument: bits 0-1 its kind, for a half
/// word bit 2 the half, for consecutive slots bits 2-5 their number, and
/// from bit 6 the (first) 64-bit word.
namespace SarvothFAULocation {
enum Kind : unsigned {
  Word = 1,  ///< one whole 64-bit word
  Half = 2,  ///< one 32-bit half of a word
  Slots = 3, ///< consecutive 32-bit slots from the low half of a word
};

constexpr unsigned makeHalf(unsigned Slot) { return (Slot / 2) << 6 | (Slot % 2) << 2 | Half; }
constexpr unsigned makeWord(unsigned Slot) { return (Slot / 2) << 6 | Word; }
constexpr unsigned makeSlots(unsigned Slot, unsigned Count) {
  return (Slot / 2) << 6 | Count << 2 | Slots;
}
constexpr unsigned getKind(unsigned Location) { return Location & 3; }
constexpr unsigned getWordIndex(unsigned Location) { return Location >> 6; }
constexpr bool isHighHalf(unsigned Location) { return Location >> 2 & 1; }
constexpr unsigned getSlotCount(unsigned Location) { return Location >> 2 & 15; }
} // namespace SarvothFAULocation

/// Arguments of kernels and "__entry" functions, in FAU RAM; needs a
/// SarvothCCState. Fails for an argument that does not fit below the slot
/// limit.
bool CC_SarvothEntryPoint(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo,
                          ISD::ArgFlagsTy ArgFlags, CCState &State);

/// Arguments of every other function and of calls: r0-r15, d0-d7, the first
/// five 96-bit and the first four 128-bit tuples, then the stack; all of a
/// variadic function's or call's arguments go to the stack. A 64-bit or
/// wider register shadows the one before it in its list. Fails for a type
/// of no register size class.
bool CC_Sarvoth(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo,
                ISD::ArgFlagsTy ArgFlags, CCState &State);

/// Return values: r0, d0, the first three 96-bit or the first two 128-bit
/// tuples; never the stack.
bool RetCC_Sarvoth(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo,
                   ISD::ArgFlagsTy ArgFlags, CCState &State);

namespace Sarvoth {
/// The value of type VA's value type that a location of VA's location type
/// carries: truncated (after the extension is asserted when the sender
/// promised one) or rounded back to f16.
SDValue convertFromLocation(SelectionDAG &DAG, const SDLoc &DL, const CCValAssign &VA,
                            SDValue V);
/// V extended as VA's location asks, for the receiver's convertFromLocation.
SDValue convertToLocation(SelectionDAG &DAG, const SDLoc &DL, const CCValAssign &VA, SDValue V);
} // namespace Sarvoth

} // namespace llvm

#endif

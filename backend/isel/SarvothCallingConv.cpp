//===- SarvothCallingConv.cpp - Where arguments and results go ------------===//

#include "SarvothCallingConv.h"

#include "SarvothRegisterInfo.h"

#include "llvm/CodeGen/SelectionDAG.h"

using namespace llvm;

namespace {

/// i8 and i16 travel as i32, f16 as f32.
void promote(MVT &LocVT, CCValAssign::LocInfo &LocInfo, ISD::ArgFlagsTy ArgFlags) {
  // Only scalars change here. v2i8, v2i16 and v2f16 stay as they are because sizeClass takes them
  // whole, and a type left alone keeps the LocInfo the caller passed in.
  if (LocVT == MVT::i8 || LocVT == MVT::i16) {
    LocVT = MVT::i32;
    // For an i8 of 0x80 the receiver finds 0xFFFFFF80 under SExt and 0x00000080 under ZExt, while
    // AExt leaves the upper 24 bits unspecified.
    LocInfo = ArgFlags.isSExt()   ? CCValAssign::SExt
              : ArgFlags.isZExt() ? CCValAssign::ZExt
                                  : CCValAssign::AExt;
  } else if (LocVT == MVT::f16) {
    LocVT = MVT::f32;
    LocInfo = CCValAssign::FPExt;
  }
}

/// The register size class of a location type: 32, 64, 96 or 128; 0 for a
/// type that no register convention carries.
unsigned sizeClass(MVT VT) {
  switch (VT.SimpleTy) {
  case MVT::i32:
  case MVT::f32:
  case MVT::v2i16:
  case MVT::v2f16:
  case MVT::v2i8:
  case MVT::v4i8:
    return 32;
  case MVT::i64:
  case MVT::f64:
  case MVT::v8i8:
  case MVT::v2i32:
  // Three 16-bit elements fill only 48 bits but still need a 64-bit register: the result is the
  // width of the carrier, not of the value.
  case MVT::v3i16:
  case MVT::v4i16:
  case MVT::v3f16:
  case MVT::v4f16:
  case MVT::v2f32:
    return 64;
  case MVT::v3i32:
  case MVT::v3f32:
    return 96;
  case MVT::v16i8:
  case MVT::v8i16:
  case MVT::v4i32:
  case MVT::v2i64:
  case MVT::v8f16:
  case MVT::v4f32:
  case MVT::v2f64:
    return 128;
  default:
    // i8, i16 and f16 would land here too, so promote has to run before the class is asked for.
    return 0;
  }
}

const MCPhysReg ArgumentRegs32[] = {
    Sarvoth::R0, Sarvoth::R1, Sarvoth::R2,  Sarvoth::R3,  Sarvoth::R4,  Sarvoth::R5,
    Sarvoth::R6, Sarvoth::R7, Sarvoth::R8,  Sarvoth::R9,  Sarvoth::R10, Sarvoth::R11,
    Sarvoth::R12, Sarvoth::R13, Sarvoth::R14, Sarvoth::R15};
const MCPhysReg ArgumentRegs64[] = {Sarvoth::D0, Sarvoth::D1, Sarvoth::D2, Sarvoth::D3,
                                    Sarvoth::D4, Sarvoth::D5, Sarvoth::D6, Sarvoth::D7};
const MCPhysReg ArgumentRegs96[] = {Sarvoth::P0, Sarvoth::P1, Sarvoth::P2, Sarvoth::P3,
                                    Sarvoth::P4};
const MCPhysReg ArgumentRegs128[] = {Sarvoth::Q0, Sarvoth::Q1, Sarvoth::Q2, Sarvoth::Q3};
// Each register shadows the one before it in its list; the first, itself.
const MCPhysReg ShadowRegs64[] = {Sarvoth::D0, Sarvoth::D0, Sarvoth::D1, Sarvoth::D2,
                                  Sarvoth::D3, Sarvoth::D4, Sarvoth::D5, Sarvoth::D6};
// Runs parallel to ArgumentRegs96: AllocateReg marks the shadow at the index where it found a free
// register, so both lists need the same length and order.
const MCPhysReg ShadowRegs96[] = {Sarvoth::P0, Sarvoth::P0, Sarvoth::P1, Sarvoth::P2,
                                  Sarvoth::P3};
const MCPhysReg ShadowRegs128[] = {Sarvoth::Q0, Sarvoth::Q0, Sarvoth::Q1, Sarvoth::Q2};

} // namespace

// From a fresh state an i32 takes slot 26 and gets location 13 << 6 | 2 = 834. An i64 after it
// moves from slot 27 to 28 and gets 14 << 6 | 1 = 897. A v4i32 then starts at slot 30 with 15 << 6
// | 4 << 2 | 3 = 979 and leaves the counter at 34.
bool llvm::CC_SarvothEntryPoint(unsigned ValNo, MVT ValVT, MVT LocVT,
                                CCValAssign::LocInfo LocInfo, ISD::ArgFlagsTy ArgFlags,
                                CCState &State) {
  // The downcast is unchecked; a plain CCState has no slot counters to read.
  auto &FAU = static_cast<SarvothCCState &>(State);
  promote(LocVT, LocInfo, ArgFlags);
  uint64_t Bits = LocVT.getFixedSizeInBits();
  unsigned Slot = FAU.getNextFAUSlot();
  unsigned Location;
  if (Bits <= 32) {
    if (Slot >= FAU.getFAUSlotLimit())
      return true;
    Location = SarvothFAULocation::makeHalf(Slot);
    FAU.setNextFAUSlot(Slot + 1);
  } else {
    // An odd slot skipped here stays unused, as the counter only moves forward. Since the limit is
    // even, an even slot below it leaves room for both halves of a 64-bit value.
    Slot = alignTo(Slot, 2);
    unsigned Count = Bits <= 64 ? 2 : divideCeil(Bits, 32);
    if (Bits <= 64 ? Slot >= FAU.getFAUSlotLimit() : Slot + Count >= FAU.getFAUSlotLimit())
      return true;
    Location = Bits <= 64 ? SarvothFAULocation::makeWord(Slot)
                          : SarvothFAULocation::makeSlots(Slot, Count);
    FAU.setNextFAUSlot(Slot + Count);
  }
  // The register field holds a location word, not a physical register, so whoever reads this
  // location must treat it as custom and decode it with SarvothFAULocation.
  State.addLoc(CCValAssign::getCustomReg(ValNo, ValVT, Location, LocVT, LocInfo));
  return false;
}

bool llvm::CC_Sarvoth(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo,
                      ISD::ArgFlagsTy ArgFlags, CCState &State) {
  promote(LocVT, LocInfo, ArgFlags);
  unsigned Class = sizeClass(LocVT);
  // True means failure. It is returned before anything is allocated, so State keeps its registers
  // and stack offset.
  if (!Class)
    return true;

  if (!State.isVarArg()) {
    // AllocateReg marks a register together with all that overlap it, so the lists of different
    // classes cannot hand out the same storage twice. It yields no register once its list is used
    // up, and the argument then goes to the stack.
    MCRegister Reg;
    switch (Class) {
    case 32:
      Reg = State.AllocateReg(ArgumentRegs32);
      break;
    case 64:
      // When D0 is no longer free, D1 is taken and D0 is marked with it, so a later narrower
      // argument cannot go back into a part of D0 that was left over.
      Reg = State.AllocateReg(ArgumentRegs64, ShadowRegs64);
      break;
    case 96:
      Reg = State.AllocateReg(ArgumentRegs96, ShadowRegs96);
      break;
    default:
      Reg = State.AllocateReg(ArgumentRegs128, ShadowRegs128);
      break;
    }
    if (Reg) {
      State.addLoc(CCValAssign::getReg(ValNo, ValVT, Reg, LocVT, LocInfo));
      return false;
    }
  }

  // Once one argument of a class is on the stack, its registers are all
  // taken, so that every later argument of the class follows it.
  unsigned Offset;
  // Offsets count up from 0 with padding: an i32 gets offset 0 and an i64 after it offset 8.
  // LowerCall negates offset plus size, storing them at SP - 4 and SP - 16.
  switch (Class) {
  case 32:
    Offset = State.AllocateStack(4, Align(4), ArgumentRegs32);
    break;
  case 64:
    Offset = State.AllocateStack(8, Align(8), ArgumentRegs64);
    break;
  // A 96-bit value takes a full 16-byte slot, like a 128-bit one.
  default:
    Offset = State.AllocateStack(16, Align(16), ArgumentRegs128);
    break;
  }
  State.addLoc(CCValAssign::getMem(ValNo, ValVT, Offset, LocVT, LocInfo));
  return false;
}

// There is no stack to fall back on: with two i32 results the second finds R0 taken and the
// function returns true.
bool llvm::RetCC_Sarvoth(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo,
                         ISD::ArgFlagsTy ArgFlags, CCState &State) {
  static const MCPhysReg Regs32[] = {Sarvoth::R0};
  static const MCPhysReg Regs64[] = {Sarvoth::D0};
  static const MCPhysReg Regs96[] = {Sarvoth::P0, Sarvoth::P1, Sarvoth::P2};
  static const MCPhysReg Regs128[] = {Sarvoth::Q0, Sarvoth::Q1};
  promote(LocVT, LocInfo, ArgFlags);
  MCRegister Reg;
  switch (sizeClass(LocVT)) {
  case 32:
    Reg = State.AllocateReg(Regs32);
    break;
  case 64:
    Reg = State.AllocateReg(Regs64);
    break;
  case 96:
    Reg = State.AllocateReg(Regs96);
    break;
  case 128:
    Reg = State.AllocateReg(Regs128);
    break;
  default:
    return true;
  }
  if (!Reg)
    return true;
  State.addLoc(CCValAssign::getReg(ValNo, ValVT, Reg, LocVT, LocInfo));
  return false;
}

SDValue Sarvoth::convertFromLocation(SelectionDAG &DAG, const SDLoc &DL, const CCValAssign &VA,
                                     SDValue V) {
  EVT VT = VA.getValVT();
  switch (VA.getLocInfo()) {
  case CCValAssign::SExt:
    // The assertion lets later combines drop a repeated extension of the truncated value; it holds
    // because the sender extended by the same LocInfo in convertToLocation.
    V = DAG.getNode(ISD::AssertSext, DL, V.getValueType(), V, DAG.getValueType(VT));
    return DAG.getNode(ISD::TRUNCATE, DL, VT, V);
  case CCValAssign::ZExt:
    V = DAG.getNode(ISD::AssertZext, DL, V.getValueType(), V, DAG.getValueType(VT));
    return DAG.getNode(ISD::TRUNCATE, DL, VT, V);
  case CCValAssign::AExt:
    // Nothing is promised about the bits above the value.
    return DAG.getNode(ISD::TRUNCATE, DL, VT, V);
  case CCValAssign::FPExt:
    // The f32 holds an f16 exactly: rounding it back changes nothing.
    return DAG.getNode(ISD::FP_ROUND, DL, VT, V, DAG.getIntPtrConstant(1, DL, /*isTarget=*/true));
  default:
    return V;
  }
}

SDValue Sarvoth::convertToLocation(SelectionDAG &DAG, const SDLoc &DL, const CCValAssign &VA,
                                   SDValue V) {
  EVT LocVT = VA.getLocVT();
  switch (VA.getLocInfo()) {
  case CCValAssign::SExt:
    return DAG.getNode(ISD::SIGN_EXTEND, DL, LocVT, V);
  case CCValAssign::ZExt:
    return DAG.getNode(ISD::ZERO_EXTEND, DL, LocVT, V);
  case CCValAssign::AExt:
    // Matches the AExt case of convertFromLocation, which relies on nothing above the value.
    return DAG.getNode(ISD::ANY_EXTEND, DL, LocVT, V);
  case CCValAssign::FPExt:
    return DAG.getNode(ISD::FP_EXTEND, DL, LocVT, V);
  default:
    return V;
  }
}

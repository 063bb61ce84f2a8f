//===- CallingConvTest.cpp - Where arguments and results are placed -------===//

#include "TestTargets.h"

#include "SarvothCallingConv.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Runs the argument and return conventions over lists of value types and compares the places they
// hand out with places written by hand. assign feeds one list to a convention through a single
// calling-convention state, so a value sees the registers and stack space taken by those before
// it, and then flattens the locations into Place records. The table test walks its cases on one
// shared MachineFunction, with small helpers building the long lists. A second test puts similar
// questions to CanLowerReturn, whose answers must agree with the return cases.
enum class Convention { EntryPoint, Registers, Return };

/// One value handed to a convention: its type and extension flag.
struct Value {
  MVT VT;
  char Extension = 0; // 's' signext, 'z' zeroext
};

/// Where a value went: 'f' an FAU location word, 'r' a register, 'm' a
/// stack offset; LocInfo and location type beside.
struct Place {
  char Kind;
  // Read according to Kind: a packed word, a register number or a byte offset. The packed word
  // keeps the index of the 64-bit FAU word from bit 6 up, so a 32-bit value in slot 27 is 13 << 6
  // | 4 | 2 = 838, the 4 marking the odd slot.
  unsigned Where;
  MVT LocVT;
  CCValAssign::LocInfo Info = CCValAssign::Full;
};

// A case has no flag for an expected failure; the lengths of its lists say it. Two i32 results
// against a single place mean that the second is refused.
struct Case {
  const char *Name;
  Convention Conv;
  bool VarArg;
  std::vector<Value> Values;
  /// One place per value assigned; fewer than values when one fails.
  std::vector<Place> Places;
};

// Returns the places of the values accepted before the first refusal; AllPlaced tells whether the
// whole list went through.
std::vector<Place> assign(MachineFunction &MF, Convention Conv, bool VarArg,
                          const std::vector<Value> &Values, bool &AllPlaced) {
  SmallVector<CCValAssign, 32> Locations;
  // The state appends to Locations and remembers what is taken. Building it anew per call keeps
  // the registers of one case from leaking into the next, although the MachineFunction is shared.
  SarvothCCState State(CallingConv::C, VarArg, MF, Locations, MF.getFunction().getContext());
  CCAssignFn *Fn = Conv == Convention::EntryPoint ? CC_SarvothEntryPoint
                   : Conv == Convention::Registers ? CC_Sarvoth
                                                   : RetCC_Sarvoth;
  AllPlaced = true;
  for (unsigned I = 0; I != Values.size(); ++I) {
    ISD::ArgFlagsTy Flags;
    if (Values[I].Extension == 's')
      Flags.setSExt();
    if (Values[I].Extension == 'z')
      Flags.setZExt();
    // A CCAssignFn returns true when it could not place the value. The walk ends there, leaving
    // the earlier locations in place for the comparison.
    if (Fn(I, Values[I].VT, Values[I].VT, CCValAssign::Full, Flags, State)) {
      AllPlaced = false;
      break;
    }
  }
  std::vector<Place> Places;
  for (const CCValAssign &VA : Locations) {
    // needsCustom has to be asked first: a custom location is also a register or a stack location,
    // so the later tests would label it 'r' or 'm'.
    char Kind = VA.needsCustom() ? 'f' : VA.isRegLoc() ? 'r' : 'm';
    unsigned Where = VA.isMemLoc() ? VA.getLocMemOffset() : unsigned(VA.getLocReg());
    Places.push_back({Kind, Where, VA.getLocVT(), VA.getLocInfo()});
  }
  return Places;
}

std::vector<Value> repeat(MVT VT, unsigned Count) { return std::vector<Value>(Count, Value{VT}); }

std::vector<Value> join(std::initializer_list<std::vector<Value>> Groups) {
  std::vector<Value> All;
  for (const auto &Group : Groups)
    All.insert(All.end(), Group.begin(), Group.end());
  return All;
}

// Relies on the registers of a class being numbered consecutively: registers(Sarvoth::D0, 8,
// MVT::f64) stands for D0 to D7. The places keep the default LocInfo, Full.
std::vector<Place> registers(unsigned First, unsigned Count, MVT VT) {
  std::vector<Place> Places;
  for (unsigned I = 0; I != Count; ++I)
    Places.push_back({'r', First + I, VT});
  return Places;
}

// Takes A by value so that it can be extended and returned. Eight D registers plus three stack
// places give the eleven places of the spilling case.
std::vector<Place> operator+(std::vector<Place> A, const std::vector<Place> &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

TEST(CallingConvTest, PlacesOfArgumentsAndResults) {
  using E = Convention;
  const auto SExt = CCValAssign::SExt, ZExt = CCValAssign::ZExt, AExt = CCValAssign::AExt,
             FPExt = CCValAssign::FPExt;
  // Slots are 32 bits wide, and wider kernel values start on an even one. In the third case the
  // i16 takes slot 26, v2i32 skips slot 27 for word 14, v3f32 fills slots 30 to 32, and the f16
  // lands in slot 33, the high half of word 16.
  const Case Cases[] = {
      {"kernel (char, int, long, float4)",
       E::EntryPoint,
       false,
       {{MVT::i8, 's'}, {MVT::i32}, {MVT::i64}, {MVT::v4f32}},
       {{'f', 13 << 6 | 2, MVT::i32, SExt},
        {'f', 13 << 6 | 4 | 2, MVT::i32},
        {'f', 14 << 6 | 1, MVT::i64},
        {'f', 15 << 6 | 4 << 2 | 3, MVT::v4f32}}},
      {"kernel whose first argument is 64-bit",
       E::EntryPoint,
       false,
       {{MVT::f64}, {MVT::i32}},
       {{'f', 13 << 6 | 1, MVT::f64}, {'f', 14 << 6 | 2, MVT::i32}}},
      {"kernel: a 64-bit value after an odd slot starts a new word",
       E::EntryPoint,
       false,
       {{MVT::i16, 'z'}, {MVT::v2i32}, {MVT::v3f32}, {MVT::f16}},
       {{'f', 13 << 6 | 2, MVT::i32, ZExt},
        {'f', 14 << 6 | 1, MVT::v2i32},
        {'f', 15 << 6 | 3 << 2 | 3, MVT::v3f32},
        {'f', 16 << 6 | 4 | 2, MVT::f32, FPExt}}},
      {"kernel: 230 slots, the last 32-bit one is slot 255",
       E::EntryPoint,
       false,
       repeat(MVT::i32, 231),
       [] {
         std::vector<Place> Places;
         // Slots 26 to 255 make 230 places for 231 values, so the last value must be refused.
         for (unsigned Slot = 26; Slot != 256; ++Slot)
           Places.push_back({'f', (Slot / 2) << 6 | (Slot % 2) << 2 | 2, MVT::i32});
         return Places;
       }()},
      {"kernel: a 128-bit value reaching slot 256 does not fit",
       E::EntryPoint,
       false,
       join({repeat(MVT::i64, 113), {{MVT::v4i32}}}),
       [] {
         std::vector<Place> Places;
         // Words 13 to 125 hold the 113 i64 values. The v4i32 would need words 126 and 127, slots
         // 252 to 255, and gets no place.
         for (unsigned Word = 13; Word != 126; ++Word)
           Places.push_back({'f', Word << 6 | 1, MVT::i64});
         return Places;
       }()},
      {"function: seventeen i32, the last on the stack",
       E::Registers,
       false,
       repeat(MVT::i32, 17),
       registers(Sarvoth::R0, 16, MVT::i32) + std::vector<Place>{{'m', 0, MVT::i32}}},
      {"function (i32, i64, i32): d0 overlaps r0, d1 shadows d0",
       E::Registers,
       false,
       {{MVT::i32}, {MVT::i64}, {MVT::i32}},
       {{'r', Sarvoth::R0, MVT::i32}, {'r', Sarvoth::D1, MVT::i64}, {'r', Sarvoth::R4, MVT::i32}}},
      {"function: f16 and i8 promoted; wide classes",
       E::Registers,
       false,
       {{MVT::f16}, {MVT::i8}, {MVT::v3f32}, {MVT::v8f16}},
       {{'r', Sarvoth::R0, MVT::f32, FPExt},
        {'r', Sarvoth::R1, MVT::i32, AExt},
        {'r', Sarvoth::P1, MVT::v3f32},
        {'r', Sarvoth::Q2, MVT::v8f16}}},
      {"function: once 64-bit values spill, later ones follow",
       E::Registers,
       false,
       join({repeat(MVT::f64, 9), {{MVT::i32}, {MVT::v2f32}}}),
       registers(Sarvoth::D0, 8, MVT::f64) +
           std::vector<Place>{{'m', 0, MVT::f64}, {'m', 8, MVT::i32}, {'m', 16, MVT::v2f32}}},
      {"variadic function: everything on the stack",
       E::Registers,
       true,
       {{MVT::i32}, {MVT::i32}, {MVT::f64}, {MVT::v4f32}, {MVT::i16, 's'}},
       {{'m', 0, MVT::i32},
        {'m', 4, MVT::i32},
        {'m', 8, MVT::f64},
        {'m', 16, MVT::v4f32},
        {'m', 32, MVT::i32, SExt}}},
      {"function: a type of no size class fails", E::Registers, false, {{MVT::i32}, {MVT::i128}},
       {{'r', Sarvoth::R0, MVT::i32}}},
      {"return: two i32 do not fit", E::Return, false, {{MVT::i32}, {MVT::i32}},
       {{'r', Sarvoth::R0, MVT::i32}}},
      {"return: two v4f32 fit, a third does not",
       E::Return,
       false,
       repeat(MVT::v4f32, 3),
       {{'r', Sarvoth::Q0, MVT::v4f32}, {'r', Sarvoth::Q1, MVT::v4f32}}},
      {"return: 96-bit tuples skip the overlapping one",
       E::Return,
       false,
       repeat(MVT::v3i32, 3),
       {{'r', Sarvoth::P0, MVT::v3i32}, {'r', Sarvoth::P2, MVT::v3i32}}},
      {"return: a signext i16 in r0", E::Return, false, {{MVT::i16, 's'}},
       {{'r', Sarvoth::R0, MVT::i32, SExt}}},
  };

  auto TM = makeTargetMachine("sarvoth32", "tWOx.r0p1");
  MachineFunctionFixture Function(*TM);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    bool AllPlaced;
    std::vector<Place> Places = assign(*Function.MF, C.Conv, C.VarArg, C.Values, AllPlaced);
    // Ties the flag to the list: a convention that accepts a value without recording exactly one
    // location for it fails here.
    EXPECT_EQ(AllPlaced, Places.size() == C.Values.size());
    // Must stop the test on a mismatch, since the loop below indexes both lists with the same I.
    ASSERT_EQ(Places.size(), C.Places.size());
    for (unsigned I = 0; I != Places.size(); ++I) {
      SCOPED_TRACE("value " + std::to_string(I));
      EXPECT_EQ(Places[I].Kind, C.Places[I].Kind);
      EXPECT_EQ(Places[I].Where, C.Places[I].Where);
      EXPECT_EQ(Places[I].LocVT, C.Places[I].LocVT);
      EXPECT_EQ(Places[I].Info, C.Places[I].Info);
    }
  }
}

// CanLowerReturn answers by the return convention.
TEST(CallingConvTest, CanLowerReturnFollowsTheReturnConvention) {
  auto TM = makeTargetMachine("sarvoth32", "tWOx.r0p1");
  MachineFunctionFixture Function(*TM);
  const TargetLowering &TL = *TM->getTargetLowering();
  // Sets no extension flags, so the answers depend on the types and their order alone.
  auto outputs = [](std::vector<MVT> VTs) {
    SmallVector<ISD::OutputArg, 4> Outs;
    for (MVT VT : VTs)
      Outs.push_back(ISD::OutputArg(ISD::ArgFlagsTy(), VT, VT, true, 0, 0));
    return Outs;
  };
  LLVMContext &Context = Function.Context;
  MachineFunction &MF = *Function.MF;
  EXPECT_TRUE(TL.CanLowerReturn(CallingConv::C, MF, false, outputs({MVT::i32}), Context));
  // On a false answer the framework returns the value through memory, by a hidden pointer
  // argument, instead of calling LowerReturn with it.
  EXPECT_FALSE(TL.CanLowerReturn(CallingConv::C, MF, false, outputs({MVT::i32, MVT::i32}), Context));
  EXPECT_TRUE(TL.CanLowerReturn(CallingConv::C, MF, false, outputs({MVT::v4f32, MVT::v4f32}),
                                Context));
  EXPECT_FALSE(TL.CanLowerReturn(CallingConv::C, MF, false,
                                 outputs({MVT::v4f32, MVT::v4f32, MVT::v4f32}), Context));
  // d0, the one 64-bit return register, overlaps r0.
  EXPECT_FALSE(TL.CanLowerReturn(CallingConv::C, MF, false, outputs({MVT::i32, MVT::f64}), Context));
  // Shows that f64 by itself is returnable, so the refusal just above comes from the i32 already
  // holding r0.
  EXPECT_TRUE(TL.CanLowerReturn(CallingConv::C, MF, false, outputs({MVT::f64}), Context));
}

} // namespace

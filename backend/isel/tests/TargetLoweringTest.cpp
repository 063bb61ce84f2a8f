//===- TargetLoweringTest.cpp - The type tables of the lowering -----------===//

#include "TestTargets.h"

#include "Sarvoth.h"

#include "gtest/gtest.h"

#include <thread>
#include <vector>

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Names with and without a revision suffix are both listed, since each is a CPU string of its own.
// With two triples, the 15 names make 30 machines.
const char *const Cores[] = {"tJUx",      "tJUx.r0p0", "tJUx.r0p1", "tLUx",      "tLUx.r0p0",
                             "tQAx",      "tQAx.r0p0", "tWOx",      "tWOx.r0p0", "tWOx.r0p1",
                             "tWOx.r1p0", "tXEx",      "tXEx.r0p0", "tZIx",      "tZIx.r0p0"};

/// Every answer of a lowering that its register classes decide, for every
/// value type, against a lowering that derived them itself.
void expectSameTypeTables(const TargetLowering &Shared, const TargetLowering &Fresh,
                          const std::string &Where) {
  LLVMContext Context;
  for (MVT VT : MVT::all_valuetypes()) {
    SCOPED_TRACE(Where + " type " + std::to_string(VT.SimpleTy));
    // This is fatal because the next check asks for a register class, which exists only for a
    // legal type. A failure here leaves this helper only; the caller goes on to its next
    // comparison.
    ASSERT_EQ(Shared.isTypeLegal(VT), Fresh.isTypeLegal(VT));
    if (Fresh.isTypeLegal(VT))
      EXPECT_EQ(Shared.getRegClassFor(VT), Fresh.getRegClassFor(VT));
    EXPECT_EQ(Shared.getRepRegClassFor(VT), Fresh.getRepRegClassFor(VT));
    EXPECT_EQ(Shared.getRepRegClassCostFor(VT), Fresh.getRepRegClassCostFor(VT));
    EXPECT_EQ(Shared.getValueTypeActions().getTypeAction(VT),
              Fresh.getValueTypeActions().getTypeAction(VT));
    EXPECT_EQ(Shared.getRegisterType(VT), Fresh.getRegisterType(VT));
    EXPECT_EQ(Shared.getNumRegisters(Context, VT), Fresh.getNumRegisters(Context, VT));
    EXPECT_EQ(Shared.getTypeToTransformTo(Context, VT), Fresh.getTypeToTransformTo(Context, VT));
    // The loop covers the generic opcodes below BUILTIN_OP_END. A wrong table could differ in
    // hundreds of entries, so the first mismatch ends the comparison.
    for (unsigned Op = 0; Op != ISD::BUILTIN_OP_END; ++Op)
      ASSERT_EQ(Shared.getOperationAction(Op, VT), Fresh.getOperationAction(Op, VT)) << Op;
  }
  EXPECT_EQ(Shared.getStackPointerRegisterToSaveRestore(),
            Fresh.getStackPointerRegisterToSaveRestore());
}

// The tables a target machine's lowerings share are derived once per process;
// both lowerings of every core and pointer width answer as a freshly derived one.
TEST(TargetLoweringTest, SharedTypeTablesAnswerAsFreshOnes) {
  for (const char *Triple : {"sarvoth32", "sarvoth"}) {
    for (const char *CPU : Cores) {
      auto TM = makeTargetMachine(Triple, CPU);
      const SarvothSubtarget &ST = *TM->getSubtargetImpl();
      // The Fresh argument makes this lowering derive its own tables, which gives the shared ones
      // something independent to be measured against.
      SarvothTargetLowering Fresh(*TM, ST, SarvothTargetLowering::TypeTables::Fresh);
      std::string Where = std::string(Triple) + " " + CPU;
      expectSameTypeTables(*TM->getTargetLowering(), Fresh, Where + " machine");
      expectSameTypeTables(*ST.getTargetLowering(), Fresh, Where + " subtarget");
    }
  }
}

// A machine and its subtarget each build their lowering when first asked,
// once, over themselves: every later request, from any thread, gets that one.
TEST(TargetLoweringTest, EachLoweringIsBuiltOnceForItsOwnMachine) {
  // Both machines have the same triple and CPU, so a lowering cached by those names instead of by
  // machine would be caught at the end of the test.
  auto First = makeTargetMachine("sarvoth32", "tXEx");
  auto Second = makeTargetMachine("sarvoth32", "tXEx");
  for (SarvothTargetMachine *TM : {First.get(), Second.get()}) {
    const SarvothSubtarget &ST = *TM->getSubtargetImpl();
    constexpr unsigned NumThreads = 4;
    // Each thread writes only its own column and the main thread reads after the joins, so the
    // array needs no lock.
    const TargetLowering *Seen[2][NumThreads] = {};
    std::vector<std::thread> Threads;
    for (unsigned I = 0; I != NumThreads; ++I)
      Threads.emplace_back([&, I] {
        // Nothing in this test asks for a lowering before the threads start, so the four of them
        // can race on the first request, when it is built.
        Seen[0][I] = TM->getTargetLowering();
        Seen[1][I] = ST.getTargetLowering();
      });
    for (std::thread &Thread : Threads)
      Thread.join();
    for (unsigned I = 0; I != NumThreads; ++I) {
      // If two threads had each built a lowering, at least one stored pointer would differ from
      // the one returned now.
      EXPECT_EQ(Seen[0][I], TM->getTargetLowering());
      EXPECT_EQ(Seen[1][I], ST.getTargetLowering());
    }
    EXPECT_EQ(&TM->getTargetLowering()->getTargetMachine(), TM);
    EXPECT_EQ(&ST.getTargetLowering()->getTargetMachine(), TM);
    // The machine and its subtarget keep separate lowerings, although both refer to the same
    // machine.
    EXPECT_NE(static_cast<const TargetLowering *>(TM->getTargetLowering()), ST.getTargetLowering());
  }
  // Both machines are still alive here, so different addresses really mean different objects.
  EXPECT_NE(First->getTargetLowering(), Second->getTargetLowering());
  EXPECT_NE(First->getSubtargetImpl()->getTargetLowering(),
            Second->getSubtargetImpl()->getTargetLowering());
}

// What the register classes make of a few types, so that the comparison above
// compares derived tables and not two empty ones.
TEST(TargetLoweringTest, TypeTablesFollowTheRegisterClasses) {
  LLVMContext Context;
  auto TM = makeTargetMachine("sarvoth32", "tWOx.r0p1");
  const TargetLowering &TL = *TM->getTargetLowering();
  struct Case {
    MVT VT;
    const TargetRegisterClass *RegClass; // null: not legal
    TargetLoweringBase::LegalizeTypeAction Action;
    // This is the result of one legalization step, while RegisterType is the type reached at the
    // end.
    MVT TransformTo;
    unsigned NumRegisters;
    MVT RegisterType;
  };
  // The last row shows why both types are listed: v16i32 splits into two v8i32, and each of those
  // into two v4i32, so the first step gives v8i32 but the value takes 4 registers of v4i32. i128
  // needs one step only, to 2 registers of i64. v3i16 has 48 bits and still fills a 64-bit
  // register.
  const Case Cases[] = {
      {MVT::i32, &Sarvoth::GPRegsRegClass, TargetLoweringBase::TypeLegal, MVT::i32, 1, MVT::i32},
      {MVT::i8, &Sarvoth::GPRegsRegClass, TargetLoweringBase::TypeLegal, MVT::i8, 1, MVT::i8},
      {MVT::f16, &Sarvoth::GPRegsRegClass, TargetLoweringBase::TypeLegal, MVT::f16, 1, MVT::f16},
      {MVT::v4i8, &Sarvoth::GPRegsRegClass, TargetLoweringBase::TypeLegal, MVT::v4i8, 1, MVT::v4i8},
      {MVT::f64, &Sarvoth::GP64RegsRegClass, TargetLoweringBase::TypeLegal, MVT::f64, 1, MVT::f64},
      {MVT::v3i16, &Sarvoth::GP64RegsRegClass, TargetLoweringBase::TypeLegal, MVT::v3i16, 1,
       MVT::v3i16},
      {MVT::v3f32, &Sarvoth::GP96RegsRegClass, TargetLoweringBase::TypeLegal, MVT::v3f32, 1,
       MVT::v3f32},
      {MVT::v8f16, &Sarvoth::GP128RegsRegClass, TargetLoweringBase::TypeLegal, MVT::v8f16, 1,
       MVT::v8f16},
      {MVT::i1, nullptr, TargetLoweringBase::TypePromoteInteger, MVT::i8, 1, MVT::i8},
      {MVT::i128, nullptr, TargetLoweringBase::TypeExpandInteger, MVT::i64, 2, MVT::i64},
      {MVT::v8f32, nullptr, TargetLoweringBase::TypeSplitVector, MVT::v4f32, 2, MVT::v4f32},
      {MVT::v16i32, nullptr, TargetLoweringBase::TypeSplitVector, MVT::v8i32, 4, MVT::v4i32},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(EVT(C.VT).getEVTString());
    // The class is requested only for legal types; the others compare as null, as in the table.
    EXPECT_EQ(TL.isTypeLegal(C.VT) ? TL.getRegClassFor(C.VT) : nullptr, C.RegClass);
    EXPECT_EQ(TL.getTypeAction(Context, C.VT), C.Action);
    EXPECT_EQ(TL.getTypeToTransformTo(Context, C.VT), EVT(C.TransformTo));
    EXPECT_EQ(TL.getNumRegisters(Context, C.VT), C.NumRegisters);
    EXPECT_EQ(TL.getRegisterType(C.VT), C.RegisterType);
  }
  EXPECT_EQ(TL.getStackPointerRegisterToSaveRestore(), Register(Sarvoth::R52));
}

} // namespace

//===- TargetTransformInfoTest.cpp - The GPU's cost model -----------------===//

#include "TestTargets.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/IntrinsicInst.h"

#include "gtest/gtest.h"

#include <vector>

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Checks the costs that the target's TargetTransformInfo gives for registers, arithmetic, vector
// lanes and calls of GPU helper intrinsics. The fixture makes a sarvoth32 target machine, parses a
// module with one empty function and asks the machine for that function's cost model. The tests
// build their types in the module's own context and compare the answers with tables of expected
// costs. Calls to be priced are real instructions, inserted into the function and left there.
class CostModelTest : public ::testing::Test {
protected:
  CostModelTest()
      : TM(makeTargetMachine("sarvoth32")), Module(*TM, "define void @f() { ret void }"),
        F(*Module.M->getFunction("f")), TTI(TM->getTargetTransformInfo(F)), C(Module.Context) {}

  Type *vec(Type *Element, unsigned N) { return FixedVectorType::get(Element, N); }

  /// A call of a GPU intrinsic with these overloaded types, the result's
  /// first.
  CallInst *call(fext::gpuintr::ID Id, ArrayRef<Type *> Overloads) {
    // The parameter list of the declaration decides the arguments, so the helper serves intrinsics
    // of any operand count. The arguments can be undefined because the call is only priced, not
    // run.
    Function *Callee = fext::gpuintr::getDeclaration(*Module.M, Id, Overloads);
    EXPECT_NE(Callee, nullptr);
    // Inserting before the block's first instruction keeps the ret last, as a terminator must be.
    // Later calls land in front of earlier ones.
    IRBuilder<> B(&F.getEntryBlock().front());
    SmallVector<Value *, 2> Args;
    for (Type *T : Callee->getFunctionType()->params())
      Args.push_back(UndefValue::get(T));
    return B.CreateCall(Callee, Args);
  }

  // The declaration order matters, as members are constructed in it: Module needs *TM, F is looked
  // up in Module, TTI needs both TM and F, and C refers to Module's context.
  std::unique_ptr<SarvothTargetMachine> TM;
  ModuleFixture Module;
  Function &F;
  TargetTransformInfo TTI;
  LLVMContext &C;
};

TEST_F(CostModelTest, Registers) {
  EXPECT_EQ(TTI.getNumberOfRegisters(TTI.getRegisterClassForType(false)), 1u);
  EXPECT_EQ(TTI.getNumberOfRegisters(TTI.getRegisterClassForType(true)), 1u);
  EXPECT_EQ(TTI.getRegisterBitWidth(TargetTransformInfo::RGK_Scalar), TypeSize::getFixed(32));
  EXPECT_EQ(TTI.getRegisterBitWidth(TargetTransformInfo::RGK_FixedWidthVector), TypeSize::getFixed(128));
  // A scalable width of zero means there are no scalable vector registers.
  EXPECT_EQ(TTI.getRegisterBitWidth(TargetTransformInfo::RGK_ScalableVector), TypeSize::getScalable(0));
}

TEST_F(CostModelTest, ArithmeticThroughput) {
  Type *F32 = Type::getFloatTy(C), *F64 = Type::getDoubleTy(C);
  Type *I32 = Type::getInt32Ty(C), *I64 = Type::getInt64Ty(C);
  struct Case {
    unsigned Opcode;
    Type *Ty;
    // A 64-bit scalar costs twice its 32-bit counterpart: 4 against 2 for FAdd, 2 against 1 for
    // Add.
    int Cost;
  } Cases[] = {
      {Instruction::FAdd, F32, 2},
      {Instruction::FAdd, F64, 4},
      {Instruction::Add, I32, 1},
      {Instruction::Add, I64, 2},
      // Division is expanded on float vectors: four float divisions.
      {Instruction::FDiv, vec(F32, 4), 8},
      {Instruction::FDiv, F32, 2},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(testing::Message() << Instruction::getOpcodeName(K.Opcode) << " " << K.Cost);
    EXPECT_EQ(TTI.getArithmeticInstrCost(K.Opcode, K.Ty, TargetTransformInfo::TCK_RecipThroughput), K.Cost);
  }
  // Other cost kinds are LLVM's basic answers: a legal float addition is one
  // instruction of code size.
  EXPECT_EQ(TTI.getArithmeticInstrCost(Instruction::FAdd, F32, TargetTransformInfo::TCK_CodeSize), 1);
}

TEST_F(CostModelTest, VectorLanes) {
  Type *I32 = Type::getInt32Ty(C);
  // The cost must not depend on the lane, even one out of range: 100 is past the end of both
  // vectors, and 3 is past the end of the two doubles.
  for (unsigned Index : {0u, 3u, 100u}) {
    EXPECT_EQ(TTI.getVectorInstrCost(Instruction::ExtractElement, vec(I32, 4), Index), 0);
    EXPECT_EQ(TTI.getVectorInstrCost(Instruction::ExtractElement, vec(Type::getDoubleTy(C), 2), Index), 0);
    EXPECT_EQ(TTI.getVectorInstrCost(Instruction::InsertElement, vec(I32, 4), Index), 1);
  }
  // The element's legalisation: an i128 lane is two 64-bit values.
  EXPECT_EQ(TTI.getVectorInstrCost(Instruction::InsertElement, vec(Type::getInt128Ty(C), 2), 0), 2);
}

TEST_F(CostModelTest, HelperIntrinsicsCountResultRegisters) {
  namespace gi = fext::gpuintr;
  Type *I8 = Type::getInt8Ty(C), *I16 = Type::getInt16Ty(C), *I32 = Type::getInt32Ty(C);
  Type *F16 = Type::getHalfTy(C);
  struct Case {
    gi::ID Id;
    std::vector<Type *> Overloads;
    // The number of 32-bit registers the result fills, rounded up. Eight i8 lanes are 64 bits and
    // cost 2; three i16 lanes are 48 bits and also cost 2. For ilogb an i8 lane counts as 16 bits,
    // so three of them cost 2 instead of 1.
    int Cost;
  } Cases[] = {
      {gi::abs, {vec(I8, 4)}, 1},                  // 32 bits
      {gi::abs, {vec(I32, 4)}, 4},                 // 128 bits
      {gi::abs, {I32}, 1},                         // not a vector
      {gi::abs, {vec(I32, 1)}, 1},
      {gi::abs_diffu, {vec(I8, 8)}, 2},
      {gi::abs_diffs, {vec(I16, 4)}, 2},
      {gi::haddu, {vec(I8, 3)}, 1},                // 24 bits in one register
      {gi::hadds, {vec(I16, 3)}, 2},
      {gi::ilogb, {vec(I16, 3), vec(F16, 3)}, 2},  // 48 bits
      {gi::ilogb, {vec(I8, 2), vec(F16, 2)}, 1},   // lanes counted as 16 bits
      {gi::ilogb, {vec(I8, 3), vec(F16, 3)}, 2},
  };
  for (const Case &K : Cases) {
    CallInst *Call = call(K.Id, K.Overloads);
    ASSERT_NE(Call, nullptr);
    SCOPED_TRACE(Call->getCalledFunction()->getName().str());
    // LLVM does not know the callee as an intrinsic of its own, so the expected cost has to come
    // from the target recognising the function.
    ASSERT_EQ(Call->getCalledFunction()->getIntrinsicID(), Intrinsic::not_intrinsic);
    EXPECT_EQ(TTI.getInstructionCost(Call, TargetTransformInfo::TCK_RecipThroughput), K.Cost);
  }
  // Another GPU intrinsic and another cost kind take LLVM's answers.
  CallInst *Abs = call(gi::abs, {vec(I32, 4)});
  // 4 is the register count of a 128-bit result, so any other answer shows that the target's rule
  // was not applied.
  EXPECT_NE(TTI.getInstructionCost(Abs, TargetTransformInfo::TCK_CodeSize), 4);
  CallInst *RoundingAdd = call(gi::rhadds, {vec(I32, 4)});
  EXPECT_NE(TTI.getInstructionCost(RoundingAdd, TargetTransformInfo::TCK_RecipThroughput), 4);
}

TEST_F(CostModelTest, AnyTypeIsAnswered) {
  // Nothing here may crash; the aggregates and scalable vectors have no
  // arithmetic cost.
  std::vector<Type *> Types = {Type::getInt1Ty(C), Type::getInt128Ty(C), Type::getIntNTy(C, 7),
                               vec(Type::getInt32Ty(C), 3), vec(Type::getFloatTy(C), 5), vec(Type::getInt1Ty(C), 16),
                               vec(Type::getHalfTy(C), 3), vec(Type::getInt64Ty(C), 5), Type::getFP128Ty(C),
                               ScalableVectorType::get(Type::getInt32Ty(C), 4),
                               StructType::get(Type::getInt32Ty(C), Type::getFloatTy(C)),
                               ArrayType::get(Type::getInt8Ty(C), 4)};
  // Address space 999 stands far outside the small numbers before it, so an unexpected space has
  // to be answered too.
  for (unsigned AS : {0u, 1u, 2u, 3u, 4u, 999u})
    Types.push_back(PointerType::get(Type::getInt8Ty(C), AS));
  for (Type *Ty : Types) {
    std::string Name;
    // The temporary stream is destroyed at the end of this statement, so Name holds the full text
    // before the trace reads it.
    raw_string_ostream(Name) << *Ty;
    SCOPED_TRACE(Name);
    // Pointers and odd widths such as i7 count as priced; only the scalable vector, the struct and
    // the array must give an invalid cost.
    bool Priced = !isa<ScalableVectorType>(Ty) && !Ty->isAggregateType();
    for (unsigned Opcode : {Instruction::Add, Instruction::FAdd, Instruction::SDiv, Instruction::FRem,
                            Instruction::Xor, Instruction::LShr})
      for (auto Kind : {TargetTransformInfo::TCK_RecipThroughput, TargetTransformInfo::TCK_Latency}) {
        InstructionCost Cost = TTI.getArithmeticInstrCost(Opcode, Ty, Kind);
        // For latency it is enough that the query returns; validity is checked for throughput
        // alone.
        if (Kind == TargetTransformInfo::TCK_RecipThroughput)
          EXPECT_EQ(Cost.isValid(), Priced);
      }
    if (auto *VT = dyn_cast<VectorType>(Ty)) {
      (void)TTI.getVectorInstrCost(Instruction::InsertElement, VT, 0);
      // Only fixed integer vectors, such as three i32 lanes, go on to a call of abs; float and
      // scalable vectors stop at the lane query.
      if (VT->getElementType()->isIntegerTy() && isa<FixedVectorType>(VT))
        (void)TTI.getInstructionCost(call(fext::gpuintr::abs, {VT}), TargetTransformInfo::TCK_RecipThroughput);
    }
  }
}

} // namespace

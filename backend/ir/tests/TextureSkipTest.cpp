//===- TextureSkipTest.cpp - Texture skip flags over long dependence chains ===//
//
// The dependence walk of the texture skip pass follows operands and memory
// dependences with a worklist of its own: a lookup whose result reaches a
// derivative lookup through a chain far deeper than any stack allows must
// still be found (and keep its skip flag clear), and one that reaches it
// only through a long chain off to the side must still be flagged.
//
//===----------------------------------------------------------------------===//

#include "IRTestUtil.h"
#include "SarvothIRPasses.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

constexpr unsigned ChainLength = 200000;
constexpr uint32_t PlainLookup = 6u << 12;      // operation 6
constexpr uint32_t DerivativeLookup = 7u << 12; // operation 7, level of detail 0
constexpr uint32_t SkipFlag = 1u << 28;

uint32_t getWord(const CallInst *Lookup) {
  return uint32_t(cast<ConstantInt>(Lookup->getArgOperand(2))->getZExtValue());
}

TEST(TextureSkipTest, WalksChainsDeeperThanAnyStack) {
  LLVMContext Context;
  Module M("deep", Context);
  Type *Float = Type::getFloatTy(Context), *I32 = Type::getInt32Ty(Context);
  Function *Texture = gpuintr::getDeclaration(M, gpuintr::texture, {Float});
  ASSERT_TRUE(Texture);
  auto *F = Function::Create(FunctionType::get(Float, {Float}, false), Function::ExternalLinkage, "fragment", M);
  M.getOrInsertNamedMetadata("fragment.shaders")->addOperand(MDNode::get(Context, {ValueAsMetadata::get(F)}));
  IRBuilder<> B(BasicBlock::Create(Context, "entry", F));
  Value *U = F->getArg(0);
  auto Lookup = [&](Value *Coordinate, uint32_t Word) {
    return B.CreateCall(Texture, {Coordinate, U, ConstantInt::get(I32, Word), ConstantInt::get(I32, 0),
                                  ConstantInt::get(I32, 0)});
  };
  CallInst *Needed = Lookup(U, PlainLookup);
  CallInst *Aside = Lookup(U, PlainLookup);
  Value *Chain = Needed, *Side = Aside;
  for (unsigned I = 0; I < ChainLength; ++I) {
    Chain = B.CreateFAdd(Chain, U);
    Side = B.CreateFMul(Side, U);
  }
  CallInst *Derivative = Lookup(Chain, DerivativeLookup);
  B.CreateRet(B.CreateFAdd(Derivative, Side));
  ASSERT_FALSE(verifyModule(M, &errs()));

  legacy::PassManager PM;
  PM.add(createSarvothTextureSkipPass());
  EXPECT_TRUE(PM.run(M));
  EXPECT_EQ(getWord(Needed), PlainLookup);
  EXPECT_EQ(getWord(Aside), PlainLookup | SkipFlag);
  EXPECT_EQ(getWord(Derivative), DerivativeLookup | SkipFlag);
  EXPECT_FALSE(verifyModule(M, &errs()));
}

} // namespace

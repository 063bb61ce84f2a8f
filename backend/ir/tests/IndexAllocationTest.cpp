//===- IndexAllocationTest.cpp - Index allocation across modules ----------===//
//
// Modules parsed into one context share their uniqued symbol nodes. Index
// allocation on one module must give slots to that module's index calls
// only: the other module keeps its calls for its own run.
//
// Two lookups at one coordinate fuse only when they feed the same discard or
// none; the walk from a discard to the lookups it depends on keeps its own
// worklist, so a condition computed through a chain far deeper than any
// stack still reaches them.
//
//===----------------------------------------------------------------------===//

#include "IRTestUtil.h"
#include "SarvothIRPasses.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

constexpr const char *Shader = R"(
declare i32 @llvm.sarvoth.get.attribute.index(metadata)
declare void @use(i32)
define void @main() {
  %a = call i32 @llvm.sarvoth.get.attribute.index(metadata !0)
  call void @use(i32 %a)
  ret void
}
!0 = !{!"a", i32 1, i32 0}
)";

unsigned countIndexCalls(const Module &M) {
  unsigned Calls = 0;
  for (const Instruction &I : M.getFunction("main")->getEntryBlock())
    if (const auto *Call = dyn_cast<CallInst>(&I))
      Calls += Call->getCalledFunction()->getName() == "llvm.sarvoth.get.attribute.index";
  return Calls;
}

TEST(IndexAllocationTest, GivesSlotsOnlyInTheModuleItRunsOn) {
  LLVMContext Context;
  std::unique_ptr<Module> First = sarvoth_test::parse(Context, Shader);
  std::unique_ptr<Module> Second = sarvoth_test::parse(Context, Shader);
  ASSERT_TRUE(First && Second);
  legacy::PassManager PM;
  PM.add(createSarvothIndexAllocationPass());
  EXPECT_TRUE(PM.run(*First));
  EXPECT_EQ(countIndexCalls(*First), 0u);
  EXPECT_EQ(countIndexCalls(*Second), 1u);
  EXPECT_FALSE(verifyModule(*Second, &errs()));

  EXPECT_TRUE(PM.run(*Second));
  EXPECT_EQ(countIndexCalls(*Second), 0u);
  EXPECT_FALSE(verifyModule(*First, &errs()));
  EXPECT_FALSE(verifyModule(*Second, &errs()));
}

constexpr unsigned ChainLength = 200000;
constexpr uint32_t Plain2DLookup = 0x687410; // operation 7, 2D, level-of-detail mode 6, no indices

unsigned countCalls(const Function &F, gpuintr::ID Id) {
  unsigned Calls = 0;
  for (const Instruction &I : instructions(F))
    Calls += gpuintr::getIntrinsicID(I) == Id;
  return Calls;
}

TEST(IndexAllocationTest, DiscardsReachTheirLookupsThroughDeepChains) {
  // Lookup a feeds the discard through the long chain; b feeds it too, or
  // feeds nothing. Only lookups of one discard (or of none) pair.
  for (bool BothFeedTheDiscard : {false, true}) {
    SCOPED_TRACE(BothFeedTheDiscard ? "both feed the discard" : "only one feeds the discard");
    LLVMContext Context;
    Module M("deep", Context);
    Type *Float = Type::getFloatTy(Context), *I32 = Type::getInt32Ty(Context);
    auto *V4 = FixedVectorType::get(Float, 4);
    Function *Texture = gpuintr::getDeclaration(M, gpuintr::texture, {V4});
    Function *Discard = gpuintr::getDeclaration(M, gpuintr::discard);
    ASSERT_TRUE(Texture && Discard);
    auto *F = Function::Create(FunctionType::get(V4, {Float, Float}, false), Function::ExternalLinkage, "main", M);
    IRBuilder<> B(BasicBlock::Create(Context, "entry", F));
    auto Lookup = [&](uint32_t Slot) {
      return B.CreateCall(Texture, {F->getArg(0), F->getArg(1), B.getInt32(Plain2DLookup), ConstantInt::get(I32, Slot),
                                    ConstantInt::get(I32, Slot)});
    };
    CallInst *A = Lookup(0), *Other = Lookup(1);
    Value *Chain = B.CreateExtractElement(A, uint64_t(0));
    for (unsigned I = 0; I < ChainLength; ++I)
      Chain = B.CreateFAdd(Chain, F->getArg(1));
    if (BothFeedTheDiscard)
      Chain = B.CreateFAdd(Chain, B.CreateExtractElement(Other, uint64_t(0)));
    B.CreateCall(Discard, {B.CreateFCmpOLT(Chain, ConstantFP::get(Float, 0.0))});
    B.CreateRet(BothFeedTheDiscard ? static_cast<Value *>(A) : Other);
    ASSERT_FALSE(verifyModule(M, &errs()));

    legacy::PassManager PM;
    PM.add(createSarvothIndexAllocationPass());
    EXPECT_EQ(PM.run(M), BothFeedTheDiscard);
    EXPECT_EQ(countCalls(*F, gpuintr::dual_tex_no_frag), BothFeedTheDiscard ? 1u : 0u);
    EXPECT_EQ(countCalls(*F, gpuintr::texture), BothFeedTheDiscard ? 0u : 2u);
    EXPECT_FALSE(verifyModule(M, &errs()));
  }
}

} // namespace

//===- IndexAllocationTest.cpp - Index allocation across modules ----------===//
//
// Modules parsed into one context share their uniqued symbol nodes. Index
// allocation on one module must give slots to that module's index calls
// only: the other module keeps its calls for its own run.
//
//===----------------------------------------------------------------------===//

#include "IRTestUtil.h"
#include "SarvothIRPasses.h"

#include "llvm/IR/Instructions.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

using namespace llvm;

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

} // namespace

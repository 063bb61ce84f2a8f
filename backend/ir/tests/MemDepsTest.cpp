//===- MemDepsTest.cpp - Alias answers from the memory dependency tags ----===//
//
// The tags and scopes the pass writes are only worth what LLVM's alias
// analyses make of them: type-based and scoped-noalias analysis, asked about
// locations carrying the written metadata, must tell different tile
// locations apart and a tile access from a side effect, and must not tell
// one tile location from itself.
//
//===----------------------------------------------------------------------===//

#include "IRTestUtil.h"
#include "SarvothIRPasses.h"

#include "llvm/ADT/Triple.h"
#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/Analysis/MemoryLocation.h"
#include "llvm/Analysis/ScopedNoAliasAA.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/Analysis/TypeBasedAliasAnalysis.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Verifier.h"

#include "gtest/gtest.h"

using namespace llvm;

namespace {

constexpr const char *TileIR = R"(
declare <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32, i32, i32) nounwind readonly
declare void @llvm.sarvoth.st.tile.v4f32(<4 x float>, i32, i32, i32) nounwind argmemonly

define void @f(float addrspace(1)* %out) {
  %a = call <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32 -16776701, i32 0, i32 0)
  call void @llvm.sarvoth.st.tile.v4f32(<4 x float> %a, i32 -16776700, i32 0, i32 0)
  call void @llvm.sarvoth.st.tile.v4f32(<4 x float> %a, i32 -16776701, i32 0, i32 0)
  store float 1.0, float addrspace(1)* %out
  ret void
}
)";

TEST(MemDepsTest, WrittenMetadataSeparatesTileLocationsAndSideEffects) {
  LLVMContext Context;
  std::unique_ptr<Module> M = sarvoth_test::parse(Context, TileIR);
  ASSERT_TRUE(M);
  legacy::PassManager PM;
  PM.add(createSarvothMemDepsPass());
  PM.run(*M);
  ASSERT_FALSE(verifyModule(*M, &errs()));

  SmallVector<Instruction *, 4> Accesses;
  for (Instruction &I : instructions(*M->getFunction("f")))
    if (I.mayReadOrWriteMemory())
      Accesses.push_back(&I);
  ASSERT_EQ(Accesses.size(), 4u);
  Instruction *Tile203 = Accesses[0], *Tile204 = Accesses[1], *Tile203Again = Accesses[2], *Global = Accesses[3];

  // Every location is at one and the same address, so that only the
  // metadata can separate them.
  Value *Address = M->getFunction("f")->getArg(0);
  auto At = [&](Instruction *I) { return MemoryLocation(Address, LocationSize::precise(16), I->getAAMetadata()); };

  TargetLibraryInfoImpl TLII(Triple(M->getTargetTriple()));
  TargetLibraryInfo TLI(TLII);
  AAResults AA(TLI);
  TypeBasedAAResult TBAA;
  ScopedNoAliasAAResult ScopedNoAlias;
  AA.addAAResult(TBAA);
  AA.addAAResult(ScopedNoAlias);

  EXPECT_EQ(AA.alias(At(Tile203), At(Tile204)), AliasResult::NoAlias);
  EXPECT_EQ(AA.alias(At(Tile204), At(Global)), AliasResult::NoAlias);
  EXPECT_EQ(AA.alias(At(Global), At(Tile203)), AliasResult::NoAlias);
  EXPECT_EQ(AA.alias(At(Tile203), At(Tile203Again)), AliasResult::MayAlias);
}

} // namespace

//===- ShaderMetadataTest.cpp - Shader metadata of any shape --------------===//

#include "SarvothIRHelpers.h"
#include "ShaderMetadata.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"

#include "gtest/gtest.h"

using namespace llvm;

namespace {

std::unique_ptr<Module> parse(LLVMContext &Context, StringRef IR) {
  SMDiagnostic Error;
  std::unique_ptr<Module> M = parseAssemblyString(IR, Error, Context);
  if (!M)
    ADD_FAILURE() << Error.getMessage().str();
  return M;
}

TEST(ShaderMetadataTest, VariantFlagWords) {
  struct Case {
    const char *Text;
    std::vector<uint64_t> Words;
  };
  const Case Cases[] = {
      {"", {}},
      {"$0x100", {0x100}},
      {"$0x100$0x2", {0x100, 0x2}},
      {"$0xFFFFFFFFFFFFFFFF", {~0ull}},
      {"$0xabcDEF", {0xabcdef}},
      {"$0x0000000000000001", {1}},
      {"$0x10000000000000000", {}},   // 17 digits: too wide
      {"$0x", {}},                    // no digits
      {"$0xg1", {}},                  // not hexadecimal
      {"$100", {}},                   // no 0x
      {"0x100", {}},                  // no $
      {"junk$0x5", {0x5}},            // the malformed head is skipped
      {"$0x1$$0x2$0xz$0x3", {1, 2, 3}},
      {"$0x1 ", {}},                  // trailing space
  };
  for (const Case &C : Cases) {
    SmallVector<uint64_t, 4> Words;
    parseVariantFlagWords(C.Text, Words);
    EXPECT_EQ(std::vector<uint64_t>(Words.begin(), Words.end()), C.Words) << C.Text;
  }
}

TEST(ShaderMetadataTest, AttachmentsOfAnyShapeReadAsAbsentWhenMalformed) {
  LLVMContext Context;
  auto M = parse(Context, R"(
define void @flags() !target_variants_flags !0 !feature_set !10 { ret void }
define void @two() !target_variants_flags !1 !feature_set !11 { ret void }
define void @notstring() !target_variants_flags !2 !feature_set !12 { ret void }
define void @empty() !target_variants_flags !3 !feature_set !3 { ret void }
define void @wide() !feature_set !13 { ret void }
define void @none() { ret void }
!0 = !{!"$0x100"}
!1 = !{!"$0x2$0x40"}
!2 = !{i32 256}
!3 = !{}
!10 = !{i32 2}
!11 = !{i32 8388608}
!12 = !{!"2"}
!13 = !{i128 4}
)");
  ASSERT_TRUE(M);
  struct Case {
    const char *Function;
    uint64_t Mask;
    uint32_t Features;
  };
  const Case Cases[] = {
      {"flags", 0x100, 2},   {"two", 0x42, 1u << 23}, {"notstring", 0, 0},
      {"empty", 0, 0},       {"wide", 0, 0},           {"none", 0, 0},
  };
  for (const Case &C : Cases) {
    const Function &F = *M->getFunction(C.Function);
    EXPECT_EQ(getTargetVariantsMask(F), C.Mask) << C.Function;
    EXPECT_EQ(getFunctionFeatureSet(F), C.Features) << C.Function;
  }
  // Features 1 and 23 are present in the module; 2 and 24 are not asked for
  // or not present; numbers from 29 up are never reported.
  EXPECT_EQ(collectModuleFeatures(*M, {1, 23, 24, 25}), (1u << 1) | (1u << 23));
  EXPECT_EQ(collectModuleFeatures(*M, {2, 3, 30, 64}), 0u);
}

TEST(ShaderMetadataTest, NamedListMembership) {
  LLVMContext Context;
  auto M = parse(Context, R"(
define void @k() { ret void }
define void @other() { ret void }
@g = global i32 0
!opencl.kernels = !{!0, !1, !2, !3}
!empty.list = !{}
!0 = !{}
!1 = !{!"k"}
!2 = !{i32* @g}
!3 = !{void ()* @k, !"more"}
)");
  ASSERT_TRUE(M);
  const NamedMDNode *Kernels = M->getNamedMetadata("opencl.kernels");
  EXPECT_TRUE(isInNamedMDList(M->getFunction("k"), Kernels));
  EXPECT_FALSE(isInNamedMDList(M->getFunction("other"), Kernels));
  EXPECT_TRUE(isInNamedMDList(M->getNamedGlobal("g"), Kernels));
  EXPECT_FALSE(isInNamedMDList(M->getFunction("k"), M->getNamedMetadata("empty.list")));
  EXPECT_FALSE(isInNamedMDList(M->getFunction("k"), nullptr));
}

} // namespace

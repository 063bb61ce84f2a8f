//===- GpuTargetTest.cpp - The GPU's front-end target description ---------===//

#include "frontend_ext/GpuTarget.h"

#include "clang/Basic/Diagnostic.h"
#include "clang/Basic/DiagnosticIDs.h"
#include "clang/Basic/DiagnosticOptions.h"
#include "clang/Basic/TargetInfo.h"
#include "clang/Basic/TargetOptions.h"

#include "gtest/gtest.h"

using namespace fext;

namespace {

// Runs the adjustment on both pointer widths. adjustGpuTarget changes the target in place, so each
// triple gets a freshly created TargetInfo.
TEST(GpuTargetTest, SixtyFourBitAtomicsAreInline) {
  for (const char *Triple : {"spir", "spir64"}) {
    SCOPED_TRACE(Triple);
    clang::DiagnosticsEngine Diags(new clang::DiagnosticIDs(), new clang::DiagnosticOptions(),
                                   new clang::IgnoringDiagConsumer());
    auto Options = std::make_shared<clang::TargetOptions>();
    Options->Triple = Triple;
    llvm::IntrusiveRefCntPtr<clang::TargetInfo> Target = clang::TargetInfo::CreateTargetInfo(Diags, Options);
    ASSERT_TRUE(Target);
    // Read before the adjustment, since afterwards the stock width can no longer be asked for.
    unsigned StockWidth = Target->getMaxAtomicInlineWidth();
    adjustGpuTarget(*Target);
    EXPECT_EQ(Target->getMaxAtomicPromoteWidth(), 64u);
    EXPECT_EQ(Target->getMaxAtomicInlineWidth(), 64u);
    // 8-byte atomics that were library calls on the stock description are inline now.
    EXPECT_TRUE(Target->hasBuiltinAtomic(64, 64));
    // The limit stops at 64 bits: a 16-byte atomic is still not inline.
    EXPECT_FALSE(Target->hasBuiltinAtomic(128, 128));
    // A stock width of 64 already would make the two values equal, so the difference is checked
    // just for narrower ones.
    if (StockWidth < 64)
      EXPECT_NE(StockWidth, Target->getMaxAtomicInlineWidth());
  }
}

TEST(GpuTargetTest, PredefinedMacrosOutsideGnuMode) {
  // The whole text is compared, so the order of the macros and the final newline count too.
  EXPECT_EQ(getGpuTargetMacros(GpuArch::Sarvoth),
            "#define __sarvoth 1\n#define __sarvoth__ 1\n#define sarvoth_ 1\n#define __SARVOTH__ 1\n");
  EXPECT_EQ(getGpuTargetMacros(GpuArch::Sarvoth32), getGpuTargetMacros(GpuArch::Sarvoth))
      << "no macro tells the two pointer widths apart";
  EXPECT_EQ(getGpuTargetMacros(GpuArch::OpenCL64),
            "#define __opencl64 1\n#define __opencl64__ 1\n#define __OPENCL64__ 1\n");
  // An unknown architecture yields empty text, not an error.
  EXPECT_EQ(getGpuTargetMacros(GpuArch::Unknown), "");
}

} // namespace

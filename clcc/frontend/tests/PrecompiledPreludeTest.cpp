//===- PrecompiledPreludeTest.cpp - The prelude read back precompiled -----===//

#include "FrontendTestUtil.h"
#include "PrecompiledPrelude.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace clcc;

// Uses what only the prelude gives: type names, limits, the shared header,
// built-ins whose declarations depend on prelude types, and the extension
// state the prelude leaves (printf needs cl_zov_printf, which the prelude
// enables from OpenCL C 1.2 on).
const char Program[] = R"(
kernel void k(global uint *out, global float4 *v, global size_t *s) {
  size_t id = get_global_id(0);
  uchar4 c = (uchar4)(1, 2, 3, 4);
  out[id] = UINT_MAX - c.x + CLK_ADDRESS_CLAMP;
  v[id] = vload4(0, (global float *)v) * M_PI_F;
#if __OPENCL_C_VERSION__ >= CL_VERSION_2_0
  s[0] = sizeof(ndrange_t);
#endif
#ifdef FROM_BUILD
  out[1] = FROM_BUILD;
#endif
  printf("%d\n", (int)id);
}
)";

std::string printModule(const llvm::Module &M) {
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  M.print(OS, nullptr);
  return OS.str();
}

// A build macro named in the prelude (with the value it has there) keeps the
// prelude in text form; the module must be the same either way.
TEST(PrecompiledPreludeTest, SameModuleAsTheTextPrelude) {
  for (const char *Version : {"-cl-std=CL1.2", "-cl-std=CL2.0", "-cl-std=CL1.2 -cl-zov-svm"}) {
    SCOPED_TRACE(Version);
    const std::string Options = std::string(Version) + " -DFROM_BUILD=7";
    // A context each, so that both modules name their types alike.
    llvm::LLVMContext FirstContext, SecondContext;
    Compilation Precompiled = compileProgram(FirstContext, Program, Options);
    Compilation Text = compileProgram(SecondContext, Program, Options + " -DCL_VERSION_1_0=100");
    ASSERT_EQ(Precompiled.Status, 0) << Precompiled.Log;
    ASSERT_EQ(Text.Status, 0) << Text.Log;
    EXPECT_EQ(Precompiled.Log, Text.Log);
    const std::string First = printModule(*Precompiled.Module);
    EXPECT_NE(First.find("store i32 7"), std::string::npos);
    EXPECT_EQ(First, printModule(*Text.Module));
  }
}

// One entry per set of settings, reused by the next compilation with them.
TEST(PrecompiledPreludeTest, OneEntryPerSettings) {
  clearPrecompiledPreludes();
  llvm::LLVMContext Context;
  ASSERT_EQ(compileProgram(Context, Program, "-cl-std=CL1.2").Status, 0);
  EXPECT_EQ(getPrecompiledPreludeCount(), 1u);
  ASSERT_EQ(compileProgram(Context, Program, "-cl-std=CL1.2 -DFROM_BUILD=1").Status, 0);
  EXPECT_EQ(getPrecompiledPreludeCount(), 1u);
  ASSERT_EQ(compileProgram(Context, Program, "-cl-std=CL2.0").Status, 0);
  ASSERT_EQ(compileProgram(Context, Program, "-cl-std=CL1.2 -cl-fast-relaxed-math").Status, 0);
  ASSERT_EQ(compileProgram(Context, Program, "-cl-std=CL1.2 -Werror").Status, 0);
  ASSERT_EQ(compileProgram(Context, "kernel void k(global ulong *p) { *p = sizeof(uchar4); }", "", {}, 64).Status, 0);
  EXPECT_EQ(getPrecompiledPreludeCount(), 5u);
}

// Build macros the prelude could read differently keep it in text form, so
// they act as they always did.
TEST(PrecompiledPreludeTest, BuildMacrosThatReachThePrelude) {
  llvm::LLVMContext Context;
  // The prelude's own definition comes last and wins, with clang's warning.
  Compilation Redefined = compileProgram(Context, "kernel void k(global uint *p) { *p = UINT_MAX; }",
                                         "-DUINT_MAX=5 -Werror");
  EXPECT_EQ(Redefined.Status, 60);
  EXPECT_NE(Redefined.Log.find("'UINT_MAX' macro redefined"), std::string::npos) << Redefined.Log;
  // A function-like macro and one the prelude never names.
  Compilation Unrelated = compileProgram(Context, "kernel void k(global uint *p) { *p = TWICE(MINE); }",
                                         "-DTWICE(x)=((x)*2) -DMINE=21");
  ASSERT_EQ(Unrelated.Status, 0) << Unrelated.Log;
  EXPECT_NE(printModule(*Unrelated.Module).find("store i32 42"), std::string::npos);
}

// A damaged entry never reaches clang unnoticed: one whose bytes no longer
// match is parsed as text, one that clang cannot read gives an error; either
// way the entry goes and the next compilation makes a new one.
TEST(PrecompiledPreludeTest, DamagedEntries) {
  clearPrecompiledPreludes();
  llvm::LLVMContext Context;
  ASSERT_EQ(compileProgram(Context, Program).Status, 0);

  damagePrecompiledPreludes(PreludeDamage::FlippedByte);
  Compilation Flipped = compileProgram(Context, Program);
  EXPECT_EQ(Flipped.Status, 0) << Flipped.Log;
  EXPECT_EQ(Flipped.Log, "");
  ASSERT_EQ(compileProgram(Context, Program).Status, 0);

  damagePrecompiledPreludes(PreludeDamage::ResealedTruncation);
  Compilation Truncated = compileProgram(Context, Program);
  EXPECT_EQ(Truncated.Status, 60);
  EXPECT_NE(Truncated.Log.find("Failed to read the precompiled prelude"), std::string::npos) << Truncated.Log;

  Compilation Again = compileProgram(Context, Program);
  EXPECT_EQ(Again.Status, 0) << Again.Log;
  clearPrecompiledPreludes();
}

} // namespace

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

// The typedefs the analyser declares for OpenCL C 2.0 by itself (and again in
// every compilation) mean the same with the prelude read precompiled: used,
// shadowed inside a body, and redeclared with another type at file scope.
TEST(PrecompiledPreludeTest, AnalyserTypedefsAsWithTheTextPrelude) {
  struct Case {
    const char *Source;
    int Status;
  } Cases[] = {
      {R"(kernel void k(global atomic_int *a, global atomic_uint *u, global atomic_float *f, global atomic_flag *g,
                global atomic_long *l, global atomic_ulong *ul, global atomic_intptr_t *ip,
                global atomic_uintptr_t *up, global atomic_size_t *sz, global atomic_ptrdiff_t *pd,
                global int *out, local int *scratch, read_only pipe int in) {
  atomic_store(a, 1);
  atomic_fetch_add(u, 2u);
  atomic_store(f, 0.5f);
  atomic_flag_test_and_set(g);
  atomic_fetch_or(l, 4l);
  atomic_fetch_xor(ul, 8ul);
  atomic_load(ip);
  atomic_load(up);
  atomic_load(sz);
  atomic_load(pd);
  reserve_id_t r = reserve_read_pipe(in, 1);
  queue_t q = get_default_queue();
  clk_event_t e;
  event_t copy = async_work_group_copy(scratch, out + 4, 4, 0);
  wait_group_events(1, &copy);
  out[0] = is_valid_reserve_id(r) + (int)sizeof(sampler_t);
}
)",
       0},
      {R"(kernel void k(global int *out) {
  typedef float atomic_int;
  atomic_int x = 1.5f;
  out[0] = (int)(x * 2);
}
)",
       0},
      // Another type: an error; the same type: a warning.
      {"typedef int atomic_int;\nkernel void k(global int *out) { out[0] = sizeof(atomic_int); }\n", 60},
      {"typedef atomic_int atomic_int;\nkernel void k(global atomic_int *a) { atomic_store(a, 3); }\n", 0},
  };
  for (const Case &Case : Cases) {
    const char *Source = Case.Source;
    SCOPED_TRACE(Source);
    llvm::LLVMContext FirstContext, SecondContext;
    Compilation Precompiled = compileProgram(FirstContext, Source, "-cl-std=CL2.0");
    Compilation Text = compileProgram(SecondContext, Source, "-cl-std=CL2.0 -DCL_VERSION_1_0=100");
    EXPECT_EQ(Text.Status, Case.Status) << Text.Log;
    EXPECT_EQ(Precompiled.Status, Text.Status);
    EXPECT_EQ(Precompiled.Log, Text.Log);
    ASSERT_EQ(bool(Precompiled.Module), bool(Text.Module));
    if (Text.Module)
      EXPECT_EQ(printModule(*Precompiled.Module), printModule(*Text.Module));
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

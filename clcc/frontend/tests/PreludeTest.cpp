//===- PreludeTest.cpp - The text every program is compiled after ---------===//

#include "FrontendTestUtil.h"
#include "clcc/frontend/Prelude.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

#include <iterator>

using namespace clcc;
using namespace llvm;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

TEST(PreludeTest, LayoutFollowsSettings) {
  StringRef Embedded = getEmbeddedHeaderText();
  // These typedefs are expected with the default pointer width only. The 64-bit case below expects
  // none.
  const std::string SizeTypedefs =
      "typedef unsigned int size_t; typedef signed int intptr_t; typedef unsigned int uintptr_t;\n";

  // The defaults mean OpenCL C 1.2 with 32-bit sizes, as the expected CL_VERSION_1_2 and unsigned
  // int size_t show.
  PreludeSettings Cl12;
  std::string Text = buildPreludeText("#define M 1\n", Cl12);
  EXPECT_EQ(Text, "#define M 1\n"
                  "#define __OPENCL_VERSION__ CL_VERSION_2_0\n"
                  "#define __OPENCL_C_VERSION__ CL_VERSION_1_2\n" +
                      SizeTypedefs + Embedded.str() + "#pragma OPENCL EXTENSION cl_zov_printf : enable\n");

  PreludeSettings Cl11;
  Cl11.ClVersion = 110;
  Cl11.PointerWidth = 64;
  Cl11.Cl20Atomics = true;
  Text = buildPreludeText("", Cl11);
  EXPECT_EQ(Text, "#define __OPENCL_VERSION__ CL_VERSION_2_0\n"
                  "#define __OPENCL_C_VERSION__ CL_VERSION_1_1\n"
                  "#define __CLCC_ENABLE_CL20_ATOMICS__\n" +
                      Embedded.str());

  PreludeSettings Cl20;
  Cl20.ClVersion = 200;
  Cl20.DoublePrecision = true;
  Text = buildPreludeText("", Cl20);
  EXPECT_THAT(Text, HasSubstr("#define __OPENCL_C_VERSION__ CL_VERSION_2_0\n"));
  EXPECT_THAT(Text, HasSubstr(Embedded.str() + "#pragma OPENCL EXTENSION cl_zov_printf : enable\n"
                                               "#pragma OPENCL EXTENSION cl_khr_fp64 : enable\n"));
}

TEST(PreludeTest, StoredTexts) {
  StringRef Embedded = getEmbeddedHeaderText();
  StringRef Shared = getSharedHeaderText();
  // The version numbers must stand before the shared header, so that they are already defined when
  // its text is read.
  EXPECT_THAT(Embedded.str(), StartsWith("#define CL_VERSION_1_0 100\n#define CL_VERSION_1_1 110\n"
                                         "#define CL_VERSION_1_2 120\n#define CL_VERSION_2_0 200\n" +
                                         Shared.str()));
  EXPECT_THAT(Shared.str(), StartsWith("#ifndef VESK_CLCC_SHARED_H_\n"));
  // Five-element vectors belong to the library header alone; TypeNamesPerVersion checks the same
  // from a program's side, where int5 must not compile.
  EXPECT_THAT(Embedded.str(), Not(HasSubstr("float5")));

  StringRef Library = getBuiltinLibraryHeaderText();
  EXPECT_THAT(Library.str(), StartsWith(Shared.str()));
  // The space put before each name keeps a longer name from satisfying a shorter one: without it,
  // "uchar5" would also match the search for "char5", and "uint5" the one for "int5".
  for (const char *Type : {"half5", "double5", "float5", "char5", "uchar5", "short5", "ushort5", "int5", "uint5",
                           "long5", "ulong5"})
    EXPECT_THAT(Library.str(), HasSubstr(std::string(" ") + Type + " __attribute__((ext_vector_type(5)));"));
  EXPECT_THAT(Library.str(), HasSubstr("#define __uniform __attribute__((address_space(999)))"));
}

/// A program that compiles only when every condition, joined by " && ",
/// holds at compile time (one array type per condition).
std::string checkProgram(const std::string &Conditions, const std::string &Prefix = "") {
  std::string Program = Prefix + "\n";
  StringRef Rest = Conditions;
  for (unsigned Index = 0; !Rest.empty(); ++Index) {
    StringRef Condition;
    // Each pass cuts off the text before the next separator; after the last condition Rest is
    // empty and the loop ends. For "A == 1 && B == 2" this yields check0 and check1. A condition
    // can't contain " && " itself, since it would be cut in two there.
    std::tie(Condition, Rest) = Rest.split(" && ");
    // A false condition gives the array the size -1, which is a compile error, and the number in
    // the name tells which condition failed.
    Program += "typedef char check" + std::to_string(Index) + "[(" + Condition.str() + ") ? 1 : -1];\n";
  }
  return Program + "kernel void k(global int *p) { p[0] = 1; }\n";
}

// One build and whether it must succeed. Compiles comes last and has a default, so a case expected
// to succeed can leave it out.
struct ProgramCase {
  const char *Options;
  std::string Program;
  bool Compiles = true;
};

void runCases(const std::vector<ProgramCase> &Cases) {
  for (const ProgramCase &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Options) + "\n" + Case.Program);
    // A fresh context for each case, declared before the compilation so that it outlives the
    // module created in it.
    LLVMContext Context;
    Compilation C = compileProgram(Context, Case.Program, Case.Options);
    // Any non-zero status counts as a failed build, so a case that must fail doesn't pin down
    // which error it gets.
    EXPECT_EQ(C.Status == 0, Case.Compiles) << C.Log.substr(0, 2000);
    // Success also demands an empty log, so a mere warning, from the prelude or the program, fails
    // the case. Cutting the log to 2000 characters only limits the output on failure; the cut text
    // is empty exactly when the log is.
    if (Case.Compiles)
      EXPECT_EQ(C.Log.substr(0, 2000), "") << "the prelude compiles without a diagnostic";
  }
}

// __OPENCL_VERSION__ is 200 whatever -cl-std says, while __OPENCL_C_VERSION__ follows the option.
TEST(PreludeTest, VersionMacros) {
  runCases({
      {"-cl-std=CL1.1", checkProgram("__OPENCL_VERSION__ == 200 && __OPENCL_C_VERSION__ == 110"), true},
      {"-cl-std=CL1.2", checkProgram("__OPENCL_VERSION__ == CL_VERSION_2_0 && __OPENCL_C_VERSION__ == 120"), true},
      {"-cl-std=CL2.0", checkProgram("__OPENCL_C_VERSION__ == CL_VERSION_2_0 && CL_VERSION_1_0 == 100"), true},
  });
}

// Where the condition is just "1", the check holds trivially and the prefix alone decides whether
// the program compiles. The sizes assume the default 32-bit pointers, hence 4 for ptrdiff_t and
// intptr_t; float3 takes 16 bytes because a three-element vector is laid out like a four-element
// one.
TEST(PreludeTest, TypeNamesPerVersion) {
  runCases({
      // Scalars, vectors and the compiler's aliases exist everywhere.
      {"-cl-std=CL1.1",
       checkProgram("sizeof(uchar) == 1 && sizeof(ushort) == 2 && sizeof(uint) == 4 && sizeof(ulong) == 8 && "
                    "sizeof(float3) == 16 && sizeof(ulong16) == 128 && sizeof(char2) == 2 && "
                    "sizeof(__clcc_int) == 4 && sizeof(__clcc_long) == 8 && sizeof(__clcc_block_t) == 4 && "
                    "sizeof(ptrdiff_t) == 4 && sizeof(intptr_t) == 4 && sizeof(uintptr_t) == 4 && "
                    "sizeof(cl_mem_fence_flags) == 4")},
      {"-cl-std=CL1.1", checkProgram("1", "typedef double4 missing;"), false},
      {"-cl-std=CL1.1", checkProgram("1", "typedef int5 missing;"), false},
      {"-cl-std=CL1.2", checkProgram("1", "#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n"
                                          "typedef half8 h8; typedef __clcc_half h;"),
       true},
      // Images: 2D everywhere, 1D and arrays from 1.2, depth and read-write from 2.0.
      {"-cl-std=CL1.1", "kernel void k(__clcc_image2d_ro_t a, __clcc_image2d_wo_t b, __clcc_image3d_ro_t c) {}",
       true},
      {"-cl-std=CL1.1", "kernel void k(__clcc_image1d_ro_t a) {}", false},
      {"-cl-std=CL1.2", "kernel void k(__clcc_image1d_buffer_ro_t a, __clcc_image2d_array_wo_t b, "
                        "__clcc_image3d_wo_t c) {}",
       true},
      {"-cl-std=CL1.2", "kernel void k(__clcc_image2d_rw_t a) {}", false},
      {"-cl-std=CL1.2", "kernel void k(__clcc_image2d_depth_ro_t a) {}", false},
      {"-cl-std=CL2.0", "kernel void k(__clcc_image2d_depth_ro_t a, __clcc_image2d_array_depth_rw_t b, "
                        "__clcc_image3d_rw_t c, __clcc_pipe_t d) {}",
       true},
      {"-cl-std=CL2.0", "kernel void k(write_only image3d_t a) {}", true},
      // ndrange_t belongs to OpenCL C 2.0; a 1.2 program may declare its own.
      {"-cl-std=CL1.2", checkProgram("1", "typedef struct { int d; } ndrange_t;"), true},
      {"-cl-std=CL2.0", checkProgram("sizeof(ndrange_t) == 40 && sizeof(__reserve_id_t) == 12 && "
                                     "sizeof(__pipe_t) == 44 && sizeof(clk_profiling_info) == 4 && "
                                     "CLK_ENQUEUE_FLAGS_WAIT_WORK_GROUP == 2 && CL_QUEUED == 3")},
      {"-cl-std=CL2.0", checkProgram("1", "typedef struct { int d; } ndrange_t;"), false},
  });
}

TEST(PreludeTest, Atomics) {
  // The prefix function uses the atomic types as parameters in two address spaces, besides the
  // sizes and values in the conditions. The same program runs with all four option sets, so only
  // the options can change the result: 1.2 needs -cl-zov-svm, 2.0 does not.
  const std::string Atomics = checkProgram(
      "memory_order_seq_cst == 5 && memory_scope_all_svm_devices == 3 && ATOMIC_FLAG_INIT == 0 && "
      "sizeof(atomic_int) == 4 && sizeof(atomic_flag) == 4 && sizeof(atomic_ulong) == 8 && "
      "sizeof(atomic_size_t) == 4",
      "void f(global atomic_int *counter, local atomic_flag *flag) { memory_order o = memory_order_relaxed; }");
  runCases({
      {"-cl-std=CL1.2", Atomics, false},
      {"-cl-std=CL1.2 -cl-zov-svm", Atomics, true},
      {"-cl-std=CL2.0", Atomics, true},
      {"-cl-std=CL2.0 -cl-zov-svm", Atomics, true},
  });
}

// INT_MIN is compared with -2147483647 - 1 because 2147483648 doesn't fit an int before the minus
// is applied. The failing 1.2 cases show that double constants are unavailable without double
// precision and that CLK_DEPTH arrives with 2.0.
TEST(PreludeTest, IntegerConstants) {
  runCases({
      {"-cl-std=CL1.2",
       checkProgram("(CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP | CLK_FILTER_NEAREST) == 138 && "
                    "CLK_FILTER_LINEAR == 256 && CLK_FLOAT == 14 && CLK_UNORM_INT_101010 == 6 && CLK_RGBx == 12 && "
                    "CLK_IMAGE_MEM_FENCE == 4 && CHAR_MIN == -128 && INT_MIN == -2147483647 - 1 && "
                    "LONG_MIN < 0 && ULONG_MAX == 0xffffffffffffffffUL && UINT_MAX == 4294967295u && "
                    "FP_ILOGB0 == 0x80000000 && FLT_MAX_10_EXP == 38 && FLT_MIN_EXP == -125 && "
                    "FLT_MANT_DIG == 24 && HALF_MANT_DIG == 11")},
      {"-cl-std=CL1.2", checkProgram("1", "#ifdef HUGE_VAL\n#error\n#endif\nconstant float f = HUGE_VALF;"), true},
      {"-cl-std=CL1.2", checkProgram("1", "constant double d = M_PI;"), false},
      {"-cl-std=CL1.2", checkProgram("1", "int v = CLK_DEPTH;"), false},
      {"-cl-std=CL2.0", checkProgram("CLK_DEPTH == 13 && CLK_ABGR == 19 && CLK_sRGBA == 17")},
  });
}

TEST(PreludeTest, FloatingPointConstants) {
  // The float constants are the floats nearest to the exact values.
  const char *Source = R"(
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
constant float F[] = {M_PI_F, M_E_F, M_LN2_F, M_SQRT2_F, M_SQRT1_2_F, M_1_PI_F, M_2_SQRTPI_F, M_LOG10E_F,
                      FLT_MAX, FLT_MIN, FLT_EPSILON, MAXFLOAT, HUGE_VALF};
constant half H[] = {M_PI_H, HALF_MAX, HALF_EPSILON, M_SQRT1_2_H, M_LOG2E_H};
kernel void k(global float *p, int i) { p[0] = F[i] + H[i]; }
)";
  // Hexadecimal floats give every bit of the expected value, so the comparison below can be exact
  // instead of within a tolerance. The order must follow that of F in the source.
  const float ExpectedF[] = {0x1.921fb6p1f, 0x1.5bf0a8p1f,  0x1.62e430p-1f, 0x1.6a09e6p0f, 0x1.6a09e6p-1f,
                             0x1.45f306p-2f, 0x1.20dd76p0f, 0x1.bcb7b2p-2f, 0x1.fffffep127f, 0x1.0p-126f,
                             0x1.0p-23f,     0x1.fffffep127f, __builtin_inff()};
  // Halves are listed as bit patterns. For M_PI_H, 0x4248 has exponent field 16 and fraction 584,
  // which is 2 * (1 + 584/1024) = 3.140625.
  const uint16_t ExpectedH[] = {0x4248, 0x7bff, 0x1400, 0x39a8, 0x3dc5};
  LLVMContext Context;
  Compilation C = compileProgram(Context, Source);
  ASSERT_EQ(C.Status, 0) << C.Log;
  EXPECT_EQ(C.Log, "");
  // The cast demands a plain data array, so every element must have been folded to a constant by
  // the compiler.
  const auto *Floats = cast<ConstantDataArray>(C.Module->getGlobalVariable("F")->getInitializer());
  // An assertion, since the loop below would otherwise index past the shorter of the two arrays.
  ASSERT_EQ(Floats->getNumElements(), std::size(ExpectedF));
  for (unsigned I = 0; I < std::size(ExpectedF); ++I)
    EXPECT_EQ(Floats->getElementAsFloat(I), ExpectedF[I]) << I;
  const auto *Halves = cast<ConstantDataArray>(C.Module->getGlobalVariable("H")->getInitializer());
  ASSERT_EQ(Halves->getNumElements(), std::size(ExpectedH));
  // The element is reinterpreted as an integer and compared by its bits, matching the patterns
  // above.
  for (unsigned I = 0; I < std::size(ExpectedH); ++I)
    EXPECT_EQ(Halves->getElementAsAPFloat(I).bitcastToAPInt().getZExtValue(), ExpectedH[I]) << I;
}

TEST(PreludeTest, ExtensionsAreDisabledAfterThePrelude) {
  runCases({
      {"-cl-std=CL1.2", "kernel void k(global int *p) { half h; }", false},
      {"-cl-std=CL1.2", "#pragma OPENCL EXTENSION cl_khr_fp16 : enable\nkernel void k(global int *p) { half h; }",
       true},
  });
}

} // namespace

//===- BlockReductionTest.cpp - Blocks clang's code generation can follow -===//
//
// Clang 14's block code generation follows a block from its use to its
// literal through casts and variable initialisers only, and crashes on
// anything else. Parenthesised forms compile as their plain forms; what does
// not reduce to a literal is an error. The test suite runs under
// AddressSanitizer, which catches what a plain run could miss.
//
//===----------------------------------------------------------------------===//

#include "FrontendTestUtil.h"

#include "llvm/IR/Function.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

using namespace clcc;
using namespace llvm;
using ::testing::HasSubstr;

namespace {

const char *const NotALiteral = "error: block must be a block literal or a variable initialised with one";

TEST(BlockReductionTest, ParenthesisedBlocksAndTheirLimits) {
  struct Case {
    const char *Name;
    const char *Body;
    bool Compiles;
  } Cases[] = {
      {"parenthesised callee", "int (^b)(int) = ^(int x){ return x + 1; }; p[0] = (b)(1);", true},
      {"doubly parenthesised callee", "int (^b)(int) = ^(int x){ return x + 1; }; p[0] = ((b))(1);", true},
      {"parenthesised literal called", "p[0] = (^(int x){ return x + 1; })(3);", true},
      {"plain literal called", "p[0] = ^(int x){ return x + 1; }(3);", true},
      {"variable from a parenthesised literal", "int (^b)(int) = (^(int x){ return x + 1; }); p[0] = b(1);", true},
      {"variable from a variable", "int (^b)(int) = ^(int x){ return x; }; int (^e)(int) = (b); p[0] = e(2);", true},
      {"parenthesised enqueued block", "void (^b)(void) = ^{ p[0] = 1; }; ndrange_t r; enqueue_kernel(q, 0, r, (b));",
       true},
      {"parenthesised enqueued literal", "ndrange_t r; enqueue_kernel(q, 0, r, (^{ p[0] = 1; }));", true},
      {"parenthesised queried blocks",
       "void (^b)(void) = ^{ p[0] = 1; }; p[1] = get_kernel_work_group_size((b)) + "
       "get_kernel_preferred_work_group_size_multiple((^{ p[0] = 2; }));",
       true},
      {"conditional callee",
       "int (^a)(int) = ^(int x){ return x; }; int (^b)(int) = ^(int x){ return -x; }; p[0] = (c ? a : b)(1);", false},
      {"variable from a conditional",
       "int (^a)(int) = ^(int x){ return x; }; int (^b)(int) = ^(int x){ return -x; }; int (^d)(int) = c ? a : b; "
       "p[0] = d(1);",
       false},
      {"conditional enqueued",
       "void (^a)(void) = ^{ p[0] = 1; }; void (^b)(void) = ^{ p[0] = 2; }; ndrange_t r; "
       "enqueue_kernel(q, 0, r, c ? a : b);",
       false},
      {"conditional queried",
       "void (^a)(void) = ^{ p[0] = 1; }; void (^b)(void) = ^{ p[0] = 2; }; p[1] = get_kernel_work_group_size(c ? a : "
       "b);",
       false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    LLVMContext Context;
    Compilation Result = compileProgram(
        Context, std::string("kernel void k(global int *p, queue_t q, int c) {\n") + C.Body + "\n}\n", "-cl-std=CL2.0");
    if (C.Compiles) {
      ASSERT_EQ(Result.Status, 0) << Result.Log;
      EXPECT_EQ(Result.Log, "");
      std::string Problems;
      raw_string_ostream OS(Problems);
      EXPECT_FALSE(verifyModule(*Result.Module, &OS)) << OS.str();
      EXPECT_TRUE(Result.Module->getFunction("__k_block_invoke")) << "the block has its invoke function";
    } else {
      EXPECT_EQ(Result.Status, 60);
      EXPECT_THAT(Result.Log, HasSubstr(NotALiteral));
    }
  }
}

} // namespace

// GoogleTest fixtures over IrModule: a function "main" (with one block in IrTest), and the verifier run after
// every test.
#ifndef LIR_TEST_FIXTURE_H
#define LIR_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include "lir_test_ir.h"

namespace lir_test {

class IrFunctionTest : public ::testing::Test, public IrModule {
protected:
  void SetUp() override {
    ASSERT_NE(ctx, nullptr);
    fn = function();
    ASSERT_NE(fn, nullptr);
  }
  void TearDown() override { EXPECT_EQ(verifyModule(ctx->module), ""); }

  lir_function *fn = nullptr;
};

class IrTest : public IrFunctionTest {
protected:
  void SetUp() override {
    IrFunctionTest::SetUp();
    block = lir_block_new(ctx, fn);
    ASSERT_NE(block, nullptr);
  }

  lir_block *block = nullptr;
};

} // namespace lir_test

#endif

#include <gtest/gtest.h>
#include "cutils_cstr.h"
TEST(Format, Smoke) {
  char b[64];
  EXPECT_EQ(5, cutils_cstr_snprintf(b, sizeof b, "%d", 12345));
  EXPECT_STREQ("12345", b);
}

#include <gtest/gtest.h>
#include "cutils_map.h"
#include <stdlib.h>
static void *test_alloc(void *, size_t n) { return malloc(n); }
TEST(StrMap, Smoke) {
  cutils_str_map m;
  cutils_str_map_init(&m, nullptr, test_alloc, free);
  EXPECT_EQ(0u, cutils_str_map_insert(&m, "a", (void*)1, true));
  void *v;
  EXPECT_EQ(0u, cutils_str_map_get(&m, "a", &v));
  EXPECT_EQ((void*)1, v);
  cutils_str_map_term(&m);
}

// The pass registry from several threads at once (built under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lir_pass.h"

namespace {

// Threads register the shared translation pass and one pass each while others look passes up; every pass is found
// afterwards, each name once, and a registry full of them refuses one more.
TEST(LirPassRegistryThreads, ConcurrentRegistration) {
  static const lir_pass_descriptor lir2llvm = {"lir2llvm", 0, lir_pass_noop_count, 0};
  constexpr int kThreads = 7;
  static std::string names[kThreads];
  static lir_pass_descriptor own[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    names[i] = "external_" + std::to_string(i);
    own[i] = {names[i].c_str(), 1, lir_pass_noop_count, 0};
  }
  std::vector<int> results(2 * kThreads, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([i, &results] {
      results[2 * i] = lir_pass_register(&lir2llvm);
      (void)lir_pass_find("lir2llvm");
      (void)lir_pass_find("simplify_nodes");
      results[2 * i + 1] = lir_pass_register(&own[i]);
    });
  for (std::thread &t : threads)
    t.join();
  for (int r : results)
    EXPECT_EQ(r, 1);
  EXPECT_EQ(lir_pass_find("lir2llvm"), &lir2llvm);
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(lir_pass_find(names[i].c_str()), &own[i]);
  static const lir_pass_descriptor oneTooMany = {"one_too_many", 1, lir_pass_noop_count, 0};
  EXPECT_EQ(lir_pass_register(&oneTooMany), 0);
  EXPECT_EQ(lir_pass_find("one_too_many"), nullptr);
}

} // namespace

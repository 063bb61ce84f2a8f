// Histograms: the log2 mapping, add and sub from several threads, and allocation through a callback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>
#include <vector>

#include "cutils_histogram.h"

namespace {

// The bin is the number of bits the value needs: 4095 takes 12 and 4096 takes 13. 2^62 lands in
// bin 63 by itself, while 2^63 would need bin 64 and is held at the last one.
TEST(Histogram, Log2MappingCapsAtTheLastBin) {
  CUTILS_HISTOGRAM_STORAGE(64) storage;
  cutils_histogram *h = &storage.header;
  cutils_histogram_init(h, nullptr, 64, cutils_histogram_map_log2);
  struct {
    uint64_t value;
    uint32_t bin;
  } cases[] = {{0, 0},       {1, 1},          {2, 2},           {3, 2},
               {4096, 13},   {4095, 12},      {1ull << 62, 63}, {1ull << 63, 63},
               {~0ull, 63}};
  for (auto &c : cases)
    EXPECT_EQ(cutils_histogram_map_log2(h, c.value), c.bin) << c.value;
  // With 4 bins, 1000 would go to bin 10 and is capped at 3, so the mapping depends on the bin
  // count stored by init.
  cutils_histogram_init(h, nullptr, 4, cutils_histogram_map_log2);
  EXPECT_EQ(cutils_histogram_map_log2(h, 1000), 3u);
}

TEST(Histogram, AddAndSubAccountPerBin) {
  CUTILS_HISTOGRAM_STORAGE(16) storage;
  cutils_histogram *h = &storage.header;
  int marker;
  cutils_histogram_init(h, &marker, 16, cutils_histogram_map_log2);
  EXPECT_EQ(h->user_data, &marker);
  EXPECT_EQ(h->delete_fn, nullptr);
  cutils_histogram_add(h, 100); // bin 7
  cutils_histogram_add(h, 120); // bin 7
  cutils_histogram_add(h, 5);   // bin 3
  cutils_histogram_bin *bins = cutils_histogram_bins(h);
  // The accessor must lead to the array placed right behind the header in the storage.
  EXPECT_EQ(bins, storage.bins);
  EXPECT_EQ(bins[7].count, 2u);
  EXPECT_EQ(bins[7].weight, 220u);
  EXPECT_EQ(bins[3].count, 1u);
  // A bin's weight is the sum of its values, 100 + 120 = 220, so sub has to be given the same
  // value that was added to bring both fields back to zero.
  cutils_histogram_sub(h, 100);
  EXPECT_EQ(bins[7].count, 1u);
  EXPECT_EQ(bins[7].weight, 120u);
  cutils_histogram_sub(h, 120);
  cutils_histogram_sub(h, 5);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(bins[i].count, 0u);
    EXPECT_EQ(bins[i].weight, 0u);
  }
  cutils_histogram_add(h, 9);
  cutils_histogram_reset(h);
  EXPECT_EQ(bins[4].count, 0u);
}

TEST(Histogram, ConcurrentAddsAndSubsLoseNothing) {
  CUTILS_HISTOGRAM_STORAGE(64) storage;
  cutils_histogram *h = &storage.header;
  cutils_histogram_init(h, nullptr, 64, cutils_histogram_map_log2);
  const int kThreads = 4, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([h, t] {
      for (int i = 0; i < kRounds; ++i) {
        // 64 to 67 all need 7 bits, so the four threads compete for the same bin and a lost update
        // would show in its totals.
        cutils_histogram_add(h, 64 + t);
        cutils_histogram_add(h, 3);
        // Each thread removes only what it has just added, so bin 2 never drops below zero on the
        // way and ends at zero.
        cutils_histogram_sub(h, 3);
      }
    });
  // The bins are read only after all threads have finished, so the totals are final.
  for (auto &thread : threads)
    thread.join();
  cutils_histogram_bin *bins = cutils_histogram_bins(h);
  EXPECT_EQ(bins[7].count, (uint64_t)kThreads * kRounds);
  // 20000 x 262 = 5240000; the count above is 4 x 20000 = 80000.
  EXPECT_EQ(bins[7].weight, (uint64_t)kRounds * (64 + 65 + 66 + 67));
  EXPECT_EQ(bins[2].count, 0u);
  EXPECT_EQ(bins[2].weight, 0u);
}

// Records the requested size through user_data, so the test can check that header and bins come
// from a single block.
void *allocate(void *user_data, size_t size) {
  *static_cast<size_t *>(user_data) = size;
  return malloc(size);
}
// Must match allocate: the block comes from malloc, and freeing the header releases the bins with
// it.
void deleteHistogram(cutils_histogram *h) { free(h); }

TEST(Histogram, NewAllocatesHeaderAndBinsAndDeleteCallsBack) {
  size_t asked = 0;
  cutils_histogram *h =
      cutils_histogram_new(nullptr, 10, cutils_histogram_map_log2, &asked, allocate, deleteHistogram);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(asked, sizeof(cutils_histogram) + 10 * sizeof(cutils_histogram_bin));
  EXPECT_EQ(h->delete_fn, deleteHistogram);
  cutils_histogram_add(h, 1 << 20);
  // 2^20 needs 21 bits, so with 10 bins it ends up in the last one, 9.
  EXPECT_EQ(cutils_histogram_bins(h)[9].count, 1u);
  cutils_histogram_delete(h); // frees it; ASan reports a leak otherwise
  cutils_histogram_delete(nullptr);
  // An allocator that returns null makes the constructor return null instead of initialising a
  // missing block.
  EXPECT_EQ(cutils_histogram_new(nullptr, 10, cutils_histogram_map_log2, &asked,
                                 [](void *, size_t) -> void * { return nullptr; }, deleteHistogram),
            nullptr);
}

} // namespace

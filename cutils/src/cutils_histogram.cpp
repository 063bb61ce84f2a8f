/* Histograms with atomically updated bins. */
#include "cutils_histogram.h"

#include <string.h>

// Counts values and sums their weights in bins that sit directly behind the header, each value's
// bin being picked by the histogram's map callback. Init prepares memory the caller supplies,
// while new allocates header and bins in one block and then runs init on it.
static_assert(sizeof(cutils_histogram) % alignof(cutils_histogram_bin) == 0,
              "the bins must follow the header without padding");

extern "C" void cutils_histogram_init(cutils_histogram *histogram, void *user_data,
                                      uint16_t bin_count, cutils_histogram_map_fn map) {
  histogram->map = map;
  histogram->delete_fn = NULL;
  histogram->user_data = user_data;
  histogram->bin_count = bin_count;
  // Must come after bin_count is set, since the reset takes its size from it.
  cutils_histogram_reset(histogram);
}

extern "C" void cutils_histogram_reset(cutils_histogram *histogram) {
  memset(cutils_histogram_bins(histogram), 0,
         (size_t)histogram->bin_count * sizeof(cutils_histogram_bin));
}

extern "C" cutils_histogram *cutils_histogram_new(void *user_data, uint16_t bin_count,
                                                  cutils_histogram_map_fn map,
                                                  void *alloc_user_data, cutils_alloc_fn alloc,
                                                  cutils_histogram_delete_fn delete_fn) {
  cutils_histogram *histogram =
      (cutils_histogram *)alloc(alloc_user_data, CUTILS_HISTOGRAM_BYTES(bin_count));
  if (histogram == NULL)
    return NULL;
  cutils_histogram_init(histogram, user_data, bin_count, map);
  // Set after init, which clears it; a histogram that was only initialised keeps NULL, and delete
  // leaves it alone.
  histogram->delete_fn = delete_fn;
  return histogram;
}

extern "C" void cutils_histogram_delete(cutils_histogram *histogram) {
  if (histogram && histogram->delete_fn)
    histogram->delete_fn(histogram);
}

extern "C" void cutils_histogram_add(cutils_histogram *histogram, uint64_t weight) {
  // The index is used unchecked, so map must return less than bin_count.
  cutils_histogram_bin *bin = &cutils_histogram_bins(histogram)[histogram->map(histogram, weight)];
  // Two separate atomic steps: a concurrent reader may see the new count with the old weight.
  __atomic_fetch_add(&bin->count, 1, __ATOMIC_SEQ_CST);
  __atomic_fetch_add(&bin->weight, weight, __ATOMIC_SEQ_CST);
}

// Undoes an add only when given the same weight, as the weight also selects the bin.
extern "C" void cutils_histogram_sub(cutils_histogram *histogram, uint64_t weight) {
  cutils_histogram_bin *bin = &cutils_histogram_bins(histogram)[histogram->map(histogram, weight)];
  __atomic_fetch_sub(&bin->count, 1, __ATOMIC_SEQ_CST);
  __atomic_fetch_sub(&bin->weight, weight, __ATOMIC_SEQ_CST);
}

extern "C" uint32_t cutils_histogram_map_log2(const cutils_histogram *histogram, uint64_t value) {
  // The clz builtin is undefined for 0. Value 5 has 61 leading zeros and gives 3; with 4 bins,
  // value 8 gives 4 and is capped at 3.
  uint32_t bit_length = value ? 64u - (uint32_t)__builtin_clzll(value) : 0;
  uint32_t last = histogram->bin_count ? histogram->bin_count - 1u : 0;
  return bit_length < last ? bit_length : last;
}

/*
 * Histograms of 64-bit counts and 64-bit weights whose bin is chosen by a mapping function. The bins
 * follow the header in memory. Add and sub are atomic and may run on any thread at once; init and
 * reset are plain stores for times when nobody else touches the histogram.
 */
#ifndef CUTILS_HISTOGRAM_H
#define CUTILS_HISTOGRAM_H

#include <stddef.h>
#include <stdint.h>

#include "cutils_alloc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cutils_histogram cutils_histogram;

typedef uint32_t (*cutils_histogram_map_fn)(const cutils_histogram *histogram, uint64_t value);
typedef void (*cutils_histogram_delete_fn)(cutils_histogram *histogram);

typedef struct cutils_histogram_bin {
  uint64_t count;  /* updated atomically */
  uint64_t weight; /* updated atomically */
} cutils_histogram_bin;

struct cutils_histogram {
  cutils_histogram_map_fn map;
  cutils_histogram_delete_fn delete_fn; /* NULL after init */
  void *user_data;
  uint16_t bin_count;
  /* bin_count cutils_histogram_bin records follow. */
};

/* Bytes of a histogram with the given number of bins. The header takes the room of one bin on a
 * 32-bit processor and of two on a 64-bit host. */
#define CUTILS_HISTOGRAM_BYTES(bin_count)                                                           \
  (sizeof(cutils_histogram) + (size_t)(bin_count) * sizeof(cutils_histogram_bin))

/* Storage for a histogram of n bins embedded in another record; pass &storage.header. */
#define CUTILS_HISTOGRAM_STORAGE(n)                                                                 \
  struct {                                                                                         \
    cutils_histogram header;                                                                       \
    cutils_histogram_bin bins[n];                                                                  \
  }

static inline cutils_histogram_bin *cutils_histogram_bins(cutils_histogram *histogram) {
  return (cutils_histogram_bin *)(histogram + 1);
}

void cutils_histogram_init(cutils_histogram *histogram, void *user_data, uint16_t bin_count,
                           cutils_histogram_map_fn map);
void cutils_histogram_reset(cutils_histogram *histogram);
/* A histogram in memory from the callback, deleted through delete_fn; NULL when allocation fails. */
cutils_histogram *cutils_histogram_new(void *user_data, uint16_t bin_count,
                                       cutils_histogram_map_fn map, void *alloc_user_data,
                                       cutils_alloc_fn alloc, cutils_histogram_delete_fn delete_fn);
void cutils_histogram_delete(cutils_histogram *histogram);
void cutils_histogram_add(cutils_histogram *histogram, uint64_t weight);
void cutils_histogram_sub(cutils_histogram *histogram, uint64_t weight);
/* 0 for 0, else the bit length of value, capped at the last bin. */
uint32_t cutils_histogram_map_log2(const cutils_histogram *histogram, uint64_t value);

#ifdef __cplusplus
}
#endif

#endif /* CUTILS_HISTOGRAM_H */

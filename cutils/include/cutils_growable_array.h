/*
 * Array of fixed-size elements on a host heap. The element size is not stored: every call passes
 * it. The user of the array maintains the element count; reserve is called when a needed count
 * exceeds the capacity, and grows geometrically up to the step, then by the step.
 */
#ifndef CUTILS_GROWABLE_ARRAY_H
#define CUTILS_GROWABLE_ARRAY_H

#include <stdint.h>

#include "cutils_visibility.h"
#include "drv_status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cmem_hmem_heap;

typedef struct cutils_growable_array {
  struct cmem_hmem_heap *heap;
  void *buffer; /* NULL while the capacity is 0 */
  uint32_t count;
  uint32_t capacity; /* in elements */
} cutils_growable_array;

/* The usual step of reserve. */
#define CUTILS_GROWABLE_ARRAY_STEP 1024u

CUTILS_INTERNAL drv_status cutils_growable_array_init(cutils_growable_array *array,
                                                      struct cmem_hmem_heap *heap,
                                                      uint32_t element_size,
                                                      uint32_t initial_capacity);
/* Grows the capacity by max(needed - capacity, min(step, capacity)); the array is unchanged when
 * the allocation fails (DRV_STATUS_OUT_OF_HOST_MEMORY). */
CUTILS_INTERNAL drv_status cutils_growable_array_reserve(cutils_growable_array *array,
                                                         uint32_t element_size, uint32_t needed,
                                                         uint32_t step);
CUTILS_INTERNAL void cutils_growable_array_term(cutils_growable_array *array);

#ifdef __cplusplus
}
#endif

#endif /* CUTILS_GROWABLE_ARRAY_H */

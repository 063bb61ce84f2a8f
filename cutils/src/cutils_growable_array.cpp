/* Growable arrays on a host heap. */
#include "cutils_growable_array.h"

#include <string.h>

#include "cutilsp_hmem.h"

// Manages the buffer, count and capacity of an array whose storage comes from a host heap. Init
// may leave the buffer NULL, reserve moves the contents to a larger one, and term frees it and
// zeroes the sizes. The element size is not stored, so callers must pass the same one each time.
extern "C" drv_status cutils_growable_array_init(cutils_growable_array *array,
                                                 struct cmem_hmem_heap *heap,
                                                 uint32_t element_size,
                                                 uint32_t initial_capacity) {
  array->heap = heap;
  array->buffer = NULL;
  array->count = 0;
  array->capacity = 0;
  if (initial_capacity == 0)
    return DRV_STATUS_OK;
  uint64_t bytes = (uint64_t)element_size * initial_capacity;
  if (bytes > UINT32_MAX)
    return DRV_STATUS_OUT_OF_HOST_MEMORY;
  array->buffer = cmem_hmem_heap_alloc(heap, (uint32_t)bytes);
  if (array->buffer == NULL)
    return DRV_STATUS_OUT_OF_HOST_MEMORY;
  array->capacity = initial_capacity;
  return DRV_STATUS_OK;
}

extern "C" drv_status cutils_growable_array_reserve(cutils_growable_array *array,
                                                    uint32_t element_size, uint32_t needed,
                                                    uint32_t step) {
  uint32_t capacity = array->capacity;
  uint32_t shortfall = needed > capacity ? needed - capacity : 0;
  // Growth is the larger of the shortfall and min(step, capacity). With capacity 10 and step 64,
  // needing 11 gives 20, while needing 50 gives 50.
  uint32_t geometric = step < capacity ? step : capacity;
  uint64_t new_capacity = (uint64_t)capacity + (shortfall > geometric ? shortfall : geometric);
  // This can wrap only if new_capacity exceeds 32 bits, which is refused on its own below.
  uint64_t bytes = new_capacity * element_size;
  /* The heap takes 32-bit lengths. */
  if (new_capacity > UINT32_MAX || bytes > UINT32_MAX)
    return DRV_STATUS_OUT_OF_HOST_MEMORY;
  // The old buffer is released only after this succeeds, so a failed reserve leaves the array
  // unchanged.
  void *buffer = cmem_hmem_heap_alloc(array->heap, (uint32_t)bytes);
  if (buffer == NULL)
    return DRV_STATUS_OUT_OF_HOST_MEMORY;
  if (array->buffer) {
    memcpy(buffer, array->buffer, (size_t)array->count * element_size);
    cmem_hmem_heap_free(array->buffer);
  }
  array->buffer = buffer;
  array->capacity = (uint32_t)new_capacity;
  return DRV_STATUS_OK;
}

extern "C" void cutils_growable_array_term(cutils_growable_array *array) {
  cmem_hmem_heap_free(array->buffer);
  array->buffer = NULL;
  array->capacity = 0;
  array->count = 0;
}

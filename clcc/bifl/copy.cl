// The asynchronous copies between global and local memory, their wait and
// the prefetch.
//
// Every work-item of the group copies its share, element i going to the
// work-item of local linear id i modulo the group's size; the copy is
// complete for the group once every work-item has passed
// wait_group_events, which is a barrier on both memories. The event a copy
// returns is the one it was given: the wait does not need to tell copies
// apart. A prefetch is a hint the GPU has no use for.

#include "bifl.h"

// Out of line: the work-item's identifiers take lanes of the GPU's packed
// local ids, which a width template must not.
static __attribute__((noinline)) size_t firstElement(void) { return get_local_linear_id(); }
static __attribute__((noinline)) size_t groupSize(void) {
  return get_local_size(0) * get_local_size(1) * get_local_size(2);
}

#define BIFL_COPY(T)                                                                                    \
  BIFL_OVERLOAD event_t async_work_group_copy(global T *dst, const local T *src, size_t n, event_t e) { \
    for (size_t i = firstElement(), step = groupSize(); i < n; i += step)                        \
      dst[i] = src[i];                                                                                  \
    return e;                                                                                           \
  }                                                                                                     \
  BIFL_OVERLOAD event_t async_work_group_copy(local T *dst, const global T *src, size_t n, event_t e) { \
    for (size_t i = firstElement(), step = groupSize(); i < n; i += step)                        \
      dst[i] = src[i];                                                                                  \
    return e;                                                                                           \
  }                                                                                                     \
  BIFL_OVERLOAD event_t async_work_group_strided_copy(global T *dst, const local T *src, size_t n,      \
                                                      size_t stride, event_t e) {                       \
    for (size_t i = firstElement(), step = groupSize(); i < n; i += step)                        \
      dst[i * stride] = src[i];                                                                         \
    return e;                                                                                           \
  }                                                                                                     \
  BIFL_OVERLOAD event_t async_work_group_strided_copy(local T *dst, const global T *src, size_t n,      \
                                                      size_t stride, event_t e) {                       \
    for (size_t i = firstElement(), step = groupSize(); i < n; i += step)                        \
      dst[i] = src[i * stride];                                                                         \
    return e;                                                                                           \
  }                                                                                                     \
  BIFL_OVERLOAD void prefetch(const global T *p, size_t n) {}

#define BIFL_COPY_WIDTHS(E) BIFL_COPY(E) BIFL_COPY(E##5)

BIFL_COPY_WIDTHS(char)
BIFL_COPY_WIDTHS(uchar)
BIFL_COPY_WIDTHS(short)
BIFL_COPY_WIDTHS(ushort)
BIFL_COPY_WIDTHS(int)
BIFL_COPY_WIDTHS(uint)
BIFL_COPY_WIDTHS(long)
BIFL_COPY_WIDTHS(ulong)
BIFL_COPY_WIDTHS(half)
BIFL_COPY_WIDTHS(float)

BIFL_OVERLOAD void wait_group_events(int count, generic event_t *events) {
  barrier(CLK_LOCAL_MEM_FENCE | CLK_GLOBAL_MEM_FENCE);
}

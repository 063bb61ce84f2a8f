// The work-group collectives.
//
// Each collective has scratch of its own in local memory, sized for 256
// work-items of 8 bytes: a __bifl_scratch_ declaration below, which the
// build tool turns into an internal local variable named after the
// built-in. Every work-item writes its value to its slot, the group waits,
// every work-item combines the slots it needs in the order of their local
// linear ids (so that all of them reach the same floating-point result),
// and the group waits again before the scratch can serve the next call.

#include "bifl.h"

local ulong *__bifl_scratch_work_group_all(void);
local ulong *__bifl_scratch_work_group_any(void);
local ulong *__bifl_scratch_work_group_broadcast(void);
local ulong *__bifl_scratch_work_group_reduce_add(void);
local ulong *__bifl_scratch_work_group_reduce_min(void);
local ulong *__bifl_scratch_work_group_reduce_max(void);
local ulong *__bifl_scratch_work_group_scan_inclusive_add(void);
local ulong *__bifl_scratch_work_group_scan_inclusive_min(void);
local ulong *__bifl_scratch_work_group_scan_inclusive_max(void);
local ulong *__bifl_scratch_work_group_scan_exclusive_add(void);
local ulong *__bifl_scratch_work_group_scan_exclusive_min(void);
local ulong *__bifl_scratch_work_group_scan_exclusive_max(void);

static uint itemsInGroup(void) { return (uint)(get_local_size(0) * get_local_size(1) * get_local_size(2)); }

#define BIFL_ADD(a, b) ((a) + (b))
#define BIFL_MIN(a, b) ((b) < (a) ? (b) : (a))
#define BIFL_MAX(a, b) ((b) > (a) ? (b) : (a))

// Reductions and inclusive scans start from the first slot, exclusive scans
// from the operation's identity.
#define BIFL_COLLECTIVES(T, MIN_IDENTITY, MAX_IDENTITY)                                                 \
  BIFL_COLLECTIVES_WITH(T, MIN_IDENTITY, MAX_IDENTITY, reduce_add, BIFL_ADD, slots[0], 1, n)             \
  BIFL_COLLECTIVES_WITH(T, MIN_IDENTITY, MAX_IDENTITY, reduce_min, BIFL_MIN, slots[0], 1, n)             \
  BIFL_COLLECTIVES_WITH(T, MIN_IDENTITY, MAX_IDENTITY, reduce_max, BIFL_MAX, slots[0], 1, n)             \
  BIFL_COLLECTIVES_WITH(T, MIN_IDENTITY, MAX_IDENTITY, scan_inclusive_add, BIFL_ADD, slots[0], 1, id + 1) \
  BIFL_COLLECTIVES_WITH(T, MIN_IDENTITY, MAX_IDENTITY, scan_inclusive_min, BIFL_MIN, slots[0], 1, id + 1) \
  BIFL_COLLECTIVES_WITH(T, MIN_IDENTITY, MAX_IDENTITY, scan_inclusive_max, BIFL_MAX, slots[0], 1, id + 1) \
  BIFL_COLLECTIVES_WITH(T, MIN_IDENTITY, MAX_IDENTITY, scan_exclusive_add, BIFL_ADD, (T)0, 0, id) \
  BIFL_COLLECTIVES_WITH(T, MIN_IDENTITY, MAX_IDENTITY, scan_exclusive_min, BIFL_MIN, identityMin, 0, id) \
  BIFL_COLLECTIVES_WITH(T, MIN_IDENTITY, MAX_IDENTITY, scan_exclusive_max, BIFL_MAX, identityMax, 0, id) \
  BIFL_OVERLOAD T work_group_broadcast(T v, size_t x) { return broadcastFrom(v, x); }                  \
  BIFL_OVERLOAD T work_group_broadcast(T v, size_t x, size_t y) {                                      \
    return broadcastFrom(v, y * get_local_size(0) + x);                                                 \
  }                                                                                                     \
  BIFL_OVERLOAD T work_group_broadcast(T v, size_t x, size_t y, size_t z) {                            \
    return broadcastFrom(v, (z * get_local_size(1) + y) * get_local_size(0) + x);                       \
  }                                                                                                     \
  BIFL_HELPER T broadcastFrom(T v, size_t index) {                                                      \
    local T *slot = (local T *)__bifl_scratch_work_group_broadcast();                                   \
    if (get_local_linear_id() == index)                                                                 \
      *slot = v;                                                                                        \
    barrier(CLK_LOCAL_MEM_FENCE);                                                                       \
    const T r = *slot;                                                                                  \
    barrier(CLK_LOCAL_MEM_FENCE);                                                                       \
    return r;                                                                                           \
  }

#define BIFL_COLLECTIVES_WITH(T, MIN_IDENTITY, MAX_IDENTITY, NAME, OP, FIRST, START, END)                      \
  BIFL_OVERLOAD T work_group_##NAME(T x) {                                                              \
    const T identityMin = MIN_IDENTITY, identityMax = MAX_IDENTITY;                                     \
    local T *slots = (local T *)__bifl_scratch_work_group_##NAME();                                     \
    const uint id = (uint)get_local_linear_id(), n = itemsInGroup();                                    \
    slots[id] = x;                                                                                      \
    barrier(CLK_LOCAL_MEM_FENCE);                                                                       \
    T r = FIRST;                                                                                        \
    for (uint i = (START); i < (END); ++i)                                                        \
      r = OP(r, slots[i]);                                                                              \
    barrier(CLK_LOCAL_MEM_FENCE);                                                                       \
    (void)identityMin;                                                                                  \
    (void)identityMax;                                                                                  \
    return r;                                                                                           \
  }

BIFL_HELPER int broadcastFrom(int v, size_t index);
BIFL_HELPER uint broadcastFrom(uint v, size_t index);
BIFL_HELPER long broadcastFrom(long v, size_t index);
BIFL_HELPER ulong broadcastFrom(ulong v, size_t index);
BIFL_HELPER half broadcastFrom(half v, size_t index);
BIFL_HELPER float broadcastFrom(float v, size_t index);

BIFL_COLLECTIVES(int, INT_MAX, INT_MIN)
BIFL_COLLECTIVES(uint, UINT_MAX, 0)
BIFL_COLLECTIVES(long, LONG_MAX, LONG_MIN)
BIFL_COLLECTIVES(ulong, ULONG_MAX, 0)
BIFL_COLLECTIVES(half, (half)INFINITY, (half)-INFINITY)
BIFL_COLLECTIVES(float, INFINITY, -INFINITY)

// The predicate collectives: int in, 1 or 0 out; any is all of the
// negations, negated.
static int allOf(local int *slots, int predicate, int want) {
  const uint id = (uint)get_local_linear_id(), n = itemsInGroup();
  slots[id] = (predicate != 0) == want;
  barrier(CLK_LOCAL_MEM_FENCE);
  int r = 1;
  for (uint i = 0; i < n; ++i)
    r &= slots[i];
  barrier(CLK_LOCAL_MEM_FENCE);
  return r;
}

BIFL_OVERLOAD int work_group_all(int predicate) {
  return allOf((local int *)__bifl_scratch_work_group_all(), predicate, 1);
}

BIFL_OVERLOAD int work_group_any(int predicate) {
  return !allOf((local int *)__bifl_scratch_work_group_any(), predicate, 0);
}

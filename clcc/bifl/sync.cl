// Barriers. The GPU's barrier waits for the work-group; the memory the
// flags name is ordered around it by fences, so that what a work-item wrote
// before the barrier is seen by the others after it. The scope is the
// system's, as for the atomics.

#include "bifl.h"

void __bifl_atomic_fence(int order);

BIFL_OVERLOAD void work_group_barrier(cl_mem_fence_flags flags, memory_scope scope) {
  if (flags != 0)
    __bifl_atomic_fence(memory_order_acq_rel);
  __builtin_sarvoth_barrier();
  if (flags != 0)
    __bifl_atomic_fence(memory_order_acq_rel);
}

BIFL_OVERLOAD void work_group_barrier(cl_mem_fence_flags flags) {
  work_group_barrier(flags, memory_scope_work_group);
}

BIFL_OVERLOAD void barrier(cl_mem_fence_flags flags) { work_group_barrier(flags, memory_scope_work_group); }

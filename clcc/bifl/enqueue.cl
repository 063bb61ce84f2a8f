// The ranges of device-side enqueue. Dimensions past ndim have offset 0,
// global size 1 and the local size of the others: 1, or 0 when no local
// size is given (the runtime then chooses the work-group size).

#include "bifl.h"

static ndrange_t makeRange(uint ndim, const size_t *offset, const size_t *global_size, const size_t *local_size) {
  ndrange_t r;
  r.ndim = ndim;
  for (uint d = 0; d < 3; ++d) {
    r.global_work_offset[d] = offset && d < ndim ? offset[d] : 0;
    r.global_work_size[d] = d < ndim ? global_size[d] : 1;
    r.local_work_size[d] = !local_size ? 0 : (d < ndim ? local_size[d] : 1);
  }
  return r;
}

BIFL_OVERLOAD ndrange_t ndrange_1D(size_t global_size) { return makeRange(1, 0, &global_size, 0); }
BIFL_OVERLOAD ndrange_t ndrange_1D(size_t global_size, size_t local_size) {
  return makeRange(1, 0, &global_size, &local_size);
}
BIFL_OVERLOAD ndrange_t ndrange_1D(size_t offset, size_t global_size, size_t local_size) {
  return makeRange(1, &offset, &global_size, &local_size);
}

#define BIFL_NDRANGE(N)                                                                                 \
  BIFL_OVERLOAD ndrange_t ndrange_##N##D(const private size_t *global_size) { return makeRange(N, 0, global_size, 0); } \
  BIFL_OVERLOAD ndrange_t ndrange_##N##D(const private size_t *global_size, const private size_t *local_size) {         \
    return makeRange(N, 0, global_size, local_size);                                                    \
  }                                                                                                     \
  BIFL_OVERLOAD ndrange_t ndrange_##N##D(const private size_t *offset, const private size_t *global_size,               \
                                          const private size_t *local_size) {                                 \
    return makeRange(N, offset, global_size, local_size);                                               \
  }

BIFL_NDRANGE(2)
BIFL_NDRANGE(3)

// The enqueues clang lowers when no kernel name reaches them (code
// generation calls __bifl_enqueue_kernel for those it resolves): refused.
// The variadic forms, and the basic one, whose range clang passes by value,
// are in enqueue_vaargs.ll.
int __enqueue_kernel_basic_events(queue_t queue, int flags, private ndrange_t *range, uint waits,
                                  generic const clk_event_t *wait_list, generic clk_event_t *event,
                                  generic void *block) {
  return CLK_ENQUEUE_FAILURE;
}

// The device's limits: 256 work-items in a group, and the runtime's
// preferred multiple for kernels.
uint __get_kernel_work_group_size_impl(generic void *block) { return 256; }
uint __get_kernel_preferred_work_group_multiple_impl(generic void *block) { return 4; }

// The queue of the launch's device-side enqueues (the runtime's handle, 0
// for none).
BIFL_OVERLOAD queue_t get_default_queue(void) { return __builtin_astype((uint)__bifl_default_cmd_queue, queue_t); }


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

// The work-item functions: the GPU's own identifiers of a work-item and its
// work-group, shifted by the job's place in the range, and the launch's sizes
// from the implicit uniforms.

#include "bifl.h"

// Dimensions above 2 read the uniforms' fourth word, which is 1.
static uint sizeIndex(uint d) { return d < 3 ? d : 3; }

BIFL_OVERLOAD uint get_work_dim(void) { return __bifl_work_dim; }

BIFL_OVERLOAD size_t get_global_size(uint d) { return __bifl_global_size[sizeIndex(d)]; }
BIFL_OVERLOAD size_t get_local_size(uint d) { return __bifl_local_size[sizeIndex(d)]; }
BIFL_OVERLOAD size_t get_enqueued_local_size(uint d) { return __bifl_enqueued_local_size[sizeIndex(d)]; }
BIFL_OVERLOAD size_t get_num_groups(uint d) { return __bifl_num_groups[sizeIndex(d)]; }

BIFL_OVERLOAD size_t get_global_offset(uint d) { return d < 3 ? __bifl_global_offset[d] : 0; }

// A range the GPU cannot run as one job runs as several: the GPU counts
// identifiers from the start of the job, the uniforms hold where the job
// starts.
BIFL_OVERLOAD size_t get_global_id(uint d) {
  if (d >= 3)
    return 0;
  return (uint)__builtin_sarvoth_get_global_id((int)d) + __bifl_global_offset_plus_hdsdv_offset[d];
}

BIFL_OVERLOAD size_t get_group_id(uint d) {
  if (d >= 3)
    return 0;
  return (uint)__builtin_sarvoth_get_workgroup_id((int)d) + __bifl_group_id_hardware_subdivision_offset[d];
}

BIFL_OVERLOAD size_t get_local_id(uint d) {
  if (d < 2)
    return __builtin_astype(__builtin_sarvoth_get_local_id_01(), ushort2)[d];
  if (d == 2)
    return __builtin_astype(__builtin_sarvoth_get_local_id_2f(), ushort2).x;
  return 0;
}

BIFL_OVERLOAD size_t get_global_linear_id(void) {
  size_t x = get_global_id(0) - get_global_offset(0);
  size_t y = get_global_id(1) - get_global_offset(1);
  size_t z = get_global_id(2) - get_global_offset(2);
  return (z * get_global_size(1) + y) * get_global_size(0) + x;
}

BIFL_OVERLOAD size_t get_local_linear_id(void) {
  return (get_local_id(2) * get_local_size(1) + get_local_id(1)) * get_local_size(0) + get_local_id(0);
}

// The printf buffer the runtime placed for the launch.
BIFL_OVERLOAD global char *__get_printf_buffer(void) { return (global char *)(size_t)__bifl_printf_buffer; }

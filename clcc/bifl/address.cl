// The address-space conversions and get_fence.
//
// A generic address lies in the work-group's local memory when it is within
// __bifl_local_mem_size bytes above the local segment's base, in the
// work-item's private memory when within __bifl_private_mem_size bytes
// above the private segment's base, and in global memory otherwise. The
// segments are compared by the generic address's 32 bits. A conversion to
// another region than the address's gives NULL. get_fence names the
// memory a fence must order for the pointer: CLK_GLOBAL_MEM_FENCE or
// CLK_LOCAL_MEM_FENCE, and no memory for private pointers, which only their
// own work-item reaches.

#include "bifl.h"

static bool inSegment(const generic void *p, long base, uint size) {
  return (uint)((size_t)p - (uint)base) < size;
}

static bool isLocal(const generic void *p) {
  return inSegment(p, __builtin_sarvoth_local_segment_base_address(), __bifl_local_mem_size);
}

static bool isPrivate(const generic void *p) {
  return inSegment(p, __builtin_sarvoth_private_segment_base_address(), __bifl_private_mem_size);
}

global void *__to_global(generic void *p) { return isLocal(p) || isPrivate(p) ? 0 : (global void *)p; }
local void *__to_local(generic void *p) { return isLocal(p) ? (local void *)p : 0; }
private void *__to_private(generic void *p) { return isPrivate(p) ? (private void *)p : 0; }

BIFL_OVERLOAD cl_mem_fence_flags get_fence(const global void *p) { return CLK_GLOBAL_MEM_FENCE; }
BIFL_OVERLOAD cl_mem_fence_flags get_fence(const local void *p) { return CLK_LOCAL_MEM_FENCE; }
BIFL_OVERLOAD cl_mem_fence_flags get_fence(const private void *p) { return 0; }
BIFL_OVERLOAD cl_mem_fence_flags get_fence(const generic void *p) {
  return isLocal(p) ? CLK_LOCAL_MEM_FENCE : (isPrivate(p) ? 0 : CLK_GLOBAL_MEM_FENCE);
}

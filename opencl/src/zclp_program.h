// Helpers of the program and kernel runtime.
#pragma once

#include <stdint.h>

#include "cctx_context.h"
#include "osu_sync.h"
#include "zcl_opencl_context.h"
#include "zcl_runtime.h"

// Holds a mutex for a scope.
struct zclp_scoped_lock {
    explicit zclp_scoped_lock(osup_mutex *mutex) : mutex(mutex) { osup_mutex_lock(mutex); }
    ~zclp_scoped_lock() { osup_mutex_unlock(mutex); }
    zclp_scoped_lock(const zclp_scoped_lock &) = delete;
    zclp_scoped_lock &operator=(const zclp_scoped_lock &) = delete;
    osup_mutex *mutex;
};

// A block of the common context's host heap; NULL for 0 bytes, for more than the heap's 32-bit sizes, and when
// the block cannot be had.
inline void *zclp_heap_alloc(cctx_context *ctx, uint64_t size)
{
    if (size == 0 || size > UINT32_MAX || zcl_simulated_failure())
        return nullptr;
    return cmem_hmem_heap_alloc(&zcl_opencl_state(ctx)->heap, uint32_t(size));
}

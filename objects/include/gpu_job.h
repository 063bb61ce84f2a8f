/*
 * Decoders of the invocation words of a compute job descriptor.
 *
 * A job describes its invocation space in one packed word: the work-group size and the
 * work-group counts of the three dimensions, each stored minus one, at bit positions given by five
 * shift fields. The GPU cuts the packed invocation index at a split bit into tasks; these functions
 * give the per-dimension sizes of the whole space or of the part below a split.
 *
 * Every function takes the job descriptor's bytes and reads, little-endian:
 *   offset 32, u32  the packed invocation word P
 *   offset 36, u16  bits 0-4 start of local y, 5-9 start of local z, 10-15 start of count x
 *   offset 38, u16  bits 0-5 start of count y, 6-11 start of count z, 12-15 task split
 *   offset 40, u32  bits 26-31 the task-split size
 * P holds local x, local y, local z, count x, count y and count z in this order from bit 0.
 */
#ifndef GPU_JOB_H
#define GPU_JOB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of a job descriptor that the decoders read (the words up to offset 44). */
#define GPU_JOB_INVOCATION_BYTES 44u

typedef struct gpu_job_dimensions {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
} gpu_job_dimensions;

/* Extent per dimension of the invocations below bit split (32 or more: the whole space).
 * An extent that does not fit 32 bits (only in words no job builder writes) saturates. */
void gpu_job_get_task_dimensions(const void *descriptor, uint32_t split, gpu_job_dimensions *out);

/* gpu_job_get_task_dimensions with the task split of bits 12-15 at offset 38. */
void gpu_job_decode_invocation_counts(const void *descriptor, gpu_job_dimensions *out);

/* gpu_job_get_task_dimensions with the split of bits 26-31 of the word at offset 40. */
void gpu_job_get_task_dimensions_from_size_shift(const void *descriptor, gpu_job_dimensions *out);

/* The whole extent per dimension: (local + 1) x (count + 1); a count whose start shift has its top
 * bit set counts as 1. */
void gpu_job_get_invocation_extent(const void *descriptor, gpu_job_dimensions *out);

/* Tasks along each axis: ceil(extent below bit 32 / extent below the offset-40 split). */
void gpu_job_get_task_counts(const void *descriptor, gpu_job_dimensions *out);

/* The number of tasks (product of the task counts) and the invocations of one task (product of
 * the extents below the offset-40 split). */
void gpu_job_get_task_totals(const void *descriptor, uint64_t *num_tasks, uint64_t *invocations_per_task);

#ifdef __cplusplus
}
#endif

#endif /* GPU_JOB_H */

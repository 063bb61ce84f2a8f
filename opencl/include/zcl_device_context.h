/* The device's state per OpenCL context (GPU heaps of job building, the job words, the default on-device
 * queue), the per-device mutex of a context, and the device sampler state with its hardware descriptor. */
#ifndef ZCL_DEVICE_CONTEXT_H
#define ZCL_DEVICE_CONTEXT_H

#include <stdint.h>

#include "cmem_heap.h"
#include "zcl_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zcl_device_context {
    struct cctx_context *cctx;
    zcl_context *context;
    zcl_context_device *record;
    cmem_heap heap_a;
    cmem_heap heap_b;
    cmem_heap heap_c;
    uint32_t job_word; /* core requirements of every job record */
    uint8_t job_byte;  /* core group of every job record */
    zcl_command_queue *default_device_queue;
} zcl_device_context;

enum { ZCL_DEVICE_JOB_WORD = 3072 };

/* Slots 3 and 4: made with the GPU heaps and the per-device mutex, unwound in reverse. */
zcl_status zcl_device_context_create(zcl_context *context, zcl_context_device *record);
void zcl_device_context_destroy(zcl_device_context *state, const zcl_device *device);
/* Slots 33 and 34. */
int zcl_device_mutex_init(zcl_context_device *record);
void zcl_device_mutex_destroy(zcl_context_device *record);

/* The 32-byte hardware sampler descriptor, byte by byte as the GPU reads it. */
typedef struct zcl_sampler_descriptor {
    uint8_t bytes[32];
} zcl_sampler_descriptor;

/* The device sampler state: the packed settings word and the hardware descriptor. */
typedef struct zcl_device_sampler {
    uint32_t state;
    zcl_sampler_descriptor descriptor;
} zcl_device_sampler;

/* Writes the descriptor: coordinate mode 1 for coordinates from 0 to 1, a wrap code and a filter code (3 linear,
 * 0 nearest). */
void zcl_sampler_descriptor_init(zcl_sampler_descriptor *descriptor, uint32_t coordinate_mode, uint32_t wrap,
                                 uint32_t filter);
/* The packed settings word and the wrap code of a sampler's settings (addressing and filter as indexes). */
uint32_t zcl_sampler_state_word(uint32_t normalized_coords, uint32_t addressing_index, uint32_t filter_index);
uint32_t zcl_sampler_wrap_code(uint32_t addressing_index);
/* Slots 5 and 6. */
zcl_status zcl_device_sampler_create(zcl_device_context *state, void **descriptor, uint32_t normalized_coords,
                                     uint32_t addressing_index, uint32_t filter_index);
void zcl_device_sampler_destroy(const zcl_device *device, void *descriptor);

#ifdef __cplusplus
}
#endif

#endif /* ZCL_DEVICE_CONTEXT_H */

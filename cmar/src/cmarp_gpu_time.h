/*
 * What the GPU executor reads and writes in GPU memory for profiling: the time area a soft atom fills, the
 * write-value job header that stamps the GPU time around a chain, and the arithmetic that turns both into
 * CPU times of the event.
 */
#ifndef CMARP_GPU_TIME_H
#define CMARP_GPU_TIME_H

#include <stddef.h>
#include <stdint.h>

/* Written by a soft atom (core requirement 0x221): GPU system time, cycle counter and the CPU clock. */
typedef struct cmar_time_area {
    uint64_t gpu_time;
    uint64_t cycles;
    uint64_t seconds;
    uint32_t microseconds;
    uint8_t padding[36];
} cmar_time_area;
static_assert(sizeof(cmar_time_area) == 64, "time area layout");
static_assert(offsetof(cmar_time_area, seconds) == 16 && offsetof(cmar_time_area, microseconds) == 24,
              "time area layout");

/* A write-value job that stores the GPU system timestamp. */
typedef struct cmar_timestamp_job {
    uint8_t reserved0[16];
    uint8_t type;              /* bit 0: 64-bit next pointer; bits 1-7: job type (2, write value) */
    uint8_t reserved1;
    uint16_t index;
    uint16_t dependency_index;
    uint8_t reserved2[2];
    uint64_t next;
    uint64_t target;
    uint8_t value_kind;        /* 2: the GPU system timestamp */
    uint8_t reserved3[15];
} cmar_timestamp_job;
static_assert(sizeof(cmar_timestamp_job) == 56, "timestamp job layout");
static_assert(offsetof(cmar_timestamp_job, type) == 16 && offsetof(cmar_timestamp_job, index) == 18 &&
                  offsetof(cmar_timestamp_job, dependency_index) == 20 && offsetof(cmar_timestamp_job, next) == 24 &&
                  offsetof(cmar_timestamp_job, target) == 32 && offsetof(cmar_timestamp_job, value_kind) == 40,
              "timestamp job layout");

enum { CMAR_TIMESTAMP_JOB_TYPE = 5, CMAR_TIMESTAMP_VALUE_KIND = 2, CMAR_TIMESTAMP_INDEX_BIT = 0x8000 };

typedef struct cmar_command_times {
    uint64_t started;
    uint64_t ended;
} cmar_command_times;

#ifdef __cplusplus
extern "C" {
#endif

/* Start and end CPU times (ns) of a command from the "before" and "after" time areas and the GPU
 * timestamps stamped around its chain. Never earlier than submitted, and ended never before started. */
cmar_command_times cmarp_command_times(const cmar_time_area *before, const cmar_time_area *after,
                                       uint64_t gpu_start, uint64_t gpu_end, uint64_t submitted);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Allocation trace recorder: keeps up to 1024 records of traced objects in memory and appends them to a CSV
 * file named after the time of the flush. Nothing in the driver enables it; it is a debugging aid.
 */
#ifndef CMEMP_ALLOC_TRACE_H
#define CMEMP_ALLOC_TRACE_H

#include <stdint.h>

#include "osu_sync.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CMEMP_ALLOC_TRACE_RECORDS = 1024 };

/* What a traced object offers the recorder: a 64-bit and a 32-bit value, at its start. */
typedef struct cmemp_alloc_trace_subject {
    int64_t value64;
    int32_t value32;
} cmemp_alloc_trace_subject;

typedef struct cmemp_alloc_trace_entry {
    const void *object;
    int64_t value64;
    int32_t value32;
    uint32_t seconds;
    uint32_t microseconds;
} cmemp_alloc_trace_entry;

typedef struct cmemp_alloc_trace {
    osup_mutex mutex;
    cmemp_alloc_trace_entry *records;
    uint32_t count;
} cmemp_alloc_trace;

/* 1, or 0 when the buffer or the mutex cannot be had. */
int cmemp_alloc_trace_init(cmemp_alloc_trace *trace);
/* Stores a record of the object, flushing the buffer first when it is full; 1. */
int cmemp_alloc_trace_record(cmemp_alloc_trace *trace, const cmemp_alloc_trace_subject *object);
/* Appends the held records to "<microseconds since the epoch>.csv"; the caller resets the count. Records
 * are dropped when the file cannot be opened. */
void cmemp_alloc_trace_flush(cmemp_alloc_trace *trace);
void cmemp_alloc_trace_destroy(cmemp_alloc_trace *trace);

#ifdef __cplusplus
}
#endif

#endif

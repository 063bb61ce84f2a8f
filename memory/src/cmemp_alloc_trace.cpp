/*
 * Collects object values with a timestamp in a fixed array and writes them out as
 * semicolon-separated text. Recording appends under the mutex and, when the array is full, flushes
 * it and starts again at index 0. Destroying flushes what is left before giving up the mutex and
 * the array.
 */
#include "cmemp_alloc_trace.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>

#include "cutils_cstr.h"

namespace {

/* Microseconds since the epoch, formed in double precision as the file names and lines carry them. */
long long microseconds(uint32_t seconds, uint32_t micros)
{
    // Exact for any 32-bit inputs: the largest sum is about 4.3e15, below the 2^53 up to which a
    // double holds every integer.
    return (long long)((double)seconds * 1000000.0 + (double)micros);
}

} // namespace

extern "C" {

int cmemp_alloc_trace_init(cmemp_alloc_trace *trace)
{
    trace->count = 0;
    trace->records = (cmemp_alloc_trace_entry *)calloc(CMEMP_ALLOC_TRACE_RECORDS, sizeof *trace->records);
    if (!trace->records)
        return 0;
    if (osup_d_mutex_init(&trace->mutex) != 0) {
        // A NULL array is what makes cmemp_alloc_trace_destroy return early, so it never
        // terminates a mutex that failed to initialise.
        free(trace->records);
        trace->records = NULL;
        return 0;
    }
    return 1;
}

int cmemp_alloc_trace_record(cmemp_alloc_trace *trace, const cmemp_alloc_trace_subject *object)
{
    struct timeval now;
    gettimeofday(&now, NULL);
    osup_mutex_lock(&trace->mutex);
    if (trace->count == CMEMP_ALLOC_TRACE_RECORDS) {
        // Runs with the mutex held, so the flush must not lock it itself.
        cmemp_alloc_trace_flush(trace);
        trace->count = 0;
    }
    cmemp_alloc_trace_entry *record = &trace->records[trace->count++];
    record->object = object;
    record->value64 = object->value64;
    record->value32 = object->value32;
    record->seconds = (uint32_t)now.tv_sec;
    record->microseconds = (uint32_t)now.tv_usec;
    osup_mutex_unlock(&trace->mutex);
    return 1;
}

void cmemp_alloc_trace_flush(cmemp_alloc_trace *trace)
{
    struct timeval now;
    gettimeofday(&now, NULL);
    char name[32];
    cutils_cstr_snprintf(name, sizeof name, "%lld.csv", microseconds((uint32_t)now.tv_sec, (uint32_t)now.tv_usec));
    // Append mode keeps earlier rows if two flushes form the same name.
    FILE *file = fopen(name, "a");
    if (!file)
        return;
    for (uint32_t i = 0; i < trace->count; ++i) {
        const cmemp_alloc_trace_entry *r = &trace->records[i];
        char line[128];
        int32_t n = cutils_cstr_snprintf(line, sizeof line, "%p;%lld;%d;%lld\n", r->object, (long long)r->value64,
                                         (int)r->value32, microseconds(r->seconds, r->microseconds));
        if (n > 0 && (size_t)n < sizeof line)
            fwrite(line, 1, (size_t)n, file);
    }
    fclose(file);
}

void cmemp_alloc_trace_destroy(cmemp_alloc_trace *trace)
{
    if (!trace->records)
        return;
    cmemp_alloc_trace_flush(trace);
    osup_d_mutex_term(&trace->mutex);
    free(trace->records);
    trace->records = NULL;
}

} // extern "C"

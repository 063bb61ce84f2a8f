/*
 * The timeline: small records describing the life of the runtime's objects, sent on stream 7 after a
 * self-describing catalogue on stream 6. Every emitter does nothing while the timeline is disabled.
 *
 * Object arguments travel as 4-byte values: the low 32 bits of the object's address. Two live objects share a
 * value only when their addresses differ by a multiple of 4 GiB.
 */
#ifndef CINSTR_TIMELINE_H
#define CINSTR_TIMELINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Values of the "api_name" argument: the call that made a command, or the call that waits. */
enum {
    CINSTR_TL_API_NDRANGEKERNEL = 0,
    CINSTR_TL_API_TASK = 1,
    CINSTR_TL_API_NATIVEKERNEL = 2,
    CINSTR_TL_API_READBUFFER = 3,
    CINSTR_TL_API_WRITEBUFFER = 4,
    CINSTR_TL_API_COPYBUFFER = 5,
    CINSTR_TL_API_READIMAGE = 6,
    CINSTR_TL_API_WRITEIMAGE = 7,
    CINSTR_TL_API_COPYIMAGE = 8,
    CINSTR_TL_API_COPYIMAGETOBUFFER = 9,
    CINSTR_TL_API_COPYBUFFERTOIMAGE = 10,
    CINSTR_TL_API_MAPBUFFER = 11,
    CINSTR_TL_API_MAPIMAGE = 12,
    CINSTR_TL_API_UNMAPMEMOBJECT = 13,
    CINSTR_TL_API_ACQUIREGLOBJECTS = 14,
    CINSTR_TL_API_RELEASEGLOBJECTS = 15,
    CINSTR_TL_API_READBUFFERRECT = 16,
    CINSTR_TL_API_WRITEBUFFERRECT = 17,
    CINSTR_TL_API_COPYBUFFERRECT = 18,
    CINSTR_TL_API_USER = 19,
    CINSTR_TL_API_ACQUIREEGLOBJECTS = 20,
    CINSTR_TL_API_RELEASEEGLOBJECTS = 21,
    CINSTR_TL_API_INVALID = 22,
    CINSTR_TL_API_MIGRATEMEMOBJECTS = 23,
    CINSTR_TL_API_MARKERWITHWAITLIST = 24,
    CINSTR_TL_API_BARRIERWITHWAITLIST = 25,
    CINSTR_TL_API_MARKER = 26,
    CINSTR_TL_API_BARRIER = 27,
    CINSTR_TL_API_WAITFOREVENTS = 28,
    CINSTR_TL_API_ENQUEUE_WAITFOREVENTS = 29,
    CINSTR_TL_API_FLUSH = 30,
    CINSTR_TL_API_FINISH = 31,
};
/* The "api_name" of a command from its OpenCL command type index (the command type minus 0x11F0). The two
 * numberings differ from index 14 on; kinds the catalogue has no call name for (fills, SVM commands and unknown
 * indexes) are named INVALID rather than after an unrelated call. */
uint32_t cinstrp_timeline_api_name_of_command_kind(uint32_t command_kind);

/* Values of "api_type" and "atom_type". */
enum { CINSTR_TL_CONTEXT_TYPE_OPENCL = 2 };
/* The "api_version" of an OpenCL context: the version the platform implements, major x 100 + minor x 10. */
enum { CINSTR_TL_API_VERSION_OPENCL = 200 };
enum { CINSTR_TL_ATOM_TYPE_SOFT = 0, CINSTR_TL_ATOM_TYPE_GPU = 1 };

/* Non-zero while the timeline runs (its buffer manager exists). Callers test it before calling an emitter, so a
 * disabled timeline costs one load at each call site. */
extern int cinstrp_timeline_enabled_flag;
static inline int cinstrp_timeline_enabled(void)
{
    return __atomic_load_n(&cinstrp_timeline_enabled_flag, __ATOMIC_RELAXED);
}

/* Starts the timeline when the configuration enables it: its buffer manager and the catalogue. 0; a failed buffer
 * manager's status; 3 when the catalogue cannot be had. */
int cinstrp_timeline_init(void);
void cinstrp_timeline_term(void);

/* Composing a message by hand: acquire exactly `size` bytes, write, send. */
typedef struct cinstrp_timeline_cursor {
    uint8_t *at;
} cinstrp_timeline_cursor;
int cinstrp_timeline_message_init(cinstrp_timeline_cursor *cursor, uint32_t size);
void cinstrp_timeline_message_write_bytes(cinstrp_timeline_cursor *cursor, const void *bytes, uint32_t count);
void cinstrp_timeline_message_write_string(cinstrp_timeline_cursor *cursor, const char *text, uint32_t length);
void cinstrp_timeline_message_send(cinstrp_timeline_cursor *cursor);
/* Nanoseconds of CLOCK_MONOTONIC_RAW, and the calling thread's kernel thread id. */
uint64_t cinstrp_timeline_get_timestamp(void);
uint32_t cinstrp_timeline_get_thread_id(void);

/* The size of the catalogue message. */
enum { CINSTR_TIMELINE_CATALOGUE_SIZE = 5133 };

/* Messages of several records. */
void cinstrp_timeline_trace_kernel_new(const void *kernel, const char *name);
void cinstrp_timeline_trace_api_wait_begin(uint32_t api_name, const void *queue);
void cinstrp_timeline_trace_atom_new(const void *atom, uint32_t atom_nr, uint32_t atom_type, uint32_t atom_subtype,
                                     const void *ctx);
void cinstrp_timeline_trace_atom_delete(const void *atom, const void *ctx);
void cinstrp_timeline_trace_closure_new(const void *closure, const void *command);
void cinstrp_timeline_trace_lpu_new(const void *lpu, const void *ctx, uint32_t lpu_nr);
void cinstrp_timeline_trace_command_new(const void *command, uint32_t api_name, const void *event, const void *ctx);
void cinstrp_timeline_trace_command_queue(const void *command, const void *queue, const void *event);
void cinstrp_timeline_trace_command_attach(const void *closure, const void *kernel, const void *command,
                                           uint32_t api_name, const void *event, const void *ctx);
void cinstrp_timeline_trace_cl_context_new(const void *context, uint32_t api_type, uint32_t api_version,
                                           const void *ctx);

/* Messages of one record, by record id. */
void cinstrp_timeline_trace_job_times(const void *closure, uint64_t start, uint64_t end); /* 3 */
void cinstrp_timeline_trace_api_call(uint32_t api_name);                                  /* 4 */
void cinstrp_timeline_trace_kernel_delete(const void *kernel);                            /* 6 */
void cinstrp_timeline_trace_wait_end(const void *queue);                                  /* 7 */
void cinstrp_timeline_trace_context_new(const void *ctx);                                 /* 8 */
void cinstrp_timeline_trace_context_kernel_id(const void *ctx, uint32_t ctx_nr);          /* 11 */
void cinstrp_timeline_trace_queue_new(const void *queue);                                 /* 16 */
void cinstrp_timeline_trace_queue_name(const void *queue, const char *device_name);       /* 17 */
void cinstrp_timeline_trace_queue_context(const void *queue, const void *ctx);            /* 18 */
void cinstrp_timeline_trace_command_init(const void *command);                            /* 19 */
void cinstrp_timeline_trace_command_api_name(const void *command, uint32_t api_name);     /* 20 */
void cinstrp_timeline_trace_event_new(const void *event);                                 /* 22 */
void cinstrp_timeline_trace_user_event_new(const void *event, const void *ctx);           /* 24 */
void cinstrp_timeline_trace_event_command_dep(const void *event, const void *command, uint32_t implicit); /* 25 */
void cinstrp_timeline_trace_atom_new_alone(const void *atom, uint32_t atom_nr, uint32_t atom_type,
                                           uint32_t atom_subtype);                        /* 28 */
void cinstrp_timeline_trace_closure_atom(const void *closure, const void *atom);          /* 29 */
void cinstrp_timeline_trace_atom_context(const void *atom, const void *ctx);              /* 30 */
void cinstrp_timeline_trace_utility_job_start(const void *closure, const void *lpu);      /* 31 */
void cinstrp_timeline_trace_context_delete(const void *ctx);                              /* 32 */
void cinstrp_timeline_trace_cl_context_delete(const void *context);                       /* 32 */
void cinstrp_timeline_trace_queue_delete(const void *queue);                              /* 33 */
void cinstrp_timeline_trace_command_delete(const void *command);                          /* 34 */
void cinstrp_timeline_trace_event_delete(const void *event);                              /* 35 */
void cinstrp_timeline_trace_command_event_ndep(const void *command, const void *event);   /* 36 */
void cinstrp_timeline_trace_event_command_ndep(const void *event, const void *command);   /* 37 */
void cinstrp_timeline_trace_closure_atom_nret(const void *closure, const void *atom);     /* 38 */
void cinstrp_timeline_trace_utility_job_done(const void *closure, const void *lpu);       /* 41 */
void cinstrp_timeline_trace_closure_command_nret(const void *closure, const void *command); /* 42 */

#ifdef __cplusplus
}
#endif

#endif /* CINSTR_TIMELINE_H */

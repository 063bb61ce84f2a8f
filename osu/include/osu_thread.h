/* Threads, thread names and the thread-local value of the OS layer. */
#ifndef OSU_THREAD_H
#define OSU_THREAD_H

#include <pthread.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef pthread_t osup_thread;
typedef void *(*osup_thread_start)(void *argument);
/* Called at the end of a thread with that thread's non-NULL thread-local value. */
typedef void (*osup_thread_callback)(void *value);

/* pthread_create with default attributes; 0 or the error number. */
int osup_thread_create(osup_thread *thread, osup_thread_start start, void *argument);

/* Names the calling thread (the kernel keeps the first 15 characters). */
int osup_thread_setname(const char *name);
/* Reads the calling thread's name into `buffer`, always NUL-terminated when size > 0: at most
 * size - 1 characters, at most 15. Nothing happens for a NULL buffer or size 0; on failure the
 * buffer becomes empty. */
void osup_thread_getname(char *buffer, size_t size);

/* The calling thread's value (NULL when none was set). */
void *osup_thread_data_get(void);
/* 1 when the value was stored, 0 when not. */
int osup_thread_data_set(void *value);
void osup_thread_callback_set(osup_thread_callback callback);
void osup_thread_callback_unset(void);

/* Switching the cancellation type has no effect on this platform; always 0. */
int osup_thread_setdeferrability(int mode);

/* Number of configured processors. */
int osup_get_number_of_cpu_cores(void);

#ifdef __cplusplus
}
#endif

#endif /* OSU_THREAD_H */

/* The driver's fatal exit. */
#ifndef STDLIB_ABORT_H
#define STDLIB_ABORT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Ends the process with abort(). */
__attribute__((noreturn)) void stdlib_abort(void);

#ifdef __cplusplus
}
#endif

#endif /* STDLIB_ABORT_H */

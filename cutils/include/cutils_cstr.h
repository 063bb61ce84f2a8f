/*
 * Bounded string functions and the driver's own formatter.
 *
 * The driver uses these instead of the C library's printf family and unbounded string functions.
 * The copy and append never truncate silently: a destination that is too small stops the process
 * with a message on the error channel. The formatter never consults the locale, truncates safely
 * and always reports the length the complete text would have had.
 */
#ifndef CUTILS_CSTR_H
#define CUTILS_CSTR_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define CUTILS_FORMAT_ATTR(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define CUTILS_FORMAT_ATTR(fmt, args)
#endif

/* Characters before the first NUL, at most limit. */
size_t cutils_cstr_len(const char *string, size_t limit);

/* Compares at most limit characters as unsigned bytes, stopping after a shared NUL: -1, 0 or 1. */
int cutils_cstr_strncmp(const char *a, const char *b, size_t limit);

/* First byte equal to (unsigned char)character, the terminator included; NULL when absent. */
char *cutils_cstr_strchr(const char *string, int character);

/*
 * Copies cutils_cstr_len(source, source_limit) characters, plus the terminator when the source ends
 * before the limit; a copy of exactly the limit leaves the destination unterminated. Fatal when the
 * destination is smaller than that. Returns the destination.
 */
char *cutils_cstr_strncpy(char *destination, size_t destination_size, const char *source,
                          size_t source_limit);

/*
 * Appends at most source_limit characters of the source to the NUL-terminated destination and
 * terminates it. Fatal for a zero size, a NULL destination, a destination without a terminator
 * within its size, or too little room. Returns the destination.
 */
char *cutils_cstr_strncat(char *destination, size_t destination_size, const char *source,
                          size_t source_limit);

/*
 * Formats like snprintf for the conversions d i u x X o c s p f n (flags "#0- +", width and
 * precision with "*", length modifiers hh h l ll z t where the conversion allows them). Returns the
 * length of the complete output, or -1 for an unsupported conversion (the buffer then holds the
 * output up to it). When size is not 0 the buffer is always terminated.
 */
int32_t cutils_cstr_snprintf(char *buffer, size_t size, const char *format, ...)
    CUTILS_FORMAT_ATTR(3, 4);
int32_t cutils_cstr_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
    CUTILS_FORMAT_ATTR(3, 0);

#ifdef __cplusplus
}
#endif

#endif /* CUTILS_CSTR_H */

// Message buffers: bounded text with the count of characters the message asked for, and the markers
// that end a cut or broken message.
#ifndef CDBG_BUFFER_H
#define CDBG_BUFFER_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "cdbg_print.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CDBGP_MARKER_TRUNCATED "\n***MESSAGE TRUNCATED***\n"
#define CDBGP_MARKER_FORMATTING_ERROR "\n***FORMATTING ERROR***\n"

typedef struct cdbgp_buffer {
    char *text;
    size_t used;   // characters in the text
    size_t room;   // bytes left after the text, its NUL included
    int64_t total; // characters requested so far; negative after a formatting error
} cdbgp_buffer;

// An empty buffer over `size` bytes of `memory` (which holds an empty text when size > 0).
void cdbgp_buffer_init(cdbgp_buffer *buffer, char *memory, size_t size);
void cdbgp_buffer_printf(cdbgp_buffer *buffer, const char *format, ...) CDBGP_PRINTF_LIKE(2, 3);
void cdbgp_buffer_vprintf(cdbgp_buffer *buffer, const char *format, va_list args);
// Ends a broken message in the formatting-error marker and a cut one in the truncation marker: after
// the text when it fits, else over the last characters so that the marker ends at the buffer's end.
void cdbgp_buffer_finish(cdbgp_buffer *buffer);

#ifdef __cplusplus
}
#endif

#endif // CDBG_BUFFER_H

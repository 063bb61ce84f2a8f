// Message buffers and their end markers.
#include "cdbg_buffer.h"

#include "cutils_cstr.h"

#include <string.h>

// Collects printf-style pieces into one bounded text and ends a cut or broken message in a marker.
// Each step keeps used + room equal to the buffer size, so finishing can recover the size from the
// two. The count of requested characters runs on past the end of the memory, which is how a cut is
// noticed later; a formatting error turns it negative and stops further pieces.
extern "C" void cdbgp_buffer_init(cdbgp_buffer *buffer, char *memory, size_t size)
{
    buffer->text = memory;
    buffer->used = 0;
    buffer->room = size;
    buffer->total = 0;
    if (size > 0)
        memory[0] = '\0';
}

extern "C" void cdbgp_buffer_vprintf(cdbgp_buffer *buffer, const char *format, va_list args)
{
    if (buffer->total < 0)
        return;
    char *end = buffer->text + buffer->used;
    int32_t requested = cutils_cstr_vsnprintf(buffer->room > 0 ? end : nullptr, buffer->room, format, args);
    size_t written;
    if (requested < 0) {
        // The formatter keeps what it produced before the bad conversion.
        written = buffer->room > 0 ? strlen(end) : 0;
        buffer->total = -1;
    } else {
        written = buffer->room > 0 ? static_cast<size_t>(requested) : 0;
        // One byte stays for the NUL: with room 10 and 25 characters requested, written is 9, room
        // drops to 1 and total still grows by 25.
        if (buffer->room > 0 && written > buffer->room - 1)
            written = buffer->room - 1;
        buffer->total += requested;
    }
    buffer->used += written;
    buffer->room -= written;
}

extern "C" void cdbgp_buffer_printf(cdbgp_buffer *buffer, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    cdbgp_buffer_vprintf(buffer, format, args);
    va_end(args);
}

extern "C" void cdbgp_buffer_finish(cdbgp_buffer *buffer)
{
    size_t size = buffer->used + buffer->room;
    const char *marker;
    if (buffer->total < 0)
        marker = CDBGP_MARKER_FORMATTING_ERROR;
    else if (static_cast<uint64_t>(buffer->total) >= size)
        marker = CDBGP_MARKER_TRUNCATED;
    else
        return;
    if (size == 0)
        return;

    size_t markerLength = strlen(marker);
    size_t position;
    if (buffer->room >= markerLength + 1) {
        position = buffer->used;
    } else if (size >= markerLength + 1) {
        // For 512 bytes and the 25-character truncation marker this gives 486, so the marker fills
        // 486 to 510 and the NUL sits at 511.
        position = size - 1 - markerLength;
    } else {
        // Too small for the whole marker: keep as much of it as fits.
        position = 0;
        markerLength = size - 1;
    }
    memcpy(buffer->text + position, marker, markerLength);
    buffer->text[position + markerLength] = '\0';
    buffer->used = position + markerLength;
    buffer->room = size - buffer->used;
}

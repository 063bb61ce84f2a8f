// Output channels: rings of message slots and the destinations their messages go to.
#ifndef CDBG_CHANNEL_H
#define CDBG_CHANNEL_H

#include <stddef.h>
#include <stdint.h>

#include "cdbg_print.h"

#ifdef __cplusplus
extern "C" {
#endif

// Destination bits of a channel.
enum {
    CDBGP_DEST_STDOUT = 1,
    CDBGP_DEST_STDERR = 2,
    CDBGP_DEST_CHANNEL_FILE = 4, // the channel's own file, opened in the debug directory
    CDBGP_DEST_TESTING_FILE = 8, // shared file with "\r\n" line ends
    CDBGP_DEST_SHARED = CDBGP_DEST_STDOUT | CDBGP_DEST_STDERR | CDBGP_DEST_TESTING_FILE,
};

#define CDBGP_TESTING_FILE_NAME "vesk_this_file_is_for_testing_purposes_only.out"

// Opens the shared destinations of `dests` (a failed one is reported and left out); 3 when the
// destination locks cannot be created.
int cdbgp_channel_init(uint32_t dests);
void cdbgp_channel_term(void);
// Gets the channel's slots and opens its own destinations; 2 when the slots cannot be allocated.
int cdbgp_channel_open(cdbg_channel channel);
void cdbgp_channel_close(cdbg_channel channel);
// Takes the next slot of the channel (waiting while all are in use); NULL when the channel is closed.
char *cdbgp_channel_lock(cdbg_channel channel, size_t *size);
// Finishes the message in `slot` (`length` is the characters it asked for, negative after a
// formatting error), writes it to every destination and releases the slot. 0, or 3 when a write fails.
int cdbgp_channel_unlock(cdbg_channel channel, char *slot, int64_t length);

// Makes `text` (of `size` bytes, `*length` characters) end in "\r\n", overwriting its last
// characters when there is no room.
void ensure_message_ends_in_crlf(char *text, size_t size, size_t *length);
// Copies `source` into `destination` with every line end as "\r\n", ending in "\r\n"; the length.
size_t cdbgp_convert_to_crlf(char *destination, size_t size, const char *source);

// Channel start-up and shutdown as one part of the debug start-up.
int cdbgp_print_init(void);
void cdbgp_print_term(void);

#ifdef __cplusplus
}
#endif

#endif // CDBG_CHANNEL_H

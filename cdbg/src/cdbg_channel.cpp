// Output channels and their destinations.
//
// A channel owns a ring of 2^k message slots; writers format into a slot and write it whole at unlock,
// so that messages of different threads never interleave. Each destination has its own lock, held
// for one fputs and fflush.
#include "cdbg_channel.h"
#include "cdbg_buffer.h"

#include "cutils_cstr.h"
#include "stdlib_file.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Carries finished debug messages from many threads to stdout, stderr and files. Start-up creates
// the shared destinations first, then opens each channel from its table row; shutdown runs the
// other way. A writer locks a channel to get a slot of its ring, fills it with the channel mutex
// released, and unlocks it with the requested length, which completes the text, writes it out and
// marks the slot completed. Completed slots are recycled by the next writer that locks the
// channel. Channels with a common destination meet at that destination's lock.
struct ChannelRow {
    uint32_t slotCount; // a power of two
    size_t slotSize;
    size_t conversionSize; // 0: no buffer of its own, use a local one
    uint32_t dests;
    const char *fileName;
};

// This system writes info and spew to stdout and warnings and errors to stderr.
const ChannelRow channelTable[CDBG_CHANNEL_COUNT] = {
    {16, 512, 0, CDBGP_DEST_STDOUT, "vesk.out"},
    {16, 512, 0, CDBGP_DEST_STDERR, "vesk.warn"},
    {16, 512, 0, CDBGP_DEST_STDERR, "vesk.err"},
    {1, 2048, 2252, CDBGP_DEST_STDOUT, "vesk.spew"},
};

// Larger than the 512-byte slots of the rows without a conversion buffer, which leaves 51 bytes
// for added "\r" characters; a longer result is cut.
constexpr size_t localConversionSize = 563;

enum class SlotState : uint8_t { Free, Busy, Completed };

struct Destination {
    pthread_mutex_t mutex;
    FILE *file;
    bool crlf;
};

struct Channel {
    bool open;
    pthread_mutex_t mutex;
    pthread_cond_t slotFreed;
    char *slots;
    SlotState *states;
    uint32_t oldest; // oldest slot not yet released
    uint32_t next;   // next slot to hand out
    // Slots that can be handed out; the others form one run of the ring, from oldest up to just
    // before next.
    uint32_t freeCount;
    uint32_t dests;
    Destination file;
    char *conversion;
    pthread_mutex_t conversionMutex;
};

struct SharedDestinations {
    bool open;
    uint32_t opened;
    Destination out;
    Destination err;
    Destination testing;
};

SharedDestinations shared;
Channel channels[CDBG_CHANNEL_COUNT];

void reportInit(const char *format, ...) CDBGP_PRINTF_LIKE(1, 2);
void reportInit(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The emergency channel needs no completed start-up, and these reports are made while the
    // channels are still being set up.
    cdbgp_vprint_to_emergency_channel("INIT", cdbgp_module_to_str(CDBG_MODULE_CDBG), CDBG_LOCATION, __func__, format,
                                      args);
    va_end(args);
}

int writeDestination(Destination *dest, const char *text)
{
    pthread_mutex_lock(&dest->mutex);
    int status = 0;
    // Flushing inside the lock puts the message out at once, so it is not left in the stream's
    // buffer if the process ends abruptly.
    if (fputs(text, dest->file) < 0 || fflush(dest->file) != 0)
        status = 3;
    pthread_mutex_unlock(&dest->mutex);
    return status;
}

// The "\n" destinations of a channel, then the "\r\n" ones.
int writeMessage(Channel *channel, const char *text)
{
    int status = 0;
    // Keeps the first failure while the remaining destinations still get the message.
    auto note = [&status](int result) {
        if (status == 0)
            status = result;
    };
    if (channel->dests & CDBGP_DEST_STDOUT)
        note(writeDestination(&shared.out, text));
    if (channel->dests & CDBGP_DEST_STDERR)
        note(writeDestination(&shared.err, text));
    if (channel->dests & CDBGP_DEST_CHANNEL_FILE)
        note(writeDestination(&channel->file, text));
    if (channel->dests & CDBGP_DEST_TESTING_FILE) {
        if (channel->conversion != nullptr) {
            size_t size = channelTable[channel - channels].conversionSize;
            // All writers of the channel share this buffer, so the lock covers both the conversion
            // and the write that reads the result.
            pthread_mutex_lock(&channel->conversionMutex);
            cdbgp_convert_to_crlf(channel->conversion, size, text);
            note(writeDestination(&shared.testing, channel->conversion));
            pthread_mutex_unlock(&channel->conversionMutex);
        } else {
            char local[localConversionSize];
            cdbgp_convert_to_crlf(local, sizeof(local), text);
            note(writeDestination(&shared.testing, local));
        }
    }
    return status;
}

constexpr int channelLockSteps = 4;

// Creates the locks of a channel in order; the number of steps that succeeded.
int initChannelLocks(Channel *channel)
{
    // The returned count tells termChannelLocks what to undo: when the third step fails, 2 is
    // returned, and the condition variable and the first mutex are destroyed.
    if (pthread_mutex_init(&channel->mutex, nullptr) != 0)
        return 0;
    if (pthread_cond_init(&channel->slotFreed, nullptr) != 0)
        return 1;
    if (pthread_mutex_init(&channel->conversionMutex, nullptr) != 0)
        return 2;
    if (pthread_mutex_init(&channel->file.mutex, nullptr) != 0)
        return 3;
    return channelLockSteps;
}

// Destroys the locks made by the first `steps` steps, newest first.
void termChannelLocks(Channel *channel, int steps)
{
    switch (steps) {
    case 4:
        pthread_mutex_destroy(&channel->file.mutex);
        [[fallthrough]];
    case 3:
        pthread_mutex_destroy(&channel->conversionMutex);
        [[fallthrough]];
    case 2:
        pthread_cond_destroy(&channel->slotFreed);
        [[fallthrough]];
    case 1:
        pthread_mutex_destroy(&channel->mutex);
        [[fallthrough]];
    default:
        break;
    }
}

void reportLockFailure()
{
    reportInit("Initialization of spin lock failed (%d)", 1);
}

bool initDestination(Destination *dest, FILE *file, bool crlf)
{
    if (pthread_mutex_init(&dest->mutex, nullptr) != 0) {
        reportLockFailure();
        return false;
    }
    dest->file = file;
    dest->crlf = crlf;
    return true;
}

} // namespace

extern "C" void ensure_message_ends_in_crlf(char *text, size_t size, size_t *length)
{
    size_t n = *length;
    // There is no room for "\r\n" and the NUL, so text and length stay as they are.
    if (size < 3)
        return;
    if (n >= 2 && text[n - 2] == '\r' && text[n - 1] == '\n')
        return;
    if (n >= 1 && text[n - 1] == '\n')
        --n; // the lone "\n" becomes "\r\n"
    // Keeps the NUL inside the buffer: with size 8 and the text "abcdefg", n drops from 7 to 5 and
    // the result is "abcde\r\n".
    if (n + 2 > size - 1)
        n = size - 3;
    text[n++] = '\r';
    text[n++] = '\n';
    text[n] = '\0';
    *length = n;
}

extern "C" size_t cdbgp_convert_to_crlf(char *destination, size_t size, const char *source)
{
    if (size == 0)
        return 0;
    size_t length = 0;
    char previous = '\0';
    for (const char *p = source; *p != '\0'; previous = *p++) {
        // A "\n" that already follows a "\r" is copied alone, so a "\r\n" in the source is not
        // given a second "\r".
        bool expand = *p == '\n' && previous != '\r';
        size_t needed = expand ? 2 : 1;
        // An added "\r" and its "\n" go in together or not at all; the final line end may then
        // overwrite the last characters.
        if (length + needed > size - 1)
            break;
        if (expand)
            destination[length++] = '\r';
        destination[length++] = *p;
    }
    destination[length] = '\0';
    ensure_message_ends_in_crlf(destination, size, &length);
    return length;
}

extern "C" int cdbgp_channel_init(uint32_t dests)
{
    // Each failure destroys the locks made before it, because cdbgp_channel_term does nothing
    // until open is set at the end.
    if (!initDestination(&shared.out, stdout, false))
        return 3;
    if (!initDestination(&shared.err, stderr, false)) {
        pthread_mutex_destroy(&shared.out.mutex);
        return 3;
    }
    if (!initDestination(&shared.testing, nullptr, true)) {
        pthread_mutex_destroy(&shared.err.mutex);
        pthread_mutex_destroy(&shared.out.mutex);
        return 3;
    }
    uint32_t failed = 0;
    // The C library has these two streams open already, so being asked for is enough to count as
    // opened.
    shared.opened = dests & (CDBGP_DEST_STDOUT | CDBGP_DEST_STDERR);
    if (dests & CDBGP_DEST_TESTING_FILE) {
        shared.testing.file = fopen(CDBGP_TESTING_FILE_NAME, "w");
        if (shared.testing.file != nullptr)
            shared.opened |= CDBGP_DEST_TESTING_FILE;
        else
            failed |= CDBGP_DEST_TESTING_FILE;
    }
    if (failed != 0)
        reportInit("Initing shared dests 0x%x: failed to init 0x%x. Some debug output may not appear due to this",
                   dests, failed);
    shared.open = true;
    return 0;
}

extern "C" void cdbgp_channel_term(void)
{
    // Channels must be closed before this, since they write through the shared destinations.
    // stdout and stderr themselves stay open.
    if (!shared.open)
        return;
    if (shared.testing.file != nullptr) {
        fclose(shared.testing.file);
        shared.testing.file = nullptr;
    }
    pthread_mutex_destroy(&shared.testing.mutex);
    pthread_mutex_destroy(&shared.err.mutex);
    pthread_mutex_destroy(&shared.out.mutex);
    shared.opened = 0;
    shared.open = false;
}

extern "C" int cdbgp_channel_open(cdbg_channel id)
{
    // The id is used as an index without a check, and cdbgp_channel_init must have run, since
    // shared.opened decides which shared destinations the channel may use.
    const ChannelRow &row = channelTable[id];
    Channel *channel = &channels[id];
    memset(channel, 0, sizeof(*channel));

    channel->slots = static_cast<char *>(malloc(row.slotCount * row.slotSize));
    // Zeroed memory makes each slot SlotState::Free, the first enumerator.
    channel->states = static_cast<SlotState *>(calloc(row.slotCount, sizeof(SlotState)));
    if (row.conversionSize != 0)
        channel->conversion = static_cast<char *>(malloc(row.conversionSize));
    bool haveMemory = channel->slots != nullptr && channel->states != nullptr &&
                      (row.conversionSize == 0 || channel->conversion != nullptr);
    int status = haveMemory ? 3 : 2;
    if (haveMemory) {
        int steps = initChannelLocks(channel);
        if (steps == channelLockSteps) {
            status = 0;
        } else {
            reportLockFailure();
            termChannelLocks(channel, steps);
        }
    }
    // free accepts the pointers that are still null, and clearing the channel leaves open false,
    // so later lock and close calls turn it away.
    if (status != 0) {
        free(channel->conversion);
        free(channel->states);
        free(channel->slots);
        memset(channel, 0, sizeof(*channel));
        return status;
    }

    channel->freeCount = row.slotCount;
    // Wanted but not opened: a row of 10 (stderr and testing file) with 3 opened gives 8, which
    // leaves 2 in dests. writeMessage then does not touch a destination without a stream.
    uint32_t failed = (row.dests & CDBGP_DEST_SHARED) & ~shared.opened;
    if (row.dests & CDBGP_DEST_CHANNEL_FILE) {
        if (stdlib_file_open(&channel->file.file, STDLIB_FILE_DIR_DEBUG, row.fileName, STDLIB_FILE_MODE_WRITE) != 0)
            failed |= CDBGP_DEST_CHANNEL_FILE;
    }
    channel->dests = row.dests & ~failed;
    if (failed != 0)
        reportInit("Initing dest bitpattern 0x%x for channel %d: failed dests bitpattern is 0x%x. Some debug output "
                   "may not appear from this channel.",
                   row.dests, static_cast<int>(id), failed);
    channel->open = true;
    return 0;
}

extern "C" void cdbgp_channel_close(cdbg_channel id)
{
    Channel *channel = &channels[id];
    if (!channel->open)
        return;
    if (channel->file.file != nullptr)
        fclose(channel->file.file);
    // No thread may still hold or wait for a slot here, as its locks and memory go away.
    termChannelLocks(channel, channelLockSteps);
    free(channel->conversion);
    free(channel->states);
    free(channel->slots);
    memset(channel, 0, sizeof(*channel));
}

extern "C" char *cdbgp_channel_lock(cdbg_channel id, size_t *size)
{
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(CDBG_CHANNEL_COUNT))
        return nullptr;
    const ChannelRow &row = channelTable[id];
    Channel *channel = &channels[id];
    if (!channel->open)
        return nullptr;
    // With 16 slots the mask is 15, so the index after 15 wraps to 0; other than powers of two
    // would break this.
    uint32_t mask = row.slotCount - 1;
    pthread_mutex_lock(&channel->mutex);
    for (;;) {
        // Recycle completed slots, oldest first, so that slots are released in order.
        while (channel->freeCount < row.slotCount && channel->states[channel->oldest] == SlotState::Completed) {
            // If slots 0 to 2 are taken and 1 and 2 finish first, none is reused until 0
            // completes; then all three are freed in one pass.
            channel->states[channel->oldest] = SlotState::Free;
            channel->oldest = (channel->oldest + 1) & mask;
            ++channel->freeCount;
        }
        if (channel->freeCount > 0)
            break;
        // Waiting gives up the mutex so that an unlock can complete a slot. The loop checks again
        // after waking, because another writer may have taken the freed slot.
        pthread_cond_wait(&channel->slotFreed, &channel->mutex);
    }
    uint32_t index = channel->next;
    channel->states[index] = SlotState::Busy;
    channel->next = (index + 1) & mask;
    --channel->freeCount;
    pthread_mutex_unlock(&channel->mutex);

    char *slot = channel->slots + index * row.slotSize;
    // The slot now belongs to the caller, so no lock is needed. Without this, a slot left unfilled
    // would show its previous message at unlock.
    slot[0] = '\0';
    *size = row.slotSize;
    return slot;
}

extern "C" int cdbgp_channel_unlock(cdbg_channel id, char *slot, int64_t length)
{
    const ChannelRow &row = channelTable[id];
    Channel *channel = &channels[id];
    size_t size = row.slotSize;

    cdbgp_buffer buffer;
    // Set up by hand because cdbgp_buffer_init would wipe the message. The text is measured again
    // since length counts what was requested, not what was kept.
    buffer.text = slot;
    buffer.used = strnlen(slot, size - 1);
    slot[buffer.used] = '\0';
    buffer.room = size - buffer.used;
    buffer.total = length;
    cdbgp_buffer_finish(&buffer);

    size_t used = buffer.used;
    // Gives the message a final line end, even when it is empty. In a full 512-byte slot (used is
    // 511) nothing can be appended, so the last character, at 510, is replaced.
    if (used == 0 || slot[used - 1] != '\n') {
        if (used + 1 < size)
            ++used;
        slot[used - 1] = '\n';
        slot[used] = '\0';
    }

    // The channel mutex is free during the write, so other threads can take slots meanwhile, and a
    // message locked later can come out earlier. The slot is still Busy, which keeps it from being
    // reused.
    int status = writeMessage(channel, slot);

    // With 512-byte slots, a slot 1536 bytes into the memory has index 3.
    size_t index = static_cast<size_t>(slot - channel->slots) / row.slotSize;
    pthread_mutex_lock(&channel->mutex);
    channel->states[index] = SlotState::Completed;
    // Wakes all waiters, since completing the oldest slot can free several at once. A failed write
    // gets here too, so it does not block the ring.
    pthread_cond_broadcast(&channel->slotFreed);
    pthread_mutex_unlock(&channel->mutex);
    return status;
}

extern "C" int cdbgp_print_init(void)
{
    // The table rows contribute 1, 2, 2 and 1, which makes 3: stdout and stderr.
    uint32_t sharedDests = 0;
    for (const ChannelRow &row : channelTable)
        sharedDests |= row.dests & CDBGP_DEST_SHARED;
    int status = cdbgp_channel_init(sharedDests);
    if (status != 0) {
        reportInit("Initialization of CDBG channels failed (%d)", status);
        return status;
    }
    for (int id = 0; id < CDBG_CHANNEL_COUNT; ++id) {
        status = cdbgp_channel_open(static_cast<cdbg_channel>(id));
        if (status != 0) {
            reportInit("Initialization of CDBG channel %d failed (%d)", id, status);
            // Closes the channels opened before the failing one, newest first: a failure at 2
            // closes 1 and then 0.
            while (id-- > 0)
                cdbgp_channel_close(static_cast<cdbg_channel>(id));
            cdbgp_channel_term();
            return status;
        }
    }
    return 0;
}

extern "C" void cdbgp_print_term(void)
{
    for (int id = CDBG_CHANNEL_COUNT - 1; id >= 0; --id)
        cdbgp_channel_close(static_cast<cdbg_channel>(id));
    cdbgp_channel_term();
}

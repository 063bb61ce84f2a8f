/*
 * The control packet and the remote commands: registration, the command list and the receiver that reassembles
 * commands split across receives.
 */
#include <atomic>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "base_context.h"
#include "cctx_context.h"
#include "cdbg_print.h"
#include "cinstr_context.h"
#include "cinstr_rpc.h"
#include "cinstr_transport.h"
#include "cinstrp_config.h"
#include "cinstrp_rpc.h"
#include "cutils_cstr.h"

namespace {

// Longest name, format or description, not counting the NUL. The arrays in rpc_command are one
// byte larger to hold it, and registration refuses longer text, so the strcpy calls there always
// fit.
constexpr size_t kTextMax = 63;
constexpr uint64_t kStaleMs = 2000000000ull;
/* The largest argument block of any format: 63 characters of 8 bytes. */
constexpr uint32_t kArgumentsMax = 63 * 8;

// One registered command. Its index in g_rpc.commands is the id used in the input. The texts are
// copied into the entry, so the caller's strings need not outlive registration.
struct rpc_command {
    char name[kTextMax + 1];
    char format[kTextMax + 1];
    char description[kTextMax + 1];
    // May be NULL: the command is then listed as "N" instead of "A", and run() skips it when it
    // arrives.
    cinstr_rpc_handler handler;
    // Computed once from format at registration. With 63 characters of at most 8 bytes it cannot
    // exceed 504, which is what the pending buffer and the stack copy of the arguments are sized
    // for.
    uint32_t argument_size;
};

struct rpc_state {
    /* Receiving runs on the service thread while the channel may stop on another: both hold this lock. */
    pthread_mutex_t lock;
    // Gate for both directions: registration is refused while it is set, and input is ignored
    // while it is clear. It is atomic because registration reads it without taking the lock.
    std::atomic<bool> started;
    rpc_command *commands;
    uint32_t count;
    /* A command received in part: its id bytes, then its argument bytes. */
    uint8_t pending[4 + kArgumentsMax];
    // Zero means that no command is half received and the next input byte begins an id.
    uint32_t pending_size;
    uint64_t last_receive_ms;
};

rpc_state g_rpc = {PTHREAD_MUTEX_INITIALIZER, {false}, NULL, 0, {0}, 0, 0};

// Adds up the packed size of the arguments, with no alignment padding. Characters outside the
// listed ones add nothing. For example, "IL" gives 4 + 8 = 12 and "@t" gives 8 + 4 = 12.
uint32_t argument_size_of(const char *format)
{
    uint32_t size = 0;
    for (const char *c = format; *c; ++c)
        size += (*c == '@' || *c == 'L' || *c == 'l') ? 8 : (*c == 'I' || *c == 'i' || *c == 't') ? 4 : 0;
    return size;
}

// Copies with memcpy because the id may start at any byte of the input. The value is taken in the
// machine's own byte order.
uint32_t read_u32(const uint8_t *at)
{
    uint32_t value;
    memcpy(&value, at, 4);
    return value;
}

void put_u32(uint8_t *at, uint32_t value)
{
    memcpy(at, &value, 4);
}

/* Writes a u32 length (with the NUL), the text and a NUL; returns the bytes written. */
size_t put_string(uint8_t *at, const char *text)
{
    uint32_t length = (uint32_t)strlen(text) + 1;
    put_u32(at, length);
    memcpy(at + 4, text, length);
    return 4 + length;
}

// Must agree with put_string, since buffers are sized with this and filled with that. For "A" both
// give 4 + 2 = 6.
size_t string_size(const char *text)
{
    return 4 + strlen(text) + 1;
}

/* Sends one message through a temporary buffer manager: `fill` writes `size` bytes. */
template <typename Fill> int send_once(uint32_t stream, uint32_t size, Fill fill)
{
    cinstr_buffer_manager *manager;
    if (int status = cinstr_buffer_manager_init(&manager, stream, CINSTR_BUFFER_MANAGER_LARGE_MESSAGES))
        return status;
    // A NULL buffer means the message is skipped. The result is still 0, as only a failed manager
    // init is reported to the caller.
    if (uint8_t *bytes = (uint8_t *)cinstr_buffer_manager_acquire_msg_buffer(manager, size)) {
        // The control packet relies on this: fields it cannot fill, and the gaps between fields,
        // go out as zeros.
        memset(bytes, 0, size);
        fill(bytes);
        cinstr_buffer_manager_release_msg_buffer(manager);
    }
    cinstr_buffer_manager_term(manager);
    return 0;
}

/* Checks the id at the front of `command`; false (with the message) for an id no command has. */
bool valid_id(uint32_t id)
{
    // Ids are table indices, so with an empty table every id is rejected.
    if (id < g_rpc.count)
        return true;
    cdbg_print_to_error_channel("[QIPE_RPC] invalid command id (%u) received.\n", id);
    return false;
}

/* Runs a complete command; false when the rest of the input is to be dropped. */
bool run(uint32_t id, const uint8_t *arguments)
{
    const rpc_command &command = g_rpc.commands[id];
    // A missing handler does not stop the input: the argument size is still known, so the next
    // command can be found.
    if (!command.handler) {
        cdbg_print_to_error_channel("[QIPE_RPC] error encountered - unavailable command %u.\n", id);
        return true;
    }
    // Handlers run with g_rpc.lock held and the mutex is not recursive, so a handler must not call
    // the receive, start or term functions here.
    if (command.handler(id, arguments, command.argument_size) != 0) {
        cdbg_print_to_error_channel("[QIPE_RPC] error encountered while processing command %u.\n", id);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

// Returns 0, 3 for a refused request or 2 when memory runs out. The first command gets id 0, the
// next id 1, and so on. `id` must be a valid pointer, and registration must be finished before
// receiving starts.
int cinstr_qipe_rpc_register_command(const char *name, const char *format, const char *description,
                                     cinstr_rpc_handler handler, uint32_t *id)
{
    if (g_rpc.started.load() || !name || !format || !description || strlen(name) > kTextMax ||
        strlen(format) > kTextMax || strlen(description) > kTextMax)
        return 3;
    // The old table is replaced only after success, so a failure leaves the registered commands
    // intact. Growing may move the table, so no pointer into it may be kept across a registration.
    rpc_command *grown = (rpc_command *)realloc(g_rpc.commands, (g_rpc.count + 1) * sizeof(rpc_command));
    if (!grown)
        return 2;
    g_rpc.commands = grown;
    rpc_command &command = grown[g_rpc.count];
    memset(&command, 0, sizeof command);
    strcpy(command.name, name);
    strcpy(command.format, format);
    strcpy(command.description, description);
    command.handler = handler;
    command.argument_size = argument_size_of(format);
    *id = g_rpc.count++;
    return 0;
}

void cinstrp_rpc_start_receiving(void)
{
    pthread_mutex_lock(&g_rpc.lock);
    g_rpc.pending_size = 0;
    // Starting the clock here keeps the first receive from being measured against a zero or old
    // time.
    g_rpc.last_receive_ms = cinstr_time_ms();
    g_rpc.started.store(true);
    pthread_mutex_unlock(&g_rpc.lock);
}

int cinstr_qipe_rpc_init(void)
{
    // Done first, so that registration is already closed while the table is measured and then
    // written in two separate passes.
    cinstrp_rpc_start_receiving();
    uint32_t size = 2 + 4;
    for (uint32_t i = 0; i < g_rpc.count; ++i) {
        const rpc_command &c = g_rpc.commands[i];
        // "A" also stands for "N", which has the same length. Name "ab", format "I" and an empty
        // description take 4 + 7 + 6 + 6 + 5 = 28 bytes.
        size += 4 + (uint32_t)(string_size(c.name) + string_size("A") + string_size(c.format) +
                               string_size(c.description));
    }
    return send_once(CINSTR_STREAM_COMMAND_LIST, size, [](uint8_t *at) {
        *at++ = 3;
        *at++ = 4;
        put_u32(at, g_rpc.count);
        at += 4;
        for (uint32_t i = 0; i < g_rpc.count; ++i) {
            const rpc_command &c = g_rpc.commands[i];
            put_u32(at, i);
            at += 4;
            at += put_string(at, c.name);
            at += put_string(at, c.handler ? "A" : "N");
            at += put_string(at, c.format);
            at += put_string(at, c.description);
        }
    });
}

// Forgets the commands as well as the partial input. As the table is NULL and started is clear
// again, later registrations begin at id 0.
void cinstr_qipe_rpc_term(void)
{
    pthread_mutex_lock(&g_rpc.lock);
    g_rpc.started.store(false);
    free(g_rpc.commands);
    g_rpc.commands = NULL;
    g_rpc.count = 0;
    g_rpc.pending_size = 0;
    pthread_mutex_unlock(&g_rpc.lock);
}

/* Receiving under the channel's lock. */
static void receive_locked(const uint8_t *bytes, size_t count);

void cinstr_qipe_rpc_msg_receive(const uint8_t *bytes, size_t count)
{
    pthread_mutex_lock(&g_rpc.lock);
    // Tested under the lock: a receive that waited while term ran finds the flag clear and does
    // not touch the freed table.
    if (g_rpc.started.load())
        receive_locked(bytes, count);
    pthread_mutex_unlock(&g_rpc.lock);
}

// Finishes a pending command, runs each whole command in the input, then keeps the incomplete
// tail. With 4 argument bytes received as 6 + 2 bytes, the first call stores 6; the second needs 4
// + 4 - 6 = 2 more and runs the command.
static void receive_locked(const uint8_t *bytes, size_t count)
{
    uint64_t now = cinstr_time_ms();
    if (now - g_rpc.last_receive_ms > kStaleMs)
        g_rpc.pending_size = 0;
    g_rpc.last_receive_ms = now;

    if (g_rpc.pending_size > 0) {
        /* Complete the command begun in an earlier receive: first its id, then its arguments. */
        while (g_rpc.pending_size < 4 && count > 0) {
            g_rpc.pending[g_rpc.pending_size++] = *bytes++;
            --count;
        }
        if (g_rpc.pending_size < 4)
            return;
        uint32_t id = read_u32(g_rpc.pending);
        if (!valid_id(id)) {
            g_rpc.pending_size = 0;
            return;
        }
        // Cannot wrap, as a pending command is always shorter than its full size. For a command
        // without arguments it is 0 and the command runs at once.
        uint32_t need = 4 + g_rpc.commands[id].argument_size - g_rpc.pending_size;
        uint32_t take = count < need ? (uint32_t)count : need;
        memcpy(g_rpc.pending + g_rpc.pending_size, bytes, take);
        g_rpc.pending_size += take;
        bytes += take;
        count -= take;
        if (take < need)
            return;
        // Cleared before the handler runs, so that nothing stays pending if it fails. The bytes
        // themselves remain in place for the handler to read.
        g_rpc.pending_size = 0;
        if (!run(id, g_rpc.pending + 4))
            return;
    }
    while (count >= 4) {
        uint32_t id = read_u32(bytes);
        // Without a known id there is no argument size, so the start of the next command cannot be
        // found and the rest is dropped.
        if (!valid_id(id))
            return;
        uint32_t size = g_rpc.commands[id].argument_size;
        // count is at least 4 here, so the subtraction cannot wrap. The id has not been consumed
        // and is stored together with the partial arguments.
        if (count - 4 < size)
            break;
        /* Arguments are unaligned in the input: handlers get a copy. */
        uint8_t arguments[kArgumentsMax];
        memcpy(arguments, bytes + 4, size);
        bytes += 4 + size;
        count -= 4 + size;
        if (!run(id, arguments))
            return;
    }
    // The tail is under 4 bytes or shorter than one full command, so it fits in pending.
    memcpy(g_rpc.pending, bytes, count);
    g_rpc.pending_size = (uint32_t)count;
}

// The packet is sent even when the version query fails; that status is returned only if sending
// itself succeeded.
int cinstr_qipe_control_stream_send(cctx_context *ctx)
{
    uint8_t kernel_text[40] = {0};
    size_t kernel_length = sizeof kernel_text;
    int status = base_get_ddk_version_string(&ctx->base, (char *)kernel_text, &kernel_length);
    const base_gpu_props *props = _vesk_base_get_gpu_props(&ctx->base);
    int sent = send_once(CINSTR_STREAM_CONTROL, CINSTR_CONTROL_PACKET_SIZE, [&](uint8_t *packet) {
        memcpy(packet, "ksev", 4);
        put_u32(packet + 4, cinstr_config_get()->timeline_buffer_size);
        put_u32(packet + 8, (uint32_t)getpid());
        // Start of each field written below, so both must change together. The seven words fill
        // bytes 12 to 39 and end just before byte 40.
        static const uint32_t offsets[] = {48, 96, 116, 156, 160, 220, 240};
        for (size_t i = 0; i < sizeof offsets / sizeof offsets[0]; ++i)
            put_u32(packet + 12 + 4 * i, offsets[i]);
        packet[40] = 4;
        packet[41] = 1;
        cutils_cstr_snprintf((char *)packet + 48, 48, "%s", CINSTR_DRIVER_VERSION);
        if (props)
            cutils_cstr_snprintf((char *)packet + 96, 20, "0x%04x R%dP%d-%d", props->product_id,
                                 (int)props->major_revision, (int)props->minor_revision, (int)props->version_status);
        if (status == 0)
            memcpy(packet + 116, kernel_text, kernel_length < 40 ? kernel_length : 40);
        put_u32(packet + 156, 2);
        cinstrp_get_process_name((char *)packet + 160, 60);
        const char *user = getenv("USER");
        // USER may be unset in the environment; the numeric user id takes its place.
        if (user)
            cutils_cstr_snprintf((char *)packet + 220, 20, "%s", user);
        else
            cutils_cstr_snprintf((char *)packet + 220, 20, "%d", (int)getuid());
        time_t now = time(NULL);
        struct tm local;
        // tm_year counts from 1900 and tm_mon from 0. A four-digit year with two digits elsewhere
        // makes 19 characters, which with the NUL exactly fills the 20 bytes.
        if (localtime_r(&now, &local))
            cutils_cstr_snprintf((char *)packet + 240, 20, "%d-%d-%d %d:%d:%d", local.tm_year + 1900,
                                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        cutils_cstr_snprintf((char *)packet + 260, CINSTR_CONTROL_PACKET_SIZE - 260, "%s", CINSTR_BUILD_CONFIGURATION);
    });
    return sent != 0 ? sent : status;
}

} // extern "C"

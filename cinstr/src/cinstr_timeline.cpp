/*
 * Timeline records: the catalogue, the record encoding and every emitter.
 *
 * A record is a u32 id, a u64 timestamp, a u32 thread id and its arguments: "p" a 4-byte object value, "I" a
 * u32, "L" a u64, "s" a u32 length (with the NUL, at most 128), the characters and a NUL. The records of one
 * message share their timestamp and thread id.
 */
#include <atomic>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "cinstr_context.h"
#include "cinstr_timeline.h"
#include "cinstr_transport.h"

namespace {

// One catalogue entry. The id of a record is its position in kRecords and is not stored in the
// entry.
struct record_kind {
    const char *name;
    const char *description;
    // "@t" stands for the common header, and each letter after it for one argument, in the order
    // of the names in `arguments`. The last two kinds have no "@t": they are written by hand in
    // cinstrp_timeline_init and must not go through emit.
    const char *format;
    const char *arguments;
};

/* The record kinds, in id order. */
const record_kind kRecords[] = {
    {"CINSTR_TL_NEW_KERNEL", "New kernel", "@tp", "kernel"},
    {"CINSTR_TL_ATTRIB_KERNEL_NAME", "TL attrib kernel name", "@tps", "kernel,name"},
    {"CINSTR_TL_RET_CLOSURE_KERNEL", "TL ret closure to kernel", "@tpp", "closure,kernel"},
    {"CINSTR_TL_ATTRIB_CLOSURE_TIMESTAMPS", "TL attrib closure timestamps", "@tpLL",
     "closure,timestamp_start,timestamp_end"},
    {"CINSTR_TL_ATTRIB_THREAD_API_NAME", "", "@tI", "api_name"},
    {"CINSTR_TL_BLOCK_QUEUE", "TL thread blocked until queued commands are finished", "@tp", "queue"},
    {"CINSTR_TL_DEL_KERNEL", "Delete kernel", "@tp", "kernel"},
    {"CINSTR_TL_NBLOCK_QUEUE", "TL thread unblocked", "@tp", "queue"},
    {"CINSTR_TL_NEW_CTX", "New context", "@tp", "ctx"},
    {"CINSTR_TL_ATTRIB_CTX_API_TYPE", "TL attrib ctx api_type", "@tpI", "ctx,api_type"},
    {"CINSTR_TL_ATTRIB_CTX_API_VERSION", "TL attrib ctx api_version", "@tpI", "ctx,api_version"},
    {"CINSTR_TL_ATTRIB_CTX_CTX_NR", "TL attrib ctx ctx_nr", "@tpI", "ctx,ctx_nr"},
    {"CINSTR_TL_RET_CTX_CTX", "TL ret ctx to ctx", "@tpp", "ctx1,ctx2"},
    {"CINSTR_TL_NEW_LPU", "New lpu", "@tp", "lpu"},
    {"CINSTR_TL_ATTRIB_LPU_LPU_NR", "TL attrib lpu lpu_nr", "@tpI", "lpu,lpu_nr"},
    {"CINSTR_TL_LIFELINK_LPU_CTX", "TL lifelink lpu to ctx", "@tpp", "lpu,ctx"},
    {"CINSTR_TL_NEW_QUEUE", "New queue", "@tp", "queue"},
    {"CINSTR_TL_ATTRIB_QUEUE_DEVICE_NAME", "TL attrib queue device name", "@tps", "queue,device_name"},
    {"CINSTR_TL_RET_QUEUE_CTX", "TL ret queue to ctx", "@tpp", "queue,ctx"},
    {"CINSTR_TL_NEW_COMMAND", "New command", "@tp", "command"},
    {"CINSTR_TL_ATTRIB_COMMAND_API_NAME", "TL attrib command api_name", "@tpI", "command,api_name"},
    {"CINSTR_TL_RET_COMMAND_QUEUE", "TL ret command to queue", "@tpp", "command,queue"},
    {"CINSTR_TL_NEW_EVENT", "New event", "@tp", "event"},
    {"CINSTR_TL_DEP_COMMAND_EVENT", "TL event depends on command", "@tpp", "command,event"},
    {"CINSTR_TL_RET_EVENT_CTX", "TL ret event to ctx", "@tpp", "event,ctx"},
    {"CINSTR_TL_DEP_EVENT_COMMAND", "TL commands depends on event", "@tppI", "event,command,implicit_dependency"},
    {"CINSTR_TL_RET_CLOSURE_COMMAND", "TL command retains closure", "@tpp", "closure,command"},
    {"CINSTR_TL_NEW_CLOSURE", "New closure", "@tp", "closure"},
    {"CINSTR_TL_NEW_ATOM", "New atom", "@tpIII", "atom,atom_nr,atom_type,atom_subtype"},
    {"CINSTR_TL_RET_CLOSURE_ATOM", "TL ret closure to atom", "@tpp", "closure,atom"},
    {"CINSTR_TL_RET_ATOM_CTX", "TL ret atom to ctx", "@tpp", "atom,ctx"},
    {"CINSTR_TL_RET_CLOSURE_LPU", "TL ret closure to lpu", "@tpp", "closure,lpu"},
    {"CINSTR_TL_DEL_CTX", "Delete context", "@tp", "ctx"},
    {"CINSTR_TL_DEL_QUEUE", "Delete queue", "@tp", "queue"},
    {"CINSTR_TL_DEL_COMMAND", "Delete command", "@tp", "command"},
    {"CINSTR_TL_DEL_EVENT", "Delete event", "@tp", "event"},
    {"CINSTR_TL_NDEP_COMMAND_EVENT", "TL event ndep on command", "@tpp", "command,event"},
    {"CINSTR_TL_NDEP_EVENT_COMMAND", "TL command ndep on event", "@tpp", "event,command"},
    {"CINSTR_TL_NRET_CLOSURE_ATOM", "TL nret closure to atom", "@tpp", "closure,atom"},
    {"CINSTR_TL_DEL_ATOM", "Delete atom", "@tp", "atom"},
    {"CINSTR_TL_NRET_ATOM_CTX", "TL nret atom to ctx", "@tpp", "atom,ctx"},
    {"CINSTR_TL_NRET_CLOSURE_LPU", "TL nret closure to lpu", "@tpp", "closure,lpu"},
    {"CINSTR_TL_NRET_CLOSURE_COMMAND", "TL command nret closure", "@tpp", "closure,command"},
    {"CINSTR_TL_ENUM", "Timeline value", "sIs", "arg_name,enum_value,enum_name"},
    {"CINSTR_PROCESS_ATTRIB", "Process attributes", "I", "process_id"},
};
constexpr uint32_t kRecordCount = sizeof kRecords / sizeof kRecords[0];
// The emitters and the init function use ids as plain numbers, so inserting or reordering entries
// would silently change what they mean. This catches a changed count, not a changed order.
static_assert(kRecordCount == 45, "45 record kinds");

// Gives a readable name to one number of an argument. `argument` matches a name in the `arguments`
// column of kRecords, so a reader of the trace can look the number up.
struct enum_value {
    const char *argument;
    uint32_t value;
    const char *name;
};

const enum_value kEnums[] = {
    {"api_name", 0, "NDRANGEKERNEL"},      {"api_name", 1, "TASK"},
    {"api_name", 2, "NATIVEKERNEL"},       {"api_name", 3, "READBUFFER"},
    {"api_name", 4, "WRITEBUFFER"},        {"api_name", 5, "COPYBUFFER"},
    {"api_name", 6, "READIMAGE"},          {"api_name", 7, "WRITEIMAGE"},
    {"api_name", 8, "COPYIMAGE"},          {"api_name", 9, "COPYIMAGETOBUFFER"},
    {"api_name", 10, "COPYBUFFERTOIMAGE"}, {"api_name", 11, "MAPBUFFER"},
    {"api_name", 12, "MAPIMAGE"},          {"api_name", 13, "UNMAPMEMOBJECT"},
    {"api_name", 14, "ACQUIREGLOBJECTS"},  {"api_name", 15, "RELEASEGLOBJECTS"},
    {"api_name", 16, "READBUFFERRECT"},    {"api_name", 17, "WRITEBUFFERRECT"},
    {"api_name", 18, "COPYBUFFERRECT"},    {"api_name", 19, "USER"},
    {"api_name", 20, "ACQUIREEGLOBJECTS"}, {"api_name", 21, "RELEASEEGLOBJECTS"},
    {"api_name", 22, "INVALID"},           {"api_name", 23, "MIGRATEMEMOBJECTS"},
    {"api_name", 24, "MARKERWITHWAITLIST"}, {"api_name", 25, "BARRIERWITHWAITLIST"},
    {"api_name", 26, "MARKER"},            {"api_name", 27, "BARRIER"},
    {"api_name", 28, "WAITFOREVENTS"},     {"api_name", 29, "ENQUEUE_WAITFOREVENTS"},
    {"api_name", 30, "FLUSH"},             {"api_name", 31, "FINISH"},
    {"api_type", 0, "CONTEXT_TYPE_EGL"},   {"api_type", 1, "CONTEXT_TYPE_OPENGLES"},
    {"api_type", 2, "CONTEXT_TYPE_OPENCL"}, {"atom_type", 0, "ATOM_TYPE_SOFT"},
    {"atom_type", 1, "ATOM_TYPE_GPU"},
};
// Each entry becomes a record in the catalogue, so a changed count also changes the size that
// CINSTR_TIMELINE_CATALOGUE_SIZE must match.
static_assert(sizeof kEnums / sizeof kEnums[0] == 37, "37 enumerated values");

/* The call name of each OpenCL command type index, 0x11F0 + index being the command type. */
const uint32_t kApiNameOfCommandKind[] = {
    CINSTR_TL_API_NDRANGEKERNEL,     CINSTR_TL_API_TASK,
    CINSTR_TL_API_NATIVEKERNEL,      CINSTR_TL_API_READBUFFER,
    CINSTR_TL_API_WRITEBUFFER,       CINSTR_TL_API_COPYBUFFER,
    CINSTR_TL_API_READIMAGE,         CINSTR_TL_API_WRITEIMAGE,
    CINSTR_TL_API_COPYIMAGE,         CINSTR_TL_API_COPYIMAGETOBUFFER,
    CINSTR_TL_API_COPYBUFFERTOIMAGE, CINSTR_TL_API_MAPBUFFER,
    CINSTR_TL_API_MAPIMAGE,          CINSTR_TL_API_UNMAPMEMOBJECT,
    CINSTR_TL_API_MARKER,            CINSTR_TL_API_ACQUIREGLOBJECTS,
    CINSTR_TL_API_RELEASEGLOBJECTS,  CINSTR_TL_API_READBUFFERRECT,
    CINSTR_TL_API_WRITEBUFFERRECT,   CINSTR_TL_API_COPYBUFFERRECT,
    CINSTR_TL_API_USER,              CINSTR_TL_API_BARRIER,
    CINSTR_TL_API_MIGRATEMEMOBJECTS, /* 23 fill buffer, 24 fill image, 25-29 SVM: no call name of their own */
};

// 4 + 8 + 4 bytes, as written by the first three put calls of write_record.
constexpr uint32_t kHeaderSize = 16; /* id, timestamp, thread id */
constexpr uint32_t kStringMax = 128; /* with the NUL */

// Opened by cinstrp_timeline_init when the timeline is configured on, and used for every record
// message until cinstrp_timeline_term. The catalogue goes through a manager of its own.
cinstr_buffer_manager *g_timeline;

/* One argument: a number, or a string. */
struct tl_arg {
    // Wide enough for every numeric argument; the letter in the format decides whether 4 or 8
    // bytes of it are written.
    uint64_t value;
    // NULL for numbers. The pointer is borrowed, so the text must stay valid until emit returns.
    const char *text;
};

struct tl_record {
    uint32_t id;
    // Four is the most that a format sent through emit needs (the new atom record). Unused entries
    // are zero and are not written, because the format ends the loop.
    tl_arg args[4];
};

// Keeps only the low 32 bits of the address, so 0x7f0012345678 is recorded as 0x12345678. The
// value serves to match records about one object, and addresses that differ only in their upper
// half look the same.
tl_arg P(const void *object)
{
    return {(uint32_t)(uintptr_t)object, NULL};
}

tl_arg I(uint32_t value)
{
    return {value, NULL};
}

tl_arg L(uint64_t value)
{
    return {value, NULL};
}

// Turns NULL into an empty string, because the length and copy steps read the text without
// checking it.
tl_arg S(const char *text)
{
    return {0, text ? text : ""};
}

// Counts the NUL and caps the result: "abc" gives 4, an empty string gives 1 and a text of 200
// characters gives 127 + 1 = 128.
uint32_t string_length(const char *text)
{
    return (uint32_t)strnlen(text, kStringMax - 1) + 1;
}

/* The payload size of a record's arguments, from its format. */
uint32_t record_size(const tl_record &record)
{
    uint32_t size = kHeaderSize;
    const char *format = kRecords[record.id].format + 2; /* past "@t" */
    // Must follow the same rules as the loop in write_record, since the message is reserved with
    // this size. A kernel name record for "main" takes 16 + 4 + (4 + 5) = 29 bytes.
    for (uint32_t i = 0; format[i]; ++i)
        size += format[i] == 'L' ? 8 : format[i] == 's' ? 4 + string_length(record.args[i].text) : 4;
    return size;
}

// Writes the low bytes first, one at a time, so neither the cursor's alignment nor the machine's
// byte order matters. 0x0102 in 4 bytes becomes 02 01 00 00.
void put(cinstrp_timeline_cursor *cursor, uint64_t value, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes; ++i)
        cursor->at[i] = (uint8_t)(value >> (8 * i));
    cursor->at += bytes;
}

// Advances the cursor by exactly record_size bytes, which lets emit place several records back to
// back.
void write_record(cinstrp_timeline_cursor *cursor, const tl_record &record, uint64_t timestamp, uint32_t thread)
{
    put(cursor, record.id, 4);
    put(cursor, timestamp, 8);
    put(cursor, thread, 4);
    const char *format = kRecords[record.id].format + 2;
    for (uint32_t i = 0; format[i]; ++i) {
        if (format[i] == 's')
            cinstrp_timeline_message_write_string(cursor, record.args[i].text, string_length(record.args[i].text));
        else
            put(cursor, record.args[i].value, format[i] == 'L' ? 8 : 4);
    }
}

/* One message of the given records, or nothing when disabled or dropped. */
template <size_t N> void emit(const tl_record (&records)[N])
{
    // Tested before anything is measured, so a disabled timeline costs little more than this
    // check.
    if (!cinstrp_timeline_enabled())
        return;
    // All records are reserved as one block, so they are sent together or dropped together.
    uint32_t size = 0;
    for (const tl_record &record : records)
        size += record_size(record);
    cinstrp_timeline_cursor cursor;
    if (cinstrp_timeline_message_init(&cursor, size) != 0)
        return;
    uint64_t timestamp = cinstrp_timeline_get_timestamp();
    uint32_t thread = cinstrp_timeline_get_thread_id();
    for (const tl_record &record : records)
        write_record(&cursor, record, timestamp, thread);
    cinstrp_timeline_message_send(&cursor);
}

// Sends one record of up to three arguments. Arguments left out are zero and are ignored, since
// the format of `id` says how many are written.
void emit1(uint32_t id, tl_arg a, tl_arg b = {}, tl_arg c = {})
{
    tl_record records[1] = {{id, {a, b, c, {}}}};
    emit(records);
}

void write_catalogue_string(cinstrp_timeline_cursor *cursor, const char *text)
{
    cinstrp_timeline_message_write_string(cursor, text, string_length(text));
}

uint32_t catalogue_string_size(const char *text)
{
    return 4 + string_length(text);
}

} // namespace

extern "C" {

// Nonzero from the end of a successful init with the timeline configured on until term. It guards
// g_timeline, so it is set last and cleared first.
int cinstrp_timeline_enabled_flag = 0;

// Expects the index and not the full command type: 0x11F3 is passed as 3 and gives the read buffer
// call. Indices from 23 up have no entry and give CINSTR_TL_API_INVALID.
uint32_t cinstrp_timeline_api_name_of_command_kind(uint32_t command_kind)
{
    constexpr uint32_t count = sizeof kApiNameOfCommandKind / sizeof kApiNameOfCommandKind[0];
    return command_kind < count ? kApiNameOfCommandKind[command_kind] : CINSTR_TL_API_INVALID;
}

// Nanoseconds from a clock that is not changed by setting the wall time or by rate adjustment. The
// seconds are widened before the multiplication: 5 s and 20 ns give 5000000020.
uint64_t cinstrp_timeline_get_timestamp(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

uint32_t cinstrp_timeline_get_thread_id(void)
{
    /* Asked of the kernel each time: the library keeps no thread-local state. */
    return (uint32_t)syscall(SYS_gettid);
}

// Returns 3 if no buffer was available, in which case there is nothing to send. After 0 the caller
// writes exactly `size` bytes and then calls cinstrp_timeline_message_send.
int cinstrp_timeline_message_init(cinstrp_timeline_cursor *cursor, uint32_t size)
{
    cursor->at = (uint8_t *)cinstr_buffer_manager_acquire_msg_buffer(g_timeline, size);
    return cursor->at ? 0 : 3;
}

// Does not check the space left; the size given to cinstrp_timeline_message_init must already
// cover these bytes.
void cinstrp_timeline_message_write_bytes(cinstrp_timeline_cursor *cursor, const void *bytes, uint32_t count)
{
    memcpy(cursor->at, bytes, count);
    cursor->at += count;
}

// `length` includes the NUL and must be at least 1, as length - 1 characters are copied. The NUL
// is written separately because a shortened text has none at that point. "abc" with length 4 takes
// 8 bytes in total.
void cinstrp_timeline_message_write_string(cinstrp_timeline_cursor *cursor, const char *text, uint32_t length)
{
    put(cursor, length, 4);
    memcpy(cursor->at, text, length - 1);
    cursor->at[length - 1] = '\0';
    cursor->at += length;
}

// The cursor is not needed, because the buffer is handed back through g_timeline. Call it once for
// each successful init of a message.
void cinstrp_timeline_message_send(cinstrp_timeline_cursor *)
{
    cinstr_buffer_manager_release_msg_buffer(g_timeline);
}

// Opens the timeline, sends the catalogue once through a temporary manager and only then enables
// the emitters. When the timeline is configured off it also returns 0, but the flag stays 0 and
// nothing is emitted.
int cinstrp_timeline_init(void)
{
    if (!cinstr_config_get()->timeline_enabled)
        return 0;
    if (int status = cinstr_buffer_manager_init(&g_timeline, CINSTR_STREAM_TIMELINE, 0))
        return status;
    cinstr_buffer_manager *catalogue;
    if (int status = cinstr_buffer_manager_init(&catalogue, CINSTR_STREAM_TIMELINE_CATALOGUE, 0)) {
        // Undoes the first step. The flag is still 0, so a later cinstrp_timeline_term returns
        // without closing the manager a second time.
        cinstr_buffer_manager_term(g_timeline);
        return status;
    }
    cinstrp_timeline_cursor cursor;
    // The writes below are not checked against this constant. When a table changes, the constant
    // has to follow; cinstrp_timeline_catalogue_size computes the new value.
    cursor.at = (uint8_t *)cinstr_buffer_manager_acquire_msg_buffer(catalogue, CINSTR_TIMELINE_CATALOGUE_SIZE);
    if (!cursor.at) {
        cinstr_buffer_manager_term(catalogue);
        cinstr_buffer_manager_term(g_timeline);
        return 3;
    }
    uint8_t *start = cursor.at;
    put(&cursor, 3, 1);
    put(&cursor, 4, 1);
    put(&cursor, kRecordCount, 4);
    for (uint32_t id = 0; id < kRecordCount; ++id) {
        put(&cursor, id, 4);
        write_catalogue_string(&cursor, kRecords[id].name);
        write_catalogue_string(&cursor, kRecords[id].description);
        write_catalogue_string(&cursor, kRecords[id].format);
        write_catalogue_string(&cursor, kRecords[id].arguments);
    }
    // The process record has the format "I", without "@t": just its id and the process id, with no
    // timestamp or thread.
    put(&cursor, 44, 4);
    put(&cursor, (uint32_t)getpid(), 4);
    for (const enum_value &value : kEnums) {
        // Kind 43 has the format "sIs" and no header either: argument name, value, value name.
        put(&cursor, 43, 4);
        write_catalogue_string(&cursor, value.argument);
        put(&cursor, value.value, 4);
        write_catalogue_string(&cursor, value.name);
    }
    /* The reservation is the catalogue's exact size; anything short of it stays zero. */
    memset(cursor.at, 0, CINSTR_TIMELINE_CATALOGUE_SIZE - (size_t)(cursor.at - start));
    cinstr_buffer_manager_release_msg_buffer(catalogue);
    cinstr_buffer_manager_term(catalogue);
    // Release order makes the finished g_timeline visible to a thread that reads the flag with
    // acquire order.
    __atomic_store_n(&cinstrp_timeline_enabled_flag, 1, __ATOMIC_RELEASE);
    return 0;
}

void cinstrp_timeline_term(void)
{
    // The exchange lets just one caller see the 1 and close the manager. Repeated calls, and calls
    // after a failed or disabled init, return here.
    if (!__atomic_exchange_n(&cinstrp_timeline_enabled_flag, 0, __ATOMIC_ACQ_REL))
        return;
    cinstr_buffer_manager_term(g_timeline);
    g_timeline = NULL;
}

/* The catalogue's size as the tables give it, for the test that pins it. */
uint32_t cinstrp_timeline_catalogue_size(void)
{
    // Mirrors the writes of cinstrp_timeline_init step by step, so the two must be changed
    // together. This is the two leading bytes and the record count.
    uint32_t size = 2 + 4;
    for (const record_kind &kind : kRecords)
        size += 4 + catalogue_string_size(kind.name) + catalogue_string_size(kind.description) +
                catalogue_string_size(kind.format) + catalogue_string_size(kind.arguments);
    // The process record: its id and the process id, 4 bytes each.
    size += 8;
    // Id, argument name, value and value name. For "api_type" and "CONTEXT_TYPE_EGL" that is 4 +
    // 13 + 4 + 21 = 42 bytes.
    for (const enum_value &value : kEnums)
        size += 4 + catalogue_string_size(value.argument) + 4 + catalogue_string_size(value.name);
    return size;
}

// Announces the kernel before the record that names it. For the name "blur" the message takes 20 +
// 29 = 49 bytes. A NULL name is recorded as empty.
void cinstrp_timeline_trace_kernel_new(const void *kernel, const char *name)
{
    emit({{0, {P(kernel)}}, {1, {P(kernel), S(name)}}});
}

// The call record names no object; it belongs to the thread in its header. Sharing a message with
// the block record ties the call to the wait. cinstrp_timeline_trace_wait_end writes the matching
// unblock record.
void cinstrp_timeline_trace_api_wait_begin(uint32_t api_name, const void *queue)
{
    emit({{4, {I(api_name)}}, {5, {P(queue)}}});
}

// Creates the atom first and then links it to its context, so the link refers to an atom already
// announced.
void cinstrp_timeline_trace_atom_new(const void *atom, uint32_t atom_nr, uint32_t atom_type, uint32_t atom_subtype,
                                     const void *ctx)
{
    emit({{28, {P(atom), I(atom_nr), I(atom_type), I(atom_subtype)}}, {30, {P(atom), P(ctx)}}});
}

// The reverse order of creation: the link to the context is ended while the atom still exists in
// the trace, then the atom is deleted.
void cinstrp_timeline_trace_atom_delete(const void *atom, const void *ctx)
{
    emit({{40, {P(atom), P(ctx)}}, {39, {P(atom)}}});
}

// Links the new closure to the command that retains it.
// cinstrp_timeline_trace_closure_command_nret ends that link.
void cinstrp_timeline_trace_closure_new(const void *closure, const void *command)
{
    emit({{27, {P(closure)}}, {26, {P(closure), P(command)}}});
}

// The records go out in the order given here, not by id: creation, link to the context, then the
// number.
void cinstrp_timeline_trace_lpu_new(const void *lpu, const void *ctx, uint32_t lpu_nr)
{
    emit({{13, {P(lpu)}}, {15, {P(lpu), P(ctx)}}, {14, {P(lpu), I(lpu_nr)}}});
}

// Writes the call name and the link from event to context, but no creation records. Those are
// kinds 19 and 22, from cinstrp_timeline_trace_command_init and cinstrp_timeline_trace_event_new.
void cinstrp_timeline_trace_command_new(const void *command, uint32_t api_name, const void *event, const void *ctx)
{
    emit({{20, {P(command), I(api_name)}}, {24, {P(event), P(ctx)}}});
}

// Places the command in its queue and makes the event depend on the command. The opposite
// dependency, a command waiting for an event, is kind 25.
void cinstrp_timeline_trace_command_queue(const void *command, const void *queue, const void *event)
{
    emit({{21, {P(command), P(queue)}}, {23, {P(command), P(event)}}});
}

// Sends the two records of cinstrp_timeline_trace_command_new with a link from closure to kernel
// in front. Each takes 24 bytes, so the message has 72.
void cinstrp_timeline_trace_command_attach(const void *closure, const void *kernel, const void *command,
                                           uint32_t api_name, const void *event, const void *ctx)
{
    emit({{2, {P(closure), P(kernel)}}, {20, {P(command), I(api_name)}}, {24, {P(event), P(ctx)}}});
}

// Uses the same "new context" kind as cinstrp_timeline_trace_context_new, so the trace holds two
// context objects; the last record links them, `context` first and `ctx` second.
void cinstrp_timeline_trace_cl_context_new(const void *context, uint32_t api_type, uint32_t api_version,
                                           const void *ctx)
{
    emit({{8, {P(context)}}, {9, {P(context), I(api_type)}}, {10, {P(context), I(api_version)}},
          {12, {P(context), P(ctx)}}});
}

// The start and end times are supplied by the caller and stored as full 64-bit values. The
// timestamp in the header is separate and tells when the record was made.
void cinstrp_timeline_trace_job_times(const void *closure, uint64_t start, uint64_t end) { emit1(3, P(closure), L(start), L(end)); }
void cinstrp_timeline_trace_api_call(uint32_t api_name) { emit1(4, I(api_name)); }
void cinstrp_timeline_trace_kernel_delete(const void *kernel) { emit1(6, P(kernel)); }
void cinstrp_timeline_trace_wait_end(const void *queue) { emit1(7, P(queue)); }
void cinstrp_timeline_trace_context_new(const void *ctx) { emit1(8, P(ctx)); }
void cinstrp_timeline_trace_context_kernel_id(const void *ctx, uint32_t ctx_nr) { emit1(11, P(ctx), I(ctx_nr)); }
void cinstrp_timeline_trace_queue_new(const void *queue) { emit1(16, P(queue)); }
// A NULL name is recorded as empty, and one longer than 127 characters is cut.
void cinstrp_timeline_trace_queue_name(const void *queue, const char *device_name) { emit1(17, P(queue), S(device_name)); }
void cinstrp_timeline_trace_queue_context(const void *queue, const void *ctx) { emit1(18, P(queue), P(ctx)); }
void cinstrp_timeline_trace_command_init(const void *command) { emit1(19, P(command)); }
void cinstrp_timeline_trace_command_api_name(const void *command, uint32_t api_name) { emit1(20, P(command), I(api_name)); }
void cinstrp_timeline_trace_event_new(const void *event) { emit1(22, P(event)); }
// Only links the event to its context; the creation record comes from
// cinstrp_timeline_trace_event_new.
void cinstrp_timeline_trace_user_event_new(const void *event, const void *ctx) { emit1(24, P(event), P(ctx)); }
void cinstrp_timeline_trace_event_command_dep(const void *event, const void *command, uint32_t implicit) { emit1(25, P(event), P(command), I(implicit)); }
// The atom's creation without the link to a context, which cinstrp_timeline_trace_atom_context can
// add. It builds the record itself because emit1 takes three arguments and this kind has four.
void cinstrp_timeline_trace_atom_new_alone(const void *atom, uint32_t atom_nr, uint32_t atom_type, uint32_t atom_subtype)
{
    tl_record records[1] = {{28, {P(atom), I(atom_nr), I(atom_type), I(atom_subtype)}}};
    emit(records);
}
void cinstrp_timeline_trace_closure_atom(const void *closure, const void *atom) { emit1(29, P(closure), P(atom)); }
void cinstrp_timeline_trace_atom_context(const void *atom, const void *ctx) { emit1(30, P(atom), P(ctx)); }
// Links the closure to the lpu. cinstrp_timeline_trace_utility_job_done ends the link and needs
// the same two pointers, as the records carry nothing else to match them by.
void cinstrp_timeline_trace_utility_job_start(const void *closure, const void *lpu) { emit1(31, P(closure), P(lpu)); }
void cinstrp_timeline_trace_context_delete(const void *ctx) { emit1(32, P(ctx)); }
// Shares kind 32 with cinstrp_timeline_trace_context_delete; only the object value tells which
// context has gone.
void cinstrp_timeline_trace_cl_context_delete(const void *context) { emit1(32, P(context)); }
void cinstrp_timeline_trace_queue_delete(const void *queue) { emit1(33, P(queue)); }
void cinstrp_timeline_trace_command_delete(const void *command) { emit1(34, P(command)); }
void cinstrp_timeline_trace_event_delete(const void *event) { emit1(35, P(event)); }
// Ends the dependency recorded by cinstrp_timeline_trace_command_queue.
void cinstrp_timeline_trace_command_event_ndep(const void *command, const void *event) { emit1(36, P(command), P(event)); }
// Ends the dependency recorded by cinstrp_timeline_trace_event_command_dep. The implicit flag is
// not repeated, so the pair alone identifies it.
void cinstrp_timeline_trace_event_command_ndep(const void *event, const void *command) { emit1(37, P(event), P(command)); }
void cinstrp_timeline_trace_closure_atom_nret(const void *closure, const void *atom) { emit1(38, P(closure), P(atom)); }
void cinstrp_timeline_trace_utility_job_done(const void *closure, const void *lpu) { emit1(41, P(closure), P(lpu)); }
void cinstrp_timeline_trace_closure_command_nret(const void *closure, const void *command) { emit1(42, P(closure), P(command)); }

} // extern "C"

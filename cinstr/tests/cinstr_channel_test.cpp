// The control packet, the remote-command channel and the timeline, seen by a client on the real socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <CL/cl.h>

#include "cctx_context.h"
#include "cinstr_context.h"
#include "cinstr_rpc.h"
#include "cinstr_timeline.h"
#include "cinstr_transport.h"
#include "cinstrp_config.h"
#include "cinstrp_endpoint.h"
#include "cinstr_test_client.h"
#include "plat_model.h"

// Exercises the control packet, the remote-command channel and the timeline from a tool's side of
// the socket. Two tests call the emitters or the receive function directly and read the resulting
// packets through a connected client; the last one lets a context start everything and checks the
// packets in order of arrival. The catalogue packet comes before the records because its format
// strings are what decode() needs to split later packets into records. The handlers share one call
// list, which is locked because they also run on the service thread.
extern "C" uint32_t cinstrp_timeline_catalogue_size(void);

namespace {

using namespace std::chrono_literals;

using namespace cinstr_test;

// Brings up only the timer core, the queue manager and one connected client. Each test starts the
// command channel or the timeline itself, since registration closes at the channel's start and the
// timeline's configuration has to be in place before its init.
class CinstrChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The configuration record belongs to the whole process, so it is copied here and put back
        // in TearDown; otherwise the short flush time and the timeline switch would leak into the
        // tests that follow.
        saved = *cinstrp_config_mutable();
        cinstrp_config_mutable()->autoflush_time_ms = 20;
        // 8192 leaves room for the largest fixed message, the catalogue: 5133 bytes of payload and
        // 8 of header make 5141, the CINSTR_BUFFER_SIZE_MIN of the configuration.
        cinstrp_config_mutable()->timeline_buffer_size = 8192;
        cinstrp_config_mutable()->timeline_enabled = 0;
        ASSERT_EQ(cinstr_timer_core_init(), 0);
        // The receive function is handed over here, before any command is registered, so bytes a
        // client sends over the socket reach the same function that receive() calls directly.
        ASSERT_EQ(cinstr_qmanager_init(8, 8192, cinstr_qipe_rpc_msg_receive), 0);
        tool = std::make_unique<Client>();
        ASSERT_GE(tool->fd, 0);
        // A client that has connected on its own side may not have been accepted yet. The loop
        // runs until the manager sees the connection, so packets sent by a test have a receiver; a
        // wait of 2000 without one fails the test.
        while (!cinstr_qmanager_check_connection())
            ASSERT_TRUE(cinstr_qmanager_wait_for_connection(2000));
    }
    void TearDown() override
    {
        // Stops in the reverse of the start order: the channel and the timeline, which send
        // through the queue manager, go before it, and the timer core goes last.
        cinstr_qipe_rpc_term();
        cinstrp_timeline_term();
        cinstr_qmanager_term();
        cinstr_timer_core_term();
        *cinstrp_config_mutable() = saved;
    }
    cinstr_config saved;
    std::unique_ptr<Client> tool;
};

// One handler invocation. The arguments are copied with their explicit length, so zero bytes
// inside them are kept and the comparison can take place after the handler has returned.
struct Call {
    uint32_t id;
    std::string arguments;
};
/* Handlers run on the service thread when the bytes come over the socket. */
std::mutex calls_mutex;
std::vector<Call> calls;
// What record_call returns. Zero lets the receiver carry on with the next command; a test sets it
// to 1 to see that the rest of the input is dropped.
int handler_result = 0;

int record_call(uint32_t id, const uint8_t *arguments, uint32_t size)
{
    std::lock_guard<std::mutex> lock(calls_mutex);
    calls.push_back({id, std::string((const char *)arguments, size)});
    return handler_result;
}

// Returns a copy taken under the lock, so the caller can examine it while the service thread may
// still be appending.
std::vector<Call> calls_seen()
{
    std::lock_guard<std::mutex> lock(calls_mutex);
    return calls;
}

// Builds the wire form: the 4-byte id in the machine's byte order, then the arguments directly
// after it. There is no length field, so the receiver has to work out the argument size from the
// registered signature; "iII" gives 4 + 4 + 4 = 12.
std::string command(uint32_t id, const std::string &arguments)
{
    return std::string((const char *)&id, 4) + arguments;
}

// Goes past the socket, because a stream socket may join or split sends. Each call here is exactly
// one receive, which lets the cases below choose where a command is cut.
void receive(const std::string &bytes)
{
    cinstr_qipe_rpc_msg_receive((const uint8_t *)bytes.data(), bytes.size());
}

TEST_F(CinstrChannel, CommandListAndReassembly)
{
    uint32_t id;
    ASSERT_EQ(cinstr_qipe_rpc_register_command("VESK_GPUPERF_PERIOD", "iIL", "microseconds, start_index, enable_map",
                                               record_call, &id),
              0);
    EXPECT_EQ(id, 0u);
    ASSERT_EQ(cinstr_qipe_rpc_register_command("VESK_GLES_WINDUMP", "iII", "skipframes, min_width, min_height", NULL,
                                               &id),
              0);
    EXPECT_EQ(id, 1u);
    // A name of 64 characters is refused with 3 and must not use up an id: the command registered
    // next is expected in the list with id 2.
    EXPECT_EQ(cinstr_qipe_rpc_register_command(std::string(64, 'n').c_str(), "", "", NULL, &id), 3);
    ASSERT_EQ(cinstr_qipe_rpc_register_command("VESK_FRAMESAVE", "III@t?", "frequency, range_start, range_stop",
                                               record_call, &id),
              0);
    ASSERT_EQ(cinstr_qipe_rpc_init(), 0);
    EXPECT_EQ(cinstr_qipe_rpc_register_command("LATE", "", "", NULL, &id), 3) << "registration closes at start";

    uint32_t word;
    std::string payload;
    ASSERT_TRUE(tool->packet(&word, &payload));
    EXPECT_EQ(word, 0x00010000u);
    Reader r{payload};
    EXPECT_EQ(r.number(1), 3u);
    EXPECT_EQ(r.number(1), 4u);
    ASSERT_EQ(r.number(4), 3u);
    // The second column tells whether a handler was registered: "A" for the two commands given
    // record_call, "N" for the one given NULL. The ids are the registration order and are checked
    // by the loop index.
    const char *expected[3][4] = {{"VESK_GPUPERF_PERIOD", "A", "iIL", "microseconds, start_index, enable_map"},
                                  {"VESK_GLES_WINDUMP", "N", "iII", "skipframes, min_width, min_height"},
                                  {"VESK_FRAMESAVE", "A", "III@t?", "frequency, range_start, range_stop"}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.number(4), i);
        for (const char *field : expected[i])
            EXPECT_EQ(r.string(), field);
    }
    EXPECT_TRUE(r.ok);
    // The position must end exactly at the payload's end, so stray bytes after the last command
    // also fail the test.
    EXPECT_EQ(r.at, payload.size());

    // The lengths are given explicitly because the first literal contains zero bytes and would
    // otherwise end at the first of them. In little-endian order it holds 0x2710 = 10000
    // microseconds and start_index 1; the 8 letters are the enable_map.
    std::string gpuperf = std::string("\x10\x27\0\0\x01\0\0\0", 8) + std::string("ABCDEFGH", 8); /* 16 bytes */
    std::string windump(12, 'w');
    std::string framesave(24, 'f'); /* "III@t?": 4 + 4 + 4 + 8 + 4 + 0 */
    // Each string in `receives` is one call of the receive function, and `handled` lists the ids
    // whose handler must run, in order. In the last case the bytes 00 00 are kept and completed by
    // 09 00 to the id 0x00090000, which is not registered, so even the valid command behind it is
    // dropped.
    struct Case {
        const char *what;
        std::vector<std::string> receives;
        std::vector<uint32_t> handled;
    } cases[] = {
        {"whole", {command(0, gpuperf)}, {0}},
        {"id in one receive, arguments in the next", {command(0, "").substr(0, 4), gpuperf}, {0}},
        {"split inside the id", {command(2, framesave).substr(0, 3), command(2, framesave).substr(3)}, {2}},
        {"split in byte steps",
         [&] {
             // Twenty receives of one byte, 4 for the id and 16 for the arguments. A single call
             // with all 16 argument bytes can only come about if the receiver keeps its partial
             // state between receives.
             std::vector<std::string> bytes;
             for (char c : command(0, gpuperf))
                 bytes.push_back(std::string(1, c));
             return bytes;
         }(),
         {0}},
        {"a command without a handler consumes its 16 bytes", {command(1, windump) + command(0, gpuperf)}, {0}},
        {"two in one receive", {command(2, framesave) + command(0, gpuperf)}, {2, 0}},
        {"an invalid id drops the rest", {command(7, "") + command(0, gpuperf), command(0, gpuperf)}, {0}},
        {"an invalid id after a partial command", {command(0, gpuperf).substr(0, 2), std::string("\x09\0", 2) + command(0, gpuperf)}, {}},
    };
    // The cases run one after another on the same channel, so each also checks that the one before
    // left no partial command behind. The handlers run inside receive() on this thread, which is
    // why `calls` is read here without the lock.
    for (const Case &c : cases) {
        calls.clear();
        for (const std::string &bytes : c.receives)
            receive(bytes);
        std::vector<uint32_t> handled;
        for (const Call &call : calls) {
            handled.push_back(call.id);
            // Only ids 0 and 2 have a handler, so a call that is not 0 must carry the framesave
            // arguments.
            EXPECT_EQ(call.arguments, call.id == 0 ? gpuperf : framesave) << c.what;
        }
        EXPECT_EQ(handled, c.handled) << c.what;
    }

    calls.clear();
    handler_result = 1;
    // The first handler is recorded and then returns 1, so the complete second command in the same
    // input is never dispatched: one call instead of two.
    receive(command(0, gpuperf) + command(2, framesave));
    handler_result = 0;
    EXPECT_EQ(calls.size(), 1u) << "a failing handler drops the rest of the input";

    /* Over the socket, split across two sends: the handler runs once, on the service thread. */
    {
        std::lock_guard<std::mutex> lock(calls_mutex);
        calls.clear();
    }
    std::string bytes = command(2, framesave);
    // Ten bytes are the 4-byte id and the first 6 of the 24 argument bytes; the remaining 18
    // follow. The pause makes it likely that the service thread reads the two parts separately.
    ASSERT_EQ(send(tool->fd, bytes.data(), 10, 0), 10);
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(send(tool->fd, bytes.data() + 10, bytes.size() - 10, 0), (ssize_t)bytes.size() - 10);
    std::vector<Call> seen;
    // Polls for up to about a second (200 times 5 ms) and ends as soon as a call appears. The size
    // check after it stops the test before seen[0] is used on an empty list.
    for (int i = 0; i < 200 && (seen = calls_seen()).empty(); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].arguments, framesave);
}

TEST_F(CinstrChannel, CatalogueAndRecords)
{
    cinstrp_timeline_trace_kernel_new((void *)0x1234, "disabled"); /* nothing: the timeline is off */
    EXPECT_EQ(cinstrp_timeline_init(), 0);
    EXPECT_FALSE(cinstrp_timeline_enabled()) << "off unless configured";
    uint32_t word;
    std::string payload;
    // 100 ms is five times the autoflush time set in SetUp, so a record written by mistake would
    // have had time to arrive.
    EXPECT_FALSE(tool->packet(&word, &payload, 100ms)) << "no catalogue and no record while disabled";

    EXPECT_EQ(cinstrp_timeline_catalogue_size(), 5133u);
    cinstrp_config_mutable()->timeline_enabled = 1;
    ASSERT_EQ(cinstrp_timeline_init(), 0);
    ASSERT_TRUE(tool->packet(&word, &payload));
    EXPECT_EQ(word, 0x04000000u);
    ASSERT_EQ(payload.size(), 5133u);
    Reader r{payload};
    EXPECT_EQ(r.number(1), 3u);
    EXPECT_EQ(r.number(1), 4u);
    ASSERT_EQ(r.number(4), 45u);
    std::map<uint32_t, std::string> formats;
    for (uint32_t id = 0; id < 45; ++id) {
        EXPECT_EQ(r.number(4), id);
        std::string name = r.string(), description = r.string(), format = r.string(), arguments = r.string();
        // The format strings are kept by record id, as decode() needs them later to find where one
        // record ends and the next begins.
        formats[id] = format;
        if (id == 4)
            EXPECT_EQ(description, "") << "record 4 has an empty description";
        if (id == 25) {
            EXPECT_EQ(name, "CINSTR_TL_DEP_EVENT_COMMAND");
            EXPECT_EQ(format, "@tppI");
            EXPECT_EQ(arguments, "event,command,implicit_dependency");
        }
    }
    EXPECT_EQ(r.number(4), 44u);
    EXPECT_EQ(r.number(4), (uint64_t)getpid());
    std::vector<std::string> values;
    // The values are kept in the order of the message. The first 32 are the api_name entries 0 to
    // 31, so an api_name value is also its index in `values`, which the lookup below relies on.
    for (int i = 0; i < 37; ++i) {
        EXPECT_EQ(r.number(4), 43u);
        std::string argument = r.string();
        uint64_t value = r.number(4);
        values.push_back(argument + "/" + std::to_string(value) + "/" + r.string());
    }
    EXPECT_EQ(values.front(), "api_name/0/NDRANGEKERNEL");
    EXPECT_EQ(values[31], "api_name/31/FINISH");
    EXPECT_EQ(values.back(), "atom_type/1/ATOM_TYPE_GPU");

    /* A command is named by its OpenCL command type's own name without the underscores, or INVALID where the
     * catalogue has no such call. */
    const struct {
        cl_command_type type;
        const char *name;
    } kinds[] = {
        {CL_COMMAND_NDRANGE_KERNEL, "NDRANGEKERNEL"},
        {CL_COMMAND_UNMAP_MEM_OBJECT, "UNMAPMEMOBJECT"},
        {CL_COMMAND_MARKER, "MARKER"},
        {CL_COMMAND_ACQUIRE_GL_OBJECTS, "ACQUIREGLOBJECTS"},
        {CL_COMMAND_READ_BUFFER_RECT, "READBUFFERRECT"},
        {CL_COMMAND_WRITE_BUFFER_RECT, "WRITEBUFFERRECT"},
        {CL_COMMAND_COPY_BUFFER_RECT, "COPYBUFFERRECT"},
        {CL_COMMAND_USER, "USER"},
        {CL_COMMAND_BARRIER, "BARRIER"},
        {CL_COMMAND_MIGRATE_MEM_OBJECTS, "MIGRATEMEMOBJECTS"},
        {CL_COMMAND_FILL_BUFFER, "INVALID"},
        {CL_COMMAND_FILL_IMAGE, "INVALID"},
        {CL_COMMAND_SVM_FREE, "INVALID"},
        {CL_COMMAND_SVM_UNMAP, "INVALID"},
        {CL_COMMAND_SVM_UNMAP + 100, "INVALID"},
    };
    for (const auto &kind : kinds) {
        // The function takes the distance from CL_COMMAND_NDRANGE_KERNEL, so that kind is 0 and
        // CL_COMMAND_READ_BUFFER_RECT is 0x1201 - 0x11F0 = 17. Kinds beyond the known ones must
        // still give an index below 32, that of INVALID, or the lookup in `values` would leave the
        // api_name entries.
        uint32_t api_name = cinstrp_timeline_api_name_of_command_kind(kind.type - CL_COMMAND_NDRANGE_KERNEL);
        ASSERT_LT(api_name, 32u) << kind.name;
        EXPECT_EQ(values[api_name], "api_name/" + std::to_string(api_name) + "/" + kind.name) << kind.type;
    }
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.at, payload.size());

    /* A message of several records, and one record alone: one packet after the autoflush. */
    uint64_t before = cinstrp_timeline_get_timestamp();
    std::string long_name(200, 'k');
    // The pointer is wider than the record's field: only its low half, 0x55667788, is expected
    // back. The 64-bit number given to job_times below, 0x123456789, must arrive whole.
    cinstrp_timeline_trace_kernel_new((void *)0x1122334455667788ull, long_name.c_str());
    cinstrp_timeline_trace_job_times((void *)0xabcdef, 5, 0x123456789ull);
    cinstrp_timeline_trace_atom_new((void *)0x10, 7, CINSTR_TL_ATOM_TYPE_GPU, 3, (void *)0x20);
    uint64_t after = cinstrp_timeline_get_timestamp();
    ASSERT_TRUE(tool->packet(&word, &payload));
    EXPECT_EQ(word, 0x04010000u);
    bool complete = false;
    std::vector<Record> records = decode(payload, formats, &complete);
    EXPECT_TRUE(complete);
    // Two records from kernel_new, one from job_times and two from atom_new make five.
    ASSERT_EQ(records.size(), 5u);
    uint32_t thread = (uint32_t)syscall(SYS_gettid);
    std::vector<uint32_t> ids;
    for (const Record &record : records) {
        ids.push_back(record.id);
        EXPECT_EQ(record.thread, thread);
        EXPECT_GE(record.timestamp, before);
        EXPECT_LE(record.timestamp, after);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1, 3, 28, 30}));
    EXPECT_EQ(records[0].timestamp, records[1].timestamp) << "one message, one time";
    EXPECT_EQ(records[0].numbers, (std::vector<uint64_t>{0x55667788}));
    ASSERT_EQ(records[1].strings.size(), 1u);
    EXPECT_EQ(records[1].strings[0], std::string(127, 'k')) << "names are cut to 127 characters";
    EXPECT_EQ(records[2].numbers, (std::vector<uint64_t>{0xabcdef, 5, 0x123456789ull}));
    EXPECT_EQ(records[3].numbers, (std::vector<uint64_t>{0x10, 7, 1, 3}));
    EXPECT_EQ(records[4].numbers, (std::vector<uint64_t>{0x10, 0x20}));
}

/* Every emitter: its records, in order, with their arguments. */
TEST_F(CinstrChannel, EveryEmitterWritesItsRecords)
{
    cinstrp_config_mutable()->timeline_enabled = 1;
    ASSERT_EQ(cinstrp_timeline_init(), 0);
    uint32_t word;
    std::string payload;
    ASSERT_TRUE(tool->next(0x04000000u, &payload));
    std::map<uint32_t, std::string> formats = formats_of_catalogue(payload);
    // Turns a small number into a pointer argument. The numbers run on through the list below, so
    // a swapped or misplaced argument shows up as a wrong value.
    auto P = [](uintptr_t v) { return (const void *)v; };
    struct Want {
        uint32_t id;
        std::vector<uint64_t> numbers;
        std::vector<std::string> strings;
    };
    std::vector<Want> want;
    auto expect = [&](uint32_t id, std::vector<uint64_t> numbers, std::vector<std::string> strings = {}) {
        want.push_back({id, numbers, strings});
    };
    cinstrp_timeline_trace_kernel_new(P(1), "k");                  expect(0, {1}); expect(1, {1}, {"k"});
    cinstrp_timeline_trace_api_wait_begin(31, P(2));               expect(4, {31}); expect(5, {2});
    cinstrp_timeline_trace_atom_new(P(3), 4, 1, 2, P(5));          expect(28, {3, 4, 1, 2}); expect(30, {3, 5});
    // The expectations follow the order of writing, not of the ids: this emitter writes 40 before
    // 39, and lpu_new writes 15 before 14.
    cinstrp_timeline_trace_atom_delete(P(6), P(7));                expect(40, {6, 7}); expect(39, {6});
    cinstrp_timeline_trace_closure_new(P(8), P(9));                expect(27, {8}); expect(26, {8, 9});
    cinstrp_timeline_trace_lpu_new(P(10), P(11), 12);              expect(13, {10}); expect(15, {10, 11}); expect(14, {10, 12});
    cinstrp_timeline_trace_command_new(P(13), 0, P(14), P(15));    expect(20, {13, 0}); expect(24, {14, 15});
    cinstrp_timeline_trace_command_queue(P(16), P(17), P(18));     expect(21, {16, 17}); expect(23, {16, 18});
    cinstrp_timeline_trace_command_attach(P(19), P(20), P(21), 1, P(22), P(23));
    expect(2, {19, 20}); expect(20, {21, 1}); expect(24, {22, 23});
    cinstrp_timeline_trace_cl_context_new(P(24), 2, 200, P(25));
    expect(8, {24}); expect(9, {24, 2}); expect(10, {24, 200}); expect(12, {24, 25});
    cinstrp_timeline_trace_job_times(P(26), 27, 28);               expect(3, {26, 27, 28});
    cinstrp_timeline_trace_api_call(30);                           expect(4, {30});
    cinstrp_timeline_trace_kernel_delete(P(29));                   expect(6, {29});
    cinstrp_timeline_trace_wait_end(P(30));                        expect(7, {30});
    cinstrp_timeline_trace_context_new(P(31));                     expect(8, {31});
    cinstrp_timeline_trace_context_kernel_id(P(32), 33);           expect(11, {32, 33});
    cinstrp_timeline_trace_queue_new(P(34));                       expect(16, {34});
    cinstrp_timeline_trace_queue_name(P(35), "gpu");               expect(17, {35}, {"gpu"});
    cinstrp_timeline_trace_queue_context(P(36), P(37));            expect(18, {36, 37});
    cinstrp_timeline_trace_command_init(P(38));                    expect(19, {38});
    cinstrp_timeline_trace_command_api_name(P(39), 27);            expect(20, {39, 27});
    cinstrp_timeline_trace_event_new(P(40));                       expect(22, {40});
    cinstrp_timeline_trace_user_event_new(P(41), P(42));           expect(24, {41, 42});
    cinstrp_timeline_trace_event_command_dep(P(43), P(44), 1);     expect(25, {43, 44, 1});
    cinstrp_timeline_trace_atom_new_alone(P(45), 46, 0, 47);       expect(28, {45, 46, 0, 47});
    cinstrp_timeline_trace_closure_atom(P(48), P(49));             expect(29, {48, 49});
    cinstrp_timeline_trace_atom_context(P(50), P(51));             expect(30, {50, 51});
    cinstrp_timeline_trace_utility_job_start(P(52), P(53));        expect(31, {52, 53});
    cinstrp_timeline_trace_context_delete(P(54));                  expect(32, {54});
    // Two emitters may share a record id: this one and context_delete both write 32, just as
    // api_call writes the same record 4 that api_wait_begin starts with.
    cinstrp_timeline_trace_cl_context_delete(P(55));               expect(32, {55});
    cinstrp_timeline_trace_queue_delete(P(56));                    expect(33, {56});
    cinstrp_timeline_trace_command_delete(P(57));                  expect(34, {57});
    cinstrp_timeline_trace_event_delete(P(58));                    expect(35, {58});
    cinstrp_timeline_trace_command_event_ndep(P(59), P(60));       expect(36, {59, 60});
    cinstrp_timeline_trace_event_command_ndep(P(61), P(62));       expect(37, {61, 62});
    cinstrp_timeline_trace_closure_atom_nret(P(63), P(64));        expect(38, {63, 64});
    cinstrp_timeline_trace_utility_job_done(P(65), P(66));         expect(41, {65, 66});
    cinstrp_timeline_trace_closure_command_nret(P(67), P(68));     expect(42, {67, 68});

    std::vector<Record> got;
    // The records may be spread over several packets, and each packet must end on a whole record.
    // Packets are added whole, so surplus records in the last one show up in the size check that
    // follows.
    while (got.size() < want.size() && tool->packet(&word, &payload)) {
        EXPECT_EQ(word, 0x04010000u);
        bool complete = false;
        for (const Record &record : decode(payload, formats, &complete))
            got.push_back(record);
        EXPECT_TRUE(complete);
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].id, want[i].id) << "record " << i;
        EXPECT_EQ(got[i].numbers, want[i].numbers) << "record " << i << " id " << want[i].id;
        EXPECT_EQ(got[i].strings, want[i].strings) << "record " << i;
    }
}

TEST(CinstrCoreChannel, ControlPacketAndContextRecords)
{
    // The environment has to be set before cctx_new, because the first start in the process reads
    // the configuration. This test uses no fixture for the same reason: the context itself must
    // start the timers, the queue manager and the channels.
    setenv("VESK_DEVICE_MODEL", "1", 1);
    setenv("VESK_TIMELINE_ENABLE", "1", 1);
    setenv("VESK_TIMELINE_AUTOFLUSH_TIME", "20", 1);
    const char *user = getenv("USER");
    // Copied into a string, since the pointer from getenv may no longer be valid after the
    // variable is removed.
    std::string saved_user = user ? user : "";
    unsetenv("USER");
    plat_model_reset();
    /* The client waits for the server before the core starts, as a tool started first would. */
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address;
    cinstrp_endpoint_address(announcement_name().c_str(), &address);
    // The whole structure is bound. For an abstract address the length counts as part of the name,
    // so the zero padding must match what the announcing side uses.
    ASSERT_EQ(bind(listener, (const struct sockaddr *)&address, sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);

    cctx_context *ctx = cctx_new();
    ASSERT_NE(ctx, nullptr);
    struct pollfd announced = {listener, POLLIN, 0};
    EXPECT_EQ(poll(&announced, 1, -1), 1) << "the server announces itself";
    close(listener);
    Client client;
    ASSERT_GE(client.fd, 0);
    uint32_t word;
    std::string payload;
    ASSERT_TRUE(client.packet(&word, &payload));
    EXPECT_EQ(word, 0u);
    ASSERT_EQ(payload.size(), 2039u);
    Reader r{payload};
    EXPECT_EQ(payload.substr(0, 4), "ksev");
    r.at = 4;
    EXPECT_EQ(r.number(4), cinstr_config_get()->timeline_buffer_size);
    EXPECT_EQ(r.number(4), (uint64_t)getpid());
    // The seven offsets fill bytes 12 to 39, after the 4-byte mark and two 4-byte numbers. Each
    // offset is where the field before it ends: 48 + 48 = 96, 96 + 20 = 116, and so on to 240 + 20
    // = 260, where the '$' stands.
    for (uint64_t offset : {48, 96, 116, 156, 160, 220, 240})
        EXPECT_EQ(r.number(4), offset);
    EXPECT_EQ(payload[40], 4);
    EXPECT_EQ(payload[41], 1);
    EXPECT_EQ(payload.substr(42, 6), std::string(6, '\0'));
    EXPECT_EQ(text_at(payload, 48, 48).rfind("vesk ", 0), 0u);
    EXPECT_EQ(text_at(payload, 96, 20), "0x7000 R0P0-0");
    EXPECT_EQ(text_at(payload, 116, 40).rfind("U:", 0), 0u);
    r.at = 156;
    EXPECT_EQ(r.number(4), 2u);
    EXPECT_EQ(text_at(payload, 160, 60), "test_cinstr_transport");
    EXPECT_EQ(text_at(payload, 220, 20), std::to_string(getuid())) << "the user id without USER";
    int year, month, day, hour, minute, seconds;
    EXPECT_EQ(sscanf(text_at(payload, 240, 20).c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute,
                     &seconds),
              6);
    EXPECT_EQ(payload[260], '$');

    ASSERT_TRUE(client.packet(&word, &payload));
    EXPECT_EQ(word, 0x04000000u) << "the catalogue";
    std::map<uint32_t, std::string> formats = formats_of_catalogue(payload);
    ASSERT_TRUE(client.packet(&word, &payload));
    EXPECT_EQ(word, 0x00010000u) << "the command list";
    EXPECT_NE(payload.find("VESK_GLES_WINDUMP"), std::string::npos);
    EXPECT_NE(payload.find("VESK_FRAMESAVE"), std::string::npos);

    // Both contexts are alive at the same time, so their addresses differ and the records can be
    // assigned to one or the other. Only the second is released before reading, so record 32 is
    // expected once.
    cctx_context *second = cctx_new();
    ASSERT_NE(second, nullptr);
    cctx_release(second);
    /* Each context's start-up and shutdown steps: records 8 and 11, then 32 for the one released. The command
     * runtimes of the contexts add their own records between them. */
    std::vector<Record> records;
    while (records.size() < 5 && client.packet(&word, &payload)) {
        EXPECT_EQ(word, 0x04010000u);
        bool complete = false;
        for (const Record &record : decode(payload, formats, &complete))
            if (record.id == 8 || record.id == 11 || record.id == 32)
                records.push_back(record);
        EXPECT_TRUE(complete);
    }
    std::vector<std::pair<uint32_t, uint64_t>> seen;
    // A record without numbers is entered as 0 instead of being indexed, so it fails the
    // comparison below and does not read past an empty vector.
    for (const Record &record : records)
        seen.push_back({record.id, record.numbers.empty() ? 0 : record.numbers[0]});
    // Pointers are cut to their low 32 bits in the records, so the expected values are cut in the
    // same way.
    uint64_t first_value = (uint32_t)(uintptr_t)ctx, second_value = (uint32_t)(uintptr_t)second;
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint64_t>>{
                        {8, first_value}, {11, first_value}, {8, second_value}, {11, second_value}, {32, second_value}}));
    // Released only after the records have been compared, as its own record 32 would otherwise
    // join the expected five.
    cctx_release(ctx);
    unsetenv("VESK_TIMELINE_ENABLE");
    unsetenv("VESK_TIMELINE_AUTOFLUSH_TIME");
    if (!saved_user.empty())
        setenv("USER", saved_user.c_str(), 1);
    plat_model_reset();
}

} // namespace

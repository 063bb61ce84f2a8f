// The timeline as the command runtime and the OpenCL runtime write it: the records of one command's life, seen by
// a client on the real socket.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <CL/cl.h>

#include "cctx_context.h"
#include "cinstr_timeline.h"
#include "cinstr_test_client.h"
#include "cmar_gpu_executor.h"
#include "cmar_runtime.h"
#include "cmem_pmem.h"
#include "plat_model.h"
#include "zcl_platform.h"
#include "zcl_runtime.h"

namespace {

using namespace std::chrono_literals;
using namespace cinstr_test;

uint64_t id_of(const void *object)
{
    return (uint32_t)(uintptr_t)object;
}

// A context of its own with the timeline on and a client that has read the catalogue; `records` gathers what
// the client reads afterwards.
class CinstrTimelineLife : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VESK_DEVICE_MODEL", "1", 1);
        setenv("VESK_TIMELINE_ENABLE", "1", 1);
        setenv("VESK_TIMELINE_AUTOFLUSH_TIME", "10", 1);
        plat_model_reset();
    }
    void TearDown() override
    {
        client.reset();
        unsetenv("VESK_TIMELINE_ENABLE");
        unsetenv("VESK_TIMELINE_AUTOFLUSH_TIME");
    }

    // Connects once the core runs (a context has started it) and reads up to the catalogue.
    void connect()
    {
        client = std::make_unique<Client>();
        ASSERT_GE(client->fd, 0);
        std::string payload;
        ASSERT_TRUE(client->next(0x04000000u, &payload));
        formats = formats_of_catalogue(payload);
        ASSERT_EQ(formats.size(), 45u);
    }

    // Reads timeline packets until `done` holds for what was read; false when the records stop first.
    bool read_until(const std::function<bool()> &done)
    {
        uint32_t word;
        std::string payload;
        while (!done()) {
            if (!client->packet(&word, &payload))
                return false;
            if (word != 0x04010000u)
                continue;
            bool complete = false;
            for (const Record &record : decode(payload, formats, &complete))
                records.push_back(record);
            EXPECT_TRUE(complete);
        }
        return true;
    }

    // The index of the first record at or after `from` with this id and these leading numbers; -1 when none.
    long find(uint32_t id, std::vector<uint64_t> numbers, size_t from = 0) const
    {
        for (size_t i = from; i < records.size(); ++i)
            if (records[i].id == id && records[i].numbers.size() >= numbers.size() &&
                std::equal(numbers.begin(), numbers.end(), records[i].numbers.begin()))
                return (long)i;
        return -1;
    }
    size_t count(uint32_t id, std::vector<uint64_t> numbers) const
    {
        size_t n = 0;
        for (long at = find(id, numbers); at >= 0; at = find(id, numbers, (size_t)at + 1))
            ++n;
        return n;
    }
    // The ids of the records, in order, whose first argument is one of `objects`.
    std::vector<uint32_t> ids_about(std::set<uint64_t> objects) const
    {
        std::vector<uint32_t> ids;
        for (const Record &record : records)
            if (!record.numbers.empty() && objects.count(record.numbers[0]))
                ids.push_back(record.id);
        return ids;
    }

    std::unique_ptr<Client> client;
    std::map<uint32_t, std::string> formats;
    std::vector<Record> records;
};

// A job record whose chain is one compute job header, so that a profiling queue times it.
cmar_gpu_job chain_job(cmem_pmem_linear *memory)
{
    cmem_pmem_linear_handle header;
    EXPECT_EQ(cmem_pmem_linear_alloc(memory, &header, 64, 6), 0);
    uint8_t *bytes = (uint8_t *)(uintptr_t)header.address;
    memset(bytes, 0, 64);
    bytes[16] = 4 << 1;
    bytes[18] = 1;
    cmar_gpu_job job = {};
    job.first_job = (uint32_t)header.address;
    job.core_requirements = 0x4;
    return job;
}

// Two jobs on an in-order profiling queue of the GPU executor, from creation to the queue's end: the records of
// each object in the order of its life, the closures on their atoms, the second command's implicit wait on the
// first, and the work's times.
TEST_F(CinstrTimelineLife, OneCommandsLifeOnTheGpuExecutor)
{
    cctx_context *ctx = cctx_new();
    ASSERT_NE(ctx, nullptr);
    connect();
    cmar_executor *executor = common_context_get_gpu_device(ctx);
    ASSERT_NE(executor, nullptr);
    cmem_pmem_linear memory;
    ASSERT_EQ(cmem_pmem_linear_init(&memory, ctx, 12, 0xf), 0);
    cmar_gpu_job timed = chain_job(&memory), plain = {};

    uint64_t before = cinstrp_timeline_get_timestamp();
    cmar_queue *queue = cmar_queue_new(ctx, CMAR_QUEUE_PROFILING, nullptr);
    ASSERT_NE(queue, nullptr);
    cmar_event *first = nullptr, *second = nullptr;
    ASSERT_EQ(cmar_enqueue_job(queue, executor, &timed, nullptr, nullptr, &first), CMAR_OK);
    cmar_command *first_command = cmar_event_get_command(first);
    ASSERT_EQ(cmar_enqueue_job(queue, executor, &plain, nullptr, nullptr, &second), CMAR_OK);
    cmar_command *second_command = cmar_event_get_command(second);
    ASSERT_EQ(cmar_queue_flush(queue), CMAR_OK);
    EXPECT_EQ(cmar_event_wait(second), 0);
    EXPECT_EQ(cmar_event_wait(first), 0);
    uint64_t q = id_of(queue), e1 = id_of(first), e2 = id_of(second);
    uint64_t c1 = id_of(first_command), c2 = id_of(second_command), j1 = id_of(&timed), j2 = id_of(&plain);
    cmar_event_release(first);
    cmar_event_release(second);
    cmar_queue_release(queue);

    ASSERT_TRUE(read_until([&] { return find(33, {q}) >= 0 && find(35, {e1}) >= 0 && find(35, {e2}) >= 0; }))
        << "the queue and both events end";

    /* Each object's life, as the records that name it first tell it. */
    EXPECT_EQ(ids_about({q}), (std::vector<uint32_t>{16, 33}));
    EXPECT_EQ(ids_about({e1}), (std::vector<uint32_t>{22, 25, 37, 35})) << "made, waited for by the second, freed";
    EXPECT_EQ(ids_about({e2}), (std::vector<uint32_t>{22, 35}));
    EXPECT_EQ(ids_about({c1}), (std::vector<uint32_t>{19, 21, 23, 36, 34}));
    EXPECT_EQ(ids_about({c2}), (std::vector<uint32_t>{19, 21, 23, 36, 34}));
    std::vector<uint32_t> first_closure = ids_about({j1});
    EXPECT_EQ(std::count(first_closure.begin(), first_closure.end(), 29), 3) << "two time atoms and the job's own";
    EXPECT_EQ(std::count(first_closure.begin(), first_closure.end(), 38), 3);
    first_closure.erase(std::remove_if(first_closure.begin(), first_closure.end(),
                                       [](uint32_t id) { return id == 29 || id == 38; }),
                        first_closure.end());
    EXPECT_EQ(first_closure, (std::vector<uint32_t>{27, 26, 3, 42}));
    EXPECT_EQ(ids_about({j2}), (std::vector<uint32_t>{27, 26, 29, 38, 42}));

    /* The arguments that tie the objects together. */
    EXPECT_GE(find(21, {c1, q}), 0);
    EXPECT_GE(find(23, {c1, e1}), 0);
    EXPECT_GE(find(26, {j1, c1}), 0);
    EXPECT_GE(find(25, {e1, c2, 1}), 0) << "the in-order queue's implicit wait";
    EXPECT_GE(find(37, {e1, c2}), 0);
    EXPECT_GE(find(36, {c1, e1}), 0);
    EXPECT_GE(find(42, {j1, c1}), 0);
    long times = find(3, {j1});
    ASSERT_GE(times, 0);
    EXPECT_GE(records[times].numbers[1], before);
    EXPECT_LE(records[times].numbers[1], records[times].numbers[2]);
    EXPECT_LT(times, find(36, {c1})) << "the times come before the command ends";

    /* Every atom: announced with its number, type and context, given to a closure, retired once. */
    std::set<uint64_t> atoms;
    for (const Record &record : records)
        if (record.id == 28) {
            atoms.insert(record.numbers[0]);
            EXPECT_GE(record.numbers[1], 1u);
            EXPECT_LE(record.numbers[1], 255u);
        }
    ASSERT_EQ(atoms.size(), 4u);
    size_t gpu_atoms = 0;
    for (uint64_t atom : atoms) {
        long made = find(28, {atom});
        gpu_atoms += records[made].numbers[2] == CINSTR_TL_ATOM_TYPE_GPU;
        EXPECT_EQ(find(30, {atom, id_of(ctx)}), made + 1);
        size_t given = 0;
        for (const Record &record : records)
            given += record.id == 29 && record.numbers[1] == atom;
        EXPECT_EQ(given, 1u) << "each atom runs one closure";
        EXPECT_EQ(count(40, {atom, id_of(ctx)}), 1u);
        long retired = find(40, {atom});
        EXPECT_GT(retired, made);
        EXPECT_EQ(find(39, {atom}), retired + 1);
        EXPECT_EQ(records[retired].timestamp, records[retired + 1].timestamp) << "one message";
    }
    EXPECT_EQ(gpu_atoms, 1u) << "the compute job; time atoms and a job without a chain only order";

    /* Enqueueing is the application's thread; retiring atoms is the backend's. */
    uint32_t thread = (uint32_t)syscall(SYS_gettid);
    EXPECT_EQ(records[find(19, {c2})].thread, thread);
    EXPECT_NE(records[find(40, {*atoms.begin()})].thread, thread);

    cmem_pmem_linear_term(&memory);
    cctx_release(ctx);
}

// The utility workers announce themselves from their own threads when a context starts; the context's end record
// follows its runtime's.
TEST_F(CinstrTimelineLife, UtilityWorkersAreAnnouncedFromTheirThreads)
{
    // Records made while no client listens may be dropped: a first context starts the core, the client connects,
    // and the context watched starts after.
    cctx_context *starter = cctx_new();
    ASSERT_NE(starter, nullptr);
    connect();
    cctx_context *ctx = cctx_new();
    ASSERT_NE(ctx, nullptr);
    uint32_t workers = ctx->cmar.workers->count;
    // A worker's announcement: its record (13), then its context (15) and its number (14).
    auto of_ctx = [&](size_t at) {
        return at + 2 < records.size() && records[at].id == 13 && records[at + 1].id == 15 &&
               records[at + 1].numbers.size() == 2 && records[at + 1].numbers[1] == id_of(ctx);
    };
    auto announced = [&] {
        uint32_t n = 0;
        for (size_t at = 0; at < records.size(); ++at)
            n += of_ctx(at);
        return n;
    };
    ASSERT_TRUE(read_until([&] { return announced() == workers; }));
    std::set<uint64_t> threads, numbers;
    for (const Record &record : records) {
        long at = &record - records.data();
        if (!of_ctx((size_t)at))
            continue;
        EXPECT_EQ(records[at + 1].id, 15u);
        EXPECT_EQ(records[at + 1].numbers, (std::vector<uint64_t>{record.numbers[0], id_of(ctx)}));
        EXPECT_EQ(records[at + 2].id, 14u);
        numbers.insert(records[at + 2].numbers[1]);
        threads.insert(record.thread);
    }
    EXPECT_EQ(threads.size(), workers) << "each record on its worker's thread";
    EXPECT_FALSE(threads.count((uint32_t)syscall(SYS_gettid)));
    EXPECT_EQ(numbers.size(), workers);
    EXPECT_EQ(*numbers.rbegin(), workers - 1);
    cctx_release(ctx);
    cctx_release(starter);
}

// The OpenCL calls that the timeline follows: a context, a queue named after its device, a user event, a marker
// waiting for it, flush, wait and finish, blocking reads, writes and maps, and the ends of them all. One test, as
// the session ends with its client and the OpenCL platform keeps its common context.
TEST_F(CinstrTimelineLife, OpenClCallsOnTheTimeline)
{
    // Records made while no client listens may be dropped: the platform's common context starts the core, and the
    // client connects before the OpenCL context is made.
    cctx_context *common_context = cctx_get_default();
    ASSERT_NE(common_context, nullptr);
    connect();
    cl_device_id device = zcl_device_handle(&zcl_the_device);
    cl_int error = CL_SUCCESS;
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_command_queue queue = clCreateCommandQueue(context, device, 0, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_event user = clCreateUserEvent(context, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_event marker = nullptr;
    ASSERT_EQ(clEnqueueMarkerWithWaitList(queue, 1, &user, &marker), CL_SUCCESS);
    ASSERT_EQ(clEnqueueBarrier(queue), CL_SUCCESS);
    ASSERT_EQ(clFlush(queue), CL_SUCCESS);
    ASSERT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &marker), CL_SUCCESS);
    ASSERT_EQ(clFinish(queue), CL_SUCCESS);

    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 256, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    uint8_t data[256] = {1, 2, 3};
    uint8_t back[256] = {};
    const size_t origin[3] = {0, 0, 0}, region[3] = {16, 2, 1};
    ASSERT_EQ(clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, sizeof data, data, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(clEnqueueReadBuffer(queue, buffer, CL_FALSE, 0, sizeof back, back, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, sizeof back, back, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(back[2], 3);
    ASSERT_EQ(clEnqueueReadBufferRect(queue, buffer, CL_TRUE, origin, origin, region, 16, 0, 16, 0, back, 0, nullptr,
                                      nullptr),
              CL_SUCCESS);
    void *mapped = clEnqueueMapBuffer(queue, buffer, CL_TRUE, CL_MAP_READ, 0, 64, 0, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clEnqueueUnmapMemObject(queue, buffer, mapped, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(clFinish(queue), CL_SUCCESS);
    clReleaseMemObject(buffer);

    uint64_t c = id_of(context), common = id_of(common_context);
    cctx_release(common_context);
    uint64_t q = id_of(((zcl_command_queue *)queue)->queue);
    uint64_t u = id_of(((zcl_event *)user)->event), m = id_of(((zcl_event *)marker)->event);
    char name[256] = "";
    ASSERT_EQ(clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof name, name, nullptr), CL_SUCCESS);
    name[31] = '\0';
    clReleaseEvent(marker);
    clReleaseEvent(user);
    clReleaseCommandQueue(queue);
    clReleaseContext(context);
    ASSERT_TRUE(read_until([&] { return find(32, {c}) >= 0 && find(33, {q}) >= 0; }));

    /* The context: one message of four records, and its end. */
    long made = find(8, {c});
    ASSERT_GE(made, 0);
    ASSERT_LT((size_t)made + 3, records.size());
    EXPECT_EQ(records[made + 1].numbers, (std::vector<uint64_t>{c, CINSTR_TL_CONTEXT_TYPE_OPENCL}));
    EXPECT_EQ(records[made + 2].numbers, (std::vector<uint64_t>{c, CINSTR_TL_API_VERSION_OPENCL}));
    EXPECT_EQ(records[made + 3].numbers, (std::vector<uint64_t>{c, common}));
    EXPECT_EQ(records[made].timestamp, records[made + 3].timestamp);
    EXPECT_GT(find(32, {c}), made);

    /* The queue: the command runtime's record, then its device's name and context. */
    long queue_made = find(16, {q});
    ASSERT_GE(queue_made, 0);
    long named = find(17, {q});
    ASSERT_GT(named, queue_made);
    EXPECT_EQ(records[named].strings, (std::vector<std::string>{name}));
    EXPECT_EQ(find(18, {q, c}), named + 1);

    /* The user event belongs to the context; the marker waits for it and is named by its call. */
    EXPECT_GT(find(24, {u, c}), find(22, {u}));
    long waits = find(25, {u});
    ASSERT_GE(waits, 0);
    uint64_t marker_command = records[waits].numbers[1];
    EXPECT_EQ(records[waits].numbers[2], 0u) << "a wait the application asked for";
    EXPECT_GE(find(23, {marker_command, m}), 0);
    EXPECT_GE(find(20, {marker_command, CINSTR_TL_API_MARKERWITHWAITLIST}), 0);
    size_t barriers = 0;
    for (const Record &record : records)
        barriers += record.id == 20 && record.numbers[1] == CINSTR_TL_API_BARRIER;
    EXPECT_EQ(barriers, 1u) << "clEnqueueBarrier, though it asks for no event";
    EXPECT_GT(find(37, {u, marker_command}), waits);
    EXPECT_GT(find(34, {marker_command}), find(37, {u, marker_command}));

    /* Flush and finish bracket their work with the queue; a wait for events names no queue. */
    for (uint32_t api : {CINSTR_TL_API_FLUSH, CINSTR_TL_API_FINISH}) {
        long begin = find(4, {api});
        ASSERT_GE(begin, 0) << api;
        EXPECT_EQ(records[begin + 1].id, 5u);
        EXPECT_EQ(records[begin + 1].numbers, (std::vector<uint64_t>{q}));
        EXPECT_GT(find(7, {q}, begin + 2), begin);
    }
    long wait = find(4, {CINSTR_TL_API_WAITFOREVENTS});
    ASSERT_GE(wait, 0);
    EXPECT_NE(records[wait + 1].id, 5u) << "record 4 alone";
    EXPECT_GT(find(7, {0}, wait), wait);
    EXPECT_LT(find(7, {0}, wait), find(4, {CINSTR_TL_API_FINISH}));

    /* A blocking read, write or map holds its thread from its flush to the command's end: 4 and 5 in one
     * message, then 7, on the calling thread. The read that does not block records no wait. */
    long previous = wait;
    for (uint32_t api : {CINSTR_TL_API_WRITEBUFFER, CINSTR_TL_API_READBUFFER, CINSTR_TL_API_READBUFFERRECT,
                         CINSTR_TL_API_MAPBUFFER}) {
        SCOPED_TRACE(api);
        long begin = find(4, {api});
        ASSERT_GT(begin, previous) << "in the order of the calls";
        EXPECT_EQ(count(4, {api}), 1u);
        ASSERT_EQ(records[begin + 1].id, 5u);
        EXPECT_EQ(records[begin + 1].numbers, (std::vector<uint64_t>{q}));
        EXPECT_EQ(records[begin + 1].timestamp, records[begin].timestamp) << "one message";
        long end = find(7, {q}, (size_t)begin + 2);
        ASSERT_GT(end, begin);
        EXPECT_EQ(records[end].thread, records[begin].thread);
        EXPECT_LT(end, find(4, {}, (size_t)begin + 1)) << "the wait ends before the next call blocks";
        previous = begin;
    }

    /* Each host command is named by its own call, the rectangle read too. */
    const std::pair<uint32_t, size_t> named_commands[] = {
        {CINSTR_TL_API_WRITEBUFFER, 1},    {CINSTR_TL_API_READBUFFER, 2}, {CINSTR_TL_API_READBUFFERRECT, 1},
        {CINSTR_TL_API_WRITEBUFFERRECT, 0}, {CINSTR_TL_API_MAPBUFFER, 1}, {CINSTR_TL_API_UNMAPMEMOBJECT, 1},
    };
    for (const auto &[api, commands] : named_commands) {
        size_t seen = 0;
        for (const Record &record : records)
            seen += record.id == 20 && record.numbers[1] == api;
        EXPECT_EQ(seen, commands) << "call name " << api;
    }
}

} // namespace

// Contexts, command queues, events and samplers as an application sees them through the ICD loader, with the
// library as one vendor among those OCL_ICD_VENDORS names.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "zcl_icd_support.h"

namespace
{

using namespace std::chrono_literals;

// The initializer runs before main, so the environment is registered before RUN_ALL_TESTS reads
// the list. GoogleTest owns and deletes the object; the pointer exists only to make the call
// happen and must not be deleted here.
const ::testing::Environment *const kModel = ::testing::AddGlobalTestEnvironment(new ZclIcdModelEnvironment);

// Every TEST_F gets its own instance, hence a fresh context and a fresh queue with properties 0,
// in order and without profiling. Tests that need other properties make their own queue.
class Icd : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // OpenCL status codes are zero or negative, so 1 can only mean that the call never wrote
        // the error. The same start value is used throughout these tests.
        cl_int error = 1;
        context = ZclIcdOpenContext(&platform, &device, nullptr, nullptr, &error);
        // The platform is checked before the error so that a missing registration gets its own
        // message. A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(platform, nullptr) << "the library is registered with the loader";
        ASSERT_EQ(error, CL_SUCCESS);
        queue = clCreateCommandQueue(context, device, 0, &error);
        ASSERT_EQ(error, CL_SUCCESS);
    }
    void TearDown() override
    {
        // SetUp may have stopped before either handle was made, so both are tested. The release
        // results are checked too: a test that released one of these handles once too often should
        // show up here.
        if (queue)
            EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
        if (context)
            EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    }

    // Makes a further queue on the fixture's context, which the caller must release. EXPECT is
    // used because ASSERT macros return without a value and do not compile in a function that
    // returns one.
    cl_command_queue Queue(cl_command_queue_properties properties)
    {
        cl_int error = 1;
        cl_command_queue made = clCreateCommandQueue(context, device, properties, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return made;
    }
    // The event stays incomplete until clSetUserEventStatus is called on it, which lets tests use
    // it as a gate holding back commands that list it. The caller releases it, and must set it
    // before waiting for anything that depends on it.
    cl_event UserEvent()
    {
        cl_int error = 1;
        cl_event made = clCreateUserEvent(context, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return made;
    }
    // Property lists hold integers, so the platform handle has to be converted before it can stand
    // as the value of CL_CONTEXT_PLATFORM.
    cl_context_properties Platform() const
    {
        return cl_context_properties(platform);
    }

    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
};

// One answer of a clGet*Info query, of the type the caller names.
template <typename T, typename Object>
T Info(cl_int (*query)(Object, cl_uint, size_t, void *, size_t *), Object object, cl_uint name)
{
    // A failing query records a test failure and returns zero. T must be the type the name answers
    // with: a narrower one makes the query fail, and a wider one is not noticed because the
    // returned size is not asked for.
    T value{};
    EXPECT_EQ(query(object, name, sizeof value, &value, nullptr), CL_SUCCESS);
    return value;
}

// T appears only in the return type, so it cannot be deduced and each caller has to name it.
template <typename T>
T EventInfo(cl_event event, cl_event_info name)
{
    return Info<T>(clGetEventInfo, event, name);
}

// The result can be compared by size: 0 is complete, 1 running, 2 submitted, 3 queued, and
// negative is a failure. So "greater than CL_COMPLETE" means not finished and "less than 0" means
// failed.
cl_int Status(cl_event event)
{
    return EventInfo<cl_int>(event, CL_EVENT_COMMAND_EXECUTION_STATUS);
}

// ---- Contexts ---------------------------------------------------------------------------------------------------

TEST_F(Icd, ContextPropertyErrors)
{
    const cl_context_properties p = Platform();
    // The shift is done in the wide property type because 2^31 does not fit an int. In 64 bits it
    // stays positive, 2147483648, which keeps it apart from the negative size row.
    const cl_context_properties big = cl_context_properties(1) << 31;
    // Each list is key and value pairs closed by a single 0, so in {key, 0, 0} the first 0 is a
    // value and the second the end. A repeated key is refused even when both values agree. The
    // printf size rows pin the upper limit: 2^31 is accepted and 2^31 + 1 is not.
    const struct {
        const char *what;
        std::vector<cl_context_properties> list;
        cl_int expected;
    } cases[] = {
        {"the platform", {CL_CONTEXT_PLATFORM, p, 0}, CL_SUCCESS},
        {"the platform twice", {CL_CONTEXT_PLATFORM, p, CL_CONTEXT_PLATFORM, p, 0}, CL_INVALID_PROPERTY},
        {"unknown key", {CL_CONTEXT_PLATFORM, p, 0x1086, 0, 0}, CL_INVALID_PROPERTY},
        {"interop twice", {CL_CONTEXT_PLATFORM, p, CL_CONTEXT_INTEROP_USER_SYNC, 0, CL_CONTEXT_INTEROP_USER_SYNC, 0, 0},
         CL_INVALID_PROPERTY},
        {"interop 2", {CL_CONTEXT_PLATFORM, p, CL_CONTEXT_INTEROP_USER_SYNC, 2, 0}, CL_INVALID_PROPERTY},
        {"printf callback NULL", {CL_CONTEXT_PLATFORM, p, CL_PRINTF_CALLBACK_ZOV, 0, 0}, CL_INVALID_PROPERTY},
        {"printf size 0", {CL_CONTEXT_PLATFORM, p, CL_PRINTF_BUFFERSIZE_ZOV, 0, 0}, CL_INVALID_PROPERTY},
        {"printf size negative", {CL_CONTEXT_PLATFORM, p, CL_PRINTF_BUFFERSIZE_ZOV, -4096, 0}, CL_INVALID_PROPERTY},
        {"printf size 2^31 + 1", {CL_CONTEXT_PLATFORM, p, CL_PRINTF_BUFFERSIZE_ZOV, big + 1, 0}, CL_INVALID_PROPERTY},
        {"printf size 2^31", {CL_CONTEXT_PLATFORM, p, CL_PRINTF_BUFFERSIZE_ZOV, big, 0}, CL_SUCCESS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cl_int error = 1;
        cl_context made = clCreateContext(c.list.data(), 1, &device, nullptr, nullptr, &error);
        EXPECT_EQ(error, c.expected);
        // Handle and error must agree: a context comes back exactly when the status is CL_SUCCESS.
        EXPECT_EQ(made != nullptr, c.expected == CL_SUCCESS);
        if (made)
            clReleaseContext(made);
        // The same list goes through creation by device type, so both entry points have to judge
        // properties alike.
        made = clCreateContextFromType(c.list.data(), CL_DEVICE_TYPE_GPU, nullptr, nullptr, &error);
        EXPECT_EQ(error, c.expected);
        if (made)
            clReleaseContext(made);
    }
    cl_int error = 1;
    // The null list is no obstacle, as ContextAnswers creates a context with one. What fails is
    // the device type, since no CPU device is found.
    EXPECT_EQ(clCreateContextFromType(nullptr, CL_DEVICE_TYPE_CPU, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_DEVICE_NOT_FOUND);
}

TEST_F(Icd, ContextAnswers)
{
    size_t size = 1;
    ASSERT_EQ(clGetContextInfo(context, CL_CONTEXT_PROPERTIES, 0, nullptr, &size), CL_SUCCESS);
    // The stored list includes its terminator: key, platform and 0 make three entries, 24 bytes
    // where a property takes 8.
    EXPECT_EQ(size, 3 * sizeof(cl_context_properties));
    cl_context_properties stored[3] = {};
    ASSERT_EQ(clGetContextInfo(context, CL_CONTEXT_PROPERTIES, sizeof stored, stored, nullptr), CL_SUCCESS);
    EXPECT_EQ(stored[0], CL_CONTEXT_PLATFORM);
    EXPECT_EQ(stored[1], Platform());
    EXPECT_EQ(stored[2], 0);

    cl_context plain = clCreateContextFromType(nullptr, CL_DEVICE_TYPE_DEFAULT, nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    // The size still holds three entries from the query above, so reading 0 afterwards proves that
    // the call wrote it.
    ASSERT_EQ(clGetContextInfo(plain, CL_CONTEXT_PROPERTIES, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(size, 0u) << "no property list";
    // There is room for two handles although one is expected, so the returned size must be that of
    // the answer and not of the buffer.
    cl_device_id devices[2] = {};
    ASSERT_EQ(clGetContextInfo(plain, CL_CONTEXT_DEVICES, sizeof devices, devices, &size), CL_SUCCESS);
    EXPECT_EQ(size, sizeof(cl_device_id));
    EXPECT_EQ(devices[0], device);
    cl_uint count = 0;
    EXPECT_EQ(clGetContextInfo(plain, CL_CONTEXT_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    // The retain lifts the count from 1 to 2, which is why the test ends with two releases of the
    // same context.
    EXPECT_EQ(clRetainContext(plain), CL_SUCCESS);
    EXPECT_EQ(clGetContextInfo(plain, CL_CONTEXT_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(clGetContextInfo(plain, 0x1084, sizeof count, &count, nullptr), CL_INVALID_VALUE);
    clReleaseContext(plain);
    clReleaseContext(plain);
}

// Collects what a context reports through its notify callback. The address of the object is passed
// as user_data, so it has to stay alive as long as the context can still report.
struct Messages {
    std::vector<std::string> texts;
    static void CL_CALLBACK Notify(const char *message, const void *, size_t, void *user_data)
    {
        // The text is copied into a string, so nothing here depends on how long the message
        // pointer stays valid.
        static_cast<Messages *>(user_data)->texts.push_back(message);
    }
};

TEST_F(Icd, PrintfBufferSizeMessages)
{
    // A requested size is corrected with a warning and not refused: 100 is below the minimum and
    // becomes 256, 1000 is rounded up to the next power of two, 1024, and 4096 already fits and
    // gives no message. The texts are compared exactly, including their number and order.
    const struct {
        cl_context_properties requested;
        std::vector<std::string> messages;
    } cases[] = {
        {100, {"Warning::printf-buffer-small-size:Requested printf buffer of 100 is too small, using 256"}},
        {1000, {"Warning::printf-buffer-size-not-power-2:Requested printf buffer of 1000 is not a power of 2, using 1024"}},
        {4096, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.requested);
        // Declared inside the loop so each case starts with an empty list, and before the context
        // so that it outlives it; the context is released before the iteration ends.
        Messages messages;
        const cl_context_properties list[] = {CL_CONTEXT_PLATFORM, Platform(), CL_PRINTF_BUFFERSIZE_ZOV, c.requested, 0};
        cl_context made = clCreateContext(list, 1, &device, Messages::Notify, &messages, nullptr);
        ASSERT_NE(made, nullptr);
        // Nothing else either: the coherency report is an Info message, above the initial level.
        EXPECT_EQ(messages.texts, c.messages);
        clReleaseContext(made);
    }
}

// Every name of the five queries with the size of its answer: NULL gives the size, one byte less is refused with
// the buffer untouched, the exact size is answered.
TEST_F(Icd, EveryInfoNameAnswersItsSize)
{
    // Profiling has to be on, and the marker finished, before the table runs; otherwise the four
    // profiling rows would answer CL_PROFILING_INFO_NOT_AVAILABLE instead of a time.
    const cl_queue_properties profiling[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0};
    cl_command_queue timed = clCreateCommandQueueWithProperties(context, device, profiling, nullptr);
    cl_event marker = nullptr;
    ASSERT_EQ(clEnqueueMarkerWithWaitList(timed, 0, nullptr, &marker), CL_SUCCESS);
    ASSERT_EQ(clFinish(timed), CL_SUCCESS);
    cl_sampler sampler = clCreateSampler(context, CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, nullptr);
    ASSERT_NE(sampler, nullptr);
    using Query = cl_int (*)(void *object, cl_uint name, size_t size, void *value, size_t *size_ret);
    // The five queries take different handle types, so each is wrapped to take a void pointer. The
    // lambdas capture nothing, which lets them convert to the plain function pointer type the
    // table stores.
    const Query context_info = [](void *o, cl_uint n, size_t s, void *v, size_t *r) {
        return clGetContextInfo(static_cast<cl_context>(o), n, s, v, r);
    };
    const Query queue_info = [](void *o, cl_uint n, size_t s, void *v, size_t *r) {
        return clGetCommandQueueInfo(static_cast<cl_command_queue>(o), n, s, v, r);
    };
    const Query event_info = [](void *o, cl_uint n, size_t s, void *v, size_t *r) {
        return clGetEventInfo(static_cast<cl_event>(o), n, s, v, r);
    };
    const Query profiling_info = [](void *o, cl_uint n, size_t s, void *v, size_t *r) {
        return clGetEventProfilingInfo(static_cast<cl_event>(o), n, s, v, r);
    };
    const Query sampler_info = [](void *o, cl_uint n, size_t s, void *v, size_t *r) {
        return clGetSamplerInfo(static_cast<cl_sampler>(o), n, s, v, r);
    };
    const size_t handle = sizeof(void *);
    // A row's object must be of the kind its wrapper casts to, because the void pointer hides a
    // mismatch from the compiler. The context rows use the fixture's context, whose property list
    // has three entries.
    const struct {
        const char *name;
        Query query;
        void *object;
        cl_uint code;
        size_t size;
    } rows[] = {
        {"CL_CONTEXT_REFERENCE_COUNT", context_info, context, CL_CONTEXT_REFERENCE_COUNT, sizeof(cl_uint)},
        {"CL_CONTEXT_DEVICES", context_info, context, CL_CONTEXT_DEVICES, handle},
        {"CL_CONTEXT_PROPERTIES", context_info, context, CL_CONTEXT_PROPERTIES, 3 * sizeof(cl_context_properties)},
        {"CL_CONTEXT_NUM_DEVICES", context_info, context, CL_CONTEXT_NUM_DEVICES, sizeof(cl_uint)},
        {"CL_QUEUE_CONTEXT", queue_info, timed, CL_QUEUE_CONTEXT, handle},
        {"CL_QUEUE_DEVICE", queue_info, timed, CL_QUEUE_DEVICE, handle},
        {"CL_QUEUE_REFERENCE_COUNT", queue_info, timed, CL_QUEUE_REFERENCE_COUNT, sizeof(cl_uint)},
        {"CL_QUEUE_PROPERTIES", queue_info, timed, CL_QUEUE_PROPERTIES, sizeof(cl_command_queue_properties)},
        {"CL_EVENT_COMMAND_QUEUE", event_info, marker, CL_EVENT_COMMAND_QUEUE, handle},
        {"CL_EVENT_COMMAND_TYPE", event_info, marker, CL_EVENT_COMMAND_TYPE, sizeof(cl_command_type)},
        {"CL_EVENT_REFERENCE_COUNT", event_info, marker, CL_EVENT_REFERENCE_COUNT, sizeof(cl_uint)},
        {"CL_EVENT_COMMAND_EXECUTION_STATUS", event_info, marker, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(cl_int)},
        {"CL_EVENT_CONTEXT", event_info, marker, CL_EVENT_CONTEXT, handle},
        {"CL_PROFILING_COMMAND_QUEUED", profiling_info, marker, CL_PROFILING_COMMAND_QUEUED, sizeof(cl_ulong)},
        {"CL_PROFILING_COMMAND_SUBMIT", profiling_info, marker, CL_PROFILING_COMMAND_SUBMIT, sizeof(cl_ulong)},
        {"CL_PROFILING_COMMAND_START", profiling_info, marker, CL_PROFILING_COMMAND_START, sizeof(cl_ulong)},
        {"CL_PROFILING_COMMAND_END", profiling_info, marker, CL_PROFILING_COMMAND_END, sizeof(cl_ulong)},
        {"CL_SAMPLER_REFERENCE_COUNT", sampler_info, sampler, CL_SAMPLER_REFERENCE_COUNT, sizeof(cl_uint)},
        {"CL_SAMPLER_CONTEXT", sampler_info, sampler, CL_SAMPLER_CONTEXT, handle},
        {"CL_SAMPLER_NORMALIZED_COORDS", sampler_info, sampler, CL_SAMPLER_NORMALIZED_COORDS, sizeof(cl_bool)},
        {"CL_SAMPLER_ADDRESSING_MODE", sampler_info, sampler, CL_SAMPLER_ADDRESSING_MODE, sizeof(cl_addressing_mode)},
        {"CL_SAMPLER_FILTER_MODE", sampler_info, sampler, CL_SAMPLER_FILTER_MODE, sizeof(cl_filter_mode)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        size_t size = 0;
        ASSERT_EQ(row.query(row.object, row.code, 0, nullptr, &size), CL_SUCCESS);
        EXPECT_EQ(size, row.size);
        // The check of the byte after the answer needs every row size to stay below 64. The
        // largest here is the property list, 24 bytes with 8-byte entries.
        unsigned char buffer[64];
        // The buffer is filled again for each row, so the answer of the previous row cannot hide
        // or fake a write.
        memset(buffer, 0xA5, sizeof buffer);
        size = 7;
        // For a 4-byte answer this offers 3 bytes. The query must refuse as a whole and not copy
        // the part that fits.
        EXPECT_EQ(row.query(row.object, row.code, row.size - 1, buffer, &size), CL_INVALID_VALUE);
        EXPECT_EQ(buffer[0], 0xA5) << "nothing written";
        EXPECT_EQ(row.query(row.object, row.code, row.size, buffer, nullptr), CL_SUCCESS);
        EXPECT_EQ(buffer[row.size], 0xA5) << "nothing beyond the answer";
    }
    // Names outside each range.
    size_t size;
    // No value buffer is passed in these calls, so it must be the name itself that is refused,
    // even when only the size is asked for.
    EXPECT_EQ(context_info(context, CL_CONTEXT_REFERENCE_COUNT - 1, 0, nullptr, &size), CL_INVALID_VALUE);
    EXPECT_EQ(queue_info(timed, CL_QUEUE_SIZE + 1, 0, nullptr, &size), CL_INVALID_VALUE);
    EXPECT_EQ(event_info(marker, CL_EVENT_CONTEXT + 1, 0, nullptr, &size), CL_INVALID_VALUE);
    EXPECT_EQ(profiling_info(marker, CL_PROFILING_COMMAND_END + 1, 0, nullptr, &size), CL_INVALID_VALUE);
    EXPECT_EQ(sampler_info(sampler, CL_SAMPLER_FILTER_MODE + 1, 0, nullptr, &size), CL_INVALID_VALUE);
    // A host queue has no device-side storage.
    EXPECT_EQ(queue_info(timed, CL_QUEUE_SIZE, 0, nullptr, &size), CL_INVALID_VALUE);
    clReleaseSampler(sampler);
    clReleaseEvent(marker);
    clReleaseCommandQueue(timed);
}

// ---- Queues -----------------------------------------------------------------------------------------------------

TEST_F(Icd, QueuePropertyTable)
{
    const cl_queue_properties OOO = CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, ON_DEVICE = CL_QUEUE_ON_DEVICE,
                              DEFAULT = CL_QUEUE_ON_DEVICE_DEFAULT, P = CL_QUEUE_PROPERTIES, S = CL_QUEUE_SIZE;
    // The expected codes fall into groups: a repeated key gives CL_INVALID_PROPERTY, an unknown
    // key CL_INVALID_QUEUE_PROPERTIES, and a bad value or combination CL_INVALID_VALUE. The four
    // flags add up to 1 + 2 + 4 + 8 = 15, so 0x10 is the first bit outside them. An on-device
    // queue must also be out of order, and its size may reach 0x1000000 but not one more.
    const struct {
        const char *what;
        std::vector<cl_queue_properties> list; // empty: no list
        cl_int expected;
    } cases[] = {
        {"no list", {}, CL_SUCCESS},
        {"empty list", {0}, CL_SUCCESS},
        {"out-of-order and profiling", {P, OOO | CL_QUEUE_PROFILING_ENABLE, 0}, CL_SUCCESS},
        {"properties twice", {P, 0, P, 0, 0}, CL_INVALID_PROPERTY},
        {"a value above 15", {P, 0x10, 0}, CL_INVALID_VALUE},
        {"a bit of the upper word", {P, cl_queue_properties(1) << 32, 0}, CL_INVALID_VALUE},
        {"on-device in order", {P, ON_DEVICE, 0}, CL_INVALID_VALUE},
        {"default without on-device", {P, OOO | DEFAULT, 0}, CL_INVALID_VALUE},
        {"size twice", {P, OOO | ON_DEVICE, S, 4096, S, 4096, 0}, CL_INVALID_PROPERTY},
        {"size of a host queue", {S, 4096, 0}, CL_INVALID_VALUE},
        {"size 0x1000001", {P, OOO | ON_DEVICE, S, 0x1000001, 0}, CL_INVALID_VALUE},
        {"size below the storage header", {P, OOO | ON_DEVICE, S, 15, 0}, CL_INVALID_VALUE},
        {"another key", {0x1095, 0, 0}, CL_INVALID_QUEUE_PROPERTIES},
        {"on-device queue", {P, OOO | ON_DEVICE, S, 0x1000000, 0}, CL_SUCCESS},
        {"default on-device queue", {P, OOO | ON_DEVICE | DEFAULT, 0}, CL_SUCCESS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cl_int error = 1;
        // An empty vector stands for a null list and is turned into one explicitly, since data()
        // of an empty vector need not be null and must not be read. The row {0} is different: a
        // real list with only its terminator.
        cl_command_queue made = clCreateCommandQueueWithProperties(context, device, c.list.empty() ? nullptr : c.list.data(), &error);
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(made != nullptr, c.expected == CL_SUCCESS);
        if (made)
            clReleaseCommandQueue(made);
    }
    cl_int error = 1;
    // The older call takes bare flags instead of a list. On-device without out-of-order is refused
    // with the same code as in the table above.
    EXPECT_EQ(clCreateCommandQueue(context, device, CL_QUEUE_ON_DEVICE, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
}

TEST_F(Icd, SetCommandQueuePropertyKeepsEarlierCommands)
{
    // The gate keeps the marker unfinished, so the queue still has work when the property switch
    // begins.
    cl_event gate = UserEvent();
    cl_event marker = nullptr;
    ASSERT_EQ(clEnqueueMarkerWithWaitList(queue, 1, &gate, &marker), CL_SUCCESS);
    ASSERT_EQ(clFlush(queue), CL_SUCCESS);
    // The switch waits for the commands of the old queue, so it ends only once the gate opens.
    cl_command_queue_properties old = 99;
    // The call blocks until the gate opens, so it needs its own thread. The async policy matters:
    // a deferred task would not start until get(), and wait_for would report deferred instead of
    // timeout.
    auto switched = std::async(std::launch::async, [&] {
        return clSetCommandQueueProperty(queue, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, CL_TRUE, &old);
    });
    // Timeout is the wanted result, showing that the switch is still waiting. A slow machine
    // cannot break this check, since delay only makes a timeout more likely.
    EXPECT_EQ(switched.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    // get() must come after the gate is opened, or both sides would wait forever. It also ends the
    // other thread's use of old before that is read.
    EXPECT_EQ(switched.get(), CL_SUCCESS);
    EXPECT_EQ(old, 0u);
    // No wait is needed before this check, because the switch returns only after the earlier
    // commands are done.
    EXPECT_EQ(Status(marker), CL_COMPLETE) << "the command enqueued before is done, not lost";
    cl_command_queue_properties now = 0;
    // The application keeps its handle, so the same queue object must now report the new
    // properties.
    EXPECT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_PROPERTIES, sizeof now, &now, nullptr), CL_SUCCESS);
    EXPECT_EQ(now, cl_command_queue_properties(CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE));
    // The new queue runs commands.
    cl_event after = nullptr;
    EXPECT_EQ(clEnqueueMarkerWithWaitList(queue, 0, nullptr, &after), CL_SUCCESS);
    EXPECT_EQ(clWaitForEvents(1, &after), CL_SUCCESS);
    // Switching back returns the properties in force; checks come first.
    EXPECT_EQ(clSetCommandQueueProperty(queue, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, CL_FALSE, &old), CL_SUCCESS);
    EXPECT_EQ(old, cl_command_queue_properties(CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE));
    // Two different refusals: 0x10 is no known flag and gives CL_INVALID_VALUE, while on-device is
    // a known flag that cannot be switched on an existing queue and gives
    // CL_INVALID_QUEUE_PROPERTIES.
    EXPECT_EQ(clSetCommandQueueProperty(queue, 0x10, CL_TRUE, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clSetCommandQueueProperty(queue, CL_QUEUE_ON_DEVICE, CL_TRUE, nullptr), CL_INVALID_QUEUE_PROPERTIES);
    clReleaseEvent(after);
    clReleaseEvent(marker);
    clReleaseEvent(gate);
}

TEST_F(Icd, FinishReturnsWhileAnotherThreadKeepsEnqueueing)
{
    std::atomic<bool> stop{false};
    std::atomic<int> enqueued{0};
    std::thread producer([&] {
        while (!stop.load()) {
            // No event is requested, so the loop creates no handles that would need a release.
            EXPECT_EQ(clEnqueueMarkerWithWaitList(queue, 0, nullptr, nullptr), CL_SUCCESS);
            enqueued.fetch_add(1);
        }
    });
    // Lets at least 100 enqueue calls go by so that the stream is running when clFinish starts.
    // Failed calls are counted as well, so an error in the producer cannot hang this loop.
    while (enqueued.load() < 100)
        std::this_thread::yield();
    // clFinish runs on its own thread so that a version that never returns shows up as a timeout
    // after 10 seconds instead of hanging the test.
    auto finished = std::async(std::launch::async, [&] { return clFinish(queue); });
    bool returned = finished.wait_for(10s) == std::future_status::ready;
    // The result is noted before the producer stops, and the producer stops before get(). If
    // clFinish was chasing the stream, the end of the stream lets it return, so the test fails
    // with a message and does not block.
    stop = true;
    producer.join();
    EXPECT_TRUE(returned) << "clFinish waits for the commands enqueued before it, not for a steady stream";
    EXPECT_EQ(finished.get(), CL_SUCCESS);
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
}

// ---- Events -----------------------------------------------------------------------------------------------------

TEST_F(Icd, UserEvents)
{
    cl_event event = UserEvent();
    EXPECT_EQ(Status(event), CL_SUBMITTED);
    EXPECT_EQ(EventInfo<cl_command_type>(event, CL_EVENT_COMMAND_TYPE), cl_command_type(CL_COMMAND_USER));
    EXPECT_EQ(EventInfo<cl_command_queue>(event, CL_EVENT_COMMAND_QUEUE), nullptr);
    EXPECT_EQ(EventInfo<cl_context>(event, CL_EVENT_CONTEXT), context);
    // Only CL_COMPLETE or a negative value may be set. The refused attempt must not count as the
    // one permitted change, which the successful call after it shows.
    EXPECT_EQ(clSetUserEventStatus(event, CL_RUNNING), CL_INVALID_VALUE);
    EXPECT_EQ(clSetUserEventStatus(event, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(Status(event), CL_COMPLETE);
    EXPECT_EQ(clSetUserEventStatus(event, -1), CL_INVALID_OPERATION) << "a second change";
    cl_event marker = nullptr;
    ASSERT_EQ(clEnqueueMarker(queue, &marker), CL_SUCCESS);
    // A marker belongs to a queue and its status is set by execution, so the application may not
    // set it whether or not it has finished.
    EXPECT_EQ(clSetUserEventStatus(marker, CL_COMPLETE), CL_INVALID_EVENT);
    EXPECT_EQ(clWaitForEvents(1, &marker), CL_SUCCESS);
    clReleaseEvent(marker);
    clReleaseEvent(event);
}

TEST_F(Icd, MarkerAndBarrierCommandTypes)
{
    cl_event events[3] = {};
    ASSERT_EQ(clEnqueueMarkerWithWaitList(queue, 0, nullptr, &events[0]), CL_SUCCESS);
    ASSERT_EQ(clEnqueueMarker(queue, &events[1]), CL_SUCCESS);
    ASSERT_EQ(clEnqueueBarrierWithWaitList(queue, 1, &events[0], &events[2]), CL_SUCCESS);
    // Both marker calls must report the same type, and a barrier its own. The raw numbers pin the
    // values an application sees, independent of the header's names.
    EXPECT_EQ(EventInfo<cl_command_type>(events[0], CL_EVENT_COMMAND_TYPE), 0x11FEu);
    EXPECT_EQ(EventInfo<cl_command_type>(events[1], CL_EVENT_COMMAND_TYPE), 0x11FEu);
    EXPECT_EQ(EventInfo<cl_command_type>(events[2], CL_EVENT_COMMAND_TYPE), 0x1205u);
    EXPECT_EQ(EventInfo<cl_command_queue>(events[2], CL_EVENT_COMMAND_QUEUE), queue);
    EXPECT_EQ(clWaitForEvents(3, events), CL_SUCCESS);
    for (cl_event event : events) {
        EXPECT_EQ(Status(event), CL_COMPLETE);
        clReleaseEvent(event);
    }
    // This older call returns no event, so clFinish is the only way here to see that the barrier
    // completes.
    EXPECT_EQ(clEnqueueBarrier(queue), CL_SUCCESS);
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
}

// Two markers gated by two user events; the second gate opens first.
TEST_F(Icd, GatedMarkersCompleteInOrderOnlyOnInOrderQueues)
{
    // The same steps run once per queue kind; only the expectation after the second gate opens
    // differs.
    for (cl_command_queue_properties properties : {cl_command_queue_properties(0),
                                                   cl_command_queue_properties(CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE)}) {
        SCOPED_TRACE(properties ? "out of order" : "in order");
        cl_command_queue q = Queue(properties);
        cl_event gates[2] = {UserEvent(), UserEvent()};
        cl_event markers[2] = {};
        // Marker 0 depends on gate 0 and marker 1 on gate 1. Nothing links the two markers except
        // the order of the queue, which is what the test observes.
        ASSERT_EQ(clEnqueueMarkerWithWaitList(q, 1, &gates[0], &markers[0]), CL_SUCCESS);
        ASSERT_EQ(clEnqueueMarkerWithWaitList(q, 1, &gates[1], &markers[1]), CL_SUCCESS);
        ASSERT_EQ(clFlush(q), CL_SUCCESS);
        EXPECT_EQ(clSetUserEventStatus(gates[1], CL_COMPLETE), CL_SUCCESS);
        if (properties) {
            // This wait returns only if the second marker can overtake the first, whose gate is
            // still closed.
            EXPECT_EQ(clWaitForEvents(1, &markers[1]), CL_SUCCESS);
            EXPECT_EQ(Status(markers[0]), CL_SUBMITTED) << "the first still waits for its gate";
        } else {
            // There is no event for something not happening, so the test gives a wrong early
            // completion 30 ms to show itself. A correct queue passes however long the sleep
            // takes.
            std::this_thread::sleep_for(30ms);
            EXPECT_GT(Status(markers[1]), CL_COMPLETE) << "the second waits for the first";
        }
        // The first gate has to open before the wait below, which otherwise would never return on
        // either kind of queue.
        EXPECT_EQ(clSetUserEventStatus(gates[0], CL_COMPLETE), CL_SUCCESS);
        EXPECT_EQ(clWaitForEvents(2, markers), CL_SUCCESS);
        for (int i = 0; i < 2; ++i) {
            clReleaseEvent(markers[i]);
            clReleaseEvent(gates[i]);
        }
        clReleaseCommandQueue(q);
    }
}

TEST_F(Icd, WaitForEventsWaitsForEveryEventAndReportsAFailure)
{
    // Three kinds of event are waited for together: one that has failed, a marker that depends on
    // it, and one that completes later.
    cl_event failed = UserEvent(), pending = UserEvent();
    cl_event marker = nullptr;
    ASSERT_EQ(clEnqueueMarkerWithWaitList(queue, 1, &failed, &marker), CL_SUCCESS);
    EXPECT_EQ(clSetUserEventStatus(failed, -7), CL_SUCCESS);
    // Completes the pending event after 50 ms, while the main thread is normally inside
    // clWaitForEvents. A wait that gave up at the first failure would return with this event still
    // at CL_SUBMITTED.
    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);
        clSetUserEventStatus(pending, CL_COMPLETE);
    });
    // The failed event stands first, so an early exit would happen before the pending one is
    // looked at.
    cl_event list[3] = {failed, marker, pending};
    EXPECT_EQ(clWaitForEvents(3, list), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    EXPECT_EQ(Status(pending), CL_COMPLETE) << "the pending event was waited for";
    // Only the sign is checked; which negative code a dependent command gets is left open.
    EXPECT_LT(Status(marker), 0) << "a command after a failed event fails";
    // The thread uses the pending event, and may still be inside the call that completed it, so it
    // is joined before that event is released.
    opener.join();
    clReleaseEvent(marker);
    clReleaseEvent(pending);
    clReleaseEvent(failed);
}

// Counts callbacks by the state they report: slot 0 for complete, 1 for running, 2 for submitted.
// Failures share slot 0, where the stored status tells them apart. The members are atomic because
// callbacks may arrive on another thread, and the object must outlive every callback registered
// with it.
struct CallbackLog {
    std::atomic<int> calls[3] = {};
    std::atomic<int> statuses[3] = {};
    static void CL_CALLBACK Record(cl_event, cl_int status, void *user_data)
    {
        auto *log = static_cast<CallbackLog *>(user_data);
        // A status of -9 goes to slot 0 and is stored there as -9. Other values index directly,
        // which holds because callbacks can be registered only for states 0 to 2.
        int kind = status < 0 ? 0 : status;
        // The status is stored before the count goes up, so a reader who has seen the count reach
        // its expected value also sees the status.
        log->statuses[kind] = status;
        log->calls[kind].fetch_add(1);
    }
};

// Polls about once a millisecond, for 5000 rounds or at least five seconds, and returns as soon as
// the value matches. A counter already past the expected value never matches and gives false after
// the full wait. A later overshoot goes unseen, so callers that need "exactly once" must check
// again.
bool Eventually(const std::atomic<int> &value, int expected)
{
    for (int i = 0; i < 5000 && value.load() != expected; ++i)
        std::this_thread::sleep_for(1ms);
    return value.load() == expected;
}

TEST_F(Icd, CallbacksRunOncePerStateEvenAfterTheEventIsReleased)
{
    // The closed gate keeps the marker from running or completing until all three callbacks are
    // registered.
    cl_event gate = UserEvent();
    cl_event marker = nullptr;
    ASSERT_EQ(clEnqueueMarkerWithWaitList(queue, 1, &gate, &marker), CL_SUCCESS);
    CallbackLog log;
    for (cl_int state : {CL_SUBMITTED, CL_RUNNING, CL_COMPLETE})
        ASSERT_EQ(clSetEventCallback(marker, state, CallbackLog::Record, &log), CL_SUCCESS);
    // This drops the application's only reference while the command is still pending. The event
    // must stay alive inside the library until its callbacks have run; the test does not use the
    // handle again.
    EXPECT_EQ(clReleaseEvent(marker), CL_SUCCESS);
    EXPECT_EQ(clFlush(queue), CL_SUCCESS);
    EXPECT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    for (cl_int state : {CL_SUBMITTED, CL_RUNNING, CL_COMPLETE}) {
        // clFinish is not relied on to wait for callbacks, only for commands, so their arrival is
        // polled for.
        EXPECT_TRUE(Eventually(log.calls[state], 1)) << "state " << state;
        EXPECT_EQ(log.statuses[state].load(), state);
    }
    // Gives a repeated callback time to arrive; the count is then read again and must still be 1.
    std::this_thread::sleep_for(10ms);
    for (cl_int state : {CL_SUBMITTED, CL_RUNNING, CL_COMPLETE})
        EXPECT_EQ(log.calls[state].load(), 1) << "once";

    // A callback registered after a failure hears the failure, whatever state it asked for.
    cl_event failed = UserEvent();
    EXPECT_EQ(clSetUserEventStatus(failed, -9), CL_SUCCESS);
    CallbackLog late;
    ASSERT_EQ(clSetEventCallback(failed, CL_SUBMITTED, CallbackLog::Record, &late), CL_SUCCESS);
    // The callback was registered for CL_SUBMITTED, slot 2, but the negative status puts the call
    // into slot 0.
    EXPECT_TRUE(Eventually(late.calls[0], 1));
    EXPECT_EQ(late.statuses[0].load(), -9);
    // State 3 is CL_QUEUED, which cannot be asked for, and a null function is refused as well.
    // Both fail at registration, so neither adds a call to the log.
    EXPECT_EQ(clSetEventCallback(failed, 3, CallbackLog::Record, &late), CL_INVALID_VALUE);
    EXPECT_EQ(clSetEventCallback(failed, CL_COMPLETE, nullptr, &late), CL_INVALID_VALUE);
    clReleaseEvent(failed);
    clReleaseEvent(gate);
}

TEST_F(Icd, ProfilingTimesAreOrderedForEveryMarkerAndBarrier)
{
    cl_command_queue timed = Queue(CL_QUEUE_PROFILING_ENABLE);
    cl_event gate = UserEvent();
    // The four commands cover each way to wait: event 0 has no list, event 1 waits for the gate,
    // event 2 is a barrier over all that came before, and event 3 is a barrier naming event 1.
    cl_event events[4] = {};
    ASSERT_EQ(clEnqueueMarkerWithWaitList(timed, 0, nullptr, &events[0]), CL_SUCCESS);
    ASSERT_EQ(clEnqueueMarkerWithWaitList(timed, 1, &gate, &events[1]), CL_SUCCESS);
    ASSERT_EQ(clEnqueueBarrierWithWaitList(timed, 0, nullptr, &events[2]), CL_SUCCESS);
    ASSERT_EQ(clEnqueueBarrierWithWaitList(timed, 1, &events[1], &events[3]), CL_SUCCESS);
    ASSERT_EQ(clFlush(timed), CL_SUCCESS);
    cl_ulong end = 0;
    // The gate is still closed, so this marker cannot have ended and has no end time to give.
    EXPECT_EQ(clGetEventProfilingInfo(events[1], CL_PROFILING_COMMAND_END, sizeof end, &end, nullptr),
              CL_PROFILING_INFO_NOT_AVAILABLE)
        << "not complete yet";
    EXPECT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    ASSERT_EQ(clFinish(timed), CL_SUCCESS);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        cl_ulong times[4] = {};
        // The four names are consecutive numbers, so subtracting the first gives indexes 0 to 3:
        // queued, submitted, started, ended.
        for (cl_uint name = CL_PROFILING_COMMAND_QUEUED; name <= CL_PROFILING_COMMAND_END; ++name)
            ASSERT_EQ(clGetEventProfilingInfo(events[i], name, sizeof(cl_ulong), &times[name - CL_PROFILING_COMMAND_QUEUED],
                                              nullptr),
                      CL_SUCCESS);
        // With the first time above zero and each later one no smaller, all four must have been
        // recorded. Equal times are allowed, since a marker does no work of its own.
        EXPECT_GT(times[0], 0u);
        EXPECT_LE(times[0], times[1]);
        EXPECT_LE(times[1], times[2]);
        EXPECT_LE(times[2], times[3]);
    }
    // The gate is complete by now, so it is not a matter of timing: a user event belongs to no
    // queue and has no profiling times.
    EXPECT_EQ(clGetEventProfilingInfo(gate, CL_PROFILING_COMMAND_END, sizeof end, &end, nullptr),
              CL_PROFILING_INFO_NOT_AVAILABLE)
        << "a user event";
    cl_event untimed = nullptr;
    ASSERT_EQ(clEnqueueMarkerWithWaitList(queue, 0, nullptr, &untimed), CL_SUCCESS);
    // Waiting first rules out "not complete yet" as the cause, leaving only the queue's missing
    // profiling flag.
    ASSERT_EQ(clWaitForEvents(1, &untimed), CL_SUCCESS);
    EXPECT_EQ(clGetEventProfilingInfo(untimed, CL_PROFILING_COMMAND_END, sizeof end, &end, nullptr),
              CL_PROFILING_INFO_NOT_AVAILABLE)
        << "a queue without profiling";
    clReleaseEvent(untimed);
    for (cl_event event : events)
        clReleaseEvent(event);
    clReleaseEvent(gate);
    clReleaseCommandQueue(timed);
}

// ---- Samplers ---------------------------------------------------------------------------------------------------

TEST_F(Icd, SamplerSettingsChecks)
{
    // Both repeat modes need normalized coordinates, whatever the filter, while clamping works
    // with pixel coordinates too. The range rows step one past the first and last addressing mode
    // and one past the last filter.
    const struct {
        const char *what;
        cl_bool normalized;
        cl_addressing_mode addressing;
        cl_filter_mode filter;
        cl_int expected;
    } settings[] = {
        {"repeat of pixel coordinates", CL_FALSE, CL_ADDRESS_REPEAT, CL_FILTER_NEAREST, CL_INVALID_VALUE},
        {"mirrored repeat of pixel coordinates", CL_FALSE, CL_ADDRESS_MIRRORED_REPEAT, CL_FILTER_LINEAR,
         CL_INVALID_VALUE},
        {"repeat of normalized coordinates", CL_TRUE, CL_ADDRESS_REPEAT, CL_FILTER_NEAREST, CL_SUCCESS},
        {"clamp of pixel coordinates", CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_LINEAR, CL_SUCCESS},
        {"addressing below the range", CL_TRUE, CL_ADDRESS_NONE - 1, CL_FILTER_NEAREST, CL_INVALID_VALUE},
        {"addressing above the range", CL_TRUE, CL_ADDRESS_MIRRORED_REPEAT + 1, CL_FILTER_NEAREST, CL_INVALID_VALUE},
        {"filter above the range", CL_TRUE, CL_ADDRESS_NONE, CL_FILTER_LINEAR + 1, CL_INVALID_VALUE},
    };
    for (const auto &s : settings) {
        SCOPED_TRACE(s.what);
        cl_int error = 1;
        cl_sampler sampler = clCreateSampler(context, s.normalized, s.addressing, s.filter, &error);
        EXPECT_EQ(error, s.expected);
        if (sampler)
            clReleaseSampler(sampler);
    }
    using P = cl_sampler_properties;
    const P N = CL_SAMPLER_NORMALIZED_COORDS, A = CL_SAMPLER_ADDRESSING_MODE, F = CL_SAMPLER_FILTER_MODE;
    // Keys may be left out of a list. Every refusal here is CL_INVALID_VALUE, including repeated
    // and unknown keys, for which queue lists use other codes. The key with an upper word has the
    // right low 32 bits, so code that cut keys to 32 bits would wrongly accept it. In the last row
    // each setting is valid alone and only the pair is refused.
    const struct {
        const char *what;
        std::vector<P> list;
        cl_int expected;
    } lists[] = {
        {"every key", {N, CL_FALSE, A, CL_ADDRESS_NONE, F, CL_FILTER_LINEAR, 0}, CL_SUCCESS},
        {"normalized 2", {N, 2, 0}, CL_INVALID_VALUE},
        {"normalized twice", {N, CL_TRUE, N, CL_TRUE, 0}, CL_INVALID_VALUE},
        {"addressing twice", {A, CL_ADDRESS_CLAMP, A, CL_ADDRESS_CLAMP, 0}, CL_INVALID_VALUE},
        {"filter twice", {F, CL_FILTER_LINEAR, F, CL_FILTER_LINEAR, 0}, CL_INVALID_VALUE},
        {"bad addressing", {A, 0x1135, 0}, CL_INVALID_VALUE},
        {"bad filter", {F, 0x1142, 0}, CL_INVALID_VALUE},
        {"another key", {0x1155, 0, 0}, CL_INVALID_VALUE},
        {"a key with an upper word", {(P(1) << 32) | N, CL_TRUE, 0}, CL_INVALID_VALUE},
        {"repeat of pixel coordinates", {N, CL_FALSE, A, CL_ADDRESS_REPEAT, 0}, CL_INVALID_VALUE},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(l.what);
        cl_int error = 1;
        cl_sampler sampler = clCreateSamplerWithProperties(context, l.list.data(), &error);
        EXPECT_EQ(error, l.expected);
        EXPECT_EQ(sampler != nullptr, l.expected == CL_SUCCESS);
        if (sampler)
            clReleaseSampler(sampler);
    }
}

template <typename T>
T SamplerInfo(cl_sampler sampler, cl_sampler_info name)
{
    return Info<T>(clGetSamplerInfo, sampler, name);
}

TEST_F(Icd, SamplerAnswersTheGivenSettings)
{
    // A null list selects the defaults checked below: normalized coordinates, clamp addressing and
    // nearest filtering.
    cl_sampler defaults = clCreateSamplerWithProperties(context, nullptr, nullptr);
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(SamplerInfo<cl_bool>(defaults, CL_SAMPLER_NORMALIZED_COORDS), cl_bool(CL_TRUE));
    EXPECT_EQ(SamplerInfo<cl_addressing_mode>(defaults, CL_SAMPLER_ADDRESSING_MODE), cl_addressing_mode(CL_ADDRESS_CLAMP));
    EXPECT_EQ(SamplerInfo<cl_filter_mode>(defaults, CL_SAMPLER_FILTER_MODE), cl_filter_mode(CL_FILTER_NEAREST));
    EXPECT_EQ(SamplerInfo<cl_context>(defaults, CL_SAMPLER_CONTEXT), context);
    EXPECT_EQ(SamplerInfo<cl_uint>(defaults, CL_SAMPLER_REFERENCE_COUNT), 1u);
    EXPECT_EQ(clRetainSampler(defaults), CL_SUCCESS);
    EXPECT_EQ(SamplerInfo<cl_uint>(defaults, CL_SAMPLER_REFERENCE_COUNT), 2u);
    // Two releases match the creation and the retain above.
    clReleaseSampler(defaults);
    clReleaseSampler(defaults);

    // The addressing modes are consecutive numbers, so counting up visits all five, giving ten
    // samplers with the two filters. Normalized coordinates are needed because the repeat modes
    // are refused without them.
    for (cl_addressing_mode addressing = CL_ADDRESS_NONE; addressing <= CL_ADDRESS_MIRRORED_REPEAT; ++addressing)
        for (cl_filter_mode filter : {CL_FILTER_NEAREST, CL_FILTER_LINEAR}) {
            cl_sampler sampler = clCreateSampler(context, CL_TRUE, addressing, filter, nullptr);
            ASSERT_NE(sampler, nullptr);
            EXPECT_EQ(SamplerInfo<cl_addressing_mode>(sampler, CL_SAMPLER_ADDRESSING_MODE), addressing);
            EXPECT_EQ(SamplerInfo<cl_filter_mode>(sampler, CL_SAMPLER_FILTER_MODE), filter);
            clReleaseSampler(sampler);
        }
    // CL_FALSE differs from the default, so reading it back shows that the given setting was
    // stored. Clamp to edge is used because it is allowed with pixel coordinates.
    cl_sampler pixels = clCreateSampler(context, CL_FALSE, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_LINEAR, nullptr);
    EXPECT_EQ(SamplerInfo<cl_bool>(pixels, CL_SAMPLER_NORMALIZED_COORDS), cl_bool(CL_FALSE));
    clReleaseSampler(pixels);
    EXPECT_EQ(clReleaseSampler(nullptr), CL_INVALID_SAMPLER);
}

} // namespace

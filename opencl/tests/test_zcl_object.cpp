// Object headers: the status table, handle validation, retain and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "zcl_object.h"
#include "zcl_test_support.h"

namespace
{

TEST(ZclStatus, EveryStatusMapsToItsClError)
{
    // The index is the internal status and the value is the CL error, so status 22 expects -34
    // (CL_INVALID_CONTEXT). Several statuses share one error: 2, 4, 5, 44, 54 and 55 all give -6,
    // so a CL error cannot be turned back into its status.
    const cl_int expected[61] = {
        0,   -5,  -6,  -5,  -6,  -6,  -1,  -2,  -3,  -4,  -7,  -8,  -9,  -10, -11, -12, -13, -14, -30, -31, -32,
        -33, -34, -35, -36, -37, -38, -39, -65, -40, -41, -42, -43, -44, -45, -46, -47, -48, -49, -50, -51, -52,
        -53, -54, -6,  -56, -57, -58, -59, -60, -61, -62, -63, -64, -6,  -6,  -19, -67, -17, -66, -15,
    };
    for (zcl_status status = 0; status < 61; ++status)
        EXPECT_EQ(zcl_status_to_cl_error(status), expected[status]) << "status " << status;
    // 61 is the first value past the table. 0x10000 would become 0, and so report success, if the
    // status were cut to 16 bits before the range check.
    for (zcl_status status : {61u, 62u, 255u, 0x10000u, 0xFFFFFFFFu})
        EXPECT_EQ(zcl_status_to_cl_error(status), CL_OUT_OF_HOST_MEMORY) << "status " << status;
}

TEST(ZclObject, InitStoresDispatchTagAndTakesOwnerReference)
{
    FakeObject context(ZCL_OBJECT_CONTEXT);
    EXPECT_EQ(context.header.dispatch, &zcl_icd_dispatch);
    EXPECT_EQ(context.header.tag, uint32_t(ZCL_OBJECT_CONTEXT));
    EXPECT_EQ(context.header.owner, nullptr);
    EXPECT_EQ(context.count(), 1);

    // Naming an owner takes a reference on it, which moves the context from 1 to 2, while the
    // queue starts with its own count of 1.
    FakeObject queue(ZCL_OBJECT_COMMAND_QUEUE, &context);
    EXPECT_EQ(context.count(), 2);
    EXPECT_EQ(queue.count(), 1);
    EXPECT_EQ(zcl_object_context(&queue.header), reinterpret_cast<zcl_context *>(&context.header));
    // A context has no owner, so the lookup has to return the object itself rather than the null
    // owner field.
    EXPECT_EQ(zcl_object_context(&context.header), reinterpret_cast<zcl_context *>(&context.header));
}

TEST(ZclObject, HandleValidationRejectsNullReleasedAndWrongTag)
{
    FakeObject queue(ZCL_OBJECT_COMMAND_QUEUE);
    EXPECT_TRUE(zcl_object_is_live(&queue.header, ZCL_OBJECT_COMMAND_QUEUE));
    EXPECT_FALSE(zcl_object_is_live(nullptr, ZCL_OBJECT_COMMAND_QUEUE));
    EXPECT_FALSE(zcl_object_is_live(&queue.header, ZCL_OBJECT_CONTEXT));
    queue.kill();
    EXPECT_FALSE(zcl_object_is_live(&queue.header, ZCL_OBJECT_COMMAND_QUEUE));
    // The tag check ignores the count, so it cannot replace zcl_object_is_live where a released
    // handle must be refused.
    EXPECT_TRUE(zcl_handle_has_tag(&queue.header, ZCL_OBJECT_COMMAND_QUEUE)) << "the tag outlives the count";
}

struct CountedType {
    const char *name;
    zcl_object_type tag;
    zcl_status (*retain)(void *);
    zcl_status (*release)(void *);
    // Status that both retain and release return once the count is zero.
    zcl_status failure;
};

// Gives each typed function the common void * signature. F is a template argument, so every
// instantiation is an ordinary function that fits the table, with no call through a mismatched
// function pointer type.
template <typename T, zcl_status (*F)(T *)>
zcl_status call(void *object)
{
    return F(static_cast<T *>(object));
}

const CountedType kCountedTypes[] = {
    {"context", ZCL_OBJECT_CONTEXT, call<zcl_context, zcl_context_retain>, call<zcl_context, zcl_context_release>, 22},
    {"mem", ZCL_OBJECT_MEM, call<zcl_mem, zcl_mem_retain>, call<zcl_mem, zcl_mem_release>, 26},
    {"sampler", ZCL_OBJECT_SAMPLER, call<zcl_sampler, zcl_sampler_retain>, call<zcl_sampler, zcl_sampler_release>, 30},
    {"program", ZCL_OBJECT_PROGRAM, call<zcl_program, zcl_program_retain>, call<zcl_program, zcl_program_release>, 33},
    {"kernel", ZCL_OBJECT_KERNEL, call<zcl_kernel, zcl_kernel_retain>, call<zcl_kernel, zcl_kernel_release>, 37},
    {"event", ZCL_OBJECT_EVENT, call<zcl_event, zcl_event_retain>, call<zcl_event, zcl_event_release>, 47},
};

// Each row walks the count 1, 2, 1, 0, and the callback may run only on the last step.
TEST(ZclObject, RetainAndReleaseCountAndFailAtZeroWithTheTypesStatus)
{
    for (const CountedType &type : kCountedTypes) {
        SCOPED_TRACE(type.name);
        FakeObject object(type.tag);
        EXPECT_EQ(type.retain(&object.header), 0u);
        EXPECT_EQ(object.count(), 2);
        EXPECT_EQ(type.release(&object.header), 0u);
        EXPECT_EQ(object.releases, 0);
        EXPECT_EQ(type.release(&object.header), 0u);
        EXPECT_EQ(object.releases, 1);
        EXPECT_EQ(object.count(), 0);
        // A released object stays released: both calls fail and change nothing.
        EXPECT_EQ(type.retain(&object.header), type.failure);
        EXPECT_EQ(type.release(&object.header), type.failure);
        EXPECT_EQ(object.count(), 0);
        EXPECT_EQ(object.releases, 1);
    }
    // Command queues have no row in the table, so their retain failure is checked here; 24 maps to
    // -36, CL_INVALID_COMMAND_QUEUE.
    FakeObject queue(ZCL_OBJECT_COMMAND_QUEUE);
    queue.kill();
    EXPECT_EQ(zcl_command_queue_retain(reinterpret_cast<zcl_command_queue *>(&queue.header)), 24u);
}

TEST(ZclObject, DropRunsTheCallbackAtZero)
{
    FakeObject object(ZCL_OBJECT_EVENT);
    // The second argument is the event failure status, as in kCountedTypes. The count is now 2, so
    // only the second drop reaches zero.
    zcl_object_retain(&object.header, 47);
    zcl_object_drop(&object.header);
    EXPECT_EQ(object.releases, 0);
    zcl_object_drop(&object.header);
    EXPECT_EQ(object.releases, 1);
}

// Threads retain and release one object concurrently; the callback runs exactly once, on the thread that
// dropped the last reference.
std::atomic<std::thread::id> releasing_thread;

void RecordReleasingThread(zcl_refcount *record)
{
    // Still forwards to the callback of FakeObject, because the test reads object.releases as well
    // as the thread id.
    FakeObject::Released(record);
    releasing_thread = std::this_thread::get_id();
}

TEST(ZclObject, ConcurrentReleaseRunsTheCallbackOnceOnTheLastThread)
{
    constexpr int kThreads = 8, kRounds = 2000;
    FakeObject object(ZCL_OBJECT_MEM);
    object.header.refcount.release = RecordReleasingThread;
    // Seven retains plus the initial reference give one per thread. They are taken before any
    // thread starts; otherwise an early thread could bring the count to zero while others still
    // need the object.
    for (int i = 0; i < kThreads - 1; ++i)
        zcl_mem_retain(reinterpret_cast<zcl_mem *>(&object.header));

    std::vector<std::thread> threads;
    std::vector<std::thread::id> ids(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run. ids already has
        // its full size, so each thread writes its own element and nothing reallocates.
        threads.emplace_back([&, t] {
            ids[t] = std::this_thread::get_id();
            auto *mem = reinterpret_cast<zcl_mem *>(&object.header);
            // The thread holds its own reference throughout, so these balanced pairs can never
            // reach zero; only the release after the loop can.
            for (int r = 0; r < kRounds; ++r) {
                ASSERT_EQ(zcl_mem_retain(mem), 0u);
                ASSERT_EQ(zcl_mem_release(mem), 0u);
            }
            ASSERT_EQ(zcl_mem_release(mem), 0u);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(object.releases, 1);
    EXPECT_EQ(object.count(), 0);
    // A default thread id names no thread, so this fails if the callback never ran.
    EXPECT_NE(std::find(ids.begin(), ids.end(), releasing_thread.load()), ids.end());
}

} // namespace

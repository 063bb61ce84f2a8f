// Templates and instances: copy-on-write replacement, serials, operation dispatch, timestamps and the races
// between replacing an instance and reading the current one.
#include <thread>
#include <vector>

#include "cobj_fixture.h"

namespace {

// base must stay the first member: the release function and the creator get a pointer to the base,
// or to its reference count, and cast it straight back to TestTemplate.
struct TestTemplate {
    cobj_template base;
    // Points at the fixture's counter. Each instance the template creates gets it too, so the
    // count covers instances, not templates.
    int *frees;
    // The creator's outcome, chosen by the test. NewTemplate leaves it zeroed, and creations
    // succeed with that value until a test sets a failure.
    drv_status creator_status;
    std::vector<uint32_t> serials;
};

void TestTemplateRelease(cutils_refcount *record)
{
    TestTemplate *tmpl = reinterpret_cast<TestTemplate *>(record);
    // The base is torn down while its memory still exists; the delete that follows also destroys
    // the vector of serials.
    cobjp_template_term(&tmpl->base);
    delete tmpl;
}

drv_status TestCreator(cobj_template *base, uint32_t serial, cobj_instance **instance)
{
    TestTemplate *tmpl = reinterpret_cast<TestTemplate *>(base);
    // Recorded before the status check, so serials used up by failing attempts are listed too. The
    // push takes no lock of its own: calls from several threads must be serialised by the
    // template.
    tmpl->serials.push_back(serial);
    if (tmpl->creator_status != DRV_STATUS_OK)
        return tmpl->creator_status;
    // The serial becomes the new instance's timestamp id. *instance is written only on success.
    TestInstance *made = NewTestInstance(base->ctx, serial, tmpl->frees);
    if (!made)
        return DRV_STATUS_OUT_OF_HOST_MEMORY;
    *instance = &made->base;
    return DRV_STATUS_OK;
}

class TemplateTest : public ::testing::Test {
protected:
    // Returns a template whose current instance has id 1. The template takes over that instance's
    // first reference, so nothing is released here; the test ends with cobj_template_release,
    // which runs TestTemplateRelease.
    TestTemplate *NewTemplate(bool with_creator)
    {
        TestTemplate *tmpl = new TestTemplate{};
        tmpl->frees = &frees_;
        TestInstance *first = NewTestInstance(nullptr, 1, &frees_);
        cobjp_template_init(&tmpl->base, &first->base, nullptr, with_creator ? TestCreator : nullptr,
                            TestTemplateRelease);
        return tmpl;
    }

    int frees_ = 0;
};

TEST_F(TemplateTest, WithoutCreatorCreationFailsAndKeepsTheCurrentInstance)
{
    TestTemplate *tmpl = NewTemplate(false);
    cobj_instance *first = tmpl->base.instance;
    EXPECT_FALSE(cobj_template_can_create_instance(&tmpl->base));
    // Starts non-null, so the check for nullptr below proves that a failing call clears the
    // output.
    cobj_instance *out = first;
    EXPECT_EQ(cobj_template_create_instance(&tmpl->base, &out), DRV_STATUS_FAILED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(tmpl->base.instance, first);
    // With no creator to call, no serial is used up, unlike a creator that runs and fails.
    EXPECT_EQ(tmpl->base.serial, 1u);
    EXPECT_TRUE(cobj_instance_is_current(first));
    cobj_template_release(&tmpl->base);
    EXPECT_EQ(frees_, 1);
}

// A held instance outlives its replacement; the template's reference goes with the replacement and the last
// holder frees it.
TEST_F(TemplateTest, ReplacedInstanceStaysAliveWhileHeld)
{
    TestTemplate *tmpl = NewTemplate(true);
    cobj_instance *old = cobj_template_get_current_instance(&tmpl->base);
    // One reference is the template's, the other came from the get call and must be released by
    // the test.
    EXPECT_EQ(cutils_refcount_get(&old->refcount), 2u);

    cobj_instance *made = nullptr;
    ASSERT_EQ(cobj_template_create_instance(&tmpl->base, &made), DRV_STATUS_OK);
    EXPECT_NE(made, old);
    EXPECT_EQ(tmpl->base.instance, made);
    EXPECT_EQ(made->timestamp_id, 2u);
    EXPECT_EQ(cutils_refcount_get(&made->refcount), 2u); // the template's and ours
    EXPECT_TRUE(cobj_instance_is_current(made));
    EXPECT_FALSE(cobj_instance_is_current(old));
    // The replacement dropped the template's reference, leaving ours, so nothing has been freed
    // yet.
    EXPECT_EQ(cutils_refcount_get(&old->refcount), 1u);
    EXPECT_EQ(frees_, 0);

    cobj_instance_release(old);
    EXPECT_EQ(frees_, 1);
    cobj_instance_release(made);
    // Our reference to the new instance is already gone, so the template's is the last one and
    // releasing the template frees it.
    cobj_template_release(&tmpl->base);
    EXPECT_EQ(frees_, 2);
    cobj_instance_release(nullptr);
    cobj_template_release(nullptr);
}

TEST_F(TemplateTest, SerialWrapsToOneAndFailedCreationsStillAdvanceIt)
{
    TestTemplate *tmpl = NewTemplate(true);
    // Two steps before the wrap: the next serial is 0xffffffff, and the one after it would be 0
    // but becomes 1. Zero has to be skipped because an instance with id 0 keeps no timestamps.
    tmpl->base.serial = 0xfffffffeu;
    // With a null output the caller gets no reference, so there is nothing to release here.
    ASSERT_EQ(cobj_template_create_instance(&tmpl->base, nullptr), DRV_STATUS_OK);
    ASSERT_EQ(cobj_template_create_instance(&tmpl->base, nullptr), DRV_STATUS_OK);
    EXPECT_EQ(tmpl->serials, (std::vector<uint32_t>{0xffffffffu, 1u}));
    EXPECT_EQ(tmpl->base.instance->timestamp_id, 1u);

    // Borrowed for comparison without a reference; it stays valid because the failing creation
    // must not replace it.
    cobj_instance *current = tmpl->base.instance;
    tmpl->creator_status = DRV_STATUS_OUT_OF_GPU_MEMORY;
    cobj_instance *out = current;
    EXPECT_EQ(cobj_template_create_instance(&tmpl->base, &out), DRV_STATUS_OUT_OF_GPU_MEMORY);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(tmpl->base.instance, current);
    EXPECT_TRUE(cobj_instance_is_current(current));
    // The failed attempt was handed serial 2 even though the current instance keeps id 1.
    EXPECT_EQ(tmpl->serials.back(), 2u);
    cobj_template_release(&tmpl->base);
    // Three instances existed: the first, the one with id 0xffffffff and the one with id 1. The
    // failed creation made none.
    EXPECT_EQ(frees_, 3);
}

TEST_F(TemplateTest, EnablingLockingTwiceKeepsOneMutex)
{
    TestTemplate *tmpl = NewTemplate(true);
    EXPECT_EQ(cobj_template_enable_locking(&tmpl->base), DRV_STATUS_OK);
    EXPECT_TRUE(tmpl->base.locking_enabled);
    cobjp_template_lock(&tmpl->base); // a second init would have replaced a held mutex
    EXPECT_EQ(cobj_template_enable_locking(&tmpl->base), DRV_STATUS_OK);
    cobjp_template_unlock(&tmpl->base);
    // A creation after the unlock shows that the template still works with locking on. The two
    // frees below are the first instance and this replacement.
    ASSERT_EQ(cobj_template_create_instance(&tmpl->base, nullptr), DRV_STATUS_OK);
    cobj_template_release(&tmpl->base);
    EXPECT_EQ(frees_, 2);
}

// The copy function is what tells kinds apart here: a and b share the default one, c has another,
// and d and e have none.
TEST(InstanceTest, CopyDispatchesOnlyBetweenInstancesOfOneKind)
{
    const cobj_instance_ops other_kind = {TestImportHandles, OtherCopyContents, NULL};
    const cobj_instance_ops no_copy = {TestImportHandles, NULL, NULL};
    TestInstance *a = NewTestInstance(nullptr, 1, nullptr);
    TestInstance *b = NewTestInstance(nullptr, 1, nullptr);
    TestInstance *c = NewTestInstance(nullptr, 1, nullptr, nullptr, 0, 0, &other_kind);
    TestInstance *d = NewTestInstance(nullptr, 1, nullptr, nullptr, 0, 0, &no_copy);
    TestInstance *e = NewTestInstance(nullptr, 1, nullptr, nullptr, 0, 0, &no_copy);
    int copies = 0;
    EXPECT_EQ(cobj_instance_copy_contents(&a->base, &b->base, &copies), DRV_STATUS_OK);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(cobj_instance_copy_contents(&a->base, &c->base, &copies), DRV_STATUS_FAILED);
    // Tried in both directions, so a check of just one side's table would not pass.
    EXPECT_EQ(cobj_instance_copy_contents(&c->base, &a->base, &copies), DRV_STATUS_FAILED);
    // d and e agree on their copy function, but it is NULL: a comparison alone would accept them
    // and then call through a null pointer.
    EXPECT_EQ(cobj_instance_copy_contents(&d->base, &e->base, &copies), DRV_STATUS_FAILED);
    EXPECT_EQ(copies, 1);
    for (TestInstance *instance : {a, b, c, d, e})
        cobj_instance_release(&instance->base);
}

TEST(InstanceTest, ImportHandlesComeFromTheKindOnlyWithImportedMemory)
{
    TestInstance *instance = NewTestInstance(nullptr, 1, nullptr);
    // The 7s mark untouched slots. With no imported memory the call returns 0 and leaves them;
    // with a count of 2 it fills two slots and the third keeps its 7.
    uint64_t handles[3] = {7, 7, 7};
    EXPECT_EQ(cobj_instance_get_import_handles(&instance->base, handles, 3), 0u);
    EXPECT_EQ(handles[0], 7u);
    instance->base.import_count = 2;
    EXPECT_EQ(cobj_instance_get_import_handles(&instance->base, handles, 3), 2u);
    EXPECT_EQ(handles[0], 0x1000u);
    EXPECT_EQ(handles[1], 0x2000u);
    EXPECT_EQ(handles[2], 7u);
    cobj_instance_release(&instance->base);
}

TEST(TimestampTest, ZeroIdKeepsNoTimestampsAndZeroTimestampsNeverMatch)
{
    TestInstance *instance = NewTestInstance(nullptr, 0, nullptr);
    // Filled with 5s so that the zeros checked below must have been written by the calls.
    cobj_timestamp before = {5, 5}, after = {5, 5}, now = {5, 5};
    cobj_instance_changed(&instance->base, &before, &after);
    cobj_instance_get_timestamp(&instance->base, &now);
    for (const cobj_timestamp &t : {before, after, now}) {
        EXPECT_EQ(t.id, 0u);
        EXPECT_EQ(t.counter, 0u);
    }
    // Even compared with itself, a zero timestamp is unequal, so "no timestamp" can't be mistaken
    // for "nothing changed".
    EXPECT_FALSE(cobj_timestamp_equal(&now, &now));
    cobj_instance_release(&instance->base);
}

TEST(TimestampTest, ChangesAdvanceTheCounterAndNameOneState)
{
    TestInstance *instance = NewTestInstance(nullptr, 9, nullptr);
    cobj_timestamp seen, before, after, now;
    cobj_instance_get_timestamp(&instance->base, &seen);
    EXPECT_EQ(seen.id, 9u);
    EXPECT_EQ(seen.counter, 0u);
    // Returns the states on both sides of the change: before is {9, 0}, equal to what was seen,
    // and after is {9, 1}.
    cobj_instance_changed(&instance->base, &before, &after);
    EXPECT_TRUE(cobj_timestamp_equal(&before, &seen));
    EXPECT_EQ(after.id, 9u);
    EXPECT_EQ(after.counter, 1u);
    cobj_instance_changed(&instance->base, nullptr, nullptr);
    cobj_instance_get_timestamp(&instance->base, &now);
    EXPECT_EQ(now.counter, 2u);
    EXPECT_FALSE(cobj_timestamp_equal(&now, &after));
    // Same counter as now, which is {9, 2}, but another id: both fields have to match.
    cobj_timestamp other_instance = {8, 2};
    EXPECT_FALSE(cobj_timestamp_equal(&now, &other_instance));
    cobj_instance_release(&instance->base);
}

TEST(TimestampTest, KindsWithAChangedOperationDecideThemselves)
{
    // Static so that the lambda can use it without a capture, which it needs to convert to a plain
    // function pointer. It is reset because its value would survive a repeated run.
    static int calls;
    calls = 0;
    const cobj_instance_ops with_changed = {
        TestImportHandles, TestCopyContents, [](cobj_instance *, cobj_timestamp *, cobj_timestamp *) { ++calls; }};
    TestInstance *instance = NewTestInstance(nullptr, 3, nullptr, nullptr, 0, 0, &with_changed);
    cobj_instance_changed(&instance->base, nullptr, nullptr);
    EXPECT_EQ(calls, 1);
    cobj_timestamp now;
    cobj_instance_get_timestamp(&instance->base, &now);
    // The kind's own operation replaces the default counting instead of adding to it, so the
    // counter stays at 0.
    EXPECT_EQ(now.counter, 0u);
    cobj_instance_release(&instance->base);
}

// Writers replace the instance while readers take the current one and mark it changed: with locking on, every
// reader gets a live instance, and every instance is freed exactly once in the end.
TEST_F(TemplateTest, ReplacementRacesWithReadersUnderTheLock)
{
    TestTemplate *tmpl = NewTemplate(true);
    ASSERT_EQ(cobj_template_enable_locking(&tmpl->base), DRV_STATUS_OK);
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                cobj_instance *made = nullptr;
                ASSERT_EQ(cobj_template_create_instance(&tmpl->base, &made), DRV_STATUS_OK);
                // The other writer may have replaced this instance already; the reference from the
                // creation keeps it alive until the release below.
                cobj_instance_changed(made, nullptr, nullptr);
                cobj_instance_release(made);
            }
        });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                cobj_instance *held = cobj_template_get_current_instance(&tmpl->base);
                ASSERT_NE(held, nullptr);
                cobj_timestamp before, after;
                cobj_instance_changed(held, &before, &after);
                // Both readers and a writer may mark the same instance. Each call must still
                // report one step of its own, such as 0 to 1 and then 1 to 2; reading the counter
                // separately from the increment could give 0 to 2.
                EXPECT_EQ(after.counter, before.counter + 1);
                cobj_instance_release(held);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    // Two writers with 300 rounds each make 600 creator calls. Together with the first instance
    // that is 601, of which 600 have been replaced.
    EXPECT_EQ(tmpl->serials.size(), 2u * kRounds);
    EXPECT_EQ(frees_, 2 * kRounds); // every replaced one; the current one remains
    cobj_template_release(&tmpl->base);
    EXPECT_EQ(frees_, 2 * kRounds + 1);
}

} // namespace

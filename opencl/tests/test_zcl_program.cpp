// Programs from inside, with the compiler calls replaced: statuses passing through, out-of-memory destroying the
// handle, every failure point leaving nothing behind, the building mask under two threads, attached kernels and
// the built-in program.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "zcl_kernel.h"
#include "zcl_program.h"
#include "zcl_runtime.h"
#include "zcl_test_support.h"

namespace
{

// Runs program creation, build, compile, link and queries against a table of fake compiler
// functions. The fixture points the global fake at its own FakeCompiler and installs the table
// before it creates a context; on the way out it releases the context, restores the former table
// and checks that no compiler object is left. Tests steer the fakes through the fields of that
// object and compare statuses, logs and the number of live objects. The environment registered
// here belongs to GoogleTest from then on and is set up before the first test.
const ::testing::Environment *const kModel = ::testing::AddGlobalTestEnvironment(new DeviceModelEnvironment);

// A compiler that answers what the test sets; every object it makes is counted until destroyed.
struct FakeCompiler {
    // Creations minus destructions. It is atomic because parallel builds create and destroy
    // objects from several threads.
    std::atomic<int> live{0};
    // Returned by the fake build, compile and link alike.
    std::atomic<int> build_status{0};
    // Any value but 0 makes FakeCreate fail before it counts or stores anything.
    std::atomic<int> create_status{0};
    std::atomic<uint32_t> link_kind{CLCC_PROGRAM_EXECUTABLE};
    std::string builtin_names;
    // A build waits here while `hold` is set.
    std::mutex lock;
    // Serves both directions: the build announces that it has started, and the test announces that
    // hold was cleared. Each side waits with its own predicate.
    std::condition_variable changed;
    // Read and written under lock, as is building, because the waits on changed test them.
    bool hold = false;
    bool building = false;
};

// The fakes receive no user pointer and find their state here. It is valid from SetUp to TearDown,
// and no fake may run outside that span.
FakeCompiler *fake = nullptr;
const char *const kNames[2] = {"alpha", "beta"};
// Four bytes without a terminator, so sizeof gives the 4 that FakeGetBinary reports.
const uint8_t kContainer[4] = {'C', 'L', 'C', 'C'};

int FakeCreate(uint32_t, uint32_t, uint32_t, clcc_context, clcc_compiler *out)
{
    if (fake->create_status)
        return fake->create_status;
    // Each object is an int of its own on the heap, so live handles are distinct addresses. Its
    // value is not read by the fakes.
    ++fake->live;
    *out = reinterpret_cast<clcc_compiler>(new int(7));
    return 0;
}

int FakeDestroy(clcc_compiler compiler)
{
    --fake->live;
    // The cast has to name the type that FakeCreate allocated.
    delete reinterpret_cast<int *>(compiler);
    return 0;
}

int FakeBuild(clcc_compiler, const char *, const char *)
{
    std::unique_lock<std::mutex> guard(fake->lock);
    fake->building = true;
    fake->changed.notify_all();
    // Waiting gives up the lock, which lets the test look at building and clear hold. When hold is
    // already false the predicate lets the build pass at once.
    fake->changed.wait(guard, [] { return !fake->hold; });
    fake->building = false;
    return fake->build_status;
}

int FakeCompile(clcc_compiler compiler, const char *source, const char *options, uint32_t, const char *const *,
                const char *const *)
{
    return FakeBuild(compiler, source, options);
}

// Ignores its inputs and stores the kind even when it returns a failure. It does not go through
// FakeBuild, so hold has no effect on a link.
int FakeLink(clcc_compiler, const char *, uint32_t, const clcc_compiler *, uint32_t *kind)
{
    *kind = fake->link_kind;
    return fake->build_status;
}

int FakeLoad(clcc_compiler, const uint8_t *binary, uint32_t size, uint32_t *kind)
{
    // The size is tested first, so that memcmp does not read past a binary shorter than two bytes.
    if (size < 2 || memcmp(binary, "ok", 2) != 0)
        return ZCL_STATUS_INVALID_BINARY;
    *kind = CLCC_PROGRAM_EXECUTABLE;
    return 0;
}

int FakeBuiltin(clcc_compiler, const char *names)
{
    // Copies the text, since BuiltinProgram inspects it after the call has returned.
    fake->builtin_names = names;
    return 0;
}

int FakeGetBinary(clcc_compiler, clcc_program_binary *out)
{
    // Hands out static storage, so the pointer stays valid and nobody has to free it.
    out->size = sizeof kContainer;
    out->data = kContainer;
    return 0;
}

// Fails for every name, so a test that needs an attached kernel has to raise the program's count
// itself.
int FakeGetKernel(clcc_compiler, const char *, clcc_kernel *)
{
    return ZCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
}

int FakeKernelNames(clcc_compiler, clcc_kernel_names *out)
{
    out->count = 2;
    out->names = kNames;
    return 0;
}

int FakeScopeSize(clcc_compiler, uint32_t *out)
{
    *out = 24;
    return 0;
}

const char *FakeLog(clcc_compiler)
{
    return "fake log";
}

// The initializers are positional and must follow the member order of zcl_compiler_calls. The null
// entries have no fake behind them.
const zcl_compiler_calls kFakeCalls = {
    FakeCreate,    FakeDestroy,    FakeBuild,       FakeCompile,   FakeLink,
    FakeLoad,      FakeBuiltin,    FakeGetBinary,   FakeGetKernel, FakeKernelNames,
    FakeScopeSize, FakeLog,        nullptr,         nullptr,       nullptr,
    nullptr,       nullptr,        nullptr,         nullptr,
};

class ProgramsInside : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Comes before the table is installed, so that no fake can run while the pointer is still
        // null.
        fake = &compiler;
        previous = zcl_compiler_calls_set(&kFakeCalls);
        ASSERT_EQ(zcl_context_create(nullptr, 1, Notify, this, &context), ZCL_STATUS_OK);
    }

    void TearDown() override
    {
        // The context goes while the fakes are still installed, so that compiler objects released
        // with it reach FakeDestroy. The count is checked after that, and fake is cleared last.
        EXPECT_EQ(zcl_context_release(context), ZCL_STATUS_OK);
        zcl_compiler_calls_set(previous);
        EXPECT_EQ(compiler.live, 0) << "every compiler object is destroyed";
        fake = nullptr;
    }

    static void CL_CALLBACK Notify(const char *message, const void *, size_t, void *user_data)
    {
        // A static function serves as the C callback, and user_data brings back the fixture passed
        // in SetUp. The text is copied into a string, so tests can read it after the call.
        static_cast<ProgramsInside *>(user_data)->messages.push_back(message);
    }

    // The null lengths mark the text as NUL-terminated. The caller owns the program and has to
    // release it.
    zcl_program *FromSource(const char *text = "kernel void k() {}")
    {
        zcl_program *program = nullptr;
        EXPECT_EQ(zcl_program_create_with_source(context, 1, &text, nullptr, &program), ZCL_STATUS_OK);
        return program;
    }

    // Query number 0 answers the build status; Log uses number 2, and BinaryEntries uses 4 for the
    // scope size.
    int32_t BuildStatus(zcl_program *program)
    {
        int32_t status = 0;
        EXPECT_EQ(zcl_program_get_build_info(program, 0, 0, sizeof status, &status, nullptr), ZCL_STATUS_OK);
        return status;
    }

    std::string Log(zcl_program *program)
    {
        char text[64] = {};
        EXPECT_EQ(zcl_program_get_build_info(program, 0, 2, sizeof text, text, nullptr), ZCL_STATUS_OK);
        return text;
    }

    FakeCompiler compiler;
    const zcl_compiler_calls *previous = nullptr;
    zcl_context *context = nullptr;
    std::vector<std::string> messages;
};

// The compiler's statuses pass through; out of memory destroys the new handle and keeps no log.
TEST_F(ProgramsInside, BuildStatusesPassThrough)
{
    // live_after tells whether the program kept its compiler object. After an ordinary failure it
    // does, since the log is still read from it; after out of memory the object is gone and the
    // log is empty.
    struct Row {
        int compiler_status;
        zcl_status expected;
        int32_t build_status; // as the query answers it
        int live_after;
        const char *log;
    } rows[] = {
        {0, ZCL_STATUS_OK, CL_BUILD_SUCCESS, 1, "fake log"},
        {ZCL_STATUS_BUILD_PROGRAM_FAILURE, ZCL_STATUS_BUILD_PROGRAM_FAILURE, CL_BUILD_ERROR, 1, "fake log"},
        {ZCL_STATUS_INVALID_BUILD_OPTIONS, ZCL_STATUS_INVALID_BUILD_OPTIONS, CL_BUILD_ERROR, 1, "fake log"},
        {ZCL_STATUS_OUT_OF_HOST_MEMORY, ZCL_STATUS_OUT_OF_HOST_MEMORY, CL_BUILD_ERROR, 0, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.compiler_status);
        zcl_program *program = FromSource();
        compiler.build_status = row.compiler_status;
        EXPECT_EQ(zcl_program_build(program, 1, "-w", nullptr, nullptr), row.expected);
        EXPECT_EQ(BuildStatus(program), row.build_status);
        EXPECT_EQ(compiler.live, row.live_after);
        EXPECT_EQ(Log(program), row.log);
        // A second build replaces the handle: the count of compiler objects stays.
        compiler.build_status = 0;
        EXPECT_EQ(zcl_program_build(program, 1, nullptr, nullptr, nullptr), ZCL_STATUS_OK);
        // In the out-of-memory row the count rises from 0 to 1. In the others the old object must
        // have been destroyed, or the count would be 2.
        EXPECT_EQ(compiler.live, 1);
        EXPECT_EQ(zcl_program_release(program), ZCL_STATUS_OK);
        EXPECT_EQ(compiler.live, 0);
    }
    // A compiler object that cannot be made is out of memory.
    zcl_program *program = FromSource();
    // FakeCreate now returns before counting, so there is nothing to destroy and TearDown still
    // expects 0.
    compiler.create_status = 2;
    EXPECT_EQ(zcl_program_build(program, 1, nullptr, nullptr, nullptr), ZCL_STATUS_OUT_OF_HOST_MEMORY);
    compiler.create_status = 0;
    EXPECT_EQ(zcl_program_release(program), ZCL_STATUS_OK);
}

// Each host allocation or mutex of creation, build, compile, link and the queries failing in turn: the
// operation fails and, once everything is released, no compiler object is left.
TEST_F(ProgramsInside, EveryFailurePointLeavesNothing)
{
    // The lambda reports whether the whole sequence got through. It releases what it made before
    // it answers, so that the check for live objects holds after each run and not just at the end.
    uint64_t points = FailEachPointInTurn([&](uint64_t) {
        const char *text = "kernel void k() {}";
        zcl_program *program = nullptr;
        // Nothing was created, so there is nothing to release.
        if (zcl_program_create_with_source(context, 1, &text, nullptr, &program) != ZCL_STATUS_OK)
            return false;
        bool ok = zcl_program_compile(program, 1, "-w", 0, nullptr, nullptr, nullptr, nullptr) == ZCL_STATUS_OK;
        zcl_program *linked = nullptr;
        compiler.link_kind = CLCC_PROGRAM_EXECUTABLE;
        if (ok)
            ok = zcl_program_link(context, 1, nullptr, 1, &program, nullptr, nullptr, &linked) == ZCL_STATUS_OK;
        char names[32] = {};
        if (ok)
            ok = zcl_program_get_info(linked, 8, sizeof names, names, nullptr) == ZCL_STATUS_OK &&
                 std::string(names) == "alpha;beta";
        // Tested separately from ok: the names query can fail after the link has succeeded, and
        // the linked program must still be released then.
        if (linked)
            EXPECT_EQ(zcl_program_release(linked), ZCL_STATUS_OK);
        EXPECT_EQ(zcl_program_release(program), ZCL_STATUS_OK);
        EXPECT_EQ(compiler.live, 0);
        return ok;
    });
    // Guards against a run in which hardly any failure was injected, which would otherwise pass
    // without proving anything.
    EXPECT_GT(points, 5u);
}

// A program with a kernel attached cannot be built; its status and log stay as they were.
TEST_F(ProgramsInside, BuildingWithKernelsAttachedFails)
{
    zcl_program *program = FromSource();
    ASSERT_EQ(zcl_program_build(program, 1, nullptr, nullptr, nullptr), ZCL_STATUS_OK);
    // Raised by hand because FakeGetKernel never delivers a kernel.
    __atomic_store_n(&program->attached_kernels, 1u, __ATOMIC_RELEASE);
    // If the refused build reached the compiler all the same, this status would turn the build
    // status into CL_BUILD_ERROR and the check below would fail.
    compiler.build_status = ZCL_STATUS_BUILD_PROGRAM_FAILURE;
    EXPECT_EQ(zcl_program_build(program, 1, nullptr, nullptr, nullptr), ZCL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(BuildStatus(program), CL_BUILD_SUCCESS);
    EXPECT_EQ(Log(program), "fake log");
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("Trying to build a program which has kernels attached"), std::string::npos);
    // There is no real kernel whose release would lower the count, so it is put back before the
    // program is released.
    __atomic_store_n(&program->attached_kernels, 0u, __ATOMIC_RELEASE);
    EXPECT_EQ(zcl_program_release(program), ZCL_STATUS_OK);
}

// While one thread builds, the device reports IN_PROGRESS and a second build of the same device is refused.
TEST_F(ProgramsInside, OneBuildPerDeviceAtATime)
{
    zcl_program *program = FromSource();
    {
        // Set before the thread starts, otherwise the build could be over before the test looks at
        // it.
        std::lock_guard<std::mutex> guard(compiler.lock);
        compiler.hold = true;
    }
    std::thread builder([&] { EXPECT_EQ(zcl_program_build(program, 1, nullptr, nullptr, nullptr), ZCL_STATUS_OK); });
    {
        std::unique_lock<std::mutex> guard(compiler.lock);
        // Returns once the builder is inside FakeBuild and held there, which makes the IN_PROGRESS
        // answer below certain and not a matter of timing.
        compiler.changed.wait(guard, [&] { return compiler.building; });
    }
    EXPECT_EQ(BuildStatus(program), CL_BUILD_IN_PROGRESS);
    // The refusal has to come before the compiler is called: in FakeBuild this thread would wait
    // for hold to clear, and it is the one that clears it.
    EXPECT_EQ(zcl_program_build(program, 1, nullptr, nullptr, nullptr), ZCL_STATUS_INVALID_OPERATION);
    // No device of the program is built and idle: no kernel, with a warning.
    zcl_kernel *kernel = nullptr;
    EXPECT_EQ(zcl_kernel_create(program, "k", &kernel), ZCL_STATUS_INVALID_PROGRAM_EXECUTABLE);
    EXPECT_EQ(kernel, nullptr);
    ASSERT_FALSE(messages.empty());
    // FakeGetKernel returns the same status, so the message is what tells that the unfinished
    // build was the reason.
    EXPECT_NE(messages.back().find("Kernel being created while some devices are still building"), std::string::npos);
    // A creation that failed must not stay counted, or later builds of this program would be
    // refused.
    EXPECT_EQ(program->attached_kernels, 0u);
    {
        std::lock_guard<std::mutex> guard(compiler.lock);
        compiler.hold = false;
    }
    compiler.changed.notify_all();
    // Joined before the status is read, so that the build has finished storing its result.
    builder.join();
    EXPECT_EQ(BuildStatus(program), CL_BUILD_SUCCESS);
    EXPECT_EQ(zcl_program_release(program), ZCL_STATUS_OK);
}

// Parallel builds of different programs each keep their own compiler object.
TEST_F(ProgramsInside, ParallelBuildsOfDifferentPrograms)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                const char *text = "kernel void k() {}";
                zcl_program *program = nullptr;
                // A failed ASSERT leaves just this lambda and so ends one thread; the others go on
                // and can still be joined.
                ASSERT_EQ(zcl_program_create_with_source(context, 1, &text, nullptr, &program), ZCL_STATUS_OK);
                EXPECT_EQ(zcl_program_build(program, 1, nullptr, nullptr, nullptr), ZCL_STATUS_OK);
                EXPECT_EQ(zcl_program_release(program), ZCL_STATUS_OK);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(compiler.live, 0);
}

// The built-in program names the 26 fill kernels, is built on every device and holds no context reference.
TEST_F(ProgramsInside, BuiltinProgram)
{
    // Compared after creation and again after release, so giving back a reference that was never
    // taken would show as well.
    uint32_t before = cutils_refcount_get(&context->header.refcount);
    zcl_program *program = nullptr;
    ASSERT_EQ(zcl_program_create_builtin(context, &program), ZCL_STATUS_OK);
    EXPECT_EQ(cutils_refcount_get(&context->header.refcount), before);
    EXPECT_EQ(program->builtin, 1u);
    EXPECT_EQ(BuildStatus(program), CL_BUILD_SUCCESS);
    size_t semicolons = 0;
    for (char c : compiler.builtin_names)
        semicolons += c == ';';
    // Separators stand between names, so 26 names have 25 of them and none at the end.
    EXPECT_EQ(semicolons, 25u);
    // Searching backwards from position 0 can match only at the start, which makes this a test of
    // the prefix.
    EXPECT_EQ(compiler.builtin_names.rfind("fill_buffer_1;fill_buffer_2;", 0), 0u);
    EXPECT_NE(compiler.builtin_names.find(";fill_image3d_float4"), std::string::npos);
    EXPECT_EQ(zcl_program_release(program), ZCL_STATUS_OK);
    EXPECT_EQ(cutils_refcount_get(&context->header.refcount), before);
}

// Binaries: a bad entry is CL_INVALID_BINARY for that entry and the call; a built program hands out its container.
TEST_F(ProgramsInside, BinaryEntries)
{
    const uint32_t devices[1] = {0};
    const size_t lengths[1] = {4};
    const unsigned char *good = reinterpret_cast<const unsigned char *>("ok!!");
    const unsigned char *bad = reinterpret_cast<const unsigned char *>("no!!");
    // Preset to a status that neither call below should leave, so both results must have been
    // stored.
    zcl_status status[1] = {ZCL_STATUS_FAILED};
    zcl_program *program = nullptr;
    EXPECT_EQ(zcl_program_create_with_binary(context, 1, devices, lengths, &bad, status, &program),
              ZCL_STATUS_INVALID_BINARY);
    EXPECT_EQ(status[0], ZCL_STATUS_INVALID_BINARY);
    EXPECT_EQ(program, nullptr);
    // The object made to load the bad binary must be destroyed when creation fails.
    EXPECT_EQ(compiler.live, 0);
    ASSERT_EQ(zcl_program_create_with_binary(context, 1, devices, lengths, &good, status, &program), ZCL_STATUS_OK);
    EXPECT_EQ(status[0], ZCL_STATUS_OK);
    // Binaries are handed out once the device is built.
    size_t size = 99;
    // Query 5 answers the size of the binary. Before the build it is 0 although a binary was
    // loaded, and the preset 99 shows that the 0 was written.
    EXPECT_EQ(zcl_program_get_info(program, 5, sizeof size, &size, nullptr), ZCL_STATUS_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(zcl_program_build(program, 1, nullptr, nullptr, nullptr), ZCL_STATUS_OK);
    EXPECT_EQ(zcl_program_get_info(program, 5, sizeof size, &size, nullptr), ZCL_STATUS_OK);
    EXPECT_EQ(size, sizeof kContainer);
    unsigned char copy[4] = {};
    // Query 6 takes an array of the caller's buffers, one pointer per device, so the size passed
    // is that of one pointer. The bytes land in copy, which has the 4 bytes that query 5 reported.
    unsigned char *out = copy;
    EXPECT_EQ(zcl_program_get_info(program, 6, sizeof out, &out, nullptr), ZCL_STATUS_OK);
    EXPECT_EQ(memcmp(copy, kContainer, 4), 0);
    size_t scope = 0;
    EXPECT_EQ(zcl_program_get_build_info(program, 0, 4, sizeof scope, &scope, nullptr), ZCL_STATUS_OK);
    EXPECT_EQ(scope, 24u);
    EXPECT_EQ(zcl_program_release(program), ZCL_STATUS_OK);
}

} // namespace

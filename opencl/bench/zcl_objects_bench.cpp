// Making and releasing objects through the ICD loader, ours against PoCL in one process, both chosen by platform
// name: a 4 KiB buffer with nothing else alive (argument 0) and with 10,000 buffers alive (10000), the same buffer
// with one blocking 4-byte write before its release (its first use), a user event created, completed and released,
// a second context of the process created and released, and 100,000 in-order markers left pending, then one
// clFinish. Times are wall-clock, as the work crosses threads. Without OCL_ICD_VENDORS the program names a folder
// with both vendor files itself; without PoCL the peer runs are skipped.
#include <benchmark/benchmark.h>

#include <vector>

#include "zcl_bench_platforms.h"

#include "vesk_bench_ratio.h"

namespace
{

constexpr size_t kBufferBytes = 4096;
constexpr int kPendingMarkers = 100000;

struct Platform {
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    std::vector<cl_mem> alive; // buffers kept alive for the runs that ask for them
};

Platform Open(const char *name_part)
{
    Platform made;
    made.context = ZclBenchOpen(name_part, &made.device);
    if (made.context)
        made.queue = clCreateCommandQueue(made.context, made.device, 0, nullptr);
    return made;
}

Platform &Ours() { return ZclBenchOurs<Platform, Open>(); }
Platform &Pocl() { return ZclBenchPocl<Platform, Open>(); }

bool Ready(benchmark::State &state, Platform &platform)
{
    if (!platform.queue)
        state.SkipWithError("the platform is not available through the ICD loader");
    return platform.queue != nullptr;
}

// Keeps exactly `count` buffers alive besides the ones a run makes.
bool KeepAlive(Platform &platform, size_t count)
{
    while (platform.alive.size() > count) {
        clReleaseMemObject(platform.alive.back());
        platform.alive.pop_back();
    }
    while (platform.alive.size() < count) {
        cl_mem buffer = clCreateBuffer(platform.context, CL_MEM_READ_WRITE, kBufferBytes, nullptr, nullptr);
        if (!buffer)
            return false;
        platform.alive.push_back(buffer);
    }
    return true;
}

// Hands back what the platform kept, so that a leak check at exit sees only what the platforms themselves lose.
void Close(Platform &platform)
{
    KeepAlive(platform, 0);
    if (platform.queue)
        clReleaseCommandQueue(platform.queue);
    if (platform.context)
        clReleaseContext(platform.context);
    platform.queue = nullptr;
    platform.context = nullptr;
}

void BufferCreate(benchmark::State &state, Platform &platform)
{
    if (!Ready(state, platform))
        return;
    if (!KeepAlive(platform, size_t(state.range(0)))) {
        state.SkipWithError("the live buffers could not be made");
        return;
    }
    for (auto _ : state) {
        cl_mem buffer = clCreateBuffer(platform.context, CL_MEM_READ_WRITE, kBufferBytes, nullptr, nullptr);
        if (!buffer) {
            state.SkipWithError("clCreateBuffer failed");
            break;
        }
        clReleaseMemObject(buffer);
    }
    KeepAlive(platform, 0);
}

void BufferFirstUse(benchmark::State &state, Platform &platform)
{
    if (!Ready(state, platform))
        return;
    const uint32_t word = 0x5a5a5a5a;
    for (auto _ : state) {
        cl_mem buffer = clCreateBuffer(platform.context, CL_MEM_READ_WRITE, kBufferBytes, nullptr, nullptr);
        if (!buffer ||
            clEnqueueWriteBuffer(platform.queue, buffer, CL_TRUE, 0, sizeof word, &word, 0, nullptr, nullptr) !=
                CL_SUCCESS) {
            state.SkipWithError("the buffer could not be made and written");
            break;
        }
        clReleaseMemObject(buffer);
    }
}

void UserEvent(benchmark::State &state, Platform &platform)
{
    if (!Ready(state, platform))
        return;
    for (auto _ : state) {
        cl_event event = clCreateUserEvent(platform.context, nullptr);
        if (!event || clSetUserEventStatus(event, CL_COMPLETE) != CL_SUCCESS) {
            state.SkipWithError("the user event could not be made and completed");
            break;
        }
        clReleaseEvent(event);
    }
}

void SecondContext(benchmark::State &state, Platform &platform)
{
    if (!Ready(state, platform))
        return;
    for (auto _ : state) {
        cl_context context = clCreateContext(nullptr, 1, &platform.device, nullptr, nullptr, nullptr);
        if (!context) {
            state.SkipWithError("clCreateContext failed");
            break;
        }
        clReleaseContext(context);
    }
}

void PendingMarkers(benchmark::State &state, Platform &platform)
{
    if (!Ready(state, platform))
        return;
    for (auto _ : state) {
        for (int i = 0; i < kPendingMarkers; ++i)
            if (clEnqueueMarkerWithWaitList(platform.queue, 0, nullptr, nullptr) != CL_SUCCESS) {
                state.SkipWithError("enqueue failed");
                break;
            }
        clFinish(platform.queue);
    }
    state.SetItemsProcessed(state.iterations() * kPendingMarkers);
}

void LiveBuffers(benchmark::internal::Benchmark *b)
{
    b->Arg(0)->Arg(10000)->UseRealTime();
}

void Once(benchmark::internal::Benchmark *b)
{
    b->UseRealTime();
}

ZCL_BENCH_PAIR(BufferCreate, BufferCreate, LiveBuffers)
ZCL_BENCH_PAIR(BufferFirstUse, BufferFirstUse, Once)
ZCL_BENCH_PAIR(UserEvent, UserEvent, Once)
ZCL_BENCH_PAIR(SecondContext, SecondContext, Once)
ZCL_BENCH_PAIR(PendingMarkers, PendingMarkers, Once)

} // namespace

int main(int argc, char **argv)
{
    ZclBenchChooseVendors(VESK_LIBRARY_PATH);
    ZclBenchReportMissing(Ours().context != nullptr, Pocl().context != nullptr);
    int status = vesk_bench::RunAndPrintRatios(
        argc, argv, "Wall-clock time relative to PoCL (below 1.00: faster than the peer)",
        {{"4 KiB buffer create + release (buffers alive)", "BM_Ours_BufferCreate", "BM_Pocl_BufferCreate"},
         {"4 KiB buffer create + first write + release", "BM_Ours_BufferFirstUse", "BM_Pocl_BufferFirstUse"},
         {"user event create + complete + release", "BM_Ours_UserEvent", "BM_Pocl_UserEvent"},
         {"second context create + release", "BM_Ours_SecondContext", "BM_Pocl_SecondContext"},
         {"100,000 pending in-order markers + clFinish", "BM_Ours_PendingMarkers", "BM_Pocl_PendingMarkers"}});
    Close(Pocl());
    Close(Ours());
    return status;
}

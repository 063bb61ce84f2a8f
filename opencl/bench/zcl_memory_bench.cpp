// Buffer reads, writes, copies and maps through the ICD loader, ours against PoCL in one process, both chosen by
// platform name, and memcpy of the same bytes between host buffers as the bandwidth reference. Blocking reads and
// writes; copies ended by clFinish; maps of a whole plain or CL_MEM_ALLOC_HOST_PTR buffer, blocking, then unmap and
// clFinish. Times are wall-clock, as the work crosses threads. Without OCL_ICD_VENDORS the program names a folder with
// both vendor files itself; without PoCL the peer runs are skipped.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "zcl_bench_platforms.h"

#include "vesk_bench_ratio.h"

namespace
{

struct Platform {
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    std::map<std::pair<int64_t, cl_mem_flags>, cl_mem> buffers;
};

Platform Open(const char *name_part)
{
    Platform made;
    cl_device_id device;
    made.context = ZclBenchOpen(name_part, &device);
    if (made.context)
        made.queue = clCreateCommandQueue(made.context, device, 0, nullptr);
    return made;
}

// Hands back what the runs kept, so that a leak check at exit sees only what the platforms themselves lose.
void Close(Platform &platform)
{
    for (auto &kept : platform.buffers)
        if (kept.second)
            clReleaseMemObject(kept.second);
    platform.buffers.clear();
    if (platform.queue)
        clReleaseCommandQueue(platform.queue);
    if (platform.context)
        clReleaseContext(platform.context);
    platform.queue = nullptr;
    platform.context = nullptr;
}

Platform &Ours() { return ZclBenchOurs<Platform, Open>(); }
Platform &Pocl() { return ZclBenchPocl<Platform, Open>(); }

// Buffers are made once per size and kind and kept, so that runs measure the commands.
cl_mem BufferOf(Platform &platform, int64_t size, cl_mem_flags flags = CL_MEM_READ_WRITE, int which = 0)
{
    auto key = std::make_pair(size * 2 + which, flags);
    cl_mem &buffer = platform.buffers[key];
    if (!buffer) {
        buffer = clCreateBuffer(platform.context, flags, size_t(size), nullptr, nullptr);
        std::vector<unsigned char> zero(static_cast<size_t>(size));
        if (buffer)
            clEnqueueWriteBuffer(platform.queue, buffer, CL_TRUE, 0, size_t(size), zero.data(), 0, nullptr, nullptr);
    }
    return buffer;
}

std::vector<unsigned char> &HostBuffer(int64_t size, int which)
{
    static std::map<int64_t, std::vector<unsigned char>> buffers[2];
    std::vector<unsigned char> &buffer = buffers[which][size];
    if (buffer.size() != size_t(size))
        buffer.assign(size_t(size), static_cast<unsigned char>(which + 1));
    return buffer;
}

bool Ready(benchmark::State &state, Platform &platform)
{
    if (!platform.queue)
        state.SkipWithError("the platform is not available through the ICD loader");
    return platform.queue != nullptr;
}

// A blocking read or write of the whole buffer.
void Transfer(benchmark::State &state, Platform &platform, bool write)
{
    if (!Ready(state, platform))
        return;
    int64_t size = state.range(0);
    cl_mem buffer = BufferOf(platform, size);
    std::vector<unsigned char> &host = HostBuffer(size, 0);
    for (auto _ : state) {
        cl_int result = write ? clEnqueueWriteBuffer(platform.queue, buffer, CL_TRUE, 0, size_t(size), host.data(), 0,
                                                     nullptr, nullptr)
                              : clEnqueueReadBuffer(platform.queue, buffer, CL_TRUE, 0, size_t(size), host.data(), 0,
                                                    nullptr, nullptr);
        if (result != CL_SUCCESS) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void Read(benchmark::State &state, Platform &platform)
{
    Transfer(state, platform, false);
}

void Write(benchmark::State &state, Platform &platform)
{
    Transfer(state, platform, true);
}

void Copy(benchmark::State &state, Platform &platform)
{
    if (!Ready(state, platform))
        return;
    int64_t size = state.range(0);
    cl_mem source = BufferOf(platform, size, CL_MEM_READ_WRITE, 0);
    cl_mem destination = BufferOf(platform, size, CL_MEM_READ_WRITE, 1);
    for (auto _ : state) {
        if (clEnqueueCopyBuffer(platform.queue, source, destination, 0, 0, size_t(size), 0, nullptr, nullptr) !=
            CL_SUCCESS) {
            state.SkipWithError("copy failed");
            break;
        }
        clFinish(platform.queue);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// Map of the whole buffer for reading and writing, unmap, clFinish; argument 1 picks CL_MEM_ALLOC_HOST_PTR.
void MapUnmap(benchmark::State &state, Platform &platform)
{
    if (!Ready(state, platform))
        return;
    int64_t size = state.range(0);
    cl_mem_flags flags = state.range(1) ? CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR : CL_MEM_READ_WRITE;
    cl_mem buffer = BufferOf(platform, size, flags);
    for (auto _ : state) {
        cl_int error = CL_SUCCESS;
        void *mapped = clEnqueueMapBuffer(platform.queue, buffer, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, 0, size_t(size),
                                          0, nullptr, nullptr, &error);
        if (!mapped || clEnqueueUnmapMemObject(platform.queue, buffer, mapped, 0, nullptr, nullptr) != CL_SUCCESS) {
            state.SkipWithError("map failed");
            break;
        }
        clFinish(platform.queue);
    }
}

// The bandwidth reference: memcpy of the same bytes between two host buffers. Used for reads, writes and copies
// alike, as each moves size bytes once.
void BM_Memcpy(benchmark::State &state)
{
    int64_t size = state.range(0);
    std::vector<unsigned char> &from = HostBuffer(size, 0), &to = HostBuffer(size, 1);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), size_t(size));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void Sizes(benchmark::internal::Benchmark *b)
{
    for (int64_t size : {int64_t(4) << 10, int64_t(1) << 20, int64_t(16) << 20, int64_t(64) << 20})
        b->Arg(size);
    b->UseRealTime();
}

void MapSizes(benchmark::internal::Benchmark *b)
{
    for (int64_t size : {int64_t(4) << 10, int64_t(64) << 20})
        for (int64_t host : {0, 1})
            b->Args({size, host});
    b->UseRealTime();
}


ZCL_BENCH_PAIR(Read, Read, Sizes)
ZCL_BENCH_PAIR(Write, Write, Sizes)
ZCL_BENCH_PAIR(Copy, Copy, Sizes)
ZCL_BENCH_PAIR(MapUnmap, MapUnmap, MapSizes)
BENCHMARK(BM_Memcpy)->Apply(Sizes);

} // namespace

int main(int argc, char **argv)
{
    ZclBenchChooseVendors(VESK_LIBRARY_PATH);
    ZclBenchReportMissing(Ours().context != nullptr, Pocl().context != nullptr);
    int status = vesk_bench::RunAndPrintRatios(
        argc, argv,
        "Wall-clock time relative to the peer (below 1.00: faster). Against memcpy the goal is at most 1.25 (0.8x its "
        "bandwidth) from 16 MiB up; against PoCL at most 0.50 at 4 KiB and for maps",
        {{"blocking read vs memcpy", "BM_Ours_Read", "BM_Memcpy"},
         {"blocking write vs memcpy", "BM_Ours_Write", "BM_Memcpy"},
         {"copy + clFinish vs memcpy", "BM_Ours_Copy", "BM_Memcpy"},
         {"PoCL's blocking read vs memcpy", "BM_Pocl_Read", "BM_Memcpy"},
         {"blocking read vs PoCL", "BM_Ours_Read", "BM_Pocl_Read"},
         {"blocking write vs PoCL", "BM_Ours_Write", "BM_Pocl_Write"},
         {"copy + clFinish vs PoCL", "BM_Ours_Copy", "BM_Pocl_Copy"},
         {"map + unmap + clFinish vs PoCL (size/alloc-host-ptr)", "BM_Ours_MapUnmap", "BM_Pocl_MapUnmap"}});
    Close(Pocl());
    Close(Ours());
    return status;
}

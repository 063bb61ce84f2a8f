// Shared by the OpenCL benchmarks: the platforms chosen by name through the ICD loader, a body run on both, and a
// vendor folder naming this build's library and PoCL when the caller chose none.
#pragma once

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#define CL_TARGET_OPENCL_VERSION 200
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#include <CL/cl.h>

// A context on the first device of the first platform whose name contains name_part; NULL without one.
inline cl_context ZclBenchOpen(const char *name_part, cl_device_id *device)
{
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0)
        return nullptr;
    cl_platform_id platforms[16];
    clGetPlatformIDs(count < 16 ? count : 16, platforms, nullptr);
    for (cl_uint i = 0; i < count && i < 16; ++i) {
        char name[256] = {};
        if (clGetPlatformInfo(platforms[i], CL_PLATFORM_NAME, sizeof name - 1, name, nullptr) != CL_SUCCESS ||
            !strstr(name, name_part))
            continue;
        if (clGetDeviceIDs(platforms[i], CL_DEVICE_TYPE_ALL, 1, device, nullptr) != CL_SUCCESS)
            return nullptr;
        cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, cl_context_properties(platforms[i]), 0};
        return clCreateContext(properties, 1, device, nullptr, nullptr, nullptr);
    }
    return nullptr;
}

// A context and its device on one platform, for the benchmarks that keep nothing else.
struct ZclBenchDevice {
    cl_context context = nullptr;
    cl_device_id device = nullptr;
};

inline ZclBenchDevice ZclBenchOpenDevice(const char *name_part)
{
    ZclBenchDevice made;
    made.context = ZclBenchOpen(name_part, &made.device);
    return made;
}

// A benchmark's record of our platform and of PoCL, each made by the benchmark's Open on first use and kept.
template <typename Platform, Platform (*Open)(const char *)> Platform &ZclBenchOurs()
{
    static Platform platform = Open("ZOV Platform");
    return platform;
}

template <typename Platform, Platform (*Open)(const char *)> Platform &ZclBenchPocl()
{
    static Platform platform = Open("Portable Computing Language");
    return platform;
}

// Says which platform the loader did not give: without ours nothing of ours is measured, without PoCL only our
// figures follow.
inline void ZclBenchReportMissing(bool have_ours, bool have_pocl)
{
    if (!have_ours)
        fprintf(stderr, "the ZOV platform is missing\n");
    if (!have_pocl)
        printf("The peer is missing: no PoCL platform through the ICD loader; only our figures follow.\n");
}

// One benchmark body run on our platform and on PoCL, registered with the same arguments; the file defines Ours()
// and Pocl().
#define ZCL_BENCH_PAIR(name, body, args)                                                                               \
    void BM_Ours_##name(benchmark::State &state)                                                                      \
    {                                                                                                                  \
        body(state, Ours());                                                                                           \
    }                                                                                                                  \
    void BM_Pocl_##name(benchmark::State &state)                                                                      \
    {                                                                                                                  \
        body(state, Pocl());                                                                                           \
    }                                                                                                                  \
    BENCHMARK(BM_Ours_##name)->Apply(args);                                                                            \
    BENCHMARK(BM_Pocl_##name)->Apply(args);

inline void ZclBenchChooseVendors(const char *library_path)
{
    if (getenv("OCL_ICD_VENDORS"))
        return;
    static char folder[] = "/tmp/vesk-bench-vendors-XXXXXX";
    if (!mkdtemp(folder))
        return;
    std::string ours = std::string(folder) + "/vesk.icd", pocl = std::string(folder) + "/pocl.icd";
    if (FILE *file = fopen(ours.c_str(), "w")) {
        fprintf(file, "%s\n", library_path);
        fclose(file);
    }
    if (FILE *file = fopen(pocl.c_str(), "w")) {
        fprintf(file, "libpocl.so.2\n");
        fclose(file);
    }
    setenv("OCL_ICD_VENDORS", folder, 1);
    setenv("VESK_DEVICE_MODEL", "1", 0);
}

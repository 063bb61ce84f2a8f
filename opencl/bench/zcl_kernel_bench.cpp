// Kernels through the ICD loader, our platform against PoCL in the same run: clSetKernelArg of 4 bytes, of a 64-byte
// structure and of a buffer (goal at most 5 times PoCL); clCreateKernel + clReleaseKernel of a kernel whose code is
// generated already (printed); a program load of the front end's kernel set from its binaries: create, build, every
// clCreateKernel, releases (goal at most 0.5 times PoCL); and the first clCreateKernel of every kernel after its
// build from source against PoCL's build and first launch (printed). PoCL runs in a helper process of its own (its
// compiler brings its own LLVM); each PoCL run reports the helper's mean as its manual time.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <map>
#include <string>

#include "zcl_kernel_bench_work.h"

#include "zcl_bench_platforms.h"
#include "vesk_bench_ratio.h"

namespace
{

using Platform = ZclBenchDevice;

Platform &Ours() { return ZclBenchOurs<Platform, ZclBenchOpenDevice>(); }

// Seconds per operation of the last run of each benchmark, by the figure's name.
std::map<std::string, double> ours_seconds, pocl_seconds;

// Runs the helper with its arguments; false without PoCL or when the helper failed.
bool PoclFigures(const std::string &arguments, double *first, double *second = nullptr)
{
    const std::string command = std::string(POCL_KERNEL_HELPER_PATH) + " " + arguments + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    double extra = 0;
    const int read = fscanf(pipe, "%lf %lf", first, &extra);
    if (second)
        *second = extra;
    return pclose(pipe) == 0 && read >= (second ? 2 : 1) && *first > 0;
}

// One PoCL figure as the run's manual time, per iteration.
void PoclRun(benchmark::State &state, const std::string &figure, const std::string &arguments)
{
    for (auto _ : state) {
        double seconds = 0;
        if (!PoclFigures(arguments, &seconds)) {
            state.SkipWithError("PoCL is not installed or its helper failed");
            return;
        }
        state.SetIterationTime(seconds);
        pocl_seconds[figure] = seconds;
    }
}

const char *const kArgumentFigures[] = {"clSetKernelArg 4 bytes", "clSetKernelArg 64-byte struct",
                                        "clSetKernelArg buffer"};

// Our platform's buffer and argument kernel, made once.
struct ArgumentKernel {
    cl_program program = nullptr;
    cl_kernel kernel = nullptr;
    cl_mem buffer = nullptr;
};

ArgumentKernel &OurArgumentKernel()
{
    static ArgumentKernel made = [] {
        ArgumentKernel argument;
        Platform &platform = Ours();
        if (!platform.context)
            return argument;
        cl_int error = CL_SUCCESS;
        argument.buffer = clCreateBuffer(platform.context, CL_MEM_READ_WRITE, 1 << 16, nullptr, &error);
        argument.program = ZclBenchBuildSource(platform.context, platform.device, kZclBenchArgumentKernel);
        if (argument.program)
            argument.kernel = clCreateKernel(argument.program, "arguments", &error);
        return argument;
    }();
    return made;
}

void BM_Ours_SetKernelArg(benchmark::State &state)
{
    ArgumentKernel &argument = OurArgumentKernel();
    const int which = int(state.range(0));
    if (!argument.kernel || !ZclBenchWriteArgument(argument.kernel, which, argument.buffer)) {
        state.SkipWithError("the argument kernel is not available on our platform");
        return;
    }
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        ZclBenchWriteArgument(argument.kernel, which, argument.buffer);
    ours_seconds[kArgumentFigures[which]] = ZclBenchSecondsSince(start) / double(state.iterations());
}

void BM_Pocl_SetKernelArg(benchmark::State &state)
{
    const int which = int(state.range(0));
    PoclRun(state, kArgumentFigures[which], "setarg " + std::to_string(which) + " 200000");
}

// Our set built from source with every kernel created once, so that creation finds its code generated.
std::vector<ZclBenchProgram> &OurSet()
{
    static std::vector<ZclBenchProgram> set = [] {
        Platform &platform = Ours();
        std::vector<ZclBenchProgram> built;
        if (platform.context)
            built = ZclBenchBuildSet(platform.context, platform.device);
        if (!built.empty() && !ZclBenchCreateEveryKernel(built))
            ZclBenchReleaseSet(built);
        return built;
    }();
    return set;
}

void BM_Ours_CreateKernel(benchmark::State &state)
{
    std::vector<ZclBenchProgram> &set = OurSet();
    if (set.empty()) {
        state.SkipWithError("the kernel set is not created on our platform");
        return;
    }
    size_t kernels = 0;
    for (const ZclBenchProgram &made : set)
        kernels += made.kernels.size();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!ZclBenchCreateEveryKernel(set)) {
            state.SkipWithError("a kernel was not created");
            return;
        }
    ours_seconds["clCreateKernel + release"] =
        ZclBenchSecondsSince(start) / double(state.iterations()) / double(kernels);
    state.SetItemsProcessed(state.iterations() * int64_t(kernels));
}

void BM_Pocl_CreateKernel(benchmark::State &state) { PoclRun(state, "clCreateKernel + release", "create 200"); }

void BM_Ours_ProgramLoad(benchmark::State &state)
{
    Platform &platform = Ours();
    std::vector<ZclBenchProgram> &set = OurSet();
    std::vector<std::vector<unsigned char>> binaries;
    for (const ZclBenchProgram &made : set)
        binaries.push_back(ZclBenchBinary(made.program));
    if (set.empty() || !ZclBenchLoadSet(platform.context, platform.device, binaries, set)) {
        state.SkipWithError("the set's binaries do not load on our platform");
        return;
    }
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!ZclBenchLoadSet(platform.context, platform.device, binaries, set)) {
            state.SkipWithError("a binary did not load");
            return;
        }
    ours_seconds["program load of the set"] = ZclBenchSecondsSince(start) / double(state.iterations());
}

void BM_Pocl_ProgramLoad(benchmark::State &state) { PoclRun(state, "program load of the set", "load 5"); }

double ours_first_builds = 0, pocl_first_builds = 0;

// Every program of the set built from source in each iteration, then each kernel's first clCreateKernel (its
// code generation).
void BM_Ours_FirstKernels(benchmark::State &state)
{
    Platform &platform = Ours();
    if (!platform.context) {
        state.SkipWithError("the ZOV platform is not available through the ICD loader");
        return;
    }
    double seconds = 0, builds = 0;
    for (auto _ : state) {
        double build = 0;
        double taken = ZclBenchFirstKernels(platform.context, platform.device, nullptr, nullptr, &build);
        if (taken < 0) {
            state.SkipWithError("a kernel of the set was not created");
            return;
        }
        seconds += taken;
        builds += build;
    }
    ours_seconds["first kernels of the set"] = seconds / double(state.iterations());
    ours_first_builds = builds / double(state.iterations());
}

void BM_Pocl_FirstKernels(benchmark::State &state)
{
    for (auto _ : state) {
        double seconds = 0, builds = 0;
        if (!PoclFigures("first", &seconds, &builds)) {
            state.SkipWithError("PoCL is not installed or its helper failed");
            return;
        }
        state.SetIterationTime(seconds);
        pocl_seconds["first kernels of the set"] = seconds;
        pocl_first_builds = builds;
    }
}

BENCHMARK(BM_Ours_SetKernelArg)->DenseRange(0, 2)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Pocl_SetKernelArg)->DenseRange(0, 2)->UseManualTime()->Iterations(1)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Ours_CreateKernel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pocl_CreateKernel)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_ProgramLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pocl_ProgramLoad)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_FirstKernels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pocl_FirstKernels)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

struct Figure {
    const char *name;
    double goal; // 0: printed only
};

const Figure kFigures[] = {
    {"clSetKernelArg 4 bytes", 5.0},
    {"clSetKernelArg 64-byte struct", 5.0},
    {"clSetKernelArg buffer", 5.0},
    {"clCreateKernel + release", 0},
    {"program load of the set", 0.5},
    {"first kernels of the set", 0},
};

} // namespace

int main(int argc, char **argv)
{
    ZclBenchChooseVendors(VESK_LIBRARY_PATH);
    ZclBenchReportMissing(Ours().context != nullptr, true);
    // PoCL's runs have manual time of their own, so the ratios are printed here rather than paired by the reporter.
    int status = vesk_bench::RunAndPrintRatios(argc, argv, "Kernels through the ICD loader, ours / PoCL", {});
    for (const Figure &figure : kFigures) {
        auto ours = ours_seconds.find(figure.name), pocl = pocl_seconds.find(figure.name);
        if (ours == ours_seconds.end() || pocl == pocl_seconds.end())
            continue;
        printf("  %s: %.4g us vs %.4g us, ratio %.3f", figure.name, ours->second * 1e6, pocl->second * 1e6,
               ours->second / pocl->second);
        if (figure.goal > 0)
            printf(" (goal %.1f)", figure.goal);
        printf("\n");
    }
    if (ours_first_builds > 0 && pocl_first_builds > 0)
        printf("  of which the builds from source: %.4g ms vs %.4g ms\n", ours_first_builds * 1e3,
               pocl_first_builds * 1e3);
    return status;
}

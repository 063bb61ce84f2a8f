// Programs through the ICD loader: clBuildProgram of the front end's benchmark kernel set on our platform against
// PoCL's build of the same set, which runs in a helper process of its own (PoCL's compiler brings its own LLVM and
// has crashed beside ours); and a program load from the binaries of that build (create, build, release), printed.
// The PoCL figure includes its code generation, which ours does not do yet: the ratio is printed, not held to a bar.
// The same pair for one kernel calling 100 distinct built-ins, in a fresh context per build as well as in one that
// has read the built-in library already.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "zcl_bench_platforms.h"

#include "../../clcc/bench/BuiltinsBenchKernel.h"
#include "../../clcc/frontend/bench/BenchKernels.h"
#include "vesk_bench_ratio.h"

namespace
{

double ours_seconds_per_set = 0;
double pocl_seconds_per_set = 0;
double ours_seconds_builtins = 0;
double pocl_seconds_builtins = 0;

using Platform = ZclBenchDevice;

Platform &Ours() { return ZclBenchOurs<Platform, ZclBenchOpenDevice>(); }

cl_program Build(const Platform &platform, const char *source)
{
    cl_int error = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(platform.context, 1, &source, nullptr, &error);
    if (error != CL_SUCCESS)
        return nullptr;
    if (clBuildProgram(program, 1, &platform.device, "-cl-std=CL1.2", nullptr, nullptr) != CL_SUCCESS) {
        clReleaseProgram(program);
        return nullptr;
    }
    return program;
}

void BM_OursBuild(benchmark::State &state)
{
    Platform &platform = Ours();
    if (!platform.context) {
        state.SkipWithError("the ZOV platform is not available through the ICD loader");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const char *source : clcc_bench::Kernels) {
            cl_program program = Build(platform, source);
            if (!program) {
                state.SkipWithError("a kernel of the set did not build");
                return;
            }
            clReleaseProgram(program);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ours_seconds_per_set = seconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * int64_t(std::size(clcc_bench::Kernels)));
}

// The seconds PoCL's helper reports for its build (of the kernel set, or of Argument's); false without PoCL.
bool PoclSeconds(const char *argument, double *seconds)
{
    const std::string command = std::string(POCL_HELPER_PATH) + " " + argument + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    *seconds = -1;
    if (!pipe)
        return false;
    const bool read = fscanf(pipe, "%lf", seconds) == 1;
    return pclose(pipe) == 0 && read && *seconds >= 0;
}

void BM_PoclBuild(benchmark::State &state)
{
    for (auto _ : state) {
        double seconds = 0;
        if (!PoclSeconds("", &seconds)) {
            state.SkipWithError("PoCL is not installed or did not build the kernels");
            return;
        }
        state.SetIterationTime(seconds);
        pocl_seconds_per_set = seconds;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(std::size(clcc_bench::Kernels)));
}

// The kernel calling 100 built-ins, built in the platform's context (its library read by earlier builds).
void BM_OursBuiltinsBuild(benchmark::State &state)
{
    Platform &platform = Ours();
    if (!platform.context) {
        state.SkipWithError("the ZOV platform is not available through the ICD loader");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        cl_program program = Build(platform, clcc_bench::BuiltinsKernel);
        if (!program) {
            state.SkipWithError("the built-ins kernel did not build");
            return;
        }
        clReleaseProgram(program);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ours_seconds_builtins = seconds / double(state.iterations());
}

// The same build as the first one of a fresh context.
void BM_OursBuiltinsFirstBuild(benchmark::State &state)
{
    Platform &platform = Ours();
    if (!platform.context) {
        state.SkipWithError("the ZOV platform is not available through the ICD loader");
        return;
    }
    for (auto _ : state) {
        cl_int error = CL_SUCCESS;
        cl_context context = clCreateContext(nullptr, 1, &platform.device, nullptr, nullptr, &error);
        if (error != CL_SUCCESS) {
            state.SkipWithError("no second context");
            return;
        }
        Platform fresh{context, platform.device};
        cl_program program = Build(fresh, clcc_bench::BuiltinsKernel);
        if (program)
            clReleaseProgram(program);
        clReleaseContext(context);
        if (!program) {
            state.SkipWithError("the built-ins kernel did not build");
            return;
        }
    }
}

void BM_PoclBuiltinsBuild(benchmark::State &state)
{
    for (auto _ : state) {
        double seconds = 0;
        if (!PoclSeconds("builtins", &seconds)) {
            state.SkipWithError("PoCL is not installed or did not build the kernel");
            return;
        }
        state.SetIterationTime(seconds);
        pocl_seconds_builtins = seconds;
    }
}

// The binaries of the kernel set as our build hands them out.
const std::vector<std::vector<unsigned char>> &Binaries()
{
    static const std::vector<std::vector<unsigned char>> binaries = [] {
        std::vector<std::vector<unsigned char>> made;
        for (const char *source : clcc_bench::Kernels) {
            cl_program program = Build(Ours(), source);
            size_t size = 0;
            if (!program || clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr) != 0) {
                made.clear();
                break;
            }
            std::vector<unsigned char> bytes(size);
            unsigned char *out = bytes.data();
            clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof out, &out, nullptr);
            clReleaseProgram(program);
            made.push_back(std::move(bytes));
        }
        return made;
    }();
    return binaries;
}

void BM_OursProgramLoad(benchmark::State &state)
{
    Platform &platform = Ours();
    const auto &binaries = Binaries();
    if (!platform.context || binaries.empty()) {
        state.SkipWithError("no binaries of our platform");
        return;
    }
    for (auto _ : state) {
        for (const auto &bytes : binaries) {
            const unsigned char *binary = bytes.data();
            size_t length = bytes.size();
            cl_int error = CL_SUCCESS;
            cl_program program =
                clCreateProgramWithBinary(platform.context, 1, &platform.device, &length, &binary, nullptr, &error);
            if (error != CL_SUCCESS || clBuildProgram(program, 1, &platform.device, nullptr, nullptr, nullptr)) {
                state.SkipWithError("a binary did not load");
                return;
            }
            clReleaseProgram(program);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(binaries.size()));
}

BENCHMARK(BM_OursBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoclBuild)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursProgramLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OursBuiltinsBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursBuiltinsFirstBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoclBuiltinsBuild)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    ZclBenchChooseVendors(VESK_LIBRARY_PATH);
    ZclBenchReportMissing(Ours().context != nullptr, true);
    // PoCL's run has manual time of its own, so the ratio is printed here rather than paired by the reporter.
    int status = vesk_bench::RunAndPrintRatios(argc, argv, "Programs of the kernel set", {});
    if (ours_seconds_per_set > 0 && pocl_seconds_per_set > 0)
        printf("  clBuildProgram, ours / PoCL (PoCL also generates code; printed until ours does): %.3f ms vs %.3f ms "
               "per kernel set, ratio %.3f\n",
               ours_seconds_per_set * 1e3, pocl_seconds_per_set * 1e3, ours_seconds_per_set / pocl_seconds_per_set);
    if (ours_seconds_builtins > 0 && pocl_seconds_builtins > 0)
        printf("  clBuildProgram of 100 built-ins, ours / PoCL: %.3f ms vs %.3f ms, ratio %.3f\n",
               ours_seconds_builtins * 1e3, pocl_seconds_builtins * 1e3, ours_seconds_builtins / pocl_seconds_builtins);
    return status;
}

//===- PoclBuildHelper.cpp - PoCL's build of the benchmark kernel set -----===//
//
// Builds every kernel of the set (with the argument "builtins", the kernel
// calling 100 built-ins) with clBuildProgram on the PoCL platform, found by
// name through the ICD loader, and prints the seconds it took. Kept
// apart from the benchmark because PoCL brings its own LLVM. Exits non-zero
// when there is no PoCL or a build fails.
//
//===----------------------------------------------------------------------===//

#include "../frontend/bench/BenchKernels.h"
#include "BuiltinsBenchKernel.h"

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

int main(int argc, char **argv) {
  // PoCL alone, compiling every time.
  setenv("POCL_KERNEL_CACHE", "0", 1);
  setenv("OCL_ICD_VENDORS", "/etc/OpenCL/vendors/pocl.icd", 0);
  cl_platform_id Platforms[8];
  cl_uint Count = 0;
  if (clGetPlatformIDs(8, Platforms, &Count) != CL_SUCCESS)
    return 1;
  cl_platform_id Pocl = nullptr;
  for (cl_uint I = 0; I < Count && I < 8 && !Pocl; ++I) {
    char Name[256] = {};
    clGetPlatformInfo(Platforms[I], CL_PLATFORM_NAME, sizeof(Name) - 1, Name, nullptr);
    if (std::strstr(Name, "Portable Computing Language"))
      Pocl = Platforms[I];
  }
  cl_device_id Device = nullptr;
  if (!Pocl || clGetDeviceIDs(Pocl, CL_DEVICE_TYPE_ALL, 1, &Device, nullptr) != CL_SUCCESS)
    return 1;
  cl_int Error = 0;
  cl_context Context = clCreateContext(nullptr, 1, &Device, nullptr, nullptr, &Error);
  if (Error != CL_SUCCESS)
    return 1;
  const char *const BuiltinsOnly[] = {clcc_bench::BuiltinsKernel};
  const bool Builtins = argc > 1 && std::strcmp(argv[1], "builtins") == 0;
  const char *const *First = Builtins ? std::begin(BuiltinsOnly) : std::begin(clcc_bench::Kernels);
  const char *const *Last = Builtins ? std::end(BuiltinsOnly) : std::end(clcc_bench::Kernels);
  auto Start = std::chrono::steady_clock::now();
  for (const char *const *At = First; At != Last; ++At) {
    const char *Source = *At;
    cl_program Program = clCreateProgramWithSource(Context, 1, &Source, nullptr, &Error);
    if (Error != CL_SUCCESS || clBuildProgram(Program, 1, &Device, "-cl-std=CL1.2", nullptr, nullptr) != CL_SUCCESS)
      return 1;
    clReleaseProgram(Program);
  }
  std::chrono::duration<double> Elapsed = std::chrono::steady_clock::now() - Start;
  clReleaseContext(Context);
  std::printf("%.9f\n", Elapsed.count());
  return 0;
}

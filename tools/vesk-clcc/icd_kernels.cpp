//===- icd_kernels.cpp - Every kernel of a program through the ICD loader -===//
//
//   icd_kernels -bench           the front-end benchmark's programs
//   icd_kernels file.cl [-I dir] one program from a file
//
// Builds each program on the first GPU device of the platform the ICD
// loader offers, then creates every kernel it names twice, as a real client
// does. Prints one line per kernel ("<name> <status>", 0 for CL_SUCCESS) and
// "generated N, refused M"; exits 1 when a build or a kernel answers
// anything but CL_SUCCESS or a build error.
//
//===----------------------------------------------------------------------===//

#define CL_TARGET_OPENCL_VERSION 200
#include <CL/cl.h>

#include "../../clcc/frontend/bench/BenchKernels.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Counts {
  unsigned Generated = 0, Refused = 0, Wrong = 0;
};

void runProgram(cl_context Context, cl_device_id Device, const std::string &Source, const std::string &Options,
                Counts &C) {
  const char *Text = Source.c_str();
  cl_int Status = CL_SUCCESS;
  cl_program Program = clCreateProgramWithSource(Context, 1, &Text, nullptr, &Status);
  if (Status != CL_SUCCESS) {
    std::printf("program %d\n", Status);
    ++C.Wrong;
    return;
  }
  Status = clBuildProgram(Program, 1, &Device, Options.c_str(), nullptr, nullptr);
  if (Status != CL_SUCCESS) {
    std::printf("build %d\n", Status);
    C.Wrong += Status != CL_BUILD_PROGRAM_FAILURE;
    C.Refused += Status == CL_BUILD_PROGRAM_FAILURE;
    clReleaseProgram(Program);
    return;
  }
  size_t Size = 0;
  clGetProgramInfo(Program, CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &Size);
  std::string Names(Size, '\0');
  clGetProgramInfo(Program, CL_PROGRAM_KERNEL_NAMES, Size, &Names[0], nullptr);
  Names.resize(Names.find('\0') == std::string::npos ? Names.size() : Names.find('\0'));
  std::stringstream List(Names);
  for (std::string Name; std::getline(List, Name, ';');) {
    cl_kernel First = clCreateKernel(Program, Name.c_str(), &Status);
    std::printf("%s %d\n", Name.c_str(), Status);
    if (Status == CL_SUCCESS) {
      ++C.Generated;
      cl_int Again = CL_SUCCESS;
      cl_kernel Second = clCreateKernel(Program, Name.c_str(), &Again);
      if (Again != CL_SUCCESS) {
        std::printf("%s again %d\n", Name.c_str(), Again);
        ++C.Wrong;
      } else {
        clReleaseKernel(Second);
      }
      clReleaseKernel(First);
    } else if (Status == CL_INVALID_PROGRAM_EXECUTABLE) {
      ++C.Refused;
    } else {
      ++C.Wrong;
    }
  }
  clReleaseProgram(Program);
}

} // namespace

int main(int Argc, char **Argv) {
  if (Argc < 2)
    return 2;
  cl_platform_id Platform;
  cl_device_id Device;
  if (clGetPlatformIDs(1, &Platform, nullptr) != CL_SUCCESS ||
      clGetDeviceIDs(Platform, CL_DEVICE_TYPE_GPU, 1, &Device, nullptr) != CL_SUCCESS) {
    std::printf("no GPU device\n");
    return 1;
  }
  cl_int Status;
  cl_context Context = clCreateContext(nullptr, 1, &Device, nullptr, nullptr, &Status);
  if (Status != CL_SUCCESS)
    return 1;
  Counts C;
  if (std::string(Argv[1]) == "-bench") {
    for (const char *Source : clcc_bench::Kernels)
      runProgram(Context, Device, Source, "-cl-std=CL1.2", C);
  } else {
    std::ifstream File(Argv[1]);
    std::stringstream Text;
    Text << File.rdbuf();
    std::string Options;
    for (int I = 2; I < Argc; ++I)
      Options += std::string(I > 2 ? " " : "") + Argv[I];
    runProgram(Context, Device, Text.str(), Options, C);
  }
  clReleaseContext(Context);
  std::printf("generated %u, refused %u, other %u\n", C.Generated, C.Refused, C.Wrong);
  return C.Wrong ? 1 : 0;
}

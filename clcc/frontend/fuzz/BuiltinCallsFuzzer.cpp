//===- BuiltinCallsFuzzer.cpp - Calls of built-ins with arbitrary types --===//
//
// The bytes pick an OpenCL C version, a pointer width, a built-in name and
// up to six argument types among the type names the built-in records use;
// the front end must return a module or errors, never crash.

#include "FrontendTestUtil.h"
#include "clcc/builtins/BuiltinTables.h"

#include "llvm/IR/LLVMContext.h"

#include <cstdlib>
#include <string>

namespace {

const char *const TypeNames[] = {
    "char", "short", "int", "long", "half", "float", "double", "bool", "uchar", "ushort", "uint", "ulong",
    "char2", "char3", "char4", "char8", "char16", "uchar2", "uchar4", "uchar16", "short2", "short3", "short4",
    "ushort8", "int2", "int3", "int4", "int8", "int16", "uint4", "long2", "long16", "ulong3", "half2", "half4",
    "half16", "float2", "float3", "float4", "float8", "float16", "double2", "size_t", "ptrdiff_t", "intptr_t",
    "uintptr_t", "sampler_t", "event_t", "clk_event_t", "queue_t", "reserve_id_t", "ndrange_t",
    "memory_order", "memory_scope", "atomic_int", "atomic_uint", "atomic_float", "atomic_flag",
    "image2d_t", "image1d_buffer_t", "image3d_t", "global int *", "local float *", "constant char *",
    "int *", "volatile global int *", "global atomic_int *", "float5", "int5",
};
const char *const Versions[] = {"-cl-std=CL1.1", "-cl-std=CL1.2", "-cl-std=CL2.0", "-cl-std=CL2.0 -cl-zov-svm"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 4)
    return 0;
  size_t NameCount = 0;
  const clcc::BuiltinNameEntry *Names = clcc::getBuiltinNames(NameCount);
  const char *Options = Versions[Data[0] % std::size(Versions)];
  uint32_t PointerWidth = Data[0] & 0x80 ? 64 : 32;
  const char *Name = Names[(Data[1] | Data[2] << 8) % NameCount].Name;
  unsigned Arity = Data[3] % 7;

  std::string Params, Args;
  for (unsigned I = 0; I < Arity; ++I) {
    const char *Type = TypeNames[(4 + I < Size ? Data[4 + I] : 0) % std::size(TypeNames)];
    std::string Param = std::string(Type) + " a" + std::to_string(I);
    // Image types are kernel arguments only; everything else is a local.
    Params += ", " + Param;
    Args += (I ? ", a" : "a") + std::to_string(I);
  }
  std::string Source = "#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n"
                       "kernel void k(global int *out" +
                       Params + ") { *out = (int)" + Name + "(" + Args + "); }\n";
  llvm::LLVMContext Context;
  clcc::Compilation C = clcc::compileProgram(Context, Source, Options, {}, PointerWidth);
  if ((C.Status == 0) != (C.Module != nullptr))
    std::abort();
  return 0;
}

//===- GpuTargetLibraryInfo.cpp - The GPU's library-call facts ------------===//
//
// Shared by the optimiser, code generation and the built-in library's build
// tool, which optimises the library the same way.
//
//===----------------------------------------------------------------------===//

#include "clcc/GpuTargetLibraryInfo.h"

#include "frontend_ext/GpuMemoryIntrinsics.h"

#include "llvm/ADT/Triple.h"

using namespace llvm;

namespace clcc {

TargetLibraryInfoImpl createGpuTargetLibraryInfo(uint32_t PointerWidth, bool VectorFunctions) {
  TargetLibraryInfoImpl Info{Triple(PointerWidth == 64 ? "sarvoth" : "sarvoth32")};
  Info.disableAllFunctions();
  if (VectorFunctions)
    Info.addVectorizableFunctions(fext::gpuintr::getVectorizableFunctions());
  return Info;
}

} // namespace clcc

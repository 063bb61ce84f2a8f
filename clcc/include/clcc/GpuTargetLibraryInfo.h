//===- GpuTargetLibraryInfo.h - The GPU's library-call facts -----*- C++ -*-===//

#ifndef CLCC_GPUTARGETLIBRARYINFO_H
#define CLCC_GPUTARGETLIBRARYINFO_H

#include "llvm/Analysis/TargetLibraryInfo.h"

#include <cstdint>

namespace clcc {

/// The library-call facts of the GPU: no C library function exists there, so
/// no pass may turn a call into one (printf into puts, say). The GPU math
/// intrinsics that work lane by lane have vector forms the vectorisers may
/// call; without VectorFunctions the facts leave them out, for pass managers
/// that run no vectoriser and copy the facts often.
llvm::TargetLibraryInfoImpl createGpuTargetLibraryInfo(uint32_t PointerWidth, bool VectorFunctions = true);

} // namespace clcc

#endif // CLCC_GPUTARGETLIBRARYINFO_H

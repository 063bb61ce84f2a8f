//===- BuiltinKernels.h - The runtime's precompiled fill kernels -*- C++ -*-===//
//
// clcc_create_builtin_kernels loads the runtime's fill kernels from a program
// binary embedded in the driver. The program is made by the back end; until
// one is embedded, none is set and the entry answers 31.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_BUILTINKERNELS_H
#define CLCC_BUILTINKERNELS_H

#include <cstddef>
#include <cstdint>

namespace clcc {

/// Replaces the embedded fill-kernel program; null removes it. The bytes
/// must stay alive while they are set.
void setBuiltinKernelsProgram(const uint8_t *Data, size_t Size);

} // namespace clcc

#endif // CLCC_BUILTINKERNELS_H

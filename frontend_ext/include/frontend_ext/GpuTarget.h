//===- GpuTarget.h - The GPU's front-end target description ------*- C++ -*-===//
//
// The front end compiles with clang's stock SPIR target description (a target
// description made outside clang cannot answer OpenCL feature queries). These
// functions bring it to the GPU's where the difference changes the generated
// code, and give the target's predefined macros, which the front end writes
// into its predefines itself.
//
//===----------------------------------------------------------------------===//

#ifndef FRONTEND_EXT_GPUTARGET_H
#define FRONTEND_EXT_GPUTARGET_H

#include "frontend_ext/GpuTriple.h"

#include <string>

namespace clang {
class TargetInfo;
} // namespace clang

namespace fext {

/// The widest atomic access the GPU promotes and performs inline, in bits.
constexpr unsigned GpuMaxAtomicWidth = 64;

/// Gives a stock SPIR description the GPU's atomic widths: 64-bit atomics are
/// inline instructions, not calls of a runtime library.
void adjustGpuTarget(clang::TargetInfo &Target);

/// "#define" lines for the architecture's predefined macros, as clang defines
/// them outside GNU mode: the CPU name with two leading underscores, with two
/// leading and two trailing ones, then the extra macros, all with the value 1.
/// Empty for architectures that are not the compiler's.
std::string getGpuTargetMacros(GpuArch Arch);

} // namespace fext

#endif // FRONTEND_EXT_GPUTARGET_H

//===- BuildSteps.h - A program's built-in steps, as a build runs them ----===//
//
// What a build runs on a program after its pass sequence to resolve the
// built-ins: the trivial built-in rewriting, the intrinsic replacement, the
// library link and the trivial rewriting again. The coverage tool and the
// library's host tests run them as a build does.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_BIFL_BUILDSTEPS_H
#define CLCC_BIFL_BUILDSTEPS_H

#include "llvm/Support/MemoryBufferRef.h"

#include <cstdint>
#include <memory>
#include <string>

namespace llvm {
class Module;
} // namespace llvm

namespace clcc {
namespace bifl {

/// Runs the steps on Program for the core with the library read lazily from
/// Bitcode into Program's context (a link adds instances to the library, so
/// each program reads its own). False with Error set when Bitcode is no
/// module.
bool resolveBuiltins(llvm::Module &Program, llvm::MemoryBufferRef Bitcode, uint32_t CoreId, std::string &Error);

} // namespace bifl
} // namespace clcc

#endif // CLCC_BIFL_BUILDSTEPS_H

//===- OpenCLTypeNames.h - Runtime type names in generated modules -*- C++ -*-===//
//
// The built-in library and the back end recognise OpenCL's opaque types by
// their structure names. Clang's code generator names a few of them
// differently; this step renames them after code generation.
//
//===----------------------------------------------------------------------===//

#ifndef FRONTEND_EXT_OPENCLTYPENAMES_H
#define FRONTEND_EXT_OPENCLTYPENAMES_H

#include "llvm/ADT/StringRef.h"

namespace llvm {
class Module;
} // namespace llvm

namespace fext {

/// A structure name without the numeric suffix LLVM gives a second structure
/// of the same name in one context.
llvm::StringRef getStructBaseName(llvm::StringRef Name);

/// Renames the opaque structures of events, queues and pipes by their base
/// names. In a context that already holds a structure of the new name (an
/// earlier compilation), the renamed one gets a numbered name, as clang's own
/// image and sampler types do.
void renameOpenCLTypes(llvm::Module &M);

} // namespace fext

#endif // FRONTEND_EXT_OPENCLTYPENAMES_H

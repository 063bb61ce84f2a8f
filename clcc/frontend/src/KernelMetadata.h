//===- KernelMetadata.h - Kernel list and GPU module form ----------*- C++ -*-===//
//
// Clang's code generator leaves a module for the stock SPIR target. This step
// turns it into the module the rest of the compiler reads: the kernel list
// "opencl.kernels" in the order the kernel bodies were generated, each
// kernel's "kernel_attributes" text, the C calling convention throughout, and
// the GPU's target triple and data layout.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FRONTEND_KERNELMETADATA_H
#define CLCC_FRONTEND_KERNELMETADATA_H

#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/StringRef.h"

#include <string>

namespace clang {
class ASTContext;
class FunctionDecl;
} // namespace clang

namespace llvm {
class Module;
} // namespace llvm

namespace clcc {

/// The kernel attribute text of a declaration: every explicit attribute other
/// than the kernel attribute, printed without its "__attribute__((" wrapper,
/// joined by single blanks.
std::string getKernelAttributeText(const clang::FunctionDecl &Kernel, const clang::ASTContext &Context);

/// Finds the declaration a module function was generated from; null for
/// functions that have none (block invoke kernels).
using DeclFinder = llvm::function_ref<const clang::FunctionDecl *(llvm::StringRef MangledName)>;

/// Rewrites a freshly generated SPIR module into the GPU's form.
void finishGpuModule(llvm::Module &M, const clang::ASTContext &Context, DeclFinder FindDecl, unsigned PointerWidth);

} // namespace clcc

#endif // CLCC_FRONTEND_KERNELMETADATA_H

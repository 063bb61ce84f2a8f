//===- InlineDefinitions.h - Bodies of the program's inline helpers -*- C++ -*-===//
//
// A function declared "inline" without "extern" in every file-scope
// declaration is, in C99 and so in OpenCL C, an inline definition: it gives
// the compiler a body to inline and no external definition. Clang emits such
// a body (available_externally) only when it optimises, so a build with the
// default options would leave every call of such a helper undefined. The
// program's calls need the body whatever the optimisation level: the watcher
// below has clang emit the body of each one the program calls, and the
// finishing step makes it the module's own (internal) definition, as a
// "static inline" helper would be.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FRONTEND_INLINEDEFINITIONS_H
#define CLCC_FRONTEND_INLINEDEFINITIONS_H

#include "clang/AST/ASTConsumer.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/DenseMap.h"

#include <memory>

namespace clang {
class FunctionDecl;
} // namespace clang

namespace llvm {
class Module;
class StringRef;
} // namespace llvm

namespace clcc {

/// The inline definitions of one translation unit whose bodies were asked for.
class InlineDefinitions {
public:
  /// A consumer to run before the code generator: it marks every inline
  /// definition so that the code generator emits its body when it is called.
  std::unique_ptr<clang::ASTConsumer> createWatcher();

  /// Makes the emitted body of every marked definition an internal
  /// definition without the mark; DeclOf finds a function's declaration.
  void finishModule(llvm::Module &M,
                    llvm::function_ref<const clang::FunctionDecl *(llvm::StringRef)> DeclOf) const;

private:
  friend class InlineDefinitionWatcher;
  /// The marked definitions, each with whether the mark is the watcher's
  /// own (the program may ask for always-inline itself).
  llvm::SmallDenseMap<const clang::FunctionDecl *, bool, 8> Marked;
};

} // namespace clcc

#endif // CLCC_FRONTEND_INLINEDEFINITIONS_H

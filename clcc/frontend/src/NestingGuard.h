//===- NestingGuard.h - Keeping a program within the compiler's stack -*- C++ -*-===//
//
// Clang parses, preprocesses and checks expressions recursively, so a program
// nested deeply enough (thousands of parentheses in an #if, unary operators,
// casts, conditional operators, or one long chain of binary operators) would
// run the thread out of stack. The front end therefore runs on a large stack of
// its own, and this guard watches every token clang lexes:
//
// - when less than a reserve of the stack is left, the program is nested too
//   deeply; the token becomes the end of the file, so that the recursion of the
//   parser or of the #if evaluator unwinds;
// - when one top-level declaration runs past a number of tokens, it ends the
//   same way: its expressions could otherwise form syntax trees deep enough for
//   the semantic checks and the code generator, which recurse without lexing,
//   to use up the reserve.
//
// Either reports one fatal error, so the build fails with the compile status.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FRONTEND_NESTINGGUARD_H
#define CLCC_FRONTEND_NESTINGGUARD_H

#include "clang/AST/ASTConsumer.h"
#include "llvm/ADT/STLFunctionalExtras.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace clang {
class DiagnosticsEngine;
class Preprocessor;
class Token;
} // namespace clang

namespace clcc {

/// The stack the front end runs on. Half of it is kept in reserve for the work
/// that follows the last token of a declaration.
constexpr size_t FrontendStackSize = size_t(512) << 20;
/// The smallest stack the front end falls back to when the system refuses a
/// thread with the full size.
constexpr size_t SmallestFrontendStackSize = size_t(64) << 20;
/// The reserve each token of a declaration may claim: a level of a syntax tree
/// takes at least two tokens and less than this many bytes of the semantic
/// checks' and the code generator's stack. With the full stack a declaration
/// may have 2^19 tokens.
constexpr size_t ReservePerToken = 512;

/// The memory of a stack: its lowest address and its size in bytes.
struct StackExtent {
  uintptr_t Lowest = 0;
  size_t Size = 0;
};

/// Runs Body on the calling thread, switched onto a stack of StackSize bytes
/// (or of half as many, down to SmallestFrontendStackSize, when the system
/// refuses that size), and switches back when it returns. Body is told the
/// stack it runs on. Such stacks are kept for the next compilations (a few at
/// most; all are unmapped when the library is unloaded), so a compilation
/// neither maps, faults in and unmaps a stack nor waits for another thread.
/// An exception Body throws is thrown again on the calling stack. False, with
/// Body not run, when no stack can be had.
bool runOnLargeStack(size_t StackSize, llvm::function_ref<void(const StackExtent &)> Body);

/// Watches the tokens of one parse running on Stack; see the file comment.
class NestingGuard {
public:
  NestingGuard(clang::Preprocessor &PP, clang::DiagnosticsEngine &Diags, const StackExtent &Stack);
  ~NestingGuard();
  NestingGuard(const NestingGuard &) = delete;
  NestingGuard &operator=(const NestingGuard &) = delete;

  /// A top-level declaration ended: the next one has the whole token budget.
  void startDeclaration() { DeclarationTokens = 0; }

  /// A consumer to run beside the code generator that tells the guard where
  /// declarations end.
  std::unique_ptr<clang::ASTConsumer> createDeclarationWatcher();

private:
  void watch(clang::Token &Tok);
  void stop(clang::Token &Tok, bool TooManyTokens);

  clang::Preprocessor &PP;
  clang::DiagnosticsEngine &Diags;
  uintptr_t StackLimit = 0; ///< below this address, the reserve has been reached
  uint32_t DeclarationTokens = 0;
  uint32_t MaxDeclarationTokens = 0;
  unsigned TooDeep;
  unsigned TooLong;
  bool Reported = false;
};

} // namespace clcc

#endif // CLCC_FRONTEND_NESTINGGUARD_H
